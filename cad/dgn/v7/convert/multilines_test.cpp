// V7 multilines into V8 multilines and the end passes, on the designs of v7_mlines_gen.py: the
// association kinds evaluated from their targets (points worked out by hand), the decisions for
// hostile associations (a missing target, the id 0, a zero divisor, a kind 3 target that is no
// arc, a cycle of three, a multiline associated with itself), the conversion of profiles, caps,
// breaks, custom line styles and patterns, a multiline with breaks drawn (golden), the cell-name
// pass finding a definition whose name the pattern gives with trailing blanks, and the
// reference-order pass. GDAL's reading of the designs checks their framing: every element after
// the multilines is where it reads it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "cells/cell_classes.h"
#include "cells/shared_cells.h"
#include "draw/context.h"
#include "geometry/elements.h"
#include "geometry/multiline.h"
#include "linkages/dependency_linkages.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/point_style_linkages.h"
#include "references/reference_classes.h"
#include "tables/collection.h"
#include "tables/line_styles.h"
#include "testing/dgn_test_host.h"
#include "v7/convert/associations.h"
#include "v7/convert/multilines.h"
#include "v7/library.h"
#include "v7/multiline_record.h"
#include "v7/read_loop.h"
#include "v7/shared_cell_records.h"
#include "v7/testing/v7_builder.h"
#include "views/view.h"
#include "testing/run_tool.h"

namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }

// Units of resolution a master unit in the generated designs.
constexpr double kUors = 10000.0;

void expectNear(const OdGePoint3d& actual, const OdGePoint3d& expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class V7Multilines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("dgn_v7_mlines_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const std::string cmd = "/usr/bin/python3 " + quoted(DGN_V7_MLINES_GENERATOR) + " " + quoted(dir_);
        ASSERT_EQ(::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override { gEnv->host().clearWarnings(); }

    static fs::path file(const char* name) { return dir_ / name; }

    // The multiline records of a design, in file order.
    static std::vector<CIsffMultiLine*> multilineRecords(I_dgRecordsList* list) {
        std::vector<CIsffMultiLine*> out;
        for (int i = 0; i < list->count(); ++i)
            if (auto* m = dynamic_cast<CIsffMultiLine*>(list->getAt(i))) out.push_back(m);
        return out;
    }

    static OdDgDatabasePtr load(const fs::path& path, const std::function<void(OdDgDatabase*)>& beforeConvert = {}) {
        cadkit::FileAccessScope scope({path.parent_path().string()});
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        if (!beforeConvert) {
            db->readFile(OdString::fromUtf8(path.string()));
            return db;
        }
        Dgn7FileHandle handle;
        handle.openFile(OdString::fromUtf8(path.string()));
        Dgn7Converter converter(handle.records);
        converter.prepare(db.get());
        beforeConvert(db.get());
        converter.convert(db.get());
        return db;
    }

    static std::vector<OdDgElementPtr> elementsOf(OdDgDatabase* db, OdUInt32 type) {
        std::vector<OdDgElementPtr> out;
        OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get());
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
            OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
            if (e && e->getElementType() == type) out.push_back(e);
        }
        return out;
    }

    static OdGePoint3d pointOf(const OdDgElementPtr& e, OdUInt32 i) {
        MultilinePoint p;
        OdDgMultiline::cast(e.get())->getPoint(i, p);
        return p.point;
    }

    static inline fs::path dir_;
};

// Each association kind against its target, in units of resolution: the multilines of mlines.dgn
// from the third on have an associated first point.
TEST_F(V7Multilines, AssociationKindsFromTheirTargets) {
    const struct {
        const char* name;
        OdGePoint3d expected;
    } cases[] = {
        {"1: a quarter along segment 0 of (0,0)-(10000,0)", {2500, 0, 0}},
        {"2: the line string's segment 0 crossed with the line x = 2000", {2000, 0, 0}},
        {"3: the end of the arc from 0 sweeping 90 about (20000,0), radius 5000", {20000, 5000, 0}},
        {"3: the arc's centre", {20000, 0, 0}},
        {"4: the middle of segment 1, (10000,0)-(10000,8000)", {10000, 4000, 0}},
        {"8: the line through the circle about (40000,0), radius 10000, at the larger angle", {30000, 0, 0}},
        {"8: the same at the smaller angle", {50000, 0, 0}},
    };
    cadkit::FileAccessScope scope({dir_.string()});
    Dgn7FileHandle handle;
    handle.openFile(OdString::fromUtf8(file("mlines.dgn").string()));
    Dgn7Converter context(handle.records);
    const std::vector<CIsffMultiLine*> records = multilineRecords(handle.records);
    ASSERT_GE(records.size(), 2 + std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        int mode = 0;
        const DG_MLINE_POINT& p = records[2 + i]->getPoint(0, mode);
        ASSERT_EQ(mode, 1);
        expectNear(context.evaluateAssociationPoint(p.position, mode), cases[i].expected);
        // Other modes give the point as stored, or (0, 0, 0).
        EXPECT_EQ(context.evaluateAssociationPoint(p.position, 2), p.position.point);
        EXPECT_EQ(context.evaluateAssociationPoint(p.position, 7), OdGePoint3d(0, 0, 0));
    }

    // The converted multilines carry the evaluated points (in master units now); their plain
    // second points stay.
    OdDgDatabasePtr db = load(file("mlines.dgn"));
    const std::vector<OdDgElementPtr> v8 = elementsOf(db.get(), 36);
    ASSERT_EQ(v8.size(), records.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const OdGePoint3d e = cases[i].expected;
        expectNear(pointOf(v8[2 + i], 0), OdGePoint3d(e.x / kUors, e.y / kUors, 0), 1e-9);
        int mode = 0;
        const OdGePoint3d stored = records[2 + i]->getPoint(1, mode).position.point;
        expectNear(pointOf(v8[2 + i], 1), OdGePoint3d(stored.x / kUors, stored.y / kUors, 0), 1e-9);
    }
}

// Associations a hostile or damaged design may hold: each bounded, none an error.
TEST_F(V7Multilines, HostileAssociationsGiveTheirDecidedPoints) {
    cadkit::FileAccessScope scope({dir_.string()});
    Dgn7FileHandle handle;
    handle.openFile(OdString::fromUtf8(file("mlines.dgn").string()));
    Dgn7Converter context(handle.records);
    const auto association = [](OdUInt32 kind, OdUInt32 target) {
        DG_ASSOC_POINT a;
        a.kind = kind;
        a.targetId = target;
        a.point = OdGePoint3d(7, 8, 9);
        return a;
    };
    DG_ASSOC_POINT zeroDivisor = association(1, 101);
    zeroDivisor.vertex = 1, zeroDivisor.numerator = 3, zeroDivisor.divisor = 0;
    DG_ASSOC_POINT arcOnLine = association(3, 101);
    arcOnLine.arcKind = 1;
    DG_ASSOC_POINT parallel = association(2, 102);
    parallel.secondTargetId = 102;
    DG_ASSOC_POINT lineCrossing = association(8, 101);
    lineCrossing.secondTargetId8 = 102;
    DG_ASSOC_POINT secondMissing = association(8, 105);
    secondMissing.secondTargetId8 = 999;
    const struct {
        const char* name;
        DG_ASSOC_POINT association;
        OdGePoint3d expected;
    } cases[] = {
        {"a target no element carries", association(1, 999), {0, 0, 0}},
        {"the id 0 names nothing (multilines without an id report 0)", association(7, 0), {0, 0, 0}},
        {"a zero divisor: the segment's first point", zeroDivisor, {10000, 0, 0}},
        {"a kind 3 target that is a line string", arcOnLine, {0, 0, 0}},
        {"a segment crossed with itself", parallel, {0, 0, 0}},
        {"a kind 8 second target no element carries", secondMissing, {0, 0, 0}},
        {"a B-spline association", association(5, 101), {0, 0, 0}},
        {"kind 7 of a line string: its first vertex", association(7, 106), {3000, 4000, 0}},
        {"kind 7 of the arc: its centre", association(7, 103), {20000, 0, 0}},
        {"kind 8 of two linear targets: their segments crossed", lineCrossing, {2000, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(context.evaluateAssociationPoint(c.association, 1), c.expected);
    }
    // A cycle of three multilines, each associated with the next: every point (0, 0, 0), and the
    // evaluation ends.
    const std::vector<CIsffMultiLine*> records = multilineRecords(handle.records);
    for (std::size_t i = records.size() - 3; i < records.size(); ++i) {
        int mode = 0;
        const DG_MLINE_POINT& p = records[i]->getPoint(0, mode);
        expectNear(context.evaluateAssociationPoint(p.position, mode), {0, 0, 0});
    }
    OdDgDatabasePtr db = load(file("mlines.dgn"));
    const std::vector<OdDgElementPtr> v8 = elementsOf(db.get(), 36);
    ASSERT_EQ(v8.size(), records.size());
    for (std::size_t i = v8.size() - 3; i < v8.size(); ++i)
        for (OdUInt32 k = 0; k < 2; ++k) expectNear(pointOf(v8[i], k), {0, 0, 0});
    EXPECT_EQ(db->recordsDropped(), 0u);
}

// Two multilines of one association id: each element gets the point its own record names; one
// inside a cell gets its point evaluated as well.
TEST_F(V7Multilines, DuplicateIdsUpdateTheirOwnElements) {
    OdDgDatabasePtr db = load(file("mlines_duplicate.dgn"));
    const std::vector<OdDgElementPtr> v8 = elementsOf(db.get(), 36);
    ASSERT_EQ(v8.size(), 2u);
    expectNear(pointOf(v8[0], 0), OdGePoint3d(2500 / kUors, 0, 0), 1e-9);
    expectNear(pointOf(v8[1], 0), OdGePoint3d(7500 / kUors, 0, 0), 1e-9);
    EXPECT_EQ(db->recordsDropped(), 0u);
    EXPECT_EQ(db->recordsRepaired(), 0u);
    // The multiline inside the cell: half way along the target, not where it was stored.
    const std::vector<OdDgElementPtr> cells = elementsOf(db.get(), 2);
    ASSERT_EQ(cells.size(), 1u);
    OdDgElementIteratorPtr it = OdDgCellHeader2d::cast(cells[0].get())->createIterator();
    ASSERT_FALSE(it->isDone());
    OdDgElementPtr nested = it->currentId().openElement(OdDg::kForRead);
    ASSERT_TRUE(nested && nested->getElementType() == 36);
    expectNear(pointOf(nested, 0), OdGePoint3d(5000 / kUors, 0, 0), 1e-9);
}

// Associations through 300 multilines, each point's on the next one's segment: one point's
// evaluation is bounded, so the design converts at once, every point a number.
TEST_F(V7Multilines, ChainsOfAssociationsAreBounded) {
    const auto start = std::chrono::steady_clock::now();
    OdDgDatabasePtr db = load(file("mlines_chain.dgn"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
    const std::vector<OdDgElementPtr> v8 = elementsOf(db.get(), 36);
    ASSERT_EQ(v8.size(), 300u);
    const OdGePoint3d p = pointOf(v8[0], 0);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_EQ(db->recordsDropped(), 0u);
}

// The hostile design: overstated counts are cut (a repair), a multiline left without two points
// and one associated with itself are dropped with a warning, and the rest converts.
TEST_F(V7Multilines, HostileMultilinesAreDroppedAndTheRestConverts) {
    // The multiline associated with itself names "DOT": the cell-name pass meets it erased.
    OdDgDatabasePtr db = load(file("mlines_hostile.dgn"), [](OdDgDatabase* database) {
        OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
        def->setName(OdString(u"DOT"));
        database->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
    });
    EXPECT_EQ(db->recordsDropped(), 2u);
    EXPECT_GT(db->recordsRepaired(), 0u);
    const std::vector<OdDgElementPtr> multilines = elementsOf(db.get(), 36);
    ASSERT_EQ(multilines.size(), 2u);  // 255 points cut to 2, 9 records cut to 1
    for (const OdDgElementPtr& e : multilines) EXPECT_EQ(OdDgMultiline::cast(e.get())->getPointCount(), 2u);
    const std::vector<OdDgElementPtr> lines = elementsOf(db.get(), 3);
    ASSERT_EQ(lines.size(), 1u);
    std::string warnings;
    for (const std::string& w : gEnv->host().warningTexts()) warnings += w + "\n";
    EXPECT_NE(warnings.find("counts more than it holds"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("(type 36) could not be converted"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("2 elements dropped in all"), std::string::npos) << warnings;
    // GDAL reads the element after the multilines as the fifth of the design (FID 5).
    const std::string gdal = run("ogrinfo -ro -al -q " + quoted(file("mlines_hostile.dgn")) + " 2>/dev/null");
    EXPECT_NE(gdal.find("OGRFeature(elements):5\n  Type (Integer) = 3"), std::string::npos) << gdal;
}

TEST_F(V7Multilines, ProfilesCapsBreaksStylesAndPatterns) {
    OdDgDatabasePtr db = load(file("mlines.dgn"));
    const std::vector<OdDgElementPtr> v8 = elementsOf(db.get(), 36);
    ASSERT_GE(v8.size(), 2u);
    OdDgMultilinePtr m = OdDgMultiline::cast(v8[0].get());
    EXPECT_DOUBLE_EQ(m->getStartCapAngle(), 1.5707963267948966);
    EXPECT_DOUBLE_EQ(m->getEndCapAngle(), -1.5707963267948966);
    EXPECT_FALSE(m->isClosed());
    EXPECT_TRUE(OdDgMultiline::cast(v8[1].get())->isClosed());
    MultilineSymbology cap;
    m->getStartCap(cap);
    EXPECT_EQ(cap.color, 6u);
    EXPECT_EQ(cap.flags, 0x200000u);
    m->getMiddleCap(cap);
    EXPECT_EQ(cap.color, 8u);
    ASSERT_EQ(m->getProfileCount(), 3u);
    // Distances of -1000, 0 and 1000 units of resolution, in master units.
    const double distances[] = {-0.1, 0.0, 0.1};
    for (OdUInt32 i = 0; i < 3; ++i) {
        MultilineProfile p;
        m->getProfile(i, p);
        EXPECT_NEAR(p.offset, distances[i], 1e-12) << i;
    }
    // Profile 1's custom style "Dashes" (V7 number 7) with its scale 2.0; the others keep their
    // V7 line style bits.
    MultilineProfile p1, p2;
    m->getProfile(1, p1);
    m->getProfile(2, p2);
    OdDgLineStyleTablePtr styles = db->getLineStyleTable();
    const OdDgElementId dashes = styles->getAt(OdString(u"Dashes"));
    ASSERT_FALSE(dashes.isNull());
    EXPECT_EQ(OdUInt32(p1.symbology.style), OdDgLineStyleTableRecord::cast(dashes.openElement().get())->getEntryId());
    EXPECT_EQ(p1.symbology.flags, 0x810000u);
    EXPECT_EQ(p1.symbology.color, 4u);
    EXPECT_EQ(p2.symbology.style, 2);
    OdArray<OdSmartPtr<OdDgAttributeLinkage>> mods;
    m->getLinkagesById(dgn7::kCustStyleLinkage, mods);
    ASSERT_EQ(mods.size(), 1);
    const auto* mod = dynamic_cast<const OdDgLineStyleModificationLinkage*>(mods[0].get());
    ASSERT_TRUE(mod);
    EXPECT_DOUBLE_EQ(mod->getFactorBit0(), 2.0);
    EXPECT_TRUE(mod->getSelectionFlag());
    EXPECT_EQ(mod->getSelectionMode(), 0);
    std::vector<OdUInt32> indices;
    mod->getSelectionIndices(indices);
    EXPECT_EQ(indices, std::vector<OdUInt32>{1});
    // Breaks: 2, 0 and 1 at the three points, offsets and lengths in master units.
    MultilinePoint p;
    m->getPoint(0, p);
    ASSERT_EQ(p.breaks.size(), 2u);
    EXPECT_EQ(p.breaks[1].mask, 0b100u);
    EXPECT_EQ(p.breaks[1].flags, 0x8000u);
    EXPECT_NEAR(p.breaks[1].offset, 0.3, 1e-12);
    EXPECT_NEAR(p.breaks[1].length, 0.15, 1e-12);
    m->getPoint(1, p);
    EXPECT_TRUE(p.breaks.empty());
    m->getPoint(2, p);
    ASSERT_EQ(p.breaks.size(), 1u);
    EXPECT_EQ(p.breaks[0].mask, 0b010u);
    // The symbol pattern keeps the record's flag word as its two bytes; the cross hatch too.
    OdArray<OdSmartPtr<OdDgAttributeLinkage>> patterns;
    m->getLinkagesById(dgn::linkageids::kPattern, patterns);
    ASSERT_EQ(patterns.size(), 2);
    const auto* symbol = dynamic_cast<const OdDgSymbolPatternLinkage*>(patterns[0].get());
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->getIntPair15a(), 1);
    EXPECT_EQ(symbol->getIntPair15b(), 2);
    EXPECT_TRUE(dynamic_cast<const OdDgCrossPatternLinkage*>(patterns[1].get()));
    // A multiline without associated points is no work of the association pass.
    Dgn7Converter context(nullptr);
    EXPECT_EQ(dgn7::toMultilineSymbology(0x00810A1Bu).flags, 0x810000u);
    EXPECT_EQ(dgn7::toMultilineSymbology(0x00810A1Bu).style, 3);
    EXPECT_EQ(dgn7::toMultilineSymbology(0x00810A1Bu).weight, 3);
    EXPECT_EQ(dgn7::toMultilineSymbology(0x00810A1Bu).color, 10u);
    EXPECT_EQ(dgn7::toMultilineSymbology(0xFF000000u).level, 0x7Fu);
    EXPECT_EQ(dgn7::toMultilineSymbology(0xFF000000u).flags, 0x80000000u);
}

// A relative point (mode 2) is stored as its offset from point 0: converted, it is point 0 moved by it.
TEST_F(V7Multilines, RelativePointsAreTakenFromPointZero) {
    CIsffMultiLine record;
    record.setUndeleted(true);
    record.setProfileCount(1);
    record.setPointCount(3);
    const struct {
        OdGePoint3d stored;
        int kind;
        OdGePoint3d converted;
    } points[] = {{{100, 200, 0}, 0, {100, 200, 0}}, {{10, 0, 0}, 2, {110, 200, 0}}, {{300, 50, 0}, 0, {300, 50, 0}}};
    for (int i = 0; i < 3; ++i) {
        DG_ASSOC_POINT p;
        p.point = points[i].stored;
        record.setPoint(i, p, points[i].kind);
    }
    Dgn7Converter context(nullptr);
    std::vector<OdString> cellNames;
    OdDgElementPtr e = dgn7::convertMultiLine(context, record, cellNames);
    ASSERT_TRUE(e);
    for (int i = 0; i < 3; ++i) expectNear(pointOf(e, OdUInt32(i)), points[i].converted);
}

// Only multilines with associated points are the association pass's: the others keep their
// points as converted.
TEST_F(V7Multilines, OnlyAssociatedMultilinesAreRecomputed) {
    cadkit::FileAccessScope scope({dir_.string()});
    Dgn7FileHandle handle;
    handle.openFile(OdString::fromUtf8(file("mlines.dgn").string()));
    Dgn7Converter context(handle.records);
    dgn7::collectAssociatedRecords(context);
    std::vector<int> multilineIndices;
    for (int i = 0; i < handle.records->count(); ++i)
        if (handle.records->getAt(i)->getType() == 36) multilineIndices.push_back(i);
    ASSERT_EQ(multilineIndices.size(), 12u);
    const std::vector<int> expected(multilineIndices.begin() + 2, multilineIndices.end());
    EXPECT_EQ(context.associatedRecords, expected);

    OdDgDatabasePtr db = load(file("mlines.dgn"));
    const std::vector<OdDgElementPtr> v8 = elementsOf(db.get(), 36);
    ASSERT_EQ(v8.size(), 12u);
    const OdGePoint3d square[] = {{30000, 20000, 0}, {40000, 20000, 0}, {40000, 28000, 0}, {30000, 28000, 0}};
    for (OdUInt32 i = 0; i < 4; ++i)
        expectNear(pointOf(v8[1], i), OdGePoint3d(square[i].x / kUors, square[i].y / kUors, 0), 1e-12);
}

// The symbol pattern names "DOT" with three trailing blanks (six Radix-50 characters): the
// cell-name pass links the multiline to the definition named "DOT".
TEST_F(V7Multilines, SymbolPatternFindsTheDefinitionWithoutTrailingBlanks) {
    OdDgElementId definition;
    OdDgDatabasePtr db = load(file("mlines.dgn"), [&](OdDgDatabase* database) {
        OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
        def->setName(OdString(u"DOT"));
        database->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
        definition = def->elementId();
    });
    ASSERT_FALSE(definition.isNull());
    const std::vector<OdDgElementPtr> v8 = elementsOf(db.get(), 36);
    ASSERT_FALSE(v8.empty());
    OdDgDepLinkageElementIdPtr link = dgn::readElementIdDependency(v8[0].get(), 10004);
    ASSERT_TRUE(link);
    ASSERT_EQ(link->getRootCount(), 1u);
    EXPECT_EQ(link->getRoot(0), OdUInt64(definition.getHandle()));
    // No other multiline names a cell.
    for (std::size_t i = 1; i < v8.size(); ++i) EXPECT_FALSE(dgn::readElementIdDependency(v8[i].get(), 10004));
}

// Kind 7 (origin) of each target family, on a design built element by element.
TEST(V7EndPasses, OriginsOfTargets) {
    using namespace dgn7::testing;
    const auto id = [](std::int32_t v) {
        Bytes b;
        putNativeLong(b, v);
        return userLinkage(32047, b);
    };
    const auto component = [](const std::vector<std::int32_t>& xy) {
        Display d;
        d.type = 4;
        d.complex = true;
        d.body = lineString2d(xy);
        return displayElement(d);
    };
    Bytes file = settingsElement({});
    Display chain;
    chain.type = 12;
    chain.linkages = id(501);
    putBytes(file, complexElement(chain, {component({500, 900, 2000, -300}), component({2000, -300, -100, 4000})}));
    Display empty = chain;
    empty.linkages = id(502);
    putBytes(file, complexElement(empty, {}));
    Display cellHeader;
    cellHeader.type = 2;
    cellHeader.body = cellBody2d("AB1   ", 7000, 8000);
    cellHeader.linkages = id(503);
    putBytes(file, cell(cellHeader, {component({0, 0, 10, 10})}));
    Display text;
    text.type = 17;
    text.body = text2d("HI", 3000, -2000);
    text.linkages = id(504);
    putBytes(file, displayElement(text));
    Display curve;
    curve.type = 11;
    curve.body = lineString2d({0, 0, 1, 1, 60, 70, 80, 90});
    curve.linkages = id(505);
    putBytes(file, displayElement(curve));
    Display ellipse;
    ellipse.type = 15;
    ellipse.body = ellipse2d(100, 50, -400, 600);
    ellipse.linkages = id(506);
    putBytes(file, displayElement(ellipse));
    putBytes(file, endOfDesign());
    CIsffRecordsList list;
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, list, -1);
    ASSERT_EQ(in.repairs, 0u);
    // A shared cell definition and two instances, one placed by an association with the ellipse.
    auto* definition = dynamic_cast<CIsffSharedCellDef*>(list.Create(34, 1));
    ASSERT_TRUE(definition);
    definition->setOrigin(OdGePoint3d(5, 6, 0));
    definition->setAssociationId(507);
    auto* plain = dynamic_cast<CIsffSharedCellInst*>(list.Create(35, 1));
    auto* placed = dynamic_cast<CIsffSharedCellInst*>(list.Create(35, 1));
    ASSERT_TRUE(plain && placed);
    DG_ASSOC_POINT origin;
    origin.point = OdGePoint3d(11, 12, 0);
    plain->setOrigin(origin, 0);
    plain->setAssociationId(508);
    origin.kind = 7;
    origin.targetId = 506;
    placed->setOrigin(origin, 1);
    placed->setAssociationId(509);
    Dgn7Converter context(&list);
    const struct {
        OdUInt32 target;
        OdGePoint3d expected;
    } cases[] = {
        {501, {-100, -300, 0}},  // the low corner of both line strings' vertices
        {502, {0, 0, 0}},        // a chain whose components hold nothing
        {503, {7000, 8000, 0}}, {504, {3000, -2000, 0}}, {505, {60, 70, 0}},    {506, {-400, 600, 0}},
        {507, {5, 6, 0}},       {508, {11, 12, 0}},      {509, {-400, 600, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        DG_ASSOC_POINT a;
        a.kind = 7;
        a.targetId = c.target;
        expectNear(context.evaluateAssociationPoint(a, 1), c.expected);
    }
}

// Kind 8 between two circles of radius 100 about (0, 0) and (100, 0): they cross at (50, ±86.6),
// 60 and 300 degrees from the first circle's major axis; the second circle is taken as a polygon,
// so the points are those of its chords.
TEST(V7EndPasses, CrossingsOfTwoArcs) {
    using namespace dgn7::testing;
    Bytes file = settingsElement({});
    for (const auto& [id, x] : {std::pair{601, 0.0}, std::pair{602, 100.0}}) {
        Display circle;
        circle.type = 15;
        circle.body = ellipse2d(100, 100, x, 0);
        Bytes link;
        putNativeLong(link, id);
        circle.linkages = userLinkage(32047, link);
        putBytes(file, displayElement(circle));
    }
    putBytes(file, endOfDesign());
    CIsffRecordsList list;
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, list, -1);
    Dgn7Converter context(&list);
    DG_ASSOC_POINT a;
    a.kind = 8;
    a.targetId = 601;
    a.secondTargetId8 = 602;
    a.choice8 = 1;
    expectNear(context.evaluateAssociationPoint(a, 1), {50, 86.6025403784, 0}, 0.05);
    a.choice8 = 0;
    expectNear(context.evaluateAssociationPoint(a, 1), {50, -86.6025403784, 0}, 0.05);
}

TEST(V7EndPasses, CellNamesAndReferenceOrders) {
    dgn::testing::MemoryDesign d(false);
    OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
    def->setName(OdString(u"Dot"));
    d.db->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
    OdDgLine2dPtr named = OdDgLine2d::createObject();
    OdDgLine2dPtr unnamed = OdDgLine2d::createObject();
    d.add(named);
    d.add(unnamed);
    Dgn7Converter context(nullptr);
    context.addPendingCellName(OdString(u"DOT   "), named->elementId());
    context.addPendingCellName(OdString(u"      "), unnamed->elementId());
    context.addPendingCellName(OdString(u"NONE"), unnamed->elementId());
    linkPendingCells(context, d.db.get());
    OdDgDepLinkageElementIdPtr link = dgn::readElementIdDependency(named.get(), 10004);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->getRoot(0), OdUInt64(def->elementId().getHandle()));
    EXPECT_FALSE(dgn::readElementIdDependency(unnamed.get(), 10004));
    EXPECT_THROW(context.pendingCellNameAt(3), OdError);

    // File numbers 1, 0 and 7: only reference 1 is attached under the order's owner (twice: the
    // first wins), 7 under another owner.
    OdDgReferenceAttachmentHeaderPtr first = OdDgReferenceAttachmentHeader::createObject();
    OdDgReferenceAttachmentHeaderPtr second = OdDgReferenceAttachmentHeader::createObject();
    d.add(first);
    d.add(second);
    OdDgReferenceOrderPtr order = OdDgReferenceOrder::createObject();
    for (int i = 0; i < 3; ++i) order->insertReferenceAt(-1, ~OdUInt64(0));
    d.add(order);
    context.addPendingReference(1, first->elementId(), d.model->elementId());
    context.addPendingReference(1, second->elementId(), d.model->elementId());
    context.addPendingReference(7, second->elementId(), named->elementId());
    context.addReferenceOrder(order->elementId(), {1, 0, 7});
    resolveReferenceOrders(context, d.db.get());
    EXPECT_EQ(order->getReferenceAt(0), OdUInt64(first->elementId().getHandle()));
    EXPECT_EQ(order->getReferenceAt(1), ~OdUInt64(0));
    EXPECT_EQ(order->getReferenceAt(2), 0u);
}

// The multiline of three profiles with its breaks, drawn as a device draws it.
TEST_F(V7Multilines, BreaksDrawn) {
    OdDgDatabasePtr db = load(file("mlines.dgn"));
    const std::vector<OdDgElementPtr> v8 = elementsOf(db.get(), 36);
    ASSERT_FALSE(v8.empty());
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    OdDgViewPtr view = OdDgView::createObject();
    view->setViewFlagBit16(true);  // fills show
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.drawCatching(v8[0].get());
    context.setView(nullptr);
    context.setDatabase(nullptr);
    CADKIT_EXPECT_GOLDEN(recorder.log().toText(), "multiline_breaks.gilog");
}

}  // namespace
