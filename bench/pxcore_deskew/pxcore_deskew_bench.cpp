// The skew angle of an A4 page at 300 dpi (2480 x 3508, a text page rendered by pango-view, turned
// by 3 degrees and made 1-bit by ImageMagick into a scratch folder) beside leptonica's pixFindSkew
// on the same page in the same process. Ours is timed through the exported PX_IP_deskew_angle_find
// and through the detector right under it, on a run-ends page made from the same pixels. Run with
// --benchmark_repetitions=5 under `taskset -c <cpu>`; the ratios printed at the end compare the
// fastest repetition of each side.
#include <allheaders.h>
#include <benchmark/benchmark.h>
#include <pxcore/pxprocess.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/scratch_folder.h"
#include "ip_deskew.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

namespace {

PIX* g_pix = nullptr;
HIORRA g_page = nullptr;

// Renders the page; false when a tool is missing.
bool make_page(const bench_picture::scratch_folder& folder) {
    std::string text;
    const char* words[] = {"the",   "of",   "and",  "to",   "in",   "is",  "that", "for", "it",   "as",
                           "was",   "with", "be",   "by",   "on",   "not", "this", "are", "from", "at",
                           "which", "but",  "have", "they", "were", "one", "all",  "can", "more", "when"};
    uint32_t seed = 7;
    for (int paragraph = 0; paragraph < 15; ++paragraph) {
        for (int i = 0; i < 70; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))];
            text += ' ';
        }
        text += ".\n\n";
    }
    const std::string source = folder.write("text.txt", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string png = folder.path() + "/text.png", pbm = folder.path() + "/page.pbm";
    const std::string render =
        "pango-view --font 'DejaVu Serif 10' --dpi 300 --width=520 --margin=40 --wrap=word -q -o '" + png + "' '" +
        source + "' && convert '" + png +
        "' -background white -rotate 3 -gravity center -extent 2480x3508 -threshold 50% '" + pbm + "'";
    if (std::system(render.c_str()) != 0) return false;
    g_pix = pixRead(pbm.c_str());
    if (!g_pix || pixGetDepth(g_pix) != 1) return false;
    // The same pixels as a run-ends page, ink at 0.
    const int64_t w = pixGetWidth(g_pix), h = pixGetHeight(g_pix);
    PXDIB* dib =
        DIB_object_create(w, h, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(std::vector<int64_t>{1}.data(), 1));
    dib->RasterAlloc();
    std::vector<uint8_t> row(static_cast<std::size_t>(w));
    for (int64_t y = 0; y < h; ++y) {
        const l_uint32* line = pixGetData(g_pix) + y * pixGetWpl(g_pix);
        for (int64_t x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = GET_DATA_BIT(line, x) ? 0 : 1;
        dib->RowSegmentSet(0, y, w, row.data(), w, PX_PIXEL_UNPACKED);
    }
    return ORb_image_create_from_DIB(dib, &g_page) == 0;
}

void ours_api(benchmark::State& state) {
    double angle = 0;
    for (auto _ : state) {
        if (PX_IP_deskew_angle_find(g_page, &angle) != 0) {
            state.SkipWithError("PX_IP_deskew_angle_find failed");
            return;
        }
        benchmark::DoNotOptimize(angle);
    }
    state.counters["angle"] = angle;
}

void ours_detect(benchmark::State& state) {
    double angle = 0;
    for (auto _ : state) {
        angle = ORb_IP_deskew_angle_detect(page_dib(g_page));
        benchmark::DoNotOptimize(angle);
    }
    state.counters["angle"] = angle;
}

void peer_find_skew(benchmark::State& state) {
    l_float32 angle = 0, confidence = 0;
    for (auto _ : state) {
        if (pixFindSkew(g_pix, &angle, &confidence) != 0) {
            state.SkipWithError("pixFindSkew failed");
            return;
        }
        benchmark::DoNotOptimize(angle);
    }
    state.counters["angle"] = angle;
}

BENCHMARK(ours_api)->Name("ours_api/deskew_angle")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours_detect)->Name("ours_detect/deskew_angle")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_find_skew)->Name("peer/pixFindSkew")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "pxcore_deskew_bench: library start-up failed\n");
        return 1;
    }
    setMsgSeverity(L_SEVERITY_NONE);
    const bench_picture::scratch_folder folder("pxdeskew");
    if (folder.path().empty() || !make_page(folder)) {
        std::fprintf(stderr, "pxcore_deskew_bench: the page could not be made (pango-view and ImageMagick)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PX_IP_deskew_angle_find / pixFindSkew", "ours_api/deskew_angle", "peer/pixFindSkew");
    reporter.ratio("ORb_IP_deskew_angle_detect / pixFindSkew", "ours_detect/deskew_angle", "peer/pixFindSkew");
    pixDestroy(&g_pix);
    return 0;
}
