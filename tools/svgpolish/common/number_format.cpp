/*
 * Prints a number with std::to_chars, then trims the text.
 */
#include "svgpolish/common/number_format.h"

#include <charconv>
#include <cmath>

namespace svgpolish {

std::string formatNumber(double v, int maxDecimals) {
    if (!std::isfinite(v)) return "0";
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, maxDecimals < 0 ? 0 : maxDecimals);
    std::string s(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // With two decimals -0.001 is printed as "-0.00", which the trimming leaves as "-0".
    if (s == "-0") s = "0";
    return s;
}

}  // namespace svgpolish
