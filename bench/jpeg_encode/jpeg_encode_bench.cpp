// Encoding a 12-megapixel (4000 x 3000) RGB image as baseline 4:2:0 JPEG at quality 85 with the
// standard Huffman tables, into memory: our encoder and libjpeg-turbo (islow DCT, its defaults)
// in the same run; and both with optimised tables. Run with JSIMD_FORCENONE=1 for
// libjpeg-turbo's scalar code.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "io/io_context.h"
#include "io/io_streams.h"
#include "jpeg_encoder.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const std::vector<uint8_t>& source_pixels() {
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 3);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 6.0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double fx = x / 400.0, fy = y / 300.0;
                const double v[3] = {128 + 90 * std::sin(fx) * std::cos(fy * 0.7), 128 + 80 * std::sin(fx * 0.5 + fy),
                                     ((x / 250 + y / 250) % 2) ? 200 - fy * 10 : 60 + fx * 8};
                for (int c = 0; c < 3; ++c) {
                    const double s = v[c] + noise(rng);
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

void BM_pxcore_encode(benchmark::State& state) {
    static const int started = iPX_library_startup();
    (void)started;
    source_pixels();
    std::vector<uint8_t> out(64u << 20);
    int64_t size = 0;
    for (auto _ : state) {
        IO_context* io = nullptr;
        iPX_ios_create_mem(out.data(), static_cast<int64_t>(out.size()), &io);
        JfifControlBlock c;
        JPG_controls_default_set(&c);
        c.quality = 85;
        c.decimation_type = 3;
        c.entropy_optimize = static_cast<int32_t>(state.range(0));
        JpegEncoder* e = nullptr;
        if (JPEG_encoder_create_ex(&e, io, nullptr, nullptr, &c) != 0 || JPEG_encoder_encode(e, rows) != 0)
            state.SkipWithError("encode failed");
        JPEG_encoder_delete(&e);
        size = IO_tell(io);
        iPX_ios_destroy_mem(io);
    }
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
        jpeg_set_quality(&c, 85, TRUE);
        c.optimize_coding = state.range(0) ? TRUE : FALSE;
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

BENCHMARK(BM_pxcore_encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_libjpeg_turbo_encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
