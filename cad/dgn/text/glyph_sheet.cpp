#include "text/glyph_sheet.h"

#include "cadkit/ge_basic.h"
#include "cadkit/gi_traits.h"

namespace {

// Hands a glyph's conveyor geometry on to a world draw's geometry.
class OntoWorld : public OdGiConveyorGeometry {
public:
    explicit OntoWorld(OdGiWorldGeometry& g) : g_(g) {}
    void polyline(OdInt32 n, const OdGePoint3d* points, const OdGeVector3d* normal, OdInt32 marker) override {
        g_.polyline(n, points, normal, marker);
    }
    void polygon(OdInt32 n, const OdGePoint3d* points, const OdGeVector3d*) override { g_.polygon(n, points); }
    void shell(OdInt32 nv, const OdGePoint3d* vertices, OdInt32 size, const OdInt32* faces, const OdGiEdgeData* e,
               const OdGiFaceData* f, const OdGiVertexData* v) override {
        g_.shell(nv, vertices, size, faces, e, f, v);
    }

private:
    OdGiWorldGeometry& g_;
};

}  // namespace

namespace dgn {

bool GlyphSheetBase::subWorldDraw(OdGiWorldDraw* wd) const {
    OdGiWorldGeometry& geometry = wd->geometry();
    OntoWorld onto(geometry);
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
            if (band.filled)
                band.font->drawGlyphToGeometry(band.codes[i], advance, &onto, nullptr);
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
