/*
 * Reads, writes, scales and transforms the header of a number table and the integer or double runs
 * stored under it, and gives the public classes their checked setters. Reading and writing keep
 * one field order: the reserved block, the fixed fields, the values, then the leftover bytes in
 * the tail. Each public setter runs the write check first and then changes the implementation
 * object behind data(). Copying passes an element's record through memory and repeats this for its
 * components, with a per-thread depth count to stop runaway nesting.
 */
#include "geometry/matrix.h"

#include <algorithm>
#include <cstring>

#include "elements/element_record.h"
#include "geometry/support.h"

using dgn::geo::bytesLeft;

namespace {

// Both limits come to the same size in bytes: 32518 * 4 and 16259 * 8 are each 130072.
constexpr OdUInt32 kMaxIntValues = 32518, kMaxDoubleValues = 16259;

void readReserved(OdDgFiler* filer, OdInt16& word, OdUInt8 (&bytes)[70]) {
    word = filer->readInt16();
    filer->readBytes(bytes, sizeof bytes);
}
void writeReserved(OdDgFiler* filer, OdInt16 word, const OdUInt8 (&bytes)[70]) {
    filer->writeInt16(word);
    filer->writeBytes(bytes, sizeof bytes);
}
void writeTail(OdDgFiler* filer, const OdBinaryData& tail) {
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

// Copies nest as deep as the components do; past the deepest a complex element may hold, 5.
thread_local int tCopyDepth = 0;
// Holds one level of tCopyDepth for as long as it lives. At the limit the constructor throws
// before it adds one, and no destructor runs for an object whose constructor threw, so the count
// stays balanced. Copying is deleted because a copy would subtract a level it never added.
struct CopyLevel {
    CopyLevel() {
        if (tCopyDepth >= dgn::kMaxComponentDepth)
            throw OdError(eInvalidInput, OdString(u"components nested deeper than 64"));
        ++tCopyDepth;
    }
    ~CopyLevel() { --tCopyDepth; }
    CopyLevel(const CopyLevel&) = delete;
    CopyLevel& operator=(const CopyLevel&) = delete;
};

}  // namespace

namespace dgn {
OdDgElementPtr copyWithComponents(const OdDgElement* e) {
    CopyLevel level;
    // A new object of the same runtime class, so the record written below is read back by the
    // matching readData.
    OdDgElementPtr copy = OdDgElement::cast(e->isA()->create().get());
    if (!copy) throw OdError_NotThatKindOfClass(e->isA()->name(), OdString(u"OdDgElement"));
    const OdBinaryData record = writeElementRecord(e, OdDgFiler::kCopyFiler);
    readElementRecord(copy, record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
    const auto* from = dynamic_cast<const CDGComplexGeneral*>(e->impl());
    auto* to = dynamic_cast<CDGComplexGeneral*>(copy->impl());
    if (from && to) {
        // Components are copied one by one through this same function, which is where the nesting
        // comes from. Deleted components are passed over, and so is one whose id opens to null.
        for (OdDgElementIteratorPtr it = from->newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
            if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead))
                to->addComponent(copyWithComponents(c.get()).get());
    }
    return copy;
}
}  // namespace dgn

// ---- header ----

EMatrixHeader::EMatrixHeader() { header_.type = 101; }

OdResult EMatrixHeader::readData(OdDgFiler* filer) {
    readReserved(filer, reservedWord, reservedBytes);
    valuesPerEntry = filer->readInt32();
    entriesPerRow = filer->readInt32();
    tag = filer->readInt32();
    indexMarker = filer->readInt32();
    indexedBy = filer->readInt32();
    // Has to come last: it takes the rest of the record, so a field read after it would find
    // nothing.
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void EMatrixHeader::writeData(OdDgFiler* filer) const {
    writeReserved(filer, reservedWord, reservedBytes);
    filer->writeInt32(valuesPerEntry);
    filer->writeInt32(entriesPerRow);
    filer->writeInt32(tag);
    filer->writeInt32(indexMarker);
    filer->writeInt32(indexedBy);
    writeTail(filer, tail);
}

OdResult EMatrixHeader::scaleBy(double factor) {
    // Only coordinates have a length to scale. For another tag, such as the default 1, just the
    // header's own units and thickness change and the components are not visited.
    if (tag == 2) return CDGComplexGeneral::scaleBy(factor);
    return scaleUnitsAndThickness(factor);
}

OdResult EMatrixHeader::transformBy(const OdGeMatrix3d& xform) {
    if (tag == 2) return CDGComplexGeneral::transformBy(xform);
    return eOk;
}

// ---- data ----

OdUInt32 EMatrixDataBase::readFields(OdDgFiler* filer, OdUInt32 valueSize) {
    readReserved(filer, reservedWord, reservedBytes);
    // A negative stored count turns into a huge unsigned one, -1 into 4294967295, and the size
    // test below then refuses it.
    const OdUInt32 n = static_cast<OdUInt32>(filer->readInt32());
    valueCount = filer->readInt32();
    dataFlags = static_cast<OdUInt32>(filer->readInt32());
    reservedValue = filer->readInt32();
    // The product is taken in 64 bits so that a large count cannot wrap round to a small one. The
    // test stands after the last fixed field, when the bytes left are the values and the tail: 3
    // doubles need 24 of them.
    if (static_cast<OdUInt64>(n) * valueSize > bytesLeft(filer))
        throw OdError(eInvalidInput, OdString(u"matrix data counts more values than its record holds"));
    return n;
}

// The stored count comes from the caller's array size, while valueCount, the count in use, is a
// separate field that may differ from it.
void EMatrixDataBase::writeFields(OdDgFiler* filer, OdUInt32 count) const {
    writeReserved(filer, reservedWord, reservedBytes);
    filer->writeInt32(static_cast<OdInt32>(count));
    filer->writeInt32(valueCount);
    filer->writeInt32(static_cast<OdInt32>(dataFlags));
    filer->writeInt32(reservedValue);
}

EMatrixIntData::EMatrixIntData() { header_.type = 102; }

OdResult EMatrixIntData::readData(OdDgFiler* filer) {
    const OdUInt32 n = readFields(filer, 4);
    // Filled apart and assigned once complete, so a read that throws part way leaves the earlier
    // values in place. The fixed fields have been replaced by then.
    OdArray<OdInt32> read;
    read.resize(static_cast<int>(n));
    for (OdUInt32 i = 0; i < n; ++i) read[static_cast<int>(i)] = filer->readInt32();
    values = read;
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void EMatrixIntData::writeData(OdDgFiler* filer) const {
    const OdUInt32 n = static_cast<OdUInt32>(values.size());
    if (n > kMaxIntValues) throw OdError(eInvalidInput, OdString(u"integer matrix data holds more than 32518 values"));
    writeFields(filer, n);
    for (OdInt32 v : values) filer->writeInt32(v);
    writeTail(filer, tail);
}

EMatrixDoubleData::EMatrixDoubleData() { header_.type = 103; }

OdResult EMatrixDoubleData::readData(OdDgFiler* filer) {
    const OdUInt32 n = readFields(filer, 8);
    OdArray<double> read;
    read.resize(static_cast<int>(n));
    for (OdUInt32 i = 0; i < n; ++i) read[static_cast<int>(i)] = filer->readDouble();
    values = read;
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void EMatrixDoubleData::writeData(OdDgFiler* filer) const {
    const OdUInt32 n = static_cast<OdUInt32>(values.size());
    if (n > kMaxDoubleValues)
        throw OdError(eInvalidInput, OdString(u"double matrix data holds more than 16259 values"));
    writeFields(filer, n);
    for (double v : values) filer->writeDouble(v);
    writeTail(filer, tail);
}

OdResult EMatrixDoubleData::scaleBy(double factor) {
    for (double& v : values) v *= factor;
    return scaleUnitsAndThickness(factor);
}

OdResult EMatrixDoubleData::transformBy(const OdGeMatrix3d& xform) {
    // Stops where no whole triple is left: with 7 values it transforms 0-2 and 3-5 and leaves
    // value 6.
    for (int i = 0; i + 2 < values.size(); i += 3) {
        OdGePoint3d p(values[i], values[i + 1], values[i + 2]);
        p.transformBy(xform);
        values[i] = p.x;
        values[i + 1] = p.y;
        values[i + 2] = p.z;
    }
    return eOk;
}

// ---- public classes ----

namespace {
// Refuses 0 alone; a negative count passes. The setters call it after the write check and before
// the assignment.
void refuseZero(OdInt32 value) {
    if (value == 0) throw OdError(eInvalidInput, OdString(u"a matrix count of 0"));
}
}  // namespace

void OdDgMatrixHeader::setValuesPerEntry(OdInt32 value) {
    checkWriteAndRecord(this);
    refuseZero(value);
    data()->valuesPerEntry = value;
}
void OdDgMatrixHeader::setEntriesPerRow(OdInt32 value) {
    checkWriteAndRecord(this);
    refuseZero(value);
    data()->entriesPerRow = value;
}
void OdDgMatrixHeader::setTag(OdInt32 value) {
    checkWriteAndRecord(this);
    refuseZero(value);
    data()->tag = value;
}
void OdDgMatrixHeader::setIndexMarker(OdInt32 value) {
    checkWriteAndRecord(this);
    data()->indexMarker = value;
}
void OdDgMatrixHeader::setIndexedBy(OdInt32 value) {
    checkWriteAndRecord(this);
    data()->indexedBy = value;
}
OdDgElementId OdDgMatrixHeader::addComponent(OdDgElement* component) {
    checkWriteAndRecord(this);
    return data()->addComponent(component);
}
OdDgElementIteratorPtr OdDgMatrixHeader::createIterator(bool atBeginning, bool skipDeleted) const {
    return data()->newComponentIterator(atBeginning, skipDeleted);
}
OdRxObjectPtr OdDgMatrixHeader::clone() const { return OdRxObjectPtr(dgn::copyWithComponents(this).get()); }

void OdDgMatrixIntegerData::setValueCount(OdInt32 count) {
    checkWriteAndRecord(this);
    // Changes the count in use only; the array keeps its size.
    data()->valueCount = count;
}
void OdDgMatrixIntegerData::setClassCode(OdUInt32 code) {
    checkWriteAndRecord(this);
    data()->setField(0, code);
}
void OdDgMatrixIntegerData::setWidthCode(OdUInt32 code) {
    checkWriteAndRecord(this);
    // Replaces bits 4-7 and keeps the others: code 3 turns the default flags 0x10 into 0x30.
    data()->setField(4, code);
}
void OdDgMatrixIntegerData::setSecondaryCode(OdUInt32 code) {
    checkWriteAndRecord(this);
    data()->setField(8, code);
}
void OdDgMatrixIntegerData::setMarkerBit(OdUInt32 on) {
    checkWriteAndRecord(this);
    // Only the low byte decides: 0x100 clears the bit, 0x101 sets it.
    data()->setBit(12, (on & 0xFF) != 0);
}
// The write check runs once, when the reference is handed out, not at each later change made
// through it. Resizing the array does not touch valueCount.
OdArray<OdInt32>& OdDgMatrixIntegerData::dataForWrite() {
    checkWriteAndRecord(this);
    return data()->values;
}

void OdDgMatrixDoubleData::setValueCount(OdInt32 count) {
    checkWriteAndRecord(this);
    data()->valueCount = count;
}
void OdDgMatrixDoubleData::setClassCode(OdUInt32 code) {
    checkWriteAndRecord(this);
    data()->setField(0, code);
}
void OdDgMatrixDoubleData::setWidthCode(OdUInt32 code) {
    checkWriteAndRecord(this);
    data()->setField(4, code);
}
void OdDgMatrixDoubleData::setMarkerBit(OdUInt32 on) {
    checkWriteAndRecord(this);
    // The marker is bit 8 here but bit 12 in integer data, where bits 8-11 hold the secondary
    // code.
    data()->setBit(8, (on & 0xFF) != 0);
}
OdArray<double>& OdDgMatrixDoubleData::dataForWrite() {
    checkWriteAndRecord(this);
    return data()->values;
}
