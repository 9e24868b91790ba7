#pragma once
// The drawing of dimensions, above the cells, models and explode areas; the module installs it
// as the dimension classes' drawing service.
//
// A dimension draws inside the context's symbology fix: from its proxy cell while that is valid
// (option 18 and an element-id dependency of value 7 naming a shared cell definition, placed by
// S(m) Tr(O) R with m the owning model's working units per UOR), else through the routine of its
// kind. A dimension whose drawing fails with a kit error is skipped with a warning naming it; the
// next element draws.

#include <string>

#include "dimensions/dimension.h"
#include "dimensions/dimension_draw_service.h"

namespace dgn::dimdraw {

const DimensionDrawService& drawingService();

// The proxy cell drawn instead of the dimension; false when there is none to draw (a stale flag
// is cleared then). The definition is opened for read only.
bool drawProxyCell(const OdDgDimension* dimension, EDimension* impl, OdGiWorldDraw* draw);
// S(m) Tr(O) R of the dimension's proxy cell option; OdError 5 for a scale or option value that is
// not a finite number, or a scale of 0.
OdGeMatrix3d proxyCellPlacement(const OdDgDimension* dimension, const OdDgDimOptionProxyCell& option);

// The world draw of every kind: the symbology fix, the proxy cell, else the kind routine.
bool drawDimension(const OdDgDimension* dimension, OdGiWorldDraw* draw);
// The line in the dimension's alternate symbology (dimension.h, OdDgDimension::drawAltSymbologyLine).
void drawAltSymbologyLine(const OdDgDimension* dimension, OdGiWorldDraw* draw, const OdGePoint3d& from,
                          const OdGePoint3d& to, bool takeAlternate);
// A warning about one dimension: "dimension h=<handle> (<class>): " and what.
void warnDimension(const OdDgElement* dimension, const std::string& what);
// Text items keyed to segments past the dimension's `segments` label nothing (those segments show
// their own values): told once a drawing, so that a text the user typed is not lost unexplained.
void warnTextItemsPastSegments(const OdDgDimension* dimension, const EDimension* implementation, OdUInt32 segments);
// 0 with elements, 153 without (the cause of a failure is told as a warning).
OdResult explodeDimension(const OdDgDimension* dimension, OdRxObjectPtrArray& elements);

}  // namespace dgn::dimdraw
