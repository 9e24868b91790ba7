// Length-limited Huffman code lengths and their canonical codes, for the Deflate encoder's blocks.
// The used symbols are sorted once by frequency; the code lengths then come from one in-place pass
// over that order (parent links left to right, depths right to left), so no step rescans the
// alphabet. Lengths beyond the limit are cut to it and the code is made complete again by moving
// the deepest shorter leaves one level down, one unit of the Kraft sum at a time.
#include <algorithm>
#include <cstring>

#include "deflate_encode.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// weight[0..n-1] ascending on entry (n >= 2); on return weight[i] is the depth of the leaf of the
// i-th lightest symbol (non-increasing in i).
void minimum_redundancy_depths(int64_t* weight, int32_t n) {
    // Pass 1: internal nodes replace the weights; each slot holds its parent's index afterwards.
    weight[0] += weight[1];
    int32_t root = 0, leaf = 2;
    for (int32_t next = 1; next < n - 1; ++next) {
        if (leaf >= n || weight[root] < weight[leaf]) {
            weight[next] = weight[root];
            weight[root++] = next;
        } else {
            weight[next] = weight[leaf++];
        }
        if (leaf >= n || (root < next && weight[root] < weight[leaf])) {
            weight[next] += weight[root];
            weight[root++] = next;
        } else {
            weight[next] += weight[leaf++];
        }
    }
    // Pass 2: depths of the internal nodes, the root (n - 2) at 0.
    weight[n - 2] = 0;
    for (int32_t next = n - 3; next >= 0; --next) weight[next] = weight[weight[next]] + 1;
    // Pass 3: leaf depths from the count of internal nodes at each depth.
    int32_t available = 1, used = 0, depth = 0;
    root = n - 2;
    int32_t next = n - 1;
    while (available > 0) {
        while (root >= 0 && weight[root] == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            weight[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// Sorts n distinct keys ascending. A large alphabet's keys go through a byte-wise radix sort (a
// pass per byte in which the keys differ), whose passes have no branch that depends on the keys:
// a comparison sort of a block's literal and length counts mispredicts about every other step.
void sort_keys(uint64_t* keys, int32_t n) {
    if (n < 64) {
        std::sort(keys, keys + n);
        return;
    }
    uint64_t spare[288];
    uint64_t* from = keys;
    uint64_t* to = spare;
    uint64_t any = 0;
    for (int32_t i = 0; i < n; ++i) any |= keys[i];
    for (int32_t shift = 0; shift < 64 && (any >> shift) != 0; shift += 8) {
        uint32_t start[256] = {};
        for (int32_t i = 0; i < n; ++i) ++start[(from[i] >> shift) & 0xFF];
        if (start[(from[0] >> shift) & 0xFF] == static_cast<uint32_t>(n)) continue;
        uint32_t sum = 0;
        for (uint32_t& c : start) {
            const uint32_t k = c;
            c = sum;
            sum += k;
        }
        for (int32_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::memcpy(keys, from, sizeof(uint64_t) * static_cast<size_t>(n));
}

}  // namespace

int64_t DEFLATE_code_lengths_build(KR_memm_tag tag, const int32_t* frequencies, int32_t count,
                                   DeflateCodeEntry* entries, int32_t max_length) {
    if (!frequencies || !entries || count <= 0 || count > 288 || max_length < 1 || max_length > 15) {
        return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, count, max_length);
    }
    (void)tag;  // the work arrays are small enough for the stack
    // Used symbols as (frequency, symbol) keys: sorting them orders by frequency, then by symbol.
    uint64_t keys[288];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        entries[i] = {0, 0};
        if (frequencies[i] > 0) keys[n++] = (uint64_t(uint32_t(frequencies[i])) << 9) | uint32_t(i);
    }
    if (n == 0) return KR_ERR(KR_E_INVALID_COMPRESSION_2080, count, 0);
    if (n > (1 << max_length)) return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, n, max_length);
    uint32_t bl_count[16] = {};
    if (n == 1) {
        entries[keys[0] & 511].length = 1;
        bl_count[1] = 1;
    } else {
        sort_keys(keys, n);
        int64_t depth[288];
        for (int32_t i = 0; i < n; ++i) depth[i] = static_cast<int64_t>(keys[i] >> 9);
        minimum_redundancy_depths(depth, n);
        // Cut to the limit; kraft counts leaves in units of 2^-max_length.
        int64_t kraft = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t l = static_cast<int32_t>(std::min<int64_t>(depth[i], max_length));
            ++bl_count[l];
            kraft += int64_t{1} << (max_length - l);
        }
        // Each step takes one unit off: a leaf at the deepest level below the limit moves down one
        // level and takes a leaf of the limit level as its sibling.
        for (const int64_t full = int64_t{1} << max_length; kraft > full; --kraft) {
            int32_t l = max_length - 1;
            while (bl_count[l] == 0) --l;
            --bl_count[l];
            bl_count[l + 1] += 2;
            --bl_count[max_length];
        }
        // The longest codes go to the rarest symbols.
        int32_t at = 0;
        for (int32_t l = max_length; l >= 1; --l) {
            for (uint32_t k = 0; k < bl_count[l]; ++k) entries[keys[at++] & 511].length = static_cast<uint8_t>(l);
        }
    }
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int32_t l = 1; l <= 15; ++l) {
        code = (code + (l > 1 ? bl_count[l - 1] : 0)) << 1;
        next[l] = code;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].length) entries[i].code = static_cast<uint16_t>(next[entries[i].length]++);
    }
    return 0;
}
