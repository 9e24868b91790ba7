// "RxRasterServices" loading an A4 page at 300 dpi (2480 x 3508 pixels) by name through the path
// policy, against the peer programs that decode the same file: djpeg (a photograph-like JPEG),
// pngtopnm (the same picture as an RGB PNG) and tiffcp -c none (a scanned text page in G4). The
// peers start a process and write what they decoded (to /dev/null, tiffcp to a file); ours decodes
// in this process and keeps the image. Run: cadkit_raster_bench [--benchmark_...]; needs
// ImageMagick, libjpeg-turbo-progs, netpbm and libtiff-tools. Prints "ratio … ours / peer".

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "best_times.h"
#include "cadkit/path_policy.h"
#include "cadkit/raster_services.h"
#include "cadkit/rx_init.h"
#include "cadkit/rx_module.h"
#include "quiet_run.h"
#include "scratch_folder.h"

namespace {

// Every fixture is made once, in the constructor, and ok stays false unless all five commands exit
// with 0. dir has to be declared before the three paths, because members are initialised in
// declaration order and the paths are built from dir.path().
struct Pages {
    bench_picture::scratch_folder dir{"cadkit-raster-bench"};
    std::string jpeg = dir.path() + "/page.jpg", png = dir.path() + "/page.png", g4 = dir.path() + "/page.tif";
    bool ok = false;
    Pages() {
        if (dir.path().empty()) return;
        const std::string d = dir.path();
        using bench_picture::run_quiet;
        // The && chain stops at the first failure, and each command needs the files made before
        // it. photo.ppm feeds both cjpeg and the PNG, so the two decoders face the same picture;
        // PNG24: forces RGB. The text page is a black rectangle with a white one 10 pixels inside
        // it, which leaves a frame (200 to 210), then a filled disc of radius 2600 - 1754 = 846.
        // It is saved uncompressed at one bit, and tiffcp then packs it as G4.
        ok = run_quiet({"/usr/bin/convert", "-seed", "1", "-size", "2480x3508", "plasma:fractal", "-blur", "0x1",
                        "-depth", "8", d + "/photo.ppm"}) == 0 &&
             run_quiet({"/usr/bin/cjpeg", "-quality", "90", "-outfile", jpeg, d + "/photo.ppm"}) == 0 &&
             run_quiet({"/usr/bin/convert", d + "/photo.ppm", "PNG24:" + png}) == 0 &&
             run_quiet({"/usr/bin/convert",
                        "-size",
                        "2480x3508",
                        "xc:white",
                        "-fill",
                        "black",
                        "-pointsize",
                        "42",
                        "-draw",
                        "text 200,300 'A scanned page of text, lines of words and figures 0123456789'",
                        "-draw",
                        "rectangle 200,400 2280,3300",
                        "-fill",
                        "white",
                        "-draw",
                        "rectangle 210,410 2270,3290",
                        "-fill",
                        "black",
                        "-draw",
                        "circle 1240,1754 1240,2600",
                        "-monochrome",
                        "-depth",
                        "1",
                        "-compress",
                        "none",
                        d + "/raw.tif"}) == 0 &&
             run_quiet({"/usr/bin/tiffcp", "-c", "g4", d + "/raw.tif", g4}) == 0;
        // Runs even when a command above failed, but not when there is no scratch folder; ok is
        // false then, and ours() returns before it touches the kit.
        cadkit::initialize();
    }
};

Pages& pages() {
    // Built on the first call, which comes from a benchmark body before its timed loop, so making
    // the pages is never timed. Later calls return the same object.
    static Pages p;
    return p;
}

void ours(benchmark::State& state, const std::string& path) {
    if (!pages().ok) {
        state.SkipWithError("cannot make the pages");
        return;
    }
    // Must outlive the loop: the loads below are given a bare file name, and this scope is what
    // names the folder holding it.
    const cadkit::FileAccessScope scope({pages().dir.path()});
    // The module is fetched once, outside the loop, so that only the picture loads are timed.
    OdRxRasterServicesPtr services =
        OdRxRasterServicesPtr::cast(cadkit::dynamicLinker().loadModule(OD_T("RxRasterServices"), false));
    const OdString name = OdString::fromUtf8(std::filesystem::path(path).filename().string());
    for (auto _ : state) {
        // The pointer is local to one pass, so letting go of it is timed as well and the benchmark
        // holds no page over into the next pass.
        OdGiRasterImagePtr image = services->loadRasterImage(name);
        if (image.isNull()) {
            state.SkipWithError("the page did not load");
            return;
        }
        // Using the result keeps the compiler from discarding the call.
        benchmark::DoNotOptimize(image->scanLines());
    }
}

// argv[0] has to be a full path, since it is tested as a file and not looked up in PATH.
void peer(benchmark::State& state, const std::vector<std::string>& argv) {
    if (!pages().ok || !std::filesystem::exists(argv[0])) {
        state.SkipWithError("cannot make the pages, or the program is missing");
        return;
    }
    for (auto _ : state)
        if (bench_picture::run_quiet(argv) != 0) {
            // SkipWithError only marks the run as failed; the return is what leaves the timed
            // loop.
            state.SkipWithError(("failed: " + argv[0]).c_str());
            return;
        }
}

void BM_OursJpeg(benchmark::State& s) { ours(s, pages().jpeg); }
void BM_Djpeg(benchmark::State& s) { peer(s, {"/usr/bin/djpeg", "-outfile", "/dev/null", pages().jpeg}); }
void BM_OursPng(benchmark::State& s) { ours(s, pages().png); }
void BM_Pngtopnm(benchmark::State& s) { peer(s, {"/usr/bin/pngtopnm", pages().png}); }
void BM_OursG4(benchmark::State& s) { ours(s, pages().g4); }
// tiffcp needs a real output file, so each pass writes copy.tif in the scratch folder again.
void BM_TiffcpG4(benchmark::State& s) {
    peer(s, {"/usr/bin/tiffcp", "-c", "none", pages().g4, pages().dir.path() + "/copy.tif"});
}

// The fixed count keeps the library from choosing one by this process's CPU time, which would miss
// the work a peer does in its child process. Three passes in five repetitions make 15 loads a
// benchmark.
BENCHMARK(BM_OursJpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_OursPng)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_Pngtopnm)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_OursG4)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_TiffcpG4)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios come after the run because the reporter collects its times during it. The names must
    // match the registered functions, ours first and the peer second.
    reporter.ratio("RxRasterServices JPEG / djpeg", "BM_OursJpeg", "BM_Djpeg");
    reporter.ratio("RxRasterServices PNG / pngtopnm", "BM_OursPng", "BM_Pngtopnm");
    reporter.ratio("RxRasterServices G4 TIFF / tiffcp -c none", "BM_OursG4", "BM_TiffcpG4");
    benchmark::Shutdown();
    return 0;
}
