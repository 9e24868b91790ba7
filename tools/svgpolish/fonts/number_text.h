#pragma once
// Locale-independent number reading and writing for path data and text positions.

#include <string>
#include <string_view>

namespace svgpolish::fonts {

// The leading decimal number of the text, after leading white space and an optional sign; 0 when
// the text starts with no number or the number is out of range or not finite. Like atof, but
// never affected by the process locale.
double parseLeadingDouble(std::string_view text);

// Fixed notation with the given number of decimals, as "%.Nf" in the C locale.
std::string formatFixed(double v, int decimals);

}  // namespace svgpolish::fonts
