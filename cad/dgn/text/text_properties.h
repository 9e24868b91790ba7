#pragma once
// The text property block: the extended properties of one text element or text node, the 44
// text style override flags among them, and how the block travels through the text attribute
// record. The block is what setters change; the record follows it only when the element writes
// its linkages, and is read back into it after the element's linkages are read.

#include "text_attributes.h"

// The boolean properties, in block order: X(name, flags word of the record (0 none), bit).
// A record position of 0 marks a memory-only flag.
#define DGN_TEXT_BOOL_PROPERTIES(X) \
    X(SpacingModeAFlag, 1, 0)       \
    X(SpacingModeBFlag, 1, 1)       \
    X(UnderlineFlag, 1, 2)          \
    X(SlantFlag, 1, 3)              \
    X(VerticalFlag, 1, 4)           \
    X(AuxFlagA, 1, 5)               \
    X(AuxFlagB, 0, 0)               \
    X(AuxFlagC, 0, 0)               \
    X(OffsetFlag, 1, 8)             \
    X(AuxValueFlag, 1, 9)           \
    X(BigFontFlag, 1, 10)           \
    X(BackgroundFlag, 1, 11)        \
    X(SubscriptFlag, 1, 12)         \
    X(SuperscriptFlag, 1, 13)       \
    X(AuxFlagD, 0, 0)               \
    X(TextStyleFlag, 1, 15)         \
    X(OverlineFlag, 3, 0)           \
    X(BoldFlag, 3, 15)              \
    X(UnderlineStyleFlag, 3, 16)    \
    X(OverlineStyleFlag, 3, 17)     \
    X(AuxFlagE, 3, 18)              \
    X(AuxLengthFlag, 3, 19)         \
    X(AuxFlagF, 3, 20)              \
    X(ColorFlag, 3, 21)             \
    X(SpacingModeCFlag, 3, 22)      \
    X(BackwardsFlag, 3, 25)         \
    X(UpsideDownFlag, 3, 26)        \
    X(AuxFlagG, 0, 0)

// The 44 text style override flags: X(name, k); flag k is bit k of the two override words.
#define DGN_TEXT_OVERRIDE_FLAGS(X)            \
    X(FontOverride, 0)                        \
    X(BigFontOverride, 1)                     \
    X(WidthOverride, 2)                       \
    X(HeightOverride, 3)                      \
    X(SlantOverride, 4)                       \
    X(OverrideFlag5, 5)                       \
    X(CharacterSpacingOverride, 6)            \
    X(UnderlineOffsetOverride, 7)             \
    X(OverlineOffsetOverride, 8)              \
    X(JustificationOverride, 9)               \
    X(ExtraWordAOverride, 10)                 \
    X(ExtraWordBOverride, 11)                 \
    X(TextDirectionOverride, 12)              \
    X(UnderlineOverride, 13)                  \
    X(OverlineOverride, 14)                   \
    X(SlantFlagOverride, 15)                  \
    X(BoldOverride, 16)                       \
    X(SuperscriptOverride, 17)                \
    X(SubscriptOverride, 18)                  \
    X(SpacingModeBOverride, 19)               \
    X(BackgroundOverride, 20)                 \
    X(BackgroundBorderLineStyleOverride, 21)  \
    X(BackgroundBorderLineWeightOverride, 22) \
    X(BackgroundBorderColorOverride, 23)      \
    X(BackgroundFillColorOverride, 24)        \
    X(BackgroundBorderOffsetOverride, 25)     \
    X(UnderlineStyleOverride, 26)             \
    X(UnderlineLineWeightOverride, 27)        \
    X(UnderlineColorOverride, 28)             \
    X(OverlineStyleOverride, 29)              \
    X(OverlineLineWeightOverride, 30)         \
    X(OverlineColorOverride, 31)              \
    X(TextOffsetOverride, 32)                 \
    X(ExtraFlagAOverride, 33)                 \
    X(OverlineLineStyleOverride, 34)          \
    X(UnderlineLineStyleOverride, 35)         \
    X(ColorOverride, 36)                      \
    X(OverrideFlag37, 37)                     \
    X(ColorFlagOverride, 38)                  \
    X(AuxFlagFOverride, 39)                   \
    X(LineSpacingTypeOverride, 40)            \
    X(BackwardsOverride, 41)                  \
    X(UpsideDownOverride, 42)                 \
    X(SpacingModeCOverride, 43)

namespace dgn {
enum TextOverride : int {
#define DGN_TEXT_OVERRIDE_ENUM(N, K) kOverride_##N = K,
    DGN_TEXT_OVERRIDE_FLAGS(DGN_TEXT_OVERRIDE_ENUM)
#undef DGN_TEXT_OVERRIDE_ENUM
};
}  // namespace dgn

struct TextPropertyBlock {
#define DGN_TEXT_BOOL_FIELD(N, W, B) bool N = false;
    DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_BOOL_FIELD)
#undef DGN_TEXT_BOOL_FIELD
    OdUInt8 AuxModeA = 0, AuxModeB = 0, AuxModeC = 0, AuxModeD = 0;  // 2 bits each
    double CharacterSpacing = 0.0;
    double SlantAngle = 0.0;
    double UnderlineOffset = 0.0;
    double TextOffsetX = 0.0, TextOffsetY = 0.0;
    OdUInt32 AuxValue = 0;
    OdUInt32 BigFont = 0;
    OdUInt32 BackgroundBorderColor = 0;
    OdUInt32 BackgroundBorderLineStyle = 0;
    OdUInt32 BackgroundBorderLineWeight = 0;
    double BackgroundBorderOffsetX = 0.0, BackgroundBorderOffsetY = 0.0;
    OdUInt32 BackgroundFillColor = 0;
    double OverlineOffset = 0.0;
    OdUInt32 TextStyleId = 0xFFFFFFFFu;
    OdUInt32 UnderlineColor = 0, UnderlineLineStyle = 0, UnderlineLineWeight = 0;
    OdUInt32 OverlineColor = 0, OverlineLineStyle = 0, OverlineLineWeight = 0;
    double AuxLength = 0.0;
    OdUInt32 OverrideFlagsWord1 = 0;
    OdUInt32 OverrideFlagsWord2 = 0;
    OdUInt32 Color = 0;
    OdUInt8 AuxByteB = 0;

    bool getOverride(int k) const {
        return k < 32 ? ((OverrideFlagsWord1 >> k) & 1u) : ((OverrideFlagsWord2 >> (k - 32)) & 1u);
    }
    void setOverride(int k, bool on) {
        OdUInt32& word = k < 32 ? OverrideFlagsWord1 : OverrideFlagsWord2;
        const OdUInt32 bit = 1u << (k & 31);
        word = on ? (word | bit) : (word & ~bit);
    }
    void raise(std::initializer_list<int> flags) {
        for (int k : flags) setOverride(k, true);
    }

    // The spacing mode: 1 for flag A, else 2 for B, else 3 for C, else 0.
    int spacingMode() const;
    // Stores the value whatever the mode; 0 clears the three mode flags, 1 to 3 set theirs and
    // leave the others; any other mode changes no flag.
    void setCharacterSpacing(double value, int mode);

    // The setters texts and nodes share: each value with its presence flag and the overrides
    // it calls for.
    void setSlantAngle(double angle);  // the slant flag only for a non-zero angle
    void setSlant(bool on);            // off clears the angle
    void setUnderlineOffset(double offset);
    void setOverlineOffset(double offset);
    void setTextOffset(double x, double y);
    void setAuxValue(OdUInt32 value);
    void setAuxLength(double length);
    void setBackground(OdUInt32 borderLineStyle, OdUInt32 borderLineWeight, OdUInt32 borderColor, OdUInt32 fillColor,
                       double borderOffsetX, double borderOffsetY);
    // The colour, line style and weight of the underline or the overline, its style flag, and the
    // three override flags that follow each other from its style override.
    void setLineStyle(bool underline, OdUInt32 color, OdUInt32 lineStyle, OdUInt32 lineWeight);

    // Every length times the factor; nothing for a factor ≤ 0.
    void scale(double factor);
    // x lengths by fx, y lengths by fy, the auxiliary length unchanged; nothing only when both
    // factors are ≤ 0.
    void scaleXY(double fx, double fy);

    // The block into the record (every persistent field; values with a presence flag only with
    // it) and back (every persistent field as stored). Memory-only flags stay.
    void packInto(CDGAttribText& record) const;
    void unpackFrom(const CDGAttribText& record);
};

namespace dgn {
// The text attribute linkage (32980) of an element into its record and its block, the block
// unpacked from the record. Returns whether the linkage was there but too short to parse: the
// record and the block then start from their defaults.
bool readTextAttributeLinkage(const LinkageMap& map, CDGAttribText& record, TextPropertyBlock& block);
// The block packed into the record and stored in the linkages, unless a linkage that did not
// parse (`unread`) is still unchanged: it is then written back as read. Clears `unread` once stored.
void writeTextAttributeLinkage(LinkageMap& map, CDGAttribText& record, const TextPropertyBlock& block, bool& unread,
                               bool changed);
}  // namespace dgn
