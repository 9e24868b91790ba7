// The command line, exit codes and messages of the built program.

#include "test_support.h"

#include <gtest/gtest.h>

namespace svgpolish {
namespace {

using testing::readText;
using testing::runProgram;
using testing::TempDir;
using testing::writeText;

const std::string kExe = SVGPOLISH_EXE;

class SvgpolishCliTest : public ::testing::Test {
protected:
    testing::RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), kExe);
        return runProgram(args);
    }
    bool xmllintAccepts(const std::string& path) {
        const std::string xmllint = testing::findTool("xmllint");
        if (xmllint.empty()) return true;
        return runProgram({xmllint, "--noout", "--nonet", path}).exitCode == 0;
    }
    TempDir dir;
    std::string source = dir.file("in.svg");
    std::string target = dir.file("out.svg");
};

TEST_F(SvgpolishCliTest, BadCommandLinesPrintUsage) {
    writeText(source, "<svg/>");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {source}, {source, target, "-watermark"}, {source, target, "-svga-not", "-watermark"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out.rfind("Usage: " + kExe + " sourceSvgFile outSvgFile [-svga][-svgb]", 0), 0u) << r.out;
        EXPECT_TRUE(r.out.ends_with("Version v2.4\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(SvgpolishCliTest, LoadFailuresExitNonZeroWithoutTarget) {
    struct Case {
        const char* content;  // nullptr: no source file
        const char* message;
    };
    for (const Case& c : {Case{nullptr, "Failed open file: "}, Case{"<svg><g></svg>", "Malformed xml file: "},
                          Case{"", "Malformed xml file: "}, Case{"<html/>", "Missing svg root element in file: "}}) {
        std::filesystem::remove(source);
        if (c.content) writeText(source, c.content);
        for (const char* option : {"-svga", "-embedRasterImages", "-unknown"}) {
            const auto r = run({source, target, option});
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, std::string(c.message) + source + "\n") << option;
            EXPECT_FALSE(std::filesystem::exists(target)) << option;
        }
    }
}

TEST_F(SvgpolishCliTest, ModesDecideWhitespaceHandling) {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10pt\" height=\"10pt\">\n"
        "<g style=\"fill:red\">\n<path d=\"M 0 0 L 5.12345 5 Z\"/>\n</g>\n<g style=\"fill:red\">\n"
        "<path d=\"M 1 1 L 2 2\"/>\n</g>\n</svg>\n";
    writeText(source, svg);
    struct Case {
        std::vector<std::string> options;
        bool whitespaceKept;
    };
    for (const Case& c : {Case{{}, true}, Case{{"-SVGA"}, true}, Case{{"-x", "-svga"}, false},
                          Case{{"-svgb", "-svga"}, false}, Case{{"-svga", "-watermark", "w.json"}, false}}) {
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
        for (size_t at = out.find("<g "); at != std::string::npos; at = out.find("<g ", at + 1)) ++groups;
        EXPECT_EQ(groups, c.whitespaceKept ? 2u : 1u) << out;
        EXPECT_TRUE(xmllintAccepts(target));
        std::filesystem::remove(target);
    }
}

TEST_F(SvgpolishCliTest, UnwritableTargetFailsWithoutPartialFile) {
    writeText(source, "<svg width=\"1\" height=\"1\"/>");
    const std::string bad = dir.file("no-such-folder/out.svg");
    const auto r = run({source, bad});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Failed write file: " + bad), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(SvgpolishCliTest, TargetMayReplaceTheSource) {
    writeText(source, "<svg width=\"1pt\" height=\"1pt\"><path d=\"M 0.123 1\"/></svg>");
    ASSERT_EQ(run({source, source}).exitCode, 0);
    EXPECT_NE(readText(source).find("d=\"M0.12 1\""), std::string::npos);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace svgpolish
