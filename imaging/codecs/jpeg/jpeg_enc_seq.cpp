// Sample preparation (rows to level-shifted component planes, one MCU row at a time) and the
// sequential Huffman coder with its bit writer and restart markers.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "jpeg_enc_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/settings.h"

namespace {

struct Emitter {
    BitWriter* w;
    void block(EncComponent& c, const int16_t* q, uint64_t nonzero) const { JPEG_enc_block_emit(*w, c, q, nonzero); }
    void block(EncComponent& c, const EncBlock& b) const { JPEG_enc_block_emit_sized(*w, c, b); }
};

struct Counter {
    JpegHuffmanStats* dc_stats;  // per table destination
    JpegHuffmanStats* ac_stats;
    EncBlockStore* store;    // keeps the blocks for the coding pass
    int32_t td = 0, ta = 0;  // the destinations of the component being counted
    void block(EncComponent& c, const int16_t* q, uint64_t nonzero) const {
        JPEG_enc_block_count(dc_stats[td], ac_stats[ta], c, q, nonzero);
        JPEG_enc_block_store(*store, q, nonzero);
    }
    void block(EncComponent& c, const EncBlock& b) const {
        JPEG_enc_block_count_sized(dc_stats[td], ac_stats[ta], c, b);
        JPEG_enc_block_store(*store, b.q, b.nonzero);
    }
};

// One block already quantized, in zigzag order; bit k of nonzero set for each non-zero AC k.
template <class Sink>
void block_code_quantized(EncComponent& c, const int16_t* q, uint64_t nonzero, Sink& sink) {
    sink.block(c, q, nonzero);
}

template <class Sink>
void block_code(EncComponent& c, const int16_t* coef, Sink& sink) {
    int16_t q[64];
    const uint64_t nonzero = JPEG_enc_quantize_zigzag(*c.fast_quant, coef, q);
    block_code_quantized(c, q, nonzero, sink);
}

// CH, HR, VR: the channel count and the replication when known at compile time, else 0.
template <int CH, int HR, int VR>
void coefficient_block_gather(const Prep& p, const JpegEncFrame* f, const EncComponent& c, int32_t bx, int32_t by,
                              int16_t* natural) {
    const size_t ch = CH ? CH : static_cast<size_t>(p.channels);
    const int32_t hr = HR ? HR : c.hr, vr = VR ? VR : c.vr;
    if (hr == 1 && vr == 1) {
        for (int y = 0; y < 8; ++y) {
            const uint8_t* s = f->rows[by * 8 + y] + static_cast<size_t>(bx) * 16 * ch + c.frame_index;
            for (int i = 0; i < 8; ++i)
                natural[8 * y + i] =
                    static_cast<int16_t>(static_cast<uint16_t>(s[2 * i * ch] | s[(2 * i + 1) * ch] << 8));
        }
        return;
    }
    const int32_t shift = HR && VR ? (HR * VR == 4 ? 2 : HR * VR == 2 ? 1 : c.shift) : c.shift;
    for (int y = 0; y < 8; ++y) {
        uint8_t b[16];
        const int32_t r0 = (by * 8 + y) * vr;
        const size_t base = static_cast<size_t>(bx) * 16 * hr * ch + c.frame_index;
        uint32_t sum[16] = {};
        for (int a = 0; a < vr; ++a) {
            const uint8_t* s = f->rows[r0 + a] + base;
            for (int x = 0; x < 16; ++x)
                for (int j = 0; j < hr; ++j) sum[x] += s[(static_cast<size_t>(x) * hr + j) * ch];
        }
        for (int x = 0; x < 16; ++x) b[x] = static_cast<uint8_t>(sum[x] >> shift);
        for (int i = 0; i < 8; ++i)
            natural[8 * y + i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8));
    }
}

// Coefficient mode, straight from the frame's rows: block (bx, by) of component c of the MCU row
// in f->rows, in zigzag order, with the bits of its non-zero AC coefficients. The same values the
// plane road gives: each coefficient's two bytes (low first) are the means, rounded down, of the
// Hmax/H x Vmax/V samples that stand for them, and the values are kept within what baseline
// Huffman coding can express. The quantizer is 1 throughout, so nothing is divided. The caller
// makes sure every row and column read lies inside the image.
uint64_t coefficient_block_read(const Prep& p, const JpegEncFrame* f, const EncComponent& c, int32_t bx, int32_t by,
                                int16_t* q) {
    alignas(16) int16_t natural[64];
    const size_t base = static_cast<size_t>(bx) * 16 * static_cast<size_t>(c.hr) * static_cast<size_t>(p.channels);
    uint64_t done_nonzero = 0;
    const int32_t done = p.vector ? JPEG_enc_coefficient_block_vector(f->rows, base, p.channels, c.frame_index, c.hr,
                                                                      c.vr, c.shift, by * 8, natural, q, &done_nonzero)
                                  : 0;
    if (done == 2) return done_nonzero;
    // 1: the vector form gathered the natural-order coefficients only.
    if (done == 0) {
        if (p.channels == 3 && c.hr == 1 && c.vr == 1)
            coefficient_block_gather<3, 1, 1>(p, f, c, bx, by, natural);
        else if (p.channels == 3 && c.hr == 2 && c.vr == 2)
            coefficient_block_gather<3, 2, 2>(p, f, c, bx, by, natural);
        else if (p.channels == 3 && c.hr == 2 && c.vr == 1)
            coefficient_block_gather<3, 2, 1>(p, f, c, bx, by, natural);
        else if (p.channels == 1)
            coefficient_block_gather<1, 1, 1>(p, f, c, bx, by, natural);
        else
            coefficient_block_gather<0, 0, 0>(p, f, c, bx, by, natural);
    }
    const int16_t dc = static_cast<int16_t>(std::clamp<int16_t>(natural[0], -1024, 1023));
    for (int n = 0; n < 64; ++n) natural[n] = std::clamp<int16_t>(natural[n], -1023, 1023);
    natural[0] = dc;
    for (int k = 0; k < 64; ++k) q[k] = natural[JPEG_zigzag[k]];
    // The non-zero bits four coefficients at a time: a lane's top bit is set when any of its bits
    // is, and the multiplication gathers the four top bits into bits 48..51.
    uint64_t nonzero = 0;
    for (int w = 0; w < 16; ++w) {
        uint64_t lanes;
        std::memcpy(&lanes, q + 4 * w, 8);
        const uint64_t top = ((lanes & 0x7FFF7FFF7FFF7FFFull) + 0x7FFF7FFF7FFF7FFFull) | lanes;
        const uint64_t bits = ((top >> 15) & 0x0001000100010001ull) * 0x0001000200040008ull >> 48;
        nonzero |= bits << (4 * w);
    }
    return nonzero & ~uint64_t{1};
}

void rgb_to_ycc12(int32_t r, int32_t g, int32_t b, int32_t* y, int32_t* cb, int32_t* cr) {
    *y = (19595 * r + 38470 * g + 7471 * b + 32768) / 65536;
    *cb = static_cast<int32_t>((32768LL * b - 11058LL * r - 21710LL * g + 134250495LL) / 65536);
    *cr = static_cast<int32_t>((32768LL * r - 27440LL * g - 5328LL * b + 134250495LL) / 65536);
}

// One MCU row: rows [first, first + 8 x Vmax) of the image into the component planes.
}  // namespace

void JPEG_enc_rows_prepare(Prep& p, const JpegEncFrame* f, int32_t first) {
    const int32_t rows = 8 * p.vmax;
    const int32_t level = p.precision == 8 ? 128 : 2048;
    for (int k = 0; k < p.count; ++k) std::memset(p.comps[k].acc, 0, sizeof(int32_t) * p.comps[k].width);
    // The common vector layouts (RGB at 8 bits, luminance at full size, both chroma components
    // alike with 1 or 2 samples across): each row goes from the pixels straight into the
    // luminance plane and the chroma planes or sums, without conversion rows between, except for
    // its last pixel and what follows, which take the rows (the padding repeats that pixel).
    const EncComponent* chroma = p.count == 3 ? &p.comps[1] : nullptr;
    const bool fused = p.vector && p.precision == 8 && p.ycc && p.channels == 3 && chroma &&
                       p.comps[0].frame_index == 0 && p.comps[1].frame_index == 1 && p.comps[2].frame_index == 2 &&
                       p.comps[0].hr == 1 && p.comps[0].vr == 1 && chroma->hr == p.comps[2].hr &&
                       chroma->vr == p.comps[2].vr && chroma->hr <= 2;
    for (int i = 0; i < rows; ++i) {
        const int32_t r = first + i;
        int32_t done = 0;  // pixels of the row already in the planes and sums
        if (r < p.rows && p.precision == 8 && p.ycc && p.channels == 3) {
            // The common case, RGB at 8 bits, without the per-sample choices below. The sums of
            // Cb and Cr are never negative, so the shifts equal the divisions.
            const uint8_t* src = f->rows[i];
            int32_t* y = p.temp[0];
            int32_t* cb = p.temp[1];
            int32_t* cr = p.temp[2];
            // The last image row stays whole in the rows when rows below the image repeat it.
            if (fused && (r + 1 < p.rows || first + rows <= p.rows)) {
                int16_t* planes[3];
                for (int k = 0; k < 3; ++k)
                    planes[k] = p.comps[k].plane + static_cast<size_t>(i / p.comps[k].vr) * p.comps[k].width;
                done = chroma->hr == 1 && chroma->vr == 1
                           ? JPEG_enc_rgb_planes_vector(p.columns - 1, src, planes[0], planes[1], planes[2])
                           : JPEG_enc_rgb_sums_vector(p.columns - 1, src, planes[0], p.comps[1].acc, p.comps[2].acc,
                                                      chroma->hr);
            }
            int x = done;
            if (p.vector && !done) x = JPEG_enc_rgb_ycc_vector(p.columns, src, y, cb, cr);
            for (; x < p.columns; ++x) {
                const int32_t R = src[3 * x], G = src[3 * x + 1], B = src[3 * x + 2];
                y[x] = (19595 * R + 38470 * G + 7471 * B + 32768) >> 16;
                cb[x] = (32768 * B - 11058 * R - 21710 * G + 8421375) >> 16;
                cr[x] = (32768 * R - 27440 * G - 5328 * B + 8421375) >> 16;
            }
            for (int c = 0; c < 3; ++c)
                for (int x = p.columns; x < p.padded_width; ++x) p.temp[c][x] = p.temp[c][p.columns - 1];
        } else if (r < p.rows && p.precision == 8 && p.channels == 1) {
            const uint8_t* src = f->rows[i];
            int32_t* y = p.temp[0];
            for (int x = p.vector ? JPEG_enc_grey_widen_vector(p.columns, src, y) : 0; x < p.columns; ++x)
                y[x] = src[x];
            for (int x = p.columns; x < p.padded_width; ++x) y[x] = y[p.columns - 1];
        } else if (r < p.rows) {
            const uint8_t* src8 = f->rows[i];
            const auto* src16 = reinterpret_cast<const uint16_t*>(f->rows[i]);
            for (int x = 0; x < p.columns; ++x) {
                int32_t s[4] = {};
                for (int c = 0; c < p.channels; ++c)
                    s[c] = p.precision == 8 ? src8[x * p.channels + c] : src16[x * p.channels + c] & 0xFFF;
                if (p.ycc) {
                    if (p.precision == 8) {
                        JPEG_rgb_to_ycc(s[0], s[1], s[2], &s[0], &s[1], &s[2]);
                    } else {
                        rgb_to_ycc12(s[0], s[1], s[2], &s[0], &s[1], &s[2]);
                    }
                    if (p.cmyk) s[3] = 255 - s[3];
                }
                for (int c = 0; c < p.channels; ++c) p.temp[c][x] = s[c];
            }
            for (int c = 0; c < p.channels; ++c)
                for (int x = p.columns; x < p.padded_width; ++x) p.temp[c][x] = p.temp[c][p.columns - 1];
        }
        for (int k = 0; k < p.count; ++k) {
            EncComponent& c = p.comps[k];
            const int32_t* t = p.temp[c.frame_index];
            const bool vector = p.vector && p.precision == 8;
            // Samples before start are in the plane or the sums already.
            const int32_t start = done / c.hr;
            if (c.hr == 1 && c.vr == 1) {
                int16_t* out = c.plane + static_cast<size_t>(i) * c.width;
                for (int x = vector
                                 ? start + JPEG_enc_level_shift_vector(c.width - start, t + start, level, out + start)
                                 : 0;
                     x < c.width; ++x)
                    out[x] = static_cast<int16_t>(t[x] - level);
                continue;
            }
            // Chrominance: sums of hr x vr samples, then their rounded means.
            const int32_t hr = c.hr, width = c.width;
            int32_t* acc = c.acc;
            if (hr == 1) {
                for (int x = vector ? start + JPEG_enc_sum_singles_vector(width - start, t + start, acc + start) : 0;
                     x < width; ++x)
                    acc[x] += t[x];
            } else if (hr == 2) {
                for (int x = vector ? start + JPEG_enc_sum_pairs_vector(width - start, t + 2 * start, acc + start) : 0;
                     x < width; ++x)
                    acc[x] += t[2 * x] + t[2 * x + 1];
            } else {
                for (int x = 0; x < width; ++x) {
                    int32_t sum = 0;
                    for (int j = 0; j < hr; ++j) sum += t[x * hr + j];
                    acc[x] += sum;
                }
            }
            if ((i + 1) % c.vr == 0) {
                // The mean of each group of samples with the common encoders' rounding: halves
                // rounded up and down in turn across the row for 2 x 2 and 2 x 1 groups (no drift
                // either way), to nearest for the others. Replicated coefficient bytes: their mean
                // rounded down.
                const int32_t n = c.coefficients ? 1 : hr * c.vr;
                const int32_t even = n == 4 && hr == 2 ? 1 : n == 2 && hr == 2 ? 0 : n / 2;
                const int32_t odd = n == 4 && hr == 2 ? 2 : n == 2 && hr == 2 ? 1 : n / 2;
                int16_t* out = c.plane + static_cast<size_t>(i / c.vr) * c.width;
                for (int x = vector ? JPEG_enc_reduce_emit_vector(c.width, c.acc, c.shift, level, even, odd, out) : 0;
                     x < c.width; ++x) {
                    out[x] = static_cast<int16_t>(((c.acc[x] + ((x & 1) ? odd : even)) >> c.shift) - level);
                    c.acc[x] = 0;
                }
            }
        }
    }
}

// The forward transform of one block of a plane.
void JPEG_enc_block_transform(const EncComponent& c, int32_t precision, int32_t bx, int32_t by, int16_t* coef) {
    if (c.coefficients) {
        // Sixteen bytes a block row: each coefficient low byte first. The values are kept within
        // what baseline Huffman coding can express (DC categories up to 11, AC up to 10).
        const int16_t* src = c.plane + static_cast<size_t>(by) * 8 * c.width + static_cast<size_t>(bx) * 16;
        int8_t b[128];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) b[16 * y + x] = static_cast<int8_t>(src[y * c.width + x]);
        DCT_coefficients_load(b, coef, 16);
        coef[0] = static_cast<int16_t>(std::clamp<int32_t>(coef[0], -1024, 1023));
        for (int n = 1; n < 64; ++n) coef[n] = static_cast<int16_t>(std::clamp<int32_t>(coef[n], -1023, 1023));
        return;
    }
    const int16_t* src = c.plane + static_cast<size_t>(by) * 8 * c.width + static_cast<size_t>(bx) * 8;
    if (precision == 8 && c.vector) {
        DCT_forward_8x8_plane_vector(src, c.width, coef);
    } else if (precision == 8) {
        int8_t b[64];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) b[8 * y + x] = static_cast<int8_t>(src[y * c.width + x]);
        DCT_forward_8x8(b, coef, 8);
    } else {
        DCT_forward_8x8_12(src, coef, c.width);
    }
}

namespace {

int32_t log2i(int32_t v) {
    int32_t n = 0;
    while ((1 << n) < v) ++n;
    return n;
}

// stored: the blocks kept by the statistics pass, coded instead of the image's rows (Emitter only).
template <class Sink>
int32_t pass(JpegEncoder* e, JpegEncFrame* f, JpegEncRowCallback row_cb, Prep& p, Sink& sink,
             void (*restart)(void*, int32_t), void* restart_user, EncBlockStore* stored = nullptr) {
    int32_t marker_index = 0;
    int32_t since = 0;
    // Before each MCU: a restart marker, and predictors back to 0, after every interval.
    const auto mcu_start = [&] {
        if (!e->restart_interval) return;
        if (since == e->restart_interval) {
            if (restart) restart(restart_user, marker_index);
            marker_index = (marker_index + 1) & 7;
            for (int k = 0; k < p.count; ++k) p.comps[k].dc_predictor = 0;
            since = 0;
        }
        ++since;
    };
    for (int32_t first = 0; first < p.height; first += 8 * p.vmax) {
        if constexpr (std::is_same_v<Sink, Emitter>) {
            if (stored) {
                for (int32_t m = 0; m < p.mcus; ++m) {
                    mcu_start();
                    for (int k = 0; k < p.count; ++k)
                        for (int b = 0; b < p.comps[k].v * p.comps[k].h; ++b)
                            JPEG_enc_block_emit_stored(*sink.w, p.comps[k], *stored);
                }
                continue;
            }
        }
        f->first_row = first;
        if (const int32_t r = row_cb(JPEG_ENC_CODE_ROWS, e->user, e, f); r != 0) return r;
        // Coefficient rows are read straight where the MCU row lies wholly inside the image's
        // rows and columns. Otherwise the plane road repeats the last row and column, and it
        // keeps the last row for the MCU rows below the image, so it also takes an MCU row ending
        // on the image's last row when more follow.
        const int32_t end = first + 8 * p.vmax;
        const bool direct = p.comps[0].coefficients && p.precision == 8 && p.columns >= p.padded_width &&
                            end <= p.rows && (end < p.rows || end >= p.height);
        if (!direct) JPEG_enc_rows_prepare(p, f, first);
        const bool fused = p.vector && p.precision == 8 && !p.comps[0].coefficients;
        // A component of one block an MCU has its next MCU's block transformed with its own, two
        // side by side: the second waits here for its MCU.
        EncBlock ahead[JPEG_MAX_COMPONENTS];
        // Blocks of an MCU wholly past the component's samples (right of its last block column or
        // below its last block row) are coded as the common encoders code them: the DC of the
        // block coded before them, no AC, which costs a few bits instead of a padded block's.
        const int32_t block_row0 = first / (8 * p.vmax);
        const auto dummy = [&](const EncComponent& c, int32_t m, int32_t h, int32_t v) {
            if (c.h * c.v == 1 || c.coefficients) return false;
            const int32_t across = ((p.width * c.h + p.hmax - 1) / p.hmax + 7) / 8;
            const int32_t down = ((p.height * c.v + p.vmax - 1) / p.vmax + 7) / 8;
            return m * c.h + h >= across || block_row0 * c.v + v >= down;
        };
        const auto code_dummy = [&](EncComponent& c, int16_t dc) {
            alignas(64) int16_t q[64] = {};
            q[0] = dc;
            block_code_quantized(c, q, 0, sink);
        };
        // Coefficient rows read straight: the bytes of the MCU two further on are asked for ahead,
        // a few cache lines in each of the MCU row's 8 x Vmax rows, which the processor's own
        // prefetching starts on late.
        const size_t mcu_bytes = static_cast<size_t>(16) * p.hmax * p.channels;
        for (int32_t m = 0; m < p.mcus; ++m) {
            mcu_start();
            if (direct && m + 2 < p.mcus)
                for (int32_t i = 0; i < 8 * p.vmax; ++i) {
                    const uint8_t* ahead = f->rows[i] + static_cast<size_t>(m + 2) * mcu_bytes;
                    for (size_t b = 0; b < mcu_bytes; b += 64) __builtin_prefetch(ahead + b);
                    __builtin_prefetch(ahead + mcu_bytes - 1);
                }
            for (int k = 0; k < p.count; ++k) {
                EncComponent& c = p.comps[k];
                int16_t last_dc = 0;  // the quantized DC of the block coded last in this MCU
                if constexpr (std::is_same_v<Sink, Counter>) {
                    sink.td = f->scan_components[k].td;
                    sink.ta = f->scan_components[k].ta;
                }
                if (direct) {
                    for (int v = 0; v < c.v; ++v)
                        for (int h = 0; h < c.h; ++h) {
                            int16_t q[64];
                            const uint64_t nonzero = coefficient_block_read(p, f, c, m * c.h + h, v, q);
                            block_code_quantized(c, q, nonzero, sink);
                        }
                    continue;
                }
                if (fused && c.h == 1 && c.v == 1) {
                    if (m & 1) {
                        sink.block(c, ahead[k]);
                        continue;
                    }
                    if (m + 1 < p.mcus) {
                        EncBlock now;
                        JPEG_enc_transform_quantize_pair_vector(c.plane + static_cast<size_t>(m) * 8, c.width,
                                                                *c.fast_quant, now, ahead[k]);
                        sink.block(c, now);
                        continue;
                    }
                }
                if (fused) {
                    // The vector road: transform, quantization and the coder's sizes in one call, two
                    // blocks side by side at a time where the MCU has them.
                    for (int v = 0; v < c.v; ++v)
                        for (int h = 0; h < c.h;) {
                            if (dummy(c, m, h, v)) {
                                code_dummy(c, last_dc);
                                ++h;
                                continue;
                            }
                            const int16_t* in =
                                c.plane + static_cast<size_t>(v) * 8 * c.width + static_cast<size_t>(m * c.h + h) * 8;
                            if (h + 1 < c.h && !dummy(c, m, h + 1, v)) {
                                EncBlock pair[2];
                                JPEG_enc_transform_quantize_pair_vector(in, c.width, *c.fast_quant, pair[0], pair[1]);
                                sink.block(c, pair[0]);
                                sink.block(c, pair[1]);
                                last_dc = pair[1].q[0];
                                h += 2;
                                continue;
                            }
                            EncBlock b;
                            JPEG_enc_transform_quantize_vector(in, c.width, *c.fast_quant, b);
                            sink.block(c, b);
                            last_dc = b.q[0];
                            ++h;
                        }
                    continue;
                }
                for (int v = 0; v < c.v; ++v)
                    for (int h = 0; h < c.h; ++h) {
                        if (dummy(c, m, h, v)) {
                            code_dummy(c, last_dc);
                            continue;
                        }
                        int16_t coef[64], q[64];
                        JPEG_enc_block_transform(c, p.precision, m * c.h + h, v, coef);
                        const uint64_t nonzero = JPEG_enc_quantize_zigzag(*c.fast_quant, coef, q);
                        block_code_quantized(c, q, nonzero, sink);
                        last_dc = q[0];
                    }
            }
        }
    }
    return 0;
}

// Bytes of blocks the statistics pass of optimised tables keeps (about 30 bytes a block at
// quality 90, at most 136): beyond it, the coding pass takes the image's rows again.
constexpr int64_t kBlockStoreLimit = int64_t{256} << 20;

struct RestartWriter {
    BitWriter* w;
    static void emit(void* user, int32_t index) {
        auto* self = static_cast<RestartWriter*>(user);
        self->w->flush();
        if (!IOb_byte_write(self->w->iob, 0xFF) || !IOb_byte_write(self->w->iob, static_cast<uint8_t>(0xD0 + index)))
            ++self->w->failed;
    }
};

}  // namespace

void JPEG_rgb_to_ycc(int32_t r, int32_t g, int32_t b, int32_t* y, int32_t* cb, int32_t* cr) {
    *y = (19595 * r + 38470 * g + 7471 * b + 32768) / 65536;
    *cb = (32768 * b - 11058 * r - 21710 * g + 8421375) / 65536;
    *cr = (32768 * r - 27440 * g - 5328 * b + 8421375) / 65536;
}

void JPEG_enc_quant_prepare(const int32_t* divisors, EncQuant* out) {
    for (int n = 0; n < 64; ++n) {
        const auto d = static_cast<uint64_t>(std::max(divisors[n], 1));
        out->half[n] = static_cast<uint32_t>(d / 2);
        out->recip[n] = static_cast<uint32_t>(((uint64_t{1} << 31) + d - 1) / d);
        out->bias[n] = static_cast<float>(d / 2) + 0.5f;
        out->inverse[n] = 1.0f / static_cast<float>(d);
    }
    out->vector = false;
}

int32_t JPEG_enc_prep_setup(JpegEncoder* e, JpegEncFrame* f, Prep& p) {
    const KR_memm_tag tag = f->tag;
    int32_t r = 0;
    p.width = f->samples_per_line;
    p.height = f->lines;
    p.precision = f->precision;
    p.channels = f->component_count;
    p.ycc = p.channels >= 3 && !e->coefficient_mode;
    p.cmyk = p.channels == 4 && f->cmyk;
    p.count = f->scan_component_count;
    int32_t usage = 0;
    ORr_MMX_usage_get(&usage);
    p.vector = usage != 0;
    p.hmax = p.vmax = 1;
    for (int i = 0; i < f->component_count; ++i) {
        p.hmax = std::max(p.hmax, f->components[i].h);
        p.vmax = std::max(p.vmax, f->components[i].v);
    }
    const bool coefficients = e->coefficient_mode != 0;
    const int32_t scale = coefficients ? 2 : 1;
    p.mcus = (p.width + 8 * p.hmax - 1) / (8 * p.hmax);
    p.padded_width = 8 * p.hmax * p.mcus * scale;
    p.columns = coefficients ? std::clamp(f->image.width, 1, p.padded_width) : p.width;
    p.rows = coefficients ? std::max(f->image.height, 1) : p.height;
    const auto alloc = [&](size_t bytes) -> void* {
        void* b = KR_MEMM_ALLOC(tag, bytes);
        if (b) std::memset(b, 0, bytes);
        return b;
    };
    for (int c = 0; c < p.channels; ++c) {
        p.temp[c] = static_cast<int32_t*>(alloc(sizeof(int32_t) * p.padded_width));
        if (!p.temp[c]) r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, p.padded_width * 4);
    }
    for (int k = 0; k < p.count && r == 0; ++k) {
        EncComponent& c = p.comps[k];
        int idx = -1;
        for (int i = 0; i < f->component_count; ++i)
            if (f->components[i].id == f->scan_components[k].selector) idx = i;
        if (idx < 0) {
            r = KR_FAIL(KR_E_INVALID_FILE_HEADER, k, f->component_count);
            break;
        }
        c.frame_index = idx;
        c.h = f->components[idx].h;
        c.v = f->components[idx].v;
        c.hr = p.hmax / c.h;
        c.vr = p.vmax / c.v;
        c.shift = log2i(c.hr * c.vr);
        c.width = 8 * c.h * p.mcus * scale;
        c.coefficients = coefficients;
        // Coefficients arrive quantized: they are coded as they come.
        static const int32_t kUnit[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        c.quant = coefficients ? kUnit : e->quant[f->components[idx].tq];
        // The 8-bit transform leaves its outputs eight times the coefficients, so that each is
        // rounded once, by the quantization.
        if (!coefficients && c.quant && p.precision == 8) {
            for (int n = 0; n < 64; ++n) c.scaled_quant[n] = 8 * c.quant[n];
            c.quant = c.scaled_quant;
        }
        auto* fast = static_cast<EncQuant*>(alloc(sizeof(EncQuant)));
        if (fast && c.quant) JPEG_enc_quant_prepare(c.quant, fast);
        // The vector quantizer is exact for 8-bit tables (divisors up to 8 x 255 on outputs below
        // 2^15); 12-bit frames may carry 16-bit divisors and keep the integer division.
        if (fast) fast->vector = p.vector && p.precision == 8;
        c.vector = p.vector;
        c.fast_quant = fast;
        if (!fast) r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, sizeof(EncQuant));
        c.plane = static_cast<int16_t*>(alloc(sizeof(int16_t) * c.width * 8 * c.v));
        c.acc = static_cast<int32_t*>(alloc(sizeof(int32_t) * c.width));
        if (!c.plane || !c.acc) r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, c.width * 16 * c.v);
    }
    f->rows_per_call = 8 * p.vmax;
    f->rows = static_cast<uint8_t**>(alloc(sizeof(uint8_t*) * f->rows_per_call));
    // Room for what the row callback copies (the image's width) and for what is read (columns).
    const size_t row_bytes =
        static_cast<size_t>(std::max(p.columns, f->image.width)) * p.channels * (p.precision == 8 ? 1 : 2);
    if (!f->rows) r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, f->rows_per_call * 8);
    for (int i = 0; r == 0 && i < f->rows_per_call; ++i) {
        f->rows[i] = static_cast<uint8_t*>(alloc(row_bytes));
        if (!f->rows[i]) r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(row_bytes));
    }
    return r;
}

int32_t JPEG_encoder_sequential_encode(JpegEncoder* e, JpegEncFrame* f, JpegEncRowCallback row_cb) {
    const KR_memm_tag tag = f->tag;
    int32_t r = JPEG_encoder_dqt_write(e);
    if (r != 0) return r;
    const bool optimised = f->precision != 8 || e->entropy_optimize != 0;
    JpegSegment* sos = nullptr;
    if ((r = JPEG_encoder_sos_build(e, f, optimised, &sos)) != 0) return r;

    Prep p{};
    r = JPEG_enc_prep_setup(e, f, p);
    const auto alloc = [&](size_t bytes) -> void* {
        void* b = KR_MEMM_ALLOC(tag, bytes);
        if (b) std::memset(b, 0, bytes);
        return b;
    };
    // Tables: counted in a first pass, or the standard ones.
    JpegSegment* dht[8] = {};
    int32_t dht_count = 0;
    // The statistics pass keeps its blocks, up to a limit, for the coding pass.
    EncBlockStore store{tag, kBlockStoreLimit};
    if (!optimised) store.failed = true;
    if (r == 0 && optimised) {
        auto* stats = static_cast<JpegHuffmanStats*>(alloc(sizeof(JpegHuffmanStats) * 8));
        if (!stats) r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, sizeof(JpegHuffmanStats) * 8);
        if (r == 0) {
            Counter counter{stats, stats + 4, &store};
            r = pass(e, f, row_cb, p, counter, nullptr, nullptr);
        }
        // One table per destination the scan uses: DC t, then AC t.
        uint32_t dc_used = 0, ac_used = 0;
        for (int k = 0; k < p.count; ++k) {
            dc_used |= 1u << f->scan_components[k].td;
            ac_used |= 1u << f->scan_components[k].ta;
        }
        for (int t = 0; r == 0 && t < 4; ++t) {
            if (dc_used & (1u << t)) r = JPEG_encoder_dht_build(e, stats + t, t, &dht[dht_count++]);
            if (r == 0 && (ac_used & (1u << t)))
                r = JPEG_encoder_dht_build(e, stats + 4 + t, 16 + t, &dht[dht_count++]);
        }
    } else if (r == 0) {
        const int32_t idx[4] = {0, 16, 1, 17};
        for (int i = 0; r == 0 && i < (f->grey ? 2 : 4); ++i)
            r = JPEG_encoder_dht_build(e, nullptr, idx[i], &dht[dht_count++]);
    }
    if (r == 0) {
        int32_t total = 0;
        for (int i = 0; i < dht_count; ++i) total += dht[i] ? dht[i]->length : 0;
        JpegSegment joined{JPEG_MARKER_DHT, -1, total, static_cast<uint8_t*>(alloc(static_cast<size_t>(total)))};
        if (!joined.data) r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, total);
        for (int i = 0, at = 0; r == 0 && i < dht_count; ++i) {
            std::memcpy(joined.data + at, dht[i]->data, static_cast<size_t>(dht[i]->length));
            at += dht[i]->length;
        }
        if (r == 0) r = JPEG_encoder_marker_hook(e, &joined);
        if (r == 0) r = JPEG_encoder_segment_write(e, &joined);
    }
    for (int i = 0; i < dht_count; ++i)
        if (dht[i]) JPEG_segment_delete(e->tag, &dht[i]);
    for (int k = 0; r == 0 && k < p.count; ++k) {
        p.comps[k].dc = e->dc_codes[f->scan_components[k].td];
        p.comps[k].ac = e->ac_codes[f->scan_components[k].ta];
        p.comps[k].dc_predictor = 0;
        if (!p.comps[k].dc || !p.comps[k].ac)
            r = KR_FAIL_TEXT(KR_E_INVALID_HUFFMAN_TABLE, k, 0, "Invalid Huffman table");
        for (int i = 0; r == 0 && i < 256; ++i) {
            const auto s = static_cast<uint32_t>(i & 15);
            p.comps[k].ac_sized[i] = {static_cast<uint32_t>(p.comps[k].ac[i].code) << s,
                                      static_cast<uint32_t>(p.comps[k].ac[i].length) + s};
        }
    }
    if (r == 0) r = JPEG_encoder_marker_hook(e, sos);
    if (r == 0) r = JPEG_encoder_segment_write(e, sos);
    JPEG_segment_delete(e->tag, &sos);
    if (r != 0) return r;

    IOb_buffer iob;
    if ((r = IOb_init(e->stream, tag, &iob, 30720, IOB_MODE_WRITE)) != 0) return r;
    BitWriter w{&iob};
    w.narrow = p.precision == 8;
    Emitter emitter{&w};
    RestartWriter rw{&w};
    JPEG_enc_block_store_rewind(store);
    r = pass(e, f, row_cb, p, emitter, &RestartWriter::emit, &rw, store.failed ? nullptr : &store);
    JPEG_enc_block_store_free(store);
    w.flush();
    // The block buffer's last bytes reach the stream here, so this write is checked too.
    const bool written = IOb_flush(&iob, nullptr, nullptr) == 1;
    IOb_done(&iob);
    // Data that could not be written fails the encode rather than leaving a short file behind.
    if ((w.failed || !written) && r == 0) r = KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, w.failed, 0);
    return r;
}
