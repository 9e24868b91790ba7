/*
 * Pins down the conventions and edge cases of the matrix, vector, extents, arc, line and plane
 * classes. Most expected values can be worked out by hand, and tolerances near 1e-15 leave room
 * for rounding only. The helper code() turns a thrown OdError into its number so that failures can
 * be compared like values, and expectNear compares coordinates one by one with a label for the
 * failing case. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cadkit/ge_arcs.h"
#include "cadkit/ge_basic.h"
#include "cadkit/ge_linear.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Returns 0 if f does not throw, so comparing with an error code also fails when the expected
// error is missing. Exceptions other than OdError pass through and fail the test.
int code(const std::function<void()>& f) {
    try {
        f();
    } catch (const OdError& e) {
        return e.code();
    }
    return 0;
}

// The tolerance applies to each coordinate, not to the distance, and a tolerance of 0 asks for
// exact equality.
void expectNear(const OdGePoint3d& a, const OdGePoint3d& b, double tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}
void expectNear(const OdGeVector3d& a, const OdGeVector3d& b, double tol, const std::string& what) {
    expectNear(OdGePoint3d(a.x, a.y, a.z), OdGePoint3d(b.x, b.y, b.z), tol, what);
}

}  // namespace

TEST(GeMatrix, Conventions) {
    const OdGeMatrix3d t = OdGeMatrix3d::translation({1, 2, 3});
    EXPECT_EQ(t.entry[0][3], 1);
    EXPECT_EQ(t.entry[1][3], 2);
    EXPECT_EQ(t.entry[2][3], 3);
    EXPECT_EQ(t.entry[3][3], 1);
    expectNear(t * OdGePoint3d(1, 1, 1), {2, 3, 4}, 0, "translated point");
    expectNear(t * OdGeVector3d(1, 1, 1), {1, 1, 1}, 0, "vectors do not move");

    OdGeMatrix3d cs;
    cs.setCoordSystem({7, 8, 9}, {1, 2, 3}, {4, 5, 6}, {10, 11, 12});
    // The expected layout has the three axes in columns 0 to 2 and the origin in column 3. The
    // axes are neither unit nor perpendicular, so the check also shows that setCoordSystem stores
    // them unchanged.
    const double columns[4][3] = {{1, 2, 3}, {4, 5, 6}, {10, 11, 12}, {7, 8, 9}};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_EQ(cs.entry[r][c], columns[c][r]) << r << "," << c;
    OdGePoint3d o;
    OdGeVector3d x, y, z;
    cs.getCoordSystem(o, x, y, z);
    expectNear(o, {7, 8, 9}, 0, "origin back");
    expectNear(z, {10, 11, 12}, 0, "z back");

    // A·B applies B first.
    const OdGeMatrix3d a = OdGeMatrix3d::rotation(kPi / 2, OdGeVector3d::kZAxis);
    const OdGeMatrix3d b = OdGeMatrix3d::translation({1, 0, 0});
    const OdGePoint3d p(1, 0, 0);
    expectNear((a * b) * p, a * (b * p), 1e-15, "(AB)p = A(Bp)");
    // b first moves (1,0,0) to (2,0,0), which a turns to (0,2,0). In the other order the point
    // turns to (0,1,0) and then moves to (1,1,0).
    expectNear((a * b) * p, {0, 2, 0}, 1e-15, "rotate after moving");
    expectNear((b * a) * p, {1, 1, 0}, 1e-15, "move after rotating");
    OdGeMatrix3d pre = b, post = b;
    // preMultBy puts its argument on the left, so a is applied after b; postMultBy puts it on the
    // right.
    EXPECT_TRUE(pre.preMultBy(a).isEqualTo(a * b));
    EXPECT_TRUE(post.postMultBy(a).isEqualTo(b * a));

    // Anticlockwise about the axis, around the centre.
    expectNear(OdGeMatrix3d::rotation(kPi / 2, OdGeVector3d::kZAxis, {1, 1, 0}) * OdGePoint3d(2, 1, 0), {1, 2, 0},
               1e-15, "rotation about a centre");

    OdGeMatrix3d nonUniform;
    nonUniform.setCoordSystem(OdGePoint3d::kOrigin, {2, 0, 0}, {0, 5, 0}, {0, 0, 3});
    // The axis lengths are 2, 5 and 3, and scale() has to report the largest.
    EXPECT_EQ(nonUniform.scale(), 5);
    EXPECT_FALSE(nonUniform.isUniScaledOrtho());
    EXPECT_TRUE((a * OdGeMatrix3d::scaling(3)).isUniScaledOrtho());
    EXPECT_NEAR((a * OdGeMatrix3d::scaling(3)).scale(), 3, 1e-15);

    const OdGeMatrix3d m = a * b * nonUniform;
    EXPECT_TRUE((m * m.inverse()).isEqualTo(OdGeMatrix3d::kIdentity, 1e-12));
    // Three ways to lose a dimension: an axis of length zero, two parallel axes, and three axes in
    // one plane. In the last case no two axes are parallel, so comparing pairs would not find it.
    OdGeMatrix3d zeroColumn, parallel, flat;
    zeroColumn.setCoordSystem(OdGePoint3d::kOrigin, {1, 0, 0}, {0, 0, 0}, {0, 0, 1});
    parallel.setCoordSystem(OdGePoint3d::kOrigin, {1, 1, 0}, {2, 2, 0}, {0, 0, 1});
    flat.setCoordSystem(OdGePoint3d::kOrigin, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    for (const OdGeMatrix3d* s : {&zeroColumn, &parallel, &flat}) {
        EXPECT_TRUE(s->isSingular());
        EXPECT_EQ(code([&] { s->inverse(); }), eInvalidInput);
    }
    OdGeMatrix3d mirror;
    mirror.setToMirroring(OdGePlane({0, 0, 1}, {0, 0, 1}));
    // Mirroring in z = 1 maps z to 2 - z, so 5 becomes -3.
    expectNear(mirror * OdGePoint3d(1, 2, 5), {1, 2, -3}, 1e-15, "mirror in z = 1");

    OdGeMatrix2d m2;
    m2.setToRotation(kPi / 2, {1, 1});
    // Relative to the centre (1,1) the point is (1,0); a quarter turn makes that (0,1), hence
    // (1,2).
    const OdGePoint2d q = m2 * OdGePoint2d(2, 1);
    EXPECT_NEAR(q.x, 1, 1e-15);
    EXPECT_NEAR(q.y, 2, 1e-15);
    EXPECT_EQ(OdGeMatrix2d().setToTranslation({4, 5}).entry[0][2], 4);
    EXPECT_TRUE((m2 * m2.inverse()).isEqualTo(OdGeMatrix2d::kIdentity, 1e-12));
}

TEST(GeMatrix, PlaneToWorld) {
    // The length of (0.01, 0, 1), needed because the expected x axis (0,1,0) × n comes out as (1,
    // 0, -0.01) / r.
    const double r = std::sqrt(0.01 * 0.01 + 1);
    struct Case {
        OdGeVector3d normal;
        OdGeVector3d xAxis;  // expected
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}},
        {{0, 0, -1}, {-1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 0, 5}, {1, 0, 0}},                 // not unit length
        {{0.01, 0, 1}, {1 / r, 0, -0.01 / r}},  // |x| and |y| below 1/64: (0,1,0) × n
        {{0.02, 0, 1}, {0, 1, 0}},              // |x| past 1/64: (0,0,1) × n
        // The rule looks at the unit normal: y of exactly 1/64 is not below it, so (0,0,1) × n.
        {{0, 1.0 / 64, std::sqrt(1 - 1.0 / 4096)}, {0, 0, 0}},
        {{0, 1.0 / 64, 1}, {1, 0, 0}},  // normalised, y falls below 1/64: (0,1,0) × n
    };
    for (const auto& c : cases) {
        const OdGeVector3d n = c.normal.normal();
        const OdGeMatrix3d m = OdGeMatrix3d::planeToWorld(c.normal);
        OdGePoint3d o;
        OdGeVector3d x, y, z;
        m.getCoordSystem(o, x, y, z);
        const std::string what = std::to_string(c.normal.x) + "," + std::to_string(c.normal.y);
        // A zero xAxis in the table means the expected axis is computed here as (0,0,1) × n
        // instead of being written out. It serves the case exactly on the 1/64 limit, whose normal
        // is built to have unit length.
        if (!c.xAxis.isZeroLength())
            expectNear(x, c.xAxis, 1e-15, what);
        else
            expectNear(x, OdGeVector3d::kZAxis.crossProduct(n).normal(), 1e-15, what);
        // With y = n × x and z = n the frame is right-handed, so it cannot hide a mirror.
        expectNear(y, n.crossProduct(x), 1e-15, what);
        expectNear(z, n, 1e-15, what);
        EXPECT_TRUE(m.isUniScaledOrtho()) << what;
        EXPECT_TRUE((OdGeMatrix3d::worldToPlane(c.normal) * m).isEqualTo(OdGeMatrix3d::kIdentity, 1e-15)) << what;
    }
    EXPECT_EQ(code([] { OdGeMatrix3d::planeToWorld(OdGeVector3d()); }), eInvalidInput);
}

TEST(GeVector, AnglesAndProjections) {
    struct Case {
        OdGeVector3d a, b;
        double angle, aroundZ;  // [0, π] and anticlockwise about +z
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, kPi / 2, kPi / 2},  {{1, 0, 0}, {0, -1, 0}, kPi / 2, 3 * kPi / 2},
        {{1, 0, 0}, {-1, 0, 0}, kPi, kPi},         {{1, 0, 0}, {2, 0, 0}, 0, 0},
        {{1, 1, 0}, {-1, 1, 0}, kPi / 2, kPi / 2},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.a.angleTo(c.b), c.angle, 1e-15);
        const double around = c.a.angleTo(c.b, OdGeVector3d::kZAxis);
        EXPECT_NEAR(around, c.aroundZ, 1e-15);
        // The angle about an axis lies in a half-open range: a full turn must come back as 0, not
        // as 2π.
        EXPECT_LT(around, 2 * kPi);
    }
    // A length of 1e-11 already counts as zero, so normalising fails instead of blowing up noise
    // into a direction.
    EXPECT_EQ(code([] { OdGeVector3d(0, 0, 1e-11).normalize(); }), eInvalidInput);
    EXPECT_EQ(code([] { OdGeVector2d().normalize(); }), eInvalidInput);
    expectNear(OdGeVector3d(1, 0, 0).rotateBy(kPi / 2, {0, 0, 2}), {0, 1, 0}, 1e-15, "rotateBy");
    // Opposite directions count as parallel, while a zero vector is parallel to nothing.
    EXPECT_TRUE(OdGeVector3d(1, 2, 3).isParallelTo({-2, -4, -6}));
    EXPECT_FALSE(OdGeVector3d(1, 2, 3).isParallelTo({1, 2, 3.001}));
    EXPECT_FALSE(OdGeVector3d().isParallelTo({1, 0, 0}));
    for (const OdGeVector3d& n : {OdGeVector3d(0, 0, 1), OdGeVector3d(1, 2, 3), OdGeVector3d(0.001, 0, -1)})
        EXPECT_NEAR(n.perpVector().dotProduct(n), 0, 1e-15);
    expectNear(OdGeVector3d(1, 2, 3).orthoProject({0, 0, 7}), {1, 2, 0}, 1e-15, "orthoProject");
    // The second argument is the direction to slide along: (1,2,3) - 3·(1,0,1) = (-2,2,0), which
    // lies in the plane z = 0.
    expectNear(OdGeVector3d(1, 2, 3).project({0, 0, 1}, {1, 0, 1}), {-2, 2, 0}, 1e-15, "project along");
}

TEST(GeExtents, EmptyAndTransformed) {
    OdGeExtents3d e;
    EXPECT_FALSE(e.isValidExtents());
    EXPECT_EQ(e.minPoint().x, 1e20);
    EXPECT_EQ(e.maxPoint().x, -1e20);
    // An empty box has its minimum above its maximum. Turning its corners like ordinary points
    // could produce a huge box that looks valid, so the transform has to leave it empty.
    e.transformBy(OdGeMatrix3d::rotation(1, OdGeVector3d::kXAxis));
    EXPECT_FALSE(e.isValidExtents());
    e.addPoint({0, 0, 0}).addPoint({2, 1, 1});
    e.transformBy(OdGeMatrix3d::rotation(kPi / 2, OdGeVector3d::kZAxis));
    // A quarter turn sends (x, y) to (-y, x), so the 2 by 1 base becomes x from -1 to 0 and y from
    // 0 to 2.
    expectNear(e.minPoint(), {-1, 0, 0}, 1e-15, "min");
    expectNear(e.maxPoint(), {0, 2, 1}, 1e-15, "max");
    OdGeExtents2d e2(OdGePoint2d(0, 0), OdGePoint2d(1, 1));
    e2.transformBy(OdGeMatrix2d().setToRotation(kPi / 4));
    // A unit square turned by 45° is as wide as its diagonal, √2.
    EXPECT_NEAR(e2.maxPoint().x - e2.minPoint().x, std::sqrt(2.0), 1e-15);
}

TEST(GeArcs, SamplingRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unusable deviations such as NaN, zero, negative or infinite ones must still give a count
    // from 1 to kMaxSegments, because callers size their loops by it.
    for (double d : {0.0, nan, -1.0, 10.0, 1e6, 1e-300, std::numeric_limits<double>::infinity()}) {
        const int n = cadkit::ge::segmentCount(2 * kPi, 10, d);
        EXPECT_GE(n, 1) << d;
        EXPECT_LE(n, cadkit::ge::kMaxSegments) << d;
    }
    EXPECT_EQ(cadkit::ge::segmentCount(2 * kPi, 10, 0.01), 71);                          // ceil(2π / (2·acos(0.999)))
    EXPECT_EQ(cadkit::ge::segmentCount(2 * kPi, 10, 0), 2222);                           // d = 1e-6·r
    // A deviation as large as the radius is cut to half of it: acos(0.5) = π/3, so a chord spans
    // 2π/3 and the circle needs 3.
    EXPECT_EQ(cadkit::ge::segmentCount(2 * kPi, 10, 10), 3);                             // d = r/2
    EXPECT_EQ(cadkit::ge::segmentCount(2 * kPi, 10, 1e-300), cadkit::ge::kMaxSegments);  // kept, then capped
    EXPECT_EQ(cadkit::ge::segmentCount(2 * kPi, 1e10, 1e-9), cadkit::ge::kMaxSegments);
    // A NaN sweep or a zero radius falls back to a single segment.
    EXPECT_EQ(cadkit::ge::segmentCount(nan, 10, 0.01), 1);
    EXPECT_EQ(cadkit::ge::segmentCount(1, 0, 0.01), 1);

    const OdGeCircArc3d circle({1, 2, 3}, {1, 1, 1}, {1, 0, 0}, 10);
    OdArray<OdGePoint3d> pts;
    circle.getSamplePoints(0.01, pts);
    // The 71 segments found above have 72 end points; on a full circle the start point appears
    // again at the end.
    ASSERT_EQ(pts.length(), 72);
    for (const auto& p : pts) {
        EXPECT_NEAR((p.distanceTo(circle.center()) - 10) / 10, 0, 1e-12);
        EXPECT_NEAR((p - circle.center()).dotProduct(circle.normal()) / 10, 0, 1e-12);
    }
    // Every chord stays within the deviation of the circle.
    for (int i = 0; i + 1 < pts.length(); ++i) {
        // The middle of a chord is where it lies farthest from the circle. For 71 chords the gap
        // is 10·(1 - cos(π/71)), about 0.0098.
        const OdGePoint3d mid = pts[i] + (pts[i + 1] - pts[i]) * 0.5;
        EXPECT_LE(10 - mid.distanceTo(circle.center()), 0.01 + 1e-12);
    }

    OdGeEllipArc3d ellipse({0, 0, 1}, {1, 1, 0}, {-1, 1, 0}, 5, 2, 0.5, 4);
    ellipse.getSamplePoints(0.001, pts);
    // The sweep is 4 - 0.5 = 3.5, and the larger radius, 5, drives the count.
    EXPECT_EQ(pts.length(), cadkit::ge::segmentCount(3.5, 5, 0.001) + 1);
    for (const auto& p : pts) {
        const OdGeVector3d v = p - ellipse.center();
        // Coordinates along the axes divided by the radii must satisfy a² + b² = 1. This works
        // because the axes come back with unit length although (1,1,0) and (-1,1,0) were passed
        // in.
        const double a = v.dotProduct(ellipse.majorAxis()) / 5, b = v.dotProduct(ellipse.minorAxis()) / 2;
        EXPECT_NEAR(a * a + b * b, 1, 1e-12);
    }
    expectNear(pts.first(), ellipse.startPoint(), 1e-15, "first sample");
    expectNear(pts.last(), ellipse.endPoint(), 1e-15, "last sample");
}

TEST(GeArcs, ThreePointsAndIntersections) {
    OdGeCircArc3d arc;
    arc.set({1, 0, 0}, {0, 1, 0}, {-1, 0, 0});  // the upper half of the unit circle
    expectNear(arc.center(), {0, 0, 0}, 1e-15, "centre");
    EXPECT_NEAR(arc.radius(), 1, 1e-15);
    EXPECT_NEAR(arc.endAng() - arc.startAng(), kPi, 1e-15);
    expectNear(arc.evalPoint((arc.startAng() + arc.endAng()) / 2), {0, 1, 0}, 1e-15, "through the middle point");
    // Points on one straight line have no circle through them, so both the 3D and the 2D version
    // must refuse them.
    EXPECT_EQ(code([] { OdGeCircArc3d().set({0, 0, 0}, {1, 1, 1}, {3, 3, 3}); }), eInvalidInput);
    EXPECT_EQ(code([] { OdGeCircArc2d().set({0, 0}, {1, 1}, {2, 2}); }), eInvalidInput);

    struct Case {
        OdGeLine3d line;
        int count;
    } cases[] = {
        {{{0, 2, 0}, {1, 0, 0}}, 0},     // misses
        {{{0, 1, 0}, {1, 0, 0}}, 1},     // tangent at the top
        {{{0, 0.5, 0}, {1, 0, 0}}, 2},   // crosses both sides
        {{{0, -0.5, 0}, {1, 0, 0}}, 0},  // crosses the lower half only
        {{{0, 0.5, -1}, {0, 0, 1}}, 0},  // through the plane inside the circle
        {{{0, 1, -1}, {0, 0, 1}}, 1},    // through the plane on the arc
        {{{0, 0.5, 1}, {1, 0, 0}}, 0},   // parallel to the plane, above it
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that the count is written even when intersectWith returns false.
        int n = -1;
        OdGePoint3d p1, p2;
        EXPECT_EQ(arc.intersectWith(c.line, n, p1, p2), c.count > 0);
        EXPECT_EQ(n, c.count);
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(arc.isOn(i ? p2 : p1));
            EXPECT_TRUE(c.line.isOn(i ? p2 : p1));
        }
    }

    OdGeCircArc2d arc2;
    arc2.set({1, 0}, {0, -1}, {-1, 0});  // the lower half, clockwise
    EXPECT_TRUE(arc2.isClockWise());
    int n = 0;
    OdGePoint2d q1, q2;
    // The line y = 0.5 meets the full circle but not this lower half, so the sweep has to be
    // respected for clockwise arcs too.
    EXPECT_FALSE(arc2.intersectWith(OdGeLine2d({0, 0.5}, {1, 0}), n, q1, q2));
    EXPECT_TRUE(arc2.intersectWith(OdGeLine2d({0, -0.5}, {1, 0}), n, q1, q2));
    EXPECT_EQ(n, 2);
    EXPECT_NEAR(q1.distanceTo(arc2.center()), 1, 1e-15);

    // Lines and segments.
    OdGePoint2d at;
    // The directions (1,1) and (2,2) differ in length only, so these lines are parallel and have
    // no common point.
    EXPECT_FALSE(OdGeLine2d({0, 0}, {1, 1}).intersectWith(OdGeLine2d({0, 1}, {2, 2}), at));
    EXPECT_TRUE(OdGeLine2d({0, 0}, {1, 1}).intersectWith(OdGeLine2d({0, 2}, {1, -1}), at));
    EXPECT_NEAR(at.x, 1, 1e-15);
    const OdGeLineSeg3d seg({0, 0, 0}, {2, 2, 2});
    EXPECT_TRUE(seg.isOn({2, 2, 2}));
    EXPECT_TRUE(seg.isOn({0, 0, 0}));
    // This point lies on the extended line, about 0.0017 past the end, and so tests the end limit
    // rather than the direction.
    EXPECT_FALSE(seg.isOn({2.001, 2.001, 2.001}));
    OdGePoint3d p;
    EXPECT_FALSE(OdGeLine3d({0, 0, 0}, {1, 0, 0}).intersectWith(OdGeLine3d({0, 1, 1}, {0, 1, 0}), p));  // skew
    EXPECT_TRUE(OdGeLine3d({0, 0, 0}, {1, 0, 0}).intersectWith(OdGeLine3d({3, 1, 0}, {0, 1, 0}), p));
    expectNear(p, {3, 0, 0}, 1e-15, "crossing");
    // The extended lines cross at (3,0,0), beyond the end of the first segment. In the next check
    // that segment ends exactly there, and touching with an end point counts.
    EXPECT_FALSE(OdGeLineSeg3d({0, 0, 0}, {1, 0, 0}).intersectWith(OdGeLineSeg3d({3, -1, 0}, {3, 1, 0}), p));
    EXPECT_TRUE(OdGeLineSeg3d({0, 0, 0}, {3, 0, 0}).intersectWith(OdGeLineSeg3d({3, -1, 0}, {3, 1, 0}), p));
    // The normal has length 2 on purpose: the results must match the plane z = 1 with a unit
    // normal.
    const OdGePlane plane({0, 0, 1}, {0, 0, 2});
    EXPECT_FALSE(plane.intersectWith(OdGeLine3d({0, 0, 0}, {1, 1, 0}), p));
    EXPECT_TRUE(plane.intersectWith(OdGeLine3d({0, 0, 0}, {1, 1, 1}), p));
    expectNear(p, {1, 1, 1}, 1e-15, "line through plane");
    OdGeLine3d meet;
    EXPECT_TRUE(plane.intersectWith(OdGePlane({2, 0, 0}, {1, 0, 0}), meet));
    EXPECT_TRUE(meet.isOn({2, 5, 1}));
    // Opposite normals still mean parallel planes, which share no line.
    EXPECT_FALSE(plane.intersectWith(OdGePlane({0, 0, 5}, {0, 0, -1}), meet));
}

TEST(GeArcs, EllipseAxesAndDirection) {
    // Conjugate axes (2,0,0) and (1,1,0) describe one ellipse; orthogonalising keeps every point.
    OdGeEllipArc3d e;
    e.set({1, 1, 1}, {1, 0, 0}, {1, 1, 0}, 2, std::sqrt(2.0), 0.3, 2.5);
    const OdGeEllipArc3d before = e;
    e.orthogonalizeAxes();
    EXPECT_NEAR(e.majorAxis().dotProduct(e.minorAxis()), 0, 1e-15);
    EXPECT_GE(e.majorRadius(), e.minorRadius());
    expectNear(e.startPoint(), before.startPoint(), 1e-14, "start kept");
    expectNear(e.endPoint(), before.endPoint(), 1e-14, "end kept");
    // The start angle may change when the axes are turned, so points are compared at equal offsets
    // from each start rather than at equal angles.
    for (double t = 0; t < 2; t += 0.25)
        expectNear(e.evalPoint(e.startAng() + t), before.evalPoint(before.startAng() + t), 1e-14, "same points");
    // The principal radii of that ellipse: √(3 ± √5).
    EXPECT_NEAR(e.majorRadius(), std::sqrt(3 + std::sqrt(5.0)), 1e-14);
    // The squared radii are the eigenvalues of the matrix with rows (5,1) and (1,1), built from
    // the axes (2,0,0) and (1,1,0). Its trace is 6 and its determinant 4, which gives 3 ± √5.
    EXPECT_NEAR(e.minorRadius(), std::sqrt(3 - std::sqrt(5.0)), 1e-14);
    EXPECT_EQ(code([] {
                  // Parallel axes span no plane, so the ellipse collapses to a line. This is
                  // reported as eDegenerateGeometry, unlike the eInvalidInput of the earlier
                  // checks.
                  OdGeEllipArc3d flat({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 2, 1, 0, 1);
                  flat.orthogonalizeAxes();
              }),
              eDegenerateGeometry);

    OdGeEllipArc3d r = before;
    r.reverseParam();
    expectNear(r.startPoint(), before.endPoint(), 1e-14, "reversed start");
    expectNear(r.endPoint(), before.startPoint(), 1e-14, "reversed end");
    // Going 0.5 forward on the reversed arc must reach the point that lies 0.5 before the end of
    // the original.
    expectNear(r.evalPoint(r.startAng() + 0.5), before.evalPoint(before.endAng() - 0.5), 1e-14, "reversed inside");
    EXPECT_GE(r.startAng(), 0);
    EXPECT_LT(r.startAng(), 2 * kPi);

    EXPECT_TRUE(OdGeEllipArc3d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 3).isCircular());
    EXPECT_FALSE(OdGeEllipArc3d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 2.9).isCircular());
    // The 2D version gets the same pair of slanted axes over a full turn, so the same major radius
    // must come out.
    OdGeEllipArc2d e2({0, 0}, {1, 0}, {1, 1}, 2, std::sqrt(2.0), 0, 2 * kPi);
    e2.orthogonalizeAxes();
    EXPECT_NEAR(e2.majorRadius(), std::sqrt(3 + std::sqrt(5.0)), 1e-14);
}
