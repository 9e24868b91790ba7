#pragma once
#include <string>

namespace svgpolish {

// Fixed notation with at most maxDecimals fraction digits (rounded), trailing zeros and a bare
// decimal point dropped, "-0" written as "0". Independent of the process locale.
std::string formatNumber(double v, int maxDecimals);

}  // namespace svgpolish
