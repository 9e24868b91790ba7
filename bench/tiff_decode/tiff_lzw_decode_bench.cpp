// Decoding a 4000 x 3000 RGB TIFF with LZW strips (16 rows a strip), without and with the
// horizontal predictor: pxcore's PX_load_mem (the finished library, its LZW component beside it)
// against libtiff's TIFFReadEncodedStrip of every strip into one buffer. Both read the same file,
// written by libtiff at start-up and held in memory. The ratio ours / libtiff (best of the
// repetitions) is printed per file.
//
//   taskset -c 3 build/bench/tiff_decode/tiff_lzw_decode_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/libtiff_memory.h"
#include "../common/libtiff_page.h"
#include "../common/pxcore_load_mem.h"
#include "../common/photo_like.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

using bench_picture::memory_file;

memory_file g_file[2];  // without, with the predictor

void make_files() {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    for (int p = 0; p < 2; ++p) {
        memory_file& m = g_file[p];
        bench_picture::libtiff_write_rgb(m.open("w"), rgb.data(), kWidth, kHeight, COMPRESSION_LZW,
                                         p ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE, 16);
        std::fprintf(stderr, "file %d: %ux%u RGB LZW%s, %zu bytes\n", p, kWidth, kHeight, p ? " + predictor" : "",
                     m.data.size());
    }
}

void BM_lzw_pxcore(benchmark::State& state) {
    const memory_file& m = g_file[state.range(0)];
    bench_picture::time_load_mem(state, m.data, int64_t{kWidth} * kHeight * 3,
                                 "pxcore could not load the page (LZW needs its component)");
}

void BM_lzw_libtiff(benchmark::State& state) {
    memory_file& m = g_file[state.range(0)];
    // One buffer for every iteration: the peer is timed on its decoding, not on clearing 36 MB.
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
    for (auto _ : state) {
        bench_picture::libtiff_read_strips(m, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size_t{kWidth} * kHeight * 3));
}

BENCHMARK(BM_lzw_pxcore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lzw_libtiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    make_files();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("LZW pxcore/libtiff", "BM_lzw_pxcore/0", "BM_lzw_libtiff/0");
    reporter.ratio("LZW + predictor pxcore/libtiff", "BM_lzw_pxcore/1", "BM_lzw_libtiff/1");
    benchmark::Shutdown();
    return 0;
}
