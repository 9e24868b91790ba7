// The table containers: how each table starts, look-ups by entry id and name, the raw body read
// and written through a filer, the common add and its refusals, and the element collections.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cadkit/stream_buf.h"
#include "database/database.h"
#include "file/filer.h"
#include "module/classes.h"
#include "classes/element_class_registry.h"
#include "testing/dgn_test_host.h"

namespace {

// Runs during static initialisation, so gtest knows the environment before it starts the first
// test. gtest takes ownership of the object, and the pointer must not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

using dgn::testing::errorCode;

// Reaches the implementation behind a public table, for what the public class does not offer:
// header, raw body and held components. Null when the implementation is no ETable; the element
// must outlive the returned pointer.
ETable* tableOf(const OdDgElementPtr& t) { return dynamic_cast<ETable*>(t->impl()); }

TEST(Tables, HowEachTableStarts) {
    struct Case {
        OdDgElementPtr table;
        const char16_t* className;
        OdUInt32 kind;
        OdUInt16 flagsSet;  // of 0x0400, 0x1000, 0x4000
        OdUInt32 bodyBytes;
    };
    const Case cases[] = {
        {OdDgLevelTable::createObject(), u"OdDgLevelTable", 1, 0, 0},
        {OdDgFontTable::createObject(), u"OdDgFontTable", 2, 0x0400, 4},
        {OdDgTextStyleTable::createObject(), u"OdDgTextStyleTable", 3, 0x0400, 4},
        {OdDgLevelFilterTable::createObject(), u"OdDgLevelFilterTable", 4, 0x4400, 0},
        {OdDgDimStyleTable::createObject(), u"OdDgDimStyleTable", 5, 0, 28},
        {OdDgMultilineStyleTable::createObject(), u"OdDgMultilineStyleTable", 6, 0x0400, 0},
        {OdDgLineStyleTable::createObject(), u"OdDgLineStyleTable", 7, 0, 4},
        {OdDgLineStyleDefTable::createObject(), u"OdDgLineStyleDefTable", 8, 0, 4},
        {OdDgDictionaryTable::createObject(), u"OdDgDictionaryTable", 9, 0, 0},
        {OdDgRegAppTable::createObject(), u"OdDgRegAppTable", 10, 0, 0},
        {OdDgMaterialTable::createObject(), u"OdDgMaterialTable", 18, 0, 28},
        {OdDgLevelMaskIndexTable::createObject(), u"OdDgLevelMaskIndexTable", 19, 0, 0},
    };
    for (const Case& c : cases) {
        // Names the table in a failure message, since all the rows share the same expectations.
        SCOPED_TRACE(OdString(c.className).toUtf8());
        ASSERT_TRUE(c.table);
        EXPECT_EQ(c.table->isA()->name(), OdString(c.className));
        EXPECT_EQ(c.table->getElementType(), 96u);
        // The kind is kept twice, as element subtype and as header level, and both have to agree
        // for a table to be recognised as its class.
        EXPECT_EQ(c.table->getElementSubType(), c.kind);
        const ETable* t = tableOf(c.table);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->header().level, c.kind);
        // 0x5400 is 0x0400, 0x1000 and 0x4000 together, the bits the ETable constructor clears.
        // Whatever is left was set by the concrete table: 0x4400 for level filters, 0 for
        // dimension styles.
        EXPECT_EQ(t->header().flags & 0x5400, c.flagsSet);
        EXPECT_NE(t->header().flags & 0x2000, 0);  // complex
        // Stops the test on a wrong size, as the loop below would otherwise index past the end of
        // the body.
        ASSERT_EQ(t->unknownData.size(), static_cast<int>(c.bodyBytes));
        for (OdUInt32 i = 0; i < c.bodyBytes; ++i) EXPECT_EQ(t->unknownData[static_cast<int>(i)], 0);
        // The registry makes the same class for the pair.
        OdRxClass* cls = dgn::getElementClassRegistry()->findClass(96, c.kind);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->name(), OdString(c.className));
    }
    // These fields belong to the level filter implementation and not to ETable, so the loop over
    // the tables cannot check them.
    OdDgLevelFilterTablePtr filterTable = OdDgLevelFilterTable::createObject();
    auto* filter = dynamic_cast<OdDgLevelFilterTableImpl*>(filterTable->impl());
    EXPECT_EQ(filter->recordWord, -1);
    EXPECT_EQ(filter->recordShort, 1);
    EXPECT_TRUE(filter->memberDefinitions.empty());
    EXPECT_EQ(filter->nextMemberId, 1);
}

// The level table stands for any table: its records go through the common add (OdDgTable::add),
// not the level table's own, which renumbers and checks names.
class TableLookups : public ::testing::Test {
protected:
    // Each test gets a new database, so counts and entry ids do not carry over. The table is
    // opened for write because the common add asserts it.
    void SetUp() override {
        db = OdDgDatabase::create();
        table = db->getLevelTable(OdDg::kForWrite);
    }
    // Gives the record its name and entry id through the implementation before it joins the table,
    // then returns the id it received on joining. Without a record passed in, a level record is
    // made.
    OdDgElementId add(const char16_t* name, OdUInt32 entryId, OdDgElementPtr record = OdDgElementPtr()) {
        if (!record) record = OdDgElementPtr(OdDgLevelTableRecord::createObject());
        auto* impl = dynamic_cast<OdDgTableRecordImpl*>(record->impl());
        impl->setName(OdString(name));
        impl->setEntryId(entryId);
        // The qualified call picks the common add even though the level table has its own. That is
        // what lets duplicate names and chosen entry ids reach the table unchanged.
        table->OdDgTable::add(record.get());
        return record->elementId();
    }
    OdDgDatabasePtr db;
    OdDgLevelTablePtr table;
};

TEST_F(TableLookups, EntryIdsAndNames) {
    // On an empty table a look-up answers the null id and does not throw.
    EXPECT_TRUE(table->getAt(OdString(u"Default")).isNull());
    EXPECT_TRUE(table->getAt(64u).isNull());
    EXPECT_EQ(table->getMaxEntryId(), 0u);

    // The first and third records share both name and entry id, to show which one a look-up picks;
    // the second differs from them in case only.
    const OdDgElementId first = add(u"Default", 64);
    const OdDgElementId lower = add(u"default", 70);
    const OdDgElementId twin = add(u"Default", 64);
    const OdDgElementId empty = add(u"", 3);
    const OdDgElementId gone = add(u"Gone", 99);
    EXPECT_TRUE(table->has(twin));
    // The first in table order wins; names are exact and case-sensitive.
    EXPECT_TRUE(table->getAt(OdString(u"Default")).compare(first));
    EXPECT_TRUE(table->getAt(64u).compare(first));
    EXPECT_TRUE(table->getAt(OdString(u"default")).compare(lower));
    EXPECT_TRUE(table->getAt(OdString(u"")).compare(empty));
    EXPECT_TRUE(table->getAt(OdString(u"Default ")).isNull());
    EXPECT_EQ(table->getMaxEntryId(), 99u);
    // An erased record is found by neither look-up and does not count.
    ASSERT_EQ(gone.openElement(OdDg::kForWrite)->erase(), eOk);
    EXPECT_TRUE(table->getAt(OdString(u"Gone")).isNull());
    EXPECT_TRUE(table->getAt(99u).isNull());
    // With 99 erased, the live entry ids are 64, 70, 64 and 3, so the largest drops to 70.
    EXPECT_EQ(table->getMaxEntryId(), 70u);
    EXPECT_TRUE(table->has(gone));
    // The level table takes level records only, even through the common add.
    EXPECT_EQ(errorCode([&] { add(u"Font", 200, OdDgFontTableRecord::createObject()); }), eNotThatKindOfClass);
    EXPECT_TRUE(table->getAt(200u).isNull());
    // Four live records and the erased one; the refused font record never joined the list.
    EXPECT_EQ(table->recordIds().size(), 5u);
}

TEST_F(TableLookups, RegisteredApplicationsHaveNoEntryIds) {
    OdDgRegAppTablePtr apps = db->getRegAppTable(OdDg::kForWrite);
    OdDgElementPtr record = OdDgRegAppTableRecord::createObject();
    // The 5 does not stick: the look-up by 5 finds nothing, while 0xFFFFFFFF finds the record.
    dynamic_cast<OdDgTableRecordImpl*>(record->impl())->setEntryId(5);
    apps->add(record.get());
    EXPECT_TRUE(apps->getAt(5u).isNull());
    EXPECT_TRUE(apps->getAt(0xFFFFFFFFu).compare(record->elementId()));
}

TEST_F(TableLookups, WhatTheCommonAddRefuses) {
    // Both records are entered first, one in another database and one in this level table, so that
    // the refusals below come from where a record already lives and not from its class.
    OdDgDatabasePtr other = OdDgDatabase::create();
    OdDgLevelTablePtr otherTable = other->getLevelTable(OdDg::kForWrite);
    OdDgElementPtr foreign = OdDgLevelTableRecord::createObject();
    otherTable->OdDgTable::add(foreign.get());
    OdDgElementPtr owned = OdDgLevelTableRecord::createObject();
    table->OdDgTable::add(owned.get());
    OdDgFontTablePtr fonts = db->getFontTable(OdDg::kForWrite);
    struct Case {
        const char* what;
        // Each row keeps its call unexecuted; it runs inside errorCode in the loop, which turns a
        // thrown error into its code.
        std::function<void()> add;
        // 0 stands for a call that returned without throwing, as the add of a null record does.
        int code;
    };
    const Case cases[] = {
        {"not a record", [&] { table->OdDgTable::add(OdDgLine3d::createObject().get()); }, eNotThatKindOfClass},
        {"of another database", [&] { table->OdDgTable::add(foreign.get()); }, eWrongDatabase},
        // The common add (the font table's own numbers fonts and refuses other records).
        {"owned by another table", [&] { fonts->OdDgTable::add(owned.get()); }, eInvalidOwnerObject},
        {"no record", [&] { table->OdDgTable::add(nullptr); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorCode(c.add), c.code);
    }
    // Only the record entered during the set-up is listed, so none of the four calls left a trace
    // in either table.
    EXPECT_EQ(table->recordIds().size(), 1u);
    EXPECT_TRUE(fonts->recordIds().empty());
    // A record entered by the add has the table as owner.
    EXPECT_TRUE(owned->ownerId().compare(table->elementId()));
}

TEST(Tables, ATableNotInADatabaseHoldsItsRecordsUntilItEnters) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgLevelTablePtr table = OdDgLevelTable::createObject();
    OdDgElementPtr a = OdDgLevelTableRecord::createObject();
    OdDgElementPtr b = OdDgLevelTableRecord::createObject();
    table->OdDgTable::add(a.get());
    table->OdDgTable::add(b.get());
    // Outside a database the records have no ids to list, so the table holds the objects
    // themselves until it enters one.
    EXPECT_TRUE(table->recordIds().empty());
    EXPECT_EQ(tableOf(table)->heldComponents().size(), 2u);
    OdUInt64 handle = 0;
    // Entering the table brings its held records along: they move from the held list to the id
    // list.
    const OdDgElementId id = OdDgDatabase::addObject(db.get(), table.get(), handle);
    ASSERT_EQ(table->recordIds().size(), 2u);
    EXPECT_TRUE(tableOf(table)->heldComponents().empty());
    EXPECT_TRUE(OdDgElementId(table->recordIds()[0]).compare(a->elementId()));
    // Handles rise from the table to a and then to b, so the table is entered first and its
    // records follow in the order they were added.
    EXPECT_GT(OdUInt64(a->elementId().getHandle()), OdUInt64(id.getHandle()));
    EXPECT_GT(OdUInt64(b->elementId().getHandle()), OdUInt64(a->elementId().getHandle()));
    EXPECT_TRUE(b->ownerId().compare(id));
}

// The raw body: what a file gave is written back unchanged; fewer than 4 bytes become 4 zeros.
TEST(Tables, BodyThroughAFiler) {
    struct Case {
        std::vector<OdUInt8> stored;
        std::vector<OdUInt8> written;
    };
    const Case cases[] = {
        {{}, {0, 0, 0, 0}},
        {{7, 8}, {0, 0, 0, 0}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{9, 8, 7, 6, 5, 4}, {9, 8, 7, 6, 5, 4}},
    };
    for (const Case& c : cases) {
        // A new dimension style table starts with 28 zero bytes, so the size check after reading
        // also proves that the read replaces the body and does not append to it. The empty row
        // takes it from 28 bytes to 0.
        OdDgElementPtr table = OdDgDimStyleTable::createObject();
        ETable* t = tableOf(table);
        OdStreamBufPtr in = OdMemoryStream::createNew();
        in->putBytes(c.stored.data(), static_cast<OdUInt32>(c.stored.size()));
        // Writing left the position at the end of the stream; without this the reader would find
        // nothing.
        in->rewind();
        OdDgFileFilerPtr reader = OdDgFileFiler::createFor(in.get());
        // Called on the implementation directly, with a stream that holds the body alone, so
        // everything in it counts as the rest of the element.
        EXPECT_EQ(t->readData(reader.get()), eOk);
        EXPECT_EQ(t->unknownData.size(), static_cast<int>(c.stored.size()));
        OdStreamBufPtr out = OdMemoryStream::createNew();
        OdDgFileFilerPtr writer = OdDgFileFiler::createFor(out.get());
        // Goes through the public element this time, and the output is still expected to be the
        // body bytes and nothing else.
        EXPECT_EQ(table->writeData(writer.get()), eOk);
        std::vector<OdUInt8> bytes(static_cast<std::size_t>(out->length()));
        out->rewind();
        if (!bytes.empty()) out->getBytes(bytes.data(), static_cast<OdUInt32>(bytes.size()));
        EXPECT_EQ(bytes, c.written);
    }
}

TEST(Collections, AddEntersAndLooksNothingUp) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgDatabasePtr other = OdDgDatabase::create();
    OdDgLinkSetTablePtr groups = db->getLinkSetTable();
    auto* list = groups->collection();
    OdDgElementPtr member = OdDgLevelTableRecord::createObject();
    // The member was in no database before; joining the collection also makes it resident in the
    // collection's database.
    list->addComponent(member.get());
    ASSERT_EQ(groups->memberIds().size(), 1u);
    EXPECT_TRUE(member->isDatabaseResident());
    EXPECT_EQ(member->database(), db.get());
    EXPECT_TRUE(member->ownerId().isNull());  // a collection is no owner
    list->addComponent(member.get());         // no duplicate test
    // The same member is now listed twice, so code that walks memberIds can meet one element more
    // than once.
    EXPECT_EQ(groups->memberIds().size(), 2u);
    OdDgElementPtr foreign = OdDgLevelTableRecord::createObject();
    OdUInt64 handle = 0;
    // Makes the element resident in the other database first, which is what the add then refuses.
    // The refusal leaves the list at two.
    OdDgDatabase::addObject(other.get(), foreign.get(), handle);
    EXPECT_EQ(errorCode([&] { list->addComponent(foreign.get()); }), eWrongDatabase);
    EXPECT_EQ(groups->memberIds().size(), 2u);
    // The list holds smart pointers, which keep the collections alive during the loop. The
    // static_cast below is unchecked, so an entry added here must have an implementation derived
    // from OdDgNonDBROCollection.
    for (const OdDgElementPtr& c :
         {OdDgElementPtr(db->getModelTable()), OdDgElementPtr(db->getLinkSetTable()),
          OdDgElementPtr(db->getColorBookTable()), OdDgElementPtr(db->getElementTemplateTable()),
          OdDgElementPtr(db->getNonModelElementCollection())})
        EXPECT_TRUE(static_cast<OdDgNonDBROCollection*>(c->impl())->getAt(OdString(u"")).isNull());
}

}  // namespace
