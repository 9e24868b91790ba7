// Length-limited Huffman code lengths (the size counting and adjustment of ITU T.81 Annex K) and
// their canonical codes, for the Deflate encoder's blocks.
#include <algorithm>

#include "deflate_encode.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

int64_t DEFLATE_code_lengths_build(KR_memm_tag tag, const int32_t* frequencies, int32_t count,
                                   DeflateCodeEntry* entries, int32_t max_length) {
    if (!frequencies || !entries || count <= 0 || count > 288 || max_length < 1 || max_length > 15) {
        return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, count, max_length);
    }
    (void)tag;  // the work arrays are small enough for the stack
    int32_t size[288] = {};
    int32_t link[288];
    int64_t freq[288];
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        link[i] = -1;
        freq[i] = frequencies[i] > 0 ? frequencies[i] : 0;
        used += freq[i] > 0;
        entries[i] = {0, 0};
    }
    if (used == 0) return KR_ERR(KR_E_INVALID_COMPRESSION_2080, count, 0);
    if (used == 1) {
        for (int32_t i = 0; i < count; ++i)
            if (freq[i]) size[i] = 1;
    } else {
        for (;;) {
            int32_t v1 = -1, v2 = -1;
            for (int32_t i = 0; i < count; ++i) {
                if (freq[i] == 0) continue;
                if (v1 < 0 || freq[i] < freq[v1]) {
                    v2 = v1;
                    v1 = i;
                } else if (v2 < 0 || freq[i] < freq[v2]) {
                    v2 = i;
                }
            }
            if (v2 < 0) break;
            freq[v1] += freq[v2];
            freq[v2] = 0;
            int32_t k = v1;
            ++size[k];
            while (link[k] >= 0) {
                k = link[k];
                ++size[k];
            }
            link[k] = v2;
            k = v2;
            ++size[k];
            while (link[k] >= 0) {
                k = link[k];
                ++size[k];
            }
        }
    }
    int32_t bits[34] = {};
    for (int32_t i = 0; i < count; ++i)
        if (size[i]) ++bits[std::min(size[i], 33)];
    for (int32_t i = 33; i > max_length; --i) {
        while (bits[i] > 0) {
            int32_t j = i - 2;
            while (j > 0 && bits[j] == 0) --j;
            if (j <= 0) return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, i, max_length);
            if (bits[i] >= 2) {
                bits[i] -= 2;
                bits[i - 1] += 1;
                bits[j + 1] += 2;
                bits[j] -= 1;
            } else {
                bits[i] -= 1;
                bits[j + 1] += 1;
            }
        }
    }
    // Symbols by their unlimited size, then index; the adjusted lengths go out shortest first.
    int32_t order[288];
    int32_t n = 0;
    for (int32_t l = 1; l <= 33; ++l) {
        for (int32_t i = 0; i < count; ++i)
            if (std::min(size[i], 33) == l) order[n++] = i;
    }
    int32_t at = 0;
    for (int32_t l = 1; l <= max_length; ++l) {
        for (int32_t k = 0; k < bits[l]; ++k) {
            if (at >= n) return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, at, n);
            entries[order[at++]].length = static_cast<uint8_t>(l);
        }
    }
    uint32_t bl_count[16] = {};
    for (int32_t i = 0; i < count; ++i) ++bl_count[entries[i].length];
    bl_count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int32_t l = 1; l <= 15; ++l) {
        code = (code + bl_count[l - 1]) << 1;
        next[l] = code;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].length) entries[i].code = static_cast<uint16_t>(next[entries[i].length]++);
    }
    return 0;
}
