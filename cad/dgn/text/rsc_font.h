#pragma once
// OdRscFont: a resource font as the kit's text machinery sees it, answering the kit's font
// interface from one RscFontDescriptor. Stroke fonts draw each run of a character as a polyline;
// filled fonts (flags word bit 14, bit 15 clear) draw a character of closed runs as one shell
// whose holes (loops inside an odd number of others) have negative counts, and a character with
// an open run as polylines.
//
// A font is given its descriptor once, before it is shared. Filled characters are built the first
// time they are drawn, under the font's own lock, and kept; so any number of threads may draw
// with one font.

#include <map>
#include <mutex>
#include <vector>

#include "cadkit/font.h"
#include "../classes/rx_family.h"
#include "rsc_library.h"

// One filled character as drawn: the shell face list (per loop its count, negative for a hole,
// then its vertex indices), the vertices and whether a run of it is open.
struct RscFilledGlyph {
    std::vector<OdInt32> faces;
    std::vector<OdGePoint3d> vertices;
    bool open = false;
};

class OdRscFont : public OdFont {
    ODDG_RX_FAMILY(OdRscFont, OWN)

    OdRscFont() = default;

    // Copies the descriptor and sets the metrics: above the baseline the ascent, else the cell
    // size, else the full height; below it the rest of the full height.
    OdResult assignDescriptor(const RscFontDescriptor& descriptor);
    const RscFontDescriptor& descriptor() const { return descriptor_; }

    OdUInt32 flags() const override { return kResource; }
    // Filled fonts' characters of closed runs are shells whose holes lie inside an odd number of
    // loops.
    GlyphFill glyphFill() const override { return descriptor_.isFilled() ? GlyphFill::evenOdd : GlyphFill::none; }
    double getAbove() const override { return height_; }
    double getBelow() const override { return depth_; }
    // Filled fonts draw shells (polylines for a character with an open run), others polylines.
    OdResult drawGlyphToGeometry(OdUInt32 code, OdGePoint2d& advance, OdGiConveyorGeometry* geometry,
                                 const OdTextProperties* properties) override;
    // Always strokes.
    OdResult drawGlyphToContext(OdUInt32 code, OdGePoint2d& advance, OdGiWorldDraw* worldDraw,
                                const OdTextProperties* properties) override;
    void listCharacterCodes(OdArray<OdUInt32>& codes) const override;
    bool containsCharacter(OdUInt32 code) const override;

    // The filled character for a code (the default character's when the font lacks it); null
    // for a stroke font or a code neither it nor the default character has. For tests.
    const RscFilledGlyph* filledGlyph(OdUInt32 code);

    // Where a character is drawn to.
    class Sink;

private:
    OdResult draw(OdUInt32 code, OdGePoint2d& advance, Sink& sink, const OdTextProperties* properties, bool fill);
    // The table position of a code, or -1.
    int find(OdInt16 code) const;
    const RscFilledGlyph& filled(int position, double scale, double dx, double dy, bool vertical);

    RscFontDescriptor descriptor_;
    double height_ = 1.0;
    double depth_ = 0.0;
    std::mutex cacheLock_;
    // Keyed by the code drawn and the placement (horizontal or vertical).
    std::map<std::pair<OdUInt16, bool>, RscFilledGlyph> cache_;
};
typedef OdSmartPtr<OdRscFont> OdRscFontPtr;

// Registers the class "OdRscFont" under the kit's OdFont: OdError 312 when it is registered.
void registerOdRscFont();
