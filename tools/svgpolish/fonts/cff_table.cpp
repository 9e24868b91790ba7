/*
 * Serialises the parts of a CFF table and joins them into one byte string. Callers fill the parts,
 * and each part turns itself into bytes on request. CffTable::toBytes collects those bytes in
 * layout order, then rewrites the DICT offsets until they agree with the positions. INDEX is the
 * container beneath the name, string, Top DICT, Font DICT and charstring parts. Range counts and
 * the sentinel go out as the caller left them, so they must be set before serialising.
 */
#include "svgpolish/fonts/cff_table.h"

#include <array>
#include <stdexcept>

namespace svgpolish::fonts {

void INDEX::addItem(std::span<const uint8_t> item) {
    // Both limits are tested before anything changes, so a refused item leaves the INDEX as it
    // was. Without the first, the 16-bit count would wrap to 0.
    if (count == 0xFFFF) throw std::length_error("CFF INDEX holds at most 65535 items");
    if (uint64_t{data.size()} + item.size() + 1 > 0xFFFFFFFFu)
        throw std::length_error("CFF INDEX data exceeds 32-bit offsets");
    ++count;
    // Offsets start at 1 and number one more than the items: items of 3 and 5 bytes give 1, 4, 9.
    // Neighbouring offsets differ by the item's length.
    if (offsets.empty()) offsets.push_back(1);
    appendBytes(data, item);
    offsets.push_back(static_cast<uint32_t>(1 + data.size()));
}

void INDEX::clear() {
    count = 0;
    offsets.clear();
    data.clear();
}

Bytes INDEX::toBytes() const {
    Bytes out;
    writeUInt16BE(out, count);
    // An empty INDEX is its two count bytes alone. The return also keeps back() below from running
    // on an empty vector.
    if (count == 0) return out;
    const uint32_t last = offsets.back();
    // The last offset is the largest, so the width it needs serves for the whole array.
    const uint8_t offSize = last <= 0xFF ? 1 : last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
    out.reserve(3 + offsets.size() * offSize + data.size());
    out.push_back(offSize);
    // High byte first: with offSize 2, offset 300 goes out as 1, 44.
    for (uint32_t offset : offsets)
        for (int shift = 8 * (offSize - 1); shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(offset >> shift));
    appendBytes(out, data);
    return out;
}

Bytes CffHeader::toBytes() const { return {1, 0, 4, offSize}; }

void NameIndex::setFontName(std::string_view name) {
    if (name.size() > 127) throw std::invalid_argument("font_name is not allowed to be longer than 127 characters");
    for (char c : name) {
        switch (c) {
            case '[':
            case ']':
            case '(':
            case ')':
            case '{':
            case '}':
            case '<':
            case '>':
            case '/':
            case '%':
            case '\0':
            case ' ':
            case '\t':
            case '\r':
            case '\n':
            case '\f':
                throw std::invalid_argument(
                    "The font name cannot contain any of the following ASCII characters:  [, ], (, ), {, }, "
                    "<, >, /, %, "
                    "null (NUL), space, tab, carriage return, line feed, form feed.");
            default: break;
        }
    }
    fontName_ = std::string(name);
    // Clearing first keeps the Name INDEX at one entry however often the name is set.
    index_.clear();
    index_.addItem(stringBytes(name));
}

Bytes DICT::toBytes() const {
    Bytes out;
    auto writeEntry = [&out](const DictOperator& op, const std::vector<int32_t>& operands) {
        // In a DICT the operands come before their operator.
        for (int32_t v : operands) encodeIntegerOperand(out, v);
        appendBytes(out, op);
    };
    const auto ros = entries.find(cffop::ROS);
    if (ros != entries.end()) writeEntry(ros->first, ros->second);
    // Without a ROS entry, ros equals end(), which the iterator never matches inside the loop, so
    // nothing is skipped.
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it != ros) writeEntry(it->first, it->second);
    return out;
}

Bytes TopDictIndex::toBytes() const {
    INDEX index;
    index.addItem(topDict.toBytes());
    return index.toBytes();
}

uint16_t StringIndex::addString(std::string_view text) {
    // SIDs are 16-bit and start after the 391 standard strings.
    if (strings_.size() >= 0xFFFF - 391) throw std::length_error("CFF String INDEX is full");
    index_.addItem(stringBytes(text));
    strings_.emplace_back(text);
    // The size already includes the new string, so the first one gets 391. The guard above caps
    // the size at 65144 and thus the SID at 65534.
    return static_cast<uint16_t>(390 + strings_.size());
}

Bytes Format1Encoding::toBytes() const {
    // The count comes from nRanges, not from ranges.size(); if the two differ, a reader misjudges
    // where the encoding ends.
    Bytes out{1, nRanges};
    for (const Range1Encoding& r : ranges) appendBytes(out, r.toBytes());
    return out;
}

Bytes Range1Charset::toBytes() const {
    Bytes out;
    writeUInt16BE(out, first);
    writeUInt8(out, nLeft);
    return out;
}

Bytes Format1Charset::toBytes() const {
    // This format stores no range count: a reader stops once the ranges cover the glyphs after
    // .notdef. A range covers nLeft + 1 glyphs, so nLeft 9 spans ten.
    Bytes out{1};
    for (const Range1Charset& r : ranges) appendBytes(out, r.toBytes());
    return out;
}

Bytes Charset_Range2::toBytes() const {
    Bytes out;
    writeUInt16BE(out, first);
    writeUInt16BE(out, nLeft);
    return out;
}

Bytes Charset_Format2::toBytes() const {
    Bytes out{2};
    for (const Charset_Range2& r : ranges) appendBytes(out, r.toBytes());
    return out;
}

Bytes FDSelect_Range3::toBytes() const {
    Bytes out;
    writeUInt16BE(out, first);
    writeUInt8(out, fd);
    return out;
}

Bytes FDSelect_Format3::toBytes() const {
    Bytes out{3};
    writeUInt16BE(out, nRanges);
    for (const FDSelect_Range3& r : ranges) appendBytes(out, r.toBytes());
    // The sentinel ends the last range, so it has to be one past the last glyph index, which is
    // the glyph count.
    writeUInt16BE(out, sentinel);
    return out;
}

Bytes CharstringIndex::toBytes() const {
    INDEX index;
    // A charstring writes its width relative to the nominal width it holds now. That value must be
    // set beforehand and match nominalWidthX in the Private DICT, or readers compute wrong
    // advances.
    for (const Charstring& c : charstrings) index.addItem(c.toBytes());
    return index.toBytes();
}

PrivateDict::PrivateDict() {
    dict.setEntry(cffop::defaultWidthX, {0});
    dict.setEntry(cffop::nominalWidthX, {0});
}

CffTable::CffTable(bool cidKeyed) : cidKeyed_(cidKeyed) { header.offSize = cidKeyed ? 4 : 1; }

// The first point sets all four edges, so the box does not stretch to the origin. It also makes
// min <= max hold, which the else-if pairs rely on. toBytes does not read this box.
void CffTable::widenBox(int16_t x, int16_t y) {
    if (boxEmpty) {
        boxXMin = boxXMax = x;
        boxYMin = boxYMax = y;
        boxEmpty = false;
        return;
    }
    if (x < boxXMin)
        boxXMin = x;
    else if (x > boxXMax)
        boxXMax = x;
    if (y < boxYMin)
        boxYMin = y;
    else if (y > boxYMax)
        boxYMax = y;
}

Bytes CffTable::toBytes() const {
    // Working copies of the DICTs that receive the offsets.
    TopDict top = topDict;
    TopDictIndex nameKeyedTop = topDictIndex;
    FontDict font = fontDict;

    // Both lambdas capture by reference, so calling them again after setEntry picks up the new
    // offsets.
    auto topIndexBytes = [&] {
        if (!cidKeyed_) return nameKeyedTop.toBytes();
        INDEX index;
        index.addItem(top.toBytes());
        return index.toBytes();
    };
    auto fontDictIndexBytes = [&] {
        INDEX index;
        index.addItem(font.toBytes());
        return index.toBytes();
    };

    // Parts in layout order. CID-keyed: header, Name, Top DICT, String, Global Subr, charset,
    // FDSelect, CharStrings, Font DICT INDEX, Private. Name-keyed: header, Name, Top DICT, String,
    // Global Subr, Encoding, charset, CharStrings, Private.
    std::vector<Bytes> parts;
    parts.push_back(header.toBytes());
    parts.push_back(nameIndex.toBytes());
    parts.push_back(topIndexBytes());
    parts.push_back(stringIndex.toBytes());
    parts.push_back(globalSubrsIndex.toBytes());
    if (cidKeyed_) {
        parts.push_back(charset2.toBytes());
        parts.push_back(fdSelect.toBytes());
        parts.push_back(charStrings.toBytes());
        parts.push_back(fontDictIndexBytes());
    } else {
        parts.push_back(encoding.toBytes());
        parts.push_back(charset1.toBytes());
        parts.push_back(charStrings.toBytes());
    }
    // Private must stay last: its length is read from parts.back() below.
    parts.push_back(privateDict.toBytes());
    constexpr size_t kTopPart = 2;
    constexpr size_t kFontDictPart = 8;  // CID-keyed only

    // The position of every part after the Global Subr INDEX, in layout order.
    auto positions = [&] {
        std::vector<int32_t> pos;
        int64_t at = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i >= 5) pos.push_back(static_cast<int32_t>(at));
            at += static_cast<int64_t>(parts[i].size());
        }
        // The sum is 64-bit and cannot wrap before this test; positions narrowed too far are
        // discarded by the throw.
        if (at > INT32_MAX) throw std::length_error("CFF table exceeds 2 GiB");
        return pos;
    };

    // The offsets are operands of variable length inside the Top DICT, so writing them can move
    // the parts behind it. Offsets only grow from pass to pass, so this settles.
    const int32_t privateLength = static_cast<int32_t>(parts.back().size());
    // Zeros match no real position, since the header comes first, so at least one pass writes
    // offsets.
    std::vector<int32_t> previous(parts.size() - 5, 0);
    for (;;) {
        const std::vector<int32_t> current = positions();
        // Equal positions mean the DICTs already hold the offsets of the current layout. If an
        // offset goes from 107 to 108, its operand grows from one byte to two, the later parts
        // shift, and another pass is needed.
        if (current == previous) break;
        if (cidKeyed_) {
            top.dict.setEntry(cffop::charset, {current[0]});
            top.dict.setEntry(cffop::FDSelect, {current[1]});
            top.dict.setEntry(cffop::CharStrings, {current[2]});
            top.dict.setEntry(cffop::FDArray, {current[3]});
            // Private takes its length first, then its offset. The Font DICT lies ahead of
            // Private, so its own growth can move that offset too.
            font.dict.setEntry(cffop::Private, {privateLength, current[4]});
            parts[kTopPart] = topIndexBytes();
            parts[kFontDictPart] = fontDictIndexBytes();
        } else {
            DICT& dict = nameKeyedTop.topDict.dict;
            dict.setEntry(cffop::Encoding, {current[0]});
            dict.setEntry(cffop::charset, {current[1]});
            dict.setEntry(cffop::CharStrings, {current[2]});
            dict.setEntry(cffop::Private, {privateLength, current[3]});
            parts[kTopPart] = topIndexBytes();
        }
        previous = current;
    }

    Bytes out;
    size_t total = 0;
    for (const Bytes& p : parts) total += p.size();
    out.reserve(total);
    for (const Bytes& p : parts) appendBytes(out, p);
    return out;
}

}  // namespace svgpolish::fonts
