#pragma once
// The text attribute record: the optional properties a text element or text node keeps besides
// its fixed fields, stored in the element as the user-data linkage 32980. Three flag words say
// which values travel; the values follow the header word and the flag words without gaps, in a
// fixed order, and the block is padded to the size its header word gives.

#include <array>

#include "../elements/linkage_map.h"
#include "cadkit/array.h"

namespace dgn {
class StoredWriter;
}

class CDGAttribText {
public:
    static constexpr OdUInt16 kPrimaryId = 32980;  // 0x80D4

    // Flag words: flags1 bit k is kF1 << k, flags3 bit k is kF3 << k.
    OdUInt16 flags1 = 0;
    OdUInt16 flags2 = 0;  // carried unchanged
    OdUInt32 flags3 = 0;

    double lengthX1 = 0.0;             // character spacing
    double value1 = 0.0;               // slant angle
    OdInt32 word1 = 1251;              // auxiliary value
    OdInt32 word3 = -1;                // text style entry id
    OdInt32 groupWord4 = 0;            // background fill colour
    OdInt32 groupWord1 = 0;            // background border colour
    OdInt32 groupWord2 = 0;            // background border line style
    OdInt32 groupWord3 = 0;            // background border line weight
    double groupLengthX = 0.0;         // background border offset x
    double groupLengthY = 0.0;         // background border offset y
    double value2 = 0.0;               // auxiliary length
    double lengthY1 = 0.0;             // underline offset
    std::array<OdInt32, 3> tripleA{};  // underline colour, line style, weight
    double lengthY2 = 0.0;             // overline offset
    std::array<OdInt32, 3> tripleB{};  // overline colour, line style, weight
    OdInt32 word4 = 0;                 // colour
    OdInt32 pairWordHigh = 0;          // override flags 32 to 43
    OdInt32 pairWordLow = 0;           // override flags 0 to 31
    OdInt32 word2 = 0;                 // big font number
    double pairX = 0.0, pairY = 0.0;   // text offset

    bool flag1(int bit) const { return (flags1 >> bit) & 1u; }
    bool flag3(int bit) const { return (flags3 >> bit) & 1u; }
    void setFlag1(int bit, bool on) {
        flags1 = static_cast<OdUInt16>(on ? (flags1 | (1u << bit)) : (flags1 & ~(1u << bit)));
    }
    void setFlag3(int bit, bool on) { flags3 = on ? (flags3 | (1u << bit)) : (flags3 & ~(1u << bit)); }
    // The 2-bit or 8-bit value at bits [first, first + width) of flags3.
    OdUInt32 field3(int first, int width) const { return (flags3 >> first) & ((1u << width) - 1u); }
    void setField3(int first, int width, OdUInt32 value) {
        const OdUInt32 mask = ((1u << width) - 1u) << first;
        flags3 = (flags3 & ~mask) | ((value << first) & mask);
    }

    // Whether the spacing travels: flags1 bit 0 or 1, or flags3 bit 22.
    bool spacingStored() const { return flag1(0) || flag1(1) || flag3(22); }
    // 5 for a negative spacing; 0 clears flags1 bit 0 and keeps the value; any other value sets
    // the bit and is stored.
    OdResult setLengthX1(double value);
    // 0 while flags1 bit 9 is clear.
    OdInt32 getWord1() const { return flag1(9) ? word1 : 0; }
    // A non-zero value sets flags1 bit 9 and is stored; 0 clears the bit and stores 1251.
    void setWord1(OdInt32 value);

    // The linkage after its header word: the flag words and the present values.
    void writeBody(dgn::StoredWriter& out) const;
    // The whole linkage, header word first. eEndOfFile when the bytes end before a value the
    // flags announce: the values read so far are kept, the rest keep what they held.
    OdResult readBody(const OdUInt8* bytes, OdUInt32 length);
    // The whole linkage in its stored form: header word, body, zero bytes to the header's size.
    OdBinaryData linkageForm() const;

    // 5 for a factor ≤ 0 (nothing changes); else every length times the factor.
    OdResult scaleLengths(double factor);
    // 5 when either factor is ≤ 0; x lengths by fx, y lengths by fy.
    OdResult scaleLengthsXY(double fx, double fy);

    // No flag in flags1 and flags3: the 32980 linkage is removed; else written in place of the
    // first one (or added).
    void storeInLinkages(LinkageMap& map) const;
    // 26 without a 32980 linkage (nothing changes); else the first one read, its result answered.
    OdResult loadFromLinkages(const LinkageMap& map);

    OdUInt32 header = 0;  // the linkage header word as read
};
