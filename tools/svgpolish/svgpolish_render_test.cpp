// Pages that pdftocairo writes from real PDFs come out smaller and render the same: both files are
// rasterised by rsvg-convert at one size and compared with ImageMagick (the source carrying the
// output's recompressed images, which are checked on their own). And path data with errors, which
// the program cuts where rsvg-convert stops drawing it: a page of them rendered before and after.

#include "test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "svgpolish/common/base64.h"

namespace svgpolish {
namespace {

using testing::findTool;
using testing::runProgram;
using testing::TempDir;

const std::string kExe = SVGPOLISH_EXE;

struct Tools {
    std::string pdftocairo = findTool("pdftocairo");
    std::string rsvg = findTool("rsvg-convert");
    std::string compare = findTool("compare");
    std::string python = findTool("python3");
    bool ok() const { return !pdftocairo.empty() && !rsvg.empty() && !compare.empty() && !python.empty(); }
};

// Rasterised at twice the page's point size, so the source (sized in pt) and the output (in user
// units) map onto the same pixels.
constexpr int kWidth = 1224, kHeight = 1584;
// Antialiasing tolerance: a pixel counts as different when a channel differs by more than 10 %
// of full scale, and at most 0.05 % of the pixels may differ so.
constexpr const char* kFuzz = "10%";
constexpr double kMaxDifferentShare = 0.0005;

long long differentPixels(const Tools& t, const std::string& a, const std::string& b) {
    // compare prints the count on standard error and exits with 1 when the images differ at all.
    const auto r = runProgram({t.compare, "-metric", "AE", "-fuzz", kFuzz, a, b, "null:"});
    long long n = -1;
    const std::string& s = r.err;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return r.exitCode <= 1 ? n : -1;
}

// The inline images of a page, in document order. Found by plain search: the standard regex
// engine recurses once a character, and an image's base64 text is long enough to end the stack.
std::vector<std::string> inlineImages(const std::string& svg) {
    std::vector<std::string> found;
    const std::string start = "data:image/";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        const std::size_t kind = at + start.size();
        std::size_t data = std::string::npos;
        for (const char* k : {"png;base64,", "jpeg;base64,"}) {
            if (svg.compare(kind, std::strlen(k), k) == 0) data = kind + std::strlen(k);
        }
        if (data == std::string::npos) continue;
        const std::size_t end = std::min(svg.find('"', data), svg.size());
        found.push_back(svg.substr(at, end - at));
        at = end - 1;
    }
    return found;
}

// The source page carrying the output's images in place of its own: JPEG recompression is lossy
// by design, so the passes are judged against the page as it would look with the new images, and
// each new image is checked on its own (djpeg decodes it to the PNG's size).
std::string withImagesOf(const std::string& source, const std::string& output, const TempDir& dir) {
    const std::vector<std::string> before = inlineImages(source);
    const std::vector<std::string> after = inlineImages(output);
    EXPECT_EQ(before.size(), after.size());
    if (before.size() != after.size()) return source;
    std::string page = source;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        EXPECT_EQ(after[i].rfind("data:image/jpeg;base64,", 0), 0u);
        const std::string prefix = "data:image/jpeg;base64,";
        const auto jpeg = base64Decode(after[i].substr(prefix.size()));
        const auto png = base64Decode(before[i].substr(std::string("data:image/png;base64,").size()));
        if (!jpeg || !png) {
            ADD_FAILURE() << "image " << i << " is not base64";
            continue;
        }
        EXPECT_LE(jpeg->size(), png->size());
        testing::writeBytes(dir.file("image.jpg"), *jpeg);
        testing::writeBytes(dir.file("image.png"), *png);
        const auto decoded =
            runProgram({findTool("djpeg"), "-pnm", "-outfile", dir.file("image.ppm"), dir.file("image.jpg")});
        EXPECT_EQ(decoded.exitCode, 0) << "djpeg refused image " << i;
        const auto sizes =
            runProgram({findTool("identify"), "-format", "%wx%h ", dir.file("image.ppm"), dir.file("image.png")});
        const auto space = sizes.out.find(' ');
        EXPECT_EQ(sizes.out.substr(0, space + 1), sizes.out.substr(space + 1)) << "sizes: " << sizes.out;
        page.replace(page.find(before[i]), before[i].size(), after[i]);
    }
    return page;
}

void checkPage(const Tools& t, const std::string& pdf, int page, const TempDir& dir) {
    SCOPED_TRACE(pdf + " page " + std::to_string(page));
    const std::string in = dir.file("page.svg");
    const std::string p = std::to_string(page);
    ASSERT_EQ(runProgram({t.pdftocairo, "-svg", "-f", p, "-l", p, pdf, in}).exitCode, 0);
    const std::string size = std::to_string(kWidth), height = std::to_string(kHeight);
    for (const std::string option : {"", "-svga", "-svgb"}) {
        SCOPED_TRACE(option);
        const std::string out = dir.file("out" + option + ".svg");
        const auto r = option.empty() ? runProgram({kExe, in, out}) : runProgram({kExe, in, out, option});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // pdftocairo's pages carry nothing the scrubbing or the path rewriting has to report.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_LT(std::filesystem::file_size(out), std::filesystem::file_size(in));
        // rsvg-convert cannot draw fonts embedded through @font-face, which the glyph pass puts into
        // "-svga" and "-svgb" pages; their drawing is checked by that pass's own tests.
        if (testing::readText(out).find("@font-face") != std::string::npos) continue;
        const std::string png = dir.file(std::string("out") + option + ".png");
        ASSERT_EQ(runProgram({t.rsvg, "-w", size, "-h", height, "-b", "white", out, "-o", png}).exitCode, 0);
        const std::string reference = dir.file("reference.svg");
        testing::writeText(reference, withImagesOf(testing::readText(in), testing::readText(out), dir));
        ASSERT_EQ(
            runProgram({t.rsvg, "-w", size, "-h", height, "-b", "white", reference, "-o", dir.file("reference.png")})
                .exitCode,
            0);
        const long long diff = differentPixels(t, dir.file("reference.png"), png);
        ASSERT_GE(diff, 0);
        EXPECT_LE(static_cast<double>(diff), kMaxDifferentShare * kWidth * kHeight) << diff << " pixels differ";
    }
}

TEST(SvgpolishRenderTest, GeneratedPageRendersTheSame) {
    const Tools t;
    if (!t.ok()) GTEST_SKIP() << "needs pdftocairo, rsvg-convert, ImageMagick compare and python3";
    TempDir dir;
    const std::string pdf = dir.file("generated.pdf");
    ASSERT_EQ(runProgram({t.python, SVGPOLISH_MAKE_PDF, pdf, "--rows", "40", "--image-size", "120"}).exitCode, 0);
    checkPage(t, pdf, 1, dir);
}

TEST(SvgpolishRenderTest, InstalledDocumentationPagesRenderTheSame) {
    const Tools t;
    if (!t.ok()) GTEST_SKIP() << "needs pdftocairo, rsvg-convert, ImageMagick compare and python3";
    const std::pair<const char*, int> pages[] = {
        {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 1},
        {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 5},
        {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", 1},
        {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", 12},
    };
    int checked = 0;
    for (const auto& [pdf, page] : pages) {
        if (!std::filesystem::exists(pdf)) continue;
        TempDir dir;
        checkPage(t, pdf, page, dir);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no PDF documentation installed under /usr/share/doc";
}

// Every command, absolute and relative, as one sound segment drawn from about (40, 30) in a cell
// of 100 × 100, and broken in four ways: an unknown character before its last number, a number
// after it that starts a repetition it cannot finish (after "Z": a number where none may stand),
// its last number missing (after "Z": a comma), an exponent without digits ends it ("Ze": an
// unknown command). Each broken segment stands first, in the middle and last of a path; more
// path follows it, which a reader that skips the error would draw.
std::vector<std::string> brokenPathTable() {
    const std::vector<std::pair<char, std::vector<std::string>>> segments = {
        {'M', {"50", "50"}},
        {'L', {"60", "40"}},
        {'H', {"70"}},
        {'V', {"60"}},
        {'C', {"50", "10", "70", "10", "80", "40"}},
        {'S', {"90", "70", "60", "70"}},
        {'Q', {"90", "10", "70", "50"}},
        {'T', {"60", "80"}},
        {'A', {"20", "15", "0", "1", "1", "50", "70"}},
        {'Z', {}},
        {'m', {"10", "10"}},
        {'l', {"20", "10"}},
        {'h', {"30"}},
        {'v', {"30"}},
        {'c', {"10", "-20", "30", "-20", "40", "10"}},
        {'s', {"30", "30", "0", "30"}},
        {'q', {"30", "-20", "30", "20"}},
        {'t', {"-10", "30"}},
        {'a', {"20", "15", "0", "1", "1", "10", "40"}},
        {'z', {}},
    };
    auto join = [](char letter, const std::vector<std::string>& numbers, size_t count, const char* beforeLast) {
        std::string text(1, letter);
        for (size_t i = 0; i < count; ++i) text += (i + 1 == numbers.size() ? beforeLast : " ") + numbers[i];
        return text;
    };
    std::vector<std::string> rows;
    for (const auto& [letter, numbers] : segments) {
        const size_t n = numbers.size();
        const bool close = n == 0;
        const std::string broken[] = {
            close ? std::string(1, letter) + "#" : join(letter, numbers, n, "#"),
            join(letter, numbers, n, " ") + " 7",
            close ? std::string(1, letter) + "," : join(letter, numbers, n - 1, " "),
            join(letter, numbers, n, " ") + "e",
        };
        for (const std::string& b : broken) {
            const bool move = letter == 'M' || letter == 'm';
            rows.push_back(move ? b + " L 80 80 L 20 80" : "M 20 20 " + b + " L 90 90 L 20 90");
            rows.push_back("M 20 20 L 40 30 " + b + " L 90 90 L 20 90");
            rows.push_back("M 20 20 L 40 30 " + b);
        }
    }
    // Arc flags are single digits; one comma may stand between numbers only; the first command
    // is a move; a letter after a whole exponent is the error, not the number before it.
    for (const char* d : {"M 20 20 A 20 15 0 2 1 50 70 L 90 90", "M 20 20 A 20 15 0 1.0 50 70 L 90 90",
                          "M 20 20 A 20 15 0 1150 70 L 90 90", "M 20 20 a20,15,0,0,1,50,50 20 15 0 0040 -20 L 90 90",
                          "M 20 20 A 20 15 0 +1 1 50 70 L 90 90", "M 20 20 L 40 30,, L 90 90 L 20 90",
                          "M 20 20 L 40 30, L 90 90", "M 20 20 L 40,,30 L 90 90", "M,20 20 L 90 90", "L 40 30 L 90 90",
                          "10 10 M 20 20 L 90 90", "M 20 20 L 40 2e1e L 90 90", "M 20 20 L 40 30 X 50 L 90 90",
                          "M 20 20 L 40 30 L 50 \xc3\xa9 60 L 90 90", "M 20 20\tL 40 30\n\n L 60 80 Z 1 L 90 90",
                          "M 20 20 L 40 30 Z L 80 40 M 60 60 #", "M 20 20 L 40 30 M", "M 20 20 L 40 30 - 5 L 90 90"})
        rows.emplace_back(d);
    return rows;
}

std::string escapeAttribute(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\t')
            out += "&#9;";
        else if (c == '\n')
            out += "&#10;";
        else
            out += c;
    }
    return out;
}

std::vector<unsigned char> rawPixels(const std::string& convert, const std::string& png, const std::string& raw) {
    EXPECT_EQ(runProgram({convert, png, "-depth", "8", "rgb:" + raw}).exitCode, 0) << png;
    std::ifstream in(raw, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SvgpolishRenderTest, PathDataWithErrorsDrawsWhatTheSourceDraws) {
    const Tools t;
    const std::string convert = findTool("convert");
    if (t.rsvg.empty() || convert.empty()) GTEST_SKIP() << "needs rsvg-convert and ImageMagick convert";
    const std::vector<std::string> rows = brokenPathTable();
    constexpr int kCell = 110, kColumns = 16;
    const int lines = (static_cast<int>(rows.size()) + kColumns - 1) / kColumns;
    const int width = kCell * kColumns, height = kCell * lines;
    std::ostringstream page;
    page << R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" << width << R"(" height=")" << height << R"(">)";
    for (size_t i = 0; i < rows.size(); ++i) {
        page << R"x(<g transform="translate()x" << i % kColumns * kCell << ' ' << i / kColumns * kCell
             << R"x()"><path id="row)x" << i << R"(" d=")" << escapeAttribute(rows[i])
             << R"(" fill="none" stroke="black" style="stroke-width:3"/></g>)";
    }
    page << "</svg>";
    TempDir dir;
    const std::string in = dir.file("broken.svg"), out = dir.file("out.svg");
    testing::writeText(in, page.str());
    const auto run = runProgram({kExe, in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& [svg, png] : {std::pair{in, dir.file("in.png")}, std::pair{out, dir.file("out.png")}}) {
        ASSERT_EQ(runProgram({t.rsvg, "-b", "white", svg, "-o", png}).exitCode, 0) << svg;
    }
    const std::vector<unsigned char> before = rawPixels(convert, dir.file("in.png"), dir.file("in.rgb"));
    const std::vector<unsigned char> after = rawPixels(convert, dir.file("out.png"), dir.file("out.rgb"));
    ASSERT_EQ(before.size(), static_cast<size_t>(width) * height * 3);
    ASSERT_EQ(after.size(), before.size());
    const std::string written = testing::readText(out);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int x0 = static_cast<int>(i % kColumns) * kCell, y0 = static_cast<int>(i / kColumns) * kCell;
        int differing = 0;
        for (int y = y0; y < y0 + kCell; ++y) {
            const size_t at = (static_cast<size_t>(y) * width + x0) * 3;
            for (size_t k = at; k < at + kCell * 3; k += 3) {
                differing += before[k] != after[k] || before[k + 1] != after[k + 1] || before[k + 2] != after[k + 2];
            }
        }
        const std::string id = "id=\"row" + std::to_string(i) + "\"";
        const size_t element = written.find(id);
        const size_t start = element == std::string::npos ? element : written.rfind("<path", element);
        const std::string shown =
            start == std::string::npos ? "(removed)" : written.substr(start, written.find("/>", start) - start);
        EXPECT_EQ(differing, 0) << "d=\"" << rows[i] << "\" became " << shown;
    }
}

}  // namespace
}  // namespace svgpolish
