#pragma once
// The "CFF " table: INDEXes, DICTs, charsets, encoding, FDSelect and the table that lays them out
// and resolves the offsets the Top DICT and Font DICT carry. Two layouts: CID-keyed (one Font DICT,
// FDSelect format 3, charset format 2) and name-keyed (encoding format 1, charset format 1). No
// subroutines are produced.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "svgpolish/fonts/cff_operands.h"
#include "svgpolish/fonts/charstring.h"
#include "svgpolish/fonts/font_bytes.h"

namespace svgpolish::fonts {

class INDEX : public ICanConvertToBytes {
public:
    // Throws std::length_error beyond 65535 items or 4 GiB of data.
    void addItem(std::span<const uint8_t> item);
    void clear();
    Bytes toBytes() const override;

    uint16_t count = 0;
    std::vector<uint32_t> offsets;
    Bytes data;
};

class CffHeader : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;

    uint8_t offSize = 1;
};

class NameIndex : public ICanConvertToBytes {
public:
    // Throws std::invalid_argument for names PostScript cannot carry; the index is then unchanged.
    void setFontName(std::string_view name);
    Bytes toBytes() const override { return index_.toBytes(); }
    const std::string& fontName() const { return fontName_; }

private:
    INDEX index_;
    std::string fontName_;
};

// Operators: one byte, or two with the escape 12 first.
using DictOperator = std::vector<uint8_t>;

namespace cffop {
inline const DictOperator FullName{2};
inline const DictOperator FamilyName{3};
inline const DictOperator FontBBox{5};
inline const DictOperator charset{15};
inline const DictOperator Encoding{16};
inline const DictOperator CharStrings{17};
inline const DictOperator Private{18};
inline const DictOperator defaultWidthX{20};
inline const DictOperator nominalWidthX{21};
inline const DictOperator ROS{12, 30};
inline const DictOperator CIDFontVersion{12, 31};
inline const DictOperator CIDCount{12, 34};
inline const DictOperator FDArray{12, 36};
inline const DictOperator FDSelect{12, 37};
inline const DictOperator FontName{12, 38};
}  // namespace cffop

class DICT : public ICanConvertToBytes {
public:
    void setEntry(const DictOperator& op, std::vector<int32_t> operands) { entries[op] = std::move(operands); }
    // ROS first (a CIDFont's Top DICT must open with it), then the entries in operator order.
    Bytes toBytes() const override;

    // std::vector<uint8_t> compares bytes as unsigned values, a prefix first.
    std::map<DictOperator, std::vector<int32_t>> entries;
};

class TopDict : public ICanConvertToBytes {
public:
    Bytes toBytes() const override { return dict.toBytes(); }
    DICT dict;
};

class TopDictData : public ICanConvertToBytes {
public:
    Bytes toBytes() const override { return dict.toBytes(); }
    DICT dict;
};

// The Top DICT INDEX of the name-keyed layout, rebuilt from its DICT at every serialisation.
class TopDictIndex : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;
    TopDictData topDict;
};

class StringIndex : public ICanConvertToBytes {
public:
    // Returns the new string's SID; custom strings follow the 391 standard ones. No sharing.
    uint16_t addString(std::string_view text);
    Bytes toBytes() const override { return index_.toBytes(); }
    const std::vector<std::string>& strings() const { return strings_; }

private:
    INDEX index_;
    std::vector<std::string> strings_;
};

class EmptyIndex : public ICanConvertToBytes {
public:
    Bytes toBytes() const override { return index_.toBytes(); }

private:
    INDEX index_;
};

class GlobalSubrsIndex : public EmptyIndex {};

class Range1Encoding : public ICanConvertToBytes {
public:
    Range1Encoding(uint8_t first = 0, uint8_t nLeft = 0) : first(first), nLeft(nLeft) {}
    Bytes toBytes() const override { return {first, nLeft}; }
    uint8_t first, nLeft;
};

class Format1Encoding : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;
    uint8_t nRanges = 0;  // kept by the caller
    std::vector<Range1Encoding> ranges;
};

class Range1Charset : public ICanConvertToBytes {
public:
    Range1Charset(uint16_t first = 0, uint8_t nLeft = 0) : first(first), nLeft(nLeft) {}
    Bytes toBytes() const override;
    uint16_t first;
    uint8_t nLeft;
};

class Format1Charset : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;
    std::vector<Range1Charset> ranges;
};

class Charset_Range2 : public ICanConvertToBytes {
public:
    Charset_Range2(uint16_t first = 0, uint16_t nLeft = 0) : first(first), nLeft(nLeft) {}
    Bytes toBytes() const override;
    uint16_t first, nLeft;
};

class Charset_Format2 : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;
    std::vector<Charset_Range2> ranges;
};

class FDSelect_Range3 : public ICanConvertToBytes {
public:
    FDSelect_Range3(uint16_t first = 0, uint8_t fd = 0) : first(first), fd(fd) {}
    Bytes toBytes() const override;
    uint16_t first;
    uint8_t fd;
};

class FDSelect_Format3 : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;
    uint16_t nRanges = 0;  // kept by the caller
    std::vector<FDSelect_Range3> ranges;
    uint16_t sentinel = 0;  // kept by the caller
};

class CharstringIndex : public ICanConvertToBytes {
public:
    Bytes toBytes() const override;
    std::vector<Charstring> charstrings;
};

class FontDict : public ICanConvertToBytes {
public:
    Bytes toBytes() const override { return dict.toBytes(); }
    DICT dict;
};

class PrivateDict : public ICanConvertToBytes {
public:
    PrivateDict();
    void setNominalWidthX(int32_t v) { dict.setEntry(cffop::nominalWidthX, {v}); }
    Bytes toBytes() const override { return dict.toBytes(); }
    DICT dict;
};

class CffTable : public ICanConvertToBytes {
public:
    explicit CffTable(bool cidKeyed);

    // Lays the parts out and writes the offsets of the later parts into the Top DICT (and the Font
    // DICT), repeating until the offsets no longer move. Works on copies of the DICTs, so calling it
    // twice gives the same bytes.
    Bytes toBytes() const override;

    // The font bounding box gathered over the glyphs.
    void widenBox(int16_t x, int16_t y);
    bool cidKeyed() const { return cidKeyed_; }

    CffHeader header;
    NameIndex nameIndex;
    TopDictIndex topDictIndex;  // name-keyed
    TopDict topDict;            // CID-keyed
    StringIndex stringIndex;
    GlobalSubrsIndex globalSubrsIndex;
    Format1Encoding encoding;   // name-keyed
    Format1Charset charset1;    // name-keyed
    Charset_Format2 charset2;   // CID-keyed
    FDSelect_Format3 fdSelect;  // CID-keyed
    CharstringIndex charStrings;
    int16_t boxXMin = 0, boxYMin = 0, boxXMax = 0, boxYMax = 0;
    bool boxEmpty = true;
    FontDict fontDict;  // CID-keyed
    PrivateDict privateDict;

private:
    bool cidKeyed_;
};

}  // namespace svgpolish::fonts
