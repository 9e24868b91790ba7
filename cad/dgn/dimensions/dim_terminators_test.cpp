// Dimension terminators: the built-in shapes of each kind and arrowhead, what a size of 0, a zero
// direction and unknown kinds draw, the traits put back (also when an option of the wrong class
// throws, which skips the dimension through the draw entry), the symbology option, a character of
// a font, and shared cells fitted to the terminator or at the option's scale, drawn and exploded.
// The drawn kinds are kept as a recorder golden (and under DGN_LOOK_DIR for a person to look at).

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "cells/shared_cells.h"
#include "dimensions/dim_golden_testing.h"
#include "dimensions/dim_terminators.h"
#include "dimensions/dimension_drawing.h"
#include "draw/context.h"
#include "drawing/explode.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using namespace dgn::dimdraw;

// An option of the terminators' type that is of another class.
class ForeignTerminators : public OdDgDimOption {
public:
    OdRxClass* isA() const override { return OdDgDimOptionView::desc(); }
    OdUInt32 getType() const override { return 2; }
    void readData(dgn::DimReader&) override {}
    void writeData(dgn::DimWriter&) const override {}
};

struct Terminator {
    OdUInt32 kind;
    OdGePoint3d point{10, 20, 0};
    OdGeVector3d direction{3, 0, 0};  // not of unit length on purpose
    double width = 2, height = 1;
};

class Terminators : public ::testing::Test {
protected:
    void SetUp() override {
        kEnv->host().clearWarnings();
        dim_ = OdDgDimSizeArrow::createObject();
        design_.model->addElement(dim_.get());
        dim_->addPoint(DimensionPointRecord());
        dim_->addPoint(DimensionPointRecord());
        dim_->setColorIndex(3);
    }

    // What the terminators draw, and whether the traits stood as before afterwards.
    std::string drawn(const std::vector<Terminator>& terms, bool* traitsKept = nullptr,
                      cadkit::record::RecorderOptions options = {}) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(design_.db.get());
        cadkit::record::GiRecorder recorder(&context, options);
        cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
            OdGiSubEntityTraits& t = wd->subEntityTraits();
            t.setTrueColor(OdCmEntityColor(1, 2, 3));
            t.setSecondaryTrueColor(OdCmEntityColor(4, 5, 6));
            t.setDrawFlags(0x2);
            t.setFillType(kOdGiFillNever);
            const cadkit::record::TraitValues before = recorder.traits();
            bool kept = true;
            for (const Terminator& term : terms) {
                drawTerminator(dim_.get(), wd, term.kind, term.point, term.direction, term.width, term.height,
                               OdGeVector3d::kZAxis);
                const cadkit::record::TraitValues& after = recorder.traits();
                kept = kept && after.trueColor == before.trueColor &&
                       after.secondaryTrueColor == before.secondaryTrueColor && t.drawFlags() == 0x2 &&
                       t.fillType() == kOdGiFillNever && t.lineType() == nullptr && t.lineWeight() == before.lineWeight;
            }
            if (traitsKept) *traitsKept = kept;
        });
        recorder.draw(&drawable);
        return recorder.log().toText();
    }

    // The geometry records of a log, one a line, without their indentation.
    static std::string geometry(const std::string& log) {
        std::string out, line;
        std::istringstream in(log);
        while (std::getline(in, line)) {
            const std::size_t at = line.find_first_not_of(' ');
            if (at == std::string::npos) continue;
            const std::string rec = line.substr(at);
            if (rec.rfind("draw OdGiDrawable h=null", 0) == 0) continue;  // the test's own drawable
            for (const char* g : {"polyline ", "polygon ", "circle ", "text ", "draw Od", "pushTransform"})
                if (rec.rfind(g, 0) == 0) out += rec + "\n";
        }
        return out;
    }

    OdSmartPtr<OdDgDimOptionTerminators> terminatorsOption() {
        OdSmartPtr<OdDgDimOptionTerminators> o = OdDgDimOptionTerminators::create();
        dim_->setOption(o.get());
        return o;
    }

    // A shared cell definition 2 wide, 1 high and 4 deep (a line from (0,0,0) to (2,1,4)).
    OdUInt64 cellDefinition() {
        OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
        def->setName(OdString(u"TICK"));
        design_.db->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
        OdDgLine3dPtr line = OdDgLine3d::createObject();
        line->setStartPoint(OdGePoint3d(0, 0, 0));
        line->setEndPoint(OdGePoint3d(2, 1, 4));
        line->setColorIndex(7);
        def->add(line.get());
        return OdUInt64(def->elementId().getHandle());
    }

    dgn::testing::TextDesign design_;
    OdDgDimSizeArrowPtr dim_;
};

TEST_F(Terminators, BuiltInShapesOfEachKindAndArrowhead) {
    struct Case {
        OdUInt32 kind, arrowhead;
        const char* expected;
    };
    // Tip at (10,20), body along +x, 2 long and 1 across.
    const Case cases[] = {
        {kTermArrow, 0, "polyline n=3 normal=- marker=-1 (12,20.5,0) (10,20,0) (12,19.5,0)\n"},
        {kTermArrow, 1, "polyline n=4 normal=- marker=-1 (12,20.5,0) (10,20,0) (12,19.5,0) (12,20.5,0)\n"},
        {kTermArrow, 2, "polygon n=4 (12,20.5,0) (10,20,0) (12,19.5,0) (12,20.5,0)\n"},
        // 3 reads bit 14 alone: closed.
        {kTermArrow, 3, "polyline n=4 normal=- marker=-1 (12,20.5,0) (10,20,0) (12,19.5,0) (12,20.5,0)\n"},
        {kTermStroke, 2, "polyline n=2 normal=- marker=-1 (9,19.5,0) (11,20.5,0)\n"},
        {kTermOrigin, 2, "circle center=(10,20,0) radius=0.5 normal=(0,0,1)\n"},
        {kTermDot, 0, "circle center=(10,20,0) radius=0.5 normal=(0,0,1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " arrowhead " << c.arrowhead);
        dim_->setFlagCode14(c.arrowhead);
        bool kept = false;
        const std::string log = drawn({Terminator{c.kind}}, &kept);
        EXPECT_EQ(geometry(log), std::string(c.expected)) << log;
        EXPECT_TRUE(kept) << log;
        // Only the filled arrow and the dot fill, in the colour the outline takes.
        const bool fills = (c.kind == kTermArrow && c.arrowhead == 2) || c.kind == kTermDot;
        EXPECT_EQ(log.find("set fillType 1") != std::string::npos, fills) << log;
        EXPECT_EQ(log.find("set drawFlags 0x8002") != std::string::npos, fills) << log;
        EXPECT_EQ(log.find("set secondaryTrueColor C2:010203") != std::string::npos, fills) << log;
    }
}

TEST_F(Terminators, ZeroSizesUnknownKindsAndAZeroDirection) {
    // A size of 0 (or one that is no number) draws nothing: nothing to divide a cell by either.
    const double sizes[][2] = {{0, 1}, {2, 0}, {0, 0}, {1e-12, 1}, {NAN, 1}, {2, INFINITY}};
    for (OdUInt32 kind = 0; kind <= 7; ++kind)
        for (const auto& s : sizes) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << s[0] << "x" << s[1]);
            Terminator t{kind};
            t.width = s[0];
            t.height = s[1];
            bool kept = false;
            EXPECT_EQ(geometry(drawn({t}, &kept)), "");
            EXPECT_TRUE(kept);
        }
    // Kinds outside 1-4 draw nothing, the traits untouched.
    for (OdUInt32 kind : {0u, 5u, 7u, 255u}) {
        bool kept = false;
        EXPECT_EQ(geometry(drawn({Terminator{kind}}, &kept)), "") << kind;
        EXPECT_TRUE(kept);
    }
    // A point or direction that is no number draws nothing.
    Terminator nanPoint{kTermArrow};
    nanPoint.point.x = NAN;
    Terminator nanDirection{kTermStroke};
    nanDirection.direction.y = NAN;
    EXPECT_EQ(geometry(drawn({nanPoint, nanDirection})), "");
    // A zero direction points along the x axis.
    Terminator zero{kTermArrow};
    zero.direction = OdGeVector3d(0, 0, 0);
    EXPECT_EQ(geometry(drawn({zero})), "polyline n=3 normal=- marker=-1 (12,20.5,0) (10,20,0) (12,19.5,0)\n");
    // Along -y, the arrow's back lies below the tip; a negative width turns it round.
    Terminator down{kTermArrow};
    down.direction = OdGeVector3d(0, -1, 0);
    EXPECT_EQ(geometry(drawn({down})), "polyline n=3 normal=- marker=-1 (10.5,18,0) (10,20,0) (9.5,18,0)\n");
}

TEST_F(Terminators, OptionsOfTheWrongClassAndTheSymbologyOption) {
    // A terminators option of another class is the kit's error, which the draw entry catches to
    // skip the dimension; the traits are back when it leaves.
    static OdStaticRxObject<ForeignTerminators> foreign;
    dim_->dimension()->setOption(OdDgDimOptionPtr(&foreign));
    bool threw = false, kept = false;
    {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(design_.db.get());
        cadkit::record::GiRecorder recorder(&context);
        cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
            wd->subEntityTraits().setFillType(kOdGiFillAlways);
            try {
                drawTerminator(dim_.get(), wd, kTermArrow, OdGePoint3d(), OdGeVector3d::kXAxis, 1, 1,
                               OdGeVector3d::kZAxis);
            } catch (const OdError& e) {
                threw = e.code() == eNotThatKindOfClass;
            }
            kept = wd->subEntityTraits().fillType() == kOdGiFillAlways;
        });
        recorder.draw(&drawable);
        EXPECT_EQ(geometry(recorder.log().toText()), "");
    }
    EXPECT_TRUE(threw);
    EXPECT_TRUE(kept);
    dim_->dimension()->removeOption(2);

    // The symbology option's colour takes part while its flag is set; of another class it is
    // ignored.
    OdSmartPtr<OdDgDimOptionTerminatorSymbology> sym = OdDgDimOptionTerminatorSymbology::create();
    sym->setColor(4);
    sym->setUseColor(true);
    dim_->setOption(sym.get());
    std::string log = drawn({Terminator{kTermOrigin}}, &kept);
    const std::size_t circle = log.find("circle ");
    ASSERT_NE(circle, std::string::npos);
    const std::size_t color = log.rfind("set trueColor", circle);
    ASSERT_NE(color, std::string::npos) << log;
    EXPECT_NE(log.substr(color, log.find('\n', color) - color), "set trueColor C2:010203") << log;
    EXPECT_TRUE(kept) << log;
    sym->setUseColor(false);
    log = drawn({Terminator{kTermOrigin}}, &kept);
    EXPECT_EQ(log.find("set trueColor", log.find("set trueColor C2:010203") + 1), std::string::npos) << log;
    EXPECT_TRUE(kept);
}

TEST_F(Terminators, StylesOfTheTerminatorsOption) {
    OdSmartPtr<OdDgDimOptionTerminators> o = terminatorsOption();
    // The disabling top bit of the arrow's field: the built-in arrow.
    o->setKinds(0x4 | (1u << 3));
    o->setFont(OdDgDimOptionTerminators::kStroke, design_.trueType);
    o->setChar(OdDgDimOptionTerminators::kStroke, 'X');
    EXPECT_EQ(o->getArrowKind(), 0u);
    std::string g = geometry(drawn({Terminator{kTermArrow}}));
    EXPECT_NE(g.find("polyline n=3"), std::string::npos) << g;
    // A character with termWidth = termHeight: size termHeight, width factor 1, centred on the
    // point and reading against the direction (here along -x, its up -y: it starts half a width to
    // the right and half a height above).
    Terminator t{kTermStroke};
    t.width = t.height = 2;
    g = geometry(drawn({t}));
    EXPECT_NE(g.find("text pos=(11,21,0) normal=(0,0,1) dir=(-1,0,0) raw=0"), std::string::npos) << g;
    EXPECT_NE(g.find("size=2 xscale=1 "), std::string::npos) << g;
    EXPECT_NE(g.find("\"X\""), std::string::npos) << g;
    // A box twice as wide as high: width factor 2.
    t.width = 4;
    g = geometry(drawn({t}));
    EXPECT_NE(g.find("text pos=(12,21,0)"), std::string::npos) << g;
    EXPECT_NE(g.find("size=2 xscale=2 "), std::string::npos) << g;
}

TEST_F(Terminators, CellPlacementFittedAndAtTheOptionsScale) {
    const OdGeExtents3d ext(OdGePoint3d(0, 0, 0), OdGePoint3d(2, 1, 4));
    const auto axis = [](const OdGeMatrix3d& m, int c) { return OdGeVector3d(m[0][c], m[1][c], m[2][c]); };
    // Fitted: 0.5 by 0.25 over 2 by 1 is 0.25 both ways; the depth min(0.5, 0.25) / 4. The cell's
    // x runs against the direction.
    OdGeMatrix3d m = terminatorCellPlacement(ext, OdGePoint3d(10, 20, 0), OdGeVector3d(1, 0, 0), 0.5, 0.25,
                                             OdGeVector3d::kZAxis, 1.0, 1.0);
    EXPECT_TRUE(axis(m, 0).isEqualTo(OdGeVector3d(-0.25, 0, 0)));
    EXPECT_TRUE(axis(m, 1).isEqualTo(OdGeVector3d(0, -0.25, 0)));
    EXPECT_TRUE(axis(m, 2).isEqualTo(OdGeVector3d(0, 0, 0.0625)));
    EXPECT_TRUE(axis(m, 3).isEqualTo(OdGeVector3d(10, 20, 0)));
    // At the option's scale 2 in a model of one working unit a UOR: twice the size, whatever the
    // terminator's size; with 1000 UORs a working unit, 2/1000.
    for (double unit : {1.0, 1e-3}) {
        m = terminatorCellPlacement(ext, OdGePoint3d(), OdGeVector3d(0, 1, 0), 0.5, 0.25, OdGeVector3d::kZAxis, 2.0,
                                    unit);
        EXPECT_NEAR(axis(m, 0).length(), 2 * unit, 1e-15);
        EXPECT_NEAR(axis(m, 1).length(), 2 * unit, 1e-15);
        EXPECT_NEAR(axis(m, 2).length(), 0.25 / 4 * 2 * unit, 1e-15);
        EXPECT_TRUE(axis(m, 0).normal().isEqualTo(OdGeVector3d(0, -1, 0)));
    }
    // A flat definition keeps scale 1 on the flat axes.
    m = terminatorCellPlacement(OdGeExtents3d(OdGePoint3d(), OdGePoint3d(2, 0, 0)), OdGePoint3d(), OdGeVector3d::kXAxis,
                                1, 1, OdGeVector3d::kZAxis, 1.0, 1.0);
    EXPECT_TRUE(axis(m, 1).isEqualTo(OdGeVector3d(0, -1, 0)));
    EXPECT_TRUE(axis(m, 2).isEqualTo(OdGeVector3d(0, 0, 1)));
}

TEST_F(Terminators, CellsDrawnAndExploded) {
    const OdUInt64 handle = cellDefinition();
    OdSmartPtr<OdDgDimOptionTerminators> o = terminatorsOption();
    o->setArrowKind(kTermCell);
    o->setCellHandle(OdDgDimOptionTerminators::kArrow, handle);
    o->setDotKind(kTermScaledCell);
    o->setCellHandle(OdDgDimOptionTerminators::kDot, handle);
    o->setCellScale(2.0);
    o->setOriginKind(kTermCell);
    o->setCellHandle(OdDgDimOptionTerminators::kOrigin, 0x7777);  // no such element: nothing
    bool kept = false;
    Terminator arrow{kTermArrow}, dot{kTermDot}, origin{kTermOrigin};
    arrow.width = 0.5;
    arrow.height = 0.25;
    const std::string log = drawn({arrow, dot, origin}, &kept);
    const std::string g = geometry(log);
    EXPECT_TRUE(kept) << log;
    // The fitted arrow cell, then the dot's at twice its size (its depth min(2, 1) / 4 x 2); the
    // missing one draws nothing.
    EXPECT_NE(g.find("pushTransform m=(-0.25,0,0,10,0,-0.25,0,20,0,0,0.0625,0,0,0,0,1)\ndraw OdDgSharedCellDefinition"),
              std::string::npos)
        << g;
    EXPECT_NE(g.find("pushTransform m=(-2,0,0,10,0,-2,0,20,0,0,0.5,0,0,0,0,1)\ndraw OdDgSharedCellDefinition"),
              std::string::npos)
        << g;
    EXPECT_EQ(std::count(g.begin(), g.end(), '\n'), 2 * 4) << g;

    // While the arrow is a fitted cell, every terminator cell forces the dimension's colour onto
    // the definition's line (the dot's too); with the arrow built in, the dot's cell leaves the line
    // its own colour.
    const auto lineColors = [](const std::string& log) {
        std::string colors, line, last;
        std::istringstream in(log);
        while (std::getline(in, line)) {
            if (line.find("set trueColor") != std::string::npos) last = line.substr(line.find("set trueColor"));
            if (line.find("polyline") != std::string::npos) colors += last + ";";
        }
        return colors;
    };
    EXPECT_EQ(lineColors(log), "set trueColor C7:3;set trueColor C7:3;");
    o->setArrowKind(kTermBuiltIn);
    EXPECT_EQ(lineColors(drawn({dot})), "set trueColor C7:7;");
    o->setArrowKind(kTermCell);

    // Exploding: a shared cell reference to the definition instead, with the placement, the
    // dimension's colour and level, and the colour forced for an arrow cell.
    OdStaticRxObject<OdGiDrawDimensionDgnElementForExplode> drawer;
    EDimension* impl = dim_->dimension();
    impl->setExploding(true);
    impl->setExplodeDrawer(&drawer);
    drawer.setDatabase(design_.db.get());
    drawer.set3d(true);
    cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
        drawTerminator(dim_.get(), wd, kTermArrow, arrow.point, arrow.direction, arrow.width, arrow.height,
                       OdGeVector3d::kZAxis);
    });
    drawer.draw(&drawable);
    impl->setExploding(false);
    impl->setExplodeDrawer(nullptr);
    const std::vector<OdDgElementPtr> elements = drawer.results();
    ASSERT_EQ(elements.size(), 1u);
    const OdDgSharedCellReferencePtr ref = OdDgSharedCellReference::cast(elements[0].get());
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->getDefinitionName(), OdString(u"TICK"));
    EXPECT_TRUE(ref->getOrigin().isEqualTo(OdGePoint3d(10, 20, 0)));
    EXPECT_TRUE(ref->getOverrideColor());
    EXPECT_EQ(ref->getColorIndex(), 3u);
    const OdGeMatrix3d t = ref->getTransformation();
    EXPECT_NEAR(t[0][0], -0.25, 1e-12);
    EXPECT_NEAR(t[1][1], -0.25, 1e-12);
    EXPECT_NEAR(t[2][2], 0.0625, 1e-12);
}

TEST_F(Terminators, HostileCellsAndSizes) {
    const OdUInt64 handle = cellDefinition();
    OdSmartPtr<OdDgDimOptionTerminators> o = terminatorsOption();
    o->setOriginKind(kTermScaledCell);
    o->setCellHandle(OdDgDimOptionTerminators::kOrigin, handle);
    // A handle naming an element that is no shared cell definition (the dimension itself), and
    // cell scales that are no number or overflow the placement: nothing drawn, traits back.
    o->setDotKind(kTermCell);
    o->setCellHandle(OdDgDimOptionTerminators::kDot, OdUInt64(dim_->elementId().getHandle()));
    for (double scale : {double(NAN), double(INFINITY), 1e308}) {
        SCOPED_TRACE(scale);
        o->setCellScale(scale);
        bool kept = false;
        const std::string g = geometry(drawn({Terminator{kTermOrigin}, Terminator{kTermDot}}, &kept));
        EXPECT_EQ(g, "");
        EXPECT_TRUE(kept);
    }
    // Sizes near the largest double draw finite shapes.
    dim_->dimension()->removeOption(2);
    for (OdUInt32 kind = kTermArrow; kind <= kTermDot; ++kind) {
        Terminator t{kind};
        t.width = t.height = 1e300;
        const std::string g = geometry(drawn({t}));
        EXPECT_FALSE(g.empty()) << kind;
        EXPECT_EQ(g.find("nan"), std::string::npos) << g;
        EXPECT_EQ(g.find("inf"), std::string::npos) << g;
    }
}

using dgn::dimtesting::keep;

TEST_F(Terminators, GoldenOfEveryKind) {
    // Each kind along a direction of its own, the arrows in the three heads: a row a kind.
    std::vector<Terminator> terms;
    const OdGeVector3d dirs[] = {{1, 0, 0}, {0, 1, 0}, {-1, 1, 0}};
    for (OdUInt32 kind = kTermArrow; kind <= kTermDot; ++kind)
        for (int i = 0; i < 3; ++i) {
            Terminator t{kind};
            t.point = OdGePoint3d(5.0 * i, 5.0 * kind, 0);
            t.direction = dirs[i];
            terms.push_back(t);
        }
    std::string log;
    for (OdUInt32 head : {0u, 1u, 2u}) {
        dim_->setFlagCode14(head);
        log += drawn(terms);
    }
    CADKIT_EXPECT_GOLDEN(log, "terminators_builtin.gilog");
    keep(log, "terminators_builtin.gilog");
}

TEST_F(Terminators, GoldenOfTheOptionsForms) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // The arrow a character, the stroke a fitted cell, the origin a cell at scale 3, the dot's
    // field disabled by its top bit: the built-in dot. Each kind along x and along a diagonal.
    const OdUInt64 handle = cellDefinition();
    OdSmartPtr<OdDgDimOptionTerminators> o = terminatorsOption();
    o->setArrowKind(kTermSymbol);
    o->setFont(OdDgDimOptionTerminators::kArrow, design_.trueType);
    o->setChar(OdDgDimOptionTerminators::kArrow, '>');
    o->setStrokeKind(kTermCell);
    o->setCellHandle(OdDgDimOptionTerminators::kStroke, handle);
    o->setOriginKind(kTermScaledCell);
    o->setCellHandle(OdDgDimOptionTerminators::kOrigin, handle);
    o->setCellScale(3.0);
    o->setKinds(static_cast<OdUInt16>(o->getKinds() | (0x4u << 9) | 1u));
    EXPECT_EQ(o->getDotKind(), 0u);
    std::vector<Terminator> terms;
    for (OdUInt32 kind = kTermArrow; kind <= kTermDot; ++kind)
        for (int i = 0; i < 2; ++i) {
            Terminator t{kind};
            t.point = OdGePoint3d(8.0 * i, 8.0 * kind, 0);
            t.direction = i ? OdGeVector3d(1, 1, 0) : OdGeVector3d(1, 0, 0);
            terms.push_back(t);
        }
    bool kept = false;
    const std::string log = drawn(terms, &kept);
    EXPECT_TRUE(kept);
    CADKIT_EXPECT_GOLDEN(log, "terminators_options.gilog");
    keep(log, "terminators_options.gilog");
}

}  // namespace
