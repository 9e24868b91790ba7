// pxcore's inflate and PNG decode against zlib, libpng and libspng on the same photo-like 4000 x
// 3000 RGB image, made at start-up (smooth structure plus grain, written by libpng with its default
// compression and adaptive filters). Both peers check every chunk's CRC and the Adler-32 of the image
// data, as pxcore does.
//
//   build/bench/png_decode/png_decode_bench
#include <benchmark/benchmark.h>
#include <png.h>
#ifdef PNG_BENCH_SPNG
#include <spng.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "deflate.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "model/dib_info.h"
#include "png_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "../common/filter_decode.h"

namespace {

// Makes one PNG in memory at start-up and measures decoding it at three levels: inflating its
// image data, checksumming its bytes, and the full decode to pixels. make_image fills three
// globals, the file, its joined compressed stream and that stream's unpacked size, and the
// benchmarks only read them. It must therefore run once, before the benchmarks do. Every contender
// works inside this process on the same bytes, so nothing here depends on disk or process start.
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

std::vector<uint8_t> g_png;   // the file
std::vector<uint8_t> g_zlib;  // its IDAT data: one zlib stream
size_t g_raw_size = 0;        // the stream's decompressed size

// libpng hands over the file in pieces; the io pointer is the vector given to png_set_write_fn,
// and each piece goes at its end.
void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Has to exist even though it does nothing: given a null pointer, libpng would use its stdio
// flush, which takes the io pointer for a FILE*.
void png_flush_nothing(png_structp) {}

void make_image() {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    // A fixed seed, so runs of the same build decode the same picture and their times can be
    // compared.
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
                const float v = base[c] + grain(rng);
                // Clamped before the cast, because converting a float outside the byte's range is
                // undefined. Blue can get there even without grain: 100 - 90 - 20 = -10.
                rgb[(size_t{y} * kWidth + x) * 3 + c] = static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v)));
            }
        }
    }
    // No error handlers and no setjmp: a libpng error ends the program instead of leaving a
    // half-made image to measure.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &g_png, png_write_to_vector, png_flush_nothing);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < kHeight; ++y) png_write_row(png, rgb.data() + size_t{y} * kWidth * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);

    // The IDAT data joined into one zlib stream.
    size_t at = 8;
    // After the 8-byte signature each chunk is a length, a type, the data and a CRC, 12 bytes
    // besides the data. IHDR at 8 with 13 data bytes puts the next chunk at 33.
    while (at + 8 <= g_png.size()) {
        const uint32_t length =
            uint32_t{g_png[at]} << 24 | uint32_t{g_png[at + 1]} << 16 | uint32_t{g_png[at + 2]} << 8 | g_png[at + 3];
        // The encoder cuts one zlib stream into IDAT chunks wherever its buffer fills, so the
        // pieces are joined with nothing between them.
        if (std::memcmp(&g_png[at + 4], "IDAT", 4) == 0) {
            g_zlib.insert(g_zlib.end(), g_png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          g_png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        at += 12 + length;
    }
    // Every row carries a filter byte before its pixels: 3000 * 12001 = 36,003,000 bytes.
    g_raw_size = size_t{kHeight} * (kWidth * 3 + 1);
    std::fprintf(stderr, "image %ux%u RGB: PNG %zu bytes, image data %zu -> %zu bytes\n", kWidth, kHeight, g_png.size(),
                 g_zlib.size(), g_raw_size);
}

// ---- inflate -----------------------------------------------------------------------------------------

struct memory_input {
    const uint8_t* p;
    size_t left;
};
// Copies as much as fits or is left and moves the position on, so the next call continues there; 0
// tells that the input is used up.
uint32_t memory_feed(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
    auto* m = static_cast<memory_input*>(s->input_user);
    const size_t n = std::min<size_t>(capacity, m->left);
    std::memcpy(buffer, m->p, n);
    m->p += n;
    m->left -= n;
    return static_cast<uint32_t>(n);
}

void BM_inflate_pxcore(benchmark::State& state) {
    std::vector<uint8_t> out(g_raw_size);
    const uint32_t row = kWidth * 3 + 1;
    for (auto _ : state) {
        // Steps over the two-byte zlib header, so the decoder starts at the first deflate block.
        // The cursor is made anew in each iteration and must outlive the stream, which holds its
        // address.
        memory_input in{g_zlib.data() + 2, g_zlib.size() - 2};
        DeflateStream ds{};
        ds.input_size = 32768;
        ds.input_cb = memory_feed;
        ds.input_user = &in;
        DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, 15, 16384, 0);
        size_t done = 0;
        // Row by row, as the PNG reader takes it.
        while (done < g_raw_size && ds.mode == DEFLATE_MODE_DECODER) {
            uint32_t available = 0;
            if (DEFLATE_inflate_blocks(&ds, row, &available) != 0) break;
            // More than a row may be ready; taking at most one keeps to the PNG reader's pace.
            const uint32_t n = std::min<uint32_t>(available, row);
            DEFLATE_read(&ds, out.data() + done, n);
            done += n;
        }
        DEFLATE_stream_close(&ds);
        // The loop above also ends on an error or when the decoder leaves its decoding mode, so a
        // stream cut short shows up here.
        if (done != g_raw_size) state.SkipWithError("short output");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts unpacked bytes, as the zlib benchmark does, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_raw_size));
}

void BM_inflate_zlib(benchmark::State& state) {
    std::vector<uint8_t> out(g_raw_size);
    for (auto _ : state) {
        // Zeroed because inflateInit reads the allocator fields and next_in; null allocators
        // select zlib's own.
        z_stream z{};
        inflateInit(&z);
        z.next_in = g_zlib.data();
        z.avail_in = static_cast<uInt>(g_zlib.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // The output buffer holds the whole result, so one call finishes the job. Z_STREAM_END
        // comes only after the Adler-32 has matched, and the state is freed before the result is
        // judged.
        const int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (rc != Z_STREAM_END) state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_raw_size));
}

// ---- CRC-32 -----------------------------------------------------------------------------------------

// The checksum over the whole file, in pieces of state.range(0) bytes (8192 is libpng's IDAT chunk).
void BM_crc32_pxcore(benchmark::State& state) {
    const size_t piece = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // Xoring the pieces' checksums does not give the file's CRC; it just makes the result
        // depend on every call, so none can be optimised away. The zlib version folds its values
        // the same way.
        uint32_t crc = 0;
        for (size_t at = 0; at < g_png.size(); at += piece)
            crc ^= DEFLATE_crc32(g_png.data() + at, std::min(piece, g_png.size() - at));
        benchmark::DoNotOptimize(crc);
    }
    // The rate is over the compressed file's size, as that is what gets checksummed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_png.size()));
}

void BM_crc32_zlib(benchmark::State& state) {
    const size_t piece = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        uLong crc = 0;
        for (size_t at = 0; at < g_png.size(); at += piece)
            crc ^= crc32(0, g_png.data() + at, static_cast<uInt>(std::min(piece, g_png.size() - at)));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_png.size()));
}

// ---- full decode ---------------------------------------------------------------------------------

void BM_decode_pxcore(benchmark::State& state) {
    // The last argument is the size of the pixels alone, 36,000,000 bytes, without the filter
    // bytes counted in g_raw_size.
    bench_picture::decode_through_filter(state, PNG_fltr_read, g_png, kHeight, int64_t{kWidth} * kHeight * 3);
}

struct png_memory {
    const uint8_t* p;
    size_t left;
};
void png_read_from_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* m = static_cast<png_memory*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below never reads past the end of the file.
    if (length > m->left) png_error(png, "short");
    std::memcpy(data, m->p, length);
    m->p += length;
    m->left -= length;
}

void BM_decode_libpng(benchmark::State& state) {
    for (auto _ : state) {
        // Allocated inside the loop, so getting and zeroing the page is part of the time, here and
        // for libspng.
        std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
        png_memory in{g_png.data(), g_png.size()};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &in, png_read_from_memory);
        png_read_info(png, info);
        for (uint32_t y = 0; y < kHeight; ++y) png_read_row(png, pixels.data() + size_t{y} * kWidth * 3, nullptr);
        // Reads on through IEND, so the chunks after the last row are gone through as well.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size_t{kWidth} * kHeight * 3));
}

#ifdef PNG_BENCH_SPNG
void BM_decode_libspng(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, g_png.data(), g_png.size());
        // RGB8 gives the same three bytes a pixel as the other decoders, so the buffer is exactly
        // the size needed.
        if (spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RGB8, 0) != 0)
            state.SkipWithError("libspng failed");
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size_t{kWidth} * kHeight * 3));
}
BENCHMARK(BM_decode_libspng)->Unit(benchmark::kMillisecond);
#endif

// CPU time, the library's default, is fair here because each contender runs in this process.
BENCHMARK(BM_inflate_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_zlib)->Unit(benchmark::kMillisecond);
// One run with pieces of 8 KiB, where the cost of each call shows more, and one with 1 MiB, where
// the inner loop dominates.
BENCHMARK(BM_crc32_pxcore)->Arg(8192)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_crc32_zlib)->Arg(8192)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_decode_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_libpng)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    // Comes after the library's start and before any benchmark, which would otherwise find the
    // globals empty; its cost stays out of the timings.
    make_image();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
