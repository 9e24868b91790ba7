// Emboss (direction 1, depth 1), a motion blur of length 10 to the right and oilify with a window of
// 7 (radius 3) of a 4000 x 3000 RGB picture (8 bits a sample, a smooth picture with noise), through
// the exported PX_FX_emboss, PX_FX_motion and PX_FX_oilify on the page in place (each iteration
// works on the last one's result, which costs the same), beside ImageMagick's convert -emboss 1,
// -motion-blur 0x3+0 and -paint 3 with -limit thread 1 on the same pixels read from and written to
// PPM files (the peer's times include that file work, shown alone as peer_copy). The effects'
// formulas differ: this compares speed only.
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
#include "model/px_page.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 4000;
constexpr int64_t kHeight = 3000;

const bench_picture::convert_peer& sides() {
    static const bench_picture::convert_peer both("pxcore_effects", kWidth, kHeight);
    return both;
}

template <class Effect>
void ours(benchmark::State& state, const char* name, Effect&& effect) {
    sides().ours(state, name, effect);
}
void peer(benchmark::State& state, const std::vector<std::string>& operation) { sides().peer(state, operation); }

void ours_emboss(benchmark::State& s) {
    ours(s, "PX_FX_emboss failed", [](HIORRA i) { return PX_FX_emboss(i, nullptr, 1.0, 1); });
}
void ours_motion(benchmark::State& s) {
    ours(s, "PX_FX_motion failed", [](HIORRA i) { return PX_FX_motion(i, nullptr, 10, 3); });
}
void ours_oilify(benchmark::State& s) {
    ours(s, "PX_FX_oilify failed", [](HIORRA i) { return PX_FX_oilify(i, 7); });
}
void peer_emboss(benchmark::State& s) { peer(s, {"-emboss", "1"}); }
void peer_motion(benchmark::State& s) { peer(s, {"-motion-blur", "0x3+0"}); }
void peer_oilify(benchmark::State& s) { peer(s, {"-paint", "3"}); }
void peer_copy(benchmark::State& s) { peer(s, {}); }

BENCHMARK(ours_emboss)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_emboss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ours_motion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_motion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ours_oilify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(peer_oilify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(peer_copy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "pxcore_effects_bench: library start-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PX_FX_emboss / convert -emboss 1", "ours_emboss", "peer_emboss");
    reporter.ratio("PX_FX_motion 10 / convert -motion-blur 0x3", "ours_motion", "peer_motion");
    reporter.ratio("PX_FX_oilify 7 / convert -paint 3", "ours_oilify", "peer_oilify");
    return 0;
}
