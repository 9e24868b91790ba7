#pragma once
// The terminators of dimension lines, arcs and leaders: arrow, stroke, origin and dot, each drawn
// as its built-in shape, as a character of a font or as a shared cell (the terminators option,
// type 2), in the terminator symbology option's colour, weight and style (type 11).
//
// A terminator's direction points from its tip into its body: an arrow's tip is at the point and
// its back termWidth further along the direction. A zero direction reads as the x axis.
//
// Every trait a terminator changes (true colour, line style, weight, fill type, draw flags,
// secondary colour), the by-cell symbology, the cell definition's drawing state and the model
// transforms it pushes are put back however the drawing ends, also when it throws.

#include "dimensions/dimension.h"

namespace dgn::dimdraw {

// The kinds a dimension stores for its terminators; other values draw nothing.
enum TerminatorKind : OdUInt32 { kTermNone = 0, kTermArrow = 1, kTermStroke = 2, kTermOrigin = 3, kTermDot = 4 };
// How a kind is drawn, from its style field in the terminators option.
enum TerminatorStyle : OdUInt32 { kTermBuiltIn = 0, kTermSymbol = 1, kTermCell = 2, kTermScaledCell = 3 };
// The arrowhead from bits 14-15 of the flag word: 0 open, 1 closed, 2 filled; 3 reads bit 14
// alone, closed.
enum ArrowheadStyle : OdUInt32 { kArrowOpen = 0, kArrowClosed = 1, kArrowFilled = 2 };
OdUInt32 arrowheadStyle(const OdDgDimension* dimension);

// One terminator of `kind` at `point`. A terminator of width or height 0 (or not finite), or at
// a point or along a direction that is not finite, draws nothing. A terminators option of
// another class is OdError_NotThatKindOfClass (the dimension is then skipped by the draw entry);
// a symbology option of another class is ignored.
void drawTerminator(const OdDgDimension* dimension, OdGiWorldDraw* draw, OdUInt32 kind, const OdGePoint3d& point,
                    const OdGeVector3d& direction, double termWidth, double termHeight, const OdGeVector3d& normal);

// The character `code` of font `fontNumber` in a box termWidth by termHeight centred on the
// point, reading against the direction (the active text settings' style, the font from the
// font table when it has that number).
void drawTerminatorSymbol(const OdDgDimension* dimension, OdGiWorldDraw* draw, OdUInt32 fontNumber, OdUInt16 code,
                          const OdGePoint3d& point, const OdGeVector3d& direction, double termWidth, double termHeight,
                          const OdGeVector3d& normal);

// The shared cell definition with that handle as the terminator: fitted into termWidth by
// termHeight when `scale` is 1, else at `scale` (taken from UORs into the model's working units).
// Nothing without a database, a definition table or a type-34 element of that handle. While the
// dimension explodes, a shared cell reference to the definition is handed to its explode drawer
// instead. `arrowCell`: the arrow kind is drawn as a cell, which forces `color` onto the cell.
void drawTerminatorCell(const OdDgDimension* dimension, OdGiWorldDraw* draw, OdUInt64 cellHandle,
                        const OdGePoint3d& point, const OdGeVector3d& direction, double termWidth, double termHeight,
                        const OdGeVector3d& normal, double scale, bool arrowCell, OdUInt32 color);

// The placement of a terminator cell whose definition spans `extents` (see drawTerminatorCell);
// `unitScale` is the owning model's working units per UOR.
OdGeMatrix3d terminatorCellPlacement(const OdGeExtents3d& extents, const OdGePoint3d& point,
                                     const OdGeVector3d& direction, double termWidth, double termHeight,
                                     const OdGeVector3d& normal, double scale, double unitScale);

}  // namespace dgn::dimdraw
