/*
 * Turns complex strings and shapes, which hold a list of components, into one run of points, and
 * into copies, boxes, exploded parts and 2D or 3D twins. strokeElement picks the stroking by class
 * and, for a chain, comes back to itself through collectChainPoints, which strokes the components
 * in list order and joins the pieces. They are joined by their nearest ends for getStrokePoints
 * and in stored order for drawing. The recursive walks hold a ChainLevel, whose counter per thread
 * bounds the nesting.
 */
#include "geometry/chains.h"

#include <algorithm>
#include <vector>

#include "elements/element_record.h"
#include "elements/geometry_helpers.h"
#include "elements/proxy.h"
#include "geometry/bspline_components.h"
#include "draw/material_mapping.h"
#include "geometry/support.h"

using namespace dgn::geo;

namespace {

// One level deeper into chain components; past the deepest a chain may nest, OdError 5.
thread_local int gChainDepth = 0;
class ChainLevel {
public:
    ChainLevel() {
        // Tested before counting up: a constructor that throws runs no destructor, so the counter
        // must still be untouched here. The walks of a thread share the counter, so a copy made
        // inside an explode counts as a second level.
        if (gChainDepth >= dgn::kMaxComponentDepth)
            throw OdError(eInvalidInput, OdString(u"components nested deeper than 64"));
        ++gChainDepth;
    }
    ~ChainLevel() { --gChainDepth; }
    // A copied level would count down twice for one count up.
    ChainLevel(const ChainLevel&) = delete;
    ChainLevel& operator=(const ChainLevel&) = delete;
};

const EComplexChain* chainOf(const OdDgElement* e) { return dynamic_cast<const EComplexChain*>(e->impl()); }

// Every component in list order, opened for reading.
template <class Visit>
void forEachComponent(const CDGComplexGeneral& chain, Visit visit) {
    // Erased components are skipped, and an id that opens to nothing is passed over. A visit
    // cannot stop the walk, so callers that want the first match keep a flag.
    for (OdDgElementIteratorPtr it = chain.newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
        if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead)) visit(c.get());
}

// An absolute distance, limit included, which does not grow with the size of the coordinates.
bool coincide(const OdGePoint3d& a, const OdGePoint3d& b) { return a.distanceTo(b) <= 1e-10; }

void reverse(OdGePoint3dArray& points) { std::reverse(points.begin(), points.end()); }

// Q's leading points that meet L's end go; what is left is appended.
void appendTrimmed(OdGePoint3dArray& list, const OdGePoint3dArray& q) {
    // The list must not be empty when q has points, since its last point is read. All leading
    // points that meet the end are dropped: a list ending in (1,0) and q = (1,0), (1,0), (2,0)
    // gain just (2,0).
    int first = 0;
    while (first < q.size() && coincide(q[first], list[list.size() - 1])) ++first;
    for (int i = first; i < q.size(); ++i) list.append(q[i]);
}

// Nothing is turned round here. Where the pieces meet, the list's last point gives way to q's
// first: (0,0), (1,0) and (1,0), (1,1) give three points. Where they don't meet, both points stay
// and the gap becomes a straight segment.
void appendOrdered(OdGePoint3dArray& list, const OdGePoint3dArray& q) {
    if (q.isEmpty()) return;
    if (!list.isEmpty() && coincide(list[list.size() - 1], q[0])) list.removeLast();
    list.append(q);
}

}  // namespace

namespace dgn {

bool strokeElement(const OdDgElement* e, OdGePoint3dArray& out, double deviation) {
    out.clear();
    if (!e) return false;
    if (const auto* l = dynamic_cast<const OdDgLine2d*>(e)) return l->lineImpl()->getStrokePoints(out, deviation);
    if (const auto* l = dynamic_cast<const OdDgLine3d*>(e)) return l->lineImpl()->getStrokePoints(out, deviation);
    if (const auto* v = dynamic_cast<const OdDgMultiVertex2d*>(e)) return v->data()->getStrokePoints(out, deviation);
    if (const auto* v = dynamic_cast<const OdDgMultiVertex3d*>(e)) return v->data()->getStrokePoints(out, deviation);
    if (const auto* a = dynamic_cast<const OdDgEllipse2d*>(e)) return a->data()->getStrokePoints(out, deviation);
    if (const auto* a = dynamic_cast<const OdDgEllipse3d*>(e)) return a->data()->getStrokePoints(out, deviation);
    if (const auto* a = dynamic_cast<const OdDgArc2d*>(e)) return a->data()->getStrokePoints(out, deviation);
    if (const auto* a = dynamic_cast<const OdDgArc3d*>(e)) return a->data()->getStrokePoints(out, deviation);
    // From here the record's class decides. A chain re-enters this function for its components,
    // and collectChainPoints counts the level.
    if (const EComplexChain* c = chainOf(e)) return c->getStrokePoints(out, deviation);
    if (const auto* b = dynamic_cast<const EBSplineCurveComponents*>(e->impl()))
        return b->getStrokePoints(out, deviation);
    return false;
}

bool getFirstDefiningPoint(const OdDgElement* e, OdGePoint3d& point) {
    if (!e) return false;
    if (const auto* l = dynamic_cast<const OdDgLine2d*>(e)) {
        point = lift(l->getStartPoint());
        return true;
    }
    if (const auto* l = dynamic_cast<const OdDgLine3d*>(e)) {
        point = l->getStartPoint();
        return true;
    }
    const OdUInt32 type = e->getElementType();
    // These types answer with vertex 0; an empty vertex list gives false and leaves the point as
    // it was.
    if (type == 4 || type == 6 || type == 11) {
        if (const auto* v = dynamic_cast<const OdDgMultiVertex2d*>(e)) {
            if (!v->getVerticesCount()) return false;
            point = lift(v->getVertexAt(0));
            return true;
        }
        if (const auto* v = dynamic_cast<const OdDgMultiVertex3d*>(e)) {
            if (!v->getVerticesCount()) return false;
            point = v->getVertexAt(0);
            return true;
        }
        return false;
    }
    // An arc answers with its centre, not with the point where it starts, so the result need not
    // lie on the curve.
    if (const auto* a = dynamic_cast<const OdDgArc2d*>(e)) {
        point = lift(a->getOrigin());
        return true;
    }
    if (const auto* a = dynamic_cast<const OdDgArc3d*>(e)) {
        point = a->getOrigin();
        return true;
    }
    if (const EComplexChain* c = chainOf(e)) {
        ChainLevel level;
        bool found = false;
        // The first component in list order that has a point decides; one without a point passes
        // the question to the next. A nested chain is searched in the same way, one level deeper.
        forEachComponent(*c, [&](OdDgElement* component) {
            if (!found) found = getFirstDefiningPoint(component, point);
        });
        return found;
    }
    if (const auto* b = dynamic_cast<const EBSplineCurveComponents*>(e->impl())) return b->getFirstDefiningPoint(point);
    return false;
}

// Joins the second piece to the first, while the direction of both is still open. Both may be
// turned so that the nearest ends meet: (0,0), (5,0) and (0,0), (0,3) have their starts in common,
// so the list is reversed and the result is (5,0), (0,0), (0,3).
void appendFirstComponentPoints(OdGePoint3dArray& list, OdGePoint3dArray q, bool ordered) {
    if (ordered) return appendOrdered(list, q);
    if (list.isEmpty()) {
        list.append(q);
        return;
    }
    if (q.isEmpty()) return;
    const OdGePoint3d lf = list[0], ll = list[list.size() - 1], qf = q[0], ql = q[q.size() - 1];
    // Indices 0 and 1 measure from the list's start, 2 and 3 from its end; even ones go to q's
    // start, odd ones to q's end. The two reversals below rely on this order.
    const double d[4] = {lf.distanceTo(qf), lf.distanceTo(ql), ll.distanceTo(qf), ll.distanceTo(ql)};
    int best = 0;
    // Strictly smaller, so a tie stays with the lower index: with four equal distances the list is
    // reversed and q is not.
    for (int i = 1; i < 4; ++i)
        if (d[i] < d[best]) best = i;
    if (best == 0 || best == 1) reverse(list);
    if (best == 1 || best == 3) reverse(q);
    appendTrimmed(list, q);
}

// For the third piece onwards the list's direction is settled, so q alone may be turned.
void appendComponentPoints(OdGePoint3dArray& list, OdGePoint3dArray q, bool ordered) {
    if (ordered) return appendOrdered(list, q);
    if (list.isEmpty()) {
        list.append(q);
        return;
    }
    if (q.isEmpty()) return;
    const OdGePoint3d ll = list[list.size() - 1];
    // A tie also turns q, so a closed piece, whose ends are equally near, is taken backwards. With
    // the list ending at (1,0), a q from (4,0) to (1,1) is 3 away at its start and 1 at its end,
    // and is reversed.
    if (!(ll.distanceTo(q[0]) < ll.distanceTo(q[q.size() - 1]))) reverse(q);
    appendTrimmed(list, q);
}

bool collectChainPoints(const CDGComplexGeneral& chain, double deviation, OdGePoint3dArray& out, bool ordered) {
    ChainLevel level;
    out.clear();
    int k = 0;
    forEachComponent(chain, [&](OdDgElement* component) {
        // A component that is not graphics stops the whole collection with an error, whereas
        // exploding and converting pass over it.
        if (!dynamic_cast<OdDgGraphicsElement*>(component))
            throw OdError_NotThatKindOfClass(component->isA()->name(), OdString(u"OdDgGraphicsElement"));
        if (!component->impl()) throw OdError(eInvalidInput);
        OdGePoint3dArray q;
        // The result is not looked at: a component without points leaves q empty and adds nothing,
        // but still advances k. The step that may turn the list is therefore reached for the
        // second component alone.
        strokeElement(component, q, deviation);
        if (k == 0)
            out.append(q);
        else if (k == 1)
            appendFirstComponentPoints(out, q, ordered);
        else
            appendComponentPoints(out, q, ordered);
        ++k;
    });
    return !out.isEmpty();
}

// Copies by writing the record to bytes and reading them into a new object of the same class. The
// components are then copied recursively in list order, so the copy has its own and shares none
// with the source.
OdDgElementPtr copyElement(const OdDgElement* e) {
    ChainLevel level;
    OdDgElementPtr copy = OdDgElement::cast(e->isA()->create().get());
    if (!copy) throw OdError(eInvalidInput);
    const OdBinaryData record = writeElementRecord(e, OdDgFiler::kCopyFiler);
    readElementRecord(copy, record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
    if (const EComplexChain* c = chainOf(e)) {
        // The cast holds because the copy was created from the source's own class.
        auto* to = static_cast<EComplexChain*>(copy->impl());
        forEachComponent(*c, [&](OdDgElement* component) { to->addComponent(copyElement(component).get()); });
    }
    // A curve's poles, knots and weights are its components: a copy without them has no curve.
    if (const auto* b = dynamic_cast<const EBSplineCurveComponents*>(e->impl())) {
        auto* to = static_cast<EBSplineCurveComponents*>(copy->impl());
        // This adding also notes the ids of poles, knots and weights, so the copy's fields follow
        // its own components.
        forEachComponent(*b, [&](OdDgElement* component) { to->addComponent(copyElement(component).get()); });
    }
    return copy;
}

}  // namespace dgn

// ---- records ----

EComplexChain::EComplexChain(OdInt32 type) {
    header_.type = type;
    if (header_.createDisplayData() == eOk) setElementClass(0);
}
OdResult EComplexChain::readData(OdDgFiler* filer) {
    // Read and written as a signed number; the casts keep all 32 bits, so 0xFFFFFFFF comes back
    // unchanged.
    own = static_cast<OdUInt32>(filer->readInt32());
    // Whatever follows in the window is kept as bytes, and writeData puts it back after the
    // number.
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}
void EComplexChain::writeData(OdDgFiler* filer) const {
    filer->writeInt32(static_cast<OdInt32>(own));
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}
bool EComplexChain::getStrokePoints(OdGePoint3dArray& out, double deviation) const {
    return dgn::collectChainPoints(*this, deviation, out, false);
}

// A 2D shape answers with the z axis. In 3D the first direct component that is an arc or ellipse
// with a normal decides; failing that, the normal is computed from the stroke points of the other
// components.
bool EComplexShape::getNormal(OdGeVector3d& normal) const {
    if (!is3d()) {
        normal = OdGeVector3d::kZAxis;
        return true;
    }
    ChainLevel level;
    OdGePoint3dArray collected;
    bool found = false;
    forEachComponent(*this, [&](OdDgElement* c) {
        if (found) return;
        if (const auto* a = dynamic_cast<const OdDgArc3d*>(c)) {
            // When this fails the walk goes on, but the arc's points are not added to the
            // collected ones.
            found = a->data()->getNormal(normal);
            return;
        }
        if (const auto* a = dynamic_cast<const OdDgArc2d*>(c)) {
            found = a->data()->getNormal(normal);
            return;
        }
        if (const auto* e = dynamic_cast<const OdDgEllipse3d*>(c)) {
            found = e->data()->getNormal(normal);
            return;
        }
        if (const auto* e = dynamic_cast<const OdDgEllipse2d*>(c)) {
            found = e->data()->getNormal(normal);
            return;
        }
        OdGePoint3dArray q;
        // Arcs inside a nested chain arrive here as points, so their own normals are not asked
        // for. The deviation is fixed, as the caller gives none.
        dgn::strokeElement(c, q, 1e-4);
        collected.append(q);
    });
    if (found) return true;
    if (collected.size() < 2) return false;
    normal = dgn::computePlaneNormal(collected, true);
    return true;
}

// ---- public classes ----

void OdDgComplexCurve::add(OdDgElementPtr& component) {
    // The caller's pointer is emptied first, so it is null even when the write check or the adding
    // throws; held keeps the element alive until the adding is over.
    OdDgElementPtr held = component;
    component = nullptr;
    checkWriteAndRecord(this);
    chain()->addComponent(held.get());
}

OdDgElementIteratorPtr OdDgComplexCurve::createIterator(bool atBeginning, bool skipDeleted) const {
    return chain()->newComponentIterator(atBeginning, skipDeleted);
}

OdRxObjectPtr OdDgComplexCurve::clone() const { return OdRxObjectPtr(dgn::copyElement(this).get()); }

OdResult OdDgComplexCurve::doGetGeomExtents(OdGeExtents3d& extents) const {
    ChainLevel level;
    OdGeExtents3d box;
    forEachComponent(*chain(), [&](OdDgElement* c) {
        OdGeExtents3d own;
        // A component that has no valid box is left out. The result is eOk even when none has one,
        // so callers have to check that the box is valid.
        if (c->getGeomExtents(own) != eOk || !own.isValidExtents()) return;
        box.addExt(own);
    });
    extents = box;
    return eOk;
}

OdResult OdDgComplexCurve::doExplodeToElements(OdRxObjectPtrArray& out) const {
    ChainLevel level;
    // The parts are copies, so changing them leaves this chain alone. It goes one level down: a
    // nested chain comes out as a chain.
    forEachComponent(*chain(), [&](OdDgElement* c) {
        if (dynamic_cast<OdDgGraphicsElement*>(c)) out.append(OdRxObjectPtr(dgn::copyElement(c).get()));
    });
    // The components are curves: a filled complex shape's area would be lost with them, so the
    // shape comes too, with its fill or gradient and its components.
    if (isA() == OdDgComplexShape::desc() && dgn::geo::hasFillLinkage(this)) out.append(clone());
    return eOk;
}

namespace dgn {
// Returns its argument when the dimension already fits or no branch knows the kind. The class may
// change on the way to 2D: an arc seen edge-on becomes a line.
OdDgElementPtr convertedComponent(const OdDgElementPtr& copy, bool threeD) {
    OdDgElement* e = copy.get();
    if (general(e).is3d() == threeD) return copy;
    if (threeD) {
        if (auto* l = dynamic_cast<OdDgLine2d*>(e)) return OdDgElementPtr(l->convertTo3d().get());
        if (auto* v = dynamic_cast<OdDgMultiVertex2d*>(e)) return v->convertTo3d();
        if (auto* a = dynamic_cast<OdDgEllipse2d*>(e)) return a->convertTo3d();
        if (auto* a = dynamic_cast<OdDgArc2d*>(e)) return a->convertTo3d();
    } else {
        if (auto* l = dynamic_cast<OdDgLine3d*>(e)) return OdDgElementPtr(l->convertTo2d().get());
        if (auto* v = dynamic_cast<OdDgMultiVertex3d*>(e)) return v->convertTo2d();
        if (auto* a = dynamic_cast<OdDgEllipse3d*>(e)) return a->convertTo2d();
        if (auto* a = dynamic_cast<OdDgArc3d*>(e)) return a->convertTo2d();
    }
    if (auto* c = dynamic_cast<OdDgComplexCurve*>(e)) return threeD ? c->convertTo3d() : c->convertTo2d();
    return copy;
}
}  // namespace dgn

OdDgElementPtr OdDgComplexCurve::convertTo3d() const { return convertTo(true); }
OdDgElementPtr OdDgComplexCurve::convertTo2d() const { return convertTo(false); }

OdDgElementPtr OdDgComplexCurve::convertTo(bool threeD) const {
    // With the dimension already right the element itself is returned, not a copy, so a change to
    // the result changes this chain.
    if (chain()->is3d() == threeD) return OdDgElementPtr(const_cast<OdDgComplexCurve*>(this));
    ChainLevel level;
    OdDgElementPtr twin = OdDgElement::cast(isA()->create().get());
    if (!twin) throw OdError(eInvalidInput);
    // The filer converts the chain's own record; the components are not part of it and are added
    // afterwards.
    convertRecord(this, twin.get(), threeD ? OdDgFiler::k2dTo3dFiler : OdDgFiler::k3dTo2dFiler);
    auto* to = static_cast<EComplexChain*>(twin->impl());
    forEachComponent(*chain(), [&](OdDgElement* c) {
        if (!dynamic_cast<OdDgGraphicsElement*>(c)) return;
        // Copied before converting, because convertedComponent may hand back its argument, and the
        // twin must not take over a component that belongs to this chain.
        to->addComponent(dgn::convertedComponent(dgn::copyElement(c), threeD).get());
    });
    return twin;
}

namespace {
// The chain's points at the context's curve deviation at its first defining point, in stored
// order; empty when it has no such point.
OdGePoint3dArray chainPoints(const OdDgComplexCurve* e, OdGiWorldDraw* draw) {
    OdGePoint3d p;
    OdGePoint3dArray points;
    if (!dgn::getFirstDefiningPoint(e, p)) return points;
    const double deviation = dgn::getDrawDeviation(draw, kOdGiMaxDevForCurve, p);
    // The result can be ignored, since false means that the points are empty. One deviation, taken
    // at the first defining point, serves all components.
    dgn::collectChainPoints(*e->chain(), deviation, points, true);
    bool nonFinite = false;
    points = finitePoints(points, nonFinite);
    if (nonFinite) warnNonFinite(e);
    return points;
}
}  // namespace

bool OdDgComplexString::subWorldDraw(OdGiWorldDraw* draw) const {
    const OdGePoint3dArray points = chainPoints(this, draw);
    if (!points.isEmpty()) draw->geometry().polyline(static_cast<OdInt32>(points.size()), points.getPtr(), nullptr, -1);
    return true;
}

bool OdDgComplexShape::subWorldDraw(OdGiWorldDraw* draw) const {
    bool outline = false;
    const bool gradient = drawGradientFill(this, draw, outline);
    bool result = true;
    if (gradient) {
        result = drawPatterns(this, draw);
        // After a gradient the outline is still drawn, but just for a standard display and when
        // the gradient asks for it; otherwise the work ends here with the patterns' result.
        if (draw->regenType() != kOdGiStandardDisplay || !outline) return result;
    }
    OdGePoint3d first;
    if (!dgn::getFirstDefiningPoint(this, first)) return true;
    {
        // The block ends the fill scope before the patterns are drawn below.
        FillScope fill(draw, wantsFill(draw));
        const OdGePoint3dArray points = chainPoints(this, draw);
        if (!points.isEmpty()) {
            const OdInt32 n = static_cast<OdInt32>(points.size());
            if (const OdDgMaterialTableRecordPtr material = dgn::drawing::texturingMaterial(draw)) {
                // A texture's axes need two points of the chain.
                if (n < 2) throw OdError(eInvalidIndex, OdString(u"a textured complex shape of one point"));
                const OdGePoint3d c = dgn::drawing::extentsCentre(this);
                const OdGeVector3d normal = OdGeVector3d::kZAxis;
                const OdGeVector3d u = dgn::drawing::faceUAxis(points[0], points[1], normal);
                // The centre is passed for both points. Normal cross u completes right-handed
                // axes: with u = (1,0,0) and the z axis as normal, the third direction is (0,1,0).
                dgn::drawing::setTextureMapper(draw, *material, this, c, c, u, normal.crossProduct(u), normal);
            }
            // A shell's face list is a point count followed by that many indices, so one face of n
            // points takes n + 1 numbers: four points give 4, 0, 1, 2, 3.
            std::vector<OdInt32> faces;
            faces.reserve(static_cast<std::size_t>(n) + 1);
            faces.push_back(n);
            for (OdInt32 i = 0; i < n; ++i) faces.push_back(i);
            draw->geometry().shell(n, points.getPtr(), n + 1, faces.data());
        }
    }
    // With a gradient the patterns were drawn above, so their result is returned instead of
    // drawing them twice.
    return gradient ? result : drawPatterns(this, draw);
}
