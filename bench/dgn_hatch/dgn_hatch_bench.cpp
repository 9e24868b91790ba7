// The area patterns' hatch line cutting (dgn::pattern::hatchRegion) on 1,000 regions (a 40-point
// outer ring and two 16-point holes each, a cross hatch of two families at spacings of about 1/40
// of the region) against shapely (GEOS) intersecting the same lattice lines with the same
// polygons in the same run. Only the cutting is timed: shapely reports the time of its own loop,
// after its polygons and lines are built. Run: dgn_hatch_bench [--benchmark_...]; needs
// /usr/bin/python3 with python3-shapely. Prints "ratio … ours / shapely"; both report the total
// length they cut. The same for a hatch definition's dashed line (dgn::pattern::dashedHatch), whose
// dashes shapely cuts as one multi-line per region.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "best_times.h"
#include "drawing/hatch_lines.h"
#include "quiet_run.h"
#include "python_peer_files.h"

namespace {

using Loops = std::vector<std::vector<OdGePoint2d>>;
// regions() sets these out in rows of 40, so 1000 makes 25 full rows. The labels printed by main
// spell the number out and must change with it.
constexpr int kRegions = 1000;
// Each entry is an angle in radians and a spacing in drawing units. files() writes the same pairs
// to the JSON, so both sides cut the same lattice. A region about 40 across meets some 80 lines of
// the first family and 57 of the second.
const std::vector<dgn::pattern::Family> kFamilies = {{0.5, 0.5}, {2.1, 0.7}};
// Dashes of 2 and gaps of 1, the lines a unit apart and shifted along by 0.3 from one to the next.
const std::vector<dgn::pattern::DashedLine> kDashed = {
    {0.5, {0, 0}, {0.3 * std::cos(0.5) - std::sin(0.5), 0.3 * std::sin(0.5) + std::cos(0.5)}, {2.0, -1.0}}};

// Puts n points at equal angles round the centre, each at radius r scaled by a random factor
// between 1 - jitter/2 and 1 + jitter/2. With r = 20 and jitter = 0.3 the radii run from 17 to 23.
// The first point is not repeated at the end. The seed is advanced in place, so a ring's shape
// depends on the calls made before it.
std::vector<OdGePoint2d> ring(double cx, double cy, double r, int n, double jitter, std::uint64_t& seed) {
    std::vector<OdGePoint2d> c;
    for (int i = 0; i < n; ++i) {
        // A linear congruential step that counts on unsigned 64-bit wraparound.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 53 bits, as many as a double holds exactly; dividing by 2^53
        // gives a value from 0 up to but not including 1.
        const double k = 1 + jitter * (double(seed >> 11) / double(1ull << 53) - 0.5);
        const double t = 2 * M_PI * i / n;
        c.emplace_back(cx + r * k * std::cos(t), cy + r * k * std::sin(t));
    }
    return c;
}

// Built on the first call and then shared, so the same polygons reach our two benchmarks and the
// JSON for shapely. The fixed seed repeats them from run to run.
const std::vector<Loops>& regions() {
    static const std::vector<Loops> out = [] {
        std::vector<Loops> r;
        std::uint64_t seed = 0x2545F4914F6CDD1Dull;
        for (int i = 0; i < kRegions; ++i) {
            // Integer division picks the row: i = 41 gives x = 50, y = 50. The pitch of 50 exceeds
            // the widest ring, 46 across, so regions do not overlap.
            const double x = (i % 40) * 50.0, y = (i / 40) * 50.0;
            // A braced list is evaluated left to right, so the three calls take the seed in a
            // fixed order. The holes reach at most 8 + 4.4 = 12.4 from the centre, well inside the
            // outer ring's least radius of 17, and stay 3.6 clear of the centre on either side, so
            // they touch neither the ring nor each other.
            r.push_back(
                {ring(x, y, 20, 40, 0.3, seed), ring(x - 8, y, 4, 16, 0.2, seed), ring(x + 8, y, 4, 16, 0.2, seed)});
        }
        return r;
    }();
    return out;
}

// The lattice lines through the region's first vertex, as the pattern drawing makes them.
const char* kScript = R"(
import json, math, sys, time
from shapely.geometry import LineString, MultiLineString, Polygon
data = json.load(open(sys.argv[1]))
families = data["families"]
work = []
for loops in data["regions"]:
    poly = Polygon(loops[0], loops[1:])
    ox, oy = loops[0][0]
    lines = []
    for angle, spacing in families:
        dx, dy = math.cos(angle), math.sin(angle)
        nx, ny = -dy, dx
        across = [(x - ox) * nx + (y - oy) * ny for loop in loops for x, y in loop]
        for k in range(math.ceil(min(across) / spacing), math.floor(max(across) / spacing) + 1):
            s = k * spacing
            bx, by = ox + nx * s, oy + ny * s
            lines.append(LineString([(bx - dx * 100, by - dy * 100), (bx + dx * 100, by + dy * 100)]))
    work.append((poly, lines))
if len(sys.argv) > 4:
    # The hatch definition's line, its dashes laid over each region's box from the plane's origin.
    angle, (bx, by), (offx, offy), dashes = data["dashed"]
    dx, dy = math.cos(angle), math.sin(angle)
    nx, ny = -dy, dx
    across, shift, period = offx * nx + offy * ny, offx * dx + offy * dy, sum(abs(d) for d in dashes)
    work = []
    for loops in data["regions"]:
        poly = Polygon(loops[0], loops[1:])
        pts = [(x - bx, y - by) for loop in loops for x, y in loop]
        s = [x * nx + y * ny for x, y in pts]
        t = [x * dx + y * dy for x, y in pts]
        pieces = []
        for k in range(math.floor(min(s) / across) - 1, math.ceil(max(s) / across) + 2):
            px, py = bx + k * offx, by + k * offy
            along = k * shift
            m = math.floor((min(t) - along) / period) - 1
            while along + m * period <= max(t):
                at = m * period
                for d in dashes:
                    if d > 0:
                        pieces.append(((px + dx * at, py + dy * at), (px + dx * (at + d), py + dy * (at + d))))
                    at += abs(d)
                m += 1
        work.append((poly, [MultiLineString(pieces)]))
best = None
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    length = 0.0
    for poly, lines in work:
        for line in lines:
            length += poly.intersection(line).length
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
open(sys.argv[3], 'w').write('%r %r\n' % (best, length))
)";

bench_picture::python_peer_files& files() {
    static bench_picture::python_peer_files f("dgn-hatch-bench", "hatch.py", "regions.json", kScript, [](std::FILE* f) {
        std::fputs("{\"families\":[", f);
        for (std::size_t i = 0; i < kFamilies.size(); ++i)
            std::fprintf(f, "%s[%.17g,%.17g]", i ? "," : "", kFamilies[i].angle, kFamilies[i].spacing);
        // Just the first entry goes out, with exactly two dashes. The script steps through however
        // many dashes it reads, but it handles a single line.
        const dgn::pattern::DashedLine& d = kDashed[0];
        std::fprintf(f, "],\"dashed\":[%.17g,[%.17g,%.17g],[%.17g,%.17g],[%.17g,%.17g]", d.angle, d.base.x, d.base.y,
                     d.offset.x, d.offset.y, d.dashes[0], d.dashes[1]);
        // The leading bracket closes the dashed array left open by the format above.
        std::fputs("],\"regions\":[", f);
        // Loop order matters: the script takes loops[0] as the shell and the rest as holes.
        // Coordinates go out as %.17g, enough digits for a double to be read back unchanged.
        for (std::size_t r = 0; r < regions().size(); ++r) {
            std::fputs(r ? ",[" : "[", f);
            const Loops& loops = regions()[r];
            for (std::size_t l = 0; l < loops.size(); ++l) {
                std::fputs(l ? ",[" : "[", f);
                for (std::size_t k = 0; k < loops[l].size(); ++k)
                    std::fprintf(f, "%s[%.17g,%.17g]", k ? "," : "", loops[l][k].x, loops[l][k].y);
                std::fputc(']', f);
            }
            std::fputc(']', f);
        }
        std::fputs("]}", f);
    });
    return f;
}

void BM_HatchRegions(benchmark::State& state) {
    double length = 0;
    for (auto _ : state) {
        // Cleared for each pass, as the script does for each round, so the counter is the length
        // of one pass and can be held against shapely's.
        length = 0;
        for (const Loops& loops : regions()) {
            // The lattice starts at the outer ring's first vertex, the script's ox, oy; another
            // origin would shift the lines and change the total.
            const dgn::pattern::Hatch h = dgn::pattern::hatchRegion(loops, loops[0][0], kFamilies, 1000000);
            for (const auto& s : h.segments) length += s.start.distanceTo(s.end);
        }
        benchmark::DoNotOptimize(length);
    }
    state.counters["length"] = length;
}

// shapely's own best loop time over three rounds, in one process.
void BM_Shapely(benchmark::State& state) {
    // The script sees these as data, rounds and result in sys.argv[1] to [3]. With nothing after
    // them it keeps to the lattice lines.
    bench_picture::peer_timed(state, files().ok, "cannot write the regions",
                              {"/usr/bin/python3", files().script, files().data, "3", files().result}, files().result,
                              "length", "python3 with shapely");
}

void BM_DashedRegions(benchmark::State& state) {
    double length = 0;
    for (auto _ : state) {
        length = 0;
        for (const Loops& loops : regions()) {
            // The origin is fixed here, not taken from a vertex: the script also lays its dashes
            // from the base point alone, so one dash lattice runs on through all the regions.
            const dgn::pattern::Hatch h = dgn::pattern::dashedHatch(loops, OdGePoint2d(0, 0), kDashed, 1000000);
            for (const auto& s : h.segments) length += s.start.distanceTo(s.end);
        }
        benchmark::DoNotOptimize(length);
    }
    state.counters["length"] = length;
}

void BM_ShapelyDashed(benchmark::State& state) {
    // The extra last argument raises len(sys.argv) to 5, which switches the script to the dashes;
    // its text is not read.
    bench_picture::peer_timed(state, files().ok, "cannot write the regions",
                              {"/usr/bin/python3", files().script, files().data, "3", files().result, "dashed"},
                              files().result, "length", "python3 with shapely");
}

BENCHMARK(BM_HatchRegions)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
// Manual time keeps Python's start-up and its building of polygons out of the figure. One
// repetition is enough because the script already takes the best of its rounds.
BENCHMARK(BM_Shapely)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();
BENCHMARK(BM_DashedRegions)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ShapelyDashed)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names have to match the registered functions, and the calls come after the run that
    // feeds the reporter.
    reporter.ratio("hatching 1,000 regions with holes / shapely", "BM_HatchRegions", "BM_Shapely");
    reporter.ratio("dashed hatching of 1,000 regions with holes / shapely", "BM_DashedRegions", "BM_ShapelyDashed");
    benchmark::Shutdown();
    return 0;
}
