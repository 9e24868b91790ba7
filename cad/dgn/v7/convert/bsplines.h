#pragma once
// The B-spline families (bsplines.cpp): a V7 curve run (27) into an OdDgBSplineCurve2d or 3d by
// the design's dimension, a surface run (24) into an OdDgBSplineSurface. Both place their element
// in the owner themselves, then fill it; a conversion that fails takes its element away again,
// so that no half-filled element stays behind.

#include "v7/convert/converter.h"

class I_dgBSplineCurve;
class I_dgBSplineSurface;

namespace dgn7 {

// The new curve placed in `owner` (through its Complexity_extension). Order, closed and display
// flags, the knots, the poles (z dropped in 2D) and, when the weights are as many as the poles
// and there are any, the weights with the rational flag. Coordinates stay in units of resolution.
OdDgElementPtr convertBSplineCurve2d(I_dgBSplineCurve& record, OdDgElement* owner);
OdDgElementPtr convertBSplineCurve3d(I_dgBSplineCurve& record, OdDgElement* owner);
// The new surface placed in `owner`: flags, rules, boundaries, poles, the weights when rational,
// the knots. 5 for a surface without pole rows or with rows of unequal length.
OdDgElementPtr convertBSplineSurface(I_dgBSplineSurface& record, OdDgElement* owner);

// The families the converter registers for types 27 and 24. A record whose header was too short
// for its fields makes nothing, and a surface row longer than the first is cut to it; both are
// told as repairs.
OdDgElementPtr convertBSplineCurveFamily(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                         OdDgElement* owner, bool& placed);
OdDgElementPtr convertBSplineSurfaceFamily(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                           OdDgElement* owner, bool& placed);

}  // namespace dgn7
