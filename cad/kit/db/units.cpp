#include <charconv>
#include <cmath>
#include <string>

#include "cadkit/db_extensions.h"

namespace cadkit {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string trimmed(const OdString& text) {
    std::string s = text.toUtf8();
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

OdString formatDecimal(double value, int precision, int zeroSuppression) {
    if (!std::isfinite(value)) throw OdError(eInvalidInput);
    if (precision < 0) precision = 0;
    if (precision > 16) precision = 16;
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    std::string s(buffer, r.ptr);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0.00"
    if ((zeroSuppression & 8) && s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (zeroSuppression & 4) {
        const std::size_t digit = s[0] == '-' ? 1 : 0;
        if (s.size() > digit + 1 && s[digit] == '0' && s[digit + 1] == '.') s.erase(digit, 1);
    }
    return OdString::fromUtf8(s);
}

OdString formatDegrees(double radians, int precision, int zeroSuppression) {
    return formatDecimal(radians * 180.0 / kPi, precision, zeroSuppression);
}

double parseDecimal(const OdString& text) {
    const std::string s = trimmed(text);
    double value = 0;
    const char* begin = s.data();
    if (!s.empty() && s[0] == '+') ++begin;
    const auto r = std::from_chars(begin, s.data() + s.size(), value, std::chars_format::fixed);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(value))
        throw OdError(eInvalidInput);
    return value;
}

double parseDegrees(const OdString& text) {
    std::string s = trimmed(text);
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\xC2\xB0") == 0)
        s.resize(s.size() - 2);
    else if (!s.empty() && (s.back() == 'd' || s.back() == 'D'))
        s.pop_back();
    return parseDecimal(OdString::fromUtf8(s)) * kPi / 180.0;
}

}  // namespace cadkit
