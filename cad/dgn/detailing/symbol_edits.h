#pragma once
// Moving, turning and scaling a detailing symbol. The components move with the cell as in any
// cell; the symbol learns whether its layout must be recomputed: a move of a symbol whose
// components were never found, and a matrix whose largest axis is not exactly 1 long (a scale,
// or not a number), mark it for relayout. Arrow and detail markers keep their leader's points
// (and a detail marker its centre line) where the user put them: in 2D at their model
// positions, in 3D on the moved marker plane, straight along its normal.
//
// A step on a cell of the other dimension does nothing. Each step runs busy and leaves the busy
// flag as it found it. A singular matrix is refused by the cell (5) and changes nothing.

#include "detailing_symbol.h"

namespace dgn::detailing {

// The largest length of the matrix's axis columns (2D: the first two of the 2x2 part). A NaN
// length wins.
double matrixScale(const OdGeMatrix3d& m, bool threeD);

// The cell moved so that its origin is at `origin` (2D: z taken as 0).
void setSymbolOrigin(OdDgDetailingSymbolImpl& symbol, const OdGePoint3d& origin, bool threeD);
// The cell's transformation set, the components turned with it when asked. The cell's result.
OdResult setSymbolTransformation(OdDgDetailingSymbolImpl& symbol, const OdGeMatrix2d& m, bool applyToComponents);
OdResult setSymbolTransformation(OdDgDetailingSymbolImpl& symbol, const OdGeMatrix3d& m, bool applyToComponents);

// The same for arrow and detail markers, keeping the leader's vertices (and the detail marker's
// centre line) where they were, then marked for relayout. A leader that is not a line string of
// the marker's dimension, or a centre line not a line of it, is OdError(eNotThatKindOfClass)
// before anything moves.
void setMarkerOrigin(OdDgDetailingSymbolImpl& symbol, const OdGePoint3d& origin, bool threeD);
OdResult setMarkerTransformation(OdDgDetailingSymbolImpl& symbol, const OdGeMatrix2d& m, bool applyToComponents);
OdResult setMarkerTransformation(OdDgDetailingSymbolImpl& symbol, const OdGeMatrix3d& m, bool applyToComponents);

}  // namespace dgn::detailing
