#pragma once
// Matrices (types 101 to 103): a non-graphic complex header describing one table of numbers and,
// as its components, data elements holding runs of 32-bit integers or of doubles. Meshes keep
// every data set of theirs in one matrix.
//
// Header data after the element count (92 bytes, little-endian): a reserved word, 70 reserved
// bytes, then values per entry, entries per row, tag, index marker and indexed-by (i32 each).
// Data after the fixed part: a reserved word, 70 reserved bytes, the stored count N (u32), the
// count in use, the data flags and a reserved value (i32 each), then N values. N is never
// trusted beyond the values the record still holds.

#include <cstdint>

#include "../elements/complex.h"

class EMatrixHeader : public CDGComplexGeneral {
public:
    EMatrixHeader();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Coordinate tables (tag 2) pass the scale and the transform on to their data; other tables
    // keep their values.
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    OdInt16 reservedWord = 0;
    OdUInt8 reservedBytes[70] = {};
    OdInt32 valuesPerEntry = 1;
    OdInt32 entriesPerRow = 1;
    OdInt32 tag = 1;
    OdInt32 indexMarker = 0;
    OdInt32 indexedBy = 0;
    // Whatever a record holds past the fields, written back as read.
    OdBinaryData tail;
};

// The fields integer and double data share.
class EMatrixDataBase : public CDGElementGeneral {
public:
    OdInt16 reservedWord = 0;
    OdUInt8 reservedBytes[70] = {};
    OdInt32 valueCount = 0;
    OdUInt32 dataFlags = 0x10;
    OdInt32 reservedValue = 0;
    OdBinaryData tail;

    OdUInt32 classCode() const { return dataFlags & 0xF; }
    OdUInt32 widthCode() const { return (dataFlags >> 4) & 0xF; }
    void setField(int shift, OdUInt32 value) { dataFlags = (dataFlags & ~(0xFu << shift)) | ((value & 0xF) << shift); }
    void setBit(int bit, bool on) { dataFlags = on ? dataFlags | (1u << bit) : dataFlags & ~(1u << bit); }

protected:
    // The fields before the values; answers N, checked against the bytes left for values of that
    // size (OdError 5 when they do not hold N).
    OdUInt32 readFields(OdDgFiler* filer, OdUInt32 valueSize);
    void writeFields(OdDgFiler* filer, OdUInt32 count) const;
};

class EMatrixIntData : public EMatrixDataBase {
public:
    EMatrixIntData();
    OdResult readData(OdDgFiler* filer) override;
    // OdError 5 with nothing written past 32518 values.
    void writeData(OdDgFiler* filer) const override;
    OdArray<OdInt32> values;
};

class EMatrixDoubleData : public EMatrixDataBase {
public:
    EMatrixDoubleData();
    OdResult readData(OdDgFiler* filer) override;
    // OdError 5 with nothing written past 16259 values.
    void writeData(OdDgFiler* filer) const override;
    // Every value times the factor, then the element's own length scale.
    OdResult scaleBy(double factor) override;
    // The values as consecutive points: every whole triple transformed; the rest unchanged.
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    OdArray<double> values;
};

namespace dgn {
// A copy of the element through the copy filer (no id, no owner) with copies of its components,
// at any depth, when it is complex.
OdDgElementPtr copyWithComponents(const OdDgElement* element);
}  // namespace dgn

// ---- public classes ----

class OdDgMatrixHeader : public OdDgElement {
    ODDG_RX_FAMILY(OdDgMatrixHeader, ELEM)
    DGN_ELEMENT_PAIR(101, 0)
    // The setters of the three counts refuse 0 with OdError 5, the field unchanged.
    OdInt32 getValuesPerEntry() const { return data()->valuesPerEntry; }
    void setValuesPerEntry(OdInt32 value);
    OdInt32 getEntriesPerRow() const { return data()->entriesPerRow; }
    void setEntriesPerRow(OdInt32 value);
    OdInt32 getTag() const { return data()->tag; }
    void setTag(OdInt32 value);
    OdInt32 getIndexMarker() const { return data()->indexMarker; }
    void setIndexMarker(OdInt32 value);
    OdInt32 getIndexedBy() const { return data()->indexedBy; }
    void setIndexedBy(OdInt32 value);
    // Adds the component (write check first).
    OdDgElementId addComponent(OdDgElement* component);
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipDeleted = true) const;
    // The header with copies of its components.
    OdRxObjectPtr clone() const override;
    EMatrixHeader* data() const { return static_cast<EMatrixHeader*>(impl()); }
};
typedef OdSmartPtr<OdDgMatrixHeader> OdDgMatrixHeaderPtr;

class OdDgMatrixIntegerData : public OdDgElement {
    ODDG_RX_FAMILY(OdDgMatrixIntegerData, ELEM)
    DGN_ELEMENT_PAIR(102, 0)
    static constexpr OdUInt32 maxValueCount() { return 32518; }
    OdInt32 getValueCount() const { return data()->valueCount; }
    void setValueCount(OdInt32 count);
    OdUInt32 getDataFlags() const { return data()->dataFlags; }
    // The low four bits of the argument into bits 0-3, 4-7 and 8-11.
    void setClassCode(OdUInt32 code);
    void setWidthCode(OdUInt32 code);
    void setSecondaryCode(OdUInt32 code);
    // Bit 12: set when the argument's low byte is not 0.
    void setMarkerBit(OdUInt32 on);
    // The writable array runs the write check first.
    OdArray<OdInt32>& dataForWrite();
    const OdArray<OdInt32>& getData() const { return data()->values; }
    EMatrixIntData* data() const { return static_cast<EMatrixIntData*>(impl()); }
};
typedef OdSmartPtr<OdDgMatrixIntegerData> OdDgMatrixIntegerDataPtr;

class OdDgMatrixDoubleData : public OdDgElement {
    ODDG_RX_FAMILY(OdDgMatrixDoubleData, ELEM)
    DGN_ELEMENT_PAIR(103, 0)
    static constexpr OdUInt32 maxValueCount() { return 16259; }
    OdInt32 getValueCount() const { return data()->valueCount; }
    void setValueCount(OdInt32 count);
    OdUInt32 getDataFlags() const { return data()->dataFlags; }
    OdUInt32 getClassCode() const { return data()->classCode(); }
    void setClassCode(OdUInt32 code);
    OdUInt32 getWidthCode() const { return data()->widthCode(); }
    void setWidthCode(OdUInt32 code);
    // Bit 8: set when the argument's low byte is not 0.
    void setMarkerBit(OdUInt32 on);
    OdArray<double>& dataForWrite();
    const OdArray<double>& getData() const { return data()->values; }
    EMatrixDoubleData* data() const { return static_cast<EMatrixDoubleData*>(impl()); }
};
typedef OdSmartPtr<OdDgMatrixDoubleData> OdDgMatrixDoubleDataPtr;
