// A generated design of 10,000 lines on five levels converted to a PNG of the A4 page (96 pixels
// per inch) through the kit's raster exporter, the database read once, against rsvg-convert
// rendering the same page's SVG (from the kit's SVG exporter) at 96 pixels per inch, started as
// a program per run. Prints the ratio of the two best times, ours / peer.
// Run: dgn_export_bench [--benchmark_repetitions=3]; needs python3, libgsf-bin and librsvg2-bin.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cadkit/gs_device.h"
#include "cadkit/path_policy.h"
#include "common/best_times.h"
#include "common/quiet_run.h"
#include "common/scratch_folder.h"
#include "dgn/dgn.h"
#include "draw/context.h"
#include "tables/color_table.h"

namespace {

constexpr int kElements = 10000;

// Built before main and so destroyed after the function-local Page, which means the database that
// points at it is released first.
OdStaticRxObject<OdDgHostAppServices> gServices;

// Fixture shared by both rows. Its constructor can return early, and ok then stays false, which
// the rows check before touching db or svg. The folder is declared first, so it is destroyed last,
// after everything that refers to files in it.
struct Page {
    bench_picture::scratch_folder folder{"dgn_export_bench"};
    std::string design, svg;
    OdDgDatabasePtr db;
    OdGiContextForDgDatabaseToExportPtr context;
    cadkit::gs::ExportOptions options;
    OdColorRef palette[256];
    bool ok = false;

    Page() {
        if (folder.path().empty()) return;
        design = folder.path() + "/dense.dgn";
        const std::string gen = "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + std::string(DGN_GEN_DIR) +
                                "'); import export_gen; export_gen.make_dense('" + design + "', " +
                                std::to_string(kElements) + ")\"";
        if (std::system(gen.c_str()) != 0) return;
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
        // Stays in force until the constructor returns, so it spans both the reading of the design
        // and the SVG export.
        cadkit::FileAccessScope scope({folder.path()});
        db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->readFile(OdString::fromUtf8(design));
        context = OdGiContextForDgDatabaseToExport::createObject();
        context->setDatabase(db.get());
        const dgn::ColorPalette words = dgn::getColorPalette(db.get());
        for (int i = 0; i < 256; ++i) {
            const OdCmEntityColor c = dgn::entityColorOfWord(words[std::size_t(i)]);
            palette[i] = ODRGB(c.red(), c.green(), c.blue());
        }
        // Points into this Page rather than at a copy, so the object has to stay where it is while
        // options is in use; page() keeps it in a static.
        options.palette = palette;
        // A4 is 210 x 297 mm: 210 / 25.4 * 96 = 793.7 and 297 / 25.4 * 96 = 1122.5, rounded up to
        // 794 x 1123.
        options.pixelWidth = 794;
        options.pixelHeight = 1123;
        svg = folder.path() + "/dense.svg";
        const std::string text = cadkit::gs::exportSvg(db.get(), context.get(), options);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // rsvg-convert opens it.
        std::ofstream(svg, std::ios::binary) << text;
        ok = !text.empty();
    }
    ~Page() {
        // The context lets go of the database before either is released, and both go before the
        // module is unloaded.
        if (context) context->setDatabase(nullptr);
        context.release();
        db.release();
        if (!design.empty() && ok) {
            cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
            cadkit::uninitialize();
        }
    }
};

Page& page() {
    // Built on the first call, which each row makes ahead of its timing loop, so generating and
    // reading the design is not measured.
    static Page p;
    return p;
}

void BM_ExportRaster(benchmark::State& state) {
    Page& p = page();
    if (!p.ok) return state.SkipWithError("the page could not be generated");
    std::size_t bytes = 0;
    for (auto _ : state) bytes = cadkit::gs::exportRaster(p.db.get(), p.context.get(), p.options).size();
    state.counters["png_bytes"] = double(bytes);
    state.counters["elements"] = kElements;
}
BENCHMARK(BM_ExportRaster)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RsvgConvert(benchmark::State& state) {
    Page& p = page();
    if (!p.ok) return state.SkipWithError("the page could not be generated");
    const std::string out = p.folder.path() + "/rsvg.png";
    for (auto _ : state)
        if (bench_picture::run_quiet({"/usr/bin/rsvg-convert", "-d", "96", "-p", "96", "-o", out, p.svg}) != 0)
            return state.SkipWithError("rsvg-convert failed");
}
// Wall time is needed here because the work happens in a child process, whose CPU time is not
// counted as this thread's.
BENCHMARK(BM_RsvgConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.best("BM_ExportRaster"), peer = reporter.best("BM_RsvgConvert");
    // Needs a time from both rows, which also rules out dividing by zero. For example, 30 ms
    // against 60 ms prints 0.50; below 1 the kit's exporter is faster.
    if (ours > 0 && peer > 0) std::printf("exportRaster / rsvg-convert: %.2f\n", ours / peer);
    benchmark::Shutdown();
    return 0;
}
