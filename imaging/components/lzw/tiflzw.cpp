// TIFF LZW: the strip decoder (both bit orders of the code stream), the page decoder that turns
// decoded strips into rows for the load chain, and the encoder the TIFF writer uses.
//
// The decoder never fails on damaged data: a strip ends at an undefined code, at the end of the
// stream or when its buffer is full, and the rows it did not produce are not delivered. Every
// buffer is sized from the page description and the strip geometry, never from a code.
#include <algorithm>
#include <memory>
#include <cstring>
#include <limits>

#include "lzw_pvt.h"
#include "lzw_table.h"

namespace lzw {
namespace {

constexpr int32_t kRefill = 8192;
constexpr uint16_t kClear = 256;
constexpr uint16_t kEnd = 257;

// The input side of the decoder: a buffer refilled from the stream, or a block of memory.
struct byte_source {
    IO_context* io = nullptr;
    const uint8_t* data = nullptr;
    int64_t fill = 0;
    int64_t pos = 0;
    uint8_t* buffer = nullptr;
    const uint8_t* reverse = nullptr;  // with fill order 2: each coded byte's bits reversed first

    bool next(uint8_t* byte) {
        if (pos >= fill) {
            if (!io) return false;
            const int32_t n = p_IO_read(io, buffer, kRefill);
            if (n <= 0) return false;
            fill = n;
            pos = 0;
            data = buffer;
        }
        *byte = reverse ? reverse[data[pos++]] : data[pos++];
        return true;
    }
    // The first two bytes without consuming them (a stream refill keeps them in the buffer).
    int32_t peek2(uint8_t out[2]) {
        uint8_t b = 0;
        int32_t n = 0;
        while (n < 2 && next(&b)) out[n++] = b;
        pos -= n;
        return n;
    }
    // Gives back the bytes read from the stream but not used, so that the next strip follows.
    void give_back() {
        if (io && fill > pos) p_IO_seek(io, -(fill - pos), 1);
        fill = pos = 0;
    }
};

// One strip of either form; the form is a template argument so that the bit reader has no branch.
template <bool old_style>
int64_t decode_codes(byte_source& in, string_table& t, uint8_t* out, int64_t size) {
    t.reset(256);
    int32_t width = 9;
    int32_t next = 258;
    int32_t prev = -1;
    uint32_t acc = 0;
    int32_t bits = 0;
    int64_t written = 0;
    while (written < size) {
        while (bits < width) {
            uint8_t b = 0;
            if (!in.next(&b)) return written;
            if constexpr (old_style) {
                acc |= static_cast<uint32_t>(b) << bits;
            } else {
                acc = (acc << 8) | b;
            }
            bits += 8;
        }
        int32_t code = 0;
        if constexpr (old_style) {
            code = static_cast<int32_t>(acc & ((1u << width) - 1));
            acc >>= width;
        } else {
            code = static_cast<int32_t>((acc >> (bits - width)) & ((1u << width) - 1));
        }
        bits -= width;
        if (code == kEnd) break;
        if (code == kClear) {
            t.reset(256);
            width = 9;
            next = 258;
            prev = -1;
            continue;
        }
        if (prev < 0) {
            out[written++] = static_cast<uint8_t>(code);
            prev = code;
            continue;
        }
        const bool absent = t.prefix[code] == kUndefined;
        const int32_t source = absent ? prev : code;
        const int32_t length = t.length[source];
        if (length == 0) break;  // a chain through an undefined entry or a loop: damaged data
        const uint8_t first = t.first[source];
        if (written + length <= size) {
            // The string written backwards straight into its place.
            uint8_t* end = out + written + length;
            int32_t c = source;
            for (int32_t i = 0; i < length; ++i) {
                *--end = t.last[c];
                c = t.prefix[c];
            }
            written += length;
        } else {
            const int32_t n = t.expand(source);
            if (n < 0) break;
            const int64_t take = std::min<int64_t>(n, size - written);
            std::memcpy(out + written, t.stack + kTableSize - n, static_cast<size_t>(take));
            written += take;
        }
        if (absent && written < size) out[written++] = first;
        // The new entry comes after the string is out: a full table overwrites its last entry,
        // which may be the code just expanded.
        const uint16_t chained = t.length[prev];
        t.prefix[next] = static_cast<uint16_t>(prev);
        t.first[next] = t.first[prev];
        t.last[next] = first;
        // A string longer than the stack, or one that would hang from itself, cannot be expanded.
        t.length[next] =
            (next == prev || chained == 0 || chained >= kTableSize) ? 0 : static_cast<uint16_t>(chained + 1);
        if (next < 4095) {
            ++next;
            const int32_t grow = old_style ? (1 << width) : (1 << width) - 1;
            if (next >= grow && width < 12) ++width;
        }
        prev = code;
    }
    if (written == size && in.fill - in.pos >= 2) {
        // A full buffer stops before the end code that follows the last string: take it, so that a
        // strip read back to back with this one starts at its own first byte.
        const int64_t pos = in.pos;
        uint32_t a = acc;
        int32_t n = bits;
        while (n < width) {
            if constexpr (old_style) {
                a |= static_cast<uint32_t>(in.data[in.pos++]) << n;
            } else {
                a = (a << 8) | in.data[in.pos++];
            }
            n += 8;
        }
        const uint32_t code = old_style ? (a & ((1u << width) - 1)) : ((a >> (n - width)) & ((1u << width) - 1));
        if (code != kEnd) in.pos = pos;
    }
    return written;
}

int64_t decode_strip(byte_source& in, string_table& t, uint8_t* out, int64_t size) {
    uint8_t head[2] = {0, 0};
    const int32_t got = in.peek2(head);
    // The old form's first code (a clear code, least significant bit first) has 0x100 in the low
    // nine bits of the first two bytes.
    const bool old_style = got == 2 && ((head[0] | (head[1] << 8)) & 0x1FF) == 0x100;
    return old_style ? decode_codes<true>(in, t, out, size) : decode_codes<false>(in, t, out, size);
}

}  // namespace

int64_t strip_decode(IO_context* io, KR_memm_tag tag, uint8_t* out, int64_t size, const uint8_t* reverse) {
    auto* table = static_cast<string_table*>(mem_alloc(tag, sizeof(string_table)));
    auto* buffer = static_cast<uint8_t*>(mem_alloc(tag, kRefill));
    if (!table || !buffer) {
        mem_free(tag, table);
        mem_free(tag, buffer);
        return -1;
    }
    byte_source in;
    in.io = io;
    in.buffer = buffer;
    in.reverse = reverse;
    const int64_t n = decode_strip(in, *table, out, size);
    in.give_back();
    mem_free(tag, table);
    mem_free(tag, buffer);
    return n;
}

int64_t strip_decode_memory(const uint8_t* data, int64_t length, uint8_t* out, int64_t size) {
    auto table = std::make_unique<string_table>();
    byte_source in;
    in.data = data;
    in.fill = length;
    return decode_strip(in, *table, out, size);
}

// ---- encoder ------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kGrowBy = 1u << 20;

struct bit_writer {
    KR_memm_tag tag;
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    uint32_t acc = 0;
    int32_t bits = 0;
    bool failed = false;

    bool put_byte(uint8_t b) {
        if (length == capacity) {
            const uint64_t wanted = uint64_t{capacity} + kGrowBy;
            if (wanted > std::numeric_limits<uint32_t>::max()) {
                LZW_ERR(-1000, static_cast<int64_t>(wanted), 0);
                failed = true;
                return false;
            }
            void* grown = p_KR_memm_realloc(tag, buffer, wanted, __FILE__, __LINE__);
            if (!grown) {
                LZW_ERR(-1000, static_cast<int64_t>(wanted), 0);
                failed = true;
                return false;
            }
            buffer = static_cast<uint8_t*>(grown);
            capacity = static_cast<uint32_t>(wanted);
        }
        buffer[length++] = b;
        return true;
    }
    void put(uint32_t code, int32_t width) {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8 && !failed) {
            bits -= 8;
            put_byte(static_cast<uint8_t>(acc >> bits));
        }
        acc &= (1u << bits) - 1;
    }
    void flush() {
        if (bits > 0 && !failed) put_byte(static_cast<uint8_t>(acc << (8 - bits)));
        bits = 0;
        acc = 0;
    }
};

}  // namespace
}  // namespace lzw

int32_t PX_LZW_compress(KR_memm_tag tag, const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* out_length) {
    using namespace lzw;
    if (out) *out = nullptr;
    if (out_length) *out_length = 0;
    if (!data || !out || length == 0) {
        LZW_ERR(-401, length, 0);
        return error_count();
    }
    auto* hash = static_cast<uint32_t*>(mem_alloc(tag, 8192 * sizeof(uint32_t)));
    bit_writer w{tag};
    w.buffer = static_cast<uint8_t*>(mem_alloc(tag, kGrowBy));
    if (!hash || !w.buffer) {
        mem_free(tag, hash);
        mem_free(tag, w.buffer);
        return error_count();
    }
    w.capacity = kGrowBy;
    std::memset(hash, 0, 8192 * sizeof(uint32_t));
    int32_t width = 9;
    uint32_t next = 258;
    uint32_t prefix = data[0];
    w.put(kClear, width);
    for (uint32_t i = 1; i < length && !w.failed; ++i) {
        const uint32_t c = data[i];
        const uint32_t key = (prefix << 8) | c;
        uint32_t h = ((key >> 7) ^ key) & 0x1FFF;
        while (hash[h] != 0 && (hash[h] & 0xFFFFF) != key) h = (h + 1) & 0x1FFF;
        if (hash[h] != 0) {
            prefix = hash[h] >> 20;
            continue;
        }
        w.put(prefix, width);
        if (next == 4094) {
            w.put(kClear, width);
            std::memset(hash, 0, 8192 * sizeof(uint32_t));
            width = 9;
            next = 258;
        } else {
            hash[h] = (next << 20) | key;
            if (next == (1u << width) - 1) ++width;
            ++next;
        }
        prefix = c;
    }
    if (!w.failed) {
        w.put(prefix, width);
        // A decoder makes one more entry on reading the last code, and may widen its codes for
        // the end code: write it at the width the decoder will read it with.
        if (next == (1u << width) - 1 && width < 12) ++width;
        w.put(kEnd, width);
        w.flush();
    }
    mem_free(tag, hash);
    *out = w.buffer;
    if (out_length) *out_length = w.length;
    return error_count();
}

int32_t TIFF_LZW_Write(IO_context* io, KR_memm_tag tag, const uint8_t* strip, uint32_t* length) {
    using namespace lzw;
    if (!length) return error_count();
    uint8_t* packed = nullptr;
    uint32_t packed_length = 0;
    if (PX_LZW_compress(tag, strip, *length, &packed, &packed_length) == 0 && packed) {
        const int32_t written = p_IO_write(io, packed, static_cast<int32_t>(packed_length));
        *length = written > 0 ? static_cast<uint32_t>(written) : 0;
        // A short write loses the strip: the byte count alone would hide it.
        if (written < 0 || static_cast<uint32_t>(written) != packed_length) {
            LZW_ERR(-2071, packed_length, written);
        }
    }
    mem_free(tag, packed);
    return error_count();
}
