#pragma once
// A sheet of glyphs for people to read (dgn-inspect fonts, the drawing goldens): each band one
// font's characters in rows, each character in a square cell scaled so the font's height fills
// most of it, stroked through the drawing context or drawn as the font draws into a conveyor
// (shells for a filled resource font).

#include <vector>

#include "cadkit/font.h"
#include "cadkit/gi_drawable.h"

namespace dgn {

struct GlyphBand {
    OdFontPtr font;
    std::vector<OdUInt32> codes;
    bool filled = false;
};

class GlyphSheetBase : public OdGiDrawable {
public:
    std::vector<GlyphBand> bands;
    double cell = 10.0;     // drawing units a side
    unsigned columns = 16;  // cells a row
    bool subWorldDraw(OdGiWorldDraw* worldDraw) const override;
};
using GlyphSheet = OdStaticRxObject<GlyphSheetBase>;

}  // namespace dgn
