// The service's request checks and text helpers, called directly. Everything that runs a child is
// tested over HTTP against the program (pagepress_http_test).

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include "convert_request_handler.h"
#include "document_attributes_request_handler.h"
#include "framework/testing.h"
#include "pdf_conversion_service.h"
#include "test_support.h"

namespace pagepress {
namespace {

using qvx_service::request_handler_result;
using qvx_service::test_support::temp_folder;
using qvx_service::test_support::write_file;
namespace fs = std::filesystem;

// Builds the expected error reply as exact text, so the member order (number, message, then
// parameter) is part of what the tests compare. Nothing is escaped here, so pass only text that
// needs no JSON escaping. With 480000004, "Parameter is missing" and "data" the result is
// {"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"data"}}};
// without a parameter that member is left out altogether.
std::string error_body(int number, const std::string& message, const std::string& parameter = {}) {
    std::string body =
        "{\"data\":{\"error\":{\"number\":" + std::to_string(number) + ",\"message\":\"" + message + "\"";
    if (!parameter.empty()) body += ",\"parameter\":\"" + parameter + "\"";
    return body + "}}}";
}

// A negative count in a row picks which of the two messages is expected. The upper bound is tried
// on both sides: 2147483647 comes back as INT_MAX, while 2147483648 no longer fits an int and
// raises the parse message. In "12a4 " the token runs to the blank, so the letter makes the whole
// count unusable instead of ending it at 12.
TEST(PagepressText, ParsePageCount) {
    struct test_case {
        std::string text;
        int count;  // -1: "Can't find page count in pdfinfo output", -2: "Can't parse page count"
    };
    const std::vector<test_case> cases = {
        {"Producer:        pdfTeX\nPages:           36\nEncrypted:       no\n", 36},
        {"Title: x\nPages:\t12\r\n", 12},
        {"A: b\nPages: 2147483647\n", INT_MAX},
        {"Pages: 12\nPage size: 612 x 792\n", -1},  // a Pages line only counts after a line feed
        {"Title: x\nPages: 7", -1},                 // nothing ends the number
        {"Title: x\nPageCount\n", -1},
        {"Title: x\nPages: 2147483648\n", -2},
        {"Title: x\nPages: 12a4 \n", -2},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.count >= 0) {
            EXPECT_EQ(parse_page_count(c.text), c.count);
            continue;
        }
        // The exception has no std::exception base and carries its text in message(), so it is
        // caught by its own type and read by hand. ADD_FAILURE covers a call that returns
        // normally; an exception of another type would pass this handler and fail the test in
        // GoogleTest itself.
        try {
            parse_page_count(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const document_attributes_request_handler::exception& e) {
            EXPECT_EQ(e.message(),
                      c.count == -1 ? "Can't find page count in pdfinfo output" : "Can't parse page count");
        }
    }
}

// Replies are compared as whole strings, so a changed member order or an added blank breaks this
// test even where the JSON still means the same.
TEST(PagepressText, Replies) {
    const request_handler_result attributes = make_document_attributes_reply(12);
    EXPECT_EQ(attributes.status, 200);
    EXPECT_EQ(attributes.body, R"({"data":{"pageCount":12,"confidence":100,"password":null,)"
                               R"("contentType":["svg","svga","svgb","png","jpeg","tiff"]}})");

    struct test_case {
        std::string body;
        int status;
        std::string reply;
    };
    // The top level must be one object with nothing after it: an array and an object followed by
    // text both give 480000003, although the array is valid JSON by itself. An absent member gives
    // 480000004 and one of another type 480000007, for "data" as well as for "qvxisVersion".
    const std::vector<test_case> cases = {
        {R"({"data":{"qvxisVersion":"x"}})", 200, R"({"data":{"reravVersion":"1.7.0030.2946"}})"},
        {R"({"data":{}})", 480, error_body(480000004, "Parameter is missing", "qvxisVersion")},
        {R"({"data":{"qvxisVersion":1}})", 480, error_body(480000007, "Parameter has incorrect type", "qvxisVersion")},
        {R"({"data":[]})", 480, error_body(480000007, "Parameter has incorrect type", "data")},
        {R"({})", 480, error_body(480000004, "Parameter is missing", "data")},
        {R"([{"data":{"qvxisVersion":"x"}}])", 480, error_body(480000003, "Data is not a valid JSON")},
        {R"({"data":{"qvxisVersion":"x"}} trailing)", 480, error_body(480000003, "Data is not a valid JSON")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const request_handler_result r = info_request_handler(c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.reply);
    }
}

// Covers how the JSON kinds are written back: strings with their quotes escaped again, integers,
// booleans, null, a nested list, and doubles in the short %g form, so 5.0 comes out as 5. The
// second entry, the number 7, shows that a list entry that is no object is passed through.
TEST(PagepressText, WatermarkOptions) {
    rapidjson::Document marks;
    marks.Parse(R"([{"text":"Draft \"1\"","opacity":0.5,"size":12,"angle":1e-7,"scale":123456789.0,)"
                R"("whole":5.0,"neg":-3,"list":[1,2.25],"on":true,"none":null}, 7])");
    ASSERT_FALSE(marks.HasParseError());
    char big[32], tiny[32];
    // %g keeps six significant digits, so 123456789.0 becomes 1.23457e+08. The expected text is
    // made with the same format because the number of exponent digits is up to the C library.
    std::snprintf(big, sizeof big, "%g", 123456789.0);
    std::snprintf(tiny, sizeof tiny, "%g", 1e-7);
    EXPECT_EQ(make_watermark_options(marks),
              std::string(R"({ "watermarks": [{"text":"Draft \"1\"","opacity":0.5,"size":12,"angle":)") + tiny +
                  R"(,"scale":)" + big + R"(,"whole":5,"neg":-3,"list":[1,2.25],"on":true,"none":null},7] })");
    // The text is the post-processor's input: it must stay JSON.
    rapidjson::Document back;
    back.Parse(make_watermark_options(marks).c_str());
    EXPECT_FALSE(back.HasParseError());
}

// The last path component is the file's name and is not created, so a path without a folder part,
// or directly below the root, succeeds with nothing to make. A regular file in the middle of the
// path makes the call fail. The calls build on each other: folder "a" exists from the third call
// on, and the list of made folders further down depends on that.
TEST(PagepressText, CreateDestinationFolders) {
    temp_folder folder;
    EXPECT_TRUE(create_destination_folders("no-separator.png"));
    EXPECT_TRUE(create_destination_folders("/at-root.png"));
    EXPECT_TRUE(create_destination_folders(folder.file("a/b/c/page.png")));
    EXPECT_TRUE(fs::is_directory(folder.file("a/b/c")));
    EXPECT_TRUE(create_destination_folders(folder.file("a/b/c/page.png")));  // already there
    write_file(folder.file("file"), "x");
    EXPECT_FALSE(create_destination_folders(folder.file("file/sub/page.png")));

    // The folders it made, top down, so that a failed request can remove them again.
    std::vector<std::string> made;
    EXPECT_TRUE(create_destination_folders(folder.file("a/x//y/page.png"), &made));
    // "a" is there already, so only "a/x" and "a/x//y" are listed, with the doubled slash kept as
    // the caller wrote it. A folder that existed before must stay out of the list, or undoing a
    // failed request would try to remove something the request did not make.
    EXPECT_EQ(made, (std::vector<std::string>{folder.file("a/x"), folder.file("a/x//y")}));
    made.clear();
    EXPECT_TRUE(create_destination_folders(folder.file("a/b/c/page.png"), &made));
    EXPECT_TRUE(made.empty());
}

// Calls the two handlers directly, with a log file and a task logger made for each test. Setup
// begins with a logger reset so that nothing from an earlier test remains; teardown drops the task
// before it resets the logger, the reverse of the order in which they were made.
class PagepressRequests : public ::testing::Test {
protected:
    void SetUp() override {
        qvx_service::testing::reset_logger();
        qvx_service::logger::instance().open(folder_.file("log/test.log"), 10, "RERAV");
        task_ = std::make_unique<qvx_service::logger::task_logger>("", "Request", "", 0, 0);
        // One header line is enough of a PDF here, since these requests are refused before
        // anything has to read the document. The plain file named "file" is the obstacle for a
        // destination such as file/sub/page.png.
        write_file(folder_.file("in.pdf"), "%PDF-1.4\n");
        write_file(folder_.file("file"), "x");
    }
    void TearDown() override {
        task_.reset();
        qvx_service::testing::reset_logger();
    }

    // The data is spliced in as raw JSON, which lets a case pass a number or a string where an
    // object belongs. The outer object is added in each call, so a body that is no JSON at all has
    // to go to the handler directly, as the last check on "convert" does.
    request_handler_result convert(const std::string& data) {
        return convert_request_handler("{\"data\":" + data + "}", *task_, folder_.file("tmp"), false, 10000, 8000, {});
    }
    request_handler_result attributes(const std::string& data) {
        return document_attributes_request_handler::handle("{\"data\":" + data + "}", *task_, folder_.file("tmp"),
                                                           10000);
    }

    // Declared before the task and so destroyed after it; the log file lies in this folder.
    temp_folder folder_;
    std::unique_ptr<qvx_service::logger::task_logger> task_;
};

// Every check that comes before a child is started, in the order the checks are made.
TEST_F(PagepressRequests, ConvertRejectsBadRequests) {
    const std::string src = "\"src\":\"" + folder_.file("in.pdf") + "\"";
    const std::string dest = "\"dest\":\"" + folder_.file("out/page.png") + "\"";
    // A complete set of required members. A case appends one optional member to it, so that this
    // member alone is at fault.
    const std::string base = src + ",\"destFormat\":\"png\"," + dest + ",\"pageNumber\":0,\"password\":null";
    struct test_case {
        std::string data;
        int number;
        std::string parameter;
    };
    // Rows that break several rules at once pin down the order of the checks. With /no/such.pdf,
    // format PNG and page -1 the answer is 480000005, so the source comes before both values; with
    // a real source the same request names destFormat, so the format comes before the page.
    // 2147483648 is a type error and not a value error because it does not fit an int, and 1.0 is
    // one because it is written as a real number.
    const std::vector<test_case> cases = {
        {"1", 480000007, "data"},
        {"{}", 480000004, "src"},
        {"{\"src\":1}", 480000007, "src"},
        {"{" + src + "}", 480000004, "destFormat"},
        {"{" + src + ",\"destFormat\":\"png\"}", 480000004, "dest"},
        {"{" + src + ",\"destFormat\":\"png\"," + dest + "}", 480000004, "pageNumber"},
        {"{" + src + ",\"destFormat\":\"png\"," + dest + ",\"pageNumber\":1.0}", 480000007, "pageNumber"},
        {"{" + src + ",\"destFormat\":\"png\"," + dest + ",\"pageNumber\":2147483648}", 480000007, "pageNumber"},
        {"{" + src + ",\"destFormat\":\"png\"," + dest + ",\"pageNumber\":0}", 480000004, "password"},
        {"{" + src + ",\"destFormat\":\"png\"," + dest + ",\"pageNumber\":0,\"password\":5}", 480000007, "password"},
        {"{" + base + ",\"svgMaxImageSize\":\"8000\"}", 480000007, "svgMaxImageSize"},
        // The limit is checked before the source: a bad limit wins over a missing file.
        {"{\"src\":\"/no/such.pdf\",\"destFormat\":\"png\"," + dest +
             ",\"pageNumber\":0,\"password\":null,\"svgMaxImageSize\":-1}",
         480000008, "svgMaxImageSize"},
        {"{\"src\":\"/no/such.pdf\",\"destFormat\":\"PNG\"," + dest + ",\"pageNumber\":-1,\"password\":null}",
         480000005, ""},
        {"{\"src\":\"\",\"destFormat\":\"png\"," + dest + ",\"pageNumber\":0,\"password\":null}", 480000005, ""},
        {"{" + base + ",\"size\":1.5}", 480000007, "size"},
        {"{" + base + ",\"size\":\"100\"}", 480000007, "size"},
        {"{" + src + ",\"destFormat\":\"PNG\"," + dest + ",\"pageNumber\":-1,\"password\":null}", 480000008,
         "destFormat"},
        {"{" + src + ",\"destFormat\":\"png\"," + dest + ",\"pageNumber\":-1,\"password\":null}", 480000008,
         "pageNumber"},
        {"{" + src + ",\"destFormat\":\"png\",\"dest\":\"" + folder_.file("file/sub/page.png") +
             "\",\"pageNumber\":0,\"password\":null}",
         480000009, "dest"},
        {"{" + src + ",\"destFormat\":\"png\",\"dest\":\"\",\"pageNumber\":0,\"password\":null}", 480000009, "dest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const request_handler_result r = convert(c.data);
        EXPECT_EQ(r.status, 480);
        rapidjson::Document body;
        body.Parse(r.body.c_str());
        // This has to hold before the lookups below, because RapidJSON's operator[] asserts on a
        // value that is no object.
        ASSERT_TRUE(body.IsObject()) << r.body;
        const auto& error = body["data"]["error"];
        EXPECT_EQ(error["number"].GetInt(), c.number) << r.body;
        EXPECT_EQ(error.HasMember("parameter") ? error["parameter"].GetString() : "", c.parameter) << r.body;
    }
    EXPECT_EQ(
        convert("{\"src\":\"/no/such.pdf\",\"destFormat\":\"png\"," + dest + ",\"pageNumber\":0,\"password\":null}")
            .body,
        error_body(480000005, "Source file not found"));
    EXPECT_EQ(convert_request_handler("nonsense", *task_, folder_.path(), false, 1000, 0, {}).body,
              error_body(480000003, "Data is not a valid JSON"));
}

TEST_F(PagepressRequests, DocumentAttributesRejectsBadRequests) {
    const std::string src = "\"src\":\"" + folder_.file("in.pdf") + "\"";
    struct test_case {
        std::string data;
        int number;
        std::string parameter;
    };
    // The password has to be present even when there is none: null passes, leaving it out gives
    // 480000004 and false gives 480000007. The confidence must be an integer, so 0.5 and the
    // string "100" are both type errors. With these members in order, a file that is not there
    // gives 480000005 without a parameter.
    const std::vector<test_case> cases = {
        {"\"x\"", 480000007, "data"},
        {"{\"confidence\":0,\"password\":null}", 480000004, "src"},
        {"{\"src\":[],\"confidence\":0,\"password\":null}", 480000007, "src"},
        {"{" + src + ",\"password\":null}", 480000004, "confidence"},
        {"{" + src + ",\"confidence\":0.5,\"password\":null}", 480000007, "confidence"},
        {"{" + src + ",\"confidence\":\"100\",\"password\":null}", 480000007, "confidence"},
        {"{" + src + ",\"confidence\":0}", 480000004, "password"},
        {"{" + src + ",\"confidence\":0,\"password\":false}", 480000007, "password"},
        {"{\"src\":\"" + folder_.file("missing.pdf") + "\",\"confidence\":0,\"password\":null}", 480000005, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const request_handler_result r = attributes(c.data);
        EXPECT_EQ(r.status, 480);
        rapidjson::Document body;
        body.Parse(r.body.c_str());
        ASSERT_TRUE(body.IsObject()) << r.body;
        const auto& error = body["data"]["error"];
        EXPECT_EQ(error["number"].GetInt(), c.number) << r.body;
        EXPECT_EQ(error.HasMember("parameter") ? error["parameter"].GetString() : "", c.parameter) << r.body;
    }
}

}  // namespace
}  // namespace pagepress
