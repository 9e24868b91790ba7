// The explode through drawing: what each primitive becomes, the traits the new elements take,
// shells and meshes, the explode's errors and the drawing override stack; and that exploded
// elements draw what the element drew.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cadkit/ge_nurbs.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/gi_text_style.h"
#include "cadkit/testing.h"
#include "drawing/explode.h"
#include "elements/explode_service.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "geometry/meshes.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/point_style_linkages.h"
#include "module/classes.h"
#include "tables/color_table.h"
#include "testing/dgn_test_host.h"
#include "text/font_table.h"
#include "text/text_element.h"

namespace {

// Runs drawings through the explode and checks the elements, meshes, traits and result codes that
// come out. Some tests call primitives on a Vectorizer directly and read its `results()`; others
// use the Drawing fixture, whose overrule makes a 3D line draw whatever a lambda says, and explode
// that line. Whether the picture is kept is judged by recording both drawings as text, or by
// comparing stroked points. Overrules, the mesh sink and the explode service are process-wide, so
// tests that change them have to put them back.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

// Static, because each Design hands its address to a database.
OdStaticRxObject<OdDgHostAppServices> gServices;

using Vectorizer = OdStaticRxObject<OdGiDrawDgnElementForExplodeGeometry>;

// The cast is unchecked: pass only elements whose implementation is a CDGElementGeneral.
CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }
std::string className(const OdRxObject* o) { return o->isA()->name().toUtf8(); }

// A new design with one level ("Red", colour 3), its default model 2D or 3D.
struct Design {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    OdDgLevelTableRecordPtr level;

    // The level gets colour 3 and is stored before any element is added, so that `add` can refer
    // to its entry number.
    explicit Design(bool threeD) {
        db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->initialize();
        OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
        level = OdDgLevelTableRecord::createObject();
        level->setName(OdString(u"Red"));
        level->setElementColorIndex(3);
        table->add(level.get());
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        model->setThreeDimensional(threeD);
    }
    // Gives each element a weight and a level of its own, so the parts have more than defaults to
    // carry over. The colour follows the level unless a test passes an index.
    template <class E>
    OdSmartPtr<E> add(OdSmartPtr<E> e, OdUInt32 color = dgn::symbology::kColorByLevel) {
        e->setColorIndex(color);
        e->setLineWeight(2);
        model->addElement(e.get());
        e->setLevelEntryId(level->getLevelEntryId());
        return e;
    }
    OdUInt32 addLineStyle(const char16_t* name, OdUInt32 entryId) {
        OdDgLineStyleTablePtr table = db->getLineStyleTable(OdDg::kForWrite);
        OdDgLineStyleTableRecordPtr record = OdDgLineStyleTableRecord::createObject();
        record->setName(OdString(name));
        // The number has to be set before the record goes in. The qualified add in the next
        // statement bypasses the line style table's own add, so tests can look the record up by
        // the number they chose.
        static_cast<OdDgTableRecordImpl*>(record->impl())->setEntryId(entryId);
        // As a load places it: its own number kept.
        table->OdDgTable::add(record.get());
        return entryId;
    }
};

// What the drawables draw, one after the other, into one recorder log, handles left out.
std::string drawn(Design& d, const std::vector<const OdGiDrawable*>& drawables) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::RecorderOptions options;
    // The log is meant for comparing two drawings made in the same design, so resources are left
    // unresolved.
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdGiDrawable* e : drawables) recorder.drawCatching(e);
    context.setDatabase(nullptr);
    // Handles are masked because a part is a new element and cannot share the handle of the one it
    // came from.
    return std::regex_replace(recorder.log().toText(), std::regex(" h=[0-9A-Za-z]+"), " h=*");
}
// The pointers are borrowed from `parts`, which has to stay alive during the drawing.
std::string drawnParts(Design& d, const OdRxObjectPtrArray& parts) {
    std::vector<const OdGiDrawable*> drawables;
    for (const OdRxObjectPtr& p : parts) drawables.push_back(dynamic_cast<const OdGiDrawable*>(p.get()));
    return drawn(d, drawables);
}

// An overrule of 3D lines drawing, for the lines it was given, what the test says instead.
class DrawInstead : public OdGiDrawableOverrule {
public:
    // Lines that were not registered draw as usual. This test also keeps `at` in worldDraw from
    // throwing for an unknown subject.
    bool isApplicable(const OdRxObject* subject) const override { return draws.count(subject) != 0; }
    bool worldDraw(const OdGiDrawable* subject, OdGiWorldDraw* wd) override {
        draws.at(subject)(wd);
        return true;
    }
    // Keyed by object address, so an entry belongs to one particular line and can be replaced
    // later by assigning to the same key.
    std::map<const OdRxObject*, std::function<void(OdGiWorldDraw*)>> draws;
};

// A 3D line of the design that draws what `draw` does, while the test lives.
class Drawing : public ::testing::Test {
protected:
    // Registration alone is not enough; overruling also has to be switched on for the process.
    void SetUp() override {
        OdRxOverrule::addOverrule(OdDgLine3d::desc(), &overrule_);
        OdRxOverrule::setIsOverruling(true);
    }
    void TearDown() override {
        OdRxOverrule::setIsOverruling(false);
        OdRxOverrule::removeOverrule(OdDgLine3d::desc(), &overrule_);
        // The sink set by catchMeshes captures this fixture, so it must be gone before the fixture
        // is. It also means that each test starts without a sink.
        dgn::explode::setFaceLoopMeshSink(nullptr);
    }
    // The line is a real member of the design, with level and weight, but what it draws comes from
    // `draw`. Lambdas that capture locals by reference need those locals alive at each explode.
    OdDgElementPtr element(std::function<void(OdGiWorldDraw*)> draw) {
        OdDgLine3dPtr line = design_.add(OdDgLine3d::createObject());
        overrule_.draws[line.get()] = std::move(draw);
        return line;
    }
    // Collects the face-loop meshes the explode makes.
    std::vector<dgn::explode::FaceLoopMesh>& catchMeshes() {
        // The returned reference is to the fixture's own vector, so a test sees meshes that arrive
        // after the call and can clear it between cases.
        dgn::explode::setFaceLoopMeshSink([this](const dgn::explode::FaceLoopMesh& m) { meshes_.push_back(m); });
        return meshes_;
    }

    // Declared first and therefore destroyed last, after the overrule and the caught meshes.
    Design design_{true};
    OdStaticRxObject<DrawInstead> overrule_;
    std::vector<dgn::explode::FaceLoopMesh> meshes_;
};

using cadkit::testing::FnDrawable;

}  // namespace

// ---- explode keeps the picture ----

TEST(ExplodeRedraw, ExplodedElementsDrawWhatTheElementDrew) {
    // Each case builds one element in a fresh design, explodes it and compares the two recordings.
    struct Case {
        const char* what;
        bool threeD;
        std::function<OdDgElementPtr(Design&)> make;
        std::vector<std::string> classes;  // of the parts
    };
    const std::vector<Case> cases = {
        {"2D line",
         false,
         [](Design& d) {
             auto e = d.add(OdDgLine2d::createObject());
             e->setStartPoint({1, 2});
             e->setEndPoint({4, 6});
             return e;
         },
         {"OdDgLine2d"}},
        {"3D line with a thickness",
         true,
         [](Design& d) {
             auto e = d.add(OdDgLine3d::createObject(), 5);
             // Start and end share z = 3, while the thickness of 2 adds an extent that the line's
             // points alone do not show.
             e->setStartPoint({1, 2, 3});
             e->setEndPoint({4, 6, 3});
             e->setThickness(2);
             return e;
         },
         {"OdDgLine3d"}},
        {"2D line string",
         false,
         [](Design& d) {
             auto e = d.add(OdDgLineString2d::createObject());
             for (OdGePoint2d p : {OdGePoint2d(0, 0), {3, 0}, {3, 2}, {5, 7}}) e->addVertex(p);
             return e;
         },
         {"OdDgLineString2d"}},
        {"2D shape",
         false,
         [](Design& d) {
             auto e = d.add(OdDgShape2d::createObject(), 9);
             for (OdGePoint2d p : {OdGePoint2d(0, 0), {3, 0}, {3, 2}, {0, 2}, {0, 0}}) e->addVertex(p);
             return e;
         },
         {"OdDgShape2d"}},
        {"3D shape on a slanted plane",
         true,
         [](Design& d) {
             auto e = d.add(OdDgShape3d::createObject(), 9);
             // Two corners are at z = 1 and two at z = 2, so the plane is tilted. The fifth vertex
             // closes the shape.
             for (OdGePoint3d p : {OdGePoint3d(0, 0, 1), {3, 0, 1}, {3, 2, 2}, {0, 2, 2}, {0, 0, 1}}) e->addVertex(p);
             return e;
         },
         {"OdDgShape3d"}},
        {"2D arc",
         false,
         [](Design& d) {
             auto e = d.add(OdDgArc2d::createObject());
             e->setOrigin({2, 3});
             e->setPrimaryAxis(4);
             e->setSecondaryAxis(-1.5);
             e->setRotationAngle(0.4);
             e->setStartAngle(0.3);
             e->setSweepAngle(2.1);
             return e;
         },
         {"OdDgArc2d"}},
        {"3D arc, turned out of the plane",
         true,
         [](Design& d) {
             auto e = d.add(OdDgArc3d::createObject());
             e->setOrigin({2, 3, 4});
             e->setPrimaryAxis(4);
             e->setSecondaryAxis(1.5);
             OdDgRotationQuaternion q;
             e->setRotation(
                 OdDgRotationQuaternion::fromMatrix(q, OdGeMatrix3d::rotation(0.7, OdGeVector3d(1, 2, 3).normal())));
             e->setStartAngle(-0.5);
             // A negative sweep of more than half a turn: both the direction and the long way
             // round have to survive.
             e->setSweepAngle(-4);
             return e;
         },
         {"OdDgArc3d"}},
        {"3D circular arc with a thickness",
         true,
         [](Design& d) {
             auto e = d.add(OdDgArc3d::createObject());
             e->setOrigin({1, 1, 0});
             e->setPrimaryAxis(2);
             e->setSecondaryAxis(2);
             e->setStartAngle(0.25);
             e->setSweepAngle(1.5);
             e->setThickness(3);
             return e;
         },
         {"OdDgArc3d"}},
        {"complex string",
         false,
         [](Design& d) {
             // The two pieces meet at (2, 2) and are expected as a single line string, not as one
             // part for each component.
             auto chain = d.add(OdDgComplexString::createObject());
             auto a = OdDgLineString2d::createObject();
             for (OdGePoint2d p : {OdGePoint2d(0, 0), {2, 0}, {2, 2}}) a->addVertex(p);
             auto b = OdDgLine2d::createObject();
             b->setStartPoint({2, 2});
             b->setEndPoint({5, 3});
             OdDgElementPtr pa = a, pb = b;
             chain->add(pa);
             chain->add(pb);
             return chain;
         },
         {"OdDgLineString2d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Design d(c.threeD);
        const OdDgElementPtr e = c.make(d);
        OdRxObjectPtrArray parts;
        // Calls the explode directly, without going through the element's own explodeToElements.
        ASSERT_EQ(dgn::explode::explodeThroughDrawing(e.get(), parts), eOk);
        std::vector<std::string> classes;
        for (const OdRxObjectPtr& p : parts) classes.push_back(className(p.get()));
        EXPECT_EQ(classes, c.classes);
        // The parts draw as the element did; only the drawable's own class may differ.
        const std::string before = drawn(d, {e.get()}), after = drawnParts(d, parts);
        // The class name in each header line is masked, because a complex string, for one, comes
        // back as a line string.
        const std::regex header("draw [A-Za-z0-9]+ ");
        EXPECT_EQ(std::regex_replace(after, header, "draw * "), std::regex_replace(before, header, "draw * "));
        // Two empty logs would compare equal, so this makes sure that the element really drew
        // something.
        EXPECT_NE(before.find("  set"), std::string::npos) << before;
    }
}

// Elements a drawable draws inside its own drawing (cells, chains and groups do) come out as
// copies placed by the transform then in force, drawing what they drew there.
TEST_F(Drawing, NestedElementsComeOutAsPlacedCopies) {
    auto line = design_.add(OdDgLine2d::createObject(), 4);
    line->setStartPoint({1, 1});
    line->setEndPoint({2, 3});
    auto arc = design_.add(OdDgArc3d::createObject());
    arc->setPrimaryAxis(1);
    arc->setSecondaryAxis(1);
    arc->setSweepAngle(1);
    // The line is drawn with no transform in force and the arc ten units along x, which covers
    // both the plain and the moved copy.
    const OdDgElementPtr group = element([&](OdGiWorldDraw* wd) {
        wd->geometry().draw(line.get());
        wd->geometry().pushModelTransform(OdGeMatrix3d::translation({10, 0, 0}));
        wd->geometry().draw(arc.get());
        wd->geometry().popModelTransform();
    });
    OdRxObjectPtrArray parts;
    ASSERT_EQ(group->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 2);
    // Even an element that did not move comes out as a copy, so changing a part leaves the
    // original as it was.
    EXPECT_NE(parts[0].get(), static_cast<OdRxObject*>(line.get()));
    EXPECT_EQ(OdDgLine2d::cast(parts[0])->getEndPoint(), OdGePoint2d(2, 3));
    EXPECT_TRUE(OdDgArc3d::cast(parts[1])->getOrigin().isEqualTo({10, 0, 0}));
    // The copies draw what the line and the arc drew where the transform put them.
    auto moved = design_.add(OdDgArc3d::createObject());
    moved->setPrimaryAxis(1);
    moved->setSecondaryAxis(1);
    moved->setSweepAngle(1);
    moved->setOrigin({10, 0, 0});
    EXPECT_EQ(drawnParts(design_, parts), drawn(design_, {line.get(), moved.get()}));
}

// ---- what each primitive becomes ----

TEST(ExplodeConveyor, PolylinesByTheirPointCount) {
    // The heights differ, so a 3D result has to keep z and cannot be mistaken for a flat one.
    const OdGePoint3d pts[5] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 2}, {0, 0, 3}};
    struct Case {
        bool threeD;
        OdInt32 n;
        const char* made;  // null: nothing
    };
    // Two points make a line, more make a line string, and one or none make nothing. The 2D rows
    // expect the 2D classes from the same 3D points.
    const Case cases[] = {{true, 1, nullptr},  {true, 2, "OdDgLine3d"},  {true, 5, "OdDgLineString3d"},
                          {false, 1, nullptr}, {false, 2, "OdDgLine2d"}, {false, 5, "OdDgLineString2d"},
                          {false, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.threeD ? " 3D" : " 2D"));
        Vectorizer v;
        v.set3d(c.threeD);
        v.polyline(c.n, pts);
        if (!c.made) {
            EXPECT_TRUE(v.results().empty());
            continue;
        }
        ASSERT_EQ(v.results().size(), 1u);
        EXPECT_EQ(className(v.results()[0].get()), c.made);
    }
    Vectorizer v;
    // The thickness is set before the primitive, as traits apply to what is drawn after them.
    v.subEntityTraits().setThickness(2.5);
    v.polyline(5, pts);
    auto string = OdDgLineString3d::cast(v.results()[0]);
    EXPECT_EQ(string->getVerticesCount(), 5u);
    EXPECT_EQ(string->getVertexAt(3), OdGePoint3d(0, 1, 2));
    EXPECT_EQ(string->getThickness(), 2.5);
}

// The kit hands a circle drawn under a non-uniform scale over as an ellipse: the arc made from
// it has both axes and strokes to the same points as the original.
class Strokes : public OdGiGeometrySimplifier {
public:
    // Polylines and polygons go into one list, so the order of the points is the order of drawing.
    void polylineOut(OdInt32 n, const OdGePoint3d* p) override { points.insert(points.end(), p, p + n); }
    void polygonOut(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*) override {
        points.insert(points.end(), p, p + n);
    }
    std::vector<OdGePoint3d> points;
};
// Draws through a plain vectorizer with the simplifier as its output, so curves arrive as points.
std::vector<OdGePoint3d> strokesOf(const OdGiDrawable* d) {
    OdGiBaseVectorizer vect;
    Strokes out;
    out.setDrawContext(&vect);
    vect.setOutput(&out);
    vect.draw(d);
    return out.points;
}

TEST_F(Drawing, CirclesAndArcsUnderATransformStayTheCurveTheyWere) {
    const std::vector<std::pair<const char*, std::function<void(OdGiWorldDraw*)>>> draws = {
        {"circle under a non-uniform scale",
         [](OdGiWorldDraw* wd) {
             OdGeMatrix3d stretch;
             // Maps x to 3x - 2. The circle around (2, 1) with radius 1.5 becomes an ellipse
             // around (4, 1) with half axes 4.5 and 1.5.
             stretch[0][0] = 3;
             stretch[0][3] = -2;
             wd->geometry().pushModelTransform(stretch);
             wd->geometry().circle(OdGePoint3d(2, 1, 0), 1.5, OdGeVector3d::kZAxis);
             wd->geometry().popModelTransform();
         }},
        {"arc turned and scaled uniformly",
         [](OdGiWorldDraw* wd) {
             // The scaling acts first, then the turn about x. The radius goes from 2 to 4, and
             // since the scale is uniform the arc stays circular.
             wd->geometry().pushModelTransform(OdGeMatrix3d::rotation(0.5, OdGeVector3d::kXAxis) *
                                               OdGeMatrix3d::scaling(2));
             wd->geometry().circularArc(OdGePoint3d(1, 0, 0), 2, OdGeVector3d::kZAxis, OdGeVector3d(0, 1, 0), 2.5,
                                        kOdGiArcSimple);
             wd->geometry().popModelTransform();
         }},
        {"arc through three points, clockwise",
         [](OdGiWorldDraw* wd) {
             // From (0, 2) through (2, 0) to (0, -2): the right half of a circle of radius 2
             // around the origin, run clockwise.
             wd->geometry().circularArc(OdGePoint3d(0, 2, 0), OdGePoint3d(2, 0, 0), OdGePoint3d(0, -2, 0),
                                        kOdGiArcSimple);
         }},
    };
    for (const auto& [what, draw] : draws) {
        SCOPED_TRACE(what);
        const OdDgElementPtr e = element(draw);
        const std::vector<OdGePoint3d> before = strokesOf(e.get());
        OdRxObjectPtrArray parts;
        ASSERT_EQ(e->explodeToElements(parts), eOk);
        ASSERT_EQ(parts.size(), 1);
        EXPECT_EQ(className(parts[0].get()), "OdDgArc3d");
        const std::vector<OdGePoint3d> after = strokesOf(OdDgElement::cast(parts[0]).get());
        // Points are compared pair by pair, so an arc with the right shape but another start,
        // direction or number of strokes fails.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_LT(after[i].distanceTo(before[i]), 1e-9) << i;
    }
}

// ---- the traits the new elements take ----

TEST(ExplodeTraits, ColourLevelWeightAndStyle) {
    // Two styles are defined, numbered 12 and 3, because the table below expects them to differ in
    // how a scale is treated.
    Design d(true);
    const OdUInt32 custom = d.addLineStyle(u"Dashes", 12);
    d.addLineStyle(u"Three", 3);
    const OdDgElementId customId = d.db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, custom);
    const OdDgElementId threeId = d.db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, 3);
    ASSERT_FALSE(customId.isNull());
    ASSERT_FALSE(threeId.isNull());
    // The RGB value of palette entry 3, which the explode is expected to turn back into index 3.
    const OdCmEntityColor paletteThree = dgn::getTrueColorForIndex(d.db.get(), 3);
    OdCmEntityColor byLayer, byBlock, index;
    byLayer.setColorMethod(OdCmEntityColor::kByLayer);
    byBlock.setColorMethod(OdCmEntityColor::kByBlock);
    index.setColorIndex(7);
    const OdCmEntityColor offPalette(12, 34, 56);
    struct Case {
        const char* what;
        OdCmEntityColor color;
        OdDgElementId lineType;
        double scale;
        int points;  // 2 a line, 3 a line string
        OdUInt32 expectColor;
        OdInt32 expectStyle;
        bool scaleLinkage;
    };
    // The first two rows expect 0xFFFFFFFF for by layer and 0xFFFFFFFE for by block. The scale
    // 1.00000000001 is 1e-11 away from 1, so it counts as unscaled, while 1.5 calls for a linkage
    // on style 12 but not on style 3.
    const Case cases[] = {
        {"by layer", byLayer, OdDgElementId(), 1.0, 2, 0xFFFFFFFFu, 0, false},
        {"by block", byBlock, OdDgElementId(), 1.0, 2, 0xFFFFFFFEu, 0, false},
        {"an RGB the palette holds", paletteThree, OdDgElementId(), 1.0, 2, 3, 0, false},
        {"an index", index, OdDgElementId(), 1.0, 2, 7, 0, false},
        {"custom style, scale within 1e-10 of 1", index, customId, 1.00000000001, 3, 7, 12, false},
        {"custom style scaled on a line string", index, customId, 1.5, 3, 7, 12, true},
        {"style 3 at any scale", index, threeId, 1.5, 3, 7, 3, false},
    };
    const OdGePoint3d pts[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Vectorizer for each case, so no trait is carried over from the case before.
        Vectorizer v;
        v.setDatabase(d.db.get());
        OdGiSubEntityTraits& t = v.subEntityTraits();
        t.setTrueColor(c.color);
        t.setLayer(d.level->elementId().stub());
        t.setLineWeight(OdDb_LineWeight(5));
        t.setLineType(c.lineType.stub());
        t.setLineTypeScale(c.scale);
        v.polyline(c.points, pts);
        ASSERT_EQ(v.results().size(), 1u);
        const OdDgElementPtr& e = v.results()[0];
        const CDGElementGeneral& g = general(e.get());
        EXPECT_EQ(g.colorIndex(), c.expectColor);
        EXPECT_EQ(g.levelEntryId(), d.level->getLevelEntryId());
        EXPECT_EQ(g.lineWeight(), 5);
        EXPECT_EQ(g.lineStyle(), c.expectStyle);
        OdDgAttributeLinkagePtrArray mods;
        e->getLinkagesById(dgn::linkageids::kLineStyleMod, mods);
        // Checks the absence as well: the rows without a scale linkage must have no linkage of
        // this kind at all.
        ASSERT_EQ(mods.size(), c.scaleLinkage ? 1 : 0);
        if (c.scaleLinkage) {
            EXPECT_EQ(static_cast<OdDgLineStyleModificationLinkage*>(mods[0].get())->getFactorBit0(), 1.5);
        }
    }
    // An RGB outside the palette enters the design's extended colours and reads back as itself.
    Vectorizer v;
    // The database has to be set, since the new colour is entered in the design and read back from
    // it.
    v.setDatabase(d.db.get());
    v.subEntityTraits().setTrueColor(offPalette);
    v.polyline(2, pts);
    const OdUInt32 extended = general(v.results()[0].get()).colorIndex();
    // Indices up to 255 belong to the ordinary palette, so a colour that is not in it has to come
    // out at 256 or above.
    EXPECT_GE(extended, 256u);
    EXPECT_EQ(dgn::getTrueColorForIndex(d.db.get(), extended), offPalette);
}

TEST(ExplodeTraits, FillAndMaterialOfShapes) {
    Design d(false);
    OdDgMaterialTablePtr table = d.db->getMaterialTable(OdDg::kForWrite);
    OdDgMaterialTableRecordPtr brick = OdDgMaterialTableRecord::createObject();
    brick->setName(OdString(u"Brick"));
    table->add(brick.get());
    const OdGePoint3d square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Vectorizer v;
    v.set3d(false);
    v.setDatabase(d.db.get());
    OdCmEntityColor fill;
    fill.setColorIndex(6);
    v.subEntityTraits().setSecondaryTrueColor(fill);
    // The material is given by object id; the linkage is later checked against that object's
    // handle.
    v.subEntityTraits().setMaterial(brick->elementId().stub());
    v.polyline(2, square);  // a line takes neither
    // The secondary colour alone does not ask for a fill. This flag does, and it affects the shape
    // that follows.
    v.subEntityTraits().setDrawFlags(OdGiSubEntityTraits::kDrawSecondaryFill);
    v.polygon(4, square);
    ASSERT_EQ(v.results().size(), 2u);
    OdDgAttributeLinkagePtrArray onLine, onShape;
    v.results()[0]->getLinkagesById(dgn::linkageids::kFill, onLine);
    v.results()[1]->getLinkagesById(dgn::linkageids::kFill, onShape);
    EXPECT_TRUE(onLine.isEmpty());
    ASSERT_EQ(onShape.size(), 2);
    // Material and fill are both found under the fill linkage id, the material first, so the order
    // is part of what is tested.
    const auto* material = dynamic_cast<OdDgInternalMaterialLinkage*>(onShape[0].get());
    const auto* fillLinkage = dynamic_cast<OdDgFillColorLinkage*>(onShape[1].get());
    ASSERT_TRUE(material && fillLinkage);
    EXPECT_EQ(material->getMaterialId(), static_cast<OdUInt64>(brick->elementId().getHandle()));
    EXPECT_EQ(fillLinkage->getFillColor(), 6u);
    // A material that is none fails the explode's step.
    v.subEntityTraits().setMaterial(d.level->elementId().stub());
    // The id given is that of a level. It is an existing object of the wrong kind, which is a
    // different failure from a missing one.
    EXPECT_EQ(dgn::testing::errorCode([&] { v.polygon(4, square); }), eNotThatKindOfClass);
}

TEST(ExplodeTraits, AFilledCircleIsAFilledEllipse) {
    // A circle drawn filled (a dimension's dot) keeps its fill as an ellipse, in 2D and 3D; drawn
    // unfilled, and any arc that is not whole, it is an arc.
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        Design d(threeD);
        Vectorizer v;
        v.set3d(threeD);
        v.setDatabase(d.db.get());
        OdCmEntityColor fill;
        fill.setColorIndex(6);
        v.subEntityTraits().setSecondaryTrueColor(fill);
        // Three results in order: a circle with the fill flag off, the same circle with it on, and
        // an arc of 1 radian with it on.
        v.circle(OdGePoint3d(1, 2, 0), 0.5, OdGeVector3d::kZAxis);
        v.subEntityTraits().setDrawFlags(OdGiSubEntityTraits::kDrawSecondaryFill);
        v.circle(OdGePoint3d(1, 2, 0), 0.5, OdGeVector3d::kZAxis);
        v.circularArc(OdGePoint3d(1, 2, 0), 0.5, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, 1.0);
        ASSERT_EQ(v.results().size(), 3u);
        const char* arc = threeD ? "OdDgArc3d" : "OdDgArc2d";
        EXPECT_EQ(className(v.results()[0].get()), arc);
        EXPECT_EQ(className(v.results()[1].get()), threeD ? "OdDgEllipse3d" : "OdDgEllipse2d");
        EXPECT_EQ(className(v.results()[2].get()), arc);
        OdDgAttributeLinkagePtrArray fills;
        v.results()[1]->getLinkagesById(dgn::linkageids::kFill, fills);
        ASSERT_EQ(fills.size(), 1);
        const auto* linkage = dynamic_cast<OdDgFillColorLinkage*>(fills[0].get());
        ASSERT_TRUE(linkage);
        EXPECT_EQ(linkage->getFillColor(), 6u);
        // Where the circle was.
        OdGeExtents3d extents;
        ASSERT_EQ(OdDgElement::cast(v.results()[1])->getGeomExtents(extents), eOk);
        // Centre (1, 2) and radius 0.5 span (0.5, 1.5) to (1.5, 2.5).
        EXPECT_TRUE(extents.minPoint().isEqualTo(OdGePoint3d(0.5, 1.5, 0), OdGeTol(1e-9))) << extents.minPoint().x;
        EXPECT_TRUE(extents.maxPoint().isEqualTo(OdGePoint3d(1.5, 2.5, 0), OdGeTol(1e-9))) << extents.maxPoint().x;
    }
}

// ---- texts ----

TEST_F(Drawing, TextsKeepTheirStringAndFindTheirFont) {
    OdDgFontTablePtr fonts = design_.db->getFontTable(OdDg::kForWrite);
    OdUInt32 numbers[2] = {};
    const char16_t* names[2] = {u"Arial", u"ROMANS"};
    const OdUInt32 types[2] = {dgn::kFontTypeTrueType, dgn::kFontTypeShx};
    for (int i = 0; i < 2; ++i) {
        OdDgFontTableRecordPtr record = OdDgFontTableRecord::createObject();
        record->setName(OdString(names[i]));
        record->setType(types[i]);
        fonts->add(record.get());
        // The table assigns the number, so the expected font entries are read back here and not
        // written as constants.
        numbers[i] = record->getNumber();
    }
    // Lets go of the table opened for writing before the explodes look fonts up.
    fonts.release();
    // The lookup name drops the folder, with either kind of slash, and the extension, and is in
    // capitals. In the third check both extensions go: x.ttf.shx becomes X.
    EXPECT_EQ(dgn::explode::fontLookupName(OdString(u"C:\\Fonts\\Arial.ttf")), OdString(u"ARIAL"));
    EXPECT_EQ(dgn::explode::fontLookupName(OdString(u"romans.shx")), OdString(u"ROMANS"));
    EXPECT_EQ(dgn::explode::fontLookupName(OdString(u"/usr/share/fonts/x.ttf.shx")), OdString(u"X"));
    struct Case {
        const char* what;
        bool threeD, raw;
        const char16_t* file;
        const char16_t* text;
        const char16_t* stored;
        OdUInt32 font;
    };
    // In the first row the trailing blanks go and each percent sign is doubled, so two become
    // four. The other rows that make a text keep the string unchanged. A font that the design does
    // not have gives entry 0.
    const Case cases[] = {
        {"2D raw", false, true, u"C:\\Fonts\\Arial.ttf", u"50%% off  ", u"50%%%% off", numbers[0]},
        {"2D not raw", false, false, u"romans.shx", u"50%% off", u"50%% off", numbers[1]},
        {"3D raw", true, true, u"nowhere.shx", u"50%% off", u"50%% off", 0},
        {"blanks only", false, true, u"romans.shx", u"   ", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgElementPtr e = element([&](OdGiWorldDraw* wd) {
            OdGiTextStyle style;
            style.setFileName(OdString(c.file));
            style.setTextSize(2);
            style.setXScale(0.5);
            style.setObliquingAngle(0.2);
            const OdString text(c.text);
            wd->geometry().text(OdGePoint3d(5, 6, 0), OdGeVector3d::kZAxis, OdGeVector3d(0, 1, 0), text.c_str(),
                                text.getLength(), c.raw, &style);
        });
        // The drawing line is a 3D element; switching this flag on it selects whether 2D or 3D
        // texts come out.
        general(e.get()).set3d(c.threeD);
        OdRxObjectPtrArray parts;
        const OdResult rc = e->explodeToElements(parts);
        if (!c.stored) {
            // A text of blanks makes no element, and an explode without results reports an error.
            EXPECT_EQ(rc, eCannotExplodeEntity);
            continue;
        }
        ASSERT_EQ(rc, eOk);
        ASSERT_EQ(parts.size(), 1);
        if (c.threeD) {
            auto t = OdDgText3d::cast(parts[0]);
            EXPECT_EQ(t->getText(), OdString(c.stored));
            EXPECT_EQ(t->getFontEntryId(), c.font);
            EXPECT_TRUE(t->getOrigin().isEqualTo({5, 6, 0}));
            // It reads along +y, as drawn.
            const OdGeMatrix3d r = dgn::quaternionMatrix(t->getRotation());
            // The rotation takes the x axis to the direction of the text, which was drawn along
            // (0, 1, 0).
            const OdGeVector3d along = r * OdGeVector3d::kXAxis;
            EXPECT_TRUE(along.isEqualTo(OdGeVector3d(0, 1, 0))) << along.x << " " << along.y << " " << along.z;
        } else {
            auto t = OdDgText2d::cast(parts[0]);
            EXPECT_EQ(t->getText(), OdString(c.stored));
            EXPECT_EQ(t->getFontEntryId(), c.font);
            // Reading along +y is a quarter turn.
            EXPECT_NEAR(t->getRotation(), M_PI / 2, 1e-12);
            // The height is the text size of 2, and the length is that size times the x scale: 2 *
            // 0.5 = 1.
            EXPECT_NEAR(t->getHeightMultiplier(), 2, 1e-9);
            EXPECT_NEAR(t->getLengthMultiplier(), 1, 1e-9);
            EXPECT_TRUE(t->getSlantFlag());
            EXPECT_NEAR(t->getSlantAngle(), 0.2, 1e-12);
        }
    }
}

// ---- shells and meshes ----

TEST(ExplodeShells, SmallShellsAreShapesWhenFlat) {
    // One quadrilateral in five entries, the largest list that the small-shell path takes.
    const OdInt32 faces[5] = {4, 0, 1, 2, 3};
    struct Case {
        const char* what;
        OdGePoint3d fourth;
        bool shape;
    };
    // Heights of 0.5 and 5e-7 at the fourth corner lie about 0.24 and 2.5e-7 off the loop's plane,
    // either side of the 1e-6 limit.
    const Case cases[] = {{"flat", {0, 1, 0}, true},
                          {"fourth vertex off the plane", {0, 1, 0.5}, false},
                          {"fourth vertex within 1e-6", {0, 1, 5e-7}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdGePoint3d v[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, c.fourth};
        Vectorizer vect;
        vect.shell(4, v, 5, faces);
        // The bent quadrilateral gives no element at all.
        ASSERT_EQ(vect.results().size(), c.shape ? 1u : 0u);
        if (c.shape) {
            EXPECT_EQ(OdDgShape3d::cast(vect.results()[0])->getVerticesCount(), 4u);
        }
    }
    // A triangle is a shape whatever its data; two vertices are nothing.
    const OdGePoint3d v[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 5}};
    const OdInt32 triangle[4] = {3, 0, 1, 2}, segment[3] = {2, 0, 1};
    Vectorizer vect;
    vect.shell(3, v, 4, triangle);
    vect.shell(3, v, 3, segment);
    // The triangle counts and the segment of two vertices does not.
    EXPECT_EQ(vect.results().size(), 1u);
    // Hostile face lists fail rather than read past their ends.
    const OdInt32 pastEnd[3] = {4, 0, 1}, badIndex[4] = {3, 0, 1, 9};
    EXPECT_EQ(dgn::testing::errorCode([&] { vect.shell(3, v, 3, pastEnd); }), eInvalidInput);
    EXPECT_EQ(dgn::testing::errorCode([&] { vect.shell(3, v, 4, badIndex); }), eInvalidInput);
}

TEST_F(Drawing, MeshGridsAndShellsBecomeFaceLoopMeshes) {
    auto& meshes = catchMeshes();
    Vectorizer v;
    // Two rows of three points. Vertex numbers run along the rows, so the second row starts at 3.
    const OdGePoint3d grid[6] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {0, 1, 0}, {1, 1, 0}, {2, 1, 1}};
    v.mesh(2, 3, grid);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].vertices.size(), 6u);
    ASSERT_EQ(meshes[0].faces.size(), 2u);
    std::vector<std::vector<OdInt32>> loops;
    for (const auto& face : meshes[0].faces) {
        std::vector<OdInt32> idx;
        for (const auto& r : face) idx.push_back(r.vertexIndex);
        loops.push_back(idx);
        // -1 and a visible edge are the values of a face vertex that nobody set; a grid made
        // without data leaves them alone.
        EXPECT_EQ(face[0].colorIndex, -1);
        EXPECT_EQ(face[0].red, -1.0);
        EXPECT_EQ(face[0].visibleEdge, 1);
    }
    EXPECT_EQ(loops, (std::vector<std::vector<OdInt32>>{{0, 1, 4, 3, 0}, {1, 2, 5, 4, 1}}));
    // `grid` has six points, so reading the announced 32,767 rows would run past its end.
    v.mesh(32767, 1, grid);  // too many rows: nothing, and nothing read
    EXPECT_EQ(meshes.size(), 1u);

    // A two-face shell: triangles of its faces; the sides inside a face are hidden, an edge the
    // data hides stays hidden, and the vertex colours come along.
    const OdGePoint3d v8[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}};
    // Two quadrilaterals that share the side 0-1. The edges are numbered through both faces: 0 to
    // 3 for the first, 4 to 7 for the second.
    const OdInt32 faces[10] = {4, 0, 1, 2, 3, 4, 0, 1, 5, 4};
    // Entry 1 is hidden, which is the second side of the first face, from vertex 1 to vertex 2.
    OdUInt8 visibility[8] = {1, 0, 1, 1, 1, 1, 1, 1};
    OdGiEdgeData edges;
    edges.setVisibility(visibility);
    OdCmEntityColor colors[6] = {
        OdCmEntityColor(255, 0, 0), {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {51, 102, 153}};
    OdGiVertexData vertexData;
    vertexData.setTrueColors(colors);
    // The edge data has no colours, so the vertex colours are the ones that apply.
    v.shell(6, v8, 10, faces, &edges, nullptr, &vertexData);
    ASSERT_EQ(meshes.size(), 2u);
    const auto& m = meshes[1];
    EXPECT_TRUE(m.trueColorLoops);
    EXPECT_EQ(m.vertices.size(), 6u);
    ASSERT_EQ(m.faces.size(), 4u);  // two triangles a face
    int visible = 0, hidden = 0;
    for (const auto& face : m.faces)
        for (std::size_t i = 0; i < face.size(); ++i) {
            const OdInt32 a = face[i].vertexIndex, b = face[(i + 1) % face.size()].vertexIndex;
            // Either direction counts, since the triangulation may run along the side both ways.
            const bool side12 = std::min(a, b) == 1 && std::max(a, b) == 2;
            if (face[i].visibleEdge)
                ++visible;
            else
                ++hidden;
            if (side12) {
                EXPECT_EQ(face[i].visibleEdge, 0);
            }
            // Each corner takes the colour of the vertex where its side starts.
            EXPECT_NEAR(face[i].red, colors[a].red() / 255.0, 1e-12);
            EXPECT_NEAR(face[i].blue, colors[a].blue() / 255.0, 1e-12);
        }
    // Four triangles have 12 sides. Eight are boundary sides, with 0-1 counted once for each face,
    // and one of them is hidden, which leaves 7.
    EXPECT_EQ(visible, 7);  // the eight boundary sides but the hidden one
    // Each face's diagonal belongs to two triangles, so two diagonals count four times.
    EXPECT_EQ(hidden, 5);   // that one and the four diagonals
}

// Shells of more vertices than a mesh holds come apart in chunks that together keep every vertex,
// each within the limit; a face that alone passes it is a chunk of its own.
TEST_F(Drawing, LargeShellsSplitIntoChunksThatKeepEveryVertex) {
    auto& meshes = catchMeshes();
    struct Case {
        const char* what;
        std::vector<OdInt32> faceSizes;
        std::vector<std::size_t> chunkVertices;
        std::size_t shapes = 0;  // chunks small enough to be shapes
    };
    // In the first case 8,191 faces of 4 make 32,764 vertices, and one more would pass the limit;
    // the other 1,809 faces make 7,236. In the last, the big face cuts the list in three: a lone
    // triangle that becomes a shape, the 40,000 vertices, and two triangles with 6 vertices
    // together.
    const std::vector<Case> cases = {
        {"10,000 quadrilaterals (40,000 vertices)", std::vector<OdInt32>(10000, 4), {32764, 7236}},
        {"one face of 32,767 vertices", {32767}, {32767}},
        {"an oversized face between small ones", {3, 40000, 3, 3}, {40000, 6}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sink adds to the same vector for the whole test, so each case starts by emptying it.
        meshes.clear();
        std::vector<OdGePoint3d> vertices;
        std::vector<OdInt32> faceList;
        for (OdInt32 size : c.faceSizes) {
            faceList.push_back(size);
            // Each face a ring at its own height (distinct vertices, so none is shared).
            const double z = double(faceList.size());
            // The points of one face lie on a circle, so the face is flat. What keeps an oversized
            // one from becoming a shape is its size.
            for (OdInt32 k = 0; k < size; ++k) {
                faceList.push_back(OdInt32(vertices.size()));
                const double t = 2 * M_PI * k / size;
                vertices.emplace_back(std::cos(t), std::sin(t), z);
            }
        }
        Vectorizer v;
        v.shell(OdInt32(vertices.size()), vertices.data(), OdInt32(faceList.size()), faceList.data());
        std::vector<std::size_t> sizes;
        std::set<std::tuple<double, double, double>> seen;
        for (const auto& m : meshes) {
            sizes.push_back(m.vertices.size());
            // The coordinates are copied and not recomputed, so comparing exact doubles works.
            for (const OdGePoint3d& p : m.vertices) seen.insert({p.x, p.y, p.z});
        }
        // Vertices that went into shapes have to be counted too, or the small chunk would look
        // lost.
        for (const OdDgElementPtr& shape : v.results()) {
            auto s = OdDgShape3d::cast(shape);
            for (OdUInt32 i = 0; i < s->getVerticesCount(); ++i) {
                const OdGePoint3d p = s->getVertexAt(i);
                seen.insert({p.x, p.y, p.z});
            }
        }
        EXPECT_EQ(sizes, c.chunkVertices);
        EXPECT_EQ(v.results().size(), c.shapes);
        // All input points are distinct, so equal sizes mean that none was dropped between the
        // chunks.
        EXPECT_EQ(seen.size(), vertices.size());
    }
    // A negative face (a hole) in a shell that must split: nothing, rather than holes cut loose.
    meshes.clear();
    std::vector<OdGePoint3d> vertices(40000, OdGePoint3d(0, 0, 0));
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i].x = double(i);
    // Six vertices are in use, but the list has 40,000, and that is what sends the shell to the
    // split. The -3 is the hole.
    std::vector<OdInt32> faceList = {3, 0, 1, 2, -3, 3, 4, 5};
    Vectorizer v;
    v.shell(40000, vertices.data(), OdInt32(faceList.size()), faceList.data());
    EXPECT_TRUE(meshes.empty());
    EXPECT_TRUE(v.results().empty());
}

TEST_F(Drawing, WithoutASinkMeshesBecomeMeshElements) {
    Vectorizer v;
    const OdGePoint3d grid[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    // The host is shared by the whole run, so warnings from earlier tests are cleared first.
    kEnv->host().clearWarnings();
    v.mesh(2, 2, grid);
    v.mesh(2, 2, grid);
    EXPECT_TRUE(kEnv->host().warningTexts().empty());
    // One element for each call: equal meshes are not merged.
    ASSERT_EQ(v.results().size(), 2u);
    const OdDgMeshFaceLoopsPtr m = OdDgMeshFaceLoops::cast(v.results()[0]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getPointsNumber(), 4u);
    // A grid of 2 by 2 points has a single cell.
    EXPECT_EQ(m->getNumFaces(), 1u);
}

// An element that draws a mesh among other geometry explodes into its other parts and a mesh
// element; with a taker of meshes the mesh goes to the taker instead.
TEST_F(Drawing, AnElementThatNeedsAMeshExplodesIntoAMeshElement) {
    const OdGePoint3d grid[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    const OdGePoint3d ends[2] = {{0, 0, 0}, {5, 0, 0}};
    const OdDgElementPtr e = element([&](OdGiWorldDraw* wd) {
        wd->geometry().polyline(2, ends);
        wd->geometry().mesh(2, 2, grid);
    });
    OdRxObjectPtrArray parts;
    // One entry is there beforehand, so the results have to follow it: the line at 1 and the mesh
    // at 2.
    parts.append(OdRxObjectPtr());
    EXPECT_EQ(e->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_TRUE(OdDgMeshFaceLoops::cast(parts[2]));
    // From here on the sink is set, and the second explode adds the line alone to the same array.
    auto& meshes = catchMeshes();
    EXPECT_EQ(e->explodeToElements(parts), eOk);
    EXPECT_EQ(parts.size(), 4);  // the line; the mesh went to the taker
    EXPECT_EQ(meshes.size(), 1u);
}

// ---- the explode's results and errors ----

TEST_F(Drawing, ResultsAppendAndFailuresLeaveTheOutputAlone) {
    const OdGePoint3d two[2] = {{0, 0, 0}, {1, 1, 1}};
    const OdDgElementPtr nothing = element([](OdGiWorldDraw*) {});
    const OdDgElementPtr one = element([&](OdGiWorldDraw* wd) { wd->geometry().polyline(2, two); });
    // Draws a valid line before it throws. That line must not reach the output either.
    const OdDgElementPtr throws = element([&](OdGiWorldDraw* wd) {
        wd->geometry().polyline(2, two);
        throw OdError(eInvalidInput, OD_T("broken on purpose"));
    });
    OdRxObjectPtrArray out;
    // An entry from the caller, checked again at the end to be in its place.
    out.append(OdRxObjectPtr(design_.level.get()));
    // Having drawn nothing counts as a failure, not as a success with no parts.
    EXPECT_EQ(nothing->explodeToElements(out), eCannotExplodeEntity);
    EXPECT_EQ(out.size(), 1);
    EXPECT_EQ(throws->explodeToElements(out), eCannotExplodeEntity);
    EXPECT_EQ(out.size(), 1);
    EXPECT_EQ(one->explodeToElements(out), eOk);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].get(), static_cast<OdRxObject*>(design_.level.get()));
    EXPECT_EQ(className(out[1].get()), "OdDgLine3d");
    // The new element knows the design, without being in it.
    EXPECT_EQ(OdDgElement::cast(out[1])->database(), design_.db.get());
    EXPECT_TRUE(OdDgElement::cast(out[1])->elementId().isNull());
    // Without the service the graphics elements' explode is the element base's.
    dgn::setExplodeService(nullptr);
    // EXPECT carries on after a failure where ASSERT would return, so the service is put back for
    // the tests that follow.
    EXPECT_EQ(one->explodeToElements(out), eCannotExplodeEntity);
    dgn::setExplodeService(&dgn::explode::explodeService());
    EXPECT_EQ(one->explodeToElements(out), eOk);
}

// The model-transform state counts pushes, so nested pushes and pops pair up.
TEST_F(Drawing, ModelTransformsNest) {
    // The test needs this vectorizer itself, and not one made inside explodeToElements, to read
    // its depth while the drawing runs.
    OdStaticRxObject<OdGiDrawDgnElementForExplodeGeometry> vect;
    std::vector<int> depths;
    std::vector<bool> pushed;
    const auto note = [&] {
        depths.push_back(vect.modelTransformDepth());
        pushed.push_back(vect.isModelTransformPushed());
    };
    const OdGePoint3d two[2] = {{0, 0, 0}, {1, 0, 0}};
    const OdDgElementPtr e = element([&](OdGiWorldDraw* wd) {
        note();
        wd->geometry().pushModelTransform(OdGeMatrix3d::translation({1, 0, 0}));
        wd->geometry().pushModelTransform(OdGeMatrix3d::translation({0, 1, 0}));
        note();
        wd->geometry().popModelTransform();
        note();
        wd->geometry().polyline(2, two);  // under the outer transform still
        const OdGePoint3d triangle[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        wd->geometry().polygon(3, triangle);  // a polygon under a transform is kept too
        wd->geometry().popModelTransform();
        note();
        wd->geometry().polyline(2, two);
    });
    OdRxObjectPtrArray out;
    ASSERT_EQ(vect.explode(e.get(), out), eOk);
    // Before any push, after two, after one pop and after both. With a plain flag instead of a
    // count, the third reading would already say that nothing is pushed.
    EXPECT_EQ(depths, (std::vector<int>{0, 2, 1, 0}));
    EXPECT_EQ(pushed, (std::vector<bool>{false, true, true, false}));
    ASSERT_EQ(out.size(), 3);
    // Only the outer shift of (1, 0, 0) is left when this line is drawn.
    EXPECT_EQ(OdDgLine3d::cast(out[0])->getStartPoint(), OdGePoint3d(1, 0, 0));
    // The third corner (0, 1, 0), moved by the same shift.
    EXPECT_EQ(OdDgShape3d::cast(out[1])->getVertexAt(2), OdGePoint3d(1, 1, 0));
    EXPECT_EQ(OdDgLine3d::cast(out[2])->getStartPoint(), OdGePoint3d(0, 0, 0));
}

// A curve the kit flattens comes out as the line string of its points.
TEST_F(Drawing, CurvesBecomeLineStrings) {
    OdArray<OdGePoint3d> poles;
    for (OdGePoint3d p : {OdGePoint3d(0, 0, 0), {1, 2, 0}, {3, 2, 0}, {4, 0, 0}}) poles.append(p);
    OdArray<double> knots;
    // Four poles of degree 3 need 4 + 3 + 1 = 8 knots. The fourfold end knots make the curve start
    // and end exactly at its first and last pole.
    for (double k : {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0}) knots.append(k);
    const OdGeNurbCurve3d curve(3, OdGeKnotVector(knots), poles, OdArray<double>(), false);
    const OdDgElementPtr e = element([&](OdGiWorldDraw* wd) { wd->geometry().nurbs(curve); });
    OdRxObjectPtrArray out;
    ASSERT_EQ(e->explodeToElements(out), eOk);
    ASSERT_EQ(out.size(), 1);
    auto string = OdDgLineString3d::cast(out[0]);
    // A line string of just the four poles would fail here.
    ASSERT_GT(string->getVerticesCount(), 10u);
    EXPECT_TRUE(string->getVertexAt(0).isEqualTo({0, 0, 0}));
    EXPECT_TRUE(string->getVertexAt(string->getVerticesCount() - 1).isEqualTo({4, 0, 0}));
    // Every vertex on the curve: near one of a dense run of its points.
    std::vector<OdGePoint3d> dense;
    // The curve's speed is at most 3 * sqrt(5), about 6.7, so neighbouring samples are less than
    // 0.0004 apart. That is fine enough for the tolerance of 0.001 below.
    for (int k = 0; k <= 20000; ++k) dense.push_back(curve.evalPoint(k / 20000.0));
    for (OdUInt32 i = 0; i < string->getVerticesCount(); ++i) {
        double nearest = 1e300;
        for (const OdGePoint3d& p : dense) nearest = std::min(nearest, p.distanceTo(string->getVertexAt(i)));
        EXPECT_LT(nearest, 1e-3) << i;
    }
}

TEST_F(Drawing, ElementsPlacedByTheTransformStepOrDropped) {
    // The drawing calls addElement on the same vectorizer that explodes it, so the transform
    // pushed inside the drawing is the one in force.
    Vectorizer v;
    const OdDgElementPtr e = element([&](OdGiWorldDraw* wd) {
        wd->geometry().pushModelTransform(OdGeMatrix3d::translation({0, 0, 7}));
        auto line = OdDgLine3d::createObject();
        line->setEndPoint({1, 0, 0});
        // `true` asks for the element to be placed by the transform: the end (1, 0, 0) comes out
        // at (1, 0, 7).
        v.addElement(line, true);
        // `false` takes the element as it is, so its points stay at the origin.
        v.addElement(OdDgLine3d::createObject(), false);
        // An arc a flattening transform cannot place, in place or as a copy: left out.
        wd->geometry().pushModelTransform(OdGeMatrix3d::scaling(0));
        auto arc = OdDgArc2d::createObject();
        arc->setPrimaryAxis(1);
        arc->setSecondaryAxis(1);
        v.addElement(arc, true);
    });
    OdRxObjectPtrArray out;
    ASSERT_EQ(v.explode(e.get(), out), eOk);
    // The arc is missing from the count, yet the explode as a whole succeeds.
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(OdDgLine3d::cast(out[0])->getEndPoint(), OdGePoint3d(1, 0, 7));
    EXPECT_EQ(OdDgLine3d::cast(out[1])->getEndPoint(), OdGePoint3d(0, 0, 0));
}

// A drawable that draws itself inside itself stops at the nesting limit with one warning.
TEST_F(Drawing, SelfNestingDrawablesStop) {
    const OdGePoint3d two[2] = {{0, 0, 0}, {1, 0, 0}};
    // Declared before the drawable and filled after it, because the body has to refer to the
    // drawable that calls it.
    std::function<void(OdGiWorldDraw*)> body;
    FnDrawable self([&](OdGiWorldDraw* wd) { body(wd); });
    int calls = 0;
    body = [&](OdGiWorldDraw* wd) {
        ++calls;
        wd->geometry().polyline(2, two);
        wd->geometry().draw(&self);
    };
    const OdDgElementPtr e = element([&](OdGiWorldDraw* wd) { wd->geometry().draw(&self); });
    OdRxObjectPtrArray out;
    ASSERT_EQ(e->explodeToElements(out), eOk);
    // `calls` counts the nested drawable and not the element that starts it.
    EXPECT_EQ(calls, dgn::explode::kMaxNestedDepth);
    // Each level draws one line before going deeper, so the lines made on the way down are kept
    // when the nesting stops.
    EXPECT_EQ(out.size(), dgn::explode::kMaxNestedDepth);
}

// Refuses the transformed copies of the elements it was given.
class NoCopies : public OdDbTransformOverrule {
public:
    bool isApplicable(const OdRxObject* subject) const override { return subjects.count(subject) != 0; }
    // Any failure will do: it stops the nested element from coming out as a copy, which leaves
    // exploding it as the other way.
    OdResult getTransformedCopy(const OdRxObject*, const OdGeMatrix3d&, OdRxObjectPtr&) override {
        return eNotImplementedYet;
    }
    std::set<const OdRxObject*> subjects;
};

// An element that draws itself nested: each copy that cannot be made explodes it once more, and
// the explodes stop at the same limit.
TEST_F(Drawing, SelfNestingElementsStop) {
    const OdGePoint3d two[2] = {{0, 0, 0}, {1, 0, 0}};
    const OdDgElementPtr e = element([](OdGiWorldDraw*) {});
    OdStaticRxObject<NoCopies> noCopies;
    noCopies.subjects.insert(e.get());
    OdRxOverrule::addOverrule(OdDgLine3d::desc(), &noCopies);
    // Unregisters the overrule on every way out of the test, including a failed ASSERT. It is
    // declared after `noCopies` and so runs before that object is destroyed.
    struct Remove {
        OdRxOverrule* o;
        ~Remove() { OdRxOverrule::removeOverrule(OdDgLine3d::desc(), o); }
    } remove{&noCopies};
    int draws = 0;
    // Replaces the empty drawing given above, since the real one has to name the element it
    // belongs to.
    overrule_.draws[e.get()] = [&](OdGiWorldDraw* wd) {
        ++draws;
        wd->geometry().polyline(2, two);
        wd->geometry().draw(e.get());
    };
    OdRxObjectPtrArray out;
    EXPECT_EQ(e->explodeToElements(out), eOk);
    // Here the element's own first drawing counts towards the limit, as the counter is in its
    // body.
    EXPECT_EQ(draws, dgn::explode::kMaxNestedDepth);
    EXPECT_EQ(out.size(), dgn::explode::kMaxNestedDepth);
}

// ---- the drawing override stack ----

TEST_F(Drawing, DrawOverrideStack) {
    OdDgElementPtr line = OdDgLine2d::createObject();
    // The stack belongs to the element's implementation, so the test works on it directly without
    // drawing anything.
    OdDgElementImpl& impl = *line->impl();
    EXPECT_TRUE(impl.noDrawOverride());
    // An override that changes nothing takes a place on the stack but does not count as an
    // override.
    impl.pushDrawOverride(dgn::DrawOverride());  // no action, no text
    EXPECT_TRUE(impl.noDrawOverride());
    dgn::DrawOverride colour;
    colour.symbology.setLineColor({0, 3, 0});
    impl.pushDrawOverride(colour);
    EXPECT_FALSE(impl.noDrawOverride());
    dgn::DrawOverride named;
    named.substitutedText = OdString(u"pen 3");
    // Replaced text counts as an override even with no symbology set.
    named.textSubstituted = true;
    impl.pushDrawOverride(named);
    EXPECT_FALSE(impl.noDrawOverride());
    dgn::DrawOverride flagged;
    flagged.symbology.setExclude();
    impl.pushDrawOverride(flagged);
    EXPECT_FALSE(impl.noDrawOverride());
    // Four records are on the stack: empty, colour, text, exclude. These two pops take the last
    // two off.
    impl.popDrawOverride();
    impl.popDrawOverride();
    EXPECT_FALSE(impl.noDrawOverride());  // the colour record is on top again
    impl.popDrawOverride();
    EXPECT_TRUE(impl.noDrawOverride());  // the empty one
    impl.popDrawOverride();
    EXPECT_TRUE(impl.noDrawOverride());
    EXPECT_EQ(impl.drawOverrideDepth(), 0u);
    // Popping an empty stack is allowed and must not take the depth below zero.
    impl.popDrawOverride();  // nothing to pop
    EXPECT_EQ(impl.drawOverrideDepth(), 0u);

    // An element that throws midway leaves the stack as the explode found it.
    dgn::DrawOverride outer;
    outer.symbology.setLineColor({0, 3, 0});
    const OdDgElementPtr e = element([&](OdGiWorldDraw*) {});
    // A record pushed before the explode, which has to be the only one left afterwards.
    e->impl()->pushDrawOverride(outer);
    overrule_.draws[e.get()] = [&](OdGiWorldDraw*) {
        // Pushed and not popped, because the throw comes first. The depth of 1 below shows that
        // the explode took it off again.
        e->impl()->pushDrawOverride(colour);
        throw OdError(eInvalidInput, OD_T("broken on purpose"));
    };
    OdRxObjectPtrArray out;
    EXPECT_EQ(e->explodeToElements(out), eCannotExplodeEntity);
    EXPECT_EQ(e->impl()->drawOverrideDepth(), 1u);
    // Depth alone would not tell which record survived, so its content is looked at as well.
    EXPECT_TRUE(e->impl()->topDrawOverride()->symbology.isSet(OdDgSymbologyOverride::kLineColor));
    EXPECT_FALSE(e->impl()->noDrawOverride());
    EXPECT_TRUE(out.isEmpty());
}
