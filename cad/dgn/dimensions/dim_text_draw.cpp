#include "dimensions/dim_text_draw.h"

OdDgDimTextDraw::~OdDgDimTextDraw() = default;

double OdDgDimTextDraw::getWidth(bool, OdUInt32 reserved1, OdUInt32 reserved2) const {
    OdGeExtents3d e;
    getExtents(e, reserved1, reserved2);
    return e.maxPoint().x;
}

double OdDgDimTextDraw::getHeight(bool, OdUInt32 reserved1, OdUInt32 reserved2) const {
    OdGeExtents3d e;
    getExtents(e, reserved1, reserved2);
    return e.maxPoint().y - e.minPoint().y;
}

bool OdDgDimTextDraw::getUnitSeparatorLine(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, OdGePoint3d&,
                                           OdGePoint3d&) const {
    return false;
}

void OdDgDimTextDraw::applyTextSymbology(const OdDgDimension*, OdGiWorldDraw*, const OdGePoint3d&) {}
void OdDgDimTextDraw::restoreSymbology(OdGiWorldDraw*) {}
void OdDgDimTextDraw::drawTextFrame(const OdDgDimension*, OdGiWorldDraw*, const OdGePoint3d&, const OdGeVector3d&,
                                    const OdGeVector3d&) {}
void OdDgDimTextDraw::rotateAboutCentre(OdGePoint3d&, OdGeVector3d&, const OdGeVector3d&) const {}

namespace dgn::dimtext {
void readSegmentTextRotation(OdDgDimTextDraw&, const OdDgDimension*) {}
void applyDimTextSymbology(OdGiWorldDraw*, const OdDgElementId&, OdDgDatabase*, OdUInt32, OdUInt32, OdUInt32,
                           bool& doColor, bool& doWeight, bool& doStyle) {
    doColor = doWeight = doStyle = false;
}
OdDgTextStyleTableRecordPtr dimensionTextStyle(const OdDgDimension*) { return OdDgTextStyleTableRecordPtr(); }
}  // namespace dgn::dimtext
