#include "command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace svgpolish {
namespace {

std::optional<CommandLine> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(SvgpolishCommandLineTest, FirstRecognisedOptionDecides) {
    struct Case {
        std::vector<const char*> args;
        int mode;
        const char* watermark;
        bool embed;
    };
    const Case cases[] = {
        {{"a.svg", "b.svg"}, 0, nullptr, false},
        {{"a.svg", "b.svg", "-svgb", "-svga"}, 2, nullptr, false},
        {{"a.svg", "b.svg", "-other", "-svga"}, 1, nullptr, false},
        {{"a.svg", "b.svg", "-SVGA"}, 0, nullptr, false},
        {{"a.svg", "b.svg", "-watermark", "w.json", "-svga"}, 0, "w.json", false},
        {{"a.svg", "b.svg", "-svga", "-watermark", "w.json"}, 1, nullptr, false},
        {{"a.svg", "b.svg", "-watermark", "-svga"}, 0, "-svga", false},
        {{"a.svg", "b.svg", "-embedRasterImages", "-svga"}, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        const auto cl = parse(c.args);
        ASSERT_TRUE(cl);
        EXPECT_EQ(cl->source, "a.svg");
        EXPECT_EQ(cl->target, "b.svg");
        EXPECT_EQ(cl->mode, c.mode);
        EXPECT_EQ(cl->watermarkFile.has_value(), c.watermark != nullptr);
        if (c.watermark && cl->watermarkFile) {
            EXPECT_EQ(*cl->watermarkFile, c.watermark);
        }
        EXPECT_EQ(cl->embedRasterImages, c.embed);
    }
}

TEST(SvgpolishCommandLineTest, UsageCases) {
    EXPECT_FALSE(parse({}));
    EXPECT_FALSE(parse({"a.svg"}));
    EXPECT_FALSE(parse({"a.svg", "b.svg", "-watermark"}));
    EXPECT_FALSE(parse({"a.svg", "b.svg", "x", "-watermark"}));
}

TEST(SvgpolishCommandLineTest, UsageTextAndProgramFolder) {
    std::ostringstream out;
    writeUsage(out, "bin/Svgpolish");
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("Usage: bin/Svgpolish sourceSvgFile outSvgFile [-svga][-svgb][-watermark watermarkFile]"
                         "[-embedRasterImages] \nWhere \n\tsourceSvgFile",
                         0),
              0u);
    EXPECT_NE(text.find("\n\t-embedRasterImages is a flag"), std::string::npos);
    EXPECT_TRUE(text.ends_with("Embedded image files are removed then.\nVersion v2.4\n"));

    EXPECT_EQ(programFolderOf("C:\\tools\\Svgpolish.exe"), "C:\\tools");
    EXPECT_EQ(programFolderOf("/opt/qvx/bin/Svgpolish"), "/opt/qvx/bin");
    EXPECT_EQ(programFolderOf("Svgpolish"), "Svgpolish");
    EXPECT_EQ(programFolderOf("\\Svgpolish"), "\\Svgpolish");
}

}  // namespace
}  // namespace svgpolish
