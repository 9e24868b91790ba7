// The 3 x 3 median and a Gaussian blur of sigma 2 (13 x 13 taps) of a 4000 x 3000 RGB image (8 bits a
// sample, a smooth picture with noise), through the exported PX_IP_median and PX_IP_gaussian_blur on
// the page in place (each iteration filters the last one's result, which costs the same), beside
// OpenCV's medianBlur and GaussianBlur of the same pixels on one thread (cv::setNumThreads(1)),
// each writing a new image as ours writes the page.
// Run with --benchmark_repetitions=5 under `taskset -c <cpu>`; the ratios printed at the end
// compare the fastest repetition of each side. Throughput is counted in source bytes.
#include <benchmark/benchmark.h>
#include <pxcore/pximage.h>
#include <pxcore/pxprocess.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like_dib.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

#ifdef PXFILTER_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int64_t kWidth = 4000;
constexpr int64_t kHeight = 3000;
constexpr int64_t kBytes = kWidth * kHeight * 3;

HIORRA page() { return bench_picture::photo_like_page(kWidth, kHeight); }

void ours_median(benchmark::State& state) {
    for (auto _ : state) {
        if (PX_IP_median(page(), nullptr, 3, 3) != 0) {
            state.SkipWithError("PX_IP_median failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void ours_gaussian(benchmark::State& state) {
    for (auto _ : state) {
        if (PX_IP_gaussian_blur(page(), nullptr, 2.0) != 0) {
            state.SkipWithError("PX_IP_gaussian_blur failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

#ifdef PXFILTER_BENCH_OPENCV
const cv::Mat& source() {
    static const cv::Mat m = [] {
        cv::Mat s(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC3);
        PXDIB* src = bench_picture::photo_like_dib(kWidth, kHeight);
        for (int64_t y = 0; y < kHeight; ++y) {
            const auto* row = static_cast<const uint8_t*>(src->RowPtrGet(y));
            std::copy(row, row + kWidth * 3, s.ptr<uint8_t>(static_cast<int>(y)));
        }
        return s;
    }();
    return m;
}

void peer_median(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::medianBlur(source(), out, 3);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void peer_gaussian(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::GaussianBlur(source(), out, cv::Size(13, 13), 2.0, 2.0, cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(peer_median)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_gaussian)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(ours_median)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours_gaussian)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "pxcore_filter_bench: library start-up failed\n");
        return 1;
    }
#ifdef PXFILTER_BENCH_OPENCV
    cv::setNumThreads(1);
#endif
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PX_IP_median 3 x 3 / cv::medianBlur", "ours_median", "peer_median");
    reporter.ratio("PX_IP_gaussian_blur sigma 2 / cv::GaussianBlur", "ours_gaussian", "peer_gaussian");
    return 0;
}
