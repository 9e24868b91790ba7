// A 6000 x 4000 photo-like RGB PNG (made at start-up by libpng with its defaults) decoded to
// bottom-up BGR rows: through the engine (KxmRequest 1, 2, 4 with the kxmn4920 module, as a tool
// calls it) and by libpng directly with the same transforms.
//
//   build/bench/engine_png/engine_png_bench
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/engine/kxm.h"

namespace {

// Times two decoders on one PNG held in memory, so no file reading enters the figures. Start-up
// fills g_png once; after that both timed functions only read it, each decoding into a raster of
// its own that is allocated before its loop and overwritten by every pass. Decoder set-up and
// teardown fall inside the timed loop on the libpng side, as do all the requests on the engine
// side. Both count throughput in decoded bytes.
constexpr uint32_t kWidth = 6000, kHeight = 4000;
// Rounds a row up to a multiple of 4 bytes. Here 6000 * 3 = 18000 is one already, so rows carry no
// padding; a width of 6001 would give 18003 and round to 18004.
constexpr uint32_t kStride = (kWidth * 3 + 3) & ~3u;

std::vector<uint8_t> g_png;

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Passed because libpng, given a null flush function, falls back to its own, which treats the io
// pointer as a FILE*; here that pointer is a vector.
void flush_nothing(png_structp) {}

void make_image() {
    std::vector<uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
    // A fixed seed keeps the noise, and so the compressed size, the same from run to run with the
    // same standard library.
    std::mt19937 rng(7);
    std::normal_distribution<float> grain(0.0f, 3.0f);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
            const float base[3] = {120 + 80 * std::sin(6.1f * fx + 2.3f * std::sin(4.0f * fy)),
                                   110 + 70 * std::cos(5.3f * fy + 1.7f * std::sin(7.0f * fx)),
                                   100 + 90 * std::sin(3.7f * (fx + fy)) * std::cos(9.0f * fx)};
            for (int c = 0; c < 3; ++c) {
                // The clamp must come before the cast, since converting an out-of-range float to
                // uint8_t is undefined. Blue's base can fall to 100 - 90 = 10, where a grain value
                // under -10 would go negative.
                rgb[(std::size_t{y} * kWidth + x) * 3 + c] =
                    static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, base[c] + grain(rng))));
            }
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &g_png, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < kHeight; ++y) png_write_row(png, rgb.data() + std::size_t{y} * kWidth * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

struct reader {
    const std::vector<uint8_t>* data;
    std::size_t at;
};
void read_bytes(png_structp png, png_bytep out, png_size_t size) {
    auto* r = static_cast<reader*>(png_get_io_ptr(png));
    std::memcpy(out, r->data->data() + r->at, size);
    r->at += size;
}

void BM_libpng_direct(benchmark::State& state) {
    std::vector<uint8_t> raster(std::size_t{kStride} * kHeight);
    std::vector<png_bytep> rows(kHeight);
    // Libpng delivers rows top first, so row 0 points at the last stride of the raster, 3999 *
    // 18000 = 71982000 bytes in, and row 3999 at its start.
    for (uint32_t y = 0; y < kHeight; ++y) rows[y] = raster.data() + std::size_t{kHeight - 1 - y} * kStride;
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // A new reader each pass starts again at byte 0.
        reader r{&g_png, 0};
        png_set_read_fn(png, &r, read_bytes);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_strip_alpha(png);
        png_set_bgr(png);
        png_set_interlace_handling(png);
        // The transforms have to be requested before this call, which applies them to the row
        // layout. For this 8-bit RGB, non-interlaced picture only the BGR swap changes any data.
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(raster.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

void BM_engine_kxmn4920(benchmark::State& state) {
    kxm::set_host(kxm::host::program);
    // As a tool does: a reference to the module for this thread, kept for the whole run.
    if (HalvornLoadFromRes(49010, 20, QVX_KESTRIX_MODULE_DIR, nullptr) != 0) {
        state.SkipWithError("module not found");
        return;
    }
    std::vector<uint8_t> raster(std::size_t{kStride} * kHeight);
    for (auto _ : state) {
        // Zeroed anew for each pass, so nothing carries over from the previous decode.
        KxmRequestBlock block{};
        block.block_size = kxm::kBlockSize;
        block.version = kxm::kVersion;
        block.version_minor = kxm::kVersionMinor;
        block.opcode = 49010;
        block.flags = 0x1000;
        block.module_location = reinterpret_cast<uint64_t>(QVX_KESTRIX_MODULE_DIR);
        const auto in = reinterpret_cast<uint64_t>(g_png.data());
        // The whole PNG is offered as one full buffer, front at its first byte and rear just past
        // its last, hence the end-of-queue flag below.
        block.input_start = block.input_front = in;
        block.input_rear = block.input_end = in + g_png.size();
        block.input_flags = kxm::kQueueEnd;
        if (KxmRequest(&block, 1) != 1) {
            state.SkipWithError("request 1 failed");
            break;
        }
        const auto out = reinterpret_cast<uint64_t>(raster.data());
        // Front and rear both at the start mark the output as empty; output_end bounds it to the
        // raster's size.
        block.output_start = block.output_front = block.output_rear = out;
        block.output_end = out + raster.size();
        // Success is 1 here, while the module load above reports it as 0. Request 4 is sent only
        // if request 2 succeeded.
        if (KxmRequest(&block, 2) != 1 || KxmRequest(&block, 4) != 1) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(raster.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

BENCHMARK(BM_libpng_direct)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_engine_kxmn4920)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // Has to precede the benchmarks, which would otherwise find g_png empty.
    make_image();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
