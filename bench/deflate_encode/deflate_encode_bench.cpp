// pxcore's Deflate encoder at its default level (6) against zlib and libdeflate at level 6 on the
// same raw data (the rows of a photo-like 2000 x 1500 RGB image as a PNG writer feeds them:
// filter byte 0, then the samples), and a whole PNG encode (filter None, level 6) through the
// library's save road against libpng with the same filter and level. Sizes are printed at start.
//
//   build/bench/deflate_encode/deflate_encode_bench
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "deflate.h"
#include "deflate_encode.h"
#include "io/fltrm.h"
#include "io/io_context.h"
#include "io/save_roads.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "png_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr uint32_t kWidth = 2000;
constexpr uint32_t kHeight = 1500;

std::vector<uint8_t> g_rgb;   // the pixels
std::vector<uint8_t> g_rows;  // the PNG rows (filter byte 0 each)

void make_data() {
    g_rgb.resize(size_t{kWidth} * kHeight * 3);
    std::mt19937 rng(11);
    std::normal_distribution<float> grain(0.0f, 3.0f);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
            const float base[3] = {
                120 + 80 * std::sin(6.1f * fx + 2.3f * std::sin(4.0f * fy)) + 30 * std::cos(23.0f * fx * fy),
                110 + 70 * std::cos(5.3f * fy + 1.7f * std::sin(7.0f * fx)) + 25 * std::sin(31.0f * (fx - fy)),
                100 + 90 * std::sin(3.7f * (fx + fy)) * std::cos(9.0f * fx) + 20 * std::sin(41.0f * fy),
            };
            for (int c = 0; c < 3; ++c) {
                const float v = std::round((base[c] + grain(rng)) / 4) * 4;  // some repetition, as in real images
                g_rgb[(size_t{y} * kWidth + x) * 3 + c] = static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v)));
            }
        }
    }
    for (uint32_t y = 0; y < kHeight; ++y) {
        g_rows.push_back(0);
        g_rows.insert(g_rows.end(), g_rgb.begin() + static_cast<std::ptrdiff_t>(size_t{y} * kWidth * 3),
                      g_rgb.begin() + static_cast<std::ptrdiff_t>(size_t{y + 1} * kWidth * 3));
    }
}

size_t deflate_pxcore(std::vector<uint8_t>& out) {
    IO_context_scope io;
    IO_mem_IO_set(io.get(), out.data(), static_cast<int64_t>(out.size()), 0);
    DeflateStream ds{};
    DEFLATE_stream_open(&ds, io.get(), DEFLATE_MODE_ENCODER, 6, 15, 16384, 5);
    DeflateSource src;
    DEFLATE_source_init(&src, 0, 0, 0, 0, 0, nullptr, nullptr, g_rows.data(), g_rows.size());
    ds.source = &src;
    const int64_t rc = DEFLATE_compress(&ds, nullptr);
    DEFLATE_stream_close(&ds);
    return rc == 0 ? static_cast<size_t>(IO_tell(io.get())) : 0;
}

size_t deflate_zlib(std::vector<uint8_t>& out) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = g_rows.data();
    z.avail_in = static_cast<uInt>(g_rows.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    return rc == Z_STREAM_END ? n : 0;
}

size_t deflate_libdeflate(std::vector<uint8_t>& out) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    const size_t n = libdeflate_deflate_compress(c, g_rows.data(), g_rows.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return n;
}

template <size_t (*Fn)(std::vector<uint8_t>&)>
void BM_deflate(benchmark::State& state) {
    std::vector<uint8_t> out(g_rows.size() + g_rows.size() / 4 + 4096);
    size_t n = 0;
    for (auto _ : state) {
        n = Fn(out);
        if (n == 0) state.SkipWithError("compression failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(n);
    state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(g_rows.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rows.size()));
}

// ---- PNG encode --------------------------------------------------------------------------------

HIORRA g_image = nullptr;

void make_image() {
    std::unique_ptr<PXDIB> info(DIB_object_create(kWidth, kHeight, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8)));
    ORb_image_create(info.get(), &g_image);
    for (uint32_t y = 0; y < kHeight; ++y) {
        g_image->DIBGet()->RowSegmentSet(0, y, kWidth, g_rgb.data() + size_t{y} * kWidth * 3, int64_t{kWidth} * 3,
                                         PX_PIXEL_UNPACKED);
    }
}

void BM_png_encode_pxcore(benchmark::State& state) {
    std::vector<uint8_t> out(g_rows.size() + g_rows.size() / 4 + 65536);
    int64_t size = 0;
    for (auto _ : state) {
        KR_error_clear();
        const int32_t rc = iPX_save_mem(g_image, out.data(), 0, static_cast<int64_t>(out.size()), 1, 1,
                                        FLTR_format_word_make(FMT_PNG, FLTR_COMPRESSION_DEFLATE), &size, nullptr);
        if (rc != 0) state.SkipWithError("pxcore failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rgb.size()));
}

void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void png_flush_nothing(png_structp) {}

void BM_png_encode_libpng(benchmark::State& state) {
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        out.reserve(g_rows.size() + g_rows.size() / 4);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, png_write_to_vector, png_flush_nothing);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < kHeight; ++y) png_write_row(png, g_rgb.data() + size_t{y} * kWidth * 3);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(out.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_rgb.size()));
}

BENCHMARK(BM_deflate<deflate_pxcore>)->Name("deflate_pxcore_level6")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deflate<deflate_zlib>)->Name("deflate_zlib_level6")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deflate<deflate_libdeflate>)->Name("deflate_libdeflate_level6")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_encode_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_encode_libpng)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    make_data();
    make_image();
    std::fprintf(stderr, "data: %zu bytes of PNG rows (%ux%u RGB)\n", g_rows.size(), kWidth, kHeight);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_image) iPX_image_delete(g_image);
    iPX_library_shutdown();
    return 0;
}
