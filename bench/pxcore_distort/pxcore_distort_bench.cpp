// A perspective into a trapezoid and an interpolated sphere (radius 1400, depth 700) of a
// 4000 x 3000 RGB picture (8 bits a sample, a smooth picture with noise), through the exported
// PX_FX_perspective (a new raster each time) and PX_FX_sphere (in place, each iteration on the last
// one's result, which costs the same), beside ImageMagick's convert -distort Perspective on the same
// corners and -implode 0.5 with -limit thread 1 on the same pixels read from and written to PPM
// files (the peer's times include that file work, shown alone as peer_copy). The formulas differ:
// this compares speed only.
// Run with --benchmark_repetitions=3 under `taskset -c <cpu>`; the ratios printed at the end
// compare the fastest repetition of each side.
#include <benchmark/benchmark.h>
#include <pxcore/pximage.h>
#include <pxcore/pxprocess.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/convert_peer.h"
#include "model/px_dib.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 4000;
constexpr int64_t kHeight = 3000;
constexpr PXIPPoint kCorners[4] = {{400, 200}, {3600, 0}, {0, 2999}, {3999, 2800}};

const bench_picture::convert_peer& sides() {
    static const bench_picture::convert_peer both("pxcore_distort", kWidth, kHeight);
    return both;
}

template <class Effect>
void ours(benchmark::State& state, const char* name, Effect&& effect) {
    sides().ours(state, name, effect);
}
void peer(benchmark::State& state, const std::vector<std::string>& operation) { sides().peer(state, operation); }

// The same corners for ImageMagick, whose pixel centres sit at +0.5.
std::string peer_corners() {
    const double from[4][2] = {{0.5, 0.5}, {kWidth - 0.5, 0.5}, {0.5, kHeight - 0.5}, {kWidth - 0.5, kHeight - 0.5}};
    std::string points;
    for (int k = 0; k < 4; ++k) {
        char one[96];
        std::snprintf(one, sizeof(one), "%s%.1f,%.1f %.1f,%.1f", k ? " " : "", from[k][0], from[k][1],
                      static_cast<double>(kCorners[k].x) + 0.5, static_cast<double>(kCorners[k].y) + 0.5);
        points += one;
    }
    return points;
}

void ours_perspective(benchmark::State& s) {
    ours(s, "PX_FX_perspective failed", [](HIORRA i) {
        return PX_FX_perspective(i, kCorners[0], kCorners[1], kCorners[2], kCorners[3], nullptr, nullptr);
    });
}
void ours_sphere(benchmark::State& s) {
    ours(s, "PX_FX_sphere failed", [](HIORRA i) {
        return PX_FX_sphere(i, {2000, 1500}, 1400, 700, 1, nullptr, nullptr);
    });
}
void peer_perspective(benchmark::State& s) { peer(s, {"-distort", "Perspective", peer_corners()}); }
void peer_implode(benchmark::State& s) { peer(s, {"-implode", "0.5"}); }
void peer_copy(benchmark::State& s) { peer(s, {}); }

BENCHMARK(ours_perspective)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_perspective)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ours_sphere)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_implode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(peer_copy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "pxcore_distort_bench: library start-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PX_FX_perspective / convert -distort Perspective", "ours_perspective", "peer_perspective");
    reporter.ratio("PX_FX_sphere / convert -implode 0.5", "ours_sphere", "peer_implode");
    return 0;
}
