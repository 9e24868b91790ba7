#include "dimensions/dim_text_geometry.h"
#include <cmath>

void OdDgDimTextGeometryDraw::initFromDimension(const OdDgDimension*) {}
void OdDgDimTextGeometryDraw::applyColorIndex(OdUInt32) {}
void OdDgDimTextGeometryDraw::applyLineWeight(OdUInt32) {}
void OdDgDimTextGeometryDraw::applyLineStyle(OdUInt32) {}
void OdDgDimTextGeometryDraw::restoreTraits() {}
void OdDgDimTextGeometryDraw::drawString(OdDgDatabase*, const OdDgElementId&, OdGiWorldDraw*, const OdGePoint3d&,
                                         const OdGeVector3d&, const OdGeVector3d&, const OdGeVector3d&, OdUInt32, bool,
                                         double, double, double, OdGiTextStyle&, const OdString&,
                                         const DgnTextParameters&) {}
void OdDgDimTextGeometryDraw::drawBackground(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, double,
                                             double, const DgnTextParameters&) {}
void OdDgDimTextGeometryDraw::drawUnderline(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, double,
                                            const DgnTextParameters&) {}
void OdDgDimTextGeometryDraw::drawOverline(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, double,
                                           double, const DgnTextParameters&) {}
void OdDgDimTextGeometryDraw::drawSymbols(int, const OdArray<OdUInt32>&, const OdString&, const OdGePoint3d&,
                                          const OdGeVector3d&, const OdGeVector3d&, const OdGeVector3d&, double, double,
                                          const OdGiTextStyle&) {}
void OdDgDimTextGeometryDraw::drawSymbolText(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&,
                                             const OdGiTextStyle&) {}

namespace dgn::dimtext {
bool setUpBlockStyle(const OdDgDimension*, const OdDgTextStyleTableRecord*, OdUInt32, double, double, bool,
                     OdGiTextStyle&, DgnTextParameters&) {
    return false;
}
void applyStyleDecorations(const OdDgTextStyleTableRecord*, DgnTextParameters&, const OdDgElementId&) {}
void drawNoteText(const OdDgDimNoteTextPart&, const OdDgDimension*, OdGiWorldDraw*, const OdGePoint3d&,
                  const OdGeVector3d&, const OdGeVector3d&) {}
bool allFinite(const OdGePoint3d* points, int count) {
    for (int i = 0; i < count; ++i)
        if (!(std::isfinite(points[i].x) && std::isfinite(points[i].y) && std::isfinite(points[i].z))) return false;
    return true;
}
}  // namespace dgn::dimtext
