// Pages that pdftocairo writes from real PDFs come out smaller and render the same: both files are
// rasterised by rsvg-convert at one size and compared with ImageMagick.

#include "test_support.h"

#include <gtest/gtest.h>

#include <charconv>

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

void checkPage(const Tools& t, const std::string& pdf, int page, const TempDir& dir) {
    SCOPED_TRACE(pdf + " page " + std::to_string(page));
    const std::string in = dir.file("page.svg");
    const std::string p = std::to_string(page);
    ASSERT_EQ(runProgram({t.pdftocairo, "-svg", "-f", p, "-l", p, pdf, in}).exitCode, 0);
    const std::string size = std::to_string(kWidth), height = std::to_string(kHeight);
    ASSERT_EQ(runProgram({t.rsvg, "-w", size, "-h", height, "-b", "white", in, "-o", dir.file("in.png")}).exitCode, 0);
    for (const char* option : {"-none", "-svga", "-svgb"}) {
        SCOPED_TRACE(option);
        const std::string out = dir.file(std::string("out") + option + ".svg");
        const auto r = runProgram({kExe, in, out, option});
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
        const long long diff = differentPixels(t, dir.file("in.png"), png);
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

}  // namespace
}  // namespace svgpolish
