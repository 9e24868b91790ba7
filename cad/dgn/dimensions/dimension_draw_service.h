#pragma once
// What the dimension classes hand to the drawing: the world draw of a dimension (its proxy cell
// or its kind's routine) and its explode. The drawing sits above the cells, models and explode
// areas, so the module installs it here; without it dimensions draw nothing and explode to
// nothing (153).

#include "cadkit/gi_drawable.h"
#include "cadkit/db_overrules.h"
#include "elements/element_id.h"

class OdDgDimension;

namespace dgn {

class DimensionDrawService {
public:
    virtual ~DimensionDrawService() = default;
    virtual bool drawDimension(const OdDgDimension* dimension, OdGiWorldDraw* draw) const = 0;
    virtual OdResult explodeDimension(const OdDgDimension* dimension, OdRxObjectPtrArray& elements) const = 0;
    // The dimension style record with that entry id in the dimension's database (the style
    // table sits above the dimensions); the null id when there is none.
    virtual OdDgElementId dimStyleByEntryId(const OdDgDimension* dimension, OdUInt32 entryId) const = 0;
    // The shared cell definition of that name (case ignored) in the dimension's database; the
    // null id when there is none.
    virtual OdDgElementId sharedCellByName(const OdDgDimension* dimension, const OdString& name) const = 0;
    // Puts the dimension's alternate colour, weight and line style that take part on the traits
    // (each resolved through the draw's context with the dimension's level; one the context
    // cannot resolve stays as it was), draws the line, and puts back those that took part.
    virtual void drawAltSymbologyLine(const OdDgDimension* dimension, OdGiWorldDraw* draw, const OdGePoint3d& from,
                                      const OdGePoint3d& to, bool takeAlternate) const = 0;
};

// Null removes it.
void setDimensionDrawService(const DimensionDrawService* service);
const DimensionDrawService* dimensionDrawService();

}  // namespace dgn
