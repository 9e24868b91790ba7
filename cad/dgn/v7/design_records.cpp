/*
 * Turns the kept bytes of the V7 design settings, named level, level symbology and colour table
 * elements into record fields. Each decoder wraps its bytes in a small reader addressed by file
 * offset, asks it whether a range is held, and only then loads words, longs or VAX doubles. Short
 * settings raise an error, while the other decoders take what the element holds and leave the
 * remaining fields as they were. The indexed accessors work on the decoded fields and throw the
 * invalid-index error outside their range.
 */
#include "v7/design_records.h"

#include <algorithm>

#include "platform/common/byte_order.h"
#include "v7/in_stream.h"
#include "v7/records.h"

namespace {

// File offsets of the design settings element (the record keeps the bytes from offset 4 on).
constexpr OdUInt32 kFirstView = 46;
constexpr OdUInt32 kViewSize = 118;
constexpr OdUInt32 kSubUnitsPerMaster = 1112;
constexpr OdUInt32 kUorsPerSubUnit = 1116;
constexpr OdUInt32 kMasterUnitName = 1120;
constexpr OdUInt32 kSubUnitName = 1122;
constexpr OdUInt32 kDesignPointA = 1216;
constexpr OdUInt32 kDesignPointB = 1228;
// Three 8-byte doubles, so it ends at 1263; the two design points before it are three 4-byte longs
// each.
constexpr OdUInt32 kGlobalOrigin = 1240;
// The settings element must hold the global origin and one byte after it.
constexpr OdUInt32 kSettingsMinimum = 1265;

// Reads of a record's kept bytes by file offset (the bytes start at `base`).
class Bytes {
public:
    // Keeps a reference, so the array must outlive the reader and must not be resized while it is
    // in use.
    Bytes(const OdArray<OdUInt8>& bytes, OdUInt32 base) : bytes_(bytes), base_(base) {}
    // An offset below the base is refused before the subtraction can wrap, and the sum is taken in
    // 64 bits so that a large n cannot wrap either.
    bool holds(OdUInt32 offset, OdUInt32 n) const {
        return offset >= base_ && OdUInt64(offset - base_) + n <= OdUInt64(bytes_.size());
    }
    // Does no range check, and neither do the loads built on it: callers establish the range with
    // holds first.
    const OdUInt8* at(OdUInt32 offset) const { return bytes_.getPtr() + (offset - base_); }
    OdUInt16 word(OdUInt32 offset) const { return load_le16(at(offset)); }
    OdInt32 longAt(OdUInt32 offset) const { return dgn7::v7Long(at(offset)); }
    double doubleAt(OdUInt32 offset) const { return decodeVaxDouble(at(offset)); }
    OdGePoint3d longPoint(OdUInt32 offset) const {
        return OdGePoint3d(longAt(offset), longAt(offset + 4), longAt(offset + 8));
    }
    OdGePoint3d doublePoint(OdUInt32 offset) const {
        return OdGePoint3d(doubleAt(offset), doubleAt(offset + 8), doubleAt(offset + 16));
    }

private:
    const OdArray<OdUInt8>& bytes_;
    OdUInt32 base_;
};

// Reads one 118-byte entry at file offset `at`; the caller has checked the range. The rotation
// field spans 34 to 105 in 2D too, so the conversion stays at 106 although a 2D view reads only
// four doubles.
void decodeView(const Bytes& b, OdUInt32 at, bool is3d, CIsffViewInfo& view) {
    view.flags = b.word(at);
    view.levelMask = load_le64(b.at(at + 2));
    view.origin = b.longPoint(at + 10);
    view.delta = b.longPoint(at + 22);
    if (is3d) {
        for (OdUInt32 i = 0; i < 9; ++i) view.rotation[i] = b.doubleAt(at + 34 + 8 * i);
    } else {
        // The 2 x 2 part; the third row and column keep the identity.
        view.rotation[0] = b.doubleAt(at + 34);
        view.rotation[1] = b.doubleAt(at + 42);
        view.rotation[3] = b.doubleAt(at + 50);
        view.rotation[4] = b.doubleAt(at + 58);
    }
    view.conversion = b.doubleAt(at + 106);
    view.activeZ = b.longAt(at + 114);
}

}  // namespace

// The bytes 01 00 02 00 give the words 1 and 2, hence 0x00010002 = 65538.
OdInt32 dgn7::v7Long(const OdUInt8* p) { return OdInt32((OdUInt32(load_le16(p)) << 16) | load_le16(p + 2)); }

// A text that fills its field has no zero byte, so the width ends the loop before p[i] is read
// past the field.
OdString dgn7::fixedText(const OdUInt8* p, int width) {
    OdString text;
    for (int i = 0; i < width && p[i] != 0; ++i) {
        const OdChar c = OdChar(p[i]);
        text += OdString(&c, 1);
    }
    return text;
}

OdString dgn7::normalUnitName(const OdString& name) {
    std::u16string units(name.c_str(), std::size_t(name.getLength()));
    const auto first = units.find_first_not_of(u' ');
    // An empty or all-blank name has no first character to cut from and yields an empty string.
    if (first == std::u16string::npos) return OdString();
    units = units.substr(first, units.find_last_not_of(u' ') - first + 1);
    OdString out(units.c_str(), int(units.size()));
    out.makeLower();
    return out;
}

void decodeDesignSettings(CIsffSettings& s) {
    // An old header takes these fixed values and its raw bytes are not read; one unit at each step
    // makes master units equal to units of resolution.
    if (s.fromOldHeader) {
        s.units = DG_WORKING_UNITS();
        s.units.subUnitsPerMaster = 1;
        s.units.uorsPerSubUnit = 1;
        s.globalOrigin = OdGePoint3d();
        s.designPointA = OdGePoint3d(-1, -1, -1);
        s.designPointB = OdGePoint3d(1, 1, 1);
        return;
    }
    const Bytes b(s.rawData, 4);
    // Checked before a field is written. This one test covers every read below: the ninth view
    // ends at 46 + 9 * 118 = 1108, and the origin ends before 1265.
    if (!b.holds(4, kSettingsMinimum - 4)) throw OdError(OdResult(58), OD_T("design settings element cut short"));
    s.units.unitsValue = b.doubleAt(30);
    for (OdUInt32 i = 0; i < 9; ++i) decodeView(b, kFirstView + i * kViewSize, s.is3d(), s.views[i]);
    s.units.subUnitsPerMaster = b.longAt(kSubUnitsPerMaster);
    s.units.uorsPerSubUnit = b.longAt(kUorsPerSubUnit);
    s.units.masterUnitName = dgn7::normalUnitName(dgn7::fixedText(b.at(kMasterUnitName), 2));
    s.units.subUnitName = dgn7::fixedText(b.at(kSubUnitName), 2);
    s.designPointA = b.longPoint(kDesignPointA);
    s.designPointB = b.longPoint(kDesignPointB);
    s.globalOrigin = b.doublePoint(kGlobalOrigin);
}

// ---- named levels ----

const DG_NAMED_LEVEL& CIsffNamedLevel::level(int i) const {
    if (i < 0 || std::size_t(i) >= levels.size()) throw OdError_InvalidIndex();
    return levels[std::size_t(i)];
}

OdString CIsffNamedLevel::getSecondaryName(int i) const {
    if (i < 0 || std::size_t(i) >= secondaryEntries.size()) throw OdError_InvalidIndex();
    return secondaryEntries[std::size_t(i)].name;
}

// May run for several chunks into the same record: secondary entries are appended, while levels
// are merged by number.
void decodeNamedLevels(CIsffNamedLevel& record, const OdArray<OdUInt8>& chunk) {
    constexpr OdUInt32 kEntries = 42, kLevelEntry = 104, kSecondaryEntry = 38;
    const Bytes b(chunk, 4);
    if (!b.holds(38, 4)) return;
    const bool secondary = (b.word(38) & 1) != 0;
    // The count is the file's: only the entries the element holds are read.
    const OdUInt32 size = secondary ? kSecondaryEntry : kLevelEntry;
    // With bytes held up to offset 300, a stated count of 5 level entries drops to 2, since 42 + 2
    // * 104 = 250 fits and a third would end at 354.
    OdUInt32 count = b.word(40);
    while (count > 0 && !b.holds(kEntries, count * size)) --count;
    // Level numbers met in this chunk alone. Within a chunk the first entry for a number wins;
    // against earlier chunks the later entry replaces the old one in its place.
    std::vector<OdInt16> seen;
    for (OdUInt32 n = 0; n < count; ++n) {
        const OdUInt32 at = kEntries + n * size;
        if (secondary) {
            DG_SECONDARY_ENTRY e;
            e.name = dgn7::fixedText(b.at(at), 16);
            e.secondaryWord1 = OdInt16(b.word(at + 34));
            e.secondaryWord2 = OdInt16(b.word(at + 36));
            record.secondaryEntries.push_back(e);
            continue;
        }
        DG_NAMED_LEVEL e;
        e.levelNumber = OdInt16(b.word(at));
        if (std::find(seen.begin(), seen.end(), e.levelNumber) != seen.end()) continue;
        seen.push_back(e.levelNumber);
        e.name = dgn7::fixedText(b.at(at + 2), 16);
        e.description = dgn7::fixedText(b.at(at + 36), 32);
        e.levelWord = OdInt16(b.word(at + 102));
        auto same = std::find_if(record.levels.begin(), record.levels.end(),
                                 [&](const DG_NAMED_LEVEL& l) { return l.levelNumber == e.levelNumber; });
        if (same != record.levels.end())
            *same = e;
        else
            record.levels.push_back(e);
    }
}

// ---- level symbology ----

OdUInt16 CIsffLevelSymbology::getSymbology(OdUInt16& word, int level) const {
    if (level < 1 || level > int(levelSymbology.size())) throw OdError_InvalidIndex();
    word = levelSymbology[std::size_t(level - 1)];
    return word;
}

void CIsffLevelSymbology::setSymbology(int level, OdUInt16 word) {
    if (level < 1 || level > int(levelSymbology.size())) throw OdError_InvalidIndex();
    levelSymbology[std::size_t(level - 1)] = word;
}

void decodeLevelSymbology(CIsffLevelSymbology& record) {
    const Bytes b(record.rawData, 4);
    // The exclusive or inverts bit 31 alone, so the stored flag reads as its opposite.
    if (b.holds(24, 4)) record.symbologyFlags = OdUInt32(b.longAt(24)) ^ 0x80000000u;
    // Level 1 is at offset 28 and level 64 at 154; a short element stops at the last whole word
    // and later levels keep their value.
    for (OdUInt32 i = 0; i < 64 && b.holds(28 + 2 * i, 2); ++i) record.levelSymbology[i] = b.word(28 + 2 * i);
}

// ---- colour table ----

bool CIsffColorMap::setColors(int first, int count, const OdUInt8* triplets) {
    // The whole range is tested before the copy, so nothing is written in part: first 250 with
    // count 6 is accepted, with count 7 refused.
    if (first < 0 || count <= 0 || first + count > 256 || !triplets) return false;
    std::copy(triplets, triplets + 3 * count, colors.begin() + 3 * first);
    return false;
}

void decodeColorTable(CIsffColorMap& record) {
    const Bytes b(record.body, 36);
    if (b.holds(36, 2)) record.screenFlag = b.word(36);
    // The body starts at file offset 36 and its first two bytes are the flag; the colours are at
    // most 256 * 3 = 768 bytes, and a shorter body fills only the leading ones.
    const OdUInt32 held = std::min<OdUInt32>(768, record.body.size() > 2 ? OdUInt32(record.body.size()) - 2 : 0);
    if (held) std::copy(b.at(38), b.at(38) + held, record.colors.begin());
    if (!b.holds(806, 2)) return;
    record.nameLength = b.word(806);
    // The check above guarantees at least 772 bytes, so the subtraction cannot wrap; a stated
    // length beyond the element is cut to what is there.
    const OdUInt32 n = std::min<OdUInt32>(record.nameLength, OdUInt32(record.body.size()) - 772);
    std::u16string name;
    for (OdUInt32 i = 0; i < n; ++i)
        if (const OdUInt8 c = *b.at(808 + i)) name.push_back(char16_t(c));
    // The test also keeps the unsigned 64 - n from wrapping when the name is longer.
    if (n < 64) name.append(64 - n, u' ');
    record.name = OdString(name.c_str(), int(name.size()));
}
