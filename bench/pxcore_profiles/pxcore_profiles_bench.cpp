// RGB to CMYK through ICC profiles (Ghostscript's sRGB and CMYK profiles as the working profiles)
// over a 24-megapixel image (6000 x 4000, 8 bits a sample), against lcms2 in the same run on the
// same pixels, one thread each. Ours: PX_image_colorspace_convert on a page (each call builds its
// transform and device link), and the conversion engine alone over the DIB with a transform built
// once. lcms2: cmsDoTransform with a transform made once, precalculated (default flags) and exact
// (cmsFLAGS_NOOPTIMIZE); relative colorimetric both sides, as our transforms run without
// rendering intents. Prints the ratio ours / lcms2 precalculated over the best of the repetitions
// (run with --benchmark_repetitions=5).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/photo_like_dib.h"
#include "colour/colorspace_engine.h"
#include "colour/icc_manager.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/gctrl.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr int64_t kPixels = kWidth * kHeight;
const std::string kGs = "/usr/share/color/icc/ghostscript/";

PXDIB* source_dib() { return bench_picture::photo_like_dib(kWidth, kHeight); }

bool profiles_on() {
    for (auto [item, file] : {std::pair<const char*, std::string>{"CPM.RGB_PROFILE_PATH", kGs + "srgb.icc"},
                              {"CPM.CMYK_PROFILE_PATH", kGs + "default_cmyk.icc"}})
        iPX_gctrl_item_set(item, GCTRL_TYPE_TEXT, file.c_str(), static_cast<int32_t>(file.size() + 1), nullptr);
    const int32_t on = 1;
    iPX_gctrl_item_set("CPM.ENABLE_PROFILES", GCTRL_TYPE_SWITCH, &on, 4, nullptr);
    return ORr_cpm_global_profiles_loaded() != 0;
}

// The whole export: a fresh RGB page each time (made outside the timing), converted in place.
void ours_export(benchmark::State& state) {
    if (!profiles_on()) {
        state.SkipWithError("Ghostscript's profiles are not installed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        HIORRA page = nullptr;
        std::unique_ptr<PXDIB> copy(source_dib()->Duplicate());
        if (!copy || ORb_image_create_from_DIB(copy.get(), &page) != 0) {
            state.SkipWithError("no page");
            return;
        }
        copy.release();
        state.ResumeTiming();
        if (PX_image_colorspace_convert(page, PX_CS_CMYK, nullptr) != 0) state.SkipWithError("conversion failed");
        state.PauseTiming();
        iPX_image_delete(page);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void ours_engine(benchmark::State& state) {
    if (!profiles_on()) {
        state.SkipWithError("Ghostscript's profiles are not installed");
        return;
    }
    PXDIB* dib = source_dib();
    std::unique_ptr<PXColorSpaceConverter> engine(
        PXColorSpaceConverter_new_from_dib(dib, PXColorSpace(PX_CS_CMYK), nullptr, 0, nullptr));
    for (auto _ : state) {
        std::unique_ptr<PXDIB> cmyk(engine->ConvertDIB(dib));
        benchmark::DoNotOptimize(cmyk.get());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void lcms2(benchmark::State& state, cmsUInt32Number flags) {
    cmsHPROFILE rgb = cmsOpenProfileFromFile((kGs + "srgb.icc").c_str(), "r");
    cmsHPROFILE cmyk = cmsOpenProfileFromFile((kGs + "default_cmyk.icc").c_str(), "r");
    cmsHTRANSFORM t = rgb && cmyk
                          ? cmsCreateTransform(rgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, flags)
                          : nullptr;
    if (!t) {
        state.SkipWithError("lcms2 could not make the transform");
    } else {
        PXDIB* dib = source_dib();
        std::vector<uint8_t> out(static_cast<std::size_t>(kPixels * 4));
        for (auto _ : state) {
            for (int64_t y = 0; y < kHeight; ++y)
                cmsDoTransform(t, dib->RowPtrGet(y), out.data() + y * kWidth * 4, static_cast<cmsUInt32Number>(kWidth));
            benchmark::DoNotOptimize(out.data());
        }
        state.SetItemsProcessed(state.iterations() * kPixels);
        cmsDeleteTransform(t);
    }
    if (rgb) cmsCloseProfile(rgb);
    if (cmyk) cmsCloseProfile(cmyk);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> best;  // milliseconds, the fastest repetition
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.function_name;
            const double ms = r.GetAdjustedRealTime();
            const auto it = best.find(name);
            if (it == best.end() || ms < it->second) best[name] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(ours_export)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours_engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(lcms2, precalculated, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(lcms2, exact, cmsFLAGS_NOOPTIMIZE)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    iPX_library_startup();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto peer = reporter.best.find("lcms2/precalculated");
    for (const char* ours : {"ours_export", "ours_engine"}) {
        const auto it = reporter.best.find(ours);
        if (it != reporter.best.end() && peer != reporter.best.end())
            std::printf("ratio %s / lcms2 precalculated: %.3f (%.1f ms / %.1f ms, best runs)\n", ours,
                        it->second / peer->second, it->second, peer->second);
    }
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
