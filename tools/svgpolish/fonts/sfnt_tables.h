#pragma once
// The OpenType tables around the CFF outlines: offset table, table directory, head, hhea, hmtx,
// maxp, name, OS/2, post and cmap. Each object holds only the fields this font builder varies; the
// rest are fixed values written by toBytes. Stored counts and lengths are written as they are.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "svgpolish/fonts/font_bytes.h"

namespace svgpolish::fonts {

class OffsetTable : public ICanConvertToBytes {
public:
    // n must be at least 1.
    void setNumTables(uint16_t n);
    Bytes toBytes() const override;

    uint16_t numTables = 0;
    uint16_t searchRange = 0;
    uint16_t entrySelector = 0;
    uint16_t rangeShift = 0;
};

class TableRecord : public ICanConvertToBytes {
public:
    TableRecord() = default;
    TableRecord(std::string tag, uint32_t checkSum, uint32_t offset, uint32_t length)
        : tag(std::move(tag)), checkSum(checkSum), offset(offset), length(length) {}
    Bytes toBytes() const override;

    std::string tag;  // exactly 4 characters
    uint32_t checkSum = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Records ordered by tag bytes (unsigned), the order a table directory must have.
class TableDirectory : public ICanConvertToBytes {
public:
    struct TagLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    void addRecord(const TableRecord& record) { records[record.tag] = record; }
    Bytes toBytes() const override;

    std::map<std::string, TableRecord, TagLess> records;
};

class head : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;

    uint32_t checkSumAdjustment = 0;
    uint16_t unitsPerEm = 0;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint16_t lowestRecPPEM = 0;
};

class hhea : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;

    int16_t ascender = 0, descender = 0, lineGap = 0;
    uint16_t advanceWidthMax = 0;
    int16_t minLeftSideBearing = 0, minRightSideBearing = 0, xMaxExtent = 0;
    uint16_t numberOfHMetrics = 0;
};

class hmtx : public ICanConvertToBytes {
public:
    struct Metric {
        uint16_t advanceWidth;
        int16_t lsb;
    };
    void addMetric(uint16_t advanceWidth, int16_t lsb) { metrics.push_back({advanceWidth, lsb}); }
    Bytes toBytes() const override;

    std::vector<Metric> metrics;
};

class maxp : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;

    uint16_t numGlyphs = 0;
};

class os2 : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;

    int16_t xAvgCharWidth = 0;
    uint16_t usFirstCharIndex = 0, usLastCharIndex = 0;
    int16_t sTypoAscender = 0, sTypoDescender = 0, sTypoLineGap = 0;
    uint16_t usWinAscent = 0, usWinDescent = 0;
};

class post : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;
};

class NameRecord : public ICanConvertToBytes {
public:
    NameRecord() = default;
    NameRecord(uint16_t platformID, uint16_t encodingID, uint16_t languageID, uint16_t nameID, uint16_t length,
               uint16_t offset)
        : platformID(platformID),
          encodingID(encodingID),
          languageID(languageID),
          nameID(nameID),
          length(length),
          offset(offset) {}
    Bytes toBytes() const override;

    uint16_t platformID = 0, encodingID = 0, languageID = 0, nameID = 0, length = 0, offset = 0;
};

class Format0NamingTable : public ICanConvertToBytes {
public:
    // Adds the name twice: Macintosh Roman bytes and Windows UTF-16BE (each byte widened). The text
    // is expected in ASCII. Throws std::length_error when the string storage would pass 65535 bytes.
    void addName(uint16_t nameID, std::string_view text);
    Bytes toBytes() const override;

    uint16_t count = 0;
    uint16_t stringOffset = 0;
    std::vector<NameRecord> records;
    std::vector<Bytes> strings;
    uint16_t storageLength = 0;
};

class cmapHeader : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;

    uint16_t numTables = 0;
};

class encodingRecord : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;

    uint16_t platformID = 0, encodingID = 0;
    uint32_t offset = 0;
};

class format4 : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;

    uint16_t length = 0, language = 0, segCountX2 = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
    std::vector<uint16_t> endCode, startCode;
    std::vector<int16_t> idDelta;
    std::vector<uint16_t> idRangeOffset, glyphIdArray;
};

// The font's only character map: codes 32..lastCode to glyphs 1..lastCode-31 (Windows, Unicode BMP).
class CmapForCffStandardEncoding : public ICanConvertToBytes {
public:
    explicit CmapForCffStandardEncoding(uint16_t lastCode = 32);
    Bytes toBytes() const override;

    cmapHeader header;
    encodingRecord record;
    format4 subtable;
};

}  // namespace svgpolish::fonts
