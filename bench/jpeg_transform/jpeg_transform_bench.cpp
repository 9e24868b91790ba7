// A 90-degree lossless rotation of a 12-megapixel (4000 x 3000) JPEG, 4:2:0 at quality 90, made with
// cjpeg at start from a generated picture: the exported PX_image_convert against
// `jpegtran -rotate 90`, both file to file, in the same run, and the ratio of the two; and our
// coefficient transform alone on a coefficient image already in memory (the part of the
// conversion that is not entropy coding).
#include <benchmark/benchmark.h>
#include <pxcore/pxbatch.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/photo_like.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"
#include "jpg_coef_testing.h"
#include "jpg_convert.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

bench_picture::scratch_folder g_dir("jpeg_transform");
std::string g_source;

bool source_make() {
    if (g_dir.path().empty()) return false;
    const std::string ppm = g_dir.path() + "/source.ppm";
    g_source = g_dir.path() + "/source.jpg";
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 3);
    bench_picture::fill_photo_like(kWidth, kHeight, [&](int64_t y) { return px.data() + y * kWidth * 3; });
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    const bool written = std::fwrite(px.data(), 1, px.size(), f) == px.size();
    std::fclose(f);
    return written && bench_picture::run_quiet({"/usr/bin/cjpeg", "-quality", "90", "-sample", "2x2,1x1,1x1",
                                                "-outfile", g_source, ppm}) == 0;
}

void BM_pxcore_convert_rotate90(benchmark::State& state) {
    const std::string out = g_dir.path() + "/ours.jpg";
    for (auto _ : state) {
        KR_error_clear();
        if (PX_image_convert(g_source.c_str(), out.c_str(), 0, JPG_TRANSFORM_ROTATE_90, 0) != 0) {
            state.SkipWithError("PX_image_convert failed");
            break;
        }
    }
}

void BM_jpegtran_rotate90(benchmark::State& state) {
    bench_picture::time_runs(
        state, {"/usr/bin/jpegtran", "-rotate", "90", "-outfile", g_dir.path() + "/jpegtran.jpg", g_source});
}

// The transform alone (codes 1: rotate 90, 4: mirror, 6: transpose): a fresh coefficient image each
// iteration, made outside the timing.
void BM_pxcore_coef_transform(benchmark::State& state) {
    static const std::vector<uint8_t> file = [] {
        std::FILE* f = std::fopen(g_source.c_str(), "rb");
        std::vector<uint8_t> b;
        if (!f) return b;
        for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        return b;
    }();
    jpg_coef_testing::Coefs coefs;
    KR_error_clear();
    if (!jpg_coef_testing::decode_coefs(file, &coefs)) {
        state.SkipWithError("coefficient decode failed");
        return;
    }
    for (auto _ : state) {
        HIORRA image = jpg_coef_testing::page_make(coefs);
        uint8_t sampling[4] = {};
        std::memcpy(sampling, coefs.sampling, 4);
        const auto start = std::chrono::steady_clock::now();
        const auto code = static_cast<int32_t>(state.range(0));
        const bool t = JPG_transform_transposes(code);
        const int32_t r = image ? JPG_coef_transform(&image, code, t ? coefs.height : coefs.width,
                                                     t ? coefs.width : coefs.height, sampling, coefs.n, nullptr)
                                : -1;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (image) iPX_image_delete(image);
        if (r != 0) {
            state.SkipWithError("transform failed");
            break;
        }
    }
}

BENCHMARK(BM_pxcore_convert_rotate90)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_jpegtran_rotate90)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_pxcore_coef_transform)
    ->Arg(1)
    ->Arg(4)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseManualTime();

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0 || !source_make()) {
        std::fprintf(stderr, "jpeg_transform_bench: set-up failed (library start-up or cjpeg)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.ms.find("BM_pxcore_convert_rotate90/min_time:2.000/real_time");
    const auto peer = reporter.ms.find("BM_jpegtran_rotate90/min_time:2.000/real_time");
    if (ours != reporter.ms.end() && peer != reporter.ms.end() && peer->second > 0)
        std::printf("ratio PX_image_convert / jpegtran -rotate 90: %.2f\n", ours->second / peer->second);
    // JPEG_TRANSFORM_BENCH_KEEP=<folder>: the source and our result are kept there, so that the
    // output of two builds can be compared byte for byte.
    if (const char* keep = std::getenv("JPEG_TRANSFORM_BENCH_KEEP")) {
        std::error_code ec;
        for (const char* name : {"source.jpg", "ours.jpg"})
            std::filesystem::copy_file(g_dir.path() + "/" + name, std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing, ec);
    }
    benchmark::Shutdown();
    return 0;
}
