#pragma once
// The clip boundary of a reference attachment. A clip element (a closed element of the host named
// by the attachment's first dependency linkage) bounds what shows, in its own plane; the clip
// points then count only when they start with a separator, as masks cut into it. Without a clip
// element the points before the first separator bound what shows, each run after a separator is
// a mask cut out of it, and a clip that starts with a separator masks only (an outer square 1e10
// from the points' centre bounds it). Runs of two points or fewer are dropped; points that are not
// finite numbers make no clip. The points lie in the plane of the stored clip rotation (else of
// the attachment's rotation) through the master origin; the masks are bridged into the boundary,
// so the record holds one polygon.

#include <string>

#include "cadkit/array.h"
#include "cadkit/gi_drawable.h"

typedef OdArray<OdGePoint3d> OdGePoint3dArray;

class OdDgReferenceAttachmentHeader;
class OdDgGraphicsElement;
typedef OdSmartPtr<OdDgGraphicsElement> OdDgGraphicsElementPtr;

namespace dgn::refs {

enum class ClipOutcome {
    none,     // the attachment is not clipped
    clipped,  // the record holds the clip
    failed,   // clip points that leave no polygon (or are not numbers): drawn unclipped
};

// `reference` maps the attached model into the host (the record's inverse block transform maps
// the clip plane into the attached model's coordinates). On failure `why` tells the reason.
// `tolerance` strokes a clip element's curves.
ClipOutcome buildReferenceClipBoundary(const OdDgReferenceAttachmentHeader* attachment, const OdGeMatrix3d& reference,
                                       OdGiClipBoundary& out, std::string* why = nullptr, double tolerance = 1e-6);

// The stored clip rotation: a double-array linkage of number 4 holding exactly nine values (a 3x3
// row by row); false without one.
bool findClipRotation(const OdDgReferenceAttachmentHeader* attachment, OdGeMatrix3d& out);
// The graphics element the attachment's first dependency linkage names first; null without one.
OdDgGraphicsElementPtr findClipElement(const OdDgReferenceAttachmentHeader* attachment);

// The clip polygon in host coordinates (empty without a clip) and its area by the shoelace
// formula, which the bridges add nothing to.
OdGePoint3dArray clipPolygonInHost(const OdDgReferenceAttachmentHeader* attachment);
double polygonArea(const OdGePoint3dArray& points);

}  // namespace dgn::refs
