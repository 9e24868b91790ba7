#pragma once
// The multiline family (multilines.cpp): a V7 multiline record into a V8 multiline.

#include <vector>

#include "tables/multiline_style.h"
#include "v7/convert/converter.h"

namespace dgn7 {

// Line style (bits 0-2), weight (3-7), colour (8-15), the fifth number (24-30) and the flags of
// bits 16-23 and 31 of a V7 multiline symbology.
MultilineSymbology toMultilineSymbology(OdUInt32 symbology);
// The new multiline, not placed; the cell names of its symbol patterns appended to `cellNames`.
// 5 for a record that is no multiline, or whose points are fewer than two or no numbers.
OdDgElementPtr convertMultiLine(Dgn7Converter& context, I_dgRecHeader& record, std::vector<OdString>& cellNames);
// The family the converter registers for type 36: the cell names go to the driver.
OdDgElementPtr convertMultiLineFamily(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                      OdDgElement* owner, bool& placed);

}  // namespace dgn7
