#pragma once
// HTTP/1.0 replies: a status line, "Content-Length" and "Content-Type" headers, the body.

#include <boost/asio/buffer.hpp>
#include <string>
#include <vector>

#include "framework/httpserver/header.h"

namespace qvx_service::httpserver {

struct reply {
    int status = 200;
    std::vector<header> headers;
    std::string content;

    // The status line, each header as "name: value" CR LF, an empty line and the content, as byte
    // ranges into this reply and the status-line table; the reply must outlive the write.
    std::vector<boost::asio::const_buffer> to_buffers() const;
    // The same bytes in one piece, appended to `out`, so that the reply goes out in one plain send.
    void append_to(std::string& out) const;
};

// "HTTP/1.0 <status> <text>" CR LF; statuses outside the table give the 500 line.
const std::string& status_line(int status);

// A reply with exactly the headers Content-Length (decimal) and Content-Type "application/json".
reply make_json_reply(int status, std::string content);

// The reply to a request that cannot be parsed: status 400, empty content.
reply make_bad_request_reply();

}  // namespace qvx_service::httpserver
