/*
 * Compares the CFF building blocks with bytes written out by hand: number operands, INDEX, DICT,
 * header, names and strings. The tests build small parts, serialise them and check the result,
 * mostly as whole byte strings. Refused names are checked by exception type, message and the state
 * left behind.
 */
#include "svgpolish/fonts/cff_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace svgpolish::fonts {
namespace {

TEST(CffOperands, ShortestForms) {
    struct Case {
        int32_t v;
        Bytes bytes;
    };
    // The values sit on both sides of each length step: 107 and 108 go from one byte to two, 1131
    // and 1132 from two to three, 32767 and 32768 from three to five. The negatives do the same.
    const std::vector<Case> cases = {
        {0, {0x8B}},
        {107, {0xF6}},
        {108, {0xF7, 0x00}},
        {1131, {0xFA, 0xFF}},
        {1132, {0x1C, 0x04, 0x6C}},
        {-107, {0x20}},
        {-108, {0xFB, 0x00}},
        {-1131, {0xFE, 0xFF}},
        {-1132, {0x1C, 0xFB, 0x94}},
        {32767, {0x1C, 0x7F, 0xFF}},
        {-32768, {0x1C, 0x80, 0x00}},
        {32768, {0x1D, 0x00, 0x00, 0x80, 0x00}},
        {-32769, {0x1D, 0xFF, 0xFF, 0x7F, 0xFF}},
    };
    for (const Case& c : cases) {
        Bytes out;
        encodeIntegerOperand(out, c.v);
        EXPECT_EQ(out, c.bytes) << c.v;
        // Outside this range the cast to int16_t would change the value.
        if (c.v >= -32768 && c.v <= 32767) {
            Bytes shortForm;
            encodeShortIntegerOperand(shortForm, static_cast<int16_t>(c.v));
            EXPECT_EQ(shortForm, c.bytes) << c.v;
        }
    }
}

TEST(CffIndex, LayoutAndOffsetSize) {
    EXPECT_EQ(INDEX().toBytes(), (Bytes{0, 0}));
    INDEX oneEmpty;
    // One empty item is not the same as no item: count 1, offset size 1, then the offsets 1 and 1.
    oneEmpty.addItem(Bytes{});
    EXPECT_EQ(oneEmpty.toBytes(), (Bytes{0, 1, 1, 1, 1}));

    // The offset size follows the last offset (1 + data length).
    struct Case {
        size_t dataLength;
        uint8_t offSize;
    };
    for (const Case& c : {Case{254, 1}, Case{255, 2}, Case{65535, 3}, Case{16777215, 4}}) {
        INDEX index;
        index.addItem(Bytes(c.dataLength, 0));
        const Bytes bytes = index.toBytes();
        EXPECT_EQ(bytes[2], c.offSize) << c.dataLength;
        // Three bytes for count and offset size, two offsets for the single item, then the data.
        EXPECT_EQ(bytes.size(), 3 + 2u * c.offSize + c.dataLength);
    }
}

TEST(CffDict, OrderAndPrivateDefaults) {
    PrivateDict priv;
    EXPECT_EQ(priv.toBytes(), (Bytes{0x8B, 0x14, 0x8B, 0x15}));
    // Replaces the default 0: 500 - 108 = 392 gives 0xF8, 0x88.
    priv.setNominalWidthX(500);
    EXPECT_EQ(priv.toBytes(), (Bytes{0x8B, 0x14, 0xF8, 0x88, 0x15}));

    // ROS opens a CIDFont's Top DICT whatever its operator order.
    DICT dict;
    dict.setEntry(cffop::CIDCount, {35});
    dict.setEntry(cffop::FontBBox, {0, 0, 0, 0});
    dict.setEntry(cffop::ROS, {391, 392, 0});
    // 391 - 108 = 283 gives 0xF8, 0x1B. FontBBox (5) precedes CIDCount (12 34) because keys
    // compare by first byte.
    EXPECT_EQ(dict.toBytes(), (Bytes{0xF8, 0x1B, 0xF8, 0x1C, 0x8B, 12, 30, 0x8B, 0x8B, 0x8B, 0x8B, 5, 0xAE, 12, 34}));
}

TEST(CffTableParts, HeaderNamesAndStrings) {
    EXPECT_EQ(CffTable(false).header.toBytes(), (Bytes{1, 0, 4, 1}));
    EXPECT_EQ(CffTable(true).header.toBytes(), (Bytes{1, 0, 4, 4}));

    StringIndex strings;
    EXPECT_EQ(strings.addString("Adobe"), 391);
    EXPECT_EQ(strings.addString("Adobe"), 392);  // no sharing

    NameIndex names;
    names.setFontName(std::string(127, 'a'));
    // The handler checks the message, then rethrows so that EXPECT_THROW still sees the exception.
    EXPECT_THROW(
        try { names.setFontName(std::string(128, 'a')); } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "font_name is not allowed to be longer than 127 characters");
            throw;
        },
        std::invalid_argument);
    for (const char* bad : {"a b", "50%", "x/y", "tab\there"}) {
        EXPECT_THROW(
            try { names.setFontName(bad); } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(),
                             "The font name cannot contain any of the following ASCII characters:  [, ], (, ), {, }, "
                             "<, >, /, %, null (NUL), space, tab, carriage return, line feed, form feed.");
                throw;
            },
            std::invalid_argument)
            << bad;
    }
    EXPECT_EQ(names.fontName(), std::string(127, 'a'));  // a refused name leaves the index as it was
    // An empty name is accepted, and the count of 1 shows that it replaced the earlier one.
    names.setFontName("");
    EXPECT_EQ(names.toBytes(), (Bytes{0, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace svgpolish::fonts
