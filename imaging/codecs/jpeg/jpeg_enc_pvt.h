// What the encoder's coders share: component planes and their preparation, the bit writer.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/io_block.h"
#include "jpeg_encoder.h"

struct EncComponent {
    int16_t dc_predictor;
    int16_t* plane;  // 8 x V rows of width samples, level-shifted
    const int32_t* quant;
    const JpegHuffmanCode* dc;
    const JpegHuffmanCode* ac;
    int32_t h, v;
    int32_t hr, vr, shift;  // Hmax / H, Vmax / V and log2 of their product
    int32_t width;          // Wc
    int32_t* acc;           // sums of the reduction, width entries
    int32_t frame_index;
};

struct Prep {
    int32_t width, height, padded_width, hmax, vmax, mcus, precision, channels;
    bool ycc, cmyk;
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
    void put(uint32_t code, int32_t n) {
        if (n == 0) return;
        acc = (acc << n) | (code & ((1u << n) - 1));
        bits += n;
        if (bits >= 32) {
            while (bits >= 8) {
                bits -= 8;
                byte_out(static_cast<uint8_t>(acc >> bits));
            }
        }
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
