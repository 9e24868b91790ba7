/*
 * Converts a dimension between its stored record body and its in-memory form, and computes and
 * stores the record's checksum. Reading parses the fixed part, points, options and texts into
 * locals and moves them to the members only when the whole body has been parsed; a body that fails
 * is kept as raw bytes and handed back by the writer. Writing runs the other way: preparedRecord
 * refreshes the counts and rotation, and writeBody lays out the texts first because the points
 * store their offsets. The option slots, kept unknown blocks and kept tail are shared by both
 * directions. The flag setters edit bit fields of one word, flagsC, and some of those fields
 * overlap.
 */
#include "dimension.h"

#include <algorithm>
#include <cmath>

#include "cadkit/code_pages.h"
#include "platform/common/byte_order.h"
#include "../elements/proxy.h"

namespace dgn {

void DimensionRecord::read(DimReader& r) {
    // One check covers the 200 bytes of the fixed part, so a short body fails before a field is
    // assigned. The order of the reads is the stored layout and must stay in step with write().
    r.need(kDimensionFixedSize);
    dimStyleHandle = r.u64();
    textStyleId = r.u32();
    reservedValue1 = static_cast<OdInt32>(r.u32());
    scaleFactor = r.real();
    reservedValue2 = static_cast<OdInt32>(r.u32());
    recordVersion = r.u8();
    dimensionKind = r.u8();
    kindSelector = r.u8();
    // The two counts are bytes 31 and 32 of the body. The checksum functions read them straight
    // from the record at those places, so a field added or resized in front of them breaks the
    // checksum too.
    pointCount = r.u8();
    optionCount = r.u8();
    reservedByte = r.u8();
    auxShort = static_cast<OdInt16>(r.u16());
    altSymbology = readWordTriple(r);
    lengthX = r.real();
    lengthY = r.real();
    fontNumber = r.u32();
    overrideColor = r.u32();
    overrideWeight = r.u32();
    overrideFlags = r.u32();
    placementCodes = r.u16();
    flagsA = r.u32();
    reservedShort = r.u16();
    for (double& g : geometry) g = r.real();
    flagsB = r.u32();
    flagsC = r.u32();
    for (double& v : rotation) v = r.real();
}

// Writes the members as they stand, counts included. writeBody therefore passes the copy made by
// preparedRecord, whose counts match the points and options that follow.
void DimensionRecord::write(DimWriter& w) const {
    w.u64(dimStyleHandle);
    w.u32(textStyleId);
    w.u32(static_cast<OdUInt32>(reservedValue1));
    w.real(scaleFactor);
    w.u32(static_cast<OdUInt32>(reservedValue2));
    // The braced list is written left to right, so its order is the byte order in the record.
    for (OdUInt8 b : {recordVersion, dimensionKind, kindSelector, pointCount, optionCount, reservedByte}) w.u8(b);
    w.u16(static_cast<OdUInt16>(auxShort));
    writeWordTriple(w, altSymbology);
    w.real(lengthX);
    w.real(lengthY);
    for (OdUInt32 v : {fontNumber, overrideColor, overrideWeight, overrideFlags}) w.u32(v);
    w.u16(placementCodes);
    w.u32(flagsA);
    w.u16(reservedShort);
    for (double g : geometry) w.real(g);
    w.u32(flagsB);
    w.u32(flagsC);
    for (double v : rotation) w.real(v);
}

// Works in place on zero-based indices, so index 8 is the ninth size. With a = 2 and b = 3, sizes
// 0, 1, 2, 6 and 7 triple, 3 to 5 double, and size 8 triples because 3 is the larger factor.
void scaleDimensionSizes(double sizes[9], double a, double b) {
    for (int i : {0, 1, 2, 6, 7}) sizes[i] *= b;
    for (int i : {3, 4, 5}) sizes[i] *= a;
    sizes[8] *= a > b ? a : b;
}

bool isValidDimensionFlagByte(OdUInt32 v) {
    // Gives 7 values from 0 to 6 and 8 from 64 to 71; the switch adds 11 more. The largest
    // accepted value is 192, so an accepted value fits one byte and the placement code setters can
    // shift it without masking.
    if (v <= 6 || (v >= 64 && v <= 71)) return true;
    switch (v) {
        case 8:
        case 16:
        case 32:
        case 128:
        case 129:
        case 130:
        case 132:
        case 136:
        case 144:
        case 160:
        case 192: return true;
        default: return false;
    }
}

// Accepts 0 and 10 as well, although no kind class is declared for them.
bool isValidDimensionByteCode(OdUInt32 v) { return v <= 19 || (v >= 50 && v <= 53); }

bool isAngularDimensionKind(OdUInt32 kind) {
    switch (kind) {
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 50:
        case 51: return true;
        default: return false;
    }
}

namespace {

// Sums whole words of [from, to) and, when the span is odd, its last byte.
OdUInt32 sumWords(const OdUInt8* p, OdUInt64 from, OdUInt64 to) {
    // The sum may run past 16 bits; the caller keeps only the low 16. A span whose start lies at
    // or past its end adds nothing, which lets callers pass clipped ends.
    OdUInt32 sum = 0;
    OdUInt64 i = from;
    for (; i + 2 <= to; i += 2) sum += load_le16(p + i);
    if (i < to) sum += p[i];
    return sum;
}

// Byte offset in the whole record at which the dimension body starts. The point count is body byte
// 31 and the option count body byte 32, hence record bytes 139 and 140, and a record needs at
// least 108 + 33 = 141 bytes for both to be readable.
constexpr OdUInt32 kDataStart = 108;

}  // namespace

bool computeDimensionChecksum(const OdUInt8* rec, OdUInt32 size, OdUInt32 linkageSize, OdUInt16* out) {
    OdUInt32 sum = 0;
    bool block = false, dependency = false;
    // The size test comes first, so size - kDataStart cannot wrap below zero when the linkage size
    // is compared with it.
    if (!rec || size < kDataStart + 33 || linkageSize > size - kDataStart) {
        if (out) *out = 0;
        return false;
    }
    const OdUInt64 dataEnd = size - linkageSize;  // where the linkages begin
    const OdUInt32 g = rec[139], k = rec[140];
    // The walk counts in 16-bit words from kDataStart: 100 words for the 200-byte fixed part and
    // 24 for a 48-byte point. With 2 points w is 148, so the options start at byte 108 + 296 =
    // 404.
    OdUInt64 w = OdUInt64{g} * 24 + 100;
    sum += sumWords(rec, kDataStart, std::min<OdUInt64>(kDataStart + 2 * w, dataEnd));
    for (OdUInt32 i = 0; i < k; ++i) {
        const OdUInt64 at = kDataStart + 2 * w;
        // Both header bytes of the block must lie in front of the linkages; otherwise the walk
        // stops.
        if (at + 2 > dataEnd) break;
        const OdUInt32 count = rec[at], type = rec[at + 1];
        if (count == 0) break;
        // A type-18 block of fewer than 4 words cannot hold the checksum word: it counts as data.
        if (type == 18 && count >= 4) {
            // The block holding the checksum word is left out of the sum, as the stored result
            // would otherwise feed into its own calculation.
            block = true;
        } else {
            sum += sumWords(rec, at, std::min<OdUInt64>(at + 2 * count, dataEnd));
        }
        // The length byte counts the whole block in words, its two header bytes included, so w
        // lands on the next block's header.
        w += count;
    }
    const OdUInt64 e = dataEnd - kDataStart;
    // Data the walk did not cover still counts: the words behind the last option, or everything
    // from a block of length 0 onward. With 301 data bytes this stops after 150 words, and the
    // line below adds the byte at offset 300.
    if (w < e / 2) sum += sumWords(rec, kDataStart + 2 * w, kDataStart + (e / 2) * 2);
    if (e % 2) sum += rec[kDataStart + e - 1];
    OdUInt64 at = dataEnd;
    // Four bytes are needed because the loop reads both the header word and the word behind it.
    while (at + 4 <= size) {
        const OdUInt16 word = load_le16(rec + at);
        const OdUInt16 primary = load_le16(rec + at + 2);
        // The word form gives words to follow in the low byte (bit 12), the other form counts
        // the whole block in its low 12 bits.
        const OdUInt64 length = (word & 0x1000u) ? (OdUInt64{word & 0xFFu} * 2 + 2) : OdUInt64{word & 0xFFFu} * 2;
        // A length of 0 would keep the loop in place forever, and a length past the record would
        // make the sum read beyond it. As an example of the two forms, 0x1007 gives 7 * 2 + 2 = 16
        // bytes and 0x0008 gives 16 bytes.
        if (length == 0 || at + length > size) break;
        bool skip = false;
        // The length test guards the reads at offsets 6 and 8, which need 10 bytes.
        if (primary == 0x56D0 && length >= 10 && load_le16(rec + at + 6) == 7) {
            const OdUInt16 flags = load_le16(rec + at + 8);
            if (((flags >> 10) & 0xF) == 0) {
                dependency = true;
                // Bits 10 to 13 must be 0 for the linkage to qualify, and it is left out of the
                // sum only when bits 8 and 9 are both set. Flags 0x0300 qualify and are skipped;
                // 0x0100 qualify but are still summed.
                skip = ((flags >> 8) & 3u) == 3u;
            }
        }
        if (!skip) sum += sumWords(rec, at, at + length);
        at += length;
    }
    // The sum is handed out even when the result is false, so a caller has to look at the return
    // value to know whether it applies to this record.
    if (out) *out = static_cast<OdUInt16>(sum);
    return block && dependency;
}

// Repeats the option walk of computeDimensionChecksum and stops at the first type-18 block. The
// two walks must agree on the layout, or the word would be stored in a place the sum includes.
bool storeDimensionChecksum(OdUInt8* rec, OdUInt32 size, OdUInt16 sum) {
    if (!rec || size < kDataStart + 33) return false;
    const OdUInt32 g = rec[139], k = rec[140];
    OdUInt64 w = OdUInt64{g} * 24 + 100;
    for (OdUInt32 i = 0; i < k; ++i) {
        const OdUInt64 at = kDataStart + 2 * w;
        if (at + 2 > size) return false;
        const OdUInt32 count = rec[at], type = rec[at + 1];
        if (count == 0) return false;
        if (type == 18) {
            if (count < 4) return false;
            // With w = 148 and a block of 8 words, the target is word 152, byte 108 + 304 = 412.
            // The low byte goes first, matching the little-endian reads of the sum.
            const OdUInt64 word = kDataStart + 2 * (w + count - 4);
            if (word + 2 > size) return false;
            rec[word] = static_cast<OdUInt8>(sum);
            rec[word + 1] = static_cast<OdUInt8>(sum >> 8);
            return true;
        }
        w += count;
    }
    return false;
}

OdResult readTextItemAttributes(const OdDgDimensionTextItemLinkage& item, CDGAttribText& out) {
    const OdBinaryData& bytes = item.getAttributeRecord();
    // A record of fewer than 4 bytes is refused here and never reaches readBody.
    if (bytes.size() < 4) return eInvalidInput;
    return out.readBody(bytes.getPtr(), static_cast<OdUInt32>(bytes.size()));
}

void writeTextItemAttributes(OdDgDimensionTextItemLinkage& item, const CDGAttribText& attributes) {
    item.setAttributeRecord(attributes.linkageForm());
}

}  // namespace dgn

using dgn::DimReader;
using dgn::DimWriter;

EDimension::EDimension(OdUInt8 kind) {
    header_.type = 33;
    // The 2D state, the deferred 3D mark and the element class are set only when the display data
    // could be created.
    if (header_.createDisplayData() == eOk) {
        set3d(false);
        header_.deferred3d = true;
        setElementClass(3);
    }
    // A new dimension lies on the level of its kind's number, as drawings made before the kind
    // was read from the record keep showing.
    header_.level = kind;
    // Must be set before applyKindDefaults, which chooses the defaults by this byte.
    record_.dimensionKind = kind;
    recordSubType = kind;
    applyKindDefaults();
}

// Sets flagsC field by field: terminators 1 to 4 in bits 0 to 11, a code in bits 12 to 14, a code
// in 16 to 18, a code in 24 and 25, and single flags between and above them. Kinds without a case
// keep the common part, which from a zero word gives 0xC00048: flags 22 and 23, and terminators 2
// and 3 at 1. Bits 20 and 21 are not touched.
void EDimension::applyKindDefaults() {
    setFlagC(15, false);
    setFlagC(22, true);
    setFlagC(23, true);
    for (int bit = 26; bit <= 31; ++bit) setFlagC(bit, false);
    setFlagC(19, false);
    setTerminator(2, 1);
    setTerminator(3, 1);
    setTerminator(1, 0);
    setTerminator(4, 0);
    record_.flagsC &= ~(3u << 24);
    setCodeC12(0);
    record_.flagsC &= ~(7u << 16);
    switch (record_.dimensionKind) {
        case 2:
            setTerminator(2, 2);
            setTerminator(3, 2);
            break;
        case 3:
            setTerminator(2, 0);
            setTerminator(3, 1);
            setTerminator(1, 3);
            break;
        case 4:
        case 7:
        case 8:
        case 9:
        case 50:
        case 51: setFlagC(15, true); break;
        case 11:
            setTerminator(1, 1);
            setCodeC12(2);
            break;
        case 17:
            setCodeC12(2);
            setEndCode(2);
            break;
        case 12:
        case 18:
            setCodeC12(1);
            setTerminator(1, 1);
            setTerminator(4, 1);
            // The end code occupies the same three bits as terminator 1, so this has to follow
            // setTerminator(1, 1) and replaces its value with 3.
            setEndCode(3);
            break;
        case 13:
        case 14:
            setCodeC12(1);
            setTerminator(1, 1);
            setTerminator(4, 1);
            break;
        case 19:
            setTerminator(2, 0);
            setTerminator(3, 0);
            setFlagC(26, true);
            break;
        case 52:
        case 53:
            setTerminator(2, 0);
            setTerminator(3, 0);
            break;
        default: break;
    }
}

// Changes only the kind byte. The level, the record subtype and the flagsC defaults stay those of
// the kind the object was built with.
OdResult EDimension::setDimensionKind(OdUInt8 kind) {
    if (!dgn::isValidDimensionByteCode(kind)) return eInvalidInput;
    record_.dimensionKind = kind;
    return eOk;
}

CDGDimensionPoint& EDimension::getPoint(OdUInt32 index) {
    if (index >= points_.size()) throw OdError_InvalidIndex();
    return points_[index];
}
const CDGDimensionPoint& EDimension::getPoint(OdUInt32 index) const {
    if (index >= points_.size()) throw OdError_InvalidIndex();
    return points_[index];
}
OdResult EDimension::setPointCount(OdUInt32 count) {
    // The record stores the point count in one byte, so 255 is the most that can be written. A
    // smaller count drops points from the end.
    if (count > 255) return eInvalidInput;
    points_.resize(count);
    return eOk;
}
OdResult EDimension::addPoint(const CDGDimensionPoint& point) {
    if (points_.size() >= 255) return eInvalidInput;
    points_.push_back(point);
    return eOk;
}

OdResult EDimension::setPointText(OdUInt32 index, int text, const OdString& value) {
    if (index >= points_.size()) return eInvalidIndex;
    bool lossy = false;
    // The conversion is only a trial; the wide text is what gets stored. It applies the limits
    // writeBody enforces by throwing, so an unsuitable text is refused when set. The code page can
    // change afterwards, which is why writeBody tests again.
    const OdAnsiString bytes = cadkit::wideToMultiByte(value, codePage_, &lossy);
    if (lossy || bytes.getLength() > 4095) return eInvalidInput;
    return points_[index].setText(text, value);
}

namespace {
// The string linkage ids of the master and sub-unit names of the primary (9) and secondary (10)
// units options.
constexpr OdUInt32 kUnitNameIds[2][2] = {{19, 20}, {22, 23}};
}  // namespace

// Hands out the object the dimension itself holds, so edits to it take effect directly. Unit names
// are the exception: they are refreshed from the string linkages on each call, so a new name lasts
// only when it is passed through setOption.
OdDgDimOptionPtr EDimension::getOption(OdUInt32 type) const {
    if (type >= 19) return OdDgDimOptionPtr();
    // The unit names live in the element's string linkages; the option carries them while handed out.
    if (auto* units = dynamic_cast<OdDgDimOptionUnits*>(options_[type].get())) {
        // The table has rows for types 9 and 10 only, so the units class must not be used for
        // another type.
        const OdUInt32* ids = kUnitNameIds[type - 9];
        units->setMasterUnitName(getStringLinkage(ids[0]));
        units->setSubUnitName(getStringLinkage(ids[1]));
    }
    return options_[type];
}
OdResult EDimension::setOption(const OdDgDimOptionPtr& option) {
    if (option.isNull()) return eInvalidInput;
    const OdUInt32 type = option->getType();
    if (type >= 19 || dimOptionLengthByte(type) == 0) return eInvalidInput;
    // The slot shares the caller's object; later changes to that object change the dimension as
    // well.
    options_[type] = option;
    if (auto* units = dynamic_cast<OdDgDimOptionUnits*>(option.get())) {
        const OdUInt32* ids = kUnitNameIds[type - 9];
        setStringLinkage(ids[0], units->getMasterUnit().name);
        setStringLinkage(ids[1], units->getSubUnit().name);
    }
    return eOk;
}
// Empties the slot only. For a units option the names stay in the element's string linkages.
void EDimension::removeOption(OdUInt32 type) {
    if (type < 19) options_[type] = OdDgDimOptionPtr();
}
std::vector<OdDgDimOptionPtr> EDimension::optionsInWriteOrder() const {
    std::vector<OdDgDimOptionPtr> out;
    // A type must be in this order list to be written. preparedRecord counts every filled slot, so
    // a type with a slot but no entry here would make the stored count larger than the number of
    // blocks.
    for (OdUInt8 type : dgn::kDimensionOptionWriteOrder)
        if (!options_[type].isNull()) out.push_back(options_[type]);
    for (const auto& k : kept_) out.push_back(OdDgDimOptionPtr(k.get()));
    return out;
}

OdUInt32 EDimension::getTerminator(int n) const {
    if (n < 1 || n > 4) return 0;
    // Terminator n sits at bit 3 * (n - 1), so terminator 3 is bits 6 to 8. The three bits can
    // hold 5 to 7, which are read as 0 while the stored bits stay as they are.
    const OdUInt32 v = (record_.flagsC >> (3 * (n - 1))) & 7u;
    return v > 4 ? 0 : v;
}
OdResult EDimension::setTerminator(int n, OdUInt32 value) {
    if (n < 1 || n > 4 || value > 4) return eInvalidInput;
    const unsigned shift = 3u * static_cast<unsigned>(n - 1);
    record_.flagsC = (record_.flagsC & ~(7u << shift)) | (value << shift);
    return eOk;
}
// Writes the bits of terminator 1, so setEndCode(3) also makes getTerminator(1) return 3.
OdResult EDimension::setEndCode(OdUInt32 value) {
    if (value > 3) return eInvalidInput;
    record_.flagsC = (record_.flagsC & ~7u) | value;
    return eOk;
}
OdResult EDimension::setCodeC12(OdUInt32 value) {
    if (value > 5) return eInvalidInput;
    record_.flagsC = (record_.flagsC & ~(7u << 12)) | (value << 12);
    return eOk;
}
// The bit number is not checked; callers must keep it within 0 to 31, since a larger shift is
// undefined.
void EDimension::setFlagC(int bit, bool on) {
    record_.flagsC = on ? record_.flagsC | (1u << bit) : record_.flagsC & ~(1u << bit);
}
OdResult EDimension::setPlacementCodeHigh(OdUInt32 value) {
    if (!dgn::isValidDimensionFlagByte(value)) return eInvalidInput;
    // The low byte is kept: with 0x0503 stored, a high value of 8 gives 0x0803.
    record_.placementCodes = static_cast<OdUInt16>((record_.placementCodes & 0xFFu) | (value << 8));
    return eOk;
}
OdResult EDimension::setPlacementCodeLow(OdUInt32 value) {
    if (!dgn::isValidDimensionFlagByte(value)) return eInvalidInput;
    record_.placementCodes = static_cast<OdUInt16>((record_.placementCodes & 0xFF00u) | value);
    return eOk;
}

// ---- reading ----

OdString EDimension::readPointText(DimReader& r) const {
    // A text must end inside the text area.
    auto zeroTerminated = [&r]() {
        const OdUInt32 start = r.position();
        OdUInt32 end = start;
        while (true) {
            // The reader stays at the start of the text while end moves on, so the request grows
            // by one byte per step and is checked before that byte is looked at. A text without
            // its zero fails here.
            r.need(end - start + 1);
            if (*r.at(end) == 0) break;
            ++end;
        }
        r.seek(end + 1);
        return std::pair<OdUInt32, OdUInt32>(start, end - start);
    };
    const auto [start, n] = zeroTerminated();
    const OdUInt8* p = r.at(start);
    // A text starting with FF FE is a lead-in, not the text itself. When its third byte is 01, the
    // real text is the zero-terminated string that follows, and the reader ends up behind both;
    // with another third byte the result is an asterisk and only the lead-in is consumed.
    if (n > 2 && p[0] == 0xFF && p[1] == 0xFE) {
        if (p[2] != 0x01) return OdString(u"*");
        const auto [next, m] = zeroTerminated();
        return cadkit::multiByteToWide(reinterpret_cast<const char*>(r.at(next)), m, codePage_);
    }
    return cadkit::multiByteToWide(reinterpret_cast<const char*>(p), n, codePage_);
}

// Parses into locals and assigns the members only after the last read, so an error on the way
// leaves the dimension as it was. readData relies on this and decides what to do with such a body.
void EDimension::readBody(const OdUInt8* bytes, OdUInt32 size, int filerType,
                          std::vector<std::pair<OdUInt32, OdUInt64>>* repaired) {
    const bool flat = filerType == OdDgFiler::k3dTo2dFiler;
    DimReader r(bytes, size);
    std::vector<std::pair<OdUInt32, OdUInt64>> reals;
    r.collectRepairedReals(&reals);
    dgn::DimensionRecord rec;
    rec.read(r);
    // The rotation is the last 32 bytes of the fixed part, so this is offset 168. It serves at the
    // end to pick out the repaired reals that belong to the rotation.
    const OdUInt32 rotationAt = r.position() - 32;
    // Every count is checked against what is left before anything is made for it.
    r.need(OdUInt64{rec.pointCount} * (flat ? 40 : dgn::kDimensionPointSize) + OdUInt64{rec.optionCount} * 2);
    std::vector<CDGDimensionPoint> points(rec.pointCount);
    for (CDGDimensionPoint& p : points) p.readRecord(r, flat);
    OdDgDimOptionPtr options[19];
    std::vector<OdDgDimOptionProxyImplPtr> kept;
    for (OdUInt32 i = 0; i < rec.optionCount; ++i) {
        const OdUInt8 length = r.u8();
        const OdUInt8 type = r.u8();
        // The length counts words including the header, so a length of 4 leaves 3 words, 6 bytes.
        // A length of 0 wraps to 255 and asks for 510 bytes.
        const OdUInt32 body = static_cast<OdUInt8>(length - 1) * 2u;
        r.need(body);
        // A known block whose length byte is not its type's would be read out of step with the
        // frames behind it: it is kept raw instead.
        OdDgDimOptionPtr option =
            length == dimOptionLengthByte(type) ? OdDgDimOption::createObject(type) : OdDgDimOptionPtr();
        if (option.isNull()) {
            OdDgDimOptionProxyImplPtr raw = OdDgDimOptionProxyImpl::create(type, length);
            raw->readData(r);
            kept.push_back(raw);
            continue;
        }
        option->readData(r);
        // A second block of the same type replaces the first. The count written later comes from
        // the filled slots, not from the count read here.
        options[type] = option;
    }
    const OdUInt32 textArea = r.position();
    OdUInt32 end = textArea;
    for (CDGDimensionPoint& p : points) {
        // 0xFFFF marks a point without texts in the file. If its flags still announce texts, that
        // is remembered so that writeBody puts 0xFFFF back instead of writing texts.
        if (p.getPointValue() == 0xFFFF) {
            p.setTextsOutsideFile(p.hasTexts());
            continue;
        }
        r.seek(textArea);
        // The offset is checked from the start of the text area before the seek, so a bad offset
        // fails here and does not move the reader out of the body.
        r.need(p.getPointValue());
        r.seek(textArea + p.getPointValue());
        for (int t = 1; t <= 6; ++t)
            if (p.isTextPresent(t)) p.setText(t, readPointText(r));
        // Points may share texts or refer to them out of order, so the end of the area is the
        // furthest position reached, not the last one.
        end = std::max(end, r.position());
    }
    r.seek(end);
    if (end % 2 && r.left()) r.u8();
    std::vector<OdUInt8> tail(r.at(r.position()), r.at(size));

    record_ = rec;
    // The kind the loader chose the class by; the level word is the dimension's level.
    recordSubType = rec.dimensionKind;
    points_ = std::move(points);
    for (int t = 0; t < 19; ++t) options_[t] = options[t];
    kept_ = std::move(kept);
    tail_ = std::move(tail);
    // The rotation: a 3D element's quaternion, a 2D element's 2 x 2 matrix.
    const double* v = record_.rotation;
    // Stored rotations that are practically zero carry no direction. Four tiny quaternion parts
    // become w = 1, and a 2 x 2 matrix whose determinant is tiny, such as one of zeros, becomes
    // the identity.
    auto tiny = [](double x) { return std::fabs(x) <= 1e-10; };
    bool rotationReset = false;
    if (is3d()) {
        quaternion_ = {v[0], v[1], v[2], v[3]};
        if (tiny(v[0]) && tiny(v[1]) && tiny(v[2]) && tiny(v[3])) {
            quaternion_.w = 1.0;
            rotationReset = true;
        }
    } else {
        std::copy(v, v + 4, matrix_);
        if (tiny(v[0] * v[3] - v[2] * v[1])) {
            matrix_[0] = matrix_[3] = 1.0;
            matrix_[1] = matrix_[2] = 0.0;
            rotationReset = true;
        }
    }
    if (!repaired) return;
    // A rotation taken as none is a value of its own: its reals keep no stored bytes.
    for (const auto& [at, bits] : reals)
        if (!rotationReset || at < rotationAt || at >= rotationAt + 32) repaired->emplace_back(at, bits);
}

std::vector<std::pair<OdUInt32, OdUInt64>> EDimension::keptInPlace(
    const std::vector<std::pair<OdUInt32, OdUInt64>>& repaired, const OdBinaryData& read, int filerType) const {
    // The fixed part always goes back field for field. Past it the option blocks go in an order of
    // their own: a stored value put back at its old offset would land in another block's field,
    // unless the body writes back in the layout it was read in.
    std::vector<std::pair<OdUInt32, OdUInt64>> out;
    bool sameLayout = false;
    try {
        // Writes the body once as a trial and compares it with what was read. Bytes of a repaired
        // real must come out as 0, since the real was read as 0, and the other bytes behind the
        // fixed part must be identical.
        const std::vector<OdUInt8> written = writeBody(filerType);
        const auto size = static_cast<std::size_t>(read.size());
        sameLayout = written.size() == size;
        std::vector<bool> repairedByte(size, false);
        for (const auto& [at, bits] : repaired)
            for (std::size_t k = at; k < std::size_t{at} + 8 && k < size; ++k) repairedByte[k] = true;
        for (std::size_t i = dgn::kDimensionFixedSize; sameLayout && i < size; ++i)
            sameLayout = repairedByte[i] ? written[i] == 0 : written[i] == read[i];
    } catch (const OdError&) {
        sameLayout = false;
    }
    for (const auto& entry : repaired)
        if (sameLayout || entry.first + 8 <= dgn::kDimensionFixedSize) out.push_back(entry);
    return out;
}

OdResult EDimension::readData(OdDgFiler* filer) {
    const OdUInt64 start = filer->tell();
    const OdBinaryData body = dgn::readRestOfWindow(filer);
    // Has to be cleared before parsing: the trial write in keptInPlace would otherwise return the
    // raw bytes of an earlier read.
    keptRaw_ = false;
    raw_.clear();
    try {
        std::vector<std::pair<OdUInt32, OdUInt64>> repaired;
        readBody(body.getPtr(), static_cast<OdUInt32>(body.size()), filer->filerType(), &repaired);
        // The reals read as 0 keep their stored bytes while nothing changes the dimension.
        if (auto* file = dynamic_cast<OdDgFileFiler*>(filer); file && !repaired.empty())
            for (const auto& [at, bits] : keptInPlace(repaired, body, filer->filerType()))
                file->noteRepairedReal(start + at, bits);
    } catch (const OdError& e) {
        // Only a malformed body is absorbed, and the read then still reports success. Other errors
        // go on to the caller. The fixed record and the rotation keep their earlier values, as
        // readBody had not assigned them.
        if (e.code() != eInvalidInput) throw;
        // Nothing of a body that does not hold together is guessed at: it goes back as it came.
        keptRaw_ = true;
        raw_.assign(body.getPtr(), body.getPtr() + body.size());
        points_.clear();
        for (auto& o : options_) o = OdDgDimOptionPtr();
        kept_.clear();
        tail_.clear();
    }
    return eOk;
}

// ---- writing ----

dgn::DimensionRecord EDimension::preparedRecord() const {
    dgn::DimensionRecord rec = record_;
    if (rec.recordVersion < 6) rec.recordVersion = 11;
    rec.pointCount = static_cast<OdUInt8>(points_.size());
    OdUInt32 options = static_cast<OdUInt32>(kept_.size());
    for (const auto& o : options_)
        if (!o.isNull()) ++options;
    // The count is capped at what one byte holds, and writeBody stops at the same number, so the
    // count and the blocks written agree.
    rec.optionCount = static_cast<OdUInt8>(std::min<OdUInt32>(options, 255));
    if (is3d()) {
        rec.rotation[0] = quaternion_.w;
        rec.rotation[1] = quaternion_.x;
        rec.rotation[2] = quaternion_.y;
        rec.rotation[3] = quaternion_.z;
    } else {
        std::copy(matrix_, matrix_ + 4, rec.rotation);
    }
    return rec;
}

std::vector<OdUInt8> EDimension::writeBody(int filerType) const {
    if (keptRaw_) return raw_;
    dgn::DimensionRecord rec = preparedRecord();
    const bool flat = filerType == OdDgFiler::k3dTo2dFiler;
    // preparedRecord chose the rotation form by the element's own dimension. When the filer
    // converts, the other kept form is written instead, as the receiving side interprets the four
    // reals by its own dimension.
    if (is3d() && flat) {
        std::copy(matrix_, matrix_ + 4, rec.rotation);
    } else if (!is3d() && filerType == OdDgFiler::k2dTo3dFiler) {
        rec.rotation[0] = quaternion_.w;
        rec.rotation[1] = quaternion_.x;
        rec.rotation[2] = quaternion_.y;
        rec.rotation[3] = quaternion_.z;
    }
    // The texts first, so that each point's offset is known when it is written.
    std::vector<OdUInt8> texts;
    std::vector<OdUInt16> offsets(points_.size(), 0xFFFF);
    for (size_t i = 0; i < points_.size(); ++i) {
        const CDGDimensionPoint& p = points_[i];
        if (!p.hasTexts() || p.textsOutsideFile()) continue;
        // The largest usable offset is 0xFFFE, because 0xFFFF means no texts. Only the start of a
        // point's texts is limited; the texts themselves may run past it.
        if (texts.size() > 0xFFFE) throw OdError(eInvalidInput);
        offsets[i] = static_cast<OdUInt16>(texts.size());
        for (int t = 1; t <= 6; ++t) {
            OdString text;
            // A text that is not there takes no space, not even a zero byte. readBody steps over
            // only the texts marked present, so an extra terminator would shift the ones behind
            // it.
            if (p.getText(t, text) != eOk) continue;
            bool lossy = false;
            const OdAnsiString bytes = cadkit::wideToMultiByte(text, codePage_, &lossy);
            if (lossy || bytes.getLength() > 4095) throw OdError(eInvalidInput);
            const char* c = bytes.c_str();
            texts.insert(texts.end(), c, c + bytes.getLength());
            texts.push_back(0);
        }
    }
    DimWriter w;
    rec.write(w);
    for (size_t i = 0; i < points_.size(); ++i) {
        // The offset goes into a copy, which leaves the dimension's own points untouched in this
        // const method.
        CDGDimensionPoint p = points_[i];
        p.setPointValue(offsets[i]);
        p.writeRecord(w, flat);
    }
    OdUInt32 written = 0;
    for (OdUInt8 type : dgn::kDimensionOptionWriteOrder)
        if (!options_[type].isNull() && written < rec.optionCount) {
            options_[type]->writeData(w);
            ++written;
        }
    for (const auto& k : kept_)
        if (written < rec.optionCount) {
            k->writeData(w);
            ++written;
        }
    w.bytes(texts.data(), static_cast<OdUInt32>(texts.size()));
    // Keeps the body a whole number of words: a text area of 3 bytes gets one zero behind it.
    // readBody skips that byte before it collects the tail, so the tail does not grow from one
    // save to the next.
    if (w.position() % 2) w.u8(0);
    w.bytes(tail_.data(), static_cast<OdUInt32>(tail_.size()));
    return w.data();
}

void EDimension::writeData(OdDgFiler* filer) const {
    const std::vector<OdUInt8> body = writeBody(filer->filerType());
    filer->writeBytes(body.data(), static_cast<OdUInt32>(body.size()));
}
