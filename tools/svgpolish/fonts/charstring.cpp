#include "svgpolish/fonts/charstring.h"

#include <cmath>

#include "svgpolish/common/path_tokens.h"
#include "svgpolish/fonts/cff_operands.h"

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

    // Each "M", "L", "C" or "Z" starts a segment that takes the numbers after it; numbers before
    // the first of them form a segment that draws nothing. Any other letter reads as the number 0.
    std::vector<Segment> segments;
    PathTokenizer tokens(pathData_);
    PathToken token;
    auto current = [&]() -> Segment& {
        if (segments.empty()) segments.push_back(Segment{'\0', {}});
        return segments.back();
    };
    while (tokens.next(token)) {
        if (token.kind == PathToken::Kind::number) {
            current().numbers.push_back(token.value);
        } else if (token.kind == PathToken::Kind::command) {
            const char letter = token.text.front();
            if (letter == 'M' || letter == 'L' || letter == 'C' || letter == 'Z') {
                segments.push_back(Segment{letter, {}});
            } else {
                current().numbers.push_back(0);
            }
        }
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
            default: break;  // "Z" and anything else place no point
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
