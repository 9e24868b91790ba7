/*
 * Turns the bytes of a reference attachment into fields and back. On reading, the element's rest
 * is kept in body and decodeReference runs readFields over the part before the linkages. A setter
 * refuses an incomplete record, changes its field and calls refreshBody, which encodes the whole
 * body anew. encodeReferenceBody has to write the same order and widths that readFields reads, so
 * a change to one needs its match in the other. The dimension and divisor stored at decoding
 * decide the form and units of later encodings.
 */
#include "v7/reference_records.h"

#include <cmath>
#include <cstring>

#include "v7/out_stream.h"

namespace {

// What a writer of these records puts where the reader drops the display flags.
constexpr OdUInt8 kDisplayFlagBytes[16] = {0xFC, 0xB2, 0xFC, 0xB2, 0x7C, 0xB0, 0x7C, 0xB0,
                                           0x7C, 0xB2, 0x7C, 0xB2, 0x7C, 0xB2, 0x7C, 0xB2};
// An x and a y long of four bytes each.
constexpr OdUInt32 kClipPointBytes = 8;

OdString readText(CIsffInStream& in, int width) {
    OdString text;
    in.readFixedString({text, width});
    return text;
}

// One statement per coordinate fixes the reading order x, y, z; as arguments of one call they
// could be evaluated in any order.
OdGePoint3d readOrigin(CIsffInStream& in) {
    OdGePoint3d p;
    p.x = in.readScaledLong();
    p.y = in.readScaledLong();
    p.z = in.readScaledLong();
    return p;
}

// The fields in reading order; a read past the data throws, leaving the later fields as they
// were.
void readFields(CIsffInStream& in, CIsffReference& r) {
    // The stored length is kept beside the text and does not steer the reading, which goes by the
    // field's width. An odd length therefore goes back as it came.
    r.fileNameChars = OdInt16(in.readWord());
    r.fileName = readText(in, dgn7::kReferenceFileNameWidth);
    r.fileNumber = in.readByte();
    r.fileOptions = in.readWord();
    r.displayOptions = in.readWord();
    in.readBytes(r.displayFlags, sizeof r.displayFlags);
    for (int v = 0; v < 8; ++v) {
        OdUInt8 raw[8];
        in.readBytes(raw, sizeof raw);
        OdUInt64 mask = 0;
        // The lowest byte comes first on file, so the loop starts at the last one: bytes 01 02
        // followed by zeros give 0x0201.
        for (int i = 7; i >= 0; --i) mask = (mask << 8) | raw[i];
        r.levelMasks[v] = mask;
    }
    r.referenceOrigin = readOrigin(in);
    // Starting from the identity leaves the third row and column at 0, 0, 1 for a 2D record. The
    // local copy reaches the record only once the matrix is read whole, so a cut inside it leaves
    // the record's transformation untouched.
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (in.is3d) {
        in.readMatrix(m);
    } else {
        // The 2x2 part, then the bytes no field reads, kept for a re-encoding.
        in.readDouble(m[0][0]);
        in.readDouble(m[0][1]);
        in.readDouble(m[1][0]);
        in.readDouble(m[1][1]);
        // Four doubles and these 40 bytes fill the same 72 bytes as the nine doubles of 3D, so the
        // scale has the same offset in both forms.
        in.readBytes(r.matrixGap, sizeof r.matrixGap);
    }
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) r.transformation[row][c] = m[row][c];
    in.readDouble(r.scale);
    r.masterOrigin = readOrigin(in);
    r.logicalNameChars = OdInt16(in.readWord());
    r.logicalName = readText(in, dgn7::kReferenceLogicalNameWidth);
    r.descriptionChars = OdInt16(in.readWord());
    r.description = readText(in, dgn7::kReferenceDescriptionWidth);
    r.symbologyOverrides = in.readWord();
    for (int j = 0; j < dgn7::kReferenceLevels; ++j) r.levelSymbology[j] = in.readWord();
    in.readLong(r.tailLong);
    const OdInt16 count = OdInt16(in.readWord());
    r.storedClipCount = count;
    // A count the data cannot hold reads the points it does hold.
    const OdUInt64 room = in.bytesLeftInElement() / kClipPointBytes;
    // With a count of 5 and 27 bytes left there is room for 3 points: n becomes 3, the record is
    // marked as bounded with 5 kept in storedClipCount, and the last 3 bytes go to tailBytes. A
    // count of -1 gives no points and is marked too.
    OdUInt64 n = count < 0 ? 0 : OdUInt64(count);
    if (count < 0 || n > room) {
        r.clipCountBounded = true;
        if (n > room) n = room;
    }
    // No count is passed to the reading call, so the array gets its size first.
    r.clipPoints.resize(OdUInt32(n));
    in.readPoint2dArray(r.clipPoints);
    // Whatever follows the points before the linkages is kept for a re-encoding.
    r.tailBytes.resize(OdUInt32(in.bytesLeftInElement()));
    if (!r.tailBytes.empty()) in.readBytes(r.tailBytes.data(), r.tailBytes.size());
}

void writeTail(CIsffOutStream& out, const CIsffReference& r) {
    if (!r.tailBytes.empty()) out.writeBytes(r.tailBytes.getPtr(), r.tailBytes.size());
}

// Truncated as `truncatedInt32`, but an infinite value is 0.
OdInt32 clampedLong(double v) { return std::isfinite(v) ? truncatedInt32(v) : 0; }

}  // namespace

// Both arrays get their full size here because readFields assigns to their entries without growing
// them. The masks start with all 64 bits set, the symbology words at 0.
CIsffReference::CIsffReference(OdUInt16 word) : CIsffRawElement(word) {
    std::memcpy(displayFlags, kDisplayFlagBytes, sizeof displayFlags);
    levelMasks.resize(8, ~OdUInt64(0));
    levelSymbology.resize(dgn7::kReferenceLevels, 0);
}

// Row by row: m[5] is row 1, column 2. setTransformation takes the same layout.
void CIsffReference::getTransformation(double m[9]) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[3 * r + c] = transformation[r][c];
}

void CIsffReference::setFileFlag(bool on) {
    requireComplete();
    // Only bit 1 changes and the other options survive: the default 0x0076 becomes 0x0074 when
    // switched off.
    fileOptions = on ? OdUInt16(fileOptions | 0x0002) : OdUInt16(fileOptions & ~0x0002);
    refreshBody();
}

void CIsffReference::setDisplayFlag(bool on) {
    requireComplete();
    displayOptions = on ? OdUInt16(displayOptions | 0x0002) : OdUInt16(displayOptions & ~0x0002);
    refreshBody();
}

void CIsffReference::setDescription(const OdString& text) {
    requireComplete();
    description = text;
    // The encoder writes length and text separately and derives neither from the other, so both
    // have to change together.
    descriptionChars = OdInt16(text.getLength());
    refreshBody();
}

void CIsffReference::setFileName(const OdString& name) {
    requireComplete();
    fileName = name;
    fileNameChars = OdInt16(name.getLength());
    refreshBody();
}

void CIsffReference::setFileNumber(OdUInt8 number) {
    requireComplete();
    fileNumber = number;
    refreshBody();
}

void CIsffReference::setLogicalName(const OdString& name) {
    requireComplete();
    logicalName = name;
    logicalNameChars = OdInt16(name.getLength());
    refreshBody();
}

void CIsffReference::setMasterOrigin(const OdGePoint3d& origin) {
    requireComplete();
    masterOrigin = origin;
    refreshBody();
}

void CIsffReference::setReferenceOrigin(const OdGePoint3d& origin) {
    requireComplete();
    referenceOrigin = origin;
    refreshBody();
}

void CIsffReference::setTransformation(const double m[9]) {
    requireComplete();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) transformation[r][c] = m[3 * r + c];
    refreshBody();
}

void CIsffReference::setScale(double value) {
    requireComplete();
    scale = value;
    refreshBody();
}

OdUInt64 CIsffReference::getLevelMask(int view) const {
    if (view < 0 || view >= levelMasks.size()) throw OdError_InvalidIndex();
    return levelMasks[view];
}

// Any bit of a group raises its flag: 0x0108 gives colour and weight but no style, so the answer
// is false although two overrides are set.
bool CIsffReference::getSymbologyOverrides(bool& color, bool& weight, bool& style) const {
    color = (symbologyOverrides & 0xFF00) != 0;
    weight = (symbologyOverrides & 0x00F8) != 0;
    style = (symbologyOverrides & 0x0007) != 0;
    return style;
}

OdUInt16 CIsffReference::getLevelSymbology(OdUInt16& word, int index) const {
    if (index < 0 || index >= levelSymbology.size()) throw OdError_InvalidIndex();
    word = levelSymbology[index];
    return word;
}

void CIsffReference::getClipPoint(int index, OdGePoint3d& point) const {
    if (index < 0 || index >= clipPoints.size()) throw OdError_InvalidIndex();
    point = OdGePoint3d(clipPoints[index].x, clipPoints[index].y, 0.0);
}

void CIsffReference::setLevelMask(int view, OdUInt64 mask) {
    // The completeness test comes first, so a record cut short reports that even for a bad index.
    // Both tests precede the change, and a refused call leaves the mask as it was.
    requireComplete();
    if (view < 0 || view >= levelMasks.size()) throw OdError_InvalidIndex();
    levelMasks[view] = mask;
    refreshBody();
}

void CIsffReference::setSymbologyOverrides(bool color, bool weight, bool style) {
    requireComplete();
    // The whole word is replaced and finer bits within a group are lost: 0x0108 set again with its
    // own flags becomes 0xFFF8.
    symbologyOverrides = OdUInt16((color ? 0xFF00 : 0) | (weight ? 0x00F8 : 0) | (style ? 0x0007 : 0));
    refreshBody();
}

void CIsffReference::setLevelSymbology(int index, OdUInt16 word) {
    requireComplete();
    if (index < 0 || index >= levelSymbology.size()) throw OdError_InvalidIndex();
    levelSymbology[index] = word;
    refreshBody();
}

void CIsffReference::setClipPointCount(int count) {
    requireComplete();
    // The count is a signed word on file: more than it holds is refused.
    if (count > 32767) throw OdError(eInvalidInput, OD_T("clip point count out of range"));
    // Points already there are kept up to the new count and added ones are default points. With a
    // count of 0 the array is empty, but the body then gets the five-point polygon of
    // encodeReferenceBody.
    clipPoints.resize(OdUInt32(count < 0 ? 0 : count), OdGePoint2d());
    // A count given replaces the one stored, bounded or not.
    clipCountBounded = false;
    storedClipCount = OdInt16(clipPoints.size());
    refreshBody();
}

void CIsffReference::setClipPoint(int index, const OdGePoint2d& point) {
    requireComplete();
    if (index < 0 || index >= clipPoints.size()) throw OdError_InvalidIndex();
    clipPoints[index] = point;
    refreshBody();
}

void CIsffReference::requireComplete() const {
    // Its unread fields would go out as defaults and the damage would no longer show: the read
    // bytes stay as they are.
    if (!complete)
        throw OdError(eNotApplicable,
                      OD_T("a reference attachment cut short is kept as read: its fields cannot be changed"));
}

void CIsffReference::refreshBody() {
    // Tested here as well as in the setters, because this method is public and can be called
    // directly.
    requireComplete();
    OdMemoryStreamPtr memory = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(memory)};
    // Both must be set before encoding: is3d picks the matrix form and scale turns coordinates
    // into units of resolution.
    out.is3d = threeD;
    out.scale = divisor;
    encodeReferenceBody(out, *this);
    // The linkages (or, without any, the element's end) follow the new fields.
    attributeIndex = OdUInt16((memory->length() + 4) / 2);
    if (!attributeBytes.empty()) out.writeBytes(attributeBytes.getPtr(), attributeBytes.size());
    body = bytesOf(*memory);
}

void decodeReference(CIsffReference& record, bool threeD, double divisor) {
    // Kept for refreshBody, which has to write the form and units this body was read in.
    record.threeD = threeD;
    record.divisor = divisor;
    const OdUInt8 empty = 0;
    // An empty body still gets a valid address to read from. The size passed is dataSize(), not
    // the body's, which keeps the linkages out of the fields.
    CIsffInStream in(record.body.size() ? static_cast<const void*>(record.body.getPtr()) : &empty, record.dataSize());
    in.is3d = threeD;
    in.uorScale = divisor;
    // readFields never clears these flags, so a second decoding of the same record needs them
    // reset here.
    record.complete = true;
    record.clipCountBounded = false;
    try {
        readFields(in, record);
    } catch (const OdError&) {
        // The clip points are limited to the data at hand, so a throw comes from the fixed part.
        // Fields read before the cut keep their values.
        record.complete = false;
    }
}

void encodeReferenceBody(CIsffOutStream& out, const CIsffReference& r) {
    out.writeWord(OdUInt16(r.fileNameChars));
    out.writeFixedString(r.fileName, dgn7::kReferenceFileNameWidth);
    out.writeByte(r.fileNumber);
    out.writeWord(r.fileOptions);
    out.writeWord(r.displayOptions);
    out.writeBytes(r.displayFlags, sizeof r.displayFlags);
    for (int v = 0; v < 8; ++v) {
        // A mask array shorter than eight entries is filled up with all bits set, which keeps the
        // later offsets in place.
        const OdUInt64 mask = v < r.levelMasks.size() ? r.levelMasks[v] : ~OdUInt64(0);
        OdUInt8 raw[8];
        for (int i = 0; i < 8; ++i) raw[i] = OdUInt8(mask >> (8 * i));
        out.writeBytes(raw, sizeof raw);
    }
    out.writePoint3d(r.referenceOrigin);
    if (out.is3d) {
        out.writeMatrix(r.transformation);
    } else {
        const double(&m)[3][3] = r.transformation;
        // In 2D the other five matrix entries have no place on file, so values set there stay in
        // memory only.
        out.writeDouble(m[0][0]).writeDouble(m[0][1]).writeDouble(m[1][0]).writeDouble(m[1][1]);
        out.writeBytes(r.matrixGap, sizeof r.matrixGap);
    }
    out.writeDouble(r.scale);
    out.writePoint3d(r.masterOrigin);
    out.writeWord(OdUInt16(r.logicalNameChars));
    out.writeFixedString(r.logicalName, dgn7::kReferenceLogicalNameWidth);
    out.writeWord(OdUInt16(r.descriptionChars));
    out.writeFixedString(r.description, dgn7::kReferenceDescriptionWidth);
    out.writeWord(r.symbologyOverrides);
    for (int j = 0; j < dgn7::kReferenceLevels; ++j)
        out.writeWord(j < r.levelSymbology.size() ? r.levelSymbology[j] : OdUInt16(0));
    out.writeLong(r.tailLong);
    // The second test matters for a stored count such as -1 with no points: it goes back as -1 and
    // is not replaced by the polygon.
    if (r.clipPoints.empty() && !r.clipCountBounded) {
        // No clip: the polygon around the whole coordinate range, as raw longs.
        constexpr OdInt32 m = 2147483647;
        // The last corner repeats the first, which closes the polygon.
        const OdInt32 corners[5][2] = {{-m, -m}, {m, -m}, {m, m}, {-m, m}, {-m, -m}};
        out.writeWord(5);
        for (const auto& c : corners) out.writeLong(c[0]).writeLong(c[1]);
        writeTail(out, r);
        return;
    }
    // A stored count the data did not hold goes back as stored, with the points it held.
    out.writeWord(OdUInt16(r.clipCountBounded ? r.storedClipCount : OdInt16(r.clipPoints.size())));
    // With a scale of 1000, an x of 1.2345 goes out as 1234.
    for (const OdGePoint2d& p : r.clipPoints)
        out.writeLong(clampedLong(p.x * out.scale)).writeLong(clampedLong(p.y * out.scale));
    writeTail(out, r);
}

std::unique_ptr<CRecHeader> readReference(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<CIsffReference>(word);
    // The display header has to be read first, since the body is what remains of the element after
    // it.
    stream.readDispHeader(*record);
    stream.readRestOfElement(record->body);
    decodeReference(*record, stream.is3d, stream.uorScale);
    return record;
}

std::unique_ptr<CRecHeader> makeReferenceRecord(int type, int level) {
    auto record = std::make_unique<CIsffReference>(dgn7::headerWord(type, level));
    // Without this the new record would have fields but no matching body. Code that later assigns
    // a field directly, threeD or divisor included, has to call refreshBody again.
    record->refreshBody();
    return record;
}
