/*
 * Reads, edits and writes tag sets and tags, each held both as decoded fields and as bytes. A tag
 * set keeps its bytes in `rawData` while its fields change freely; writeTagSet decodes the bytes
 * again and encodes new ones only when the two differ. A tag works the other way: the setters here
 * end in refreshBody, which rebuilds `body` through encodeTagBody, so bytes and fields agree after
 * an edit. Data cut short is noted in `damage`, and what was read before the cut is kept. Offsets
 * into `rawData` are 4 less than offsets into the element.
 */
#include "v7/tag_records.h"

#include <cmath>

#include "platform/common/byte_order.h"
#include "v7/out_stream.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kOptionUnit = 0.25;  // option values are held in quarters
constexpr OdUInt32 kTagFixedBytes = 118;
constexpr int kSetBodyStart = 32;  // byte 36 of the element in `rawData`
constexpr OdUInt8 kHidden = 0x04;  // tag flag: not displayed

// Guards the typed getters: asking for another type than the current one throws, instead of
// returning a field left over from an earlier type.
void checkType(OdUInt16 have, OdUInt16 want) {
    if (have != want) throw OdError(eIllegalEntityType);
}

// Bytes up to a zero byte, each one character; false when the data ends before the zero.
bool readTerminated(CIsffInStream& in, OdString& text) {
    // Each byte is widened by itself, so byte 0xE9 becomes character U+00E9 with no code page
    // applied. When the data ends first, `text` still receives what was read, and the caller
    // decides what the cut means.
    std::u16string s;
    bool ended = false;
    while (in.bytesLeftInElement() > 0) {
        const OdUInt8 c = in.readByte();
        if (c == 0) {
            ended = true;
            break;
        }
        s.push_back(char16_t(c));
    }
    text = OdString(s.c_str(), int(s.size()));
    return ended;
}

// A text as one byte a character and its zero byte.
void writeTerminated(CIsffOutStream& out, const OdString& text) {
    out.writeString(text);
    out.writeByte(0);
}

// ---- tag set bytes ----

// Where the linkages begin in a tag set's `rawData` (its end without any).
OdUInt32 setLinkageStart(const CIsffTagSet& record) {
    const OdArray<OdUInt8>& b = record.rawData;
    const OdUInt64 start = linkageStart(b.data(), b.size());
    // A start inside the leading 32 bytes, or at or past the end, counts as no linkages, so
    // callers test for linkages by comparing the result with the size.
    return start >= kSetBodyStart && start < OdUInt64(b.size()) ? OdUInt32(start) : b.size();
}

// Held apart from the record so that matchesBytes can compare a fresh decoding with the record's
// fields without touching them.
struct SetFields {
    std::array<OdUInt16, 5> bodyWords{};
    OdString name, extraText;
    std::vector<TagDefinition> definitions;
    unsigned damage = 0;
};

// One definition; false (and `damage` said) when it cannot be read whole or is of an unknown type.
// Each field is weighed against the bytes left before it is read, so that a set cut short costs
// what a whole one does.
bool readDefinition(CIsffInStream& in, TagDefinition& d, unsigned& damage) {
    const auto cut = [&damage]() {
        damage |= dgn7::kTagCountPastElement;
        return false;
    };
    const auto left = [&in](OdUInt64 bytes) { return in.bytesLeftInElement() >= bytes; };
    if (!readTerminated(in, d.name) || !left(2)) return cut();
    d.tagNumber = in.readWord();
    if (!readTerminated(in, d.prompt) || !left(2)) return cut();
    d.valueType = in.readWord();
    if (!left(d.extraBytes.size())) return cut();
    in.readBytes(d.extraBytes.data(), OdUInt32(d.extraBytes.size()));
    switch (d.valueType) {
        case dgn7::kTagText: {
            OdString text;
            if (!readTerminated(in, text)) return cut();
            d.setStringDefault(text);
            break;
        }
        // A 16-bit default is one word (the writer's form), so that the set keeps the
        // definitions after it.
        case dgn7::kTagShort:
            if (!left(2)) return cut();
            d.setShortDefault(OdInt16(in.readWord()));
            break;
        case dgn7::kTagLong: {
            if (!left(4)) return cut();
            OdInt32 v = 0;
            in.readLong(v);
            d.setLongDefault(v);
            break;
        }
        case dgn7::kTagDouble: {
            if (!left(8)) return cut();
            double v = 0;
            in.readDouble(v);
            d.setDoubleDefault(v);
            break;
        }
        // No bytes are read for a binary default, so the next definition starts right after
        // `extraBytes`.
        case dgn7::kTagBinary: break;
        default:
            // The default's size is unknown, so nothing after it can be found.
            damage |= dgn7::kTagUnknownType;
            return false;
    }
    return true;
}

SetFields decodeSetFields(const CIsffTagSet& record) {
    SetFields f;
    const OdArray<OdUInt8>& b = record.rawData;
    const OdUInt32 end = setLinkageStart(record);
    // The six words end at 32 + 12 = 44, and at least one byte more is needed for the zero byte of
    // the name.
    if (end <= kSetBodyStart + 12) {
        // The six words are cut: nothing decodes, the set goes out as read.
        f.damage |= dgn7::kTagCutShort;
        return f;
    }
    CIsffInStream in(b.data() + kSetBodyStart, end - kSetBodyStart);
    OdUInt16 count = 0;
    // The fifth word is the definition count and the sixth moves up into bodyWords[4]: words 1, 2,
    // 3, 4, 7, 9 give bodyWords {1, 2, 3, 4, 9} and a count of 7. encodeTagSet puts the count back
    // in the same place.
    for (int i = 0; i < 6; ++i) {
        const OdUInt16 w = in.readWord();
        if (i == 4)
            count = w;
        else
            f.bodyWords[std::size_t(i < 4 ? i : 4)] = w;
    }
    // A cut in either text ends the decoding before any definition, and the damage reported
    // depends on whether the count promised some.
    if (!readTerminated(in, f.name) || !readTerminated(in, f.extraText)) {
        f.damage |= count ? dgn7::kTagCountPastElement : dgn7::kTagTextsCut;
        return f;
    }
    // The count is bounded by what the element holds: each definition takes at least 10 bytes.
    for (OdUInt16 i = 0; i < count; ++i) {
        if (in.bytesLeftInElement() == 0) {
            f.damage |= dgn7::kTagCountPastElement;
            break;
        }
        TagDefinition d;
        // The definitions before the bad one are kept, and its own partly read fields are dropped.
        if (!readDefinition(in, d, f.damage)) break;
        f.definitions.push_back(d);
    }
    return f;
}

// ---- tag bytes ----

OdUInt32 valueSize(const CIsffTag& t) {
    // A text counts without its zero byte, so "ABC" has size 3 while 4 bytes are written. An
    // unknown type has size 0, in step with encodeTagBody, which writes no value for it.
    switch (t.valueType) {
        case dgn7::kTagText: return OdUInt32(t.stringValue.getLength());
        case dgn7::kTagShort: return 2;
        case dgn7::kTagLong: return 4;
        case dgn7::kTagDouble: return 8;
        case dgn7::kTagBinary: return t.binaryValue.size();
        default: return 0;
    }
}

// A 3D tag's plain origin uses the top byte of its z: only a byte naming an association kind makes
// the origin an association point there. In 2D that byte is the kind's alone.
bool originIsAssociated(const std::array<OdUInt8, 12>& bytes, bool threeD) {
    // In 3D a top byte of 0 or 9 is therefore read as part of z, and one of 1 to 8 as a kind.
    return !threeD || (bytes[11] >= 1 && bytes[11] <= 8);
}

// The 12 bytes of an origin: a 3D plain origin keeps its whole z.
std::array<OdUInt8, 12> originBytesOf(const CIsffTag& t, double scale) {
    // The bytes hold a plain origin without the vertex linkage's fractions, which the reader adds.
    DG_ASSOC_POINT stored = t.origin;
    // Leaving the fractions in would add them once more each time the tag is written and read
    // back.
    if (stored.kind == 0) stored.point -= t.vertexOffset;
    // The second argument mirrors originIsAssociated, so that the bytes are decoded in the same
    // form in which they were encoded.
    return CIsffOutStream::writeAssociationPoint(stored, !t.threeD || stored.kind != 0, scale);
}

// Has to run whenever `origin` changes, and before refreshBody, because encodeTagBody copies
// `originBytes` as they are when the scale is the tag's own.
void storeOriginBytes(CIsffTag& t) { t.originBytes = originBytesOf(t, t.divisor); }

// Has to run whenever `rotation` changes, and before refreshBody, because encodeTagBody writes
// `rotationBytes` and does not look at the matrix.
void storeRotationBytes(CIsffTag& t) {
    // The stored values of the shared arithmetic, rounded, in the element's own byte order (2D:
    // the angle and 12 bytes of 0).
    const double m[3][3] = {{t.rotation[0], t.rotation[1], t.rotation[2]},
                            {t.rotation[3], t.rotation[4], t.rotation[5]},
                            {t.rotation[6], t.rotation[7], t.rotation[8]}};
    double values[4];
    rotationValues(m, t.threeD, values);
    std::array<OdUInt8, 16> r{};
    for (int i = 0; i < (t.threeD ? 4 : 1); ++i) store_le32(r.data() + 4 * i, OdUInt32(nearestInt32(values[i])));
    t.rotationBytes = r;
}

}  // namespace

// ---- definitions ----

OdString TagDefinition::getStringDefault() const {
    checkType(getValueType(), dgn7::kTagText);
    return stringDefault;
}
OdInt16 TagDefinition::getShortDefault() const {
    checkType(getValueType(), dgn7::kTagShort);
    return shortDefault;
}
OdInt32 TagDefinition::getLongDefault() const {
    checkType(getValueType(), dgn7::kTagLong);
    return longDefault;
}
double TagDefinition::getDoubleDefault() const {
    checkType(getValueType(), dgn7::kTagDouble);
    return doubleDefault;
}
const OdArray<OdUInt8>& TagDefinition::getBinaryDefault() const {
    checkType(getValueType(), dgn7::kTagBinary);
    return binaryDefault;
}
// The setters here choose the type together with the value. A default set earlier for another type
// stays in its field but is neither compared nor written.
void TagDefinition::setStringDefault(const OdString& value) {
    stringDefault = value;
    valueType = dgn7::kTagText;
}
void TagDefinition::setShortDefault(OdInt16 value) {
    shortDefault = value;
    valueType = dgn7::kTagShort;
}
void TagDefinition::setLongDefault(OdInt32 value) {
    longDefault = value;
    valueType = dgn7::kTagLong;
}
void TagDefinition::setDoubleDefault(double value) {
    doubleDefault = value;
    valueType = dgn7::kTagDouble;
}
void TagDefinition::setBinaryDefault(const OdArray<OdUInt8>& value) {
    binaryDefault = value;
    valueType = dgn7::kTagBinary;
}

// matchesBytes rests on this comparison: if a field that encodeTagSet writes were left out here,
// an edit to it would go unnoticed and the old bytes would be written.
bool TagDefinition::operator==(const TagDefinition& o) const {
    if (name != o.name || prompt != o.prompt || tagNumber != o.tagNumber || valueType != o.valueType ||
        extraBytes != o.extraBytes)
        return false;
    switch (valueType) {
        case dgn7::kTagText: return stringDefault == o.stringDefault;
        case dgn7::kTagShort: return shortDefault == o.shortDefault;
        case dgn7::kTagLong: return longDefault == o.longDefault;
        case dgn7::kTagDouble: return doubleDefault == o.doubleDefault;
        default: return true;  // a binary default has no bytes on file
    }
}

// ---- the tag set ----

TagDefinition* CIsffTagSet::getDefinition(int index) {
    // The pointer allows editing in place, which writeTagSet notices by itself. It points into
    // `definitions`, so it must not be kept across setDefinitionCount, which may move them.
    if (index < 0 || std::size_t(index) >= definitions.size()) throw OdError(eInvalidIndex);
    return &definitions[std::size_t(index)];
}

void CIsffTagSet::setDefinitionCount(int count) {
    // The count goes out as one 16-bit word, hence the upper limit. Shrinking drops definitions
    // from the end, and growing adds default-made ones.
    if (count < 0 || count > 0xFFFF)
        throw OdError(eInvalidInput, OdString(u"a tag definition count outside 0 to 65535"));
    definitions.resize(std::size_t(count));
}

// The key comes from the linkage bytes in `rawData`, parsed afresh on each call. When the result
// is false, `key` is left as the caller had it.
bool CIsffTagSet::getSetKey(OdUInt32& key) const {
    const OdUInt32 start = setLinkageStart(*this);
    if (start >= OdUInt32(rawData.size())) return false;
    CAttribList links;
    parseLinkages(rawData.data() + start, rawData.size() - start, false, 1.0, links);
    auto* link = dynamic_cast<CAssocAttrib*>(findLinkage(links, dgn7::kAssocLinkage));
    if (!link) return false;
    key = link->associationId;
    return true;
}

bool CIsffTagSet::matchesBytes() const {
    // Without bytes there is nothing to copy, so such a set has to be encoded.
    if (rawData.empty()) return false;
    // `damage` is not part of the comparison. A set that was read damaged and then left alone
    // decodes the same way again, matches, and goes out with the bytes it came with.
    const SetFields f = decodeSetFields(*this);
    return f.bodyWords == bodyWords && f.name == name && f.extraText == extraText && f.definitions == definitions;
}

// `rawData` stays as it is, since matchesBytes, getSetKey and encodeTagSet go on reading it.
void decodeTagSet(CIsffTagSet& record) {
    SetFields f = decodeSetFields(record);
    record.bodyWords = f.bodyWords;
    record.name = f.name;
    record.extraText = f.extraText;
    record.definitions = std::move(f.definitions);
    record.damage = f.damage;
}

// Builds the element data from the fields and takes from `rawData` just what has no field here:
// the first 26 bytes, the property word, the word after it and the linkages. The record itself is
// not changed, so a caller that wants the new bytes kept must store them.
OdArray<OdUInt8> encodeTagSet(const CIsffTagSet& record) {
    if (record.definitions.size() > 0xFFFF) throw OdError(eInvalidInput, OdString(u"more than 65535 tag definitions"));
    OdMemoryStreamPtr memory = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(memory)};
    const OdArray<OdUInt8>& b = record.rawData;
    const OdUInt32 linkStart = setLinkageStart(record);
    const bool links = linkStart < OdUInt32(b.size());
    if (b.size() >= kSetBodyStart) {
        out.writeBytes(b.data(), 26);
    } else {
        // Six longs of 4 bytes and one word make up the same 26 bytes as the copy above, so the
        // positions that follow hold for a set without bytes too.
        for (int i = 0; i < 6; ++i) out.writeRangeLong(0);
        out.writeWord(0);  // graphic group
    }
    // The index word goes out as 0 first and is patched below, once the length of the body is
    // known.
    const OdUInt64 indexAt = out.tell();
    out.writeWord(0);
    const OdUInt16 properties = b.size() >= kSetBodyStart ? load_le16(b.data() + 28) : OdUInt16(0);
    // The property bit has to agree with whether linkages follow, whatever the old word said.
    out.writeWord(links ? OdUInt16(properties | dgn7::kAttributesPresent)
                        : OdUInt16(properties & ~dgn7::kAttributesPresent));
    out.writeWord(b.size() >= kSetBodyStart ? load_le16(b.data() + 30) : OdUInt16(0));
    for (int i = 0; i < 4; ++i) out.writeWord(record.bodyWords[std::size_t(i)]);
    out.writeWord(OdUInt16(record.definitions.size()));
    out.writeWord(record.bodyWords[4]);
    writeTerminated(out, record.name);
    writeTerminated(out, record.extraText);
    for (const TagDefinition& d : record.definitions) {
        writeTerminated(out, d.name);
        out.writeWord(d.tagNumber);
        writeTerminated(out, d.prompt);
        out.writeWord(d.valueType);
        out.writeBytes(d.extraBytes.data(), OdUInt32(d.extraBytes.size()));
        switch (d.valueType) {
            case dgn7::kTagText: writeTerminated(out, d.stringDefault); break;
            case dgn7::kTagShort: out.writeWord(OdUInt16(d.shortDefault)); break;
            case dgn7::kTagLong: out.writeLong(d.longDefault); break;
            case dgn7::kTagDouble: out.writeDouble(d.doubleDefault); break;
            default: break;
        }
    }
    // The index counts 16-bit words, so the linkages must begin at an even position.
    if (out.tell() % 2) out.writeByte(0);
    // The index counts from byte 32 of the element, which is position 28 in this stream: linkages
    // that begin at position 60 give (60 - 28) / 2 = 16.
    if (links) {
        // The linkages follow the new body: the index word (at byte 30 of the element) points at them.
        out.patchWord(indexAt, OdUInt16((out.tell() - 28) / 2));
        out.writeBytes(b.data() + linkStart, b.size() - linkStart);
    }
    return bytesOf(*memory);
}

void writeTagSet(CIsffOutStream& out, CIsffTagSet& record) {
    out.beginElement(record);
    if (record.matchesBytes())
        out.writeBytes(record.rawData);
    else
        out.writeBytes(encodeTagSet(record));
}

std::unique_ptr<CRecHeader> readTagSet(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<CIsffTagSet>(word);
    // The bytes must be in `rawData` before decodeTagSet runs, as it decodes from nothing else.
    stream.readRestOfElement(record->rawData);
    decodeTagSet(*record);
    return record;
}

// ---- the tag ----

void CIsffTag::getOrigin(DG_ASSOC_POINT& outOrigin, OdGePoint3d& outOffset) const {
    outOrigin = origin;
    outOffset = offset;
}

void CIsffTag::getRotation(double m[9]) const {
    for (int i = 0; i < 9; ++i) m[i] = rotation[i];
}

OdString CIsffTag::getStringValue() const {
    checkType(getValueType(), dgn7::kTagText);
    return stringValue;
}
OdInt16 CIsffTag::getShortValue() const {
    checkType(getValueType(), dgn7::kTagShort);
    return shortValue;
}
OdInt32 CIsffTag::getLongValue() const {
    checkType(getValueType(), dgn7::kTagLong);
    return longValue;
}
double CIsffTag::getDoubleValue() const {
    checkType(getValueType(), dgn7::kTagDouble);
    return doubleValue;
}
const OdArray<OdUInt8>& CIsffTag::getBinaryValue() const {
    checkType(getValueType(), dgn7::kTagBinary);
    return binaryValue;
}

// The field changes first and refreshBody comes last, here and in the setters below, because
// `body` is encoded from the fields as they stand at that call.
void CIsffTag::setTagAssociationId(OdUInt32 id) {
    associationId = id;
    refreshBody();
}
void CIsffTag::setOrigin(const DG_ASSOC_POINT& value, const OdGePoint3d& offsetValue) {
    origin = value;
    offset = offsetValue;
    // `vertexOffset` still holds the fractions found by the last decoding, and their linkage stays
    // in the element. They are taken off a plain origin here, and the next reading adds them
    // again.
    storeOriginBytes(*this);
    refreshBody();
}
void CIsffTag::setTextWidth(double value) {
    textWidth = value;
    refreshBody();
}
void CIsffTag::setTextHeight(double value) {
    textHeight = value;
    refreshBody();
}
void CIsffTag::setFont(OdUInt8 value) {
    font = value;
    refreshBody();
}
void CIsffTag::setJustification(OdUInt8 code) {
    justification = code;
    refreshBody();
}
void CIsffTag::setRotation(const double m[9]) {
    for (int i = 0; i < 9; ++i) rotation[i] = m[i];
    storeRotationBytes(*this);
    refreshBody();
}
void CIsffTag::setTagSetId(OdUInt32 id) {
    tagSetId = id;
    refreshBody();
}
void CIsffTag::setTagNumber(OdUInt16 number) {
    tagNumber = number;
    refreshBody();
}
// The limit is 65535 - 200 = 65335 characters. The 200 leave room for the 118 bytes of fixed
// fields, the zero byte and the padding.
void CIsffTag::setStringValue(const OdString& value) {
    // The value's bytes and its zero byte must fit the element with the fixed fields.
    if (value.getLength() > 0xFFFF - 200) throw OdError(eInvalidInput, OdString(u"a tag text too long for an element"));
    stringValue = value;
    valueType = dgn7::kTagText;
    refreshBody();
}
void CIsffTag::setShortValue(OdInt16 value) {
    shortValue = value;
    valueType = dgn7::kTagShort;
    refreshBody();
}
void CIsffTag::setLongValue(OdInt32 value) {
    longValue = value;
    valueType = dgn7::kTagLong;
    refreshBody();
}
void CIsffTag::setDoubleValue(double value) {
    doubleValue = value;
    valueType = dgn7::kTagDouble;
    refreshBody();
}
void CIsffTag::setBinaryValue(const OdArray<OdUInt8>& value) {
    // The length word holds at most 65535; the element itself has to fit in 65535 words.
    if (value.size() > 0xFFFF) throw OdError(eInvalidInput, OdString(u"a tag value longer than 65535 bytes"));
    binaryValue = value;
    valueType = dgn7::kTagBinary;
    refreshBody();
}
void CIsffTag::setDisplayed(bool on) {
    // The flag is stored the other way round, set meaning hidden, and the remaining flags are
    // kept: showing turns 0x05 into 0x01, and hiding turns 0x01 back into 0x05.
    tagFlags = on ? OdUInt8(tagFlags & ~kHidden) : OdUInt8(tagFlags | kHidden);
    refreshBody();
}
void CIsffTag::setOptions(const DG_TAG_OPTIONS& in) {
    options = in;
    refreshBody();
}

void CIsffTag::refreshBody() {
    // The body is rebuilt in memory as fixed fields, value and padding, followed by the linkages
    // from `attributeBytes`, which are carried over without being parsed.
    OdMemoryStreamPtr memory = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(memory)};
    // With the tag's own divisor as the scale, encodeTagBody repeats the stored origin bytes
    // instead of computing them.
    out.is3d = threeD;
    out.scale = divisor;
    // The index has to be taken between this call and the linkages, while the length covers the
    // fields alone. A text "ABC" makes 118 + 3 + 1 = 122 bytes, and (122 + 4) / 2 gives an index
    // of 63.
    encodeTagBody(out, *this);
    // The linkages (or, without any, the element's end) follow the new fields.
    attributeIndex = OdUInt16((memory->length() + 4) / 2);
    if (!attributeBytes.empty()) out.writeBytes(attributeBytes.getPtr(), attributeBytes.size());
    body = bytesOf(*memory);
    // The new body holds the whole run of fixed fields, so it is no longer cut. Fields that the
    // cut had lost go out with the values they have in memory.
    damage &= ~unsigned(dgn7::kTagCutShort);
}

// Writes the fields in the order in which decodeTag reads them, so a change to one needs the same
// change in the other. Longs written through `native` are plain little-endian and are read with
// readNativeLong, while the option values pair writeLong with readLong; the two kinds must not be
// exchanged.
void encodeTagBody(CIsffOutStream& out, const CIsffTag& t) {
    OdUInt8 four[4];
    const auto native = [&](OdUInt32 v) {
        store_le32(four, v);
        out.writeBytes(four, 4);
    };
    native(t.associationId);
    out.writeWord(t.headWord).writeByte(t.tagFlags).writeByte(t.headByte);
    // At the tag's own scale the stored bytes are repeated, so an origin that was not edited picks
    // up no rounding. Another scale needs them computed from `origin`.
    if (out.scale == t.divisor) {
        out.writeBytes(t.originBytes.data(), OdUInt32(t.originBytes.size()));
    } else {
        const std::array<OdUInt8, 12> bytes = originBytesOf(t, out.scale);
        out.writeBytes(bytes.data(), OdUInt32(bytes.size()));
    }
    for (double v : {t.offset.x, t.offset.y, t.offset.z}) native(OdUInt32(nearestInt32(v * out.scale)));
    native(t.tagSetId);
    out.writeWord(t.tagNumber).writeWord(t.valueType);
    // decodeTag reads past these words without keeping them, as it does with the other zero words
    // below, so an edited tag has 0 in them whatever was read.
    out.writeWord(0).writeWord(0).writeWord(0);
    out.writeWord(t.options.flags);
    // The angle is in degrees in memory and in radians on file: 90 goes out as about 1.5708.
    out.writeDouble(t.options.angle * kPi / 180.0);
    // A value of 8 goes out as 8 * 0.25 = 2, and decodeTag divides by the same unit to get 8
    // again.
    for (double v : {t.options.value1, t.options.value2, t.options.value3})
        out.writeLong(nearestInt32(v * kOptionUnit));
    out.writeWord(0).writeWord(0);
    // Undoes the arithmetic of decodeTag in reverse order. The file holds whole numbers, so the
    // size is rounded here.
    native(OdUInt32(nearestInt32(t.textWidth / dgn7::kTagSizeUnit * out.scale)));
    native(OdUInt32(nearestInt32(t.textHeight / dgn7::kTagSizeUnit * out.scale)));
    out.writeBytes(t.rotationBytes.data(), OdUInt32(t.rotationBytes.size()));
    for (int i = 0; i < 6; ++i) out.writeWord(0);
    out.writeByte(t.font).writeByte(t.justification);
    out.writeWord(0).writeWord(0);
    // A size the length byte cannot hold goes in the length word with the byte 0, which is how
    // the reader takes it.
    const OdUInt32 size = valueSize(t);
    // A binary value of 200 bytes gives byte 200 and word 0, and one of 300 bytes gives byte 0 and
    // word 300.
    out.writeByte(size < 256 ? OdUInt8(size) : OdUInt8(0)).writeByte(t.tailByte);
    out.writeWord(size < 256 ? OdUInt16(0) : OdUInt16(size));
    switch (t.valueType) {
        case dgn7::kTagText: writeTerminated(out, t.stringValue); break;
        case dgn7::kTagShort: out.writeWord(OdUInt16(t.shortValue)); break;
        case dgn7::kTagLong: native(OdUInt32(t.longValue)); break;
        case dgn7::kTagDouble: out.writeDouble(t.doubleValue); break;
        case dgn7::kTagBinary: out.writeBytes(t.binaryValue); break;
        default: break;
    }
    // refreshBody halves the length to get the index, so the length must be even: a text "AB" ends
    // at 118 + 3 = 121 and is padded to 122.
    if (out.tell() % 2) out.writeByte(0);
}

// Fills the fields from `body` and leaves `body` unchanged. The linkages in `attributes` have to
// be in place beforehand, since the last step looks for a vertex linkage there.
void decodeTag(CIsffTag& t, bool threeD, double divisor) {
    t.threeD = threeD;
    // Coordinates and sizes are divided by this number, so zero, a negative number, NaN or
    // infinity is replaced by 1.0. It is kept in the tag because refreshBody has to scale by the
    // same number.
    t.divisor = divisor > 0 && std::isfinite(divisor) ? divisor : 1.0;
    t.damage = 0;
    const OdUInt8 empty = 0;
    // An empty body has no byte to point at, so the stream gets the address of a local one.
    CIsffInStream in(t.body.empty() ? &empty : t.body.getPtr(), t.dataSize());
    in.is3d = threeD;
    in.uorScale = t.divisor;
    const auto native = [&]() { return in.readNativeLong(); };
    OdUInt8 lengthByte = 0;
    OdUInt16 lengthWord = 0;
    try {
        // The fixed fields in order: a body cut inside them keeps those before the cut.
        t.associationId = native();
        t.headWord = in.readWord();
        t.tagFlags = in.readByte();
        t.headByte = in.readByte();
        in.readBytes(t.originBytes.data(), OdUInt32(t.originBytes.size()));
        decodeAssociationPoint(t.originBytes.data(), originIsAssociated(t.originBytes, threeD), t.divisor, t.origin);
        in.readNativePoint3d(t.offset);
        t.tagSetId = native();
        t.tagNumber = in.readWord();
        t.valueType = in.readWord();
        for (int i = 0; i < 3; ++i) in.readWord();
        t.options.flags = in.readWord();
        double angle = 0;
        in.readDouble(angle);
        t.options.angle = angle / kPi * 180.0;
        for (double* v : {&t.options.value1, &t.options.value2, &t.options.value3}) {
            OdInt32 raw = 0;
            in.readLong(raw);
            *v = raw / kOptionUnit;
        }
        in.readWord();
        in.readWord();
        // The cast keeps a negative size negative: raw 0xFFFFFFFF is taken as -1 before the
        // division.
        t.textWidth = OdInt32(native()) / t.divisor * dgn7::kTagSizeUnit;
        t.textHeight = OdInt32(native()) / t.divisor * dgn7::kTagSizeUnit;
        in.readBytes(t.rotationBytes.data(), OdUInt32(t.rotationBytes.size()));
        double values[4];
        // The four values are loaded in 2D as well, and `threeD` tells rotationFromValues how to
        // use them.
        for (int i = 0; i < 4; ++i) values[i] = double(OdInt32(load_le32(t.rotationBytes.data() + 4 * i)));
        double m[3][3];
        rotationFromValues(values, threeD, m);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) t.rotation[3 * r + c] = m[r][c];
        for (int i = 0; i < 6; ++i) in.readWord();
        t.font = in.readByte();
        t.justification = in.readByte();
        in.readWord();
        in.readWord();
        lengthByte = in.readByte();
        t.tailByte = in.readByte();
        lengthWord = in.readWord();
    } catch (const OdError& e) {
        // Running out of data is recorded as damage and the tag is kept; another error goes on to
        // the caller.
        if (e.code() != eEndOfFile) throw;
        t.damage |= dgn7::kTagCutShort;
    }
    // The value, never past the element's data (none after a cut in the fixed fields).
    if (!(t.damage & dgn7::kTagCutShort)) {
        try {
            switch (t.valueType) {
                case dgn7::kTagText:
                    // A text ends at its zero byte and the length fields are not consulted.
                    // Without a zero byte the characters up to the end of the data are kept.
                    if (!readTerminated(in, t.stringValue)) t.damage |= dgn7::kTagValuePastElement;
                    break;
                // A number cut short is told by the bytes left, so that it costs what a whole one does.
                case dgn7::kTagShort:
                    if (in.bytesLeftInElement() < 2)
                        t.damage |= dgn7::kTagValuePastElement;
                    else
                        t.shortValue = OdInt16(in.readWord());
                    break;
                case dgn7::kTagLong:
                    if (in.bytesLeftInElement() < 4)
                        t.damage |= dgn7::kTagValuePastElement;
                    else
                        t.longValue = OdInt32(native());
                    break;
                case dgn7::kTagDouble:
                    if (in.bytesLeftInElement() < 8)
                        t.damage |= dgn7::kTagValuePastElement;
                    else
                        in.readDouble(t.doubleValue);
                    break;
                case dgn7::kTagBinary: {
                    OdUInt64 length = lengthByte ? lengthByte : lengthWord;
                    // The length is reduced to the bytes at hand before the array is sized, so a
                    // stated 65535 with 20 bytes left allocates and reads 20.
                    if (length > in.bytesLeftInElement()) {
                        t.damage |= dgn7::kTagValuePastElement;
                        length = in.bytesLeftInElement();
                    }
                    t.binaryValue.resize(OdUInt32(length));
                    if (length) in.readBytes(t.binaryValue.data(), OdUInt32(length));
                    break;
                }
                default: break;  // an unknown type reads no value; the record is kept
            }
        } catch (const OdError& e) {
            if (e.code() != eEndOfFile) throw;
            t.damage |= dgn7::kTagValuePastElement;
        }
    }
    // A vertex linkage that counts the one vertex moves the origin by its fractions.
    OdGeVector3d fraction;
    // With another vertex count, or with no fractions, nothing is added. A stored 32767 stands for
    // 1.0 and 16384 for about 0.5.
    if (auto* link = dynamic_cast<CVertexAttrib*>(findLinkage(t.attributes, dgn7::kVertexLinkage)))
        if (link->vertexCount == 1 && !link->fractions.empty()) {
            const CVertexFraction& v = link->fractions[0];
            fraction = OdGeVector3d(v.x / 32767.0, v.y / 32767.0, v.z / 32767.0);
        }
    t.origin.point += fraction;
    // Remembered so that originBytesOf can take it off a plain origin again. Without a linkage
    // this stores zero, which clears the offset of an earlier decoding.
    t.vertexOffset = fraction;
}

std::unique_ptr<CRecHeader> readTag(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<CIsffTag>(word);
    // The display header has to be read first, as `body` takes whatever is left of the element
    // after it.
    stream.readDispHeader(*record);
    stream.readRestOfElement(record->body);
    decodeTag(*record, stream.is3d, stream.uorScale);
    return record;
}

// Type 66 gives a tag set, for which `level` is not used; any other type gives a tag with type 37
// in its header.
std::unique_ptr<CRecHeader> makeTagRecord(int type, int level) {
    if (type == 66) {
        auto set = std::make_unique<CIsffTagSet>(dgn7::headerWord(66, 24));
        // A set without bytes encodes to 32 leading bytes, six words and the zero bytes of two
        // empty texts, 46 in all. That is past the 44 at which decodeSetFields reports a cut, so
        // the new set decodes whole.
        set->rawData = encodeTagSet(*set);
        return set;
    }
    auto tag = std::make_unique<CIsffTag>(dgn7::headerWord(37, level));
    // Both byte arrays must be filled before refreshBody, which copies them into the body instead
    // of working them out from the fields.
    storeOriginBytes(*tag);
    storeRotationBytes(*tag);
    tag->refreshBody();
    return tag;
}
