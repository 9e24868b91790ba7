// Loading a Group 4 MO:DCA page of 300 dpi A4 (2480 x 3508, text netpbm draws): libtiff writes the
// page as one G4 strip of a TIFF in memory at start-up, and the strip's coded bytes are wrapped as
// the image segment of a MO:DCA document (Image Picture Data fields of 8000 bytes). pxcore's
// PX_load_mem of the document (the finished library) against libtiff's TIFFReadEncodedStrip of the
// TIFF, in the same run; the ratio ours / libtiff (best of the repetitions) is printed, and beside
// it the ratio to our own load of the TIFF (the same decoder without the MO:DCA framing).
//
//   taskset -c 3 build/bench/ioca_decode/ioca_load_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/libtiff_memory.h"
#include "../common/libtiff_page.h"
#include "../common/scratch_folder.h"
#include "ioca_bytes_testing.h"

namespace {

constexpr uint32_t kWidth = 2480;
constexpr uint32_t kHeight = 3508;

bench_picture::memory_file g_tiff;
std::vector<uint8_t> g_modca;

// The page as PBM rows (1 bits black): lines of text from pbmtext, enlarged to about 10 point.
std::vector<uint8_t> text_page() {
    bench_picture::scratch_folder dir("pxiocabench");
    const std::string text = dir.path() + "/page.txt", pbm = dir.path() + "/page.pbm";
    if (FILE* f = std::fopen(text.c_str(), "w")) {
        for (int i = 0; i < 70; ++i)
            std::fprintf(f, "%02d  Print streams carry their images in self-defining fields, line %d of the page\n", i,
                         i * 37 % 101);
        std::fclose(f);
    }
    const std::string make = "pbmtext -builtin fixed < " + text +
                             " | pamenlarge 3 | pnmpad -white -left 120 -top 150 " +
                             "-right 4000 -bottom 4000 | pamcut -left 0 -top 0 -width " + std::to_string(kWidth) +
                             " -height " + std::to_string(kHeight) + " > " + pbm;
    std::vector<uint8_t> rows;
    if (std::system(make.c_str()) != 0) return rows;
    FILE* f = std::fopen(pbm.c_str(), "rb");
    if (!f) return rows;
    unsigned w = 0, h = 0;
    if (std::fscanf(f, "P4 %u %u", &w, &h) == 2 && w == kWidth && h == kHeight) {
        std::fgetc(f);
        rows.resize(size_t{(kWidth + 7) / 8} * kHeight);
        if (std::fread(rows.data(), 1, rows.size(), f) != rows.size()) rows.clear();
    }
    std::fclose(f);
    return rows;
}

bool make_files() {
    const std::vector<uint8_t> page = text_page();
    if (page.empty()) return false;
    const size_t stride = (kWidth + 7) / 8;
    TIFF* t = g_tiff.open("w");
    bench_picture::libtiff_g4_page(t, kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(page.data() + y * stride), y, 0);
    TIFFClose(t);
    t = g_tiff.open("rm");
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(t);
    ioca_testing::segment_spec s;
    s.width = kWidth;
    s.height = kHeight;
    s.xres = s.yres = 3000;
    s.data = strip;
    g_modca = ioca_testing::modca({ioca_testing::segment(s)});
    std::fprintf(stderr, "G4 %ux%u: TIFF %zu bytes, MO:DCA %zu bytes\n", kWidth, kHeight, g_tiff.data.size(),
                 g_modca.size());
    return true;
}

// Both sides decode the same page before their times mean anything: every row of our load against
// libtiff's strip (our 1-bit pages may hold white as 1: a page inverted as a whole counts as the same).
bool same_page() {
    TIFF* t = g_tiff.open("rm");
    const size_t stride = (kWidth + 7) / 8;
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(t)));
    const bool read = TIFFReadEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
    TIFFClose(t);
    HIORRA image = nullptr;
    if (!read || PX_load_mem(g_modca.data(), static_cast<int64_t>(g_modca.size()), 1, 1, &image) != 0) return false;
    std::vector<uint8_t> row(stride + 8);
    uint32_t plain = 0, inverted = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        PX_DIB_row_get(image, 0, y, kWidth, row.data(), PX_PIXEL_FORMAT_PACKED);
        const uint8_t* ref = strip.data() + y * stride;
        bool a = true, b = true;
        for (size_t i = 0; i < stride; ++i) {
            const auto mask = static_cast<uint8_t>(i + 1 < stride || kWidth % 8 == 0 ? 0xFF : 0xFF << (8 - kWidth % 8));
            a = a && ((row[i] ^ ref[i]) & mask) == 0;
            b = b && ((row[i] ^ ref[i] ^ 0xFF) & mask) == 0;
        }
        plain += a;
        inverted += b;
    }
    PX_image_delete(image);
    return plain == kHeight || inverted == kHeight;
}

void BM_modca_pxcore(benchmark::State& state) {
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_mem(g_modca.data(), static_cast<int64_t>(g_modca.size()), 1, 1, &image) != 0 || !image) {
            state.SkipWithError("pxcore could not load the page");
            break;
        }
        benchmark::DoNotOptimize(image);
        PX_image_delete(image);
    }
}

// The same Group 4 data through our TIFF reader: what the MO:DCA framing costs beside the decoder.
void BM_tiff_pxcore(benchmark::State& state) {
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_mem(g_tiff.data.data(), static_cast<int64_t>(g_tiff.data.size()), 1, 1, &image) != 0 || !image) {
            state.SkipWithError("pxcore could not load the TIFF");
            break;
        }
        benchmark::DoNotOptimize(image);
        PX_image_delete(image);
    }
}

void BM_tiff_libtiff(benchmark::State& state) {
    for (auto _ : state) {
        TIFF* t = g_tiff.open("rm");
        std::vector<uint8_t> out(static_cast<size_t>(TIFFStripSize(t)));
        if (TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size())) < 0)
            state.SkipWithError("libtiff failed");
        TIFFClose(t);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_modca_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tiff_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tiff_libtiff)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    if (!make_files()) {
        std::fprintf(stderr, "the page could not be made (netpbm missing?)\n");
        return 1;
    }
    std::fprintf(stderr, "page check: %s\n", same_page() ? "same page" : "PAGES DIFFER");
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("MO:DCA G4 load pxcore/libtiff", "BM_modca_pxcore", "BM_tiff_libtiff");
    reporter.ratio("MO:DCA G4 load / our TIFF G4 load", "BM_modca_pxcore", "BM_tiff_pxcore");
    benchmark::Shutdown();
    return 0;
}
