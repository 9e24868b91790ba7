/*
 * Serializes the tables as big-endian bytes in the field order OpenType prescribes. Callers fill
 * the public fields, and each toBytes writes them together with constants, without checking that
 * the tables agree with one another. Only a few places compute anything: the search fields of the
 * offset table, the layout of the name storage and the fixed two-segment character map. Checksums,
 * offsets and glyph counts have to be set before toBytes is called.
 */
#include "svgpolish/fonts/sfnt_tables.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace svgpolish::fonts {

// Finds the largest power of two p not above n, for a reader's binary search. For n = 9, p goes 1,
// 2, 4, 8, which gives searchRange 128, entrySelector 3 and rangeShift 144 - 128 = 16. For n = 0 p
// would stay 1 and rangeShift would wrap, hence the precondition.
void OffsetTable::setNumTables(uint16_t n) {
    numTables = n;
    uint16_t p = 1;
    uint16_t log2p = 0;
    // p * 2 is computed as int, so at p = 32768 it is 65536 and ends the loop instead of wrapping
    // to 0.
    while (p * 2 <= n) {
        p = static_cast<uint16_t>(p * 2);
        ++log2p;
    }
    searchRange = static_cast<uint16_t>(16 * p);
    entrySelector = log2p;
    rangeShift = static_cast<uint16_t>(16 * n - 16 * p);
}

Bytes OffsetTable::toBytes() const {
    Bytes out = stringBytes("OTTO");
    writeUInt16BE(out, numTables);
    writeUInt16BE(out, searchRange);
    writeUInt16BE(out, entrySelector);
    writeUInt16BE(out, rangeShift);
    return out;
}

Bytes TableRecord::toBytes() const {
    Bytes out = stringBytes(tag);
    // Keeps the record at 16 bytes whatever the tag: a shorter one is filled with spaces, a longer
    // one cut.
    out.resize(4, ' ');
    writeUInt32BE(out, checkSum);
    writeUInt32BE(out, offset);
    writeUInt32BE(out, length);
    return out;
}

bool TableDirectory::TagLess::operator()(const std::string& a, const std::string& b) const {
    // char may be signed, and a plain comparison would then put bytes from 0x80 up before the
    // ASCII ones. Capitals sort before small letters, so "OS/2" precedes "cmap".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// The map already iterates in tag order, so no sort is needed. Adding a tag a second time replaces
// its record, so a tag appears once.
Bytes TableDirectory::toBytes() const {
    Bytes out;
    for (const auto& [tag, record] : records) appendBytes(out, record.toBytes());
    return out;
}

Bytes head::toBytes() const {
    // Both dates: 2012-02-03 21:33:19, fixed so that identical pages give identical fonts.
    constexpr uint32_t kDateLow = 0xCB52031F;
    Bytes out;
    writeUInt32BE(out, 0x00010000);  // version 1.0
    writeUInt32BE(out, 0x00010000);  // fontRevision
    // Sits at byte 8 of the table and is written as it stands. It covers the whole font, so its
    // value can be known only once the other tables are laid out.
    writeUInt32BE(out, checkSumAdjustment);
    writeUInt32BE(out, 0x5F0F3CF5);  // magicNumber
    writeUInt16BE(out, 0);           // flags
    writeUInt16BE(out, unitsPerEm);
    for (int i = 0; i < 2; ++i) {  // created, modified
        // Each date is a 64-bit count of seconds since 1904. The high half is zero for any date
        // before 2040.
        writeUInt32BE(out, 0);
        writeUInt32BE(out, kDateLow);
    }
    writeInt16BE(out, xMin);
    writeInt16BE(out, yMin);
    writeInt16BE(out, xMax);
    writeInt16BE(out, yMax);
    writeUInt16BE(out, 0);  // macStyle
    writeUInt16BE(out, lowestRecPPEM);
    writeInt16BE(out, 2);  // fontDirectionHint
    writeInt16BE(out, 0);  // indexToLocFormat
    writeInt16BE(out, 0);  // glyphDataFormat
    return out;
}

Bytes hhea::toBytes() const {
    Bytes out;
    writeUInt32BE(out, 0x00010000);
    writeInt16BE(out, ascender);
    writeInt16BE(out, descender);
    writeInt16BE(out, lineGap);
    writeUInt16BE(out, advanceWidthMax);
    writeInt16BE(out, minLeftSideBearing);
    writeInt16BE(out, minRightSideBearing);
    writeInt16BE(out, xMaxExtent);
    writeInt16BE(out, 1);                              // caretSlopeRise
    writeInt16BE(out, 0);                              // caretSlopeRun
    writeInt16BE(out, 0);                              // caretOffset
    for (int i = 0; i < 4; ++i) writeInt16BE(out, 0);  // reserved
    writeInt16BE(out, 0);                              // metricDataFormat
    // Must equal the number of pairs in hmtx. A reader told a smaller number would take the
    // remaining pairs for bare side bearings.
    writeUInt16BE(out, numberOfHMetrics);
    return out;
}

// Writes a full width and bearing pair for each metric, 4 bytes apiece, in the order added. That
// order has to be the glyph order, since the table carries no glyph ids.
Bytes hmtx::toBytes() const {
    Bytes out;
    out.reserve(metrics.size() * 4);
    for (const Metric& m : metrics) {
        writeUInt16BE(out, m.advanceWidth);
        writeInt16BE(out, m.lsb);
    }
    return out;
}

Bytes maxp::toBytes() const {
    Bytes out;
    writeUInt32BE(out, 0x00005000);  // version 0.5: CFF outlines
    // Counts glyph 0 as well. A character map up to code 126 uses glyphs 1 to 95, so the font
    // needs at least 96.
    writeUInt16BE(out, numGlyphs);
    return out;
}

Bytes os2::toBytes() const {
    Bytes out;
    writeUInt16BE(out, 4);  // version
    writeInt16BE(out, xAvgCharWidth);
    writeUInt16BE(out, 400);                            // usWeightClass: regular
    writeUInt16BE(out, 5);                              // usWidthClass: medium
    writeUInt16BE(out, 0);                              // fsType: installable
    for (int i = 0; i < 11; ++i) writeInt16BE(out, 0);  // sub/superscript sizes and offsets, strikeout, sFamilyClass
    out.insert(out.end(), 10, 0);                       // panose
    writeUInt32BE(out, 1);                              // ulUnicodeRange1: Basic Latin
    for (int i = 0; i < 3; ++i) writeUInt32BE(out, 0);
    appendBytes(out, stringBytes("ZNTV"));
    writeUInt16BE(out, 0x0040);  // fsSelection: REGULAR
    writeUInt16BE(out, usFirstCharIndex);
    writeUInt16BE(out, usLastCharIndex);
    writeInt16BE(out, sTypoAscender);
    writeInt16BE(out, sTypoDescender);
    writeInt16BE(out, sTypoLineGap);
    writeUInt16BE(out, usWinAscent);
    writeUInt16BE(out, usWinDescent);
    writeUInt32BE(out, 1);  // ulCodePageRange1: Latin 1
    writeUInt32BE(out, 0);
    writeInt16BE(out, 0);    // sxHeight
    writeInt16BE(out, 0);    // sCapHeight
    writeUInt16BE(out, 0);   // usDefaultChar
    writeUInt16BE(out, 32);  // usBreakChar
    writeUInt16BE(out, 0);   // usMaxContext
    return out;
}

Bytes post::toBytes() const {
    Bytes out;
    writeUInt32BE(out, 0x00030000);                     // version 3.0: no glyph names
    for (int i = 0; i < 7; ++i) writeUInt32BE(out, 0);  // italicAngle, underline, isFixedPitch, memory hints
    return out;
}

Bytes NameRecord::toBytes() const {
    Bytes out;
    for (uint16_t v : {platformID, encodingID, languageID, nameID, length, offset}) writeUInt16BE(out, v);
    return out;
}

void Format0NamingTable::addName(uint16_t nameID, std::string_view text) {
    // Storage offsets and lengths are 16-bit; the Mac and Windows copies together take 3 bytes
    // per character.
    if (storageLength + 3 * text.size() > 0xFFFF) throw std::length_error("name table storage exceeds 65535 bytes");

    const auto macLength = static_cast<uint16_t>(text.size());
    // Platform 1, encoding 0, language 0: Macintosh, Roman, English.
    records.emplace_back(1, 0, 0, nameID, macLength, storageLength);
    strings.push_back(stringBytes(text));
    storageLength = static_cast<uint16_t>(storageLength + macLength);
    ++count;

    const auto winLength = static_cast<uint16_t>(2 * text.size());
    // Platform 3, encoding 1, language 1033: Windows, Unicode BMP, US English. The length counts
    // bytes, not characters.
    records.emplace_back(3, 1, 1033, nameID, winLength, storageLength);
    Bytes wide;
    wide.reserve(winLength);
    for (char c : text) {
        wide.push_back(0);
        wide.push_back(static_cast<uint8_t>(c));
    }
    strings.push_back(std::move(wide));
    storageLength = static_cast<uint16_t>(storageLength + winLength);
    ++count;

    // The strings begin after the 6-byte header and 12 bytes per record, so this moves with each
    // name: 30 after the first, 54 after the second.
    stringOffset = static_cast<uint16_t>(6 + 12 * records.size());
    // Only the records are sorted. The strings must stay in the order added, because the record
    // offsets were computed from it. Adding a name id twice keeps both pairs, the earlier one
    // first.
    std::stable_sort(records.begin(), records.end(), [](const NameRecord& a, const NameRecord& b) {
        return std::tie(a.platformID, a.encodingID, a.languageID, a.nameID) <
               std::tie(b.platformID, b.encodingID, b.languageID, b.nameID);
    });
}

Bytes Format0NamingTable::toBytes() const {
    Bytes out;
    writeUInt16BE(out, 0);  // format
    writeUInt16BE(out, count);
    writeUInt16BE(out, stringOffset);
    for (const NameRecord& r : records) appendBytes(out, r.toBytes());
    for (const Bytes& s : strings) appendBytes(out, s);
    return out;
}

Bytes cmapHeader::toBytes() const {
    Bytes out;
    writeUInt16BE(out, 0);  // version
    writeUInt16BE(out, numTables);
    return out;
}

Bytes encodingRecord::toBytes() const {
    Bytes out;
    writeUInt16BE(out, platformID);
    writeUInt16BE(out, encodingID);
    writeUInt32BE(out, offset);
    return out;
}

Bytes format4::toBytes() const {
    Bytes out;
    // uint16_t{4} gives the list a single element type; a plain 4 would be an int and the list
    // would not compile. The length is taken from the field, not measured.
    for (uint16_t v : {uint16_t{4}, length, language, segCountX2, searchRange, entrySelector, rangeShift})
        writeUInt16BE(out, v);
    for (uint16_t v : endCode) writeUInt16BE(out, v);
    writeUInt16BE(out, 0);  // reservedPad
    for (uint16_t v : startCode) writeUInt16BE(out, v);
    for (int16_t v : idDelta) writeInt16BE(out, v);
    for (uint16_t v : idRangeOffset) writeUInt16BE(out, v);
    for (uint16_t v : glyphIdArray) writeUInt16BE(out, v);
    return out;
}

// Segment one maps 32..lastCode with delta -31, so 32 becomes glyph 1 and 126 becomes glyph 95.
// Format 4 demands a final segment ending at 0xFFFF; its delta of 1 wraps to glyph 0, the missing
// glyph. lastCode must be at least 32 and below 0xFFFF.
CmapForCffStandardEncoding::CmapForCffStandardEncoding(uint16_t lastCode) {
    header.numTables = 1;
    record.platformID = 3;  // Windows
    record.encodingID = 1;  // Unicode BMP
    record.offset = 12;     // right after the header and this one record
    // 14 bytes of fixed fields, 2 of padding, and four arrays of two 16-bit values: 14 + 2 + 16 =
    // 32. Another segment would add 8.
    subtable.length = 32;
    subtable.language = 0;
    // Twice the segment count. For two segments the search fields follow as 4, log2(2) = 1 and 4 -
    // 4 = 0.
    subtable.segCountX2 = 4;
    subtable.searchRange = 4;
    subtable.entrySelector = 1;
    subtable.rangeShift = 0;
    subtable.endCode = {lastCode, 0xFFFF};
    subtable.startCode = {32, 0xFFFF};
    subtable.idDelta = {-31, 1};
    // Zero means that the delta applies to the code itself, so glyphIdArray stays empty.
    subtable.idRangeOffset = {0, 0};
}

Bytes CmapForCffStandardEncoding::toBytes() const {
    Bytes out = header.toBytes();
    appendBytes(out, record.toBytes());
    appendBytes(out, subtable.toBytes());
    return out;
}

}  // namespace svgpolish::fonts
