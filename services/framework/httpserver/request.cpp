#include "framework/httpserver/request.h"

#include <climits>
#include <cstdint>

namespace qvx_service::httpserver {
namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

}  // namespace

int parse_c_int(std::string_view text) {
    std::size_t i = 0;
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) value = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

const std::string& request::get_header(std::string_view name) const {
    static const std::string empty;
    for (const header& h : headers) {
        if (equal_ignoring_case(h.name, name)) return h.value;
    }
    return empty;
}

unsigned request::host_port() const {
    const std::string& host = get_header("Host");
    const std::size_t colon = host.find(':');
    if (colon == std::string::npos) return 0;
    return static_cast<unsigned>(parse_c_int(std::string_view(host).substr(colon + 1)));
}

}  // namespace qvx_service::httpserver
