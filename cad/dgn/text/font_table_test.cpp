// The font table: look-ups by number and by name (the table's records, transient resource font
// records from the process's map, nothing), adding shape and TrueType fonts and the refusals,
// the number ranges, and a record's body read and written.

#include <gtest/gtest.h>

#include "cadkit/stream_buf.h"
#include "database/database.h"
#include "file/filer.h"
#include "text/font_table.h"
#include "text/text_testing.h"

namespace {

// Initialising this at namespace scope calls textEnvironment() as the program starts, before a
// test body can run.
dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using dgn::testing::errorCode;

// The record is in no table yet. Its type decides the number range the font table's add() picks
// from, and its number is left for add() to assign.
OdDgFontTableRecordPtr newFont(const char16_t* name, OdUInt32 type) {
    OdDgFontTableRecordPtr record = OdDgFontTableRecord::createObject();
    record->setName(name);
    record->setType(type);
    return record;
}

// gtest makes a new fixture for each test, so each starts with its own database and table and
// numbering begins again at 512 and 1024.
class FontTable : public ::testing::Test {
protected:
    void SetUp() override {
        dgn::testing::buildProcessMap();
        db_ = dgn::testing::textServices().createDatabase();
        table_ = db_->getFontTable(OdDg::kForWrite);
        ASSERT_TRUE(table_);
    }
    // Goes through the font table's own add(), which writes the number into the record; it is read
    // back afterwards. Tests that need a fixed number call OdDgTable::add() instead.
    OdUInt32 add(const char16_t* name, OdUInt32 type) {
        OdDgFontTableRecordPtr record = newFont(name, type);
        table_->add(record.get());
        return record->getNumber();
    }
    // Declared before table_, so it is destroyed after it: the table pointer lets go before the
    // database pointer does.
    OdDgDatabasePtr db_;
    OdDgFontTablePtr table_;
};

TEST_F(FontTable, LooksUpByNumberAndByName) {
    EXPECT_EQ(add(u"Serif", dgn::kFontTypeTrueType), 1024u);
    EXPECT_EQ(add(u"simplex", dgn::kFontTypeShx), 512u);
    struct Case {
        const char* what;
        std::function<OdDgFontTableRecordPtr()> lookUp;
        bool found;
        OdUInt32 number;
        const char16_t* name;
        OdUInt32 type;
        bool transient;  // no element id
    };
    // Names follow two rules. "fill_demo" finds the resource font FILL_DEMO in spite of its case,
    // and the record then carries the spelling asked for; "SERIF" does not find the table's
    // "Serif". A look-up by number gives the resource font's own spelling.
    const Case cases[] = {
        {"a number in the table", [&] { return table_->getRecordByNumber(1024); }, true, 1024, u"Serif", 2, false},
        {"a resource number", [&] { return table_->getRecordByNumber(7); }, true, 7, u"FILL_DEMO", 5, true},
        {"the built-in font", [&] { return table_->getRecordByNumber(127); }, true, 127, u"CHAR_FAST_FONT", 5, true},
        {"a free resource number", [&] { return table_->getRecordByNumber(8); }, false, 0, u"", 0, false},
        {"a number of no font", [&] { return table_->getRecordByNumber(300); }, false, 0, u"", 0, false},
        {"number 256", [&] { return table_->getRecordByNumber(256); }, false, 0, u"", 0, false},
        {"a resource name in another case", [&] { return table_->getRecordByName(u"fill_demo"); }, true, 7,
         u"fill_demo", 5, true},
        {"a resource name", [&] { return table_->getRecordByName(u"STROKE_LATER"); }, true, 3, u"STROKE_LATER", 5,
         true},
        {"a table name", [&] { return table_->getRecordByName(u"Serif"); }, true, 1024, u"Serif", 2, false},
        {"a table name in another case", [&] { return table_->getRecordByName(u"SERIF"); }, false, 0, u"", 0, false},
        {"an unknown name", [&] { return table_->getRecordByName(u"Nothing"); }, false, 0, u"", 0, false},
        {"the empty name", [&] { return table_->getRecordByName(u""); }, false, 0, u"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgFontTableRecordPtr r = c.lookUp();
        // Compared before the record is used, so a wrong miss ends the test here instead of
        // dereferencing null.
        ASSERT_EQ(bool(r), c.found);
        if (!r) continue;
        EXPECT_EQ(r->getNumber(), c.number);
        EXPECT_EQ(r->getName(), OdString(c.name));
        EXPECT_EQ(r->getType(), c.type);
        // A record made for a resource font has a null element id; one entered in the table has a
        // real one.
        EXPECT_EQ(r->elementId().isNull(), c.transient);
    }
    // Two look-ups make two transient records.
    EXPECT_NE(table_->getRecordByNumber(7).get(), table_->getRecordByNumber(7).get());
}

TEST_F(FontTable, ARecordOfTheTableIsServedBeforeTheResourceFont) {
    // A design may list a resource number; its record wins the number, never a resource name.
    OdDgFontTableRecordPtr listed = OdDgFontTableRecord::createObject();
    listed->setName(u"fill_demo");
    dynamic_cast<CDGFont*>(listed->impl())->setNumber(7);
    // The qualified call skips the font table's numbering, so the record keeps number 7. The same
    // record passed to table_->add() would have its number replaced.
    table_->OdDgTable::add(listed.get());
    OdDgFontTableRecordPtr byNumber = table_->getRecordByNumber(7);
    ASSERT_TRUE(byNumber);
    EXPECT_FALSE(byNumber->elementId().isNull());
    // The table now holds a record of exactly this name, yet the null element id shows that the
    // resource font answered.
    OdDgFontTableRecordPtr byName = table_->getRecordByName(u"fill_demo");
    ASSERT_TRUE(byName);
    EXPECT_TRUE(byName->elementId().isNull());
}

TEST_F(FontTable, AddNumbersEachTypeInItsRangeAndRefuses) {
    // Records entered with their own numbers (as a design lists them): 1024 and 1026.
    for (const auto& [name, number] : {std::pair<const char16_t*, OdUInt32>{u"A", 1024}, {u"C", 1026}}) {
        OdDgFontTableRecordPtr listed = newFont(name, dgn::kFontTypeTrueType);
        dynamic_cast<CDGFont*>(listed->impl())->setNumber(number);
        table_->OdDgTable::add(listed.get());
    }
    // The lowest free number of the range is given: with 1024 and 1026 taken, B fills the gap at
    // 1025 and D goes on to 1027.
    EXPECT_EQ(add(u"B", dgn::kFontTypeTrueType), 1025u);
    EXPECT_EQ(add(u"D", dgn::kFontTypeTrueType), 1027u);
    EXPECT_EQ(add(u"S", dgn::kFontTypeShx), 512u);
    // An erased record leaves the table, and its number comes free.
    table_->getAt(OdUInt32(1027)).openElement(OdDg::kForWrite)->erase();
    // Numbers are not handed out from a running counter, or this would be 1028.
    EXPECT_EQ(add(u"E", dgn::kFontTypeTrueType), 1027u);
    // The number set before adding is replaced.
    OdDgFontTableRecordPtr preset = newFont(u"T", dgn::kFontTypeShx);
    dynamic_cast<CDGFont*>(preset->impl())->setNumber(900);
    table_->add(preset.get());
    // 900 is a valid, free shape number and is still not kept; S holds 512, so the next is 513.
    EXPECT_EQ(preset->getNumber(), 513u);

    struct Refusal {
        const char* what;
        OdDgFontTableRecordPtr record;
        int code;
    };
    // The last case asks for a shape font while "A" is a TrueType font in the table: a name must
    // be unique across the types, not just within one range.
    const Refusal refusals[] = {
        {"a resource font", newFont(u"R", dgn::kFontTypeRsc), 31},
        {"no type", newFont(u"N", dgn::kFontTypeUnknown), 5},
        {"an empty name", newFont(u"", dgn::kFontTypeTrueType), 106},
        {"a name the table has", newFont(u"A", dgn::kFontTypeShx), 104},
    };
    // Taken after the successful adds, so the comparison below shows that no refusal left a record
    // behind.
    const OdUInt32 before = OdUInt32(table_->recordIds().size());
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(errorCode([&] { table_->add(r.record.get()); }), r.code);
        EXPECT_TRUE(r.record->elementId().isNull());
    }
    EXPECT_EQ(OdUInt32(table_->recordIds().size()), before);
    // Another class.
    OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
    EXPECT_EQ(errorCode([&] { table_->add(level.get()); }), 63);
}

TEST_F(FontTable, AFullRangeIsError5) {
    for (OdUInt32 i = 512; i <= 1023; ++i) {
        // Each record needs a name of its own, since a repeated one is refused with 104 before the
        // range could fill.
        OdString name;
        name.format(u"shape%u", unsigned(i));
        OdDgFontTableRecordPtr r = newFont(name.c_str(), dgn::kFontTypeShx);
        table_->add(r.get());
        ASSERT_EQ(r->getNumber(), i);
    }
    // 512 to 1023 is 512 records; the 513th finds no free number and gets the same code as a
    // record without a type.
    EXPECT_EQ(errorCode([&] { add(u"one too many", dgn::kFontTypeShx); }), 5);
    // A full shape range leaves the TrueType range usable.
    EXPECT_EQ(add(u"still room", dgn::kFontTypeTrueType), 1024u);
}

TEST(FontNumbers, RangesAndTheTypeARecordReads) {
    EXPECT_TRUE(isRscFontNumber(0));
    EXPECT_TRUE(isRscFontNumber(255));
    EXPECT_FALSE(isRscFontNumber(256));
    EXPECT_FALSE(isShxFontNumber(511));
    EXPECT_TRUE(isShxFontNumber(512));
    EXPECT_TRUE(isShxFontNumber(1023));
    EXPECT_FALSE(isShxFontNumber(1024));
    EXPECT_EQ(getRscFontShxName(3), OdString());
    // Both edges of each range are here. 256 to 511 belongs to no type, and 65535 is left out
    // although 65534 still reads as TrueType.
    const std::pair<OdUInt32, OdUInt32> types[] = {{0, 5},   {255, 5},  {256, 0},  {300, 0},   {511, 0},
                                                   {512, 1}, {1023, 1}, {1024, 2}, {65534, 2}, {65535, 0}};
    for (const auto& [number, type] : types) {
        CDGFont f;
        f.setNumber(number);
        f.setTypeFromNumber();
        EXPECT_EQ(f.getType(), type) << number;
    }
}

}  // namespace

namespace {

std::vector<OdUInt8> written(const CDGFont& f) {
    OdStreamBufPtr out = OdMemoryStream::createNew();
    OdDgFileFilerPtr writer = OdDgFileFiler::createFor(out.get());
    f.writeData(writer.get());
    std::vector<OdUInt8> bytes(static_cast<std::size_t>(out->length()));
    out->rewind();
    // An empty vector's data() may be null, so nothing is read into it.
    if (!bytes.empty()) out->getBytes(bytes.data(), static_cast<OdUInt32>(bytes.size()));
    return bytes;
}

TEST(FontRecordBody, ReadAndWritten) {
    struct Case {
        std::vector<OdUInt8> stored;
        const char16_t* name;
        OdUInt32 number, type;
        std::vector<OdUInt8> rewritten;  // empty: as stored
    };
    // The number stands low byte first at offset 8 (0x00, 0x04 is 1024), the name's length in
    // bytes at offset 12, and the name's 16-bit units follow. The eight bytes in front must come
    // back as they were stored, as the first case shows with its 1 and 2.
    const Case cases[] = {
        // "Abc": 3 units, length 6.
        {{1, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x04, 0, 0, 6, 0, 'A', 0, 'b', 0, 'c', 0}, u"Abc", 1024, 2, {}},
        // A zero unit ends the name early; written back at its own length.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x03, 0, 0, 6, 0, 'x', 0, 0, 0, 'y', 0},
         u"x",
         1023,
         1,
         {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x03, 0, 0, 2, 0, 'x', 0}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 0, 0}, u"", 300, 0, {}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, u"", 65535, 0, {}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x00, 0, 0, 0, 0}, u"", 7, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        OdStreamBufPtr in = OdMemoryStream::createNew();
        in->putBytes(c.stored.data(), static_cast<OdUInt32>(c.stored.size()));
        // Writing leaves the stream at its end; the filer has to start at the first byte.
        in->rewind();
        OdDgFileFilerPtr reader = OdDgFileFiler::createFor(in.get());
        CDGFont f;
        EXPECT_EQ(f.readData(reader.get()), eOk);
        EXPECT_EQ(f.getName(), OdString(c.name));
        EXPECT_EQ(f.getNumber(), c.number);
        EXPECT_EQ(f.getEntryId(), c.number);
        // The type follows from the number: 7 reads as 5, 1023 as 1, while 300 and 65535 give 0.
        EXPECT_EQ(f.getType(), c.type);
        // The early-ended name makes the body shorter: 14 + 6 = 20 bytes are read, 14 + 2 = 16 are
        // written.
        EXPECT_EQ(written(f), c.rewritten.empty() ? c.stored : c.rewritten);
    }
    // A cut name is an error of the stream, not a shorter name.
    const std::vector<OdUInt8> cut = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0, 0, 6, 0, 'A', 0};
    OdStreamBufPtr in = OdMemoryStream::createNew();
    in->putBytes(cut.data(), static_cast<OdUInt32>(cut.size()));
    in->rewind();
    OdDgFileFilerPtr reader = OdDgFileFiler::createFor(in.get());
    CDGFont f;
    // Only the fact of an error is checked; which code the stream raises is left open.
    EXPECT_NE(errorCode([&] { f.readData(reader.get()); }), 0);
}

}  // namespace
