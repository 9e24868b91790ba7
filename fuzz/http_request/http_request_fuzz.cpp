// The HTTP request parser over bytes from the network. The first byte picks the size of the reads
// (1 to 64 bytes), as a connection hands them over; whatever the split, the outcome must equal that
// of one read of everything, and of feeding the state machine byte by byte. A complete request is
// then read the way the request handler reads it.

#include <rapidjson/document.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/httpserver/request.h"
#include "framework/httpserver/request_handler.h"
#include "framework/httpserver/request_parser.h"

namespace {

using qvx_service::httpserver::request;
using qvx_service::httpserver::request_parser;

struct outcome {
    request_parser::result_type result = request_parser::more;
    std::size_t consumed = 0;  // bytes up to and including the one that decided the result
    request req;
};

outcome parse_in_reads(const char* data, std::size_t size, std::size_t read_size) {
    outcome out;
    request_parser parser;
    const char* const end = data + size;
    for (const char* at = data; at != end;) {
        const char* read_end = at + std::min<std::size_t>(read_size, static_cast<std::size_t>(end - at));
        const auto [result, rest] = parser.parse(out.req, at, read_end);
        if (rest < at || rest > read_end) std::abort();
        if (result != request_parser::more) {
            out.result = result;
            out.consumed = static_cast<std::size_t>(rest - data);
            return out;
        }
        if (rest != read_end) std::abort();  // `more` must take the whole read
        at = read_end;
    }
    out.consumed = size;
    return out;
}

outcome consume_bytes(const char* data, std::size_t size) {
    outcome out;
    request_parser parser;
    for (std::size_t i = 0; i < size; ++i) {
        out.result = parser.consume(out.req, static_cast<unsigned char>(data[i]));
        if (out.result != request_parser::more) {
            out.consumed = i + 1;
            return out;
        }
    }
    out.consumed = size;
    return out;
}

bool same(const outcome& a, const outcome& b) {
    if (a.result != b.result || a.consumed != b.consumed) return false;
    const request& x = a.req;
    const request& y = b.req;
    if (x.method != y.method || x.uri != y.uri || x.http_version_major != y.http_version_major ||
        x.http_version_minor != y.http_version_minor || x.content != y.content || x.headers.size() != y.headers.size())
        return false;
    for (std::size_t i = 0; i < x.headers.size(); ++i) {
        if (x.headers[i].name != y.headers[i].name || x.headers[i].value != y.headers[i].value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t read_size = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const outcome whole = parse_in_reads(bytes, length, length == 0 ? 1 : length);
    const outcome split = parse_in_reads(bytes, length, read_size);
    const outcome stepped = consume_bytes(bytes, length);
    if (!same(whole, split) || !same(whole, stepped)) std::abort();
    if (whole.result != request_parser::complete) return 0;

    // A complete request carries exactly the body its "content-length" announced.
    const request& req = whole.req;
    const int announced = qvx_service::httpserver::parse_c_int(req.get_header("content-length"));
    if (req.content.size() != static_cast<std::size_t>(std::max(announced, 0))) std::abort();

    // The request handler's reading: the path decoded, and the accepted-request record, which must
    // be a JSON object whatever bytes the method and the path hold.
    std::string path;
    (void)qvx_service::httpserver::url_decode(req.uri, path);
    const std::string record = qvx_service::httpserver::make_request_accepted_record(req, req.host_port(), req.uri);
    rapidjson::Document parsed;
    parsed.Parse(record.data(), record.size());
    if (parsed.HasParseError() || !parsed.IsObject()) std::abort();
    return 0;
}
