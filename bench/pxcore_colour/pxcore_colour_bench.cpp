// RGB to CMYK and RGB to grey over a 24-megapixel photograph-sized image (6000 x 4000, 8 bits a
// sample), row by row as a conversion runs: the stored row unpacked into working samples, the
// colour converter over the row, the result packed into the destination row. The converter alone
// runs beside it. Throughput is counted in source bytes (3 a pixel).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../common/photo_like.h"
#include "colour/colour_converters.h"
#include "model/px_channel_depths.h"
#include "model/px_raster_accessor.h"
#include "runtime/lib_startup.h"

namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;

// A smooth image with noise, so that every branch of the formulas is taken.
const std::vector<uint8_t>& source_image() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> px(static_cast<std::size_t>(kWidth * kHeight * 3));
        bench_picture::fill_photo_like(kWidth, kHeight, [&px](int64_t y) { return px.data() + y * kWidth * 3; });
        return px;
    }();
    return image;
}

void convert_image(benchmark::State& state, int32_t destination) {
    const auto& src = source_image();
    const PXColorSpace rgb(PX_COLORSPACE_RGB), dst(destination);
    const int64_t out_channels = dst.ColorChannelCount();
    std::unique_ptr<PXColorConverter> cv(PXColorSpace::ConverterCreate(rgb, PXColorSpaceAttribs(), dst, 8));
    std::unique_ptr<PXRasterAccessor> reader(PXChannelDepths(3, 8).SimpleAccessorCreate());
    std::unique_ptr<PXRasterAccessor> writer(PXChannelDepths(out_channels, 8).SimpleAccessorCreate());
    std::vector<uint8_t> out(static_cast<std::size_t>(kWidth * kHeight * out_channels));
    writer->ClampSet(cv->ClampGet());
    for (auto _ : state) {
        for (int64_t y = 0; y < kHeight; ++y) {
            reader->Attach(const_cast<uint8_t*>(src.data() + y * kWidth * 3), kWidth);
            writer->Attach(out.data() + y * kWidth * out_channels, kWidth);
            reader->UnpackRow();
            const auto* s = reinterpret_cast<const uint32_t*>(reader->WorkBuffer());
            auto* d = reinterpret_cast<uint32_t*>(writer->WorkBuffer());
            cv->ConvertMany(s, 3, d, out_channels, kWidth);
            writer->PackRow();
            writer->FinishRow();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

// The converter alone over working samples already unpacked (one row reused).
void converter_only(benchmark::State& state, int32_t destination) {
    const PXColorSpace rgb(PX_COLORSPACE_RGB), dst(destination);
    const int64_t out_channels = dst.ColorChannelCount();
    std::unique_ptr<PXColorConverter> cv(PXColorSpace::ConverterCreate(rgb, PXColorSpaceAttribs(), dst, 8));
    const auto& src = source_image();
    std::vector<uint32_t> row(static_cast<std::size_t>(kWidth * 3));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = src[i];
    std::vector<uint32_t> out(static_cast<std::size_t>(kWidth * out_channels));
    for (auto _ : state) {
        for (int64_t y = 0; y < kHeight; ++y) cv->ConvertMany(row.data(), 3, out.data(), out_channels, kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

}  // namespace

BENCHMARK_CAPTURE(convert_image, rgb_to_cmyk, PX_COLORSPACE_CMYK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert_image, rgb_to_grey, PX_COLORSPACE_GY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(converter_only, rgb_to_cmyk, PX_COLORSPACE_CMYK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(converter_only, rgb_to_grey, PX_COLORSPACE_GY)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    iPX_library_startup();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    iPX_library_shutdown();
    return 0;
}
