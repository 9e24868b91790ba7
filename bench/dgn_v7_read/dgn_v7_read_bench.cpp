// readRecords, and readFile (read plus conversion into a database), over a 50 MB V7 design against
// `ogrinfo -al -q` of the same file in the same run.
// The design is written once by ogr2ogr (line strings and shapes with GDAL's own linkage) into a
// temporary folder that is removed at the end. Both sides read every element and its linkages;
// ogrinfo also builds geometries, which our record library leaves to the family readers.
// Beside it, designs of many empty elements show that the read is linear in their number, and a
// million lines of no words (each refused by its reader for want of its display header, and kept
// as read) against a million sound lines, both beside ogrinfo: a refused body costs what a read
// one does. A million cones cut inside their centres (taken by their reader, marked incomplete)
// read beside them.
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

// Reads the design once an iteration, under access to its folder; the records of the last read
// go into the row's counters.
void timeReads(benchmark::State& state, const fs::path& dir, const fs::path& file) {
    cadkit::FileAccessScope scope({dir.string()});
    std::size_t records = 0;
    for (auto _ : state) {
        CIsffRecordsList list;
        readDesignFile(OdString::fromUtf8(file.string()), list);
        records = std::size_t(list.count());
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
}

void BM_ReadRecords(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("ogr2ogr could not write the design");
    timeReads(state, d.dir, d.file);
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

// GDAL's 2D seed design without its end-of-design word, then a million lines, then the end: every
// line without a word after its first two (4 MB), or every one a sound line of two points (52 MB).
struct LineDesigns {
    static constexpr int kLines = 1000000;
    fs::path dir;
    fs::path refused, sound, cutCones;
    bool ok = false;

    LineDesigns() {
        dir = fs::temp_directory_path() / ("dgn_v7_read_bench_lines_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        refused = dir / "refused.dgn";
        sound = dir / "sound.dgn";
        cutCones = dir / "cut_cones.dgn";
        std::ifstream in("/usr/share/gdal/seed_2d.dgn", std::ios::binary);
        std::vector<char> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The seed's elements up to its end-of-design word.
        std::size_t end = 0;
        while (end + 4 <= seed.size() && !(seed[end] == char(0xFF) && seed[end + 1] == char(0xFF)))
            end += 4 + 2 * std::size_t(OdUInt8(seed[end + 2]) | OdUInt8(seed[end + 3]) << 8);
        if (seed.empty() || end + 2 > seed.size()) return;
        const auto write = [&](const fs::path& path, const std::vector<char>& line) {
            std::ofstream out(path, std::ios::binary);
            out.write(seed.data(), std::streamsize(end));
            for (int i = 0; i < kLines; ++i) out.write(line.data(), std::streamsize(line.size()));
            out.write("\xFF\xFF", 2);
            return bool(out);
        };
        // A line on level 1: the header word, no words to follow.
        const std::vector<char> noWords{0x01, 0x03, 0x00, 0x00};
        // The same with 24 words: its range, graphic group, attribute index, properties and
        // symbology, then its two points (high word first) from (0, 0) to (10, 10).
        std::vector<char> line{0x01, 0x03, 24, 0x00};
        const auto put = [&line](OdUInt32 v) {
            for (OdUInt32 w : {v >> 16, v & 0xFFFF}) {
                line.push_back(char(w & 0xFF));
                line.push_back(char(w >> 8));
            }
        };
        for (OdUInt32 v : {0u, 0u, 0u, 10u, 10u, 0u}) put(v ^ 0x80000000u);
        line.insert(line.end(), 8, 0);
        for (OdUInt32 v : {0u, 0u, 10u, 10u}) put(v);
        // A cone of 26 words: the line's display header, then 20 bytes of the 54 of its flags,
        // rotation, centres and radii.
        std::vector<char> cone{0x01, 0x17, 26, 0x00};
        cone.insert(cone.end(), line.begin() + 4, line.begin() + 36);
        cone.insert(cone.end(), 20, 0);
        ok = write(refused, noWords) && write(sound, line) && write(cutCones, cone);
        kitRuntime();
    }
    ~LineDesigns() { fs::remove_all(dir); }
    const fs::path& file(bool refusedBodies) const { return refusedBodies ? refused : sound; }
};

LineDesigns& lineDesigns() {
    static LineDesigns d;
    return d;
}

// A million lines through readDesignFile: range(0) 1 the refused bodies, 0 the sound lines.
void BM_Lines(benchmark::State& state) {
    LineDesigns& d = lineDesigns();
    if (!d.ok) return state.SkipWithError("the line designs could not be written");
    const fs::path& file = d.file(state.range(0) != 0);
    timeReads(state, d.dir, file);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * LineDesigns::kLines);
}
BENCHMARK(BM_Lines)->ArgName("refused")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CutCones(benchmark::State& state) {
    LineDesigns& d = lineDesigns();
    if (!d.ok) return state.SkipWithError("the line designs could not be written");
    timeReads(state, d.dir, d.cutCones);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * LineDesigns::kLines);
}
BENCHMARK(BM_CutCones)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinesOgrinfo(benchmark::State& state) {
    LineDesigns& d = lineDesigns();
    if (!d.ok) return state.SkipWithError("the line designs could not be written");
    std::string cmd = "ogrinfo -ro -al -q '" + d.file(state.range(0) != 0).string() + "' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ogrinfo failed");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * LineDesigns::kLines);
}
BENCHMARK(BM_LinesOgrinfo)->ArgName("refused")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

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
