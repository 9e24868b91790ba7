// A thumbnail window filled from a folder of 100 two-megapixel JPEGs (1632 x 1224, made by
// ImageMagick at start, no stored thumbnails), 64 x 64 icons: the folder append of a fresh window
// each iteration, beside vipsthumbnail making 64 x 64 thumbnails of the same files in one run on
// one thread (VIPS_CONCURRENCY=1), or ImageMagick's convert -thumbnail on one thread when vips is
// not installed. The ratio printed is ours / the peer. Run with --benchmark_repetitions=5 under
// `taskset -c <cpu>`.
#include <benchmark/benchmark.h>

#include <pxcore/pxgui.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "gui_windows.h"
#include "io/load_roads.h"
#include "platform/user/user.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int kFiles = 100;

struct pictures {
    bench_picture::scratch_folder folder{"gui-thumbnails-bench"};
    bench_picture::scratch_folder out{"gui-thumbnails-peer"};
    std::vector<std::string> files;
    bool ok = false;
    pictures() {
        if (folder.path().empty() || out.path().empty()) return;
        const std::string base = folder.path() + "/base.ppm";
        // A smooth picture with noise, shifted for each file so that no two are the same.
        if (std::system(("convert -size 1632x1224 gradient:'#204080'-'#e0c060' -attenuate 0.4 +noise Gaussian " + base +
                         " >/dev/null 2>&1")
                            .c_str()) != 0)
            return;
        for (int i = 0; i < kFiles; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/p%03d.jpg", i);
            files.push_back(folder.path() + name);
            const std::string roll = "+" + std::to_string(i * 13) + "+" + std::to_string(i * 7);
            if (std::system(("convert " + base + " -roll " + roll + " -quality 90 " + files.back() + " >/dev/null 2>&1")
                                .c_str()) != 0)
                return;
        }
        std::remove(base.c_str());
        ok = true;
    }
};
pictures& the_pictures() {
    static pictures p;
    return p;
}

void ours_folder_append(benchmark::State& state) {
    pictures& p = the_pictures();
    if (!p.ok) {
        state.SkipWithError("the pictures could not be made");
        return;
    }
    for (auto _ : state) {
        void* window = nullptr;
        PX_GUI_thumbnail_window_create_ex(nullptr, win::WS_VISIBLE, "bench", 0, 0, 800, 600, &window);
        if (!window || PX_GUI_thumbnail_dir_append(window, p.folder.path().c_str(), "*.jpg") != 0) {
            state.SkipWithError("the folder append failed");
            return;
        }
        int32_t pages = 0;
        if (PX_GUI_thumbnail_data_get(window, kFiles - 1, 0, &pages) != 0 || pages != 1) {
            state.SkipWithError("not every file became an icon");
            return;
        }
        win::DestroyWindow(static_cast<win::HWND>(window));
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(ours_folder_append)->Unit(benchmark::kMillisecond)->UseRealTime();

bool vips_installed() { return ::access("/usr/bin/vipsthumbnail", X_OK) == 0; }

void peer_thumbnails(benchmark::State& state) {
    pictures& p = the_pictures();
    if (!p.ok) {
        state.SkipWithError("the pictures could not be made");
        return;
    }
    std::vector<std::string> argv;
    if (vips_installed()) {
        argv = {"/usr/bin/vipsthumbnail", "-s", "64x64", "-o", p.out.path() + "/%s.jpg"};
        argv.insert(argv.end(), p.files.begin(), p.files.end());
    } else {
        argv = {"/usr/bin/convert", "-limit", "thread", "1"};
        argv.insert(argv.end(), p.files.begin(), p.files.end());
        argv.insert(argv.end(), {"-thumbnail", "64x64", p.out.path() + "/t%03d.jpg"});
    }
    bench_picture::time_peer(state, argv);
}
BENCHMARK(peer_thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0 || iPX_GUI_thumbnail_class_register() != 0) {
        std::fprintf(stderr, "gui_thumbnails_bench: library start-up failed\n");
        return 1;
    }
    IO_page_hooks_ensure();
    setenv("VIPS_CONCURRENCY", "1", 1);
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio(
        std::string("100-JPEG folder append / ") + (vips_installed() ? "vipsthumbnail" : "convert -thumbnail"),
        "ours_folder_append", "peer_thumbnails");
    return 0;
}
