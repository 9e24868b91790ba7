// Saving a database as a V8 design file: the property set writer against the reader, a new
// database saved and read back, a complex header whose components did not load, a failed save,
// and every generated design (and GDAL's V8 sample) loaded, saved and loaded again with the same
// element counts and the same records.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "database/database_impl.h"
#include "database/design_save.h"
#include "elements/complex.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "models/model.h"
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
    for (const OdUInt16 codePage : {OdUInt16(1252), OdUInt16(65001)}) {
        SCOPED_TRACE(codePage);
        dgn::PropertyMap map;
        map[1] = value(2);
        map[1].integer = codePage;
        map[2] = value(31);
        map[2].text = OdString(u"Title \u00e9\u4e2d");
        map[3] = value(30);
        map[3].text = codePage == 65001 ? OdString(u"eight \u4e2d") : OdString(u"eight \u00e9");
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

// Every element record of the file by handle, in the normal form the records command compares in.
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
    EXPECT_EQ(back->impl()->fileHeader.handleSeed, db->impl()->fileHeader.handleSeed);
    EXPECT_EQ(back->impl()->fileHeader.defaultModelNumber, db->impl()->fileHeader.defaultModelNumber);
    // The default level came back as the level table's record.
    EXPECT_EQ(back->impl()->levelTable->recordIds().size(), db->impl()->levelTable->recordIds().size());
    EXPECT_FALSE(back->impl()->levelTable->recordIds().empty());
    // Saved again, the records are the same (the model header's time stamps aside).
    const std::string again = saveDir() + "/new_again.dgn";
    save(back, again);
    auto a = recordsOf(path), b = recordsOf(again);
    EXPECT_EQ(a, b);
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
    // A database of another kind of null is refused before anything is made.
    EXPECT_EQ(errorCode([&] { dgn::buildDesignFile(nullptr, OdString(u"x")); }), eNullObjectPointer);
}

// Load, save, load again: the same counts per model and kind, and every record the same after
// linkages are put in id order with bit 13 clear.
TEST(DesignSave, GeneratedDesignsRoundTrip) {
    const std::string dir = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(dir.empty());
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".dgn") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    paths.push_back(QVX_TESTDATA_DIR "/dgn/test_dgnv8.dgn");
    int compared = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        OdDgDatabasePtr db;
        try {
            db = readBack(path);
        } catch (const OdError&) {
            continue;  // not a V8 design that loads: nothing to save
        }
        if (db->getFileVersion() != 8) continue;
        const bool clean = !db->isPartiallyLoaded() && db->recordsRepaired() == 0;
        const std::string out = saveDir() + "/" + std::filesystem::path(path).filename().string();
        const auto before = countsOf(db);
        ASSERT_NO_THROW(save(db, out));
        EXPECT_EQ(countsOf(db), before);  // the save left the database as it was
        OdDgDatabasePtr back = readBack(out);
        EXPECT_FALSE(back->isPartiallyLoaded());
        EXPECT_EQ(back->recordsRepaired(), 0u);
        if (!clean) continue;
        EXPECT_EQ(countsOf(back), before);
        EXPECT_EQ(recordsOf(out), recordsOf(path));
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

}  // namespace
