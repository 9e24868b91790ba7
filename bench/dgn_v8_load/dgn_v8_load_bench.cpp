// OdDgDatabase::readFile of a generated 50 MB V8 design (lines with incompressible linkages, 60
// a chunk) against its floor in the same run: `gsf cat` of every stream to /dev/null plus zlib
// inflating every compressed chunk from memory. Prints the stored megabytes per second of the load
// and the ratio of its time to the floor's.
// BM_Draw draws the loaded design's model, every one of its graphic elements, into the drawing
// recorder as a device does, against the load: the ratio of the two best times.
// BM_Explode explodes every one of those elements into simple elements, against the draw.
// Run: dgn_v8_load_bench [--benchmark_repetitions=3]; needs libgsf-bin and python3.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/best_times.h"
#include "common/quiet_run.h"
#include "common/scratch_folder.h"
#include "cadkit/gi_recorder.h"
#include "dgn/dgn.h"
#include "draw/context.h"

namespace {

struct Stream {
    std::string path;
    int header;  // stored prefix before the zlib data; -1 for a stream kept as stored
    std::vector<unsigned char> bytes;
};

struct Design {
    bench_picture::scratch_folder folder{"dgn_v8_load_bench"};
    std::string file;
    std::vector<Stream> streams;
    std::uint64_t storedBytes = 0;
    bool ok = false;

    Design() {
        if (folder.path().empty()) return;
        const std::string gen =
            std::string("/usr/bin/python3 '") + DGN_GEN_DIR + "/make_v8.py' --bench-load 50 '" + folder.path() + "'";
        if (std::system(gen.c_str()) != 0) return;
        file = folder.path() + "/bench_load.dgn";
        std::ifstream list(folder.path() + "/bench_load.streams");
        std::string line;
        while (std::getline(list, line)) {
            const size_t space = line.rfind(' ');
            Stream s{line.substr(0, space), std::atoi(line.c_str() + space + 1), {}};
            // The stored bytes as the peer reads them.
            const std::string cmd = "gsf cat '" + file + "' '" + s.path + "'";
            std::FILE* p = ::popen(cmd.c_str(), "r");
            if (!p) return;
            unsigned char buf[65536];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) s.bytes.insert(s.bytes.end(), buf, buf + n);
            if (::pclose(p) != 0) return;
            storedBytes += s.bytes.size();
            streams.push_back(std::move(s));
        }
        ok = !streams.empty();
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
    }
    ~Design() {
        if (!ok) return;
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};

Design& design() {
    static Design d;
    return d;
}

OdStaticRxObject<OdDgHostAppServices> gServices;

void BM_Load(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("the design could not be generated or listed");
    cadkit::FileAccessScope scope({d.folder.path()});
    std::size_t models = 0;
    for (auto _ : state) {
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->readFile(OdString::fromUtf8(d.file));
        if (db->isPartiallyLoaded()) return state.SkipWithError("the load was partial");
        models = db->getModelTable()->countModels();
    }
    state.counters["models"] = double(models);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(d.storedBytes));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

// The generated design read anew, and its active (else default) model; `model` is null without
// one.
struct OpenModel {
    OdDgDatabasePtr db;
    OdDgElementPtr element;
    const OdDgModel* model = nullptr;
};
OpenModel openModel(const Design& d) {
    OpenModel o;
    o.db = OdDgDatabase::create();
    o.db->setHostAppServices(&gServices);
    o.db->readFile(OdString::fromUtf8(d.file));
    OdDgElementId id = o.db->getActiveModelId();
    if (id.isNull()) id = o.db->getDefaultModelId();
    o.element = id.openElement(OdDg::kForRead);
    o.model = dynamic_cast<const OdDgModel*>(o.element.get());
    return o;
}

// The model of the loaded design drawn into the recorder, each element through its attribute
// step and its geometry, as a device draws it.
void BM_Draw(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("the design could not be generated or listed");
    cadkit::FileAccessScope scope({d.folder.path()});
    const OpenModel open = openModel(d);
    const OdDgModel* m = open.model;
    if (!m) return state.SkipWithError("no model to draw");
    std::size_t elements = 0;
    for (OdDgElementIteratorPtr it = m->createGraphicsElementIterator(); !it->isDone(); it->advance()) ++elements;
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(open.db.get());
    std::size_t records = 0;
    for (auto _ : state) {
        cadkit::record::GiRecorder recorder(&context);
        if (!recorder.drawCatching(open.element.get())) return state.SkipWithError("the drawing was cancelled");
        records = recorder.log().records().size();
    }
    context.setDatabase(nullptr);
    state.counters["records"] = double(records);
    state.counters["elements"] = double(elements);
}
BENCHMARK(BM_Draw)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every graphic element of the same model exploded into the simple elements it draws as (each
// one drawn into the explode vectoriser, its results built and released), against the draw.
void BM_Explode(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("the design could not be generated or listed");
    cadkit::FileAccessScope scope({d.folder.path()});
    const OpenModel open = openModel(d);
    const OdDgModel* m = open.model;
    if (!m) return state.SkipWithError("no model to explode");
    std::vector<OdDgElementPtr> elements;
    for (OdDgElementIteratorPtr it = m->createGraphicsElementIterator(); !it->isDone(); it->advance())
        elements.push_back(it->currentId().openElement(OdDg::kForRead));
    std::size_t parts = 0, refused = 0;
    for (auto _ : state) {
        parts = refused = 0;
        for (const OdDgElementPtr& e : elements) {
            OdRxObjectPtrArray out;
            if (e->explodeToElements(out) != eOk) ++refused;
            parts += out.size();
        }
    }
    state.counters["elements"] = double(elements.size());
    state.counters["parts"] = double(parts);
    state.counters["refused"] = double(refused);
}
BENCHMARK(BM_Explode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: every stream read by the peer, every compressed chunk inflated by zlib.
void BM_Floor(benchmark::State& state) {
    Design& d = design();
    if (!d.ok) return state.SkipWithError("the design could not be generated or listed");
    std::vector<std::string> argv = {"/usr/bin/gsf", "cat", d.file};
    for (const Stream& s : d.streams) argv.push_back(s.path);
    std::vector<unsigned char> out(64u << 20);
    for (auto _ : state) {
        if (bench_picture::run_quiet(argv) != 0) return state.SkipWithError("gsf cat failed");
        for (const Stream& s : d.streams) {
            if (s.header < 0 || s.bytes.size() <= size_t(s.header)) continue;
            uLongf length = uLongf(out.size());
            if (uncompress(out.data(), &length, s.bytes.data() + s.header, uLong(s.bytes.size() - s.header)) != Z_OK)
                return state.SkipWithError("zlib could not inflate a chunk");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(d.storedBytes));
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.best("BM_Load");
    if (ours > 0 && design().ok)
        std::printf("load %.1f MB/s of stored bytes (%.1f MB)\n", double(design().storedBytes) / 1e6 / (ours / 1e3),
                    double(design().storedBytes) / 1e6);
    reporter.ratio("load / floor (gsf cat + zlib inflate)", "BM_Load", "BM_Floor");
    reporter.ratio("draw / load (every element into the recorder)", "BM_Draw", "BM_Load");
    reporter.ratio("explode / draw (every element exploded, at most 3)", "BM_Explode", "BM_Draw");
    benchmark::Shutdown();
    return 0;
}
