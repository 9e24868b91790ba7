/*
 * Evaluates, samples and fits NURBS curves and surfaces. A curve's set() checks its input and
 * stores full knots, poles and weights; eval() then picks the span with findSpan, gets the degree
 * + 1 active functions from basis and sums the poles under them. samples() splits spans into
 * chords through eval(), and fitCubic solves for poles and passes them to set(). The 2D and 3D
 * classes convert points and forward to NurbCurve, while the surface keeps weight-multiplied
 * poles. Setters reject bad input through invalid() before they change a member.
 */
#include "cadkit/ge_nurbs.h"

#include <algorithm>
#include <cmath>

#include "cadkit/ge_arcs.h"

namespace {

// Callers rely on this not returning: the code after a failed check assumes the check held. The
// throw keeps the [[noreturn]] promise even if the error hook were to come back.
[[noreturn]] void invalid() {
    OdGeContext::gErrorFunc(eInvalidInput);
    throw OdError(eInvalidInput);  // gErrorFunc never returns
}

bool isFiniteValue(double v) { return std::isfinite(v); }

// Equal neighbours are allowed, since repeated knots are normal. An empty vector also passes, so
// callers compare the length with the pole count themselves.
bool validKnots(const std::vector<double>& k) {
    for (std::size_t i = 0; i < k.size(); ++i)
        if (!isFiniteValue(k[i]) || (i > 0 && k[i] < k[i - 1])) return false;
    return true;
}

// The span k in [p, n − 1] with U[k] ≤ u < U[k+1]; at the end of the domain the last non-empty one.
int findSpan(const std::vector<double>& U, int p, int n, double u) {
    // The search covers U[p] to U[n] only. upper_bound gives the first knot above u, so one before
    // it is the last knot not above u.
    auto first = U.begin() + p, last = U.begin() + n + 1;
    int k = static_cast<int>(std::upper_bound(first, last, u) - U.begin()) - 1;
    // At u = U[n] the search yields n, which the clamp lowers to n - 1; the loop then steps back
    // over empty spans. With p = 2, n = 5 and U = {0,0,0,1,2,2,2,2}, u = 2 goes 5, 4, 3 and stops
    // at the span [1,2].
    k = std::clamp(k, p, n - 1);
    while (k > p && U[k] >= U[k + 1]) --k;
    return k;
}

// Basis functions N[0..p] of span k at u and their first derivatives.
void basis(const std::vector<double>& U, int k, double u, int p, double* N, double* dN) {
    // Must stay kMaxDegree + 1, the size that callers give N and dN; raising the degree limit
    // alone would overrun these tables.
    constexpr int kMax = 33;
    double ndu[kMax][kMax], left[kMax], right[kMax];
    ndu[0][0] = 1;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - U[k + 1 - j];
        right[j] = U[k + j] - u;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            // The table has two uses: ndu[r][j] with r <= j holds the function values of degree j,
            // and ndu[j][r] below the diagonal holds the knot differences they were divided by.
            // Each difference covers the span [U[k], U[k + 1]], so it is above zero as long as
            // findSpan returned a non-empty span.
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    for (int r = 0; r <= p; ++r) {
        N[r] = ndu[r][p];
        double d = 0;
        // The derivative is p times the difference of two neighbouring functions of degree p - 1,
        // each over its saved knot difference. The first and last functions have one neighbour
        // only. For p = 1 on [0,1] at u = 0.25, N is {0.75, 0.25} and dN is {-1, 1}.
        if (r >= 1) d += ndu[r - 1][p - 1] / ndu[p][r - 1];
        if (r <= p - 1) d -= ndu[r][p - 1] / ndu[p][r];
        dN[r] = p * d;
    }
}

// DGN curves reach order 33.
constexpr int kMaxDegree = 32;

template <int D>
double distanceToSegment(const std::array<double, D>& p, const std::array<double, D>& a,
                         const std::array<double, D>& b) {
    double ab2 = 0, t = 0;
    for (int i = 0; i < D; ++i) {
        ab2 += (b[i] - a[i]) * (b[i] - a[i]);
        t += (p[i] - a[i]) * (b[i] - a[i]);
    }
    // When a and b coincide, as for a span that starts and ends at the same point, t = 0 makes
    // this the distance to a instead of a division by zero.
    t = ab2 > 0 ? std::clamp(t / ab2, 0.0, 1.0) : 0.0;
    double d2 = 0;
    for (int i = 0; i < D; ++i) {
        const double q = a[i] + t * (b[i] - a[i]) - p[i];
        d2 += q * q;
    }
    return std::sqrt(d2);
}

}  // namespace

OdGeKnotVector::OdGeKnotVector(int count, const double* knots, double tolerance) : tolerance_(tolerance) {
    for (int i = 0; i < count; ++i) knots_.append(knots[i]);
}

// Compares each knot with param itself, not with its neighbour, so a run of slowly drifting knots
// is not chained together beyond tolerance_.
int OdGeKnotVector::multiplicityAt(double param) const {
    int m = 0;
    for (double k : knots_)
        if (std::fabs(k - param) <= tolerance_) ++m;
    return m;
}

bool OdGeKnotVector::isValid() const { return validKnots(std::vector<double>(knots_.begin(), knots_.end())); }

namespace cadkit::ge::detail {

template <int D>
void NurbCurve<D>::set(int degree, const OdGeKnotVector& knots, const std::vector<Pt>& poles,
                       const std::vector<double>& weights, bool periodic) {
    const int n = static_cast<int>(poles.size());
    // The degree limit protects the fixed-size arrays in eval() and basis, and n >= degree + 1
    // gives a span its full set of poles.
    if (degree < 1 || degree > kMaxDegree || n < degree + 1) invalid();
    if (!weights.empty() && static_cast<int>(weights.size()) != n) invalid();
    // With positive weights and basis functions that are not negative, the denominator in eval()
    // stays above zero. Writing !(w > 0) catches NaN too, which w <= 0 would let through.
    for (double w : weights)
        if (!(w > 0) || !isFiniteValue(w)) invalid();
    for (const Pt& p : poles)
        for (double c : p)
            if (!isFiniteValue(c)) invalid();
    std::vector<double> U(knots.getArray().begin(), knots.getArray().end());
    if (!validKnots(U)) invalid();
    std::vector<Pt> P = poles;
    std::vector<double> W = weights;
    const int k = static_cast<int>(U.size());
    // A periodic curve that already has n + degree + 1 knots skips this branch and is stored as
    // given. The two lengths cannot be confused, because degree is at least 1.
    if (k != n + degree + 1) {
        // A periodic curve given with n + 1 knots: repeat the first `degree` poles after the last
        // and extend the knots by one period on each side.
        if (!periodic || k != n + 1) invalid();
        const double period = U[n] - U[0];
        if (!(period > 0)) invalid();
        std::vector<double> open;
        // Example with degree 2, four poles and knots {0,1,2,3,4}: the period is 4, so -2 and -1
        // go in front and 5 and 6 behind. That makes 9 knots for 6 poles, and the domain U[2] to
        // U[6] is still 0 to 4.
        for (int i = n - degree; i < n; ++i) open.push_back(U[i] - period);
        open.insert(open.end(), U.begin(), U.end());
        for (int i = 1; i <= degree; ++i) open.push_back(U[i] + period);
        U = std::move(open);
        for (int i = 0; i < degree; ++i) {
            P.push_back(poles[i]);
            if (!W.empty()) W.push_back(weights[i]);
        }
    }
    const int np = static_cast<int>(P.size());
    if (!(U[degree] < U[np])) invalid();  // an empty domain
    // The members are replaced after the last check, so a rejected call leaves the earlier curve
    // as it was.
    knots_ = std::move(U);
    poles_ = std::move(P);
    weights_ = std::move(W);
    degree_ = degree;
    periodic_ = periodic;
}

template <int D>
void NurbCurve<D>::eval(double u, Pt& point, Pt& derivative) const {
    if (!isValid()) invalid();
    const int n = static_cast<int>(poles_.size());
    // Parameters outside the domain give the end point and the derivative there; a periodic curve
    // is not wrapped round.
    u = std::clamp(u, startParam(), endParam());
    const int k = findSpan(knots_, degree_, n, u);
    double N[kMaxDegree + 1], dN[kMaxDegree + 1];
    basis(knots_, k, u, degree_, N, dN);
    double a[D] = {}, da[D] = {}, w = 0, dw = 0;
    for (int r = 0; r <= degree_; ++r) {
        // Only poles k - degree to k have a non-zero function on span k, so the sum costs degree +
        // 1 terms however many poles there are.
        const int i = k - degree_ + r;
        const double wi = weights_.empty() ? 1.0 : weights_[i];
        for (int c = 0; c < D; ++c) {
            a[c] += N[r] * wi * poles_[i][c];
            da[c] += dN[r] * wi * poles_[i][c];
        }
        w += N[r] * wi;
        dw += dN[r] * wi;
    }
    for (int c = 0; c < D; ++c) {
        point[c] = a[c] / w;
        // Quotient rule: with C = a / w, C' = (da - dw·C) / w. It reads point[c], so the division
        // above has to come first. Without weights w sums to 1 and dw to 0, apart from rounding.
        derivative[c] = (da[c] - dw * point[c]) / w;
    }
}

template <int D>
typename NurbCurve<D>::Pt NurbCurve<D>::eval(double u) const {
    Pt p, d;
    eval(u, p, d);
    return p;
}

template <int D>
std::vector<typename NurbCurve<D>::Pt> NurbCurve<D>::samples(double deviation) const {
    if (!isValid()) invalid();
    // The size of the control polygon stands for the radius of the rule.
    Pt lo = poles_[0], hi = poles_[0];
    for (const Pt& p : poles_)
        for (int c = 0; c < D; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
    double size = 0;
    for (int c = 0; c < D; ++c) size += (hi[c] - lo[c]) * (hi[c] - lo[c]);
    size = std::sqrt(size);
    // If the poles all coincide the curve is a single point, and 1.0 merely lets the flatness test
    // pass without asking for a deviation relative to size 0.
    const double d = size > 0 ? cadkit::ge::effectiveDeviation(deviation, size) : 1.0;

    // Distinct knots inside the domain become fixed sample points, because the curve may change
    // its shape or bend sharply there and a chord across one could hide it. The strict comparison
    // drops repeated knots.
    std::vector<double> breaks;
    for (double k : knots_)
        if (k >= startParam() && k <= endParam() && (breaks.empty() || k > breaks.back())) breaks.push_back(k);
    if (breaks.size() > static_cast<std::size_t>(cadkit::ge::kMaxSegments) + 1) {
        // More spans than the cap allows: keep an even selection of them, ends included.
        std::vector<double> kept;
        // The integer division maps 0 to the first break and kMaxSegments to the last. As last is
        // larger than kMaxSegments here, no index is picked twice.
        const std::size_t last = breaks.size() - 1;
        for (int i = 0; i <= cadkit::ge::kMaxSegments; ++i)
            kept.push_back(breaks[last * static_cast<std::size_t>(i) / cadkit::ge::kMaxSegments]);
        breaks = std::move(kept);
    }
    std::vector<Pt> out{eval(breaks.front())};
    // Counts the chords the result will have if nothing more is split; a split replaces one by two
    // and so adds one.
    int segments = static_cast<int>(breaks.size()) - 1;
    // Splits [t0, t1] until the chord stays within d of the curve at its quarter points.
    auto refine = [&](auto&& self, double t0, Pt p0, double t1, Pt p1, int depth) -> void {
        const double tm = (t0 + t1) / 2;
        const Pt pm = eval(tm);
        // The midpoint alone is not enough: an S-shaped piece can cross its chord there, and the
        // quarter points reveal the bulge on either side.
        const bool flat = distanceToSegment<D>(pm, p0, p1) <= d &&
                          distanceToSegment<D>(eval((t0 + tm) / 2), p0, p1) <= d &&
                          distanceToSegment<D>(eval((tm + t1) / 2), p0, p1) <= d;
        // The depth > 0 condition splits every span at least once while the segment cap allows,
        // even if three samples look flat. Depth 30 ends the recursion on pieces that will not
        // flatten, and once the cap is reached the remaining pieces are added as single chords.
        if ((flat && depth > 0) || depth >= 30 || segments >= cadkit::ge::kMaxSegments) {
            out.push_back(p1);
            return;
        }
        ++segments;
        self(self, t0, p0, tm, pm, depth + 1);
        self(self, tm, pm, t1, p1, depth + 1);
    };
    // refine finishes by adding the end of its interval, so out.back() is the start point of the
    // next span. The points are passed by value because push_back may move the storage that
    // out.back() refers to.
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i)
        refine(refine, breaks[i], out.back(), breaks[i + 1], eval(breaks[i + 1]), 0);
    return out;
}

// The member bodies live in this source file, so the two dimensions in use are instantiated here
// for other sources to link against.
template class NurbCurve<2>;
template class NurbCurve<3>;

// A cubic through the points with the given end tangents (global interpolation with end
// derivatives, chord-length parameters). The collocation matrix is banded and totally positive,
// so elimination needs no pivoting.
template <int D>
void fitCubic(const std::vector<std::array<double, D>>& input, std::array<double, D> t0, std::array<double, D> t1,
              double tol, NurbCurve<D>& curve) {
    using Pt = std::array<double, D>;
    auto dist = [](const Pt& a, const Pt& b) {
        double s = 0;
        for (int c = 0; c < D; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
        return std::sqrt(s);
    };
    std::vector<Pt> q;
    for (const Pt& p : input) {
        for (double c : p)
            if (!isFiniteValue(c)) invalid();
        // A point within tol of the last kept one is dropped, since a near-zero chord would give
        // two almost equal parameters. Only neighbours are compared, so a closed outline keeps its
        // closing point.
        if (q.empty() || dist(p, q.back()) > tol) q.push_back(p);
    }
    const int m = static_cast<int>(q.size()) - 1;
    if (m < 1) invalid();
    std::vector<double> u(m + 1, 0.0);
    // Parameters grow with the distance travelled: chords of 3 and 1 give 0, 0.75 and 1.
    for (int k = 1; k <= m; ++k) u[k] = u[k - 1] + dist(q[k], q[k - 1]);
    const double total = u[m];
    for (double& v : u) v /= total;
    u[m] = 1;

    // End tangents: the given direction scaled by the total chord length, or the chord's own.
    auto scaled = [&](Pt t, const Pt& from, const Pt& to) {
        double len = 0;
        for (double c : t) len += c * c;
        len = std::sqrt(len);
        // A zero or non-finite tangent counts as not given, and the first or last chord sets the
        // direction. The length becomes total because a curve run over [0,1] moves at about its
        // whole length per unit of parameter.
        if (!(len > 0) || !isFiniteValue(len)) {
            for (int c = 0; c < D; ++c) t[c] = to[c] - from[c];
            len = dist(to, from);
        }
        for (double& c : t) c *= total / len;
        return t;
    };
    t0 = scaled(t0, q[0], q[1]);
    t1 = scaled(t1, q[m - 1], q[m]);

    // There are m + 1 points and two end tangents to satisfy, hence m + 3 unknown poles.
    const int n = m + 3;  // poles
    std::vector<double> U(n + 4, 0.0);
    for (int i = 0; i < 4; ++i) U[n + i] = 1;
    // The inner points sit exactly on the inner knots. Three points give m = 2, n = 5 and nine
    // knots: four zeros, u[1] and four ones.
    for (int j = 1; j <= m - 1; ++j) U[3 + j] = u[j];

    // Row r holds columns r−1 .. r+2 at offsets 0..3.
    std::vector<std::array<double, 4>> a(n, std::array<double, 4>{});
    std::vector<Pt> rhs(n);
    // Valid only for c from r - 1 to r + 2; another column would fall outside the four stored
    // values.
    auto at = [&](int r, int c) -> double& { return a[r][c - r + 1]; };
    at(0, 0) = 1;
    rhs[0] = q[0];
    at(1, 0) = -1;
    at(1, 1) = 1;
    // A clamped cubic leaves its first pole with derivative 3·(P1 - P0) / U[4], so the tangent
    // fixes the step between the first two poles. Two points 3 apart with tangents along the chord
    // give steps of 1, so the poles lie at 0, 1, 2 and 3.
    for (int c = 0; c < D; ++c) rhs[1][c] = U[4] / 3 * t0[c];
    for (int k = 1; k <= m - 1; ++k) {
        double N[4], dN[4];
        const int span = findSpan(U, 3, n, u[k]);
        basis(U, span, u[k], 3, N, dN);
        for (int r = 0; r < 4; ++r) {
            const int col = span - 3 + r;
            // At the knot u[k] the span is normally k + 3, so the columns run from k to k + 3 and
            // fit the band. If rounding has made neighbouring parameters equal, the span moves on
            // and the fit is refused here.
            if (col < k || col > k + 3) invalid();
            at(k + 1, col) = N[r];
        }
        rhs[k + 1] = q[k];
    }
    at(m + 1, m + 1) = -1;
    at(m + 1, m + 2) = 1;
    for (int c = 0; c < D; ++c) rhs[m + 1][c] = (1 - U[n - 1]) / 3 * t1[c];
    at(m + 2, m + 2) = 1;
    rhs[m + 2] = q[m];

    // One entry lies below the diagonal, so clearing a column touches just the next row, and only
    // up to column i + 2, where row i ends.
    for (int i = 0; i + 1 < n; ++i) {
        const double pivot = at(i, i);
        if (std::fabs(pivot) < 1e-300) invalid();
        const double f = at(i + 1, i) / pivot;
        if (f == 0) continue;
        for (int c = i; c <= std::min(i + 2, n - 1); ++c) at(i + 1, c) -= f * at(i, c);
        for (int c = 0; c < D; ++c) rhs[i + 1][c] -= f * rhs[i][c];
    }
    std::vector<Pt> poles(n);
    // Back substitution from the last pole, which is already known to be the last point; each row
    // needs at most the two poles after it.
    for (int i = n - 1; i >= 0; --i) {
        Pt s = rhs[i];
        for (int c = i + 1; c <= std::min(i + 2, n - 1); ++c)
            for (int d = 0; d < D; ++d) s[d] -= at(i, c) * poles[c][d];
        for (int d = 0; d < D; ++d) poles[i][d] = s[d] / at(i, i);
    }
    OdArray<double> knots;
    for (double k : U) knots.append(k);
    // Goes through set() with no weights, so the result is an ordinary non-rational cubic and
    // curve is not touched if the fit failed earlier.
    curve.set(3, OdGeKnotVector(knots), poles, {}, false);
}

}  // namespace cadkit::ge::detail

namespace {

using cadkit::ge::detail::NurbCurve;

std::array<double, 3> arr(const OdGePoint3d& p) { return {p.x, p.y, p.z}; }
std::array<double, 3> arr(const OdGeVector3d& v) { return {v.x, v.y, v.z}; }
std::array<double, 2> arr(const OdGePoint2d& p) { return {p.x, p.y}; }
std::array<double, 2> arr(const OdGeVector2d& v) { return {v.x, v.y}; }
OdGePoint3d point(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }
OdGePoint2d point(const std::array<double, 2>& a) { return {a[0], a[1]}; }

template <class P>
auto toVector(const OdArray<P>& points) {
    // The return type of arr picks the array size, so one template serves 2D and 3D points.
    std::vector<decltype(arr(P()))> v;
    v.reserve(points.length());
    for (const P& p : points) v.push_back(arr(p));
    return v;
}

}  // namespace

// ---- OdGeNurbCurve3d ----

OdGeNurbCurve3d& OdGeNurbCurve3d::set(int degree, const OdGeKnotVector& knots, const OdArray<OdGePoint3d>& poles,
                                      const OdArray<double>& weights, bool isPeriodic) {
    c_.set(degree, knots, toVector(poles), std::vector<double>(weights.begin(), weights.end()), isPeriodic);
    return *this;
}

OdGeNurbCurve3d& OdGeNurbCurve3d::setFitData(const OdArray<OdGePoint3d>& points, const OdGeVector3d& startTangent,
                                             const OdGeVector3d& endTangent, const OdGeTol& tol) {
    cadkit::ge::detail::fitCubic<3>(toVector(points), arr(startTangent), arr(endTangent), tol.equalPoint(), c_);
    return *this;
}

OdGePoint3d OdGeNurbCurve3d::controlPointAt(int i) const {
    if (i < 0 || i >= numControlPoints()) throw OdError_InvalidIndex();
    // The index runs over the stored poles, which include the repeated ones at the end if a
    // periodic curve was given with n + 1 knots.
    return point(c_.poles_[i]);
}

double OdGeNurbCurve3d::weightAt(int i) const {
    if (i < 0 || i >= numControlPoints()) throw OdError_InvalidIndex();
    return c_.weights_.empty() ? 1.0 : c_.weights_[i];
}

OdGeKnotVector OdGeNurbCurve3d::knots() const {
    return OdGeKnotVector(static_cast<int>(c_.knots_.size()), c_.knots_.data());
}

OdGePoint3d OdGeNurbCurve3d::evalPoint(double param) const { return point(c_.eval(param)); }

OdGePoint3d OdGeNurbCurve3d::evalPoint(double param, OdGeVector3d& firstDerivative) const {
    std::array<double, 3> p, d;
    c_.eval(param, p, d);
    firstDerivative = {d[0], d[1], d[2]};
    return point(p);
}

void OdGeNurbCurve3d::getSamplePoints(double deviation, OdArray<OdGePoint3d>& points) const {
    // Cleared before sampling, so if samples() throws on an unset curve the caller is left with an
    // empty array rather than old points.
    points.clear();
    for (const auto& p : c_.samples(deviation)) points.append(point(p));
}

// ---- OdGeNurbCurve2d ----

OdGeNurbCurve2d& OdGeNurbCurve2d::set(int degree, const OdGeKnotVector& knots, const OdArray<OdGePoint2d>& poles,
                                      const OdArray<double>& weights, bool isPeriodic) {
    c_.set(degree, knots, toVector(poles), std::vector<double>(weights.begin(), weights.end()), isPeriodic);
    return *this;
}

OdGeNurbCurve2d& OdGeNurbCurve2d::setFitData(const OdArray<OdGePoint2d>& points, const OdGeVector2d& startTangent,
                                             const OdGeVector2d& endTangent, const OdGeTol& tol) {
    cadkit::ge::detail::fitCubic<2>(toVector(points), arr(startTangent), arr(endTangent), tol.equalPoint(), c_);
    return *this;
}

OdGePoint2d OdGeNurbCurve2d::evalPoint(double param) const { return point(c_.eval(param)); }

OdGePoint2d OdGeNurbCurve2d::evalPoint(double param, OdGeVector2d& firstDerivative) const {
    std::array<double, 2> p, d;
    c_.eval(param, p, d);
    firstDerivative = {d[0], d[1]};
    return point(p);
}

void OdGeNurbCurve2d::getSamplePoints(double deviation, OdArray<OdGePoint2d>& points) const {
    points.clear();
    for (const auto& p : c_.samples(deviation)) points.append(point(p));
}

// ---- OdGeNurbSurface ----

OdGeNurbSurface& OdGeNurbSurface::set(int degreeU, int degreeV, int numU, int numV, const OdArray<OdGePoint3d>& poles,
                                      const OdArray<double>& weights, const OdGeKnotVector& knotsU,
                                      const OdGeKnotVector& knotsV) {
    if (degreeU < 1 || degreeV < 1 || degreeU > kMaxDegree || degreeV > kMaxDegree) invalid();
    // The product is formed in long long because two large int counts could overflow and match the
    // pole count by accident.
    if (numU < degreeU + 1 || numV < degreeV + 1 || static_cast<long long>(numU) * numV != poles.length()) invalid();
    if (!weights.isEmpty() && weights.length() != poles.length()) invalid();
    std::vector<double> ku(knotsU.getArray().begin(), knotsU.getArray().end());
    std::vector<double> kv(knotsV.getArray().begin(), knotsV.getArray().end());
    if (!validKnots(ku) || !validKnots(kv)) invalid();
    if (static_cast<int>(ku.size()) != numU + degreeU + 1 || static_cast<int>(kv.size()) != numV + degreeV + 1)
        invalid();
    if (!(ku[degreeU] < ku[numU]) || !(kv[degreeV] < kv[numV])) invalid();
    std::vector<std::array<double, 4>> h(poles.length());
    for (int i = 0; i < poles.length(); ++i) {
        const double w = weights.isEmpty() ? 1.0 : weights[i];
        const OdGePoint3d& p = poles[i];
        if (!(w > 0) || !isFiniteValue(w) || !isFiniteValue(p.x) || !isFiniteValue(p.y) || !isFiniteValue(p.z))
            invalid();
        // Poles are stored multiplied by their weight with the weight in fourth place, so points,
        // partial derivatives and iso curves are plain linear sums with one division at the end.
        h[i] = {p.x * w, p.y * w, p.z * w, w};
    }
    homogeneous_ = std::move(h);
    knotsU_ = std::move(ku);
    knotsV_ = std::move(kv);
    degU_ = degreeU, degV_ = degreeV, numU_ = numU, numV_ = numV;
    rational_ = !weights.isEmpty();
    return *this;
}

OdGePoint3d OdGeNurbSurface::evalPoint(double u, double v) const {
    OdGeVector3d unused;
    return evalPoint(u, v, unused);
}

OdGePoint3d OdGeNurbSurface::evalPoint(double u, double v, OdGeVector3d& normal) const {
    // Degree 0 marks a surface that has not been set, since set() accepts 1 and above.
    if (degU_ == 0) invalid();
    u = std::clamp(u, knotsU_[degU_], knotsU_[numU_]);
    v = std::clamp(v, knotsV_[degV_], knotsV_[numV_]);
    const int su = findSpan(knotsU_, degU_, numU_, u), sv = findSpan(knotsV_, degV_, numV_, v);
    double Nu[kMaxDegree + 1], dNu[kMaxDegree + 1], Nv[kMaxDegree + 1], dNv[kMaxDegree + 1];
    basis(knotsU_, su, u, degU_, Nu, dNu);
    basis(knotsV_, sv, v, degV_, Nv, dNv);
    double s[4] = {}, su4[4] = {}, sv4[4] = {};
    for (int a = 0; a <= degU_; ++a)
        for (int b = 0; b <= degV_; ++b) {
            // Poles lie row by row with V running fastest, so a step in U skips numV_ entries.
            const auto& h = homogeneous_[(su - degU_ + a) * numV_ + (sv - degV_ + b)];
            for (int c = 0; c < 4; ++c) {
                s[c] += Nu[a] * Nv[b] * h[c];
                su4[c] += dNu[a] * Nv[b] * h[c];
                sv4[c] += Nu[a] * dNv[b] * h[c];
            }
        }
    const OdGePoint3d p{s[0] / s[3], s[1] / s[3], s[2] / s[3]};
    // The same quotient rule as for curves, applied to each partial derivative; it needs the
    // already divided point p.
    const OdGeVector3d du{(su4[0] - su4[3] * p.x) / s[3], (su4[1] - su4[3] * p.y) / s[3],
                          (su4[2] - su4[3] * p.z) / s[3]};
    const OdGeVector3d dv{(sv4[0] - sv4[3] * p.x) / s[3], (sv4[1] - sv4[3] * p.y) / s[3],
                          (sv4[2] - sv4[3] * p.z) / s[3]};
    const OdGeVector3d n = du.crossProduct(dv);
    // Where the partial derivatives vanish or run parallel, as at a collapsed edge, there is no
    // normal and a default vector is returned. Swapping du and dv would reverse the normal.
    normal = n.length() > 0 ? n / n.length() : OdGeVector3d();
    return p;
}

OdGeNurbCurve3d OdGeNurbSurface::isoCurveAtU(double u) const {
    if (degU_ == 0) invalid();
    u = std::clamp(u, knotsU_[degU_], knotsU_[numU_]);
    const int su = findSpan(knotsU_, degU_, numU_, u);
    double N[kMaxDegree + 1], dN[kMaxDegree + 1];
    basis(knotsU_, su, u, degU_, N, dN);
    OdArray<OdGePoint3d> poles;
    OdArray<double> weights;
    for (int j = 0; j < numV_; ++j) {
        double h[4] = {};
        for (int a = 0; a <= degU_; ++a)
            for (int c = 0; c < 4; ++c) h[c] += N[a] * homogeneous_[(su - degU_ + a) * numV_ + j][c];
        poles.append(OdGePoint3d(h[0] / h[3], h[1] / h[3], h[2] / h[3]));
        weights.append(h[3]);
    }
    OdArray<double> knots;
    for (double k : knotsV_) knots.append(k);
    // Without surface weights the blended ones are sums of basis values, which are 1 up to
    // rounding, so they are left out and the curve stays non-rational.
    return OdGeNurbCurve3d(degV_, OdGeKnotVector(knots), poles, rational_ ? weights : OdArray<double>());
}

OdGeNurbCurve3d OdGeNurbSurface::isoCurveAtV(double v) const {
    if (degV_ == 0) invalid();
    v = std::clamp(v, knotsV_[degV_], knotsV_[numV_]);
    const int sv = findSpan(knotsV_, degV_, numV_, v);
    double N[kMaxDegree + 1], dN[kMaxDegree + 1];
    basis(knotsV_, sv, v, degV_, N, dN);
    OdArray<OdGePoint3d> poles;
    OdArray<double> weights;
    for (int i = 0; i < numU_; ++i) {
        double h[4] = {};
        for (int b = 0; b <= degV_; ++b)
            for (int c = 0; c < 4; ++c) h[c] += N[b] * homogeneous_[i * numV_ + (sv - degV_ + b)][c];
        poles.append(OdGePoint3d(h[0] / h[3], h[1] / h[3], h[2] / h[3]));
        weights.append(h[3]);
    }
    OdArray<double> knots;
    for (double k : knotsU_) knots.append(k);
    return OdGeNurbCurve3d(degU_, OdGeKnotVector(knots), poles, rational_ ? weights : OdArray<double>());
}
