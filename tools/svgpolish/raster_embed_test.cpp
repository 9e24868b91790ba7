// The raster-embedding mode of the built program.

#include "svgpolish/common/base64.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace svgpolish {
namespace {

using testing::readText;
using testing::runProgram;
using testing::TempDir;
using testing::writeBytes;
using testing::writeText;

// The path comes from the build as a macro. The tests start that program as a separate process,
// and see only its exit code, its output and the files it leaves.
const std::string kExe = SVGPOLISH_EXE;

// Stubs, not complete images: this mode copies the bytes undecoded and looks only at their start
// to find the media type. With 19, 14 and 13 bytes, both lengths of base64 padding occur.
const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0,
                                   0,    13,  'I', 'H', 'D',  'R',  1,    2,    3};
const std::vector<uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 9, 8, 7};
const std::vector<uint8_t> kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};

// Links go in unescaped, so they must not contain a double quote, '&' or '<'.
std::string svgWithImages(const std::vector<std::string>& links) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100pt\" height=\"100pt\">\n";
    for (const std::string& l : links) s += "  <image width=\"10\" height=\"10\" xlink:href=\"" + l + "\"/>\n";
    return s + "</svg>\n";
}

// The link values of the image elements of a saved file, in order.
std::vector<std::string> links(const std::string& text) {
    std::vector<std::string> out;
    // Matches only attributes in double quotes and returns the values as written, without
    // resolving entities.
    static const std::regex link("xlink:href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// Encodes in one call, while the program feeds a Base64StreamEncoder, so the comparison also
// checks that both agree.
std::string dataUri(const std::string& type, const std::vector<uint8_t>& bytes) {
    return "data:" + type + ";base64," + base64Encode(bytes);
}

class SvgpolishEmbedTest : public ::testing::Test {
protected:
    // target is read at the time of the call, so a test can point it elsewhere first.
    testing::RunResult embed(const std::string& src, const std::string& cwd = {}) {
        return runProgram({kExe, src, target, "-embedRasterImages", "-svga"}, cwd);
    }
    // Must be declared before source and target, whose initialisers use it.
    TempDir dir;
    std::string source = dir.file("page.svg");
    std::string target = dir.file("out.svg");
};

TEST_F(SvgpolishEmbedTest, EmbedsLinkedFilesWithTheirMediaTypeAndDeletesThem) {
    std::filesystem::create_directory(dir.path() / "img");
    writeBytes(dir.file("a.png"), kPng);
    writeBytes(dir.file("img/b.jpg"), kJpeg);
    writeBytes(dir.file("c.gif"), kGif);
    // a.png is linked twice, so files may be deleted only after all links are read. "#local" is
    // treated as a file name and reported. The last link contains "data:image", which is enough
    // for it to be skipped without a message, although a file of that name exists.
    writeText(source, svgWithImages({"a.png", "img/b.jpg", "a.png", "c.gif", "#local", "x-data:image-y.png"}));
    writeBytes(dir.file("x-data:image-y.png"), kPng);
    const auto r = embed(source);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The message ends without a line break, and a link that cannot be opened does not change the
    // exit code.
    EXPECT_EQ(r.out, "Error: unable to open referred image file '#local'");
    const std::vector<std::string> got = links(readText(target));
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], dataUri("image/png", kPng));
    EXPECT_EQ(got[1], dataUri("image/jpeg", kJpeg));
    EXPECT_EQ(got[2], dataUri("image/png", kPng));
    EXPECT_EQ(got[3], dataUri("image/gif", kGif));
    EXPECT_EQ(got[4], "#local");
    EXPECT_EQ(got[5], "x-data:image-y.png");
    for (const char* gone : {"a.png", "img/b.jpg", "c.gif"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(gone))) << gone;
    EXPECT_TRUE(std::filesystem::exists(dir.file("x-data:image-y.png")));
    // No optimisation pass ran in this mode: sizes keep their unit, no background was added.
    EXPECT_NE(readText(target).find("width=\"100pt\""), std::string::npos);
    EXPECT_EQ(readText(target).find("<rect"), std::string::npos);
    const std::string xmllint = testing::findTool("xmllint");
    if (!xmllint.empty()) {
        EXPECT_EQ(runProgram({xmllint, "--noout", target}).exitCode, 0);
    }
}

TEST_F(SvgpolishEmbedTest, LinksLeavingTheFolderAreRefused) {
    TempDir outside;
    writeBytes(outside.file("secret.png"), kPng);
    std::filesystem::create_directory(dir.path() / "sub");
    writeBytes(dir.file("ok.png"), kPng);
    const std::string relativeOut =
        "../" + outside.path().filename().string() + "/secret.png";  // both folders share the temp folder
    // Each link is refused for its own reason: a ".." segment, an absolute path, ".." even where
    // the path ends inside the folder, the same with backslashes, a colon, and a file that does
    // not exist.
    const std::vector<std::string> refused = {
        relativeOut, outside.file("secret.png"), "sub/../ok.png", "sub\\..\\ok.png", "file:ok.png", "missing.png"};
    std::vector<std::string> all = refused;
    all.push_back("ok.png");
    writeText(source, svgWithImages(all));
    const auto r = embed(source);
    EXPECT_EQ(r.exitCode, 0);
    std::string expected;
    // Messages follow one another in document order with nothing between them.
    for (const std::string& l : refused) expected += "Error: unable to open referred image file '" + l + "'";
    EXPECT_EQ(r.out, expected);
    const std::vector<std::string> got = links(readText(target));
    ASSERT_EQ(got.size(), all.size());
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(got[i], refused[i]);
    EXPECT_EQ(got.back(), dataUri("image/png", kPng));
    EXPECT_TRUE(std::filesystem::exists(outside.file("secret.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("ok.png")));
}

TEST_F(SvgpolishEmbedTest, NothingEmbeddedMeansAByteCopy) {
    // The comment and the CRLF after the root element are there because parsing and saving again
    // would not keep the line ending: XML parsers turn CRLF into LF. Equal text thus shows that
    // the source bytes were taken over.
    const std::string text = svgWithImages({"missing.png", "data:image/png;base64,AAAA"}) + "<!-- tail -->\r\n";
    writeText(source, text);
    const auto r = embed(source);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readText(target), text);
}

TEST_F(SvgpolishEmbedTest, SourceWithoutFolderLooksInTheCurrentFolder) {
    writeBytes(dir.file("a.png"), kPng);
    writeText(source, svgWithImages({"a.png"}));
    // A name without a separator gives "./" as the base folder, which resolves against the working
    // directory passed to the child process.
    const auto r = embed("page.svg", dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(links(readText(target)), std::vector<std::string>{dataUri("image/png", kPng)});
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));
}

TEST_F(SvgpolishEmbedTest, LinkToAShortReadingFileIsNotFollowed) {
    // sysfs attributes report a size of a page and deliver a few bytes; reached through a link
    // planted beside the page, such a file is never opened.
    std::string shortFile;
    // Looks for a file whose reported size is larger than what a read delivers; without one on
    // this machine the test is skipped.
    for (const char* f : {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible"})
        if (std::filesystem::exists(f) && std::filesystem::file_size(f) > testing::readText(f).size()) shortFile = f;
    if (shortFile.empty()) GTEST_SKIP() << "no file that reads short";
    std::filesystem::create_symlink(shortFile, dir.file("short.png"));
    writeBytes(dir.file("a.png"), kPng);
    writeText(source, svgWithImages({"short.png", "a.png"}));
    const auto r = embed(source);
    EXPECT_EQ(r.exitCode, 0);
    // The wording tells where it stopped: the open itself fails on the link. Had the file been
    // read, the message would give the number of bytes instead.
    EXPECT_EQ(r.out, "Error: unable to open referred image file 'short.png'");
    EXPECT_EQ(links(readText(target)), (std::vector<std::string>{"short.png", dataUri("image/png", kPng)}));
    // Asks about the link itself, not its target, so it shows that the link was not deleted.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("short.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));
}

TEST_F(SvgpolishEmbedTest, FilesStayWhenTheTargetCannotBeWritten) {
    writeBytes(dir.file("a.png"), kPng);
    writeText(source, svgWithImages({"a.png"}));
    // The image can be read and embedded in memory, but the folder of the target does not exist,
    // so saving fails.
    target = dir.file("no-such-folder/out.svg");
    const auto r = embed(source);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Failed write file: "), std::string::npos);
    // Deletion has to wait for a successful save; otherwise the only copy of the image would be
    // lost here.
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.png")));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(SvgpolishEmbedTest, MalformedSourceDeletesNothing) {
    writeBytes(dir.file("a.png"), kPng);
    // The g element is never closed, so loading fails before a single image is looked at: no
    // target is written and the linked file stays.
    writeText(source, "<svg><image xlink:href=\"a.png\"/><g></svg>");
    const auto r = embed(source);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Malformed xml file: " + source + "\n");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.png")));
}

}  // namespace
}  // namespace svgpolish
