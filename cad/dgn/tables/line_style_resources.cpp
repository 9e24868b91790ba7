/*
 * Converts line style data blocks between a filer's bytes and resource objects. An object is made
 * by its type number, or as a holder of raw bytes, then filled by readResource and written back by
 * writeResource in the same field order. Each readResource records the block's bounds before its
 * first read, checks the item or byte count against the bytes left, and reads items into a
 * temporary that replaces the member only once complete. Changing a field means changing the read,
 * the write and the fixed size in getResourceSize together. Run-time ids are not part of the
 * block, so they are neither read nor written.
 */
#include "tables/line_style_resources.h"

#include <algorithm>

namespace dgn {

// Kinds and resource type numbers are different scales: a line code is type 3 but kind 5, while a
// line point is 4 on both. Type numbers 1 and 2 are not accepted here and give -1.
int rscKindOfTypeCode(OdUInt32 typeCode) {
    switch (typeCode) {
        case 0: return 0;
        case kTypeV8PointSymbol: return 1;
        case kTypeV7PointSymbol: return 2;
        case kTypeCompound: return 3;
        case kTypeLinePoint:
        case 4: return 4;
        case kTypeLineCode:
        case 3: return 5;
        default: return -1;
    }
}

OdDgLineStyleResourcePtr createResourceOfType(OdUInt16 type) {
    switch (type) {
        case 1: return OdDgPointSymbolResource::createObject();
        case 2: return OdDgCompoundLineStyleResource::createObject();
        case 3: return OdDgLineCodeResource::createObject();
        case 4: return OdDgLinePointResource::createObject();
        default: return OdDgLineStyleResourcePtr();
    }
}

// The type number is stored in the object because getResourceType returns it from there; the known
// classes return a constant instead.
OdDgLineStyleResourcePtr createUnknownResource(OdUInt16 type) {
    OdDgLineStyleUnknownResourcePtr made = OdDgLineStyleUnknownResource::createObject();
    if (!made) throw OdError(eNotInitializedYet);
    made->type = type;
    return made;
}

}  // namespace dgn

namespace {

// Where a block ends: its stated size, but never past the filer's end.
struct Block {
    OdDgFiler* filer;
    OdUInt64 start;
    OdUInt64 end;

    // Must be built before the block's first read, since the start is the filer's current
    // position. With start 1000, a stated size of 500 and a filer of 1200 bytes, end is 1200, not
    // 1500.
    Block(OdDgFiler* f, OdUInt32 dataSize) : filer(f), start(f->tell()) {
        end = std::min<OdUInt64>(start + dataSize, f->length());
    }
    OdUInt64 left() const {
        const OdUInt64 at = filer->tell();
        // Once the filer is past the end this gives 0 instead of wrapping round to a huge unsigned
        // value, so any count above zero is then refused.
        return at < end ? end - at : 0;
    }
    // A count read from the block: refused when negative or when its entries cannot fit in what
    // is left of the block.
    OdUInt32 count(OdInt32 n, OdUInt64 entrySize) const {
        // The product is taken in 64 bits so that a large count cannot wrap to a small one. With
        // 100 bytes left and entries of 48, a count of 2 needs 96 and passes, while 3 needs 144
        // and throws. Zero passes.
        if (n < 0 || static_cast<OdUInt64>(n) * entrySize > left()) throw OdError(eInvalidInput);
        return static_cast<OdUInt32>(n);
    }
    // The next reads start where the block ends.
    void finish(OdUInt32 dataSize) const {
        // Bytes between the last known field and the stated size are skipped and not kept. A
        // compound block of 240 bytes with one component uses 176 + 56 = 232, so the last 8 are
        // passed over and a later write leaves them out.
        if (filer->tell() != start + dataSize) filer->seek(static_cast<OdInt64>(start + dataSize), cadkit::kSeekBegin);
    }
};

// Takes 128 + 8 + 4 = 140 bytes, which are included in the fixed part of every known kind's size.
void readHead(OdDgFiler* filer, dgn::LineStyleHead& head) {
    filer->readBytes(head.keptBlock, sizeof head.keptBlock);
    head.keptLong = filer->readInt64();
    head.keptInt1 = filer->readInt32();
}

void writeHead(OdDgFiler* filer, const dgn::LineStyleHead& head) {
    filer->writeBytes(head.keptBlock, sizeof head.keptBlock);
    filer->writeInt64(head.keptLong);
    filer->writeInt32(head.keptInt1);
}

// The array's declared length decides how many values are read, so resizing a kept array member
// changes the block layout and the sizes that depend on it.
template <std::size_t N>
void readInts(OdDgFiler* filer, OdInt32 (&values)[N]) {
    for (OdInt32& v : values) v = filer->readInt32();
}
template <std::size_t N>
void writeInts(OdDgFiler* filer, const OdInt32 (&values)[N]) {
    for (OdInt32 v : values) filer->writeInt32(v);
}
template <std::size_t N>
void readReals(OdDgFiler* filer, double (&values)[N]) {
    for (double& v : values) v = filer->readDouble();
}
template <std::size_t N>
void writeReals(OdDgFiler* filer, const double (&values)[N]) {
    for (double v : values) filer->writeDouble(v);
}

}  // namespace

// ---- point symbol ----

void OdDgPointSymbolResource::readResource(OdDgFiler* filer, OdUInt32 dataSize) {
    const Block block(filer, dataSize);
    readHead(filer, head);
    keptInt2 = filer->readInt32();
    rangeLow = filer->readPoint3d();
    rangeHigh = filer->readPoint3d();
    keptPoint = filer->readPoint3d();
    scale = filer->readDouble();
    readReals(filer, keptReals);
    keptInt3 = filer->readInt32();
    const OdInt32 n = filer->readInt32();
    // Zero and negative sizes both mean no symbol data here; a later write stores either as zero.
    if (n > 0) {
        const OdUInt32 size = block.count(n, 1);
        OdBinaryData data;
        data.resize(size);
        filer->readBytes(data.asArrayPtr(), size);
        symbolData = data;
    } else {
        symbolData.clear();
        // Called only for its exception: an empty symbol is still followed by eight bytes, which
        // must fit in the block before they are read and dropped.
        block.count(8, 1);
        OdUInt8 placeholder[8];
        filer->readBytes(placeholder, 8);
    }
    block.finish(dataSize);
}

void OdDgPointSymbolResource::writeResource(OdDgFiler* filer) const {
    writeHead(filer, head);
    filer->writeInt32(keptInt2);
    filer->writePoint3d(rangeLow);
    filer->writePoint3d(rangeHigh);
    filer->writePoint3d(keptPoint);
    filer->writeDouble(scale);
    writeReals(filer, keptReals);
    filer->writeInt32(keptInt3);
    filer->writeInt32(static_cast<OdInt32>(symbolData.size()));
    if (!symbolData.isEmpty()) {
        filer->writeBytes(symbolData.getPtr(), static_cast<OdUInt32>(symbolData.size()));
    } else {
        filer->writeInt64(0);
    }
}

OdUInt32 OdDgPointSymbolResource::getResourceSize() const {
    // The fixed fields take 140 + 4 + 72 + 8 + 96 + 4 + 4 = 328 bytes, the last 4 being the data
    // size. An empty symbol adds its 8 placeholder bytes to make 336; 40 bytes of data give 368.
    return symbolData.isEmpty() ? 336u : 328u + static_cast<OdUInt32>(symbolData.size());
}

// ---- compound ----

void OdDgCompoundLineStyleResource::readResource(OdDgFiler* filer, OdUInt32 dataSize) {
    const Block block(filer, dataSize);
    readHead(filer, head);
    readInts(filer, keptInts);
    // 56 is an entry's size in the block: 4 + 4 + 16 + 8 + 24. It is not sizeof the struct, which
    // also holds the run-time definitionId.
    const OdUInt32 n = block.count(filer->readInt32(), 56);
    std::vector<OdDgCompoundComponentEntry> read(n);
    for (OdDgCompoundComponentEntry& c : read) {
        c.type = filer->readInt32();
        c.id = filer->readInt32();
        readInts(filer, c.keptInts);
        c.offset = filer->readDouble();
        for (OdInt64& v : c.keptLongs) v = filer->readInt64();
    }
    // If the count is refused, the old components remain although the head and kept integers
    // already hold new values. After a successful read every definitionId is 0 again.
    components = std::move(read);
    block.finish(dataSize);
}

void OdDgCompoundLineStyleResource::writeResource(OdDgFiler* filer) const {
    writeHead(filer, head);
    writeInts(filer, keptInts);
    filer->writeInt32(static_cast<OdInt32>(components.size()));
    for (const OdDgCompoundComponentEntry& c : components) {
        filer->writeInt32(c.type);
        filer->writeInt32(c.id);
        writeInts(filer, c.keptInts);
        filer->writeDouble(c.offset);
        for (OdInt64 v : c.keptLongs) filer->writeInt64(v);
    }
}

bool OdDgCompoundLineStyleResource::getComponent(OdUInt32 index, OdDgCompoundComponentEntry& out) const {
    if (index >= components.size()) return false;
    out = components[index];
    return true;
}

// Replaces the whole entry, its run-time definitionId included. It never extends the list; an
// index equal to the size returns false.
bool OdDgCompoundLineStyleResource::setComponent(OdUInt32 index, const OdDgCompoundComponentEntry& entry) {
    if (index >= components.size()) return false;
    components[index] = entry;
    return true;
}

// ---- line code ----

void OdDgLineCodeResource::readResource(OdDgFiler* filer, OdUInt32 dataSize) {
    const Block block(filer, dataSize);
    readHead(filer, head);
    keptInt2 = filer->readInt32();
    patternReal = filer->readDouble();
    readReals(filer, keptReals);
    options = filer->readInt32();
    patternInt = filer->readInt32();
    keptInt3 = filer->readInt32();
    // Each stroke takes 48 bytes: three doubles, five integers and four single bytes.
    const OdUInt32 n = block.count(filer->readInt32(), 48);
    std::vector<OdDgLineCodeStroke> read(n);
    for (OdDgLineCodeStroke& s : read) {
        s.length = filer->readDouble();
        s.valueA = filer->readDouble();
        s.valueB = filer->readDouble();
        readInts(filer, s.keptInts);
        s.strokeFlags = static_cast<OdUInt8>(filer->readInt8());
        s.modeFlags = static_cast<OdUInt8>(filer->readInt8());
        s.modeByte = static_cast<OdUInt8>(filer->readInt8());
        s.keptByte = static_cast<OdUInt8>(filer->readInt8());
    }
    strokes = std::move(read);
    block.finish(dataSize);
}

void OdDgLineCodeResource::writeResource(OdDgFiler* filer) const {
    writeHead(filer, head);
    filer->writeInt32(keptInt2);
    filer->writeDouble(patternReal);
    writeReals(filer, keptReals);
    filer->writeInt32(options);
    filer->writeInt32(patternInt);
    filer->writeInt32(keptInt3);
    filer->writeInt32(static_cast<OdInt32>(strokes.size()));
    for (const OdDgLineCodeStroke& s : strokes) {
        filer->writeDouble(s.length);
        filer->writeDouble(s.valueA);
        filer->writeDouble(s.valueB);
        writeInts(filer, s.keptInts);
        // The list must keep the order in which readResource takes the four bytes. The casts
        // preserve the bits: 0xFF goes out as -1 and is read back as 255.
        for (OdUInt8 b : {s.strokeFlags, s.modeFlags, s.modeByte, s.keptByte}) filer->writeInt8(static_cast<OdInt8>(b));
    }
}

bool OdDgLineCodeResource::getStroke(OdUInt32 index, OdDgLineCodeStroke& out) const {
    if (index >= strokes.size()) return false;
    out = strokes[index];
    return true;
}

// ---- line point ----

void OdDgLinePointResource::readResource(OdDgFiler* filer, OdUInt32 dataSize) {
    const Block block(filer, dataSize);
    readHead(filer, head);
    keptInt2 = filer->readInt32();
    keptReal = filer->readDouble();
    baseType = filer->readInt32();
    baseId = filer->readInt32();
    keptInt3 = filer->readInt32();
    // Each entry takes 88 bytes in the block, without its definitionId. The baseDefinitionId of
    // the resource is left as it was by this read.
    const OdUInt32 n = block.count(filer->readInt32(), 88);
    std::vector<OdDgLinePointSymbolEntry> read(n);
    for (OdDgLinePointSymbolEntry& s : read) {
        s.symbolType = filer->readInt32();
        s.symbolId = filer->readInt32();
        // The filer reads signed 16-bit values, so a stroke number of 40000 arrives as -25536 and
        // the cast restores it.
        s.strokeNumber = static_cast<OdUInt16>(filer->readInt16());
        s.symbolFlags = static_cast<OdUInt16>(filer->readInt16());
        s.keptInt = filer->readInt32();
        s.offsetX = filer->readDouble();
        s.offsetY = filer->readDouble();
        readReals(filer, s.keptReals1);
        s.angle = filer->readDouble();
        readReals(filer, s.keptReals2);
    }
    symbols = std::move(read);
    block.finish(dataSize);
}

void OdDgLinePointResource::writeResource(OdDgFiler* filer) const {
    writeHead(filer, head);
    filer->writeInt32(keptInt2);
    filer->writeDouble(keptReal);
    filer->writeInt32(baseType);
    filer->writeInt32(baseId);
    filer->writeInt32(keptInt3);
    filer->writeInt32(static_cast<OdInt32>(symbols.size()));
    for (const OdDgLinePointSymbolEntry& s : symbols) {
        filer->writeInt32(s.symbolType);
        filer->writeInt32(s.symbolId);
        filer->writeInt16(static_cast<OdInt16>(s.strokeNumber));
        filer->writeInt16(static_cast<OdInt16>(s.symbolFlags));
        filer->writeInt32(s.keptInt);
        filer->writeDouble(s.offsetX);
        filer->writeDouble(s.offsetY);
        writeReals(filer, s.keptReals1);
        filer->writeDouble(s.angle);
        writeReals(filer, s.keptReals2);
    }
}

bool OdDgLinePointResource::getSymbol(OdUInt32 index, OdDgLinePointSymbolEntry& out) const {
    if (index >= symbols.size()) return false;
    out = symbols[index];
    return true;
}

bool OdDgLinePointResource::setSymbol(OdUInt32 index, const OdDgLinePointSymbolEntry& entry) {
    if (index >= symbols.size()) return false;
    symbols[index] = entry;
    return true;
}

// ---- unknown ----

void OdDgLineStyleUnknownResource::readResource(OdDgFiler* filer, OdUInt32 dataSize) {
    const Block block(filer, dataSize);
    // There is no item count to check, so the stated size itself must fit before the buffer is
    // allocated: 300 bytes stated with 200 left throws. Reading exactly dataSize bytes leaves the
    // filer at the block's end, so no finish is needed.
    if (dataSize > block.left()) throw OdError(eInvalidInput);
    OdBinaryData data;
    data.resize(dataSize);
    if (dataSize) filer->readBytes(data.asArrayPtr(), dataSize);
    rawData = data;
}

void OdDgLineStyleUnknownResource::writeResource(OdDgFiler* filer) const {
    // Writes the full length that byteCount reports, not the 16-bit getResourceSize, which would
    // give 1 for 65537 bytes. An empty block writes nothing.
    if (!rawData.isEmpty()) filer->writeBytes(rawData.getPtr(), static_cast<OdUInt32>(rawData.size()));
}
