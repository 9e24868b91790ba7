// Lens flare: the reflections of a bright light in a lens, painted onto an RGB image. Halos and
// coloured rings sit on the axis from the light through the image's centre; a glow with streaks
// marks the light itself. Every element only lightens: a sample changes when the blend makes it
// brighter. The streaks' random lengths come from a generator the call owns, seeded with 0, so a
// call gives the same picture every time and on any thread.
//
// Profiles are kept only for the distances the area's pixels can reach from an element's centre,
// and streaks are walked only where they cross the area, so a huge brightness or a light far away
// costs no more than the image.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ip_fx.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

namespace {

using E = PXFXFlareElement;
using Ring = PXFXFlareRing;

constexpr E kHalosA[] = {
    {1, 1, 0, 0.0004, -0.1, 0.005, 0.05, 2},   {0, 0, 1, 0.0001, 0.35, 0.08, 0.5, 2},
    {0, 0, 1, 0.0005, 0.5, 0.04, 0.003, 3},    {0, 0, 1, 0.0003, 0.65, 0.06, 0.05, 1},
    {0, 0, 1, 0.0005, 0.75, 0.4, -0.2, 2},     {0, 1, 1, 0.0008, 1, 0.2, -0.2, 3},
    {0, 1, 1, 0.0005, 1.25, 0.3, -0.5, 4},     {1, 1, 0, 0.0007, 1.42, 0.02, 0.0002, 3},
    {1, 1, 0, 0.001, 1.45, 0.02, 0.0002, 3},   {1, 1, 0, 0.0003, 1.5, 0.02, 0.004, 3},
    {0, 1, 1, 0.0004, 1.62, 0.05, 0.001, 4},   {0, 0, 1, 0.0004, 1.64, 0.8, -0.5, 0.5},
    {1, 1, 0, 0.0012, 1.9, 0.002, 0.00001, 4},
};
constexpr E kHalosB[] = {{1, 1, 1, 0.00001, 0, 0, 0.004, 3}};
constexpr E kHalosC[] = {
    {0, 0, 1, 0.0001, 0.4, 0.08, 0.5, 2},    {0, 0, 1, 0.0005, 0.5, 0.04, 0.003, 3},
    {0, 0, 1, 0.0003, 0.6, 0.06, 0.05, 1},   {0, 0, 1, 0.0004, 1.64, 0.8, -0.4, 0.5},
    {0.2, 1, 1, 0.003, 1.9, 0.2, -0.008, 1},
};
constexpr Ring kRingsA[] = {{0.0005, 0, 0.0005, 0.2f}, {0.0012, 1.75, 0.0003, 0.03f}, {0.003, 2, 0.0006, 0.05f}};
constexpr Ring kRingsB[] = {{0.011, 0, 0.003, 0.2f}};
constexpr Ring kRingsC[] = {{0.002, 1.9, 0.0006, 0.05f}};

constexpr PXFXLensPreset kPresets[] = {
    {0, 0, {1, 1, 1, 0.005, 0, 0.2, 0.1, 3}, kHalosA, 13, kRingsA, 3, 0},
    {0, 0, {0.6, 1, 0.9, 0.005, 0, 0.2, 0.1, 3}, kHalosA, 13, kRingsA, 3, 1},
    {0, 0, {1, 1, 1, 0.005, 0, 0.2, 0.1, 3}, kHalosB, 1, kRingsB, 1, 1},
    {0, 0, {1, 0.9, 0.9, 0.01, 0, 0.2, 0.1, 3}, kHalosC, 5, kRingsC, 1, 0},
};

constexpr double kHexAngle = 0.5235983333333333;  // 30 degrees, as the shape was designed

// A radial profile over the whole distances [first, first + size) of a last index n.
struct profile {
    int64_t n = 0;
    int64_t first = 0;
    std::vector<double> values;
    double at(int64_t i) const {
        const int64_t k = i - first;
        return k >= 0 && k < std::ssize(values) ? values[static_cast<std::size_t>(k)] : 0.0;
    }
    double lookup(double d) const {
        const auto i = static_cast<int64_t>(d);
        const double f = d - static_cast<double>(i);
        return i + 1 < n ? (1 - f) * at(i) + f * at(i + 1) : (1 - f) * at(i);
    }
};

struct point {
    double x, y;
};

// Colour samples of a ring, outer edge first: red, green, blue, alpha.
using ring_colours = std::vector<std::array<float, 4>>;

class flare_painter {
public:
    flare_painter(PXDIB* dib, const PXIPRect& r) : dib_(dib), r_(r) {
        const int64_t bits = dib->StorageBitsGet();
        const bool is_signed = dib->IsSignedGet() != 0 && bits > 8;
        nc_ = dib->ChannelCount();
        bytes_ = bits / 8;
        signed_ = is_signed;
        if (bits == 8) {
            lo_ = 0, range_ = 255, min_ = 0, max_ = 255;
        } else if (bits == 16) {
            lo_ = is_signed ? -32767 : 0, range_ = is_signed ? 65534 : 65535;
            min_ = is_signed ? -32767 : 0, max_ = is_signed ? 32767 : 65535;
        } else {
            lo_ = is_signed ? -2147483647.0 : 0, range_ = is_signed ? 4294967294.0 : 4294967295.0;
            min_ = is_signed ? -2147483647.0 : 0, max_ = is_signed ? 2147483647.0 : 4294967295.0;
        }
    }

    void blend(int64_t x, int64_t y, float alpha, const double* colour) {
        if (alpha != alpha) return;
        auto* row = static_cast<uint8_t*>(dib_->RowPtrGetForWrite(y)) + x * nc_ * bytes_;
        const float a = std::min(alpha, 1.0f);
        ORb_FX_with_sample(bytes_, signed_, [&](auto sample) {
            using T = decltype(sample);
            T* p = reinterpret_cast<T*>(row);
            for (int c = 0; c < 3; ++c) {
                const double s = static_cast<double>(p[c]);
                const double v = std::trunc(s * (1.0 - a) + lo_ + colour[c] * range_ * alpha + 0.5);
                if (v > s) p[c] = static_cast<T>(std::clamp(v, min_, max_));
            }
        });
    }

    // The area's pixels within a square of half side n about the centre, as f(x, y, dx, dy).
    template <class F>
    void square(point c, double n, F&& f) {
        const double x0 = std::max<double>(r_.left, std::ceil(c.x - n)), x1 = std::min<double>(r_.right, c.x + n);
        const double y0 = std::max<double>(r_.top, std::ceil(c.y - n)), y1 = std::min<double>(r_.bottom, c.y + n);
        if (!(x0 <= x1 && y0 <= y1)) return;
        for (auto y = static_cast<int64_t>(y0); y <= static_cast<int64_t>(y1); ++y)
            for (auto x = static_cast<int64_t>(x0); x <= static_cast<int64_t>(x1); ++x)
                f(x, y, static_cast<double>(x) - c.x, static_cast<double>(y) - c.y);
    }

    // The whole distances an area pixel can have from c, bounded by last.
    void reach(point c, int64_t last, int64_t& first, int64_t& end) const {
        const double nx = std::clamp(c.x, static_cast<double>(r_.left), static_cast<double>(r_.right));
        const double ny = std::clamp(c.y, static_cast<double>(r_.top), static_cast<double>(r_.bottom));
        const double near = std::hypot(nx - c.x, ny - c.y);
        const double fx = std::max(std::abs(c.x - r_.left), std::abs(c.x - r_.right));
        const double fy = std::max(std::abs(c.y - r_.top), std::abs(c.y - r_.bottom));
        const double far = std::hypot(fx, fy);
        first = static_cast<int64_t>(std::min(std::floor(near), static_cast<double>(last)));
        end = static_cast<int64_t>(std::min(std::ceil(far) + 2, static_cast<double>(last) + 1));
        first = std::max<int64_t>(0, std::min(first, end));
    }

    void circle(point c, const profile& p, const double* colour) {
        const auto n = static_cast<double>(p.n);
        square(c, n, [&](int64_t x, int64_t y, double dx, double dy) {
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d <= n) blend(x, y, static_cast<float>(p.lookup(d)), colour);
        });
    }

    // A hexagon with two corners on the axis (ux, uy).
    void hexagon(point c, const profile& p, const double* colour, point axis) {
        const auto n = static_cast<double>(p.n);
        const double side = std::cos(kHexAngle) * n, slope = std::tan(kHexAngle);
        square(c, n, [&](int64_t x, int64_t y, double dx, double dy) {
            const double t = std::abs(-dx * axis.y + dy * axis.x), u = std::abs(dx * axis.x + dy * axis.y);
            if (t <= side && u <= n - t * slope)
                blend(x, y, static_cast<float>(p.lookup(std::min(std::sqrt(u * u + t * t), n))), colour);
        });
    }

    void ring(point c, int64_t e, const ring_colours& colours, float intensity) {
        const int64_t m = std::ssize(colours);
        const int64_t h = std::max<int64_t>(e - m + 1, 0);
        square(c, static_cast<double>(e), [&](int64_t x, int64_t y, double dx, double dy) {
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < static_cast<double>(h) || d > static_cast<double>(e)) return;
            const int64_t j = e - static_cast<int64_t>(d + 0.5);
            if (j < 0 || j >= m) return;
            const auto& s = colours[static_cast<std::size_t>(j)];
            const double colour[3] = {s[0], s[1], s[2]};
            blend(x, y, intensity * s[3], colour);
        });
    }

    // A streak from (x0, y0) to (x1, y1): the first point, then one point per step of the longer
    // side, the shorter side moving when its error passes the step count. Only the steps whose
    // point can fall in the area are walked.
    void streak(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const double* colour) {
        const int64_t ax = std::abs(x1 - x0), ay = std::abs(y1 - y0), sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
        const int64_t N = std::max(ax, ay);
        const auto put = [&](int64_t x, int64_t y) {
            if (x >= r_.left && x <= r_.right && y >= r_.top && y <= r_.bottom) blend(x, y, 0.05f, colour);
        };
        put(x0, y0);
        if (N == 0) return;
        // Moves of a side after step k: ceil(k a / N) - 1 (the longer side: k - 1).
        const auto moved = [N](int64_t k, int64_t a) -> int64_t {
            if (a == 0) return 0;
            const __int128 p = static_cast<__int128>(k) * a;
            return static_cast<int64_t>((p + N - 1) / N) - 1;
        };
        const bool along_x = ax >= ay;
        const int64_t c0 = along_x ? x0 : y0, s = along_x ? sx : sy;
        const int64_t lo = along_x ? r_.left : r_.top, hi = along_x ? r_.right : r_.bottom;
        int64_t k0 = s > 0 ? lo - c0 : c0 - hi, k1 = s > 0 ? hi - c0 : c0 - lo;
        k0 = std::max<int64_t>(k0 + 1, 1);
        k1 = std::min<int64_t>(k1 + 1, N);
        for (int64_t k = k0; k <= k1; ++k) put(x0 + sx * moved(k, ax), y0 + sy * moved(k, ay));
    }

private:
    PXDIB* dib_;
    const PXIPRect& r_;
    int64_t nc_ = 3, bytes_ = 1;
    bool signed_ = false;
    double lo_ = 0, range_ = 255, min_ = 0, max_ = 255;
};

// A natural cubic spline through six control points per component, sampled m times from the
// first point to the last.
ring_colours ring_spline(int64_t m) {
    static constexpr float kPoints[6][4] = {{1, 0, 0, 0},       {1, 0.2f, 0, 1},    {1, 0.8f, 0, 1},
                                            {0.2f, 0.8f, 1, 1}, {0.8f, 0, 0.8f, 0}, {0.8f, 0, 0.8f, 0}};
    ring_colours out;
    if (m <= 0) return out;
    double slopes[4][6];
    for (int c = 0; c < 4; ++c) {
        double y[6], rhs[6], diag[6], sup[6];
        for (int i = 0; i < 6; ++i) y[i] = kPoints[i][c];
        rhs[0] = 3 * (y[1] - y[0]);
        rhs[5] = 3 * (y[5] - y[4]);
        for (int i = 1; i < 5; ++i) rhs[i] = 3 * (y[i + 1] - y[i - 1]);
        // The tridiagonal system 2 1 / 1 4 1 / ... / 1 2, solved forward then back.
        diag[0] = 2, sup[0] = 1;
        for (int i = 1; i < 6; ++i) {
            const double b = i == 5 ? 2 : 4;
            const double w = 1 / diag[i - 1];
            diag[i] = b - w * sup[i - 1];
            rhs[i] -= w * rhs[i - 1];
            sup[i] = 1;
        }
        double* D = slopes[c];
        D[5] = rhs[5] / diag[5];
        for (int i = 4; i >= 0; --i) D[i] = (rhs[i] - sup[i] * D[i + 1]) / diag[i];
    }
    const double step = m > 1 ? 5.0 / static_cast<double>(m - 1) : 1.0;
    int segment = 0;
    double t = 0;
    while (std::ssize(out) < m - 1 && segment < 5) {
        if (t < 0.999999) {
            std::array<float, 4> s{};
            for (int c = 0; c < 4; ++c) {
                const double y0 = kPoints[segment][c], y1 = kPoints[segment + 1][c];
                const double d0 = slopes[c][segment], d1 = slopes[c][segment + 1];
                s[c] = static_cast<float>(y0 + d0 * t + (3 * (y1 - y0) - 2 * d0 - d1) * t * t +
                                          (d0 + d1 - 2 * (y1 - y0)) * t * t * t);
            }
            out.push_back(s);
            t += step;
        } else {
            t -= 1;
            ++segment;
        }
    }
    while (std::ssize(out) < m) out.push_back({kPoints[5][0], kPoints[5][1], kPoints[5][2], kPoints[5][3]});
    return out;
}

// A double's integer part held well inside the int64 range.
int64_t coordinate(double v) { return std::clamp<int64_t>(ORb_FX_trunc(v), -(int64_t{1} << 52), int64_t{1} << 52); }

}  // namespace

const PXFXLensPreset& ORb_FX_lens_preset(int32_t type) { return kPresets[type >= 1 && type <= 3 ? type : 0]; }

PXDIB* ORb_FX_lens_flare_std(PXDIB* dib, int64_t fx, int64_t fy, const PXFXLensPreset& preset, const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    flare_painter paint(dib, r);
    const double cx = static_cast<double>(dib->WidthGet() / 2), cy = static_cast<double>(dib->HeightGet() / 2);
    const double L = std::trunc(std::sqrt(cx * cx + cy * cy) * 100);
    const double lx = static_cast<double>(fx), ly = static_cast<double>(fy);
    const double dx = cx - lx, dy = cy - ly, e2 = dx * dx + dy * dy;
    const point axis = e2 <= 1e-12 ? point{0, 1} : point{dx / std::sqrt(e2), dy / std::sqrt(e2)};
    const auto at = [&](double p) {
        return point{std::trunc(cx + (lx - cx) * (1 - p)), std::trunc(cy + (ly - cy) * (1 - p))};
    };
    const double hi = preset.halo_intensity;

    // 1. Halos.
    for (int64_t k = 0; k < preset.halo_count; ++k) {
        const E& h = preset.halos[k];
        const point c = at(h.position);
        profile p;
        p.n = ORb_FX_trunc(L * h.size + 0.5);
        const double q = p.n > 0 ? std::pow(h.size * 10000 / static_cast<double>(p.n), h.power) : 0;
        const auto plain = [&](int64_t i) {
            const double v = (i == 0 ? 0 : q * h.amplitude * std::pow(static_cast<double>(i), h.power)) + h.offset;
            return std::max(v * hi, 0.0);
        };
        int64_t end = 0;
        paint.reach(c, p.n, p.first, end);
        for (int64_t i = p.first; i < end; ++i) {
            // The soft rim halves the value of the pixel before, the last three of a positive halo.
            double v = plain(i);
            if (h.amplitude > 0 && i >= p.n - 3 && i > 1) {
                const int64_t start = std::max<int64_t>(std::max<int64_t>(p.n - 4, 1), 1);
                v = plain(start);
                for (int64_t j = start + 1; j <= i; ++j) v *= 0.5;
            }
            p.values.push_back(v);
        }
        const double colour[3] = {h.r, h.g, h.b};
        if (preset.hexagon == 1)
            paint.hexagon(c, p, colour, axis);
        else
            paint.circle(c, p, colour);
    }

    // 2. Rings.
    for (int32_t k = 0; k < preset.ring_count; ++k) {
        const Ring& g = preset.rings[k];
        const ring_colours colours = ring_spline(ORb_FX_trunc(L * g.width + 0.5));
        paint.ring(at(g.position), ORb_FX_trunc(L * g.size + 0.5), colours, static_cast<float>(g.intensity * hi));
    }

    // 3. The main glow.
    platform::crt::generator random(0);
    const E& main = preset.main;
    const double beta = preset.brightness;
    const point centre = at(main.position);
    profile glow;
    glow.n = ORb_FX_trunc(L * main.size * beta);
    {
        const auto n = static_cast<double>(glow.n);
        const double c = beta + 1, d = (n - 0.05 * n * n) * c / (0.05 - c), e = d / c;
        int64_t end = 0;
        paint.reach(centre, glow.n, glow.first, end);
        for (int64_t i = glow.first; i < end; ++i) {
            const auto x = static_cast<double>(i);
            glow.values.push_back(i == 0 ? c : std::max<double>(static_cast<float>((x + d) / (x * x + e) - 0.05), 0.0));
        }
    }
    const double colour[3] = {main.r, main.g, main.b};
    const int64_t half = (glow.n + 1) / 2;
    const auto streak = [&](double phi, double spread, double base) {
        const double len = static_cast<double>(half) * (random.next() * spread / 32767 + base);
        const double ex = len * std::cos(phi), ey = len * std::sin(phi);
        paint.streak(coordinate(lx + ex), coordinate(ly + ey), coordinate(lx - ex), coordinate(ly - ey), colour);
    };
    if (preset.hexagon != 1) {
        // 4. Random streaks, thicker about the four axes, then the round glow.
        int64_t a = 0;
        while (a <= 360) {
            const bool near_axis =
                a < 10 || (a > 80 && a < 100) || (a > 170 && a < 190) || (a > 260 && a < 280) || a > 350;
            const int64_t k = near_axis ? 2 : 90;
            a += k * random.next() / 32767 + 1;
            streak(static_cast<double>(a) / 360 * 3.14159, 0.3, 0.7);
        }
        paint.circle(centre, glow, colour);
    } else {
        // 5. A six-pointed star about the axis, then the hexagonal glow.
        const double theta = std::atan2(axis.y, axis.x);
        for (int i = 1; i <= 3; ++i)
            for (int j = 0; j < 20; ++j) {
                const double phi = i * 1.0471966666666666 + theta + (random.next() / 32767.0 - 1) * 0.1;
                streak(phi, 0.1, 0.2);
            }
        paint.hexagon(centre, glow, colour, axis);
    }
    for (int64_t y = r.top; y <= r.bottom; ++y) dib->RowFlush(y);
    dib->Flush();
    return dib;
}
