// Complex elements and element id lists: components held before and after the header enters a
// database, their counts and copies, the iterators over id lists, where records stand among
// complex headers, and what hostile nesting does (bounded, on a small stack).

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/database.h"
#include "elements/component_tree.h"
#include "elements/element_record.h"
#include "elements/linkage_bytes_test.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

// Registered while statics are initialised, so the environment is in place before the first test
// runs. GoogleTest takes ownership of the object, which is why nothing here deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

using dgn::testing::Bytes;
using dgn::testing::errorCode;
using dgn::testing::put;

// The cast is unchecked: pass only elements whose implementation is complex, such as cell headers.
CDGComplexGeneral* complexOf(const OdDgElementPtr& e) { return static_cast<CDGComplexGeneral*>(e->impl()); }

// Runs the call on a thread with a small stack (256 KiB): deep recursion there overflows.
void onSmallStack(const std::function<void()>& call) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes,
    // so the call itself travels through the void pointer. An exception leaving this body would
    // end the process; calls expected to throw are therefore wrapped in errorCode.
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&call)), 0);
    // Joining before returning keeps `call`, and the test's locals it refers to, alive for as long
    // as the thread uses them. A new thread also starts with its own component depth counter at 0.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

class Components : public ::testing::Test {
public:
    void SetUp() override { db = OdDgDatabase::create(); }
    // Enters the element into the fixture's database unless another one is given.
    OdDgElementId enter(const OdDgElementPtr& e, OdDgDatabase* into = nullptr) {
        OdUInt64 handle = 0;
        return OdDgDatabase::addObject(into ? into : db.get(), e.get(), handle);
    }
    // A cell holding a cell of three lines and a line.
    OdDgElementPtr nestedCell(std::vector<OdDgElementPtr>* parts = nullptr) {
        OdDgElementPtr outer = OdDgCellHeader3d::createObject();
        OdDgElementPtr inner = OdDgCellHeader3d::createObject();
        std::vector<OdDgElementPtr> lines;
        for (int i = 0; i < 4; ++i) lines.push_back(OdDgLine3d::createObject());
        // Nothing is in a database yet, so each addComponent here takes the pending branch and
        // answers the null id.
        for (int i = 0; i < 3; ++i) complexOf(inner)->addComponent(lines[static_cast<std::size_t>(i)]);
        complexOf(outer)->addComponent(inner);
        complexOf(outer)->addComponent(lines[3]);
        if (parts) {
            // The order tests index by: parts[0] is the inner cell, parts[1] to parts[3] are its
            // lines, and parts[4] is the line held directly by the outer cell.
            parts->push_back(inner);
            parts->insert(parts->end(), lines.begin(), lines.end());
        }
        return outer;
    }
    OdDgDatabasePtr db;
};

TEST_F(Components, PendingComponentsEnterWithTheirHeader) {
    std::vector<OdDgElementPtr> parts;
    OdDgElementPtr cell = nestedCell(&parts);
    CDGComplexGeneral* c = complexOf(cell);
    // Before: held in the pending list behind local stubs that belong to no database.
    ASSERT_EQ(c->getPendingCount(), 2u);
    EXPECT_EQ(c->getResidentCount(), 0u);
    EXPECT_TRUE(c->getPendingAt(0) == parts[0]->elementId());
    EXPECT_EQ(parts[0]->elementId().databaseObject(), nullptr);
    EXPECT_FALSE(parts[0]->isDatabaseResident());
    // Two direct components but five descendants: the inner cell, its three lines and the outer
    // line. The record count below is one higher because it includes the header.
    EXPECT_EQ(c->getComponentCount(), 5u);
    EXPECT_EQ(dgn::getElementRecordCount(cell), 6u);

    // Only the outer cell is entered by hand; the inner cell and all four lines must follow
    // through it.
    const OdDgElementId cellId = enter(cell);
    // After: resident, owned by their header, with ids of the database; no pending entries.
    EXPECT_EQ(c->getPendingCount(), 0u);
    ASSERT_EQ(c->getResidentCount(), 2u);
    EXPECT_TRUE(c->getResidentAt(0) == parts[0]->elementId());
    EXPECT_TRUE(c->getResidentAt(1) == parts[4]->elementId());
    for (const OdDgElementPtr& p : parts) {
        EXPECT_TRUE(p->isDatabaseResident());
        EXPECT_EQ(p->elementId().databaseObject(), db.get());
    }
    EXPECT_TRUE(parts[0]->ownerId() == cellId);
    EXPECT_TRUE(parts[1]->ownerId() == parts[0]->elementId());
    EXPECT_EQ(c->getComponentCount(), 5u);
    // The record's element count is the count of descendants.
    const Bytes record = dgn::testing::bytesOf(dgn::writeElementRecord(cell));
    const dgn::RecordFacts f = dgn::inspectRecord(record.data(), record.size());
    ASSERT_TRUE(f.complex);
    // The count is the last four bytes of the record's fixed part, low byte first, and leaves out
    // the header itself.
    const OdUInt8* count = record.data() + f.fixedSize - 4;
    EXPECT_EQ(count[0] | count[1] << 8 | count[2] << 16 | count[3] << 24, 5);
    // Erased components are skipped, or counted when asked.
    parts[4] = nullptr;
    EXPECT_EQ(c->getResidentAt(1).openElement(OdDg::kForWrite)->erase(), eOk);
    // Erasing the outer line takes one off the five; the inner cell and its three lines remain.
    EXPECT_EQ(c->getComponentCount(true), 4u);
    // The erased id still has its place in the list, since getResidentAt(1) answers it, but
    // containsResident reports only live members.
    EXPECT_FALSE(c->containsResident(c->getResidentAt(1)));
    EXPECT_TRUE(c->containsResident(c->getResidentAt(0)));
    EXPECT_EQ(errorCode([&] { c->getPendingAt(0); }), eInvalidIndex);
    // The resident list has indices 0 and 1, the erased component's included, so 2 is the first
    // index out of range.
    EXPECT_EQ(errorCode([&] { c->getResidentAt(2); }), eInvalidIndex);
}

TEST_F(Components, RefusedComponentsChangeNothing) {
    class Picky : public CDGComplexGeneral {
    public:
        // Compares the class itself, so only OdDgLine3d passes and a class derived from it would
        // not.
        bool acceptsClass(const OdRxClass* cls) const override { return cls == OdDgLine3d::desc(); }
    };
    OdDgElementPtr picky(new OdDgObjectWithImpl<OdDgCellHeader3d, Picky>(), cadkit::kAttach);
    EXPECT_EQ(errorCode([&] { complexOf(picky)->addComponent(OdDgArc3d::createObject()); }), eNotThatKindOfClass);
    EXPECT_EQ(complexOf(picky)->getPendingCount(), 0u);

    OdDgElementPtr cell = OdDgCellHeader3d::createObject();
    const OdDgElementId cellId = enter(cell);
    OdDgDatabasePtr other = OdDgDatabase::create();
    OdDgElementPtr foreign = OdDgLine3d::createObject();
    enter(foreign, other.get());
    EXPECT_EQ(errorCode([&] { complexOf(cell)->addComponent(foreign); }), eWrongDatabase);
    OdDgElementPtr otherOwner = OdDgCellHeader3d::createObject();
    enter(otherOwner);
    OdDgElementPtr owned = OdDgLine3d::createObject();
    // This header is resident, so adding the line enters it into the database and makes the header
    // its owner at once. That sets up the refusal that follows.
    complexOf(otherOwner)->addComponent(owned);
    EXPECT_EQ(errorCode([&] { complexOf(cell)->addComponent(owned); }), eInvalidOwnerObject);
    // The owner check throws before the list or the owner is changed, so the line still belongs to
    // its first header.
    EXPECT_TRUE(owned->ownerId() == otherOwner->elementId());
    // Itself, or an element that holds it, at any depth.
    EXPECT_EQ(errorCode([&] { complexOf(cell)->addComponent(cell); }), eInvalidInput);
    OdDgElementPtr outer = OdDgCellHeader3d::createObject();
    // `outer` is outside the database and holds the resident header in its pending list. The loop
    // check must therefore walk that pending list to see that adding `outer` to the header would
    // close a circle.
    complexOf(outer)->addComponent(otherOwner);
    EXPECT_EQ(errorCode([&] { complexOf(otherOwner)->addComponent(outer); }), eInvalidInput);
    EXPECT_EQ(complexOf(cell)->getResidentCount(), 0u);
    // The one component is the line added earlier; the refused `outer` left no entry behind.
    EXPECT_EQ(complexOf(otherOwner)->getResidentCount(), 1u);
    EXPECT_TRUE(complexOf(cell)->addComponent(nullptr).isNull());
    (void)cellId;
}

// A pending component that lives in another database is entered anew into the header's.
TEST_F(Components, APendingComponentOfAnotherDatabaseIsEnteredAnew) {
    OdDgDatabasePtr other = OdDgDatabase::create();
    OdDgElementPtr line = OdDgLine3d::createObject();
    enter(line, other.get());
    OdDgElementPtr cell = OdDgCellHeader3d::createObject();
    complexOf(cell)->addComponent(line);
    // A component that is in some database is held under its own id, not under a local stub.
    EXPECT_TRUE(complexOf(cell)->getPendingAt(0) == line->elementId());
    const OdDgElementId cellId = enter(cell);
    // The same object now carries an id of the header's database: attachComponents cleared the old
    // id and addComponent entered the line again.
    EXPECT_EQ(line->elementId().databaseObject(), db.get());
    EXPECT_TRUE(line->ownerId() == cellId);
    EXPECT_TRUE(complexOf(cell)->getResidentAt(0) == line->elementId());
}

TEST_F(Components, DetachAndAttachAgain) {
    std::vector<OdDgElementPtr> parts;
    OdDgElementPtr cell = nestedCell(&parts);
    const OdDgElementId cellId = enter(cell);
    CDGComplexGeneral* c = complexOf(cell);
    const OdDgElementId first = parts[0]->elementId();
    // Called by hand while the cell stays in its database, so the components are still resident
    // when they reach the pending list.
    c->detachComponents();
    EXPECT_EQ(c->getResidentCount(), 0u);
    ASSERT_EQ(c->getPendingCount(), 2u);
    // Resident components keep their ids in the pending list.
    EXPECT_TRUE(c->getPendingAt(0) == first);
    // Detaching does not clear ownership: each component still names the header it was held by.
    EXPECT_TRUE(parts[0]->ownerId() == cellId);
    c->attachComponents();
    EXPECT_EQ(c->getPendingCount(), 0u);
    ASSERT_EQ(c->getResidentCount(), 2u);
    // The id is unchanged because the component is already in the header's database, so attaching
    // only appends it and does not enter it a second time.
    EXPECT_TRUE(c->getResidentAt(0) == first);
    EXPECT_EQ(c->getComponentCount(), 5u);
}

TEST_F(Components, ExplodeCopiesGraphicComponentsOnly) {
    OdDgElementPtr cell = OdDgCellHeader3d::createObject();
    OdDgElementPtr line = OdDgLine3d::createObject();
    dgn::generalImpl(line)->header().createDisplayData();
    // A colour set on the original shows that the copy carries the element's data and is not just
    // a new line.
    dgn::generalImpl(line)->setColorIndex(7);
    complexOf(cell)->addComponent(line);
    complexOf(cell)->addComponent(OdDgLevelTableRecord::createObject());
    enter(cell);
    OdRxObjectPtrArray copies;
    EXPECT_EQ(complexOf(cell)->explodeToComponents(copies), eOk);
    // The level table record is not a graphics element, so of the two components only the line is
    // copied.
    ASSERT_EQ(copies.size(), 1);
    OdDgElementPtr copy = OdDgElement::cast(copies[0].get());
    EXPECT_NE(copy.get(), line.get());
    EXPECT_EQ(copy->isA(), OdDgLine3d::desc());
    // The copy was made outside any database, so it has no id, although the original was entered
    // above.
    EXPECT_TRUE(copy->elementId().isNull());
    EXPECT_EQ(dgn::generalImpl(copy)->colorIndex(), 7u);
}

TEST_F(Components, UndoListOfComponents) {
    struct Recorder : dgn::UndoRecorder {
        std::vector<OdInt32> ints;
        std::vector<OdDbStub*> ids;
        void writeInt32(OdInt32 v) override { ints.push_back(v); }
        // Keeps the stub, which is enough to compare identities without opening the element.
        void writeElementId(const OdDgElementId& id) override { ids.push_back(id.stub()); }
    };
    OdDgElementPtr cell = OdDgCellHeader3d::createObject();
    Recorder empty;
    complexOf(cell)->writeComponentsToUndo(empty);
    // An empty list still writes its count, so a reader can tell that no ids follow.
    EXPECT_EQ(empty.ints, std::vector<OdInt32>{0});
    EXPECT_TRUE(empty.ids.empty());
    std::vector<OdDgElementPtr> parts;
    cell = nestedCell(&parts);
    enter(cell);
    // The handle must be open for write before the element can be erased through it.
    parts[4]->upgradeToWrite();
    EXPECT_EQ(parts[4]->erase(), eOk);
    Recorder two;
    complexOf(cell)->writeComponentsToUndo(two);
    // Only direct components are recorded: the inner cell and the erased line give 2, while the
    // three lines inside the inner cell are left to that cell's own list.
    EXPECT_EQ(two.ints, std::vector<OdInt32>{2});
    ASSERT_EQ(two.ids.size(), 2u);
    EXPECT_EQ(two.ids[0], parts[0]->elementId().stub());
}

// A list that contains itself (made behind addComponent's back) ends every walk with 5.
TEST_F(Components, AListThatContainsItself) {
    class Looping : public CDGComplexGeneral {
    public:
        // Appends straight to the list, past addComponent and its loop check, which would refuse
        // the second of the two links made below.
        void appendRaw(OdDbStub* id) { resident_.append(id); }
    };
    OdDgElementPtr a(new OdDgObjectWithImpl<OdDgCellHeader3d, Looping>(), cadkit::kAttach);
    OdDgElementPtr b(new OdDgObjectWithImpl<OdDgCellHeader3d, Looping>(), cadkit::kAttach);
    // Both headers are entered before they are linked, because the walks read the resident list
    // only when the header is in a database.
    enter(a);
    enter(b);
    static_cast<Looping*>(a->impl())->appendRaw(b->elementId().stub());
    static_cast<Looping*>(b->impl())->appendRaw(a->elementId().stub());
    onSmallStack([&] {
        // The walk goes a, b, a, b and so on until the 65th level is refused. Unwinding returns
        // the depth counter to 0, so each call below starts with all 64 levels again.
        EXPECT_EQ(errorCode([&] { complexOf(a)->getComponentCount(); }), eInvalidInput);
        EXPECT_EQ(errorCode([&] { a->transformBy(OdGeMatrix3d::translation(OdGeVector3d(1, 0, 0))); }), eInvalidInput);
        EXPECT_EQ(errorCode([&] { complexOf(a)->scaleBy(2); }), eInvalidInput);
        EXPECT_EQ(errorCode([&] { dgn::writeElementRecord(a); }), eInvalidInput);
    });
}

// A chain of 10,000 headers, each the only component of the one before: counting stops at depth
// 64 with 5, and releasing the chain does not nest, pending or resident.
TEST_F(Components, ChainTenThousandDeep) {
    // The two rounds build the chain through different branches of addComponent and let go of it
    // through different owners.
    for (bool resident : {false, true}) {
        SCOPED_TRACE(resident ? "resident" : "pending");
        onSmallStack([&] {
            const auto start = std::chrono::steady_clock::now();
            OdDgDatabasePtr chainDb = OdDgDatabase::create();
            OdDgElementPtr top = OdDgCellHeader3d::createObject();
            // With the top header already in the database, every header added below it is entered
            // at once; otherwise each one waits in the pending list of the one before.
            if (resident) enter(top, chainDb.get());
            OdDgElementPtr at = top;
            for (int i = 0; i < 10000; ++i) {
                OdDgElementPtr next = OdDgCellHeader3d::createObject();
                // Building does not meet the depth limit: the loop check walks down from the new
                // header, which is still empty, and not through the chain above it.
                complexOf(at)->addComponent(next);
                at = next;
            }
            // Drops the extra reference to the last header, so it no longer keeps the end of the
            // chain alive.
            at = nullptr;
            EXPECT_EQ(errorCode([&] { complexOf(top)->getComponentCount(); }), eInvalidInput);
            // Released inside the thread on purpose: 256 KiB over 10,000 headers is about 26 bytes
            // each, so a release that nested once per header would overflow the stack here.
            top = nullptr;
            chainDb = nullptr;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        });
    }
}

// ---- element id lists and their iterators ----

class Iterators : public Components {
public:
    // Ids named by letters; a capital letter's element is erased.
    dgn::ElementIdList list(const std::string& names) {
        dgn::ElementIdList out;
        // A letter given twice appends the same id twice, which is how the lists with duplicates
        // are made.
        for (char n : names) out.append(idOf(n));
        return out;
    }
    OdDgElementId idOf(char name) {
        // The character is made unsigned first because std::tower is undefined for negative values
        // other than EOF.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(name)));
        auto it = ids.find(lower);
        // The element is made on the first use of its letter and reused later, so asking for 'b'
        // after 'B' answers the same, already erased id.
        if (it == ids.end()) {
            OdDgElementPtr e = OdDgLevelTableRecord::createObject();
            it = ids.emplace(lower, enter(e)).first;
        }
        // Erases once only; a capital letter that comes up again finds the element erased and
        // leaves it.
        if (name != lower && !it->second.isErased()) {
            EXPECT_EQ(it->second.openElement(OdDg::kForWrite)->erase(), eOk);
        }
        return it->second;
    }
    std::string nameOf(const OdDgElementId& id) {
        for (const auto& [n, i] : ids)
            if (i == id) return std::string(1, n);
        // Stands for an id that no letter was given to, so an unexpected id shows up in the
        // compared string instead of being lost.
        return "?";
    }
    // Names of the ids an iterator stands on, stepping until it is done.
    std::string walk(OdDgElementIterator* it, bool forward, bool skip = true) {
        std::string out;
        // The bound of 100 steps makes an iterator that does not finish fail the comparison
        // instead of hanging the test.
        for (int guard = 0; !it->isDone() && guard < 100; ++guard) {
            out += nameOf(it->currentId());
            it->advance(forward, skip);
        }
        return out;
    }
    std::map<char, OdDgElementId> ids;
};

TEST_F(Iterators, Walks) {
    struct Row {
        const char* name;
        const char* list;
        std::function<std::string(Iterators&, const dgn::ElementIdList&)> run;
        const char* visited;
    };
    const Row rows[] = {
        {"empty list", "",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = dgn::createElementIterator(&l);
             EXPECT_TRUE(it->isDone());
             // An iterator that is done answers the null id, and stepping or restarting it on an
             // empty list leaves it done.
             EXPECT_TRUE(it->currentId().isNull());
             it->advance();
             it->restart(false, true);
             EXPECT_TRUE(it->isDone());
             return t.walk(it, true);
         },
         ""},
        {"every id erased", "ABC",
         [](Iterators& t, const dgn::ElementIdList& l) {
             // The list does hold three ids, so the empty walk comes from skipping and not from an
             // empty list.
             EXPECT_EQ(l.size(), 3u);
             return t.walk(dgn::createElementIterator(&l), true);
         },
         ""},
        {"every id erased, not skipped", "ABC",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = OdDgElementIterator::create(&l);
             // OdDgElementIterator::create leaves the iterator at the end, so it needs this
             // restart, while dgn::createElementIterator is ready to walk.
             it->restart(true, false);
             return t.walk(it, true, false);
         },
         "abc"},
        {"restart at the end, last id erased", "abC",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = dgn::createElementIterator(&l);
             // Restarting at the end with erased ids skipped passes over c and stands on b, so the
             // backward walk gives "ba".
             it->restart(false, true);
             return t.walk(it, false);
         },
         "ba"},
        {"forward over an erased middle id", "aBc",
         [](Iterators& t, const dgn::ElementIdList& l) { return t.walk(dgn::createElementIterator(&l), true); }, "ac"},
        {"backward over an erased middle id", "aBc",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = OdDgElementIterator::create(&l);
             it->restart(false, true);
             return t.walk(it, false);
         },
         "ca"},
        {"a new iterator stands at the end", "abc",
         [](Iterators& t, const dgn::ElementIdList& l) { return t.walk(OdDgElementIterator::create(&l), true); }, ""},
        {"seek of a missing id", "abc",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = dgn::createElementIterator(&l);
             // Asking for 'z' creates an element in the database but does not put its id into the
             // list, so the id is valid and still not found.
             EXPECT_FALSE(it->seekId(t.idOf('z')));
             EXPECT_TRUE(it->isDone());
             return t.walk(it, true);
         },
         ""},
        {"seek of a duplicate id stops at the first", "abab",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = dgn::createElementIterator(&l);
             it->advance();
             it->advance();
             // The two steps above put the iterator on the third id. The seek searches from the
             // start of the list and lands on the first b, leaving "bab"; searching onward from
             // where it stood would leave only "b".
             EXPECT_TRUE(it->seekId(t.idOf('b')));
             return t.walk(it, true);
         },
         "bab"},
        {"seek finds an erased id", "aBc",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = dgn::createElementIterator(&l);
             // Skipping applies to stepping and restarting but not to seeking, so the iterator can
             // stand on an erased id.
             EXPECT_TRUE(it->seekId(t.idOf('b')));
             return t.walk(it, true, false);
         },
         "bc"},
        {"stepping back from the first id ends", "abc",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = dgn::createElementIterator(&l);
             // Stepping back past the first id makes the iterator done, and walking forward
             // afterwards does not bring it back into the list.
             it->advance(false);
             return t.walk(it, true);
         },
         ""},
        {"clones move on their own", "abcd",
         [](Iterators& t, const dgn::ElementIdList& l) {
             OdDgElementIteratorPtr it = dgn::createElementIterator(&l);
             it->advance();
             OdDgElementIteratorPtr copy = it->cloneIterator();
             OdDgElementIteratorPtr copy2 = OdDgElementIterator::cast(it->clone().get());
             it->advance();
             it->advance();
             // All three stood on b when the clones were made. The first has since gone two on to
             // d, `copy` has not moved, and `copy2` goes back to a, which gives "d|bcd|abcd".
             copy2->advance(false);
             return t.walk(it, true) + "|" + t.walk(copy, true) + "|" + t.walk(copy2, true);
         },
         "d|bcd|abcd"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts with new elements; otherwise a letter erased in one row would still be
        // erased in the next.
        ids.clear();
        const dgn::ElementIdList l = list(r.list);
        EXPECT_EQ(r.run(*this, l), r.visited);
    }
}

// An append after an iterator was made refuses the iterator from then on, whatever it is asked.
TEST_F(Iterators, AnAppendInvalidatesIterators) {
    dgn::ElementIdList l = list("ab");
    OdDgElementIteratorPtr it = dgn::createElementIterator(&l);
    // The clone is made before the append, so it must be refused as well as the iterator it came
    // from.
    OdDgElementIteratorPtr copy = it->cloneIterator();
    l.append(idOf('c'));
    EXPECT_EQ(errorCode([&] { it->isDone(); }), eInvalidContext);
    EXPECT_EQ(errorCode([&] { it->currentId(); }), eInvalidContext);
    EXPECT_EQ(errorCode([&] { it->advance(); }), eInvalidContext);
    EXPECT_EQ(errorCode([&] { it->restart(); }), eInvalidContext);
    EXPECT_EQ(errorCode([&] { copy->seekId(idOf('a')); }), eInvalidContext);
    // A fresh iterator sees the new id.
    EXPECT_EQ(walk(dgn::createElementIterator(&l), true), "abc");
    // An explicit null list is an error, whereas create() without an argument gives an iterator
    // that is already done.
    EXPECT_EQ(errorCode([] { OdDgElementIterator::create(nullptr); }), eNullObjectPointer);
    EXPECT_TRUE(OdDgElementIterator::create()->isDone());
}

// A database's collections keep their members in the same lists: counts, get*At and iterators.
TEST_F(Iterators, ACollectionsMembers) {
    OdDgNonModelElementCollectionPtr members = db->getNonModelElementCollection();
    OdDgNonDBROCollection* c = members->collection();
    // The database may have members of its own, so the counts and indices below are relative to
    // this one.
    const OdUInt32 before = c->getResidentCount();
    OdDgElementPtr a = OdDgLevelTableRecord::createObject();
    OdDgElementPtr b = OdDgLevelTableRecord::createObject();
    c->addComponent(a);
    c->addComponent(b);
    ASSERT_EQ(c->getResidentCount(), before + 2);
    EXPECT_TRUE(c->getResidentAt(before + 1) == b->elementId());
    EXPECT_EQ(errorCode([&] { c->getResidentAt(before + 2); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { c->getPendingAt(0); }), eInvalidIndex);
    const OdDgElementId aId = a->elementId();
    EXPECT_TRUE(c->containsResident(aId));
    EXPECT_EQ(a->erase(), eOk);
    EXPECT_TRUE(aId.isErased());
    EXPECT_FALSE(c->containsResident(aId));
    // Erasing does not shorten the list: the count stays the same although containsResident no
    // longer reports the member.
    EXPECT_EQ(c->getResidentCount(), before + 2);
    OdDgElementIteratorPtr it = c->newResidentIterator();
    ASSERT_TRUE(it->seekId(b->elementId()));
    // The last member added is also the last in the list, so one step from it ends the walk.
    it->advance();
    EXPECT_TRUE(it->isDone());
}

// ---- records among complex headers ----

// A record of `type` with its element id; a complex header carries its element count.
Bytes record(OdInt32 type, OdUInt64 handle, bool complex, OdUInt32 count) {
    Bytes b;
    // The fields before the count take 36 bytes, the count 4 in a complex header only, and the
    // closing field 4: a leaf is 40 bytes long and a header 44.
    const OdUInt32 size = 36 + (complex ? 4 : 0) + 4;
    put(b, 0, 4);
    put(b, static_cast<OdUInt16>(type), 2);
    put(b, complex ? 0x2000 : 0x4000, 2);
    put(b, (size - 4) / 2, 4);
    put(b, (size - 4) / 2, 4);
    put(b, 64, 4);
    put(b, handle, 8);
    put(b, 0, 8);
    if (complex) put(b, count, 4);
    put(b, 0, 4);
    return b;
}
Bytes header(OdInt32 type, OdUInt64 handle, OdUInt32 count) { return record(type, handle, true, count); }
Bytes leaf(OdUInt64 handle) { return record(3, handle, false, 0); }

std::vector<dgn::ComponentTreeEntry> place(const std::vector<Bytes>& records) {
    Bytes all;
    std::vector<std::size_t> offsets;
    for (const Bytes& r : records) {
        // Offsets are kept in place of pointers because the buffer can move as it grows; pointers
        // are taken only once it is complete.
        offsets.push_back(all.size());
        all.insert(all.end(), r.begin(), r.end());
    }
    std::vector<dgn::ComponentTreeRecord> spans;
    // Each span reaches to the end of the whole buffer, not to the end of its own record: for a
    // header followed by one leaf the first span is 84 bytes.
    for (std::size_t o : offsets) spans.push_back({all.data() + o, all.size() - o});
    return dgn::componentTree(spans);
}

std::string depths(const std::vector<dgn::ComponentTreeEntry>& entries) {
    std::string out;
    // Writes the depth, then "h" for an entry taken as a header and "!" for one with an error,
    // then a space, which is why the expected strings end in a space.
    for (const auto& e : entries) out += std::to_string(e.depth) + (e.header ? "h" : "") + (e.error ? "!" : "") + " ";
    return out;
}

TEST(ComponentTree, PlacesRecordsUnderTheirHeaders) {
    struct Row {
        const char* name;
        std::vector<Bytes> records;
        const char* depths;
    };
    // In the first row the outer header claims five: the inner header takes three leaves to depth
    // 2, the next leaf is the fifth at depth 1, and the last falls outside at 0. In the second the
    // outer claim of one is used up by the inner header, so the leaf is back at 0 whatever the
    // inner one claims.
    const Row rows[] = {
        {"a cell holding a cell of three and a line",
         {header(2, 1, 5), header(2, 2, 3), leaf(3), leaf(4), leaf(5), leaf(6), leaf(7)},
         "0h 1h 2 2 2 1 0 "},
        {"a header that claims fewer than its inner header", {header(12, 1, 1), header(12, 2, 3), leaf(3)}, "0h 1h 0 "},
        {"a header that repeats the id of the header holding it",
         {header(2, 9, 3), header(2, 9, 1), leaf(3), leaf(4)},
         "0h 1! 1 1 "},
        {"a count of 2^31", {header(12, 1, 0x80000000u), leaf(2)}, "0h 1 "},
        {"a short record", {header(12, 1, 2), Bytes{1, 2, 3}}, "0h 1 "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(depths(place(r.records)), r.depths);
    }
    const auto cell = place({header(2, 1, 5), header(2, 2, 3), leaf(3), leaf(4), leaf(5), leaf(6)});
    EXPECT_EQ(cell[0].stated, 5u);
    // Found counts all descendants: the inner header, its three leaves and the last leaf make 5,
    // the same as stated.
    EXPECT_EQ(cell[0].found, 5u);
    EXPECT_EQ(cell[1].found, 3u);
    const auto huge = place({header(12, 1, 0x80000000u), leaf(2)});
    // The stated count is kept as read, unsigned, while found tells how many records really stood
    // under the header.
    EXPECT_EQ(huge[0].stated, 0x80000000u);
    EXPECT_EQ(huge[0].found, 1u);
}

// 10,000 headers each claiming the rest: bounded time, no recursion, depth capped at 64.
TEST(ComponentTree, ChainTenThousandDeep) {
    std::vector<Bytes> records;
    // Header i claims 10000 - i records, one more than follow it, so no claim runs out before the
    // records do.
    for (int i = 0; i < 10000; ++i)
        records.push_back(header(12, 100 + static_cast<OdUInt64>(i), static_cast<OdUInt32>(10000 - i)));
    onSmallStack([&] {
        const auto start = std::chrono::steady_clock::now();
        const auto entries = place(records);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        ASSERT_EQ(entries.size(), records.size());
        // Depths 0 to 63 are accepted as headers. The entry at index 64 gets the error, and the
        // later ones stay at depth 64 instead of going deeper.
        EXPECT_EQ(entries[63].depth, 63u);
        EXPECT_TRUE(entries[63].header);
        EXPECT_EQ(entries[64].depth, 64u);
        EXPECT_EQ(entries[64].error, eInvalidInput);
        EXPECT_EQ(entries[9999].depth, 64u);
        EXPECT_EQ(entries[0].stated, 10000u);
        // Only 9,999 records follow the first header, and all of them count under it, those past
        // the depth limit included.
        EXPECT_EQ(entries[0].found, 9999u);
    });
}

}  // namespace
