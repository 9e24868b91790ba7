// The drawing context and the graphics elements' attribute step, through the recorder: colours,
// weights and styles against levels, cells and the view, transparency, visibility, line style
// modifiers; the contexts' own answers, the plot-style services, a context outliving its
// database, hostile symbology; the property accessors.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_log.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/gi_replay.h"
#include "cadkit/gi_text_style.h"
#include "cadkit/testing.h"
#include "database/database_impl.h"
#include "draw/attributes.h"
#include "linkages/linkage_classes.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/point_style_linkages.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

// The environment is registered during static initialisation, so its set-up runs before the first
// test body. Googletest owns the object and deletes it after the run; this pointer is borrowed,
// and the plot-style services test uses it to reach the host.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

// One services object serves the designs of this program. It is a global with a static count, so a
// database releasing its services does not delete it, and it is still there for the next test's
// design.
OdStaticRxObject<OdDgHostAppServices> gServices;

// The services go in before initialize, so they are already in place for whatever initialize asks
// of them. Design relies on the result having a level table and a default model.
OdDgDatabasePtr newDesign() {
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->initialize();
    return db;
}

OdCmEntityColor indexColor(OdUInt16 index) {
    OdCmEntityColor c;
    c.setColorIndex(index);
    return c;
}

// A design with one level ("Walls": colour 3, weight 4, style 2) and elements added to its
// default model.
struct Design {
    // Declared first, so destroyed last: the level and model pointers below let go of their
    // records before the reference to the database goes.
    OdDgDatabasePtr db = newDesign();
    OdDgLevelTableRecordPtr level;
    OdUInt32 levelEntry = 0;
    OdDgModelPtr model;

    Design() {
        OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
        level = OdDgLevelTableRecord::createObject();
        level->setName(OdString(u"Walls"));
        level->setElementColorIndex(3);
        level->setElementLineWeight(4);
        level->setElementLineStyleEntryId(2);
        table->add(level.get());
        // Read after the add, so this is the id under which the table knows the record; line() and
        // the look-up tests hand it back to find the same level.
        levelEntry = level->getLevelEntryId();
        // The temporary that openElement returns lives to the end of the statement, and by then
        // the member holds its own reference to the model.
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    }
    // A 2D line on the level, by-level symbology, with a display record.
    OdSmartPtr<OdDgLine2d> line() {
        // The display record comes first because colour, weight and style live in it: without one
        // the setters are accepted and change nothing, as the WithoutDisplayRecord test below
        // shows.
        OdSmartPtr<OdDgLine2d> e = OdDgLine2d::createObject();
        CDGElementGeneral& g = impl(e);
        g.header().createDisplayData();
        e->setColorIndex(dgn::symbology::kColorByLevel);
        // The signed -1 has the same bits as kWeightByLevel (0xFFFFFFFF), so it is the by-level
        // weight; the colour above and the style below use their own by-level values.
        e->setLineWeight(-1);
        e->setLineStyleEntryId(0x7FFFFFFF);
        model->addElement(e.get());
        // Set after the element has joined the model. On an element outside a database this call
        // changes the header alone; inside one it also finds the level and counts the element on
        // it, which the LevelUse test depends on.
        e->setLevelEntryId(levelEntry);
        return e;
    }
    // Gives the tests the stored record behind an element, past the range and write checks of the
    // public setters. The cast is unchecked, so the element must be non-null and a graphics
    // element, whose implementation derives from CDGElementGeneral. The pointer is const but the
    // record reached through it can be changed.
    static CDGElementGeneral& impl(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }
};

// The set lines of the first draw in a log, joined.
std::string setLines(const std::string& log) {
    // Scans the whole text, so a log with several draws would have their set lines run together;
    // the callers pass a log of one draw.
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        const auto at = line.find_first_not_of(' ');
        // The indentation and the "set " prefix are dropped and "; " closes the entry: "  set
        // lineWeight 4" becomes "lineWeight 4; ". The closing mark lets a search for "lineWeight
        // 4;" pass over "lineWeight 40". A line shorter than four characters simply fails the
        // comparison.
        if (at != std::string::npos && line.compare(at, 4, "set ") == 0) out += line.substr(at + 4) + "; ";
    }
    return out;
}

// A new recorder for each call, so the text holds this one draw and nothing left from an earlier
// one. The text is a copy and outlives the recorder.
std::string drawLog(OdGiContext* context, const OdGiDrawable* drawable) {
    cadkit::record::GiRecorder recorder(context);
    recorder.draw(drawable);
    return recorder.log().toText();
}

// Googletest builds a new fixture for each test, so changes to the level, the view or the by-cell
// stack in one test cannot reach another.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override { context_.setDatabase(d_.db.get()); }
    // Unbinds while the context and the design are both alive. The members are then destroyed in
    // reverse order, the context before the design, with the holder already out of the database's
    // reactor list.
    void TearDown() override { context_.setDatabase(nullptr); }
    // The view belongs to no database; the returned pointer is its sole reference until setView
    // adds one of its own.
    OdDgViewPtr viewWithLevelSymbology() {
        OdDgViewPtr view = OdDgView::createObject();
        view->setLevelSymbologyFlag(true);
        return view;
    }
    Design d_;
    OdStaticRxObject<OdGiContextForDgDatabase> context_;
};

// ---- the table of what the attribute step sets, read from the recorder's log ----

TEST_F(Drawing, ColourResolution) {
    struct Case {
        const char* what;
        OdUInt32 elementColor;
        bool levelSymbology;
        OdCmEntityColor expected;
    };
    // The level carries its override (5) in each of these cases, yet only the second uses a view
    // with level symbology on, so plain by-level gives 3. With nothing pushed, by cell gives 0.
    // Index 300 is past the table and keeps its low byte: 300 - 256 = 44.
    const Case cases[] = {
        {"by level: the level's colour", dgn::symbology::kColorByLevel, false, indexColor(3)},
        {"by level with the level's override in a view showing it", dgn::symbology::kColorByLevel, true, indexColor(5)},
        {"by cell outside any cell", dgn::symbology::kColorByCell, false, indexColor(0)},
        {"an extended index the table does not hold: its low byte", 300, false, indexColor(44)},
        {"a palette index", 17, false, indexColor(17)},
    };
    d_.level->upgradeToWrite();
    d_.level->setOverrideColorIndex(5);
    d_.level->setUseOverrideColorFlag(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary view dies at the end of this statement; it stays usable because the
        // context has taken its own reference by then.
        context_.setView(c.levelSymbology ? viewWithLevelSymbology().get() : nullptr);
        OdSmartPtr<OdDgLine2d> e = d_.line();
        e->setColorIndex(c.elementColor);
        cadkit::record::GiRecorder recorder(&context_);
        recorder.draw(e.get());
        // The search includes the closing ";" that setLines adds, so the whole colour value has to
        // match and not merely its beginning.
        EXPECT_NE(setLines(recorder.log().toText())
                      .find("trueColor " + cadkit::record::Value::color(c.expected).text() + ";"),
                  std::string::npos)
            << recorder.log().toText();
    }
    context_.setView(nullptr);
}

TEST_F(Drawing, ColourOrderByCellBeforeByLevel) {
    // A level whose own colour is "by cell" resolves no further for colour: the cell test ran
    // first. Weight and style test by level first, so a level's by-cell value does resolve.
    d_.level->upgradeToWrite();
    d_.level->setElementColorIndex(dgn::symbology::kColorByCell);
    d_.level->setElementLineWeight(dgn::symbology::kWeightByCell);
    // The pushed values differ from one another and from the level's, so each result shows its
    // source. Colour 9 would mean that the level's by-cell colour had been resolved a second time;
    // weight 7 means that by level led to the level's by-cell value and from there to this entry.
    ASSERT_TRUE(context_.pushByCell(9, 7, 3));
    OdCmEntityColor color;
    ASSERT_TRUE(context_.getColor(dgn::symbology::kColorByLevel, color, d_.level, true));
    EXPECT_EQ(color, indexColor(0xFE));  // 0xFFFFFFFE taken as an index: its low byte
    OdUInt32 weight = 0;
    ASSERT_TRUE(context_.getLineWeight(dgn::symbology::kWeightByLevel, weight, d_.level, true, true));
    EXPECT_EQ(weight, 7u);
    context_.popByCell();
}

TEST_F(Drawing, ByCellEntryOfAByCellCellHandsOnTheEnclosingOne) {
    using namespace dgn::symbology;
    ASSERT_TRUE(context_.pushByCell(40, 3, 2));
    // A nested cell whose own values are by cell: its components take the outer cell's.
    ASSERT_TRUE(context_.pushByCell(kColorByCell, kWeightByCell, kStyleByCell));
    // The colour the components get is compared with what index 40 gives when asked for directly,
    // so the test does not depend on how an index is turned into a colour.
    OdCmEntityColor color, outer;
    OdUInt32 weight = 0, style = 0;
    // The by-cell values of the second push were replaced by the enclosing entry's as it was
    // pushed, so the top entry holds 40, 3 and 2 itself and the look-up reads the top alone.
    ASSERT_TRUE(context_.getColor(kColorByCell, color, d_.level, false));
    ASSERT_TRUE(context_.getColor(40, outer, d_.level, false));
    EXPECT_EQ(color, outer);
    ASSERT_TRUE(context_.getLineWeight(kWeightByCell, weight, d_.level, false, false));
    EXPECT_EQ(weight, 3u);
    ASSERT_TRUE(context_.getLineStyle(kStyleByCell, style, d_.level, false));
    EXPECT_EQ(style, 2u);
    context_.popByCell();
    context_.popByCell();
    // Outside every cell a by-cell value is 0.
    ASSERT_TRUE(context_.pushByCell(kColorByCell, kWeightByCell, kStyleByCell));
    // The variable still holds 3 from the nested cell above, so reading 0 shows that the call
    // wrote it. The stack was empty at the push, so the entry's by-cell weight became 0.
    ASSERT_TRUE(context_.getLineWeight(kWeightByCell, weight, d_.level, false, false));
    EXPECT_EQ(weight, 0u);
    context_.popByCell();
}

TEST(DrawingContexts, LineWeights) {
    Design d;
    OdGiContextForDgDatabaseToExportPtr exporter = OdGiContextForDgDatabaseToExport::create();
    OdGiContextForDgDatabasePtr plain = OdGiContextForDgDatabase::create();
    exporter->setDatabase(d.db.get());
    plain->setDatabase(d.db.get());
    struct Case {
        OdUInt32 weight, exported, plain;
    };
    // Each row is the element's weight, then the export context's answer, then the plain
    // context's. Export maps before it resolves: 25 becomes 200, that is 2.00 mm. 40 lies past the
    // 0-31 table and passes through both unchanged.
    const Case cases[] = {{25, 200, 25}, {31, 211, 31}, {40, 40, 40}, {0, 0, 0}, {19, 120, 19}};
    for (const Case& c : cases) {
        OdUInt32 out = 0;
        ASSERT_TRUE(exporter->getLineWeight(c.weight, out, d.level, true, true));
        EXPECT_EQ(out, c.exported) << c.weight;
        ASSERT_TRUE(plain->getLineWeight(c.weight, out, d.level, true, true));
        EXPECT_EQ(out, c.plain) << c.weight;
    }
    struct Index {
        OdUInt32 index, weight;
    };
    // Neighbouring indexes may share a standard weight: 20 and 21 give 140, while 22, 23 and 24
    // give 158. The mapping ends at 31 (211), and 32 comes back as 32, so a larger input does not
    // always mean a larger result.
    const Index indexes[] = {{20, 140}, {21, 140}, {22, 158}, {23, 158}, {24, 158}, {31, 211}, {32, 32}, {1, 5}};
    for (const Index& i : indexes) EXPECT_EQ(dgn::lineWeightFromIndex(i.index), i.weight) << i.index;

    // A view whose weight display is off draws every weight as 0 when the caller honours it.
    OdDgViewPtr view = OdDgView::createObject();
    view->setLineWeightsFlag(false);
    plain->setView(view.get());
    // Starts at 99 so that the 0 expected below can only have been written by the call. Display
    // switched off is still a successful answer, unlike the false of an unbound context.
    OdUInt32 out = 99;
    ASSERT_TRUE(plain->getLineWeight(5, out, d.level, true, true));
    EXPECT_EQ(out, 0u);
    // The same view with honourViewWeights false: the view's switch is ignored and the element's 5
    // comes back.
    ASSERT_TRUE(plain->getLineWeight(5, out, d.level, false, true));
    EXPECT_EQ(out, 5u);
    exporter->setDatabase(nullptr);
    plain->setDatabase(nullptr);
}

TEST_F(Drawing, TransparencyFromTheLinkage) {
    struct Case {
        const char* what;
        bool linkage;
        double transparency;
        int alpha;
    };
    // The stored value is a transparency, the expected one an opacity: (1 - 0.25) * 255 = 191.25,
    // cut to 191. Values outside 0 to 1 are clamped first, so 1.5 counts as 1 and gives alpha 0,
    // and -0.5 counts as 0 and gives 255. No linkage means opaque.
    const Case cases[] = {{"a quarter", true, 0.25, 191},
                          {"past clear", true, 1.5, 0},
                          {"below opaque", true, -0.5, 255},
                          {"none", false, 0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdSmartPtr<OdDgLine2d> e = d_.line();
        if (c.linkage) {
            OdDgTransparencyLinkagePtr t = OdDgTransparencyLinkage::create();
            t->setTransparency(c.transparency);
            // Fill colour and internal material linkages are added under this same id elsewhere in
            // these tests, so the id alone does not tell which kind of linkage an element carries.
            e->addLinkage(dgn::linkageids::kFill, t.get());
        }
        cadkit::record::GiRecorder recorder(&context_);
        recorder.draw(e.get());
        cadkit::record::LogState state;
        // No alpha is negative, so a log without an "end" record fails the comparison instead of
        // passing by chance.
        int alpha = -1;
        const std::string text = recorder.log().toText();
        std::istringstream in(text);
        std::string line;
        for (std::size_t n = 1; std::getline(in, line); ++n) {
            const cadkit::record::Record r = cadkit::record::parseRecord(line, n);
            // Read before the "end" record itself is applied, while the state is still the one the
            // element was drawn with.
            if (r.name == "end") alpha = state.effectiveAlpha();
            state.apply(r);
        }
        EXPECT_EQ(alpha, c.alpha) << text;
    }
}

TEST_F(Drawing, HiddenElementsStillSetTheirTraits) {
    OdDgViewPtr view = OdDgView::createObject();
    view->setConstructionsFlag(false);
    // The fast text bit is set straight in the view's stored record, next to the constructions
    // switch above. The one view therefore hides both the construction and the text, while the
    // plain line stays visible in it.
    static_cast<CDGView*>(view->impl())->record.flags |= dgn::viewflags::kFastText;
    context_.setView(view.get());
    struct Case {
        const char* what;
        std::function<OdDgElementPtr()> make;
        OdUInt32 flags;
    };
    // Each case holds a function, not an element, so an element is made when its turn comes. The
    // hidden ones expect 0x11 and the visible one 0x1: they differ in the bit 0x10.
    const Case cases[] = {
        {"a range at the largest 64-bit value",
         [&] {
             OdSmartPtr<OdDgLine2d> e = d_.line();
             // The six range values are a low corner followed by sizes, so entry 3 is the size
             // along x. Adding anything positive to this value would overflow a signed 64-bit
             // integer.
             Design::impl(e).header().displayData()->range[3] = std::numeric_limits<OdInt64>::max();
             return OdDgElementPtr(e.get());
         },
         0x11},
        {"a construction in a view without constructions",
         [&] {
             OdSmartPtr<OdDgLine2d> e = d_.line();
             // Element class 2 is the construction class here; it hides the line only because the
             // view has its constructions flag off.
             e->setElementClass(2);
             return OdDgElementPtr(e.get());
         },
         0x11},
        {"a text under fast text",
         [&] {
             OdDgElementPtr e = OdDgText2d::createObject();
             Design::impl(e).header().createDisplayData();
             d_.model->addElement(e.get());
             return e;
         },
         0x11},
        {"a plain line", [&] { return OdDgElementPtr(d_.line().get()); }, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgElementPtr e = c.make();
        const std::string log = drawLog(&context_, e.get());
        // The newline after 0x1 is needed: "flags=0x1" is also the beginning of "flags=0x11", so
        // without it a hidden element would pass as a visible one.
        EXPECT_NE(log.find(c.flags == 0x11 ? "flags=0x11" : "flags=0x1\n"), std::string::npos) << log;
        // Hiding does not cut the attribute step short: colour and transparency are expected in
        // the hidden cases just as for the plain line.
        EXPECT_NE(log.find("set trueColor"), std::string::npos) << log;
        EXPECT_NE(log.find("set transparency"), std::string::npos) << log;
    }
    context_.setView(nullptr);
}

TEST_F(Drawing, LineStyleModifiers) {
    OdSmartPtr<OdDgLine2d> e = d_.line();
    // Style 12 lies outside the standard styles 0 to 7, so the modifiers of the linkage apply to
    // it. Style 2 further down is a standard one and serves as the counterpart.
    e->setLineStyleEntryId(12);
    OdDgLineStyleModificationLinkagePtr mod = OdDgLineStyleModificationLinkage::create();
    mod->setFactorBit1(2.0);
    e->addLinkage(dgn::linkageids::kLineStyleMod, mod.get());
    const std::string log = drawLog(&context_, e.get());
    EXPECT_NE(log.find("set lineStyleModifiers present"), std::string::npos) << log;
    // Compared for equality, not as a mask, so a second modifier switched on by mistake would fail
    // here.
    EXPECT_EQ(e->drawModifiers().flags, OdGiDgLinetypeModifiers::kDashScale);
    EXPECT_DOUBLE_EQ(e->drawModifiers().dashScale, 2.0);
    // The factor 2 travels in the modifiers while the general line type scale stays 1. If both
    // carried it, a dash would come out 2 * 2 = 4 times as long.
    EXPECT_NE(log.find("set lineTypeScale 1"), std::string::npos) << log;

    // A standard style takes no modifiers, whatever linkage the element carries.
    e->setLineStyleEntryId(2);
    const std::string standard = drawLog(&context_, e.get());
    EXPECT_EQ(standard.find("lineStyleModifiers"), std::string::npos) << standard;
}

TEST_F(Drawing, GoldenOfGeneratedElements) {
    d_.level->upgradeToWrite();
    // The override is on, but the context has no view with level symbology, so the by-level
    // elements below must still draw in colour 3 and not in 5.
    d_.level->setOverrideColorIndex(5);
    d_.level->setUseOverrideColorFlag(true);
    std::vector<OdDgElementPtr> elements;
    elements.push_back(d_.line().get());  // by level
    OdSmartPtr<OdDgLine2d> own = d_.line();
    own->setColorIndex(17);
    own->setLineWeight(9);
    own->setLineStyleEntryId(1);
    elements.push_back(own.get());
    OdSmartPtr<OdDgLine2d> filled = d_.line();
    OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::create();
    // The fill colour concerns the fill alone: the element itself stays by level, and colour 3 is
    // expected for it in the replay.
    fill->setFillColor(6);
    filled->addLinkage(dgn::linkageids::kFill, fill.get());
    elements.push_back(filled.get());
    OdSmartPtr<OdDgLine2d> byCell = d_.line();
    byCell->setColorIndex(dgn::symbology::kColorByCell);
    elements.push_back(byCell.get());

    // One recorder takes the four draws in order, so the golden text is a single log and also
    // covers what passes from one draw to the next.
    cadkit::record::GiRecorder recorder(&context_);
    for (const OdDgElementPtr& e : elements) recorder.draw(e.get());
    const std::string text = recorder.log().toText();
    CADKIT_EXPECT_GOLDEN(text, "attribute_step.gilog");

    // Replayed, each element draws in the colour its level or its own index gives.
    const OdCmEntityColor expected[] = {indexColor(3), indexColor(17), indexColor(3), indexColor(0)};
    cadkit::record::LogState state;
    std::vector<OdCmEntityColor> seen;
    std::istringstream in(text);
    std::string line;
    for (std::size_t n = 1; std::getline(in, line); ++n) {
        const cadkit::record::Record r = cadkit::record::parseRecord(line, n);
        // The colour is taken at each "end" before that record is applied, giving one entry per
        // draw. The size check below must come before the comparison, which indexes four entries.
        if (r.name == "end") seen.push_back(state.effectiveColor());
        state.apply(r);
    }
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[i], expected[i]) << i;
}

// ---- the contexts ----

TEST(DrawingContexts, Answers) {
    // This context is not bound to a database, so the answers below are ones it can give without
    // any.
    OdGiContextForDgDatabasePtr context = OdGiContextForDgDatabase::create();
    EXPECT_EQ(context->lineWeightConfiguration(OdGiContext::kPointLineWeight), 1u);
    EXPECT_EQ(context->lineWeightConfiguration(OdGiContext::kLineCapStyle), 0u);
    EXPECT_EQ(context->lineWeightConfiguration(OdGiContext::kLineJoinStyle), 3u);
    // The value 3 is one past the three kinds. The settings are kept in an array of three, so the
    // kind has to be checked before it is used as an index; the answer is then 0.
    EXPECT_EQ(context->lineWeightConfiguration(static_cast<OdGiContext::LineWeightStyle>(3)), 0u);
    OdGiTextStyle style;
    context->getDefaultTextStyle(style);
    EXPECT_EQ(style.fileName(), OdString(u"CHAR_FAST_FONT"));
    EXPECT_EQ(OdGiContextForDgDatabase::kQueryAfterOpenDrawable, 5);
    EXPECT_TRUE(OdGiContextForDgDatabase::kLastDefaultContextQuery);
    // The base context holds no plot-style table, so the load is refused and the table stays null
    // whatever the name.
    EXPECT_FALSE(context->loadPlotStyleTable(OdString(u"table.tbl")));
    EXPECT_TRUE(context->getPlotStyleTable().isNull());

    // The export context is registered as a child of the base, not of the plot-style context,
    // yet the run-time cast finds its plot-style face.
    OdGiContextForDgDatabaseToExportPtr exporter = OdGiContextForDgDatabaseToExport::create();
    EXPECT_EQ(OdGiContextForDgDatabaseToExport::desc()->myParent(), OdGiContextForDgDatabase::desc());
    cadkit::record::GiRecorder onExport(exporter.get());
    // The way in is the recorder's traits object, as for an element in the middle of a draw; the
    // pointer found must be the very context the recorder was given.
    EXPECT_EQ(dgn::getDgGiContextForPlotStyles(&onExport.subEntityTraits()), exporter.get());
    cadkit::record::GiRecorder onPlain(context.get());
    EXPECT_EQ(dgn::getDgGiContext(&onPlain.subEntityTraits()), context.get());
    EXPECT_EQ(dgn::getDgGiContextForPlotStyles(&onPlain.subEntityTraits()), nullptr);
    // A context of the kit that is not a DGN one: the look-up answers null, as it does for a null
    // drawing object, and does not fail.
    OdStaticRxObject<OdGiDefaultContext> other;
    cadkit::record::GiRecorder onOther(&other);
    EXPECT_EQ(dgn::getDgGiContext(&onOther.subEntityTraits()), nullptr);
    EXPECT_EQ(dgn::getDgGiContext(nullptr), nullptr);
    EXPECT_EQ(OdRxObjectPtr(OdGiContextForDgDatabase::desc()->create()).isNull(), false);
}

TEST(DrawingContexts, PlotStyleServices) {
    OdGiContextForDgDatabaseToPlotStyleSupportPtr context = OdGiContextForDgDatabaseToPlotStyleSupport::create();
    // Absent services: false, and nothing draws differently.
    EXPECT_FALSE(context->loadPlotStyleTable(OdString(u"pens.tbl")));
    EXPECT_TRUE(context->getPlotStyleTable().isNull());
    EXPECT_EQ(context->plotStyleType(), OdGiContext::kPsNone);

    // The list of fake calls is shared by the whole process, so it is emptied before anything here
    // is expected of its first entry.
    cadkit::testing::fakeCalls().clear();
    kEnv->host().registerFake(cadkit::testing::FakeModuleKind::plotStyleServices);
    EXPECT_FALSE(context->loadPlotStyleTable(OdString()));  // an empty name asks nothing of them
    // The fake module can be loaded under the expected name but is not of the plot-style services
    // class. That is an error the caller sees, unlike an absent module, which just answers false.
    EXPECT_EQ(errorCode([&] { context->loadPlotStyleTable(OdString(u"pens.tbl")); }), eNotThatKindOfClass);
    ASSERT_FALSE(cadkit::testing::fakeCalls().empty());
    // The module's own start-up comes first in the list: it had been loaded and initialised by the
    // time its class was found to be wrong. The failed load leaves no table held.
    EXPECT_EQ(cadkit::testing::fakeCalls().front(), "DgPlotStyleServices: initApp");
    EXPECT_TRUE(context->getPlotStyleTable().isNull());
    // The linker serves the whole process, so a module left loaded here would still be present for
    // the tests that follow.
    cadkit::dynamicLinker().unloadModule(OdString(u"DgPlotStyleServices"));
}

TEST(DrawingContexts, PlotStyleOverrides) {
    Design d;
    OdGiContextForDgDatabaseToPlotStyleSupportPtr context = OdGiContextForDgDatabaseToPlotStyleSupport::create();
    context->setDatabase(d.db.get());
    OdGiContextForDgDatabaseToPlotStyleSupport::ColorOverride rgb;
    rgb.mode = 1;
    rgb.red = 10;
    rgb.green = 20;
    rgb.blue = 30;
    context->setColorOverride(rgb);
    OdCmEntityColor color;
    // By level with no level would be refused by the base context. The RGB override takes the
    // place of the element's colour, so the call succeeds with 10, 20, 30.
    ASSERT_TRUE(context->getColor(dgn::symbology::kColorByLevel, color, OdDgLevelTableRecordPtr(), true));
    EXPECT_EQ(color, OdCmEntityColor(10, 20, 30));
    context->setColorOverrideFlag(false);
    EXPECT_EQ(context->getColorOverride().red, 10);  // the value stays readable

    OdGiContextForDgDatabaseToPlotStyleSupport::WeightOverride width;
    // Mode 1 means a width. The weight of 20 is filled in on purpose: it must be ignored in this
    // mode, so the element's 6 comes back, and it takes effect once the mode is 0.
    width.mode = 1;
    width.weight = 20;
    context->setLineWeightOverride(width);
    OdUInt32 weight = 0;
    ASSERT_TRUE(context->getLineWeight(6, weight, d.level, false, true));
    EXPECT_EQ(weight, 6u);  // a width override keeps the element's own weight
    width.mode = 0;
    context->setLineWeightOverride(width);
    ASSERT_TRUE(context->getLineWeight(6, weight, d.level, false, true));
    EXPECT_EQ(weight, 20u);
    context->setDatabase(nullptr);
}

TEST(DrawingContexts, OutlivesItsDatabase) {
    OdGiContextForDgDatabasePtr context = OdGiContextForDgDatabase::create();
    {
        // The design lives in this inner block. Its end destroys the database, whose goodbye
        // clears the holder's pointer while the context lives on.
        Design d;
        context->setDatabase(d.db.get());
        context->setDatabase(d.db.get());  // again: still bound once
        EXPECT_EQ(context->database(), d.db.get());
    }
    EXPECT_EQ(context->database(), nullptr);
    EXPECT_EQ(context->getDatabase(), nullptr);
    // Both outputs start from values that no call here would produce (77 and 99), so finding them
    // unchanged shows that a refused query leaves its output alone. Colour 3 is a plain index,
    // which shows that being unbound is enough for a refusal.
    OdCmEntityColor color = indexColor(77);
    EXPECT_FALSE(context->getColor(3, color, OdDgLevelTableRecordPtr(), true));
    EXPECT_EQ(color, indexColor(77));
    OdUInt32 out = 99;
    EXPECT_FALSE(context->getLineWeight(3, out, OdDgLevelTableRecordPtr(), true, true));
    EXPECT_FALSE(context->getLineStyle(3, out, OdDgLevelTableRecordPtr(), true));
    EXPECT_EQ(out, 99u);
    context.release();  // destroyed after its database: must not touch it (ASan)
}

TEST(DrawingContexts, UnboundAndWithoutLevel) {
    Design d;
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    OdCmEntityColor color = indexColor(77);
    // A level alone is not enough: without a database even a plain index is refused. The next
    // query is the opposite case, a bound context asked for by level without a level.
    EXPECT_FALSE(context.getColor(3, color, d.level, true));
    context.setDatabase(d.db.get());
    EXPECT_FALSE(context.getColor(dgn::symbology::kColorByLevel, color, OdDgLevelTableRecordPtr(), true));
    EXPECT_EQ(color, indexColor(77));
    OdUInt32 out = 0;
    EXPECT_FALSE(context.getLineStyle(dgn::symbology::kStyleByLevel, out, OdDgLevelTableRecordPtr(), true));
    ASSERT_TRUE(context.getLineStyle(dgn::symbology::kStyleByLevel, out, d.level, true));
    EXPECT_EQ(out, 2u);
    // The output still holds the level's 2, so the 0 that follows was written by this call: by
    // cell with nothing pushed is a successful answer of 0.
    ASSERT_TRUE(context.getLineStyle(dgn::symbology::kStyleByCell, out, d.level, true));
    EXPECT_EQ(out, 0u);
    context.setDatabase(nullptr);
}

// ---- hostile symbology ----

TEST_F(Drawing, HostileSymbology) {
    // Colour indexes far outside the table resolve to their low byte without reading past it.
    for (OdUInt32 color : {0x12345678u, 0xFFFFFF00u, 0x80000000u, 256u * 300u}) {
        // For 0x12345678 the low byte is 0x78, so index 120; the other three values end in a zero
        // byte and give index 0. 0xFFFFFF00 is close to the by-level and by-cell values but equals
        // neither, so it must be handled as an ordinary index.
        OdCmEntityColor out;
        ASSERT_TRUE(context_.getColor(color, out, d_.level, true)) << color;
        EXPECT_EQ(out, indexColor(static_cast<OdUInt16>(color & 0xFF))) << color;
    }
    // A level entry id that names no level: the by-level traits stay unset.
    OdSmartPtr<OdDgLine2d> lost = d_.line();
    // The setter accepts an id that no level has: it is kept in the header while the element's
    // level becomes null. By-level colour and weight then have nothing to resolve against and are
    // not set.
    lost->setLevelEntryId(987654);
    EXPECT_TRUE(lost->getLevelId().isNull());
    const std::string lines = setLines(drawLog(&context_, lost.get()));
    EXPECT_EQ(lines.find("trueColor"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("lineWeight"), std::string::npos) << lines;
    // A weight stored outside the setter's range reaches the traits unchanged, never read as an
    // index.
    Design::impl(lost).header().displayData()->lineWeight = 1000;
    // The value is written into the record directly because setLineWeight refuses 32 and above. It
    // is not by level, so the missing level no longer matters and a lineWeight line appears where
    // there was none before.
    EXPECT_NE(drawLog(&context_, lost.get()).find("lineWeight 1000"), std::string::npos);

    // Cells nest 64 deep at most: a deeper push is refused and the top stays the deepest cell's.
    for (std::size_t i = 0; i < dgn::symbology::kMaxCellDepth; ++i)
        ASSERT_TRUE(context_.pushByCell(static_cast<OdUInt32>(i), 0, 0));
    // The loop above pushed colours 0 to 63, which fills the stack. This push must leave it alone,
    // so by cell still gives 63 and not 200. A caller may pop only after a push that answered
    // true, or it would remove an outer cell's entry.
    EXPECT_FALSE(context_.pushByCell(200, 0, 0));
    EXPECT_EQ(context_.byCellDepth(), dgn::symbology::kMaxCellDepth);
    OdCmEntityColor top;
    ASSERT_TRUE(context_.getColor(dgn::symbology::kColorByCell, top, d_.level, true));
    EXPECT_EQ(top, indexColor(63));
    // Runs 65 times for 64 entries: the last pop finds the stack empty and must do nothing.
    for (std::size_t i = 0; i <= dgn::symbology::kMaxCellDepth; ++i) context_.popByCell();
    EXPECT_EQ(context_.byCellDepth(), 0u);
}

// ---- the property accessors ----

TEST(GraphicsElementProperties, WithoutDisplayRecord) {
    OdSmartPtr<OdDgLine2d> e = OdDgLine2d::createObject();
    // A new line has a display record; this one goes without.
    Design::impl(e).header().freeDisplayData();
    ASSERT_FALSE(Design::impl(e).header().hasDisplayData());
    // None of these four calls reports an error; with no record to hold the values they are
    // dropped, and the getters below answer with defaults.
    e->setColorIndex(4);
    e->setLineWeight(3);
    e->setPriority(5);
    e->setElementClass(2);
    // Without a record, colour, weight and style read as by level, the graphics group as -1 and
    // class and priority as 0. The flag getters do not share one default: bits 11 and 14 read
    // true, while bit 12 and the invisible flag read false.
    EXPECT_EQ(e->getColorIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(e->getLineWeight(), -1);
    EXPECT_EQ(e->getGraphicsGroup(), -1);
    EXPECT_EQ(e->getLineStyleEntryId(), 0x7FFFFFFF);
    EXPECT_EQ(e->getElementClass(), 0u);
    EXPECT_EQ(e->getPriority(), 0);
    EXPECT_TRUE(e->getPropertiesBit11());
    EXPECT_TRUE(e->getPropertiesBit14());
    EXPECT_FALSE(e->getPropertiesBit12());
    EXPECT_FALSE(e->getInvisibleFlag());
}

TEST(GraphicsElementProperties, SettersKeepWhatTheyRefuse) {
    OdSmartPtr<OdDgLine2d> e = OdDgLine2d::createObject();
    Design::impl(e).header().createDisplayData();
    e->setLineWeight(7);
    // 32 is one past the largest weight, 31, and -3 one below the by-cell value, -2, which is
    // accepted further down. A refused value leaves the earlier 7 in place; it is not clamped.
    for (OdInt32 refused : {32, -3}) {
        e->setLineWeight(refused);
        EXPECT_EQ(e->getLineWeight(), 7) << refused;
    }
    e->setLineWeight(-2);
    EXPECT_EQ(e->getLineWeight(), -2);
    e->setGraphicsGroup(12);
    // One more than a 16-bit number can hold. Stored without the check it would wrap to 0; instead
    // the earlier 12 stays.
    e->setGraphicsGroup(65536);
    EXPECT_EQ(e->getGraphicsGroup(), 12);
    // One past the limit of ten million, so the priority keeps its 0; the limit itself, here with
    // a minus sign, is accepted.
    e->setPriority(10000001);
    EXPECT_EQ(e->getPriority(), 0);
    e->setPriority(-10000000);
    EXPECT_EQ(e->getPriority(), -10000000);
    // Sets a high bit before the class changes, so there is something to lose if the setter wrote
    // over the whole word.
    e->setPropertiesBit15(true);
    const OdUInt16 before = Design::impl(e).header().displayData()->properties;
    // The class takes the low four bits of the properties: 0x13 & 0xF = 3. The 0x10 must not spill
    // into the bits above, which are compared with their earlier state through the mask 0xFFF0.
    e->setElementClass(0x13);
    EXPECT_EQ(e->getElementClass(), 3u);
    EXPECT_EQ(Design::impl(e).header().displayData()->properties & 0xFFF0, before & 0xFFF0);
}

TEST(GraphicsElementProperties, SettersNeedWriteAccess) {
    Design d;
    OdSmartPtr<OdDgLine2d> line = d.line();
    const OdDgElementId id = line->elementId();
    // The writable pointer is given up before the element is opened again, so the pointer obtained
    // below has read access alone.
    line.release();
    OdDgElementPtr read = id.openElement(OdDg::kForRead);
    auto* e = static_cast<OdDgGraphicsElement*>(read.get());
    EXPECT_EQ(errorCode([&] { e->setColorIndex(1); }), 62);
    EXPECT_EQ(errorCode([&] { e->setLineWeight(1); }), 62);
    EXPECT_EQ(errorCode([&] { e->setPriority(1); }), 62);
    EXPECT_EQ(errorCode([&] { e->setElementClass(1); }), 62);
    // Still the by-level weight that line() stored: the refused calls failed before they changed
    // anything.
    EXPECT_EQ(e->getLineWeight(), -1);
}

}  // namespace

namespace {

// ---- look-ups by entry id ----

TEST(EntryIdLookups, CachedAnswersMatchTheWalk) {
    Design d;
    // The reference answer: the level table itself is asked each time. The function below asks the
    // database by entry id, and the two must agree at each step of the test.
    const auto walk = [&](OdUInt32 entry) { return d.db->getLevelTable()->getAt(entry); };
    const auto cached = [&](OdUInt32 entry) {
        return d.db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, entry);
    };
    const auto same = [&](const char* step) {
        // Each id is asked twice, because a second answer may come from what the first one left
        // behind. The list mixes the design's own level with ids such as 4321 that may name none,
        // so misses are compared as well as hits.
        for (OdUInt32 entry : {d.levelEntry, 64u, 7u, 8u, 4321u}) {
            EXPECT_EQ(cached(entry), walk(entry)) << step << " entry " << entry;
            EXPECT_EQ(cached(entry), walk(entry)) << step << " entry " << entry << " (asked again)";
        }
    };
    same("as made");
    OdDgLevelTablePtr table = d.db->getLevelTable(OdDg::kForWrite);
    OdDgLevelTableRecordPtr added = OdDgLevelTableRecord::createObject();
    added->setName(OdString(u"Added"));
    table->add(added.get());
    const OdUInt32 addedEntry = added->getLevelEntryId();
    // Asked right after the add. Had a null answer been remembered for this id during the first
    // round, it must not hide the new record.
    EXPECT_FALSE(cached(addedEntry).isNull());
    same("after an add");
    added.release();
    table.release();
    // The new pointer takes its reference before the design's own is released, so the record stays
    // open in between. From here on d.level is null and d.levelEntry is what remains to ask with.
    OdDgElementPtr walls = d.level.get();
    d.level.release();
    walls->upgradeToWrite();
    ASSERT_EQ(walls->erase(), eOk);
    walls.release();
    // The table no longer yields an erased level. The comparison that follows therefore requires
    // null from the look-up by entry id too, even though it found this record before the erase.
    EXPECT_TRUE(walk(d.levelEntry).isNull());
    same("after an erase");
}

}  // namespace

namespace {

// ---- levels of elements ----

TEST(LevelUse, CountsFollowTheElements) {
    Design d;
    OdDgLevelTablePtr table = d.db->getLevelTable(OdDg::kForWrite);
    OdDgLevelTableRecordPtr other = OdDgLevelTableRecord::createObject();
    other->setName(OdString(u"Other"));
    table->add(other.get());
    table.release();
    // Reads the count kept in the level's own record, through an unchecked cast; the pointer must
    // be a non-null level.
    const auto count = [](const OdDgLevelTableRecordPtr& level) {
        return static_cast<CDGLevel*>(level->impl())->usageCount;
    };
    const auto used = [](const OdDgLevelTableRecordPtr& level) {
        return (static_cast<CDGLevel*>(level->impl())->flags & dgn::levelflags::kUsed) != 0;
    };
    OdSmartPtr<OdDgLine2d> a = d.line();
    OdSmartPtr<OdDgLine2d> b = d.line();
    // line() sets the level once on each of two elements, so the count is 2: joining the model and
    // setting the level do not count twice.
    EXPECT_EQ(count(d.level), 2);
    EXPECT_TRUE(used(d.level));

    // The move takes one from the old level and gives one to the new: Walls goes from 2 to 1 and
    // Other from 0 to 1. Moving back restores both, and Other loses its used flag on reaching 0.
    a->setLevelEntryId(other->getLevelEntryId());
    EXPECT_EQ(a->getLevelId(), other->elementId());  // not the level it was looked up on before
    EXPECT_EQ(count(d.level), 1);
    EXPECT_EQ(count(other), 1);
    a->setLevelEntryId(d.levelEntry);  // and back: as they were
    EXPECT_EQ(count(d.level), 2);
    EXPECT_EQ(count(other), 0);
    EXPECT_FALSE(used(other));  // the last element left it

    a->setLevelEntryId(d.levelEntry);  // the same level: nothing counted
    EXPECT_EQ(count(d.level), 2);
    // An entry id no level has: kept in the header, no level, the old level counts one less.
    b->setLevelEntryId(4321);
    EXPECT_EQ(b->getLevelEntryId(), 4321u);
    EXPECT_TRUE(b->getLevelId().isNull());
    EXPECT_EQ(count(d.level), 1);
    // The last element leaves Walls for an id without a level: the count reaches 0, not less, and
    // the used flag goes off with it.
    a->setLevelEntryId(4321);
    EXPECT_EQ(count(d.level), 0);
    EXPECT_FALSE(used(d.level));

    // Outside a database only the header changes.
    OdSmartPtr<OdDgLine2d> loose = OdDgLine2d::createObject();
    Design::impl(loose).header().createDisplayData();
    loose->setLevelEntryId(d.levelEntry);
    EXPECT_EQ(loose->getLevelEntryId(), d.levelEntry);
    EXPECT_EQ(count(d.level), 0);
}

TEST(StringLinkages, FirstOfTheIdOnly) {
    OdSmartPtr<OdDgLine2d> e = OdDgLine2d::createObject();
    CDGElementGeneral& g = Design::impl(e);
    g.setStringLinkage(7, OdString());  // nothing to erase: nothing changes
    EXPECT_TRUE(g.getStringLinkage(7).isEmpty());
    EXPECT_EQ(g.linkageMap().size(), 0u);
    // The first real value creates the linkage. The two arguments are the string's own id and its
    // text; the linkage itself is found under 22226, whichever string it holds.
    g.setStringLinkage(7, OdString(u"abc"));
    OdDgAttributeLinkagePtrArray strings;
    g.getLinkagesById(22226, strings);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0]->getData().size() + 4, 24u);  // 20 bytes of content rounded up to 8
    // The same string id again replaces the text in place of the old one, and the empty string
    // afterwards takes the linkage's text away.
    g.setStringLinkage(7, OdString(u"replaced"));
    EXPECT_EQ(g.getStringLinkage(7), OdString(u"replaced"));
    g.setStringLinkage(7, OdString());
    EXPECT_TRUE(g.getStringLinkage(7).isEmpty());
}

}  // namespace

namespace {

// ---- the visibility overrule ----

class Hider : public OdDgVisibilityOverrule {
public:
    // Answers true whatever the element's own bit says, so a true result can be told from the
    // element's own false. The counter shows when the overrule was asked at all.
    bool getInvisibleFlag(const OdDgGraphicsElement*) override {
        ++gets;
        return true;
    }
    void setInvisibleFlag(OdDgGraphicsElement* element, bool on) override {
        told.push_back(on);
        // Handing the call on to the base class is what sets the element's own bit. Without it the
        // overrule would hear the change but the element would not keep it.
        OdDgVisibilityOverrule::setInvisibleFlag(element, on);
    }
    int gets = 0;
    std::vector<bool> told;
};

TEST(VisibilityOverrule, AnswersForTheElementAndHearsItsSets) {
    OdSmartPtr<OdDgLine2d> e = OdDgLine2d::createObject();
    Design::impl(e).header().createDisplayData();
    // Static, so the address registered below stays valid for as long as the registration could
    // refer to it.
    static OdStaticRxObject<Hider> hider;
    EXPECT_FALSE(e->getInvisibleFlag());  // no overrule: the element's own bit
    OdRxOverrule::addOverrule(OdDgLine2d::desc(), &hider);
    // Registering is not enough by itself: the general switch must be on too. Both affect the
    // whole process, so the test turns the switch off and removes the overrule before it ends.
    OdRxOverrule::setIsOverruling(true);
    EXPECT_TRUE(e->getInvisibleFlag());
    // This getter reads the element's own bit past the overrule, so it still answers false here
    // and does not raise the counter.
    EXPECT_FALSE(e->getInvisibleFlagDefault());
    e->setInvisibleFlag(false);
    e->setInvisibleFlag(true);
    EXPECT_EQ(hider.told, (std::vector<bool>{false, true}));
    EXPECT_TRUE(e->getInvisibleFlagDefault());  // the own bit is set as well
    OdRxOverrule::setIsOverruling(false);
    EXPECT_EQ(hider.gets, 1);
    EXPECT_TRUE(e->getInvisibleFlag());  // overruling off: the own bit again, the overrule unasked
    EXPECT_EQ(hider.gets, 1);
    OdRxOverrule::removeOverrule(OdDgLine2d::desc(), &hider);
}

}  // namespace

namespace {

// ---- the extents extension ----

TEST(GraphicsElementExtension, ExtentsFromTheStoredRange) {
    OdSmartPtr<OdDgLine2d> e = OdDgLine2d::createObject();
    Design::impl(e).header().freeDisplayData();  // a new line has one
    // queryX hands over a reference of its own; attaching takes it without adding another, so the
    // pointer releases it exactly once.
    OdRxObjectPtr found(e->queryX(OdDgGraphicsElementPE::desc()), cadkit::kAttach);
    auto* pe = dynamic_cast<OdDgGraphicsElementPE*>(found.get());
    ASSERT_NE(pe, nullptr);
    OdGeExtents3d box;
    // A null element gives the same error code as an element without a record, so a caller handles
    // both in one way.
    EXPECT_EQ(pe->getExtents(nullptr, box), eInvalidExtents);
    EXPECT_EQ(pe->getExtents(e.get(), box), eInvalidExtents);  // no display record
    Design::impl(e).header().createDisplayData();
    // Low corner first, then sizes: the high corner is -5 + 10 = 5, 2 + 3 = 5 and 0 + 0 = 0.
    const OdInt64 range[6] = {-5, 2, 0, 10, 3, 0};
    ASSERT_EQ(Design::impl(e).header().setRange(range), eOk);
    ASSERT_EQ(pe->getExtents(e.get(), box), eOk);
    EXPECT_EQ(box.minPoint(), OdGePoint3d(-5, 2, 0));
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(5, 5, 0));
    // The high x becomes -5 - 50 = -55, below the low x of -5. It is written directly into the
    // record and must be reported as invalid, not returned as an inverted box.
    Design::impl(e).header().displayData()->range[3] = -50;  // a negative size: low past high
    EXPECT_EQ(pe->getExtents(e.get(), box), eInvalidExtents);
}

}  // namespace

namespace {

// ---- materials ----

TEST_F(Drawing, MaterialOfTheInternalLinkage) {
    OdDgMaterialTablePtr table = d_.db->getMaterialTable(OdDg::kForWrite);
    ASSERT_TRUE(table);
    OdDgMaterialTableRecordPtr material = OdDgMaterialTableRecord::createObject();
    material->setName(OdString(u"Brick"));
    table->add(material.get());
    const OdUInt64 handle = material->elementId().getHandle();
    // Prepares an element in the order the cases need: display record, membership of the model,
    // then the linkage. The target is a plain handle value, which is resolved against the
    // element's database.
    const auto withLinkage = [&](OdDgElementPtr e, OdUInt64 target) {
        Design::impl(e).header().createDisplayData();
        d_.model->addElement(e.get());
        OdDgInternalMaterialLinkagePtr link = OdDgInternalMaterialLinkage::create();
        link->setMaterialId(target);
        e->addLinkage(dgn::linkageids::kFill, link.get());
        return e;
    };
    struct Case {
        const char* what;
        OdDgElementPtr element;
        bool material;
    };
    // The second handle does exist but belongs to the level, so finding an object is not enough:
    // it has to be a material. The third is a valid material on an element kind that takes none.
    const Case cases[] = {
        {"a shape naming the material", withLinkage(OdDgShape2d::createObject().get(), handle), true},
        {"a shape naming what is no material",
         withLinkage(OdDgShape2d::createObject().get(), d_.level->elementId().getHandle()), false},
        {"a line cannot carry one", withLinkage(OdDgLine2d::createObject().get(), handle), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = drawLog(&context_, c.element.get());
        EXPECT_EQ(log.find("set material " + material->elementId().getHandle().ascii().toUtf8()) != std::string::npos,
                  c.material)
            << log;
    }
}

}  // namespace

namespace {

// The material by name and the white material, each against what beats it.
TEST_F(Drawing, MaterialsByNameAndTheWhiteMaterial) {
    // Before the design holds a material of its own, a white shape draws with the white material.
    ASSERT_TRUE(d_.db->impl()->whiteMaterial && d_.db->impl()->whiteMaterial->isDatabaseResident());
    // The design's own white material is identified in the log by its handle, as a named material
    // is.
    const std::string white = d_.db->impl()->whiteMaterial->elementId().getHandle().ascii().toUtf8();
    OdSmartPtr<OdDgShape2d> first = OdDgShape2d::createObject();
    Design::impl(first).header().createDisplayData();
    d_.model->addElement(first.get());
    // Index 0 is the white that selects this material; the shape has no fill and no material
    // linkage that could take precedence.
    first->setColorIndex(0);
    EXPECT_NE(drawLog(&context_, first.get()).find("set material " + white + "\n"), std::string::npos);

    OdDgMaterialTablePtr table = d_.db->getMaterialTable(OdDg::kForWrite);
    ASSERT_TRUE(table);
    OdDgMaterialTableRecordPtr brick = OdDgMaterialTableRecord::createObject();
    brick->setName(OdString(u"Brick"));
    table->add(brick.get());
    const std::string named = brick->elementId().getHandle().ascii().toUtf8();

    struct Spec {
        OdUInt32 color = 0;
        std::vector<const char16_t*> names;
        OdUInt64 internal = 0;  // an internal material linkage's handle, 0 for none
        // Because 0 stands for no linkage, a fill of colour 0 cannot be asked for through this
        // structure; likewise an internal handle of 0 adds none.
        OdUInt32 fill = 0;      // a fill colour linkage's colour, 0 for none
    };
    const auto make = [&](OdDgElementPtr e, const Spec& spec) {
        Design::impl(e).header().createDisplayData();
        d_.model->addElement(e.get());
        auto* general = dynamic_cast<CDGElementGeneral*>(e->impl());
        general->setColorIndex(spec.color);
        if (spec.internal) {
            OdDgInternalMaterialLinkagePtr link = OdDgInternalMaterialLinkage::create();
            link->setMaterialId(spec.internal);
            e->addLinkage(dgn::linkageids::kFill, link.get());
        }
        if (spec.fill) {
            OdDgFillColorLinkagePtr link = OdDgFillColorLinkage::create();
            link->setFillColor(spec.fill);
            e->addLinkage(dgn::linkageids::kFill, link.get());
        }
        // The names are attached in the order given, one linkage each, so a case can place an
        // unknown name ahead of a known one.
        for (const char16_t* name : spec.names) {
            OdDgMaterialLinkagePtr link = OdDgMaterialLinkage::createObject();
            link->setMaterialName(OdString(name));
            e->addLinkage(dgn::linkageids::kMaterial, link.get());
        }
        return e;
    };
    const auto shape = [&](const Spec& spec) { return make(OdDgShape2d::createObject().get(), spec); };
    const OdUInt64 notAMaterial = d_.level->elementId().getHandle();
    struct Case {
        const char* what;
        OdDgElementPtr element;
        std::string material;  // empty: none
    };
    // The cases fix an order of precedence. An internal linkage that names a real material is
    // tested above; when it names none, the material names are tried, and an unknown one is passed
    // over for the next. White comes last, and only for a white shape without a coloured fill:
    // text and lines get nothing.
    const Case cases[] = {
        {"a white shape", shape({}), white},
        {"a green shape", shape({3, {}, 0, 0}), ""},
        {"a white shape with a coloured fill", shape({0, {}, 0, 6}), ""},
        {"a white text", make(OdDgText2d::createObject().get(), {}), ""},
        {"a white line cannot carry one", make(OdDgLine2d::createObject().get(), {}), ""},
        {"a green shape naming a material", shape({3, {u"Brick"}, 0, 0}), named},
        {"an unknown name, then a known one", shape({3, {u"Nowhere", u"Brick"}, 0, 0}), named},
        {"an internal linkage to no material, then the name", shape({0, {u"Brick"}, notAMaterial, 0}), named},
        {"a white shape naming an unknown material", shape({0, {u"Nowhere"}, 0, 0}), white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = drawLog(&context_, c.element.get());
        const size_t at = log.find("set material ");
        if (c.material.empty()) {
            EXPECT_EQ(at, std::string::npos) << log;
        } else {
            ASSERT_NE(at, std::string::npos) << log;
            // 13 is the length of "set material ". Taking one character more than the handle and
            // expecting a newline there makes the whole handle match, so a longer one that begins
            // the same way fails.
            EXPECT_EQ(log.substr(at + 13, c.material.size() + 1), c.material + "\n") << log;
        }
    }
}

}  // namespace
