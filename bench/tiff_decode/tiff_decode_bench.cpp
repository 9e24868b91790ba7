// Decoding a 4000 x 3000 RGB TIFF with Deflate strips (horizontal predictor, 16 rows a strip, as
// libtiff writes by default for such a page): pxcore's reader into a page against libtiff's
// TIFFReadEncodedStrip of every strip. The file is written by libtiff at start-up and read from
// memory by both.
//
//   build/bench/tiff_decode/tiff_decode_bench
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../common/libtiff_memory.h"
#include "../common/libtiff_page.h"
#include "../common/filter_decode.h"
#include "../common/photo_like.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"
#include "tiff_pvt.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

std::vector<uint8_t> g_file;

void make_file() {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    char name[] = "/tmp/tiff_bench.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    TIFF* t = TIFFOpen(name, "w");
    bench_picture::libtiff_rgb_page(t, kWidth, kHeight);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    for (uint32_t y = 0; y < kHeight; ++y) TIFFWriteScanline(t, rgb.data() + size_t{y} * kWidth * 3, y, 0);
    TIFFClose(t);
    FILE* f = std::fopen(name, "rb");
    std::fseek(f, 0, SEEK_END);
    g_file.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(g_file.data(), 1, g_file.size(), f) != g_file.size()) std::abort();
    std::fclose(f);
    std::remove(name);
    std::fprintf(stderr, "file %ux%u RGB, Deflate with predictor: %zu bytes\n", kWidth, kHeight, g_file.size());
}

void BM_decode_pxcore(benchmark::State& state) {
    bench_picture::decode_through_filter(state, TIF_filter_read, g_file, kHeight, int64_t{kWidth} * kHeight * 3);
}

void BM_decode_libtiff(benchmark::State& state) {
    bench_picture::memory_file file{g_file, 0};
    // One buffer for every iteration: the peer is timed on its decoding, not on clearing 36 MB.
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
    for (auto _ : state) {
        bench_picture::libtiff_read_strips(file, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size_t{kWidth} * kHeight * 3));
}

BENCHMARK(BM_decode_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_libtiff)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    make_file();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
