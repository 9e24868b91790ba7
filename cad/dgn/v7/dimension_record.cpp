/*
 * Decodes the body of a V7 dimension element into fields, lets callers read and change those
 * fields, and encodes them back into the body. readDimension loads the bytes and decodeDimension
 * splits them into a fixed part, points, option blocks and texts, noting damage instead of
 * failing. A setter takes a copy of the fields, makes its change and calls refreshOrRestore, which
 * re-encodes the body through refreshBody and encodeDimensionBody or puts the copy back. The
 * encoder must mirror the decoder byte for byte, and it also reads the previous body, raw point
 * bytes and kept blocks so that unchanged data comes back exactly.
 */
#include "v7/dimension_record.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/common/byte_order.h"
#include "v7/out_stream.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRotationScale = 2147483647.0;

// Where a flag of the 64-bit flag set lives in the record: the display flags (W), flags A or B.
enum Source : OdUInt8 { kW, kA, kB };
// One run of adjacent bits copied between the flag set and a record word. getFlags and setFlags
// walk the same table in opposite directions, so an entry changed here changes both. For example
// {2, kW, 5, 3} ties flag bits 2 to 4 to display bits 5 to 7: display flags of 0x00E1 give flag
// bits 0, 2, 3 and 4, which is 0x1D.
struct FlagField {
    OdUInt8 flag;  // first bit in the flag set
    Source from;
    OdUInt8 bit;    // first bit in the record word
    OdUInt8 width;  // bits
};
// Flag bit 47 (the inverse of B bit 31) and 55 (B bits 13 and 14) are handled on their own.
constexpr FlagField kFlagFields[] = {
    {0, kW, 0, 1},   {1, kW, 1, 1},   {2, kW, 5, 3},   {5, kW, 8, 1},   {6, kW, 12, 3},  {9, kW, 15, 1},
    {10, kA, 16, 1}, {11, kA, 19, 1}, {12, kA, 20, 1}, {13, kA, 21, 1}, {14, kA, 22, 1}, {15, kA, 23, 1},
    {16, kA, 24, 1}, {17, kA, 27, 1}, {18, kA, 28, 2}, {20, kA, 30, 2}, {22, kA, 0, 1},  {23, kA, 3, 1},
    {25, kA, 6, 1},  {26, kA, 7, 1},  {27, kA, 8, 1},  {28, kA, 13, 1}, {29, kB, 16, 3}, {32, kB, 19, 3},
    {35, kB, 22, 3}, {38, kB, 25, 3}, {41, kB, 28, 3}, {44, kB, 0, 3},  {48, kB, 3, 1},  {49, kB, 6, 1},
    {50, kB, 7, 1},  {51, kB, 10, 1}, {52, kA, 1, 1},  {53, kB, 11, 1}, {54, kB, 12, 1}, {56, kB, 15, 1},
    {57, kA, 4, 1},
};

// The width must stay below 32, because shifting a 32-bit one by 32 is undefined.
OdUInt32 bits(OdUInt32 word, int first, int width) { return (word >> first) & ((1u << width) - 1u); }
// Replaces one bit field and leaves the rest of the word alone. Bits of value beyond the width are
// masked off, so they cannot spill into the neighbouring field: placed(0, 10, 3, 4) gives 0x1000,
// and a value of 12 gives the same.
OdUInt32 placed(OdUInt32 word, int first, int width, OdUInt32 value) {
    const OdUInt32 mask = ((1u << width) - 1u) << first;
    return (word & ~mask) | ((value << first) & mask);
}

// A plain little-endian integer, unlike longAt below. The bytes 34 12 78 56 give 0x56781234 here
// and 0x12345678 there, so a field must be read and written with the matching pair of functions.
OdInt32 nativeAt(const OdUInt8* p) { return OdInt32(load_le32(p)); }
// A V7 long: the more significant word first.
OdUInt32 longAt(const OdUInt8* p) { return (OdUInt32(load_le16(p)) << 16) | load_le16(p + 2); }

// A scaled value as the 32-bit integer it was read from; values outside the range are clamped
// and a value that is no number is 0.
OdInt32 toLong(double value) {
    if (!std::isfinite(value)) return 0;
    // In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives
    // 4.
    const double r = std::nearbyint(value);
    // The range is tested before the cast, because converting a double that does not fit the
    // integer type is undefined.
    if (r >= 2147483647.0) return std::numeric_limits<OdInt32>::max();
    if (r <= -2147483648.0) return std::numeric_limits<OdInt32>::min();
    return OdInt32(r);
}

// The same four integers mean different things by dimension: in 3D they are a quaternion, in 2D
// the upper left 2x2 entries of the matrix row by row. rawRotationOf is the way back.
void rotationOf(const OdInt32 raw[4], bool threeD, double m[3][3]) {
    const double v[4] = {raw[0] / kRotationScale, raw[1] / kRotationScale, raw[2] / kRotationScale,
                         raw[3] / kRotationScale};
    if (threeD) {
        rotationFromQuaternion(v[0], v[1], v[2], v[3], m);
        return;
    }
    // In 2D the third row and column come from the identity, so the result is still a full 3x3
    // matrix.
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(m, identity, sizeof identity);
    m[0][0] = v[0];
    m[0][1] = v[1];
    m[1][0] = v[2];
    m[1][1] = v[3];
}

// The quaternion (q0 scalar) whose rotationFromQuaternion is `m` (the transposed form).
void quaternionOf(const double m[3][3], double q[4]) {
    // r is the usual rotation matrix: the transpose of m.
    auto r = [&](int i, int j) { return m[j][i]; };
    // The branches pick the largest of the trace and the diagonal entries as the base for s, which
    // keeps the divisor away from zero. The identity has trace 3, so s is 4 and q is (1, 0, 0, 0).
    // A half turn about z has the diagonal -1, -1, 1 and trace -1; the last branch then gives s =
    // 4 and q = (0, 0, 0, 1), where the first would divide by zero.
    const double trace = r(0, 0) + r(1, 1) + r(2, 2);
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q[0] = s / 4;
        q[1] = (r(2, 1) - r(1, 2)) / s;
        q[2] = (r(0, 2) - r(2, 0)) / s;
        q[3] = (r(1, 0) - r(0, 1)) / s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
        q[0] = (r(2, 1) - r(1, 2)) / s;
        q[1] = s / 4;
        q[2] = (r(0, 1) + r(1, 0)) / s;
        q[3] = (r(0, 2) + r(2, 0)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        const double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
        q[0] = (r(0, 2) - r(2, 0)) / s;
        q[1] = (r(0, 1) + r(1, 0)) / s;
        q[2] = s / 4;
        q[3] = (r(1, 2) + r(2, 1)) / s;
    } else {
        const double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
        q[0] = (r(1, 0) - r(0, 1)) / s;
        q[1] = (r(0, 2) + r(2, 0)) / s;
        q[2] = (r(1, 2) + r(2, 1)) / s;
        q[3] = s / 4;
    }
}

// The four rotation values the body keeps for a rotation.
void rawRotationOf(const double m[3][3], bool threeD, OdInt32 raw[4]) {
    // These are the values stored in 2D, where the third row and column are ignored; in 3D the
    // quaternion overwrites them.
    double v[4] = {m[0][0], m[0][1], m[1][0], m[1][1]};
    if (threeD) quaternionOf(m, v);
    // toLong clamps, so a matrix entry above 1.0 in a 2D record is stored as 2147483647.
    for (int i = 0; i < 4; ++i) raw[i] = toLong(v[i] * kRotationScale);
}

// Ends at the first zero byte or after width bytes, so a field that is filled completely needs no
// closing zero.
OdString fixedText(const OdUInt8* p, int width) {
    OdString text;
    for (int i = 0; i < width && p[i]; ++i) text += OdChar(p[i]);
    return text;
}

// A text as one byte a character (codes above 255 become '?').
void putText(std::vector<OdUInt8>& out, const OdString& text) {
    for (int i = 0; i < text.getLength(); ++i) {
        const OdChar c = text.getAt(i);
        // A zero character also becomes '?', because the decoder takes a zero byte as the end of
        // the text and would shift the texts after it.
        out.push_back(c > 0 && c < 256 ? OdUInt8(c) : OdUInt8('?'));
    }
    // An empty text still leaves its closing zero. decodeTexts expects one zero-terminated string
    // for each presence bit that is set, so leaving it out would hand the next text to the wrong
    // slot.
    out.push_back(0);
}

// Always writes exactly width bytes: a longer text is cut and a shorter one filled up with zeros,
// so the fields after it keep their place.
void putFixedText(CIsffOutStream& out, const OdString& text, int width) {
    for (int i = 0; i < width; ++i) {
        const OdChar c = i < text.getLength() ? text.getAt(i) : OdChar(0);
        out.writeByte(c < 256 ? OdUInt8(c) : OdUInt8('?'));
    }
}

// A terminator's cell name as the Radix-50 decoder gives it: up to its first zero character,
// trailing blanks removed.
void cellNameOf(OdUInt32 value, char name[8]) {
    // Radix-50 packs three characters into 16 bits, so a 32-bit value gives six characters, and
    // the eight bytes of name leave room for the closing zero that later string calls need.
    const OdString text = decodeRad50(value);
    std::memset(name, 0, 8);
    int n = 0;
    for (int i = 0; i < text.getLength() && text.getAt(i); ++i) name[n++] = char(text.getAt(i));
    while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
}

OdUInt32 symbolLong(const OdUInt8 s[4]) { return longAt(s); }

// Valid indexes run from 0 to count - 1, so with an empty list any index throws.
void checkIndex(int index, std::size_t count) {
    if (index < 0 || std::size_t(index) >= count) throw OdError_InvalidIndex();
}

// The block layouts the decoder reads (contents after the two header bytes).
constexpr OdUInt32 kTerminatorsLayout = 18;
// Two longs of 4 bytes, a word that is skipped and two names of 2 bytes: 4 + 4 + 2 + 2 + 2 = 14.
// With the two header bytes this is the 16 bytes the encoder announces as a length of 8.
constexpr OdUInt32 kUnitsLayout = 14;
// One word and one long, which is a length byte of 4 once the two header bytes are added.
constexpr OdUInt32 kTerminatorSymbologyLayout = 6;

// Bytes of a known block type with its required length byte; 0 for the others.
OdUInt32 requiredLength(OdUInt8 type) {
    // The length byte counts 16-bit words including the header, so 16 stands for 32 bytes. Types
    // 2, 9 and 11 also give 0 here, but decodeBlocks reads those by their fixed layouts and does
    // not use the result for them.
    switch (type) {
        case 1: return 16;
        case 3:
        case 4:
        case 7: return 2;
        case 5:
        case 6:
        case 8: return 4;
        default: return 0;
    }
}

}  // namespace

// ---- construction ----

CIsffDimension::CIsffDimension(OdUInt16 word) : CIsffRawElement(word) {}

CIsffDimension::CIsffDimension() : CIsffRawElement(OdUInt16(0x2101)) {
    properties = 3;
    spareByte1 = 4;
    auxByte = 1;
    formatCodeA = 130;
    formatCodeB = 130;
    displayFlags = 0x00E1;
    flagsA = 0xA0200000u;
    // Puts the value 1 in each of the three-bit fields at bits 16, 19, 22 and 25, which getFlags
    // returns at flag bits 29, 32, 35 and 38. Bit 31 is clear, so flag 47 reads as set.
    flagsB = 0x02490000u;
    // Must come last, so that the body and the attribute index describe the defaults set above.
    refreshBody();
}

bool CIsffDimension::getAssociationId(OdInt32& id) {
    // The id is written in both cases; the caller gets 0 along with the false result.
    id = OdInt32(associationId);
    return associationId != 0;  // 0: the dimension carries none
}

void CIsffDimension::setAssociationId(OdInt32 id) {
    // The copy has to be taken before the first change, since refreshOrRestore puts back exactly
    // what it holds. The other setters follow the same pattern.
    const CIsffDimensionFields before = *this;
    associationId = OdUInt32(id);
    refreshOrRestore(before);
}

// ---- the interface ----

void CIsffDimension::getTextInfo(DG_DIM_TEXT_INFO& out) const {
    out.textValue1 = textValue1;
    out.textValue2 = textValue2;
    out.textCode1 = textCode1;
    out.textCode2 = textCode2;
    // The text flags are gathered from three places: flagsA, flagsB and textFlagsByte. For example
    // a value of 2 in flagsA bits 25 and 26 lands in bits 2 and 3 of the result and adds 8.
    OdUInt32 f = 0;
    f = placed(f, 0, 2, bits(flagsA, 17, 2));
    f = placed(f, 2, 2, bits(flagsA, 25, 2));
    f = placed(f, 4, 1, bits(flagsA, 2, 1));
    f = placed(f, 5, 4, bits(textFlagsByte, 0, 4));
    f = placed(f, 9, 1, bits(textFlagsByte, 5, 1));
    f = placed(f, 10, 1, bits(textFlagsByte, 6, 1));
    f = placed(f, 11, 1, bits(flagsA, 4, 1));
    f = placed(f, 12, 2, bits(flagsB, 8, 2));
    out.textFlags = f;
}

void CIsffDimension::setTextInfo(const DG_DIM_TEXT_INFO& in) {
    const CIsffDimensionFields before = *this;
    textValue1 = in.textValue1;
    textValue2 = in.textValue2;
    textCode1 = in.textCode1;
    textCode2 = in.textCode2;
    // The exact reverse of the packing in getTextInfo; bits 14 and up of the caller's flags are
    // ignored.
    const OdUInt32 f = in.textFlags;
    flagsA = placed(flagsA, 17, 2, bits(f, 0, 2));
    flagsA = placed(flagsA, 25, 2, bits(f, 2, 2));
    flagsA = placed(flagsA, 2, 1, bits(f, 4, 1));
    // Bit 4 of flagsA is also flag 57 of the 64-bit flag set, so this call and setFlags change the
    // same bit and the later one wins.
    flagsA = placed(flagsA, 4, 1, bits(f, 11, 1));
    // Starting from the stored byte keeps its bits 4 and 7, which have no place in the caller's
    // flags.
    OdUInt32 t = textFlagsByte;
    t = placed(t, 0, 4, bits(f, 5, 4));
    t = placed(t, 5, 1, bits(f, 9, 1));
    t = placed(t, 6, 1, bits(f, 10, 1));
    textFlagsByte = OdUInt8(t);
    flagsB = placed(flagsB, 8, 2, bits(f, 12, 2));
    refreshOrRestore(before);
}

// The returned reference is to the record's own point, so it must not be held across a change of
// the point list. The mask is a rearranged view of the point's flags in the layout setPoint takes.
const DG_DIM_POINT& CIsffDimension::getPoint(int index, OdUInt32& mask) const {
    checkIndex(index, points.size());
    const DG_DIM_POINT& p = points[std::size_t(index)];
    const OdUInt32 pf = p.pointFlags;
    const OdUInt32 j = bits(pf, 6, 2);
    // Folds bits 6 and 7 and bit 14 into one code from 0 to 4. With bit 14 clear, 0, 1 and 2 stand
    // for themselves and 3 becomes 4; with bit 14 set, 2 becomes 3 and the other values become 2.
    const OdUInt32 code = (pf & 0x4000) ? (j == 2 ? 3u : 2u) : (j == 3 ? 4u : j);
    OdUInt32 m = bits(pf, 0, 2);
    m = placed(m, 2, 6, bits(pf, 8, 6));
    // Flag bits 5 and 4 change order on the way: bit 5 goes to mask bit 8 and bit 4 to mask bit 9.
    m = placed(m, 8, 1, bits(pf, 5, 1));
    m = placed(m, 9, 1, bits(pf, 4, 1));
    m = placed(m, 10, 3, code);
    mask = m;
    return p;
}

void CIsffDimension::setPoint(int index, const DG_ASSOC_POINT& point, OdUInt32 mask) {
    const CIsffDimensionFields before = *this;
    checkIndex(index, points.size());
    DG_DIM_POINT& p = points[std::size_t(index)];
    // The cast assigns the base part alone, so the members that DG_DIM_POINT adds to it keep their
    // values.
    static_cast<DG_ASSOC_POINT&>(p) = point;
    // Bits 2, 3 and 15 have no counterpart in the mask and stay as stored.
    OdUInt32 pf = p.pointFlags;
    pf = placed(pf, 0, 2, bits(mask, 0, 2));
    pf = placed(pf, 8, 6, bits(mask, 2, 6));
    pf = placed(pf, 5, 1, bits(mask, 8, 1));
    pf = placed(pf, 4, 1, bits(mask, 9, 1));
    // Reverses the code computed in getPoint: code 3, for instance, stores 2 in bits 6 and 7 and
    // sets bit 14, while code 2 stores the same 2 with bit 14 clear.
    switch (bits(mask, 10, 3)) {
        case 0: pf = placed(placed(pf, 6, 2, 0), 14, 1, 0); break;
        case 1: pf = placed(placed(pf, 6, 2, 1), 14, 1, 0); break;
        case 2: pf = placed(placed(pf, 6, 2, 2), 14, 1, 0); break;
        case 3: pf = placed(placed(pf, 6, 2, 2), 14, 1, 1); break;
        case 4: pf = placed(placed(pf, 6, 2, 3), 14, 1, 0); break;
        default: break;  // 5-7 keep the stored justification
    }
    p.pointFlags = OdUInt16(pf);
    // Without this the encoder would copy the twelve bytes read from the file and the new point
    // would be lost from the body.
    if (std::size_t(index) < rawPoints.size()) rawPoints[std::size_t(index)].kept = false;
    refreshOrRestore(before);
}

void CIsffDimension::getPointTexts(int index, DG_DIM_POINT_TEXTS& out) const {
    checkIndex(index, points.size());
    // The presence bits decide, not the stored strings: a text whose bit is clear is returned as
    // empty even if pointTexts still holds one.
    const OdUInt16 pf = points[std::size_t(index)].pointFlags;
    for (int t = 0; t < 6; ++t)
        out.texts[t] = (pf >> (8 + t)) & 1 ? pointTexts[std::size_t(index)].texts[t] : OdString();
}

void CIsffDimension::setPointTexts(int index, const DG_DIM_POINT_TEXTS& in) {
    checkIndex(index, points.size());
    const CIsffDimensionFields before = *this;
    // The presence bits in the point's flags are not touched here. A text whose bit is clear stays
    // in memory but is neither written to the body nor returned by getPointTexts; setPoint sets
    // those bits through mask bits 2 to 7.
    pointTexts[std::size_t(index)] = in;
    refreshOrRestore(before);
}

void CIsffDimension::setKind(int value) {
    const CIsffDimensionFields before = *this;
    // Only the low eight bits fit the record's byte, so 300 is stored as 44.
    kind = OdUInt8(value & 0xFF);
    refreshOrRestore(before);
}

double CIsffDimension::getPointOffset(int index) const {
    checkIndex(index, points.size());
    return points[std::size_t(index)].offset;
}

void CIsffDimension::setGeometry(const double values[9]) {
    const CIsffDimensionFields before = *this;
    for (int i = 0; i < 9; ++i) geometry[std::size_t(i)] = values[i];
    refreshOrRestore(before);
}

void CIsffDimension::setPointCount(int count) {
    const CIsffDimensionFields before = *this;
    // The element keeps its point count in a byte: more points could not be written back.
    if (count < 0 || count > 255) throw OdError(eInvalidInput, OdString(u"a dimension holds 0 to 255 points"));
    // The three lists run in parallel under one index, so they must be resized together. Shrinking
    // drops the points at the end with their texts and raw bytes.
    points.resize(std::size_t(count));
    pointTexts.resize(std::size_t(count));
    rawPoints.resize(std::size_t(count));
    refreshOrRestore(before);
}

void CIsffDimension::setSecondaryUnitName(const OdString& name) {
    const CIsffDimensionFields before = *this;
    // The record has two bytes for this name, so "inch" is kept as "in" and the field agrees with
    // what the body can hold.
    secondaryUnitName = name.left(2);
    refreshOrRestore(before);
}

void CIsffDimension::setAuxByte(int value) {
    const CIsffDimensionFields before = *this;
    auxByte = OdUInt8(value & 0xFF);
    refreshOrRestore(before);
}

void CIsffDimension::setPointOffset(int index, double offset) {
    const CIsffDimensionFields before = *this;
    checkIndex(index, points.size());
    points[std::size_t(index)].offset = offset;
    refreshOrRestore(before);
}

void CIsffDimension::setAltSymbology(OdUInt16 value) {
    const CIsffDimensionFields before = *this;
    altSymbology = value;
    refreshOrRestore(before);
}

void CIsffDimension::setRotation(const double m[3][3]) {
    const CIsffDimensionFields before = *this;
    // In a 2D record the field takes the whole matrix, but just its upper left 2x2 part reaches
    // the body.
    std::memcpy(rotation, m, sizeof rotation);
    refreshOrRestore(before);
}

void CIsffDimension::setScaleFactor(double value) {
    const CIsffDimensionFields before = *this;
    scaleFactor = value;
    refreshOrRestore(before);
}

void CIsffDimension::getFlags(OdUInt64& out) const {
    OdUInt64 f = 0;
    for (const FlagField& field : kFlagFields) {
        // Bits that no entry names come out as 0, apart from 47 and 55, which are added after the
        // loop.
        const OdUInt32 word = field.from == kW ? displayFlags : field.from == kA ? flagsA : flagsB;
        f |= OdUInt64(bits(word, field.bit, field.width)) << field.flag;
    }
    if (!(flagsB & 0x80000000u)) f |= OdUInt64(1) << 47;
    // Bit 14 alone decides here, although setFlags writes bits 13 and 14 together; a record read
    // with just bit 13 set reports flag 55 as clear.
    if (flagsB & (1u << 14)) f |= OdUInt64(1) << 55;
    out = f;
}

void CIsffDimension::setFlags(OdUInt64 f) {
    const CIsffDimensionFields before = *this;
    // A 32-bit copy, because the loop needs one reference type for the three words. The table goes
    // no higher than display bit 15, so the cast back to 16 bits loses nothing.
    OdUInt32 w = displayFlags;
    for (const FlagField& field : kFlagFields) {
        const OdUInt32 value = OdUInt32(f >> field.flag) & ((1u << field.width) - 1u);
        OdUInt32& word = field.from == kW ? w : field.from == kA ? flagsA : flagsB;
        // Bits of the three words that the table does not name, such as those of the text info,
        // keep their values.
        word = placed(word, field.bit, field.width, value);
    }
    displayFlags = OdUInt16(w);
    // Flag 47 is stored inverted: setting the flag clears bit 31 of flagsB.
    flagsB = placed(flagsB, 31, 1, (f >> 47) & 1 ? 0u : 1u);
    const OdUInt32 b55 = OdUInt32(f >> 55) & 1u;
    flagsB = placed(placed(flagsB, 13, 1, b55), 14, 1, b55);
    refreshOrRestore(before);
}

void CIsffDimension::setFormatCodeA(int value) {
    const CIsffDimensionFields before = *this;
    formatCodeA = OdUInt8(value & 0xFF);
    refreshOrRestore(before);
}

void CIsffDimension::setFormatCodeB(int value) {
    const CIsffDimensionFields before = *this;
    formatCodeB = OdUInt8(value & 0xFF);
    refreshOrRestore(before);
}

void CIsffDimension::getOptions(DG_DIM_OPTIONS& out) const {
    // The reset comes first so that options whose mask bit is clear read as defaults, not as what
    // the caller's structure or the record last held.
    out = DG_DIM_OPTIONS();
    out.optionMask = optionMask;
    if (optionMask & dgn7::kDimTolerance) {
        std::memcpy(out.toleranceValues, toleranceValues, sizeof toleranceValues);
        std::memcpy(out.toleranceBytes, toleranceBytes, sizeof toleranceBytes);
    }
    if (optionMask & dgn7::kDimPrefixSymbol) std::memcpy(out.prefixSymbol, prefixSymbol, 2);
    if (optionMask & dgn7::kDimSuffixSymbol) std::memcpy(out.suffixSymbol, suffixSymbol, 2);
    if (optionMask & dgn7::kDimPrefixCell) out.prefixCellName = decodeRad50(prefixCellName);
    if (optionMask & dgn7::kDimSuffixCell) out.suffixCellName = decodeRad50(suffixCellName);
    if (optionMask & dgn7::kDimDiameterSymbol) std::memcpy(out.diameterSymbol, diameterSymbol, 2);
    if (optionMask & dgn7::kDimPrefixSuffixChars) std::memcpy(out.prefixSuffixChars, prefixSuffixChars, 4);
    if (optionMask & dgn7::kDimTerminatorSymbology) {
        out.terminatorSymbologyWord = terminatorSymbologyWord;
        out.terminatorSymbology = terminatorSymbology;
    }
    if (optionMask & dgn7::kDimTerminators)
        for (int k = 0; k < 4; ++k) out.terminators[k] = terminators[k];
    if (optionMask & dgn7::kDimUnits) {
        out.unitsSubPerMaster = unitsSubPerMaster;
        out.unitsUorPerSub = unitsUorPerSub;
        out.unitsMasterName = unitsMasterName;
        out.unitsSubName = unitsSubName;
    }
}

void CIsffDimension::setOptions(const DG_DIM_OPTIONS& in) {
    const CIsffDimensionFields before = *this;
    // The mask does two jobs: it selects the values taken from the caller and then replaces the
    // record's mask as a whole. An option not named loses its block in the body, while its field
    // values stay in the record unseen.
    const OdUInt16 m = in.optionMask;
    if (m & dgn7::kDimTolerance) {
        std::memcpy(toleranceValues, in.toleranceValues, sizeof toleranceValues);
        std::memcpy(toleranceBytes, in.toleranceBytes, sizeof toleranceBytes);
    }
    if (m & dgn7::kDimPrefixSymbol) std::memcpy(prefixSymbol, in.prefixSymbol, 2);
    if (m & dgn7::kDimSuffixSymbol) std::memcpy(suffixSymbol, in.suffixSymbol, 2);
    if (m & dgn7::kDimPrefixCell) encodeRad50(in.prefixCellName, prefixCellName);
    if (m & dgn7::kDimSuffixCell) encodeRad50(in.suffixCellName, suffixCellName);
    if (m & dgn7::kDimDiameterSymbol) std::memcpy(diameterSymbol, in.diameterSymbol, 2);
    if (m & dgn7::kDimPrefixSuffixChars) std::memcpy(prefixSuffixChars, in.prefixSuffixChars, 4);
    if (m & dgn7::kDimTerminatorSymbology) {
        terminatorSymbologyWord = in.terminatorSymbologyWord;
        terminatorSymbology = in.terminatorSymbology;
    }
    if (m & dgn7::kDimTerminators)
        for (int k = 0; k < 4; ++k) {
            terminators[k] = in.terminators[k];
            // The terminator block packs the four kinds into one word at three bits apiece, so a
            // larger value has to be cut here to match what is written.
            terminators[k].kind &= 7;
            // Forces an end to the name, because the encoder later builds a string from it up to
            // the first zero.
            terminators[k].cellName[7] = 0;
        }
    // The units are never taken from the caller: a mask naming them keeps the record's.
    optionMask = m;
    // Naming the units in the mask writes a units block from the values already held; leaving them
    // out drops the block.
    refreshOrRestore(before);
}

// ---- reading ----

namespace {

// The byte cursor of the decoder over the element's bytes after its display header.
struct Cursor {
    const OdUInt8* data;
    OdUInt32 size;
    OdUInt32 at = 0;
    bool has(OdUInt32 n) const { return at <= size && size - at >= n; }
    // Advances without a bounds check, so the room must be tested first. decodeDimension does so
    // through its count of points held, decodeBlocks through its layout test.
    const OdUInt8* take(OdUInt32 n) {
        const OdUInt8* p = data + at;
        at += n;
        return p;
    }
};

// Appends, so several findings in one element end up in a single text separated by semicolons.
void noteDamage(CIsffDimension& r, const OdString& what) {
    if (!r.damage.isEmpty()) r.damage += u"; ";
    r.damage += what;
}

// The option blocks, up to `count` of them and never past `end`.
void decodeBlocks(CIsffDimension& r, Cursor& c, OdUInt32 end, int count, double uorScale) {
    for (int i = 0; i < count; ++i) {
        if (c.at >= end) return;
        // Tested before the two header bytes are read; it also keeps the subtraction of 2 further
        // down from wrapping.
        if (end - c.at < 2) {
            noteDamage(r, OdString(u"an option block cut by the element's end"));
            c.at = end;
            return;
        }
        const OdUInt32 start = c.at;
        const OdUInt8 m = c.data[start];
        const OdUInt8 t = c.data[start + 1];
        if (m == 0) {
            // A block of no length cannot be stepped over: the blocks end here.
            noteDamage(r, OdString(u"an option block of length 0"));
            c.at = end;
            return;
        }
        // The length byte counts 16-bit words with the header included: a length of 4 is a block
        // of 8 bytes, of which 6 are contents.
        const OdUInt32 blockBytes = 2u * m;
        OdUInt32 layout = blockBytes - 2;
        // These three types are read by a fixed layout whatever their length byte says, and the
        // cursor moves on by that layout. A terminator block thus always takes 2 + 18 = 20 bytes.
        // The other types are stepped over by their length byte.
        const bool byLayout = t == 2 || t == 9 || t == 11;
        if (t == 2) layout = kTerminatorsLayout;
        if (t == 9) layout = kUnitsLayout;
        if (t == 11) layout = kTerminatorSymbologyLayout;
        if (end - start - 2 < layout || (!byLayout && end - start < blockBytes)) {
            OdString text;
            text.format(u"option block %d (type %d) runs past the element's end: left out", i, int(t));
            noteDamage(r, text);
            c.at = end;
            return;
        }
        c.at = start + 2;
        const OdUInt32 need = requiredLength(t);
        if (!byLayout && (need == 0 || need != m)) {
            // Unknown, or known with another length: stepped over, kept for the encoder.
            r.keptBlocks.emplace_back(c.data + start, c.data + start + blockBytes);
            c.at = start + blockBytes;
            continue;
        }
        const OdUInt8* p = c.take(layout);
        switch (t) {
            case 1:
                // The contents start with a word that is skipped, then come six integers at bytes
                // 2 to 25. If the type occurs twice, the later block replaces the values of the
                // earlier one.
                for (int k = 0; k < 6; ++k) r.toleranceValues[k] = nativeAt(p + 2 + 4 * k) / uorScale;
                r.toleranceBytes[0] = p[26];
                r.toleranceBytes[1] = p[28];
                r.toleranceBytes[2] = p[29];
                r.optionMask |= dgn7::kDimTolerance;
                break;
            case 2: {
                const OdUInt16 kinds = load_le16(p);
                for (int k = 0; k < 4; ++k) {
                    DG_DIM_TERMINATOR& term = r.terminators[k];
                    // Clears the whole terminator first, so that a cell name left by an earlier
                    // block does not survive when the new kind is not 2.
                    term = DG_DIM_TERMINATOR();
                    // Three bits for each terminator from the low end: a word of 0x0012 gives kind
                    // 2 to the first and second terminators and 0 to the others.
                    term.kind = bits(kinds, 3 * k, 3);
                    // The four bytes as they lie in the file; a cell's name decoded from them.
                    std::memcpy(term.symbol, p + 2 + 4 * k, 4);
                    if (term.kind == 2) cellNameOf(symbolLong(term.symbol), term.cellName);
                }
                r.optionMask |= dgn7::kDimTerminators;
                break;
            }
            case 3:
                std::memcpy(r.prefixSymbol, p, 2);
                r.optionMask |= dgn7::kDimPrefixSymbol;
                break;
            case 4:
                std::memcpy(r.suffixSymbol, p, 2);
                r.optionMask |= dgn7::kDimSuffixSymbol;
                break;
            case 5:
                // Skips the leading word, which the encoder writes as 0.
                r.prefixCellName = longAt(p + 2);
                r.optionMask |= dgn7::kDimPrefixCell;
                break;
            case 6:
                r.suffixCellName = longAt(p + 2);
                r.optionMask |= dgn7::kDimSuffixCell;
                break;
            case 7:
                std::memcpy(r.diameterSymbol, p, 2);
                r.optionMask |= dgn7::kDimDiameterSymbol;
                break;
            case 8:
                std::memcpy(r.prefixSuffixChars, p + 2, 4);
                r.optionMask |= dgn7::kDimPrefixSuffixChars;
                break;
            case 9:
                r.unitsSubPerMaster = longAt(p);
                r.unitsUorPerSub = longAt(p + 4);
                r.unitsMasterName = fixedText(p + 10, 2);
                r.unitsSubName = fixedText(p + 12, 2);
                r.optionMask |= dgn7::kDimUnits;
                break;
            case 11:
                r.terminatorSymbologyWord = load_le16(p);
                // The file holds this long with its top bit inverted; the encoder applies the same
                // exclusive or on the way out. A stored 0x80000005 reads as 5. flagsA and flagsB
                // are kept in the same manner.
                r.terminatorSymbology = longAt(p + 2) ^ 0x80000000u;
                r.optionMask |= dgn7::kDimTerminatorSymbology;
                break;
            default: break;
        }
    }
}

// The texts of each point from the text area (`c` at its start, the area up to the element's
// end). A text that does not lie inside the area leaves that point's texts empty.
void decodeTexts(CIsffDimension& r, const Cursor& c) {
    const OdUInt8* area = c.data + c.at;
    // The caller has checked that the cursor lies before the end, so this unsigned difference
    // cannot wrap.
    const OdUInt32 size = c.size - c.at;
    for (std::size_t i = 0; i < r.points.size(); ++i) {
        const DG_DIM_POINT& p = r.points[i];
        // An offset of 0xFFFF marks a point without texts, and 0x3F00 covers the six presence
        // bits.
        if (p.textOffset == 0xFFFF || !(p.pointFlags & 0x3F00)) continue;
        OdUInt32 at = p.textOffset;
        DG_DIM_POINT_TEXTS texts;
        bool whole = true;
        for (int t = 0; t < 6 && whole; ++t) {
            // Texts that are absent take up no bytes, so the position stays put. With flags 0x0500
            // and an area of "AB", zero, "C", zero, the first text is "AB" and the third is "C".
            if (!((p.pointFlags >> (8 + t)) & 1)) continue;
            const OdUInt32 from = at;
            while (at < size && area[at]) ++at;
            // Reached when the offset lies outside the area or when a text has no closing zero
            // inside it.
            if (at >= size) {
                whole = false;
                break;
            }
            texts.texts[t] = fixedText(area + from, int(at - from));
            ++at;
        }
        // The texts are collected in a local and stored only when complete, so a damaged point
        // never shows some of its texts without the others. The remaining points are still read.
        if (whole) {
            r.pointTexts[i] = texts;
        } else {
            OdString text;
            text.format(u"the texts of point %d lie past the element's end: left out", int(i));
            noteDamage(r, text);
        }
    }
}

}  // namespace

// Damaged bytes do not fail the reading: the caller gets a record with whatever could be decoded
// and a description in damage.
std::unique_ptr<CRecHeader> readDimensionRecord(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<CIsffDimension>(word);
    readDimension(stream, *record);
    return record;
}

void readDimension(CIsffInStream& stream, CIsffDimension& record) {
    stream.readDispHeader(record);
    record.body.clear();
    stream.readRestOfElement(record.body);
    // Works on record.body, so the body has to be filled first.
    decodeDimension(record, stream.is3d, stream.uorScale);
}

void decodeDimension(CIsffDimension& r, bool threeD, double uorScale) {
    // The scale is a divisor below. Written as a negated comparison, the test also catches a value
    // that is no number.
    if (!(uorScale > 0) || !std::isfinite(uorScale)) uorScale = 1.0;
    r.threeD = threeD;
    // Clears what an earlier decoding left, because the steps below append to these lists and add
    // bits to the mask. Without it a second run would mix two elements.
    r.damage = OdString();
    r.points.clear();
    r.pointTexts.clear();
    r.rawPoints.clear();
    r.keptBlocks.clear();
    r.optionMask = 0;
    r.pointsClaimed = 0;
    const OdUInt32 size = OdUInt32(r.body.size());
    // The fixed part as the element's data holds it, before its linkages; what it lacks stays zero,
    // so no linkage byte is read as a field.
    const OdUInt32 links = OdUInt32(r.attributeBytes.size());
    const OdUInt32 dataBytes = size > links ? size - links : 0;
    OdUInt8 f[dgn7::kDimFixedBytes] = {};
    // The copy goes into a zeroed buffer, so the field reads below can use fixed offsets without
    // testing the length one by one.
    std::memcpy(f, r.body.getPtr(), dataBytes < dgn7::kDimFixedBytes ? dataBytes : dgn7::kDimFixedBytes);
    if (dataBytes < dgn7::kDimFixedBytes) noteDamage(r, OdString(u"the element ends inside its fixed part"));

    r.scaleFactor = decodeVaxDouble(f);
    r.spareWord = load_le16(f + 8);
    r.spareByte1 = f[10];
    r.kind = f[11];
    r.auxByte = f[12];
    const int pointCount = f[13];
    const int blockCount = load_le16(f + 14);
    r.altSymbology = load_le16(f + 16);
    r.secondaryUnitName = fixedText(f + 18, 2);
    r.textValue1 = nativeAt(f + 20) / uorScale;
    r.textValue2 = nativeAt(f + 24) / uorScale;
    r.textCode1 = f[28];
    r.textCode2 = f[29];
    r.textFlagsByte = f[30];
    r.spareByte2 = f[31];
    r.formatCodeB = f[32];
    r.formatCodeA = f[33];
    r.displayFlags = load_le16(f + 34);
    for (int i = 0; i < 9; ++i) r.geometry[std::size_t(i)] = nativeAt(f + 36 + 4 * i) / uorScale;
    // The stored top bit is inverted: 0x20200000 in the file becomes 0xA0200000 here.
    r.flagsA = longAt(f + 72) ^ 0x80000000u;
    r.flagsB = longAt(f + 76) ^ 0x80000000u;
    // Taken only when its four bytes are complete. Half an id would be a wrong but nonzero number,
    // and getAssociationId treats any nonzero value as an association.
    r.associationId = dataBytes >= 84 ? longAt(f + 80) : 0;
    OdInt32 raw[4];
    for (int i = 0; i < 4; ++i) raw[i] = nativeAt(f + 84 + 4 * i);
    rotationOf(raw, threeD, r.rotation);
    if (dataBytes < dgn7::kDimFixedBytes) return;

    // The data end before the linkages: points and blocks lie before it, the texts run on to
    // the element's end.
    const OdUInt32 linkages = OdUInt32(r.attributeBytes.size());
    const OdUInt32 dataEnd = size > linkages ? size - linkages : 0;
    // The cursor spans the whole element, not just the data before the linkages, since the texts
    // may run on to its end. Points and blocks are held back by dataEnd instead.
    Cursor c{r.body.getPtr(), size, dgn7::kDimFixedBytes};
    r.pointsClaimed = pointCount;
    const OdUInt32 room = dataEnd > c.at ? (dataEnd - c.at) / dgn7::kDimPointBytes : 0;
    // With 5 points claimed and 50 bytes left, the 20-byte points leave room for 2, so 2 are read
    // and the remaining 10 bytes are not used.
    const int held = OdUInt32(pointCount) <= room ? pointCount : int(room);
    if (held < pointCount) {
        OdString text;
        text.format(u"%d points claimed, the element holds %d", pointCount, held);
        noteDamage(r, text);
    }
    r.points.resize(std::size_t(held));
    r.pointTexts.resize(std::size_t(held));
    r.rawPoints.resize(std::size_t(held));
    const auto* vertices = dynamic_cast<CVertexAttrib*>(findLinkage(r.attributes, dgn7::kVertexLinkage));
    // The loop below indexes the fractions by point, so a shorter linkage is dropped whole rather
    // than applied to some of the points.
    if (vertices && vertices->fractions.size() < held) {
        noteDamage(r, OdString(u"a vertex linkage with fewer entries than points: its fractions left out"));
        vertices = nullptr;
    }
    for (int i = 0; i < held; ++i) {
        const OdUInt8* e = c.take(dgn7::kDimPointBytes);
        DG_DIM_POINT& p = r.points[std::size_t(i)];
        p.offset = nativeAt(e + 12) / uorScale;
        p.textOffset = load_le16(e + 16);
        p.pointFlags = load_le16(e + 18);
        // The low two flag bits hold the mode: 1 marks an associated point, and 2 makes the vertex
        // fractions relative to the first entry.
        const int mode = p.pointFlags & 3;
        decodeAssociationPoint(e, mode == 1, uorScale, p);
        // Keeps the first twelve bytes as they lie in the file, so that a point nobody changes is
        // written back without passing through floating point.
        std::memcpy(r.rawPoints[std::size_t(i)].bytes.data(), e, 12);
        r.rawPoints[std::size_t(i)].kept = true;
        if (vertices) {
            const CVertexFraction& v = vertices->fractions[i];
            const CVertexFraction& first = vertices->fractions[0];
            // In mode 2 the entries after the first hold fractions that include the first one's.
            // With a first x of 1000 and a later x of 17383 the fraction is 16383 / 32767, about
            // 0.5. The first point takes its own value undiminished.
            const bool relative = mode == 2 && i > 0;
            const OdGeVector3d fraction((relative ? v.x - first.x : v.x) / 32767.0,
                                        (relative ? v.y - first.y : v.y) / 32767.0,
                                        (relative ? v.z - first.z : v.z) / 32767.0);
            p.point += fraction;
            // Remembered so that the encoder can take it off again. The linkage itself stays in
            // place and would otherwise be added twice on the next reading.
            r.rawPoints[std::size_t(i)].fraction = fraction;
        }
    }
    // When points are missing, the cursor does not stand at the start of the option blocks, and
    // point bytes would be read as block headers.
    if (held < pointCount) return;
    decodeBlocks(r, c, dataEnd, blockCount, uorScale);
    // After the blocks the cursor marks the start of the text area, from which the points' text
    // offsets count.
    if (c.at < size) decodeTexts(r, c);
}

// ---- writing ----

void encodeDimensionBody(CIsffOutStream& out, const CIsffDimension& r) {
    const double scale = out.scale;
    // The record holds the count in one byte, so points past the 255th are not written.
    const std::size_t count = r.points.size() > 255 ? 255 : r.points.size();
    // The texts first: their offsets go into the points.
    std::vector<OdUInt8> texts;
    // Filled with 0xFFFF, the mark decodeTexts skips, so points without texts need no further
    // step.
    std::vector<OdUInt16> offsets(count, 0xFFFF);
    for (std::size_t i = 0; i < count; ++i) {
        const OdUInt16 pf = r.points[i].pointFlags;
        if (!(pf & 0x3F00)) continue;
        // The offset is a 16-bit field with 0xFFFF reserved, so the last usable start is 0xFFFE.
        // The limit applies to where a point's texts begin, not to where they end.
        if (texts.size() >= 0xFFFF) throw OdError(eInvalidInput, OdString(u"dimension texts too long for the element"));
        offsets[i] = OdUInt16(texts.size());
        for (int t = 0; t < 6; ++t)
            if ((pf >> (8 + t)) & 1) putText(texts, i < r.pointTexts.size() ? r.pointTexts[i].texts[t] : OdString());
    }

    // The blocks in their order; the units block and those the record does not decode follow.
    struct Block {
        std::vector<OdUInt8> bytes;
        void byte(OdUInt8 v) { bytes.push_back(v); }
        void word(OdUInt16 v) {
            bytes.push_back(OdUInt8(v));
            bytes.push_back(OdUInt8(v >> 8));
        }
        void native(OdInt32 v) {
            for (int s = 0; s < 32; s += 8) bytes.push_back(OdUInt8(OdUInt32(v) >> s));
        }
        // The counterpart of longAt: the more significant word goes first, each word with its low
        // byte first.
        void v7long(OdUInt32 v) {
            word(OdUInt16(v >> 16));
            word(OdUInt16(v));
        }
    };
    std::vector<Block> blocks;
    // The length m is in 16-bit words with the header included and must match what is appended:
    // begin(4, 5) announces 8 bytes, two of header, two of zero and four of name. The reference is
    // good only until the next call, because growing the list may move its blocks.
    auto begin = [&](OdUInt8 m, OdUInt8 t) -> Block& {
        blocks.emplace_back();
        blocks.back().byte(m);
        blocks.back().byte(t);
        return blocks.back();
    };
    const OdUInt16 mask = r.optionMask;
    if (mask & dgn7::kDimPrefixCell) {
        Block& b = begin(4, 5);
        b.word(0);
        b.v7long(r.prefixCellName);
    }
    if (mask & dgn7::kDimSuffixCell) {
        Block& b = begin(4, 6);
        b.word(0);
        b.v7long(r.suffixCellName);
    }
    // Both symbols and cells are written when both were read, so that none is lost.
    if (mask & dgn7::kDimSuffixSymbol) {
        Block& b = begin(2, 4);
        b.byte(r.suffixSymbol[0]);
        b.byte(r.suffixSymbol[1]);
    }
    if (mask & dgn7::kDimPrefixSymbol) {
        Block& b = begin(2, 3);
        b.byte(r.prefixSymbol[0]);
        b.byte(r.prefixSymbol[1]);
    }
    if (mask & dgn7::kDimDiameterSymbol) {
        Block& b = begin(2, 7);
        b.byte(r.diameterSymbol[0]);
        b.byte(r.diameterSymbol[1]);
    }
    if (mask & dgn7::kDimPrefixSuffixChars) {
        Block& b = begin(4, 8);
        b.word(0);
        for (OdUInt8 ch : r.prefixSuffixChars) b.byte(ch);
    }
    if (mask & dgn7::kDimTerminatorSymbology) {
        Block& b = begin(4, 11);
        b.word(r.terminatorSymbologyWord);
        b.v7long(r.terminatorSymbology ^ 0x80000000u);
    }
    if (mask & dgn7::kDimTerminators) {
        // Ten words: the header, the kinds and four symbols of four bytes, 2 + 2 + 16 = 20 bytes.
        Block& b = begin(10, 2);
        OdUInt16 kinds = 0;
        for (int k = 0; k < 4; ++k) kinds = OdUInt16(kinds | ((r.terminators[k].kind & 7u) << (3 * k)));
        b.word(kinds);
        for (const DG_DIM_TERMINATOR& term : r.terminators) {
            if ((term.kind & 7u) == 2) {
                // The name read is written as it was read; a name set since is encoded.
                OdUInt32 value = symbolLong(term.symbol);
                char name[8];
                cellNameOf(value, name);
                if (std::strncmp(name, term.cellName, 8) != 0) encodeRad50(OdString(term.cellName), value);
                b.v7long(value);
            } else {
                for (OdUInt8 s : term.symbol) b.byte(s);
            }
        }
    }
    if (mask & dgn7::kDimTolerance) {
        Block& b = begin(16, 1);
        b.word(0);
        // Undoes the division made when reading: a value of 1.25 at a scale of 1000 is written as
        // 1250.
        for (double v : r.toleranceValues) b.native(toLong(v * scale));
        b.byte(r.toleranceBytes[0]);
        // The decoder skips this byte, but it must be written to keep the two after it at offsets
        // 28 and 29.
        b.byte(0);
        b.byte(r.toleranceBytes[1]);
        b.byte(r.toleranceBytes[2]);
    }
    if (mask & dgn7::kDimUnits) {
        Block& b = begin(8, 9);
        b.v7long(r.unitsSubPerMaster);
        b.v7long(r.unitsUorPerSub);
        b.word(0);
        for (const OdString* name : {&r.unitsMasterName, &r.unitsSubName})
            for (int i = 0; i < 2; ++i) {
                const OdChar ch = i < name->getLength() ? name->getAt(i) : OdChar(0);
                b.byte(ch < 256 ? OdUInt8(ch) : OdUInt8('?'));
            }
    }
    for (const auto& kept : r.keptBlocks) {
        blocks.emplace_back();
        blocks.back().bytes = kept;
    }
    // The record counts its blocks in a 16-bit word.
    if (blocks.size() > 0xFFFF) throw OdError(eInvalidInput, OdString(u"too many dimension option blocks"));

    // From here on the order of the calls is the file layout. It has to match the offsets in
    // decodeDimension, where formatCodeB at byte 32 comes before formatCodeA at byte 33.
    out.writeDouble(r.scaleFactor);
    out.writeWord(r.spareWord);
    out.writeByte(r.spareByte1);
    out.writeByte(r.kind);
    out.writeByte(r.auxByte);
    out.writeByte(OdUInt8(count));
    out.writeWord(OdUInt16(blocks.size()));
    out.writeWord(r.altSymbology);
    putFixedText(out, r.secondaryUnitName, 2);
    out.writeNativeLong(toLong(r.textValue1 * scale));
    out.writeNativeLong(toLong(r.textValue2 * scale));
    out.writeByte(r.textCode1);
    out.writeByte(r.textCode2);
    out.writeByte(r.textFlagsByte);
    out.writeByte(r.spareByte2);
    out.writeByte(r.formatCodeB);
    out.writeByte(r.formatCodeA);
    out.writeWord(r.displayFlags);
    for (double g : r.geometry) out.writeNativeLong(toLong(g * scale));
    out.writeLong(OdInt32(r.flagsA ^ 0x80000000u));
    out.writeLong(OdInt32(r.flagsB ^ 0x80000000u));
    out.writeLong(OdInt32(r.associationId));
    // The rotation as read unless it changed since (values over 2147483647 do not come back
    // exactly through the matrix).
    OdInt32 raw[4];
    // The body still holds the previous bytes at this point, because refreshBody replaces it only
    // after encoding. Byte 84 is where the four rotation values begin.
    const OdUInt8* kept = OdUInt32(r.body.size()) >= dgn7::kDimFixedBytes ? r.body.getPtr() + 84 : nullptr;
    bool same = false;
    if (kept) {
        for (int i = 0; i < 4; ++i) raw[i] = nativeAt(kept + 4 * i);
        double m[3][3];
        rotationOf(raw, r.threeD, m);
        // An exact comparison works because the field was filled by the same function from the
        // same integers. A matrix that differs in any bit is converted afresh.
        same = std::memcmp(m, r.rotation, sizeof m) == 0;
    }
    if (!same) rawRotationOf(r.rotation, r.threeD, raw);
    for (OdInt32 v : raw) out.writeNativeLong(v);

    for (std::size_t i = 0; i < count; ++i) {
        const DG_DIM_POINT& p = r.points[i];
        OdUInt8 record[12];
        if (i < r.rawPoints.size() && r.rawPoints[i].kept) {
            std::memcpy(record, r.rawPoints[i].bytes.data(), 12);
        } else {
            DG_DIM_POINT stored = p;
            // Takes off the fraction that reading added, on a copy so that the record's own point
            // stays complete.
            if (i < r.rawPoints.size()) stored.point -= r.rawPoints[i].fraction;
            const std::array<OdUInt8, 12> bytes =
                CIsffOutStream::writeAssociationPoint(stored, (p.pointFlags & 3) == 1, scale);
            std::memcpy(record, bytes.data(), 12);
        }
        out.writeBytes(record, 12);
        out.writeNativeLong(toLong(p.offset * scale));
        // The offset comes from the text area built above and not from p.textOffset, which may
        // describe an earlier layout.
        out.writeWord(offsets[i]);
        out.writeWord(p.pointFlags);
    }
    for (const Block& b : blocks) out.writeBytes(b.bytes.data(), OdUInt32(b.bytes.size()));
    if (!texts.empty()) out.writeBytes(texts.data(), OdUInt32(texts.size()));
    std::size_t total = dgn7::kDimFixedBytes + 20 * count + texts.size();
    for (const Block& b : blocks) total += b.bytes.size();
    // Elements are counted in 16-bit words. Two points and 3 bytes of text make 100 + 40 + 3 = 143
    // bytes, so one zero is added.
    if (total % 2) out.writeByte(0);
}

// Gives the setters an all-or-nothing result: either the fields and the body both change, or the
// caller gets the exception and the record is as before.
void CIsffDimension::refreshOrRestore(const CIsffDimensionFields& before) {
    try {
        refreshBody();
    } catch (const OdError&) {
        // The element cannot hold the new body: the record stays as it was, fields and body alike.
        static_cast<CIsffDimensionFields&>(*this) = before;
        throw;
    }
}

void CIsffDimension::refreshBody() {
    OdMemoryStreamPtr memory = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(memory)};
    out.is3d = threeD;
    encodeDimensionBody(out, *this);
    // The length of the new fields without linkages. With 36 bytes of header in front, 140 bytes
    // here and 24 of linkages, the words to follow are 200 / 2 - 2 = 98.
    const OdUInt64 data = memory->length();
    // The element's words to follow (a 16-bit count) must reach over the body and its linkages.
    if ((36 + data + attributeBytes.size()) / 2 - 2 > 0xFFFF)
        throw OdError(eInvalidInput, OdString(u"the dimension no longer fits an element"));
    OdArray<OdUInt8> bytes;
    bytes.resize(OdUInt32(data + attributeBytes.size()));
    memory->rewind();
    if (data) memory->getBytes(bytes.data(), OdUInt32(data));
    // The linkages go back directly behind the new data, where decodeDimension expects them when
    // it subtracts their size from the end.
    if (!attributeBytes.empty()) std::memcpy(bytes.data() + data, attributeBytes.getPtr(), attributeBytes.size());
    // Assigned only after encoding and the size test have passed, since both may throw and the
    // encoder needs the old bytes. The index below counts words from byte 32 of the element, so
    // 100 bytes of data after the 36-byte header give 104 / 2 = 52.
    body = bytes;
    // The linkages (or, without any, the element's end) follow the new fields.
    attributeIndex = OdUInt16((data + 4) / 2);
}
