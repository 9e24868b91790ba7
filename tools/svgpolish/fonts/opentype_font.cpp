/*
 * Turns path outlines keyed by code point into the bytes of one OpenType file. addGlyph filters
 * the code points and converts each path, buildFontData fills the gaps with empty glyphs and
 * derives the font-wide metrics, and the OpenTypeFont constructor serialises everything at once,
 * so toBytes only hands out the finished result. The position of a code in codePoints is its glyph
 * index, and the CharStrings, hmtx, charset and cmap must all follow that order. GlyphSet does not
 * remember the variant, so addGlyph and the constructor must be given the same cidKeyed value.
 */
#include "svgpolish/fonts/opentype_font.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace svgpolish::fonts {
namespace {

// Codes for which the CFF standard encoding and Unicode mean the same character. 0x27, 0x60 and
// 0xA4 are left out because the standard encoding has quoteright, quoteleft and fraction there.
// The highest code, 0xBF, also keeps the one-byte range counts in the constructor within bounds:
// 0xBF - 32 is 159.
bool allowedNameKeyed(uint32_t c) {
    return (c >= 0x21 && c <= 0x26) || (c >= 0x28 && c <= 0x5F) || (c >= 0x61 && c <= 0x7E) ||
           (c >= 0xA1 && c <= 0xA3) || c == 0xA5 || c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xBB || c == 0xBF;
}

bool allowedCidKeyed(uint32_t c) {
    // Controls, spaces, soft hyphen, modifier letters and combining marks, general punctuation
    // that draws nothing, surrogates and private use. U+FFFF and beyond do not fit the character
    // map's last segment.
    return c > 0x20 && !(c >= 0x7F && c <= 0xA0) && c != 0xAD && !(c >= 0x2B0 && c <= 0x36F) &&
           !(c >= 0x2000 && c <= 0x200F) && c != 0x2011 && !(c >= 0x2028 && c <= 0x202F) &&
           !(c >= 0x205F && c <= 0x206F) && !(c >= 0x20D0 && c <= 0x20FF) && c != 0x3000 &&
           !(c >= 0xD800 && c <= 0xF8FF) && c < 0xFFFF;
}

struct Box {
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // Tells an empty box from one at the origin. Without it the zeros would count as a point, and
    // a font whose outlines span x 100 to 500 would get xMin 0.
    bool unset = true;

    void widen(int16_t x, int16_t y) {
        if (unset) {
            xMin = xMax = x;
            yMin = yMax = y;
            unset = false;
            return;
        }
        // The first point set both edges, so xMin <= xMax holds here and one point can move only
        // one of them.
        if (x < xMin)
            xMin = x;
        else if (x > xMax)
            xMax = x;
        if (y < yMin)
            yMin = y;
        else if (y > yMax)
            yMax = y;
    }
};

}  // namespace

void GlyphSet::addGlyph(uint32_t codePoint, std::string_view pathData, bool cidKeyed) {
    // The check comes before the narrowing below: both variants refuse everything from 0xFFFF up,
    // so the cast to 16 bits loses nothing. A refused code leaves the set as it was.
    if (!(cidKeyed ? allowedCidKeyed(codePoint) : allowedNameKeyed(codePoint)))
        throw std::invalid_argument("Invalid codePoint.");
    glyphs_.insert_or_assign(static_cast<uint16_t>(codePoint), Charstring(pathData));
}

FontData buildFontData(const GlyphSet& glyphSet) {
    FontData d;
    d.name = glyphSet.name();
    d.fontSize = 12;
    d.unitsPerEm = 1000;

    for (uint16_t c : {uint16_t{31}, uint16_t{32}}) {
        d.codePoints.push_back(c);
        d.glyphs.emplace(c, Charstring());
    }
    const auto& source = glyphSet.glyphs();
    // The map is sorted, so its last key is the highest code. With only 0x41 in the set the codes
    // run from 31 to 65, which makes 35 glyphs.
    d.lastCode = source.empty() ? 32 : std::max<uint16_t>(32, source.rbegin()->first);
    for (uint32_t c = 33; c <= d.lastCode; ++c) {
        const auto code = static_cast<uint16_t>(c);
        const auto found = source.find(code);
        d.glyphs.emplace(code, found != source.end() ? found->second : Charstring());
        d.codePoints.push_back(code);
    }
    d.numGlyphs = static_cast<int16_t>(d.codePoints.size());

    Box box;
    uint32_t widthSum = 0;
    for (const auto& [code, glyph] : source) {
        // Outlines that draw nothing stay in the font but count neither for the box nor for the
        // average width.
        if (glyph.empty()) continue;
        box.widen(glyph.xMin(), glyph.yMin());
        box.widen(glyph.xMax(), glyph.yMax());
        ++d.glyphCount;
        widthSum += static_cast<uint32_t>(glyph.xMax());
    }
    d.xMin = box.xMin;
    d.yMin = box.yMin;
    d.xMax = box.xMax;
    d.yMax = box.yMax;
    d.boxUnset = box.unset;

    // Each outlined glyph's advance is its xMax and its left bearing its xMin. The right bearing
    // is therefore 0, and the largest advance and the largest extent are both the box's xMax.
    d.advanceWidthMax = d.xMax;
    d.xMaxExtent = d.xMax;
    d.minLeftSideBearing = d.xMin;
    d.minRightSideBearing = 0;
    // With no outlined glyph there is no width to average; 0 keeps the font valid.
    d.avgCharWidth = d.glyphCount == 0 ? 0 : static_cast<int16_t>(widthSum / d.glyphCount);
    d.ascender = d.yMax;
    d.descender = d.yMin;
    const auto height = static_cast<int16_t>(d.yMax - d.yMin);
    // Makes ascender - descender + lineGap come to 1200: a box from -200 to 800 gets a gap of 200,
    // and one taller than 1200 a negative gap.
    d.lineGap = static_cast<int16_t>(1200 - height);
    return d;
}

OpenTypeFont::OpenTypeFont(bool cidKeyed, FontData fd) : cff_(cidKeyed), cidKeyed_(cidKeyed) {
    const uint16_t lastCode = fd.lastCode;
    const auto glyphTotal = static_cast<uint16_t>(fd.codePoints.size());

    cff_.nameIndex.setFontName(fd.name);
    // A Type 2 charstring stores its width as the difference from nominalWidthX, so this value and
    // the one given to each glyph below must be the same. With 600 here, a width of 500 is stored
    // as -100.
    cff_.privateDict.setNominalWidthX(fd.avgCharWidth);
    cff_.charStrings.charstrings.reserve(fd.codePoints.size());
    for (uint16_t code : fd.codePoints) {
        // A copy, because fd.glyphs is read again for hmtx.
        Charstring glyph = fd.glyphs.at(code);
        glyph.setNominalWidth(fd.avgCharWidth);
        if (!glyph.empty()) {
            cff_.widenBox(glyph.xMin(), glyph.yMin());
            cff_.widenBox(glyph.xMax(), glyph.yMax());
        }
        cff_.charStrings.charstrings.push_back(std::move(glyph));
    }

    const std::vector<int32_t> fontBBox{fd.xMin, fd.yMin, fd.xMax, fd.yMax};
    // The range formats store a first item and how many follow it. For a last code of 65 this is
    // 33: glyph 1 and 33 more, up to glyph 34. Glyph 0 is implied and never listed in a charset.
    const auto coveredAfterFirst = static_cast<uint16_t>(lastCode - 32);
    if (cidKeyed) {
        // Glyph g has CID g.
        cff_.charset2.ranges = {Charset_Range2(1, coveredAfterFirst)};
        DICT& top = cff_.topDict.dict;
        top.setEntry(cffop::FontBBox, fontBBox);
        const uint16_t registry = cff_.stringIndex.addString("Adobe");
        const uint16_t ordering = cff_.stringIndex.addString("Identity0");
        top.setEntry(cffop::ROS, {registry, ordering, 0});
        top.setEntry(cffop::CIDFontVersion, {0});
        top.setEntry(cffop::CIDCount, {glyphTotal});
        const uint16_t fullName = cff_.stringIndex.addString(fd.name);
        top.setEntry(cffop::FullName, {fullName});
        top.setEntry(cffop::FamilyName, {fullName});
        cff_.fdSelect.ranges.clear();
        // One range starting at glyph 0 puts every glyph in font DICT 0; the sentinel is the index
        // one past the last glyph.
        cff_.fdSelect.ranges.emplace_back(0, 0);
        cff_.fdSelect.nRanges = 1;
        cff_.fdSelect.sentinel = glyphTotal;
        const uint16_t fontName = cff_.stringIndex.addString(fd.name);
        cff_.fontDict.dict.setEntry(cffop::FontName, {fontName});
    } else {
        // Code c is glyph c - 31; glyph g is named by the standard string SID g.
        cff_.encoding.ranges = {Range1Encoding(32, static_cast<uint8_t>(coveredAfterFirst))};
        cff_.encoding.nRanges = 1;
        cff_.charset1.ranges = {Range1Charset(1, static_cast<uint8_t>(coveredAfterFirst))};
        // This layout fills the Top DICT held by topDictIndex, while the CID-keyed branch fills
        // cff_.topDict.
        cff_.topDictIndex.topDict.dict.setEntry(cffop::FontBBox, fontBBox);
    }
    // Serialised here, so any change to cff_ has to come before this line.
    Bytes cffBytes = cff_.toBytes();

    // One metric per glyph, in the same order as the charstrings. Since none is left out,
    // numberOfHMetrics below equals the glyph count.
    for (uint16_t code : fd.codePoints) {
        const Charstring& glyph = fd.glyphs.at(code);
        if (glyph.empty())
            hmtx_.addMetric(0, 0);
        else
            hmtx_.addMetric(static_cast<uint16_t>(glyph.xMax()), glyph.xMin());
    }

    hhea_.ascender = fd.yMax;
    hhea_.descender = fd.yMin;
    hhea_.lineGap = fd.lineGap;
    hhea_.advanceWidthMax = static_cast<uint16_t>(fd.advanceWidthMax);
    hhea_.minLeftSideBearing = fd.minLeftSideBearing;
    hhea_.minRightSideBearing = 0;
    hhea_.xMaxExtent = fd.xMaxExtent;
    hhea_.numberOfHMetrics = glyphTotal;

    maxp_.numGlyphs = glyphTotal;

    name_.addName(1, fd.name);
    name_.addName(2, "Regular");
    name_.addName(6, fd.name);

    const auto height = static_cast<int16_t>(fd.yMax - fd.yMin);
    os2_.xAvgCharWidth = fd.avgCharWidth;
    os2_.usFirstCharIndex = fd.codePoints.front();
    os2_.usLastCharIndex = fd.codePoints.back();
    os2_.sTypoAscender = fd.yMax;
    os2_.sTypoDescender = fd.yMin;
    // Based on 1250, where hhea uses 1200, so the two gaps differ by 50 for the same box.
    os2_.sTypoLineGap = static_cast<int16_t>(1250 - height);
    os2_.usWinAscent = static_cast<uint16_t>(fd.yMax);
    // OS/2 wants this descent as a positive distance below the baseline: a yMin of -200 is written
    // as 200.
    os2_.usWinDescent = static_cast<uint16_t>(-fd.yMin);

    head_.unitsPerEm = 1000;
    head_.xMin = fd.xMin;
    head_.yMin = fd.yMin;
    head_.xMax = fd.xMax;
    head_.yMax = fd.yMax;
    head_.lowestRecPPEM = 8;
    // Has to be 0 when head is serialised, because the checksum of the whole file is taken with
    // this field at 0.
    head_.checkSumAdjustment = 0;

    cmap_ = CmapForCffStandardEncoding(lastCode);

    // Table data in this order; the directory lists them sorted by tag.
    std::vector<std::pair<std::string, Bytes>> tables;
    tables.emplace_back("head", head_.toBytes());
    tables.emplace_back("hhea", hhea_.toBytes());
    tables.emplace_back("maxp", maxp_.toBytes());
    tables.emplace_back("OS/2", os2_.toBytes());
    tables.emplace_back("name", name_.toBytes());
    tables.emplace_back("cmap", cmap_.toBytes());
    tables.emplace_back("post", post_.toBytes());
    tables.emplace_back("CFF ", std::move(cffBytes));
    tables.emplace_back("hmtx", hmtx_.toBytes());

    // Table data starts after the 12-byte header and one 16-byte record per table: 12 + 16 * 9 =
    // 156. The loop pads each buffer in place, so appending the buffers later in the same order
    // lands them on the recorded offsets.
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
    for (auto& [tag, bytes] : tables) offset = addTable(bytes, tag, offset);

    offsetTable_.setNumTables(static_cast<uint16_t>(tableDirectory_.records.size()));
    fontBytes_ = offsetTable_.toBytes();
    appendBytes(fontBytes_, tableDirectory_.toBytes());
    // After the loop, offset is the size of the whole file.
    fontBytes_.reserve(offset);
    for (const auto& [tag, bytes] : tables) appendBytes(fontBytes_, bytes);

    // The head record keeps the checksum taken with the adjustment at 0, as the format wants.
    head_.checkSumAdjustment = 0xB1B0AFBAu - tableChecksum(fontBytes_);
    // The field lies 8 bytes into head. Writing the difference there brings the sum over the whole
    // file to 0xB1B0AFBA.
    putUInt32BE(fontBytes_, tableDirectory_.records.at("head").offset + 8, head_.checkSumAdjustment);
}

// The length is taken before padding, so the directory holds the true size while the next table
// still starts on a multiple of 4. A 5-byte table at 156 is recorded with length 5, and the next
// one starts at 164.
uint32_t OpenTypeFont::addTable(Bytes& tableBytes, const std::string& tag, uint32_t offset) {
    const auto length = static_cast<uint32_t>(tableBytes.size());
    tableDirectory_.addRecord(TableRecord(tag, tableChecksum(tableBytes), offset, length));
    padTo4(tableBytes);
    return offset + static_cast<uint32_t>(tableBytes.size());
}

}  // namespace svgpolish::fonts
