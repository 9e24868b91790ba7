// Scale-to-grey of a scan-like A4 page at 300 dpi (2480 x 3508, 1 bit, Group 4) to a third
// (826 x 1169, 16 grey levels) by the run-ends stage, beside ImageMagick's `convert -scale
// 33.333%` and netpbm's `pamscale -linear -reduce 3` on the same page (a PBM file for both). The
// peers are programs: their start and file I/O are timed apart by the same programs doing no
// scaling (`convert page.pbm out.pgm`, `pamtopnm page.pbm`), and the ratios are printed both
// against the whole run and against the run less that part. Ours works on the page loaded once
// (outside the timing) and renders the whole destination as one tile: prepare, maps and weight
// tables, buffer, rows, release. Its memory is reported as the bytes of the tile and the maps and
// as the growth of the process's resident high-water mark over the run. Run with
// --benchmark_repetitions=5 under `taskset -c <cpu>`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/proc_status.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "dspl_format.h"
#include "dspl_group.h"
#include "io/load_roads.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 2480, kHeight = 3508;
constexpr int64_t kOutWidth = kWidth / 3, kOutHeight = kHeight / 3;

struct setup {
    bench_picture::scratch_folder folder{"dspl_scale_grey"};
    std::string tif, pbm;
    HIORRA page = nullptr;
    setup() {
        tif = folder.path() + "/page.tif";
        pbm = folder.path() + "/page.pbm";
        // Blobs of ink like a scanned page, with a frame rule and a line one pixel wide.
        const std::string make =
            "convert -size 620x877 xc: -seed 4 +noise Random -colorspace gray -blur 0x3 -threshold 52% -scale 400% "
            "-crop 2480x3508+0+0 -fill black -draw \"rectangle 100,100 2380,103\" -draw \"line 1240,0 1240,3507\" "
            "-monochrome -compress Group4 " +
            tif + " >/dev/null 2>&1 && convert " + tif + " " + pbm + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        if (iPX_load_file(0, tif.c_str(), 1, &page, nullptr) != 0) page = nullptr;
    }
};
setup& shared() {
    static setup s;
    return s;
}

void ours_scale_to_grey(benchmark::State& state) {
    HIORRA page = shared().page;
    if (!page || ORb_width_get(page) != kWidth || ORb_height_get(page) != kHeight) {
        state.SkipWithError("no page");
        return;
    }
    bench_picture::peak_reset("self");
    const long resident = bench_picture::status_kib("self", "VmRSS:");
    int64_t tile_bytes = 0;
    for (auto _ : state) {
        PXDsplGroup group{};
        ORb_dspl_grp_defaults_set(page, 0, &group);
        group.image_rect = {0, 0, kWidth, kHeight};
        group.antialias = 1;
        group.antialias_value1 = 50;
        group.dithering = 4;
        const PXDsplRect destination{0, 0, kOutWidth, kOutHeight};
        PXDsplStageState stage{};
        PXDsplScaleRecord scale{};
        scale.destination_width = kOutWidth;
        scale.destination_height = kOutHeight;
        scale.source_width = kWidth;
        scale.source_height = kHeight;
        PXDsplBuffer* buffer = nullptr;
        const PXDsplRect tile{0, 0, kOutWidth, kOutHeight};
        const bool ok =
            ORb_dspl_stage_prepare(page, 0, nullptr, nullptr, &group, &destination, &stage) == 0 &&
            ORb_dspl_scale_record_prepare(page, 0, &group, &stage, &scale) == 0 &&
            ORb_dspl_stage_buffer_create(page, kOutWidth, kOutHeight, -1, &stage, &buffer) == 0 && buffer &&
            ORb_dspl_stage_rows_render(page, &group, &tile, &stage, &scale, buffer, nullptr, nullptr) == 0 &&
            KR_error_check() == 0 && stage.depth == 4;
        if (buffer) {
            // The tile, the x, y and inverse x maps and the four weight tables.
            int64_t tables = 0;
            const int64_t w0 = kWidth / kOutWidth, h0 = kHeight / kOutHeight;
            for (const int64_t area : {w0 * h0, (w0 + 1) * h0, w0 * (h0 + 1), (w0 + 1) * (h0 + 1)})
                tables += (area + 1) * 4;
            tile_bytes = buffer->pixel_size + (kOutWidth + 1 + kOutHeight + 1 + kWidth) * 4 + tables;
            benchmark::DoNotOptimize(buffer->pixels[0]);
            ORb_dspl_buffer_delete(buffer);
        }
        ORb_dspl_scale_record_release(&scale);
        ORb_dspl_stage_release(&stage);
        if (!ok) {
            state.SkipWithError("the stage failed");
            return;
        }
    }
    state.counters["tile_and_maps_KiB"] = static_cast<double>(tile_bytes) / 1024;
    state.counters["peak_growth_KiB"] =
        static_cast<double>(bench_picture::status_kib("self", "VmHWM:") - std::max(resident, 0L));
}
BENCHMARK(ours_scale_to_grey)->Unit(benchmark::kMillisecond)->UseRealTime();

void peer(benchmark::State& state, const std::vector<std::string>& argv) {
    if (shared().pbm.empty() || !shared().page) {
        state.SkipWithError("no page");
        return;
    }
    bench_picture::time_peer(state, argv);
}

void magick_scale(benchmark::State& state) {
    peer(state, {"/usr/bin/convert", shared().pbm, "-scale", "33.333%", shared().folder.path() + "/magick.pgm"});
}
void magick_io(benchmark::State& state) {
    peer(state, {"/usr/bin/convert", shared().pbm, shared().folder.path() + "/magick_io.pgm"});
}
void pamscale_reduce(benchmark::State& state) {
    peer(state, {"/usr/bin/pamscale", "-linear", "-reduce", "3", shared().pbm});
}
void pamscale_io(benchmark::State& state) { peer(state, {"/usr/bin/pamtopnm", shared().pbm}); }
BENCHMARK(magick_scale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(magick_io)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pamscale_reduce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pamscale_io)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "dspl_scale_grey_bench: library start-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio_to_faster("scale-to-grey", "ours_scale_to_grey", "magick_scale", "convert -scale", "pamscale_reduce",
                             "pamscale");
    const double magick = reporter.best("magick_scale") - reporter.best("magick_io");
    const double pam = reporter.best("pamscale_reduce") - reporter.best("pamscale_io");
    const double ours = reporter.best("ours_scale_to_grey");
    if (ours > 0 && magick > 0)
        std::printf("ratio scale-to-grey / convert -scale less start and I/O %.2f\n", ours / magick);
    if (ours > 0 && pam > 0) std::printf("ratio scale-to-grey / pamscale less start and I/O %.2f\n", ours / pam);
    return 0;
}
