// The watermark step as the program drives it: options file in, exit status and error text out.

#include "svgpolish/watermarks/watermark_step.h"

#include "svgpolish/common/xml_text.h"
#include "svgpolish/watermarks/fixture/svg_fixture.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOMNodeList.hpp>

#include <sstream>
#include <sys/stat.h>

namespace svgpolish::watermarks {
namespace {

using fixture::letterPage;
using fixture::SvgDoc;
using fixture::TempDir;

// Drives the step through its public function and looks at the three things a caller can see: the
// status, the error text and the document.
class WatermarkStepTest : public ::testing::Test {
protected:
    // Writes the JSON as it stands, with no wrapping, so that broken files and unusual top-level
    // values can be tested too.
    int run(SvgDoc& doc, const std::string& optionsJson) {
        return runFile(doc, dir_.write("options.json", optionsJson).string());
    }
    int runFile(SvgDoc& doc, const std::string& path) {
        // Cleared per run, so each comparison sees the messages of that run alone, and an empty
        // string proves that nothing was printed.
        err_.str("");
        return applyWatermarkFile(doc.document(), path, err_);
    }
    static std::size_t count(const SvgDoc& doc, const char16_t* tag) {
        return doc.document()->getElementsByTagName(tag)->getLength();
    }

    fixture::XercesGuard xerces_;
    TempDir dir_;
    std::ostringstream err_;
};

// One row of the failure tables: a label for the test trace, the complete options file, and the
// message expected after the common prefix.
struct FailureCase {
    const char* what;
    std::string json;
    std::string message;
};

// Every value error is found before anything is drawn: the document is left exactly as it was.
TEST_F(WatermarkStepTest, BadOptionsFailWithTheirMessageAndLeaveTheDocumentUntouched) {
    const std::string text = R"({"type":"text","text":"A"})";
    // The offsets count bytes from 0: the unclosed array is noticed at its end, after 41 bytes,
    // and the stray second object starts at 18, behind 17 bytes and a blank. Type and alignment
    // names are case-sensitive, and "center" is valid horizontally only. A colour needs "#" and
    // six upper-case hex digits in its first seven characters. Several bad entries follow or
    // precede good ones, which must not be drawn either.
    const FailureCase cases[] = {
        {"unclosed array", R"({"watermarks":[{"type":"text","text":"A"})",
         "Failed to parse invalid watermark options file: Error: 'Missing a comma or ']' after an array "
         "element.' at file offset 41."},
        {"empty file", "",
         "Failed to parse invalid watermark options file: Error: 'The document is empty.' at file offset 0."},
        {"trailing value", R"({"watermarks":[]} {})",
         "Failed to parse invalid watermark options file: Error: 'The document root must not be followed by "
         "other values.' at file offset 18."},
        {"type with a capital", R"({"watermarks":[{"type":"Text","text":"A"}]})", "Unrecognized watermark type."},
        {"unknown type after a good one", R"({"watermarks":[)" + text + R"(,{"type":"stamp"}]})",
         "Unrecognized watermark type."},
        {"horizontalAlign", R"({"watermarks":[{"type":"text","text":"A","horizontalAlign":"Left"}]})",
         "Invalid watermark horizontalAlign value."},
        {"verticalAlign", R"({"watermarks":[{"type":"image","verticalAlign":"center"}]})",
         "Invalid watermark verticalAlign value."},
        {"opacity above 1 in the second of three",
         R"({"watermarks":[)" + text + R"(,{"type":"text","text":"B","opacity":1.5},)" + text + "]}",
         "Invalid watermark opacity value."},
        {"opacity below 0", R"({"watermarks":[{"type":"diagonalText","text":"A","opacity":-0.01}]})",
         "Invalid watermark opacity value."},
        {"autoSize", R"({"watermarks":[{"type":"image","src":"x.png","autoSize":"cover"}]})",
         "Invalid watermark autoSize value."},
        {"scale", R"({"watermarks":[{"type":"image","src":"x.png","scale":1.01}]})",
         "Invalid watermark image scale value."},
        {"lower-case colour", R"({"watermarks":[{"type":"text","text":"A","color":"#ff0000"}]})",
         "Invalid watermark color value."},
        {"six-character colour", R"({"watermarks":[{"type":"text","text":"A","color":"#FF000"}]})",
         "Invalid watermark color value."},
        {"colour without #", R"({"watermarks":[{"type":"diagonalText","text":"A","color":"FF00000"}]})",
         "Invalid watermark color value."},
        {"colour with a non-digit among the first seven",
         R"({"watermarks":[{"type":"text","text":"A","color":"#FF00G000"}]})", "Invalid watermark color value."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        SvgDoc doc(letterPage());
        // The serialized text serves as the snapshot; comparing it afterwards would reveal any
        // added element or changed attribute.
        const std::string before = doc.serialize();
        EXPECT_EQ(run(doc, c.json), 2);
        // The message stands on a line of its own after the prefix, which is the format used for
        // standard exceptions.
        EXPECT_EQ(err_.str(), "Error applying watermark: \n" + c.message + "\n");
        EXPECT_EQ(doc.serialize(), before);
    }
}

// An unreadable path gives a short fixed message without the path in it, unlike a parse error,
// which carries the reason and the offset.
TEST_F(WatermarkStepTest, MissingOptionsFileFails) {
    SvgDoc doc(letterPage());
    EXPECT_EQ(runFile(doc, (dir_.path() / "absent.json").string()), 2);
    EXPECT_EQ(err_.str(), "Error applying watermark: \nFailed to open watermark options file.\n");
    // A command line with "-watermark" directly before "-svga" names a file "-svga".
    EXPECT_EQ(runFile(doc, "-svga"), 2);
    EXPECT_EQ(err_.str(), "Error applying watermark: \nFailed to open watermark options file.\n");
}

// Failures found while drawing: the step fails with the message; the caller then saves nothing.
TEST_F(WatermarkStepTest, DrawingFailuresReportTheirMessage) {
    const auto textFile = dir_.write("notes.txt", "not an image at all\n");
    const auto emptyFile = dir_.write("empty.png", "");
    // Nobody ever writes to it: opening it for reading would wait for ever.
    const auto fifo = dir_.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A PNG signature, then 200 MB that are never read (the file is sparse).
    const auto huge = dir_.write("huge.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    // Extends the file far past the limit of 33554432 bytes, which is 32 * 1024 * 1024. The
    // signature at its start is a valid one, so the size is what gets it refused.
    std::filesystem::resize_file(huge, 200'000'000);
    const FailureCase cases[] = {
        {"text member missing", R"({"watermarks":[{"type":"text"}]})", "No text provided for watermark."},
        {"text only carriage returns", R"({"watermarks":[{"type":"text","text":"\r\r"}]})",
         "No text provided for watermark."},
        {"diagonal text empty", R"({"watermarks":[{"type":"diagonalText","text":""}]})",
         "No text provided for watermark."},
        {"text only non-characters", R"({"watermarks":[{"type":"text","text":"\ufffe\uffff\ufffe"}]})",
         "No text provided for watermark."},
        {"diagonal text only non-characters and controls",
         R"({"watermarks":[{"type":"diagonalText","text":"\uffff\u0001\ufffe"}]})", "No text provided for watermark."},
        {"src missing", R"({"watermarks":[{"type":"image"}]})", "Invalid watermark image src."},
        {"src not found", R"({"watermarks":[{"type":"image","src":")" + (dir_.path() / "none.png").string() + R"("}]})",
         "Invalid watermark image src."},
        {"src is a directory", R"({"watermarks":[{"type":"image","src":")" + dir_.path().string() + R"("}]})",
         "Invalid watermark image src."},
        {"src is not an image", R"({"watermarks":[{"type":"image","src":")" + textFile.string() + R"("}]})",
         "Invalid watermark image src."},
        {"src is empty", R"({"watermarks":[{"type":"image","src":")" + emptyFile.string() + R"("}]})",
         "Invalid watermark image src."},
        {"src is a device", R"({"watermarks":[{"type":"image","src":"/dev/zero"}]})", "Invalid watermark image src."},
        {"src is a pipe", R"({"watermarks":[{"type":"image","src":")" + fifo.string() + R"("}]})",
         "Invalid watermark image src."},
        {"src beyond the size cap", R"({"watermarks":[{"type":"image","src":")" + huge.string() + R"("}]})",
         "Watermark image src is larger than 33554432 bytes."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh page per case, because a failure while drawing may leave elements behind. For
        // the same reason the document is not compared with its earlier state here, as it is for
        // bad option values.
        SvgDoc doc(letterPage());
        EXPECT_EQ(run(doc, c.json), 2);
        EXPECT_EQ(err_.str(), "Error applying watermark: \n" + c.message + "\n");
        // Nothing of the page content leaks into the document.
        EXPECT_EQ(doc.serialize().find("not an image"), std::string::npos);
    }
}

// Unexpected shapes count as "no watermarks" and not as errors: a missing member, an object in
// place of the array, or an array at the top level. Inside the array, entries that are not
// objects, or whose "type" is absent or not a string, are passed over one by one.
TEST_F(WatermarkStepTest, FilesWithoutWatermarksDrawNothing) {
    const char* files[] = {
        R"({"watermarks":[]})",
        R"({})",
        R"({"watermarks":{"type":"text","text":"A"}})",
        R"([{"type":"text","text":"A"}])",
        R"({"watermarks":[1,"text",null,[],{"text":"A"},{"type":5,"text":"A"}]})",
    };
    for (const char* json : files) {
        SCOPED_TRACE(json);
        SvgDoc doc(letterPage());
        const std::string before = doc.serialize();
        EXPECT_EQ(run(doc, json), 0);
        EXPECT_EQ(err_.str(), "");
        // Status 0 tells the caller to save, so the page must come out exactly as it went in.
        EXPECT_EQ(doc.serialize(), before);
    }
}

// When a member name occurs twice, the first one counts. This holds for "text" inside an entry and
// for "watermarks" itself: the empty second array does not cancel the first.
TEST_F(WatermarkStepTest, EntriesWithoutTypeAreSkippedAndTheRestDrawnInOrder) {
    SvgDoc doc(letterPage());
    ASSERT_EQ(run(doc, R"({"watermarks":[{"text":"skipped"},)"
                       R"({"type":"text","text":"first","text":"ignored duplicate"},)"
                       R"({"type":"diagonalText","text":"second"}],"watermarks":[]})"),
              0);
    const std::string out = doc.serialize();
    EXPECT_EQ(out.find("skipped"), std::string::npos);
    EXPECT_EQ(out.find("ignored duplicate"), std::string::npos);
    // The angle brackets tie the match to complete element content, so the words are not found
    // inside something else.
    const auto first = out.find(">first<");
    const auto second = out.find(">second<");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // Later siblings are painted over earlier ones in SVG, so the order in the file is also the
    // stacking order.
    EXPECT_LT(first, second);
    // Drawn after (above) the page content, as the last children of the root.
    EXPECT_LT(out.find("<g id=\"surface1\"/>"), first);
    // Two text elements from three entries: the one without a type has left no trace.
    EXPECT_EQ(count(doc, u"text"), 2u);
}

// The root is in the SVG namespace but has a prefix, and the lookup compares the full tag name
// with "svg", so it is not accepted.
TEST_F(WatermarkStepTest, DocumentWhoseRootIsNotSvg) {
    SvgDoc doc("<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"612\" height=\"792\"/>");
    // With no watermark to draw, nobody looks at the root, and the step succeeds.
    EXPECT_EQ(run(doc, R"({"watermarks":[]})"), 0);
    EXPECT_EQ(run(doc, R"({"watermarks":[{"type":"text","text":"A"}]})"), 2);
    EXPECT_EQ(err_.str(), "Error applying watermark: \nInvalid svg document element.\n");
    // A null document is handled like a wrong root. This call bypasses run(), so its message is
    // appended to the previous one in the stream, and only the status is checked.
    EXPECT_EQ(applyWatermarkFile(nullptr,
                                 dir_.write("o.json", R"({"watermarks":[{"type":"text","text":"A"}]})").string(), err_),
              2);
}

// A hostile options file nested far deeper than any real one is read without exhausting the stack.
TEST_F(WatermarkStepTest, DeeplyNestedOptionsFile) {
    // Deep enough that a parser calling itself once per level would be likely to run out of stack.
    const std::size_t depth = 200000;
    SvgDoc doc(letterPage());
    // Properly closed, this is a valid file: the outer array holds one entry, which is an array
    // and not an object, so it is skipped and nothing is drawn.
    EXPECT_EQ(run(doc, R"({"watermarks":)" + std::string(depth, '[') + std::string(depth, ']') + "}"), 0);
    // The same depth without the closing brackets checks that the error path copes with it too.
    EXPECT_EQ(run(doc, R"({"watermarks":)" + std::string(depth, '[')), 2);
    // Only the fixed start of the message is compared; the parser's reason and the offset are left
    // open.
    EXPECT_NE(err_.str().find("Failed to parse invalid watermark options file: Error: '"), std::string::npos);
}

}  // namespace
}  // namespace svgpolish::watermarks
