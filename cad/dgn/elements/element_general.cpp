/*
 * Reads, edits and writes the data that design elements have in common: the record header, the
 * optional display header, the linkage area and the X-attributes. The header structs turn fields
 * into filer calls and back, and CDGElementGeneral adds the linkage map, the thickness and cached
 * table records on top. When a record is read, the header must come before the linkages, because
 * its two word counts locate the linkage area; prepareHeaderForWrite computes those counts again
 * from the sizes it is given. The public element methods at the end forward to this
 * implementation, most setters after a write check. Drawing, exploding, attribute setting and
 * linkage transforms go through process-wide hooks that stay null until registered. A per-thread
 * byte budget limits gradient triangulations.
 */
#include "element_general.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "cadkit/config.h"
#include "cadkit/time_stamp.h"
#include "complex.h"
#include "explode_service.h"
#include "text_node.h"
#include "platform/common/byte_order.h"

namespace {
// These stand in for color, line style and range when a header has no display data, so the getters
// need no error return.
constexpr OdUInt32 kNoColor = 0xFFFFFFFFu;
constexpr OdInt32 kNoLineStyle = 0x7FFFFFFF;
// Laid out like a stored range, three low coordinates and then three sizes, so getRangeData can
// return six readable values instead of null.
constexpr OdInt64 kNoRange[6] = {std::numeric_limits<OdInt64>::min(), std::numeric_limits<OdInt64>::min(),
                                 std::numeric_limits<OdInt64>::min(), std::numeric_limits<OdInt64>::max(),
                                 std::numeric_limits<OdInt64>::max(), std::numeric_limits<OdInt64>::max()};
constexpr double kThicknessTolerance = 1e-10;
}  // namespace

namespace dgn {

// Adds without wrapping. Overflow needs two operands of the same sign, so the sign of b alone
// picks the limit: the greatest value plus 1 stays the greatest value, and the least plus -1 stays
// the least.
OdInt64 saturatingAdd(OdInt64 a, OdInt64 b) {
    OdInt64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<OdInt64>::max() : std::numeric_limits<OdInt64>::min();
    return sum;
}

// Milliseconds since 1970 cut to whole seconds by the integer division: 1234567 becomes 1234000.
double currentModificationTime() {
    const OdTimeStamp now(OdTimeStamp::kInitUniversalTime);
    return static_cast<double>(now.millisecondsSince1970() / 1000 * 1000);
}

// Converts a count of 100-nanosecond ticks to a time stamp in whole seconds. A value 15000000
// ticks past k1970 is 1.5 seconds, which is cut to 1 and stored as 1000 milliseconds.
OdTimeStamp fileTimeToTimeStamp(OdUInt64 fileTime) {
    constexpr OdUInt64 k1970 = 116444736000000000ull;
    // Returning here also keeps the unsigned subtraction below from wrapping for times before
    // 1970.
    if (fileTime <= k1970) return OdTimeStamp();
    const OdInt64 seconds = static_cast<OdInt64>((fileTime - k1970) / 10000000ull);
    return OdTimeStamp::fromMillisecondsSince1970(seconds * 1000);
}

OdUInt64 timeStampToFileTime(const OdTimeStamp& stamp) { return stamp.fileTime(); }

// Names count from one, so index 0 gives "$1". The index is widened before the addition, so the
// greatest 32-bit index gives "$4294967296" and not "$0".
OdString makeElementChunkName(OdUInt32 index) {
    return OdString::fromUtf8("$" + std::to_string(static_cast<OdUInt64>(index) + 1));
}

// NaN and infinities give false, because the difference is then NaN and the comparison fails.
bool isIntegral(double value, double tolerance) { return std::fabs(value - std::round(value)) <= tolerance; }

// Returns null both for a null element and for one whose implementation is of another kind, so
// callers need just one check.
CDGElementGeneral* generalImpl(const OdDgElement* element) {
    return element ? dynamic_cast<CDGElementGeneral*>(element->impl()) : nullptr;
}

// A complex element counts itself plus its components; a null element or one of another kind
// counts as one record.
OdUInt32 getElementRecordCount(const OdDgElement* element) {
    const auto* complex = element ? dynamic_cast<const CDGComplexGeneral*>(element->impl()) : nullptr;
    return complex ? 1 + complex->getComponentCount(true) : 1;
}

}  // namespace dgn

// ---- the record header ----

CDGElmHeader::CDGElmHeader() : lastModified(dgn::currentModificationTime()) {}

// The field order and widths must match writeFields exactly, since nothing in the stream marks
// where a field starts. The casts keep the bit pattern, so unsigned values with the top bit set
// survive the signed filer calls.
void CDGElmHeader::readFields(OdDgFiler* filer) {
    word0 = static_cast<OdUInt32>(filer->readInt32());
    type = filer->readInt16();
    flags = static_cast<OdUInt16>(filer->readInt16());
    wordsToFollow = static_cast<OdUInt32>(filer->readInt32());
    attributeIndex = static_cast<OdUInt32>(filer->readInt32());
    level = static_cast<OdUInt32>(filer->readInt32());
    elementId = static_cast<OdUInt64>(filer->readInt64());
    lastModified = filer->readDouble();
    const int kind = filer->filerType();
    // A copy or a clone must not carry its source's id. The id is still read first, so that
    // lastModified comes from the right place.
    if (kind == OdDgFiler::kCopyFiler || kind == OdDgFiler::kWblockCloneFiler) elementId = 0;
}

void CDGElmHeader::writeFields(OdDgFiler* filer) const {
    filer->writeInt32(static_cast<OdInt32>(word0));
    filer->writeInt16(static_cast<OdInt16>(type));
    filer->writeInt16(static_cast<OdInt16>(flags));
    filer->writeInt32(static_cast<OdInt32>(wordsToFollow));
    filer->writeInt32(static_cast<OdInt32>(attributeIndex));
    filer->writeInt32(static_cast<OdInt32>(level));
    filer->writeInt64(static_cast<OdInt64>(elementId));
    filer->writeDouble(lastModified);
}

// Changes just the lock bit and leaves the other flags as they are; it does not depend on display
// data.
OdResult CDGElmHeader::setLocked(bool locked) {
    flags = locked ? static_cast<OdUInt16>(flags | dgn::headerflags::kLocked)
                   : static_cast<OdUInt16>(flags & ~dgn::headerflags::kLocked);
    return eOk;
}

// ---- the display header ----

void CDGDispHeader::readFields(OdDgFiler* filer) {
    CDGElmHeader::readFields(filer);
    // Flags and type, read just before, decide whether display fields follow in the stream.
    // Writing goes by disp_ instead, so the two must agree or the next read starts at the wrong
    // place. Dropping disp_ also clears display data left from an earlier read into the same
    // object.
    if (!(flags & dgn::headerflags::kGraphic) || type == dgn::record::kReferenceAttachmentType) {
        disp_.reset();
        return;
    }
    if (!disp_) disp_ = std::make_unique<DispHeaderData>();
    DispHeaderData& d = *disp_;
    d.graphicsGroup = static_cast<OdUInt32>(filer->readInt32());
    d.priority = static_cast<OdUInt32>(filer->readInt32());
    d.properties = static_cast<OdUInt16>(filer->readInt16());
    d.reserved = static_cast<OdUInt16>(filer->readInt16());
    d.lineStyle = filer->readInt32();
    d.lineWeight = filer->readInt32();
    d.color = static_cast<OdUInt32>(filer->readInt32());
    for (OdInt64& v : d.range) v = filer->readInt64();
    deferred3d = false;
    afterRead = 0;
}

void CDGDispHeader::writeFields(OdDgFiler* filer) const {
    CDGElmHeader::writeFields(filer);
    if (!disp_) return;
    const DispHeaderData& d = *disp_;
    // The dimension bit is changed in a local copy, so writing into the other dimension leaves
    // this element as it was. Properties of 0x0C00 go out as 0x0400 through the 3D to 2D filer.
    OdUInt16 properties = d.properties;
    if (filer->filerType() == OdDgFiler::k3dTo2dFiler) properties &= static_cast<OdUInt16>(~0x0800u);
    if (filer->filerType() == OdDgFiler::k2dTo3dFiler) properties |= 0x0800u;
    filer->writeInt32(static_cast<OdInt32>(d.graphicsGroup));
    filer->writeInt32(static_cast<OdInt32>(d.priority));
    filer->writeInt16(static_cast<OdInt16>(properties));
    filer->writeInt16(static_cast<OdInt16>(d.reserved));
    filer->writeInt32(d.lineStyle);
    filer->writeInt32(d.lineWeight);
    filer->writeInt32(static_cast<OdInt32>(d.color));
    for (OdInt64 v : d.range) filer->writeInt64(v);
}

// Resets existing display data to defaults as well as creating missing data. The graphic flag is
// set along with it because readFields looks at that flag to decide whether the display fields are
// there.
OdResult CDGDispHeader::createDisplayData() {
    if (!disp_) disp_ = std::make_unique<DispHeaderData>();
    *disp_ = DispHeaderData();
    flags |= dgn::headerflags::kGraphic;
    level = 64;
    return eOk;
}

OdUInt32 CDGDispHeader::getColorIndex() const { return disp_ ? disp_->color : kNoColor; }
OdResult CDGDispHeader::setColorIndex(OdUInt32 color) {
    if (!disp_) return eInvalidInput;
    disp_->color = color;
    return eOk;
}
OdUInt32 CDGDispHeader::getGraphicsGroup() const { return disp_ ? disp_->graphicsGroup : 0xFFFFFFFFu; }
OdResult CDGDispHeader::setGraphicsGroup(OdUInt32 group) {
    // Groups are limited to 16 bits, so 0xFFFFFFFF from the getter cannot be a group set here: it
    // means there is no display data.
    if (!disp_ || group > 0xFFFFu) return eInvalidInput;
    disp_->graphicsGroup = group;
    return eOk;
}
OdInt32 CDGDispHeader::getLineStyleEntryId() const { return disp_ ? disp_->lineStyle : kNoLineStyle; }
OdResult CDGDispHeader::setLineStyleEntryId(OdInt32 style) {
    if (!disp_) return eInvalidInput;
    disp_->lineStyle = style;
    return eOk;
}
OdInt32 CDGDispHeader::getLineWeight() const { return disp_ ? disp_->lineWeight : -1; }
OdResult CDGDispHeader::setLineWeight(OdInt32 weight) {
    // Accepts -2 to 31; a weight outside that is refused and the stored one stays.
    if (!disp_ || weight < -2 || weight > 31) return eInvalidInput;
    disp_->lineWeight = weight;
    return eOk;
}
// The class is the low four bits of the properties word: 0x0C03 gives class 3.
OdUInt32 CDGDispHeader::getElementClass() const { return disp_ ? disp_->properties & 0xFu : 0u; }
const OdInt64* CDGDispHeader::getRangeData() const { return disp_ ? disp_->range : kNoRange; }

// The range is stored as a low corner and three sizes, not as two corners. A stored x of 100 with
// a size of 50 gives 100 to 150. The sum saturates, so a very large size cannot wrap the high
// corner round below the low one.
OdResult CDGDispHeader::getRange(OdGeExtents3d* extents) const {
    if (!disp_ || !extents) return eInvalidInput;
    const OdInt64* r = disp_->range;
    extents->set(OdGePoint3d(static_cast<double>(r[0]), static_cast<double>(r[1]), static_cast<double>(r[2])),
                 OdGePoint3d(static_cast<double>(dgn::saturatingAdd(r[0], r[3])),
                             static_cast<double>(dgn::saturatingAdd(r[1], r[4])),
                             static_cast<double>(dgn::saturatingAdd(r[2], r[5]))));
    return eOk;
}

OdUInt16 CDGDispHeader::getProperties() const { return disp_ ? disp_->properties : 0; }
OdResult CDGDispHeader::setProperties(OdUInt16 properties) {
    if (!disp_) return eInvalidInput;
    disp_->properties = properties;
    return eOk;
}

OdResult CDGDispHeader::setRange(const OdInt64 range[6]) {
    if (!disp_) return eNotImplementedYet;
    // Entries 3 to 5 are sizes and must not be negative. Refusing them leaves the earlier range
    // whole, which prepareHeaderForWrite relies on for empty extents.
    if (range[3] < 0 || range[4] < 0 || range[5] < 0) return eInvalidInput;
    std::memcpy(disp_->range, range, sizeof(disp_->range));
    return eOk;
}

// The stored word is read as signed, so 0xFFFFFFFF is -1. Values outside plus or minus 10000000
// count as no priority: 10000000 is returned as it is, 10000001 gives 0.
OdInt32 CDGDispHeader::getPriority() const {
    if (!disp_) return 0;
    const OdInt32 p = static_cast<OdInt32>(disp_->priority);
    return p < -10000000 || p > 10000000 ? 0 : p;
}

// ---- the general element ----

CDGElementGeneral::CDGElementGeneral() {
    header_.flags = 0;
    header_.word0 = 0;
    header_.level = 0;
}

// Reads the header and takes from it the type and the subtype, which is the low byte of the level
// field: a level of 0x0105 gives subtype 5.
OdResult CDGElementGeneral::readHeader(OdDgFiler* filer) {
    header_.readFields(filer);
    recordType = static_cast<OdUInt32>(header_.type) & 0xFFFFu;
    recordSubType = static_cast<OdUInt8>(header_.level & 0xFFu);
    // A complex header is followed by its component count, which writeHeader puts in the same
    // place. For other elements nothing may be read here, and the count is set to 0 so that none
    // is left over from an earlier read.
    storedComponentCount = header_.isComplexHeader() ? static_cast<OdUInt32>(filer->readInt32()) : 0;
    return eOk;
}

void CDGElementGeneral::writeHeader(OdDgFiler* filer) const {
    header_.writeFields(filer);
    // The count is asked for at write time rather than taken from storedComponentCount, so it is
    // up to componentCountForWrite to give the right number.
    if (header_.isComplexHeader()) filer->writeInt32(static_cast<OdInt32>(componentCountForWrite()));
}

void CDGElementGeneral::setRecordSize(OdUInt64 dataSize, OdUInt64 recordSize) {
    prepareHeaderForWrite(dataSize, recordSize);
}

// Brings the header up to date before it goes out: the range and the component flag for an element
// in a database, then the word counts. Both sizes are in bytes, measured from the start of the
// record, and must be at least 4 because 4 is subtracted from them.
void CDGElementGeneral::prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) {
    if (isDatabaseResident()) {
        // A graphics element's range follows its extents while they are finite; empty extents
        // have negative sizes, which the range setter refuses, so the range stays.
        const auto* self = dynamic_cast<const OdDgGraphicsElement*>(id->object.get());
        if (self && header_.hasDisplayData()) {
            OdGeExtents3d extents;
            self->getGeomExtents(extents);
            const OdGePoint3d& lo = extents.minPoint();
            const OdGePoint3d& hi = extents.maxPoint();
            constexpr double kLimit = 1.0376293541461623e19;
            bool finite = true;
            // NaN fails the comparison too, so one unusable coordinate is enough to leave the
            // stored range alone.
            for (double v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}) finite = finite && std::fabs(v) < kLimit;
            if (finite) {
                // The low corner is rounded down and the sizes are rounded up: an x from 10.4 to
                // 20.6 is stored as 10 with a size of 11.
                const OdInt64 range[6] = {
                    static_cast<OdInt64>(std::floor(lo.x)),       static_cast<OdInt64>(std::floor(lo.y)),
                    static_cast<OdInt64>(std::floor(lo.z)),       static_cast<OdInt64>(std::ceil(hi.x - lo.x)),
                    static_cast<OdInt64>(std::ceil(hi.y - lo.y)), static_cast<OdInt64>(std::ceil(hi.z - lo.z))};
                header_.setRange(range);
            }
        }
        // The component flag follows the real owner, so moving an element into or out of a complex
        // one shows up at the next write. An owner that cannot be opened counts as not complex.
        // With storedOwnerForm set, the flag stays as it is.
        if (!storedOwnerForm) {
            const OdDgElementId owner = ownerId();
            OdDgElementPtr opened = owner.openElement();
            const bool inComplex = opened && dynamic_cast<CDGComplexGeneral*>(opened->impl()) != nullptr;
            header_.flags = inComplex ? static_cast<OdUInt16>(header_.flags | dgn::headerflags::kComponent)
                                      : static_cast<OdUInt16>(header_.flags & ~dgn::headerflags::kComponent);
        }
    }
    // Counts are in 2-byte words after the first 4 bytes. A linkage offset of 100 gives 48 and a
    // record size of 120 gives 58, from which readLinkageData gets back a start of 100 and a
    // length of 20. With a raw area, the index already in the header stays.
    if (!keepRawLinkages_) header_.attributeIndex = static_cast<OdUInt32>((linkageOffset - 4) / 2);
    header_.wordsToFollow = static_cast<OdUInt32>((recordSize - 4) / 2);
}

// Loads the linkage area that the header's two word counts point to. Call it after readHeader on
// the same record. It replaces the earlier linkages, thickness and raw bytes.
OdResult CDGElementGeneral::readLinkageData(OdDgFiler* filer) {
    const OdUInt32 first = header_.attributeIndex;
    const OdUInt32 words = header_.wordsToFollow;
    // Without this check the unsigned difference below would wrap to a huge length.
    if (first > words) throw OdError(eInvalidInput);
    const OdUInt64 start = 4 + 2 * static_cast<OdUInt64>(first);
    const OdUInt64 count = 2 * static_cast<OdUInt64>(words - first);
    // Checked before the buffer is sized, so a damaged count cannot ask for more memory than the
    // filer has bytes. The sums are 64-bit and cannot wrap.
    if (start + count > filer->length()) throw OdError(eInvalidInput);
    OdBinaryData area;
    if (count) {
        area.resize(static_cast<OdUInt32>(count));
        filer->seek(static_cast<OdInt64>(start), cadkit::kSeekBegin);
        filer->readBytes(area.asArrayPtr(), static_cast<OdUInt32>(count));
    }
    // State from an earlier read goes first; otherwise a record without a thickness linkage would
    // keep the old thickness, and a raw area would still be written in place of the new linkages.
    thickness_ = 0.0;
    keepRawLinkages_ = false;
    rawLinkages_.clear();
    linkages_.setRawData(area.getPtr(), area.size());
    // The thickness is copied into its own member, which is what counts from here on. If there are
    // several such linkages, the first one is used.
    const auto [at, end] = linkages_.equalRange(dgn::linkageids::kThickness);
    if (at != end) {
        const LinkageMap::Entry& e = linkages_.entries()[at];
        OdDgAttributeLinkagePtr linkage = dgn::makeLinkage(e.key, e.bytes.getPtr(), e.bytes.size());
        thickness_ = OdDgThicknessLinkage::cast(linkage)->getThickness();
    }
    return eOk;
}

// Keeps the area as plain bytes to be written back unchanged. The linkage map is emptied, so
// lookups find nothing, and additions are refused while the raw area is in force.
void CDGElementGeneral::setRawLinkageArea(const OdUInt8* bytes, OdUInt32 length) {
    linkages_.clear();
    thickness_ = 0.0;
    keepRawLinkages_ = true;
    rawLinkages_.clear();
    rawLinkages_.resize(length);
    if (length) std::memcpy(rawLinkages_.asArrayPtr(), bytes, length);
}

namespace {

// Where a pattern linkage (its bytes, header word first) keeps its rotation: after the presence
// word and the fields its bits 0 to 9 announce; 0 when it has none or is too short for it.
std::size_t patternRotationAt(const OdBinaryData& bytes) {
    // Eight bytes are the header word and the presence word. Returning 0 can mean "none" because a
    // real offset is at least 8.
    if (bytes.size() < 8) return 0;
    const OdUInt32 presence = load_le32(bytes.getPtr() + 4);
    if (!(presence & (1u << 11))) return 0;
    // With bits 0, 7 and 11 set, the rotation starts at 8 + 8 + 4 = 20.
    std::size_t at = 8;
    for (const int bit : {0, 1, 2, 3, 4, 6}) at += (presence >> bit & 1u) ? 8 : 0;
    for (const int bit : {7, 8, 9}) at += (presence >> bit & 1u) ? 4 : 0;
    // The rotation is four doubles, 32 bytes, in both dimensions; starting at 20 it needs a block
    // of at least 52 bytes.
    return at + 32 <= static_cast<std::size_t>(bytes.size()) ? at : 0;
}

// The rotation of a pattern written into the other dimension: a quaternion (w, x, y, z) becomes
// the turn of its projected x axis (else y axis) about z as a 2x2 matrix; a 2x2 matrix becomes
// the quaternion of that turn about z.
void convertPatternRotation(double r[4], bool toTwoD) {
    if (toTwoD) {
        // A quarter turn about z, roughly (0.7071, 0, 0, 0.7071), gives xx = 0 and xy = 1, so an
        // angle of 90 degrees and the matrix 0, -1, 1, 0.
        const double w = r[0], x = r[1], y = r[2], z = r[3];
        // The rotation's images of the x and y axes (its first and second columns).
        const double xx = w * w + x * x - y * y - z * z, xy = 2 * (x * y + w * z);
        const double yx = 2 * (x * y - w * z), yy = w * w - x * x + y * y - z * z;
        double angle = 0.0;
        // If the x axis is turned parallel to z, its projection has no direction and atan2 would
        // return noise, so the y axis is used. If neither has a usable projection, the angle stays
        // 0.
        if (std::hypot(xx, xy) > 1e-10)
            angle = std::atan2(xy, xx);
        else if (std::hypot(yx, yy) > 1e-10)
            angle = std::atan2(-yx, yy);
        r[0] = std::cos(angle), r[1] = -std::sin(angle), r[2] = std::sin(angle), r[3] = std::cos(angle);
        return;
    }
    const double m00 = r[0], m01 = r[1], m10 = r[2], m11 = r[3];
    // The diagonal sum is twice the cosine of the angle, so w is the cosine of half the angle.
    // Rounding can push the sum slightly below -2, hence the max before the root. The matrix 0,
    // -1, 1, 0 gives w = 0.7071 and z = 2 / (4 * 0.7071) = 0.7071.
    const double w = 0.5 * std::sqrt(std::max(0.0, 2.0 + m00 + m11));
    // Near a half turn w approaches zero and the division below would fail, so that case is
    // answered directly.
    if (w < 1e-10) {
        r[0] = 0, r[1] = 0, r[2] = 0, r[3] = 1;  // a half turn about z
        return;
    }
    r[0] = w, r[1] = 0, r[2] = 0, r[3] = (m10 - m01) / (4 * w);
}

}  // namespace

// Writes either the raw area or the linkage map. It is not const, because the thickness linkage in
// the map is rebuilt first, which also sets the linkages-changed state bit when there is a
// thickness to store.
void CDGElementGeneral::writeLinkageData(OdDgFiler* filer) {
    if (keepRawLinkages_) {
        filer->writeBytes(rawLinkages_.getPtr(), rawLinkages_.size());
        return;
    }
    // Erasing first leaves at most one thickness linkage, however often the element is written,
    // and none once the thickness is back to zero.
    linkages_.eraseKey(dgn::linkageids::kThickness);
    if (std::fabs(thickness_) > kThicknessTolerance) {
        OdDgThicknessLinkagePtr linkage = OdDgThicknessLinkage::createObject();
        linkage->setThickness(thickness_);
        const OdBinaryData data = linkage->getData();
        addLinkageData(dgn::linkageids::kThickness, data.getPtr(), data.size());
    }
    OdBinaryData out;
    const int kind = filer->filerType();
    if (kind == OdDgFiler::k2dTo3dFiler || kind == OdDgFiler::k3dTo2dFiler) {
        // Written into the other dimension, a pattern's rotation goes over to that dimension's
        // form; the element itself keeps its own.
        LinkageMap converted = linkages_;
        const auto [first, last] = converted.equalRange(dgn::linkageids::kPattern);
        for (std::size_t i = first; i < last; ++i) {
            OdBinaryData bytes = converted.entries()[i].bytes;
            const std::size_t at = patternRotationAt(bytes);
            // A pattern without a rotation is the same in both dimensions and goes out as it is.
            if (!at) continue;
            OdBinaryData changed;
            changed.resize(bytes.size(), 0);
            std::memcpy(changed.asArrayPtr(), bytes.getPtr(), bytes.size());
            double r[4];
            // The offset can be one like 20, which is not aligned for a double, so the values are
            // copied out and back instead of being read in place.
            std::memcpy(r, changed.getPtr() + at, sizeof r);
            // The direction comes from the element's own dimension: a 3D element has a quaternion
            // to turn into a matrix, a 2D one a matrix to turn into a quaternion. Both take four
            // doubles, so the block keeps its size.
            convertPatternRotation(r, is3d());
            std::memcpy(changed.asArrayPtr() + at, r, sizeof r);
            converted.replaceRaw(i, changed.getPtr(), static_cast<OdUInt32>(changed.size()));
        }
        converted.getRawData(out, false);
    } else {
        linkages_.getRawData(out, kind == OdDgFiler::kFileFiler);
    }
    filer->writeBytes(out.getPtr(), out.size());
}

// ---- linkages ----

namespace {
// While a raw area is kept, writeLinkageData ignores the map, so a linkage added to it would never
// reach the file. Throwing makes that visible to the caller.
void refuseRawArea(const CDGElementGeneral& element) {
    if (element.keepsRawLinkageArea()) throw OdError(eNotApplicable, OdString(u"the linkage area is kept as read"));
}

// The block for a header and data: with a primary id, the header's size and the data after the
// header word; without one, |data| + 2 bytes with the data over the upper header word and the
// lower one (the flag word) kept whole.
OdBinaryData blockFor(OdDgAttributeLinkageHeader header, OdUInt16 primaryId, const OdUInt8* data, OdUInt32 length) {
    OdBinaryData block;
    if (primaryId != 0) {
        // A header whose size is already exactly the block's (a record kept as it was read, in
        // whatever size form it came) keeps that form; any other gets the rounded size.
        if (!header.isUserData() || header.getLinkageSize() != 4 + length) header.setLinkageSize(4 + length);
        header.setModified(true);
        // The rounded size may be larger than header plus data; the resize fills the spare bytes
        // with zeros, so no stray memory gets into the record.
        const OdUInt32 size = std::max<OdUInt32>(header.getLinkageSize(), 4 + length);
        block.resize(size, 0);
        store_le32(block.asArrayPtr(), header.getWord());
        if (length) std::memcpy(block.asArrayPtr() + 4, data, length);
    } else {
        // A header that is no user-data header carries no size: its flag bits stay as they are.
        header.setModified(true);
        block.resize(length + 2, 0);
        store_le32(block.asArrayPtr(), header.getWord());
        if (length) std::memcpy(block.asArrayPtr() + 2, data, length);
    }
    return block;
}
}  // namespace

// Takes header and data from the linkage object; a primary id of 0 selects the form without a
// size. Both checks come before the first change, so a refused call leaves the element as it was.
void CDGElementGeneral::addLinkage(OdUInt16 primaryId, OdRxObject* object) {
    OdDgAttributeLinkagePtr linkage = OdDgAttributeLinkage::cast(object);
    if (!linkage) throw OdError(eNullObjectPointer);
    refuseRawArea(*this);
    const OdBinaryData data = linkage->getData();
    const OdBinaryData block = blockFor(linkage->getHeader(false), primaryId, data.getPtr(), data.size());
    stateBits |= dgn::statebits::kLinkagesChanged;
    linkages_.insertRaw(block.getPtr(), block.size());
}

// For callers that have just the data: the header is built here from the primary id, so the bytes
// passed must not start with a header word.
void CDGElementGeneral::addLinkageData(OdUInt16 primaryId, const OdUInt8* data, OdUInt32 length) {
    refuseRawArea(*this);
    OdDgAttributeLinkageHeader header;
    header.setPrimaryId(primaryId);
    const OdBinaryData block = blockFor(header, primaryId, data, length);
    stateBits |= dgn::statebits::kLinkagesChanged;
    linkages_.insertRaw(block.getPtr(), block.size());
}

void CDGElementGeneral::removeLinkagesById(OdUInt16 primaryId) { linkages_.eraseKey(primaryId); }

// The old linkages go first, so the list replaces them instead of adding to them. An empty list
// simply removes them.
void CDGElementGeneral::setLinkagesById(OdUInt16 primaryId, const OdDgAttributeLinkagePtrArray& list) {
    linkages_.eraseKey(primaryId);
    for (const OdDgAttributeLinkagePtr& l : list) addLinkage(primaryId, l.get());
}

void CDGElementGeneral::getLinkages(OdDgAttributeLinkagePtrArray& out) const {
    out.clear();
    for (const LinkageMap::Entry& e : linkages_.entries())
        out.append(dgn::makeLinkage(e.key, e.bytes.getPtr(), e.bytes.size()));
}

// Clears the output first, so an id without linkages gives an empty array. The bounds are half
// open, and first equals last when nothing matches.
void CDGElementGeneral::getLinkagesById(OdUInt16 primaryId, OdDgAttributeLinkagePtrArray& out) const {
    out.clear();
    const auto [first, last] = linkages_.equalRange(primaryId);
    for (std::size_t i = first; i < last; ++i) {
        const LinkageMap::Entry& e = linkages_.entries()[i];
        out.append(dgn::makeLinkage(e.key, e.bytes.getPtr(), e.bytes.size()));
    }
}

OdString CDGElementGeneral::getStringLinkage(OdUInt32 stringId) const {
    const std::size_t at = linkages_.findString(stringId);
    // A position equal to the size means not found. The empty string returned is also what
    // setStringLinkage takes to mean "no linkage", so the two fit together.
    if (at == linkages_.size()) return OdString();
    const OdBinaryData& b = linkages_.entries()[at].bytes;
    return dgn::decodeStringLinkageText(b.getPtr(), b.size());
}

// Sets, replaces or, for an empty text, removes the string with this id. An existing linkage is
// replaced at its position, so it keeps its place among the others.
void CDGElementGeneral::setStringLinkage(OdUInt32 stringId, const OdString& text) {
    refuseRawArea(*this);
    std::size_t at = linkages_.findString(stringId);
    if (text.isEmpty()) {
        // Every linkage of the id goes: one left behind would answer for the string again.
        for (; at != linkages_.size(); at = linkages_.findString(stringId)) linkages_.erase(at);
        return;
    }
    OdDgStringLinkagePtr linkage = dgn::createStringLinkage(stringId);
    linkage->setString(text);
    const OdBinaryData data = linkage->getData();
    const OdBinaryData block =
        blockFor(linkage->getHeader(false), dgn::linkageids::kString, data.getPtr(), data.size());
    stateBits |= dgn::statebits::kLinkagesChanged;
    if (at != linkages_.size())
        linkages_.replaceRaw(at, block.getPtr(), block.size());
    else
        linkages_.insertRaw(block.getPtr(), block.size());
}

// ---- X-attributes ----

void CDGElementGeneral::addXAttribute(OdUInt32 handlerId, OdRxObject* object) {
    OdDgXAttributePtr x = OdDgXAttribute::cast(object);
    if (!x) throw OdError(eNullObjectPointer);
    // The set is created with the first attribute, so elements without X-attributes carry no set.
    // Its handle is taken from the header at that moment.
    if (!xattributes_) {
        xattributes_ = OdDgXAttributeSet::createObject();
        xattributes_->elementHandle = header_.elementId;
    }
    OdDgXAttributeSet::Record record;
    record.handlerId = handlerId;
    record.xAttrId = x->getXAttrId();
    x->writeData(record.xAttrData);
    xattributes_->addRecord(record);
}

void CDGElementGeneral::getXAttributes(OdDgXAttributePtrArray& out) const {
    out.clear();
    if (!xattributes_) return;
    for (const OdDgXAttributeSet::Record& r : xattributes_->records) out.append(dgn::makeXAttribute(r));
}

void CDGElementGeneral::getXAttributesByHandler(OdUInt32 handlerId, OdDgXAttributePtrArray& out) const {
    out.clear();
    if (!xattributes_) return;
    for (const OdDgXAttributeSet::Record& r : xattributes_->records)
        if (r.handlerId == handlerId) out.append(dgn::makeXAttribute(r));
}

void CDGElementGeneral::removeXAttributes(OdUInt32 handlerId) {
    if (xattributes_) xattributes_->removeByHandler(handlerId);
}

// ---- gradient fills ----

namespace {
// Atomic, so the service can be registered while another thread draws. Just the pointer is held
// and nothing here deletes the service, so it must outlive its registration.
std::atomic<const dgn::GradientDrawService*> gGradientDrawService{nullptr};
}  // namespace

void dgn::setGradientDrawService(const GradientDrawService* service) { gGradientDrawService = service; }
const dgn::GradientDrawService* dgn::gradientDrawService() { return gGradientDrawService; }

bool CDGElementGeneral::drawGradientFill(OdGiWorldDraw* draw, bool& outline, const OdDgElement* element) const {
    // Cleared before the service is looked up, so without a service the caller gets false and no
    // outline request.
    outline = false;
    const dgn::GradientDrawService* service = dgn::gradientDrawService();
    return service && service->drawGradientFill(*this, element, draw, outline);
}

bool CDGElementGeneral::drawGradient(OdGiWorldDraw* draw, const OdDgGradientFillLinkage* gradient,
                                     const OdDgElement* element) const {
    const dgn::GradientDrawService* service = dgn::gradientDrawService();
    return service && service->drawGradient(*this, element, draw, gradient);
}

// ---- symbology and flags ----

void CDGElementGeneral::forgetDrawn() {
    OdDgElementImpl::forgetDrawn();
    // Every change passes the write check, in a database or not; a triangulation made before it
    // would draw the old outline (a cell's, its old components).
    gradientCache_.reset();
}

// Returns the value passed in, not the earlier state. The graphics bit is tracked just for
// elements with display data.
bool CDGElementGeneral::setModified(bool modified) {
    OdDgElementImpl::setModified(modified);
    // A triangulation made before the change would draw the old outline.
    if (modified) gradientCache_.reset();
    if (header_.hasDisplayData()) {
        if (modified)
            stateBits |= dgn::statebits::kGraphicsModified;
        else
            stateBits &= static_cast<OdUInt16>(~dgn::statebits::kGraphicsModified);
    }
    return modified;
}

void CDGElementGeneral::setElementClass(OdUInt32 cls) {
    // The mask keeps a class that is too large out of the other property bits: 0x13 is stored as
    // 3. Without display data the call does nothing.
    if (DispHeaderData* d = header_.displayData())
        d->properties = static_cast<OdUInt16>((d->properties & ~0xFu) | (cls & 0xFu));
}

// This bit is in the header flags. The bit with the same mask in the display properties is a
// different one: it marks a 3D element.
void CDGElementGeneral::setHeaderFlagBit11(bool on) {
    header_.flags =
        on ? static_cast<OdUInt16>(header_.flags | 0x0800u) : static_cast<OdUInt16>(header_.flags & ~0x0800u);
}

// Without display data, bits 11 and 14 read as set and the others as clear. So propertiesBit(11)
// can be true where is3d, which requires display data, returns false.
bool CDGElementGeneral::propertiesBit(int bit) const {
    if (const DispHeaderData* d = header_.displayData()) return (d->properties >> bit) & 1u;
    return bit == 11 || bit == 14;
}

void CDGElementGeneral::setPropertiesBit(int bit, bool on) {
    if (DispHeaderData* d = header_.displayData()) {
        const OdUInt16 mask = static_cast<OdUInt16>(1u << bit);
        d->properties = on ? static_cast<OdUInt16>(d->properties | mask) : static_cast<OdUInt16>(d->properties & ~mask);
    }
}

bool CDGElementGeneral::is3d() const {
    const DispHeaderData* d = header_.displayData();
    return d && (d->properties & 0x0800u);
}

// The explicit choice overrides a pending one, so deferred3d is cleared even if there is no
// display data to hold the bit.
void CDGElementGeneral::set3d(bool on) {
    setPropertiesBit(11, on);
    header_.deferred3d = false;
}

// Factors accumulate: a scale by 2 and then by 3 leaves lengthScale_ six times what it was. The
// thickness linkage in the map catches up in writeLinkageData.
OdResult CDGElementGeneral::scaleUnitsAndThickness(double factor) {
    lengthScale_ *= factor;
    thickness_ *= factor;
    return eOk;
}

namespace {
// Returns the cached record and looks it up again when the cached id reports itself erased. The
// cache is passed by reference, so the new record stays in the element. Without database hooks the
// cached id is returned unchanged. A new entry id alone does not cause a lookup, so the code that
// changes it must also update or drop the cache.
OdDgElementId cachedRecord(const CDGElementGeneral& element, OdDbStub*& cache, OdDgDatabaseHooks::EntryTable table,
                           OdUInt32 entryId) {
    if (OdDgElementId(cache).isErased())
        if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(element.database()))
            cache = hooks->recordByEntryId(table, entryId).stub();
    return OdDgElementId(cache);
}
}  // namespace

OdDgElementId CDGElementGeneral::levelId() const {
    return cachedRecord(*this, cachedLevel_, OdDgDatabaseHooks::EntryTable::kLevels, header_.level);
}

void CDGElementGeneral::setLevelIdCounted(const OdDgElementId& level, OdUInt32 entryId) {
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(database());
    // The old level must be fetched before the header and the cache change below, since levelId
    // works from both; afterwards it would name the new level and the wrong count would go down.
    const OdDgElementId before = hooks ? levelId() : OdDgElementId();
    // Setting the same level again leaves the counts alone. A null id on either side is skipped,
    // so going from no level to a level just adds one use.
    if (hooks && before != level) {
        if (!before.isNull()) hooks->countLevelUse(before, false);
        if (!level.isNull()) hooks->countLevelUse(level, true);
    }
    header_.setLevelEntryId(entryId);
    cachedLevel_ = level.stub();
}

// Finds the record for the entry id so that the use counts can follow. Without hooks the record is
// null, but the entry id is still stored.
void CDGElementGeneral::setLevelEntryIdCounted(OdUInt32 entryId) {
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(database());
    setLevelIdCounted(hooks ? hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, entryId) : OdDgElementId(),
                      entryId);
}

OdDgElementId CDGElementGeneral::lineStyleId() const {
    return cachedRecord(*this, cachedLineStyle_, OdDgDatabaseHooks::EntryTable::kLineStyles,
                        static_cast<OdUInt32>(header_.getLineStyleEntryId()));
}

// Takes over color, level, line style and weight; class, graphics group and thickness stay as they
// are. An element outside a database first joins the other's, while a resident one keeps its own.
void CDGElementGeneral::inheritPropertiesFrom(const CDGElementGeneral& other) {
    if (OdRxObject* db = other.database())
        if (!isDatabaseResident()) setDatabase(db);
    setColorIndex(other.colorIndex());
    header_.setLevelEntryId(other.levelEntryId());
    setLineStyle(other.lineStyle());
    setLineWeight(other.lineWeight());
}

// Missing display data and a stored range that forms no valid box give the same error, so callers
// have one failure to handle.
OdResult CDGElementGeneral::storedRange(OdGeExtents3d& extents) const {
    if (header_.getRange(&extents) != eOk) return eInvalidExtents;
    return extents.isValidExtents() ? eOk : eInvalidExtents;
}

// ---- X-attribute and public element operations ----

namespace dgn {
// Turns a stored record back into an object. The lookup supplies the class for a handler id; a
// handler without a class gets a proxy that takes the same ids and data. A missing or failing
// lookup throws.
OdDgXAttributePtr makeXAttribute(const OdDgXAttributeSet::Record& record) {
    OdRxClass* cls = nullptr;
    if (!detail::xAttributeLookup() || !detail::xAttributeLookup()(record.handlerId, &cls))
        throw OdError(eNotInitializedYet, OdString(u"XAttributeFactory"));
    OdDgXAttributePtr x;
    if (cls) x = OdDgXAttribute::cast(cls->create());
    // Also reached when a class was found but its object is not an X-attribute.
    if (!x) {
        x = OdDgXAttributePtr(OdDgProxyXAttribute::createObject());
        x->setHandlerId(record.handlerId);
    }
    if (cls) x->setHandlerId(record.handlerId);
    x->setXAttrId(record.xAttrId);
    x->readData(record.xAttrData);
    return x;
}
}  // namespace dgn

// ---- the public element ----

namespace {
// Turns a missing general implementation into an exception, so the forwarding methods below can
// use the reference without a check.
CDGElementGeneral& generalOf(const OdDgElement* element) {
    CDGElementGeneral* impl = dgn::generalImpl(element);
    if (!impl) throw OdError(eNotApplicable);
    return *impl;
}
}  // namespace

void OdDgElement::addLinkage(OdUInt16 primaryId, OdRxObject* linkage) {
    assertWriteEnabled();
    generalOf(this).addLinkage(primaryId, linkage);
}

void OdDgElement::removeLinkagesById(OdUInt16 primaryId) {
    assertWriteEnabled();
    generalOf(this).removeLinkagesById(primaryId);
}

void OdDgElement::getLinkages(OdDgAttributeLinkagePtrArray& out) const { generalOf(this).getLinkages(out); }

void OdDgElement::getLinkagesById(OdUInt16 primaryId, OdDgAttributeLinkagePtrArray& out) const {
    generalOf(this).getLinkagesById(primaryId, out);
}

OdString OdDgElement::getStringLinkage(OdUInt32 stringId) const { return generalOf(this).getStringLinkage(stringId); }

void OdDgElement::addXAttribute(OdUInt32 handlerId, OdRxObject* xattribute) {
    generalOf(this).addXAttribute(handlerId, xattribute);
}

void OdDgElement::getXAttributes(OdDgXAttributePtrArray& out) const { generalOf(this).getXAttributes(out); }

void OdDgElement::getXAttributesByHandler(OdUInt32 handlerId, OdDgXAttributePtrArray& out) const {
    generalOf(this).getXAttributesByHandler(handlerId, out);
}

namespace {
dgn::GraphicsAttributeStep gAttributeStep = nullptr;
}  // namespace

void dgn::setGraphicsAttributeStep(GraphicsAttributeStep step) { gAttributeStep = step; }

OdUInt32 OdDgGraphicsElement::subSetAttributes(OdGiDrawableTraits* traits) const {
    // Without a registered step the traits are left untouched and the element is reported as a
    // plain entity.
    return gAttributeStep ? gAttributeStep(this, traits) : OdUInt32(kDrawableIsAnEntity);
}

namespace {
const dgn::ExplodeService* gExplodeService = nullptr;
}  // namespace

void dgn::setExplodeService(const ExplodeService* service) { gExplodeService = service; }

namespace {
// Atomic like the gradient service, so it can be registered and read from different threads.
std::atomic<dgn::LinkageTransform> gLinkageTransform{nullptr};
}
void dgn::setLinkageTransform(LinkageTransform transform) { gLinkageTransform = transform; }
dgn::LinkageTransform dgn::linkageTransform() { return gLinkageTransform; }
const dgn::ExplodeService* dgn::explodeService() { return gExplodeService; }

OdResult OdDgGraphicsElement::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {
    // A registered service replaces the base class's explode entirely: its result is returned even
    // when it is an error.
    if (const dgn::ExplodeService* service = gExplodeService) return service->explodeGraphics(this, entitySet);
    return OdDgElement::doExplodeToElements(entitySet);
}

// ---- graphics element properties ----

namespace {
// An unchecked cast, unlike generalOf: it relies on graphics elements being created with a
// CDGElementGeneral implementation. One with another implementation would give undefined behavior
// here.
CDGElementGeneral& general(const OdDgGraphicsElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }
}  // namespace

OdUInt32 OdDgGraphicsElement::getColorIndex() const { return general(this).colorIndex(); }
// The symbology setters share one order: write check, header change, then symbologySet with the
// kind and the value. Keep the check first, so that a refused write changes nothing.
void OdDgGraphicsElement::setColorIndex(OdUInt32 index) {
    assertWriteEnabled();
    general(this).setColorIndex(index);
    general(this).symbologySet(CDGElementGeneral::Symbology::color, index);
}
// The cast turns 0xFFFFFFFF into -1.
OdInt32 OdDgGraphicsElement::getGraphicsGroup() const { return static_cast<OdInt32>(general(this).graphicsGroup()); }
void OdDgGraphicsElement::setGraphicsGroup(OdUInt32 group) {
    assertWriteEnabled();
    general(this).setGraphicsGroup(group);
}
OdUInt32 OdDgGraphicsElement::getElementClass() const { return general(this).elementClass(); }
void OdDgGraphicsElement::setElementClass(OdUInt32 cls) {
    assertWriteEnabled();
    general(this).setElementClass(cls);
    general(this).symbologySet(CDGElementGeneral::Symbology::elementClass, cls);
}
OdUInt32 OdDgGraphicsElement::getLevelEntryId() const { return general(this).levelEntryId(); }
void OdDgGraphicsElement::setLevelEntryId(OdUInt32 entryId) {
    assertWriteEnabled();
    // Goes through the counting setter; writing the entry id straight to the header would leave
    // the level use counts wrong.
    general(this).setLevelEntryIdCounted(entryId);
    general(this).symbologySet(CDGElementGeneral::Symbology::level, entryId);
}
OdDgElementId OdDgGraphicsElement::getLevelId() const { return general(this).levelId(); }
OdInt32 OdDgGraphicsElement::getLineStyleEntryId() const { return general(this).lineStyle(); }
void OdDgGraphicsElement::setLineStyleEntryId(OdInt32 entryId) {
    assertWriteEnabled();
    general(this).setLineStyle(entryId);
    // cachedRecord looks up again just for erased ids, so without this lineStyleId could go on
    // returning the record of the old style.
    general(this).forgetLineStyleRecord();
    general(this).symbologySet(CDGElementGeneral::Symbology::lineStyle, entryId);
}
OdInt32 OdDgGraphicsElement::getLineWeight() const { return general(this).lineWeight(); }
void OdDgGraphicsElement::setLineWeight(OdInt32 weight) {
    assertWriteEnabled();
    general(this).setLineWeight(weight);
    general(this).symbologySet(CDGElementGeneral::Symbology::weight, weight);
}
double OdDgGraphicsElement::getThickness() const { return general(this).thickness(); }
void OdDgGraphicsElement::setThickness(double thickness) {
    assertWriteEnabled();
    general(this).setThickness(thickness);
}
OdInt32 OdDgGraphicsElement::getPriority() const { return general(this).header().getPriority(); }
void OdDgGraphicsElement::setPriority(OdInt32 priority) {
    assertWriteEnabled();
    // The value is stored as given. One outside plus or minus 10000000 is kept but read back by
    // getPriority as 0.
    if (DispHeaderData* d = general(this).header().displayData()) d->priority = static_cast<OdUInt32>(priority);
}
bool OdDgGraphicsElement::getInvisibleFlagDefault() const { return general(this).invisibleFlag(); }
void OdDgGraphicsElement::setInvisibleFlagDefault(bool on) {
    assertWriteEnabled();
    general(this).setInvisibleFlag(on);
}
// The first overrule decides if there is one; otherwise the element's own flag does.
bool OdDgGraphicsElement::getInvisibleFlag() const {
    OdRxOverruleChain<OdDgVisibilityOverrule> chain(this);
    return chain.first() ? chain.first()->getInvisibleFlag(this) : getInvisibleFlagDefault();
}
void OdDgGraphicsElement::setInvisibleFlag(bool on) {
    OdRxOverruleChain<OdDgVisibilityOverrule> chain(this);
    if (chain.first()) chain.first()->setInvisibleFlag(this, on);
    // The element's own flag is stored whether or not an overrule took part, so it holds if the
    // overrules are later removed.
    setInvisibleFlagDefault(on);
}

// Passes the question down the chain. The last overrule asks for the default flag, because
// getInvisibleFlag would start the chain again and never end.
bool OdDgVisibilityOverrule::getInvisibleFlag(const OdDgGraphicsElement* element) {
    return next() ? static_cast<OdDgVisibilityOverrule*>(next())->getInvisibleFlag(element)
                  : element->getInvisibleFlagDefault();
}
void OdDgVisibilityOverrule::setInvisibleFlag(OdDgGraphicsElement* element, bool on) {
    // Nothing to do at the end of the chain: the element stores the flag itself once the chain
    // returns.
    if (next()) static_cast<OdDgVisibilityOverrule*>(next())->setInvisibleFlag(element, on);
}
bool OdDgGraphicsElement::getPropertiesBit11() const { return general(this).propertiesBit(11); }
bool OdDgGraphicsElement::getPropertiesBit12() const { return general(this).propertiesBit(12); }
bool OdDgGraphicsElement::getPropertiesBit13() const { return general(this).propertiesBit(13); }
bool OdDgGraphicsElement::getPropertiesBit14() const { return general(this).propertiesBit(14); }
bool OdDgGraphicsElement::getPropertiesBit15() const { return general(this).propertiesBit(15); }
// Bits 12 to 15 have plain setters. Bit 11 marks the dimension and is changed through set3d, which
// also settles deferred3d.
void OdDgGraphicsElement::setPropertiesBit12(bool on) {
    assertWriteEnabled();
    general(this).setPropertiesBit(12, on);
}
void OdDgGraphicsElement::setPropertiesBit13(bool on) {
    assertWriteEnabled();
    general(this).setPropertiesBit(13, on);
}
void OdDgGraphicsElement::setPropertiesBit14(bool on) {
    assertWriteEnabled();
    general(this).setPropertiesBit(14, on);
}
void OdDgGraphicsElement::setPropertiesBit15(bool on) {
    assertWriteEnabled();
    general(this).setPropertiesBit(15, on);
}

namespace dgn {
namespace {
// Kept per thread, so drawing on one thread does not use up another's budget and no locking is
// needed.
thread_local int tGradientScopes = 0;
thread_local std::uint64_t tGradientUsed = 0;
}  // namespace

// Estimates the memory of a triangulation from its element counts. Each count is widened to 64
// bits before it is multiplied, so a large mesh cannot wrap to a small size.
std::uint64_t gradientBytes(const GradientTriangulationCache& cache) {
    return std::uint64_t(cache.vertices.size()) * (sizeof(OdGePoint3d) + sizeof(OdCmEntityColor)) +
           std::uint64_t(cache.faceList.size()) * sizeof(OdInt32) + std::uint64_t(cache.edgeVisibility.size());
}

// Just the outermost scope resets the count, so nested scopes share one budget with it. Scopes
// must end on the thread where they began.
GradientBudgetScope::GradientBudgetScope() {
    if (tGradientScopes++ == 0) tGradientUsed = 0;
}
GradientBudgetScope::~GradientBudgetScope() { --tGradientScopes; }

// With a budget of 1000 and 300 used, 700 are left. At or beyond the budget the answer is 0, where
// a plain unsigned subtraction would wrap. Outside a scope nothing counts as used, so the whole
// budget is available each time.
std::uint64_t gradientBytesLeft() {
    const std::uint64_t budget = cadkit::config().gradientBudget;
    const std::uint64_t used = tGradientScopes ? tGradientUsed : 0;
    return used < budget ? budget - used : 0;
}

// Takes all the bytes or none. With 300 left, a request for 400 is refused and charges nothing,
// while one for 300 passes and leaves 0. Outside a scope the size is checked but not added up.
bool chargeGradientBytes(std::uint64_t bytes) {
    if (bytes > gradientBytesLeft()) return false;
    if (tGradientScopes) tGradientUsed += bytes;
    return true;
}

}  // namespace dgn
