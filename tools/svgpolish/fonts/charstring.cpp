#include "svgpolish/fonts/charstring.h"

#include <cctype>
#include <cmath>

#include "svgpolish/fonts/cff_operands.h"
#include "svgpolish/fonts/number_text.h"

namespace svgpolish::fonts {
namespace {

constexpr uint8_t kRlineto = 5;
constexpr uint8_t kRrcurveto = 8;
constexpr uint8_t kEndchar = 14;
constexpr uint8_t kRmoveto = 21;
// The Type 2 argument stack holds 48 numbers; a run of lines or curves is cut there.
constexpr int kMaxPendingOperands = 48;

// Font units per SVG user unit: 1000 units per em at a 12px em.
constexpr double kScale = 1000.0 / 12.0;

int16_t toFontUnit(double v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    if (t <= -32768.0) return -32768;
    if (t >= 32767.0) return 32767;
    return static_cast<int16_t>(t);
}

struct Segment {
    char command;
    std::vector<double> numbers;
};

}  // namespace

Charstring::Charstring(std::string_view pathData) : pathData_(pathData) { convertPathData(); }

std::vector<std::string> Charstring::splitPathSegments(std::string_view pathData) {
    std::vector<std::string> segments;
    size_t start = 0;
    for (size_t i = 0; i < pathData.size(); ++i) {
        const char c = pathData[i];
        if ((c == 'M' || c == 'L' || c == 'C' || c == 'Z') && i > start) {
            segments.push_back(trimRight(pathData.substr(start, i - start)));
            start = i;
        }
    }
    if (start < pathData.size()) segments.push_back(trimRight(pathData.substr(start)));
    return segments;
}

std::string Charstring::trimRight(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(0, end));
}

std::vector<std::string> Charstring::splitOnBlanks(std::string_view segment) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < segment.size()) {
        while (i < segment.size() && segment[i] == ' ') ++i;
        const size_t start = i;
        while (i < segment.size() && segment[i] != ' ') ++i;
        if (i > start) tokens.emplace_back(segment.substr(start, i - start));
    }
    return tokens;
}

void Charstring::addToBox(int16_t x, int16_t y) {
    if (boxUnset_) {
        xMin_ = xMax_ = x;
        yMin_ = yMax_ = y;
        boxUnset_ = false;
        return;
    }
    if (x < xMin_)
        xMin_ = x;
    else if (x > xMax_)
        xMax_ = x;
    if (y < yMin_)
        yMin_ = y;
    else if (y > yMax_)
        yMax_ = y;
}

void Charstring::convertPathData() {
    fontSize_ = 12;
    unitsPerEm_ = 1000;
    nominalWidth_ = 0;
    bytes_.clear();

    std::vector<Segment> segments;
    for (const std::string& text : splitPathSegments(pathData_)) {
        const std::vector<std::string> tokens = splitOnBlanks(text);
        if (tokens.empty()) continue;  // blanks only: nothing to draw
        Segment segment{tokens[0][0], {}};
        segment.numbers.reserve(tokens.size() - 1);
        for (size_t i = 1; i < tokens.size(); ++i) segment.numbers.push_back(parseLeadingDouble(tokens[i]));
        segments.push_back(std::move(segment));
    }
    // A move at the end starts a contour that is never drawn.
    while (segments.size() > 1 && segments.back().command == 'M') segments.pop_back();

    int16_t cx = 0;
    int16_t cy = 0;
    auto writePoint = [&](double x, double y) {
        const int16_t X = toFontUnit(x * kScale + 0.5);
        const int16_t Y = toFontUnit(0.5 - y * kScale);
        addToBox(X, Y);
        encodeShortIntegerOperand(bytes_, static_cast<int16_t>(X - cx));
        encodeShortIntegerOperand(bytes_, static_cast<int16_t>(Y - cy));
        cx = X;
        cy = Y;
    };

    // Lines and curves are drawn only after a move has given them a start; SVG itself draws
    // nothing for a path that does not begin with one, and a charstring must begin with a move
    // for its width operand to be read. Incomplete number groups are dropped, as SVG stops there.
    bool moved = false;
    int pending = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const char next = i + 1 < segments.size() ? segments[i + 1].command : ' ';
        const std::vector<double>& n = segment.numbers;
        switch (segment.command) {
            case 'M':
                if (n.size() >= 2) {
                    writePoint(n[0], n[1]);
                    bytes_.push_back(kRmoveto);
                    moved = true;
                }
                break;
            case 'L':
            case 'C': {
                if (!moved) break;
                const bool line = segment.command == 'L';
                const size_t group = line ? 2 : 6;
                const uint8_t op = line ? kRlineto : kRrcurveto;
                for (size_t k = 0; k + group <= n.size(); k += group) {
                    // Curve points go out as control 1 - current, control 2 - control 1,
                    // end - control 2: each point is relative to the one before.
                    for (size_t p = 0; p < group; p += 2) writePoint(n[k + p], n[k + p + 1]);
                    pending += static_cast<int>(group);
                    if (pending == kMaxPendingOperands) {
                        bytes_.push_back(op);
                        pending = 0;
                    }
                }
                if (pending > 0 && next != segment.command) {
                    bytes_.push_back(op);
                    pending = 0;
                }
                break;
            }
            default:
                break;  // "Z" and anything else place no point
        }
    }

    empty_ = bytes_.empty();
    bytes_.push_back(kEndchar);
}

Bytes Charstring::toBytes() const {
    Bytes out;
    if (!empty_) {
        out.reserve(bytes_.size() + 3);
        encodeShortIntegerOperand(out, static_cast<int16_t>(xMax_ - nominalWidth_));
    }
    appendBytes(out, bytes_);
    return out;
}

}  // namespace svgpolish::fonts
