// The DGN module's life cycle: what start-up registers, a second start-up, teardown, a failed
// start-up that rolls back, and load/unload/load through the kit's dynamic linker.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cadkit/db_extensions.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/rx_init.h"
#include "cadkit/rx_module_detail.h"
#include "database/database_pe.h"
#include "module/classes.h"
#include "module/module.h"
#include "testing/dgn_test_host.h"

namespace {

// A borrowed pointer, kept valid by the linker while the module is loaded; null once it is
// unloaded.
OdDgnModule* module() {
    return static_cast<OdDgnModule*>(cadkit::dynamicLinker().getModule(OdString(dgn::kModuleName)).get());
}

// Every DGN class name in the dictionary with its parent's name.
std::map<std::string, std::string> dgnClassesInDictionary() {
    // Looks up only the names of the class table, so two of these maps can be compared as
    // snapshots before and after an operation. A class without a parent gets an empty string.
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < dgn::classRowCount(); ++i) {
        const OdString name = OdString::fromUtf8(dgn::classRows()[i].name);
        const OdRxObjectPtr entry = cadkit::classDictionary()->getAt(name);
        if (const auto* cls = static_cast<const OdRxClass*>(entry.get()))
            out[name.toUtf8()] = cls->myParent() ? cls->myParent()->name().toUtf8() : "";
    }
    return out;
}

// Serves two states: a module object that has been torn down but is still loaded, and no module
// object at all. The parts that need the object are guarded for the second.
void expectEverythingGone() {
    EXPECT_TRUE(dgnClassesInDictionary().empty());
    for (std::size_t i = 0; i < dgn::classRowCount(); ++i)
        if (dgn::moduleRegisters(dgn::classRows()[i])) {
            EXPECT_EQ(dgn::classRows()[i].desc(), nullptr);
        }
    if (ElementClassRegistry* r = dgn::getElementClassRegistry()) {
        EXPECT_TRUE(r->empty());
    }
    // Both counts throw without a module object, so they are asked only while one is loaded.
    if (module()) {
        EXPECT_EQ(dgn::linkageHandlerCount(), 0u);
        EXPECT_EQ(dgn::xAttributeHandlerCount(), 0u);
    }
    EXPECT_EQ(OdDgGraphicsElementPE::desc(), nullptr);
}

// What the kit's font services ask of a DGN database: the module's database extension.
OdRxObject* databaseExtensionOfANewDatabase() {
    OdDgDatabasePtr db = OdDgDatabase::create();
    // kAttach takes over the reference that queryX returns. Database and smart pointer are gone
    // when the function returns, so callers only compare the address with the shared instance.
    OdRxObjectPtr pe(db->queryX(OdDbBaseDatabasePE::desc()), cadkit::kAttach);
    return pe.get();
}

TEST(DgnModule, StartUpRegistersEveryClassOfTheTable) {
    const auto classes = dgnClassesInDictionary();
    std::size_t registered = 0;
    for (std::size_t i = 0; i < dgn::classRowCount(); ++i) {
        const dgn::ClassRow& row = dgn::classRows()[i];
        SCOPED_TRACE(row.name);
        if (!dgn::moduleRegisters(row)) {
            // A table row that the module leaves to others must not appear in the dictionary after
            // this start-up alone.
            EXPECT_EQ(classes.count(row.name), 0u);
            continue;
        }
        ++registered;
        // Fatal for this test, since the comparisons below would otherwise set a null descriptor
        // against a null dictionary entry and pass.
        ASSERT_NE(row.desc(), nullptr);
        EXPECT_EQ(classes.at(row.name), row.parent);
        EXPECT_EQ(cadkit::classDictionary()->getAt(OdString::fromUtf8(row.name)).get(), row.desc());
    }
    EXPECT_EQ(registered, 348u);  // all but the V7 reader's own
    // Counts the dictionary's side separately from the table's; both have to change together when
    // a class is added.
    EXPECT_EQ(classes.size(), 348u);
    EXPECT_EQ(dgn::linkageHandlerCount(), 33u);
    EXPECT_TRUE(dgn::hasLinkageHandler(22229));
    EXPECT_TRUE(dgn::hasLinkageHandler(45086));
    EXPECT_EQ(dgn::xAttributeHandlerCount(), 17u);
    for (const dgn::XAttributeHandlerRow& h : dgn::xAttributeHandlerRows())
        EXPECT_EQ(dgn::xAttributeHandler(h.id), dgn::findClassRow(h.className)->desc()) << h.className;
    // The module loads "TD_Gi.dll", and the count is asked without the extension: the linker
    // treats both spellings as one module.
    EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TD_Gi")), 1);
    EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TD_DbRoot.dll")), 1);
    EXPECT_EQ(databaseExtensionOfANewDatabase(), static_cast<OdRxObject*>(OdDgDatabasePE::instance()));
}

TEST(DgnModule, SecondStartUpFailsAtTheFirstClassAndChangesNothing) {
    const auto before = dgnClassesInDictionary();
    try {
        module()->initApp();
        ADD_FAILURE() << "a second start-up succeeded";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eExtendedError);
        // The kit modules load before any class, so the first thing that can collide is the first
        // registered row, and the message has to name it.
        EXPECT_NE(e.description().toUtf8().find("OdDgHostAppServices"), std::string::npos) << e.description().toUtf8();
    }
    EXPECT_EQ(dgnClassesInDictionary(), before);
    EXPECT_EQ(dgn::getElementClassRegistry()->pairs().size(), 149u);
    // The failed call loaded the kit modules a second time before it reached the class. A count of
    // 1 shows that its rollback gave back its own load and left the first start's alone.
    EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TD_Gi")), 1);
}

TEST(DgnModule, TeardownRemovesEverythingAndStartUpAgainRestoresIt) {
    const auto before = dgnClassesInDictionary();
    // Calls the teardown directly instead of unloading, so the module object lives on with an
    // empty registry and empty maps, and initApp can run on it again.
    module()->uninitApp();
    expectEverythingGone();
    EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TD_Gi")), 0);
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one braced list.
    for (auto create : {+[] { OdDgLine3d::createObject(); }, +[] { OdDgXAttributeSet::createObject(); },
                        +[] { OdDgGraphicsElement::createObject(); }}) {
        try {
            create();
            ADD_FAILURE() << "created without a descriptor";
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eNotInitializedYet);
        }
    }
    // Unregistering a class that is already gone is an error, which is what teardown relies on to
    // find missing classes.
    EXPECT_THROW(OdDgLine3d::unregisterClass(), OdError);
    module()->initApp();
    EXPECT_EQ(dgnClassesInDictionary(), before);
    EXPECT_EQ(databaseExtensionOfANewDatabase(), static_cast<OdRxObject*>(OdDgDatabasePE::instance()));
}

TEST(DgnModule, FailedStartUpLeavesNothingBehindAndARetrySucceeds) {
    const auto before = dgnClassesInDictionary();
    // The module's own class has to go first, or the name would still be taken when the foreign
    // class is created below.
    module()->uninitApp();
    // A class of the table registered by someone else: start-up fails when it reaches it.
    OdRxClass* squatter = cadkit::newRxClass(OdString(u"OdDgLine3d"), OdRxObject::desc());
    try {
        module()->initApp();
        ADD_FAILURE() << "start-up succeeded over a registered name";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eExtendedError);
    }
    // The foreign class goes before the check, because expectEverythingGone looks classes up by
    // name and would find it as a leftover.
    cadkit::deleteRxClass(squatter);
    expectEverythingGone();
    EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TD_Gi")), 0);
    EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TD_DbRoot")), 0);
    module()->initApp();
    EXPECT_EQ(dgnClassesInDictionary(), before);
    EXPECT_EQ(dgn::getElementClassRegistry()->pairs().size(), 149u);
}

TEST(DgnModule, TeardownGoesOnPastAMissingClassAndReportsIt) {
    // Two classes are taken away, so the test shows that teardown collects names instead of
    // stopping at the first one missing.
    OdDgLine3d::unregisterClass();
    OdDgXAttributeSet::unregisterClass();
    try {
        module()->uninitApp();
        ADD_FAILURE() << "teardown did not report the missing classes";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eNotInitializedYet);
        const std::string text = e.description().toUtf8();
        EXPECT_NE(text.find("OdDgLine3d"), std::string::npos) << text;
        EXPECT_NE(text.find("OdDgXAttributeSet"), std::string::npos) << text;
    }
    expectEverythingGone();
    // Works only if the failing teardown really emptied everything; any class left behind would
    // collide here.
    module()->initApp();
    EXPECT_EQ(dgnClassesInDictionary().size(), 348u);
}

// A descriptor the dictionary lost behind the module's back, and handlers beyond the built-in ids:
// teardown still empties everything, reports the lost class, and a fresh start-up succeeds.
TEST(DgnModule, TeardownForgetsADescriptorTheDictionaryLost) {
    // Deletes the class through the kit and not through OdDgLine3d::unregisterClass, so the
    // module's own bookkeeping is not told.
    cadkit::deleteRxClass(OdDgLine3d::desc());
    // Ids outside the built-in lists. A teardown that removed only the ids it had entered would
    // leave these two, and the zero counts below would fail.
    dgn::setLinkageHandler(0x7777, [](const OdUInt8*, OdUInt32) { return OdRxObjectPtr(); });
    dgn::setXAttributeHandler(0x77770000, OdDgAnnotationCellXAttribute::desc());
    try {
        module()->uninitApp();
        ADD_FAILURE() << "teardown did not report the lost class";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eNotInitializedYet);
        EXPECT_NE(e.description().toUtf8().find("OdDgLine3d"), std::string::npos);
    }
    expectEverythingGone();
    module()->initApp();
    EXPECT_EQ(dgnClassesInDictionary().size(), 348u);
    // Compares with the new descriptor, so an entry still pointing to the deleted class would be
    // noticed.
    EXPECT_EQ(dgn::getElementClassRegistry()->findClass(3, 1), OdDgLine3d::desc());
}

// The kit's own shutdown with the module still loaded: the kit modules the module holds may already
// be gone, and that is no failure; the kit starts again afterwards.
TEST(DgnModule, KitShutdownWithTheModuleLoadedSucceedsAndTheKitStartsAgain) {
    EXPECT_NO_THROW(cadkit::uninitialize());
    // Brings the kit and the module back by hand, static module table included, since the tests
    // that run after this one expect both to be loaded.
    cadkit::initialize();
    cadkit::registerStaticModules(dgn::kStaticModules);
    ASSERT_FALSE(cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false).isNull());
    EXPECT_EQ(dgnClassesInDictionary().size(), 348u);
    EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TD_Gi")), 1);
}

TEST(DgnModule, LoadUnloadLoadThroughTheLinkerGivesTheSameDictionary) {
    const auto before = dgnClassesInDictionary();
    const OdString name(dgn::kModuleName);
    // With a count of 1 the single unload below destroys the module object; with more, the checks
    // for null would make no sense.
    ASSERT_EQ(cadkit::dynamicLinker().loadCount(name), 1);
    cadkit::dynamicLinker().unloadModule(name);
    EXPECT_EQ(module(), nullptr);
    EXPECT_EQ(dgn::getElementClassRegistry(), nullptr);
    // Even a removal throws, because the map is fetched before the creator is looked at.
    EXPECT_THROW(dgn::setLinkageHandler(22229, nullptr), OdError);
    expectEverythingGone();
    // Lower case and with an extension on purpose: the linker has to find the module entered as
    // "TG_Db".
    ASSERT_FALSE(cadkit::dynamicLinker().loadModule(OdString(u"tg_db.dll"), false).isNull());
    EXPECT_EQ(dgnClassesInDictionary(), before);
    EXPECT_EQ(dgn::getElementClassRegistry()->pairs().size(), 149u);
}

TEST(DgnModule, XAttributeHandlersTakeOnlyXAttributeClasses) {
    // An id the start-up has filled, so the last check can show that the refused class did not
    // displace the existing one.
    const OdUInt32 id = 0x57020000;
    try {
        dgn::setXAttributeHandler(id, OdDgLine3d::desc());
        ADD_FAILURE() << "an element class became an X-attribute handler";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eNotThatKindOfClass);
    }
    EXPECT_EQ(dgn::xAttributeHandler(id), OdDgAnnotationCellXAttribute::desc());
}

}  // namespace
