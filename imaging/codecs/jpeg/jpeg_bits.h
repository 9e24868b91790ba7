// The bit reader over entropy-coded JPEG data: a 64-bit register of left-aligned bits filled from
// the block buffer's window, stuffed 0xFF 0x00 pairs undone, and a marker (or the end of the data)
// stopping the fill. Bits that cannot be loaded read as zeros and drive the bit count below zero,
// which is how the scans notice that the data ran out. Restart handling lives beside it.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/io_block.h"
#include "jpeg_codec.h"

struct JpegBitReader {
    IOb_buffer* buffer;
    uint64_t reg;
    int32_t bits;          // valid bits in reg; negative once more were consumed than loaded
    int32_t stop;          // a marker or the end of the data was met: nothing more is loaded
    int32_t damaged;       // a code no table holds, a block overrun or a missing restart marker
    int32_t next_restart;  // the number (0..7) the next restart marker must carry
    // An interval's data ended before its last MCU: the bit count was negative when its restart
    // marker restarted the register (which forgets it).
    int32_t ran_out;
};

// After a fill the register holds at least this many bits, unless the fill stopped.
constexpr int32_t JPEG_BITS_FILLED = 57;

// One warning for a scan whose data was damaged (it still decodes, as well as it can).
void JPEG_bits_damage_report(const JpegBitReader& r);

// The byte-at-a-time fill: stuffed pairs, markers and the end of the data.
void JPEG_bits_fill_careful(JpegBitReader& r);

// The fast fill on a register held elsewhere (bits 0..56): the whole bytes that fit, taken at
// once when eight bytes are in the window and none of those taken is 0xFF. False: nothing taken.
inline bool JPEG_bits_fill_fast(uint64_t& reg, int32_t& bits, IOb_buffer* b) {
    if (b->available < 8) return false;
    const int32_t n = (64 - bits) >> 3;  // 1..8
    uint64_t w;
    std::memcpy(&w, b->buffer + b->offset, 8);
    w = __builtin_bswap64(w);
    const uint64_t mask = ~uint64_t{0} << (64 - 8 * n);
    const uint64_t x = (~w & mask) | ~mask;  // a 0xFF byte among the n becomes 0x00
    if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0) return false;
    reg |= (w & mask) >> bits;
    bits += 8 * n;
    b->offset += n;
    b->position += n;
    b->available -= n;
    return true;
}

// Appends whole bytes while at most 56 bits are held: afterwards at least JPEG_BITS_FILLED bits
// are held, or stop is set.
inline void JPEG_bits_fill(JpegBitReader& r) {
    if (r.stop) return;
    if (r.bits >= 0 && r.bits <= 56 && JPEG_bits_fill_fast(r.reg, r.bits, r.buffer)) return;
    JPEG_bits_fill_careful(r);
}

inline void JPEG_bits_consume(JpegBitReader& r, int32_t n) {
    r.reg = n >= 64 ? 0 : r.reg << n;
    r.bits -= n;
}

// s (1..16) bits as an unsigned value.
inline int32_t JPEG_bits_get(JpegBitReader& r, int32_t s) {
    if (r.bits < s) JPEG_bits_fill(r);
    const auto v = static_cast<int32_t>(r.reg >> (64 - s));
    JPEG_bits_consume(r, s);
    return v;
}

// s extra bits, extended to a signed difference (T.81 F.2.2.1).
inline int32_t JPEG_bits_extend(int32_t v, int32_t s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

inline int32_t JPEG_bits_receive_extend(JpegBitReader& r, int32_t s) {
    if (s == 0) return 0;
    return JPEG_bits_extend(JPEG_bits_get(r, s), s);
}

int32_t JPEG_bits_decode_slow(JpegBitReader& r, const JpegHuffmanTable* t);

inline int32_t JPEG_bits_decode(JpegBitReader& r, const JpegHuffmanTable* t) {
    if (r.bits < 16) JPEG_bits_fill(r);
    const auto look = static_cast<uint32_t>(r.reg >> 53);
    const uint8_t len = t->lookup[look];
    if (len != 0xFF) {
        JPEG_bits_consume(r, len);
        return t->lookup_symbol[look];
    }
    return JPEG_bits_decode_slow(r, t);
}

// Scan start and restarts (jpeg_huffman.cpp).
// Starts the reader on the block buffer: leading restart markers are skipped (each resets the
// predictors through reset_cb), then the register is filled.
using JpegResetFn = void (*)(void* user);
void JPEG_bits_start(JpegBitReader& r, IOb_buffer* b, JpegResetFn reset_cb, void* user);

// Restart handling before an MCU: when the counter has reached the interval, looks for the
// restart marker (at the read position or within the next 50 bytes), consumes it, restarts the
// register and resets (reset_cb, counter 0). Then counts the MCU.
void JPEG_bits_restart(JpegBitReader& r, int32_t interval, int32_t* counter, JpegResetFn reset_cb, void* user);
