// The command line, exit codes and messages of the built program.

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace svgpolish {
namespace {

using testing::readText;
using testing::runProgram;
using testing::TempDir;
using testing::writeText;

// Runs the built program as a child process on small SVG files and checks its exit code, its two
// output streams and the file it leaves. A test writes its source into the fixture's temporary
// directory, passes paths and options to run, and reads the target back. Exit code 1 goes with an
// incomplete command line, 2 with input, options or a target the program refuses, and 0 with
// success, even when faulty path data was cut. Loops reuse one source and target path, so a case
// that leaves a target has to remove it wherever a later case relies on its absence.
const std::string kExe = SVGPOLISH_EXE;

class SvgpolishCliTest : public ::testing::Test {
protected:
    // Takes the arguments by value, so the program's path can go in front without changing the
    // caller's vector.
    testing::RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), kExe);
        return runProgram(args);
    }
    // Without xmllint installed this returns true, so the tests still pass but the well-formedness
    // of the output goes unchecked.
    bool xmllintAccepts(const std::string& path) {
        const std::string xmllint = testing::findTool("xmllint");
        if (xmllint.empty()) return true;
        return runProgram({xmllint, "--noout", "--nonet", path}).exitCode == 0;
    }
    // Must stay declared before source and target: members are initialised in declaration order,
    // and both initialisers call dir.file.
    TempDir dir;
    std::string source = dir.file("in.svg");
    std::string target = dir.file("out.svg");
};

TEST_F(SvgpolishCliTest, BadCommandLinesPrintUsage) {
    writeText(source, "<svg/>");
    // The last case also holds an unknown option, yet the missing value after -watermark decides:
    // usage and exit code 1, not the 2 that a complete command line with an unknown option gets.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {source}, {source, target, "-watermark"}, {source, target, "-svga-not", "-watermark"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(r.out.rfind("Usage: " + kExe + " sourceSvgFile outSvgFile [-svga][-svgb]", 0), 0u) << r.out;
        EXPECT_TRUE(r.out.ends_with("Version v2.4\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(SvgpolishCliTest, PathDataIsCutAtItsFirstError) {
    // In the first path the '#' is byte 23, but the cut goes back to the 'L' at byte 18, because
    // that segment has no y yet. What remains is the move and one whole line. The second path has
    // no move at all, so nothing of it remains.
    writeText(source, R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">)"
                      R"(<path d="M 30 40 L 110 160 L 150#80"/><path id="p" d="L 1 2"/></svg>)");
    for (const std::string option : {"", "-svga"}) {
        // The empty option stands for the default mode and is left out, since an empty string
        // would still count as an argument.
        const auto r = option.empty() ? run({source, target}) : run({source, target, option});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out,
                  "Error: path d=\"M 30 40 L 110 160 L 150#80\": an unknown character '#' at byte 23; the path ends "
                  "before \"L 150#80\"\n"
                  "Error: path id=\"p\" d=\"L 1 2\": 'L' before the first move at byte 0; nothing before it is drawn, "
                  "so the path is removed\n");
        const std::string written = readText(target);
        EXPECT_NE(written.find("<path d=\"M30 40L110 160\"/>"), std::string::npos) << written;
        EXPECT_EQ(written.find("id=\"p\""), std::string::npos) << written;
        EXPECT_TRUE(xmllintAccepts(target));
    }
}

TEST_F(SvgpolishCliTest, LoadFailuresExitNonZeroWithoutTarget) {
    struct Case {
        const char* content;  // nullptr: no source file
        const char* message;
    };
    for (const Case& c : {Case{nullptr, "Failed open file: "}, Case{"<svg><g></svg>", "Malformed xml file: "},
                          Case{"", "Malformed xml file: "}, Case{"<html/>", "Missing svg root element in file: "}}) {
        // Each case starts without a source, so the nullptr case does not depend on its place in
        // the list.
        std::filesystem::remove(source);
        if (c.content) writeText(source, c.content);
        for (const std::string option : {"-svga", "-embedRasterImages", ""}) {
            const auto r = option.empty() ? run({source, target}) : run({source, target, option});
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, std::string(c.message) + source + "\n") << option;
            EXPECT_FALSE(std::filesystem::exists(target)) << option;
        }
    }
}

TEST_F(SvgpolishCliTest, ModesDecideWhitespaceHandling) {
    // The newlines between elements show whether whitespace is kept, the two groups of equal style
    // whether neighbours merge, and 5.12345 whether numbers are shortened, here to 5.12.
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10pt\" height=\"10pt\">\n"
        "<g style=\"fill:red\">\n<path d=\"M 0 0 L 5.12345 5 Z\"/>\n</g>\n<g style=\"fill:red\">\n"
        "<path d=\"M 1 1 L 2 2\"/>\n</g>\n</svg>\n";
    writeText(source, svg);
    struct Case {
        std::vector<std::string> options;
        bool whitespaceKept;
    };
    // The second case gives both mode options at once. The third names a w.json that this test
    // does not write, and the run must still exit with 0.
    for (const Case& c :
         {Case{{}, true}, Case{{"-svgb", "-svga"}, false}, Case{{"-svga", "-watermark", "w.json"}, false}}) {
        std::vector<std::string> args{source, target};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string out = readText(target);
        EXPECT_EQ(out.rfind("<svg ", 0), 0u) << out;
        EXPECT_NE(out.find("M0 0L5.12 5Z"), std::string::npos) << out;
        EXPECT_EQ(out.find("\n<g") != std::string::npos, c.whitespaceKept) << out;
        // Equal neighbouring groups merge in the modes that also drop whitespace.
        size_t groups = 0;
        // The space after "<g" keeps longer element names that begin with g out of the count.
        for (size_t at = out.find("<g "); at != std::string::npos; at = out.find("<g ", at + 1)) ++groups;
        EXPECT_EQ(groups, c.whitespaceKept ? 2u : 1u) << out;
        EXPECT_TRUE(xmllintAccepts(target));
        // Otherwise the next case could pass on this one's output.
        std::filesystem::remove(target);
    }
}

// A misspelt option would otherwise run a mode nobody asked for: it is refused, nothing is written.
TEST_F(SvgpolishCliTest, UnknownOptionsAreRefused) {
    writeText(source, "<svg width=\"1\" height=\"1\"/>");
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-SVGA"}, {"-x", "-svga"}, {"-svga", "-x"}, {"--svga"}}) {
        std::vector<std::string> args{source, target};
        args.insert(args.end(), options.begin(), options.end());
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 2) << options[0];
        // The message names the first unknown option: for "-svga", "-x" that is the second entry,
        // in the other cases the first. Here usage follows on standard error, whereas an
        // incomplete command line prints it on standard output.
        EXPECT_EQ(r.err.rfind("Unknown option " + (options[0] == "-svga" ? options[1] : options[0]) + "\nUsage: ", 0),
                  0u)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(SvgpolishCliTest, UnwritableTargetFailsWithoutPartialFile) {
    writeText(source, "<svg width=\"1\" height=\"1\"/>");
    // The parent folder does not exist, so opening the target fails whatever rights the test runs
    // with.
    const std::string bad = dir.file("no-such-folder/out.svg");
    const auto r = run({source, bad});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Failed write file: " + bad), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(SvgpolishCliTest, WatermarkImagesAreCappedAndEncodedWithoutCopies) {
    // The cap of the program (32 MiB), with one byte less, at it and beyond it.
    constexpr uint64_t kCap = uint64_t{32} << 20;
    writeText(source, "<svg width=\"612pt\" height=\"792pt\"><path d=\"M 0 0 L 1 1\"/></svg>");
    // The length is given because the literal contains zero bytes, at the first of which a plain
    // conversion would stop.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Freed memory is reused at once under the address sanitizer too, so that the peak is the
    // program's own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=0").c_str(), 1);
    struct Case {
        uint64_t size;
        int exitCode;
        // The refused images get 100 MiB, less than the 200,000,000 byte file, so reading that one
        // whole would break the bound. The accepted one gets eight times the cap, 256 MiB.
        long memoryBoundKiB;
    };
    // A page carrying the image holds it as base64 text in the document and once more while it is
    // put there: about 5.4 times its size, well below what three or more whole copies took.
    for (const Case& c : {Case{kCap + 1, 2, 100 << 10}, Case{200'000'000, 2, 100 << 10},
                          Case{kCap - 1, 0, 8 * static_cast<long>(kCap >> 10)}}) {
        SCOPED_TRACE(c.size);
        const std::string image = dir.file("mark.png");
        {
            // The inner scope closes the stream, so the 16 bytes are in the file before it is
            // appended to or resized.
            std::ofstream f(image, std::ios::binary | std::ios::trunc);
            f << png;
        }
        if (c.exitCode == 0) {
            // Real bytes to read and encode.
            std::ofstream f(image, std::ios::binary | std::ios::app);
            std::string block(1 << 20, '\0');
            // i * 7 alone repeats every 256 bytes; adding i >> 9 shifts the pattern every 512.
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + (i >> 9));
            // The last block is shorter: 33,554,415 bytes are needed after the header, which makes
            // 31 full blocks and 1,048,559 bytes.
            for (uint64_t left = c.size - png.size(); left > 0;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
                f.write(block.data(), static_cast<std::streamsize>(n));
                left -= n;
            }
        } else {
            std::filesystem::resize_file(image, c.size);  // sparse: nothing to write
        }
        ASSERT_EQ(std::filesystem::file_size(image), c.size);
        writeText(dir.file("w.json"), R"({"watermarks":[{"type":"image","src":")" + image + R"("}]})");
        const auto r = run({source, target, "-watermark", dir.file("w.json")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_LT(r.peakMemoryKiB, c.memoryBoundKiB);
        if (c.exitCode == 0) {
            // Base64 turns 3 bytes into 4 characters, so the encoded image alone accounts for this
            // size.
            EXPECT_GT(std::filesystem::file_size(target), c.size * 4 / 3);
            // Only the start is read: the program's peak is measured from this process's own (a
            // child starts as a copy of it), which must stay small.
            std::ifstream in(target, std::ios::binary);
            std::string head(4096, '\0');
            in.read(head.data(), static_cast<std::streamsize>(head.size()));
            // The 16 header bytes fill 21 characters and part of the 22nd. That final 'g' also
            // takes four bits from the next byte, which is 0 because the block pattern starts at
            // 0.
            EXPECT_NE(head.find("xlink:href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUg"), std::string::npos);
        } else {
            EXPECT_EQ(r.err, "Error applying watermark: \nWatermark image src is larger than 33554432 bytes.\n");
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        std::filesystem::remove(target);
    }
    if (asan) {
        ::setenv("ASAN_OPTIONS", asan, 1);
    } else {
        ::unsetenv("ASAN_OPTIONS");
    }
}

// One path serves as both input and output, so the source must be read before it is replaced. The
// single directory entry expected at the end is that file itself.
TEST_F(SvgpolishCliTest, TargetMayReplaceTheSource) {
    writeText(source, "<svg width=\"1pt\" height=\"1pt\"><path d=\"M 0.123 1\"/></svg>");
    ASSERT_EQ(run({source, source}).exitCode, 0);
    EXPECT_NE(readText(source).find("d=\"M0.12 1\""), std::string::npos);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace svgpolish
