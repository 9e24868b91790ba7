// Decorations of a whole standard DIB written straight into its rows: a frame of one colour (over
// the outer pixels or around the image on an enlarged DIB) and a drop shadow (a soft band fading
// from the background to the shadow colour, the image placed in it away from the light).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ip_filter.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_pixel.h"
#include "model/raster_limits.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "effectsstd";

int64_t pixel_bytes(const PXDIB* dib) { return dib->StorageBitsGet() / 8 * dib->ChannelCount(); }

// A new standard DIB of the size with the source's colour space, depths and attributes; refused
// (-401) above the raster limit before anything is allocated.
std::unique_ptr<PXDIB> enlarged(const PXDIB* source, int64_t width, int64_t height) {
    const int64_t stride =
        width < 1 || height < 1 ? -1 : PXDIBStd::StrideCalc(source->StorageBitsGet(), source->ChannelCount(), width);
    if (!px_raster_size_ok(stride < 0 ? -1 : px_checked_mul(stride, height)))
        PX_raise_error(-401, "Can't allocate the image", width, height, kModule, 0);
    std::unique_ptr<PXDIB> dib(DIB_object_create(width, height, source->ColorSpaceGet(), source->DepthsGet()));
    dib->RasterAlloc();
    PXDIB::AttributesCopy(dib.get(), source);
    return dib;
}

void copy_rows_into(PXDIB* source, PXDIB* target, int64_t x, int64_t y) {
    const int64_t w = source->WidthGet(), bytes = w * pixel_bytes(source);
    std::vector<uint8_t> row(static_cast<std::size_t>(bytes));
    for (int64_t r = 0; r < source->HeightGet(); ++r) {
        source->RowSegmentGet(0, r, w, row.data(), bytes, PX_PIXEL_UNPACKED);
        target->RowSegmentSet(x, y + r, w, row.data(), bytes, PX_PIXEL_UNPACKED);
    }
}

void fill(uint8_t* row, int64_t count, const uint8_t* colour, int64_t size) {
    for (int64_t i = 0; i < count; ++i) std::memcpy(row + i * size, colour, static_cast<std::size_t>(size));
}

// A sample of a pixel as the DIB reads it (signed by its flag) and one written back.
int64_t sample_of(const PXPixel* p, int64_t c, bool is_signed) {
    const int64_t v = p->ValueGet(c), bits = p->BytesPerSample() * 8;
    if (!is_signed || bits >= 64) return v;
    const int64_t sign = int64_t{1} << (bits - 1);
    return (v & sign) ? v - 2 * sign : v;
}

// The colours of the shadow as per-channel values; blend(x, y, t) = x + (y - x)(3t^2 - 2t^3).
using colour_values = std::vector<double>;

colour_values blend(const colour_values& x, const colour_values& y, double t) {
    const double s = 3 * t * t - 2 * t * t * t;
    colour_values v(x.size());
    for (std::size_t c = 0; c < x.size(); ++c) v[c] = std::trunc(x[c] + (y[c] - x[c]) * s);
    return v;
}

// The colour as a pixel of the DIB's sample width at `at` (the pixel keeps each sample's low bits).
void put_pixel(uint8_t* at, const colour_values& v, PXPixel& pixel) {
    for (std::size_t c = 0; c < v.size(); ++c) pixel.ValueSet(static_cast<int64_t>(c), static_cast<int64_t>(v[c]));
    std::memcpy(at, pixel.Data(), static_cast<std::size_t>(pixel.Length()));
}

}  // namespace

PXDIB* ORb_IP_draw_frame_std(PXDIB* dib, int64_t k, int32_t mode, const uint8_t* colour) {
    const int64_t w0 = dib->WidthGet(), h0 = dib->HeightGet();
    if (k < 0) PX_raise_error(-401, nullptr, k, 0, kModule, 0);
    std::unique_ptr<PXDIB> made;
    PXDIB* out = dib;
    if (mode == 1) {
        const int64_t w = px_checked_add(w0, px_checked_mul(k, 2)), h = px_checked_add(h0, px_checked_mul(k, 2));
        made = enlarged(dib, w, h);
        copy_rows_into(dib, made.get(), k, k);
        out = made.get();
    } else if (2 * k > w0 || 2 * k > h0) {
        PX_raise_error(-401, nullptr, k, 0, kModule, 0);
    }
    const int64_t w = out->WidthGet(), h = out->HeightGet(), size = pixel_bytes(out);
    if (k > 0) {
        std::vector<uint8_t> band(static_cast<std::size_t>(w * size));
        fill(band.data(), w, colour, size);
        for (int64_t y = 0; y < h; ++y) {
            if (y < k || y >= h - k) {
                out->RowSegmentSet(0, y, w, band.data(), w * size, PX_PIXEL_UNPACKED);
            } else {
                out->RowSegmentSet(0, y, k, band.data(), k * size, PX_PIXEL_UNPACKED);
                out->RowSegmentSet(w - k, y, k, band.data(), k * size, PX_PIXEL_UNPACKED);
            }
        }
    }
    out->Flush();
    return made ? made.release() : dib;
}

PXDIB* ORb_IP_drop_shadow_std(PXDIB* dib, int64_t shadow_width, int64_t distance, double angle, const PXPixel* shadow,
                              const PXPixel* background) {
    if (shadow_width <= 0) return dib;
    if (!shadow || !background) PX_raise_error(-401, nullptr, 0, 0, kModule, 0);
    const int64_t W = dib->WidthGet(), H = dib->HeightGet();
    const int64_t b = 2 * std::min({shadow_width, W / 4, H / 4});
    // An image under 4 pixels on a side leaves no band to draw.
    if (b <= 0) PX_raise_error(-401, nullptr, W, H, kModule, 0);
    std::unique_ptr<PXDIB> out = enlarged(dib, W + b, H + b);
    const bool is_signed = dib->IsSignedGet() != 0;
    const int64_t n = dib->ChannelCount(), bytes = dib->StorageBitsGet() / 8, size = n * bytes;
    colour_values S(static_cast<std::size_t>(n)), B(static_cast<std::size_t>(n));
    for (int64_t c = 0; c < n; ++c) {
        S[static_cast<std::size_t>(c)] = static_cast<double>(sample_of(shadow, c, is_signed));
        B[static_cast<std::size_t>(c)] = static_cast<double>(sample_of(background, c, is_signed));
    }
    // The ramp from the background towards the shadow, t stepping by repeated additions of 1 / b.
    std::vector<colour_values> ramp;
    double t = 0;
    for (int64_t i = 0; i < b && t < 0.99999999; ++i, t += 1.0 / static_cast<double>(b)) ramp.push_back(blend(B, S, t));
    while (std::ssize(ramp) < b) ramp.push_back(ramp.back());

    const int64_t total_width = W + b;
    std::vector<uint8_t> row(static_cast<std::size_t>(total_width * size));
    PXPixel pixel;
    pixel.Init(n, bytes * 8);
    for (int64_t j = 0; j < b; ++j) {
        const colour_values& g = ramp[static_cast<std::size_t>(j)];
        for (int64_t k = 0; k < b; ++k) {
            const double at = static_cast<double>(k) / static_cast<double>(b);
            put_pixel(row.data() + k * size, blend(B, g, at), pixel);
            put_pixel(row.data() + (W + k) * size, blend(g, B, at), pixel);
        }
        for (int64_t x = b; x < W; ++x) put_pixel(row.data() + x * size, g, pixel);
        out->RowSegmentSet(0, j, total_width, row.data(), total_width * size, PX_PIXEL_UNPACKED);
        out->RowSegmentSet(0, H + b - 1 - j, total_width, row.data(), total_width * size, PX_PIXEL_UNPACKED);
    }
    // The side bands repeat the ramps of the last corner row, still in the row buffer.
    for (int64_t y = b; y < H; ++y) {
        out->RowSegmentSet(0, y, b, row.data(), b * size, PX_PIXEL_UNPACKED);
        out->RowSegmentSet(W, y, b, row.data() + W * size, b * size, PX_PIXEL_UNPACKED);
    }
    const double a = angle * 3.14159 / 180, c = static_cast<double>(b / 2), d = static_cast<double>(distance);
    const auto place = [&](double v) {
        const double p = std::trunc(c - v * d + 0.5);
        return static_cast<int64_t>(std::clamp(p, 0.0, static_cast<double>(b)));
    };
    const int64_t x = std::isfinite(a) ? place(std::cos(a)) : b / 2, y = std::isfinite(a) ? place(std::sin(a)) : b / 2;
    copy_rows_into(dib, out.get(), x, y);
    out->Flush();
    return out.release();
}
