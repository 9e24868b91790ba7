// Rotation by any angle. Standard DIBs are resampled (nearest, bilinear, cubic step) from the
// source position of every target pixel, walked along a row with fixed-point additions; run-ends
// DIBs are unpacked once into a packed bitmap and sampled by nearest neighbour; vector pages hand
// the angle to their vector filter.
//
// The target's centre maps onto the source's centre ((w - 1) / 2, (h - 1) / 2), so a size that
// grows by an odd number of pixels shifts nothing by half a pixel, and the target has the size
// ORb_IP_rotate_compute_size answers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ip_frame.h"
#include "ip_geometry.h"
#include "model/sample_bytes.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/px_dib_std.h"
#include "model/px_pixel.h"
#include "model/raster_limits.h"
#include "model/raster_pack.h"
#include "model/vector_page.h"
#include "runtime/px_exception.h"
#include "runtime/vectman.h"

namespace {

// Positions carry 24 fraction bits: a row of millions of pixels drifts far below a pixel, and
// the interpolation weights take the top 13 of them.
constexpr int kFrac = 24;
constexpr int64_t kOne = int64_t{1} << kFrac;
constexpr int kWeightShift = kFrac - 13;

// The mapping of target pixels to source positions (in fixed point): (x0, y0) is the source
// position of target pixel (0, row); along a row x grows by dx and y by dy.
struct mapping {
    double c = 1, s = 0;
    double cx = 0, cy = 0;    // source centre
    double tcx = 0, tcy = 0;  // target centre
    int64_t dx = 0, dy = 0;

    mapping(double degrees, int64_t sw, int64_t sh, int64_t tw, int64_t th) {
        const double r = degrees * 0.017453292519943295;
        c = std::cos(r);
        s = std::sin(r);
        cx = (static_cast<double>(sw) - 1) / 2;
        cy = (static_cast<double>(sh) - 1) / 2;
        tcx = (static_cast<double>(tw) - 1) / 2;
        tcy = (static_cast<double>(th) - 1) / 2;
        dx = std::llround(c * static_cast<double>(kOne));
        dy = std::llround(-s * static_cast<double>(kOne));
    }
    // Source position of target (x, y) in pixels.
    double X(double x, double y) const { return cx + c * (x - tcx) + s * (y - tcy); }
    double Y(double x, double y) const { return cy - s * (x - tcx) + c * (y - tcy); }
    int64_t x0(int64_t row) const { return std::llround(X(0, static_cast<double>(row)) * static_cast<double>(kOne)); }
    int64_t y0(int64_t row) const { return std::llround(Y(0, static_cast<double>(row)) * static_cast<double>(kOne)); }
};

// A new DIB of the source's structure and attributes with its raster, refused above the raster
// limit before anything is allocated.
std::unique_ptr<PXDIB> target_like(const PXDIB* source, int64_t width, int64_t height) {
    // Run-ends rows are counted as their packed bits, with a row table entry and a shortest run
    // list of 48 bytes for every row.
    const bool runends = source->KindGet() == PX_DIB_KIND_RUNENDS;
    const int64_t row =
        runends ? (width + 7) / 8 : px_row_bytes_padded8(source->StorageBitsGet() * source->ChannelCount(), width);
    const int64_t total = row < 0 ? -1 : px_checked_mul(row, height);
    if (width < 1 || height < 1 || !px_raster_size_ok(total) || !px_raster_size_ok(px_checked_mul(height, 48)))
        PX_RAISE(-401, "Can't allocate the image", width, height);
    std::unique_ptr<PXDIB> target(DIB_object_create(width, height, source->ColorSpaceGet(), source->DepthsGet()));
    target->RasterAlloc();
    if (target->IsEmpty()) PX_RAISE(-1000, nullptr, width, height);
    PXDIB::AttributesCopy(target.get(), source);
    return target;
}

struct raster {
    const uint8_t* base;
    int64_t stride, w, h, pb;
    const uint8_t* at(int64_t x, int64_t y) const { return base + y * stride + x * pb; }
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

// Bilinear rows of 8-bit samples, N channels (0: any count, n of them).
template <int N>
void bilinear_row8(const raster& src, const uint8_t* bg, int64_t n, int64_t xf, int64_t yf, int64_t dx, int64_t dy,
                   uint8_t* out, int64_t width) {
    const int64_t channels = N > 0 ? N : n;
    for (int64_t t = 0; t < width; ++t, xf += dx, yf += dy, out += channels) {
        const int64_t j = xf >> kFrac, i = yf >> kFrac;
        if (j < -1 || i < -1 || j >= src.w || i >= src.h) {
            if (bg) std::memcpy(out, bg, static_cast<std::size_t>(channels));
            continue;
        }
        const int64_t fx = (xf >> kWeightShift) & 8191, fy = (yf >> kWeightShift) & 8191;
        int64_t tl = (8192 - fx) * (8192 - fy) >> 13, tr = fx * (8192 - fy) >> 13;
        int64_t bl = (8192 - fx) * fy >> 13, br = fx * fy >> 13;
        const int64_t r = 8192 - (tl + tr + bl + br);
        tr += r >= 1;
        bl += r >= 2;
        br += r >= 3;
        const uint8_t *a, *b, *c, *d;
        if (j >= 0 && i >= 0 && j + 1 < src.w && i + 1 < src.h) {
            a = src.at(j, i);
            b = a + channels;
            c = a + src.stride;
            d = c + channels;
        } else {
            static const uint8_t zero[64] = {};
            const uint8_t* none = bg ? bg : zero;
            a = src.inside(j, i) ? src.at(j, i) : none;
            b = src.inside(j + 1, i) ? src.at(j + 1, i) : none;
            c = src.inside(j, i + 1) ? src.at(j, i + 1) : none;
            d = src.inside(j + 1, i + 1) ? src.at(j + 1, i + 1) : none;
        }
        for (int64_t k = 0; k < channels; ++k)
            out[k] = static_cast<uint8_t>((tl * a[k] + tr * b[k] + bl * c[k] + br * d[k] + 4096) >> 13);
    }
}

// The background of uncovered pixels: the caller's pixel, or zero samples.
std::vector<uint8_t> background_bytes(const PXPixel* background, int64_t pb) {
    std::vector<uint8_t> bg(static_cast<std::size_t>(std::max<int64_t>(pb, 64)), 0);
    if (background && background->Data() && background->Length() >= pb)
        std::memcpy(bg.data(), background->Data(), static_cast<std::size_t>(pb));
    return bg;
}

void bilinear_row(const raster& src, const uint8_t* bg, int64_t channels, int64_t bytes, bool is_signed, int64_t xf,
                  int64_t yf, int64_t dx, int64_t dy, uint8_t* out, int64_t width) {
    const int64_t pb = channels * bytes;
    for (int64_t t = 0; t < width; ++t, xf += dx, yf += dy, out += pb) {
        const int64_t j = xf >> kFrac, i = yf >> kFrac;
        if (j < -1 || i < -1 || j >= src.w || i >= src.h) {
            std::memcpy(out, bg, static_cast<std::size_t>(pb));
            continue;
        }
        const int64_t fx = (xf >> kWeightShift) & 8191, fy = (yf >> kWeightShift) & 8191;
        int64_t w[4] = {(8192 - fx) * (8192 - fy) >> 13, fx * (8192 - fy) >> 13, (8192 - fx) * fy >> 13, fx * fy >> 13};
        const int64_t r = 8192 - (w[0] + w[1] + w[2] + w[3]);
        w[1] += r >= 1;
        w[2] += r >= 2;
        w[3] += r >= 3;
        const uint8_t* p[4] = {src.inside(j, i) ? src.at(j, i) : bg, src.inside(j + 1, i) ? src.at(j + 1, i) : bg,
                               src.inside(j, i + 1) ? src.at(j, i + 1) : bg,
                               src.inside(j + 1, i + 1) ? src.at(j + 1, i + 1) : bg};
        for (int64_t k = 0; k < channels; ++k) {
            const int64_t o = k * bytes;
            if (bytes == 4) {
                // 32-bit samples weighed in double, truncated.
                double v = 0;
                for (int q = 0; q < 4; ++q)
                    v += static_cast<double>(px_sample_read(p[q] + o, 4, is_signed)) *
                         (static_cast<double>(w[q]) / 8192);
                px_sample_put(out + o, 4, static_cast<int64_t>(v));
            } else {
                int64_t v = 4096;
                for (int q = 0; q < 4; ++q) v += w[q] * px_sample_read(p[q] + o, bytes, is_signed);
                px_sample_put(out + o, bytes, v >> 13);
            }
        }
    }
}

void nearest_row(const raster& src, const uint8_t* bg, int64_t pb, int64_t xf, int64_t yf, int64_t dx, int64_t dy,
                 uint8_t* out, int64_t width) {
    constexpr int64_t half = kOne / 2;
    for (int64_t t = 0; t < width; ++t, xf += dx, yf += dy, out += pb) {
        const int64_t j = (xf + half) >> kFrac, i = (yf + half) >> kFrac;
        std::memcpy(out, src.inside(j, i) ? src.at(j, i) : bg, static_cast<std::size_t>(pb));
    }
}

// Cubic step: a smooth step between the two nearest pixels on each axis, in double precision.
void cubic_step_row(const raster& src, const uint8_t* bg, const mapping& m, int64_t row, int64_t channels,
                    int64_t bytes, bool is_signed, uint8_t* out, int64_t width) {
    const int64_t pb = channels * bytes;
    const double y = static_cast<double>(row);
    for (int64_t t = 0; t < width; ++t, out += pb) {
        const double X = m.X(static_cast<double>(t), y), Y = m.Y(static_cast<double>(t), y);
        if (!(X > -2 && Y > -2 && X < static_cast<double>(src.w) + 1 && Y < static_cast<double>(src.h) + 1)) {
            std::memcpy(out, bg, static_cast<std::size_t>(pb));
            continue;
        }
        const auto k = static_cast<int64_t>(X), mrow = static_cast<int64_t>(Y);
        double tx = X - static_cast<double>(k), u = Y - static_cast<double>(mrow);
        const int64_t k2 = tx < 0 ? k - 1 : k + 1, m2 = u < 0 ? mrow - 1 : mrow + 1;
        tx = std::fabs(tx);
        u = std::fabs(u);
        const double sx = tx * tx * (3 - 2 * tx), sy = u * u * (3 - 2 * u);
        const uint8_t* p[4] = {src.inside(k, mrow) ? src.at(k, mrow) : bg, src.inside(k2, mrow) ? src.at(k2, mrow) : bg,
                               src.inside(k, m2) ? src.at(k, m2) : bg, src.inside(k2, m2) ? src.at(k2, m2) : bg};
        for (int64_t c = 0; c < channels; ++c) {
            const int64_t o = c * bytes;
            const auto a = static_cast<double>(px_sample_read(p[0] + o, bytes, is_signed));
            const auto b = static_cast<double>(px_sample_read(p[1] + o, bytes, is_signed));
            const auto a2 = static_cast<double>(px_sample_read(p[2] + o, bytes, is_signed));
            const auto b2 = static_cast<double>(px_sample_read(p[3] + o, bytes, is_signed));
            const double h1 = a + (b - a) * sx, h2 = a2 + (b2 - a2) * sx;
            px_sample_put(out + o, bytes, static_cast<int64_t>(h1 + (h2 - h1) * sy));
        }
    }
}

}  // namespace

PXDIB* ORb_IP_rotate_any_angle_std(PXDIB* source, double degrees, uint32_t fit, const PXPixel* background,
                                   int32_t method) {
    ORb_IP_angle_check(degrees);
    const int64_t sw = source->WidthGet(), sh = source->HeightGet();
    int64_t tw = 0, th = 0;
    ORb_IP_rotated_size(sw, sh, degrees * 3.141592654 / 180, fit, &tw, &th);
    std::unique_ptr<PXDIB> target = target_like(source, tw, th);
    const int64_t bytes = source->StorageBitsGet() / 8, channels = source->ChannelCount(), pb = bytes * channels;
    const bool is_signed = source->IsSignedGet() != 0;
    const std::vector<uint8_t> bg = background_bytes(background, pb);
    const raster src{static_cast<const uint8_t*>(source->RasterPtrGet()), static_cast<PXDIBStd*>(source)->StrideGet(),
                     sw, sh, pb};
    const mapping m(degrees, sw, sh, tw, th);
    const int32_t line = method == 2 ? 572 : method == 8 ? 788 : 350;
    const PXIPProgress progress("RotateStd", line);
    for (int64_t y = 0; y < th; ++y) {
        auto* out = static_cast<uint8_t*>(target->RowPtrGetForWrite(y));
        const int64_t xf = m.x0(y), yf = m.y0(y);
        if (method == 8) {
            cubic_step_row(src, bg.data(), m, y, channels, bytes, is_signed, out, tw);
        } else if (method == 2) {
            // The byte kernels mix unsigned samples; signed bytes take the general one.
            if (is_signed)
                bilinear_row(src, bg.data(), channels, bytes, is_signed, xf, yf, m.dx, m.dy, out, tw);
            else if (bytes == 1 && channels == 3)
                bilinear_row8<3>(src, bg.data(), 3, xf, yf, m.dx, m.dy, out, tw);
            else if (bytes == 1 && channels == 4)
                bilinear_row8<4>(src, bg.data(), 4, xf, yf, m.dx, m.dy, out, tw);
            else if (bytes == 1 && channels == 1)
                bilinear_row8<1>(src, bg.data(), 1, xf, yf, m.dx, m.dy, out, tw);
            else if (bytes == 1 && channels <= 64)
                bilinear_row8<0>(src, bg.data(), channels, xf, yf, m.dx, m.dy, out, tw);
            else
                bilinear_row(src, bg.data(), channels, bytes, is_signed, xf, yf, m.dx, m.dy, out, tw);
        } else {
            nearest_row(src, bg.data(), pb, xf, yf, m.dx, m.dy, out, tw);
        }
        target->RowFlush(y);
        progress.tick(y, th, y, th);
    }
    target->Flush();
    source->Flush();
    return target.release();
}

namespace {

// The turn of a run-ends source lying at (ox, oy) on a page of pw x ph turned into a target of
// tw x th: the target window from (wx, wy), of ww x wh pixels, sampled by nearest neighbour.
// Pixels that come from outside the source take bg.
std::unique_ptr<PXDIB> turn_runends(PXDIB* source, int64_t ox, int64_t oy, const mapping& m, int64_t wx, int64_t wy,
                                    int64_t ww, int64_t wh, bool bg, bool progress_on) {
    const int64_t sw = source->WidthGet(), sh = source->HeightGet();
    const int64_t row_bytes = ((sw + 31) >> 3) & ~int64_t{3};
    const int64_t packed_size = px_checked_mul(row_bytes, sh);
    if (!px_raster_size_ok(packed_size)) PX_RAISE(-401, "Can't allocate the image", sw, sh);
    std::unique_ptr<PXDIB> target = target_like(source, ww, wh);
    auto* out = static_cast<PXDIBRunEnds*>(target.get());
    std::vector<uint8_t> packed(static_cast<std::size_t>(packed_size));
    for (int64_t j = 0; j < sh; ++j)
        runs_to_packed(static_cast<const int64_t*>(source->RowPtrGet(j)), packed.data() + j * row_bytes, row_bytes);
    std::vector<uint8_t> row(static_cast<std::size_t>(((ww + 7) >> 3) + 8));
    constexpr int64_t half = kOne / 2;
    const PXIPProgress progress("RotateRunEnds", 435);
    int64_t stored = 0;
    for (int64_t y = 0; y < wh; ++y) {
        std::fill(row.begin(), row.end(), 0);
        int64_t xf = m.x0(wy + y) + wx * m.dx, yf = m.y0(wy + y) + wx * m.dy;
        for (int64_t x = 0; x < ww; ++x, xf += m.dx, yf += m.dy) {
            const int64_t i = ((xf + half) >> kFrac) - ox, j = ((yf + half) >> kFrac) - oy;
            const bool v =
                i >= 0 && j >= 0 && i < sw && j < sh ? (packed[j * row_bytes + (i >> 3)] >> (7 - (i & 7))) & 1 : bg;
            if (v) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        }
        // A turned noise pattern can need far more run words than its packed bits: their total
        // stays under the raster limit.
        const int64_t words = ORb_raster_runs_words(row.data(), ww);
        stored = px_checked_add(stored, px_checked_mul(words, 8));
        if (!px_raster_size_ok(stored)) PX_RAISE(-401, "Can't allocate the image", ww, wh);
        int64_t* runs = runs_row_alloc_words(words);
        packed_to_runs(row.data(), runs, ww);
        out->RowSet(y, runs);
        if (progress_on) progress.tick(y, wh, y, wh);
    }
    return target;
}

}  // namespace

PXDIB* ORb_IP_rotate_any_angle_runends(PXDIB* source, double degrees, uint32_t fit, const PXPixel* background) {
    ORb_IP_angle_check(degrees);
    const int64_t sw = source->WidthGet(), sh = source->HeightGet();
    int64_t tw = 0, th = 0;
    ORb_IP_rotated_size(sw, sh, degrees * 3.141592654 / 180, fit, &tw, &th);
    // Uncovered pixels are 1 unless the background's first sample is 0.
    const bool bg = !background || !background->Data() || background->ValueGet(0) != 0;
    return turn_runends(source, 0, 0, mapping(degrees, sw, sh, tw, th), 0, 0, tw, th, bg, true).release();
}

PXDIB* ORb_IP_rotate_mask_on_page(PXDIB* mask, int64_t* x, int64_t* y, int64_t pw, int64_t ph, double degrees,
                                  uint32_t fit) {
    ORb_IP_angle_check(degrees);
    int64_t tw = 0, th = 0;
    ORb_IP_rotated_size(pw, ph, degrees * 3.141592654 / 180, fit, &tw, &th);
    const mapping m(degrees, pw, ph, tw, th);
    // The target pixels the mask's corners go to, a pixel more on each side, on the target.
    const double left = static_cast<double>(*x) - 0.5, top = static_cast<double>(*y) - 0.5;
    const double right = left + static_cast<double>(mask->WidthGet()),
                 bottom = top + static_cast<double>(mask->HeightGet());
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const double X : {left, right}) {
        for (const double Y : {top, bottom}) {
            const double tx = m.tcx + m.c * (X - m.cx) - m.s * (Y - m.cy);
            const double ty = m.tcy + m.s * (X - m.cx) + m.c * (Y - m.cy);
            x0 = std::min(x0, tx), x1 = std::max(x1, tx), y0 = std::min(y0, ty), y1 = std::max(y1, ty);
        }
    }
    const int64_t wx = std::clamp<int64_t>(static_cast<int64_t>(std::floor(x0)) - 1, 0, tw - 1);
    const int64_t wy = std::clamp<int64_t>(static_cast<int64_t>(std::floor(y0)) - 1, 0, th - 1);
    const int64_t ww = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(x1)) + 2, wx + 1, tw) - wx;
    const int64_t wh = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(y1)) + 2, wy + 1, th) - wy;
    std::unique_ptr<PXDIB> turned = turn_runends(mask, *x, *y, m, wx, wy, ww, wh, false, false);
    *x = wx;
    *y = wy;
    return turned.release();
}

void ORb_IP_rotate_any_angle_vector(HIORRA image, double degrees, uint32_t fit) {
    YT_EXTRA_DATA record{};
    if (ORb_vect_extra_data_get(image, 0, &record) == 0 || !record.data) return;
    const double angle = record.format == VECTMAN_FORMAT_CAD ? -degrees : degrees;
    PXIPVectorRotate request{record.data, fit ? 1 : 0, angle, 1, 1};
    ORb_vectman_ROTATE_call(VECTMAN_BY_FORMAT, record.format, &request);
    if (!fit) return;
    PXPage* page = page_of(image);
    const PXDIB* old = page->DIBGet();
    // The filter writes back the scales of the turned drawing; a scale it leaves unusable keeps
    // that side as it was.
    auto side = [](int64_t v, double scale) {
        const double r = static_cast<double>(v) * scale + 0.5;
        return std::isfinite(scale) && scale > 0 && r < 9.0e15 ? std::max<int64_t>(static_cast<int64_t>(r), 1) : v;
    };
    std::unique_ptr<PXDIB> dib(DIB_object_create(side(old->WidthGet(), request.x_scale),
                                                 side(old->HeightGet(), request.y_scale), old->ColorSpaceGet(),
                                                 old->DepthsGet()));
    PXDIB::AttributesCopy(dib.get(), old);
    page->DIBReplace(dib.release());
}
