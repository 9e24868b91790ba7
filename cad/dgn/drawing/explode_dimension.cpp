// The explode of dimensions: the texts a dimension draws while its text node is held go into
// that node, placed and with the traits, instead of the results; every other element goes the
// general way.

#include "drawing/explode.h"
#include "text/text_nodes.h"

void OdGiDrawDimensionDgnElementForExplode::addElement(OdDgElementPtr element, bool applyTransform) {
    if (!element || element->getElementType() != 17 || !textNode_)
        return OdGiDrawDgnElementForExplodeGeometry::addElement(element, applyTransform);
    if (applyTransform) {
        const OdGeMatrix3d xform = modelToWorld();
        bool identity = true;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (xform[r][c] != OdGeMatrix3d::kIdentity[r][c]) identity = false;
        if (!identity && element->transformBy(xform) != eOk) {
            OdDgElementPtr copy;
            // Neither placed in place nor as a copy: the text is left out.
            if (element->getTransformedCopy(xform, copy) != eOk || !copy) return;
            element = copy;
        }
    }
    applyTraits(element.get());
    if (auto* node2d = dynamic_cast<OdDgTextNode2d*>(textNode_.get()))
        node2d->add(element.get());
    else if (auto* node3d = dynamic_cast<OdDgTextNode3d*>(textNode_.get()))
        node3d->add(element.get());
}
