#pragma once
// Notes and label lines: dimensions that carry text without a measured line of their own.
//
// A note is a leader from its arrow point (point 0, with the terminator) through its further
// points, straight or fitted, then an optional landing and the note text beside it. A label line
// shows the length and the angle of the line from point 0 to point 1 in two texts, above or below
// the line or side by side, turned to read left to right; it draws no line of its own.

#include "dimensions/dimension.h"

namespace dgn::dimdraw {

// The note's text frame: D the text direction and `up` across it; `landingEnd` is Q1.
struct NoteTextPlacement {
    OdGePoint3d landingEnd, origin;
    OdGeVector3d direction, up;
};
// Where a note text of width w and height h goes after the leader's last point q0, whose last
// segment runs along `last` (unit): directionMode 0 along x, 1 along y, 2 along the leader.
NoteTextPlacement placeNoteText(int directionMode, const OdGePoint3d& q0, const OdGeVector3d& last,
                                const OdGeVector3d& x, const OdGeVector3d& y, const OdGeVector3d& z, double landing,
                                double gap, double lift, double w, double h, bool embedded);

// The origins and directions of the label line's two texts; `drawsLength`/`drawsAngle` false
// where the mode leaves a text out.
struct LabelLinePlacement {
    bool drawsLength = false, drawsAngle = false;
    OdGePoint3d lengthOrigin, angleOrigin;
    OdGeVector3d lengthDirection, angleDirection;
};
// a: the line's first point; dir: unit along the line; up: across it, up in the view; x and z
// the view's x axis and the normal; s the texts' centre along the line; wl and wa the texts'
// widths; wS and hS the symbology's text width and height.
LabelLinePlacement placeLabelLineTexts(OdUInt32 mode, const OdGePoint3d& a, const OdGeVector3d& dir,
                                       const OdGeVector3d& up, const OdGeVector3d& x, const OdGeVector3d& z, double s,
                                       double wl, double wa, double wS, double hS, double lift);

// The kind routines of notes and label lines: true (a dimension that cannot be drawn is told as
// a warning).
bool drawNote(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw, int unused = -1);
bool drawLabelLine(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw, int unused = -1);

}  // namespace dgn::dimdraw
