#pragma once
// What cadkit-render --device does: a drawing log as one drawable through a kit device.

#include <string>

#include "cadkit/gs_device.h"

namespace cadkit::tools {

// The log as one drawable (LogDrawable) in one view fitted to its extents with the exporters'
// margin: A4 in points for SVG and PDF, 793 × 1123 pixels (A4 at 96 dpi, as the renderer rounds it) for the bitmap, the
// recording device's log for Output::log. OdError(eInvalidInput) for a log it cannot read.
// The text is let go once parsed.
std::string drawLogThroughDevice(std::string logText, gs::Output output);

}  // namespace cadkit::tools
