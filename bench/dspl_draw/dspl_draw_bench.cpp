// The draw driver on a 6000 x 4000 RGB picture (8 bits a sample, a smooth picture with noise):
// iPX_dspl_image_draw fitting it into a 1024 x 768 stand-in window, and a redraw of the window at
// zoom 1 scrolled to a new place each time; beside the vips program's `thumbnail` of the same
// picture to 1024 x 768 with one thread (VIPS_CONCURRENCY=1) and its `copy` of the file for its
// start and I/O: the ratio printed compares ours with the thumbnail less the copy. Run with
// --benchmark_repetitions=5 under `taskset -c <cpu>`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../common/best_times.h"
#include "../common/photo_like_dib.h"
#include "../common/vips_program_files.h"
#include "dspl_draw.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "platform/user/user.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kW = 6000, kH = 4000;
constexpr int kWindowW = 1024, kWindowH = 768;

struct scene {
    HIORRA page = nullptr;
    win::HWND window = nullptr;
    scene() {
        page = bench_picture::photo_like_page(kW, kH);
        win::WNDCLASSA wc{};
        wc.lpfnWndProc = win::DefWindowProcA;
        wc.hInstance = win::GetModuleHandleA(nullptr);
        wc.lpszClassName = "PXDrawBench";
        win::RegisterClassA(&wc);
        window = win::CreateWindowExA(0, "PXDrawBench", "", 0, 0, 0, kWindowW, kWindowH, nullptr, nullptr, wc.hInstance,
                                      nullptr);
    }
    bool draw(int32_t group) {
        win::HDC dc = win::GetDC(window);
        const bool ok = iPX_dspl_image_draw(page, group, window, dc, nullptr) == 0;
        win::ReleaseDC(window, dc);
        return ok;
    }
};
scene& the_scene() {
    static scene s;
    return s;
}

void ours_fit_draw(benchmark::State& state) {
    scene& s = the_scene();
    iPX_dspl_layout_set(s.page, 0, 0x08, nullptr, nullptr, nullptr, 0, 0, 0, 0);  // best fit
    for (auto _ : state)
        if (!s.draw(0)) {
            state.SkipWithError("iPX_dspl_image_draw failed");
            return;
        }
}
BENCHMARK(ours_fit_draw)->Unit(benchmark::kMillisecond)->UseRealTime();

void ours_scrolled_redraw(benchmark::State& state) {
    scene& s = the_scene();
    iPX_dspl_layout_set(s.page, 1, 0x08, nullptr, nullptr, nullptr, 3, 0, 0, 0);  // the picture's own size
    int64_t step = 0;
    for (auto _ : state) {
        PXDsplScroll out;
        step = (step + 1) % 16;
        iPX_dspl_scroll_to_ex(s.page, 1, s.window, step * 300, step * 200, &out, 0);
        if (!s.draw(1)) {
            state.SkipWithError("iPX_dspl_image_draw failed");
            return;
        }
    }
}
BENCHMARK(ours_scrolled_redraw)->Unit(benchmark::kMillisecond)->UseRealTime();

bench_picture::vips_program_files& shared() {
    static bench_picture::vips_program_files f("dspl-draw-bench", page_dib(the_scene().page), kW, kH);
    return f;
}

void peer_vips_thumbnail(benchmark::State& state) {
    bench_picture::time_peer(state, {"/usr/bin/vips", "thumbnail", shared().in(), shared().out(),
                                     std::to_string(kWindowW), "--height", std::to_string(kWindowH)});
}
BENCHMARK(peer_vips_thumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

void peer_vips_copy(benchmark::State& state) { shared().time_copy(state); }
BENCHMARK(peer_vips_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "dspl_draw_bench: library start-up failed\n");
        return 1;
    }
    setenv("VIPS_CONCURRENCY", "1", 1);
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("fit-to-window draw / vips thumbnail (one thread)", "ours_fit_draw", "peer_vips_thumbnail");
    const double ours = reporter.best("ours_fit_draw"), thumb = reporter.best("peer_vips_thumbnail"),
                 copy = reporter.best("peer_vips_copy"), scrolled = reporter.best("ours_scrolled_redraw");
    if (ours > 0 && thumb > copy && copy > 0)
        std::printf("ratio fit-to-window draw / (vips thumbnail - vips copy) %.2f (best %.2f / %.2f ms)\n",
                    ours / (thumb - copy), ours, thumb - copy);
    if (scrolled > 0) std::printf("scrolled redraw at zoom 1: best %.2f ms\n", scrolled);
    return 0;
}
