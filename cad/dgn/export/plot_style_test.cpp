// Plot styles handed over by fake plot-style services: the table's records and maps, the
// criteria's tests in their order, the merge of matching sections, text substitution, the
// internal plot styles and their container, the scoped fix of the context's overrides, and a
// design converted to PNG under a table that recolours one level (pixels read by netpbm).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cadkit/config.h"
#include "cadkit/gi_recorder.h"
#include "draw/plot_style.h"
#include "export/conversions.h"
#include "cells/cell_classes.h"
#include "geometry/elements.h"
#include "tables/level.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"
#include "text/text_nodes.h"

namespace {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so kEnv must not be freed here. The call hands back the base pointer
// it was given, hence the cast; the tests keep kEnv to reach the host and its files.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using O = OdDgSymbologyOverride;
using TablePtr = OdSmartPtr<OdDgPsPlotStyleImpl>;

// Tables are held as the implementation class because the tests call applyToElement,
// matchesCriteria and applySection on it. The returned pointer has to hold its own reference, as
// the local one lets go on return.
TablePtr newTable() {
    const OdDgPsPlotStylePtr table = OdDgPsPlotStyle::createObject();
    return TablePtr(static_cast<OdDgPsPlotStyleImpl*>(table.get()));
}

// A 2D design with the levels "AB" and "A", a line on "AB" (colour 5, weight 4, class 0) and a
// context bound to it.
struct Design : dgn::testing::MemoryDesign {
    // The base builds the design, and the member initialisers below create the context and the
    // empty table, before this body runs. The levels come first because the line takes the entry
    // id of one of them.
    Design() : MemoryDesign(false) {
        ab = level(u"AB");
        a = level(u"A");
        OdDgLine2dPtr l = OdDgLine2d::createObject();
        l->setStartPoint({0, 0});
        l->setEndPoint({100, 0});
        add(l);
        l->setLevelEntryId(ab);
        l->setColorIndex(5);
        l->setLineWeight(4);
        line = OdDgGraphicsElementPtr(l.get());
        context->setDatabase(db.get());
    }
    // This body runs before the members and the base are destroyed, so the context lets go of the
    // database while the database still exists.
    ~Design() { context->setDatabase(nullptr); }
    // Adds a level and answers its entry id, read after the record has joined the table. Elements
    // name their level by this id, while the table's criteria name it by its text.
    OdUInt32 level(const char16_t* name) {
        OdDgLevelTableRecordPtr r = OdDgLevelTableRecord::createObject();
        r->setName(OdString(name));
        db->getLevelTable(OdDg::kForWrite)->add(r.get());
        return r->getLevelEntryId();
    }
    // The result the table leaves on the element.
    OdDgPlotStyleResult evaluate(OdDgElement* e, OdUInt8* changed = nullptr) {
        // Starts at 0 so that a 1 afterwards can only come from the table.
        OdUInt8 c = 0;
        table->applyToElement(e, db.get(), context.get(), c);
        if (changed) *changed = c;
        // applyToElement leaves its result as the top draw override of the element. The cast down
        // relies on that override being an OdDgPlotStyleResult. With nothing pushed the pointer is
        // null and a default result is answered.
        const dgn::DrawOverride* top = e->impl()->topDrawOverride();
        const OdDgPlotStyleResult result = top ? static_cast<const OdDgPlotStyleResult&>(*top) : OdDgPlotStyleResult();
        // The result was copied first because the pointer leads into the element's own overrides.
        // The pop leaves the element as it was, so that a second evaluate of it does not start on
        // top of this result.
        e->impl()->popDrawOverride();
        return result;
    }
    OdUInt32 ab = 0, a = 0;
    OdDgGraphicsElementPtr line;
    OdGiContextForDgDatabaseToPlotStyleSupportPtr context = OdGiContextForDgDatabaseToPlotStyleSupport::create();
    // A table for each Design, so the sections one test appends do not reach another.
    TablePtr table = newTable();
};

// Builds a section that can match: fill sets the tests, act the overrides. An empty act is
// skipped, which leaves a section that selects elements but changes nothing.
OdDgPlotStyleSection section(std::function<void(OdDgPlotStyleCriteria&)> fill, std::function<void(O&)> act = {}) {
    OdDgPlotStyleSection s;
    // New criteria start inactive and match no element whatever tests they hold, so the flag is
    // cleared before fill runs.
    s.criteria.inactive = 0;
    fill(s.criteria);
    if (act) act(s.symbology);
    return s;
}

TEST(PlotStyleTable, MapsSectionsAndDefaultWeight) {
    OdDgPsPlotStylePtr t = OdDgPsPlotStyle::createObject();
    // Values no lookup would give: a failed getWeight has to leave the caller's width alone, which
    // the -1 below shows.
    double width = -1;
    OdUInt32 value = 7, weight = 0;
    EXPECT_FALSE(t->getWeight(3, false, width, value));
    EXPECT_EQ(width, -1);
    for (OdUInt32 w : {0u, 3u, 31u}) {
        ASSERT_TRUE(t->getWeight(w, true, width, value));
        // The default width grows with the weight: 0 gives 0.25, 3 gives 2.95 and 31 gives 28.15.
        // It is answered only when the second argument allows it, as the refused call above shows.
        EXPECT_DOUBLE_EQ(width, w * 0.9 + 0.25) << w;
        EXPECT_EQ(value, 0u);
    }
    // The weight is the last argument and is the key; width and value come before it. This line
    // maps weight 5 to width 1.5 and value 2.
    t->setWeight(1.5, 2, 5);
    t->setWeight(0.7, 1, 2);
    // The default for weight 5 would be 4.75, so 1.5 can only come from the map.
    ASSERT_TRUE(t->getWeight(5, true, width, value));  // the map before the default
    EXPECT_EQ(width, 1.5);
    EXPECT_EQ(value, 2u);
    // Weight 5 was entered before weight 2, yet index 0 answers weight 2: the index follows the
    // sorted keys and not the order of entry.
    ASSERT_TRUE(t->getWeightAt(0, width, value, weight));  // key order
    EXPECT_EQ(weight, 2u);
    // Two entries end at index 1. Index 2 fails and leaves the outputs as the last good call set
    // them, so a caller has to look at the answer first.
    EXPECT_FALSE(t->getWeightAt(2, width, value, weight));
    EXPECT_EQ(weight, 2u);

    t->setTextSubstitution(OdString(u"PRELIMINARY"), OdString(u"ISSUED"));
    EXPECT_EQ(t->substituteText(OdString(u"PRELIMINARY")), OdString(u"ISSUED"));
    // The comparison minds case, and a text without a substitution comes back unchanged.
    EXPECT_EQ(t->substituteText(OdString(u"preliminary")), OdString(u"preliminary"));

    EXPECT_FALSE(t->hasPenEntries());
    OdDgPlotStylePenEntry pen;
    pen.defined = true;
    t->setPen(pen, 4);
    EXPECT_TRUE(t->hasPenEntries());

    OdDgPlotStyleSection named;
    named.name = OdString(u"walls");
    t->appendSection(named);
    t->setSection(5, OdDgPlotStyleSection());  // past the end: nothing
    t->removeSection(5);
    // Still one section: setting at index 5 did not grow the list, and removing there did not take
    // the last section.
    ASSERT_EQ(t->getSectionCount(), 1u);
    EXPECT_EQ(t->getSection(0).name, OdString(u"walls"));
    // An index past the end answers a fresh section and not an error. It is inactive, so
    // evaluating it would match nothing.
    const OdDgPlotStyleSection fresh = t->getSection(1);
    EXPECT_TRUE(fresh.name.isEmpty());
    EXPECT_EQ(fresh.criteria.inactive, 1);
    // The field holds 73 although no override is set, so its value means something only after
    // isSet or anySet has been asked.
    EXPECT_EQ(fresh.symbology.fillStyle, 73);
    EXPECT_FALSE(fresh.symbology.anySet());
}

TEST(PlotStyleCriteria, TheTwelveTestsInOrder) {
    Design d;
    // The id ranges compare handles, so the cases below are built around the handle the line was
    // given.
    const auto h = static_cast<OdUInt32>(OdUInt64(d.line->elementId().getHandle()));
    struct Case {
        const char* what;
        std::function<void(OdDgPlotStyleCriteria&)> fill;
        bool matches;
    };
    // Each case is tried on the Design's line: type 3, level "AB", colour 5, weight 4, class 0, no
    // fill. Lists left empty are not tested, and those present must all hold. Criteria with no
    // test at all match nothing, and a model number counts only beside another test.
    const Case cases[] = {
        {"type", [](auto& c) { c.elementTypes = {3}; }, true},
        {"other type", [](auto& c) { c.elementTypes = {4}; }, false},
        {"pattern", [](auto& c) { c.levelNamePattern = OdString(u"A.*"); }, true},
        {"pattern that fails", [](auto& c) { c.levelNamePattern = OdString(u"B.*"); }, false},
        {"level name", [](auto& c) { c.levelNames = {OdString(u"AB")}; }, true},
        {"level name in other case", [](auto& c) { c.levelNames = {OdString(u"ab")}; }, false},
        {"colour", [](auto& c) { c.colors = {5}; }, true},
        {"other colour", [](auto& c) { c.colors = {6}; }, false},
        {"class", [](auto& c) { c.classes = {0}; }, true},
        {"other class", [](auto& c) { c.classes = {1}; }, false},
        {"line style without a record", [](auto& c) { c.lineStyleNames = {OdString(u"0")}; }, false},
        {"weight", [](auto& c) { c.weights = {4}; }, true},
        {"other weight", [](auto& c) { c.weights = {5}; }, false},
        {"no fill is fill 0", [](auto& c) { c.fillColors = {0}; }, true},
        {"fill colour", [](auto& c) { c.fillColors = {3}; }, false},
        {"id range",
         [h](auto& c) {
             // Both ends belong to the range, so a range of one handle matches its element.
             c.idRanges = {{h, h}};
         },
         true},
        {"other ids",
         [h](auto& c) {
             // Starts one past the line's handle, the nearest range that has to miss it.
             c.idRanges = {{h + 1, h + 9}};
         },
         false},
        {"model -1 after a test", [](auto& c) { c.elementTypes = {3}, c.models.numbers = {-1}; }, true},
        {"model alone", [](auto& c) { c.models.numbers = {-1}; }, false},
        {"other model", [](auto& c) { c.elementTypes = {3}, c.models.numbers = {0}; }, false},
        {"a failed test ends it", [](auto& c) { c.elementTypes = {4}, c.colors = {5}; }, false},
        {"a later failure too", [](auto& c) { c.elementTypes = {3}, c.colors = {5}, c.weights = {9}; }, false},
        {"every test present",
         [h](auto& c) {
             // Every list is filled with a value the line has, and the line's handle is the upper
             // end of its range. One wrong value anywhere would turn the answer to false.
             c.elementTypes = {3}, c.levelNamePattern = OdString(u".*B"), c.levelNames = {OdString(u"AB")};
             c.colors = {5}, c.classes = {0}, c.weights = {4}, c.fillColors = {0}, c.idRanges = {{0, h}};
             c.models.numbers = {-1};
         },
         true},
        {"no test", [](auto&) {}, false},
    };
    for (const Case& c : cases) {
        // New criteria for each case, so no test is left over from the case before.
        OdDgPlotStyleCriteria criteria;
        criteria.inactive = 0;
        c.fill(criteria);
        EXPECT_EQ(d.table->matchesCriteria(d.line.get(), d.db.get(), d.context.get(), criteria), c.matches) << c.what;
    }
    // Criteria never filled in stay inactive: the section does not match.
    OdDgPlotStyleSection never;
    // The type alone would match the line. The inactive flag, which is not cleared here, is what
    // keeps the section from applying.
    never.criteria.elementTypes = {3};
    OdDgPlotStyleResult result;
    OdUInt8 changed = 0;
    EXPECT_FALSE(d.table->applySection(d.line.get(), d.db.get(), d.context.get(), never, result, changed));
}

TEST(PlotStyleCriteria, LevelNamePatterns) {
    struct Case {
        const char16_t *pattern, *name;
        bool matches;
    };
    // These are not regular expressions. A ".*" beside a literal needs at least one character, so
    // "A.*" takes "AB" but not "A", and "A.*B" takes "AxB" but not "AB". A pattern without ".*"
    // matches a longer name that starts with it: "ABC" takes "ABCD" but not "ABC" itself.
    // Wildcards alone accept even an empty name.
    const Case cases[] = {
        {u"A.*", u"AB", true},   {u"A.*", u"A", false},        {u"A.*", u"BA", false},       {u".*B", u"AB", true},
        {u".*B", u"B", false},   {u".*X.*", u"AXB", true},     {u"A.*B", u"AxB", true},      {u"A.*B", u"AB", false},
        {u"ABC", u"ABCD", true}, {u"ABC", u"ABC", false},      {u".*", u"Q", true},          {u".*.*", u"", true},
        {u"a.*", u"AB", false},  {u"A.*C.*E", u"ABCDE", true}, {u"A.*C.*E", u"ABDE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dgn::plotstyle::matchLevelNamePattern(OdString(c.pattern), OdString(c.name)), c.matches)
            << OdString(c.pattern).toUtf8() << " on " << OdString(c.name).toUtf8();
}

TEST(PlotStyleEvaluation, SectionsMergeInOrderAndTextsAreSubstituted) {
    Design d;
    // Selects the Design's line by its element type; the texts added further down are not selected
    // by it.
    const auto lines = [](auto& c) { c.elementTypes = {3}; };
    d.table->appendSection(section(lines, [](O& o) { o.setLineColor({0, 2, 0}); }));
    d.table->appendSection(section(lines, [](O& o) {
        o.setLineColor({1, 0, 0x0000FF});
        o.setWeight({0, 9, 0});
    }));
    // Both sections match, but a new table's header stops at the first match. Colour index 2
    // stays, and the second section's weight 9 is not taken.
    OdDgPlotStyleResult r = d.evaluate(d.line.get());
    EXPECT_TRUE(r.symbology.isSet(O::kLineColor));
    EXPECT_EQ(r.symbology.lineColor.index, 2);  // the first match ends it
    EXPECT_FALSE(r.symbology.isSet(O::kWeight));

    // This is a copy, so the changed flag takes effect only once setHeader puts it back.
    OdDgPlotStyleHeader header = d.table->getHeader();
    header.continueAfterMatch = 1;
    d.table->setHeader(header);
    r = d.evaluate(d.line.get());
    // Mode 1 is the true-colour form of the second section, where the first gave an index in mode
    // 0. With the flag on, later sections win where both set a value.
    EXPECT_EQ(r.symbology.lineColor.mode, 1);  // the later section overwrites
    EXPECT_EQ(r.symbology.weight.number, 9);

    // An exclude merges nothing else of its section; a fill style clears an earlier fill colour.
    d.table->removeSection(1);
    // The higher index went first. In the other order the remaining section would move to index 0
    // and the second removal would fall past the end, where nothing happens.
    d.table->removeSection(0);
    d.table->appendSection(section(lines, [](O& o) { o.setFillColor({0, 4, 0}); }));
    d.table->appendSection(section(lines, [](O& o) {
        // Exclude drops the join style set beside it but does not end the walk: the section after
        // it still sets the fill mode.
        o.setExclude();
        o.setJoinStyle(1);
    }));
    d.table->appendSection(section(lines, [](O& o) { o.setFillStyle(2); }));
    OdUInt8 changed = 0;
    r = d.evaluate(d.line.get(), &changed);
    EXPECT_TRUE(r.symbology.isSet(O::kExclude));
    EXPECT_FALSE(r.symbology.isSet(O::kJoinStyle));
    EXPECT_FALSE(r.symbology.isSet(O::kFillColor));
    EXPECT_TRUE(r.symbology.isSet(O::kFillMode));
    // Fill style 2 arrives in the result as fill mode 0, under the flag kFillMode. The fill colour
    // of the first section is gone, so these two overrides depend on the order of the sections.
    EXPECT_EQ(r.symbology.fillMode, 0);
    // Stays 0 although colours, fills and an exclude were merged. It turns to 1 below, once a
    // section gives the line a display priority.
    EXPECT_EQ(changed, 0);
    d.table->appendSection(section(lines, [](O& o) { o.setDisplayPriority(30); }));
    r = d.evaluate(d.line.get(), &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(r.symbology.displayPriority, 30);

    d.table->setTextSubstitution(OdString(u"PRELIMINARY"), OdString(u"ISSUED"));
    // The sections above select lines, so these texts match none of them. Substitution therefore
    // works without a matching section.
    for (const char16_t* text : {u"PRELIMINARY", u"preliminary"}) {
        OdDgText2dPtr t = OdDgText2d::createObject();
        t->setText(OdString(text));
        d.add(t);
        r = d.evaluate(t.get());
        const bool substituted = OdString(text) == OdString(u"PRELIMINARY");
        EXPECT_EQ(r.textSubstituted, substituted) << OdString(text).toUtf8();
        // Without a substitution the string is empty, so textSubstituted is what tells whether to
        // use it.
        EXPECT_EQ(r.substitutedText, substituted ? OdString(u"ISSUED") : OdString());
    }
}

TEST(InternalPlotStyles, EqualityAndOneIdForEqualStyles) {
    using S = OdDgInternalPlotStyleImpl;
    struct Case {
        const char* what;
        std::function<void(S&)> a, b;
        bool equal;
    };
    // Each case fills two styles and says whether the container may treat them as one. A property
    // set on one side only makes them differ; so do two unequal screenings or texts.
    const Case cases[] = {
        {"nothing set", [](S&) {}, [](S&) {}, true},
        {"screening 50 and 60", [](S& s) { s.setScreening(50); }, [](S& s) { s.setScreening(60); }, false},
        {"one set", [](S& s) { s.setScreening(50); }, [](S&) {}, false},
        {"record modes differ",
         [](S& s) {
             // The two weight records share the width 1.0 and differ in their second value, which
             // does not count for equality.
             s.setWeightRecord({1.0, 0});
         },
         [](S& s) {
             s.setWeightRecord({1.0, 1});
         },
         true},
        {"widths 1.0 and 1.0005",
         [](S& s) {
             // Widths compare with a tolerance: a difference of 0.0005 is still equal here, while
             // 0.002 in the next case is not.
             s.setLineWeight({1, 0, 1.0});
         },
         [](S& s) {
             s.setLineWeight({1, 0, 1.0005});
         },
         true},
        {"widths 1.0 and 1.002",
         [](S& s) {
             s.setLineWeight({1, 0, 1.0});
         },
         [](S& s) {
             s.setLineWeight({1, 0, 1.002});
         },
         false},
        {"index colours",
         [](S& s) {
             // In mode 0 the index decides and the third value is ignored, so 9 against 8 is still
             // the same colour. The next case changes the index and differs.
             s.setColor({0, 3, 9});
         },
         [](S& s) {
             s.setColor({0, 3, 8});
         },
         true},
        {"other index",
         [](S& s) {
             s.setColor({0, 3, 9});
         },
         [](S& s) {
             s.setColor({0, 4, 9});
         },
         false},
        {"texts", [](S& s) { s.setText(OdString(u"x")); }, [](S& s) { s.setText(OdString(u"y")); }, false},
    };
    for (const Case& c : cases) {
        // Two new styles for each case, so that only the case's own functions set anything on
        // them.
        S a, b;
        c.a(a), c.b(b);
        EXPECT_EQ(dgn::plotstyle::plotStylesEqual(a, b), c.equal) << c.what;
    }

    Design d;
    OdDgPSTContainer* container = dgn::plotstyle::plotStyleContainer(d.db.get());
    ASSERT_NE(container, nullptr);
    OdDgInternalPlotStylePtr first = OdDgInternalPlotStyle::create(), second = OdDgInternalPlotStyle::create();
    first->style().setScreening(40);
    second->style().setScreening(40);
    // Stores the style on first sight and answers its id. The second style is another object with
    // equal content, so it gets the same id and the count stays at one.
    const OdDgElementId id = container->getPlotStyleId(first.get());
    EXPECT_EQ(container->getPlotStyleId(second.get()), id);
    EXPECT_EQ(container->stubCount(), 1u);
    // A style with nothing set is still a style of its own: it equals none of those stored and
    // takes a second stub.
    OdDgInternalPlotStylePtr other = OdDgInternalPlotStyle::create();
    EXPECT_NE(container->getPlotStyleId(other.get()), id);
    EXPECT_EQ(container->stubCount(), 2u);
    // The id opens as a plot style with the stored content, so it can be handed to traits in place
    // of the object.
    EXPECT_EQ(OdDgInternalPlotStyle::cast(id.openElement().get())->style().screening, 40);
}

TEST(PlotStyleColors, GreyFillAndStandardLineCodes) {
    O o;
    o.setFillColor({2, 0, 0});
    OdCmEntityColor c(100, 150, 200);
    ASSERT_TRUE(dgn::plotstyle::getPlotStyleFillColor(c, nullptr, o));
    // Grey takes the brightness and not the plain mean: 0.299 x 100 + 0.587 x 150 + 0.114 x 200 is
    // 140.75, and 140 is expected in each channel. The mean would be 150.
    EXPECT_EQ(c.red(), 140);
    EXPECT_EQ(c.green(), 140);
    EXPECT_EQ(c.blue(), 140);
    o.setLineColor({1, 0, 0x00302010});  // red in the low byte
    // Starts true so that the call has to clear it: a line colour in mode 1 is a colour and not a
    // request for grey.
    bool grey = true;
    ASSERT_TRUE(dgn::plotstyle::getPlotStyleLineColor(c, grey, o));
    EXPECT_FALSE(grey);
    EXPECT_EQ(c.red(), 0x10);
    EXPECT_EQ(c.blue(), 0x30);
    o.setLineColor({2, 0, 0});
    // In mode 2 the function answers false and raises the grey flag, so false does not mean that
    // nothing was asked for. Fill colours differ: there the same mode converts the colour itself.
    EXPECT_FALSE(dgn::plotstyle::getPlotStyleLineColor(c, grey, o));
    EXPECT_TRUE(grey);
    // A standard code is a single digit from 0 to 7. "07" would read as the number 7 but is
    // refused, as are 8 and the empty name.
    for (const auto& [name, ok] : std::vector<std::pair<const char16_t*, bool>>{
             {u"0", true}, {u"7", true}, {u"8", false}, {u"07", false}, {u"", false}}) {
        OdUInt32 n = 99;
        EXPECT_EQ(dgn::plotstyle::isStandardLineCode(OdString(name), n), ok) << OdString(name).toUtf8();
    }
}

TEST(PlotStyleFix, AppliesTheStyleToTheContextAndPutsItBack) {
    Design d;
    OdDgInternalPlotStylePtr style = OdDgInternalPlotStyle::create();
    style->style().setColor({1, 0, 0x0000FF});
    style->style().setLineWeight({0, 12, 0});
    style->style().setScreening(30);
    // The style is filled before it is stored, since the container compares content to choose the
    // id.
    const OdDgElementId id = dgn::plotstyle::plotStyleContainer(d.db.get())->getPlotStyleId(style.get());
    cadkit::record::GiRecorder rec(d.context.get());
    OdGiSubEntityTraits& traits = rec.subEntityTraits();
    // The fix finds its style through the traits, so the name has to be set before a fix is built
    // on them.
    traits.setPlotStyleName(kPlotStyleNameById, id.stub());
    {
        // Overrides last as long as the fix object does. The inner braces end its life, and
        // destroying it is what puts the context back.
        const OdDgContextSymbologyFix off(traits, false);  // no plot generation: nothing
        EXPECT_FALSE(off.isActive());
        EXPECT_FALSE(d.context->getColorOverrideFlag());
    }
    d.context->setPlotGeneration(true);
    {
        // The second argument marks the drawing of components. The style's colour and screening go
        // to the context, but its weight 12 does not.
        const OdDgContextSymbologyFix components(traits, true);
        EXPECT_TRUE(components.isActive());
        EXPECT_TRUE(d.context->getColorOverrideFlag());
        EXPECT_EQ(d.context->getColorOverride().red, 0xFF);
        EXPECT_TRUE(d.context->getScreeningOverrideFlag());
        EXPECT_FALSE(d.context->getLineWeightOverrideFlag());  // components keep their weights
        OdCmEntityColor c;
        // Colour index 5 is asked for, but the override answers in its place: the result is a true
        // colour and not an index.
        ASSERT_TRUE(d.context->getColor(5, c, OdDgLevelTableRecordPtr(), false));
        EXPECT_TRUE(c.isByColor());
        {
            // A second fix on the same traits, now for a whole element, adds the weight on top of
            // what the outer one set.
            const OdDgContextSymbologyFix whole(traits, false);
            EXPECT_TRUE(d.context->getLineWeightOverrideFlag());
            EXPECT_EQ(d.context->getLineWeightOverride().weight, 12u);
        }
        // The inner fix put back the state it found and did not clear everything: the weight goes,
        // since the outer fix had set none, and the colour stays.
        EXPECT_FALSE(d.context->getLineWeightOverrideFlag());
        EXPECT_TRUE(d.context->getColorOverrideFlag());  // the outer fix's
    }
    EXPECT_FALSE(d.context->getColorOverrideFlag());
    EXPECT_FALSE(d.context->getScreeningOverrideFlag());
    // A style named by layer has no stub to open, so the fix finds nothing to apply although plot
    // generation is still on.
    traits.setPlotStyleName(kPlotStyleNameByLayer, nullptr);
    const OdDgContextSymbologyFix none(traits, false);
    EXPECT_FALSE(none.isActive());
}

// Fills shown for a traits' plot style: a fill style forces them on while plotting a standard
// display, though the view (here none) hides them.
class FillProbe : public OdGiDrawable {
public:
    // Null stands for traits without a plot style.
    OdDbStub* style = nullptr;
    // Mutable because subWorldDraw is const and still has to record its answer for the test.
    mutable bool shown = false;
    // The plot style has to be on the traits before isFillDisplayed is asked, because the answer
    // depends on the style they name at that moment.
    bool subWorldDraw(OdGiWorldDraw* draw) const override {
        draw->subEntityTraits().setPlotStyleName(kPlotStyleNameById, style);
        shown = dgn::isFillDisplayed(draw);
        return true;
    }
};

TEST(PlotStyleFills, AFillStyleShowsFillsUnderPlotGeneration) {
    Design d;
    OdDgInternalPlotStylePtr filled = OdDgInternalPlotStyle::create(), colored = OdDgInternalPlotStyle::create();
    filled->style().setFillStyle(73);
    colored->style().setColor({1, 0, 0x0000FF});
    OdDgPSTContainer* container = dgn::plotstyle::plotStyleContainer(d.db.get());
    // The first case meets all three conditions: plot generation, a style with a fill style, and a
    // standard display. Each later case breaks one of them and expects no fill.
    const struct {
        const char* what;
        bool plotting;
        OdDgInternalPlotStyle* style;
        OdGiRegenType regen;
        bool shown;
    } cases[] = {
        {"fill style, plotting", true, filled.get(), kOdGiStandardDisplay, true},
        {"not plotting", false, filled.get(), kOdGiStandardDisplay, false},
        {"no fill style", true, colored.get(), kOdGiStandardDisplay, false},
        {"no plot style", true, nullptr, kOdGiStandardDisplay, false},
        {"hidden-line regeneration", true, filled.get(), kOdGiHideOrShadeCommand, false},
    };
    for (const auto& c : cases) {
        d.context->setPlotGeneration(c.plotting);
        // A stack object that smart pointers may refer to without deleting it. It has to outlive
        // the recorder that draws it.
        OdStaticRxObject<FillProbe> probe;
        // Equal styles share one id, so asking again for the same style in a later case adds
        // nothing to the container.
        probe.style = c.style ? container->getPlotStyleId(c.style).stub() : nullptr;
        cadkit::record::RecorderOptions options;
        options.regenType = c.regen;
        cadkit::record::GiRecorder(d.context.get(), options).draw(&probe);
        EXPECT_EQ(probe.shown, c.shown) << c.what;
    }
    // Traits naming an object that is no plot style (a damaged or foreign id) show no fill.
    d.context->setPlotGeneration(true);
    OdStaticRxObject<FillProbe> foreign;
    // A valid id of the wrong kind: it opens as the model. The check on the class has to answer
    // false and not treat the object as a style.
    foreign.style = d.model->elementId().stub();
    cadkit::record::GiRecorder(d.context.get(), cadkit::record::RecorderOptions{}).draw(&foreign);
    EXPECT_FALSE(foreign.shown);
}

// A model drawn under plot generation with the table `t` (through the fake services); the log.
std::string drawPlotted(Design& d, OdDgPsPlotStyleImpl* t) {
    // The file has to exist because a name that finds no file does not reach the services. Its
    // text does not matter: the table comes from the scope below.
    kEnv->host().writeFile("tables/model.tbl", "read by the fake services");
    const dgn::testing::PlotStyleServicesScope services{OdDgPsPlotStylePtr(t)};
    EXPECT_TRUE(d.context->loadPlotStyleTable(OdString(u"tables/model.tbl")));
    // Needed as well as the table: without plot generation the styles are not applied.
    d.context->setPlotGeneration(true);
    cadkit::record::GiRecorder rec(d.context.get());
    rec.draw(d.model.get());
    // Switched off again, so that later drawing with this Design's context is not plotted by
    // accident.
    d.context->setPlotGeneration(false);
    return rec.log().toText();
}

TEST(PlotStyleModel, APlottedDisplayPriorityReordersTheModel) {
    Design d;
    // Added after the Design's own line, so without the table it would also be drawn after it. Its
    // height of 7 makes its points easy to tell apart in the log.
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setStartPoint({0, 7});
    l->setEndPoint({100, 7});
    d.add(l);
    l->setLevelEntryId(d.a);
    d.table->appendSection(
        section([](auto& c) { c.levelNames = {OdString(u"AB")}; }, [](O& s) { s.setDisplayPriority(10); }));
    const std::string log = drawPlotted(d, d.table.get());
    // The two lines are found by their end points, and the positions in the log give the order of
    // drawing.
    const std::size_t first = log.find("(0,0,0) (100,0,0)"), second = log.find("(0,7,0) (100,7,0)");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_GT(first, second);  // the line on "AB" now draws over the other
    // The priority belongs to the plotted result: the element itself keeps 0 and the design is not
    // changed.
    EXPECT_EQ(d.line->getPriority(), 0);
}

TEST(PlotStyleModel, ATextNodesStyleReachesItsTexts) {
    Design d;
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    d.add(node);
    node->setLevelEntryId(d.a);
    node->setLengthMultiplier(8);
    node->setHeightMultiplier(10);
    OdDgText2dPtr text = OdDgText2d::createObject();
    // The text goes into the node and not into the model, so it is given its database by hand
    // before its fields are set.
    text->impl()->setDatabase(d.db.get());
    text->setText(OdString(u"N"));
    text->setLengthMultiplier(8);
    text->setHeightMultiplier(10);
    text->setLevelEntryId(d.a);
    text->setColorIndex(3);
    node->add(text.get());
    // Type 7 picks the node and not the text inside it. Any red on the text must therefore come
    // down from the node.
    d.table->appendSection(section([](auto& c) { c.elementTypes = {7}; },
                                   [](O& s) {
                                       s.setLineColor({1, 0, 0x0000FF});
                                   }));
    const std::string log = drawPlotted(d, d.table.get());
    // The colour the text's own attribute step resolves last: the node's red, not its index 3.
    const std::size_t from = log.find("draw OdDgText2d"), to = log.find("text pos=");
    // A find that fails answers npos, the largest value, so a log without the text's draw record
    // stops here.
    ASSERT_LT(from, to) << log;
    // Colours may be set several times on the way. Searching backwards from the text's output
    // finds the one in force when it was drawn.
    const std::size_t last = log.rfind("set trueColor ", to);
    ASSERT_GT(last, from) << log;
    // The log writes red first, so the section's 0x0000FF, with red in the low byte, reads FF0000
    // here.
    EXPECT_EQ(log.substr(last, log.find('\n', last) - last), "set trueColor C2:FF0000") << log;
}

TEST(PlotStyleServices, TablesLoadByAllowedNamesOnly) {
    auto& host = kEnv->host();
    OdDgPsPlotStylePtr table = OdDgPsPlotStyle::createObject();
    const std::string path = host.writeFile("tables/pens.tbl", "any bytes: the fake reads nothing");
    OdGiContextForDgDatabaseToPlotStyleSupportPtr context = OdGiContextForDgDatabaseToPlotStyleSupport::create();
    // The file exists and its name is allowed, so this failure comes from the lack of services
    // alone.
    EXPECT_FALSE(context->loadPlotStyleTable(OdString(u"tables/pens.tbl")));  // no services
    const dgn::testing::PlotStyleServicesScope services(table);
    cadkit::Config config = cadkit::config();
    // The configuration is global to the process, so a copy is kept to put back after the load.
    const cadkit::Config saved = config;
    config.systemCodePage = 1251;
    cadkit::configure(config);
    const bool loaded = context->loadPlotStyleTable(OdString(u"tables/pens.tbl"));
    // Put back before the assertion below, which would leave the test on failure and let code page
    // 1251 reach the tests that follow.
    cadkit::configure(saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(context->getPlotStyleTable().get(), table.get());
    ASSERT_EQ(services.loads().size(), 1u);
    // The services are given the full path the name was resolved to, not the relative name, and
    // the configured code page beside it.
    EXPECT_EQ(services.loads()[0].first, path);
    EXPECT_EQ(services.loads()[0].second, 1251);
    EXPECT_EQ(context->plotStyleType(), OdGiContext::kPsByName);
    table->setPen(OdDgPlotStylePenEntry(), 1);
    // The type follows the table as it is now: one pen entry, even a default one, turns it from by
    // name to by colour without another load.
    EXPECT_EQ(context->plotStyleType(), OdGiContext::kPsByColor);

    // Names outside the allowed roots never reach the services, and hold no table.
    for (const char16_t* name : {u"/etc/passwd", u"../../etc/passwd", u"tables/missing.tbl"}) {
        // An absolute path, a path that climbs out with "..", and an allowed name without a file.
        // Each failed load also drops the table held before it.
        EXPECT_FALSE(context->loadPlotStyleTable(OdString(name))) << OdString(name).toUtf8();
        EXPECT_TRUE(context->getPlotStyleTable().isNull());
    }
    EXPECT_EQ(services.loads().size(), 1u);
    // A load that answers no table leaves none held.
    dgn::testing::PlotStyleServicesScope::table().release();
    // The name is as good as before and the services are asked, so the count goes to two, but they
    // have no table to give.
    EXPECT_FALSE(context->loadPlotStyleTable(OdString(u"tables/pens.tbl")));
    EXPECT_EQ(services.loads().size(), 2u);
}

// The weight a cell's line component draws with when the table selects the cell alone: the
// cell's width reaches the component, whose own weight stands in every other case.
TEST(PlotStyleModel, ACellsWidthReachesItsComponents) {
    struct Case {
        const char* what;
        bool table;
        std::function<void(O&)> act;
        const char* weight;  // the component's last weight before its line
    };
    // The log gives weights in hundredths of a millimetre. Mode 2 is inches: 0.05 x 25.4 is 1.27
    // mm, so 127. Mode 1 is millimetres: 0.8 gives 80. A section without a weight, or no table,
    // leaves the component's own weight 3.
    const Case cases[] = {
        {"width in inches", true,
         [](O& s) {
             s.setWeight({2, 0, 0.05});
         },
         "set lineWeight 127"},
        {"width in millimetres", true,
         [](O& s) {
             s.setWeight({1, 0, 0.8});
         },
         "set lineWeight 80"},
        {"colour only", true,
         [](O& s) {
             s.setLineColor({1, 0, 0x0000FF});
         },
         "set lineWeight 3"},
        {"no table", false, {}, "set lineWeight 3"},
    };
    for (const Case& c : cases) {
        Design d;
        // Moves the Design's line off "AB", so that the cell is the one element the section
        // selects.
        d.line->setLevelEntryId(d.a);
        OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
        d.add(cell);
        cell->setLevelEntryId(d.ab);
        OdDgLine2dPtr part = OdDgLine2d::createObject();
        part->impl()->setDatabase(d.db.get());
        part->setStartPoint({0, 9});
        part->setEndPoint({50, 9});
        // The component is on "A" and matches no section itself. A changed weight can therefore
        // only come from its cell.
        part->setLevelEntryId(d.a);
        part->setLineWeight(3);
        cell->addComponent(part.get());
        if (c.table) d.table->appendSection(section([](auto& k) { k.levelNames = {OdString(u"AB")}; }, c.act));
        std::string log;
        if (c.table) {
            log = drawPlotted(d, d.table.get());
        } else {
            cadkit::record::GiRecorder rec(d.context.get());
            rec.draw(d.model.get());
            log = rec.log().toText();
        }
        const std::size_t at = log.find("(0,9,0) (50,9,0)");
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << log;
        // The last weight set before the component's points is the one its line is drawn with.
        const std::size_t last = log.rfind("set lineWeight ", at);
        ASSERT_NE(last, std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(log.substr(last, log.find('\n', last) - last), c.weight) << c.what << "\n" << log;
    }
}

// ---- through the export road ----

struct Rgb {
    int width = 0, height = 0;
    // Three bytes a pixel in the order red, green, blue, row after row from the top of the page.
    std::vector<unsigned char> pixels;
    // Pixels within 40 of the colour in each channel, in rows from y0 to y1; the lowest row
    // that has one.
    int count(int r, int g, int b, int y0 = 0, int y1 = 1 << 30, int* lowest = nullptr) const {
        int n = 0;
        // A band around a line near an edge may start above row 0 or end below the last row, so
        // both ends are cut to the image. Row y1 itself is counted.
        for (int y = std::max(y0, 0); y < height && y <= y1; ++y)
            for (int x = 0; x < width; ++x) {
                // In an image 10 wide, the pixel at x 2 in row 1 starts at byte (1 x 10 + 2) x 3 =
                // 36.
                const unsigned char* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
                if (std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40) {
                    ++n;
                    // Rows run down the page, so the last one written is the lowest with a match.
                    // Without a match the caller's value stays as it was.
                    if (lowest) *lowest = y;
                }
            }
        return n;
    }
};

// The PNG read back by netpbm's pngtopnm.
Rgb readPng(const std::string& png, const std::string& base) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before pngtopnm opens it.
    std::ofstream(base + ".png", std::ios::binary) << png;
    Rgb out;
    // A failed conversion answers an empty image of width 0, in which every count is 0. The caller
    // checks the width for this.
    if (std::system(("/usr/bin/pngtopnm '" + base + ".png' > '" + base + ".ppm'").c_str()) != 0) return out;
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    // Reading maxval stops at the one white-space character that ends the header. Left in place,
    // it would shift every pixel by a byte.
    in.get();
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    in.read(reinterpret_cast<char*>(out.pixels.data()), std::streamsize(out.pixels.size()));
    // Another format, another depth or too few bytes make the size 0, so a half-read image is not
    // counted.
    if (magic != "P6" || maxval != 255 || !in) out.width = out.height = 0;
    return out;
}

TEST(PlotStyleExport, ALevelRecolouredAndWidenedOnThePage) {
    const std::string dir = kEnv->host().root() + "/plotted";
    const std::string sample = dir + "/sample.dgn";
    // Makes the folder and lets the generator write the sample into it. Everything below depends
    // on that file, so a failing command ends the test.
    ASSERT_EQ(std::system(
                  ("mkdir -p '" + dir + "' && /usr/bin/python3 '" DGN_GEN_DIR "/make_v8.py' --sample '" + sample + "'")
                      .c_str()),
              0);
    kEnv->host().writeFile("plotted/red.tbl", "read by the fake services");
    // The generator's colours: level "Lines" 10 = (10, 30, 245), level "Strings" 60 = (60, 180, 195).
    dgn::ConversionOptions o;
    o.size = 800;
    // The picture to compare with, drawn before any table is named or any services are installed.
    const Rgb plain = readPng(dgn::convert_dgn_to_raster(sample, o).bytes, dir + "/plain");
    ASSERT_GT(plain.width, 0);
    // The level's long line is the sample's lowest element: the band of rows around it.
    int line = -1;
    // Counts the level's blue on the whole page and notes the lowest row that has it, which places
    // the band.
    const int blue = plain.count(10, 30, 245, 0, 1 << 30, &line);
    const int y0 = line - 10, y1 = line + 10;
    const int plainBand = plain.count(10, 30, 245, y0, y1);
    const int plainStrings = plain.count(60, 180, 195);
    // Makes sure the band really holds the long line. The comparisons below would mean little on a
    // few stray pixels.
    ASSERT_GT(plainBand, 200);
    // No red without the table, so red found later was put there by the section.
    EXPECT_EQ(plain.count(255, 0, 0), 0);

    TablePtr table = newTable();
    table->appendSection(section([](auto& c) { c.levelNames = {OdString(u"Lines")}; },
                                 [](O& s) {
                                     s.setLineColor({1, 0, 0x0000FF});  // red
                                     s.setWeight({2, 0, 0.05});         // 0.05 in: 1.27 mm
                                 }));
    const dgn::testing::PlotStyleServicesScope services(OdDgPsPlotStylePtr(table.get()));
    o.plotStyleFile = "red.tbl";  // beside the design
    const Rgb styled = readPng(dgn::convert_dgn_to_raster(sample, o).bytes, dir + "/styled");
    ASSERT_EQ(services.loads().size(), 1u);
    // The band's rows were measured on the plain page, so they hold for the styled one only while
    // both have the same size.
    ASSERT_EQ(styled.width, plain.width);
    const int red = styled.count(255, 0, 0, y0, y1);
    std::printf(
        "the line's band: %d pixels in the level's colour plain, %d red under the table (%d elsewhere); "
        "level Strings %d and %d\n",
        plainBand, red, styled.count(255, 0, 0) - red, plainStrings, styled.count(60, 180, 195));
    // Within the band the blue is gone altogether: the line was redrawn in red and not drawn over
    // a blue one.
    EXPECT_EQ(styled.count(10, 30, 245, y0, y1), 0);
    EXPECT_GT(red, 2 * plainBand);  // recoloured and wider
    // All the red of the page lies in the band, so the section changed nothing outside the long
    // line.
    EXPECT_EQ(styled.count(255, 0, 0), red);
    // Above the band the level's colour stays where a cell's line and a text take it, and the
    // other levels are untouched.
    EXPECT_EQ(styled.count(10, 30, 245, 0, y0 - 1), blue - plainBand);
    EXPECT_EQ(styled.count(60, 180, 195), plainStrings);

    // A table the design cannot reach is warned of and the page drawn without it.
    o.plotStyleFile = "/etc/passwd";
    const dgn::ConversionResult refused = dgn::convert_dgn_to_raster(sample, o);
    // The conversion still gives a page, and no red is on it.
    EXPECT_EQ(readPng(refused.bytes, dir + "/refused").count(255, 0, 0), 0);
    // The count is still the one from the styled page: the refused name was turned down before the
    // services were asked.
    EXPECT_EQ(services.loads().size(), 1u);
}

}  // namespace
