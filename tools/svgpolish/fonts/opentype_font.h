#pragma once
// Assembly of an OpenType font with CFF outlines ("OTTO") from glyph outlines keyed by code point.
// The glyph order is dense: glyph g is the code point g + 31, glyph 0 (.notdef, code 31) and glyph
// 1 (space) are always empty, and every code point up to the last one gets a glyph.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "svgpolish/fonts/cff_table.h"
#include "svgpolish/fonts/charstring.h"
#include "svgpolish/fonts/font_bytes.h"
#include "svgpolish/fonts/sfnt_tables.h"

namespace svgpolish::fonts {

class GlyphSet {
public:
    explicit GlyphSet(std::string name) : name_(std::move(name)) {}

    // Converts the path data and stores it under the code point, replacing an earlier glyph. Throws
    // std::invalid_argument("Invalid codePoint.") for a code point the variant does not allow.
    void addGlyph(uint32_t codePoint, std::string_view pathData, bool cidKeyed);

    const std::string& name() const { return name_; }
    const std::map<uint16_t, Charstring>& glyphs() const { return glyphs_; }

private:
    std::string name_;
    std::map<uint16_t, Charstring> glyphs_;
};

struct FontData {
    std::string name;
    int16_t fontSize = 12;
    uint16_t unitsPerEm = 1000;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool boxUnset = true;
    int16_t advanceWidthMax = 0;
    int16_t xMaxExtent = 0;
    int16_t minLeftSideBearing = 0;
    int16_t minRightSideBearing = 0;
    int16_t avgCharWidth = 0;
    int16_t ascender = 0;
    int16_t descender = 0;
    int16_t lineGap = 0;
    uint16_t lastCode = 32;
    std::vector<uint16_t> codePoints;
    std::map<uint16_t, Charstring> glyphs;
    uint16_t glyphCount = 0;
    int16_t numGlyphs = 0;
};

// Fills the code range 31..last densely and derives the font-wide box and metrics. A set with no
// glyph gives a font of the two empty glyphs; a set of empty outlines an average width of 0.
FontData buildFontData(const GlyphSet& glyphSet);

class OpenTypeFont : public ICanConvertToBytes {
public:
    OpenTypeFont(bool cidKeyed, FontData fontData);
    Bytes toBytes() const override { return fontBytes_; }

    // Records a table in the directory and pads its buffer; returns where the next table starts.
    uint32_t addTable(Bytes& tableBytes, const std::string& tag, uint32_t offset);

private:
    Bytes fontBytes_;
    OffsetTable offsetTable_;
    TableDirectory tableDirectory_;
    CmapForCffStandardEncoding cmap_;
    head head_;
    hhea hhea_;
    hmtx hmtx_;
    maxp maxp_;
    Format0NamingTable name_;
    os2 os2_;
    post post_;
    CffTable cff_;
    bool cidKeyed_;
};

}  // namespace svgpolish::fonts
