// From a surface element to the kit's NURBS surface: the pole grid and weights gathered, each
// direction's knots completed, closed directions wrapped, both ends of both directions clamped.

#include <cmath>

#include "solids/bspline_surface.h"

namespace dgn::bspline {

namespace {

[[noreturn]] void invalid(const char16_t* why) { throw OdError(eInvalidInput, OdString(why)); }

bool near(double a, double b) { return std::fabs(a - b) <= 1e-10; }

// A homogeneous pole: the point times its weight, and the weight.
struct H {
    // x, y and z are already multiplied by w. Blending is right for rational poles only in this
    // form, so the division by w waits until both directions are clamped.
    double x, y, z, w;
};
H blend(const H& a, const H& b, double alpha) {
    return {(1 - alpha) * a.x + alpha * b.x, (1 - alpha) * a.y + alpha * b.y, (1 - alpha) * a.z + alpha * b.z,
            (1 - alpha) * a.w + alpha * b.w};
}

// Counts the knots exactly equal to K[at]. Equal knots must be neighbours, which checkKnots
// ensures by refusing a decreasing vector.
int runAt(const std::vector<double>& K, int at) {
    int lo = at, hi = at;
    while (lo > 0 && K[lo - 1] == K[at]) --lo;
    while (hi + 1 < static_cast<int>(K.size()) && K[hi + 1] == K[at]) ++hi;
    return hi - lo + 1;
}

// The start parameter inserted until it has full multiplicity, on every line of the grid with
// the same knots; answers how many leading knots (and poles) lie before the start.
int clampStart(std::vector<double>& K, std::vector<std::vector<H>>& lines, int k) {
    // With order k the domain starts at K[k - 1], not at K[0]. For k = 3 and knots 0 1 2 3 4 5
    // that is 2, present once, so two passes follow and leave 2 2 2 3 4 5.
    const double u = K[k - 1];
    const int m = runAt(K, k - 1);
    for (int r = 0; r < k - m; ++r) {
        for (std::vector<H>& P : lines)
            for (int i = 0; i <= k - 2; ++i) {
                // Rising i reads P[i + 1] before this pass changes it, so the blend works in
                // place. In the example the first pass has alpha (2 - 1) / (3 - 1) = 0.5 at i = 0,
                // the midpoint of two poles. A zero span skips the division and keeps the pole.
                const double span = K[i + k] - K[i + 1];
                const double alpha = span > 0 ? (u - K[i + 1]) / span : 0.0;
                P[i] = blend(P[i], P[i + 1], alpha);
            }
        // Drops the first knot and repeats u, so the vector keeps its length. All lines share
        // these knots and must be blended before they shift.
        for (int i = 0; i <= k - 2; ++i) K[i] = K[i + 1];
    }
    // Knots before u remain when its run reaches past K[k - 1]: with k = 3, the knots 0 0 1 1 1
    // need no pass and give 2.
    int a = 0;
    while (K[a] != u) ++a;
    return a;
}

int clampEnd(std::vector<double>& K, std::vector<std::vector<H>>& lines, int k) {
    const int c = static_cast<int>(K.size());
    // The mirror of clampStart: the domain ends at K[c - k]. Below, i falls so that P[i - 1] still
    // has its value from before the pass, and a zero span keeps P[i].
    const double u = K[c - k];
    const int m = runAt(K, c - k);
    for (int r = 0; r < k - m; ++r) {
        for (std::vector<H>& P : lines)
            for (int i = c - k - 1; i >= c - 2 * k + 2; --i) {
                const double span = K[i + k - 1] - K[i];
                const double alpha = span > 0 ? (u - K[i]) / span : 1.0;
                P[i] = blend(P[i - 1], P[i], alpha);
            }
        for (int j = c - 1; j >= c - k + 1; --j) K[j] = K[j - 1];
    }
    int last = c - 1;
    while (K[last] != u) --last;
    return c - 1 - last;
}

// Clamping indexes by pole count and order and searches for a knot by equality: a wrong count
// would read out of bounds, and a NaN, unequal to itself, would never be found.
void checkKnots(const std::vector<double>& K, int poles, int order) {
    if (static_cast<int>(K.size()) != poles + order) invalid(u"the knot count does not fit the poles and the order");
    for (std::size_t i = 0; i < K.size(); ++i)
        if (!std::isfinite(K[i]) || (i > 0 && K[i] < K[i - 1])) invalid(u"the surface knots decrease");
}

}  // namespace

// Brings a stored knot vector to n + 1 knots for a closed direction and n + k for an open one. An
// open vector with more than k knots at an end stays too long, and checkKnots refuses it later.
void completeSurfaceKnots(std::vector<double>& K, int n, int k, bool closed) {
    const int m = static_cast<int>(K.size());
    if (closed) {
        if (m == n - 1) {
            K.insert(K.begin(), 0.0);
            K.push_back(1.0);
        } else if (n > 3 && m == n - 3 && K[0] < 1.0) {
            K.insert(K.begin(), 2, 0.0);
            K.insert(K.end(), 2, 1.0);
        } else if (m != 0) {
            invalid(u"the knots of a closed direction do not fit its poles");
        }
    } else if (m == n - k) {
        K.insert(K.begin(), static_cast<std::size_t>(k), 0.0);
        K.insert(K.end(), static_cast<std::size_t>(k), 1.0);
    } else if (m != 0) {
        int d = 0;
        while (d < m && near(K[d], 0.0)) ++d;
        int o = 0, z = 0;
        for (int i = m - 1; i > 0; --i) {
            if (near(K[i], 1.0))
                ++o;
            else if (near(K[i], 0.0))
                ++z;
            else
                break;
        }
        // With n = 5, k = 3 and knots 0 0 0.3 0.6 1 1, d and o are 2 and two knots remain, which
        // equals n - k. One 0 and one 1 are then added, giving n + k = 8.
        if (m - (o > 0 ? o : z) - d != n - k) invalid(u"the interior knots do not fit the poles and the order");
        if (d < k) K.insert(K.begin(), static_cast<std::size_t>(k - d), 0.0);
        // Trailing zeros (a vector padded with 0 instead of 1) become ones; as many as the
        // order already there are not followed by more, which would make the knots decrease.
        if (o == 0) {
            for (int i = 0; i < z; ++i) K[K.size() - 1 - i] = 1.0;
            if (z < k) K.insert(K.end(), static_cast<std::size_t>(k - z), 1.0);
        } else if (o < k) {
            K.insert(K.end(), static_cast<std::size_t>(k - o), 1.0);
        }
    }
    if (!K.empty()) return;
    if (closed) {
        for (int i = 0; i <= n; ++i) K.push_back((1.0 / n) * i);
        return;
    }
    const double c = 1.0 / (n - k + 1);
    K.assign(static_cast<std::size_t>(k), 0.0);
    double sum = 0;
    for (int i = 1; i <= n - k; ++i) K.push_back(sum += c);
    // The end knots repeat the running sum, not a literal 1, so rounding cannot put them below the
    // last interior knot, and runAt counts them as one run.
    sum += c;
    K.insert(K.end(), static_cast<std::size_t>(k), sum);
}

// Unrolls n + 1 knots into the n + 2k - 1 that n + k - 1 wrapped poles need. For k = 3, the knots
// 0, 0.25, 0.5, 0.75, 1 gain -0.25 in front and 1.25, 1.5, 1.75 behind. The domain then spans one
// full period, here 0.25 to 1.25.
void extendClosedKnots(std::vector<double>& S, int k) {
    const int c = static_cast<int>(S.size());
    if (c < 2) invalid(u"a closed direction needs two knots");
    // Intervals are taken cyclically: a direction with few poles needs more of them than it has.
    const int spans = c - 1;
    auto interval = [&](int j) { return S[j % spans + 1] - S[j % spans]; };
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(c + 2 * k - 2));
    out.push_back(S[0] - (S[c - 1] - S[c - 2]));
    out.insert(out.end(), S.begin(), S.end());
    for (int j = 0; j <= 2 * k - 4; ++j) out.push_back(out.back() + interval(j));
    S = std::move(out);
}

// Repeats the first order - 1 poles of a closed direction after its last: 4 poles of order 3
// become 6, the new ones copies of 0 and 1. The closed flags stay set, so a second call would
// extend the data again.
void wrapClosedDirections(NurbSurfaceData& d) {
    if (!d.uClosed && !d.vClosed) return;
    if (d.uClosed) extendClosedKnots(d.uKnots, d.uOrder);
    if (d.vClosed) extendClosedKnots(d.vKnots, d.vOrder);
    const int U = d.uClosed ? d.uCount + d.uOrder - 1 : d.uCount;
    const int V = d.vClosed ? d.vCount + d.vOrder - 1 : d.vCount;
    std::vector<OdGePoint3d> poles(static_cast<std::size_t>(U) * V);
    std::vector<double> weights(poles.size());
    for (int i = 0; i < U; ++i)
        for (int j = 0; j < V; ++j) {
            // Modulo and stride use the counts before wrapping, so d's counts are replaced only
            // after the copy.
            const std::size_t from = static_cast<std::size_t>(i % d.uCount) * d.vCount + (j % d.vCount);
            poles[static_cast<std::size_t>(i) * V + j] = d.poles[from];
            weights[static_cast<std::size_t>(i) * V + j] = d.weights[from];
        }
    d.poles = std::move(poles);
    d.weights = std::move(weights);
    d.uCount = U;
    d.vCount = V;
}

void clampSurfaceEnds(NurbSurfaceData& d) {
    checkKnots(d.uKnots, d.uCount, d.uOrder);
    checkKnots(d.vKnots, d.vCount, d.vOrder);
    const int U0 = d.uCount, V0 = d.vCount;
    auto at = [&](int i, int j) { return static_cast<std::size_t>(i) * V0 + j; };
    // The grid as homogeneous poles, first along u (one line per v index).
    std::vector<std::vector<H>> uLines(static_cast<std::size_t>(V0), std::vector<H>(static_cast<std::size_t>(U0)));
    for (int i = 0; i < U0; ++i)
        for (int j = 0; j < V0; ++j) {
            const OdGePoint3d& p = d.poles[at(i, j)];
            const double w = d.weights[at(i, j)];
            uLines[j][i] = {p.x * w, p.y * w, p.z * w, w};
        }
    const int a = clampStart(d.uKnots, uLines, d.uOrder);
    const int bu = clampEnd(d.uKnots, uLines, d.uOrder);
    const int U = U0 - bu - a;
    if (U < 1) invalid(u"the U knots leave no poles");
    std::vector<std::vector<H>> vLines(static_cast<std::size_t>(U), std::vector<H>(static_cast<std::size_t>(V0)));
    for (int i = 0; i < U; ++i)
        for (int j = 0; j < V0; ++j) vLines[i][j] = uLines[j][a + i];
    const int b = clampStart(d.vKnots, vLines, d.vOrder);
    const int bv = clampEnd(d.vKnots, vLines, d.vOrder);
    const int V = V0 - bv - b;
    if (V < 1) invalid(u"the V knots leave no poles");
    d.poles.assign(static_cast<std::size_t>(U) * V, OdGePoint3d());
    d.weights.assign(d.poles.size(), 1.0);
    for (int i = 0; i < U; ++i)
        for (int j = 0; j < V; ++j) {
            const H& h = vLines[i][b + j];
            // Tested after clamping, since blending weights of opposite sign can itself give zero:
            // 1 and -1 at alpha 0.5.
            if (!(h.w != 0) || !std::isfinite(h.w)) invalid(u"a weight is zero or no number");
            d.poles[static_cast<std::size_t>(i) * V + j] = OdGePoint3d(h.x / h.w, h.y / h.w, h.z / h.w);
            d.weights[static_cast<std::size_t>(i) * V + j] = h.w;
        }
    d.uKnots.erase(d.uKnots.begin(), d.uKnots.begin() + a);
    // The a leading knots are gone already; cutting to U + order removes the bu trailing ones.
    d.uKnots.resize(static_cast<std::size_t>(U + d.uOrder));
    d.vKnots.erase(d.vKnots.begin(), d.vKnots.begin() + b);
    d.vKnots.resize(static_cast<std::size_t>(V + d.vOrder));
    d.uCount = U;
    d.vCount = V;
}

NurbSurfaceData surfaceData(const EBSplineSurface& s) {
    NurbSurfaceData d;
    d.uCount = static_cast<int>(s.getNumberOfPolesU());
    d.vCount = static_cast<int>(s.getNumberOfPolesV());
    d.uOrder = s.orderU();
    d.vOrder = s.orderV();
    d.uClosed = s.isClosedU();
    d.vClosed = s.isClosedV();
    if (d.uCount < d.uOrder || d.vCount < d.vOrder) invalid(u"a B-spline surface needs as many poles as its order");
    // Rows of other lengths (a pole row missing or cut short) make no grid.
    if (!s.validate()) throw OdError(eInvalidInput, OdString(s.validationMessage()));
    const bool rational = s.isRational();
    d.poles.reserve(static_cast<std::size_t>(d.uCount) * d.vCount);
    for (int i = 0; i < d.uCount; ++i)
        for (int j = 0; j < d.vCount; ++j) {
            d.poles.push_back(s.getPole(static_cast<OdUInt32>(i), static_cast<OdUInt32>(j)));
            d.weights.push_back(rational ? s.getWeight(static_cast<OdUInt32>(i), static_cast<OdUInt32>(j)) : 1.0);
        }
    s.collectComponents();
    d.uKnots = s.uKnots;
    d.vKnots = s.vKnots;
    // The order of these steps is fixed: wrapping expects the n + 1 knots that completion gives a
    // closed direction, and clamping demands pole count plus order, which a closed direction meets
    // only after wrapping.
    completeSurfaceKnots(d.uKnots, d.uCount, d.uOrder, d.uClosed);
    completeSurfaceKnots(d.vKnots, d.vCount, d.vOrder, d.vClosed);
    wrapClosedDirections(d);
    clampSurfaceEnds(d);
    return d;
}

void buildNurbSurface(const NurbSurfaceData& d, OdGeNurbSurface& surface) {
    OdArray<OdGePoint3d> poles;
    OdArray<double> weights, ku, kv;
    bool unit = true;
    for (const OdGePoint3d& p : d.poles) poles.append(p);
    for (double w : d.weights) weights.append(w), unit = unit && w == 1.0;
    for (double k : d.uKnots) ku.append(k);
    for (double k : d.vKnots) kv.append(k);
    // The kit takes degrees, hence order - 1. Weights are handed over only if at least one is not
    // exactly 1.0.
    surface.set(d.uOrder - 1, d.vOrder - 1, d.uCount, d.vCount, poles, unit ? OdArray<double>() : weights,
                OdGeKnotVector(ku, 1e-9), OdGeKnotVector(kv, 1e-9));
}

void buildNurbSurface(const OdDgElement* element, OdGeNurbSurface& surface) {
    const auto* s = element ? dynamic_cast<const EBSplineSurface*>(element->impl()) : nullptr;
    if (!s) throw OdError(eNotThatKindOfClass);
    buildNurbSurface(surfaceData(*s), surface);
}

ParamRange parameterRange(const NurbSurfaceData& d) {
    ParamRange r;
    // These knots bound the domain of an unclamped vector too; after clampSurfaceEnds they equal
    // the first and last knot.
    r.uLow = d.uKnots[d.uOrder - 1];
    r.uHigh = d.uKnots[d.uKnots.size() - d.uOrder];
    r.vLow = d.vKnots[d.vOrder - 1];
    r.vHigh = d.vKnots[d.vKnots.size() - d.vOrder];
    return r;
}

}  // namespace dgn::bspline
