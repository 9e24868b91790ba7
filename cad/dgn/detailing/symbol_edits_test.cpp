// Moving, turning and scaling detailing symbols: the needs-relayout flag as a move or a scale
// asks, the busy flag as it was, markers that keep their leader (2D in place, 3D on the moved
// plane) and a detail marker its centre line, the detail radius with a scale, and the symbol
// scale on a singular cell.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "database/database.h"
#include "detailing/detailing_symbol.h"
#include "detailing/marker_frame.h"
#include "detailing/symbol_edits.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

constexpr double kPi = 3.141592653589793;

OdGeMatrix2d turn2d(double a, double s = 1.0) {
    OdGeMatrix2d m;
    m[0][0] = s * std::cos(a), m[0][1] = -s * std::sin(a), m[1][0] = s * std::sin(a), m[1][1] = s * std::cos(a);
    return m;
}

// A line component, so that the symbol's components can be found.
template <class Symbol, class Line>
OdSmartPtr<Symbol> withLine(dgn::testing::MemoryDesign& d) {
    OdSmartPtr<Symbol> s = Symbol::createObject();
    d.model->addElement(s.get());
    DetailingComponentAccess open(s->symbolImpl());
    s->addComponent(Line::createObject().get());
    return s;
}

// Which steps mark a title text for relayout, each leaving the busy flag as it was.
TEST(DetailingSymbolEdits, RelayoutAsAMoveOrAScaleAsks) {
    dgn::testing::MemoryDesign d(false);
    const struct {
        const char* what;
        bool found;  // components found before
        std::function<void(OdDgTitleText2d*)> edit;
        bool marks;
    } cases[] = {
        {"move, never found", false, [](OdDgTitleText2d* t) { t->setOrigin(OdGePoint2d(3, 4)); }, true},
        {"move, found", true, [](OdDgTitleText2d* t) { t->setOrigin(OdGePoint2d(3, 4)); }, false},
        {"turn", true, [](OdDgTitleText2d* t) { t->setTransformation(turn2d(kPi / 3)); }, false},
        {"turn and scale by 2", true, [](OdDgTitleText2d* t) { t->setTransformation(turn2d(kPi / 3, 2)); }, true},
        {"transform by a turn", true,
         [](OdDgTitleText2d* t) { t->transformBy(OdGeMatrix3d::rotation(kPi / 2, OdGeVector3d::kZAxis)); }, false},
        {"transform by a scale", true, [](OdDgTitleText2d* t) { t->transformBy(OdGeMatrix3d::scaling(2.0)); }, true},
        {"singular matrix (refused)", true,
         [](OdDgTitleText2d* t) { EXPECT_EQ(t->setTransformation(turn2d(0, 0)), eInvalidInput); }, true},
    };
    for (bool busy : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (busy ? ", busy" : ""));
            OdDgTitleText2dPtr t = withLine<OdDgTitleText2d, OdDgLine2d>(d);
            OdDgDetailingSymbolImpl* s = t->symbolImpl();
            s->setComponentsFound(c.found);
            s->setNeedsRelayout(false);
            s->setBusy(busy);
            c.edit(t.get());
            EXPECT_EQ(s->needsRelayout(), c.marks);
            EXPECT_EQ(s->isBusy(), busy);
            s->setBusy(false);
        }
    // The move takes the components along.
    OdDgTitleText2dPtr t = withLine<OdDgTitleText2d, OdDgLine2d>(d);
    t->symbolImpl()->findComponents(false, false);
    const OdDgElementId line = t->symbolImpl()->roleId(0);
    t->setOrigin(OdGePoint2d(3, 4));
    EXPECT_EQ(OdDgLine2d::cast(line.openElement().get())->getEndPoint(), OdGePoint2d(3, 4));
    EXPECT_EQ(t->getOrigin(), OdGePoint2d(3, 4));
}

// A 2D arrow marker moved or turned keeps its leader vertices where they were; a 3D one puts each
// on the moved marker plane along its normal. A detail marker keeps its centre line the same way.
TEST(DetailingSymbolEdits, MarkersKeepTheirLeader) {
    using dgn::detailing::LeaderString;
    const std::vector<OdGePoint3d> points = {{1, 1, 0}, {6, 5, 3}, {9, 5, -2}};
    auto fill = [&](OdDgDetailingSymbolImpl* s) {
        DetailingComponentAccess open(s);
        s->findComponents(true, false);
        LeaderString leader(s->roleId(dgn::detailing::arrowrole::kLeader), OdDg::kForWrite);
        leader.clear();
        for (const OdGePoint3d& p : points) leader.append(p);
    };
    auto leaderOf = [](OdDgDetailingSymbolImpl* s) {
        s->findComponents(false, false);
        LeaderString leader(s->roleId(dgn::detailing::arrowrole::kLeader), OdDg::kForRead);
        std::vector<OdGePoint3d> out;
        for (OdUInt32 i = 0; i < leader.count(); ++i) out.push_back(leader.at(i));
        return out;
    };
    {
        dgn::testing::MemoryDesign d(false);
        OdDgArrowMarker2dPtr a = OdDgArrowMarker2d::createObject();
        d.model->addElement(a.get());
        fill(a->symbolImpl());
        a->symbolImpl()->setNeedsRelayout(false);
        a->setOrigin(OdGePoint2d(10, -4));
        a->setTransformation(turn2d(kPi / 5));
        const std::vector<OdGePoint3d> after = leaderOf(a->symbolImpl());
        ASSERT_EQ(after.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(after[i].isEqualTo(OdGePoint3d(points[i].x, points[i].y, 0)));
        EXPECT_TRUE(a->symbolImpl()->needsRelayout());
        EXPECT_FALSE(a->symbolImpl()->isBusy());
    }
    {
        dgn::testing::MemoryDesign d(true);
        OdDgArrowMarker3dPtr a = OdDgArrowMarker3d::createObject();
        d.model->addElement(a.get());
        fill(a->symbolImpl());
        a->setOrigin(OdGePoint3d(0, 0, 1));
        const std::vector<OdGePoint3d> moved = leaderOf(a->symbolImpl());
        ASSERT_EQ(moved.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(moved[i].isEqualTo(OdGePoint3d(points[i].x, points[i].y, 1)));
        // Turned a quarter about x: the plane through (0, 0, 1) with normal -y.
        a->setTransformation(OdGeMatrix3d::rotation(kPi / 2, OdGeVector3d::kXAxis));
        const std::vector<OdGePoint3d> turned = leaderOf(a->symbolImpl());
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(turned[i].isEqualTo(OdGePoint3d(points[i].x, 0, 1), OdGeTol(1e-9)))
                << turned[i].x << " " << turned[i].y << " " << turned[i].z;
    }
    {
        dgn::testing::MemoryDesign d(false);
        OdDgDetailMarker2dPtr m = OdDgDetailMarker2d::createObject();
        d.model->addElement(m.get());
        fill(m->symbolImpl());
        const OdDgElementId line = m->symbolImpl()->roleId(dgn::detailing::detailrole::kLine);
        OdDgLine2dPtr l = OdDgLine2d::cast(line.openElement(OdDg::kForWrite).get());
        l->setStartPoint(OdGePoint2d(2, 2));
        l->setEndPoint(OdGePoint2d(4, 2));
        l.release();
        m->setOrigin(OdGePoint2d(-7, 3));
        l = OdDgLine2d::cast(line.openElement().get());
        EXPECT_EQ(l->getStartPoint(), OdGePoint2d(2, 2));
        EXPECT_EQ(l->getEndPoint(), OdGePoint2d(4, 2));
    }
}

// The scale step multiplies the detail radius, not the symbol scale or the size factor; a new
// symbol scale on a cell whose matrix cannot be inverted is kept and moves nothing.
TEST(DetailingSymbolEdits, ScaleAndSymbolScale) {
    dgn::testing::MemoryDesign d(false);
    OdDgDetailMarker2dPtr m = withLine<OdDgDetailMarker2d, OdDgLine2d>(d);
    m->setDetailRadius(3.0);
    OdDgDetailingSymbolImpl* s = m->symbolImpl();
    EXPECT_EQ(s->scaleLengths(2.0), 6.0);
    EXPECT_EQ(m->getDetailRadius(), 6.0);
    EXPECT_EQ(m->getSymbolScale(), 1.0);
    EXPECT_EQ(m->getSizeFactor(), 1.0);

    OdDgTitleText2dPtr t = withLine<OdDgTitleText2d, OdDgLine2d>(d);
    t->symbolImpl()->findComponents(false, false);
    const OdDgElementId line = t->symbolImpl()->roleId(0);
    {
        OdDgLine2dPtr l = OdDgLine2d::cast(line.openElement(OdDg::kForWrite).get());
        l->setEndPoint(OdGePoint2d(5, 0));
    }
    OdGeMatrix3d singular;
    singular[0][0] = singular[0][1] = singular[1][0] = singular[1][1] = 1.0;
    t->symbolImpl()->owner()->replaceTransformationForWrite(singular);
    EXPECT_EQ(dgn::testing::errorCode([&] { t->setSymbolScale(2.0); }), 0);
    EXPECT_EQ(t->getSymbolScale(), 2.0);
    EXPECT_EQ(OdDgLine2d::cast(line.openElement().get())->getEndPoint(), OdGePoint2d(5, 0));
    EXPECT_FALSE(t->symbolImpl()->isBusy());
}

}  // namespace
