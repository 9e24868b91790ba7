// Loading and drawing face-loop meshes of 10^4 and 10^6 faces from their matrix records, against
// numpy decoding the same arrays from the same records in the same run (see README.md). Prints
// "ratio load / numpy", the bytes per face of a loaded mesh and their change between the sizes.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/render.h"
#include "cadkit/rx_init.h"
#include "cadkit/rx_module.h"
#include "common/best_times.h"
#include "common/quiet_run.h"
#include "common/scratch_folder.h"
#include "dgn/dgn.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "geometry/meshes.h"
#include "module/element_records.h"

namespace {

// Ties the toolkit's lifetime to one object: the static modules must be registered before
// loadModule can find one by name, and the destructor undoes the steps in reverse.
struct Module {
    Module() {
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
    }
    ~Module() {
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};
// Starts the toolkit on the first call, which fixture() makes before it creates any element.
Module& module() {
    static Module m;
    return m;
}

// One record with its depth under the mesh header.
struct Record {
    int depth;
    OdBinaryData bytes;
};

// Walks the element tree depth first and writes each parent before its components, for example at
// depths 0, 1, 2, 2, 1. load() rebuilds the tree from this order and the depths alone, so neither
// may change without it. An element that is not a complex one ends the descent.
void collect(const OdDgElement* e, int depth, std::vector<Record>& out) {
    out.push_back({depth, dgn::writeElementRecord(e)});
    if (const auto* c = dynamic_cast<const CDGComplexGeneral*>(e->impl()))
        for (OdDgElementIteratorPtr it = c->newComponentIterator(); !it->isDone(); it->advance())
            collect(it->currentId().openElement().get(), depth + 1, out);
}

// The records of a mesh of `faces` triangles over a grid of points 1000 wide.
struct Fixture {
    // The same records twice: here in memory for load(), and end to end in the file for numpy.
    std::vector<Record> records;
    std::string file;
    long faces = 0;
};

const char* kScript = R"(
import sys, time
import numpy as np
data = open(sys.argv[1], 'rb').read()
best = None
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    at, sets, current = 0, {}, None
    while at < len(data):
        words = int.from_bytes(data[at + 8:at + 12], 'little')
        size = 4 + 2 * words
        kind = data[at + 4] & 0x7F
        if kind == 101:
            current = sets.setdefault(int.from_bytes(data[at + 40 + 80:at + 40 + 84], 'little', signed=True), [])
        elif kind in (102, 103):
            n = int.from_bytes(data[at + 108:at + 112], 'little')
            current.append(np.frombuffer(data, '<i4' if kind == 102 else '<f8', n, at + 124))
        at += size
    loops = np.concatenate(sets[1])
    ends = np.flatnonzero(loops == 0)
    faces = np.split(loops, ends[:-1] + 1)
    points = np.concatenate(sets[2]).reshape(-1, 3)
    colors = np.concatenate(sets[11])
    table = np.concatenate(sets[12])
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
open(sys.argv[3], 'w').write('%r %d %d\n' % (best, len(faces), len(points)))
)";

bench_picture::scratch_folder& scratch() {
    static bench_picture::scratch_folder dir("dgn-mesh-bench");
    return dir;
}

// Makes the mesh of a given size once and keeps it. The returned reference stays valid when
// another size is added, since a map does not move its entries.
Fixture& fixture(long faces) {
    static std::map<long, Fixture> made;
    auto [it, fresh] = made.emplace(faces, Fixture());
    Fixture& f = it->second;
    if (!fresh) return f;
    module();
    f.faces = faces;
    OdDgMeshFaceLoopsPtr mesh = OdDgMeshFaceLoops::createObject();
    // About a point for every two faces at either size.
    const long width = faces >= 1000000 ? 1000 : 100, rows = faces / (2 * (width - 1)) + 2;
    // For 10,000 faces the width is 100 and rows is 10000 / 198 + 2 = 52. The last cell, 4999,
    // lies in row 50 and needs the points of row 51, so the 2 covers both the part-filled row of
    // cells and its far edge.
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < width; ++c) mesh->addPoint(OdGePoint3d(double(c), double(r), double((r * c) % 7)));
    mesh->setUseColorTable(true);
    OdDgMeshFaceLoops::VertexData v(3);
    for (long k = 0; k < faces; ++k) {
        // Two faces share a grid cell, and a row of points has one cell fewer than points. With
        // width 100, face 199 is in cell 99, which is row 1, column 0, so at = 100.
        const long cell = k / 2, r = cell / (width - 1), c = cell % (width - 1), at = r * width + c;
        // Both triangles run along the diagonal from at to at + width + 1 and turn the same way.
        // Face 199 above is odd and takes the second, points 100, 201, 200.
        const long corners[2][3] = {{at, at + 1, at + width + 1}, {at, at + width + 1, at + width}};
        for (int j = 0; j < 3; ++j) {
            v[std::size_t(j)].vertexIndex = OdInt32(corners[k % 2][j]);
            // Cycles through 1 to 5, the same index at all three corners, so each face has a
            // single colour.
            v[std::size_t(j)].colorIndex = OdUInt32(1 + k % 5);
        }
        mesh->addFace(v);
    }
    // Has to come before collect(), so that the records are written from elements that already
    // hold the arrays.
    mesh->storeArrays();
    collect(mesh.get(), 0, f.records);
    f.file = scratch().path() + "/mesh" + std::to_string(faces) + ".rec";
    // If the file cannot be opened, loading still works from the records in memory; the numpy run
    // then fails and reports it.
    if (std::FILE* out = std::fopen(f.file.c_str(), "wb")) {
        for (const Record& r : f.records) std::fwrite(r.bytes.getPtr(), 1, r.bytes.size(), out);
        std::fclose(out);
    }
    return f;
}

// The records read back into elements under their holders, and the mesh loaded.
OdDgMeshFaceLoopsPtr load(const Fixture& f) {
    std::vector<OdDgElementPtr> holders;
    OdDgElementPtr top;
    for (const Record& r : f.records) {
        OdDgElementPtr e = dgn::loadElementRecord(r.bytes.getPtr(), r.bytes.size());
        holders.resize(std::size_t(r.depth));
        if (r.depth == 0)
            top = e;
        else
            static_cast<CDGComplexGeneral*>(holders.back()->impl())->addComponent(e.get());
        holders.push_back(e);
    }
    OdDgMeshFaceLoopsPtr mesh = OdDgMeshFaceLoops::cast(top);
    // Asks for the arrays now, so that decoding them falls within the caller's timing and heap
    // count.
    mesh->meshImpl()->ensureLoaded();
    return mesh;
}

// The heap in use (glibc's count of allocated bytes, small and mapped blocks).
std::size_t heapInUse() {
    // uordblks leaves out blocks that malloc maps on their own, as it does for large arrays, so
    // hblkhd has to be added.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Keyed by face count and overwritten by each repetition of BM_Load; main prints what the last one
// left.
std::map<long, double> gBytesPerFace, gArrayBytesPerFace;

std::size_t arrayBytes(const EMeshHeader_FaceLoops& m) {
    // Each loop is a vector header plus its allocation (malloc rounds to 16 with 8 of its own).
    auto loops = [](const dgn::mesh::Loops& l) {
        // Capacity, not size, because the spare room is allocated too.
        std::size_t n = l.capacity() * sizeof(l[0]);
        // A loop of three 4-byte indices takes (12 + 8 + 15) / 16 * 16 = 32 bytes. A vector with
        // no capacity has no allocation and counts as 0.
        for (const auto& x : l) n += x.capacity() ? (x.capacity() * 4 + 8 + 15) / 16 * 16 : 0;
        return n;
    };
    return m.points.capacity() * sizeof(OdGePoint3d) + loops(m.vertexLoops) + loops(m.colorIndexLoops) +
           m.colorTable.capacity() * 4;
}

void BM_Load(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    for (auto _ : state) {
        // Taken after the fixture exists, so the records are not counted.
        const std::size_t before = heapInUse();
        OdDgMeshFaceLoopsPtr mesh = load(f);
        // Read while the mesh is alive and after load() has dropped its list of holders, so the
        // difference is what a loaded mesh keeps.
        const std::size_t after = heapInUse();
        benchmark::DoNotOptimize(mesh->getNumFaces());
        if (mesh->getNumFaces() != OdUInt32(f.faces)) state.SkipWithError("the mesh lost faces");
        state.counters["KiB"] = double(after - before) / 1024.0;
        gBytesPerFace[f.faces] = double(after - before) / double(f.faces);
        gArrayBytesPerFace[f.faces] = double(arrayBytes(*mesh->loops())) / double(f.faces);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * f.faces);
}

// Drawn into the extents collector: the drawing service's box, forgotten before every round.
void BM_Draw(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    // Loaded once outside the loop, which leaves only the extents to be timed.
    OdDgMeshFaceLoopsPtr mesh = load(f);
    for (auto _ : state) {
        mesh->impl()->forgetDrawn();
        OdGeExtents3d box;
        benchmark::DoNotOptimize(mesh->calculateExtents(box));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * f.faces);
}

// Drawn as a picture: the mesh's drawing log (made once) rendered to a PNG, its faces filled.
void BM_Render(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    OdDgMeshFaceLoopsPtr mesh = load(f);
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    // The context is declared first and so outlives the recorder that is given its address.
    cadkit::record::GiRecorder recorder(&context, options);
    if (!recorder.drawCatching(mesh.get())) state.SkipWithError("the mesh did not draw");
    const std::vector<cadkit::record::Record>& records = recorder.log().records();
    // Looks for a "set" record whose first argument is "fillType". Without one the timing would be
    // of a picture with no filled faces.
    if (std::none_of(records.begin(), records.end(), [](const cadkit::record::Record& r) {
            const cadkit::record::Value* v = r.name == "set" ? r.bare(0) : nullptr;
            return v && v->text() == "fillType";
        }))
        state.SkipWithError("the mesh was not drawn filled");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string png = cadkit::render::renderRecords(records, cadkit::render::Format::png);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["PNG KiB"] = double(bytes) / 1024.0;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * f.faces);
}

void BM_Numpy(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    const std::string script = scratch().path() + "/decode.py", result = scratch().path() + "/out.txt";
    if (std::FILE* s = std::fopen(script.c_str(), "wb")) {
        std::fputs(kScript, s);
        std::fclose(s);
    }
    for (auto _ : state) {
        double seconds = 0;
        long faces = 0, points = 0;
        std::FILE* in = nullptr;
        // The order counts: the script runs, then its result is opened, then three numbers are
        // parsed. A failure at either of the first two leaves in null, hence the test before
        // fclose.
        if (bench_picture::run_quiet({"/usr/bin/python3", script, f.file, "5", result}) != 0 ||
            !(in = std::fopen(result.c_str(), "rb")) ||
            std::fscanf(in, "%lf %ld %ld", &seconds, &faces, &points) != 3) {
            if (in) std::fclose(in);
            state.SkipWithError("python3 with numpy did not run");
            return;
        }
        std::fclose(in);
        if (faces != f.faces) state.SkipWithError("numpy found other faces");
        // Reports the script's best of five rounds in place of the time the process took.
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * f.faces);
}

// The argument becomes part of the benchmark's name, as in "BM_Load/10000", which main uses to ask
// for ratios.
BENCHMARK(BM_Load)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Draw)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Render)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Numpy)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("load 10^4 faces / numpy", "BM_Load/10000", "BM_Numpy/10000");
    reporter.ratio("load 10^6 faces / numpy", "BM_Load/1000000", "BM_Numpy/1000000");
    reporter.ratio("draw 10^6 faces / load", "BM_Draw/1000000", "BM_Load/1000000");
    reporter.ratio("render 10^6 faces / load", "BM_Render/1000000", "BM_Load/1000000");
    for (const auto& [faces, bytes] : gBytesPerFace)
        std::printf(
            "memory %ld faces: %.1f bytes per face of heap (the mesh, its matrices and arrays), %.1f in the arrays\n",
            faces, bytes, gArrayBytesPerFace[faces]);
    // Both sizes are needed for the growth figures. A filter on the command line can leave one
    // out, and indexing the map would then insert a zero and divide by it.
    if (gArrayBytesPerFace.count(10000) && gArrayBytesPerFace.count(1000000))
        std::printf("bytes per face 10^6 / 10^4: %.3f in the arrays, %.3f of heap\n",
                    gArrayBytesPerFace[1000000] / gArrayBytesPerFace[10000],
                    gBytesPerFace[1000000] / gBytesPerFace[10000]);
    benchmark::Shutdown();
    return 0;
}
