#include "path_data.h"

namespace svgpolish {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Separators of the path grammar. A '+' sign adds nothing to a number, so it is dropped like a
// separator: "1+2" must stay two numbers.
bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '+'; }

// Length of the UTF-8 sequence that starts with lead, clamped to what is left.
size_t sequenceLength(unsigned char lead, size_t left) {
    size_t n = 1;
    if (lead >= 0xF0 && lead < 0xF8) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    return n < left ? n : left;
}

}  // namespace

std::string compactPathText(std::string_view d, const UnknownPathCharacter& onUnknown) {
    std::string out;
    out.reserve(d.size());
    bool spacePending = false;
    bool inFraction = false;
    bool lastNumeric = false;
    int fractionDigits = 0;

    auto separateNumber = [&] {
        if (spacePending && lastNumeric) out.push_back(' ');
    };

    for (size_t i = 0; i < d.size();) {
        const char c = d[i];
        if (isDigit(c)) {
            separateNumber();
            if (inFraction) {
                ++fractionDigits;
                if (fractionDigits <= 2) out.push_back(c);
            } else {
                out.push_back(c);
            }
            spacePending = false;
            lastNumeric = true;
        } else if (c == '.') {
            separateNumber();
            out.push_back('.');
            fractionDigits = 0;
            inFraction = true;
            spacePending = false;
            lastNumeric = true;
        } else if (c == '-') {
            separateNumber();
            out.push_back('-');
            inFraction = false;
            spacePending = false;
            lastNumeric = true;
        } else if (isLetter(c)) {
            out.push_back(c);
            spacePending = false;
            inFraction = false;
            lastNumeric = false;
        } else if (isSeparator(c)) {
            spacePending = true;
            inFraction = false;
        } else {
            const size_t n = sequenceLength(static_cast<unsigned char>(c), d.size() - i);
            if (onUnknown) onUnknown(d.substr(i, n));
            // Still a boundary: two numbers around a stray character must not merge.
            spacePending = true;
            inFraction = false;
            i += n;
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace svgpolish
