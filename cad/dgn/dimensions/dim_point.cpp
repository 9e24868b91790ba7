/*
 * Checks and packs one dimension point's flag word and texts, and moves its fixed-size record in
 * and out of two kinds of stream. The setters refuse an out-of-range value before they touch
 * flags_, so a failed call changes nothing. Text k lives in texts_[k - 1] and counts only while
 * its bit is set. The record functions carry the flag word but not the strings, which have to be
 * moved separately.
 */
#include "dim_point.h"

OdResult CDGDimensionPoint::setBit(int n, OdUInt16 v) {
    if (v > 1) return eInvalidInput;
    flags_ = static_cast<OdUInt16>(v ? flags_ | (1u << n) : flags_ & ~(1u << n));
    return eOk;
}

// Both bits are cleared before the value goes in: with shift 6 and v 1, flags 0x00C0 become
// 0x0040.
OdResult CDGDimensionPoint::setField(int shift, OdUInt16 v) {
    if (v > 3) return eInvalidInput;
    flags_ = static_cast<OdUInt16>((flags_ & ~(3u << shift)) | (v << shift));
    return eOk;
}

OdResult CDGDimensionPoint::setTextPresent(int text, OdUInt16 v) {
    if (text < 1 || text > 6) return eInvalidInput;
    // A refused v leaves the outside-file mark standing, since no bit was written.
    const OdResult rc = setBit(7 + text, v);
    if (rc == eOk) textsOutsideFile_ = false;
    return rc;
}

OdResult CDGDimensionPoint::getText(int text, OdString& out) const {
    if (!isTextPresent(text)) return eInvalidInput;
    out = texts_[text - 1];
    return eOk;
}

OdResult CDGDimensionPoint::setText(int text, const OdString& value) {
    if (text < 1 || text > 6) return eInvalidInput;
    texts_[text - 1] = value;
    flags_ = static_cast<OdUInt16>(flags_ | (1u << (7 + text)));
    textsOutsideFile_ = false;
    return eOk;
}

void CDGDimensionPoint::clearTexts() {
    for (OdString& t : texts_) t = OdString();
    flags_ = static_cast<OdUInt16>(flags_ & ~0x3F00u);
}

void CDGDimensionPoint::readRecord(dgn::DimReader& reader, bool flatPoint) {
    // The whole size is stated before the first field: 16 or 24 bytes of location, 16 of distances
    // and 2 + 2 + 4 of words.
    reader.need(flatPoint ? 40 : 48);
    if (flatPoint) {
        const double x = reader.real();
        const double y = reader.real();
        point_ = OdGePoint3d(x, y, 0.0);
    } else {
        point_ = reader.point3d();
    }
    firstDistance_ = reader.real();
    secondDistance_ = reader.real();
    pointValue_ = reader.u16();
    flags_ = reader.u16();
    extraWord_ = reader.u32();
}

void CDGDimensionPoint::writeRecord(dgn::DimWriter& writer, bool flatPoint) const {
    if (flatPoint) {
        writer.real(point_.x);
        writer.real(point_.y);
    } else {
        writer.point3d(point_);
    }
    writer.real(firstDistance_);
    writer.real(secondDistance_);
    writer.u16(pointValue_);
    writer.u16(flags_);
    writer.u32(extraWord_);
}

void CDGDimensionPoint::readRecord(OdDgFiler* filer) {
    point_ = filer->readPoint3d();
    firstDistance_ = filer->readDouble();
    secondDistance_ = filer->readDouble();
    // The casts keep the bit pattern: flags 0x8000 travel as -32768 and come back unchanged.
    pointValue_ = static_cast<OdUInt16>(filer->readInt16());
    flags_ = static_cast<OdUInt16>(filer->readInt16());
    extraWord_ = static_cast<OdUInt32>(filer->readInt32());
}

void CDGDimensionPoint::writeRecord(OdDgFiler* filer) const {
    filer->writePoint3d(point_);
    filer->writeDouble(firstDistance_);
    filer->writeDouble(secondDistance_);
    filer->writeInt16(static_cast<OdInt16>(pointValue_));
    filer->writeInt16(static_cast<OdInt16>(flags_));
    filer->writeInt32(static_cast<OdInt32>(extraWord_));
}
