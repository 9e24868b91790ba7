// 10,000 DGN B-spline curve elements (degrees 2 to 5, open and closed, a third rational, 8 to 15
// poles each) sampled as the drawing samples them: the kit curve built from the element (knots
// completed, closed curves unwrapped and clamped) and its sample points within a deviation of
// 1e-3 of its size. Against scipy's BSpline built from the same completed knots, poles and
// weights and evaluating as many evenly spread parameters per curve as our sampling gave, in
// homogeneous form; scipy reports the time of its own loop. Run: dgn_bspline_bench
// [--benchmark_...]; needs /usr/bin/python3 with python3-scipy. Prints "ratio … ours / scipy".

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cadkit/rx_init.h"
#include "common/best_times.h"
#include "common/quiet_run.h"
#include "common/scratch_folder.h"
#include "dgn/dgn.h"
#include "solids/bspline.h"

namespace {

// One fixed set of curves feeds both sides of the comparison. BM_Sampling times our sampling of
// it, while Files samples the same curves again, untimed, and writes each one with its point count
// to a text file. BM_Scipy then starts a script that evaluates that many points per curve and
// reports its own loop time. The curves live in a function-local static that also keeps the kit
// and the DGN module loaded, so whichever benchmark runs first builds them.
constexpr int kCurves = 10000;

struct Curves {
    std::vector<OdDgBSplineCurve3dPtr> elements;
    std::vector<double> deviation;
    Curves() {
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
        // A fixed seed gives the same curves in each run. The product wraps modulo 2^64; dropping
        // 11 bits leaves 53, which a double holds exactly, so next() lies in [0, 1).
        std::uint64_t seed = 0x2545F4914F6CDD1Dull;
        auto next = [&] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return double(seed >> 11) / double(1ull << 53);
        };
        for (int i = 0; i < kCurves; ++i) {
            OdDgBSplineCurve3dPtr c = OdDgBSplineCurve3d::createObject();
            // Orders 3 to 6 are degrees 2 to 5, and 8 to 15 poles always exceed the order. For i =
            // 7 the order is 6 with 15 poles.
            const int order = 3 + i % 4, n = 8 + i % 8;
            c->setOrder(static_cast<OdUInt8>(order));
            c->setClosed(i % 5 == 0);
            c->setNumberOfPoles(static_cast<OdUInt32>(n));
            // Consecutive poles never overlap in x: pole 1 lies in [10, 18) and pole 2 in [20,
            // 28), so the curve cannot collapse to a point.
            for (int k = 0; k < n; ++k) c->setPole(k, OdGePoint3d(k * 10 + next() * 8, next() * 40, next() * 5));
            if (i % 3 == 0) {
                c->setRational(true);
                // Weights stay in [0.5, 2.5), hence positive, which keeps the script's division by
                // the weight well defined.
                for (int k = 0; k < n; ++k) c->setWeight(k, 0.5 + next() * 2);
            }
            elements.push_back(c);
            // The size is estimated from the x and y extent: 8 poles give hypot(80, 40) = 89.4 and
            // a deviation of about 0.089. The index matches that of elements.
            deviation.push_back(1e-3 * std::hypot(n * 10.0, 40.0));
        }
    }
    // Members are destroyed only after this body has run, so the elements are released by hand
    // while their module is still loaded.
    ~Curves() {
        elements.clear();
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};

Curves& curves() {
    static Curves c;
    return c;
}

std::size_t oursPoints = 0;

void BM_Sampling(benchmark::State& state) {
    Curves& c = curves();
    for (auto _ : state) {
        std::size_t points = 0;
        OdGePoint3dArray out;
        for (int i = 0; i < kCurves; ++i) {
            // Building the curve is part of our timed work. The script gets knots that are already
            // completed, so its time covers only the spline set-up, the evaluation and the
            // division.
            OdGeNurbCurve3d kit;
            dgn::bspline::buildNurbCurve(*c.elements[std::size_t(i)]->curve(), kit);
            out.clear();
            kit.getSamplePoints(c.deviation[std::size_t(i)], out);
            points += static_cast<std::size_t>(out.size());
        }
        oursPoints = points;
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = double(oursPoints);
}

// Each input line holds degree, knot count, pole count and sample count, then the knots and four
// numbers per pole. An open cubic with 8 poles and 12 knots has 4 + 12 + 32 = 48 fields.
// Parameters run from knots[k] to knots[-k-1], the range where the basis is complete.
const char* kScript = R"(
import sys, time
import numpy as np
from scipy.interpolate import BSpline
curves = []
for line in open(sys.argv[1]):
    f = line.split()
    k, nk, npole, count = int(f[0]), int(f[1]), int(f[2]), int(f[3])
    v = np.array(f[4:], dtype=float)
    knots = v[:nk]
    h = v[nk:].reshape(npole, 4)
    curves.append((knots, h, k, count))
best = None
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    total = 0
    for knots, h, k, count in curves:
        s = BSpline(knots, h, k)
        q = s(np.linspace(knots[k], knots[-k - 1], count))
        total += len(q[:, :3] / q[:, 3:4])
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
open(sys.argv[3], 'w').write('%r %d\n' % (best, total))
)";

// dir must stay the first member, because the paths after it are initialised from dir.path(). ok
// turns true only once the last curve is written, so an early return leaves it false.
struct Files {
    bench_picture::scratch_folder dir{"dgn-bspline-bench"};
    std::string script = dir.path() + "/sample.py", data = dir.path() + "/curves.txt", result = dir.path() + "/out.txt";
    bool ok = false;
    Files() {
        if (dir.path().empty()) return;
        std::FILE* f = std::fopen(script.c_str(), "wb");
        if (!f) return;
        std::fputs(kScript, f);
        std::fclose(f);
        f = std::fopen(data.c_str(), "wb");
        if (!f) return;
        Curves& c = curves();
        for (int i = 0; i < kCurves; ++i) {
            const EBSpline& e = *c.elements[std::size_t(i)]->curve();
            std::vector<OdGePoint3d> poles;
            std::vector<double> weights, stored;
            for (OdUInt32 k = 0; k < e.poleCount(); ++k) poles.push_back(e.poleData()->pole3d(k));
            // Without weight data the list stays empty, yet d.weights is read for each pole below,
            // so the completed form has to supply one weight per pole.
            if (e.weightData())
                for (double w : e.weightData()->values) weights.push_back(w);
            const dgn::bspline::NurbsData d =
                dgn::bspline::completeNurbsForm(e.order(), e.isClosedCurve(), poles, weights, stored);
            OdGeNurbCurve3d kit;
            dgn::bspline::buildNurbCurve(e, kit);
            OdGePoint3dArray out;
            // Same curve and deviation as in BM_Sampling, so the count written for scipy equals
            // ours.
            kit.getSamplePoints(c.deviation[std::size_t(i)], out);
            std::fprintf(f, "%d %zu %zu %d", d.degree, d.knots.size(), d.poles.size(), out.size());
            for (double k : d.knots) std::fprintf(f, " %.17g", k);
            for (std::size_t k = 0; k < d.poles.size(); ++k) {
                const double w = d.weights[k];
                // Poles go out in homogeneous form with 17 digits, enough to restore a double
                // exactly. A pole (10, 20, 0) of weight 2 is written as 20 40 0 2.
                std::fprintf(f, " %.17g %.17g %.17g %.17g", d.poles[k].x * w, d.poles[k].y * w, d.poles[k].z * w, w);
            }
            std::fputc('\n', f);
        }
        std::fclose(f);
        ok = true;
    }
};

Files& files() {
    static Files f;
    return f;
}

// scipy's own best loop time over five rounds, in one process.
void BM_Scipy(benchmark::State& state) {
    bench_picture::peer_timed(state, files().ok, "cannot write the curves",
                              {"/usr/bin/python3", files().script, files().data, "5", files().result}, files().result,
                              "points", "python3 with scipy");
}

BENCHMARK(BM_Sampling)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
// Manual time reports the script's own measurement instead of the time to start Python and parse
// the file. One repetition is enough, as the script already keeps the best of five rounds,
// matching our five repetitions.
BENCHMARK(BM_Scipy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("B-spline curve sampling / scipy BSpline", "BM_Sampling", "BM_Scipy");
    benchmark::Shutdown();
    // Drops the elements before main returns; the static's destructor unloads the module later, at
    // exit, and then finds an empty list.
    curves().elements.clear();
    return 0;
}
