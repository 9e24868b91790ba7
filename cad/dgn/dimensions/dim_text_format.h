#pragma once
// Formatting a dimension value into the strings of a text part: one unit, or master units plus
// sub-units, by the part's accuracy code and its zero, grouping, fraction and label settings.
// Numbers are written without the locale.

#include "cadkit/wide_string.h"
#include "dimensions/dim_text_draw.h"

#include <string>

namespace dgn::dimtext {

// "%.*f" without the locale, an exact half going away from zero as stored drawings show it (2.5
// at no decimals is "3", 0.125 at two is "0.13"). Empty for a value that is no finite number.
std::string fixedDecimals(double value, int decimals);

// value is already in the unit shown; label goes after the number; subOnly: a sub-unit value
// shown alone (with showZeroMaster a "0", masterLabel and a blank go first). Clears and writes
// mainString, numeratorString, denominatorString and trailingString.
void formatSingleUnit(OdDgDimTextPart& part, double value, bool grouping, const OdString& label, bool subOnly,
                      const OdString& masterLabel);
// whole master units and the sub-unit remainder; separator " " or "-".
void formatMasterSub(OdDgDimTextPart& part, double whole, double remainder, bool grouping, const OdString& masterLabel,
                     const OdString& subLabel, const OdString& separator);

}  // namespace dgn::dimtext
