#include "dimensions/dim_text_draw.h"

OdDgDimTextDrawPtr& OdDgDimTextDrawCreator::createTextDraw(OdDgDimTextDrawPtr& result, const OdDgDimension*,
                                                           const EDimension*, OdUInt32, bool, bool, bool) const {
    result.reset();
    return result;
}

namespace dgn::dimtext {
OdUInt32 chooseTextKind(const OdDgDimension*, const EDimension*, OdUInt32, bool, bool, bool) { return kDimTextNone; }
int chooseTextRow(const OdDgDimension*, const EDimension*, OdUInt32, bool, bool, bool) { return 0; }
OdDgDimTextDraw* newTextDrawOfKind(OdUInt32, OdString& reason) {
    reason = OdString(u"not built");
    return nullptr;
}
const char* textKindClassName(OdUInt32) { return ""; }
}  // namespace dgn::dimtext
