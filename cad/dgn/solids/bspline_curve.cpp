// The curve operations of B-spline curves and the step from a curve element to the kit's NURBS
// curve: knot completion, closed curves unwrapped, ends clamped, and the interpolation form.

#include <algorithm>
#include <cmath>

#include "elements/geometry_helpers.h"
#include "geometry/chains.h"
#include "geometry/support.h"
#include "solids/bspline.h"

namespace {

// A null element and an element holding other data end in the same error, so callers get a
// reference they need not check.
const EBSpline& curveOf(const OdDgElement* element) {
    const auto* c = element ? dynamic_cast<const EBSpline*>(element->impl()) : nullptr;
    if (!c) throw OdError(eNotThatKindOfClass);
    return *c;
}

// A null id and a component that does not open both come back as null. Callers then decide whether
// that means a new component, an error or nothing to do.
OdDgElementPtr openForWrite(const OdDgElementId& id) {
    if (id.isNull()) return OdDgElementPtr();
    try {
        return id.openElement(OdDg::kForWrite);
    } catch (const OdError&) {
        return OdDgElementPtr();
    }
}

// Null for a null element and for one whose data is of another kind, such as a proxy kept in a
// component's place.
template <class T>
T* dataOf(const OdDgElementPtr& e) {
    return e ? dynamic_cast<T*>(e->impl()) : nullptr;
}

}  // namespace

// ---- flags ----

void OdDgBSplineCurve::setOrder(OdUInt8 order) {
    checkWriteAndRecord(this);
    // The five order bits hold order - 2, so 2 to 33 fit as 0 to 31. Order 34 would give 32, which
    // is the curve display bit 0x20.
    if (order < 2 || order > 33) return;
    curve()->flags = (curve()->flags & ~0x1Fu) | static_cast<OdUInt32>(order - 2);
}

namespace {
void setBit(OdUInt32& flags, OdUInt32 bit, bool on) { flags = on ? flags | bit : flags & ~bit; }
}  // namespace

void OdDgBSplineCurve::setCurveDisplay(bool on) {
    checkWriteAndRecord(this);
    setBit(curve()->flags, 0x20u, on);
}
void OdDgBSplineCurve::setPolygonDisplay(bool on) {
    checkWriteAndRecord(this);
    setBit(curve()->flags, 0x40u, on);
}
void OdDgBSplineCurve::setClosed(bool on) {
    checkWriteAndRecord(this);
    setBit(curve()->flags, 0x100u, on);
}
void OdDgBSplineCurve::setNurbsForm(bool on) {
    checkWriteAndRecord(this);
    // Clears all four form bits. Turning the form off writes form 1, whatever fit form was there
    // before. The poles stay as they are and are merely read differently: as control points, or as
    // fit points followed by two tangent points.
    curve()->flags = (curve()->flags & ~0x1E0000u) | (on ? 0u : 1u << 17);
}

// ---- components ----

namespace {

// A new component of the kind, added to the curve, sized to `count`.
OdDgElementPtr makeComponent(EBSpline& c, int type, OdUInt32 count) {
    // The dimension of new poles follows the curve's threeD. The data casts below go unchecked
    // because each fresh component holds data of its own kind.
    OdDgElementPtr e;
    if (type == 21)
        e = c.threeD ? OdDgElementPtr(OdDgBSplinePoles3d::createObject())
                     : OdDgElementPtr(OdDgBSplinePoles2d::createObject());
    else if (type == 26)
        e = OdDgElementPtr(OdDgBSplineKnots::createObject());
    else
        e = OdDgElementPtr(OdDgBSplineWeights::createObject());
    if (type == 21)
        dataOf<EBSplinePolesData>(e)->setPoleCount(count);
    else
        dataOf<EBSplineValues>(e)->setCount(count);
    c.addComponent(e.get());
    return e;
}

}  // namespace

// The member pointer names both the id to open and the type to make. An id that does not open
// counts as missing too, so with `create` it also leads to a new component.
OdDgElementPtr OdDgBSplineCurve::openComponent(OdDgElementId EBSplineCurveComponents::*which, bool create,
                                               OdUInt32 count) {
    EBSpline& c = *curve();
    OdDgElementPtr e = openForWrite(c.*which);
    if (e || !create) return e;
    const int type = which == &EBSplineCurveComponents::poles ? 21 : which == &EBSplineCurveComponents::knots ? 26 : 28;
    return makeComponent(c, type, count);
}

void OdDgBSplineCurve::setRational(bool on) {
    checkWriteAndRecord(this);
    EBSpline& c = *curve();
    // The one-time alignment of the rational bit with the weight component has to come before the
    // bit is set; run later, it could overwrite the new value.
    c.reconcile();
    setBit(c.flags, 0x80u, on);
    if (on) {
        if (!c.weights.isNull()) return;
        // One weight for each pole the curve has now; setNumberOfPoles resizes them when the pole
        // count changes later.
        makeComponent(c, 28, c.poleCount());
        return;
    }
    if (c.weights.isNull()) return;
    // The weight component leaves the curve: kept, it would make the curve rational again when
    // the design is read back.
    const OdDgElementId gone = c.weights;
    // The curve forgets the id before the component is dropped, so it does not keep naming an
    // erased element; the copy above is what dropComponent works on.
    c.weights = OdDgElementId();
    c.dropComponent(gone);
}

void OdDgBSplineCurve::setNumberOfPoles(OdUInt32 count) {
    checkWriteAndRecord(this);
    EBSpline& c = *curve();
    c.reconcile();
    // Weights are resized along with the poles. Going from 4 to 6 poles adds two poles at the
    // origin and two weights of 1.0.
    if (OdDgElementPtr w = openForWrite(c.weights))
        if (auto* d = dataOf<EBSplineValues>(w)) d->setCount(count);
    OdDgElementPtr p = openForWrite(c.poles);
    auto* d = dataOf<EBSplinePolesData>(p);
    if (!d) {
        if (count == 0) throw OdError(eInvalidInput, OdString(u"a curve without poles cannot take 0 poles"));
        makeComponent(c, 21, count);
        return;
    }
    d->setPoleCount(count);
}

void OdDgBSplineCurve::setNumberOfKnots(OdUInt32 count) {
    checkWriteAndRecord(this);
    EBSpline& c = *curve();
    c.reconcile();
    if (auto* d = dataOf<EBSplineValues>(openForWrite(c.knots))) {
        d->setCount(count);
        return;
    }
    // Without a knot component there are no stored knots, a state completeNurbsForm handles by
    // making the knots itself.
    if (count) makeComponent(c, 26, count);
}

OdUInt32 OdDgBSplineCurve::getNumberOfKnots() const {
    const EBSplineValues* k = curve()->knotData();
    return k ? k->getCount() : 0;
}

// The index counts stored knots, which may be the interior ones alone. An open curve of order 4
// with 6 poles may store 2 knots while the built curve has 10, so knot 0 here need not be the
// first knot of the built curve.
double OdDgBSplineCurve::getKnot(OdUInt32 index) const {
    const EBSplineValues* k = curve()->knotData();
    if (!k) throw OdError(eNullObjectPointer);
    return k->getValue(index);
}

void OdDgBSplineCurve::setKnot(OdUInt32 index, double value) {
    checkWriteAndRecord(this);
    curve()->reconcile();
    const OdDgElementPtr e = openForWrite(curve()->knots);
    auto* d = dataOf<EBSplineKnots>(e);
    if (!d) throw OdError(eNullObjectPointer);
    d->setValue(index, value);
}

double OdDgBSplineCurve::getWeight(OdUInt32 index) const {
    const EBSplineValues* w = curve()->weightData();
    if (!w) throw OdError(eNullObjectPointer);
    return w->getValue(index);
}

void OdDgBSplineCurve::setWeight(OdUInt32 index, double value) {
    checkWriteAndRecord(this);
    curve()->reconcile();
    const OdDgElementPtr e = openForWrite(curve()->weights);
    auto* d = dataOf<EBSplineWeights>(e);
    if (!d) throw OdError(eNullObjectPointer);
    d->setValue(index, value);
}

OdGePoint3d OdDgBSplineCurve::pole3d(OdUInt32 index) const {
    curve()->reconcile();
    const EBSplinePolesData* p = curve()->poleData();
    if (!p) throw OdError(eNullObjectPointer);
    return p->pole3d(index);
}

void OdDgBSplineCurve::setPole3d(OdUInt32 index, const OdGePoint3d& point) {
    checkWriteAndRecord(this);
    curve()->reconcile();
    const OdDgElementPtr e = openForWrite(curve()->poles);
    auto* d = dataOf<EBSplinePolesData>(e);
    // Poles of the other dimension are refused like missing ones: 2D poles in a 3D curve would
    // have no place for z.
    if (!d || d->is3d() != curve()->threeD) throw OdError(eNullObjectPointer);
    d->setPole3d(index, point);
}

OdGePoint2d OdDgBSplineCurve2d::getPole(OdUInt32 index) const {
    const OdGePoint3d p = pole3d(index);
    return OdGePoint2d(p.x, p.y);
}
void OdDgBSplineCurve2d::setPole(OdUInt32 index, const OdGePoint2d& p) { setPole3d(index, OdGePoint3d(p.x, p.y, 0)); }

OdRxObjectPtr OdDgBSplineCurve::clone() const { return OdRxObjectPtr(dgn::copyElement(this).get()); }

namespace {

// The curve's record through the converting filer into `target`, then each component: poles
// through the same filer into the other dimension's pole class, knots and weights copied.
template <class Target, class TargetPoles>
OdSmartPtr<Target> convertCurve(const OdDgBSplineCurve* source, int filerType) {
    OdSmartPtr<Target> target = Target::createObject();
    dgn::geo::convertRecord(source, target.get(), filerType);
    EBSpline& to = *target->curve();
    // The target may name only its own components, so any ids left by the record conversion are
    // cleared before the converted components are added.
    to.poles = to.knots = to.weights = OdDgElementId();
    for (OdDgElementIteratorPtr it = source->curve()->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr component = it->currentId().openElement(OdDg::kForRead);
        if (!component) continue;
        OdDgElementPtr converted;
        // Type 21 alone is not enough: a pole record kept as a proxy has no pole data to convert
        // and takes the copying branch instead.
        if (component->getElementType() == 21 && dynamic_cast<const EBSplinePolesData*>(component->impl())) {
            converted = OdDgElementPtr(TargetPoles::createObject());
            dgn::geo::convertRecord(component.get(), converted.get(), filerType);
        } else {
            converted = dgn::copyElement(component.get());
        }
        to.addComponent(converted.get());
    }
    return target;
}

}  // namespace

OdDgBSplineCurve3dPtr OdDgBSplineCurve2d::convertTo3d() const {
    return convertCurve<OdDgBSplineCurve3d, OdDgBSplinePoles3d>(this, OdDgFiler::k2dTo3dFiler);
}

OdDgBSplineCurve2dPtr OdDgBSplineCurve3d::convertTo2d() const {
    return convertCurve<OdDgBSplineCurve2d, OdDgBSplinePoles2d>(this, OdDgFiler::k3dTo2dFiler);
}

OdResult OdDgBSplineCurve::doTransformBy(const OdGeMatrix3d& xform) {
    checkWriteAndRecord(this);
    return curve()->transformBy(xform);
}

// A component still in the pending list is just taken off it. Any other is opened for write,
// removed from the resident list and erased; if it does not open, the list stays unchanged. The
// caller clears the curve's own id for it.
void EBSpline::dropComponent(const OdDgElementId& id) {
    if (pending_.removeFirst(id.stub())) return;
    if (OdDgElementPtr e = openForWrite(id)) {
        resident_.removeFirst(id.stub());
        e->erase(true);
    }
}

// ---- the NURBS data ----

namespace dgn::bspline {

namespace {

[[noreturn]] void invalid(const char16_t* why) { throw OdError(eInvalidInput, OdString(why)); }

// A homogeneous pole: the point times its weight, and the weight.
struct H {
    double x, y, z, w;
};
// Blending weighted coordinates keeps the rational curve's shape. Halfway between x 0 with weight
// 1 and x 4 with weight 3, the sums are 12 / 2 = 6 and 4 / 2 = 2, so the pole lies at x 3, not 2.
H blend(const H& a, const H& b, double alpha) {
    return {(1 - alpha) * a.x + alpha * b.x, (1 - alpha) * a.y + alpha * b.y, (1 - alpha) * a.z + alpha * b.z,
            (1 - alpha) * a.w + alpha * b.w};
}

// The length of the run of equal knots that holds K[at].
int runAt(const std::vector<double>& K, int at) {
    // Equality is exact, so knots that differ by rounding count as separate. The run is followed
    // both ways: in 0, 0, 0, 1 any index from 0 to 2 gives 3.
    int lo = at, hi = at;
    while (lo > 0 && K[lo - 1] == K[at]) --lo;
    while (hi + 1 < static_cast<int>(K.size()) && K[hi + 1] == K[at]) ++hi;
    return hi - lo + 1;
}

// Inserts the start parameter until it has full multiplicity, shifting out the knots before it;
// answers how many leading knots (and poles) lie before the start.
int clampStart(std::vector<double>& K, std::vector<H>& P, int k) {
    // K[k - 1] is where the curve's parameter range starts. With order 3 and knots -2, -1, 0, 1, 2
    // it is 0, found once, so two rounds follow. The first moves P[0] halfway to P[1] (alpha 1 /
    // 2), the second leaves the poles alone, and the knots become 0, 0, 0, 1, 2.
    const double u = K[k - 1];
    const int m = runAt(K, k - 1);
    for (int r = 0; r < k - m; ++r) {
        // Ascending order matters: P[i + 1] must still be the pole from before this round when
        // P[i] is replaced.
        for (int i = 0; i <= k - 2; ++i) {
            const double span = K[i + k] - K[i + 1];
            const double alpha = span > 0 ? (u - K[i + 1]) / span : 0.0;
            P[i] = blend(P[i], P[i + 1], alpha);
        }
        // Drops the first knot and doubles the start knot, so the sizes of K and P stay the same
        // through each round.
        for (int i = 0; i <= k - 2; ++i) K[i] = K[i + 1];
    }
    // The search needs no bound, as K[k - 1] still equals u. The result is above 0 when the run of
    // start knots reaches past index k - 1: order 3 with -1, 0, 0, 0 gives 1.
    int a = 0;
    while (K[a] != u) ++a;
    return a;
}

// The mirror image at the end; answers how many trailing knots (and poles) lie after the end.
int clampEnd(std::vector<double>& K, std::vector<H>& P, int k) {
    const int c = static_cast<int>(K.size());
    // K[c - k] is where the parameter range ends. For order 3 and knots 0, 0, 0, 1, 2, 3 it is 1;
    // the first round sets P[2] halfway between P[1] and P[2], and two rounds turn the knots into
    // 0, 0, 0, 1, 1, 1.
    const double u = K[c - k];
    const int m = runAt(K, c - k);
    for (int r = 0; r < k - m; ++r) {
        // Descending here, since each pole is blended with the one before it, which must still be
        // the old one.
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

}  // namespace

NurbsData completeNurbsForm(int k, bool closed, std::vector<OdGePoint3d> poles, std::vector<double> weights,
                            std::vector<double> S) {
    const int n = static_cast<int>(poles.size());
    if (k < 2 || n < k) invalid(u"a B-spline curve needs at least as many poles as its order");
    // Weights that do not match the poles in number are replaced as a whole by 1.0, not padded.
    if (weights.size() != poles.size()) weights.assign(poles.size(), 1.0);
    const int m = static_cast<int>(S.size());
    // End knots: the stored knots are the interior ones.
    if (closed && n == m + 1) {
        // Adding both ends gives the n + 1 knots a closed curve needs: 6 poles with 5 stored knots
        // end up with 7.
        S.insert(S.begin(), 0.0);
        S.push_back(1.0);
    } else if (!closed && m == n - k) {
        // Order 4 with 6 poles and 2 stored knots becomes 4 + 2 + 4 = 10 knots, the poles plus the
        // order. Any other count is taken as the full vector and checked further down.
        S.insert(S.begin(), static_cast<std::size_t>(k), 0.0);
        S.insert(S.end(), static_cast<std::size_t>(k), 1.0);
    }
    // Uniform knots where none are stored.
    if (S.empty()) {
        if (closed) {
            for (int i = 0; i <= n; ++i) S.push_back(i);
        } else {
            // For order 3 and 5 poles this gives 0, 0, 0, 1, 2, 3, 3, 3. Curves with as many poles
            // as their order do not get here, as the end knots were already added above.
            S.assign(static_cast<std::size_t>(k), 0.0);
            for (int i = 1; i <= n - k; ++i) S.push_back(i);
            S.insert(S.end(), static_cast<std::size_t>(k), static_cast<double>(n - k + 1));
        }
    }
    std::vector<H> P(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double w = weights[i];
        P[i] = {poles[i].x * w, poles[i].y * w, poles[i].z * w, w};
    }
    // A closed curve: its first k - 1 poles again after the last, the knots one period on.
    if (closed) {
        // With order 3, 4 poles and knots 0 to 4, the period is 4. Knots -2 and -1 go in front and
        // 5 and 6 behind, which makes 9, and the first two poles are repeated to make 6, so the
        // count again equals poles plus order.
        if (static_cast<int>(S.size()) != n + 1) invalid(u"a closed B-spline curve needs one knot more than poles");
        const double p = S.back() - S.front();
        std::vector<double> U;
        for (int i = 0; i <= k - 2; ++i) U.push_back(S[n + 1 - k + i] - p);
        U.insert(U.end(), S.begin(), S.end());
        for (int l = 1; l <= k - 1; ++l) U.push_back(S[l] + p);
        S = std::move(U);
        for (int i = 0; i < k - 1; ++i) P.push_back(P[i]);
    }
    const int np = static_cast<int>(P.size());
    if (static_cast<int>(S.size()) != np + k) invalid(u"the knot count does not fit the poles and the order");
    // Repeated knots are allowed, decreasing ones are not. Refusing values that are not finite
    // also matters to the clamping, whose searches rely on a knot being equal to itself.
    for (std::size_t i = 0; i < S.size(); ++i)
        if (!std::isfinite(S[i]) || (i > 0 && S[i] < S[i - 1])) invalid(u"the knots decrease");
    // Both ends clamped, so that the kit always gets a curve from its first to its last pole.
    const int a = clampStart(S, P, k);
    const int b = clampEnd(S, P, k);
    // a and b count what lies outside the clamped ends; at least one pole must remain between
    // them.
    if (a + b >= np) invalid(u"the knots leave no poles");
    NurbsData out;
    out.degree = k - 1;
    for (int i = a; i < np - b; ++i) {
        const H& h = P[i];
        // Poles go back to plain coordinates by dividing by their weight, so a zero weight cannot
        // be used. A negative one is accepted.
        if (!(h.w != 0) || !std::isfinite(h.w)) invalid(u"a weight is zero or no number");
        out.poles.emplace_back(h.x / h.w, h.y / h.w, h.z / h.w);
        out.weights.push_back(h.w);
    }
    // Starts at the first of the k equal start knots and takes one knot per remaining pole plus k,
    // which leaves out the trailing knots counted in b.
    out.knots.assign(S.begin() + a, S.begin() + a + static_cast<long>(out.poles.size()) + k);
    return out;
}

void buildNurbCurve(const OdDgElement* element, OdGeNurbCurve3d& curve) { buildNurbCurve(curveOf(element), curve); }

void buildNurbCurve(const EBSpline& c, OdGeNurbCurve3d& curve) {
    // Asked first because isRational may bring the flag in line with the weight component, and the
    // weight handling below depends on it.
    const bool rational = c.isRational();
    const EBSplinePolesData* poleData = c.poleData();
    if (!poleData) throw OdError(eNullObjectPointer, OdString(u"the B-spline curve has no pole component"));
    const OdUInt32 n = poleData->poleCount();
    std::vector<OdGePoint3d> poles;
    poles.reserve(n);
    for (OdUInt32 i = 0; i < n; ++i) poles.push_back(poleData->pole3d(i));
    std::vector<double> weights(n, 1.0);
    if (rational) {
        const EBSplineValues* w = c.weightData();
        if (!w) throw OdError(eNullObjectPointer, OdString(u"the rational B-spline curve has no weight component"));
        // A weight list shorter than the poles is filled up with 1.0; surplus weights are ignored.
        for (OdUInt32 i = 0; i < n; ++i) weights[i] = i < w->getCount() ? w->getValue(i) : 1.0;
    }
    std::vector<double> stored;
    if (const EBSplineValues* k = c.knotData()) stored.assign(k->values.begin(), k->values.end());
    const bool closed = c.isClosedCurve();
    if (c.form() == 0) {
        const NurbsData d =
            completeNurbsForm(c.order(), closed, std::move(poles), std::move(weights), std::move(stored));
        OdArray<OdGePoint3d> p;
        for (const OdGePoint3d& q : d.poles) p.append(q);
        OdArray<double> w, knots;
        bool unit = true;
        for (double v : d.weights) w.append(v), unit = unit && v == 1.0;
        for (double v : d.knots) knots.append(v);
        // Weights are passed on when the curve is rational and at least one of them differs from
        // 1.0; otherwise the kit gets an empty array.
        curve.set(d.degree, OdGeKnotVector(knots, 1e-9), p, rational && !unit ? w : OdArray<double>(), false);
        return;
    }
    // The interpolation form: fit points, then the two tangent points.
    if (n < 3 || (closed && n < 4)) invalid(u"an interpolated B-spline curve has too few points");
    OdArray<OdGePoint3d> fit;
    for (OdUInt32 i = 0; i + 2 < n; ++i) fit.append(poles[i]);
    // Both tangents point along the curve's direction. With 6 poles, 0 to 3 are fit points; the
    // start runs from pole 0 to pole 4 and the end from pole 5 to pole 3.
    OdGeVector3d start = poles[n - 2] - poles[0], end = poles[n - 3] - poles[n - 1];
    // A closed curve ignores its tangent points: the last chord plus the first chord gives one
    // direction for both ends, so they meet smoothly.
    if (closed) start = end = (poles[n - 3] - poles[n - 4]) - (poles[0] - poles[1]);
    // A tangent of almost no length is passed on as it is, since it has no direction to normalize.
    for (OdGeVector3d* t : {&start, &end})
        if (t->length() > 1e-10) t->normalize();
    curve.setFitData(fit, start, end);
}

void buildNurbCurve2d(const OdDgBSplineCurve2d* element, OdGeNurbCurve3d& curve) { buildNurbCurve(element, curve); }
void buildNurbCurve3d(const OdDgBSplineCurve3d* element, OdGeNurbCurve3d& curve) { buildNurbCurve(element, curve); }

}  // namespace dgn::bspline

// ---- stroke points ----

bool EBSpline::getStrokePoints(OdGePoint3dArray& out, double deviation) const {
    out.clear();
    try {
        OdGeNurbCurve3d c;
        dgn::bspline::buildNurbCurve(*this, c);
        c.getSamplePoints(deviation, out);
        return !out.isEmpty();
    } catch (const OdError&) {
        // A curve that does not build gives its poles, those that are numbers.
        out.clear();
        // For an interpolated curve these include the two tangent points. Without pole data the
        // list stays empty and the answer is false.
        if (const EBSplinePolesData* p = poleData())
            for (OdUInt32 i = 0; i < p->poleCount(); ++i) {
                const OdGePoint3d q = p->pole3d(i);
                if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) out.append(q);
            }
        return !out.isEmpty();
    }
}

bool EBSpline::getFirstDefiningPoint(OdGePoint3d& point) const {
    const EBSplinePolesData* p = poleData();
    if (!p || p->poleCount() == 0) return false;
    // The first stored pole, which need not lie on the curve: a control-point curve whose ends are
    // not clamped starts elsewhere.
    point = p->pole3d(0);
    return true;
}

bool EBSpline::getNormal(OdGeVector3d& normal) const {
    normal = OdGeVector3d::kZAxis;
    // A 2D curve takes the null path and keeps the z axis. Every path answers true, so the result
    // does not tell whether a plane was computed.
    const EBSplinePolesData* p = threeD ? poleData() : nullptr;
    if (!p || p->poleCount() == 0) return true;
    OdGePoint3dArray points;
    for (OdUInt32 i = 0; i < p->poleCount(); ++i) points.append(p->pole3d(i));
    normal = dgn::computePlaneNormal(points, false);
    return true;
}
