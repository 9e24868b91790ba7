// dgn::saveDesignFile of a loaded generated 50 MB V8 design (the load benchmark's: lines with
// incompressible linkages, 60 a chunk) against its floor in the same run: `gsf createole` packing
// the streams of our saved file, as stored, from a folder tree, plus zlib deflating every
// compressed chunk from memory. Prints the stored megabytes per second of the save and the ratio
// of its best time to the floor's.
// Run: dgn_v8_save_bench [--benchmark_repetitions=3]; needs libgsf-bin and python3.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/best_times.h"
#include "common/quiet_run.h"
#include "common/scratch_folder.h"
#include "dgn/dgn.h"

namespace {

struct Stream {
    std::string path;
    int header;                        // stored prefix before the zlib data; -1 for a stream kept as stored
    std::vector<unsigned char> plain;  // the inflated bytes after the prefix (compressed streams)
};

// The prefix a stream of that path keeps before its zlib data, as the file layer names them.
int headerOf(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name == "Dgn~H") return 20;
    if (name == "Dgn~Mf" || name == "Dgn~Mh" || name == "Dgn~Mix") return 0;
    if (!name.empty() && name[0] == '$') return 16;
    return -1;
}

std::vector<unsigned char> peerBytes(const std::string& file, const std::string& path) {
    std::vector<unsigned char> out;
    const std::string cmd = "gsf cat '" + file + "' '" + path + "'";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    unsigned char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
    ::pclose(p);
    return out;
}

OdStaticRxObject<OdDgHostAppServices> gServices;

struct Design {
    bench_picture::scratch_folder folder{"dgn_v8_save_bench"};
    std::string source, saved, tree;
    OdDgDatabasePtr db;
    std::vector<Stream> streams;
    std::vector<std::string> members;  // the tree's top entries, for gsf createole
    std::uint64_t storedBytes = 0;
    bool ok = false;
    std::string error = "the design could not be generated, loaded or saved";

    // A step that throws (the load, the save) skips the benchmarks with its message instead of
    // ending the program from a static's constructor.
    Design() {
        try {
            build();
        } catch (const OdError& e) {
            error = "the design could not be loaded or saved: " + e.description().toUtf8();
        } catch (const std::exception& e) {
            error = std::string("the design could not be prepared: ") + e.what();
        }
    }
    void build() {
        if (folder.path().empty()) return;
        const std::string gen =
            std::string("/usr/bin/python3 '") + DGN_GEN_DIR + "/make_v8.py' --bench-load 50 '" + folder.path() + "'";
        if (std::system(gen.c_str()) != 0) return;
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
        loaded = true;
        source = folder.path() + "/bench_load.dgn";
        saved = folder.path() + "/saved.dgn";
        tree = folder.path() + "/tree";
        cadkit::FileAccessScope scope({folder.path()});
        db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->readFile(OdString::fromUtf8(source));
        if (db->isPartiallyLoaded()) return;
        dgn::saveDesignFile(db, OdString::fromUtf8(saved));
        // Our file's streams as the peer reads them, into a folder tree the peer packs again.
        std::FILE* p = ::popen(("gsf list '" + saved + "'").c_str(), "r");
        if (!p) return;
        std::string listing;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) listing.append(buf, n);
        if (::pclose(p) != 0) return;
        const std::regex entry(R"(^f .*?\s(\d+) (.+)$)");
        // One inflate buffer for every stream (a chunk's data stays below 64 MiB), each stream
        // keeping only its own bytes.
        std::vector<unsigned char> scratch(64u << 20);
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_match(line, m, entry)) continue;
            const std::string path = m[2];
            std::vector<unsigned char> stored = peerBytes(saved, path);
            const std::filesystem::path file = std::filesystem::path(tree) / path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(stored.data()), std::streamsize(stored.size()));
            storedBytes += stored.size();
            Stream s{path, headerOf(path), {}};
            if (s.header >= 0 && stored.size() > size_t(s.header)) {
                uLongf length = uLongf(scratch.size());
                if (uncompress(scratch.data(), &length, stored.data() + s.header, uLong(stored.size() - s.header)) !=
                    Z_OK) {
                    error = "a stream of the saved design did not inflate: " + path;
                    return;
                }
                s.plain.assign(scratch.begin(), scratch.begin() + std::ptrdiff_t(length));
            }
            streams.push_back(std::move(s));
        }
        for (const auto& top : std::filesystem::directory_iterator(tree)) members.push_back(top.path().string());
        ok = !streams.empty();
    }
    ~Design() {
        db = nullptr;
        if (!loaded) return;
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
    bool loaded = false;
};

Design& design() {
    static Design d;
    return d;
}

void BM_Save(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError(d.error.c_str());
    cadkit::FileAccessScope scope({d.folder.path()});
    const OdString out = OdString::fromUtf8(d.folder.path() + "/again.dgn");
    std::uint64_t elements = 0;
    for (auto _ : state) elements = dgn::saveDesignFile(d.db, out).elements;
    state.counters["elements"] = double(elements);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(d.storedBytes));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the stored streams packed by the peer, every compressed chunk deflated by zlib.
void BM_Floor(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError(d.error.c_str());
    std::vector<std::string> argv = {"/usr/bin/gsf", "createole", d.folder.path() + "/peer.dgn"};
    argv.insert(argv.end(), d.members.begin(), d.members.end());
    std::vector<unsigned char> out(80u << 20);
    for (auto _ : state) {
        if (bench_picture::run_quiet(argv) != 0) return state.SkipWithError("gsf createole failed");
        for (const Stream& s : d.streams) {
            if (s.plain.empty()) continue;
            uLongf length = uLongf(out.size());
            if (compress(out.data(), &length, s.plain.data(), uLong(s.plain.size())) != Z_OK)
                return state.SkipWithError("zlib could not deflate a chunk");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(d.storedBytes));
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new database with only its default content saved: the size of the smallest design the save
// writes, and its time beside the floor's per-file cost.
void BM_SaveEmpty(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError(d.error.c_str());
    cadkit::FileAccessScope scope({d.folder.path()});
    const std::string path = d.folder.path() + "/empty.dgn";
    OdDgDatabasePtr empty = gServices.createDatabase();
    for (auto _ : state) dgn::saveDesignFile(empty, OdString::fromUtf8(path));
    state.counters["bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_SaveEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.best("BM_Save");
    if (ours > 0 && design().ok)
        std::printf("save %.1f MB/s of stored bytes (%.1f MB)\n", double(design().storedBytes) / 1e6 / (ours / 1e3),
                    double(design().storedBytes) / 1e6);
    reporter.ratio("save / floor (gsf createole + zlib deflate)", "BM_Save", "BM_Floor");
    benchmark::Shutdown();
    return 0;
}
