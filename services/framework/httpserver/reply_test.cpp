#include "framework/httpserver/reply.h"

#include <gtest/gtest.h>

namespace qvx_service::httpserver {
namespace {

std::string wire(const reply& r) {
    std::string bytes;
    for (const auto& b : r.to_buffers()) bytes.append(static_cast<const char*>(b.data()), b.size());
    // The one-piece form the connection sends is the same bytes.
    std::string piece = "before";
    r.append_to(piece);
    EXPECT_EQ(piece, "before" + bytes);
    return bytes;
}

TEST(Reply, StatusLines) {
    struct {
        int status;
        const char* line;
    } cases[] = {
        {200, "HTTP/1.0 200 OK\r\n"},
        {302, "HTTP/1.0 302 Moved Temporarily\r\n"},
        {400, "HTTP/1.0 400 Bad Request\r\n"},
        {404, "HTTP/1.0 404 Not Found\r\n"},
        {480, "HTTP/1.0 480 Bad server request\r\n"},
        {503, "HTTP/1.0 503 Service Unavailable\r\n"},
        {580, "HTTP/1.0 580 Service failure\r\n"},
        {418, "HTTP/1.0 500 Internal Server Error\r\n"},
        {599, "HTTP/1.0 500 Internal Server Error\r\n"},
        {0, "HTTP/1.0 500 Internal Server Error\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_line(c.status), c.line) << c.status;
}

TEST(Reply, WireForm) {
    const std::string body(1234, 'x');
    EXPECT_EQ(wire(make_json_reply(200, body)),
              "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\nContent-Type: application/json\r\n\r\n" + body);
    EXPECT_EQ(wire(make_json_reply(404, "")),
              "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nContent-Type: application/json\r\n\r\n");
    EXPECT_EQ(wire(make_bad_request_reply()),
              "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\nContent-Type: application/json\r\n\r\n");
}

}  // namespace
}  // namespace qvx_service::httpserver
