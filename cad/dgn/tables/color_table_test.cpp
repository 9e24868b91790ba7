// The colour table element and the colour services: the built-in palette, the 836-byte record
// with names of every length, index and RGB look-ups with the extended list, the white fix-up,
// and OdDgCmColor. The test host comes from table_test.cpp (one per program).

#include <gtest/gtest.h>

#include <vector>

#include "cadkit/stream_buf.h"
#include "database/database.h"
#include "file/filer.h"
#include "testing/dgn_test_host.h"

namespace {

using dgn::testing::errorCode;
using Bytes = std::vector<OdUInt8>;

constexpr OdUInt32 word(OdUInt32 r, OdUInt32 g, OdUInt32 b) { return r | (g << 8) | (b << 16); }

// Calls writeData directly, so the bytes are the 836 of the colour record alone, without an
// element header.
Bytes written(const OdDgColorTableImpl& table) {
    OdStreamBufPtr out = OdMemoryStream::createNew();
    table.writeData(OdDgFileFiler::createFor(out.get()).get());
    Bytes bytes(static_cast<std::size_t>(out->length()));
    out->rewind();
    out->getBytes(bytes.data(), static_cast<OdUInt32>(bytes.size()));
    return bytes;
}

OdResult readInto(OdDgColorTableImpl& table, const Bytes& bytes) {
    OdStreamBufPtr in = OdMemoryStream::createNew();
    in->putBytes(bytes.data(), static_cast<OdUInt32>(bytes.size()));
    // Writing leaves the stream at its end; without the rewind the filer would find nothing to
    // read.
    in->rewind();
    return table.readData(OdDgFileFiler::createFor(in.get()).get());
}

// A record: screen flag, background, entries 0-254 (entry i is (i, 255 - i, i / 2)), the name
// length word and 64 name bytes.
Bytes colorRecord(OdInt16 nameLength, const Bytes& nameBytes) {
    // The screen flag 0x1234 goes low byte first, followed by the background as red 9, green 8,
    // blue 7.
    Bytes b = {0x34, 0x12, 9, 8, 7};
    for (int i = 0; i < 255; ++i) {
        b.push_back(OdUInt8(i));
        b.push_back(OdUInt8(255 - i));
        b.push_back(OdUInt8(i / 2));
    }
    b.push_back(OdUInt8(nameLength));
    // The cast to unsigned comes before the shift, so a length of -1 is stored as the bytes FF FF.
    b.push_back(OdUInt8(static_cast<OdUInt16>(nameLength) >> 8));
    Bytes name = nameBytes;
    // Brings the name to the fixed field size, which makes the record 5 + 255 * 3 + 2 + 64 = 836
    // bytes.
    name.resize(64, 0);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

TEST(ColorTables, BuiltInPalette) {
    const dgn::ColorPalette& p = dgn::defaultColorPalette();
    EXPECT_EQ(p[0], word(255, 255, 255));
    EXPECT_EQ(p[3], word(255, 0, 0));
    EXPECT_EQ(p[14], word(176, 176, 176));
    EXPECT_EQ(p[15], word(0, 240, 240));
    // The eighth colour of the first band: brightness 240 gives a green of 42 + 240 / 3 = 122.
    EXPECT_EQ(p[22], word(240, 122, 0));
    EXPECT_EQ(p[31], word(0, 225, 225));  // the next band
    // Entry 239 is 15 + 16 * 14, the start of the last band, where the brightness is 240 - 15 * 14
    // = 30.
    EXPECT_EQ(p[239], word(0, 30, 30));
    EXPECT_EQ(p[253], word(30, 0, 30));
    EXPECT_EQ(p[254], word(192, 192, 192));
    EXPECT_EQ(p[255], 0u);
    // No database, or one without colour table: the built-in palette.
    EXPECT_EQ(dgn::getColorPalette(nullptr), p);
    OdDgDatabasePtr db = OdDgDatabase::create();
    EXPECT_EQ(dgn::getColorPalette(db.get()), p);
    // A new element is all black.
    OdDgColorTablePtr table = OdDgColorTable::createObject();
    for (OdUInt32 v : table->getPalette()) EXPECT_EQ(v, 0u);
}

TEST(ColorTables, RecordsRoundTripWithNamesOfEveryLength) {
    struct Case {
        OdInt16 length;
        Bytes name;
        const char* read;
    };
    const Case cases[] = {
        {0, {}, ""},
        {5, {'A', 'B', 'C', 'D', 'E'}, "ABCDE"},
        {5, {'A', 'B', 0, 'C', 'D'}, "AB"},  // ends at the first zero
        {64, Bytes(64, 'x'), nullptr},
        {70, Bytes(64, 'y'), nullptr},  // read as 64
        {-1, Bytes(64, 'z'), nullptr},  // negative reads as 64 too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes record = colorRecord(c.length, c.name);
        ASSERT_EQ(record.size(), 836u);
        OdDgColorTableImpl table;
        ASSERT_EQ(readInto(table, record), eOk);
        EXPECT_EQ(table.screenFlag, 0x1234);
        EXPECT_EQ(table.palette[255], word(9, 8, 7));
        EXPECT_EQ(table.palette[200], word(200, 55, 100));
        // A null read text stands for a name that fills the field, where only the length of 64 is
        // tested.
        if (c.read) {
            EXPECT_STREQ(table.name.c_str(), c.read);
        } else {
            EXPECT_EQ(table.name.getLength(), 64);
        }
        // Byte for byte where the name fills its length.
        if (c.length >= 0 && c.length <= 64 && (c.read == nullptr || std::string(c.read).size() == c.name.size())) {
            EXPECT_EQ(written(table), record);
        }
    }
    // Written names: 80 bytes are cut to 64 with no padding, 10 bytes padded with 54 zeros.
    for (int n : {80, 10}) {
        OdDgColorTableImpl table;
        table.name = OdAnsiString('n', n);
        const Bytes bytes = written(table);
        ASSERT_EQ(bytes.size(), 836u);
        const int kept = n > 64 ? 64 : n;
        // The length word lies at 770, after 2 flag bytes and 256 colours of 3 bytes; the name
        // starts at 772.
        EXPECT_EQ(bytes[770] | (bytes[771] << 8), kept);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[772 + i], i < kept ? 'n' : 0) << i;
    }
    // Cut short: refused.
    Bytes cut = colorRecord(3, {'a', 'b', 'c'});
    // 500 bytes end inside the palette, after entry 164, so reading must fail before it gets to
    // the name.
    cut.resize(500);
    OdDgColorTableImpl table;
    EXPECT_NE(errorCode([&] { readInto(table, cut); }), 0);
}

TEST(ColorTables, FixupColorPalette) {
    struct Case {
        OdUInt32 background;
        bool changed;
    };
    // The second background differs from white by one step of red, the third only in the top byte;
    // both must leave the palette alone.
    for (const Case& c : {Case{0x00FFFFFF, true}, Case{word(254, 255, 255), false}, Case{0x01FFFFFF, false}}) {
        dgn::ColorPalette p = dgn::defaultColorPalette();
        // A second white besides entry 0 shows that the fix-up does not stop at the first one it
        // meets.
        p[17] = 0x00FFFFFF;
        p[255] = c.background;
        EXPECT_EQ(dgn::fixupColorPalette(p), c.changed);
        EXPECT_EQ(p[0], c.changed ? 0u : 0x00FFFFFFu);
        EXPECT_EQ(p[17], c.changed ? 0u : 0x00FFFFFFu);
        EXPECT_EQ(p[255], c.background);
    }
}

TEST(ColorTables, IndexAndRgbLookups) {
    OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    db->initialize();
    OdDgColorTablePtr table = db->getColorTable(OdDg::kForWrite);
    OdArray<OdUInt32> palette;
    for (OdUInt32 i = 0; i < 256; ++i) palette.push_back(word(i, i, 0));
    // Gives one colour two indices, so the look-up below has to choose between them.
    palette[200] = palette[3];
    EXPECT_EQ(errorCode([&] {
                  OdArray<OdUInt32> few;
                  few.push_back(1);
                  table->setPalette(few);
              }),
              eInvalidInput);
    table->setPalette(palette);
    // Ends the write access before the look-ups open the same table for reading.
    table.release();
    EXPECT_EQ(dgn::getColorIndexForRGB(db.get(), word(3, 3, 0)), 3u);  // 3 wins over 200
    EXPECT_EQ(dgn::getColorRGB(db.get(), 256), 0u);                    // empty extended list
    EXPECT_FALSE(dgn::isColorIndexDefined(db.get(), 256));
    const OdUInt32 a = word(1, 2, 3), b = word(4, 5, 6);
    // Neither colour is in the palette, whose blues are all 0, so they take extended positions 0
    // and 1 and come back as 256 and 512.
    EXPECT_EQ(dgn::getColorIndexForRGB(db.get(), a), 256u);
    EXPECT_EQ(dgn::getColorIndexForRGB(db.get(), b), 512u);
    EXPECT_EQ(dgn::getColorIndexForRGB(db.get(), a), 256u);                            // no second entry
    EXPECT_EQ(dgn::getColorIndexForRGB(db.get(), 0x01000000u | word(3, 3, 0)), 768u);  // top byte counts
    EXPECT_EQ(dgn::getColorRGB(db.get(), 512), b);
    EXPECT_EQ(dgn::getColorRGB(db.get(), 512 + 0x7F), b);  // low bits ignored
    // 300 >> 8 is 1, so this index means extended position 0, the entry made for colour a.
    EXPECT_TRUE(dgn::isColorIndexDefined(db.get(), 300));
    const OdCmEntityColor c = dgn::getTrueColorForIndex(db.get(), 512);
    // The entity colour has red in bits 16-23, so the word 0x060504 comes back as 040506 under the
    // RGB marker C2.
    EXPECT_EQ(c.color(), 0xC2040506u);
    // 5000 >> 8 is 19, and position 18 has no entry: the answer is black, still marked as RGB.
    EXPECT_EQ(dgn::getTrueColorForIndex(db.get(), 5000).color(), 0xC2000000u);
    // Without a database there is no extended list to ask, while an index below 256 counts as
    // defined even then.
    EXPECT_FALSE(dgn::isColorIndexDefined(nullptr, 300));
    EXPECT_TRUE(dgn::isColorIndexDefined(nullptr, 255));
    // The palette handed out is a copy: it outlives the element.
    dgn::ColorPalette copy = dgn::getColorPalette(db.get());
    db.release();
    EXPECT_EQ(copy[7], word(7, 7, 0));
}

TEST(DgnColors, DescriptionsAndComponents) {
    OdDgCmColor c;
    EXPECT_EQ(c.getDescription(), OdString(u"BYLEVEL"));
    c.setDgnColorIndex(3);
    EXPECT_EQ(c.color(), 0xC7000003u);
    EXPECT_EQ(c.getDescription(), OdString(u"3"));
    // These components do not come from defaultColorPalette: index 3 is green here and red there.
    EXPECT_EQ(c.red(), 0);
    EXPECT_EQ(c.green(), 255);
    EXPECT_EQ(c.blue(), 0);
    const struct {
        int index;
        OdUInt8 r, g, b;
    } entries[] = {{1, 255, 0, 0},      {8, 128, 128, 128}, {11, 255, 127, 127}, {12, 204, 0, 0},
                   {13, 204, 102, 102}, {20, 255, 63, 0},   {249, 76, 38, 47},   {250, 51, 51, 51}};
    for (const auto& e : entries) {
        c.setDgnColorIndex(static_cast<OdInt16>(e.index));
        EXPECT_EQ(c.red(), e.r) << e.index;
        EXPECT_EQ(c.green(), e.g) << e.index;
        EXPECT_EQ(c.blue(), e.b) << e.index;
    }
    c.setDgnColorIndex(300);  // past the palette: black, nothing read outside it
    EXPECT_EQ(c.red() | c.green() | c.blue(), 0);
    c.setDgnColorIndex(-2);
    EXPECT_EQ(c.getDescription(), OdString(u"BYCELL"));
    // The refused index does not leave the previous colour in place: the checks below find the
    // word 0 and the description INVALID.
    EXPECT_EQ(errorCode([&] { c.setDgnColorIndex(-3); }), eInvalidInput);
    EXPECT_EQ(c.color(), 0u);
    EXPECT_EQ(c.getDescription(), OdString(u"INVALID"));
    // A single component cannot be set on the invalid colour; after setRGB the same call is
    // accepted.
    EXPECT_EQ(errorCode([&] { c.setBlue(1); }), eNotApplicable);
    c.setRGB(10, 20, 30);
    EXPECT_EQ(c.getDescription(), OdString(u"10,20,30"));
    c.setBlue(40);
    EXPECT_EQ(c.blue(), 40);
    EXPECT_TRUE(c.setNames(OdString(u"Red"), OdString(u"Basic")));
    EXPECT_EQ(c.getDescription(), OdString(u"Red"));
    // A book name without a colour name is refused, and the names set before are cleared as well.
    EXPECT_FALSE(c.setNames(OdString(), OdString(u"Basic")));
    EXPECT_TRUE(c.colorName().isEmpty());
    EXPECT_TRUE(c.bookName().isEmpty());
    c.setColorMethod(OdCmEntityColor::kNone);
    EXPECT_EQ(c.getDescription(), OdString(u"None"));
    // The cast picks construction from the base class, which must carry the colour word over
    // unchanged.
    OdDgCmColor copy(static_cast<const OdCmColorBase&>(c));
    EXPECT_EQ(copy.color(), c.color());
}

}  // namespace
