// Arrow and detail markers: their numbers in a turned frame, the pointer and tip cases, leader
// points, degenerate cells that still lay out, hostile leaders, components created once and
// surplus ones erased, explode, relayout that writes the same bytes, and goldens of both kinds in
// 2D and 3D, flipped and scaled, after a text change.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "clone/element_clone.h"
#include "database/database.h"
#include "detailing/detailing_testing.h"
#include "detailing/arrow_marker.h"
#include "detailing/detail_marker.h"
#include "detailing/detailing_symbol.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "text/font_table.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"
#include "text/text_nodes.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::detailing::MarkerFrame;
constexpr double kPi = 3.141592653589793;

OdGePoint3d p3(const OdGePoint2d& p) { return OdGePoint3d(p.x, p.y, 0.0); }
const OdGePoint3d& p3(const OdGePoint3d& p) { return p; }

::testing::AssertionResult near(const OdGePoint3d& a, const OdGePoint3d& b, double tol = 1e-9) {
    if (a.distanceTo(b) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

OdGeMatrix3d zeroMatrix() {
    OdGeMatrix3d m;
    for (int r = 0; r < 3; ++r) m[r][r] = 0.0;
    return m;
}

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A design with a TrueType face; its text nodes hold one text each of a given height.
struct MarkerDesign {
    dgn::testing::MemoryDesign d;
    OdUInt32 font = 0;
    bool threeD;
    explicit MarkerDesign(bool is3d) : d(is3d), threeD(is3d) {
        OdDgFontTableRecordPtr face = OdDgFontTableRecord::createObject();
        face->setName(OdString(u"DejaVu Sans"));
        face->setType(dgn::kFontTypeTrueType);
        d.db->getFontTable(OdDg::kForWrite)->add(face.get());
        font = face->getNumber();
    }
    template <class Node, class Text>
    OdSmartPtr<Node> node(const char16_t* text, double height) {
        OdSmartPtr<Node> n = Node::createObject();
        n->setLengthMultiplier(height);
        n->setHeightMultiplier(height);
        OdSmartPtr<Text> t = Text::createObject();
        t->impl()->setDatabase(d.db.get());
        t->setFontEntryId(font);
        t->setText(OdString(text));
        t->setLengthMultiplier(height);
        t->setHeightMultiplier(height);
        n->add(t.get());
        return n;
    }
};

// The marker classes of one dimension with what the tests read of them.
struct Dim2 {
    static constexpr bool threeD = false;
    using Arrow = OdDgArrowMarker2d;
    using Detail = OdDgDetailMarker2d;
    using Node = OdDgTextNode2d;
    using Text = OdDgText2d;
    using Point = OdGePoint2d;
    using Line = OdDgLine2d;
    using Arc = OdDgArc2d;
    using Strings = OdDgLineString2d;
    using Shape = OdDgShape2d;
    static Point point(double x, double y, double = 0) { return Point(x, y); }
    static OdGePoint3d arcCentre(const OdDgElement* e) { return p3(Arc::cast(e)->getOrigin()); }
    static OdGePoint3d nodeOrigin(const OdDgElement* e) { return p3(Node::cast(e)->getOrigin()); }
};
struct Dim3 {
    static constexpr bool threeD = true;
    using Arrow = OdDgArrowMarker3d;
    using Detail = OdDgDetailMarker3d;
    using Node = OdDgTextNode3d;
    using Text = OdDgText3d;
    using Point = OdGePoint3d;
    using Line = OdDgLine3d;
    using Arc = OdDgArc3d;
    using Strings = OdDgLineString3d;
    using Shape = OdDgShape3d;
    static Point point(double x, double y, double z = 0) { return Point(x, y, z); }
    static OdGePoint3d arcCentre(const OdDgElement* e) { return Arc::cast(e)->getOrigin(); }
    static OdGePoint3d nodeOrigin(const OdDgElement* e) { return Node::cast(e)->getOrigin(); }
};

template <class D>
OdGePoint3d lineStart(const OdDgElement* e) {
    return p3(D::Line::cast(e)->getStartPoint());
}
template <class D>
OdGePoint3d lineEnd(const OdDgElement* e) {
    return p3(D::Line::cast(e)->getEndPoint());
}
template <class D>
std::vector<OdGePoint3d> vertices(const OdDgElement* e) {
    std::vector<OdGePoint3d> out;
    if (D::threeD) {
        OdSmartPtr<OdDgMultiVertex3d> m = OdDgMultiVertex3d::cast(e);
        for (OdUInt32 i = 0; i < m->getVerticesCount(); ++i) out.push_back(m->getVertexAt(i));
    } else {
        OdSmartPtr<OdDgMultiVertex2d> m = OdDgMultiVertex2d::cast(e);
        for (OdUInt32 i = 0; i < m->getVerticesCount(); ++i) out.push_back(p3(m->getVertexAt(i)));
    }
    return out;
}

OdDgElementPtr role(OdDgDetailingSymbolImpl* s, size_t r) {
    s->findComponents(false, false);
    const OdDgElementId id = s->componentIds().at(r);
    return id.isNull() ? OdDgElementPtr() : id.openElement(OdDg::kForRead);
}

int componentCount(OdDgDetailingSymbolImpl* s) {
    int n = 0;
    for (OdDgElementIteratorPtr it = s->owner()->newComponentIterator(true, true); !it->isDone(); it->advance()) ++n;
    return n;
}

// The cell placed at (5, 7) (3D: z 2) and turned by 30 degrees (3D: about a tilted axis), in
// its frame: origin, x and y.
template <class Marker>
MarkerFrame place(Marker* m, bool) {
    if constexpr (std::is_same_v<typename Marker::SymbolPoint, OdGePoint3d>) {
        const OdGeMatrix3d r = OdGeMatrix3d::rotation(kPi / 6, OdGeVector3d(1, 2, 3).normal());
        m->setOrigin(OdGePoint3d(5, 7, 2));
        m->setTransformation(r);
    } else {
        OdGeMatrix2d r;
        r[0][0] = std::cos(kPi / 6), r[0][1] = -std::sin(kPi / 6), r[1][0] = std::sin(kPi / 6),
        r[1][1] = std::cos(kPi / 6);
        m->setOrigin(OdGePoint2d(5, 7));
        m->setTransformation(r);
    }
    return dgn::detailing::markerFrame(*dgn::detailing::symbolOf(m)->owner());
}

// ---- the numbers ----

// Texts 3 high and size factor 1: g = 1.5, H = 6: the circle of radius 3 about O, the centre line
// O -+ 3X, the leader's attach point O + 3X and the tip at O + 6X, the pointer's apex at
// O + 0.715 x 6 Y, the texts one gap above and below O.
template <class D>
void arrowNumbers() {
    SCOPED_TRACE(D::threeD ? "3D" : "2D");
    MarkerDesign md(D::threeD);
    OdSmartPtr<typename D::Arrow> a = D::Arrow::createObject();
    md.d.model->addElement(a.get());
    const MarkerFrame f = place(a.get(), D::threeD);
    a->setTexts(md.node<typename D::Node, typename D::Text>(u"1", 3.0).get(),
                md.node<typename D::Node, typename D::Text>(u"A-5", 3.0).get(), 1.0, false);
    OdDgDetailingSymbolImpl* s = a->symbolImpl();
    using namespace dgn::detailing::arrowrole;
    const OdGePoint3d o = f.origin;
    EXPECT_TRUE(near(lineStart<D>(role(s, kLine).get()), o - f.x * 3));
    EXPECT_TRUE(near(lineEnd<D>(role(s, kLine).get()), o + f.x * 3));
    OdDgElementPtr circle = role(s, kCircle);
    EXPECT_TRUE(near(D::arcCentre(circle.get()), o));
    EXPECT_NEAR(D::Arc::cast(circle.get())->getPrimaryAxis(), 3.0, 1e-12);
    EXPECT_NEAR(D::Arc::cast(circle.get())->getSweepAngle(), 2 * kPi, 1e-12);
    // A 3D circle made by the marker lies in the marker's plane.
    if constexpr (D::threeD) {
        EXPECT_NEAR(OdDgArc3d::cast(circle.get())->getNormal().dotProduct(f.z), 1.0, 1e-9);
    }
    const std::vector<OdGePoint3d> leader = vertices<D>(role(s, kLeader).get());
    ASSERT_EQ(leader.size(), 1u);
    EXPECT_TRUE(near(leader[0], o + f.x * 3));
    const std::vector<OdGePoint3d> tip = vertices<D>(role(s, kTip).get());
    ASSERT_EQ(tip.size(), 4u);
    EXPECT_TRUE(near(tip[0], o + f.x * 6));
    EXPECT_TRUE(near(tip[3], o + f.x * 6));
    EXPECT_TRUE(near(tip[1], o + f.x * 6 + f.x * (0.18 * 6)));
    EXPECT_TRUE(near(tip[2], o + f.x * 6 + f.x * (0.09 * 6) + f.y * (0.715 * 6)));
    EXPECT_TRUE(near(D::nodeOrigin(a->getFirstTextNode().get()), o + f.y * 1.5, 1e-6));
    EXPECT_TRUE(near(D::nodeOrigin(a->getSecondTextNode().get()), o - f.y * 1.5, 1e-6));
    EXPECT_EQ(a->getFirstTextNode()->getJustification(), 8);
    EXPECT_EQ(a->getSecondTextNode()->getJustification(), 6);
    // The pointer: its line string, then its arc from O + X H/2 clockwise.
    OdDgComplexShapePtr pointer = OdDgComplexShape::cast(role(s, kPointer).get());
    OdDgElementIteratorPtr it = pointer->createIterator();
    const std::vector<OdGePoint3d> wing = vertices<D>(it->currentId().openElement().get());
    ASSERT_EQ(wing.size(), 5u);
    EXPECT_TRUE(near(wing[2], o + f.y * (0.715 * 6)));
    it->advance();
    OdSmartPtr<typename D::Arc> half = D::Arc::cast(it->currentId().openElement().get());
    EXPECT_NEAR(half->getSweepAngle(), -kPi, 1e-12);
    EXPECT_NEAR(std::remainder(half->getStartAngle() - (D::threeD ? 0.0 : kPi / 6), 2 * kPi), 0.0, 1e-12);
    EXPECT_FALSE(s->needsRelayout());
}

// Size factor 1, detail radius 10, texts 2 high: g = 1, H = 4; the centre line first runs from
// O + 4.5X to O + 5.5X, so the bubble of radius 2 sits at O + 5X with the line P -+ 2X.
template <class D>
void detailNumbers() {
    SCOPED_TRACE(D::threeD ? "3D" : "2D");
    MarkerDesign md(D::threeD);
    OdSmartPtr<typename D::Detail> m = D::Detail::createObject();
    md.d.model->addElement(m.get());
    const MarkerFrame f = place(m.get(), D::threeD);
    m->setTexts(md.node<typename D::Node, typename D::Text>(u"D", 2.0).get(),
                md.node<typename D::Node, typename D::Text>(u"A-7", 2.0).get(), 1.0, 10.0);
    OdDgDetailingSymbolImpl* s = m->symbolImpl();
    using namespace dgn::detailing::detailrole;
    const OdGePoint3d o = f.origin, p = o + f.x * 5;
    OdDgElementPtr circle = role(s, kDetailCircle), bubble = role(s, kBubble);
    EXPECT_TRUE(near(D::arcCentre(circle.get()), o));
    EXPECT_NEAR(D::Arc::cast(circle.get())->getPrimaryAxis(), 10.0, 1e-12);
    EXPECT_TRUE(near(D::arcCentre(bubble.get()), p));
    EXPECT_NEAR(D::Arc::cast(bubble.get())->getPrimaryAxis(), 2.0, 1e-12);
    EXPECT_NEAR(D::Arc::cast(bubble.get())->getSecondaryAxis(), 2.0, 1e-12);
    if constexpr (D::threeD) {
        EXPECT_NEAR(OdDgArc3d::cast(bubble.get())->getNormal().dotProduct(f.z), 1.0, 1e-9);
        EXPECT_NEAR(OdDgArc3d::cast(circle.get())->getNormal().dotProduct(f.z), 1.0, 1e-9);
    }
    EXPECT_TRUE(near(lineStart<D>(role(s, kLine).get()), p - f.x * 2));
    EXPECT_TRUE(near(lineEnd<D>(role(s, kLine).get()), p + f.x * 2));
    EXPECT_TRUE(near(p3(m->getBubbleOrigin()), p));
    const std::vector<OdGePoint3d> leader = vertices<D>(role(s, kLeader).get());
    ASSERT_EQ(leader.size(), 2u);
    EXPECT_TRUE(near(leader[0], o + f.x * 10));
    EXPECT_TRUE(near(leader[1], p - f.x * 2));
    EXPECT_TRUE(near(D::nodeOrigin(m->getFirstTextNode().get()), p + f.y, 1e-6));
    EXPECT_TRUE(near(D::nodeOrigin(m->getSecondTextNode().get()), p - f.y, 1e-6));
    // The detail circle is the cell's first arc: a search from scratch keeps both in their roles.
    const OdDgElementId circleId = circle->elementId(), bubbleId = bubble->elementId();
    s->setNeedsRelayout(true);
    s->relayoutComponents(false, true);
    EXPECT_EQ(role(s, kDetailCircle)->elementId(), circleId);
    EXPECT_EQ(role(s, kBubble)->elementId(), bubbleId);
    EXPECT_NEAR(D::Arc::cast(role(s, kDetailCircle).get())->getPrimaryAxis(), 10.0, 1e-12);
}

TEST(DetailingMarkers, NumbersOfArrowAndDetailMarkersInATurnedFrame) {
    arrowNumbers<Dim2>();
    arrowNumbers<Dim3>();
    detailNumbers<Dim2>();
    detailNumbers<Dim3>();
}

// The pointer and tip cases in the plain frame with H = 6.
TEST(DetailingMarkers, PointerAndTipFollowTheLeader) {
    const MarkerFrame f = dgn::detailing::markerFrame(OdGePoint3d(), OdGeMatrix3d(), false);
    const double h = 6;
    auto ends = [](std::vector<OdGePoint3d> v) {
        dgn::detailing::LeaderEnds e;
        e.count = static_cast<OdUInt32>(v.size());
        if (v.size() >= 2) e.first = v[1], e.beforeLast = v[v.size() - 2], e.last = v.back();
        return e;
    };
    const OdGePoint3d o;
    const struct {
        const char* what;
        std::vector<OdGePoint3d> leader;
        bool flip;
        OdGePoint3d apex, tip, tipApex;
        double start, sweep;
    } cases[] = {
        {"no leader: apex above, arc from +X clockwise", {}, false, {0, 4.29, 0}, {6, 0, 0}, {6.54, 4.29, 0}, 0, -kPi},
        {"flipped: apex below, arc anticlockwise", {}, true, {0, -4.29, 0}, {6, 0, 0}, {6.54, -4.29, 0}, 0, kPi},
        {"leader along X: apex below, on the arc's side",
         {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}},
         false,
         {0, -4.29, 0},
         {20, 0, 0},
         {19.46, -4.29, 0},
         0,
         -kPi},
        {"vertex 1 on O: L falls back to X",
         {{0, 0, 0}, {0, 0, 0}, {0, 20, 0}},
         false,
         {0, -4.29, 0},
         {0, 20, 0},
         {4.29, 19.46, 0},
         0,
         -kPi},
        {"last two coincide: N falls back to L",
         {{0, 0, 0}, {0, 10, 0}, {0, 10, 0}},
         false,
         {4.29, 0, 0},
         {0, 10, 0},
         {-4.29, 10.54, 0},
         kPi / 2,
         -kPi},
        {"leader below: the arc starts at L's angle",
         {{0, 0, 0}, {0, -10, 0}},
         false,
         {-4.29, 0, 0},
         {0, -10, 0},
         {-4.29, -9.46, 0},
         3 * kPi / 2,
         -kPi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const dgn::detailing::ArrowLayout a = dgn::detailing::arrowLayout(f, h, c.flip, ends(c.leader));
        EXPECT_TRUE(near(a.pointer[2], c.apex));
        EXPECT_TRUE(near(a.tip, c.tip));
        EXPECT_TRUE(near(a.tipTriangle[2], c.tipApex));
        EXPECT_NEAR(a.pointerStart, c.start, 1e-12);
        EXPECT_NEAR(a.pointerSweep, c.sweep, 1e-12);
        // The arc starts where the pointer's line string ends.
        const OdGePoint3d arcStart = o + OdGeVector3d(std::cos(a.pointerStart), std::sin(a.pointerStart), 0) * 3;
        EXPECT_TRUE(near(arcStart, a.pointer[4]));
    }
}

// 3D: the pointer arc's start is minus the angle about Z from L to X, the same direction as L's
// angle from X.
TEST(DetailingMarkers, PointerArcStartIn3D) {
    const MarkerFrame f = dgn::detailing::markerFrame(OdGePoint3d(), OdGeMatrix3d(), true);
    dgn::detailing::LeaderEnds e;
    e.count = 2, e.first = OdGePoint3d(0, 10, 0), e.beforeLast = e.first, e.last = OdGePoint3d(0, 10, 0);
    const dgn::detailing::ArrowLayout a = dgn::detailing::arrowLayout(f, 6, false, e);
    EXPECT_NEAR(std::remainder(a.pointerStart - kPi / 2, 2 * kPi), 0.0, 1e-12);
    EXPECT_NEAR(a.pointerStart, -3 * kPi / 2, 1e-12);
}

// Text gap and symbol size.
TEST(DetailingMarkers, TextGapAndSymbolSize) {
    EXPECT_EQ(dgn::detailing::markerTextGap(0.0, false), 5.0);
    EXPECT_EQ(dgn::detailing::markerTextGap(0.0, true), 2.5);
    EXPECT_EQ(dgn::detailing::markerTextGap(3.0, true), 1.5);
    EXPECT_EQ(dgn::detailing::markerSymbolSize(1.0, 1.5), 6.0);
    EXPECT_EQ(dgn::detailing::markerSymbolSize(0.0, 1.0), 10.0);
    EXPECT_EQ(dgn::detailing::markerSymbolSize(1e-11, 2.0), 20.0);
}

// ---- markers made by setTexts, for the remaining tests ----

template <class D>
OdSmartPtr<typename D::Arrow> newArrow(MarkerDesign& md, double height = 3.0, bool flip = false) {
    OdSmartPtr<typename D::Arrow> a = D::Arrow::createObject();
    md.d.model->addElement(a.get());
    a->setTexts(md.node<typename D::Node, typename D::Text>(u"1", height).get(),
                md.node<typename D::Node, typename D::Text>(u"A-5", height).get(), 1.0, flip);
    return a;
}
template <class D>
OdSmartPtr<typename D::Detail> newDetail(MarkerDesign& md, double height = 2.0) {
    OdSmartPtr<typename D::Detail> m = D::Detail::createObject();
    md.d.model->addElement(m.get());
    m->setTexts(md.node<typename D::Node, typename D::Text>(u"D", height).get(),
                md.node<typename D::Node, typename D::Text>(u"A-7", height).get(), 1.0, 10.0);
    return m;
}

// Every point and length of the marker's components is a finite number.
::testing::AssertionResult allFinite(OdDgDetailingSymbolImpl* s) {
    DetailingComponentAccess open(s);
    std::vector<OdDgElementId> ids;
    for (OdDgElementIteratorPtr it = s->owner()->newComponentIterator(true, true); !it->isDone(); it->advance())
        ids.push_back(it->currentId());
    for (size_t k = 0; k < ids.size(); ++k) {
        OdDgElementPtr e = ids[k].openElement();
        if (OdDgComplexShapePtr chain = OdDgComplexShape::queryPtr(e.get()))
            for (OdDgElementIteratorPtr it = chain->createIterator(); !it->isDone(); it->advance())
                ids.push_back(it->currentId());
        OdGeExtents3d box;
        if (e->getGeomExtents(box) == eOk && box.isValidExtents() &&
            !(finite(box.minPoint()) && finite(box.maxPoint())))
            return ::testing::AssertionFailure() << "component " << k << " of type " << e->getElementType();
        std::vector<double> values;
        if (OdDgArc2dPtr a = OdDgArc2d::queryPtr(e.get()))
            values = {a->getPrimaryAxis(), a->getSecondaryAxis(), a->getStartAngle(),
                      a->getSweepAngle(),  a->getOrigin().x,      a->getOrigin().y};
        else if (OdDgArc3dPtr a = OdDgArc3d::queryPtr(e.get()))
            values = {a->getPrimaryAxis(), a->getSecondaryAxis(), a->getStartAngle(), a->getSweepAngle(),
                      a->getOrigin().x,    a->getOrigin().y,      a->getOrigin().z};
        else if (OdSmartPtr<OdDgMultiVertex2d> m = OdDgMultiVertex2d::queryPtr(e.get()))
            for (OdUInt32 i = 0; i < m->getVerticesCount(); ++i)
                values.push_back(m->getVertexAt(i).x + m->getVertexAt(i).y);
        else if (OdSmartPtr<OdDgMultiVertex3d> m = OdDgMultiVertex3d::queryPtr(e.get()))
            for (OdUInt32 i = 0; i < m->getVerticesCount(); ++i)
                values.push_back(m->getVertexAt(i).x + m->getVertexAt(i).y + m->getVertexAt(i).z);
        for (double v : values)
            if (!std::isfinite(v)) return ::testing::AssertionFailure() << "component " << k << " holds " << v;
    }
    return ::testing::AssertionSuccess();
}

// Degenerate cells lay out to finite geometry without an error: zero axes become unit axes, a
// detail leader of one vertex is rebuilt as none, a symbol scale of 0 and a singular matrix are
// kept as values and leave the geometry alone.
template <class D, class Marker>
void degenerate(Marker* m, const char* what) {
    SCOPED_TRACE(std::string(D::threeD ? "3D " : "2D ") + what);
    OdDgDetailingSymbolImpl* s = m->symbolImpl();
    using namespace dgn::detailing;
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"zero axes", [&] { s->owner()->replaceTransformationForWrite(zeroMatrix()); }},
        {"one-vertex leader",
         [&] {
             DetailingComponentAccess open(s);
             s->findComponents(false, false);
             LeaderString leader(s->roleId(arrowrole::kLeader), OdDg::kForWrite);
             leader.clear();
             leader.append(OdGePoint3d(1, 1, 0));
         }},
        {"symbol scale 0", [&] { m->setSymbolScale(0.0); }},
        {"singular transformation",
         [&] {
             typename Marker::SymbolMatrix singular;
             singular[0][0] = singular[0][1] = singular[1][0] = singular[1][1] = 1.0;
             EXPECT_EQ(m->setTransformation(singular), eInvalidInput);
             m->setSymbolScale(2.0);
         }},
        {"size factor 0", [&] { m->setSizeFactor(0.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dgn::testing::errorCode([&] {
                      c.make();
                      s->setNeedsRelayout(true);
                      s->relayoutComponents(true, true);
                      m->getLeaderPointCount();
                  }),
                  0);
        EXPECT_TRUE(allFinite(s));
        EXPECT_FALSE(s->needsRelayout());
        EXPECT_FALSE(s->isBusy());
    }
    // A one-vertex detail leader counts as none and comes back as the straight leader.
    if (s->getSymbolType() == kDetailMarker) {
        const std::vector<OdGePoint3d> v = vertices<D>(role(s, detailrole::kLeader).get());
        EXPECT_EQ(v.size(), 2u);
    }
}

TEST(DetailingMarkers, DegenerateCellsLayOutFinite) {
    {
        MarkerDesign md(false);
        degenerate<Dim2>(newArrow<Dim2>(md).get(), "arrow");
        degenerate<Dim2>(newDetail<Dim2>(md).get(), "detail");
    }
    {
        MarkerDesign md(true);
        degenerate<Dim3>(newArrow<Dim3>(md).get(), "arrow");
        degenerate<Dim3>(newDetail<Dim3>(md).get(), "detail");
    }
    // The frame of a zero matrix: the unit axes.
    const MarkerFrame f = dgn::detailing::markerFrame(OdGePoint3d(1, 2, 3), zeroMatrix(), true);
    EXPECT_TRUE(near(OdGePoint3d() + f.x, OdGePoint3d(1, 0, 0)));
    EXPECT_TRUE(near(OdGePoint3d() + f.y, OdGePoint3d(0, 1, 0)));
    EXPECT_TRUE(near(OdGePoint3d() + f.z, OdGePoint3d(0, 0, 1)));
}

// Leader points: counts, the first point of an empty leader, removal at the end, 3D points put on
// the marker plane, and indices past the points refused with a warning.
template <class D>
void leaderPoints() {
    SCOPED_TRACE(D::threeD ? "3D" : "2D");
    MarkerDesign md(D::threeD);
    using namespace dgn::detailing;
    OdSmartPtr<typename D::Arrow> a = newArrow<D>(md);
    OdSmartPtr<typename D::Detail> m = newDetail<D>(md);
    EXPECT_EQ(a->getLeaderPointCount(), 0u);  // one vertex: the attach point
    EXPECT_EQ(m->getLeaderPointCount(), 0u);  // two vertices: both attach points
    a->addLeaderPoint(D::point(20, 0, 4));
    EXPECT_EQ(vertices<D>(role(a->symbolImpl(), arrowrole::kLeader).get()).size(), 2u);
    EXPECT_EQ(a->getLeaderPointCount(), 1u);
    // 3D: the point 4 above the plane z = 0 is stored at its foot.
    EXPECT_TRUE(near(p3(a->getLeaderPoint(0)), OdGePoint3d(20, 0, 0)));
    m->addLeaderPoint(D::point(8, 8));
    m->addLeaderPoint(D::point(12, 8));
    EXPECT_EQ(vertices<D>(role(m->symbolImpl(), detailrole::kLeader).get()).size(), 4u);
    EXPECT_EQ(m->getLeaderPointCount(), 2u);
    EXPECT_TRUE(near(p3(m->getLeaderPoint(1)), OdGePoint3d(12, 8, 0)));
    // The detail leader's last vertex is the bubble's attach point, no leader point.
    std::vector<std::string> told;
    cadkit::setWarningSink([&](const OdString& text) { told.push_back(text.toUtf8()); });
    const std::vector<OdGePoint3d> before = vertices<D>(role(m->symbolImpl(), detailrole::kLeader).get());
    m->setLeaderPoint(2, D::point(99, 99));
    m->removeLeaderPoint(2);
    EXPECT_TRUE(near(p3(m->getLeaderPoint(7)), OdGePoint3d()));
    EXPECT_EQ(vertices<D>(role(m->symbolImpl(), detailrole::kLeader).get()), before);
    cadkit::setWarningSink(nullptr);
    EXPECT_EQ(told.size(), 3u);
    a->removeLeaderPoint(1);  // i + 1 == n
    EXPECT_EQ(a->getLeaderPointCount(), 1u);
    a->removeLeaderPoint(0);
    EXPECT_EQ(a->getLeaderPointCount(), 0u);
    m->setLeaderPoint(0, D::point(6, 9));
    EXPECT_TRUE(near(p3(m->getLeaderPoint(0)), OdGePoint3d(6, 9, 0)));
}

TEST(DetailingMarkers, LeaderPoints) {
    leaderPoints<Dim2>();
    leaderPoints<Dim3>();
}

// A leader of 100,000 points lays out, moves and counts in bounded time; an index far past it
// changes nothing.
TEST(DetailingMarkers, HostileLeader) {
    MarkerDesign md(false);
    OdDgArrowMarker2dPtr a = newArrow<Dim2>(md);
    OdDgDetailingSymbolImpl* s = a->symbolImpl();
    const auto start = std::chrono::steady_clock::now();
    {
        DetailingComponentAccess open(s);
        s->findComponents(false, false);
        dgn::detailing::LeaderString leader(s->roleId(dgn::detailing::arrowrole::kLeader), OdDg::kForWrite);
        for (int i = 0; i < 100000; ++i) leader.append(OdGePoint3d(10 + i * 0.01, (i % 7) * 0.5, 0));
    }
    EXPECT_EQ(a->getLeaderPointCount(), 100000u);
    s->setNeedsRelayout(true);
    s->relayoutComponents(true, true);
    a->setOrigin(OdGePoint2d(3, 4));
    EXPECT_TRUE(near(p3(a->getLeaderPoint(99999)), OdGePoint3d(10 + 99999 * 0.01, (99999 % 7) * 0.5, 0), 1e-6));
    std::vector<std::string> told;
    cadkit::setWarningSink([&](const OdString& text) { told.push_back(text.toUtf8()); });
    a->setLeaderPoint(0xFFFFFFFFu, OdGePoint2d(1, 1));
    a->removeLeaderPoint(100000);
    cadkit::setWarningSink(nullptr);
    EXPECT_EQ(a->getLeaderPointCount(), 100000u);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find("past its 100000 points"), std::string::npos) << told[0];
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
}

// ---- drawn: goldens and explode ----

std::string drawn(const OdDgDatabasePtr& db, const OdGiDrawable* what) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    cadkit::record::GiRecorder recorder(&context);
    recorder.draw(what);
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

// The first text of text node 1 changed from outside: the reactor marks the marker, and the
// drawing relays it out.
template <class D, class Marker>
void changeFirstText(Marker* m, const char16_t* text) {
    OdSmartPtr<typename D::Node> node = m->getFirstTextNode(OdDg::kForWrite);
    OdDgElementIteratorPtr it = node->createIterator();
    OdSmartPtr<typename D::Text> t = D::Text::cast(it->currentId().openElement(OdDg::kForWrite).get());
    t->setText(OdString(text));
    t->notifyModified();
}

// Arrow and detail markers of one dimension: plain, flipped, scaled by the symbol scale, and
// after a text change that the next drawing lays out; the model drawn.
template <class D>
std::string markerDesignDrawn() {
    MarkerDesign md(D::threeD);
    auto at = [&](OdDgElement* m, double x, double y) {
        m->transformBy(OdGeMatrix3d::translation(OdGeVector3d(x, y, 0)));
    };
    OdSmartPtr<typename D::Arrow> plain = newArrow<D>(md);
    plain->addLeaderPoint(D::point(10, 8));
    plain->addLeaderPoint(D::point(16, 8));
    OdSmartPtr<typename D::Arrow> flipped = newArrow<D>(md, 3.0, true);
    at(flipped.get(), 40, 0);
    flipped->addLeaderPoint(D::point(50, -8));
    OdSmartPtr<typename D::Arrow> scaled = newArrow<D>(md, 2.0);
    at(scaled.get(), 80, 0);
    scaled->setSymbolScale(2.0);
    changeFirstText<D>(scaled.get(), u"22");
    OdSmartPtr<typename D::Detail> detail = newDetail<D>(md);
    at(detail.get(), 0, 40);
    detail->addLeaderPoint(D::point(-4, 52));
    OdSmartPtr<typename D::Detail> changed = newDetail<D>(md);
    at(changed.get(), 40, 40);
    changed->setBubbleOrigin(D::point(52, 48));
    changeFirstText<D>(changed.get(), u"D-12");
    EXPECT_TRUE(changed->symbolImpl()->needsRelayout());
    const std::string log = drawn(md.d.db, md.d.model.get());
    EXPECT_FALSE(changed->symbolImpl()->needsRelayout());
    return log;
}

TEST(DetailingMarkers, GoldensFlippedScaledAndAfterATextChange) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    CADKIT_EXPECT_GOLDEN(markerDesignDrawn<Dim2>(), "markers2d.gilog");
    CADKIT_EXPECT_GOLDEN(markerDesignDrawn<Dim3>(), "markers3d.gilog");
}

// The lines of a log, from line `skipHeader` on.
std::vector<std::string> body(const std::string& log, size_t skipHeader) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return std::vector<std::string>(lines.begin() + std::min(skipHeader, lines.size()), lines.end());
}

// A marker explodes into copies of its components, and they draw what the marker draws.
template <class D>
void explodes() {
    SCOPED_TRACE(D::threeD ? "3D" : "2D");
    MarkerDesign md(D::threeD);
    OdSmartPtr<typename D::Arrow> a = newArrow<D>(md);
    a->addLeaderPoint(D::point(12, 6));
    OdSmartPtr<typename D::Detail> m = newDetail<D>(md);
    for (OdDgElement* marker : {static_cast<OdDgElement*>(a.get()), static_cast<OdDgElement*>(m.get())}) {
        OdDgDetailingSymbolImpl* s = dgn::detailing::symbolOf(marker);
        OdRxObjectPtrArray parts;
        ASSERT_EQ(marker->explodeToElements(parts), eOk);
        ASSERT_EQ(static_cast<size_t>(parts.size()), dgn::detailing::roleTypes(s->getSymbolType()).size());
        // The copies put into the model, as a user places what an explode gave.
        std::string partsLog;
        for (int i = 0; i < parts.size(); ++i) {
            OdDgElementPtr e = OdDgElement::cast(parts[i].get());
            md.d.model->addElement(e.get());
            EXPECT_EQ(std::count(s->componentIds().begin(), s->componentIds().end(), e->elementId()), 0);
            partsLog += drawn(md.d.db, e.get());
        }
        // Each part drawn alone opens its own log; the marker's log holds them one level down.
        std::string whole = drawn(md.d.db, marker);
        std::vector<std::string> w = body(whole, 0), p = body(partsLog, 0);
        auto strip = [](std::vector<std::string> v) {
            std::vector<std::string> out;
            for (std::string& l : v) {
                if (l.rfind("cadkit-gilog", 0) == 0 || l.rfind("view ", 0) == 0) continue;
                size_t k = l.find_first_not_of(' ');
                l = k == std::string::npos ? std::string() : l.substr(k);
                // The traits follow the database the element is in (a copy is in none): the
                // geometry is what must agree.
                if (l.rfind("set ", 0) == 0 || l.rfind("material", 0) == 0 || l.rfind("layer", 0) == 0 ||
                    l.rfind("font ", 0) == 0)
                    continue;
                // The handles differ: the parts are copies.
                const size_t h = l.find(" h=");
                if (h != std::string::npos) l = l.substr(0, h);
                out.push_back(l);
            }
            return out;
        };
        std::vector<std::string> ws = strip(w), ps = strip(p);
        // The marker's own entry and its traits come first; from its first component on, the same.
        size_t first = 0;
        while (first < ws.size() && ws[first].rfind("draw OdDg", 0) != 0) ++first;
        ++first;
        while (first < ws.size() && ws[first].rfind("draw OdDg", 0) != 0) ++first;
        size_t pf = 0;
        while (pf < ps.size() && ps[pf].rfind("draw OdDg", 0) != 0) ++pf;
        ASSERT_LT(first, ws.size());
        // Less the marker's own closing line.
        std::vector<std::string> wtail(ws.begin() + first, ws.end() - 1), ptail(ps.begin() + pf, ps.end());
        ptail.erase(std::remove_if(ptail.begin(), ptail.end(),
                                   [](const std::string& l) { return l.rfind("draw OdDg", 0) != 0 && l.empty(); }),
                    ptail.end());
        auto join = [](const std::vector<std::string>& v) {
            std::string out;
            for (const std::string& l : v) out += l + "\n";
            return out;
        };
        EXPECT_TRUE(wtail == ptail) << cadkit::testing::lineDiff(join(wtail), join(ptail));
    }
}

TEST(DetailingMarkers, ExplodeIntoComponentsThatDrawTheMarker) {
    explodes<Dim2>();
    explodes<Dim3>();
}

// ---- the generator's markers ----

OdDgDatabasePtr readMarkers(const std::string& name) {
    static OdStaticRxObject<OdDgHostAppServices> services;
    return dgn::detailing::testing::readDetailingDesign(name, services);
}

// The bytes of the marker's components, in list order (a pointer's own components after it).
std::vector<std::vector<OdUInt8>> componentBytes(OdDgDetailingSymbolImpl* s) {
    std::vector<std::vector<OdUInt8>> out;
    std::function<void(const OdDgElementId&)> add = [&](const OdDgElementId& id) {
        OdDgElementPtr e = id.openElement();
        const OdBinaryData b = dgn::writeElementRecord(e.get());
        out.emplace_back(b.getPtr(), b.getPtr() + b.size());
        if (OdDgComplexShapePtr chain = OdDgComplexShape::queryPtr(e.get()))
            for (OdDgElementIteratorPtr it = chain->createIterator(); !it->isDone(); it->advance())
                add(it->currentId());
    };
    for (OdDgElementIteratorPtr it = s->owner()->newComponentIterator(true, true); !it->isDone(); it->advance())
        add(it->currentId());
    return out;
}

// A loaded marker draws as stored; relaid out, its missing components are created once, its
// surplus ones erased (the pointer keeps one line string and one arc), and a second relayout
// writes the same bytes.
TEST(DetailingMarkers, GeneratedMarkersGetTheirComponentsOnce) {
    const struct {
        OdUInt64 handle;
        int before;  // components as stored
    } markers[] = {{0x3300, 7}, {0x3340, 2}, {0x3380, 13}, {0x3400, 6}, {0x3440, 3}, {0x3480, 11}};
    for (const char* design : {"detailing_markers.dgn", "detailing_markers3d.dgn"}) {
        OdDgDatabasePtr db = readMarkers(design);
        for (const auto& m : markers) {
            SCOPED_TRACE(std::string(design) + " " + std::to_string(m.handle));
            OdDgElementPtr e = db->findElementId(m.handle).openElement(OdDg::kForWrite);
            OdDgDetailingSymbolImpl* s = dgn::detailing::symbolOf(e.get());
            ASSERT_TRUE(s);
            EXPECT_EQ(componentCount(s), m.before);
            EXPECT_FALSE(s->needsRelayout());
            s->setNeedsRelayout(true);
            s->relayoutComponents(true, true);
            const size_t roles = dgn::detailing::roleTypes(s->getSymbolType()).size();
            EXPECT_EQ(componentCount(s), static_cast<int>(roles));
            for (size_t r = 0; r < roles; ++r) EXPECT_TRUE(s->roleId(r).isNotNull()) << r;
            if (s->getSymbolType() == dgn::detailing::kArrowMarker) {
                OdDgComplexShapePtr pointer =
                    OdDgComplexShape::cast(s->roleId(dgn::detailing::arrowrole::kPointer).openElement().get());
                std::vector<OdUInt32> types;
                for (OdDgElementIteratorPtr it = pointer->createIterator(); !it->isDone(); it->advance())
                    types.push_back(it->currentId().openElement()->getElementType());
                EXPECT_EQ(types, (std::vector<OdUInt32>{4, 16}));
            } else {
                dgn::detailing::LeaderString leader(s->roleId(dgn::detailing::detailrole::kLeader), OdDg::kForRead);
                EXPECT_GE(leader.count(), 2u);
            }
            EXPECT_TRUE(allFinite(s));
            const auto first = componentBytes(s);
            const std::vector<OdDgElementId> ids = s->componentIds();
            s->setNeedsRelayout(true);
            s->relayoutComponents(true, true);
            EXPECT_EQ(componentCount(s), static_cast<int>(roles));
            EXPECT_EQ(s->componentIds(), ids);
            EXPECT_EQ(componentBytes(s), first);
        }
    }
}

// A loaded detail marker holds its radius in the design's units while its record keeps the
// stored value: a copy reads the record and ends up with the source's radius, unchanged or
// changed, and a changed radius goes back into the record in the record's units.
TEST(DetailingMarkers, CopiesOfLoadedDetailMarkersKeepTheirRadius) {
    OdDgDatabasePtr db = readMarkers("detailing_markers.dgn");
    OdDgDetailMarker2dPtr m = OdDgDetailMarker2d::cast(db->findElementId(0x3400).openElement(OdDg::kForWrite).get());
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->getDetailRadius(), 6.0, 1e-12);
    for (double radius : {6.0, 7.5}) {
        SCOPED_TRACE(radius);
        m->setDetailRadius(radius);
        OdDgDetailMarker2dPtr copy = OdDgDetailMarker2d::cast(m->clone().get());
        EXPECT_NEAR(copy->getDetailRadius(), radius, 1e-9);
    }
    OdDgXAttributePtrArray records;
    m->symbolImpl()->owner()->getXAttributesByHandler(dgn::xattrids::kDetailingSymbol, records);
    bool seen = false;
    for (const OdDgXAttributePtr& x : records)
        if (const auto* r = dynamic_cast<const OdDgDetailingSymbolXAttribute*>(x.get()))
            if (r->getRecordKind() == 2) {
                EXPECT_NEAR(r->getValueB2(), 7.5 * 10000.0, 1e-6);
                seen = true;
            }
    EXPECT_TRUE(seen);
}

// A model scaled after the load scales a loaded detail marker's radius, and the record takes the
// new radius in the units it was read in; the load's own change of units changed nothing. A copy
// made through the clone road keeps the radius it was copied with.
TEST(DetailingMarkers, ScaledAndCopiedLoadedDetailMarkersKeepTheirRadius) {
    OdDgDatabasePtr db = readMarkers("detailing_markers.dgn");
    const OdDgElementId id = db->findElementId(0x3400);
    OdDgDetailMarker2dPtr m = OdDgDetailMarker2d::cast(id.openElement(OdDg::kForWrite).get());
    ASSERT_TRUE(m);
    ASSERT_NEAR(m->getDetailRadius(), 6.0, 1e-12);
    const auto storedRadius = [&]() {
        OdDgXAttributePtrArray records;
        m->symbolImpl()->owner()->getXAttributesByHandler(dgn::xattrids::kDetailingSymbol, records);
        for (const OdDgXAttributePtr& x : records)
            if (const auto* r = dynamic_cast<const OdDgDetailingSymbolXAttribute*>(x.get()))
                if (r->getRecordKind() == 2) return r->getValueB2();
        return -1.0;
    };
    OdDgModelPtr model = OdDgModel::cast(m->ownerId().openElement(OdDg::kForWrite).get());
    ASSERT_TRUE(model);

    OdDgElementPtr copy = dgn::clone::cloneElementInto(m.get(), model.get()).openElement(OdDg::kForRead);
    ASSERT_TRUE(OdDgDetailMarker2d::cast(copy.get()));
    EXPECT_NEAR(OdDgDetailMarker2d::cast(copy.get())->getDetailRadius(), 6.0, 1e-9);

    ASSERT_EQ(model->scaleLengths(2.0), eOk);
    EXPECT_NEAR(m->getDetailRadius(), 12.0, 1e-9);
    m->symbolImpl()->writeBackSymbolData();
    EXPECT_NEAR(storedRadius(), 12.0 * 10000.0, 1e-6);
    copy = dgn::clone::cloneElementInto(m.get(), model.get()).openElement(OdDg::kForRead);
    ASSERT_TRUE(OdDgDetailMarker2d::cast(copy.get()));
    EXPECT_NEAR(OdDgDetailMarker2d::cast(copy.get())->getDetailRadius(), 12.0, 1e-9);
}

}  // namespace
