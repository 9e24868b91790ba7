#pragma once
// The reader side of the V7 design-file format: a kit byte stream (a buffered file or a caller's
// bytes, never copied whole), the position of the element read last and of the next one, and the
// typed reads the element header and every element body are decoded with.

#include <cstdint>

#include "cadkit/Kit.h"
#include "headers.h"

class CIsffUnknown;

// A fixed-width text field: on file exactly `width` bytes, one character per byte.
struct CIsffFixedString {
    OdString& text;
    int width;
};

// An association point decoded from its 12-byte record.
struct DG_ASSOC_POINT {
    OdGePoint3d point;
    OdUInt32 kind = 0;
    OdUInt32 targetId = 0;
    OdUInt32 arcKind = 0;
    double arcAngle = 0;
    OdUInt8 projectionVertex = 0;
    double projectionFraction = 0;
    OdUInt16 vertex = 0, numerator = 0, divisor = 0;
    OdUInt32 secondTargetId8 = 0;
    OdUInt8 choice8 = 0, segment8a = 0, segment8b = 0;
    OdUInt32 secondTargetId = 0;
    OdUInt8 secondTargetPad = 0;
    OdUInt8 firstSegment = 0, secondSegment = 0;
    OdUInt16 multilineWord = 0;  // bits 0-6 line number, bit 7 line flags
    double lineFraction = 0;
    double splineParam = 0;
};

// Where the linkages begin in an element's bytes after its first two words (`size` of them):
// 2 x the attribute index bytes after word 15, when the attributes bit is set and the index is
// not 0; `size` otherwise, and for bytes shorter than the display header.
OdUInt64 linkageStart(const OdUInt8* bytes, OdUInt32 size);

class CIsffInStream {
public:
    // Opens the file through the kit's system services for reading, shared with others; the
    // kit's error propagates when it cannot be opened.
    explicit CIsffInStream(const OdString& path);
    // A flat stream over the caller's bytes, not copied; they must outlive the stream.
    CIsffInStream(const void* bytes, OdUInt64 size);
    explicit CIsffInStream(OdStreamBufPtr stream);
    CIsffInStream(const CIsffInStream&) = delete;
    CIsffInStream& operator=(const CIsffInStream&) = delete;
    ~CIsffInStream();

    bool is3d = false;
    double uorScale = 1.0;
    CRecHeader currentHeader{0, 1};
    OdUInt64 bodyStart = 0;
    OdUInt64 nextElement = 0;
    int elementCount = 0;
    // Depth of complex elements being read (bounded by dgn7::kMaxNesting).
    int nesting = 0;
    // The dgn7::Repair kinds the read loop made so far (0: the design read as sound).
    unsigned repairs = 0;

    OdStreamBuf* stream() const { return stream_.get(); }
    OdUInt64 position() { return stream_->tell(); }
    OdUInt64 length() const { return length_; }
    void seek(OdUInt64 position);
    // Bytes left before the end of the element read last (0 when the position is past it).
    OdUInt64 bytesLeftInElement();

    // Moves to the next element; at or past the end of the stream: seeks to the end, error 4.
    void syncPosition();
    const CRecHeader& readHeader();
    void readDispHeader(CDispHeader& header);

    OdUInt8 readByte();
    OdUInt16 readWord();
    void readLong(OdInt32& value);
    void readRangeLong(OdInt32& value);
    double readRangeValue();
    void readDouble(double& value);
    OdUInt32 readNativeLong();
    double readScaledLong(double divisor = -1);
    double readScaledNativeLong(double divisor = -1);
    void readPoint(OdGePoint3d& point);
    void readNativePoint3d(OdGePoint3d& point);
    void readDoublePoint(OdGePoint3d& point);
    void readMatrix(double m[3][3]);
    void readRotation(double m[3][3]);
    void readFixedString(CIsffFixedString field);
    void readWordArray(OdArray<OdInt16>& values);
    void readRaw8Array(OdArray<OdUInt64>& values);
    void readPoint2dArray(OdArray<OdGePoint2d>& points);
    void readByteArray(OdArray<OdUInt8>& bytes);
    void readBytes(void* buffer, OdUInt32 count);
    void readRestOfElement(CIsffUnknown& record);
    // The bytes from the position to the end of the element, appended to `bytes`.
    void readRestOfElement(OdArray<OdUInt8>& bytes);

private:
    void fill(void* buffer, OdUInt32 count);

    OdStreamBufPtr stream_;
    OdUInt64 length_ = 0;
};

// VAX D-float conversions (8 bytes as they lie in the file).
double decodeVaxDouble(const OdUInt8 bytes[8]);
void encodeVaxDouble(double value, OdUInt8 bytes[8]);

void rotationFromAngle(double angle, double m[3][3]);
// The transpose of the usual quaternion rotation with q0 as the scalar part; callers rely on it.
void rotationFromQuaternion(double q0, double q1, double q2, double q3, double m[3][3]);
// A rotation from its four stored values, whatever their byte order: 3D the quaternion's
// (w, x, y, z) × 2147483647, 2D the angle in 1/360000 degree (the first value; the rest unused).
void rotationFromValues(const double values[4], bool threeD, double m[3][3]);
// Six characters: those of the more significant 16 bits first.
OdString decodeRad50(OdUInt32 value);
// Up to six characters into `value`; a longer name leaves `value` as it was.
void encodeRad50(const OdString& text, OdUInt32& value);

void decodeAssociationPoint(const OdUInt8 record[12], bool decodeAssociations, double divisor, DG_ASSOC_POINT& out);
