// The resource font: metrics, strokes and advances, missing characters, vertical text, filled
// characters with holes against shapely's areas, open runs in a filled font, and the drawing
// goldens ("HELLO" stroked and filled, the built-in font's 89 characters).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "text/glyph_sheet.h"
#include "text/rsc_font.h"
#include "text/text_testing.h"
#include "testing/dgn_test_host.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::testing::rscFixture;

// What a glyph draws into a conveyor.
struct Drawn : OdGiConveyorGeometry {
    // Points are copied, because the ones passed in are gone once the call returns.
    std::vector<std::vector<OdGePoint3d>> polylines;
    // Vertices first, then the face list with its signed counts.
    std::vector<std::pair<std::vector<OdGePoint3d>, std::vector<OdInt32>>> shells;
    void polyline(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*, OdInt32) override {
        polylines.emplace_back(p, p + n);
    }
    void polygon(OdInt32, const OdGePoint3d*, const OdGeVector3d*) override { ADD_FAILURE() << "no polygons"; }
    void shell(OdInt32 nv, const OdGePoint3d* v, OdInt32 nf, const OdInt32* f, const OdGiEdgeData*, const OdGiFaceData*,
               const OdGiVertexData*) override {
        shells.emplace_back(std::vector<OdGePoint3d>(v, v + nv), std::vector<OdInt32>(f, f + nf));
    }
};

// Uses EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that returns a value; a failed
// read carries on with whatever fonts were filled in.
std::vector<RscFontDescriptor> library(const char* name) {
    std::vector<RscFontDescriptor> fonts;
    EXPECT_TRUE(readRscFontLibrary(OdString::fromUtf8(rscFixture(name)), fonts));
    return fonts;
}

OdRscFontPtr fontOf(const RscFontDescriptor& d) {
    OdRscFontPtr font = OdRscFont::createObject();
    font->assignDescriptor(d);
    return font;
}

// fonts.rsc: 0 the stroke font, 1 the filled font.
OdRscFontPtr demo(int which) { return fontOf(library("fonts.rsc").at(std::size_t(which))); }

TEST(RscFont, IsAResourceFontOfTheKit) {
    OdRscFontPtr font = OdRscFont::createObject();
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isKindOf(OdFont::desc()));
    EXPECT_EQ(font->flags(), OdUInt32(OdFont::kResource));
    // Without a descriptor the metrics keep their initial values, and with no glyph table the code
    // list is empty.
    EXPECT_EQ(font->getAbove(), 1.0);
    EXPECT_EQ(font->getBelow(), 0.0);
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    EXPECT_EQ(codes.size(), 0);
    // Registered by the module already.
    EXPECT_EQ(dgn::testing::errorCode([] { registerOdRscFont(); }), 312);
}

TEST(RscFont, Metrics) {
    struct Case {
        OdUInt16 ascent, cell, full;
        double above, below;
    };
    // Each case takes away the next source of the height: the ascent, then the cell size, until
    // only the full height is left. Above and below add up to the full height in all three.
    const Case cases[] = {
        {80, 100, 100, 80, 20},
        {0, 100, 120, 100, 20},
        {0, 0, 90, 90, 0},
    };
    for (const Case& c : cases) {
        RscFontDescriptor d;
        d.ascent = c.ascent;
        d.cellSize = c.cell;
        d.fullHeight = c.full;
        OdRscFontPtr font = fontOf(d);
        EXPECT_EQ(font->getAbove(), c.above) << c.ascent << " " << c.cell << " " << c.full;
        EXPECT_EQ(font->getBelow(), c.below);
        EXPECT_EQ(font->getHeight(), c.full);
    }
}

TEST(RscFont, StrokesAdvancesAndMissingCharacters) {
    OdRscFontPtr font = demo(0);  // scale 80 / 100
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    ASSERT_EQ(codes.size(), 5);
    EXPECT_TRUE(font->containsCharacter('H'));
    EXPECT_FALSE(font->containsCharacter('Z'));

    struct Case {
        OdUInt32 code;
        bool vertical;
        double spacing;
        std::size_t polylines;
        OdGePoint2d advance;
        OdGePoint3d firstPoint;  // of the first polyline
    };
    // Expected values are the font's own units times 0.8: a width of 60 advances by 48, and the L
    // starting at 80 starts at 64. The last case asks for spacing 3 and still steps down by 80,
    // because spacing does not touch the vertical advance.
    const Case cases[] = {
        {'H', false, 1.0, 3, {48, 0}, {0, 0, 0}},
        {'H', false, 2.0, 3, {96, 0}, {0, 0, 0}},
        {'L', false, 1.0, 1, {48, 0}, {0, 64, 0}},
        // The default character "*" stands in, with its own width.
        {'Z', false, 1.0, 2, {48, 0}, {8, 16, 0}},
        // A space the font lacks: the cell size serves as width, nothing drawn.
        {' ', false, 1.0, 0, {80, 0}, {}},
        {0, false, 1.0, 0, {80, 0}, {}},
        // Vertical: centred in the cell (dx = (100 - 60) / 2 × 0.8) and hung below by the ascent.
        {'L', true, 1.0, 1, {0, -80}, {16, 64 - 80, 0}},
        {' ', true, 3.0, 0, {0, -80}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.vertical ? " vertical" : ""));
        Drawn drawn;
        OdTextProperties p;
        p.setVerticalText(c.vertical);
        p.spacingFactor = c.spacing;
        OdGePoint2d advance;
        EXPECT_EQ(font->drawGlyphToGeometry(c.code, advance, &drawn, &p), eOk);
        EXPECT_TRUE(drawn.shells.empty());
        // Stops the test on a wrong count, so that polylines[0] below exists.
        ASSERT_EQ(drawn.polylines.size(), c.polylines);
        EXPECT_DOUBLE_EQ(advance.x, c.advance.x);
        EXPECT_DOUBLE_EQ(advance.y, c.advance.y);
        if (c.polylines) {
            EXPECT_NEAR(drawn.polylines[0][0].x, c.firstPoint.x, 1e-12);
            EXPECT_NEAR(drawn.polylines[0][0].y, c.firstPoint.y, 1e-12);
        }
    }
}

// The signed area of a shell's loops: outer loops count, holes (negative counts) take away.
double shellArea(const std::vector<OdGePoint3d>& v, const std::vector<OdInt32>& faces) {
    double total = 0;
    for (std::size_t i = 0; i < faces.size();) {
        const std::size_t n = std::size_t(std::abs(faces[i]));
        double a = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const OdGePoint3d& p = v[std::size_t(faces[i + 1 + k])];
            // The modulo joins the last point to the first. When a loop already repeats its first
            // point this extra edge has no length and adds nothing.
            const OdGePoint3d& q = v[std::size_t(faces[i + 1 + (k + 1) % n])];
            a += p.x * q.y - q.x * p.y;
        }
        // The absolute value makes the direction a loop was drawn in irrelevant; only the sign of
        // its count decides. An outer 10 by 10 square with a 4 by 4 hole gives 100 - 16 = 84.
        total += (faces[i] < 0 ? -1 : 1) * std::fabs(a) / 2;
        i += 1 + n;
    }
    return total;
}

TEST(RscFont, FilledCharactersHaveTheAreaOfTheirOutlinesLessTheirHoles) {
    std::map<int, double> shapely;
    {
        const std::string cmd = std::string("/usr/bin/python3 ") + DGN_GEN_DIR + "/make_rsc.py --areas";
        FILE* out = ::popen(cmd.c_str(), "r");
        ASSERT_NE(out, nullptr);
        int code = 0;
        double area = 0;
        while (std::fscanf(out, "%d %lf", &code, &area) == 2) shapely[code] = area;
        // pclose() gives the script's exit status, so a script that failed after printing some
        // lines is noticed too.
        ASSERT_EQ(::pclose(out), 0);
    }
    // Without this an empty output would let the loop below pass without checking a character.
    ASSERT_EQ(shapely.size(), 7u);
    OdRscFontPtr font = demo(1);
    // The filled font's ascent over its cell size. Areas grow with the square, so an outline area
    // of 100 is drawn as 64.
    const double s = 0.8;
    for (const auto& [code, area] : shapely) {
        SCOPED_TRACE(char(code));
        Drawn drawn;
        OdGePoint2d advance;
        font->drawGlyphToGeometry(OdUInt32(code), advance, &drawn, nullptr);
        ASSERT_EQ(drawn.shells.size(), 1u);
        EXPECT_TRUE(drawn.polylines.empty());
        EXPECT_NEAR(shellArea(drawn.shells[0].first, drawn.shells[0].second), area * s * s, 1e-9);
        EXPECT_GT(drawn.shells[0].second[0], 0);  // the first loop is outer
    }
    // "O": its second loop is a hole; in "0" the loop inside the hole is outer again.
    const RscFilledGlyph* o = font->filledGlyph('O');
    ASSERT_NE(o, nullptr);
    // A count is followed by that many indices: nine of them fill places 1 to 9, which puts the
    // second count at 10. For "0" the counts of five stand at 0, 6 and 12.
    EXPECT_EQ(o->faces[0], 9);
    EXPECT_EQ(o->faces[10], -5);
    const RscFilledGlyph* zero = font->filledGlyph('0');
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->faces[0], 5);
    EXPECT_EQ(zero->faces[6], -5);
    EXPECT_EQ(zero->faces[12], 5);
}

TEST(RscFont, FilledFontsDrawOpenRunsAsStrokesAndTheContextAlwaysStrokes) {
    OdRscFontPtr font = demo(1);
    // The first pass builds the character and the second reads it back, so the open mark has to be
    // kept with the cached entry.
    for (int pass = 0; pass < 2; ++pass) {  // the second from the cache
        Drawn drawn;
        OdGePoint2d advance;
        font->drawGlyphToGeometry('/', advance, &drawn, nullptr);
        EXPECT_TRUE(drawn.shells.empty());
        EXPECT_EQ(drawn.polylines.size(), 1u);
    }
    cadkit::record::GiRecorder rec(nullptr);
    // Filling is asked for as strongly as the traits allow, and the log must still hold no shell.
    rec.subEntityTraits().setFillType(kOdGiFillAlways);
    OdGePoint2d advance;
    font->drawGlyphToContext('B', advance, &rec.viewportDraw(), nullptr);
    const std::string log = rec.log().toText();
    EXPECT_EQ(log.find("shell"), std::string::npos) << log;
    EXPECT_NE(log.find("polyline"), std::string::npos) << log;
    // Vertical filled characters are placed apart from horizontal ones.
    Drawn across, down;
    OdTextProperties vertical;
    vertical.setVerticalText(true);
    font->drawGlyphToGeometry('O', advance, &across, nullptr);
    // Drawn after the horizontal "O" on purpose: if the cache did not tell the directions apart,
    // this would return the points stored for the first one.
    font->drawGlyphToGeometry('O', advance, &down, &vertical);
    ASSERT_EQ(down.shells.size(), 1u);
    // Vertical text hangs the character down by the ascent, which is 80.
    EXPECT_NEAR(down.shells[0].first[0].y, across.shells[0].first[0].y - 80, 1e-12);
}

TEST(RscFont, RunsWithoutPointsDrawNothingAndNeverThrow) {
    // "A": an empty run, then a closed triangle; in a stroke font and in a filled one.
    RscFontDescriptor d;
    // Ascent equal to cell size gives a scale of 1, so the words below are drawing units.
    d.ascent = d.cellSize = d.fullHeight = 10;
    d.characterCount = 1;
    RscGlyphInfo info;
    info.code = 'A';
    info.width = 10;
    RscGlyphVectors v;
    // A run with count 0, a zero that is skipped, then a run of four points whose last repeats the
    // first, which makes it closed.
    v.words = {1, 0, 0, 1, 4, 0, 0, 10, 0, 5, 10, 0, 0};
    v.wordCount = OdInt32(v.words.size());
    // One entry in each table: glyph and vectors belong together by having the same index.
    d.glyphs = std::make_shared<const std::vector<RscGlyphInfo>>(1, info);
    d.vectors = std::make_shared<const std::vector<RscGlyphVectors>>(1, v);
    for (bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "filled" : "stroked");
        // 0x40 in this byte makes isFilled() true, and drawing then takes the shell path instead
        // of the polyline path.
        d.headerPrefix[19] = filled ? 0x40 : 0;
        OdRscFontPtr font = fontOf(d);
        Drawn drawn;
        OdGePoint2d advance;
        EXPECT_EQ(font->drawGlyphToGeometry('A', advance, &drawn, nullptr), eOk);
        if (filled) {
            ASSERT_EQ(drawn.shells.size(), 1u);
            // One count and its four indices. Had the empty run been entered, the list would begin
            // with a count of 0.
            EXPECT_EQ(drawn.shells[0].second, (std::vector<OdInt32>{4, 0, 1, 2, 3}));
        } else {
            ASSERT_EQ(drawn.polylines.size(), 1u);
            EXPECT_EQ(drawn.polylines[0].size(), 4u);
        }
        // The empty run has no effect on the advance: width 10 at scale 1.
        EXPECT_DOUBLE_EQ(advance.x, 10);
    }
}

std::vector<OdUInt32> codesOf(const char* text) {
    std::vector<OdUInt32> codes;
    // The step through OdUInt8 keeps a char above 127, which may be negative, from turning into a
    // huge code.
    for (const char* c = text; *c; ++c) codes.push_back(OdUInt32(OdUInt8(*c)));
    return codes;
}

std::string sheetLog(const dgn::GlyphSheet& sheet) {
    cadkit::record::GiRecorder rec(nullptr);
    rec.draw(&sheet);
    return rec.log().toText();
}

TEST(RscFontGoldens, HelloStrokedAndFilled) {
    dgn::GlyphSheet sheet;
    // Five columns put the word on one row. With cells of 10 the first band takes one row and a
    // gap of half a cell, so the second starts 15 lower.
    sheet.columns = 5;
    sheet.bands.push_back({OdFontPtr(demo(0).get()), codesOf("HELLO"), false});
    // A filled band goes through OdFont's own context drawing; the band above uses the resource
    // font's, which strokes.
    sheet.bands.push_back({OdFontPtr(demo(1).get()), codesOf("HELLO"), true});
    CADKIT_EXPECT_GOLDEN(sheetLog(sheet), "rsc_hello.gilog");
}

TEST(RscFontGoldens, TheBuiltInFontsCharacters) {
    RscFontDescriptor d;
    makeFastFontDescriptor(d);
    OdRscFontPtr font = fontOf(d);
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    ASSERT_EQ(codes.size(), 89);
    dgn::GlyphSheet sheet;
    // The default 16 columns lay 89 characters out in six rows, the last with nine.
    sheet.bands.push_back({OdFontPtr(font.get()), std::vector<OdUInt32>(codes.begin(), codes.end()), false});
    const std::string log = sheetLog(sheet);
    std::size_t polylines = 0;
    // The search goes on one character after each hit, so no occurrence is counted twice.
    for (std::size_t at = log.find("polyline "); at != std::string::npos; at = log.find("polyline ", at + 1))
        ++polylines;
    // A lower bound on the total, since a character may take several strokes; it does not show
    // that each one drew something. The golden pins the exact output.
    EXPECT_GE(polylines, 89u);
    CADKIT_EXPECT_GOLDEN(log, "rsc_fast_font.gilog");
}

}  // namespace
