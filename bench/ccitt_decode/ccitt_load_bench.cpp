// Group 4 decode through the exported load road: a 300 dpi letter page (2550 x 3300) of text-like
// lines, written by libtiff at start-up as one G4 strip in a TIFF held in memory; pxcore's
// PX_load_mem (the finished library) into a 1-bit image against libtiff's TIFFReadEncodedStrip of
// the same file into packed rows. The ratio ours / libtiff (best of the repetitions) is printed.
//
//   taskset -c 3 build/bench/ccitt_decode/ccitt_load_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../common/libtiff_memory.h"
#include "../common/libtiff_page.h"

namespace {

constexpr uint32_t kWidth = 2550;
constexpr uint32_t kHeight = 3300;

using bench_picture::memory_file;

memory_file g_file;

// Lines of "words": glyph cells with a few vertical and horizontal strokes each, as 10 pt text.
void make_file() {
    const size_t stride = (kWidth + 7) / 8;
    std::vector<uint8_t> page(stride * kHeight, 0);
    auto black = [&](uint32_t x, uint32_t y) { page[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7)); };
    uint32_t s = 12345;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (uint32_t line = 150; line + 40 < kHeight - 150; line += 50) {
        for (uint32_t x = 150; x + 30 < kWidth - 150;) {
            const uint32_t glyphs = 2 + next() % 8;
            for (uint32_t g = 0; g < glyphs && x + 30 < kWidth - 150; ++g, x += 24) {
                const uint32_t bits = next();
                for (uint32_t y = line; y < line + 34; ++y) {
                    for (int k = 0; k < 3; ++k)
                        if (bits & (1u << k))
                            for (uint32_t w = 0; w < 4; ++w) black(x + 2 + 7 * k + w, y);
                }
                for (int k = 0; k < 3; ++k)
                    if (bits & (8u << k))
                        for (uint32_t y = line + 15 * k; y < line + 15 * k + 4; ++y)
                            for (uint32_t xx = x + 2; xx < x + 20; ++xx) black(xx, y);
            }
            x += 24;
        }
    }
    TIFF* t = g_file.open("w");
    bench_picture::libtiff_g4_page(t, kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) TIFFWriteScanline(t, page.data() + y * stride, y, 0);
    TIFFClose(t);
    std::fprintf(stderr, "file %ux%u G4: %zu bytes\n", kWidth, kHeight, g_file.data.size());
}

// Both sides must decode the same page before their times mean anything: every row pxcore loads
// against libtiff's strip (pxcore's 1-bit pages may hold white as 1, so a page inverted as a
// whole counts as the same).
void check_same_page() {
    TIFF* t = g_file.open("rm");
    const size_t stride = (kWidth + 7) / 8;
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(t)));
    const bool read = TIFFReadEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
    TIFFClose(t);
    HIORRA image = nullptr;
    if (!read || PX_load_mem(g_file.data.data(), static_cast<int64_t>(g_file.data.size()), 1, 1, &image) != 0) {
        std::fprintf(stderr, "page check: a side could not decode the page\n");
        return;
    }
    std::vector<uint8_t> row(stride + 8);
    int64_t plain = 0, inverted = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        PX_DIB_row_get(image, 0, y, kWidth, row.data(), PX_PIXEL_FORMAT_PACKED);
        const uint8_t* ref = strip.data() + y * stride;
        bool same = true, opposite = true;
        for (size_t i = 0; i < stride; ++i) {
            const uint8_t mask =
                i + 1 < stride || kWidth % 8 == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - kWidth % 8));
            same = same && ((row[i] ^ ref[i]) & mask) == 0;
            opposite = opposite && ((row[i] ^ ref[i] ^ 0xFF) & mask) == 0;
        }
        plain += same;
        inverted += opposite;
    }
    PX_image_delete(image);
    const bool ok = plain == kHeight || inverted == kHeight;
    std::fprintf(stderr, "page check: %s (%lld of %u rows as libtiff's)\n", ok ? "same page" : "PAGES DIFFER",
                 static_cast<long long>(std::max(plain, inverted)), kHeight);
}

void BM_g4_pxcore(benchmark::State& state) {
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_mem(g_file.data.data(), static_cast<int64_t>(g_file.data.size()), 1, 1, &image) != 0 || !image) {
            state.SkipWithError("pxcore could not load the page");
            break;
        }
        benchmark::DoNotOptimize(image);
        PX_image_delete(image);
    }
}

void BM_g4_libtiff(benchmark::State& state) {
    for (auto _ : state) {
        TIFF* t = g_file.open("rm");
        std::vector<uint8_t> out(static_cast<size_t>(TIFFStripSize(t)));
        if (TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size())) < 0) {
            state.SkipWithError("libtiff failed");
        }
        TIFFClose(t);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_g4_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_g4_libtiff)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    make_file();
    check_same_page();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("G4 load pxcore/libtiff", "BM_g4_pxcore", "BM_g4_libtiff");
    benchmark::Shutdown();
    return 0;
}
