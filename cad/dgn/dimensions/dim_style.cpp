/*
 * Keeps a DGN dimension style as the fixed-size byte block of its record and reads or changes
 * values in place by byte offset, bit position and width. CDGDimStyle holds the block, the bytes
 * after it, a cache of four units and the dimension info linkage; OdDgDimStyleTableRecord is the
 * public face and reaches it through style(). Values that have no place in the block live in the
 * linkage, which getDimInfoLinkage gives out as a copy, so a change takes effect after
 * setDimInfoLinkage hands the copy back. writeLinkageData then merges a changed linkage into the
 * stored linkages. Setters here call assertWriteEnabled before they touch the style.
 */
#include "dimensions/dim_style.h"

#include <cmath>
#include <cstring>

#include "elements/complex.h"
#include "elements/linkage_map.h"
#include "file/filer.h"
#include "models/model_classes.h"
#include "platform/common/byte_order.h"

namespace dgn::dimstyle {
namespace {

// The reals of the block: the filer's cleaning applies to them, and scaling to the marked ones.
constexpr OdUInt32 kReals[] = {80,  88,  96,  104, 112, 120, 128, 136, 144, 256, 264, 328, 336, 344,
                               352, 360, 368, 376, 384, 488, 496, 512, 520, 536, 544, 560, 568};
// The reals that scaleBy multiplies. These offsets also stand in kReals, so a block that came
// through readData holds no infinity or NaN here to be scaled.
constexpr OdUInt32 kScaledLengths[] = {80, 88, 96, 256, 264, 384};

// One row per symbol index. The non-negative first numbers are also font offsets listed in
// collectSymbologyReferences and translateSymbologyIds, so moving one means changing those lists
// too. Rows 6 and 7 end in 0, and the symbol text accessors stop at index 5.
constexpr SymbolFields kSymbols[8] = {{56, 72, 24},   {60, 74, 25},   {64, 76, 27}, {312, 316, 26},
                                      {432, 440, 28}, {436, 442, 29}, {68, 78, 0},  {-1, 444, 0}};

// Tests the eleven exponent bits of the IEEE double. Exponent 0 covers both zeros and the
// denormals, 0x7FF covers infinities and NaNs; for instance 1.0 has exponent 0x3FF and is kept.
// The bytes are copied out with memcpy because the offset in the block need not suit a direct
// double access.
bool cleanedReal(const OdUInt8* p) {
    OdUInt64 bits;
    std::memcpy(&bits, p, sizeof bits);
    const OdUInt64 exponent = (bits >> 52) & 0x7FF;
    return exponent == 0 || exponent == 0x7FF;
}

}  // namespace

// Maps a dimension kind to the position of its tool word. Kinds 1 to 11 sit in order, then the
// order breaks: 12 goes to 12 while 17 takes 11 and 18 takes 13. Kinds 50 and 51 share word 9 with
// kind 10, so changing that word changes it for all three. An unknown kind gives 21, one past the
// last position that setDefaults fills.
OdUInt32 toolWordIndex(OdUInt32 kind) {
    if (kind >= 1 && kind <= 11) return kind - 1;
    switch (kind) {
        case 12: return 12;
        case 13: return 14;
        case 14: return 15;
        case 15: return 16;
        case 16: return 17;
        case 17: return 11;
        case 18: return 13;
        case 19: return 18;
        case 50:
        case 51: return 9;
        case 52: return 19;
        case 53: return 20;
        default: return 21;
    }
}

// Turns a public precision code into the three-bit number kept in flag word D. The numbers do not
// follow the order of the codes: 0x88 is stored as 0 and 0x00 as 1. The answer -1 marks an unknown
// code, which setAnglePrecision takes as a reason to leave the stored number alone.
int anglePrecisionCode(OdUInt32 precision) {
    switch (precision) {
        case 0x00: return 1;
        case 0x81: return 2;
        case 0x82: return 3;
        case 0x84: return 4;
        case 0x88: return 0;
        case 0x90: return 6;
        case 0xA0: return 7;
        default: return -1;
    }
}

// Reverse of anglePrecisionCode. Stored 0 and stored 5 both mean 0x88, but the forward mapping
// writes just 0, so a 5 can come from a read block and turns into 0 once 0x88 is set again. The
// mask keeps the index inside the table.
OdUInt32 anglePrecisionFromCode(OdUInt32 code) {
    static constexpr OdUInt32 kCodes[8] = {0x88, 0x00, 0x81, 0x82, 0x84, 0x88, 0x90, 0xA0};
    return kCodes[code & 7];
}

// The mask wraps the index instead of rejecting it, so 8 would give row 0. Callers check the range
// first when a wrong index has to be noticed.
const SymbolFields& symbolFieldsOf(int index) { return kSymbols[index & 7]; }

// Stores a scale as a whole number of steps of 1 / kUnitScaleStep, cutting off the rest, so a
// value read back can be slightly below the one that was set. A refused value leaves the block
// unchanged.
OdResult storeUnitScale(CDGDimStyle* style, OdUInt32 offset, double value) {
    if (!style || !std::isfinite(value) || value < 0) return eInvalidInput;
    const double steps = std::trunc(value * kUnitScaleStep);
    // The cast below is undefined for a double outside the range of 32 bits, so the limit is
    // tested while the number is still a double.
    if (steps > 4294967295.0) return eInvalidInput;
    style->put<OdUInt32>(offset, static_cast<OdUInt32>(steps));
    return eOk;
}

}  // namespace dgn::dimstyle

using namespace dgn::dimstyle;

// ---- the style ----

CDGDimStyle::CDGDimStyle() {
    // Type and level are set twice, on the record and in its header, and the two pairs carry the
    // same values.
    recordType = 95;
    recordSubType = dgn::kDimStyleTable;
    header_.type = 95;
    header_.level = dgn::kDimStyleTable;
    setDefaults();
    // Until a read fills it, the unit cache holds the standard metre and millimetre.
    for (OdUInt32 i = 0; i < 4; ++i) CDGMeasureUnit(&unitCache[i]).setStandardUnit(i % 2 ? 40 : 20);
}

// Fills the whole block as for a new style. The block is zeroed first, so any offset not named
// below is 0.
void CDGDimStyle::setDefaults() {
    block.fill(0);
    put<OdUInt8>(40, 0x88);
    put<OdUInt8>(41, 0x88);
    // Bit 6 is the high bit of the two-bit text mode at bits 5 and 6, so a new style stores mode
    // 2, the same answer getTextModeA gives for a stored 0.
    put<OdUInt32>(kFlagsA, 1u << 4 | 1u << 6 | 1u << 7);
    put<OdUInt32>(kFlagsC, 1u << 3 | 1u << 20 | 1u << 29 | 1u << 30);
    const std::pair<OdUInt32, double> reals[] = {{80, 1.0},  {112, 1.0}, {120, 0.5}, {128, 0.5}, {136, 1.0},
                                                 {144, 3.5}, {328, 0.5}, {336, 0.5}, {352, 0.5}, {360, 0.5},
                                                 {368, 0.5}, {376, 1.0}, {384, 1.0}};
    for (const auto& [offset, v] : reals) put<double>(offset, v);
    put<OdInt16>(272, 1);
    put<OdUInt32>(kFlagsF, 1u << 13);
    put<OdUInt32>(kFlagsG, 1u << 3);
    put<OdUInt32>(kPrimaryUnitFlags, 0x88u << 16);
    put<OdUInt32>(kSecondaryUnitFlags, 0x88u << 16);
    for (OdUInt32 i = 0; i < 4; ++i) {
        // 0x11 packs two three-bit numbers: base 0x11 & 7 = 1 and system 0x11 >> 3 = 2. With both
        // reals at 1.0 the unit's ratio is 1, and the denominator is not left at the zero of the
        // cleared block.
        put<OdUInt32>(kUnits + 24 * i, 0x11);
        put<double>(kUnits + 24 * i + 8, 1.0);
        put<double>(kUnits + 24 * i + 16, 1.0);
    }
    // The tool words: terminators 1 at the second and third positions, bits 22 and 23, then what
    // each kind changes.
    const OdUInt32 common = 1u << 3 | 1u << 6 | 1u << 22 | 1u << 23;
    // Used alone for the last three words, which therefore carry no terminator bits.
    const OdUInt32 flags2223 = 1u << 22 | 1u << 23;
    // The position in this array is the result of toolWordIndex, not the kind itself. Word 11
    // belongs to kind 17, word 13 to kind 18, and the last three, 18 to 20, to kinds 19, 52 and
    // 53. A reordering here has to be matched there.
    const OdUInt32 words[21] = {
        common,
        2u << 3 | 2u << 6 | flags2223,
        3u | 1u << 6 | flags2223,
        common | 1u << 15,
        common,
        common,
        common | 1u << 15,
        common | 1u << 15,
        common | 1u << 15,
        common | 1u << 15,
        common | 2u << 12,
        common | 2u | 2u << 12,
        common | 3u | 1u << 9 | 1u << 12,
        common | 3u | 1u << 9 | 1u << 12,
        common | 1u | 1u << 9 | 1u << 12,
        common | 1u | 1u << 9 | 1u << 12,
        common,
        common,
        flags2223,
        flags2223,
        flags2223,
    };
    for (OdUInt32 i = 0; i < 21; ++i) put<OdUInt32>(kToolWords + 4 * i, words[i]);
}

// Copies the four unit entries of the block into the cache. An entry takes 24 bytes: flags at 0,
// numerator at 8, denominator at 16. unitDefinition and setUnitDefinition rely on the same layout.
void CDGDimStyle::refreshUnitCache() {
    for (OdUInt32 i = 0; i < 4; ++i) {
        const OdUInt32 at = kUnits + 24 * i;
        const OdUInt32 flags = get<OdUInt32>(at);
        // Base is kept here as the raw three-bit number, while unitDefinition reduces it to 0 or
        // 1.
        unitCache[i].base = flags & 7;
        unitCache[i].system = (flags >> 3) & 7;
        unitCache[i].numerator = get<double>(at + 8);
        unitCache[i].denominator = get<double>(at + 16);
        // The block holds no unit name, so the cached one is emptied and no name from an earlier
        // state remains.
        unitCache[i].name = OdString();
    }
}

// Reads `width` bits starting at `shift` from a 16-bit word when `bytes` is 2, and from a 32-bit
// word otherwise. With shift 8 and width 3, a word of 0x0500 gives 5.
OdUInt32 CDGDimStyle::bits(OdUInt32 offset, OdUInt32 bytes, OdUInt32 shift, OdUInt32 width) const {
    const OdUInt32 word = bytes == 2 ? get<OdUInt16>(offset) : get<OdUInt32>(offset);
    // Shifting a 32-bit 1 by 32 is undefined, so a full-width field gets its mask written out.
    // putBits does the same.
    const OdUInt32 mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    return (word >> shift) & mask;
}

// Replaces one bit field and keeps the neighbouring bits. Bits of `value` that do not fit are
// dropped without a report: 5 written to a two-bit field is stored as 1. Callers that must refuse
// such a value test it beforehand.
void CDGDimStyle::putBits(OdUInt32 offset, OdUInt32 bytes, OdUInt32 shift, OdUInt32 width, OdUInt32 value) {
    const OdUInt32 mask = (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << shift;
    if (bytes == 2) {
        const OdUInt16 word = get<OdUInt16>(offset);
        // The mask is 32 bits wide even for a 16-bit word; the cast cuts the result back to the
        // word, so the shift and width given must stay within 16 bits.
        put<OdUInt16>(offset, static_cast<OdUInt16>((word & ~mask) | ((value << shift) & mask)));
    } else {
        const OdUInt32 word = get<OdUInt32>(offset);
        put<OdUInt32>(offset, (word & ~mask) | ((value << shift) & mask));
    }
}

// Reads the block, zeroes its unusable reals and takes the remaining bytes as the tail. A record
// shorter than the block throws before any byte is read.
OdResult CDGDimStyle::readData(OdDgFiler* filer) {
    // The subtraction is unsigned, so a position at or beyond the end has to be caught first;
    // otherwise it would wrap to a huge count.
    const OdUInt64 left = filer->length() > filer->tell() ? filer->length() - filer->tell() : 0;
    if (left < kBlockBytes) throw OdError(eInvalidInput);
    // Reading goes to a local array, and the member is assigned after cleaning. If the read
    // throws, the style still has its previous block.
    std::array<OdUInt8, kBlockBytes> read{};
    const OdUInt64 start = filer->tell();
    filer->readBytes(read.data(), kBlockBytes);
    // Null for another kind of filer. The reals are cleaned all the same, but there is nowhere to
    // note their stored bytes.
    auto* file = dynamic_cast<OdDgFileFiler*>(filer);
    for (OdUInt32 offset : kReals) {
        if (!cleanedReal(read.data() + offset)) continue;
        // The stored bytes (a negative zero's too) go back while nothing changes the style.
        const OdUInt64 stored = load_le64(read.data() + offset);
        // A plain zero is stored as eight zero bytes and cleaning does not alter it, so it needs
        // no note. A negative zero or a NaN does. The position given is that of the real in the
        // filer, hence the start of the block plus the offset.
        if (file && stored != 0) file->noteRepairedReal(start + offset, stored);
        std::memset(read.data() + offset, 0, 8);
    }
    // A text mode of 0 in flag word A stays in the block as read (and is written back so); the
    // getters answer the default 2 for it.
    block = read;
    // Must follow the block read, since it takes what is left from the filer's current position.
    tail = dgn::readRestOfWindow(filer);
    // Needs the new block to be in place: the cache is filled from the member, not from the local
    // array.
    refreshUnitCache();
    return eOk;
}

// Mirrors readData: the block first, then the bytes that followed it, so content this class does
// not interpret is written back too.
void CDGDimStyle::writeData(OdDgFiler* filer) const {
    filer->writeBytes(block.data(), kBlockBytes);
    if (tail.size()) filer->writeBytes(tail.getPtr(), tail.size());
}

// Multiplies the listed lengths in the block. Repeated calls add up: scaling by 2 and then by 3
// leaves the lengths six times as large.
OdResult CDGDimStyle::scaleBy(double factor) {
    for (OdUInt32 offset : kScaledLengths) put<double>(offset, get<double>(offset) * factor);
    return eOk;
}

// An index above 7 is reported as an error and also resets the output, so a caller cannot go on
// with a symbol from an earlier call.
OdResult CDGDimStyle::getSymbol(OdUInt32 index, CDGDimSymbol* out) {
    if (!out) return eInvalidInput;
    if (index > 7) {
        *out = CDGDimSymbol();
        return eInvalidInput;
    }
    *out = CDGDimSymbol(this, static_cast<int>(index));
    return eOk;
}

// Defines a getter that builds a settings object over this style and assigns it to the caller's
// output. Only a null output is an error.
#define DGN_DIM_STYLE_VIEW(N, C)           \
    OdResult CDGDimStyle::get##N(C* out) { \
        if (!out) return eInvalidInput;    \
        *out = C(this);                    \
        return eOk;                        \
    }
DGN_DIM_STYLE_VIEW(DimLineSettings, CDGDimLineImp)
DGN_DIM_STYLE_VIEW(TextSettings, CDGDimTextSettings)
DGN_DIM_STYLE_VIEW(ExtSettings, CDGDimExtSettings)
DGN_DIM_STYLE_VIEW(TerminatorSettings, CDGDimTerminatorSettings)
DGN_DIM_STYLE_VIEW(ToleranceSettings, CDGToleranceSettings)
DGN_DIM_STYLE_VIEW(UnitsSettings, CDGUnitsSettings)
DGN_DIM_STYLE_VIEW(UnitFormatSettings, CDGDimUnitFormatSettings)
DGN_DIM_STYLE_VIEW(PlacementSettings, CDGDimPlacementSettings)
DGN_DIM_STYLE_VIEW(LeaderSettings, CDGDimLeaderSettings)
#undef DGN_DIM_STYLE_VIEW

// ---- the dimension info linkage ----

namespace {

constexpr OdUInt16 kInfoLinkageKind = 6;

// The kind word of a stored 22238 linkage: the first 16 bits after its header word.
bool isInfoLinkage(const LinkageMap::Entry& e) {
    // The size test comes before the byte access because a linkage may be too short to have a kind
    // word. The word is put together low byte first, so the bytes 06 00 give 6.
    return e.key == dgn::linkageids::kDimension && e.bytes.size() >= 6 &&
           (e.bytes[4] | (e.bytes[5] << 8)) == kInfoLinkageKind;
}

// Gives the position of the first info linkage, or map.size() when there is none; callers compare
// with the size to tell the two apart.
std::size_t firstInfoLinkage(const LinkageMap& map) {
    for (std::size_t i = 0; i < map.size(); ++i)
        if (isInfoLinkage(map.entries()[i])) return i;
    return map.size();
}

// A new linkage read from the stored form of another: every byte comes along, the words the
// setters would not copy and the bytes after the fields included.
OdDgDimensionInfoLinkagePtr exactCopy(const OdDgDimensionInfoLinkage& from) {
    const OdBinaryData data = from.getData();
    // Four bytes in front hold the header word, because readLinkage expects the stored form,
    // header included, while getData supplies what comes after it.
    std::vector<OdUInt8> bytes(4 + data.size());
    const OdUInt32 word = from.getHeader(false).getWord();
    std::memcpy(bytes.data(), &word, 4);
    if (data.size()) std::memcpy(bytes.data() + 4, data.getPtr(), data.size());
    OdDgDimensionInfoLinkagePtr copy = OdDgDimensionInfoLinkage::createObject();
    // If the rebuilt bytes cannot be read back, the copy is made by copyInfoFrom, so the caller
    // gets an object in either case.
    if (!copy->readLinkage(bytes.data(), static_cast<OdUInt32>(bytes.size()))) copy->copyInfoFrom(from);
    return copy;
}

}  // namespace

// Finds the style's info linkage among the stored ones. The base call goes first because the
// search runs over linkageMap(). The old linkage and its change mark are dropped, so nothing from
// before the read is written later.
OdResult CDGDimStyle::readLinkageData(OdDgFiler* filer) {
    const OdResult rc = CDGDimStyleRecordImpl::readLinkageData(filer);
    dimInfo_ = OdDgDimensionInfoLinkagePtr();
    dimInfoChanged_ = false;
    const std::size_t at = firstInfoLinkage(linkageMap());
    if (at < linkageMap().size()) {
        const OdBinaryData& bytes = linkageMap().entries()[at].bytes;
        OdDgDimensionInfoLinkagePtr found = OdDgDimensionInfoLinkage::createObject();
        // One the linkage class cannot read stays a stored record the style does not take.
        if (found->readLinkage(bytes.getPtr(), static_cast<OdUInt32>(bytes.size()))) dimInfo_ = found;
    }
    return rc;
}

// Brings a changed info linkage into the linkage map before the base class writes. Without a
// change the stored record is left as it was read.
void CDGDimStyle::writeLinkageData(OdDgFiler* filer) {
    if (dimInfoChanged_ && !keepsRawLinkageArea()) {
        LinkageMap& map = linkageMap();
        const std::size_t old = firstInfoLinkage(map);
        const bool hadOne = old < map.size();
        // An empty linkage counts like none: the old record is removed and no empty one is stored.
        if (dimInfo_ && !dimInfo_->isInfoEmpty()) {
            const OdBinaryData data = dimInfo_->getData();
            addLinkageData(dgn::linkageids::kDimension, data.getPtr(), data.size());
            if (hadOne) {
                // The new block takes the place of the one it replaces.
                const std::size_t last = map.equalRange(dgn::linkageids::kDimension).second;
                // The new record was added at the end of the range of its key, so `last - 1` is
                // its position. Its bytes are taken out before the erase, and `old` stays valid
                // because it lies before the erased position. Example: with info at 3 and another
                // record of the same key at 4, the new one arrives at 5, is erased there and
                // overwrites 3.
                const OdBinaryData added = map.entries()[last - 1].bytes;
                map.erase(last - 1);
                map.replaceRaw(old, added.getPtr(), added.size());
            }
        } else if (hadOne) {
            map.erase(old);
        }
        stateBits |= dgn::statebits::kLinkagesChanged;
        dimInfoChanged_ = false;
    }
    CDGDimStyleRecordImpl::writeLinkageData(filer);
}

// Returns a copy, so changing it has no effect on the style until it goes back through
// setDimInfoLinkage. With `create` set, a style without a linkage gives a new object that is not
// attached yet; otherwise the result is null.
OdDgDimensionInfoLinkagePtr CDGDimStyle::getDimInfoLinkage(bool create) const {
    if (dimInfo_) return exactCopy(*dimInfo_);
    return create ? OdDgDimensionInfoLinkage::createObject() : OdDgDimensionInfoLinkagePtr();
}

// Stores its own copy, so the caller may go on changing the object passed in. Null removes the
// linkage, and the change mark makes writeLinkageData carry this over to the stored records.
void CDGDimStyle::setDimInfoLinkage(const OdDgDimensionInfoLinkage* linkage) {
    dimInfo_ = linkage ? exactCopy(*linkage) : OdDgDimensionInfoLinkagePtr();
    dimInfoChanged_ = true;
}

// ---- references ----

namespace {
// The handle of the style's table's record with that entry id; 0 when the style is in no table
// or the table has none.
OdUInt64 styleHandleInOwner(const CDGDimStyle& style, OdUInt32 entryId) {
    if (!entryId) return 0;
    const OdDgElementId owner = style.ownerId();
    if (owner.isNull()) return 0;
    OdDgElementPtr table = owner.openElement(OdDg::kForRead);
    const auto* t = table ? dynamic_cast<const ETable*>(table->impl()) : nullptr;
    const OdDgElementId id = t ? t->getAt(entryId) : OdDgElementId();
    return id.isNull() ? 0 : static_cast<OdUInt64>(id.getHandle());
}
}  // namespace

// Reports the records this style refers to. The offsets must match those in translateSymbologyIds,
// or a reference would be collected without being translated, or the other way round. The two
// colors are handled there alone.
void CDGDimStyle::collectSymbologyReferences(dgn::SymbologyReferenceCollector& c) const {
    // Offset 4 holds an entry number within the style table, so it is turned into a handle through
    // the owning table.
    c.addHandleReference(styleHandleInOwner(*this, get<OdUInt32>(4)));
    c.addTextStyleReference(get<OdUInt32>(24));
    c.addLevelReference(get<OdUInt32>(44));
    for (OdUInt32 font : {56u, 60u, 64u, 68u, 308u, 312u}) c.addFontReference(get<OdUInt32>(font));
    c.addLineStyleReference(get<OdInt32>(400));
    c.addLineStyleReference(get<OdInt32>(412));
    for (OdUInt32 font : {432u, 436u}) c.addFontReference(get<OdUInt32>(font));
    c.addLineStyleReference(get<OdInt32>(320));
}

void CDGDimStyle::translateSymbologyIds(const dgn::SymbologyReferenceMap& map) {
    // Entry numbers of 0 mean no reference and are left at 0; the map is asked about the others.
    const auto entry = [&](OdUInt32 at, OdUInt32 (dgn::SymbologyReferenceMap::*step)(OdUInt32) const) {
        const OdUInt32 v = get<OdUInt32>(at);
        if (v) put<OdUInt32>(at, (map.*step)(v));
    };
    // The built-in styles and the by-level and by-cell values name no record.
    const auto lineStyle = [&](OdUInt32 at) {
        const OdInt32 v = get<OdInt32>(at);
        // Leaves 0 to 7 and the two special values alone. Negative numbers do name records and are
        // translated, which is why the value is read as signed.
        if ((v < 0 || v > 7) && v != 0x7FFFFFFF && v != 0x7FFFFFFE) put<OdInt32>(at, map.translateLineStyleId(v));
    };
    entry(4, &dgn::SymbologyReferenceMap::translateDimStyleId);
    entry(24, &dgn::SymbologyReferenceMap::translateTextStyleId);
    entry(44, &dgn::SymbologyReferenceMap::translateLevelId);
    for (OdUInt32 font : {56u, 60u, 64u, 68u, 308u, 312u}) entry(font, &dgn::SymbologyReferenceMap::translateFontId);
    lineStyle(400);
    lineStyle(412);
    for (OdUInt32 font : {432u, 436u}) entry(font, &dgn::SymbologyReferenceMap::translateFontId);
    lineStyle(320);
    // Colors skip the test for 0 used above: index 0 also goes through the map.
    for (OdUInt32 color : {292u, 300u}) put<OdUInt32>(color, map.translateColorIndex(get<OdUInt32>(color)));
}

OdResult CDGDimStyle::getUnitView(OdUInt32 index, CDGMeasureUnit* out) {
    if (!out || index > 3) return eInvalidInput;
    *out = CDGMeasureUnit(&unitCache[index]);
    return eOk;
}

OdResult CDGDimStyle::getOption(OdUInt32 kind, OdDgDimOption** out) const {
    if (!out) return eInvalidInput;
    *out = nullptr;
    return kind >= 1 && kind <= 19 ? eNotImplementedYet : eInvalidIndex;
}

// Reads the unit from the block and its name from a string linkage. The index must be 0 to 3; the
// public accessors pass these as constants.
OdDgDimUnitDefinition CDGDimStyle::unitDefinition(OdUInt32 index) const {
    const OdUInt32 at = kUnits + 24 * index;
    const OdUInt32 flags = get<OdUInt32>(at);
    OdDgDimUnitDefinition unit;
    // A stored base other than 1 is answered as 0, so callers see two possible values.
    unit.base = (flags & 7) == 1 ? 1 : 0;
    unit.system = (flags >> 3) & 7;
    unit.numerator = get<double>(at + 8);
    unit.denominator = get<double>(at + 16);
    unit.name = getStringLinkage(kUnitLabelStrings[index]);
    return unit;
}

// Writes the flags field by field, so the bits above the lowest six survive. The system keeps its
// low three bits, and the name goes to its string linkage because the block has no place for it.
void CDGDimStyle::setUnitDefinition(OdUInt32 index, const OdDgDimUnitDefinition& unit) {
    const OdUInt32 at = kUnits + 24 * index;
    putBits(at, 4, 0, 3, unit.base == 1 ? 1 : 0);
    putBits(at, 4, 3, 3, unit.system);
    put<double>(at + 8, unit.numerator);
    put<double>(at + 16, unit.denominator);
    setStringLinkage(kUnitLabelStrings[index], unit.name);
}

// ---- the public record ----

CDGDimStyle* OdDgDimStyleTableRecord::style() const {
    auto* s = dynamic_cast<CDGDimStyle*>(impl());
    if (!s) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), OdString(u"CDGDimStyle"));
    return s;
}

OdUInt32 OdDgDimStyleTableRecord::getEntryId() const { return style()->getEntryId(); }
OdString OdDgDimStyleTableRecord::getDescription() const { return style()->getStringLinkage(kDescriptionString); }
void OdDgDimStyleTableRecord::setDescription(const OdString& text) {
    assertWriteEnabled();
    style()->setStringLinkage(kDescriptionString, text);
}

bool OdDgDimStyleTableRecord::getStyleFlagA4Checked() const { return style()->bits(kFlagsA, 4, 4, 1); }
// Takes a number where the other flag setters take a bool: values above 1 are ignored, not treated
// as true. Write access is asserted even then.
void OdDgDimStyleTableRecord::setStyleFlagA4Checked(OdUInt32 value) {
    assertWriteEnabled();
    if (value <= 1) style()->putBits(kFlagsA, 4, 4, 1, value);
}
bool OdDgDimStyleTableRecord::getStyleFlagB10() const { return style()->bits(kFlagsB, 4, 10, 1); }
void OdDgDimStyleTableRecord::setStyleFlagB10(OdUInt32 value) {
    assertWriteEnabled();
    if (value <= 1) style()->putBits(kFlagsB, 4, 10, 1, value);
}

// Accessors for a value that fills a whole T at byte offset O. The setter stores what it is given,
// without a range check.
#define DGN_DIM_STYLE_FIELD_DEFINE(N, T, O)                                  \
    T OdDgDimStyleTableRecord::get##N() const { return style()->get<T>(O); } \
    void OdDgDimStyleTableRecord::set##N(T value) {                          \
        assertWriteEnabled();                                                \
        style()->put<T>(O, value);                                           \
    }
#define DGN_DIM_STYLE_FLAG_DEFINE(N, O, B, S)                                          \
    bool OdDgDimStyleTableRecord::get##N() const { return style()->bits(O, B, S, 1); } \
    void OdDgDimStyleTableRecord::set##N(bool value) {                                 \
        assertWriteEnabled();                                                          \
        style()->putBits(O, B, S, 1, value ? 1 : 0);                                   \
    }
// Accessors for a field of W bits at bit S of a word of B bytes. A value too large for the field
// loses its upper bits in putBits.
#define DGN_DIM_STYLE_VALUE_DEFINE(N, O, B, S, W)                                          \
    OdUInt32 OdDgDimStyleTableRecord::get##N() const { return style()->bits(O, B, S, W); } \
    void OdDgDimStyleTableRecord::set##N(OdUInt32 value) {                                 \
        assertWriteEnabled();                                                              \
        style()->putBits(O, B, S, W, value);                                               \
    }
// Accessors for a field inside the tool word of one dimension kind. Here 1u << W has no special
// case for a full word, so W must be below 32. With S 3 and W 3 the mask is 0x38, and a value of 2
// is stored as 0x10. Kinds that share a word also share its fields.
#define DGN_DIM_STYLE_TOOL_DEFINE(N, S, W)                                         \
    OdUInt32 OdDgDimStyleTableRecord::get##N(OdUInt32 kind) const {                \
        return (style()->toolWord(kind) >> S) & ((1u << W) - 1);                   \
    }                                                                              \
    void OdDgDimStyleTableRecord::set##N(OdUInt32 kind, OdUInt32 value) {          \
        assertWriteEnabled();                                                      \
        const OdUInt32 mask = ((1u << W) - 1) << S;                                \
        CDGDimStyle* s = style();                                                  \
        s->setToolWord(kind, (s->toolWord(kind) & ~mask) | ((value << S) & mask)); \
    }
// The four lists are expanded into accessor definitions here, so a new plain value belongs in the
// list of its shape.
DGN_DIM_STYLE_FIELDS(DGN_DIM_STYLE_FIELD_DEFINE)
DGN_DIM_STYLE_FLAGS(DGN_DIM_STYLE_FLAG_DEFINE)
DGN_DIM_STYLE_VALUES(DGN_DIM_STYLE_VALUE_DEFINE)
DGN_DIM_STYLE_TOOL(DGN_DIM_STYLE_TOOL_DEFINE)

namespace {
// Sets the flag; set, it clears the other one.
void setExclusive(CDGDimStyle* s, OdUInt32 word, OdUInt32 bit, bool value, OdUInt32 otherWord, OdUInt32 otherBit) {
    // Clearing a flag does not set its partner, so both may be off. Setting one through here
    // leaves at most one of the pair on.
    s->putBits(word, 4, bit, 1, value);
    if (value) s->putBits(otherWord, 4, otherBit, 1, 0);
}
}  // namespace

bool OdDgDimStyleTableRecord::getPlacementFlagA2() const { return style()->bits(kFlagsA, 4, 2, 1); }
void OdDgDimStyleTableRecord::setPlacementFlagA2(bool value) {
    assertWriteEnabled();
    setExclusive(style(), kFlagsA, 2, value, kFlagsC, 2);
}
bool OdDgDimStyleTableRecord::getPlacementFlagC2() const { return style()->bits(kFlagsC, 4, 2, 1); }
void OdDgDimStyleTableRecord::setPlacementFlagC2(bool value) {
    assertWriteEnabled();
    setExclusive(style(), kFlagsC, 2, value, kFlagsA, 2);
}
bool OdDgDimStyleTableRecord::getTextFlagC1() const { return style()->bits(kFlagsC, 4, 1, 1); }
void OdDgDimStyleTableRecord::setTextFlagC1(bool value) {
    assertWriteEnabled();
    setExclusive(style(), kFlagsC, 1, value, kFlagsC, 6);
}
bool OdDgDimStyleTableRecord::getTextFlagC6() const { return style()->bits(kFlagsC, 4, 6, 1); }
void OdDgDimStyleTableRecord::setTextFlagC6(bool value) {
    assertWriteEnabled();
    setExclusive(style(), kFlagsC, 6, value, kFlagsC, 1);
}
// Bit 9 of word B is the value that is read; the setter writes bit 4 of word F along with it, so
// both words must be changed together.
bool OdDgDimStyleTableRecord::getUnitsFlagB9() const { return style()->bits(kFlagsB, 4, 9, 1); }
void OdDgDimStyleTableRecord::setUnitsFlagB9(bool value) {
    assertWriteEnabled();
    style()->putBits(kFlagsB, 4, 9, 1, value);
    style()->putBits(kFlagsF, 4, 4, 1, value);
}
// The stored bit has the opposite sense: 0 reads as true. A new style has this bit clear and so
// answers true.
bool OdDgDimStyleTableRecord::getStyleFlagG7() const { return !style()->bits(kFlagsG, 4, 7, 1); }
void OdDgDimStyleTableRecord::setStyleFlagG7(bool value) {
    assertWriteEnabled();
    style()->putBits(kFlagsG, 4, 7, 1, value ? 0 : 1);
}

// A stored 0 (and 2) is the default 2.
OdUInt32 OdDgDimStyleTableRecord::getTextModeA() const {
    const OdUInt32 v = style()->bits(kFlagsA, 4, 5, 2);
    return v == 1 ? 1 : v == 3 ? 4 : 2;
}
void OdDgDimStyleTableRecord::setTextModeA(OdUInt32 value) {
    assertWriteEnabled();
    if (value == 1 || value == 2) style()->putBits(kFlagsA, 4, 5, 2, value);
    if (value == 4) style()->putBits(kFlagsA, 4, 5, 2, 3);
}
namespace {
// The info linkage keeps the text mode as its 16-bit number of presence bit 0.
constexpr int kInfoTextMode = 0;
}  // namespace

// The mode is spread over two places. Bit 12 of word B means 0 and overrides the linkage; when it
// is clear, the linkage picks 2 or 3, and its absence means 1.
OdUInt32 OdDgDimStyleTableRecord::getTextModeB() const {
    const CDGDimStyle* s = style();
    if (s->bits(kFlagsB, 4, 12, 1)) return 0;
    // Only 2 and 3 are modes the linkage chooses: any other number it holds reads as 1.
    OdDgDimensionInfoLinkagePtr info = s->getDimInfoLinkage(false);
    const OdUInt32 mode = info && info->hasField(kInfoTextMode) ? info->getWordField(kInfoTextMode) : 1;
    return mode == 2 || mode == 3 ? mode : 1;
}
void OdDgDimStyleTableRecord::setTextModeB(OdUInt32 value) {
    assertWriteEnabled();
    CDGDimStyle* s = style();
    if (value > 3) return;
    // Modes 2 and 3 need the linkage and so create one, which makes `info` non-null in the branch
    // that uses it untested. Modes 0 and 1 reset a number already present to 1 but do not make a
    // linkage for it.
    OdDgDimensionInfoLinkagePtr info = s->getDimInfoLinkage(value >= 2);
    s->putBits(kFlagsB, 4, 12, 1, value == 0 ? 1 : 0);
    if (value >= 2) {
        info->setWordField(kInfoTextMode, value);
        s->setDimInfoLinkage(info.get());
    } else if (info && info->hasField(kInfoTextMode)) {
        info->setWordField(kInfoTextMode, 1);
        s->setDimInfoLinkage(info.get());
    }
}

namespace {
OdUInt32 limitedMode(const CDGDimStyle* s, OdUInt32 shift) { return s->bits(kFlagsF, 4, shift, 2); }
// A value above `most` is ignored. Two bits could hold 3, so fields with a limit of 2 need this
// test; the getter still returns a 3 that was read from a file.
void setLimitedMode(CDGDimStyle* s, OdUInt32 shift, OdUInt32 value, OdUInt32 most) {
    if (value <= most) s->putBits(kFlagsF, 4, shift, 2, value);
}
}  // namespace

OdUInt32 OdDgDimStyleTableRecord::getModeF10() const { return limitedMode(style(), 10); }
void OdDgDimStyleTableRecord::setModeF10(OdUInt32 value) {
    assertWriteEnabled();
    setLimitedMode(style(), 10, value, 3);
}
OdUInt32 OdDgDimStyleTableRecord::getModeF14() const { return limitedMode(style(), 14); }
void OdDgDimStyleTableRecord::setModeF14(OdUInt32 value) {
    assertWriteEnabled();
    setLimitedMode(style(), 14, value, 3);
}
OdUInt32 OdDgDimStyleTableRecord::getModeF22() const { return limitedMode(style(), 22); }
void OdDgDimStyleTableRecord::setModeF22(OdUInt32 value) {
    assertWriteEnabled();
    setLimitedMode(style(), 22, value, 2);
}
OdUInt32 OdDgDimStyleTableRecord::getModeF24() const { return limitedMode(style(), 24); }
void OdDgDimStyleTableRecord::setModeF24(OdUInt32 value) {
    assertWriteEnabled();
    setLimitedMode(style(), 24, value, 2);
}

// Stored 1, 2 and 3 read as 2, 3 and 4. The setter stores both 0 and 1 as 0, so a 1 reads back as
// 0, and it ignores values above 4.
OdUInt32 OdDgDimStyleTableRecord::getUnitFormatModeD() const {
    const OdUInt32 v = style()->bits(kFlagsD, 2, 0, 2);
    return v == 0 ? 0 : v + 1;
}
void OdDgDimStyleTableRecord::setUnitFormatModeD(OdUInt32 value) {
    assertWriteEnabled();
    if (value <= 4) style()->putBits(kFlagsD, 2, 0, 2, value <= 1 ? 0 : value - 1);
}

// Three bits starting at bit 8 of the 16-bit word D hold the precision; the two mapping functions
// at the top translate them.
OdUInt32 OdDgDimStyleTableRecord::getAnglePrecision() const {
    return anglePrecisionFromCode(style()->bits(kFlagsD, 2, 8, 3));
}
void OdDgDimStyleTableRecord::setAnglePrecision(OdUInt32 code) {
    assertWriteEnabled();
    const int stored = anglePrecisionCode(code);
    if (stored >= 0) style()->putBits(kFlagsD, 2, 8, 3, static_cast<OdUInt32>(stored));
}

OdUInt32 OdDgDimStyleTableRecord::getSymbolKind(OdUInt32 index) const {
    // Each symbol has four bits, so index 7 uses bits 28 to 31. The index test comes first because
    // index 8 would mean a shift by 32.
    return index < 8 ? style()->bits(kSymbolKinds, 4, 4 * index, 4) : 0;
}
void OdDgDimStyleTableRecord::setSymbolKind(OdUInt32 index, OdUInt32 kind) {
    assertWriteEnabled();
    // Four bits could store up to 15, but only kinds 0 to 3 are accepted; other input leaves the
    // word unchanged.
    if (index < 8 && kind <= 3) style()->putBits(kSymbolKinds, 4, 4 * index, 4, kind);
}

OdString OdDgDimStyleTableRecord::getSymbolText(OdUInt32 index) const {
    return index < 6 ? style()->getStringLinkage(dgn::dimstyle::symbolFieldsOf(static_cast<int>(index)).stringId)
                     : OdString();
}
void OdDgDimStyleTableRecord::setSymbolText(OdUInt32 index, const OdString& text) {
    assertWriteEnabled();
    if (index < 6) style()->setStringLinkage(dgn::dimstyle::symbolFieldsOf(static_cast<int>(index)).stringId, text);
}

double OdDgDimStyleTableRecord::getPrimaryUnitScale() const {
    // Reverses storeUnitScale by dividing the stored count of steps by kUnitScaleStep.
    return style()->get<OdUInt32>(kPrimaryUnitScale) / kUnitScaleStep;
}
OdResult OdDgDimStyleTableRecord::setPrimaryUnitScale(double value) {
    // Returns eInvalidInput for a negative, non-finite or too large scale, and the stored one
    // stays.
    assertWriteEnabled();
    return storeUnitScale(style(), kPrimaryUnitScale, value);
}
double OdDgDimStyleTableRecord::getSecondaryUnitScale() const {
    return style()->get<OdUInt32>(kSecondaryUnitScale) / kUnitScaleStep;
}
OdResult OdDgDimStyleTableRecord::setSecondaryUnitScale(double value) {
    assertWriteEnabled();
    return storeUnitScale(style(), kSecondaryUnitScale, value);
}

#define DGN_DIM_STYLE_UNIT(N, I)                                                                         \
    OdDgDimUnitDefinition OdDgDimStyleTableRecord::get##N() const { return style()->unitDefinition(I); } \
    void OdDgDimStyleTableRecord::set##N(const OdDgDimUnitDefinition& unit) {                            \
        assertWriteEnabled();                                                                            \
        style()->setUnitDefinition(I, unit);                                                             \
    }
DGN_DIM_STYLE_UNIT(PrimaryMasterUnit, 0)
DGN_DIM_STYLE_UNIT(PrimarySubUnit, 1)
DGN_DIM_STYLE_UNIT(SecondaryMasterUnit, 2)
DGN_DIM_STYLE_UNIT(SecondarySubUnit, 3)

// ---- values of the dimension info linkage ----

namespace {

namespace infofield {
// Where the linkage keeps each value: reals, 16-bit numbers and the option words.
constexpr int kCode2 = 1, kOptional1 = 2, kOptional2 = 3, kOptional3 = 4, kFactor1 = 6, kFactor2 = 7, kFactor3 = 8,
              kOptionalInt1 = 9, kDistance2 = 13, kDistance1 = 14, kLength1 = 16, kOptionalInt2 = 18;
// Option word 2 holds the counts (choices E and G), its bit 19 goes with value 13; option word 3
// holds code 1 in bits 0-2 and switch n in bit 7 + n.
constexpr int kCountWord = 2, kCountWordField = 10, kDistance2Option = 19, kSwitchWord = 3;
// Switch numbers start above the code in the low bits, so switch 4 is bit 11.
constexpr int switchBit(int n) { return 7 + n; }
constexpr char kCount1Choice = 'E', kCount2Choice = 'G';
constexpr double kNearZero = 1e-10;
}  // namespace infofield

// NaN compares false here, so callers test for finite values separately.
bool nearZero(double v) { return std::fabs(v) <= infofield::kNearZero; }

// The style's linkage (a working copy), null without one.
OdDgDimensionInfoLinkagePtr infoOf(const OdDgDimStyleTableRecord& r) { return r.style()->getDimInfoLinkage(false); }

// Falls back both when the style has no linkage and when the linkage lacks this value, so the
// caller passes the value's default.
double infoReal(const OdDgDimStyleTableRecord& r, int bit, double fallback) {
    const OdDgDimensionInfoLinkagePtr i = infoOf(r);
    return i && i->hasField(bit) ? i->getValueField(bit) : fallback;
}

// A working copy, made when `create`, changed and handed back; nothing without one.
template <class F>
void changeInfo(CDGDimStyle* s, bool create, F&& change) {
    OdDgDimensionInfoLinkagePtr i = s->getDimInfoLinkage(create);
    // Without a linkage the value already reads as its default, so setting the default must not
    // create one. Callers express that by passing `create` as "differs from the default".
    if (!i) return;
    change(*i);
    // The lambda worked on a copy; without this call the change would be lost. It also marks the
    // linkage for writing.
    s->setDimInfoLinkage(i.get());
}

// A real stored with its presence on, or its presence cleared.
void putReal(OdDgDimensionInfoLinkage& i, int bit, double v, bool present) {
    // The value goes in first and the presence is settled afterwards, so the final state follows
    // `present`.
    i.setValueField(bit, v);
    if (present) {
        i.setHasField(bit, true);
    } else if (bit == infofield::kDistance2) {
        // Value 13 and option 2.19 come and go together.
        i.setSingleOption(infofield::kCountWord, infofield::kDistance2Option, false);
    } else {
        i.setHasField(bit, false);
    }
}

// A factor: near 0 refused, anything but 1 makes the linkage and is present.
void setFactor(CDGDimStyle* s, int bit, double v) {
    // Example: 2.0 creates the linkage if needed and marks the factor present, 1.0 clears the
    // presence in an existing linkage, and 0.0 changes nothing.
    if (!std::isfinite(v) || nearZero(v)) return;
    changeInfo(s, v != 1.0, [&](OdDgDimensionInfoLinkage& i) { putReal(i, bit, v, v != 1.0); });
}

// A real of default 0: farther than 1e-10 from 0 makes the linkage, and 0 (or as near) clears it.
void setLength(CDGDimStyle* s, int bit, double v) {
    if (!std::isfinite(v)) return;
    const bool zero = nearZero(v);
    // A value within 1e-10 of zero is written as exactly 0.0, so no tiny remainder stays behind
    // the cleared presence.
    changeInfo(s, !zero, [&](OdDgDimensionInfoLinkage& i) { putReal(i, bit, zero ? 0.0 : v, !zero); });
}

// A whole number kept as a real; 0 for one no 32-bit count holds (a damaged record).
OdUInt32 wholeOf(double v) { return std::isfinite(v) && v >= 0.0 && v <= 4294967295.0 ? static_cast<OdUInt32>(v) : 0u; }

void setOptionalInt(CDGDimStyle* s, int bit, OdUInt32 v) {
    // A double holds any 32-bit whole number exactly, so the value survives the way through the
    // real field.
    changeInfo(s, v != 0, [&](OdDgDimensionInfoLinkage& i) { putReal(i, bit, v, v != 0); });
}

bool infoSwitch(const OdDgDimStyleTableRecord& r, int n) {
    const OdDgDimensionInfoLinkagePtr i = infoOf(r);
    return i && i->getSingleOption(infofield::kSwitchWord, infofield::switchBit(n));
}
void setInfoSwitch(CDGDimStyle* s, int n, bool on, bool create) {
    // `create` is separate from `on`, so switching off can leave a style without a linkage as it
    // is.
    changeInfo(s, create, [&](OdDgDimensionInfoLinkage& i) {
        i.setSingleOption(infofield::kSwitchWord, infofield::switchBit(n), on);
    });
}

// The style's distances against the working units of its model (see the header).
double distanceFromKept(const CDGDimStyle* s, double kept) {
    const OdDgElementId id(s->modelId);
    OdDgElementPtr owner = id.isNull() ? OdDgElementPtr() : id.openElement(OdDg::kForRead);
    // With no owner to open, the distance is kept as 1e10 times its value: 2.5 is stored as 2.5e10
    // and divided back here. distanceToKept must use the same factor. An owner that gives no model
    // leaves the number unconverted in both directions.
    if (!owner) return kept / 1e10;
    const OdDgModelPtr model = OdDgModel::queryPtr(owner.get());
    return model ? model->convertWorkingUnitsToUors(kept) : kept;
}
double distanceToKept(const CDGDimStyle* s, double v) {
    const OdDgElementId id(s->modelId);
    OdDgElementPtr owner = id.isNull() ? OdDgElementPtr() : id.openElement(OdDg::kForRead);
    if (!owner) return v * 1e10;
    const OdDgModelPtr model = OdDgModel::queryPtr(owner.get());
    return model ? model->convertUorsToWorkingUnits(v) : v;
}

}  // namespace

double OdDgDimStyleTableRecord::getInfoFactor2() const { return infoReal(*this, infofield::kFactor2, 1.0); }
void OdDgDimStyleTableRecord::setInfoFactor2(double value) {
    assertWriteEnabled();
    setFactor(style(), infofield::kFactor2, value);
}
double OdDgDimStyleTableRecord::getInfoFactor3() const { return infoReal(*this, infofield::kFactor3, 1.0); }
void OdDgDimStyleTableRecord::setInfoFactor3(double value) {
    assertWriteEnabled();
    setFactor(style(), infofield::kFactor3, value);
}
double OdDgDimStyleTableRecord::getInfoFactor1() const { return infoReal(*this, infofield::kFactor1, 1.0); }
void OdDgDimStyleTableRecord::setInfoFactor1(double value) {
    assertWriteEnabled();
    setFactor(style(), infofield::kFactor1, value);
}

OdUInt32 OdDgDimStyleTableRecord::getInfoOptionalInt1() const {
    return wholeOf(infoReal(*this, infofield::kOptionalInt1, 0.0));
}
void OdDgDimStyleTableRecord::setInfoOptionalInt1(OdUInt32 value) {
    assertWriteEnabled();
    setOptionalInt(style(), infofield::kOptionalInt1, value);
}
OdUInt32 OdDgDimStyleTableRecord::getInfoOptionalInt2() const {
    return wholeOf(infoReal(*this, infofield::kOptionalInt2, 0.0));
}
void OdDgDimStyleTableRecord::setInfoOptionalInt2(OdUInt32 value) {
    assertWriteEnabled();
    setOptionalInt(style(), infofield::kOptionalInt2, value);
}

double OdDgDimStyleTableRecord::getInfoDistance1() const {
    const OdDgDimensionInfoLinkagePtr i = infoOf(*this);
    if (!i || !i->hasField(infofield::kDistance1)) return 0.0;
    // The number is converted on reading, so the result depends on the model the style belongs to
    // at that time.
    return distanceFromKept(style(), i->getValueField(infofield::kDistance1));
}
void OdDgDimStyleTableRecord::setInfoDistance1(double value) {
    assertWriteEnabled();
    CDGDimStyle* s = style();
    if (!std::isfinite(value)) return;
    // Nearness to zero is judged on the caller's value, before conversion changes its size.
    const bool zero = nearZero(value);
    const double kept = zero ? 0.0 : distanceToKept(s, value);
    // A finite value can overflow while it is converted: 1e300 times 1e10 is infinite. Such a
    // result is refused and the stored distance stays.
    if (!std::isfinite(kept)) return;
    changeInfo(s, !zero, [&](OdDgDimensionInfoLinkage& i) { putReal(i, infofield::kDistance1, kept, !zero); });
}
double OdDgDimStyleTableRecord::getInfoDistance2() const { return infoReal(*this, infofield::kDistance2, 0.0); }
void OdDgDimStyleTableRecord::setInfoDistance2(double value) {
    assertWriteEnabled();
    setLength(style(), infofield::kDistance2, value);
}
double OdDgDimStyleTableRecord::getInfoLength1() const { return infoReal(*this, infofield::kLength1, 0.0); }
void OdDgDimStyleTableRecord::setInfoLength1(double value) {
    assertWriteEnabled();
    setLength(style(), infofield::kLength1, value);
}

// The value is passed twice, as the new state and as permission to create the linkage, so false
// does not make one.
#define DGN_DIM_STYLE_INFO_SWITCH_DEFINE(N)                                               \
    bool OdDgDimStyleTableRecord::getInfoFlag##N() const { return infoSwitch(*this, N); } \
    void OdDgDimStyleTableRecord::setInfoFlag##N(bool value) {                            \
        assertWriteEnabled();                                                             \
        setInfoSwitch(style(), N, value, value);                                          \
    }
DGN_DIM_STYLE_INFO_SWITCHES(DGN_DIM_STYLE_INFO_SWITCH_DEFINE)
#undef DGN_DIM_STYLE_INFO_SWITCH_DEFINE

bool OdDgDimStyleTableRecord::getInfoFlag4Inverted() const { return !infoSwitch(*this, 4); }
// The stored switch is the negation of this flag. A style without a linkage therefore answers
// true, and setting true creates nothing.
void OdDgDimStyleTableRecord::setInfoFlag4Inverted(bool value) {
    assertWriteEnabled();
    setInfoSwitch(style(), 4, !value, !value);
}

OdUInt32 OdDgDimStyleTableRecord::getInfoCode2() const {
    const OdDgDimensionInfoLinkagePtr i = infoOf(*this);
    return i && i->hasField(infofield::kCode2) ? i->getWordField(infofield::kCode2) : 0u;
}
void OdDgDimStyleTableRecord::setInfoCode2(OdUInt32 value) {
    assertWriteEnabled();
    // The linkage keeps 16 bits: a larger code is refused rather than cut.
    if (value > 0xFFFF) return;
    // A code of 0 is written when a linkage exists, but does not cause one to be made.
    changeInfo(style(), value != 0, [&](OdDgDimensionInfoLinkage& i) { i.setWordField(infofield::kCode2, value); });
}
OdUInt32 OdDgDimStyleTableRecord::getInfoCode1() const {
    const OdDgDimensionInfoLinkagePtr i = infoOf(*this);
    return i ? i->getOptionWord3Number() : 0u;
}
void OdDgDimStyleTableRecord::setInfoCode1(OdUInt32 value) {
    assertWriteEnabled();
    // The code has three bits, so 7 is the largest number that fits.
    if (value > 7) return;
    changeInfo(style(), value != 0, [&](OdDgDimensionInfoLinkage& i) { i.setOptionWord3Number(value); });
}

double OdDgDimStyleTableRecord::getInfoOptional1() const { return infoReal(*this, infofield::kOptional1, 0.0); }
void OdDgDimStyleTableRecord::setInfoOptional1(double value) {
    assertWriteEnabled();
    // Negative values are refused here, while the next two optional values accept them. NaN passes
    // this test and is stopped in setLength.
    if (value < 0) return;
    setLength(style(), infofield::kOptional1, value);
}
double OdDgDimStyleTableRecord::getInfoOptional2() const { return infoReal(*this, infofield::kOptional2, 0.0); }
void OdDgDimStyleTableRecord::setInfoOptional2(double value) {
    assertWriteEnabled();
    setLength(style(), infofield::kOptional2, value);
}
double OdDgDimStyleTableRecord::getInfoOptional3() const { return infoReal(*this, infofield::kOptional3, 0.0); }
void OdDgDimStyleTableRecord::setInfoOptional3(double value) {
    assertWriteEnabled();
    setLength(style(), infofield::kOptional3, value);
}

// The counts read from option word 2 while it is present, the default otherwise.
OdUInt32 OdDgDimStyleTableRecord::getInfoCount1() const {
    const OdDgDimensionInfoLinkagePtr i = infoOf(*this);
    // Without a linkage the count is 1, which is why the setter creates one for values other than
    // 1, 0 included.
    return i ? i->getChoice(infofield::kCount1Choice) : 1u;
}
void OdDgDimStyleTableRecord::setInfoCount1(OdUInt32 value) {
    assertWriteEnabled();
    if (value > 4) return;
    changeInfo(style(), value != 1, [&](OdDgDimensionInfoLinkage& i) { i.setChoice(infofield::kCount1Choice, value); });
}
OdUInt32 OdDgDimStyleTableRecord::getInfoCount2() const {
    const OdDgDimensionInfoLinkagePtr i = infoOf(*this);
    // The choice answers 2 while its word is absent; the style's count is 0 then.
    return i && i->hasField(infofield::kCountWordField) ? i->getChoice(infofield::kCount2Choice) : 0u;
}
void OdDgDimStyleTableRecord::setInfoCount2(OdUInt32 value) {
    assertWriteEnabled();
    if (value > 2) return;
    // The default here is 0, unlike the first count, so 1 and 2 create a linkage and 0 merely
    // changes one that exists.
    changeInfo(style(), value != 0, [&](OdDgDimensionInfoLinkage& i) { i.setChoice(infofield::kCount2Choice, value); });
}
