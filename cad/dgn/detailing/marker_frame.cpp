// The marker frame, the marker texts, the projection onto the marker plane and the leader point
// operations of arrow and detail markers.

#include "detailing/marker_frame.h"

#include <cmath>

#include "cadkit/path_policy.h"
#include "geometry/elements.h"
#include "text/drawing/text_node_layout.h"

namespace dgn::detailing {

namespace {
// Rebuilds an arrow or detail marker from its cell. relayoutMarker takes a frame from the cell,
// sizes the symbol from the text heights, has the kind's geometry relaid, and places the texts
// last, because a detail marker's centre comes out of that geometry step. The leader operations
// edit the vertices of one component through LeaderString, and a change ends in
// relayoutAfterChange, which brings the rest of the marker back in line. The shared state is the
// symbol's list of component ids, indexed by role; the leader operations call findComponents
// before they read it. The macros bind the 2D and 3D marker classes to these functions.
constexpr double kTwoPi = 6.283185307179586;

// The matrix is indexed row first, so column c is where the cell sends its axis c, scale included.
OdGeVector3d column(const OdGeMatrix3d& m, int c) { return OdGeVector3d(m[0][c], m[1][c], m[2][c]); }

bool isArrow(const OdDgDetailingSymbolImpl& s) { return s.getSymbolType() == kArrowMarker; }

// A list too short to hold the leader's role gives a null id, which LeaderString turns into a
// leader that tests false.
OdDgElementId leaderId(OdDgDetailingSymbolImpl& s) {
    const std::vector<OdDgElementId>& ids = s.componentIds();
    return ids.size() > arrowrole::kLeader ? ids[arrowrole::kLeader] : OdDgElementId();
}

// How many of the leader's vertices are user points.
OdUInt32 pointsOf(bool arrow, OdUInt32 n) {
    // The count is unsigned, so n - 1 on an empty leader would wrap to 4294967295 and let every
    // index check pass.
    if (arrow) return n > 0 ? n - 1 : 0;
    // Both attach vertices are taken off: 4 vertices hold 2 points, while 0, 1 or 2 vertices hold
    // none.
    return n >= 2 ? n - 2 : 0;
}

void tellPastTheLeader(const char* what, OdUInt32 index, OdUInt32 count) {
    cadkit::warning(OdString::fromUtf8(std::string("detailing marker: ") + what + " leader point " +
                                       std::to_string(index) + " past its " + std::to_string(count) +
                                       " points; nothing changed"));
}
}  // namespace

OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& fallback) {
    const double l = v.length();
    // Written as a negated comparison so that a NaN length also falls back. An infinite length
    // needs its own test, because scaling by 1/l would turn the infinite component into NaN.
    if (!(l > kMarkerTolerance) || !std::isfinite(l)) return fallback;
    return v * (1.0 / l);
}

double directionAngle(double x, double y) {
    double a = std::atan2(y, x);
    // atan2 gives -pi to pi, so the lower half is shifted up: (0, -1) gives -pi/2 and returns
    // 3pi/2.
    if (a < 0) a += kTwoPi;
    return a;
}

// Rodrigues' rotation formula; the axis must have length 1 or the result is scaled. X turned by
// pi/2 about Z leaves only the cross product term, Z x X = Y.
OdGeVector3d turned(const OdGeVector3d& v, double angle, const OdGeVector3d& axis) {
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + axis.crossProduct(v) * s + axis * (axis.dotProduct(v) * (1.0 - c));
}

MarkerFrame markerFrame(const OdGePoint3d& origin, const OdGeMatrix3d& t, bool threeD) {
    MarkerFrame f;
    f.threeD = threeD;
    f.origin = threeD ? origin : OdGePoint3d(origin.x, origin.y, 0.0);
    if (!threeD) {
        // Columns of the 2x2 part. With columns (0, 2) and (-2, 0) the scale of 2 drops out: x =
        // (0, 1), y = (-1, 0) and the angle is pi/2. y is normalised by itself and not derived
        // from x, so a mirrored cell keeps its flipped y.
        const OdGeVector3d v(t[0][0], t[1][0], 0.0), w(t[0][1], t[1][1], 0.0);
        f.x = unitOr(v, OdGeVector3d(1, 0, 0));
        f.y = unitOr(w, OdGeVector3d(0, 1, 0));
        f.z = OdGeVector3d(0, 0, 1);
        // A collapsed x axis gets angle 0, which is also the direction of its fallback (1, 0), so
        // angle and x agree.
        f.angle = v.length() > kMarkerTolerance && std::isfinite(v.length()) ? directionAngle(f.x.x, f.x.y) : 0.0;
        return f;
    }
    const OdGeVector3d unit[3] = {OdGeVector3d(1, 0, 0), OdGeVector3d(0, 1, 0), OdGeVector3d(0, 0, 1)};
    OdGeVector3d a[3];
    // Each axis falls back separately: one collapsed column leaves the other two directions as the
    // cell has them.
    for (int c = 0; c < 3; ++c) a[c] = unitOr(column(t, c), unit[c]);
    // The rotation is taken from the normalised columns, not from t, so that the cell's scale does
    // not reach the quaternion.
    OdGeMatrix3d r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r[row][c] = row == 0 ? a[c].x : row == 1 ? a[c].y : a[c].z;
    OdDgRotationQuaternion::fromMatrix(f.rotation, r);
    f.x = a[0];
    f.y = a[1];
    f.z = a[2];
    return f;
}

MarkerFrame markerFrame(const ECell& cell) { return markerFrame(cell.origin, cell.getTransformation(), cell.threeD()); }

OdGePoint3d projectOntoMarkerPlane(const ECell& cell, const OdGePoint3d& p) {
    if (!cell.threeD()) return OdGePoint3d(p.x, p.y, 0.0);
    const OdGeVector3d z = unitOr(column(cell.getTransformation(), 2), OdGeVector3d(0, 0, 1));
    // Signed height of the point above the plane. For a plane through z = 0 with normal Z, (20, 0,
    // 4) has distance 4 and lands on (20, 0, 0).
    const double distance = (p - cell.origin).dotProduct(z);
    // A point with an infinite or NaN coordinate comes back as given; subtracting such a distance
    // would spread NaN to its other coordinates.
    if (!std::isfinite(distance)) return p;
    return p - z * distance;
}

double markerTextGap(double largestHeight, bool hasTextNode) {
    // Height 3 gives gap 1.5. A NaN height fails both comparisons and takes the defaults below.
    if (largestHeight > kMarkerTolerance || largestHeight < -kMarkerTolerance) return largestHeight * 0.5;
    return hasTextNode ? 2.5 : 5.0;
}

double markerSymbolSize(double sizeFactor, double gap) {
    // A factor of 1 with gap 1.5 gives size 6; a factor of 0 is replaced by 2.5, so gap 1 gives
    // 10. A negative factor outside the tolerance is used as it is.
    const double s = sizeFactor > kMarkerTolerance || sizeFactor < -kMarkerTolerance ? sizeFactor : 2.5;
    return s * gap * 4.0;
}

namespace {
// Returns the node's largest text height, or 0 when there is nothing to measure, so a marker with
// one text or none still gets a size.
double layoutOne(const MarkerFrame& frame, const OdDgElementId& id, int justification, bool relayoutTexts,
                 bool notify) {
    if (id.isNull()) return 0.0;
    OdDgElementPtr node = id.openElement(OdDg::kForWrite);
    if (!node) return 0.0;
    dgn::text::TextNodeSize size;
    if (relayoutTexts) {
        if (frame.threeD) {
            OdDgTextNode3dPtr n = OdDgTextNode3d::cast(node.get());
            // Rotation and justification go in before layoutTextNode runs, since the layout works
            // on the node as it then stands.
            n->setRotation(frame.rotation.stored());
            n->setJustification(static_cast<OdUInt16>(justification));
        } else {
            OdDgTextNode2dPtr n = OdDgTextNode2d::cast(node.get());
            n->setRotation(frame.angle);
            n->setJustification(static_cast<OdUInt16>(justification));
        }
        size = dgn::text::layoutTextNode(node.get(), justification, notify);
    } else {
        // The cast's result is dropped; it stands here for the type check that the other branch
        // makes as well.
        if (frame.threeD)
            OdDgTextNode3d::cast(node.get());
        else
            OdDgTextNode2d::cast(node.get());
        size = dgn::text::measureTextNode(node.get());
    }
    // A negative, zero or non-finite height becomes 0, so it cannot win the comparison in
    // layoutMarkerTexts or spoil the symbol size.
    return size.largestTextHeight > 0.0 && std::isfinite(size.largestTextHeight) ? size.largestTextHeight : 0.0;
}

void moveTo(const MarkerFrame& frame, const OdDgElementId& id, const OdGePoint3d& anchor) {
    if (id.isNull()) return;
    OdDgElementPtr node = id.openElement(OdDg::kForWrite);
    if (!node) return;
    OdGePoint3d origin;
    if (frame.threeD) {
        origin = OdDgTextNode3d::cast(node.get())->getOrigin();
    } else {
        const OdGePoint2d o = OdDgTextNode2d::cast(node.get())->getOrigin();
        origin = OdGePoint3d(o.x, o.y, 0.0);
    }
    OdGeVector3d d = anchor - origin;
    // A 2D node must not be given a shift in z, whatever the anchor carries.
    if (!frame.threeD) d.z = 0.0;
    // The tolerance is exactly zero: even a tiny offset is corrected, but a node already in place
    // is not transformed. A non-finite shift is dropped, and the node stays where it was.
    if (d.isZeroLength(OdGeTol(0.0)) || !std::isfinite(d.length())) return;
    node->transformBy(OdGeMatrix3d::translation(d));
}
}  // namespace

MarkerTexts layoutMarkerTexts(const MarkerFrame& frame, const OdDgElementId& text1, const OdDgElementId& text2,
                              double sizeFactor, bool relayoutTexts, bool notify) {
    const double h1 = layoutOne(frame, text1, 8, relayoutTexts, notify);
    const double h2 = layoutOne(frame, text2, 6, relayoutTexts, notify);
    MarkerTexts t;
    // The taller text decides: heights 3 and 2 give gap 1.5 and, with factor 1, size 6. The second
    // argument looks at the ids, so a recorded node whose height came out as 0 gives gap 2.5, not
    // 5.
    t.gap = markerTextGap(h1 > h2 ? h1 : h2, text1.isNotNull() || text2.isNotNull());
    t.size = markerSymbolSize(sizeFactor, t.gap);
    return t;
}

void placeMarkerTexts(const MarkerFrame& frame, const OdGePoint3d& centre, double gap, const OdDgElementId& text1,
                      const OdDgElementId& text2) {
    moveTo(frame, text1, centre + frame.y * gap);
    moveTo(frame, text2, centre - frame.y * gap);
}

LeaderString::LeaderString(const OdDgElementId& id, OdDg::OpenMode mode) {
    if (id.isNull()) return;
    element_ = id.openElement(mode);
    if (!element_) return;
    // threeD_ is settled once here from the element's own class; the static_casts in the other
    // methods rely on it.
    if (element_->isKindOf(OdDgLineString3d::desc())) {
        threeD_ = true;
    } else {
        // Checks that the element is a 2D line string before the other methods cast to that type
        // unchecked.
        OdDgLineString2d::cast(element_.get());
    }
}

OdUInt32 LeaderString::count() const {
    if (!element_) return 0;
    return threeD_ ? static_cast<OdDgLineString3d*>(element_.get())->getVerticesCount()
                   : static_cast<OdDgLineString2d*>(element_.get())->getVerticesCount();
}

// Unlike count(), this and the editing methods below do not test for a missing element: check the
// leader's bool first, and keep i below count().
OdGePoint3d LeaderString::at(OdUInt32 i) const {
    if (threeD_) return static_cast<OdDgLineString3d*>(element_.get())->getVertexAt(i);
    const OdGePoint2d p = static_cast<OdDgLineString2d*>(element_.get())->getVertexAt(i);
    return OdGePoint3d(p.x, p.y, 0.0);
}

// For a 2D leader the z of p is dropped.
void LeaderString::set(OdUInt32 i, const OdGePoint3d& p) {
    if (threeD_)
        static_cast<OdDgLineString3d*>(element_.get())->setVertexAt(i, p);
    else
        static_cast<OdDgLineString2d*>(element_.get())->setVertexAt(i, OdGePoint2d(p.x, p.y));
}

void LeaderString::append(const OdGePoint3d& p) {
    if (threeD_)
        static_cast<OdDgLineString3d*>(element_.get())->addVertex(p);
    else
        static_cast<OdDgLineString2d*>(element_.get())->addVertex(OdGePoint2d(p.x, p.y));
}

// Later vertices move down by one, so indices taken before the call no longer fit.
void LeaderString::remove(OdUInt32 i) {
    if (threeD_)
        static_cast<OdDgLineString3d*>(element_.get())->removeVertexAt(i);
    else
        static_cast<OdDgLineString2d*>(element_.get())->removeVertexAt(i);
}

void LeaderString::clear() {
    if (threeD_)
        static_cast<OdDgLineString3d*>(element_.get())->clearVertices();
    else
        static_cast<OdDgLineString2d*>(element_.get())->clearVertices();
}

void relayoutAfterChange(OdDgDetailingSymbolImpl& symbol) {
    // Read before the flag is set. Read afterwards it would always be true, and each leader edit
    // would lay the texts out again instead of only measuring them.
    const bool was = symbol.needsRelayout();
    symbol.setNeedsRelayout(true);
    symbol.relayoutComponents(false, was);
}

OdUInt32 leaderPointCount(OdDgDetailingSymbolImpl& symbol) {
    symbol.findComponents(false, false);
    LeaderString leader(leaderId(symbol), OdDg::kForRead);
    return leader ? pointsOf(isArrow(symbol), leader.count()) : 0;
}

OdGePoint3d leaderPoint(OdDgDetailingSymbolImpl& symbol, OdUInt32 index) {
    symbol.findComponents(false, false);
    LeaderString leader(leaderId(symbol), OdDg::kForRead);
    // A marker without a leader gives the zero point silently; only an index past the points is
    // told.
    if (!leader) return OdGePoint3d();
    const OdUInt32 points = pointsOf(isArrow(symbol), leader.count());
    if (index >= points) {
        tellPastTheLeader("no", index, points);
        return OdGePoint3d();
    }
    // Vertex 0 is the attach point, so user point 0 is vertex 1.
    return leader.at(index + 1);
}

void setLeaderPoint(OdDgDetailingSymbolImpl& symbol, OdUInt32 index, const OdGePoint3d& given) {
    symbol.findComponents(true, false);
    // Without an owning cell there is no plane to project onto, and the point is used as given.
    const OdGePoint3d p = symbol.owner() ? projectOntoMarkerPlane(*symbol.owner(), given) : given;
    {
        // The inner scope releases the leader before the relayout below, which works on the same
        // component.
        LeaderString leader(leaderId(symbol), OdDg::kForWrite);
        if (!leader) return;
        const OdUInt32 points = pointsOf(isArrow(symbol), leader.count());
        // Tested before 1 is added, so index 4294967295 is refused here and cannot wrap round to
        // the attach vertex.
        if (index >= points) {
            tellPastTheLeader("not set:", index, points);
            return;
        }
        leader.set(index + 1, p);
    }
    relayoutAfterChange(symbol);
}

void addLeaderPoint(OdDgDetailingSymbolImpl& symbol, const OdGePoint3d& given) {
    symbol.findComponents(true, false);
    ECell* cell = symbol.owner();
    const OdGePoint3d p = cell ? projectOntoMarkerPlane(*cell, given) : given;
    {
        LeaderString leader(leaderId(symbol), OdDg::kForWrite);
        if (!leader) return;
        const OdUInt32 n = leader.count();
        if (isArrow(symbol)) {
            // An empty arrow leader gets the point twice: the first copy fills the attach vertex,
            // which the relayout then sets, and the second is the user's point.
            if (n == 0) leader.append(p);
            leader.append(p);
        } else if (n < 2) {
            // No points yet (one vertex counts as none): origin, the point, origin; the relayout
            // puts the two attach points in place of the origins.
            const OdGePoint3d o = cell ? projectOntoMarkerPlane(*cell, cell->origin) : OdGePoint3d();
            leader.clear();
            leader.append(o);
            leader.append(p);
            leader.append(o);
        } else {
            // The new point takes the last slot and the old end vertex is added again behind it:
            // a, p1, b becomes a, p1, p, b. Vertices up to p1 keep their indices.
            const OdGePoint3d last = leader.at(n - 1);
            leader.set(n - 1, p);
            leader.append(last);
        }
    }
    relayoutAfterChange(symbol);
}

void removeLeaderPoint(OdDgDetailingSymbolImpl& symbol, OdUInt32 index) {
    symbol.findComponents(true, false);
    {
        LeaderString leader(leaderId(symbol), OdDg::kForWrite);
        if (!leader) return;
        const OdUInt32 points = pointsOf(isArrow(symbol), leader.count());
        if (index >= points) {
            tellPastTheLeader("not removed:", index, points);
            return;
        }
        // After the check, index + 1 can reach neither vertex 0 nor, on a detail marker, the last
        // vertex, so the attach points survive any removal.
        leader.remove(index + 1);
    }
    relayoutAfterChange(symbol);
}

OdDgElementPtr openRole(const OdDgElementId& id, OdDg::OpenMode mode) {
    if (id.isNull()) return OdDgElementPtr();
    return id.openElement(mode);
}

}  // namespace dgn::detailing

namespace dgn::detailing {

void takeSymbology(const ECell& cell, OdDgElement* component) {
    auto* g = dynamic_cast<OdDgGraphicsElement*>(component);
    // A component that is not a graphics element, or a null one, is left alone.
    if (!g) return;
    g->setColorIndex(cell.colorIndex());
    g->setLineStyleEntryId(cell.lineStyle());
    g->setLevelEntryId(cell.levelEntryId());
    g->setLineWeight(cell.lineWeight());
    g->setElementClass(cell.elementClass());
}

OdDgElementId addNewComponent(ECell& cell, OdDgElement* component) {
    takeSymbology(cell, component);
    const OdDgElementId id = cell.addComponent(component);
    // When addComponent returns no id, the component's own id is used.
    return id.isNotNull() ? id : component->elementId();
}

}  // namespace dgn::detailing

#include "detailing/detail_marker.h"

namespace dgn::detailing {

std::vector<OdDgElementId> relayoutMarker(OdDgDetailingSymbolImpl& symbol, bool notify, bool relayoutTexts) {
    std::vector<OdDgElementId> texts;
    ECell* cell = symbol.owner();
    if (!cell) return texts;
    const bool arrow = isArrow(symbol);
    if (!arrow && symbol.getSymbolType() != kDetailMarker) return texts;
    // A copy, so the texts measured and the texts placed are the same nodes even if the geometry
    // step records other ids.
    const std::vector<OdDgElementId> roles = symbol.componentIds();
    const size_t first = arrow ? size_t(arrowrole::kText1) : size_t(detailrole::kText1);
    // Both text roles must have a slot, filled or null: an arrow needs 7 entries, a detail marker
    // 6. A shorter list ends the relayout before anything is touched.
    if (roles.size() <= first + 1) return texts;
    const MarkerFrame frame = markerFrame(*cell);
    const MarkerTexts sizes =
        layoutMarkerTexts(frame, roles[first], roles[first + 1], symbol.getSizeFactor(), relayoutTexts, notify);
    // An arrow's texts sit about the cell origin. A detail marker replaces this with the centre
    // its geometry step returns, such as origin + 5x for a bubble placed there.
    OdGePoint3d centre = frame.origin;
    if (arrow)
        relayoutArrowGeometry(symbol, frame, sizes.size);
    else
        centre = relayoutDetailGeometry(symbol, frame, sizes.size);
    placeMarkerTexts(frame, centre, sizes.gap, roles[first], roles[first + 1]);
    for (size_t r = first; r < first + 2; ++r)
        if (roles[r].isNotNull()) texts.push_back(roles[r]);
    return texts;
}

void keepRoles(OdDgDetailingSymbolImpl& symbol, const std::vector<OdDgElementId>& roles) {
    // Null ids are written too, so a role emptied in the list is emptied in the symbol.
    for (size_t r = 0; r < roles.size(); ++r) symbol.setRoleId(r, roles[r]);
}

}  // namespace dgn::detailing

namespace {
OdGePoint3d point3(const OdGePoint2d& p) { return OdGePoint3d(p.x, p.y, 0.0); }
// Hands back its argument by reference, so the result must not outlive the point passed in. The
// two overloads let one macro body serve both dimensions.
const OdGePoint3d& point3(const OdGePoint3d& p) { return p; }
// Declared without a general body: only the two point types specialised below can be used.
template <class Point>
Point pointAs(const OdGePoint3d& p);
template <>
OdGePoint2d pointAs<OdGePoint2d>(const OdGePoint3d& p) {
    return OdGePoint2d(p.x, p.y);
}
template <>
OdGePoint3d pointAs<OdGePoint3d>(const OdGePoint3d& p) {
    return p;
}
}  // namespace

// Defines the five leader methods of class C, whose own point type is POINT. Points are widened to
// 3D on the way in and narrowed on the way out. The three that modify call assertWriteEnabled
// before touching the symbol; the getters do not.
#define DGN_LEADER_DEFINITIONS(C, POINT)                                                                \
    OdUInt32 C::getLeaderPointCount() const { return dgn::detailing::leaderPointCount(*symbolImpl()); } \
    POINT C::getLeaderPoint(OdUInt32 index) const {                                                     \
        return pointAs<POINT>(dgn::detailing::leaderPoint(*symbolImpl(), index));                       \
    }                                                                                                   \
    void C::setLeaderPoint(OdUInt32 index, const POINT& p) {                                            \
        assertWriteEnabled();                                                                           \
        dgn::detailing::setLeaderPoint(*symbolImpl(), index, point3(p));                                \
    }                                                                                                   \
    void C::addLeaderPoint(const POINT& p) {                                                            \
        assertWriteEnabled();                                                                           \
        dgn::detailing::addLeaderPoint(*symbolImpl(), point3(p));                                       \
    }                                                                                                   \
    void C::removeLeaderPoint(OdUInt32 index) {                                                         \
        assertWriteEnabled();                                                                           \
        dgn::detailing::removeLeaderPoint(*symbolImpl(), index);                                        \
    }
DGN_LEADER_DEFINITIONS(OdDgArrowMarker2d, OdGePoint2d)
DGN_LEADER_DEFINITIONS(OdDgArrowMarker3d, OdGePoint3d)
DGN_LEADER_DEFINITIONS(OdDgDetailMarker2d, OdGePoint2d)
DGN_LEADER_DEFINITIONS(OdDgDetailMarker3d, OdGePoint3d)
#undef DGN_LEADER_DEFINITIONS

#define DGN_BUBBLE_DEFINITIONS(C, POINT)                                                                     \
    POINT C::getBubbleOrigin() const { return pointAs<POINT>(dgn::detailing::bubbleOrigin(*symbolImpl())); } \
    void C::setBubbleOrigin(const POINT& p) {                                                                \
        assertWriteEnabled();                                                                                \
        dgn::detailing::setBubbleOrigin(*symbolImpl(), point3(p));                                           \
    }
DGN_BUBBLE_DEFINITIONS(OdDgDetailMarker2d, OdGePoint2d)
DGN_BUBBLE_DEFINITIONS(OdDgDetailMarker3d, OdGePoint3d)
#undef DGN_BUBBLE_DEFINITIONS

namespace dgn::detailing {

void eraseReplacedTexts(std::vector<OdDgElementId>& roles, size_t first, OdDgElement* text1, OdDgElement* text2) {
    OdDgElement* given[2] = {text1, text2};
    for (int i = 0; i < 2; ++i) {
        // A reference into the caller's list, so clearing it below is what tells addTexts that the
        // slot is free.
        OdDgElementId& id = roles[first + i];
        // Passing the recorded node itself must skip the erase, or the marker would delete the
        // text it was asked to keep.
        if (id.isNull() || !given[i] || given[i]->elementId() == id) continue;
        if (OdDgElementPtr old = id.openElement(OdDg::kForWrite)) old->erase(true);
        id = OdDgElementId();
    }
}

void addTexts(ECell& cell, std::vector<OdDgElementId>& roles, size_t first, OdDgElement* text1, OdDgElement* text2) {
    OdDgElement* given[2] = {text1, text2};
    for (int i = 0; i < 2; ++i) {
        OdDgElementId& id = roles[first + i];
        // A node already recorded in this slot is not added to the cell a second time, and a null
        // one leaves the slot as it is.
        if (!given[i] || (id.isNotNull() && given[i]->elementId() == id)) continue;
        const OdDgElementId added = cell.addComponent(given[i]);
        id = added.isNotNull() ? added : given[i]->elementId();
    }
}

}  // namespace dgn::detailing
