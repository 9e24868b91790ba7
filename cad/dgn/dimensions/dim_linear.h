#pragma once
// Linear dimensions: size and location chains, stacked locations, and the one segment between two
// points that each of them draws (its extension lines, its text object, then the segment core).
//
// The frame of a linear dimension: X, Y and N are the dimension rotation's axes, the points are
// projected onto the plane through the segment's origin along N, and the extension lines run
// along W, Y turned about N by the extension-line angle less pi/2. A dimension line runs
// parallel to X, `lineOffset` along W from the first point of its segment.

#include "dimensions/dim_records.h"
#include "dimensions/dimension.h"

namespace dgn::dimdraw {

// One segment's geometry as the segment drawing works it out, before anything is drawn.
struct LinearSegmentGeometry {
    OdGeVector3d x, y, normal, extension;  // X, Y, N and W of the frame
    OdGePoint3d start, end;                // the dimension line's ends on the two extension lines
    OdGePoint3d originFoot;                // the origin's foot on the dimension line
    double value = 0.0;                    // the measured value: |originFoot - end|
    // The extension lines at the segment's first and second point; `drawn` false where the
    // point asks for none or the line is shorter than 1e-10.
    struct ExtensionLine {
        bool drawn = false;
        OdGePoint3d from, to;
    } extensionLines[2];
    bool alternateSymbology = false;  // both lines take the first point's switch
};

// False when an extension line meets no dimension line (parallel, or points that are not finite).
bool linearSegmentGeometry(const OdDgDimension* dimension, const DimensionPointRecord& origin,
                           const DimensionPointRecord& previous, const DimensionPointRecord& current, double lineOffset,
                           LinearSegmentGeometry& geometry);

// A chain of size (locationMode 0) or location (1) segments; a dimension with the stacked switch
// is drawn as a stacked location. True.
bool drawLinear(const OdDgDimension* dimension, EDimension* impl, OdGiWorldDraw* draw, int locationMode);
// Every segment from point 0, each dimension line one step further out. True.
bool drawStackedLocation(const OdDgDimension* dimension, EDimension* impl, OdGiWorldDraw* draw, int unused = -1);
// One segment; false, with nothing drawn, when an extension line meets no dimension line.
bool drawLinearSegment(const OdDgDimension* dimension, EDimension* impl, OdGiWorldDraw* draw,
                       DimensionPointRecord origin, DimensionPointRecord previous, DimensionPointRecord current,
                       double lineOffset, bool firstSegment, bool lastSegment, OdUInt32 pointIndex);

}  // namespace dgn::dimdraw
