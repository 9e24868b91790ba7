#pragma once
// Angular dimensions: angle and arc size, angle and arc location, angle between lines and angles
// from the x and y axes. One routine draws them all: a vertex (point 0), a first leg (point 1)
// and one point a segment; each segment measures the angle at the vertex from its leg to its
// point and is drawn as an arc about the vertex with an extension line at each end. Chained
// segments start at the previous segment's point on one radius; stacked ones all start at point
// 1, each arc one spacing further out. The reverse-sweep switch of the element header measures
// the other way round.

#include <vector>

#include "dimensions/dim_angular_state.h"
#include "dimensions/dim_records.h"
#include "dimensions/dimension.h"

namespace dgn::dimdraw {

// The text object of one angular segment as the dimension keeps it between drawings, under the
// segment number: a later drawing draws it again without a new layout.
class CachedAngularText : public OdRxObject {
public:
    OdDgDimTextDrawPtr text;
};
// The cached text of segment s, or null when none is cached.
OdDgDimTextDrawPtr cachedAngularText(const EDimension* implementation, OdUInt32 segment);
// Puts text (also an empty one) into the cache under segment s.
void cacheAngularText(EDimension* implementation, OdUInt32 segment, const OdDgDimTextDrawPtr& text);

// One segment's geometry as the drawing works it out, before anything is drawn.
struct AngularSegmentGeometry {
    double angle = 0.0;        // theta, the measured angle (0 to 2pi)
    double radius = 0.0;       // r, the dimension arc's radius
    double legDistance = 0.0;  // rho, from the vertex to the segment's first leg point
    OdGePoint3d start, end, centre;
    OdGeVector3d normal;  // N, the dimension normal fixed to the first segment's plane
    OdGeVector3d arcNormal;
    OdGeVector3d x, y;  // the text axes in that plane
    struct ExtensionLine {
        bool drawn = false;
        OdGePoint3d from, to;
    } extensionLines[2];  // at the start and at the end of the arc
    bool alternateSymbology = false;
    OdUInt32 pointIndex = 0;  // i, the segment's point
    OdUInt32 justification = 2;
    double along = 0.0, across = 0.0;
};

// The segments of the dimension, in order; false (and none) when a point, an offset or a size the
// geometry takes is no finite number.
bool angularSegments(const OdDgDimension* dimension, const EDimension* implementation,
                     std::vector<AngularSegmentGeometry>& segments);

// The kind routine of the seven angular kinds. A dimension with a point or size that is no finite
// number draws nothing and says so once. True.
bool drawAngular(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw, int unused = -1);

}  // namespace dgn::dimdraw
