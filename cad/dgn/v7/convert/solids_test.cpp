// Cones, surfaces and solids of the designs v7_solids_gen.py writes, into databases: the cones'
// centres and radii (units of resolution, rescaled with the model to master units), their
// quaternion (the file's, worked by hand), kind and solid flag (the negation of flag bit 15), a 2D
// cone turned by its angle; surface and solid types (a solid's 8 becomes 1), boundary counts + 1,
// the components in record order with their rule classes, against the lines `ogrinfo -al` reads
// from the same surfaces; drawn goldens; the damaged designs bounded and told.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "geometry/elements.h"
#include "solids/cone.h"
#include "solids/solid.h"
#include "testing/dgn_test_host.h"
#include "testing/run_tool.h"
#include "v7/convert/converter.h"
#include "v7/library.h"
#include "v7/testing/v7_designs.h"
#include "views/view.h"

namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

// The generator's units and global origin.
constexpr double kUorsPerMaster = 10000.0;
const OdGePoint3d kGlobalOrigin(-5000, 3000, 250);
constexpr double kPi = 3.141592653589793;

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }

// The line strings of each feature ogrinfo lists, in units of resolution, with the feature's type.
struct Feature {
    int type = 0;
    std::vector<std::vector<OdGePoint3d>> strings;
};

std::vector<Feature> gdalFeatures(const fs::path& file) {
    std::vector<Feature> out;
    std::istringstream lines(run("ogrinfo -ro -al -q '" + file.string() + "' 2>/dev/null"));
    const std::regex type(R"(^  Type \(Integer\) = (\d+))");
    const std::regex part(R"(\(([^()]*)\))");
    const std::regex number(R"(-?[0-9.]+(e-?[0-9]+)?)");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.rfind("OGRFeature(", 0) == 0) out.emplace_back();
        if (out.empty()) continue;
        if (std::regex_search(line, m, type)) out.back().type = std::stoi(m[1]);
        if (line.find("LINESTRING Z") == std::string::npos) continue;
        for (auto p = std::sregex_iterator(line.begin(), line.end(), part); p != std::sregex_iterator(); ++p) {
            const std::string text = (*p)[1];
            std::vector<double> v;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
                v.push_back(std::stod(it->str()));
            std::vector<OdGePoint3d> points;
            for (std::size_t i = 0; i + 2 < v.size(); i += 3)
                points.emplace_back(v[i] * kUorsPerMaster + kGlobalOrigin.x,
                                    v[i + 1] * kUorsPerMaster + kGlobalOrigin.y,
                                    v[i + 2] * kUorsPerMaster + kGlobalOrigin.z);
            out.back().strings.push_back(points);
        }
    }
    return out;
}

// A point of the converted model in units of resolution.
OdGePoint3d uors(const OdGePoint3d& p) {
    return OdGePoint3d(p.x * kUorsPerMaster, p.y * kUorsPerMaster, p.z * kUorsPerMaster);
}

// The vertices of a component, in units of resolution (a 3D line by its ends).
std::vector<OdGePoint3d> verticesOf(OdDgElement* e) {
    std::vector<OdGePoint3d> out;
    if (auto l = OdDgLine3d::queryPtr(e)) return {uors(l->getStartPoint()), uors(l->getEndPoint())};
    if (auto v = OdDgMultiVertex3d::queryPtr(e))
        for (OdUInt32 i = 0; i < v->getVerticesCount(); ++i) out.push_back(uors(v->getVertexAt(i)));
    return out;
}

class V7Solids : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::system("command -v ogrinfo >/dev/null"), 0) << "gdal-bin is needed";
        ASSERT_TRUE(dgn7::testing::writeV7Designs(DGN_V7_SOLIDS_GENERATOR, "dgn_v7_solids_", dir_))
            << "the generator failed";
        gEnv->host().clearWarnings();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Read and converted as readFile does.
    OdDgDatabasePtr convert(const std::string& name) { return dgn7::testing::convertV7Design(dir_ / name, gServices); }
    static std::vector<OdDgElementPtr> elements(OdDgDatabase* db) { return dgn7::testing::activeModelElements(db); }
    template <class T>
    static std::vector<OdSmartPtr<T>> only(OdDgDatabase* db) {
        std::vector<OdSmartPtr<T>> out;
        for (const OdDgElementPtr& e : elements(db))
            if (auto t = T::queryPtr(e.get())) out.push_back(t);
        return out;
    }
    template <class T>
    static std::vector<OdDgElementPtr> components(const OdSmartPtr<T>& e) {
        std::vector<OdDgElementPtr> out;
        for (OdDgElementIteratorPtr it = e->createIterator(); !it->isDone(); it->advance())
            out.push_back(it->currentId().openElement(OdDg::kForRead));
        return out;
    }
    std::string warnings() {
        std::string all;
        for (const std::string& w : gEnv->host().warningTexts()) all += w + "\n";
        return all;
    }
    std::string drawn(OdDgDatabase* db, OdDgElement* e) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db);
        OdDgViewPtr view = OdDgView::createObject();
        context.setView(view.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        recorder.drawCatching(e);
        context.setView(nullptr);
        context.setDatabase(nullptr);
        return recorder.log().toText();
    }

    fs::path dir_;
};

// The same rotation whatever the sign.
void expectSameRotation(const OdDgRotationQuaternion& q, double w, double x, double y, double z) {
    const double s = q.w * w + q.x * x + q.y * y + q.z * z < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(q.w, s * w, 1e-9);
    EXPECT_NEAR(q.x, s * x, 1e-9);
    EXPECT_NEAR(q.y, s * y, 1e-9);
    EXPECT_NEAR(q.z, s * z, 1e-9);
}

TEST_F(V7Solids, ConesKeepCentresRadiiRotationAndFlags) {
    OdDgDatabasePtr db = convert("solids3d.dgn");
    const auto cones = only<OdDgCone>(db.get());
    ASSERT_EQ(cones.size(), 3u);
    const double h = std::sqrt(0.5);
    struct Case {
        OdGePoint3d c1, c2;
        double r1, r2;
        double q[4];
        OdUInt16 kind;
        bool solid;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 8000}, 4000, 0, {1, 0, 0, 0}, 0, true},
        // The file's quaternion comes back from its matrix: a quarter turn about x.
        {{20000, 0, 0}, {20000, 6000, 0}, 3000, 1500, {h, h, 0, 0}, 2, true},
        // Flag bit 15 set: not solid (the V8 cone word's bit 15 set in turn).
        {{0, 20000, 0}, {0, 20000, 3000}, 2000, 2000, {1, 0, 0, 0}, 1, false},
    };
    for (std::size_t i = 0; i < cones.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_LE(uors(cones[i]->getCenter1()).distanceTo(c.c1), 1e-6);
        EXPECT_LE(uors(cones[i]->getCenter2()).distanceTo(c.c2), 1e-6);
        EXPECT_NEAR(cones[i]->getRadius1() * kUorsPerMaster, c.r1, 1e-6);
        EXPECT_NEAR(cones[i]->getRadius2() * kUorsPerMaster, c.r2, 1e-6);
        expectSameRotation(cones[i]->getRotation(), c.q[0], c.q[1], c.q[2], c.q[3]);
        EXPECT_EQ(cones[i]->getConeType(), c.kind);
        EXPECT_EQ(cones[i]->isSolid(), c.solid);
        EXPECT_EQ(cones[i]->data()->coneWord & 0x8000u, c.solid ? 0u : 0x8000u);
        // The centres lie on the cone's axis.
        const OdGeVector3d along = (cones[i]->getCenter2() - cones[i]->getCenter1()).normal();
        EXPECT_NEAR(cones[i]->data()->axis().dotProduct(along), 1.0, 1e-9);
    }
    EXPECT_EQ(warnings(), "");
    EXPECT_EQ(db->recordsRepaired(), 0u);
}

// One angle long in a 2D design: 30 degrees about z; the matrix's [0][1] (-sin 30) is 2wz.
TEST_F(V7Solids, A2dConeTurnsByItsAngle) {
    OdDgDatabasePtr db = convert("solids2d.dgn");
    const auto cones = only<OdDgCone>(db.get());
    ASSERT_EQ(cones.size(), 1u);
    EXPECT_LE(uors(cones[0]->getCenter1()).distanceTo(OdGePoint3d(1000, 2000, 0)), 1e-6);
    EXPECT_LE(uors(cones[0]->getCenter2()).distanceTo(OdGePoint3d(3000, 2000, 0)), 1e-6);
    EXPECT_NEAR(cones[0]->getRadius1() * kUorsPerMaster, 500, 1e-6);
    EXPECT_NEAR(cones[0]->getRadius2() * kUorsPerMaster, 250, 1e-6);
    expectSameRotation(cones[0]->getRotation(), std::cos(kPi / 12), 0, 0, -std::sin(kPi / 12));
    EXPECT_EQ(only<OdDgLine2d>(db.get()).size(), 1u);
    EXPECT_EQ(warnings(), "");
}

TEST_F(V7Solids, SurfacesAndSolidsTakeTheirComponents) {
    OdDgDatabasePtr db = convert("solids3d.dgn");
    const auto surfaces = only<OdDgSurface>(db.get());
    const auto solids = only<OdDgSolid>(db.get());
    ASSERT_EQ(surfaces.size(), 1u);
    ASSERT_EQ(solids.size(), 2u);
    EXPECT_EQ(surfaces[0]->getSurfaceType(), 1u);
    EXPECT_EQ(solids[0]->getSurfaceType(), 0u);
    EXPECT_EQ(solids[1]->getSurfaceType(), 1u);  // 8 in the file
    for (OdUInt32 count :
         {surfaces[0]->getBoundaryCount(), solids[0]->getBoundaryCount(), solids[1]->getBoundaryCount()})
        EXPECT_EQ(count, 1u);  // 0 in the file
    // The components in record order: two boundaries of class 0, then the rules of class 4,
    // which keep their class inside a surface or solid.
    const std::vector<OdDgElementPtr> revolution = components(surfaces[0]);
    const std::vector<OdDgElementPtr> projection = components(solids[0]);
    ASSERT_EQ(revolution.size(), 5u);
    ASSERT_EQ(projection.size(), 6u);
    ASSERT_EQ(components(solids[1]).size(), 6u);
    for (const auto* list : {&revolution, &projection})
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto* g = OdDgGraphicsElement::cast((*list)[i].get()).get();
            EXPECT_EQ(g->getElementClass(), i < 2 ? 0u : 4u) << i;
            EXPECT_EQ((*list)[i]->ownerId(), list == &revolution ? surfaces[0]->elementId() : solids[0]->elementId());
        }
    EXPECT_EQ(revolution[2]->getElementType(), 16u);
    // GDAL reads the components' lines as one feature per surface: the surface's two boundaries
    // first, the solid's four rule lines.
    const std::vector<Feature> theirs = gdalFeatures(dir_ / "solids3d.dgn");
    ASSERT_GE(theirs.size(), 2u);
    ASSERT_EQ(theirs[0].type, 18);
    ASSERT_GE(theirs[0].strings.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::vector<OdGePoint3d> ours = verticesOf(revolution[i].get());
        ASSERT_EQ(ours.size(), theirs[0].strings[i].size()) << i;
        for (std::size_t k = 0; k < ours.size(); ++k) EXPECT_LE(ours[k].distanceTo(theirs[0].strings[i][k]), 1e-6);
    }
    ASSERT_EQ(theirs[1].type, 19);
    ASSERT_EQ(theirs[1].strings.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::vector<OdGePoint3d> ours = verticesOf(projection[i + 2].get());
        ASSERT_EQ(ours.size(), 2u);
        EXPECT_LE(ours[0].distanceTo(theirs[1].strings[i][0]), 1e-6) << i;
        EXPECT_LE(ours[1].distanceTo(theirs[1].strings[i][1]), 1e-6) << i;
    }
    EXPECT_EQ(only<OdDgLine3d>(db.get()).size(), 1u);
    EXPECT_EQ(warnings(), "");
}

TEST_F(V7Solids, WhatTheyDraw) {
    OdDgDatabasePtr db = convert("solids3d.dgn");
    const auto cones = only<OdDgCone>(db.get());
    const auto surfaces = only<OdDgSurface>(db.get());
    const auto solids = only<OdDgSolid>(db.get());
    ASSERT_EQ(cones.size(), 3u);
    ASSERT_EQ(surfaces.size(), 1u);
    ASSERT_EQ(solids.size(), 2u);
    CADKIT_EXPECT_GOLDEN(drawn(db.get(), cones[1].get()), "v7_cone_turned.gilog");
    CADKIT_EXPECT_GOLDEN(drawn(db.get(), surfaces[0].get()), "v7_solid_revolution.gilog");
    CADKIT_EXPECT_GOLDEN(drawn(db.get(), solids[0].get()), "v7_solid_projection.gilog");
}

TEST_F(V7Solids, DamagedDesignsAreBoundedAndTold) {
    struct Case {
        const char* file;
        std::vector<std::string> warnings;
        std::size_t cones, surfaces, solids, lines;
    } cases[] = {
        {"solids_cut_cone.dgn", {"a cone cut short before the end of its fields: left out"}, 0, 0, 0, 1},
        {"solids_past_end.dgn", {"claims more components than follow", "no end-of-design word"}, 0, 1, 0, 0},
        {"solids_few_components.dgn", {"claims more components than follow"}, 0, 0, 1, 1},
        {"solids_boundaries.dgn", {"10 boundary elements claimed, the element holds 3 components"}, 0, 1, 0, 1},
        // Left out, its component line converted on its own besides the line after it.
        {"solids_short_surface.dgn", {"cut short before its surface type: left out"}, 0, 0, 0, 2},
        {"solids_count_cut.dgn", {"cut short before its component count: left out"}, 0, 0, 0, 2},
        // Both components kept by the count; the line after them its own.
        {"solids_past_words.dgn", {"its component count runs past its component words"}, 0, 1, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        gEnv->host().clearWarnings();
        OdDgDatabasePtr db = convert(k.file);
        EXPECT_EQ(only<OdDgCone>(db.get()).size(), k.cones);
        EXPECT_EQ(only<OdDgSurface>(db.get()).size(), k.surfaces);
        EXPECT_EQ(only<OdDgSolid>(db.get()).size(), k.solids);
        EXPECT_EQ(only<OdDgLine3d>(db.get()).size(), k.lines);
        EXPECT_GT(db->recordsRepaired(), 0u);
        for (const std::string& w : k.warnings)
            EXPECT_NE(warnings().find(w), std::string::npos) << w << "\n" << warnings();
        if (std::string(k.file) == "solids_boundaries.dgn") {
            const auto surfaces = only<OdDgSurface>(db.get());
            ASSERT_EQ(surfaces.size(), 1u);
            EXPECT_EQ(surfaces[0]->getBoundaryCount(), 3u);
            EXPECT_EQ(components(surfaces[0]).size(), 3u);
        }
    }
}

}  // namespace
