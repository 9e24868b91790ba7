// Extents of graphics elements: drawn arcs and texts against boxes worked out by hand, the vertex
// box of line strings and shapes, visibility in a view (invisible elements, hidden and frozen
// levels, a view's level mask), the memo that spares a second drawing until the element changes,
// and the vertex operations with their index and write errors.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "draw/extents.h"
#include "elements/graphics_extents.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "module/classes.h"
#include "text/font_map.h"
#include "text/text_element.h"
#include "text/text_testing.h"
#include "views/level_mask.h"
#include "views/view.h"
#include "views/view_group.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::testing::errorCode;

constexpr double kTwoPi = 6.283185307179586;

// Drawn extents are compared with the boxes below to within this fraction of the element's size:
// the collector and the boxes solve the same extremes in doubles, so only rounding separates them.
constexpr double kRelativeTolerance = 1e-9;

void expectBox(const OdGeExtents3d& got, const OdGePoint3d& lo, const OdGePoint3d& hi, double tolerance) {
    EXPECT_NEAR(got.minPoint().x, lo.x, tolerance);
    EXPECT_NEAR(got.minPoint().y, lo.y, tolerance);
    EXPECT_NEAR(got.minPoint().z, lo.z, tolerance);
    EXPECT_NEAR(got.maxPoint().x, hi.x, tolerance);
    EXPECT_NEAR(got.maxPoint().y, hi.y, tolerance);
    EXPECT_NEAR(got.maxPoint().z, hi.z, tolerance);
}

bool isEmptyBox(const OdGeExtents3d& e) {
    return e.minPoint() == OdGePoint3d(1e20, 1e20, 1e20) && e.maxPoint() == OdGePoint3d(-1e20, -1e20, -1e20);
}

// The box of c + u a cos t + v b sin t for t from `start` through `sweep` (either sign): its two
// ends and, per axis, the parameters where the derivative -u a sin t + v b cos t vanishes, when
// they fall inside the sweep.
void analyticArcBox(const OdGePoint3d& c, const OdGeVector3d& u, const OdGeVector3d& v, double a, double b,
                    double start, double sweep, OdGePoint3d& lo, OdGePoint3d& hi) {
    const double t0 = sweep < 0 ? start + sweep : start, t1 = t0 + std::fabs(sweep);
    auto at = [&](double t) { return c + u * (a * std::cos(t)) + v * (b * std::sin(t)); };
    std::vector<OdGePoint3d> points = {at(t0), at(t1)};
    const double uc[3] = {u.x * a, u.y * a, u.z * a}, vc[3] = {v.x * b, v.y * b, v.z * b};
    for (int axis = 0; axis < 3; ++axis) {
        const double critical = std::atan2(vc[axis], uc[axis]);
        for (int k = -4; k <= 4; ++k) {
            const double t = critical + k * M_PI;
            if (t >= t0 && t <= t1) points.push_back(at(t));
        }
    }
    lo = hi = points.front();
    for (const OdGePoint3d& p : points) {
        lo = OdGePoint3d(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = OdGePoint3d(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
}

// A design with a level "Shown", a view group holding one view whose level mask is the design's
// own, and elements added to the default model.
struct Design {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    OdDgLevelTableRecordPtr level;
    OdDgViewPtr view;
    OdDgLevelMaskPtr mask;

    Design() {
        dgn::testing::buildProcessMap();
        db = dgn::testing::textServices().createDatabase();
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        level = OdDgLevelTableRecord::createObject();
        level->setName(OdString(u"Shown"));
        db->getLevelTable(OdDg::kForWrite)->add(level.get());
        OdDgViewGroupPtr group = OdDgViewGroup::createObject();
        group->setName(OdString(u"Extents"));
        db->getViewGroupTable(OdDg::kForWrite)->add(group.get());
        view = OdDgView::createObject();
        group->addView(view.get());
        mask = OdDgLevelMask::createObject();
        view->addLevelMask(mask.get());
    }
    template <class E>
    OdSmartPtr<E> add(OdSmartPtr<E> e) {
        model->addElement(e.get());
        e->setLevelEntryId(level->getLevelEntryId());
        return e;
    }
    OdDgArc2dPtr arc2d(const OdGePoint2d& c, double a, double b, double rotation, double start, double sweep) {
        OdDgArc2dPtr e = add(OdDgArc2d::createObject());
        e->setOrigin(c);
        e->setPrimaryAxis(a);
        e->setSecondaryAxis(b);
        e->setRotationAngle(rotation);
        e->setStartAngle(start);
        e->setSweepAngle(sweep);
        return e;
    }
    OdDgLineString2dPtr lineString(const std::vector<OdGePoint2d>& points) {
        OdDgLineString2dPtr e = add(OdDgLineString2d::createObject());
        for (const OdGePoint2d& p : points) e->appendVertex(p);
        return e;
    }
};

// The drawing service with a count of the drawings it made.
class CountingService : public dgn::GraphicsExtentsService {
public:
    CountingService() : real_(dgn::setGraphicsExtentsService(this)) {}
    ~CountingService() override { dgn::setGraphicsExtentsService(real_); }
    OdResult drawExtents(const OdDgGraphicsElement* element, const OdDgElementId& viewId,
                         OdGeExtents3d& extents) const override {
        ++draws;
        return real_->drawExtents(element, viewId, extents);
    }
    bool isVisibleInView(const OdDgGraphicsElement* element, const OdDgElementId& viewId) const override {
        return real_->isVisibleInView(element, viewId);
    }
    mutable int draws = 0;

private:
    const dgn::GraphicsExtentsService* real_;
};

// ---- drawn extents against boxes worked out by hand ----

TEST(DrawnExtents, ArcsEqualTheirAnalyticBoxes) {
    struct Case {
        const char* what;
        OdGePoint2d centre;
        double a, b, rotation, start, sweep;
    };
    const Case cases[] = {
        {"a quarter inside one quadrant: only its ends", {0, 0}, 10, 10, 0, 0.1, 1.2},
        {"a half circle across the top", {5, -3}, 4, 4, 0, 0, M_PI},
        {"a turned ellipse arc across two axis extremes", {100, 200}, 50, 20, 0.6, -0.4, 2.5},
        {"a negative sweep", {-7, 2}, 30, 12, 1.1, 2.0, -3.0},
        {"a secondary axis longer than the primary", {0, 0}, 5, 40, -0.3, 0.5, 4.0},
        {"a whole ellipse", {1e6, -2e6}, 3e4, 1e4, 2.2, 0, kTwoPi},
    };
    Design d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgArc2dPtr arc = d.arc2d(c.centre, c.a, c.b, c.rotation, c.start, c.sweep);
        const OdGeVector3d u(std::cos(c.rotation), std::sin(c.rotation), 0),
            v(-std::sin(c.rotation), std::cos(c.rotation), 0);
        OdGePoint3d lo, hi;
        analyticArcBox(OdGePoint3d(c.centre.x, c.centre.y, 0), u, v, c.a, c.b, c.start, c.sweep, lo, hi);
        OdGeExtents3d got;
        ASSERT_EQ(arc->calculateExtents(got), eOk);
        expectBox(got, lo, hi, kRelativeTolerance * std::max(c.a, c.b));
    }

    // A 3D arc tipped out of the plane: its axes are the rotation's images of x and y.
    OdDgArc3dPtr arc = d.add(OdDgArc3d::createObject());
    const OdDgRotationQuaternion q(std::cos(0.35), std::sin(0.35) * 0.6, 0, std::sin(0.35) * 0.8);
    arc->setRotation(q);
    arc->setOrigin(OdGePoint3d(10, 20, 30));
    arc->setPrimaryAxis(25);
    arc->setSecondaryAxis(15);
    arc->setStartAngle(0.3);
    arc->setSweepAngle(4.0);
    const OdGeVector3d u = OdDgRotationQuaternion::rotatePoint(q, {1, 0, 0}).asVector(),
                       v = OdDgRotationQuaternion::rotatePoint(q, {0, 1, 0}).asVector();
    ASSERT_GT(std::fabs(u.z) + std::fabs(v.z), 0.1);
    OdGePoint3d lo, hi;
    analyticArcBox(OdGePoint3d(10, 20, 30), u, v, 25, 15, 0.3, 4.0, lo, hi);
    OdGeExtents3d got;
    ASSERT_EQ(arc->calculateExtents(got), eOk);
    expectBox(got, lo, hi, kRelativeTolerance * 25);
}

TEST(DrawnExtents, TextsEqualTheirLaidOutBoxes) {
    // Left-bottom justified: the text runs from the origin along its length (the length
    // multiplier per character); it is laid out from the font's descent below the baseline (the
    // height times the font's below-to-above ratio) up to its height, all turned about the
    // origin. The text's own box leaves the descent out.
    struct Case {
        const char* what;
        const char16_t* text;
        OdGePoint2d origin;
        double width, height, rotation;
    };
    const Case cases[] = {
        {"unturned", u"ABCD", {10, 20}, 8, 10, 0},
        {"a quarter turn", u"Extents", {-50, 5}, 6, 12, M_PI / 2},
        {"turned by 30 degrees", u"xy", {1000, 1000}, 40, 25, M_PI / 6},
    };
    Design d;
    const OdFont* font = dgn::RscFontLookup().font(3);
    ASSERT_TRUE(font);
    const double descentRatio = std::fabs(font->getBelow() / font->getAbove());
    ASSERT_GT(descentRatio, 0.05);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgText2dPtr t = d.add(OdDgText2d::createObject());
        t->setFontEntryId(3);
        t->setText(OdString(c.text));
        t->setLengthMultiplier(c.width);
        t->setHeightMultiplier(c.height);
        t->setJustification(2);
        t->setRotation(c.rotation);
        t->setOrigin(c.origin);
        const double length = c.width * std::char_traits<char16_t>::length(c.text);
        const OdGeVector3d along(std::cos(c.rotation), std::sin(c.rotation), 0),
            up(-std::sin(c.rotation), std::cos(c.rotation), 0);
        const OdGePoint3d o(c.origin.x, c.origin.y, 0);
        auto box = [&](double below) {
            OdGeExtents3d e;
            for (double x : {0.0, length})
                for (double y : {-below, c.height}) e.addPoint(o + along * x + up * y);
            return e;
        };
        const OdGeExtents3d cell = box(0), laidOut = box(descentRatio * c.height);
        OdGeExtents3d own;
        ASSERT_EQ(t->computeExtents(own), eOk);
        expectBox(own, cell.minPoint(), cell.maxPoint(), kRelativeTolerance * length);
        OdGeExtents3d got;
        ASSERT_EQ(t->calculateExtents(got), eOk);
        expectBox(got, laidOut.minPoint(), laidOut.maxPoint(), kRelativeTolerance * length);
    }
}

TEST(DrawnExtents, NothingDrawnIsInvalidAndNoServiceTouchesNothing) {
    Design d;
    // An arc without axes draws nothing: 35, the output the collector's empty box.
    OdDgArc2dPtr flat = d.arc2d({0, 0}, 0, 0, 0, 0, 1);
    OdGeExtents3d got(OdGePoint3d(1, 2, 3), OdGePoint3d(4, 5, 6));
    EXPECT_EQ(flat->calculateExtents(got), eInvalidExtents);
    EXPECT_TRUE(isEmptyBox(got));

    OdDgArc2dPtr arc = d.arc2d({0, 0}, 1, 1, 0, 0, 1);
    const dgn::GraphicsExtentsService* real = dgn::setGraphicsExtentsService(nullptr);
    got = OdGeExtents3d(OdGePoint3d(1, 2, 3), OdGePoint3d(4, 5, 6));
    EXPECT_EQ(arc->calculateExtents(got), eInvalidExtents);
    EXPECT_EQ(arc->calculateViewExtents(d.view->elementId(), got), eInvalidExtents);
    EXPECT_EQ(got.minPoint(), OdGePoint3d(1, 2, 3));
    EXPECT_EQ(got.maxPoint(), OdGePoint3d(4, 5, 6));
    dgn::setGraphicsExtentsService(real);
    EXPECT_EQ(arc->calculateExtents(got), eOk);
}

// ---- extents in a view ----

TEST(ViewExtents, HiddenElementsAndLevelsGiveInvalidExtentsAndLeaveTheOutput) {
    struct Case {
        const char* what;
        void (*hide)(Design&, OdDgGraphicsElement*);
    };
    const Case cases[] = {
        {"the element's invisible flag", [](Design&, OdDgGraphicsElement* e) { e->setInvisibleFlag(true); }},
        {"the level's display off", [](Design& d, OdDgGraphicsElement*) { d.level->setIsDisplayedFlag(false); }},
        {"the level frozen", [](Design& d, OdDgGraphicsElement*) { d.level->setIsFrozenFlag(true); }},
        {"the view's level mask",
         [](Design& d, OdDgGraphicsElement*) { d.mask->setLevelVisibility(d.level->getLevelEntryId(), false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Design d;
        OdDgArc2dPtr arc = d.arc2d({3, 4}, 2, 2, 0, 0, kTwoPi);
        OdGeExtents3d shown;
        ASSERT_EQ(arc->calculateViewExtents(d.view->elementId(), shown), eOk);
        expectBox(shown, {1, 2, 0}, {5, 6, 0}, 1e-9);

        c.hide(d, arc.get());
        OdGeExtents3d got(OdGePoint3d(1, 2, 3), OdGePoint3d(4, 5, 6));
        EXPECT_EQ(arc->calculateViewExtents(d.view->elementId(), got), eInvalidExtents);
        EXPECT_EQ(got.minPoint(), OdGePoint3d(1, 2, 3));
        EXPECT_EQ(got.maxPoint(), OdGePoint3d(4, 5, 6));
    }

    // The mask of another view leaves this one alone; a null view id asks no mask.
    Design d;
    OdDgArc2dPtr arc = d.arc2d({3, 4}, 2, 2, 0, 0, kTwoPi);
    d.mask->setLevelVisibility(d.level->getLevelEntryId(), false);
    OdGeExtents3d got;
    EXPECT_EQ(arc->calculateViewExtents(OdDgElementId(), got), eOk);
    expectBox(got, {1, 2, 0}, {5, 6, 0}, 1e-9);
}

TEST(ViewExtents, TheViewTakesPartAndAnIdOfAnotherKindIsRefused) {
    Design d;
    // A construction element in a view that hides constructions draws nothing there.
    OdDgArc2dPtr arc = d.arc2d({0, 0}, 1, 1, 0, 0, kTwoPi);
    arc->setElementClass(2);
    d.view->setConstructionsFlag(false);
    OdGeExtents3d own, inView;
    ASSERT_EQ(arc->calculateExtents(own), eOk);
    expectBox(own, {-1, -1, 0}, {1, 1, 0}, 1e-9);
    EXPECT_EQ(arc->calculateViewExtents(d.view->elementId(), inView), eInvalidExtents);
    EXPECT_TRUE(isEmptyBox(inView));
    // Showing constructions again is a change of the view, not of the element: the extents kept
    // from before are drawn anew.
    d.view->setConstructionsFlag(true);
    EXPECT_EQ(arc->calculateViewExtents(d.view->elementId(), inView), eOk);
    expectBox(inView, {-1, -1, 0}, {1, 1, 0}, 1e-9);

    EXPECT_EQ(errorCode([&] { arc->calculateViewExtents(d.level->elementId(), inView); }), 63);
}

// ---- the memo ----

TEST(ExtentsMemo, ASecondRequestDrawsNothingUntilTheElementChanges) {
    Design d;
    CountingService counting;
    OdDgArc2dPtr arc = d.arc2d({0, 0}, 10, 10, 0, 0, kTwoPi);
    OdGeExtents3d e;
    ASSERT_EQ(arc->calculateExtents(e), eOk);
    ASSERT_EQ(arc->calculateExtents(e), eOk);
    EXPECT_EQ(counting.draws, 1);
    expectBox(e, {-10, -10, 0}, {10, 10, 0}, 1e-9);

    // Each view is drawn once, and apart from the element's own extents.
    ASSERT_EQ(arc->calculateViewExtents(d.view->elementId(), e), eOk);
    ASSERT_EQ(arc->calculateViewExtents(d.view->elementId(), e), eOk);
    ASSERT_EQ(arc->calculateViewExtents(OdDgElementId(), e), eOk);
    EXPECT_EQ(counting.draws, 3);

    // An edit forgets both.
    arc->setPrimaryAxis(20);
    ASSERT_EQ(arc->calculateExtents(e), eOk);
    expectBox(e, {-20, -10, 0}, {20, 10, 0}, 1e-9);
    ASSERT_EQ(arc->calculateViewExtents(d.view->elementId(), e), eOk);
    expectBox(e, {-20, -10, 0}, {20, 10, 0}, 1e-9);
    EXPECT_EQ(counting.draws, 5);

    // So does a change of symbology, and a change that is refused after the write check.
    arc->setColorIndex(4);
    ASSERT_EQ(arc->calculateExtents(e), eOk);
    EXPECT_EQ(counting.draws, 6);

    // Extents drawn outside a database do not hold in one (its fonts and tables take part).
    OdDgArc2dPtr loose = OdDgArc2d::createObject();
    loose->setPrimaryAxis(1);
    loose->setSecondaryAxis(1);
    loose->setSweepAngle(1);
    ASSERT_EQ(loose->calculateExtents(e), eOk);
    EXPECT_EQ(counting.draws, 7);
    d.model->addElement(loose.get());
    ASSERT_EQ(loose->calculateExtents(e), eOk);
    EXPECT_EQ(counting.draws, 8);

    // An invalid answer is kept too.
    OdDgArc2dPtr flat = d.arc2d({0, 0}, 0, 0, 0, 0, 1);
    EXPECT_EQ(flat->calculateExtents(e), eInvalidExtents);
    EXPECT_EQ(flat->calculateExtents(e), eInvalidExtents);
    EXPECT_EQ(counting.draws, 9);
}

TEST(ExtentsMemo, AComponentEditForgetsTheExtentsOfItsOwner) {
    Design d;
    CountingService counting;
    OdDgComplexStringPtr chain = d.add(OdDgComplexString::createObject());
    OdDgLine2dPtr a = OdDgLine2d::createObject(), b = OdDgLine2d::createObject();
    a->setStartPoint({0, 0});
    a->setEndPoint({10, 0});
    b->setStartPoint({10, 0});
    b->setEndPoint({10, 5});
    OdDgElementPtr first(a.get()), second(b.get());
    chain->add(first);
    chain->add(second);
    OdGeExtents3d e;
    ASSERT_EQ(chain->calculateExtents(e), eOk);
    expectBox(e, {0, 0, 0}, {10, 5, 0}, 1e-9);
    ASSERT_EQ(chain->calculateExtents(e), eOk);
    EXPECT_EQ(counting.draws, 1);

    b->setEndPoint({10, 50});
    ASSERT_EQ(chain->calculateExtents(e), eOk);
    expectBox(e, {0, 0, 0}, {10, 50, 0}, 1e-9);
    EXPECT_EQ(counting.draws, 2);
}

// ---- vertex lists ----

TEST(VertexExtents, TheBoxOfTheVerticesLeavesOutDisconnects) {
    struct Case {
        const char* what;
        std::vector<OdGePoint3d> vertices;
        bool empty;
        OdGePoint3d lo, hi;
    };
    const Case cases[] = {
        {"a disconnect beyond 1e100 is left out", {{0, 0, 0}, {10, 5, 0}, {1e101, 0, 0}}, false, {0, 0, 0}, {10, 5, 0}},
        {"no vertex: the empty box", {}, true, {}, {}},
        {"only disconnects: the empty box", {{0, -2e100, 0}}, true, {}, {}},
        {"a first vertex beyond the empty box's corners",
         {{5e20, -5e20, 0}},
         false,
         {5e20, -5e20, 0},
         {5e20, -5e20, 0}},
        {"z of a 3D vertex counts, and a z beyond 1e100 leaves it out",
         {{1, 2, 3}, {-1, 0, 7}, {0, 0, -1e101}},
         false,
         {-1, 0, 3},
         {1, 2, 7}},
    };
    Design d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgLineString3dPtr three = d.add(OdDgLineString3d::createObject());
        OdDgShape2dPtr two = d.add(OdDgShape2d::createObject());
        for (const OdGePoint3d& p : c.vertices) {
            three->appendVertex(p);
            two->appendVertex(OdGePoint2d(p.x, p.y));
        }
        OdGeExtents3d e3, e2;
        EXPECT_EQ(three->calculateExtents(e3), eOk);
        EXPECT_EQ(two->calculateExtents(e2), eOk);
        const bool zOnly = c.vertices.size() == 3 && c.vertices[2].z != 0;
        if (c.empty) {
            EXPECT_TRUE(isEmptyBox(e3));
            EXPECT_TRUE(isEmptyBox(e2));
        } else {
            expectBox(e3, c.lo, c.hi, 0);
            if (!zOnly) expectBox(e2, {c.lo.x, c.lo.y, 0}, {c.hi.x, c.hi.y, 0}, 0);
        }
    }
    // A curve's box is that of the drawn curve, which runs from its third vertex to its third
    // last: the two vertices at either end only steer it.
    OdDgCurve2dPtr curve = d.add(OdDgCurve2d::createObject());
    for (const OdGePoint2d& p :
         std::vector<OdGePoint2d>{{-1000, -300}, {-500, 200}, {0, 0}, {10, 10}, {20, 0}, {520, 200}, {1020, -300}})
        curve->appendVertex(p);
    OdGeExtents3d drawn;
    ASSERT_EQ(curve->calculateExtents(drawn), eOk);
    EXPECT_NEAR(drawn.minPoint().x, 0, 1e-9);
    EXPECT_NEAR(drawn.maxPoint().x, 20, 1e-9);
    EXPECT_GE(drawn.minPoint().y, -5);
    EXPECT_NEAR(drawn.maxPoint().y, 10, 1);

    // The 2D case of the edge: (0, 0), (10, 5), (1e101, 0).
    OdDgLineString2dPtr line = d.lineString({{0, 0}, {10, 5}, {1e101, 0}});
    OdGeExtents3d e;
    EXPECT_EQ(line->calculateExtents(e), eOk);
    expectBox(e, {0, 0, 0}, {10, 5, 0}, 0);
}

TEST(VertexOperations, IndexAndWriteErrorsAndOrder) {
    Design d;
    OdDgLineString2dPtr line = d.lineString({{0, 0}, {1, 1}, {2, 4}});
    EXPECT_EQ(line->vertexCount(), 3u);
    EXPECT_EQ(line->vertexAt(2), OdGePoint2d(2, 4));
    line->setVertexAt(1, {1, 2});
    EXPECT_EQ(line->reverseVertexOrder(), eOk);
    EXPECT_EQ(line->vertexAt(0), OdGePoint2d(2, 4));
    EXPECT_EQ(line->vertexAt(1), OdGePoint2d(1, 2));
    EXPECT_EQ(line->vertexAt(2), OdGePoint2d(0, 0));
    line->removeVertex(0);
    EXPECT_EQ(line->vertexAt(0), OdGePoint2d(1, 2));
    line->removeLastVertex();
    EXPECT_EQ(line->vertexCount(), 1u);

    EXPECT_EQ(errorCode([&] { line->vertexAt(1); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { line->setVertexAt(1, {0, 0}); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { line->removeVertex(1); }), eInvalidIndex);
    line->removeLastVertex();
    EXPECT_EQ(errorCode([&] { line->removeLastVertex(); }), eInvalidIndex);
    OdDgShape3dPtr shape = d.add(OdDgShape3d::createObject());
    EXPECT_EQ(errorCode([&] { shape->removeLastVertex(); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { shape->vertexAt(0); }), eInvalidIndex);

    // A point string's rotations go along with their vertices.
    OdDgPointString3dPtr points = d.add(OdDgPointString3d::createObject());
    const OdDgRotationQuaternion turned(0, 1, 0, 0);
    points->addVertex({1, 0, 0}, OdDgRotationQuaternion());
    points->addVertex({2, 0, 0}, turned);
    points->reverseVertexOrder();
    EXPECT_EQ(points->vertexAt(0), OdGePoint3d(2, 0, 0));
    EXPECT_EQ(points->getVertexRotation(0).x, 1);
    EXPECT_EQ(points->getVertexRotation(1).w, 1);

    // Open for read, every change is refused before anything moves.
    const OdDgElementId id = line->elementId();
    line->appendVertex({7, 7});
    line->appendVertex({8, 8});
    line.release();
    OdDgLineString2dPtr read = OdDgLineString2d::cast(id.openElement(OdDg::kForRead).get());
    ASSERT_TRUE(read);
    const std::function<void()> changes[] = {
        [&] { read->setVertexAt(0, {0, 0}); }, [&] { read->appendVertex({0, 0}); }, [&] { read->reverseVertexOrder(); },
        [&] { read->removeVertex(0); },        [&] { read->removeLastVertex(); },
    };
    for (const auto& change : changes) EXPECT_EQ(errorCode(change), eNotOpenForWrite);
    EXPECT_EQ(read->vertexCount(), 2u);
    EXPECT_EQ(read->vertexAt(0), OdGePoint2d(7, 7));
}

}  // namespace
