// Element ids and elements in a database: opening in each mode, erased and gone objects, erase,
// hand-over and close; the write check of setters; the overrule dispatch of every kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "database/database.h"
#include "elements/embedded_brep.h"
#include "elements/text_node.h"
#include "text/text_nodes.h"
#include "module/classes.h"
#include "tables/table.h"
#include "testing/dgn_test_host.h"

namespace {

// The initializer registers the environment before main() runs the tests; GoogleTest takes
// ownership of it, so nothing here deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

using dgn::stubflags::kErased;
using dgn::stubflags::kNoObject;

// What the probe's own steps and the test overrules were asked, in order.
std::vector<std::string> gLog;

// A level record whose own steps note their calls.
class ProbeRecord : public OdDgLevelTableRecord {
public:
    // The call is logged before the answer is chosen, so a refused open shows in the log as well.
    OdResult doOpen(int mode) override {
        gLog.push_back("own open " + std::to_string(mode));
        return refuseOpen ? eWasErased : eOk;
    }
    OdResult doClose() override {
        gLog.push_back("own close");
        return eOk;
    }
    OdResult doErase(bool erasing) override {
        gLog.push_back(erasing ? "own erase" : "own unerase");
        return eOk;
    }
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override {
        gLog.push_back("own extents");
        // The parent's step gives the answer, so the dispatch test sees what a plain level record
        // would return, here eNotApplicable.
        return OdDgLevelTableRecord::doGetGeomExtents(extents);
    }
    OdResult doTransformBy(const OdGeMatrix3d& xform) override {
        gLog.push_back("own transform");
        return OdDgLevelTableRecord::doTransformBy(xform);
    }
    OdResult doExplodeToElements(OdRxObjectPtrArray& set) const override {
        gLog.push_back("own explode");
        return OdDgLevelTableRecord::doExplodeToElements(set);
    }
    bool doHideMeForDragging() const override {
        gLog.push_back("own hide");
        return false;
    }
    void doHighlight(bool, bool) const override { gLog.push_back("own highlight"); }
    OdResult doGetGripPoints(OdGePoint3dArray& points) const override {
        gLog.push_back("own grips");
        return OdDgLevelTableRecord::doGetGripPoints(points);
    }
    bool doIsContentSnappable() const override {
        gLog.push_back("own snappable");
        return true;
    }
    // Must not touch the context: the dispatch test draws with a null one.
    bool subWorldDraw(OdGiWorldDraw*) const override {
        gLog.push_back("own worldDraw");
        return true;
    }
    // Shared by every probe, as the steps have no other way to be told from a test. A scenario may
    // leave it set; SetUp() clears it for the next one.
    static inline bool refuseOpen = false;
};
using ProbeRecordPtr = OdSmartPtr<ProbeRecord>;

// Joins the probe's steps to a level's implementation object. The returned pointer takes over the
// reference the new object starts with, so letting go of a probe that was never entered deletes
// it.
ProbeRecordPtr newProbe() { return ProbeRecordPtr(new OdDgObjectWithImpl<ProbeRecord, CDGLevel>(), cadkit::kAttach); }

// Each kind's test overrule notes the call and passes it down the chain.
class ObjectProbe : public OdDbObjectOverrule {
public:
    OdResult open(OdRxObject* s, int mode) override {
        gLog.push_back("overrule open " + std::to_string(mode));
        // The base call leads on to the element's own step. Since the note is pushed before it,
        // "overrule open" stands ahead of "own open" in the log.
        return OdDbObjectOverrule::open(s, mode);
    }
    OdResult close(OdRxObject* s) override {
        gLog.push_back("overrule close");
        return OdDbObjectOverrule::close(s);
    }
    // Notes "overrule erase" for both directions, while the probe's own step tells erase from
    // unerase.
    OdResult erase(OdRxObject* s, bool erasing) override {
        gLog.push_back("overrule erase");
        return OdDbObjectOverrule::erase(s, erasing);
    }
};
// The word after "overrule" in each of these notes has to match the one the probe's own step logs,
// because the dispatch test builds both expected entries from a single step name.
class GeometryProbe : public OdDbGeometryOverrule {
public:
    OdResult getGeomExtents(const OdRxObject* s, OdGeExtents3d& e) override {
        gLog.push_back("overrule extents");
        return OdDbGeometryOverrule::getGeomExtents(s, e);
    }
};
class TransformProbe : public OdDbTransformOverrule {
public:
    OdResult transformBy(OdRxObject* s, const OdGeMatrix3d& x) override {
        gLog.push_back("overrule transform");
        return OdDbTransformOverrule::transformBy(s, x);
    }
    OdResult explode(const OdRxObject* s, OdRxObjectPtrArray& set) override {
        gLog.push_back("overrule explode");
        return OdDbTransformOverrule::explode(s, set);
    }
    bool hideMeForDragging(const OdRxObject* s) override {
        gLog.push_back("overrule hide");
        return OdDbTransformOverrule::hideMeForDragging(s);
    }
};
class HighlightProbe : public OdDbHighlightOverrule {
public:
    void highlight(const OdRxObject* s, bool doIt, bool all) override {
        gLog.push_back("overrule highlight");
        OdDbHighlightOverrule::highlight(s, doIt, all);
    }
};
class GripProbe : public OdDbGripOverrule {
public:
    OdResult getGripPoints(const OdRxObject* s, OdGePoint3dArray& p) override {
        gLog.push_back("overrule grips");
        return OdDbGripOverrule::getGripPoints(s, p);
    }
};
class OsnapProbe : public OdDbOsnapOverrule {
public:
    bool isContentSnappable(const OdRxObject* s) override {
        gLog.push_back("overrule snappable");
        return OdDbOsnapOverrule::isContentSnappable(s);
    }
};
class DrawableProbe : public OdGiDrawableOverrule {
public:
    bool worldDraw(const OdGiDrawable* s, OdGiWorldDraw* wd) override {
        gLog.push_back("overrule worldDraw");
        return OdGiDrawableOverrule::worldDraw(s, wd);
    }
};

// The log and the refusal switch are globals that outlive a test, so SetUp() resets them along
// with making a new database. The members are public because the scenario lambdas work on the
// fixture from outside the class.
class Elements : public ::testing::Test {
public:
    void SetUp() override {
        gLog.clear();
        ProbeRecord::refuseOpen = false;
        db = OdDgDatabase::create();
    }

    // Enters a new element and lets go of the creating reference, as a loader leaves it.
    OdDgElementId enter(const OdDgElementPtr& element) {
        OdUInt64 handle = 0;
        // A caller that keeps its own pointer is still a client after this call; the element
        // closes when that pointer is let go, which the close scenarios rely on.
        return OdDgDatabase::addObject(db.get(), element.get(), handle);
    }
    // The temporary pointer dies with the full expression, so the element comes back closed and
    // held by its database record alone.
    OdDgElementId enterRecord() { return enter(OdDgLevelTableRecord::createObject()); }

    OdDgDatabasePtr db;
};

// The close a released pointer runs at the end of a row is not the row's step.
void dropCloses() {
    // std::remove moves the kept entries forward in their order and erase cuts the tail: "overrule
    // open 0", "own open 0", "overrule close", "own close" becomes the first two.
    for (const char* close : {"overrule close", "own close"})
        gLog.erase(std::remove(gLog.begin(), gLog.end(), std::string(close)), gLog.end());
}

using dgn::testing::errorCode;

TEST_F(Elements, NullAndRedirectedIds) {
    const OdDgElementId null;
    EXPECT_TRUE(null.isErased());
    EXPECT_FALSE(null.isNotNull());
    EXPECT_TRUE(null.compare(OdDgElementId()));
    // The null id reports isErased(), yet opening it gives an error code of its own and not
    // eWasErased.
    EXPECT_EQ(errorCode([&] { null.openElementOrThrow(); }), eNullObjectId);

    OdDgDatabasePtr other = OdDgDatabase::create();
    const OdDgElementId target = enterRecord();
    // Asked both ways round, since a null id on either side takes a different path to the same
    // answer.
    EXPECT_FALSE(target.compare(null));
    EXPECT_FALSE(null.compare(target));
    // A record of the other database that stands for the target, inline and behind a first
    // extension; and two redirections without target, which both resolve to nothing.
    OdDgElementId inlined = other->getElementIdForHandle(0x700, true);
    OdDgElementId chained = other->getElementIdForHandle(0x701, true);
    OdDgElementId lost = other->getElementIdForHandle(0x702, true);
    OdDgElementId lostHere = db->getElementIdForHandle(0x703, true);
    // From here the ids made under 0x700 and 0x701 answer for the target: its handle, its database
    // and its object, although their records belong to the other database.
    dgn::setRedirection(inlined.stub(), target.stub());
    dgn::setRedirection(chained.stub(), target.stub(), true);
    // Setting the flag by hand, without setRedirection(), gives a record that claims to be
    // redirected but has nowhere to lead.
    lost.stub()->flags |= dgn::stubflags::kRedirected;
    lostHere.stub()->flags |= dgn::stubflags::kRedirected;
    for (const OdDgElementId& id : {inlined, chained}) {
        EXPECT_TRUE(id.compare(target));
        EXPECT_EQ(OdUInt64(id.getHandle()), OdUInt64(target.getHandle()));
        EXPECT_EQ(id.database(), db.get());
        OdDgElementPtr opened = id.openElement();
        // Both opens must reach one object, so the pointers are compared and not the contents.
        EXPECT_EQ(opened.get(), target.openElement().get());
    }
    EXPECT_EQ(OdUInt64(lost.getHandle()), 0u);
    EXPECT_EQ(lost.database(), nullptr);
    // Equal although the two records have different handles and databases: compare() works on what
    // the ids resolve to, and both resolve to nothing.
    EXPECT_TRUE(lost.compare(lostHere));
    EXPECT_FALSE(lost.compare(target));
    EXPECT_TRUE(lost.openElement().isNull());
    // Handle 0 is never a record.
    EXPECT_TRUE(db->getElementIdForHandle(0, true).isNull());
}

// The scenarios of ids and elements, one row each.
struct Scenario {
    // Also the source of the test's name, so two rows whose names differ only in punctuation would
    // collide.
    const char* name;
    // Takes the fixture as an argument because the table is built before any fixture exists.
    std::function<void(Elements&)> run;
};

// WithParamInterface adds GetParam() without bringing in a second ::testing::Test base, which
// Elements already supplies.
class IdsAndElements : public Elements, public ::testing::WithParamInterface<Scenario> {};

// A failed ASSERT inside a row returns from its lambda only; nothing follows it here, so the test
// ends just the same.
TEST_P(IdsAndElements, Scenario) { GetParam().run(*this); }

// Each row runs as a test of its own with a new database and an empty log, so rows can be added,
// moved or removed without regard to one another.
const Scenario kScenarios[] = {
    {"opens for read, write and notify",
     [](Elements& t) {
         const OdDgElementId id = t.enterRecord();
         OdDgElementPtr read = id.openElement(OdDg::kForRead);
         ASSERT_TRUE(read);
         EXPECT_EQ(read->impl()->openMode(), OdDg::kForRead);
         EXPECT_FALSE(read->isWriteEnabled());
         // A second open for write adds up on the same object.
         OdDgElementPtr write = id.openElement(OdDg::kForWrite);
         // One object stands behind both pointers, so the mode raised through the second is the
         // mode of the first as well.
         EXPECT_EQ(write.get(), read.get());
         EXPECT_EQ(write->impl()->openMode(), OdDg::kForWrite);
         // Both clients have to go before the element closes; the next open then asks for write on
         // a closed element instead of raising a read.
         read = nullptr;
         write = nullptr;
         EXPECT_EQ(id.openElement(OdDg::kForWrite)->impl()->openMode(), OdDg::kForWrite);
         OdDgElementPtr notify = id.openElement(OdDg::kForNotify);
         // Notify reads back as write, with the notify bit set.
         EXPECT_EQ(notify->impl()->openMode(), OdDg::kForWrite);
         EXPECT_NE(notify->impl()->stateBits & dgn::statebits::kOpenForNotify, 0);
         EXPECT_TRUE(notify->isWriteEnabled());
     }},
    {"an erased element opened with and without the open-erased flag",
     [](Elements& t) {
         const OdDgElementId id = t.enterRecord();
         // Only the record is marked here; the element object is not told.
         id.stub()->flags |= kErased;  // as a loaded erased element's record
         EXPECT_TRUE(id.isErased());
         // The same refusal comes in two forms: a null pointer from openElement(), an exception
         // from openElementOrThrow().
         EXPECT_TRUE(id.openElement(OdDg::kForRead, false).isNull());
         EXPECT_EQ(errorCode([&] { id.openElementOrThrow(OdDg::kForRead, false); }), eWasErased);
         OdDgElementPtr e = id.openElement(OdDg::kForRead, true);
         ASSERT_TRUE(e);
         // The object's own flag was never set by this test, so opening must have brought it in
         // line with the record.
         EXPECT_TRUE(e->impl()->erased);
     }},
    {"an object that is gone",
     [](Elements& t) {
         // Asking with true gives a record for a handle that no element was entered under.
         const OdDgElementId id = t.db->getElementIdForHandle(0x42, true);
         // Has to come before the first open: until something looks for the object, the record
         // does not know that it is missing. The failed open then sets kNoObject, and from there
         // on the id counts as erased.
         EXPECT_FALSE(id.isErased());
         EXPECT_TRUE(id.openElement(OdDg::kForRead, true).isNull());
         EXPECT_NE(id.stub()->flags & kNoObject, 0u);
         EXPECT_TRUE(id.isErased());
         // The same gone object gives two codes: a caller willing to take erased elements learns
         // that it is gone for good, any other just that it was erased.
         EXPECT_EQ(errorCode([&] { id.openElementOrThrow(OdDg::kForRead, true); }), ePermanentlyErased);
         EXPECT_EQ(errorCode([&] { id.openElementOrThrow(OdDg::kForRead, false); }), eWasErased);
         // Dropping a held object marks it gone too; the element forgets the record.
         const OdDgElementId second = t.enterRecord();
         // This reference keeps the object alive through dropObject(), so its id can still be
         // asked for afterwards.
         OdDgElementPtr held = second.openElement();
         second.dropObject();
         EXPECT_TRUE(second.isErased());
         EXPECT_TRUE(held->elementId().isNull());
         EXPECT_TRUE(second.openElement(OdDg::kForRead, true).isNull());
     }},
    {"erase inside and outside a database",
     [](Elements& t) {
         OdDgElementPtr loose = OdDgLevelTableRecord::createObject();
         // Outside a database erase() answers with a code; the read-only case in the next scenario
         // throws.
         EXPECT_EQ(loose->erase(), eNoDatabase);
         const OdDgElementId id = t.enterRecord();
         OdDgElementPtr e = id.openElement(OdDg::kForWrite);
         EXPECT_EQ(e->erase(), eOk);
         EXPECT_NE(id.stub()->flags & kErased, 0u);
         EXPECT_TRUE(id.isErased());
         // Without undo the element leaves the database for good.
         EXPECT_TRUE(e->elementId().isNull());
         EXPECT_FALSE(e->isDatabaseResident());
         EXPECT_EQ(errorCode([&] { id.openElementOrThrow(OdDg::kForRead, true); }), ePermanentlyErased);
         // With its id gone the element is as loose as the first one, hence eNoDatabase and not
         // eWasErased.
         EXPECT_EQ(e->erase(), eNoDatabase);
     }},
    {"erase while open for read",
     [](Elements& t) {
         const OdDgElementId id = t.enterRecord();
         OdDgElementPtr e = id.openElement(OdDg::kForRead);
         // Caught by hand because the class name and the id carried by the error are checked as
         // well as its code.
         try {
             e->erase();
             // Reached only if erase() returns; without it a missing exception would let the row
             // pass.
             ADD_FAILURE() << "no error";
         } catch (const OdDgErrorWithId& error) {
             EXPECT_EQ(error.code(), eNotOpenForWrite);
             EXPECT_EQ(error.className(), OdString(u"OdDgLevelTableRecord"));
             EXPECT_TRUE(error.elementId().compare(id));
         }
         // The refused erase must leave neither the record nor the element changed.
         EXPECT_EQ(id.stub()->flags & kErased, 0u);
         EXPECT_TRUE(e->isDatabaseResident());
         EXPECT_FALSE(id.isErased());
     }},
    {"hand-over",
     [](Elements& t) {
         const OdDgElementId owner = t.enterRecord();
         const OdDgElementId reactor = t.enterRecord();
         const OdDgElementId id = t.enterRecord();
         // The source of a hand-over has to be open for write, and it is given an owner and a
         // reactor so that there is something to see moving.
         OdDgElementPtr old = id.openElement(OdDg::kForWrite);
         old->setOwnerId(owner);
         old->addPersistentReactor(reactor);
         OdDgElementPtr fresh = OdDgLevelTableRecord::createObject();
         OdDgElementPtr loose = OdDgLevelTableRecord::createObject();
         // This is the owner's own element; being in the database already, it cannot take over
         // another's id.
         OdDgElementPtr resident = owner.openElement(OdDg::kForWrite);
         // From an element that is not resident, to one that is, to none: 44, nothing moves.
         EXPECT_EQ(errorCode([&] { loose->handOverTo(fresh.get()); }), eIllegalReplacement);
         EXPECT_EQ(errorCode([&] { old->handOverTo(resident.get()); }), eIllegalReplacement);
         EXPECT_EQ(errorCode([&] { old->handOverTo(nullptr); }), eIllegalReplacement);
         EXPECT_TRUE(old->elementId().compare(id));
         EXPECT_TRUE(resident->elementId().compare(owner));
         EXPECT_TRUE(fresh->elementId().isNull());
         // To an element not open for write: 62 before anything moves.
         OdDgElementPtr closedOne = OdDgLevelTableRecord::createObject();
         // A new element starts out open for write, so it is closed by hand to make the one that
         // must be refused.
         closedOne->impl()->setOpenMode(-1);
         EXPECT_EQ(errorCode([&] { old->handOverTo(closedOne.get()); }), eNotOpenForWrite);
         EXPECT_TRUE(old->elementId().compare(id));

         // The id, the owner and the reactor list pass to the new element; the old one ends
         // without id or reactors and counts as new again. The record follows too, so opening the
         // same id now gives the new object.
         old->handOverTo(fresh.get());
         EXPECT_TRUE(fresh->elementId().compare(id));
         EXPECT_TRUE(fresh->ownerId().compare(owner));
         EXPECT_EQ(fresh->persistentReactors().size(), 1u);
         EXPECT_TRUE(old->elementId().isNull());
         EXPECT_TRUE(old->persistentReactors().empty());
         EXPECT_NE(old->impl()->stateBits & dgn::statebits::kNew, 0);
         EXPECT_EQ(id.openElement().get(), fresh.get());
     }},
    {"release of the last reference closes once",
     [](Elements& t) {
         ProbeRecordPtr probe = newProbe();
         const OdDgElementId id = t.enter(probe);
         probe = nullptr;
         // Counts in the log as it stands at each call, so a clear() in between starts the count
         // again.
         auto closes = [] { return std::count(gLog.begin(), gLog.end(), "own close"); };
         EXPECT_EQ(closes(), 1);  // the creating reference was the last client's
         gLog.clear();
         OdDgElementPtr first = id.openElement(OdDg::kForWrite);
         // Copying the pointer adds a reference without another open; releasing the first
         // therefore closes nothing and leaves the write mode as it is.
         OdDgElementPtr second = first;
         first = nullptr;
         EXPECT_EQ(closes(), 0);
         EXPECT_EQ(second->impl()->openMode(), OdDg::kForWrite);
         // Taken so that the element can be examined once no smart pointer is left; the record's
         // reference keeps it alive.
         OdDgElement* raw = second.get();
         second = nullptr;
         EXPECT_EQ(closes(), 1);
         // Mode -1 stands for closed.
         EXPECT_EQ(raw->impl()->openMode(), -1);
         EXPECT_EQ(raw->numRefs(), 1u);  // the record's
         // A loose element with one reference is deleted, not closed.
         gLog.clear();
         // The temporary holds the sole reference, so the probe is gone by the end of this
         // statement.
         newProbe();
         EXPECT_EQ(closes(), 0);
     }},
    {"a refused open leaves the mode as it was",
     [](Elements& t) {
         const OdDgElementId id = t.enter(newProbe());
         OdDgElementPtr read = id.openElement(OdDg::kForRead);
         // Set after the open for read, which has to succeed first.
         ProbeRecord::refuseOpen = true;
         EXPECT_TRUE(id.openElement(OdDg::kForWrite).isNull());
         EXPECT_EQ(read->impl()->openMode(), OdDg::kForRead);
         EXPECT_FALSE(read->isWriteEnabled());
         // One reference is the record's and one is read's; a third would mean that the refused
         // open had kept its own.
         EXPECT_EQ(read->numRefs(), 2u);
     }},
};

// Turns the table into tests named after their rows.
INSTANTIATE_TEST_SUITE_P(Table, IdsAndElements, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name;
                             // GoogleTest takes letters, digits and underscores in a name, so any
                             // other character becomes an underscore: "opens for read, write and
                             // notify" gives "opens_for_read__write_and_notify". The cast keeps a
                             // negative char out of isalnum, where it would be undefined.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Every setter refuses an element open for read with 62 naming its class, and changes nothing.
TEST_F(Elements, SettersOnAnElementOpenForRead) {
    const OdDgElementId owner = enterRecord();
    OdDgTextNode3dPtr node = OdDgTextNode3d::createObject();
    // Set while the node is still loose and open for write; the setTextNodeNumber row later looks
    // for this 9.
    node->setTextNodeNumber(9);
    const OdDgElementId nodeId = enter(node);
    // Lets go of the last client, so that the loop below finds the node closed when it opens it
    // for read.
    node = nullptr;
    OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
    // The qualified call picks OdDgTable's own add. The record it adds is the one the "table add"
    // row counts: the list must still hold 1 after the refused add.
    table->OdDgTable::add(OdDgLevelTableRecord::createObject());  // unnamed: the common add
    table = nullptr;
    const OdDgElementId recordId = enterRecord();
    {
        // The inner block ends this pointer's life, so the record is closed again before the loop
        // opens it for read.
        OdDgTableRecordPtr r = OdDgTableRecord::cast(recordId.openElement(OdDg::kForWrite).get());
        r->setName(OdString(u"Kept"));
    }
    // set makes the attempt that must be refused; unchanged then asks the same element, still open
    // for read, whether its value is the one from before.
    struct Setter {
        const char* what;
        OdDgElementId id;
        const char16_t* className;
        std::function<void(OdDgElement*)> set;
        std::function<bool(OdDgElement*)> unchanged;
    };
    // The lambdas capture owner by reference, which holds because the table does not outlive the
    // test body.
    const Setter setters[] = {
        {"setName", recordId, u"OdDgLevelTableRecord",
         [](OdDgElement* e) { OdDgTableRecord::cast(e)->setName(OdString(u"Other")); },
         [](OdDgElement* e) { return OdDgTableRecord::cast(e)->getName() == OdString(u"Kept"); }},
        {"setOwnerId", recordId, u"OdDgLevelTableRecord", [&](OdDgElement* e) { e->setOwnerId(owner); },
         [](OdDgElement* e) { return e->ownerId().isNull(); }},
        {"setLocked", recordId, u"OdDgLevelTableRecord", [](OdDgElement* e) { e->setLocked(true); },
         [](OdDgElement* e) { return !e->isLocked(); }},
        {"addPersistentReactor", recordId, u"OdDgLevelTableRecord",
         [&](OdDgElement* e) { e->addPersistentReactor(owner); },
         [](OdDgElement* e) { return e->persistentReactors().empty(); }},
        {"setTextNodeNumber", nodeId, u"OdDgTextNode3d",
         [](OdDgElement* e) { OdDgTextNode3d::cast(e)->setTextNodeNumber(3); },
         [](OdDgElement* e) { return OdDgTextNode3d::cast(e)->getTextNodeNumber() == 9; }},
        // The write check of a table's add is 62 too, like every other write check.
        {"table add", db->getLevelTable()->elementId(), u"OdDgLevelTable",
         [](OdDgElement* e) { OdDgTable::cast(e)->add(OdDgLevelTableRecord::createObject()); },
         [](OdDgElement* e) { return OdDgTable::cast(e)->recordIds().size() == 1; }},
        {"undoFiler", recordId, u"OdDgLevelTableRecord", [](OdDgElement* e) { e->undoFiler(); },
         [](OdDgElement*) { return true; }},
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.what);
        // A new open for each row, so one row's attempt cannot colour the next.
        OdDgElementPtr e = s.id.openElement(OdDg::kForRead);
        ASSERT_TRUE(e);
        try {
            s.set(e.get());
            ADD_FAILURE() << "no error";
        } catch (const OdDgErrorWithId& error) {
            EXPECT_EQ(error.code(), eNotOpenForWrite);
            EXPECT_EQ(error.className(), OdString(s.className));
            // The class name has to appear in the message text too, not just in the error's field;
            // both are turned into UTF-8 for the search.
            EXPECT_NE(error.description().toUtf8().find(OdString(s.className).toUtf8()), std::string::npos);
        }
        EXPECT_TRUE(s.unchanged(e.get()));
        // The write check must refuse before the element is marked as modified.
        EXPECT_FALSE(e->impl()->isModified());
    }
    // Open for write, the setters work and undo stays off: no undo filer.
    OdDgElementPtr w = recordId.openElement(OdDg::kForWrite);
    EXPECT_EQ(w->undoFiler(), nullptr);
    // The call refused in the loop goes through on the same record once it is open for write.
    w->setOwnerId(owner);
    EXPECT_TRUE(w->ownerId().compare(owner));
    // The owner of an element in no database: 138 after the write check.
    OdDgElementPtr loose = OdDgLevelTableRecord::createObject();
    EXPECT_EQ(errorCode([&] { loose->setOwnerId(owner); }), eNotInDatabase);
}

// One row per overrulable operation: with overruling off the element's own step runs alone,
// even with an overrule registered; with it on the overrule sees the call first and passes it on.
TEST_F(Elements, OverruleDispatchOfEveryKind) {
    // These probes live on the stack and are not deleted by reference counting, so each has to
    // leave the overrule registry before this function returns.
    OdStaticRxObject<ObjectProbe> object;
    OdStaticRxObject<GeometryProbe> geometry;
    OdStaticRxObject<TransformProbe> transform;
    OdStaticRxObject<HighlightProbe> highlight;
    OdStaticRxObject<GripProbe> grip;
    OdStaticRxObject<OsnapProbe> osnap;
    OdStaticRxObject<DrawableProbe> drawable;
    OdRxOverrule* const probes[] = {&object, &geometry, &transform, &highlight, &grip, &osnap, &drawable};
    // Registered on the base class of all elements, which is how calls on a ProbeRecord come to
    // them.
    for (OdRxOverrule* p : probes) OdRxOverrule::addOverrule(OdDgElement::desc(), p);

    // step is the part of the log entry that the overrule and the element's own step share; kind
    // serves only to label a failure.
    struct Row {
        const char* kind;
        const char* step;
        std::function<void(Elements&)> call;
    };
    const Row rows[] = {
        {"object", "open 0",
         [](Elements& t) {
             const OdDgElementId id = t.enter(newProbe());
             // Entering the probe and dropping the creating pointer log steps of their own, which
             // are not part of this row.
             gLog.clear();
             EXPECT_TRUE(id.openElement(OdDg::kForRead));
             dropCloses();
         }},
        {"object", "close",
         [](Elements& t) {
             ProbeRecordPtr p = newProbe();
             t.enter(p);
             gLog.clear();
             // Releasing the last client is the step under test, so this row keeps its close
             // entries.
             p = nullptr;
         }},
        {"object", "erase",
         [](Elements& t) {
             ProbeRecordPtr p = newProbe();
             t.enter(p);
             gLog.clear();
             EXPECT_EQ(p->erase(), eOk);
             // p is let go after this line. The erased element has left the database by then, so
             // the release deletes it and adds no late close to the log.
             dropCloses();
         }},
        {"geometry", "extents",
         [](Elements&) {
             OdGeExtents3d e;
             // The probe is a loose temporary: it is deleted at the end of the statement without a
             // close, so these rows need no dropCloses().
             EXPECT_EQ(newProbe()->getGeomExtents(e), eNotApplicable);
             // The extents start inverted, minimum at 1e20 and maximum at -1e20; the refused call
             // must leave them so.
             EXPECT_EQ(e.minPoint().x, 1e20);
             EXPECT_EQ(e.maxPoint().z, -1e20);
         }},
        {"transform", "transform", [](Elements&) { EXPECT_EQ(newProbe()->transformBy(OdGeMatrix3d()), eOk); }},
        {"transform", "explode",
         [](Elements&) {
             OdRxObjectPtrArray set;
             EXPECT_EQ(newProbe()->explodeToElements(set), eCannotExplodeEntity);
         }},
        {"transform", "hide", [](Elements&) { EXPECT_FALSE(newProbe()->hideMeForDragging()); }},
        {"highlight", "highlight", [](Elements&) { newProbe()->highlight(); }},
        {"grip", "grips",
         [](Elements&) {
             OdGePoint3dArray points;
             EXPECT_EQ(newProbe()->getGripPoints(points), eNotImplementedYet);
         }},
        {"osnap", "snappable", [](Elements&) { EXPECT_TRUE(newProbe()->isContentSnappable()); }},
        {"drawable", "worldDraw", [](Elements&) { EXPECT_TRUE(newProbe()->worldDraw(nullptr)); }},
    };
    for (bool on : {false, true}) {
        // The switch is global, so the overrules stay registered in both passes and it alone
        // decides whether they are asked.
        OdRxOverrule::setIsOverruling(on);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.kind) + " " + r.step + (on ? " on" : " off"));
            gLog.clear();
            r.call(*this);
            // For "erase" the list is just "own erase" in the first pass, and "overrule erase"
            // followed by "own erase" in the second.
            std::vector<std::string> expected;
            if (on) expected.push_back(std::string("overrule ") + r.step);
            expected.push_back(std::string("own ") + r.step);
            // The whole log is compared, so an extra, missing or swapped call fails the row.
            EXPECT_EQ(gLog, expected);
        }
    }
    // The checks above do not return early on failure, so this cleanup is reached and later tests
    // run without overrules.
    OdRxOverrule::setIsOverruling(false);
    for (OdRxOverrule* p : probes) OdRxOverrule::removeOverrule(OdDgElement::desc(), p);
}

// An overrule that answers by itself stops the chain: the element's own step does not run.
TEST_F(Elements, AnOverruleCanRefuseAnOpen) {
    class Refuser : public OdDbObjectOverrule {
    public:
        // Answers without the base call, which is what breaks the chain.
        OdResult open(OdRxObject*, int) override { return eNotApplicable; }
    };
    OdStaticRxObject<Refuser> refuser;
    // Entered before the overrule is registered, so that only the opens below meet it.
    const OdDgElementId id = enter(newProbe());
    OdRxOverrule::addOverrule(OdDgElement::desc(), &refuser);
    OdRxOverrule::setIsOverruling(true);
    gLog.clear();
    EXPECT_TRUE(id.openElement(OdDg::kForWrite).isNull());
    // The throwing form reports eWasErased, not the eNotApplicable the overrule answered.
    EXPECT_EQ(errorCode([&] { id.openElementOrThrow(OdDg::kForWrite); }), eWasErased);
    OdRxOverrule::setIsOverruling(false);
    OdRxOverrule::removeOverrule(OdDgElement::desc(), &refuser);
    EXPECT_TRUE(gLog.empty());
    // With the overrule removed the element opens again, so the refusals left nothing behind on
    // its record.
    EXPECT_TRUE(id.openElement(OdDg::kForWrite));
}

TEST(ElementBase, ExplodeIntoAnOwner) {
    OdDgElementPtr line = OdDgLine3d::createObject();
    EXPECT_EQ(line->explodeToElementsInOwner(nullptr), eInvalidInput);
    // An owner of a kind that cannot hold components is told apart from no owner at all. The
    // temporary table lives until the call has returned, so the bare pointer stays valid.
    EXPECT_EQ(line->explodeToElementsInOwner(OdDgTextStyleTable::createObject().get()), eWrongObjectType);
    OdDgElementPtr cell = OdDgCellHeader3d::createObject();
    std::vector<OdDgElementId> ids;
    // An element that draws nothing explodes into nothing.
    OdDgElementPtr empty = OdDgConic3d::createObject();
    EXPECT_EQ(empty->explodeToElementsInOwner(cell.get(), &ids), eCannotExplodeEntity);
    EXPECT_TRUE(ids.empty());
    // Neither the id list nor the cell may have received anything. The cast is unchecked and
    // relies on a cell header's implementation being a CDGComplexGeneral.
    EXPECT_TRUE(static_cast<CDGComplexGeneral*>(cell->impl())->heldComponents().empty());
}

TEST(ElementBase, MovesWithoutGripExtension) {
    OdDgElementPtr line = OdDgLine3d::createObject();
    OdIntArray none;
    OdIntArray some;
    some.append(0);
    // An empty index list is refused as bad input, while one index is accepted below even though
    // no grip extension is there to move anything.
    EXPECT_EQ(line->moveGripPointsAt(none, OdGeVector3d(1, 0, 0)), eInvalidInput);
    EXPECT_EQ(line->moveStretchPointsAt(none, OdGeVector3d(1, 0, 0)), eInvalidInput);
    EXPECT_EQ(line->moveGripPointsAt(some, OdGeVector3d(1, 0, 0)), eOk);
    OdGePoint3dArray points;
    // Asking for stretch points, unlike moving them, admits that there is no implementation.
    EXPECT_EQ(line->getStretchPoints(points), eNotImplementedYet);
}

TEST(ElementBase, StateBitsOfANewAndAClosedElement) {
    OdDgElementPtr e = OdDgLevelTableRecord::createObject();
    EXPECT_EQ(e->impl()->stateBits, 0x21C);
    // Together with the starting 0x21C this gives at least 0xE21D. After closing, 0xE001 is left:
    // the bits a new element begins with and the linkage mark are cleared, the ones in 0xE001
    // survive.
    e->impl()->stateBits |= 0xE001 | dgn::statebits::kLinkagesChanged;
    e->impl()->undoSerial = 5;
    e->impl()->setOpenMode(-1);
    EXPECT_EQ(e->impl()->stateBits, 0xE001);
    // Closing also forgets the serials; the 5 set above goes back to -1.
    EXPECT_EQ(e->impl()->undoSerial, -1);
    EXPECT_EQ(e->impl()->modifySerial, -1);
    EXPECT_EQ(e->impl()->openMode(), -1);
}

TEST_F(Elements, PersistentReactorsKeepDuplicates) {
    const OdDgElementId reactor = enterRecord();
    OdDgElementPtr e = enterRecord().openElement(OdDg::kForWrite);
    e->addPersistentReactor(reactor);
    e->addPersistentReactor(reactor);
    EXPECT_EQ(e->persistentReactors().size(), 2u);
    // Two equal entries went in and one removal takes out one, not both.
    e->removePersistentReactor(reactor);
    EXPECT_EQ(e->persistentReactors().size(), 1u);
}

}  // namespace

namespace {

// The generic operations of the general element on its header, display header and lengths.
TEST(ElementBase, ThreeDFlagHeaderFlagAndLengthScale) {
    OdDgElementPtr plain = OdDgLevelTableRecord::createObject();
    CDGElementGeneral* p = dgn::generalImpl(plain);
    // The checks that follow describe an element without display data, so they mean nothing if
    // this fails.
    ASSERT_FALSE(p->header().hasDisplayData());
    // Without display data there is no place for the flag: the call is accepted and the flag still
    // reads 0.
    p->set3dFlag(1);
    EXPECT_EQ(p->get3dFlag(), 0);
    EXPECT_EQ(p->getDisplayHeader(), nullptr);
    EXPECT_EQ(p->getHeaderFlag(), 0);
    // The level belongs to the common header, so it can be set without display data.
    p->setLevelField(77);
    EXPECT_EQ(p->getElementHeader().level, 77u);

    OdDgElementPtr line = OdDgLine3d::createObject();
    CDGElementGeneral* g = dgn::generalImpl(line);
    // Gives the line a display part, which the flag checks below need.
    g->header().createDisplayData();
    ASSERT_EQ(g->getDisplayHeader(), &g->header());
    // Only 1 turns the flag on; the values read back as 1, 0, 0, 1, 0. The second 1 sets it again,
    // so that -1 is seen clearing a flag that was on.
    for (int value : {1, 2, 0, 1, -1}) {
        SCOPED_TRACE(value);
        // Set before each call to show that set3dFlag() settles the pending state whatever value
        // it is given.
        g->header().deferred3d = true;
        g->set3dFlag(value);
        EXPECT_EQ(g->get3dFlag(), value == 1 ? 1 : 0);
        EXPECT_FALSE(g->header().deferred3d);
    }
    EXPECT_EQ(dgn::generalImpl(OdDgCellHeader3d::createObject())->getHeaderFlag(), 1);
    EXPECT_EQ(g->scaleUnitsAndThickness(2.0), eOk);
    EXPECT_EQ(g->lengthScale(), 2.0);
    EXPECT_EQ(g->thickness(), 0.0);
    g->setThickness(1.5);
    // Each call multiplies: the length scale goes from 2 to 4 and the thickness from 1.5 to 3. The
    // first call left the thickness at 0 because none had been set.
    g->scaleUnitsAndThickness(2.0);
    EXPECT_EQ(g->lengthScale(), 4.0);
    EXPECT_EQ(g->thickness(), 3.0);
}

TEST(ElementBase, EmbeddedBrepAttribute) {
    CDGAttribEmbeddedBRep brep;
    EXPECT_EQ(brep.kind, 4);
    EXPECT_EQ(brep.value, 0u);
    EXPECT_EQ(brep.linkageHeader.getPrimaryId(), 21038);
    // Types 0 and 1 share code 0 and type 2 gives 1; type 3 and the largest 16-bit value both give
    // 0x7FFFFFFF.
    const std::pair<OdUInt16, OdInt32> codes[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0x7FFFFFFF}, {0xFFFF, 0x7FFFFFFF}};
    for (const auto& [type, code] : codes) {
        // One object serves all pairs, so the code must be worked out from the current type at
        // each call.
        brep.type = type;
        EXPECT_EQ(brep.getTypeCode(), code) << type;
    }
}

// The overrule and protocol-extension classes: registered once under their parents; a second
// registration is 312, an unregistration of what is not registered 254.
TEST(ElementBase, OverruleClassesRegisterOnce) {
    struct Row {
        // Kept as a function and called anew for each check, since its answer turns null once the
        // class is unregistered.
        OdRxClass* (*desc)();
        void (*reg)();
        void (*unreg)();
        const char16_t* parent;
    };
// #P makes a plain string of the parent's name, and the empty u"" in front of it turns the joined
// literal into a char16_t one.
#define DGN_ROW(N, P) \
    { &N::desc, &N::registerClass, &N::unregisterClass, u"" #P }
    const Row rows[] = {
        DGN_ROW(OdDgGripPointsPE, OdRxObject),        DGN_ROW(OdDgTransformOverrule, OdRxOverrule),
        DGN_ROW(OdDgOsnapOverrule, OdRxOverrule),     DGN_ROW(OdDgGripOverrule, OdRxOverrule),
        DGN_ROW(OdDgHighlightOverrule, OdRxOverrule), DGN_ROW(OdDgGeometryOverrule, OdRxOverrule),
        DGN_ROW(OdDgElementOverrule, OdRxOverrule),
    };
#undef DGN_ROW
    for (const Row& r : rows) {
        // Asserted because the next lines read the class through this pointer.
        ASSERT_NE(r.desc(), nullptr);
        SCOPED_TRACE(OdString(r.desc()->name()).toUtf8());
        ASSERT_NE(r.desc()->myParent(), nullptr);
        EXPECT_EQ(OdString(r.desc()->myParent()->name()), OdString(r.parent));
        // The class is registered already, so a second registration must fail and leave the first
        // in force for the next step.
        EXPECT_EQ(errorCode(r.reg), eExtendedError);
        r.unreg();
        EXPECT_EQ(r.desc(), nullptr);
        EXPECT_EQ(errorCode(r.unreg), eNotInitializedYet);
        // Besides being checked, this puts the class back for whatever runs after this test.
        r.reg();
        EXPECT_NE(r.desc(), nullptr);
    }
}

}  // namespace
