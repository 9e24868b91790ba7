#pragma once
// Small routines the element classes and their drawing share: the plane normal of a point
// sequence, the drawing deviation under the current transform, the standard units by number,
// the checks and conversion of the 64-bit range a display header keeps, and the text of a string
// DGN stores as raw bytes.

#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/db_overrules.h"
#include "cadkit/rx_object.h"

namespace dgn {

// The unit normal of the plane through the points. The first point farther than 1e-5 from the
// first one sets a direction; the next point that leaves that line by more than 0.01 rad gives
// the normal of the three (turned to z ≥ 0 unless keepOrientation). Points on one line give the
// unit vector perpendicular to the line towards z (towards x for a vertical line); points all
// within 1e-5 of the first give the z axis. OdError 28 for no points.
OdGeVector3d computePlaneNormal(OdGePoint3dArray points, bool keepOrientation);

// The deviation the context allows for the kind at the point, scaled by the smallest length the
// model-to-world transform gives the three unit axes; 1.0 without a context.
double getDrawDeviation(const OdGiWorldDraw* context, OdGiDeviationType kind, const OdGePoint3d& point);
// The scaling step of getDrawDeviation: the deviation times the smallest length of the
// transformed unit axes, unchanged under the identity.
double deviationUnderTransform(double deviation, const OdGeMatrix3d& modelToWorld);

// Named apart from the models' UnitDefinition, whose fields mean other things.
struct StandardUnitDefinition {
    OdInt32 base = 1;    // tied to the metre
    OdInt32 system = 2;  // 2 for unit numbers up to 100, 1 above
    // numerator / denominator units make one metre.
    double numerator = 1.0;
    double denominator = 1.0;
    OdString label;
};
// The standard unit of the number (10 km, 20 m, 30 cm, 40 mm, 50 um, 110 mi, 120 yd, 130 ',
// 140 ", 150 mil, 160 ui); any other number is the metre.
StandardUnitDefinition& getStandardUnitDefinition(StandardUnitDefinition& definition, OdUInt32 unitNumber);

// A display header's range: low corner x, y, z, then size x, y, z.
using RangeBox = OdInt64[6];
// The three sizes are not negative.
bool isRangeSizeValid(const RangeBox& range);
// None of the six values is the smallest or the largest 64-bit integer.
bool isRangeUsable(const RangeBox& range);
// The low corner, and the low corner plus the size (added as 64-bit integers, saturating).
void rangeToExtents(const RangeBox& range, OdGeExtents3d& extents);
// 0, 1 and 3 are settings; 2 and every other value are not.
bool isDimensionSettingValue(OdInt32 value);

// Raw string bytes as text: FF FD / FF FE open 16-bit little-endian text (zeros passed over),
// FF FD 01 00 and FF FE 01 00 8-bit text; anything else is 8-bit text up to its first zero.
OdString decodeDgnString(const OdUInt8* bytes, OdUInt32 length);

}  // namespace dgn
