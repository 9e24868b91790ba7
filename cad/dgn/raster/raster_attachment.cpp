// The records of raster attachments, their components and raster frames; the component lookup,
// scaling and transforms of an attachment.

#include "raster/raster_attachment.h"

#include <cmath>
#include <cstring>

#include "raster/raster_classes.h"

namespace {

// Bytes between the read position and the end. The comparison guards the unsigned subtraction,
// which would wrap to a huge count if the position were past the end.
OdUInt64 bytesLeft(const OdDgFiler* filer) {
    const OdUInt64 length = filer->length(), at = filer->tell();
    return length > at ? length - at : 0;
}

void writeKept(OdDgFiler* filer, const OdBinaryData& bytes) {
    if (!bytes.isEmpty()) filer->writeBytes(bytes.getPtr(), bytes.size());
}

// Takes three bytes in the order red, green, blue: 0x10, 0x20, 0x30 become the word 0x302010.
OdUInt32 readColor(OdDgFiler* filer) {
    OdUInt8 c[3];
    filer->readBytes(c, 3);
    return dgn::raster::rgbWord(c[0], c[1], c[2]);
}

// Reverse of readColor: the low byte goes out first, and bits 24 to 31 of the word are dropped
// because the record holds only three bytes per colour.
void writeColor(OdDgFiler* filer, OdUInt32 color) {
    const OdUInt8 c[3] = {OdUInt8(color), OdUInt8(color >> 8), OdUInt8(color >> 16)};
    filer->writeBytes(c, 3);
}

OdUInt8 readByte(OdDgFiler* filer) { return static_cast<OdUInt8>(filer->readInt8()); }
void writeByte(OdDgFiler* filer, OdUInt8 b) { filer->writeInt8(static_cast<OdInt8>(b)); }

}  // namespace

namespace dgn::raster {

OdUInt8 transparencyByte(double x) {
    const double v = x * 255.0;
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    const double whole = std::floor(v);
    return static_cast<OdUInt8>(v - whole >= 0.5 ? whole + 1.0 : whole);
}

}  // namespace dgn::raster

// ---- components ----

ERasterRefComp::ERasterRefComp(OdInt16 kind, OdInt16 headerWord) : kind(kind), headerWord(headerWord) {
    header().type = dgn::raster::kComponentType;
}

OdResult ERasterRefComp::readData(OdDgFiler* filer) {
    const OdUInt64 start = filer->tell();
    const OdUInt64 left = bytesLeft(filer);
    // Both are reset first, so reading into an object a second time carries over no raw state or
    // tail from the earlier read.
    raw_ = false;
    kept_ = OdBinaryData();
    // The minimum is the 8 header bytes plus what the subclass asks for: 152 for geo, 64 for
    // rendering, 16 for a clip without points. readFields may therefore read its fixed fields
    // without checking the length again.
    if (left >= 8 + fieldBytes()) {
        // The header goes into locals and reaches the members only once readFields accepts the
        // body, so a rejected body leaves kind, headerWord and reserved as they were.
        const OdInt16 k = filer->readInt16();
        const OdInt16 w = filer->readInt16();
        const OdInt32 r = filer->readInt32();
        if (readFields(filer, bytesLeft(filer))) {
            kind = k;
            headerWord = w;
            reserved = r;
            kept_ = dgn::readRestOfWindow(filer);
            return eOk;
        }
    }
    // The fields do not fit the body: it stays as read and writes back unchanged.
    filer->seek(static_cast<OdInt64>(start), cadkit::kSeekBegin);
    raw_ = true;
    // After the seek back to the start, this takes in the header and any field bytes already
    // consumed, so kept_ alone is the complete body.
    kept_ = dgn::readRestOfWindow(filer);
    return eOk;
}

// A raw component writes only kept_, which already contains the header; changes made to its
// members after reading do not reach the record.
void ERasterRefComp::writeData(OdDgFiler* filer) const {
    if (raw_) {
        writeKept(filer, kept_);
        return;
    }
    filer->writeInt16(kind);
    filer->writeInt16(headerWord);
    filer->writeInt32(reserved);
    writeFields(filer);
    writeKept(filer, kept_);
}

// Consumes everything after the header, which leaves nothing for the base class to put in kept_.
// It accepts any length, so a body of this class stays raw only when it is shorter than the 8
// header bytes.
bool ERasterRefCompUnknown::readFields(OdDgFiler* filer, OdUInt64) {
    data = dgn::readRestOfWindow(filer);
    return true;
}

void ERasterRefCompUnknown::writeFields(OdDgFiler* filer) const { writeKept(filer, data); }

// The reads add up to the 144 bytes of fieldBytes: 24 + 16 + 8 + 8 + 16 + 24 + 24 + 24. A field
// added or moved here needs the same change in writeFields and in fieldBytes.
bool ERasterRefCompGeo::readFields(OdDgFiler* filer, OdUInt64) {
    origin = filer->readPoint3d();
    extent = filer->readPoint2d();
    geoValueA = filer->readDouble();
    geoValueB = filer->readDouble();
    geoPair = filer->readPoint2d();
    for (double& d : further) d = filer->readDouble();
    u = filer->readVector3d();
    v = filer->readVector3d();
    return true;
}

void ERasterRefCompGeo::writeFields(OdDgFiler* filer) const {
    filer->writePoint3d(origin);
    filer->writePoint2d(extent);
    filer->writeDouble(geoValueA);
    filer->writeDouble(geoValueB);
    filer->writePoint2d(geoPair);
    for (const double d : further) filer->writeDouble(d);
    filer->writeVector3d(u);
    filer->writeVector3d(v);
}

// The order is the record layout and must match writeFields. The sizes are 4 for the flags, 2
// single bytes, 4 colours of 3 bytes, 2 single bytes, 4 for the priority and 4 doubles, 56 in all.
bool ERasterRefCompRendering::readFields(OdDgFiler* filer, OdUInt64) {
    flags = static_cast<OdUInt32>(filer->readInt32());
    byteA = readByte(filer);
    byteB = readByte(filer);
    colorA = readColor(filer);
    foreground = readColor(filer);
    background = readColor(filer);
    colorD = readColor(filer);
    byteC = readByte(filer);
    byteD = readByte(filer);
    displayPriority = filer->readInt32();
    valueA = filer->readDouble();
    valueB = filer->readDouble();
    valueC = filer->readDouble();
    valueD = filer->readDouble();
    return true;
}

void ERasterRefCompRendering::writeFields(OdDgFiler* filer) const {
    filer->writeInt32(static_cast<OdInt32>(flags));
    writeByte(filer, byteA);
    writeByte(filer, byteB);
    writeColor(filer, colorA);
    writeColor(filer, foreground);
    writeColor(filer, background);
    writeColor(filer, colorD);
    writeByte(filer, byteC);
    writeByte(filer, byteD);
    filer->writeInt32(displayPriority);
    filer->writeDouble(valueA);
    filer->writeDouble(valueB);
    filer->writeDouble(valueC);
    filer->writeDouble(valueD);
}

// Relies on readData having checked that at least 8 bytes are left, so left - 8 cannot wrap. The
// count goes through an unsigned 16-bit type, so a stored -1 means 65535 points. With 3 points, 48
// bytes must follow the fixed 8; with fewer, false is returned before any member changes.
bool ERasterRefCompClip::readFields(OdDgFiler* filer, OdUInt64 left) {
    const OdInt16 f = filer->readInt16();
    const OdUInt32 count = static_cast<OdUInt16>(filer->readInt16());
    const OdInt32 r = filer->readInt32();
    // The count is checked against what the record holds before anything is allocated for it.
    if (OdUInt64(count) * 16 > left - 8) return false;
    std::vector<OdGePoint2d> points(count);
    for (OdGePoint2d& p : points) p = filer->readPoint2d();
    clipFlags = f;
    clipReserved = r;
    boundary.swap(points);
    return true;
}

void ERasterRefCompClip::writeFields(OdDgFiler* filer) const {
    // The record counts points in 16 bits, so a longer boundary is cut to its first 65535 points;
    // the count and the loop use the same n to stay in step.
    const std::size_t n = std::min<std::size_t>(boundary.size(), 0xFFFF);
    filer->writeInt16(clipFlags);
    filer->writeInt16(static_cast<OdInt16>(n));
    filer->writeInt32(clipReserved);
    for (std::size_t i = 0; i < n; ++i) filer->writePoint2d(boundary[i]);
}

// Both numbers around the table are 4 bytes and each of the 256 entries takes 2, which makes the
// 520 bytes of fieldBytes. A stored 51 becomes a transparency of 0.2.
bool ERasterRefCompIndexTransparency::readFields(OdDgFiler* filer, OdUInt64) {
    lead = filer->readInt32();
    for (Entry& e : entries) {
        e.index = readByte(filer);
        e.transparency = readByte(filer) / 255.0;
    }
    trail = filer->readInt32();
    return true;
}

void ERasterRefCompIndexTransparency::writeFields(OdDgFiler* filer) const {
    filer->writeInt32(lead);
    for (const Entry& e : entries) {
        writeByte(filer, e.index);
        writeByte(filer, dgn::raster::transparencyByte(e.transparency));
    }
    filer->writeInt32(trail);
}

// Each of the 32 entries is two 3-byte colours and one transparency byte, 7 in all, so 4 + 224 + 4
// gives the 232 bytes of fieldBytes.
bool ERasterRefCompRGBTransparency::readFields(OdDgFiler* filer, OdUInt64) {
    lead = filer->readInt32();
    for (Entry& e : entries) {
        e.first = readColor(filer);
        e.second = readColor(filer);
        e.transparency = readByte(filer) / 255.0;
    }
    trail = filer->readInt32();
    return true;
}

void ERasterRefCompRGBTransparency::writeFields(OdDgFiler* filer) const {
    filer->writeInt32(lead);
    for (const Entry& e : entries) {
        writeColor(filer, e.first);
        writeColor(filer, e.second);
        writeByte(filer, dgn::raster::transparencyByte(e.transparency));
    }
    filer->writeInt32(trail);
}

// ---- the attachment ----

ERasterReference::ERasterReference() { header().type = dgn::raster::kAttachmentType; }

// Hands the two file names to the image holder. It leaves image and loadAttempted alone, so it
// does not by itself cause another load.
void ERasterReference::textsRead() {
    holder.fileName = keptText3();
    holder.alternateFileName = keptText31();
}

OdResult ERasterReference::readData(OdDgFiler* filer) {
    const OdUInt64 left = bytesLeft(filer);
    raw_ = false;
    kept_ = OdBinaryData();
    // The length is tested before anything is read, so no seek back is needed here, unlike in the
    // components. recordWord and recordBytes keep their earlier values when the body is short.
    if (left < dgn::raster::kAttachmentRecordSize) {
        raw_ = true;
        kept_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    recordWord = filer->readInt16();
    filer->readBytes(recordBytes.data(), dgn::raster::kRecordBytes);
    kept_ = dgn::readRestOfWindow(filer);
    return eOk;
}

void ERasterReference::writeData(OdDgFiler* filer) const {
    if (raw_) {
        writeKept(filer, kept_);
        return;
    }
    filer->writeInt16(recordWord);
    filer->writeBytes(recordBytes.data(), dgn::raster::kRecordBytes);
    writeKept(filer, kept_);
}

// Raw components are passed over because their members do not reflect the stored body, so the
// result can be null although a component of that type exists. One that throws OdError on opening
// is skipped and the search goes on.
OdDgElementPtr ERasterReference::openComponent(OdInt16 kind, bool forWrite) const {
    for (OdDgElementIteratorPtr it = newComponentIterator(); it && !it->isDone(); it->advance()) {
        OdDgElementPtr e;
        try {
            e = it->currentId().openElement(forWrite ? OdDg::kForWrite : OdDg::kForRead);
        } catch (const OdError&) {
            continue;
        }
        const auto* comp = e ? dynamic_cast<const ERasterRefComp*>(e->impl()) : nullptr;
        if (comp && !comp->keptRaw() && comp->subtype() == kind) return e;
    }
    return OdDgElementPtr();
}

// Splits the readable clips by bit 0 of clipFlags: masks true returns those with the bit set,
// false the others. The size test in the loop condition ends the walk as soon as the list is full.
std::vector<OdDgElementPtr> ERasterReference::clipComponents(bool masks) const {
    std::vector<OdDgElementPtr> out;
    for (OdDgElementIteratorPtr it = newComponentIterator(); it && !it->isDone() && out.size() < 0xFFFF;
         it->advance()) {
        OdDgElementPtr e;
        try {
            e = it->currentId().openElement(OdDg::kForRead);
        } catch (const OdError&) {
            continue;
        }
        const auto* clip = e ? dynamic_cast<const ERasterRefCompClip*>(e->impl()) : nullptr;
        if (clip && !clip->keptRaw() && clip->isMask() == masks) out.push_back(e);
    }
    return out;
}

// Complements clipComponents, which leaves raw clips out. The class is enough to recognise a clip
// here, since its fields were not taken from the body.
bool ERasterReference::hasCutClip() const {
    for (OdDgElementIteratorPtr it = newComponentIterator(); it && !it->isDone(); it->advance()) {
        OdDgElementPtr e;
        try {
            e = it->currentId().openElement(OdDg::kForRead);
        } catch (const OdError&) {
            continue;
        }
        const auto* clip = e ? dynamic_cast<const ERasterRefCompClip*>(e->impl()) : nullptr;
        if (clip && clip->keptRaw()) return true;
    }
    return false;
}

// Adds only what openComponent cannot find, so repeated calls do not pile up components. A geo or
// render component kept raw counts as missing and gets a default one beside it.
void ERasterReference::ensureDefaultComponents() {
    if (!openComponent(dgn::raster::kGeo)) {
        OdDgElementPtr geo = OdDgRasterAttachmentComponentGeo::createObject();
        addComponent(geo.get());
    }
    if (!openComponent(dgn::raster::kRender)) {
        OdDgElementPtr render = OdDgRasterAttachmentComponentRender::createObject();
        addComponent(render.get());
    }
}

namespace {

ERasterRefCompGeo* geoOf(const OdDgElementPtr& e) { return e ? dynamic_cast<ERasterRefCompGeo*>(e->impl()) : nullptr; }

}  // namespace

OdResult ERasterReference::scaleBy(double factor) {
    ensureDefaultComponents();
    if (ERasterRefCompGeo* geo = geoOf(openComponent(dgn::raster::kGeo, true))) {
        geo->origin = OdGePoint3d(geo->origin.x * factor, geo->origin.y * factor, geo->origin.z * factor);
        geo->extent = OdGePoint2d(geo->extent.x * factor, geo->extent.y * factor);
        geo->u *= factor;
        geo->v *= factor;
    }
    return scaleUnitsAndThickness(factor);
}

OdResult ERasterReference::transformBy(const OdGeMatrix3d& xform) {
    ensureDefaultComponents();
    // The smart pointer is held for the whole method: geo points into this element, and its id is
    // needed below to leave it out of the loop.
    const OdDgElementPtr e = openComponent(dgn::raster::kGeo, true);
    if (ERasterRefCompGeo* geo = geoOf(e)) {
        geo->origin = xform * geo->origin;
        const double kx = std::hypot(xform[0][0], xform[1][0], xform[2][0]);
        const double ky = std::hypot(xform[0][1], xform[1][1], xform[2][1]);
        // The extent takes a single factor, so its proportions survive an uneven scaling: column
        // lengths of 2 in X and 3 in Y double both sides. The hypot of a whole column is
        // unaffected by rotation.
        const double k = std::min(kx, ky);
        geo->extent = OdGePoint2d(geo->extent.x * k, geo->extent.y * k);
        OdGeMatrix3d linear = xform;
        // With the translation column cleared, u and v are only rotated and scaled; a move of the
        // attachment changes the origin alone.
        for (int r = 0; r < 3; ++r) linear[r][3] = 0.0;
        geo->u = linear * geo->u;
        geo->v = linear * geo->v;
    }
    // The geo component has moved already; the complex step would move it again.
    OdResult result = eOk;
    for (OdDgElementIteratorPtr it = newComponentIterator(); it && !it->isDone(); it->advance()) {
        if (e && it->currentId() == e->elementId()) continue;
        OdDgElementPtr c;
        try {
            c = it->currentId().openElement(OdDg::kForWrite);
        } catch (const OdError&) {
            continue;
        }
        // Passes over any further geo component too, including a raw one, so only the first
        // readable one is moved.
        if (!c || geoOf(c)) continue;
        if (auto* general = dynamic_cast<CDGElementGeneral*>(c->impl())) {
            const OdResult r = general->transformBy(xform);
            // An error does not stop the loop: the remaining components are still transformed, and
            // the last failure is the one returned. Components that cannot be opened do not affect
            // the result.
            if (r != eOk) result = r;
        }
    }
    return result;
}

// ---- the frame ----

namespace {

// The record of a new frame: the values its table gives, zeros elsewhere.
void newFrameRecord(std::array<OdUInt8, dgn::raster::kFrameRecordSize>& r) {
    r.fill(0);
    const auto put32 = [&](std::size_t at, OdUInt32 v) { std::memcpy(r.data() + at, &v, 4); };
    const auto putDouble = [&](std::size_t at, double v) { std::memcpy(r.data() + at, &v, 8); };
    put32(4, 5);
    // Steps of five doubles hit the diagonal of the 4 by 4 matrix stored from offset 16, at 16,
    // 56, 96 and 136, so a new frame starts with the identity.
    for (int i = 0; i < 4; ++i) putDouble(16 + 8 * (5 * i), 1.0);
    put32(192, 0x108000u);
    put32(196, 1);
    putDouble(200, 1.0);
    putDouble(208, 1.0);
    r[243] = 127;
}

}  // namespace

// Filling the record here gives the accessors usable values before any read, and also when
// readData finds a body too short.
OdDgRasterFrameImpl::OdDgRasterFrameImpl() {
    header().type = dgn::raster::kFrameType;
    header().createDisplayData();
    newFrameRecord(record);
}

OdResult OdDgRasterFrameImpl::readData(OdDgFiler* filer) {
    raw_ = false;
    kept_ = OdBinaryData();
    // A short body leaves record untouched, so the accessors of a raw frame do not show what was
    // stored.
    if (bytesLeft(filer) < dgn::raster::kFrameRecordSize) {
        raw_ = true;
        kept_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    filer->readBytes(record.data(), dgn::raster::kFrameRecordSize);
    kept_ = dgn::readRestOfWindow(filer);
    return eOk;
}

// For a raw frame kept_ is the entire body, otherwise just the tail after the record. Edits to
// record are therefore not written while the frame is raw.
void OdDgRasterFrameImpl::writeData(OdDgFiler* filer) const {
    if (!raw_) filer->writeBytes(record.data(), dgn::raster::kFrameRecordSize);
    writeKept(filer, kept_);
}

// Copies the bytes instead of casting the pointer, since a byte array promises no alignment for a
// double. The offset is not checked: offset + 8 must stay within the 920 bytes.
double OdDgRasterFrameImpl::doubleAt(std::size_t offset) const {
    double v;
    std::memcpy(&v, record.data() + offset, 8);
    return v;
}

void OdDgRasterFrameImpl::setDoubleAt(std::size_t offset, double value) {
    std::memcpy(record.data() + offset, &value, 8);
}

OdGePoint2d OdDgRasterFrameImpl::point2dAt(std::size_t offset) const {
    return OdGePoint2d(doubleAt(offset), doubleAt(offset + 8));
}

void OdDgRasterFrameImpl::setPoint2dAt(std::size_t offset, const OdGePoint2d& p) {
    setDoubleAt(offset, p.x);
    setDoubleAt(offset + 8, p.y);
}

OdUInt16 OdDgRasterFrameImpl::layoutKind() const {
    OdUInt16 v;
    std::memcpy(&v, record.data() + 148, 2);
    return v;
}

// The matrix is stored row by row from offset 16, so element [r][c] sits at 16 + 8 * (4r + c); the
// X translation [0][3] is at 40. setTransformation uses the same formula.
OdGeMatrix3d OdDgRasterFrameImpl::transformation() const {
    OdGeMatrix3d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = doubleAt(16 + 8 * (4 * r + c));
    return m;
}

void OdDgRasterFrameImpl::setTransformation(const OdGeMatrix3d& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) setDoubleAt(16 + 8 * (4 * r + c), m[r][c]);
}

OdResult OdDgRasterFrameImpl::scaleBy(double factor) {
    // The record of a raw frame is neither read from the body nor written back, so scaling it
    // would have no lasting effect.
    if (raw_) return eOk;
    OdGeMatrix3d m = transformation();
    // Leaving column 3 out keeps the translation, so the scaling acts in the frame's own
    // coordinates, before the transformation. With factor 2, an identity moved by 5 in X gets a
    // diagonal of 2, 2, 2 and still moves by 5.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] *= factor;
    setTransformation(m);
    const OdGePoint2d p = firstValue();
    setPoint2dAt(160, OdGePoint2d(p.x * factor, p.y * factor));
    return eOk;
}
