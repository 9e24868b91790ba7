/*
 * Builds small fonts through GlyphSet, buildFontData and OpenTypeFont, then has independent tools
 * read them back. buildFont makes the bytes, and checkWithPeers writes them as OTF and WOFF, runs
 * the tools and returns the WOFF's report, whose facts the tests compare as strings. Most expected
 * numbers follow from two rules: a user unit is 1000/12 font units, and glyph g is code g + 31.
 * The last test needs no font and checks only which code points addGlyph accepts.
 */
#include "svgpolish/fonts/opentype_font.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "svgpolish/fonts/fonts_test_support.h"
#include "svgpolish/fonts/otf_to_woff.h"

namespace svgpolish::fonts {
namespace {

using testing::TempDir;

// Letter-like outlines in SVG user units (y down), inside the extent the pass admits.
const char* const kBox = "M 0.5 0 L 0.5 -8 L 6 -8 L 6 0 Z M 0.5 0";
// Curves only, reaching 0.5 below the baseline, so a font holding it has a negative yMin.
const char* const kBowl = "M 1 -4 C 1 -6.5 3 -8.5 5.5 -8.5 C 8 -8.5 10 -6.5 10 -4 C 10 -1.5 8 0.5 5.5 0.5 Z";

// Hands one cidKeyed value to both addGlyph and the constructor, which have to agree. A code the
// variant refuses throws out of here and fails the calling test.
Bytes buildFont(const std::vector<std::pair<uint32_t, std::string>>& glyphs, bool cidKeyed) {
    GlyphSet set("abcdefghijklmnopqrstuvwxyza");
    for (const auto& [code, path] : glyphs) set.addGlyph(code, path, cidKeyed);
    return OpenTypeFont(cidKeyed, buildFontData(set)).toBytes();
}

// Writes the font and its WOFF, and checks both with fontTools and ots-sanitize.
testing::FontReport checkWithPeers(const TempDir& dir, const Bytes& otf, const std::string& name) {
    const OtfToWoff woff(otf);
    const auto otfPath = dir / (name + ".otf");
    const auto woffPath = dir / (name + ".woff");
    testing::writeFile(otfPath, otf);
    testing::writeFile(woffPath, std::vector<uint8_t>(woff.woffBytes().begin(), woff.woffBytes().end()));

    for (const auto& path : {otfPath, woffPath}) {
        // Gives no result when the sanitizer cannot be run, and the check is then skipped. The
        // fontTools report is not optional: the test fails if it did not run.
        if (const auto ots = testing::otsSanitize(path)) {
            EXPECT_EQ(ots->exitCode, 0) << path << ": " << ots->output;
        }
    }
    const testing::FontReport otfReport = testing::fontReport(otfPath);
    EXPECT_TRUE(otfReport.ran) << otfReport.raw;
    testing::FontReport report = testing::fontReport(woffPath);
    EXPECT_TRUE(report.ran) << report.raw;
    EXPECT_EQ(report.fact("checksums"), "ok") << report.raw;
    EXPECT_EQ(report.fact("adjustment"), "ok") << report.raw;
    // The WOFF carries exactly the font it wraps.
    EXPECT_EQ(report.glyphs, otfReport.glyphs);
    return report;
}

TEST(OpenTypeFont, OneGlyphInBothLayouts) {
    TempDir dir;
    for (bool cidKeyed : {false, true}) {
        SCOPED_TRACE(cidKeyed ? "CID-keyed" : "name-keyed");
        const Bytes otf = buildFont({{0x41, kBox}}, cidKeyed);
        // The adjustment in head is chosen so that the finished file sums to exactly this
        // constant.
        EXPECT_EQ(tableChecksum(otf), 0xB1B0AFBAu);
        const testing::FontReport report = checkWithPeers(dir, otf, cidKeyed ? "b" : "a");
        EXPECT_EQ(report.fact("numGlyphs"), "35");
        EXPECT_EQ(report.fact("charStrings"), "35");
        EXPECT_EQ(report.fact("cmap"), "32 65 34");
        EXPECT_EQ(report.fact("fontName"), "abcdefghijklmnopqrstuvwxyza");
        EXPECT_EQ(report.fact("name"), "abcdefghijklmnopqrstuvwxyza Regular abcdefghijklmnopqrstuvwxyza");
        EXPECT_EQ(report.fact("ros"), cidKeyed ? "Adobe Identity0 0" : "none");
        if (cidKeyed) {
            EXPECT_EQ(report.fact("cidCount"), "35");
        }
        ASSERT_EQ(report.glyphs.count(0x41), 1u) << report.raw;
        // Glyph 34 is 65 - 31, and the width 500 is the box's right edge, 6 * 1000 / 12. The first
        // width and the cffwidth must agree. With a single glyph the average is its own width, so
        // a nonzero difference from nominalWidthX is left to MetricsFromGlyphBoxes.
        EXPECT_EQ(report.glyphs.at(0x41), "gid 34 width 500 cffwidth 500 outline " + testing::expectedOutline(kBox));
    }
}

TEST(OpenTypeFont, TableLayout) {
    // The lowest and the highest code the name-keyed variant allows, which gives its longest
    // possible glyph range.
    const Bytes otf = buildFont({{0x21, kBox}, {0xBF, kBowl}}, false);
    // 156 bytes are the header and nine directory records, so the reads below stay inside the
    // buffer.
    ASSERT_GE(otf.size(), 156u);
    EXPECT_EQ(readUInt16BE(otf, 4), 9);
    std::string tags;
    uint32_t headOffset = 0;
    for (size_t i = 0; i < 9; ++i) {
        const std::string tag(otf.begin() + 12 + 16 * static_cast<long>(i),
                              otf.begin() + 16 + 16 * static_cast<long>(i));
        tags += tag + ",";
        // A record is tag, checksum, offset and length, four bytes each, so the offset lies 8
        // bytes in.
        if (tag == "head") headOffset = readUInt32BE(otf, 12 + 16 * i + 8);
    }
    // Sorted by byte value, which puts capitals before small letters. The data has another order:
    // head comes first, directly after the directory.
    EXPECT_EQ(tags, "CFF ,OS/2,cmap,head,hhea,hmtx,maxp,name,post,");
    EXPECT_EQ(headOffset, 156u);

    TempDir dir;
    const testing::FontReport report = checkWithPeers(dir, otf, "range");
    EXPECT_EQ(report.fact("numGlyphs"), "161");  // code points 31 to 191
    EXPECT_EQ(report.fact("cmap"), "32 191 160");
    // Only the two drawn glyphs are listed; the other 159 are empty.
    EXPECT_EQ(report.glyphs.size(), 2u);
}

TEST(OpenTypeFont, MetricsFromGlyphBoxes) {
    // xMax 500 and 701: the average advance 600 becomes nominalWidthX, widths stay exact.
    // The box spans y -200..800 in font units: y 2.41 to -9.6 user units.
    const Bytes otf = buildFont({{0x41, "M 0 2.41 L 6 -9.6"}, {0x42, "M 0 0 L 8.4 0 L 8.412 -1 Z"}}, true);
    TempDir dir;
    const testing::FontReport report = checkWithPeers(dir, otf, "metrics");
    // (500 + 701) / 2 is 600.5, cut to 600 by integer division. The charstrings then hold -100 and
    // 101, and the widths read back must still be 500 and 701.
    EXPECT_EQ(report.fact("nominalWidthX"), "600");
    EXPECT_NE(report.glyphs.at(0x41).find("width 500 cffwidth 500"), std::string::npos) << report.raw;
    EXPECT_NE(report.glyphs.at(0x42).find("width 701 cffwidth 701"), std::string::npos) << report.raw;
    // Ascender, descender, line gap 1200 - 1000, and 36 metrics for the codes 31 to 66.
    EXPECT_EQ(report.fact("hhea"), "800 -200 200 36");
    // Average width, line gap 1250 - 1000, then the ascent and the descent, the latter as a
    // positive number.
    EXPECT_EQ(report.fact("os2"), "600 250 800 200");
    EXPECT_EQ(report.fact("head"), "0 -200 701 800 1000");
}

TEST(OpenTypeFont, ManyGlyphsMoveEveryOffsetPastOperandLimits) {
    // A thousand outlines push the CharStrings and Private offsets past 107, 1131 and 32767, so the
    // Top DICT operands grow while the layout settles.
    std::vector<std::pair<uint32_t, std::string>> glyphs;
    for (uint32_t i = 0; i < 1000; ++i) {
        // Widths run from 1 to 10.6 in 97 steps, so neighbouring glyphs differ and an outline
        // stored under the wrong index would show.
        const double w = 1 + (i % 97) * 0.1;
        glyphs.emplace_back(0x370 + i, "M 0.5 0 L 0.5 -8 C 1 -9 " + std::to_string(w) + " -9 " + std::to_string(w) +
                                           " -8 L " + std::to_string(w) + " 0 Z M 0.5 0");
    }
    // CID-keyed, because the name-keyed variant refuses every code from 0x370 up.
    const Bytes otf = buildFont(glyphs, true);
    TempDir dir;
    const testing::FontReport report = checkWithPeers(dir, otf, "many");
    // The last code is 1879, so there are 1849 glyphs: the two fixed ones, 847 empty ones for the
    // codes 33 to 879, and the thousand outlines.
    EXPECT_EQ(report.fact("numGlyphs"), std::to_string(0x370 + 999 - 30));
    ASSERT_EQ(report.glyphs.size(), 1000u) << report.raw.substr(0, 2000);
    for (const auto& [code, path] : glyphs)
        EXPECT_NE(report.glyphs.at(static_cast<int>(code)).find("outline " + testing::expectedOutline(path)),
                  std::string::npos)
            << code;
}

TEST(OpenTypeFont, FontsWithoutOutlinesStayValid) {
    TempDir dir;
    // Outlines that draw nothing, and a set with no glyph at all.
    const testing::FontReport closed = checkWithPeers(dir, buildFont({{0x21, "Z"}, {0x22, "M 1"}}, false), "closed");
    // No glyph counts towards the average here, so buildFontData must give 0 instead of dividing
    // by zero.
    EXPECT_EQ(closed.fact("nominalWidthX"), "0");
    EXPECT_EQ(closed.fact("numGlyphs"), "4");
    for (bool cidKeyed : {false, true}) {
        const testing::FontReport none = checkWithPeers(dir, buildFont({}, cidKeyed), cidKeyed ? "noneb" : "nonea");
        // Only codes 31 and 32 remain, so the encoding and charset ranges cover glyph 1 with
        // nothing after it.
        EXPECT_EQ(none.fact("numGlyphs"), "2");
    }
}

TEST(GlyphSet, RefusesCodePointsOutsideTheVariant) {
    struct Case {
        uint32_t code;
        bool nameKeyed, cidKeyed;
    };
    // Mostly the edges of the allowed ranges, plus single codes on which the variants differ, such
    // as 0x27, 0x60 and 0xA4. 0x10000 must be refused, not cut to 16 bits and stored as code 0.
    const std::vector<Case> cases = {
        {0x20, false, false},   {0x21, true, true},     {0x27, false, true},     {0x60, false, true},
        {0x7E, true, true},     {0x7F, false, false},   {0xA0, false, false},    {0xA4, false, true},
        {0xAD, false, false},   {0xBF, true, true},     {0xC0, false, true},     {0x2B0, false, false},
        {0x36F, false, false},  {0x370, false, true},   {0x2011, false, false},  {0x3000, false, false},
        {0xE000, false, false}, {0xFFFF, false, false}, {0x10000, false, false},
    };
    for (const Case& c : cases) {
        for (bool cidKeyed : {false, true}) {
            // A new set for each try, so the check for emptiness below shows that the refused call
            // stored nothing.
            GlyphSet set("n");
            const bool allowed = cidKeyed ? c.cidKeyed : c.nameKeyed;
            if (allowed) {
                EXPECT_NO_THROW(set.addGlyph(c.code, "M 0 0", cidKeyed)) << std::hex << c.code;
            } else {
                try {
                    set.addGlyph(c.code, "M 0 0", cidKeyed);
                    ADD_FAILURE() << "accepted " << std::hex << c.code << " cid " << cidKeyed;
                } catch (const std::invalid_argument& e) {
                    EXPECT_STREQ(e.what(), "Invalid codePoint.");
                }
                EXPECT_TRUE(set.glyphs().empty());
            }
        }
    }
}

}  // namespace
}  // namespace svgpolish::fonts
