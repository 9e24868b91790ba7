// Reading a 4000 x 3000 RGB TIFF in strips of 80 rows, uncompressed, PackBits, Deflate and Deflate
// with the horizontal predictor: pxcore's PX_load_mem (the finished library) into a page against
// libtiff's TIFFReadEncodedStrip of every strip into one buffer. The files are written by libtiff at
// start-up and held in memory; the ratio ours / libtiff (best of the repetitions) is printed per
// file.
//
//   taskset -c 3 build/bench/tiff_decode/tiff_read_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../common/libtiff_memory.h"
#include "../common/libtiff_page.h"
#include "../common/pxcore_load_mem.h"
#include "../common/photo_like.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

using bench_picture::memory_file;

struct kind {
    const char* name;
    uint16_t compression;
    uint16_t predictor;
};
constexpr kind kKinds[] = {{"no compression", COMPRESSION_NONE, PREDICTOR_NONE},
                           {"PackBits", COMPRESSION_PACKBITS, PREDICTOR_NONE},
                           {"Deflate", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE},
                           {"Deflate + predictor", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL}};
constexpr int kCount = sizeof(kKinds) / sizeof(kKinds[0]);

memory_file g_file[kCount];

void make_files() {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    for (int k = 0; k < kCount; ++k) {
        memory_file& m = g_file[k];
        bench_picture::libtiff_write_rgb(m.open("w"), rgb.data(), kWidth, kHeight, kKinds[k].compression,
                                         kKinds[k].predictor, 80);
        std::fprintf(stderr, "file %d: %ux%u RGB, %s, 80 rows a strip, %zu bytes\n", k, kWidth, kHeight, kKinds[k].name,
                     m.data.size());
    }
}

void BM_read_pxcore(benchmark::State& state) {
    const memory_file& m = g_file[state.range(0)];
    bench_picture::time_load_mem(state, m.data, int64_t{kWidth} * kHeight * 3, "pxcore could not load the page");
}

void BM_read_libtiff(benchmark::State& state) {
    memory_file& m = g_file[state.range(0)];
    // A fresh buffer every round, uncleared, as each load makes a fresh page that its rows fill:
    // both sides pay for mapping the memory they write.
    const size_t bytes = size_t{kWidth} * kHeight * 3;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
        TIFF* t = m.open("rm");
        const tstrip_t strips = TIFFNumberOfStrips(t);
        const auto strip_size = static_cast<size_t>(TIFFStripSize(t));
        for (tstrip_t s = 0; s < strips; ++s) {
            TIFFReadEncodedStrip(t, s, pixels.get() + size_t{s} * strip_size,
                                 static_cast<tmsize_t>(std::min(strip_size, bytes - size_t{s} * strip_size)));
        }
        TIFFClose(t);
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The peer into one buffer kept over the rounds (mapped once): its decoding alone.
void BM_read_libtiff_kept(benchmark::State& state) {
    memory_file& m = g_file[state.range(0)];
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
    for (auto _ : state) {
        bench_picture::libtiff_read_strips(m, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels.size()));
}

BENCHMARK(BM_read_pxcore)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_libtiff)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_libtiff_kept)->DenseRange(0, kCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    make_files();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int k = 0; k < kCount; ++k) {
        const std::string n = std::to_string(k);
        reporter.ratio(std::string("TIFF read, 12 MP, ") + kKinds[k].name, "BM_read_pxcore/" + n,
                       "BM_read_libtiff/" + n);
        reporter.ratio(std::string("TIFF read, 12 MP, ") + kKinds[k].name + ", peer's buffer kept",
                       "BM_read_pxcore/" + n, "BM_read_libtiff_kept/" + n);
    }
    benchmark::Shutdown();
    return 0;
}
