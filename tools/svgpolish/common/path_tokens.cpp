/*
 * Splits path data into tokens from left to right, keeping only the position reached between
 * calls. next() skips separators and notes them in the token, then tries to measure a number;
 * where none starts, a letter becomes a command and other characters become unknown tokens. Token
 * texts are views into the data, which must outlive them. Whether a letter is a real command or a
 * comma may stand there is left to the caller.
 */
#include "svgpolish/common/path_tokens.h"

#include <charconv>
#include <cmath>

namespace svgpolish {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

size_t digitsFrom(std::string_view s, size_t i) {
    size_t n = 0;
    while (i + n < s.size() && isDigit(s[i + n])) ++n;
    return n;
}

// Length of the UTF-8 sequence that starts with lead, clamped to what is left.
size_t sequenceLength(unsigned char lead, size_t left) {
    size_t n = 1;
    if (lead >= 0xF0 && lead < 0xF8)
        n = 4;
    else if (lead >= 0xE0)
        n = 3;
    else if (lead >= 0xC0)
        n = 2;
    return n < left ? n : left;
}

// The length of the number that starts at i, 0 when none does: sign? (digits ("." digits?)? |
// "." digits) (("e" | "E") sign? digits)?
size_t numberLength(std::string_view s, size_t i) {
    size_t n = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++n;
    const size_t whole = digitsFrom(s, i + n);
    n += whole;
    size_t fraction = 0;
    if (i + n < s.size() && s[i + n] == '.') {
        fraction = digitsFrom(s, i + n + 1);
        // A point needs a digit on one side: "5." and ".5" are numbers, "-." is none.
        if (whole == 0 && fraction == 0) return 0;
        n += 1 + fraction;
    }
    if (whole == 0 && fraction == 0) return 0;
    if (i + n < s.size() && (s[i + n] == 'e' || s[i + n] == 'E')) {
        size_t e = 1;
        if (i + n + e < s.size() && (s[i + n + e] == '+' || s[i + n + e] == '-')) ++e;
        const size_t exponent = digitsFrom(s, i + n + e);
        // An "e" without digits stays outside the number: "2e" gives the number 2, then the
        // command "e", from which readPathData tells a malformed number.
        if (exponent > 0) n += e + exponent;
    }
    return n;
}

double numberValue(std::string_view text) {
    // from_chars takes no leading '+' (a '+' in the exponent it does take).
    const std::string_view plain = !text.empty() && text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    (void)end;
    // from_chars leaves value untouched here, so the exponent's sign decides: "1e-400" gives 0,
    // "-1e400" minus infinity.
    if (ec == std::errc::result_out_of_range) {
        const size_t e = plain.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < plain.size() && plain[e + 1] == '-';
        const bool negative = !plain.empty() && plain[0] == '-';
        return tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return ec == std::errc() ? value : 0.0;
}

}  // namespace

bool PathTokenizer::next(PathToken& token) {
    // Callers pass the same token again, so the separator marks of the last call must go.
    token = PathToken{};
    while (at_ < data_.size() && isSeparator(data_[at_])) {
        token.afterSeparator = true;
        token.commas += data_[at_] == ',';
        ++at_;
    }
    if (at_ >= data_.size()) return false;
    const char c = data_[at_];
    if (const size_t n = numberLength(data_, at_); n > 0) {
        token.kind = PathToken::Kind::number;
        token.text = data_.substr(at_, n);
        if (readValues_) token.value = numberValue(token.text);
        at_ += n;
        return true;
    }
    // n is at least 1, so each call that answers true moves at_ forward.
    const size_t n = isLetter(c) ? 1 : sequenceLength(static_cast<unsigned char>(c), data_.size() - at_);
    token.kind = isLetter(c) ? PathToken::Kind::command : PathToken::Kind::unknown;
    token.text = data_.substr(at_, n);
    at_ += n;
    return true;
}

}  // namespace svgpolish
