// The 12-megapixel picture the JPEG encoding benchmarks work on, made once before any timing, and
// the peer's encode of it: libjpeg-turbo (islow DCT, its defaults, 4:2:0) into memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

namespace jpeg_encode_picture {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth waves, a checkerboard of 250-pixel squares and noise of about 6 levels (a sum of four
// uniform bytes), made once before any timing: the waves from tables per column and per row.
inline const std::vector<uint8_t>& source_pixels() {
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

// One libjpeg-turbo encode of the picture at quality, with optimised Huffman tables (its
// optimize_coding) or the standard ones, into buffer (capacity bytes, more than the file needs);
// the file's size.
inline unsigned long libjpeg_turbo_encode(int quality, bool optimize, unsigned char*& buffer, unsigned long capacity) {
    const std::vector<uint8_t>& px = source_pixels();
    unsigned long size = capacity;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.optimize_coding = optimize ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(px.data() + static_cast<size_t>(c.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return size;
}

// The peer's side of the encode benchmarks (arguments: quality, optimised tables): a destination
// as large as ours, touched before timing, so that neither side grows or faults in its buffer
// while timed.
inline void libjpeg_turbo_benchmark(benchmark::State& state) {
    constexpr unsigned long kCapacity = 64ul << 20;
    auto* buffer = static_cast<unsigned char*>(std::calloc(kCapacity, 1));
    unsigned long size = 0;
    for (auto _ : state)
        size = libjpeg_turbo_encode(static_cast<int>(state.range(0)), state.range(1) != 0, buffer, kCapacity);
    std::free(buffer);
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
    state.counters["file_bytes"] = static_cast<double>(size);
}

// Registers the peer's side under name: quality 75 and 90, standard and optimised tables.
inline void libjpeg_turbo_register(const char* name) {
    benchmark::RegisterBenchmark(name, libjpeg_turbo_benchmark)
        ->Args({75, 0})
        ->Args({90, 0})
        ->Args({75, 1})
        ->Args({90, 1})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
}

}  // namespace jpeg_encode_picture
