// Saving a database as a V8 design file: the property set writer against the reader, a new
// database saved and read back, a model saved in several chunks read back in its order, a complex
// header whose components did not load, a failed save, every design of the generators (and
// GDAL's V8 sample) loaded, saved and loaded again with the same element counts and the same
// records (reals bit for bit), but for the repairs of hostile records, and the database holding
// what it held, bit for bit, through saves that scale its models to UORs and back (elements as
// read, changed through the API and made in memory alike).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "database/database_impl.h"
#include "database/design_file_header.h"
#include "database/design_save.h"
#include "cells/shared_cells.h"
#include "elements/complex.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "models/model.h"
#include "module/classes.h"
#include "module/element_records.h"
#include "platform/common/byte_order.h"
#include "testing/generated_designs.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

struct Services : OdDgHostAppServices {};
OdStaticRxObject<Services> gServices;

std::string saveDir() {
    const std::string dir = kEnv->host().root() + "/saved";
    std::filesystem::create_directories(dir);
    return dir;
}

dgn::PropertyValue value(OdUInt16 type) {
    dgn::PropertyValue v;
    v.type = type;
    return v;
}

TEST(PropertySetWriter, EveryKeptTypeReadsBack) {
    for (const OdUInt16 codePage : {OdUInt16(1252), OdUInt16(65001), OdUInt16(1200)}) {
        SCOPED_TRACE(codePage);
        dgn::PropertyMap map;
        map[1] = value(2);
        map[1].integer = static_cast<OdInt16>(codePage);  // as the reader holds a 16-bit integer
        map[2] = value(31);
        map[2].text = OdString(u"Title \u00e9\u4e2d");
        map[3] = value(30);
        map[3].text = codePage == 1252 ? OdString(u"eight \u00e9") : OdString(u"eight \u4e2d");
        map[4] = value(30);  // empty: the terminating zero alone
        map[5] = value(3);
        map[5].integer = -7;
        map[6] = value(19);
        map[6].integer = 0xFFFFFFF0;
        map[7] = value(11);
        map[7].integer = 1;
        map[8] = value(5);
        map[8].real = -2.5e300;
        map[9] = value(64);
        map[9].integer = 0x01D2345678ABCDEFLL;
        map[10] = value(20);
        map[10].integer = -3;
        map[17] = value(71);
        map[17].bytes.resize(13);  // an odd size, padded
        for (OdUInt32 i = 0; i < 13; ++i) map[17].bytes[i] = static_cast<OdUInt8>(0xF0 + i);
        map[0x80000000u] = value(19);
        map[0x80000000u].integer = 1033;
        const OdBinaryData stream = dgn::writePropertySet(map, dgn::kSummaryInformationFormat);
        ASSERT_EQ(stream.size() % 4, 0u);
        EXPECT_EQ(std::memcmp(stream.getPtr() + 28, dgn::kSummaryInformationFormat, 16), 0);
        if (codePage == 1200) {
            // A Unicode section's 8-bit string as other readers expect it: type, size in bytes
            // with the two-byte terminator, UTF-16LE characters.
            const std::vector<OdUInt8> expected{30,  0, 0,   0, 16,  0, 0,   0, 'e',  0,    'i', 0,
                                                'g', 0, 'h', 0, 't', 0, ' ', 0, 0x2d, 0x4e, 0,   0};
            const OdUInt8* begin = stream.getPtr();
            EXPECT_NE(std::search(begin, begin + stream.size(), expected.begin(), expected.end()),
                      begin + stream.size());
        }
        const dgn::PropertyMap back = dgn::readPropertySet(stream.getPtr(), stream.size());
        ASSERT_EQ(back.size(), map.size());
        for (const auto& [id, v] : map) {
            SCOPED_TRACE(id);
            const dgn::PropertyValue& b = back.at(id);
            EXPECT_EQ(b.type, v.type);
            EXPECT_EQ(b.text, v.text);
            EXPECT_EQ(b.integer, v.integer);
            EXPECT_EQ(b.real, v.real);
            EXPECT_EQ(b.bytes.size(), v.bytes.size());
            EXPECT_TRUE(b.bytes.size() == 0 || std::memcmp(b.bytes.getPtr(), v.bytes.getPtr(), b.bytes.size()) == 0);
        }
    }
    // An empty map is a set of no properties; a type the reader does not keep is refused.
    const OdBinaryData empty = dgn::writePropertySet({}, dgn::kDocumentSummaryFormat);
    EXPECT_TRUE(dgn::readPropertySet(empty.getPtr(), empty.size()).empty());
    dgn::PropertyMap odd;
    odd[2] = value(4);
    EXPECT_EQ(errorCode([&] { dgn::writePropertySet(odd, dgn::kSummaryInformationFormat); }), eInvalidInput);
}

using Counts = std::map<std::pair<OdUInt32, OdUInt32>, OdUInt64>;

void count(const OdDgElementId& id, Counts& counts, int depth = 0) {
    const OdDgElementPtr element = id.openElement(OdDg::kForRead);
    if (!element || depth > 64) return;
    ++counts[{element->getElementType(), element->getElementSubType()}];
    if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(dgn::generalImpl(element)))
        for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
            count(it->currentId(), counts, depth + 1);
}

// Per model storage (and "nm" for the non-model elements): the elements by (type, subtype).
std::map<std::string, Counts> countsOf(OdDgDatabase* db) {
    std::map<std::string, Counts> out;
    OdDgDatabaseImpl& d = *db->impl();
    for (OdDgElementIteratorPtr it = d.modelTable->createIterator(); !it->isDone(); it->advance()) {
        const OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        dgn::CDGModel* m = model->modelImpl();
        Counts& c = out[model->getStorageName().toUtf8()];
        for (const dgn::ElementIdList* list : {&m->graphicIds, &m->controlIds})
            for (OdDbStub* stub : *list) count(OdDgElementId(stub), c);
    }
    for (OdDbStub* stub : d.nonModelCollection->memberIds()) count(OdDgElementId(stub), out["nm"]);
    return out;
}

constexpr OdUInt64 kSetKey = 1ull << 63;

// Every element record of the file by handle, in the normal form the records command compares in,
// and every X-attribute set (under its element's handle with kSetKey added).
std::map<OdUInt64, std::vector<std::vector<OdUInt8>>> recordsOf(const std::string& path) {
    cadkit::FileAccessScope scope({std::filesystem::path(path).parent_path().string()});
    std::map<OdUInt64, std::vector<std::vector<OdUInt8>>> out;
    const OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(path));
    if (!file) return out;
    std::vector<OdDgBaseBlockPtr> blocks{OdDgBaseBlockPtr(file.get())};
    while (!blocks.empty()) {
        const OdDgBaseBlockPtr block = blocks.back();
        blocks.pop_back();
        for (OdUInt32 i = 0; i < block->numBlocks(); ++i) blocks.push_back(block->getBlockAt(i));
        for (OdUInt32 i = 0; i < block->numChunks(); ++i) {
            if (const OdDgXAttributeChunkPtr sets = OdDgXAttributeChunkPtr::query(block->getChunkAt(i))) {
                // A set under its element's handle with the top bit set: handler, id and data of each.
                for (const OdDgXAttributeSetPtr& set : sets->sets()) {
                    std::vector<OdUInt8> bytes;
                    for (const OdDgXAttributeSet::Record& r : set->records) {
                        for (const OdUInt32 v : {r.handlerId, r.xAttrId, static_cast<OdUInt32>(r.xAttrData.size())})
                            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<OdUInt8>(v >> (8 * k)));
                        bytes.insert(bytes.end(), r.xAttrData.begin(), r.xAttrData.end());
                    }
                    out[set->elementHandle | kSetKey].push_back(std::move(bytes));
                }
                continue;
            }
            const OdDgElementChunkPtr chunk = OdDgElementChunkPtr::query(block->getChunkAt(i));
            if (!chunk) continue;
            for (OdUInt32 r = 0; r < chunk->numRecords(); ++r) {
                const OdUInt8* p = chunk->data() + chunk->recordOffsets()[r];
                const OdUInt32 size = 4 + 2 * load_le32(p + 8);
                const OdBinaryData normal = dgn::normalizedRecord(p, size);
                out[load_le64(p + 20)].emplace_back(normal.begin(), normal.end());
            }
        }
    }
    return out;
}

// How the records of two files compare: a fault that makes them no copy of each other (the
// records under handles the load gave anew differ in number, a record changed its type, an
// X-attribute set differs), the records paired by handle, and those of them that differ, by type,
// each type with its first difference.
// Ranges are derived (a database's element writes the range of its extents, a cell or a shared
// cell instance the range of its components, where a file's writer may have left them looser):
// the display header's range and those range blocks are not compared.
// Records under a handle the load gave anew (a handle two records held, or one the database
// takes for its own elements) are written under the element's new handle: those are counted as
// one pool on each side (the counts per kind are the caller's check).
struct RecordTally {
    std::string fault;
    std::size_t paired = 0;
    std::map<OdUInt32, std::size_t> differing;
    std::map<OdUInt32, std::string> first;
};

RecordTally tallyRecords(const std::string& a, const std::string& b, bool bytes = true) {
    RecordTally tally;
    auto ra = recordsOf(a), rb = recordsOf(b);
    std::size_t pool[2] = {0, 0};
    for (const auto& [handle, records] : ra) {
        if ((handle & kSetKey) && !ra.count(handle & ~kSetKey)) continue;
        const auto it = rb.find(handle);
        if (it != rb.end() && it->second.size() == records.size()) continue;
        pool[0] += records.size();
        if (it != rb.end()) pool[1] += it->second.size();
    }
    for (const auto& [handle, records] : rb)
        if (!ra.count(handle)) pool[1] += records.size();
    if (pool[0] != pool[1]) {
        tally.fault = "the records under handles the load gave anew differ in number";
        return tally;
    }
    for (const auto& [handle, records] : ra) {
        // A set whose element is not in the file has nothing to go with in a database.
        if ((handle & kSetKey) && !ra.count(handle & ~kSetKey)) continue;
        const auto it = rb.find(handle);
        if (it == rb.end() || records.size() != it->second.size()) continue;
        for (std::size_t r = 0; r < records.size(); ++r) {
            const auto& x = records[r];
            const auto& y = it->second[r];
            if (handle & kSetKey) {
                if (x != y) {
                    tally.fault = "the X-attributes of h=" + std::to_string(handle & ~kSetKey) + " differ";
                    return tally;
                }
                continue;
            }
            const dgn::RecordFacts f = dgn::inspectRecord(x.data(), x.size());
            if (f.type != dgn::inspectRecord(y.data(), y.size()).type) {
                tally.fault = "h=" + std::to_string(handle) + " changed its type";
                return tally;
            }
            if (!bytes) continue;
            ++tally.paired;
            std::string difference;
            if (x.size() != y.size()) difference = "sizes differ";
            // A cell's range block; a shared cell definition's and instance's, 3D in any design.
            const std::size_t rangeEnd = f.type == 2 ? (f.is3d ? 164u : 148u) : 164u;
            const bool cell = f.type == 2 || f.type == 34 || f.type == 35;
            for (std::size_t i = 0; difference.empty() && i < x.size(); ++i) {
                if (x[i] == y[i] || (f.display && i >= 60 && i < 108)) continue;
                if (cell && i >= 116 && i < rangeEnd) continue;
                difference = "differs at " + std::to_string(i);
            }
            if (difference.empty()) continue;
            if (tally.differing[f.type]++ == 0)
                tally.first[f.type] =
                    "h=" + std::to_string(handle) + " type=" + std::to_string(f.type) + " " + difference;
        }
    }
    return tally;
}

// The first handle whose records differ between the two files, with the first offset; empty when
// they hold the same records.
std::string recordDifference(const std::string& a, const std::string& b, bool bytes = true) {
    const RecordTally tally = tallyRecords(a, b, bytes);
    if (!tally.fault.empty()) return tally.fault;
    return tally.first.empty() ? std::string() : tally.first.begin()->second;
}

OdDgDatabasePtr readBack(const std::string& path) {
    cadkit::FileAccessScope scope({std::filesystem::path(path).parent_path().string()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->readFile(OdString::fromUtf8(path));
    return db;
}

dgn::SaveSummary save(OdDgDatabase* db, const std::string& path) {
    cadkit::FileAccessScope scope({std::filesystem::path(path).parent_path().string()});
    return dgn::saveDesignFile(db, OdString::fromUtf8(path));
}

TEST(DesignSave, NewDatabaseSavesAndLoadsBack) {
    OdDgDatabasePtr db = gServices.createDatabase();
    const std::string path = saveDir() + "/new.dgn";
    const dgn::SaveSummary summary = save(db, path);
    EXPECT_EQ(summary.models, 1u);
    EXPECT_GT(summary.elements, 1u);  // the design file header and the tables at least
    OdDgDatabasePtr back = readBack(path);
    EXPECT_FALSE(back->isPartiallyLoaded());
    EXPECT_EQ(back->impl()->countModels(), 1u);
    EXPECT_TRUE(back->impl()->openDesignFileHeader());
    // The seed came back (the load then gives the light, background and material new handles).
    EXPECT_GE(back->impl()->fileHeader.handleSeed, db->impl()->fileHeader.handleSeed);
    EXPECT_EQ(back->impl()->fileHeader.defaultModelNumber, db->impl()->fileHeader.defaultModelNumber);
    // The default level came back as the level table's record.
    EXPECT_EQ(back->impl()->levelTable->recordIds().size(), db->impl()->levelTable->recordIds().size());
    EXPECT_FALSE(back->impl()->levelTable->recordIds().empty());
    // Saved again, the records are the same (the model header's time stamps aside).
    const std::string again = saveDir() + "/new_again.dgn";
    save(back, again);
    EXPECT_EQ(recordDifference(path, again), "");
}

// A design another program saved: its document summary (code page, company) is read, and saved
// under the same name, so that it reads back the same.
TEST(DesignSave, DocumentSummaryOfAnotherProgramsDesignKept) {
    OdDgDatabasePtr db = readBack(QVX_TESTDATA_DIR "/dgn/test_dgnv8.dgn");
    const dgn::PropertyMap& read = db->impl()->documentSummaryProperties;
    ASSERT_EQ(read.count(1), 1u);
    EXPECT_EQ(read.at(1).integer, 1200);
    ASSERT_EQ(read.count(15), 1u);
    EXPECT_EQ(read.at(15).type, 31);
    EXPECT_GT(read.at(15).text.getLength(), 0);
    const std::string path = saveDir() + "/document_summary.dgn";
    save(db, path);
    OdDgDatabasePtr back = readBack(path);
    const dgn::PropertyMap& again = back->impl()->documentSummaryProperties;
    ASSERT_EQ(again.size(), read.size());
    for (const auto& [id, v] : read) {
        SCOPED_TRACE(id);
        ASSERT_EQ(again.count(id), 1u);
        EXPECT_EQ(again.at(id).type, v.type);
        EXPECT_EQ(again.at(id).integer, v.integer);
        EXPECT_TRUE(again.at(id).text == v.text);
    }
}

// Elements made through the API are written under their own handles, and an X-attribute set
// stays with the element it belongs to.
TEST(DesignSave, ElementsKeepTheirHandlesAndTheirOwnXAttributes) {
    OdDgDatabasePtr db = gServices.createDatabase();
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    std::vector<OdUInt64> handles;
    for (int i = 0; i < 3; ++i) {
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setStartPoint(OdGePoint2d(10.0 * i, 0));
        line->setEndPoint(OdGePoint2d(10.0 * i + 1, 1));
        model->addElement(line);
        if (i == 0) {
            OdDgProxyXAttributePtr x = OdDgProxyXAttribute::createObject();
            OdBinaryData data;
            data.resize(3, 0x5A);
            x->setData(data);
            line->addXAttribute(0x1234, x);
        }
        handles.push_back(OdUInt64(line->elementId().getHandle()));
    }
    const std::string path = saveDir() + "/handles.dgn";
    save(db, path);
    OdDgDatabasePtr back = readBack(path);
    const OdDgModelPtr m = OdDgModel::cast(back->getDefaultModelId().openElement().get());
    std::vector<OdUInt64> read;
    std::vector<std::size_t> sets;
    for (OdDgElementIteratorPtr it = m->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        OdArray<OdSmartPtr<OdDgXAttribute>> found;
        e->getXAttributesByHandler(0x1234, found);
        read.push_back(OdUInt64(e->elementId().getHandle()));
        sets.push_back(found.size());
    }
    EXPECT_EQ(read, handles);
    EXPECT_EQ(sets, (std::vector<std::size_t>{1, 0, 0}));
}

// A model of more elements than a chunk takes is saved in the chunks "$1", "$2" and "$3", which the
// compound file lists in the shape of its directory tree ("$2" first); loaded back, the elements
// come in the order they were made, so that they draw in the same order.
TEST(DesignSave, ElementsOfManyChunksLoadInTheirOrder) {
    OdDgDatabasePtr db = gServices.createDatabase();
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    std::vector<OdUInt64> handles;
    for (int i = 0; i < 2500; ++i) {
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setStartPoint(OdGePoint2d(i, 0));
        line->setEndPoint(OdGePoint2d(i, 1));
        model->addElement(line);
        handles.push_back(OdUInt64(line->elementId().getHandle()));
    }
    const std::string path = saveDir() + "/many_chunks.dgn";
    save(db, path);
    {
        cadkit::FileAccessScope scope({saveDir()});
        const OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(path));
        ASSERT_FALSE(file.isNull());
        const OdDgBaseBlockPtr graphic =
            file->findBlock(OdString(u"Dgn-Md"))->findBlock(OdString(u"#000000"))->findBlock(OdString(u"Dgn^G"));
        ASSERT_FALSE(graphic.isNull());
        std::vector<std::string> listed;
        for (OdUInt32 i = 0; i < graphic->numChunks(); ++i)
            listed.push_back(graphic->getChunkAt(i)->getName().toUtf8());
        ASSERT_EQ(listed, (std::vector<std::string>{"$2", "$1", "$3"}));
    }
    OdDgDatabasePtr back = readBack(path);
    const OdDgModelPtr m = OdDgModel::cast(back->getDefaultModelId().openElement().get());
    std::vector<OdUInt64> read;
    for (OdDgElementIteratorPtr it = m->createGraphicsElementIterator(); !it->isDone(); it->advance())
        read.push_back(OdUInt64(it->currentId().getHandle()));
    EXPECT_EQ(read, handles);
}

// The bytes a set's window held after its records go out with it: when the set is written under
// its element's new handle, and when its records are gone.
TEST(DesignSave, SetsKeepTheBytesAfterTheirRecords) {
    OdDgDatabasePtr db = gServices.createDatabase();
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    const OdUInt8 after[] = {0xDE, 0xAD, 0, 0xBE, 0xEF};
    std::vector<OdUInt64> handles;
    for (int i = 0; i < 2; ++i) {
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setEndPoint(OdGePoint2d(1, 1 + i));
        model->addElement(line);
        OdDgProxyXAttributePtr x = OdDgProxyXAttribute::createObject();
        OdBinaryData data;
        data.resize(3, 0x5A);
        x->setData(data);
        line->addXAttribute(0x1234, x);
        OdDgXAttributeSetPtr set = dgn::generalImpl(line.get())->xAttributeSet();
        set->afterRecords.resize(sizeof after);
        std::memcpy(set->afterRecords.asArrayPtr(), after, sizeof after);
        set->elementHandle = 0x7777;  // as read before the element took another handle
        if (i == 1) dgn::generalImpl(line.get())->removeXAttributes(0x1234);
        handles.push_back(OdUInt64(line->elementId().getHandle()));
    }
    const std::string path = saveDir() + "/after_records.dgn";
    save(db, path);
    cadkit::FileAccessScope scope({saveDir()});
    const OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(path));
    ASSERT_TRUE(file);
    const OdDgBaseBlockPtr sets =
        file->findBlock(OdString(u"Dgn-Md"))->findBlock(OdString(u"#000000"))->findBlock(OdString(u"Dgn^GA"));
    ASSERT_TRUE(sets);
    std::map<OdUInt64, std::pair<std::size_t, std::vector<OdUInt8>>> found;
    for (OdUInt32 i = 0; i < sets->numChunks(); ++i)
        if (const OdDgXAttributeChunkPtr chunk = OdDgXAttributeChunkPtr::query(sets->getChunkAt(i)))
            for (const OdDgXAttributeSetPtr& set : chunk->sets())
                found[set->elementHandle] = {set->records.size(),
                                             std::vector<OdUInt8>(set->afterRecords.begin(), set->afterRecords.end())};
    const std::vector<OdUInt8> expected(after, after + sizeof after);
    EXPECT_EQ(found.count(0x7777), 0u);
    ASSERT_EQ(found.count(handles[0]), 1u);
    EXPECT_EQ(found[handles[0]], std::make_pair(std::size_t{1}, expected));
    ASSERT_EQ(found.count(handles[1]), 1u);
    EXPECT_EQ(found[handles[1]], std::make_pair(std::size_t{0}, expected));
}

// A complex header whose components did not load keeps the count it read; saved, the count must
// be the components written, or the next load takes the following elements as its components.
TEST(DesignSave, ComplexHeaderStatesTheComponentsWritten) {
    dgn::testing::MemoryDesign design(false);
    OdDgElementPtr cell = OdDgCellHeader2d::createObject();
    auto* cellImpl = static_cast<CDGComplexGeneral*>(dgn::generalImpl(cell));
    for (int i = 0; i < 2; ++i) {
        OdDgElementPtr line = OdDgLine2d::createObject();
        dgn::generalImpl(line)->header().createDisplayData();
        cellImpl->addComponent(line);
    }
    const OdBinaryData header = dgn::writeElementRecord(cell);
    OdDgElementPtr hollow = OdDgCellHeader2d::createObject();
    dgn::readElementRecord(hollow, header.getPtr(), header.size());
    ASSERT_EQ(dgn::generalImpl(hollow)->componentCountForWrite(), 2u);
    design.add(hollow);
    // Every writer of the element states what the database holds, not only the save.
    const OdBinaryData again = dgn::writeElementRecord(hollow);
    const dgn::RecordFacts facts = dgn::inspectRecord(again.getPtr(), again.size());
    EXPECT_EQ(load_le32(again.getPtr() + facts.fixedSize - 4), 0u);
    EXPECT_EQ(load_le64(again.getPtr() + 20), OdUInt64(hollow->elementId().getHandle()));
    for (int i = 0; i < 2; ++i) {
        OdDgElementPtr line = OdDgLine2d::createObject();
        dgn::generalImpl(line)->header().createDisplayData();
        design.add(line);
    }
    const std::string path = saveDir() + "/hollow.dgn";
    save(design.db, path);
    OdDgDatabasePtr back = readBack(path);
    EXPECT_EQ(back->recordsRepaired(), 0u);
    const auto counts = countsOf(back);
    const Counts& model = counts.begin()->second;
    EXPECT_EQ(model.at({2, 0}), 1u);  // the cell, holding nothing
    EXPECT_EQ(model.at({3, 0}), 2u);  // both lines top-level
    const OdDgModelPtr m = OdDgModel::cast(back->getDefaultModelId().openElement().get());
    EXPECT_EQ(m->modelImpl()->graphicIds.size(), 3u);
}

// The component flag of a header is written as stored while the element stays with the owner the
// load gave it and nothing changed it, though the flag disagrees with that owner (here a chain and
// a proxy that a cell claiming more components than follow it took in); opened to change, the
// element writes whether a complex element holds it.
TEST(DesignSave, ComponentFlagStaysAsStoredUntilTheElementChanges) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    OdDgDatabasePtr db = readBack(dir + "/load_counts.dgn");
    for (const OdUInt64 handle : {0x103u, 0x106u}) {
        SCOPED_TRACE(handle);
        const OdDgElementId id = db->findElementId(handle);
        const auto flagWritten = [&] {
            const OdBinaryData w = dgn::writeElementRecord(id.openElement().get());
            return load_le16(w.getPtr() + 6) & 0x4000u;
        };
        ASSERT_FALSE(id.isNull());
        EXPECT_EQ(flagWritten(), 0u);
        id.openElement(OdDg::kForWrite)->assertWriteEnabled();
        EXPECT_EQ(flagWritten(), 0x4000u);
    }
}

// A cell's class map is written as stored, though the classes of its components loaded say
// otherwise, until the cell or one of its components changes (the write check of a component
// reaches its cell too).
TEST(DesignSave, CellClassMapStaysAsStoredUntilItChanges) {
    const std::string dir = kEnv->host().root() + "/class_map";
    std::filesystem::create_directories(dir);
    const std::string command = "/usr/bin/python3 '" DGN_GEN_DIR "/dimstyle_gen.py' '" + dir + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    OdDgDatabasePtr db = readBack(dir + "/dimstyles.dgn");
    const OdDgElementId id = db->findElementId(2050);
    ASSERT_FALSE(id.isNull());
    const auto mapWritten = [&] {
        const OdBinaryData w = dgn::writeElementRecord(id.openElement().get());
        return load_le16(w.getPtr() + 112);
    };
    EXPECT_EQ(mapWritten(), 0u);
    id.openElement(OdDg::kForWrite)->assertWriteEnabled();
    EXPECT_EQ(mapWritten(), 1u);  // a cell that holds nothing: the primary class
}

// A shared cell instance's class map is written as stored, though its definition's components say
// otherwise, while nothing changed the instance and its definition is as read: a change to either,
// or to a component of the definition, writes the classes they hold.
TEST(DesignSave, InstanceClassMapStaysAsStoredWhileItAndItsDefinitionAreAsRead) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    for (const char* change : {"nothing", "the instance", "the definition", "a component of the definition"}) {
        SCOPED_TRACE(change);
        OdDgDatabasePtr db = readBack(dir + "/shared_cells.dgn");
        const OdDgElementId id = db->findElementId(8209);
        ASSERT_FALSE(id.isNull());
        const OdDgElementPtr instance = id.openElement();
        const auto* inst = dynamic_cast<const ESharedCellInst*>(dgn::generalImpl(instance));
        ASSERT_TRUE(inst);
        const OdDgElementId definition = inst->findDefinition(instance.get());
        ASSERT_FALSE(definition.isNull());
        const std::string what = change;
        if (what == "the instance") id.openElement(OdDg::kForWrite)->assertWriteEnabled();
        if (what == "the definition") definition.openElement(OdDg::kForWrite)->assertWriteEnabled();
        if (what == "a component of the definition") {
            const auto* def = dynamic_cast<const CDGComplexGeneral*>(dgn::generalImpl(definition.openElement()));
            ASSERT_TRUE(def);
            OdDgElementIteratorPtr it = def->newComponentIterator();
            ASSERT_FALSE(it->isDone());
            it->currentId().openElement(OdDg::kForWrite)->assertWriteEnabled();
        }
        const OdBinaryData w = dgn::writeElementRecord(id.openElement().get());
        EXPECT_EQ(load_le16(w.getPtr() + 114), what == "nothing" ? 1u : 5u);
    }
}

// A proxy dimension that nothing changed comes back byte for byte but for its range: the reals the
// units' scaling of the load and the save moves an ulp take their stored bytes, and so the check
// word is the one stored. Opened to change, the dimension writes its reals as it holds them.
TEST(DesignSave, UnchangedProxyDimensionKeepsItsStoredReals) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/dims_proxy.dgn";
    const auto stored = recordsOf(path);
    const std::vector<OdUInt64> handles = {24833, 24834, 24835, 24836, 24839, 24840, 24841, 24843};
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "changed" : "unchanged");
        OdDgDatabasePtr db = readBack(path);
        if (change)
            for (const OdUInt64 handle : handles)
                db->findElementId(handle).openElement(OdDg::kForWrite)->assertWriteEnabled();
        const std::string out = saveDir() + "/proxy_dims.dgn";
        save(db, out);
        const auto back = recordsOf(out);
        std::size_t same = 0;
        for (const OdUInt64 handle : handles) {
            SCOPED_TRACE(handle);
            ASSERT_EQ(stored.count(handle), 1u);
            ASSERT_EQ(back.count(handle), 1u);
            const std::vector<OdUInt8>& expected = stored.at(handle).front();
            std::vector<OdUInt8> written = back.at(handle).front();
            ASSERT_EQ(written.size(), expected.size());
            std::copy(expected.begin() + 60, expected.begin() + 108, written.begin() + 60);  // the range
            if (written == expected) ++same;
        }
        // Changed, the reals come back an ulp away, and the check word with them.
        EXPECT_EQ(same, change ? 0u : handles.size());
    }
}

// The text nodes of a design, by handle, with the numbers the database holds for them.
std::map<OdUInt64, OdUInt32> nodeNumbers(OdDgDatabase* db) {
    std::map<OdUInt64, OdUInt32> out;
    const OdDgModelPtr m = OdDgModel::cast(db->getDefaultModelId().openElement().get());
    for (OdDgElementIteratorPtr it = m->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = it->currentId().openElement();
        if (const auto* node = e ? dynamic_cast<const ETextNode*>(e->impl()) : nullptr)
            out[OdUInt64(it->currentId().getHandle())] = node->textNodeNumber;
    }
    return out;
}

// Text nodes stored with number 0 are numbered as they load; saved unchanged, they write 0 and the
// header the next number it stored, so that the design read again numbers (and draws) them as
// before. Once one of them is changed it writes its number, and the header the number after the
// last one given.
TEST(DesignSave, UnnumberedTextNodesNumberAsBeforeWhenReadAgain) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    OdDgDatabasePtr db = readBack(dir + "/text_nodes.dgn");
    const auto numbers = nodeNumbers(db);
    ASSERT_GT(db->impl()->fileHeader.textNodesNumberedUnstored.size(), 1u);
    const std::string out = saveDir() + "/text_nodes.dgn";
    save(db, out);
    EXPECT_EQ(nodeNumbers(readBack(out)), numbers);
    OdDgElementId(db->impl()->fileHeader.textNodesNumberedUnstored.front())
        .openElement(OdDg::kForWrite)
        ->assertWriteEnabled();
    save(db, out);
    const auto again = nodeNumbers(readBack(out));
    std::set<OdUInt32> distinct;
    for (const auto& [handle, number] : again) distinct.insert(number);
    EXPECT_EQ(distinct.size(), again.size());  // no number given twice
}

// What the database holds, bit for bit, by handle: each element's record as a copy writes it
// (every value in the units the element holds it in), its units factor, thickness and extents;
// the models' origins under their own handles.
// A record written through the file filer leaves bit 13 clear in the linkage words the element
// holds: with `settle`, every element is written so once first, so that what is compared is what
// the save's scaling leaves.
std::map<OdUInt64, std::vector<OdUInt8>> heldValues(OdDgDatabase* db, bool settle = false) {
    std::map<OdUInt64, std::vector<OdUInt8>> out;
    const auto putReal = [](std::vector<OdUInt8>& to, double v) {
        OdUInt8 b[8];
        std::memcpy(b, &v, 8);
        to.insert(to.end(), b, b + 8);
    };
    std::function<void(const OdDgElementId&, int)> hold = [&](const OdDgElementId& id, int depth) {
        const OdDgElementPtr e = id.openElement(OdDg::kForRead);
        const CDGElementGeneral* general = e ? dgn::generalImpl(e) : nullptr;
        if (!general || depth > 64) return;
        if (settle) dgn::writeElementRecord(e);
        const OdBinaryData record = dgn::writeElementRecord(e, OdDgFiler::kCopyFiler);
        std::vector<OdUInt8>& v = out[OdUInt64(id.getHandle())];
        v.assign(record.begin(), record.end());
        putReal(v, general->lengthScale());
        putReal(v, general->thickness());
        OdGeExtents3d extents;
        if (e->getGeomExtents(extents) == eOk)
            for (const OdGePoint3d& p : {extents.minPoint(), extents.maxPoint()})
                for (double c : {p.x, p.y, p.z}) putReal(v, c);
        if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(general))
            for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
                hold(it->currentId(), depth + 1);
    };
    OdDgDatabaseImpl& d = *db->impl();
    for (OdDgElementIteratorPtr it = d.modelTable->createIterator(); !it->isDone(); it->advance()) {
        const OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        dgn::CDGModel* m = model->modelImpl();
        std::vector<OdUInt8>& v = out[OdUInt64(model->elementId().getHandle())];
        for (const OdGePoint3d& p : {m->getOriginPoint(), m->getSecondPoint()})
            for (double c : {p.x, p.y, p.z}) putReal(v, c);
        for (double l : m->sheet().lengths()) putReal(v, l);
        for (const dgn::ElementIdList* list : {&m->graphicIds, &m->controlIds, &m->viewGroupIds, &m->namedViewIds})
            for (OdDbStub* stub : *list) hold(OdDgElementId(stub), 0);
    }
    for (OdDbStub* stub : d.nonModelCollection->memberIds()) hold(OdDgElementId(stub), 0);
    return out;
}

// Each model's own lengths (its header's origin and second point, its sheet's), bit for bit.
std::map<OdUInt64, std::vector<OdUInt64>> modelLengths(OdDgDatabase* db) {
    std::map<OdUInt64, std::vector<OdUInt64>> out;
    const auto bits = [](double v) {
        OdUInt64 b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    OdDgDatabaseImpl& d = *db->impl();
    for (OdDgElementIteratorPtr it = d.modelTable->createIterator(); !it->isDone(); it->advance()) {
        const OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        const dgn::CDGModel* m = model ? model->modelImpl() : nullptr;
        if (!m) continue;
        std::vector<OdUInt64>& v = out[OdUInt64(model->elementId().getHandle())];
        for (const OdGePoint3d& p : {m->getOriginPoint(), m->getSecondPoint()})
            for (double c : {p.x, p.y, p.z}) v.push_back(bits(c));
        for (double l : m->sheet().lengths()) v.push_back(bits(l));
    }
    return out;
}

// The first handle whose values differ between the two, with the first offset; empty when none.
std::string heldDifference(const std::map<OdUInt64, std::vector<OdUInt8>>& a,
                           const std::map<OdUInt64, std::vector<OdUInt8>>& b) {
    if (a.size() != b.size()) return "the elements differ in number";
    for (const auto& [handle, x] : a) {
        const auto it = b.find(handle);
        if (it == b.end()) return "h=" + std::to_string(handle) + " is gone";
        const std::vector<OdUInt8>& y = it->second;
        if (x == y) continue;
        std::size_t i = 0;
        while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
        return "h=" + std::to_string(handle) + " differs at " + std::to_string(i);
    }
    return "";
}

// The models of the design scale their lengths at a save (a factor other than 1 to UORs).
bool scalesAtSave(OdDgDatabase* db) {
    OdDgDatabaseImpl& d = *db->impl();
    for (const dgn::CDGModelPtr& model : d.modelsList()->models())
        if (const dgn::CDGModel* m = model->modelImpl())
            if (m->getConversionFactor(m->getWorkingUnitLevel(), dgn::kUors) != 1.0) return true;
    return false;
}

// A save scales every model to UORs and back: the database holds afterwards, bit for bit, what it
// held before, and a second save writes the very records of the first.
TEST(DesignSave, SavesLeaveTheDatabaseAsItWasAndWriteTheSameRecordsAgain) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    for (const char* name :
         {"dims.dgn", "dims3d.dgn", "dims_proxy.dgn", "text_drawing.dgn", "text_nodes.dgn", "bsurfaces.dgn",
          "views.dgn", "cells.dgn", "cells3d.dgn", "shared_cells.dgn", "geometry3d.dgn", "geometry.dgn"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << "no " << path;
            continue;
        }
        OdDgDatabasePtr db = readBack(path);
        EXPECT_TRUE(scalesAtSave(db));
        const auto before = heldValues(db, true);
        const std::string first = saveDir() + "/again_1_" + name, second = saveDir() + "/again_2_" + name;
        save(db, first);
        EXPECT_EQ(heldDifference(before, heldValues(db)), "");
        save(db, second);
        EXPECT_EQ(heldDifference(before, heldValues(db)), "");
        EXPECT_TRUE(recordsOf(first) == recordsOf(second));
        EXPECT_EQ(recordDifference(first, second), "");
    }
}

// The origin and second point a design's model header stores (in UORs), bit for bit.
std::vector<OdUInt64> storedHeaderLengths(const std::string& path, const OdString& storage) {
    cadkit::FileAccessScope scope({std::filesystem::path(path).parent_path().string()});
    const OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(path));
    const OdDgBaseBlockPtr models = file ? file->findBlock(OdString(u"Dgn-Md")) : OdDgBaseBlockPtr();
    const OdDgBaseBlockPtr block = models ? models->findBlock(storage) : OdDgBaseBlockPtr();
    const OdDgBaseChunkPtr header = block ? block->findChunk(OdString(u"Dgn~Mh")) : OdDgBaseChunkPtr();
    dgn::CDGModel read;
    if (!header || read.readModelFromChunk(header->data(), header->size()) != eOk) return {};
    std::vector<OdUInt64> out;
    for (const OdGePoint3d& p : {read.getOriginPoint(), read.getSecondPoint()})
        for (double c : {p.x, p.y, p.z}) {
            OdUInt64 b;
            std::memcpy(&b, &c, sizeof b);
            out.push_back(b);
        }
    return out;
}

// A model header whose lengths a scale to working units and back moves (values the loop finds)
// is written again as the file stored it: the reread of a second save has what the first had.
TEST(DesignSave, ModelHeaderLengthsGoBackAsStored) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    OdDgDatabasePtr db = readBack(dir + "/geometry.dgn");
    ASSERT_TRUE(scalesAtSave(db));
    OdDgDatabaseImpl& d = *db->impl();
    ASSERT_FALSE(d.modelsList()->models().empty());
    dgn::CDGModel& m = *d.modelsList()->models().front()->modelImpl();
    const double toUors = m.getConversionFactor(m.getWorkingUnitLevel(), dgn::kUors);
    const double toWorking = m.getConversionFactor(dgn::kUors, m.getWorkingUnitLevel());
    std::vector<double> moving;
    for (double x = 0.37; moving.size() < 14 && x < 1e5; x += 0.731) {
        const double b = x * toUors;
        if ((b * toWorking) * toUors != b && b * toWorking != x) moving.push_back(x);
    }
    ASSERT_EQ(moving.size(), 14u);
    m.setOriginPoint(OdGePoint3d(moving[0], moving[1], moving[2]));
    m.setSecondPoint(OdGePoint3d(moving[3], moving[4], moving[5]));
    m.sheet().setLengths({moving[6], moving[7], moving[8], moving[9], moving[10], moving[11], moving[12], moving[13]});
    const std::string first = saveDir() + "/header_1.dgn", second = saveDir() + "/header_2.dgn";
    const auto held = modelLengths(db);
    save(db, first);
    EXPECT_EQ(modelLengths(db), held);  // the model holds what it held
    save(readBack(first), second);
    const std::vector<OdUInt64> stored = storedHeaderLengths(first, m.getStorageName());
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(storedHeaderLengths(second, m.getStorageName()), stored);
}

// The corners of the element's extents, in order.
std::vector<double> cornersOf(const OdDgElement* e) {
    OdGeExtents3d extents;
    if (!e || e->getGeomExtents(extents) != eOk) return {};
    const OdGePoint3d& lo = extents.minPoint();
    const OdGePoint3d& hi = extents.maxPoint();
    return {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
}

// An element changed through the API (moved, scaled, nudged by a few units in the last place) or
// made in memory is written with the values it holds (as near as the units allow), and holds them
// bit for bit after the save. The line changed is one whose reals the load keeps the stored bits
// of: a nudge leaves them as near as a write puts them back for an element nothing changed, so
// those bits must not come back.
TEST(DesignSave, ChangedAndNewElementsAreWrittenAsTheyAreAndKeepTheirValues) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    enum class Change { moved, scaled, nudged, made };
    for (const Change change : {Change::moved, Change::scaled, Change::nudged, Change::made}) {
        SCOPED_TRACE(static_cast<int>(change));
        OdDgDatabasePtr db = readBack(dir + "/styled.dgn");
        ASSERT_TRUE(scalesAtSave(db));
        const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        OdDgElementId target;
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone() && target.isNull();
             it->advance()) {
            const OdDgElementPtr e = it->currentId().openElement();
            const auto kept = e && e->getElementType() == 3 ? dgn::generalImpl(e)->repairedReals : nullptr;
            if (kept && !kept->at.empty()) target = it->currentId();
        }
        ASSERT_FALSE(target.isNull());
        const std::vector<double> original = cornersOf(target.openElement().get());
        ASSERT_EQ(original.size(), 6u);
        std::vector<double> expected = original;
        if (change == Change::made) {
            OdDgElementPtr made;
            if (OdDgLine3d::queryPtr(target.openElement().get())) {
                OdDgLine3dPtr line = OdDgLine3d::createObject();
                line->setStartPoint(OdGePoint3d(0.1, 0.2, 0.3));
                line->setEndPoint(OdGePoint3d(1.7, 2.9, 0.7));
                made = line.get();
                expected = {0.1, 0.2, 0.3, 1.7, 2.9, 0.7};
            } else {
                OdDgLine2dPtr line = OdDgLine2d::createObject();
                line->setStartPoint(OdGePoint2d(0.1, 0.2));
                line->setEndPoint(OdGePoint2d(1.7, 2.9));
                made = line.get();
                expected = {0.1, 0.2, 0.0, 1.7, 2.9, 0.0};
            }
            model->addElement(made);
            target = made->elementId();
        } else {
            const OdDgElementPtr e = target.openElement(OdDg::kForWrite);
            const double by = change == Change::nudged ? 1.0 + std::ldexp(1.0, -46) : 0.3;
            if (change == Change::moved) {
                e->transformBy(OdGeMatrix3d::translation(OdGeVector3d(0.1, 0.7, 0.3)));
                for (int i = 0; i < 6; ++i) expected[i] += std::vector<double>{0.1, 0.7, 0.3}[i % 3];
            } else {
                e->transformBy(OdGeMatrix3d().setToScaling(by));
                for (double& v : expected) v *= by;
            }
        }
        // A 2D element keeps z 0 whatever moves it.
        const std::vector<double> held = cornersOf(target.openElement().get());
        ASSERT_EQ(held.size(), 6u);
        if (held[2] == 0.0 && held[5] == 0.0) expected[2] = expected[5] = 0.0;
        const OdUInt64 handle = OdUInt64(target.getHandle());
        const auto before = heldValues(db, true);
        const std::string out = saveDir() + "/changed.dgn";
        save(db, out);
        EXPECT_EQ(heldDifference(before, heldValues(db)), "");
        OdDgDatabasePtr back = readBack(out);
        const std::vector<double> read = cornersOf(back->findElementId(handle).openElement().get());
        ASSERT_EQ(read.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(read[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i]))) << i;
            if (change == Change::nudged && original[i] != 0.0) {
                EXPECT_NE(read[i], original[i]) << i;
            }
        }
    }
}

TEST(DesignSave, FailureNamesTheStepAndLeavesNoFile) {
    OdDgDatabasePtr db = gServices.createDatabase();
    const std::string dir = saveDir();
    const std::string missing = dir + "/no-such-folder/out.dgn";
    cadkit::FileAccessScope scope({dir});
    try {
        dgn::saveDesignFile(db, OdString::fromUtf8(missing));
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const OdError& e) {
        EXPECT_NE(e.description().toUtf8().find("creating the file"), std::string::npos) << e.description().toUtf8();
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    // No database: refused before anything is made.
    EXPECT_EQ(errorCode([&] { dgn::buildDesignFile(nullptr, OdString(u"x")); }), eNullObjectPointer);
}

// The designs of the generators that write V8 designs of their own (make_v8.py writes the rest),
// each into a folder of its own under the test's; empty when one failed.
std::vector<std::string> otherGeneratorsDesigns() {
    std::vector<std::string> dirs;
    for (const char* generator : {"detailing_gen", "dimstyle_gen", "links_gen", "multiline_gen", "periphery_gen",
                                  "point_symbols_gen", "raster_gen", "raster_header_gen", "section_clips_gen"}) {
        const std::string dir = kEnv->host().root() + "/more/" + generator;
        std::filesystem::create_directories(dir);
        const std::string command =
            "/usr/bin/python3 '" DGN_GEN_DIR "/" + std::string(generator) + ".py' '" + dir + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return {};
        dirs.push_back(dir);
    }
    return dirs;
}

// Load, save, load again: the same counts per model and kind, and every record of every
// generator's designs the same after linkages are put in id order with bit 13 clear, but for the
// kinds below.
TEST(DesignSave, GeneratedDesignsRoundTrip) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    std::vector<std::string> dirs = otherGeneratorsDesigns();
    ASSERT_FALSE(dirs.empty());
    dirs.push_back(dir);
    std::vector<std::string> paths;
    for (const std::string& d : dirs)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(d))
            if (entry.path().extension() == ".dgn") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    paths.push_back(QVX_TESTDATA_DIR "/dgn/test_dgnv8.dgn");
    int compared = 0;
    std::size_t paired = 0;
    std::map<OdUInt32, std::size_t> differing;
    std::map<OdUInt32, std::string> first;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string name = std::filesystem::path(path).filename().string();
        OdDgDatabasePtr db;
        try {
            db = readBack(path);
        } catch (const OdError&) {
            continue;  // not a V8 design that loads: nothing to save
        }
        if (db->getFileVersion() != 8 || db->isPartiallyLoaded()) continue;
        const std::string out = saveDir() + "/" + std::to_string(compared) + "_" + name;
        const auto before = countsOf(db);
        try {
            save(db, out);
        } catch (const OdError& e) {
            // What loads saves, components nested as deep as the load reads them too.
            ADD_FAILURE() << e.description().toUtf8();
            continue;
        }
        EXPECT_EQ(countsOf(db), before);  // the save left the database as it was
        OdDgDatabasePtr back = readBack(out);
        EXPECT_FALSE(back->isPartiallyLoaded());
        EXPECT_LE(back->recordsRepaired(), db->recordsRepaired());  // no damage of its own
        EXPECT_EQ(countsOf(back), before);
        // The model headers hold the lengths the file stored, so the reread has what the load had.
        EXPECT_EQ(modelLengths(back), modelLengths(db));
        // Hostile designs too: a handle two records held is given anew, and those records pool.
        const RecordTally tally = tallyRecords(path, out);
        EXPECT_EQ(tally.fault, "");
        paired += tally.paired;
        for (const auto& [type, n] : tally.differing) {
            if (differing[type] == 0) first[type] = name + ": " + tally.first.at(type);
            differing[type] += n;
        }
        std::filesystem::remove(out);
        ++compared;
    }
    EXPECT_GT(compared, 20);
    // The kinds whose hostile records the load repairs (a count the record cannot hold, a rotation
    // that is none), written as repaired, with how many of their records do at most: any other kind
    // that differs, or more records of one of these, is a fault.
    struct Derived {
        std::size_t most;
        const char* why;
    };
    const std::map<OdUInt32, Derived> derived = {
        {2, {7, "a cell header's component count nested deeper than the load reads: none"}},
        {4, {1, "a line string's vertex count that its record cannot hold: the vertices read"}},
        {12, {1, "a complex chain's component count that its record cannot hold: the components read"}},
        {16, {1, "an arc's rotation of four zeros: none, written as the identity"}},
        {24, {1, "a B-spline surface's count that its record cannot hold: what was read"}},
        {33, {3, "a rotation of NaNs or zeros: none, written as the identity"}},
        {36, {3, "a multiline's line count and profiles that its record cannot hold: those read"}},
        {38, {1, "a B-rep store's whole size that its data cannot hold: the size of the data read"}},
    };
    std::size_t total = 0;
    for (const auto& [type, n] : differing) {
        total += n;
        std::cout << "type " << type << ": " << n << " records differ, " << first[type] << "\n";
        const auto known = derived.find(type);
        if (known == derived.end() || n > known->second.most)
            ADD_FAILURE() << "type " << type << ": " << n << " records differ, " << first[type];
    }
    // The records that pair by handle, and how many of them differ.
    std::cout << "records paired " << paired << ", differing " << total << "\n";
}

}  // namespace
