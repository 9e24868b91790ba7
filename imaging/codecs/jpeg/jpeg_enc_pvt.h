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

// An AC symbol's code shifted up by its category (the symbol's low four bits), and that length
// plus the category: what goes out with the extra bits of a coefficient.
struct EncSizedCode {
    uint32_t code;
    uint32_t length;
};

struct EncComponent {
    int16_t dc_predictor;
    int16_t* plane;              // 8 x V rows of width samples, level-shifted
    const int32_t* quant;        // the divisors of the transform's outputs, natural order
    int32_t scaled_quant[64];    // at 8 bits, eight times the table (the transform's outputs are eight times the
                                 // coefficients)
    const EncQuant* fast_quant;  // the same table for the sequential coder
    const JpegHuffmanCode* dc;
    const JpegHuffmanCode* ac;
    EncSizedCode ac_sized[256];  // ac with the categories applied (the vector road's coder)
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

// Bit writer: codes gathered in a 64-bit register whose whole bytes each put stores, eight at a
// time and without stuffing, into a staging area; the staged bytes move into the block buffer with
// 0xFF stuffing by word (eight bytes at once where none is 0xFF, byte by byte otherwise) when the
// area fills, before a marker and at the end. The register holds its pending bits at the bottom,
// fewer than eight between puts; what lies above them is left over and never stored.
struct BitWriter {
    static constexpr int32_t kStage = 4096;
    // Beyond kStage: room for the worst block (64 codes of at most 32 bits, three ZRL and an
    // EOB, about 270 bytes) and the last eight-byte store.
    static constexpr int32_t kSlack = 512;
    IOb_buffer* iob;
    uint64_t acc = 0;
    uint32_t bits = 0;
    int32_t failed = 0;
    // The block coder's values fit 8-bit frames (categories up to 11), so two codes share a store.
    bool narrow = false;
    uint8_t* out;
    uint8_t stage[kStage + kSlack];

    explicit BitWriter(IOb_buffer* b) : iob(b), out(stage) {}
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // A code of n bits, at most 32; the bits above them are cleared here.
    void put(uint32_t code, int32_t n) { put_long(static_cast<uint32_t>(code & ((uint64_t{1} << n) - 1)), n); }
    // A code of n bits, at most 32, with nothing above them set.
    [[gnu::always_inline]] void put_long(uint32_t code, int32_t n) {
        if (out >= stage + kStage) [[unlikely]]
            drain();
        append(acc, bits, out, code, static_cast<uint32_t>(n));
    }
    // The step of put_long on a register, count and position held by the caller (the block
    // coder keeps them in locals for a whole block).
    [[gnu::always_inline]] static void append(uint64_t& acc, uint32_t& bits, uint8_t*& out, uint32_t code, uint32_t n) {
        acc = (acc << n) | code;
        bits += n;
        const uint64_t be = __builtin_bswap64(acc << (63 - bits) << 1);
        std::memcpy(out, &be, 8);
        out += bits >> 3;
        bits &= 7;
    }
    // Pads the last byte with 1 bits and moves everything into the block buffer.
    void flush() {
        if (bits) put((1u << (8 - bits)) - 1, static_cast<int32_t>(8 - bits));
        drain();
        acc = 0;
    }
    // The staged bytes into the block buffer, stuffed.
    void drain();
};

// The sequential coder: one block already quantized, in zigzag order, with bit k of nonzero set
// for each non-zero AC coefficient k (bit 0 clear). Emitted with the component's tables, or its
// symbols counted into the statistics of its DC and AC tables.
void JPEG_enc_block_emit(BitWriter& w, EncComponent& c, const int16_t* q, uint64_t nonzero);
void JPEG_enc_block_count(JpegHuffmanStats& dc, JpegHuffmanStats& ac, EncComponent& c, const int16_t* q,
                          uint64_t nonzero);

// A block quantized into zigzag order with what coding it takes: bit k of nonzero set for each
// non-zero AC coefficient k (bit 0 clear) and, for those, the category (size) and the extra bits
// (the value, or the value less one when negative, in its category's low bits; nothing above).
struct EncBlock {
    alignas(64) int16_t q[64];
    alignas(64) uint16_t extra[64];
    alignas(64) uint16_t size[64];
    uint64_t nonzero;
};
// The same as JPEG_enc_block_emit and JPEG_enc_block_count of its q and nonzero, with the sizes
// and extra bits the block carries.
void JPEG_enc_block_emit_sized(BitWriter& w, EncComponent& c, const EncBlock& b);
void JPEG_enc_block_count_sized(JpegHuffmanStats& dc, JpegHuffmanStats& ac, EncComponent& c, const EncBlock& b);

// Quantized blocks kept by the statistics pass of optimised tables, so that the coding pass does
// not prepare and transform the image a second time: per block its AC mask, its DC and its
// non-zero AC coefficients in zigzag order, in chunks allocated under the frame's tag. A store
// that would outgrow its limit, or whose memory runs out, is given up (failed) and the coding
// pass then takes the image again.
struct EncBlockStore {
    KR_memm_tag tag;
    int64_t limit;  // bytes of chunks at most
    int64_t allocated = 0;
    bool failed = false;
    uint8_t* first = nullptr;  // chunks: the next chunk's address, the bytes used, then records
    uint8_t* chunk = nullptr;  // being written, or read
    size_t at = 0;             // offset of the next record in chunk
};
void JPEG_enc_block_store(EncBlockStore& s, const int16_t* q, uint64_t nonzero);
// Frees the chunks; reading starts again from the first block.
void JPEG_enc_block_store_free(EncBlockStore& s);
void JPEG_enc_block_store_rewind(EncBlockStore& s);
// Emits the store's next block, as JPEG_enc_block_emit does.
void JPEG_enc_block_emit_stored(BitWriter& w, EncComponent& c, EncBlockStore& s);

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
// The reduced row: ((sum + bias) >> shift) - level, the bias even_bias at even x, odd_bias at odd x.
int32_t JPEG_enc_reduce_emit_vector(int32_t count, int32_t* acc, int32_t shift, int32_t level, int32_t even_bias,
                                    int32_t odd_bias, int16_t* out);
// The 8-bit forward transform of a block of level-shifted samples, rows step samples apart.
void DCT_forward_8x8_plane_vector(const int16_t* in, int32_t step, int16_t* out);
uint64_t JPEG_enc_quantize_zigzag_vector(const EncQuant& q, const int16_t* coef, int16_t* out);
// The 8-bit forward transform of a block of a plane and its quantization into b with every field
// filled, as the transform, JPEG_enc_quantize_zigzag and the coder's own sizes give them.
void JPEG_enc_transform_quantize_vector(const int16_t* in, int32_t step, const EncQuant& q, EncBlock& b);
// The same of two horizontally adjacent blocks, in and in + 8, into a and b (both in one pass of
// the widest vectors).
void JPEG_enc_transform_quantize_pair_vector(const int16_t* in, int32_t step, const EncQuant& q, EncBlock& a,
                                             EncBlock& b);
// Coefficient mode: one block from the frame's rows (channel of channels interleaved, starting at
// byte base of each row; rows first_row + y for replicas 1 x 1, (first_row + y) x vr + a
// otherwise), replicas hr x vr averaged by the shift. 2: the block is in q as coefficient_block_read
// gives it (kept within baseline's reach, zigzag order) with its non-zero AC bits; 1: only its
// natural-order coefficients are in natural; 0: not done (layouts other than one channel, or three
// with replicas of 1 or 2 each way), the caller reads the block.
int32_t JPEG_enc_coefficient_block_vector(const uint8_t* const* rows, size_t base, int32_t channels, int32_t channel,
                                          int32_t hr, int32_t vr, int32_t shift, int32_t first_row, int16_t* natural,
                                          int16_t* q, uint64_t* nonzero);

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
