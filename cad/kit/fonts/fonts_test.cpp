// The fonts layer: DejaVu Sans metrics against fontTools, shape codes, text control codes, style
// resolution over a test host's root, hostile font files, and long strings.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "cadkit/font_services.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/shape_font.h"
#include "cadkit/testing.h"
#include "cadkit/text_layout.h"
#include "cadkit/truetype_font.h"
#include "platform/common/byte_order.h"
#include "render_test_support.h"

namespace {

using cadkit::GlyphOutline;
using cadkit::ShapeFont;
using cadkit::TextLayout;
using cadkit::TrueTypeFont;
using cadkit::render::testing::runProgram;

const std::string kDejaVu = std::string(cadkit::testing::kPinnedFontFolder) + "/" + cadkit::testing::kPinnedFontFile;

// A file that cannot be opened gives an empty string and no failure here; the trouble shows later,
// in what is made of the bytes.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of `attribute` in the first element of ttx's XML that matches `element`.
double ttxValue(const std::string& xml, const std::string& element, const std::string& attribute) {
    // `[^>]*` keeps the search within one tag, and the value must be a whole number: for
    // `<unitsPerEm value="2048"/>` the element "unitsPerEm" and the attribute "value" give 2048.
    // The element goes into the pattern unescaped, so it may carry an attribute of its own, as
    // `mtx name="H"` does.
    const std::regex re("<" + element + "[^>]*\\b" + attribute + "=\"(-?[0-9]+)\"");
    std::smatch m;
    // NAN tells a missing value from a real 0, and the test checks for it before comparing
    // anything.
    if (!std::regex_search(xml, m, re)) return NAN;
    return std::stod(m[1]);
}

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The file a style resolves to (its base name), "shape" for a shape font that is no file of the
// table, or "registered" for a font only the table holds.
std::string resolvedName(const OdGiTextStyle& style) {
    // Fonts left from an earlier resolution are cleared first, so what is read back comes from
    // this one. The null database makes the resolution use the services a style gets without one.
    style.setFontObjects(nullptr, nullptr);
    style.loadStyleRec(nullptr);
    const std::string file = cadkit::fontServices().fileOf(style.getFont());
    // An empty file means that the font is not among the loaded files. The boxes would come out as
    // "registered" too, so cases that expect it also compare the pointer.
    return file.empty() ? "registered" : baseName(file);
}

// Takes the expected numbers from ttx, which reads the same file on its own, and compares them
// first in font units, then scaled by a layout, then through the gi context.
TEST(TrueTypeMetrics, DejaVuSansMatchesFontToolsScaledToTheTextSize) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    if (!std::filesystem::exists("/usr/bin/ttx")) GTEST_SKIP() << "ttx (fonttools) is missing";
    // "-o -" sends the XML to standard output, where runProgram() collects it; four tables are
    // asked for, which keeps the output short of the glyph data.
    const auto tables =
        runProgram("/usr/bin/ttx", {"-q", "-t", "head", "-t", "hhea", "-t", "OS/2", "-t", "hmtx", "-o", "-", kDejaVu});
    ASSERT_EQ(tables.exit, 0) << tables.err;
    const double em = ttxValue(tables.out, "unitsPerEm", "value");
    const double descent = ttxValue(tables.out, "descent", "value");
    const double advanceH = ttxValue(tables.out, "mtx name=\"H\"", "width");
    double cap = ttxValue(tables.out, "sCapHeight", "value");
    if (std::isnan(cap)) {  // an OS/2 table before version 2: the top of "H"
        const auto glyf = runProgram("/usr/bin/ttx", {"-q", "-t", "glyf", "-o", "-", kDejaVu});
        ASSERT_EQ(glyf.exit, 0) << glyf.err;
        cap = ttxValue(glyf.out, "TTGlyph name=\"H\"", "yMax");
    }
    // The values are used as plain numbers from here on, so one that was not found must stop the
    // test.
    ASSERT_FALSE(std::isnan(em) || std::isnan(descent) || std::isnan(advanceH) || std::isnan(cap));

    auto font = TrueTypeFont::load(kDejaVu);
    EXPECT_EQ(font->unitsPerEm(), em);
    EXPECT_EQ(font->getAbove(), cap);
    // The table's descent is negative below the baseline, while getBelow() gives the distance as a
    // positive number.
    EXPECT_EQ(font->getBelow(), -descent);
    EXPECT_EQ(font->family(), "DejaVu Sans");
    EXPECT_EQ(font->version(), "2.37");

    cadkit::testing::TestHost host;
    OdGiTextStyle style;
    style.setTextSize(10);
    style.setFontObjects(font.get(), nullptr);
    // Scales font units to drawing units. With a capital height of 1000 and an advance of 800, s
    // would be 0.01, and one "H" would be 10 high and 8 wide.
    const double s = 10 / cap;
    const cadkit::TextExtents e = TextLayout(style).measure(u"H", -1, false);
    EXPECT_NEAR(e.max.y, 10, 1e-9);  // the text size is the capital height
    // "H" has no part below the baseline, yet the box reaches down to the font's descent: the
    // extents cover the font's height and the advance, not just the ink.
    EXPECT_NEAR(e.min.y, descent * s, 1e-9);
    EXPECT_NEAR(e.end.x, advanceH * s, 1e-9);
    EXPECT_NEAR(e.max.x, advanceH * s, 1e-9);
    EXPECT_EQ(e.min.x, 0);

    // The same numbers through the context the DGN code asks.
    OdStaticRxObject<OdGiDefaultContext> context;
    OdGePoint3d min, max, end;
    // Goes through the measuring hook that the fonts layer installs, so this fails if the hook is
    // not in place. Two letters must give exactly two advances.
    context.textExtents(style, u"HH", 2, 0, min, max, &end);
    EXPECT_NEAR(end.x, 2 * advanceH * s, 1e-9);
    EXPECT_NEAR(max.y, 10, 1e-9);
}

TEST(TrueTypeOutline, GlyphsFlattenWithinTheDeviationAndHolesComeByContainment) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    auto font = TrueTypeFont::load(kDejaVu);
    GlyphOutline coarse, fine;
    // The deviation is in font units: 40 lets the flattened curve stray far, 0.5 hardly at all.
    font->glyphOutline(u'o', 40, coarse);
    font->glyphOutline(u'o', 0.5, fine);
    ASSERT_EQ(coarse.rings.size(), 2u);  // "o": an outer ring and its hole
    // If the deviation were ignored, both outlines would have the same number of points, and the
    // distance check below would pass without proving anything.
    EXPECT_GT(fine.rings[0].size(), 2 * coarse.rings[0].size());
    // Every fine point lies near the coarse outline's ring of the same index (within the coarse
    // deviation plus a little).
    auto distance = [](const OdGePoint2d& p, const std::vector<OdGePoint2d>& ring) {
        // The shortest distance from the point to the ring's segments; the index wraps round, so
        // the segment from the last point back to the first counts too.
        double best = INFINITY;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const OdGePoint2d a = ring[i], b = ring[(i + 1) % ring.size()];
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            // The place of the nearest point along the segment, held to its ends. For a = (0,0), b
            // = (10,0) and p = (13,4) the raw value 1.3 becomes 1, and the distance is hypot(3,4)
            // = 5. A segment without length takes its first point, which avoids a division by
            // zero.
            const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
        }
        return best;
    };
    for (std::size_t r = 0; r < 2; ++r)
        for (const OdGePoint2d& p : fine.rings[r]) EXPECT_LE(distance(p, coarse.rings[r]), 40 + 1) << r;

    // Counts what the glyph is drawn as and keeps the face list of the latest shell. In that list
    // a count stands before its vertex indexes, and a negative count marks a hole in the face
    // before it.
    struct Shells : OdGiConveyorGeometry {
        std::vector<OdInt32> faces;
        int polylines = 0, shells = 0;
        void polyline(OdInt32, const OdGePoint3d*, const OdGeVector3d*, OdInt32) override { ++polylines; }
        void polygon(OdInt32, const OdGePoint3d*, const OdGeVector3d*) override {}
        void shell(OdInt32, const OdGePoint3d*, OdInt32 n, const OdInt32* f, const OdGiEdgeData*, const OdGiFaceData*,
                   const OdGiVertexData*) override {
            ++shells;
            faces.assign(f, f + n);
        }
    } filled, outlined;
    OdTextProperties props;
    props.setFillGlyphs(true);
    OdGePoint2d advance;
    ASSERT_EQ(font->drawGlyphToGeometry(u'o', advance, &filled, &props), eOk);
    EXPECT_EQ(filled.shells, 1);
    ASSERT_FALSE(filled.faces.empty());
    EXPECT_GT(filled.faces[0], 0);  // the outer ring first, then its hole
    // Steps over the first count and its indexes. In {4, 0,1,2,3, -3, 4,5,6} the hole's count is
    // at 4 + 1 = 5.
    const std::size_t hole = std::size_t(filled.faces[0]) + 1;
    ASSERT_LT(hole, filled.faces.size());
    EXPECT_LT(filled.faces[hole], 0);
    EXPECT_GT(advance.x, 0);
    props.setFillGlyphs(false);
    // The same glyph without fill must turn into one polyline for each of its two rings and no
    // shell.
    font->drawGlyphToGeometry(u'o', advance, &outlined, &props);
    EXPECT_EQ(outlined.shells, 0);
    EXPECT_EQ(outlined.polylines, 2);
}

// ---- shape codes ----

struct ShapeCase {
    const char* what;
    // A vector byte has its length in the high four bits and its direction in the low four: 0x20
    // goes 2 to the right, 0x14 goes 1 up. Bytes below 16 are commands.
    std::vector<std::uint8_t> codes;
    // The expected polylines, one for each stretch drawn with the pen down.
    std::vector<std::vector<OdGePoint2d>> strokes;
    // Where the pen stands when the glyph ends, which is also the advance.
    OdGePoint2d advance;
};

// Feeds bare code sequences to the decoder, without a font around them. Codes that end the glyph
// early are followed by a further vector, so a decoder that went on would draw one stroke too
// many.
TEST(ShapeCodes, DecodeToTheirPenStrokes) {
    using P = OdGePoint2d;
    // In the first case the pen goes up, 0x14 moves it to (0,1) undrawn, 1 puts it down, 0x20
    // draws to (2,1), and code 8 moves by 3 and 0xFF, a signed -1, to (5,0). In the scale case 3
    // divides by 2, so 0x40 draws 2 units; 4 then multiplies by 4, so the scale is 2 and 0x14
    // draws 2 up. Diagonals go a full unit along both axes: 0x12 ends at (1,1).
    const ShapeCase cases[] = {
        {"2 pen up, 1 pen down, vectors, 8 one move",
         {2, 0x14, 1, 0x20, 8, 3, 0xFF, 0},
         {{P(0, 1), P(2, 1), P(5, 0)}},
         P(5, 0)},
        {"a vector's 16 directions",
         {0x12, 0x16, 0x1A, 0x1E, 0},
         {{P(0, 0), P(1, 1), P(0, 2), P(-1, 1), P(0, 0)}},
         P(0, 0)},
        {"3 divides and 4 multiplies the scale", {3, 2, 0x40, 4, 4, 0x14, 0}, {{P(0, 0), P(2, 0), P(2, 2)}}, P(2, 2)},
        {"5 pushes and 6 pops the pen", {5, 0x20, 6, 0x24, 0}, {{P(0, 0), P(2, 0)}, {P(0, 0), P(0, 2)}}, P(0, 2)},
        {"9 moves in pairs up to (0,0)",
         {9, 1, 1, 2, 0, 0, 0, 0x10, 0},
         {{P(0, 0), P(1, 1), P(3, 1), P(4, 1)}},
         P(4, 1)},
        {"0 ends the shape", {0x10, 0, 0x10}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"7 ends the glyph", {0x10, 7, 65, 0x10, 0}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"10 ends the glyph", {0x10, 10, 1, 2, 0x10, 0}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"11 ends the glyph", {0x10, 11, 0, 0, 0, 1, 2, 0x10, 0}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"12 ends the glyph", {0x10, 12, 1, 1, 1, 0x10, 0}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"13 ends the glyph", {0x10, 13, 1, 1, 1, 0, 0, 0x10, 0}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"14 ends the glyph", {0x10, 14, 0x10, 0}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"a move cut short ends the glyph", {0x10, 8, 5}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"a scale of 0 ends the glyph", {0x10, 3, 0, 0x10, 0}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
        {"a fifth push ends the glyph", {5, 5, 5, 5, 5, 0x10, 0}, {}, P(0, 0)},
        {"a pop of nothing is passed over", {6, 0x10, 0}, {{P(0, 0), P(1, 0)}}, P(1, 0)},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const GlyphOutline o =
            ShapeFont::decode(std::string_view(reinterpret_cast<const char*>(c.codes.data()), c.codes.size()));
        // Strokes stay open even when they come back to their start, as in the case of the four
        // diagonals.
        EXPECT_FALSE(o.closed);
        // Stops this case before the loops index into strokes that are not there.
        ASSERT_EQ(o.rings.size(), c.strokes.size());
        for (std::size_t i = 0; i < c.strokes.size(); ++i) {
            ASSERT_EQ(o.rings[i].size(), c.strokes[i].size()) << "stroke " << i;
            for (std::size_t j = 0; j < c.strokes[i].size(); ++j) {
                EXPECT_DOUBLE_EQ(o.rings[i][j].x, c.strokes[i][j].x) << i << "," << j;
                EXPECT_DOUBLE_EQ(o.rings[i][j].y, c.strokes[i][j].y) << i << "," << j;
            }
        }
        EXPECT_DOUBLE_EQ(o.advance.x, c.advance.x);
        EXPECT_DOUBLE_EQ(o.advance.y, c.advance.y);
    }
}

// A shape layout: the index ({number, offset}), then each shape's zero-ended name and codes.
std::string shapeLayout(const std::vector<std::pair<std::uint16_t, std::string>>& shapes) {
    std::string index, body;
    // Offsets count from the start of the layout, so the bodies begin after six bytes for each
    // shape. With two shapes the first body is at 12; if it takes five bytes, the second is at 17.
    const std::size_t indexSize = 6 * shapes.size();
    for (const auto& [number, codes] : shapes) {
        std::uint8_t e[6];
        // Two bytes of number, then four of offset, both little-endian, written byte by byte so
        // that the host's own order does not matter.
        store_le16(e, number);
        store_le32(e + 2, std::uint32_t(indexSize + body.size()));
        index.append(reinterpret_cast<char*>(e), 6);
        body += "n";
        body += '\0';
        body += codes;
    }
    return index + body;
}

TEST(ShapeFonts, AreBuiltFromTheSymbolLayoutAndStoreTheirTwoUnknownArguments) {
    cadkit::testing::TestHost host;
    // Shape 65 goes 2 right and 2 up, shape 66 goes 1 up. The lengths are given in full and the
    // closing zero is added by hand, since a zero in a literal would end the string.
    std::string layout = shapeLayout({{65, std::string("\x20\x24", 2) + '\0'}, {66, std::string("\x14", 1) + '\0'}});
    OdSmartPtr<OdFlatMemStream> stream = OdFlatMemStream::createNew(layout.data(), layout.size());
    // The arguments after the stream are the glyph count, the length of the data, the height above
    // the baseline, the size of an index entry and the two values that the font merely stores.
    OdFontPtr font = cadkit::fontServices().createShapeFont(stream.get(), 2, OdUInt32(layout.size()), 127, 6, 2, 256);
    ASSERT_FALSE(font.isNull());
    EXPECT_EQ(font->flags(), OdFont::kShape);
    EXPECT_EQ(font->getAbove(), 127);
    EXPECT_TRUE(font->containsCharacter(65));
    EXPECT_FALSE(font->containsCharacter(67));
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    ASSERT_EQ(codes.length(), 2);
    EXPECT_EQ(codes[0], 65u);
    // The two stored values are not part of the OdFont interface, so the test has to reach the
    // concrete type.
    const auto* shape = dynamic_cast<ShapeFont*>(font.get());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->unknown1(), 2u);
    EXPECT_EQ(shape->unknown2(), 256u);
    GlyphOutline o;
    // Shape 65 passes (0,0), (2,0) and (2,2): one stroke of three points and an advance of 2
    // upwards.
    font->glyphOutline(65, 0, o);
    ASSERT_EQ(o.rings.size(), 1u);
    EXPECT_EQ(o.rings[0].size(), 3u);
    EXPECT_EQ(o.advance.y, 2);

    // Offsets and counts past the layout are refused.
    std::string cut = layout.substr(0, 8);
    stream = OdFlatMemStream::createNew(cut.data(), cut.size());
    EXPECT_THROW(cadkit::fontServices().createShapeFont(stream.get(), 2, OdUInt32(cut.size()), 127, 6, 2, 256),
                 OdError);
    // A fresh stream over the whole layout, but with a claimed length one byte longer than the
    // data.
    stream = OdFlatMemStream::createNew(layout.data(), layout.size());
    EXPECT_THROW(cadkit::fontServices().createShapeFont(stream.get(), 2, OdUInt32(layout.size() + 1), 127, 6, 2, 256),
                 OdError);
    EXPECT_THROW(cadkit::fontServices().createShapeFont(stream.get(), 2, OdUInt32(layout.size()), 127, 8, 2, 256),
                 OdError);
}

// ---- control codes ----

struct CodesCase {
    // The text as UTF-16, ended by a zero, since the loop passes -1 as its length.
    const char16_t* text;
    bool raw;
    // Whole code points, so a surrogate pair counts as one character here and in `lines`.
    std::u32string expected;
    std::string lines;  // per character: u underlined, o overlined, b both, - neither
};

TEST(MTextIterator, ReadsControlCodesUnlessRaw) {
    // At most three digits are read: "%%0651" is code 65, an "A", and then a plain "1", while
    // "%%65x" does with two. An unknown letter leaves the text as it stands, and so does a "%%" at
    // the end. "%%o" and "%%u" switch: in "%%oa%%ub%%oc" the "a" is overlined, the "b" is both,
    // and the "c" is underlined alone.
    const CodesCase cases[] = {
        {u"%%d", false, U"\u00B0", "-"},
        {u"%%p", false, U"\u00B1", "-"},
        {u"%%c", false, U"\u2300", "-"},
        {u"%%D%%P%%C", false, U"\u00B0\u00B1\u2300", "---"},
        {u"%%%", false, U"%", "-"},
        {u"a%%ub%%uc", false, U"abc", "-u-"},
        {u"%%oa%%ub%%oc", false, U"abc", "obu"},
        {u"%%065", false, U"A", "-"},
        {u"%%0651", false, U"A1", "--"},
        {u"%%65x", false, U"Ax", "--"},
        {u"%%128", false, U"\u20AC", "-"},  // code page 1252
        {u"%%x", false, U"%%x", "---"},
        {u"50%%", false, U"50%%", "----"},
        {u"%%d", true, U"%%d", "---"},
        {u"%%u", true, U"%%u", "---"},
        {u"\U0001F600!", false, U"\U0001F600!", "--"},
        {u"a%%000b", false, U"ab", "--"},
        {u"", false, U"", ""},
    };
    for (const CodesCase& c : cases) {
        SCOPED_TRACE(std::string(OdString(c.text).toUtf8()) + (c.raw ? " raw" : ""));
        OdMTextIterator it(c.text, -1, c.raw, CP_ANSI_1252);
        std::u32string got;
        std::string lines;
        // nextChar() gives 0 at the end, so a 0 within the text must be passed over, as "%%000"
        // is, or the loop would stop early.
        for (OdUInt32 ch; (ch = it.nextChar()) != 0;) {
            got += char32_t(ch);
            // The properties belong to the character just returned, so they are read before the
            // next one is asked for.
            const auto& p = it.currProperties();
            lines += p.bUnderlined && p.bOverlined ? 'b' : p.bUnderlined ? 'u' : p.bOverlined ? 'o' : '-';
        }
        EXPECT_TRUE(got == c.expected) << "got " << got.size() << " characters";
        EXPECT_EQ(lines, c.lines);
        // Holds after the end is reached, for the empty text too.
        EXPECT_TRUE(it.currProperties().bLastChar);
    }
    // A zero inside a counted text ends nothing.
    const char16_t withZero[] = {u'a', 0, u'b'};
    OdMTextIterator zero(withZero, 3, false, CP_ANSI_1252);
    EXPECT_EQ(zero.nextChar(), OdUInt32('a'));
    EXPECT_EQ(zero.nextChar(), OdUInt32('b'));
    EXPECT_EQ(zero.nextChar(), 0u);
    // A length stops the text inside a code.
    OdMTextIterator cut(u"%%d", 2, false, CP_ANSI_1252);
    EXPECT_EQ(cut.nextChar(), OdUInt32('%'));
    EXPECT_EQ(cut.nextChar(), OdUInt32('%'));
    EXPECT_EQ(cut.nextChar(), 0u);
}

// ---- resolution ----

TEST(StyleResolution, FollowsTheFourStepsInsideTheAllowedRoots) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    cadkit::testing::TestHost host;
    // Starts from the configuration in force, so that the "*" substitution and the fallback file
    // the cases count on are kept.
    cadkit::Config cfg = cadkit::config();
    cfg.fonts.substitutions["Mono Face"] = "DejaVuSansMono.ttf";
    cadkit::configure(cfg);
    // The bytes of DejaVu Serif under another name: a result of "x.ttf" shows that the file in the
    // host's root was taken and not the one in the font folder.
    host.writeFile("x.ttf", slurp(std::string(cadkit::testing::kPinnedFontFolder) + "/DejaVuSerif.ttf"));
    host.writeFile("sub/ignored.ttf", "");
    const std::string shapes = shapeLayout({{65, std::string("\x20", 1) + '\0'}});
    // A shape file here is a two-byte count and then the layout; the layout's offsets do not
    // include the count.
    std::string shapeFile(2, '\0');
    store_le16(reinterpret_cast<std::uint8_t*>(shapeFile.data()), 1);
    host.writeFile("romans.shx", shapeFile + shapes);
    // A box font will do, since the cases tell it by its pointer and not by its glyphs.
    OdFontPtr registered = cadkit::ShapeFont::boxes();
    cadkit::fontServices().registerFont(OD_T("StyleResolutionResource"), registered.get());

    // The registered typeface beats the valid file name beside it because registered fonts are
    // asked before files. Absolute and drive names must end in the root's "x.ttf", which shows
    // that their folders are dropped.
    struct Case {
        const char* what;
        const char16_t* typeface;
        const char16_t* file;
        std::string expected;
    } cases[] = {
        {"a registered font by typeface, without case", u"styleresolutionresource", u"", "registered"},
        {"a registered font by typeface beside a file name", u"StyleResolutionResource", u"DejaVuSerif.ttf",
         "registered"},
        {"a TrueType file name", u"", u"DejaVuSerif.ttf", "DejaVuSerif.ttf"},
        {"a file name without case", u"", u"dejavuserif.TTF", "DejaVuSerif.ttf"},
        {"a typeface through the substitutions", u"Mono Face", u"", "DejaVuSansMono.ttf"},
        {"a typeface through \"*\"", u"No Such Face", u"", "DejaVuSans.ttf"},
        {"a shape file without its extension", u"", u"romans", "romans.shx"},
        {"an absolute name by its base name only", u"", u"/etc/x.ttf", "x.ttf"},
        {"a drive name by its base name only", u"", u"C:\\Fonts\\x.ttf", "x.ttf"},
        {"a missing file: the fallback", u"", u"missing.ttf", "DejaVuSans.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdGiTextStyle style;
        style.setFont(OdString(c.typeface), false, false, 0, 0);
        style.setFileName(OdString(c.file));
        const std::string got = resolvedName(style);
        EXPECT_EQ(got, c.expected);
        if (c.expected == "registered") {
            // The name "registered" alone could also mean the boxes; the pointer proves that it is
            // the font put in above.
            EXPECT_EQ(style.getFont(), registered.get());
        }
        if (c.expected == "romans.shx") {
            EXPECT_EQ(style.getFont()->flags(), OdFont::kShape);
        }
    }
    // Falling through the steps is not a failure to load, so no case may have warned. The message
    // is built when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(host.warnings().empty()) << host.warningTexts().front();

    // Without the shape file "romans" ends with the fallback.
    std::filesystem::remove(host.root() + "/romans.shx");
    OdGiTextStyle romans;
    romans.setFileName(OD_T("romans"));
    EXPECT_EQ(resolvedName(romans), "DejaVuSans.ttf");

    // A big font resolves as a shape file, the font as ever.
    OdGiTextStyle big;
    big.setFileName(OD_T("DejaVuSerif.ttf"));
    big.setBigFontFileName(OD_T("missing-big.shx"));
    EXPECT_EQ(resolvedName(big), "DejaVuSerif.ttf");
    // A missing big font stays null and is not replaced by the fallback.
    EXPECT_EQ(big.getBigFont(), nullptr);

    // Without fallback file or substitution a style still ends with a font.
    cfg.fonts.substitutions.clear();
    cfg.fonts.fallbackFile = "none-such.ttf";
    cadkit::configure(cfg);
    OdGiTextStyle bare;
    bare.setFont(OD_T("No Such Face"), false, false, 0, 0);
    bare.loadStyleRec(nullptr);
    ASSERT_NE(bare.getFont(), nullptr);
    EXPECT_EQ(bare.getFont()->flags(), OdFont::kShape);

    // The font table lives as long as the process, so the test takes its entry out again and later
    // tests do not meet it.
    for (unsigned i = 0; i < cadkit::fontServices().numFonts(); ++i)
        if (cadkit::fontServices().fontAt(i) == registered.get()) cadkit::fontServices().removeFontAt(i);
    EXPECT_EQ(cadkit::fontServices().findFont(OD_T("StyleResolutionResource")), nullptr);
}

TEST(StyleResolution, AsksFontconfigForATypefaceWhenConfigured) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    cadkit::testing::TestHost host;
    cadkit::Config cfg = cadkit::config();
    // Substitutions come before fontconfig, so a "*" entry left in place would answer and
    // fontconfig would not be asked.
    cfg.fonts.substitutions.clear();
    cfg.fonts.useFontconfig = true;
    cadkit::configure(cfg);
    OdGiTextStyle serif;
    serif.setFont(OD_T("DejaVu Serif"), false, false, 0, 0);
    EXPECT_EQ(resolvedName(serif), "DejaVuSerif.ttf");
    OdGiTextStyle bold;
    // The bold flag goes into the pattern as a weight, so the plain family name ends in the file
    // of the bold face.
    bold.setFont(OD_T("DejaVu Sans"), true, false, 0, 0);
    EXPECT_EQ(resolvedName(bold), "DejaVuSans-Bold.ttf");
}

TEST(FontTable, KeepsTheFirstFontOfANameAndFindsWithoutCase) {
    cadkit::testing::TestHost host;
    auto& fonts = cadkit::fontServices();
    OdFontPtr a = cadkit::ShapeFont::boxes(), b = cadkit::ShapeFont::boxes();
    // The table is shared by the process and may hold other fonts already, so positions are
    // counted from its present size.
    const unsigned before = fonts.numFonts();
    EXPECT_EQ(fonts.registerFont(OD_T("TableFontA"), a.get()), a.get());
    // The second font of the name is not taken: the call returns the first, and the count below
    // grows by one, not two.
    EXPECT_EQ(fonts.registerFont(OD_T("TableFontA"), b.get()), a.get());
    EXPECT_EQ(fonts.numFonts(), before + 1);
    EXPECT_EQ(fonts.findFont(OD_T("tablefonta")), a.get());
    EXPECT_EQ(fonts.fontAt(before), a.get());
    EXPECT_EQ(fonts.fontAt(before + 1), nullptr);
    // An index past the end is refused and leaves the table as it was.
    EXPECT_FALSE(fonts.removeFontAt(before + 1));
    EXPECT_TRUE(fonts.removeFontAt(before));
    EXPECT_EQ(fonts.findFont(OD_T("TableFontA")), nullptr);

    cadkit::Config cfg = cadkit::config();
    // The entry is in capitals and without a folder, the question in small letters with one; both
    // differences must be overlooked.
    cfg.fonts.bigFontCodePages = {{"BIGFONT.SHX", 932}};
    cadkit::configure(cfg);
    EXPECT_EQ(fonts.bigFontCodePage(OD_T("/fonts/bigfont.shx")), 932);
    EXPECT_EQ(fonts.bigFontCodePage(OD_T("other.shx")), 0);
}

// ---- hostile files ----

std::string withGlyphCount(std::string font, std::uint16_t glyphs) {
    // Works on its own copy, so the caller's bytes stay whole. It expects a complete file with one
    // face, as no offset is checked against the length.
    auto* p = reinterpret_cast<std::uint8_t*>(font.data());
    // The table count is at byte 4 of the header, and the records follow from byte 12, 16 bytes
    // each: the third one starts at 12 + 2 × 16 = 44.
    const unsigned tables = load_be16(p + 4);
    for (unsigned i = 0; i < tables; ++i) {
        // A record has the tag, a checksum, the offset and the length, four big-endian bytes each,
        // hence the 8 below. In "maxp" the glyph count follows a four-byte version. The checksum
        // is left as it was.
        const std::uint8_t* e = p + 12 + 16 * i;
        if (std::string_view(reinterpret_cast<const char*>(e), 4) == "maxp")
            store_be16(p + load_be32(e + 8) + 4, glyphs);
    }
    return font;
}

// Each case puts one unusable file where the style asks for it and expects the fallback font, one
// warning that names the file, and an answer within a second.
TEST(HostileFonts, AreSkippedWithOneWarningAndTheFallbackIsUsed) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const std::string dejavu = slurp(kDejaVu);
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = char(random());
    std::string badShapes(2, '\0');
    store_le16(reinterpret_cast<std::uint8_t*>(badShapes.data()), 50);  // 50 entries in 8 bytes
    // Fifty entries of six bytes would take 300 bytes.
    badShapes += std::string("\x41\x00\xFF\xFF\x00\x00\x00\x00", 8);
    std::string farShape(2, '\0');
    store_le16(reinterpret_cast<std::uint8_t*>(farShape.data()), 1);
    // The entry is for shape 65 with the little-endian offset 0x1000, which is 4096, in a layout
    // of seven bytes.
    farShape += std::string("\x41\x00\x00\x10\x00\x00", 6) + "n";  // an offset past the end

    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        // Cases that name no kind are plain files with the given bytes; a link or a FIFO is made
        // in the loop below.
        enum { file, link, fifo } kind = file;
    } cases[] = {
        {"a TrueType file cut in half", "half.ttf", dejavu.substr(0, dejavu.size() / 2)},
        {"more glyphs claimed than the file locates", "many.ttf", withGlyphCount(dejavu, 65535)},
        {"random bytes named .ttf", "noise.ttf", noise},
        {"a shape file whose count runs past its end", "count.shx", badShapes},
        {"a shape file whose offset points past its end", "offset.shx", farShape},
        {"a link out of the root", "link.ttf", "", Case::link},
        {"a FIFO", "fifo.ttf", "", Case::fifo},
    };
    // A sound font outside the host's root: if the link were followed, it would load, and the
    // resolved name would differ from the fallback. The process id keeps parallel runs apart.
    const std::filesystem::path outside =
        std::filesystem::temp_directory_path() / ("cadkit-fonts-outside-" + std::to_string(::getpid()) + ".ttf");
    {
        // The block closes the stream, so the bytes are on file before a link leads to them.
        std::ofstream o(outside, std::ios::binary);
        o << slurp(std::string(cadkit::testing::kPinnedFontFolder) + "/DejaVuSerif.ttf");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A host for each case, so that the warnings counted below belong to this case.
        cadkit::testing::TestHost host;
        const std::string path = host.root() + "/" + c.name;
        if (c.kind == Case::file) host.writeFile(c.name, c.bytes);
        if (c.kind == Case::link) std::filesystem::create_symlink(outside, path);
        if (c.kind == Case::fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        OdGiTextStyle style;
        style.setFileName(OdString::fromUtf8(c.name));
        // Opening a FIFO for reading waits for a writer, and a false count could make a loader run
        // long; the clock covers the resolution against both.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(resolvedName(style), "DejaVuSans.ttf");
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        EXPECT_EQ(host.warnings().size(), 1u);
        for (const auto& w : host.warningTexts()) EXPECT_NE(w.find(c.name), std::string::npos) << w;
        // The text still lays out, with the fallback.
        style.setTextSize(2);
        EXPECT_GT(TextLayout(style).measure(u"abc", -1, false).end.x, 0);
    }
    std::filesystem::remove(outside);
}

// ---- long strings ----

long peakKiB() {
    // ru_maxrss is the highest resident size so far, in KiB on Linux. It does not go down, so a
    // difference of two readings shows just what went beyond the earlier peak.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(TextLayoutSize, AMillionCharactersLayOutInBoundedMemory) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    cadkit::testing::TestHost host;
    std::u16string text(1000000, u'W');
    // Breaks up the run of "W" at every seventh place: "a" at 0, "h" at 7, "o" at 14. As 7 and 26
    // share no factor, all 26 letters occur.
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = char16_t(u'a' + i % 26);
    OdGiTextStyle style;
    style.setTextSize(1);
    style.setFileName(OD_T("DejaVuSans.ttf"));
    // Takes the placed glyphs as they come and keeps nothing but their number, so memory that
    // grows is the layout's own.
    struct Count : cadkit::TextSink {
        std::size_t glyphs = 0;
        void glyph(const cadkit::PlacedGlyph&) override { ++glyphs; }
        void line(const OdGePoint2d&, const OdGePoint2d&) override {}
    } count;
    const TextLayout layout(style);
    // Loads the font before the first reading, so that its memory is not taken for that of the
    // long string.
    layout.measure(u"warm", -1, false);
    const long before = peakKiB();
    const cadkit::TextExtents e = layout.run(text.c_str(), int(text.size()), false, &count);
    const long grown = peakKiB() - before;
    EXPECT_EQ(count.glyphs, text.size());
    EXPECT_GT(e.end.x, 1e5);
    // 16 MiB over a million characters is under 17 bytes each; a kept record of 24 bytes per glyph
    // would come to about 23,400 KiB and fail.
    EXPECT_LT(grown, 16 * 1024) << "KiB";  // no glyph list of the string
}

// A font of square glyphs whose width a test changes, saying so as a font whose glyphs change must.
class SquaresBase : public OdFont {
public:
    OdUInt32 flags() const override { return kShape; }
    // A height of 100 makes the scale simply the text size divided by 100.
    double getAbove() const override { return 100; }
    double getBelow() const override { return 20; }
    // Draws nothing and reports the advance, which is enough for layouts that just measure.
    OdResult drawGlyphToGeometry(OdUInt32, OdGePoint2d& advance, OdGiConveyorGeometry*,
                                 const OdTextProperties*) override {
        advance = OdGePoint2d(width, 0);
        return eOk;
    }
    void listCharacterCodes(OdArray<OdUInt32>& codes) const override { codes.clear(); }
    bool containsCharacter(OdUInt32) const override { return true; }
    // The ink fills the advance, so for upright text the right edge of the box and the end of the
    // text are the same number.
    cadkit::GlyphBox glyphBox(OdUInt32) override {
        cadkit::GlyphBox box;
        box.advance = OdGePoint2d(width, 0);
        box.inkMin = OdGePoint2d(0, 0);
        box.inkMax = OdGePoint2d(width, 100);
        return box;
    }
    // The call to glyphsChanged() must follow the new width, or layouts could go on with glyphs
    // they have kept. Writing `width` directly will do while no layout has used the font yet.
    void setWidth(double w) {
        width = w;
        glyphsChanged();
    }
    double width = 50;
};
using Squares = OdStaticRxObject<SquaresBase>;

// Layouts keep each font's glyphs scaled per size: what they give must follow the font and size
// asked for, however many sizes come and go, the font's own changes and the style's factors.
TEST(TextLayoutScaledGlyphs, FollowTheSizeTheFontsChangesAndTheSlant) {
    Squares font;
    OdGiTextStyle style;
    style.setFontObjects(&font, nullptr);
    // Makes a new layout for each question, so glyphs kept from one call to the next are kept
    // outside the layout object.
    const auto extents = [&](double size) {
        style.setTextSize(size);
        return TextLayout(style).measure(u"ABA", -1, false);
    };
    // Sizes 1 to 20 (more than a thread keeps), then the first ones again.
    for (int round = 0; round < 2; ++round)
        for (int size = 1; size <= 20; ++size) {
            // At size 10 the scale is 0.1: three glyphs of 50 end at 15, and the bottom is at -2.
            // The second round asks for sizes that may have been dropped meanwhile.
            const cadkit::TextExtents e = extents(size);
            const double s = size / 100.0;
            EXPECT_DOUBLE_EQ(e.end.x, 3 * 50 * s) << "size " << size;
            EXPECT_DOUBLE_EQ(e.max.x, 3 * 50 * s) << "size " << size;
            EXPECT_DOUBLE_EQ(e.min.y, -20 * s) << "size " << size;
        }
    // Glyphs kept at a size before the font changes are not used after it.
    EXPECT_DOUBLE_EQ(extents(10).end.x, 3 * 50 * 0.1);
    // At the same size the end must move from 15 to 3 × 80 × 0.1 = 24.
    font.setWidth(80);
    EXPECT_DOUBLE_EQ(extents(10).end.x, 3 * 80 * 0.1);
    EXPECT_DOUBLE_EQ(extents(10).max.x, 3 * 80 * 0.1);
    // Slanted, the last glyph's top right corner leans out by tan(angle) × its height.
    style.setObliquingAngle(0.5);
    // 24 + tan(0.5) × 10 is about 29.46; the slant moves the ink, so it is max.x that is checked.
    EXPECT_DOUBLE_EQ(extents(10).max.x, 3 * 80 * 0.1 + std::tan(0.5) * 10);
    style.setObliquingAngle(0);
    // Wider spacing and narrower glyphs are sizes of their own too.
    style.setTrackingPercent(2);
    // Double tracking gives 48. Each factor is set back before the next is tried, so a wrong
    // result points to one of them.
    EXPECT_DOUBLE_EQ(extents(10).end.x, 3 * 80 * 0.1 * 2);
    style.setTrackingPercent(1);
    style.setXScale(0.5);
    EXPECT_DOUBLE_EQ(extents(10).end.x, 3 * 80 * 0.1 * 0.5);
    style.setXScale(1);
    // Another font at the same size has glyphs of its own.
    Squares other;
    // Set before the font's first layout, so no kept glyphs need to be dropped.
    other.width = 30;
    style.setFontObjects(&other, nullptr);
    EXPECT_DOUBLE_EQ(extents(10).end.x, 3 * 30 * 0.1);
    // Goes back to the first font at the size just used by the other: 24 again and not 9 shows
    // that the two are kept apart. It also leaves the style without a pointer to `other`, which
    // goes out of scope first.
    style.setFontObjects(&font, nullptr);
    EXPECT_DOUBLE_EQ(extents(10).end.x, 3 * 80 * 0.1);
}

// ---- the recorder's font lines ----

class StyledTextBase : public OdGiDrawable {
public:
    OdGiTextStyle style;
    // Passes the text with its length and raw as false, together with the drawable's own style.
    // Returning true says that no drawing per viewport is needed.
    bool subWorldDraw(OdGiWorldDraw* wd) const override {
        wd->geometry().text(OdGePoint3d(0, 0, 0), OdGeVector3d::kZAxis, OdGeVector3d::kXAxis, u"Fit", 3, false, &style);
        return true;
    }
};
using StyledText = OdStaticRxObject<StyledTextBase>;

TEST(DescribeFont, AddsTheResolvedFaceToTheRecordersFontLine) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    cadkit::testing::TestHost host;
    StyledText text;
    // The test expects a face other than the one asked for, so that the line has to show both the
    // request and the result.
    text.style.setFont(OD_T("Arial"), false, false, 0, 0);
    text.style.setTextSize(2.5);
    cadkit::record::RecorderOptions options;
    // The recorder takes the description from this function; it adds the face, family and version
    // after the style's own attributes.
    options.describeFont = cadkit::describeFont;
    cadkit::record::GiRecorder rec(nullptr, options);
    rec.draw(&text);
    const std::string log = rec.log().toText();
    EXPECT_NE(log.find("typeface=\"Arial\" file=\"\" bigfont=\"\" bold=0 italic=0 charset=0 pitch=0 shape=0 "
                       "face=\"DejaVuSans.ttf\" family=\"DejaVu Sans\" version=\"2.37\""),
              std::string::npos)
        << log;
}

TEST(DrawGlyphToContext, FillsAsTheTraitsSay) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    cadkit::testing::TestHost host;
    auto font = TrueTypeFont::load(kDejaVu);
    cadkit::record::GiRecorder rec(nullptr);
    OdGePoint2d advance;
    // Without text properties in the call, the fill type of the traits decides between shell and
    // polylines.
    rec.subEntityTraits().setFillType(kOdGiFillAlways);
    ASSERT_EQ(font->drawGlyphToContext(u'B', advance, &rec.viewportDraw(), nullptr), eOk);
    rec.subEntityTraits().setFillType(kOdGiFillNever);
    ASSERT_EQ(font->drawGlyphToContext(u'B', advance, &rec.viewportDraw(), nullptr), eOk);
    const std::string log = rec.log().toText();
    // "B": one shell of an outer ring and two holes, then three polylines.
    const std::size_t shell = log.find("\nshell ");
    ASSERT_NE(shell, std::string::npos) << log;
    std::size_t polylines = 0;
    // Counts from the shell onwards, so the three polylines are those of the second, unfilled
    // drawing.
    for (std::size_t at = log.find("\npolyline ", shell); at != std::string::npos; at = log.find("\npolyline ", at + 1))
        ++polylines;
    EXPECT_EQ(polylines, 3u);
    // The advance is in font units, without any text size applied.
    EXPECT_EQ(advance.x, 1405);  // DejaVu Sans "B" in font units
}

// A text style as a drawable: its attribute step hands the style to the sink.
class TextStyleDrawableBase : public OdGiDrawable {
public:
    OdGiTextStyle style;
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        // The query gives null when the traits are no text-style sink; the style is then simply
        // not handed over.
        OdSmartPtr<OdGiTextStyleTraits> sink = OdSmartPtr<OdGiTextStyleTraits>::query(traits);
        if (!sink.isNull()) sink->setTextStyle(style);
        return kDrawableNone;
    }
};
using TextStyleDrawable = OdStaticRxObject<TextStyleDrawableBase>;

TEST(TextStyleTraits, TheRecorderRecordsAStylesAttributesAsItsFontLine) {
    cadkit::testing::TestHost host;
    TextStyleDrawable drawable;
    drawable.style.setFont(OD_T("Romantic"), true, false, 0, 0);
    drawable.style.setFileName(OD_T("romantic.shx"));
    cadkit::record::GiRecorder rec(nullptr);
    rec.draw(&drawable);
    // no
    rec.draw(&drawable);  // a style seen before adds nothing
    const std::string log = rec.log().toText();
    // No describeFont is set here, so the line has to carry the style's names just as they were
    // given, whether or not such a font exists.
    const std::string line = "font n=1 typeface=\"Romantic\" file=\"romantic.shx\" bigfont=\"\" bold=1 italic=0";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("font n=2"), std::string::npos) << log;
}

}  // namespace
