/*
 * Turns a point in the unit square into a gradient colour. The evaluator takes its own copy of the
 * keys, and index() must run once they are in place, because blend() searches the table it builds.
 * Each shape method places the point, reduces it to one fraction t and hands that to blend(),
 * which mixes two neighbouring keys. colorAt() picks the shape from the stored mode and clamps the
 * point first, while the free functions for a single shape pass it on as given.
 */
#include "gradient_color.h"

#include <algorithm>
#include <cmath>

namespace dgn {

namespace {

constexpr double kAngleTolerance = 1e-10;
constexpr double kFractionTolerance = 1e-10;

OdCmEntityColor white() { return OdCmEntityColor(255, 255, 255); }

// The NaN test is needed because NaN fails both comparisons and would come through unchanged.
double unit(double v) { return std::isnan(v) ? 0.0 : v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// Half up: the floor, plus one when what is left is at least a half; then held to 0..255 (a
// blend beyond the last key can overshoot either way).
OdUInt8 channel(double v) {
    if (!(v >= 0.0)) return 0;  // below 0, or not a number
    if (v >= 255.0) return 255;
    double whole = std::floor(v);
    if (v - whole >= 0.5) whole += 1.0;
    return static_cast<OdUInt8>(std::min(whole, 255.0));
}

}  // namespace

GradientEvaluator::GradientEvaluator(const OdDgGradientFillLinkage& gradient)
    : mode_(gradient.getGradientMode()), angle_(gradient.getGradientParameter()), invert_(gradient.getFlagBit0()) {
    const OdUInt32 count = gradient.getKeyCount();
    keys_.reserve(count);
    for (OdUInt32 i = 0; i < count; ++i) keys_.push_back(gradient.getKey(i));
    index();
}

GradientEvaluator::GradientEvaluator(const GradientKey* keys, std::size_t count, bool invert)
    : invert_(invert), keys_(keys, keys + count) {
    index();
}

// The running maximum never falls, even when the keys are out of order, so blend() can search it
// by halves. Positions 0, 0.7, 0.3, 1 give 0, 0.7, 0.7, 1.
void GradientEvaluator::index() {
    reach_.clear();
    reach_.reserve(keys_.size());
    double most = -INFINITY;
    for (const GradientKey& k : keys_) {
        if (k.position > most) most = k.position;
        reach_.push_back(most);
    }
}

OdGePoint2d GradientEvaluator::place(const OdGePoint2d& p) const {
    // An angle that is not finite turns nothing: there is no direction to take from it.
    if (!std::isfinite(angle_) || !(std::abs(angle_) > kAngleTolerance)) return p;
    const double c = std::cos(-angle_), s = std::sin(-angle_);
    const double x = p.x - 0.5, y = p.y - 0.5;
    // Shrinks the turned square to fit the unit square again: at 45 degrees the corner (1, 1)
    // lands on (1, 0.5), not beyond it.
    const double k = 1.0 / (std::abs(c) + std::abs(s));
    return OdGePoint2d(0.5 + k * (c * x - s * y), 0.5 + k * (s * x + c * y));
}

OdCmEntityColor GradientEvaluator::blend(double t) const {
    if (invert_) t = 1.0 - t;
    if (std::isnan(t)) t = 0.0;
    if (keys_.empty()) return white();
    // The first key whose fraction is at least t is the first whose running maximum is; without
    // one the walk ends on the last key.
    std::size_t at = std::size_t(std::lower_bound(reach_.begin(), reach_.end(), t) - reach_.begin());
    if (at >= keys_.size()) at = keys_.size() - 1;
    const GradientKey& current = keys_[at];
    // At the first key both are the same, so the span is 0 and any t before it gives that key's
    // plain colour.
    const GradientKey& previous = keys_[at == 0 ? 0 : at - 1];
    const double span = current.position - previous.position;
    // Past the last key the factor exceeds 1: keys at 0 and 0.5 with t 0.75 give 1.5, so channels
    // 100 and 200 become 250.
    const double factor = std::abs(span) > kFractionTolerance ? (t - previous.position) / span : 0.0;
    auto mix = [&](int shift) {
        const double a = double((previous.color >> shift) & 0xFFu), b = double((current.color >> shift) & 0xFFu);
        return channel(a + (b - a) * factor);
    };
    return OdCmEntityColor(mix(0), mix(8), mix(16));
}

OdCmEntityColor GradientEvaluator::linear(const OdGePoint2d& point) const { return blend(place(point).x); }

OdCmEntityColor GradientEvaluator::cylindrical(const OdGePoint2d& point) const {
    const double b = 2.0 * std::abs(place(point).x - 0.5);
    return blend(1.0 - b * b);
}

OdCmEntityColor GradientEvaluator::spherical(const OdGePoint2d& point) const {
    const OdGePoint2d p = place(point);
    // Doubled so that t reaches 0 at distance 0.5 from the centre; an unturned corner gives -1,
    // which inversion makes 2.
    const double d2 = 2.0 * std::hypot(p.x - 0.5, p.y - 0.5);
    return blend(1.0 - d2 * d2);
}

OdCmEntityColor GradientEvaluator::curved(const OdGePoint2d& point) const {
    const OdGePoint2d p = place(point);
    const double d = std::hypot(p.x - 0.5, p.y);
    const double t = 1.0 - d * d;
    // Measured from (0.5, 0), the far corners lie beyond distance 1; holding t at 0 keeps an
    // inverted gradient from running past 1.
    return blend(t < 0.0 ? 0.0 : t);
}

OdCmEntityColor GradientEvaluator::colorAt(const OdGePoint2d& point) const {
    const OdGePoint2d p(unit(point.x), unit(point.y));
    switch (mode_) {
        case gradientmode::kLinear: return linear(p);
        case gradientmode::kCurved:
        case gradientmode::kCurvedAlt: return curved(p);
        case gradientmode::kCylindrical: return cylindrical(p);
        case gradientmode::kSpherical: return spherical(p);
        default: return white();
    }
}

// Each call copies the keys and rebuilds the index, so one evaluator kept for many points is
// cheaper.
OdCmEntityColor linearGradientColor(const OdDgGradientFillLinkage& g, const OdGePoint2d& p) {
    return GradientEvaluator(g).linear(p);
}
OdCmEntityColor curvedGradientColor(const OdDgGradientFillLinkage& g, const OdGePoint2d& p) {
    return GradientEvaluator(g).curved(p);
}
OdCmEntityColor cylindricalGradientColor(const OdDgGradientFillLinkage& g, const OdGePoint2d& p) {
    return GradientEvaluator(g).cylindrical(p);
}
OdCmEntityColor sphericalGradientColor(const OdDgGradientFillLinkage& g, const OdGePoint2d& p) {
    return GradientEvaluator(g).spherical(p);
}

OdCmEntityColor gradientKeyColor(const GradientKey* keys, std::size_t count, double t) {
    return GradientEvaluator(keys, count).blend(t);
}

OdCmEntityColor gradientColorAt(const OdDgGradientFillLinkage* gradient, const OdGePoint2d& point) {
    if (!gradient) return white();
    return GradientEvaluator(*gradient).colorAt(point);
}

}  // namespace dgn
