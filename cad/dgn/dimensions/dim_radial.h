#pragma once
// Radius and diameter dimensions, and the two diameters drawn beside their circle (parallel to a
// diameter in the circle's plane, or the diameter lifted out of the plane along the dimension
// normal, as a cylinder seen from the side).
//
// Point 0 is the centre, point 1 lies on the circle, point 2 places the dimension; points 3 and
// later are further leader points of a radius or diameter. A point whose relation code (flag
// bits 1-2) is not 0 is a vector from point 0. A dimension whose points or radius are no finite
// numbers, or whose geometry overflows, is left out with one warning naming it.

#include <vector>

#include "dimensions/dim_records.h"
#include "dimensions/dimension.h"

namespace dgn::dimdraw {

// One terminator of a radius or diameter: its tip and the direction into its body.
struct RadialTerminator {
    OdGePoint3d point;
    OdGeVector3d direction;
};

// What a radius or diameter draws, worked out before anything is drawn.
struct RadialGeometry {
    OdGePoint3d centre;
    double radius = 0.0;
    double value = 0.0;  // r in radius mode, 2r in diameter mode
    OdGeVector3d dir;    // from the centre toward the leader point
    OdGeVector3d X, Y, Z;
    OdUInt32 arrangement = 0;  // the terminator arrangement, 0-3
    bool opposite = false;
    bool inside = false;              // the leader point lies inside the circle
    bool throughCore = false;         // a diameter inside its circle: one dimension-line segment
    std::vector<OdGePoint3d> leader;  // the leader as drawn (empty: none)
    bool hasLine = false;             // a straight line drawn beside the leader
    OdGePoint3d lineFrom, lineTo;     // that line
    std::vector<RadialTerminator> terminators;
    std::vector<OdGePoint3d> textLeader;  // the leader the text reads its place from
    OdGePoint3d coreStart, coreEnd;       // the diameter handed to the segment core
    OdGeVector3d corePerpendicular;
    OdUInt32 justification = 2;
};

// The geometry of a radius (radiusMode 1) or diameter (0); false when the dimension has fewer than
// two points (with two, the circle point is the leader point too), or its points or results are
// no finite numbers. The text width is the text
// symbology's width (the landing is twice that long).
bool radialGeometry(const OdDgDimension* dimension, const EDimension* impl, int radiusMode, RadialGeometry& geometry);

// Where a radius or diameter's text stands after its leader ends along d0 (text box width and
// height): origin and direction.
struct RadialTextPlace {
    OdGePoint3d origin;
    OdGeVector3d direction, perpendicular;
    bool flipped = false;
};
RadialTextPlace radialTextPlace(const OdGePoint3d& leaderEnd, const OdGeVector3d& d0, const OdGeVector3d& X,
                                const OdGeVector3d& Z, double textWidth, double textHeight, double margin, double lift,
                                OdUInt32 textLocation, bool dualUnit);

// The diameter a parallel or perpendicular diameter dimension hands to the segment core, with its
// extension lines (`drawn` false where the point asks for none).
struct DiameterGeometry {
    OdGePoint3d centre;
    double radius = 0.0;
    OdGePoint3d A, B;
    OdGeVector3d Z, perpendicular, x, y;
    struct Line {
        bool drawn = false;
        OdGePoint3d from, to;
    } extensionLines[2];
    OdGePoint3d crossEnds[4];  // the centre cross (two lines), when the dimension asks for one
    OdUInt32 justification = 2;
};
bool diameterParallelGeometry(const OdDgDimension* dimension, const EDimension* impl, DiameterGeometry& geometry);
bool diameterPerpendicularGeometry(const OdDgDimension* dimension, const EDimension* impl, DiameterGeometry& geometry);

// The kind routines. True.
bool drawRadial(const OdDgDimension* dimension, EDimension* impl, OdGiWorldDraw* draw, int radiusMode);
bool drawDiameterParallel(const OdDgDimension* dimension, EDimension* impl, OdGiWorldDraw* draw, int unused = -1);
bool drawDiameterPerpendicular(const OdDgDimension* dimension, EDimension* impl, OdGiWorldDraw* draw, int unused = -1);

}  // namespace dgn::dimdraw
