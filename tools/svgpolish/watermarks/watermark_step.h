#pragma once
// The watermark step of a run: draws the watermarks described by an options file onto the loaded
// document, after the optimisation and before the save.

#include <xercesc/dom/DOMDocument.hpp>

#include <iosfwd>
#include <string>

namespace svgpolish::watermarks {

// Returns 0 when every watermark was drawn (go on and save), 2 after a failure: the message has
// been printed on standard error, and the document must not be saved.
int applyWatermarkFile(xercesc::DOMDocument* doc, const std::string& optionsFile);

// The same, printing failures on `err`.
int applyWatermarkFile(xercesc::DOMDocument* doc, const std::string& optionsFile, std::ostream& err);

}  // namespace svgpolish::watermarks
