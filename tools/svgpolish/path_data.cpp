#include "path_data.h"

#include "svgpolish/common/path_tokens.h"

namespace svgpolish {
namespace {

// The number as written, without '+' signs (they add nothing) and with at most two fraction
// digits (cut, not rounded); an exponent stays.
void appendShortNumber(std::string& out, std::string_view number) {
    int fractionDigits = -1;  // -1: not in the fraction
    for (const char c : number) {
        if (c == '+') continue;
        if (c == '.') {
            fractionDigits = 0;
        } else if (c == 'e' || c == 'E') {
            fractionDigits = -1;
        } else if (fractionDigits >= 0 && c >= '0' && c <= '9') {
            if (++fractionDigits > 2) continue;
        }
        out.push_back(c);
    }
}

}  // namespace

std::string compactPathText(std::string_view d, const UnknownPathCharacter& onUnknown) {
    std::string out;
    out.reserve(d.size());
    PathTokenizer tokens(d);
    PathToken token;
    bool lastNumeric = false;
    // Whether anything stood between the last number and this token: such numbers keep one blank
    // between them, as written; numbers that touched ("1-2", "1.5.5") still do.
    bool separated = false;
    while (tokens.next(token)) {
        separated = separated || token.afterSeparator;
        switch (token.kind) {
            case PathToken::Kind::number:
                if (lastNumeric && (separated || token.text.front() == '+')) out.push_back(' ');
                appendShortNumber(out, token.text);
                lastNumeric = true;
                separated = false;
                break;
            case PathToken::Kind::command:
                out.append(token.text);
                lastNumeric = false;
                separated = false;
                break;
            case PathToken::Kind::unknown:
                if (onUnknown) onUnknown(token.text);
                // Dropped, but still a boundary: two numbers around it must not merge.
                separated = true;
                break;
        }
    }
    return out;
}

}  // namespace svgpolish
