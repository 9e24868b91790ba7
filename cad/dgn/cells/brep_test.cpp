// B-rep bodies: the kind by linkages and names, where the body bytes come from and the answers of
// the data query, the body scale, the modeler found by name (the kit's fake module with a test
// factory that notes its calls), the body step placing bodies by the cell, the wireframe
// collector, and hostile stores and factories.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/rx_class.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/rx_module_detail.h"
#include "cadkit/stream_buf.h"
#include "cadkit/testing.h"
#include "cells/brep.h"
#include "cells/brep_test_modeler.h"
#include "cells/cell_classes.h"
#include "cells/cells.h"
#include "cells/stores.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "module/classes.h"
#include "module/element_records.h"
#include "views/view.h"
#include "views/view_group.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using cadkit::testing::fakeCalls;
using cadkit::testing::FnDrawable;
using dgn::testing::errorCode;
using namespace brep_testing;

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }
ECell& cellOf(const OdDgElement* e) { return *dynamic_cast<ECell*>(e->impl()); }
EDgnStoreComponent& storeOf(const OdDgElement* e) { return *dynamic_cast<EDgnStoreComponent*>(e->impl()); }
const OdDgBRepEntityPE& pe() { return *OdDgBRepEntityPE::instance(); }

struct Design : dgn::testing::MemoryDesign {
    Design() : MemoryDesign(true) {}
};

OdBinaryData bytesOf(const std::string& s) {
    OdBinaryData b;
    b.resize(static_cast<int>(s.size()), 0);
    if (!s.empty()) std::memcpy(b.asArrayPtr(), s.data(), s.size());
    return b;
}

// The B-rep linkage's stored block after its header word: first word, body kind, value.
void addBRepLinkage(const OdDgElementPtr& cell, OdUInt16 bodyKind, double value) {
    OdUInt8 block[16] = {0x08, 0x10, 0x2E, 0x52, 4, 0};
    block[6] = static_cast<OdUInt8>(bodyKind);
    std::memcpy(block + 8, &value, 8);
    cellOf(cell.get()).addLinkageBytes(ECell::kBRepLinkage, block + 4, 12);
}
OdDgElementPtr line3d(OdGePoint3d a, OdGePoint3d b) {
    OdDgLine3dPtr l = OdDgLine3d::createObject();
    l->setStartPoint(a);
    l->setEndPoint(b);
    return l;
}
OdDgElementPtr storeComponent(const std::string& data) {
    OdDgElementPtr store = OdDgDgnStoreComponent::createObject();
    storeOf(store.get()).makeBRepStore(bytesOf(data));
    return store;
}
// A smart solid (not in a database unless added) holding `data` in a store component, with a
// wireframe line from (0,0,0) to (1,1,1).
OdDgCellHeader3dPtr smartSolid(const std::string& data, double value = 2.0, const char16_t* name = u"Smart Solid") {
    OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
    general(cell.get()).setStringLinkage(1, OdString(name));
    addBRepLinkage(cell, 0, value);
    if (!data.empty()) cell->addComponent(storeComponent(data).get());
    cell->addComponent(line3d({0, 0, 0}, {1, 1, 1}).get());
    return cell;
}

// The lines the drawing gives, through the wireframe collector into a scratch cell.
std::vector<std::pair<OdGePoint3d, OdGePoint3d>> wiresOf(const std::function<void(OdGiWorldDraw*)>& draw) {
    OdDgCellHeader3dPtr target = OdDgCellHeader3d::createObject();
    const FnDrawable drawable(draw);
    dgn::addWires(target.get(), &drawable);
    std::vector<std::pair<OdGePoint3d, OdGePoint3d>> out;
    for (OdDgElementIteratorPtr it = target->createIterator(); !it->isDone(); it->advance(true, true)) {
        OdDgLine3dPtr l = OdDgLine3d::cast(it->currentId().openElement(OdDg::kForRead).get());
        out.emplace_back(l->getStartPoint(), l->getEndPoint());
    }
    return out;
}

}  // namespace

// ---- kind ----

// Names compare in any case; the short names keep trailing blanks only when they start with the
// name exactly; feature-solid linkages win over any name.
TEST(BRepKind, LinkagesAndNames) {
    struct Case {
        const char16_t* name;
        bool brepLinkage, featureLinkage;
        int kind;
    } cases[] = {
        {u"Smart Solid", false, false, 1},
        {u"SMART SOLID", false, false, 1},
        {u"SMSLD", false, false, 1},
        {u"smsld", false, false, 1},
        {u"SMSLD  ", false, false, 1},
        {u"smsld  ", false, false, 0},
        {u"SMSLDX", false, false, 0},
        {u"Smart Surface", false, false, 2},
        {u"smsurf", false, false, 2},
        {u"SMSURF ", false, false, 2},
        {u"smsurf ", false, false, 0},
        {u"SMSURFACE", false, false, 0},
        {u"Feature Solid", false, false, 3},
        {u"FEATURE SOLID", false, false, 3},
        {u"Smart Surface", true, true, 3},
        {u"", true, true, 3},
        {u"Cell", true, false, 0},
        {u"Cell", false, true, 0},
        {u"", false, false, 0},
        {u"Smart Solids", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OdString(c.name).toUtf8() + (c.brepLinkage ? " +21038" : "") +
                     (c.featureLinkage ? " +21033" : ""));
        OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
        general(cell.get()).setStringLinkage(1, OdString(c.name));
        if (c.brepLinkage) addBRepLinkage(cell, 0, 1.0);
        if (c.featureLinkage) general(cell.get()).addLinkageData(21033, bytesOf("abcd").getPtr(), 4);
        // Asked through the extension the 3D cell serves.
        EXPECT_EQ(OdDgBRepEntityPE::cast(cell.get())->getBrepType(cell.get()), c.kind);
    }
    // Elements of other classes serve no extension.
    EXPECT_EQ(errorCode([] { OdDgBRepEntityPE::cast(line3d({0, 0, 0}, {1, 0, 0}).get()); }), eNotThatKindOfClass);
}

// ---- body data ----

// The sources in order: a store element a body dependency names, a store element among the
// components, the cell's own store components; 4 for no kind, 8 for a source found empty, 26 for
// none at all.
TEST(BRepData, SourcesInOrderAndTheirAnswers) {
    Design d;
    auto header = [&](const std::string& data) {
        OdDgElementPtr h = d.add(OdDgDgnStoreHeader::createObject());
        auto& impl = *dynamic_cast<OdDgDgnStoreHeaderImpl*>(h->impl());
        impl.setData(bytesOf(data));
        impl.dataSize = static_cast<OdUInt32>(data.size());
        return h;
    };
    auto dependOn = [](const OdDgElementPtr& cell, const OdDgElementPtr& root, OdUInt16 app, OdUInt16 value) {
        OdDgDepLinkageElementIdPtr dep = OdDgDepLinkageElementId::createObject();
        dep->setAppId(app);
        dep->setAppValue(value);
        dep->addRoot(OdUInt64(root->elementId().getHandle()));
        cell->addLinkage(22224, dep.get());
    };
    struct Case {
        const char* what;
        std::function<OdDgElementPtr()> make;
        OdResult answer;
        std::string data;
    } cases[] = {
        {"no kind", [&] { return d.add(OdDgCellHeader3d::createObject()); }, eNotApplicable, ""},
        {"own stores", [&] { return d.add(smartSolid("own")); }, eOk, "own"},
        {"a 3D cell with its name only", [&] { return d.add(smartSolid("", 1.0)); }, OdResult(8), ""},
        {"a 2D cell with its name only",
         [&] {
             OdDgElementPtr c = d.add(OdDgCellHeader2d::createObject());
             general(c.get()).setStringLinkage(1, OdString(u"SMSLD"));
             return c;
         },
         eKeyNotFound, ""},
        {"a dependency first",
         [&] {
             OdDgElementPtr c = d.add(smartSolid("own"));
             dependOn(c, header("named"), 10000, 3);
             return c;
         },
         eOk, "named"},
        {"a dependency of another application passed over",
         [&] {
             OdDgElementPtr c = d.add(smartSolid("own"));
             dependOn(c, header("named"), 10000, 4);
             return c;
         },
         eOk, "own"},
        {"an empty dependency falls through",
         [&] {
             OdDgElementPtr c = d.add(smartSolid("own"));
             dependOn(c, header(""), 10000, 3);
             return c;
         },
         eOk, "own"},
        {"an empty dependency and nothing else",
         [&] {
             OdDgElementPtr c = d.add(OdDgCellHeader2d::createObject());
             general(c.get()).setStringLinkage(1, OdString(u"Feature Solid"));
             dependOn(c, header(""), 10000, 3);
             return c;
         },
         OdResult(8), ""},
        {"a store header among the components before the own stores",
         [&] {
             OdDgCellHeader3dPtr c = smartSolid("own");
             OdDgElementPtr h = OdDgDgnStoreHeader::createObject();
             dynamic_cast<OdDgDgnStoreHeaderImpl&>(*h->impl()).setData(bytesOf("component"));
             c->addComponent(h.get());
             return d.add(c);
         },
         eOk, "component"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgElementPtr cell = c.make();
        OdMemoryStreamPtr stream = OdMemoryStream::createNew(2048);
        EXPECT_EQ(pe().getBRepData(cell.get(), stream.get()), c.answer);
        EXPECT_EQ(textOf(*stream), c.data);
    }
}

// A store whose stated size is more than the bytes present holds no body: no data, and the body
// step draws the components without asking the modeler.
TEST(BRepData, StoresThatOverstateTheirSizeHoldNoBody) {
    TestModeler modeler(kEnv->host());
    struct Case {
        const char* what;
        std::function<void(OdDgCellHeader3dPtr&)> spoil;
    } cases[] = {
        {"first chunk's whole size",
         [](OdDgCellHeader3dPtr& c) {
             for (OdDgElementIteratorPtr it = c->createIterator(); !it->isDone(); it->advance(true, true))
                 if (auto* s = dynamic_cast<EDgnStoreComponent*>(it->currentId().openElement(OdDg::kForRead)->impl()))
                     s->dataSize = 0xFFFFFFF0u;
         }},
        {"a first chunk that did not read (its own size overstated)",
         [](OdDgCellHeader3dPtr& c) {
             c = smartSolid("");
             OdDgElementPtr first = storeComponent("TB11");
             OdBinaryData record = dgn::writeElementRecord(first);
             const OdUInt32 huge = 0xFFFFFFFFu;
             std::memcpy(record.asArrayPtr() + dgn::inspectRecord(record.getPtr(), record.size()).fixedSize + 24, &huge,
                         4);
             OdDgElementPtr kept = dgn::loadElementRecord(record.getPtr(), record.size());
             ASSERT_EQ(kept->getElementType(), 38u);
             c->addComponent(kept.get());
             OdDgElementPtr second = OdDgDgnStoreComponent::createObject();
             storeOf(second.get()).chunkIndex = 1;
             storeOf(second.get()).setComponentData(bytesOf("TB11").getPtr(), 4);
             c->addComponent(second.get());
         }},
        {"a store nested one cell down is not the cell's",
         [](OdDgCellHeader3dPtr& c) {
             c = OdDgCellHeader3d::createObject();
             general(c.get()).setStringLinkage(1, OdString(u"Smart Solid"));
             addBRepLinkage(c, 0, 1.0);
             OdDgCellHeader3dPtr inner = smartSolid("TB11");
             c->addComponent(inner.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgCellHeader3dPtr cell = smartSolid("TB11");
        c.spoil(cell);
        OdMemoryStreamPtr stream = OdMemoryStream::createNew(2048);
        EXPECT_EQ(pe().getBRepData(cell.get(), stream.get()), OdResult(8));
        EXPECT_EQ(stream->length(), 0u);
        fakeCalls().clear();
        dgn::BodyStep step;
        const FnDrawable drawable([&](OdGiWorldDraw* wd) { step = dgn::runCellBodyStep(cell.get(), wd); });
        wiresOf([&](OdGiWorldDraw* wd) { drawable.subWorldDraw(wd); });
        EXPECT_TRUE(step.drawComponents);
        EXPECT_FALSE(step.bodyDrawn);
        EXPECT_TRUE(fakeCalls().empty());
    }
}

// ---- scale ----

TEST(BRepScale, LinkageValueAndModelExtent) {
    struct Case {
        double value;  // NaN: no B-rep linkage
        double alone;
    } cases[] = {{2.5, 2.5}, {0.0, 1.0}, {-3.0, 1.0}, {std::nan(""), 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
        general(cell.get()).setStringLinkage(1, OdString(u"Smart Solid"));
        if (!std::isnan(c.value)) addBRepLinkage(cell, 0, c.value);
        // Outside a database the value alone.
        EXPECT_DOUBLE_EQ(pe().getBodyScale(cell.get(), 3.0), c.alone);
        // In a model without a body extent: 2^32 - 1 stands for it.
        Design d;
        d.add(cell);
        EXPECT_DOUBLE_EQ(pe().getBodyScale(cell.get(), 3.0), c.alone * 4294967295.0 / 1000.0 * 3.0);
    }
}

// ---- the modeler ----

// With the modeler, a smart solid's body is read from its store and drawn under the cell's
// placement, translation × transformation × scaling, and the components are not drawn; the calls
// come in order: module loaded, factory read, body drawn, module let go.
TEST(BRepModeler, BodyStepDrawsTheBodyUnderThePlacement) {
    TestModeler modeler(kEnv->host());
    OdDgCellHeader3dPtr cell = smartSolid("TB13", 2.0);
    cellOf(cell.get()).origin = OdGePoint3d(10, 20, 30);
    ASSERT_EQ(cell->setTransformation(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis)), eOk);
    dgn::BodyStep step;
    const auto lines = wiresOf([&](OdGiWorldDraw* wd) { step = dgn::runCellBodyStep(cell.get(), wd); });
    EXPECT_TRUE(step.bodyDrawn);
    EXPECT_FALSE(step.drawComponents);
    EXPECT_FALSE(step.endDraw);
    const std::vector<std::string> expected = {"TG_ModelerGeometry: initApp", "creator: read 4", "body 0: draw 2",
                                               "TG_ModelerGeometry: uninitApp"};
    EXPECT_EQ(fakeCalls(), expected);
    // The square of side 3 scaled by 2 and turned a quarter about z, moved to the origin.
    const OdGePoint3d corners[] = {{10, 20, 30}, {10, 26, 30}, {4, 26, 30}, {4, 20, 30}, {10, 20, 30}};
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].first.isEqualTo(corners[i], OdGeTol(1e-9))) << i;
        EXPECT_TRUE(lines[i].second.isEqualTo(corners[i + 1], OdGeTol(1e-9))) << i;
    }
    // Every body of the store, in order.
    OdDgCellHeader3dPtr two = smartSolid("TB1122");
    fakeCalls().clear();
    EXPECT_EQ(wiresOf([&](OdGiWorldDraw* wd) { dgn::runCellBodyStep(two.get(), wd); }).size(), 8u);
    EXPECT_EQ(fakeCalls()[2], "body 0: draw 2");
    EXPECT_EQ(fakeCalls()[3], "body 1: draw 2");
}

// What the factory does decides what is drawn: a body read into nothing draws nothing at all (not
// even the components), a failed or throwing read leaves the components to be drawn.
TEST(BRepModeler, FactoriesThatReadNothingOrFail) {
    TestModeler modeler(kEnv->host());
    struct Case {
        Reading reading;
        bool drawComponents;
    } cases[] = {{Reading::emptyOk, false}, {Reading::failsEmpty, true}, {Reading::throws, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reading));
        gReading = c.reading;
        OdDgCellHeader3dPtr cell = smartSolid("TB13");
        dgn::BodyStep step;
        const auto lines = wiresOf([&](OdGiWorldDraw* wd) { step = dgn::runCellBodyStep(cell.get(), wd); });
        EXPECT_TRUE(lines.empty());
        EXPECT_FALSE(step.bodyDrawn);
        EXPECT_EQ(step.drawComponents, c.drawComponents);
        EXPECT_FALSE(step.endDraw);
        // The module is let go whatever the factory did.
        EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TG_ModelerGeometry")), 0);
        EXPECT_TRUE(dgn::createBodyFromData(bytesOf("TB13")).isNull());
    }
}

// Without the module, or with the module but only the library's own abstract factory class, the
// cell keeps its components to be drawn and one warning says why; helpers answer "no body".
TEST(BRepModeler, WithoutTheModelerTheWireframeAndOneWarning) {
    for (const bool module : {false, true}) {
        SCOPED_TRACE(module ? "module without a factory" : "no module");
        std::unique_ptr<TestModeler> fake;
        if (module) fake = std::make_unique<TestModeler>(kEnv->host(), false);
        dgn::forgetBodyWarnings();
        kEnv->host().clearWarnings();
        OdDgCellHeader3dPtr cell = smartSolid("TB13");
        for (int i = 0; i < 2; ++i) {
            dgn::BodyStep step;
            EXPECT_TRUE(wiresOf([&](OdGiWorldDraw* wd) { step = dgn::runCellBodyStep(cell.get(), wd); }).empty());
            EXPECT_TRUE(step.drawComponents);
            EXPECT_FALSE(step.bodyDrawn);
        }
        const std::vector<std::string> warnings = kEnv->host().warningTexts();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("TG_ModelerGeometry"), std::string::npos) << warnings[0];
        EXPECT_TRUE(dgn::getElementBody(cell.get()).isNull());
        EXPECT_EQ(pe().getBodyFormat(cell.get()), 0u);
        OdMemoryStreamPtr out = OdMemoryStream::createNew(2048);
        EXPECT_EQ(pe().writeBody(cell.get(), 0, out.get()), eInvalidInput);
    }
}

// A cell without any graphic below it ends its draw; a cell of no B-rep kind is left alone.
TEST(BRepModeler, CellsWithoutLeavesOrKind) {
    TestModeler modeler(kEnv->host());
    OdDgCellHeader3dPtr bare = OdDgCellHeader3d::createObject();
    general(bare.get()).setStringLinkage(1, OdString(u"Smart Solid"));
    addBRepLinkage(bare, 0, 1.0);
    bare->addComponent(storeComponent("TB13").get());
    OdDgCellHeader3dPtr plain = OdDgCellHeader3d::createObject();
    plain->addComponent(storeComponent("TB13").get());
    plain->addComponent(line3d({0, 0, 0}, {1, 0, 0}).get());
    dgn::BodyStep a, b;
    wiresOf([&](OdGiWorldDraw* wd) {
        a = dgn::runCellBodyStep(bare.get(), wd);
        b = dgn::runCellBodyStep(plain.get(), wd);
    });
    EXPECT_TRUE(a.endDraw);
    EXPECT_FALSE(b.endDraw);
    EXPECT_TRUE(b.drawComponents);
    EXPECT_TRUE(fakeCalls().empty());
}

// The body's format and its write: a format other than the body's own is refused (3) and the
// stream stays empty.
TEST(BRepModeler, FormatAndWrite) {
    TestModeler modeler(kEnv->host());
    OdDgCellHeader3dPtr cell = smartSolid("TB73");
    EXPECT_EQ(pe().getBodyFormat(cell.get()), 7u);
    OdMemoryStreamPtr out = OdMemoryStream::createNew(2048);
    fakeCalls().clear();
    EXPECT_EQ(pe().writeBody(cell.get(), 8, out.get()), eNotImplementedYet);
    EXPECT_EQ(out->length(), 0u);
    EXPECT_EQ(std::count(fakeCalls().begin(), fakeCalls().end(), "body 0: write 8"), 0);
    EXPECT_EQ(pe().writeBody(cell.get(), 7, out.get()), eOk);
    EXPECT_EQ(textOf(*out), "body0");
    // No body: format 0, and writing it finds none.
    OdDgCellHeader3dPtr empty = OdDgCellHeader3d::createObject();
    EXPECT_EQ(pe().getBodyFormat(empty.get()), 0u);
    EXPECT_EQ(pe().writeBody(empty.get(), 0, out.get()), eInvalidInput);
}

// A body stored by setBody comes back as the cell's data and body.
TEST(BRepModeler, SetBodyMakesASmartSolid) {
    TestModeler modeler(kEnv->host());
    OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
    cell->addComponent(line3d({0, 0, 0}, {1, 0, 0}).get());
    ASSERT_EQ(pe().setBody(cell.get(), bytesOf("TB52")), eOk);
    EXPECT_EQ(cell->getName(), OdString(u"Smart Solid"));
    EXPECT_EQ(pe().getBrepType(cell.get()), 1);
    OdMemoryStreamPtr out = OdMemoryStream::createNew(2048);
    EXPECT_EQ(pe().getBRepData(cell.get(), out.get()), eOk);
    EXPECT_EQ(textOf(*out), "TB52");
    EXPECT_EQ(pe().getBodyFormat(cell.get()), 5u);
    EXPECT_EQ(pe().setBody(line3d({0, 0, 0}, {1, 0, 0}).get(), bytesOf("TB52")), eInvalidInput);
}

// ---- consistency ----

TEST(BRepConsistency, ExtentsWithinATenthOfTheirSize) {
    const OdGeExtents3d a({0, 0, 0}, {10, 20, 30});
    struct Case {
        OdGeExtents3d b;
        bool equal;
    } cases[] = {
        {OdGeExtents3d({0, 0, 0}, {10, 20, 30}), true},      {OdGeExtents3d({-1, -2, -3}, {11, 22, 33}), true},
        {OdGeExtents3d({-1.01, 0, 0}, {10, 20, 30}), false}, {OdGeExtents3d({0, 0, 0}, {10, 20, 33.1}), false},
        {OdGeExtents3d({0, 2.5, 0}, {10, 20, 30}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(dgn::extentsAlmostEqual(a, c.b, 0.1), c.equal);
}

// ---- wires ----

// Polylines one line per neighbouring pair; arcs as far as they sweep (the other way for a
// negative sweep), closed as their type says; circles closed; model transforms applied.
TEST(BRepWires, PrimitivesBecomeLines) {
    const OdGePoint3d five[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}};
    auto all = [](const std::vector<std::pair<OdGePoint3d, OdGePoint3d>>& lines,
                  const std::function<bool(const OdGePoint3d&)>& test) {
        for (const auto& l : lines)
            if (!test(l.first) || !test(l.second)) return false;
        return !lines.empty();
    };
    auto onCircle = [](const OdGePoint3d& p) { return std::fabs(p.asVector().length() - 2.0) < 1e-9; };
    auto has = [](const std::vector<std::pair<OdGePoint3d, OdGePoint3d>>& lines, const OdGePoint3d& p) {
        for (const auto& l : lines)
            if (l.first.isEqualTo(p) || l.second.isEqualTo(p)) return true;
        return false;
    };
    // Five points, four lines, end to end.
    auto lines = wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().polyline(5, five); });
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lines[i].first.isEqualTo(five[i]) && lines[i].second.isEqualTo(five[i + 1]));
    EXPECT_TRUE(wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().polyline(1, five); }).empty());
    EXPECT_EQ(wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().polyline(2, five); }).size(), 1u);

    // A half arc stays a half: every point on the circle, none below the x axis, from (2,0) to (-2,0).
    const OdGeVector3d z = OdGeVector3d::kZAxis, x = OdGeVector3d::kXAxis;
    lines = wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().circularArc(OdGePoint3d(), 2, z, x, M_PI); });
    EXPECT_GE(lines.size(), 8u);
    EXPECT_TRUE(all(lines, onCircle));
    EXPECT_TRUE(all(lines, [](const OdGePoint3d& p) { return p.y > -1e-9; }));
    EXPECT_TRUE(lines.front().first.isEqualTo(OdGePoint3d(2, 0, 0)));
    EXPECT_TRUE(lines.back().second.isEqualTo(OdGePoint3d(-2, 0, 0), OdGeTol(1e-9)));
    // The negative sweep goes the other way round.
    lines = wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().circularArc(OdGePoint3d(), 2, z, x, -M_PI / 2); });
    EXPECT_TRUE(all(lines, [](const OdGePoint3d& p) { return p.y < 1e-9 && p.x > -1e-9; }));
    // A sector closes through the centre, a chord straight back.
    lines = wiresOf(
        [&](OdGiWorldDraw* wd) { wd->geometry().circularArc(OdGePoint3d(), 2, z, x, M_PI / 2, kOdGiArcSector); });
    EXPECT_TRUE(has(lines, OdGePoint3d()));
    lines = wiresOf(
        [&](OdGiWorldDraw* wd) { wd->geometry().circularArc(OdGePoint3d(), 2, z, x, M_PI / 2, kOdGiArcChord); });
    EXPECT_TRUE(all(lines, onCircle));
    EXPECT_TRUE(lines.back().first.isEqualTo(OdGePoint3d(0, 2, 0), OdGeTol(1e-9)) &&
                lines.back().second.isEqualTo(OdGePoint3d(2, 0, 0), OdGeTol(1e-9)));
    // A circle is closed: as many lines as points, every point met twice.
    lines = wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().circle(OdGePoint3d(), 2, z); });
    EXPECT_TRUE(all(lines, onCircle));
    EXPECT_TRUE(lines.back().second.isEqualTo(lines.front().first));
    // A sweep that is no number makes nothing.
    EXPECT_TRUE(
        wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().circularArc(OdGePoint3d(), 2, z, x, std::nan("")); }).empty());
    // Filled areas give no wires; transforms place the lines.
    EXPECT_TRUE(wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().polygon(4, five); }).empty());
    lines = wiresOf([&](OdGiWorldDraw* wd) {
        wd->geometry().pushModelTransform(OdGeMatrix3d::translation(OdGeVector3d(5, 0, 0)));
        wd->geometry().polyline(2, five);
        wd->geometry().popModelTransform();
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].first.isEqualTo(OdGePoint3d(5, 0, 0)));
}

// A feature solid's body is drawn only when, placed, it agrees with the cell's own extents (its
// wireframe) within a tenth of their size; the modeler is asked to read and draw twice, once to
// measure and once to draw.
TEST(BRepConsistency, FeatureSolidsDrawTheirBodyWhereItAgrees) {
    TestModeler modeler(kEnv->host());
    struct Case {
        double wireSize;
        bool drawn;
    } cases[] = {{3.0, true}, {3.25, true}, {6.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wireSize);
        OdDgCellHeader3dPtr cell = smartSolid("TB13", 1.0, u"Feature Solid");
        ASSERT_EQ(pe().getBrepType(cell.get()), 3);
        // The wireframe: a diagonal of the square the body draws (side 3 at scale 1), or larger.
        for (OdDgElementIteratorPtr it = cell->createIterator(); !it->isDone(); it->advance(true, true))
            if (OdDgLine3dPtr l = OdDgLine3d::queryPtr(it->currentId().openElement(OdDg::kForWrite).get()))
                l->setEndPoint(OdGePoint3d(c.wireSize, c.wireSize, 0));
        ASSERT_EQ(pe().isBodyConsistent(cell.get(), OdGeMatrix3d(), nullptr), c.drawn);
        fakeCalls().clear();
        dgn::BodyStep step;
        wiresOf([&](OdGiWorldDraw* wd) { step = dgn::runCellBodyStep(cell.get(), wd); });
        EXPECT_EQ(step.bodyDrawn, c.drawn);
        EXPECT_EQ(step.drawComponents, !c.drawn);
        std::vector<std::string> expected = {"TG_ModelerGeometry: initApp", "creator: read 4", "body 0: draw 7"};
        if (c.drawn) expected.insert(expected.end(), {"creator: read 4", "body 0: draw 2"});
        expected.push_back("TG_ModelerGeometry: uninitApp");
        EXPECT_EQ(fakeCalls(), expected);
    }
}

// ---- smart solids from a stream ----

// A new smart solid takes the stream as its body and, with the modeler, the lines of what the
// body draws as its wireframe, where the body lies; without the modeler it has the body only.
TEST(BRepSmartSolid, CreatedWithItsWireframe) {
    for (const bool withModeler : {true, false}) {
        SCOPED_TRACE(withModeler ? "modeler" : "no modeler");
        std::unique_ptr<TestModeler> modeler;
        if (withModeler) modeler = std::make_unique<TestModeler>(kEnv->host());
        OdDgCellHeader3dPtr cell = OdDgCellHeader3d::createObject();
        cell->setOrigin(OdGePoint3d(1, 2, 3));
        OdMemoryStreamPtr stream = OdMemoryStream::createNew(2048);
        stream->putBytes("TB12", 4);
        ASSERT_EQ(pe().createSmartSolid(cell.get(), stream.get()), eOk);
        EXPECT_EQ(cell->getName(), OdString(u"Smart Solid"));
        EXPECT_EQ(dynamic_cast<ECell3D&>(cellOf(cell.get())).getWireDrawFlag(), 0);
        OdMemoryStreamPtr data = OdMemoryStream::createNew(2048);
        EXPECT_EQ(pe().getBRepData(cell.get(), data.get()), eOk);
        EXPECT_EQ(textOf(*data), "TB12");
        std::vector<std::pair<OdGePoint3d, OdGePoint3d>> lines;
        for (OdDgElementIteratorPtr it = cell->createIterator(); !it->isDone(); it->advance(true, true))
            if (OdDgLine3dPtr l = OdDgLine3d::queryPtr(it->currentId().openElement(OdDg::kForRead).get()))
                lines.emplace_back(l->getStartPoint(), l->getEndPoint());
        if (!withModeler) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        const OdGePoint3d corners[] = {{1, 2, 3}, {3, 2, 3}, {3, 4, 3}, {1, 4, 3}, {1, 2, 3}};
        ASSERT_EQ(lines.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(lines[i].first.isEqualTo(corners[i]) && lines[i].second.isEqualTo(corners[i + 1])) << i;
    }
    EXPECT_EQ(pe().createSmartSolid(line3d({0, 0, 0}, {1, 0, 0}).get(), OdMemoryStream::createNew(2048).get()),
              eInvalidInput);
}

// ---- the cell's own drawing ----

// What a smart solid draws: with the modeler its body under the placement and not its stored
// wireframe; without it the stored wireframe, and one warning that says the modeler is missing.
TEST(BRepCellDraw, BodyWithTheModelerWireframeWithout) {
    OdDgCellHeader3dPtr cell = smartSolid("TB13", 2.0);
    cell->setOrigin(OdGePoint3d(0, 0, 5));
    auto drawnLines = [&] { return wiresOf([&](OdGiWorldDraw* wd) { wd->geometry().draw(cell.get()); }); };
    {
        TestModeler modeler(kEnv->host());
        const auto lines = drawnLines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_TRUE(lines[0].first.isEqualTo(OdGePoint3d(0, 0, 5)) && lines[0].second.isEqualTo(OdGePoint3d(6, 0, 5)));
        EXPECT_EQ(std::count(fakeCalls().begin(), fakeCalls().end(), "body 0: draw 2"), 1);
    }
    dgn::forgetBodyWarnings();
    kEnv->host().clearWarnings();
    for (int i = 0; i < 3; ++i) {
        const auto lines = drawnLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].first.isEqualTo(OdGePoint3d(0, 0, 0)) && lines[0].second.isEqualTo(OdGePoint3d(1, 1, 1)));
    }
    const std::vector<std::string> warnings = kEnv->host().warningTexts();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"TG_ModelerGeometry\" is not available"), std::string::npos) << warnings[0];
}

// A dictionary entry under the factory's name that is no class, or a class whose objects are no
// factory, is the kit's not-that-kind-of-class error; the module is let go all the same.
TEST(BRepModeler, FactoryEntriesOfTheWrongKind) {
    const OdString name(u"OdDgModelerGeometryCreator");
    TestModeler modeler(kEnv->host(), false);
    const OdRxObjectPtr saved = cadkit::classDictionary()->remove(name);
    struct Case {
        const char* what;
        std::function<void()> enter;
    } cases[] = {
        {"no class", [&] { cadkit::classDictionary()->putAt(name, OdMemoryStream::createNew(16).get()); }},
        {"objects of another kind",
         [&] {
             cadkit::newRxClass(name, OdRxObject::desc(), [] { return OdRxObjectPtr(OdMemoryStream::createNew(16)); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.enter();
        EXPECT_EQ(errorCode([] { dgn::createBodyFromData(bytesOf("TB13")); }), eNotThatKindOfClass);
        EXPECT_EQ(cadkit::dynamicLinker().loadCount(OdString(u"TG_ModelerGeometry")), 0);
        const OdRxObjectPtr entry = cadkit::classDictionary()->getAt(name);
        if (auto* cls = dynamic_cast<OdRxClass*>(entry.get()))
            cadkit::deleteRxClass(cls);
        else
            cadkit::classDictionary()->remove(name);
    }
    cadkit::classDictionary()->putAt(name, saved.get());
}

// With a view the cell's own extents are those the view shows: a wireframe of construction
// elements in a view that hides constructions measures nothing, so the body is not held against
// it; the view is only read.
TEST(BRepConsistency, TheViewAsItStands) {
    TestModeler modeler(kEnv->host());
    Design d;
    OdDgViewGroupPtr group = OdDgViewGroup::createObject();
    group->setName(OdString(u"Bodies"));
    d.db->getViewGroupTable(OdDg::kForWrite)->add(group.get());
    OdDgViewPtr view = OdDgView::createObject();
    group->addView(view.get());
    view->setConstructionsFlag(true);

    // A body value that makes the scale 1 in a model without a body extent.
    OdDgCellHeader3dPtr cell = smartSolid("TB13", 1000.0 / 4294967295.0, u"Feature Solid");
    d.add(cell);
    OdDgLine3dPtr wire;
    for (OdDgElementIteratorPtr it = cell->createIterator(); !it->isDone(); it->advance(true, true))
        if (OdDgLine3dPtr l = OdDgLine3d::queryPtr(it->currentId().openElement(OdDg::kForWrite).get())) wire = l;
    ASSERT_FALSE(wire.isNull());
    wire->setEndPoint(OdGePoint3d(6, 6, 0));
    general(wire.get()).setElementClass(2);
    const double scale = pe().getBodyScale(cell.get(), dgn::reciprocalWorkingUnitFactor(cell.get()));
    ASSERT_NEAR(scale, 1.0, 1e-12);
    const OdGeMatrix3d placement = dgn::bodyPlacement(cell.get(), scale);
    // Seen: the wireframe is twice the body's size.
    EXPECT_FALSE(pe().isBodyConsistent(cell.get(), placement, view.get()));
    EXPECT_FALSE(pe().isBodyConsistent(cell.get(), placement, nullptr));
    // Hidden in the view: nothing to hold the body against there; without the view still seen.
    view->setConstructionsFlag(false);
    EXPECT_TRUE(pe().isBodyConsistent(cell.get(), placement, view.get()));
    EXPECT_FALSE(pe().isBodyConsistent(cell.get(), placement, nullptr));
    EXPECT_FALSE(view->getConstructionsFlag());
}
