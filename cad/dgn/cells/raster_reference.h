#pragma once
// The raster reference (type 90) keeps two of its texts next to their string linkages: string 3
// and string 31, taken again each time its linkages are read. Its body is kept as read until the
// raster family reads it.

#include "../elements/complex.h"

class ERasterReference : public CDGElementUnknown {
public:
    // The general linkage read; when it succeeds, the two texts from string linkages 3 and 31
    // (empty without them).
    OdResult readLinkageData(OdDgFiler* filer) override;

    const OdString& keptText3() const { return text3_; }
    const OdString& keptText31() const { return text31_; }
    // Each stores the string linkage and the kept copy.
    void setText3(const OdString& text);
    void setText31(const OdString& text);

private:
    OdString text3_, text31_;
};
