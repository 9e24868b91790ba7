// YCbCr to RGB rows from the decoder's band buffers: integer tables, one routine per sampling
// layout, the triangle filters that upsample halved chroma, and plain interleaving.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "jpeg_codec.h"

namespace {

struct ycc_tables {
    int16_t r_cr[256];
    int16_t b_cb[256];
    int32_t g_cb[256];
    int32_t g_cr[256];
    uint8_t clamp[768];
    ycc_tables() {
        for (int i = 0; i < 256; ++i) {
            const int v = i < 128 ? i : i - 256;
            // 16-bit fixed point, each factor rounded to nearest (1.402, 1.772, 0.34414, 0.71414),
            // as the common decoders convert.
            r_cr[i] = static_cast<int16_t>((91881 * v + 32768) >> 16);
            b_cb[i] = static_cast<int16_t>((116130 * v + 32768) >> 16);
            g_cb[i] = -22554 * v + 16384;
            g_cr[i] = -46802 * v + 16384;
        }
        for (int i = 0; i < 768; ++i) clamp[i] = static_cast<uint8_t>(i < 256 ? 0 : i < 512 ? i - 256 : 255);
    }
};

const ycc_tables& T() {
    static const ycc_tables t;
    return t;
}

// One pixel from Y (signed, sample - 128) and chroma table indices.
inline void pixel(const uint8_t* clamp, const ycc_tables& t, int32_t y, uint8_t cb, uint8_t cr, uint8_t* out) {
    const int32_t yy = y + 128;
    out[0] = clamp[yy + t.r_cr[cr]];
    out[1] = clamp[(t.g_cb[cb] + t.g_cr[cr] + yy * 65536) >> 16];
    out[2] = clamp[yy + t.b_cb[cb]];
}

inline uint8_t u8(int32_t signed_value) { return static_cast<uint8_t>(signed_value); }

// Rows of a band buffer pair for the one-row-behind routines (16-row bands of 4:2:0 and 4:4:0),
// samples of type T (int8_t at 8 bits, int16_t at 12).
template <typename T>
struct rows_of_band {
    const T* y;
    const T* c[2];  // Cb, Cr at the chroma row
    const T* c_above[2];
    const T* c_below[2];
    int32_t d;
};
using behind_rows = rows_of_band<int8_t>;

// Image row b, row d of its band of band rows (16 at full size, fewer at reduced scales; the
// chroma has half as many): the band before the current one (the row stage is one row into the
// next band) or the current band (the image's last row, computed in its own band).
template <typename T = int8_t>
rows_of_band<T> rows_at(int32_t height, int32_t b, int32_t d, bool in_previous, const JpegComponent* s,
                        int32_t band = 16) {
    const int32_t chroma_rows = band / 2;
    rows_of_band<T> r{};
    r.d = d;
    const size_t ys = size_t{s[0].stride} * sizeof(T);
    r.y = reinterpret_cast<const T*>(in_previous ? s[0].previous + d * ys : s[0].current + d * ys);
    for (int k = 0; k < 2; ++k) {
        const JpegComponent& c = s[1 + k];
        const size_t cs = size_t{c.stride} * sizeof(T);
        const uint8_t* rows = in_previous ? c.previous : c.current;
        const uint8_t* chroma = rows + (d / 2) * cs;
        const uint8_t* above = d / 2 == 0 ? c.previous + (chroma_rows - 1) * cs : rows + (d / 2 - 1) * cs;
        // Below a band's last chroma row lies the next band's first (not read yet from the current).
        const uint8_t* below = d / 2 < chroma_rows - 1 ? rows + (d / 2 + 1) * cs : in_previous ? c.current : chroma;
        if (b == 0) above = chroma;
        if (b == height - 1) below = chroma;
        r.c[k] = reinterpret_cast<const T*>(chroma);
        r.c_above[k] = reinterpret_cast<const T*>(above);
        r.c_below[k] = reinterpret_cast<const T*>(below);
    }
    return r;
}

// The rows of image row - 1, which the row stage computes while at row.
behind_rows rows_behind(int32_t height, int32_t row, const JpegComponent* s, int32_t band = 16) {
    const int32_t b = row - 1;
    return rows_at(height, b, b % band, b % band == band - 1, s, band);
}

}  // namespace

const uint8_t* JPG_clamp_table() { return T().clamp + 256; }

void JPG_YCbCr_to_RGB_row(const uint8_t* clamp, int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr,
                          uint8_t* out) {
    const ycc_tables& t = T();
    for (int32_t i = 0; i < count; ++i, out += 3) pixel(clamp, t, y[i], u8(cb[i]), u8(cr[i]), out);
}

namespace {

// The chroma of pixels 2 k0 .. 2 k1 - 1 of one image row from a chroma row c of cw samples halved
// across, into out (out[0] is pixel 2 k0), with the common decoders' weights and rounding: across
// alone 3/4 of the nearer sample and 1/4 of the other (+1 left, +2 right, in quarters), with v
// (the nearer chroma row above or below, 4:2:0) the column sums 3 c + v the same way in sixteenths
// (+8 left, +7 right). The row's first and last pixels have no neighbour beyond: the sample's own
// column stands in. Rows of at most two chroma samples are repeated, not filtered, as theirs are.
void chroma_pixels(const int8_t* c, const int8_t* v, int32_t cw, int32_t k0, int32_t k1, bool vector, int8_t* out) {
    const bool box = cw <= 2;
    const auto one = [&](int32_t k) {
        int8_t* o = out + 2 * (k - k0);
        if (box) {
            o[0] = o[1] = c[k];
        } else if (v) {
            const int32_t s = 3 * c[k] + v[k];
            const int32_t left = k == 0 ? s : 3 * c[k - 1] + v[k - 1];
            const int32_t right = k == cw - 1 ? s : 3 * c[k + 1] + v[k + 1];
            o[0] = static_cast<int8_t>((3 * s + left + 8) >> 4);
            o[1] = static_cast<int8_t>((3 * s + right + 7) >> 4);
        } else {
            o[0] = k == 0 ? c[0] : static_cast<int8_t>((3 * c[k] + c[k - 1] + 1) >> 2);
            o[1] = k == cw - 1 ? c[k] : static_cast<int8_t>((3 * c[k] + c[k + 1] + 2) >> 2);
        }
    };
    // Samples with both neighbours inside the row go to the vector kernels.
    const int32_t inner_start = std::max(k0, 1), inner_end = std::min(k1, cw - 1);
    for (int32_t k = k0; k < k1; ++k) {
        if (vector && !box && k == inner_start && inner_start < inner_end) {
            const int32_t n = inner_end - inner_start;
            int8_t* o = out + 2 * (k - k0);
            const int32_t done = v ? JPG_upsample_420_vector(n, c + k, v + k, o) : JPG_upsample_422_vector(n, c + k, o);
            for (int32_t j = k + done; j < inner_end; ++j) one(j);
            k = inner_end - 1;
            continue;
        }
        one(k);
    }
}

// One image row of a layout halved across (v: the nearer chroma rows for 4:2:0, null for 4:2:2),
// a chunk of chroma at a time into per-pixel rows, then converted.
void halved_row(int32_t count, const int8_t* y, const int8_t* const c[2], const int8_t* const v[2], bool vector,
                uint8_t* out) {
    if (count <= 0) return;
    const int32_t cw = (count + 1) / 2;
    constexpr int32_t kChunk = 256;  // chroma samples a chunk (512 pixels)
    alignas(64) int8_t pc[2][2 * kChunk];
    for (int32_t k0 = 0; k0 < cw; k0 += kChunk) {
        const int32_t k1 = std::min(cw, k0 + kChunk);
        for (int q = 0; q < 2; ++q) chroma_pixels(c[q], v ? v[q] : nullptr, cw, k0, k1, vector, pc[q]);
        const int32_t i0 = 2 * k0, n = std::min(count, 2 * k1) - i0;
        if (vector)
            JPG_YCbCr_to_RGB_row_vector(n, y + i0, pc[0], pc[1], out + 3 * i0);
        else
            JPG_YCbCr_to_RGB_row(JPG_clamp_table(), n, y + i0, pc[0], pc[1], out + 3 * i0);
    }
}

void row_420(int32_t count, const behind_rows& r, bool vector, uint8_t* out) {
    const bool upper = (r.d & 1) == 0;
    const int8_t* v[2] = {upper ? r.c_above[0] : r.c_below[0], upper ? r.c_above[1] : r.c_below[1]};
    halved_row(count, r.y, r.c, v, vector, out);
}

// 4:4:0: (3 c + v + 1) >> 2 on the upper row of a pair, (3 c + v + 2) >> 2 on the lower.
void row_440(int32_t count, const behind_rows& r, bool vector, uint8_t* out) {
    const bool upper = (r.d & 1) == 0;
    const int8_t* v[2] = {upper ? r.c_above[0] : r.c_below[0], upper ? r.c_above[1] : r.c_below[1]};
    const int32_t bias = upper ? 1 : 2;
    constexpr int32_t kChunk = 512;
    alignas(64) int8_t pc[2][kChunk];
    for (int32_t i0 = 0; i0 < count; i0 += kChunk) {
        const int32_t n = std::min(kChunk, count - i0);
        for (int q = 0; q < 2; ++q) {
            const int32_t done = vector ? JPG_filter_440_vector(n, r.c[q] + i0, v[q] + i0, bias, pc[q]) : 0;
            for (int32_t i = done; i < n; ++i)
                pc[q][i] = static_cast<int8_t>((3 * r.c[q][i0 + i] + v[q][i0 + i] + bias) >> 2);
        }
        if (vector)
            JPG_YCbCr_to_RGB_row_vector(n, r.y + i0, pc[0], pc[1], out + 3 * i0);
        else
            JPG_YCbCr_to_RGB_row(JPG_clamp_table(), n, r.y + i0, pc[0], pc[1], out + 3 * i0);
    }
}

void row_422(int32_t count, int32_t row, const JpegComponent* s, bool vector, uint8_t* out) {
    const int32_t r = row % 8;
    const auto* y = reinterpret_cast<const int8_t*>(s[0].current + r * s[0].stride);
    const int8_t* c[2] = {reinterpret_cast<const int8_t*>(s[1].current + r * s[1].stride),
                          reinterpret_cast<const int8_t*>(s[2].current + r * s[2].stride)};
    halved_row(count, y, c, nullptr, vector, out);
}

}  // namespace

void JPG_YCbCr_to_RGB_row_h2(const uint8_t*, int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr,
                             uint8_t* out) {
    const int8_t* c[2] = {cb, cr};
    halved_row(count, y, c, nullptr, false, out);
}

void JPG_YCbCr_to_RGB_row_422(const uint8_t*, int32_t count, int32_t, int32_t row, const JpegComponent* s,
                              uint8_t* out) {
    row_422(count, row, s, false, out);
}

void JPG_YCbCr_to_RGB_row_420(const uint8_t*, int32_t count, int32_t height, int32_t row, const JpegComponent* s,
                              uint8_t* out) {
    if (row <= 0 || count <= 0) return;
    row_420(count, rows_behind(height, row, s), false, out);
}

void JPG_YCbCr_to_RGB_row_vector(int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr, uint8_t* out) {
    const int32_t done = JPG_YCbCr_to_RGB_vector(count, y, cb, cr, out);
    JPG_YCbCr_to_RGB_row(JPG_clamp_table(), count - done, y + done, cb + done, cr + done, out + 3 * done);
}

void JPG_YCbCr_to_RGB_row_420_vector(int32_t count, int32_t height, int32_t row, const JpegComponent* s, uint8_t* out) {
    if (row <= 0 || count <= 0) return;
    row_420(count, rows_behind(height, row, s), true, out);
}

void JPG_YCbCr_to_RGB_row_h2_vector(int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr, uint8_t* out) {
    const int8_t* c[2] = {cb, cr};
    halved_row(count, y, c, nullptr, true, out);
}

void JPG_YCbCr_to_RGB_row_422_vector(int32_t count, int32_t row, const JpegComponent* s, uint8_t* out) {
    row_422(count, row, s, true, out);
}

void JPG_YCbCr_to_RGB_row_440_vector(int32_t count, int32_t height, int32_t row, const JpegComponent* s, uint8_t* out) {
    if (row <= 0) return;
    row_440(count, rows_behind(height, row, s), true, out);
}

void JPG_YCbCr_to_RGB_row_440(const uint8_t*, int32_t count, int32_t height, int32_t row, const JpegComponent* s,
                              uint8_t* out) {
    if (row <= 0) return;
    row_440(count, rows_behind(height, row, s), false, out);
}

void JPG_YCbCr_to_RGB_row_sampled(const uint8_t* clamp, int32_t count, const int8_t* y, const int8_t* cb,
                                  const int8_t* cr, uint8_t* out, const JpegComponent* s, int32_t max_h,
                                  int32_t components) {
    const ycc_tables& t = T();
    const int8_t* rows[JPEG_MAX_COMPONENTS] = {y, cb, cr, nullptr};
    if (components > JPEG_MAX_COMPONENTS) components = JPEG_MAX_COMPONENTS;
    for (int j = 3; j < components; ++j) rows[j] = reinterpret_cast<const int8_t*>(s[j].write);
    int32_t index[JPEG_MAX_COMPONENTS] = {}, counter[JPEG_MAX_COMPONENTS] = {};
    for (int32_t i = 0; i < count; ++i, out += components) {
        pixel(clamp, t, rows[0][index[0]], u8(rows[1][index[1]]), u8(rows[2][index[2]]), out);
        for (int j = 3; j < components; ++j) out[j] = clamp[rows[j][index[j]] + 128];
        for (int j = 0; j < components; ++j) {
            counter[j] += static_cast<int32_t>(s[j].h_out);
            if (counter[j] >= max_h) {
                ++index[j];
                counter[j] = 0;
            }
        }
    }
}

namespace {

uint16_t clamp12(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 4095 ? 4095 : v); }

// One 12-bit pixel from signed Y, Cb and Cr (sample - 2048), with the 8-bit rows' factors.
void pixel12(int32_t y, int32_t b, int32_t r, uint16_t* out) {
    const int32_t yy = y + 2048;
    out[0] = clamp12(yy + ((91881 * r + 32768) >> 16));
    out[1] = clamp12(yy + ((-22554 * b - 46802 * r + 32768) >> 16));
    out[2] = clamp12(yy + ((116130 * b + 32768) >> 16));
}

// Chroma of pixel i of a row halved across, with the 8-bit rows' weights, rounding and edges (v:
// the nearer chroma row above or below, or null).
int32_t halved_chroma12(const int16_t* c, const int16_t* v, int32_t cw, int32_t i) {
    const int32_t k = i / 2;
    if (cw <= 2) return c[k];
    const bool left = (i & 1) == 0;
    if (v) {
        const auto sum = [&](int32_t j) { return 3 * c[j] + v[j]; };
        const int32_t other = left ? (k == 0 ? sum(k) : sum(k - 1)) : (k == cw - 1 ? sum(k) : sum(k + 1));
        return (3 * sum(k) + other + (left ? 8 : 7)) >> 4;
    }
    if (left) return k == 0 ? c[0] : (3 * c[k] + c[k - 1] + 1) >> 2;
    return k == cw - 1 ? c[k] : (3 * c[k] + c[k + 1] + 2) >> 2;
}

}  // namespace

void JPG_YCbCr_to_RGB_row_12_filtered(int32_t count, int32_t height, int32_t b, int32_t d, bool in_previous,
                                      const JpegComponent* s, uint32_t pairs, uint16_t* out) {
    if (pairs == 0x211111) {
        const auto row = [&](const JpegComponent& c) {
            return reinterpret_cast<const int16_t*>(c.current + size_t{c.stride} * 2 * static_cast<size_t>(d));
        };
        const int16_t *y = row(s[0]), *cb = row(s[1]), *cr = row(s[2]);
        const int32_t cw = (count + 1) / 2;
        for (int32_t i = 0; i < count; ++i, out += 3)
            pixel12(y[i], halved_chroma12(cb, nullptr, cw, i), halved_chroma12(cr, nullptr, cw, i), out);
        return;
    }
    const rows_of_band<int16_t> r = rows_at<int16_t>(height, b, d, in_previous, s);
    const bool upper = (r.d & 1) == 0;
    const int16_t* v[2] = {upper ? r.c_above[0] : r.c_below[0], upper ? r.c_above[1] : r.c_below[1]};
    if (pairs == 0x221111) {
        const int32_t cw = (count + 1) / 2;
        for (int32_t i = 0; i < count; ++i, out += 3)
            pixel12(r.y[i], halved_chroma12(r.c[0], v[0], cw, i), halved_chroma12(r.c[1], v[1], cw, i), out);
        return;
    }
    const int32_t bias = upper ? 1 : 2;  // 4:4:0
    for (int32_t i = 0; i < count; ++i, out += 3)
        pixel12(r.y[i], (3 * r.c[0][i] + v[0][i] + bias) >> 2, (3 * r.c[1][i] + v[1][i] + bias) >> 2, out);
}

void JPG_YCbCr_to_RGB_row_16(const void*, int32_t count, const int16_t* y, const int16_t* cb, const int16_t* cr,
                             uint16_t* out, const JpegComponent* s, int32_t max_h) {
    const int16_t* rows[3] = {y, cb, cr};
    int32_t index[3] = {}, counter[3] = {};
    for (int32_t i = 0; i < count; ++i, out += 3) {
        pixel12(rows[0][index[0]], rows[1][index[1]], rows[2][index[2]], out);
        for (int j = 0; j < 3; ++j) {
            counter[j] += static_cast<int32_t>(s[j].h_out);
            if (counter[j] >= max_h) {
                ++index[j];
                counter[j] = 0;
            }
        }
    }
}

namespace {

template <typename Out>
void interleave(int32_t count, Out* out, const JpegComponent* s, int32_t max_h, int32_t components) {
    const int32_t n = std::clamp(components, 1, 3);
    const uint16_t* rows[3] = {};
    for (int j = 0; j < n; ++j) rows[j] = reinterpret_cast<const uint16_t*>(s[j].write);
    int32_t index[3] = {}, counter[3] = {};
    for (int32_t i = 0; i < count; ++i, out += n) {
        for (int j = 0; j < n; ++j) out[j] = static_cast<Out>(rows[j][index[j]]);
        for (int j = 0; j < n; ++j) {
            counter[j] += s[j].h;
            if (counter[j] >= max_h) {
                ++index[j];
                counter[j] = 0;
            }
        }
    }
}

}  // namespace

void JPG_components_interleave_8(int32_t count, uint8_t* out, const JpegComponent* s, int32_t max_h,
                                 int32_t components) {
    interleave(count, out, s, max_h, components);
}

void JPG_components_interleave_16(int32_t count, uint16_t* out, const JpegComponent* s, int32_t max_h,
                                  int32_t components) {
    interleave(count, out, s, max_h, components);
}

// ---- the row stage of 8-bit frames -------------------------------------------------------------

namespace {

// Untransformed rows: the three components' own samples, the second and third (halved across,
// down or both) interpolated with the triangle weights and rounding of the usual decoders, so that
// a stored RGB frame reads as theirs do. far: the chroma row above (upper) or below the image row
// for the vertical layouts, null otherwise. A one-sample row's right pixel takes the block's
// padding sample beside it, as theirs do.
void plain_row(int32_t count, const int8_t* y, const int8_t* const near[2], const int8_t* const far[2], bool halved,
               bool upper, bool reversed, uint8_t* out) {
    const int32_t order[3] = {reversed ? 2 : 0, 1, reversed ? 0 : 2};
    for (int32_t x = 0; x < count; ++x) out[3 * x + order[0]] = static_cast<uint8_t>(y[x] + 128);
    const int32_t samples = halved ? (count + 1) / 2 : count;
    for (int k = 0; k < 2; ++k) {
        const int8_t* c = near[k];
        const int8_t* v = far[k];
        // Column sums: four times the sample when vertical (3 near + 1 far), the sample otherwise.
        const auto sum = [&](int32_t j) { return v ? 3 * (c[j] + 128) + (v[j] + 128) : c[j] + 128; };
        uint8_t* o = out + order[1 + k];
        if (!halved) {
            const int32_t bias = upper ? 1 : 2;
            for (int32_t x = 0; x < count; ++x) o[3 * x] = static_cast<uint8_t>((sum(x) + bias) >> 2);
            continue;
        }
        // Across: 3/4 of the nearer sample and 1/4 of the other (1/16 steps when vertical too);
        // the row's first and last pixels take their own sample.
        const int32_t shift = v ? 4 : 2, left_bias = v ? 8 : 1, right_bias = v ? 7 : 2;
        for (int32_t j = 0; j < samples; ++j) {
            const int32_t here = sum(j);
            const int32_t x = 2 * j;
            o[3 * x] = static_cast<uint8_t>(j == 0 ? (v ? (4 * here + left_bias) >> shift : here)
                                                   : (3 * here + sum(j - 1) + left_bias) >> shift);
            if (x + 1 >= count) break;
            const bool last = j == samples - 1 && samples > 1;
            o[3 * (x + 1)] = static_cast<uint8_t>(last ? (v ? (4 * here + right_bias) >> shift : here)
                                                       : (3 * here + sum(j + 1) + right_bias) >> shift);
        }
    }
}

// One image row of a vertically interpolated untransformed layout (4:2:0, 4:4:0).
void plain_row_vertical(int32_t count, const behind_rows& r, bool halved, bool reversed, uint8_t* out) {
    const bool upper = (r.d & 1) == 0;
    const int8_t* far[2] = {upper ? r.c_above[0] : r.c_below[0], upper ? r.c_above[1] : r.c_below[1]};
    plain_row(count, r.y, r.c, far, halved, upper, reversed, out);
}

const int8_t* band_row_of(const JpegComponent& s, int32_t row) {
    return reinterpret_cast<const int8_t*>(s.current + static_cast<size_t>(row) * s.stride);
}

// The row of component s that goes with band row r (a component with a smaller V' repeats rows).
int32_t component_row(const JpegFrame* f, const JpegComponent& s, int32_t r) {
    uint32_t max_v = 1;
    for (int i = 0; i < f->scan_component_count; ++i) max_v = std::max(max_v, f->states[i].v_out);
    return static_cast<int32_t>(static_cast<uint32_t>(r) * s.v_out / max_v);
}

}  // namespace

int32_t JPG_band_rows_8(const JpegDecoder* d, const JpegFrame* f, int32_t width, int32_t height, bool fancy,
                        uint8_t* scratch, JpegRowEmit emit, void* user, JpegRowPlace place, int32_t colours) {
    const int32_t ns = f->scan_component_count;
    const int32_t band_h = static_cast<int32_t>(d->out_block) * d->max_v;
    const int32_t w = width, h = height;
    const uint8_t* clamp = JPG_clamp_table();
    const JpegComponent* s = f->states;
    const bool at_scale_1 = d->out_block == 8;
    // Chroma halved down only (4:4:0) is interpolated at the reduced scales too, as the common
    // decoders do, except at 1/8, where they repeat it; its bands have 2 x the block's rows.
    const int32_t band_rows = at_scale_1 ? 16 : band_h;
    // The layout of the components being delivered (a progressive output pass keeps the packed
    // pairs of its last scan).
    uint32_t pairs = 0, packed_h = 0, max_h = 1;
    for (int i = 0; i < ns; ++i) {
        pairs = pairs << 8 | (s[i].h_out & 15) << 4 | (s[i].v_out & 15);
        packed_h = packed_h << 4 | (s[i].h_out & 15);
        max_h = std::max(max_h, s[i].h_out);
    }
    const bool vertical_layout =
        fancy && ns == 3 &&
        ((at_scale_1 && (pairs == 0x221111 || pairs == 0x121111)) || (d->out_block > 1 && pairs == 0x121111));
    // Where a row is built: the caller's own row, or the scratch row handed to emit afterwards.
    const auto target = [&](int32_t row) {
        uint8_t* own = place ? place(user, row) : nullptr;
        return own ? own : scratch;
    };
    const auto done = [&](int32_t row, const uint8_t* built) { return emit(user, row, built); };
    int32_t r = 0;
    for (int32_t i = 0; i < band_h && r == 0; ++i) {
        const int32_t row = f->band_row + i;
        if (row >= h) break;
        if (ns < 3) {
            const int8_t* y = band_row_of(s[0], component_row(f, s[0], i));
            uint8_t* out = target(row);
            const int32_t vector_done = d->vector_paths ? JPG_grey_row_vector(w, y, out) : 0;
            for (int32_t x = vector_done; x < w; ++x) out[x] = static_cast<uint8_t>(y[x] + 128);
            r = done(row, out);
            continue;
        }
        if (ns == 3 && colours != JPG_ROWS_YCC) {
            const bool reversed = colours == JPG_ROWS_PLAIN_REVERSED;
            if (vertical_layout) {
                // One row late, as the YCbCr layouts below; the last row in its own band.
                const bool halved = pairs == 0x221111;
                if (row > 0) {
                    uint8_t* out = target(row - 1);
                    plain_row_vertical(w, rows_behind(h, row, s, band_rows), halved, reversed, out);
                    r = done(row - 1, out);
                }
                if (r == 0 && row == h - 1) {
                    uint8_t* out = target(row);
                    plain_row_vertical(w, rows_at(h, row, i, false, s, band_rows), halved, reversed, out);
                    r = done(row, out);
                }
                continue;
            }
            uint8_t* out = target(row);
            const int8_t* near[2] = {band_row_of(s[1], component_row(f, s[1], i)),
                                     band_row_of(s[2], component_row(f, s[2], i))};
            const int8_t* y = band_row_of(s[0], component_row(f, s[0], i));
            if (fancy && at_scale_1 && packed_h == 0x211) {
                const int8_t* none[2] = {nullptr, nullptr};
                plain_row(w, y, near, none, true, true, reversed, out);
            } else {
                // Every other layout, reduced scales and the fast mode: each sample repeated.
                const int8_t* src[3] = {y, near[0], near[1]};
                for (int j = 0; j < 3; ++j) {
                    const int dst = reversed ? 2 - j : j;
                    for (int32_t x = 0; x < w; ++x)
                        out[3 * x + dst] =
                            static_cast<uint8_t>(src[j][static_cast<uint32_t>(x) * s[j].h_out / max_h] + 128);
                }
            }
            r = done(row, out);
            continue;
        }
        // The vertically interpolating layouts need the next row: each row is delivered one row
        // late and the last row is computed again without it.
        if (vertical_layout) {
            const bool is420 = pairs == 0x221111;
            if (row > 0) {
                uint8_t* out = target(row - 1);
                if (is420 && d->vector_paths)
                    JPG_YCbCr_to_RGB_row_420_vector(w, h, row, s, out);
                else if (is420)
                    JPG_YCbCr_to_RGB_row_420(clamp, w, h, row, s, out);
                else
                    row_440(w, rows_behind(h, row, s, band_rows), d->vector_paths, out);
                r = done(row - 1, out);
            }
            if (r == 0 && row == h - 1) {
                // The last row: its missing neighbour row is its own chroma row.
                uint8_t* out = target(row);
                const behind_rows last = rows_at(h, row, i, false, s, band_rows);
                if (is420)
                    row_420(w, last, d->vector_paths, out);
                else
                    row_440(w, last, d->vector_paths, out);
                r = done(row, out);
            }
            continue;
        }
        uint8_t* out = target(row);
        if (fancy && ns == 3 && at_scale_1 && pairs == 0x211111) {
            if (d->vector_paths)
                JPG_YCbCr_to_RGB_row_422_vector(w, row, s, out);
            else
                JPG_YCbCr_to_RGB_row_422(clamp, w, 0, row, s, out);
            r = done(row, out);
            continue;
        }
        const int8_t* y = band_row_of(s[0], component_row(f, s[0], i));
        const int8_t* cb = band_row_of(s[1], component_row(f, s[1], i));
        const int8_t* cr = band_row_of(s[2], component_row(f, s[2], i));
        // Chroma halved across (4:2:2 at reduced scales, chroma at 2 of a luminance at 4): the
        // triangle filter, except at 1/8, where the common decoders repeat the samples.
        if (fancy && ns == 3 && d->out_block > 1 && (packed_h == 0x211 || packed_h == 0x422)) {
            if (d->vector_paths)
                JPG_YCbCr_to_RGB_row_h2_vector(w, y, cb, cr, out);
            else
                JPG_YCbCr_to_RGB_row_h2(clamp, w, y, cb, cr, out);
        } else if (ns == 3 && (packed_h == 0x222 || packed_h == 0x111)) {
            if (d->vector_paths)
                JPG_YCbCr_to_RGB_row_vector(w, y, cb, cr, out);
            else
                JPG_YCbCr_to_RGB_row(clamp, w, y, cb, cr, out);
        } else {
            JpegComponent copy[JPEG_MAX_COMPONENTS];
            std::memcpy(copy, s, sizeof(JpegComponent) * static_cast<size_t>(ns));
            for (int j = 3; j < ns; ++j) {
                copy[j].write = copy[j].current + static_cast<size_t>(component_row(f, s[j], i)) * s[j].stride;
            }
            JPG_YCbCr_to_RGB_row_sampled(clamp, w, y, cb, cr, out, copy, static_cast<int32_t>(max_h), ns);
        }
        r = done(row, out);
    }
    return r;
}
