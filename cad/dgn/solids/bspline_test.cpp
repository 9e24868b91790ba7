// B-spline curves: the component and header records byte for byte, the curve operations, the
// knot completion (a table of the resulting knot vectors; clamping checked against the unclamped
// curve), sample points against scipy's and ezdxf's evaluation, the interpolation form, extents,
// and hostile data.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elements/element_record.h"
#include "elements/proxy.h"
#include "module/element_records.h"
#include "solids/bspline.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;
using P = OdGePoint3d;

OdUInt32 le32(const OdUInt8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<OdUInt32>(p[3]) << 24; }
void put32(OdUInt8* p, OdUInt32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<OdUInt8>(v >> (8 * i));
}

// A curve through the public operations: order, closed, poles, stored knots, weights.
template <class C>
OdSmartPtr<C> makeCurve(int order, bool closed, const std::vector<P>& poles, const std::vector<double>& knots = {},
                        const std::vector<double>& weights = {}) {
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
    if (!knots.empty()) {
        c->setNumberOfKnots(static_cast<OdUInt32>(knots.size()));
        for (std::size_t i = 0; i < knots.size(); ++i) c->setKnot(static_cast<OdUInt32>(i), knots[i]);
    }
    if (!weights.empty()) {
        c->setRational(true);
        for (std::size_t i = 0; i < weights.size(); ++i) c->setWeight(static_cast<OdUInt32>(i), weights[i]);
    }
    return c;
}

// The element's data after its fixed part: the record less the 36-byte header and, for graphic
// elements, the 72-byte display record (and a complex header's count).
std::vector<OdUInt8> bodyOf(const OdBinaryData& record, std::size_t fixed) {
    return std::vector<OdUInt8>(record.getPtr() + fixed, record.getPtr() + record.size());
}

// ---- records ----

TEST(BSplineRecords, ComponentsByteForByte) {
    // A pole record of no poles and reserved word 7: eight bytes back.
    OdDgBSplinePoles2dPtr poles = OdDgBSplinePoles2d::createObject();
    poles->data()->reserved = 7;
    const OdBinaryData record = dgn::writeElementRecord(poles);
    const std::vector<OdUInt8> body = bodyOf(record, 36 + 72);
    EXPECT_EQ(body, (std::vector<OdUInt8>{0, 0, 0, 0, 7, 0, 0, 0}));
    OdDgElementPtr back = dgn::loadElementRecord(record.getPtr(), record.size());
    ASSERT_TRUE(OdDgBSplinePoles2d::queryPtr(back.get()));
    EXPECT_EQ(OdDgBSplinePoles2d::cast(back.get())->getNumberOfPoles(), 0u);
    EXPECT_EQ(OdDgBSplinePoles2d::cast(back.get())->data()->reserved, 7u);

    // setNumberOfPoles grows with the origin and keeps what is there.
    poles->setNumberOfPoles(1);
    poles->setPole(0, {1, 2});
    poles->setNumberOfPoles(3);
    EXPECT_EQ(poles->getPole(0), OdGePoint2d(1, 2));
    EXPECT_EQ(poles->getPole(2), OdGePoint2d(0, 0));
    EXPECT_EQ(errorCode([&] { poles->getPole(3); }), eInvalidIndex);

    // Scaling a 3D pole.
    OdDgBSplinePoles3dPtr poles3 = OdDgBSplinePoles3d::createObject();
    poles3->setNumberOfPoles(1);
    poles3->setPole(0, {1, 2, 3});
    poles3->data()->scaleBy(2);
    EXPECT_EQ(poles3->getPole(0), P(2, 4, 6));

    // New knots are 0.0, new weights 1.0; shrinking keeps the first ones.
    OdDgBSplineKnotsPtr knots = OdDgBSplineKnots::createObject();
    OdDgBSplineWeightsPtr weights = OdDgBSplineWeights::createObject();
    knots->setNumberOfKnots(3);
    weights->setNumberOfWeights(3);
    for (OdUInt32 i = 0; i < 3; ++i) knots->setKnot(i, 0.1 * (i + 1)), weights->setWeight(i, 2.0 + i);
    knots->setNumberOfKnots(5);
    weights->setNumberOfWeights(5);
    EXPECT_DOUBLE_EQ(knots->getKnot(2), 0.3);
    EXPECT_EQ(knots->getKnot(4), 0.0);
    EXPECT_EQ(weights->getWeight(2), 4.0);
    EXPECT_EQ(weights->getWeight(3), 1.0);
    EXPECT_EQ(weights->getWeight(4), 1.0);
    EXPECT_EQ(errorCode([&] { weights->getWeight(5); }), eInvalidIndex);
    weights->setNumberOfWeights(2);
    EXPECT_EQ(weights->getNumberOfWeights(), 2u);
    EXPECT_EQ(weights->getWeight(1), 3.0);

    // A weight record with 36 bytes of data: four weights, the last 4 bytes kept for the rewrite;
    // a stored NaN knot reads as 0.0.
    OdBinaryData w = dgn::writeElementRecord(OdDgBSplineWeights::createObject());
    const double values[4] = {1.0, 2.0, std::numeric_limits<double>::quiet_NaN(), 4.0};
    std::vector<OdUInt8> bytes(w.getPtr(), w.getPtr() + w.size());
    const std::size_t at = bytes.size();
    bytes.resize(at + 36, 0xAB);
    std::memcpy(bytes.data() + at, values, 32);
    const OdUInt32 words = static_cast<OdUInt32>((bytes.size() - 4) / 2);
    put32(bytes.data() + 8, words);
    put32(bytes.data() + 12, words);  // no linkages
    OdDgElementPtr read = dgn::loadElementRecord(bytes.data(), bytes.size());
    OdDgBSplineWeightsPtr rw = OdDgBSplineWeights::cast(read.get());
    ASSERT_EQ(rw->getNumberOfWeights(), 4u);
    EXPECT_EQ(rw->getWeight(2), 0.0);
    EXPECT_EQ(rw->getWeight(3), 4.0);
    const OdBinaryData again = dgn::writeElementRecord(read);
    // The NaN goes back in its stored bytes while the weight stays the 0.0 it was read as;
    // everything byte for byte.
    OdBinaryData expected;
    expected.resize(static_cast<int>(bytes.size()), 0);
    std::memcpy(expected.asArrayPtr(), bytes.data(), bytes.size());
    EXPECT_EQ(dgn::firstDifference(dgn::normalizedRecord(again.getPtr(), again.size()),
                                   dgn::normalizedRecord(expected.getPtr(), expected.size())),
              -1);
}

TEST(BSplineRecords, HeaderCountsComeFromTheComponents) {
    // A new curve writes 32, 0, 0.
    OdDgBSplineCurve2dPtr fresh = OdDgBSplineCurve2d::createObject();
    const OdBinaryData rec = dgn::writeElementRecord(fresh);
    const std::vector<OdUInt8> body = bodyOf(rec, 36 + 72 + 4);
    ASSERT_EQ(body.size(), 12u);
    EXPECT_EQ(le32(&body[0]), 32u);
    EXPECT_EQ(le32(&body[4]), 0u);
    EXPECT_EQ(le32(&body[8]), 0u);

    // Read alone with counts 5 and 9 and flags with uninterpreted bits: back as read.
    std::vector<OdUInt8> bytes(rec.getPtr(), rec.getPtr() + rec.size());
    const std::size_t at = 36 + 72 + 4;
    put32(&bytes[at], 0xFFE1FE22u);
    put32(&bytes[at + 4], 5);
    put32(&bytes[at + 8], 9);
    OdDgElementPtr alone = dgn::loadElementRecord(bytes.data(), bytes.size());
    ASSERT_TRUE(OdDgBSplineCurve2d::queryPtr(alone.get()));
    const OdBinaryData back = dgn::writeElementRecord(alone);
    EXPECT_EQ(dgn::firstDifference(dgn::normalizedRecord(back.getPtr(), back.size()),
                                   dgn::normalizedRecord(bytes.data(), bytes.size())),
              -1);

    // With components of 6 poles and 9 knots the header says 6 and 9.
    OdDgBSplineCurve2dPtr curve = makeCurve<OdDgBSplineCurve2d>(4, false, std::vector<P>(6, P(1, 1, 0)));
    curve->setNumberOfKnots(9);
    const std::vector<OdUInt8> counted = bodyOf(dgn::writeElementRecord(curve), 36 + 72 + 4);
    EXPECT_EQ(le32(&counted[4]), 6u);
    EXPECT_EQ(le32(&counted[8]), 9u);
}

TEST(BSplineRecords, HostileCountsRefusedBeforeReserving) {
    // Two poles, 2^31 - 1 and 2^32 - 1 claimed over one: the pole class refuses the record at
    // once and the loader keeps it as a proxy, byte for byte.
    OdDgBSplinePoles3dPtr poles = OdDgBSplinePoles3d::createObject();
    poles->setNumberOfPoles(1);
    const OdBinaryData rec = dgn::writeElementRecord(poles);
    for (const OdUInt32 claimed : {2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claimed);
        std::vector<OdUInt8> bytes(rec.getPtr(), rec.getPtr() + rec.size());
        put32(&bytes[36 + 72], claimed);
        OdDgElementPtr read = dgn::loadElementRecord(bytes.data(), bytes.size());
        EXPECT_FALSE(OdDgBSplinePoles3d::queryPtr(read.get()));
        ASSERT_NE(dgn::rawBodyOf(read.get()), nullptr);
        const OdBinaryData back = dgn::writeElementRecord(read);
        EXPECT_EQ(dgn::firstDifference(dgn::normalizedRecord(back.getPtr(), back.size()),
                                       dgn::normalizedRecord(bytes.data(), bytes.size())),
                  -1);
    }
    // A curve header of fewer than 12 bytes is kept the same way.
    const OdBinaryData h = dgn::writeElementRecord(OdDgBSplineCurve3d::createObject());
    std::vector<OdUInt8> cut(h.getPtr(), h.getPtr() + h.size() - 4);
    put32(&cut[8], static_cast<OdUInt32>((cut.size() - 4) / 2));
    put32(&cut[12], static_cast<OdUInt32>((cut.size() - 4) / 2));
    OdDgElementPtr shortHeader = dgn::loadElementRecord(cut.data(), cut.size());
    EXPECT_FALSE(OdDgBSplineCurve3d::queryPtr(shortHeader.get()));
}

// ---- curve operations ----

TEST(BSplineCurve, FlagsComponentsAndRational) {
    OdDgBSplineCurve3dPtr c = OdDgBSplineCurve3d::createObject();
    EXPECT_EQ(c->curve()->flags, 0x20u);
    EXPECT_EQ(c->getNumberOfPoles(), 0u);
    EXPECT_EQ(errorCode([&] { c->getPole(0); }), eNullObjectPointer);
    EXPECT_EQ(errorCode([&] { c->setNumberOfPoles(0); }), eInvalidInput);

    // Orders: 1 and 34 leave the order as it is (34 is not wrapped to 2), 33 is the largest.
    c->setOrder(4);
    c->setOrder(1);
    EXPECT_EQ(c->getOrder(), 4);
    c->setOrder(34);
    EXPECT_EQ(c->getOrder(), 4);
    c->setOrder(33);
    EXPECT_EQ(c->curve()->flags & 0x1Fu, 31u);

    // Knot components: none for 0, three knots of 0.0 for 3.
    c->setNumberOfKnots(0);
    EXPECT_TRUE(c->curve()->knots.isNull());
    c->setNumberOfKnots(3);
    ASSERT_EQ(c->getNumberOfKnots(), 3u);
    EXPECT_EQ(c->getKnot(2), 0.0);

    // A rational curve of 3 poles grown to 5: five weights, the new ones 1.0.
    c->setNumberOfPoles(3);
    c->setRational(true);
    c->setWeight(2, 3.0);
    c->setNumberOfPoles(5);
    EXPECT_EQ(c->getWeight(2), 3.0);
    EXPECT_EQ(c->getWeight(4), 1.0);
    EXPECT_TRUE(c->isRational());

    // Not rational any more: the weight component leaves the curve, so that written and read
    // again the curve stays non-rational.
    c->setRational(false);
    EXPECT_FALSE(c->isRational());
    OdUInt32 weightComponents = 0, components = 0;
    for (OdDgElementIteratorPtr it = c->curve()->newComponentIterator(); !it->isDone(); it->advance()) {
        ++components;
        if (it->currentId().openElement()->getElementType() == 28) ++weightComponents;
    }
    EXPECT_EQ(weightComponents, 0u);
    EXPECT_EQ(components, 2u);
    EXPECT_EQ(errorCode([&] { c->setWeight(0, 1.0); }), eNullObjectPointer);

    // The rational flag follows the weight component, not the bit read from a file.
    OdDgBSplineCurve2dPtr flagged = OdDgBSplineCurve2d::createObject();
    flagged->setNumberOfPoles(3);
    flagged->curve()->flags |= 0x80u;
    EXPECT_FALSE(flagged->isRational());
}

// A clone holds copies of the components: the same curve, and changing it leaves the original.
TEST(BSplineCurve, CloneCopiesTheComponents) {
    OdDgBSplineCurve3dPtr c =
        makeCurve<OdDgBSplineCurve3d>(3, false, {P(0, 0, 0), P(1, 2, 0), P(3, 2, 1), P(4, 0, 0)}, {0.4}, {1, 2, 1, 1});
    OdDgBSplineCurve3dPtr copy = OdDgBSplineCurve3d::cast(c->clone().get());
    ASSERT_TRUE(copy);
    OdGePoint3dArray a, b;
    ASSERT_TRUE(c->curve()->getStrokePoints(a, 1e-3));
    ASSERT_TRUE(copy->curve()->getStrokePoints(b, 1e-3));
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]);
    EXPECT_TRUE(copy->isRational());
    copy->setPole(1, P(9, 9, 9));
    EXPECT_EQ(c->getPole(1), P(1, 2, 0));
}

// 2D to 3D and back: the same poles (z 0, then dropped), knots, weights and flags.
TEST(BSplineCurve, ConvertedBetweenTwoAndThreeDimensions) {
    OdDgBSplineCurve2dPtr flat = makeCurve<OdDgBSplineCurve2d>(
        3, true, {P(0, 0, 0), P(4, 1, 0), P(3, 5, 0), P(-1, 3, 0)}, {0.3, 0.5, 0.8}, {1, 2, 1, 0.5});
    OdDgBSplineCurve3dPtr lifted = flat->convertTo3d();
    ASSERT_TRUE(lifted);
    EXPECT_TRUE(lifted->curve()->threeD);
    EXPECT_EQ(lifted->curve()->flags, flat->curve()->flags);
    ASSERT_EQ(lifted->getNumberOfPoles(), 4u);
    EXPECT_EQ(lifted->getPole(2), P(3, 5, 0));
    EXPECT_EQ(lifted->getKnot(1), 0.5);
    EXPECT_EQ(lifted->getWeight(1), 2.0);
    OdGePoint3dArray a, b;
    ASSERT_TRUE(flat->curve()->getStrokePoints(a, 1e-3));
    ASSERT_TRUE(lifted->curve()->getStrokePoints(b, 1e-3));
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) EXPECT_LT(a[i].distanceTo(b[i]), 1e-12);
    OdGeVector3d normal;
    ASSERT_TRUE(flat->curve()->getNormal(normal));
    EXPECT_EQ(normal, OdGeVector3d::kZAxis);
    // Poles in the plane x = 0: the normal along x.
    OdDgBSplineCurve3dPtr side = makeCurve<OdDgBSplineCurve3d>(3, false, {P(0, 0, 0), P(0, 4, 1), P(0, 1, 5)});
    ASSERT_TRUE(side->curve()->getNormal(normal));
    EXPECT_NEAR(std::fabs(normal.x), 1.0, 1e-12);
    lifted->setPole(0, P(7, 8, 9));
    OdDgBSplineCurve2dPtr back = lifted->convertTo2d();
    EXPECT_FALSE(back->curve()->threeD);
    EXPECT_EQ(back->getPole(0), OdGePoint2d(7, 8));
    EXPECT_EQ(back->getPole(3), OdGePoint2d(-1, 3));
    EXPECT_TRUE(back->isRational());
}

// The highest order a curve stores, 33 (degree 32), builds in the kit.
TEST(BSplineCurve, OrderThirtyThreeBuilds) {
    std::vector<P> poles;
    for (int i = 0; i < 40; ++i) poles.emplace_back(i, std::sin(i * 0.7), 0);
    OdDgBSplineCurve3dPtr c = makeCurve<OdDgBSplineCurve3d>(33, false, poles);
    OdGeNurbCurve3d kit;
    dgn::bspline::buildNurbCurve3d(c, kit);
    EXPECT_EQ(kit.degree(), 32);
    EXPECT_LT(kit.startPoint().distanceTo(poles.front()), 1e-9);
    EXPECT_LT(kit.endPoint().distanceTo(poles.back()), 1e-9);
}

// ---- knot completion ----

struct KnotCase {
    const char* name;
    int order, poles;
    bool closed;
    std::vector<double> stored;
    std::vector<double> expected;  // empty: kit error 5
};

TEST(BSplineKnots, CompletionTable) {
    const KnotCase cases[] = {
        {"K2 end knots: 4 poles, order 4", 4, 4, false, {}, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"K3 uniform: 5 poles, order 4", 4, 5, false, {}, {0, 0, 0, 0, 1, 2, 2, 2, 2}},
        {"K2 stored interior knot", 4, 5, false, {0.5}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {"K2 order 2", 2, 3, false, {0.25}, {0, 0, 0.25, 1, 1}},
        {"K3 K4 K6 closed uniform: 4 poles, order 3", 3, 4, true, {}, {0, 0, 0, 1, 2, 3, 4, 4, 4}},
        {"K2 K4 K6 closed stored", 3, 4, true, {0.25, 0.5, 0.75}, {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}},
        {"K4 K6 closed cubic", 4, 5, true, {}, {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5}},
        {"K5 three knots for 5 poles, order 4", 4, 5, false, {0.2, 0.4, 0.6}, {}},
        {"K5 decreasing knots", 4, 6, false, {0.7, 0.2}, {}},
        {"K1 order 1", 1, 3, false, {}, {}},
        {"K1 fewer poles than the order", 4, 3, false, {}, {}},
    };
    for (const KnotCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<P> poles;
        for (int i = 0; i < c.poles; ++i) poles.emplace_back(i, (i * 7) % 3, 0);
        if (c.expected.empty()) {
            EXPECT_EQ(errorCode([&] { dgn::bspline::completeNurbsForm(c.order, c.closed, poles, {}, c.stored); }),
                      eInvalidInput);
            continue;
        }
        const dgn::bspline::NurbsData d = dgn::bspline::completeNurbsForm(c.order, c.closed, poles, {}, c.stored);
        EXPECT_EQ(d.knots, c.expected);
        EXPECT_EQ(d.knots.size(), d.poles.size() + static_cast<std::size_t>(c.order));
        EXPECT_EQ(d.degree, c.order - 1);
    }
}

// A closed curve as the kit evaluates it unclamped: the poles extended by their first k - 1,
// the knots by one period at each end. The clamped curve the completion gives must be the same
// curve, rational ones included (the weights blend with their poles).
TEST(BSplineKnots, ClampingKeepsThePoints) {
    struct Case {
        int order;
        std::vector<double> stored, weights;
    } cases[] = {
        {2, {}, {}},
        {3, {}, {}},
        {4, {0.1, 0.3, 0.35, 0.5, 0.9}, {}},
        {5, {}, {1, 2, 0.5, 1.5, 1, 3}},
        {6, {0.2, 0.25, 0.4, 0.6, 0.8}, {0.7, 1, 2, 1, 0.5, 1.2}},
    };
    const std::vector<P> poles = {P(0, 0, 0), P(4, 1, 1), P(5, 5, 0), P(1, 6, 2), P(-2, 3, 1), P(-1, 1, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        const int n = static_cast<int>(poles.size()), k = c.order;
        std::vector<double> w = c.weights.empty() ? std::vector<double>(poles.size(), 1.0) : c.weights;
        std::vector<double> S = c.stored.empty() ? std::vector<double>() : c.stored;
        if (S.empty())
            for (int i = 0; i <= n; ++i) S.push_back(i);
        else
            S.insert(S.begin(), 0.0), S.push_back(1.0);
        const double p = S.back() - S.front();
        OdArray<double> U, W;
        OdArray<OdGePoint3d> Q;
        for (int i = 0; i <= k - 2; ++i) U.append(S[n + 1 - k + i] - p);
        for (double s : S) U.append(s);
        for (int l = 1; l <= k - 1; ++l) U.append(S[l] + p);
        for (int i = 0; i < n + k - 1; ++i) Q.append(poles[i % n]), W.append(w[i % n]);
        const OdGeNurbCurve3d unclamped(k - 1, OdGeKnotVector(U), Q, W);

        const dgn::bspline::NurbsData d = dgn::bspline::completeNurbsForm(k, true, poles, w, c.stored);
        OdArray<double> K, DW;
        OdArray<OdGePoint3d> DP;
        for (double v : d.knots) K.append(v);
        for (double v : d.weights) DW.append(v);
        for (const P& q : d.poles) DP.append(q);
        const OdGeNurbCurve3d clamped(d.degree, OdGeKnotVector(K), DP, DW);
        EXPECT_DOUBLE_EQ(clamped.startParam(), S.front());
        EXPECT_DOUBLE_EQ(clamped.endParam(), S.back());
        double worst = 0;
        for (int i = 0; i <= 400; ++i) {
            const double t = S.front() + p * i / 400.0;
            worst = std::max(worst, clamped.evalPoint(t).distanceTo(unclamped.evalPoint(t)));
        }
        EXPECT_LT(worst, 1e-9);
        // The clamped curve starts and ends on its first and last pole.
        EXPECT_LT(clamped.startPoint().distanceTo(DP[0]), 1e-9);
        EXPECT_LT(clamped.endPoint().distanceTo(DP[DP.length() - 1]), 1e-9);
    }
}

// ---- against scipy and ezdxf ----

std::string runCheck(const std::string& json) {
    const std::string path = ::testing::TempDir() + "bspline_cases.json";
    std::ofstream(path) << json;
    const std::string cmd = "/usr/bin/python3 " DGN_SOLIDS_DIR "/bspline_check.py '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
}

std::string jsonPoints(const OdGePoint3dArray& points) {
    std::ostringstream o;
    o.precision(17);
    o << "[";
    for (int i = 0; i < points.size(); ++i)
        o << (i ? "," : "") << "[" << points[i].x << "," << points[i].y << "," << points[i].z << "]";
    o << "]";
    return o.str();
}

TEST(BSplineSamples, OnTheCurvesOfScipyAndEzdxf) {
    const std::vector<P> poles = {P(0, 0, 0),  P(3, 5, 1),  P(6, -2, 2), P(9, 4, 0),
                                  P(12, 0, 3), P(14, 6, 1), P(10, 9, 2), P(4, 8, 0)};
    const std::vector<double> weights = {1, 2, 0.5, 1, 3, 1, 0.8, 1.5};
    const double relative = 1e-4;  // the deviation as a fraction of the pole box's diagonal
    std::ostringstream json;
    json.precision(17);
    json << "[";
    int count = 0;
    std::vector<std::string> names;
    for (int order = 2; order <= 6; ++order)
        for (bool closed : {false, true})
            for (bool rational : {false, true})
                for (bool stored : {false, true}) {
                    const int n = static_cast<int>(poles.size());
                    std::vector<double> knots;
                    if (stored)
                        for (int i = 1, m = closed ? n - 1 : n - order; i <= m; ++i)
                            knots.push_back(std::pow(double(i) / (m + 1), 1.3));
                    OdDgBSplineCurve3dPtr c = makeCurve<OdDgBSplineCurve3d>(order, closed, poles, knots,
                                                                            rational ? weights : std::vector<double>());
                    OdGePoint3dArray samples;
                    const double size = P(0, -2, 0).distanceTo(P(14, 9, 3));
                    ASSERT_TRUE(c->curve()->getStrokePoints(samples, relative * size));
                    char name[64];
                    std::snprintf(name, sizeof name, "d%d%s%s%s", order - 1, closed ? "c" : "o", rational ? "r" : "p",
                                  stored ? "k" : "u");
                    names.push_back(name);
                    json << (count++ ? "," : "") << "{\"name\":\"" << name << "\",\"order\":" << order
                         << ",\"closed\":" << (closed ? "true" : "false") << ",\"poles\":[";
                    for (int i = 0; i < n; ++i)
                        json << (i ? "," : "") << "[" << poles[i].x << "," << poles[i].y << "," << poles[i].z << "]";
                    json << "],\"weights\":";
                    if (rational) {
                        json << "[";
                        for (int i = 0; i < n; ++i) json << (i ? "," : "") << weights[i];
                        json << "]";
                    } else {
                        json << "null";
                    }
                    json << ",\"knots\":";
                    if (stored) {
                        json << "[";
                        for (std::size_t i = 0; i < knots.size(); ++i) json << (i ? "," : "") << knots[i];
                        json << "]";
                    } else {
                        json << "null";
                    }
                    json << ",\"samples\":" << jsonPoints(samples) << "}";
                }
    json << "]";
    const std::string out = runCheck(json.str());
    std::istringstream lines(out);
    std::string name;
    int seen = 0;
    while (lines >> name) {
        double onScipy, chordScipy, onEzdxf, chordEzdxf;
        ASSERT_TRUE(lines >> onScipy >> chordScipy >> onEzdxf >> chordEzdxf) << out;
        SCOPED_TRACE(name);
        EXPECT_LT(onScipy, 1e-9);
        EXPECT_LT(onEzdxf, 1e-9);
        // The chords' midpoints stay within the deviation of the curve.
        EXPECT_LT(chordScipy, relative * 1.01);
        EXPECT_LT(chordEzdxf, relative * 1.01);
        ++seen;
    }
    EXPECT_EQ(seen, count) << out;
}

// ---- the interpolation form ----

TEST(BSplineInterpolation, ThroughTheFitPointsAlongTheTangents) {
    const std::vector<P> fit = {P(0, 0, 0), P(2, 3, 1), P(5, 1, 0), P(8, 4, 2), P(10, 0, 1)};
    const OdGeVector3d start(1, 2, 0), end(1, -3, 1);
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        std::vector<P> poles = fit;
        poles.push_back(fit.front() + start);  // the start tangent point
        poles.push_back(fit.back() - end);     // the end tangent point
        OdDgBSplineCurve3dPtr c = makeCurve<OdDgBSplineCurve3d>(4, closed, poles);
        c->setNurbsForm(false);
        OdGeNurbCurve3d kit;
        dgn::bspline::buildNurbCurve3d(c, kit);
        OdGePoint3dArray samples;
        kit.getSamplePoints(1e-4, samples);
        for (const P& f : fit) {
            double nearest = 1e300;
            for (const P& s : samples) nearest = std::min(nearest, s.distanceTo(f));
            EXPECT_LT(nearest, 1e-9);
        }
        OdGeVector3d d0, d1;
        EXPECT_LT(kit.evalPoint(kit.startParam(), d0).distanceTo(fit.front()), 1e-9);
        EXPECT_LT(kit.evalPoint(kit.endParam(), d1).distanceTo(fit.back()), 1e-9);
        OdGeVector3d t0 = start, t1 = end;
        if (closed) t0 = t1 = (fit[4] - fit[3]) - (fit[0] - fit[1]);
        EXPECT_NEAR(d0.normal().dotProduct(t0.normal()), 1.0, 1e-9);
        EXPECT_NEAR(d1.normal().dotProduct(t1.normal()), 1.0, 1e-9);
        // The two tangent points are no fit points: n - 2 fit points reach the kit.
        EXPECT_EQ(kit.numControlPoints(), static_cast<int>(fit.size()) + 2);
    }
    // Too few points: no curve, and the stroke points are the poles.
    OdDgBSplineCurve3dPtr tiny = makeCurve<OdDgBSplineCurve3d>(4, false, {P(0, 0, 0), P(1, 1, 0)});
    tiny->setNurbsForm(false);
    OdGeNurbCurve3d kit;
    EXPECT_EQ(errorCode([&] { dgn::bspline::buildNurbCurve3d(tiny, kit); }), eInvalidInput);
}

// ---- extents ----

TEST(BSplineExtents, ASingleSpanKeepsItsBulge) {
    // One cubic span: its only knots are its ends, the bulge between them.
    OdDgBSplineCurve2dPtr c = makeCurve<OdDgBSplineCurve2d>(4, false, {P(0, 0, 0), P(1, 4, 0), P(3, 4, 0), P(4, 0, 0)});
    OdGeExtents3d box;
    ASSERT_EQ(c->getGeomExtents(box), eOk);
    ASSERT_TRUE(box.isValidExtents());
    OdGePoint3dArray samples;
    ASSERT_TRUE(c->curve()->getStrokePoints(samples, 1e-3));
    for (const P& s : samples) {
        EXPECT_GE(s.y, box.minPoint().y - 1e-12);
        EXPECT_LE(s.y, box.maxPoint().y + 1e-12);
        EXPECT_LE(s.x, box.maxPoint().x + 1e-12);
    }
    EXPECT_NEAR(box.maxPoint().y, 3.0, 1e-6);  // the bulge's top, 3/4 of the poles' height
    // No poles: the box stays empty.
    OdGeExtents3d none;
    OdDgBSplineCurve2d::createObject()->getGeomExtents(none);
    EXPECT_FALSE(none.isValidExtents());
}

// ---- hostile data ----

TEST(BSplineHostile, FiniteOutputOrThePoles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<OdDgBSplineCurve2dPtr()> make;
    } cases[] = {
        {"decreasing knots",
         [] {
             return makeCurve<OdDgBSplineCurve2d>(3, false, {P(0, 0, 0), P(1, 2, 0), P(2, 0, 0), P(3, 2, 0)},
                                                  {0.8, 0.2});
         }},
        {"NaN weights",
         [&] {
             return makeCurve<OdDgBSplineCurve2d>(3, false, {P(0, 0, 0), P(1, 2, 0), P(2, 0, 0)}, {}, {nan, 1.0, -1.0});
         }},
        {"NaN pole",
         [&] {
             return makeCurve<OdDgBSplineCurve2d>(3, false, {P(0, 0, 0), P(nan, 2, 0), P(2, 0, 0)});
         }},
        {"order 34 kept as 3",
         [] {
             OdDgBSplineCurve2dPtr c =
                 makeCurve<OdDgBSplineCurve2d>(3, false, {P(0, 0, 0), P(1, 2, 0), P(2, 0, 0), P(3, 2, 0)});
             c->setOrder(34);
             return c;
         }},
        {"no pole component",
         [] {
             OdDgBSplineCurve2dPtr c = OdDgBSplineCurve2d::createObject();
             c->setOrder(3);
             c->setNumberOfKnots(2);
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdDgBSplineCurve2dPtr curve = c.make();
        OdGePoint3dArray points;
        curve->curve()->getStrokePoints(points, 1e-3);
        for (const OdGePoint3d& q : points) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
        if (std::string(c.name) == "order 34 kept as 3") {
            EXPECT_EQ(curve->getOrder(), 3);
            EXPECT_GT(points.size(), 4);
        }
        if (std::string(c.name) == "no pole component") {
            EXPECT_TRUE(points.isEmpty());
        }
        if (std::string(c.name) == "decreasing knots" || std::string(c.name) == "NaN weights") {
            EXPECT_EQ(points.size(), static_cast<int>(curve->getNumberOfPoles()));  // the poles instead
        }
        OdGeExtents3d box;
        EXPECT_EQ(curve->getGeomExtents(box), eOk);
        if (box.isValidExtents()) {
            EXPECT_TRUE(std::isfinite(box.minPoint().x) && std::isfinite(box.maxPoint().y));
        }
    }
}

}  // namespace
