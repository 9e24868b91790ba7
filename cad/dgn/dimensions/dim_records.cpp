#include "dim_records.h"

#include "dimension.h"
#include "../geometry/quaternion.h"

void DimensionPointRecord::setText(int index, const OdString& text) {
    if (index < 0 || index >= 6) return;
    const OdUInt16 bit = static_cast<OdUInt16>(1u << (8 + index));
    flags = static_cast<OdUInt16>(text.isEmpty() ? flags & ~bit : flags | bit);
    texts[index] = text;
}

void DimensionPointRecord::setPointCode(OdUInt32 code) {
    constexpr OdUInt16 kBits = 0x40 | 0x80 | 0x4000;
    static constexpr OdUInt16 kCodes[5] = {0, 0x40, 0x80, 0x80 | 0x4000, 0x40 | 0x80};
    if (code > 4) return;
    flags = static_cast<OdUInt16>((flags & ~kBits) | kCodes[code]);
}

DimensionRotation::DimensionRotation(double d0, double d1, double d2, double d3, bool quaternionForm)
    : useQuaternion(quaternionForm) {
    if (quaternionForm) {
        quaternion[0] = d0;
        quaternion[1] = d1;
        quaternion[2] = d2;
        quaternion[3] = d3;
    } else {
        matrix[0][0] = d0;
        matrix[1][0] = d1;
        matrix[0][1] = d2;
        matrix[1][1] = d3;
    }
}

DimensionRotation DimensionRotation::fromDimension(const OdDgDimension* dimension) {
    DimensionRotation out;
    const EDimension* d = dimension->dimension();
    out.useQuaternion = d->is3d();
    if (out.useQuaternion) {
        const OdDgQuaternion q = d->quaternion();
        out.quaternion[0] = q.w;
        out.quaternion[1] = q.x;
        out.quaternion[2] = q.y;
        out.quaternion[3] = q.z;
        // Compared exactly: only the stored identity counts as none.
        if (q.x == 0.0 && q.y == 0.0 && q.z == 0.0 && (q.w == 1.0 || q.w == -1.0)) out.useQuaternion = false;
    }
    if (!out.useQuaternion) {
        const double* m = d->matrix2d();
        out.matrix[0][0] = m[0];
        out.matrix[0][1] = m[1];
        out.matrix[1][0] = m[2];
        out.matrix[1][1] = m[3];
    }
    return out;
}

OdGeMatrix3d DimensionRotation::toMatrix() const {
    if (!useQuaternion) return matrix;
    OdGeMatrix3d m;
    return OdDgRotationQuaternion::toMatrix({quaternion[0], quaternion[1], quaternion[2], quaternion[3]}, m);
}

double OdDgDimSizes::size(int i) const {
    const double* v[9] = {&extensionOffset, &extensionExtension, &textLift,    &textMargin, &minLeader,
                          &terminatorWidth, &terminatorHeight,   &stackOffset, &centreSize};
    return i >= 0 && i < 9 ? *v[i] : 0.0;
}

void OdDgDimSizes::setSize(int i, double value) {
    double* v[9] = {&extensionOffset, &extensionExtension, &textLift,    &textMargin, &minLeader,
                    &terminatorWidth, &terminatorHeight,   &stackOffset, &centreSize};
    if (i >= 0 && i < 9) *v[i] = value;
}

namespace dgn::v7dim {

OdDgDimValueFormat valueFormat(OdDgDimValueFormat out, OdUInt32 primaryAccuracy, OdUInt32 secondaryAccuracy,
                               OdUInt32 F) {
    const auto bit = [F](int n) { return ((F >> n) & 1u) != 0; };
    out.primaryAccuracyCode = primaryAccuracy;
    out.secondaryAccuracyCode = secondaryAccuracy;
    out.setAngleMeasure(bit(0));
    out.setAngleDms(bit(1));
    out.setDecimalComma(bit(5));
    out.setUseThousandsSeparator(bit(9));
    const OdUInt32 c = (F >> 2) & 7u;
    const bool coded = bit(17);
    out.setShowPrimarySubUnits(coded && (c == 3 || c == 5 || c == 7));
    out.setShowPrimaryLabels(coded && (c == 2 || c == 3 || c == 7));
    out.setShowPrimaryDelimiter(coded && (c == 5 || c == 7));
    if (bit(14)) {
        out.setShowSecondaryLabels(out.showPrimaryLabels());
        out.setShowSecondarySubUnits(false);
        out.setShowSecondaryDelimiter(false);
    }
    return out;
}

OdDgDimTextSymbology textSymbology(OdDgDimTextSymbology out, double width, double height, OdUInt8 font, OdUInt8 colour,
                                   OdUInt32 T) {
    out.width = width;
    out.height = height;
    out.fontNumber = font;
    out.colour = colour;
    out.setUseColour(((T >> 9) & 1u) != 0);
    out.setUseWeight(((T >> 10) & 1u) != 0);
    out.weight = (T >> 5) & 0xFu;
    return out;
}

}  // namespace dgn::v7dim
