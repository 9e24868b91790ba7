/*
 * Keeps optional text values in a record whose flag bits decide which of them are written, and
 * turns that record into linkage bytes and back. Writing builds the body behind a reserved header
 * word, pads it and puts it in the linkage map; reading takes the flags first and then just the
 * values they announce. Both directions walk the values in the same fixed order, so a change to
 * one needs the same change in the other. Setters and scaling work on the values in memory, and
 * the map changes only when the record is stored.
 */
#include "text/text_attributes.h"

#include "cadkit/errors.h"
#include "linkages/stored_fields.h"

OdResult CDGAttribText::setLengthX1(double value) {
    if (value < 0.0) return eInvalidInput;
    if (value == 0.0) {
        // Only bit 0 is cleared. With flags1 at 3 it becomes 2, and spacingStored() still answers
        // true through bit 1, so the kept spacing is still written.
        setFlag1(0, false);
        return eOk;
    }
    setFlag1(0, true);
    lengthX1 = value;
    return eOk;
}

void CDGAttribText::setWord1(OdInt32 value) {
    setFlag1(9, value != 0);
    word1 = value != 0 ? value : 1251;
}

void CDGAttribText::writeBody(dgn::StoredWriter& out) const {
    out.u16(flags1);
    out.u16(flags2);
    out.u32(flags3);
    if (spacingStored()) out.real(lengthX1);
    // The order is not the order of the bits: bit 3 comes before bit 2, and further down bit 19 of
    // flags3 comes before bit 18. Sorting these lines by bit would change the stored layout.
    if (flag1(3)) out.real(value1);
    if (flag1(2)) out.real(lengthY1);
    if (flag1(8)) {
        out.real(pairX);
        out.real(pairY);
    }
    if (flag1(9)) out.u32(static_cast<OdUInt32>(word1));
    if (flag1(10)) out.u32(static_cast<OdUInt32>(word2));
    if (flag1(11)) {
        out.u32(static_cast<OdUInt32>(groupWord1));
        out.u32(static_cast<OdUInt32>(groupWord2));
        out.u32(static_cast<OdUInt32>(groupWord3));
        out.real(groupLengthX);
        out.real(groupLengthY);
        out.u32(static_cast<OdUInt32>(groupWord4));
    }
    if (flag3(0)) out.real(lengthY2);
    if (flag1(15)) out.u32(static_cast<OdUInt32>(word3));
    if (flag3(16))
        for (OdInt32 w : tripleA) out.u32(static_cast<OdUInt32>(w));
    if (flag3(17))
        for (OdInt32 w : tripleB) out.u32(static_cast<OdUInt32>(w));
    if (flag3(19)) out.real(value2);
    if (flag3(18))
        out.u64(OdUInt64(static_cast<OdUInt32>(pairWordLow)) | OdUInt64(static_cast<OdUInt32>(pairWordHigh)) << 32);
    if (flag3(21)) out.u32(static_cast<OdUInt32>(word4));
}

OdResult CDGAttribText::readBody(const OdUInt8* bytes, OdUInt32 length) {
    dgn::StoredReader in(bytes, length);
    // Each value is stored only once its bytes were there, so a short linkage keeps the record's
    // earlier content for everything it does not hold.
    const auto real = [&](double& v) {
        const double r = in.real();
        if (in.whole()) v = r;
    };
    const auto word = [&](OdInt32& v) {
        const OdUInt32 r = in.u32();
        if (in.whole()) v = static_cast<OdInt32>(r);
    };
    const OdUInt32 h = in.u32();
    const OdUInt16 f1 = in.u16();
    const OdUInt16 f2 = in.u16();
    const OdUInt32 f3 = in.u32();
    // Nothing is assigned until the header word and all three flag words, 12 bytes, have been
    // read, so a shorter input leaves the record untouched.
    if (!in.whole()) return eEndOfFile;
    header = h;
    flags1 = f1;
    flags2 = f2;
    flags3 = f3;
    // From here the flags just read decide what is expected, not those the record had before the
    // call.
    if (spacingStored()) real(lengthX1);
    if (flag1(3)) real(value1);
    if (flag1(2)) real(lengthY1);
    if (flag1(8)) {
        real(pairX);
        real(pairY);
    }
    if (flag1(9)) word(word1);
    if (flag1(10)) word(word2);
    if (flag1(11)) {
        word(groupWord1);
        word(groupWord2);
        word(groupWord3);
        real(groupLengthX);
        real(groupLengthY);
        word(groupWord4);
    }
    if (flag3(0)) real(lengthY2);
    if (flag1(15)) word(word3);
    if (flag3(16))
        for (OdInt32& w : tripleA) word(w);
    if (flag3(17))
        for (OdInt32& w : tripleB) word(w);
    if (flag3(19)) real(value2);
    if (flag3(18)) {
        // The low word is stored first; both halves are replaced together or not at all.
        const OdUInt64 pair = in.u64();
        if (in.whole()) {
            pairWordLow = static_cast<OdInt32>(static_cast<OdUInt32>(pair));
            pairWordHigh = static_cast<OdInt32>(static_cast<OdUInt32>(pair >> 32));
        }
    }
    if (flag3(21)) word(word4);
    return in.whole() ? eOk : eEndOfFile;
}

OdBinaryData CDGAttribText::linkageForm() const {
    dgn::StoredWriter out;
    // Holds the place of the header word, which depends on the final size and is written over
    // these four bytes at the end.
    out.u32(0);
    writeBody(out);
    OdDgAttributeLinkageHeader word(kPrimaryId, out.size());
    const OdUInt32 size = word.getLinkageSize();
    while (out.size() < size) out.u8(0);
    OdBinaryData bytes = out.bytes();
    store_le32(bytes.asArrayPtr(), word.getWord());
    return bytes;
}

OdResult CDGAttribText::scaleLengths(double factor) {
    // Written as a negation so that a NaN factor is refused too.
    if (!(factor > 0.0)) return eInvalidInput;
    for (double* v : {&lengthX1, &groupLengthX, &groupLengthY, &lengthY1, &lengthY2, &pairX, &pairY}) *v *= factor;
    return eOk;
}

OdResult CDGAttribText::scaleLengthsXY(double fx, double fy) {
    // Both factors are checked before any value changes, so a refusal never leaves the x lengths
    // scaled and the y lengths not.
    if (!(fx > 0.0) || !(fy > 0.0)) return eInvalidInput;
    for (double* v : {&lengthX1, &groupLengthX, &pairX}) *v *= fx;
    for (double* v : {&groupLengthY, &lengthY1, &lengthY2, &pairY}) *v *= fy;
    return eOk;
}

void CDGAttribText::storeInLinkages(LinkageMap& map) const {
    const auto [first, last] = map.equalRange(kPrimaryId);
    // flags2 does not count here: a record with nothing but flags2 set loses its linkage. eraseKey
    // works on the key, whereas the replacement below touches just the first entry.
    if (flags1 == 0 && flags3 == 0) {
        map.eraseKey(kPrimaryId);
        return;
    }
    const OdBinaryData bytes = linkageForm();
    if (first != last)
        map.replaceRaw(first, bytes.getPtr(), static_cast<OdUInt32>(bytes.size()));
    else
        map.insertRaw(bytes.getPtr(), static_cast<OdUInt32>(bytes.size()));
}

OdResult CDGAttribText::loadFromLinkages(const LinkageMap& map) {
    const auto [first, last] = map.equalRange(kPrimaryId);
    if (first == last) return eKeyNotFound;
    const OdBinaryData& bytes = map.entries()[first].bytes;
    return readBody(bytes.getPtr(), static_cast<OdUInt32>(bytes.size()));
}
