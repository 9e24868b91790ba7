// readRecords, and readFile (read plus conversion into a database), over a 50 MB V7 design against
// `ogrinfo -al -q` of the same file in the same run.
// The design is written once by ogr2ogr (line strings and shapes with GDAL's own linkage) into a
// temporary folder that is removed at the end. Both sides read every element and its linkages;
// ogrinfo also builds geometries, which our record library leaves to the family readers.
// Beside it, designs of many empty elements show that the read is linear in their number.
// Run: dgn_v7_read_bench [--benchmark_repetitions=3]; needs gdal-bin and gdal-data.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dgn/dgn.h"

namespace {

namespace fs = std::filesystem;

// The kit's runtime with the DGN module and the V7 reader, once for the whole run: every case
// reads through it. The conversion's warnings (the element kinds not converted yet) are not
// printed.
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

struct Design {
    fs::path dir;
    fs::path file;
    bool ok = false;

    Design() {
        dir = fs::temp_directory_path() / ("dgn_v7_read_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        file = dir / "large.dgn";
        std::ofstream csv(dir / "large.csv");
        csv << "WKT,id\n";
        // About 70 bytes per line string and 95 per shape: 50 MB is some 620,000 elements.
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
        ok = std::system(cmd.c_str()) == 0 && fs::exists(file);
        kitRuntime();
    }
    ~Design() { fs::remove_all(dir); }
};

Design& design() {
    static Design d;
    return d;
}

void BM_ReadRecords(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("ogr2ogr could not write the design");
    cadkit::FileAccessScope scope({d.dir.string()});
    std::size_t records = 0;
    for (auto _ : state) {
        CIsffRecordsList list;
        readDesignFile(OdString::fromUtf8(d.file.string()), list);
        records = std::size_t(list.count());
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(d.file)));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same design read and converted into a database as a program opens it (readFile): the read
// loop, the file level (model, units, levels, colour table) and the element pass.
void BM_ReadAndConvert(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("ogr2ogr could not write the design");
    static OdStaticRxObject<OdDgHostAppServices> services;
    cadkit::FileAccessScope scope({d.dir.string()});
    for (auto _ : state) {
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&services);
        db->readFile(OdString::fromUtf8(d.file.string()));
        benchmark::DoNotOptimize(db.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(d.file)));
}
BENCHMARK(BM_ReadAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ogrinfo(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("ogr2ogr could not write the design");
    std::string cmd = "ogrinfo -ro -al -q '" + d.file.string() + "' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ogrinfo failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(d.file)));
}
BENCHMARK(BM_Ogrinfo)->Unit(benchmark::kMillisecond)->UseRealTime();

// Designs of many empty elements, built in memory: the read loop's cost per element, without the
// peer (ogrinfo has no counterpart for named levels). The settings element, then `fillers` empty
// elements of type 0 and `namedLevels` empty named-level elements (66/6), which all join the
// list's first named-level record, then the end of design.
std::vector<OdUInt8> emptyElements(int fillers, int namedLevels) {
    std::vector<OdUInt8> bytes;
    auto element = [&bytes](OdUInt16 header, OdUInt16 words) {
        const OdUInt8 b[4] = {OdUInt8(header), OdUInt8(header >> 8), OdUInt8(words), OdUInt8(words >> 8)};
        bytes.insert(bytes.end(), b, b + 4);
        bytes.resize(bytes.size() + 2 * std::size_t(words));
    };
    element(0x0908, 766);
    for (int i = 0; i < fillers; ++i) element(0x0000, 0);
    for (int i = 0; i < namedLevels; ++i) element(0x4206, 0);
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);
    return bytes;
}

void BM_EmptyElements(benchmark::State& state) {
    const std::vector<OdUInt8> bytes = emptyElements(int(state.range(0)), int(state.range(1)));
    kitRuntime();
    std::size_t records = 0;
    for (auto _ : state) {
        CIsffInStream stream(bytes.data(), bytes.size());
        CIsffRecordsList list;
        readDesign(stream, OD_T("memory"), list);
        records = std::size_t(list.count());
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * (state.range(0) + state.range(1)));
}
BENCHMARK(BM_EmptyElements)
    ->ArgNames({"type0", "named"})
    ->Args({200000, 200000})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
