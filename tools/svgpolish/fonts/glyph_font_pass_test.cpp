/*
 * Checks the glyph pass from the outside: a small SVG page is built as text, parsed into a DOM,
 * changed in place by runGlyphFontPass, and then read back through its elements and its embedded
 * font. Page-level expectations cover which symbols and uses remain and which characters and
 * positions the text runs carry. The font is taken from the serialized page and handed to external
 * checkers through checkFont. Since a pass edits the tree it is given, a case that covers both
 * font kinds parses the page anew for each. Two smaller cases call GlyphFontPass directly for its
 * family name and its position rounding.
 */
#include "svgpolish/fonts/glyph_font_pass.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "svgpolish/fonts/fonts_test_pages.h"
#include "svgpolish/fonts/fonts_test_support.h"
#include "svgpolish/common/xml_text.h"

namespace svgpolish::fonts {
namespace {

using namespace testing;
using xercesc::DOMElement;
using xercesc::DOMNodeList;

// Shared DOM and font helpers. Fixture members outlive the locals of a test body, so each
// ParsedSvg made there is destroyed before xerces is.
class GlyphFontPassTest : public ::testing::Test {
protected:
    XercesGuard xerces;
    TempDir dir;

    // Copies the live DOM list into a vector in document order, so later edits to the tree do not
    // change what was collected. The pointers belong to the document and must not be used after
    // svg is gone.
    std::vector<DOMElement*> elements(const ParsedSvg& svg, const char* tag) {
        std::vector<DOMElement*> out;
        DOMNodeList* list = svg.document()->getElementsByTagName(XStr(tag));
        for (XMLSize_t i = 0; i < list->getLength(); ++i) out.push_back(static_cast<DOMElement*>(list->item(i)));
        return out;
    }
    // The DOM returns an empty string for an absent attribute, so a missing attribute and an empty
    // one look the same here.
    static std::string attr(const DOMElement* e, const char* name) { return toUtf8(e->getAttribute(XStr(name))); }
    static std::u16string text(const DOMElement* e) { return e->getTextContent(); }

    // Duplicate ids collapse in the set, so its size counts distinct ids rather than symbol
    // elements.
    std::set<std::string> symbolIds(const ParsedSvg& svg) {
        std::set<std::string> ids;
        for (DOMElement* s : elements(svg, "symbol")) ids.insert(attr(s, "id"));
        return ids;
    }

    // The embedded font as fontTools and ots-sanitize see it.
    FontReport checkFont(const ParsedSvg& svg, const std::string& name) {
        // Reads the font from the serialized page instead of the DOM, so the base64 text is
        // checked in the form in which a page is written out.
        const auto woff = extractWoff(svg.serialize());
        EXPECT_TRUE(woff.has_value());
        // EXPECT_TRUE records the failure but does not stop, so this return prevents dereferencing
        // an empty optional. The caller goes on with an empty report.
        if (!woff) return {};
        const auto path = dir / (name + ".woff");
        writeFile(path, *woff);
        // Without a sanitizer result this check is skipped silently, whereas a font report that
        // did not run is a failure below.
        if (const auto ots = otsSanitize(path)) {
            EXPECT_EQ(ots->exitCode, 0) << ots->output;
        }
        FontReport report = fontReport(path);
        EXPECT_TRUE(report.ran) << report.raw;
        EXPECT_EQ(report.fact("checksums"), "ok") << report.raw;
        EXPECT_EQ(report.fact("adjustment"), "ok") << report.raw;
        return report;
    }
};

// Outlines in SVG coordinates, where y grows downwards, so a glyph's body has negative y. None of
// the four reaches left of x = 0, so their text positions equal their use positions. kA ends with
// a lone move after Z, which opens a subpath that draws nothing.
const char* const kA = "M 0.5 0 L 0.5 -8 L 6 -8 L 6 0 Z M 0.5 0";
const char* const kB = "M 1 0 L 1 -8 L 4 -8 C 6 -8 6 -4.5 4 -4.5 L 1 -4.5 Z";
const char* const kC = "M 6 -7 C 4 -9 0.5 -8 0.5 -4 C 0.5 0 4 1 6 -1 L 6 0 Z";
const char* const kD = "M 0.5 0 L 3 -8 L 5.5 0 Z";

// Comparing whole serializations also shows that no font face and no root style was added. Among
// the outlines, 25.5, -5.5, -25.5 and 5.5 each go too far in one direction: right, left, up and
// down. The ones with a comma, an exponent, lowercase commands or H and V describe drawable
// shapes, but in a notation that the pass leaves alone.
TEST_F(GlyphFontPassTest, PagesWithoutGlyphsComeOutUnchanged) {
    // Each symbol is no glyph (or a glyph the font cannot hold): it stays, and so does its use.
    const std::vector<std::string> notGlyphs = {
        "<symbol overflow=\"visible\" id=\"g\" transform=\"scale(2)\"><path style=\"stroke:none;\" d=\"M 0 0 "
        "L 1 1 Z\"/></symbol>",
        "<symbol overflow=\"hidden\" id=\"g\"><path d=\"M 0 0 L 1 1 Z\"/></symbol>",
        "<symbol id=\"g\"><path d=\"M 0 0 L 1 1 Z\"/><path d=\"M 0 0 L 2 2 Z\"/></symbol>",
        "<symbol id=\"g\"><path fill=\"red\" d=\"M 0 0 L 1 1 Z\"/></symbol>",
        "<symbol id=\"g\"><path style=\"stroke:red;\" d=\"M 0 0 L 1 1 Z\"/></symbol>",
        "<symbol id=\"g\"><rect width=\"1\" height=\"1\"/></symbol>",
        "<symbol id=\"g\"><path style=\"stroke:none;\"/></symbol>",
        glyphSymbol("g", "M 1e1 0 L 2 2 Z"),
        glyphSymbol("g", "M 1,0 L 2,2 Z"),
        glyphSymbol("g", "m 1 0 l 2 2 z"),
        glyphSymbol("g", "M 0 0 H 3 V -3 Z"),
        glyphSymbol("g", "M 0 0 L 25.5 0 Z"),
        glyphSymbol("g", "M 0 0 L -5.5 0 Z"),
        glyphSymbol("g", "M 0 0 L 1 -25.5 Z"),
        glyphSymbol("g", "M 0 0 L 1 5.5 Z"),
        // Path data that would give an empty outline: drawn as text it would vanish from the page.
        glyphSymbol("g", "L 1 1 L 2 0 Z"),
        glyphSymbol("g", "M 1"),
        glyphSymbol("g", "Z"),
        glyphSymbol("g", "   "),
    };
    for (const std::string& symbol : notGlyphs) {
        // Each page holds a single candidate, so nothing else on it can cause a font to be
        // embedded.
        const std::string page = svgPage(symbol, "<g style=\"fill:red;\">" + glyphUse("g", 10, 20) + "</g>");
        const auto svg = ParsedSvg::fromText(page);
        // The reference is the parsed page written out again, not the input text, so differences
        // made by parsing and serializing alone do not count.
        const std::string before = svg->serialize();
        runGlyphFontPass(svg->root(), false);
        EXPECT_EQ(svg->serialize(), before) << symbol;
    }
}

// Code points follow falling use count: B (3) gets '!', C (2) gets '"', A (1) gets '#' and the
// unused D gets '$'. E has no outline and produces no character.
TEST_F(GlyphFontPassTest, MostUsedGlyphsTakeTheFirstCodePoints) {
    // A: 1 use, B: 3, C: 2, D: none, E: empty outline (a space) with 2 uses.
    const std::string defs = glyphSymbol("A", kA) + glyphSymbol("B", kB) + glyphSymbol("C", kC) + glyphSymbol("D", kD) +
                             "<symbol overflow=\"visible\" id=\"E\"/>";
    std::string body = "<g style=\"fill:rgb(0%,0%,0%);\">";
    double x = 10;
    // x grows before it is used, so the eight uses stand at 17.5, 25, 32.5 and so on up to 70.
    for (const char* id : {"B", "B", "E", "C", "A", "E", "B", "C"}) body += glyphUse(id, x += 7.5, 50);
    body += "</g>";
    for (bool cidKeyed : {false, true}) {
        SCOPED_TRACE(cidKeyed ? "CID-keyed" : "name-keyed");
        const auto svg = ParsedSvg::fromText(svgPage(defs, body));
        runGlyphFontPass(svg->root(), cidKeyed);

        const auto texts = elements(*svg, "text");
        ASSERT_EQ(texts.size(), 1u);
        // The sequence B B E C A E B C loses both E's. Their positions, 32.5 and 55, are likewise
        // absent from the x list, and the gap remains visible because each character has its own
        // x.
        EXPECT_EQ(text(texts[0]), u"!!\"#!\"");
        EXPECT_EQ(attr(texts[0], "x"), "17.5 25 40 47.5 62.5 70");
        // The run shares one y value, which keeps three decimals, unlike the shortened x values.
        EXPECT_EQ(attr(texts[0], "y"), "50.000");
        EXPECT_TRUE(elements(*svg, "use").empty());
        EXPECT_TRUE(symbolIds(*svg).empty());  // D is in the font though nothing uses it

        // The font face leads the page; the root names the family at 12px.
        const DOMElement* first = svg->root()->getFirstElementChild();
        ASSERT_EQ(toUtf8(first->getTagName()), "style");
        EXPECT_EQ(attr(first, "type"), "text/css");
        EXPECT_EQ(attr(first, "space"), "preserve");
        const std::string style = attr(svg->root(), "style");
        // Must hold before the substr below: "font-family:" is 12 characters long and the name
        // takes the next 27.
        ASSERT_EQ(style.size(), std::string("font-family:;font-size:12px;").size() + 27) << style;
        const std::string family = style.substr(12, 27);
        EXPECT_EQ(style, "font-family:" + family + ";font-size:12px;");
        EXPECT_EQ(family.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(toUtf8(first->getTextContent())
                      .rfind("@font-face {font-family:" + family +
                                 ";src:url(data:application/x-font-woff;charset=utf-8;base64,",
                             0),
                  0u);

        const FontReport report = checkFont(*svg, cidKeyed ? "b" : "a");
        EXPECT_EQ(report.fact("fontName"), family);
        // B, C, A and D are reported. The empty E has no entry.
        ASSERT_EQ(report.glyphs.size(), 4u) << report.raw;
        // Looking outlines up by character ties each code point to its shape. A font with the
        // right glyphs in the wrong order would fail here.
        EXPECT_NE(report.glyphs.at('!').find("outline " + expectedOutline(kB)), std::string::npos);
        EXPECT_NE(report.glyphs.at('"').find("outline " + expectedOutline(kC)), std::string::npos);
        EXPECT_NE(report.glyphs.at('#').find("outline " + expectedOutline(kA)), std::string::npos);
        EXPECT_NE(report.glyphs.at('$').find("outline " + expectedOutline(kD)), std::string::npos);
    }
}

// B has four uses and A three, so B is '!' and A is '"'. A run ends when the baseline changes,
// when a use stays in place and when another element stands between two uses, as the path does
// between the B's at y = 110.
TEST_F(GlyphFontPassTest, RunsFollowBaselinesAndAdjacency) {
    const std::string defs = glyphSymbol("A", kA) + glyphSymbol("B", kB) + "<symbol overflow=\"visible\" id=\"S\"/>" +
                             glyphSymbol("X", "M 0 0 L 30 0 Z");  // too wide: stays a symbol
    const std::string body = "<g style=\"fill:red;\">" + glyphUse("A", 10, 50) + glyphUse("B", 20, 50) +
                             glyphUse("A", 10, 70) + glyphUse("B", 20, 70) +  // second baseline
                             glyphUse("X", 30, 70) + glyphUse("A", 40, 70) +  // an unconverted glyph splits
                             "</g><g>" + glyphUse("S", 5, 90) + glyphUse("S", 9, 90) + "</g>" +  // spaces only
                             "<g style=\"fill:blue;\">" + glyphUse("B", 10, 110) + "<path d=\"M 0 0 L 1 1\"/>" +
                             glyphUse("B", 20, 110) + "</g>";
    const auto svg = ParsedSvg::fromText(svgPage(defs, body));
    runGlyphFontPass(svg->root(), false);

    std::vector<std::string> runs;
    // Each run is written as characters@x list,y, so a single comparison covers the splitting, the
    // order and the positions.
    for (const DOMElement* t : elements(*svg, "text"))
        runs.push_back(toUtf8(t->getTextContent()) + "@" + attr(t, "x") + "," + attr(t, "y"));
    EXPECT_EQ(runs, (std::vector<std::string>{"\"!@10 20,50.000", "\"!@10 20,70.000", "\"@40,70.000", "!@10,110.000",
                                              "!@20,110.000"}));
    // S is gone although its group gave no text element: uses of an empty glyph are removed
    // without a replacement.
    EXPECT_EQ(symbolIds(*svg), (std::set<std::string>{"X"}));
    const auto uses = elements(*svg, "use");
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(attr(uses[0], "xlink:href"), "#X");
}

// The outline starts at x = -3, so the font receives it moved right by 3, spanning 0 to 4. The
// text position moves left by the same amount, 10 - 3 = 7, so the glyph is still drawn from 7 to
// 11.
TEST_F(GlyphFontPassTest, GlyphsLeftOfTheirOriginAreShifted) {
    const char* const leaning = "M -3 0 L 1 0 L 1 -2 Z";
    const auto svg = ParsedSvg::fromText(
        svgPage(glyphSymbol("L", leaning), "<g style=\"fill:red;\">" + glyphUse("L", 10, 50) + "</g>"));
    runGlyphFontPass(svg->root(), true);
    const auto texts = elements(*svg, "text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(attr(texts[0], "x"), "7");
    const FontReport report = checkFont(*svg, "shift");
    ASSERT_EQ(report.glyphs.count('!'), 1u) << report.raw;
    EXPECT_NE(report.glyphs.at('!').find("outline " + expectedOutline(leaning, 3)), std::string::npos)
        << report.glyphs.at('!');
}

// All 102 drawn glyphs have one use each, so the use count cannot rank them, and g101, the last on
// the page, is the one left over. The heights repeat after nine glyphs, so the full count also
// shows that equal outlines are not merged into one glyph.
TEST_F(GlyphFontPassTest, NameKeyedFontStopsAfter101Glyphs) {
    std::string defs, body = "<g style=\"fill:red;\">";
    for (int i = 0; i < 102; ++i) {
        const std::string id = "g" + std::to_string(i);
        defs += glyphSymbol(id, "M 0.5 0 L 0.5 -" + std::to_string(1 + i % 9) + " L 4 0 Z");
        body += glyphUse(id, 10 + 5 * i, 50);
    }
    defs += "<symbol overflow=\"visible\" id=\"sp\"/>";
    body += "</g>";

    for (bool cidKeyed : {false, true}) {
        const auto svg = ParsedSvg::fromText(svgPage(defs, body));
        runGlyphFontPass(svg->root(), cidKeyed);
        const auto texts = elements(*svg, "text");
        ASSERT_EQ(texts.size(), 1u);
        const std::u16string chars = text(texts[0]);
        if (cidKeyed) {
            EXPECT_EQ(chars.size(), 102u);
            EXPECT_TRUE(symbolIds(*svg).empty());
        } else {
            // The 101st glyph takes U+00BF; the one after it and the space glyph stay symbols.
            ASSERT_EQ(chars.size(), 101u);
            EXPECT_EQ(chars.back(), u'\u00BF');
            EXPECT_EQ(symbolIds(*svg), (std::set<std::string>{"g101", "sp"}));
            const auto uses = elements(*svg, "use");
            ASSERT_EQ(uses.size(), 1u);
            EXPECT_EQ(attr(uses[0], "xlink:href"), "#g101");
        }
        const FontReport report = checkFont(*svg, cidKeyed ? "n102b" : "n102a");
        EXPECT_EQ(report.glyphs.size(), cidKeyed ? 102u : 101u);
    }
}

// Two glyphs more than the font holds, so exactly two symbols and their uses must be left.
TEST_F(GlyphFontPassTest, CidKeyedFontHolds1068GlyphsWithoutCombiningMarks) {
    const auto svg = ParsedSvg::fromText(manyGlyphPage(1070));
    runGlyphFontPass(svg->root(), true);
    std::u16string chars;
    // Joins the characters of all runs, so the count does not depend on how the page is split into
    // text elements.
    for (const DOMElement* t : elements(*svg, "text")) chars += text(t);
    EXPECT_EQ(chars.size(), 1068u);
    // A combining mark would be drawn onto the character before it, not at its own position.
    for (char16_t c : chars) EXPECT_FALSE(c >= 0x483 && c <= 0x489) << std::hex << static_cast<int>(c);
    // As many distinct characters as characters in total means that no code point was given to two
    // glyphs.
    EXPECT_EQ(std::set<char16_t>(chars.begin(), chars.end()).size(), 1068u);
    EXPECT_EQ(elements(*svg, "use").size(), 2u);
    EXPECT_EQ(symbolIds(*svg).size(), 2u);
    const FontReport report = checkFont(*svg, "full");
    EXPECT_EQ(report.glyphs.size(), 1068u);
}

// Both glyphs go into the font for the use that can become text and also stay as symbols for the
// use that cannot.
TEST_F(GlyphFontPassTest, SymbolsStillUsedElsewhereStayIntact) {
    // The second use carries a transform and the third sits in a clipped group: neither becomes
    // text, so the glyph symbol must stay and keep drawing exactly as before.
    const char* const leaning = "M -3 0 L 1 0 L 1 -2 Z";
    const std::string body = "<g style=\"fill:red;\">" + glyphUse("L", 10, 50) +
                             "<use xlink:href=\"#L\" x=\"20\" y=\"50\" transform=\"scale(2)\"/></g>"
                             "<g clip-path=\"url(#c)\">" +
                             glyphUse("A", 30, 50) +
                             "</g>"
                             "<g style=\"fill:red;\">" +
                             glyphUse("A", 30, 70) + "</g>";
    const auto svg = ParsedSvg::fromText(svgPage(glyphSymbol("L", leaning) + glyphSymbol("A", kA), body));
    runGlyphFontPass(svg->root(), false);

    EXPECT_EQ(elements(*svg, "text").size(), 2u);
    EXPECT_EQ(symbolIds(*svg), (std::set<std::string>{"A", "L"}));
    // L is shifted by 3 for the font. If that shift were written into the path that stays, the
    // remaining transformed use would draw it in the wrong place, so the path data must still be
    // the original text.
    for (const DOMElement* path : elements(*svg, "path"))
        EXPECT_TRUE(attr(path, "d") == leaning || attr(path, "d") == kA) << attr(path, "d");
    EXPECT_EQ(elements(*svg, "use").size(), 2u);
    checkFont(*svg, "kept");
}

// Covers degenerate outlines in three steps: fixed samples, generated path data, and a path made
// of one move. A is added to the fixed samples so that a font is embedded and can be checked at
// all.
TEST_F(GlyphFontPassTest, OddOutlinesKeepTheFontValid) {
    const std::string defs = glyphSymbol("z", "Z") + glyphSymbol("m", "M 1") + glyphSymbol("l", "M 0 0 L 1") +
                             glyphSymbol("c", "M 0 0 C 1 1 2") + glyphSymbol("n", "L 1 1 L 2 0 Z") +
                             glyphSymbol("b", "   ") + glyphSymbol("x", "M 0 0 L 1 -2 3 L 4 -4 Z") +
                             glyphSymbol("A", kA);
    std::string body = "<g style=\"fill:red;\">";
    for (const char* id : {"z", "m", "l", "c", "n", "b", "x", "A"}) body += glyphUse(id, 10, 50);
    body += "</g>";
    for (bool cidKeyed : {false, true}) {
        const auto svg = ParsedSvg::fromText(svgPage(defs, body));
        runGlyphFontPass(svg->root(), cidKeyed);
        // Outlines that come out empty stay symbols drawn by their uses. So do outlines whose data
        // has an error ("l", "c", "x" end inside a segment), which renderers draw only up to it: a
        // charstring would draw x's second line and its fill.
        EXPECT_EQ(symbolIds(*svg), (std::set<std::string>{"z", "m", "l", "c", "n", "b", "x"}));
        for (const DOMElement* path : elements(*svg, "path")) {
            if (attr(path, "d").find("L 4 -4") != std::string::npos) {
                EXPECT_EQ(attr(path, "d"), "M 0 0 L 1 -2 3 L 4 -4 Z");
            }
        }
        EXPECT_EQ(elements(*svg, "text").size(), 1u);
        const FontReport report = checkFont(*svg, cidKeyed ? "oddb" : "odda");
        size_t drawn = 0;
        for (const auto& [code, glyph] : report.glyphs) drawn += glyph.find(" L ") != std::string::npos ? 1 : 0;
        EXPECT_EQ(drawn, 1u) << report.raw;  // only A draws anything
    }
    // Token soup made of the characters a glyph may hold, in segments that renderers draw
    // (numbers that touch, "1.2.3" as two numbers) and now and then with an error after them:
    // whatever passes the extent check must still give a font the peers accept.
    std::mt19937 random(8);
    // Each entry pairs a token with the count of coordinates it yields: "1.2.3" reads as 1.2 and
    // .3, "4-1" as 4 and -1. The generator needs this count to fill a command exactly.
    const std::vector<std::pair<std::string, int>> numbers = {{"1", 1},     {"2.5", 1}, {"-3", 1},    {"0.25", 1},
                                                              {"-.5", 1},   {"7", 1},   {"3.75", 1},  {"-0", 1},
                                                              {"1.2.3", 2}, {"4-1", 2}, {"-1-.5", 2}, {"0", 1}};
    const std::vector<std::string> errors = {".", "-", "--1", "4-", "L1", "MZ", "Z 1", "M"};
    const std::pair<char, int> commands[] = {{'M', 2}, {'L', 2}, {'C', 6}, {'Z', 0}};
    std::string soupDefs, soupBody = "<g style=\"fill:red;\">";
    // The generator has a fixed seed and its raw output is used, so the same 80 outlines come up
    // on each run. They are built once, and both font kinds get the same page.
    for (int i = 0; i < 80; ++i) {
        std::string d;
        for (unsigned k = random() % 8; k > 0; --k) {
            // The first command is a move, so the data does not begin with a drawing command.
            // Later ones are picked from all four.
            const auto [letter, count] = d.empty() ? commands[0] : commands[random() % 4];
            d += letter;
            d += random() % 3 ? " " : "";
            for (int have = 0; have < count;) {
                const auto& [text, n] = numbers[random() % numbers.size()];
                // Draws again when a two-number token would overfill the command, for example with
                // one slot left of two. The loop can still finish, because single-number tokens
                // fit whenever a slot is open.
                if (have + n > count) continue;
                // A leading minus already separates two numbers, so the space is left out there
                // and the numbers touch, as in "1-3".
                if (have > 0 && text[0] != '-') d += ' ';
                d += text;
                have += n;
            }
            d += random() % 3 ? " " : "";
        }
        // About one outline in five gets a malformed tail.
        if (random() % 5 == 0) d += errors[random() % errors.size()];
        soupDefs += glyphSymbol("s" + std::to_string(i), d);
        soupBody += glyphUse("s" + std::to_string(i), 10 + i, 50);
    }
    for (bool cidKeyed : {false, true}) {
        const auto soup = ParsedSvg::fromText(svgPage(soupDefs, soupBody + "</g>"));
        runGlyphFontPass(soup->root(), cidKeyed);
        // checkFont also fails when no font is embedded, so at least one generated outline has to
        // be accepted.
        checkFont(*soup, cidKeyed ? "soupb" : "soupa");
    }
    // Nothing but lone moves: glyphs that draw nothing yet have an outline.
    const auto svg = ParsedSvg::fromText(
        svgPage(glyphSymbol("m", "M 1 1"), "<g style=\"fill:red;\">" + glyphUse("m", 10, 50) + "</g>"));
    runGlyphFontPass(svg->root(), false);
    // "M 1 1" is a complete move and is converted, while the incomplete "M 1" above stays a
    // symbol.
    EXPECT_TRUE(symbolIds(*svg).empty());
    checkFont(*svg, "moves");
}

// In the last pair, "M.5.5L3-8L5.5.5Z" must read as 0.5 0.5, 3 -8 and 5.5 0.5: a second point
// starts a new number.
TEST_F(GlyphFontPassTest, CompactPathDataGivesTheSameOutlines) {
    // The same four glyphs as the renderer writes them and as compacted path data writes them
    // (letters against numbers, signs and second points as separators).
    const std::vector<std::pair<std::string, std::string>> glyphs = {
        {kA, "M.5 0L.5-8L6-8L6 0ZM.5 0"},
        {kB, "M1 0L1-8L4-8C6-8 6-4.5 4-4.5L1-4.5Z"},
        {kC, "M6-7C4-9 .5-8 .5-4C.5 0 4 1 6-1L6 0Z"},
        {"M 0.5 0.5 L 3 -8 L 5.5 0.5 Z", "M.5.5L3-8L5.5.5Z"},
    };
    // One map for each notation, from code point to reported glyph. The glyphs have one use each
    // and the same order in both rounds, so equal code points stand for the same glyph and the
    // maps can be compared directly.
    std::map<std::string, std::string> outlines[2];
    for (int compact = 0; compact < 2; ++compact) {
        std::string defs, body = "<g style=\"fill:red;\">";
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const std::string id = "g" + std::to_string(i);
            defs += glyphSymbol(id, compact ? glyphs[i].second : glyphs[i].first);
            body += glyphUse(id, 10 + 10.0 * static_cast<double>(i), 50);
        }
        const auto svg = ParsedSvg::fromText(svgPage(defs, body + "</g>"));
        runGlyphFontPass(svg->root(), false);
        // A notation that the pass could not read would leave its symbol behind, so this has to be
        // empty before the outlines are worth comparing.
        EXPECT_TRUE(symbolIds(*svg).empty());
        ASSERT_EQ(elements(*svg, "text").size(), 1u);
        const FontReport report = checkFont(*svg, compact ? "compact" : "spaced");
        ASSERT_EQ(report.glyphs.size(), glyphs.size()) << report.raw;
        for (const auto& [code, glyph] : report.glyphs) {
            EXPECT_NE(glyph.find(" L "), std::string::npos) << glyph;  // an outline that draws
            outlines[compact][std::to_string(code)] = glyph;
        }
    }
    EXPECT_EQ(outlines[0], outlines[1]);
}

// Only the last 11 letters can be compared, as the 16 before them differ even between two passes
// over the same URI.
TEST_F(GlyphFontPassTest, FamilyNameTiesItsTailToTheDocument) {
    auto familyOf = [](const std::string& uri) {
        const auto svg = ParsedSvg::fromText(svgPage("", ""), uri);
        // The name is there without run(), so the constructor has already made it. familyName()
        // returns a reference into this temporary object, but the lambda's deduced return type is
        // a plain std::string, so a copy is taken before the object dies.
        return GlyphFontPass(svg->root(), false).familyName();
    };
    const std::string a1 = familyOf("file:///tmp/a.svg");
    const std::string a2 = familyOf("file:///tmp/a.svg");
    const std::string b = familyOf("file:///tmp/b.svg");
    ASSERT_EQ(a1.size(), 27u);
    EXPECT_EQ(a1.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_EQ(a1.substr(16), a2.substr(16));
    EXPECT_NE(a1.substr(16), b.substr(16));
}

TEST(GlyphFontPassPositions, CompactsTwoDecimals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12.50", "12.5"},  {"12.00", "12"}, {"12.01", "12"},   {"12.09", "12.1"}, {"12.39", "12.4"},
        {"12.99", "12.99"}, {"-0.01", "-0"}, {"100.00", "100"}, {"7.11", "7.1"},   {"0.89", "0.9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(GlyphFontPass::compactPosition(in), out) << in;
}

TEST_F(GlyphFontPassTest, RendererPagesBecomeTextWithAValidFont) {
    const auto pdf = dir / "text.pdf";
    writeFile(pdf, textPdf());
    const auto svgPath = dir / "page.svg";
    // Skips rather than fails, since making the page depends on an external program.
    if (!pdfPageToSvg(pdf, svgPath)) GTEST_SKIP() << "pdftocairo is not available";

    for (bool cidKeyed : {false, true}) {
        SCOPED_TRACE(cidKeyed ? "CID-keyed" : "name-keyed");
        // Read from the file again for each font kind, because the previous round replaced symbols
        // and uses in its own tree.
        const auto svg = ParsedSvg::fromFile(svgPath);
        const size_t usesBefore = elements(*svg, "use").size();
        // Guards against a page with few or no glyph uses, on which the checks below would prove
        // little.
        ASSERT_GT(usesBefore, 100u);
        runGlyphFontPass(svg->root(), cidKeyed);

        size_t characters = 0;
        for (const DOMElement* t : elements(*svg, "text")) characters += text(t).size();
        // The bound is loose because not each use turns into a character: empty glyphs give none,
        // and some uses may stay.
        EXPECT_GT(characters, usesBefore / 2);
        // Whatever stays a use still finds the symbol it draws.
        for (const DOMElement* use : elements(*svg, "use")) {
            const std::string href = attr(use, "xlink:href");
            bool found = false;
            for (const DOMElement* s : elements(*svg, "symbol")) found = found || "#" + attr(s, "id") == href;
            EXPECT_TRUE(found) << href;
        }
        checkFont(*svg, cidKeyed ? "pageb" : "pagea");
    }
}

}  // namespace
}  // namespace svgpolish::fonts
