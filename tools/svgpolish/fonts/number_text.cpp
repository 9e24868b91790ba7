#include "svgpolish/fonts/number_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace svgpolish::fonts {

double parseLeadingDouble(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && text[i] == '+' && (i + 1 >= text.size() || text[i + 1] != '-')) ++i;
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
    // Out-of-range numbers, infinities and NaN place nothing sensibly; they read as 0 like text
    // that is no number.
    if (ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

std::string formatFixed(double v, int decimals) {
    std::array<char, 400> buf{};
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    return std::string(buf.data(), ptr);
}

}  // namespace svgpolish::fonts
