// The V7 encodings: D-floats, longs, range values, fixed strings, matrices, rotations, Radix-50 and
// association points, read from byte tables; and reads that stop at the element's end.

#include <gtest/gtest.h>

#include <cmath>

#include "v7/in_stream.h"
#include "testing/dgn_test_host.h"
#include "v7/testing/v7_builder.h"

using dgn7::testing::Bytes;

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

TEST(V7InStream, DFloatTable) {
    struct Case {
        Bytes bytes;
        double expected;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0.0},  // exponent 0, sign clear: 0 whatever follows
        {{0x80, 0x40, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0x80, 0xC0, 0, 0, 0, 0, 0, 0}, -1.0},
        {{0x00, 0x41, 0, 0, 0, 0, 0, 0}, 2.0},
        {{0x40, 0x41, 0, 0, 0, 0, 0, 0}, 3.0},
        {{0x80, 0x3F, 0, 0, 0, 0, 0, 0}, 0.25},
    };
    for (const Case& c : cases) {
        CIsffInStream in(c.bytes.data(), c.bytes.size());
        double v = 99;
        in.readDouble(v);
        EXPECT_EQ(v, c.expected) << c.expected;
        Bytes back(8);
        encodeVaxDouble(c.expected, back.data());
        if (c.expected != 0) {
            EXPECT_EQ(back, c.bytes) << c.expected;
        }
    }
    // Sign set with exponent 0 is a tiny negative value, not 0 and not a fault.
    Bytes tiny{0x00, 0x80, 0, 0, 0, 0, 0, 0};
    CIsffInStream in(tiny.data(), tiny.size());
    double v = 0;
    in.readDouble(v);
    EXPECT_LT(v, 0.0);
    EXPECT_GT(v, -1e-37);
    // Every 56-bit fraction survives a round trip.
    for (double x : {1.0 / 3.0, -123456.789, 6.02214076e23, 1e-30}) {
        Bytes b;
        dgn7::testing::putDouble(b, x);
        CIsffInStream again(b.data(), b.size());
        double r = 0;
        again.readDouble(r);
        EXPECT_EQ(r, x);
    }
}

TEST(V7InStream, LongsAndRangeValues) {
    struct Case {
        Bytes bytes;
        OdInt32 asLong;
        OdInt32 asRange;
    } cases[] = {
        {{0x01, 0x00, 0x00, 0x00}, 65536, OdInt32(65536 ^ 0x80000000u)},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1, 2147483647},
        {{0x00, 0x80, 0x00, 0x00}, OdInt32(0x80000000u), 0},
        {{0x00, 0x00, 0x00, 0x00}, 0, OdInt32(0x80000000u)},
        {{0x34, 0x12, 0x78, 0x56}, 0x12345678, OdInt32(0x92345678u)},
    };
    for (const Case& c : cases) {
        CIsffInStream in(c.bytes.data(), c.bytes.size());
        OdInt32 v = 0;
        in.readLong(v);
        EXPECT_EQ(v, c.asLong);
        in.seek(0);
        in.readRangeLong(v);
        EXPECT_EQ(v, c.asRange);
        in.seek(0);
        EXPECT_EQ(in.readRangeValue(), double(c.asRange));
    }
}

TEST(V7InStream, FixedStringConsumesItsWidth) {
    Bytes b{0x41, 0x42, 0x00, 0x58, 0x59, 0x5A, 0xE9};
    CIsffInStream in(b.data(), b.size());
    OdString text;
    in.readFixedString({text, 6});
    EXPECT_EQ(text, OdString(OD_T("AB")));
    EXPECT_EQ(in.position(), 6u);
    OdString high;
    in.readFixedString({high, 1});
    ASSERT_EQ(high.getLength(), 1);
    EXPECT_EQ(high.getAt(0), OdChar(0xE9));  // a byte is the character of the same code
}

TEST(V7InStream, MatricesAndRotations) {
    // 2D: four doubles of the 2x2 part, then 40 bytes skipped; the rest keeps the caller's values.
    Bytes b;
    for (double v : {1.0, 2.0, 3.0, 4.0}) dgn7::testing::putDouble(b, v);
    b.resize(72, 0xAA);
    b.push_back(0x55);
    CIsffInStream in(b.data(), b.size());
    double m[3][3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    in.readMatrix(m);
    EXPECT_EQ(in.position(), 72u);
    EXPECT_EQ(m[0][0], 1);
    EXPECT_EQ(m[0][1], 2);
    EXPECT_EQ(m[1][0], 3);
    EXPECT_EQ(m[1][1], 4);
    EXPECT_EQ(m[0][2], 9);
    EXPECT_EQ(m[2][2], 9);

    // 2D rotation: 9000000 in 1/360000 degree is 25 degrees.
    Bytes r;
    dgn7::testing::putLong(r, 9000000);
    CIsffInStream rot(r.data(), r.size());
    rot.readRotation(m);
    const double a = 25.0 * 3.141592653589793 / 180.0;
    EXPECT_DOUBLE_EQ(m[0][0], std::cos(a));
    EXPECT_DOUBLE_EQ(m[0][1], -std::sin(a));
    EXPECT_DOUBLE_EQ(m[1][0], std::sin(a));

    // 3D: the transposed quaternion rotation, entries near 0 and ±1 snapped.
    const double h = std::sqrt(0.5);  // 90 degrees about z: q = (cos 45, 0, 0, sin 45)
    Bytes q;
    for (double v : {h, 0.0, 0.0, h}) dgn7::testing::putLong(q, OdInt32(std::lround(v * 2147483647.0)));
    CIsffInStream quat(q.data(), q.size());
    quat.is3d = true;
    quat.readRotation(m);
    EXPECT_EQ(m[0][0], 0.0);
    EXPECT_EQ(m[0][1], 1.0);  // the usual matrix has -1 here
    EXPECT_EQ(m[1][0], -1.0);
    EXPECT_EQ(m[2][2], 1.0);
    EXPECT_EQ(m[0][2], 0.0);
}

TEST(V7InStream, Radix50BothWays) {
    Bytes b;
    dgn7::testing::putWord(b, 1683);
    dgn7::testing::putWord(b, 0);
    CIsffInStream in(b.data(), b.size());
    OdInt32 v = 0;
    in.readLong(v);
    EXPECT_EQ(decodeRad50(OdUInt32(v)), OdString(OD_T("ABC   ")));
    EXPECT_EQ(decodeRad50((OdUInt32(29 * 1600 + 27 * 40 + 28) << 16) | 39), OdString(OD_T("_$.  9")));
    EXPECT_EQ(decodeRad50(64000u << 16).getAt(0), OdChar(0));

    struct Case {
        const OdChar* text;
        OdUInt32 expected;
    } cases[] = {
        {OD_T(""), 0},
        {OD_T("abc"), 1683},
        {OD_T("ABCDEF"), (1683u << 16) | (4 * 1600 + 5 * 40 + 6)},
        {OD_T("A_1"), 1600 + 0 + 31},
        {OD_T("$.9"), 27 * 1600 + 28 * 40 + 39},
    };
    for (const Case& c : cases) {
        OdUInt32 value = 12345;
        encodeRad50(OdString(c.text), value);
        EXPECT_EQ(value, c.expected) << OdString(c.text).toUtf8();
    }
    OdUInt32 kept = 777;
    encodeRad50(OdString(OD_T("TOOLONG")), kept);
    EXPECT_EQ(kept, 777u);
}

TEST(V7InStream, AssociationPoints) {
    OdUInt8 rec[12] = {0x10, 0, 0, 0, 0x40, 0x77, 0x1B, 0, 0, 0, 0, 3};  // arc, angle 1800000 = 5 degrees
    DG_ASSOC_POINT p;
    decodeAssociationPoint(rec, true, 1.0, p);
    EXPECT_EQ(p.kind, 3u);
    EXPECT_EQ(p.targetId, 16u);
    EXPECT_NEAR(p.arcAngle, 5.0 * 3.141592653589793 / 180.0, 1e-15);

    DG_ASSOC_POINT plain;
    decodeAssociationPoint(rec, false, 2.0, plain);  // decoding off: a plain point, whatever byte 11 says
    EXPECT_EQ(plain.kind, 0u);
    EXPECT_EQ(plain.point.x, 8.0);
    EXPECT_EQ(plain.point.z, double(0x03000000) / 2.0);

    OdUInt8 lin[12] = {5, 0, 0, 0, 2, 0, 3, 0, 4, 0, 0, 1};
    DG_ASSOC_POINT l;
    decodeAssociationPoint(lin, true, 1.0, l);
    EXPECT_EQ(l.vertex, 2);
    EXPECT_EQ(l.numerator, 3);
    EXPECT_EQ(l.divisor, 4);
}

TEST(V7InStream, ReadsStopAtTheElementEnd) {
    // Two elements; the first says it holds 2 words after word 1.
    Bytes b;
    dgn7::testing::putWord(b, dgn7::testing::headerWord(3, 1));
    dgn7::testing::putWord(b, 2);
    dgn7::testing::putLong(b, 7);
    dgn7::testing::putWord(b, dgn7::testing::headerWord(3, 1));
    dgn7::testing::putWord(b, 0);
    CIsffInStream in(b.data(), b.size());
    in.readHeader();
    OdInt32 v = 0;
    in.readLong(v);
    EXPECT_EQ(v, 7);
    EXPECT_THROW(in.readWord(), OdError);  // the next element's words are not this one's
    OdArray<OdInt16> words;
    words.resize(1);
    EXPECT_THROW(in.readWordArray(words), OdError);
    // And the next header is still found from the words to follow.
    in.readHeader();
    EXPECT_EQ(in.bodyStart, 12u);
}

}  // namespace
