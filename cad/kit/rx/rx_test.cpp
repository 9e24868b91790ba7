/*
 * Tests the runtime core end to end: reference counts, casts, extensions, the class dictionary,
 * modules and overrule chains. The Rx fixture brings the kit up and registers a small class family
 * before each test, then removes it and checks that the class dictionary is empty, so a test must
 * delete any class it adds. Shape and Circle serve as parent and child, Label as an unrelated
 * class, Extension as an object attached to a class. The overrules and Shape::doDraw write to one
 * log, from which the call order is read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cadkit/rx_class.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/rx_init.h"
#include "cadkit/rx_module.h"
#include "cadkit/rx_overrule.h"

namespace {

std::vector<std::string> gLog;

// A small class family as DGN code declares one: Shape, Circle derived from it, and Label apart.
#define TEST_RX_CLASS(Name, Base)                                                      \
    class Name : public Base {                                                         \
    public:                                                                            \
        static OdRxClass* g_desc;                                                      \
        static OdRxClass* desc() { return g_desc; }                                    \
        OdRxClass* isA() const override { return g_desc; }                             \
        static OdRxObjectPtr create() { return OdRxObjectImpl<Name>::createObject(); } \
        TEST_RX_BODY_##Name                                                            \
    };                                                                                 \
    OdRxClass* Name::g_desc = nullptr;

// copyFrom casts its source to Shape, so a source of another class throws; a Circle passes, as it
// derives from Shape.
#define TEST_RX_BODY_Shape                                                                             \
    int value = 0;                                                                                     \
    void copyFrom(const OdRxObject* other) override { value = OdSmartPtr<Shape>::cast(other)->value; } \
    int draw() { return doDraw(); }                                                                    \
    int doDraw() {                                                                                     \
        gLog.push_back("own");                                                                         \
        return value;                                                                                  \
    }
#define TEST_RX_BODY_Circle
#define TEST_RX_BODY_Label
#define TEST_RX_BODY_Extension int tag = 0;

TEST_RX_CLASS(Shape, OdRxObject)
TEST_RX_CLASS(Circle, Shape)
TEST_RX_CLASS(Label, OdRxObject)
TEST_RX_CLASS(Extension, OdRxObject)

// An overrule kind with one operation; each overrule logs its name and goes on down the chain.
class DrawOverrule : public OdRxOverrule {
public:
    static OdRxClass* g_desc;
    static OdRxClass* desc() { return g_desc; }
    OdRxClass* isA() const override { return g_desc; }

    // applies = false gives an overrule that is registered but left out of each chain.
    explicit DrawOverrule(std::string name, bool applies = true) : name_(std::move(name)), applies_(applies) {}
    bool isApplicable(const OdRxObject*) const override { return applies_; }
    virtual int draw(Shape* s) {
        gLog.push_back(name_);
        // The cast holds because a chain contains overrules of one kind. At the end of the chain
        // next() is null and the shape's own step runs.
        return next() ? static_cast<DrawOverrule*>(next())->draw(s) : s->doDraw();
    }
    static int dispatch(Shape* s) {
        OdRxOverruleChain<DrawOverrule> chain(s);
        return chain.first() ? chain.first()->draw(s) : s->doDraw();
    }

private:
    std::string name_;
    bool applies_;
};
OdRxClass* DrawOverrule::g_desc = nullptr;

class Rx : public ::testing::Test {
protected:
    // initialize comes first: it sets the OdRxObject and OdRxOverrule descriptors used as parents
    // below.
    void SetUp() override {
        cadkit::initialize();
        Shape::g_desc = cadkit::newRxClass(OD_T("Shape"), OdRxObject::desc(), &Shape::create);
        Circle::g_desc = cadkit::newRxClass(OD_T("Circle"), Shape::desc(), &Circle::create);
        Label::g_desc = cadkit::newRxClass(OD_T("Label"), OdRxObject::desc(), &Label::create);
        Extension::g_desc = cadkit::newRxClass(OD_T("Extension"), OdRxObject::desc(), &Extension::create);
        DrawOverrule::g_desc = cadkit::newRxClass(OD_T("DrawOverrule"), OdRxOverrule::desc());
        gLog.clear();
    }
    void TearDown() override {
        // The switch is global and would carry over into the next test.
        OdRxOverrule::setIsOverruling(false);
        for (OdRxClass* c : {DrawOverrule::g_desc, Extension::g_desc, Label::g_desc, Circle::g_desc, Shape::g_desc})
            cadkit::deleteRxClass(c);
        cadkit::uninitialize();
        EXPECT_EQ(cadkit::classDictionary()->numEntries(), 0u);
    }
};

// 0 means that nothing was thrown; an exception that is no OdError passes through.
int resultCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const OdError& e) {
        return e.code();
    }
    return 0;
}

}  // namespace

TEST_F(Rx, ReferenceCounts) {
    struct Case {
        const char* what;
        // The pair is built inside the lambda, while its pointers still hold their references.
        std::function<std::pair<OdUInt32, OdUInt32>()> run;  // {numRefs, expected}
    } cases[] = {
        {"created", [] { return std::pair(Shape::create()->numRefs(), 1u); }},
        {"copied",
         [] {
             OdSmartPtr<Shape> a = OdRxObjectImpl<Shape>::createObject();
             OdSmartPtr<Shape> b(a);
             return std::pair(a->numRefs(), 2u);
         }},
        {"copy gone",
         [] {
             OdSmartPtr<Shape> a = OdRxObjectImpl<Shape>::createObject();
             { OdSmartPtr<Shape> b(a); }
             // b gave its reference back at the end of the inner block: 1, 2, then 1.
             return std::pair(a->numRefs(), 1u);
         }},
        {"attached",
         [] {
             OdSmartPtr<Shape> a(new OdRxObjectImpl<Shape>, cadkit::kAttach);
             // kAttach takes the creation reference over, so the count stays 1; a plain pointer
             // argument would have made it 2.
             return std::pair(a->numRefs(), 1u);
         }},
        {"from a raw pointer",
         [] {
             auto* raw = new OdRxObjectImpl<Shape>;
             OdSmartPtr<Shape> a(raw);
             // Read while both the creation reference and a's own exist; the release below drops
             // the first and a's destructor the second, which deletes the object.
             const auto n = raw->numRefs();
             raw->release();
             return std::pair(n, 2u);
         }},
        {"assigned to itself",
         [] {
             OdSmartPtr<Shape> a = OdRxObjectImpl<Shape>::createObject();
             OdSmartPtr<Shape>& alias = a;
             // assign adds before it releases, so the count goes 1, 2, 1; the other way round it
             // would reach 0 and delete the object still in use.
             a = alias;
             a = a.get();
             return std::pair(a->numRefs(), 1u);
         }},
        {"cast to the parent",
         [] {
             OdRxObjectPtr c = Circle::create();
             OdSmartPtr<Shape> s = OdSmartPtr<Shape>::cast(c);
             return std::pair(c->numRefs(), 2u);
         }},
        {"up-cast",
         [] {
             OdSmartPtr<Circle> c = OdRxObjectImpl<Circle>::createObject();
             OdSmartPtr<Shape> s(c);
             OdRxObjectPtr o(s);
             // c, s and o each hold one, since copying to a parent type adds a reference like any
             // copy.
             return std::pair(c->numRefs(), 3u);
         }},
        {"failed query",
         [] {
             OdRxObjectPtr l = Label::create();
             OdSmartPtr<Shape> s = OdSmartPtr<Shape>::query(l);
             // Two checks in one number: a non-null s would add 100, so the expected 1 means an
             // unchanged count and a null result.
             return std::pair(l->numRefs() + (s.isNull() ? 0u : 100u), 1u);
         }},
        {"failed cast",
         [] {
             OdRxObjectPtr l = Label::create();
             try {
                 OdSmartPtr<Shape>::cast(l);
             } catch (const OdError&) {
             }
             return std::pair(l->numRefs(), 1u);
         }},
        {"detached",
         [] {
             OdSmartPtr<Shape> a = OdRxObjectImpl<Shape>::createObject();
             Shape* raw = a.detach();
             // detach leaves the count at 1 without an owner, so raw has to be released by hand
             // after the reading.
             const auto n = raw->numRefs();
             raw->release();
             return std::pair(n + (a.isNull() ? 0u : 100u), 1u);
         }},
        {"released",
         [] {
             OdSmartPtr<Shape> a = OdRxObjectImpl<Shape>::createObject();
             OdSmartPtr<Shape> b(a);
             b.release();
             return std::pair(a->numRefs() + (b.isNull() ? 0u : 100u), 1u);
         }},
        {"cloned",
         [] {
             OdSmartPtr<Shape> a = OdRxObjectImpl<Shape>::createObject();
             a->value = 7;
             // The temporary clone pointer and b share the copy until the statement ends; then b
             // alone holds it.
             OdSmartPtr<Shape> b = OdSmartPtr<Shape>::cast(a->clone());
             // 1 * 10 + 1 + 0 = 11: one reference on each object, and the value 7 was copied.
             return std::pair(a->numRefs() * 10 + b->numRefs() + (b->value == 7 ? 0u : 100u), 11u);
         }},
        {"static",
         [] {
             static OdStaticRxObject<Shape> fixed;
             OdSmartPtr<Shape> a(&fixed);
             OdSmartPtr<Shape> b(a);
             // release does nothing on this object, so neither pointer can delete it and the count
             // reads 1 throughout.
             return std::pair(fixed.numRefs(), 1u);
         }},
        {"class in the dictionary", [] { return std::pair(Shape::desc()->numRefs(), 2u); }},  // dictionary, Circle
    };
    for (const auto& c : cases) {
        const auto [actual, expected] = c.run();
        EXPECT_EQ(actual, expected) << c.what;
    }
}

TEST_F(Rx, CastsAndQueries) {
    OdRxObjectPtr circle = Circle::create();
    EXPECT_TRUE(circle->isKindOf(Shape::desc()));
    EXPECT_TRUE(circle->isKindOf(OdRxObject::desc()));
    EXPECT_FALSE(circle->isKindOf(Label::desc()));
    EXPECT_EQ(circle->isA(), Circle::desc());

    try {
        OdSmartPtr<Label>::cast(circle);
        ADD_FAILURE() << "no error";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eNotThatKindOfClass);
        // find gives a position from 0 up, so these two lines check that the message names both
        // the object's class and the wanted one.
        EXPECT_GE(e.description().find(OD_T("Circle")), 0) << e.description().toUtf8();
        EXPECT_GE(e.description().find(OD_T("Label")), 0) << e.description().toUtf8();
    }
    EXPECT_TRUE(OdSmartPtr<Label>::query(circle).isNull());
    EXPECT_TRUE(OdSmartPtr<Label>::cast(nullptr).isNull());
    EXPECT_EQ(resultCode([&] { circle->x(nullptr); }), eInvalidInput);
    // A class that cannot copy refuses to clone; one without a pseudo-constructor gives null.
    EXPECT_EQ(resultCode([] { OdRxObjectImpl<Label>::createObject()->clone(); }), eNotImplementedYet);
    // DrawOverrule was registered without a pseudo-constructor, so clone stops before copyFrom.
    OdStaticRxObject<DrawOverrule> noConstructor("x");
    EXPECT_TRUE(noConstructor.clone().isNull());
}

TEST_F(Rx, ExtensionsAreFoundThroughParents) {
    OdSmartPtr<Extension> onShape = OdRxObjectImpl<Extension>::createObject();
    OdSmartPtr<Extension> onCircle = OdRxObjectImpl<Extension>::createObject();
    onShape->tag = 1;
    onCircle->tag = 2;
    EXPECT_TRUE(Shape::desc()->addX(Extension::desc(), onShape).isNull());
    OdRxObjectPtr circle = Circle::create();
    EXPECT_EQ(OdSmartPtr<Extension>::cast(circle)->tag, 1);  // the parent's
    // getX looks at Circle alone, while the cast above went through its parents.
    EXPECT_TRUE(Circle::desc()->getX(Extension::desc()).isNull());

    EXPECT_TRUE(Circle::desc()->addX(Extension::desc(), onCircle).isNull());
    EXPECT_EQ(OdSmartPtr<Extension>::cast(circle)->tag, 2);  // its own wins
    EXPECT_EQ(OdSmartPtr<Extension>::cast(Shape::create())->tag, 1);

    OdSmartPtr<Extension> replacement = OdRxObjectImpl<Extension>::createObject();
    OdRxObjectPtr previous = Circle::desc()->addX(Extension::desc(), replacement);
    EXPECT_EQ(previous.get(), onCircle.get());
    EXPECT_EQ(Circle::desc()->delX(Extension::desc()).get(), replacement.get());
    // With Circle's own entry gone, the search reaches Shape's again.
    EXPECT_EQ(OdSmartPtr<Extension>::cast(circle)->tag, 1);
    // onShape itself and Shape's entry make 2; delX returns a temporary that goes at once, which
    // leaves 1.
    EXPECT_EQ(onShape->numRefs(), 2u);  // held by the class
    Shape::desc()->delX(Extension::desc());
    EXPECT_EQ(onShape->numRefs(), 1u);
    EXPECT_TRUE(OdSmartPtr<Extension>::query(circle).isNull());
}

TEST_F(Rx, ClassDictionaryErrors) {
    EXPECT_EQ(resultCode([] { cadkit::newRxClass(OD_T("Shape"), OdRxObject::desc()); }), eExtendedError);
    // Kit classes share the dictionary with the test's classes, so their names are taken too.
    EXPECT_EQ(resultCode([] { cadkit::newRxClass(OD_T("OdRxObject"), nullptr); }), eExtendedError);
    OdRxClass* temp = cadkit::newRxClass(OD_T("Temp"), Shape::desc());
    cadkit::deleteRxClass(temp);
    OdRxClass* again = cadkit::newRxClass(OD_T("Temp"), Shape::desc());
    cadkit::deleteRxClass(again);
    // Shape's parent is OdRxObject, the root, whose parent is null, so this too passes null.
    EXPECT_EQ(resultCode([&] { cadkit::deleteRxClass(Shape::desc()->myParent()->myParent()); }), eNotInitializedYet);
    EXPECT_EQ(resultCode([] { cadkit::deleteRxClass(nullptr); }), eNotInitializedYet);

    EXPECT_TRUE(cadkit::createObject(OD_T("NoSuchClass")).isNull());
    EXPECT_TRUE(cadkit::createObject(OD_T("OdRxObject")).isNull());  // no pseudo-constructor
    EXPECT_EQ(cadkit::createObject(OD_T("Circle"))->isA(), Circle::desc());

    // The dictionary iterates in name order, over a snapshot.
    OdRxDictionaryIteratorPtr it = cadkit::classDictionary()->newIterator();
    OdString previous;
    int n = 0;
    // Added after newIterator took its copy, so the loop must not see it.
    cadkit::newRxClass(OD_T("AddedWhileIterating"), nullptr);
    for (; !it->done(); it->next(), ++n) {
        EXPECT_LT(previous, it->getKey());
        previous = it->getKey();
        EXPECT_EQ(OdSmartPtr<OdRxClass>::cast(it->object())->name(), it->getKey());
    }
    // n entries were seen, and the dictionary holds one more, the class added meanwhile.
    EXPECT_EQ(n + 1, static_cast<int>(cadkit::classDictionary()->numEntries()));
    // The cast's temporary keeps the class alive until deleteRxClass has returned.
    cadkit::deleteRxClass(OdSmartPtr<OdRxClass>::cast(cadkit::classDictionary()->getAt(OD_T("AddedWhileIterating"))));

    OdRxDictionaryPtr d = OdRxDictionary::createObject();
    OdRxObjectPtr a = Shape::create(), b = Label::create();
    EXPECT_TRUE(d->putAt(OD_T("k"), a).isNull());
    EXPECT_EQ(d->putAt(OD_T("k"), b).get(), a.get());
    EXPECT_EQ(d->remove(OD_T("k")).get(), b.get());
    EXPECT_TRUE(d->remove(OD_T("k")).isNull());
}

#ifndef NDEBUG
// The death test's statement runs in a child process, so the frozen flag is not set for the tests
// that follow.
TEST_F(Rx, RegistrationAfterFreezingAsserts) {
    EXPECT_DEATH(
        {
            cadkit::freezeRegistration(true);
            cadkit::newRxClass(OD_T("Late"), nullptr);
        },
        "before serving starts");
}
#endif

namespace {

std::atomic<int> gInits{0}, gUninits{0};

// Calls back into the linker from inside a load and an unload on the same thread, which needs the
// registry's mutex to be recursive.
class CountingModule : public OdRxModule {
public:
    void initApp() override {
        ++gInits;
        // A module may load what it needs while it starts.
        cadkit::dynamicLinker().loadModule(OD_T("TD_Gi.dll"), false);
    }
    void uninitApp() override {
        ++gUninits;
        cadkit::dynamicLinker().unloadModule(OD_T("TD_Gi.dll"));
    }
};

}  // namespace

TEST_F(Rx, ModulesStartOnceAndStopAtTheLastUnload) {
    gInits = gUninits = 0;
    static const cadkit::StaticModuleEntry entries[] = {
        {u"DgDrawing", &cadkit::createStaticModule<CountingModule>},
        {nullptr, nullptr},
    };
    cadkit::registerStaticModules(entries);
    auto& linker = cadkit::dynamicLinker();

    // Four threads, four spellings: each normalises to "dgdrawing", so one thread creates the
    // module and the others raise its count, giving 1 start and 4 loads.
    std::vector<std::thread> threads;
    for (const OdChar* name : {u"DgDrawing", u"dgdrawing.DLL", u"DGDRAWING.txv", u" DgDrawing.dll"})
        threads.emplace_back([&linker, name] { EXPECT_FALSE(linker.loadModule(name).isNull()); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(gInits, 1);
    EXPECT_EQ(linker.loadCount(OD_T("DgDrawing")), 4);
    EXPECT_EQ(linker.getModule(OD_T("dgdrawing"))->moduleName(), OD_T("DgDrawing"));
    // CountingModule loaded it once, from its single initApp.
    EXPECT_EQ(linker.loadCount(OD_T("TD_Gi")), 1);

    // 4 - 3 = 1 load is left, so uninitApp must not have run yet.
    for (int i = 0; i < 3; ++i) linker.unloadModule(OD_T("DgDrawing"));
    EXPECT_EQ(gUninits, 0);
    linker.unloadModule(OD_T("DgDrawing.dll"));
    EXPECT_EQ(gUninits, 1);
    // uninitApp gave back the load that initApp took, 1 - 1 = 0.
    EXPECT_EQ(linker.loadCount(OD_T("TD_Gi")), 0);
    EXPECT_EQ(resultCode([&] { linker.unloadModule(OD_T("DgDrawing")); }), eNotInitializedYet);

    // Loading again starts it again.
    linker.loadModule(OD_T("DgDrawing"));
    EXPECT_EQ(gInits, 2);
    linker.unloadModule(OD_T("DgDrawing"));
    EXPECT_EQ(gUninits, 2);

    EXPECT_TRUE(linker.loadModule(OD_T("NoSuchModule.dll"), true).isNull());
    try {
        linker.loadModule(OD_T("NoSuchModule.dll"), false);
        ADD_FAILURE() << "no error";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eFileNotFound);
        EXPECT_GE(e.description().find(OD_T("NoSuchModule.dll")), 0);
    }
    EXPECT_EQ(resultCode([&] { linker.unloadModule(OD_T("NoSuchModule")); }), eNotInitializedYet);
    // Stays loaded here; the uninitialize in TearDown unloads it.
    EXPECT_FALSE(linker.loadModule(OD_T("td_dbroot")).isNull());  // provided, empty
}

TEST_F(Rx, OverruleChains) {
    OdSmartPtr<Circle> circle = OdRxObjectImpl<Circle>::createObject();
    circle->value = 5;
    // Local objects, so each has to be removed before the test ends: the class lists hold plain
    // pointers.
    OdStaticRxObject<DrawOverrule> a("A"), b("B"), c("C"), skipped("skipped", false);
    OdRxOverrule::addOverrule(Shape::desc(), &a);
    OdRxOverrule::addOverrule(Shape::desc(), &b, true);
    // Inserted at the front, so Shape's list is now skipped, A, B; isApplicable keeps the first
    // out of the chains.
    OdRxOverrule::addOverrule(Shape::desc(), &skipped);
    OdRxOverrule::addOverrule(Circle::desc(), &c);
    EXPECT_EQ(OdRxOverrule::kindOf(a.isA()), DrawOverrule::desc());
    // Overruling is still off here; hasOverrule looks at registration and isApplicable alone.
    EXPECT_TRUE(OdRxOverrule::hasOverrule(circle, DrawOverrule::desc()));
    EXPECT_FALSE(OdRxOverrule::hasOverrule(Label::create(), DrawOverrule::desc()));

    // Off: only the object's own step.
    EXPECT_EQ(DrawOverrule::dispatch(circle), 5);
    EXPECT_EQ(gLog, (std::vector<std::string>{"own"}));

    // On: the class's own overrules, then its parent's, in order, ending in the own step.
    OdRxOverrule::setIsOverruling(true);
    gLog.clear();
    EXPECT_EQ(DrawOverrule::dispatch(circle), 5);
    // Circle's list gives C, Shape's gives A and B, and B's null next() leads to doDraw.
    EXPECT_EQ(gLog, (std::vector<std::string>{"C", "A", "B", "own"}));

    OdRxOverrule::removeOverrule(Shape::desc(), &a);
    gLog.clear();
    OdSmartPtr<Shape> shape = OdRxObjectImpl<Shape>::createObject();
    DrawOverrule::dispatch(shape);
    // C is missing because it is registered on Circle, and this object is a plain Shape. The new
    // chain has relinked B, now its first and last.
    EXPECT_EQ(gLog, (std::vector<std::string>{"B", "own"}));
    OdRxOverrule::removeOverrule(Shape::desc(), &b);
    OdRxOverrule::removeOverrule(Shape::desc(), &skipped);
    OdRxOverrule::removeOverrule(Circle::desc(), &c);
    EXPECT_FALSE(OdRxOverrule::hasOverrule(circle, DrawOverrule::desc()));

    // No class to register on is refused.
    EXPECT_EQ(resultCode([] {
                  // kindOf does find a kind for this overrule, in spite of its name; the null
                  // class alone causes the error.
                  static OdStaticRxObject<DrawOverrule> kindless("x");
                  OdRxOverrule::addOverrule(nullptr, &kindless);
              }),
              eInvalidInput);
}
