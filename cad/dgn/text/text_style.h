#pragma once
// Text styles: the 192-byte settings block (TextStyleData, also the design's active text
// settings), the style record CDGTextStyle behind OdDgTextStyleTableRecord and its Ex kind, and
// the text style table. A style may name a parent; a value whose override flag is clear is read
// from the parent, up a chain of at most kMaxStyleDepth styles (a longer chain, or one that comes
// back to a style on it, is error 5).
//
// Element data of a style record (little-endian): entry id (u32), second style id (u32), the
// 192-byte block, L = the name's byte length (u16) and the name bytes, then zeros to the next
// multiple of 8. Name bytes are 8-bit text in the system code page, or 0xFF 0xFE (or 0xFF 0xFD)
// and UTF-16LE, or 0xFF 0xFD 0x01 0x00 and 8-bit text.

#include <array>

#include "../tables/table.h"
#include "cadkit/ge_basic.h"
#include "text_draw_service.h"
#include "text_properties.h"

class OdFont;
class OdGiTextStyle;

namespace dgn {
constexpr OdUInt32 kTextStyleDataSize = 192;
// The longest parent chain a style reads through (the style itself not counted).
constexpr int kMaxStyleDepth = 64;
// The text direction codes of a style.
constexpr OdUInt16 kDirectionVertical = 4, kDirectionUpsideDown = 16, kDirectionBackwards = 32;
}  // namespace dgn

// The boolean flags of a style's flags word: X(name, bit value, override flag or -1).
#define DGN_STYLE_FLAGS(X)           \
    X(UnderlineFlag, 0x1, 13)        \
    X(OverlineFlag, 0x2, 14)         \
    X(SlantFlag, 0x4, 15)            \
    X(BoldFlag, 0x8, 16)             \
    X(SuperscriptFlag, 0x10, 17)     \
    X(SubscriptFlag, 0x20, 18)       \
    X(BackgroundFlag, 0x40, 20)      \
    X(OverlineStyleFlag, 0x80, 29)   \
    X(UnderlineStyleFlag, 0x100, 26) \
    X(SpacingModeBFlag, 0x200, 19)   \
    X(ExtraFlagA, 0x400, 33)         \
    X(ColorFlag, 0x800, 38)          \
    X(SpacingModeCFlag, 0x1000, 43)  \
    X(ExtraFlagB, 0x2000, 39)        \
    X(ExtraFlagC, 0x10000, -1)

// The settings block, field by field in file order.
struct TextStyleData {
    OdUInt32 FontNumber = 0;
    OdUInt32 BigFont = 0;
    double Width = 0.0;
    double Height = 0.0;
    double SlantAngle = 0.0;
    double LineSpacing = 0.0;
    double CharacterSpacing = 0.0;
    double UnderlineOffset = 0.0;
    double OverlineOffset = 0.0;
    double Reserved64 = 0.0;
    double TextOffsetX = 0.0, TextOffsetY = 0.0;
    OdUInt16 Justification = 0;
    OdUInt16 ExtraWordA = 0;
    OdUInt16 ExtraWordB = 0;
    OdUInt16 TextDirection = 0;
    OdUInt32 BackgroundBorderLineStyle = 0;
    OdUInt32 BackgroundBorderLineWeight = 1;
    OdUInt32 BackgroundBorderColor = 0;
    OdUInt32 BackgroundFillColor = 0;
    double BackgroundBorderOffsetX = 0.0, BackgroundBorderOffsetY = 0.0;
    OdUInt32 UnderlineLineStyle = 0;
    OdUInt32 UnderlineLineWeight = 1;
    OdUInt32 UnderlineColor = 0;
    OdUInt32 OverlineLineStyle = 0;
    OdUInt32 OverlineLineWeight = 1;
    OdUInt32 OverlineColor = 0;
    OdUInt32 ParentTextStyleId = 0;
    OdUInt32 Flags = 0;
    OdUInt64 OverrideFlags = 0;
    OdUInt32 Color = 0;
    OdUInt32 Reserved172[3] = {0, 0, 0};
    double Reserved184 = 0.0;

    bool operator==(const TextStyleData&) const = default;

    // The block's bytes; reals whose exponent field is all zeros or all ones read as 0.0.
    void unpack(const OdUInt8* bytes);
    void pack(OdUInt8* bytes) const;

    bool flag(OdUInt32 bit) const { return (Flags & bit) != 0; }
    void setFlag(OdUInt32 bit, bool on) { Flags = on ? (Flags | bit) : (Flags & ~bit); }
    bool overridden(int k) const { return k >= 0 && k < 64 && ((OverrideFlags >> k) & 1u); }
    void setOverride(int k, bool on) {
        const OdUInt64 bit = OdUInt64(1) << k;
        OverrideFlags = on ? (OverrideFlags | bit) : (OverrideFlags & ~bit);
    }
    OdUInt32 lineSpacingType() const { return (Flags >> 14) & 3u; }
    void setLineSpacingType(OdUInt32 type) { Flags = (Flags & ~0xC000u) | ((type & 3u) << 14); }

    // The setters with side effects: colours store only values below 256; the overline weight
    // and offset switch the overline style on; the underline style, weight and (stored) colour
    // switch the underline style on.
    void setBackgroundBorderColor(OdUInt32 c) {
        if (c < 256) BackgroundBorderColor = c;
    }
    void setBackgroundFillColor(OdUInt32 c) {
        if (c < 256) BackgroundFillColor = c;
    }
    void setOverlineColor(OdUInt32 c) {
        if (c < 256) OverlineColor = c;
    }
    void setOverlineLineWeight(OdUInt32 w);
    void setOverlineOffset(double offset);
    void setUnderlineColor(OdUInt32 c);
    void setUnderlineLineStyle(OdUInt32 s);
    void setUnderlineLineWeight(OdUInt32 w);

    // Every length times f: widths, heights, offsets; line spacing unless it is a factor (type
    // 3); character spacing unless it is a factor (spacing mode C).
    void scale(double f);
    // What a style takes from its parent's (resolved) block where its own override flags leave
    // the value to the parent.
    void inheritFrom(const TextStyleData& parent);
};

class CDGTextStyle : public OdDgTableRecordImpl {
public:
    CDGTextStyle();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;

    OdUInt32 getEntryId() const override { return entryId_; }
    void setEntryId(OdUInt32 entryId) override { entryId_ = entryId; }

    // The style with everything its parents give it, on a copy: the record is never changed.
    // A parent that cannot be found ends the chain there; a chain longer than kMaxStyleDepth
    // (or a cycle) is OdError 5.
    TextStyleData resolvedData() const;

    OdUInt32 secondStyleId = 0;
    TextStyleData data;

private:
    OdUInt32 entryId_ = 0;
};

namespace dgn {
// Name bytes as a style record stores them, and back.
OdString decodeStyleName(const OdUInt8* bytes, OdUInt32 length);
OdBinaryData encodeStyleName(const OdString& name);
// The implementation behind a style record; 63 for an element of another kind.
CDGTextStyle* textStyleImpl(const OdDgElement* record);
}  // namespace dgn

#define DGN_STYLE_FLAG_DECLARE(N, B, K) \
    bool get##N() const;                \
    void set##N(bool on);
#define DGN_STYLE_OVERRIDE_DECLARE(N, K) \
    bool get##N() const;                 \
    void set##N(bool on);

// Value getters give the style's own value when it has no parent or overrides it, else the
// parent's (error 5 when the parent cannot be reached). Value setters mark the style for write and,
// when it has a parent, raise the value's override flag. Flag getters give the style's own flag.
class OdDgTextStyleTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgTextStyleTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 3)
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;

    OdUInt16 getJustification() const;
    void setJustification(OdUInt16 code);
    OdUInt16 getExtraWordB() const;
    void setExtraWordB(OdUInt16 value);
    OdUInt32 getFontNumber() const;
    void setFontNumber(OdUInt32 number);
    OdUInt32 getParentTextStyleId() const;
    // In a database, an entry id its text style table does not hold is error 5.
    void setParentTextStyleId(OdUInt32 entryId);
    double getSlantAngle() const;
    void setSlantAngle(double angle);  // also the slant flag
    OdUInt16 getTextDirection() const;
    void setTextDirection(OdUInt16 direction);
    double getHeight() const;
    void setHeight(double height);
    OdUInt16 getExtraWordA() const;
    void setExtraWordA(OdUInt16 value);
    double getWidth() const;
    void setWidth(double width);
    OdUInt32 getColor() const;
    void setColor(OdUInt32 color);  // also the colour flag
    double getLineSpacing() const;
    void setLineSpacing(double spacing);
    OdUInt32 getLineSpacingType() const;
    void setLineSpacingType(OdUInt32 type);
    OdGeVector2d getTextOffset() const;
    void setTextOffset(const OdGeVector2d& offset);
    double getCharacterSpacing() const;
    void setCharacterSpacing(double spacing);
    DGN_STYLE_FLAGS(DGN_STYLE_FLAG_DECLARE)
    OdUInt32 getBackgroundBorderLineStyle() const;
    OdUInt32 getBackgroundBorderLineWeight() const;
    OdUInt32 getBackgroundBorderColor() const;
    OdUInt32 getBackgroundFillColor() const;
    OdGeVector2d getBackgroundBorderOffset() const;
    void setBackgroundBorderLineStyle(OdUInt32 style);
    void setBackgroundBorderLineWeight(OdUInt32 weight);
    void setBackgroundBorderColor(OdUInt32 color);
    void setBackgroundFillColor(OdUInt32 color);
    void setBackgroundBorderOffset(const OdGeVector2d& offset);
    OdUInt32 getOverlineLineStyle() const;
    OdUInt32 getOverlineLineWeight() const;
    OdUInt32 getOverlineColor() const;
    double getOverlineOffset() const;
    void setOverlineLineStyle(OdUInt32 style);
    void setOverlineLineWeight(OdUInt32 weight);
    void setOverlineColor(OdUInt32 color);
    void setOverlineOffset(double offset);
    OdUInt32 getUnderlineLineStyle() const;
    OdUInt32 getUnderlineLineWeight() const;
    OdUInt32 getUnderlineColor() const;
    double getUnderlineOffset() const;
    void setUnderlineLineStyle(OdUInt32 style);
    void setUnderlineLineWeight(OdUInt32 weight);
    void setUnderlineColor(OdUInt32 color);
    void setUnderlineOffset(double offset);
    // Fills a kit text style from the style (values with inheritance): the drawing area's, so a
    // style without it (or without a database) leaves the kit style as it was.
    void fillGiTextStyle(OdGiTextStyle& style) const;
    OdUInt32 getBigFont() const;
    void setBigFont(OdUInt32 number);

    // The 44 override flags (bit k of the override word).
    DGN_TEXT_OVERRIDE_FLAGS(DGN_STYLE_OVERRIDE_DECLARE)
    bool getOverride(int k) const;
    void setOverride(int k, bool on);

    OdUInt32 getEntryId() const;
    CDGTextStyle* styleImpl() const { return static_cast<CDGTextStyle*>(impl()); }
};
typedef OdSmartPtr<OdDgTextStyleTableRecord> OdDgTextStyleTableRecordPtr;
#undef DGN_STYLE_FLAG_DECLARE
#undef DGN_STYLE_OVERRIDE_DECLARE

// A text style record of the extended kind: no pair of its own (type all bits set, subtype 255),
// and a font object its owner sets,
// which its attribute step hands to the kit instead of letting the kit load one.
class OdDgTextStyleTableRecordEx : public OdDgTextStyleTableRecord {
    ODDG_RX_FAMILY(OdDgTextStyleTableRecordEx, ELEM)
    OdUInt32 getElementType() const override { return 0xFFFFFFFFu; }
    OdUInt8 getElementSubType() const override { return 255; }
    void setFontObject(OdFont* font) { font_ = font; }
    OdFont* fontObject() const { return font_; }

private:
    OdFont* font_ = nullptr;  // the kit's font list owns its fonts
};
typedef OdSmartPtr<OdDgTextStyleTableRecordEx> OdDgTextStyleTableRecordExPtr;

class CDGTextStyleTable : public ETable {
public:
    CDGTextStyleTable() { presetTable(dgn::kTextStyleTable, dgn::headerflags::kFlag0400, 4); }
};

class OdDgTextStyleTable : public OdDgTable {
    ODDG_RX_FAMILY(OdDgTextStyleTable, ELEM)
    DGN_ELEMENT_PAIR(96, 3)
    // Adds the style under the first free entry id from 1. Errors (nothing added): 63 for a
    // record of another kind, 106 for an empty name, 104 for a name the table has; with `check`
    // also 5 for a parent the table lacks or a font number from 256 up the font table lacks.
    void add(OdDgElement* record, bool check = true);
    // A new record (not in the table) holding the design's active text settings, and back: the
    // record's block becomes the active settings and the header is marked changed. Both are the
    // drawing area's (they reach the design-file header).
    OdDgTextStyleTableRecordPtr createActiveStyle() const;
    void setActiveStyle(const OdDgTextStyleTableRecord* record);
};
typedef OdSmartPtr<OdDgTextStyleTable> OdDgTextStyleTablePtr;
