// B-spline curves drawn through the recorder: goldens of open and closed curves in 2D and 3D, a
// filled closed curve, the pole polygon and dots, thick 3D curves; one warning for a curve that
// does not build; a cell of a closed curve and a hole filled as one region (and its planar
// region) whose area equals shapely's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_log.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "cells/cell_classes.h"
#include "cells/planar_region.h"
#include "draw/context.h"
#include "elements/element_general.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "solids/bspline.h"
#include "testing/dgn_test_host.h"
#include "views/view.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using cadkit::record::Record;
using P = OdGePoint3d;

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

template <class C>
OdSmartPtr<C> curve(int order, bool closed, const std::vector<P>& poles, const std::vector<double>& weights = {}) {
    OdSmartPtr<C> c = C::createObject();
    c->setOrder(static_cast<OdUInt8>(order));
    c->setClosed(closed);
    c->setNumberOfPoles(static_cast<OdUInt32>(poles.size()));
    for (std::size_t i = 0; i < poles.size(); ++i) {
        if constexpr (std::is_same_v<C, OdDgBSplineCurve2d>)
            c->setPole(static_cast<OdUInt32>(i), OdGePoint2d(poles[i].x, poles[i].y));
        else
            c->setPole(static_cast<OdUInt32>(i), poles[i]);
    }
    if (!weights.empty()) {
        c->setRational(true);
        for (std::size_t i = 0; i < weights.size(); ++i) c->setWeight(static_cast<OdUInt32>(i), weights[i]);
    }
    return c;
}

void withFill(const OdDgElementPtr& e, OdUInt32 color) {
    OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
    fill->setFillColor(color);
    general(e.get()).addLinkage(dgn::linkageids::kFill, fill.get());
}

struct Drawn {
    std::vector<Record> records;
    std::string text;
};

Drawn drawn(dgn::testing::MemoryDesign& d, const std::vector<OdDgElementPtr>& elements, bool fills = false) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    OdDgViewPtr view = OdDgView::createObject();
    view->setViewFlagBit16(fills);
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdDgElementPtr& e : elements) recorder.drawCatching(e.get());
    context.setDatabase(nullptr);
    return {recorder.log().records(), recorder.log().toText()};
}

const std::vector<P> kWave = {P(0, 0, 0), P(2, 4, 0), P(4, -1, 0), P(6, 3, 0), P(8, 0, 0)};
const std::vector<P> kLoop = {P(20, 0, 0), P(26, 0, 0), P(26, 6, 0), P(20, 6, 0)};

TEST(BSplineGolden, WhatEachCurveDraws) {
    struct Case {
        const char* golden;
        bool threeD, fills;
        std::function<std::vector<OdDgElementPtr>(dgn::testing::MemoryDesign&)> make;
    } cases[] = {
        // An open curve is the kit's NURBS record; a closed 2D one a polygon of its samples.
        {"bspline_2d.gilog", false, false,
         [](dgn::testing::MemoryDesign& d) {
             return std::vector<OdDgElementPtr>{d.add(curve<OdDgBSplineCurve2d>(4, false, kWave)),
                                                d.add(curve<OdDgBSplineCurve2d>(3, true, kLoop))};
         }},
        // In 3D a closed curve is a one-face shell; the open one rational.
        {"bspline_3d.gilog", true, false,
         [](dgn::testing::MemoryDesign& d) {
             std::vector<P> lifted = kLoop;
             for (std::size_t i = 0; i < lifted.size(); ++i) lifted[i].z = double(i % 2);
             return std::vector<OdDgElementPtr>{
                 d.add(curve<OdDgBSplineCurve3d>(3, false, {P(0, 0, 0), P(0, 5, 1), P(5, 5, 2)}, {1, 0.5, 1})),
                 d.add(curve<OdDgBSplineCurve3d>(3, true, lifted))};
         }},
        // A fill linkage on a closed curve, fills shown: fill type 1 around the polygon, put back.
        {"bspline_filled.gilog", false, true,
         [](dgn::testing::MemoryDesign& d) {
             OdDgElementPtr filled = d.add(curve<OdDgBSplineCurve2d>(3, true, kLoop));
             withFill(filled, 4);
             return std::vector<OdDgElementPtr>{filled};
         }},
        // Pole dots of weight 5, then the pole polygon in line style 2; none in the fit form.
        {"bspline_poles.gilog", false, false,
         [](dgn::testing::MemoryDesign& d) {
             OdDgBSplineCurve2dPtr shown =
                 curve<OdDgBSplineCurve2d>(3, false, {kWave[0], kWave[1], kWave[2], kWave[3]});
             shown->setPolygonDisplay(true);
             OdDgBSplineCurve2dPtr fit = curve<OdDgBSplineCurve2d>(4, false, kWave);
             fit->setPolygonDisplay(true);
             fit->setNurbsForm(false);
             return std::vector<OdDgElementPtr>{d.add(shown), d.add(fit)};
         }},
        // Thick 3D curves: a polyline of samples along the plane's upward normal (either way
        // round), a straight one along (0, 0, 1), a thickness of 1e-11 a plain curve, a
        // non-planar thick curve nothing.
        {"bspline_thick.gilog", true, false,
         [](dgn::testing::MemoryDesign& d) {
             OdDgBSplineCurve3dPtr planar = curve<OdDgBSplineCurve3d>(3, false, {P(0, 0, 0), P(0, 0, 4), P(4, 0, 4)});
             planar->setThickness(0.5);
             OdDgBSplineCurve3dPtr straight = curve<OdDgBSplineCurve3d>(2, false, {P(0, 0, 0), P(3, 0, 0)});
             straight->setThickness(0.5);
             OdDgBSplineCurve3dPtr thin = curve<OdDgBSplineCurve3d>(2, false, {P(0, 0, 0), P(3, 3, 0)});
             thin->setThickness(1e-11);
             // Flat on the xy plane, clockwise and anticlockwise: both along +z.
             OdDgBSplineCurve3dPtr clockwise =
                 curve<OdDgBSplineCurve3d>(3, false, {P(14, 4, 0), P(14, 0, 0), P(10, 0, 0)});
             clockwise->setThickness(0.5);
             OdDgBSplineCurve3dPtr anticlockwise =
                 curve<OdDgBSplineCurve3d>(3, false, {P(10, 0, 0), P(14, 0, 0), P(14, 4, 0)});
             anticlockwise->setThickness(0.5);
             OdDgBSplineCurve3dPtr twisted =
                 curve<OdDgBSplineCurve3d>(3, false, {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(1, 1, 1)});
             twisted->setThickness(0.5);
             return std::vector<OdDgElementPtr>{d.add(planar),    d.add(straight),      d.add(thin),
                                                d.add(clockwise), d.add(anticlockwise), d.add(twisted)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        dgn::testing::MemoryDesign d(c.threeD);
        CADKIT_EXPECT_GOLDEN(drawn(d, c.make(d), c.fills).text, c.golden);
    }
}

TEST(BSplineDraw, ACurveThatDoesNotBuildIsSkippedWithOneWarning) {
    dgn::testing::MemoryDesign d(false);
    OdDgBSplineCurve2dPtr bad = curve<OdDgBSplineCurve2d>(3, false, {P(0, 0, 0), P(1, 1, 0), P(2, 0, 0), P(3, 1, 0)});
    bad->setNumberOfKnots(1);
    bad->setKnot(0, -5);  // before the implied 0: the knots decrease
    bad->setPolygonDisplay(true);
    kEnv->host().clearWarnings();
    const Drawn out = drawn(d, {d.add(bad)});
    std::size_t warnings = 0;
    for (const OdString& w : kEnv->host().warnings())
        if (w.toUtf8().find("does not build") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(out.text.find("nurbs"), std::string::npos) << out.text;
    // The pole polygon still shows.
    EXPECT_NE(out.text.find("polyline n=4"), std::string::npos) << out.text;
}

// A gradient linkage on a closed curve: the gradient's vertex-coloured shell over the curve's
// samples instead of the polygon. A chain of one curve draws it from the curve's start.
TEST(BSplineDraw, GradientFillAndChains) {
    dgn::testing::MemoryDesign d(false);
    OdDgElementPtr filled = d.add(curve<OdDgBSplineCurve2d>(3, true, kLoop));
    OdDgGradientFillLinkagePtr g = OdDgGradientFillLinkage::createObject();
    g->setGradientMode(1);
    g->setKeyColor(0, 0x0000FF);
    g->setKeyColor(1, 0xFF0000);
    general(filled.get()).addLinkage(g->getPrimaryId(), g.get());
    const Drawn gradient = drawn(d, {filled}, true);
    EXPECT_NE(gradient.text.find("vertexTrueColors="), std::string::npos) << gradient.text;
    EXPECT_EQ(gradient.text.find("polygon n="), std::string::npos) << gradient.text;

    OdDgComplexStringPtr chain = OdDgComplexString::createObject();
    OdDgElementPtr part(curve<OdDgBSplineCurve2d>(4, false, kWave));
    chain->add(part);
    const Drawn chained = drawn(d, {d.add(chain)});
    const std::size_t at = chained.text.find("polyline n=");
    ASSERT_NE(at, std::string::npos) << chained.text;
    EXPECT_EQ(chained.text.compare(chained.text.find(" (", at) + 1, 8, "(0,0,0) "), 0) << chained.text;
}

// ---- a cell of a closed curve and a hole ----

struct Loop {
    int sign;
    std::vector<P> points;
};
std::vector<Loop> loopsOf(const Record& shell) {
    std::vector<P> verts;
    for (const auto t : shell.find("verts")->asTuples()) verts.emplace_back(t[0], t[1], t.size() > 2 ? t[2] : 0.0);
    std::vector<double> faces;
    for (const auto t : shell.find("faces")->asTuples())
        for (double v : t) faces.push_back(v);
    std::vector<Loop> out;
    for (std::size_t i = 0; i < faces.size();) {
        const int count = static_cast<int>(faces[i]);
        const int n = std::abs(count);
        Loop l{count < 0 ? -1 : 1, {}};
        for (int k = 1; k <= n; ++k) l.points.push_back(verts.at(static_cast<std::size_t>(faces[i + k])));
        out.push_back(l);
        i += 1 + static_cast<std::size_t>(n);
    }
    return out;
}
double shoelace(const std::vector<P>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const P &u = p[i], &v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return std::fabs(a) / 2;
}

TEST(BSplineRegion, CellOfAClosedCurveAndAHoleAgainstShapely) {
    dgn::testing::MemoryDesign d(false);
    const std::vector<P> outer = {P(0, 0, 0), P(60, -10, 0), P(90, 40, 0), P(50, 90, 0), P(-10, 60, 0)};
    OdDgBSplineCurve2dPtr boundary = curve<OdDgBSplineCurve2d>(4, true, outer, {1, 2, 1, 0.5, 1});
    withFill(boundary, 2);
    OdDgShape2dPtr hole = OdDgShape2d::createObject();
    for (const OdGePoint2d& p :
         {OdGePoint2d(30, 30), OdGePoint2d(50, 30), OdGePoint2d(50, 45), OdGePoint2d(30, 45), OdGePoint2d(30, 30)})
        hole->addVertex(p);
    general(hole.get()).setPropertiesBit(15, true);
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
    d.model->addElement(cell.get());
    cell->addComponent(boundary.get());
    cell->addComponent(hole.get());
    const Drawn out = drawn(d, {OdDgElementPtr(cell.get())}, true);
    const Record* shell = nullptr;
    for (const Record& r : out.records)
        if (r.name == "shell" && r.depth == 1) shell = &r;
    ASSERT_NE(shell, nullptr) << out.text;
    const std::vector<Loop> loops = loopsOf(*shell);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].sign, 1);
    EXPECT_EQ(loops[1].sign, -1);
    const double ours = shoelace(loops[0].points) - shoelace(loops[1].points);

    // Shapely's area of the same region, the curve evaluated by scipy on a fine grid.
    std::ostringstream json;
    json.precision(17);
    json << "{\"order\":4,\"closed\":true,\"knots\":null,\"weights\":[1,2,1,0.5,1],\"poles\":[";
    for (std::size_t i = 0; i < outer.size(); ++i)
        json << (i ? "," : "") << "[" << outer[i].x << "," << outer[i].y << ",0]";
    json << "],\"hole\":[[30,30],[50,30],[50,45],[30,45]]}";
    const std::string path = ::testing::TempDir() + "bspline_region.json";
    std::ofstream(path) << json.str();
    const std::string cmd = "/usr/bin/python3 " DGN_SOLIDS_DIR "/bspline_check.py --area '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    char buf[256] = {};
    ASSERT_TRUE(pipe && std::fgets(buf, sizeof buf, pipe.get()));
    const double shapely = std::atof(buf);
    ASSERT_GT(shapely, 1000) << buf;
    // The polygon of samples lies within the deviation of the curve along its length.
    double perimeter = 0;
    for (std::size_t i = 0; i < loops[0].points.size(); ++i)
        perimeter += loops[0].points[i].distanceTo(loops[0].points[(i + 1) % loops[0].points.size()]);
    const double deviation = 0.01;  // the recorder's curve deviation
    EXPECT_NEAR(ours, shapely, deviation * perimeter) << ours << " against " << shapely;

    // The planar region of the same cell: the curve's polygon and the hole's, in the plane.
    PlanarRegionBuilder region;
    region.setFromElement(cell.get(), deviation);
    ASSERT_EQ(region.count(), 2);
    std::vector<P> outerPolygon(region[0].points.begin(), region[0].points.end());
    std::vector<P> holePolygon(region[1].points.begin(), region[1].points.end());
    EXPECT_NEAR(shoelace(outerPolygon) - shoelace(holePolygon), shapely, deviation * perimeter);
}

}  // namespace
