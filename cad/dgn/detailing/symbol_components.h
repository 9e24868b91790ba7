#pragma once
// The components a detailing symbol makes for itself: a new component of a role's element type
// and the symbol's dimension, given the symbol's symbology and added to the symbol cell, its id
// kept in the role. The kinds' hooks create their missing components through these.

#include "detailing/detailing_symbol.h"
#include "geometry/quaternion.h"

namespace dgn::detailing {

// Role indices into roleTypes for the kinds laid out in title_text_layout.h and
// section_marker_layout.h.
constexpr size_t kTitleLine = 0, kTitleNode1 = 1, kTitleNode2 = 2;
constexpr size_t kSectionLine = 0, kSectionCircle = 1, kSectionNode1 = 2, kSectionNode2 = 3, kSectionNode3 = 4,
                 kSectionNode4 = 5;

// Colour, line style, level entry, line weight and element class of the symbol cell, set on
// the component in this order.
void copySymbology(const CDGElementGeneral& symbolCell, OdDgElement* component);
// A new element of the element type (3 line, 4 line string, 6 shape, 14 complex shape, 16 arc)
// in the dimension asked: null for another type.
OdDgElementPtr newComponentOfType(OdUInt32 elementType, bool threeD);
// The component given the symbol's symbology, added to the symbol cell and kept in the role;
// answers its id (null when the symbol has no cell).
OdDgElementId addSymbolComponent(OdDgDetailingSymbolImpl& symbol, OdDgElement* component, size_t role);
// When the role is empty: a new element of its type, added as above. Answers the role's id.
OdDgElementId createRoleComponent(OdDgDetailingSymbolImpl& symbol, size_t role);

}  // namespace dgn::detailing

namespace dgn::detailing {

// The directions a symbol lays its components out in, from its cell's origin and
// transformation. An axis of no length (or not finite) is the unit axis of its place, so that a
// degenerate symbol still draws.
struct SymbolFrame {
    bool threeD = false;
    OdGePoint3d origin;
    OdGeVector3d x{1, 0, 0}, y{0, 1, 0};
    // 2D: the direction angle of the x axis in [0, 2pi), 0 when it has no length.
    double angle = 0.0;
    // 3D: the rotation a text node takes (its texts' x direction along x) and the one an arc
    // takes (its primary axis along x). The kit keeps the two as each other's conjugate.
    OdDgQuaternion textRotation{1, 0, 0, 0};
    OdDgRotationQuaternion arcRotation;
};
// The 3D rotations come from the axes made unit length: a scaled transformation's own axes would
// give a quaternion that is no rotation, and texts and arcs out of the symbol's plane.
SymbolFrame symbolFrame(const ECell& cell);

// A text node component placed for a layout: re-arranged for the justification (its rotation
// set from the frame first) or only measured, then moved so that its origin is at the anchor.
struct PlacedNode {
    bool present = false;
    double width = 0.0, height = 0.0;
};
// Opens the node as the frame's dimension's text node class (another class is the kit's
// not-that-kind-of-class error); a null id gives an absent node.
PlacedNode arrangeTextNode(const OdDgElementId& id, const SymbolFrame& frame, int justification, bool rearrange,
                           bool notify);
// Brings the node's origin to the anchor: re-arranged nodes get the origin and their texts placed
// from it again; measured ones move with their texts.
void moveTextNode(const OdDgElementId& id, const OdGePoint3d& anchor, bool threeD, int justification, bool rearranged,
                  bool notify);
// The text gap: half the largest text height, else 2.5 with a text node among those that count
// for the default, else 5.0.
double textGap(double largestHeight, bool hasCountedNode);

}  // namespace dgn::detailing
