// The runtime members of the DGN classes: class queries up the tree, protocol extensions found
// from children, casts, creation through descriptors and the one-allocation elements.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "elements/element_record.h"
#include "module/classes.h"
#include "module/module.h"
#include "testing/dgn_test_host.h"

// Allocations counted while a test asks for it.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
}  // namespace

// The replacement pair is malloc and free underneath, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (gCounting) ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (gCounting) ++gAllocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// One DGN host for the whole program (this file, the registry and the module tests).
// The DGN module's own life cycle: without the V7 reader, which holds it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment(false));

OdRxObjectPtr make(const char* className) {
    const dgn::ClassRow* row = dgn::findClassRow(className);
    EXPECT_NE(row, nullptr) << className;
    return row ? row->desc()->create() : OdRxObjectPtr();
}
OdRxClass* descOf(const char* className) {
    if (const dgn::ClassRow* row = dgn::findClassRow(className)) return row->desc();
    const OdRxObjectPtr kit = cadkit::classDictionary()->getAt(OdString::fromUtf8(className));
    return static_cast<OdRxClass*>(kit.get());
}

TEST(ClassFamily, QueriesAnswerAncestorsOnly) {
    struct Case {
        const char* object;
        const char* asked;
        bool answersItself;
    };
    const Case cases[] = {
        {"OdDgLinearPatternLinkage", "OdDgPatternLinkage", true},
        {"OdDgLinearPatternLinkage", "OdDgAttributeLinkage", true},
        {"OdDgLinearPatternLinkage", "OdRxObject", true},
        {"OdDgLinearPatternLinkage", "OdDgLinearPatternLinkage", true},
        {"OdDgLinearPatternLinkage", "OdDgCrossPatternLinkage", false},  // sibling
        {"OdDgLinearPatternLinkage", "OdDgXAttribute", false},
        {"OdDgTrueColorXAttribute", "OdDgXAttribute", true},  // through OdDgXmlXAttribute
        {"OdDgDimOptionPrimaryUnits", "OdDgDimOption", true},
        {"OdDgDimOptionPrimaryUnits", "OdDgDimOptionSecondaryUnits", false},
        {"OdDgLine2d", "OdDgGraphicsElement", true},
        {"OdDgLine2d", "OdDgElement", true},
        {"OdDgLine2d", "OdGiDrawable", true},  // a kit ancestor
        {"OdDgLine2d", "OdDgLine3d", false},
        {"OdDgLine2d", "OdDgMultiVertex2d", false},
        {"OdDgAnnotationCellHeader3d", "OdDgCellHeader3d", true},
        {"OdDgAnnotationCellHeader3d", "OdDgAnnotationCellHeader2d", false},
        {"OdDgCellHeader3d", "OdDgAnnotationCellHeader3d", false},  // a subclass
        {"OdDgSheetModel", "OdDgModel", true},
        {"OdDgTagDefinition", "OdDgElement", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + " asked for " + c.asked);
        OdRxObjectPtr object = make(c.object);
        ASSERT_FALSE(object.isNull());
        OdRxClass* asked = descOf(c.asked);
        ASSERT_NE(asked, nullptr);
        const OdUInt32 before = object->numRefs();
        OdRxObject* answer = object->queryX(asked);
        if (c.answersItself) {
            EXPECT_EQ(answer, object.get());
            EXPECT_EQ(object->numRefs(), before + 1);
        } else {
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(object->numRefs(), before);
        }
        if (answer) answer->release();
    }
}

TEST(ClassFamily, ContainerClassesAnswerTheirBases) {
    OdDgBaseBlockPtr block = createBlockFor(OdString(u"Dgn^GA"));
    EXPECT_EQ(block->isA(), OdDgXAttributeBlock::desc());
    EXPECT_FALSE(OdDgBlock::queryPtr(block).isNull());
    EXPECT_TRUE(OdDgElementBlock::queryPtr(block).isNull());
    EXPECT_FALSE(OdDgXAttributeSet::createObject().isNull());
}

// A host's own services class: an implementation without a descriptor of its own.
class ConversionHostAppServices : public OdDgHostAppServices {};

TEST(ClassFamily, ImplementationClassesAnswerAsTheirInterface) {
    OdSmartPtr<ConversionHostAppServices> services(new OdRxObjectImpl<ConversionHostAppServices>(), cadkit::kAttach);
    EXPECT_EQ(services->isA(), OdDgHostAppServices::desc());
    for (OdRxClass* asked : {OdDgHostAppServices::desc(), OdDbBaseHostAppServices::desc()}) {
        OdRxObjectPtr answer(services->queryX(asked), cadkit::kAttach);
        EXPECT_EQ(answer.get(), services.get()) << asked->name().toUtf8();
    }
    EXPECT_EQ(services->numRefs(), 1u);
}

TEST(ClassFamily, ExtensionOnAParentIsFoundFromEachChildAndTheChildsOwnWins) {
    OdRxClass* protocol = cadkit::newRxClass(OdString(u"TestProtocolForPatterns"), OdRxObject::desc());
    OdStaticRxObject<OdDgAttributeLinkage> onParent, onChild;  // any objects serve
    OdDgPatternLinkage::desc()->addX(protocol, &onParent);
    OdDgLinearPatternLinkage::desc()->addX(protocol, &onChild);
    const char* patterns[] = {"OdDgLinearPatternLinkage", "OdDgCrossPatternLinkage", "OdDgSymbolPatternLinkage",
                              "OdDgDWGPatternLinkage", "OdDgProxyPatternLinkage"};
    for (const char* name : patterns) {
        SCOPED_TRACE(name);
        OdRxObjectPtr object = make(name);
        OdRxObjectPtr answer(object->queryX(protocol), cadkit::kAttach);
        EXPECT_EQ(answer.get(), std::string(name) == "OdDgLinearPatternLinkage" ? &onChild : &onParent);
        EXPECT_TRUE(object->queryX(OdDgXAttribute::desc()) == nullptr);
    }
    OdDgLinearPatternLinkage::desc()->delX(protocol);
    OdDgPatternLinkage::desc()->delX(protocol);
    cadkit::deleteRxClass(protocol);

    // Level by level: an extension on the class itself under its parent's descriptor is found
    // before the parent level would answer with the object.
    OdDgLinearPatternLinkage::desc()->addX(OdDgPatternLinkage::desc(), &onChild);
    OdRxObjectPtr linear = make("OdDgLinearPatternLinkage"), cross = make("OdDgCrossPatternLinkage");
    OdRxObjectPtr fromLinear(linear->queryX(OdDgPatternLinkage::desc()), cadkit::kAttach);
    OdRxObjectPtr fromCross(cross->queryX(OdDgPatternLinkage::desc()), cadkit::kAttach);
    OdDgLinearPatternLinkage::desc()->delX(OdDgPatternLinkage::desc());
    EXPECT_EQ(fromLinear.get(), &onChild);
    EXPECT_EQ(fromCross.get(), cross.get());

    // The module's own: the graphics element extension, from a line three levels down.
    OdRxObjectPtr line = make("OdDgLine3d");
    OdRxObjectPtr pe(line->queryX(OdDgGraphicsElementPE::desc()), cadkit::kAttach);
    EXPECT_EQ(pe.get(), OdDgGraphicsElementPE::instance());
    OdRxObjectPtr brep(make("OdDgAnnotationCellHeader3d")->queryX(OdDgBRepEntityPE::desc()), cadkit::kAttach);
    EXPECT_EQ(brep.get(), OdDgBRepEntityPE::instance());
}

TEST(ClassFamily, CastsAndQueries) {
    EXPECT_TRUE(OdDgLine3d::cast(nullptr).isNull());
    EXPECT_TRUE(OdDgLine3d::queryPtr(nullptr).isNull());
    OdDgLine2dPtr line = OdDgLine2d::createObject();
    ASSERT_FALSE(line.isNull());
    EXPECT_EQ(line->numRefs(), 1u);
    try {
        OdDgLine3d::cast(line);
        ADD_FAILURE() << "a 2D line cast to a 3D line";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eNotThatKindOfClass);
        const std::string text = e.description().toUtf8();
        EXPECT_NE(text.find("OdDgLine2d"), std::string::npos) << text;
        EXPECT_NE(text.find("OdDgLine3d"), std::string::npos) << text;
    }
    EXPECT_EQ(line->numRefs(), 1u);
    EXPECT_EQ(OdDgGraphicsElement::queryPtr(line).get(), line.get());
    EXPECT_EQ(OdDgElement::cast(line).get(), line.get());
    EXPECT_TRUE(OdDgElement::queryPtr(OdDgTagDefinition::create()).isNull());
    // Abstract bases make nothing, without an error.
    EXPECT_TRUE(OdDgGraphicsElement::createObject().isNull());
    EXPECT_TRUE(OdDgTable::createObject().isNull());
}

TEST(ClassFamily, AnElementIsOneAllocationWithItsImplementationInside) {
    gAllocations = 0;
    gCounting = true;
    OdDgLine3dPtr line = OdDgLine3d::create();
    gCounting = false;
    // The element with its implementation, and the display record a new line starts with.
    EXPECT_EQ(gAllocations.load(), 2);
    EXPECT_EQ(line->numRefs(), 1u);
    const char* begin = reinterpret_cast<const char*>(line.get());
    const char* impl = reinterpret_cast<const char*>(line->impl());
    EXPECT_GT(impl, begin);
    EXPECT_LT(impl, begin + sizeof(OdDgObjectWithImpl<OdDgLine3d, ELine3D>));
    EXPECT_NE(dynamic_cast<ELine3D*>(line->impl()), nullptr);
    OdDgLine3dPtr second = line;
    EXPECT_EQ(line->numRefs(), 2u);
    second = nullptr;
    EXPECT_EQ(line->numRefs(), 1u);

    // Every annotation cell starts with bit 0 of its second record word set; other cells do not.
    auto word = [](const OdDgElementPtr& e) { return dynamic_cast<ECell*>(e->impl())->cellFlags; };
    EXPECT_EQ(word(OdDgAnnotationCellHeader3d::createObject()) & 1, 1);
    EXPECT_EQ(word(OdDgAnnotationCellHeader2d::createObject()) & 1, 1);
    EXPECT_EQ(word(OdDgCellHeader3d::createObject()) & 1, 0);
}

TEST(ClassFamily, ElementsReportTheirPair) {
    struct Case {
        OdDgElementPtr element;
        OdUInt32 type;
        OdUInt8 subtype;
    };
    const Case cases[] = {
        {OdDgModel::createObject(), 0xFFFFFFFFu, 255},
        {OdDgTextStyleTableRecordEx::createObject(), 0xFFFFFFFFu, 255},
        {OdDgMeshQuadGrid::createObject(), 105, 6},
        {OdDgDesignFileHeader::createObject(), 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element->isA()->name().toUtf8());
        EXPECT_EQ(c.element->getElementType(), c.type);
        EXPECT_EQ(c.element->getElementSubType(), c.subtype);
    }
}

TEST(ClassFamily, ProxyClassCopiesOnlyClassDescriptors) {
    OdSmartPtr<OdDgProxyClass> proxy = OdDgProxyClass::createObject();
    ASSERT_FALSE(proxy.isNull());
    EXPECT_TRUE(proxy->proxyName().isEmpty());
    proxy->copyFrom(OdDgElement::desc());
    EXPECT_EQ(proxy->proxyName(), OdString(u"OdDgElement"));
    try {
        proxy->copyFrom(OdDgLine2d::create());
        ADD_FAILURE() << "copied from an element";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eObjectHasWrongType);
    }
    EXPECT_EQ(proxy->proxyName(), OdString(u"OdDgElement"));
}

TEST(ClassTable, ParentsComeFirstAndNamesArePairsAreDistinct) {
    std::set<std::string> seen;
    std::set<std::pair<int, int>> pairs;
    int withPair = 0;
    for (std::size_t i = 0; i < dgn::classRowCount(); ++i) {
        const dgn::ClassRow& row = dgn::classRows()[i];
        EXPECT_TRUE(seen.insert(row.name).second) << row.name;
        if (dgn::findClassRow(row.parent)) {
            EXPECT_TRUE(seen.count(row.parent)) << row.name << " before " << row.parent;
        }
        if (row.type >= 0) {
            ++withPair;
            EXPECT_TRUE(pairs.insert({row.type, row.subtype}).second) << row.name;
        }
    }
    EXPECT_EQ(dgn::classRowCount(), 349u);
    EXPECT_EQ(withPair, 149);
}

// The registered element classes that keep a raw body (dgn::rawBodyOf answers one, or the
// implementation is raw-bodied), each for a reason; every other class decodes its record into
// fields of its own. A class left over from a family not built yet would show up here.
TEST(ClassTable, OnlyTheProxiesAndKeptRecordsHaveARawBody) {
    const std::set<std::string> kept = {
        // The records of unknown classes: keeping the bytes is their purpose.
        "OdDgProxyElement",
        "OdDgComplexProxyElement",
        // Its own element data is written back unchanged; its content lives in two X-attributes
        // and its name in a string linkage.
        "OdDgSectionClip",
        // Its record data is an opaque block, kept verbatim.
        "OdDgRegAppTableRecord",
        // Made by the database from its settings, never read from a record (a type 2 record
        // reads as a cell): nothing fills the raw store.
        "OdDgImageBackground",
        // One element's plot style results in memory; never read from or written to a file.
        "OdDgInternalPlotStyle",
    };
    // Table records that decode their own layout: the raw store comes with their common base
    // (OdDgTableRecordImpl) and stays empty, as the round trip below shows.
    const std::set<std::string> decodedRecords = {
        "OdDgDictionaryTableRecord",     "OdDgDimStyleTableRecord",       "OdDgFontTableRecord",
        "OdDgLevelFilterTableRecord",    "OdDgLevelMaskIndexTableRecord", "OdDgLevelTableRecord",
        "OdDgLineStyleDefTableRecord",   "OdDgLineStyleTableRecord",      "OdDgMaterialTableRecord",
        "OdDgMultilineStyleTableRecord", "OdDgTextStyleTableRecord",      "OdDgTextStyleTableRecordEx",
    };
    std::set<std::string> raw;
    int made = 0;
    for (std::size_t i = 0; i < dgn::classRowCount(); ++i) {
        const dgn::ClassRow& row = dgn::classRows()[i];
        if (row.kind != dgn::ClassKind::ELEM || !dgn::moduleRegisters(row)) continue;
        ASSERT_NE(row.desc(), nullptr) << row.name;
        const OdRxObjectPtr object = row.desc()->create();
        const auto* element = dynamic_cast<const OdDgElement*>(object.get());
        if (!element) continue;
        ++made;
        const OdDgElementImpl* impl = element->impl();
        if (!dgn::rawBodyOf(element) && !dynamic_cast<const CDGRawBody<CDGElementGeneral>*>(impl) &&
            !dynamic_cast<const CDGRawBody<CDGComplexGeneral>*>(impl))
            continue;
        if (!decodedRecords.count(row.name)) {
            raw.insert(row.name);
            continue;
        }
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(dynamic_cast<const OdDgTableRecordImpl*>(impl));
        // Written with a body of its own fields and read back into a new one: the raw store stays
        // empty.
        const OdBinaryData record = dgn::writeElementRecord(element);
        const dgn::RecordFacts facts = dgn::inspectRecord(record.getPtr(), record.size());
        EXPECT_GT(facts.linkageStart, facts.fixedSize);
        const OdDgElementPtr back = OdDgElement::cast(row.desc()->create().get());
        dgn::readElementRecord(back.get(), record.getPtr(), record.size());
        ASSERT_TRUE(dgn::rawBodyOf(back.get()));
        EXPECT_EQ(dgn::rawBodyOf(back.get())->size(), 0u);
    }
    EXPECT_GT(made, 100);
    EXPECT_EQ(raw, kept);
}

}  // namespace
