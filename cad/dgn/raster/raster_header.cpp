// Raster headers and raster components: their records, accessors, raw data access, scaling,
// transforms and extents.

#include "raster/raster_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../elements/element_record.h"
#include "../elements/xattributes.h"

namespace {

// Gives 0 when the position is at or past the end; the plain unsigned subtraction would wrap to a
// huge count there.
OdUInt64 bytesLeft(const OdDgFiler* filer) {
    const OdUInt64 length = filer->length(), at = filer->tell();
    return length > at ? length - at : 0;
}

// The filer reads signed values, so these helpers cast both ways to keep the bits: a stored byte
// 0xFF is read as -1 and becomes 255 here, and goes out as -1 again.
OdUInt8 readByte(OdDgFiler* filer) { return static_cast<OdUInt8>(filer->readInt8()); }
void writeByte(OdDgFiler* filer, OdUInt8 b) { filer->writeInt8(static_cast<OdInt8>(b)); }
OdUInt16 readWord(OdDgFiler* filer) { return static_cast<OdUInt16>(filer->readInt16()); }
void writeWord(OdDgFiler* filer, OdUInt16 w) { filer->writeInt16(static_cast<OdInt16>(w)); }

// Called from the constructors, so that a new element has display data and its dimension before
// anything is read into it. If the display data can't be created, the dimension is left alone as
// well.
void newDisplay(CDGElementGeneral& e, bool threeD) {
    if (e.header().createDisplayData() != eOk) return;
    e.set3d(threeD);
    e.header().deferred3d = false;
}

// Throws instead of giving null, so the accessors below use the result without a check of their
// own.
template <class Impl>
Impl* implOf(const OdDgElement* element) {
    auto* impl = dynamic_cast<Impl*>(element->impl());
    if (!impl) throw OdError(eNotThatKindOfClass);
    return impl;
}

// Rounds a size up to the next multiple: 5 bytes at alignment 4 give (5 + 3) / 4 * 4 = 8, and 8
// stays 8. Alignment 0 counts as 1, which keeps the division valid and adds no padding. It need
// not be a power of two.
OdUInt64 aligned(OdUInt64 size, OdUInt32 alignment) {
    const OdUInt64 a = alignment ? alignment : 1;
    return (size + a - 1) / a * a;
}

}  // namespace

// ---- components ----

ERasterComponent::ERasterComponent() {
    header_.type = dgn::raster::kDataType;
    newDisplay(*this, false);
}

OdResult ERasterComponent::readData(OdDgFiler* filer) {
    // The choice is made again on each read and kept in raw_, since writeData must write the same
    // form that was read.
    raw_ = bytesLeft(filer) < dgn::raster::kDataFieldBytes;
    if (raw_) {
        // Too short for its fields: the fields stay 0 and the bytes there are write back as read.
        data = dgn::readRestOfWindow(filer);
        return eOk;
    }
    // The order and widths here are the record's layout, 12 bytes in all before the data;
    // writeData repeats them, so a change to one needs the same change to the other.
    flags = readWord(filer);
    wordB = readWord(filer);
    background = readByte(filer);
    foreground = readByte(filer);
    columnOffset = readWord(filer);
    rowOffset = readWord(filer);
    pixelCount = readWord(filer);
    // The data runs to the end of the element data; the linkages after it are not part of it.
    data = dgn::readRestOfWindow(filer);
    return eOk;
}

void ERasterComponent::writeData(OdDgFiler* filer) const {
    const OdUInt64 start = filer->tell();
    // A raw component has only its bytes: neither the fields nor the padding byte below may be
    // added, or the record would differ from the one read.
    if (raw_) {
        if (!data.isEmpty()) filer->writeBytes(data.getPtr(), data.size());
        return;
    }
    writeWord(filer, flags);
    writeWord(filer, wordB);
    writeByte(filer, background);
    writeByte(filer, foreground);
    writeWord(filer, columnOffset);
    writeWord(filer, rowOffset);
    writeWord(filer, pixelCount);
    if (!data.isEmpty()) filer->writeBytes(data.getPtr(), data.size());
    // Pads to an even length, counted from this component's first byte and not from the start of
    // the filer: 12 bytes of fields and 5 of data make 17, so one zero byte follows.
    if ((filer->tell() - start) % 2 != 0) writeByte(filer, 0);
}

// Accepts 1 to 65535 and leaves the data alone otherwise. Growing keeps the present bytes and adds
// zeros; shrinking cuts the tail.
OdResult ERasterComponent::setDataSize(OdUInt32 size) {
    if (size == 0 || size > 65535) return eInvalidInput;
    data.resize(static_cast<int>(size), 0);
    return eOk;
}

// The count works both ways: the buffer's capacity going in, the bytes copied coming out. With a
// capacity of 10 and 4 bytes of data it comes back as 4; with a capacity of 3 only the first 3
// bytes are copied and no error tells of the rest. A null pointer throws, even for a capacity of
// 0.
OdResult ERasterComponent::getData(OdUInt8* buffer, OdUInt32* count) const {
    if (!buffer || !count) throw OdError(eInvalidInput);
    const OdUInt32 n = std::min(*count, getDataSize());
    if (n) std::memcpy(buffer, data.getPtr(), n);
    *count = n;
    return eOk;
}

OdResult ERasterComponent::setData(const OdUInt8* bytes, OdUInt32 count) {
    // A null pointer is allowed with a count of 0, which empties the data.
    if (!bytes && count) throw OdError(eInvalidInput);
    // The bytes are gathered in a separate array before the member is replaced, so the caller may
    // pass a pointer into the component's present data.
    OdBinaryData copy;
    copy.resize(static_cast<int>(count), 0);
    if (count) std::memcpy(copy.asArrayPtr(), bytes, count);
    data = copy;
    return eOk;
}

// ---- headers ----

ERasterHeader::ERasterHeader() { header_.type = dgn::raster::kHeaderType; }
ERasterHeader::~ERasterHeader() = default;

// Reads the part that the 2D and 3D headers share; the vertices follow it in the record, so the
// derived classes call this first and then read theirs. It must stay in step with writeFields.
void ERasterHeader::readFields(OdDgFiler* filer) {
    flags = readWord(filer);
    wordB = readWord(filer);
    background = readByte(filer);
    foreground = readByte(filer);
    width = readWord(filer);
    height = readWord(filer);
    wordC = readWord(filer);
    valueA = filer->readDouble();
    pixelSize = filer->readDouble();
    // Three doubles in both forms: the converting filers turn only the vertices.
    origin.x = filer->readDouble();
    origin.y = filer->readDouble();
    origin.z = filer->readDouble();
    rebuild_ = true;
}

void ERasterHeader::writeFields(OdDgFiler* filer) const {
    writeWord(filer, flags);
    writeWord(filer, wordB);
    writeByte(filer, background);
    writeByte(filer, foreground);
    writeWord(filer, width);
    writeWord(filer, height);
    writeWord(filer, wordC);
    filer->writeDouble(valueA);
    filer->writeDouble(pixelSize);
    filer->writeDouble(origin.x);
    filer->writeDouble(origin.y);
    filer->writeDouble(origin.z);
}

// Scales only the lengths. The width and height are pixel counts and stay, so the image's size,
// width times pixelSize, grows by the factor once and not twice. The derived classes scale their
// vertices before calling this.
OdResult ERasterHeader::scaleBy(double factor) {
    origin.x *= factor;
    origin.y *= factor;
    origin.z *= factor;
    valueA *= factor;
    pixelSize *= factor;
    return scaleUnitsAndThickness(factor);
}

// The components hold the pixel data, so a new one marks the header for rebuilding just as a
// changed field does.
OdDgElementId ERasterHeader::addComponent(OdDgElement* component) {
    rebuild_ = true;
    return CDGComplexGeneral::addComponent(component);
}

void ERasterHeader::setFormatValue(OdUInt32 v) {
    setFormat(v);
    rebuild_ = true;
}
void ERasterHeader::setTransparencyFlag(OdUInt32 v) {
    setBit(dgn::raster::flagbits::kTransparent, v);
    rebuild_ = true;
}
// The cast keeps the low 8 bits, so 300 would be stored as 44; the public setter masks the value
// the same way beforehand.
void ERasterHeader::setBackgroundIndex(OdUInt32 v) {
    background = OdUInt8(v);
    rebuild_ = true;
}
void ERasterHeader::setForegroundIndex(OdUInt32 v) {
    foreground = OdUInt8(v);
    rebuild_ = true;
}
// The record has 16 bits for each of the two dimensions, so 65536 would be stored as 0.
void ERasterHeader::setWidth(OdUInt32 v) {
    width = OdUInt16(v);
    rebuild_ = true;
}
void ERasterHeader::setHeight(OdUInt32 v) {
    height = OdUInt16(v);
    rebuild_ = true;
}
void ERasterHeader::setRasterValueA(double v) {
    valueA = v;
    rebuild_ = true;
}

// Collects the raster components in the order the iterator gives them, which need not be the order
// of the picture; getRasterData sorts them for that reason.
std::vector<ERasterHeader::Piece> ERasterHeader::pieces() const {
    std::vector<Piece> out;
    for (OdDgElementIteratorPtr it = newComponentIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr e;
        try {
            // A component that can't be opened is passed over, so the others still give their
            // data.
            e = it->currentId().openElement(OdDg::kForRead);
        } catch (const OdError&) {
            continue;
        }
        const auto* c = e ? dynamic_cast<const ERasterComponent*>(e->impl()) : nullptr;
        // Elements of other kinds among the components carry no raster data and are left out.
        if (!c) continue;
        out.push_back(Piece{c->columnOffset, c->rowOffset, c->pixelCount, c->data});
    }
    return out;
}

// Each piece is rounded up by itself, not the sum: pieces of 5 and 6 bytes at alignment 4 need 8 +
// 8 = 16, where rounding their sum of 11 would give 12. With the same alignment this equals what
// getRasterData asks for.
OdUInt64 ERasterHeader::getRasterDataSize(OdUInt32 alignment) const {
    OdUInt64 sum = 0;
    for (const Piece& p : pieces()) sum += aligned(OdUInt64(p.data.size()), alignment);
    return sum;
}

// Writes the pieces one after another in picture order, each padded to the alignment. A caller may
// pass a bufferSize of 0 first to learn the size from required, and then call again with a buffer
// that large and the same alignment.
OdResult ERasterHeader::getRasterData(OdUInt8* buffer, OdUInt64 bufferSize, OdUInt64* required,
                                      OdUInt32 alignment) const {
    if (!required) return eInvalidInput;
    std::vector<Piece> list = pieces();
    // The key is the piece's first pixel, counted row by row: at width 100, row 1 column 50 gives
    // 150 and comes before row 2 column 10 with 210. The 64-bit product holds the largest 16-bit
    // row and width.
    const auto key = [this](const Piece& p) { return OdUInt64(p.row) * width + p.column; };
    // Pieces with the same key keep their stored order, so the result is the same on each call.
    std::stable_sort(list.begin(), list.end(), [&](const Piece& a, const Piece& b) { return key(a) < key(b); });
    OdUInt64 need = 0;
    for (const Piece& p : list) need += aligned(OdUInt64(p.data.size()), alignment);
    *required = need;
    // The size is checked before the pointer, so that a size query with a null buffer gets
    // eOutOfMemory and not eInvalidInput. If there is no data to copy, the null buffer itself is
    // what gets refused.
    if (bufferSize < need) return eOutOfMemory;
    if (!buffer) return eInvalidInput;
    OdUInt64 at = 0;
    for (const Piece& p : list) {
        const OdUInt64 n = OdUInt64(p.data.size()), padded = aligned(n, alignment);
        if (n) std::memcpy(buffer + at, p.data.getPtr(), std::size_t(n));
        // The padding is cleared so that none of the buffer's former bytes remain between the
        // pieces.
        std::memset(buffer + at + n, 0, std::size_t(padded - n));
        at += padded;
    }
    return eOk;
}

// ---- 2D and 3D forms ----

ERasterHeader2D::ERasterHeader2D() { newDisplay(*this, false); }

// The vertices come straight after the shared fields, here as 2D points; the order has to match
// writeData.
OdResult ERasterHeader2D::readData(OdDgFiler* filer) {
    readFields(filer);
    readVertices(filer);
    return eOk;
}

void ERasterHeader2D::writeData(OdDgFiler* filer) const {
    writeFields(filer);
    writeVertices(filer);
}

OdResult ERasterHeader2D::scaleBy(double factor) {
    scaleVertices(factor);
    return ERasterHeader::scaleBy(factor);
}

namespace {
// The first two columns of the matrix are the images of the unit X and Y vectors, so their lengths
// are the scales along those axes. The smaller one is taken because one pixelSize serves both:
// scales of 2 and 3 give 2. Rotations, mirrorings and moves give 1.
double lengthFactor(const OdGeMatrix3d& m) {
    const OdGeVector3d x(m.entry[0][0], m.entry[1][0], m.entry[2][0]), y(m.entry[0][1], m.entry[1][1], m.entry[2][1]);
    return std::min(x.length(), y.length());
}
}  // namespace

// The origin has a z and takes the whole matrix, while the vertices are transformed as points at z
// = 0. The lengths take the single factor, and the pixel counts don't change.
OdResult ERasterHeader2D::transformBy(const OdGeMatrix3d& xform) {
    origin = xform * origin;
    const double k = lengthFactor(xform);
    valueA *= k;
    pixelSize *= k;
    for (OdGePoint2d& p : vertices) {
        const double x = xform.entry[0][0] * p.x + xform.entry[0][1] * p.y + xform.entry[0][3];
        const double y = xform.entry[1][0] * p.x + xform.entry[1][1] * p.y + xform.entry[1][3];
        const double w = xform.entry[3][0] * p.x + xform.entry[3][1] * p.y + xform.entry[3][3];
        // An affine matrix has w = 1 and needs no division; the test against 0 keeps a degenerate
        // projection from dividing by zero, and the undivided x and y are used then.
        p = w != 0.0 && w != 1.0 ? OdGePoint2d(x / w, y / w) : OdGePoint2d(x, y);
    }
    return eOk;
}

ERasterHeader3D::ERasterHeader3D() { newDisplay(*this, true); }

OdResult ERasterHeader3D::readData(OdDgFiler* filer) {
    readFields(filer);
    readVertices(filer);
    return eOk;
}

void ERasterHeader3D::writeData(OdDgFiler* filer) const {
    writeFields(filer);
    writeVertices(filer);
}

OdResult ERasterHeader3D::scaleBy(double factor) {
    scaleVertices(factor);
    return ERasterHeader::scaleBy(factor);
}

// Differs from the 2D form only in the vertices, which have a z of their own and go through the
// matrix whole.
OdResult ERasterHeader3D::transformBy(const OdGeMatrix3d& xform) {
    origin = xform * origin;
    const double k = lengthFactor(xform);
    valueA *= k;
    pixelSize *= k;
    for (OdGePoint3d& p : vertices) p = xform * p;
    return eOk;
}

// ---- public operations ----

bool OdDgRasterHeaderOps::getOriginRight() const { return (header()->originFlags() & 1u) != 0; }
// Bit 0 is the right side and bit 1 the bottom, and each setter changes its own bit alone: from 2
// (bottom), setting right gives 3, and clearing it gives 2 again. As in the other setters here,
// writeCheck comes before the change.
void OdDgRasterHeaderOps::setOriginRight(bool on) {
    writeCheck();
    const OdUInt8 v = header()->originFlags();
    header()->setOriginFlags(on ? (v | 1u) : (v & ~1u));
}
bool OdDgRasterHeaderOps::getOriginBottom() const { return (header()->originFlags() & 2u) != 0; }
void OdDgRasterHeaderOps::setOriginBottom(bool on) {
    writeCheck();
    const OdUInt8 v = header()->originFlags();
    header()->setOriginFlags(on ? (v | 2u) : (v & ~2u));
}
void OdDgRasterHeaderOps::setHorizontalData(bool on) {
    writeCheck();
    header()->setBit(dgn::raster::flagbits::kHorizontal, on ? 1 : 0);
}
void OdDgRasterHeaderOps::setRasterFlag8(bool on) {
    writeCheck();
    header()->setBit(dgn::raster::flagbits::kFlag8, on ? 1 : 0);
}
// Goes through the header's own setter and not setBit directly, because this flag must also mark
// the header for rebuilding.
void OdDgRasterHeaderOps::setTransparencyFlag(bool on) {
    writeCheck();
    header()->setTransparencyFlag(on ? 1 : 0);
}
void OdDgRasterHeaderOps::setPolarityFlag(bool on) {
    writeCheck();
    header()->setBit(dgn::raster::flagbits::kPolarity, on ? 1 : 0);
}
void OdDgRasterHeaderOps::setFormat(OdUInt8 format) {
    writeCheck();
    header()->setFormatValue(format);
}
// Only the low 8 bits count, so an index of 256 becomes 0; no error is raised.
void OdDgRasterHeaderOps::setForegroundIndex(OdUInt32 index) {
    writeCheck();
    header()->setForegroundIndex(index & 0xFFu);
}
void OdDgRasterHeaderOps::setBackgroundIndex(OdUInt32 index) {
    writeCheck();
    header()->setBackgroundIndex(index & 0xFFu);
}
// Kept to 16 bits, the width of the stored field: 70000 becomes 4464.
void OdDgRasterHeaderOps::setWidth(OdUInt32 width) {
    writeCheck();
    header()->setWidth(width & 0xFFFFu);
}
void OdDgRasterHeaderOps::setHeight(OdUInt32 height) {
    writeCheck();
    header()->setHeight(height & 0xFFFFu);
}
void OdDgRasterHeaderOps::setRasterValueA(double value) {
    writeCheck();
    header()->setRasterValueA(value);
}
// Changes the size of the image in the drawing and not its pixels, so headerExtents gives a new
// box while the raster data stays the same.
void OdDgRasterHeaderOps::setPixelSize(double size) {
    writeCheck();
    header()->pixelSize = size;
}
void OdDgRasterHeaderOps::setOrigin(const OdGePoint3d& origin) {
    writeCheck();
    header()->origin = origin;
}

// The box is computed from the origin, pixel counts and pixelSize; the stored vertices have no
// part in it. The origin is the upper left corner unless the flags say otherwise, so y runs down
// from it. For 200 by 100 pixels of size 0.5 at (10, 20), d is (100, -50) and the box runs from
// (10, -30) to (110, 20); with both flags set d is (-100, 50), and the box runs from (-90, 20) to
// (10, 70).
OdResult OdDgRasterHeaderOps::headerExtents(OdGeExtents3d& extents) const {
    const ERasterHeader* h = header();
    const double s = h->pixelSize, w = double(h->width) * s, ht = double(h->height) * s;
    const bool right = (h->originFlags() & 1u) != 0, bottom = (h->originFlags() & 2u) != 0;
    const OdGeVector3d d(right ? -w : w, bottom ? ht : -ht, 0.0);
    OdGeExtents3d box;
    box.addPoint(h->origin);
    // The box takes the two corners in either order, so the signs of d need no sorting here.
    box.addPoint(h->origin + d);
    extents = box;
    return eOk;
}

ERasterHeader2D* OdDgRasterHeader2d::headerImpl() const { return implOf<ERasterHeader2D>(this); }
// The shared operations reach the 2D and the 3D header through this one virtual step, which is why
// they use only what ERasterHeader has.
ERasterHeader* OdDgRasterHeader2d::header() const { return headerImpl(); }
void OdDgRasterHeader2d::writeCheck() const { checkWriteAndRecord(this); }
OdArray<OdGePoint2d> OdDgRasterHeader2d::getVertices() const { return headerImpl()->vertices; }
std::vector<OdGePoint2d> OdDgRasterHeader2d::boundary() const {
    const OdArray<OdGePoint2d>& v = headerImpl()->vertices;
    return std::vector<OdGePoint2d>(v.begin(), v.end());
}
OdDgElementId OdDgRasterHeader2d::addComponent(OdDgElement* component) {
    checkWriteAndRecord(this);
    return headerImpl()->addComponent(component);
}
OdDgElementIteratorPtr OdDgRasterHeader2d::createIterator(bool atBeginning, bool skipErased) const {
    return headerImpl()->newComponentIterator(atBeginning, skipErased);
}

ERasterHeader3D* OdDgRasterHeader3d::headerImpl() const { return implOf<ERasterHeader3D>(this); }
ERasterHeader* OdDgRasterHeader3d::header() const { return headerImpl(); }
void OdDgRasterHeader3d::writeCheck() const { checkWriteAndRecord(this); }
OdGePoint3dArray OdDgRasterHeader3d::getVertices() const { return headerImpl()->vertices; }
// Drops the z of each vertex, so that both kinds of header give their boundary in the same 2D
// form; getVertices keeps the z.
std::vector<OdGePoint2d> OdDgRasterHeader3d::boundary() const {
    std::vector<OdGePoint2d> out;
    for (const OdGePoint3d& p : headerImpl()->vertices) out.emplace_back(p.x, p.y);
    return out;
}
OdDgElementId OdDgRasterHeader3d::addComponent(OdDgElement* component) {
    checkWriteAndRecord(this);
    return headerImpl()->addComponent(component);
}
OdDgElementIteratorPtr OdDgRasterHeader3d::createIterator(bool atBeginning, bool skipErased) const {
    return headerImpl()->newComponentIterator(atBeginning, skipErased);
}

// ---- component ----

ERasterComponent* OdDgRasterComponent::componentImpl() const { return implOf<ERasterComponent>(this); }

bool OdDgRasterComponent::getOriginRight() const { return (componentImpl()->originFlags() & 1u) != 0; }
// The component has flags of its own, with the same two origin bits as the header; this changes
// the component's alone.
void OdDgRasterComponent::setOriginRight(bool on) {
    checkWriteAndRecord(this);
    const OdUInt8 v = componentImpl()->originFlags();
    componentImpl()->setOriginFlags(on ? (v | 1u) : (v & ~1u));
}
bool OdDgRasterComponent::getOriginBottom() const { return (componentImpl()->originFlags() & 2u) != 0; }
void OdDgRasterComponent::setOriginBottom(bool on) {
    checkWriteAndRecord(this);
    const OdUInt8 v = componentImpl()->originFlags();
    componentImpl()->setOriginFlags(on ? (v | 2u) : (v & ~2u));
}
// Makes the getter and setter of one flag bit; the setter does its write check first, like the
// ones written out by hand.
#define DGN_COMPONENT_BIT(GET, SET, BIT)                                        \
    bool OdDgRasterComponent::GET() const { return componentImpl()->bit(BIT); } \
    void OdDgRasterComponent::SET(bool on) {                                    \
        checkWriteAndRecord(this);                                              \
        componentImpl()->setBit(BIT, on ? 1 : 0);                               \
    }
DGN_COMPONENT_BIT(getHorizontalData, setHorizontalData, dgn::raster::flagbits::kHorizontal)
DGN_COMPONENT_BIT(getRasterFlag8, setRasterFlag8, dgn::raster::flagbits::kFlag8)
DGN_COMPONENT_BIT(getTransparencyFlag, setTransparencyFlag, dgn::raster::flagbits::kTransparent)
DGN_COMPONENT_BIT(getPolarityFlag, setPolarityFlag, dgn::raster::flagbits::kPolarity)
#undef DGN_COMPONENT_BIT
OdUInt8 OdDgRasterComponent::getFormat() const { return componentImpl()->format(); }
void OdDgRasterComponent::setFormat(OdUInt8 format) {
    checkWriteAndRecord(this);
    componentImpl()->setFormat(format);
}
OdUInt8 OdDgRasterComponent::getForegroundIndex() const { return componentImpl()->foreground; }
// The cast takes the low 8 bits, as the header's mask does; the offsets and the pixel count below
// keep their low 16.
void OdDgRasterComponent::setForegroundIndex(OdUInt32 index) {
    checkWriteAndRecord(this);
    componentImpl()->foreground = OdUInt8(index);
}
OdUInt8 OdDgRasterComponent::getBackgroundIndex() const { return componentImpl()->background; }
void OdDgRasterComponent::setBackgroundIndex(OdUInt32 index) {
    checkWriteAndRecord(this);
    componentImpl()->background = OdUInt8(index);
}
void OdDgRasterComponent::setColumnOffset(OdUInt32 v) {
    checkWriteAndRecord(this);
    componentImpl()->columnOffset = OdUInt16(v);
}
void OdDgRasterComponent::setRowOffset(OdUInt32 v) {
    checkWriteAndRecord(this);
    componentImpl()->rowOffset = OdUInt16(v);
}
void OdDgRasterComponent::setPixelCount(OdUInt32 v) {
    checkWriteAndRecord(this);
    componentImpl()->pixelCount = OdUInt16(v);
}
OdResult OdDgRasterComponent::setDataSize(OdUInt32 size) {
    checkWriteAndRecord(this);
    return componentImpl()->setDataSize(size);
}
// Gives the number of bytes copied, which is less than the size asked for when the component holds
// less. A null buffer throws.
OdUInt32 OdDgRasterComponent::getData(OdUInt8* buffer, OdUInt32 size) const {
    OdUInt32 n = size;
    componentImpl()->getData(buffer, &n);
    return n;
}
void OdDgRasterComponent::setData(const OdUInt8* bytes, OdUInt32 size) {
    checkWriteAndRecord(this);
    // The result can be ignored: the call either throws or gives eOk.
    componentImpl()->setData(bytes, size);
}

// ---- 2D and 3D copies ----

namespace {

// The record of `source` through the converting filer, read into `target`, with its X-attributes.
void convertRecord(const OdDgElement* source, OdDgElement* target, int filerType) {
    // The target gets the source's database before its record is read, so that the reading already
    // has one.
    target->impl()->setDatabase(source->impl()->database());
    // The change between 2D and 3D happens in this writing, by the filer type; the record is then
    // already in the target's form and is read back with the plain file filer.
    const OdBinaryData record = dgn::writeElementRecord(source, filerType);
    dgn::readElementRecord(target, record.getPtr(), record.size(), OdDgFiler::kFileFiler);
    auto* general = dynamic_cast<CDGElementGeneral*>(target->impl());
    const auto* from = dynamic_cast<const CDGElementGeneral*>(source->impl());
    if (!general || !from) return;
    // The record carried the source's element id across; it is cleared so that the copy doesn't
    // claim the same identity.
    general->header().elementId = 0;
    OdDgXAttributePtrArray list;
    from->getXAttributes(list);
    for (const OdDgXAttributePtr& x : list) general->addXAttribute(x->getHandlerId(), x.get());
}

// Converts the header first and then each component, in their order, with the same filer type so
// that all of them end in the same dimension. The source is only read, and the result is a new
// header that holds its own copies.
template <class To, class FromImpl>
OdSmartPtr<To> convertHeader(const OdDgElement* source, const FromImpl* impl, int filerType) {
    OdSmartPtr<To> out = To::createObject();
    convertRecord(source, out.get(), filerType);
    for (OdDgElementIteratorPtr it = impl->newComponentIterator(); !it->isDone(); it->advance()) {
        // Nothing is caught here, unlike in pieces(): a component that throws on opening ends the
        // conversion, and the caller gets no partial copy.
        const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c) continue;
        // The copy is made from the component's own class, so components that aren't raster data
        // are carried over too.
        const OdDgElementPtr copy = OdDgElement::cast(c->isA()->create().get());
        if (!copy) continue;
        convertRecord(c.get(), copy.get(), filerType);
        out->addComponent(copy.get());
    }
    return out;
}

}  // namespace

// The filer gives the vertices their third coordinate; the origin has three in both forms and
// passes through as it is.
OdSmartPtr<OdDgRasterHeader3d> OdDgRasterHeader2d::convertTo3d() const {
    return convertHeader<OdDgRasterHeader3d>(this, headerImpl(), OdDgFiler::k2dTo3dFiler);
}

// The vertices lose their z on the way, so converting to 2D and back doesn't restore it.
OdSmartPtr<OdDgRasterHeader2d> OdDgRasterHeader3d::convertTo2d() const {
    return convertHeader<OdDgRasterHeader2d>(this, headerImpl(), OdDgFiler::k3dTo2dFiler);
}
