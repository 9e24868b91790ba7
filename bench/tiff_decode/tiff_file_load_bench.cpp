// Loading an RGB TIFF of uncompressed 16-row strips from a file with STITCH_TILES 1 (as Pixelpress
// loads) and 0: PX_load_file (the finished library) against libtiff's TIFFOpen and
// TIFFReadEncodedStrip of every strip into one buffer, on a 64 x 64 page (where deciding whether
// to stitch counts) and a 4000 x 3000 page. The files are written by libtiff at start-up. The rows
// are timed in microseconds, and so are the best times of the ratio lines (labelled "ms").
//
//   taskset -c 3 build/bench/tiff_decode/tiff_file_load_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/libtiff_memory.h"
#include "../common/libtiff_page.h"
#include "../common/photo_like.h"
#include "../common/scratch_folder.h"

namespace {

constexpr uint32_t kFormatTIFF = 40;
constexpr uint32_t kSizes[][2] = {{64, 64}, {4000, 3000}};
constexpr int kCount = sizeof(kSizes) / sizeof(kSizes[0]);

bench_picture::scratch_folder g_folder("tiff_file_load");
std::string g_file[kCount];

void make_files() {
    for (int k = 0; k < kCount; ++k) {
        const uint32_t w = kSizes[k][0], h = kSizes[k][1];
        std::vector<uint8_t> rgb(size_t{w} * h * 3);
        bench_picture::fill_photo_like(w, h, [&](int64_t y) { return rgb.data() + y * w * 3; });
        bench_picture::memory_file m;
        bench_picture::libtiff_write_rgb(m.open("w"), rgb.data(), w, h, COMPRESSION_NONE, PREDICTOR_NONE, 16);
        g_file[k] = g_folder.write("page-" + std::to_string(k) + ".tif", m.data);
        std::fprintf(stderr, "file %d: %ux%u RGB, uncompressed, 16 rows a strip, %zu bytes\n", k, w, h, m.data.size());
    }
}

void BM_load_file_pxcore(benchmark::State& state) {
    const std::string& file = g_file[state.range(0)];
    PX_fltr_ctrl_set(kFormatTIFF, "STITCH_TILES", static_cast<int32_t>(state.range(1)), 4);
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_file(file.c_str(), &image) != 0 || !image) {
            state.SkipWithError("pxcore could not load the page");
            break;
        }
        PX_image_delete(image);
    }
    PX_fltr_ctrl_set(kFormatTIFF, "STITCH_TILES", 0, 4);
    const auto* size = kSizes[state.range(0)];
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size_t{size[0]} * size[1] * 3));
}

void BM_load_file_libtiff(benchmark::State& state) {
    const std::string& file = g_file[state.range(0)];
    const auto* size = kSizes[state.range(0)];
    const size_t bytes = size_t{size[0]} * size[1] * 3;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
        TIFF* t = TIFFOpen(file.c_str(), "rm");
        if (!t) {
            state.SkipWithError("libtiff could not open the file");
            break;
        }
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

BENCHMARK(BM_load_file_pxcore)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load_file_libtiff)->DenseRange(0, kCount - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    make_files();
    return bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& reporter) {
        for (int k = 0; k < kCount; ++k) {
            const std::string n = std::to_string(k);
            const std::string name = std::to_string(kSizes[k][0]) + "x" + std::to_string(kSizes[k][1]);
            reporter.ratio("TIFF file load, " + name + ", STITCH_TILES 1", "BM_load_file_pxcore/" + n + "/1",
                           "BM_load_file_libtiff/" + n);
            reporter.ratio("TIFF file load, " + name + ", STITCH_TILES 0", "BM_load_file_pxcore/" + n + "/0",
                           "BM_load_file_libtiff/" + n);
        }
    });
}
