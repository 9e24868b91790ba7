/*
 * Turns values into the bytes of design-file elements: the typed writes convert numbers, points,
 * rotations and text, and pass them to the virtual put, so the same calls can fill a stream or
 * only measure. Sizes are unknown when an element starts, so beginElement and beginComplexCounts
 * leave zero words that finishElement, finishDispElement and writeComplexCounts fill in by seeking
 * back. The open element is held in wtfPosition and the attribute index fields; beginning the next
 * element closes it, and the last one needs a finishElement call. Beside the stream, a case-blind
 * name table lets makeUniqueName find unused cell names.
 */
#include "v7/out_stream.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/common/byte_order.h"
#include "v7/records.h"
#include "v7/writer.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The largest OdInt32, so that a component or fraction of 1.0 still fits a signed long.
constexpr double kQuaternionScale = 2147483647.0;

// Folds ASCII letters only; accented letters that differ in case stay different names.
OdChar upper(OdChar c) { return c >= u'a' && c <= u'z' ? OdChar(c - u'a' + u'A') : c; }

bool sameName(const OdString& a, const OdString& b) {
    if (a.getLength() != b.getLength()) return false;
    for (int i = 0; i < a.getLength(); ++i)
        if (upper(a.getAt(i)) != upper(b.getAt(i))) return false;
    return true;
}

}  // namespace

OdInt32 truncatedInt32(double v) {
    // Only NaN differs from itself. It has to go first, since both range tests below are false for
    // it and the cast would then be undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<OdInt32>::max();
    if (v <= -2147483648.0) return std::numeric_limits<OdInt32>::min();
    return OdInt32(v);
}

// Infinity gives 0 here, whereas truncatedInt32 alone would clamp it to an end of the range.
OdInt32 nearestInt32(double v) { return std::isfinite(v) ? truncatedInt32(std::nearbyint(v)) : 0; }

OdArray<OdUInt8> bytesOf(OdMemoryStream& memory) {
    OdArray<OdUInt8> bytes;
    bytes.resize(OdUInt32(memory.length()));
    // The read starts at the stream's current position, so without the rewind a stream just
    // written to would be read from its end.
    memory.rewind();
    if (!bytes.empty()) memory.getBytes(bytes.data(), bytes.size());
    return bytes;
}

// ---- the cell name table ----

int CellNameTable::bucket(const OdString& name) {
    // Letters take 0 to 25, the digits 0 and 1 share 26, 2 to 9 take 27 to 34, and the rest, the
    // empty name included, go to 36. The first character is folded as in sameName, so names that
    // differ only in case land in the same bucket; contains searches no other.
    if (name.isEmpty()) return 36;
    const OdChar c = upper(name.getAt(0));
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c == u'0' || c == u'1') return 26;
    if (c >= u'2' && c <= u'9') return 27 + (c - u'2');
    return 36;
}

bool CellNameTable::contains(const OdString& name) const {
    for (const OdString& held : buckets_[std::size_t(bucket(name))])
        if (sameName(held, name)) return true;
    return false;
}

void CellNameTable::add(const OdString& name) {
    if (name.isEmpty() || contains(name)) return;
    buckets_[std::size_t(bucket(name))].push_back(name);
}

void CellNameTable::collect(I_dgRecordsList& list) {
    for (int i = 0; i < list.count(); ++i) {
        I_dgRecHeader* record = list.getAt(i);
        if (!record) continue;
        const int type = record->getType();
        // Nested cells count too: the recursion below reaches components at every depth, and add
        // drops repeats.
        if (type == 2 || type == 34) add(dgn7::cellName(*record));
        if (I_dgRecordsList* components = record->getComponents()) collect(*components);
    }
}

OdString makeUniqueName(const OdString& base, CellNameTable& names) {
    std::string stem;
    // Seven bits per character keep each one a single UTF-8 byte, so cutting the stem at n bytes
    // cannot split a character.
    for (int i = 0; i < base.getLength() && base.getAt(i) != u' '; ++i) stem.push_back(char(base.getAt(i) & 0x7F));
    int first = 0, last = 9;
    // Each round gives up one stem character for one more digit: a base of PUMPHOUSE tries PUMPH0
    // to PUMPH9, then PUMP10 to PUMP99, and at n = 0 the bare numbers 100000 to 999999. The number
    // always has 6 - n digits, so the format never cuts it. A short stem is used whole: AB gives
    // AB0, then AB10.
    for (int n = 5; n >= 0; --n) {
        for (int number = first; number <= last; ++number) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%d", number);
            char candidate[48];
            std::snprintf(candidate, sizeof candidate, "%.*s%.*s", n, stem.c_str(), 6 - n, digits);
            OdString name = OdString::fromUtf8(candidate);
            if (!names.contains(name)) {
                // Held at once, so the next call with the same base moves on to another name.
                names.add(name);
                return name;
            }
        }
        first = last + 1;
        last = last * 10 + 9;
    }
    return OdString();
}

// ---- the stream ----

CIsffOutStream::CIsffOutStream(const OdString& path)
    : CIsffOutStream(cadkit::systemServices().createFile(path, cadkit::kFileWrite, 0, cadkit::kCreateAlways)) {}

CIsffOutStream::CIsffOutStream(void* buffer, OdUInt64 size)
    : CIsffOutStream(OdStreamBufPtr(OdFlatMemStream::createNew(buffer, size))) {}

// The other public constructors end here, so a stream built through them is never null. The length
// counter uses the protected default constructor instead and has no stream, which is why it must
// override tell, seek and put.
CIsffOutStream::CIsffOutStream(OdStreamBufPtr stream) : stream_(std::move(stream)) {
    if (stream_.isNull()) throw OdError(eNullObjectPointer);
}

// This body runs before the members are destroyed, so the component pointers are let go before the
// definitions holding them are deleted. Without the release, each component would be deleted here
// and again by its owner.
CIsffOutStream::~CIsffOutStream() {
    for (auto& definition : generatedDefinitions)
        if (auto* complex = dynamic_cast<CIsffRawComplex*>(definition.get()))
            for (auto& component : complex->components.records) (void)component.release();
}

OdUInt64 CIsffOutStream::tell() { return stream_->tell(); }

void CIsffOutStream::seek(OdUInt64 position) { stream_->seek(OdInt64(position), cadkit::kSeekBegin); }

// Every typed write ends in this call; a write that went to the stream directly would be missed by
// the length counter.
CIsffOutStream& CIsffOutStream::put(const void* data, OdUInt32 count) {
    stream_->putBytes(data, count);
    return *this;
}

CIsffOutStream& CIsffOutStream::writeWord(OdUInt16 value) {
    const OdUInt8 b[2] = {OdUInt8(value), OdUInt8(value >> 8)};
    return put(b, 2);
}

CIsffOutStream& CIsffOutStream::writeBytes(const OdArray<OdUInt8>& bytes) {
    return bytes.empty() ? *this : put(bytes.data(), bytes.size());
}

// 0x12345678 goes out as 34 12 78 56. The shifts are done on the unsigned value, so negative
// numbers need no special case.
CIsffOutStream& CIsffOutStream::writeLong(OdInt32 value) {
    const OdUInt32 v = OdUInt32(value);
    const OdUInt8 b[4] = {OdUInt8(v >> 16), OdUInt8(v >> 24), OdUInt8(v), OdUInt8(v >> 8)};
    return put(b, 4);
}

CIsffOutStream& CIsffOutStream::writeRangeLong(OdInt32 value) {
    // Flipping the sign bit makes signed order match unsigned order: -1 becomes 0x7FFFFFFF, 0
    // becomes 0x80000000.
    return writeLong(OdInt32(OdUInt32(value) ^ 0x80000000u));
}

CIsffOutStream& CIsffOutStream::writeNativeLong(OdInt32 value) {
    OdUInt8 b[4];
    store_le32(b, OdUInt32(value));
    return put(b, 4);
}

CIsffOutStream& CIsffOutStream::writeScaledLong(double value, double factor) {
    // Since -1 selects the stream's scale, a real factor of -1 cannot be passed.
    return writeLong(truncatedInt32(value * (factor == -1 ? scale : factor)));
}

CIsffOutStream& CIsffOutStream::writeDouble(double value) {
    OdUInt8 b[8] = {};
    // NaN fails this comparison as well and goes out as eight zero bytes.
    if (std::fabs(value) > 1e-7) encodeVaxDouble(value, b);
    return put(b, 8);
}

CIsffOutStream& CIsffOutStream::writePoint(const OdGePoint3d& point) {
    writeScaledLong(point.x).writeScaledLong(point.y);
    if (is3d) writeScaledLong(point.z);
    return *this;
}

CIsffOutStream& CIsffOutStream::writePoint2d(const OdGePoint3d& point) {
    return writeScaledLong(point.x).writeScaledLong(point.y);
}

CIsffOutStream& CIsffOutStream::writePoint3d(const OdGePoint3d& point) {
    return writeScaledLong(point.x).writeScaledLong(point.y).writeScaledLong(point.z);
}

CIsffOutStream& CIsffOutStream::writePointArray(const OdArray<OdGePoint3d>& points) {
    for (const OdGePoint3d& p : points) writePoint(p);
    return *this;
}

CIsffOutStream& CIsffOutStream::writeRange(const OdGePoint3d& low, const OdGePoint3d& high) {
    // Neither scale nor is3d plays a part: all six values are written, 24 bytes, in 2D as well.
    for (double v : {low.x, low.y, low.z, high.x, high.y, high.z}) writeRangeLong(truncatedInt32(v));
    return *this;
}

CIsffOutStream& CIsffOutStream::writeMatrix(const double m[3][3]) {
    if (is3d) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) writeDouble(m[r][c]);
        return *this;
    }
    writeDouble(m[0][0]).writeDouble(m[0][1]).writeDouble(m[1][0]).writeDouble(m[1][1]);
    // Four doubles and 40 zero bytes make 72 bytes, the size of the nine doubles in 3D, so the
    // fields after the matrix keep their offsets.
    const OdUInt8 skipped[40] = {};
    return put(skipped, sizeof skipped);
}

CIsffOutStream& CIsffOutStream::writeRotation(const double m[3][3]) {
    double values[4];
    rotationValues(m, is3d, values);
    // Takes 4 bytes in 2D and 16 in 3D, so the offset of what follows depends on is3d.
    for (int i = 0; i < (is3d ? 4 : 1); ++i) writeLong(truncatedInt32(values[i]));
    return *this;
}

void rotationValues(const double m[3][3], bool threeD, double values[4]) {
    if (!threeD) {
        // A quarter turn with m[1][0] = 1 and m[1][1] = 0 gives 90 degrees, or 32400000. The angle
        // stays within 180 degrees either way, at most 64800000, well inside 32 bits.
        values[0] = std::atan2(m[1][0], m[1][1]) * 180.0 / kPi * 360000.0;
        values[1] = values[2] = values[3] = 0;
        return;
    }
    matrixToQuaternion(m, values);
    for (int i = 0; i < 4; ++i) values[i] *= kQuaternionScale;
}

CIsffOutStream& CIsffOutStream::writeString(const OdString& text) {
    for (int i = 0; i < text.getLength(); ++i) writeByte(OdUInt8(text.getAt(i)));
    return *this;
}

CIsffOutStream& CIsffOutStream::writeFixedString(const OdString& text, int width) {
    if (width < 0) throw OdError(eInvalidInput);
    // Text that fills the width gets no zero byte after it: ABC in width 5 is 41 42 43 00 00, in
    // width 2 just 41 42.
    const int n = text.getLength() < width ? text.getLength() : width;
    for (int i = 0; i < n; ++i) writeByte(OdUInt8(text.getAt(i)));
    for (int i = n; i < width; ++i) writeByte(0);
    return *this;
}

std::array<OdUInt8, 12> CIsffOutStream::writeAssociationPoint(const DG_ASSOC_POINT& point, bool encodeAssociations,
                                                              double scale) {
    // Every value to the nearest integer, halves away from zero, as stored files hold them (a
    // fraction of 0.5 is 1073741824, not 1073741823), clamped to 32 bits; no number is 0.
    std::array<OdUInt8, 12> r{};
    auto scaled = [](double v) { return OdUInt32(std::isfinite(v) ? truncatedInt32(std::round(v)) : 0); };
    if (!encodeAssociations || point.kind == 0) {
        store_le32(&r[0], scaled(point.point.x * scale));
        store_le32(&r[4], scaled(point.point.y * scale));
        store_le32(&r[8], scaled(point.point.z * scale));
        // A plain point in association form: the reader takes the top byte of its z as the kind.
        if (encodeAssociations) r[11] = 0;
        return r;
    }
    // Association form: the target id in bytes 0 to 3, the kind in byte 11, and the kind's own
    // fields between. The array starts zeroed, so bytes a kind does not set are 0, and a kind not
    // listed below keeps only its id and kind.
    store_le32(&r[0], point.targetId);
    r[11] = OdUInt8(point.kind);
    switch (point.kind) {
        case 1:
            store_le16(&r[4], point.vertex);
            store_le16(&r[6], point.numerator);
            store_le16(&r[8], point.divisor);
            break;
        case 2:
            store_le32(&r[4], point.secondTargetId);
            // The reader keeps byte 8 of a kind-2 record in choice8 (its pad field is always 0):
            // writing the pad would lose that byte on every rewrite.
            r[8] = point.choice8;
            r[9] = point.firstSegment;
            r[10] = point.secondSegment;
            break;
        case 3:
            // The angle is held in radians and stored in 1/360000 degree; for other arc kinds
            // bytes 4 to 7 stay 0.
            if (point.arcKind == 0) store_le32(&r[4], scaled(point.arcAngle * 180.0 / kPi * 360000.0));
            r[8] = OdUInt8(point.arcKind);
            break;
        case 4:
            // The reader divides the fraction by 2147483647: written with the same factor.
            store_le32(&r[4], scaled(point.lineFraction * kQuaternionScale));
            r[8] = OdUInt8(point.multilineWord & 0xFF);
            break;
        case 5: store_le32(&r[4], scaled(point.splineParam * kQuaternionScale)); break;
        case 6:
            store_le32(&r[4], scaled(point.projectionFraction * kQuaternionScale));
            r[8] = OdUInt8(point.projectionVertex & 0x7F);
            break;
        case 8:
            store_le32(&r[4], point.secondTargetId8);
            r[8] = point.choice8;
            r[9] = point.segment8a;
            r[10] = point.segment8b;
            break;
        default: break;
    }
    return r;
}

// ---- framing ----

void CIsffOutStream::beginElement(const CRecHeader& record) {
    currentHeader.headerWord = record.headerWord;
    // Closing the previous element may add a padding byte, so it must come before the new start is
    // taken from tell().
    if (wtfPosition != 0 && wtfPosition < tell()) finishElement();
    // The design settings keep their own bit 7: it is the design's 3D flag. An element read from a
    // design keeps its bit outside complex elements too (some writers set it on headers there).
    if (currentHeader.getType() != 9) {
        if (complexDepth > 0)
            currentHeader.headerWord |= dgn7::kComplexBit;
        else if (record.fileOffset == 0)
            currentHeader.headerWord &= OdUInt16(~dgn7::kComplexBit);
    }
    lastElementStart = tell();
    // The zero word is a placeholder for the words to follow. The position after it is at least 4,
    // which leaves 0 free to mean that no element is open.
    writeWord(currentHeader.headerWord).writeWord(0);
    ++elementCount;
    wtfPosition = tell();
    attrIndexPending = false;
}

void CIsffOutStream::finishElement() {
    // Makes a second call harmless: wtfPosition is cleared at the end, so an element is padded and
    // patched once.
    if (wtfPosition == 0) return;
    OdUInt64 end = tell();
    if (end < wtfPosition) return;
    // Lengths are counted in words, so an odd body gets a zero byte: 61 bytes become 62 and are
    // stored as 31.
    if ((end - wtfPosition) % 2) {
        writeByte(0);
        ++end;
    }
    const OdUInt64 words = (end - wtfPosition) / 2;
    // A length the words-to-follow word cannot hold would cut the element: refused, since the
    // file would not read back. The length counter measures such elements all the same.
    if (words > 0xFFFF && !isLengthCounter()) throw OdError(eInvalidInput, OD_T("element longer than 65535 words"));
    patchWord(wtfPosition - 2, OdUInt16(words));
    // Still pending only when finishDispElement was not called; the element then has no linkages
    // and its attribute index reaches to its end.
    if (attrIndexPending) {
        patchWord(attrIndexPosition - 2, OdUInt16((end - attrIndexPosition) / 2));
        attrIndexPending = false;
    }
    wtfPosition = 0;
}

void CIsffOutStream::writeDispHeader(const CDispHeader& record) {
    writeRange(record.rangeLow, record.rangeHigh);
    // The zero word is the attribute index, filled in later. It counts from just after itself, so
    // properties and symbology are included: a 20-byte body after them gives 2 + 10 = 12.
    writeWord(record.graphicGroup).writeWord(0);
    attrIndexPending = true;
    attrIndexPosition = tell();
    writeWord(record.properties).writeWord(record.symbology);
}

void CIsffOutStream::finishDispElement(CDispHeader& record) {
    // Must be cleared, or finishElement would overwrite the index with one that also spans the
    // linkages written below.
    attrIndexPending = false;
    if (tell() % 2) writeByte(0);
    // Patched before the linkages go out, so that the index points at the first of them.
    patchWord(attrIndexPosition - 2, OdUInt16((tell() - attrIndexPosition) / 2));
    if (record.properties & dgn7::kAttributesPresent) record.writeAttributes(*this);
}

CIsffOutStream::ComplexCounts CIsffOutStream::beginComplexCounts() {
    // elementCount already includes the complex header itself, so the difference taken later
    // counts components alone.
    ComplexCounts counts{tell(), elementCount};
    writeWord(0).writeWord(0);
    return counts;
}

void CIsffOutStream::writeComplexCounts(const ComplexCounts& counts, I_dgRecordsList* components) {
    ++complexDepth;
    try {
        // The first component's beginElement closes the header element. Nested complex elements
        // raise the depth again, and the catch restores it when a write throws.
        if (components) writeRecords(*this, components);
    } catch (...) {
        --complexDepth;
        throw;
    }
    --complexDepth;
    // Closes the last component, or the header itself when there are no components. It has to
    // precede tell(), since it may add a padding byte.
    finishElement();
    const OdUInt64 end = tell();
    // The word holding this size is not counted: with counts at 100 and the end at 300, 200 / 2 -
    // 1 = 99 words, and 99 words on from byte 102 is 300 again.
    const OdUInt64 words = (end - counts.position) / 2 - 1;
    if (words > 0xFFFF && !isLengthCounter())
        throw OdError(eInvalidInput, OD_T("complex element longer than 65535 words"));
    seek(counts.position);
    // The count takes in components at every depth, since each beginElement raises elementCount.
    writeWord(OdUInt16(words)).writeWord(OdUInt16(elementCount - counts.elements));
    seek(end);
}

void CIsffOutStream::patchWord(OdUInt64 position, OdUInt16 value) {
    const OdUInt64 back = tell();
    seek(position);
    writeWord(value);
    seek(back);
}

// ---- the length counter ----

void CIsffOutStreamLengthCounter::seek(OdUInt64 position) { position_ = position; }

CIsffOutStream& CIsffOutStreamLengthCounter::put(const void*, OdUInt32 count) {
    position_ += count;
    // byteCount is the furthest position reached, not the sum of writes, so patching an earlier
    // word leaves it alone: after 40 bytes, a word written at 2 moves the position to 4 and the
    // count stays 40. It stops at the 32-bit maximum instead of wrapping.
    if (position_ > byteCount) byteCount = position_ > 0xFFFFFFFFu ? 0xFFFFFFFFu : OdUInt32(position_);
    return *this;
}

// ---- rotations ----

void matrixToQuaternion(const double m[3][3], double q[4]) {
    // For a rotation matrix these are four times the squares of x, y, z and w. The largest is
    // chosen so that the division by s below stays well away from zero; on a tie the earlier one
    // is kept.
    const double tx = m[0][0] - m[1][1] - m[2][2] + 1;
    const double ty = m[1][1] - m[0][0] - m[2][2] + 1;
    const double tz = m[2][2] - m[0][0] - m[1][1] + 1;
    const double tw = m[0][0] + m[1][1] + m[2][2] + 1;
    double t = tx;
    int which = 0;
    if (ty > t) t = ty, which = 1;
    if (tz > t) t = tz, which = 2;
    if (tw > t) t = tw, which = 3;
    double w = 1, x = 0, y = 0, z = 0;
    // The four terms add up to 4, so with ordinary entries the largest is at least 1. A NaN on the
    // diagonal fails the test and leaves the identity 1, 0, 0, 0.
    if (std::fabs(t) > 1e-7) {
        // s is four times the chosen component. A half turn about x has the diagonal 1, -1, -1: tx
        // = 4, s = 4, x = 1 and the rest 0.
        const double s = 4 * std::sqrt(t / 4);
        switch (which) {
            case 0:
                x = std::sqrt(tx / 4), y = (m[1][0] + m[0][1]) / s, z = (m[2][0] + m[0][2]) / s;
                w = (m[1][2] - m[2][1]) / s;
                break;
            case 1:
                y = std::sqrt(ty / 4), x = (m[1][0] + m[0][1]) / s, z = (m[2][1] + m[1][2]) / s;
                w = (m[2][0] - m[0][2]) / s;
                break;
            case 2:
                z = std::sqrt(tz / 4), x = (m[2][0] + m[0][2]) / s, y = (m[2][1] + m[1][2]) / s;
                w = (m[0][1] - m[1][0]) / s;
                break;
            default:
                w = std::sqrt(tw / 4), x = (m[1][2] - m[2][1]) / s, y = (m[2][0] - m[0][2]) / s;
                z = (m[0][1] - m[1][0]) / s;
                break;
        }
        // A quaternion and its negative are the same rotation; the one with z not negative is
        // written. When z is 0 the signs stay as computed.
        if (z < 0) w = -w, x = -x, y = -y, z = -z;
    }
    q[0] = w, q[1] = x, q[2] = y, q[3] = z;
}
