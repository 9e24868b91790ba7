/*
 * Pins the serialized tables to literal bytes, sizes and orderings, so that a change of layout
 * shows up without a font reader. The first test covers the checksum and padding helpers on which
 * the font builder relies. The others fill one table each and compare its bytes or records with
 * values worked out by hand.
 */
#include "svgpolish/fonts/sfnt_tables.h"

#include <gtest/gtest.h>

namespace svgpolish::fonts {
namespace {

TEST(FontBytes, ChecksumAndPadding) {
    // An incomplete last word counts as if filled with zeros, so padding a table does not change
    // its checksum.
    EXPECT_EQ(tableChecksum(Bytes{1, 2, 3}), 0x01020300u);
    EXPECT_EQ(tableChecksum(Bytes{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}), 0u);  // wraps modulo 2^32
    EXPECT_EQ(tableChecksum(Bytes{}), 0u);

    Bytes eight(8, 7), five(5, 7);
    padTo4(eight);
    padTo4(five);
    EXPECT_EQ(eight.size(), 8u);
    EXPECT_EQ(five, (Bytes{7, 7, 7, 7, 7, 0, 0, 0}));
}

TEST(SfntTables, OffsetTableSearchFields) {
    struct Case {
        uint16_t n, searchRange, entrySelector, rangeShift;
    };
    // Nine lies between powers of two, eight is one exactly and leaves no rangeShift, and one is
    // the smallest count allowed. Every value fits in the low byte, so the high bytes are written
    // as 0.
    for (const Case& c : {Case{9, 128, 3, 16}, Case{8, 128, 3, 0}, Case{1, 16, 0, 0}}) {
        OffsetTable table;
        table.setNumTables(c.n);
        EXPECT_EQ(table.toBytes(),
                  (Bytes{'O', 'T', 'T', 'O', 0, static_cast<uint8_t>(c.n), 0, static_cast<uint8_t>(c.searchRange), 0,
                         static_cast<uint8_t>(c.entrySelector), 0, static_cast<uint8_t>(c.rangeShift)}))
            << c.n;
    }
}

TEST(SfntTables, NamingTableRecordsAndStorage) {
    Format0NamingTable table;
    table.addName(1, "ab");
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.stringOffset, 30);
    // The language bytes 4, 9 are 0x0409 = 1033. The Windows string starts at storage offset 2,
    // after the two Macintosh bytes.
    const Bytes expected{0,   0,   0, 2,   0, 30,                    // format, count, stringOffset
                         0,   1,   0, 0,   0, 0,  0, 1, 0, 2, 0, 0,  // Macintosh record
                         0,   3,   0, 1,   4, 9,  0, 1, 0, 4, 0, 2,  // Windows record, English (US)
                         'a', 'b', 0, 'a', 0, 'b'};
    EXPECT_EQ(table.toBytes(), expected);

    // Records sort by platform then name id; offsets keep pointing at the strings in added order.
    Format0NamingTable sorted;
    sorted.addName(6, "x");
    sorted.addName(1, "yz");
    ASSERT_EQ(sorted.records.size(), 4u);
    const std::vector<std::array<uint16_t, 4>> got = {
        {sorted.records[0].platformID, sorted.records[0].nameID, sorted.records[0].length, sorted.records[0].offset},
        {sorted.records[1].platformID, sorted.records[1].nameID, sorted.records[1].length, sorted.records[1].offset},
        {sorted.records[2].platformID, sorted.records[2].nameID, sorted.records[2].length, sorted.records[2].offset},
        {sorted.records[3].platformID, sorted.records[3].nameID, sorted.records[3].length, sorted.records[3].offset}};
    // Storage holds "x" at 0, its wide copy at 1, "yz" at 3 and its wide copy at 5. Each row is
    // platform, name id, length, offset.
    const std::vector<std::array<uint16_t, 4>> want = {{1, 1, 2, 3}, {1, 6, 1, 0}, {3, 1, 4, 5}, {3, 6, 2, 1}};
    EXPECT_EQ(got, want);
}

TEST(SfntTables, DirectorySortsByTagBytes) {
    TableDirectory directory;
    // Added out of order, with a space, a slash and both letter cases among the tags.
    for (const char* tag : {"head", "CFF ", "cmap", "OS/2"}) directory.addRecord(TableRecord(tag, 0, 0, 0));
    const Bytes bytes = directory.toBytes();
    ASSERT_EQ(bytes.size(), 64u);
    std::string tags;
    // Records are 16 bytes long and begin with the tag.
    for (size_t i = 0; i < bytes.size(); i += 16)
        tags += std::string(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + 4) + ",";
    EXPECT_EQ(tags, "CFF ,OS/2,cmap,head,");
}

TEST(SfntTables, FixedSizes) {
    EXPECT_EQ(head().toBytes().size(), 54u);
    EXPECT_EQ(hhea().toBytes().size(), 36u);
    EXPECT_EQ(maxp().toBytes().size(), 6u);
    EXPECT_EQ(os2().toBytes().size(), 96u);
    EXPECT_EQ(post().toBytes().size(), 32u);
    // Header 4, encoding record 8 and subtable 32 bytes, matching the record offset of 12 and the
    // stored length of 32.
    EXPECT_EQ(CmapForCffStandardEncoding(126).toBytes().size(), 44u);
}

}  // namespace
}  // namespace svgpolish::fonts
