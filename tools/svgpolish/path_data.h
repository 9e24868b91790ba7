#pragma once
// Shortening of SVG path data: no blank around command letters, one blank between numbers the
// source kept apart, none between numbers that touched there ("1-2"), fractions cut (not rounded)
// to two digits. Data with an error keeps what renderers draw of it: the segments before the
// error (svgpolish/common/path_grammar.h).

#include "svgpolish/common/path_grammar.h"

#include <string>
#include <string_view>

namespace svgpolish {

struct CompactedPath {
    // Empty when nothing before the first error is drawn.
    std::string data;
    // keptLength: the bytes of the source that data stands for; the rest was dropped.
    PathDataReading reading;
};

CompactedPath compactPathText(std::string_view d);

}  // namespace svgpolish
