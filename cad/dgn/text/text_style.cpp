/*
 * Packs and unpacks the settings block of a text style, reads and writes style records, and works
 * out the values a style takes from its parents. Parent values are reached in two ways:
 * resolvedData merges whole blocks from the top of the chain down, while the public getters walk
 * up until one style supplies the single value asked for. Public setters change the style's own
 * block through one helper, which also raises the override flag when there is a parent. The table
 * gives each added style its entry id, and parents are named by such ids and looked up through the
 * database hooks. The field list and the value list are macros, so the code expanded from one list
 * stays in step.
 */
#include "text/text_style.h"

#include <vector>

#include "cadkit/errors.h"
#include "elements/complex.h"
#include "elements/linkages.h"
#include "file/filer.h"
#include "platform/common/byte_order.h"
#include "text/font_table.h"

// ---- the block ----

namespace {

// The block's fields in file order: X(kind, field) with kind U16, U32, U64 or R (a real).
#define DGN_STYLE_DATA_FIELDS(X)       \
    X(U32, FontNumber)                 \
    X(U32, BigFont)                    \
    X(R, Width)                        \
    X(R, Height)                       \
    X(R, SlantAngle)                   \
    X(R, LineSpacing)                  \
    X(R, CharacterSpacing)             \
    X(R, UnderlineOffset)              \
    X(R, OverlineOffset)               \
    X(R, Reserved64)                   \
    X(R, TextOffsetX)                  \
    X(R, TextOffsetY)                  \
    X(U16, Justification)              \
    X(U16, ExtraWordA)                 \
    X(U16, ExtraWordB)                 \
    X(U16, TextDirection)              \
    X(U32, BackgroundBorderLineStyle)  \
    X(U32, BackgroundBorderLineWeight) \
    X(U32, BackgroundBorderColor)      \
    X(U32, BackgroundFillColor)        \
    X(R, BackgroundBorderOffsetX)      \
    X(R, BackgroundBorderOffsetY)      \
    X(U32, UnderlineLineStyle)         \
    X(U32, UnderlineLineWeight)        \
    X(U32, UnderlineColor)             \
    X(U32, OverlineLineStyle)          \
    X(U32, OverlineLineWeight)         \
    X(U32, OverlineColor)              \
    X(U32, ParentTextStyleId)          \
    X(U32, Flags)                      \
    X(U64, OverrideFlags)              \
    X(U32, Color)                      \
    X(U32, Reserved172[0])             \
    X(U32, Reserved172[1])             \
    X(U32, Reserved172[2])             \
    X(R, Reserved184)

// Left without a body on purpose of type checking: a field whose type has none of the
// specializations below cannot be loaded. Each specialization moves p past what it read, so the
// calls must follow the file order.
template <class T>
void load(const OdUInt8*& p, T& out);
template <>
void load(const OdUInt8*& p, OdUInt16& out) {
    out = load_le16(p);
    p += 2;
}
template <>
void load(const OdUInt8*& p, OdUInt32& out) {
    out = load_le32(p);
    p += 4;
}
template <>
void load(const OdUInt8*& p, OdUInt64& out) {
    out = load_le64(p);
    p += 8;
}
template <>
void load(const OdUInt8*& p, double& out) {
    out = dgn::storedReal(p);
    p += 8;
}
// The store overloads mirror the loads. The member's own type picks the overload, so changing a
// member's type in the struct also changes how many bytes it takes in the record.
void store(OdUInt8*& p, OdUInt16 v) {
    store_le16(p, v);
    p += 2;
}
void store(OdUInt8*& p, OdUInt32 v) {
    store_le32(p, v);
    p += 4;
}
void store(OdUInt8*& p, OdUInt64 v) {
    store_le64(p, v);
    p += 8;
}
void store(OdUInt8*& p, double v) {
    dgn::storeReal(p, v);
    p += 8;
}

}  // namespace

// Reads exactly 192 bytes, with no length to check against, so the caller must supply a full
// block. Offsets follow from the order of the field list: FontNumber is at 0, BigFont at 4, Width
// at 8, and so on to Flags at 156 and Reserved184 at 184.
void TextStyleData::unpack(const OdUInt8* bytes) {
    const OdUInt8* p = bytes;
// The kind K is not used in the expansion; the width comes from the type of member F. Kind and
// member type therefore have to be kept equal by hand.
#define DGN_STYLE_LOAD(K, F) load(p, F);
    DGN_STYLE_DATA_FIELDS(DGN_STYLE_LOAD)
#undef DGN_STYLE_LOAD
}

// Expands the same list as unpack, so both agree on order and offsets. The target must have room
// for 192 bytes.
void TextStyleData::pack(OdUInt8* bytes) const {
    OdUInt8* p = bytes;
#define DGN_STYLE_STORE(K, F) store(p, F);
    DGN_STYLE_DATA_FIELDS(DGN_STYLE_STORE)
#undef DGN_STYLE_STORE
}

void TextStyleData::setOverlineLineWeight(OdUInt32 w) {
    OverlineLineWeight = w;
    setFlag(0x80, true);
}
void TextStyleData::setOverlineOffset(double offset) {
    OverlineOffset = offset;
    setFlag(0x80, true);
}
void TextStyleData::setUnderlineColor(OdUInt32 c) {
    // A colour of 256 or more leaves the block wholly unchanged: the return comes before the flag,
    // so the underline style is not switched on either.
    if (c >= 256) return;
    UnderlineColor = c;
    setFlag(0x100, true);
}
void TextStyleData::setUnderlineLineStyle(OdUInt32 s) {
    UnderlineLineStyle = s;
    setFlag(0x100, true);
}
void TextStyleData::setUnderlineLineWeight(OdUInt32 w) {
    UnderlineLineWeight = w;
    setFlag(0x100, true);
}

// Works on the block's own stored values, including those a parent would supply. SlantAngle is
// left alone because an angle does not change with size.
void TextStyleData::scale(double f) {
    Width *= f;
    Height *= f;
    // A type 3 spacing is relative to other sizes that are scaled already. With f = 1000, a
    // spacing of 1.5 stays 1.5 under type 3 and becomes 1500 under types 0 to 2.
    if (lineSpacingType() != 3) LineSpacing *= f;
    if (!flag(0x1000)) CharacterSpacing *= f;
    UnderlineOffset *= f;
    OverlineOffset *= f;
    TextOffsetX *= f;
    TextOffsetY *= f;
    BackgroundBorderOffsetX *= f;
    BackgroundBorderOffsetY *= f;
}

// Changes this block in place, so resolvedData calls it on a copy. The parent block must already
// hold what its own parents give it, since only one level is merged here. ParentTextStyleId and
// OverrideFlags are not touched, so the tests below see the same override word throughout.
void TextStyleData::inheritFrom(const TextStyleData& p) {
    const auto open = [this](int k) { return !overridden(k); };
    // Copies the bit in both directions: a flag that is off in the parent is also switched off
    // here.
    const auto copyFlag = [this, &p](int k, OdUInt32 bit) {
        if (!overridden(k)) setFlag(bit, p.flag(bit));
    };
    if (open(0)) FontNumber = p.FontNumber;
    if (open(1)) BigFont = p.BigFont;
    if (open(2)) Width = p.Width;
    if (open(3)) Height = p.Height;
    if (open(4)) SlantAngle = p.SlantAngle;
    if (open(5)) LineSpacing = p.LineSpacing;
    if (open(6)) CharacterSpacing = p.CharacterSpacing;
    if (open(7)) UnderlineOffset = p.UnderlineOffset;
    // Goes through the setter, which raises flag 0x80 as well. That affects the overline line
    // style test further down, and the copy of flag 34 near the end settles the final state of the
    // bit.
    if (open(8)) setOverlineOffset(p.OverlineOffset);
    if (open(9)) Justification = p.Justification;
    if (open(10)) ExtraWordA = p.ExtraWordA;
    if (open(11)) ExtraWordB = p.ExtraWordB;
    if (open(12)) TextDirection = p.TextDirection;
    copyFlag(13, 0x1);
    copyFlag(14, 0x2);
    copyFlag(15, 0x4);
    copyFlag(16, 0x8);
    copyFlag(17, 0x10);
    copyFlag(18, 0x20);
    // Override numbers do not run in the order of the flag bits: 19 guards 0x200 and 20 guards
    // 0x40.
    copyFlag(19, 0x200);
    copyFlag(20, 0x40);
    if (open(22)) BackgroundBorderLineWeight = p.BackgroundBorderLineWeight;
    // The colour setters ignore values of 256 and up, so for such a parent colour the style keeps
    // the one it had.
    if (open(23)) setBackgroundBorderColor(p.BackgroundBorderColor);
    if (open(24)) setBackgroundFillColor(p.BackgroundFillColor);
    if (open(25)) {
        BackgroundBorderOffsetX = p.BackgroundBorderOffsetX;
        BackgroundBorderOffsetY = p.BackgroundBorderOffsetY;
    }
    if (open(21)) BackgroundBorderLineStyle = p.BackgroundBorderLineStyle;
    // The line styles follow the style's own style flags, as they stand at this point.
    if (!flag(0x100)) setUnderlineLineStyle(p.UnderlineLineStyle);
    if (open(27)) setUnderlineLineWeight(p.UnderlineLineWeight);
    if (open(28)) setUnderlineColor(p.UnderlineColor);
    // Tests the flag, not an override number. When override 8 is clear, the offset setter above
    // has already raised 0x80, so the style keeps its own overline line style here.
    if (!flag(0x80)) OverlineLineStyle = p.OverlineLineStyle;
    if (open(30)) setOverlineLineWeight(p.OverlineLineWeight);
    if (open(31)) setOverlineColor(p.OverlineColor);
    if (open(32)) {
        TextOffsetX = p.TextOffsetX;
        TextOffsetY = p.TextOffsetY;
    }
    copyFlag(33, 0x400);
    // The bits 0x80 and 0x100 are copied after the setters that raise them. Moved earlier, a
    // parent's cleared bit would be switched on again. When 34 or 35 is overridden, the bit stays
    // as the setters left it.
    copyFlag(34, 0x80);
    copyFlag(35, 0x100);
    if (open(36)) Color = p.Color;
    copyFlag(38, 0x800);
    // The spacing type is a two-bit number inside Flags, so it is replaced as a whole through its
    // setter and the other flag bits remain.
    if (open(40)) setLineSpacingType(p.lineSpacingType());
}

// ---- names ----

OdString dgn::decodeStyleName(const OdUInt8* bytes, OdUInt32 length) {
    // The copy gets one zero byte at the end. It terminates 8-bit text and completes a UTF-16 unit
    // cut short by an odd length.
    std::vector<OdUInt8> b(bytes, bytes + length);
    b.push_back(0);
    // Reads up to the first zero byte, so anything after a zero inside 8-bit text is dropped.
    const auto eightBit = [&b](std::size_t from) {
        return OdString(reinterpret_cast<const char*>(b.data() + from), OdCodePageId(0));
    };
    // Fewer than two bytes cannot hold a marker. The length test comes first so that b[1] is
    // looked at only when it exists, and an empty name ends here as an empty string.
    if (length + 1 < 3 || b[0] != 0xFF || (b[1] != 0xFE && b[1] != 0xFD)) return eightBit(0);
    // The prefix 0x01 0x00 is accepted after either marker and needs four real bytes. The text
    // then starts at byte 4.
    if (length + 1 >= 5 && b[2] == 0x01 && b[3] == 0x00) return eightBit(4);
    // The count leaves out the two marker bytes and rounds so that an odd last byte is kept.
    // Length 6 gives 2 units; length 7 gives 3, the last one pairing byte 6 with the added zero.
    const std::size_t units = (length + 1 - 2) / 2;
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = char16_t(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
        // Zero units are skipped, not treated as the end, so text after them is kept and c_str()
        // below is not cut short.
        if (u != 0) text.push_back(u);
    }
    return OdString(text.c_str());
}

// The result never exceeds 65535 bytes, because writeData stores its length in 16 bits. An empty
// name gives no bytes at all.
OdBinaryData dgn::encodeStyleName(const OdString& name) {
    OdBinaryData out;
    const OdAnsiString narrow(name, OdCodePageId(0));
    // 8-bit only when the code page gives the name back unchanged.
    if (OdString(narrow.c_str(), OdCodePageId(0)) == name && narrow.getLength() <= 65535) {
        const auto* p = reinterpret_cast<const OdUInt8*>(narrow.c_str());
        for (int i = 0; i < narrow.getLength(); ++i) out.push_back(p[i]);
        return out;
    }
    out.push_back(0xFF);
    out.push_back(0xFE);
    // The cap is 32766 units, which with the marker makes 65534 bytes. Longer names are cut at
    // that point.
    const int units = std::min(name.getLength(), (65535 - 2) / 2);
    for (int i = 0; i < units; ++i) {
        out.push_back(OdUInt8(name[i] & 0xFF));
        out.push_back(OdUInt8(name[i] >> 8));
    }
    return out;
}

// ---- the record ----

CDGTextStyle* dgn::textStyleImpl(const OdDgElement* record) {
    // A null record and an element with another implementation both end in the exception, so
    // callers can use the result without a null test.
    auto* s = record ? dynamic_cast<CDGTextStyle*>(record->impl()) : nullptr;
    if (!s)
        throw OdError_NotThatKindOfClass(record && record->isA() ? record->isA()->name() : OdString(),
                                         OdString(u"CDGTextStyle"));
    return s;
}

// Type and subtype are kept twice, in the record and in its header, and both are set to the same
// pair here.
CDGTextStyle::CDGTextStyle() {
    recordType = 95;
    recordSubType = dgn::kTextStyleTable;
    header_.type = 95;
    header_.level = dgn::kTextStyleTable;
    header_.flags |= dgn::headerflags::kFlag0400 | dgn::headerflags::kFlag4000;
}

// The fields are read in the exact order writeData puts them out; a change to one method needs the
// same change in the other.
OdResult CDGTextStyle::readData(OdDgFiler* filer) {
    entryId_ = OdUInt32(filer->readInt32());
    secondStyleId = OdUInt32(filer->readInt32());
    OdUInt8 block[dgn::kTextStyleDataSize];
    filer->readBytes(block, sizeof block);
    data.unpack(block);
    // The cast back to unsigned matters for long names: a length of 40000 comes from the filer as
    // -25536 and turns into 40000 again.
    const OdUInt16 length = OdUInt16(filer->readInt16());
    std::vector<OdUInt8> name(length);
    if (length) filer->readBytes(name.data(), length);
    setName(dgn::decodeStyleName(name.data(), length));
    dgn::readRestOfWindow(filer);
    return eOk;
}

void CDGTextStyle::writeData(OdDgFiler* filer) const {
    filer->writeInt32(OdInt32(entryId_));
    filer->writeInt32(OdInt32(secondStyleId));
    OdUInt8 block[dgn::kTextStyleDataSize];
    data.pack(block);
    filer->writeBytes(block, sizeof block);
    const OdBinaryData name = dgn::encodeStyleName(getName());
    filer->writeInt16(OdInt16(OdUInt16(name.size())));
    if (!name.empty()) filer->writeBytes(name.getPtr(), OdUInt32(name.size()));
    // Padding goes by the filer's position, not by the size of the record. At position 207 one
    // zero is written, at 208 none.
    const OdUInt64 at = filer->tell();
    for (OdUInt64 i = at; i % 8 != 0; ++i) filer->writeInt8(0);
}

// Only this record's block is scaled; parents are separate records and are scaled by their own
// call.
OdResult CDGTextStyle::scaleBy(double factor) {
    data.scale(factor);
    return OdDgTableRecordImpl::scaleBy(factor);
}

namespace {

// The parent a style names, open for read: 5 when the style has no database, the database no
// such style, or the style does not open; 63 for an element of another kind.
OdDgElementPtr openParent(OdRxObject* database, OdUInt32 parentId, bool mustExist) {
    // Without hooks the id stays null, which leads to the same result as a parent that is not
    // found.
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(database);
    const OdDgElementId id =
        hooks ? hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kTextStyles, parentId) : OdDgElementId();
    OdDgElementPtr parent = id.isNull() ? OdDgElementPtr() : id.openElement(OdDg::kForRead);
    if (!parent) {
        // The getters ask for an error here, while resolvedData passes false and gets a null
        // pointer that ends its chain.
        if (mustExist) throw OdError(eInvalidInput);
        return parent;
    }
    // Called only for its check: a parent of another kind throws even when mustExist is false.
    dgn::textStyleImpl(parent.get());
    return parent;
}

}  // namespace

TextStyleData CDGTextStyle::resolvedData() const {
    // The chain from this style up, each parent held open while its block is read.
    std::vector<OdDgElementPtr> chain;
    // The pointers after the first lead into records that chain keeps open, so chain must live as
    // long as blocks is used.
    std::vector<const TextStyleData*> blocks{&data};
    while (blocks.back()->ParentTextStyleId != 0) {
        // Tested before the next parent is opened: 64 parents are accepted and a 65th throws. This
        // is also what stops a chain that returns to itself.
        if (int(chain.size()) >= dgn::kMaxStyleDepth) throw OdError(eInvalidInput);
        OdDgElementPtr parent = openParent(database(), blocks.back()->ParentTextStyleId, false);
        if (!parent) break;
        blocks.push_back(&dgn::textStyleImpl(parent.get())->data);
        chain.push_back(parent);
    }
    TextStyleData resolved = *blocks.back();
    // Starts at the block below the topmost and ends at this style. With blocks for style, parent
    // and grandparent, the parent is merged first (i = 1), then the style (i = 0). A style without
    // a parent skips the loop.
    for (std::size_t i = blocks.size() - 1; i-- > 0;) {
        // A copy is merged, because the pointer leads to the block of a live record.
        TextStyleData child = *blocks[i];
        child.inheritFrom(resolved);
        resolved = child;
    }
    return resolved;
}

// ---- the public record ----

namespace {

const CDGTextStyle& styleOf(const OdDgElement* record) { return *dgn::textStyleImpl(record); }

// The block that gives a value guarded by override flag k: the style's own when it has no parent
// or overrides the value, else its parent's rule, up to kMaxStyleDepth parents (then 5).
template <class Get>
auto inherited(const OdDgElement* record, int k, Get get) {
    // Keeps the parent now being looked at open; the starting record is held by the caller.
    OdDgElementPtr held;
    const OdDgElement* at = record;
    for (int depth = 0;; ++depth) {
        const TextStyleData& d = styleOf(at).data;
        // Get must return by value, since the parent that owns d is released when the function
        // ends.
        if (d.ParentTextStyleId == 0 || d.overridden(k)) return get(d);
        if (depth >= dgn::kMaxStyleDepth) throw OdError(eInvalidInput);
        // The new parent is opened before the assignment lets go of the old one, so d is still
        // valid while its parent id is read. Here a parent that cannot be reached throws, unlike
        // in resolvedData.
        held = openParent(at->impl()->database(), d.ParentTextStyleId, true);
        at = held.get();
    }
}

// Marks the style for write, changes the block and, with a parent, raises override flag k.
template <class Set>
void overriding(const OdDgElement* record, int k, Set set) {
    // Comes before the block is touched, so the write check applies before anything changes.
    OdDgElement::checkWriteAndRecord(record);
    TextStyleData& d = dgn::textStyleImpl(record)->data;
    set(d);
    // A negative k stands for a value without an override flag. Without a parent no flag is
    // raised, so a height set before a parent is attached is afterwards read from the parent.
    if (d.ParentTextStyleId != 0 && k >= 0) d.setOverride(k, true);
}

}  // namespace

// X(name, type, override flag, getter expression over d, setter statement over d and v)
#define DGN_STYLE_VALUES(X)                                                                                     \
    X(Justification, OdUInt16, 9, d.Justification, d.Justification = v)                                         \
    X(ExtraWordB, OdUInt16, 11, d.ExtraWordB, d.ExtraWordB = v)                                                 \
    X(FontNumber, OdUInt32, 0, d.FontNumber, d.FontNumber = v)                                                  \
    X(TextDirection, OdUInt16, 12, d.TextDirection, d.TextDirection = v)                                        \
    X(Height, double, 3, d.Height, d.Height = v)                                                                \
    X(ExtraWordA, OdUInt16, 10, d.ExtraWordA, d.ExtraWordA = v)                                                 \
    X(Width, double, 2, d.Width, d.Width = v)                                                                   \
    X(LineSpacing, double, 5, d.LineSpacing, d.LineSpacing = v)                                                 \
    X(LineSpacingType, OdUInt32, 40, d.lineSpacingType(), d.setLineSpacingType(v))                              \
    X(CharacterSpacing, double, 43, d.CharacterSpacing, d.CharacterSpacing = v)                                 \
    X(BackgroundBorderLineStyle, OdUInt32, 21, d.BackgroundBorderLineStyle, d.BackgroundBorderLineStyle = v)    \
    X(BackgroundBorderLineWeight, OdUInt32, 22, d.BackgroundBorderLineWeight, d.BackgroundBorderLineWeight = v) \
    X(BackgroundBorderColor, OdUInt32, 23, d.BackgroundBorderColor, d.setBackgroundBorderColor(v))              \
    X(BackgroundFillColor, OdUInt32, 24, d.BackgroundFillColor, d.setBackgroundFillColor(v))                    \
    X(OverlineLineStyle, OdUInt32, 34, d.OverlineLineStyle, d.OverlineLineStyle = v)                            \
    X(OverlineLineWeight, OdUInt32, 30, d.OverlineLineWeight, d.setOverlineLineWeight(v))                       \
    X(OverlineColor, OdUInt32, 31, d.OverlineColor, d.setOverlineColor(v))                                      \
    X(OverlineOffset, double, 8, d.OverlineOffset, d.setOverlineOffset(v))                                      \
    X(UnderlineLineStyle, OdUInt32, 35, d.UnderlineLineStyle, d.setUnderlineLineStyle(v))                       \
    X(UnderlineLineWeight, OdUInt32, 27, d.UnderlineLineWeight, d.setUnderlineLineWeight(v))                    \
    X(UnderlineColor, OdUInt32, 28, d.UnderlineColor, d.setUnderlineColor(v))                                   \
    X(UnderlineOffset, double, 7, d.UnderlineOffset, d.UnderlineOffset = v)                                     \
    X(BigFont, OdUInt32, 1, d.BigFont, d.BigFont = v)

// Defines one getter and one setter per row. The getter goes through inherited and converts to T;
// the setter's statement works on d and v, the only names it can see besides constants and types.
// Values that also switch on a flag through a public setter, or that consist of two fields, are
// written out by hand below.
#define DGN_STYLE_VALUE_DEFINE(N, T, K, GET, SET)                                 \
    T OdDgTextStyleTableRecord::get##N() const {                                  \
        return inherited(this, K, [](const TextStyleData& d) { return T(GET); }); \
    }                                                                             \
    void OdDgTextStyleTableRecord::set##N(T v) {                                  \
        overriding(this, K, [v](TextStyleData& d) { SET; });                      \
    }
DGN_STYLE_VALUES(DGN_STYLE_VALUE_DEFINE)
#undef DGN_STYLE_VALUE_DEFINE

#define DGN_STYLE_FLAG_DEFINE(N, B, K)                                                   \
    bool OdDgTextStyleTableRecord::get##N() const { return styleOf(this).data.flag(B); } \
    void OdDgTextStyleTableRecord::set##N(bool on) {                                     \
        overriding(this, K, [on](TextStyleData& d) { d.setFlag(B, on); });               \
    }
DGN_STYLE_FLAGS(DGN_STYLE_FLAG_DEFINE)
#undef DGN_STYLE_FLAG_DEFINE

#define DGN_STYLE_OVERRIDE_DEFINE(N, K)                                      \
    bool OdDgTextStyleTableRecord::get##N() const { return getOverride(K); } \
    void OdDgTextStyleTableRecord::set##N(bool on) { setOverride(K, on); }
DGN_TEXT_OVERRIDE_FLAGS(DGN_STYLE_OVERRIDE_DEFINE)
#undef DGN_STYLE_OVERRIDE_DEFINE

bool OdDgTextStyleTableRecord::getOverride(int k) const { return styleOf(this).data.overridden(k); }
void OdDgTextStyleTableRecord::setOverride(int k, bool on) {
    // The block shifts a 64-bit one by k, which is undefined outside 0 to 63, so the range is
    // checked first. The getter needs no such test, as overridden answers false there.
    if (k < 0 || k > 63) throw OdError(eInvalidInput);
    assertWriteEnabled();
    dgn::textStyleImpl(this)->data.setOverride(k, on);
}

OdUInt32 OdDgTextStyleTableRecord::getParentTextStyleId() const { return styleOf(this).data.ParentTextStyleId; }
// Override flags stay as they are, so values not marked as overridden come from the new parent at
// once. Without database hooks the id is stored unchecked. A chain that loops shows up only when a
// value is read, through the depth limit.
void OdDgTextStyleTableRecord::setParentTextStyleId(OdUInt32 entryId) {
    assertWriteEnabled();
    if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(impl()->database())) {
        if (hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kTextStyles, entryId).isNull())
            throw OdError(eInvalidInput);
    }
    dgn::textStyleImpl(this)->data.ParentTextStyleId = entryId;
}

double OdDgTextStyleTableRecord::getSlantAngle() const {
    return inherited(this, 4, [](const TextStyleData& d) { return d.SlantAngle; });
}
void OdDgTextStyleTableRecord::setSlantAngle(double angle) {
    overriding(this, 4, [angle](TextStyleData& d) { d.SlantAngle = angle; });
    // Raised for every angle, including 0. With a parent this call marks override 15 in addition
    // to the 4 marked above.
    setSlantFlag(true);
}
OdUInt32 OdDgTextStyleTableRecord::getColor() const {
    return inherited(this, 36, [](const TextStyleData& d) { return d.Color; });
}
void OdDgTextStyleTableRecord::setColor(OdUInt32 color) {
    overriding(this, 36, [color](TextStyleData& d) { d.Color = color; });
    // With a parent, both override 36 for the value and 38 for the flag end up raised.
    setColorFlag(true);
}
OdGeVector2d OdDgTextStyleTableRecord::getTextOffset() const {
    return inherited(this, 32, [](const TextStyleData& d) { return OdGeVector2d(d.TextOffsetX, d.TextOffsetY); });
}
void OdDgTextStyleTableRecord::setTextOffset(const OdGeVector2d& offset) {
    // One override flag covers both coordinates, so x and y come from the same style.
    overriding(this, 32, [offset](TextStyleData& d) {
        d.TextOffsetX = offset.x;
        d.TextOffsetY = offset.y;
    });
}
OdGeVector2d OdDgTextStyleTableRecord::getBackgroundBorderOffset() const {
    return inherited(this, 25, [](const TextStyleData& d) {
        return OdGeVector2d(d.BackgroundBorderOffsetX, d.BackgroundBorderOffsetY);
    });
}
void OdDgTextStyleTableRecord::setBackgroundBorderOffset(const OdGeVector2d& offset) {
    overriding(this, 25, [offset](TextStyleData& d) {
        d.BackgroundBorderOffsetX = offset.x;
        d.BackgroundBorderOffsetY = offset.y;
    });
}

OdUInt32 OdDgTextStyleTableRecord::getEntryId() const { return styleOf(this).getEntryId(); }

OdUInt32 OdDgTextStyleTableRecord::subSetAttributes(OdGiDrawableTraits* traits) const {
    if (const dgn::TextDrawService* service = dgn::textDrawService()) return service->setStyleAttributes(this, traits);
    return 0;
}

void OdDgTextStyleTableRecord::fillGiTextStyle(OdGiTextStyle& style) const {
    if (const dgn::TextDrawService* service = dgn::textDrawService()) service->fillGiTextStyle(this, style);
}

// ---- the table ----

void OdDgTextStyleTable::add(OdDgElement* element, bool check) {
    if (!element) return;
    OdDgElementPtr held(element);
    assertWriteEnabled();
    // An element of another kind gives a null pointer here, and textStyleImpl turns that into its
    // exception.
    OdDgTextStyleTableRecordPtr record = OdDgTextStyleTableRecord::cast(element);
    CDGTextStyle* style = dgn::textStyleImpl(record.get());
    const OdString name = style->getName();
    if (name.isEmpty()) throw OdError(eEmptyRecordName);
    // Name checks run whatever the value of check is, and before any change to the style.
    if (!getAt(name).isNull()) throw OdError(eDuplicateRecordName);
    if (check) {
        const OdUInt32 parent = style->data.ParentTextStyleId;
        if (parent != 0 && getAt(parent).isNull()) throw OdError(eInvalidInput);
        // This is the font number with inheritance, so it may be a parent's.
        const OdUInt32 font = record->getFontNumber();
        OdDgDatabaseHooks* hooks = dgn::databaseHooks(impl()->database());
        // Numbers below 256 are accepted without a lookup, and so is every number when there are
        // no database hooks.
        if (font >= 256 && hooks && hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kFonts, font).isNull())
            throw OdError(eInvalidInput);
    }
    // The ids taken, in one pass over the records: the first free one from 1.
    const dgn::ElementIdList& ids = recordIds();
    // With n records at most n ids are taken, so one of 1 to n + 1 is free and the search below
    // stays inside the n + 2 slots. For ids 1, 2 and 4 the result is 3; for 1, 2 and 3 it is 4.
    std::vector<bool> taken(ids.size() + 2, false);
    for (OdDbStub* member : ids) {
        OdDgElementPtr other = OdDgElementId(member).openElement(OdDg::kForRead);
        const auto* o = other ? dynamic_cast<const CDGTextStyle*>(other->impl()) : nullptr;
        // Ids beyond the array are passed over, as they cannot be the first free one.
        if (o && o->getEntryId() < taken.size()) taken[o->getEntryId()] = true;
    }
    OdUInt32 entryId = 1;
    while (taken[entryId]) ++entryId;
    // Replaces whatever id the style had. It is set before the record joins the table, so the
    // table receives it with its final id.
    style->setEntryId(entryId);
    static_cast<ETable*>(impl())->addComponent(record.get());
}
