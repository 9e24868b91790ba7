// The Deflate encoder: hash-chain match finding with lazy evaluation, stored, fixed and dynamic
// Huffman blocks, and the byte sources it reads.
#include "deflate_encode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

struct LevelParams {
    int32_t lazy_stop;
    int32_t lazy_limit;
    int32_t enough;
    int32_t chain;
};

constexpr LevelParams kLevels[10] = {
    {0, 0, 0, 0},     {4, 4, 8, 4},     {4, 5, 16, 8},     {4, 6, 32, 32},       {4, 8, 16, 64},
    {8, 16, 32, 128}, {8, 32, 64, 128}, {8, 32, 128, 256}, {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Tables {
    uint8_t length_code[259];    // length 3..258 -> code - 257
    uint8_t distance_code[257];  // distance 1..256 -> code
    constexpr Tables() : length_code{}, distance_code{} {
        for (int c = 0; c < 29; ++c) {
            const int last = c == 27 ? 257 : c == 28 ? 258 : kLengthBase[c] + (1 << kLengthExtra[c]) - 1;
            for (int l = kLengthBase[c]; l <= last && l <= 258; ++l) length_code[l] = static_cast<uint8_t>(c);
        }
        for (int c = 0; c < 30; ++c) {
            for (int d = kDistBase[c]; d < kDistBase[c] + (1 << kDistExtra[c]) && d <= 256; ++d) {
                distance_code[d] = static_cast<uint8_t>(c);
            }
        }
    }
};
constexpr Tables kTables;

int32_t distance_code_of(int32_t distance) {
    if (distance <= 256) return kTables.distance_code[distance];
    int32_t c = 16;
    while (c < 29 && distance >= kDistBase[c + 1]) ++c;
    return c;
}

uint16_t bit_reverse(uint16_t code, int32_t length) {
    uint32_t r = 0;
    for (int32_t i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
    return static_cast<uint16_t>(r);
}

constexpr uint16_t kNoPosition = 0xFFFF;

}  // namespace

struct DeflateEncoder {
    int32_t level;
    LevelParams params;
    int32_t dynamic;
    int32_t window_size;
    int32_t window_mask;
    uint8_t* window;     // 2W + 8 bytes
    int32_t position;    // index into the window
    int64_t window_end;  // valid bytes in the window
    int64_t end_offset;  // source offset of the window's end
    int32_t hash_bits;
    uint32_t hash_mask;
    uint16_t* head;
    uint16_t* prev;
    int32_t pending;
    int32_t pending_position;
    int32_t pending_length;
    uint8_t* symbols;
    uint32_t symbols_size;
    uint32_t fill;
    int32_t litlen_freq[288];
    int32_t distance_freq[32];
    int32_t final_block;
    uint64_t bits;  // output bits, least significant first
    int32_t bit_count;
    int64_t write_errors;
};

// ---- opening ---------------------------------------------------------------------------------------

int64_t DEFLATE_encoder_open(DeflateStream* s, IO_context* io, int32_t level, int32_t window_bits, uint32_t buffer_size,
                             int32_t hash_bits) {
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    s->mode = DEFLATE_MODE_ENCODER;
    s->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    if (window_bits < 13 || window_bits > 15) return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, window_bits, 0);
    if (level < 0 || level > 9) level = 3;
    if (hash_bits < 3 || hash_bits > 5) hash_bits = 5;
    // Room for a match and the end of the block; a stored block must fit the 16-bit LEN field.
    if (buffer_size < 64 || (level == 0 && buffer_size > 16384) || buffer_size > (1u << 24)) {
        return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, buffer_size, level);
    }
    if (!io) return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, 0, 1);
    const int32_t rc = IOb_init(io, s->tag, &s->iob, 4 * buffer_size, IOB_MODE_WRITE);
    if (rc != 0) return rc;
    s->iob_open = 1;

    int64_t result = 0;
    auto* e = static_cast<DeflateEncoder*>(KR_MEMM_ALLOC(s->tag, sizeof(DeflateEncoder)));
    if (!e) return KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(sizeof(DeflateEncoder)));
    std::memset(static_cast<void*>(e), 0, sizeof(*e));
    s->encoder = e;
    e->level = level;
    e->params = kLevels[level];
    e->dynamic = level > 4;
    e->window_size = 1 << window_bits;
    e->window_mask = e->window_size - 1;
    e->hash_bits = hash_bits;
    e->hash_mask = (1u << (3 * hash_bits)) - 1;
    e->symbols_size = buffer_size;
    s->window_size = e->window_size;

    const uint64_t window_bytes = 2ull * e->window_size + 8;
    const uint64_t head_bytes = 2ull * (e->hash_mask + 1);
    const uint64_t prev_bytes = 2ull * e->window_size;
    e->window = static_cast<uint8_t*>(KR_MEMM_ALLOC(s->tag, window_bytes));
    if (e->window)
        std::memset(e->window, 0, window_bytes);
    else
        result += KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(window_bytes));
    e->head = static_cast<uint16_t*>(KR_MEMM_ALLOC(s->tag, head_bytes));
    if (!e->head) result += KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(head_bytes));
    e->prev = static_cast<uint16_t*>(KR_MEMM_ALLOC(s->tag, prev_bytes));
    if (!e->prev) result += KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(prev_bytes));
    e->symbols = static_cast<uint8_t*>(KR_MEMM_ALLOC(s->tag, buffer_size));
    if (!e->symbols) result += KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(buffer_size));
    if (result != 0) s->encoder = nullptr;
    return result;
}

// ---- bits ------------------------------------------------------------------------------------------

namespace {

inline void bits_flush_words(DeflateStream* s, DeflateEncoder* e) {
    while (e->bit_count >= 32) {
        uint8_t b[4] = {static_cast<uint8_t>(e->bits), static_cast<uint8_t>(e->bits >> 8),
                        static_cast<uint8_t>(e->bits >> 16), static_cast<uint8_t>(e->bits >> 24)};
        if (!IOb_write(&s->iob, b, 4)) ++e->write_errors;
        e->bits >>= 32;
        e->bit_count -= 32;
    }
}

// value holds n bits (n <= 16), least significant first.
inline void bits_put(DeflateStream* s, DeflateEncoder* e, uint32_t value, int32_t n) {
    e->bits |= uint64_t{value} << e->bit_count;
    e->bit_count += n;
    if (e->bit_count >= 32) bits_flush_words(s, e);
}

// Pads to a byte boundary and writes every whole byte.
void bits_align(DeflateStream* s, DeflateEncoder* e) {
    bits_flush_words(s, e);
    while (e->bit_count > 0) {
        if (!IOb_byte_write(&s->iob, static_cast<uint8_t>(e->bits))) ++e->write_errors;
        e->bits >>= 8;
        e->bit_count = std::max(0, e->bit_count - 8);
    }
    e->bits = 0;
}

// ---- the window and match finding -------------------------------------------------------------------

void window_fill(DeflateStream* s, DeflateEncoder* e) {
    DeflateSource* src = s->source;
    const int32_t W = e->window_size;
    if (e->window_end == 0) {
        DEFLATE_source_seek(src, 0);
        const uint64_t n = DEFLATE_source_read(src, e->window, std::min<uint64_t>(2ull * W, src->total));
        e->window_end = static_cast<int64_t>(n);
        e->end_offset = static_cast<int64_t>(n);
        std::fill_n(e->head, e->hash_mask + 1, kNoPosition);
        std::fill_n(e->prev, W, kNoPosition);
        return;
    }
    if (static_cast<uint64_t>(e->end_offset) >= src->total) return;
    if (e->window_end != 2 * W) return;
    e->position -= W;
    if (e->pending) e->pending_position -= W;
    auto slide = [W](uint16_t& v) { v = (v == kNoPosition || v < W) ? kNoPosition : static_cast<uint16_t>(v - W); };
    for (uint32_t i = 0; i <= e->hash_mask; ++i) slide(e->head[i]);
    for (int32_t i = 0; i < W; ++i) slide(e->prev[i]);
    std::memcpy(e->window, e->window + W, static_cast<size_t>(W));
    DEFLATE_source_seek(src, static_cast<uint64_t>(e->end_offset));
    const uint64_t n = DEFLATE_source_read(src, e->window + W, static_cast<uint64_t>(W));
    if (n == static_cast<uint64_t>(W)) {
        e->end_offset += W;
    } else {
        e->window_end = W + static_cast<int64_t>(n);
        e->end_offset = static_cast<int64_t>(src->total);
    }
}

inline uint32_t hash_at(const DeflateEncoder* e, int32_t p) {
    const uint8_t* w = e->window + p;
    const int32_t sh = e->hash_bits;
    return ((((uint32_t{w[0]} << sh) ^ w[1]) << sh) ^ w[2]) & e->hash_mask;
}

inline void hash_insert(DeflateEncoder* e, int32_t p) {
    const uint32_t h = hash_at(e, p);
    e->prev[p & e->window_mask] = e->head[h];
    e->head[h] = static_cast<uint16_t>(p);
}

// Length of the match at candidate (its first byte known to match), limited to 258 and the window.
inline int32_t match_length(const DeflateEncoder* e, int32_t position, int32_t candidate) {
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(e->window_end - position, 258));
    const uint8_t* a = e->window + position;
    const uint8_t* b = e->window + candidate;
    int32_t n = 1;
    while (n + 8 <= limit) {
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return std::min(n, limit);
}

struct Match {
    int32_t length;
    int32_t distance;
};

inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks the chain of position; prefix bytes must agree before a candidate is measured. A candidate
// can only beat the best so far when it also agrees at the best length's last two bytes, so those
// are compared first (the window's slack bytes make every read safe).
Match chain_search(const DeflateEncoder* e, int32_t position, int32_t best, int32_t stop, int32_t prefix) {
    Match m{best, 0};
    uint16_t candidate = e->head[hash_at(e, position)];
    const uint8_t* here = e->window + position;
    const uint16_t start2 = load16(here);
    const uint32_t start4 = load32(here);
    int32_t tail = std::max(m.length - 1, 0);
    uint16_t end2 = load16(here + tail);
    const int32_t chain = e->params.chain;
    const int32_t window = e->window_size;
    for (int32_t looked = 0; looked < chain && candidate != kNoPosition; ++looked) {
        const int32_t distance = position - candidate;
        if (distance <= 0 || distance > window) break;
        const uint8_t* there = e->window + candidate;
        if (load16(there + tail) == end2 && (prefix < 4 ? load16(there) == start2 : load32(there) == start4)) {
            const int32_t length = match_length(e, position, candidate);
            if (length > m.length) {
                m = {length, distance};
                if (length >= stop) break;
                tail = std::min(m.length - 1, 256);
                end2 = load16(here + tail);
            }
        }
        candidate = e->prev[candidate & e->window_mask];
    }
    return m;
}

void emit_literal(DeflateEncoder* e, uint8_t byte) {
    const uint16_t v = static_cast<uint16_t>(byte << 6);
    std::memcpy(e->symbols + e->fill, &v, 2);
    e->fill += 2;
    ++e->litlen_freq[byte];
}

void emit_match(DeflateEncoder* e, int32_t length, int32_t distance) {
    const int32_t lc = kTables.length_code[length];
    const int32_t dc = distance_code_of(distance);
    const uint16_t v = static_cast<uint16_t>(((257 + lc) << 6) | (length - kLengthBase[lc]));
    const uint16_t dx = static_cast<uint16_t>(distance - kDistBase[dc]);
    uint8_t* p = e->symbols + e->fill;
    std::memcpy(p, &v, 2);
    p[2] = static_cast<uint8_t>(dc);
    std::memcpy(p + 3, &dx, 2);
    e->fill += 5;
    ++e->litlen_freq[257 + lc];
    ++e->distance_freq[dc];
}

void lz77_block(DeflateStream* s, DeflateEncoder* e) {
    std::fill_n(e->litlen_freq, 288, 0);
    std::fill_n(e->distance_freq, 32, 0);
    e->fill = 0;
    const LevelParams& P = e->params;
    while (e->fill + 9 < e->symbols_size) {
        int64_t lookahead = e->window_end - e->position;
        if (lookahead < 258) {
            window_fill(s, e);
            lookahead = e->window_end - e->position;
            if (lookahead == 0) {
                e->final_block = 1;
                break;
            }
        }
        const int32_t pos = e->position;
        if (lookahead < 3) {
            emit_literal(e, e->window[pos]);
            ++e->position;
            continue;
        }
        Match best{0, 0};
        if (e->pending) {
            best = {e->pending_length, pos - e->pending_position};  // the position of the match's source
        } else {
            best = chain_search(e, pos, 0, P.enough, 2);
        }
        if (e->level >= 5 && best.length < P.lazy_limit && lookahead >= 4) {
            const Match next = chain_search(e, pos + 1, best.length, P.lazy_stop, best.length >= 4 ? 4 : 2);
            if (next.length > best.length && next.distance > 0) {
                hash_insert(e, pos);
                emit_literal(e, e->window[pos]);
                e->pending = 1;
                e->pending_position = pos + 1 - next.distance;
                e->pending_length = next.length;
                ++e->position;
                continue;
            }
        }
        if (best.length < 3 || (best.length == 3 && best.distance > 4096)) best.length = 1;
        e->pending = 0;
        if (!(e->level <= 2 && best.length >= P.lazy_stop)) {
            const int32_t last = static_cast<int32_t>(std::min<int64_t>(pos + best.length, e->window_end - 2));
            for (int32_t p = pos; p < last; ++p) hash_insert(e, p);
        }
        if (best.length >= 3) {
            emit_match(e, best.length, best.distance);
            e->position += best.length;
        } else {
            emit_literal(e, e->window[pos]);
            ++e->position;
        }
    }
    const uint16_t end = 256 << 6;
    std::memcpy(e->symbols + e->fill, &end, 2);
    e->fill += 2;
    ++e->litlen_freq[256];
}

// ---- block writing ---------------------------------------------------------------------------------

struct Code {
    uint16_t bits;  // reversed, ready for least-significant-first output
    uint8_t length;
};

void codes_from_entries(const DeflateCodeEntry* entries, int32_t count, Code* out) {
    for (int32_t i = 0; i < count; ++i) out[i] = {bit_reverse(entries[i].code, entries[i].length), entries[i].length};
}

constexpr uint8_t fixed_litlen_length(int32_t i) { return i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8; }

int64_t block_write(DeflateStream* s, DeflateEncoder* e) {
    int64_t result = 0;
    DeflateCodeEntry lit[288] = {};
    DeflateCodeEntry dist[32] = {};
    Code litc[288];
    Code distc[32];
    bool dynamic = false;
    // Dynamic header parts.
    uint8_t rle[640];
    uint8_t rle_extra[640];
    int32_t rle_count = 0;
    DeflateCodeEntry cl[19] = {};
    int32_t hlit = 0, hdist = 0;

    if (e->dynamic) {
        result += DEFLATE_code_lengths_build(s->tag, e->litlen_freq, 288, lit, 15);
        bool any_distance = false;
        for (int32_t i = 0; i < 32; ++i) any_distance |= e->distance_freq[i] != 0;
        if (any_distance) result += DEFLATE_code_lengths_build(s->tag, e->distance_freq, 32, dist, 15);
        if (result != 0) return result;

        int32_t max_lit = 256, max_dist = 0;
        for (int32_t i = 0; i < 288; ++i)
            if (e->litlen_freq[i]) max_lit = i;
        for (int32_t i = 0; i < 32; ++i)
            if (e->distance_freq[i]) max_dist = i;
        hlit = max_lit + 1 - 257;
        hdist = max_dist;

        auto run_length = [&](const DeflateCodeEntry* entries, int32_t n) {
            for (int32_t i = 0; i < n;) {
                const int32_t l = entries[i].length;
                if (i < n - 3 && l == 0 && entries[i + 1].length == 0 && entries[i + 2].length == 0) {
                    int32_t run = 0;
                    while (i + run < n && run < 138 && entries[i + run].length == 0) ++run;
                    if (run >= 11) {
                        rle[rle_count] = 18;
                        rle_extra[rle_count++] = static_cast<uint8_t>(run - 11);
                    } else {
                        rle[rle_count] = 17;
                        rle_extra[rle_count++] = static_cast<uint8_t>(run - 3);
                    }
                    i += run;
                } else if (i > 0 && i < n - 3 && l == entries[i - 1].length && l == entries[i + 1].length &&
                           l == entries[i + 2].length) {
                    int32_t run = 0;
                    while (i + run < n && run < 6 && entries[i + run].length == l) ++run;
                    rle[rle_count] = 16;
                    rle_extra[rle_count++] = static_cast<uint8_t>(run - 3);
                    i += run;
                } else {
                    rle[rle_count] = static_cast<uint8_t>(l);
                    rle_extra[rle_count++] = 0;
                    ++i;
                }
            }
        };
        run_length(lit, hlit + 257);
        run_length(dist, hdist + 1);
        int32_t cl_freq[19] = {};
        for (int32_t i = 0; i < rle_count; ++i) ++cl_freq[rle[i]];
        result += DEFLATE_code_lengths_build(s->tag, cl_freq, 19, cl, 7);
        if (result != 0) return result;

        // Cost of the block under each code; the header counts for the dynamic one.
        int64_t fixed_cost = 0, dynamic_cost = 14 + 19 * 3;
        for (int32_t i = 0; i < 288; ++i) {
            fixed_cost += int64_t{e->litlen_freq[i]} * fixed_litlen_length(i);
            dynamic_cost += int64_t{e->litlen_freq[i]} * lit[i].length;
        }
        for (int32_t i = 0; i < 30; ++i) {
            fixed_cost += int64_t{e->distance_freq[i]} * 5;
            dynamic_cost += int64_t{e->distance_freq[i]} * dist[i].length;
        }
        for (int32_t i = 0; i < rle_count; ++i) {
            const int32_t extra = rle[i] == 16 ? 2 : rle[i] == 17 ? 3 : rle[i] == 18 ? 7 : 0;
            dynamic_cost += cl[rle[i]].length + extra;
        }
        dynamic = dynamic_cost < fixed_cost;
    }
    if (dynamic) {
        codes_from_entries(lit, 288, litc);
        codes_from_entries(dist, 32, distc);
    } else {
        for (int32_t i = 0; i < 288; ++i) {
            const DeflateCode& c = s->fixed_litlen[i];
            litc[i] = {bit_reverse(c.code, c.length), static_cast<uint8_t>(c.length)};
        }
        for (int32_t i = 0; i < 32; ++i) distc[i] = {bit_reverse(static_cast<uint16_t>(i), 5), 5};
    }

    bits_put(s, e, static_cast<uint32_t>(e->final_block), 1);
    bits_put(s, e, dynamic ? 2u : 1u, 2);
    if (dynamic) {
        bits_put(s, e, static_cast<uint32_t>(hlit), 5);
        bits_put(s, e, static_cast<uint32_t>(hdist), 5);
        bits_put(s, e, 15, 4);
        for (uint8_t k : kCodeLengthOrder) bits_put(s, e, cl[k].length, 3);
        Code clc[19];
        codes_from_entries(cl, 19, clc);
        for (int32_t i = 0; i < rle_count; ++i) {
            bits_put(s, e, clc[rle[i]].bits, clc[rle[i]].length);
            if (rle[i] == 16)
                bits_put(s, e, rle_extra[i], 2);
            else if (rle[i] == 17)
                bits_put(s, e, rle_extra[i], 3);
            else if (rle[i] == 18)
                bits_put(s, e, rle_extra[i], 7);
        }
    }
    for (uint32_t at = 0; at < e->fill;) {
        uint16_t v = 0;
        std::memcpy(&v, e->symbols + at, 2);
        const int32_t sym = v >> 6;
        if (sym < 257) {
            bits_put(s, e, litc[sym].bits, litc[sym].length);
            at += 2;
            continue;
        }
        const int32_t lc = sym - 257;
        bits_put(s, e, litc[sym].bits, litc[sym].length);
        if (kLengthExtra[lc]) bits_put(s, e, v & 63u, kLengthExtra[lc]);
        const int32_t dc = e->symbols[at + 2];
        uint16_t dx = 0;
        std::memcpy(&dx, e->symbols + at + 3, 2);
        bits_put(s, e, distc[dc].bits, distc[dc].length);
        if (kDistExtra[dc]) bits_put(s, e, dx, kDistExtra[dc]);
        at += 5;
    }
    return result;
}

int64_t fold_block(DeflateStream* s, uint32_t* crc) {
    const int64_t n = IOb_write_block_end(&s->iob);
    if (n > 0 && crc) {
        const uint8_t* p = IOb_block_get(&s->iob, 0);
        if (p) *crc = DEFLATE_crc32_update(*crc, p, static_cast<size_t>(n));
    }
    return n;
}

}  // namespace

// ---- compressing -----------------------------------------------------------------------------------

int64_t DEFLATE_compress(DeflateStream* s, uint32_t* crc) {
    if (!s || s->mode != DEFLATE_MODE_ENCODER || !s->encoder || !s->source) {
        return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, 0, 0);
    }
    DeflateEncoder* e = s->encoder;
    DeflateSource* src = s->source;
    if (src->kind == DEFLATE_SOURCE_ROWS && src->total > 0 && (!src->batch || !src->row_cb)) {
        return KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, src->tag, int64_t{src->row_bytes} * src->rows_per_batch);
    }
    e->window_end = 0;
    e->position = 0;
    e->final_block = 0;
    e->pending = 0;
    e->bits = 0;
    e->bit_count = 0;
    e->write_errors = 0;
    if (src->kind == DEFLATE_SOURCE_ROWS && !(src->batch_loaded && src->batch_first_row == 0))
        DEFLATE_source_rows_pull(src, 0);
    DEFLATE_source_seek(src, 0);

    int64_t result = 0;
    if (e->level == 0) {
        const uint64_t room = IOb_buffer_size_get(&s->iob) - 6;
        do {
            const uint64_t left = src->total - static_cast<uint64_t>(src->position);
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, left));
            const int32_t final_block = n == left ? 1 : 0;
            IOb_write_block_start(&s->iob);
            bits_put(s, e, static_cast<uint32_t>(final_block), 1);
            bits_put(s, e, 0, 2);
            bits_align(s, e);
            const uint8_t len[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
            const uint8_t nlen[2] = {static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)};
            if (!IOb_byte2_write(&s->iob, len) || !IOb_byte2_write(&s->iob, nlen)) ++e->write_errors;
            uint8_t* p = n ? IOb_write_get(&s->iob, n) : nullptr;
            if (n && !p)
                result += KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, n, 0);
            else if (n && DEFLATE_source_read(src, p, n) != n)
                result += KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, n, 1);
            if (e->write_errors) result += KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, e->write_errors, 0);
            fold_block(s, crc);
            if (final_block) break;
        } while (result == 0);
        return result;
    }
    while (result == 0) {
        lz77_block(s, e);
        IOb_write_block_start(&s->iob);
        result += block_write(s, e);
        if (e->final_block) bits_align(s, e);
        if (e->write_errors) result += KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, e->write_errors, 0);
        fold_block(s, crc);
        if (e->final_block) break;
    }
    return result;
}
