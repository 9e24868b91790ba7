#include "framework/httpserver/reply.h"

#include <array>
#include <utility>

namespace qvx_service::httpserver {
namespace {

struct status_entry {
    int status;
    std::string line;
};

const std::array<status_entry, 18>& status_table() {
    static const std::array<status_entry, 18> table = {{
        {200, "HTTP/1.0 200 OK\r\n"},
        {201, "HTTP/1.0 201 Created\r\n"},
        {202, "HTTP/1.0 202 Accepted\r\n"},
        {204, "HTTP/1.0 204 No Content\r\n"},
        {300, "HTTP/1.0 300 Multiple Choices\r\n"},
        {301, "HTTP/1.0 301 Moved Permanently\r\n"},
        {302, "HTTP/1.0 302 Moved Temporarily\r\n"},
        {304, "HTTP/1.0 304 Not Modified\r\n"},
        {400, "HTTP/1.0 400 Bad Request\r\n"},
        {401, "HTTP/1.0 401 Unauthorized\r\n"},
        {403, "HTTP/1.0 403 Forbidden\r\n"},
        {404, "HTTP/1.0 404 Not Found\r\n"},
        {480, "HTTP/1.0 480 Bad server request\r\n"},
        {500, "HTTP/1.0 500 Internal Server Error\r\n"},
        {501, "HTTP/1.0 501 Not Implemented\r\n"},
        {502, "HTTP/1.0 502 Bad Gateway\r\n"},
        {503, "HTTP/1.0 503 Service Unavailable\r\n"},
        {580, "HTTP/1.0 580 Service failure\r\n"},
    }};
    return table;
}

// Built before any worker thread runs (static initialisation), read-only afterwards.
[[maybe_unused]] const auto& table_at_start = status_table();

const char name_value_separator[] = {':', ' '};
const char crlf[] = {'\r', '\n'};

}  // namespace

const std::string& status_line(int status) {
    const auto& table = status_table();
    for (const auto& entry : table) {
        if (entry.status == status) return entry.line;
    }
    return table[13].line;  // 500
}

std::vector<boost::asio::const_buffer> reply::to_buffers() const {
    std::vector<boost::asio::const_buffer> buffers;
    buffers.reserve(3 + headers.size() * 4);
    buffers.push_back(boost::asio::buffer(status_line(status)));
    for (const header& h : headers) {
        buffers.push_back(boost::asio::buffer(h.name));
        buffers.push_back(boost::asio::buffer(name_value_separator));
        buffers.push_back(boost::asio::buffer(h.value));
        buffers.push_back(boost::asio::buffer(crlf));
    }
    buffers.push_back(boost::asio::buffer(crlf));
    buffers.push_back(boost::asio::buffer(content));
    return buffers;
}

void reply::append_to(std::string& out) const {
    const std::string& line = status_line(status);
    std::size_t size = line.size() + sizeof crlf + content.size();
    for (const header& h : headers) size += h.name.size() + sizeof name_value_separator + h.value.size() + sizeof crlf;
    out.reserve(out.size() + size);
    out.append(line);
    for (const header& h : headers) {
        out.append(h.name);
        out.append(name_value_separator, sizeof name_value_separator);
        out.append(h.value);
        out.append(crlf, sizeof crlf);
    }
    out.append(crlf, sizeof crlf);
    out.append(content);
}

reply make_json_reply(int status, std::string content) {
    reply r;
    r.status = status;
    r.headers.reserve(2);
    r.headers.push_back({"Content-Length", std::to_string(content.size())});
    r.headers.push_back({"Content-Type", "application/json"});
    r.content = std::move(content);
    return r;
}

reply make_bad_request_reply() { return make_json_reply(400, std::string()); }

}  // namespace qvx_service::httpserver
