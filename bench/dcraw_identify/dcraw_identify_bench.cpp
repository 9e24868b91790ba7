// Camera RAW identification runs before the JPEG and TIFF filters on every file it is offered, so
// its cost on ordinary files counts: a 4000 x 3000 JPEG (quality 90) and an uncompressed 4000 x
// 3000 RGB TIFF, both written by ImageMagick from the benchmarks' photo-like picture and held in
// memory, are loaded through PX_load_mem and identified (DCRaw_identify on the same bytes). The
// ratio lines give identification's share of the load (best repetition of each).
//
//   taskset -c 3 build/bench/dcraw_identify/dcraw_identify_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like.h"
#include "../common/scratch_folder.h"
#include "dcraw_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 4000;
constexpr int64_t kHeight = 3000;

std::vector<uint8_t> g_files[2];  // JPEG, TIFF
const char* const kNames[2] = {"12MP_jpeg_q90", "12MP_tiff_rgb"};

std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    std::fseek(f, 0, SEEK_END);
    out.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    std::fclose(f);
    return out;
}

bool make_files() {
    bench_picture::scratch_folder dir("dcraw_bench");
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth * kHeight * 3));
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return rgb.data() + y * kWidth * 3; });
    const std::string ppm = dir.path() + "/src.ppm";
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%lld %lld\n255\n", static_cast<long long>(kWidth), static_cast<long long>(kHeight));
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
    const std::string jpg = dir.path() + "/src.jpg", tif = dir.path() + "/src.tif";
    if (std::system(
            ("convert " + ppm + " -quality 90 " + jpg + " && convert " + ppm + " -compress none " + tif).c_str()) != 0)
        return false;
    g_files[0] = read_all(jpg);
    g_files[1] = read_all(tif);
    return !g_files[0].empty() && !g_files[1].empty();
}

void BM_load(benchmark::State& state) {
    const std::vector<uint8_t>& f = g_files[state.range(0)];
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_load_mem(f.data(), static_cast<int64_t>(f.size()), 1, 1, &image) != 0 || !image) {
            state.SkipWithError("PX_load_mem failed");
            break;
        }
        benchmark::DoNotOptimize(image);
        PX_image_delete(image);
    }
}

void BM_identify(benchmark::State& state) {
    std::vector<uint8_t> f = g_files[state.range(0)];
    for (auto _ : state) {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), f.data(), static_cast<int64_t>(f.size()), static_cast<int64_t>(f.size()));
        DCRaw_state* s = DCRaw_state_create();
        const int32_t answer = DCRaw_identify(s, io.get(), nullptr, 0);
        DCRaw_state_delete(s);
        KR_error_clear();
        if (answer != 0) {
            state.SkipWithError("an ordinary file was taken");
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) return 1;
    if (!make_files()) {
        std::fprintf(stderr, "ImageMagick's convert could not write the files\n");
        return 1;
    }
    for (int i = 0; i < 2; ++i) {
        benchmark::RegisterBenchmark((std::string("load/") + kNames[i]).c_str(), BM_load)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("identify/") + kNames[i]).c_str(), BM_identify)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : kNames) {
        const std::string ours = std::string("identify/") + name, load = std::string("load/") + name;
        reporter.ratio(ours + " / load", ours, load);
        // The share is far below the ratio line's two decimals.
        if (reporter.best(load) > 0)
            std::printf("share %s %.4f %% of the load (%.4f / %.2f ms)\n", ours.c_str(),
                        100.0 * reporter.best(ours) / reporter.best(load), reporter.best(ours), reporter.best(load));
    }
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
