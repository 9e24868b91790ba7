// Text in the renderers: a text log through cadkit-render checked by xmllint, pdftotext, pdffonts
// and a reviewed image; the ink of laid-out strings inside their layout box; the recorder's golden
// with text drawing its strings; bad text records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/render.h"
#include "cadkit/testing.h"
#include "cadkit/text_layout.h"
#include "render_test_support.h"

namespace {

using cadkit::render::testing::differingPixels;
using cadkit::render::testing::Folder;
using cadkit::render::testing::have;
using cadkit::render::testing::ProgramRun;
using cadkit::render::testing::readFile;
using cadkit::render::testing::runProgram;
using cadkit::render::testing::write;

const std::string kTool = CADKIT_RENDER_PROGRAM;

// Builds the path of a test data file below cad/kit from the source folder that the build passes
// in as QVX_SOURCE_DIR.
std::string source(const std::string& relative) { return std::string(QVX_SOURCE_DIR) + "/cad/kit/" + relative; }

// Drops spaces, line breaks and the form feed that pdftotext puts after a page. Applied to both
// sides of a search, it keeps the tool's guesses about word gaps and lines out of the result:
// "Upside down" is looked for as "Upsidedown".
std::string withoutSpace(std::string s) {
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    return s;
}

// The reviewed reference is our PNG at 96 dpi; the SVG's and the PDF's rasterisers place the same
// glyphs independently, and differ along anti-aliased edges (pdftoppm's glyph rasteriser most).
TEST(RenderText, ATextLogDrawsInEveryFormat) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // The tools are checked before any rendering, since GTEST_SKIP leaves the test at once and a
    // later skip could hide a result already found.
    for (const char* tool : {"/usr/bin/xmllint", "/usr/bin/rsvg-convert", "/usr/bin/pdftoppm", "/usr/bin/pdftotext",
                             "/usr/bin/pdffonts", "/usr/bin/compare"})
        if (!have(tool)) GTEST_SKIP() << tool << " is missing";
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    const std::string log = source("render/testdata/text.gilog"), ref = source("render/testdata/text.png");
    for (const char* ext : {"svg", "png", "pdf"}) {
        // The extension of the output name is the one argument that differs between the three
        // runs. The results t.svg, t.png and t.pdf stay in the folder for the checks below.
        const ProgramRun r = runProgram(kTool, {log, dir.file(std::string("t.") + ext), "--dpi", "96"});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");  // no warning: every text is drawn
    }
    const std::string svg = readFile(dir.file("t.svg"));
    EXPECT_EQ(runProgram("/usr/bin/xmllint", {"--noout", dir.file("t.svg")}).exit, 0);
    EXPECT_NE(svg.find("<symbol id=\"g1\""), std::string::npos);
    EXPECT_NE(svg.find("<g style=\"fill:#000000;fill-rule:nonzero;stroke:none\">\n<use xlink:href=\"#g"),
              std::string::npos);

    const ProgramRun text = runProgram("/usr/bin/pdftotext", {dir.file("t.pdf"), "-"});
    ASSERT_EQ(text.exit, 0) << text.err;
    // "drawkcaB" is "Backward" spelled from its end, the order in which mirrored letters stand on
    // the page from left to right.
    for (const char* s : {"Hello, drawing 45\u00B0", "Upside down", "drawkcaB", "\u00B10.5", "VERT"})
        EXPECT_NE(withoutSpace(text.out).find(withoutSpace(s)), std::string::npos) << s << " in\n" << text.out;
    const ProgramRun fonts = runProgram("/usr/bin/pdffonts", {dir.file("t.pdf")});
    // An embedded subset is listed with a tag and a plus sign before its name. The space after the
    // name ends it, so a face such as DejaVuSans-Bold does not match.
    for (const char* face : {"+DejaVuSans ", "+DejaVuSerif "}) {
        const std::size_t at = fonts.out.find(face);
        ASSERT_NE(at, std::string::npos) << fonts.out;
        // Cuts from the face name to the end of its line, so that the type and the three flags are
        // read for this font and not for the next one.
        const std::string line = fonts.out.substr(at, fonts.out.find('\n', at) - at);
        EXPECT_NE(line.find("TrueType"), std::string::npos) << line;
        EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;  // embedded, subset, mapped to text
    }

    // The width and height are forced because the pixel count needs two images of the same size.
    ASSERT_EQ(
        runProgram("/usr/bin/rsvg-convert", {"-w", "480", "-h", "320", dir.file("t.svg"), "-o", dir.file("svg.png")})
            .exit,
        0);
    // With -singlefile the output is pdf.png, with no page number in the name. The 96 dpi are
    // those of the reference.
    ASSERT_EQ(
        runProgram("/usr/bin/pdftoppm", {"-png", "-r", "96", "-singlefile", dir.file("t.pdf"), dir.file("pdf")}).exit,
        0);
    const long png = differingPixels(dir.file("t.png"), ref), fromSvg = differingPixels(dir.file("svg.png"), ref),
               fromPdf = differingPixels(dir.file("pdf.png"), ref);
    // The lower bounds matter: differingPixels returns -1 when compare fails, and that would pass
    // each upper bound.
    EXPECT_GE(png, 0);
    EXPECT_LE(png, 50);
    EXPECT_GE(fromSvg, 0);
    EXPECT_LE(fromSvg, 3500);
    EXPECT_GE(fromPdf, 0);
    EXPECT_LE(fromPdf, 9000);
}

// The page maps a drawing unit to a point, and the PNG a point to a pixel, y down.
constexpr double kPageW = 400, kPageH = 200;
// The field of 400 by 200 is centred on the target (200,100), so x from 0 to 400 and y from 0 to
// 200 are in sight and the drawing's origin falls on the page's lower left corner.
const char* kPageView =
    "view 0 camera pos=(200,100,1) target=(200,100,0) up=(0,1,0) field=(400,200) parallel viewport=(0,0)-(1,1) "
    "rect=(0,0,400,200) page=(400,200) background=C2:FFFFFF lwscale=1 ltscale=1 frozen=[] palette=-\n";

// Each case is rendered to a PNG and also measured by TextLayout with a style built from the same
// values. The ink box that identify finds in the image must then lie inside the measured box.
TEST(RenderText, TheInkOfEachStringLiesInsideItsLayoutBox) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    if (!have("/usr/bin/identify")) GTEST_SKIP() << "ImageMagick is missing";
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    struct Case {
        const char* what;
        const char* text;
        double x, y, size, xscale, oblique, tracking;
        unsigned flags;
    } cases[] = {
        {"plain, with descenders", "Hxgjy|", 40, 100, 30, 1, 0, 1, 0},
        {"oblique", "Slanted jy", 40, 100, 30, 1, 0.5, 1, 0},
        {"oblique backwards", "fjord", 40, 100, 30, 1, -0.6, 1, 0},
        {"backward", "Backward", 360, 100, 30, 1, 0, 1, 0x80},
        {"upside down", "Upside", 40, 120, 30, 1, 0, 1, 0x2},
        {"vertical", "VjT", 200, 170, 30, 1, 0, 1, 0x4},
        {"tracking", "Spaced", 20, 100, 30, 1, 0, 2, 0},
        {"narrow", "Narrow%%d", 40, 100, 30, 0.5, 0, 1, 0},
        {"underlined and overlined", "%%uunder%%u %%oover", 40, 100, 30, 1, 0, 1, 0},
        {"every mirror and a slant", "jQ", 200, 100, 40, 1.3, 0.4, 1, 0x82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char record[512];
        std::snprintf(record, sizeof record,
                      "  text pos=(%g,%g,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=1 size=%g xscale=%g oblique=%g "
                      "tracking=%g flags=0x%x \"%s\"\n",
                      c.x, c.y, c.size, c.xscale, c.oblique, c.tracking, c.flags, c.text);
        const std::string log = std::string("cadkit-gilog 1\n") + kPageView +
                                "font n=1 typeface=\"\" file=\"DejaVuSans.ttf\" bigfont=\"\" bold=0 italic=0 charset=0 "
                                "pitch=0 shape=0\ndraw T h=1 flags=0x1\n  set trueColor C2:000000\n  set fillType 1\n" +
                                record + "end\n";
        cadkit::render::RenderOptions options;
        // At 72 dpi a point is one pixel, so the ink box in pixels can be compared with drawing
        // units without a scale.
        options.dpi = 72;
        write(dir.file("ink.png"), cadkit::render::renderLog(log, cadkit::render::Format::png, options));
        // The format %@ prints the box that trimming the background would leave, as width, height
        // and offset.
        const ProgramRun r = runProgram("/usr/bin/identify", {"-format", "%@", dir.file("ink.png")});
        ASSERT_EQ(r.exit, 0) << r.err;
        int w = 0, h = 0, x = 0, y = 0;
        // An answer of 90x30+41+78, for example, gives w 90, h 30, x 41 and y 78, with the offset
        // counted from the top left corner. Fewer than four numbers mean that the output is
        // something else, and the test stops.
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << r.out;
        ASSERT_GT(w * h, 1) << "no ink";

        OdGiTextStyle style;
        style.setFileName(OD_T("DejaVuSans.ttf"));
        style.setTextSize(c.size);
        style.setXScale(c.xscale);
        style.setObliquingAngle(c.oblique);
        style.setTrackingPercent(c.tracking);
        // These three masks must agree with the flags written to the record, or the style would
        // measure another text than the one drawn. The value 0x82 sets backward and upside down
        // together.
        style.setBackward(c.flags & 0x80);
        style.setUpsideDown(c.flags & 0x2);
        style.setVertical(c.flags & 0x4);
        const OdString chars = OdString::fromUtf8(c.text);
        const cadkit::TextExtents e = cadkit::TextLayout(style).measure(chars.c_str(), -1, false);
        // The box in pixels, widened by the pixel an anti-aliased edge may touch.
        const double left = c.x + e.min.x - 1, right = c.x + e.max.x + 1;
        // Pixel rows count down from the top while drawing y counts up, so the box's upper edge
        // comes from max.y. With c.y at 100 and max.y at 25 the top is 200 - 125 - 1 = 74.
        const double top = kPageH - (c.y + e.max.y) - 1, bottom = kPageH - (c.y + e.min.y) + 1;
        // The limits are rounded outwards, since the ink box is given in whole pixels.
        EXPECT_GE(x, std::floor(left)) << r.out;
        EXPECT_LE(x + w, std::ceil(right)) << r.out;
        EXPECT_GE(y, std::floor(top)) << r.out;
        EXPECT_LE(y + h, std::ceil(bottom)) << r.out;
        // And the box is about the ink, not the page.
        EXPECT_LT(right - left, w + 2 * c.size) << r.out;
        // This bounds the slack: at size 30 the widened box must be less than 60 pixels taller
        // than the ink, so an oversized box can't pass the checks above.
        EXPECT_LT(bottom - top, h + 2 * c.size) << r.out;
        // Text running past the right edge would be cut off there, and its ink would look narrower
        // than it is.
        ASSERT_LT(right, kPageW);
    }
}

// Text shown as PDF text takes its own run's colour: the first string on a white page stays
// visible, and a second string is not drawn in the first one's colour.
TEST(RenderText, PdfTextIsShownInItsOwnColour) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    if (!have("/usr/bin/pdftoppm")) GTEST_SKIP() << "poppler-utils are missing";
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    const std::string log =
        std::string("cadkit-gilog 1\n") + kPageView +
        "font n=1 typeface=\"\" file=\"DejaVuSans.ttf\" bigfont=\"\" bold=0 italic=0 charset=0 pitch=0 shape=0\n"
        "draw T h=1 flags=0x1\n  set trueColor C2:FF0000\n  set fillType 1\n"
        "  text pos=(20,80,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=1 size=40 xscale=1 oblique=0 tracking=1 "
        "flags=0x0 \"HHHH\"\n"
        "  set trueColor C2:0000FF\n"
        "  text pos=(220,80,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=1 size=40 xscale=1 oblique=0 tracking=1 "
        "flags=0x0 \"HHHH\"\nend\n";
    cadkit::render::RenderOptions options;
    options.dpi = 72;
    write(dir.file("c.pdf"), cadkit::render::renderLog(log, cadkit::render::Format::pdf, options));
    ASSERT_EQ(runProgram("/usr/bin/pdftoppm", {"-r", "72", "-singlefile", dir.file("c.pdf"), dir.file("c")}).exit, 0);
    // pdftoppm writes a binary PPM when no image format is asked for, which can be read here
    // without an image library.
    const std::string ppm = readFile(dir.file("c.ppm"));
    int w = 0, h = 0, max = 0, used = 0;
    // %n stores how many characters were read but isn't counted in the result, hence 3 and not 4.
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used), 3);
    ASSERT_EQ(max, 255);
    // A single whitespace byte separates the header from the pixels. For a header of "P6", "400
    // 200" and "255" on three lines, used is 14 and the pixels start at 15.
    const std::size_t start = static_cast<std::size_t>(used) + 1;
    // Each pixel takes three bytes. The exact size proves that the header was read correctly and
    // keeps the loop below inside the string.
    ASSERT_EQ(ppm.size(), start + static_cast<std::size_t>(w) * h * 3);
    // Strongly red and strongly blue pixels in each half of the page.
    long red[2] = {0, 0}, blue[2] = {0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The bytes are read as unsigned, because a plain char may be signed and 255 would
            // then compare as -1.
            const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + start + (std::size_t(y) * w + x) * 3);
            // The strings start at x 20 and x 220, so the middle of the 400 pixel page separates
            // them.
            const int half = x < w / 2 ? 0 : 1;
            // The limits leave out the pale pixels of smoothed edges: red half mixed with white
            // has about 128 in green and blue, and is not counted.
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red[half];
            if (p[2] > 200 && p[0] < 60 && p[1] < 60) ++blue[half];
        }
    EXPECT_GT(red[0], 300) << "the first string is not red";
    // A single strongly blue pixel in the left half would mean that the first string took the
    // second one's colour.
    EXPECT_EQ(blue[0], 0);
    EXPECT_GT(blue[1], 300) << "the second string is not blue";
    EXPECT_EQ(red[1], 0);
}

TEST(RenderText, TheRecordersGoldenWithTextDrawsItsStrings) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    if (!have("/usr/bin/pdftotext") || !have("/usr/bin/pdffonts")) GTEST_SKIP() << "poppler-utils are missing";
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    const std::string log = readFile(source("record/testdata/golden/every_geometry.gilog"));
    // readFile gives an empty string when the file can't be opened, so a wrong path is caught
    // here.
    ASSERT_FALSE(log.empty());
    std::vector<std::string> warnings;
    cadkit::render::RenderOptions options;
    options.warning = [&](const std::string& w) { warnings.push_back(w); };
    write(dir.file("g.pdf"), cadkit::render::renderLog(log, cadkit::render::Format::pdf, options));
    // The golden holds more than text, so warnings about other things are let through and those
    // that mention text fail.
    for (const std::string& w : warnings) EXPECT_EQ(w.find("text"), std::string::npos) << w;
    const std::string text = withoutSpace(runProgram("/usr/bin/pdftotext", {dir.file("g.pdf"), "-"}).out);
    // Both strings are drawn backwards; the characters are all there.
    for (const char* c : {"M", "a", "\u00DF", "e", "\u00B0", "s", "c"})
        EXPECT_NE(text.find(c), std::string::npos) << c << " in " << text;
    EXPECT_EQ(text.find("%"), std::string::npos) << "\"%%d\" is read as a code";
    // The string's characters must come from the embedded subset of the expected font, not from
    // another face.
    EXPECT_NE(runProgram("/usr/bin/pdffonts", {dir.file("g.pdf")}).out.find("+DejaVuSans "), std::string::npos);
}

TEST(RenderText, ShapeFontTextIsStroked) {
    cadkit::testing::TestHost host;
    // A shape file: one glyph "A", an up and over stroke, the pen ending 3 units on.
    std::string file(
        "\x01\x00"
        "\x41\x00\x06\x00\x00\x00"
        "A\0"
        "\x34\x30\x3C\x00",
        14);
    // The bytes contain zeros, which would end a plain C string early, so the string above is
    // built with its length: 2 + 6 + 2 + 4 = 14. The log's font line refers to the file by this
    // same name.
    host.writeFile("strokes.shx", file);
    const std::string log = std::string("cadkit-gilog 1\n") + kPageView +
                            "font n=1 typeface=\"\" file=\"strokes.shx\" bigfont=\"\" bold=0 italic=0 charset=0 "
                            "pitch=0 shape=1\ndraw T h=1 flags=0x1\n  set trueColor C2:FF0000\n  set fillType 1\n"
                            "  text pos=(10,10,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=1 size=127 xscale=1 "
                            "oblique=0 tracking=1 flags=0x0 \"AA\"\nend\n";
    const std::string svg = cadkit::render::renderLog(log, cadkit::render::Format::svg);
    // Two glyphs, each one open stroke up 3, over 3, down 3 (the shape height is the text size).
    EXPECT_NE(svg.find("<path fill=\"none\" stroke=\"#ff0000\""), std::string::npos) << svg;
    // The first glyph starts at the text position (10,10). Its pen ends 3 units on, so the second
    // path is the same stroke moved to x 13.
    EXPECT_NE(svg.find("d=\"M10 10 L10 13 13 13 13 10\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("d=\"M13 10 L13 13 16 13 16 10\""), std::string::npos) << svg;
    // TrueType glyphs are written as symbols and used by reference, as the first test checks;
    // stroked glyphs are plain paths.
    EXPECT_EQ(svg.find("<symbol"), std::string::npos);
    EXPECT_TRUE(host.warnings().empty());
}

// Each bad record must make renderLog throw an OdError whose description holds the line number and
// the reason. In the last case flags=7 lacks the 0x that the other records carry.
TEST(RenderText, BadTextRecordsNameTheirLine) {
    cadkit::testing::TestHost host;
    struct Case {
        const char* record;
        const char* message;
    } cases[] = {
        {"text pos=(0,0,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=7 size=1 xscale=1 oblique=0 tracking=1 flags=0x0 "
         "\"a\"",
         "drawing log line 3: text names font 7, which no font line gives"},
        {"text pos=(0,0,0) normal=(0,0,1) dir=(0,0,2) raw=0 font=- \"a\"",
         "drawing log line 3: a text's direction is zero"},
        {"text pos=(0,0,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=-", "drawing log line 3: \"text\" needs its string"},
        {"text pos=(0,0,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=1 size=1 xscale=1 oblique=0 tracking=1 flags=7 \"a\"",
         "drawing log line 3: log value is not a hexadecimal word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const std::string log = std::string(
                                    "cadkit-gilog 1\nfont n=1 typeface=\"\" file=\"\" bigfont=\"\" bold=0 "
                                    "italic=0 charset=0 pitch=0 shape=0\n") +
                                c.record + "\n";
        try {
            cadkit::render::renderLog(log, cadkit::render::Format::svg);
            // Reached when nothing was thrown. The failure is recorded without leaving the test,
            // so the remaining cases still run.
            ADD_FAILURE() << "rendered";
        } catch (const OdError& e) {
            // A substring is searched for, so the description may hold more than the message.
            EXPECT_NE(e.description().toUtf8().find(c.message), std::string::npos) << e.description().toUtf8();
        }
    }
    // The plain form and a text without a style draw with the fallback at their own size.
    const std::string plain =
        "cadkit-gilog 1\ntext pos=(0,0,0) normal=(0,0,1) dir=(1,0,0) height=5 width=1 oblique=0 \"Plain\"\n"
        "text pos=(0,-10,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=- \"No style\"\n";
    // Neither record refers to a font line and the log has none, yet renderLog must return a
    // drawing here and not throw.
    const std::string svg = cadkit::render::renderLog(plain, cadkit::render::Format::svg);
    EXPECT_NE(svg.find("<path fill=\"none\""), std::string::npos);  // outlined: fill type never
}

}  // namespace
