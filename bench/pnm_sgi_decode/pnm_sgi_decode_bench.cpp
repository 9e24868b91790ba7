// Reading a large ASCII pixmap (P3), large binary pixmaps, graymaps and bitmaps (P6, P5, P4) and a
// large run-length SGI file:
// pxcore's PX_load_file (the finished library) against netpbm (pamtopam for the pixmaps, sgitopnm
// for SGI) and ImageMagick (convert -limit thread 1 ... null:), each peer a program reading the
// same file, output thrown away; and, for the binary pixmap and graymap, the file read into memory
// and its rows copied into a page-sized buffer, both made beforehand (what a raw load cannot go
// below). The files are
// made at start-up from one photo-like picture; the ratios ours / peer (best of the repetitions)
// are printed at the end.
//
//   taskset -c 3 build/bench/pnm_sgi_decode/pnm_sgi_decode_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
// The ASCII file holds a quarter of the pixels: the text is some four times the binary size.
constexpr uint32_t kTextWidth = 1500;
constexpr uint32_t kTextHeight = 1000;

bench_picture::scratch_folder g_dir("pxpnmbench");
std::string g_p6, g_p5, g_p4, g_p3, g_sgi;

// Smooth structure, a few flat areas (long runs for the run-length file) and grain.
std::vector<uint8_t> picture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(size_t{w} * h * 3);
    std::mt19937 rng(5);
    std::normal_distribution<float> grain(0.0f, 2.5f);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
            const bool flat = (x / 200 + y / 150) % 4 == 0;
            for (int c = 0; c < 3; ++c) {
                float v = 110 + 80 * std::sin(5.0f * fx + 2.0f * c + 3.0f * std::sin(4.0f * fy)) +
                          25 * std::cos(19.0f * fx * fy + c);
                if (flat) v = 40.0f + 60.0f * c;
                if (!flat) v += grain(rng);
                rgb[(size_t{y} * w + x) * 3 + c] = static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v)));
            }
        }
    }
    return rgb;
}

bool make_files() {
    if (g_dir.path().empty()) return false;
    g_p6 = g_dir.path() + "/big.ppm";
    g_p3 = g_dir.path() + "/big-plain.ppm";
    g_sgi = g_dir.path() + "/big.sgi";
    g_p5 = g_dir.path() + "/big.pgm";
    g_p4 = g_dir.path() + "/big.pbm";
    {
        const std::vector<uint8_t> rgb = picture(kWidth, kHeight);
        std::ofstream out(g_p6, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        // The same picture's green samples as grey, and thresholded (with a dither of the grain) as bits.
        std::vector<uint8_t> grey(size_t{kWidth} * kHeight), bits(size_t{(kWidth + 7) / 8} * kHeight, 0);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[3 * i + 1];
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (grey[size_t{y} * kWidth + x] < 128)
                    bits[size_t{y} * ((kWidth + 7) / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        std::ofstream g(g_p5, std::ios::binary);
        g << "P5\n" << kWidth << " " << kHeight << "\n255\n";
        g.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
        std::ofstream b(g_p4, std::ios::binary);
        b << "P4\n" << kWidth << " " << kHeight << "\n";
        b.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
    }
    {
        const std::vector<uint8_t> rgb = picture(kTextWidth, kTextHeight);
        std::string text = "P3\n" + std::to_string(kTextWidth) + " " + std::to_string(kTextHeight) + "\n255\n";
        for (size_t i = 0; i < rgb.size(); ++i) {
            text += std::to_string(rgb[i]);
            text += (i + 1) % 24 == 0 ? '\n' : ' ';
        }
        std::ofstream(g_p3, std::ios::binary) << text;
    }
    const std::string make = "/usr/bin/pnmtosgi -rle '" + g_p6 + "' > '" + g_sgi + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) return false;
    for (const std::string* f : {&g_p6, &g_p5, &g_p4, &g_p3, &g_sgi}) {
        std::ifstream in(*f, std::ios::binary | std::ios::ate);
        std::fprintf(stderr, "%s: %lld bytes\n", f->c_str(), static_cast<long long>(in.tellg()));
    }
    return true;
}

void pxcore_load(benchmark::State& state, const std::string* path, uint32_t w, uint32_t h) {
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_file(path->c_str(), &image) != 0 || !image) {
            state.SkipWithError("pxcore could not load the file");
            break;
        }
        int64_t width = 0, height = 0, bits = 0;
        PX_image_dimensions_get(image, &width, &height, &bits);
        if (width != w || height != h) state.SkipWithError("pxcore loaded another size");
        PX_image_delete(image);
    }
}

// What a load of a binary file cannot go below: the file read into memory and its rows copied into
// a page-sized buffer (both buffers made and touched before the timing, so that neither the
// allocator nor first-touch page faults are timed).
void copy_rows(benchmark::State& state, const std::string* path) {
    std::ifstream probe(*path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<size_t>(probe.tellg());
    std::vector<uint8_t> file(size, 1), page(size, 1);
    for (auto _ : state) {
        std::ifstream in(*path, std::ios::binary);
        in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(size));
        std::memcpy(page.data(), file.data(), size);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
}

void peer(benchmark::State& state, const std::vector<std::string>& argv, const std::string& input = "") {
    bench_picture::time_runs(state, argv, input);
}

void BM_p6_pxcore(benchmark::State& s) { pxcore_load(s, &g_p6, kWidth, kHeight); }
void BM_p6_netpbm(benchmark::State& s) { peer(s, {"/usr/bin/pamtopam"}, g_p6); }
void BM_p6_copy(benchmark::State& s) { copy_rows(s, &g_p6); }
void BM_p5_copy(benchmark::State& s) { copy_rows(s, &g_p5); }
void BM_p6_magick(benchmark::State& s) { peer(s, {"/usr/bin/convert", "-limit", "thread", "1", g_p6, "null:"}); }
void BM_p5_pxcore(benchmark::State& s) { pxcore_load(s, &g_p5, kWidth, kHeight); }
void BM_p5_netpbm(benchmark::State& s) { peer(s, {"/usr/bin/pamtopam"}, g_p5); }
void BM_p5_magick(benchmark::State& s) { peer(s, {"/usr/bin/convert", "-limit", "thread", "1", g_p5, "null:"}); }
void BM_p4_pxcore(benchmark::State& s) { pxcore_load(s, &g_p4, kWidth, kHeight); }
void BM_p4_netpbm(benchmark::State& s) { peer(s, {"/usr/bin/pamtopam"}, g_p4); }
void BM_p4_magick(benchmark::State& s) { peer(s, {"/usr/bin/convert", "-limit", "thread", "1", g_p4, "null:"}); }
void BM_p3_pxcore(benchmark::State& s) { pxcore_load(s, &g_p3, kTextWidth, kTextHeight); }
void BM_p3_netpbm(benchmark::State& s) { peer(s, {"/usr/bin/pamtopam"}, g_p3); }
void BM_p3_magick(benchmark::State& s) { peer(s, {"/usr/bin/convert", "-limit", "thread", "1", g_p3, "null:"}); }
void BM_sgi_pxcore(benchmark::State& s) { pxcore_load(s, &g_sgi, kWidth, kHeight); }
void BM_sgi_netpbm(benchmark::State& s) { peer(s, {"/usr/bin/sgitopnm", g_sgi}); }
void BM_sgi_magick(benchmark::State& s) { peer(s, {"/usr/bin/convert", "-limit", "thread", "1", g_sgi, "null:"}); }

BENCHMARK(BM_p6_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p6_netpbm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p6_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p5_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p6_magick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p5_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p5_netpbm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p5_magick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p4_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p4_netpbm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p4_magick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p3_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p3_netpbm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_p3_magick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sgi_pxcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sgi_netpbm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sgi_magick)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!make_files()) {
        std::fprintf(stderr, "the files could not be made (netpbm's pnmtosgi is needed)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* kind : {"p6", "p5", "p4", "p3", "sgi"}) {
        const std::string k = kind, ours = "BM_" + k + "_pxcore";
        reporter.ratio(k + " pxcore/netpbm", ours, "BM_" + k + "_netpbm");
        reporter.ratio(k + " pxcore/magick", ours, "BM_" + k + "_magick");
    }
    // A raw load against reading the file and copying its rows.
    reporter.ratio("p6 pxcore/copy of rows", "BM_p6_pxcore", "BM_p6_copy");
    reporter.ratio("p5 pxcore/copy of rows", "BM_p5_pxcore", "BM_p5_copy");
    benchmark::Shutdown();
    return 0;
}
