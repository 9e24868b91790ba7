// The records of the 50 MB V7 design of bench/dgn_v7_read, read once, written back as a V7 design
// file through the library's writeFile (the list writer, a buffered file stream, counts filled in
// by seeking back, a temporary file renamed into place), against `ogr2ogr -f DGN` writing the same
// features in the same run from a GeoPackage that ogr2ogr made once from the same design.
// Both sides write every element and its linkages; ogr2ogr also reads its source and builds the
// elements from geometries, which our writer has as records already.
// Run: dgn_v7_write_bench [--benchmark_repetitions=3]; needs gdal-bin and gdal-data.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../../cad/dgn/v7/library.h"
#include "dgn/dgn.h"

namespace {

namespace fs = std::filesystem;

void kitRuntime() {
    struct Runtime {
        Runtime() {
            cadkit::initialize();
            cadkit::registerStaticModules(dgn::kStaticModules);
            cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
            cadkit::dynamicLinker().loadModule(OdString(dgn::kV7ModuleName), false);
            cadkit::setWarningSink([](const OdString&) {});
        }
        ~Runtime() {
            cadkit::setWarningSink(nullptr);
            cadkit::dynamicLinker().unloadModule(OdString(dgn::kV7ModuleName));
            cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
            cadkit::uninitialize();
        }
    };
    static Runtime runtime;
}

// The design of bench/dgn_v7_read (line strings and shapes with GDAL's linkage), its records read
// once, and the GeoPackage of its features for the peer.
struct Design {
    fs::path dir;
    fs::path file;
    fs::path source;
    CIsffRecordsList records;
    bool ok = false;

    Design() {
        dir = fs::temp_directory_path() / ("dgn_v7_write_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        file = dir / "large.dgn";
        source = dir / "large.gpkg";
        std::ofstream csv(dir / "large.csv");
        csv << "WKT,id\n";
        for (int i = 0; i < 310000; ++i) {
            int x = i % 1000, y = i / 1000;
            csv << "\"LINESTRING (" << x << ' ' << y << ',' << x + 1 << ' ' << y << ',' << x + 1 << ' ' << y + 1
                << ")\"," << i << '\n';
            csv << "\"POLYGON ((" << x << ' ' << y << ',' << x + 1 << ' ' << y << ',' << x + 1 << ' ' << y + 1 << ','
                << x << ' ' << y + 1 << ',' << x << ' ' << y << "))\"," << i << '\n';
        }
        csv.close();
        std::string cmd = "ogr2ogr -f DGN -dsco SEED=/usr/share/gdal/seed_2d.dgn '" + file.string() + "' '" +
                          (dir / "large.csv").string() + "' 2>/dev/null";
        std::string gpkg = "ogr2ogr -f GPKG '" + source.string() + "' '" + file.string() + "' 2>/dev/null";
        ok = std::system(cmd.c_str()) == 0 && fs::exists(file) && std::system(gpkg.c_str()) == 0;
        kitRuntime();
        if (!ok) return;
        cadkit::FileAccessScope scope({dir.string()});
        readDesignFile(OdString::fromUtf8(file.string()), records);
    }
    ~Design() { fs::remove_all(dir); }
};

Design& design() {
    static Design d;
    return d;
}

void BM_WriteFile(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("ogr2ogr could not write the design");
    cadkit::FileAccessScope scope({d.dir.string()});
    const fs::path out = d.dir / "ours.dgn";
    for (auto _ : state) dgLibrary().writeFile(OdString::fromUtf8(out.string()), &d.records);
    state.counters["records"] = double(d.records.count());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(out)));
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The length counter over the same records: the writer's cost without the file.
void BM_WrittenSize(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("ogr2ogr could not write the design");
    for (auto _ : state) benchmark::DoNotOptimize(dgLibrary().getWrittenSize(&d.records));
}
BENCHMARK(BM_WrittenSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ogr2ogr(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("ogr2ogr could not write the design");
    const fs::path out = d.dir / "peer.dgn";
    std::string cmd = "ogr2ogr -f DGN -overwrite -dsco SEED=/usr/share/gdal/seed_2d.dgn '" + out.string() + "' '" +
                      d.source.string() + "' >/dev/null 2>&1";
    for (auto _ : state) {
        fs::remove(out);
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ogr2ogr failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(out)));
}
BENCHMARK(BM_Ogr2ogr)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
