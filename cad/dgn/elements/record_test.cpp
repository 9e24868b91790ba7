// Element records: the record header and display header as read and written, proxies and the
// classes that keep their body raw, records that rewrite equal to what was read, the linkage
// area rules (thickness rebuilt, damaged areas kept whole), time and name helpers, X-attributes,
// and hostile records cut or inflated at every byte.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "elements/linkage_bytes_test.h"
#include "module/classes.h"
#include "module/element_records.h"
#include "tables/table.h"
#include "testing/dgn_test_host.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
using dgn::testing::errorCode;
using namespace dgn::testing;

Bytes thicknessLinkage(double t) {
    Bytes b;
    put(b, 0x56D41007u, 4);
    put(b, 0, 4);
    OdUInt64 bits;
    std::memcpy(&bits, &t, 8);
    put(b, bits, 8);
    return b;
}
// "abc" with string id 1, as an element stores it.
const Bytes kAbc{0x0B, 0x10, 0xD2, 0x56, 1, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0xFD, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0, 0, 0};

// A record packed field by field, independent of the library's writer.
struct Rec {
    OdInt16 type = 3;
    OdUInt16 flags = 0x1000;
    OdUInt32 level = 64;
    OdUInt64 id = 0x1234;
    double modified = 1.6e12;
    OdUInt32 group = 7, priority = 0x80000000u;
    OdUInt16 props = 0;
    OdInt32 style = 0, weight = 2;
    OdUInt32 color = 3;
    OdInt64 range[6] = {-5, 10, 0, 100, 200, 0};
    OdUInt32 count = 0;  // written for complex headers
    Bytes body;
    Bytes linkages;
    std::optional<OdUInt32> attributeIndex;

    bool display() const { return (flags & 0x1000) && type != 100; }
    Bytes build() const {
        Bytes fixed;
        put(fixed, 0, 4);
        put(fixed, static_cast<OdUInt16>(type), 2);
        put(fixed, flags, 2);
        put(fixed, 0, 8);  // words and attribute index, below
        put(fixed, level, 4);
        put(fixed, id, 8);
        OdUInt64 bits;
        std::memcpy(&bits, &modified, 8);
        put(fixed, bits, 8);
        if (display()) {
            put(fixed, group, 4);
            put(fixed, priority, 4);
            put(fixed, props, 2);
            put(fixed, 0x5A5A, 2);
            put(fixed, static_cast<OdUInt32>(style), 4);
            put(fixed, static_cast<OdUInt32>(weight), 4);
            put(fixed, color, 4);
            for (OdInt64 v : range) put(fixed, static_cast<OdUInt64>(v), 8);
        }
        if (flags & 0x2000) put(fixed, count, 4);
        Bytes r = fixed + body;
        const OdUInt32 index = attributeIndex ? *attributeIndex : static_cast<OdUInt32>((r.size() - 4) / 2);
        r = r + linkages;
        const OdUInt32 words = static_cast<OdUInt32>((r.size() - 4) / 2);
        for (int i = 0; i < 4; ++i) {
            r[8 + i] = static_cast<OdUInt8>(words >> (8 * i));
            r[12 + i] = static_cast<OdUInt8>(index >> (8 * i));
        }
        return r;
    }
};

OdDgElementPtr load(const Bytes& r) { return dgn::loadElementRecord(r.data(), r.size()); }
Bytes rewrite(const OdDgElement* e) { return bytesOf(dgn::writeElementRecord(e)); }
Bytes normal(const Bytes& r) { return bytesOf(dgn::normalizedRecord(r.data(), static_cast<OdUInt32>(r.size()))); }
std::string className(const OdDgElement* e) { return OdString(e->isA()->name()).toUtf8(); }

TEST(ElementRecords, ReadAndRewriteEqualAfterNormalising) {
    Rec line2d;
    line2d.body = Bytes(32, 0x21);
    Rec line3d = line2d;
    line3d.props = 0x0800;
    line3d.body = Bytes(48, 0x31);
    Rec complexHeader;
    complexHeader.type = 12;
    complexHeader.flags = 0x3000;
    complexHeader.count = 2;
    complexHeader.body = Bytes(4, 0);
    Rec component = line2d;
    component.flags = 0x5000;
    Rec unknown;
    unknown.type = 120;
    unknown.flags = 0;
    unknown.level = 0x1234;
    unknown.body = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Rec reference;
    reference.type = 100;
    reference.body = Bytes(20, 0x64);
    Rec linked = line2d;
    // Out of id order, with bit 13 set on the plain one: the writer sorts and clears.
    linked.linkages = thicknessLinkage(0.5) + kAbc + Bytes{0x05, 0x20, 0x77, 0x77, 1, 2, 3, 4};
    Rec scaled = line2d;
    Bytes big = userLinkage(4000, 8);
    big[0] = 150;   // count: 150 × 4 bytes
    big[1] = 0x51;  // user data, exponent form, exponent 1
    big.resize(600, 0x42);
    scaled.linkages = big;
    Rec stringOnly = line2d;
    stringOnly.linkages = kAbc;
    Rec cell = complexHeader;
    cell.type = 2;
    cell.body = Bytes(60, 0x02);
    Rec textNode = complexHeader;
    textNode.type = 7;
    textNode.props = 0x0800;
    textNode.body = Bytes(30, 0x07);

    struct Case {
        const char* what;
        Rec rec;
        const char* cls;
    };
    const Case cases[] = {
        {"2D line", line2d, "OdDgLine2d"},
        {"3D line", line3d, "OdDgLine3d"},
        {"complex header", complexHeader, "OdDgComplexString"},
        {"its component", component, "OdDgLine2d"},
        {"unknown type", unknown, "OdDgProxyElement"},
        {"type 100 with the graphic flag", reference, "OdDgReferenceAttachmentHeader"},
        {"linkages 0, 22226 and 22228", linked, "OdDgLine2d"},
        {"a scaled header", scaled, "OdDgLine2d"},
        {"the string linkage abc", stringOnly, "OdDgLine2d"},
        {"a cell header", cell, "OdDgCellHeader2d"},
        {"a 3D text node", textNode, "OdDgTextNode3d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes r = c.rec.build();
        OdDgElementPtr e = load(r);
        EXPECT_EQ(className(e), c.cls);
        EXPECT_EQ(normal(rewrite(e)), normal(r));
    }
}

TEST(ElementRecords, HeaderFieldsAsRead) {
    Rec rec;
    rec.props = 0x0805;
    rec.level = 0x41;
    rec.linkages = thicknessLinkage(0.5) + kAbc;
    rec.body = Bytes(48, 0);  // a 3D line's two points
    OdDgElementPtr e = load(rec.build());
    const CDGElementGeneral* g = dgn::generalImpl(e);
    EXPECT_EQ(g->header().type, 3);
    EXPECT_EQ(g->levelEntryId(), 0x41u);
    EXPECT_EQ(g->header().elementId, 0x1234u);
    EXPECT_EQ(g->colorIndex(), 3u);
    EXPECT_EQ(g->lineWeight(), 2);
    EXPECT_EQ(g->graphicsGroup(), 7u);
    EXPECT_EQ(g->elementClass(), 5u);
    EXPECT_TRUE(g->is3d());
    EXPECT_EQ(g->header().getPriority(), 0);  // unset
    EXPECT_EQ(g->thickness(), 0.5);
    EXPECT_EQ(e->getStringLinkage(1), OdString(u"abc"));
    EXPECT_EQ(e->getElementType(), 3u);
    EXPECT_EQ(e->isA(), OdDgLine3d::desc());

    // Through a copy filer the element id is cleared; the file filer keeps it.
    const Bytes r = rec.build();
    OdDgElementPtr copy = OdDgLine3d::createObject();
    dgn::readElementRecord(copy, r.data(), r.size(), OdDgFiler::kCopyFiler);
    EXPECT_EQ(dgn::generalImpl(copy)->header().elementId, 0u);
}

TEST(ElementRecords, ProxiesKeepTheirBodyAndNumbers) {
    Rec unknown;
    unknown.type = 120;
    unknown.flags = 0;
    unknown.level = 0x1234;
    unknown.body = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    unknown.linkages = kAbc;
    const Bytes r = unknown.build();
    OdDgElementPtr e = load(r);
    OdDgProxyElementPtr proxy = OdDgProxyElement::cast(e);
    OdBinaryData body;
    proxy->getData(body);
    EXPECT_EQ(bytesOf(body), unknown.body);
    EXPECT_EQ(e->getElementType(), 120u);
    EXPECT_EQ(e->getElementSubType(), 0x34);
    EXPECT_EQ(rewrite(e), r);  // linkages already in order and clean: byte for byte

    // A complex header of an unknown type is a complex proxy; an empty body writes none.
    unknown.flags = 0x2000;
    unknown.count = 9;
    unknown.body.clear();
    const Bytes c = unknown.build();
    OdDgElementPtr cp = load(c);
    EXPECT_EQ(className(cp), "OdDgComplexProxyElement");
    EXPECT_EQ(dgn::rawBodyOf(cp)->size(), 0);
    EXPECT_EQ(rewrite(cp), c);
}

TEST(ElementRecords, DamagedLinkageAreasStayWhole) {
    struct Case {
        const char* what;
        Bytes linkages;
    };
    const Bytes overrun = Bytes(kAbc.begin(), kAbc.begin() + 20);
    const Case cases[] = {
        {"a linkage past the area", thicknessLinkage(1.0) + overrun},
        {"a linkage shorter than its header word", Bytes{0x00, 0x10, 0x01, 0x00, 9, 9, 9, 9}},
        {"two bytes after the last linkage", kAbc + Bytes{0xEE, 0xEE}},
        {"megabytes claimed in the exponent form", Bytes{0xFF, 0x5F, 0x34, 0x12, 1, 2, 3, 4}},
        {"a thickness linkage too short for a thickness", userLinkage(22228, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rec rec;
        rec.body = Bytes(32, 0x21);
        rec.linkages = c.linkages;
        const Bytes r = rec.build();
        OdDgElementPtr e = load(r);
        EXPECT_EQ(className(e), "OdDgProxyElement");
        EXPECT_TRUE(dgn::generalImpl(e)->keepsRawLinkageArea());
        EXPECT_EQ(dgn::rawBodyOf(e)->size(), 32);
        EXPECT_EQ(rewrite(e), r);
        // A class that reads its own body refuses it rather than lose the bytes.
        OdDgElementPtr strict = OdDgElementPtr(OdDgLevelTable::createObject());
        EXPECT_EQ(errorCode([&] { dgn::readElementRecord(strict, r.data(), r.size()); }), eInvalidInput);
    }
}

// An odd linkage area is padded to a whole word after it, and the header counts the padded
// record: the reader would otherwise drop the last byte.
TEST(ElementRecords, AnOddLinkageAreaIsPaddedToAWord) {
    Rec rec;
    rec.body = Bytes(32, 0x21);
    rec.linkages = kAbc + Bytes{0xEE, 0xEE};
    OdDgElementPtr e = load(rec.build());
    ASSERT_TRUE(dgn::generalImpl(e)->keepsRawLinkageArea());
    const Bytes odd{0x0B, 0x10, 0x07};
    dgn::generalImpl(e)->setRawLinkageArea(odd.data(), static_cast<OdUInt32>(odd.size()));
    rec.linkages = odd + Bytes{0};
    EXPECT_EQ(rewrite(e), rec.build());
}

TEST(ElementRecords, AttributeIndexRules) {
    Rec rec;
    rec.body = Bytes(16, 0x21);
    rec.linkages = kAbc;
    // 0, which no record can mean: the record's own class, read as one without linkages, its
    // index written back as the words to follow.
    {
        rec.attributeIndex = 0u;
        const Bytes r = rec.build();
        const dgn::RecordFacts facts = dgn::inspectRecord(r.data(), r.size());
        EXPECT_TRUE(facts.attributeIndexRepaired);
        EXPECT_EQ(facts.attributeIndex, facts.words);
        OdDgElementPtr e = load(r);
        EXPECT_EQ(className(e), "OdDgLine2d");
        EXPECT_TRUE(dgn::generalImpl(e)->linkageMap().empty());
        const Bytes back = rewrite(e);
        ASSERT_GE(back.size(), 16u);
        EXPECT_EQ(std::memcmp(back.data() + 12, back.data() + 8, 4), 0);
    }
    // Inside the header or display record: a proxy with an empty body, the bytes kept as read.
    for (OdUInt32 index : {10u, 51u}) {
        SCOPED_TRACE(index);
        rec.attributeIndex = index;
        const Bytes r = rec.build();
        OdDgElementPtr e = load(r);
        EXPECT_EQ(className(e), "OdDgProxyElement");
        EXPECT_EQ(dgn::rawBodyOf(e)->size(), 0);
        EXPECT_EQ(rewrite(e), r);
        OdDgElementPtr strict = OdDgElementPtr(OdDgLevelTable::createObject());
        EXPECT_EQ(errorCode([&] { dgn::readElementRecord(strict, r.data(), r.size()); }), eInvalidInput);
    }
    // Equal to the words to follow: no linkages, thickness 0.
    rec.linkages.clear();
    rec.attributeIndex.reset();
    OdDgElementPtr none = load(rec.build());
    EXPECT_TRUE(dgn::generalImpl(none)->linkageMap().empty());
    EXPECT_EQ(dgn::generalImpl(none)->thickness(), 0.0);
    // Past the words to follow: refused.
    Bytes past = rec.build();
    past[12] = static_cast<OdUInt8>(past[8] + 1);
    past[13] = past[9];
    EXPECT_EQ(errorCode([&] { load(past); }), eInvalidInput);
}

TEST(ElementRecords, NegativeZeroReadsBackToItsOwnBytes) {
    // A 2D line from (-0, 5) to (3, -0): the zero rule keeps the sign of a zero, so the record
    // writes back unchanged; a denormal still reads as 0.
    Rec rec;
    const double coords[4] = {-0.0, 5.0, 3.0, -0.0};
    rec.body.resize(sizeof coords);
    std::memcpy(rec.body.data(), coords, sizeof coords);
    const Bytes r = rec.build();
    OdDgElementPtr e = load(r);
    EXPECT_EQ(className(e), "OdDgLine2d");
    EXPECT_EQ(rewrite(e), r);
    EXPECT_TRUE(std::signbit(OdDgLine2d::cast(e)->getStartPoint().x));
    const double denormal[4] = {5e-324, 5.0, 3.0, 1.0};
    std::memcpy(rec.body.data(), denormal, sizeof denormal);
    EXPECT_EQ(OdDgLine2d::cast(load(rec.build()))->getStartPoint().x, 0.0);
}

TEST(ElementRecords, StoredNanKeptOnlyWhileTheElementIsUnchanged) {
    // A 2D line whose start x is stored as a NaN and reads as 0: a rewrite of the element as read
    // keeps the NaN; once anything changed the element it writes what it holds.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        void (*change)(OdDgLine2d*);
        bool keepsNan;
    };
    const Case cases[] = {
        {"unchanged", [](OdDgLine2d*) {}, true},
        {"start set to 0", [](OdDgLine2d* l) { l->setStartPoint(OdGePoint2d(0.0, 5.0)); }, false},
        {"end moved", [](OdDgLine2d* l) { l->setEndPoint(OdGePoint2d(4.0, 1.0)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rec rec;
        const double coords[4] = {nan, 5.0, 3.0, 1.0};
        rec.body.resize(sizeof coords);
        std::memcpy(rec.body.data(), coords, sizeof coords);
        const Bytes r = rec.build();
        const std::size_t at = r.size() - sizeof coords;
        OdDgElementPtr e = load(r);
        ASSERT_EQ(OdDgLine2d::cast(e)->getStartPoint().x, 0.0);
        c.change(OdDgLine2d::cast(e));
        const Bytes written = rewrite(e);
        ASSERT_EQ(written.size(), r.size());
        double x;
        std::memcpy(&x, written.data() + at, sizeof x);
        EXPECT_EQ(std::isnan(x), c.keepsNan);
        if (!c.keepsNan) {
            EXPECT_EQ(x, 0.0);
        }
        EXPECT_EQ(OdDgLine2d::cast(load(written))->getStartPoint().x, 0.0);
    }
}

TEST(ElementRecords, ThicknessLinkageRebuiltOnWrite) {
    struct Case {
        double thickness;
        int linkages;
    };
    for (const Case c : {Case{1e-11, 0}, Case{0.5, 1}, Case{-2.0, 1}, Case{0.0, 0}}) {
        SCOPED_TRACE(c.thickness);
        Rec rec;
        rec.linkages = thicknessLinkage(7.0) + thicknessLinkage(8.0);
        OdDgElementPtr e = load(rec.build());
        EXPECT_EQ(dgn::generalImpl(e)->thickness(), 7.0);  // the first one
        dgn::generalImpl(e)->setThickness(c.thickness);
        const Bytes written = rewrite(e);
        OdDgElementPtr again = load(written);
        OdDgAttributeLinkagePtrArray list;
        again->getLinkagesById(22228, list);
        EXPECT_EQ(list.size(), c.linkages);
        EXPECT_EQ(dgn::generalImpl(again)->thickness(), c.linkages ? c.thickness : 0.0);
        if (c.linkages) {
            EXPECT_EQ((written.end() - 16)[1], 0x10);  // bit 13 cleared by the file filer
        }
    }
}

// A line whose extents are a box the test sets.
class BoxedLine : public OdDgLine2d {
public:
    OdGeExtents3d box;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override {
        extents = box;
        return eOk;
    }
};

TEST(ElementRecords, LayoutUpdateOfResidentElements) {
    static OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    auto* boxed = new OdDgObjectWithImpl<BoxedLine, ELine2D>();
    OdDgElementPtr line(boxed, cadkit::kAttach);
    Rec rec;
    rec.flags = 0x5000;  // read as a component
    rec.body = Bytes(32, 0x21);
    const Bytes r = rec.build();
    dgn::readElementRecord(line, r.data(), r.size());
    // Outside a database the component bit and the range stay as read.
    EXPECT_EQ(rewrite(line), r);

    OdUInt64 handle = 0;
    OdDgElementPtr owner = OdDgComplexString::createObject();
    const OdDgElementId ownerId = OdDgDatabase::addObject(db.get(), owner.get(), handle);
    handle = 0;
    db->addElement(line.get(), ownerId, handle);
    struct Case {
        const char* what;
        OdGeExtents3d box;
        std::vector<OdInt64> range;
    };
    const Case cases[] = {
        {"finite extents", OdGeExtents3d(OdGePoint3d(-1.5, 2.25, 0), OdGePoint3d(10.1, 4, 0)), {-2, 2, 0, 12, 2, 0}},
        {"empty extents keep the range", OdGeExtents3d(), {-2, 2, 0, 12, 2, 0}},
        {"beyond the integer range",
         OdGeExtents3d(OdGePoint3d(-2e19, 0, 0), OdGePoint3d(0, 1, 1)),
         {-2, 2, 0, 12, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxed->box = c.box;
        const Bytes w = rewrite(line);
        const OdInt64* range = dgn::generalImpl(line)->header().getRangeData();
        EXPECT_EQ(std::vector<OdInt64>(range, range + 6), c.range);
        EXPECT_EQ(w[7] & 0x40, 0x40);  // its owner is complex
    }
    // An element whose owner is no complex element is written without the component bit.
    OdDgElementPtr loose = load(r);
    handle = 0;
    OdDgDatabase::addObject(db.get(), loose.get(), handle);
    EXPECT_EQ(rewrite(loose)[7] & 0x40, 0);
}

TEST(ElementRecords, LevelAndLineStyleIdsAreCachedLookUps) {
    static OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    db->initialize();
    auto addRecord = [&](OdDgTablePtr table, OdDgElementPtr record, OdUInt32 entryId) {
        static_cast<OdDgTableRecordImpl*>(record->impl())->setEntryId(entryId);
        table->add(record);
        return record->elementId();
    };
    // A new design's level "Default" has entry id 64, the level of a new display record.
    const OdDgElementId level = db->getLevelTable()->getAt(64u);
    ASSERT_TRUE(level.isNotNull());
    const OdDgElementId style =
        addRecord(db->getLineStyleTable(OdDg::kForWrite), OdDgLineStyleTableRecord::createObject(), 9);

    OdDgElementPtr line = OdDgLine2d::createObject();
    CDGElementGeneral* g = dgn::generalImpl(line);
    EXPECT_TRUE(g->levelId().isNull());  // no database yet
    g->header().createDisplayData();
    g->setLineStyle(9);
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(db.get(), line.get(), handle);
    EXPECT_TRUE(g->levelId() == level);
    EXPECT_TRUE(g->lineStyleId() == style);
    // The cache holds while its record lives, whatever the entry id says now.
    g->header().setLevelEntryId(65);
    EXPECT_TRUE(g->levelId() == level);
    // An erased record is looked up again.
    level.openElement(OdDg::kForWrite)->erase();
    EXPECT_TRUE(g->levelId().isNull());
    const OdDgElementId other = addRecord(db->getLevelTable(OdDg::kForWrite), OdDgLevelTableRecord::createObject(), 65);
    EXPECT_TRUE(g->levelId() == other);
}

TEST(ComplexElements, CountScaleAndInherit) {
    // A cell holding a cell of three lines and one line: five descendants, six records.
    OdDgElementPtr outer = OdDgCellHeader2d::createObject();
    OdDgElementPtr inner = OdDgCellHeader2d::createObject();
    std::vector<OdDgElementPtr> lines;
    for (int i = 0; i < 4; ++i) {
        lines.push_back(OdDgLine2d::createObject());
        dgn::generalImpl(lines.back())->header().createDisplayData();
        dgn::generalImpl(lines.back())->setThickness(1.0);
    }
    auto* innerImpl = static_cast<CDGComplexGeneral*>(dgn::generalImpl(inner));
    auto* outerImpl = static_cast<CDGComplexGeneral*>(dgn::generalImpl(outer));
    for (int i = 0; i < 3; ++i) innerImpl->addComponent(lines[static_cast<size_t>(i)]);
    outerImpl->addComponent(inner);
    outerImpl->addComponent(lines[3]);
    EXPECT_EQ(outerImpl->getComponentCount(true), 5u);
    EXPECT_EQ(outerImpl->componentCountForWrite(), 5u);
    EXPECT_EQ(dgn::getElementRecordCount(outer), 6u);
    EXPECT_EQ(dgn::getElementRecordCount(lines[0]), 1u);

    outerImpl->scaleBy(2.0);
    EXPECT_EQ(dgn::generalImpl(lines[0])->thickness(), 2.0);  // through the inner cell
    EXPECT_EQ(dgn::generalImpl(lines[3])->thickness(), 2.0);
    EXPECT_EQ(outerImpl->lengthScale(), 2.0);

    OdDgElementPtr source = OdDgLine2d::createObject();
    CDGElementGeneral* from = dgn::generalImpl(source);
    from->header().createDisplayData();
    from->setColorIndex(9);
    from->setLineWeight(4);
    from->setLineStyle(3);
    from->header().setLevelEntryId(77);
    innerImpl->inheritPropertiesFrom(*from);
    for (int i = 0; i < 3; ++i) {
        const CDGElementGeneral* l = dgn::generalImpl(lines[static_cast<size_t>(i)]);
        EXPECT_EQ(std::vector<OdInt64>({l->colorIndex(), l->lineWeight(), l->lineStyle(), l->levelEntryId()}),
                  std::vector<OdInt64>({9, 4, 3, 77}));
    }
    EXPECT_EQ(dgn::generalImpl(lines[3])->colorIndex(), 0u);  // not a component of the inner cell
    EXPECT_NE(innerImpl->colorIndex(), 9u);                   // its own symbology stays
}

// A line that counts how often it was transformed.
class CountingLine : public OdDgLine2d {
public:
    int transforms = 0;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override {
        ++transforms;
        return OdDgLine2d::doTransformBy(xform);
    }
};

TEST(ComplexElements, TransformingACellTransformsEveryComponentOnce) {
    OdDgElementPtr outer = OdDgCellHeader2d::createObject();
    OdDgElementPtr inner = OdDgCellHeader2d::createObject();
    std::vector<CountingLine*> lines;
    std::vector<OdDgElementPtr> held;
    for (int i = 0; i < 3; ++i) {
        lines.push_back(new OdDgObjectWithImpl<CountingLine, ELine2D>());
        held.emplace_back(lines.back(), cadkit::kAttach);
    }
    static_cast<CDGComplexGeneral*>(dgn::generalImpl(inner))->addComponent(held[0]);
    static_cast<CDGComplexGeneral*>(dgn::generalImpl(inner))->addComponent(held[1]);
    static_cast<CDGComplexGeneral*>(dgn::generalImpl(outer))->addComponent(inner);
    static_cast<CDGComplexGeneral*>(dgn::generalImpl(outer))->addComponent(held[2]);
    EXPECT_EQ(outer->transformBy(OdGeMatrix3d::translation(OdGeVector3d(1, 2, 3))), eOk);
    for (CountingLine* l : lines) EXPECT_EQ(l->transforms, 1);
}

TEST(DisplayHeader, NoDisplayRecordGettersAndSetters) {
    Rec rec;
    rec.type = 100;  // the graphic flag is set, yet no display record is read
    OdDgElementPtr e = load(rec.build());
    CDGElementGeneral* g = dgn::generalImpl(e);
    EXPECT_FALSE(g->header().hasDisplayData());
    EXPECT_EQ(g->colorIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(g->lineStyle(), 0x7FFFFFFF);
    EXPECT_EQ(g->lineWeight(), -1);
    EXPECT_EQ(g->graphicsGroup(), 0xFFFFFFFFu);
    EXPECT_EQ(g->elementClass(), 0u);
    const OdInt64* r = g->header().getRangeData();
    EXPECT_EQ(r[0], std::numeric_limits<OdInt64>::min());
    EXPECT_EQ(r[5], std::numeric_limits<OdInt64>::max());
    EXPECT_EQ(g->setColorIndex(1), eInvalidInput);
    EXPECT_EQ(g->setLineWeight(1), eInvalidInput);
    EXPECT_EQ(g->header().setProperties(1), eInvalidInput);
    const OdInt64 range[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(g->header().setRange(range), eNotImplementedYet);
    EXPECT_EQ(g->header().setHeaderText(OdString(u"x")), eNotImplementedYet);
    EXPECT_FALSE(g->is3d());
    EXPECT_TRUE(g->propertiesBit(11));
    EXPECT_TRUE(g->propertiesBit(14));
    EXPECT_FALSE(g->propertiesBit(7));
    OdGeExtents3d box;
    EXPECT_EQ(g->storedRange(box), eInvalidExtents);
}

TEST(DisplayHeader, SetterRanges) {
    CDGDispHeader h;
    ASSERT_EQ(h.createDisplayData(), eOk);
    const DispHeaderData& d = *h.displayData();
    EXPECT_EQ(d.priority, 0x80000000u);
    EXPECT_EQ(h.level, 64u);
    EXPECT_NE(h.flags & 0x1000, 0);
    EXPECT_EQ(d.graphicsGroup + d.color + static_cast<OdUInt32>(d.lineWeight) + static_cast<OdUInt32>(d.lineStyle), 0u);
    struct Case {
        const char* what;
        OdResult (*set)(CDGDispHeader&);
        OdResult expected;
    };
    const Case cases[] = {
        {"group 65535", [](CDGDispHeader& x) { return x.setGraphicsGroup(65535); }, eOk},
        {"group 65536", [](CDGDispHeader& x) { return x.setGraphicsGroup(65536); }, eInvalidInput},
        {"weight 31", [](CDGDispHeader& x) { return x.setLineWeight(31); }, eOk},
        {"weight -1", [](CDGDispHeader& x) { return x.setLineWeight(-1); }, eOk},
        {"weight -2", [](CDGDispHeader& x) { return x.setLineWeight(-2); }, eOk},
        {"weight 32", [](CDGDispHeader& x) { return x.setLineWeight(32); }, eInvalidInput},
        {"weight -3", [](CDGDispHeader& x) { return x.setLineWeight(-3); }, eInvalidInput},
        {"negative size",
         [](CDGDispHeader& x) {
             const OdInt64 r[6] = {0, 0, 0, 1, -1, 1};
             return x.setRange(r);
         },
         eInvalidInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set(h), c.expected);
    }
    // Refused values left what was there.
    EXPECT_EQ(d.graphicsGroup, 65535u);
    EXPECT_EQ(d.lineWeight, -2);
    EXPECT_EQ(d.range[4], 0);
}

TEST(DisplayHeader, RangesAndTheirSums) {
    struct Case {
        OdInt64 range[6];
        OdGePoint3d low, high;
    };
    const OdInt64 big = std::numeric_limits<OdInt64>::max();
    const Case cases[] = {
        {{10, 20, 0, 5, 5, 0}, OdGePoint3d(10, 20, 0), OdGePoint3d(15, 25, 0)},
        // Sums that would wrap stop at the end of the range.
        {{big - 1, 0, -3, 5, 0, big},
         OdGePoint3d(static_cast<double>(big - 1), 0, -3),
         OdGePoint3d(static_cast<double>(big), 0, static_cast<double>(big - 3))},
    };
    for (const Case& c : cases) {
        CDGDispHeader h;
        h.createDisplayData();
        ASSERT_EQ(h.setRange(c.range), eOk);
        OdGeExtents3d box;
        ASSERT_EQ(h.getRange(&box), eOk);
        EXPECT_EQ(box.minPoint(), c.low);
        EXPECT_EQ(box.maxPoint(), c.high);
    }
    EXPECT_EQ(dgn::saturatingAdd(std::numeric_limits<OdInt64>::min(), -1), std::numeric_limits<OdInt64>::min());
}

TEST(DisplayHeader, FilersSetAndClearThe3dBitOnlyInWhatTheyWrite) {
    Rec rec;
    const Bytes r = rec.build();
    OdDgElementPtr e = load(r);
    const Bytes to3d = bytesOf(dgn::writeElementRecord(e, OdDgFiler::k2dTo3dFiler));
    EXPECT_EQ(to3d[36 + 9] & 0x08, 0x08);
    EXPECT_FALSE(dgn::generalImpl(e)->is3d());
    rec.props = 0x0800;
    OdDgElementPtr e3 = load(rec.build());
    const Bytes to2d = bytesOf(dgn::writeElementRecord(e3, OdDgFiler::k3dTo2dFiler));
    EXPECT_EQ(to2d[36 + 9] & 0x08, 0);
    EXPECT_TRUE(dgn::generalImpl(e3)->is3d());
}

// A pattern's rotation goes over to the other dimension's form whichever form of size its linkage
// has: one that takes the rest of the area is converted in its place like one of its own size,
// not refused.
TEST(DisplayHeader, PatternRotationConvertedWhateverTheLinkageSize) {
    const auto pattern = [](bool takesTheRest) {
        Bytes b;
        put(b, takesTheRest ? 0x7D285000u : 0x7D281013u, 4);  // 40 bytes either way
        put(b, 1u << 11, 4);                                  // a rotation, nothing before it
        const double turn[4] = {std::cos(0.25), 0, 0, std::sin(0.25)};
        for (double v : turn) {
            OdUInt64 bits;
            std::memcpy(&bits, &v, 8);
            put(b, bits, 8);
        }
        return b;
    };
    Bytes converted[2];
    for (bool rest : {false, true}) {
        SCOPED_TRACE(rest ? "takes the rest" : "of its own size");
        Rec rec;
        rec.linkages = pattern(rest);
        const Bytes r = rec.build();
        OdDgElementPtr e = load(r);
        Bytes to3d;
        ASSERT_EQ(errorCode([&] { to3d = bytesOf(dgn::writeElementRecord(e, OdDgFiler::k2dTo3dFiler)); }), 0);
        ASSERT_EQ(to3d.size(), r.size());
        converted[rest] = Bytes(to3d.end() - 32, to3d.end());
        EXPECT_NE(converted[rest], Bytes(r.end() - 32, r.end()));
    }
    EXPECT_EQ(converted[0], converted[1]);
}

TEST(RecordHelpers, TimesNamesAndIntegers) {
    EXPECT_TRUE(dgn::fileTimeToTimeStamp(116444736000000000ull).isZero());
    EXPECT_TRUE(dgn::fileTimeToTimeStamp(0).isZero());
    const OdTimeStamp second = dgn::fileTimeToTimeStamp(116444736000000000ull + 10000000ull);
    short mo, d, y, h, mi, s, ms;
    second.getDate(mo, d, y);
    second.getTime(h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({1970, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(dgn::timeStampToFileTime(second), 116444736000000000ull + 10000000ull);
    EXPECT_EQ(dgn::makeElementChunkName(0), OdString(u"$1"));
    EXPECT_EQ(dgn::makeElementChunkName(0xFFFFFFFFu), OdString(u"$4294967296"));
    // Universal time in whole seconds.
    const double now = dgn::currentModificationTime();
    const OdTimeStamp utc(OdTimeStamp::kInitUniversalTime);
    EXPECT_EQ(std::fmod(now, 1000.0), 0.0);
    EXPECT_LE(std::fabs(now - static_cast<double>(utc.millisecondsSince1970())), 2000.0);
    EXPECT_TRUE(dgn::isIntegral(2.5 + 0.5, 0.0));
    EXPECT_FALSE(dgn::isIntegral(2.5, 0.4));
    EXPECT_TRUE(dgn::isIntegral(-2.0000001, 1e-6));
}

TEST(XAttributes, NextIdsPerHandlerAndProxies) {
    OdDgElementPtr e = OdDgLine2d::createObject();
    CDGElementGeneral* g = dgn::generalImpl(e);
    auto add = [&](OdUInt32 handler, OdUInt32 id) {
        OdDgProxyXAttributePtr x = OdDgProxyXAttribute::createObject();
        x->setXAttrId(id);
        OdBinaryData data;
        data.resize(3, static_cast<OdUInt8>(handler));
        x->setData(data);
        e->addXAttribute(handler, x);
    };
    auto ids = [&](OdUInt32 handler) {
        OdDgXAttributePtrArray list;
        e->getXAttributesByHandler(handler, list);
        std::vector<OdUInt32> out;
        for (const auto& x : list) out.push_back(x->getXAttrId());
        return out;
    };
    add(7, 0), add(7, 0), add(7, 0), add(8, 0);
    EXPECT_EQ(ids(7), (std::vector<OdUInt32>{0, 1, 2}));
    EXPECT_EQ(ids(8), (std::vector<OdUInt32>{0}));
    EXPECT_TRUE(ids(9).empty());
    // Numbered from the highest stored id once the handler's next id is forgotten.
    add(8, 40);
    g->removeXAttributes(7);
    add(7, 0);
    EXPECT_EQ(ids(7), (std::vector<OdUInt32>{0}));
    add(8, 0);
    EXPECT_EQ(ids(8), (std::vector<OdUInt32>{0, 40, 1}));

    OdDgXAttributePtrArray list;
    e->getXAttributes(list);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0]->isA(), OdDgProxyXAttribute::desc());
    EXPECT_EQ(list[0]->getHandlerId(), 8u);
    EXPECT_EQ(bytesOf(list[0]->getData()), (Bytes{8, 8, 8}));
    // A handler with a class comes back as that class.
    add(0x57090000u, 3);
    e->getXAttributesByHandler(0x57090000u, list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]->isA(), OdDgTrueColorXAttribute::desc());
    EXPECT_EQ(list[0]->getXAttrId(), 3u);
    EXPECT_EQ(errorCode([&] { e->addXAttribute(1, dgn::createStringLinkage(1)); }), eNotThatKindOfClass);
}

// Records that read and write, and whose second save must be their first: outside bytes a
// fuzzer found, read with the element classes of the module.
TEST(ElementRecords, SecondSaveIsTheFirst) {
    struct Case {
        const char* what;
        const char* file;
    } cases[] = {
        // A text node whose text attributes took the rest of the linkage area after a linkage of a
        // higher id: written in a size of their own, they must go before that linkage.
        {"text attributes that took the rest", QVX_TESTDATA_DIR "/faults/dgn-element-record-resave-fuzz.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* f = std::fopen(c.file, "rb");
        ASSERT_NE(f, nullptr) << c.file;
        Bytes input(4096);
        input.resize(std::fread(input.data(), 1, input.size(), f));
        std::fclose(f);
        ASSERT_GE(input.size(), 36u);
        OdDgElementPtr element = load(input);
        const Bytes first = rewrite(element);
        const Bytes second = rewrite(load(first));
        EXPECT_EQ(second, first);
    }
}

// Records cut at every byte, inflated word counts and damaged linkage words: each is refused with
// 5 or read (as a proxy when its linkages are damaged) without reading past its bytes; ASan and
// the exact-length copies below catch a read outside them.
TEST(HostileRecords, CutAtEveryByteAndInflated) {
    Rec complexHeader;
    complexHeader.type = 12;
    complexHeader.flags = 0x3000;
    complexHeader.count = 2;
    complexHeader.body = Bytes(8, 1);
    complexHeader.linkages = kAbc + thicknessLinkage(2.0);
    Rec plain;
    plain.flags = 0;
    plain.type = 120;
    plain.body = Bytes(6, 2);
    plain.linkages = kAbc;
    for (const Rec& rec : {complexHeader, plain}) {
        const Bytes whole = rec.build();
        for (std::size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(n);
            // The record runs past the bytes: refused.
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
            EXPECT_EQ(errorCode([&] { load(cut); }), eInvalidInput);
            // The words to follow made to fit the cut: read or refused, never past the bytes.
            if (n < 16 || n % 2) continue;
            Bytes fitted = cut;
            const OdUInt32 words = static_cast<OdUInt32>((n - 4) / 2);
            for (int i = 0; i < 4; ++i) fitted[8 + i] = static_cast<OdUInt8>(words >> (8 * i));
            const int code = errorCode([&] {
                OdDgElementPtr e = load(fitted);
                const Bytes again = rewrite(e);
                EXPECT_EQ(again.size(), fitted.size());
            });
            EXPECT_TRUE(code == 0 || code == eInvalidInput) << code;
        }
        // Word counts up to 0xFFFF past the data.
        for (OdUInt32 extra : {1u, 2u, 255u, 0xFFFFu}) {
            Bytes inflated = whole;
            const OdUInt32 words = static_cast<OdUInt32>((whole.size() - 4) / 2) + extra;
            for (int i = 0; i < 4; ++i) inflated[8 + i] = static_cast<OdUInt8>(words >> (8 * i));
            EXPECT_EQ(errorCode([&] { load(inflated); }), eInvalidInput);
        }
    }
}

}  // namespace
