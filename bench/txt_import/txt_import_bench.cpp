// A 50-page text file made into 1-bit pages by the TXT filter (each page loaded through the load
// road with the format named) against pango-view rendering the same pages' lines in Liberation
// Mono 10 at 200 dpi; and StretchDIBits (COLORONCOLOR) of a 4960 x 7016 24-bit page to half its
// size against `vips resize --kernel nearest` with VIPS_CONCURRENCY=1, in the same run. The
// ratios ours / peer are printed at the end.
//
//   taskset -c 3 build/bench/txt_import/txt_import_bench
#include <benchmark/benchmark.h>

#include <pxcore/pxfile.h>
#include <pxcore/pximage.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "io/format_ids.h"
#include "platform/gdi/gdi.h"
#include "runtime/lib_startup.h"

namespace {

// The page loop in BM_txt_pxcore and the page files for pango-view both run to this count, so the
// two sides handle the same number of pages.
constexpr int kPages = 50;
// The report carries no page breaks of its own, so this has to equal the lines the TXT filter sets
// on a page; otherwise page p of the report and the peer's file p hold different lines.
constexpr int kLinesPerPage = 54;  // at 10 points, 200 dpi, 1-inch margins
constexpr int kWidth = 4960, kHeight = 7016;

// Made before main runs; an empty path means there is no folder, which main checks before anything
// is written.
bench_picture::scratch_folder g_dir("txt_import");
std::string g_text_path;
std::vector<std::string> g_page_paths;
std::string g_page_v, g_half_v;
// The source of StretchDIBits: rows bottom-up, samples in blue, green, red order. Filled once and
// only read while timing.
std::vector<uint8_t> g_bits;

// Has to run before the benchmarks, which read the paths and pixels from the globals filled here.
void files_make() {
    std::string all;
    for (int p = 0; p < kPages; ++p) {
        std::string page;
        for (int l = 0; l < kLinesPerPage; ++l) {
            const int n = p * kLinesPerPage + l;
            page += "Line " + std::to_string(n) + ":   some words of a report, " +
                    std::string(static_cast<size_t>(n % 37), 'x') + " and a number " +
                    std::to_string(n * 7919 % 100000) + "\n";
        }
        all += page;
        g_page_paths.push_back(g_dir.path() + "/page" + std::to_string(p + 1) + ".txt");
        std::ofstream(g_page_paths.back(), std::ios::binary) << page;
    }
    g_text_path = g_dir.path() + "/report.txt";
    std::ofstream(g_text_path, std::ios::binary) << all;

    // The 24-bit page, bottom-up as a DIB and as a vips file for the peer.
    const int64_t stride = ((int64_t{kWidth} * 24 + 31) / 32) * 4;
    // DIB rows are padded to 4 bytes; here 4960 * 24 bits is exactly 14880 bytes, so there is no
    // padding, but another width could need it.
    g_bits.resize(static_cast<size_t>(stride * kHeight));
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    // Flips the rows and swaps red with blue: the first byte of the DIB's last row (7015) is the
    // blue sample, rgb[2], of the picture's top left pixel.
    for (int64_t y = 0; y < kHeight; ++y)
        for (int64_t x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k)
                g_bits[static_cast<size_t>((kHeight - 1 - y) * stride + 3 * x + k)] =
                    rgb[static_cast<size_t>((y * kWidth + x) * 3 + 2 - k)];
    const std::string ppm = g_dir.path() + "/page.ppm";
    {
        // The inner block closes the stream, so the PPM is complete on disk before vips reads it.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    g_page_v = g_dir.path() + "/page.v";
    g_half_v = g_dir.path() + "/half.v";
    bench_picture::run_quiet({"/usr/bin/vips", "copy", ppm, g_page_v});
}

void BM_txt_pxcore(benchmark::State& state) {
    for (auto _ : state) {
        // Pages count from 1. Every load names the whole report again, so finding page p in it is
        // part of the time.
        for (int p = 1; p <= kPages; ++p) {
            HIORRA image = nullptr;
            if (PX_fltr_load_file_format(FMT_TXT, g_text_path.c_str(), p, &image) != 0) {
                state.SkipWithError("load failed");
                return;
            }
            // Freed inside the loop, so releasing the page is timed too and the 50 pages never
            // pile up.
            PX_image_delete(image);
        }
    }
}

// Starts one program per page, so process start and PNG writing are part of the peer's time. Each
// page overwrites the same output file.
void BM_txt_pango_view(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& page : g_page_paths) {
            if (bench_picture::run_quiet({"/usr/bin/pango-view", "--font=Liberation Mono 10", "--dpi=200",
                                          "--antialias=none", "-q", "-o", g_dir.path() + "/page.png", page}) != 0) {
                state.SkipWithError("pango-view failed");
                return;
            }
        }
    }
}

void BM_stretch_pxcore(benchmark::State& state) {
    using namespace win;
    // A header alone is enough: 24-bit BI_RGB has no colour table to follow it.
    struct {
        BITMAPINFOHEADER h;
    } src{}, dst{};
    // The positive height declares the rows bottom-up, matching the layout of g_bits.
    src.h = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    dst.h = {sizeof(BITMAPINFOHEADER), kWidth / 2, kHeight / 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    HBITMAP half = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&dst), DIB_RGB_COLORS, nullptr, nullptr, 0);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, half);
    // COLORONCOLOR drops pixels without averaging, the counterpart of the peer's nearest kernel.
    SetStretchBltMode(dc, COLORONCOLOR);
    for (auto _ : state) {
        StretchDIBits(dc, 0, 0, kWidth / 2, kHeight / 2, 0, 0, kWidth, kHeight, g_bits.data(),
                      reinterpret_cast<BITMAPINFO*>(&src), DIB_RGB_COLORS, SRCCOPY);
    }
    // The old bitmap goes back first, because a bitmap must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(half);
    ReleaseDC(nullptr, screen);
}

void BM_stretch_vips(benchmark::State& state) {
    bench_picture::time_runs(state, {"/usr/bin/vips", "resize", g_page_v, g_half_v, "0.5", "--kernel", "nearest"});
}

// Wall time is used because the peers work in child processes, whose processor time is not counted
// for this one. One iteration is already a pass over all 50 pages.
BENCHMARK(BM_txt_pxcore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->Iterations(1);
BENCHMARK(BM_txt_pango_view)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->Iterations(1);
BENCHMARK(BM_stretch_pxcore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_stretch_vips)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    // Set before any vips process starts, since children inherit the environment.
    setenv("VIPS_CONCURRENCY", "1", 1);
    if (iPX_library_startup() != 0 || g_dir.path().empty()) {
        std::fprintf(stderr, "txt_import_bench: set-up failed\n");
        return 1;
    }
    files_make();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("50 text pages ours / pango-view", "BM_txt_pxcore", "BM_txt_pango_view");
    reporter.ratio("StretchDIBits nearest ours / vips resize", "BM_stretch_pxcore", "BM_stretch_vips");
    benchmark::Shutdown();
    return 0;
}
