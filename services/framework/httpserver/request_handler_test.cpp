/*
 * Checks how an HTTP request turns into a reply and a run of log records. Tables of cases go
 * through url_decode, decode_route, open_task_logger or a request_handler built with a synchronous
 * or an asynchronous callback. The outcome is then read from the reply, from what the callback
 * captured and from the log file in a temporary folder. The logger is reached through
 * logger::instance() and so is shared, which is why the fixture resets it around its tests. A task
 * logger writes its "taskEnd" record when it is destroyed, so tests that count records either
 * reset the task first or allow for the record still to come.
 */
#include "framework/httpserver/request_handler.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "framework/testing.h"
#include "test_support.h"

namespace qvx_service::httpserver {
namespace {

using test_support::read_lines;
using test_support::temp_folder;

// Strips the header and the closing brace from a log line, so that records compare without header
// values that vary from run to run. For {"taskid":3,"msg":"x"} the comma after 3 is found and
// "msg":"x" is returned. The first "taskid" is the header's; one inside "parent" comes later in
// the line. A line with nothing after the header gives an empty string.
std::string own_members(const std::string& line) {
    // Everything after the header's last member ("taskid":N).
    const std::size_t at = line.find("\"taskid\":");
    const std::size_t comma = line.find(',', at);
    return comma == std::string::npos ? "" : line.substr(comma + 1, line.size() - comma - 2);
}

// Gives a test a log file of its own and helpers to build requests and read records back. The
// logger outlives a test, so state left in it would otherwise reach the next one.
class RequestHandlerTest : public ::testing::Test {
protected:
    // The reset comes before open, so the file is opened on a logger that holds nothing from an
    // earlier test.
    void SetUp() override {
        qvx_service::testing::reset_logger();
        logger::instance().open(folder_.file("req.log"), 10, "RERAV");
    }
    // Runs before folder_ is destroyed, so the logger is reset while the folder of its file still
    // exists.
    void TearDown() override { qvx_service::testing::reset_logger(); }

    // Reads the whole file anew at each call. Tests with several cases therefore take the size
    // before a request and look only at the records past it.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const auto& line : read_lines(folder_.file("req.log"))) out.push_back(own_members(line));
        return out;
    }

    // Builds a request that the handler accepts unless a test replaces a part of it. The default
    // parent headers and the port in Host come back in the first log record: pid 4242, taskid 17
    // and port 8085.
    static request post(const std::string& uri, const std::string& body,
                        std::vector<header> headers = {{"Zentrova-Gid", "g"},
                                                       {"Zentrova-Parent-Name", "viewer"},
                                                       {"Zentrova-Parent-Pid", "4242"},
                                                       {"Zentrova-Parent-Taskid", "17"},
                                                       {"Host", "localhost:8085"}}) {
        request req;
        req.method = "POST";
        req.uri = uri;
        req.headers = std::move(headers);
        req.content = body;
        return req;
    }

    temp_folder folder_;
};

// On failure the output keeps what was decoded before the bad escape: "ab%" gives false and "ab".
// Two characters must follow '%', but they are read as a signed hexadecimal number rather than as
// two strict digits, which is why "%+A" gives byte 10 and "% 9" gives byte 9.
TEST(UrlDecode, Escapes) {
    struct {
        const char* in;
        bool ok;
        std::string out;
    } cases[] = {
        {"/RERAV/con%76ert", true, "/RERAV/convert"},
        {"/a+b", true, "/a b"},
        {"%41%4a%4A", true, "AJJ"},
        {"%4G", true, "\x04"},  // a stream read takes the digits from the start
        {"%+A", true, "\x0A"},
        {"%-1", true, "\xFF"},  // the low byte of -1
        {"% 9", true, "\x09"},
        {"%G4", false, ""},
        {"a%4", false, "a"},  // fewer than two bytes after '%'
        {"ab%", false, "ab"},
        {"x%zz/y", false, "x"},
        {"%00", true, std::string(1, '\0')},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that url_decode replaces the output rather than
        // appending to it, even for an empty input.
        std::string out = "stale";
        EXPECT_EQ(url_decode(c.in, out), c.ok) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// The prefix has to be the whole first segment, in the same case and followed by a slash: "/RERAV"
// and "/RERAVX/info" do not match. What follows that one slash is the route unchanged, with its
// query or a second slash, so "/RERAV//convert" gives "/convert".
TEST_F(RequestHandlerTest, DecodeRouteSplitsPrefix) {
    struct {
        const char* path;
        bool matches;
        const char* route;
    } cases[] = {
        {"/RERAV/info", true, "info"},
        {"/RERAV/convert?x=1", true, "convert?x=1"},
        {"/RERAV/", true, ""},
        {"/RERAV//convert", true, "/convert"},
        {"/RERAV/a/b", true, "a/b"},
        {"/rerav/convert", false, ""},
        {"/RERAV", false, ""},
        {"/", false, ""},
        {"", false, ""},
        {"RERAV/info", false, ""},
        {"/RERAVX/info", false, ""},
        {"//RERAV/info", false, ""},
    };
    // The callback succeeds for whatever route it gets, so a 404 below can come only from the
    // routing in front of it.
    request_handler handler(
        "RERAV",
        [](const std::string&, const std::string&, logger::task_logger&) {
            return request_handler_result::success(R"({"data":{}})");
        },
        nullptr);
    for (const auto& c : cases) {
        const request_route decoded = decode_route(c.path, "RERAV");
        EXPECT_EQ(decoded.status, c.matches ? request_route::found : request_route::other_prefix) << c.path;
        EXPECT_EQ(decoded.route, c.route) << c.path;
        // Only the paths that do not match go through the whole handler; the matching ones are
        // checked on decode_route alone.
        if (!c.matches) {
            // A path outside the prefix is answered 404 with an empty body.
            reply rep;
            std::string route;
            std::unique_ptr<logger::task_logger> task;
            handler.handle_request(post(c.path, "{}"), rep, route, task);
            EXPECT_EQ(rep.status, 404) << c.path;
            EXPECT_TRUE(rep.content.empty()) << c.path;
        }
    }
}

// The network side decodes the route once (is_control_request) and the worker uses it: the replies
// and the route the handler sees are those of a request decoded by the worker alone.
TEST_F(RequestHandlerTest, RouteDecodedBeforehandRoutesAlike) {
    std::string seen_route;
    request_handler handler(
        "RERAV",
        [&](const std::string& route, const std::string&, logger::task_logger&) {
            seen_route = route;
            return request_handler_result::success(R"({"data":{}})");
        },
        nullptr);
    // Escapes are decoded before the prefix is split off, so "/RERAV%2Finfo" reaches the route
    // "info". A control request is recognised by its whole decoded route: "in%66o" counts, "info
    // x" does not. The last two rows never reach the callback and expect an empty route.
    const struct {
        const char* uri;
        bool control;
        int status;
        const char* route;
    } cases[] = {
        {"/RERAV/in%66o", true, 200, "info"},    {"/RERAV/info+x", false, 200, "info x"},
        {"/RERAV/a/b%2Fc", false, 200, "a/b/c"}, {"/RERAV%2Finfo", true, 200, "info"},
        {"/OTHER/info", false, 404, ""},         {"/RERAV/in%zzfo", false, 480, ""},
    };
    for (const auto& c : cases) {
        std::string replies[2];
        // The first pass leaves the decoding to handle_request, the second calls
        // is_control_request before it. The bool also serves as the index into replies, so both
        // bodies can be compared afterwards.
        for (const bool beforehand : {false, true}) {
            // A new request for each pass keeps a route decoded in one pass from being found in
            // the other.
            request req = post(c.uri, "{}");
            if (beforehand) {
                EXPECT_EQ(handler.is_control_request(req), c.control) << c.uri;
            }
            // A refused request does not call the callback, so without this the route of the
            // previous case would still be here and the comparison with "" would fail.
            seen_route.clear();
            reply rep;
            std::string route;
            std::unique_ptr<logger::task_logger> task;
            handler.handle_request(req, rep, route, task);
            EXPECT_EQ(rep.status, c.status) << c.uri;
            EXPECT_EQ(seen_route, c.route) << c.uri;
            replies[beforehand] = rep.content;
        }
        EXPECT_EQ(replies[0], replies[1]) << c.uri;
    }
}

TEST_F(RequestHandlerTest, AcceptedRequestRecordsInOrder) {
    std::string seen_route, seen_body;
    request_handler handler(
        "RERAV",
        [&](const std::string& route, const std::string& body, logger::task_logger& task) {
            seen_route = route;
            seen_body = body;
            task.log_message(30, "handler");
            return request_handler_result::success(R"({"data":{"reravVersion":"1.2"}})");
        },
        nullptr);
    // The escape in the path and the password show where the log and the callback differ. The log
    // keeps the path as it was sent and masks the password, while the callback gets the decoded
    // route and the unchanged body.
    const request req = post("/RERAV/in%66o", R"({"data":{"src":"a.pdf","password":"secret","n":[1]}})");
    reply rep;
    std::string route;
    std::unique_ptr<logger::task_logger> task;
    handler.handle_request(req, rep, route, task);
    EXPECT_EQ(rep.status, 200);
    EXPECT_EQ(rep.content, R"({"data":{"reravVersion":"1.2"}})");
    EXPECT_EQ(seen_route, "info");
    EXPECT_EQ(seen_body, req.content);  // the handler sees the password
    // Sending is outside handle_request, so the test reports it itself; the "resSent" record
    // depends on this call.
    task->log_response_sent();
    // Destroying the task writes "taskEnd", so this has to come before the log is read.
    task.reset();
    // Seven records are expected. The first two literals have no comma between them and join into
    // one string, because "taskBegin" and "reqAccepted" stand in the same record.
    EXPECT_EQ(records(),
              (std::vector<std::string>{
                  R"("taskBegin":true,"taskName":"Request","parent":{"name":"viewer","pid":4242,"taskid":17},)"
                  R"("reqAccepted":true,"req":{"method":"POST","port":8085,"path":"/RERAV/in%66o"})",
                  R"("reqInput":{"src":"a.pdf","password":"********","n":[1]})",
                  R"("msg":"handler")",
                  R"("resOutput":{"data":{"reravVersion":"1.2"}})",
                  R"("resSentPart":{"statusCode":200,"message":"HTTP/1.0 200 OK\r\n"})",
                  R"("resSent":true)",
                  R"("taskEnd":true)",
              }));
    const auto lines = read_lines(folder_.file("req.log"));
    // Read from the raw line, since records() has cut the header away. The gid is the value of the
    // Zentrova-Gid header.
    EXPECT_NE(lines[0].find(R"({"gid":"g","name":"RERAV",)"), std::string::npos);
}

// Successful replies often repeat their body: each reply still gets its own body's output record,
// and a body that is not one JSON object is refused after one that was.
TEST_F(RequestHandlerTest, EachSuccessfulBodyGetsItsOwnOutputRecord) {
    const std::string one = R"({"data":{"v":"1"}})";
    // The blanks in this body tell two things apart: the reply must carry them as they are, while
    // the output record holds the compact form.
    const std::string two = R"({ "data" : { "v" : "2" } })";
    const std::string large = R"({"data":{"text":")" + std::string(5000, 'x') + R"("}})";
    const std::string refused =
        R"("resOutput":{"data":{"error":{"number":580000001,"message":"Internal service error"}}})";
    // The order of the rows matters, because each one checks what the row before may have left
    // behind. A remembered result that was not renewed would show up as the wrong "resOutput" in
    // the next row.
    const struct {
        std::string body;
        int status;
        std::string output;  // the output record's member
    } cases[] = {
        {one, 200, R"("resOutput":{"data":{"v":"1"}})"},
        {one, 200, R"("resOutput":{"data":{"v":"1"}})"},  // the same again
        {two, 200, R"("resOutput":{"data":{"v":"2"}})"},  // another after it
        {"not json", 580, refused},                       // refused after a good one
        {one, 200, R"("resOutput":{"data":{"v":"1"}})"},  // the first again after a refusal
        {large, 200, R"("resOutput":)" + large},          // one too large to keep
        {one, 200, R"("resOutput":{"data":{"v":"1"}})"},
        {"[1]", 580, refused},  // JSON, but no object
        {two, 200, R"("resOutput":{"data":{"v":"2"}})"},
    };
    std::size_t next = 0;
    // The callback holds next by reference, so it returns the body of the row the loop has reached
    // without being built again.
    request_handler handler(
        "RERAV",
        [&](const std::string&, const std::string&, logger::task_logger&) {
            return request_handler_result::success(cases[next].body);
        },
        nullptr);
    for (; next < std::size(cases); ++next) {
        const auto& c = cases[next];
        // The log grows over the rows, so this count marks where the records of the current
        // request begin.
        const std::size_t before = records().size();
        reply rep;
        std::string route;
        std::unique_ptr<logger::task_logger> task;
        handler.handle_request(post("/RERAV/x", "{}"), rep, route, task);
        task.reset();
        EXPECT_EQ(rep.status, c.status) << next;
        // The records are read once after the request; those from before onwards belong to this
        // row, and of them only the ones starting with "resOutput" are kept.
        const auto r = records();
        std::vector<std::string> outputs;
        for (std::size_t i = before; i < r.size(); ++i)
            if (r[i].rfind(R"("resOutput")", 0) == 0) outputs.push_back(r[i]);
        // For a refused body the reply holds the internal error and not the callback's text, so
        // only successful rows compare the content.
        if (c.status == 200) {
            EXPECT_EQ(rep.content, c.body) << next;
        }
        // Comparing with a list of one also fails when the record is missing or written twice.
        EXPECT_EQ(outputs, std::vector<std::string>{c.output}) << next;
    }
}

TEST_F(RequestHandlerTest, RequestInputOnlyForAnObjectDataMember) {
    // A body that cannot be logged is no reason to refuse the request: open_task_logger returns
    // true for every row. The last row has a zero byte after its object, and what follows that
    // byte does not keep "data" from being logged.
    struct {
        std::string body;
        bool logged;
    } cases[] = {
        {R"({"data":{}})", true},
        {R"([{"data":{}}])", false},
        {"42", false},
        {"not json", false},
        {R"({"data":[1]})", false},
        {R"({"other":{}})", false},
        {std::string(R"({"data":{}})") + '\0' + "junk", true},
    };
    for (const auto& c : cases) {
        // The task is still alive when the log is read, so "taskEnd" is not there yet. Opening
        // adds one record, and a second only if the input is logged.
        const std::size_t before = records().size();
        std::unique_ptr<logger::task_logger> task;
        EXPECT_TRUE(open_task_logger(post("/RERAV/x", c.body), task));
        const auto r = records();
        ASSERT_GE(r.size(), before + 1);
        EXPECT_EQ(r.size() == before + 2 && r.back() == R"("reqInput":{})", c.logged) << c.body;
        // Writes "taskEnd" now, so that it is counted in the next row's before and not among that
        // row's own records.
        task.reset();
    }
}

// A large input is shown cut: the record stays one JSON line whose "reqInput" is at most
// max_logged_input_bytes, begins as the whole input's compact text does (the rest closed), and says
// how many bytes it leaves out; the password stays masked and no byte that is not UTF-8 gets
// through.
TEST_F(RequestHandlerTest, LargeRequestInputIsCutWithItsCount) {
    const std::size_t limit = max_logged_input_bytes;
    // Three times the limit, so a member holding it has to be cut wherever it stands in the input.
    const std::string big(3 * limit, 'a');
    std::string many;
    // Builds "k0":0,"k1":1 and so on up to k1999, without the braces. The input then goes over the
    // limit by its number of members and not by one long value.
    for (int i = 0; i < 2000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    // The two rows at the border count the text around the string: {"s":" and "} take 6 + 2 = 8
    // bytes. With limit - 8 letters the input is exactly limit bytes long and stays whole; with
    // limit - 7 it is one byte longer and is cut.
    struct {
        const char* what;
        std::string data;  // the "data" member's text
        bool cut;
        bool fills = true;  // a cut input fills the limit but for the few bytes that close it
    } cases[] = {
        {"small", R"({"src":"a.pdf","n":[1,2.5,true,null]})", false},
        {"exactly the limit", R"({"s":")" + std::string(limit - 8, 'b') + R"("})", false},
        {"one byte over", R"({"s":")" + std::string(limit - 7, 'b') + R"("})", true},
        {"a long string", R"({"src":")" + big + R"(","dest":"/tmp/x"})", true},
        {"password after a long string", R"({"s":")" + big + R"(","password":"secret"})", true},
        {"password before a long string", R"({"password":"secret","s":")" + big + R"("})", true},
        {"escapes",
         R"({"s":")" +
             [] {
                 std::string e;
                 for (int i = 0; i < 2000; ++i) e += "\\\"\\\\\\n\\u0001";
                 return e;
             }() +
             R"("})",
         true},
        {"multi-byte characters",
         R"({"s":")" +
             [] {
                 std::string e;
                 for (int i = 0; i < 3000; ++i) e += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
                 return e;
             }() +
             R"("})",
         true},
        {"bytes that are not UTF-8", R"({"s":")" + std::string(3000, '\xFF') + R"("})", true},
        {"many members", "{" + many + "}", true},
        {"nested arrays", R"({"a":)" + std::string(200, '[') + "\"" + big + "\"" + std::string(200, ']') + "}", true},
        {"a long key", R"({")" + big + R"(":1})", true, false},  // a key without its value is no JSON
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = records().size();
        std::unique_ptr<logger::task_logger> task;
        ASSERT_TRUE(open_task_logger(post("/RERAV/x", R"({"data":)" + c.data + "}"), task));
        task.reset();
        const auto lines = read_lines(folder_.file("req.log"));
        // Three lines come from each row: the begin record, the input record and, since the task
        // is already gone, the end record. The input is therefore at before + 1.
        ASSERT_EQ(lines.size(), before + 3);
        const std::string& line = lines[before + 1];
        rapidjson::Document record;
        // Parses the whole line, header included, so a cut that left a string or bracket open
        // would fail here.
        record.Parse(line.data(), line.size());
        ASSERT_FALSE(record.HasParseError()) << line.substr(0, 200);
        ASSERT_TRUE(record.HasMember("reqInput"));
        rapidjson::StringBuffer shown_buffer;
        rapidjson::Writer<rapidjson::StringBuffer> shown_writer(shown_buffer);
        // Writing the parsed value out again gives compact text from the same writer that makes
        // the reference below, so the two can be compared byte by byte.
        record["reqInput"].Accept(shown_writer);
        const std::string shown(shown_buffer.GetString(), shown_buffer.GetSize());

        rapidjson::Document data;
        data.Parse(c.data.data(), c.data.size());
        ASSERT_FALSE(data.HasParseError());
        // The reference is masked in the same way as the log. Otherwise the prefix and the count
        // of left-out bytes would differ by the length of the password.
        if (data.HasMember("password")) data["password"].SetString("********");
        rapidjson::StringBuffer whole_buffer;
        rapidjson::Writer<rapidjson::StringBuffer> whole_writer(whole_buffer);
        data.Accept(whole_writer);
        std::string whole(whole_buffer.GetString(), whole_buffer.GetSize());
        if (std::string_view(c.what) == "bytes that are not UTF-8") {
            // The log writes each such byte as U+FFFD.
            std::string replaced;
            // Each replaced byte becomes three, so the sizes compared below are those of the text
            // as logged: 3000 such bytes count as 9000.
            for (char ch : whole) replaced += ch == '\xFF' ? std::string("\xEF\xBF\xBD") : std::string(1, ch);
            whole = replaced;
        }
        // Searches the whole line and not only "reqInput", and holds whether the password stands
        // before the cut or after it.
        EXPECT_EQ(line.find("secret"), std::string::npos);
        if (!c.cut) {
            EXPECT_EQ(shown, whole);
            EXPECT_FALSE(record.HasMember("reqInputBytesLeftOut"));
            // An input that was not cut has no count and no closing characters to examine.
            continue;
        }
        EXPECT_LE(shown.size(), limit);
        // A long key is the exception: it cannot be shown in part, so its member is left out and
        // the shown text ends far below the limit.
        if (c.fills) {
            EXPECT_GT(shown.size(), limit - 16) << "cut far too early";
        }
        ASSERT_TRUE(record.HasMember("reqInputBytesLeftOut"));
        // The closing characters count as shown. If the whole text has 5000 bytes and the record
        // shows 4000 of them, closers included, the count is 1000.
        EXPECT_EQ(record["reqInputBytesLeftOut"].GetUint64(), whole.size() - shown.size());
        // What closes the cut text may stand after it; the rest is the whole text's beginning.
        std::size_t closers = 0;
        // Counts the quotes and brackets at the end of the shown text: {"a":["xx"]} ends in three.
        // This is an upper bound for what was added, because some may belong to the input itself.
        while (closers < shown.size() &&
               std::string_view("\"]}").find(shown[shown.size() - 1 - closers]) != std::string_view::npos)
            ++closers;
        bool prefix = false;
        // Drops 0, 1, 2 and more closers until the rest begins the whole text. With {"s":"bbb"}
        // shown as {"s":"b"}, dropping none or one fails, and dropping two leaves {"s":"b, which
        // matches.
        for (std::size_t k = 0; k <= closers && !prefix; ++k)
            prefix = whole.compare(0, shown.size() - k, shown, 0, shown.size() - k) == 0;
        EXPECT_TRUE(prefix) << shown.substr(0, 200);
        EXPECT_LE(line.size(), limit + 400) << "the record is the cut input, its header and its note";
    }
}

TEST_F(RequestHandlerTest, RejectedRequests) {
    // The complete set of headers, from which the rows take some away. It has no Host, so a
    // request is accepted without one.
    const std::vector<header> all = {{"Zentrova-Gid", "g"},
                                     {"Zentrova-Parent-Name", "viewer"},
                                     {"Zentrova-Parent-Pid", "1"},
                                     {"Zentrova-Parent-Taskid", "2"}};
    // Returns a copy of the full set without the named headers and keeps the order of the rest.
    auto without = [&](std::initializer_list<const char*> names) {
        std::vector<header> h;
        for (const auto& x : all) {
            bool drop = false;
            for (const char* n : names) drop = drop || x.name == n;
            if (!drop) h.push_back(x);
        }
        return h;
    };
    const std::string method_error =
        R"({"data":{"error":{"number":480000002,"message":"HTTP method is invalid","extraText":"only POST is accepted"}}})";
    // The method has to be exactly "POST"; "post" is refused. Header names match in either case,
    // and a header with an empty value counts as missing. Only the gid may be absent, and with
    // several required headers missing the error names the parent's name first.
    struct {
        std::string method;
        std::vector<header> headers;
        bool accepted;
        std::string body;
    } cases[] = {
        {"GET", all, false, method_error},
        {"post", all, false, method_error},
        {"POST", without({"Zentrova-Gid"}), true, ""},
        // The header that is not required is never the one named.
        {"POST", without({"Zentrova-Gid", "Zentrova-Parent-Pid"}), false,
         R"({"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"Zentrova-Parent-Pid"}}})"},
        {"POST",
         {},
         false,
         R"({"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"Zentrova-Parent-Name"}}})"},
        {"POST", without({"Zentrova-Parent-Name"}), false,
         R"({"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"Zentrova-Parent-Name"}}})"},
        {"POST", without({"Zentrova-Parent-Taskid"}), false,
         R"({"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"Zentrova-Parent-Taskid"}}})"},
        {"POST",
         {{"zentrova-gid", "g"},
          {"ZENTROVA-PARENT-NAME", "v"},
          {"zentrova-parent-pid", "1"},
          {"zentrova-parent-taskid", "2"}},
         true,
         ""},
        {"POST",
         {{"Zentrova-Gid", "g"},
          {"Zentrova-Parent-Name", "v"},
          {"Zentrova-Parent-Pid", ""},
          {"Zentrova-Parent-Taskid", "2"}},
         false,
         R"({"data":{"error":{"number":480000004,"message":"Parameter is missing","parameter":"Zentrova-Parent-Pid"}}})"},
    };
    bool called = false;
    request_handler handler(
        "RERAV",
        [&](const std::string&, const std::string&, logger::task_logger&) {
            called = true;
            return request_handler_result::success(R"({"data":{}})");
        },
        nullptr);
    for (const auto& c : cases) {
        request req = post("/RERAV/info", R"({"data":{}})", c.headers);
        req.method = c.method;
        reply rep;
        std::string route;
        std::unique_ptr<logger::task_logger> task;
        // Cleared for each row, since an accepted request before it would have left it true.
        called = false;
        handler.handle_request(req, rep, route, task);
        EXPECT_EQ(called, c.accepted) << c.method;
        // A task exists after a refusal too, under another name, so a refused request can still be
        // logged.
        EXPECT_EQ(task->task_name(), c.accepted ? "Request" : "Connection");
        if (!c.accepted) {
            EXPECT_EQ(rep.status, 480);
            EXPECT_EQ(rep.content, c.body);
        }
    }
    // The refused request's error is logged at level 50 by its "Connection" task.
    bool error_record = false;
    for (const auto& line : read_lines(folder_.file("req.log"))) {
        // Both texts have to stand in the same line: the error must itself be logged at level 50,
        // and not merely appear in a log that has some other record of that level.
        error_record = error_record || (line.find(R"("level":50)") != std::string::npos &&
                                        line.find(R"("data":{"error":{"number":480000002)") != std::string::npos);
    }
    EXPECT_TRUE(error_record);
}

TEST_F(RequestHandlerTest, FailuresOfTheHandlerBecomeTheInternalError) {
    const std::string internal = R"({"data":{"error":{"number":580000001,"message":"Internal service error"}}})";
    struct {
        const char* route;
        const char* report;
    } cases[] = {
        {"std", "exception: handler broke"},
        {"notjson", "exception: Incoming JSON string is invalid."},
        {"array", "exception: Incoming JSON string is invalid."},
        {"other", "exception: unknown exception"},
    };
    // Each route fails in its own way: by a standard exception, by a success result whose body is
    // no JSON object, or by throwing something that is not a standard exception. The client sees
    // one and the same reply, and only the report tells them apart.
    request_handler handler(
        "RERAV",
        [](const std::string& route, const std::string&, logger::task_logger&) -> request_handler_result {
            if (route == "std") throw std::runtime_error("handler broke");
            if (route == "notjson") return request_handler_result::success("not json");
            if (route == "array") return request_handler_result::success("[1]");
            throw 42;
        },
        nullptr);
    for (const auto& c : cases) {
        // A new capture for each row, so texts() holds the reports of this request alone and the
        // comparison also fails on a second report.
        qvx_service::testing::report_capture reports;
        reply rep;
        std::string route;
        std::unique_ptr<logger::task_logger> task;
        handler.handle_request(post(std::string("/RERAV/") + c.route, "{}"), rep, route, task);
        EXPECT_EQ(rep.status, 580) << c.route;
        EXPECT_EQ(rep.content, internal);
        EXPECT_EQ(reports.texts(), std::vector<std::string>{c.report});
    }
    // A malformed escape in the path is refused as an invalid request.
    reply rep;
    std::string route;
    std::unique_ptr<logger::task_logger> task;
    // This route, had it reached the callback, would have ended in throw 42 and status 580. Status
    // 480 shows that the request was refused before that.
    handler.handle_request(post("/RERAV/in%zzfo", "{}"), rep, route, task);
    EXPECT_EQ(rep.status, 480);
    EXPECT_EQ(rep.content, R"({"data":{"error":{"number":480000001,"message":"Invalid request"}}})");
}

TEST_F(RequestHandlerTest, LogWriteFailureDoesNotFailTheRequest) {
    request_handler handler(
        "RERAV",
        [](const std::string&, const std::string&, logger::task_logger& task) {
            task.log_message(30, "inside");  // the service's own record fails quietly too
            return request_handler_result::success(R"({"data":{"ok":true}})");
        },
        nullptr);
    std::vector<std::string> outages;
    // Collects each outage the logger announces. The requests themselves give no sign of it, as
    // their replies stay 200.
    logger::instance().set_failure_observer([&](const std::string& m) { outages.push_back(m); });
    std::filesystem::remove(folder_.file("req.log"));
    // A directory under the log's name cannot be opened as a file for writing, so each attempt to
    // reopen the log fails until it is removed. It has to be in place before the log file is
    // broken.
    std::filesystem::create_directory(folder_.file("req.log"));  // the log cannot be reopened
    qvx_service::testing::break_log_file();
    // Several requests in a row show that an outage is announced once and not again for each
    // failed record.
    for (int i = 0; i < 3; ++i) {
        reply rep;
        std::string route;
        std::unique_ptr<logger::task_logger> task;
        handler.handle_request(post("/RERAV/info", R"({"data":{}})"), rep, route, task);
        EXPECT_EQ(rep.status, 200);
        EXPECT_EQ(rep.content, R"({"data":{"ok":true}})");
    }
    EXPECT_EQ(outages, std::vector<std::string>{"Can't write to log file."});
    // Once the file can be opened again the records come back.
    std::filesystem::remove(folder_.file("req.log"));
    reply rep;
    std::string route;
    std::unique_ptr<logger::task_logger> task;
    handler.handle_request(post("/RERAV/info", R"({"data":{}})"), rep, route, task);
    task.reset();
    // One record fewer than the seven of AcceptedRequestRecordsInOrder, because log_response_sent
    // is not called here. Nothing from the three requests made during the outage is written later.
    EXPECT_EQ(records().size(), 6u);
}

TEST_F(RequestHandlerTest, AsynchronousCompletionRunsOnceFromAnyThread) {
    std::vector<std::thread> threads;
    // The second callback gets a completion function in place of returning a result. It may call
    // it before returning, later from another thread, or twice, or it may throw; the continuation
    // still has to run exactly once.
    request_handler handler(
        "RERAV", nullptr,
        [&](const std::string& route, const std::string&, logger::task_logger&, completion_function done) {
            // The reply is already settled when this exception is thrown, so it must neither
            // replace the content nor run the continuation again.
            if (route == "late-throw") {
                done(request_handler_result::success(R"({"data":{"first":true}})"));
                throw std::runtime_error("after completing");
            }
            if (route == "throw") throw std::runtime_error("before completing");
            // The completion function is copied into the thread, because the callback's own
            // parameter is gone once the callback returns. The second call must have no effect, so
            // the reply keeps "first".
            threads.emplace_back([done] {
                done(request_handler_result::success(R"({"data":{"first":true}})"));
                done(request_handler_result::success(R"({"data":{"second":true}})"));
            });
        });
    for (const char* route : {"ok", "late-throw", "throw", "none"}) {
        qvx_service::testing::report_capture reports;
        // A request refused for its method does not reach the callback, yet the continuation has
        // to run for it as well.
        const bool rejected = std::string(route) == "none";
        request req = post(std::string("/RERAV/") + route, "{}");
        if (rejected) req.method = "GET";
        reply rep;
        std::string path_route;
        std::unique_ptr<logger::task_logger> task;
        // Atomic because the continuation may run on the thread started by the callback.
        std::atomic<int> continued{0};
        handler.handle_request_async(req, rep, path_route, task, [&] { ++continued; });
        // Waits for the completing thread before the reply and the counter are read. For the other
        // routes the list is empty and the outcome must be there when handle_request_async
        // returns.
        for (auto& t : threads) t.join();
        // A joined thread cannot be joined again, so the list has to be emptied before the next
        // route.
        threads.clear();
        EXPECT_EQ(continued.load(), 1) << route;
        if (rejected) {
            EXPECT_EQ(rep.status, 480);
        } else if (std::string(route) == "throw") {
            EXPECT_EQ(rep.status, 580);
            EXPECT_EQ(reports.texts(), std::vector<std::string>{"exception: before completing"});
        } else {
            EXPECT_EQ(rep.content, R"({"data":{"first":true}})") << route;
        }
    }
}

}  // namespace
}  // namespace qvx_service::httpserver
