/*
 * Validates an sfnt directory, then rebuilds it as a WOFF header and directory in front of the
 * same table bytes. All the work happens in the constructor, in three passes: read and check the
 * input, compute the new header and entries, write everything out in file order. Sizes are summed
 * in 64 bits and narrowed to 32 only after the checks have shown that they fit. Nothing is
 * inflated, deflated or reordered, so a table's place changes by one constant shift.
 */
#include "svgpolish/fonts/otf_to_woff.h"

#include <stdexcept>

#include "svgpolish/fonts/font_bytes.h"

namespace svgpolish::fonts {
namespace {

constexpr uint32_t kOtto = 0x4F54544F;
constexpr uint32_t kWoffSignature = 0x774F4646;
// With n tables the data starts at 12 + 16n in the input and at 44 + 20n in the output, so every
// table moves by 32 + 4n bytes.
constexpr size_t kOtfHeaderSize = 12;
constexpr size_t kOtfRecordSize = 16;
constexpr size_t kWoffHeaderSize = 44;
constexpr size_t kWoffEntrySize = 20;

[[noreturn]] void truncated() { throw std::runtime_error("OTF is truncated"); }

// Works in 64 bits so that a length near the 32-bit limit rounds up to 2^32 instead of wrapping to
// 0.
uint64_t roundUp4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

struct OtfOffsetTable {
    uint32_t sfntVersion = 0;
    uint16_t numTables = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
};

struct OtfTableRecord {
    uint32_t tag = 0, checkSum = 0, offset = 0, length = 0;
};

// dataLength sums the padded lengths, not the lengths in the records: tables of 13 and 8 bytes
// give 16 + 8 = 24.
struct OtfTableRecords {
    std::vector<OtfTableRecord> records;
    uint32_t directoryLength = 0;
    uint64_t dataLength = 0;
};

struct WoffHeader {
    uint32_t signature = kWoffSignature, flavor = 0, length = 0;
    uint16_t numTables = 0, reserved = 0;
    uint32_t totalSfntSize = 0;
    uint16_t majorVersion = 1, minorVersion = 0;
    uint32_t metaOffset = 0, metaLength = 0, metaOrigLength = 0, privOffset = 0, privLength = 0;
};

struct WoffTableDirectoryEntry {
    uint32_t tag = 0, offset = 0, compLength = 0, origLength = 0, origChecksum = 0;
};

}  // namespace

OtfToWoff::OtfToWoff(std::span<const uint8_t> otf) {
    if (otf.size() < kOtfHeaderSize) truncated();
    OtfOffsetTable offsetTable;
    offsetTable.sfntVersion = readUInt32BE(otf, 0);
    offsetTable.numTables = readUInt16BE(otf, 4);
    offsetTable.searchRange = readUInt16BE(otf, 6);
    offsetTable.entrySelector = readUInt16BE(otf, 8);
    offsetTable.rangeShift = readUInt16BE(otf, 10);
    // Tested before the version, so an empty font of either kind reports the missing tables.
    if (offsetTable.numTables == 0) throw std::runtime_error("OTF contains no font tables");
    if (offsetTable.sfntVersion != kOtto) throw std::runtime_error("OTF does not contain CFF data");

    const uint64_t n = offsetTable.numTables;
    const uint64_t otfDataStart = kOtfHeaderSize + kOtfRecordSize * n;
    // Comes before the loop and the reserve, so the 16-bit table count cannot lead to reads past
    // the input.
    if (otf.size() < otfDataStart) truncated();

    OtfTableRecords records;
    records.directoryLength = static_cast<uint32_t>(kOtfRecordSize * n);
    records.records.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        const size_t at = kOtfHeaderSize + kOtfRecordSize * i;
        OtfTableRecord r;
        r.tag = readUInt32BE(otf, at);
        r.checkSum = readUInt32BE(otf, at + 4);
        r.offset = readUInt32BE(otf, at + 8);
        r.length = readUInt32BE(otf, at + 12);
        records.dataLength += roundUp4(r.length);
        records.records.push_back(r);
    }
    // The table data is copied as one block, so every table must lie inside that block.
    const uint64_t otfEnd = otfDataStart + records.dataLength;
    // The padding of the last table must be present too: one 13-byte table needs 12 + 16 + 16 = 44
    // bytes. Bytes beyond otfEnd are accepted but not copied.
    if (otf.size() < otfEnd) truncated();
    for (const OtfTableRecord& r : records.records)
        if (r.offset < otfDataStart || r.offset % 4 != 0 || uint64_t{r.offset} + r.length > otfEnd) truncated();

    const uint64_t woffDataStart = kWoffHeaderSize + kWoffEntrySize * n;
    const uint64_t woffLength = woffDataStart + records.dataLength;
    if (woffLength > UINT32_MAX) throw std::length_error("WOFF exceeds 4 GiB");

    WoffHeader header;
    header.flavor = offsetTable.sfntVersion;
    header.length = static_cast<uint32_t>(woffLength);
    header.numTables = offsetTable.numTables;
    header.totalSfntSize = static_cast<uint32_t>(otfEnd);

    std::vector<WoffTableDirectoryEntry> entries;
    entries.reserve(n);
    for (const OtfTableRecord& r : records.records) {
        WoffTableDirectoryEntry e;
        e.tag = r.tag;
        // The check above guarantees offset >= otfDataStart, so the subtraction cannot wrap. With
        // two tables, offset 44 becomes 84.
        e.offset = static_cast<uint32_t>(r.offset - otfDataStart + woffDataStart);
        e.compLength = r.length;
        // Equal compressed and original lengths are how WOFF 1.0 marks a table as stored
        // uncompressed. Both are the unpadded length.
        e.origLength = r.length;
        e.origChecksum = r.checkSum;
        entries.push_back(e);
    }

    Bytes out;
    out.reserve(woffLength);
    for (uint32_t v : {header.signature, header.flavor, header.length}) writeUInt32BE(out, v);
    writeUInt16BE(out, header.numTables);
    writeUInt16BE(out, header.reserved);
    writeUInt32BE(out, header.totalSfntSize);
    writeUInt16BE(out, header.majorVersion);
    writeUInt16BE(out, header.minorVersion);
    for (uint32_t v :
         {header.metaOffset, header.metaLength, header.metaOrigLength, header.privOffset, header.privLength})
        writeUInt32BE(out, v);
    tableDirectoryPosition_ = out.size();
    for (const WoffTableDirectoryEntry& e : entries)
        for (uint32_t v : {e.tag, e.offset, e.compLength, e.origLength, e.origChecksum}) writeUInt32BE(out, v);
    // One copy keeps the padding and the gaps between tables, which is why a single shift is right
    // for every entry.
    appendBytes(out, otf.subspan(otfDataStart, records.dataLength));

    woff_ = std::move(out);
    numTables_ = offsetTable.numTables;
}

}  // namespace svgpolish::fonts
