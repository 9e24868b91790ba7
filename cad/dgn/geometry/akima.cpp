/*
 * Fits piecewise cubics to x, y and z separately, with the chord lengths between the vertices as
 * their common parameter, and samples them into points. strokeAkimaCurve measures the chords once,
 * has computeAkimaCoefficients solve each coordinate over them and evaluates the three results at
 * the same parameter. An interval leaves out its own end, which the next interval or the closing
 * vertex supplies.
 */
#include "geometry/akima.h"

#include <cmath>

namespace dgn {

AkimaCoefficients computeAkimaCoefficients(const std::vector<double>& y, const std::vector<double>& h) {
    const std::size_t n = y.size();
    AkimaCoefficients c;
    c.value = y;
    c.slope.assign(n > 0 ? n - 1 : 0, 0.0);
    c.tangent.assign(n, 0.0);
    c.quadratic.assign(n, 0.0);
    c.cubic.assign(n, 0.0);
    if (n < 5) return c;
    for (std::size_t i = 0; i + 1 < n; ++i) c.slope[i] = h[i] == 0.0 ? 0.0 : (y[i + 1] - y[i]) / h[i];
    const std::vector<double>& m = c.slope;
    for (std::size_t i = 2; i + 2 < n; ++i) {
        // Each slope is weighted by the change on the other side of the vertex, so the tangent
        // follows the straighter side: slopes 0, 0, 1, 3 give w1 = 2, w2 = 0 and tangent 0.
        const double w1 = std::fabs(m[i + 1] - m[i]), w2 = std::fabs(m[i - 1] - m[i - 2]);
        c.tangent[i] = w1 + w2 != 0.0 ? (w2 * m[i] + w1 * m[i - 1]) / (w1 + w2) : (m[i] + m[i + 1]) / 2;
    }
    // Stops one short of the tangents, because interval i also needs tangent i + 1.
    for (std::size_t i = 2; i + 3 < n; ++i) {
        if (h[i] == 0.0) continue;
        const double mi = (y[i + 1] - y[i]) / h[i];
        c.quadratic[i] = (3 * mi - 2 * c.tangent[i] - c.tangent[i + 1]) / h[i];
        c.cubic[i] = (c.tangent[i] + c.tangent[i + 1] - 2 * mi) / (h[i] * h[i]);
    }
    return c;
}

bool strokeAkimaCurve(const OdGePoint3dArray& p, double d, OdGePoint3dArray& out) {
    const std::size_t n = static_cast<std::size_t>(p.size());
    if (n < 5) return false;
    if (n == 5) {
        out.append(p[2]);
        out.append(p[2]);
        return true;
    }
    std::vector<double> h(n - 1), xs(n), ys(n), zs(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = p[static_cast<int>(i)].x;
        ys[i] = p[static_cast<int>(i)].y;
        zs[i] = p[static_cast<int>(i)].z;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) h[i] = p[static_cast<int>(i)].distanceTo(p[static_cast<int>(i + 1)]);
    const AkimaCoefficients cx = computeAkimaCoefficients(xs, h), cy = computeAkimaCoefficients(ys, h),
                            cz = computeAkimaCoefficients(zs, h);
    const auto at = [](const AkimaCoefficients& c, std::size_t k, double s) {
        return c.value[k] + c.tangent[k] * s + c.quadratic[k] * s * s + c.cubic[k] * s * s * s;
    };
    for (std::size_t k = 2; k + 3 < n; ++k) {
        long long steps = 1;
        if (d != 0.0) {
            const double wanted = std::ceil(0.25 * h[k] / d);
            // A NaN or a negative count adds nothing; the cap keeps every interval bounded.
            steps = !(wanted > 0) ? 0 : wanted > 10000 ? 10000 : static_cast<long long>(wanted);
        }
        if (steps <= 0) continue;
        for (long long j = 0; j < steps; ++j) {
            // h[k] = 10 and d = 0.5 give 5 steps, at s = 0, 2, 4, 6 and 8.
            const double s = static_cast<double>(j) * h[k] / static_cast<double>(steps);
            out.append(OdGePoint3d(at(cx, k, s), at(cy, k, s), at(cz, k, s)));
        }
    }
    out.append(p[static_cast<int>(n - 3)]);
    return true;
}

}  // namespace dgn
