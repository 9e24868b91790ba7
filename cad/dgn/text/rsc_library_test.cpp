// Resource font libraries read from the generator's files: numbers, names, headers, character
// tables and strokes; the packing word, renumbered resource indices and a short name list;
// hostile and cut libraries refused with their reason; and the built-in font.

#include <gtest/gtest.h>

#include "text/rsc_library.h"
#include "text/text_testing.h"
#include "testing/dgn_test_host.h"

namespace {

// This is set during static initialisation, before any test body runs. The refusal test reads the
// host's recorded warnings through it.
dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::testing::rscFixture;

// EXPECT is used because gtest's ASSERT macros need a void function. A failed read therefore still
// returns, and the callers check the size with ASSERT_EQ before they index the result.
std::vector<RscFontDescriptor> read(const char* name) {
    std::vector<RscFontDescriptor> fonts;
    EXPECT_TRUE(readRscFontLibrary(OdString::fromUtf8(rscFixture(name)), fonts)) << name;
    return fonts;
}

// A linear search that stops at the first glyph with this code. Glyphs and vectors are parallel
// arrays, so the index found in one also selects from the other. When the code is absent *vectors
// is left alone, so callers start it at nullptr. The pointers lead into the arrays f refers to and
// must not be used after those are gone.
const RscGlyphInfo* glyph(const RscFontDescriptor& f, char code, const RscGlyphVectors** vectors = nullptr) {
    for (std::size_t i = 0; i < f.glyphCount(); ++i)
        if ((*f.glyphs)[i].code == code) {
            if (vectors) *vectors = &(*f.vectors)[i];
            return &(*f.glyphs)[i];
        }
    return nullptr;
}

TEST(RscLibrary, ReadsNumbersNamesHeadersAndStrokes) {
    const std::vector<RscFontDescriptor> fonts = read("fonts.rsc");
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts[0].fontNumber, 3u);
    EXPECT_EQ(fonts[0].name, OdString(u"STROKE_DEMO"));
    EXPECT_EQ(fonts[1].fontNumber, 7u);
    EXPECT_EQ(fonts[1].name, OdString(u"FILL_DEMO"));
    // 300 does not fit in one byte, so this font shows that the number is not cut to eight bits,
    // which would give 44.
    EXPECT_EQ(fonts[2].fontNumber, 300u);
    for (const RscFontDescriptor& f : fonts) {
        EXPECT_EQ(f.ascent, 80);
        EXPECT_EQ(f.cellSize, 100);
        EXPECT_EQ(f.fullHeight, 100);
        EXPECT_EQ(f.kept48, 85);
        EXPECT_EQ(f.kept90[1], 15);
    }
    EXPECT_FALSE(fonts[0].isFilled());
    EXPECT_TRUE(fonts[1].isFilled());
    EXPECT_EQ(fonts[0].characterCount, 5);
    EXPECT_EQ(fonts[0].defaultCharacter, '*');
    EXPECT_EQ(fonts[1].defaultCharacter, 'O');
    EXPECT_EQ(fonts[0].firstCharacter, '*');
    EXPECT_EQ(fonts[0].lastCharacter, 'O');
    // "L": one run of three points, extents 0 and 50, width 60.
    const RscGlyphVectors* v = nullptr;
    const RscGlyphInfo* l = glyph(fonts[0], 'L', &v);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->width, 60);
    EXPECT_EQ(l->leftExtent, 0);
    EXPECT_EQ(l->rightExtent, 50);
    ASSERT_NE(v, nullptr);
    // After the leading 1 comes the point count 3, then the pairs (0,80), (0,0) and (50,0): down
    // the stem and along the foot. That is 2 + 3 * 2 = 8 words, and the largest x is the right
    // extent of 50.
    EXPECT_EQ(v->words, (std::vector<OdInt16>{1, 3, 0, 80, 0, 0, 50, 0}));
    EXPECT_EQ(v->wordCount, 8);
}

TEST(RscLibrary, PackingRenumberingAndShortNameLists) {
    // Names not padded.
    const auto packed = read("packed.rsc");
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].name, OdString(u"PACKED"));
    EXPECT_EQ(packed[0].characterCount, 5);
    // Indices 7, 3 and 9 become ranks, and each font still reads its own sections.
    const auto renumbered = read("renumber.rsc");
    ASSERT_EQ(renumbered.size(), 3u);
    // The rank is the position among the sorted indices 3, 7 and 9, so 7 becomes 1, 3 becomes 0
    // and 9 becomes 2, while the fonts keep their order in the library.
    EXPECT_EQ(renumbered[0].resourceIndex, 1u);
    EXPECT_EQ(renumbered[1].resourceIndex, 0u);
    EXPECT_EQ(renumbered[2].resourceIndex, 2u);
    for (const auto& f : renumbered) EXPECT_EQ(f.characterCount, 5) << f.name.toUtf8();
    // A font the name list does not name has no header and no characters.
    const auto shortList = read("short_names.rsc");
    ASSERT_EQ(shortList.size(), 2u);
    EXPECT_EQ(shortList[0].characterCount, 5);
    EXPECT_EQ(shortList[1].name, OdString(u"UNNAMED"));
    EXPECT_EQ(shortList[1].characterCount, 0);
    EXPECT_EQ(shortList[1].glyphCount(), 0u);
    EXPECT_EQ(shortList[1].ascent, 0);
}

TEST(RscLibrary, HostileLibrariesAreRefusedWithAWarningNamingThem) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        // Refused before the descriptors are made: no allocation for 2^32 fonts.
        {"count_2p32.rsc", "the font header section lies past the end"},
        {"strokes_past_end.rsc", "a character's stroke words lies past the end"},
        {"bad_run.rsc", "a stroke run claims more points than its character holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The same bytes go first to the parser, which hands back the bare reason, and then
        // through the file reader, which reports to the host.
        const std::vector<std::uint8_t> bytes = dgn::testing::fileBytes(rscFixture(c.file));
        std::vector<RscFontDescriptor> fonts;
        std::string reason;
        EXPECT_FALSE(dgn::parseRscFontLibrary(bytes.data(), bytes.size(), fonts, &reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(fonts.empty());
        // Through the file: one warning naming the library and the reason.
        kEnv->host().clearWarnings();
        EXPECT_FALSE(readRscFontLibrary(OdString::fromUtf8(rscFixture(c.file)), fonts));
        ASSERT_EQ(kEnv->host().warnings().size(), 1u);
        const std::string warning = kEnv->host().warnings()[0].toUtf8();
        EXPECT_NE(warning.find(rscFixture(c.file)), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.reason), std::string::npos) << warning;
    }
    std::vector<RscFontDescriptor> fonts;
    // An empty path and a file that does not exist both answer false.
    EXPECT_FALSE(readRscFontLibrary(OdString(), fonts));
    EXPECT_FALSE(readRscFontLibrary(OdString::fromUtf8(rscFixture("missing.rsc")), fonts));
}

TEST(RscLibrary, ALibraryCutAtEvery97thByteIsRefused) {
    const std::vector<std::uint8_t> whole = dgn::testing::fileBytes(rscFixture("fonts.rsc"));
    ASSERT_GT(whole.size(), 1000u);
    std::vector<RscFontDescriptor> fonts;
    // The whole library must parse first; otherwise the refusals below would say nothing about the
    // cuts.
    ASSERT_TRUE(dgn::parseRscFontLibrary(whole.data(), whole.size(), fonts));
    // Since 97 leaves 1 when divided by 4, successive cuts fall at different offsets within a
    // four-byte word. With more than 1000 bytes there are at least ten cuts, from 97 to 970.
    for (std::size_t cut = 97; cut < whole.size(); cut += 97) {
        std::string reason;
        EXPECT_FALSE(dgn::parseRscFontLibrary(whole.data(), cut, fonts, &reason)) << cut;
        EXPECT_NE(reason.find("past the end"), std::string::npos) << cut << ": " << reason;
    }
}

TEST(RscLibrary, TheBuiltInFont) {
    RscFontDescriptor f;
    makeFastFontDescriptor(f);
    EXPECT_EQ(f.fontNumber, 127u);
    EXPECT_EQ(f.name, OdString(u"CHAR_FAST_FONT"));
    EXPECT_FALSE(f.isFilled());
    EXPECT_EQ(f.characterCount, 89);
    ASSERT_EQ(f.glyphCount(), 89u);
    EXPECT_EQ(f.defaultCharacter, '*');
    EXPECT_EQ(f.fullHeight, 126);
    EXPECT_EQ(f.cellSize, 127);
    EXPECT_EQ(f.ascent, 126);
    // Codes 33 to 122 but the grave accent, ascending, each 126 wide.
    OdInt16 expected = 33;
    for (std::size_t i = 0; i < f.glyphCount(); ++i, ++expected) {
        // Code 96 has no glyph, so the expected code steps over it: 33 to 122 are 90 codes, less
        // one gives the 89 glyphs.
        if (expected == 96) ++expected;
        EXPECT_EQ((*f.glyphs)[i].code, expected);
        EXPECT_EQ((*f.glyphs)[i].width, 126);
    }
    // Small letters draw as their capitals.
    const RscGlyphVectors *a = nullptr, *capitalA = nullptr;
    glyph(f, 'a', &a);
    glyph(f, 'A', &capitalA);
    ASSERT_TRUE(a && capitalA);
    EXPECT_EQ(a->words, capitalA->words);
    // "A": two runs, 5 and 2 points.
    EXPECT_EQ(capitalA->words, (std::vector<OdInt16>{1, 5, 0, 0, 0, 64, 43, 126, 85, 64, 85, 0, 1, 2, 85, 43, 0, 43}));
}

}  // namespace
