#pragma once
// The line style modifiers a graphics element hands to the drawing traits: what the kit's DGN
// line type drawing takes. The element keeps the record while it draws (the traits hold a
// pointer to it).

#include "cadkit/types.h"

struct OdGiDgLinetypeModifiers {
    enum Flags : OdUInt32 {
        kDashScale = 0x1,
        kGapScale = 0x2,
        kWidth = 0x4,
        kEndWidth = 0x8,
        kShift = 0x10,
        kShiftFraction = 0x20,
        kShiftCentered = 0x40,
        kTrueWidth = 0x80,
        kCornerMode1 = 0x100,
        kCornerMode2 = 0x200,
    };
    OdUInt32 flags = 0;
    double dashScale = 1.0;
    double gapScale = 1.0;
    double startWidth = 0.0;
    double endWidth = 0.0;
    double shift = 0.0;
};
