/*
 * Works out plane normals, drawing deviations, unit ratios, range corners and text purely from the
 * arguments, with no state kept between calls, so the order of calls is free. getDrawDeviation
 * feeds the context's deviation and matrix to deviationUnderTransform, and decodeDgnString hands
 * whatever is not 16-bit text to eightBitText. rangeToExtents does not test its input;
 * isRangeSizeValid and isRangeUsable are separate questions for the caller to ask first.
 */
#include "elements/geometry_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "elements/element_general.h"

namespace dgn {

namespace {

constexpr double kPointTolerance = 1e-5;
constexpr double kAngleTolerance = 0.01;
constexpr double kPi = 3.14159265358979323846;

// 8-bit text from the bytes up to the first zero (or their end), through the kit's conversion.
OdString eightBitText(const OdUInt8* bytes, OdUInt32 length) {
    const OdUInt8* end = std::find(bytes, bytes + length, OdUInt8(0));
    // The copy supplies the closing zero that c_str() needs below; the raw bytes may end without
    // one.
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
    return OdString(text.c_str(), CP_UNDEFINED);
}

}  // namespace

OdGeVector3d computePlaneNormal(OdGePoint3dArray points, bool keepOrientation) {
    if (points.isEmpty()) throw OdError_InvalidIndex();
    const OdGePoint3d p0 = points[0];
    bool haveDirection = false;
    OdGePoint3d p1;
    OdGeVector3d direction;
    for (int i = 1; i < points.size(); ++i) {
        const OdGePoint3d& pi = points[i];
        const OdGeVector3d fromFirst = pi - p0;
        // Distance is measured from the first point, not the previous one, so a later return to
        // the start is passed over too.
        if (fromFirst.length() <= kPointTolerance) continue;
        if (!haveDirection) {
            p1 = pi;
            direction = p1 - p0;
            haveDirection = true;
            continue;
        }
        const double angle = fromFirst.angleTo(direction);
        // An angle near pi is also on the line: with (0,0,0) and (1,0,0) taken, (-1,0,0) lies on
        // the far side of the first point.
        if (std::fabs(angle) <= kAngleTolerance || std::fabs(angle - kPi) <= kAngleTolerance) continue;
        // The operand order fixes the sign seen with keepOrientation: (0,0,0), (1,0,0), (1,1,0)
        // give (-1,0,0) x (0,1,0) = (0,0,-1).
        const OdGeVector3d n = (p0 - p1).crossProduct(pi - p1);
        // Very short sides can pass the angle test and still land here: two lengths of 2e-5 at
        // 0.02 rad give about 8e-12. The z axis is returned at once, without trying later points.
        if (n.length() <= 1e-10) return OdGeVector3d::kZAxis;
        OdGeVector3d result = n.normal();
        if (!keepOrientation && result.z < 0) result = -result;
        return result;
    }
    if (!haveDirection) return OdGeVector3d::kZAxis;
    // All points on one line: the unit vector perpendicular to it, in the plane of the line and z
    // (x for a vertical line).
    OdGeVector3d reference = OdGeVector3d::kZAxis;
    OdGeVector3d along = direction.normal();
    // A vertical line crossed with z would give a zero vector and no axis to turn about, hence the
    // switch to x.
    if (along.isEqualTo(OdGeVector3d::kZAxis) || along.isEqualTo(-OdGeVector3d::kZAxis))
        reference = OdGeVector3d::kXAxis;
    else if (along.z < 0)
        along = -along;
    const OdGeVector3d axis = along.crossProduct(reference);
    // For a line along (h,0,h), with h the square root of 0.5, the axis points to -y and the
    // quarter turn gives (-h,0,h).
    return along.rotateBy(kPi / 2, axis);
}

double deviationUnderTransform(double deviation, const OdGeMatrix3d& modelToWorld) {
    bool identity = true;
    for (int r = 0; r < 4 && identity; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(modelToWorld[r][c] - OdGeMatrix3d::kIdentity[r][c]) > 1e-10) {
                identity = false;
                break;
            }
    // The break above leaves only the inner loop; the flag in the outer condition ends the rest.
    if (identity) return deviation;
    const double x = (modelToWorld * OdGeVector3d::kXAxis).length();
    const double y = (modelToWorld * OdGeVector3d::kYAxis).length();
    const double z = (modelToWorld * OdGeVector3d::kZAxis).length();
    // The smallest axis gives the tightest result: lengths 2, 3, 3 turn 0.25 into 0.5, not 0.75.
    return deviation * std::min({x, y, z});
}

double getDrawDeviation(const OdGiWorldDraw* context, OdGiDeviationType kind, const OdGePoint3d& point) {
    if (!context) return 1.0;
    return deviationUnderTransform(context->deviation(kind, point), context->geometry().getModelToWorldTransform());
}

StandardUnitDefinition& getStandardUnitDefinition(StandardUnitDefinition& definition, OdUInt32 unitNumber) {
    struct Unit {
        OdUInt32 number;
        const char16_t* label;
        double numerator;
        double denominator;
    };
    // Whole-number pairs keep the ratios exact; 10000 / 3048 is about 3.2808 units to the metre.
    static const Unit kUnits[] = {
        {10, u"km", 1, 1000},
        {20, u"m", 1, 1},
        {30, u"cm", 100, 1},
        {40, u"mm", 1000, 1},
        {50, u"um", 1000000, 1},
        {110, u"mi", 10000, 16093440},
        {120, u"yd", 10000, 9144},
        {130, u"'", 10000, 3048},
        {140, u"\"", 10000, 254},
        {150, u"mil", 10000000, 254},
        {160, u"ui", 10000000000.0, 254},
    };
    definition.base = 1;
    // Provisional for a number not in the table: 999 gets 1 here and is set to 2 after the loop,
    // along with the metre's values.
    definition.system = unitNumber <= 100 ? 2 : 1;
    definition.numerator = 1;
    definition.denominator = 1;
    definition.label = OdString(u"m");
    for (const Unit& u : kUnits)
        if (u.number == unitNumber) {
            definition.numerator = u.numerator;
            definition.denominator = u.denominator;
            definition.label = OdString(u.label);
            return definition;
        }
    // Any other number is the metre, of the metric system.
    definition.system = 2;
    return definition;
}

bool isRangeSizeValid(const RangeBox& range) { return range[3] >= 0 && range[4] >= 0 && range[5] >= 0; }

bool isRangeUsable(const RangeBox& range) {
    for (OdInt64 v : range)
        if (v == std::numeric_limits<OdInt64>::min() || v == std::numeric_limits<OdInt64>::max()) return false;
    return true;
}

void rangeToExtents(const RangeBox& range, OdGeExtents3d& extents) {
    // Saturation matters near the integer limits, where a plain signed sum would overflow. The
    // conversion to double rounds values beyond 2^53.
    auto high = [&](int axis) { return static_cast<double>(saturatingAdd(range[axis], range[axis + 3])); };
    extents.set(
        OdGePoint3d(static_cast<double>(range[0]), static_cast<double>(range[1]), static_cast<double>(range[2])),
        OdGePoint3d(high(0), high(1), high(2)));
}

bool isDimensionSettingValue(OdInt32 value) { return value == 0 || value == 1 || value == 3; }

OdString decodeDgnString(const OdUInt8* bytes, OdUInt32 length) {
    if (!bytes || length < 3 || bytes[0] != 0xFF || (bytes[1] != 0xFD && bytes[1] != 0xFE))
        return bytes ? eightBitText(bytes, length) : OdString();
    // This test must come before the 16-bit loop, which would otherwise read 01 00 as the
    // character U+0001.
    if (length >= 5 && bytes[2] == 0x01 && bytes[3] == 0x00) return eightBitText(bytes + 4, length - 4);
    std::u16string wide;
    // The bound i + 1 < length drops an odd last byte instead of reading past the end.
    for (OdUInt32 i = 2; i + 1 < length; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        // A zero unit is skipped and does not end the text: 41 00 00 00 42 00 gives "AB".
        if (unit) wide.push_back(unit);
    }
    return OdString(wide.c_str(), static_cast<int>(wide.size()));
}

}  // namespace dgn
