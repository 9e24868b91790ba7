/*
 * Checks the request parser and the helpers that read its output by feeding them literal bytes and
 * comparing verdicts, fields and sizes. Parser tests go through two helpers, one passing the input
 * in a single call and the other one byte per call, and both return an outcome. The tables of
 * accepted and malformed input and the field checks use both ways, so a verdict must not depend on
 * where a buffer happens to end. The two limit tests use the single call, and the last two tests
 * build headers or text directly without a parser.
 */
#include "framework/httpserver/request_parser.h"

#include <gtest/gtest.h>

namespace qvx_service::httpserver {
namespace {

struct outcome {
    request_parser::result_type result;
    request req;
    // From the end pointer in parse_all, but from the count of bytes fed in parse_bytewise; the
    // two agree when the parser stops right after the deciding byte.
    std::size_t consumed;
};

outcome parse_all(const std::string& bytes) {
    outcome o{request_parser::more, {}, 0};
    request_parser parser;
    auto [result, end] = parser.parse(o.req, bytes.data(), bytes.data() + bytes.size());
    o.result = result;
    o.consumed = static_cast<std::size_t>(end - bytes.data());
    return o;
}

outcome parse_bytewise(const std::string& bytes) {
    // Empty input never enters the loop, so the initial values are the answer: more, with nothing
    // consumed.
    outcome o{request_parser::more, {}, 0};
    request_parser parser;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The same parser and request serve every call, so a half-read method, header or body has
        // to survive from one call to the next.
        auto [result, end] = parser.parse(o.req, bytes.data() + i, bytes.data() + i + 1);
        (void)end;
        o.consumed = i + 1;
        o.result = result;
        // Bytes after a verdict must not be fed: in "hello and more" with length 5, the loop ends
        // at the "o" of hello.
        if (result != request_parser::more) break;
    }
    return o;
}

const char* name(request_parser::result_type r) {
    return r == request_parser::complete ? "complete" : r == request_parser::malformed ? "malformed" : "more";
}

TEST(RequestParser, AcceptedAndMalformedInput) {
    using R = request_parser::result_type;
    // A length is read leniently: "abc" and -3 mean no body, " 12abc" takes 12 bytes, and of two
    // lengths the first wins, so 2 then 4 yields "ab". Chunked coding is not decoded; without a
    // length the body is empty. 16777217 is one byte over the largest accepted body.
    struct {
        std::string bytes;
        R result;
        // Not compared for other verdicts, so the "hel" row says nothing about the partial body
        // already stored.
        std::string content;  // when complete
    } cases[] = {
        {"POST /RERAV/info HTTP/1.1\r\nHost: x\r\n\r\n", R::complete, ""},
        {"POST /a HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", R::complete, "hello"},
        {"POST /a HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello and more", R::complete, "hello"},
        {"POST /a HTTP/1.0\r\nContent-Length: 5\r\n\r\nhel", R::more, ""},
        {"POST /a HTTP/1.0\r\ncontent-length: 0\r\n\r\nignored", R::complete, ""},
        {"POST /a HTTP/1.0\r\nContent-Length: -3\r\n\r\nignored", R::complete, ""},
        {"POST /a HTTP/1.0\r\nContent-Length: abc\r\n\r\nignored", R::complete, ""},
        {"POST /a HTTP/1.0\r\nContent-Length:  12abc\r\n\r\n0123456789ABCDEF", R::complete, "0123456789AB"},
        {"POST /a HTTP/1.0\r\nCONTENT-LENGTH: 2\r\nContent-Length: 4\r\n\r\nabcdef", R::complete, "ab"},
        {"POST /a HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", R::complete, ""},
        {"POST /a HTTP/1.0\r\nContent-Length: 16777217\r\n\r\n", R::malformed, ""},
        {"POST /a HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n", R::malformed, ""},
        {"POST /a HTTP/12.34\r\n\r\n", R::complete, ""},
        {"POST /a HTTP/1\r\n\r\n", R::malformed, ""},
        {"POST /a HTTP/1.\r\n\r\n", R::malformed, ""},
        {"POST /a HTTX/1.0\r\n\r\n", R::malformed, ""},
        {"POST /a HTTP/1.0\n\r\n", R::malformed, ""},
        {"POST  /a HTTP/1.0\r\n\r\n", R::malformed, ""},  // two blanks between method and uri
        {"PO(ST /a HTTP/1.0\r\n\r\n", R::malformed, ""},
        {"P\xC3\x89 /a HTTP/1.0\r\n\r\n", R::malformed, ""},  // bytes above 127 in the method
        {"POST /\x01 HTTP/1.0\r\n\r\n", R::malformed, ""},    // a control character in the uri
        {"POST /\x7F HTTP/1.0\r\n\r\n", R::malformed, ""},
        {"POST /\xC3\xA9 HTTP/1.0\r\n\r\n", R::complete, ""},    // ...but allowed above 127
        {"POST /a HTTP/1.0\r\nX-A:\r\n\r\n", R::malformed, ""},  // a line ending right after the colon
        {"POST /a HTTP/1.0\r\nX\xC3\xA9: v\r\n\r\n", R::malformed, ""},
        {"POST /a HTTP/1.0\r\nX A: v\r\n\r\n", R::malformed, ""},
        {"POST /a HTTP/1.0\r\nX-A: v\x01\r\n\r\n", R::malformed, ""},
        {"POST /a HTTP/1.0\r\n continued\r\n\r\n", R::malformed, ""},  // continuation before any header
        {"POST /a HTTP/1.0\r\nX-A: v\r\n\r", R::more, ""},
        {"", R::more, ""},
    };
    for (const auto& c : cases) {
        for (int bytewise = 0; bytewise < 2; ++bytewise) {
            const outcome o = bytewise ? parse_bytewise(c.bytes) : parse_all(c.bytes);
            EXPECT_EQ(o.result, c.result) << name(o.result) << " for " << c.bytes;
            if (c.result == request_parser::complete) {
                EXPECT_EQ(o.req.content, c.content) << c.bytes;
            }
        }
    }
}

TEST(RequestParser, FieldsAndHeaders) {
    const std::string bytes =
        "POST /RERAV/con%76ert?x=1 HTTP/1.1\r\n"
        "Host: localhost:8085\r\n"
        "Empty: \r\n"
        "NoBlank:value\r\n"
        "Folded: first\r\n"
        " \t second\r\n"
        "\tthird\r\n"
        "High: \xC3\xA9t\xC3\xA9\r\n"
        "Content-Length: 4\r\n"
        "\r\n"
        "body+rest";
    for (int bytewise = 0; bytewise < 2; ++bytewise) {
        const outcome o = bytewise ? parse_bytewise(bytes) : parse_all(bytes);
        // Ends the test on failure, since the checks below make sense only for a finished request.
        ASSERT_EQ(o.result, request_parser::complete);
        // The 5 bytes left over are "+rest", because the length of 4 covers just "body".
        EXPECT_EQ(o.consumed, bytes.size() - 5);  // stops after the body
        EXPECT_EQ(o.req.method, "POST");
        // The uri is kept as sent: %76 is not decoded and the query is not split off.
        EXPECT_EQ(o.req.uri, "/RERAV/con%76ert?x=1");
        EXPECT_EQ(o.req.http_version_major, 1);
        EXPECT_EQ(o.req.http_version_minor, 1);
        // The two folded lines extend their header instead of adding entries. A wrong count ends
        // the test before headers[0] is indexed.
        ASSERT_EQ(o.req.headers.size(), 6u);
        EXPECT_EQ(o.req.headers[0].name, "Host");
        EXPECT_EQ(o.req.get_header("host"), "localhost:8085");
        EXPECT_EQ(o.req.get_header("EMPTY"), "");
        EXPECT_EQ(o.req.get_header("noblank"), "value");
        // The line break and leading blanks of each continuation vanish and no separator replaces
        // them.
        EXPECT_EQ(o.req.get_header("Folded"), "firstsecondthird");
        EXPECT_EQ(o.req.get_header("High"), "\xC3\xA9t\xC3\xA9");
        // An absent header and an empty one both give "", so the return value cannot tell them
        // apart.
        EXPECT_EQ(o.req.get_header("Missing"), "");
        // A prefix of a stored name must not match Host.
        EXPECT_EQ(o.req.get_header("Hos"), "");
        EXPECT_EQ(o.req.host_port(), 8085u);
        EXPECT_EQ(o.req.content, "body");
    }
}

TEST(RequestParser, BodyLimit) {
    // 16777216 is 16 * 1024 * 1024, the largest length accepted.
    const std::string head = "POST /a HTTP/1.0\r\nContent-Length: 16777216\r\n\r\n";
    std::string bytes = head + std::string(16777216, 'z');
    const outcome o = parse_all(bytes);
    EXPECT_EQ(o.result, request_parser::complete);
    EXPECT_EQ(o.req.content.size(), 16777216u);

    // The body grows with the bytes that arrive, not with the announced length.
    request_parser parser;
    request req;
    auto [result, end] = parser.parse(req, head.data(), head.data() + head.size());
    (void)end;
    EXPECT_EQ(result, request_parser::more);
    // With 16 MiB announced and no body byte sent, less than 1 MiB may be reserved; otherwise
    // short heads alone could tie up large amounts of memory.
    EXPECT_LT(req.content.capacity(), 1024u * 1024u);
}

TEST(RequestParser, HeadLimit) {
    const std::int64_t limit = request_parser::max_head_length;
    const std::string line = "POST /a HTTP/1.0\r\n";
    // The 7 is "X: " (3) plus the two closing line ends (4). With the 18-byte request line, a head
    // of 100 bytes needs a value of 75.
    const auto with_header_of = [&](std::int64_t head_length) {
        // One header "X: vvv…" sized so that the whole head takes head_length bytes.
        const auto value = static_cast<std::size_t>(head_length - static_cast<std::int64_t>(line.size()) - 7);
        return line + "X: " + std::string(value, 'v') + "\r\n\r\n";
    };
    // Exactly the limit passes and one byte more fails. The overlong uri and header name cross the
    // limit before their line ends, so the check cannot wait for a complete line.
    const struct {
        std::string bytes;
        request_parser::result_type result;
    } cases[] = {
        {with_header_of(limit), request_parser::complete},
        {with_header_of(limit + 1), request_parser::malformed},
        {"POST /" + std::string(static_cast<std::size_t>(limit), 'u') + " HTTP/1.0\r\n\r\n", request_parser::malformed},
        {line + std::string(static_cast<std::size_t>(limit), 'N') + ": v\r\n\r\n", request_parser::malformed},
        // Only the head counts: a body at the limit after a short head is fine.
        {"POST /a HTTP/1.0\r\nContent-Length: 70000\r\n\r\n" + std::string(70000, 'b'), request_parser::complete},
    };
    for (const auto& c : cases) {
        const outcome o = parse_all(c.bytes);
        EXPECT_EQ(name(o.result), name(c.result)) << c.bytes.size();
        // Refused at the first byte beyond the limit, whatever follows.
        if (c.result == request_parser::malformed) {
            // The refused byte itself counts as consumed, hence the + 1. Only the first 20 bytes
            // are printed because these inputs are long.
            EXPECT_EQ(o.consumed, static_cast<std::size_t>(limit) + 1) << c.bytes.substr(0, 20);
        }
    }
}

TEST(RequestParser, HostPort) {
    // Zero stands for no port: no Host header, no colon, or nothing after the colon. Blanks before
    // the digits are skipped and text after them is ignored, so " 12x" gives 12.
    struct {
        std::vector<header> headers;
        unsigned port;
    } cases[] = {
        {{}, 0},
        {{{"Host", "localhost:8085"}}, 8085},
        {{{"host", "localhost"}}, 0},
        {{{"Host", "localhost:"}}, 0},
        {{{"Host", "localhost: 12x"}}, 12},
        {{{"Other", "a:1"}}, 0},
    };
    for (const auto& c : cases) {
        request req;
        req.headers = c.headers;
        EXPECT_EQ(req.host_port(), c.port);
    }
}

TEST(RequestParser, CInteger) {
    // Leading blanks and one sign are accepted, reading stops at the first non-digit, and values
    // out of range are clamped to the nearest int. In "- 8" the blank after the sign leaves no
    // digits, so the result is 0. The smallest int is written as a subtraction because 2147483648
    // does not fit an int.
    struct {
        const char* text;
        int value;
    } cases[] = {{"", 0},
                 {"abc", 0},
                 {"42", 42},
                 {"  \t-17x", -17},
                 {"+8", 8},
                 {"- 8", 0},
                 {"2147483647", 2147483647},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(parse_c_int(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qvx_service::httpserver
