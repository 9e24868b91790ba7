// The renderers through cadkit-render, the way a user runs them, checked by peer tools: xmllint,
// pdfinfo, rsvg-convert, pdftoppm and ImageMagick's compare against reviewed reference images.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/render.h"
#include "cadkit/testing.h"
#include "render_test_support.h"

namespace {

using cadkit::render::testing::differingPixels;
using cadkit::render::testing::Folder;
using cadkit::render::testing::have;
using cadkit::render::testing::write;

using cadkit::render::testing::ProgramRun;
using cadkit::render::testing::readFile;
using cadkit::render::testing::runProgram;

const std::string kTool = CADKIT_RENDER_PROGRAM;

std::string testdata(const std::string& name) {
    return std::string(QVX_SOURCE_DIR) + "/cad/kit/render/testdata/" + name;
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string imageSize(const std::string& png) { return runProgram("/usr/bin/identify", {"-format", "%wx%h", png}).out; }

// The reviewed references are our own PNGs at 48 dpi (397 x 561 for A4); the rasterisers of the
// SVG and the PDF draw the same log independently and must land on them too. Budgets: lines the
// PNG widens to a pixel (the SVG and PDF keep 0.25 pt), anti-aliased edges, and the mean colour
// per triangle the SVG gives a vertex-coloured shell (most of that log's budget). pdftoppm snaps
// thin lines to whole pixels where cairo spreads them over two: about 1 % of the page.
struct Reference {
    const char* name;
    long png, svg, pdf;  // pixels allowed to differ from the reference
};

TEST(RenderReference, EveryFormatOfEachLogMatchesItsReviewedImage) {
    for (const char* tool : {"/usr/bin/xmllint", "/usr/bin/rsvg-convert", "/usr/bin/pdftoppm", "/usr/bin/pdfinfo",
                             "/usr/bin/compare", "/usr/bin/identify"})
        if (!have(tool)) GTEST_SKIP() << tool << " is missing";
    const Reference cases[] = {
        {"shapes", 0, 1500, 3500},
        {"fills", 0, 100, 2800},
        {"gradient_image", 0, 62000, 2600},
        {"two_views", 0, 100, 3300},
    };
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    for (const Reference& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = testdata(std::string(c.name) + ".gilog");
        const std::string ref = testdata(std::string(c.name) + ".png");
        const std::string svg = dir.file(std::string(c.name) + ".svg"), png = dir.file(std::string(c.name) + ".png"),
                          pdf = dir.file(std::string(c.name) + ".pdf");
        for (const std::string& out : {svg, png, pdf}) {
            const ProgramRun r = runProgram(kTool, {log, out, "--dpi", "48"});
            ASSERT_EQ(r.exit, 0) << r.err;
        }
        EXPECT_EQ(runProgram("/usr/bin/xmllint", {"--noout", svg}).exit, 0);
        const ProgramRun info = runProgram("/usr/bin/pdfinfo", {pdf});
        EXPECT_NE(info.out.find("595 x 842 pts"), std::string::npos) << info.out;
        const std::string fromSvg = dir.file(std::string(c.name) + "-svg.png");
        ASSERT_EQ(runProgram("/usr/bin/rsvg-convert", {"-w", "397", "-h", "561", svg, "-o", fromSvg}).exit, 0);
        const std::string fromPdf = dir.file(std::string(c.name) + "-pdf");
        ASSERT_EQ(runProgram("/usr/bin/pdftoppm", {"-png", "-scale-to-x", "397", "-scale-to-y", "561", "-singlefile",
                                                   "-f", "1", "-l", "1", pdf, fromPdf})
                      .exit,
                  0);
        EXPECT_EQ(imageSize(png), "397x561");
        const long png_ = differingPixels(png, ref), svg_ = differingPixels(fromSvg, ref),
                   pdf_ = differingPixels(fromPdf + ".png", ref);
        EXPECT_GE(png_, 0);
        EXPECT_LE(png_, c.png);
        EXPECT_GE(svg_, 0);
        EXPECT_LE(svg_, c.svg);
        EXPECT_GE(pdf_, 0);
        EXPECT_LE(pdf_, c.pdf);
    }
}

// At a fine resolution a curve is flattened to a fraction of a pixel, not of a point: a disc of
// 750 pixels radius at 1200 dpi against ImageMagick's own disc differs only along the anti-aliased
// rim (flattened at a quarter point, its chords stray 4 pixels and 17,000 pixels differ).
TEST(RenderReference, CurvesAreFlattenedInDevicePixels) {
    if (!have("/usr/bin/convert") || !have("/usr/bin/compare")) GTEST_SKIP() << "ImageMagick is missing";
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    write(dir.file("disc.gilog"),
          "cadkit-gilog 1\n"
          "view 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(10,10) parallel viewport=(0,0)-(1,1) "
          "rect=(0,0,100,100) page=(100,100) background=C2:FFFFFF lwscale=1 ltscale=1 frozen=[] palette=-\n"
          "draw X h=1 flags=0x1\n  set trueColor C2:000000\n  set fillType 1\n"
          "  circle center=(0,0,0) radius=4.5 normal=(0,0,1)\nend\n");
    const ProgramRun r = runProgram(kTool, {dir.file("disc.gilog"), dir.file("disc.png"), "--dpi", "1200"});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(runProgram("/usr/bin/convert", {"-size", "1667x1667", "xc:white", "-fill", "black", "-stroke", "none",
                                              "-draw", "circle 833,833 1583,833", dir.file("peer.png")})
                  .exit,
              0);
    const long differing = differingPixels(dir.file("disc.png"), dir.file("peer.png"));
    EXPECT_GE(differing, 0);
    // About one and a half times the rim's length in pixels (2 pi x 750).
    EXPECT_LT(differing, 7000);
}

TEST(RenderReference, EachViewIsAPageOfThePdf) {
    if (!have("/usr/bin/pdfinfo")) GTEST_SKIP() << "pdfinfo is missing";
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    ASSERT_EQ(runProgram(kTool, {testdata("two_views.gilog"), dir.file("v.pdf")}).exit, 0);
    const ProgramRun info = runProgram("/usr/bin/pdfinfo", {"-f", "1", "-l", "2", dir.file("v.pdf")});
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    1 size:  595 x 842 pts"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page    2 size:  420 x 300 pts"), std::string::npos) << info.out;
    // The second page is the second view: turned by its up vector, on its own background, with its
    // doubled line weights and without the layer it freezes. Its reviewed reference is our PNG of
    // the log without the first view.
    if (!have("/usr/bin/pdftoppm") || !have("/usr/bin/compare")) GTEST_SKIP() << "pdftoppm or compare is missing";
    ASSERT_EQ(runProgram("/usr/bin/pdftoppm", {"-png", "-scale-to-x", "280", "-scale-to-y", "200", "-singlefile", "-f",
                                               "2", "-l", "2", dir.file("v.pdf"), dir.file("page2")})
                  .exit,
              0);
    const long differing = differingPixels(dir.file("page2.png"), testdata("two_views_page2.png"));
    EXPECT_GE(differing, 0);
    EXPECT_LE(differing, 1200);
}

// A log's records drawn without their text (as a device hands them over) give the same output as
// the text, and an error names the same line.
TEST(RenderRecords, ParsedRecordsDrawAsTheirText) {
    using cadkit::render::Format;
    for (const char* name : {"shapes", "fills", "gradient_image", "text", "two_views"}) {
        SCOPED_TRACE(name);
        const std::string text = readFile(testdata(std::string(name) + ".gilog"));
        const cadkit::record::GiLog log = cadkit::record::GiLog::fromText(text);
        for (Format f : {Format::svg, Format::png}) {
            const std::string fromText = cadkit::render::renderLog(text, f);
            EXPECT_FALSE(fromText.empty());
            EXPECT_TRUE(cadkit::render::renderRecords(log.records(), f) == fromText);
        }
    }
    const std::string head = "cadkit-gilog 1\n";
    const std::string bad[] = {
        // a view's field, on line 2, then a draw after it
        head +
            "view 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(0,10) parallel viewport=(0,0)-(1,1) "
            "rect=(0,0,100,100) page=(100,100) background=C2:FFFFFF lwscale=1 ltscale=1 frozen=[] palette=[]\n",
        // a polygon short of its count, on line 4
        head + "draw X h=1 flags=0x1\n  set trueColor C2:FF0000\n  polygon n=5 (0,0,0) (1,1,0)\nend\n",
    };
    for (const std::string& text : bad) {
        const cadkit::record::GiLog log = cadkit::record::GiLog::fromText(text);
        for (Format f : {Format::svg, Format::png, Format::pdf}) {
            std::string fromText, fromRecords;
            try {
                cadkit::render::renderLog(text, f);
            } catch (const OdError& e) {
                fromText = e.description().toUtf8();
            }
            try {
                cadkit::render::renderRecords(log.records(), f);
            } catch (const OdError& e) {
                fromRecords = e.description().toUtf8();
            }
            EXPECT_NE(fromText.find("drawing log line "), std::string::npos) << fromText;
            EXPECT_EQ(fromRecords, fromText);
        }
    }
}

// A log handed over while it is made (as a device records it) draws as its records: made once
// when its first record is its view, once a pass when it is fitted; a record the renderer refuses
// names its line, and that error ends the making.
TEST(RenderRecords, ALogMadeWhileItIsDrawnDrawsAsItsRecords) {
    using cadkit::record::Record;
    using cadkit::render::Format;
    const struct {
        const char* name;
        bool viewFirst;
    } rows[] = {{"text", true}, {"shapes", false}, {"fills", false}, {"gradient_image", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const cadkit::record::GiLog log =
            cadkit::record::GiLog::fromText(readFile(testdata(std::string(row.name) + ".gilog")));
        const std::vector<Record>& records = log.records();
        ASSERT_FALSE(records.empty());
        int passes = 0;
        const std::function<void(const cadkit::render::RecordFeed&)> rest =
            [&](const cadkit::render::RecordFeed& feed) {
                ++passes;
                for (std::size_t i = 1; i < records.size(); ++i) feed(records[i]);
            };
        for (Format f : {Format::svg, Format::png}) {
            passes = 0;
            EXPECT_TRUE(cadkit::render::renderRecordStream(records.front(), rest, f) ==
                        cadkit::render::renderRecords(records, f));
            if (row.viewFirst)
                EXPECT_EQ(passes, 1);
            else
                EXPECT_GE(passes, 2);  // measured, then drawn
        }
    }
    const cadkit::record::GiLog view = cadkit::record::GiLog::fromText(readFile(testdata("text.gilog")));
    const Record bad = cadkit::record::parseRecord("polygon n=5 (0,0,0) (1,1,0)", 4);
    const Record fine = cadkit::record::parseRecord("polygon n=3 (0,0,0) (1,1,0) (1,0,0)", 3);
    for (Format f : {Format::svg, Format::png, Format::pdf}) {
        int fed = 0;
        std::string what;
        try {
            cadkit::render::renderRecordStream(
                view.records().front(),
                [&](const cadkit::render::RecordFeed& feed) {
                    for (const Record* r : {&fine, &bad, &fine}) {
                        feed(*r);
                        ++fed;
                    }
                },
                f);
        } catch (const OdError& e) {
            what = e.description().toUtf8();
        }
        EXPECT_NE(what.find("drawing log line 4:"), std::string::npos) << what;
        EXPECT_EQ(fed, 1);
    }
}

// A German locale writes decimal commas with printf; the SVG writer must not.
TEST(RenderSvg, NumbersKeepTheirPointUnderAGermanLocale) {
    char dirName[] = "/tmp/cadkit-locale-XXXXXX";
    ASSERT_NE(mkdtemp(dirName), nullptr);
    const std::string dir = dirName;
    bool active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (!active) {
        const ProgramRun made =
            runProgram("/usr/bin/localedef", {"-c", "-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
        (void)made;  // warnings give a non-zero code
        ::setenv("LOCPATH", dir.c_str(), 1);
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    std::string svg;
    if (active) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 0.5);
        EXPECT_STREQ(buf, "0,5");  // the locale is in force
        svg = cadkit::render::renderLog(readFile(testdata("shapes.gilog")), cadkit::render::Format::svg);
    }
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(active) << "could not make de_DE.UTF-8 with localedef";
    ASSERT_FALSE(svg.empty());
    EXPECT_EQ(svg.find(','), std::string::npos);
    EXPECT_NE(svg.find("stroke-width=\"1.701\""), std::string::npos);
}

// The SVG of a log holding one drawable with these records, its warnings collected.
std::string svgOf(const std::string& records, std::vector<std::string>* warnings = nullptr) {
    cadkit::render::RenderOptions options;
    if (warnings) options.warning = [warnings](const std::string& w) { warnings->push_back(w); };
    return cadkit::render::renderLog("cadkit-gilog 1\ndraw X h=1 flags=0x1\n" + records + "end\n",
                                     cadkit::render::Format::svg, options);
}

// A log without a view fills A4 with its drawing and a 5 % margin; lines without end and geometry
// placed on the page do not stretch it.
TEST(RenderSvg, AFittedPageSpansTheDrawing) {
    const std::string svg = svgOf(
        "  set trueColor C2:000000\n  polygon n=4 (0,0,0) (10,0,0) (10,10,0) (0,10,0)\n  ray (0,0,0) (1,0.5,0)\n"
        "  xline (0,0,0) (0,1,0)\n  polylineDc n=2 normal=- marker=-1 (-5000,0,0) (9000,0,0)\n");
    // 10 units across 90 % of 595 pt, centred on the page (421 pt up, flipped in the top group).
    EXPECT_NE(svg.find("d=\"M29.75 153.25 L565.25 153.25 565.25 688.75 29.75 688.75 Z\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("width=\"595pt\" height=\"842pt\" viewBox=\"0 0 595 842\""), std::string::npos);
    EXPECT_NE(svg.find("<g transform=\"matrix(1 0 0 -1 0 842)\">"), std::string::npos);
}

// The extents of the first path's coordinates in an SVG: x0, y0, x1, y1.
std::vector<double> firstPathExtents(const std::string& svg) {
    const std::size_t at = svg.find(" d=\"");
    if (at == std::string::npos) return {};
    const std::size_t end = svg.find('"', at + 4);
    std::vector<double> numbers;
    for (std::size_t i = at + 4; i < end;) {
        char* next = nullptr;
        const double v = std::strtod(svg.c_str() + i, &next);
        if (next == svg.c_str() + i) {
            ++i;
            continue;
        }
        numbers.push_back(v);
        i = std::size_t(next - svg.c_str());
    }
    std::vector<double> box{1e300, 1e300, -1e300, -1e300};
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
        box[0] = std::min(box[0], numbers[i]);
        box[1] = std::min(box[1], numbers[i + 1]);
        box[2] = std::max(box[2], numbers[i]);
        box[3] = std::max(box[3], numbers[i + 1]);
    }
    return box;
}

// Curves far smaller than a drawing unit fill the fitted page as exactly as large ones: the
// page is measured on curves flattened as finely as they are drawn, not in drawing units.
TEST(RenderSvg, AFittedPageHoldsSmallCurvesWithinItsMargin) {
    const struct {
        const char* name;
        std::string record;
    } cases[] = {
        {"a circle of radius 0.5", "  circle center=(0,0,0) radius=0.5 normal=(0,0,1)\n"},
        {"a circle of radius 0.001 away from the origin", "  circle center=(7,3,0) radius=0.001 normal=(0,0,1)\n"},
        {"a half disc of radius 0.2",
         "  circularArc center=(0,0,0) radius=0.2 normal=(0,0,1) start=(1,0,0) sweep=3.14159265359 type=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> box =
            firstPathExtents(svgOf("  set trueColor C2:000000\n  set fillType 1\n" + c.record));
        ASSERT_EQ(box.size(), 4u);
        // 90 % of the page's width, centred; the height follows the drawing's shape.
        EXPECT_NEAR(box[0], 29.75, 0.3);
        EXPECT_NEAR(box[2], 565.25, 0.3);
        EXPECT_NEAR((box[1] + box[3]) / 2, 421, 0.3);
    }
}

// A view turns the drawing by its up vector and leaves out the layers frozen in it: on a 100 pt
// page showing 20 x 20 units around the origin, (0,0)-(10,0) runs right, or up when the view's up
// is the x axis; a line on layer 7 (its weight, 0.25 mm, marks it) is drawn unless the view
// freezes it.
TEST(RenderSvg, AViewTurnsByItsUpVectorAndLeavesOutItsFrozenLayers) {
    const struct {
        const char* up;
        const char* frozen;
        const char* firstPath;
        bool layerDrawn;
    } cases[] = {
        {"(0,1,0)", "[]", "d=\"M50 50 L100 50\"", true},
        {"(1,0,0)", "[]", "d=\"M50 50 L50 100\"", true},
        {"(0,1,0)", "[7]", "d=\"M50 50 L100 50\"", false},
        {"(0,-1,0)", "[6,7]", "d=\"M50 50 L0 50\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("up ") + c.up + " frozen " + c.frozen);
        const std::string svg = cadkit::render::renderLog(
            std::string("cadkit-gilog 1\nview 0 camera pos=(0,0,1) target=(0,0,0) up=") + c.up +
                " field=(20,20) parallel viewport=(0,0)-(1,1) rect=(0,0,100,100) page=(100,100) "
                "background=C2:FFFFFF lwscale=1 ltscale=1 frozen=" +
                c.frozen +
                " palette=-\n"
                "layer h=7 name=\"Notes\" color=C2:FF0000 lw=25 linetype=null transparency=0x20000FF off=0 "
                "frozen=0 plottable=1\n"
                "draw X h=1 flags=0x1\n  set trueColor C2:000000\n"
                "  polyline n=2 normal=- marker=-1 (0,0,0) (10,0,0)\n"
                "  set layer 7\n  polyline n=2 normal=- marker=-1 (0,0,0) (0,5,0)\nend\n",
            cadkit::render::Format::svg);
        EXPECT_NE(svg.find(c.firstPath), std::string::npos) << svg;
        EXPECT_EQ(occurrences(svg, "stroke-width=\"0.709\""), c.layerDrawn ? 1 : 0) << svg;
    }
}

// A shell's own face and edge colours: a face or edge of colour "none" is left out, one by level
// takes the shell's colour.
TEST(RenderSvg, ShellFacesAndEdgesOfNoColourAreLeftOut) {
    const std::string svg = svgOf(
        "  set trueColor C2:0000FF\n  set fillType 1\n"
        "  shell nv=4 verts=(0,0,0)-(10,0,0)-(10,10,0)-(0,10,0) faces=(3,0,1,2,3,0,2,3) "
        "faceTrueColors=[C2:FF0000,C8:0] edgeTrueColors=[C2:00FF00,C8:0,C0:0,C8:0,C8:0,C8:0]\n");
    EXPECT_EQ(occurrences(svg, "fill=\"#ff0000\""), 1) << svg;
    EXPECT_EQ(occurrences(svg, "<path fill=\"#"), 1) << svg;
    EXPECT_EQ(occurrences(svg, "stroke=\"#00ff00\""), 1) << svg;
    EXPECT_EQ(occurrences(svg, "stroke=\"#0000ff\""), 1) << svg;
    EXPECT_EQ(occurrences(svg, "stroke="), 2) << svg;
}

// A filled shell on a 100 x 100 pixel page (5 pixels a unit, the origin in the middle) read back
// by ImageMagick: RGB rows, top first.
std::string shellPixels(const Folder& dir, const std::string& shell) {
    const std::string png = cadkit::render::renderLog(
        "cadkit-gilog 1\nview 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(20,20) parallel "
        "viewport=(0,0)-(1,1) rect=(0,0,100,100) page=(100,100) background=C2:FFFFFF lwscale=1 ltscale=1 "
        "frozen=[] palette=-\ndraw X h=1 flags=0x1\n  set trueColor C2:000000\n  set fillType 1\n" +
            shell + "end\n",
        cadkit::render::Format::png, [] {
            cadkit::render::RenderOptions o;
            o.dpi = 72;
            return o;
        }());
    write(dir.file("shell.png"), png);
    const ProgramRun r = runProgram("/usr/bin/convert", {dir.file("shell.png"), "-depth", "8", "rgb:-"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.size(), 100u * 100 * 3);
    return r.out;
}

// Faces of one colour are painted as one: no seam of half-covered pixels along the hidden edge
// two of them share. A face that crosses itself keeps its even-odd hole.
TEST(RenderPng, FacesOfOneColourShowNoSeamAndACrossingFaceKeepsItsHole) {
    if (!have("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    auto green = [](const std::string& px, int col, int row) {
        return int(static_cast<unsigned char>(px[std::size_t(row * 100 + col) * 3 + 1]));
    };
    // The square (-8, -8)-(0, 0), its diagonal hidden: the diagonal runs through the pixel
    // centres (k + 0.5, 99.5 - k).
    const std::string square =
        shellPixels(dir,
                    "  shell nv=4 verts=(-8,-8,0)-(0,-8,0)-(0,0,0)-(-8,0,0) faces=(3,0,1,2,3,0,2,3) "
                    "edgeVisibility=(1,1,0,0,1,1) faceTrueColors=[C2:FF0000,C2:FF0000]\n");
    ASSERT_EQ(square.size(), 100u * 100 * 3);
    int worst = 0;
    for (int k = 15; k < 45; ++k) worst = std::max(worst, green(square, k, 99 - k));
    EXPECT_LE(worst, 8);
    // A five-pointed star drawn in one stroke about (4, 4): its middle stays the page's.
    const std::string star =
        shellPixels(dir,
                    "  shell nv=5 verts=(4,7.5,0)-(6.06,1.17,0)-(0.67,5.08,0)-(7.33,5.08,0)-(1.94,1.17,0) "
                    "faces=(5,0,1,2,3,4) edgeVisibility=(0,0,0,0,0)\n");
    ASSERT_EQ(star.size(), 100u * 100 * 3);
    EXPECT_EQ(green(star, 70, 30), 255);  // (4, 4): the middle
    EXPECT_EQ(green(star, 70, 18), 0);    // (4, 6.4): in the top point, filled black
}

// A clip reaching far beyond the page clips as its part around it, in every format, drawn by
// cadkit-render and read back by the peer rasterisers: a square filling the 100 x 100 page (10
// pixels a unit, the origin in the middle) shows only inside the clip. A clip that keeps no part
// hides everything; one with a point that overflows on the page is left out with a warning.
TEST(RenderTool, AClipReachingFarBeyondThePageClipsItsPartAroundIt) {
    for (const char* tool : {"/usr/bin/convert", "/usr/bin/rsvg-convert", "/usr/bin/pdftoppm"})
        if (!have(tool)) GTEST_SKIP() << tool << " is missing";
    struct Probe {
        const char* where;
        int col, row;
    };
    // The triangle (-4,-4)-(2,-4)-(1e12,1e12) runs within the page as the strip between y = x
    // and y = x - 6 above y = -4.
    const Probe probes[] = {
        {"(1, -1): inside", 60, 60},
        {"(-2, 2): beyond y = x", 30, 30},
        {"(4, -3): beyond y = x - 6", 90, 80},
        {"(-3, -4.5): below y = -4", 20, 95},
    };
    struct Case {
        const char* name;
        const char* points;
        bool filled[4];  // at each probe
        bool warned;
    };
    const Case cases[] = {
        {"a triangle with a vertex at 1e12", "(-4,-4)-(2,-4)-(1e12,1e12)", {true, false, false, false}, false},
        {"a triangle around the whole range", "(-1e12,-1e12)-(1e12,-1e12)-(0,1e12)", {true, true, true, true}, false},
        // Its hole, the square (0,-2)-(2,0) about (1, -1), joined to it by an edge from afar.
        {"a triangle around the whole range with a hole",
         "(-1e12,-1e12)-(1e12,-1e12)-(0,1e12)-(-1e12,-1e12)-(0,-2)-(2,-2)-(2,0)-(0,0)-(0,-2)",
         {false, true, true, true},
         false},
        {"a triangle wholly beyond the range", "(1e12,0)-(2e12,0)-(1e12,1e12)", {false, false, false, false}, false},
        {"a triangle with a vertex at 1e5, within the drawable range",
         "(-4,-4)-(2,-4)-(1e5,1e5)",
         {true, false, false, false},
         false},
        {"a triangle with a vertex at 1e308, no number on the page",
         "(-4,-4)-(2,-4)-(1e308,1e308)",
         {true, true, true, true},
         true},
    };
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    for (const Case& c : cases) {
        write(dir.file("clip.gilog"),
              std::string("cadkit-gilog 1\n"
                          "view 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(10,10) parallel "
                          "viewport=(0,0)-(1,1) rect=(0,0,100,100) page=(100,100) background=C2:FFFFFF lwscale=1 "
                          "ltscale=1 frozen=[] palette=-\n"
                          "draw X h=1 flags=0x1\n  pushClip normal=(0,0,1) point=(0,0,0) points=") +
                  c.points +
                  " toClip=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) inverse=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) front=0 "
                  "back=0 clipFront=0 clipBack=0 drawBoundary=0\n"
                  "  set trueColor C2:000000\n  set fillType 1\n"
                  "  polygon n=4 (-6,-6,0) (6,-6,0) (6,6,0) (-6,6,0)\n  popClip\nend\n");
        for (const char* format : {"png", "svg", "pdf"}) {
            SCOPED_TRACE(std::string(c.name) + ", as " + format);
            const std::string out = dir.file(std::string("clip.") + format);
            const ProgramRun r = runProgram(kTool, {dir.file("clip.gilog"), out, "--dpi", "72"});
            ASSERT_EQ(r.exit, 0) << r.err;
            if (c.warned)
                EXPECT_NE(r.err.find("geometry beyond the drawable range is left out"), std::string::npos) << r.err;
            else
                EXPECT_EQ(r.err, "");
            std::string png = out;
            if (std::string(format) == "svg") {
                png = dir.file("clip-svg.png");
                ASSERT_EQ(runProgram("/usr/bin/rsvg-convert", {"-w", "100", "-h", "100", out, "-o", png}).exit, 0);
            } else if (std::string(format) == "pdf") {
                ASSERT_EQ(runProgram("/usr/bin/pdftoppm", {"-png", "-scale-to-x", "100", "-scale-to-y", "100",
                                                           "-singlefile", out, dir.file("clip-pdf")})
                              .exit,
                          0);
                png = dir.file("clip-pdf.png");
            }
            // Flattened onto white: rsvg-convert leaves what is not drawn transparent.
            const ProgramRun px =
                runProgram("/usr/bin/convert", {png, "-background", "white", "-flatten", "-depth", "8", "rgb:-"});
            ASSERT_EQ(px.exit, 0) << px.err;
            ASSERT_EQ(px.out.size(), 100u * 100 * 3);
            for (int i = 0; i < 4; ++i) {
                const int green =
                    static_cast<unsigned char>(px.out[std::size_t(probes[i].row * 100 + probes[i].col) * 3 + 1]);
                EXPECT_EQ(green, c.filled[i] ? 0 : 255) << probes[i].where;
            }
        }
    }
}

TEST(RenderSvg, IndexColoursWithoutAPaletteDrawBlackWithOneWarning) {
    std::vector<std::string> warnings;
    const std::string svg = svgOf(
        "  set trueColor C7:3\n  polyline n=2 normal=- marker=-1 (0,0,0) (10,0,0)\n"
        "  set trueColor C7:5\n  polyline n=2 normal=- marker=-1 (0,5,0) (10,5,0)\n",
        &warnings);
    EXPECT_EQ(occurrences(svg, "stroke=\"#000000\""), 2) << svg;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("no palette"), std::string::npos) << warnings[0];
}

// Index colours take the view's palette, whichever of the two index methods a log writes.
TEST(RenderSvg, IndexColoursTakeTheViewsPalette) {
    std::string palette = "[";
    for (int i = 0; i < 256; ++i) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "%sC2:%02X00%02X", i ? "," : "", i, 255 - i);
        palette += entry;
    }
    palette += "]";
    for (const char* color : {"C7:5", "C3:5", "C7:FA"}) {
        SCOPED_TRACE(color);
        const std::string svg = cadkit::render::renderLog(
            "cadkit-gilog 1\nview 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(20,20) parallel "
            "viewport=(0,0)-(1,1) rect=(0,0,100,100) page=(100,100) background=C2:FFFFFF lwscale=1 ltscale=1 "
            "frozen=[] palette=" +
                palette + "\ndraw X h=1 flags=0x1\n  set trueColor " + color +
                "\n  polyline n=2 normal=- marker=-1 (0,0,0) (10,0,0)\nend\n",
            cadkit::render::Format::svg);
        EXPECT_NE(svg.find(std::string(color) == "C7:FA" ? "stroke=\"#fa0005\"" : "stroke=\"#0500fa\""),
                  std::string::npos)
            << svg;
    }
}

TEST(RenderTool, ExitCodesAndNothingHalfWritten) {
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    const std::string good = testdata("shapes.gilog");
    const std::string bad = dir.file("bad.gilog");
    write(bad, "cadkit-gilog 1\ndraw X h=1 flags=0x1\n  polyline n=3 normal=- marker=-1 (0,0,0) (1,1,0)\nend\n");
    const std::string kept = dir.file("kept.svg");
    write(kept, "previous");
    write(dir.file("plain"), "a file, not a folder");
    // The output's name is taken by a folder: the staged file is written, then cannot be renamed.
    std::filesystem::create_directory(dir.file("taken.svg"));
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* message;
    } cases[] = {
        {{}, 1, "usage"},
        {{good}, 1, "usage"},
        {{good, dir.file("out.gif")}, 1, "usage"},
        {{good, dir.file("out.png"), "--dpi", "many"}, 1, "usage"},
        {{good, dir.file("out.png"), "--dpi", "0"}, 1, "usage"},
        {{dir.file("missing.gilog"), dir.file("out.svg")}, 2, "missing.gilog"},
        {{bad, kept}, 2, "line 3"},
        {{good, dir.file("plain") + "/out.svg"}, 3, "out.svg"},
        {{good, dir.file("none") + "/out.pdf"}, 3, "out.pdf"},
        {{good, dir.file("taken.svg")}, 3, "taken.svg"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = runProgram(kTool, c.args);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(kept), "previous");
    // Nothing but what the test wrote: no temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bad.gilog", "kept.svg", "plain", "taken.svg"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("taken.svg")));

    const ProgramRun ok = runProgram(kTool, {good, kept});
    EXPECT_EQ(ok.exit, 0) << ok.err;
    EXPECT_EQ(readFile(kept).rfind("<?xml", 0), 0u);
    EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);

    // A new output is as private as the umask the tool runs under asks.
    const mode_t saved = umask(077);
    const ProgramRun private_ = runProgram(kTool, {good, dir.file("private.svg")});
    umask(saved);
    EXPECT_EQ(private_.exit, 0) << private_.err;
    EXPECT_EQ(std::filesystem::status(dir.file("private.svg")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The recorder's own golden, as a new user would first look at one.
TEST(RenderTool, DrawsTheRecordersGoldenInEveryFormat) {
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    const std::string golden = std::string(QVX_SOURCE_DIR) + "/cad/kit/record/testdata/golden/every_geometry.gilog";
    for (const char* name : {"g.svg", "g.png", "g.pdf"}) {
        const ProgramRun r = runProgram(kTool, {golden, dir.file(name)});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(occurrences(r.err, "off or frozen"), 0) << r.err;
    }
    if (have("/usr/bin/xmllint")) {
        EXPECT_EQ(runProgram("/usr/bin/xmllint", {"--noout", dir.file("g.svg")}).exit, 0);
    }
    if (have("/usr/bin/pdfinfo")) {
        EXPECT_NE(runProgram("/usr/bin/pdfinfo", {dir.file("g.pdf")}).out.find("595 x 842 pts"), std::string::npos);
    }
    if (have("/usr/bin/identify")) {
        EXPECT_EQ(imageSize(dir.file("g.png")), "793x1123");
        // Something is drawn: the inked box (trim geometry) is a real area, not a blank page.
        const ProgramRun ink = runProgram("/usr/bin/identify", {"-format", "%@", dir.file("g.png")});
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(ink.out.c_str(), "%dx%d", &w, &h), 2) << ink.out;
        EXPECT_GT(w, 300) << ink.out;
        EXPECT_GT(h, 300) << ink.out;
    }
}

}  // namespace

// Two attached designs may both have a layer under one handle: a drawable of the master on its
// layer 1A5 draws a reference whose own layer 1A5 is told inside it; back in the master, the rest
// of the drawable is on the master's layer again (red, 0.25 mm), not on the reference's.
TEST(RenderSvg, AReferencesLayerUnderTheSameHandleLeavesTheMastersAlone) {
    const std::string view =
        "cadkit-gilog 1\nview 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(20,20) parallel "
        "viewport=(0,0)-(1,1) rect=(0,0,100,100) page=(100,100) background=C2:FFFFFF lwscale=1 ltscale=1 "
        "frozen=[] palette=-\n";
    auto layer = [](const std::string& indent, const char* color, int lw, int off, int frozen) {
        return indent + "layer h=1A5 name=\"Walls\" color=C2:" + color + " lw=" + std::to_string(lw) +
               " linetype=null transparency=0x20000FF off=" + std::to_string(off) +
               " frozen=" + std::to_string(frozen) + " plottable=1\n";
    };
    const struct {
        const char* what;
        std::string master, reference;
        int masterLines, referenceLines;  // lines drawn at 0.25 mm and at 0.70 mm
    } cases[] = {
        {"the reference's layer drawn", layer("", "FF0000", 25, 0, 0), layer("    ", "0000FF", 70, 0, 0), 2, 1},
        {"the reference's layer off", layer("", "FF0000", 25, 0, 0), layer("    ", "0000FF", 70, 1, 0), 2, 0},
        {"the master's layer frozen", layer("", "FF0000", 25, 0, 1), layer("    ", "0000FF", 70, 0, 0), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string svg = cadkit::render::renderLog(
            view + c.master +
                "draw Master h=1 flags=0x1\n  set layer 1A5\n"
                "  polyline n=2 normal=- marker=-1 (0,0,0) (10,0,0)\n"
                "  draw Reference h=2 flags=0x1\n" +
                c.reference +
                "    set layer 1A5\n    polyline n=2 normal=- marker=-1 (0,0,0) (0,5,0)\n  end\n"
                "  polyline n=2 normal=- marker=-1 (0,0,0) (-10,0,0)\nend\n",
            cadkit::render::Format::svg);
        EXPECT_EQ(occurrences(svg, "stroke-width=\"0.709\""), c.masterLines) << svg;
        EXPECT_EQ(occurrences(svg, "stroke-width=\"1.984\""), c.referenceLines) << svg;
        EXPECT_EQ(occurrences(svg, "#0000ff") + occurrences(svg, "#0000FF"), c.referenceLines) << svg;
    }
    // A layer told again later, turned off on the way, holds for the drawables after it.
    const std::string svg = cadkit::render::renderLog(
        view + layer("", "FF0000", 25, 0, 0) +
            "draw A h=1 flags=0x1\n  set layer 1A5\n  polyline n=2 normal=- marker=-1 (0,0,0) (10,0,0)\nend\n" +
            layer("", "FF0000", 25, 1, 0) +
            "draw B h=2 flags=0x1\n  set layer 1A5\n  polyline n=2 normal=- marker=-1 (0,0,0) (0,5,0)\nend\n",
        cadkit::render::Format::svg);
    EXPECT_EQ(occurrences(svg, "stroke-width=\"0.709\""), 1) << svg;
}
