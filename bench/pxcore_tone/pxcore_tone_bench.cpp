// Gamma of a 6000 x 4000 RGB image (8 bits a sample, a smooth picture with noise) and the
// histogram of a 6000 x 4000 grey image of 16 bits a sample (65536 bins), beside libvips in the
// same process: one thread (vips_concurrency_set(1)), its operation cache off, the source wrapped
// from memory. Its gamma (vips_gamma, a table of 256 entries for 8-bit samples) writes its result
// to memory; its histogram (vips_hist_find) counts every sample. Ours: the gamma through the
// exported PX_IP_contrast_gamma on the page in place (the table path of 8-bit RGB; each iteration
// undoes nothing, the page just goes on darkening, which costs the same), the histogram through
// PX_IP_histo_tabulate (65535 bins) and the deep grey ORb_IP_histo_tabulate_16g (65536 bins).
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
#include "ip_histo.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/lib_startup.h"

#ifdef PXTONE_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr int64_t kRgbBytes = kWidth * kHeight * 3;
constexpr int64_t kGreyBytes = kWidth * kHeight * 2;

// 16-bit grey samples from the photo: red as the high byte, green as the low one.
const std::vector<uint16_t>& grey16() {
    static const std::vector<uint16_t> samples = [] {
        std::vector<uint16_t> s(static_cast<std::size_t>(kWidth * kHeight));
        PXDIB* src = bench_picture::photo_like_dib(kWidth, kHeight);
        for (int64_t y = 0; y < kHeight; ++y) {
            const auto* row = static_cast<const uint8_t*>(src->RowPtrGet(y));
            for (int64_t x = 0; x < kWidth; ++x)
                s[y * kWidth + x] = static_cast<uint16_t>(row[3 * x] << 8 | row[3 * x + 1]);
        }
        return s;
    }();
    return samples;
}

HIORRA rgb_page() { return bench_picture::photo_like_page(kWidth, kHeight); }

HIORRA grey_page() {
    static HIORRA page = [] {
        PXDIB* dib = DIB_object_create(kWidth, kHeight, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 16));
        dib->RasterAlloc();
        for (int64_t y = 0; y < kHeight; ++y)
            dib->RowSegmentSet(0, y, kWidth, grey16().data() + y * kWidth, kWidth * 2, PX_PIXEL_UNPACKED);
        HIORRA image = nullptr;
        ORb_image_create_from_DIB(dib, &image);
        return image;
    }();
    return page;
}

void ours_gamma(benchmark::State& state) {
    HIORRA page = rgb_page();
    for (auto _ : state) {
        if (PX_IP_contrast_gamma(page, nullptr, 1 / 1.02, 1, 0) != 0) {
            state.SkipWithError("PX_IP_contrast_gamma failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kRgbBytes);
}

void ours_histogram(benchmark::State& state, int which) {
    HIORRA page = grey_page();
    std::vector<uint32_t> bins(65536);
    for (auto _ : state) {
        std::fill(bins.begin(), bins.end(), 0u);
        int32_t pixels = 0;
        const int32_t status = which == 0
                                   ? PX_IP_histo_tabulate(page, bins.data(), 65535, nullptr, 1, 0)
                                   : ORb_IP_histo_tabulate_16g(page, nullptr, bins.data(), 1, 65536, nullptr, &pixels);
        if (status != 0) {
            state.SkipWithError("histogram failed");
            return;
        }
        benchmark::DoNotOptimize(bins.data());
    }
    state.SetBytesProcessed(state.iterations() * kGreyBytes);
}

#ifdef PXTONE_BENCH_VIPS
void peer_gamma(benchmark::State& state) {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(static_cast<std::size_t>(kRgbBytes));
        PXDIB* src = bench_picture::photo_like_dib(kWidth, kHeight);
        for (int64_t y = 0; y < kHeight; ++y) {
            const auto* row = static_cast<const uint8_t*>(src->RowPtrGet(y));
            std::copy(row, row + kWidth * 3, p.begin() + y * kWidth * 3);
        }
        return p;
    }();
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        std::size_t length = 0;
        void* result = nullptr;
        if (in && vips_gamma(in, &out, "exponent", 1.02, nullptr) == 0)
            result = vips_image_write_to_memory(out, &length);
        if (out) g_object_unref(out);
        if (in) g_object_unref(in);
        g_free(result);
        if (!result) {
            state.SkipWithError("vips_gamma failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kRgbBytes);
}

void peer_histogram(benchmark::State& state) {
    const std::vector<uint16_t>& samples = grey16();
    for (auto _ : state) {
        VipsImage* in =
            vips_image_new_from_memory(samples.data(), samples.size() * 2, kWidth, kHeight, 1, VIPS_FORMAT_USHORT);
        VipsImage* out = nullptr;
        std::size_t length = 0;
        void* result = nullptr;
        if (in && vips_hist_find(in, &out, nullptr) == 0) result = vips_image_write_to_memory(out, &length);
        if (out) g_object_unref(out);
        if (in) g_object_unref(in);
        g_free(result);
        if (!result) {
            state.SkipWithError("vips_hist_find failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kGreyBytes);
}
BENCHMARK(peer_gamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_histogram)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(ours_gamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_histogram, exported, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours_histogram, deep_grey, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (iPX_library_startup() != 0) {
        std::fprintf(stderr, "pxcore_tone_bench: library start-up failed\n");
        return 1;
    }
#ifdef PXTONE_BENCH_VIPS
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "pxcore_tone_bench: vips start-up failed\n");
        return 1;
    }
    vips_concurrency_set(1);
    vips_cache_set_max(0);
#endif
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("PX_IP_contrast_gamma / vips_gamma", "ours_gamma", "peer_gamma");
    reporter.ratio("PX_IP_histo_tabulate 16-bit / vips_hist_find", "ours_histogram/exported", "peer_histogram");
    reporter.ratio("ORb_IP_histo_tabulate_16g / vips_hist_find", "ours_histogram/deep_grey", "peer_histogram");
    return 0;
}
