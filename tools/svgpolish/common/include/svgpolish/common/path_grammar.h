#pragma once
// SVG path data checked against the path grammar while it is read. Renderers draw path data up to
// the last complete segment before its first error and drop the rest; readPathData finds that
// point, so that whatever is written from the data draws neither more nor less than the source.
// The rules are those of the renderers, down to the details: a move's extra coordinate pairs are
// lines; arc flags are single digits ("A5 5 0 1150 50" holds the flags 1 and 1); one comma may
// stand between two numbers and nowhere else; a number ending in an exponent without digits
// ("2e") is itself the error, while after a whole exponent ("2e1e") the letter is; "Z" takes no
// numbers.

#include "svgpolish/common/path_tokens.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace svgpolish {

struct PathDataError {
    enum class Kind {
        unknownCharacter,  // fits nowhere in the grammar ("#", a sign or point without digits)
        unknownCommand,    // a letter that is no command
        misplacedComma,    // a comma after a command, before one, or a second one
        strayNumber,       // a number before the first command or after "Z"
        malformedNumber,   // an exponent without digits
        badArcFlag,        // an arc flag other than "0" or "1"
        noInitialMove,     // the data begins with a command other than a move
        missingArguments,  // a command followed by fewer numbers than one segment needs
    };
    Kind kind = Kind::unknownCharacter;
    // Where the offending text begins, in bytes from the start of the data.
    size_t offset = 0;
    // The offending text; for missingArguments the command letter that lacks them.
    std::string_view text;
};

// For messages: "an unknown character '#'", "'L' without all its numbers" and so on.
std::string describePathDataError(const PathDataError& error);

struct PathDataReading {
    // The bytes of the data that are drawn: up to the end of the last complete segment.
    size_t keptLength = 0;
    std::optional<PathDataError> error;
};

// The first error of d, if any, without writing anything.
PathDataReading checkPathData(std::string_view d);

namespace path_grammar_detail {

inline int numbersPerSegment(char upper) {
    switch (upper) {
        case 'Z': return 0;
        case 'H':
        case 'V': return 1;
        case 'M':
        case 'L':
        case 'T': return 2;
        case 'S':
        case 'Q': return 4;
        case 'C': return 6;
        case 'A': return 7;
        default: return -1;
    }
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace path_grammar_detail

// Reads d token by token. Every number and command token that may still be drawn goes to
// sink.take(token); sink.mark() answers the sink's position after a complete segment, and at an
// error sink.cut(position) goes back to the last such position. A template so that the
// compaction, which runs over every path of a page, writes without an indirect call per token.
template <class Sink>
PathDataReading readPathData(std::string_view d, Sink& sink) {
    using Kind = PathDataError::Kind;
    using namespace path_grammar_detail;
    PathDataReading reading;
    PathTokenizer tokens(d, false);
    PathToken token;
    char command = 0;  // upper case; 0 before the first
    std::string_view commandText;
    int perSegment = 0;
    int taken = 0;             // numbers of the current segment read so far
    bool anySegment = false;   // the current command has completed a segment
    bool lastNumeric = false;  // the token before was a number
    std::string_view lastNumber;
    // A segment ends with its last number, but that number may still prove malformed ("2e"), so
    // the end is held until the next token shows the number whole.
    bool held = false;
    size_t heldLength = 0, heldMark = 0, keptMark = 0;
    const auto offsetOf = [&](std::string_view text) { return static_cast<size_t>(text.data() - d.data()); };
    const auto endOf = [&](std::string_view text) { return offsetOf(text) + text.size(); };
    const auto fail = [&](Kind kind, size_t offset, std::string_view text) {
        sink.cut(keptMark);
        reading.error = PathDataError{kind, offset, text};
        return reading;
    };
    const auto hold = [&](std::string_view text) {
        held = true;
        heldLength = endOf(text);
        heldMark = sink.mark();
    };
    const auto segmentOpen = [&] { return command != 0 && perSegment != 0 && (taken != 0 || !anySegment); };
    while (tokens.next(token)) {
        if (token.kind == PathToken::Kind::command && lastNumeric && !token.afterSeparator &&
            (token.text[0] == 'e' || token.text[0] == 'E') &&
            lastNumber.find_first_of("eE") == std::string_view::npos) {
            return fail(Kind::malformedNumber, offsetOf(lastNumber),
                        d.substr(offsetOf(lastNumber), endOf(token.text) - offsetOf(lastNumber)));
        }
        if (held) {
            held = false;
            reading.keptLength = heldLength;
            keptMark = heldMark;
        }
        const auto commaBefore = [&] {
            const size_t at = d.rfind(',', offsetOf(token.text));
            return fail(Kind::misplacedComma, at, d.substr(at, 1));
        };
        switch (token.kind) {
            case PathToken::Kind::unknown: return fail(Kind::unknownCharacter, offsetOf(token.text), token.text);
            case PathToken::Kind::command: {
                if (segmentOpen()) return fail(Kind::missingArguments, offsetOf(commandText), commandText);
                if (token.commas != 0) return commaBefore();
                const char upper = static_cast<char>(token.text[0] & ~0x20);
                const int n = numbersPerSegment(upper);
                if (n < 0) return fail(Kind::unknownCommand, offsetOf(token.text), token.text);
                if (command == 0 && upper != 'M') return fail(Kind::noInitialMove, offsetOf(token.text), token.text);
                command = upper;
                commandText = token.text;
                perSegment = n;
                taken = 0;
                anySegment = false;
                lastNumeric = false;
                sink.take(token);
                if (n == 0) hold(token.text);
                break;
            }
            case PathToken::Kind::number: {
                if (token.commas > 1 || (token.commas == 1 && !lastNumeric)) return commaBefore();
                if (perSegment == 0) return fail(Kind::strayNumber, offsetOf(token.text), token.text);
                if (command == 'A' && (taken == 3 || taken == 4)) {
                    // The flags are one digit each and may touch each other and the next number.
                    std::string_view rest = token.text;
                    while (!rest.empty() && (taken == 3 || taken == 4)) {
                        if (rest[0] != '0' && rest[0] != '1') {
                            return fail(Kind::badArcFlag, offsetOf(rest), rest.substr(0, 1));
                        }
                        rest.remove_prefix(1);
                        ++taken;
                    }
                    if (!rest.empty()) {
                        if (!isDigit(rest[0]) && !(rest[0] == '.' && rest.size() > 1 && isDigit(rest[1]))) {
                            return fail(rest[0] == '.' ? Kind::unknownCharacter : Kind::unknownCommand, offsetOf(rest),
                                        rest.substr(0, 1));
                        }
                        ++taken;
                    }
                } else {
                    ++taken;
                }
                lastNumeric = true;
                lastNumber = token.text;
                sink.take(token);
                if (taken == perSegment) {
                    taken = 0;
                    anySegment = true;
                    hold(token.text);
                }
                break;
            }
        }
    }
    if (held) {
        reading.keptLength = heldLength;
        keptMark = heldMark;
    }
    if (segmentOpen()) return fail(Kind::missingArguments, offsetOf(commandText), commandText);
    return reading;
}

}  // namespace svgpolish
