#include "text/glyph_sheet.h"

#include "cadkit/ge_basic.h"
#include "cadkit/gi_traits.h"

namespace dgn {

bool GlyphSheetBase::subWorldDraw(OdGiWorldDraw* wd) const {
    OdGiWorldGeometry& geometry = wd->geometry();
    double top = 0;
    for (const GlyphBand& band : bands) {
        if (!band.font) continue;
        const double height = band.font->getHeight() > 0 ? band.font->getHeight() : 1.0;
        const double scale = cell * 0.8 / height;
        const double below = band.font->getBelow() * scale;
        // Black ink, so the sheet reads on a white page without layers.
        wd->subEntityTraits().setTrueColor(OdCmEntityColor(0, 0, 0));
        wd->subEntityTraits().setFillType(band.filled ? kOdGiFillAlways : kOdGiFillNever);
        for (std::size_t i = 0; i < band.codes.size(); ++i) {
            const double x = double(i % columns) * cell + cell * 0.1;
            const double y = top - double(i / columns + 1) * cell + cell * 0.1 + below;
            const OdGeMatrix3d m =
                OdGeMatrix3d().setToTranslation(OdGeVector3d(x, y, 0)) * OdGeMatrix3d().setToScaling(scale);
            geometry.pushModelTransform(m);
            OdGePoint2d advance;
            // The kit's way onto a world draw: the font's own conveyor drawing, filled as the
            // traits say (a resource font strokes in its own drawGlyphToContext).
            if (band.filled)
                band.font->OdFont::drawGlyphToContext(band.codes[i], advance, wd, nullptr);
            else
                band.font->drawGlyphToContext(band.codes[i], advance, wd, nullptr);
            geometry.popModelTransform();
        }
        const std::size_t rows = (band.codes.size() + columns - 1) / columns;
        top -= double(rows) * cell + cell * 0.5;
    }
    return true;
}

}  // namespace dgn
