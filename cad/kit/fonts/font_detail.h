#pragma once
// Helpers the fonts layer's files share.

#include <cstdint>
#include <string>

#include "cadkit/font.h"

namespace cadkit::detail {

enum class FileTrust { trusted };

// Reads a regular file of at most `limit` bytes into `bytes`; on failure false with the reason in
// `bytes`. Links as the last component and anything but a regular file are refused unopened.
bool readFontFile(const std::string& path, std::uint64_t limit, std::string& bytes, FileTrust trust);

// Draws an outline: closed rings as one shell (outer rings positive, holes, found by containment,
// negative) when `fill`, else every ring as a polyline.
void emitOutline(const GlyphOutline& outline, OdGiConveyorGeometry& geometry, bool fill);

}  // namespace cadkit::detail
