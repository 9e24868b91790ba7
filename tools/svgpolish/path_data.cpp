#include "path_data.h"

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

class CompactWriter {
public:
    explicit CompactWriter(std::string& out) : out_(out) {}

    void take(const PathToken& token) {
        if (token.kind == PathToken::Kind::number) {
            // Numbers that stood apart keep one blank between them; numbers that touched ("1-2",
            // "1.5.5") still do.
            if (lastNumeric_ && (token.afterSeparator || token.text.front() == '+')) out_.push_back(' ');
            appendShortNumber(out_, token.text);
            lastNumeric_ = true;
        } else {
            out_.append(token.text);
            lastNumeric_ = false;
        }
    }
    size_t mark() const { return out_.size(); }
    void cut(size_t mark) { out_.resize(mark); }

private:
    std::string& out_;
    bool lastNumeric_ = false;
};

}  // namespace

CompactedPath compactPathText(std::string_view d) {
    CompactedPath result;
    result.data.reserve(d.size());
    CompactWriter writer(result.data);
    result.reading = readPathData(d, writer);
    return result;
}

}  // namespace svgpolish
