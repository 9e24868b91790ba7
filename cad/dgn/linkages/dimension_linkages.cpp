/*
 * Turns stored dimension linkage blocks into typed objects and back. createDimensionLinkage picks
 * the class from the 16-bit type behind the header word, and that class's readLinkage takes the
 * fields in stored order and keeps whatever follows them as a tail. getData writes the same order
 * starting at the type, without the header word. In most kinds a presence word says which optional
 * fields the record holds, so reader, writer and setters must agree on its bits. To copy an
 * overall or info linkage, the copy method runs first and keepStoredBytesOf second, which carries
 * over the bytes that have no setter.
 */
#include "dimension_linkages.h"

#include <algorithm>
#include <cmath>

#include "stored_fields.h"

using dgn::StoredReader;
using dgn::StoredWriter;

namespace {

// What is left after the fields, kept; false for a record short of its fields.
bool closeRecord(StoredReader& in, OdBinaryData& tail) {
    // Reading past the end is noticed here, once, after all fields were taken. The members are
    // already overwritten when this fails, so an object whose readLinkage returned false should be
    // dropped, as readAs does.
    if (!in.whole()) return false;
    in.bytes(in.left(), tail);
    return true;
}

// The size bits of a header word: the size byte, the exponent and the scaled bit.
constexpr OdUInt32 kSizeBits = 0x4FFFu;

}  // namespace

// Has to be the first read of every readLinkage: it consumes the 4-byte header and the 2-byte type
// and leaves the reader at byte 6. A block of another type is refused before the object's own
// header is touched.
bool OdDgDimensionLinkage::openRecord(StoredReader& in, OdUInt32 type) {
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    if (in.u16() != type || !in.whole()) return false;
    setHeader(header);
    // For user data the size byte, exponent and scaled bit are set once more from the stored word,
    // so they match the record whatever setHeader leaves in them.
    if (header.isUserData()) header_.setWord((header_.getWord() & ~kSizeBits) | (header.getWord() & kSizeBits));
    return true;
}

// ---- overall ----

void OdDgDimensionOverallLinkage::setOverallValueC(double v) {
    c_ = v;
    // The presence bit follows the magnitude: 0.5 sets it, while 0 or 1e-10 clears it, and getData
    // then leaves the value out although c_ still holds it.
    setBit(3, std::fabs(v) > 1e-10);
}
void OdDgDimensionOverallLinkage::copyOverallFrom(const OdDgDimensionOverallLinkage& other) {
    // Values that the other linkage lacks stay as they are here; nothing is cleared by copying.
    if (other.hasOverallValueC()) setOverallValueC(other.c_);
    if (other.hasOverallValueA()) setOverallValueA(other.a_);
    if (other.hasOverallValueB()) setOverallValueB(other.b_);
}
void OdDgDimensionOverallLinkage::keepStoredBytesOf(const OdDgDimensionOverallLinkage& other) {
    // Run this after copyOverallFrom. It takes over the presence bits of values A and B without
    // the values themselves, so without the copy getData would write this object's old a_ and b_
    // under the other's bits.
    kept16_ = other.kept16_;
    kept32_ = other.kept32_;
    // Value C's bit as the copy's setter left it (a magnitude of at most 1e-10 is none).
    presence_ = (other.presence_ & ~8u) | (presence_ & 8u);
    tail_ = other.tail_;
    header_.setWord((header_.getWord() & ~kSizeBits) | (other.header_.getWord() & kSizeBits));
}
bool OdDgDimensionOverallLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(in, 0)) return false;
    kept16_ = in.u16();
    kept32_ = in.u32();
    presence_ = in.u32();
    // Optional values follow the presence word without gaps, so each offset depends on the bits
    // before it. With presence 0xA, A sits at byte 16 of the block and C at byte 24; with 0xE, B
    // takes bytes 24 and 25 and C moves to 26.
    if (presence_ & 2u) a_ = in.real();
    if (presence_ & 4u) b_ = in.u16();
    if (presence_ & 8u) c_ = in.real();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionOverallLinkage::getData() const {
    StoredWriter out;
    out.u16(0);
    out.u16(kept16_);
    out.u32(kept32_);
    out.u32(presence_);
    if (presence_ & 2u) out.real(a_);
    if (presence_ & 4u) out.u16(b_);
    if (presence_ & 8u) out.real(c_);
    out.append(tail_);
    return out.bytes();
}

// ---- segment ----

bool OdDgDimensionSegmentLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(in, 1)) return false;
    kept16_ = in.u16();
    kept32_ = in.u32();
    presence_ = in.u32();
    // The numbering differs from the overall linkage: here the first value hangs on bit 0 and the
    // second on bit 1. A value whose bit is clear keeps what the member held before.
    if (presence_ & 1u) a_ = in.real();
    if (presence_ & 2u) b_ = in.u32();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionSegmentLinkage::getData() const {
    StoredWriter out;
    out.u16(1);
    out.u16(kept16_);
    out.u32(kept32_);
    out.u32(presence_);
    if (presence_ & 1u) out.real(a_);
    if (presence_ & 2u) out.u32(b_);
    out.append(tail_);
    return out.bytes();
}

// ---- point ----

bool OdDgDimensionPointLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(in, 2)) return false;
    presence_ = in.u32();
    // Masks 2, 4 and 8 announce the three words and 16 the real. Presence 0x14 therefore stores
    // abc_[1] followed directly by d_. Unlike the overall and segment records, this one has no
    // kept words between type and presence.
    for (int n = 0; n < 3; ++n)
        if (presence_ & (2u << n)) abc_[n] = in.u32();
    if (presence_ & 16u) d_ = in.real();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionPointLinkage::getData() const {
    StoredWriter out;
    out.u16(2);
    out.u32(presence_);
    for (int n = 0; n < 3; ++n)
        if (presence_ & (2u << n)) out.u32(abc_[n]);
    if (presence_ & 16u) out.real(d_);
    out.append(tail_);
    return out.bytes();
}

// ---- segment flags ----

bool OdDgDimensionSegmentFlagsLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(in, 3)) return false;
    // This kind has no presence word: both fields are always stored.
    kept16_ = in.u16();
    word_ = in.u32();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionSegmentFlagsLinkage::getData() const {
    StoredWriter out;
    out.u16(3);
    out.u16(kept16_);
    out.u32(word_);
    out.append(tail_);
    return out.bytes();
}

// ---- text item ----

void OdDgDimensionTextItemLinkage::setStringBytes(const OdBinaryData& bytes) {
    // The length is stored in bits in a signed 16-bit field. 4095 bytes give 32760, which fits;
    // 4096 would give 32768, which reads back as negative and is refused by readLinkage. The old
    // string stays when this throws.
    if (bytes.size() > 4095) throw OdError(eInvalidInput);
    string_ = bytes;
}
bool OdDgDimensionTextItemLinkage::getOverrideBit(int mask, int bit) const {
    if (mask == 1 && bit >= 0 && bit < 32) return (mask1_ >> bit) & 1u;
    if (mask == 2 && bit >= 0 && bit < 12) return (mask2_ >> bit) & 1u;
    return false;
}
void OdDgDimensionTextItemLinkage::setOverrideBit(int mask, int bit, bool on) {
    // Switching a bit off does nothing here, so the masks can only gain bits through this method.
    // An unknown mask number or a bit outside its range is ignored too.
    if (!on) return;
    if (mask == 1 && bit >= 0 && bit < 32) mask1_ |= 1u << bit;
    if (mask == 2 && bit >= 0 && bit < 12) mask2_ |= 1u << bit;
}
bool OdDgDimensionTextItemLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(in, 5)) return false;
    kept16_ = in.u16();
    words_[0] = in.u32();
    words_[1] = in.u32();
    // The string's length in bits stands well ahead of the string, with a word, the point and the
    // values in between, so it is held until the reader gets there.
    const OdInt16 bits = static_cast<OdInt16>(in.u16());
    words_[2] = in.u32();
    // Two separate statements fix the order. As arguments of one constructor call the two reads
    // could run in either order and swap x and y.
    const double x = in.real();
    const double y = in.real();
    point_ = OdGePoint2d(x, y);
    for (double& v : values_) v = in.real();
    // A negative or ragged length cannot be written back as read: the record stays a proxy.
    if (bits < 0 || bits % 8) return false;
    in.bytes(static_cast<OdUInt32>(bits / 8), string_);
    separator_ = in.u16();
    // The embedded header is loaded straight from the block, outside the reader's own checks, so
    // the reader must still be whole and have 4 bytes left.
    if (!in.whole() || in.left() < 4) return false;
    OdDgAttributeLinkageHeader embedded;
    // This only peeks. The reader stays in front of the header word because that word belongs to
    // the bytes kept in attributes_, and all offsets into attributes_ count from it.
    embedded.setWord(load_le32(block + in.offset()));
    const OdUInt32 size = embedded.getLinkageSize();
    // A size below 4 would not even cover the embedded header, and one beyond the remaining bytes
    // would cut the attributes short.
    if (size < 4 || size > in.left()) return false;
    in.bytes(size, attributes_);
    number_ = in.u16();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionTextItemLinkage::getData() const {
    StoredWriter out;
    out.u16(5);
    out.u16(kept16_);
    out.u32(words_[0]);
    out.u32(words_[1]);
    // Bytes become bits again: a string of 10 bytes is stored with length 80.
    out.u16(static_cast<OdUInt32>(string_.size() * 8));
    out.u32(words_[2]);
    out.real(point_.x);
    out.real(point_.y);
    for (double v : values_) out.real(v);
    out.append(string_);
    out.u16(separator_);
    // The embedded record has no separate length in front of it; a reader finds its end from its
    // own header. Edits to attributes_ must therefore keep its size and that header in step.
    out.append(attributes_);
    out.u16(number_);
    out.append(tail_);
    return out.bytes();
}

// The embedded record: its header word, flag words 1 (16-bit), 2 (16-bit) and 3 (32-bit), then
// the values its flags announce, without gaps, in the order the text attribute record keeps them.
namespace {
// 4 bytes of header, 2 for flag word 1, 2 for flag word 2 and 4 for flag word 3: the first
// announced value starts at byte 12.
constexpr std::size_t kAttributeValues = 12;
}  // namespace

bool OdDgDimensionTextItemLinkage::attributeFlag(int word, int bit) const {
    // A record too short for its flag words answers false for every flag. Flag word 2 is not
    // looked up, so asking for it also gives false.
    if (static_cast<std::size_t>(attributes_.size()) < kAttributeValues) return false;
    const OdUInt8* p = attributes_.getPtr();
    if (word == 1) return bit >= 0 && bit < 16 && ((load_le16(p + 4) >> bit) & 1u);
    if (word == 3) return bit >= 0 && bit < 32 && ((load_le32(p + 8) >> bit) & 1u);
    return false;
}

// Finds a field by walking over all values stored before it, since nothing has a fixed place. With
// bits 3, 10 and 15 of flag word 1 set, the slant takes bytes 12 to 19, the big font is at 20 and
// the text style at 24. Returns -1 for a field that is not there.
int OdDgDimensionTextItemLinkage::attributeOffset(AttributeField field) const {
    if (static_cast<std::size_t>(attributes_.size()) < kAttributeValues) return -1;
    const auto f1 = [&](int bit) { return attributeFlag(1, bit); };
    const auto f3 = [&](int bit) { return attributeFlag(3, bit); };
    std::size_t at = kAttributeValues;
    std::size_t found = 0, width = 0;
    bool present = false;
    // A value that is stored moves the offset on whether or not it is the wanted one; one that is
    // not stored takes no room. A wrong width or a step out of order shifts every later field.
    const auto step = [&](bool stored, std::size_t bytes, bool wanted) {
        if (!stored) return;
        if (wanted) {
            found = at;
            width = bytes;
            present = true;
        }
        at += bytes;
    };
    using F = AttributeField;
    // Three flags announce one shared value, so the offset moves by 8 bytes even when several of
    // them are set.
    step(f1(0) || f1(1) || f3(22), 8, false);  // character spacing
    step(f1(3), 8, false);                     // slant
    step(f1(2), 8, false);                     // underline offset
    step(f1(8), 16, false);                    // text offset
    step(f1(9), 4, false);                     // auxiliary value
    step(f1(10), 4, field == F::kBigFont);
    step(f1(11), 32, field == F::kGroup);  // three words, two lengths, the fill colour
    step(f3(0), 8, false);                 // overline offset
    step(f1(15), 4, field == F::kTextStyle);
    step(f3(16), 12, field == F::kUnderline);
    step(f3(17), 12, field == F::kOverline);
    // Bit 19 comes before bit 18: the steps follow the order of storage, not the bit numbers.
    step(f3(19), 8, false);  // auxiliary length
    step(f3(18), 8, false);  // override words
    step(f3(21), 4, field == F::kColor);
    // A field that is announced but runs past the kept bytes counts as absent. The word accessors
    // rely on this and load without a bounds check of their own.
    if (!present || found + width > static_cast<std::size_t>(attributes_.size())) return -1;
    return static_cast<int>(found);
}

// The index is not checked against the field's width: 0 for the 4-byte fields, 0 to 2 for
// underline and overline, 0 to 7 for the background group. The value is left untouched on false.
bool OdDgDimensionTextItemLinkage::readAttributeWord(AttributeField field, int index, OdUInt32& value) const {
    const int at = attributeOffset(field);
    if (at < 0) return false;
    value = load_le32(attributes_.getPtr() + at + 4 * index);
    return true;
}

// Overwrites in place, so the record keeps its size and flags. A field that is not stored cannot
// be added this way; the call returns false and changes nothing.
bool OdDgDimensionTextItemLinkage::writeAttributeWord(AttributeField field, int index, OdUInt32 value) {
    const int at = attributeOffset(field);
    if (at < 0) return false;
    store_le32(attributes_.asArrayPtr() + at + 4 * index, value);
    return true;
}

bool OdDgDimensionTextItemLinkage::getBigFont(OdUInt32& number) const {
    return readAttributeWord(AttributeField::kBigFont, 0, number);
}
bool OdDgDimensionTextItemLinkage::setBigFont(OdUInt32 number) {
    return writeAttributeWord(AttributeField::kBigFont, 0, number);
}
bool OdDgDimensionTextItemLinkage::getTextStyleId(OdUInt32& entryId) const {
    return readAttributeWord(AttributeField::kTextStyle, 0, entryId);
}
bool OdDgDimensionTextItemLinkage::setTextStyleId(OdUInt32 entryId) {
    return writeAttributeWord(AttributeField::kTextStyle, 0, entryId);
}
bool OdDgDimensionTextItemLinkage::getTextColor(OdUInt32& color) const {
    return readAttributeWord(AttributeField::kColor, 0, color);
}
bool OdDgDimensionTextItemLinkage::setTextColor(OdUInt32 color) {
    return writeAttributeWord(AttributeField::kColor, 0, color);
}

bool OdDgDimensionTextItemLinkage::isSymbologyEnabled(int group) const {
    // Underline and overline need both their own flag and the one for their symbology words.
    // getSymbology asks just for the stored words, so it can succeed for a group that is reported
    // here as not enabled.
    switch (group) {
        case kBackground: return attributeFlag(1, 11);
        case kUnderline: return attributeFlag(1, 2) && attributeFlag(3, 16);
        case kOverline: return attributeFlag(3, 0) && attributeFlag(3, 17);
        default: return false;
    }
}

// The background keeps its border colour, line style and weight first and its fill colour after
// its two offsets (at word 7); underline and overline keep colour, line style and weight.
bool OdDgDimensionTextItemLinkage::getSymbology(int group, Symbology& out) const {
    // Any group other than the first two maps to overline at this point; the range check below
    // rejects unknown groups before the field is used.
    const AttributeField field = group == kBackground  ? AttributeField::kGroup
                                 : group == kUnderline ? AttributeField::kUnderline
                                                       : AttributeField::kOverline;
    if (group < kBackground || group > kOverline) return false;
    // All words go into locals first, so the caller's structure is unchanged when one of them
    // cannot be read.
    OdUInt32 w[3] = {0, 0, 0}, fill = 0;
    for (int i = 0; i < 3; ++i)
        if (!readAttributeWord(field, i, w[i])) return false;
    if (group == kBackground && !readAttributeWord(field, 7, fill)) return false;
    out.color = w[0];
    out.lineStyle = static_cast<OdInt32>(w[1]);
    out.weight = w[2];
    out.secondColor = fill;
    return true;
}

bool OdDgDimensionTextItemLinkage::setSymbology(int group, const Symbology& values) {
    const AttributeField field = group == kBackground  ? AttributeField::kGroup
                                 : group == kUnderline ? AttributeField::kUnderline
                                                       : AttributeField::kOverline;
    // One offset check covers all the writes below, because they change neither flags nor size;
    // that is why their results are ignored.
    if (group < kBackground || group > kOverline || attributeOffset(field) < 0) return false;
    writeAttributeWord(field, 0, values.color);
    writeAttributeWord(field, 1, static_cast<OdUInt32>(values.lineStyle));
    writeAttributeWord(field, 2, values.weight);
    if (group == kBackground) writeAttributeWord(field, 7, values.secondColor);
    return true;
}

// ---- info ----

OdDgDimensionInfoLinkage::OdDgDimensionInfoLinkage() {
    // Only values are set here, not presence bits, so these numbers alone do not put their fields
    // into the record.
    values_[6] = 1.0;
    values_[13] = 1.0;
    values_[16] = 3.5;
    values_[18] = 1.0;
}
// The one table of stored widths, indexed by presence bit. Reader, writer, byte count and setters
// all use it: 2 and 4 mean an entry of words_, 8 an entry of values_, and 0 a bit that carries no
// field (11, 12, 17 and 20 up). Changing a width moves all fields after it.
OdUInt32 OdDgDimensionInfoLinkage::fieldWidth(int bit) {
    switch (bit) {
        case 0:
        case 1:
        case 5:
        case 15: return 2;
        case 10:
        case 19: return 4;
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 13:
        case 14:
        case 16:
        case 18: return 8;
        default: return 0;
    }
}
namespace {
// The presence bit of option word 1, 2 or 3.
int wordBit(int word) { return word == 1 ? 5 : word == 2 ? 10 : word == 3 ? 19 : -1; }
}  // namespace

void OdDgDimensionInfoLinkage::setHasField(int bit, bool on) {
    if (!fieldWidth(bit)) return;
    if (!on && bit == 10) {
        // Option word 2 goes only when it is 0 after choice F returns to its value 1.
        setChoice('F', 1);
        // setChoice has switched the presence bit on, so returning here leaves the word in the
        // record. A word of 0x200000 becomes 0 and goes; 0x200080 becomes 0x80 and stays.
        if (words_[10] != 0) return;
    }
    if (!on && bit == 19) {
        // The low three bits are the number that setOptionWord3Number stores. Switching off clears
        // them, but other bits hold the word in place: 0x0D becomes 0x08 and stays, 0x05 becomes 0
        // and goes.
        const bool above = (words_[19] & ~7u) != 0;
        words_[19] &= ~7u;
        if (above) return;
    }
    presence_ = on ? presence_ | (1u << bit) : presence_ & ~(1u << bit);
}
void OdDgDimensionInfoLinkage::setWordField(int bit, OdUInt32 v) {
    const OdUInt32 w = fieldWidth(bit);
    if (w != 2 && w != 4) return;
    // Cut to what getData writes for a 2-byte field: 0x12345 is kept as 0x2345.
    words_[bit] = w == 2 ? (v & 0xFFFFu) : v;
    // Info number 15 is stored without its presence.
    if (bit != 15) setHasField(bit, true);
}
void OdDgDimensionInfoLinkage::setValueField(int bit, double v) {
    if (fieldWidth(bit) != 8) return;
    values_[bit] = v;
    switch (bit) {
        case 2:
        case 3: return;  // stored without their presence
        case 4:
            // A value of any size switches option 1.1 on with it; a zero value off.
            if (std::fabs(v) > 1e-10) {
                setHasField(4, true);
                // Bit 0 of option word 1 goes along with this value, and setSingleOption also
                // makes that word present. In the zero case below, the word leaves the record only
                // if no other bit in it is set.
                setSingleOption(1, 0, true);
            } else {
                presence_ &= ~(1u << 4);
                setSingleOption(1, 0, false);
            }
            return;
        case 13:
            setHasField(13, true);
            // Value 13 and bit 19 of option word 2 belong together; setSingleOption keeps the same
            // pair from the other side. A zero value switches the bit on as well, unlike value 4.
            words_[10] |= 1u << 19;
            presence_ |= 1u << 10;
            return;
        default: setHasField(bit, true);
    }
}
bool OdDgDimensionInfoLinkage::isInfoEmpty() const {
    // Bits 7, 8 and 9 are left out of the mask because these fields are judged by value: a stored
    // zero counts as empty, and a nonzero value counts as content even without its presence bit.
    constexpr OdUInt32 kFields = 0x7F | (1u << 10) | (0xFu << 13) | (3u << 18);
    return (presence_ & kFields) == 0 && values_[7] == 0.0 && values_[8] == 0.0 && values_[9] == 0.0;
}
OdUInt32 OdDgDimensionInfoLinkage::getOptionWord(int word) const {
    const int bit = wordBit(word);
    // Gives the word as held even while its presence bit is clear, whereas getSingleOption answers
    // false in that state.
    return bit < 0 ? 0u : words_[bit];
}
void OdDgDimensionInfoLinkage::setOptionWord(int word, OdUInt32 value) {
    const int bit = wordBit(word);
    if (bit < 0) return;
    // The presence bit is left alone, so getData writes the new word only if the word was already
    // present or is made so by another call.
    words_[bit] = word == 1 ? (value & 0xFFFFu) : value;
}
bool OdDgDimensionInfoLinkage::getSingleOption(int word, int bit) const {
    const int p = wordBit(word);
    if (p < 0 || bit < 0 || bit > 31 || !((presence_ >> p) & 1u)) return false;
    return (words_[p] >> bit) & 1u;
}
void OdDgDimensionInfoLinkage::setSingleOption(int word, int bit, bool on) {
    const int p = wordBit(word);
    if (p < 0 || bit < 0 || bit > (word == 1 ? 15 : 31)) return;
    if (on) {
        presence_ |= 1u << p;
        words_[p] |= 1u << bit;
    } else {
        words_[p] &= ~(1u << bit);
        // A word whose last bit goes leaves the record with it.
        if (words_[p] == 0) presence_ &= ~(1u << p);
    }
    // The bit and the presence of value 13 move together. Switching on writes whatever values_[13]
    // holds, which is 1.0 from the constructor until it is changed.
    if (word == 2 && bit == 19) presence_ = on ? presence_ | (1u << 13) : presence_ & ~(1u << 13);
}

namespace {
struct Choice {
    int word;
    OdUInt32 mask;
    OdUInt32 absent;  // the answer while the word is absent
};
// Gives the option word and the bits each choice occupies. The masks must match the decoding in
// getChoice and the encoding in setChoice; an unknown letter gets word 0, which makes the one
// return 0 and the other do nothing.
Choice choiceOf(char field) {
    switch (field) {
        case 'A': return {1, 0x801Cu, 0};
        case 'B': return {2, 0x780u, 2};
        case 'C': return {2, 0x7800u, 2};
        case 'D': return {1, 0x180u, 0};
        case 'E': return {2, 0x7u, 1};
        case 'F': return {2, 0x300000u, 1};
        // G is the one choice where an absent word and clear bits differ: 2 without the word, 0
        // when the word is present with both bits clear.
        case 'G': return {2, 0x18u, 2};
        case 'H': return {2, 0x60u, 0};
        case 'K': return {2, 0x3800000u, 0};
        default: return {0, 0, 0};
    }
}
}  // namespace

OdUInt32 OdDgDimensionInfoLinkage::getChoice(char field) const {
    const Choice c = choiceOf(field);
    const int p = wordBit(c.word);
    if (p < 0) return 0;
    if (!((presence_ >> p) & 1u)) return c.absent;
    const OdUInt32 v = words_[p] & c.mask;
    switch (field) {
        case 'A':
            switch (v) {
                case 0x4: return 2;
                case 0x8: return 5;
                case 0x10: return 1;
                case 0x14: return 4;
                case 0x18: return 3;
                case 0x8000: return 6;
                case 0x8010: return 7;
                default: return 0;
            }
        case 'B':
        case 'C': {
            // The unit is the lowest bit of the four-bit code, so dividing by it yields the code.
            // Word 0x280 gives 5 for B, which is choice 4. Codes without a case, 0 and 3 among
            // them, answer 2.
            const OdUInt32 unit = field == 'B' ? 0x80u : 0x800u;
            switch (v / unit) {
                case 1: return 0;
                case 2: return 1;
                case 4: return 3;
                case 5: return 4;
                case 6: return 5;
                case 7: return 6;
                case 8: return 7;
                default: return 2;
            }
        }
        case 'D': return v >> 7;
        // Codes 0 and 1 are swapped against the choice numbers: code 1 means 0 and code 0 means 1.
        // Codes above 4 also read as 1.
        case 'E': return v == 1 ? 0 : (v >= 2 && v <= 4) ? v : 1;
        // Bit 20 wins when both bits are set.
        case 'F': return (v & 0x100000u) ? 2 : (v & 0x200000u) ? 3 : 1;
        case 'G': return v == 0x8 ? 1 : v == 0x10 ? 2 : 0;
        case 'H': return v == 0x20 ? 1 : v == 0x40 ? 2 : 0;
        case 'K': {
            // Codes 1 to 7 stand for choices 4 to 10, so 1 to 3 are not possible answers.
            const OdUInt32 k = v >> 23;
            return k == 0 ? 0 : k + 3;
        }
        default: return 0;
    }
}

void OdDgDimensionInfoLinkage::setChoice(char field, OdUInt32 value) {
    const Choice c = choiceOf(field);
    const int p = wordBit(c.word);
    if (p < 0) return;
    OdUInt32 bits = 0;
    OdUInt32 word1Bits = 0;  // B and C also choose option word 1's bits 5 and 6
    bool touchesWord1 = false;
    switch (field) {
        case 'A': {
            // The inverse of the cases in getChoice, indexed by choice number: 3 stores 0x18,
            // which reads back as 3. The two tables must be changed together.
            static constexpr OdUInt32 kBits[8] = {0, 0x10, 0x4, 0x18, 0x14, 0x8, 0x8000, 0x8010};
            bits = value < 8 ? kBits[value] : 0;
            break;
        }
        case 'B':
        case 'C': {
            const OdUInt32 unit = field == 'B' ? 0x80u : 0x800u;
            // Codes by choice number, the reverse of getChoice. Choice 2 is code 0, so picking it
            // clears the four bits.
            static constexpr OdUInt32 kUnits[8] = {1, 2, 0, 4, 5, 6, 7, 8};
            bits = value < 8 ? kUnits[value] * unit : 0;
            touchesWord1 = true;
            if (value == 7) word1Bits = 0x40;
            // B and C share these two bits of option word 1, so the later call decides them.
            // Choice 4 sets bit 5 for B, but for C it leaves both clear.
            if (value == 6 || (field == 'B' && (value == 0 || value == 4))) word1Bits = 0x20;
            break;
        }
        case 'D': bits = value >= 1 && value <= 3 ? value << 7 : 0; break;
        case 'E': bits = value == 0 ? 1 : value == 1 ? 0 : value <= 4 ? value : 5; break;
        case 'F': bits = value == 2 ? 0x100000u : value == 3 ? 0x200000u : 0; break;
        case 'G': bits = value == 1 ? 0x8 : value == 2 ? 0x10 : 0; break;
        case 'H': bits = value == 1 ? 0x20 : value == 2 ? 0x40 : 0; break;
        case 'K': bits = (value >= 4 && value <= 9) ? (value - 3) << 23 : value == 10 ? 7u << 23 : 0; break;
        default: return;
    }
    presence_ |= 1u << p;
    // Only the bits of this choice are replaced; the other choices and single options in the word
    // stay.
    words_[p] = (words_[p] & ~c.mask) | bits;
    // Choice F keeps its word's presence whatever the word holds.
    if (words_[p] == 0 && field != 'F') presence_ &= ~(1u << p);
    if (touchesWord1) {
        // Bits 5 and 6 are replaced even when both end up clear, and the rest of the word, with
        // choices A and D in it, is kept. The word leaves the record when nothing remains.
        words_[5] = (words_[5] & ~0x60u) | word1Bits;
        if (word1Bits) presence_ |= 1u << 5;
        if (words_[5] == 0) presence_ &= ~(1u << 5);
    }
}

void OdDgDimensionInfoLinkage::setOptionWord3Number(OdUInt32 value) {
    // Present even for 0, so a stored 0 stays distinct from an absent word. Values are cut to
    // three bits: 9 is stored as 1.
    presence_ |= 1u << 19;
    words_[19] = (words_[19] & ~7u) | (value & 7u);
}
void OdDgDimensionInfoLinkage::copyInfoFrom(const OdDgDimensionInfoLinkage& other) {
    // Goes through the setters, so their side effects apply, and ascending order matters: value 4
    // first sets bit 0 of option word 1, then field 5 replaces that whole word with the other's.
    // Fields absent in the other linkage stay as they are.
    for (int bit = 0; bit < 32; ++bit) {
        if (!other.hasField(bit)) continue;
        if (fieldWidth(bit) == 8)
            setValueField(bit, other.values_[bit]);
        else
            setWordField(bit, other.words_[bit]);
    }
}
void OdDgDimensionInfoLinkage::keepStoredBytesOf(const OdDgDimensionInfoLinkage& other) {
    reserved_ = other.reserved_;
    // The presence bits that carry no field (no setter copies them).
    constexpr OdUInt32 kNoField = (3u << 11) | (1u << 17) | 0xFFF00000u;
    presence_ = (presence_ & ~kNoField) | (other.presence_ & kNoField);
    // The count and the tail must travel together, because getData uses the count to work out how
    // many of the tail's first bytes are padding.
    storedFieldBytes_ = other.storedFieldBytes_;
    tail_ = other.tail_;
    header_.setWord((header_.getWord() & ~kSizeBits) | (other.header_.getWord() & kSizeBits));
}

namespace {
OdUInt32 fieldBytes(OdUInt32 presence) {
    OdUInt32 count = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((presence >> bit) & 1u) count += OdDgDimensionInfoLinkage::fieldWidth(bit);
    return count;
}
// The zero bytes the writer puts after fields of `count` bytes.
OdUInt32 paddingAfter(OdUInt32 count) {
    // Depends on the remainder by 8: 10 bytes of fields get 2 bytes of padding, 12 get 4, and 8 or
    // 14 get none.
    const OdUInt32 left = count % 8;
    return left == 4 ? 4 : left == 2 ? 2 : 0;
}
}  // namespace

bool OdDgDimensionInfoLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(in, 6)) return false;
    in.u16();  // the byte count: the writer counts the fields again
    reserved_ = in.u32();
    presence_ = in.u32();
    // Fields stand in ascending bit order without gaps. A bit of width 0 consumes nothing but
    // stays in presence_ and is written back.
    for (int bit = 0; bit < 32; ++bit) {
        if (!((presence_ >> bit) & 1u)) continue;
        switch (fieldWidth(bit)) {
            case 2: words_[bit] = in.u16(); break;
            case 4: words_[bit] = in.u32(); break;
            case 8: values_[bit] = in.real(); break;
            default: break;
        }
    }
    // Remembers the size of the fields as read, so that getData can tell whether later edits
    // changed it.
    storedFieldBytes_ = fieldBytes(presence_);
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionInfoLinkage::getData() const {
    const OdUInt32 count = fieldBytes(presence_);
    StoredWriter out;
    out.u16(6);
    out.u16(count);
    out.u32(reserved_);
    out.u32(presence_);
    for (int bit = 0; bit < 32; ++bit) {
        if (!((presence_ >> bit) & 1u)) continue;
        switch (fieldWidth(bit)) {
            case 2: out.u16(words_[bit]); break;
            case 4: out.u32(words_[bit]); break;
            case 8: out.real(values_[bit]); break;
            default: break;
        }
    }
    // With an unchanged field size the tail still fits as it was, padding included, so its bytes
    // go back as read.
    if (count == storedFieldBytes_) {
        out.append(tail_);
        return out.bytes();
    }
    const OdUInt32 tail = static_cast<OdUInt32>(tail_.size());
    // The tail may be shorter than the expected padding, hence the minimum. Example: 12 bytes of
    // fields read with a tail of 4 were padded by 4; after an edit to 10 bytes, two zero bytes are
    // written and the old four skipped.
    const OdUInt32 storedPadding = std::min(paddingAfter(storedFieldBytes_), tail);
    const OdUInt32 padding = paddingAfter(count);
    // Padding of the same length reuses the stored bytes, whatever their values; otherwise fresh
    // zeros are written.
    if (padding == storedPadding)
        out.append(tail_.getPtr(), storedPadding);
    else
        for (OdUInt32 i = 0; i < padding; ++i) out.u8(0);
    // Bytes beyond the padding are content and follow the new padding, unless all of them are
    // zero, in which case they are dropped.
    const OdUInt8* past = tail_.getPtr() + storedPadding;
    if (!std::all_of(past, tail_.getPtr() + tail, [](OdUInt8 b) { return b == 0; }))
        out.append(past, tail - storedPadding);
    return out.bytes();
}

namespace dgn {

namespace {
template <class T>
OdRxObjectPtr readAs(const OdUInt8* block, OdUInt32 length) {
    OdSmartPtr<T> linkage = T::createObject();
    // A refused block may have left the object half filled, so it is given up and the caller gets
    // null.
    if (!linkage->readLinkage(block, length)) return OdRxObjectPtr();
    return OdRxObjectPtr(linkage);
}
}  // namespace

OdRxObjectPtr createDimensionLinkage(const OdUInt8* block, OdUInt32 length) {
    // Six bytes are the header word and the type, the least needed to choose a class. Each
    // readLinkage then starts again from the first byte.
    if (!block || length < 6) return OdRxObjectPtr();
    switch (load_le16(block + 4)) {
        case 0: return readAs<OdDgDimensionOverallLinkage>(block, length);
        case 1: return readAs<OdDgDimensionSegmentLinkage>(block, length);
        case 2: return readAs<OdDgDimensionPointLinkage>(block, length);
        case 3: return readAs<OdDgDimensionSegmentFlagsLinkage>(block, length);
        case 5: return readAs<OdDgDimensionTextItemLinkage>(block, length);
        case 6: return readAs<OdDgDimensionInfoLinkage>(block, length);
        // Type 4 and everything above 6 give null, the same answer as a record that its class
        // refused.
        default: return OdRxObjectPtr();
    }
}

}  // namespace dgn
