// B-spline curves and surfaces of the designs v7_bsplines_gen.py writes, into databases: every
// curve's poles against the pole elements `ogrinfo -al` lists (GDAL reads them as line strings in
// master units from the global origin), order, closure, knots and weights worked out from the
// generator's values, the curve made 2D or 3D by the design; the surface's grid, weights, knots,
// rules and boundary; goldens of a drawn curve and surface; the damaged designs (a curve without
// its pole element, a surface without pole rows, counts past their elements) with the line after
// them intact.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "solids/bspline.h"
#include "solids/bspline_surface.h"
#include "testing/dgn_test_host.h"
#include "testing/run_tool.h"
#include "v7/convert/converter.h"
#include "v7/library.h"
#include "v7/testing/v7_designs.h"
#include "views/view.h"

namespace fs = std::filesystem;

namespace {

// Registered while the statics initialise, before gtest runs a test. gtest owns the environment
// and deletes it, so this pointer is for access only and must not be freed here.
dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

// The generator's units (master units after the conversion) and global origin (units of
// resolution).
constexpr double kUorsPerMaster = 10000.0;
// gdalPoles adds this after scaling, because GDAL lists coordinates relative to the origin. With
// these values an x of 1.0 master units becomes 10000 - 5000 = 5000 units of resolution.
const OdGePoint3d kGlobalOrigin(-5000, 3000, 250);

// The generator's values (v7_bsplines_gen.py).
const std::vector<double> kRationalWeights = {1.0, 0.5, 0.75, 0.5, 1.0};
// Expected for the fourth curve of the 2D design, the one among its four that stores knots. An
// open curve of order 3 with three interior knots has six poles.
const std::vector<double> kKnots = {0.2, 0.5, 0.6};

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }

// The points of every pole element ogrinfo lists (type 21), in units of resolution, file order.
std::vector<std::vector<OdGePoint3d>> gdalPoles(const fs::path& file) {
    // One inner vector per pole element, in file order. The curve test relies on that order, since
    // it pairs these lists with the converted ones by index alone.
    std::vector<std::vector<OdGePoint3d>> out;
    std::istringstream lines(run("ogrinfo -ro -al -q '" + file.string() + "' 2>/dev/null"));
    const std::regex number(R"(-?[0-9.]+(e-?[0-9]+)?)");
    std::string line;
    // Holds the type of the feature being listed. The type line comes before the geometry line of
    // the same feature, so the value is current when a LINESTRING turns up.
    int type = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"(^  Type \(Integer\) = (\d+))"))) type = std::stoi(m[1]);
        // Other line strings in the design have other types and are passed over, as are the
        // attribute lines of a pole element.
        if (type != 21 || line.find("LINESTRING") == std::string::npos) continue;
        const bool z = line.find("LINESTRING Z") != std::string::npos;
        // Starting at the bracket keeps the number pattern on the coordinates alone.
        const std::string coordinates = line.substr(line.find('('));
        std::vector<double> v;
        for (auto it = std::sregex_iterator(coordinates.begin(), coordinates.end(), number);
             it != std::sregex_iterator(); ++it)
            v.push_back(std::stod(it->str()));
        std::vector<OdGePoint3d>& poles = out.emplace_back();
        // 2D designs list pairs and 3D designs triples. With the wrong step, coordinates of
        // neighbouring poles would be mixed.
        const std::size_t step = z ? 3 : 2;
        // The bound takes whole points only, so leftover numbers never cause a read past the end.
        // In 2D the pair (1, 2) becomes (10000 - 5000, 20000 + 3000, 0), which is (5000, 23000,
        // 0).
        for (std::size_t i = 0; i + step <= v.size(); i += step)
            poles.emplace_back(v[i] * kUorsPerMaster + kGlobalOrigin.x, v[i + 1] * kUorsPerMaster + kGlobalOrigin.y,
                               z ? v[i + 2] * kUorsPerMaster + kGlobalOrigin.z : 0.0);
    }
    return out;
}

// Each test runs the generator into a directory of its own and removes it afterwards, so the tests
// share no files. They do share the host of gEnv and with it the list of warnings.
class V7BSplines : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without the tool
        // reports this message instead of a row of mismatched counts.
        ASSERT_EQ(::system("command -v ogrinfo >/dev/null"), 0) << "gdal-bin is needed";
        ASSERT_TRUE(dgn7::testing::writeV7Designs(DGN_V7_BSPLINES_GENERATOR, "dgn_v7_bsplines_", dir_))
            << "the generator failed";
        // The host outlives each test, so warnings of an earlier one would otherwise still be
        // found by warned().
        gEnv->host().clearWarnings();
    }
    void TearDown() override { fs::remove_all(dir_); }

    OdDgDatabasePtr convert(const std::string& name) { return dgn7::testing::convertV7Design(dir_ / name, gServices); }
    static std::vector<OdDgElementPtr> elements(OdDgDatabase* db) { return dgn7::testing::activeModelElements(db); }
    // In units of resolution again: the model went to master units at the end of the conversion.
    static OdGePoint3d uors(const OdGePoint3d& p) {
        // Undoes the scale and nothing else: the global origin is already part of the converted
        // poles, while gdalPoles has to add it on its side. A coordinate of 2.0 master units comes
        // back as 20000.
        return OdGePoint3d(p.x * kUorsPerMaster, p.y * kUorsPerMaster, p.z * kUorsPerMaster);
    }
    // Matches a part of the text, so a test can name the telling phrase without the element
    // numbers or counts around it. It sees what was warned since the last clearWarnings().
    bool warned(const std::string& part) {
        for (const std::string& w : gEnv->host().warningTexts())
            if (w.find(part) != std::string::npos) return true;
        return false;
    }
    // Records what the element draws as text and compares that with the named golden. The context
    // needs both the database and a view before the recorder is built on it.
    void draw(OdDgDatabase* db, OdDgElement* e, const char* golden) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db);
        OdDgViewPtr view = OdDgView::createObject();
        context.setView(view.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        recorder.drawCatching(e);
        // The view is declared after the context and so is destroyed before it. Detaching both
        // here leaves the context with no pointer to a view that has gone.
        context.setView(nullptr);
        context.setDatabase(nullptr);
        CADKIT_EXPECT_GOLDEN(recorder.log().toText(), golden);
    }

    fs::path dir_;
};

// Flattens curves and surfaces into one list of pole rows in element order and compares it with
// GDAL's list row by row. An element converted out of order, or a row lost, shifts every pair
// after it.
TEST_F(V7BSplines, CurvesHoldThePolesGdalReads) {
    for (const char* name : {"bsplines2d.dgn", "bsplines3d.dgn"}) {
        SCOPED_TRACE(name);
        const bool threeD = std::string(name) == "bsplines3d.dgn";
        OdDgDatabasePtr db = convert(name);
        EXPECT_EQ(db->recordsRepaired(), 0u);
        EXPECT_EQ(db->recordsDropped(), 0u);
        const std::vector<std::vector<OdGePoint3d>> theirs = gdalPoles(dir_ / name);
        std::vector<std::vector<OdGePoint3d>> ours;
        for (const OdDgElementPtr& e : elements(db.get())) {
            if (auto c = OdDgBSplineCurve2d::queryPtr(e.get())) {
                // The kind of class must follow the design: a flat curve in the 3D file is an
                // error even when its poles agree.
                EXPECT_FALSE(threeD);
                std::vector<OdGePoint3d>& poles = ours.emplace_back();
                for (OdUInt32 i = 0; i < c->getNumberOfPoles(); ++i)
                    poles.push_back(uors(OdGePoint3d(c->getPole(i).x, c->getPole(i).y, 0)));
            } else if (auto c3 = OdDgBSplineCurve3d::queryPtr(e.get())) {
                EXPECT_TRUE(threeD);
                std::vector<OdGePoint3d>& poles = ours.emplace_back();
                for (OdUInt32 i = 0; i < c3->getNumberOfPoles(); ++i) poles.push_back(uors(c3->getPole(i)));
            } else if (auto s = OdDgBSplineSurface::queryPtr(e.get())) {
                // A surface has one pole element per row, so v is the outer loop and each v starts
                // a new list. Swapping the loops would give lists of columns that match nothing
                // GDAL reads.
                for (OdUInt32 v = 0; v < s->getNumberOfPolesV(); ++v) {
                    std::vector<OdGePoint3d>& row = ours.emplace_back();
                    for (OdUInt32 u = 0; u < s->getNumberOfPolesU(); ++u) row.push_back(uors(s->getPole(u, v)));
                }
            }
        }
        // Fatal, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(ours.size(), theirs.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i].size(), theirs[i].size()) << i;
            // The allowance is one unit of resolution, 1/10000 of a master unit, which leaves room
            // for rounding in the scaling and in GDAL's printed text.
            for (std::size_t k = 0; k < ours[i].size(); ++k)
                EXPECT_LE(ours[i][k].distanceTo(theirs[i][k]), 1.0) << i << " " << k;
        }
    }
}

TEST_F(V7BSplines, CurveFlagsKnotsAndWeights) {
    OdDgDatabasePtr db = convert("bsplines2d.dgn");
    std::vector<OdDgBSplineCurve2dPtr> curves;
    for (const OdDgElementPtr& e : elements(db.get()))
        if (auto c = OdDgBSplineCurve2d::queryPtr(e.get())) curves.push_back(c);
    // Fatal, because the expected values below are arrays of four, indexed by the curve's place in
    // the file.
    ASSERT_EQ(curves.size(), 4u);
    // Open, order 4, no knots stored; rational, order 3; closed, order 4; order 3 with knots.
    const int orders[] = {4, 3, 4, 3};
    const bool closed[] = {false, false, true, false};
    const bool rational[] = {false, true, false, false};
    // A count of zero is right for three of the four: a curve that stores no knots must come out
    // without any, not with a uniform set made up for it.
    const OdUInt32 knots[] = {0, 0, 0, 3};
    for (std::size_t i = 0; i < curves.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(curves[i]->getOrder(), orders[i]);
        EXPECT_EQ(curves[i]->isClosed(), closed[i]);
        EXPECT_EQ(curves[i]->isRational(), rational[i]);
        EXPECT_TRUE(curves[i]->getCurveDisplay());
        EXPECT_FALSE(curves[i]->getPolygonDisplay());
        EXPECT_EQ(curves[i]->getNumberOfKnots(), knots[i]);
        // The generator puts the curves on levels 1 to 4 in file order, so this also shows that
        // none changed places.
        EXPECT_EQ(curves[i]->getLevelEntryId(), OdUInt32(i + 1));
    }
    // Index 1 is the rational curve, with one weight for each of its five poles; index 3 below is
    // the one with stored knots.
    for (OdUInt32 k = 0; k < 5; ++k) EXPECT_NEAR(curves[1]->getWeight(k), kRationalWeights[k], 1e-9);
    for (OdUInt32 k = 0; k < 3; ++k) EXPECT_NEAR(curves[3]->getKnot(k), kKnots[k], 1e-9);
}

TEST_F(V7BSplines, SurfaceGridWeightsKnotsAndBoundary) {
    OdDgDatabasePtr db = convert("bsplines3d.dgn");
    OdDgBSplineSurfacePtr s;
    for (const OdDgElementPtr& e : elements(db.get()))
        if (auto found = OdDgBSplineSurface::queryPtr(e.get())) s = found;
    // Stops here when the design gave no surface, since the lines below go through the pointer.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getOrderU(), 3);
    EXPECT_EQ(s->getOrderV(), 3);
    EXPECT_TRUE(s->isRational());
    EXPECT_FALSE(s->isClosedU());
    EXPECT_FALSE(s->isClosedV());
    ASSERT_EQ(s->getNumberOfPolesU(), 4u);
    ASSERT_EQ(s->getNumberOfPolesV(), 4u);
    // The generator's pole (x, y) = (10000 u, 10000 v), z = ((u v) mod 3) 4000.
    EXPECT_LE(uors(s->getPole(2, 3)).distanceTo(OdGePoint3d(20000, 30000, 0)), 1e-6);
    // Here (2 * 2) mod 3 is 1, so z is 4000; for the pole (2, 3) above, 6 mod 3 is 0 and z is 0.
    // That pole also has different x and y, so exchanged u and v indexes would fail there.
    EXPECT_LE(uors(s->getPole(2, 2)).distanceTo(OdGePoint3d(20000, 20000, 4000)), 1e-6);
    // The two weights mirror each other's indexes and differ, 0.75 against 0.5, so a grid stored
    // the wrong way round is noticed.
    EXPECT_NEAR(s->getWeight(1, 0), 0.75, 1e-9);
    EXPECT_NEAR(s->getWeight(0, 1), 0.5, 1e-9);
    // Four poles less order 3 leave one interior knot in each direction. The knots differ, 0.4 in
    // u and 0.5 in v, so the directions can't be mixed up unseen.
    ASSERT_EQ(s->getNumberOfKnotsU(), 1u);
    ASSERT_EQ(s->getNumberOfKnotsV(), 1u);
    EXPECT_NEAR(s->getKnotU(0), 0.4, 1e-9);
    EXPECT_NEAR(s->getKnotV(0), 0.5, 1e-9);
    ASSERT_EQ(s->getNumberOfBoundaries(), 1u);
    ASSERT_EQ(s->getNumberOfBoundaryPoints(0), 5u);
    // Compared without uors(): boundary points are parameters of the surface, not lengths, and the
    // change to master units must leave them alone.
    EXPECT_NEAR(s->getBoundaryPoint(0, 2).x, 0.9, 1e-9);
    EXPECT_NEAR(s->getBoundaryPoint(0, 2).y, 0.9, 1e-9);
    EXPECT_EQ(s->getLevelEntryId(), 2u);
}

TEST_F(V7BSplines, ACurveInAComplexChain) {
    OdDgDatabasePtr db = convert("bspline_chain.dgn");
    EXPECT_EQ(db->recordsRepaired(), 0u);
    EXPECT_EQ(db->recordsDropped(), 0u);
    const std::vector<OdDgElementPtr> top = elements(db.get());
    // Exactly two elements at the top: the chain and the line after it. A component, or a pole
    // element of the curve, that ended up in the model itself would raise the count.
    ASSERT_EQ(top.size(), 2u);
    OdDgComplexStringPtr chain = OdDgComplexString::queryPtr(top[0].get());
    ASSERT_TRUE(chain);
    std::vector<OdDgElementPtr> parts;
    // Walks the chain's own components, which elements() does not list. Their order matters, as
    // the line has to come before the curve.
    for (OdDgElementIteratorPtr it = chain->createIterator(); !it->isDone(); it->advance())
        parts.push_back(it->currentId().openElement(OdDg::kForRead));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(OdDgLine2d::queryPtr(parts[0].get()));
    OdDgBSplineCurve2dPtr curve = OdDgBSplineCurve2d::queryPtr(parts[1].get());
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->getNumberOfPoles(), 6u);
    OdDgLine2dPtr after = OdDgLine2d::queryPtr(top[1].get());
    ASSERT_TRUE(after);
    // The trailing line sits on level 5. Finding it intact shows that reading resumed at the right
    // place behind the nested curve.
    EXPECT_EQ(after->getLevelEntryId(), 5u);
}

TEST_F(V7BSplines, DrawnCurveAndSurface) {
    OdDgDatabasePtr flat = convert("bsplines2d.dgn");
    std::vector<OdDgElementPtr> curves;
    for (const OdDgElementPtr& e : elements(flat.get()))
        if (OdDgBSplineCurve2d::queryPtr(e.get())) curves.push_back(e);
    ASSERT_EQ(curves.size(), 4u);
    // Index 1 is the rational curve, so the golden covers drawing with weights.
    draw(flat.get(), curves[1].get(), "v7_bspline_rational_curve.gilog");
    // A small plane keeps the drawn shell short enough to review.
    OdDgDatabasePtr solid = convert("bspline_plane.dgn");
    for (const OdDgElementPtr& e : elements(solid.get()))
        if (OdDgBSplineSurface::queryPtr(e.get())) draw(solid.get(), e.get(), "v7_bspline_surface.gilog");
}

TEST_F(V7BSplines, DamagedDesignsKeepTheLineAfterThem) {
    // Expected counts for each damaged design, whether a record is dropped for good, and the
    // warnings that must be heard.
    struct Case {
        const char* file;
        std::size_t curves, surfaces;
        bool dropped;
        std::vector<std::string> warnings;
    } cases[] = {
        // The curve without its pole element is kept without poles, and not rational.
        {"bspline_no_poles.dgn", 1, 0, false, {"counts more than it holds"}},
        // A surface of no pole rows is dropped and told; the conversion goes on.
        {"bspline_no_rows.dgn", 0, 0, true, {"a B-spline surface without pole rows"}},
        // Counts cut to what the elements hold; boundary numbers out of range drop their points.
        {"bspline_past.dgn", 1, 1, false, {"counts more than it holds"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        // Cleared for each case, since two of them expect the same text and the second would
        // otherwise pass on the first one's warning.
        gEnv->host().clearWarnings();
        OdDgDatabasePtr db = convert(k.file);
        std::size_t curves = 0, surfaces = 0, lines = 0;
        for (const OdDgElementPtr& e : elements(db.get())) {
            if (auto c = OdDgBSplineCurve3d::queryPtr(e.get())) {
                ++curves;
                EXPECT_FALSE(c->isRational());  // 0 poles, or weights fewer than the poles
            }
            // Flat and spatial curves are tried separately because the test takes either kind. A
            // flat curve among these designs has to be one left without poles.
            if (auto c = OdDgBSplineCurve2d::queryPtr(e.get())) {
                ++curves;
                EXPECT_FALSE(c->isRational());
                EXPECT_EQ(c->getNumberOfPoles(), 0u);
            }
            if (OdDgBSplineSurface::queryPtr(e.get())) ++surfaces;
            if (auto l = OdDgLine2d::queryPtr(e.get())) {
                ++lines;
                EXPECT_EQ(l->getLevelEntryId(), 5u);
            }
            if (auto l = OdDgLine3d::queryPtr(e.get())) {
                ++lines;
                EXPECT_EQ(l->getLevelEntryId(), 5u);
            }
        }
        EXPECT_EQ(curves, k.curves);
        EXPECT_EQ(surfaces, k.surfaces);
        // One line in either dimension, checked above to be on level 5, proves that the damage did
        // not spread past its own elements.
        EXPECT_EQ(lines, 1u);
        // Cutting a count down to what is there keeps the element, so it must not be counted as
        // dropped. The surface without rows is the one case here that is.
        EXPECT_EQ(db->recordsDropped() > 0, k.dropped);
        for (const std::string& w : k.warnings) EXPECT_TRUE(warned(w)) << w;
    }
}

}  // namespace
