// What an element's reactors, its persistent reactors and its database's reactors hear, in which
// order, when it is changed and closed; and what happens when they change the lists or throw.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/database.h"
#include "elements/element_general.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

// Registered during static initialisation, before the tests run. GoogleTest owns the environment;
// this pointer only gives access to its host's warnings.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

// One list for all listeners, so that a comparison checks the order between them as well as what
// each one heard.
std::vector<std::string> gHeard;

// Notes what it hears as "<name> <notification>"; `hook` runs after the note.
class Recorder : public OdDgElementReactor {
public:
    std::string name;
    // Empty for a plain recorder. It gets the notification without the name, and since the note is
    // already made, a hook that throws still leaves its entry in gHeard.
    std::function<void(const std::string&)> hook;

    void cancelled(const OdDgElement*) override { hear("cancelled"); }
    void erased(const OdDgElement*, bool erasing) override { hear(erasing ? "erased true" : "erased false"); }
    void deleted(const OdDgElement*) override { hear("deleted"); }
    void openedForWrite(const OdDgElement*) override { hear("openedForWrite"); }
    void modified(const OdDgElement*) override { hear("modified"); }
    void graphicsModified(const OdDgElement*) override { hear("graphicsModified"); }
    void linkagesModified(const OdDgElement*) override { hear("linkagesModified"); }
    void subElementModified(const OdDgElement*) override { hear("subElementModified"); }
    void modificationUndone(const OdDgElement*) override { hear("modificationUndone"); }
    void unappended(const OdDgElement*) override { hear("unappended"); }
    void reappended(const OdDgElement*) override { hear("reappended"); }
    void closed(const OdDgElementId&) override { hear("closed"); }

private:
    void hear(const std::string& what) {
        gHeard.push_back(name + " " + what);
        if (hook) hook(what);
    }
};

class DatabaseRecorder : public OdDgDatabaseReactor {
public:
    void elementAppended(const OdDgDatabase*, const OdDgElement*) override { gHeard.push_back("db appended"); }
    void elementModified(const OdDgDatabase*, const OdDgElement*) override { gHeard.push_back("db modified"); }
    void elementErased(const OdDgDatabase*, const OdDgElement*, bool erasing) override {
        gHeard.push_back(erasing ? "db erased true" : "db erased false");
    }
    void elementOpenedForModify(const OdDgDatabase*, const OdDgElement*) override { gHeard.push_back("db opened"); }
};

// An element that stays in its database when erased (as under undo), so that it can be unerased.
class KeptImpl : public CDGElementGeneral {
public:
    bool mayBeErasedPermanently() const override { return false; }
};

// An element that notes what it hears as a persistent reactor.
class Listener : public OdDgElement {
public:
    std::string name = "listener";
    void erased(const OdDgElement*, bool erasing) override { note(erasing ? "erased true" : "erased false"); }
    void openedForWrite(const OdDgElement*) override { note("openedForWrite"); }
    void modified(const OdDgElement*) override { note("modified"); }
    void linkagesModified(const OdDgElement*) override { note("linkagesModified"); }
    void closed(const OdDgElementId&) override { note("closed"); }

private:
    void note(const std::string& what) { gHeard.push_back(name + " " + what); }
};

// A linkage change through the public path (its write check included).
void changeLinkages(const OdDgElementPtr& e) {
    OdDgStringLinkagePtr name = dgn::createStringLinkage(1);
    name->setString(OdString(u"x"));
    e->addLinkage(name->getPrimaryId(), name);
}

OdDgElementPtr newElement(bool display) {
    OdDgElementPtr e(new OdDgObjectWithImpl<Listener, KeptImpl>(), cadkit::kAttach);
    // A display record is what makes a linkage change send graphicsModified too; compare the first
    // two rows of OrderOfWhatIsHeard.
    if (display) dgn::generalImpl(e)->header().createDisplayData();
    return e;
}

class Notifications : public ::testing::Test {
public:
    void SetUp() override {
        db = OdDgDatabase::create();
        db->addReactor(&dbReactor);
        a.name = "a";
        b.name = "b";
        c.name = "c";
        gHeard.clear();
        kEnv->host().clearWarnings();
    }
    void TearDown() override { db->removeReactor(&dbReactor); }

    // A new element entered and closed once, then opened for write with reactors a and b.
    OdDgElementPtr closedElement(bool display = false) {
        OdDgElementPtr e = newElement(display);
        OdUInt64 handle = 0;
        id = OdDgDatabase::addObject(db.get(), e.get(), handle);
        // Releasing the last reference is the close; it ends the element's new state, so the open
        // below is that of a resident element.
        e = nullptr;
        e = id.openElement(OdDg::kForWrite, true);
        e->addReactor(&a);
        e->addReactor(&b);
        // This drops what the first close sent. The rows still hear "db opened" and openedForWrite
        // afterwards, since these go out with the first change and not with openElement.
        gHeard.clear();
        return e;
    }

    // The reactors outlive the database, whose elements hold them until it goes.
    OdStaticRxObject<DatabaseRecorder> dbReactor;
    OdStaticRxObject<Recorder> a, b, c;
    // Declared after the reactors because members are destroyed in reverse order, which releases
    // the database first.
    OdDgDatabasePtr db;
    OdDgElementId id;
};

// Each row changes an element and closes it; what every listener heard, in order.
TEST_F(Notifications, OrderOfWhatIsHeard) {
    struct Row {
        const char* name;
        std::function<void(Notifications&)> run;
        std::vector<std::string> heard;
    };
    // In the first two rows the element is a temporary. It is released when the statement ends,
    // and that close brings the notes from "modified" on.
    const std::vector<Row> rows = {
        {"a linkage change",
         [](Notifications& t) { changeLinkages(t.closedElement()); },
         {"db opened", "a openedForWrite", "b openedForWrite", "a linkagesModified", "b linkagesModified", "a modified",
          "b modified", "db modified", "a closed", "b closed"}},
        {"a linkage change with a display record",
         [](Notifications& t) { changeLinkages(t.closedElement(true)); },
         {"db opened", "a openedForWrite", "b openedForWrite", "a graphicsModified", "b graphicsModified",
          "a linkagesModified", "b linkagesModified", "a modified", "b modified", "db modified", "a closed",
          "b closed"}},
        {"the first close of a new element",
         [](Notifications& t) {
             // All six notes come from the close at the end of the lambda: the next row takes the
             // same steps, erases before closing and hears nothing. A new element's reactors hear
             // openedForWrite before the database does, the reverse of a reopened one.
             OdDgElementPtr e = newElement(false);
             e->addReactor(&t.a);
             OdUInt64 handle = 0;
             OdDgDatabase::addObject(t.db.get(), e.get(), handle);
         },
         {"a openedForWrite", "db opened", "db appended", "a modified", "db modified", "a closed"}},
        {"new and erased before the first close",
         [](Notifications& t) {
             OdDgElementPtr e = newElement(true);
             e->addReactor(&t.a);
             OdUInt64 handle = 0;
             t.id = OdDgDatabase::addObject(t.db.get(), e.get(), handle);
             // An element erased while still new was never announced, so neither its appending nor
             // its erasure is reported.
             EXPECT_EQ(e->erase(), eOk);
             e = nullptr;
             e = t.id.openElement(OdDg::kForRead, true);
             EXPECT_EQ(e->impl()->stateBits & dgn::statebits::kNew, 0);
         },
         {}},
        {"a reactor that removes itself in modified",
         [](Notifications& t) {
             OdDgElementPtr e = t.closedElement();
             // The hook captures a raw pointer because a smart one would hold a reference, and `e
             // = nullptr` would then no longer close the element.
             OdDgElement* raw = e.get();
             t.a.hook = [&t, raw](const std::string& what) {
                 // The list shrinks while it is being walked: b must still hear this modified, and
                 // a misses only the closed that follows.
                 if (what == "modified") raw->removeReactor(&t.a);
             };
             changeLinkages(e);
             // The close sends modified, so the hook has to stay until after it. It is then reset
             // because `a` serves the later rows too, where the captured pointer means nothing.
             e = nullptr;
             t.a.hook = nullptr;
         },
         {"db opened", "a openedForWrite", "b openedForWrite", "a linkagesModified", "b linkagesModified", "a modified",
          "b modified", "db modified", "b closed"}},
        {"a reactor removed by an earlier one in modified",
         [](Notifications& t) {
             OdDgElementPtr e = t.closedElement();
             OdDgElement* raw = e.get();
             t.a.hook = [&t, raw](const std::string& what) {
                 // b is next in line when it is removed, so it must be skipped in the round
                 // already under way: neither "b modified" nor "b closed" is heard.
                 if (what == "modified") raw->removeReactor(&t.b);
             };
             changeLinkages(e);
             e = nullptr;
             t.a.hook = nullptr;
         },
         {"db opened", "a openedForWrite", "b openedForWrite", "a linkagesModified", "b linkagesModified", "a modified",
          "db modified", "a closed"}},
        {"a reactor added during a notification",
         [](Notifications& t) {
             OdDgElementPtr e = t.closedElement();
             OdDgElement* raw = e.get();
             t.a.hook = [&t, raw](const std::string& what) {
                 // c joins too late for the linkagesModified under way, which goes to a and b
                 // alone, and hears everything from modified on.
                 if (what == "linkagesModified") raw->addReactor(&t.c);
             };
             changeLinkages(e);
             e = nullptr;
             t.a.hook = nullptr;
         },
         {"db opened", "a openedForWrite", "b openedForWrite", "a linkagesModified", "b linkagesModified", "a modified",
          "b modified", "c modified", "db modified", "a closed", "b closed", "c closed"}},
        {"erase, close, unerase and close",
         [](Notifications& t) {
             OdDgElementPtr e = t.closedElement();
             EXPECT_EQ(e->erase(true), eOk);
             e = nullptr;
             // Drops the notes of the erasure, leaving those of the unerase. KeptImpl is what
             // keeps the element there to be opened again.
             gHeard.clear();
             e = t.id.openElement(OdDg::kForWrite, true);
             EXPECT_EQ(e->erase(false), eOk);
         },
         {"db opened", "a openedForWrite", "b openedForWrite", "a erased false", "b erased false", "db erased false",
          "a modified", "b modified", "db modified", "a closed", "b closed"}},
        {"a reactor that throws",
         [](Notifications& t) {
             OdDgElementPtr e = t.closedElement();
             t.a.hook = [](const std::string& what) {
                 // The exception must stop neither the round nor the close: b and the database
                 // still hear modified, and a itself still hears closed.
                 if (what == "modified") throw OdError(eInvalidInput);
             };
             changeLinkages(e);
             e = nullptr;
             t.a.hook = nullptr;
             // The host has to get one warning that names the notification. A failed ASSERT leaves
             // only this lambda, so the notes are still compared afterwards.
             ASSERT_EQ(kEnv->host().warningTexts().size(), 1u);
             EXPECT_NE(kEnv->host().warningTexts()[0].find("modified"), std::string::npos);
             EXPECT_EQ(t.id.openElement()->impl()->stateBits & dgn::statebits::kModified, 0);
         },
         {"db opened", "a openedForWrite", "b openedForWrite", "a linkagesModified", "b linkagesModified", "a modified",
          "b modified", "db modified", "a closed", "b closed"}},
        {"persistent reactors, the element's own id among them",
         [](Notifications& t) {
             OdDgElementPtr other = newElement(false);
             static_cast<Listener*>(other.get())->name = "other";
             OdUInt64 handle = 0;
             const OdDgElementId otherId = OdDgDatabase::addObject(t.db.get(), other.get(), handle);
             other = nullptr;
             OdDgElementPtr e = t.closedElement();
             e->removeReactor(&t.a);
             e->removeReactor(&t.b);
             // The element is made its own persistent reactor; no "listener" entry is expected, so
             // it must be passed over when it notifies.
             e->addPersistentReactor(t.id);
             e->addPersistentReactor(otherId);
             // The reactor edits above already set off the opened notes, which go out once per
             // opening; they are dropped here, and so the row expects none.
             gHeard.clear();
             changeLinkages(e);
         },
         {"other linkagesModified", "other modified", "db modified", "other closed"}},
    };
    // All rows share one fixture and one database, so each must release its elements and reset its
    // hooks before it returns; the closing notes have to be in gHeard by the comparison.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        gHeard.clear();
        r.run(*this);
        EXPECT_EQ(gHeard, r.heard);
    }
}

// A close without changes sends nothing; releasing the last reference tells transient reactors
// of the deletion only.
TEST_F(Notifications, QuietCloseAndDeletion) {
    OdDgElementPtr e = closedElement();
    e = nullptr;
    EXPECT_TRUE(gHeard.empty());
    OdDgElementPtr loose = newElement(false);
    loose->addReactor(&a);
    loose->addPersistentReactor(id);
    // `loose` was never entered into a database, so its last release deletes it and no close is
    // sent. The element behind `id`, its persistent reactor, adds no note.
    loose = nullptr;
    EXPECT_EQ(gHeard, std::vector<std::string>{"a deleted"});
    // Reactors are listed in the order added, duplicates kept; a removal takes the first.
    e = id.openElement(OdDg::kForWrite);
    // a and b are still attached from closedElement, so the list becomes a, b, a, c: four entries.
    // Removing a takes the one at index 0 and leaves b, a, c.
    e->addReactor(&a);
    e->addReactor(&c);
    OdArray<OdDgElementReactorPtr> list;
    e->getReactors(list);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].get(), &a);
    EXPECT_EQ(list[2].get(), &a);
    e->removeReactor(&a);
    e->getReactors(list);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].get(), &b);
}

}  // namespace

namespace {

// A cell that notes when one of its components closes with changes.
class WatchingCell : public OdDgCellHeader3d {
public:
    void componentModified(const OdDgElement* component) override {
        gHeard.push_back("cell heard " + std::string(component->isA() ? "a component" : "?"));
    }
};

// The close of a changed component tells its owner, once, after `modified` and before `closed`.
TEST_F(Notifications, TheOwnerHearsOfItsComponent) {
    OdDgElementPtr cell(new OdDgObjectWithImpl<WatchingCell, ECell3D>(), cadkit::kAttach);
    OdDgElementPtr line = newElement(false);
    // The line joins the cell before the cell is entered, so adding the cell alone gives the line
    // its id, which is why that is read only after addObject.
    static_cast<CDGComplexGeneral*>(cell->impl())->addComponent(line);
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(db.get(), cell.get(), handle);
    const OdDgElementId lineId = line->elementId();
    line = nullptr;
    cell = nullptr;
    gHeard.clear();
    OdDgElementPtr e = lineId.openElement(OdDg::kForWrite);
    e->addReactor(&a);
    changeLinkages(e);
    e = nullptr;
    EXPECT_EQ(gHeard, (std::vector<std::string>{"db opened", "a openedForWrite", "a linkagesModified", "a modified",
                                                "db modified", "cell heard a component", "a closed"}));
}

}  // namespace
