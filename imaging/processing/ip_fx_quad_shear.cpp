// The perspective into a quadrilateral (the inverse of the bilinear map from the unit square onto
// it, nearest source pixel) and the line shift that moves every row or column by its own amount.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ip_fx_warp.h"
#include "model/px_dib.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

namespace {

// The row and column parameters (s, t) in [0, 1] of output pixel (j, i), or false when the pixel
// lies outside the quadrilateral.
struct quad_inverse {
    // The forward map is P = p0 + s (p2 - p0) + t (p1 - p0) + s t (p0 - p1 - p2 + p3), so s runs
    // from p0 to p2 and t from p0 to p1. a, b and h hold these differences (a and b negated).
    // Eliminating t leaves qa s^2 + B s + C = 0, where qa and c0 do not depend on the pixel and
    // are computed once.
    double x1, y1, hx, hy, bx, by, ax, ay, qa, c0;
    explicit quad_inverse(const PXIPPoint p[4]) {
        const auto X = [&](int k) { return static_cast<double>(p[k].x); };
        const auto Y = [&](int k) { return static_cast<double>(p[k].y); };
        x1 = X(0), y1 = Y(0);
        hx = X(0) - X(1) - X(2) + X(3), hy = Y(0) - Y(1) - Y(2) + Y(3);
        bx = X(0) - X(1), by = Y(0) - Y(1);
        ax = X(0) - X(2), ay = Y(0) - Y(2);
        qa = hx * ay - hy * ax;
        c0 = ay * bx - ax * by;
    }
    bool operator()(int64_t j, int64_t i, double& s, double& t) const {
        const double Dy = y1 - static_cast<double>(i), Dx = x1 - static_cast<double>(j);
        const double B = Dx * hy - Dy * hx - c0, C = Dy * bx - Dx * by;
        // qa is 0 for a parallelogram, among others, and the equation is then linear. For the
        // corners (0,0), (10,0), (0,10), (10,10) and pixel j = 5, i = 2: B = -100, C = 20, so s =
        // 0.2 and t = 0.5.
        if (qa == 0) {
            if (B == 0) return false;
            s = -C / B;
        } else {
            const double disc = B * B - 4 * qa * C;
            if (disc < 0) return false;
            const double root = std::sqrt(disc);
            s = (root - B) / qa * 0.5;
            // The second root is tried only when the first falls outside the unit range. The
            // negated test also rejects NaN, which a plain s < 0 || s > 1 would let through.
            if (!(s >= 0 && s <= 1)) s = (-B - root) / qa * 0.5;
        }
        if (!(s >= 0 && s <= 1)) return false;
        t = (Dx - ax * s) / (bx - hx * s);
        return t >= 0 && t <= 1;
    }
};

}  // namespace

PXDIB* ORb_FX_perspective_std(PXDIB* dib, const PXIPPoint p[4], const PXPixel* background, const PXIPArea&) {
    // Refused because the loop below copies pixels as blocks of ps bytes addressed inside a row.
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS) PX_raise_error(-3210, nullptr, 0, 0, PX_FX_MODULE, 0);
    ORb_IP_pixel_check(dib, background);
    std::unique_ptr<PXDIB> out(dib->InfoClone());
    out->RasterAlloc();
    PXDIB::AttributesCopy(out.get(), dib);
    const int64_t W = dib->WidthGet(), H = dib->HeightGet();
    const int64_t ps = dib->StorageBitsGet() / 8 * dib->ChannelCount();
    const quad_inverse inverse(p);
    const double last_row = static_cast<double>(H - 1), last_column = static_cast<double>(W - 1);
    for (int64_t i = 0; i < H; ++i) {
        auto* row = static_cast<uint8_t*>(out->RowPtrGetForWrite(i));
        const auto* same = static_cast<const uint8_t*>(dib->RowPtrGet(i));
        for (int64_t j = 0; j < W; ++j) {
            double s = 0, t = 0;
            const uint8_t* from = nullptr;
            if (inverse(j, i, s, t)) {
                // Scales s and t to the last row and column and rounds to the nearest pixel: s =
                // 0.2 with H = 101 gives 20.5, so row 20. s = 1 gives the last row, not one past
                // it.
                const auto y = std::min(static_cast<int64_t>(last_row * s + 0.5), H - 1);
                const auto x = std::min(static_cast<int64_t>(last_column * t + 0.5), W - 1);
                from = static_cast<const uint8_t*>(dib->RowPtrGet(y)) + x * ps;
            } else {
                // Outside the quadrilateral the background shows, or without one the input pixel
                // at the same place.
                from = background ? background->Data() : same + j * ps;
            }
            std::memcpy(row + j * ps, from, static_cast<std::size_t>(ps));
        }
        out->RowFlush(i);
    }
    out->Flush();
    return out.release();
}

// --- Line shift -------------------------------------------------------------------------------

namespace {

// Shifts the lines of dib in place. The constructor checks and converts the values, and run then
// moves one line at a time through its own buffers.
struct line_shift {
    std::vector<float> fractions;  // with blending
    std::vector<int64_t> whole;    // without
    PXDIB* dib;
    int64_t first = 0;
    const PXPixel* background;
    int32_t mode;
    bool rows, blend;
    int64_t length = 0, ps = 0;

    line_shift(PXDIB* d, const float* values, int64_t count, int32_t m, bool b, bool r, const PXPixel* bg)
        : dib(d), background(bg), mode(m), rows(r), blend(b) {
        const int64_t lines = rows ? dib->HeightGet() : dib->WidthGet();
        length = rows ? dib->WidthGet() : dib->HeightGet();
        // Run-ends lines are handled unpacked, one byte for each pixel.
        ps = dib->KindGet() == PX_DIB_KIND_RUNENDS ? 1 : dib->StorageBitsGet() / 8 * dib->ChannelCount();
        first = std::clamp<int64_t>(first, 0, lines - 1);
        // Values beyond the last line are ignored; lines without a value are not touched.
        const int64_t n = std::min(std::max<int64_t>(count, 0), lines - first);
        for (int64_t i = 0; i < n; ++i) {
            double v = values[i];
            // Raised in the constructor, before run has changed a pixel, so a bad value cannot
            // leave the image half shifted.
            if (!std::isfinite(v)) PX_raise_error(-401, nullptr, i, 0, PX_FX_MODULE, 0);
            // Values are fractions of the line length. Mode 2 holds them to one full line; the
            // others drop whole turns and keep the sign: 1.25 on 200 pixels shifts by 200 in mode
            // 2 and by 50 otherwise.
            v = mode == 2 ? std::clamp(v, -1.0, 1.0) : v - std::trunc(v);
            const double offset = static_cast<double>(length) * v;
            if (blend)
                fractions.push_back(static_cast<float>(offset));
            else
                whole.push_back(static_cast<int64_t>(std::round(offset)));
        }
    }
    int64_t count() const { return blend ? std::ssize(fractions) : std::ssize(whole); }

    // One line of m pixels shifted by k (held to the line) into out, the vacated pixels by mode.
    void shift(const uint8_t* in, uint8_t* out, int64_t k) const {
        const int64_t m = length;
        k = std::clamp(k, -m, m);
        const auto bytes = [&](int64_t pixels) { return static_cast<std::size_t>(pixels * ps); };
        const auto fill = [&](uint8_t* at, int64_t count, const uint8_t* edge) {
            for (int64_t i = 0; i < count; ++i) std::memcpy(at + i * ps, edge, bytes(1));
        };
        const int64_t q = k > 0 ? k : -k;
        // A positive shift moves pixels to higher positions and vacates the start, a negative one
        // vacates the end.
        uint8_t* vacated = k > 0 ? out : out + (m - q) * ps;
        if (k > 0)
            std::memmove(out + q * ps, in, bytes(m - q));
        else
            std::memmove(out, in + q * ps, bytes(m - q));
        // For the line ABCDE and k = 2, mode 0 leaves the original pixels in the gap (ABABC), mode
        // 3 wraps round (DEABC), and the default repeats the edge pixel (AAABC). Mode 1 fills with
        // the background, or with zero bytes if there is none.
        switch (mode) {
            case 0: std::memcpy(vacated, k > 0 ? in : in + (m - q) * ps, bytes(q)); break;
            case 1:
                if (background)
                    fill(vacated, q, background->Data());
                else
                    std::memset(vacated, 0, bytes(q));
                break;
            case 3: std::memcpy(vacated, k > 0 ? in + (m - q) * ps : in, bytes(q)); break;
            default: fill(vacated, q, k > 0 ? in : in + (m - 1) * ps); break;
        }
    }

    // A = B f + A (1 - f), sample by sample, truncated toward zero.
    template <class T>
    void mix(uint8_t* a, const uint8_t* b, double f) const {
        const int64_t n = length * ps / static_cast<int64_t>(sizeof(T));
        auto* x = reinterpret_cast<T*>(a);
        const auto* y = reinterpret_cast<const T*>(b);
        for (int64_t i = 0; i < n; ++i)
            x[i] = static_cast<T>(std::trunc(static_cast<double>(y[i]) * f + static_cast<double>(x[i]) * (1 - f)));
    }

    void run() {
        const auto size = static_cast<std::size_t>(length * ps);
        std::vector<uint8_t> line(size), a(size), b(size);
        const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
        const int64_t bytes = runends ? 1 : dib->StorageBitsGet() / 8;
        for (int64_t n = 0; n < count(); ++n) {
            const int64_t at = first + n;
            if (rows)
                dib->RowSegmentGet(0, at, length, line.data(), std::ssize(line), PX_PIXEL_UNPACKED);
            else
                dib->ColumnGet(at, 0, length, line.data(), std::ssize(line));
            if (!blend) {
                shift(line.data(), a.data(), whole[static_cast<std::size_t>(n)]);
            } else {
                const double x = fractions[static_cast<std::size_t>(n)];
                // The two whole shifts around x, the second further from zero, with f as the
                // second one's weight. For x = -2.25 they are -2 and -3 and f is 0.25. For x = 0
                // the second shift has weight 0.
                const auto k1 = static_cast<int64_t>(x);
                const int64_t k2 = x > 0 ? k1 + 1 : k1 - 1;
                const double f = std::fabs(x - static_cast<double>(k1));
                shift(line.data(), a.data(), k1);
                shift(line.data(), b.data(), k2);
                ORb_FX_with_sample(bytes, !runends && dib->IsSignedGet() != 0,
                                   [&](auto sample) { mix<decltype(sample)>(a.data(), b.data(), f); });
            }
            if (rows) {
                dib->RowSegmentSet(0, at, length, a.data(), std::ssize(a), PX_PIXEL_UNPACKED);
                dib->RowFlush(at);
            } else {
                dib->ColumnSet(at, 0, length, a.data(), std::ssize(a));
            }
        }
        dib->Flush();
    }
};

}  // namespace

PXDIB* ORb_FX_shear_std(PXDIB* dib, const float* values, int64_t count, int32_t mode, bool blend, bool rows,
                        const PXPixel* background, const PXIPArea&) {
    if (count > 0 && !values) PX_raise_error(-401, nullptr, count, 0, PX_FX_MODULE, 0);
    ORb_IP_pixel_check(dib, background);
    // Works in place and returns the DIB it was given, unlike the perspective above, which returns
    // a new one.
    line_shift(dib, values, count, mode, blend, rows, background).run();
    return dib;
}
