// cadkit::ge::PolygonClipper intersecting and subtracting 10,000 pairs of polygons with holes
// (40-point outer rings, a 16-point hole each), against shapely (GEOS) doing the same to the same
// polygons in the same run. Only the operations are timed: shapely reports the time of its own
// loop, after its polygons are built. Run: cadkit_vect_bench [--benchmark_...]; needs
// /usr/bin/python3 with python3-shapely. Prints "ratio … ours / shapely".

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "best_times.h"
#include "cadkit/ge_polygons.h"
#include "quiet_run.h"
#include "scratch_folder.h"

namespace {

using cadkit::ge::Contour;
using cadkit::ge::Contours;

constexpr int kPairs = 10000;

// a[i] and b[i] form one pair. In each entry the outer ring comes first and its hole second; the
// script relies on that order, taking ring 0 as the shell and the rest as holes, since the hole
// flag is not written to the data file.
struct Pairs {
    std::vector<Contours> a, b;
};

// Outer rings and holes run the same way round, so only the flag tells them apart, and the first
// point is not repeated at the end. seed advances in place, one step a point, so successive rings
// differ while every run gets the same sequence.
Contour ring(double cx, double cy, double r, int n, double jitter, std::uint64_t& seed, bool hole) {
    Contour c;
    c.hole = hole;
    for (int i = 0; i < n; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits of seed give a fraction in [0, 1), so k stays within half the jitter of
        // 1: r 10 with jitter 0.4 gives radii from 8 to 12, and a hole of r 3 with jitter 0.2
        // stays between 2.7 and 3.3, inside its outer ring.
        const double k = 1 + jitter * (double(seed >> 11) / double(1ull << 53) - 0.5);
        const double t = 2 * M_PI * i / n;
        c.points.emplace_back(cx + r * k * std::cos(t), cy + r * k * std::sin(t));
    }
    return c;
}

const Pairs& pairs() {
    static const Pairs p = [] {
        Pairs out;
        std::uint64_t seed = 0x2545F4914F6CDD1Dull;
        for (int i = 0; i < kPairs; ++i) {
            // Pair 205 lies at x 250, y 100. The b polygon is shifted by (6, 2), about 6.3, which
            // is less than the smallest outer radius of 7.2, so the outer rings of a pair always
            // overlap.
            const double x = (i % 100) * 50.0, y = (i / 100) * 50.0;
            // A braced list is evaluated left to right, so the outer ring draws from seed before
            // its hole.
            out.a.push_back({ring(x, y, 10, 40, 0.4, seed, false), ring(x, y, 3, 16, 0.2, seed, true)});
            out.b.push_back({ring(x + 6, y + 2, 9, 40, 0.4, seed, false), ring(x + 6, y + 2, 3, 16, 0.2, seed, true)});
        }
        return out;
    }();
    return p;
}

const char* kScript = R"(
import json, sys, time
from shapely.geometry import Polygon
data = json.load(open(sys.argv[1]))
def poly(cs):
    return Polygon(cs[0], cs[1:])
pairs = [(poly(a), poly(b)) for a, b in data]
best = None
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    area = 0.0
    for a, b in pairs:
        area += a.intersection(b).area + a.difference(b).area
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
open(sys.argv[3], 'w').write('%r %r\n' % (best, area))
)";

struct Files {
    bench_picture::scratch_folder dir{"cadkit-vect-bench"};
    // These initialisers call dir.path(), so dir has to stay declared before them.
    std::string script = dir.path() + "/clip.py", data = dir.path() + "/pairs.json", result = dir.path() + "/out.txt";
    bool ok = false;
    Files() {
        if (dir.path().empty()) return;
        std::FILE* f = std::fopen(script.c_str(), "wb");
        if (!f) return;
        std::fputs(kScript, f);
        std::fclose(f);
        f = std::fopen(data.c_str(), "wb");
        if (!f) return;
        auto rings = [&](const Contours& cs) {
            std::fputc('[', f);
            for (std::size_t i = 0; i < cs.size(); ++i) {
                std::fputs(i ? ",[" : "[", f);
                // Seventeen significant digits bring each double back unchanged, so shapely clips
                // the same coordinates.
                for (std::size_t k = 0; k < cs[i].points.size(); ++k)
                    std::fprintf(f, "%s[%.17g,%.17g]", k ? "," : "", cs[i].points[k].x, cs[i].points[k].y);
                std::fputc(']', f);
            }
            std::fputc(']', f);
        };
        std::fputc('[', f);
        for (int i = 0; i < kPairs; ++i) {
            std::fputs(i ? ",[" : "[", f);
            rings(pairs().a[std::size_t(i)]);
            std::fputc(',', f);
            rings(pairs().b[std::size_t(i)]);
            std::fputc(']', f);
        }
        std::fputc(']', f);
        std::fclose(f);
        ok = true;
    }
};

Files& files() {
    static Files f;
    return f;
}

double oursArea = 0;

void BM_PolygonClipper(benchmark::State& state) {
    const Pairs& p = pairs();
    const cadkit::ge::PolygonClipper clipper;
    for (auto _ : state) {
        // Intersection and difference split a between them, so for exact results this total is the
        // summed area of the a regions.
        double area = 0;
        for (int i = 0; i < kPairs; ++i) {
            area += cadkit::ge::regionArea(clipper.intersection(p.a[std::size_t(i)], p.b[std::size_t(i)]));
            area += cadkit::ge::regionArea(clipper.difference(p.a[std::size_t(i)], p.b[std::size_t(i)]));
        }
        oursArea = area;
        benchmark::DoNotOptimize(area);
    }
    state.counters["area"] = oursArea;
}

// shapely's own best loop time over five rounds, in one process.
void BM_Shapely(benchmark::State& state) {
    bench_picture::peer_timed(state, files().ok, "cannot write the polygons",
                              {"/usr/bin/python3", files().script, files().data, "5", files().result}, files().result,
                              "area", "python3 with shapely");
}

// Five repetitions of one pass match the script's five rounds; the reporter keeps the fastest.
BENCHMARK(BM_PolygonClipper)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Shapely)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The lookup accepts names that go on with "/", as these do with their iteration settings.
    // Nothing is printed unless both benchmarks gave a time.
    reporter.ratio("polygon clipper intersections and differences / shapely", "BM_PolygonClipper", "BM_Shapely");
    benchmark::Shutdown();
    return 0;
}
