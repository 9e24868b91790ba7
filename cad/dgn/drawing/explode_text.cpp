// The explode of texts: the text is laid out as the kit draws it, and every glyph shell that
// comes of it becomes filled shapes (stroked glyphs and decorations arrive as polylines and go
// the general way, as lines and line strings).

#include <cmath>
#include <cstdlib>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/rx_class.h"
#include "cells/cells.h"
#include "drawing/explode.h"
#include "drawing/explode_text.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"

namespace {

// The vertices of each face, or nothing when a count runs past the list or an index past the
// vertices: a glyph shell is the kit's own, but a bad one must not read beyond what it holds.
struct GlyphFace {
    std::vector<OdGePoint3d> points;
    bool hole = false;
};

bool readFaces(OdInt32 numVertices, const OdGePoint3d* vertices, OdInt32 faceListSize, const OdInt32* faceList,
               std::vector<GlyphFace>& faces) {
    if (!vertices || !faceList || faceListSize <= 0) return false;
    for (OdInt32 i = 0; i < faceListSize;) {
        const OdInt32 n = faceList[i];
        // |INT_MIN| does not exist; any count that large runs past the list anyway.
        const OdInt64 count = n < 0 ? -OdInt64(n) : OdInt64(n);
        if (count > OdInt64(faceListSize) - i - 1) return false;
        GlyphFace face;
        face.hole = n < 0;
        face.points.reserve(std::size_t(count));
        for (OdInt64 k = 0; k < count; ++k) {
            const OdInt32 v = faceList[i + 1 + k];
            if (numVertices >= 0 && (v < 0 || v >= numVertices)) return false;
            face.points.push_back(vertices[v]);
        }
        faces.push_back(std::move(face));
        i += OdInt32(count) + 1;
    }
    return true;
}

// A shape through the points, closed (its last vertex its first); null for fewer than 3
// distinct points.
OdDgElementPtr glyphShape(const std::vector<OdGePoint3d>& points, bool threeD, bool hole) {
    std::vector<OdGePoint3d> ring = points;
    while (ring.size() > 1 && ring.back().isEqualTo(ring.front())) ring.pop_back();
    if (ring.size() < 3) return OdDgElementPtr();
    ring.push_back(ring.front());
    OdDgElementPtr shape;
    if (threeD) {
        OdDgShape3dPtr s = OdDgShape3d::createObject();
        for (const OdGePoint3d& p : ring) s->addVertex(p);
        shape = s.get();
    } else {
        OdDgShape2dPtr s = OdDgShape2d::createObject();
        for (const OdGePoint3d& p : ring) s->addVertex(OdGePoint2d(p.x, p.y));
        shape = s.get();
    }
    static_cast<OdDgGraphicsElement*>(shape.get())->setPropertiesBit15(hole);
    return shape;
}

// The cell headers are registered by the runtime above this area: made through the class
// dictionary by name (254 while the class is not registered).
OdDgElementPtr newCell(bool threeD) {
    const OdRxObjectPtr made = cadkit::createObject(OdString(threeD ? u"OdDgCellHeader3d" : u"OdDgCellHeader2d"));
    OdDgElementPtr cell(dynamic_cast<OdDgElement*>(made.get()));
    if (!cell || !dynamic_cast<ECell*>(cell->impl())) throw OdError(eNotInitializedYet);
    return cell;
}

OdRxObjectPtr fillLinkage(OdUInt32 color) {
    OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
    fill->setFillColor(color);
    return OdRxObjectPtr(fill.get());
}

}  // namespace

void OdGiDrawDgnTextForExplodeGeometry::textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style,
                                                const OdChar* text, OdInt32 length, bool raw) {
    OdGiBaseVectorizer::textOut(toWorld, style, text, length, raw);
}

void OdGiDrawDgnTextForExplodeGeometry::shell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize,
                                              const OdInt32* faceList, const OdGiEdgeData*, const OdGiFaceData*,
                                              const OdGiVertexData*) {
    // The face list is checked against the vertices here, where their count is known.
    std::vector<GlyphFace> faces;
    if (numVertices <= 0 || !readFaces(numVertices, vertexList, faceListSize, faceList, faces)) return;
    if (is3d())
        shellToShapes3d(vertexList, faceListSize, faceList);
    else
        shellToShapes2d(vertexList, faceListSize, faceList);
}

namespace {

// Shared by both variants: the faces as shapes with the traits and a fill colour each, one face
// alone, several in a cell that carries every shape's fill linkage too. A cell draws its shapes
// as one region round its holes only when the first is its one outer loop; so a glyph with holes
// and more than one outer loop (an island in a hole, as in a slashed "0") is split: every outer
// loop starts a part and the holes after it join it. Otherwise its outer shapes would fill its
// holes.
template <class Vectorizer>
void glyphShellToShapes(Vectorizer& vect, bool threeD, const OdGePoint3d* vertexList, OdInt32 faceListSize,
                        const OdInt32* faceList) {
    std::vector<GlyphFace> faces;
    if (!readFaces(-1, vertexList, faceListSize, faceList, faces) || faces.empty()) return;
    const OdUInt32 color = vect.colorIndexFor(vect.subEntityTraits().trueColor());
    std::size_t holes = 0;
    for (const GlyphFace& face : faces) holes += face.hole ? 1 : 0;
    const bool split = holes > 0 && faces.size() - holes > 1;
    std::vector<std::vector<OdDgElementPtr>> parts;
    for (const GlyphFace& face : faces) {
        OdDgElementPtr shape = glyphShape(face.points, threeD, face.hole);
        if (!shape) continue;
        vect.applyTraits(shape.get());
        shape->addLinkage(dgn::linkageids::kFill, fillLinkage(color).get());
        if (parts.empty() || (split && !face.hole)) parts.emplace_back();
        parts.back().push_back(shape);
    }
    for (const std::vector<OdDgElementPtr>& shapes : parts) {
        if (split ? shapes.size() == 1 : faces.size() == 1) {
            vect.addElement(shapes.front(), false);
            continue;
        }
        OdDgElementPtr cell = newCell(threeD);
        auto* complex = static_cast<CDGComplexGeneral*>(dgn::generalImpl(cell));
        for (const OdDgElementPtr& shape : shapes) {
            cell->addLinkage(dgn::linkageids::kFill, fillLinkage(color).get());
            complex->addComponent(shape.get());
        }
        // The kit hands the glyphs over in world coordinates: no transform is left to apply.
        vect.addElement(cell, false);
    }
}

}  // namespace

void OdGiDrawDgnTextForExplodeGeometry::shellToShapes2d(const OdGePoint3d* vertexList, OdInt32 faceListSize,
                                                        const OdInt32* faceList) {
    glyphShellToShapes(*this, false, vertexList, faceListSize, faceList);
}

void OdGiDrawDgnTextForExplodeGeometry::shellToShapes3d(const OdGePoint3d* vertexList, OdInt32 faceListSize,
                                                        const OdInt32* faceList) {
    glyphShellToShapes(*this, true, vertexList, faceListSize, faceList);
}

namespace dgn::explode {
namespace {

class TextExplode : public TextExplodeService {
public:
    OdResult explodeText(const OdDgElement* text, OdRxObjectPtrArray& out) const override {
        OdStaticRxObject<OdGiDrawDgnTextForExplodeGeometry> vect;
        return vect.explode(text, out);
    }
};

}  // namespace

const TextExplodeService& textExplodeService() {
    static const TextExplode service;
    return service;
}

}  // namespace dgn::explode
