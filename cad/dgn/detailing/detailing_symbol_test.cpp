// Detailing symbols: the symbol records' stored layouts, the symbol classes' state and links,
// the records written back from them (only when something changed), reading twice, copies that
// keep their links, fill colours, and the symbols the load makes of generated designs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "clone/element_clone.h"
#include "database/database.h"
#include "detailing/detailing_testing.h"
#include "detailing/detailing_symbol.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "linkages/xml_xattributes.h"
#include "models/model_classes.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

// Checks detailing symbols from single stored records up to whole designs. The record tests spell
// out expected bytes with le and real and compare them with what a record object writes. The
// symbol tests change a symbol through its class, call writeBackSymbolData or refreshAfterCopy,
// and look at the X-attributes left on the element; contents of the cell are reached while a
// DetailingComponentAccess is open. The last test loads generated designs and compares records
// before and after a write. The environment is registered while statics are initialised, before
// the tests run, and googletest owns and deletes it, so nothing here may free it.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using Bytes = std::vector<OdUInt8>;

Bytes bytesOf(const OdBinaryData& d) { return Bytes(d.getPtr(), d.getPtr() + d.size()); }
OdBinaryData binary(const Bytes& b) {
    OdBinaryData d;
    for (OdUInt8 x : b) d.append(x);
    return d;
}
// Appends the low n bytes of v, lowest byte first, whatever the byte order of the machine: le(out,
// 0x69, 4) gives 69 00 00 00. A count smaller than the field's real width is allowed, and the
// cut-short record below relies on that.
void le(Bytes& out, OdUInt64 v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<OdUInt8>(v >> (8 * i)));
}
// Copies the double's bit pattern through memcpy, since reading it through an integer pointer
// would break the aliasing rules, and stores it as eight little-endian bytes.
void real(Bytes& out, double v) {
    OdUInt64 bits;
    std::memcpy(&bits, &v, 8);
    le(out, bits, 8);
}

// Kind 1 makes a size record and kind 2 a symbol record. The kind is set before anything else
// because the two have different fields and defaults behind the same mask bits.
OdDgDetailingSymbolXAttributePtr record(OdUInt32 kind) {
    OdDgDetailingSymbolXAttributePtr r = OdDgDetailingSymbolXAttribute::createObject();
    r->setRecordKind(kind);
    return r;
}
Bytes written(const OdDgDetailingSymbolXAttributePtr& r) {
    OdBinaryData d;
    r->writeData(d);
    return bytesOf(d);
}

TEST(DetailingSymbolRecords, StoredLayouts) {
    Bytes kind2;
    // The 4-byte mask comes first and says which fields follow. 0x69 has bits 0, 3, 5 and 6: the
    // option word (1), a real (5000), code B (15) and a last real (-1). These are the defaults a
    // new symbol record writes.
    le(kind2, 0x69, 4), le(kind2, 1, 2), real(kind2, 5000.0), le(kind2, 15, 2), real(kind2, -1.0);
    Bytes scaled;
    // 0x6D is 0x69 with bit 2 added, and the symbol scale lands between the option word and the
    // 5000.
    le(scaled, 0x6D, 4), le(scaled, 1, 2), real(scaled, 2.0), real(scaled, 5000.0), le(scaled, 15, 2),
        real(scaled, -1.0);
    Bytes intA1;
    // Bit 4 of the mask stands for integer A1. Its value is 0 and is still stored, so presence
    // depends on the field having been set and not on the value being non-zero.
    le(intA1, 0x11, 4), le(intA1, 1, 2), le(intA1, 0, 4);
    Bytes sized;  // option word, integer A2, value A, in the stored order
    // Mask 0x07 has value A as bit 1 and integer A2 as bit 2, yet A2 is stored ahead of A. Fields
    // therefore can't be written by simply walking the bits upwards.
    le(sized, 0x07, 4), le(sized, 1, 2), le(sized, 7, 4), real(sized, 2.5);
    const struct {
        const char* name;
        std::function<OdDgDetailingSymbolXAttributePtr()> make;
        Bytes expected;
    } cases[] = {
        {"new size record", [] { return record(1); }, {1, 0, 0, 0, 1, 0}},
        {"new symbol record", [] { return record(2); }, kind2},
        {"scale 1 + 1e-11 is not stored",
         [] {
             // The scale differs from 1 by less than the tolerance, so it counts as the default:
             // the mask stays 0x69 and the bytes equal those of an untouched record.
             auto r = record(2);
             r->setSymbolScale(1.0 + 1e-11);
             return r;
         },
         kind2},
        {"scale 2 is stored",
         [] {
             auto r = record(2);
             r->setSymbolScale(2.0);
             return r;
         },
         scaled},
        {"integer A1 of 0 is stored",
         [] {
             auto r = record(1);
             r->setIntA1(0);
             return r;
         },
         intA1},
        {"value A after integer A2",
         [] {
             // The setters are called in the opposite order to the stored one, which shows that
             // the layout doesn't depend on the order of the calls.
             auto r = record(1);
             r->setValueA(2.5);
             r->setIntA2(7);
             return r;
         },
         sized},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.make()), c.expected) << c.name;
}

TEST(DetailingSymbolRecords, ReadKeepsWhatItDoesNotChange) {
    // Bit 7 of mask B names no field: the option word B follows the mask, then code B.
    Bytes bit7;
    // 0xA1 is bits 0, 5 and 7. In the option word 0xC3 the low part gives type 3, and 0x40 and
    // 0x80 are options B6 and B7.
    le(bit7, 0xA1, 4), le(bit7, 0xC3, 2), le(bit7, 12, 2);
    auto r = record(2);
    r->readData(binary(bit7));
    EXPECT_EQ(r->getSymbolType(), 3);
    EXPECT_TRUE(r->getOptionB6());
    EXPECT_TRUE(r->getOptionB7());
    EXPECT_EQ(r->getCodeB(), 12);
    EXPECT_EQ(r->getValueB1(), 5000.0);  // not in the mask: the default stays
    r->setCodeB(12);                     // a change writes the fields again, bit 7 kept
    EXPECT_EQ(written(r), bit7);

    // Cut short inside the symbol scale: the fields before it are read, the record goes back
    // byte for byte, and a change writes whole fields again.
    Bytes cut;
    // The mask 0x05 promises an option word and an 8-byte scale, but just three bytes of the scale
    // follow. The type (2) is read, the scale keeps its default of 1, and the record is marked
    // short.
    le(cut, 0x05, 4), le(cut, 2, 2), le(cut, 0, 3);
    auto s = record(2);
    s->readData(binary(cut));
    EXPECT_TRUE(s->isShort());
    EXPECT_EQ(s->getSymbolType(), 2);
    EXPECT_EQ(s->getSymbolScale(), 1.0);
    EXPECT_EQ(written(s), cut);
    // Once changed, the record is no longer echoed from the bytes it was read from: mask, option
    // word and a whole scale make 14 bytes in place of the 9 read.
    s->setSymbolScale(3.0);
    EXPECT_EQ(written(s).size(), 4u + 2u + 8u);

    // A symbol record without its option word gets it back once the type or an option is set.
    Bytes bare;
    le(bare, 0x20, 4), le(bare, 3, 2);
    auto b = record(2);
    b->readData(binary(bare));
    b->setOptionB6(true);
    Bytes withWord;
    // Setting B6 adds bit 0 to the mask (0x20 becomes 0x21). The new option word is 0x41: the
    // default type 1 together with 0x40 for the option. Code B keeps its value 3.
    le(withWord, 0x21, 4), le(withWord, 0x41, 2), le(withWord, 3, 2);
    EXPECT_EQ(written(b), withWord);

    // A record of another id reads nothing and goes back as it came; changed, it is the size
    // record under id 1.
    auto other = record(1);
    // The id has to be set before readData, since it decides whether the bytes are interpreted at
    // all.
    other->setXAttrId(222);
    other->readData(binary({9, 9, 9}));
    EXPECT_EQ(written(other), (Bytes{9, 9, 9}));
    other->setValueA(2.0);
    EXPECT_EQ(other->getXAttrId(), 1u);
    Bytes valued;
    // Mask 3 is the option word and value A. None of the three bytes read under id 222 survive the
    // change.
    le(valued, 3, 4), le(valued, 1, 2), real(valued, 2.0);
    EXPECT_EQ(written(other), valued);

    // Data that can't hold a mask, or whose mask announces fields that never come, must be written
    // back exactly as read. The last case is a complete mask with every bit set and nothing behind
    // it.
    const Bytes tooShort[] = {{}, {1}, {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const Bytes& b : tooShort) {
        auto t = record(1);
        t->readData(binary(b));
        EXPECT_EQ(written(t), b);
    }
}

struct Kind {
    const char* name;
    std::function<OdDgElementPtr()> make;
    OdUInt32 type;
};
// The number is the symbol type each class starts with, the same for its 2D and 3D form: 1 section
// marker, 2 title text, 3 arrow marker, 4 detail marker.
const Kind kKinds[] = {
    {"OdDgTitleText2d", [] { return OdDgElementPtr(OdDgTitleText2d::createObject()); }, 2},
    {"OdDgTitleText3d", [] { return OdDgElementPtr(OdDgTitleText3d::createObject()); }, 2},
    {"OdDgSectionMarker2d", [] { return OdDgElementPtr(OdDgSectionMarker2d::createObject()); }, 1},
    {"OdDgSectionMarker3d", [] { return OdDgElementPtr(OdDgSectionMarker3d::createObject()); }, 1},
    {"OdDgArrowMarker2d", [] { return OdDgElementPtr(OdDgArrowMarker2d::createObject()); }, 3},
    {"OdDgArrowMarker3d", [] { return OdDgElementPtr(OdDgArrowMarker3d::createObject()); }, 3},
    {"OdDgDetailMarker2d", [] { return OdDgElementPtr(OdDgDetailMarker2d::createObject()); }, 4},
    {"OdDgDetailMarker3d", [] { return OdDgElementPtr(OdDgDetailMarker3d::createObject()); }, 4},
};

// Null when the element's class doesn't implement the symbol interface. The pointer holds no
// reference, so it is good only while the caller keeps the element.
OdDgDetailingSymbol* iface(const OdDgElementPtr& e) { return dynamic_cast<OdDgDetailingSymbol*>(e.get()); }

std::vector<OdDgXAttributePtr> xattributes(const OdDgElementPtr& e, OdUInt32 handler) {
    OdDgXAttributePtrArray list;
    e->getXAttributesByHandler(handler, list);
    return std::vector<OdDgXAttributePtr>(list.begin(), list.end());
}

OdDgLinkNodePtr urlLink(const char16_t* name) {
    auto* n = new OdDgURLLinkNode;
    n->setName(OdString(name));
    n->setUrl(OdString(u"http://example.invalid/") + OdString(name));
    return OdDgLinkNodePtr(n);
}

TEST(DetailingSymbols, NewSymbolsAndTheirLinks) {
    for (const Kind& k : kKinds) {
        OdDgElementPtr e = k.make();
        OdDgDetailingSymbol* s = iface(e);
        ASSERT_NE(s, nullptr) << k.name;
        EXPECT_EQ(std::string(OdString(e->isA()->name()).toUtf8()), k.name);
        EXPECT_EQ(s->getSymbolType(), k.type) << k.name;
        EXPECT_EQ(s->getLinkCount(), 0u);
        // Asking for a link that isn't there gives a null pointer.
        EXPECT_FALSE(s->getLink(0));
        EXPECT_EQ(s->getSymbolScale(), 1.0);
        const OdDgLinkNodePtr a = urlLink(u"a"), b = urlLink(u"b");
        // Removing index 0 moves the second link down, so b is then found at index 0.
        s->addLink(a), s->addLink(b), s->removeLink(0);
        ASSERT_EQ(s->getLinkCount(), 1u);
        EXPECT_EQ(s->getLink(0).get(), b.get()) << k.name;
        // An index past the end is ignored and the list keeps its one link.
        s->removeLink(5);
        EXPECT_EQ(s->getLinkCount(), 1u);
    }
}

TEST(DetailingSymbols, ComponentListClosedOutsideTheSymbol) {
    dgn::testing::MemoryDesign d(false);
    OdDgTitleText2dPtr t = OdDgTitleText2d::createObject();
    d.model->addElement(t.get());
    {
        // The guard opens the component list for the block it lives in. While it exists, names and
        // components go to the underlying cell; its destructor closes the list again, so the
        // braces around it are part of the test.
        DetailingComponentAccess open(t->symbolImpl());
        t->setName(OdString(u"inner"));
        t->addComponent(OdDgLine2d::createObject().get());
        EXPECT_EQ(t->getName(), OdString(u"inner"));
    }
    EXPECT_EQ(t->getName(), OdString());
    // With the list closed, the new name and the added line are dropped without an error, and the
    // iterator is null. Code that walks components must open the access first or check for null.
    t->setName(OdString(u"outer"));
    t->addComponent(OdDgLine2d::createObject().get());
    EXPECT_TRUE(t->createIterator().isNull());
    DetailingComponentAccess open(t->symbolImpl());
    // Reopening shows the cell as the first block left it: the name is still "inner" and there is
    // one line, not two.
    EXPECT_EQ(t->getName(), OdString(u"inner"));
    int count = 0;
    for (auto it = t->createIterator(); !it->isDone(); it->advance(true, true)) ++count;
    EXPECT_EQ(count, 1);
}

struct LinkRecord {
    OdUInt32 id;
    OdInt32 parent;
    std::vector<OdUInt32> children;
};

// Lists the link records of the element in stored order as id, parent id and child ids. A record
// that isn't XML or doesn't parse fails the test but still adds an entry, so positions in the list
// stay in step with the records.
std::vector<LinkRecord> linkRecords(const OdDgElementPtr& e) {
    std::vector<LinkRecord> out;
    for (const OdDgXAttributePtr& x : xattributes(e, 0x56F50000u)) {
        const auto* xml = dynamic_cast<const OdDgXmlXAttribute*>(x.get());
        OdDgLinkNodeRecord r;
        EXPECT_TRUE(xml && dgn::parseLinkNodeXml(xml->getXmlString(), r));
        out.push_back({x->getXAttrId(), r.parentId, r.childIds});
    }
    return out;
}

TEST(DetailingSymbols, WritesItsRecordsOnceAndLinksBreadthFirst) {
    OdDgElementPtr e = OdDgTitleText2d::createObject();
    OdDgDetailingSymbolImpl* s = dgn::detailing::symbolOf(e.get());
    auto* folder = new OdDgFolderLinkNode;
    folder->addChild(urlLink(u"c1"));
    folder->addChild(urlLink(u"c2"));
    iface(e)->addLink(urlLink(u"first"));
    iface(e)->addLink(OdDgLinkNodePtr(folder));
    iface(e)->addLink(urlLink(u"third"));
    s->writeBackSymbolData();
    const std::vector<LinkRecord> links = linkRecords(e);
    // Record 1 is the root with parent 0, and the top links get 2, 3 and 4. The folder is 3, and
    // its children get 5 and 6 only after the whole level above is numbered; depth-first numbering
    // would have given them 4 and 5.
    const std::vector<LinkRecord> expected = {{1, 0, {2, 3, 4}}, {2, 1, {}}, {3, 1, {5, 6}},
                                              {4, 1, {}},        {5, 3, {}}, {6, 3, {}}};
    ASSERT_EQ(links.size(), expected.size());
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].id, expected[i].id);
        EXPECT_EQ(links[i].parent, expected[i].parent) << i;
        EXPECT_EQ(links[i].children, expected[i].children) << i;
    }
    // A new title text has neither record: the symbol record names it (code 3), the size record
    // has no value, and the companion record comes once, however often it is written.
    s->writeBackSymbolData();
    // Symbol and size records share one handler and are told apart by their kind. For a symbol
    // that had neither, the symbol record is written first.
    const auto records = xattributes(e, 0x57000000u);
    ASSERT_EQ(records.size(), 2u);
    auto* symbol = dynamic_cast<OdDgDetailingSymbolXAttribute*>(records[0].get());
    auto* size = dynamic_cast<OdDgDetailingSymbolXAttribute*>(records[1].get());
    ASSERT_TRUE(symbol && size);
    EXPECT_EQ(symbol->getRecordKind(), 2u);
    EXPECT_EQ(symbol->getSymbolType(), 2);
    EXPECT_EQ(symbol->getCodeB(), 3);
    EXPECT_FALSE(size->hasValueA());
    const auto markers = xattributes(e, 0x56EC0000u);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0]->getXAttrId(), 1u);
    EXPECT_EQ(bytesOf(markers[0]->getData()), (Bytes{0x01, 0x00, 0x00, 0x57, 0xFF, 0xFF, 0xFF, 0xFF}));

    // Read back, the symbol has the same links once, however often it reads, and nothing to
    // write: the records stay as they are.
    s->refreshAfterCopy();
    s->refreshAfterCopy();
    ASSERT_EQ(s->getLinkCount(), 3u);
    const auto* read = dynamic_cast<const OdDgFolderLinkNode*>(s->getLink(1).get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getChildCount(), 2u);
    EXPECT_EQ(read->getChild(1)->getName(), OdString(u"c2"));
    OdDgXAttributePtrArray before, after;
    e->getXAttributes(before);
    s->writeBackSymbolData();
    e->getXAttributes(after);
    ASSERT_EQ(before.size(), after.size());
    // The comparison goes by position, so a write that merely reordered the records would fail
    // here too.
    for (int i = 0; i < before.size(); ++i) EXPECT_EQ(bytesOf(before[i]->getData()), bytesOf(after[i]->getData()));
}

// Tells whether the element carries the detailing reactor, and fails the test when it carries more
// than one. The dynamic_cast leaves reactors of other classes out of the count.
bool hasDetailingReactor(const OdDgElementId& id) {
    OdArray<OdDgElementReactorPtr> reactors;
    id.openElement(OdDg::kForRead)->getReactors(reactors);
    int found = 0;
    for (int i = 0; i < reactors.size(); ++i)
        found += dynamic_cast<OdDgDetailingSymbolReactor*>(reactors[i].get()) ? 1 : 0;
    EXPECT_LE(found, 1);
    return found == 1;
}

// A relayout puts one reactor on each text node and text; a change made to them from outside
// marks the symbol for relayout, one the symbol makes while busy does not.
TEST(DetailingSymbols, TextReactorsMarkTheSymbolForRelayout) {
    dgn::testing::MemoryDesign d(false);
    OdDgTitleText2dPtr t = OdDgTitleText2d::createObject();
    d.model->addElement(t.get());
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    {
        DetailingComponentAccess open(t->symbolImpl());
        t->addComponent(node.get());
        node->add(OdDgText2d::createObject().get());
    }
    OdDgDetailingSymbolImpl* s = t->symbolImpl();
    // The ids are taken while node is still held, because release leaves the pointer empty. After
    // that the node is reached by opening its id, so the edits below come from outside the symbol.
    const OdDgElementId nodeId = node->elementId();
    const OdDgElementId textId = OdDgElementId(node->createIterator()->currentId());
    node.release();
    // Both flags are raised again before the second pass, which makes the relayout visit the texts
    // once more. The reactor count must still be one.
    for (int pass = 0; pass < 2; ++pass) {  // attached once, however often it relays out
        s->setReactorRefresh(true);
        s->setNeedsRelayout(true);
        s->relayoutComponents(false, true);
        EXPECT_FALSE(s->needsRelayout());
        EXPECT_FALSE(s->needsReactorRefresh());
        EXPECT_TRUE(hasDetailingReactor(nodeId));
        EXPECT_TRUE(hasDetailingReactor(textId));
    }
    // The busy pass has to come first. The flag is clear after the relayout, so it shows that a
    // busy symbol ignores the change; in the opposite order it would still be set from the pass
    // that isn't busy.
    for (const bool busy : {true, false}) {
        s->setBusy(busy);
        // The opened element is a temporary and is let go at the end of this statement, so the
        // change is complete before busy is switched off.
        OdDgTextNode2d::cast(nodeId.openElement(OdDg::kForWrite).get())->setJustification(7);
        s->setBusy(false);
        EXPECT_EQ(s->needsRelayout(), !busy) << busy;
    }
    // Cleared so that the next check can be met only by the change to the text, not by the earlier
    // one to its node.
    s->setNeedsRelayout(false);
    OdDgText2d::cast(textId.openElement(OdDg::kForWrite).get())->setText(OdString(u"changed"));
    EXPECT_TRUE(s->needsRelayout());
}

TEST(DetailingSymbols, PropertiesReadAndWrittenBack) {
    OdDgElementPtr e = OdDgDetailMarker2d::createObject();
    OdDgDetailingSymbolImpl* s = dgn::detailing::symbolOf(e.get());
    // A size record without value A reads as 0; the symbol record gives the detail radius.
    auto size = record(1);
    // The record is present but its value A is marked absent, and the size factor must then come
    // out as 0.
    size->setHasValueA(false);
    auto symbol = record(2);
    symbol->setSymbolType(4), symbol->setValueB2(3.0), symbol->setOptionB6(true), symbol->setSymbolScale(2.0);
    e->addXAttribute(0x57000000u, size.get());
    e->addXAttribute(0x57000000u, symbol.get());
    // Loads the symbol's state from the records just attached. It asks for the reactors to be
    // renewed but not for a new layout, since the stored components already match the records.
    s->refreshAfterCopy();
    EXPECT_EQ(s->getSizeFactor(), 0.0);
    EXPECT_EQ(s->getDetailRadius(), 3.0);
    EXPECT_TRUE(s->getUseSymbolScale());
    EXPECT_EQ(s->getSymbolScale(), 2.0);
    EXPECT_FALSE(s->needsRelayout());
    EXPECT_TRUE(s->needsReactorRefresh());

    // A radius within 1e-10 is no change; a new one is written with code 12.
    s->setDetailRadius(3.0 + 1e-11);
    EXPECT_EQ(s->getDetailRadius(), 3.0);
    s->writeBackSymbolData();
    // The companion record is written along with changed symbol data, so its absence shows that
    // the tiny radius step didn't count as a change.
    EXPECT_TRUE(xattributes(e, 0x56EC0000u).empty());
    s->setDetailRadius(4.5);
    s->writeBackSymbolData();
    const auto records = xattributes(e, 0x57000000u);
    // The existing records are updated in place: still two, in the order they were added, with the
    // symbol record second. The scale of 2, which nobody touched, has to survive the rewrite.
    ASSERT_EQ(records.size(), 2u);
    const auto* written2 = dynamic_cast<const OdDgDetailingSymbolXAttribute*>(records[1].get());
    ASSERT_TRUE(written2);
    EXPECT_EQ(written2->getValueB2(), 4.5);
    EXPECT_EQ(written2->getCodeB(), 12);
    EXPECT_EQ(written2->getSymbolScale(), 2.0);
    EXPECT_EQ(xattributes(e, 0x56EC0000u).size(), 1u);
}

TEST(DetailingSymbols, CopiesKeepTheirLinksAndComponents) {
    dgn::testing::MemoryDesign d(false);
    OdDgTitleText2dPtr t = OdDgTitleText2d::createObject();
    d.model->addElement(t.get());
    {
        DetailingComponentAccess open(t->symbolImpl());
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setEndPoint(OdGePoint2d(10, 0));
        t->addComponent(line.get());
        t->addComponent(OdDgTextNode2d::createObject().get());
    }
    t->addLink(urlLink(u"sheet"));
    // Road 0 copies the element with clone(); road 1 copies it into the model and opens the result
    // by its new id. Links must come through both.
    for (int road = 0; road < 2; ++road) {
        OdDgElementPtr copy;
        if (road == 0) {
            copy = OdDgElement::cast(t->clone().get());
        } else {
            const OdDgElementId id = dgn::clone::cloneElementInto(t.get(), d.model.get());
            copy = id.openElement(OdDg::kForRead);
        }
        ASSERT_TRUE(copy) << road;
        OdDgTitleText2dPtr c = OdDgTitleText2d::cast(copy.get());
        EXPECT_EQ(c->getLinkCount(), 1u) << road;
        ASSERT_TRUE(c->getLink(0));
        EXPECT_EQ(c->getLink(0)->getName(), OdString(u"sheet"));
        // The copy owns link nodes of its own. If the two shared a node, editing a link on one
        // symbol would change the other.
        EXPECT_NE(c->getLink(0).get(), t->getLink(0).get());
        EXPECT_FALSE(c->symbolImpl()->needsRelayout());
        if (road == 0) {
            // A plain clone must still get reactors on its own texts, so the refresh flag is up,
            // and the line and the text node are both expected among its components.
            EXPECT_TRUE(c->symbolImpl()->needsReactorRefresh());
            DetailingComponentAccess open(c->symbolImpl());
            int count = 0;
            for (auto it = c->createIterator(); !it->isDone(); it->advance(true, true)) ++count;
            EXPECT_EQ(count, 2);
        }
    }
}

// A new symbol scale scales the cell's axes and its components about its origin by new / old; an
// old scale of 0 keeps the geometry.
template <class Point>
Point at(double x) {
    Point p;
    p.x = x;
    return p;
}

template <class Symbol, class Line, class Point>
void scaleAboutTheOrigin(bool threeD) {
    dgn::testing::MemoryDesign d(threeD);
    OdSmartPtr<Symbol> t = Symbol::createObject();
    d.model->addElement(t.get());
    OdSmartPtr<Line> line = Line::createObject();
    line->setStartPoint(at<Point>(1));
    line->setEndPoint(at<Point>(3));
    {
        DetailingComponentAccess open(t->symbolImpl());
        t->addComponent(line.get());
    }
    const OdDgElementId lineId = line->elementId();
    line.release();
    // Opens the line anew on each call, so the end point is the one stored at that moment and not
    // one kept from before the scaling.
    auto end = [&] { return Line::cast(lineId.openElement(OdDg::kForRead).get())->getEndPoint(); };
    // Traced from scale 1 and end x 3: scale 2 gives factor 2 and x 6; the same scale again
    // changes nothing; 0.5 gives 0.5 / 2 = 0.25 and x 1.5. A new scale of 0 is stored but leaves
    // the geometry alone, and going from 0 to 1 has no usable ratio, so axis and end point stay at
    // 0.5 and 1.5.
    const struct {
        double scale, axis, endX;
    } steps[] = {{2.0, 2.0, 6.0}, {2.0, 2.0, 6.0}, {0.5, 0.5, 1.5}, {0.0, 0.5, 1.5}, {1.0, 0.5, 1.5}};
    for (const auto& step : steps) {
        t->setSymbolScale(step.scale);
        EXPECT_EQ(t->getSymbolScale(), step.scale);
        EXPECT_NEAR(t->getTransformation()[0][0], step.axis, 1e-12) << threeD << " " << step.scale;
        EXPECT_NEAR(t->getTransformation()[1][1], step.axis, 1e-12) << threeD << " " << step.scale;
        EXPECT_NEAR(end().x, step.endX, 1e-9) << threeD << " " << step.scale;
        EXPECT_EQ(t->getOrigin(), Point());
    }
    EXPECT_FALSE(t->symbolImpl()->needsRelayout());
}

TEST(DetailingSymbols, SymbolScaleScalesAboutTheOrigin) {
    scaleAboutTheOrigin<OdDgTitleText2d, OdDgLine2d, OdGePoint2d>(false);
    scaleAboutTheOrigin<OdDgTitleText3d, OdDgLine3d, OdGePoint3d>(true);
}

TEST(DetailingSymbols, FillColour) {
    // Gradients and fill colours sit under the same linkage id, 0x0041, so the class of a linkage
    // and not its id tells them apart.
    auto gradient = [] { return OdDgAttributeLinkagePtr(OdDgGradientFillLinkage::createObject()); };
    auto fill = [](OdUInt32 c) {
        OdDgFillColorLinkagePtr f = OdDgFillColorLinkage::createObject();
        f->setFillColor(c);
        return OdDgAttributeLinkagePtr(f);
    };
    const struct {
        const char* name;
        std::vector<OdDgAttributeLinkagePtr> before;
        int fills, others;
    } cases[] = {
        {"two fill colours change, none added", {fill(1), fill(2)}, 2, 0},
        {"none gets one", {}, 1, 0},
        {"a gradient stays and a fill colour comes", {gradient()}, 1, 1},
    };
    for (const auto& c : cases) {
        OdDgShape2dPtr shape = OdDgShape2d::createObject();
        for (const auto& l : c.before) shape->addLinkage(0x0041, l.get());
        // Expected to recolour every fill colour linkage already there and to add one only when
        // there is none. A gradient doesn't count as a fill colour, so the third case ends with
        // two linkages.
        dgn::detailing::setFillColor(shape.get(), 9);
        OdDgAttributeLinkagePtrArray after;
        shape->getLinkagesById(0x0041, after);
        int fills = 0, others = 0;
        for (int i = 0; i < after.size(); ++i) {
            if (const auto* f = dynamic_cast<const OdDgFillColorLinkage*>(after[i].get())) {
                ++fills;
                EXPECT_EQ(f->getFillColor(), 9u) << c.name;
            } else {
                ++others;
            }
        }
        EXPECT_EQ(fills, c.fills) << c.name;
        EXPECT_EQ(others, c.others) << c.name;
    }
}

}  // namespace

namespace {

OdDgDatabasePtr readGenerated(const std::string& name) {
    // Static, so the services outlive the database that is returned and was read through them.
    static OdStaticRxObject<OdDgHostAppServices> services;
    return dgn::detailing::testing::readDetailingDesign(name, services);
}

// Gathers the graphic elements of all models in stored order, opened for writing because the
// caller writes their records. An id that can't be opened is left out, and the count check in the
// test then reports it.
std::vector<OdDgElementPtr> topElements(const OdDgDatabasePtr& db) {
    std::vector<OdDgElementPtr> out;
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        for (OdDbStub* stub : model->modelImpl()->graphicIds)
            if (OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForWrite)) out.push_back(e);
    }
    return out;
}

std::vector<Bytes> xattributeBytes(const OdDgElementPtr& e) {
    std::vector<Bytes> out;
    if (OdDgXAttributeSetPtr set = dgn::generalImpl(e.get())->xAttributeSet())
        for (const auto& r : set->records) {
            Bytes b = bytesOf(r.xAttrData);
            // Handler id and attribute id are appended to the data, so a record that kept its
            // bytes but moved to another id also shows up as a difference.
            le(b, r.handlerId, 4), le(b, r.xAttrId, 4);
            out.push_back(b);
        }
    return out;
}

// The generator's symbols load as their classes and write back what they read: their records
// unchanged, their X-attributes byte for byte.
TEST(DetailingSymbols, GeneratedDesignsLoadAsTheirClassesAndWriteBackUnchanged) {
    const struct {
        const char* design;
        std::vector<std::pair<OdUInt64, std::string>> classes;
    } designs[] = {
        {"detailing.dgn",
         {{0x3100, "OdDgTitleText2d"},
          {0x3200, "OdDgSectionMarker2d"},
          {0x3300, "OdDgArrowMarker2d"},
          {0x3400, "OdDgDetailMarker2d"},
          {0x3900, "OdDgLine2d"}}},
        {"detailing3d.dgn",
         {{0x3100, "OdDgTitleText3d"},
          {0x3200, "OdDgSectionMarker3d"},
          {0x3300, "OdDgArrowMarker3d"},
          {0x3400, "OdDgDetailMarker3d"},
          {0x3900, "OdDgLine3d"}}},
        // The symbol record cut short keeps the option word's default (type 1); types 0, 5 and 7
        // stay cells.
        {"detailing_hostile.dgn",
         {{0x3100, "OdDgSectionMarker2d"},
          {0x3140, "OdDgCellHeader2d"},
          {0x3180, "OdDgCellHeader2d"},
          {0x31C0, "OdDgCellHeader2d"},
          {0x3200, "OdDgSectionMarker2d"},
          {0x3900, "OdDgLine2d"}}},
    };
    for (const auto& d : designs) {
        OdDgDatabasePtr db = readGenerated(d.design);
        const std::vector<OdDgElementPtr> elements = topElements(db);
        ASSERT_EQ(elements.size(), d.classes.size()) << d.design;
        for (size_t i = 0; i < elements.size(); ++i) {
            const OdDgElementPtr& e = elements[i];
            EXPECT_EQ(OdUInt64(e->elementId().getHandle()), d.classes[i].first) << d.design;
            EXPECT_EQ(std::string(OdString(e->isA()->name()).toUtf8()), d.classes[i].second) << d.design << " " << i;
            // Lines and cells that didn't become symbols have no symbol state to write back, so
            // only their handle and class are checked.
            if (!dgn::detailing::symbolOf(e.get())) continue;
            const std::vector<Bytes> before = xattributeBytes(e);
            const OdBinaryData written = dgn::writeElementRecord(e.get());
            // Writing runs the symbol's write-back first. With nothing changed, it must not add,
            // drop or rewrite an X-attribute.
            EXPECT_EQ(xattributeBytes(e), before) << d.design << " " << i;
            // The record is the cell's: a plain cell read from it writes the same bytes.
            OdDgElementPtr plain = e->isA() == OdDgTitleText3d::desc() || dgn::generalImpl(e.get())->is3d()
                                       ? OdDgElementPtr(OdDgCellHeader3d::createObject())
                                       : OdDgElementPtr(OdDgCellHeader2d::createObject());
            // Reading the symbol's bytes into an ordinary cell header of the same dimension and
            // writing them again shows that the record holds nothing a plain cell would lose.
            dgn::readElementRecord(plain, written.getPtr(), written.size());
            EXPECT_EQ(bytesOf(dgn::writeElementRecord(plain.get())), bytesOf(written)) << d.design << " " << i;
        }
    }
    // The links that name each other end: one folder with the other inside it.
    OdDgDatabasePtr db = readGenerated("detailing_hostile.dgn");
    OdDgElementPtr looped = db->findElementId(0x3200).openElement(OdDg::kForRead);
    OdDgDetailingSymbolImpl* s = dgn::detailing::symbolOf(looped.get());
    ASSERT_TRUE(s);
    ASSERT_EQ(s->getLinkCount(), 1u);
    const auto* folder = dynamic_cast<const OdDgFolderLinkNode*>(s->getLink(0).get());
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->getChildCount(), 1u);
    const auto* inner = dynamic_cast<const OdDgFolderLinkNode*>(folder->getChild(0).get());
    ASSERT_TRUE(inner);
    // The inner folder names the outer one as its child in the file. Reading has to stop there, so
    // the inner folder ends up empty instead of the links nesting without end.
    EXPECT_EQ(inner->getChildCount(), 0u);
}

}  // namespace
