// A 1000 x 1000 RGB page (8 bits a sample, a smooth picture with noise) enlarged 4 times by the
// bilinear method through PXPage_display_to_DIB into a 24-bit bottom-up bitmap, beside the vips
// program's `resize 4 --kernel linear` on the same picture with one thread (VIPS_CONCURRENCY=1),
// and its `copy` of the same file for its start and I/O: the ratio printed compares ours with the
// resize less the copy. Also the peak memory of a fit-to-window reduction of a 1500 x 20,000
// 16-bit grey page to 75 x 1000 into 24 bits (the general area scaler, whose row source keeps the
// page's rows converted to 8 bits in blocks of 256), as the counter "peak_MiB" above the resident
// size before the run. Run with --benchmark_repetitions=5 under `taskset -c <cpu>`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like_dib.h"
#include "../common/proc_status.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "../common/vips_program_files.h"
#include "dspl_bitmap_writer.h"
#include "dspl_exporter.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kSide = 1000;
constexpr int64_t kScale = 4;
constexpr int64_t kOut = kSide * kScale;

// A bitmap of the tile's size and the state of a draw without display tables.
struct target {
    std::vector<uint8_t> bits;
    PXDsplBuffer buffer{};
    PXDsplStageState stage{};
    target(int64_t w, int64_t h) {
        const int64_t stride = PXBitmapWriter_stride(w, 24);
        bits.resize(static_cast<size_t>(stride * h));
        buffer.bits_per_pixel = 24;
        buffer.width = static_cast<int32_t>(w);
        buffer.rows = static_cast<int32_t>(h);
        buffer.pixels = bits.data();
        buffer.pixel_size = static_cast<int32_t>(bits.size());
        for (int k = 0; k < 256; ++k)
            stage.lut_red[k] = stage.lut_green[k] = stage.lut_blue[k] = static_cast<uint8_t>(k);
    }
    bool draw(HIORRA page, int64_t w, int64_t h, int32_t antialias) {
        PXDsplGroup group;
        group.image_rect = PXDsplRect{0, 0, page_dib(page)->WidthGet(), page_dib(page)->HeightGet()};
        group.antialias = antialias;
        const PXDsplRect tile{0, 0, w, h};
        return PXPage_display_to_DIB(page_of(page), &group, &tile, &tile, &stage, nullptr, &buffer, nullptr, nullptr,
                                     &group) == 0;
    }
};

// First, while the process's heap is still small: the peak then counts what the draw allocates.
void ours_fit_20000_rows(benchmark::State& state) {
    constexpr int64_t w = 1500, h = 20000, W = 75, H = 1000;
    PXDIB* dib = DIB_object_create(w, h, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 16));
    dib->RasterAlloc();
    for (int64_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint16_t*>(dib->RowPtrGetForWrite(y));
        for (int64_t x = 0; x < w; ++x) row[x] = static_cast<uint16_t>((x * 40 + y * 3) & 0xFFFF);
    }
    HIORRA page = nullptr;
    ORb_image_create_from_DIB(dib, &page);
    target t(W, H);
    long peak = 0;
    for (auto _ : state) {
        bench_picture::peak_reset("self");
        const long before = bench_picture::status_kib("self", "VmRSS:");
        if (!t.draw(page, W, H, 0x10000)) {
            state.SkipWithError("PXPage_display_to_DIB failed");
            return;
        }
        peak = std::max(peak, bench_picture::status_kib("self", "VmHWM:") - before);
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    iPX_image_delete(page);
}
BENCHMARK(ours_fit_20000_rows)->Unit(benchmark::kMillisecond)->UseRealTime();

void ours_bilinear(benchmark::State& state) {
    HIORRA page = bench_picture::photo_like_page(kSide, kSide);
    target t(kOut, kOut);
    for (auto _ : state) {
        if (!t.draw(page, kOut, kOut, 0x1000)) {
            state.SkipWithError("PXPage_display_to_DIB failed");
            return;
        }
        benchmark::DoNotOptimize(t.bits.data());
    }
    state.SetBytesProcessed(state.iterations() * kOut * kOut * 3);
}
BENCHMARK(ours_bilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

bench_picture::vips_program_files& shared() {
    static bench_picture::vips_program_files f("dspl-bilinear-bench", bench_picture::photo_like_dib(kSide, kSide),
                                               kSide, kSide);
    return f;
}

void peer_vips_resize(benchmark::State& state) {
    bench_picture::time_peer(state,
                             {"/usr/bin/vips", "resize", shared().in(), shared().out(), "4", "--kernel", "linear"});
}
BENCHMARK(peer_vips_resize)->Unit(benchmark::kMillisecond)->UseRealTime();

void peer_vips_copy(benchmark::State& state) { shared().time_copy(state); }
BENCHMARK(peer_vips_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "dspl_bilinear_bench: library start-up failed\n");
        return 1;
    }
    setenv("VIPS_CONCURRENCY", "1", 1);
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PXPage_display_to_DIB bilinear 4x / vips resize --kernel linear (one thread)", "ours_bilinear",
                   "peer_vips_resize");
    // The resize's own work: its run less the copy's start and I/O.
    const double ours = reporter.best("ours_bilinear"), resize = reporter.best("peer_vips_resize"),
                 copy = reporter.best("peer_vips_copy");
    if (ours > 0 && resize > copy && copy > 0)
        std::printf("ratio PXPage_display_to_DIB bilinear 4x / (vips resize - vips copy) %.2f (best %.2f / %.2f ms)\n",
                    ours / (resize - copy), ours, resize - copy);
    return 0;
}
