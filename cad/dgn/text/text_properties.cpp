/*
 * Holds a text element's extended properties in a block that setters change in memory, and moves
 * that block to and from the text attribute record. Reading goes from linkages to record to block,
 * and writing goes back the same way. Setters store a value and turn on its presence flag, and
 * many also raise override bits. Packing consults several presence flags, so a value assigned
 * without its flag may be written as a default. packInto and unpackFrom mirror each other, so a
 * change to a field's position in one needs the same change in the other.
 */
#include "text/text_properties.h"

#include <cmath>

// The three flags can be set together, so the order of these tests decides which mode is reported.
int TextPropertyBlock::spacingMode() const {
    if (SpacingModeAFlag) return 1;
    if (SpacingModeBFlag) return 2;
    if (SpacingModeCFlag) return 3;
    return 0;
}

// Modes accumulate until mode 0 clears them. Mode 1 followed by mode 3 leaves flags A and C set,
// and spacingMode() still answers 1; with a mode 0 call in between it answers 3.
void TextPropertyBlock::setCharacterSpacing(double value, int mode) {
    CharacterSpacing = value;
    switch (mode) {
        case 0: SpacingModeAFlag = SpacingModeBFlag = SpacingModeCFlag = false; break;
        case 1: SpacingModeAFlag = true; break;
        case 2: SpacingModeBFlag = true; break;
        case 3: SpacingModeCFlag = true; break;
        default: break;
    }
}

void TextPropertyBlock::setSlantAngle(double angle) {
    SlantAngle = angle;
    // The tolerance treats rounding residue as no slant. A near-zero angle leaves the flag as it
    // was, so a slant already on stays on.
    if (std::fabs(angle) > 1e-10) SlantFlag = true;
    setOverride(dgn::kOverride_SlantOverride, true);
}

void TextPropertyBlock::setSlant(bool on) {
    SlantFlag = on;
    if (!on) SlantAngle = 0.0;
    setOverride(dgn::kOverride_SlantOverride, true);
}

void TextPropertyBlock::setUnderlineOffset(double offset) {
    UnderlineOffset = offset;
    // Even an offset of 0 turns the underline on.
    UnderlineFlag = true;
    raise({dgn::kOverride_UnderlineOverride, dgn::kOverride_UnderlineOffsetOverride});
}

void TextPropertyBlock::setOverlineOffset(double offset) {
    OverlineOffset = offset;
    OverlineFlag = true;
    raise({dgn::kOverride_OverlineOverride, dgn::kOverride_OverlineOffsetOverride});
}

void TextPropertyBlock::setTextOffset(double x, double y) {
    TextOffsetX = x;
    TextOffsetY = y;
    OffsetFlag = true;
    // This is flag 32, the first one held in OverrideFlagsWord2, where it becomes bit 0.
    setOverride(dgn::kOverride_TextOffsetOverride, true);
}

void TextPropertyBlock::setAuxValue(OdUInt32 value) {
    AuxValue = value;
    // Marks the value as present even when it is 0; without the flag packInto writes 0 in its
    // place.
    AuxValueFlag = true;
}

void TextPropertyBlock::setAuxLength(double length) {
    AuxLength = length;
    AuxLengthFlag = true;
}

void TextPropertyBlock::setBackground(OdUInt32 borderLineStyle, OdUInt32 borderLineWeight, OdUInt32 borderColor,
                                      OdUInt32 fillColor, double borderOffsetX, double borderOffsetY) {
    BackgroundBorderLineStyle = borderLineStyle;
    BackgroundBorderLineWeight = borderLineWeight;
    BackgroundBorderColor = borderColor;
    BackgroundFillColor = fillColor;
    BackgroundBorderOffsetX = borderOffsetX;
    BackgroundBorderOffsetY = borderOffsetY;
    BackgroundFlag = true;
    // Relies on the background overrides being numbered consecutively, 20 to 25. Renumbering them,
    // or placing another flag among them, would change what this loop raises.
    for (int k = dgn::kOverride_BackgroundOverride; k <= dgn::kOverride_BackgroundBorderOffsetOverride; ++k)
        setOverride(k, true);
}

void TextPropertyBlock::setLineStyle(bool underline, OdUInt32 color, OdUInt32 lineStyle, OdUInt32 lineWeight) {
    (underline ? UnderlineColor : OverlineColor) = color;
    (underline ? UnderlineLineStyle : OverlineLineStyle) = lineStyle;
    (underline ? UnderlineLineWeight : OverlineLineWeight) = lineWeight;
    (underline ? UnderlineStyleFlag : OverlineStyleFlag) = true;
    // For the underline this gives 26, 27 and 28, for the overline 29, 30 and 31.
    const int first = underline ? dgn::kOverride_UnderlineStyleOverride : dgn::kOverride_OverlineStyleOverride;
    raise({first, first + 1, first + 2});
}

void TextPropertyBlock::scale(double factor) {
    // The negated test also rejects NaN, which a plain factor <= 0.0 would let through.
    if (!(factor > 0.0)) return;
    for (double* v : {&CharacterSpacing, &UnderlineOffset, &TextOffsetX, &TextOffsetY, &BackgroundBorderOffsetX,
                      &BackgroundBorderOffsetY, &OverlineOffset, &AuxLength})
        *v *= factor;
}

void TextPropertyBlock::scaleXY(double fx, double fy) {
    if (!(fx > 0.0) && !(fy > 0.0)) return;
    for (double* v : {&CharacterSpacing, &TextOffsetX, &BackgroundBorderOffsetX}) *v *= fx;
    for (double* v : {&UnderlineOffset, &OverlineOffset, &TextOffsetY, &BackgroundBorderOffsetY}) *v *= fy;
}

void TextPropertyBlock::packInto(CDGAttribText& r) const {
// W and B are constants from the property table, so each entry takes at most one branch: BoldFlag
// (3, 15) becomes setFlag3(15, BoldFlag), while an entry with W of 0 writes nothing.
#define DGN_TEXT_PACK_FLAG(N, W, B) \
    if (W == 1) r.setFlag1(B, N);   \
    if (W == 3) r.setFlag3(B, N);
    // The flags go in before the spacing, because setLengthX1 may clear bit 0 and a later flag
    // pass would set it again.
    DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_PACK_FLAG)
#undef DGN_TEXT_PACK_FLAG
    r.setField3(1, 2, AuxModeB);
    // The multi-bit fields fill the gaps between the flags of word 3. For example, the 8 bits from
    // 7 end at 14, just below BoldFlag at 15, and the 2 bits from 23 end just below BackwardsFlag
    // at 25.
    r.setField3(3, 2, AuxModeA);
    r.setField3(5, 2, AuxModeC);
    r.setField3(23, 2, AuxModeD);
    r.setField3(7, 8, AuxByteB);
    // The spacing travels with any of the three mode flags. With flag A the record's own setter
    // decides on its bit 0 (a spacing of 0 clears it, a negative one is refused); with only B or
    // C the value is stored as it is, so the mode comes back as it was set.
    if (SpacingModeAFlag)
        r.setLengthX1(CharacterSpacing);
    else if (spacingMode() != 0)
        r.lengthX1 = CharacterSpacing;
    r.value1 = SlantFlag ? SlantAngle : 0.0;
    r.lengthY1 = UnderlineOffset;
    r.pairX = OffsetFlag ? TextOffsetX : 0.0;
    r.pairY = OffsetFlag ? TextOffsetY : 0.0;
    r.setWord1(AuxValueFlag ? static_cast<OdInt32>(AuxValue) : 0);
    r.word2 = BigFontFlag ? static_cast<OdInt32>(BigFont) : 0;
    r.groupWord1 = static_cast<OdInt32>(BackgroundBorderColor);
    r.groupWord2 = static_cast<OdInt32>(BackgroundBorderLineStyle);
    r.groupWord3 = static_cast<OdInt32>(BackgroundBorderLineWeight);
    r.groupLengthX = BackgroundBorderOffsetX;
    r.groupLengthY = BackgroundBorderOffsetY;
    r.groupWord4 = static_cast<OdInt32>(BackgroundFillColor);
    r.lengthY2 = OverlineOffset;
    // Without a style -1 is stored, which unpackFrom casts back to 0xFFFFFFFF, the block's default
    // TextStyleId.
    r.word3 = TextStyleFlag ? static_cast<OdInt32>(TextStyleId) : -1;
    // The order is colour, line style, weight; unpackFrom reads the same positions by index.
    r.tripleA = {static_cast<OdInt32>(UnderlineColor), static_cast<OdInt32>(UnderlineLineStyle),
                 static_cast<OdInt32>(UnderlineLineWeight)};
    r.tripleB = {static_cast<OdInt32>(OverlineColor), static_cast<OdInt32>(OverlineLineStyle),
                 static_cast<OdInt32>(OverlineLineWeight)};
    r.value2 = AuxLength;
    r.pairWordLow = static_cast<OdInt32>(OverrideFlagsWord1);
    r.pairWordHigh = static_cast<OdInt32>(OverrideFlagsWord2);
    r.word4 = static_cast<OdInt32>(Color);
}

void TextPropertyBlock::unpackFrom(const CDGAttribText& r) {
#define DGN_TEXT_UNPACK_FLAG(N, W, B) \
    if (W == 1) N = r.flag1(B);       \
    if (W == 3) N = r.flag3(B);
    DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_UNPACK_FLAG)
#undef DGN_TEXT_UNPACK_FLAG
    AuxModeB = static_cast<OdUInt8>(r.field3(1, 2));
    AuxModeA = static_cast<OdUInt8>(r.field3(3, 2));
    AuxModeC = static_cast<OdUInt8>(r.field3(5, 2));
    AuxModeD = static_cast<OdUInt8>(r.field3(23, 2));
    AuxByteB = static_cast<OdUInt8>(r.field3(7, 8));
    // Values are assigned directly rather than through the setters, which would raise flags and
    // overrides the record does not hold.
    CharacterSpacing = r.lengthX1;
    SlantAngle = r.value1;
    UnderlineOffset = r.lengthY1;
    TextOffsetX = r.pairX;
    TextOffsetY = r.pairY;
    AuxValue = static_cast<OdUInt32>(r.getWord1());
    BigFont = static_cast<OdUInt32>(r.word2);
    BackgroundBorderColor = static_cast<OdUInt32>(r.groupWord1);
    BackgroundBorderLineStyle = static_cast<OdUInt32>(r.groupWord2);
    BackgroundBorderLineWeight = static_cast<OdUInt32>(r.groupWord3);
    BackgroundBorderOffsetX = r.groupLengthX;
    BackgroundBorderOffsetY = r.groupLengthY;
    BackgroundFillColor = static_cast<OdUInt32>(r.groupWord4);
    OverlineOffset = r.lengthY2;
    TextStyleId = static_cast<OdUInt32>(r.word3);
    UnderlineColor = static_cast<OdUInt32>(r.tripleA[0]);
    UnderlineLineStyle = static_cast<OdUInt32>(r.tripleA[1]);
    UnderlineLineWeight = static_cast<OdUInt32>(r.tripleA[2]);
    OverlineColor = static_cast<OdUInt32>(r.tripleB[0]);
    OverlineLineStyle = static_cast<OdUInt32>(r.tripleB[1]);
    OverlineLineWeight = static_cast<OdUInt32>(r.tripleB[2]);
    AuxLength = r.value2;
    OverrideFlagsWord1 = static_cast<OdUInt32>(r.pairWordLow);
    OverrideFlagsWord2 = static_cast<OdUInt32>(r.pairWordHigh);
    Color = static_cast<OdUInt32>(r.word4);
}

bool dgn::readTextAttributeLinkage(const LinkageMap& map, CDGAttribText& record, TextPropertyBlock& block) {
    record = CDGAttribText();
    const OdResult read = record.loadFromLinkages(map);
    // A missing linkage is an ordinary case and does not count as unread; the element simply gets
    // defaults.
    const bool unread = read != eOk && read != eKeyNotFound;
    // Drops whatever the failed load may have left in the record.
    if (unread) record = CDGAttribText();
    // unpackFrom does not touch memory-only flags, so without this reset they would survive from
    // the block's previous contents.
    block = TextPropertyBlock();
    block.unpackFrom(record);
    return unread;
}

void dgn::writeTextAttributeLinkage(LinkageMap& map, CDGAttribText& record, const TextPropertyBlock& block,
                                    bool& unread, bool changed) {
    // A change matters only for an unread linkage; in the other cases the block is packed and
    // stored even if nothing changed.
    if (unread && !changed) return;
    // Packing starts from the existing record, so anything in it that the block does not overwrite
    // is carried along.
    CDGAttribText out = record;
    block.packInto(out);
    out.storeInLinkages(map);
    record = out;
    unread = false;
}
