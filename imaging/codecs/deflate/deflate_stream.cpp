// The Deflate stream record: opening and closing, and the CRC-32 and Adler-32 checksums.
#include <algorithm>
#include <array>
#include <cstring>

#include "deflate.h"
#include "deflate_encode.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/settings.h"

namespace {

// RFC 1951 3.2.6: the fixed literal/length code and the fixed distance code, as sent.
void fixed_codes_fill(DeflateStream* s) {
    uint8_t lengths[288];
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    uint32_t next[16] = {};
    uint32_t count[16] = {};
    for (uint8_t l : lengths) ++count[l];
    uint32_t code = 0;
    for (int l = 1; l < 16; ++l) {
        code = (code + (l > 1 ? count[l - 1] : 0)) << 1;
        next[l] = code;
    }
    for (int i = 0; i < 288; ++i) {
        s->fixed_litlen[i] = {lengths[i], static_cast<uint16_t>(next[lengths[i]]++)};
    }
    for (int i = 0; i < 32; ++i) s->fixed_distance[i] = {5, static_cast<uint16_t>(i)};
}

// Eight tables: table k gives the CRC of a byte followed by k zero bytes, so eight input bytes
// fold into the register with eight independent lookups.
constexpr std::array<std::array<uint32_t, 256>, 8> make_crc_tables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}
constexpr std::array<std::array<uint32_t, 256>, 8> kCrcTables = make_crc_tables();

}  // namespace

int64_t DEFLATE_stream_open(DeflateStream* s, IO_context* io, int32_t mode, int32_t level, int32_t window_bits,
                            uint32_t buffer_size, int32_t hash_bits) {
    if (!s) return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, 0, 0);
    s->mode = mode;
    if (mode == DEFLATE_MODE_ENCODER) {
        const int64_t result = DEFLATE_encoder_open(s, io, level, window_bits, buffer_size, hash_bits);
        if (s->tag) fixed_codes_fill(s);
        return result;
    }
    if (mode != DEFLATE_MODE_DECODER) return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, mode, 0);

    if (s->input_memory) io = nullptr;  // all input is in memory
    if (io) IO_byte_order_set(io, IO_BYTE_ORDER_II);
    s->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    fixed_codes_fill(s);
    if (window_bits < 8 || window_bits > 15) return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, window_bits, 0);
    if (!io && !s->input_cb && !s->input_memory) return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, 0, 1);

    int64_t result = 0;
    if (io) {
        const int32_t rc = IOb_init(io, s->tag, &s->iob, buffer_size ? buffer_size : 16384, IOB_MODE_READ);
        if (rc != 0) return rc;
        s->iob_open = 1;
    }
    s->bit_register = 0;
    s->bit_count = 0;
    s->phantom_bits = 0;
    s->window_size = 1 << window_bits;
    s->out_limit = std::max<uint32_t>(4u * static_cast<uint32_t>(s->window_size), 1u << 17);
    // The output buffer is made when the decoder first needs it (DEFLATE_out_buffer_make): a
    // stream decoded whole into the caller's memory (DEFLATE_inflate_into) never needs it.
    s->out = nullptr;
    // Both tables in one block, the distance table right after the literal/length one: the
    // symbol loop reaches both from one pointer.
    s->litlen = static_cast<DeflateHuffmanTable*>(KR_MEMM_ALLOC(s->tag, 2 * sizeof(DeflateHuffmanTable)));
    s->distance = s->litlen ? s->litlen + 1 : nullptr;
    if (s->litlen)
        std::memset(s->litlen, 0, 2 * sizeof(DeflateHuffmanTable));
    else
        result += KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(2 * sizeof(DeflateHuffmanTable)));
    s->input_buffer = nullptr;
    s->input = nullptr;
    s->input_memory_used = 0;
    if (!s->input_memory) {
        if (s->input_size == 0) s->input_size = 32768;
        s->input_buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(s->tag, uint64_t{s->input_size} + 8));
        if (!s->input_buffer)
            result += KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(s->input_size));
        s->input = s->input_buffer;
    }

    s->read = s->write = 0;
    s->total_out = 0;
    s->block_type = 0;
    s->fixed_loaded = 0;
    s->in_block = 0;
    s->final_seen = 0;
    s->stored_left = 0;
    s->failed = 0;
    s->truncated = 0;
    s->input_fill = s->input_pos = 0;
    s->input_end = 0;
    s->after_end_count = 0;
    if (result != 0) {
        s->failed = result;
        return result;
    }
    if (s->input_memory) {
        // Read in place, in pieces the 32-bit positions can count.
        if (s->input_memory_piece == 0 || s->input_memory_piece > DEFLATE_MEMORY_PIECE)
            s->input_memory_piece = DEFLATE_MEMORY_PIECE;
        s->input = s->input_memory;
        s->input_fill = static_cast<uint32_t>(std::min<uint64_t>(s->input_memory_size, s->input_memory_piece));
        s->input_memory_used = s->input_fill;
    } else if (!s->input_cb) {
        // Without a callback this first buffer is all the input the decoder will see.
        uint32_t filled = 0;
        while (filled < s->input_size) {
            uint32_t got = 0;
            const uint8_t* p = IOb_read_get_ex(
                &s->iob, std::min<uint32_t>(s->input_size - filled, IOb_buffer_size_get(&s->iob)), &got);
            if (!p || got == 0) break;
            std::memcpy(s->input_buffer + filled, p, got);
            IOb_seek64(&s->iob, got, 1);
            filled += got;
        }
        s->input_fill = filled;
        s->input_end = 1;
    }
    return 0;
}

int64_t DEFLATE_out_buffer_make(DeflateStream* s) {
    if (s->out) return 0;
    const uint64_t out_bytes = uint64_t{s->out_limit} + DEFLATE_OUT_SLACK;
    s->out = static_cast<uint8_t*>(KR_MEMM_ALLOC(s->tag, out_bytes));
    if (!s->out) return KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(out_bytes));
    // Zeroed: no byte of an earlier use of the memory can be handed out.
    std::memset(s->out, 0, out_bytes);
    return 0;
}

int64_t DEFLATE_stream_close(DeflateStream* s) {
    if (!s || s->mode == DEFLATE_MODE_CLOSED) return 0;
    int64_t result = 0;
    if (s->mode == DEFLATE_MODE_DECODER) {
        s->after_end_count = 0;
        if (s->final_seen && !s->in_block && !s->failed) {
            // The data ends at a byte boundary: the whole bytes left in the register, then the
            // input not yet taken into it.
            uint64_t bits = s->bit_register >> (s->bit_count & 7);
            int32_t whole = std::max(0, s->bit_count - s->phantom_bits) / 8;
            for (; whole > 0 && s->after_end_count < 8; --whole, bits >>= 8)
                s->after_end[s->after_end_count++] = static_cast<uint8_t>(bits);
            for (uint32_t at = s->input_pos; s->input && at < s->input_fill && s->after_end_count < 8; ++at)
                s->after_end[s->after_end_count++] = s->input[at];
        }
        if (s->iob_open) {
            // The stream continues just after the last byte the decoder used.
            const int64_t unused =
                int64_t{s->input_fill} - s->input_pos + std::max(0, s->bit_count - s->phantom_bits) / 8;
            if (s->iob.position <= s->iob.end && unused > 0) IOb_seek64(&s->iob, -unused, 1);
            result = IOb_done(&s->iob);
            s->iob_open = 0;
        }
        KR_memm_free_all(s->tag, __FILE__, __LINE__);
        s->out = nullptr;
        s->input = s->input_buffer = nullptr;
        s->litlen = s->distance = nullptr;
    } else {
        if (s->iob_open) result = DEFLATE_encoder_finish(s);
        s->iob_open = 0;
        KR_memm_free_all(s->tag, __FILE__, __LINE__);
        s->encoder = nullptr;
        s->iob.buffer = nullptr;
    }
    s->mode = DEFLATE_MODE_CLOSED;
    return result;
}

uint32_t DEFLATE_adler32(uint32_t adler, const void* buffer, size_t length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (length >= 64 && ORr_vector_code_on()) {
        const size_t done = DEFLATE_adler32_vectors(&adler, p, length);
        p += done;
        length -= done;
    }
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    while (length > 0) {
        // 5552 bytes is the most that cannot overflow 32 bits before the reduction.
        const size_t n = std::min<size_t>(length, 5552);
        size_t i = 0;
        // Sixteen bytes at a time: s2 gains 16 x s1 plus the bytes weighted 16..1.
        for (; i + 16 <= n; i += 16) {
            uint32_t sum = 0, weighted = 0;
            for (int k = 0; k < 16; ++k) {
                sum += p[i + k];
                weighted += static_cast<uint32_t>(16 - k) * p[i + k];
            }
            s2 += 16 * s1 + weighted;
            s1 += sum;
        }
        for (; i < n; ++i) {
            s1 += p[i];
            s2 += s1;
        }
        s1 %= 65521;
        s2 %= 65521;
        p += n;
        length -= n;
    }
    return (s2 << 16) | s1;
}

namespace {

uint32_t crc32_tables(uint32_t crc, const uint8_t* p, size_t length) {
    const auto& t = kCrcTables;
    for (; length >= 8; p += 8, length -= 8) {
        // Little-endian words whatever the host's order (one load each where it is little-endian).
        const uint32_t lo = (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24) ^ crc;
        const uint32_t hi = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (size_t i = 0; i < length; ++i) crc = t[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace

uint32_t DEFLATE_crc32_update(uint32_t crc, const void* buffer, size_t length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (length >= 64 && ORr_vector_code_on()) {
        const size_t done = DEFLATE_crc32_vectors(&crc, p, length);
        p += done;
        length -= done;
    }
    return crc32_tables(crc, p, length);
}

uint32_t DEFLATE_crc32(const void* buffer, size_t length) {
    return DEFLATE_crc32_update(0xFFFFFFFFu, buffer, length) ^ 0xFFFFFFFFu;
}
