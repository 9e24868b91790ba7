// The Deflate decoder (RFC 1951): block headers, code tables and the symbol loop.
//
// Codes are looked up least significant bit first in one table per alphabet indexed by the next
// fast_bits input bits; longer codes in a second-level table under their first fast_bits bits (or,
// where an incomplete code leaves no room for one, canonically bit by bit). The 64-bit bit
// register is refilled eight bytes at a time while the input buffer holds them. After the input
// has ended the register is padded with zero bytes ("phantom" bits); consuming any of them means
// the data was cut short. The symbol loop runs a fast loop while the input buffer holds 16 more
// bytes: one refill a length-distance pair or up to four literal entries (a literal entry holds one
// or two bytes), and matches copied 16 or 8 bytes at a time (short distances by their repeating
// pattern); the careful step handles the rest.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "deflate.h"
#include "runtime/bit_reverse.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// Table entries (32 bits). A length, a distance, the end of the block, a code-length symbol, or a
// pointer to a second-level table:
//   bits 0-7    bits the entry consumes: the code and the extra bits after it (a pointer: none)
//   bits 8-11   the code's length (its extra bits start there); a pointer's second-level width
//   bits 12-15  kind (0 for a value, so a value's bits 8-15 are its code length alone)
//   bits 16-30  value: a length or distance base, a raw symbol, a second-level table's offset
// so that one shift consumes a code with its extra bits, and base + (bits below the consumed
// count, above the code) is the length or the distance. Literals (bit 31 set, one sign test) hold
// one byte, or two where both codes together fit the first level:
//   bits 0-7    bits consumed (both codes)
//   bits 8-15, 16-23  the first and the second byte
//   bits 24-25  how many bytes (1 or 2)
//   bits 26-29  the first code's length (the careful step takes one literal at a time)
constexpr uint32_t kKindValue = 0;    // a length or a distance base (with extra bits), or a raw symbol
constexpr uint32_t kKindLiteral = 1;  // entry_kind's answer for a literal entry
constexpr uint32_t kKindEnd = 2;
constexpr uint32_t kKindInvalid = 3;
constexpr uint32_t kKindLong = 4;   // longer than the fast table: decode canonically
constexpr uint32_t kKindTable = 5;  // longer codes: second-level table at value, code length bits wide
constexpr uint32_t kKindMask = 0xF000;
constexpr uint32_t kLiteralFlag = 0x80000000u;
constexpr int32_t kLitlenFastBits = 11;  // first-level table widths
constexpr int32_t kDistanceFastBits = 8;
constexpr uint32_t kTableCapacity = sizeof(DeflateHuffmanTable::fast) / sizeof(uint32_t);

constexpr uint32_t entry(uint32_t consumed, uint32_t code_length, uint32_t kind, uint32_t value) {
    return consumed | (code_length << 8) | (kind << 12) | (value << 16);
}
constexpr uint32_t literal_entry(uint32_t byte, uint32_t length) {
    return kLiteralFlag | (length << 26) | (1u << 24) | (byte << 8) | length;
}
constexpr uint32_t literal_pair(uint32_t first, uint32_t second) {
    return kLiteralFlag | (first & (0xFu << 26)) | (2u << 24) | (((second >> 8) & 0xFF) << 16) | (first & 0xFF00) |
           ((first & 0xFF) + (second & 0xFF));
}
constexpr bool entry_literal(uint32_t e) { return static_cast<int32_t>(e) < 0; }
constexpr uint32_t entry_consumed(uint32_t e) { return e & 0xFF; }
constexpr uint32_t entry_code_length(uint32_t e) { return (e >> 8) & 0xF; }
constexpr uint32_t entry_kind(uint32_t e) { return entry_literal(e) ? kKindLiteral : (e >> 12) & 0xF; }
constexpr uint32_t entry_value(uint32_t e) { return e >> 16; }
constexpr uint32_t literal_first_length(uint32_t e) { return (e >> 26) & 0xF; }
constexpr uint32_t literal_byte(uint32_t e) { return (e >> 8) & 0xFF; }
constexpr uint32_t literal_count(uint32_t e) { return (e >> 24) & 3; }
// The length or distance of a value entry whose code sits at the low end of bits. A value's kind
// is 0: bits 8-13 hold its code length alone, the shift count the processor takes.
inline uint32_t entry_decode(uint32_t e, uint64_t bits) {
    return entry_value(e) + static_cast<uint32_t>((bits & ((uint64_t{1} << (e & 63)) - 1)) >> ((e >> 8) & 63));
}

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

uint32_t symbol_entry(int32_t alphabet, uint32_t symbol, uint32_t length) {
    switch (alphabet) {
        case DEFLATE_ALPHABET_LITLEN:
            if (symbol < 256) return literal_entry(symbol, length);
            if (symbol == 256) return entry(length, length, kKindEnd, 0);
            if (symbol <= 285)
                return entry(length + kLengthExtra[symbol - 257], length, kKindValue, kLengthBase[symbol - 257]);
            return entry(length, length, kKindInvalid, symbol);
        case DEFLATE_ALPHABET_DISTANCE:
            if (symbol < 30) return entry(length + kDistExtra[symbol], length, kKindValue, kDistBase[symbol]);
            return entry(length, length, kKindInvalid, symbol);
        default: return entry(length, length, kKindValue, symbol);
    }
}

// The low length bits of code in reverse order (length 1..15).
uint32_t reverse(uint32_t code, uint32_t length) {
    const uint32_t r = uint32_t{kBitReversedBytes[code & 0xFF]} << 8 | kBitReversedBytes[(code >> 8) & 0xFF];
    return r >> (16 - length);
}

// Canonical decoding of a code longer than the fast table, from the register's low bits.
uint32_t slow_decode(const DeflateHuffmanTable* t, int32_t alphabet, uint64_t bits) {
    int32_t code = 0, first = 0, index = 0;
    for (uint32_t len = 1; len <= 15; ++len) {
        code |= static_cast<int32_t>(bits & 1);
        bits >>= 1;
        const int32_t count = t->count[len];
        if (code - count < first) return symbol_entry(alphabet, t->symbols[index + (code - first)], len);
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return entry(0, 0, kKindInvalid, 0);
}

// The entry for the code at the register's low bits (its length is the whole code's).
inline uint32_t lookup(const DeflateHuffmanTable* t, int32_t alphabet, uint64_t bits) {
    uint32_t e = t->fast[bits & ((1u << t->fast_bits) - 1)];
    if (entry_kind(e) == kKindTable) {
        e = t->fast[entry_value(e) + ((bits >> t->fast_bits) & ((1u << entry_code_length(e)) - 1))];
    } else if (entry_kind(e) == kKindLong) {
        e = slow_decode(t, alphabet, bits);
    }
    return e;
}

// ---- input -----------------------------------------------------------------------------------------------

// The next piece of input in memory, or a new input buffer from the callback; false when the input
// has ended.
bool input_more(DeflateStream* s) {
    if (s->input_memory && !s->input_end && s->input_memory_used < s->input_memory_size) {
        s->input = s->input_memory + s->input_memory_used;
        s->input_pos = 0;
        s->input_fill = static_cast<uint32_t>(
            std::min<uint64_t>(s->input_memory_size - s->input_memory_used, s->input_memory_piece));
        s->input_memory_used += s->input_fill;
        return true;
    }
    if (s->input_end || !s->input_cb || s->input_memory) {
        s->input_end = 1;
        return false;
    }
    s->input_pos = s->input_fill = 0;
    const uint32_t n = std::min(s->input_cb(s, s->input_buffer, s->input_size), s->input_size);
    if (n == 0) {
        s->input_end = 1;
        return false;
    }
    s->input_fill = n;
    return true;
}

// Fills the register beyond 56 bits, a byte at a time, padding with zero bytes after the end.
void refill_slow(DeflateStream* s) {
    while (s->bit_count <= 56) {
        if (s->input_pos < s->input_fill || input_more(s)) {
            s->bit_register |= uint64_t{s->input[s->input_pos++]} << s->bit_count;
        } else {
            s->phantom_bits += 8;
        }
        s->bit_count += 8;
    }
}

inline void refill(DeflateStream* s) {
    if (s->bit_count >= 48) return;
    if (s->input_pos + 8 <= s->input_fill) {
        uint64_t v;
        std::memcpy(&v, s->input + s->input_pos, 8);
        s->bit_register |= v << s->bit_count;
        s->input_pos += static_cast<uint32_t>((63 - s->bit_count) >> 3);
        s->bit_count |= 56;
        return;
    }
    refill_slow(s);
}

uint32_t bits_take(DeflateStream* s, int32_t n) {
    refill(s);
    const uint32_t v = static_cast<uint32_t>(s->bit_register & ((uint64_t{1} << n) - 1));
    s->bit_register >>= n;
    s->bit_count -= n;
    return v;
}

// True when bits that were never in the input have been consumed.
bool past_end(const DeflateStream* s) { return s->phantom_bits > 0 && s->bit_count < s->phantom_bits; }

uint32_t decode_symbol(DeflateStream* s, const DeflateHuffmanTable* t, int32_t alphabet) {
    refill(s);
    const uint32_t e = lookup(t, alphabet, s->bit_register);
    const uint32_t len = entry_consumed(e);
    s->bit_register >>= len;
    s->bit_count -= static_cast<int32_t>(len);
    return e;
}

// ---- block headers ----------------------------------------------------------------------------------------

int64_t fixed_tables_load(DeflateStream* s) {
    if (s->fixed_loaded) return 0;
    uint8_t lengths[288];
    for (int i = 0; i < 288; ++i) lengths[i] = static_cast<uint8_t>(s->fixed_litlen[i].length);
    int64_t rc = DEFLATE_huffman_table_build(s->tag, lengths, 288, DEFLATE_ALPHABET_LITLEN, s->litlen);
    for (int i = 0; i < 32; ++i) lengths[i] = static_cast<uint8_t>(s->fixed_distance[i].length);
    rc += DEFLATE_huffman_table_build(s->tag, lengths, 32, DEFLATE_ALPHABET_DISTANCE, s->distance);
    s->fixed_loaded = rc == 0 ? 1 : 0;
    return rc;
}

// 0, a negative error sum, or 1 when the input ended inside the description.
int64_t dynamic_tables_read(DeflateStream* s) {
    s->fixed_loaded = 0;
    const uint32_t hlit = bits_take(s, 5) + 257;
    const uint32_t hdist = bits_take(s, 5) + 1;
    const uint32_t hclen = bits_take(s, 4) + 4;
    uint8_t cl_lengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) cl_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits_take(s, 3));
    if (past_end(s)) return 1;
    DeflateHuffmanTable cl;  // every entry a code can reach is written by the build
    int64_t rc = DEFLATE_huffman_table_build(s->tag, cl_lengths, 19, DEFLATE_ALPHABET_CODELEN, &cl);
    if (rc != 0) return rc;

    uint8_t lengths[288 + 32] = {};
    const uint32_t total = hlit + hdist;
    uint32_t n = 0;
    while (n < total) {
        const uint32_t e = decode_symbol(s, &cl, DEFLATE_ALPHABET_CODELEN);
        if (past_end(s)) return 1;
        if (entry_kind(e) != kKindValue) return KR_ERR(DEFLATE_ERR_CORRUPT, n, total);
        const uint32_t sym = entry_value(e);
        if (sym < 16) {
            lengths[n++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint32_t repeat = 0;
        uint8_t value = 0;
        if (sym == 16) {
            if (n == 0) return KR_ERR(DEFLATE_ERR_CORRUPT, n, 16);
            value = lengths[n - 1];
            repeat = 3 + bits_take(s, 2);
        } else if (sym == 17) {
            repeat = 3 + bits_take(s, 3);
        } else if (sym == 18) {
            repeat = 11 + bits_take(s, 7);
        } else {
            return KR_ERR(DEFLATE_ERR_CORRUPT, n, sym);
        }
        if (past_end(s)) return 1;
        if (n + repeat > total) return KR_ERR(DEFLATE_ERR_CORRUPT, n + repeat, total);
        std::memset(lengths + n, value, repeat);
        n += repeat;
    }
    rc = DEFLATE_huffman_table_build(s->tag, lengths, static_cast<int32_t>(hlit), DEFLATE_ALPHABET_LITLEN, s->litlen);
    if (rc == 0) {
        rc = DEFLATE_huffman_table_build(s->tag, lengths + hlit, static_cast<int32_t>(hdist), DEFLATE_ALPHABET_DISTANCE,
                                         s->distance);
    }
    return rc;
}

// Keeps the window behind write and everything not handed out; drops the rest.
void make_room(DeflateStream* s) {
    if (int64_t{s->out_limit} - s->write >= int64_t{s->window_size} + 258) return;
    const uint32_t window = static_cast<uint32_t>(s->window_size);
    if (s->write <= window) return;
    const uint32_t keep_from = std::min(s->read, s->write - window);
    if (keep_from == 0) return;
    std::memmove(s->out, s->out + keep_from, s->write - keep_from);
    s->read -= keep_from;
    s->write -= keep_from;
    s->total_out += keep_from;
}

// Copies the rest of a stored block (as far as there is room); 1 when the input ended.
int64_t stored_copy(DeflateStream* s) {
    // Whole bytes still in the register come first.
    while (s->stored_left > 0 && s->write <= s->out_limit && s->bit_count - s->phantom_bits >= 8) {
        s->out[s->write++] = static_cast<uint8_t>(s->bit_register);
        s->bit_register >>= 8;
        s->bit_count -= 8;
        --s->stored_left;
    }
    if (s->stored_left == 0 || s->write > s->out_limit) return 0;
    if (s->phantom_bits > 0) return 1;
    // The register is empty; the bits above its count were input bytes that are copied below.
    s->bit_register = 0;
    s->bit_count = 0;
    while (s->stored_left > 0 && s->write <= s->out_limit) {
        if (s->input_pos >= s->input_fill && !input_more(s)) return 1;
        const uint32_t n = std::min({s->stored_left, s->input_fill - s->input_pos, s->out_limit + 1 - s->write});
        std::memcpy(s->out + s->write, s->input + s->input_pos, n);
        s->input_pos += n;
        s->write += n;
        s->stored_left -= n;
    }
    return 0;
}

// Copies a back-reference of length bytes from distance bytes back (distance <= bytes before
// dst). Writes up to 31 bytes past the match: the output buffer keeps DEFLATE_OUT_SLACK bytes
// after the largest match that may start at out_limit.
inline void match_copy(uint8_t* dst, uint32_t distance, uint32_t length) {
    uint8_t* const end = dst + length;
    const uint8_t* src = dst - distance;
    if (distance >= 8) {
        // The first sixteen bytes (most matches) in two eight-byte steps, whatever the distance
        // from 8 on: one test less for the short matches of pictures. Each step reads bytes
        // already in place. Longer matches go on sixteen bytes a step where the distance allows.
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(&b, src + 8, 8);
        std::memcpy(dst + 8, &b, 8);
        if (length <= 16) return;
        dst += 16;
        src += 16;
        if (distance >= 16) {
            do {
                std::memcpy(dst, src, 16);
                dst += 16;
                src += 16;
            } while (dst < end);
        } else {
            do {
                std::memcpy(dst, src, 8);
                std::memcpy(dst + 8, src + 8, 8);
                dst += 16;
                src += 16;
            } while (dst < end);
        }
    } else if (distance == 1) {
        std::memset(dst, *src, length);
    } else {
        // The pattern also repeats every span bytes (the smallest multiple of distance from 8 on):
        // once span - distance bytes are right, eight-byte copies from span back work. The head
        // is built a word at a time: eight bytes loaded from distance back and stored put
        // distance more right bytes in place (the rest of the word is rewritten after), so the
        // short matches of pixel-sized distances take one or two steps and no byte loop.
        static constexpr uint8_t kSpan[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        const uint32_t span = kSpan[distance];
        const uint32_t head = std::min(length, span - distance);
        uint8_t* p = dst;
        do {
            uint64_t word;
            std::memcpy(&word, p - distance, 8);
            std::memcpy(p, &word, 8);
            p += distance;
        } while (p < dst + head);
        if (length <= head) return;
        dst += head;
        src = dst - span;
        while (dst < end) {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        }
    }
}

// The symbol loop of a Huffman block, while there is room. 0 (block ended or room used up), a
// negative error, or 1 when the input ended. The register, the input position and the output
// position live in locals: the output bytes would otherwise alias the stream's fields.
__attribute__((always_inline)) inline int64_t huffman_copy_body(DeflateStream* s) {
    const DeflateHuffmanTable* lt = s->litlen;
    const DeflateHuffmanTable* dt = lt + 1;  // s->distance, at a constant offset: one register
    // The first-level widths are fixed (DEFLATE_huffman_table_build): constant masks leave the
    // fast loop more registers.
    constexpr uint32_t lmask = (1u << kLitlenFastBits) - 1;
    constexpr uint32_t dmask = (1u << kDistanceFastBits) - 1;
    const uint32_t window = static_cast<uint32_t>(s->window_size);
    const uint64_t slid = s->total_out;
    uint8_t* const out = s->out;
    const uint8_t* input = s->input;  // changes with the next piece of input in memory
    uint32_t write = s->write;
    const uint32_t limit = s->out_limit;
    uint64_t bits = s->bit_register;
    int32_t count = s->bit_count;
    uint32_t pos = s->input_pos;
    uint32_t fill = s->input_fill;
    int32_t phantom = s->phantom_bits;
    int64_t result = 0;

    while (write <= limit) {
        // The fast loop, while at least 16 input bytes remain in the buffer: every refill reads
        // eight real bytes (no padding) and leaves at least 56 bits, which hold a whole
        // length-distance pair with its extra bits, or four first-level literal entries (up to
        // eight bytes). Anything else (a long code, the block's end, an error) leaves the symbol
        // for the careful step below, nothing of it consumed. Each step ends with the refill and
        // the next symbol's table entry, looked up before a match is copied so that the lookup
        // does not wait for the copy.
        //
        // Only the low byte of c (the bit count) is kept right: a whole entry is subtracted (its
        // low byte is the bits it consumes) and the count never drops below zero between refills.
        if (pos + 16 <= fill) {
            uint32_t c = static_cast<uint32_t>(count);
            const uint8_t* ip = input + pos;
            const uint8_t* const ip_last = input + fill - 16;  // refills while ip <= ip_last
            uint8_t* op = out + write;
            uint8_t* const op_limit = out + limit;
            // The bytes decoded so far, those slid out of the buffer included, are op - first. A
            // distance is checked against reach, the window or the bytes decoded as the fast loop
            // began; one beyond it is checked again against what op has reached since.
            const uintptr_t first = reinterpret_cast<uintptr_t>(out) - slid;
            uint32_t reach = static_cast<uint32_t>(std::min<uint64_t>(window, slid + write));
            auto refill_fast = [&] {
                uint64_t v;
                std::memcpy(&v, ip, 8);
                bits |= v << (c & 63);
                ip += 7 - ((c >> 3) & 7);
                c |= 56;
            };
            // A literal entry's one or two bytes (the second byte is written either way: the
            // slack after the limit holds it).
            auto put_literal = [&](uint32_t e) {
                bits >>= e & 63;
                c -= e;
                if constexpr (std::endian::native == std::endian::little) {
                    const uint16_t two = static_cast<uint16_t>(e >> 8);
                    std::memcpy(op, &two, 2);
                } else {
                    op[0] = static_cast<uint8_t>(e >> 8);
                    op[1] = static_cast<uint8_t>(e >> 16);
                }
                op += literal_count(e);
            };
            // Each step starts with a refill just after the step's table entry was looked up: the
            // refill's bits go above those held, so the entry stays right, and the refill is off
            // the chain from one table entry to the next. At least 11 bits are held at the top of
            // a step (one first-level lookup).
            refill_fast();
            uint32_t e = lt->fast[bits & lmask];
            for (;;) {
                uint64_t b;  // the bits after a length's code and extra bits
                uint32_t d;  // the distance's first-level entry
                if (entry_literal(e)) {
                    // First-level literal entries consume at most 11 bits: four of them leave 12,
                    // enough for the next lookup.
                    put_literal(e);
                    e = lt->fast[bits & lmask];
                    if (entry_literal(e)) {
                        put_literal(e);
                        e = lt->fast[bits & lmask];
                        if (entry_literal(e)) {
                            put_literal(e);
                            e = lt->fast[bits & lmask];
                            if (entry_literal(e)) {
                                put_literal(e);
                                e = lt->fast[bits & lmask];
                            }
                        }
                    }
                    if (op > op_limit || ip > ip_last) break;
                    // A length whose distance code starts within the bits held: the distance's
                    // entry is looked up before the refill, off the refill's chain.
                    if (!(e & (kLiteralFlag | kKindMask)) && (c & 0xFF) >= (e & 0xFF) + kDistanceFastBits) {
                        d = dt->fast[(bits >> (e & 63)) & dmask];
                        refill_fast();
                        b = bits >> (e & 63);
                        goto distance_entry;
                    }
                    refill_fast();
                    continue;
                }
                if (e & kKindMask) {
                    if (entry_kind(e) != kKindTable) break;
                    e = lt->fast[entry_value(e) + ((bits >> kLitlenFastBits) & ((1u << entry_code_length(e)) - 1))];
                    if (entry_literal(e)) {
                        put_literal(e);
                        if (op > op_limit || ip > ip_last) break;
                        refill_fast();
                        e = lt->fast[bits & lmask];
                        continue;
                    }
                    if (e & kKindMask) break;
                }
                // A length: its code and extra bits (at most 20), then the distance's (at most 28).
                b = bits >> (e & 63);
                d = dt->fast[b & dmask];
            distance_entry:
                const uint32_t length = entry_decode(e, bits);
                if (d & kKindMask) {
                    if (entry_kind(d) != kKindTable) break;
                    d = dt->fast[entry_value(d) + ((b >> kDistanceFastBits) & ((1u << entry_code_length(d)) - 1))];
                    if (d & kKindMask) break;
                }
                const uint32_t distance = entry_decode(d, b);
                if (distance > reach) {
                    reach = static_cast<uint32_t>(std::min<uintptr_t>(window, reinterpret_cast<uintptr_t>(op) - first));
                    if (distance > reach) break;
                }
                if (length > 258) break;
                bits = b >> (d & 63);
                c -= e;
                c -= d;
                if (ip > ip_last) {
                    match_copy(op, distance, length);
                    op += length;
                    break;
                }
                // Most pairs leave 11 bits for the next lookup, made before the refill.
                if ((c & 0xFF) >= kLitlenFastBits) {
                    e = lt->fast[bits & lmask];
                    refill_fast();
                } else {
                    refill_fast();
                    e = lt->fast[bits & lmask];
                }
                match_copy(op, distance, length);
                op += length;
                if (op > op_limit) break;
            }
            count = static_cast<int32_t>(c & 0xFF);
            pos = static_cast<uint32_t>(ip - input);
            write = static_cast<uint32_t>(op - out);
        }
        if (write > limit) break;
        if (count < 48) {
            if (pos + 8 <= fill) {
                uint64_t v;
                std::memcpy(&v, input + pos, 8);
                bits |= v << count;
                pos += static_cast<uint32_t>((63 - count) >> 3);
                count |= 56;
            } else {
                s->bit_register = bits;
                s->bit_count = count;
                s->input_pos = pos;
                refill_slow(s);
                bits = s->bit_register;
                count = s->bit_count;
                input = s->input;
                pos = s->input_pos;
                fill = s->input_fill;
                phantom = s->phantom_bits;
            }
        }
        const uint32_t e = lookup(lt, DEFLATE_ALPHABET_LITLEN, bits);
        const uint32_t kind = entry_kind(e);
        if (kind == kKindLiteral) {
            // One literal of a pair at a time: the second's bits may lie past the input's end.
            const uint32_t n = literal_first_length(e);
            bits >>= n;
            count -= static_cast<int32_t>(n);
            if (phantom && count < phantom) {
                result = 1;
                break;
            }
            out[write++] = static_cast<uint8_t>(literal_byte(e));
            continue;
        }
        const uint64_t lb = bits;
        uint32_t n = entry_consumed(e);
        bits >>= n;
        count -= static_cast<int32_t>(n);
        if (kind == kKindEnd) {
            if (phantom && count < phantom) {
                result = 1;
                break;
            }
            s->in_block = 0;
            break;
        }
        if (kind != kKindValue) {
            result = KR_ERR(DEFLATE_ERR_CORRUPT, entry_value(e), 0);
            break;
        }
        const uint32_t length = entry_decode(e, lb);
        // At least 48 bits were held: the distance code and its extra bits are still there.
        const uint32_t d = lookup(dt, DEFLATE_ALPHABET_DISTANCE, bits);
        if (entry_kind(d) != kKindValue) {
            result = KR_ERR(DEFLATE_ERR_CORRUPT, entry_value(d), 1);
            break;
        }
        const uint32_t distance = entry_decode(d, bits);
        n = entry_consumed(d);
        bits >>= n;
        count -= static_cast<int32_t>(n);
        if (phantom && count < phantom) {
            result = 1;
            break;
        }
        if (length > 258) {
            result = KR_ERR(DEFLATE_ERR_CORRUPT, length, 0);
            break;
        }
        // Nothing before the first byte decoded, nothing beyond the window.
        if (distance > window || distance > slid + write) {
            result = KR_ERR(DEFLATE_ERR_CORRUPT, distance, static_cast<int64_t>(slid + write));
            break;
        }
        match_copy(out + write, distance, length);
        write += length;
    }
    s->bit_register = bits;
    s->bit_count = count;
    s->input_pos = pos;
    s->write = write;
    return result;
}

// The symbol loop compiled twice: for the baseline instruction set, and with BMI2 (shifts by a
// register count without the count register, fewer steps on the bit register's chain), chosen
// once by what the processor has.
__attribute__((noinline)) int64_t huffman_copy_baseline(DeflateStream* s) { return huffman_copy_body(s); }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((noinline, target("bmi2"))) int64_t huffman_copy_bmi2(DeflateStream* s) { return huffman_copy_body(s); }
#endif

int64_t huffman_copy(DeflateStream* s) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    if (bmi2) return huffman_copy_bmi2(s);
#endif
    return huffman_copy_baseline(s);
}

// Decodes until the room is used, the data ends, an error, or the input ends (1).
int64_t decode(DeflateStream* s) {
    while (s->write <= s->out_limit) {
        if (!s->in_block) {
            if (s->final_seen) return 0;
            s->final_seen = static_cast<int32_t>(bits_take(s, 1));
            s->block_type = static_cast<int32_t>(bits_take(s, 2));
            if (past_end(s)) return 1;
            s->in_block = 1;
            if (s->block_type == 0) {
                const int32_t drop = s->bit_count & 7;
                s->bit_register >>= drop;
                s->bit_count -= drop;
                const uint32_t len = bits_take(s, 16);
                const uint32_t nlen = bits_take(s, 16);
                if (past_end(s)) return 1;
                if ((len ^ 0xFFFFu) != nlen) return KR_ERR(KR_E_INVALID_COMPRESSION_2080, len, nlen);
                s->stored_left = len;
            } else if (s->block_type == 1) {
                const int64_t rc = fixed_tables_load(s);
                if (rc != 0) return rc;
            } else if (s->block_type == 2) {
                const int64_t rc = dynamic_tables_read(s);
                if (rc != 0) return rc;
            } else {
                return KR_ERR(DEFLATE_ERR_CORRUPT, 3, 0);  // the reserved block type
            }
        }
        const int64_t rc = s->block_type == 0 ? stored_copy(s) : huffman_copy(s);
        if (rc != 0) return rc;
        if (s->block_type == 0 && s->stored_left == 0) s->in_block = 0;
    }
    return 0;
}

}  // namespace

int64_t DEFLATE_huffman_table_build(KR_memm_tag /*tag*/, const uint8_t* lengths, int32_t count, int32_t alphabet,
                                    DeflateHuffmanTable* t) {
    if (!t || !lengths || count < 0 || count > 288) return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, count, 0);
    std::memset(t->count, 0, sizeof(t->count));
    for (int32_t i = 0; i < count; ++i) {
        if (lengths[i] > 15) return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, lengths[i], i);
        ++t->count[lengths[i]];
    }
    t->count[0] = 0;
    int32_t left = 1;
    for (int32_t len = 1; len <= 15; ++len) {
        left <<= 1;
        left -= t->count[len];
        if (left < 0) return KR_ERR(DEFLATE_ERR_CORRUPT, len, alphabet);  // over-subscribed
    }
    uint16_t offset[17] = {};
    for (int32_t len = 1; len < 16; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + t->count[len]);
    uint32_t next_code[16] = {};
    uint32_t code = 0;
    for (int32_t len = 1; len < 16; ++len) {
        code = (code + (len > 1 ? t->count[len - 1] : 0)) << 1;
        next_code[len] = code;
    }
    t->fast_bits = alphabet == DEFLATE_ALPHABET_LITLEN ? kLitlenFastBits : kDistanceFastBits;
    const uint32_t fast_bits = static_cast<uint32_t>(t->fast_bits);
    const uint32_t size = 1u << fast_bits;
    const uint32_t invalid = entry(0, 0, kKindInvalid, 0);
    // A complete code covers every entry (first level and the second-level tables); only an
    // incomplete one leaves entries that must decode as invalid.
    const bool complete = left == 0;
    // The symbols in canonical order: by code length, then by value.
    for (int32_t sym = 0; sym < count; ++sym) {
        if (lengths[sym]) t->symbols[offset[lengths[sym]]++] = static_cast<uint16_t>(sym);
    }
    // offset[len] is now where the codes of len + 1 bits start.
    // The first level grows by doubling: once its first 2^len entries hold every code of up to
    // len bits, the next 2^len hold the same (the bit above does not matter to them), and each
    // code of len + 1 bits takes one entry of its own. No loop over a code's many entries.
    uint32_t codes[288];  // each symbol's code, bits reversed (the order they are read in)
    t->fast[0] = invalid;
    uint32_t filled = 1;
    for (uint32_t len = 1; len <= fast_bits; ++len) {
        std::memcpy(t->fast + filled, t->fast, filled * sizeof(uint32_t));
        filled <<= 1;
        uint32_t c = next_code[len];
        for (uint32_t j = offset[len - 1]; j < offset[len]; ++j) {
            const uint32_t r = reverse(c++, len);
            codes[t->symbols[j]] = r;
            t->fast[r] = symbol_entry(alphabet, t->symbols[j], len);
        }
    }
    uint8_t longest[2048] = {};  // the longest code under each first-level index
    uint16_t long_firsts[2048];  // the first-level indices of longer codes
    uint32_t long_count = 0;
    for (uint32_t len = fast_bits + 1; len <= 15; ++len) {
        uint32_t c = next_code[len];
        for (uint32_t j = offset[len - 1]; j < offset[len]; ++j) {
            const uint32_t r = reverse(c++, len);
            codes[t->symbols[j]] = r;
            const uint32_t first = r & (size - 1);
            if (longest[first] == 0) long_firsts[long_count++] = static_cast<uint16_t>(first);
            longest[first] = static_cast<uint8_t>(std::max<uint32_t>(longest[first], len));
        }
    }
    // Second-level tables, one per first-level index of longer codes, 2^(longest - fast_bits)
    // entries each, while they fit; an index left without one decodes canonically. Complete codes
    // fit (at most 2342 entries for literal/length, 402 for distance); only incomplete ones with
    // many scattered long codes can run out of room.
    uint32_t next = size;
    for (uint32_t j = 0; j < long_count; ++j) {
        const uint32_t i = long_firsts[j];
        const uint32_t bits = longest[i] - static_cast<uint32_t>(t->fast_bits);
        if (next + (1u << bits) > kTableCapacity) {
            t->fast[i] = entry(0, 0, kKindLong, 0);
            longest[i] = 0;
            continue;
        }
        t->fast[i] = entry(0, bits, kKindTable, next);
        if (!complete)
            for (uint32_t k = 0; k < 1u << bits; ++k) t->fast[next + k] = invalid;
        next += 1u << bits;
    }
    for (int32_t sym = 0; sym < count; ++sym) {
        const uint32_t len = lengths[sym];
        if (len <= static_cast<uint32_t>(t->fast_bits)) continue;
        const uint32_t first = codes[sym] & (size - 1);
        if (longest[first] == 0) continue;
        const uint32_t e = symbol_entry(alphabet, static_cast<uint32_t>(sym), len);
        const uint32_t base = entry_value(t->fast[first]);
        const uint32_t span = 1u << entry_code_length(t->fast[first]);
        const uint32_t step = 1u << (len - static_cast<uint32_t>(t->fast_bits));
        for (uint32_t k = codes[sym] >> t->fast_bits; k < span; k += step) t->fast[base + k] = e;
    }
    // Two literals in one first-level entry where the second's code fits in the bits the first
    // leaves: a first code r1 of a bits followed by a second code r2 of b <= fast_bits - a bits
    // sits at the indices r1 + (r2 << a) + (k << (a + b)), whatever the unknown bits k above. Only
    // literal codes short enough are visited (the symbols are sorted by code length).
    // Neither code of a pair is shorter than the shortest literal code: with long literal codes
    // (pictures, data that hardly compresses) no pair fits and nothing is visited.
    if (alphabet == DEFLATE_ALPHABET_LITLEN) {
        uint32_t shortest = fast_bits;
        for (uint32_t len = 1; len < fast_bits && shortest == fast_bits; ++len) {
            for (uint32_t j = offset[len - 1]; j < offset[len]; ++j) {
                if (t->symbols[j] < 256) {
                    shortest = len;
                    break;
                }
            }
        }
        for (uint32_t a = shortest; a + shortest <= fast_bits; ++a) {
            for (uint32_t j1 = offset[a - 1]; j1 < offset[a]; ++j1) {
                const uint32_t first_symbol = t->symbols[j1];
                if (first_symbol >= 256) continue;
                const uint32_t first = literal_entry(first_symbol, a);
                const uint32_t room = fast_bits - a;
                for (uint32_t b = shortest; b <= room; ++b) {
                    for (uint32_t j2 = offset[b - 1]; j2 < offset[b]; ++j2) {
                        const uint32_t second_symbol = t->symbols[j2];
                        if (second_symbol >= 256) continue;
                        const uint32_t pair = literal_pair(first, literal_entry(second_symbol, b));
                        const uint32_t at = codes[first_symbol] | (codes[second_symbol] << a);
                        for (uint32_t k = 0; k < 1u << (room - b); ++k) t->fast[at | (k << (a + b))] = pair;
                    }
                }
            }
        }
    }
    return 0;
}

int64_t DEFLATE_inflate_blocks(DeflateStream* s, uint32_t wanted, uint32_t* available) {
    if (!s || s->mode != DEFLATE_MODE_DECODER) {
        if (available) *available = 0;
        return 0;
    }
    if (s->failed) return s->failed;
    uint32_t waiting = s->write - s->read;
    if (waiting >= wanted || s->truncated || (s->final_seen && !s->in_block)) {
        if (waiting < wanted && s->truncated) return 1;
        if (available) *available = waiting;
        return 0;
    }
    if (const int64_t made = DEFLATE_out_buffer_make(s); made != 0) {
        s->failed = made;
        return made;
    }
    make_room(s);
    const int64_t rc = decode(s);
    waiting = s->write - s->read;
    if (rc < 0) {
        s->failed = rc;
        return rc;
    }
    if (rc == 1) {
        s->truncated = 1;
        if (waiting < wanted) return 1;
    }
    if (available) *available = waiting;
    return 0;
}

int64_t DEFLATE_read(DeflateStream* s, void* destination, uint32_t length) {
    if (!s || s->mode != DEFLATE_MODE_DECODER) return length == 0 ? 0 : KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, length, 0);
    const uint32_t waiting = s->write - s->read;
    if (waiting < length) return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, length, waiting);
    if (length) std::memcpy(destination, s->out + s->read, length);
    s->read += length;
    if (s->read == s->write && !s->in_block && s->final_seen) DEFLATE_stream_close(s);
    return 0;
}

int64_t DEFLATE_inflate_into(DeflateStream* s, void* destination, uint32_t capacity, uint32_t* produced) {
    if (produced) *produced = 0;
    if (!s || s->mode == DEFLATE_MODE_CLOSED) return 0;
    if (s->mode != DEFLATE_MODE_DECODER || (!destination && capacity > 0))
        return KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, capacity, 0);
    if (s->failed) return s->failed;
    auto* dst = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    // A fresh stream decodes straight into the destination, which then serves as the window: the
    // symbol loop stops while a whole match (and the copies' overrun) still fits, and the stream's
    // own buffer takes over for the rest with the last window of output copied into it.
    constexpr uint32_t kRoom = DEFLATE_OUT_SLACK;
    if (s->write == 0 && s->total_out == 0 && !s->truncated && capacity > kRoom) {
        uint8_t* const own = s->out;
        const uint32_t own_limit = s->out_limit;
        s->out = dst;
        s->out_limit = capacity - kRoom;
        const int64_t rc = decode(s);
        done = s->write;
        // The window is needed only by a stream that goes on: one whose data ended here (a TIFF
        // strip, usually) or failed closes without it.
        const bool goes_on = rc == 0 && !(s->final_seen && !s->in_block);
        s->out = own;
        s->out_limit = own_limit;
        const int64_t made = goes_on ? DEFLATE_out_buffer_make(s) : 0;
        const uint32_t keep = goes_on && made == 0 ? std::min(done, static_cast<uint32_t>(s->window_size)) : 0;
        if (keep) std::memcpy(s->out, dst + (done - keep), keep);
        s->total_out = done - keep;
        s->write = s->read = keep;
        if (produced) *produced = done;
        if (rc < 0 || made != 0) {
            s->failed = rc < 0 ? rc : made;
            return s->failed;
        }
        if (rc == 1) {
            s->truncated = 1;
            return 1;
        }
        if (s->final_seen && !s->in_block) {
            DEFLATE_stream_close(s);
            return 0;
        }
    }
    while (done < capacity && s->mode == DEFLATE_MODE_DECODER) {
        uint32_t available = 0;
        const int64_t rc = DEFLATE_inflate_blocks(s, capacity - done, &available);
        if (rc == 1) available = s->write - s->read;  // what was decoded before the input ended
        const uint32_t n = std::min(available, capacity - done);
        if (n > 0 && DEFLATE_read(s, dst + done, n) != 0) return KR_error_check();
        done += n;
        if (produced) *produced = done;
        if (rc != 0) return rc;
        if (n == 0) {
            // Nothing more: the data has ended (this closes the stream).
            DEFLATE_read(s, nullptr, 0);
            break;
        }
    }
    return 0;
}
