// The shared geometry helpers: plane normals, the drawing deviation under a transform, the
// standard units, display header ranges and raw DGN strings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "elements/geometry_helpers.h"
#include "testing/dgn_test_host.h"

namespace {

using dgn::testing::errorCode;

// Keeps the order of the list, which matters because the sign of a kept normal depends on it.
OdGePoint3dArray pointsOf(const std::vector<OdGePoint3d>& list) {
    OdGePoint3dArray out;
    for (const OdGePoint3d& p : list) out.append(p);
    return out;
}

TEST(GeometryHelpers, PlaneNormals) {
    const double h = std::sqrt(0.5);
    struct Row {
        const char* name;
        std::vector<OdGePoint3d> points;
        bool keepOrientation;
        OdGeVector3d normal;
    };
    // The rows reach the three-point normal, its flip, the collinear fallback and the z axis
    // default. In the last row the cross product is (0,1,-1), so without keepOrientation it is
    // turned to (0,-h,h).
    const Row rows[] = {
        {"clockwise, kept", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true, {0, 0, -1}},
        {"clockwise, turned up", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, false, {0, 0, 1}},
        {"counter-clockwise, kept", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}}, true, {0, 0, 1}},
        {"counter-clockwise", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}}, false, {0, 0, 1}},
        {"collinear, slanted", {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}, false, {-h, 0, h}},
        {"collinear, slanted down", {{0, 0, 0}, {1, 0, -1}, {2, 0, -2}}, true, {h, 0, h}},
        {"collinear, horizontal", {{0, 0, 0}, {3, 0, 0}}, false, {0, 0, 1}},
        {"vertical", {{0, 0, 0}, {0, 0, 5}}, false, {1, 0, 0}},
        {"vertical, downwards", {{0, 0, 5}, {0, 0, 0}}, false, {1, 0, 0}},
        {"equal points", {{2, 3, 4}, {2, 3, 4}, {2, 3, 4}}, false, {0, 0, 1}},
        {"one point", {{2, 3, 4}}, true, {0, 0, 1}},
        // Points within 1e-5 of the first are passed over, and so is one too close to the line.
        {"near points ignored", {{0, 0, 0}, {0, 0, 5e-6}, {0, 1, 0}, {0, 2, 0.001}, {1, 1, 0}}, true, {0, 0, 1}},
        {"a plane tilted about x", {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, false, {0, -h, h}},
    };
    for (const Row& r : rows) {
        // Names the row in a failure message, since all rows share the same three checks.
        SCOPED_TRACE(r.name);
        const OdGeVector3d n = dgn::computePlaneNormal(pointsOf(r.points), r.keepOrientation);
        // A tolerance is needed because normalising and rotating leave rounding errors in the
        // components.
        EXPECT_NEAR(n.x, r.normal.x, 1e-9);
        EXPECT_NEAR(n.y, r.normal.y, 1e-9);
        EXPECT_NEAR(n.z, r.normal.z, 1e-9);
    }
    // No points is the one input that throws; a single point already gives the z axis, as the "one
    // point" row shows.
    EXPECT_EQ(errorCode([] { dgn::computePlaneNormal(OdGePoint3dArray(), false); }), eInvalidIndex);
}

TEST(GeometryHelpers, DeviationUnderATransform) {
    // Without a context the answer is a plain 1.0, whatever the kind and point.
    EXPECT_EQ(dgn::getDrawDeviation(nullptr, kOdGiMaxDevForCurve, OdGePoint3d()), 1.0);
    OdGeMatrix3d scale;
    scale[0][0] = 2;
    scale[1][1] = 3;
    scale[2][2] = 3;
    // The smallest of the axis lengths 2, 3 and 3 decides: 0.25 * 2 = 0.5.
    EXPECT_DOUBLE_EQ(dgn::deviationUnderTransform(0.25, scale), 0.5);
    EXPECT_EQ(dgn::deviationUnderTransform(0.25, OdGeMatrix3d()), 0.25);
    // A translation leaves the axes as they are; within the tolerance counts as the identity.
    EXPECT_DOUBLE_EQ(dgn::deviationUnderTransform(0.25, OdGeMatrix3d::translation(OdGeVector3d(5, 6, 7))), 0.25);
    OdGeMatrix3d nearly;
    nearly[0][0] = 1 + 1e-12;
    EXPECT_EQ(dgn::deviationUnderTransform(0.25, nearly), 0.25);
    OdGeMatrix3d shrink;
    shrink[2][2] = 0.5;
    // One shrunken axis is enough to tighten the result, though x and y keep length 1: 0.25 * 0.5
    // = 0.125.
    EXPECT_DOUBLE_EQ(dgn::deviationUnderTransform(0.25, shrink), 0.125);
}

TEST(GeometryHelpers, StandardUnits) {
    struct Row {
        OdUInt32 number;
        const char16_t* label;
        double numerator, denominator;
        int system;
    };
    // Numbers 0, 25 and 999 are not in the table and must come back as the metre. 999 is the
    // telling one: by its size alone it would get system 1, but the fallback makes it 2.
    const Row rows[] = {
        {10, u"km", 1, 1000, 2},
        {20, u"m", 1, 1, 2},
        {25, u"m", 1, 1, 2},
        {30, u"cm", 100, 1, 2},
        {40, u"mm", 1000, 1, 2},
        {50, u"um", 1000000, 1, 2},
        {110, u"mi", 10000, 16093440, 1},
        {120, u"yd", 10000, 9144, 1},
        {130, u"'", 10000, 3048, 1},
        {140, u"\"", 10000, 254, 1},
        {150, u"mil", 10000000, 254, 1},
        {160, u"ui", 1e10, 254, 1},
        {0, u"m", 1, 1, 2},
        {999, u"m", 1, 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        dgn::StandardUnitDefinition d;
        // A label left from earlier use must be overwritten, for unknown numbers as well as known
        // ones.
        d.label = OdString(u"stale");
        dgn::getStandardUnitDefinition(d, r.number);
        EXPECT_EQ(d.base, 1);
        EXPECT_EQ(d.system, r.system);
        EXPECT_EQ(d.label, OdString(r.label));
        // Exact comparison is right here, as the ratio's two parts are copied from the table
        // without arithmetic.
        EXPECT_EQ(d.numerator, r.numerator);
        EXPECT_EQ(d.denominator, r.denominator);
    }
}

TEST(GeometryHelpers, Ranges) {
    const OdInt64 big = std::numeric_limits<OdInt64>::max();
    const OdInt64 small = std::numeric_limits<OdInt64>::min();
    // Low corner -5 with size 10 gives the high corner 5 checked below; the zero z size shows that
    // a flat range is still valid.
    const OdInt64 plain[6] = {-5, 0, 0, 10, 2, 0};
    EXPECT_TRUE(dgn::isRangeSizeValid(plain));
    EXPECT_TRUE(dgn::isRangeUsable(plain));
    OdGeExtents3d e;
    dgn::rangeToExtents(plain, e);
    EXPECT_EQ(e.minPoint(), OdGePoint3d(-5, 0, 0));
    EXPECT_EQ(e.maxPoint(), OdGePoint3d(5, 2, 0));
    // A single negative size, here y, is enough to make the range invalid.
    const OdInt64 negative[6] = {0, 0, 0, 1, -1, 1};
    EXPECT_FALSE(dgn::isRangeSizeValid(negative));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The array is rebuilt on each pass so that only slot i holds an extreme value, which
        // proves that each of the six is looked at.
        OdInt64 r[6] = {1, 2, 3, 4, 5, 6};
        r[i] = big;
        EXPECT_FALSE(dgn::isRangeUsable(r));
        r[i] = small;
        EXPECT_FALSE(dgn::isRangeUsable(r));
    }
    // The high corner of a range at the end of the integers stays there.
    const OdInt64 edge[6] = {big - 1, 0, 0, 10, 0, 0};
    dgn::rangeToExtents(edge, e);
    // Adding 10 to big - 1 passes the end of the integers. Both sides are compared as doubles,
    // where the largest value rounds to 2^63; a wrapped sum would show up as a huge negative
    // number.
    EXPECT_EQ(e.maxPoint().x, static_cast<double>(big));
    // Covers the gap at 2 and the neighbours just outside, -1 and 4; the streamed v tells which
    // value failed.
    for (OdInt32 v : {-1, 0, 1, 2, 3, 4}) EXPECT_EQ(dgn::isDimensionSettingValue(v), v == 0 || v == 1 || v == 3) << v;
}

TEST(GeometryHelpers, RawStrings) {
    struct Row {
        const char* name;
        std::vector<OdUInt8> bytes;
        const char16_t* text;
    };
    // The rows pair each marker with both forms of text. The bytes AC 20 must read as U+20AC,
    // which fixes the low byte first, and the two-byte marker is below the minimum length of 3, so
    // its own bytes come out as characters.
    const Row rows[] = {
        {"16-bit, zeros passed over", {0xFF, 0xFD, 0x41, 0, 0, 0, 0x42, 0}, u"AB"},
        {"16-bit, odd tail dropped", {0xFF, 0xFE, 0x41, 0, 0x42}, u"A"},
        {"16-bit beyond Latin", {0xFF, 0xFD, 0xAC, 0x20}, u"\u20AC"},
        {"8-bit behind the marker", {0xFF, 0xFE, 0x01, 0x00, 0x68, 0x69, 0x00}, u"hi"},
        {"8-bit behind the marker, no zero", {0xFF, 0xFD, 0x01, 0x00, 0x68}, u"h"},
        {"plain 8-bit", {0x68, 0x69, 0x00, 0x6A}, u"hi"},
        {"plain 8-bit, no zero", {0x68, 0x69}, u"hi"},
        {"a short marker is 8-bit text", {0xFF, 0xFD}, u"\u00FF\u00FD"},
        {"empty", {}, u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // For the empty row data() may be null; either way, null or zero length, the result must
        // be an empty string.
        EXPECT_EQ(dgn::decodeDgnString(r.bytes.data(), static_cast<OdUInt32>(r.bytes.size())), OdString(r.text));
    }
}

}  // namespace
