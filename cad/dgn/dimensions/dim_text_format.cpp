#include "dimensions/dim_text_format.h"

namespace dgn::dimtext {

// Placeholder until the formatting lands: the strings are cleared and the value is left out.
void formatSingleUnit(OdDgDimTextPart& part, double, bool, const OdString&, bool, const OdString&) {
    part.mainString = OdString();
    part.numeratorString = OdString();
    part.denominatorString = OdString();
    part.trailingString = OdString();
}

void formatMasterSub(OdDgDimTextPart& part, double, double remainder, bool, const OdString&, const OdString& subLabel,
                     const OdString&) {
    formatSingleUnit(part, remainder, false, subLabel, false, OdString());
}

}  // namespace dgn::dimtext
