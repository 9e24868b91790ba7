// Shared cells of the designs v7_shcells_gen.py writes, into databases: the definition table
// (names with their extension and without trailing blanks, components in units of resolution
// against `ogrinfo -al`, which reads the components as elements of their own), instances placed
// by origin and transformation (points worked out by hand), flags, the association id an
// instance keeps through its linkage, an instance stored before its definition, one moved by its
// vertex linkage, one whose origin is an association point, a 3D instance; a drawn golden; the damaged designs bounded
// and told.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "cells/shared_cells.h"
#include "draw/context.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"
#include "v7/convert/converter.h"
#include "v7/library.h"
#include "views/view.h"
#include "testing/run_tool.h"

namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

// The generator's units and global origin.
constexpr double kUorsPerMaster = 10000.0;
const OdGePoint3d kGlobalOrigin(-5000, 3000, 250);
constexpr OdUInt32 kAssociationId = 4711;

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }

// The first and last point of every feature ogrinfo lists, with its type, in file order.
struct Feature {
    int type = 0;
    std::vector<OdGePoint3d> points;
};

std::vector<Feature> gdalFeatures(const fs::path& file) {
    std::vector<Feature> out;
    std::istringstream lines(run("ogrinfo -ro -al -q '" + file.string() + "' 2>/dev/null"));
    const std::regex type(R"(^  Type \(Integer\) = (\d+))");
    const std::regex number(R"(-?[0-9.]+(e-?[0-9]+)?)");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.rfind("OGRFeature(", 0) == 0) out.emplace_back();
        if (out.empty()) continue;
        if (std::regex_search(line, m, type)) out.back().type = std::stoi(m[1]);
        if (line.find("LINESTRING") == std::string::npos && line.find("POLYGON") == std::string::npos &&
            line.find("POINT") == std::string::npos)
            continue;
        std::vector<double> values;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
            values.push_back(std::stod(it->str()));
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            out.back().points.emplace_back((values[i] * kUorsPerMaster) + kGlobalOrigin.x,
                                           (values[i + 1] * kUorsPerMaster) + kGlobalOrigin.y, 0);
    }
    return out;
}

OdGePoint3d flat(const OdGePoint2d& p) { return OdGePoint3d(p.x, p.y, 0); }

// The points of a definition's component as ogrinfo gives them (an arc by its ends, a text by
// its origin).
std::vector<OdGePoint3d> pointsOf(OdDgElement* e) {
    if (auto l = OdDgLine2d::queryPtr(e)) return {flat(l->getStartPoint()), flat(l->getEndPoint())};
    if (auto v = OdDgMultiVertex2d::queryPtr(e)) {
        std::vector<OdGePoint3d> out;
        for (OdUInt32 i = 0; i < v->getVerticesCount(); ++i) out.push_back(flat(v->getVertexAt(i)));
        return out;
    }
    if (auto a = OdDgArc2d::queryPtr(e)) {
        const OdGeEllipArc2d arc = a->getEllipticalArc();
        return {flat(arc.evalPoint(arc.startAng())), flat(arc.evalPoint(arc.endAng()))};
    }
    if (auto t = OdDgText2d::queryPtr(e)) return {flat(t->getOrigin())};
    return {};
}

struct Converted {
    OdDgDatabasePtr db;
    std::map<OdUInt32, OdDgElementId> associations;
};

class V7SharedCells : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::system("command -v ogrinfo >/dev/null"), 0) << "gdal-bin is needed";
        dir_ = fs::temp_directory_path() / ("dgn_v7_shcells_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string cmd =
            "/usr/bin/python3 '" + std::string(DGN_V7_SHCELLS_GENERATOR) + "' '" + dir_.string() + "'";
        ASSERT_EQ(::system(cmd.c_str()), 0) << cmd;
        gEnv->host().clearWarnings();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Read and converted as readFile does, keeping the conversion's association table.
    Converted convert(const std::string& name) {
        const fs::path file = dir_ / name;
        cadkit::FileAccessScope scope({dir_.string()});
        Converted out;
        out.db = OdDgDatabase::create();
        out.db->setHostAppServices(&gServices);
        Dgn7FileHandle handle;
        handle.openFile(OdString::fromUtf8(file.string()));
        Dgn7Converter converter(handle.records);
        converter.prepare(out.db.get());
        converter.convert(out.db.get());
        out.associations = converter.assocMap;
        return out;
    }
    static std::vector<OdDgSharedCellReferencePtr> instances(OdDgDatabase* db) {
        std::vector<OdDgSharedCellReferencePtr> out;
        OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get());
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
            if (auto r = OdDgSharedCellReference::queryPtr(it->currentId().openElement(OdDg::kForRead).get()))
                out.push_back(r);
        return out;
    }
    static std::vector<OdDgSharedCellDefinitionPtr> definitions(OdDgDatabase* db) {
        std::vector<OdDgSharedCellDefinitionPtr> out;
        for (const OdDgElementId& id : dgn::shcells::definitionIds(db))
            out.push_back(OdDgSharedCellDefinition::cast(id.openElement(OdDg::kForRead).get()));
        return out;
    }
    static std::vector<OdDgElementPtr> components(const OdDgSharedCellDefinitionPtr& def) {
        std::vector<OdDgElementPtr> out;
        for (OdDgElementIteratorPtr it = def->createIterator(); !it->isDone(); it->advance())
            out.push_back(it->currentId().openElement(OdDg::kForRead));
        return out;
    }
    // Where an instance puts a point of its definition (in master units).
    static OdGePoint3d placed(const OdDgSharedCellReferencePtr& r, const OdGePoint3d& p) {
        return OdGeMatrix3d::translation(r->getOrigin().asVector()) * r->getTransformation() * p;
    }
    bool warned(const std::string& part) {
        for (const std::string& w : gEnv->host().warningTexts())
            if (w.find(part) != std::string::npos) return true;
        return false;
    }

    fs::path dir_;
};

TEST_F(V7SharedCells, DefinitionsHoldTheirComponentsInUnitsOfResolution) {
    Converted c = convert("shcells2d.dgn");
    const std::vector<OdDgSharedCellDefinitionPtr> defs = definitions(c.db.get());
    ASSERT_EQ(defs.size(), 2u);
    // The name extension joins the name; the blank padding goes.
    EXPECT_EQ(defs[0]->getName(), OdString(u"BOLTM8"));
    EXPECT_EQ(defs[1]->getName(), OdString(u"TAG"));
    EXPECT_EQ(c.db->getSharedCellDefinitionTable()->getAt(OdString(u"tag")), defs[1]->elementId());
    // GDAL reads the components as elements of their own, in the design's coordinates: the
    // definitions keep them unscaled (the instances carry the unit step).
    std::vector<Feature> theirs = gdalFeatures(dir_ / "shcells2d.dgn");
    std::vector<std::vector<OdGePoint3d>> ours;
    for (const auto& def : defs)
        for (const OdDgElementPtr& e : components(def)) ours.push_back(pointsOf(e.get()));
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("component " + std::to_string(i) + " type " + std::to_string(theirs[i].type));
        ASSERT_FALSE(ours[i].empty());
        ASSERT_FALSE(theirs[i].points.empty());
        EXPECT_LE(ours[i].front().distanceTo(theirs[i].points.front()), 1e-6);
        EXPECT_LE(ours[i].back().distanceTo(theirs[i].points.back()), 1e-6);
        if (theirs[i].type != 16) {
            EXPECT_EQ(ours[i].size(), theirs[i].points.size());
        }
    }
    EXPECT_EQ(gEnv->host().warningTexts(), std::vector<std::string>{});
    EXPECT_EQ(c.db->recordsRepaired(), 0u);
}

// Thousands of instances placed at one target's origin: each finds the target through one index,
// so that the design converts at once, every instance where the target is.
TEST_F(V7SharedCells, ManyAssociatedOriginsConvertAtOnce) {
    const std::string cmd =
        "/usr/bin/python3 '" + std::string(DGN_V7_SHCELLS_GENERATOR) + "' '" + dir_.string() + "' --many";
    ASSERT_EQ(::system(cmd.c_str()), 0) << cmd;
    const auto start = std::chrono::steady_clock::now();
    Converted c = convert("shcells_many.dgn");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<OdDgSharedCellReferencePtr> refs = instances(c.db.get());
    ASSERT_EQ(refs.size(), 15001u);
    for (const auto& r : refs) ASSERT_EQ(r->getOrigin(), refs.back()->getOrigin());
    // A scan of the list for every instance took 5.1 s here in a release build.
    EXPECT_LT(seconds, 3.0 * cadkit::testing::kTimeBoundScale);
}

TEST_F(V7SharedCells, InstancesPlaceTheirDefinitionByName) {
    Converted c = convert("shcells2d.dgn");
    const std::vector<OdDgSharedCellReferencePtr> refs = instances(c.db.get());
    ASSERT_EQ(refs.size(), 6u);
    const OdDgElementId bolt = c.db->getSharedCellDefinitionTable()->getAt(OdString(u"BOLTM8"));
    ASSERT_FALSE(bolt.isNull());
    // The first instance comes before its definition in the file and still finds it.
    for (int i : {0, 1, 2, 4, 5}) {
        EXPECT_EQ(refs[i]->getDefinitionName(), OdString(u"BOLTM8")) << i;
        EXPECT_EQ(refs[i]->getDefinition(), bolt) << i;
    }
    EXPECT_EQ(refs[3]->getDefinitionName(), OdString(u"TAG"));
    EXPECT_FALSE(refs[3]->getDefinition().isNull());
    // BOLTM8's first line runs from (0, 0) to (1000, 0) units of resolution. Worked by hand, in
    // master units (10000 UORs each):
    struct Case {
        int instance;
        OdGePoint3d start, end;
    } cases[] = {
        {1, {2.0, 2.0, 0}, {2.2, 2.0, 0}},  // at (20000, 20000), scaled by 2
        {2, {5.0, 2.0, 0}, {5.0, 2.1, 0}},  // at (50000, 20000), a quarter turn
        // At (70000, 20000), moved by the vertex linkage's fractions (16384 and -16384 of 32767).
        {4,
         {7.0 + 16384 / 32767.0 / 1e4, 2.0 - 16384 / 32767.0 / 1e4, 0},
         {7.1 + 16384 / 32767.0 / 1e4, 2.0 - 16384 / 32767.0 / 1e4, 0}},
        // Its origin the association point standing for the TAG instance's origin (30000, 40000).
        {5, {3.0, 4.0, 0}, {3.1, 4.0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.instance);
        EXPECT_LE(placed(refs[k.instance], OdGePoint3d(0, 0, 0)).distanceTo(k.start), 1e-9);
        EXPECT_LE(placed(refs[k.instance], OdGePoint3d(1000, 0, 0)).distanceTo(k.end), 1e-9);
    }
    // The TAG instance forces colour (bit 3) and weight (bit 4), nothing else.
    EXPECT_TRUE(refs[3]->getOverrideColor());
    EXPECT_TRUE(refs[3]->getOverrideLineWeight());
    EXPECT_FALSE(refs[3]->getOverrideLevel());
    EXPECT_FALSE(refs[3]->getOverrideClass());
    EXPECT_FALSE(refs[3]->getOverrideLineStyle());
    EXPECT_FALSE(refs[1]->getOverrideColor());
    EXPECT_EQ(refs[3]->getColorIndex(), 3u);
}

// The instance body has no association id of its own: the instance keeps the one of its
// association linkage, so that associations to it find the reference.
TEST_F(V7SharedCells, AnInstanceKeepsItsLinkagesAssociationId) {
    Converted c = convert("shcells2d.dgn");
    const std::vector<OdDgSharedCellReferencePtr> refs = instances(c.db.get());
    ASSERT_EQ(refs.size(), 6u);
    ASSERT_EQ(c.associations.count(kAssociationId), 1u);
    EXPECT_EQ(c.associations.at(kAssociationId), refs[3]->elementId());
    EXPECT_EQ(c.associations.size(), 1u);
}

TEST_F(V7SharedCells, A3dInstanceTurnsAboutX) {
    Converted c = convert("shcells3d.dgn");
    const std::vector<OdDgSharedCellDefinitionPtr> defs = definitions(c.db.get());
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0]->getName(), OdString(u"BOX3"));
    const std::vector<OdDgSharedCellReferencePtr> refs = instances(c.db.get());
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0]->getDefinition(), defs[0]->elementId());
    // (0, 1000, 0) turned a quarter about x is (0, 0, 1000); at (5000, 6000, 7000).
    EXPECT_LE(placed(refs[0], OdGePoint3d(0, 1000, 0)).distanceTo(OdGePoint3d(0.5, 0.6, 0.8)), 1e-9);
}

TEST_F(V7SharedCells, WhatAnInstanceDraws) {
    Converted c = convert("shcells2d.dgn");
    const std::vector<OdDgSharedCellReferencePtr> refs = instances(c.db.get());
    ASSERT_EQ(refs.size(), 6u);
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(c.db.get());
    OdDgViewPtr view = OdDgView::createObject();
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    // BOLTM8 scaled by 2: two lines and the half circle, the definition's UORs under the
    // instance's placement.
    recorder.drawCatching(refs[1].get());
    context.setView(nullptr);
    context.setDatabase(nullptr);
    CADKIT_EXPECT_GOLDEN(recorder.log().toText(), "v7_shared_scaled.gilog");
}

TEST_F(V7SharedCells, DamagedDesignsAreBoundedAndTold) {
    struct Case {
        const char* file;
        std::vector<std::string> warnings;
        std::size_t definitions, instances;
    } cases[] = {
        // The definition takes what follows up to the end of the file; the instance names none.
        {"shcells_past_end.dgn",
         {"claims components past the end", "names no definition of the design (\"NOSUCH\")"},
         1,
         1},
        // A definition cut inside its fields is kept as read, and the conversion leaves it out;
        // the instance whose name extension has no zero byte reads it up to the element's end.
        {"shcells_short.dgn",
         {"could not be decoded: kept as read", "names no definition of the design (\"BOLTM8XXXX\")"},
         0,
         1},
        // An association to an element the design does not hold: placed at the record's point.
        {"shcells_lost_target.dgn", {"origin could not be evaluated"}, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        gEnv->host().clearWarnings();
        Converted c = convert(k.file);
        EXPECT_EQ(definitions(c.db.get()).size(), k.definitions);
        EXPECT_EQ(instances(c.db.get()).size(), k.instances);
        EXPECT_GT(c.db->recordsRepaired(), 0u);
        for (const std::string& w : k.warnings) EXPECT_TRUE(warned(w)) << w;
    }
}

}  // namespace
