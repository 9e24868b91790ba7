// Cells and stores: byte-exact records of 2D and 3D cells (nested, with store payloads and
// linkages), the class map, the closed-region table, the placement setter, store checksums
// against Python, the store split and join, and hostile stores and nesting.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/common/byte_order.h"
#include "cadkit/gi_log.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/stream_buf.h"
#include "cells/cells.h"
#include "cells/stores.h"
#include "elements/xattributes.h"
#include "elements/element_record.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "module/classes.h"
#include "solids/bspline.h"
#include "module/element_records.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }
ECell& cellOf(const OdDgElement* e) { return *dynamic_cast<ECell*>(e->impl()); }
EDgnStoreComponent& storeOf(const OdDgElement* e) { return *dynamic_cast<EDgnStoreComponent*>(e->impl()); }
OdDgDgnStoreHeaderImpl& headerOf(const OdDgElement* e) { return *dynamic_cast<OdDgDgnStoreHeaderImpl*>(e->impl()); }

struct Design : dgn::testing::MemoryDesign {
    explicit Design(bool threeD) : MemoryDesign(threeD) {}
};

OdDgElementPtr newCell(bool threeD) {
    return threeD ? OdDgElementPtr(OdDgCellHeader3d::createObject()) : OdDgElementPtr(OdDgCellHeader2d::createObject());
}
OdDgElementPtr line2d(OdGePoint2d a, OdGePoint2d b, OdUInt32 cls = 0) {
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setStartPoint(a);
    l->setEndPoint(b);
    general(l.get()).setElementClass(cls);
    return l;
}
OdDgElementPtr line3d(OdGePoint3d a, OdGePoint3d b) {
    OdDgLine3dPtr l = OdDgLine3d::createObject();
    l->setStartPoint(a);
    l->setEndPoint(b);
    return l;
}
OdDgElementPtr shape2d(double size, bool hole) {
    OdDgShape2dPtr s = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), OdGePoint2d(size, 0), OdGePoint2d(size, size), OdGePoint2d(0, 0)})
        s->addVertex(p);
    general(s.get()).setPropertiesBit(15, hole);
    return s;
}
OdDgElementPtr open(const OdDgElementId& id) { return id.openElement(OdDg::kForWrite); }
OdDgElementId addTo(const OdDgElementPtr& owner, const OdDgElementPtr& component) {
    return dynamic_cast<CDGComplexGeneral*>(owner->impl())->addComponent(component.get());
}

// The record read into a new element of the same class and written again is the same.
void expectByteExact(const OdDgElementPtr& e) {
    const OdBinaryData record = dgn::writeElementRecord(e);
    OdDgElementPtr again = OdDgElement::cast(e->isA()->create().get());
    dgn::readElementRecord(again, record.getPtr(), record.size());
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(again), record), -1) << e->isA()->name().toUtf8();
}

OdBinaryData bytes(OdUInt32 n, OdUInt32 seed = 7) {
    OdBinaryData out;
    out.resize(n, 0);
    OdUInt32 x = seed;
    for (OdUInt32 i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<OdUInt8>(x >> 16);
    }
    return out;
}

// Python's checksum of the bytes: XOR of little-endian words plus the tail as a number.
OdUInt32 pythonChecksum(const OdBinaryData& b) {
    const std::string path = kEnv->host().root() + "/store.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.getPtr()), b.size());
    const std::string cmd = "/usr/bin/python3 -c \"import struct,sys\nb=open('" + path +
                            "','rb').read()\nn=len(b)//4\ns=0\nfor w in struct.unpack('<%dI'%n,b[:4*n]): s^=w\n"
                            "s^=int.from_bytes(b[4*n:],'little')\nprint(s)\"";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0xDEADBEEF;
    unsigned long long v = 0;
    if (std::fscanf(p, "%llu", &v) != 1) v = 0xDEADBEEF;
    pclose(p);
    return static_cast<OdUInt32>(v);
}

// ---- cell records ----

TEST(CellRecords, ByteExactRoundTrips) {
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        Design d(threeD);
        // Nested three deep, each level placed and turned.
        OdDgElementPtr top = d.add(newCell(threeD));
        cellOf(top).origin = OdGePoint3d(10, 20, threeD ? 30 : 0);
        ASSERT_EQ(cellOf(top).setTransformation(
                      OdGeMatrix3d::rotation(0.5, OdGeVector3d::kZAxis) * OdGeMatrix3d::scaling(2), false),
                  eOk);
        cellOf(top).tail.append(OdUInt8(0xAB));
        cellOf(top).tail.append(OdUInt8(0xCD));
        OdDgElementPtr at = top;
        for (int level = 0; level < 2; ++level) {
            OdDgElementPtr nested = open(addTo(at, newCell(threeD)));
            cellOf(nested).origin = OdGePoint3d(level + 1, 0, 0);
            addTo(nested, threeD ? line3d({0, 0, 0}, {5, 1, 2}) : line2d({0, 0}, {5, 1}));
            at = nested;
        }
        // An OLE cell and a B-rep cell with their store components.
        OdDgElementPtr ole = d.add(newCell(threeD)), brep = d.add(newCell(threeD));
        general(ole.get()).addLinkageData(ECell::kOleLinkage, bytes(8).getPtr(), 8);
        general(brep.get()).addLinkageData(ECell::kBRepLinkage, bytes(12).getPtr(), 12);
        for (const OdDgElementPtr& cell : {ole, brep}) {
            for (OdUInt32 i = 0; i < 2; ++i) {
                OdDgElementPtr store = OdDgDgnStoreComponent::createObject();
                if (i == 0) {
                    storeOf(store).makeBRepStore(bytes(101));
                } else {
                    storeOf(store).chunkIndex = 1;
                    storeOf(store).setComponentData(bytes(40).getPtr(), 40);
                }
                addTo(cell, store);
            }
        }
        // An annotation cell with its scale X-attribute kept by the cell.
        OdDgElementPtr note = d.add(threeD ? OdDgElementPtr(OdDgAnnotationCellHeader3d::createObject())
                                           : OdDgElementPtr(OdDgAnnotationCellHeader2d::createObject()));
        EXPECT_TRUE(cellOf(note).isAnnotation());
        for (const OdDgElementPtr& cell : {top, ole, brep, note}) {
            expectByteExact(cell);
            for (OdDgElementIteratorPtr it = dynamic_cast<CDGComplexGeneral*>(cell->impl())->newComponentIterator();
                 !it->isDone(); it->advance())
                expectByteExact(it->currentId().openElement(OdDg::kForRead));
        }
        // The record read back has the fields written and the body size of its dimension.
        const OdBinaryData record = dgn::writeElementRecord(top);
        OdDgElementPtr again = newCell(threeD);
        dgn::readElementRecord(again, record.getPtr(), record.size());
        EXPECT_TRUE(cellOf(again).origin.isEqualTo(cellOf(top).origin));
        EXPECT_TRUE(cellOf(again).getTransformation().isEqualTo(cellOf(top).getTransformation()));
        EXPECT_EQ(cellOf(again).tail.size(), 2);
        // Kinds: linkage 45086 is OLE, 21038 B-rep with the chunks in index order; neither
        // says "looked, nothing" once asked.
        EXPECT_EQ(cellOf(ole).getEmbeddedDataKind(), dgn::cellkind::kOle);
        EXPECT_EQ(cellOf(brep).getEmbeddedDataKind(), dgn::cellkind::kBRep);
        EXPECT_EQ(cellOf(brep).getEmbeddedData().size(), 141);
        EXPECT_EQ(cellOf(top).getEmbeddedDataKind(), dgn::cellkind::kUnknown);
    }
}

// The range goes out in the cell's own coordinates; an empty cell writes the empty box; a
// singular placement writes the range relative to the origin; the 2D cell through the widening
// filer reads as a 3D cell with z 0.
TEST(CellRecords, RangeAndConversionLayouts) {
    Design d(false);
    OdDgElementPtr cell = d.add(newCell(false));
    cellOf(cell).origin = OdGePoint3d(10, 10, 0);
    addTo(cell, line2d({10, 10}, {14, 12}));
    ASSERT_EQ(cellOf(cell).setTransformation(OdGeMatrix3d::scaling(2), false), eOk);
    dgn::writeElementRecord(cell);
    EXPECT_TRUE(cellOf(cell).rangeLow.isEqualTo({0, 0, 0}));
    EXPECT_TRUE(cellOf(cell).rangeHigh.isEqualTo({2, 1, 0}));
    // A singular transformation cannot be set; one read from a record is not inverted.
    OdGeMatrix3d flat;
    flat[1][1] = 0;
    EXPECT_EQ(cellOf(cell).setTransformation(flat, false), eInvalidInput);
    OdGeMatrix2d twice;
    twice[0][0] = twice[1][1] = 2;
    EXPECT_TRUE(cellOf(cell).getTransformation2d().isEqualTo(twice));

    OdDgElementPtr empty = d.add(newCell(false));
    dgn::writeElementRecord(empty);
    EXPECT_EQ(cellOf(empty).rangeLow.x, 1e20);
    EXPECT_EQ(cellOf(empty).rangeHigh.y, -1e20);
    EXPECT_EQ(cellOf(empty).classMap, 1);

    const OdBinaryData wide = dgn::writeElementRecord(cell, OdDgFiler::k2dTo3dFiler);
    OdDgElementPtr three = newCell(true);
    dgn::readElementRecord(three, wide.getPtr(), wide.size());
    EXPECT_TRUE(cellOf(three).origin.isEqualTo({10, 10, 0}));
    EXPECT_TRUE(cellOf(three).rangeHigh.isEqualTo({2, 1, 0}));
    OdGeMatrix3d expected = OdGeMatrix3d::scaling(2);
    expected[2][2] = 1;
    EXPECT_TRUE(cellOf(three).getTransformation().isEqualTo(expected));
    // And back through the narrowing filer: the 2D record again.
    const OdBinaryData narrow = dgn::writeElementRecord(three, OdDgFiler::k3dTo2dFiler);
    OdDgElementPtr two = newCell(false);
    dgn::readElementRecord(two, narrow.getPtr(), narrow.size());
    EXPECT_TRUE(cellOf(two).getTransformation2d().isEqualTo(cellOf(cell).getTransformation2d()));
}

TEST(CellRecords, ClassMapOfNestedClasses) {
    Design d(false);
    OdDgElementPtr cell = d.add(newCell(false));
    addTo(cell, line2d({0, 0}, {1, 0}, 0));
    addTo(cell, line2d({0, 0}, {1, 0}, 2));
    // The nested cell (class 5) brings its own component's class 3 along.
    OdDgElementPtr nested = newCell(false);
    general(nested.get()).setElementClass(5);
    addTo(nested, line2d({0, 0}, {1, 0}, 3));
    addTo(cell, nested);
    EXPECT_EQ(cellOf(cell).computeClassMap(), (1u << 0) | (1u << 2) | (1u << 3) | (1u << 5));
    const OdBinaryData record = dgn::writeElementRecord(cell);
    const dgn::RecordFacts f = dgn::inspectRecord(record.getPtr(), record.size());
    OdUInt16 stored = 0;
    std::memcpy(&stored, record.getPtr() + f.fixedSize, 2);
    EXPECT_EQ(stored, 0x2D);

    // A shared cell instance (class 1) brings its own class and its definition's classes; the
    // class map word its record holds counts for nothing (bit 8 here), and without a definition
    // only its own class is added.
    OdDgElementPtr instance = OdDgSharedCellReference::createObject();
    general(instance.get()).setElementClass(1);
    OdDgSharedCellReference::cast(instance.get())->setClassMap(0x100);
    addTo(cell, instance);
    EXPECT_EQ(cellOf(cell).computeClassMap(), 0x2D | 0x2);
}

// The annotation scale comes from the first annotation X-attribute; a new one must be above 0
// and replaces the X-attributes, which a fresh read of the set gives back.
TEST(CellAnnotation, ScaleFromAndToTheXAttribute) {
    OdDgElementPtr note = OdDgAnnotationCellHeader2d::createObject();
    EXPECT_FALSE(cellOf(note).hasAnnotationScale());
    EXPECT_EQ(cellOf(note).annotationScale(), 1.0);
    OdDgElementPtr cell = OdDgAnnotationCellHeader3d::createObject();
    OdDgXAttributeSet::Record r;
    r.handlerId = ECell::kAnnotationHandler;
    const double stored = 2.5;
    r.xAttrData.resize(8, 0);
    std::memcpy(r.xAttrData.asArrayPtr(), &stored, 8);
    general(cell.get()).addXAttribute(r.handlerId, dgn::makeXAttribute(r).get());
    EXPECT_EQ(cellOf(cell).annotationScale(), 2.5);
    for (const double bad : {0.0, -1.0, std::nan("")}) EXPECT_EQ(cellOf(cell).setAnnotationScale(bad), eInvalidInput);
    EXPECT_EQ(cellOf(cell).annotationScale(), 2.5);
    ASSERT_EQ(cellOf(cell).setAnnotationScale(4), eOk);
    OdDgXAttributePtrArray list;
    general(cell.get()).getXAttributesByHandler(ECell::kAnnotationHandler, list);
    ASSERT_EQ(list.size(), 1);
    double now = 0;
    std::memcpy(&now, list[0]->getData().getPtr(), 8);
    EXPECT_EQ(now, 4.0);
    expectByteExact(cell);
}

// ---- embedded payload ----

// The B-rep linkage's stored block: header word (id 21038, 16 bytes), kind and type words, a value.
OdBinaryData brepLinkageData(OdUInt16 type) {
    OdBinaryData d;
    d.resize(12, 0);
    d[0] = 4;
    d[2] = static_cast<OdUInt8>(type);
    const double value = 2.5;
    std::memcpy(d.asArrayPtr() + 4, &value, 8);
    return d;
}

TEST(CellEmbedded, BRepLinkageParsesBeforeTheKind) {
    // A 12-byte B-rep block (as a file may hold it) does not parse: no object, the OLE kind stays.
    OdDgElementPtr cell = newCell(true);
    cellOf(cell).addLinkageBytes(ECell::kOleLinkage, bytes(8).getPtr(), 8);
    EXPECT_EQ(cellOf(cell).getEmbeddedDataKind(), dgn::cellkind::kOle);
    const OdUInt8 shortBlock[12] = {0x05, 0x10, 0x2E, 0x52, 4, 0, 2, 0};
    general(cell.get()).linkageMap().insertRaw(shortBlock, 12);
    cellOf(cell).detectEmbeddedDataKind();
    EXPECT_EQ(cellOf(cell).embeddedBRep(), nullptr);
    EXPECT_EQ(cellOf(cell).getEmbeddedBRepValue(), 0x7FFFFFFF);
    EXPECT_EQ(cellOf(cell).getEmbeddedDataKind(), dgn::cellkind::kOle);
    // A whole one turns the OLE cell into a B-rep cell; its type word gives the value.
    OdDgElementPtr solid = newCell(true);
    cellOf(solid).addLinkageBytes(ECell::kOleLinkage, bytes(8).getPtr(), 8);
    const OdBinaryData whole = brepLinkageData(2);
    cellOf(solid).addLinkageBytes(ECell::kBRepLinkage, whole.getPtr(), whole.size());
    EXPECT_EQ(cellOf(solid).getEmbeddedDataKind(), dgn::cellkind::kBRep);
    ASSERT_NE(cellOf(solid).embeddedBRep(), nullptr);
    EXPECT_EQ(cellOf(solid).embeddedBRep()->kind, 4);
    EXPECT_EQ(cellOf(solid).getEmbeddedBRepValue(), 1);
    // The same found again when the record is read.
    const OdBinaryData record = dgn::writeElementRecord(solid);
    OdDgElementPtr again = newCell(true);
    dgn::readElementRecord(again, record.getPtr(), record.size());
    EXPECT_EQ(cellOf(again).getEmbeddedBRepValue(), 1);

    // The payload setter: the bytes, or without them the length zero-filled and 5.
    OdDgElementPtr ole = newCell(false);
    const OdBinaryData payload = bytes(30);
    EXPECT_EQ(cellOf(ole).setEmbeddedData(payload.getPtr(), 30), eOk);
    EXPECT_TRUE(cellOf(ole).getEmbeddedData() == payload);
    EXPECT_EQ(cellOf(ole).setEmbeddedData(nullptr, 10), eInvalidInput);
    EXPECT_EQ(cellOf(ole).getEmbeddedDataSize(), 10u);
    OdBinaryData copy;
    cellOf(ole).copyEmbeddedData(copy);
    ASSERT_EQ(copy.size(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(copy[i], payload[i]) << i;
}

// A smart solid's store components are numbered in order on writing, the first carrying the
// count after it, the whole size, 'dStr', 'BRep' and the checksum Python finds for all the bytes.
// The first store component of a block read without a checksum goes back without one while
// nothing changed it; new data, or the component opened to change, writes the data's checksum.
TEST(CellEmbedded, StoreReadWithoutChecksumKeepsItUntilChanged) {
    Design d(false);
    const OdBinaryData chunk = bytes(10, 3);
    OdDgElementPtr made = OdDgDgnStoreComponent::createObject();
    storeOf(made).setComponentData(chunk.getPtr(), chunk.size());
    OdBinaryData record = dgn::writeElementRecord(made);
    const OdUInt32 at = 36 + 16;  // the checksum word after size, index, signature and application
    ASSERT_EQ(load_le32(record.getPtr() + at), pythonChecksum(chunk));  // made here: the data's
    store_le32(record.asArrayPtr() + at, 0);
    const auto checksumWritten = [&](const OdDgElementPtr& e) {
        return load_le32(dgn::writeElementRecord(e).getPtr() + at);
    };
    for (const char* change : {"nothing", "new data", "opened to change"}) {
        SCOPED_TRACE(change);
        OdDgElementPtr read = OdDgDgnStoreComponent::createObject();
        dgn::readElementRecord(read, record.getPtr(), record.size());
        const OdDgElementId id = d.add(read)->elementId();
        const std::string what = change;
        if (what == "new data") storeOf(open(id)).setComponentData(chunk.getPtr(), chunk.size());
        if (what == "opened to change") open(id)->assertWriteEnabled();
        EXPECT_EQ(checksumWritten(open(id)), what == "nothing" ? 0u : pythonChecksum(chunk));
    }
}

TEST(CellEmbedded, SmartSolidStoreWordsRefreshedOnWriting) {
    Design d(true);
    OdDgElementPtr solid = d.add(newCell(true));
    general(solid.get()).setStringLinkage(1, OdString(u"Smart Solid"));
    const OdBinaryData whole = brepLinkageData(2);
    cellOf(solid).addLinkageBytes(ECell::kBRepLinkage, whole.getPtr(), whole.size());
    std::vector<OdDgElementId> ids;
    OdBinaryData all;
    const OdUInt32 sizes[] = {1460, 1460, 333};
    const OdUInt32 stale[] = {5, 0, 9};  // indices as a careless writer left them
    for (int i = 0; i < 3; ++i) {
        OdDgElementPtr store = OdDgDgnStoreComponent::createObject();
        const OdBinaryData chunk = bytes(sizes[i], i + 1);
        storeOf(store).chunkIndex = stale[i];
        storeOf(store).setComponentData(chunk.getPtr(), chunk.size());
        all.append(chunk);
        ids.push_back(addTo(solid, store));
    }
    addTo(solid, line3d({0, 0, 0}, {1, 1, 1}));
    dgn::writeElementRecord(solid);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(storeOf(open(ids[i])).chunkIndex, OdUInt32(i));
    const EDgnStoreComponent& first = storeOf(open(ids[0]));
    EXPECT_EQ(first.sizeOrCount, 2u);
    EXPECT_EQ(first.dataSize, all.size());
    EXPECT_EQ(first.storeSignature, dgn::kStoreSignature);
    EXPECT_EQ(first.applicationWord, dgn::kBRepApplication);
    EXPECT_EQ(first.checksum, pythonChecksum(all));
    EXPECT_TRUE(cellOf(solid).getEmbeddedData() == all);
    for (const OdDgElementId& id : ids) expectByteExact(open(id));
    // A cell that is no smart solid keeps its components' words as they are.
    OdDgElementPtr plain = d.add(newCell(true));
    OdDgElementPtr store = OdDgDgnStoreComponent::createObject();
    storeOf(store).chunkIndex = 7;
    storeOf(store).setComponentData(bytes(4).getPtr(), 4);
    const OdDgElementId kept = addTo(plain, store);
    dgn::writeElementRecord(plain);
    EXPECT_EQ(storeOf(open(kept)).chunkIndex, 7u);
}

// A smart solid copied into a model of other units keeps its size: its transformation takes the
// ratio of the units and its B-rep scale value the inverse; into a shared cell definition only the
// source's units count. Cells that are no B-rep cells stay as they are.
TEST(CellEmbedded, SmartSolidCopiedIntoOtherUnits) {
    auto brepValue = [](const OdDgElementPtr& e) {
        const LinkageMap& map = general(e.get()).linkageMap();
        return dgn::storedReal(map.entries()[map.equalRange(ECell::kBRepLinkage).first].bytes.getPtr() + 8);
    };
    auto solidIn = [](Design& d, const char16_t* name) {
        OdDgElementPtr solid = d.add(newCell(true));
        general(solid.get()).setStringLinkage(1, OdString(name));
        const OdBinaryData whole = brepLinkageData(2);
        cellOf(solid).addLinkageBytes(ECell::kBRepLinkage, whole.getPtr(), whole.size());
        return solid;
    };
    Design plain(true), fine(true);
    ASSERT_EQ(fine.model->modelImpl()->setWorkingUnitLevel(dgn::kStorageUnits), eOk);
    const double fPlain = plain.model->convertUorsToWorkingUnits(1.0),
                 fFine = fine.model->convertUorsToWorkingUnits(1.0);
    ASSERT_NE(fPlain, fFine);
    struct Case {
        const char* what;
        const char16_t* name;
        bool intoDefinition;
        double x;
    } cases[] = {
        {"model to model", u"Smart Solid", false, fFine / fPlain},
        {"into a definition", u"SMSLD", true, 1.0 / fPlain},
        {"no B-rep cell", u"Cell", false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Design from(true), to(true);
        ASSERT_EQ(to.model->modelImpl()->setWorkingUnitLevel(dgn::kStorageUnits), eOk);
        const OdDgElementPtr solid = solidIn(from, c.name);
        OdDgElementPtr clone = dgn::copyElement(solid.get());
        if (c.intoDefinition) {
            OdDgElementPtr definition = to.add(OdDgSharedCellDefinition::createObject());
            clone = open(addTo(definition, clone));
        } else {
            to.add(clone);
        }
        ASSERT_EQ(dynamic_cast<ECell3D&>(cellOf(clone)).translateSymbologyIds(solid.get()), eOk);
        OdGeMatrix3d expected = OdGeMatrix3d::scaling(c.x);
        EXPECT_TRUE(cellOf(clone).getTransformation().isEqualTo(expected, OdGeTol(1e-12)));
        const double value = c.intoDefinition || c.x == 1.0 ? 2.5 : 2.5 / c.x;
        EXPECT_NEAR(brepValue(clone), value, 1e-9 * value);
    }
    EXPECT_EQ(dynamic_cast<ECell3D&>(cellOf(newCell(true))).translateSymbologyIds(line3d({0, 0, 0}, {1, 0, 0}).get()),
              eInvalidInput);
}

TEST(CellEmbedded, BRepKindByName) {
    struct Case {
        const char16_t* name;
        int kind;
    } cases[] = {
        {u"Smart Solid", 1},   {u"smsld", 1},   {u"SMSLD   ", 1},      {u"SMSLDX", 0}, {u"smsld  ", 0},
        {u"SMART SURFACE", 2}, {u"SMSURF ", 2}, {u"Feature Solid", 3}, {u"Cell", 0},   {u"", 0},
    };
    for (const Case& c : cases) {
        OdDgElementPtr cell = newCell(true);
        general(cell.get()).setStringLinkage(1, OdString(c.name));
        EXPECT_EQ(dgn::getBRepKind(general(cell.get())), c.kind) << OdString(c.name).toUtf8();
    }
    OdDgElementPtr feature = newCell(true);
    general(feature.get()).addLinkageData(ECell::kBRepLinkage, bytes(12).getPtr(), 12);
    EXPECT_EQ(dgn::getBRepKind(general(feature.get())), 0);
    general(feature.get()).addLinkageData(21033, bytes(4).getPtr(), 4);
    EXPECT_EQ(dgn::getBRepKind(general(feature.get())), 3);
}

// ---- clip boundary and associative regions ----

TEST(CellClip, BoundaryPushedInCellCoordinates) {
    Design d(false);
    ASSERT_EQ(d.model->modelImpl()->setWorkingUnitLevel(dgn::kStorageUnits), eOk);
    OdDgElementPtr cell = d.add(newCell(false));
    cellOf(cell).origin = OdGePoint3d(100, 50, 0);
    ASSERT_EQ(cellOf(cell).setTransformation(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis), false), eOk);
    OdStaticRxObject<OdGiDefaultContext> context;
    cadkit::record::GiRecorder recorder(&context);
    EXPECT_FALSE(cellOf(cell).pushClipBoundary(recorder.viewportDraw().geometry()));
    EXPECT_TRUE(recorder.log().records().empty());

    OdDgBoundaryClipLinkagePtr clip = OdDgBoundaryClipLinkage::createObject();
    clip->setRotation(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis));
    clip->setOrigin(OdGePoint3d(1, 2, 0));
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), OdGePoint2d(1, 0), OdGePoint2d(1, 1)}) clip->addPoint(p);
    general(cell.get()).addLinkage(clip->getPrimaryId(), clip.get());
    // Points in UORs: scaled to working units, turned and moved by the linkage, then by the cell.
    const double a = d.model->convertUorsToWorkingUnits(1.0);
    ASSERT_NE(a, 1.0);
    ASSERT_TRUE(cellOf(cell).pushClipBoundary(recorder.viewportDraw().geometry()));
    ASSERT_EQ(recorder.log().records().size(), 1u);
    const cadkit::record::Record& pushed = recorder.log().records().back();
    EXPECT_EQ(pushed.name, "pushClip");
    const OdGePoint2d expected[] = {{100 - 2 * a, 50 + a}, {100 - 3 * a, 50 + a}, {100 - 3 * a, 50}};
    int i = 0;
    for (const auto tuple : pushed.find("points")->asTuples()) {
        ASSERT_LT(i, 3);
        EXPECT_NEAR(tuple[0], expected[i].x, 1e-6 * a) << i;
        EXPECT_NEAR(tuple[1], expected[i].y, 1e-6 * a) << i;
        ++i;
    }
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(pushed.find("normal")->asPoint().isEqualTo(OdGePoint3d(0, 0, 1)));
    EXPECT_TRUE(pushed.find("toClip")->asMatrix().isEqualTo(OdGeMatrix3d()));
    EXPECT_EQ(pushed.find("clipFront")->asInteger(), 0);
    recorder.viewportDraw().geometry().popClipBoundary();
    // A nested cell finds the model's units through its owners.
    OdDgElementPtr nested = open(addTo(cell, newCell(false)));
    general(nested.get()).addLinkage(clip->getPrimaryId(), clip.get());
    ASSERT_TRUE(cellOf(nested).pushClipBoundary(recorder.viewportDraw().geometry()));
    EXPECT_NEAR(recorder.log().records().back().find("points")->asTuples()[0][1], 2 * a, 1e-6 * a);
}

TEST(CellClip, AssociativeRegionTable) {
    auto withPattern = [](OdDgAttributeLinkage* pattern, const char16_t* name, bool region) {
        OdDgElementPtr cell = newCell(false);
        if (pattern) general(cell.get()).addLinkage(pattern->getPrimaryId(), pattern);
        if (name) general(cell.get()).setStringLinkage(1, OdString(name));
        if (region) general(cell.get()).addLinkageData(22232, bytes(4).getPtr(), 4);
        return cellOf(cell).isAssociativeRegion();
    };
    OdDgLinearPatternLinkagePtr linear = OdDgLinearPatternLinkage::createObject();
    OdDgDWGPatternLinkagePtr hatch = OdDgDWGPatternLinkage::createObject();
    EXPECT_FALSE(withPattern(nullptr, u"Associative Region", true));
    EXPECT_FALSE(withPattern(linear.get(), u"Region", false));
    EXPECT_TRUE(withPattern(linear.get(), nullptr, true));
    EXPECT_TRUE(withPattern(linear.get(), u"Associative Region", false));
    EXPECT_TRUE(withPattern(hatch.get(), nullptr, false));
}

// The raster reference takes its texts 3 and 31 from its string linkages whenever they are read;
// the cells' linkages (names, B-rep and OLE blocks) write back as they came (the round trips above).
TEST(RasterReference, KeptTextsFromTheLinkages) {
    OdDgElementPtr raster = OdDgRasterAttachmentHeader::createObject();
    auto& impl = *dynamic_cast<ERasterReferenceTexts*>(raster->impl());
    impl.setText3(OdString(u"image.png"));
    impl.setText31(OdString(u"C:/maps"));
    general(raster.get()).setStringLinkage(1, OdString(u"other"));
    OdBinaryData record = dgn::writeElementRecord(raster);
    OdDgElementPtr again = OdDgRasterAttachmentHeader::createObject();
    dgn::readElementRecord(again, record.getPtr(), record.size());
    const auto& read = *dynamic_cast<ERasterReferenceTexts*>(again->impl());
    EXPECT_EQ(read.keptText3(), OdString(u"image.png"));
    EXPECT_EQ(read.keptText31(), OdString(u"C:/maps"));
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(again), record), -1);
    // Without them both are empty, also in an element that held texts before.
    impl.setText3(OdString());
    impl.setText31(OdString());
    record = dgn::writeElementRecord(raster);
    dgn::readElementRecord(again, record.getPtr(), record.size());
    EXPECT_TRUE(read.keptText3().isEmpty());
    EXPECT_TRUE(read.keptText31().isEmpty());
}

// ---- closed regions ----

TEST(ClosedRegion, Table) {
    Design d(false);
    auto cellWith = [&](std::vector<OdDgElementPtr> parts, bool resident = true) {
        OdDgElementPtr cell = newCell(false);
        if (resident) d.add(cell);
        for (const OdDgElementPtr& p : parts) addTo(cell, p);
        return cell;
    };
    auto bspline = [&](bool closed) {
        OdDgBSplineCurve2dPtr curve = OdDgBSplineCurve2d::createObject();
        curve->setClosed(closed);
        return OdDgElementPtr(curve);
    };
    OdDgEllipse2dPtr ellipse = OdDgEllipse2d::createObject();
    OdDgComplexShapePtr complexShape = OdDgComplexShape::createObject();
    OdDgElementPtr multiline = OdDgMultiline::createObject();
    OdDgElementPtr nestedRegion = cellWith({shape2d(4, false), shape2d(1, true)}, false);
    struct Case {
        const char* what;
        OdDgElementPtr element;
        bool requireTwo, acceptMultiline, expected;
    } cases[] = {
        {"shape", shape2d(1, false), false, false, true},
        {"complex shape", complexShape, false, false, true},
        {"ellipse", ellipse, false, false, true},
        {"line", line2d({0, 0}, {1, 1}), false, false, false},
        {"closed B-spline", bspline(true), false, false, true},
        {"open B-spline", bspline(false), false, false, false},
        {"multiline accepted", multiline, false, true, true},
        {"multiline refused", multiline, false, false, false},
        {"empty cell", cellWith({}), false, false, true},
        {"empty cell, two asked", cellWith({}), true, false, false},
        {"one shape", cellWith({shape2d(1, false)}), false, false, true},
        {"one shape, two asked", cellWith({shape2d(1, false)}), true, false, false},
        {"shape and hole", cellWith({shape2d(4, false), shape2d(1, true)}), true, false, true},
        {"first is a hole", cellWith({shape2d(4, true), shape2d(1, true)}), false, false, false},
        {"second is no hole", cellWith({shape2d(4, false), shape2d(1, false)}), false, false, false},
        {"a line inside", cellWith({shape2d(4, false), line2d({0, 0}, {1, 1})}), false, false, false},
        {"a multiline inside", cellWith({OdDgMultiline::createObject()}), false, true, false},
        {"nested region cell alone", cellWith({nestedRegion}), true, false, true},
        {"nested cell of one shape", cellWith({cellWith({shape2d(2, false)}, false)}), true, false, true},
        {"nested cell of one line", cellWith({cellWith({line2d({0, 0}, {1, 1})}, false)}), true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dgn::isClosedRegion(c.element.get(), c.requireTwo, c.acceptMultiline), c.expected) << c.what;
}

// ---- placement ----

OdGePoint3d firstPoint(const OdDgElementPtr& cell) {
    OdDgElementIteratorPtr it = dynamic_cast<CDGComplexGeneral*>(cell->impl())->newComponentIterator();
    OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
    if (c->isKindOf(OdDgLine2d::desc())) {
        const OdGePoint2d p = OdDgLine2d::cast(c)->getEndPoint();
        return OdGePoint3d(p.x, p.y, 0);
    }
    return OdDgLine3d::cast(c)->getEndPoint();
}

TEST(CellPlacement, SetTransformationTable) {
    OdGeMatrix3d noX;  // first column zero
    noX[0][0] = 0;
    noX[1][1] = 2;
    OdGeMatrix3d flat3d;  // y parallel to x
    flat3d[0][1] = 2;
    flat3d[1][1] = 0;
    OdGeMatrix3d twoGone;
    twoGone[0][0] = twoGone[1][1] = 0;
    OdGeMatrix3d singular2d;
    singular2d[0][0] = singular2d[1][0] = 1;
    singular2d[0][1] = singular2d[1][1] = 2;  // parallel columns
    struct Case {
        const char* what;
        bool threeD;
        OdGeMatrix3d m;
        OdResult result;
        OdGePoint3d end;  // where the line's end (3, 1, 0) about origin (1, 1, 0) goes
    } cases[] = {
        {"2D rotation 90° scale 2",
         false,
         OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis) * OdGeMatrix3d::scaling(2),
         eOk,
         {1, 5, 0}},
        {"2D scale 3", false, OdGeMatrix3d::scaling(3), eOk, {7, 1, 0}},
        {"3D rotation about X", true, OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kXAxis), eOk, {3, 1, 0}},
        {"3D rotation about Z scale 2",
         true,
         OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis) * OdGeMatrix3d::scaling(2),
         eOk,
         {1, 5, 0}},
        // The missing x is rebuilt as y × z: no turn, the components squeezed to x 0 about the
        // origin and stretched by 2 along y.
        {"3D one axis missing", true, noX, eOk, {1, 1, 0}},
        {"3D axes in one plane", true, flat3d, eInvalidInput, {3, 1, 0}},
        {"3D two axes missing", true, twoGone, eInvalidInput, {3, 1, 0}},
        {"2D singular", false, singular2d, eInvalidInput, {3, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Design d(c.threeD);
        OdDgElementPtr cell = d.add(newCell(c.threeD));
        cellOf(cell).origin = OdGePoint3d(1, 1, 0);
        addTo(cell, c.threeD ? line3d({1, 1, 0}, {3, 1, 0}) : line2d({1, 1}, {3, 1}));
        const OdGeMatrix3d before = cellOf(cell).getTransformation();
        EXPECT_EQ(cellOf(cell).setTransformation(c.m, true), c.result);
        EXPECT_TRUE(firstPoint(cell).isEqualTo(c.end, OdGeTol(1e-9)))
            << firstPoint(cell).x << "," << firstPoint(cell).y;
        if (c.result != eOk) {
            EXPECT_TRUE(cellOf(cell).getTransformation().isEqualTo(before));
        } else if (c.threeD) {
            EXPECT_TRUE(cellOf(cell).getTransformation().isEqualTo(c.m));
        }
    }
    // A general 3D rotation carries the components as the matrix does.
    Design d(true);
    OdDgElementPtr cell = d.add(newCell(true));
    addTo(cell, line3d({0, 0, 0}, {0, 0, 1}));
    OdGeMatrix3d m = OdGeMatrix3d::rotation(0.4, OdGeVector3d(1, 2, 3).normal());
    ASSERT_EQ(cellOf(cell).setTransformation(m, true), eOk);
    EXPECT_TRUE(firstPoint(cell).isEqualTo(m * OdGePoint3d(0, 0, 1), OdGeTol(1e-9)));
}

// 3D to 2D keeps the rotation of the projected x axis and no scale, the graphic components only
// and no B-rep linkage; the source keeps its transformation. 2D to 3D carries everything with z 0.
TEST(CellConversion, BothWays) {
    Design d(true);
    OdDgElementPtr solid = d.add(newCell(true));
    cellOf(solid).origin = OdGePoint3d(1, 2, 3);
    const OdGeMatrix3d turned = OdGeMatrix3d::rotation(M_PI / 6, OdGeVector3d::kZAxis) * OdGeMatrix3d::scaling(2);
    ASSERT_EQ(cellOf(solid).setTransformation(turned, false), eOk);
    general(solid.get()).addLinkageData(ECell::kBRepLinkage, bytes(12).getPtr(), 12);
    OdDgElementPtr store = OdDgDgnStoreComponent::createObject();
    storeOf(store).makeBRepStore(bytes(50));
    addTo(solid, store);
    addTo(solid, line3d({1, 2, 3}, {4, 6, 3}));
    OdDgElementPtr nested = open(addTo(solid, newCell(true)));
    addTo(nested, line3d({0, 0, 0}, {1, 1, 1}));

    const OdDgElementPtr flat = dgn::convertCell(solid.get(), false);
    ASSERT_TRUE(flat->isKindOf(OdDgCellHeader2d::desc()));
    EXPECT_TRUE(cellOf(solid).getTransformation().isEqualTo(turned));
    const OdGeMatrix2d m = cellOf(flat).getTransformation2d();
    EXPECT_NEAR(m[0][0], std::cos(M_PI / 6), 1e-12);
    EXPECT_NEAR(m[1][0], std::sin(M_PI / 6), 1e-12);
    EXPECT_TRUE(cellOf(flat).origin.isEqualTo({1, 2, 0}));
    OdDgAttributeLinkagePtrArray brep;
    general(flat.get()).getLinkagesById(ECell::kBRepLinkage, brep);
    EXPECT_TRUE(brep.isEmpty());
    std::vector<std::string> kinds;
    for (OdDgElementIteratorPtr it = cellOf(flat).newComponentIterator(); !it->isDone(); it->advance())
        kinds.push_back(it->currentId().openElement(OdDg::kForRead)->isA()->name().toUtf8());
    EXPECT_EQ(kinds, (std::vector<std::string>{"OdDgLine2d", "OdDgCellHeader2d"}));

    const OdDgElementPtr back = dgn::convertCell(flat.get(), true);
    ASSERT_TRUE(back->isKindOf(OdDgCellHeader3d::desc()));
    EXPECT_TRUE(cellOf(back).origin.isEqualTo({1, 2, 0}));
    EXPECT_NEAR(cellOf(back).getTransformation()[1][0], std::sin(M_PI / 6), 1e-12);
    EXPECT_EQ(cellOf(back).getTransformation()[2][2], 1.0);
    EXPECT_EQ(dgn::convertCell(back.get(), true).get(), back.get());
}

TEST(CellPlacement, TransformAndScale) {
    Design d(false);
    OdDgElementPtr cell = d.add(newCell(false));
    cellOf(cell).origin = OdGePoint3d(1, 1, 0);
    addTo(cell, line2d({1, 1}, {3, 1}));
    ASSERT_EQ(cellOf(cell).transformBy(OdGeMatrix3d::translation({5, 0, 0})), eOk);
    EXPECT_TRUE(cellOf(cell).origin.isEqualTo({6, 1, 0}));
    EXPECT_TRUE(cellOf(cell).getTransformation().isEqualTo(OdGeMatrix3d()));
    EXPECT_TRUE(firstPoint(cell).isEqualTo({8, 1, 0}));
    ASSERT_EQ(cellOf(cell).transformBy(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis)), eOk);
    EXPECT_TRUE(cellOf(cell).origin.isEqualTo({-1, 6, 0}, OdGeTol(1e-9)));
    EXPECT_NEAR(cellOf(cell).getTransformation()[1][0], 1, 1e-12);
    EXPECT_EQ(cellOf(cell).getTransformation()[0][3], 0);
    ASSERT_EQ(cellOf(cell).scaleBy(2), eOk);
    EXPECT_TRUE(cellOf(cell).origin.isEqualTo({-2, 12, 0}, OdGeTol(1e-9)));
}

// ---- stores ----

TEST(Stores, ChecksumMatchesPython) {
    const OdUInt8 five[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(dgn::storeChecksum(five, 5), 0x04030204u);
    EXPECT_EQ(dgn::storeChecksum(nullptr, 0), 0u);
    for (const OdUInt32 n : {1u, 2u, 3u, 4u, 7u, 1460u, 1461u, 102400u}) {
        const OdBinaryData b = bytes(n, n);
        EXPECT_EQ(dgn::storeChecksum(b), pythonChecksum(b)) << n;
    }
    // The writer fills the checksum of a first component that has none, as Python computes it.
    OdDgElementPtr store = OdDgDgnStoreComponent::createObject();
    storeOf(store).makeBRepStore(bytes(333));
    dgn::writeElementRecord(store);
    EXPECT_EQ(storeOf(store).checksum, pythonChecksum(bytes(333)));
    EXPECT_EQ(storeOf(store).trailingBytes.size(), 1);
}

TEST(Stores, SplitIntoChunksAndJoinedBack) {
    for (const OdUInt32 n : {1460u, 1461u, 2920u, 102400u}) {
        SCOPED_TRACE(n);
        Design d(true);
        OdDgElementPtr header = d.add(OdDgDgnStoreHeader::createObject());
        const OdBinaryData block = bytes(n);
        headerOf(header).setData(block);
        const OdBinaryData record = dgn::writeElementRecord(header);
        const OdUInt32 k = (n + 1459) / 1460;
        std::vector<OdDgElementPtr> chunks;
        for (OdDgElementIteratorPtr it = headerOf(header).newComponentIterator(); !it->isDone(); it->advance())
            chunks.push_back(it->currentId().openElement(OdDg::kForRead));
        ASSERT_EQ(chunks.size(), k - 1);
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(storeOf(chunks[i]).chunkIndex, i + 1);
            EXPECT_EQ(storeOf(chunks[i]).data.size(), std::min<OdUInt32>(1460, n - 1460 * (i + 1)));
            expectByteExact(chunks[i]);
        }
        EXPECT_EQ(headerOf(header).dataSize, n);
        EXPECT_EQ(headerOf(header).checksum, pythonChecksum(block));
        // A fresh header read from the record joins its chunks back to the whole block.
        OdDgElementPtr again = d.add(OdDgDgnStoreHeader::createObject());
        dgn::readElementRecord(again, record.getPtr(), record.size());
        for (const OdDgElementPtr& c : chunks) addTo(again, dgn::copyElement(c.get()));
        EXPECT_EQ(headerOf(again).getDataSize(), n);
        EXPECT_TRUE(headerOf(again).getData() == block);
        // Each written under its own handle, the rest byte for byte.
        OdBinaryData written = dgn::writeElementRecord(again);
        ASSERT_EQ(written.size(), record.size());
        EXPECT_EQ(load_le64(written.getPtr() + 20), OdUInt64(again->elementId().getHandle()));
        std::memcpy(written.asArrayPtr() + 20, record.getPtr() + 20, 8);
        EXPECT_EQ(dgn::firstDifference(written, record), -1);
    }
}

TEST(StoresHostile, ChunksAndSizes) {
    auto& host = kEnv->host();
    // Chunks missing, repeated or out of order join by index with one warning each time.
    struct Case {
        const char* what;
        std::vector<OdUInt32> indices;
        OdUInt32 joined;
    } cases[] = {
        {"in order", {1, 2}, 1460 + 20}, {"out of order", {2, 1}, 1460 + 20},   {"missing", {2}, 1460 + 10},
        {"repeated", {1, 1}, 1460 + 20}, {"past the count", {1, 9}, 1460 + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Design d(true);
        OdDgElementPtr header = d.add(OdDgDgnStoreHeader::createObject());
        headerOf(header).block = bytes(1460);
        headerOf(header).dataSize = 1460 + 20;
        for (const OdUInt32 i : c.indices) {
            OdDgElementPtr store = OdDgDgnStoreComponent::createObject();
            storeOf(store).chunkIndex = i;
            storeOf(store).setComponentData(bytes(10, i).getPtr(), 10);
            addTo(header, store);
        }
        host.clearWarnings();
        EXPECT_EQ(headerOf(header).getDataSize(), c.joined);
        const bool sound = std::string(c.what) == "in order";
        EXPECT_EQ(host.warnings().empty(), sound);
    }
    // A stored size of 2^32 - 1 with 100 bytes: refused, kept by a proxy byte for byte, nothing
    // large allocated.
    OdDgElementPtr store = OdDgDgnStoreComponent::createObject();
    storeOf(store).chunkIndex = 3;
    storeOf(store).setComponentData(bytes(100).getPtr(), 100);
    OdBinaryData record = dgn::writeElementRecord(store);
    const dgn::RecordFacts f = dgn::inspectRecord(record.getPtr(), record.size());
    const OdUInt32 huge = 0xFFFFFFFFu;
    std::memcpy(record.asArrayPtr() + f.fixedSize, &huge, 4);
    OdDgElementPtr fresh = OdDgDgnStoreComponent::createObject();
    EXPECT_EQ(errorCode([&] { dgn::readElementRecord(fresh, record.getPtr(), record.size()); }), eInvalidInput);
    OdDgElementPtr kept = dgn::loadElementRecord(record.getPtr(), record.size());
    EXPECT_TRUE(dgn::rawBodyOf(kept) != nullptr);
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(kept), record), -1);
    // The same for a first component's own size and a header's carried size.
    OdDgElementPtr first = OdDgDgnStoreComponent::createObject();
    storeOf(first).makeBRepStore(bytes(100));
    record = dgn::writeElementRecord(first);
    std::memcpy(record.asArrayPtr() + dgn::inspectRecord(record.getPtr(), record.size()).fixedSize + 24, &huge, 4);
    EXPECT_EQ(errorCode([&] {
                  dgn::readElementRecord(OdDgDgnStoreComponent::createObject(), record.getPtr(), record.size());
              }),
              eInvalidInput);
    OdDgElementPtr header = OdDgDgnStoreHeader::createObject();
    headerOf(header).block = bytes(100);
    headerOf(header).firstChunkSize = 100;
    record = dgn::writeElementRecord(header);
    std::memcpy(record.asArrayPtr() + dgn::inspectRecord(record.getPtr(), record.size()).fixedSize + 20, &huge, 4);
    EXPECT_EQ(
        errorCode([&] { dgn::readElementRecord(OdDgDgnStoreHeader::createObject(), record.getPtr(), record.size()); }),
        eInvalidInput);
}

// Application data: its signature and block back byte for byte; a body shorter than the
// signature kept as read.
TEST(Stores, ApplicationData) {
    OdDgElementPtr data = OdDgApplicationData::createObject();
    auto& impl = *dynamic_cast<OdDgApplicationDataImpl*>(data->impl());
    EXPECT_EQ(general(data.get()).levelEntryId(), 20u);
    impl.setApplicationSignature(22587);
    impl.setApplicationBlock(bytes(11));
    const OdBinaryData record = dgn::writeElementRecord(data);
    const dgn::RecordFacts f = dgn::inspectRecord(record.getPtr(), record.size());
    EXPECT_EQ(record[f.fixedSize] | record[f.fixedSize + 1] << 8, 22587);
    OdDgElementPtr again = OdDgApplicationData::createObject();
    dgn::readElementRecord(again, record.getPtr(), record.size());
    const auto& read = *dynamic_cast<OdDgApplicationDataImpl*>(again->impl());
    EXPECT_EQ(read.getApplicationSignature(), 22587);
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(again), record), -1);

    impl.setApplicationSignature(0);
    impl.setApplicationBlock(OdBinaryData());
    OdBinaryData cut = dgn::writeElementRecord(data);
    const dgn::RecordFacts g = dgn::inspectRecord(cut.getPtr(), cut.size());
    ASSERT_EQ(cut.size() - g.fixedSize, 2u);
    cut.resize(cut.size() - 2);
    const OdUInt32 words = g.words - 1;
    std::memcpy(cut.asArrayPtr() + 8, &words, 4);
    std::memcpy(cut.asArrayPtr() + 12, &words, 4);
    kEnv->host().clearWarnings();
    OdDgElementPtr fresh = OdDgApplicationData::createObject();
    dgn::readElementRecord(fresh, cut.getPtr(), cut.size());
    EXPECT_EQ(kEnv->host().warnings().size(), 1u);
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(fresh), cut), -1);
}

TEST(CellsHostile, ShortBodiesAndSelfNesting) {
    for (const bool threeD : {false, true}) {
        OdDgElementPtr cell = newCell(threeD);
        OdBinaryData record = dgn::writeElementRecord(cell);
        // Cut the body by two bytes (one word): the cell keeps it as read, with a warning, and
        // writes it back byte for byte.
        const dgn::RecordFacts f = dgn::inspectRecord(record.getPtr(), record.size());
        ASSERT_EQ(record.size() - f.fixedSize, threeD ? 148u : 84u);
        record.resize(record.size() - 2);
        const OdUInt32 words = f.words - 1;
        std::memcpy(record.asArrayPtr() + 8, &words, 4);
        std::memcpy(record.asArrayPtr() + 12, &words, 4);
        kEnv->host().clearWarnings();
        OdDgElementPtr fresh = newCell(threeD);
        dgn::readElementRecord(fresh, record.getPtr(), record.size());
        EXPECT_EQ(kEnv->host().warnings().size(), 1u);
        EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(fresh), record), -1);
        EXPECT_EQ(cellOf(fresh).classMap, 1);
    }
    // A cell never holds itself, at any depth.
    Design d(false);
    OdDgElementPtr top = d.add(newCell(false));
    OdDgElementPtr inner = open(addTo(top, newCell(false)));
    EXPECT_EQ(errorCode([&] { addTo(top, top); }), eInvalidInput);
    EXPECT_EQ(errorCode([&] { addTo(inner, top); }), eInvalidInput);
}

}  // namespace
