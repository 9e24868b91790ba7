// Cones, surfaces and solids: the cone's fields and segment counts, what cones and bodies draw
// (goldens), explode and 2D cells, the roles and profiles of the components, and the geometry
// checked elsewhere: rings of a revolution against numpy, transformed cones' rotations against
// scipy (solid_check.py).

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
#include "draw/context.h"
#include "elements/element_general.h"
#include "elements/element_record.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"
#include "solids/cone.h"
#include "solids/solid.h"
#include "testing/dgn_test_host.h"
#include "views/view.h"

namespace {

// Initialised at namespace scope, so the environment is registered before any test body runs. The
// registering call takes ownership of the object and returns it as its base type, hence the cast.
// The pointer is kept because several tests reach the host through it to clear and count warnings.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using P = OdGePoint3d;
constexpr double kPi = 3.141592653589793;

// Draws the elements in order into one recorder and returns the whole log as text. A test that
// wants to tell elements apart has to do so by their order in the log. The deviation goes into the
// recorder's options and decides how finely round parts are cut: with the default 0.01 a rim of
// radius 4 gets 46 segments.
std::string drawn(dgn::testing::MemoryDesign& d, const std::vector<OdDgElementPtr>& elements,
                  OdGiRegenType regen = kOdGiStandardDisplay, double deviation = 0.01) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    OdDgViewPtr view = OdDgView::createObject();
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    options.regenType = regen;
    options.deviation = deviation;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdDgElementPtr& e : elements) recorder.drawCatching(e.get());
    // The context lives on this stack frame, so it lets go of the test's database before it is
    // destroyed. The recorder was declared after the context it points to and is therefore
    // destroyed before it.
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

// The lines of a log that begin (after their indent) with `what`.
std::vector<std::string> linesOf(const std::string& log, const std::string& what) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find_first_not_of(' ');
        // The match is on the prefix alone, so callers pass "shell " or "mesh " with the trailing
        // blank to keep out longer words that begin the same way. Blank lines give npos and are
        // skipped, and the indent is dropped from what is returned.
        if (at != std::string::npos && line.compare(at, what.size(), what) == 0) out.push_back(line.substr(at));
    }
    return out;
}

// The points "(x,y,z)" of a log line, in order.
std::vector<P> pointsOf(const std::string& text) {
    // The face list has to be cut off first. sscanf reports three conversions even when the
    // closing parenthesis does not match, so "faces=(4,0,1,6" would otherwise count as the point
    // (4,0,1). Without a face list, find gives npos and the whole line is kept.
    const std::string line = text.substr(0, text.find(" faces="));
    std::vector<P> out;
    // Every opening parenthesis is tried. The outer one of a list such as "((0,0,0),(4,0,0))"
    // fails at once, because a second parenthesis follows where a number is expected, and the
    // search goes on one character later.
    for (std::size_t at = line.find('('); at != std::string::npos; at = line.find('(', at + 1)) {
        double x, y, z;
        if (std::sscanf(line.c_str() + at, "(%lf,%lf,%lf)", &x, &y, &z) == 3) out.emplace_back(x, y, z);
    }
    return out;
}

// The integers of the "faces=(…)" list of a shell line.
std::vector<int> facesOf(const std::string& line) {
    std::vector<int> out;
    const std::size_t at = line.find("faces=(");
    if (at == std::string::npos) return out;
    // The 7 is the length of "faces=(". stoi stops at the first character that is no digit, so the
    // last item "8)" still reads as 8, and a negative loop count such as -5 keeps its sign.
    std::istringstream in(line.substr(at + 7));
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
    return out;
}

// Radii go in as given, negative, huge or not a number, since several tests depend on such values.
// The rotation stays that of a new cone unless the test sets it afterwards.
OdDgConePtr cone(const P& c1, double r1, const P& c2, double r2, bool solid = true) {
    OdDgConePtr c = OdDgCone::createObject();
    c->setCenter1(c1);
    c->setCenter2(c2);
    c->setRadius1(r1);
    c->setRadius2(r2);
    c->setSolid(solid);
    return c;
}

// The class decides the role of a component inside a body: 0 makes it a boundary, 4 a rule. The
// default therefore builds a boundary, and rules have to ask for 4.
OdDgElementPtr line(const P& a, const P& b, OdUInt32 cls = 0) {
    OdDgLine3dPtr l = OdDgLine3d::createObject();
    l->setStartPoint(a);
    l->setEndPoint(b);
    l->setElementClass(cls);
    return OdDgElementPtr(l.get());
}

OdDgElementPtr shape(const std::vector<P>& points, OdUInt32 cls = 0) {
    OdDgShape3dPtr s = OdDgShape3d::createObject();
    for (const P& p : points) s->addVertex(p);
    s->setElementClass(cls);
    return OdDgElementPtr(s.get());
}

// There is no default class here, unlike for lines and shapes, because the callers use line
// strings as rules and pass 4.
OdDgElementPtr lineString(const std::vector<P>& points, OdUInt32 cls) {
    OdDgLineString3dPtr s = OdDgLineString3d::createObject();
    for (const P& p : points) s->addVertex(p);
    s->setElementClass(cls);
    return OdDgElementPtr(s.get());
}

// A quarter-turn-style arc rule about +y through `origin`: primary x, secondary -z.
OdDgElementPtr arcRule(const P& origin, double radius, double sweep) {
    OdDgArc3dPtr a = OdDgArc3d::createObject();
    a->setOrigin(origin);
    a->setPrimaryAxis(radius);
    a->setSecondaryAxis(radius);
    a->setStartAngle(0);
    a->setSweepAngle(sweep);
    // The quaternion is a quarter turn about x. Read as the transposed matrix it takes y to -z and
    // the arc's normal from z to +y, so a positive sweep carries a point on +x towards -z. The
    // second profile in revolution() is turned in the same sense, and the two have to agree.
    a->setRotation(OdDgRotationQuaternion(std::sqrt(0.5), std::sqrt(0.5), 0, 0));
    a->setElementClass(4);
    return OdDgElementPtr(a.get());
}

template <class C>
OdSmartPtr<C> body(const std::vector<OdDgElementPtr>& components, OdUInt32 boundaries = 1) {
    // One template serves surfaces and solids, as both take the same components. Their order
    // matters, because boundaries and rules are assigned to profiles from the sequence of classes.
    // The boundary count is passed on unchecked, so tests can hand in 0 or 2^31.
    OdSmartPtr<C> b = C::createObject();
    b->setBoundaryCount(boundaries);
    for (const OdDgElementPtr& c : components) b->addComponent(c.get());
    return b;
}

// Four corners, with the first not repeated. The drawn outline does repeat it, which is why the
// drawing tests count five points for each square.
const std::vector<P> kSquare = {P(0, 0, 0), P(4, 0, 0), P(4, 4, 0), P(0, 4, 0)};

std::vector<P> moved(const std::vector<P>& points, const OdGeVector3d& by) {
    std::vector<P> out;
    for (const P& p : points) out.push_back(p + by);
    return out;
}

// Two squares with four line rules between them.
std::vector<OdDgElementPtr> projection() {
    // The offset has x and y parts as well as z, so the projection is oblique: the corner (4, 4,
    // 0) goes to (5, 5, 6). A step that merely lifted the profile along z would show up in the end
    // cap.
    const std::vector<P> top = moved(kSquare, OdGeVector3d(1, 1, 6));
    std::vector<OdDgElementPtr> c = {shape(kSquare), shape(top)};
    // Rule i joins corner i to its moved copy. With the two squares that makes six components, the
    // number that the clone, explode and 2D tests expect.
    for (int i = 0; i < 4; ++i) c.push_back(line(kSquare[i], top[i], 4));
    return c;
}

// The square at x 4 to 8 turned about the y axis through the origin by `sweep` (the second
// profile stays in place for a sweep that is no number).
std::vector<OdDgElementPtr> revolution(double sweep) {
    const std::vector<P> first = moved(kSquare, OdGeVector3d(4, 0, 0));
    std::vector<P> second;
    // With a sweep that is no number, cos and sin would spoil every point of the second profile as
    // well. Falling back to 0 keeps the bad value in the arc rules alone, so the test sees how the
    // sweep itself is handled.
    const double turn = std::isfinite(sweep) ? sweep : 0.0;
    // A turn about +y that takes x towards -z: for a sweep of a quarter turn the corner (4, 0, 0)
    // lands on (0, 0, -4).
    for (const P& p : first)
        second.emplace_back(std::cos(turn) * p.x + std::sin(turn) * p.z, p.y,
                            -std::sin(turn) * p.x + std::cos(turn) * p.z);
    std::vector<OdDgElementPtr> c = {shape(first), shape(second)};
    // Each arc is centred on the y axis at its corner's height. The corners have z = 0, so x is
    // the distance from the axis, and the four radii are 4, 8, 8 and 4.
    for (const P& p : first) c.push_back(arcRule(P(0, p.y, 0), p.x, sweep));
    return c;
}

// Hands the cases to the Python script through a file and returns whatever it prints. Callers
// parse the first words of that text with sscanf, so a script that fails or prints something else
// fails the test.
std::string runCheck(const std::string& json) {
    // One file per test: ctest runs the cases side by side.
    const std::string path = ::testing::TempDir() + "solid_check_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
    // The stream is a temporary that closes at the end of this statement, so the file is
    // completely written before the script opens it.
    std::ofstream(path) << json;
    // DGN_SOLIDS_DIR has to expand to a string literal, because it is joined with its neighbours
    // at compile time. Error output is merged into the normal output, so a Python traceback ends
    // up in the test's failure message.
    const std::string cmd = "/usr/bin/python3 " DGN_SOLIDS_DIR "/solid_check.py '" + path + "' 2>&1";
    // unique_ptr does not call its deleter on a null pointer, so a failed popen is never passed to
    // pclose. The read loop tests the pipe too, and the result is then an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

std::string json(const P& p) {
    std::ostringstream s;
    // Seventeen significant digits bring a double back unchanged. With the stream's default of
    // six, the rounding alone would exceed the 1e-9 that the comparisons allow.
    s.precision(17);
    s << "[" << p.x << "," << p.y << "," << p.z << "]";
    return s.str();
}

// ---- cones ----

TEST(Cone, NewConeAndItsWord) {
    OdDgConePtr c = OdDgCone::createObject();
    EXPECT_EQ(c->getElementType(), 23u);
    EXPECT_EQ(c->getCenter1(), P(0, 0, 0));
    EXPECT_EQ(c->getRadius2(), 0.0);
    const OdDgRotationQuaternion q = c->getRotation();
    // A quaternion and its negative describe the same rotation, so w = -1 with no other part is
    // the identity. The sign is pinned here because it is what a new cone reports.
    EXPECT_EQ(q.w, -1.0);
    EXPECT_TRUE(c->isSolid());
    EXPECT_EQ(c->getConeType(), 0);
    c->setSolid(false);
    c->setConeType(9);  // the low three bits only
    EXPECT_EQ(c->getConeType(), 1);
    EXPECT_FALSE(c->isSolid());
    // Type 9 is 1001 in binary and its low three bits are 001, which gives the 1. The top bit,
    // 0x8000, is set because the cone is not solid.
    EXPECT_EQ(c->data()->coneWord, 0x8001);
    c->setHoleFlag(true);  // the properties word's bit, not the cone word's
    EXPECT_EQ(c->data()->coneWord, 0x8001);
}

// The segment count of a rim: the chord rule, bounded, and finite for any deviation.
TEST(Cone, SegmentCounts) {
    // One row holds the larger rim radius, the deviation asked for, whether the dense variant is
    // wanted, and the expected count. The dense flag makes its difference here for a radius of
    // zero: 40 segments instead of 1.
    struct Case {
        double radius, deviation;
        bool dense;
        int n;
    } cases[] = {
        {4, 4, false, 3},            // a deviation equal to the radius: ceil(π / (π/2)) + 1
        {4, 0.01, false, 46},        // ceil(π / acos(1 - 0.0025)) + 1
        {4, 0, false, 40},           // no deviation
        {4, -1, false, 40},          // a negative one
        {4, NAN, false, 40},         // none at all
        {0, 0.01, false, 1},         // both radii zero
        {0, 0.01, true, 40},         // the same drawn for extents or explode
        {1, 5, false, 1},            // a deviation above the radius
        {1e300, 0.01, false, 2223},  // the deviation floor: a millionth of the radius
        {1e300, 1e-12, false, 40},   // below 1e-10
        {INFINITY, 0.01, false, 1},  // no radius
        {1, 1e-9, false, 2223},      // the floor again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.deviation << " " << c.dense);
        // The floor on the deviation is what bounds the count. A millionth of the radius gives
        // acos(1 - 0.000001), about 0.0014142; pi divided by that is 2221.4, rounded up to 2222,
        // plus one makes 2223, whatever the radius.
        const int n = dgn::solids::circleSegments(c.radius, c.deviation, c.dense);
        EXPECT_EQ(n, c.n);
        EXPECT_LE(n, dgn::solids::kMaxSegments);
    }
}

TEST(ConeGolden, WhatConesDraw) {
    dgn::testing::MemoryDesign d(true);
    OdDgConePtr tilted = cone(P(10, 0, 0), 2, P(10, 0, 3), 1);
    // The centres lie along z while the rotation is a quarter turn about x, so for this cone the
    // frame and the axis do not agree.
    tilted->setRotation(OdDgRotationQuaternion(std::sqrt(0.5), std::sqrt(0.5), 0, 0));
    // A deviation of 1.0 keeps the golden short: the rim of radius 4 takes ceil(pi / acos(0.75)) +
    // 1 = 6 segments, where the default deviation gives 46.
    const std::string log = drawn(d,
                                  {d.add(cone(P(0, 0, 0), 4, P(0, 0, 8), 2)),           // solid, capped
                                   d.add(cone(P(20, 0, 0), 3, P(20, 0, 6), 3, false)),  // the side only
                                   d.add(cone(P(30, 0, 0), 0, P(30, 0, 1), 0)),         // no radius: n = 1
                                   d.add(tilted)},
                                  kOdGiStandardDisplay, 1.0);
    CADKIT_EXPECT_GOLDEN(log, "cones.gilog");
}

TEST(ConeDraw, CapsOnlyWhenSolidAndTheFirstRimReversed) {
    dgn::testing::MemoryDesign d(true);
    for (bool solid : {true, false}) {
        SCOPED_TRACE(solid);
        // The second centre is shifted to x = 1 and the radii differ in size and sign, so neither
        // rim can be mistaken for the other in the checks below.
        const std::string log = drawn(d, {d.add(cone(P(0, 0, 0), -4, P(1, 0, 8), 2, solid))});
        const auto meshes = linesOf(log, "mesh "), polygons = linesOf(log, "polygon ");
        ASSERT_EQ(meshes.size(), 1u);
        // The mesh has one row for each rim and n + 1 columns, because the first point of a rim is
        // repeated to close it. The count n follows the larger radius by magnitude, here 4.
        EXPECT_NE(meshes[0].find("rows=2 cols=47"), std::string::npos) << meshes[0];  // n = 46
        ASSERT_EQ(polygons.size(), solid ? 2u : 0u);
        if (!solid) continue;
        // The cap at the second centre comes first in the log, then the one at the first centre.
        const std::vector<P> top = pointsOf(polygons[0]), base = pointsOf(polygons[1]);
        ASSERT_EQ(top.size(), 47u);
        ASSERT_EQ(base.size(), 47u);
        // The top rim at radius 2 about (1, 0, 8); the base rim at |−4| about the origin, the
        // other way round.
        for (const P& p : top) EXPECT_NEAR(p.distanceTo(P(1, 0, 8)), 2, 1e-9);
        for (const P& p : base) EXPECT_NEAR(p.distanceTo(P(0, 0, 0)), 4, 1e-9);
        // The z part of the cross product of two successive edges tells which way a rim turns.
        // Opposite turns give opposite signs and so a negative product; its size does not matter.
        const OdGeVector3d a = top[1] - top[0], b = base[1] - base[0];
        EXPECT_LT(a.crossProduct(top[2] - top[1]).z * b.crossProduct(base[2] - base[1]).z, 0);
    }
}

TEST(ConeDraw, HostileValuesStayBounded) {
    dgn::testing::MemoryDesign d(true);
    // The host collects warnings across tests, so the count at the end needs a fresh start. It
    // covers both drawings below: the huge radii have to pass without a warning and the radius
    // that is no number has to give exactly one.
    kEnv->host().clearWarnings();
    const std::string huge = drawn(d, {d.add(cone(P(0, 0, 0), 1e300, P(0, 0, 1), -1e300))});
    ASSERT_EQ(linesOf(huge, "mesh ").size(), 1u);
    EXPECT_NE(linesOf(huge, "mesh ")[0].find("cols=2224"), std::string::npos);  // n + 1
    const std::string nan = drawn(d, {d.add(cone(P(0, 0, 0), NAN, P(0, 0, 1), 1))});
    EXPECT_TRUE(linesOf(nan, "mesh ").empty());
    EXPECT_EQ(kEnv->host().warnings().size(), 1u);
}

TEST(ConeExplode, TwoArcsAndFourLinesWithSignedRadii) {
    OdDgConePtr c = cone(P(0, 0, 0), -4, P(0, 0, 8), 2);
    c->setColorIndex(5);
    c->setElementClass(2);
    OdRxObjectPtrArray pieces;
    // Explode has to append to the caller's array and not replace it. This piece, two arcs and
    // four lines make the seven expected below, and the cone's own pieces start at index 1.
    pieces.append(OdRxObjectPtr(line(P(0, 0, 0), P(1, 0, 0)).get()));  // kept in front
    ASSERT_EQ(c->explodeGeometry(pieces), eOk);
    ASSERT_EQ(pieces.size(), 7);
    for (int i = 1; i < 3; ++i) {
        OdDgArc3dPtr arc = OdDgArc3d::cast(pieces[i].get());
        ASSERT_FALSE(arc.isNull());
        // The arcs follow the order of the centres and keep the sign of the radius in the axis
        // length, so -4 stays -4.
        EXPECT_EQ(arc->getPrimaryAxis(), i == 1 ? -4.0 : 2.0);
        EXPECT_NEAR(arc->getSweepAngle(), 2 * kPi, 1e-15);
        EXPECT_EQ(arc->getColorIndex(), 5u);
        EXPECT_EQ(arc->getElementClass(), 2u);
    }
    for (int k = 0; k < 4; ++k) {
        OdDgLine3dPtr l = OdDgLine3d::cast(pieces[3 + k].get());
        ASSERT_FALSE(l.isNull());
        // Negative radius 1: the line starts on the far side of the axis from its end.
        const P s = l->getStartPoint(), e = l->getEndPoint();
        // Distances carry no sign, so these two checks hold for a radius of -4 as well as 4. The
        // dot product that follows shows the sign: it is negative when start and end lie on
        // opposite sides of the axis.
        EXPECT_NEAR(s.distanceTo(P(0, 0, 0)), 4, 1e-12);
        EXPECT_NEAR(e.distanceTo(P(0, 0, 8)), 2, 1e-12);
        EXPECT_LT(s.x * e.x + s.y * e.y, 0);
        EXPECT_EQ(l->getLineWeight(), 0);
    }
    // The generators turn a quarter each.
    const OdGeVector3d d0 = OdDgLine3d::cast(pieces[3].get())->getEndPoint() - P(0, 0, 8);
    const OdGeVector3d d1 = OdDgLine3d::cast(pieces[4].get())->getEndPoint() - P(0, 0, 8);
    EXPECT_NEAR(d0.dotProduct(d1), 0, 1e-12);
}

TEST(ConeConvert, TwoDCellOfTwoArcsAndTwoLines) {
    OdDgConePtr c = cone(P(2, 2, 0), 4, P(2, 2, 8), 2);
    const OdDgElementPtr flat = c->convertTo2d();
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::cast(flat.get());
    ASSERT_FALSE(cell.isNull());
    // The cell's origin is the first centre without its z. Both centres share x = 2 and y = 2
    // here.
    EXPECT_EQ(cell->getOrigin(), OdGePoint2d(2, 2));
    std::vector<std::string> kinds;
    for (OdDgElementIteratorPtr it = cell->createIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        kinds.push_back(e->isA()->name().toUtf8());
    }
    // The order is compared as well as the kinds. The flat cell has two lines, where exploding a
    // cone in 3D gives four.
    EXPECT_EQ(kinds, (std::vector<std::string>{"OdDgArc2d", "OdDgArc2d", "OdDgLine2d", "OdDgLine2d"}));
}

// Scale 2 doubles the radii and keeps the rotation; rotations and uniform scales turn the frame
// as scipy's rotation of the stored (transposed) matrix does.
TEST(ConeTransform, RotationsAgreeWithScipy) {
    OdDgConePtr scaled = cone(P(1, 2, 3), 4, P(1, 2, 9), 2);
    scaled->setRotation(OdDgRotationQuaternion(std::sqrt(0.5), std::sqrt(0.5), 0, 0));
    // The scaling is about the world origin, so the centres move as well: (1, 2, 9) becomes (2, 4,
    // 18).
    ASSERT_EQ(scaled->transformBy(OdGeMatrix3d::scaling(2.0)), eOk);
    EXPECT_EQ(scaled->getRadius1(), 8.0);
    EXPECT_EQ(scaled->getRadius2(), 4.0);
    EXPECT_EQ(scaled->getCenter2(), P(2, 4, 18));
    const OdDgRotationQuaternion q = scaled->getRotation();
    // Magnitudes are compared because q and -q are the same rotation, and the transform may return
    // either.
    EXPECT_NEAR(std::fabs(q.w), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(std::fabs(q.x), std::sqrt(0.5), 1e-12);

    // The starts are the identity as a new cone stores it, a quarter turn about x, and a third of
    // a turn about the diagonal (1, 1, 1).
    const OdDgRotationQuaternion starts[] = {
        {-1, 0, 0, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0, 0}, {0.5, 0.5, 0.5, 0.5}};
    // The last matrix also scales by 3. The cone's rotation must come out as a pure rotation, so
    // the scale has to be removed before a quaternion is taken from the matrix.
    const OdGeMatrix3d turns[] = {OdGeMatrix3d::rotation(0.7, OdGeVector3d(0, 0, 1)),
                                  OdGeMatrix3d::rotation(-2.1, OdGeVector3d(1, 2, 3).normal()),
                                  OdGeMatrix3d::scaling(3.0) * OdGeMatrix3d::rotation(1.2, OdGeVector3d(0, 1, 0))};
    std::ostringstream cases;
    cases.precision(17);
    cases << "{\"quaternions\": [";
    bool firstCase = true;
    for (const OdDgRotationQuaternion& start : starts)
        for (const OdGeMatrix3d& m : turns) {
            // A fresh cone for each of the nine pairs keeps rounding from adding up, so the
            // reported error belongs to a single transform.
            OdDgConePtr c = cone(P(0, 0, 0), 1, P(0, 0, 1), 1);
            c->setRotation(start);
            ASSERT_EQ(c->transformBy(m), eOk);
            const OdDgRotationQuaternion after = c->getRotation();
            cases << (firstCase ? "" : ",") << "{\"before\": [" << start.w << "," << start.x << "," << start.y << ","
                  << start.z << "], \"after\": [" << after.w << "," << after.x << "," << after.y << "," << after.z
                  << "], \"matrix\": [";
            // Only the upper three rows and columns are written. The matrices used here have no
            // translation, and a rotation would not depend on one.
            for (int r = 0; r < 3; ++r)
                cases << (r ? "," : "") << "[" << m[r][0] << "," << m[r][1] << "," << m[r][2] << "]";
            cases << "]}";
            firstCase = false;
        }
    cases << "]}";
    const std::string out = runCheck(cases.str());
    // The starting value of -1 would pass the upper bound below, so the parse has to be asserted
    // before the error is looked at.
    double error = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "quaternions %lf", &error), 1) << out;
    EXPECT_LT(error, 1e-9) << out;
}

// ---- surfaces and solids: roles and profiles ----

TEST(SolidProfiles, LayoutsAndSplits) {
    const P o(0, 0, 0), x(1, 0, 0);
    // Three makers for components: b gives a boundary, r a line rule with two vertices, and rs a
    // line-string rule with n vertices. The number of vertices matters, since a rule of four
    // vertices can run through four profiles and so serve three steps.
    auto b = [&] { return line(o, x); };
    auto r = [&] { return line(o, P(0, 0, 1), 4); };
    auto rs = [&](int n) {
        std::vector<P> v;
        for (int i = 0; i < n; ++i) v.emplace_back(0, 0, i);
        return lineString(v, 4);
    };
    // The expected counts are per profile. The first profile has no rules in any row, because a
    // rule belongs to the profile it leads to: with two boundaries and four line rules, the second
    // profile holds all four.
    struct Case {
        const char* name;
        std::vector<OdDgElementPtr> components;
        OdUInt32 boundaries;
        std::vector<std::size_t> boundaryCounts, ruleCounts;  // per profile
    } cases[] = {
        {"0 0 4 4 4 4", {b(), b(), r(), r(), r(), r()}, 1, {1, 1}, {0, 4}},
        {"four boundaries, a rule of four vertices", {b(), b(), b(), b(), rs(4)}, 1, {1, 1, 1, 1}, {0, 1, 1, 1}},
        {"six boundaries, a rule of four vertices", {b(), b(), b(), b(), b(), b(), rs(4)}, 1, {3, 3}, {0, 1}},
        {"three boundaries, a line rule", {b(), b(), b(), r()}, 1, {2, 2}, {0, 1}},
        {"interleaved", {b(), b(), r(), b(), r()}, 1, {1, 1, 1}, {0, 2, 1}},
        {"4 0 0 4 rebuilt from the types", {r(), b(), b(), r()}, 1, {1, 1}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdDgSurfacePtr s = body<OdDgSurface>(c.components, c.boundaries);
        const auto profiles = dgn::solids::collectProfiles(s.get());
        // The number of profiles is asserted before the loop, which indexes the expected counts
        // with it.
        ASSERT_EQ(profiles.size(), c.boundaryCounts.size());
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            EXPECT_EQ(profiles[i].boundaryElements.size(), c.boundaryCounts[i]) << i;
            EXPECT_EQ(profiles[i].ruleElements.size(), c.ruleCounts[i]) << i;
        }
    }
}

TEST(SolidProfiles, DegenerateLayoutsAreRefused) {
    const P o(0, 0, 0), x(1, 0, 0);
    struct Case {
        const char* name;
        std::vector<OdDgElementPtr> components;
        OdUInt32 boundaries;
    } cases[] = {
        {"a component of class 3", {line(o, x), line(o, x, 3), line(o, x, 4)}, 1},
        {"two components", {line(o, x), line(o, x, 4)}, 1},
        {"a boundary count of 0", {line(o, x), line(o, x), line(o, x, 4)}, 0},
        {"a line-string rule of one vertex", {line(o, x), line(o, x), lineString({o}, 4)}, 1},
        {"a boundary count of 2^31 to rebuild", {line(o, x, 4), line(o, x), line(o, x), line(o, x, 4)}, 0x80000000u},
        {"profiles of other types", {shape(kSquare, 4), line(o, x), line(o, x), line(o, x, 4)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdDgSurfacePtr s = body<OdDgSurface>(c.components, c.boundaries);
        // A refusal has to come as an OdError. If the call returns, the next line records the
        // failure, and an exception of another type is not caught here and fails the test as well.
        try {
            dgn::solids::collectProfiles(s.get());
            ADD_FAILURE() << "accepted";
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eInvalidInput);
        }
    }
}

TEST(SolidFields, NewElementsCountsAndTypes) {
    OdDgSurfacePtr s = OdDgSurface::createObject();
    OdDgSolidPtr solid = OdDgSolid::createObject();
    EXPECT_EQ(s->getElementType(), 18u);
    EXPECT_EQ(solid->getElementType(), 19u);
    EXPECT_EQ(s->getElementSubType(), 0u);
    EXPECT_EQ(s->getBoundaryCount(), 1u);
    EXPECT_EQ(solid->getSurfaceType(), 0u);
    // The record stores one less than the count: 3 is kept as 2, and the 1 reported by a new
    // element is a stored 0.
    solid->setBoundaryCount(3);
    EXPECT_EQ(solid->body()->boundaryField, 2);
    solid->setSurfaceType(0x10007);  // the record's 16 bits
    EXPECT_EQ(solid->getSurfaceType(), 7u);
}

// ---- drawing ----

TEST(SolidGolden, WhatBodiesDraw) {
    dgn::testing::MemoryDesign d(true);
    // Profiles of two lines that meet: the ruled step's shells split at the junction.
    std::vector<OdDgElementPtr> split = {line(P(0, 0, 0), P(3, 0, 0)), line(P(3, 0, 0), P(3, 3, 0)),
                                         line(P(0, 0, 5), P(3, 0, 5)), line(P(3, 0, 5), P(3, 3, 5))};
    // Three identical rules, parallel to z and five long, which is the offset between the two
    // profiles.
    for (int i = 0; i < 3; ++i) split.push_back(line(P(0, 0, 0), P(0, 0, 5), 4));
    // The split body is built with a boundary count of 2, so two lines together form one profile.
    // The other bodies keep the default of one closed shape for each profile.
    const std::string log = drawn(d,
                                  {d.add(body<OdDgSurface>(projection())), d.add(body<OdDgSolid>(projection())),
                                   d.add(body<OdDgSolid>(revolution(kPi / 2))), d.add(body<OdDgSurface>(split, 2))},
                                  kOdGiStandardDisplay, 0.5);
    CADKIT_EXPECT_GOLDEN(log, "solids.gilog");
}

TEST(SolidDraw, ProjectionShellAndCaps) {
    dgn::testing::MemoryDesign d(true);
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        OdDgElementPtr e = solid ? d.add(body<OdDgSolid>(projection())) : d.add(body<OdDgSurface>(projection()));
        const auto shells = linesOf(drawn(d, {e}), "shell ");
        // A solid draws its start cap, the step and the end cap, in that order. A surface draws
        // the step alone, which is why the index of the step differs below.
        ASSERT_EQ(shells.size(), solid ? 3u : 1u);
        const std::string& step = shells[solid ? 1 : 0];
        // rfind with position 0 is a test for the beginning of the line. The ten vertices are two
        // rings of five, each repeating its first corner at the end.
        EXPECT_EQ(step.rfind("shell nv=10 ", 0), 0u) << step;
        // Each face is a count of 4 and four indices. The quadrilateral on edge i runs i, i+1 on
        // the first ring and back over i+6, i+5 on the second, so edge 0 gives 0, 1, 6, 5.
        EXPECT_EQ(facesOf(step), (std::vector<int>{4, 0, 1, 6, 5, 4, 1, 2, 7, 6, 4, 2, 3, 8, 7, 4, 3, 4, 9, 8}));
        if (!solid) continue;
        // The start cap lists its points backwards and the end cap forwards, so that both face
        // away from the body. The square runs counterclockwise seen from above, and the reversed
        // one therefore faces down.
        EXPECT_EQ(facesOf(shells[0]), (std::vector<int>{5, 4, 3, 2, 1, 0}));
        EXPECT_EQ(facesOf(shells[2]), (std::vector<int>{5, 0, 1, 2, 3, 4}));
        EXPECT_EQ(pointsOf(shells[2])[2], P(5, 5, 6));
    }
}

TEST(SolidDraw, RevolutionRingsLieAtTheProfilesDistance) {
    dgn::testing::MemoryDesign d(true);
    const double sweep = 2.0;
    const auto shells = linesOf(drawn(d, {d.add(body<OdDgSolid>(revolution(sweep)))}), "shell ");
    ASSERT_EQ(shells.size(), 3u);
    const std::vector<P> v = pointsOf(shells[1]);
    const std::vector<P> first = pointsOf(shells[0]);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_GT(v.size(), 5u);
    // The step's vertices are the first profile followed by one ring of five for each division of
    // the sweep. The remainder check makes m a whole number of divisions before it goes to the
    // script.
    ASSERT_EQ((v.size() - 5) % 5, 0u);
    const std::size_t m = (v.size() - 5) / 5;
    std::ostringstream cases;
    // The axis given to the script must be the one the arc rules turn about: +y through the
    // origin.
    cases << "{\"rings\": [{\"axis_point\": [0,0,0], \"axis\": [0,1,0], \"sweep\": " << sweep << ", \"m\": " << m
          << ", \"profile\": [";
    for (std::size_t i = 0; i < 5; ++i) cases << (i ? "," : "") << json(v[i]);
    cases << "], \"vertices\": [";
    for (std::size_t i = 0; i < v.size(); ++i) cases << (i ? "," : "") << json(v[i]);
    cases << "]}]}";
    const std::string out = runCheck(cases.str());
    double radial = -1, swept = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "rings %lf %lf", &radial, &swept), 2) << out;
    EXPECT_LT(radial, 1e-9) << out;
    EXPECT_LT(swept, 1e-9) << out;
    // The end cap is the first profile turned by the sweep (not the stored second profile).
    const std::vector<P> end = pointsOf(shells[2]);
    ASSERT_EQ(end.size(), 5u);
    // The first corner starts at (4, 0, 0). Turned by 2 radians it is at x = 4 cos 2, about -1.66,
    // and z = -4 sin 2, about -3.64.
    EXPECT_NEAR(end[0].x, 4 * std::cos(sweep), 1e-9);
    EXPECT_NEAR(end[0].z, -4 * std::sin(sweep), 1e-9);
}

TEST(SolidDraw, DegenerateStepsDrawNothingOrStopWithAWarning) {
    dgn::testing::MemoryDesign d(true);
    struct Case {
        const char* name;
        // A function and not a finished element, so the body is built inside the loop, after the
        // warnings are cleared and under the trace of its own case.
        std::function<OdDgElementPtr()> make;
        std::size_t shells, warnings;
    } cases[] = {
        {"a sweep of 0", [] { return OdDgElementPtr(body<OdDgSurface>(revolution(0)).get()); }, 0, 1},
        {"a sweep that is no number", [] { return OdDgElementPtr(body<OdDgSurface>(revolution(NAN)).get()); }, 0, 1},
        {"a profile on the axis",
         [] {
             // Points on the y axis stay where they are at any sweep, so the step has no area.
             // That is no error: nothing is drawn and no warning is given.
             const std::vector<P> onAxis = {P(0, 0, 0), P(0, 1, 0), P(0, 2, 0), P(0, 3, 0)};
             return OdDgElementPtr(body<OdDgSurface>({shape(onAxis), shape(onAxis), arcRule(P(0, 0, 0), 1, 1)}).get());
         },
         0, 0},
        {"later profiles of another size",
         [] {
             std::vector<OdDgElementPtr> c = projection();
             // The second profile becomes a triangle. Three corners cannot be paired with the
             // square's four, so the solid stops after the start cap, without a warning.
             c[1] = shape({P(0, 0, 6), P(4, 0, 6), P(4, 4, 6)});
             return OdDgElementPtr(body<OdDgSolid>(c).get());
         },
         1, 0},  // the start cap only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kEnv->host().clearWarnings();
        const auto shells = linesOf(drawn(d, {d.add(c.make())}), "shell ");
        EXPECT_EQ(shells.size(), c.shells);
        EXPECT_EQ(kEnv->host().warnings().size(), c.warnings);
    }
}

TEST(SolidDraw, TwoLoopsMakeAHoleAndNoJoiningFace) {
    dgn::testing::MemoryDesign d(true);
    const std::vector<P> inner = {P(1, 1, 0), P(2, 1, 0), P(2, 2, 0), P(1, 2, 0)};
    std::vector<OdDgElementPtr> c = {shape(kSquare), shape(inner), shape(moved(kSquare, OdGeVector3d(0, 0, 2))),
                                     shape(moved(inner, OdGeVector3d(0, 0, 2)))};
    // The rules run from the outer corners alone; the inner loop is carried along by the same
    // step.
    for (int i = 0; i < 4; ++i) c.push_back(line(kSquare[i], kSquare[i] + OdGeVector3d(0, 0, 2), 4));
    // With a boundary count of 2, the four shapes make two profiles of an outer and an inner loop
    // each.
    const auto shells = linesOf(drawn(d, {d.add(body<OdDgSolid>(c, 2))}), "shell ");
    ASSERT_EQ(shells.size(), 3u);
    // Points 0 to 4 are the outer loop and 5 to 9 the inner one. A negative count marks a loop as
    // a hole in the face before it, so the start cap is one face with a hole, both loops listed
    // backwards.
    EXPECT_EQ(facesOf(shells[0]), (std::vector<int>{5, 4, 3, 2, 1, 0, -5, 9, 8, 7, 6, 5}));
    // 4 + 4 quadrilaterals: none from point 4 (the outer loop's end) to point 5.
    const std::vector<int> faces = facesOf(shells[1]);
    // Eight quadrilaterals of five entries each. The loop below steps from count to count, so
    // faces[i + 1] is the point a quadrilateral starts from.
    EXPECT_EQ(faces.size(), 8u * 5u);
    for (std::size_t i = 0; i < faces.size(); i += 5) EXPECT_NE(faces[i + 1], 4) << i;
}

// ---- explode, clone, 2D ----

TEST(SolidExplode, ComponentsTakeTheBodysClass) {
    OdDgSurfacePtr s = body<OdDgSurface>(projection());
    s->setElementClass(2);
    OdRxObjectPtrArray pieces;
    // Class 1 differs from both the body's class and those of its components, so the test sees
    // that a piece already in the array is left alone.
    pieces.append(OdRxObjectPtr(line(P(0, 0, 0), P(1, 0, 0), 1).get()));
    ASSERT_EQ(s->explodeGeometry(pieces), eOk);
    ASSERT_EQ(pieces.size(), 7);
    EXPECT_EQ(OdDgGraphicsElement::cast(pieces[0].get())->getElementClass(), 1u);
    // The components were built with classes 0 and 4, so a 2 on all six shows that the body's
    // class replaces their own.
    for (int i = 1; i < 7; ++i) EXPECT_EQ(OdDgGraphicsElement::cast(pieces[i].get())->getElementClass(), 2u) << i;

    // The body and its clone are temporaries that end with this statement, so the clone lives on
    // through the reference that copy holds.
    OdDgSolidPtr copy = OdDgSolid::cast(body<OdDgSolid>(projection())->clone().get());
    ASSERT_FALSE(copy.isNull());
    int n = 0;
    for (OdDgElementIteratorPtr it = copy->createIterator(); !it->isDone(); it->advance()) ++n;
    EXPECT_EQ(n, 6);
}

TEST(SolidConvert, TwoDCellOfTheComponents) {
    OdDgSolidPtr s = body<OdDgSolid>(projection());
    s->setElementClass(2);
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::cast(s->convertTo2d().get());
    ASSERT_FALSE(cell.isNull());
    std::vector<std::string> kinds;
    for (OdDgElementIteratorPtr it = cell->createIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        kinds.push_back(e->isA()->name().toUtf8());
        // The flattened components take the body's class as the exploded ones do, though they were
        // built as classes 0 and 4.
        EXPECT_EQ(OdDgGraphicsElement::cast(e.get())->getElementClass(), 2u);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"OdDgShape2d", "OdDgShape2d", "OdDgLine2d", "OdDgLine2d", "OdDgLine2d",
                                               "OdDgLine2d"}));
}

// The written boundary count comes from the components: four class-0 boundaries before the rules
// make 4 / 2 - 1 = 1.
TEST(SolidFields, WrittenBoundaryCount) {
    std::vector<OdDgElementPtr> c = {line(P(0, 0, 0), P(1, 0, 0)), line(P(1, 0, 0), P(1, 1, 0)),
                                     line(P(0, 0, 1), P(1, 0, 1)), line(P(1, 0, 1), P(1, 1, 1))};
    c.push_back(line(P(0, 0, 0), P(0, 0, 1), 4));
    // The 7 is deliberately at odds with the components. If the writer copied the stored count, it
    // would come back below in place of 2.
    OdDgSurfacePtr s = body<OdDgSurface>(c, 7);
    const OdBinaryData record = dgn::writeElementRecord(s.get(), OdDgFiler::kCopyFiler);
    OdDgSurfacePtr back = OdDgSurface::createObject();
    dgn::readElementRecord(back.get(), record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
    // The record holds 1, one less than the count, so reading it back gives 2.
    EXPECT_EQ(back->getBoundaryCount(), 2u);
    // Without a rule the stored count stays.
    OdDgSurfacePtr plain = body<OdDgSurface>({line(P(0, 0, 0), P(1, 0, 0)), line(P(0, 1, 0), P(1, 1, 0))}, 7);
    const OdBinaryData kept = dgn::writeElementRecord(plain.get(), OdDgFiler::kCopyFiler);
    // The same element is read into a second time, so the 7 also shows that reading overwrites the
    // 2 left from before.
    dgn::readElementRecord(back.get(), kept.getPtr(), kept.size(), OdDgFiler::kCopyFiler);
    EXPECT_EQ(back->getBoundaryCount(), 7u);
}

}  // namespace
