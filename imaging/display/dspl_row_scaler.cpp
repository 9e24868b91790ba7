// Smooth enlargement of a tile: the source rows under it (and one more on each side where the
// image rectangle has one) are expanded to whole pixels, stretched along x into intermediate rows
// and then blended along y into the output rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dspl_scaling.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"

void dspl_row_expand(HIORRA image, int64_t row, uint8_t* buffer, int64_t size, int64_t, const PXDsplStageState* state,
                     PXDsplRowConverter* converter) {
    const int64_t height = ORb_height_get(image);
    const int64_t width = ORb_width_get(image);
    if (!buffer || size <= 0) return;
    // The row number counts from the opposite edge to the one the row read uses, hence height - 1
    // - row. A row outside the image, or one that fails to read, becomes all zeros and skips the
    // palette and lookup steps below.
    if (row < 0 || row >= height || ORb_dspl_row_read(image, height - 1 - row, buffer, 2, converter) != 0) {
        std::memset(buffer, 0, static_cast<size_t>(size));
        return;
    }
    const int64_t e = ORb_dspl_bits_get(image);
    int32_t grey = 0;
    if (e <= 8) iPX_image_is_gray(image, &grey);
    const bool identity = state->flags & kDsplFlagIdentityLUT;
    if (e == 1) {
        // Any non-zero byte becomes 255, so that later blending runs over the full range from 0 to
        // 255.
        for (int64_t x = 0; x < width && x < size; ++x)
            if (buffer[x]) buffer[x] = 255;
        return;
    }
    if (e == 4 && grey) {
        // A grey pixel stays one byte: its level on the 256-step ramp the output palette holds.
        for (int64_t x = 0; x < width && x < size; ++x) buffer[x] = static_cast<uint8_t>((buffer[x] & 0x0F) * 17);
        return;
    }
    if ((e == 4 || e == 8) && !grey) {
        const uint8_t* palette = ORb_dspl_palette_get(image);
        const int64_t entries = ORb_dspl_palette_size_get(image);
        // Without a palette, or without room for three bytes per pixel, the row is left as
        // indexes.
        if (!palette || width * 3 > size) return;
        const uint8_t mask = e == 4 ? 0x0F : 0xFF;
        // The row grows in place from one byte to three per pixel, so it is walked from the right:
        // pixel x is written at 3x and beyond, which never covers an index still to be read. Going
        // left to right, pixel 0 would overwrite the indexes of pixels 1 and 2.
        for (int64_t x = width - 1; x >= 0; --x) {
            const int64_t k = buffer[x] & mask;
            uint8_t bgr[3] = {0, 0, 0};
            // Palette entries are four bytes apart, of which the first three are used. An index
            // beyond the palette starts as black and still passes through the lookup tables.
            if (k < entries) std::memcpy(bgr, palette + k * 4, 3);
            uint8_t* p = buffer + x * 3;
            p[0] = identity ? bgr[0] : state->lut_blue[bgr[0]];
            p[1] = identity ? bgr[1] : state->lut_green[bgr[1]];
            p[2] = identity ? bgr[2] : state->lut_red[bgr[2]];
        }
        return;
    }
    if (e == 24 && !identity) {
        for (int64_t k = 0; k + 2 < size; k += 3) {
            buffer[k] = state->lut_blue[buffer[k]];
            buffer[k + 1] = state->lut_green[buffer[k + 1]];
            buffer[k + 2] = state->lut_red[buffer[k + 2]];
        }
    }
}

namespace {

// q0 + floor((q1 - q0) x w / 2^bits), the product in 64 bits and shifted with its sign.
inline int64_t blend(int64_t q0, int64_t q1, int64_t w, int bits) { return q0 + (((q1 - q0) * w) >> bits); }

// Signed samples must be widened with their sign, or a blend between -1 and 1 would run through
// 65535. The copy avoids any need for the address to be aligned.
int64_t sample16(const uint8_t* p, int64_t k, bool is_signed) {
    uint16_t v;
    std::memcpy(&v, p + k * 2, 2);
    return is_signed ? int64_t{static_cast<int16_t>(v)} : int64_t{v};
}
void store16(uint8_t* p, int64_t k, int64_t v) {
    const auto u = static_cast<uint16_t>(v);
    std::memcpy(p + k * 2, &u, 2);
}

}  // namespace

int64_t dspl_rows_interpolate(HIORRA image, PXDsplBuffer* buffer, const PXDsplRect* tile, const uint32_t* y_map,
                              const PXDsplScaleRecord* scale, const PXDsplGroup* group, const PXDsplStageState* state,
                              PX_status_callback callback, void* data, uint8_t* output) {
    if (!buffer || !tile || !y_map || !scale || !group || !state) return KR_ERR(-4880, 0, 0);
    // With a separate output the image's own depth sets the pixel format, otherwise the buffer's
    // does. Depths other than 8 to 16, 24 and 32 bits return 0 with nothing written.
    const int64_t a = output ? ORb_dspl_bits_get(image) : buffer->bits_per_pixel;
    const bool wide = a >= 9 && a <= 16;
    if (!wide && a != 8 && a != 24 && a != 32) return 0;
    const int64_t m = wide ? 2 : (a + 7) / 8;
    const int64_t sw = scale->source_width, sh = scale->source_height;
    const int64_t dw = scale->destination_width, hd = scale->destination_height;
    const int64_t rows = std::min<int64_t>(tile->height, buffer->rows);
    const int64_t width = std::min<int64_t>(tile->width, buffer->width);
    // Only enlargement or equal size is handled; an empty tile or a reduction returns 0 and leaves
    // the target untouched.
    if (rows <= 0 || width <= 0 || sw <= 0 || sh <= 0 || dw < sw || hd < sh) return 0;
    if (tile->x < 0 || tile->y < 0 || tile->x + width > dw || tile->y + rows > hd) return KR_ERR(-4880, 0, 0);
    const int64_t x_origin = group->image_rect.x, y_origin = group->image_rect.y;
    const int64_t image_width = ORb_width_get(image), image_height = ORb_height_get(image);
    if (x_origin < 0 || y_origin < 0 || x_origin + sw > image_width || y_origin + sh > image_height)
        return KR_ERR(-4880, 0, 0);
    int32_t is_signed = 0;
    if (wide) iPX_image_is_signed_get(image, &is_signed);

    // The tile's y counts from the top while y_map is indexed from the bottom, so the range is
    // mirrored: with 100 output rows, a tile of 10 rows at y = 20 starts at entry 70.
    const int64_t first = hd - rows - tile->y;
    const int64_t y0 = y_map[first], y1 = y_map[first + rows - 1];
    const int64_t nrows = y1 - y0 + 1;
    // Blending at the tile's edge needs the neighbouring source row. It is added only inside the
    // image rectangle, so pixels outside that rectangle never bleed in.
    const int64_t below = y0 > 0 ? 1 : 0, above = y1 < sh - 1 ? 1 : 0;
    const int64_t n = nrows + below + above;
    const double rx = double(sw) / double(dw), ry = double(sh) / double(hd);
    const int64_t stride = dspl_row_stride_get(buffer->width, a);
    // Palette rows are widened in place, so the buffer allows at least three bytes per pixel even
    // where the stored row is shorter.
    const int64_t source_size = std::max(ORb_dspl_row_size_get(image), image_width * std::max<int64_t>(3, m)) + 16;
    const int frac_bits = wide ? 16 : 8;

    std::vector<uint8_t> inter, source;
    std::vector<int64_t> index;
    std::vector<int32_t> weight;
    try {
        int64_t bytes = 0;
        // An overflowing size is turned into the same exception as a failed allocation, so both
        // end in the one error return.
        if (__builtin_mul_overflow(n, stride, &bytes)) throw std::bad_alloc();
        inter.resize(static_cast<size_t>(bytes));
        source.resize(static_cast<size_t>(source_size));
        index.resize(static_cast<size_t>(width));
        weight.resize(static_cast<size_t>(width));
    } catch (const std::bad_alloc&) {
        return KR_ERR(-3020, 0, 0);
    }
    if (rx < 1) {
        for (int64_t c = 0; c < width; ++c) {
            // Pixel centres are mapped, not edges. Going from 2 columns to 4, output column 2
            // gives 2.5 x 0.5 - 0.5 = 0.75: index 0 with weight 192 of 256. Column 0 would give
            // -0.25 and is held at 0.
            double g = (double(tile->x + c) + 0.5) * rx - 0.5;
            if (g < 0) g = 0;
            index[c] = static_cast<int64_t>(g);
            weight[c] = static_cast<int32_t>((g - std::floor(g)) * (1 << frac_bits));
        }
    }
    PXDsplRowConverter* converter = nullptr;
    ORb_dspl_row_converter_create(image, &converter, state->background);
    int64_t result = 0;
    for (int64_t k = 0; k < n; ++k) {
        // Source rows are read from the top down but stored from the end of inter, so inter row 0
        // is the lowest source row, y0 - below, and the last one is y1 + above.
        const int64_t top_row = (y_origin + sh - 1) - (y1 + above) + k;
        dspl_row_expand(image, image_height - 1 - top_row, source.data(), source_size, a, state, converter);
        const uint8_t* src = source.data() + x_origin * m;
        uint8_t* out = inter.data() + (n - 1 - k) * stride;
        if (rx >= 1) {
            std::memcpy(out, src + tile->x * m, static_cast<size_t>(width * m));
        } else {
            for (int64_t c = 0; c < width; ++c) {
                // The last source column has no right neighbour and is blended with itself.
                const int64_t i0 = index[c], i1 = i0 + 1 < sw ? i0 + 1 : i0;
                if (wide) {
                    store16(out, c,
                            blend(sample16(src, i0, is_signed), sample16(src, i1, is_signed), weight[c], frac_bits));
                    continue;
                }
                for (int64_t b = 0; b < m; ++b)
                    out[c * m + b] = static_cast<uint8_t>(blend(src[i0 * m + b], src[i1 * m + b], weight[c], 8));
            }
        }
        if (!dspl_status_continue(callback, data, k, nrows)) {
            result = -2113;
            break;
        }
    }
    uint8_t* target = output ? output : buffer->pixels;
    const int64_t bytes = wide ? width * 2 : width * m;
    for (int64_t j = 0; result == 0 && j < rows; ++j) {
        uint8_t* out = target + (rows - 1 - j) * stride;
        // Since reductions were turned away, this means equal heights: rows are copied, skipping
        // the extra row below.
        if (ry >= 1) {
            std::memcpy(out, inter.data() + (below + rows - 1 - j) * stride, static_cast<size_t>(stride));
        } else {
            double v = (double(tile->y + j) + 0.5) * ry - 0.5;
            if (v < 0) v = 0;
            const auto t = static_cast<int64_t>(v);
            const auto w = static_cast<int64_t>((v - std::floor(v)) * (1 << frac_bits));
            // Source row t, counted from the top, becomes an index into the bottom-up inter rows;
            // the next row down is one index lower. With 2 source rows and no extra rows, t = 0
            // gives index 1 blended with 0, and t = 1 blends index 0 with itself.
            int64_t s0 = below - y0 - t - 1 + sh;
            s0 = std::clamp<int64_t>(s0, 0, n - 1);
            int64_t s1 = (t == sh - 1 && below == 0) ? s0 : s0 - 1;
            if (s1 < 0) s1 = 0;
            const uint8_t* upper = inter.data() + s0 * stride;
            const uint8_t* lower = inter.data() + s1 * stride;
            if (wide) {
                for (int64_t c = 0; c < width; ++c)
                    store16(out, c, blend(sample16(upper, c, is_signed), sample16(lower, c, is_signed), w, frac_bits));
            } else {
                for (int64_t b = 0; b < bytes; ++b) out[b] = static_cast<uint8_t>(blend(upper[b], lower[b], w, 8));
            }
        }
        if (!dspl_status_continue(callback, data, j, rows)) result = -2113;
    }
    // Both loops lead here even when the callback stops the work, so the converter is freed on
    // every path after its creation.
    ORb_dspl_row_converter_free(converter);
    return result;
}
