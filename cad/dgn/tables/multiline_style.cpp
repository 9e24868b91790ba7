// Multiline style records: the record block, the name and the profile accessors.

#include "tables/multiline_style.h"

#include <algorithm>

#include "elements/complex.h"

// The five words are read in stored order, 20 bytes in all. The write below follows the same
// order, so a field moved in one has to move in the other.
void MultilineSymbology::read(OdDgFiler* filer) {
    flags = static_cast<OdUInt32>(filer->readInt32());
    style = filer->readInt32();
    weight = filer->readInt32();
    color = static_cast<OdUInt32>(filer->readInt32());
    level = static_cast<OdUInt32>(filer->readInt32());
}
void MultilineSymbology::write(OdDgFiler* filer) const {
    filer->writeInt32(static_cast<OdInt32>(flags));
    filer->writeInt32(style);
    filer->writeInt32(weight);
    filer->writeInt32(static_cast<OdInt32>(color));
    filer->writeInt32(static_cast<OdInt32>(level));
}
// A profile takes 32 bytes: 8 for the offset, 4 for the dropped word and 20 for the symbology. The
// readData below divides the bytes left by that size, so the two change together.
void MultilineProfile::read(OdDgFiler* filer) {
    offset = filer->readDouble();
    (void)filer->readInt32();
    symbology.read(filer);
}
void MultilineProfile::write(OdDgFiler* filer) const {
    filer->writeDouble(offset);
    filer->writeInt32(0);
    symbology.write(filer);
}

namespace {
constexpr int kNameUnits = 64;
constexpr std::size_t kMaxProfiles = 255;
// The same bits that getUseStyle, getUseWeight and getUseColor test as literals in
// MultilineSymbology; the two sets have to stay equal.
constexpr OdUInt32 kUseStyle = 0x10000, kUseWeight = 0x20000, kUseColor = 0x40000;
constexpr OdResult kBadIndex = static_cast<OdResult>(28);
}  // namespace

// The type and the table kind are held both in the record's own fields and in header_. The two
// flags are added with |=, so bits the base constructor set are kept.
CDGMultiLineStyle::CDGMultiLineStyle() {
    recordType = 95;
    recordSubType = dgn::kMultilineStyleTable;
    header_.type = 95;
    header_.level = dgn::kMultilineStyleTable;
    header_.flags |= dgn::headerflags::kFlag4000 | dgn::headerflags::kFlag0400;
}

// Cutting at 63 leaves room for a closing zero in the 64-unit field. Both copies are set because
// getName reads the linkage while writeData writes styleName.
void CDGMultiLineStyle::setName(const OdString& name) {
    const OdString cut = name.getLength() >= 64 ? name.left(63) : name;
    styleName = cut;
    setStringLinkage(1, cut);
}

OdResult CDGMultiLineStyle::readData(OdDgFiler* filer) {
    profiles.clear();
    recordWord1 = filer->readInt32();
    recordWord2 = filer->readInt32();
    recordShort1 = filer->readInt16();
    std::u16string name;
    bool ended = false;
    // All 64 units are consumed even after the zero, since the next field starts right behind
    // them. Units past the first zero are dropped, and writeData puts zeros in their place.
    for (int i = 0; i < kNameUnits; ++i) {
        const char16_t unit = static_cast<char16_t>(filer->readInt16());
        if (!unit) ended = true;
        if (!ended) name.push_back(unit);
    }
    styleName = OdString(name.c_str());
    recordShort2 = filer->readInt16();
    recordWord3 = filer->readInt32();
    recordDouble1 = filer->readDouble();
    recordDouble2 = filer->readDouble();
    for (MultilineSymbology& s : capSymbologies) s.read(filer);
    for (OdInt32& w : recordWords4) w = filer->readInt32();
    // The cast to OdUInt8 keeps a count above 127 from turning negative: the byte 0xC8 gives 200,
    // not -56.
    const OdUInt32 count = static_cast<OdUInt8>(filer->readInt8());
    for (OdUInt8& b : recordBytes) b = static_cast<OdUInt8>(filer->readInt8());
    styleWord = filer->readInt32();
    recordShort3 = filer->readInt16();
    recordShort4 = filer->readInt16();
    for (OdInt32& w : recordWords5) w = filer->readInt32();
    // A count past the record's bytes ends the profiles at the last whole one.
    const OdUInt64 left = filer->length() > filer->tell() ? filer->length() - filer->tell() : 0;
    // With a count of 5 and 100 bytes left, 100 / 32 gives 3 profiles, and the 4 bytes over go
    // into tail. A later write then states 3 as the count.
    const OdUInt32 whole = static_cast<OdUInt32>(std::min<OdUInt64>(count, left / 32));
    profiles.resize(whole);
    for (MultilineProfile& p : profiles) p.read(filer);
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void CDGMultiLineStyle::writeData(OdDgFiler* filer) const {
    filer->writeInt32(recordWord1);
    filer->writeInt32(recordWord2);
    filer->writeInt16(recordShort1);
    // A name that filled all 64 units without a zero is written back whole; a shorter one is
    // padded with zeros to the fixed width.
    const int n = std::min(styleName.getLength(), kNameUnits);
    for (int i = 0; i < kNameUnits; ++i) filer->writeInt16(static_cast<OdInt16>(i < n ? styleName.c_str()[i] : 0));
    filer->writeInt16(recordShort2);
    filer->writeInt32(recordWord3);
    filer->writeDouble(recordDouble1);
    filer->writeDouble(recordDouble2);
    for (const MultilineSymbology& s : capSymbologies) s.write(filer);
    for (OdInt32 w : recordWords4) filer->writeInt32(w);
    // The vector is public and can outgrow the count byte, so the list is clipped here. The byte
    // and the loop below use the same count, which keeps the tail directly behind the last profile
    // the byte announces.
    const std::size_t count = std::min(profiles.size(), kMaxProfiles);
    filer->writeInt8(static_cast<OdInt8>(count));
    for (OdUInt8 b : recordBytes) filer->writeInt8(static_cast<OdInt8>(b));
    filer->writeInt32(styleWord);
    filer->writeInt16(recordShort3);
    filer->writeInt16(recordShort4);
    for (OdInt32 w : recordWords5) filer->writeInt32(w);
    for (std::size_t i = 0; i < count; ++i) profiles[i].write(filer);
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

// The new profile goes at the end, so the indexes already handed out stay valid. A null index is
// refused before anything is appended.
OdResult CDGMultiLineStyle::addProfile(OdInt32* index) {
    if (!index) return eInvalidInput;
    if (profiles.size() >= kMaxProfiles) {
        *index = -1;
        return kBadIndex;
    }
    profiles.emplace_back();
    *index = static_cast<OdInt32>(profiles.size() - 1);
    return eOk;
}

// Profiles after the removed one move down by one, so an index held for them has to be lowered
// too.
OdResult CDGMultiLineStyle::removeProfile(OdUInt32 index) {
    if (index >= profiles.size()) return kBadIndex;
    profiles.erase(profiles.begin() + index);
    return eOk;
}

// EXPR is evaluated with p bound to the profile. The null test comes first, so a null output with
// a bad index gives eInvalidInput; on a bad index the output is left untouched.
#define DGN_PROFILE_GET(NAME, TYPE, EXPR)                               \
    OdResult CDGMultiLineStyle::NAME(OdUInt32 index, TYPE* out) const { \
        if (!out) return eInvalidInput;                                 \
        if (index >= profiles.size()) return kBadIndex;                 \
        const MultilineProfile& p = profiles[index];                    \
        *out = (EXPR);                                                  \
        return eOk;                                                     \
    }
// BODY sees p and value. A body of two steps is passed as one parenthesised comma expression,
// since a bare comma would split the macro's arguments.
#define DGN_PROFILE_SET(NAME, TYPE, BODY)                          \
    OdResult CDGMultiLineStyle::NAME(OdUInt32 index, TYPE value) { \
        if (index >= profiles.size()) return kBadIndex;            \
        MultilineProfile& p = profiles[index];                     \
        BODY;                                                      \
        return eOk;                                                \
    }
// The FromElement getters answer the reverse of the use bit: 1 when it is clear. Setting a colour,
// style or weight also sets its use bit, so to store a value and leave it unused, call the
// matching setProfileUse method afterwards with 0. Those methods take exactly 1 as on; a 2 clears
// the bit.
DGN_PROFILE_GET(getProfileOffset, double, p.offset)
DGN_PROFILE_SET(setProfileOffset, double, p.offset = value)
DGN_PROFILE_GET(getProfileLevel, OdInt32, static_cast<OdInt32>(p.symbology.level))
DGN_PROFILE_GET(getProfileColorFromElement, OdInt32, p.symbology.has(kUseColor) ? 0 : 1)
DGN_PROFILE_SET(setProfileUseColor, OdInt32, p.symbology.set(kUseColor, value == 1))
DGN_PROFILE_GET(getProfileColor, OdInt32, static_cast<OdInt32>(p.symbology.color))
DGN_PROFILE_SET(setProfileColor, OdInt32,
                (p.symbology.color = static_cast<OdUInt32>(value), p.symbology.set(kUseColor, 1)))
DGN_PROFILE_GET(getProfileStyleFromElement, OdInt32, p.symbology.has(kUseStyle) ? 0 : 1)
DGN_PROFILE_SET(setProfileUseStyle, OdInt32, p.symbology.set(kUseStyle, value == 1))
DGN_PROFILE_GET(getProfileStyle, OdInt32, p.symbology.style)
DGN_PROFILE_SET(setProfileStyle, OdInt32, (p.symbology.style = value, p.symbology.set(kUseStyle, 1)))
DGN_PROFILE_GET(getProfileWeightFromElement, OdInt32, p.symbology.has(kUseWeight) ? 0 : 1)
DGN_PROFILE_SET(setProfileUseWeight, OdInt32, p.symbology.set(kUseWeight, value == 1))
DGN_PROFILE_GET(getProfileWeight, OdInt32, p.symbology.weight)
DGN_PROFILE_SET(setProfileWeight, OdInt32, (p.symbology.weight = value, p.symbology.set(kUseWeight, 1)))
#undef DGN_PROFILE_GET
#undef DGN_PROFILE_SET

void CDGMultiLineStyle::collectSymbologyReferences(dgn::SymbologyReferenceCollector& collector) const {
    // The same use-style test as in translateSymbologyIds, so the styles gathered here are the
    // ones replaced there. Colours are translated there but not gathered here.
    const auto add = [&](const MultilineSymbology& s) {
        if (s.getUseStyle()) collector.addLineStyleReference(s.style);
    };
    for (const MultilineSymbology& cap : capSymbologies) add(cap);
    for (const MultilineProfile& profile : profiles) add(profile.symbology);
}

void CDGMultiLineStyle::translateSymbologyIds(const dgn::SymbologyReferenceMap& map) {
    recordWord2 = 0;
    // A style or colour whose use bit is clear keeps its old number, and weight and level are not
    // touched in either case.
    const auto translate = [&](MultilineSymbology& s) {
        if (s.getUseStyle()) s.style = map.translateLineStyleId(s.style);
        if (s.getUseColor()) s.color = map.translateColorIndex(s.color);
    };
    for (MultilineSymbology& cap : capSymbologies) translate(cap);
    for (MultilineProfile& profile : profiles) translate(profile.symbology);
}
