/*
 * Holds a sheet's paper geometry and converts it to and from three linkage blocks. The size, scale
 * and margin setters drop out-of-range values and otherwise raise a change flag, while the read
 * methods assign fields directly and raise none. Each writer first decides whether there is
 * anything to store, then lays out its fields and lets framed add the header word and padding. Its
 * reader takes the same fields in the same order, so a change to one side needs the same change on
 * the other.
 */
#include "sheet.h"

#include <cmath>

#include "../file/filer.h"
#include "../linkages/stored_fields.h"

namespace dgn {
namespace {

constexpr double kTol = 1e-10;
// The record size counts the bytes in use and the stored size adds the zero padding: 4 for the
// header word and 312 of fields make 316, stored as 320.
constexpr OdUInt32 kSheetRecord = 316, kSheetStored = 320;
constexpr OdUInt32 kReservedBytes = 184;
constexpr OdUInt32 kAnnotationRecord = 44, kAnnotationStored = 48;
constexpr OdUInt32 kExtensionStored = 24;

struct PaperSize {
    const char* name;
    double width, height, margin;
};

// Metres; row 0 carries only its name.
constexpr PaperSize kPaperSizes[] = {
    {"CUSTOM", 1.0, 1.0, -1.0},
    {"ANSI A", 0.2794, 0.2159, 0},
    {"ANSI A (Cut Sheet)", 0.2794, 0.2159, 0.00635},
    {"ANSI B", 0.4318, 0.2794, 0},
    {"ANSI B (Cut Sheet)", 0.4318, 0.2794, 0.00635},
    {"ANSI C", 0.5588, 0.4318, 0},
    {"ANSI C (Cut Sheet)", 0.5588, 0.4318, 0.00635},
    {"ANSI D", 0.8636, 0.5588, 0},
    {"ANSI D (Cut Sheet)", 0.8636, 0.5588, 0.00635},
    {"ANSI E)", 1.1176, 0.8636, 0},
    {"ANSI E (Cut Sheet)", 1.1176, 0.8636, 0.00635},
    {"Arch A", 0.3048, 0.2286, 0},
    {"Arch B", 0.4572, 0.3048, 0},
    {"Arch C", 0.6096, 0.4572, 0},
    {"Arch D", 0.9144, 0.6096, 0},
    {"Arch E", 1.2192, 0.9144, 0},
    {"Arch F", 1.0668, 0.762, 0},
    {"ISO A0", 1.189, 0.841, 0},
    {"ISO A1", 0.841, 0.594, 0},
    {"ISO A2", 0.594, 0.42, 0},
    {"ISO A3", 0.42, 0.297, 0},
    {"ISO A4", 0.297, 0.21, 0},
};

bool nonZero(double v) { return std::fabs(v) > kTol; }

// A linkage block of `stored` bytes: header word for `id`, then the record, zero padded.
OdBinaryData framed(OdUInt16 id, OdUInt32 stored, const StoredWriter& body) {
    // The header word counts towards `stored`. A body that is too long is not cut, so `stored`
    // must cover it.
    OdDgAttributeLinkageHeader header(id, stored);
    StoredWriter out;
    out.u32(header.getWord());
    out.append(body.bytes());
    while (out.size() < stored) out.u8(0);
    return out.bytes();
}

}  // namespace

SheetDefinition::SheetDefinition() {
    paperUnit_ = millimetreUnit();
    // A definition that was never read must still write all 184 bytes, or the margins behind them
    // would move from offset 276.
    reserved_.resize(kReservedBytes, 0);
}

void SheetDefinition::setSheetWidth(double v) {
    // The comma keeps both assignments under the if, so a rejected value, NaN included, leaves the
    // flag as it was too.
    if (v > kTol) width_ = v, propertiesSet = true;
}

void SheetDefinition::setSheetHeight(double v) {
    if (v > kTol) height_ = v, propertiesSet = true;
}

void SheetDefinition::setAnnotationScale(double v) {
    if (v > kTol) scale_ = v, annotationScaleSet = true;
}

void SheetDefinition::setStandardPaperSize(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kPaperSizes))) return;
    const PaperSize& p = kPaperSizes[index];
    paperName_ = OdString::fromUtf8(p.name);
    // The custom row changes the name alone; size, margins and propertiesSet stay as they were.
    if (index == 0) return;
    // These go in as metres. For a model in millimetres, scaleLengths(1000) then turns the 0.297
    // of ISO A4 into 297, and multiplies the origin as well.
    setSheetWidth(p.width);
    setSheetHeight(p.height);
    setLeftMargin(p.margin);
    setRightMargin(p.margin);
    setTopMargin(p.margin);
    setBottomMargin(p.margin);
}

std::array<OdGePoint3d, 4> SheetDefinition::getSheetCorners() const {
    const double s = scale_;
    const OdGeVector3d x(std::cos(rotation_), std::sin(rotation_), 0.0);
    const OdGeVector3d y(-std::sin(rotation_), std::cos(rotation_), 0.0);
    const OdGePoint3d o(origin_.x, origin_.y, 0.0);
    // Width and height exclude the margins, and the origin is the lower left of the printable
    // area, not of the paper. With width 297, side margins of 10 and scale 2, the paper is 2 * 317
    // = 634 wide.
    const double w = s * (width_ + left_ + right_);
    const double h = s * (top_ + height_ + bottom_);
    std::array<OdGePoint3d, 4> p;
    p[0] = o - x * (s * left_) - y * (s * bottom_);
    p[1] = p[0] + x * w;
    p[2] = p[1] + y * h;
    p[3] = p[2] - x * w;
    return p;
}

// Steps inward from each corner along the rotated axes, so `c` must be in getSheetCorners order
// and built with the same rotation, scale and margins. The first result then falls back on the
// origin.
std::array<OdGePoint3d, 4> SheetDefinition::getPrintableAreaCorners(const std::array<OdGePoint3d, 4>& c) const {
    const double s = scale_;
    const OdGeVector3d x(std::cos(rotation_), std::sin(rotation_), 0.0);
    const OdGeVector3d y(-std::sin(rotation_), std::cos(rotation_), 0.0);
    return {c[0] + x * (s * left_) + y * (s * bottom_), c[1] - x * (s * right_) + y * (s * bottom_),
            c[2] - x * (s * right_) - y * (s * top_), c[3] + x * (s * left_) - y * (s * top_)};
}

bool SheetDefinition::showsSheetMargins() const {
    return showMargins_ && (nonZero(left_) || nonZero(top_) || nonZero(right_) || nonZero(bottom_));
}

// Rotation, the scales, paperUnit_ and propertiesSet are left alone.
void SheetDefinition::scaleLengths(double f) {
    origin_.x *= f;
    origin_.y *= f;
    width_ *= f;
    height_ *= f;
    top_ *= f;
    left_ *= f;
    bottom_ *= f;
    right_ *= f;
}

OdBinaryData SheetDefinition::sheetModelLinkage() const {
    // The two switches replace bits 0 and 16, and the other bits of sheetFlags_ are kept. With
    // those clear, a border alone gives 1.
    OdUInt32 flags = (sheetFlags_ & ~0x00010001u) | (showBorder_ ? 1u : 0u) | (showMargins_ ? 0x10000u : 0u);
    const double values[] = {origin_.x, origin_.y, rotation_, width_, height_, top_, left_, bottom_, right_};
    bool data = flags != 0 || nonZero(sheetScale_ - 1.0);
    for (int i = 0; i < 9; ++i) {
        // Sizes are tested differently: one near zero, or equal to its constant here, does not by
        // itself call for a block.
        if (i == 3 || i == 4) {
            const double def = i == 3 ? 2970.0 : 2100.0;
            data = data || (nonZero(values[i]) && nonZero(values[i] - def));
        } else {
            data = data || nonZero(values[i]);
        }
    }
    if (!data) return OdBinaryData();
    StoredWriter w;
    w.u32(flags);
    w.u32(wordA_);
    for (int i = 0; i < 5; ++i) w.real(values[i]);
    w.u32(wordB_);
    w.u32(wordC_);
    w.u32(packUnitFlags(0, paperUnit_));
    w.u32(wordD_);
    w.real(paperUnit_.numerator);
    w.real(paperUnit_.denominator);
    // At most three characters, then a zero: "mil" fits whole, a longer name is cut and a shorter
    // one is zero filled.
    for (int i = 0; i < 3; ++i) w.u16(i < paperUnit_.name.getLength() ? paperUnit_.name.c_str()[i] : 0);
    w.u16(0);
    w.append(reserved_);
    for (int i = 5; i < 9; ++i) w.real(values[i]);
    w.real(sheetScale_);
    (void)kSheetRecord;
    return framed(kSheetModelLinkageId, kSheetStored, w);
}

OdBinaryData SheetDefinition::annotationScaleLinkage() const {
    // At scale 1 nothing is stored, whatever scaleValues_ holds.
    if (!nonZero(scale_ - 1.0)) return OdBinaryData();
    StoredWriter w;
    for (int i = 0; i < 3; ++i) w.real(scaleValues_[i]);
    w.real(scale_);
    w.real(scaleValues_[3]);
    (void)kAnnotationRecord;
    return framed(kSheetAnnotationScaleLinkageId, kAnnotationStored, w);
}

OdBinaryData SheetDefinition::extensionLinkage() const {
    // The other three words do not call for a block on their own.
    if (sheetNumber_ == 0 && extensionWords_[3] == 0) return OdBinaryData();
    StoredWriter w;
    w.u32(static_cast<OdUInt32>(sheetNumber_));
    for (OdUInt32 v : extensionWords_) w.u32(v);
    return framed(kSheetExtensionLinkageId, kExtensionStored, w);
}

void SheetDefinition::readSheetModelLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader r(block, length);
    r.skip(4);
    double values[9] = {origin_.x, origin_.y, rotation_, width_, height_, top_, left_, bottom_, right_};
    UnitDefinition unit;
    getUnitDefinitionByIndex(13, unit);  // a linkage that stores no unit describes the inch
    unit.system = 1;
    // Each threshold is the offset where a group ends, header word included: 4 + 8 + 40 + 8 = 60,
    // and the unit's 32 bytes bring it to 92.
    if (length >= 60) {
        sheetFlags_ = r.u32();
        wordA_ = r.u32();
        for (int i = 0; i < 5; ++i) {
            const double v = r.real();
            // Origin and rotation may be zero or negative; a width or height that is not above the
            // tolerance keeps its present value.
            if (i < 3 || v > kTol) values[i] = v;
        }
        wordB_ = r.u32();
        wordC_ = r.u32();
    }
    if (length >= 92) {
        unpackUnitFlags(r.u32(), unit);
        wordD_ = r.u32();
        unit.numerator = r.real();
        unit.denominator = r.real();
        OdString label;
        for (int i = 0; i < 4; ++i) {
            const OdChar c = static_cast<OdChar>(r.u16());
            // A zero in first place does not end the name, but nothing after it is taken, so the
            // name stays empty. A later zero is skipped: m, 0, m reads as "mm".
            if (c != 0 && (i == 0 || !label.isEmpty())) label += c;
        }
        unit.name = label;
    }
    if (length >= kSheetRecord) {
        r.bytes(kReservedBytes, reserved_);
        for (int i = 5; i < 9; ++i) {
            const double v = r.real();
            if (v >= 0) values[i] = v;
        }
        sheetScale_ = r.real();
    }
    // Both switches follow sheetFlags_ even when the block was too short to carry it. A new
    // definition has both bits set there, so both then turn on.
    showBorder_ = (sheetFlags_ & 1u) != 0;
    showMargins_ = (sheetFlags_ & 0x10000u) != 0;
    origin_ = OdGePoint2d(values[0], values[1]);
    rotation_ = values[2];
    width_ = values[3];
    height_ = values[4];
    top_ = values[5];
    left_ = values[6];
    bottom_ = values[7];
    right_ = values[8];
    // The unit is replaced even by a short block: under 92 bytes it becomes the inch.
    paperUnit_ = unit;
}

void SheetDefinition::readAnnotationScaleLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader r(block, length);
    r.skip(4);
    double v[5] = {scaleValues_[0], scaleValues_[1], scaleValues_[2], scale_, scaleValues_[3]};
    for (double& x : v) {
        const double read = r.real();
        // A value is taken only if the reader still reports whole after reading it; otherwise the
        // present one stays.
        if (r.whole()) x = read;
    }
    scaleValues_[0] = v[0];
    scaleValues_[1] = v[1];
    scaleValues_[2] = v[2];
    scaleValues_[3] = v[4];
    // A zero scale would collapse the sheet corners onto the origin.
    if (v[3] > kTol) scale_ = v[3];
}

void SheetDefinition::readExtensionLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader r(block, length);
    r.skip(4);
    const OdUInt32 number = r.u32();
    // The number is stored unsigned, so -1 is written as 0xFFFFFFFF and this cast restores it.
    if (r.whole()) sheetNumber_ = static_cast<OdInt32>(number);
    for (OdUInt32& w : extensionWords_) {
        const OdUInt32 v = r.u32();
        if (r.whole()) w = v;
    }
}

}  // namespace dgn
