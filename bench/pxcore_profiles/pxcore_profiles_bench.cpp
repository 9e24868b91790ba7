// RGB to CMYK through ICC profiles (Ghostscript's sRGB and CMYK profiles as the working profiles)
// over a 24-megapixel image (6000 x 4000, 8 bits a sample), against lcms2's tificc on the same
// pixels in the same run. Ours: a whole page converted by the conversion engine. tificc: the
// program run on an uncompressed TIFF of the image (its time includes reading and writing the
// file), with its precalculated 8-bit tables (default) and without them (-c0, the exact path).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/photo_like.h"
#include "colour/colorspace_engine.h"
#include "colour/icc_manager.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
const std::string kGs = "/usr/share/color/icc/ghostscript/";

const std::vector<uint8_t>& source_image() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> px(static_cast<std::size_t>(kWidth * kHeight * 3));
        bench_picture::fill_photo_like(kWidth, kHeight, [&px](int64_t y) { return px.data() + y * kWidth * 3; });
        return px;
    }();
    return image;
}

std::string folder() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/pxprofiles.XXXXXX";
        return std::string(::mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return dir;
}

// The image as an uncompressed TIFF for tificc (written once, by ImageMagick from raw samples).
const std::string& tiff_file() {
    static const std::string file = [] {
        const std::string raw = folder() + "/in.rgb", tif = folder() + "/in.tif";
        if (FILE* f = std::fopen(raw.c_str(), "wb")) {
            std::fwrite(source_image().data(), 1, source_image().size(), f);
            std::fclose(f);
        }
        const std::string cmd = "convert -size 6000x4000 -depth 8 rgb:" + raw + " -compress none " + tif;
        return std::system(cmd.c_str()) == 0 ? tif : std::string();
    }();
    return file;
}

void profiles_on() {
    for (auto [item, file] : {std::pair<const char*, std::string>{"CPM.RGB_PROFILE_PATH", kGs + "srgb.icc"},
                              {"CPM.CMYK_PROFILE_PATH", kGs + "default_cmyk.icc"}})
        iPX_gctrl_item_set(item, GCTRL_TYPE_TEXT, file.c_str(), static_cast<int32_t>(file.size() + 1), nullptr);
    const int32_t on = 1;
    iPX_gctrl_item_set("CPM.ENABLE_PROFILES", GCTRL_TYPE_SWITCH, &on, 4, nullptr);
}

void ours(benchmark::State& state) {
    profiles_on();
    if (!ORr_cpm_global_profiles_loaded()) {
        state.SkipWithError("Ghostscript's profiles are not installed");
        return;
    }
    PXDIB* dib = DIB_object_create(kWidth, kHeight, PXColorSpace(PX_COLORSPACE_RGB), PXChannelDepths(3, 8));
    dib->RasterAlloc();
    for (int64_t y = 0; y < kHeight; ++y)
        dib->RowSegmentSet(0, y, kWidth, source_image().data() + y * kWidth * 3, kWidth * 3, PX_PIXEL_UNPACKED);
    std::unique_ptr<PXColorSpaceConverter> engine(
        PXColorSpaceConverter_new_from_dib(dib, PXColorSpace(PX_COLORSPACE_CMYK), nullptr, 0, nullptr));
    for (auto _ : state) {
        std::unique_ptr<PXDIB> cmyk(engine->ConvertDIB(dib));
        benchmark::DoNotOptimize(cmyk.get());
    }
    delete dib;
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

void tificc(benchmark::State& state, const char* flags) {
    if (tiff_file().empty() || std::system("command -v tificc >/dev/null 2>&1") != 0) {
        state.SkipWithError("tificc or ImageMagick is not installed");
        return;
    }
    const std::string cmd = std::string("tificc ") + flags + " -t1 -i" + kGs + "srgb.icc -o" + kGs +
                            "default_cmyk.icc " + tiff_file() + " " + folder() + "/out.tif 2>/dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("tificc failed");
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

}  // namespace

BENCHMARK(ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tificc, precalculated, "")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tificc, exact, "-c0")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    iPX_library_startup();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf " + folder()).c_str());
    iPX_library_shutdown();
    return 0;
}
