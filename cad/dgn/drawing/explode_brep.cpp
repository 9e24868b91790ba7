// The explode of B-rep cells through their drawing.

#include "drawing/explode_brep.h"

#include "cells/brep.h"
#include "drawing/explode.h"

namespace dgn::explode {

// Picks the vectorizer by the body kind the protocol extension reports and lets its explode fill
// `out`. An element without the extension is refused before anything is drawn, so `out` stays as
// it was.
OdResult explodeCellThroughDrawing(const OdDgElement* cell, OdRxObjectPtrArray& out) {
    const OdSmartPtr<OdDgBRepEntityPE> pe = OdDgBRepEntityPE::cast(cell);
    if (!pe) return eCannotExplodeEntity;
    if (pe->getBrepType(cell) == OdDgBRepEntityPE::kNoBody) {
        OdStaticRxObject<OdGiDrawDgnElementForExplodeGeometry> vectorizer;
        return vectorizer.explode(cell, out);
    }
    OdStaticRxObject<OdGiDrawBrepDgnElementForExplodeGeometry> vectorizer;
    return vectorizer.explode(cell, out);
}

}  // namespace dgn::explode
