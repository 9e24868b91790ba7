// Id records, host services and the interfaces the DGN module implements.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "cadkit/db_extensions.h"
#include "cadkit/db_overrules.h"
#include "cadkit/host_services.h"
#include "cadkit/rx_class.h"
#include "cadkit/rx_init.h"
#include "cadkit/rx_module.h"
#include "cadkit/system_services.h"

namespace stdfs = std::filesystem;

namespace {

// Turns a throw into a value a test can compare: the code of an OdError, or eOk when f returns.
// Other exceptions pass through.
OdResult codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const OdError& e) {
        return e.code();
    }
    return eOk;
}

// A stub with room for the using code's own data, as a database's factory makes them.
struct BigStub : OdDbStub {
    using OdDbStub::OdDbStub;
    char payload[64] = {};
};

// Tracks the stubs made and not yet freed. Freeing one twice, or one made elsewhere, erases
// nothing and fails the check; an empty set at the end means that none leaked.
class CountingFactory : public OdDbStubFactory {
public:
    OdDbStub* createStub(OdDbHandle h, OdDbBaseDatabase* db) override {
        auto* s = new BigStub(h, db);
        live.insert(s);
        return s;
    }
    void freeStub(OdDbStub* stub) override {
        EXPECT_EQ(live.erase(stub), 1u);
        delete stub;
    }
    std::set<OdDbStub*> live;
};

class Element : public OdRxObject {
public:
    // Element registers no class of its own and answers with OdRxObject's.
    static OdRxClass* desc() { return OdRxObject::desc(); }
};

}  // namespace

TEST(HandleMap, HandlesStubsAndTheirRelease) {
    cadkit::initialize();
    CountingFactory factory;
    OdSmartPtr<OdRxObject> object = OdRxObjectImpl<Element>::createObject();
    // The same object doubles as the database, of which the test needs only the address.
    OdRxObject* db = object.get();
    {
        // The inner block ends the map's life before the factory's, so the checks after it see
        // what the destructor freed.
        cadkit::HandleMap map(factory);
        EXPECT_EQ(map.nextHandle(), OdDbHandle(1));  // an empty map starts at 1, and 1 is now taken
        OdDbStub* a = map.create(0x20, db);
        OdDbStub* b = map.create(5, db);
        EXPECT_EQ(map.find(0x20), a);
        EXPECT_EQ(map.find(5), b);
        EXPECT_EQ(a->handle, OdDbHandle(0x20));
        EXPECT_EQ(a->database, db);
        EXPECT_EQ(map.find(6), nullptr);

        EXPECT_EQ(codeOf([&] { map.create(5, db); }), eDuplicateKey);
        EXPECT_EQ(map.find(5), b);  // the first stub stays
        // 0 is the null handle: create() refuses it, and find() answers null without searching.
        EXPECT_EQ(codeOf([&] { map.create(0, db); }), eInvalidInput);
        EXPECT_EQ(map.find(0), nullptr);
        EXPECT_EQ(map.size(), 2u);

        // largest_ is still 0x20: creating 5 afterwards did not lower it, and the two refused
        // calls left it alone.
        EXPECT_EQ(map.nextHandle(), OdDbHandle(0x21));
        EXPECT_EQ(map.nextHandle(), OdDbHandle(0x22));
        // Storing 0x22 leaves largest_ at 0x22, so the next number is 0x23.
        EXPECT_EQ(codeOf([&] { map.create(0x22, db); }), eOk);  // given out, not yet stored
        EXPECT_EQ(map.nextHandle(), OdDbHandle(0x23));
        // With the top value stored, one more step would wrap round to 0, the null handle, so
        // nextHandle() throws instead.
        map.create(UINT64_MAX, db);
        EXPECT_EQ(codeOf([&] { map.nextHandle(); }), eInvalidInput);

        // Stubs hold their objects; clear frees every stub through the factory.
        a->object = object;
        b->object = object;
        // One reference is the test's own pointer and two are in the stubs; the stubs' database
        // pointers add none.
        EXPECT_EQ(object->numRefs(), 3u);
        map.clear();
        EXPECT_TRUE(factory.live.empty());
        EXPECT_EQ(object->numRefs(), 1u);
        EXPECT_EQ(map.find(0x20), nullptr);
        // clear() also sets largest_ back to 0, so numbering works again even after the top value
        // was used.
        EXPECT_EQ(map.nextHandle(), OdDbHandle(1));

        map.create(7, db)->object = object;  // freed by the map's destructor
    }
    EXPECT_TRUE(factory.live.empty());
    EXPECT_EQ(object->numRefs(), 1u);

    // No leading zeros and upper-case letters. Zero still gives one digit, because the loop runs
    // once before it tests the value.
    EXPECT_EQ(OdDbHandle(0x1A5).ascii(), OdString(u"1A5"));
    EXPECT_EQ(OdDbHandle().ascii(), OdString(u"0"));
    EXPECT_EQ(OdDbHandle(UINT64_MAX).ascii(), OdString(u"FFFFFFFFFFFFFFFF"));
    // The last reference goes before the runtime is shut down.
    object.release();
    cadkit::uninitialize();
}

namespace {

// Overrides nothing, so the test sees the default services.
class Host : public OdStaticRxObject<OdDbBaseHostAppServices> {};

// Counts initApp() calls, to show that asking for a device twice starts the module once.
int gBitmapModuleInits = 0;
class BitmapModule : public OdRxModule {
public:
    void initApp() override { ++gBitmapModuleInits; }
    void uninitApp() override {}
};

class FakeDevice : public OdRxObject {};

// Ignores its arguments and makes a new device on each call.
OdRxObjectPtr makeDevice(OdRxModule*, OdRxObject*, OdDbBaseDatabase*, OdUInt32) {
    return OdRxObjectImpl<FakeDevice>::createObject();
}

}  // namespace

TEST(HostServices, ClassesWarningsFilesAndDevices) {
    cadkit::initialize();
    // The layers' kit classes come and go with the runtime.
    for (OdRxClass* cls : {OdDbBaseHostAppServices::desc(), OdDbBaseDatabasePE::desc(), OdDbBaseLayoutPE::desc(),
                           OdDbBaseLayerPE::desc(), OdStreamBuf::desc()}) {
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->myParent(), OdRxObject::desc());
        // Looking a class up by name must give the very object that desc() returns.
        EXPECT_EQ(cadkit::classDictionary()->getAt(cls->name()).get(), cls);
    }
    Host host;
    EXPECT_TRUE(host.isKindOf(OdDbBaseHostAppServices::desc()));

    // Warnings reach the installed sink.
    std::vector<OdString> warnings;
    cadkit::setWarningSink([&](const OdString& text) { warnings.push_back(text); });
    host.warning(u"Font \"x\" replaced");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], OdString(u"Font \"x\" replaced"));

    // findFile is the policy by default: the last component, in the scope's folder, any case.
    std::string dir = (stdfs::temp_directory_path() / "qvx-cadkit-db-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    // The temporary folder may be reached through a symbolic link; results are compared as text
    // below, so dir must be the resolved path.
    dir = stdfs::canonical(dir).string();
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // search.
    std::ofstream(dir + "/Ref.dgn") << "x";
    {
        cadkit::FileAccessScope scope({dir});
        // Only REF.DGN is left of the Windows path. It matches Ref.dgn whatever the case, and the
        // answer uses the spelling on disk.
        EXPECT_EQ(host.findFile(u"C:\\drawings\\REF.DGN", nullptr, cadkit::kDesignFile).toUtf8(), dir + "/Ref.dgn");
        EXPECT_EQ(warnings.size(), 1u);
        // No file named hosts is in the scope's folder, so the result is empty and one warning
        // carries the path that was asked for.
        EXPECT_TRUE(host.findFile(u"/etc/hosts").isEmpty());
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_NE(warnings[1].toUtf8().find("/etc/hosts"), std::string::npos);
    }
    stdfs::remove_all(dir);
    // The sink refers to the local warnings vector, so it must be removed before that vector goes
    // away.
    cadkit::setWarningSink(nullptr);

    EXPECT_EQ(host.messageText(eEndOfFile), OdString(u"Unexpected end of file"));
    EXPECT_EQ(host.versionName(), host.releaseName());
    EXPECT_EQ(host.substituteFontName(u"missing", 1), host.fallbackFontName());
    OdDbBaseProgressMeter* meter = host.newProgressMeter();
    ASSERT_NE(meter, nullptr);
    meter->setLimit(10);
    meter->start(u"Loading");
    meter->meterProgress();
    meter->stop();
    // The default meter is shared, so it is given back through the host and not deleted.
    host.releaseProgressMeter(meter);

    // The bitmap device: null while "WinBitmap.txv" is not there, quietly; then from the module.
    EXPECT_TRUE(host.bitmapDevice().isNull());
    const cadkit::StaticModuleEntry modules[] = {{u"WinBitmap.txv", &cadkit::createStaticModule<BitmapModule>},
                                                 {nullptr, nullptr}};
    cadkit::registerStaticModules(modules);
    // The module alone is not enough: bitmapDevice() also answers null while no maker is set.
    cadkit::detail::setBitmapDeviceMaker(&makeDevice);
    OdRxObjectPtr device = host.bitmapDevice();
    EXPECT_FALSE(device.isNull());
    EXPECT_FALSE(host.bitmapDevice().isNull());
    // Two devices were made but the module started once, so the second call reused the loaded one.
    EXPECT_EQ(gBitmapModuleInits, 1);
    // The maker is global and would otherwise carry over into later tests.
    cadkit::detail::setBitmapDeviceMaker(nullptr);
    device.release();
    cadkit::uninitialize();
    // Shutting the runtime down sets the class slot back to null.
    EXPECT_EQ(OdDbBaseHostAppServices::desc(), nullptr);
}

TEST(Units, DecimalTextBothWays) {
    const double pi = std::acos(-1.0);
    struct Row {
        double value;
        // The suppression values add up: 12 is 4 plus 8, so 0.25 at four decimals goes from
        // "0.2500" to "0.25" to ".25".
        int precision, suppression;
        // A null text makes the loop skip the row. In the row for -0.00001, rounding to four
        // decimals leaves zero, and the minus sign must go too.
        const char16_t* text;
    } rows[] = {
        {1.5, 4, 8, u"1.5"},     {2.0, 4, 8, u"2"},      {2.0, 4, 0, u"2.0000"},           {0.25, 4, 12, u".25"},
        {-0.25, 4, 12, u"-.25"}, {-0.00001, 4, 8, u"0"}, {1234.56789, 4, 0, u"1234.5679"}, {1e300, 0, 0, nullptr},
    };
    for (const Row& r : rows) {
        if (!r.text) continue;
        EXPECT_EQ(cadkit::formatDecimal(r.value, r.precision, r.suppression), OdString(r.text)) << r.value;
    }
    // 1e300 has a 1 and 300 more digits, with no point at precision 0.
    EXPECT_EQ(cadkit::formatDecimal(1e300, 0, 0).getLength(), 301);
    EXPECT_EQ(codeOf([] { cadkit::formatDecimal(NAN, 4, 8); }), eInvalidInput);
    EXPECT_EQ(cadkit::formatDegrees(pi / 2, 0, 8), OdString(u"90"));

    EXPECT_DOUBLE_EQ(cadkit::parseDecimal(u" 12.5 "), 12.5);
    EXPECT_DOUBLE_EQ(cadkit::parseDecimal(u"+.5"), 0.5);
    EXPECT_DOUBLE_EQ(cadkit::parseDegrees(u"90d"), pi / 2);
    EXPECT_DOUBLE_EQ(cadkit::parseDegrees(u"45\u00B0"), pi / 4);
    // "1e999" is well formed but too large for a double; it is refused like the malformed texts,
    // not turned into infinity.
    for (const char16_t* bad : {u"", u"abc", u"1.5x", u"1e999", u"--1"})
        EXPECT_EQ(codeOf([&] { cadkit::parseDecimal(bad); }), eInvalidInput) << OdString(bad).toUtf8();
}

namespace {

// An object with the object kind's own steps, and one without any.
class Overruled : public OdStaticRxObject<OdRxObject>, public OdDbObjectOverruled {
public:
    // The default bodies never produce eWasOpenForWrite themselves, so seeing it proves that the
    // call reached this step.
    OdResult doOpen(int mode) override { return mode == 1 ? eWasOpenForWrite : eOk; }
    OdResult doClose() override { return eOk; }
    OdResult doErase(bool) override { return eNotApplicable; }
};
class Plain : public OdStaticRxObject<OdRxObject> {};

class Passing : public OdStaticRxObject<OdDbObjectOverrule> {
public:
    OdResult open(OdRxObject* subject, int mode) override {
        ++calls;
        // The qualified call runs the default body, which carries on along the chain; an
        // unqualified one would call this override again without end.
        return OdDbObjectOverrule::open(subject, mode);
    }
    int calls = 0;
};

}  // namespace

// The database kinds register with the runtime under OdRxOverrule, and their default bodies end
// in the object's own step, or answer the neutral value for an object that has none.
TEST(DbOverrules, KindsAndTheirDefaultBodies) {
    cadkit::initialize();
    for (OdRxClass* cls : {OdDbObjectOverrule::desc(), OdDbGeometryOverrule::desc(), OdDbTransformOverrule::desc(),
                           OdDbHighlightOverrule::desc(), OdDbGripOverrule::desc(), OdDbOsnapOverrule::desc()}) {
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->myParent(), OdRxOverrule::desc());
        EXPECT_EQ(OdRxOverrule::kindOf(cls), cls);
    }
    Overruled overruled;
    Plain plain;
    Passing first;
    // Nothing links first and last, so next() is null in both and each is a chain of one.
    OdStaticRxObject<OdDbObjectOverrule> last;
    // An overrule at the end of its chain goes on to the object's own step.
    EXPECT_EQ(first.open(&overruled, 1), eWasOpenForWrite);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(last.open(&overruled, 1), eWasOpenForWrite);
    // Here eNotApplicable comes from the object's doErase(); for plain, below, it comes from the
    // default body, which finds no interface.
    EXPECT_EQ(last.erase(&overruled, true), eNotApplicable);
    EXPECT_EQ(last.open(&plain, 0), eNotApplicable);
    OdStaticRxObject<OdDbTransformOverrule> transform;
    EXPECT_TRUE(transform.cloneMeForDragging(&plain));
    EXPECT_FALSE(transform.hideMeForDragging(&plain));
    OdStaticRxObject<OdDbOsnapOverrule> osnap;
    EXPECT_FALSE(osnap.isContentSnappable(&plain));
    OdGeExtents3d extents;
    OdStaticRxObject<OdDbGeometryOverrule> geometry;
    EXPECT_EQ(geometry.getGeomExtents(&plain, extents), eNotApplicable);
    cadkit::uninitialize();
}
