#pragma once
// Dimension styles (records of type 95, table kind 5): every setting a dimension can take from a
// style, kept as one 728-byte block read and written verbatim, with the name, description, unit
// labels and symbol cell names in string linkages. The block's fields and flag words are reached
// through the accessors of `OdDgDimStyleTableRecord`, generated from the tables below; the
// settings views of dim_style_views.h read the same bytes. The first dimension info linkage is
// the style's own (further settings), kept as stored until the style changes it.
//
// Stored form (little-endian, offsets within the block): entry id 0, referenced style 4, an
// internal word 8 and reserved bytes to 24, text style 24, reserved to 40, precisions 40 and 41,
// level 44, flag words A 48 and B 52, symbol fonts and characters, doubles 80 to 151, flag word C
// 152, the 25 per-kind tool words 156, lengths 256 and 264, style word 272, flag word D 274, eight
// character codes 276, symbology 292 to 323 (flag word E at 318), doubles 328 to 391, flag word F
// 392, symbology 400 to 423, symbol kinds 424, flag word G 428, unit scales and flag words 448 to
// 467, four 24-byte unit definitions from 480, reserved to 728. Bytes no accessor names are
// carried from reading to writing unchanged.

#include <array>
#include <cstring>

#include "dim_options.h"
#include "dim_style_views.h"
#include "../elements/symbology_references.h"
#include "../linkages/dimension_linkages.h"
#include "../tables/table.h"

namespace dgn::dimstyle {
constexpr OdUInt32 kBlockBytes = 728;
// The unit scales are kept as an integer multiple of 1/10000; the units view reads the same step.
constexpr double kUnitScaleStep = 10000.0;
// Record offsets of the flag words and of what the setters with side effects touch.
constexpr OdUInt32 kFlagsA = 48, kFlagsB = 52, kFlagsC = 152, kToolWords = 156, kFlagsD = 274, kFlagsE = 318,
                   kFlagsF = 392, kSymbolKinds = 424, kFlagsG = 428, kPrimaryUnitScale = 448, kPrimaryUnitFlags = 452,
                   kLeaderFlags = 456, kSecondaryUnitScale = 460, kSecondaryUnitFlags = 464, kUnits = 480;
// The string linkage ids of the description, the four unit labels and the six symbol cell names.
constexpr OdUInt32 kDescriptionString = 2;
constexpr OdUInt32 kUnitLabelStrings[4] = {19, 20, 22, 23};
// The tool word a dimension kind uses (21 for a kind without one).
OdUInt32 toolWordIndex(OdUInt32 kind);
// Precision code to the 3-bit angle code and back; -1 for a code without one.
int anglePrecisionCode(OdUInt32 precision);
OdUInt32 anglePrecisionFromCode(OdUInt32 code);
// Where symbol i keeps its font (-1 for none), its character and its cell name (string id 0 for
// none).
struct SymbolFields {
    int font;
    OdUInt32 character;
    OdUInt32 stringId;
};
const SymbolFields& symbolFieldsOf(int index);
}  // namespace dgn::dimstyle

class CDGDimStyle;
namespace dgn::dimstyle {
// The value in steps of the unit scale into the field; 5 (nothing changed) for a value without an
// unsigned 32-bit count of steps (negative, not finite, too large) or without a style.
OdResult storeUnitScale(CDGDimStyle* style, OdUInt32 offset, double value);
}  // namespace dgn::dimstyle

// Plain fields: X(property, type, offset).
#define DGN_DIM_STYLE_FIELDS(X)            \
    X(ReferencedStyleEntryId, OdUInt32, 4) \
    X(TextStyleEntryId, OdUInt32, 24)      \
    X(PrimaryPrecision, OdUInt8, 40)       \
    X(SecondaryPrecision, OdUInt8, 41)     \
    X(LevelEntryId, OdUInt32, 44)          \
    X(SymbolFont0, OdUInt32, 56)           \
    X(SymbolFont1, OdUInt32, 60)           \
    X(SymbolFont2, OdUInt32, 64)           \
    X(SymbolFont6, OdUInt32, 68)           \
    X(SymbolChar0, OdUInt16, 72)           \
    X(SymbolChar1, OdUInt16, 74)           \
    X(SymbolChar2, OdUInt16, 76)           \
    X(SymbolChar6, OdUInt16, 78)           \
    X(TextLength1, double, 80)             \
    X(ToleranceLength1, double, 88)        \
    X(ToleranceLength2, double, 96)        \
    X(ToleranceValue1, double, 112)        \
    X(ExtValue1, double, 120)              \
    X(ExtValue2, double, 128)              \
    X(UnitsValue, double, 136)             \
    X(TerminatorValue3, double, 144)       \
    X(DimLineLength, double, 256)          \
    X(PlacementLength, double, 264)        \
    X(StyleWord, OdInt16, 272)             \
    X(CharCode1, OdUInt16, 276)            \
    X(CharCode2, OdUInt16, 278)            \
    X(CharCode3, OdUInt16, 280)            \
    X(CharCode4, OdUInt16, 282)            \
    X(CharCode5, OdUInt16, 284)            \
    X(CharCode6, OdUInt16, 286)            \
    X(CharCode7, OdUInt16, 288)            \
    X(CharCode8, OdUInt16, 290)            \
    X(DimLineColor, OdUInt32, 292)         \
    X(DimLineWeight, OdUInt32, 296)        \
    X(TextColor, OdUInt32, 300)            \
    X(TextWeight, OdUInt32, 304)           \
    X(TextFont, OdUInt32, 308)             \
    X(SymbolFont3, OdUInt32, 312)          \
    X(SymbolChar3, OdUInt16, 316)          \
    X(DimLineStyle, OdUInt32, 320)         \
    X(TextValue1, double, 328)             \
    X(TextValue2, double, 336)             \
    X(ToleranceValue2, double, 352)        \
    X(ToleranceValue3, double, 360)        \
    X(TerminatorValue1, double, 368)       \
    X(TerminatorValue2, double, 376)       \
    X(TextLength2, double, 384)            \
    X(ExtLineStyle, OdUInt32, 400)         \
    X(ExtLineWeight, OdUInt32, 404)        \
    X(ExtLineColor, OdUInt32, 408)         \
    X(TerminatorLineStyle, OdUInt32, 412)  \
    X(TerminatorWeight, OdUInt32, 416)     \
    X(TerminatorColor, OdUInt32, 420)      \
    X(SymbolFont4, OdUInt32, 432)          \
    X(SymbolFont5, OdUInt32, 436)          \
    X(SymbolChar4, OdUInt16, 440)          \
    X(SymbolChar5, OdUInt16, 442)          \
    X(SymbolChar7, OdUInt16, 444)

// Flags: X(property, word offset, word bytes, bit); values: X(property, offset, bytes, bit, width),
// masked to their width on writing.
#define DGN_DIM_STYLE_FLAGS(X)       \
    X(StyleFlagA4, 48, 4, 4)         \
    X(UnitFormatFlagA7, 48, 4, 7)    \
    X(StyleFlagB3, 52, 4, 3)         \
    X(StyleFlagB4, 52, 4, 4)         \
    X(StyleFlagB5, 52, 4, 5)         \
    X(StyleFlagB6, 52, 4, 6)         \
    X(UnitsFlagB7, 52, 4, 7)         \
    X(ToleranceFlagB11, 52, 4, 11)   \
    X(TextFlagB12, 52, 4, 12)        \
    X(TextFlagB13, 52, 4, 13)        \
    X(ToleranceFlagB15, 52, 4, 15)   \
    X(ExtFlagC0, 152, 4, 0)          \
    X(UnitFormatFlagC3, 152, 4, 3)   \
    X(UnitFormatFlagC4, 152, 4, 4)   \
    X(UnitFormatFlagC5, 152, 4, 5)   \
    X(StyleFlagC7, 152, 4, 7)        \
    X(StyleFlagC8, 152, 4, 8)        \
    X(StyleFlagC9, 152, 4, 9)        \
    X(DimLineFlagC10, 152, 4, 10)    \
    X(DimLineFlagC11, 152, 4, 11)    \
    X(TextFlagC12, 152, 4, 12)       \
    X(TextFlagC13, 152, 4, 13)       \
    X(TextFlagC14, 152, 4, 14)       \
    X(StyleFlagC15, 152, 4, 15)      \
    X(TextFlagC16, 152, 4, 16)       \
    X(StyleFlagC17, 152, 4, 17)      \
    X(PlacementFlagC20, 152, 4, 20)  \
    X(PlacementFlagC21, 152, 4, 21)  \
    X(TextFlagC22, 152, 4, 22)       \
    X(DimLineFlagC23, 152, 4, 23)    \
    X(PlacementFlagC24, 152, 4, 24)  \
    X(StyleFlagC27, 152, 4, 27)      \
    X(DimLineFlagC28, 152, 4, 28)    \
    X(StyleFlagC29, 152, 4, 29)      \
    X(UnitFormatFlagC30, 152, 4, 30) \
    X(UnitFormatFlagC31, 152, 4, 31) \
    X(UnitFormatFlagE0, 318, 2, 0)   \
    X(UnitFormatFlagE1, 318, 2, 1)   \
    X(StyleFlagE2, 318, 2, 2)        \
    X(StyleFlagE3, 318, 2, 3)        \
    X(TextFlagF0, 392, 4, 0)         \
    X(ExtFlagF1, 392, 4, 1)          \
    X(ExtFlagF2, 392, 4, 2)          \
    X(ExtFlagF3, 392, 4, 3)          \
    X(TerminatorFlagF5, 392, 4, 5)   \
    X(TerminatorFlagF6, 392, 4, 6)   \
    X(TerminatorFlagF7, 392, 4, 7)   \
    X(StyleFlagF13, 392, 4, 13)      \
    X(UnitFormatFlagF16, 392, 4, 16) \
    X(StyleFlagF20, 392, 4, 20)      \
    X(StyleFlagF26, 392, 4, 26)      \
    X(StyleFlagF27, 392, 4, 27)      \
    X(StyleFlagG0, 428, 4, 0)        \
    X(StyleFlagG1, 428, 4, 1)        \
    X(StyleFlagG2, 428, 4, 2)        \
    X(StyleFlagG3, 428, 4, 3)        \
    X(StyleFlagG4, 428, 4, 4)        \
    X(PrimaryUnitFlag6, 452, 4, 6)   \
    X(PrimaryUnitFlag7, 452, 4, 7)   \
    X(PrimaryUnitFlag8, 452, 4, 8)   \
    X(PrimaryUnitFlag15, 452, 4, 15) \
    X(LeaderFlag8, 456, 4, 8)        \
    X(LeaderFlag11, 456, 4, 11)      \
    X(LeaderFlag12, 456, 4, 12)      \
    X(SecondaryUnitFlag6, 464, 4, 6) \
    X(SecondaryUnitFlag7, 464, 4, 7) \
    X(SecondaryUnitFlag8, 464, 4, 8) \
    X(SecondaryUnitFlag15, 464, 4, 15)

#define DGN_DIM_STYLE_VALUES(X)            \
    X(PlacementMode, 48, 4, 0, 2)          \
    X(UnitsValueB27, 52, 4, 27, 4)         \
    X(ValueB20, 52, 4, 20, 4)              \
    X(TerminatorModeC18, 152, 4, 18, 2)    \
    X(TerminatorModeC25, 152, 4, 25, 2)    \
    X(PrimaryUnitValue0, 452, 4, 0, 4)     \
    X(PrimaryUnitValue4, 452, 4, 4, 2)     \
    X(PrimaryUnitPrecision, 452, 4, 16, 8) \
    X(LeaderValue0, 456, 4, 0, 3)          \
    X(LeaderValue4, 456, 4, 4, 2)          \
    X(LeaderValue9, 456, 4, 9, 2)          \
    X(SecondaryUnitValue0, 464, 4, 0, 4)   \
    X(SecondaryUnitValue4, 464, 4, 4, 2)   \
    X(SecondaryUnitPrecision, 464, 4, 16, 8)

// Tool word fields by kind: X(property, bit, width).
#define DGN_DIM_STYLE_TOOL(X) \
    X(ToolTerminator0, 0, 3)  \
    X(ToolTerminator1, 3, 3)  \
    X(ToolTerminator2, 6, 3)  \
    X(ToolTerminator3, 9, 3)  \
    X(ToolValue12, 12, 3)     \
    X(ToolValue16, 16, 3)     \
    X(ToolValue24, 24, 2)     \
    X(ToolFlag15, 15, 1)      \
    X(ToolFlag19, 19, 1)      \
    X(ToolFlag22, 22, 1)      \
    X(ToolFlag23, 23, 1)      \
    X(ToolFlag26, 26, 1)      \
    X(ToolFlag27, 27, 1)      \
    X(ToolFlag28, 28, 1)      \
    X(ToolFlag29, 29, 1)      \
    X(ToolFlag30, 30, 1)      \
    X(ToolFlag31, 31, 1)

// The switches of the dimension info linkage the style has accessors for, by number (switch 4 is
// offered negated).
#define DGN_DIM_STYLE_INFO_SWITCHES(X) X(1) X(2) X(3) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14)

class CDGDimStyle : public CDGDimStyleRecordImpl {
public:
    CDGDimStyle();

    // The name lives in string linkage 1, the entry id in the block.
    OdString getName() const override { return getStringLinkage(1); }
    void setName(const OdString& name) override { setStringLinkage(1, name); }
    OdUInt32 getEntryId() const override { return get<OdUInt32>(0); }
    void setEntryId(OdUInt32 entryId) override { put<OdUInt32>(0, entryId); }
    OdUInt32 referencedStyleEntryId() const override { return get<OdUInt32>(4); }

    // The 728 bytes (5, nothing kept, for a body shorter than that); reals the filer would clean
    // are cleaned, bits 5-6 of flag word A read 0 as 2, and bytes after the block are kept.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult setData(const OdUInt8*, OdUInt32) override { return eNotApplicable; }

    // The six scaled lengths times the factor.
    OdResult scaleBy(double factor) override;

    // ---- the dimension info linkage (22238 of kind 6) ----
    // The element base's step, then the first info linkage found is taken as the style's own.
    OdResult readLinkageData(OdDgFiler* filer) override;
    // A linkage changed since it was read replaces the first stored info linkage in its place
    // (one the style no longer has, or that holds nothing, goes); an unchanged one stays as
    // stored, byte for byte. Then the element base's step.
    void writeLinkageData(OdDgFiler* filer) override;
    // A working copy of the style's linkage, byte for byte; without one, a new empty linkage when
    // `create`, else null. Changes reach the style only through setDimInfoLinkage.
    OdDgDimensionInfoLinkagePtr getDimInfoLinkage(bool create) const;
    // A copy of the given linkage becomes the style's; null drops the style's linkage.
    void setDimInfoLinkage(const OdDgDimensionInfoLinkage* linkage);
    bool hasDimInfoLinkage() const { return dimInfo_.get() != nullptr; }

    // ---- references into the tables ----
    // The parent style (as the handle of its record in the style's table), the text style, the
    // level, the fonts of the symbols and the text, and the three line styles.
    void collectSymbologyReferences(dgn::SymbologyReferenceCollector& collector) const;
    // After a copy into another design: the parent style, text style, level, fonts, line styles
    // and the dimension line and text colours, each through the map. Extension line and
    // terminator colours and the weights keep their values.
    void translateSymbologyIds(const dgn::SymbologyReferenceMap& map);

    // ---- the block ----
    template <class T>
    T get(OdUInt32 offset) const {
        T v;
        std::memcpy(&v, block.data() + offset, sizeof v);
        return v;
    }
    template <class T>
    void put(OdUInt32 offset, T v) {
        std::memcpy(block.data() + offset, &v, sizeof v);
    }
    OdUInt32 bits(OdUInt32 offset, OdUInt32 bytes, OdUInt32 shift, OdUInt32 width) const;
    void putBits(OdUInt32 offset, OdUInt32 bytes, OdUInt32 shift, OdUInt32 width, OdUInt32 value);
    OdUInt32 toolWord(OdUInt32 kind) const {
        return get<OdUInt32>(dgn::dimstyle::kToolWords + 4 * dgn::dimstyle::toolWordIndex(kind));
    }
    void setToolWord(OdUInt32 kind, OdUInt32 w) {
        put<OdUInt32>(dgn::dimstyle::kToolWords + 4 * dgn::dimstyle::toolWordIndex(kind), w);
    }

    // ---- views: 0, or 5 for a null output (and an index outside 0-7) ----
    OdResult getSymbol(OdUInt32 index, CDGDimSymbol* out);
    OdResult getDimLineSettings(CDGDimLineImp* out);
    OdResult getTextSettings(CDGDimTextSettings* out);
    OdResult getExtSettings(CDGDimExtSettings* out);
    OdResult getTerminatorSettings(CDGDimTerminatorSettings* out);
    OdResult getToleranceSettings(CDGToleranceSettings* out);
    OdResult getUnitsSettings(CDGUnitsSettings* out);
    OdResult getUnitFormatSettings(CDGDimUnitFormatSettings* out);
    OdResult getPlacementSettings(CDGDimPlacementSettings* out);
    OdResult getLeaderSettings(CDGDimLeaderSettings* out);
    // Primary master, primary sub, secondary master, secondary sub.
    OdResult getUnitView(OdUInt32 index, CDGMeasureUnit* out);
    // Never an option: 3 for kinds 1 to 19, 28 for others (5 without an output).
    OdResult getOption(OdUInt32 kind, OdDgDimOption** out) const;

    // The unit definition in the block with its label from its string linkage.
    OdDgDimUnitDefinition unitDefinition(OdUInt32 index) const;
    void setUnitDefinition(OdUInt32 index, const OdDgDimUnitDefinition& unit);

    std::array<OdUInt8, dgn::dimstyle::kBlockBytes> block{};
    // Bytes between the block and the linkages, as read.
    OdBinaryData tail;
    // What the last read found in the four unit definitions (labels empty).
    OdDgDimUnitDefinition unitCache[4];

private:
    void setDefaults();
    void refreshUnitCache();

    OdDgDimensionInfoLinkagePtr dimInfo_;
    // Set by setDimInfoLinkage: the stored linkage is rewritten at the next write.
    bool dimInfoChanged_ = false;
};

class OdDgDimStyleTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgDimStyleTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 5)
    CDGDimStyle* style() const;

    // Getters read without any open-mode check; setters check the record is open for writing
    // (62) and drop a refused value without an error.
    OdUInt32 getEntryId() const;
    OdString getDescription() const;
    void setDescription(const OdString& text);
    bool getReservedFlag() const { return true; }
    void setReservedFlag(bool) {}
    bool getStyleFlagA4Checked() const;
    void setStyleFlagA4Checked(OdUInt32 value);
    bool getStyleFlagB10() const;
    void setStyleFlagB10(OdUInt32 value);

#define DGN_DIM_STYLE_FIELD_ACCESSORS(N, T, O) \
    T get##N() const;                          \
    void set##N(T value);
#define DGN_DIM_STYLE_FLAG_ACCESSORS(N, O, B, S) \
    bool get##N() const;                         \
    void set##N(bool value);
#define DGN_DIM_STYLE_VALUE_ACCESSORS(N, O, B, S, W) \
    OdUInt32 get##N() const;                         \
    void set##N(OdUInt32 value);
#define DGN_DIM_STYLE_TOOL_ACCESSORS(N, S, W) \
    OdUInt32 get##N(OdUInt32 kind) const;     \
    void set##N(OdUInt32 kind, OdUInt32 value);
    DGN_DIM_STYLE_FIELDS(DGN_DIM_STYLE_FIELD_ACCESSORS)
    DGN_DIM_STYLE_FLAGS(DGN_DIM_STYLE_FLAG_ACCESSORS)
    DGN_DIM_STYLE_VALUES(DGN_DIM_STYLE_VALUE_ACCESSORS)
    DGN_DIM_STYLE_TOOL(DGN_DIM_STYLE_TOOL_ACCESSORS)
#undef DGN_DIM_STYLE_FIELD_ACCESSORS
#undef DGN_DIM_STYLE_FLAG_ACCESSORS
#undef DGN_DIM_STYLE_VALUE_ACCESSORS
#undef DGN_DIM_STYLE_TOOL_ACCESSORS

    // Setting true also clears flag word C bit 2.
    bool getPlacementFlagA2() const;
    void setPlacementFlagA2(bool value);
    // Setting true clears flag word A bit 2.
    bool getPlacementFlagC2() const;
    void setPlacementFlagC2(bool value);
    // Bits 1 and 6 of flag word C: setting one true clears the other.
    bool getTextFlagC1() const;
    void setTextFlagC1(bool value);
    bool getTextFlagC6() const;
    void setTextFlagC6(bool value);
    // Flag word B bit 9, followed by flag word F bit 4.
    bool getUnitsFlagB9() const;
    void setUnitsFlagB9(bool value);
    // Flag word G bit 7, stored inverted.
    bool getStyleFlagG7() const;
    void setStyleFlagG7(bool value);
    // Bits 5-6 of flag word A: 1 as 1, 3 as 4, otherwise 2; setting 1, 2 or 4 (3, the text flag of
    // the dimension info linkage, is not kept by this record and is refused).
    OdUInt32 getTextModeA() const;
    void setTextModeA(OdUInt32 value);
    // 0 when flag word B bit 12 is set, else the info linkage's text mode (1 without one);
    // setting 0 sets the bit, 1 clears it (both reset a text mode the linkage has to 1), 2 and 3
    // clear it and keep the value in the linkage, made when the style has none.
    OdUInt32 getTextModeB() const;
    void setTextModeB(OdUInt32 value);
    // Flag word F bits 10-11 (0-3); bits 14-15 (0-3), 22-23 and 24-25 (0-2): larger values are refused.
    OdUInt32 getModeF10() const;
    void setModeF10(OdUInt32 value);
    OdUInt32 getModeF14() const;
    void setModeF14(OdUInt32 value);
    OdUInt32 getModeF22() const;
    void setModeF22(OdUInt32 value);
    OdUInt32 getModeF24() const;
    void setModeF24(OdUInt32 value);
    // Flag word D bits 0-1 read 0, 2, 3, 4; setting 0 or 1 stores 0, 2 to 4 store 1 to 3.
    OdUInt32 getUnitFormatModeD() const;
    void setUnitFormatModeD(OdUInt32 value);
    // A precision code (0x00, 0x81 ... 0xA0, 0x88) kept as a 3-bit code in flag word D bits 8-10.
    OdUInt32 getAnglePrecision() const;
    void setAnglePrecision(OdUInt32 code);
    // The nibble of symbol i in the symbol kinds word: 0 clears it, above 3 is refused.
    OdUInt32 getSymbolKind(OdUInt32 index) const;
    void setSymbolKind(OdUInt32 index, OdUInt32 kind);
    // The cell name of symbols 0 to 5 (string linkages 24, 25, 27, 26, 28, 29).
    OdString getSymbolText(OdUInt32 index) const;
    void setSymbolText(OdUInt32 index, const OdString& text);
    // The thresholds of the alternate formats, in steps of 1/10000; a negative or not finite value,
    // or one past 32 bits, gives 5 and changes nothing.
    double getPrimaryUnitScale() const;
    OdResult setPrimaryUnitScale(double value);
    double getSecondaryUnitScale() const;
    OdResult setSecondaryUnitScale(double value);
    // Base 1 when the stored base is 1, else 0; the label in its string linkage.
    OdDgDimUnitDefinition getPrimaryMasterUnit() const;
    void setPrimaryMasterUnit(const OdDgDimUnitDefinition& unit);
    OdDgDimUnitDefinition getPrimarySubUnit() const;
    void setPrimarySubUnit(const OdDgDimUnitDefinition& unit);
    OdDgDimUnitDefinition getSecondaryMasterUnit() const;
    void setSecondaryMasterUnit(const OdDgDimUnitDefinition& unit);
    OdDgDimUnitDefinition getSecondarySubUnit() const;
    void setSecondarySubUnit(const OdDgDimUnitDefinition& unit);

    // ---- values kept in the style's dimension info linkage ----
    // A getter gives the default while the style has no linkage or the value is absent from it. A
    // setter makes the linkage only for a value other than the default; with a linkage it stores
    // any value it accepts, the default too (which clears the value's presence where the value has
    // one). A value the linkage cannot hold, or a real that is not finite, changes nothing.
    // Factors: default 1, values within 1e-10 of 0 refused.
    double getInfoFactor2() const;
    void setInfoFactor2(double value);
    // Whole numbers kept as reals; default 0.
    OdUInt32 getInfoOptionalInt1() const;
    void setInfoOptionalInt1(OdUInt32 value);
    OdUInt32 getInfoOptionalInt2() const;
    void setInfoOptionalInt2(OdUInt32 value);
    double getInfoFactor3() const;
    void setInfoFactor3(double value);
    // Kept in the working units of the style's model: without a model reference 1e10 of them to a
    // unit, with a reference that is no model as given. Values within 1e-10 of 0 count as 0.
    double getInfoDistance1() const;
    void setInfoDistance1(double value);
    // Kept as given; values within 1e-10 of 0 count as 0.
    double getInfoDistance2() const;
    void setInfoDistance2(double value);
    // Switches 1 to 14 of the linkage: true makes the linkage.
#define DGN_DIM_STYLE_INFO_SWITCH_ACCESSORS(N) \
    bool getInfoFlag##N() const;               \
    void setInfoFlag##N(bool value);
    DGN_DIM_STYLE_INFO_SWITCHES(DGN_DIM_STYLE_INFO_SWITCH_ACCESSORS)
#undef DGN_DIM_STYLE_INFO_SWITCH_ACCESSORS
    // Switch 4 negated: default true, false makes the linkage.
    bool getInfoFlag4Inverted() const;
    void setInfoFlag4Inverted(bool value);
    // 16 bits (default 0).
    OdUInt32 getInfoCode2() const;
    void setInfoCode2(OdUInt32 value);
    // 0 to 7 (default 0).
    OdUInt32 getInfoCode1() const;
    void setInfoCode1(OdUInt32 value);
    // Default 0: Optional1 refuses negative values.
    double getInfoOptional1() const;
    void setInfoOptional1(double value);
    double getInfoOptional2() const;
    void setInfoOptional2(double value);
    double getInfoOptional3() const;
    void setInfoOptional3(double value);
    double getInfoFactor1() const;
    void setInfoFactor1(double value);
    // Packed choices of the linkage: 0 to 4 (default 1) and 0 to 2 (default 0).
    OdUInt32 getInfoCount1() const;
    void setInfoCount1(OdUInt32 value);
    OdUInt32 getInfoCount2() const;
    void setInfoCount2(OdUInt32 value);
    // Default 0.
    double getInfoLength1() const;
    void setInfoLength1(double value);
};
typedef OdSmartPtr<OdDgDimStyleTableRecord> OdDgDimStyleTableRecordPtr;
