/*
 * Checks the NURBS curves and surfaces against independent answers: scipy's BSpline for random
 * curves, and exact geometry for a circle, a cylinder, a closed cubic and a fitted helix. The
 * scipy comparison writes its cases to a temporary directory, runs a Python script on them through
 * a pipe and compares the printed coordinates with evalPoint. The other tests need no outside
 * program. They cover adaptive sampling, refusal of bad data, unwrapping of periodic knots,
 * fitting with end tangents, and iso-curves.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/ge_nurbs.h"

namespace {

// A fixed pseudo-random sequence, so that every run checks the same curves.
class Rng {
public:
    // The top 53 bits of the state, divided by 2^53, give a fraction in [0, 1) that a double holds
    // exactly; it is then scaled to lo..hi.
    double next(double lo, double hi) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53);
    }

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

// Input for one curve, used for both evaluators. The knots are in the full open form of n + degree
// + 1 values, the poles are plain (not multiplied by their weights), and empty weights mean a
// polynomial curve.
struct Case {
    int degree;
    std::vector<double> knots;
    OdArray<OdGePoint3d> poles;
    OdArray<double> weights;
    std::vector<double> params;
};

// scipy's BSpline on homogeneous coordinates, one line of values per case.
const char* kScipyScript = R"(
import sys
import numpy as np
from scipy.interpolate import BSpline
lines = open(sys.argv[1]).read().split('\n')
out = []
i = 0
while i + 4 < len(lines) and lines[i]:
    k = int(lines[i]); t = np.array([float(v) for v in lines[i + 1].split()])
    c = np.array([float(v) for v in lines[i + 2].split()]).reshape(-1, 4)
    x = np.array([float(v) for v in lines[i + 3].split()])
    h = BSpline(t, c, k)(x)
    p = h[:, :3] / h[:, 3:4]
    out.append(' '.join(repr(float(v)) for v in p.ravel()))
    i += 4
print('\n'.join(out))
)";

// Returns one vector per case, holding x y z for each parameter in turn. If Python or scipy cannot
// run, the result has too few entries rather than raising an error, so the caller must compare
// sizes before indexing.
std::vector<std::vector<double>> runScipy(const std::vector<Case>& cases) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("qvx-nurbs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "check.py") << kScipyScript;
    {
        // The enclosing block closes the stream, which flushes the file before Python opens it.
        std::ofstream in(dir / "cases.txt");
        // Seventeen significant digits bring every double back unchanged; fewer would show up as
        // differences in the comparison.
        in.precision(17);
        for (const Case& c : cases) {
            in << c.degree << "\n";
            for (double k : c.knots) in << k << " ";
            in << "\n";
            for (int i = 0; i < c.poles.length(); ++i) {
                // The script takes rows of four homogeneous values and divides by the fourth after
                // evaluating, so each coordinate goes out multiplied by its weight, with weight 1
                // for polynomial curves.
                const double w = c.weights.isEmpty() ? 1.0 : c.weights[i];
                in << c.poles[i].x * w << " " << c.poles[i].y * w << " " << c.poles[i].z * w << " " << w << " ";
            }
            in << "\n";
            for (double u : c.params) in << u << " ";
            in << "\n";
        }
    }
    const std::string cmd = "/usr/bin/python3 " + (dir / "check.py").string() + " " + (dir / "cases.txt").string();
    std::vector<std::vector<double>> values;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        std::string text;
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
        ::pclose(f);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream vs(line);
            values.emplace_back();
            for (double v; vs >> v;) values.back().push_back(v);
        }
    }
    std::filesystem::remove_all(dir);
    return values;
}

}  // namespace

TEST(NurbCurve, EvaluationAgreesWithScipy) {
    // One generator feeds all the cases, so an added or removed draw changes every case after it.
    Rng rng;
    std::vector<Case> cases;
    for (int degree = 1; degree <= 5; ++degree)
        for (bool clamped : {true, false})
            for (bool rational : {false, true}) {
                Case c;
                c.degree = degree;
                // Four poles more than the degree leave three knots strictly between the domain's
                // ends, at indices degree + 1 to degree + 3.
                const int n = degree + 4;
                double k = 0;
                for (int i = 0; i < n + degree + 1; ++i) {
                    const bool end = clamped && (i <= degree || i >= n);
                    // Some repeated knots inside the domain; its ends stay simple.
                    const bool repeat = i % 3 == 1 && i > degree + 1 && i < n - 1;
                    // A clamped vector holds its first degree + 1 knots at 0, and steps once at i
                    // == n before holding the rest. For degree 2, n is 6: knots 0 to 2 are 0, knot
                    // 3 steps, knot 4 repeats it, knots 5 and 6 step, and 7 and 8 equal knot 6.
                    if (!end || i == n) k += repeat ? 0 : rng.next(0.2, 1.5);
                    c.knots.push_back(k);
                }
                for (int i = 0; i < n; ++i) {
                    c.poles.append(OdGePoint3d(rng.next(-10, 10), rng.next(-10, 10), rng.next(-10, 10)));
                    if (rational) c.weights.append(rng.next(0.3, 3));
                }
                // The domain runs from knots[degree] to knots[n]; in unclamped vectors the knots
                // outside it only support the basis.
                const double lo = c.knots[degree], hi = c.knots[n];
                for (int i = 0; i <= 20; ++i) c.params.push_back(lo + (hi - lo) * i / 20);
                for (int i = degree; i <= n; ++i) c.params.push_back(c.knots[i]);  // at the knots
                cases.push_back(std::move(c));
            }
    const auto expected = runScipy(cases);
    // Fatal, because the loop below indexes expected by case number.
    ASSERT_EQ(expected.size(), cases.size()) << "/usr/bin/python3 with python3-scipy is needed";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const OdGeNurbCurve3d curve(c.degree, OdGeKnotVector(static_cast<int>(c.knots.size()), c.knots.data()), c.poles,
                                    c.weights);
        ASSERT_EQ(expected[i].size(), c.params.size() * 3);
        for (std::size_t j = 0; j < c.params.size(); ++j) {
            const OdGePoint3d p = curve.evalPoint(c.params[j]);
            const double* e = &expected[i][j * 3];
            // The tolerance is relative to the largest coordinate but never below 1e-12, so points
            // near the origin are not held to an impossible precision.
            const double scale = std::max({1.0, std::fabs(e[0]), std::fabs(e[1]), std::fabs(e[2])});
            EXPECT_NEAR(p.x, e[0], 1e-12 * scale) << "degree " << c.degree << " case " << i << " u=" << c.params[j];
            EXPECT_NEAR(p.y, e[1], 1e-12 * scale);
            EXPECT_NEAR(p.z, e[2], 1e-12 * scale);
        }
    }
}

TEST(NurbCurve, RationalQuadraticIsACircle) {
    // The unit circle as nine poles of a periodic-looking closed rational quadratic.
    const double w = std::sqrt(0.5);
    // Nine poles of degree 2 need 9 + 2 + 1 = 12 knots. The double interior knots make each
    // quarter an arc of its own, from one even-numbered pole to the next.
    const double knots[] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    OdArray<OdGePoint3d> poles;
    OdArray<double> weights;
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 9; ++i) {
        poles.append(OdGePoint3d(xy[i][0], xy[i][1], 0));
        // The odd poles are the corners of the surrounding square; the weight cos 45° pulls each
        // arc onto the circle.
        weights.append(i % 2 ? w : 1);
    }
    const OdGeNurbCurve3d circle(2, OdGeKnotVector(12, knots), poles, weights);
    OdArray<OdGePoint3d> samples;
    circle.getSamplePoints(1e-4, samples);
    EXPECT_GT(samples.length(), 40);
    EXPECT_LE(samples.length(), 16385);
    for (const auto& p : samples) EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-12);
    for (int i = 0; i + 1 < samples.length(); ++i) {
        const OdGePoint3d mid = samples[i] + (samples[i + 1] - samples[i]) * 0.5;
        // The samples lie on the unit circle, so a chord strays furthest at its middle, by 1 minus
        // the midpoint's distance from the centre.
        EXPECT_LE(1 - std::hypot(mid.x, mid.y), 1e-4 + 1e-12);  // chords within the deviation
    }
    // Hostile deviations stay within the caps.
    for (double d : {0.0, -1.0, std::nan(""), 1e9}) {
        circle.getSamplePoints(d, samples);
        EXPECT_GE(samples.length(), 2);
        EXPECT_LE(samples.length(), 16385);
    }
}

// Each entry must throw OdError with eInvalidInput. Returning normally is recorded as a failure,
// and the loop goes on to the next entry.
TEST(NurbCurve, InvalidDataIsRefused) {
    const double knots[] = {0, 0, 1, 1};
    OdArray<OdGePoint3d> two;
    two.append(OdGePoint3d(0, 0, 0));
    two.append(OdGePoint3d(1, 0, 0));
    OdArray<double> badWeights;
    badWeights.append(1);
    badWeights.append(0);
    const double decreasing[] = {0, 1, 0.5, 1};
    // The count is right for degree 1 and two poles, and the knots do not decrease, but the domain
    // from knots[1] to knots[2] has no length.
    const double flat[] = {1, 1, 1, 1};
    struct Bad {
        const char* what;
        std::function<void()> f;
    } bad[] = {
        {"degree 0", [&] { OdGeNurbCurve3d(0, OdGeKnotVector(4, knots), two); }},
        {"too few poles", [&] { OdGeNurbCurve3d(2, OdGeKnotVector(4, knots), two); }},
        {"knot count", [&] { OdGeNurbCurve3d(1, OdGeKnotVector(3, knots), two); }},
        {"decreasing knots", [&] { OdGeNurbCurve3d(1, OdGeKnotVector(4, decreasing), two); }},
        {"empty domain", [&] { OdGeNurbCurve3d(1, OdGeKnotVector(4, flat), two); }},
        {"zero weight", [&] { OdGeNurbCurve3d(1, OdGeKnotVector(4, knots), two, badWeights); }},
        {"one fit point",
         [&] {
             // Two equal points: the second is dropped as a repeat, which leaves one, too few for
             // a curve.
             OdArray<OdGePoint3d> one;
             one.append(OdGePoint3d(1, 1, 1));
             one.append(OdGePoint3d(1, 1, 1));
             OdGeNurbCurve3d().setFitData(one, OdGeVector3d(), OdGeVector3d());
         }},
    };
    for (const auto& b : bad) {
        try {
            b.f();
            ADD_FAILURE() << b.what;
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eInvalidInput) << b.what;
        }
    }
}

TEST(NurbCurve, PeriodicKnotsAreUnwrapped) {
    // Four poles of a closed cubic with 5 periodic knots equal the open form with 3 poles repeated.
    const double periodic[] = {0, 1, 2, 3, 4};
    // The period is 4, so the knots continue the periodic ones shifted by it: 1 - 4 = -3 at the
    // front, 3 + 4 = 7 at the back. Seven poles of degree 3 need these 11.
    const double open[] = {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7};
    OdArray<OdGePoint3d> poles, wrapped;
    const double xy[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    for (auto& p : xy) poles.append(OdGePoint3d(p[0], p[1], 0));
    wrapped = poles;
    for (int i = 0; i < 3; ++i) wrapped.append(poles[i]);
    const OdGeNurbCurve3d a(3, OdGeKnotVector(5, periodic), poles, OdArray<double>(), true);
    const OdGeNurbCurve3d b(3, OdGeKnotVector(11, open), wrapped);
    EXPECT_TRUE(a.isPeriodic());
    EXPECT_EQ(a.startParam(), 0);
    EXPECT_EQ(a.endParam(), 4);
    // The step 0.125 is exact in binary, so the loop reaches the end parameter 4 itself.
    for (double u = 0; u <= 4; u += 0.125) EXPECT_TRUE(a.evalPoint(u).isEqualTo(b.evalPoint(u), 1e-12)) << u;
    EXPECT_TRUE(a.startPoint().isEqualTo(a.endPoint(), 1e-12));  // closed
}

TEST(NurbCurve, FitThroughPointsWithEndTangents) {
    OdArray<OdGePoint3d> pts;
    for (int i = 0; i <= 12; ++i) pts.append(OdGePoint3d(std::cos(i * 0.5) * 5, std::sin(i * 0.5) * 5, i * 0.7));
    pts.insertAt(3, pts[3]);  // a repeated point is dropped
    const OdGeVector3d startTangent(0, 3, 0), endTangent(1, 1, 1);
    OdGeNurbCurve3d fit;
    fit.setFitData(pts, startTangent, endTangent);
    EXPECT_EQ(fit.degree(), 3);
    // Thirteen distinct points, plus one extra pole for each end tangent.
    EXPECT_EQ(fit.numControlPoints(), 13 + 2);
    // Chord-length parameters: the curve is at each point at its share of the polygon's length.
    pts.removeAt(3);
    // Running polygon length; dividing by the last entry gives parameters from 0 to 1.
    std::vector<double> u{0};
    for (int i = 1; i < pts.length(); ++i) u.push_back(u.back() + pts[i].distanceTo(pts[i - 1]));
    for (int i = 0; i < pts.length(); ++i) EXPECT_TRUE(fit.evalPoint(u[i] / u.back()).isEqualTo(pts[i], 1e-9)) << i;
    OdGeVector3d d0, d1;
    fit.evalPoint(fit.startParam(), d0);
    fit.evalPoint(fit.endParam(), d1);
    EXPECT_TRUE(d0.isParallelTo(startTangent, OdGeTol(1e-9, 1e-9)));
    // The parallel test leaves the sense open; the positive dot product requires the curve to
    // leave along the tangent, not against it.
    EXPECT_GT(d0.dotProduct(startTangent), 0);
    EXPECT_TRUE(d1.isParallelTo(endTangent, OdGeTol(1e-9, 1e-9)));
    EXPECT_GT(d1.dotProduct(endTangent), 0);

    // Two points and no tangents: the straight segment.
    OdArray<OdGePoint2d> two;
    two.append(OdGePoint2d(0, 0));
    two.append(OdGePoint2d(3, 4));
    OdGeNurbCurve2d line;
    line.setFitData(two, OdGeVector2d(), OdGeVector2d());
    const OdGePoint2d mid = line.evalPoint(0.5);
    EXPECT_NEAR(mid.x, 1.5, 1e-12);
    EXPECT_NEAR(mid.y, 2, 1e-12);
}

TEST(NurbSurface, CylinderPatchNormalsAndIsoCurves) {
    // A quarter cylinder of radius 2 along z: rational quadratic in u, linear in v.
    const double w = std::sqrt(0.5);
    const double ku[] = {0, 0, 0, 1, 1, 1}, kv[] = {0, 0, 1, 1};
    OdArray<OdGePoint3d> poles;
    OdArray<double> weights;
    const double xy[3][2] = {{2, 0}, {2, 2}, {0, 2}};
    // The poles must be appended with v running fastest, since set() reads them as rows of
    // constant u index.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            poles.append(OdGePoint3d(xy[i][0], xy[i][1], j * 5.0));
            weights.append(i == 1 ? w : 1);
        }
    OdGeNurbSurface s;
    s.set(2, 1, 3, 2, poles, weights, OdGeKnotVector(6, ku), OdGeKnotVector(4, kv));
    for (double u = 0; u <= 1; u += 0.125)
        for (double v = 0; v <= 1; v += 0.25) {
            OdGeVector3d n;
            const OdGePoint3d p = s.evalPoint(u, v, n);
            EXPECT_NEAR(std::hypot(p.x, p.y), 2, 1e-12);
            // Both poles of a row share one weight, so the weights cancel in v and z grows
            // linearly from 0 to 5.
            EXPECT_NEAR(p.z, 5 * v, 1e-12);
            // The normal is radial (inwards or outwards by the parameter directions).
            EXPECT_NEAR(std::fabs(n.x * p.x + n.y * p.y) / 2, 1, 1e-12);
            EXPECT_NEAR(n.z, 0, 1e-12);
        }
    // The curve at constant u takes v as its parameter and the other takes u, hence the swapped
    // arguments in the checks below.
    const OdGeNurbCurve3d atU = s.isoCurveAtU(0.3), atV = s.isoCurveAtV(0.6);
    for (double t = 0; t <= 1; t += 0.1) {
        EXPECT_TRUE(atU.evalPoint(t).isEqualTo(s.evalPoint(0.3, t), 1e-12));
        EXPECT_TRUE(atV.evalPoint(t).isEqualTo(s.evalPoint(t, 0.6), 1e-12));
    }
    // A grid of 3 by 3 needs nine poles and only six are supplied.
    EXPECT_THROW(s.set(2, 1, 3, 3, poles, weights, OdGeKnotVector(6, ku), OdGeKnotVector(4, kv)), OdError);
}
