/*
 * Walks a V7 design element by element and decodes the number, text and rotation formats found in
 * the bodies. readHeader moves to the next element and sets bodyStart and nextElement; the typed
 * reads then go through fill, which uses these bounds. A header must therefore be read before its
 * body, but a body may be left half read, because syncPosition finds the next element by itself.
 * The free functions do the bit-level decoding and, for VAX doubles and Radix-50 text, the
 * encoding.
 */
#include "v7/in_stream.h"

#include <cmath>
#include <cstring>

#include "cadkit/stream_bytes.h"
#include "platform/common/byte_order.h"
#include "v7/records.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kQuaternionScale = 2147483647.0;

// Integer quaternion parts divided by their scale leave residues near 0 and 1; within 1e-9 they
// are made exact.
double snapUnit(double v) {
    if (std::fabs(v) < 1e-9) return 0.0;
    if (std::fabs(v - 1.0) < 1e-9) return 1.0;
    if (std::fabs(v + 1.0) < 1e-9) return -1.0;
    return v;
}
}  // namespace

// Gives the offset of the linkages in a body held in memory, or size when there are none. The
// index at byte 26 counts words from byte 28, so an index of 2 gives 32, just past the symbology
// word.
OdUInt64 linkageStart(const OdUInt8* bytes, OdUInt32 size) {
    if (size < 32) return size;
    const OdUInt16 index = load_le16(bytes + 26);
    const OdUInt16 properties = load_le16(bytes + 28);
    if (!(properties & dgn7::kAttributesPresent) || index == 0) return size;
    return 28 + 2 * OdUInt64(index);
}

CIsffInStream::CIsffInStream(const OdString& path)
    : CIsffInStream(cadkit::systemServices().createFile(path, cadkit::kFileRead, 0x40, cadkit::kOpenExisting)) {}

CIsffInStream::CIsffInStream(const void* bytes, OdUInt64 size)
    : CIsffInStream(OdStreamBufPtr(OdFlatMemStream::createNew(const_cast<void*>(bytes), size))) {}

CIsffInStream::CIsffInStream(OdStreamBufPtr stream) : stream_(std::move(stream)) {
    if (stream_.isNull()) throw OdError(eNullObjectPointer);
    length_ = stream_->length();
}

CIsffInStream::~CIsffInStream() = default;

void CIsffInStream::seek(OdUInt64 position) { stream_->seek(OdInt64(position), cadkit::kSeekBegin); }

OdUInt64 CIsffInStream::bytesLeftInElement() {
    OdUInt64 pos = stream_->tell();
    // Before the first header the whole stream is open to the typed reads.
    OdUInt64 end = bodyStart == 0 ? length_ : (nextElement < length_ ? nextElement : length_);
    return pos < end ? end - pos : 0;
}

// Every read stops at the end of the element read last: a count or size from the file that runs
// further fails with error 46 instead of reading the next element's bytes as its own.
void CIsffInStream::fill(void* buffer, OdUInt32 count) {
    if (count == 0) return;
    if (count > bytesLeftInElement()) throw OdError(eEndOfFile);
    stream_->getBytes(buffer, count);
}

void CIsffInStream::readBytes(void* buffer, OdUInt32 count) { fill(buffer, count); }

// Skips whatever was left unread of the current body. At the end of the stream it throws
// eNotApplicable, so a design without an end marker finishes with that error.
void CIsffInStream::syncPosition() {
    if (nextElement >= length_) {
        stream_->seek(0, cadkit::kSeekEnd);
        throw OdError(eNotApplicable);
    }
    if (stream_->tell() != nextElement) seek(nextElement);
}

const CRecHeader& CIsffInStream::readHeader() {
    // After the end marker the stream is not touched again: further calls return the same header.
    if (currentHeader.getType() == dgn7::kEndOfDesign) return currentHeader;
    syncPosition();
    // Read straight from the stream: after the first element the position equals nextElement here,
    // so fill would find no bytes left.
    currentHeader.headerWord = cadkit::readLe16(stream_);
    if (currentHeader.getType() == dgn7::kEndOfDesign) return currentHeader;
    const OdUInt16 wordsToFollow = cadkit::readLe16(stream_);
    bodyStart = stream_->tell();
    // The count is in words and leaves out the four header bytes: 10 words put the next element at
    // bodyStart + 20.
    nextElement = bodyStart + 2 * OdUInt64(wordsToFollow);
    if (!currentHeader.isDeleted()) ++elementCount;
    return currentHeader;
}

void CIsffInStream::readDispHeader(CDispHeader& header) {
    header.rangeLow.x = readRangeValue();
    header.rangeLow.y = readRangeValue();
    header.rangeLow.z = readRangeValue();
    header.rangeHigh.x = readRangeValue();
    header.rangeHigh.y = readRangeValue();
    header.rangeHigh.z = readRangeValue();
    header.graphicGroup = readWord();
    OdUInt16 attributeIndex = readWord();
    header.attributeIndex = attributeIndex;
    // The index counts words from here, ahead of the properties word, so the base is taken before
    // that word is read.
    OdUInt64 afterIndex = stream_->tell();
    header.properties = readWord();
    header.symbology = readWord();
    if (!(header.properties & dgn7::kAttributesPresent) || attributeIndex == 0) return;
    OdUInt64 area = afterIndex + 2 * OdUInt64(attributeIndex);
    OdUInt64 end = nextElement < length_ ? nextElement : length_;
    if (area >= end) return;
    OdUInt64 resume = stream_->tell();
    seek(area);
    header.readAttributes(*this, end - area);
    // Back to the byte after the symbology, where the caller goes on with the fields of the
    // element's own type.
    seek(resume);
}

OdUInt8 CIsffInStream::readByte() {
    OdUInt8 b;
    fill(&b, 1);
    return b;
}

OdUInt16 CIsffInStream::readWord() {
    OdUInt8 b[2];
    fill(b, 2);
    return load_le16(b);
}

// Bytes 01 00 02 00 give 0x00010002, that is 65538.
void CIsffInStream::readLong(OdInt32& value) {
    OdUInt8 b[4];
    fill(b, 4);
    // High word first, each word low byte first.
    value = OdInt32((OdUInt32(load_le16(b)) << 16) | load_le16(b + 2));
}

// Range values are stored with the sign bit flipped: 0x80000005 gives 5 and 0x7FFFFFFF gives -1.
void CIsffInStream::readRangeLong(OdInt32& value) {
    readLong(value);
    value = OdInt32(OdUInt32(value) ^ 0x80000000u);
}

double CIsffInStream::readRangeValue() {
    OdInt32 v;
    readRangeLong(v);
    return double(v);
}

void CIsffInStream::readDouble(double& value) {
    OdUInt8 b[8];
    fill(b, 8);
    value = decodeVaxDouble(b);
}

OdUInt32 CIsffInStream::readNativeLong() {
    OdUInt8 b[4];
    fill(b, 4);
    return load_le32(b);
}

// A divisor of -1 selects uorScale; pass 1 for the plain integer.
double CIsffInStream::readScaledLong(double divisor) {
    OdInt32 v;
    readLong(v);
    return double(v) / (divisor == -1 ? uorScale : divisor);
}

double CIsffInStream::readScaledNativeLong(double divisor) {
    return double(OdInt32(readNativeLong())) / (divisor == -1 ? uorScale : divisor);
}

void CIsffInStream::readPoint(OdGePoint3d& point) {
    point.x = readScaledLong();
    point.y = readScaledLong();
    point.z = is3d ? readScaledLong() : 0.0;
}

void CIsffInStream::readNativePoint3d(OdGePoint3d& point) {
    point.x = readScaledNativeLong();
    point.y = readScaledNativeLong();
    point.z = readScaledNativeLong();
}

void CIsffInStream::readDoublePoint(OdGePoint3d& point) {
    readDouble(point.x);
    readDouble(point.y);
    point.z = 0;
    if (is3d) readDouble(point.z);
    point.x /= uorScale;
    point.y /= uorScale;
    point.z /= uorScale;
}

void CIsffInStream::readMatrix(double m[3][3]) {
    if (is3d) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) readDouble(m[r][c]);
        return;
    }
    // In 2D only the upper left 2x2 part is taken. Its four doubles use 32 bytes and 40 more are
    // skipped, which makes the 72 bytes of a full matrix. The other five entries of m keep what
    // the caller put there.
    readDouble(m[0][0]);
    readDouble(m[0][1]);
    readDouble(m[1][0]);
    readDouble(m[1][1]);
    OdUInt8 skipped[40];
    fill(skipped, sizeof skipped);
}

void CIsffInStream::readRotation(double m[3][3]) {
    double values[4] = {0, 0, 0, 0};
    for (int i = 0; i < (is3d ? 4 : 1); ++i) {
        OdInt32 v;
        readLong(v);
        values[i] = double(v);
    }
    rotationFromValues(values, is3d, m);
}

// The 2D value counts 1/360000 of a degree, so 32400000 is 90 degrees. In 3D a part of 2147483647
// stands for 1.0.
void rotationFromValues(const double values[4], bool threeD, double m[3][3]) {
    if (threeD)
        rotationFromQuaternion(values[0] / kQuaternionScale, values[1] / kQuaternionScale, values[2] / kQuaternionScale,
                               values[3] / kQuaternionScale, m);
    else
        rotationFromAngle(values[0] / 360000.0 * kPi / 180.0, m);
}

void CIsffInStream::readFixedString(CIsffFixedString field) {
    if (field.width < 0) throw OdError(eInvalidInput);
    OdArray<OdUInt8> bytes;
    bytes.resize(OdUInt32(field.width));
    // The whole width is consumed even when a zero byte ends the text early, so that the next
    // field is read from its right place.
    fill(bytes.data(), OdUInt32(field.width));
    std::u16string text;
    for (OdUInt8 b : bytes) {
        if (b == 0) break;
        text.push_back(char16_t(b));
    }
    field.text = OdString(text.c_str(), int(text.size()));
}

void CIsffInStream::readWordArray(OdArray<OdInt16>& values) {
    for (int i = 0; i < values.size(); ++i) values[i] = OdInt16(readWord());
}

void CIsffInStream::readRaw8Array(OdArray<OdUInt64>& values) {
    for (int i = 0; i < values.size(); ++i) fill(&values[i], 8);
}

void CIsffInStream::readPoint2dArray(OdArray<OdGePoint2d>& points) {
    for (int i = 0; i < points.size(); ++i) {
        OdInt32 x, y;
        readLong(x);
        readLong(y);
        points[i] = OdGePoint2d(x / uorScale, y / uorScale);
    }
}

void CIsffInStream::readByteArray(OdArray<OdUInt8>& bytes) {
    if (!bytes.empty()) fill(bytes.data(), bytes.size());
}

// Appends to bytes. bytesLeftInElement stops at the end of the stream, so without the nextElement
// check a truncated element would look complete.
void CIsffInStream::readRestOfElement(OdArray<OdUInt8>& bytes) {
    OdUInt64 left = bytesLeftInElement();
    if (nextElement > length_) throw OdError(eEndOfFile);  // the element is cut short
    OdUInt32 old = bytes.size();
    bytes.resize(old + OdUInt32(left));
    if (left) fill(bytes.data() + old, OdUInt32(left));
}

void CIsffInStream::readRestOfElement(CIsffUnknown& record) {
    record.rawData.clear();
    readRestOfElement(record.rawData);
}

// The bytes count from the most significant in the order 1, 0, 3, 2, 5, 4, 7, 6. The exponent is
// biased by 128 and the leading fraction bit is implied. 1.0 is stored as 80 40 and six zero
// bytes: e = 129, f = 0.5, and 0.5 * 2^1 = 1.
double decodeVaxDouble(const OdUInt8 b[8]) {
    bool negative = (b[1] & 0x80) != 0;
    int e = ((b[1] & 0x7F) << 1) | (b[0] >> 7);
    if (!negative && e == 0) return 0.0;
    double f = double((b[0] & 0x7F) | 0x80) / 256.0;
    f += b[3] / 65536.0;
    f += b[2] / 16777216.0;
    f += b[5] / 4294967296.0;
    f += b[4] / 1099511627776.0;
    f += b[7] / 281474976710656.0;
    f += b[6] / 72057594037927936.0;
    double v = std::ldexp(f, e - 128);
    return negative ? -v : v;
}

void encodeVaxDouble(double value, OdUInt8 b[8]) {
    std::memset(b, 0, 8);
    // Zero, infinities and NaN all become eight zero bytes, which decode to 0.
    if (value == 0 || !std::isfinite(value)) return;
    bool negative = value < 0;
    int e2;
    double f = std::frexp(std::fabs(value), &e2);  // 0.5 <= f < 1
    int e = e2 + 128;
    if (e <= 0) return;  // below the D-float range: zero
    if (e > 255) {       // above it: the largest value
        e = 255;
        f = 1.0 - std::ldexp(1.0, -56);
    }
    // 56 fraction bits, the hidden leading one included.
    OdUInt64 m = OdUInt64(std::ldexp(f, 56));
    if (m >> 56) m = (OdUInt64(1) << 56) - 1;
    OdUInt8 frac[7];
    for (int i = 6; i >= 0; --i) {
        frac[i] = OdUInt8(m & 0xFF);
        m >>= 8;
    }
    // The exponent straddles two bytes: its low bit tops b[0], in the place of the implied
    // fraction bit, and the other seven sit under the sign in b[1].
    b[0] = OdUInt8(((e & 1) << 7) | (frac[0] & 0x7F));
    b[1] = OdUInt8((negative ? 0x80 : 0) | (e >> 1));
    b[3] = frac[1];
    b[2] = frac[2];
    b[5] = frac[3];
    b[4] = frac[4];
    b[7] = frac[5];
    b[6] = frac[6];
}

void rotationFromAngle(double a, double m[3][3]) {
    double c = std::cos(a), s = std::sin(a);
    m[0][0] = c, m[0][1] = -s, m[0][2] = 0;
    m[1][0] = s, m[1][1] = c, m[1][2] = 0;
    m[2][0] = 0, m[2][1] = 0, m[2][2] = 1;
}

// q0 is the scalar part, and the parts must form a unit quaternion or the matrix is scaled. A
// positive q3 turns the opposite way to a positive angle in rotationFromAngle: q0 = q3 = sqrt(0.5)
// gives m[0][1] = 1, where 90 degrees gives -1 there.
void rotationFromQuaternion(double q0, double q1, double q2, double q3, double m[3][3]) {
    m[0][0] = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    m[0][1] = 2 * (q1 * q2 + q0 * q3);
    m[0][2] = 2 * (q1 * q3 - q0 * q2);
    m[1][0] = 2 * (q1 * q2 - q0 * q3);
    m[1][1] = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
    m[1][2] = 2 * (q2 * q3 + q0 * q1);
    m[2][0] = 2 * (q1 * q3 + q0 * q2);
    m[2][1] = 2 * (q2 * q3 - q0 * q1);
    m[2][2] = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = snapUnit(m[r][c]);
}

// Each 16-bit word holds three characters in base 40: 1683 = 1 * 1600 + 2 * 40 + 3 is ABC. A word
// of 64000 or more has a first digit of 40, outside the table, which gives a null character.
OdString decodeRad50(OdUInt32 value) {
    static const char kChars[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789";
    char16_t out[6];
    OdUInt16 words[2] = {OdUInt16(value >> 16), OdUInt16(value & 0xFFFF)};
    for (int w = 0; w < 2; ++w) {
        unsigned v = words[w];
        unsigned digits[3] = {v / 1600, (v % 1600) / 40, v % 40};
        for (int i = 0; i < 3; ++i) out[w * 3 + i] = digits[i] < 40 ? char16_t(kChars[digits[i]]) : u'\0';
    }
    return OdString(out, 6);
}

// Text longer than six characters leaves value unchanged. Up to three characters use only the low
// word, so ABC gives 1683 and decodes as three spaces and ABC. ABCD puts 1683 in the high word and
// 4 * 1600 = 6400 in the low one.
void encodeRad50(const OdString& text, OdUInt32& value) {
    int n = text.getLength();
    if (n > 6) return;
    auto code = [](OdChar ch) -> unsigned {
        if (ch >= u'a' && ch <= u'z') ch = OdChar(ch - u'a' + u'A');
        if (ch >= u'A' && ch <= u'Z') return unsigned(ch - u'A' + 1);
        if (ch == u'$') return 27;
        if (ch == u'.') return 28;
        if (ch >= u'0' && ch <= u'9') return unsigned(ch - u'0' + 30);
        return 0;
    };
    auto group = [&](int from) {
        unsigned c[3] = {0, 0, 0};
        for (int i = 0; i < 3 && from + i < n; ++i) c[i] = code(text.getAt(from + i));
        return OdUInt32(1600 * c[0] + 40 * c[1] + c[2]);
    };
    if (n == 0)
        value = 0;
    else if (n <= 3)
        value = group(0);
    else
        value = (group(0) << 16) | group(3);
}

// Byte 11 selects how the other bytes are read. Only the fields of that kind are written, and
// multilineWord keeps its top three bits, so the caller must initialise out.
void decodeAssociationPoint(const OdUInt8 r[12], bool decodeAssociations, double divisor, DG_ASSOC_POINT& out) {
    auto le32 = [&](int at) { return load_le32(r + at); };
    auto le16 = [&](int at) { return load_le16(r + at); };
    out.kind = r[11];
    if (!decodeAssociations || out.kind == 0) {
        out.kind = 0;
        out.point = OdGePoint3d(OdInt32(le32(0)) / divisor, OdInt32(le32(4)) / divisor, OdInt32(le32(8)) / divisor);
        return;
    }
    out.targetId = le32(0);
    OdInt32 v = OdInt32(le32(4));
    switch (out.kind) {
        case 1:
            out.vertex = le16(4);
            out.numerator = le16(6);
            out.divisor = le16(8);
            break;
        case 2:
            // Kind 2 fills its own fields and then, by falling through, those of kind 8 from the
            // same bytes.
            out.secondTargetId = OdUInt32(v);
            out.secondTargetPad = 0;
            out.firstSegment = r[9];
            out.secondSegment = r[10];
            [[fallthrough]];
        case 8:
            out.secondTargetId8 = OdUInt32(v);
            out.choice8 = r[8];
            out.segment8a = r[9];
            out.segment8b = r[10];
            break;
        case 3:
            out.arcKind = r[8];
            // 16200000 is 45 degrees, about 0.785 radians; a nonzero arcKind gets 0.
            out.arcAngle = out.arcKind == 0 ? v / 360000.0 * kPi / 180.0 : 0.0;
            break;
        case 4:
            out.multilineWord = OdUInt16((out.multilineWord & 0xE000) | (r[8] & 0x7F) | (r[8] & 0x80));
            out.lineFraction = v / kQuaternionScale;
            break;
        case 5: out.splineParam = v / kQuaternionScale; break;
        case 6:
            out.projectionVertex = OdUInt8(r[8] & 0x7F);
            out.projectionFraction = v / kQuaternionScale;
            break;
        default: break;
    }
}
