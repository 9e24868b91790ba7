// The save road a user takes: PX_fltr_save_mem of a 12-megapixel (4000 x 3000) RGB page as JFIF,
// baseline 4:2:0 at quality 75 and 90, with the standard Huffman tables and with optimised ones
// (ENTROPY_OPTIMIZE), against libjpeg-turbo (its vector code, islow DCT, optimize_coding for
// optimised tables) on the same pixels in the same run. The page is made before any timing.
// pxcore_scalar: our vector paths off (PX_util_MMX_usage_set(0)). Run with
// --benchmark_repetitions=5 and taskset on one CPU; the ratio lines take the best repetition.
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "encode_picture.h"

namespace {

using jpeg_encode_picture::kHeight;
using jpeg_encode_picture::kWidth;

constexpr uint32_t kJfif = 21;

HIORRA g_page = nullptr;

// The picture as a 24-bit RGB page.
bool make_page() {
    if (PX_image_create_DIB(kWidth, kHeight, 24, nullptr, 0, &g_page) != 0 || !g_page) return false;
    const std::vector<uint8_t>& px = jpeg_encode_picture::source_pixels();
    for (int y = 0; y < kHeight; ++y) {
        void* row = nullptr;
        if (PX_image_DIB_raster_pntr_get(g_page, y, &row) != 0 || !row) return false;
        std::memcpy(row, px.data() + static_cast<size_t>(y) * kWidth * 3, size_t{kWidth} * 3);
    }
    return true;
}

// Arguments: quality, optimised tables, vector switch.
void BM_PX_fltr_save_mem(benchmark::State& state) {
    PX_fltr_ctrl_set(kJfif, "QUALITY", static_cast<uint64_t>(state.range(0)), 4);
    PX_fltr_ctrl_set(kJfif, "DECIMATION_TYPE", 3, 2);  // 4:2:0
    PX_fltr_ctrl_set(kJfif, "ENTROPY_OPTIMIZE", static_cast<uint64_t>(state.range(1)), 4);
    PX_util_MMX_usage_set(static_cast<int32_t>(state.range(2)));
    std::vector<uint8_t> out(64u << 20);
    int64_t size = 0;
    for (auto _ : state) {
        if (PX_fltr_save_mem(g_page, out.data(), 0, static_cast<int64_t>(out.size()), kJfif, 1, 0, &size) != 0) {
            state.SkipWithError("PX_fltr_save_mem failed");
            break;
        }
    }
    PX_util_MMX_usage_set(1);
    PX_fltr_ctrl_set(kJfif, "ENTROPY_OPTIMIZE", 0, 4);
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
    state.counters["file_bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_PX_fltr_save_mem)
    ->Args({75, 0, 1})
    ->Args({90, 0, 1})
    ->Args({75, 1, 1})
    ->Args({90, 1, 1})
    ->Args({75, 0, 0})
    ->Args({90, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (!make_page()) {
        std::fprintf(stderr, "jpeg_save_bench: the page could not be made\n");
        return 1;
    }
    jpeg_encode_picture::libjpeg_turbo_register("BM_libjpeg_turbo");
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string q : {"75", "90"}) {
        reporter.ratio("PX_fltr_save_mem / libjpeg-turbo q" + q, "BM_PX_fltr_save_mem/" + q + "/0/1",
                       "BM_libjpeg_turbo/" + q + "/0");
        reporter.ratio("PX_fltr_save_mem optimised tables / libjpeg-turbo optimize_coding q" + q,
                       "BM_PX_fltr_save_mem/" + q + "/1/1", "BM_libjpeg_turbo/" + q + "/1");
        reporter.ratio("PX_fltr_save_mem (vector off) / libjpeg-turbo q" + q, "BM_PX_fltr_save_mem/" + q + "/0/0",
                       "BM_libjpeg_turbo/" + q + "/0");
    }
    PX_image_delete(g_page);
    benchmark::Shutdown();
    return 0;
}
