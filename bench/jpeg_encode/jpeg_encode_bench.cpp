// Encoding a 12-megapixel (4000 x 3000) RGB image as baseline 4:2:0 JPEG at quality 75 and 90
// with the standard Huffman tables, and with optimised ones, into memory: our encoder (through its
// codec entry, with the instance's vector switch on and off) and libjpeg-turbo (islow DCT, its
// defaults; optimize_coding for optimised tables) in the same run, then the ratio ours / peer per
// quality (the minimum of the repetitions when run with --benchmark_repetitions). The exported
// save road of the same picture is jpeg_save_bench. The picture is made before any timing. Run with JSIMD_FORCENONE=1
// for libjpeg-turbo's scalar code.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "encode_picture.h"
#include "io/io_context.h"
#include "io/io_streams.h"
#include "jpeg_encoder.h"
#include "runtime/lib_startup.h"
#include "runtime/settings.h"

namespace {

using jpeg_encode_picture::kHeight;
using jpeg_encode_picture::kWidth;
using jpeg_encode_picture::source_pixels;

int32_t rows(int32_t code, void*, JpegEncoder*, JpegEncFrame* f) {
    if (code == JPEG_ENC_CODE_INFO) {
        f->image = JpegEncImageInfo{kWidth, kHeight, 3, 8, 0};
        return 0;
    }
    const std::vector<uint8_t>& px = source_pixels();
    for (int i = 0; i < f->rows_per_call && f->first_row + i < kHeight; ++i)
        std::memcpy(f->rows[i], px.data() + static_cast<size_t>(f->first_row + i) * kWidth * 3, kWidth * 3);
    return 0;
}

// Arguments: quality, vector switch, optimised tables.
void BM_pxcore_encode(benchmark::State& state) {
    ORr_MMX_usage_set(static_cast<int32_t>(state.range(1)));
    std::vector<uint8_t> out(64u << 20);
    int64_t size = 0;
    for (auto _ : state) {
        IO_context* io = nullptr;
        iPX_ios_create_mem(out.data(), static_cast<int64_t>(out.size()), &io);
        JfifControlBlock c;
        JPG_controls_default_set(&c);
        c.quality = static_cast<int32_t>(state.range(0));
        c.decimation_type = 3;
        c.entropy_optimize = static_cast<int32_t>(state.range(2));
        JpegEncoder* e = nullptr;
        if (JPEG_encoder_create_ex(&e, io, nullptr, nullptr, &c) != 0 || JPEG_encoder_encode(e, rows) != 0)
            state.SkipWithError("encode failed");
        JPEG_encoder_delete(&e);
        size = IO_tell(io);
        iPX_ios_destroy_mem(io);
    }
    ORr_MMX_usage_set(1);
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
    state.counters["file_bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_pxcore_encode)
    ->Args({75, 1, 0})
    ->Args({90, 1, 0})
    ->Args({75, 0, 0})
    ->Args({90, 0, 0})
    ->Args({75, 1, 1})
    ->Args({90, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "jpeg_encode_bench: library start-up failed\n");
        return 1;
    }
    source_pixels();
    jpeg_encode_picture::libjpeg_turbo_register("BM_libjpeg_turbo_encode");
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string q : {"75", "90"}) {
        for (const std::string simd : {"1", "0"}) {
            reporter.ratio(
                "JPEG_encoder_encode (vector " + std::string(simd == "1" ? "on" : "off") + ") / libjpeg-turbo q" + q,
                "BM_pxcore_encode/" + q + "/" + simd + "/0", "BM_libjpeg_turbo_encode/" + q + "/0");
        }
        reporter.ratio("JPEG_encoder_encode optimised tables / libjpeg-turbo optimize_coding q" + q,
                       "BM_pxcore_encode/" + q + "/1/1", "BM_libjpeg_turbo_encode/" + q + "/1");
    }
    benchmark::Shutdown();
    return 0;
}
