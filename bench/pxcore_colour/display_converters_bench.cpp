// The display's fast converters (RGB, YCbCr, CMYK to display blue-green-red) over a 24-megapixel
// image (6000 x 4000, 8 bits a sample) row by row, as the exporter's readers call them, beside
// lcms2's cmsDoTransform on the same pixels in the same run: sRGB to sRGB 8-bit (RGB_8 to BGR_8)
// for the three-channel models, and Ghostscript's default CMYK profile to sRGB for CMYK. The
// lcms2 transforms are made once, precalculated (default flags).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/photo_like.h"
#include "dspl_fast_convert.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
const char* const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Both images are built on the first call, whichever channel count is asked for, and live until
// the program ends, so callers may keep the reference. The second is computed from the first and
// has to stay declared after it.
const std::vector<uint8_t>& image(int channels) {
    static const std::vector<uint8_t> three = [] {
        std::vector<uint8_t> px(static_cast<std::size_t>(kWidth * kHeight * 3));
        bench_picture::fill_photo_like(kWidth, kHeight, [&px](int64_t y) { return px.data() + y * kWidth * 3; });
        return px;
    }();
    // CMYK: the photograph's complement with a black channel from its darkest component.
    static const std::vector<uint8_t> four = [] {
        std::vector<uint8_t> px(static_cast<std::size_t>(kWidth * kHeight * 4));
        for (int64_t i = 0; i < kWidth * kHeight; ++i) {
            const uint8_t* s = three.data() + i * 3;
            uint8_t* d = px.data() + i * 4;
            // The brightest component gives the smallest complement, and black is half of that;
            // the other three inks are not reduced for it. A pixel of 200, 100, 50 gives hi = 200
            // and is stored as 55, 155, 205, 27.
            const uint8_t hi = std::max(s[0], std::max(s[1], s[2]));
            d[0] = static_cast<uint8_t>(255 - s[0]);
            d[1] = static_cast<uint8_t>(255 - s[1]);
            d[2] = static_cast<uint8_t>(255 - s[2]);
            d[3] = static_cast<uint8_t>((255 - hi) / 2);
        }
        return px;
    }();
    return channels == 4 ? four : three;
}

// Colour space 9 reads the four-channel image and the others the three-channel one, so the YCbCr
// run takes the same bytes as the RGB run. The image, converter and output buffer are made before
// the timed loop and stay out of the measurement.
void ours(benchmark::State& state, int32_t colorspace) {
    const int channels = colorspace == 9 ? 4 : 3;
    const auto& src = image(channels);
    std::unique_ptr<PXFastAbstract> c(ORb_fast_converter_plain_create(colorspace));
    const int64_t depths[4] = {8, 8, 8, 8};
    c->DepthsSet(depths, channels);
    std::vector<uint8_t> out(static_cast<std::size_t>(kWidth * kHeight * 3));
    for (auto _ : state) {
        // The converter takes the start of each buffer with a byte offset: row 2 begins at 36000
        // in a three-channel source and at 48000 in CMYK.
        for (int64_t y = 0; y < kHeight; ++y)
            c->ConvertWithLUT(src.data(), y * kWidth * channels, out.data(), y * kWidth * 3, nullptr, kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * channels);
}

void lcms2(benchmark::State& state, int channels) {
    const auto& src = image(channels);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE in = channels == 4 ? cmsOpenProfileFromFile(kCmykProfile, "r") : cmsCreate_sRGBProfile();
    // Only the CMYK profile comes from disk. Without it the benchmark is marked as skipped before
    // its loop starts, and only the sRGB profile is there to close.
    if (!in) {
        state.SkipWithError("no CMYK profile");
        cmsCloseProfile(srgb);
        return;
    }
    cmsHTRANSFORM t = cmsCreateTransform(in, channels == 4 ? TYPE_CMYK_8 : TYPE_RGB_8, srgb, TYPE_BGR_8,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<uint8_t> out(static_cast<std::size_t>(kWidth * kHeight * 3));
    for (auto _ : state) {
        // Here the pointers are already advanced to the row, and the length is in pixels, not
        // bytes.
        for (int64_t y = 0; y < kHeight; ++y)
            cmsDoTransform(t, src.data() + y * kWidth * channels, out.data() + y * kWidth * 3,
                           static_cast<cmsUInt32Number>(kWidth));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * channels);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
}

}  // namespace

// The function and case names join into "ours/rgb" and the like, which the ratios in main look up,
// so a rename has to be made in both places.
BENCHMARK_CAPTURE(ours, rgb, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, ycbcr, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, cmyk, 9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lcms2, srgb, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lcms2, cmyk, 4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    iPX_library_startup();
    // The result is held so that the library is shut down before main returns it.
    const int rc = bench_picture::run_benchmarks(argc, argv, [](const bench_picture::best_times& b) {
        b.ratio("display rgb / lcms2 srgb", "ours/rgb", "lcms2/srgb");
        b.ratio("display ycbcr / lcms2 srgb", "ours/ycbcr", "lcms2/srgb");
        b.ratio("display cmyk / lcms2 srgb", "ours/cmyk", "lcms2/srgb");
        b.ratio("display cmyk / lcms2 cmyk", "ours/cmyk", "lcms2/cmyk");
    });
    iPX_library_shutdown();
    return rc;
}
