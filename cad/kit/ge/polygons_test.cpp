// Booleans and triangles against shapely: the areas, the validity of what comes out and, for the
// triangles, that they cover the region once.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/ge_polygons.h"
#include "cadkit/testing.h"
#include "render_test_support.h"

using cadkit::ge::Contour;
using cadkit::ge::Contours;
using cadkit::ge::PolygonClipper;
using cadkit::ge::Triangulation;
using cadkit::render::testing::runProgram;

namespace {

// askShapely starts this interpreter, so it must be able to import shapely. Where it can't, the
// script stops at its imports and prints no answers, and the tests fail on the answer count.
const char* kPython = "/usr/bin/python3";

// Region semantics shared with the code under test: union of the outer contours less the union
// of the holes.
const char* kShapelyScript = R"(
import json, sys
from shapely.geometry import Polygon, MultiPolygon, Point
from shapely.ops import unary_union
from shapely.validation import make_valid, explain_validity

def region(contours):
    # A contour that crosses itself covers every lobe (non-zero rule).
    outers = [make_valid(Polygon(c['p'])) for c in contours if not c['h'] and len(c['p']) >= 3]
    holes = [make_valid(Polygon(c['p'])) for c in contours if c['h'] and len(c['p']) >= 3]
    r = unary_union(outers) if outers else Polygon()
    if holes:
        r = r.difference(unary_union(holes))
    return r

def result(contours):
    # As the clipper hands them: each outer contour followed by its holes.
    polys = []
    for c in contours:
        if not c['h']:
            polys.append([c['p'], []])
        else:
            polys[-1][1].append(c['p'])
    return MultiPolygon([Polygon(o, hs) for o, hs in polys]) if polys else MultiPolygon()

cases = json.load(open(sys.argv[1]))
for c in cases:
    if c['kind'] == 'boolean':
        a, b = region(c['a']), region(c['b'])
        want = {'intersection': a.intersection, 'difference': a.difference, 'xor': a.symmetric_difference}[c['op']](b)
        got = result(c['r'])
        sym = got.symmetric_difference(want).area if got.is_valid else -1
        print(c['name'], int(got.is_valid), repr(got.area), repr(want.area), repr(sym),
              explain_validity(got).replace(' ', '_'))
    else:
        r = region(c['a'])
        tris = [Polygon(t) for t in c['t']]
        total = sum(t.area for t in tris)
        inside = all(r.buffer(1e-9 * max(1.0, r.length)).contains(t.centroid) for t in tris)
        ccw = all(Polygon(t).exterior.is_ccw and Polygon(t).area > 0 for t in c['t'])
        union = unary_union(tris).area if tris else 0.0
        print(c['name'], int(inside and ccw), repr(total), repr(r.area), repr(union))
)";

// Writes the ring open; shapely's Polygon closes it. The digits come from the stream, so the
// caller must set its precision first: at the default of six, 1000001.5 would be written as 1e+06
// and far_offset would lose its shape.
void writeRing(std::ostringstream& out, const std::vector<OdGePoint2d>& pts) {
    out << "[";
    for (std::size_t i = 0; i < pts.size(); ++i) out << (i ? "," : "") << "[" << pts[i].x << "," << pts[i].y << "]";
    out << "]";
}

// Order carries meaning for a clipper result: the script's result() hangs a hole on the outer
// contour last seen, so a leading hole would have nothing to join. region() doesn't depend on the
// order.
void writeContours(std::ostringstream& out, const Contours& cs) {
    out << "[";
    for (std::size_t i = 0; i < cs.size(); ++i) {
        out << (i ? "," : "") << "{\"h\":" << (cs[i].hole ? "true" : "false") << ",\"p\":";
        writeRing(out, cs[i].points);
        out << "}";
    }
    out << "]";
}

// One output line of the script; the fields mean different things by kind. For a boolean, ok is
// validity, ours the area of the clipper's result, theirs shapely's, and extra the area where the
// two differ, or -1 if the result is invalid. For triangles, ok says that they are anticlockwise
// with their centroids in the region, ours is the sum of their areas, theirs the region's area and
// extra the area of their union.
struct Answer {
    std::string name;
    int ok = 0;
    double ours = 0, theirs = 0, extra = 0;
    // Shapely's explanation of the validity, with underscores for spaces so that one >> reads it
    // whole. Stays empty for triangles, whose lines have no sixth field.
    std::string why;
};

// Runs the script over the cases (a JSON list) and answers one line per case.
std::vector<Answer> askShapely(const cadkit::testing::TestHost& host, const std::string& casesJson) {
    const std::string script = host.writeFile("check.py", kShapelyScript);
    const std::string cases = host.writeFile("cases.json", casesJson);
    const auto run = runProgram(kPython, {script, cases}, std::chrono::seconds(300));
    // Not ASSERT_EQ: the fatal macros need a function returning void. The callers check the number
    // of answers before they index them.
    EXPECT_EQ(run.exit, 0) << run.err;
    std::vector<Answer> out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream v(line);
        Answer a;
        v >> a.name >> a.ok >> a.ours >> a.theirs >> a.extra >> a.why;
        out.push_back(a);
    }
    return out;
}

Contour ring(std::vector<OdGePoint2d> pts, bool hole = false) { return Contour{std::move(pts), hole}; }
// Anticlockwise for x0 < x1 and y0 < y1, holes too. The clipper goes by the hole flag, not by the
// direction given: toPaths reverses such a hole to clockwise.
Contour box(double x0, double y0, double x1, double y1, bool hole = false) {
    return ring({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, hole);
}
Contour circle(double cx, double cy, double r, int n, bool hole = false) {
    std::vector<OdGePoint2d> pts;
    // 2 * M_PI * i / n is evaluated left to right in double, so i / n is not an integer division.
    // For n = 4 the corners lie at 0, 90, 180 and 270 degrees.
    for (int i = 0; i < n; ++i)
        pts.emplace_back(cx + r * std::cos(2 * M_PI * i / n), cy + r * std::sin(2 * M_PI * i / n));
    return ring(std::move(pts), hole);
}

// The name goes into the JSON unescaped and comes back through >>, so it must hold no quotes or
// spaces.
struct BooleanCase {
    const char* name;
    Contours a, b;
};

// Some areas to check by hand: shared_edge has an empty intersection and an exclusiveOr of 200. In
// two_outers the hole spans the gap and takes 2 from each box, leaving 28. In island_in_hole the
// big box already covers the island, so the hole removes that too and a is 100 - 36 = 64, not 68:
// outer contours are united before holes are subtracted.
std::vector<BooleanCase> booleanCases() {
    return {
        {"overlap", {box(0, 0, 10, 10)}, {box(5, 5, 15, 15)}},
        {"hole_crossed", {box(0, 0, 10, 10), box(3, 3, 7, 7, true)}, {box(5, -1, 12, 11)}},
        {"both_holes", {box(0, 0, 10, 10), box(2, 2, 6, 6, true)}, {box(4, 4, 14, 14), box(5, 5, 9, 9, true)}},
        {"shared_edge", {box(0, 0, 10, 10)}, {box(10, 0, 20, 10)}},
        {"shared_part_edge", {box(0, 0, 10, 10)}, {box(10, 2, 20, 6)}},
        {"collinear",
         {ring({{0, 0}, {2, 0}, {5, 0}, {10, 0}, {10, 4}, {10, 10}, {3, 10}, {0, 10}, {0, 5}})},
         {ring({{5, -5}, {5, 0}, {5, 5}, {5, 15}, {15, 15}, {15, -5}})}},
        {"disjoint", {box(0, 0, 1, 1)}, {box(2, 2, 3, 3)}},
        {"inside_hole", {box(0, 0, 10, 10), box(2, 2, 8, 8, true)}, {box(3, 3, 7, 7)}},
        {"concave", {ring({{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 10}, {0, 10}})}, {ring({{-2, -2}, {12, 6}, {6, 12}})}},
        {"circles",
         {circle(0, 0, 10, 720), circle(0, 0, 4, 360, true)},
         {circle(6, 1, 7, 500), circle(7, 1, 2, 90, true)}},
        {"two_outers", {box(0, 0, 4, 4), box(6, 0, 10, 4), box(3, 1, 7, 3, true)}, {box(2, -1, 8, 2)}},
        {"island_in_hole", {box(0, 0, 10, 10), box(2, 2, 8, 8, true), box(4, 4, 6, 6)}, {box(5, 0, 10, 10)}},
        {"far_offset", {box(1e6, 1e6, 1e6 + 3, 1e6 + 3)}, {box(1e6 + 1, 1e6 + 1.5, 1e6 + 7, 1e6 + 2)}},
        {"tiny", {box(0, 0, 1e-6, 1e-6)}, {box(5e-7, 5e-7, 2e-6, 2e-6)}},
    };
}

}  // namespace

TEST(PolygonClipper, AreasAndValidityAgreeWithShapely) {
    cadkit::testing::TestHost host;
    const char* ops[] = {"intersection", "difference", "xor"};
    std::ostringstream json;
    // 17 significant digits bring a double back unchanged, so shapely measures the very
    // coordinates the clipper took and gave.
    json.precision(17);
    json << "[";
    std::vector<std::string> names;
    // One instance serves operands from 1e-6 to 1e6: without setExtents, run() picks the scale
    // anew from the operands of that call.
    const PolygonClipper clipper;
    for (const BooleanCase& c : booleanCases())
        for (int op = 0; op < 3; ++op) {
            const Contours r = op == 0   ? clipper.intersection(c.a, c.b)
                               : op == 1 ? clipper.difference(c.a, c.b)
                                         : clipper.exclusiveOr(c.a, c.b);
            names.push_back(std::string(c.name) + "_" + ops[op]);
            json << (names.size() > 1 ? "," : "") << "{\"kind\":\"boolean\",\"name\":\"" << names.back()
                 << "\",\"op\":\"" << ops[op] << "\",\"a\":";
            writeContours(json, c.a);
            json << ",\"b\":";
            writeContours(json, c.b);
            json << ",\"r\":";
            writeContours(json, r);
            json << "}";
            // Holes come after the outer contour holding them.
            ASSERT_TRUE(r.empty() || !r.front().hole) << names.back();
        }
    json << "]";
    const auto answers = askShapely(host, json.str());
    ASSERT_EQ(answers.size(), names.size()) << "/usr/bin/python3 with python3-shapely is needed";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Answer& a = answers[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(a.name, names[i]);
        EXPECT_EQ(a.ok, 1) << "not a valid polygon in shapely: " << a.why;
        // Keeps the bound above zero where shapely's area is 0, as for the disjoint intersection;
        // the clipper's area must then be zero too, give or take 1e-309.
        const double scale = std::max(a.theirs, 1e-300);
        EXPECT_LE(std::fabs(a.ours - a.theirs), 1e-9 * scale) << a.ours << " vs " << a.theirs;
        // Equal area is not enough: the shapes must coincide.
        EXPECT_LE(a.extra, 1e-9 * std::max(scale, 1e-12)) << "symmetric difference " << a.extra;
    }
    // The empty result is really empty.
    EXPECT_TRUE(clipper.intersection({box(0, 0, 1, 1)}, {box(2, 2, 3, 3)}).empty());
}

TEST(PolygonClipper, GridScaleFollowsTheExtents) {
    // A power of two that puts the largest magnitude just below 2^44.
    for (double m : {1.0, 3.0, 1000.0, 1e-3, 123456.789, 1e15}) {
        // For 1000 frexp gives the exponent 10, so the scale is 2^34 and the product about 0.977 *
        // 2^44. For 1.0 the exponent is 1 and the product exactly 2^43, which is why the lower
        // bound is inclusive.
        const double s = PolygonClipper::scaleFor(m);
        EXPECT_LT(m * s, std::ldexp(1.0, PolygonClipper::kGridBits)) << m;
        EXPECT_GE(m * s, std::ldexp(1.0, PolygonClipper::kGridBits - 1)) << m;
        int e = 0;
        // Among positive numbers, just the powers of two have a mantissa of exactly 0.5.
        // Multiplying by one changes the exponent alone, so the rounding to integers is where
        // precision is lost.
        EXPECT_EQ(std::frexp(s, &e), 0.5) << m;
    }
    PolygonClipper clipper;
    // Run for its effect on the clipper: the larger operand, 1000, sets a step of 2^-34, which
    // tolerance() must then report. The allowed 1e-30 is finer than the spacing of doubles there,
    // so the check below demands equality.
    clipper.intersection({box(0, 0, 1000, 1000)}, {box(1, 1, 2, 2)});
    EXPECT_NEAR(clipper.tolerance(), 1024.0 / std::ldexp(1.0, 44), 1e-30);
    // Fixed extents refuse what they cannot hold rather than wrapping it.
    clipper.setExtents(OdGeExtents2d(OdGePoint2d(0, 0), OdGePoint2d(10, 10)));
    // The grid reaches to a power of two, not just to the box: 10 gives the exponent 4, a scale of
    // 2^40 and a reach of 2^44 / 2^40 = 16. So 15 passes here, and 50 is refused below.
    EXPECT_NO_THROW(clipper.intersection({box(0, 0, 10, 10)}, {box(5, 5, 15, 15)}));
    // Written out because EXPECT_THROW would check the exception's type but not its code.
    try {
        clipper.intersection({box(0, 0, 10, 10)}, {box(5, 5, 50, 50)});
        ADD_FAILURE() << "a coordinate outside the fixed grid was accepted";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eInvalidInput);
    }
}

TEST(PolygonClipper, RefusesCoordinatesItCannotHold) {
    const PolygonClipper clipper;
    // NaN needs a test of its own in largestMagnitude: std::max finds it not larger and would pass
    // over it. 1e300 and 2e15 are finite and fail on the 1e15 limit instead.
    const double nan = std::nan("");
    for (const Contours& bad :
         {Contours{ring({{0, 0}, {nan, 0}, {1, 1}})}, Contours{ring({{0, 0}, {1e300, 0}, {1, 1}})},
          Contours{ring({{0, 0}, {HUGE_VAL, 0}, {1, 1}})}, Contours{ring({{0, 0}, {2e15, 0}, {1, 1}})}}) {
        // Puts the bad region first, second and on both sides, so that the check of either operand
        // is exercised.
        for (int op = 0; op < 3; ++op) {
            try {
                if (op == 0) clipper.intersection(bad, {box(0, 0, 1, 1)});
                if (op == 1) clipper.difference({box(0, 0, 1, 1)}, bad);
                if (op == 2) clipper.exclusiveOr(bad, bad);
                ADD_FAILURE() << "accepted op " << op;
            } catch (const OdError& e) {
                EXPECT_EQ(e.code(), eInvalidInput);
            }
        }
        try {
            cadkit::ge::triangulate(bad);
            ADD_FAILURE() << "triangulated";
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eInvalidInput);
        }
    }
}

namespace {

struct TriangleCase {
    const char* name;
    Contours region;
};

Contour comb(int teeth) {
    // A comb: a bar with thin, deep teeth (slivers between them), its edges in collinear runs.
    std::vector<OdGePoint2d> p;
    // The loop below adds (0, 0) again for i = 0, so the ring starts with a repeated point.
    p.emplace_back(0, 0);
    for (int i = 0; i <= 10; ++i) p.emplace_back(teeth * 1.0 * i / 10, 0);  // a collinear run
    p.emplace_back(teeth, 1);
    // Right to left keeps the ring anticlockwise. A tooth is 0.001 wide and 9 high, from t + 0.999
    // to t + 1: with 30 teeth the area is 30 + 30 * 0.009 = 30.27.
    for (int t = teeth - 1; t >= 0; --t) {
        p.emplace_back(t + 1.0, 10);
        p.emplace_back(t + 0.999, 10);
        p.emplace_back(t + 0.999, 1);
        p.emplace_back(t + 0.0, 1);
    }
    p.pop_back();
    p.emplace_back(0, 1);
    return ring(std::move(p));
}

// The strips test takes many_holes by its index, 4, and the coverage test exempts bowtie and
// overlapping_holes by name, so moving or renaming cases means changing those tests too.
std::vector<TriangleCase> triangleCases() {
    // The 81 holes are 7 by 7 with gaps of 4, and the last ends at 97, so they touch neither each
    // other nor the border. The area is 10000 - 81 * 49 = 6031.
    Contours grid = {box(0, 0, 100, 100)};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) grid.push_back(box(x * 11 + 2, y * 11 + 2, x * 11 + 9, y * 11 + 9, true));
    Contours star;
    {
        std::vector<OdGePoint2d> p;
        for (int i = 0; i < 40; ++i) {
            const double r = i % 2 ? 3 : 10;
            p.emplace_back(r * std::cos(M_PI * i / 20), r * std::sin(M_PI * i / 20));
        }
        star.push_back(ring(p));
        star.push_back(circle(0, 0, 1.5, 30, true));
    }
    // Direction and order are free: in two_outers_holes the first hole lies in the second box.
    // bowtie has a signed area of 0 but covers two lobes of 25 meeting at (5, 5), so 50 is
    // expected. overlapping_holes loses 16 + 16 - 4 = 28 and keeps 72; hole_outside cuts nothing
    // and keeps 25.
    return {
        {"square", {box(0, 0, 1, 1)}},
        {"clockwise_l", {ring({{0, 0}, {0, 10}, {3, 10}, {3, 3}, {10, 3}, {10, 0}})}},
        {"hole", {box(0, 0, 10, 10), box(3, 3, 7, 7, true)}},
        {"touching_bridge", {box(0, 0, 10, 10), box(3, 3, 7, 7, true), box(8, 3, 9, 7, true)}},
        {"many_holes", grid},
        {"star_with_hole", star},
        {"comb", {comb(30)}},
        {"collinear_runs",
         {ring({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2}, {0, 1}})}},
        {"sliver", {ring({{0, 0}, {100, 0}, {100, 1e-4}, {50, 1e-5}})}},
        {"repeated_points", {ring({{0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}})}},
        {"two_outers_holes", {box(0, 0, 5, 5), box(10, 0, 15, 5), box(11, 1, 14, 4, true), box(1, 1, 2, 2, true)}},
        {"hole_outside", {box(0, 0, 5, 5), box(10, 10, 12, 12, true)}},
        {"bowtie", {ring({{0, 0}, {10, 10}, {10, 0}, {0, 10}})}},
        {"overlapping_holes", {box(0, 0, 10, 10), box(2, 2, 6, 6, true), box(4, 4, 8, 8, true)}},
    };
}

}  // namespace

TEST(Triangulate, CoversTheRegionOnceAsShapelyMeasuresIt) {
    cadkit::testing::TestHost host;
    std::ostringstream json;
    json.precision(17);
    json << "[";
    std::vector<std::string> names;
    for (const TriangleCase& c : triangleCases()) {
        const Triangulation t = cadkit::ge::triangulate(c.region);
        names.push_back(c.name);
        json << (names.size() > 1 ? "," : "") << "{\"kind\":\"triangles\",\"name\":\"" << c.name << "\",\"a\":";
        writeContours(json, c.region);
        json << ",\"t\":[";
        for (std::size_t i = 0; i < t.triangles.size(); ++i) {
            std::vector<OdGePoint2d> tri;
            // at() throws on an index past the points, and a negative one becomes a huge size_t
            // and throws as well.
            for (OdInt32 k : t.triangles[i]) tri.push_back(t.points.at(std::size_t(k)));
            json << (i ? "," : "");
            writeRing(json, tri);
        }
        json << "]}";
        // A simple input keeps its own points.
        if (std::string(c.name) != "bowtie" && std::string(c.name) != "overlapping_holes") {
            // The two exempt cases have edges that cross at (5, 5), and at (6, 4) and (4, 6).
            // Triangles need corners there, and those are not input points.
            EXPECT_TRUE(t.indicesPreserved) << c.name;
        }
    }
    json << "]";
    const auto answers = askShapely(host, json.str());
    ASSERT_EQ(answers.size(), names.size()) << "/usr/bin/python3 with python3-shapely is needed";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Answer& a = answers[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(a.ok, 1) << "a triangle's centroid lies outside, or a triangle is clockwise or empty";
        EXPECT_LE(std::fabs(a.ours - a.theirs), 1e-9 * a.theirs) << "sum " << a.ours << " area " << a.theirs;
        // The sum alone can't show an overlap: a region of area 2 covered by the same triangle of
        // area 1 twice has the right sum, but a union of 1.
        EXPECT_LE(std::fabs(a.extra - a.ours), 1e-9 * a.theirs) << "triangles overlap: union " << a.extra;
    }
}

TEST(Triangulate, StripsGiveTheSameTriangles) {
    for (const TriangleCase& c : triangleCases()) {
        const Triangulation t = cadkit::ge::triangulate(c.region);
        // (5, 2, 7) becomes (2, 7, 5), while its mirror image (5, 7, 2) becomes (2, 5, 7), so a
        // flipped triangle doesn't match.
        auto key = [](OdInt32 a, OdInt32 b, OdInt32 c) {
            // Rotated so the smallest comes first: orientation stays part of the key.
            std::array<OdInt32, 3> k{a, b, c};
            while (k[0] != std::min({a, b, c})) k = {k[1], k[2], k[0]};
            return k;
        };
        // Multisets, so that a triangle given twice or dropped once shows up as a difference.
        std::multiset<std::array<OdInt32, 3>> want, got;
        for (const auto& tri : t.triangles) want.insert(key(tri[0], tri[1], tri[2]));
        for (const auto& s : cadkit::ge::triangleStrips(t)) {
            ASSERT_GE(s.size(), 3u) << c.name;
            // Direction alternates along a strip, so odd triangles swap their first two corners: 0
            // 1 2 3 stands for (0, 1, 2) and (2, 1, 3).
            for (std::size_t j = 0; j + 2 < s.size(); ++j)
                got.insert(j % 2 ? key(s[j + 1], s[j], s[j + 2]) : key(s[j], s[j + 1], s[j + 2]));
        }
        EXPECT_EQ(got, want) << c.name;
    }
    // Strips do join triangles: a grid with holes needs fewer strips than triangles.
    const Triangulation t = cadkit::ge::triangulate(triangleCases()[4].region);
    // The grid has 328 points and 81 holes, so a triangulation on those points has 328 + 2 * 81 -
    // 2 = 488 triangles, and fewer than 439 strips are asked for.
    EXPECT_LT(cadkit::ge::triangleStrips(t).size(), t.triangles.size() * 9 / 10);
}

// A surface whose corners meet in a pole gives faces whose two corners differ in their last bits:
// rings that enclose nothing but rounding, which come out as what they enclose, not as an error.
TEST(Triangulate, RingsOfRoundingAreTheirArea) {
    const double x = -0.80432622620799066, y = -2.6375826369859312;
    // The two differ by about 5.7e-14, so the pole triangle encloses some 7.5e-14. Against the
    // 1e-9 allowed below, no triangles and one sliver are equally good answers.
    const double x2 = -0.80432622620793381;  // x in all but its last bits
    const struct {
        const char* name;
        std::vector<OdGePoint2d> points;
    } cases[] = {
        {"pole triangle", {{0, 0}, {x, y}, {x2, y}}},
        {"pole triangle reversed", {{0, 0}, {x2, y}, {x, y}}},
        {"pole quad", {{0, 0}, {x, y}, {x2, y}, {x2 * 0.5, y * 0.5}}},
        {"pole beside a face", {{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1 + 1e-15, 2}, {0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Triangulation t;
        try {
            t = cadkit::ge::triangulate({ring(c.points)});
        } catch (const OdError& e) {
            // Reported without ending the test, so the remaining rings are still tried.
            ADD_FAILURE() << e.description().toUtf8();
            continue;
        }
        double sum = 0;
        for (const auto& tri : t.triangles) {
            const OdGePoint2d &a = t.points[std::size_t(tri[0])], &b = t.points[std::size_t(tri[1])],
                              &cc = t.points[std::size_t(tri[2])];
            // Signed, so a clockwise triangle lowers the sum instead of passing as area.
            sum += (b - a).crossProduct(cc - a) / 2;
        }
        EXPECT_NEAR(sum, std::fabs(cadkit::ge::signedArea(c.points)), 1e-9);
    }
}

// Hostile inputs end in a valid result, an empty one or eInvalidInput, in bounded time.
TEST(Triangulate, HostileInputsEndBounded) {
    // The limit at the end covers the blocks together, not one by one.
    const auto start = std::chrono::steady_clock::now();
    {
        // A million vertices.
        const Contours big = {circle(0, 0, 100, 1000000)};
        const Triangulation t = cadkit::ge::triangulate(big);
        // A simple polygon of n vertices has n - 2 triangles.
        EXPECT_EQ(t.triangles.size(), 999998u);
        const Contours cut = PolygonClipper().intersection(big, {box(0, 0, 200, 200)});
        // A quarter of the disc, about 7854. The polygon falls short of the true circle by roughly
        // 5e-8, far less than the 1e-3 allowed. With over kStrictVertices vertices, this also
        // takes the clipper's path without strictly simple output.
        EXPECT_NEAR(cadkit::ge::regionArea(cut), M_PI * 1e4 / 4, 1e-3);
    }
    {
        // Ten thousand holes in one face.
        Contours holes = {box(0, 0, 1000, 1000)};
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) holes.push_back(box(x * 10 + 2, y * 10 + 2, x * 10 + 8, y * 10 + 8, true));
        const Triangulation t = cadkit::ge::triangulate(holes);
        double sum = 0;
        for (const auto& tri : t.triangles) {
            const OdGePoint2d &a = t.points[std::size_t(tri[0])], &b = t.points[std::size_t(tri[1])],
                              &c = t.points[std::size_t(tri[2])];
            sum += (b - a).crossProduct(c - a) / 2;
        }
        // The holes are 6 by 6, so 1000000 - 360000 = 640000 must remain.
        EXPECT_NEAR(sum, 1e6 - 1e4 * 36, 1e-6);
    }
    {
        // Zero area, self-crossing and a line folded on itself.
        for (const Contours& c : {Contours{ring({{0, 0}, {1, 1}, {2, 2}})}, Contours{ring({{0, 0}, {5, 0}, {0, 0}})},
                                  Contours{ring({{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, -5}})}}) {
            const Triangulation t = cadkit::ge::triangulate(c);
            for (const auto& tri : t.triangles) {
                const OdGePoint2d &a = t.points[std::size_t(tri[0])], &b = t.points[std::size_t(tri[1])],
                                  &cc = t.points[std::size_t(tri[2])];
                // Strictly positive: neither clockwise nor flat triangles may come out. No
                // triangles at all would pass too, and for the first ring that is what the check
                // after the loop requires.
                EXPECT_GT((b - a).crossProduct(cc - a), 0);
            }
            EXPECT_NO_THROW(PolygonClipper().exclusiveOr(c, {box(0, 0, 3, 3)}));
        }
        EXPECT_TRUE(cadkit::ge::triangulate({ring({{0, 0}, {1, 1}, {2, 2}})}).triangles.empty());
    }
    {
        // A star of 2001 points joined 1000 apart: about two million self-crossings.
        std::vector<OdGePoint2d> p;
        for (int i = 0; i < 2001; ++i) {
            // 1000 and 2001 share no factor, so the steps visit each of the 2001 points once in a
            // single ring. It crosses itself 2001 * 999 = 1998999 times.
            const double a = 2 * M_PI * (i * 1000 % 2001) / 2001;
            p.emplace_back(std::cos(a), std::sin(a));
        }
        // Either outcome will do, a triangulation or eInvalidInput; what counts besides is the
        // time limit below.
        try {
            cadkit::ge::triangulate({ring(p)});
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eInvalidInput);
        }
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 120.0);
}
