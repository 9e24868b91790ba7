// Drawing 10,000 filled resource font glyphs (the generator's filled font: outlines with holes,
// classified once per character and then served from the font's cache) into a conveyor that
// touches every vertex, against cairo_glyph_path of 10,000 DejaVu Sans glyphs flattened by
// cairo_copy_path_flat, in the same run. A fresh font each iteration, so the outlines are built
// and classified again every time. Prints "ratio … ours / peer".

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/best_times.h"
#include "common/cairo_face.h"
#include "common/scratch_folder.h"
#include "dgn/dgn.h"
#include "text/rsc_font.h"
#include "text/rsc_library.h"

namespace {

const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kGlyphs = 10000;

struct Library {
    bench_picture::scratch_folder folder{"dgn_rsc_glyphs_bench"};
    RscFontDescriptor filled;
    bool ok = false;
    Library() {
        if (folder.path().empty()) return;
        const std::string gen =
            std::string("/usr/bin/python3 '") + DGN_GEN_DIR + "/make_rsc.py' '" + folder.path() + "'";
        if (std::system(gen.c_str()) != 0) return;
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
        std::vector<RscFontDescriptor> fonts;
        if (!readRscFontLibrary(OdString::fromUtf8(folder.path() + "/fonts.rsc"), fonts)) return;
        for (const RscFontDescriptor& f : fonts)
            if (f.isFilled()) filled = f;
        ok = filled.glyphCount() > 0;
    }
    ~Library() {
        if (!ok) return;
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};

Library& library() {
    static Library l;
    return l;
}

struct Vertices : OdGiConveyorGeometry {
    std::size_t count = 0;
    double sum = 0;
    void polyline(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*, OdInt32) override { add(n, p); }
    void polygon(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*) override { add(n, p); }
    void shell(OdInt32 nv, const OdGePoint3d* v, OdInt32, const OdInt32*, const OdGiEdgeData*, const OdGiFaceData*,
               const OdGiVertexData*) override {
        add(nv, v);
    }
    void add(OdInt32 n, const OdGePoint3d* p) {
        count += std::size_t(n);
        for (OdInt32 i = 0; i < n; ++i) sum += p[i].x;
    }
};

void BM_RscFilledGlyphs(benchmark::State& state) {
    Library& l = library();
    if (!l.ok) return state.SkipWithError("the generated library could not be read");
    std::vector<OdUInt32> codes;
    for (int i = 0; i < kGlyphs; ++i)
        codes.push_back(OdUInt16((*l.filled.glyphs)[std::size_t(i) % l.filled.glyphCount()].code));
    Vertices sink;
    for (auto _ : state) {
        OdRscFontPtr font = OdRscFont::createObject();
        font->assignDescriptor(l.filled);
        sink.count = 0;
        OdGePoint2d advance;
        for (OdUInt32 code : codes) font->drawGlyphToGeometry(code, advance, &sink, nullptr);
        benchmark::DoNotOptimize(sink.sum);
    }
    state.counters["vertices"] = double(sink.count);
}

void BM_CairoGlyphPath(benchmark::State& state) {
    bench_cairo::FaceOnSurface cairo(kFace, 16, 16);
    if (!cairo.ok()) return state.SkipWithError("DejaVu Sans is missing");
    cairo_t* cr = cairo.cr();
    cairo_set_tolerance(cr, 0.1875);
    // The same letters as the resource font's, as glyphs of the face, all inside the surface (cairo
    // passes over glyphs it cannot see).
    static const char kLetters[] = "/08BEHLO";
    std::vector<cairo_glyph_t> glyphs(kGlyphs);
    for (int i = 0; i < kGlyphs; ++i)
        glyphs[std::size_t(i)] = {FT_Get_Char_Index(cairo.face(), FT_ULong(kLetters[i % 8])), 1.0 + (i % 4), 13.0};
    std::size_t elements = 0;
    for (auto _ : state) {
        cairo_new_path(cr);
        cairo_glyph_path(cr, glyphs.data(), kGlyphs);
        cairo_path_t* path = cairo_copy_path_flat(cr);
        elements = std::size_t(path->num_data);
        cairo_path_destroy(path);
        benchmark::DoNotOptimize(elements);
    }
    state.counters["path_data"] = double(elements);
}

BENCHMARK(BM_RscFilledGlyphs)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CairoGlyphPath)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("filled resource glyphs / cairo_glyph_path flattened", "BM_RscFilledGlyphs", "BM_CairoGlyphPath");
    benchmark::Shutdown();
    return 0;
}
