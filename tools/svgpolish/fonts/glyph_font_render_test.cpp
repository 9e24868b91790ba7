// Renders pages before and after the glyph-to-font pass in headless Chromium and compares the
// screenshots with ImageMagick. Skips where Chromium or ImageMagick is missing.
//
// What differs is accepted only as edge noise: the font rasteriser and the path rasteriser shade
// glyph edges a little differently, outlines are quantised to 1/83 of a user unit and positions
// to 0.01. A pixel counts as changed when ImageMagick sees it more than 50% apart; at most 1% of
// the page's ink pixels may change (2% on the made-up thousand-glyph page), and no 16x16 tile may hold more than 12
// changed pixels. A single missing or misplaced glyph of 9pt text changes 17 or more pixels in one tile. Every glyph
// the embedded font maps must have an outline (fontTools draws it).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string_view>

#include "svgpolish/fonts/fonts_test_pages.h"
#include "svgpolish/fonts/fonts_test_support.h"
#include "svgpolish/fonts/glyph_font_pass.h"

namespace svgpolish::fonts {
namespace {

using namespace testing;

struct Gray {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // one byte per pixel
};

// Reads the binary PGM that ImageMagick writes.
Gray readPgm(const std::filesystem::path& file) {
    Gray image;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    in.get();
    if (magic != "P5" || maxValue != 255 || image.width <= 0 || image.height <= 0 || image.width > 20000 ||
        image.height > 20000)
        return {};
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    return in ? image : Gray{};
}

class GlyphFontRenderTest : public ::testing::Test {
protected:
    XercesGuard xerces;
    TempDir dir;

    void SetUp() override {
        for (const char* tool : {"chromium", "compare", "convert"})
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is not available";
    }

    // The page's size in CSS pixels, from its width and height in points.
    static std::pair<int, int> pageSize(const std::string& svg) {
        std::smatch w, h;
        std::regex_search(svg, w, std::regex("width=\"([0-9.]+)pt\""));
        std::regex_search(svg, h, std::regex("height=\"([0-9.]+)pt\""));
        const double width = w.empty() ? 600 : std::stod(w[1]);
        const double height = h.empty() ? 800 : std::stod(h[1]);
        return {static_cast<int>(width * 4 / 3) + 1, static_cast<int>(height * 4 / 3) + 1};
    }

    std::filesystem::path render(const std::string& svg, const std::string& name) {
        const auto page = dir / (name + ".svg");
        const auto png = dir / (name + ".png");
        writeFile(page, svg);
        const auto [w, h] = pageSize(svg);
        // Chromium needs a window of some size before it paints at all.
        const std::string size = std::to_string(std::max(w + 16, 400)) + "," + std::to_string(std::max(h + 16, 300));
        const CommandResult run = runCommand(
            "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
            "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
            shellQuote((dir / ("profile-" + name)).string()) + " --screenshot=" + shellQuote(png.string()) +
            " --window-size=" + size + " " + shellQuote("file://" + page.string()));
        EXPECT_TRUE(std::filesystem::exists(png)) << run.output;
        return png;
    }

    // Where the font pass runs: in process on the page; in the Svgpolish program with -svga or
    // -svgb; or in the program on a page it has already written (compact path data, "M1.5-2L3 4").
    enum class Road { pass, program, programOnItsOwnPage };

    // Runs the pass on the page and compares the two renderings.
    void expectSameRendering(const std::string& source, bool cidKeyed, const std::string& name, Road road = Road::pass,
                             int inkPercent = 1) {
        std::string beforeText = ParsedSvg::fromText(source)->serialize();
        std::string afterText;
        if (road != Road::pass) {
            // The program also rewrites the page size in user units, so the reference is its own
            // output without the font pass.
            auto in = dir / (name + "-source.svg");
            writeFile(in, source);
            const auto polish = [&](const std::string& option, const std::string& suffix) {
                const auto out = dir / (name + "-program" + option + suffix + ".svg");
                const CommandResult run =
                    runCommand(shellQuote(SVGPOLISH_EXE) + " " + shellQuote(in) + " " + shellQuote(out) + " " + option);
                EXPECT_EQ(run.exitCode, 0) << run.output;
                return out;
            };
            if (road == Road::programOnItsOwnPage) {
                in = polish("", "-once");
                EXPECT_EQ(readFile(in).find("<path d=\"M "), std::string::npos) << "not compacted";
            }
            beforeText = readFile(polish("", ""));
            afterText = readFile(polish(cidKeyed ? "-svgb" : "-svga", ""));
        } else {
            const auto after = ParsedSvg::fromText(source);
            runGlyphFontPass(after->root(), cidKeyed);
            afterText = after->serialize();
        }
        ASSERT_NE(afterText.find("@font-face"), std::string::npos);
        const auto woff = extractWoff(afterText);
        ASSERT_TRUE(woff.has_value());
        writeFile(dir / (name + ".woff"), *woff);
        const FontReport font = fontReport(dir / (name + ".woff"));
        ASSERT_TRUE(font.ran) << font.raw;
        // Every character the page now writes as text is drawn by an outline of the font.
        {
            const auto page = ParsedSvg::fromText(afterText);
            xercesc::DOMNodeList* texts = page->document()->getElementsByTagName(u"text");
            std::set<int> characters;
            for (XMLSize_t i = 0; i < texts->getLength(); ++i)
                for (const char16_t c : std::u16string_view(texts->item(i)->getTextContent()))
                    if (c != u' ') characters.insert(c);
            EXPECT_FALSE(characters.empty());
            for (const int c : characters) EXPECT_TRUE(font.glyphs.count(c)) << "no outline for U+" << std::hex << c;
        }

        const auto beforePng = render(beforeText, name + "-before");
        const auto afterPng = render(afterText, name + "-after");
        const auto mask = dir / (name + "-mask.pgm");
        const CommandResult ae =
            runCommand("compare -fuzz 50% -metric AE -highlight-color white -lowlight-color black " +
                       shellQuote(beforePng) + " " + shellQuote(afterPng) + " " + shellQuote(mask));
        const CommandResult rmse =
            runCommand("compare -metric RMSE " + shellQuote(beforePng) + " " + shellQuote(afterPng) + " null:");
        const auto ink = dir / (name + "-ink.pgm");
        runCommand("convert " + shellQuote(beforePng) + " -colorspace gray -threshold 50% -negate " + shellQuote(ink));

        const Gray changed = readPgm(mask);
        const Gray inked = readPgm(ink);
        ASSERT_FALSE(changed.pixels.empty()) << ae.output;
        ASSERT_FALSE(inked.pixels.empty());
        const auto inkPixels = static_cast<size_t>(std::count(inked.pixels.begin(), inked.pixels.end(), 255));
        const auto changedPixels = static_cast<size_t>(
            std::count_if(changed.pixels.begin(), changed.pixels.end(), [](uint8_t v) { return v > 127; }));
        int worstTile = 0;
        for (int ty = 0; ty < changed.height; ty += 16)
            for (int tx = 0; tx < changed.width; tx += 16) {
                int count = 0;
                for (int y = ty; y < std::min(ty + 16, changed.height); ++y)
                    for (int x = tx; x < std::min(tx + 16, changed.width); ++x)
                        count += changed.pixels[static_cast<size_t>(y) * changed.width + x] > 127;
                worstTile = std::max(worstTile, count);
            }
        RecordProperty(name + "_changed", static_cast<int>(changedPixels));
        std::cout << name << ": ink " << inkPixels << ", changed (AE, fuzz 50%) " << ae.output << ", worst tile "
                  << worstTile << ", RMSE " << rmse.output << "\n";
        EXPECT_GT(inkPixels, 1000u);
        EXPECT_LE(changedPixels * 100, inkPixels * inkPercent) << "more than " << inkPercent << "% of the ink changed";
        EXPECT_LE(worstTile, 12) << "a glyph is missing or out of place";
    }
};

TEST_F(GlyphFontRenderTest, RendererTextPageLooksTheSame) {
    const auto pdf = dir / "text.pdf";
    writeFile(pdf, textPdf());
    if (!pdfPageToSvg(pdf, dir / "text.svg")) GTEST_SKIP() << "pdftocairo is not available";
    const std::string page = readFile(dir / "text.svg");
    expectSameRendering(page, false, "text-a");
    expectSameRendering(page, true, "text-b");
}

TEST_F(GlyphFontRenderTest, ProgramOutputLooksTheSame) {
    // The same check on what the Svgpolish program writes with -svga and -svgb: the font pass
    // together with every other pass and the save.
    const auto pdf = dir / "text.pdf";
    writeFile(pdf, textPdf());
    if (!pdfPageToSvg(pdf, dir / "text.svg")) GTEST_SKIP() << "pdftocairo is not available";
    const std::string page = readFile(dir / "text.svg");
    expectSameRendering(page, false, "program-a", Road::program);
    expectSameRendering(page, true, "program-b", Road::program);
    expectSameRendering(page, false, "twice-a", Road::programOnItsOwnPage);
    expectSameRendering(page, true, "twice-b", Road::programOnItsOwnPage);
}

TEST_F(GlyphFontRenderTest, ThousandGlyphPageLooksTheSame) {
    // Variant b converts every glyph; variant a converts 101 and keeps the rest as symbols.
    // Its made-up outlines are all edges, where the two rasterisers differ most: 2% of the ink.
    const std::string page = manyGlyphPage(1000);
    expectSameRendering(page, true, "many-b", Road::pass, 2);
    expectSameRendering(page, false, "many-a", Road::pass, 2);
}

TEST_F(GlyphFontRenderTest, DocumentationPdfLooksTheSame) {
    // A real document from the system's documentation, when one is installed.
    // The first in name order, so that a machine always picks the same one.
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".pdf") || name.ends_with(".pdf.gz")) candidates.push_back(it->path());
    }
    std::sort(candidates.begin(), candidates.end());
    const std::filesystem::path found = candidates.empty() ? std::filesystem::path() : candidates.front();
    if (found.empty()) GTEST_SKIP() << "no PDF under /usr/share/doc";
    const auto pdf = dir / "doc.pdf";
    if (found.string().ends_with(".gz"))
        runCommand("gzip -dc " + shellQuote(found) + " > " + shellQuote(pdf));
    else
        std::filesystem::copy_file(found, pdf);
    if (!pdfPageToSvg(pdf, dir / "doc.svg")) GTEST_SKIP() << "pdftocairo could not render " << found;
    const std::string page = readFile(dir / "doc.svg");
    if (page.find("<symbol") == std::string::npos) GTEST_SKIP() << found << " has no text on its first page";
    std::cout << "document: " << found << "\n";
    expectSameRendering(page, true, "doc-b");
    expectSameRendering(page, false, "doc-a");
    expectSameRendering(page, true, "doc-twice-b", Road::programOnItsOwnPage);
    expectSameRendering(page, false, "doc-twice-a", Road::programOnItsOwnPage);
}

}  // namespace
}  // namespace svgpolish::fonts
