/*
 * Runs the header's grammar reader with a sink that keeps nothing, so that path data can be
 * checked without output, and puts an error into words.
 */
#include "svgpolish/common/path_grammar.h"

namespace svgpolish {
namespace {

// mark() may answer 0 each time because cut() has nothing to take back; keptLength is measured in
// the source text, not in the sink.
struct NoWriting {
    void take(const PathToken&) {}
    size_t mark() const { return 0; }
    void cut(size_t) {}
};

}  // namespace

std::string describePathDataError(const PathDataError& error) {
    // error.text is a view into the path data, which must still be alive here.
    const std::string text(error.text);
    switch (error.kind) {
        case PathDataError::Kind::unknownCharacter: return "an unknown character '" + text + "'";
        case PathDataError::Kind::unknownCommand: return "an unknown command '" + text + "'";
        case PathDataError::Kind::misplacedComma: return "a comma where none may stand";
        case PathDataError::Kind::strayNumber: return "a number where none may stand ('" + text + "')";
        case PathDataError::Kind::malformedNumber: return "a number with an unfinished exponent ('" + text + "')";
        case PathDataError::Kind::badArcFlag: return "an arc flag that is neither 0 nor 1 ('" + text + "')";
        case PathDataError::Kind::noInitialMove: return "'" + text + "' before the first move";
        case PathDataError::Kind::missingArguments: return "'" + text + "' without all its numbers";
    }
    return "an error";
}

PathDataReading checkPathData(std::string_view d) {
    NoWriting sink;
    return readPathData(d, sink);
}

}  // namespace svgpolish
