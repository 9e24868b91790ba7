// Encoding a 12-megapixel (4000 x 3000) RGB image as baseline 4:2:0 JPEG at quality 75 and 90
// with the standard Huffman tables, into memory: our encoder (through its codec entry, with the
// instance's vector switch on and off) and libjpeg-turbo (islow DCT, its defaults) in the same
// run, then the ratio ours / peer per quality (the minimum of the repetitions when run with
// --benchmark_repetitions). The picture is made before any timing. Run with JSIMD_FORCENONE=1 for
// libjpeg-turbo's scalar code.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../common/best_times.h"
#include "io/io_context.h"
#include "io/io_streams.h"
#include "jpeg_encoder.h"
#include "runtime/lib_startup.h"
#include "runtime/settings.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth waves, a checkerboard of 250-pixel squares and noise of about 6 levels (a sum of four
// uniform bytes), made once before any timing: the waves from tables per column and per row.
const std::vector<uint8_t>& source_pixels() {
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 3);
        std::vector<double> sx(kWidth), sx2(kWidth), cx2(kWidth), cy(kHeight), sy(kHeight), cyy(kHeight);
        for (int x = 0; x < kWidth; ++x) {
            sx[x] = std::sin(x / 400.0);
            sx2[x] = std::sin(x / 800.0);
            cx2[x] = std::cos(x / 800.0);
        }
        for (int y = 0; y < kHeight; ++y) {
            cy[y] = std::cos(y / 300.0 * 0.7);
            sy[y] = std::sin(y / 300.0);
            cyy[y] = std::cos(y / 300.0);
        }
        std::mt19937 rng(7);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double fx = x / 400.0, fy = y / 300.0;
                const double v[3] = {128 + 90 * sx[x] * cy[y], 128 + 80 * (sx2[x] * cyy[y] + cx2[x] * sy[y]),
                                     ((x / 250 + y / 250) % 2) ? 200 - fy * 10 : 60 + fx * 8};
                const uint32_t r = static_cast<uint32_t>(rng());
                const int sum = static_cast<int>((r & 255) + ((r >> 8) & 255) + ((r >> 16) & 255) + (r >> 24)) - 510;
                for (int c = 0; c < 3; ++c) {
                    const double s = v[c] + sum * (c + 4) / 110.0;
                    p[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = static_cast<uint8_t>(s < 0     ? 0
                                                                                            : s > 255 ? 255
                                                                                                      : s);
                }
            }
        return p;
    }();
    return px;
}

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

// Arguments: quality, vector switch.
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
        c.entropy_optimize = 0;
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

void BM_libjpeg_turbo_encode(benchmark::State& state) {
    const std::vector<uint8_t>& px = source_pixels();
    unsigned long size = 0;
    for (auto _ : state) {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, static_cast<int>(state.range(0)), TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = const_cast<uint8_t*>(px.data() + static_cast<size_t>(c.next_scanline) * kWidth * 3);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::free(out);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
    state.counters["file_bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_pxcore_encode)
    ->Args({75, 1})
    ->Args({90, 1})
    ->Args({75, 0})
    ->Args({90, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_libjpeg_turbo_encode)->Arg(75)->Arg(90)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "jpeg_encode_bench: library start-up failed\n");
        return 1;
    }
    source_pixels();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string q : {"75", "90"}) {
        for (const std::string simd : {"1", "0"}) {
            reporter.ratio(
                "JPEG_encoder_encode (vector " + std::string(simd == "1" ? "on" : "off") + ") / libjpeg-turbo q" + q,
                "BM_pxcore_encode/" + q + "/" + simd, "BM_libjpeg_turbo_encode/" + q);
        }
    }
    benchmark::Shutdown();
    return 0;
}
