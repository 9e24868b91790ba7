// Reading a V8 design's own streams: the file header record at every size its layout allows, the
// handle seed it gives the database, and property set streams, sound and damaged; a design of many
// element chunks pairs each with its X-attribute chunk in time linear in their number, and loads
// the chunks in the order of their numbers; every record keeps its handle where the header's seed
// lags behind the records.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "database/database_impl.h"
#include "database/design_load.h"
#include "file/blocks.h"
#include "models/model.h"
#include "platform/common/byte_order.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

// A root block holding "Dgn~H" of `size` bytes: byte i is i * 7 + 3, the handle seed and save time
// as given, and the first word of the long form's table 1234 when there is one.
OdDgBaseBlockPtr rootWithHeader(OdUInt32 size, OdUInt64 seed, double saveTime) {
    std::vector<OdUInt8> bytes(size);
    for (OdUInt32 i = 0; i < size; ++i) bytes[i] = static_cast<OdUInt8>(i * 7 + 3);
    if (size >= 332) {
        store_le64(bytes.data() + 316, seed);
        OdUInt64 raw;
        std::memcpy(&raw, &saveTime, sizeof raw);
        store_le64(bytes.data() + 324, raw);
    }
    if (size >= 828) store_le32(bytes.data() + 824, 1234);
    OdDgBaseBlockPtr root = OdDgBaseBlock::createObject(OdString(u"root"));
    OdDgBaseChunkPtr chunk = createChunkFor(OdString(u"Dgn~H"));
    chunk->setBytes(0, bytes.data(), size);
    root->addChunk(chunk);
    return root;
}

TEST(FileHeaderRecord, EverySizeOfTheRecord) {
    struct Case {
        OdUInt32 size;
        int code;         // 5 refused
        OdUInt32 table2;  // the first word of the long form's table as read
    } cases[] = {{0, eInvalidInput, 0}, {823, eInvalidInput, 0}, {824, eOk, 0}, {1595, eOk, 0}, {1596, eOk, 1234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        OdDgFileHeaderRecord record;
        const OdDgBaseBlockPtr root = rootWithHeader(c.size, 0x1122334455667788ull, 1.7e12);
        EXPECT_EQ(errorCode([&] { record.readFromRootBlock(root.get()); }), c.code);
        EXPECT_EQ(record.headerTable2[0], c.table2);
        if (c.code) {
            EXPECT_EQ(record.handleSeed, 0u);  // nothing read
            continue;
        }
        EXPECT_EQ(record.handleSeed, 0x1122334455667788ull);
        EXPECT_EQ(record.saveTime, 1.7e12);
        EXPECT_EQ(record.headerWord1, 3u | (10u << 8));  // bytes 0 and 1: 3, 10
        EXPECT_EQ(record.headerBlock2[0], static_cast<OdUInt8>(36 * 7 + 3));
        EXPECT_EQ(record.headerWords14To19[5],
                  load_le32(std::vector<OdUInt8>{static_cast<OdUInt8>(820 * 7 + 3), static_cast<OdUInt8>(821 * 7 + 3),
                                                 static_cast<OdUInt8>(822 * 7 + 3), static_cast<OdUInt8>(823 * 7 + 3)}
                                .data()));
    }
    // No block, no "Dgn~H": 5.
    OdDgFileHeaderRecord record;
    EXPECT_EQ(errorCode([&] { record.readFromRootBlock(nullptr); }), eInvalidInput);
    const OdDgBaseBlockPtr empty = OdDgBaseBlock::createObject(OdString(u"root"));
    EXPECT_EQ(errorCode([&] { record.readFromRootBlock(empty.get()); }), eInvalidInput);
}

TEST(FileHeaderRecord, SaveTimesThatAreNoNumberReadAsZero) {
    for (double t : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::denorm_min()}) {
        OdDgFileHeaderRecord record;
        record.readFromRootBlock(rootWithHeader(824, 1, t).get());
        EXPECT_EQ(record.saveTime, 0.0) << t;
    }
}

TEST(FileHeaderRecord, TheSeedGivesTheNextHandle) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->impl()->fileHeader.readFromRootBlock(rootWithHeader(824, 5000, 0.0).get());
    OdDgLevelTablePtr table = OdDgLevelTable::createObject();
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(db.get(), table.get(), handle);
    EXPECT_EQ(handle, 5001u);
    EXPECT_EQ(db->impl()->fileHeader.handleSeed, 5001u);
}

// A property set stream of one section holding the given (id, value bytes) pairs.
std::vector<OdUInt8> propertySet(const std::vector<std::pair<OdUInt32, std::vector<OdUInt8>>>& props) {
    std::vector<OdUInt8> out(48, 0);
    store_le16(out.data(), 0xFFFE);
    store_le32(out.data() + 24, 1);
    store_le32(out.data() + 44, 48);
    const OdUInt32 table = 8 + 8 * static_cast<OdUInt32>(props.size());
    std::vector<OdUInt8> section(table, 0);
    for (size_t i = 0; i < props.size(); ++i) {
        store_le32(section.data() + 8 + 8 * i, props[i].first);
        store_le32(section.data() + 12 + 8 * i, static_cast<OdUInt32>(section.size()));
        section.insert(section.end(), props[i].second.begin(), props[i].second.end());
    }
    store_le32(section.data(), static_cast<OdUInt32>(section.size()));
    store_le32(section.data() + 4, static_cast<OdUInt32>(props.size()));
    out.insert(out.end(), section.begin(), section.end());
    return out;
}

std::vector<OdUInt8> value(OdUInt16 type, std::vector<OdUInt8> body) {
    std::vector<OdUInt8> v = {static_cast<OdUInt8>(type), static_cast<OdUInt8>(type >> 8), 0, 0};
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

TEST(PropertySet, ValuesThatDoNotFitAreLeftOut) {
    // Title "ab" (8-bit), a string claiming 2^32 - 1 bytes, clipboard data claiming more than the
    // section holds, a value offset past the section, and a file time.
    std::vector<OdUInt8> stream = propertySet({
        {2, value(30, {3, 0, 0, 0, 'a', 'b', 0, 0})},
        {3, value(30, {0xFF, 0xFF, 0xFF, 0xFF})},
        {17, value(71, {0x00, 0x10, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
        {12, value(64, {1, 2, 3, 4, 5, 6, 7, 8})},
    });
    store_le32(stream.data() + 48 + 8 + 8 * 3 + 4, 0x7FFFFFFF);  // property 12's offset
    const dgn::PropertyMap p = dgn::readPropertySet(stream.data(), stream.size());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p.at(2).text, OdString(u"ab"));
    OdBinaryData picture;
    EXPECT_FALSE(dgn::thumbnailOf(p, picture));
}

TEST(PropertySet, DamagedStreamsAreRefused) {
    const std::vector<OdUInt8> good = propertySet({{2, value(30, {1, 0, 0, 0, 'a', 0, 0, 0})}});
    struct Case {
        const char* what;
        size_t at;  // a u32 written at this offset, or the stream cut to this length
        OdUInt32 word;
        bool cut;
    } cases[] = {
        {"short of its header", 40, 0, true},
        {"section past the end", 44, 0xFFFFFFF0u, false},
        {"property count past the section", 52, 0x40000000u, false},
        {"no property sets", 24, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OdUInt8> s = good;
        if (c.cut)
            s.resize(c.at);
        else
            store_le32(s.data() + c.at, c.word);
        EXPECT_EQ(errorCode([&] { dgn::readPropertySet(s.data(), s.size()); }), eInvalidInput);
    }
}

// Scrambles the text and the value as a saving program would.
std::vector<OdUInt8> scrambled(const dgn::SignatureKey& key, const std::string& text, OdUInt32 value) {
    std::vector<OdUInt8> plain(text.begin(), text.end());
    for (int i = 0; i < 4; ++i) plain.push_back(static_cast<OdUInt8>(value >> (8 * i)));
    std::vector<OdUInt8> out;
    OdUInt8 prev = key.seed;
    for (OdUInt8 p : plain) {
        // plain = prev ^ ((b ^ k1) - k2)  =>  b = ((plain ^ prev) + k2) ^ k1
        const OdUInt8 b = static_cast<OdUInt8>(static_cast<OdUInt8>((p ^ prev) + key.k2) ^ key.k1);
        out.push_back(b);
        prev = b;
    }
    return out;
}

TEST(SignatureStream, TheValueOnlyBehindTheText) {
    dgn::SignatureKey key{OdString(u"Sig"), OdString(u"NINECHARS"), 0x5A, 0x11, 0x33};
    const std::vector<OdUInt8> good = scrambled(key, "NINECHARS", 0xDEADBEEF);
    struct Case {
        const char* what;
        std::vector<OdUInt8> bytes;
        dgn::SignatureKey key;
        OdUInt32 value;
    } cases[] = {
        {"sound", good, key, 0xDEADBEEF},
        {"empty", {}, key, 0},
        {"another text", scrambled(key, "OTHERTEXT", 7), key, 0},
        {"ends inside the value", std::vector<OdUInt8>(good.begin(), good.end() - 1), key, 0},
        {"another seed", good, dgn::SignatureKey{key.streamName, key.text, key.k1, key.k2, 0x34}, 0},
        {"no key text", good, dgn::SignatureKey{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dgn::readSignatureStream(c.bytes.data(), c.bytes.size(), c.key), c.value);
    }
}

struct Services : OdDgHostAppServices {};
OdStaticRxObject<Services> gServices;

OdString chunkName(OdUInt32 number) { return OdString().format(u"$%u", number); }

// The generated load.dgn's block tree with 20,000 more element chunks in its model's "Dgn^G" ("$2"
// on, empty), each with an empty X-attribute chunk of its name, beside its own "$1", whose promoted
// template (0x804) has its set in "Dgn^GA/$1"; a last X-attribute chunk, "$20002", has no element
// chunk, and its one set (of 0x9F0001) is nobody's. The database loads the tree as read, so that
// the time is the load's own: pairing each chunk with its partner by a scan of the other block took
// about 9 s here, by name a few hundredths of a second.
TEST(DesignLoad, ManyChunksPairWithTheirSetsInLinearTime) {
    const std::string designs = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(designs.empty());
    constexpr OdUInt32 kChunks = 20000;
    const cadkit::FileAccessScope scope({designs});
    const OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(designs + "/load.dgn"));
    ASSERT_FALSE(file.isNull());
    const OdDgBaseBlockPtr model = file->findBlock(OdString(u"Dgn-Md"))->findBlock(OdString(u"#000000"));
    const OdDgBaseBlockPtr graphic = model->findBlock(OdString(u"Dgn^G"));
    const OdDgBaseBlockPtr sets = model->findBlock(OdString(u"Dgn^GA"));
    ASSERT_EQ(graphic->numChunks(), 1u);
    ASSERT_EQ(sets->numChunks(), 1u);
    for (OdUInt32 n = 2; n <= kChunks + 1; ++n) {
        const OdDgElementChunkPtr elements = OdDgElementChunk::createObject(chunkName(n));
        elements->initializeHeader();
        graphic->addChunk(elements);
        sets->addChunk(OdDgXAttributeChunk::createObject(chunkName(n)));
    }
    OdDgXAttributeSetPtr nobodys = OdDgXAttributeSet::createObject();
    nobodys->elementHandle = 0x9F0001;
    nobodys->addRecord({0x4F000001, 1, false, 0, OdBinaryData()});
    const OdDgXAttributeChunkPtr last = OdDgXAttributeChunk::createObject(chunkName(kChunks + 2));
    last->addSet(nobodys);
    sets->addChunk(last);

    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    const auto start = std::chrono::steady_clock::now();
    db->impl()->loadDesignFile(file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0 * cadkit::testing::kTimeBoundScale);
    EXPECT_FALSE(db->isPartiallyLoaded());
    const OdDgElementPtr promoted = db->getElementIdForHandle(OdDbHandle(0x804)).openElement(OdDg::kForRead);
    ASSERT_FALSE(promoted.isNull());
    OdArray<OdSmartPtr<OdDgXAttribute>> found;
    promoted->getXAttributesByHandler(0x583B0001, found);
    EXPECT_EQ(found.size(), 1u);
    // Only the set of no element is kept aside; the template's is its element's.
    const auto kept = db->impl()->keptModelEntries.find(OdUInt64(db->getDefaultModelId().getHandle()));
    ASSERT_NE(kept, db->impl()->keptModelEntries.end());
    ASSERT_EQ(kept->second.graphicOrphans.size(), 1u);
    EXPECT_EQ(kept->second.graphicOrphans[0]->elementHandle, 0x9F0001u);
}

// The generated load.dgn's model with its "Dgn^G" replaced by one whose chunks come in the block
// order "$10", "$2", "$1", "$x", each holding one of the design's elements: the model's elements
// load in the order of the chunks' numbers, "$x" (0) first and "$10" last.
TEST(DesignLoad, ElementChunksLoadInTheOrderOfTheirNumbers) {
    const std::string designs = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(designs.empty());
    const cadkit::FileAccessScope scope({designs});
    const OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(designs + "/load.dgn"));
    ASSERT_FALSE(file.isNull());
    const OdDgBaseBlockPtr model = file->findBlock(OdString(u"Dgn-Md"))->findBlock(OdString(u"#000000"));
    const OdDgBaseBlockPtr read = model->findBlock(OdString(u"Dgn^G"));
    ASSERT_EQ(read->numChunks(), 1u);
    const auto* elements = dynamic_cast<const OdDgElementChunk*>(read->getChunkAt(0).get());
    ASSERT_NE(elements, nullptr);
    ASSERT_GT(elements->numRecords(), 22u);
    read->setName(OdString(u"Dgn^Read"));  // kept aside: the load takes the block below
    const OdDgBaseBlockPtr graphic = createBlockFor(OdString(u"Dgn^G"));
    model->addBlock(graphic);
    // Four elements of no components (records 0, 1, 21 and 6), each into its own chunk.
    const std::pair<const char16_t*, OdUInt32> placed[] = {{u"$10", 0}, {u"$2", 1}, {u"$1", 21}, {u"$x", 6}};
    std::map<std::u16string, OdUInt64> handleOf;
    for (const auto& [name, record] : placed) {
        const OdUInt32 at = elements->recordOffsets()[record];
        const OdUInt32 size = elements->recordOffsets()[record + 1] - at;
        const OdDgElementChunkPtr chunk = OdDgElementChunk::createObject(OdString(name));
        chunk->appendRecords(elements->data() + at, size, 1, OdArray<OdDgXAttributeSetPtr>());
        graphic->addChunk(chunk);
        handleOf[name] = load_le64(elements->data() + at + 20);
    }

    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->impl()->loadDesignFile(file);
    const OdDgModelPtr loaded = OdDgModel::cast(db->getDefaultModelId().openElement().get());
    std::vector<OdUInt64> order;
    for (OdDgElementIteratorPtr it = loaded->createGraphicsElementIterator(); !it->isDone(); it->advance())
        order.push_back(OdUInt64(it->currentId().getHandle()));
    EXPECT_EQ(order, (std::vector<OdUInt64>{handleOf[u"$x"], handleOf[u"$1"], handleOf[u"$2"], handleOf[u"$10"]}));
}

// Every record of the element chunks in `block` and below: its handle and the type of element it
// reads as alone (0 when it does not read).
void collectRecords(const OdDgBaseBlock& block, std::vector<std::pair<OdUInt64, OdUInt32>>& out) {
    for (OdUInt32 i = 0; i < block.numBlocks(); ++i) collectRecords(*block.getBlockAt(i), out);
    for (OdUInt32 i = 0; i < block.numChunks(); ++i) {
        const auto* elements = dynamic_cast<const OdDgElementChunk*>(block.getChunkAt(i).get());
        if (!elements) continue;
        for (OdUInt32 offset : elements->recordOffsets()) {
            const OdUInt8* record = elements->data() + offset;
            OdUInt32 type = 0;
            try {
                if (const OdDgElementPtr alone = dgn::detail::recordLoader()(record, elements->size() - offset))
                    type = alone->getElementType();
            } catch (const OdError&) {
            }
            out.emplace_back(load_le64(record + 20), type);
        }
    }
}

// The load enters an object of its own (the model table) before it reads the records. Where the
// header's seed lags behind the records' handles (GDAL's sample: a seed below the handles of its
// two B-spline curves' poles; the generated load.dgn with its seed made one below its smallest record handle), that
// object took a record's handle, and the record, and each after it whose handle the one before had then taken, came
// under a new one. Every record keeps its handle, as the element it was read as.
TEST(DesignLoad, EveryRecordKeepsItsHandleWhereTheSeedLagsBehind) {
    const std::string designs = dgn::testing::generateV8Designs(*kEnv);
    ASSERT_FALSE(designs.empty());
    const cadkit::FileAccessScope scope({designs, QVX_TESTDATA_DIR "/dgn"});
    const struct {
        std::string path;
        bool seedBelow;
    } cases[] = {{QVX_TESTDATA_DIR "/dgn/test_dgnv8.dgn", false}, {designs + "/load.dgn", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(c.path));
        ASSERT_FALSE(file.isNull());
        std::vector<std::pair<OdUInt64, OdUInt32>> records;
        collectRecords(*file, records);
        ASSERT_GT(records.size(), 20u);
        if (c.seedBelow) {
            OdUInt64 smallest = records.front().first;
            for (const auto& entry : records) smallest = std::min(smallest, entry.first);
            OdUInt8 seed[8];
            store_le64(seed, smallest - 1);
            ASSERT_EQ(file->findChunk(OdString(u"Dgn~H"))->setBytes(316, seed, 8), eOk);
        }
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->impl()->loadDesignFile(file);
        EXPECT_FALSE(db->isPartiallyLoaded());
        int poles = 0;
        for (const auto& [handle, type] : records) {
            SCOPED_TRACE(handle);
            const OdDgElementPtr e = db->getElementIdForHandle(OdDbHandle(handle)).openElement(OdDg::kForRead);
            EXPECT_FALSE(e.isNull());
            if (e.isNull()) continue;
            EXPECT_EQ(e->getElementType(), type);
            if (type == 21) {
                // A curve's poles: a component of their curve (type 27), under their record's handle.
                ++poles;
                const OdDgElementPtr curve = e->ownerId().openElement(OdDg::kForRead);
                EXPECT_EQ(curve.isNull() ? 0u : curve->getElementType(), 27u);
            }
        }
        if (!c.seedBelow) {
            EXPECT_EQ(poles, 2);
        }
        // Handles given out later go on past every record's.
        OdUInt64 largest = 0;
        for (const auto& entry : records) largest = std::max(largest, entry.first);
        EXPECT_GE(db->impl()->fileHeader.handleSeed, largest);
    }
}

}  // namespace
