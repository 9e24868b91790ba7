// Decoding a 12-megapixel (4000 x 3000) baseline JPEG at quality 85 to RGB (or grey) rows: our
// decoder with its row stage (vector paths on, and off through the instance's switch; rows built
// where they end up, and handed over through a scratch row as the JFIF reader takes them), and
// libjpeg-turbo (islow DCT, fancy upsampling: its defaults) in the same run, for 4:2:0 (argument
// 0), 4:4:4 (1) and greyscale (2). Run with JSIMD_FORCENONE=1 for libjpeg-turbo's scalar code.
// The files are encoded once by libjpeg-turbo from a photograph-like synthetic image (smooth
// shapes, edges and noise).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "jpeg_testing.h"
#include "runtime/lib_startup.h"
#include "runtime/settings.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::vector<uint8_t> source_pixels() {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 3);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double fx = x / 400.0, fy = y / 300.0;
            const double r = 128 + 90 * std::sin(fx) * std::cos(fy * 0.7);
            const double g = 128 + 80 * std::sin(fx * 0.5 + fy);
            const double b = ((x / 250 + y / 250) % 2) ? 200 - fy * 10 : 60 + fx * 8;
            uint8_t* p = px.data() + (static_cast<size_t>(y) * kWidth + x) * 3;
            const double v[3] = {r, g, b};
            for (int c = 0; c < 3; ++c) {
                const double s = v[c] + noise(rng);
                p[c] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
            }
        }
    return px;
}

std::vector<uint8_t> encode(int layout) {
    static const std::vector<uint8_t> px = source_pixels();
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    if (layout == 1) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    if (layout == 2) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(px.data() + static_cast<size_t>(c.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> f(out, out + size);
    std::free(out);
    return f;
}

const std::vector<uint8_t>& test_file(int layout) {
    static const std::vector<uint8_t> files[3] = {encode(0), encode(1), encode(2)};
    return files[layout];
}

int64_t output_bytes(int layout) { return int64_t{kWidth} * kHeight * (layout == 2 ? 1 : 3); }

void pxcore_decode(benchmark::State& state, int32_t vector_paths, bool rows_in_place = true) {
    static const int started = iPX_library_startup();
    (void)started;
    const int layout = static_cast<int>(state.range(0));
    const std::vector<uint8_t>& f = test_file(layout);
    JpegTestOptions options;
    options.rows_in_place = rows_in_place;
    ORr_MMX_usage_set(vector_paths);
    for (auto _ : state) {
        JpegTestImage image;
        const int32_t r = JPEG_test_decode(f.data(), f.size(), options, &image);
        if (r != 0 || image.width != kWidth) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels.data());
    }
    ORr_MMX_usage_set(1);
    state.SetBytesProcessed(state.iterations() * output_bytes(layout));
    state.counters["file_bytes"] = static_cast<double>(f.size());
}

void BM_pxcore_decode(benchmark::State& state) { pxcore_decode(state, 1); }
void BM_pxcore_decode_scalar(benchmark::State& state) { pxcore_decode(state, 0); }
// Rows built in a scratch row and handed over one by one, as the JFIF reader takes them to store
// in the page, instead of built where they end up.
void BM_pxcore_decode_rows_handed_over(benchmark::State& state) { pxcore_decode(state, 1, false); }

void BM_libjpeg_turbo_decode(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    const std::vector<uint8_t>& f = test_file(layout);
    const int channels = layout == 2 ? 1 : 3;
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, f.data(), static_cast<unsigned long>(f.size()));
        jpeg_read_header(&d, TRUE);
        d.out_color_space = layout == 2 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&d);
        std::vector<uint8_t> pixels(static_cast<size_t>(d.output_width) * d.output_height * channels);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = pixels.data() + static_cast<size_t>(d.output_scanline) * d.output_width * channels;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * output_bytes(layout));
}

BENCHMARK(BM_pxcore_decode)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_pxcore_decode_rows_handed_over)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_pxcore_decode_scalar)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_libjpeg_turbo_decode)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
