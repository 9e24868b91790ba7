#pragma once
// The colour table element (type 5, subtype 1): a 256-entry palette whose entry 255 is the
// background, its 836-byte record, the built-in palette, and the colour services a drawing's
// colour indices go through (palette, index to colour, colour to index, the white fix-up).
//
// A colour word holds red in bits 0-7, green in 8-15 and blue in 16-23; the kit's entity colour
// has them the other way round (red in 16-23).

#include <array>

#include "cadkit/array.h"
#include "cadkit/gi_color.h"
#include "../elements/proxy.h"

namespace dgn {
using ColorPalette = std::array<OdUInt32, 256>;

// The palette used when a drawing has no colour table.
const ColorPalette& defaultColorPalette();
// A copy of the drawing's palette (the built-in one without a database, a colour table, or one
// that cannot be opened). A copy, so it never points into an element already released.
ColorPalette getColorPalette(OdRxObject* database);
// When entry 255 is white, every other white entry becomes black: true; else nothing, false.
bool fixupColorPalette(ColorPalette& palette);
// Below 256 the palette entry; above, the extended colour at (index >> 8) - 1, 0 when none.
OdUInt32 getColorRGB(OdRxObject* database, OdUInt32 index);
// The lowest palette index holding the word; else the word enters the extended list and the
// answer is (position + 1) << 8. 5 (OdError) when a new colour has no database to enter.
OdUInt32 getColorIndexForRGB(OdRxObject* database, OdUInt32 colorWord);
bool isColorIndexDefined(OdRxObject* database, OdUInt32 index);
// The colour as an RGB entity colour; RGB 0 for an extended index without entry.
OdCmEntityColor getTrueColorForIndex(OdRxObject* database, OdUInt32 index);
// Between a colour word and an RGB entity colour (red and blue change places).
OdCmEntityColor entityColorOfWord(OdUInt32 colorWord);
OdUInt32 wordOfEntityColor(const OdCmEntityColor& color);
}  // namespace dgn

class OdDgColorTableImpl : public CDGElementGeneral {
public:
    // Type 5, level 1, an all-black palette, no name.
    OdDgColorTableImpl();
    OdResult readData(OdDgFiler* filer) override { return readColorTable(filer); }
    void writeData(OdDgFiler* filer) const override { writeColorTable(filer); }
    // The screen flag, the background, entries 0-254, the name length (read as at most 64) and
    // 64 name bytes; the name ends at its first zero byte.
    OdResult readColorTable(OdDgFiler* filer);
    // The name is cut to 64 bytes and padded with zeros to 64.
    void writeColorTable(OdDgFiler* filer) const;

    OdInt16 screenFlag = 0;
    dgn::ColorPalette palette{};
    OdAnsiString name;
};

class OdDgColorTable : public OdDgElement {
    ODDG_RX_FAMILY(OdDgColorTable, ELEM)
    DGN_ELEMENT_PAIR(5, 1)
    const dgn::ColorPalette& getPalette() const;
    // Write check; 5 (OdError) for fewer than 256 entries; entries past 256 are ignored.
    void setPalette(const OdArray<OdUInt32>& palette);
    OdAnsiString getName() const;
    void setName(const OdAnsiString& name);
};
typedef OdSmartPtr<OdDgColorTable> OdDgColorTablePtr;
