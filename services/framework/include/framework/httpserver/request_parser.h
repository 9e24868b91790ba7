#pragma once
// The request parser: a state machine over the request line and the headers, then a
// body of exactly "content-length" bytes (at most 16777216). The request line and the headers
// together may take at most 65536 bytes; a longer head is malformed, so a client cannot make the
// service hold more than that before the body. Parser and request keep their contents across
// reads until the request is complete.

#include <cstdint>
#include <utility>

#include "framework/httpserver/request.h"

namespace qvx_service::httpserver {

class request_parser {
public:
    enum result_type { complete, malformed, more };

    static constexpr std::int64_t max_content_length = 16777216;
    static constexpr std::int64_t max_head_length = 65536;

    // Feeds the bytes from `begin` to `end` and stops at the first byte that completes the request
    // or makes it malformed; returns that result and the position after that byte, or `more` and
    // `end`.
    std::pair<result_type, const char*> parse(request& req, const char* begin, const char* end);

    // One step of the state machine.
    result_type consume(request& req, unsigned char byte);

    // Whether the request line and the headers are complete (only the body may be missing), and
    // how many bytes of them have arrived so far.
    bool head_complete() const;
    std::int64_t head_length() const { return head_length_; }

private:
    result_type end_of_headers(request& req);
    // Takes the bytes from `begin` that only extend the field being read; returns where they end.
    const char* take_run(request& req, const char* begin, const char* end);

    int state_ = 0;
    std::int64_t remaining_ = 0;
    std::int64_t head_length_ = 0;
};

}  // namespace qvx_service::httpserver
