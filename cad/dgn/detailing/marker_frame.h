#pragma once
// What arrow and detail markers share: the marker frame (the cell origin and its unit directions),
// the two text nodes measured or laid out and placed about the symbol's centre, the text gap and
// the symbol size, the projection of 3D input points onto the marker plane, and the leader point
// operations.
//
// Directions come from the cell transformation. An axis shorter than 1e-10 becomes the unit axis
// of its place, so a collapsed cell still lays out (finite points, no error in the middle of a
// draw).
//
// The leader is a line string: vertex 0 is the attach point the relayout sets, then the user's
// points. An arrow's leader points are vertices 1 to n-1 (its last one the tip); a detail
// marker's are vertices 1 to n-2, its last vertex being the bubble's attach point. A detail
// leader of one vertex has no points and is rebuilt as an empty one. Indices are checked against
// the leader's own point count; one past it changes nothing and is told in a warning.

#include <vector>

#include "../geometry/quaternion.h"
#include "detailing_symbol.h"

namespace dgn::detailing {

constexpr double kMarkerTolerance = 1e-10;

// The symbol busy for the scope's life, its flag put back as it was (an error's path included).
class SymbolBusy {
public:
    explicit SymbolBusy(OdDgDetailingSymbolImpl& s) : s_(s), was_(s.isBusy()) { s_.setBusy(true); }
    ~SymbolBusy() { s_.setBusy(was_); }
    SymbolBusy(const SymbolBusy&) = delete;
    SymbolBusy& operator=(const SymbolBusy&) = delete;

private:
    OdDgDetailingSymbolImpl& s_;
    bool was_;
};

// Unit directions of a marker and, in 3D, its rotation.
struct MarkerFrame {
    bool threeD = false;
    OdGePoint3d origin;
    OdGeVector3d x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    double angle = 0.0;  // 2D: the direction angle of x in [0, 2pi)
    OdDgRotationQuaternion rotation;
};

// The frame of a cell: 2D from its 2x2 part, 3D from its 3x3 part.
MarkerFrame markerFrame(const ECell& cell);
// The same from an origin and a transformation (3D: the upper-left 3x3 part; 2D: the 2x2 part of
// rows and columns 0 and 1).
MarkerFrame markerFrame(const OdGePoint3d& origin, const OdGeMatrix3d& transformation, bool threeD);

// v normalised; `fallback` when its length is 1e-10 or less, or not a number.
OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& fallback);
// The direction angle of (x, y) in [0, 2pi).
double directionAngle(double x, double y);
// v turned by `angle` about the unit axis.
OdGeVector3d turned(const OdGeVector3d& v, double angle, const OdGeVector3d& axis);

// The point moved along the marker normal into the plane through the cell origin (3D); a 2D
// cell gives the point with z = 0.
OdGePoint3d projectOntoMarkerPlane(const ECell& cell, const OdGePoint3d& p);

// Half the largest text height when it is outside +-1e-10; else 2.5 with a text node, 5.0 without.
double markerTextGap(double largestHeight, bool hasTextNode);
// 4 x the size factor (2.5 for one within +-1e-10) x the gap.
double markerSymbolSize(double sizeFactor, double gap);

// The two text nodes' largest heights (each 0 when it is not positive or the node is absent):
// with relayoutTexts each node takes the frame's rotation and the justification (8 for the
// first, 6 for the second) and is laid out; otherwise it is only measured.
struct MarkerTexts {
    double gap = 5.0;
    double size = 0.0;
};
MarkerTexts layoutMarkerTexts(const MarkerFrame& frame, const OdDgElementId& text1, const OdDgElementId& text2,
                              double sizeFactor, bool relayoutTexts, bool notify);
// Text node 1 moved so that its origin is at centre + y g, text node 2 at centre - y g.
void placeMarkerTexts(const MarkerFrame& frame, const OdGePoint3d& centre, double gap, const OdDgElementId& text1,
                      const OdDgElementId& text2);

// A line string of either dimension, opened, with its points as 3D points.
class LeaderString {
public:
    LeaderString(const OdDgElementId& id, OdDg::OpenMode mode);
    explicit operator bool() const { return element_.get() != nullptr; }
    OdUInt32 count() const;
    OdGePoint3d at(OdUInt32 i) const;
    void set(OdUInt32 i, const OdGePoint3d& p);
    void append(const OdGePoint3d& p);
    void remove(OdUInt32 i);
    void clear();
    OdDgElement* element() const { return element_.get(); }

private:
    OdDgElementPtr element_;
    bool threeD_ = false;
};

// Leader points of an arrow or detail marker (the symbol's kind decides which). The setters find
// the components in create mode first and, when something changed, relay the symbol out
// (needs-relayout set, relayoutTexts as the flag was).
OdUInt32 leaderPointCount(OdDgDetailingSymbolImpl& symbol);
// The zero point past the count (told in a warning).
OdGePoint3d leaderPoint(OdDgDetailingSymbolImpl& symbol, OdUInt32 index);
void setLeaderPoint(OdDgDetailingSymbolImpl& symbol, OdUInt32 index, const OdGePoint3d& p);
void addLeaderPoint(OdDgDetailingSymbolImpl& symbol, const OdGePoint3d& p);
void removeLeaderPoint(OdDgDetailingSymbolImpl& symbol, OdUInt32 index);
// Needs-relayout set, then a relayout that re-lays the texts only when the symbol was marked
// already.
void relayoutAfterChange(OdDgDetailingSymbolImpl& symbol);

// The roles of the two marker kinds, as indices into the symbol's component ids.
namespace arrowrole {
enum : size_t { kLine, kLeader, kCircle, kPointer, kTip, kText1, kText2 };
}
namespace detailrole {
enum : size_t { kLine, kLeader, kDetailCircle, kBubble, kText1, kText2 };
}

// The element of a role opened, or null for a null id.
OdDgElementPtr openRole(const OdDgElementId& id, OdDg::OpenMode mode = OdDg::kForWrite);

// The component takes the symbol cell's colour, line style, level, line weight and class, in
// this order.
void takeSymbology(const ECell& cell, OdDgElement* component);
// The component with the cell's symbology, added to the cell; its id.
OdDgElementId addNewComponent(ECell& cell, OdDgElement* component);

// A line's two points, an arc's centre, both axes, start and sweep (2D: and its rotation angle;
// 3D: its rotation when one is given), on an element of either dimension.
void setLinePoints(OdDgElement* line, bool threeD, const OdGePoint3d& start, const OdGePoint3d& end);
void setArc(OdDgElement* arc, bool threeD, const OdGePoint3d& centre, double radius, double start, double sweep,
            const OdDgRotationQuaternion* rotation3d, double rotation2d);
// Start and end of a line of either dimension.
void linePoints(const OdDgElement* line, OdGePoint3d& start, OdGePoint3d& end);

// The whole relayout of a marker inside the envelope: frame, texts, gap and size, the kind's
// geometry, then the texts placed about the symbol's centre. The text nodes that exist, to be
// notified.
std::vector<OdDgElementId> relayoutMarker(OdDgDetailingSymbolImpl& symbol, bool notify, bool relayoutTexts);
// The roles given back to the symbol, so that it remembers them.
void keepRoles(OdDgDetailingSymbolImpl& symbol, const std::vector<OdDgElementId>& roles);

}  // namespace dgn::detailing

namespace dgn::detailing {
// The shared steps of the markers' setTexts: the recorded text nodes that the new ones replace
// erased (a null node keeps the old one), then, after the caller made the missing components,
// the new nodes added as components and recorded.
void eraseReplacedTexts(std::vector<OdDgElementId>& roles, size_t first, OdDgElement* text1, OdDgElement* text2);
void addTexts(ECell& cell, std::vector<OdDgElementId>& roles, size_t first, OdDgElement* text1, OdDgElement* text2);
}  // namespace dgn::detailing
