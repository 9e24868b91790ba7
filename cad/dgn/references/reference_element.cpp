/*
 * Reads, writes, scales and transforms the bodies of three kinds of record: attachments, their
 * orders and their overrides. Each readData first measures what the filer has left, then either
 * fills the fields one by one or keeps the whole body in kept_ and sets raw_. writeData follows
 * raw_, so edits made to the fields of a raw element don't reach the written body. The layout is
 * nothing but the order of the calls, so a change to a read needs the same change in its write.
 */
#include "references/reference_element.h"

#include <cmath>

#include "../elements/proxy.h"

namespace {

// Both numbers are unsigned: a position past the end would wrap to a huge remainder, so it gives 0
// instead.
OdUInt64 bytesLeft(const OdDgFiler* filer) {
    const OdUInt64 length = filer->length(), at = filer->tell();
    return length > at ? length - at : 0;
}

void writeKept(OdDgFiler* filer, const OdBinaryData& bytes) {
    if (!bytes.isEmpty()) filer->writeBytes(bytes.getPtr(), bytes.size());
}

// Only x is tested, and strictly: an x of exactly 1e200 is still an ordinary point.
bool isSeparator(const OdGePoint2d& p) { return p.x > dgn::refs::kClipSeparator; }

}  // namespace

namespace dgn::refs {

// The highest set bit among 0x0800, 0x0400 and 0x0300 picks the family, and bits 4 to 7 the unit
// in it. 0x0430 has 0x0400 set and 0x30 below it, so it gives 13, which unitsToMeters turns into
// 0.9144.
OdUInt32 unitsFromWord(OdUInt16 word) {
    if (word == 0xFFFF) return 0;
    const OdUInt32 nibble = word & 0xF0u;
    if (word & 0x0800u) {
        switch (nibble) {
            case 0x00: return 8;
            case 0x10: return 7;
            case 0x30: return 6;
            case 0x40: return 5;
            case 0x60: return 4;
            default: return 0;
        }
    }
    if (word & 0x0400u) {
        switch (nibble) {
            case 0x10: return 14;
            case 0x30: return 13;
            case 0x40: return 12;
            case 0x60: return 11;
            case 0x90: return 9;
            case 0xE0: return 10;
            default: return 0;
        }
    }
    // Either of the two bits is enough, and here the low two bits choose: 0x0102 gives kCodes[2],
    // which is 2, or 0.1 m.
    if (word & 0x0300u) {
        static const OdUInt32 kCodes[4] = {3, 1, 2, 0};
        return kCodes[word & 3u];
    }
    return 0;
}

double unitsToMeters(OdUInt32 code) {
    switch (code) {
        case 2: return 0.1;
        case 4: return 1e-6;
        case 5: return 0.001;
        case 6: return 0.01;
        case 8: return 1000.0;
        case 9: return 2.54e-8;
        case 10: return 2.54e-5;
        case 11: return 0.0254;
        case 12: return 0.3048;
        case 13: return 0.9144;
        case 14: return 1609.344;
        // Codes 0, 1, 3 and 7 from unitsFromWord end here too, so a factor of 1.0 doesn't tell
        // whether the word named a unit.
        default: return 1.0;
    }
}

}  // namespace dgn::refs

// ---- the attachment ----

CDGReferenceElement::CDGReferenceElement() {
    header().type = dgn::record::kReferenceAttachmentType;
    header().flags = static_cast<OdUInt16>((header().flags | 0x2000u) & ~0x0400u);
}

OdResult CDGReferenceElement::readData(OdDgFiler* filer) {
    const OdUInt64 left = bytesLeft(filer);
    raw_ = false;
    clipCut_ = false;
    // The fixed fields, clip point count included, add up to 332 bytes, so past this test only the
    // clip points can still run short.
    if (left < dgn::refs::kAttachmentRecordSize) {
        // Its fields stay at their defaults (not displayed): it draws nothing.
        raw_ = true;
        kept_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    const OdUInt64 start = filer->tell();
    recordValue1 = filer->readInt32();
    recordValue2 = filer->readInt32();
    recordValue3 = filer->readInt32();
    relatedHandle = filer->readUInt64();
    attachmentFlags = static_cast<OdUInt32>(filer->readInt32());
    drawFlags = static_cast<OdUInt32>(filer->readInt32());
    displayPriority = filer->readInt32();
    for (auto& view : viewValues)
        for (OdInt32& v : view) v = filer->readInt32();
    recordShort1 = filer->readInt16();
    recordShort2 = filer->readInt16();
    referenceOrigin = filer->readPoint3d();
    masterOrigin = filer->readPoint3d();
    for (double& r : rotation) r = filer->readDouble();
    scale = filer->readDouble();
    recordPoint2d = filer->readPoint2d();
    frontClipDepth = filer->readDouble();
    backClipDepth = filer->readDouble();
    recordPoint3d = filer->readPoint3d();
    recordDouble = filer->readDouble();
    nestDepth = static_cast<OdUInt16>(filer->readInt16());
    recordShort3 = filer->readInt16();
    unitsWord = static_cast<OdUInt16>(filer->readInt16());
    // Going through the unsigned 16-bit type keeps counts above 32767 from turning negative.
    const OdUInt32 count = static_cast<OdUInt16>(filer->readInt16());
    // A point takes 16 bytes: a count of 10 needs 160, and with 159 left the body is kept raw. The
    // test comes before the resize, so a false count allocates nothing.
    if (OdUInt64(count) * 16 > bytesLeft(filer)) {
        // The count claims more points than the record holds: the body stays as read, and the
        // fields read so far place it unclipped (its drawing says so).
        clipCut_ = true;
        // Back to the first field, so that kept_ takes the whole body; without this the fields
        // already read would be missing when it is written back.
        filer->seek(static_cast<OdInt64>(start), cadkit::kSeekBegin);
        raw_ = true;
        clipPoints.clear();
        kept_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    clipPoints.resize(count);
    for (OdGePoint2d& p : clipPoints) p = filer->readPoint2d();
    kept_ = dgn::readRestOfWindow(filer);
    return eOk;
}

void CDGReferenceElement::writeData(OdDgFiler* filer) const {
    if (raw_) {
        writeKept(filer, kept_);
        return;
    }
    filer->writeInt32(recordValue1);
    filer->writeInt32(recordValue2);
    filer->writeInt32(recordValue3);
    filer->writeUInt64(relatedHandle);
    filer->writeInt32(static_cast<OdInt32>(attachmentFlags));
    filer->writeInt32(static_cast<OdInt32>(drawFlags));
    filer->writeInt32(displayPriority);
    for (const auto& view : viewValues)
        for (const OdInt32 v : view) filer->writeInt32(v);
    filer->writeInt16(recordShort1);
    filer->writeInt16(recordShort2);
    filer->writePoint3d(referenceOrigin);
    filer->writePoint3d(masterOrigin);
    for (const double r : rotation) filer->writeDouble(r);
    filer->writeDouble(scale);
    filer->writePoint2d(recordPoint2d);
    filer->writeDouble(frontClipDepth);
    filer->writeDouble(backClipDepth);
    filer->writePoint3d(recordPoint3d);
    filer->writeDouble(recordDouble);
    filer->writeInt16(static_cast<OdInt16>(nestDepth));
    filer->writeInt16(recordShort3);
    filer->writeInt16(static_cast<OdInt16>(unitsWord));
    filer->writeInt16(static_cast<OdInt16>(clipPoints.size() & 0xFFFFu));
    // The loop takes the same low 16 bits as the count just written, so the number and the points
    // that follow it agree.
    const std::size_t n = clipPoints.size() & 0xFFFFu;
    for (std::size_t i = 0; i < n; ++i) filer->writePoint2d(clipPoints[i]);
    writeKept(filer, kept_);
}

OdResult CDGReferenceElement::scaleBy(double factor) {
    // A separator at x = 1e201 scaled by 0.001 would land at 1e198 and be read as a vertex, hence
    // the test.
    for (OdGePoint2d& p : clipPoints)
        if (!isSeparator(p)) p = OdGePoint2d(p.x * factor, p.y * factor);
    masterOrigin = OdGePoint3d(masterOrigin.x * factor, masterOrigin.y * factor, masterOrigin.z * factor);
    frontClipDepth *= factor;
    backClipDepth *= factor;
    return scaleUnitsAndThickness(factor);
}

OdResult CDGReferenceElement::transformBy(const OdGeMatrix3d& xform) {
    masterOrigin = xform * masterOrigin;
    // Separators stay separators: a transform that brought one's x down would turn it into a vertex.
    for (OdGePoint2d& p : clipPoints) {
        if (isSeparator(p)) continue;
        // Clip points have no z, so the matrix's third column is left out. A move by (5, 0, 0)
        // takes (1, 2) to (6, 2).
        p = OdGePoint2d(xform[0][0] * p.x + xform[0][1] * p.y + xform[0][3],
                        xform[1][0] * p.x + xform[1][1] * p.y + xform[1][3]);
    }
    // The translation has already gone into masterOrigin, and the nine stored values have no place
    // for it.
    OdGeMatrix3d linear = xform;
    for (int r = 0; r < 3; ++r) linear[r][3] = 0.0;
    // The new matrix stands on the left, so it acts after the rotation already held. Any scaling
    // in it ends up in the nine values too, while the scale field stays as it is.
    setRotationMatrix(linear * rotationMatrix());
    return CDGComplexGeneral::transformBy(xform);
}

OdResult CDGReferenceElement::setDisplayed(OdUInt32 value) {
    if (value == 1)
        drawFlags |= dgn::refs::drawbits::kDisplayed;
    else
        drawFlags &= ~dgn::refs::drawbits::kDisplayed;
    return eOk;
}

OdResult CDGReferenceElement::setScale(double value) {
    // Written as a negated comparison because value <= 0.0 is false for a NaN and would let it
    // through.
    if (!(value > 0.0)) return eInvalidInput;
    scale = value;
    return eOk;
}

OdResult CDGReferenceElement::setClipPointCount(OdUInt32 count) {
    // The record stores the count in 16 bits, so 65535 is the most it can hold.
    if (count >= 65536) return eInvalidInput;
    if (count != 0) clipPoints.resize(count);
    return eOk;
}

OdGePoint2d CDGReferenceElement::clipPoint(OdUInt32 index) const {
    if (index >= clipPoints.size()) throw OdError(eInvalidIndex);
    return clipPoints[index];
}

void CDGReferenceElement::setClipPoint(OdUInt32 index, const OdGePoint2d& point) {
    if (index >= clipPoints.size()) throw OdError(eInvalidIndex);
    // A point with x above kClipSeparator makes this entry a separator, which scaleBy and
    // transformBy then leave alone.
    clipPoints[index] = point;
}

OdGeMatrix3d CDGReferenceElement::rotationMatrix() const {
    OdGeMatrix3d m;
    // The nine values lie row by row: row 1, column 2 is rotation[5]. setRotationMatrix uses the
    // same order, so the two must change together.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = rotation[3 * r + c];
    return m;
}

void CDGReferenceElement::setRotationMatrix(const OdGeMatrix3d& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[3 * r + c] = m[r][c];
}

// ---- the order ----

OdDgReferenceOrderImpl::OdDgReferenceOrderImpl() {
    header().type = 66;
    header().level = 33;
}

OdResult OdDgReferenceOrderImpl::readData(OdDgFiler* filer) {
    raw_ = false;
    handles.clear();
    // Eight bytes are the order value and the count, the least a body needs to be read as fields.
    if (bytesLeft(filer) < 8) {
        raw_ = true;
        kept_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    const OdUInt64 start = filer->tell();
    orderValue = filer->readInt32();
    const OdUInt32 count = static_cast<OdUInt32>(filer->readInt32());
    // The product is taken in 64 bits: in 32 bits a count of 0x20000000 times 8 would wrap to 0
    // and pass. A negative stored count becomes a huge unsigned one and takes the raw path as
    // well.
    if (OdUInt64(count) * 8 > bytesLeft(filer)) {
        filer->seek(static_cast<OdInt64>(start), cadkit::kSeekBegin);
        raw_ = true;
        kept_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    handles.resize(count);
    for (OdUInt64& h : handles) h = filer->readUInt64();
    kept_ = dgn::readRestOfWindow(filer);
    return eOk;
}

void OdDgReferenceOrderImpl::writeData(OdDgFiler* filer) const {
    if (raw_) {
        writeKept(filer, kept_);
        return;
    }
    filer->writeInt32(orderValue);
    filer->writeInt32(static_cast<OdInt32>(handles.size()));
    for (const OdUInt64 h : handles) filer->writeUInt64(h);
    writeKept(filer, kept_);
}

void OdDgReferenceOrderImpl::setHandleAt(OdUInt32 index, OdUInt64 handle) {
    if (index < handles.size()) handles[index] = handle;
}

void OdDgReferenceOrderImpl::insertAt(OdInt32 index, OdUInt64 handle) {
    // The negative test must come first, as the cast would otherwise see a huge index. With two
    // entries, index 1 inserts between them and index 2 appends.
    if (index < 0 || static_cast<std::size_t>(index) >= handles.size())
        handles.push_back(handle);
    else
        handles.insert(handles.begin() + index, handle);
}

void OdDgReferenceOrderImpl::removeAt(OdUInt32 index) {
    // Later entries move down by one, so a caller removing several by index should go from the
    // back.
    if (index < handles.size()) handles.erase(handles.begin() + index);
}

// ---- the override ----

OdDgReferenceOverrideImpl::OdDgReferenceOverrideImpl() { header().type = 108; }

OdResult OdDgReferenceOverrideImpl::readData(OdDgFiler* filer) {
    raw_ = false;
    referencePath.clear();
    // 4 bytes, twenty 8-byte slots, four 4-byte words and forty 4-byte values make 340. No part
    // varies in length, so this one test covers the whole read.
    if (bytesLeft(filer) < dgn::refs::kOverrideRecordSize) {
        raw_ = true;
        kept_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    overrideValue = filer->readInt32();
    bool ended = false;
    // The loop runs through all twenty slots even after a 0, because overrideMask follows the last
    // one. Slots 7, 9, 0, 4 give the path 7, 9, and the 4 stays only in slotsAsRead_.
    for (OdUInt64& slot : slotsAsRead_) {
        slot = filer->readUInt64();
        if (slot == 0) ended = true;
        if (!ended) referencePath.push_back(slot);
    }
    // This copy is what writeData compares with to tell whether the path has been edited since the
    // read.
    pathAsRead_ = referencePath;
    slotsRead_ = true;
    overrideMask = static_cast<OdUInt32>(filer->readInt32());
    overrideValues = static_cast<OdUInt32>(filer->readInt32());
    overrideWord3 = filer->readInt32();
    overrideWord4 = filer->readInt32();
    for (OdInt32& v : overrideData) v = filer->readInt32();
    kept_ = dgn::readRestOfWindow(filer);
    return eOk;
}

void OdDgReferenceOverrideImpl::writeData(OdDgFiler* filer) const {
    if (raw_) {
        writeKept(filer, kept_);
        return;
    }
    filer->writeInt32(overrideValue);
    // The comparison is by content, so a path changed and then changed back still writes the
    // original slots.
    if (slotsRead_ && referencePath == pathAsRead_) {
        for (const OdUInt64 h : slotsAsRead_) filer->writeUInt64(h);
    } else {
        // An edited or newly made path fills the slots from the front and pads with 0: a path of 7
        // alone writes 7 and nineteen zeros. Entries past the twentieth are not written.
        for (std::size_t i = 0; i < dgn::refs::kOverridePathSlots; ++i)
            filer->writeUInt64(i < referencePath.size() ? referencePath[i] : 0);
    }
    filer->writeInt32(static_cast<OdInt32>(overrideMask));
    filer->writeInt32(static_cast<OdInt32>(overrideValues));
    filer->writeInt32(overrideWord3);
    filer->writeInt32(overrideWord4);
    for (const OdInt32 v : overrideData) filer->writeInt32(v);
    writeKept(filer, kept_);
}
