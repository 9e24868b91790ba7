// The vectorizer, simplifier, extents collector and bitonal image from C++, where their callers
// (explode, gradient fills, reference extents, shape export) use them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/gi_vectorizer.h"
#include "cadkit/log_vectorizer.h"
#include "cadkit/testing.h"
#include "cadkit/text_layout.h"

namespace {

using cadkit::testing::FnDrawable;

// The two vectors run in parallel: edges[k] belongs to the side from vertices[k] to the next
// vertex, wrapping at the end. A negative entry means that the side is no edge of the source face.
struct Face {
    std::vector<OdInt32> vertices, edges;
};

// Keeps what the simplifier hands out.
class Collector : public OdGiGeometrySimplifier {
public:
    // Copies both arrays, so the recorded faces do not depend on how long the simplifier keeps its
    // own. The base version is still called afterwards, so that recording a face does not replace
    // the simplifier's normal handling of it.
    void faceOut(OdInt32 n, const OdInt32* v, const OdInt32* e, const OdGeVector3d* normal) override {
        faces.push_back({std::vector<OdInt32>(v, v + n), std::vector<OdInt32>(e, e + n)});
        // A missing normal is stored as a zero vector rather than skipped, which keeps normals at
        // the same index as faces.
        normals.push_back(normal ? *normal : OdGeVector3d());
        OdGiGeometrySimplifier::faceOut(n, v, e, normal);
    }
    void triangleOut(const OdInt32* v, const OdGeVector3d*) override {
        const OdGePoint3d* p = vertexDataList();
        // The indices refer to the simplifier's current vertex list, so the area is taken during
        // the call. Half the cross product's length is unsigned: (0,0), (10,0), (10,10) adds 50
        // whichever way it winds, so overlapping triangles raise the sum instead of cancelling.
        area += ((p[v[1]] - p[v[0]]).crossProduct(p[v[2]] - p[v[0]])).length() / 2;
    }
    void polylineOut(OdInt32 n, const OdGePoint3d* pts) override { polylines.emplace_back(pts, pts + n); }
    void polygonOut(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*) override {
        polygons.emplace_back(pts, pts + n);
    }
    std::vector<Face> faces;
    std::vector<OdGeVector3d> normals;
    std::vector<std::vector<OdGePoint3d>> polylines, polygons;
    double area = 0;
};

// Every edge index under a triangle's side must name that side, each face-list edge must come
// out exactly once per face it borders, and the rest of the sides must be -1.
void expectEdges(const std::vector<Face>& faces, const std::map<OdInt32, std::pair<OdInt32, OdInt32>>& edgeEnds,
                 const std::map<OdInt32, int>& timesEach) {
    std::map<OdInt32, int> seen;
    for (const Face& f : faces) {
        // The loop below reads three vertices and three edges, so another size must stop here.
        // ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_EQ(f.vertices.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // The modulo closes the triangle: side 2 runs from vertex 2 back to vertex 0.
            const OdInt32 a = f.vertices[std::size_t(k)], b = f.vertices[std::size_t((k + 1) % 3)];
            const OdInt32 e = f.edges[std::size_t(k)];
            bool isEdge = false;
            // Ends are compared in both directions because two triangles that share an edge and
            // wind the same way walk it in opposite directions.
            for (const auto& [index, ends] : edgeEnds)
                if ((ends.first == a && ends.second == b) || (ends.first == b && ends.second == a)) {
                    isEdge = true;
                    // A negative index on a real edge is left to the check after this loop, which
                    // reports it as a lost edge instead of a wrong number.
                    if (e >= 0) {
                        EXPECT_EQ(e, index) << "side " << a << "-" << b;
                    }
                }
            if (e < 0) {
                EXPECT_FALSE(isEdge) << "a face-list edge " << a << "-" << b << " reported as a diagonal";
            } else {
                EXPECT_TRUE(isEdge) << "a diagonal " << a << "-" << b << " reported as edge " << e;
                ++seen[e];
            }
        }
    }
    // Comparing whole maps catches an edge that never came out, one that came out too often, and
    // an index that is not in the face list at all.
    EXPECT_EQ(seen, timesEach);
}

}  // namespace

TEST(Simplifier, ShellFaceWithHoleGivesEdgeIndicesAndDiagonals) {
    cadkit::testing::TestHost host;
    // A square with a square hole, tilted out of the xy plane so that the face's own plane counts.
    const OdGeMatrix3d tilt = OdGeMatrix3d::rotation(0.7, OdGeVector3d(1, 1, 0).normal());
    std::vector<OdGePoint3d> v = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                                  {3, 3, 0}, {7, 3, 0},  {7, 7, 0},   {3, 7, 0}};
    for (auto& p : v) p = tilt * p;
    // A positive count opens a face's outer ring and a negative one adds a hole to it. Two counts
    // and eight indices make the ten entries passed to shell().
    const OdInt32 faces[] = {4, 0, 1, 2, 3, -4, 4, 5, 6, 7};
    Collector c;
    c.shell(8, v.data(), 10, faces);
    // Eight vertices, one hole: n + 2h − 2 triangles.
    EXPECT_EQ(c.faces.size(), 8u);
    // The 10 by 10 square less the 4 by 4 hole leaves 84. Together with the triangle count this
    // shows that the hole stays open and nothing is covered twice.
    EXPECT_NEAR(c.area, 100 - 16, 1e-9);
    std::map<OdInt32, std::pair<OdInt32, OdInt32>> ends;
    std::map<OdInt32, int> once;
    // Edges are numbered through the face list, outer ring first, and each ring closes on itself:
    // edge 3 joins vertices 3 and 0, edge 7 joins 7 and 4. Nothing else borders them, so each is
    // due once.
    for (OdInt32 e = 0; e < 8; ++e) {
        const OdInt32 base = e < 4 ? 0 : 4;
        ends[e] = {base + e % 4, base + (e + 1) % 4};
        once[e] = 1;
    }
    expectEdges(c.faces, ends, once);
    // Normals come from the face's plane, the same way round for every triangle.
    for (const OdGeVector3d& n : c.normals) EXPECT_TRUE(n.isParallelTo(tilt * OdGeVector3d::kZAxis, OdGeTol(1e-9)));
    // The parallel test above also accepts an opposite vector, so the winding is checked
    // separately: each triangle must turn counterclockwise about the first normal handed out.
    for (const Face& f : c.faces) {
        const OdGeVector3d n = (v[std::size_t(f.vertices[1])] - v[std::size_t(f.vertices[0])])
                                   .crossProduct(v[std::size_t(f.vertices[2])] - v[std::size_t(f.vertices[0])]);
        EXPECT_GT(n.dotProduct(c.normals.front()), 0);
    }
}

TEST(Simplifier, MeshCellsGiveTwoTrianglesEach) {
    cadkit::testing::TestHost host;
    const OdInt32 rows = 3, cols = 4;
    std::vector<OdGePoint3d> v;
    // The 0.1 * r * c term twists the cells, so their four corners do not lie in one plane and the
    // split into triangles matters. Three rows of four vertices make 2 x 3 cells, hence twelve
    // triangles.
    for (OdInt32 r = 0; r < rows; ++r)
        for (OdInt32 c = 0; c < cols; ++c) v.emplace_back(c * 2.0, r * 1.0, 0.1 * r * c);
    Collector c;
    c.mesh(rows, cols, v.data());
    EXPECT_EQ(c.faces.size(), 12u);
    // Edges along the rows first, then down the columns; inside edges border two cells.
    std::map<OdInt32, std::pair<OdInt32, OdInt32>> ends;
    std::map<OdInt32, int> times;
    OdInt32 e = 0;
    // Three rows of three edges take numbers 0 to 8. Row 1, k 2 is edge 5 between vertices 6 and
    // 7; it lies inside the mesh and so comes out twice, while edges of the first and last row
    // come out once.
    for (OdInt32 r = 0; r < rows; ++r)
        for (OdInt32 k = 0; k + 1 < cols; ++k, ++e) {
            ends[e] = {r * cols + k, r * cols + k + 1};
            times[e] = (r == 0 || r == rows - 1) ? 1 : 2;
        }
    // The numbering carries on from the row edges without a reset, so these eight are 9 to 16.
    // Edge 9 joins vertices 0 and 4 on the left border and is due once.
    for (OdInt32 r = 0; r + 1 < rows; ++r)
        for (OdInt32 k = 0; k < cols; ++k, ++e) {
            ends[e] = {r * cols + k, (r + 1) * cols + k};
            times[e] = (k == 0 || k == cols - 1) ? 1 : 2;
        }
    expectEdges(c.faces, ends, times);
}

TEST(Simplifier, CurvesFlattenWithinTheDeviation) {
    cadkit::testing::TestHost host;
    OdGiBaseVectorizer vect;
    vect.setDeviation(0.001);
    Collector c;
    // The simplifier takes its deviation from the draw context, so the context must be set before
    // any curve is sent.
    c.setDrawContext(&vect);
    c.circle(OdGePoint3d(1, 2, 0), 5, OdGeVector3d::kZAxis);
    c.circularArc(OdGePoint3d(0, 0, 0), 3, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, M_PI / 2, kOdGiArcSector);
    // The negative sweep turns clockwise from the x axis. As a simple arc it is an open line, so
    // it arrives in polylines and not in polygons.
    c.circularArc(OdGePoint3d(0, 0, 0), 3, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, -M_PI / 2, kOdGiArcSimple);
    ASSERT_EQ(c.polygons.size(), 2u);  // the circle and the sector
    ASSERT_EQ(c.polylines.size(), 1u);
    for (const OdGePoint3d& p : c.polygons[0]) EXPECT_NEAR(p.distanceTo(OdGePoint3d(1, 2, 0)), 5, 1e-9);
    // Chords stay within the deviation: the middle of each side is at most 0.001 inside.
    for (std::size_t i = 0; i < c.polygons[0].size(); ++i) {
        // The modulo includes the closing side from the last point to the first.
        const OdGePoint3d a = c.polygons[0][i], b = c.polygons[0][(i + 1) % c.polygons[0].size()];
        const OdGePoint3d m = a + (b - a) / 2;
        // A chord's middle is where it strays furthest from the circle. For radius 5 and deviation
        // 0.001 a side may span about 0.04 radians, so the circle needs at least 158 sides; the
        // 1e-12 only absorbs rounding.
        EXPECT_LE(5 - m.distanceTo(OdGePoint3d(1, 2, 0)), 0.001 + 1e-12);
    }
    EXPECT_TRUE(c.polygons[1].front().isEqualTo(OdGePoint3d(0, 0, 0)));  // a sector starts at its centre
    // A clockwise sweep goes below the x axis.
    EXPECT_NEAR(c.polylines[0].back().y, -3, 1e-9);
}

namespace {

// What reaches a conveyor, by kind.
class Calls : public OdGiConveyorGeometry {
public:
    void polyline(OdInt32, const OdGePoint3d*, const OdGeVector3d*, OdInt32) override { ++count["polyline"]; }
    void polygon(OdInt32, const OdGePoint3d*, const OdGeVector3d*) override { ++count["polygon"]; }
    void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32, const OdInt32*, const OdGiEdgeData*, const OdGiFaceData*,
               const OdGiVertexData*) override {
        ++count["shell"];
        shellPoints.emplace_back(verts, verts + nv);
    }
    // Keeps just the latest circle, so a test that sends several can check the place of the last
    // one only. The extrusion check runs on each circle that arrives.
    void circle(const OdGePoint3d& c, double r, const OdGeVector3d& n, const OdGeVector3d* extrusion) override {
        ++count["circle"];
        center = c, radius = r, normal = n;
        EXPECT_EQ(extrusion, nullptr);
    }
    void circularArc(const OdGePoint3d& c, double r, const OdGeVector3d&, const OdGeVector3d& start, double sweep,
                     OdGiArcType, const OdGeVector3d*) override {
        ++count["circularArc"];
        center = c, radius = r, arcStart = start, arcSweep = sweep;
    }
    void ellipArc(const OdGeEllipArc3d& arc, const OdGePoint3d*, OdGiArcType, const OdGeVector3d*) override {
        ++count["ellipArc"];
        ellipse = arc;
    }
    // Reading a kind that never arrived inserts it with a zero, which is why tests can compare
    // count["polyline"] with 0 directly.
    std::map<std::string, int> count;
    OdGePoint3d center;
    double radius = 0, arcSweep = 0;
    OdGeVector3d normal, arcStart;
    OdGeEllipArc3d ellipse;
    // Holds one entry per shell with a copy of its whole vertex list, in order of arrival.
    std::vector<std::vector<OdGePoint3d>> shellPoints;
};

}  // namespace

TEST(Vectorizer, CirclesStayCircularOnlyUnderUniformScale) {
    cadkit::testing::TestHost host;
    struct Row {
        const char* name;
        OdGeMatrix3d transform;
        bool circular;
        double major, minor;
    };
    const OdGeMatrix3d rotate = OdGeMatrix3d::rotation(0.5, OdGeVector3d::kZAxis, OdGePoint3d(1, 1, 0));
    OdGeMatrix3d stretch;
    // This doubles x alone, so a circle of radius 3 becomes an ellipse with radii 6 and 3.
    stretch[0][0] = 2;  // x doubled
    OdGeMatrix3d shear;
    // This maps x to x + y. The unit circle then has radii (√5 + 1) / 2 and (√5 − 1) / 2, which
    // scaled by 3 are about 4.854 and 1.854. Their product is still 9, as a shear keeps the area.
    shear[0][1] = 1;
    // The rotation is applied before the stretch in the fourth row, and a turned circle is the
    // same circle, so its radii match those of the third row.
    const Row rows[] = {
        {"identity", OdGeMatrix3d(), true, 3, 3},
        {"rotated and scaled", OdGeMatrix3d::scaling(2.5) * rotate, true, 7.5, 7.5},
        {"stretched", stretch, false, 6, 3},
        {"stretched after rotating", stretch * rotate, false, 6, 3},
        {"sheared", shear, false, 3 * (1 + std::sqrt(5.0)) / 2, 3 * (std::sqrt(5.0) - 1) / 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorder and the vectorizer are made anew for each row, so counts and the last shape
        // never carry over.
        Calls out;
        OdGiBaseVectorizer vect;
        vect.setOutput(&out);
        FnDrawable d([&](OdGiWorldDraw* wd) {
            wd->geometry().pushModelTransform(row.transform);
            wd->geometry().circle(OdGePoint3d(1, 2, 0), 3, OdGeVector3d::kZAxis);
            wd->geometry().popModelTransform();
        });
        vect.draw(&d);
        EXPECT_EQ(out.count["circle"], row.circular ? 1 : 0);
        EXPECT_EQ(out.count["ellipArc"], row.circular ? 0 : 1);
        const OdGePoint3d c = row.transform * OdGePoint3d(1, 2, 0);
        if (row.circular) {
            EXPECT_TRUE(out.center.isEqualTo(c, OdGeTol(1e-9)));
            EXPECT_NEAR(out.radius, row.major, 1e-9);
        } else {
            EXPECT_TRUE(out.ellipse.center().isEqualTo(c, OdGeTol(1e-9)));
            EXPECT_NEAR(out.ellipse.majorRadius(), row.major, 1e-9);
            EXPECT_NEAR(out.ellipse.minorRadius(), row.minor, 1e-9);
            // Under the shear the images of the x and y axes are (1,0) and (1,1), which are not
            // perpendicular. Transforming the circle's two axes is therefore not enough; the
            // ellipse's own axes have to be found.
            EXPECT_NEAR(out.ellipse.majorAxis().dotProduct(out.ellipse.minorAxis()), 0, 1e-12);
            // The ellipse passes where the transformed circle's points are.
            for (double t : {0.0, 1.0, 2.5}) {
                const OdGePoint3d onCircle = row.transform * OdGePoint3d(1 + 3 * std::cos(t), 2 + 3 * std::sin(t), 0);
                double best = HUGE_VAL;
                // Samples the ellipse at 3600 parameters. With a major radius of 6 neighbouring
                // samples are at most about 0.0105 apart, so a point on the curve has one within
                // about 0.0053, inside the 0.01 allowed below.
                for (int k = 0; k < 3600; ++k)
                    best = std::min(best, out.ellipse.evalPoint(k * 2 * M_PI / 3600).distanceTo(onCircle));
                EXPECT_LT(best, 0.01);
            }
        }
    }
}

TEST(Vectorizer, TextArrivesAsOneShellPerGlyph) {
    cadkit::testing::TestHost host;
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    Calls out;
    OdGiBaseVectorizer vect;
    vect.setOutput(&out);
    OdGiTextStyle style;
    style.setFileName(OD_T("DejaVuSans.ttf"));
    style.setTextSize(2);
    FnDrawable d([&](OdGiWorldDraw* wd) {
        wd->subEntityTraits().setFillType(kOdGiFillAlways);
        wd->geometry().pushModelTransform(OdGeMatrix3d::translation(OdGeVector3d(100, 0, 0)));
        // The direction is the y axis, so the line of text climbs and the translation puts its
        // start at (100, 5).
        wd->geometry().text(OdGePoint3d(0, 5, 0), OdGeVector3d::kZAxis, OdGeVector3d::kYAxis, OD_T("Hi o!"), -1, true,
                            &style);
        wd->geometry().popModelTransform();
    });
    vect.draw(&d);
    // Four glyphs with ink; the space draws nothing.
    EXPECT_EQ(out.count["shell"], 4);
    EXPECT_EQ(out.count["polyline"], 0);
    // In world coordinates, running up the y axis from (100, 5): the text's box as laid out.
    const cadkit::TextExtents e = cadkit::TextLayout(style).measure(OD_T("Hi o!"), -1, true);
    OdGeExtents3d ink;
    for (const auto& pts : out.shellPoints)
        for (const OdGePoint3d& p : pts) ink.addPoint(p);
    // The text's up is world −x: the ink lies inside the layout box turned that way.
    EXPECT_LE(ink.maxPoint().x, 100 - e.min.y + 1e-9);
    EXPECT_GE(ink.minPoint().x, 100 - e.max.y - 1e-9);
    EXPECT_GE(ink.minPoint().y, 5 + e.min.x - 1e-9);
    EXPECT_LE(ink.maxPoint().y, 5 + e.max.x + 1e-9);
    // The "H" reaches the capital height, which is the text size; the ink starts near the pen.
    EXPECT_LE(ink.minPoint().x, 98 + 1e-6);
    EXPECT_NEAR(ink.minPoint().y, 5, 0.3);
    // The baseline maps to x = 100; the tolerance leaves room for round letters that dip slightly
    // below it.
    EXPECT_NEAR(ink.maxPoint().x, 100, 0.05);
}

TEST(Vectorizer, ProtocolPutsEverythingBackAndStacksClips) {
    cadkit::testing::TestHost host;
    Calls out;
    OdGiBaseVectorizer vect;
    vect.setOutput(&out);
    std::size_t clipsSeen = 0;
    // Changes a trait, pushes a transform and a clip, and then throws before popping either, so
    // the restoring has to come from the vectorizer.
    FnDrawable inner([&](OdGiWorldDraw* wd) {
        wd->subEntityTraits().setTrueColor(OdCmEntityColor(1, 2, 3));
        wd->geometry().pushModelTransform(OdGeMatrix3d::translation(OdGeVector3d(5, 0, 0)));
        OdGiClipBoundary clip;
        clip.m_Points.append(OdGePoint2d(0, 0));
        clip.m_Points.append(OdGePoint2d(1, 0));
        clip.m_Points.append(OdGePoint2d(0, 1));
        wd->geometry().pushClipBoundary(&clip);
        // Geometry outside the clip still arrives: clips are stacked, not applied.
        wd->geometry().circle(OdGePoint3d(50, 50, 0), 1, OdGeVector3d::kZAxis);
        // Read while the clip is still pushed, because the stack is empty again by the time the
        // test can look from outside.
        clipsSeen = vect.clipStack().size();
        throw OdError(eInvalidInput);
    });
    FnDrawable outer([&](OdGiWorldDraw* wd) {
        wd->subEntityTraits().setLineWeight(OdDb_LineWeight(35));
        // The error passes through the nested draw to the caller. It is caught here, so the outer
        // drawable goes on and can check what state it was left with.
        EXPECT_THROW(wd->geometry().draw(&inner), OdError);
        EXPECT_EQ(vect.traits().trueColor, OdCmEntityColor());  // by level again
        // Set by the outer drawable before the nested draw, so it must survive: the state returns
        // to what it was at the nested call, not to the defaults.
        EXPECT_EQ(vect.traits().lineWeight, 35);
        EXPECT_EQ(vect.transformDepth(), 0);
        EXPECT_TRUE(vect.clipStack().empty());
        // A translation left over from the inner drawable would put this circle at (5,0,0); the
        // centre check after the draw expects the origin.
        wd->geometry().circle(OdGePoint3d(0, 0, 0), 1, OdGeVector3d::kZAxis);
    });
    vect.draw(&outer);
    EXPECT_EQ(clipsSeen, 1u);
    EXPECT_EQ(out.count["circle"], 2);
    EXPECT_TRUE(out.center.isEqualTo(OdGePoint3d(0, 0, 0)));
    // The inner drawable left both a transform and a clip behind, yet the count is 1, so it does
    // not count each missing pop.
    EXPECT_EQ(vect.unbalancedPops(), 1);
    // Once the top-level draw ends, the outer drawable's own trait change is undone as well.
    EXPECT_EQ(vect.traits().lineWeight, kLnWtByLayer);
    // The draw answers the class queries for its traits and geometry.
    FnDrawable asks([&](OdGiWorldDraw* wd) {
        EXPECT_EQ(wd->subEntityTraits().queryX(OdGiWorldDraw::desc()), static_cast<OdRxObject*>(wd));
    });
    vect.draw(&asks);
}

// A vectorizer that takes nested drawables itself, drawing every other one in place.
class TakesNested : public OdGiBaseVectorizer {
public:
    void drawNestedDrawable(const OdGiDrawable* d) override {
        taken.push_back(d);
        // The drawable is recorded before the test, so the first call finds size 1 and draws
        // nothing, while the second finds size 2 and draws.
        if (taken.size() % 2 == 0) drawNestedInPlace(d);
    }
    std::vector<const OdGiDrawable*> taken;
};

TEST(Vectorizer, NestedDrawablesGoThroughTheHook) {
    cadkit::testing::TestHost host;
    Calls out;
    TakesNested vect;
    vect.setOutput(&out);
    // Stays −1 if the leaf never runs, which tells that case apart from a run at depth 0.
    int transformsInside = -1;
    FnDrawable leaf([&](OdGiWorldDraw* wd) {
        transformsInside = vect.transformDepth();
        wd->geometry().circle(OdGePoint3d(1, 0, 0), 1, OdGeVector3d::kZAxis);
    });
    FnDrawable outer([&](OdGiWorldDraw* wd) {
        wd->geometry().pushModelTransform(OdGeMatrix3d::translation(OdGeVector3d(5, 0, 0)));
        wd->geometry().draw(&leaf);  // taken, not drawn
        wd->geometry().draw(&leaf);  // taken and drawn in place, under the outer transform
        wd->geometry().popModelTransform();
    });
    vect.draw(&outer);
    EXPECT_EQ(vect.taken, (std::vector<const OdGiDrawable*>{&leaf, &leaf}));
    EXPECT_EQ(out.count["circle"], 1);
    // The centre (1,0,0) moved by the outer translation of 5 gives (6,0,0), so drawing in place
    // keeps the caller's transform.
    EXPECT_TRUE(out.center.isEqualTo(OdGePoint3d(6, 0, 0)));
    EXPECT_EQ(transformsInside, 1);
    // A top-level draw is no nested one.
    vect.draw(&leaf);
    // The direct draw adds a circle but no entry in taken, so the hook is not called for a
    // top-level drawable.
    EXPECT_EQ(vect.taken.size(), 2u);
    EXPECT_EQ(out.count["circle"], 2);
}

TEST(FastExtCalc, ArcsTextAndBoxesByTheirTrueBounds) {
    cadkit::testing::TestHost host;
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // Multiplying by this turns degrees into radians.
    const double d = M_PI / 180;
    struct Row {
        const char* name;
        std::function<void(OdGiWorldGeometry&)> draw;
        OdGePoint3d min, max;
    };
    OdGiTextStyle style;
    style.setFileName(OD_T("DejaVuSans.ttf"));
    style.setTextSize(3);
    const cadkit::TextExtents te = cadkit::TextLayout(style).measure(OD_T("Box"), -1, true);
    // The translation is applied first and the rotation second, so the box's corner (0,0,0) goes
    // to (10,0,0) and then to about (8.66, 5, 0).
    const OdGeMatrix3d turn =
        OdGeMatrix3d::rotation(30 * d, OdGeVector3d::kZAxis) * OdGeMatrix3d::translation(OdGeVector3d(10, 0, 0));
    // The eight corners of (0,0,0)-(1,2,3) after turn, by hand.
    OdGeExtents3d turned;
    for (double x : {0.0, 1.0})
        for (double y : {0.0, 2.0})
            for (double z : {0.0, 3.0}) turned.addPoint(turn * OdGePoint3d(x, y, z));
    const Row rows[] = {
        {"arc 10 to 80 degrees",
         [&](OdGiWorldGeometry& g) {
             // This arc passes no axis direction, so its two ends alone give the box: x runs from
             // cos 80° to cos 10°, y from sin 10° to sin 80°.
             g.circularArc(OdGePoint3d(), 1, OdGeVector3d::kZAxis, OdGeVector3d(std::cos(10 * d), std::sin(10 * d), 0),
                           70 * d);
         },
         {std::cos(80 * d), std::sin(10 * d), 0},
         {std::cos(10 * d), std::sin(80 * d), 0}},
        // Past 90°: the top of the circle, which neither end reaches.
        {"arc 10 to 100 degrees",
         [&](OdGiWorldGeometry& g) {
             // At 100° the end is only sin 100° ≈ 0.985 high, but the arc has passed 90°, where y
             // is 1. A box from the end points would be too low.
             g.circularArc(OdGePoint3d(), 1, OdGeVector3d::kZAxis, OdGeVector3d(std::cos(10 * d), std::sin(10 * d), 0),
                           90 * d);
         },
         {std::cos(100 * d), std::sin(10 * d), 0},
         {std::cos(10 * d), 1, 0}},
        {"arc by three points over the top",
         [&](OdGiWorldGeometry& g) {
             g.circularArc(OdGePoint3d(2, 0, 0), OdGePoint3d(0, 2, 0), OdGePoint3d(-2, 0, 0));
         },
         {-2, 0, 0},
         {2, 2, 0}},
        {"sector adds its centre",
         [&](OdGiWorldGeometry& g) {
             g.circularArc(OdGePoint3d(5, 5, 0), 1, OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, M_PI / 2,
                           kOdGiArcSector);
         },
         {5, 5, 0},
         {6, 6, 0}},
        {"whole turn starting at 30 degrees",
         [&](OdGiWorldGeometry& g) {
             // A full turn fills centre ± radius wherever it starts; starting at 30° keeps the
             // start point off all four extremes.
             g.circularArc(OdGePoint3d(1, 1, 0), 2, OdGeVector3d::kZAxis,
                           OdGeVector3d(std::cos(30 * d), std::sin(30 * d), 0), 2 * M_PI);
         },
         {-1, -1, 0},
         {3, 3, 0}},
        {"circle tilted about x",
         [&](OdGiWorldGeometry& g) { g.circle(OdGePoint3d(), 2, OdGeVector3d(0, std::sin(60 * d), std::cos(60 * d))); },
         {-2, -2 * std::cos(60 * d), -2 * std::sin(60 * d)},
         {2, 2 * std::cos(60 * d), 2 * std::sin(60 * d)}},
        {"quarter ellipse",
         [&](OdGiWorldGeometry& g) {
             // Both ends have x ≈ 2.83, while the largest x, 4, lies between them at parameter 0.
             g.ellipArc(
                 OdGeEllipArc3d(OdGePoint3d(), OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, 4, 1, -M_PI / 4, M_PI / 4));
         },
         {4 * std::cos(M_PI / 4), -std::sin(M_PI / 4), 0},
         {4, std::sin(M_PI / 4), 0}},
        {"text by its layout box",
         [&](OdGiWorldGeometry& g) {
             g.text(OdGePoint3d(1, 1, 0), OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, OD_T("Box"), -1, true, &style);
         },
         {1 + te.min.x, 1 + te.min.y, 0},
         {1 + te.max.x, 1 + te.max.y, 0}},
        {"setExtents box transformed",
         [&](OdGiWorldGeometry& g) {
             const OdGePoint3d box[2] = {{0, 0, 0}, {1, 2, 3}};
             g.pushModelTransform(turn);
             // All eight corners have to be transformed. Turning only the two given points would
             // yield x from about 8.53 to 8.66, whereas the turned box reaches from about 7.66, at
             // corner (0,2), to 9.53, at (1,0).
             g.setExtents(box);
             g.popModelTransform();
         },
         turned.minPoint(), turned.maxPoint()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new collector per row, since extents from an earlier row would otherwise widen the
        // box.
        OdGiFastExtCalc calc;
        FnDrawable dr([&](OdGiWorldDraw* wd) {
            EXPECT_EQ(wd->regenType(), kOdGiForExtents);
            row.draw(wd->geometry());
        });
        calc.draw(&dr);
        EXPECT_TRUE(calc.extents().minPoint().isEqualTo(row.min, OdGeTol(1e-9)))
            << calc.extents().minPoint().x << "," << calc.extents().minPoint().y << "," << calc.extents().minPoint().z;
        EXPECT_TRUE(calc.extents().maxPoint().isEqualTo(row.max, OdGeTol(1e-9)))
            << calc.extents().maxPoint().x << "," << calc.extents().maxPoint().y << "," << calc.extents().maxPoint().z;
    }
}

namespace {

// A 1-bit image, scan lines from the bottom, 4-byte aligned.
class BitImage : public OdStaticRxObject<OdGiRasterImage> {
public:
    // Rows are given top first so that the strings look like the picture. Each must have at least
    // w characters, as scanLines() indexes them up to the width.
    BitImage(OdUInt32 w, std::vector<std::string> rowsTopFirst) : w_(w), rows_(std::move(rowsTopFirst)) {}
    OdUInt32 pixelWidth() const override { return w_; }
    OdUInt32 pixelHeight() const override { return OdUInt32(rows_.size()); }
    OdUInt32 colorDepth() const override { return 1; }
    OdUInt32 numColors() const override { return 2; }
    OdColorRef color(OdUInt32 i) const override { return i ? 0xFFFFFF : 0; }
    OdUInt32 paletteDataSize() const override { return 0; }
    void paletteData(OdUInt8*) const override {}
    void scanLines(OdUInt8* bytes, OdUInt32 first, OdUInt32 n) const override {
        const OdUInt32 size = scanLineSize();
        for (OdUInt32 l = 0; l < n; ++l) {
            const std::string& row = rows_[rows_.size() - 1 - (first + l)];
            OdUInt8* out = bytes + std::size_t(l) * size;
            // Clears the whole line first: pixels are only ever switched on below, and the padding
            // bytes get a defined value.
            std::fill(out, out + size, 0);
            // The leftmost pixel is the highest bit of its byte. Pixel 9 goes into byte 1 with
            // mask 0x40.
            for (OdUInt32 x = 0; x < w_; ++x)
                if (row[x] == '#') out[x / 8] |= OdUInt8(0x80 >> (x % 8));
        }
    }

private:
    OdUInt32 w_;
    std::vector<std::string> rows_;
};

}  // namespace

TEST(BitonalRasterTransformer, ForegroundAndClearBackgroundCellByCell) {
    cadkit::testing::TestHost host;
    // Ten pixels take more than one byte per line, so the bit order across a byte boundary is
    // covered too.
    const BitImage original(10, {"#.#.#.#.#.", "##........", ".........#"});
    for (bool transparent : {true, false}) {
        OdGiBitonalRasterTransformer t;
        t.setOriginal(&original);
        t.setColors(ODRGB(200, 10, 20), ODRGB(1, 2, 3), transparent);
        EXPECT_EQ(t.colorDepth(), 32u);
        EXPECT_EQ(t.transparencyMode(),
                  transparent ? OdGiRasterImage::kTransparency8Bit : OdGiRasterImage::kTransparencyOff);
        std::vector<OdUInt8> px(t.scanLineSize() * t.pixelHeight());
        t.scanLines(px.data(), 0, t.pixelHeight());
        const std::vector<std::string> rows = {".........#", "##........", "#.#.#.#.#."};  // bottom first
        for (OdUInt32 y = 0; y < 3; ++y)
            for (OdUInt32 x = 0; x < 10; ++x) {
                // Four bytes per pixel make a line of 40 bytes, already a multiple of four, so
                // there is no padding to step over.
                const OdUInt8* p = px.data() + (y * 10 + x) * 4;
                const bool set = rows[y][x] == '#';
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                EXPECT_EQ(p[0], set ? 20 : 3);  // blue
                EXPECT_EQ(p[1], set ? 10 : 2);
                EXPECT_EQ(p[2], set ? 200 : 1);  // red
                // Only clear pixels become transparent. They still carry the background colour
                // with alpha 0, as the three checks above hold in both modes.
                EXPECT_EQ(p[3], set ? 255 : (transparent ? 0 : 255));
            }
    }
    OdGiBitonalRasterTransformer t;
    t.setOriginal(&original);
    std::vector<OdUInt8> px(40);
    EXPECT_THROW(t.scanLines(px.data(), 3, 1), OdError);  // past the last line
}

namespace {

// Hands what the vectorizer gives to a recorder, so that it reads as a log.
class ToRecorder : public OdGiConveyorGeometry {
public:
    // Keeps a reference to the recorder's geometry, so the recorder must outlive this object; the
    // test below declares it first for that reason.
    explicit ToRecorder(cadkit::record::GiRecorder& rec) : g_(rec.viewportDraw().geometry()) {}
    void polyline(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d* normal, OdInt32 marker) override {
        g_.polyline(n, p, normal, marker);
    }
    // The normal is dropped because the polygon call used here takes only the points.
    void polygon(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*) override { g_.polygon(n, p); }
    void shell(OdInt32 nv, const OdGePoint3d* v, OdInt32 fs, const OdInt32* f, const OdGiEdgeData* e,
               const OdGiFaceData* fd, const OdGiVertexData* vd) override {
        g_.shell(nv, v, fs, f, e, fd, vd);
    }

private:
    OdGiViewportGeometry& g_;
};

}  // namespace

// The glyph shells of a turned, scaled text in world coordinates, reviewed: one shell per glyph,
// outer rings then holes (negative counts), edges hidden because the text fills.
TEST(Vectorizer, TextGlyphShellsGolden) {
    cadkit::testing::TestHost host;
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    cadkit::record::GiRecorder rec(nullptr);
    ToRecorder out(rec);
    OdGiBaseVectorizer vect;
    vect.setOutput(&out);
    // The number of points on the curved outlines follows from this value, so changing it changes
    // the golden log.
    vect.setDeviation(0.05);
    OdGiTextStyle style;
    style.setFileName(OD_T("DejaVuSans.ttf"));
    style.setTextSize(10);
    FnDrawable d([&](OdGiWorldDraw* wd) {
        wd->subEntityTraits().setFillType(kOdGiFillAlways);
        wd->geometry().pushModelTransform(OdGeMatrix3d::scaling(2, OdGePoint3d(0, 0, 0)));
        // The direction is diagonal and not of unit length, and the scaling about the origin moves
        // the start from (5,5) to (10,10), so the golden log covers turning, scaling and placing
        // at once.
        wd->geometry().text(OdGePoint3d(5, 5, 0), OdGeVector3d::kZAxis, OdGeVector3d(1, 1, 0), OD_T("Ab"), -1, true,
                            &style);
        wd->geometry().popModelTransform();
    });
    vect.draw(&d);
    const std::string text = rec.log().toText();
    std::size_t shells = 0;
    for (const auto& r : rec.log().records()) shells += r.name == "shell";
    // Counted before the golden comparison, so a glyph that is split or lost shows as a plain
    // number and not only as a text difference.
    EXPECT_EQ(shells, 2u);
    CADKIT_EXPECT_GOLDEN(text, "vectorized_text.gilog");
}

namespace {

// A drawable whose frame goes out as an owner draw, as an OLE frame's does, beside a line.
class OwnerDrawn : public OdStaticRxObject<OdGiDrawable> {
public:
    // Returning false says that the drawing is not complete here, which is what makes the
    // framework call subViewportDraw().
    bool subWorldDraw(OdGiWorldDraw*) const override { return false; }
    void subViewportDraw(OdGiViewportDraw* vd) const override {
        const OdGePoint3d line[2] = {OdGePoint3d(0, 0, 0), OdGePoint3d(1, 0, 0)};
        vd->geometry().polyline(2, line, nullptr, -1);
        vd->geometry().ownerDrawDc(OdGePoint3d(1, 2, 0), OdGeVector3d(4, 0, 0), OdGeVector3d(0, 3, 0), this, true,
                                   false);
    }
};

}  // namespace

// The log vectorizer keeps an owner draw as one record, placed by its frame, for the renderer to
// paint the frame as the recorder's log has it.
TEST(LogVectorizer, OwnerDrawsStayOneRecordInTheirFrame) {
    cadkit::testing::TestHost host;
    cadkit::record::GiLog out;
    cadkit::vect::LogVectorizer vect;
    cadkit::vect::LogWriter writer(out, vect);
    // The vectorizer and the writer refer to each other, so the writer is built second and then
    // hooked in as writer, as output and, with its draw context, back to the vectorizer. All of
    // this must be in place before draw().
    vect.writer = &writer;
    writer.setDrawContext(&vect);
    vect.setOutput(&writer);
    const OwnerDrawn d;
    vect.draw(&d);
    cadkit::record::GiRecorder rec(nullptr);
    // Records the same drawable directly, without the vectorizer, as the reference for the
    // comparison.
    rec.drawCatching(&d);
    // Picks the owner draws out of a log and turns each into the text of a log of its own, so the
    // line drawn beside them does not enter the comparison.
    auto owners = [](const cadkit::record::GiLog& log) {
        std::vector<std::string> found;
        for (const auto& r : log.records())
            if (r.name == "ownerDrawDc") {
                cadkit::record::GiLog one;
                one.records().push_back(r);
                // The depth is set to zero on the copy, because the two logs may nest the record
                // differently and only its contents are compared.
                one.records().back().depth = 0;
                found.push_back(one.toText());
            }
        return found;
    };
    const std::vector<std::string> kept = owners(out), recorded = owners(rec.log());
    // Without this, two logs that both lack the owner draw would compare equal and the test would
    // pass on nothing.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(kept, recorded);
}
