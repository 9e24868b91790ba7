/*
 * Parses an HTTP request piece by piece, so its bytes may arrive split at any point. The parse
 * method loops over the input: body bytes are copied in bulk, while head bytes go through
 * take_run, which takes a run of ordinary ones, and then consume, which handles one byte and moves
 * the state machine on. The state, the head's length and the body bytes still to come are kept in
 * the object between calls, so the caller has to pass the same request each time. The head's last
 * line feed leads to end_of_headers, which decides whether a body follows.
 */
#include "framework/httpserver/request_parser.h"

#include <algorithm>
#include <array>
#include <string>

namespace qvx_service::httpserver {
namespace {

// Each state tells which byte is expected next. For "GET / HTTP/1.1", 'G' leads from request_start
// to method, the first blank to uri, the second to version_h, and the carriage return after the
// last digit to request_line_lf.
enum state : int {
    request_start = 0,
    method = 1,
    uri = 2,
    version_h = 3,
    version_t1 = 4,
    version_t2 = 5,
    version_p = 6,
    version_slash = 7,
    major_start = 8,
    major_digits = 9,
    minor_start = 10,
    minor_digits = 11,
    request_line_lf = 12,
    header_line_start = 13,
    continuation_blanks = 14,
    header_name = 15,
    after_colon = 16,
    header_value = 17,
    header_lf = 18,
    headers_end_lf = 19,
    body = 20,
};

constexpr unsigned char CR = 13, LF = 10, SP = 32, HT = 9;

// Bytes from 128 up are no control characters, so they pass in a request target and in a header
// value, though not in a token.
constexpr bool is_control(unsigned char c) { return c <= 31 || c == 127; }

constexpr bool is_separator(unsigned char c) {
    switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '@':
        case ',':
        case ';':
        case ':':
        case '\\':
        case '"':
        case '/':
        case '[':
        case ']':
        case '?':
        case '=':
        case '{':
        case '}':
        case SP:
        case HT: return true;
        default: return false;
    }
}

constexpr bool is_token(unsigned char c) { return c <= 127 && !is_control(c) && !is_separator(c); }

// is_token as a table, for the runs of header names.
constexpr auto token_table = [] {
    // One entry for each value of an unsigned char, so a lookup needs no range check. It is filled
    // from is_token at compile time, and the two cannot differ.
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = is_token(static_cast<unsigned char>(c));
    return table;
}();

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Version numbers have no limit on their digits; they stop growing instead of overflowing.
void add_digit(int& number, unsigned char c) {
    // The largest number that still grows is 99999999, and with a last digit of 9 it becomes
    // 999999999, which fits a 32-bit int. From 100000000 on, further digits are accepted but no
    // longer counted.
    if (number < 100000000) number = number * 10 + (c - '0');
}

// Appends to `field` the bytes from `begin` up to `limit` that pass `ordinary`; returns where they end.
template <typename Ordinary>
const char* append_run(std::string& field, const char* begin, const char* limit, Ordinary ordinary) {
    const char* p = begin;
    while (p < limit && ordinary(static_cast<unsigned char>(*p))) ++p;
    field.append(begin, p);
    return p;
}

}  // namespace

std::pair<request_parser::result_type, const char*> request_parser::parse(request& req, const char* begin,
                                                                          const char* end) {
    // The returned pointer is the first byte not used. After complete it may lie before end, and
    // the bytes from there on do not belong to this request.
    while (begin != end) {
        if (state_ == body) {
            // The body is taken in runs rather than byte by byte; it grows as bytes arrive.
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, end - begin));
            req.content.append(begin, n);
            begin += n;
            remaining_ -= static_cast<std::int64_t>(n);
            if (remaining_ == 0) return {complete, begin};
            continue;
        }
        begin = take_run(req, begin, end);
        // The run may have used up the input, and then there is no byte left for consume to read.
        if (begin == end) break;
        result_type result = consume(req, static_cast<unsigned char>(*begin++));
        if (result != more) return {result, begin};
    }
    return {more, end};
}

// The request target, a header's name and its value come in runs of bytes that only add to
// them: such a run is taken in one piece, as consume would take it byte by byte, up to the byte
// that ends it or the head's limit, and that byte is left to consume.
const char* request_parser::take_run(request& req, const char* begin, const char* end) {
    // Caps the run at the bytes the head may still have. With 3 left and 10 at hand the run ends
    // after 3 at the latest, and consume refuses the next byte, just as if each had been counted
    // singly. The lower bound of 0 keeps the limit from falling before begin once the count is
    // over the maximum.
    const char* const limit =
        begin + std::clamp<std::int64_t>(max_head_length - head_length_, 0, static_cast<std::int64_t>(end - begin));
    const char* p = begin;
    switch (state_) {
        // The condition of each run has to accept the same bytes that consume would append in that
        // state; otherwise the result would depend on how the input is split.
        case uri:
            p = append_run(req.uri, begin, limit, [](unsigned char c) { return c != SP && !is_control(c); });
            break;
        case header_name:
            p = append_run(req.headers.back().name, begin, limit, [](unsigned char c) { return token_table[c]; });
            break;
        case header_value:
            p = append_run(req.headers.back().value, begin, limit, [](unsigned char c) { return !is_control(c); });
            break;
        // In the other states nothing is taken and nothing counted, as consume counts the byte
        // itself.
        default: return begin;
    }
    head_length_ += p - begin;
    return p;
}

// Becomes true once a head that announces a body has ended. A request without a body leaves the
// state at headers_end_lf, and there the complete returned by parse marks the end.
bool request_parser::head_complete() const { return state_ == body; }

request_parser::result_type request_parser::end_of_headers(request& req) {
    const int length = parse_c_int(req.get_header("content-length"));
    if (length <= 0) return complete;
    // Checked before a single body byte is stored, so an announced length over the maximum costs
    // no memory.
    if (length > max_content_length) return malformed;
    // Always above zero here, so the body state is entered only with bytes to wait for and parse
    // can finish it when the count reaches 0.
    remaining_ = length;
    state_ = body;
    return more;
}

request_parser::result_type request_parser::consume(request& req, unsigned char c) {
    // Counts each byte of the head, line ends and blanks included. A head of exactly
    // max_head_length bytes passes, and the next byte is refused.
    if (state_ != body && ++head_length_ > max_head_length) return malformed;
    switch (state_) {
        case request_start:
            if (!is_token(c)) return malformed;
            req.method.push_back(static_cast<char>(c));
            state_ = method;
            return more;
        case method:
            if (c == SP) {
                state_ = uri;
                return more;
            }
            if (!is_token(c)) return malformed;
            req.method.push_back(static_cast<char>(c));
            return more;
        case uri:
            if (c == SP) {
                state_ = version_h;
                return more;
            }
            if (is_control(c)) return malformed;
            req.uri.push_back(static_cast<char>(c));
            return more;
        case version_h:
            if (c != 'H') return malformed;
            state_ = version_t1;
            return more;
        case version_t1:
            if (c != 'T') return malformed;
            state_ = version_t2;
            return more;
        case version_t2:
            if (c != 'T') return malformed;
            state_ = version_p;
            return more;
        case version_p:
            if (c != 'P') return malformed;
            state_ = version_slash;
            return more;
        case version_slash:
            if (c != '/') return malformed;
            // Cleared before the first digit, because add_digit builds on the number already
            // there.
            req.http_version_major = 0;
            req.http_version_minor = 0;
            state_ = major_start;
            return more;
        // A state of its own for the first digit makes sure that at least one comes before the
        // dot; the minor number is handled alike.
        case major_start:
            if (!is_digit(c)) return malformed;
            add_digit(req.http_version_major, c);
            state_ = major_digits;
            return more;
        case major_digits:
            if (c == '.') {
                state_ = minor_start;
                return more;
            }
            if (!is_digit(c)) return malformed;
            add_digit(req.http_version_major, c);
            return more;
        case minor_start:
            if (!is_digit(c)) return malformed;
            add_digit(req.http_version_minor, c);
            state_ = minor_digits;
            return more;
        case minor_digits:
            if (c == CR) {
                state_ = request_line_lf;
                return more;
            }
            if (!is_digit(c)) return malformed;
            add_digit(req.http_version_minor, c);
            return more;
        case request_line_lf:
            if (c != LF) return malformed;
            state_ = header_line_start;
            return more;
        case header_line_start:
            // A carriage return at the start of a line means the empty line that ends the head.
            if (c == CR) {
                state_ = headers_end_lf;
                return more;
            }
            // A line starting with a blank continues the value of the header before it. As the
            // first header line it has no header to continue, so it falls through to the token
            // check and is refused.
            if (!req.headers.empty() && (c == SP || c == HT)) {
                state_ = continuation_blanks;
                return more;
            }
            if (!is_token(c)) return malformed;
            // Room for the usual dozen headers at once instead of growing the list header by header.
            if (req.headers.empty()) req.headers.reserve(16);
            // The header joins the list with its first byte, so the later header states can rely
            // on back().
            req.headers.push_back(header{});
            req.headers.back().name.push_back(static_cast<char>(c));
            state_ = header_name;
            return more;
        case continuation_blanks:
            if (c == CR) {
                state_ = header_lf;
                return more;
            }
            // Leading blanks of a continuation line are dropped and nothing is put in their place:
            // a value "a" continued by a line "  b" becomes "ab".
            if (c == SP || c == HT) return more;
            if (is_control(c)) return malformed;
            req.headers.back().value.push_back(static_cast<char>(c));
            state_ = header_value;
            return more;
        case header_name:
            if (c == ':') {
                state_ = after_colon;
                return more;
            }
            // A blank is a separator, so one between the name and the colon makes the request
            // malformed.
            if (!is_token(c)) return malformed;
            req.headers.back().name.push_back(static_cast<char>(c));
            return more;
        case after_colon:
            // Only one blank after the colon is dropped; a second one becomes part of the value.
            // The blank may be absent, and then the first byte already belongs to the value.
            if (c == SP) {
                state_ = header_value;
                return more;
            }
            if (c == CR || is_control(c)) return malformed;
            req.headers.back().value.push_back(static_cast<char>(c));
            state_ = header_value;
            return more;
        case header_value:
            if (c == CR) {
                state_ = header_lf;
                return more;
            }
            // A tab is a control character too, so one inside a value is refused, although a tab
            // may begin a continuation line.
            if (is_control(c)) return malformed;
            req.headers.back().value.push_back(static_cast<char>(c));
            return more;
        case header_lf:
            if (c != LF) return malformed;
            state_ = header_line_start;
            return more;
        case headers_end_lf:
            if (c != LF) return malformed;
            return end_of_headers(req);
        case body: req.content.push_back(static_cast<char>(c)); return --remaining_ == 0 ? complete : more;
        default: return malformed;
    }
}

}  // namespace qvx_service::httpserver
