#include "dimensions/dim_text_draw.h"

OdDgDimTextPart::OdDgDimTextPart() = default;
OdDgDimTextPart::~OdDgDimTextPart() = default;
void OdDgDimTextPart::layout(const OdDgDimension*, OdGiWorldDraw*, double, bool) {}
bool OdDgDimTextPart::draw(const OdDgDimension*, OdGiWorldDraw*, const OdGePoint3d&, const OdGeVector3d&,
                           const OdGeVector3d&) const {
    return true;
}
OdGeExtents3d OdDgDimTextPart::getExtents() const { return mainBox; }
void OdDgDimTextPart::setTextStyle(OdDgTextStyleTableRecordPtr& style) {
    textStyle = style;
    style.release();
}
bool OdDgDimAngularTextPart::draw(const OdDgDimension*, OdGiWorldDraw*, const OdGePoint3d&, const OdGeVector3d&,
                                  const OdGeVector3d&) const {
    return true;
}
void OdDgDimAngularTextPart::setTextStyle(OdDgTextStyleTableRecordPtr& style) {
    textStyle = style;
    style.release();
}
void OdDgDimNoteTextPart::setTextStyle(OdDgTextStyleTableRecordPtr& style) {
    textStyle = style;
    style.release();
}
