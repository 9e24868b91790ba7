#pragma once
// What cadkit-render --vectorize and --extents do: a drawing log replayed through the vectorizer.

#include <string>

#include "cadkit/ge_basic.h"

namespace cadkit::tools {

// The log through the vectorizer and the simplifier: a log of world-coordinate polylines,
// polygons and triangle shells (text as its glyphs' shells), with the original's drawables, traits
// and layer and line-type lines. OdError(eInvalidInput) for a log it cannot read.
std::string vectorizeLog(const std::string& logText, double deviation);

// The extents collector's box of the log (invalid when nothing is drawn).
OdGeExtents3d logExtents(const std::string& logText);

}  // namespace cadkit::tools
