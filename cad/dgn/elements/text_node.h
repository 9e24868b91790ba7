#pragma once
// The graphics element base and the text nodes, which a database numbers as they enter it.

#include "complex.h"

class OdDgGraphicsElement : public OdDgElement {
    ODDG_RX_FAMILY(OdDgGraphicsElement, ABST)
};
typedef OdSmartPtr<OdDgGraphicsElement> OdDgGraphicsElementPtr;

// What both text node classes share: the node number (0 until the database gives one).
#define DGN_TEXT_NODE_MEMBERS                                                                            \
    OdUInt32 getTextNodeNumber() const { return static_cast<const ETextNode*>(impl())->textNodeNumber; } \
    void setTextNodeNumber(OdUInt32 number) {                                                            \
        assertWriteEnabled();                                                                            \
        static_cast<ETextNode*>(impl())->textNodeNumber = number;                                        \
    }

class OdDgTextNode2d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgTextNode2d, ELEM)
    DGN_ELEMENT_PAIR(7, 0)
    DGN_TEXT_NODE_MEMBERS
};
typedef OdSmartPtr<OdDgTextNode2d> OdDgTextNode2dPtr;

class OdDgTextNode3d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgTextNode3d, ELEM)
    DGN_ELEMENT_PAIR(7, 1)
    DGN_TEXT_NODE_MEMBERS
};
typedef OdSmartPtr<OdDgTextNode3d> OdDgTextNode3dPtr;
#undef DGN_TEXT_NODE_MEMBERS
