#pragma once
// The writer side of the V7 design-file format over a kit byte stream (a file, a caller's buffer of
// fixed size, or any stream): the typed writes every element body is put together with, the framing
// that fills in each element's words to follow and attribute index by seeking back, and the length
// counter that measures what the same calls would write. Every form is the one the reader
// (in_stream.h) reads, so that what goes out reads back.

#include <array>
#include <memory>
#include <vector>

#include "cadkit/Kit.h"
#include "in_stream.h"

// The names of cells and shared cell definitions of a records list, so that a cell split into
// shared cells gets definition names no other cell uses. 37 buckets by the first character, names
// compared without regard to case.
class CellNameTable {
public:
    bool contains(const OdString& name) const;
    // Adds a name not yet held; an empty name is not kept.
    void add(const OdString& name);
    // The cell (type 2) and shared cell definition (type 34) names of a list and all its components.
    void collect(I_dgRecordsList& list);

private:
    static int bucket(const OdString& name);
    std::array<std::vector<OdString>, 37> buckets_;
};

class CIsffOutStream {
public:
    // The file at `path`, opened through the kit's system services for writing, replaced when it exists.
    explicit CIsffOutStream(const OdString& path);
    // The caller's buffer of `size` bytes, not copied; writing past its end is error 46.
    CIsffOutStream(void* buffer, OdUInt64 size);
    explicit CIsffOutStream(OdStreamBufPtr stream);
    CIsffOutStream(const CIsffOutStream&) = delete;
    CIsffOutStream& operator=(const CIsffOutStream&) = delete;
    // The generated definitions go without their components, which belong to the cell they came from.
    virtual ~CIsffOutStream();

    virtual OdUInt64 tell();
    virtual void seek(OdUInt64 position);
    virtual bool isLengthCounter() const { return false; }

    bool is3d = false;
    // Depth of complex headers whose components are being written: their elements get the complex bit.
    OdInt16 complexDepth = 0;
    // Multiplier of every coordinate and distance written (the reader's `uorScale`).
    double scale = 1.0;
    CRecHeader currentHeader{0, 1};
    // The position after the words-to-follow word of the open element; 0 when none is open.
    OdUInt64 wtfPosition = 0;
    bool attrIndexPending = false;
    OdInt32 elementCount = 0;
    // The position after the attribute-index word of the open element.
    OdUInt64 attrIndexPosition = 0;
    // Where the element begun last starts.
    OdUInt64 lastElementStart = 0;
    // Set by the list writer's caller for the length of one write; not owned.
    CellNameTable* cellNames = nullptr;
    // Shared cell definitions made by splitting cells, written after the records.
    std::vector<std::unique_ptr<CRecHeader>> generatedDefinitions;

    OdStreamBuf* stream() const { return stream_.get(); }

    CIsffOutStream& writeByte(OdUInt8 value) { return put(&value, 1); }
    CIsffOutStream& writeWord(OdUInt16 value);
    CIsffOutStream& writeBytes(const void* data, OdUInt32 count) { return put(data, count); }
    CIsffOutStream& writeBytes(const OdArray<OdUInt8>& bytes);
    // High word first, each word low byte first.
    CIsffOutStream& writeLong(OdInt32 value);
    // The long with its top bit flipped, the form of range values.
    CIsffOutStream& writeRangeLong(OdInt32 value);
    // Low byte first: the 32-bit form of DgnStore and shared cell fields and of linkages.
    CIsffOutStream& writeNativeLong(OdInt32 value);
    // The long of value x factor, truncated toward zero (clamped to 32 bits); factor -1 is `scale`.
    CIsffOutStream& writeScaledLong(double value, double factor = -1);
    // A VAX D-float; magnitudes of 1e-7 or less are eight zero bytes.
    CIsffOutStream& writeDouble(double value);
    // x and y, and z in a 3D design, as scaled longs.
    CIsffOutStream& writePoint(const OdGePoint3d& point);
    CIsffOutStream& writePoint2d(const OdGePoint3d& point);
    CIsffOutStream& writePoint3d(const OdGePoint3d& point);
    CIsffOutStream& writePointArray(const OdArray<OdGePoint3d>& points);
    // The six range values low x, y, z, high x, y, z as range longs of the values as they are held
    // (units of resolution, as the reader keeps them).
    CIsffOutStream& writeRange(const OdGePoint3d& low, const OdGePoint3d& high);
    // 3D: nine D-floats row by row; 2D: entries [0][0], [0][1], [1][0], [1][1] and 40 zero bytes.
    CIsffOutStream& writeMatrix(const double m[3][3]);
    // 2D: one long, the angle in 1/360000 degree; 3D: the quaternion w, x, y, z as longs of 2147483647.
    CIsffOutStream& writeRotation(const double m[3][3]);
    // One byte per character (its low byte), no terminator.
    CIsffOutStream& writeString(const OdString& text);
    // The first min(width, length) characters a byte each, then zero bytes up to `width`.
    CIsffOutStream& writeFixedString(const OdString& text, int width);

    // The 12-byte record decodeAssociationPoint reads back.
    static std::array<OdUInt8, 12> writeAssociationPoint(const DG_ASSOC_POINT& point, bool encodeAssociations,
                                                         double scale);

    // Element framing: beginElement, writeDispHeader (displayable elements), the body,
    // finishDispElement (elements that may carry linkages). The element stays open until the next
    // one begins or the design ends.
    void beginElement(const CRecHeader& record);
    void finishElement();
    void writeDispHeader(const CDispHeader& record);
    void finishDispElement(CDispHeader& record);
    // Complex headers: `beginComplexCounts` before the components' counts would go, then
    // `writeComplexCounts` with the components once the header's own body and linkages are out.
    struct ComplexCounts {
        OdUInt64 position = 0;
        OdInt32 elements = 0;
    };
    ComplexCounts beginComplexCounts();
    void writeComplexCounts(const ComplexCounts& counts, I_dgRecordsList* components);

    // Writes a word at an earlier position and comes back.
    void patchWord(OdUInt64 position, OdUInt16 value);

protected:
    CIsffOutStream() = default;
    virtual CIsffOutStream& put(const void* data, OdUInt32 count);

private:
    OdStreamBufPtr stream_;
};

// Writes nothing and counts what the same calls would write: its position is that count.
class CIsffOutStreamLengthCounter : public CIsffOutStream {
public:
    CIsffOutStreamLengthCounter() = default;

    OdUInt64 tell() override { return position_; }
    void seek(OdUInt64 position) override;
    bool isLengthCounter() const override { return true; }

    OdUInt32 byteCount = 0;

protected:
    CIsffOutStream& put(const void* data, OdUInt32 count) override;

private:
    OdUInt64 position_ = 0;
};

// The quaternion (w, x, y, z) rotationFromQuaternion turns back into `m`.
void matrixToQuaternion(const double m[3][3], double q[4]);
// The four values rotationFromValues turns back into `m`, before they become integers: 3D the
// quaternion × 2147483647, 2D the angle in 1/360000 degree and three 0s.
void rotationValues(const double m[3][3], bool threeD, double values[4]);
// The candidate names for a cell split into shared cells: the base up to its first space, cut and
// followed by a number so that the name has at most six characters; the first that `names` does
// not hold is added to it and returned. Empty when every candidate is taken.
OdString makeUniqueName(const OdString& base, CellNameTable& names);

// A value as a 32-bit integer, truncated toward zero; beyond the range it is the nearest end and
// a value that is no number is 0, so that no conversion is undefined.
OdInt32 truncatedInt32(double v);
// A finite value rounded to the nearest integer (halves as the current rounding mode takes them),
// beyond the range the nearest end; an infinite value or one that is no number is 0.
OdInt32 nearestInt32(double v);
// What a memory stream holds, from its start to its end.
OdArray<OdUInt8> bytesOf(OdMemoryStream& memory);
