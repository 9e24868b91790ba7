// A 6000 x 4000 RGB image (8 bits a sample, a smooth picture with noise) converted to grey, and
// reduced to two colours by the luminance threshold from RGB and from grey, beside the peers in
// the same run: `convert -limit thread 1 -grayscale Rec601Luma` (PPM to PGM) and
// `pamditherbw -threshold` (PPM and PGM to PBM). The peers' times include starting the program
// and reading and writing its files; `convert -limit thread 1` of the PPM to itself and
// `pamdepth 255` of the PGM show that overhead. Each of our iterations works on a fresh copy of
// the page, made outside the timing. Throughput is counted in RGB source bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/photo_like_dib.h"
#include "../common/scratch_folder.h"
#include "ip_colour.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr int64_t kBytes = kWidth * kHeight * 3;

PXDIB* source_dib() { return bench_picture::photo_like_dib(kWidth, kHeight); }

HIORRA fresh_page(bool grey) {
    HIORRA image = nullptr;
    ORb_image_create_from_DIB(source_dib()->Duplicate(), &image);
    if (grey) iPX_IP_convert_to_gray(image);
    return image;
}

void ours(benchmark::State& state, int32_t what) {
    for (auto _ : state) {
        state.PauseTiming();
        HIORRA image = fresh_page(what == 2);
        state.ResumeTiming();
        const int32_t status =
            what == 0 ? iPX_IP_convert_to_gray(image) : iPX_IP_color_reduce_to_bitonal(image, 0, 128, 0, 0, 0);
        state.PauseTiming();
        iPX_image_delete(image);
        state.ResumeTiming();
        if (status != 0) {
            state.SkipWithError("operation failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The source as PPM and PGM files, made once from the same pixels.
const std::string& folder() {
    static const bench_picture::scratch_folder scratch("pxgreythreshold_bench");
    static const std::string path = [] {
        const std::string dir = scratch.path();
        if (dir.empty()) return std::string();
        scratch.write_ppm("src.ppm", kWidth, kHeight,
                          [](int64_t y) { return static_cast<const uint8_t*>(source_dib()->RowPtrGet(y)); });
        const std::string cmd =
            "convert -limit thread 1 '" + dir + "/src.ppm' -grayscale Rec601Luma '" + dir + "/src.pgm' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return std::string();
        return dir;
    }();
    return path;
}

void peer(benchmark::State& state, const char* command) {
    const std::string& dir = folder();
    if (dir.empty()) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    std::string cmd = command;
    for (std::size_t at; (at = cmd.find("%d")) != std::string::npos;) cmd.replace(at, 2, dir);
    cmd = "cd '" + dir + "' && " + cmd + " 2>/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("the peer failed (missing?)");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK_CAPTURE(ours, grey, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours, threshold_rgb, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours, threshold_grey, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(peer, convert_grey_1thread, "convert -limit thread 1 src.ppm -grayscale Rec601Luma out.pgm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(peer, convert_copy_1thread, "convert -limit thread 1 src.ppm out.ppm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(peer, pamditherbw_threshold_rgb, "pamditherbw -threshold src.ppm > out.pbm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(peer, pamditherbw_threshold_grey, "pamditherbw -threshold src.pgm > out.pbm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(peer, pamdepth_copy_grey, "pamdepth 255 src.pgm > out.pgm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    iPX_library_startup();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
