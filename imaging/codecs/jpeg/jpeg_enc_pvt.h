// What the encoder's coders share: component planes and their preparation, the bit writer.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/io_block.h"
#include "jpeg_encoder.h"

// A quantizer table prepared for division by multiplication, in natural order: for a divisor d,
// half = d / 2 and recip = ceil(2^31 / d), so that (n * recip) >> 31 equals n / d for every
// magnitude n a transform gives (n < 2^23) and every divisor up to 255 (what DQT entries of 8
// bits hold). For the vector form, in floats: bias = d / 2 + 1/2 and inverse = 1 / d; vector:
// quantize with that form (the instance's switch when the frame was set up).
struct EncQuant {
    uint32_t half[64];
    uint32_t recip[64];
    float bias[64];
    float inverse[64];
    bool vector;
};

void JPEG_enc_quant_prepare(const int32_t* divisors, EncQuant* out);

struct EncComponent {
    int16_t dc_predictor;
    int16_t* plane;  // 8 x V rows of width samples, level-shifted
    const int32_t* quant;
    const EncQuant* fast_quant;  // the same table for the sequential coder
    const JpegHuffmanCode* dc;
    const JpegHuffmanCode* ac;
    int32_t h, v;
    int32_t hr, vr, shift;  // Hmax / H, Vmax / V and log2 of their product
    int32_t width;          // Wc
    int32_t* acc;           // sums of the reduction, width entries
    int32_t frame_index;
    bool coefficients;  // the plane holds coefficient byte pairs (coefficient mode)
    bool vector;        // the vector transform (the instance's switch)
};

struct Prep {
    // width and height: the frame's. columns and rows: what the row buffers hold of each
    // component; the image's own size in coefficient mode, where each coefficient comes as two
    // bytes and the rows cover whole blocks beyond the frame's size.
    int32_t width, columns, height, rows, padded_width, hmax, vmax, mcus, precision, channels;
    bool ycc, cmyk;
    bool vector;                         // the vector forms of the row stages (the instance's switch)
    int32_t* temp[JPEG_MAX_COMPONENTS];  // the current row after conversion and padding
    EncComponent comps[JPEG_MAX_COMPONENTS];
    int32_t count;
};

inline int32_t category(int32_t v) {
    const auto m = static_cast<uint32_t>(v < 0 ? -v : v);
    return m ? 32 - __builtin_clz(m) : 0;
}

// Bit writer: bits gathered in a 64-bit accumulator, whole bytes moved out with 0xFF stuffing.
struct BitWriter {
    IOb_buffer* iob;
    uint64_t acc = 0;
    int32_t bits = 0;
    int32_t failed = 0;
    void byte_out(uint8_t b) {
        if (!IOb_byte_write(iob, b)) ++failed;
        if (b == 0xFF && !IOb_byte_write(iob, 0)) ++failed;
    }
    // A code of n bits, at most 16; the bits above them are cleared here.
    void put(uint32_t code, int32_t n) { put_long(code & ((1u << n) - 1), n); }
    // A code of n bits, at most 32, with nothing above them set: at most 63 bits are held.
    [[gnu::always_inline]] void put_long(uint32_t code, int32_t n) {
        acc = (acc << n) | code;
        bits += n;
        if (bits < 32) return;
        bits -= 32;
        const auto word = static_cast<uint32_t>(acc >> bits);
        // Four bytes at once when none is 0xFF (no stuffing) and the buffer has room.
        const uint32_t inverted = ~word;
        const bool has_ff = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
        if (!has_ff && iob->available >= 4 && iob->mode == IOB_MODE_WRITE) {
            uint8_t* out = iob->buffer + iob->offset;
            out[0] = static_cast<uint8_t>(word >> 24);
            out[1] = static_cast<uint8_t>(word >> 16);
            out[2] = static_cast<uint8_t>(word >> 8);
            out[3] = static_cast<uint8_t>(word);
            iob->offset += 4;
            iob->available -= 4;
            iob->position += 4;
            return;
        }
        byte_out(static_cast<uint8_t>(word >> 24));
        byte_out(static_cast<uint8_t>(word >> 16));
        byte_out(static_cast<uint8_t>(word >> 8));
        byte_out(static_cast<uint8_t>(word));
    }
    void flush() {
        if (bits & 7) put(0x7F, 8 - (bits & 7));
        while (bits >= 8) {
            bits -= 8;
            byte_out(static_cast<uint8_t>(acc >> bits));
        }
        acc = 0;
    }
};

// Sets up the planes of every frame component (scan component k = frame component k), the
// temporary rows and the frame's row buffers, all under the frame's tag. 0 or the failure's code.
int32_t JPEG_enc_prep_setup(JpegEncoder* e, JpegEncFrame* f, Prep& p);
// One MCU row: image rows [first, first + 8 x Vmax) into the component planes.
void JPEG_enc_rows_prepare(Prep& p, const JpegEncFrame* f, int32_t first);
// The forward transform of block (bx, by) of a component's plane.
void JPEG_enc_block_transform(const EncComponent& c, int32_t precision, int32_t bx, int32_t by, int16_t* coef);
// Quantization, halves away from zero; natural order in and out.
inline void JPEG_enc_quantize(const int32_t* quant, const int16_t* coef, int16_t* out) {
    for (int n = 0; n < 64; ++n) {
        const int32_t x = coef[n], d = quant[n];
        out[n] = static_cast<int16_t>(x > 0 ? (x + d / 2) / d : x < 0 ? (x - d / 2) / d : 0);
    }
}

// The vector forms of the front end (the best instruction set the processor has), identical
// results. The row stages return how many samples they did (a multiple of the vector width); the
// rest are the caller's.
int32_t JPEG_enc_rgb_ycc_vector(int32_t count, const uint8_t* rgb, int32_t* y, int32_t* cb, int32_t* cr);
// RGB rows straight into the planes (luminance and chroma level-shifted, 4:4:4), or luminance into
// its plane and chroma added to the reduction's sums (1 or 2 samples across, hr).
int32_t JPEG_enc_rgb_planes_vector(int32_t count, const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr);
int32_t JPEG_enc_rgb_sums_vector(int32_t count, const uint8_t* rgb, int16_t* y, int32_t* cb, int32_t* cr, int32_t hr);
int32_t JPEG_enc_grey_widen_vector(int32_t count, const uint8_t* in, int32_t* out);
int32_t JPEG_enc_level_shift_vector(int32_t count, const int32_t* t, int32_t level, int16_t* out);
int32_t JPEG_enc_sum_pairs_vector(int32_t count, const int32_t* t, int32_t* acc);
int32_t JPEG_enc_sum_singles_vector(int32_t count, const int32_t* t, int32_t* acc);
int32_t JPEG_enc_reduce_emit_vector(int32_t count, int32_t* acc, int32_t shift, int32_t level, int16_t* out);
// The 8-bit forward transform of a block of level-shifted samples, rows step samples apart.
void DCT_forward_8x8_plane_vector(const int16_t* in, int32_t step, int16_t* out);
uint64_t JPEG_enc_quantize_zigzag_vector(const EncQuant& q, const int16_t* coef, int16_t* out);

// The same into zigzag order with a prepared table; bit k of the result is set when zigzag
// coefficient k (k >= 1) is non-zero.
inline uint64_t JPEG_enc_quantize_zigzag(const EncQuant& q, const int16_t* coef, int16_t* out) {
    if (q.vector) return JPEG_enc_quantize_zigzag_vector(q, coef, out);
    int16_t natural[64];
    for (int n = 0; n < 64; ++n) {
        const int32_t x = coef[n];
        const uint32_t magnitude = static_cast<uint32_t>(x < 0 ? -x : x) + q.half[n];
        const auto v = static_cast<int32_t>((static_cast<uint64_t>(magnitude) * q.recip[n]) >> 31);
        natural[n] = static_cast<int16_t>(x < 0 ? -v : v);
    }
    uint64_t nonzero = 0;
    for (int k = 0; k < 64; ++k) {
        const int16_t v = natural[JPEG_zigzag[k]];
        out[k] = v;
        nonzero |= static_cast<uint64_t>(v != 0) << k;
    }
    return nonzero & ~uint64_t{1};
}
