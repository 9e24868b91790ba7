// The DGN database: the state of a new database and of its default content, entering objects
// and the handle rule, reading design files, reactors, and many databases made and released.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "cadkit/path_policy.h"
#include "database/database_impl.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"
#include "v7/testing/v7_builder.h"

namespace {

// Registered during static initialisation, so the environment is in place before the tests run.
// GoogleTest takes ownership of the object and deletes it, so nothing here may free it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

// Shared by every database that newDatabase() makes. It has static storage, so it outlives the
// databases, which are locals or fixture members of single tests.
OdStaticRxObject<OdDgHostAppServices> gServices;

using dgn::testing::errorCode;

// Gives an empty string when f throws nothing, so a search for expected words in the result fails
// instead of passing by accident. Exceptions other than OdError pass through to GoogleTest.
std::string descriptionOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const OdError& e) {
        return e.description().toUtf8();
    }
    return std::string();
}

// The services must be set before initialize(), which throws eInvalidContext without them. With
// withContent false the tables and collections exist but have null ids, which is the state most
// tests here start from.
OdDgDatabasePtr newDatabase(bool withContent) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    if (withContent) db->initialize();
    return db;
}

// The handle is 0 while the element has not been entered in a database.
OdUInt64 handleOf(const OdDgElementPtr& e) { return OdUInt64(e->elementId().getHandle()); }

TEST(NewDatabase, VersionNameAndPageSetup) {
    OdDgDatabasePtr db = newDatabase(false);
    // Starts at a value the call must overwrite, so the 0 checked below proves that minor was
    // written.
    OdUInt32 minor = 99;
    EXPECT_EQ(db->getFileVersion(&minor), 8u);
    EXPECT_EQ(minor, 0u);
    EXPECT_TRUE(db->getFilename().isEmpty());
    EXPECT_EQ(db->getPaperName(), OdString(u"ISO_A4_(210.00_x_297.00_MM)"));
    double w = 0, h = 0, top = 0, bottom = 0, left = 0, right = 0;
    db->getPaperSize(w, h);
    db->getMargins(top, bottom, left, right);
    EXPECT_EQ(w, 210.0);
    EXPECT_EQ(h, 297.0);
    EXPECT_EQ(top, 20.0);
    EXPECT_EQ(bottom, 20.0);
    EXPECT_EQ(left, 7.5);
    EXPECT_EQ(right, 7.5);
    EXPECT_TRUE(db->getPrintLineweights());
    EXPECT_EQ(db->getPlotOptionValue(), 1);
    // The raw streams a V8 file carries start at their defaults.
    const OdDgDatabaseImpl& d = *db->impl();
    // An ASSERT, because the loop after it indexes all 208 bytes and must not run on a shorter
    // stream.
    ASSERT_EQ(d.rawStreamS.bytes.size(), 208);
    for (int i = 0; i < 208; ++i) EXPECT_EQ(d.rawStreamS.bytes[i], 0xFF);
    ASSERT_EQ(d.rawStreamMf.bytes.size(), 276);
    EXPECT_EQ(d.rawStreamMf.bytes[0], 16);
    EXPECT_EQ(d.rawStreamMf.bytes[1], 1);
    for (int i = 2; i < 276; ++i) EXPECT_EQ(d.rawStreamMf.bytes[i], 0);
    EXPECT_EQ(d.fileHeader.nextTextNodeNumber, 1u);
    EXPECT_EQ(d.fileHeader.lastModelNumber, -1);
    // Every table and collection exists, none in the database yet.
    for (const auto& m : d.members()) {
        SCOPED_TRACE(m.role);
        ASSERT_TRUE(m.object);
        EXPECT_TRUE(m.object->elementId().isNull());
    }
    EXPECT_TRUE(db->getActiveModelId().isNull());
    EXPECT_TRUE(db->getDefaultModelId().isNull());
    // Undo stays off: no recorder, the mark never moves.
    EXPECT_EQ(db->getUndoRecorder(), nullptr);
    // A new database reads 0 here even though its page setup and streams have been filled in.
    EXPECT_EQ(db->getUndoMark(), 0);
    // The class makes databases too.
    OdRxObjectPtr made = OdDgDatabase::desc()->create();
    ASSERT_TRUE(made);
    EXPECT_EQ(OdDgDatabase::cast(made.get())->getFileVersion(), 8u);
}

TEST(NewDatabase, DefaultContentGivesEveryTableAndCollectionAnId) {
    OdDgDatabasePtr bare = OdDgDatabase::create();
    // This database was never given host services, and initialize() refuses to run without them.
    EXPECT_EQ(errorCode([&] { bare->initialize(); }), eInvalidContext);

    OdDgDatabasePtr db = newDatabase(true);
    std::set<OdUInt64> handles;
    // Starting at 0 makes the first comparison also prove that no member was entered with handle
    // 0.
    OdUInt64 previous = 0;
    for (const auto& m : db->impl()->members()) {
        SCOPED_TRACE(m.role);
        ASSERT_TRUE(m.object->isDatabaseResident());
        const OdUInt64 h = handleOf(m.object);
        EXPECT_GT(h, previous);  // entered in the fixed order
        previous = h;
        handles.insert(h);
        EXPECT_EQ(m.object->elementId().database(), db.get());
    }
    EXPECT_EQ(handles.size(), db->impl()->members().size());
    EXPECT_FALSE(db->getDefaultModelId().isNull());              // the default model
    EXPECT_EQ(db->getActiveModelId(), db->getDefaultModelId());  // the header's active model 0

    // The colour table: null until it is asked for write.
    EXPECT_TRUE(db->getColorTable(OdDg::kForRead).isNull());
    // Asking for notification does not make the colour table either; only the request for write
    // below enters it.
    EXPECT_TRUE(db->getColorTable(OdDg::kForNotify).isNull());
    OdDgColorTablePtr colours = db->getColorTable(OdDg::kForWrite);
    ASSERT_TRUE(colours);
    EXPECT_TRUE(colours->isWriteEnabled());
    // The colour table is entered on demand, after all the fixed members, so its handle lies above
    // the last of theirs.
    EXPECT_GT(handleOf(colours), previous);
    const OdDgElementId colourId = colours->elementId();
    // Dropping the only client pointer closes the table. Without this the next request would meet
    // an object that is still open for write.
    colours = nullptr;
    OdDgColorTablePtr again = db->getColorTable(OdDg::kForRead);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->elementId().compare(colourId));
    EXPECT_FALSE(again->isWriteEnabled());
}

TEST(NewDatabase, TableGettersFollowTheOpenRule) {
    OdDgDatabasePtr db = newDatabase(false);
    // A read request for a table not yet entered returns the held object as it is, without giving
    // it an id.
    OdDgLevelTablePtr unopened = db->getLevelTable(OdDg::kForRead);
    ASSERT_TRUE(unopened);
    EXPECT_TRUE(unopened->elementId().isNull());
    // Asking for write enters that same object in the database, so the pointer taken earlier now
    // sees a resident table too.
    OdDgLevelTablePtr written = db->getLevelTable(OdDg::kForWrite);
    EXPECT_EQ(written.get(), unopened.get());
    EXPECT_TRUE(written->isDatabaseResident());
    EXPECT_TRUE(written->isWriteEnabled());
    // Both pointers refer to one object, so both must be dropped before the table closes.
    written = nullptr;
    unopened = nullptr;
    // No client holds the table any more: the next open is for read only, and refuses writes.
    OdDgLevelTablePtr read = db->getLevelTable(OdDg::kForRead);
    EXPECT_FALSE(read->isWriteEnabled());
    EXPECT_EQ(errorCode([&] { read->add(OdDgLevelTableRecord::createObject()); }), eNotOpenForWrite);
    // The collections come as held, whatever the mode.
    EXPECT_EQ(db->getModelTable(OdDg::kForWrite).get(), db->getModelTable().get());
}

// GoogleTest builds a new fixture for each test, so every one begins with its own database and no
// handles left over from another.
class AddObject : public ::testing::Test {
protected:
    OdDgDatabasePtr db = newDatabase(false);
    // Refers into db, so it must be declared after it: members are initialised in the order of
    // declaration.
    OdDgDatabaseImpl& d = *db->impl();
    // The handle goes both ways: 0 asks for a new one, any other value asks for that one, and on
    // return it holds the handle really given.
    OdDgElementId enter(const OdDgElementPtr& e, OdUInt64& handle) {
        return OdDgDatabase::addObject(db.get(), e.get(), handle);
    }
};

TEST_F(AddObject, HandleZeroTwice) {
    // The seed is the last handle given out, not the next one free: from 0x100 the first object
    // gets 0x101 and the seed moves to 0x101.
    d.fileHeader.handleSeed = 0x100;
    OdUInt64 first = 0;
    enter(OdDgLevelTableRecord::createObject(), first);
    EXPECT_EQ(first, 0x101u);
    EXPECT_EQ(d.fileHeader.handleSeed, 0x101u);
    OdUInt64 second = 0;
    enter(OdDgLevelTableRecord::createObject(), second);
    EXPECT_EQ(second, 0x102u);
    // A map that has given out more than the seed wins.
    OdUInt64 big = 0x5000;
    enter(OdDgLevelTableRecord::createObject(), big);
    EXPECT_EQ(d.fileHeader.handleSeed, 0x102u);  // a given handle leaves the seed
    // The new handle is one above the larger of the seed and the highest handle in the map. Here
    // the seed is 0x102 and the map holds 0x5000, so the result is 0x5001.
    OdUInt64 next = 0;
    enter(OdDgLevelTableRecord::createObject(), next);
    EXPECT_EQ(next, 0x5001u);
}

TEST_F(AddObject, ATakenHandleIsReplaced) {
    OdUInt64 taken = 0x40;
    OdDgElementPtr first = OdDgLevelTableRecord::createObject();
    enter(first, taken);
    // Asking for a handle in use is no error. The newcomer gets one above the highest in the map,
    // 0x41, and the first object keeps 0x40.
    OdUInt64 asked = 0x40;
    OdDgElementPtr second = OdDgLevelTableRecord::createObject();
    const OdDgElementId id = enter(second, asked);
    EXPECT_NE(asked, 0x40u);
    EXPECT_EQ(asked, 0x41u);
    EXPECT_EQ(OdUInt64(id.getHandle()), asked);
    EXPECT_EQ(db->findElementId(0x40).openElement().get(), first.get());
    EXPECT_EQ(db->findElementId(asked).openElement().get(), second.get());
}

TEST_F(AddObject, TextNodesAreNumbered) {
    struct Case {
        OdDgElementPtr node;
        OdUInt32 number;     // before
        OdUInt32 given;      // after
        OdUInt32 nextAfter;  // the header's next number
    };
    OdDgTextNode2dPtr plain2d = OdDgTextNode2d::createObject();
    OdDgTextNode3dPtr numbered = OdDgTextNode3d::createObject();
    numbered->setTextNodeNumber(5);
    OdDgTextNode3dPtr plain3d = OdDgTextNode3d::createObject();
    // The order of the rows matters because they share one counter, which starts at 1. The first
    // node takes 1 and moves it to 2, the node already numbered 5 keeps its number and leaves the
    // counter at 2, and the third takes 2 and moves it to 3.
    const Case cases[] = {
        {plain2d, 0, 1, 2},
        {numbered, 5, 5, 2},
        {plain3d, 0, 2, 3},
    };
    for (const Case& c : cases) {
        OdUInt64 handle = 0;
        enter(c.node, handle);
        const auto* impl = static_cast<const ETextNode*>(c.node->impl());
        EXPECT_EQ(impl->textNodeNumber, c.given);
        EXPECT_EQ(d.fileHeader.nextTextNodeNumber, c.nextAfter);
    }
    // An element of type 7 that is no text node of its dimension: 63.
    OdDgElementPtr proxy = OdDgProxyElement::create();
    // The record type alone marks it as a text node; its class is still the proxy's, and that
    // mismatch is what addObject refuses.
    proxy->impl()->recordType = 7;
    proxy->impl()->recordSubType = 1;
    OdUInt64 handle = 0;
    EXPECT_EQ(errorCode([&] { enter(proxy, handle); }), eNotThatKindOfClass);
}

TEST_F(AddObject, ACellsComponentsEnterInOrder) {
    OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
    auto* complex = static_cast<CDGComplexGeneral*>(cell->impl());
    std::vector<OdDgElementPtr> lines = {OdDgLine3d::createObject(), OdDgLine3d::createObject(),
                                         OdDgLine3d::createObject()};
    for (const OdDgElementPtr& l : lines) complex->addComponent(l.get());
    // Until the cell is entered it holds its components as objects, and there are no ids to list.
    EXPECT_TRUE(complex->componentIds().empty());
    OdUInt64 handle = 0;
    const OdDgElementId cellId = enter(cell, handle);
    ASSERT_EQ(complex->componentIds().size(), 3u);
    // Entering the cell turns the held objects into ids, so a component is never in both lists.
    EXPECT_TRUE(complex->heldComponents().empty());
    // The cell gets its handle first and the components follow in the order they were added, each
    // above the one before.
    OdUInt64 previous = OdUInt64(cellId.getHandle());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(complex->componentIds()[i], lines[i]->elementId().stub());
        EXPECT_GT(handleOf(lines[i]), previous);
        previous = handleOf(lines[i]);
        EXPECT_TRUE(lines[i]->ownerId().compare(cellId));
    }
}

TEST_F(AddObject, HandlesNeverWrap) {
    // The largest handle may be asked for by value. After that a request for a new one would need
    // the largest plus one, which wraps to 0, so it must be refused.
    OdUInt64 last = 0xFFFFFFFFFFFFFFFFull;
    enter(OdDgLevelTableRecord::createObject(), last);
    EXPECT_EQ(last, 0xFFFFFFFFFFFFFFFFull);
    const std::size_t entries = d.handleMap->size();
    OdDgElementPtr late = OdDgLevelTableRecord::createObject();
    OdUInt64 handle = 0;
    EXPECT_EQ(errorCode([&] { enter(late, handle); }), eInvalidInput);
    // The same object can be tried again only because the refused call left it outside the
    // database. A database without a file is named in the error as a new one.
    EXPECT_NE(descriptionOf([&] { enter(late, handle); }).find("(a new database)"), std::string::npos);
    EXPECT_EQ(d.handleMap->size(), entries);
    EXPECT_TRUE(late->elementId().isNull());
    EXPECT_FALSE(late->isDatabaseResident());
    // A seed at the largest handle refuses too, without touching the map.
    OdDgDatabasePtr seeded = newDatabase(false);
    // The map of this database is empty, so the refusal comes from the seed alone.
    seeded->impl()->fileHeader.handleSeed = 0xFFFFFFFFFFFFFFFFull;
    handle = 0;
    EXPECT_EQ(errorCode([&] { OdDgDatabase::addObject(seeded.get(), late.get(), handle); }), eInvalidInput);
    EXPECT_EQ(seeded->impl()->handleMap->size(), 0u);
}

TEST_F(AddObject, Refusals) {
    OdDgElementPtr e = OdDgLevelTableRecord::createObject();
    OdUInt64 handle = 0;
    EXPECT_EQ(errorCode([&] { OdDgDatabase::addObject(nullptr, e.get(), handle); }), eNoDatabase);
    enter(e, handle);
    // Back to 0, so the call asks for a fresh handle and the refusal can only come from the object
    // being resident already.
    handle = 0;
    EXPECT_EQ(errorCode([&] { enter(e, handle); }), eAlreadyInDb);
    EXPECT_EQ(errorCode([&] { OdDgDatabase::addObject(db.get(), nullptr, handle); }), eNullObjectPointer);
}

TEST_F(AddObject, AddElementSetsOwnerAndUnsavedChanges) {
    OdUInt64 ownerHandle = 0;
    const OdDgElementId owner = enter(OdDgLevelTableRecord::createObject(), ownerHandle);
    // addObject alone leaves the unsaved mark clear; addElement is the call that sets it, along
    // with the owner.
    EXPECT_EQ(d.flags & OdDgDatabaseImpl::kUnsavedChanges, 0u);
    OdDgElementPtr e = OdDgLevelTableRecord::createObject();
    OdUInt64 handle = 0;
    const OdDgElementId id = db->addElement(e.get(), owner, handle);
    EXPECT_EQ(OdUInt64(id.getHandle()), handle);
    EXPECT_EQ(handle, ownerHandle + 1);
    EXPECT_TRUE(e->ownerId().compare(owner));
    EXPECT_NE(d.flags & OdDgDatabaseImpl::kUnsavedChanges, 0u);
    // Where addObject throws for a resident or null object, addElement answers with a null id, so
    // its callers have to test the result.
    EXPECT_TRUE(db->addElement(e.get(), owner, handle).isNull());
    EXPECT_TRUE(db->addElement(nullptr, owner, handle).isNull());
}

// The reactors: told when an element is first modified (opened for modify) and when it closes
// with changes (appended when new, modified), and goodbye at the end.
TEST(Reactors, ModificationAndGoodbye) {
    struct Counting : OdStaticRxObject<OdDgDatabaseReactor> {
        int openedCount = 0, appendedCount = 0, modifiedCount = 0, goodbyeCount = 0;
        void elementOpenedForModify(const OdDgDatabase*, const OdDgElement*) override { ++openedCount; }
        void elementAppended(const OdDgDatabase*, const OdDgElement*) override { ++appendedCount; }
        void elementModified(const OdDgDatabase*, const OdDgElement*) override { ++modifiedCount; }
        void goodbye(const OdDgDatabase*) override { ++goodbyeCount; }
    };
    // Declared before db so that they are destroyed after it: the database still calls goodbye on
    // them when it is released.
    Counting a, b, never;
    OdDgDatabasePtr db = newDatabase(false);
    db->addReactor(&a);
    db->addReactor(&b);
    // Registrations are counted. Two adds and one remove leave b registered once; had the second
    // add been ignored, the remove would have left it with none and its counts below would be 0.
    db->addReactor(&b);
    db->removeReactor(&b);
    // Removing a reactor that was never added does nothing.
    db->removeReactor(&never);
    OdUInt64 handle = 0;
    OdDgElementPtr e = OdDgLevelTableRecord::createObject();
    const OdDgElementId id = OdDgDatabase::addObject(db.get(), e.get(), handle);
    e = nullptr;  // the first close: appended and modified; no longer marked modified
    EXPECT_EQ(a.appendedCount, 1);
    EXPECT_EQ(a.modifiedCount, 1);
    OdDgTableRecordPtr r = OdDgTableRecord::cast(id.openElement(OdDg::kForWrite).get());
    // Two changes during one opening count as one: the opened count rises with the first setName,
    // and the modified count waits until r is dropped.
    r->setName(OdString(u"one"));
    r->setName(OdString(u"two"));
    EXPECT_EQ(a.openedCount, 2);  // the first close counts the new element as opened too
    EXPECT_EQ(b.openedCount, 2);
    EXPECT_EQ(a.modifiedCount, 1);
    r = nullptr;
    EXPECT_EQ(a.modifiedCount, 2);
    EXPECT_EQ(b.modifiedCount, 2);
    // The temporary pointers die at the end of this statement, so the element is opened, changed
    // and closed here and both counts rise by one.
    OdDgTableRecordPtr::cast(id.openElement(OdDg::kForWrite).get())->setName(OdString(u"three"));
    EXPECT_EQ(a.openedCount, 3);
    EXPECT_EQ(a.modifiedCount, 3);
    EXPECT_EQ(a.appendedCount, 1);
    // Drops the last reference to the database, which is what sends goodbye.
    db = nullptr;
    EXPECT_EQ(a.goodbyeCount, 1);
    EXPECT_EQ(b.goodbyeCount, 1);
    EXPECT_EQ(never.goodbyeCount, 0);
}

TEST(ImplementationLists, ExtendedColoursAndLineStyleResources) {
    OdDgDatabasePtr db = newDatabase(false);
    OdDgDatabaseImpl& d = *db->impl();
    // A value gets the next free index the first time it is seen, and the same index each time
    // after that.
    EXPECT_EQ(d.getExtendedColorIndexForValue(0xC2FF0000u), 0u);
    EXPECT_EQ(d.getExtendedColorIndexForValue(0xC200FF00u), 1u);
    EXPECT_EQ(d.getExtendedColorIndexForValue(0xC2FF0000u), 0u);
    // Holds 7 so that the first lookup is seen to write it. The lookup of index 2, which does not
    // exist, must leave the earlier result alone.
    OdUInt32 value = 7;
    EXPECT_TRUE(d.getExtendedColor(1, value));
    EXPECT_EQ(value, 0xC200FF00u);
    EXPECT_FALSE(d.getExtendedColor(2, value));
    EXPECT_EQ(value, 0xC200FF00u);

    OdDgElementPtr first = OdDgLevelTableRecord::createObject();
    OdDgElementPtr later = OdDgLevelTableRecord::createObject();
    // Adding a resource also enters its element in the database. Lookup goes by number and flag
    // together, and the newest entry wins, yet the older one stays a member of the collection.
    d.addLineStyleResource(first.get(), 12, true);
    d.addLineStyleResource(later.get(), 12, true);
    EXPECT_TRUE(d.findLineStyleResource(12, true).compare(later->elementId()));
    EXPECT_TRUE(d.findLineStyleResource(12, false).isNull());
    EXPECT_EQ(d.lineStyleResourceCollection->memberIds().size(), 2u);
    EXPECT_TRUE(first->isDatabaseResident());
}

TEST(Stacks, TopPushPop) {
    OdDgDatabasePtr db = newDatabase(false);
    OdDgDatabaseImpl& d = *db->impl();
    // The top of an empty stack reads 0, while popping an empty one is an error.
    EXPECT_EQ(d.firstStackTop(), 0);
    d.firstStackPush(4);
    d.firstStackPush(7);
    EXPECT_EQ(d.firstStackTop(), 7);
    d.firstStackPop();
    EXPECT_EQ(d.firstStackTop(), 4);
    EXPECT_EQ(d.secondStackTop(), 0);
    EXPECT_EQ(errorCode([&] { d.thirdStackPop(); }), eInvalidIndex);
}

// Design files that do not load: whatever a file is, its name is stored, the error names it and
// nothing is reported as loaded.
TEST(ReadFile, EveryKindOfFileSaysWhatIsMissing) {
    const std::string root = ::testing::TempDir() + "/dgn_database_readfile";
    // Starts from an empty folder, so files left by an earlier run cannot change the outcome.
    ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/v8'").c_str()), 0);
    {
        using namespace dgn7::testing;
        Bytes design = settingsElement(Settings());
        putBytes(design, line2d(0, 0, 100, 50));
        putBytes(design, endOfDesign());
        std::ofstream(root + "/seed.dgn", std::ios::binary)
            .write(reinterpret_cast<const char*>(design.data()), std::streamsize(design.size()));
        // Bytes that are neither a compound file nor a V7 design.
        std::ofstream(root + "/junk.dgn", std::ios::binary) << std::string(600, 'x');
        std::ofstream(root + "/v8/Dgn~H", std::ios::binary) << std::string(64, '\0');
    }
    // Needs the gsf tool on the path. It runs inside the v8 folder so that the stream is stored
    // under its bare name.
    ASSERT_EQ(std::system(("cd '" + root + "/v8' && gsf createole ../design.dgn Dgn~H").c_str()), 0);
    cadkit::FileAccessScope scope({root});
    struct Case {
        const char* file;
        int code;
        const char* named;
    };
    const Case cases[] = {
        {"missing.dgn", eFileNotFound, "missing.dgn"},
        {"junk.dgn", eInvalidInput, "not a V7 design"},
        // A "Dgn~H" that does not inflate.
        {"design.dgn", eInvalidInput, "design.dgn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OdDgDatabasePtr db = newDatabase(false);
        const OdString path = OdString::fromUtf8(root + "/" + c.file);
        std::string text;
        // If readFile throws nothing, text stays empty and the search for the expected name fails.
        int code = 0;
        try {
            db->readFile(path);
        } catch (const OdError& e) {
            code = e.code();
            text = e.description().toUtf8();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_EQ(db->getFilename(), path);
        EXPECT_EQ(db->getFileVersion(), 8u);
        // A failed read must not leave the database half filled: no table or collection may have
        // been entered.
        for (const auto& m : db->impl()->members()) EXPECT_FALSE(m.object->isDatabaseResident()) << m.role;
    }
}

// A thousand databases with their default content, released: nothing is left behind (the
// leak checker of the sanitizer build watches), and an element kept beyond its database forgets
// it instead of pointing into freed records.
TEST(ManyDatabases, AThousandMadeAndReleased) {
    // Outlives the loop, so the table taken in the last round is still held after its database has
    // gone.
    OdDgLevelTablePtr kept;
    for (int i = 0; i < 1000; ++i) {
        OdDgDatabasePtr db = newDatabase(true);
        // Declared after db, so it is destroyed first and the table is closed while its database
        // still exists.
        OdDgColorTablePtr colours = db->getColorTable(OdDg::kForWrite);
        if (i == 999) kept = db->getLevelTable();
    }
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->elementId().isNull());
    EXPECT_EQ(kept->database(), nullptr);
    // The database has given up its own reference, so kept is the only holder left.
    EXPECT_EQ(kept->numRefs(), 1u);
    // So does a table of a database that never entered it.
    OdDgModelTablePtr models;
    {
        OdDgDatabasePtr db = newDatabase(false);
        models = db->getModelTable();
        // A held table knows its database even before it has an id, so that link too must be cut
        // when the database goes.
        EXPECT_EQ(models->database(), db.get());
    }
    EXPECT_EQ(models->database(), nullptr);
}

}  // namespace
