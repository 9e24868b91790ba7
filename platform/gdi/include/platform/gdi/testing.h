// Test seams of the GDI stand-in; production code never includes this.
#pragma once

#include <cstddef>
#include <string>

#include "platform/gdi/gdi.h"

namespace platform::gdi::testing {

// Writes the bitmap selected into dc (or the display context's screen) as an RGB PNG; false
// when there is nothing to write or the file cannot be written.
bool save_png(win::HDC dc, const std::string& path);
// GDI objects alive now, stock objects left out: a test that ends with more has leaked handles.
std::size_t live_object_count();

}  // namespace platform::gdi::testing
