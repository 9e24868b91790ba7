#pragma once
// The drawing of one segment of an angular dimension: the dimension arc about its centre, the gap
// the text leaves in it, the terminators at both ends (turned to sit on the arc, inside or outside
// by the fit mode), the extension arcs of outside terminators, a leader from the middle of the arc
// to text moved off it, and the text, horizontal in the view or along the arc.
//
// A state lives for one segment: AngularDimDrawState::init fills it right before drawSegment.
// Angles are in radians; a length within 1e-10 of zero counts as zero.

#include "cadkit/ge_basic.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dimension.h"

class OdGiWorldDraw;

namespace dgn::dimang {

constexpr double kAngularTolerance = 1e-10;

// The arc of one segment as the segment drawing takes it: start and end on the arc, the centre,
// the arc normal (its direction only), the text axes in the arc's plane.
struct AngularSegmentInput {
    OdGePoint3d start, end, centre;
    OdGeVector3d normal{0, 0, 1};
    OdGeVector3d x{1, 0, 0}, y{0, 1, 0};
    OdUInt32 justification = 2;  // 0 manual, 1 near the start, 2 and 3 centre, 4 near the end
    double along = 0.0;          // manual text: its position along the arc from the start
    double across = 0.0;         // manual text: its distance off the arc
    bool firstSegment = true;
};

struct AngularDimDrawState {
    bool valid = false;
    OdUInt32 textLocation = 0;  // 0 in the arc, 1 above, 2 outer side, others upper side in the view
    OdInt32 fitMode = 0;
    double minLeader = 0.0;
    double termWidth = 0.0;
    double termHeight = 0.0;
    double textWidth = 0.0;
    double textHeight = 0.0;
    double textMargin = 0.0;
    double textLift = 0.0;

    // Draws the segment with the text's layout (horizontal in the view or along the arc); nothing
    // (the text still released) without a valid state, a text, the dimension, the implementation
    // or the world draw, or when both ends lie on the centre. An end on the centre is moved onto
    // the arc of the other's radius.
    void drawSegment(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                     AngularSegmentInput segment, OdDgDimTextDrawPtr text);
    void drawSegmentHorizontalText(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                                   const AngularSegmentInput& segment, OdDgDimTextDrawPtr text);
    void drawSegmentAlignedText(const OdDgDimension* dimension, EDimension* implementation, OdGiWorldDraw* draw,
                                const AngularSegmentInput& segment, OdDgDimTextDrawPtr text);
};

// Fills the state from the dimension and the text's sizes (sizes that are no finite number count
// as 0); invalid, with nothing else written, without a text or dimension. Releases the text.
AngularDimDrawState& init(AngularDimDrawState& state, const OdDgDimension* dimension, const EDimension* implementation,
                          OdDgDimTextDrawPtr text);

// The counter-clockwise angle about n from a to b, in [0, 2pi).
double angleAbout(const OdGeVector3d& a, const OdGeVector3d& b, const OdGeVector3d& n);

// The part of the circle (centre, radius, normal) that a box width by height with sides along x
// and y covers when centred on the circle at `angle` from ref: g and h, the angles from ref of the
// nearest crossings of the box's edge lines with the circle behind and ahead of the box centre,
// g <= h, counted on from `angle` (g is below 0 for a box over ref). False, with both 0, when
// there is no such pair.
bool textBoxArcSpan(const OdGePoint3d& centre, double radius, const OdGeVector3d& normal, const OdGeVector3d& ref,
                    double angle, const OdGeVector3d& x, const OdGeVector3d& y, double width, double height, double& g,
                    double& h);

// The arc of `radius` about `centre` from ref over `sweep`, as textBoxArcContact takes it.
struct ArcOnPlane {
    OdGePoint3d centre;
    OdGeVector3d normal{0, 0, 1};
    OdGeVector3d ref{1, 0, 0};
    double radius = 0.0;
    double sweep = 0.0;
};
// Where the arc first meets the edges of a box (width by height along x and y) centred on
// refPoint, on the side `tangent` points to: of the crossings with the top-or-bottom edge and with
// the side edge alike, the one nearest ahead of refPoint (forward) or behind it; false when
// neither edge meets the arc.
bool textBoxArcContact(const ArcOnPlane& arc, const OdGePoint3d& refPoint, const OdGeVector3d& tangent,
                       const OdGeVector3d& x, const OdGeVector3d& y, const OdGeVector3d& normal, OdGePoint3d& out,
                       double width, double height, bool forward);

}  // namespace dgn::dimang
