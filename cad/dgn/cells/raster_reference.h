#pragma once
// The raster reference step (type 90): texts 3 and 31 kept next to their string linkages, taken
// again each time the linkages are read. The raster area's attachment (raster/raster_attachment.h)
// builds on it.

#include "../elements/complex.h"

class ERasterReferenceTexts : public CDGComplexGeneral {
public:
    // The general linkage read; when it succeeds, the two texts from string linkages 3 and 31
    // (empty without them), then textsRead.
    OdResult readLinkageData(OdDgFiler* filer) override;

    const OdString& keptText3() const { return text3_; }
    const OdString& keptText31() const { return text31_; }
    // Each stores the string linkage and the kept copy.
    void setText3(const OdString& text);
    void setText31(const OdString& text);

protected:
    // The kept texts changed.
    virtual void textsRead() {}

private:
    OdString text3_, text31_;
};
