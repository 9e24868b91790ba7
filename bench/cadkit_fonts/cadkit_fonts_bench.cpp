// Laying out and outlining 10,000 strings of DejaVu Sans at 12 points (flattened at a quarter of a
// 96 dpi pixel), against cairo_text_path of the same strings with the same face and size, in the
// same run. Run: cadkit_fonts_bench [--benchmark_...]. Prints "ratio … ours / peer".

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "best_times.h"
#include "cadkit/text_layout.h"
#include "cadkit/truetype_font.h"

namespace {

const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kSize = 12;           // points, the em of cairo's font and our capital height scaled to it
constexpr double kDeviation = 0.1875;  // points: a quarter of a 96 dpi pixel

// 10,000 strings of 8 to 40 characters of Latin-1 letters, digits, punctuation and spaces.
const std::vector<std::string>& strings() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        std::uint64_t seed = 0x9E3779B97F4A7C15ull;
        auto next = [&seed](unsigned range) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return unsigned(seed >> 33) % range;
        };
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,;:-+()%";
        for (int i = 0; i < 10000; ++i) {
            std::string s;
            for (unsigned n = 8 + next(33); n; --n) s += kChars[next(sizeof kChars - 1)];
            out.push_back(s);
        }
        return out;
    }();
    return all;
}

struct Points : cadkit::TextSink {
    std::size_t points = 0;
    double deviation = 0;
    cadkit::GlyphOutline outline;
    void glyph(const cadkit::PlacedGlyph& g) override {
        g.font->glyphOutline(g.code, deviation, outline);
        for (const auto& ring : outline.rings) points += ring.size();
    }
    void line(const OdGePoint2d&, const OdGePoint2d&) override {}
};

void BM_FontsLayerLayoutAndOutline(benchmark::State& state) {
    cadkit::TrueTypeFontPtr font;
    try {
        font = cadkit::TrueTypeFont::load(kFace);
    } catch (...) {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    OdGiTextStyle style;
    // cairo's size is the em; ours the capital height: the same glyphs at the same size.
    style.setTextSize(kSize * font->getAbove() / font->unitsPerEm());
    style.setFontObjects(font.get(), nullptr);
    const cadkit::TextLayout layout(style);
    std::vector<std::u16string> texts;
    for (const std::string& s : strings()) texts.emplace_back(s.begin(), s.end());
    Points sink;
    sink.deviation = kDeviation / layout.scale();
    for (auto _ : state) {
        sink.points = 0;
        for (const auto& t : texts) layout.run(t.c_str(), int(t.size()), true, &sink);
        benchmark::DoNotOptimize(sink.points);
    }
    state.counters["points"] = double(sink.points);
}

// flat: the path flattened at the same deviation (cairo_copy_path_flat), as ours is; else the
// path of curves cairo_text_path leaves.
void cairoTextPath(benchmark::State& state, bool flat) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFace, 0, &face) != 0) {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 16, 16);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_set_font_face(cr, cairoFace);
    cairo_set_font_size(cr, kSize);
    cairo_set_tolerance(cr, kDeviation);
    std::size_t elements = 0;
    for (auto _ : state) {
        elements = 0;
        for (const std::string& s : strings()) {
            cairo_new_path(cr);
            cairo_move_to(cr, 0, 0);
            cairo_text_path(cr, s.c_str());
            cairo_path_t* path = flat ? cairo_copy_path_flat(cr) : cairo_copy_path(cr);
            elements += std::size_t(path->num_data);
            cairo_path_destroy(path);
        }
        benchmark::DoNotOptimize(elements);
    }
    state.counters["path_data"] = double(elements);
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(cairoFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_CairoTextPathFlat(benchmark::State& state) { cairoTextPath(state, true); }
void BM_CairoTextPathCurves(benchmark::State& state) { cairoTextPath(state, false); }

BENCHMARK(BM_FontsLayerLayoutAndOutline)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CairoTextPathFlat)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CairoTextPathCurves)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("fonts layer layout and outline / cairo_text_path flattened", "BM_FontsLayerLayoutAndOutline",
                   "BM_CairoTextPathFlat");
    reporter.ratio("fonts layer layout and outline / cairo_text_path of curves", "BM_FontsLayerLayoutAndOutline",
                   "BM_CairoTextPathCurves");
    benchmark::Shutdown();
    return 0;
}
