// The files the JPEG decoding benchmarks work on, encoded once by libjpeg-turbo from a
// photograph-like synthetic picture (smooth shapes, edges and noise), libjpeg-turbo's own decode
// to interleaved rows (islow DCT, fancy upsampling: its defaults), and the reporter that prints
// the ratio ours / libjpeg-turbo of each pair from the best of the repetitions.
#pragma once

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace jpeg_bench {

enum class Layout { yuv420, yuv444, grey };

struct FileSpec {
    const char* name;  // how the benchmarks and ratio lines call the case
    int width, height, quality;
    Layout layout;
    bool progressive;
};

inline std::vector<uint8_t> source_pixels(int width, int height) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 3);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    // The shapes scale with the picture, so that a small file looks like a large one shrunk.
    const double sx = width / 4000.0, sy = height / 3000.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double fx = x / (400.0 * sx), fy = y / (300.0 * sy);
            const double r = 128 + 90 * std::sin(fx) * std::cos(fy * 0.7);
            const double g = 128 + 80 * std::sin(fx * 0.5 + fy);
            const int cx = static_cast<int>(x / (250 * sx)), cy = static_cast<int>(y / (250 * sy));
            const double b = ((cx + cy) % 2) ? 200 - fy * 10 : 60 + fx * 8;
            uint8_t* p = px.data() + (static_cast<size_t>(y) * width + x) * 3;
            const double v[3] = {r, g, b};
            for (int c = 0; c < 3; ++c) {
                const double s = v[c] + noise(rng);
                p[c] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
            }
        }
    return px;
}

inline std::vector<uint8_t> encode(const FileSpec& spec) {
    const std::vector<uint8_t> px = source_pixels(spec.width, spec.height);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(spec.width);
    c.image_height = static_cast<JDIMENSION>(spec.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, spec.quality, TRUE);
    if (spec.layout == Layout::yuv444) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    if (spec.layout == Layout::grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    if (spec.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(px.data() + static_cast<size_t>(c.next_scanline) * spec.width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> f(out, out + size);
    std::free(out);
    return f;
}

// The files of a table, each encoded when a benchmark first asks for it, so that a filtered run
// makes only its own.
class Files {
public:
    template <size_t N>
    explicit Files(const FileSpec (&specs)[N]) : specs_(specs), data_(N) {}
    const std::vector<uint8_t>& get(size_t index) {
        if (data_[index].empty()) data_[index] = encode(specs_[index]);
        return data_[index];
    }

private:
    const FileSpec* specs_;
    std::vector<std::vector<uint8_t>> data_;
};

inline int channels(const FileSpec& spec) { return spec.layout == Layout::grey ? 1 : 3; }

inline int64_t output_bytes(const FileSpec& spec) { return int64_t{spec.width} * spec.height * channels(spec); }

// libjpeg-turbo from the file in memory to rows of RGB (grey) in one buffer, with
// jpeg_read_scanlines; a fresh decompressor each time, as a one-file decode takes it.
inline void libjpeg_turbo_decode(benchmark::State& state, const FileSpec& spec, const std::vector<uint8_t>& f) {
    const int n = channels(spec);
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, f.data(), static_cast<unsigned long>(f.size()));
        jpeg_read_header(&d, TRUE);
        d.out_color_space = n == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&d);
        std::vector<uint8_t> pixels(static_cast<size_t>(d.output_width) * d.output_height * n);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = pixels.data() + static_cast<size_t>(d.output_scanline) * d.output_width * n;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * output_bytes(spec));
    state.counters["file_bytes"] = static_cast<double>(f.size());
}

}  // namespace jpeg_bench
