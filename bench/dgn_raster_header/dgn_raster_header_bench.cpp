// A 10000 x 7000 1-bit raster header (format 1, one component a row, 1250 bytes each) decoded
// into its BMP and loaded through "RxRasterServices" as drawing does, against bmptopnm of that
// BMP (written once) in the same run. Run: dgn_raster_header_bench [--benchmark_...]; needs
// netpbm. Prints "ratio … ours / bmptopnm".

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cadkit/rx_init.h"
#include "common/best_times.h"
#include "common/quiet_run.h"
#include "common/scratch_folder.h"
#include "dgn/dgn.h"
#include "raster/raster_classes.h"

namespace {

// A row of 10000 pixels fills exactly 1250 bytes, with no bits left over.
constexpr int kWidth = 10000, kHeight = 7000;

// Starts the toolkit, builds the header and writes its BMP, all once. ok turns true only after the
// whole file is written and closed, and both benchmarks check it first.
struct Sheet {
    bench_picture::scratch_folder dir{"dgn-raster-header-bench"};
    // Reads dir, so it must stay declared after it.
    std::string bmp = dir.path() + "/sheet.bmp";
    bool ok = false;
    OdDgRasterHeader2dPtr header;
    Sheet() {
        if (dir.path().empty()) return;
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
        header = OdDgRasterHeader2d::createObject();
        header->setWidth(kWidth);
        header->setHeight(kHeight);
        header->setHorizontalData(true);
        header->setFormat(1);
        header->setPixelSize(0.001);
        // A border, a grid every 500 pixels and a diagonal, 3 pixels wide.
        std::vector<OdUInt8> row((kWidth + 7) / 8);
        // One buffer serves all rows and is cleared for each, or the diagonal of earlier rows
        // would remain in it.
        for (int y = 0; y < kHeight; ++y) {
            std::fill(row.begin(), row.end(), 0);
            // Row 3500 gives 5000 and the last row, 6999, gives 9998; there the loop's bound on x
            // cuts the third pixel.
            const int diagonal = int(static_cast<long long>(y) * kWidth / kHeight);
            // The lowest bit is the leftmost pixel: x = 9 sets the value 2 in byte 1.
            for (int x = 0; x < kWidth; ++x)
                if (x % 500 < 3 || y % 500 < 3 || (x >= diagonal && x < diagonal + 3)) row[x / 8] |= 1 << (x % 8);
            OdDgRasterComponentPtr c = OdDgRasterComponent::createObject();
            c->setRowOffset(y);
            c->setPixelCount(kWidth);
            c->setData(row.data(), OdUInt32(row.size()));
            header->addComponent(c.get());
        }
        const dgn::raster::BmpResult b = header->buildBmp(false);
        std::FILE* f = std::fopen(bmp.c_str(), "wb");
        if (!f) return;
        ok = !b.bytes.empty() && std::fwrite(b.bytes.data(), 1, b.bytes.size(), f) == b.bytes.size();
        // fclose comes first in the condition so that the file is closed even after a short write,
        // and an error in flushing it clears ok.
        ok = std::fclose(f) == 0 && ok;
    }
    ~Sheet() {
        // Released by hand because members are destroyed only after this body, when the module
        // would already be unloaded.
        header = nullptr;
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};

Sheet& sheet() {
    static Sheet s;
    return s;
}

void BM_OursDecode(benchmark::State& state) {
    if (!sheet().ok) {
        state.SkipWithError("cannot make the header");
        return;
    }
    for (auto _ : state) {
        // Called before each getImage so that an image kept from the previous round is not what
        // gets timed.
        sheet().header->headerImpl()->markImage();
        const OdGiRasterImagePtr image = sheet().header->getImage(false);
        if (!image) {
            state.SkipWithError("the header did not decode");
            return;
        }
        benchmark::DoNotOptimize(image->scanLines());
    }
}

void BM_Bmptopnm(benchmark::State& state) {
    if (!sheet().ok) {
        state.SkipWithError("cannot make the header");
        return;
    }
    // The timed call covers a whole process, its start and its reading of the file included,
    // whereas our side decodes from memory.
    const std::vector<std::string> argv = {"/usr/bin/bmptopnm", sheet().bmp};
    for (auto _ : state)
        if (bench_picture::run_quiet(argv) != 0) {
            state.SkipWithError("bmptopnm failed");
            return;
        }
}

BENCHMARK(BM_OursDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_Bmptopnm)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Our time is the first name and the peer's the second; both must match the registered
    // functions.
    reporter.ratio("DGN raster header decode / bmptopnm", "BM_OursDecode", "BM_Bmptopnm");
    benchmark::Shutdown();
    return 0;
}
