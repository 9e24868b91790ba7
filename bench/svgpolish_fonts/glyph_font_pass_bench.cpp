// The glyph-to-font pass on a generated page of a thousand distinct glyphs, each used once.
//
// BM_ParsePage is the Xerces parse alone; BM_ParseAndPass adds the pass (the pass changes the
// document, so every iteration parses afresh). BM_FontOnly is the font assembly and WOFF wrapping
// of the same outlines, and BM_FontToolsPeer the same work in fontTools (its own build-and-save
// time, without interpreter start-up).

#include <benchmark/benchmark.h>

#include <regex>

#include "svgpolish/fonts/fonts_test_pages.h"
#include "svgpolish/fonts/fonts_test_support.h"
#include "svgpolish/fonts/glyph_font_pass.h"
#include "svgpolish/fonts/opentype_font.h"
#include "svgpolish/fonts/otf_to_woff.h"

namespace {

using namespace svgpolish::fonts;
using namespace svgpolish::fonts::testing;

const std::string& page() {
    static const std::string text = manyGlyphPage(1000);
    return text;
}

std::vector<std::string> outlines() {
    std::vector<std::string> paths;
    const std::regex d(" d=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page().begin(), page().end(), d); it != std::sregex_iterator(); ++it)
        paths.push_back((*it)[1]);
    return paths;
}

void BM_ParsePage(benchmark::State& state) {
    XercesGuard xerces;
    for (auto _ : state) {
        auto svg = ParsedSvg::fromText(page());
        benchmark::DoNotOptimize(svg->root());
    }
}

void BM_ParseAndPass(benchmark::State& state) {
    XercesGuard xerces;
    const bool cidKeyed = state.range(0) != 0;
    for (auto _ : state) {
        auto svg = ParsedSvg::fromText(page());
        runGlyphFontPass(svg->root(), cidKeyed);
        benchmark::DoNotOptimize(svg->root());
    }
    state.SetLabel(cidKeyed ? "CID-keyed, 1000 glyphs in the font" : "name-keyed, 101 glyphs in the font");
}

void BM_FontOnly(benchmark::State& state) {
    const std::vector<std::string> paths = outlines();
    for (auto _ : state) {
        GlyphSet set("benchmarkfontbenchmarkfontb");
        for (size_t i = 0; i < paths.size(); ++i) set.addGlyph(0x370 + static_cast<uint32_t>(i), paths[i], true);
        const Bytes otf = OpenTypeFont(true, buildFontData(set)).toBytes();
        const OtfToWoff woff(otf);
        benchmark::DoNotOptimize(woff.woffBytes().data());
        state.counters["woff_bytes"] = static_cast<double>(woff.woffLength());
    }
}

void BM_FontToolsPeer(benchmark::State& state) {
    if (!haveTool("python3")) {
        state.SkipWithError("python3 is not available");
        return;
    }
    TempDir dir;
    std::string list;
    const std::vector<std::string> paths = outlines();
    for (size_t i = 0; i < paths.size(); ++i) list += std::to_string(0x370 + i) + "\t" + paths[i] + "\n";
    writeFile(dir / "glyphs.txt", list);
    for (auto _ : state) {
        const CommandResult run = runCommand("/usr/bin/python3 " + shellQuote(FONTTOOLS_PEER) + " " +
                                             shellQuote((dir / "glyphs.txt").string()));
        if (run.exitCode != 0) {
            state.SkipWithError(run.output.c_str());
            return;
        }
        state.SetIterationTime(std::stod(run.output));
    }
}

BENCHMARK(BM_ParsePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontToolsPeer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
