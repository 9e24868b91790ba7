#pragma once
// Shape fonts: glyphs as pen moves in the compact shape code. A font is built from the layout the
// DGN line-style symbols build (glyphCount index entries {16-bit number, 32-bit offset from the
// layout's start}, little-endian, then the shapes: a zero-ended name, then codes) or from a shape
// file, which is a 16-bit glyph count followed by that layout.
//
// Codes: 0 ends the shape; 1 pen down; 2 pen up; 3 n / 4 n divide / multiply the vector scale by n;
// 5 / 6 push / pop the pen position (four deep); 8 dx dy one signed move; 9 signed moves up to
// (0, 0); 7 and 10–14 end the glyph (subshapes, arcs and the vertical flag are not drawn). Any
// other byte is a vector: the high nibble its length, the low one of 16 directions anticlockwise
// from east. The pen starts down; the glyph's advance is where the pen ends.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cadkit/font.h"
#include "cadkit/stream_buf.h"

namespace cadkit {

class ShapeFont : public OdFont {
public:
    // Reads `dataLength` bytes of layout from the stream's position. `above` is the shape height;
    // `entrySize` must be 6; `unknown1` and `unknown2` (2 and 256 from the DGN code) are stored
    // only. OdError(eInvalidInput) when the index or a shape's offset lies past the data.
    static OdSmartPtr<ShapeFont> create(OdStreamBuf* stream, OdUInt32 glyphCount, OdUInt32 dataLength, double above,
                                        OdUInt32 entrySize, OdUInt32 unknown1, OdUInt32 unknown2);
    // A shape file's bytes (a 16-bit count, then the layout); height 127.
    static OdSmartPtr<ShapeFont> fromFileBytes(std::string_view bytes, const std::string& name);
    // The font of last resort: every code draws an open box.
    static OdSmartPtr<ShapeFont> boxes();

    OdUInt32 flags() const override { return kShape; }
    double getAbove() const override { return above_; }
    double getBelow() const override { return 0.0; }
    OdResult drawGlyphToGeometry(OdUInt32 code, OdGePoint2d& advance, OdGiConveyorGeometry* geometry,
                                 const OdTextProperties* properties) override;
    void listCharacterCodes(OdArray<OdUInt32>& codes) const override;
    bool containsCharacter(OdUInt32 code) const override;
    void glyphOutline(OdUInt32 code, double deviation, GlyphOutline& outline) override;

    // The pen strokes of a shape's codes (for tests and DGN symbols): each stroke a polyline.
    static GlyphOutline decode(std::string_view codes);
    OdUInt32 unknown1() const { return unknown1_; }
    OdUInt32 unknown2() const { return unknown2_; }

private:
    static OdSmartPtr<ShapeFont> build(std::string data, OdUInt32 glyphCount, double above, OdUInt32 unknown1,
                                       OdUInt32 unknown2, const std::string& name);

    double above_ = 127.0;
    OdUInt32 unknown1_ = 0, unknown2_ = 0;
    bool boxes_ = false;
    std::string data_;
    std::map<OdUInt32, std::pair<std::size_t, std::size_t>> shapes_;  // number → codes (offset, length)
};
typedef OdSmartPtr<ShapeFont> ShapeFontPtr;

}  // namespace cadkit
