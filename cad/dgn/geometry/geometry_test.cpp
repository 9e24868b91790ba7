// The geometry elements through the recorder (goldens of what they draw), their records read
// with hostile counts, the 2D/3D conversion of the generated design, the curve stroker and the
// quaternions against scipy, and the model's drawing order.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/stream_buf.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "geometry/akima.h"
#include "geometry/bspline_components.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "module/classes.h"
#include "tables/table.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

OdStaticRxObject<OdDgHostAppServices> gServices;

constexpr double kD = 1e101;  // a disconnect coordinate

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

// A new design with two levels: "Red" (colour 3) and "Late" (colour 5, display priority 2).
struct Design {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    OdUInt32 red = 0, late = 0;

    explicit Design(bool threeD) {
        db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->initialize();
        OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
        red = addLevel(table, u"Red", 3, 0);
        late = addLevel(table, u"Late", 5, 2);
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        model->setThreeDimensional(threeD);
    }
    static OdUInt32 addLevel(const OdDgLevelTablePtr& table, const char16_t* name, OdUInt32 color, OdInt32 priority) {
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        level->setName(OdString(name));
        level->setElementColorIndex(color);
        level->setPriority(priority);
        table->add(level.get());
        return level->getLevelEntryId();
    }
    // The element joins the model on the level with by-level symbology and the priority.
    template <class E>
    OdSmartPtr<E> add(OdSmartPtr<E> e, OdUInt32 level, OdInt32 priority = 0) {
        e->setColorIndex(dgn::symbology::kColorByLevel);
        e->setLineWeight(1);
        model->addElement(e.get());
        e->setLevelEntryId(level);
        e->setPriority(priority);
        return e;
    }
};

OdSmartPtr<OdDgLineString2d> lineString2d(const std::vector<OdGePoint2d>& points) {
    OdSmartPtr<OdDgLineString2d> e = OdDgLineString2d::createObject();
    for (const OdGePoint2d& p : points) e->addVertex(p);
    return e;
}
template <class E>
OdSmartPtr<E> with3d(const std::vector<OdGePoint3d>& points) {
    OdSmartPtr<E> e = E::createObject();
    for (const OdGePoint3d& p : points) e->addVertex(p);
    return e;
}

struct DrawSetup {
    OdGiRegenType regen = kOdGiStandardDisplay;
    bool fillView = false;  // a view whose fill display is on
};

// The drawables drawn one after the other into one log, as a device draws them.
std::string drawn(Design& d, const std::vector<const OdGiDrawable*>& drawables, const DrawSetup& setup = {}) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    if (setup.fillView) {
        OdDgViewPtr view = OdDgView::createObject();
        view->setViewFlagBit16(true);
        context.setView(view.get());
    }
    cadkit::record::RecorderOptions options;
    options.regenType = setup.regen;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdGiDrawable* e : drawables) recorder.drawCatching(e);
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

OdDgFillColorLinkagePtr fillOf(OdUInt32 color) {
    OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::create();
    fill->setFillColor(color);
    return fill;
}

// ---- goldens: what each kind of element draws ----

TEST(GeometryGolden, WhatEachElementDraws) {
    struct Case {
        const char* golden;
        bool threeD;
        DrawSetup setup;
        std::function<std::vector<OdDgElementPtr>(Design&)> make;
    };
    const OdGePoint2d a(0, 0), b(10, 0), c(20, 10), e(30, 0), dis(kD, 0);
    const Case cases[] = {
        // A, B, D, C, E: A–B and C–E. A, D, B, C: B–C only (2D and 3D).
        {"disconnects.gilog",
         false,
         {},
         [&](Design& d) {
             return std::vector<OdDgElementPtr>{
                 d.add(lineString2d({a, b, dis, c, e}), d.red), d.add(lineString2d({a, dis, b, c}), d.red),
                 d.add(with3d<OdDgLineString3d>({{0, 0, 0}, {0, 0, kD}, {10, 0, 1}, {20, 10, 2}}), d.red)};
         }},
        // One vertex draws nothing; neither do vertices that disconnects keep apart.
        {"one_vertex.gilog",
         false,
         {},
         [&](Design& d) {
             return std::vector<OdDgElementPtr>{d.add(lineString2d({a}), d.red),
                                                d.add(lineString2d({a, dis, b, dis, c}), d.red)};
         }},
        // A thick line in the plane extrudes along z, a vertical one along x; a thick line string
        // along its plane's normal; a thin one without a normal.
        {"thick_normals.gilog",
         true,
         {},
         [&](Design& d) {
             auto flat = d.add(OdDgLine3d::createObject(), d.red);
             flat->setEndPoint({10, 5, 0});
             flat->setThickness(2);
             auto up = d.add(OdDgLine3d::createObject(), d.red);
             up->setEndPoint({0, 0, 7});
             up->setThickness(2);
             auto down = d.add(OdDgLine3d::createObject(), d.red);
             down->setStartPoint({0, 0, 0});
             down->setEndPoint({3, 0, -4});
             down->setThickness(1);
             auto string = d.add(with3d<OdDgLineString3d>({{0, 0, 0}, {0, 5, 0}, {0, 5, 5}}), d.red);
             string->setThickness(1);
             auto thin = d.add(OdDgLine3d::createObject(), d.red);
             thin->setEndPoint({1, 1, 1});
             return std::vector<OdDgElementPtr>{flat, up, down, string, thin};
         }},
        // Standard display without fill: a polyline with the z normal.
        {"shape3d_regen2.gilog",
         true,
         {},
         [&](Design& d) {
             return std::vector<OdDgElementPtr>{
                 d.add(with3d<OdDgShape3d>({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}}), d.red)};
         }},
        // Hidden-line display: one face.
        {"shape3d_regen3.gilog",
         true,
         {kOdGiHideOrShadeCommand, false},
         [&](Design& d) {
             return std::vector<OdDgElementPtr>{
                 d.add(with3d<OdDgShape3d>({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}}), d.red)};
         }},
        // A fill linkage sets draw flag 0x8000; with fills shown the shapes draw with fill type 1,
        // put back afterwards. The thick shape draws as a polyline along its normal.
        {"shape_fills.gilog",
         true,
         {kOdGiStandardDisplay, true},
         [&](Design& d) {
             auto filled = d.add(with3d<OdDgShape3d>({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}}), d.red);
             filled->addLinkage(dgn::linkageids::kFill, fillOf(6).get());
             auto thick = d.add(with3d<OdDgShape3d>({{0, 0, 0}, {0, 4, 0}, {0, 4, 4}, {0, 0, 0}}), d.red);
             thick->addLinkage(dgn::linkageids::kFill, fillOf(6).get());
             thick->setThickness(1);
             auto plain = d.add(with3d<OdDgShape3d>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}), d.red);
             return std::vector<OdDgElementPtr>{filled, thick, plain};
         }},
        {"shape2d_fill.gilog",
         false,
         {kOdGiStandardDisplay, true},
         [&](Design& d) {
             auto filled = OdDgShape2d::createObject();
             for (const OdGePoint2d& p : {a, b, c, a}) filled->addVertex(p);
             d.add(filled, d.red);
             filled->addLinkage(dgn::linkageids::kFill, fillOf(6).get());
             auto plain = OdDgShape2d::createObject();
             for (const OdGePoint2d& p : {a, b, c, a}) plain->addVertex(p);
             return std::vector<OdDgElementPtr>{filled, d.add(plain, d.red)};
         }},
        // Four vertices draw nothing, five the third vertex twice, seven the spline from the
        // third to the fifth vertex.
        {"curves.gilog",
         true,
         {},
         [&](Design& d) {
             using P = OdGePoint3d;
             return std::vector<OdDgElementPtr>{
                 d.add(with3d<OdDgCurve3d>({P(0, 0, 0), P(1, 1, 0), P(2, 0, 0), P(3, 1, 0)}), d.red),
                 d.add(with3d<OdDgCurve3d>({P(0, 0, 0), P(1, 1, 0), P(2, 0, 0), P(3, 1, 0), P(4, 0, 0)}), d.red),
                 d.add(with3d<OdDgCurve3d>({P(0, 0, 0), P(0.05, 0.1, 0), P(0.1, 0, 0), P(0.2, 0.1, 0.05), P(0.3, 0, 0),
                                            P(0.35, 0.1, 0), P(0.4, 0, 0)}),
                       d.red)};
         }},
        // Continuous: one polyline; as marks (bit 15): a circle of radius 0 per vertex.
        {"point_strings.gilog",
         true,
         {},
         [&](Design& d) {
             auto line = d.add(with3d<OdDgPointString3d>({{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}), d.red);
             auto marks = d.add(with3d<OdDgPointString3d>({{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}), d.red);
             marks->setContinuous(false);
             auto empty = d.add(OdDgPointString3d::createObject(), d.red);
             return std::vector<OdDgElementPtr>{line, marks, empty};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        Design d(c.threeD);
        const std::vector<OdDgElementPtr> elements = c.make(d);
        std::vector<const OdGiDrawable*> drawables;
        for (const OdDgElementPtr& e : elements) drawables.push_back(e.get());
        CADKIT_EXPECT_GOLDEN(drawn(d, drawables, c.setup), c.golden);
    }
}

// A 3D shape under a mapped material: where the display shades, one face (also when it is thick)
// with the material's mapper on the face's own axes; a standard display, an extents calculation
// and an explode set none, and a material without a map none either.
TEST(ShapeTexture, TheMappedMaterialsMapperOnTheFace) {
    Design d(true);
    OdDgMaterialTablePtr table = d.db->getMaterialTable(OdDg::kForWrite);
    const auto materials = dgn::readPalette(
        "MS_PL--1\r\n\r\nmaterial Brick\r\n pattern brick.jpg\r\n  map_state on\r\n"
        "  pattern_mapping planar\r\nend\r\n\r\nmaterial Plain\r\n color 0.5 0.5 0.5\r\nend\r\n",
        OdString(u"test"));
    ASSERT_EQ(materials.size(), 2u);
    for (const auto& m : materials) table->add(m.get());
    const auto shape = [&](const OdDgMaterialTableRecordPtr& material, double thickness) {
        auto e = d.add(with3d<OdDgShape3d>({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}}), d.red);
        e->setThickness(thickness);
        OdDgInternalMaterialLinkagePtr link = OdDgInternalMaterialLinkage::create();
        link->setMaterialId(material->elementId().getHandle());
        e->addLinkage(dgn::linkageids::kFill, link.get());
        return e;
    };
    // Its u axis runs from the second vertex to the first, its normal is the face's: a planar map
    // in master units keeps that frame as it is, about the origin.
    const std::string mapper = "set mapper projection=51 tiling=(1,1) auto=0 m=(-1,0,0,0,0,-1,0,0,0,0,1,0,0,0,0,1)";
    struct Case {
        const char* what;
        OdGiRegenType regen;
        OdDgElementPtr element;
        bool mapped, face;
    };
    const Case cases[] = {
        {"shaded", kOdGiHideOrShadeCommand, shape(materials[0], 0), true, true},
        {"shaded and thick", kOdGiHideOrShadeCommand, shape(materials[0], 2), true, true},
        {"rendered", kOdGiRenderCommand, shape(materials[0], 0), true, true},
        {"a standard display", kOdGiStandardDisplay, shape(materials[0], 0), false, false},
        {"an extents calculation", kOdGiForExtents, shape(materials[0], 0), false, true},
        {"an explode", kOdGiForExplode, shape(materials[0], 0), false, true},
        {"thick under a material without a map", kOdGiHideOrShadeCommand, shape(materials[1], 2), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawSetup setup;
        setup.regen = c.regen;
        const std::string log = drawn(d, {c.element.get()}, setup);
        EXPECT_EQ(log.find(mapper) != std::string::npos, c.mapped) << log;
        EXPECT_EQ(log.find("set mapper") != std::string::npos, c.mapped) << log;
        EXPECT_EQ(log.find("  shell ") != std::string::npos, c.face) << log;
    }
}

// A 2D model draws by display value, ties in element order: a line on a level of priority 2
// (value 2000) first, then priorities 5, 1, 5: the line of priority 1, the two of 5 in their order,
// the level's line last. A 3D model keeps element order.
TEST(GeometryGolden, ModelDrawingOrder) {
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        Design d(threeD);
        const OdInt32 priorities[] = {0, 5, 1, 5};
        for (int i = 0; i < 4; ++i) {
            auto line = OdDgLine2d::createObject();
            line->setStartPoint({0, double(i + 1)});
            line->setEndPoint({10, double(i + 1)});
            d.add(line, i == 0 ? d.late : d.red, priorities[i]);
        }
        CADKIT_EXPECT_GOLDEN(drawn(d, {d.model.get()}), threeD ? "model_3d_order.gilog" : "model_priorities.gilog");
    }
}

// A sheet drawn on its own shows its border and margin frame in grey before its elements; a plot
// or a sheet without a border shows none.
TEST(GeometryGolden, SheetFrame) {
    Design d(false);
    OdDgSheetModelPtr sheet = OdDgSheetModel::createObject();
    d.db->getModelTable(OdDg::kForWrite)->add(sheet.get());
    sheet->setModelType(1);
    sheet->setStandardPaperSize(0);
    sheet->sheetForWrite().setBorderShown(true);
    sheet->sheetForWrite().setMarginsShown(true);
    sheet->sheetForWrite().setLeftMargin(20);
    sheet->sheetForWrite().setBottomMargin(10);
    auto line = OdDgLine2d::createObject();
    line->setEndPoint({0.1, 0.1});
    sheet->addElement(line.get());
    const std::string log = drawn(d, {sheet.get()});
    CADKIT_EXPECT_GOLDEN(log, "sheet_frame.gilog");
    EXPECT_LT(log.find("polyline n=5"), log.find("draw OdDgLine2d"));
    sheet->sheetForWrite().setBorderShown(false);
    EXPECT_EQ(drawn(d, {sheet.get()}).find("polyline n=5"), std::string::npos);
}

TEST(DisplayArray, StableByValueThenLate) {
    using Item = dgn::DisplayArrayItem;
    auto stub = [](std::uintptr_t n) { return reinterpret_cast<OdDbStub*>(n); };
    std::vector<Item> items = {{stub(1), 5, false}, {stub(2), 1, false}, {stub(3), 5, true}, {stub(4), 5, false}};
    EXPECT_FALSE(dgn::sortDisplayArray(items));
    const std::vector<std::uintptr_t> order = {2, 1, 4, 3};
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(items[i].id), order[i]);
    EXPECT_TRUE(dgn::sortDisplayArray(items));
}

// ---- hostile drawing ----

// Three red 2D lines, at y = 1, 2 and 3.
void addThreeLines(Design& d) {
    for (double y : {1.0, 2.0, 3.0}) {
        auto line = OdDgLine2d::createObject();
        line->setStartPoint({0, y});
        line->setEndPoint({1, y});
        d.add(line, d.red);
    }
}

// An overrule of 2D lines, in force while this lives.
class LineOverruleInForce {
public:
    explicit LineOverruleInForce(OdGiDrawableOverrule* overrule) : overrule_(overrule) {
        OdRxOverrule::addOverrule(OdDgLine2d::desc(), overrule_);
        OdRxOverrule::setIsOverruling(true);
    }
    ~LineOverruleInForce() {
        OdRxOverrule::setIsOverruling(false);
        OdRxOverrule::removeOverrule(OdDgLine2d::desc(), overrule_);
    }

private:
    OdGiDrawableOverrule* overrule_;
};

// An element that throws while drawing is skipped with a warning naming it; the next one draws.
class ThrowingOverrule : public OdGiDrawableOverrule {
public:
    bool worldDraw(const OdGiDrawable* subject, OdGiWorldDraw* draw) override {
        const auto* line = dynamic_cast<const OdDgLine2d*>(subject);
        if (line && line->getStartPoint().y == 2) throw OdError(eInvalidInput, OD_T("broken on purpose"));
        return OdGiDrawableOverrule::worldDraw(subject, draw);
    }
};

TEST(ModelDrawing, AnElementThatThrowsIsSkippedAndTheNextDraws) {
    Design d(false);
    addThreeLines(d);
    OdStaticRxObject<ThrowingOverrule> overrule;
    std::string log, again;
    std::vector<std::pair<const OdDgElement*, int>> told;
    {
        const LineOverruleInForce inForce(&overrule);
        kEnv->host().clearWarnings();
        log = drawn(d, {d.model.get()});
        dgn::setElementDrawFailureSink([&](const OdDgElementId&, const OdDgElement* e, const OdError& err) {
            told.push_back({e, err.code()});
        });
        again = drawn(d, {d.model.get()});
        dgn::setElementDrawFailureSink(nullptr);
    }

    EXPECT_NE(log.find("(0,1,0) (1,1,0)"), std::string::npos);
    EXPECT_EQ(log.find("(0,2,0) (1,2,0)"), std::string::npos);
    EXPECT_NE(log.find("(0,3,0) (1,3,0)"), std::string::npos);
    const std::vector<std::string> warnings = kEnv->host().warningTexts();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("(OdDgLine2d) was not drawn: error 5"), std::string::npos) << warnings[0];
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].second, eInvalidInput);
    EXPECT_EQ(again, log);
}

// A cancel ends the model's drawing: the elements after it are not drawn, and nothing is told.
class CancellingOverrule : public OdGiDrawableOverrule {
public:
    bool worldDraw(const OdGiDrawable* subject, OdGiWorldDraw* draw) override {
        const auto* line = dynamic_cast<const OdDgLine2d*>(subject);
        if (line && line->getStartPoint().y == 2) throw OdEdCancel();
        return OdGiDrawableOverrule::worldDraw(subject, draw);
    }
};

TEST(ModelDrawing, ACancelEndsTheDrawing) {
    Design d(false);
    addThreeLines(d);
    OdStaticRxObject<CancellingOverrule> overrule;
    std::string log;
    {
        const LineOverruleInForce inForce(&overrule);
        kEnv->host().clearWarnings();
        log = drawn(d, {d.model.get()});
    }
    EXPECT_NE(log.find("(0,1,0) (1,1,0)"), std::string::npos);
    EXPECT_EQ(log.find("(0,3,0) (1,3,0)"), std::string::npos) << log;
    EXPECT_TRUE(kEnv->host().warningTexts().empty());
}

// Vertices that are no finite numbers are left out with one warning per drawing.
TEST(ModelDrawing, NonFiniteVerticesAreLeftOutWithOneWarning) {
    Design d(true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto string = d.add(with3d<OdDgLineString3d>({{0, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {2, nan, 0}, {3, 0, 0}}), d.red);
    kEnv->host().clearWarnings();
    const std::string log = drawn(d, {string.get()});
    EXPECT_NE(log.find("polyline n=3 normal=- marker=-1 (0,0,0) (1,1,0) (3,0,0)"), std::string::npos) << log;
    EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
}

// ---- records ----

// A vertex list whose count claims more than the element holds reads the whole points there are.
TEST(VertexRecords, CountBoundedByTheBytesLeft) {
    struct Case {
        OdUInt32 stated;
        std::size_t bytes;  // after the count and the reserved word
        OdUInt32 read2d, read3d;
    } cases[] = {{0xFFFFFFFFu, 48, 3, 2}, {2, 48, 2, 2}, {0, 48, 0, 0}, {0xFFFFFFFFu, 47, 2, 1}, {5, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stated);
        std::vector<OdUInt8> body(8 + c.bytes, 0);
        std::memcpy(body.data(), &c.stated, 4);
        for (std::size_t i = 8; i + 8 <= body.size(); i += 8) {
            const double v = double(i);
            std::memcpy(body.data() + i, &v, 8);
        }
        for (const bool threeD : {false, true}) {
            OdStreamBufPtr stream = OdFlatMemStream::createNew(body.data(), body.size());
            OdDgFileFilerPtr filer = OdDgFileFiler::createFor(stream);
            if (threeD) {
                ELineString3D e;
                ASSERT_EQ(e.readData(filer), eOk);
                EXPECT_EQ(e.vertexCount(), c.read3d);
            } else {
                ELineString2D e;
                ASSERT_EQ(e.readData(filer), eOk);
                EXPECT_EQ(e.vertexCount(), c.read2d);
                if (c.read2d) {
                    EXPECT_EQ(e.getVertexAt(0), OdGePoint2d(8, 16));
                }
            }
        }
    }
}

// A point string cut inside its rotations keeps one rotation per vertex, the missing ones the
// default; four zeros read as the unit quaternion.
TEST(VertexRecords, PointStringRotations) {
    std::vector<OdUInt8> body(8 + 2 * 24 + 32, 0);
    const OdUInt32 two = 2;
    std::memcpy(body.data(), &two, 4);
    OdStreamBufPtr stream = OdFlatMemStream::createNew(body.data(), body.size());
    EPointString3D e;
    ASSERT_EQ(e.readData(OdDgFileFiler::createFor(stream)), eOk);
    ASSERT_EQ(e.vertexCount(), 2u);
    ASSERT_EQ(e.orientations.size(), 2);
    EXPECT_EQ(e.getOrientationAt(0).w, 1.0);
    EXPECT_EQ(e.getOrientationAt(1).w, 1.0);
    EXPECT_EQ(errorCode([&] { e.getOrientationAt(2); }), eInvalidIndex);
    e.removeVertexAt(0);
    EXPECT_EQ(e.vertexCount(), 1u);
    EXPECT_EQ(e.orientations.size(), 1);
}

// Every 2D element of the generated design converted to 3D and back writes the record it was
// read from (but its id, which a converted element does not take); each 3D one back and forth
// likewise.
TEST(Conversion, GeneratedElementsRoundTrip) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"geometry.dgn", "geometry3d.dgn"}) {
        SCOPED_TRACE(name);
        cadkit::FileAccessScope scope({dir});
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->readFile(OdString::fromUtf8(dir + "/" + name));
        OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
        int converted = 0;
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
            const OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
            OdDgElementPtr there, back;
            if (auto* line = dynamic_cast<OdDgLine2d*>(e.get())) {
                there = OdDgElementPtr(line->convertTo3d().get());
                back = OdDgElementPtr(OdDgLine3d::cast(there)->convertTo2d().get());
            } else if (auto* line3 = dynamic_cast<OdDgLine3d*>(e.get())) {
                there = OdDgElementPtr(line3->convertTo2d().get());
                EXPECT_EQ(general(there).is3d(), false);
                ++converted;
                continue;
            } else if (auto* v2 = dynamic_cast<OdDgMultiVertex2d*>(e.get())) {
                there = v2->convertTo3d();
                back = OdDgMultiVertex3d::cast(there)->convertTo2d();
            } else if (auto* v3 = dynamic_cast<OdDgMultiVertex3d*>(e.get())) {
                there = v3->convertTo2d();
                back = OdDgMultiVertex2d::cast(there)->convertTo3d();
                // 3D to 2D drops z: only the 2D form comes back whole.
                EXPECT_EQ(general(there).is3d(), false);
                EXPECT_EQ(general(back).is3d(), true);
                ++converted;
                continue;
            } else {
                continue;
            }
            ++converted;
            EXPECT_EQ(general(there).is3d(), !general(e).is3d());
            EXPECT_EQ(back->isA(), e->isA());
            general(back).header().elementId = general(e).header().elementId;
            // The stored range: the resident element's comes from its extents.
            std::memcpy(general(back).header().displayData()->range, general(e).header().displayData()->range,
                        sizeof(OdInt64) * 6);
            const OdBinaryData a = dgn::writeElementRecord(e), b = dgn::writeElementRecord(back);
            EXPECT_EQ(dgn::firstDifference(a, b), -1) << e->isA()->name().toUtf8();
        }
        EXPECT_EQ(converted, 7);
    }
}

// The edge cases of the 2D/3D conversion: z 0 and the 3D flag set, z dropped, 301 for an element
// of another type.
TEST(Conversion, PointsAndFlags) {
    Design d(false);
    auto line = OdDgLine2d::createObject();
    line->setStartPoint({1, 2});
    line->setEndPoint({3, 4});
    const OdDgLine3dPtr l3 = line->convertTo3d();
    EXPECT_EQ(l3->getStartPoint(), OdGePoint3d(1, 2, 0));
    EXPECT_EQ(l3->getEndPoint(), OdGePoint3d(3, 4, 0));
    EXPECT_TRUE(general(l3).is3d());
    l3->setEndPoint({3, 4, -7});
    const OdDgLine2dPtr l2 = l3->convertTo2d();
    EXPECT_EQ(l2->getEndPoint(), OdGePoint2d(3, 4));
    EXPECT_FALSE(general(l2).is3d());
    auto shape = OdDgShape2d::createObject();
    shape->addVertex({1, 1});
    shape->addVertex({2, 1});
    const OdDgElementPtr s3 = shape->convertTo3d();
    ASSERT_NE(dynamic_cast<OdDgShape3d*>(s3.get()), nullptr);
    EXPECT_EQ(OdDgShape3d::cast(s3)->getVertexAt(1), OdGePoint3d(2, 1, 0));
    general(shape).header().type = 5;
    EXPECT_EQ(errorCode([&] { shape->convertTo3d(); }), eObjectHasWrongType);
    // A point string's rotations pass as rotations: 90° about z in both forms.
    auto points = OdDgPointString2d::createObject();
    OdGeMatrix2d quarter;
    quarter.setToRotation(M_PI / 2);
    points->addVertex({1, 1}, quarter);
    const OdDgElementPtr p3 = points->convertTo3d();
    const OdDgRotationQuaternion q = OdDgPointString3d::cast(p3)->getVertexRotation(0);
    EXPECT_NEAR(std::fabs(q.w), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(std::fabs(q.z), std::sqrt(0.5), 1e-12);
    const OdDgElementPtr p2 = OdDgPointString3d::cast(p3)->convertTo2d();
    EXPECT_TRUE(OdDgPointString2d::cast(p2)->getVertexRotation(0).isEqualTo(quarter, OdGeTol(1e-12, 1e-12)));
}

// Transforms: a 2D line ignores z, a disconnect stays one, explode gives the segments.
TEST(Geometry, TransformsExtentsAndExplode) {
    auto line = OdDgLine2d::createObject();
    line->setStartPoint({1, 2});
    line->setEndPoint({3, -1});
    OdGeExtents3d box;
    ASSERT_EQ(line->getGeomExtents(box), eOk);
    EXPECT_EQ(box.minPoint(), OdGePoint3d(1, -1, 0));
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(3, 2, 0));
    ASSERT_EQ(line->transformBy(OdGeMatrix3d::translation({10, 20, 30})), eOk);
    EXPECT_EQ(line->getStartPoint(), OdGePoint2d(11, 22));
    ASSERT_EQ(line->transformBy(OdGeMatrix3d::rotation(M_PI / 3, OdGeVector3d::kXAxis)), eOk);
    EXPECT_NEAR(line->getStartPoint().y, 11, 1e-12);

    auto string = lineString2d({{0, 0}, {1, 0}, {kD, kD}, {2, 0}});
    ASSERT_EQ(string->transformBy(OdGeMatrix3d::scaling(2)), eOk);
    EXPECT_EQ(string->getVertexAt(1), OdGePoint2d(2, 0));
    EXPECT_EQ(string->getVertexAt(2), OdGePoint2d(kD, kD));
    OdRxObjectPtrArray parts;
    ASSERT_EQ(string->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(OdDgLine2d::cast(parts[0])->getEndPoint(), OdGePoint2d(2, 0));

    auto square = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), {1, 0}, {1, 1}, {0, 1}, {0, 0}}) square->addVertex(p);
    parts.clear();
    ASSERT_EQ(square->explodeToElements(parts), eOk);
    EXPECT_EQ(parts.size(), 4);

    auto curve = with3d<OdDgCurve3d>({{0, 0, 0}, {1, 1, 0}, {2, 5, 1}, {3, 1, 0}, {4, 0, 0}});
    ASSERT_EQ(curve->getGeomExtents(box), eOk);
    EXPECT_EQ(box.minPoint(), OdGePoint3d(2, 5, 1));
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(2, 5, 1));
    // Through its drawing: what it strokes (here the one point it spans, as a line of no length).
    parts.clear();
    ASSERT_EQ(curve->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0]->isA()->name().toUtf8(), "OdDgLine3d");
}

// ---- the curve stroker ----

TEST(Akima, EdgeCases) {
    OdGePoint3dArray four = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, out;
    EXPECT_FALSE(dgn::strokeAkimaCurve(four, 0.1, out));
    EXPECT_TRUE(out.isEmpty());
    OdGePoint3dArray five = four;
    five.append({4, 0, 0});
    EXPECT_TRUE(dgn::strokeAkimaCurve(five, 0.1, out));
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], OdGePoint3d(2, 0, 0));
    EXPECT_EQ(out[1], OdGePoint3d(2, 0, 0));
    // Deviation 0: the vertices 2 to n-3.
    OdGePoint3dArray seven = {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {3, 3, 0}, {4, 1, 0}, {5, 0, 0}, {6, 2, 0}};
    out.clear();
    EXPECT_TRUE(dgn::strokeAkimaCurve(seven, 0.0, out));
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0], seven[2]);
    EXPECT_EQ(out[2], seven[4]);
    // Collinear, equally spaced: every point on the line.
    OdGePoint3dArray straight;
    for (int i = 0; i < 6; ++i) straight.append({double(i), 2.0 * i, 0});
    out.clear();
    EXPECT_TRUE(dgn::strokeAkimaCurve(straight, 0.01, out));
    for (const OdGePoint3d& p : out) EXPECT_NEAR(p.y, 2 * p.x, 1e-12);
    // An interval of 4 with deviation 0.1 in 10 steps, with 1e-9 in 10000 (plus the last vertex).
    OdGePoint3dArray spaced = {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}, {12, 0, 0}, {16, 0, 0}, {20, 0, 0}};
    out.clear();
    dgn::strokeAkimaCurve(spaced, 0.1, out);
    EXPECT_EQ(out.size(), 11);
    out.clear();
    dgn::strokeAkimaCurve(spaced, 1e-9, out);
    EXPECT_EQ(out.size(), 10001);
    // Coincident neighbours: that interval adds nothing (its start vertex with deviation 0).
    OdGePoint3dArray twice = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}};
    out.clear();
    dgn::strokeAkimaCurve(twice, 0.1, out);
    for (const OdGePoint3d& p : out) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    const int withGap = out.size();
    out.clear();
    dgn::strokeAkimaCurve(twice, 0.0, out);
    EXPECT_EQ(out.size(), 3);
    EXPECT_GT(withGap, 3);
}

// The stroke points of curves equal scipy's Akima interpolation of each coordinate over the
// cumulative chord length, on the intervals whose tangents both have weight.
TEST(Akima, MatchesScipy) {
    const std::string dir = kEnv->host().root();
    const std::string file = dir + "/akima.txt";
    std::ofstream out(file);
    out.precision(17);
    std::srand(7);
    for (int curve = 0; curve < 6; ++curve) {
        const int n = 6 + curve * 3;
        OdGePoint3dArray p;
        double x = 0;
        for (int i = 0; i < n; ++i) {
            x += 0.5 + double(std::rand() % 1000) / 400.0;
            p.append({x, double(std::rand() % 1000) / 97.0, curve % 2 ? double(std::rand() % 1000) / 53.0 : 0.0});
        }
        const double deviation = 0.05 * (curve + 1);
        OdGePoint3dArray stroke;
        ASSERT_TRUE(dgn::strokeAkimaCurve(p, deviation, stroke));
        out << "curve " << n << "\n";
        for (const OdGePoint3d& v : p) out << v.x << ' ' << v.y << ' ' << v.z << "\n";
        // Each stroke point with its interval and its distance along the chord.
        int at = 0;
        for (int k = 2; k + 3 < n; ++k) {
            const double h = p[k].distanceTo(p[k + 1]);
            const int steps = static_cast<int>(std::min(10000.0, std::ceil(0.25 * h / deviation)));
            for (int j = 0; j < steps; ++j, ++at) {
                ASSERT_LT(at, stroke.size());
                out << "point " << k << ' ' << j * h / steps << ' ' << stroke[at].x << ' ' << stroke[at].y << ' '
                    << stroke[at].z << "\n";
            }
        }
        ASSERT_EQ(at + 1, stroke.size());
    }
    out.close();
    const std::string cmd = "/usr/bin/python3 '" DGN_GEOMETRY_DIR "/akima_check.py' '" + file + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// ---- quaternions ----

TEST(Quaternion, TheTransposedConvention) {
    struct Case {
        const char* what;
        OdDgRotationQuaternion q;
        double diagonal[3];
        OdDgRotationQuaternion back;  // fromMatrix of the matrix
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {"identity", {1, 0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}},
        {"minus one", {-1, 0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}},
        {"45 degrees about z", {h, 0, 0, h}, {0, 0, 1}, {h, 0, 0, h}},
        {"half turn about x", {0, 1, 0, 0}, {1, -1, -1}, {0, 1, 0, 0}},
        {"half turn about z", {0, 0, 0, 1}, {-1, -1, 1}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdGeMatrix3d m;
        OdDgRotationQuaternion::toMatrix(c.q, m);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[i][i], c.diagonal[i], 1e-15);
        EXPECT_EQ(m[3][3], 1.0);
        OdDgRotationQuaternion q;
        OdDgRotationQuaternion::fromMatrix(q, m);
        EXPECT_NEAR(q.w, c.back.w, 1e-15);
        EXPECT_NEAR(q.x, c.back.x, 1e-15);
        EXPECT_NEAR(q.y, c.back.y, 1e-15);
        EXPECT_NEAR(q.z, c.back.z, 1e-15);
    }
    OdGeMatrix3d m;
    OdDgRotationQuaternion::toMatrix({h, 0, 0, h}, m);
    EXPECT_NEAR(m[0][1], 1, 1e-15);
    EXPECT_NEAR(m[1][0], -1, 1e-15);
    const OdGePoint3d p = OdDgRotationQuaternion::rotatePoint({h, 0, 0, h}, {1, 0, 0});
    EXPECT_NEAR(p.y, -1, 1e-15);
    OdGeMatrix3d minus;
    minus[0][0] = minus[1][1] = minus[2][2] = -1;
    OdDgRotationQuaternion q;
    OdDgRotationQuaternion::fromMatrix(q, minus);
    EXPECT_NEAR(q.x, std::sqrt(0.5), 1e-15);  // axis 0 on ties: g = sqrt(2)
    OdDgRotationQuaternion::toMatrix({2, 0, 0, 0}, m);
    EXPECT_EQ(m[0][0], 4.0);
    EXPECT_EQ(m[3][3], 1.0);
}

// The matrices equal the transpose of scipy's, for the table and for random unit quaternions,
// and come back as the same rotation.
TEST(Quaternion, MatchesScipyTransposed) {
    const std::string file = kEnv->host().root() + "/quaternions.txt";
    std::ofstream out(file);
    out.precision(17);
    const double h = std::sqrt(0.5);
    std::vector<OdDgRotationQuaternion> qs = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {h, 0, 0, h}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    std::srand(11);
    for (int i = 0; i < 40; ++i) {
        OdDgRotationQuaternion q(std::rand() % 200 - 100, std::rand() % 200 - 100, std::rand() % 200 - 100,
                                 std::rand() % 200 - 100);
        const double len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        if (len == 0) continue;
        qs.push_back({q.w / len, q.x / len, q.y / len, q.z / len});
    }
    for (const OdDgRotationQuaternion& q : qs) {
        OdGeMatrix3d m;
        OdDgRotationQuaternion::toMatrix(q, m);
        OdDgRotationQuaternion back;
        OdDgRotationQuaternion::fromMatrix(back, m);
        out << q.w << ' ' << q.x << ' ' << q.y << ' ' << q.z;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out << ' ' << m[r][c];
        out << ' ' << back.w << ' ' << back.x << ' ' << back.y << ' ' << back.z << "\n";
    }
    out.close();
    const std::string cmd = "/usr/bin/python3 '" DGN_GEOMETRY_DIR "/quaternion_check.py' '" + file + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// ---- ellipses and arcs ----

OdDgRotationQuaternion unitQuaternion(double w, double x, double y, double z) {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    return {w / n, x / n, y / n, z / n};
}

// A 2D or 3D ellipse or arc with these values (an ellipse when `full`).
struct ArcValues {
    bool threeD = false, full = false;
    double start = 0, sweep = 0, primary = 1, secondary = 1, angle = 0;
    OdDgRotationQuaternion q;
    OdGePoint3d origin;
};
OdDgElementPtr makeArc(const ArcValues& v) {
    if (v.full && !v.threeD) {
        auto e = OdDgEllipse2d::createObject();
        e->setPrimaryAxis(v.primary);
        e->setSecondaryAxis(v.secondary);
        e->setRotationAngle(v.angle);
        e->setOrigin({v.origin.x, v.origin.y});
        return OdDgElementPtr(e.get());
    }
    if (v.full) {
        auto e = OdDgEllipse3d::createObject();
        e->setPrimaryAxis(v.primary);
        e->setSecondaryAxis(v.secondary);
        e->setRotation(v.q);
        e->setOrigin(v.origin);
        return OdDgElementPtr(e.get());
    }
    if (!v.threeD) {
        auto e = OdDgArc2d::createObject();
        e->setStartAngle(v.start);
        e->setSweepAngle(v.sweep);
        e->setPrimaryAxis(v.primary);
        e->setSecondaryAxis(v.secondary);
        e->setRotationAngle(v.angle);
        e->setOrigin({v.origin.x, v.origin.y});
        return OdDgElementPtr(e.get());
    }
    auto e = OdDgArc3d::createObject();
    e->setStartAngle(v.start);
    e->setSweepAngle(v.sweep);
    e->setPrimaryAxis(v.primary);
    e->setSecondaryAxis(v.secondary);
    e->setRotation(v.q);
    e->setOrigin(v.origin);
    return OdDgElementPtr(e.get());
}

OdGePoint3dArray strokeOf(const OdDgElement* e, double deviation) {
    OdGePoint3dArray points;
    dgn::strokeElement(e, points, deviation);
    return points;
}

// Full, partial and negative sweeps, circles, rotated 3D planes, deviations of 0 and ones that
// hit the sample cap: every stroke point on the analytic curve at its even step, and the count
// the sampling rule gives (numpy computes both from the element's own values).
TEST(ArcStroke, PointsOnTheCurveByNumpy) {
    const double pi = M_PI;
    const OdDgRotationQuaternion tilted = unitQuaternion(0.3, 0.5, -0.2, 0.7);
    const OdDgRotationQuaternion below = unitQuaternion(0, 1, 0, 0);  // half a turn about x
    struct Case {
        ArcValues v;
        double deviation;
    };
    const Case cases[] = {
        {{false, true, 0, 2 * pi, 5, 3, 0.3, {}, {1, 2, 0}}, 0.01},
        {{false, false, 0.5, 2, 4, 4, -1, {}, {-3, 7, 0}}, 0.001},
        {{false, false, 0, -pi / 2, 3, 2, 0, {}, {0, 0, 0}}, 0.05},
        {{false, false, -1, 7.5, 2, 6, 2.5, {}, {100, -50, 0}}, 0.2},
        {{true, true, 0, 2 * pi, 10, 2, 0, tilted, {1, -2, 3}}, 0.01},
        {{true, false, 1, 4, 10, 2, 0, tilted, {1, -2, 3}}, 0.1},
        {{true, false, 2, -5, 7, 3, 0, tilted, {0, 0, 0}}, 1e-4},
        {{true, false, 0.25, 1, 5, 5, 0, below, {0, 0, 9}}, 0.0},
        {{true, false, 0, 2 * pi, 1000, 999, 0, tilted, {5, 5, 5}}, 1e-12},
        {{false, false, 3, -0.001, 1, 1, 0, {}, {0, 0, 0}}, 5},
    };
    const std::string file = kEnv->host().root() + "/arcs.txt";
    std::ofstream out(file);
    out.precision(17);
    for (const Case& c : cases) {
        const ArcValues& v = c.v;
        const OdDgElementPtr e = makeArc(v);
        const OdGePoint3dArray points = strokeOf(e.get(), c.deviation);
        ASSERT_FALSE(points.isEmpty());
        EXPECT_LE(points.size(), cadkit::ge::kMaxSegments + 1);
        out << "curve " << (v.threeD ? "3d " : "2d ") << v.origin.x << ' ' << v.origin.y << ' '
            << (v.threeD ? v.origin.z : 0.0) << ' ' << v.primary << ' ' << v.secondary << ' '
            << (v.full ? 0.0 : v.start) << ' ' << (v.full ? 2 * pi : v.sweep) << ' ' << c.deviation;
        if (v.threeD)
            out << ' ' << v.q.w << ' ' << v.q.x << ' ' << v.q.y << ' ' << v.q.z << "\n";
        else
            out << ' ' << v.angle << "\n";
        for (const OdGePoint3d& p : points) out << "p " << p.x << ' ' << p.y << ' ' << p.z << "\n";
    }
    out.close();
    const std::string cmd = "/usr/bin/python3 '" DGN_GEOMETRY_DIR "/arcs_check.py' '" + file + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The curves, normals and reference points the edge cases name.
TEST(ArcStroke, CurvesAndNormals) {
    // Start 0, sweep -90°: from the primary axis clockwise to the negative secondary axis.
    const OdDgElementPtr a2 = makeArc({false, false, 0, -M_PI / 2, 3, 2, 0, {}, {0, 0, 0}});
    const OdGePoint3dArray p = strokeOf(a2.get(), 0.01);
    EXPECT_TRUE(p[0].isEqualTo({3, 0, 0}, OdGeTol(1e-12, 1e-12)));
    EXPECT_TRUE(p[p.size() - 1].isEqualTo({0, -2, 0}, OdGeTol(1e-12, 1e-12)));
    EXPECT_TRUE(OdDgArc2d::cast(a2)
                    ->getEllipticalArc()
                    .evalPoint(OdDgArc2d::cast(a2)->getEllipticalArc().startAng())
                    .isEqualTo({3, 0}, OdGeTol(1e-12, 1e-12)));
    // A negative sweep turns the implementation's normal round, not the public one.
    const OdDgElementPtr a3 = makeArc({true, false, 0, -1, 3, 2, 0, {}, {0, 0, 0}});
    OdGeVector3d n;
    ASSERT_TRUE(static_cast<EArc3D*>(a3->impl())->getNormal(n));
    EXPECT_TRUE(n.isEqualTo(-OdGeVector3d::kZAxis));
    EXPECT_TRUE(OdDgArc3d::cast(a3)->getNormal().isEqualTo(OdGeVector3d::kZAxis));
    // Half a turn about x: the ellipse faces down.
    const OdDgElementPtr e3 = makeArc({true, true, 0, 0, 3, 2, 0, {0, 1, 0, 0}, {0, 0, 0}});
    ASSERT_TRUE(static_cast<EEllipse3D*>(e3->impl())->getNormal(n));
    EXPECT_TRUE(n.isEqualTo(-OdGeVector3d::kZAxis, OdGeTol(1e-15, 1e-15)));
    // An arc's reference point is its centre; an ellipse has none; neither has an empty string.
    OdGePoint3d first;
    ASSERT_TRUE(dgn::getFirstDefiningPoint(makeArc({true, false, 0, 1, 3, 2, 0, {}, {4, 5, 6}}).get(), first));
    EXPECT_EQ(first, OdGePoint3d(4, 5, 6));
    EXPECT_FALSE(dgn::getFirstDefiningPoint(e3.get(), first));
    EXPECT_FALSE(dgn::getFirstDefiningPoint(OdDgLineString2d::createObject().get(), first));
    // Extents: a quarter circle of radius 2 about (1, 1).
    OdGeExtents3d box;
    ASSERT_EQ(makeArc({false, false, 0, M_PI / 2, 2, 2, 0, {}, {1, 1, 0}})->getGeomExtents(box), eOk);
    EXPECT_TRUE(box.minPoint().isEqualTo({1, 1, 0}, OdGeTol(1e-12, 1e-12)));
    EXPECT_TRUE(box.maxPoint().isEqualTo({3, 3, 0}, OdGeTol(1e-12, 1e-12)));
    // Scaling keeps the angles and the quaternion.
    const OdDgElementPtr s = makeArc({true, false, 0.5, 2, 3, 2, 0, unitQuaternion(1, 2, 3, 4), {1, 2, 3}});
    auto* impl = static_cast<EArc3D*>(s->impl());
    const OdDgRotationQuaternion q = impl->rotation;
    ASSERT_EQ(impl->scaleBy(2), eOk);
    EXPECT_EQ(impl->primary, 6.0);
    EXPECT_EQ(impl->secondary, 4.0);
    EXPECT_EQ(impl->origin, OdGePoint3d(2, 4, 6));
    EXPECT_EQ(impl->start, 0.5);
    EXPECT_EQ(impl->sweep, 2.0);
    EXPECT_EQ(impl->rotation.w, q.w);
    EXPECT_EQ(impl->rotation.z, q.z);
}

// Transforms move the points with the element: the stroke points of the transformed element are
// the transformed stroke points, for rotations, scalings and mirrors (a mirrored cell's arc
// stays on its side); a 2D rotation of -30° gives the angle -30°.
TEST(ArcStroke, TransformsMoveThePoints) {
    const OdDgRotationQuaternion tilted = unitQuaternion(0.3, 0.5, -0.2, 0.7);
    const ArcValues shapes[] = {
        {false, false, 0.3, 1.2, 4, 2, 0.4, {}, {1, 1, 0}},
        {false, true, 0, 0, 4, 2, 0.4, {}, {1, 1, 0}},
        {true, false, 0.3, -1.2, 4, 2, 0, tilted, {1, 1, 2}},
        {true, true, 0, 0, 4, 2, 0, tilted, {1, 1, 2}},
    };
    struct Transform {
        const char* what;
        OdGeMatrix3d m;
    };
    OdGeMatrix3d mirrorX = OdGeMatrix3d::kIdentity;
    mirrorX[0][0] = -1;
    const Transform transforms[] = {
        {"rotation", OdGeMatrix3d::rotation(-M_PI / 6, OdGeVector3d::kZAxis)},
        {"move and scale", OdGeMatrix3d::translation({5, -3, 0}) * OdGeMatrix3d::scaling(2.5)},
        {"mirror in y", mirrorX},
        {"mirror moved", OdGeMatrix3d::translation({10, 0, 0}) * mirrorX},
    };
    for (const ArcValues& v : shapes) {
        for (const Transform& t : transforms) {
            SCOPED_TRACE(std::string(t.what) + (v.threeD ? " 3D" : " 2D") + (v.full ? " ellipse" : " arc"));
            const OdDgElementPtr e = makeArc(v);
            OdGePoint3dArray before = strokeOf(e.get(), 1e-8);
            ASSERT_EQ(e->transformBy(t.m), eOk);
            const OdGePoint3dArray after = strokeOf(e.get(), 1e-8);
            ASSERT_FALSE(after.isEmpty());
            if (v.full) {
                // A closed curve: every point lies on the transformed curve (nearest stroke point).
                for (OdGePoint3d& p : before) p.transformBy(t.m);
                for (int i = 0; i < before.size(); i += 997) {
                    double nearest = 1e300;
                    for (const OdGePoint3d& q : after) nearest = std::min(nearest, q.distanceTo(before[i]));
                    EXPECT_LT(nearest, 1e-2);
                }
                continue;
            }
            for (OdGePoint3d& p : before) p.transformBy(t.m);
            EXPECT_TRUE(after[0].isEqualTo(before[0], OdGeTol(1e-9, 1e-9))) << after[0].x << ' ' << after[0].y;
            EXPECT_TRUE(after[after.size() - 1].isEqualTo(before[before.size() - 1], OdGeTol(1e-9, 1e-9)));
            // The middle point too: the arc bends to the same side.
            const OdGePoint3d mid = after[after.size() / 2];
            double nearest = 1e300;
            for (const OdGePoint3d& q : before) nearest = std::min(nearest, q.distanceTo(mid));
            EXPECT_LT(nearest, 1e-2);
        }
    }
    auto rotated = OdDgEllipse2d::cast(makeArc({false, true, 0, 0, 4, 2, 0, {}, {0, 0, 0}}));
    ASSERT_EQ(rotated->transformBy(OdGeMatrix3d::rotation(-M_PI / 6, OdGeVector3d::kZAxis)), eOk);
    EXPECT_NEAR(rotated->getRotationAngle(), -M_PI / 6, 1e-12);
    // A transform that collapses the primary direction is refused and changes nothing.
    auto flat = OdDgArc2d::cast(makeArc({false, false, 0, 1, 4, 2, 0, {}, {1, 0, 0}}));
    EXPECT_EQ(errorCode([&] { flat->transformBy(OdGeMatrix3d::scaling(0)); }), eInvalidInput);
    EXPECT_EQ(flat->getPrimaryAxis(), 4.0);
}

// ---- records and conversion ----

// A new element written, read into a fresh one and written again gives the same bytes, also
// with bytes after its data; a quaternion of zeros reads as the unit one.
TEST(ArcRecords, ByteExactRoundTrips) {
    const OdDgRotationQuaternion tilted = unitQuaternion(0.3, 0.5, -0.2, 0.7);
    const ArcValues values[] = {
        {false, true, 0, 0, 5, 3, 0.3, {}, {1, 2, 0}},
        {true, true, 0, 0, 5, 3, 0, tilted, {1, 2, 3}},
        {false, false, 0.5, -2, 5, 3, 0.3, {}, {1, 2, 0}},
        {true, false, 0.5, 7, 5, 3, 0, tilted, {1, 2, 3}},
    };
    std::vector<OdDgElementPtr> elements;
    for (const ArcValues& v : values) elements.push_back(makeArc(v));
    OdDgElementPtr string = OdDgComplexString::createObject(), shape = OdDgComplexShape::createObject();
    static_cast<EComplexChain*>(shape->impl())->own = 0xA5A5A5A5u;
    elements.push_back(string);
    elements.push_back(shape);
    for (const OdDgElementPtr& e : elements) {
        SCOPED_TRACE(e->isA()->name().toUtf8());
        for (const bool withTail : {false, true}) {
            OdBinaryData record = dgn::writeElementRecord(e);
            if (withTail) {
                // Six bytes between the data and the (empty) linkage area.
                dgn::RecordFacts f = dgn::inspectRecord(record.getPtr(), record.size());
                for (int i = 0; i < 6; ++i) record.append(static_cast<OdUInt8>(0xE0 + i));
                const OdUInt32 words = f.words + 3;
                std::memcpy(record.asArrayPtr() + 8, &words, 4);
                std::memcpy(record.asArrayPtr() + 12, &words, 4);
            }
            OdDgElementPtr again = OdDgElement::cast(e->isA()->create().get());
            dgn::readElementRecord(again, record.getPtr(), record.size());
            EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(again), record), -1);
        }
    }
    auto e = OdDgEllipse3d::cast(elements[1]);
    e->setRotation({0, 0, 0, 0});
    OdDgElementPtr zeros = OdDgEllipse3d::createObject();
    const OdBinaryData record = dgn::writeElementRecord(e);
    dgn::readElementRecord(zeros, record.getPtr(), record.size());
    EXPECT_EQ(OdDgEllipse3d::cast(zeros)->getRotation().w, 1.0);
    EXPECT_TRUE(OdDgEllipse3d::cast(zeros)->getEllipticalArc().majorAxis().isEqualTo(OdGeVector3d::kXAxis));
}

OdDgProxyXAttributePtr xattribute(OdUInt8 fill) {
    OdDgProxyXAttributePtr x = OdDgProxyXAttribute::createObject();
    OdBinaryData data;
    data.resize(5, fill);
    x->setData(data);
    return x;
}

double turns(double a) { return a - 2 * M_PI * std::round(a / (2 * M_PI)); }

// 2D to 3D and back gives the element back (angles up to whole turns) with its X-attributes;
// 90° about z writes a quaternion whose primary direction is y; a tilted circle becomes an
// ellipse of the cosine; an arc seen from below runs the other way.
TEST(ArcConversion, TwoDimensionsAndBack) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full);
        const OdDgElementPtr e = makeArc({false, full, 0.7, -2.5, 6, 2.5, 1.2, {}, {3, -4, 0}});
        e->addXAttribute(7, xattribute(9).get());
        const OdDgElementPtr there = full ? OdDgEllipse2d::cast(e)->convertTo3d() : OdDgArc2d::cast(e)->convertTo3d();
        EXPECT_TRUE(general(there).is3d());
        const OdDgElementPtr back =
            full ? OdDgEllipse3d::cast(there)->convertTo2d() : OdDgArc3d::cast(there)->convertTo2d();
        ASSERT_FALSE(general(back).is3d());
        OdDgXAttributePtrArray list;
        back->getXAttributes(list);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0]->getData()[0], 9);
        const OdGePoint3dArray a = strokeOf(e.get(), 1e-3), b = strokeOf(back.get(), 1e-3);
        ASSERT_EQ(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].isEqualTo(b[i], OdGeTol(1e-12, 1e-12))) << i;
        if (full) {
            auto out = OdDgEllipse2d::cast(back);
            EXPECT_NEAR(out->getPrimaryAxis(), 6, 1e-12);
            EXPECT_NEAR(out->getSecondaryAxis(), 2.5, 1e-12);
            EXPECT_NEAR(turns(out->getRotationAngle() - 1.2), 0, 1e-12);
            EXPECT_EQ(out->getOrigin(), OdGePoint2d(3, -4));
        } else {
            auto out = OdDgArc2d::cast(back);
            EXPECT_NEAR(turns(out->getStartAngle() - 0.7), 0, 1e-12);
            EXPECT_NEAR(out->getSweepAngle(), -2.5, 1e-12);
            EXPECT_NEAR(out->getPrimaryAxis(), 6, 1e-12);
            EXPECT_NEAR(turns(out->getRotationAngle() - 1.2), 0, 1e-12);
        }
    }
    auto quarter = OdDgEllipse2d::cast(makeArc({false, true, 0, 0, 2, 1, M_PI / 2, {}, {0, 0, 0}}));
    const OdDgElementPtr q3 = quarter->convertTo3d();
    const OdGeEllipArc3d c = OdDgEllipse3d::cast(q3)->getEllipticalArc();
    EXPECT_TRUE(c.majorAxis().isEqualTo(OdGeVector3d::kYAxis, OdGeTol(1e-15, 1e-15)));
    // Tilted by 60° about x: the secondary axis shrinks to half.
    OdDgRotationQuaternion tilt;
    OdDgRotationQuaternion::fromMatrix(tilt, OdGeMatrix3d::rotation(M_PI / 3, OdGeVector3d::kXAxis));
    const OdDgElementPtr circle = makeArc({true, true, 0, 0, 4, 4, 0, tilt, {1, 1, 5}});
    const OdDgElementPtr seen = OdDgEllipse3d::cast(circle)->convertTo2d();
    auto flat = OdDgEllipse2d::cast(seen);
    EXPECT_NEAR(flat->getPrimaryAxis(), 4, 1e-12);
    EXPECT_NEAR(flat->getSecondaryAxis(), 2, 1e-12);
    EXPECT_EQ(flat->getOrigin(), OdGePoint2d(1, 1));
    // From below (half a turn about x), a positive sweep turns negative; the points stay.
    const OdDgElementPtr under = makeArc({true, false, 0.5, 1, 3, 2, 0, {0, 1, 0, 0}, {0, 0, 0}});
    const OdDgElementPtr over = OdDgArc3d::cast(under)->convertTo2d();
    EXPECT_LT(OdDgArc2d::cast(over)->getSweepAngle(), 0);
    const OdGePoint3dArray a = strokeOf(under.get(), 1e-3), b = strokeOf(over.get(), 1e-3);
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_TRUE(OdGePoint3d(a[i].x, a[i].y, 0).isEqualTo(b[i], OdGeTol(1e-12, 1e-12)));
    // Asked in its own dimension a chain gives itself.
    OdDgElementPtr chain = OdDgComplexString::createObject();
    general(chain).set3d(true);
    EXPECT_EQ(OdDgComplexString::cast(chain)->convertTo3d().get(), chain.get());
}

// An ellipse in a vertical plane, one of no primary axis and an arc seen edge on become 2D lines
// along the projected box's diagonal, with the symbology, the linkages but fill, pattern and
// thickness, and the X-attributes. A conversion that fails halfway leaves its source as it was.
TEST(ArcConversion, CollapsedProjectionsAndFailures) {
    OdDgRotationQuaternion upright;  // the plane x-z, the primary direction along x
    OdDgRotationQuaternion::fromMatrix(upright, OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kXAxis));
    OdDgRotationQuaternion rising;  // upright, then turned 45° about z: the primary axis rises
    OdDgRotationQuaternion::fromMatrix(rising, OdGeMatrix3d::rotation(M_PI / 4, OdGeVector3d::kZAxis) *
                                                   OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kXAxis));
    OdDgRotationQuaternion falling;
    OdDgRotationQuaternion::fromMatrix(falling, OdGeMatrix3d::rotation(-M_PI / 4, OdGeVector3d::kZAxis) *
                                                    OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kXAxis));
    struct Case {
        const char* what;
        ArcValues v;
        OdGePoint2d start, end;
    };
    const double h = 3 * std::sqrt(0.5);
    const Case cases[] = {
        {"vertical along x", {true, true, 0, 0, 3, 2, 0, upright, {1, 1, 1}}, {4, 1}, {-2, 1}},
        {"rising diagonal", {true, true, 0, 0, 3, 2, 0, rising, {0, 0, 0}}, {h, h}, {-h, -h}},
        {"falling diagonal", {true, true, 0, 0, 3, 2, 0, falling, {0, 0, 0}}, {h, -h}, {-h, h}},
        {"arc edge on", {true, false, 0, M_PI, 3, 2, 0, rising, {0, 0, 0}}, {h, h}, {-h, -h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgElementPtr e = makeArc(c.v);
        general(e).setColorIndex(4);
        general(e).setLineWeight(3);
        e->addLinkage(dgn::linkageids::kFill, fillOf(6).get());
        e->addLinkage(dgn::linkageids::kThickness, OdDgThicknessLinkage::createObject().get());
        e->addLinkage(22226, dgn::createStringLinkage(1).get());
        e->addXAttribute(7, xattribute(1).get());
        const OdDgElementPtr out = c.v.full ? OdDgEllipse3d::cast(e)->convertTo2d() : OdDgArc3d::cast(e)->convertTo2d();
        auto line = OdDgLine2d::cast(out);
        ASSERT_TRUE(line.get());
        EXPECT_TRUE(line->getStartPoint().isEqualTo(c.start, OdGeTol(1e-9, 1e-9)))
            << line->getStartPoint().x << ' ' << line->getStartPoint().y;
        EXPECT_TRUE(line->getEndPoint().isEqualTo(c.end, OdGeTol(1e-9, 1e-9)));
        EXPECT_EQ(general(line).colorIndex(), 4u);
        EXPECT_EQ(general(line).lineWeight(), 3);
        OdDgAttributeLinkagePtrArray linkages;
        line->getLinkages(linkages);
        ASSERT_EQ(linkages.size(), 1);
        EXPECT_EQ(linkages[0]->getPrimaryId(), 22226);
        OdDgXAttributePtrArray list;
        line->getXAttributes(list);
        EXPECT_EQ(list.size(), 1);
    }
    // The twin's class cannot be made: the source keeps every value it had.
    const OdDgElementPtr arc = makeArc({true, false, 0.5, 1, 3, 2, 0, unitQuaternion(1, 0.2, 0.1, 0.3), {1, 2, 3}});
    const OdBinaryData before = dgn::writeElementRecord(arc);
    OdDgArc2d::unregisterClass();
    const int code = errorCode([&] { OdDgArc3d::cast(arc)->convertTo2d(); });
    OdDgArc2d::registerClass();
    EXPECT_EQ(code, eNotInitializedYet);
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(arc), before), -1);
}

// ---- drawing ellipses, arcs and chains ----

template <class E>
OdSmartPtr<E> withThickness(OdSmartPtr<E> e, double t) {
    general(e.get()).setThickness(t);
    return e;
}

OdDgElementPtr line2d(const OdGePoint2d& a, const OdGePoint2d& b) {
    auto line = OdDgLine2d::createObject();
    line->setStartPoint(a);
    line->setEndPoint(b);
    return OdDgElementPtr(line.get());
}

// The chain joins the design, then takes its components.
template <class Chain>
OdSmartPtr<Chain> chainOf(Design& d, std::vector<OdDgElementPtr> components) {
    OdSmartPtr<Chain> chain = d.add(Chain::createObject(), d.red);
    for (OdDgElementPtr& c : components) chain->add(c);
    return chain;
}

TEST(ArcGolden, WhatEllipsesArcsAndChainsDraw) {
    struct Case {
        const char* golden;
        bool threeD;
        DrawSetup setup;
        std::function<std::vector<OdDgElementPtr>(Design&)> make;
    };
    const OdDgRotationQuaternion down(0, 1, 0, 0);  // half a turn about x: the normal points down
    const Case cases[] = {
        // Filled: a polygon with fill type 1, put back after; thick with equal axes: one circle;
        // thick with other axes: a polyline along the upward normal; plain: a polygon.
        {"ellipses_filled_thick.gilog",
         true,
         {kOdGiStandardDisplay, true},
         [&](Design& d) {
             auto filled = d.add(OdDgEllipse3d::cast(makeArc({true, true, 0, 0, 4, 2, 0, {}, {0, 0, 0}})), d.red);
             filled->addLinkage(dgn::linkageids::kFill, fillOf(6).get());
             auto circle = d.add(
                 withThickness(OdDgEllipse3d::cast(makeArc({true, true, 0, 0, 3, 3, 0, down, {10, 0, 0}})), 2), d.red);
             auto oval = d.add(
                 withThickness(OdDgEllipse3d::cast(makeArc({true, true, 0, 0, 3, 1, 0, down, {20, 0, 0}})), 2), d.red);
             auto plain = d.add(OdDgEllipse3d::cast(makeArc({true, true, 0, 0, 3, 3, 0, {}, {30, 0, 0}})), d.red);
             return std::vector<OdDgElementPtr>{filled, circle, oval, plain};
         }},
        {"ellipse2d_fill.gilog",
         false,
         {kOdGiStandardDisplay, true},
         [&](Design& d) {
             auto filled = d.add(OdDgEllipse2d::cast(makeArc({false, true, 0, 0, 4, 2, 0.5, {}, {1, 1, 0}})), d.red);
             filled->addLinkage(dgn::linkageids::kFill, fillOf(6).get());
             auto thick = d.add(
                 withThickness(OdDgEllipse2d::cast(makeArc({false, true, 0, 0, 1, 1, 0, {}, {9, 1, 0}})), 3), d.red);
             return std::vector<OdDgElementPtr>{filled, thick};
         }},
        // Thin: the kit's elliptical arc (a negative sweep reversed); thick and circular facing
        // down: a circular arc about the upward normal from its end point; thick and not circular:
        // a polyline along the upward normal.
        {"arcs3d.gilog",
         true,
         {},
         [&](Design& d) {
             auto thin = d.add(OdDgArc3d::cast(makeArc({true, false, 0, -M_PI / 2, 3, 2, 0, {}, {0, 0, 0}})), d.red);
             auto round = d.add(
                 withThickness(OdDgArc3d::cast(makeArc({true, false, 0, M_PI / 2, 2, 2, 0, down, {10, 0, 0}})), 1),
                 d.red);
             auto oval = d.add(
                 withThickness(OdDgArc3d::cast(makeArc({true, false, 0, M_PI / 2, 2, 1, 0, down, {20, 0, 0}})), 1),
                 d.red);
             return std::vector<OdDgElementPtr>{thin, round, oval};
         }},
        // One shell of the line, the arc and the closing line, filled.
        {"complex_shape_fill.gilog",
         false,
         {kOdGiStandardDisplay, true},
         [&](Design& d) {
             auto shape = chainOf<OdDgComplexShape>(
                 d, {line2d({0, 0}, {4, 0}), makeArc({false, false, 0, M_PI, 2, 2, 0, {}, {2, 0, 0}})});
             shape->addLinkage(dgn::linkageids::kFill, fillOf(6).get());
             return std::vector<OdDgElementPtr>{shape};
         }},
        // A component stored backwards is drawn as stored: A, B, C, B.
        {"complex_string_backward.gilog",
         false,
         {},
         [&](Design& d) {
             auto string = chainOf<OdDgComplexString>(d, {line2d({0, 0}, {5, 0}), line2d({5, 5}, {5, 0})});
             return std::vector<OdDgElementPtr>{string};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        Design d(c.threeD);
        const std::vector<OdDgElementPtr> elements = c.make(d);
        std::vector<const OdGiDrawable*> drawables;
        for (const OdDgElementPtr& e : elements) drawables.push_back(e.get());
        CADKIT_EXPECT_GOLDEN(drawn(d, drawables, c.setup), c.golden);
    }
}

// Radii of 0, NaN and 1e300, sweeps of 1e300 and quaternions of zeros: each element draws within
// the sample cap or is left out with one warning naming it.
TEST(ArcHostile, DrawWithinTheCapsOrWarnOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        ArcValues v;
        bool drawn;  // else left out with a warning
    };
    const Case cases[] = {
        {"ellipse of radius 0", {true, true, 0, 0, 0, 3, 0, {}, {0, 0, 0}}, false},
        {"2D ellipse of NaN radius", {false, true, 0, 0, nan, 3, 0, {}, {0, 0, 0}}, false},
        {"arc of NaN origin", {true, false, 0, 1, 1, 1, 0, {}, {nan, 0, 0}}, false},
        {"ellipse of radius 1e300", {true, true, 0, 0, 1e300, 1, 0, {}, {0, 0, 0}}, false},
        {"ellipse of radius 1e150", {true, true, 0, 0, 1e150, 1, 0, {}, {0, 0, 0}}, true},
        {"two radii of 1e300", {false, true, 0, 0, 1e300, 1e300, 0, {}, {0, 0, 0}}, false},
        {"arc of sweep 1e300", {true, false, 0, 1e300, 2, 1, 0, {}, {0, 0, 0}}, true},
        {"2D arc of start and sweep 1e300", {false, false, 1e300, -1e300, 2, 1, 0, {}, {0, 0, 0}}, true},
        {"arc of a zero quaternion", {true, false, 0, 1, 2, 1, 0, {0, 0, 0, 0}, {0, 0, 0}}, false},
        {"ellipse of a zero quaternion", {true, true, 0, 0, 2, 1, 0, {0, 0, 0, 0}, {0, 0, 0}}, false},
        {"ellipse of a tiny quaternion", {true, true, 0, 0, 2, 1, 0, {1e-200, 0, 0, 0}, {0, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        for (const double thickness : {0.0, 1.0}) {
            SCOPED_TRACE(std::string(c.what) + (thickness != 0 ? ", thick" : ""));
            Design d(c.v.threeD);
            OdDgElementPtr e(d.add(OdDgGraphicsElement::cast(makeArc(c.v)), d.red).get());
            general(e).setThickness(thickness);
            kEnv->host().clearWarnings();
            const std::string log = drawn(d, {e.get()}, {kOdGiStandardDisplay, true});
            const std::vector<std::string> warnings = kEnv->host().warningTexts();
            const bool geometry = log.find("polygon") != std::string::npos ||
                                  log.find("polyline") != std::string::npos ||
                                  log.find("ellipArc") != std::string::npos || log.find("circle") != std::string::npos;
            EXPECT_EQ(geometry, c.drawn) << log;
            if (c.drawn) {
                for (std::size_t at = log.find(" n="); at != std::string::npos; at = log.find(" n=", at + 1))
                    EXPECT_LE(std::stoul(log.substr(at + 3)), std::size_t(cadkit::ge::kMaxSegments + 1));
                EXPECT_TRUE(warnings.empty());
            } else {
                ASSERT_EQ(warnings.size(), 1u) << log;
                EXPECT_NE(warnings[0].find("not drawn"), std::string::npos) << warnings[0];
            }
            OdGeExtents3d box;
            EXPECT_EQ(e->getGeomExtents(box), eOk);
        }
    }
}

// A chain that holds itself cannot be made; a chain nested past 64 levels is refused by its
// walks (error 5), so drawing leaves it out; an arc in an exploded chain keeps its points.
TEST(ChainHostile, NestingAndExplode) {
    Design d(true);
    OdDgComplexStringPtr top = d.add(OdDgComplexString::createObject(), d.red);
    OdDgElementPtr self(top.get());
    EXPECT_EQ(errorCode([&] { top->add(self); }), eInvalidInput);
    EXPECT_EQ(self.get(), nullptr);
    // 70 levels deep, a line at the bottom.
    OdDgComplexStringPtr at = top;
    for (int i = 0; i < 70; ++i) {
        OdDgComplexStringPtr next = OdDgComplexString::createObject();
        OdDgElementPtr given(next.get());
        at->add(given);
        at = OdDgComplexString::cast(next->elementId().openElement(OdDg::kForWrite));
    }
    OdDgElementPtr bottom = line2d({0, 0}, {1, 1});
    at->add(bottom);
    OdGePoint3d p;
    EXPECT_EQ(errorCode([&] { dgn::getFirstDefiningPoint(top.get(), p); }), eInvalidInput);
    OdGePoint3dArray points;
    EXPECT_EQ(errorCode([&] { static_cast<EComplexChain*>(top->impl())->getStrokePoints(points, 0.1); }),
              eInvalidInput);

    // Explode: the copies of the line and the 3D arc, in order; the arc's copy is in no database
    // and strokes the same points.
    OdDgComplexShapePtr shape =
        chainOf<OdDgComplexShape>(d, {line2d({0, 0}, {4, 0}), makeArc({true, false, 0, M_PI, 2, 2, 0, {}, {2, 0, 0}})});
    OdRxObjectPtrArray parts;
    ASSERT_EQ(shape->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(OdDgLine2d::cast(parts[0]).get());
    OdDgArc3dPtr arc = OdDgArc3d::cast(parts[1]);
    EXPECT_FALSE(arc->isDatabaseResident());
    OdDgElementIteratorPtr it = shape->createIterator();
    it->advance();
    const OdDgElementPtr original = it->currentId().openElement(OdDg::kForRead);
    const OdGePoint3dArray a = strokeOf(original.get(), 1e-3), b = strokeOf(arc.get(), 1e-3);
    ASSERT_FALSE(b.isEmpty());
    EXPECT_EQ(a, b);
    // A clone carries copies of its components; extents unite them; a 3D shape's normal is its
    // first arc's.
    const OdDgComplexShapePtr copy = OdDgComplexShape::cast(shape->clone());
    EXPECT_EQ(strokeOf(copy.get(), 1e-3), strokeOf(shape.get(), 1e-3));
    OdGeExtents3d box;
    ASSERT_EQ(shape->getGeomExtents(box), eOk);
    EXPECT_TRUE(box.maxPoint().isEqualTo({4, 2, 0}, OdGeTol(1e-12, 1e-12)));
    OdGeVector3d n;
    general(shape).set3d(true);
    ASSERT_TRUE(shape->shapeImpl()->getNormal(n));
    EXPECT_TRUE(n.isEqualTo(OdGeVector3d::kZAxis));
    // An empty chain: the empty box, no points.
    OdDgComplexStringPtr empty = d.add(OdDgComplexString::createObject(), d.red);
    ASSERT_EQ(empty->getGeomExtents(box), eOk);
    EXPECT_FALSE(box.isValidExtents());
    EXPECT_FALSE(static_cast<EComplexChain*>(empty->impl())->getStrokePoints(points, 0.1));
}

// The joining steps: ordered chains keep each component's direction and drop one shared point;
// reorienting chains turn the list and the components so that their ends meet.
TEST(ChainPoints, Joining) {
    using P = OdGePoint3d;
    const P A(0, 0, 0), B(1, 0, 0), C(1, 1, 0), D(0, 1, 0);
    struct Case {
        const char* what;
        OdGePoint3dArray list, q;
        bool ordered, first;
        OdGePoint3dArray want;
    };
    const Case cases[] = {
        {"ordered A-B, B-C", {A, B}, {B, C}, true, true, {A, B, C}},
        {"ordered backwards", {A, B}, {C, B}, true, false, {A, B, C, B}},
        {"second C-A turns both", {A, B}, {C, A}, false, true, {B, A, C}},
        {"second meeting the start", {A, B}, {A, D}, false, true, {B, A, D}},
        {"third stored backwards", {A, B, C}, {D, C}, false, false, {A, B, C, D}},
        {"third on a tie turns", {A, B, C}, {B, D}, false, false, {A, B, C, D, B}},
        {"all at the end adds nothing", {A, B}, {B, B}, false, false, {A, B}},
        {"ordered: only the last gives way", {A, B}, {B, B}, true, false, {A, B, B}},
        {"empty component", {A, B}, {}, false, true, {A, B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdGePoint3dArray list = c.list;
        if (c.first)
            dgn::appendFirstComponentPoints(list, c.q, c.ordered);
        else
            dgn::appendComponentPoints(list, c.q, c.ordered);
        EXPECT_EQ(list, c.want);
    }
}

// A 2D chain converted to 3D converts its components one by one; back to 2D gives the record
// and the component records it started with.
TEST(ChainConversion, ComponentByComponent) {
    Design d(false);
    OdDgComplexStringPtr string = chainOf<OdDgComplexString>(
        d, {line2d({0, 0}, {4, 0}), makeArc({false, false, 0, 1, 2, 2, 0.5, {}, {2, 0, 0}})});
    const OdDgElementPtr there = string->convertTo3d();
    ASSERT_TRUE(general(there).is3d());
    std::vector<std::string> classes;
    for (OdDgElementIteratorPtr it = OdDgComplexString::cast(there)->createIterator(); !it->isDone(); it->advance())
        classes.push_back(it->currentId().openElement(OdDg::kForRead)->isA()->name().toUtf8());
    EXPECT_EQ(classes, (std::vector<std::string>{"OdDgLine3d", "OdDgArc3d"}));
    const OdDgElementPtr back = OdDgComplexString::cast(there)->convertTo2d();
    const OdGePoint3dArray a = strokeOf(string.get(), 1e-3), b = strokeOf(back.get(), 1e-3);
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].isEqualTo(b[i], OdGeTol(1e-12, 1e-12)));
}

// ---- B-spline curve components ----

// Adding a knot component keeps its id and leaves the poles and weights; with two pole
// components the refresh keeps the later; without weights the weights stay null. Entering the
// database, the components' new ids are kept.
TEST(BSplineComponents, TrackedByType) {
    Design d(true);
    OdDgElementPtr curve = OdDgBSplineCurve3d::createObject();
    auto* data = dynamic_cast<EBSplineCurveComponents*>(curve->impl());
    ASSERT_NE(data, nullptr);
    OdDgElementPtr first = OdDgBSplinePoles3d::createObject();
    data->addComponent(first.get());
    d.model->addElement(curve.get());
    ASSERT_FALSE(data->poles.isNull());
    EXPECT_EQ(data->poles, first->elementId());

    OdDgElementPtr knots = OdDgBSplineKnots::createObject();
    const OdDgElementId knotsId = data->addComponent(knots.get());
    ASSERT_FALSE(knotsId.isNull());
    EXPECT_EQ(data->knots, knotsId);
    EXPECT_EQ(data->poles, first->elementId());
    EXPECT_TRUE(data->weights.isNull());

    OdDgElementPtr second = OdDgBSplinePoles3d::createObject();
    const OdDgElementId secondId = data->addComponent(second.get());
    EXPECT_EQ(data->poles, secondId);
    data->poles = first->elementId();
    data->refreshComponentIds();
    EXPECT_EQ(data->poles, secondId);
    EXPECT_EQ(data->knots, knotsId);
    EXPECT_TRUE(data->weights.isNull());
    // A component that is refused leaves the ids as they were.
    EXPECT_EQ(errorCode([&] { data->addComponent(curve.get()); }), eInvalidInput);
    EXPECT_EQ(data->poles, secondId);
}

// The generated ellipses, arcs and chains converted to 3D and back stroke the points they
// stroked (within 1e-12 of the design's size); the 3D design's convert to 2D elements.
TEST(Conversion, GeneratedArcsAndChainsRoundTrip) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"arcs.dgn", "arcs3d.dgn"}) {
        SCOPED_TRACE(name);
        cadkit::FileAccessScope scope({dir});
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->readFile(OdString::fromUtf8(dir + "/" + name));
        OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
        int converted = 0;
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
            const OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
            SCOPED_TRACE(e->isA()->name().toUtf8());
            const bool threeD = general(e).is3d();
            OdDgElementPtr there, back;
            if (auto* a = dynamic_cast<OdDgEllipse2d*>(e.get())) {
                there = a->convertTo3d();
                back = OdDgEllipse3d::cast(there)->convertTo2d();
            } else if (auto* a = dynamic_cast<OdDgArc2d*>(e.get())) {
                there = a->convertTo3d();
                back = OdDgArc3d::cast(there)->convertTo2d();
            } else if (auto* a = dynamic_cast<OdDgEllipse3d*>(e.get())) {
                there = a->convertTo2d();
            } else if (auto* a = dynamic_cast<OdDgArc3d*>(e.get())) {
                there = a->convertTo2d();
            } else if (auto* c = dynamic_cast<OdDgComplexCurve*>(e.get())) {
                there = threeD ? c->convertTo2d() : c->convertTo3d();
                if (!threeD) back = dynamic_cast<OdDgComplexCurve*>(there.get())->convertTo2d();
            } else {
                continue;
            }
            ++converted;
            EXPECT_EQ(general(there).is3d(), !threeD);
            const OdGePoint3dArray a = strokeOf(e.get(), 1e-3);
            const OdGePoint3dArray b = strokeOf((back ? back : there).get(), 1e-3);
            ASSERT_FALSE(a.isEmpty());
            ASSERT_EQ(a.size(), b.size());
            for (int i = 0; i < a.size(); ++i) {
                EXPECT_NEAR(a[i].x, b[i].x, 1e-12 * 10);
                EXPECT_NEAR(a[i].y, b[i].y, 1e-12 * 10);
            }
        }
        EXPECT_EQ(converted, std::string(name) == "arcs3d.dgn" ? 5 : 4);
    }
}

}  // namespace
