// The table-driven distortions: PXIP3DOptions maps a window of offsets around a centre through a
// radius, a radius-to-value table and a source rule, reading from a private copy of the window so
// that the DIB can be written in place; its six subclasses build their tables and radii.
#include "ip_fx_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/px_dib.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

namespace {

// Mapped offsets are held to this magnitude (far beyond any window) so that they stay integers.
constexpr double kOffsetLimit = 1099511627776.0;  // 2^40

// Limits an offset b from the centre c so that c + b lies in lo .. hi; the result is still an
// offset. With c = 10, lo = 0 and b = -20 it is -10.
int64_t clip_bound(int64_t b, int64_t c, int64_t lo, int64_t hi) {
    if (c + b < lo) return lo - c;
    if (c + b > hi) return hi - c;
    return b;
}

// Where a copy coordinate outside [0, n) reads: the edge, or the background line n when the window
// meets the image's edge on that side and a background pixel is given.
struct copy_axis {
    int64_t n;
    bool background;
    bool inner_low, inner_high;  // the window stops short of the image's first / last line
    int64_t operator()(int64_t v) const {
        if (v < 0) return background && !inner_low ? n : 0;
        if (v >= n) return background && !inner_high ? n : n - 1;
        return v;
    }
};

// The dome of the cylinder and the sphere: R and the table entry of i for radius rho and depth.
struct dome {
    // R stays 0 when the radius is below 1; the constructors then build no table and apply_as()
    // changes nothing.
    int64_t R = 0;
    double rho = 0, k = 0;
    bool raised = false;
    dome(int64_t radius, int64_t depth) {
        if (radius < 1) return;
        // Holding the depth below the radius keeps R below rho, so that k stays above 0 and the
        // divisions in operator() are defined.
        depth = std::max(std::min(depth, radius - 1), 1 - radius);
        const double d = static_cast<double>(depth < 0 ? -depth : depth);
        rho = static_cast<double>(radius);
        // Half the chord of a circle of radius rho cut at depth d: radius 100 and depth 20 give
        // sqrt(20 * 180 + 0.5), so R = 60 and k = 1 - 0.36 = 0.64. A depth of 0 gives R = 0, no
        // effect.
        R = static_cast<int64_t>(std::sqrt(d * (2 * rho - d) + 0.5));
        raised = depth > 0;
        const double q = static_cast<double>(R) / rho;
        k = 1 - q * q;
    }
    // The factor by which an offset is scaled to find its source; both forms reach 1 at i = R, so
    // the effect joins its surroundings. With R = 60 and k = 0.64, the raised form gives about
    // 0.46 at i = 30 (magnified), the other 1 / 0.8 = 1.25 at the centre (shrunk).
    double operator()(int64_t i) const {
        const double f = static_cast<double>(i) / rho;
        if (!raised) return std::sqrt(1 - f * f) / std::sqrt(k);
        // The formula below would be 0 / 0 here.
        if (i == 0) return 0;
        return (1 - std::sqrt(1 - f * f)) * static_cast<double>(R) / ((1 - std::sqrt(k)) * static_cast<double>(i));
    }
};

// The wave table of the radial and directional waves: entry i at t = i / (R - 1), t grown by
// repeated addition of its step.
struct wave {
    // Amplitude 0.05 means 5 pixels. Since omega and decay carry the factor R and t is i / (R -
    // 1), frequency and damping act per pixel of radius, up to the ratio R / (R - 1).
    double step, omega, phase, decay, amplitude;
    wave(int64_t R, float A, float F, float phi, float d)
        : step(1.0 / static_cast<double>(R - 1)),
          omega(6.283185308 * F * static_cast<double>(R)),
          phase(phi),
          decay(d * static_cast<float>(R)),
          amplitude(100.0f * A) {}
    double t = 0;
    // Stateful: the n-th call gives the n-th entry whatever index the caller has in mind, so it
    // must be called once per entry in rising order, as table_build() does.
    double next() {
        const double v = std::sin(t * omega + phase) * std::exp(-decay * t) * amplitude;
        t += step;
        return v;
    }
};

}  // namespace

PXIP3DOptions::PXIP3DOptions(PXDIB* d, int64_t x, int64_t y, bool interp, const PXPixel* bg, const PXIPArea& area)
    : PXIPRect(d, &area), cx(x), cy(y), dib(d), interpolate(interp), background(bg) {}

// The background stays the caller's unless owns_background has been set, and must then remain
// valid until apply() is done.
PXIP3DOptions::~PXIP3DOptions() {
    if (owns_background) delete background;
}

double PXIP3DOptions::radius_get(int64_t dx, int64_t dy) const {
    const auto x = static_cast<double>(dx), y = static_cast<double>(dy);
    return std::sqrt(x * x + y * y);
}

// By default the table value is a factor: 1 reads the pixel itself, and 0.5 sends offset (10, -4)
// to (5, -2), which enlarges the picture.
void PXIP3DOptions::source_get(double v, int64_t dx, int64_t dy, double* sx, double* sy) const {
    *sx = static_cast<double>(dx) * v;
    *sy = static_cast<double>(dy) * v;
}

// Offsets of R or more on either axis have a radius that map_window() skips anyway, so the window
// ends at R - 1.
void PXIP3DOptions::bounds_get(int64_t* xmin, int64_t* xmax, int64_t* ymin, int64_t* ymax) const {
    *xmin = *ymin = 1 - R;
    *xmax = *ymax = R - 1;
}

// The window's bounds clipped to the rectangle.
struct PXIP3DWindow {
    int64_t xmin = 0, xmax = -1, ymin = 0, ymax = -1;
    explicit PXIP3DWindow(const PXIP3DOptions& o) {
        o.bounds_get(&xmin, &xmax, &ymin, &ymax);
        xmin = clip_bound(xmin, o.cx, o.left, o.left + o.width - 1);
        xmax = clip_bound(xmax, o.cx, o.left, o.left + o.width - 1);
        ymin = clip_bound(ymin, o.cy, o.top, o.top + o.height - 1);
        ymax = clip_bound(ymax, o.cy, o.top, o.top + o.height - 1);
    }
    bool empty() const { return xmax < xmin || ymax < ymin; }
};

// Checking the corners is enough for a convex radius, whose maximum over a rectangle lies at a
// corner. A subclass whose radius is not convex has to override this.
double PXIP3DOptions::reach() const {
    const PXIP3DWindow w(*this);
    if (w.empty()) return 0;
    double most = 0;
    for (int64_t x : {w.xmin, w.xmax})
        for (int64_t y : {w.ymin, w.ymax}) most = std::max(most, radius_get(x, y));
    return most;
}

// Call this from the body of the subclass's constructor, after R and all fields read by its
// radius_get(), bounds_get() and reach(): reach() calls those overrides, and during the base
// constructor they would not be in effect yet.
template <class Value>
void PXIP3DOptions::table_build(Value&& value) {
    int64_t count = std::max<int64_t>(R, 0);
    const double far = reach();
    // Interpolation at radius L reads entries floor(L) and floor(L) + 1: a reach of 70.7 needs 0
    // .. 71, which is 70 + 2 entries. The comparison comes first so that the cast sees a value
    // known to fit; a NaN reach fails it and keeps all R entries.
    if (far >= 0 && far < static_cast<double>(count)) count = std::min(count, static_cast<int64_t>(far) + 2);
    // Tested after trimming, so a huge radius over a small window passes, and before the
    // allocation.
    if (count > PX_FX_TABLE_LIMIT) PX_raise_error(-1000, nullptr, count, 0, PX_FX_MODULE, 0);
    table.resize(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) table[static_cast<std::size_t>(i)] = value(i);
}

void PXIP3DOptions::apply() { run(); }

namespace {

// The mapped pixels of one window, samples of type T.
template <class T, class Self>
void map_window(const Self& o, const PXIP3DWindow& w, const uint8_t* copy, int64_t copy_width, int64_t ps) {
    PXDIB* dib = o.dib;
    const int64_t tw = w.xmax - w.xmin + 1, th = w.ymax - w.ymin + 1;
    const bool bg = o.background != nullptr;
    const copy_axis cols{tw, bg, o.cx + w.xmin > 0, o.cx + w.xmax < dib->WidthGet() - 1};
    const copy_axis rows{th, bg, o.cy + w.ymin > 0, o.cy + w.ymax < dib->HeightGet() - 1};
    const double R = static_cast<double>(o.R);
    // The table may be shorter than R, so indices are limited by its real size as well.
    const auto last = static_cast<int64_t>(o.table.size()) - 1;
    const double* table = o.table.data();
    const int64_t channels = ps / static_cast<int64_t>(sizeof(T));
    const auto at = [&](int64_t j, int64_t i) { return reinterpret_cast<const T*>(copy + (i * copy_width + j) * ps); };
    for (int64_t y = w.ymin; y <= w.ymax; ++y) {
        auto* out = static_cast<uint8_t*>(dib->RowPtrGetForWrite(o.cy + y));
        for (int64_t x = w.xmin; x <= w.xmax; ++x) {
            const double L = o.radius_get(x, y);
            // Written as a negation so that a NaN radius is skipped too. Skipped pixels keep their
            // old value.
            if (!(L < R)) continue;
            const int64_t N = std::min(L > 0 ? static_cast<int64_t>(L) : 0, last);
            const int64_t N1 = std::min({N + 1, o.R - 1, last});
            const double u = L - static_cast<double>(N);
            // Linear interpolation between neighbouring entries: L = 12.4 takes 0.6 of entry 12
            // and 0.4 of entry 13.
            const double v = (1 - u) * table[N] + u * table[N1];
            double P = 0, Q = 0;
            o.source_get(v, x, y, &P, &Q);
            if (!std::isfinite(P) || !std::isfinite(Q)) continue;  // a table that overflowed
            // Clamped before the conversion below, which is undefined for values beyond int64_t.
            P = std::clamp(P, -kOffsetLimit, kOffsetLimit);
            Q = std::clamp(Q, -kOffsetLimit, kOffsetLimit);
            const auto J = static_cast<int64_t>(P), I = static_cast<int64_t>(Q);
            // Offsets from the centre become positions in the copy by subtracting the window's
            // first offset.
            const int64_t j = cols(J - w.xmin), i = rows(I - w.ymin);
            uint8_t* pixel = out + (o.cx + x) * ps;
            if (!o.interpolate) {
                std::memcpy(pixel, at(j, i), static_cast<std::size_t>(ps));
                continue;
            }
            // The casts above truncate toward 0, so the second neighbour lies away from 0: P =
            // -2.3 gives J = -2, neighbour -3 and fx = 0.3, just as 2.3 gives 2, 3 and 0.3.
            const int64_t j2 = cols((P < 0 ? J - 1 : J + 1) - w.xmin), i2 = rows((Q < 0 ? I - 1 : I + 1) - w.ymin);
            const double fx = std::fabs(P - static_cast<double>(J)), fy = std::fabs(Q - static_cast<double>(I));
            // The four weights add up to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and
            // 0.125.
            const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
            const T *a = at(j, i), *b = at(j2, i), *c = at(j, i2), *d = at(j2, i2);
            T* target = reinterpret_cast<T*>(pixel);
            for (int64_t k = 0; k < channels; ++k) {
                const double s = w00 * static_cast<double>(a[k]) + w10 * static_cast<double>(b[k]) +
                                 w01 * static_cast<double>(c[k]) + w11 * static_cast<double>(d[k]);
                target[k] =
                    static_cast<T>(std::clamp(std::trunc(s), static_cast<double>(std::numeric_limits<T>::lowest()),
                                              static_cast<double>(std::numeric_limits<T>::max())));
            }
        }
        dib->RowFlush(o.cy + y);
    }
    dib->Flush();
}

}  // namespace

template <class Self>
void PXIP3DOptions::apply_as(const Self& self) {
    if (R <= 0 || table.empty()) return;
    const PXIP3DWindow w(self);
    if (w.empty()) return;
    // Has to come before the background's bytes are copied below, which takes ps bytes from it on
    // trust.
    ORb_IP_pixel_check(dib, background);
    const int64_t tw = w.xmax - w.xmin + 1, th = w.ymax - w.ymin + 1;
    const int64_t bytes = dib->StorageBitsGet() / 8;
    const int64_t ps = bytes * dib->ChannelCount();
    // The background occupies one extra column (index tw) and one extra row (index th), the index
    // n that copy_axis returns: a 100 x 50 window is held as 101 x 51.
    const int64_t cw = background ? tw + 1 : tw, ch = background ? th + 1 : th;
    window.assign(static_cast<std::size_t>(cw * ch * ps), 0);
    // The whole window is copied before any write, since a pixel may read from rows that the
    // mapping has already overwritten.
    for (int64_t y = w.ymin; y <= w.ymax; ++y)
        dib->RowSegmentGet(cx + w.xmin, cy + y, tw, window.data() + (y - w.ymin) * cw * ps, tw * ps, PX_PIXEL_UNPACKED);
    if (background) {
        const uint8_t* fill = background->Data();
        // Runs over ch rows, so it also fills the corner where the extra column and row meet; the
        // row loop below can stop at tw.
        for (int64_t i = 0; i < ch; ++i)
            std::memcpy(window.data() + (i * cw + tw) * ps, fill, static_cast<std::size_t>(ps));
        for (int64_t j = 0; j < tw; ++j)
            std::memcpy(window.data() + (th * cw + j) * ps, fill, static_cast<std::size_t>(ps));
    }
    // Signedness matters for the interpolation, which does arithmetic on the samples.
    ORb_FX_with_sample(bytes, dib->IsSignedGet() != 0,
                       [&](auto sample) { map_window<decltype(sample)>(self, w, window.data(), cw, ps); });
}

// --- Pinch ------------------------------------------------------------------------------------

PXIPPinchOptions::PXIPPinchOptions(PXDIB* d, int64_t x, int64_t y, int64_t radius, float s, bool interp,
                                   const PXPixel* bg, const PXIPArea& area)
    : PXIP3DOptions(d, x, y, interp, bg, area), strength(s) {
    R = std::max<int64_t>(radius, 0);
    const double r = static_cast<double>(R);
    // Near zero strength the formula below tends to 0 / 0, so the table is set to the identity
    // directly.
    if (s * s < 1e-12) {
        table_build([](int64_t i) { return i == 0 ? 0.0 : 1.0; });
        return;
    }
    const float c = s / 2;
    strength = c;
    const double e = std::exp(-c);
    // Both branches are the same quotient with the signs arranged differently, and both tend to 1
    // at the rim. Halfway out, s = 2 gives about 1.24 (reads farther out, shrinking the middle)
    // and s = -2 about 0.76 (enlarging it).
    table_build([&](int64_t i) {
        if (i == 0) return 0.0;
        const double f = static_cast<double>(i) / r;
        return s < 0 ? (std::exp(-c * f) - 1) / ((e - 1) * f) : (1 - std::exp(-c * f)) / ((1 - e) * f);
    });
}

void PXIPPinchOptions::run() { apply_as(*this); }

// --- Waves ------------------------------------------------------------------------------------

PXIPRadialWaveOptions::PXIPRadialWaveOptions(PXDIB* d, int64_t x, int64_t y, float A, float F, float phi, float damp,
                                             bool interp, const PXPixel* bg, const PXIPArea& area)
    : PXIP3DOptions(d, x, y, interp, bg, area) {
    double most = 0;
    for (int64_t px : {left, right})
        for (int64_t py : {top, bottom}) {
            const auto dx = static_cast<double>(px - cx), dy = static_cast<double>(py - cy);
            most = std::max(most, dx * dx + dy * dy);
        }
    // There is no radius argument: R is the distance from the centre to the area's farthest
    // corner, rounded. It must be known before the wave table is set up.
    R = static_cast<int64_t>(std::sqrt(most) + 0.5);
    wave table_of(R, A, F, phi, damp);
    table_build([&](int64_t) { return table_of.next(); });
}

void PXIPRadialWaveOptions::run() { apply_as(*this); }

PXIPDirectionalWaveOptions::PXIPDirectionalWaveOptions(PXDIB* d, float angle, float A, float F, float phi, float damp,
                                                       bool interp, const PXPixel* bg, const PXIPArea& area)
    : PXIP3DOptions(d, 0, 0, interp, bg, area) {
    const auto w = static_cast<double>(width), h = static_cast<double>(height);
    // The area's diagonal: 300 x 400 gives 500.
    R = static_cast<int64_t>(std::sqrt(w * w + h * h + 0.5));
    const double off = static_cast<double>(angle) - 1.570796327;
    // At a right angle the tangent blows up, so radius_get() uses the column offset instead.
    if (off * off < 1e-12) {
        vertical = true;
    } else {
        tan = std::tan(angle);
        // Dividing dy - dx * tan by this gives the signed distance from the line through the
        // origin at the given angle.
        sec = std::sqrt(tan * tan + 1);
    }
    sin = std::sin(angle);
    cos = std::cos(angle);
    // In pixels: a frequency of 0.02 gives 50. A value that is not positive means no usable
    // period, and radius_get() and reach() use R instead. Set before table_build(), which reads it
    // through reach().
    period = F * F < 1e-12f ? -1.0 : 1.0 / F;
    wave table_of(R, A, F, phi, damp);
    table_build([&](int64_t) { return table_of.next(); });
}

double PXIPDirectionalWaveOptions::radius_get(int64_t dx, int64_t dy) const {
    if (vertical) return static_cast<double>(dx);
    double r = (static_cast<double>(dy) - static_cast<double>(dx) * tan) / sec;
    if (!(r < 0)) return r;
    const double p = period > 0 ? period : static_cast<double>(R);
    if (!(p > 0)) return r;
    // Raised by whole periods: step by step while that is short, else in one product (a period far
    // below the radius would take too many steps, or none that change it).
    const double steps = std::ceil(-r / p);
    if (steps <= 64) {
        while (r < 0) r += p;
        return r;
    }
    r += steps * p;
    // Rounding in the product can leave r slightly below 0.
    return r < 0 ? 0 : r;
}

// A small negative distance is raised to almost a full period, beyond what the corners may show,
// so the table must cover the period too.
double PXIPDirectionalWaveOptions::reach() const {
    const double p = period > 0 ? period : static_cast<double>(R);
    return std::max(PXIP3DOptions::reach(), p);
}

void PXIPDirectionalWaveOptions::run() { apply_as(*this); }

// --- Cylinder and sphere ----------------------------------------------------------------------

PXIPCylinderOptions::PXIPCylinderOptions(PXDIB* d, int64_t position, int64_t radius, int64_t depth, bool h, bool interp,
                                         const PXPixel* bg, const PXIPArea& area)
    : PXIP3DOptions(d, h ? 0 : position, h ? position : 0, interp, bg, area), horizontal(h) {
    const dome table_of(radius, depth);
    // The dome's R replaces the radius argument: it is the half width of the visible cap.
    R = table_of.R;
    if (R > 0) table_build(table_of);
}

// Limits the window across the axis and lets it run the full length of the area along it.
void PXIPCylinderOptions::bounds_get(int64_t* xmin, int64_t* xmax, int64_t* ymin, int64_t* ymax) const {
    if (horizontal) {
        *xmin = left - cx;
        *xmax = right - cx;
        *ymin = 1 - R;
        *ymax = R - 1;
    } else {
        *xmin = 1 - R;
        *xmax = R - 1;
        *ymin = top - cy;
        *ymax = bottom - cy;
    }
}

void PXIPCylinderOptions::run() { apply_as(*this); }

PXIPSphereOptions::PXIPSphereOptions(PXDIB* d, int64_t x, int64_t y, int64_t radius, int64_t depth, bool interp,
                                     const PXPixel* bg, const PXIPArea& area)
    : PXIP3DOptions(d, x, y, interp, bg, area) {
    // Same table as the cylinder, but the inherited source rule scales both axes instead of one.
    const dome table_of(radius, depth);
    R = table_of.R;
    if (R > 0) table_build(table_of);
}

void PXIPSphereOptions::run() { apply_as(*this); }

// --- Parabola ---------------------------------------------------------------------------------

PXIPParabolaOptions::PXIPParabolaOptions(PXDIB* d, int64_t x, int64_t y, float curvature, int64_t semi_x,
                                         int64_t semi_y, bool interp, const PXPixel* bg, const PXIPArea& area)
    : PXIP3DOptions(d, x, y, interp, bg, area),
      A(static_cast<double>(std::max<int64_t>(semi_x, 0))),
      B(static_cast<double>(std::max<int64_t>(semi_y, 0))) {
    // The table is indexed along the longer half axis; radius_get() stretches the shorter one to
    // match. If both are 0 the table stays empty, which also keeps radius_get() from being reached
    // with 0 / 0.
    R = static_cast<int64_t>(std::max(A, B));
    if (R <= 0) return;
    const double r = static_cast<double>(R);
    const double q = std::sqrt(std::fabs(static_cast<double>(curvature))) / r;
    const double K = 4 * q * q * q * q, g = 1 / std::sqrt(K + 1);
    // Positive curvature rises from g at the centre to 1 at the rim, negative falls from near 2 -
    // g to 1. With R = 100 and curvature 5000, K = 1 and g is about 0.71, so the centre factor is
    // 0.71 or about 1.29. Index i + 1 makes the last entry of the negative form exactly the rim.
    table_build([&](int64_t i) {
        const double f = static_cast<double>(curvature > 0 ? i : i + 1) / r;
        const double s = std::sqrt(f * f * K + 1) * g;
        return curvature > 0 ? s : 2 - s;
    });
}

// Scales the ellipse to a circle of radius R: with A = 100 and B = 50, offset (0, 25) has radius
// 50 and (0, 50) has 100, the rim.
double PXIPParabolaOptions::radius_get(int64_t dx, int64_t dy) const {
    const auto x = static_cast<double>(dx), y = static_cast<double>(dy);
    if (A > B) {
        const double s = y * A / B;
        return std::sqrt(x * x + s * s);
    }
    const double s = x * B / A;
    return std::sqrt(y * y + s * s);
}

void PXIPParabolaOptions::bounds_get(int64_t* xmin, int64_t* xmax, int64_t* ymin, int64_t* ymax) const {
    *xmin = static_cast<int64_t>(1 - A);
    *xmax = static_cast<int64_t>(A - 1);
    *ymin = static_cast<int64_t>(1 - B);
    *ymax = static_cast<int64_t>(B - 1);
}

void PXIPParabolaOptions::run() { apply_as(*this); }

// --- Implementations --------------------------------------------------------------------------

PXDIB* ORb_FX_pinch_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t radius, float strength, bool interpolate,
                        const PXPixel* background, const PXIPArea& area) {
    // The constructor builds the table, apply() rewrites the DIB in place and the temporary ends
    // with the statement; the other effects below follow the same pattern and return the DIB they
    // were given.
    PXIPPinchOptions(dib, cx, cy, radius, strength, interpolate, background, area).apply();
    return dib;
}

PXDIB* ORb_FX_radial_wave_std(PXDIB* dib, int64_t cx, int64_t cy, float amplitude, float frequency, float phase,
                              float damping, bool interpolate, const PXPixel* background, const PXIPArea& area) {
    PXIPRadialWaveOptions(dib, cx, cy, amplitude, frequency, phase, damping, interpolate, background, area).apply();
    return dib;
}

PXDIB* ORb_FX_directional_wave_std(PXDIB* dib, float angle, float amplitude, float frequency, float phase,
                                   float damping, bool interpolate, const PXPixel* background, const PXIPArea& area) {
    PXIPDirectionalWaveOptions(dib, angle, amplitude, frequency, phase, damping, interpolate, background, area).apply();
    return dib;
}

PXDIB* ORb_FX_cylinder_std(PXDIB* dib, int64_t position, int64_t radius, int64_t depth, bool horizontal,
                           bool interpolate, const PXPixel* background, const PXIPArea& area) {
    // The position is a row when horizontal is set, otherwise a column.
    PXIPCylinderOptions(dib, position, radius, depth, horizontal, interpolate, background, area).apply();
    return dib;
}

PXDIB* ORb_FX_sphere_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t radius, int64_t depth, bool interpolate,
                         const PXPixel* background, const PXIPArea& area) {
    // The sign of the depth picks the dome's form: positive enlarges the middle, negative shrinks
    // it.
    PXIPSphereOptions(dib, cx, cy, radius, depth, interpolate, background, area).apply();
    return dib;
}

PXDIB* ORb_FX_parabola_std(PXDIB* dib, int64_t cx, int64_t cy, float curvature, int64_t semi_x, int64_t semi_y,
                           bool interpolate, const PXPixel* background, const PXIPArea& area) {
    PXIPParabolaOptions(dib, cx, cy, curvature, semi_x, semi_y, interpolate, background, area).apply();
    return dib;
}
