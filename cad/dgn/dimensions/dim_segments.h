#pragma once
// The dimension-line segments of linear and radial dimensions with horizontal, aligned or
// vertical text: where the text stands, which lines, stubs and outer pieces are drawn, and the
// line broken around the text box.

#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"

class OdDgDimension;
class OdDgDimTextDraw;
class EDimension;

namespace dgn::dimdraw {

// Draws a dimension's text at origin along direction in the plane of normal N. While the
// dimension explodes, the text's elements are gathered into a text node of their own, handed on
// as the node (two texts or more) or as its one text. Every kind draws its texts through this.
void drawDimensionText(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                       OdDgDimTextDraw& text, const OdGePoint3d& origin, const OdGeVector3d& direction,
                       const OdGeVector3d& N);

// The dimension line from a to b with a gap where it crosses the text box (corner at origin,
// width along direction, height along up; a dual-unit box is centred on origin across). A line
// that crosses the box stops `gap` before each edge it meets; one with an end inside the box
// keeps only its part outside; a line that only touches a corner is drawn whole. Up to two
// polylines of two points; a line of length 0 draws nothing.
void drawLineAroundTextBox(OdGiWorldDraw* draw, const OdGePoint3d& a, const OdGePoint3d& b, const OdGePoint3d& origin,
                           const OdGeVector3d& direction, const OdGeVector3d& up, double height, double width,
                           double gap, bool dual);

}  // namespace dgn::dimdraw
