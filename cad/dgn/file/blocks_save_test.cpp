// Saving the block tree: chunk layouts parsed and inflated independently (zlib), element records
// distributed into chunks, trees saved and read back block for block, files checked by olefile
// and gsf (blocks_save_test.py), and saves that fail on the way, each naming its step and leaving
// nothing at the destination.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/stream_buf.h"
#include "file/blocks.h"
#include "file/cf_writer.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using dgn::testing::errorCode;

Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}
Bytes text(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("design file "[i % 12]);
    return b;
}
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// zlib's own inflate of a whole stream (not the code under test, which uses libdeflate).
Bytes inflated(const uint8_t* p, size_t n) {
    Bytes out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return out;
    z.next_in = const_cast<Bytes::value_type*>(p);
    z.avail_in = static_cast<uInt>(n);
    uint8_t buffer[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) out.assign(1, 0xEE);  // never equal to a test's data of another length
    return out;
}

// A stream in memory: what a chunk writes, and what it loads from; writes past a budget throw as
// the compound file's stream does.
class MemoryStream : public OdDgOle2Stream {
public:
    Bytes bytes;
    size_t at = 0;
    uint64_t budget = UINT64_MAX;
    OdString streamName;
    OdUInt32 size() override { return static_cast<OdUInt32>(bytes.size()); }
    OdString name() override { return streamName; }
    void read(void* buffer, OdUInt32 n) override {
        if (bytes.size() - at < n) throw OdError(eInvalidInput);
        if (n) std::memcpy(buffer, bytes.data() + at, n);
        at += n;
    }
    void write(const void* buffer, OdUInt32 n) override {
        if (n > budget) throw OdError(eInvalidInput, OdString(u"writing stream data"));
        budget -= n;
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + n);
    }
};
OdSmartPtr<MemoryStream> memoryStream(const Bytes& bytes = {}, const char16_t* name = u"") {
    auto s = OdRxObjectImpl<MemoryStream>::createObject();
    s->bytes = bytes;
    s->streamName = name;
    return OdSmartPtr<MemoryStream>(s.get());
}

Bytes saved(OdDgBaseChunk* chunk, OdResult* rc = nullptr) {
    auto s = memoryStream();
    const OdResult r = chunk->save(s);
    if (rc) *rc = r;
    return s->bytes;
}
Bytes dataOf(const OdDgBaseChunk* c) { return Bytes(c->data(), c->data() + c->size()); }

TEST(ChunkSave, StoredFormsOfEachKind) {
    // header length, data length, data: the header as it is, then one zlib stream of the rest.
    struct Row {
        const char* what;
        uint32_t header;
        Bytes data;
    };
    const Row rows[] = {
        {"empty, header 0", 0, {}},
        {"empty, header 20", 20, {}},
        {"header only", 20, pattern(20, 1)},
        {"shorter than its header", 20, pattern(7, 2)},
        {"one byte past the header", 16, pattern(17, 3)},
        {"text", 0, text(100000)},
        {"header and text", 20,
         [] {
             Bytes b = pattern(20, 4);
             Bytes t = text(5000);
             b.insert(b.end(), t.begin(), t.end());
             return b;
         }()},
        // Incompressible: the deflated form is longer than its input.
        {"random 1 MB", 16, pattern(1u << 20, 5)},
        {"random 90 bytes", 0, pattern(90, 6)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto chunk = OdDgZipChunk::createObject(OdString(u"Dgn~H"), row.header);
        chunk->setBytes(0, row.data.data(), static_cast<OdUInt32>(row.data.size()));
        OdResult rc = eInvalidInput;
        const Bytes out = saved(chunk, &rc);
        EXPECT_EQ(rc, eOk);
        if (row.data.size() <= row.header) {
            EXPECT_EQ(out, row.data);  // no zlib stream, and nothing read past the data
            continue;
        }
        ASSERT_GT(out.size(), row.header);
        EXPECT_TRUE(std::equal(row.data.begin(), row.data.begin() + row.header, out.begin()));
        const Bytes rest = inflated(out.data() + row.header, out.size() - row.header);
        EXPECT_EQ(rest, Bytes(row.data.begin() + row.header, row.data.end()));
        // And our own load takes it back.
        auto back = OdDgZipChunk::createObject(OdString(u"Dgn~H"), row.header);
        EXPECT_EQ(back->load(memoryStream(out)), eOk);
        EXPECT_EQ(dataOf(back), row.data);
    }
    // A plain chunk is its data; the element chunk is a zip chunk of header 16.
    auto plain = createChunkFor(OdString(u"Dgn~S"));
    const Bytes p = pattern(5000, 7);
    plain->setBytes(0, p.data(), 5000);
    EXPECT_EQ(saved(plain), p);
    auto element = OdDgElementChunk::createObject(OdString(u"$3"));
    element->initializeHeader();
    const Bytes more = text(200);
    element->setBytes(16, more.data(), 200);
    const Bytes out = saved(element);
    ASSERT_GT(out.size(), 16u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, element->data()));
    EXPECT_EQ(inflated(out.data() + 16, out.size() - 16), more);
    // Null streams.
    for (OdDgBaseChunk* c : {static_cast<OdDgBaseChunk*>(plain.get()), static_cast<OdDgBaseChunk*>(element.get())})
        EXPECT_EQ(errorCode([&] { c->save(nullptr); }), eInvalidInput);
}

TEST(ChunkSave, AChunkThatDidNotInflateGoesBackAsStored) {
    // A cut zlib stream: the load keeps the stored bytes (eOutOfMemory), the save writes them as
    // they are instead of packing the packed bytes again.
    Bytes stored = pattern(16, 1);
    const Bytes t = text(3000);
    Bytes packed(compressBound(t.size()));
    uLongf n = packed.size();
    ASSERT_EQ(compress(packed.data(), &n, t.data(), t.size()), Z_OK);
    stored.insert(stored.end(), packed.begin(), packed.begin() + static_cast<long>(n / 2));
    const OdDgBaseChunkPtr chunks[] = {OdDgElementChunk::createObject(OdString(u"$1")),
                                       OdDgXAttributeChunk::createObject(OdString(u"$1")),
                                       createChunkFor(OdString(u"Dgn~H"))};
    for (const OdDgBaseChunkPtr& chunk : chunks) {
        EXPECT_EQ(chunk->load(memoryStream(stored)), eOutOfMemory);
        EXPECT_EQ(saved(chunk), stored);
    }
}

OdDgXAttributeSetPtr makeSet(uint64_t handle, std::initializer_list<uint32_t> handlers) {
    OdDgXAttributeSetPtr set = OdDgXAttributeSet::create();
    set->elementHandle = handle;
    for (uint32_t h : handlers) {
        OdDgXAttributeSet::Record r;
        r.handlerId = h;
        r.xAttrData.resize(static_cast<int>(h % 7 + 1), static_cast<OdUInt8>(h));
        r.flag = h % 2 != 0;
        set->addRecord(r);
    }
    return set;
}

TEST(ChunkSave, XAttributeChunkLayout) {
    auto empty = OdDgXAttributeChunk::createObject(OdString(u"$1"));
    const Bytes none = saved(empty);
    EXPECT_EQ(none, (Bytes{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    auto chunk = OdDgXAttributeChunk::createObject(OdString(u"$2"));
    chunk->version = 7;  // the header is written afresh: 2 and 0
    chunk->reserved = 9;
    chunk->addSet(makeSet(0x1234, {0x56D5, 0x56D5, 3}));
    chunk->addSet(makeSet(0x99, {}));
    const Bytes out = saved(chunk);
    ASSERT_GT(out.size(), 16u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), (Bytes{2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}));
    const Bytes body = inflated(out.data() + 16, out.size() - 16);
    // Each set: 0xA11B, its body length, 0xAA, 0, the handle, the body; then the word 1.
    size_t at = 0;
    for (uint64_t handle : {0x1234ull, 0x99ull}) {
        ASSERT_LE(at + 28, body.size());
        EXPECT_EQ(le32(&body[at]), 0xA11Bu);
        const uint32_t length = le32(&body[at + 4]);
        EXPECT_EQ(le32(&body[at + 16]) | static_cast<uint64_t>(le32(&body[at + 20])) << 32, handle);
        at += 24 + length;
        ASSERT_LE(at + 4, body.size());
        EXPECT_EQ(le32(&body[at]), 1u);
        at += 4;
    }
    EXPECT_EQ(at, body.size());
    auto back = OdDgXAttributeChunk::createObject(OdString(u"$2"));
    ASSERT_EQ(back->load(memoryStream(out)), eOk);
    ASSERT_EQ(back->sets().size(), 2);
    ASSERT_TRUE(back->findSet(0x1234));
    EXPECT_EQ(back->findSet(0x1234)->records.size(), 3);
    EXPECT_EQ(back->findSet(0x1234)->records[1].xAttrId, 1u);
    EXPECT_EQ(back->findSet(0x99)->records.size(), 0);
}

// Element records as the record writer lays them out: a zero word, a word, the word count W at
// 8 (the record is 4 + 2W bytes), then filler.
Bytes record(uint32_t words, uint8_t fill) {
    Bytes r;
    put32(r, 0);
    put32(r, fill);
    put32(r, words);
    r.resize(4 + 2 * static_cast<size_t>(words), fill);
    return r;
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

TEST(ElementChunkAppend, RecordsTheirCountsAndTheIndex) {
    auto chunk = OdDgElementChunk::createObject(OdString(u"$7"));
    auto partner = OdDgXAttributeChunk::createObject(OdString(u"$7"));
    chunk->setPartner(partner);
    const Bytes first = join({record(4, 1), record(10, 2)});
    OdArray<OdDgXAttributeSetPtr> sets;
    sets.append(makeSet(5, {1}));
    chunk->appendRecords(first.data(), static_cast<OdUInt32>(first.size()), 2, sets);
    const Bytes second = record(6, 3);
    chunk->appendRecords(second.data(), static_cast<OdUInt32>(second.size()), 1, {});
    const Bytes data = dataOf(chunk);
    ASSERT_EQ(data.size(), 16 + first.size() + second.size());
    EXPECT_EQ(le32(&data[0]), 3u);
    EXPECT_EQ(le32(&data[4]), 2u);
    EXPECT_EQ(le32(&data[8]), 7u);
    EXPECT_EQ(le32(&data[12]), 3u);
    EXPECT_EQ(Bytes(data.begin() + 16, data.end()), join({first, second}));
    ASSERT_EQ(chunk->numRecords(), 3u);
    EXPECT_EQ(chunk->recordOffsets()[0], 16u);
    EXPECT_EQ(chunk->recordOffsets()[1], 28u);
    EXPECT_EQ(chunk->recordOffsets()[2], 52u);
    EXPECT_TRUE(partner->findSet(5));
    // The saved chunk indexes the same when loaded.
    auto back = OdDgElementChunk::createObject(OdString(u"$7"));
    ASSERT_EQ(back->load(memoryStream(saved(chunk))), eOk);
    EXPECT_EQ(back->recordOffsets(), chunk->recordOffsets());
}

TEST(ElementChunkAppend, RecordsThatDoNotWalkAreRefusedAndChangeNothing) {
    const Bytes good = join({record(4, 1), record(5, 2)});
    Bytes nonzero = good;
    nonzero[12] = 1;  // the second record's first word
    Bytes longW = record(4, 1);
    longW[8] = 200;  // claims 404 bytes
    struct Row {
        const char* what;
        Bytes bytes;
        uint32_t count;
        int code;
    };
    const Row rows[] = {
        {"count too high", good, 3, eInvalidInput},
        {"count too low", good, 1, eInvalidInput},
        {"cut inside the last record", Bytes(good.begin(), good.end() - 1), 2, eInvalidInput},
        {"bytes after the last record", join({good, Bytes(11, 0)}), 2, eInvalidInput},
        {"a record shorter than its header", Bytes(8, 0), 1, eInvalidInput},
        {"no zero word", nonzero, 2, eInvalidInput},
        {"length past the bytes", longW, 1, eInvalidInput},
        {"W of 0xFFFFFFFF",
         [] {
             Bytes b = record(4, 1);
             b[8] = b[9] = b[10] = b[11] = 0xFF;
             return b;
         }(),
         1, eInvalidInput},
    };
    for (bool startEmpty : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (startEmpty ? " (empty chunk)" : ""));
            auto chunk = OdDgElementChunk::createObject(OdString(u"$1"));
            if (!startEmpty) chunk->appendRecords(good.data(), static_cast<OdUInt32>(good.size()), 2, {});
            const Bytes before = dataOf(chunk);
            const OdArray<OdUInt32> index = chunk->recordOffsets();
            EXPECT_EQ(errorCode([&] {
                          chunk->appendRecords(row.bytes.data(), static_cast<OdUInt32>(row.bytes.size()), row.count,
                                               {});
                      }),
                      row.code);
            EXPECT_EQ(dataOf(chunk), before);
            EXPECT_EQ(chunk->recordOffsets(), index);
        }
    }
    // Sets without a partner, and a chunk whose data runs on past its last record.
    auto lonely = OdDgElementChunk::createObject(OdString(u"$1"));
    OdArray<OdDgXAttributeSetPtr> sets;
    sets.append(makeSet(1, {}));
    EXPECT_EQ(errorCode([&] { lonely->appendRecords(good.data(), static_cast<OdUInt32>(good.size()), 2, sets); }),
              eNullObjectPointer);
    EXPECT_EQ(lonely->size(), 0u);
    lonely->initializeHeader();
    lonely->setBytes(16, good.data(), 3);
    EXPECT_EQ(errorCode([&] { lonely->appendRecords(good.data(), static_cast<OdUInt32>(good.size()), 2, {}); }),
              eInvalidInput);
    EXPECT_EQ(lonely->size(), 19u);
    // A name whose number does not fit the header.
    auto huge = OdDgElementChunk::createObject(OdString(u"$4294967296"));
    EXPECT_EQ(errorCode([&] { huge->appendRecords(good.data(), static_cast<OdUInt32>(good.size()), 2, {}); }),
              eInvalidInput);
    EXPECT_EQ(huge->size(), 0u);
    // A stored count that the new records would carry past 32 bits.
    Bytes full(16, 0);
    full[0] = full[1] = full[2] = full[3] = 0xFF;
    auto loaded = OdDgElementChunk::createObject(OdString(u"$1"));
    ASSERT_EQ(loaded->load(memoryStream(full)), eOk);
    EXPECT_EQ(errorCode([&] { loaded->appendRecords(good.data(), static_cast<OdUInt32>(good.size()), 2, {}); }),
              eInvalidInput);
    EXPECT_EQ(dataOf(loaded), full);
}

// Elements given as record sizes in words; each element's records and one set per element.
struct Source : OdDgElementRecordSource {
    std::vector<std::vector<uint32_t>> elements;
    size_t at = 0;
    bool done() const override { return at >= elements.size(); }
    OdUInt32 writeCurrent(OdBinaryData& records, OdArray<OdDgXAttributeSetPtr>& sets) override {
        for (uint32_t words : elements[at]) {
            const Bytes r = record(words, static_cast<uint8_t>(at));
            const int old = records.size();
            records.resize(old + static_cast<int>(r.size()));
            std::memcpy(records.asArrayPtr() + old, r.data(), r.size());
        }
        sets.append(makeSet(at + 1, {}));
        return static_cast<OdUInt32>(elements[at].size());
    }
    void step() override { ++at; }
};

struct ElementBlocks {
    OdDgBaseBlockPtr elements = createBlockFor(OdString(u"Dgn^G"));
    OdDgBaseBlockPtr xattributes = createBlockFor(OdString(u"Dgn^GA"));
    OdDgElementBlock* block() { return static_cast<OdDgElementBlock*>(elements.get()); }
    ElementBlocks() { block()->setXAttributeBlock(static_cast<OdDgXAttributeBlock*>(xattributes.get())); }
    std::vector<uint32_t> counts() {
        std::vector<uint32_t> n;
        for (OdUInt32 i = 0; i < elements->numChunks(); ++i)
            n.push_back(static_cast<OdDgElementChunk*>(elements->getChunkAt(i).get())->numRecords());
        return n;
    }
};

TEST(ElementBlockSave, NewChunksAreNumberedWithTheirPartners) {
    auto orphan = createBlockFor(OdString(u"Dgn^C"));
    EXPECT_EQ(errorCode([&] { static_cast<OdDgElementBlock*>(orphan.get())->newChunk(); }), eNullObjectPointer);
    EXPECT_EQ(orphan->numChunks(), 0u);
    ElementBlocks b;
    for (const char16_t* name : {u"$1", u"$2", u"$3"}) {
        OdDgElementChunkPtr chunk = b.block()->newChunk();
        EXPECT_EQ(chunk->getName(), OdString(name));
        ASSERT_TRUE(chunk->partner());
        EXPECT_TRUE(dynamic_cast<OdDgXAttributeChunk*>(chunk->partner().get()));
        EXPECT_EQ(chunk->partner()->getName(), OdString(name));
        EXPECT_EQ(b.xattributes->findChunk(OdString(name)), chunk->partner());
    }
    EXPECT_EQ(b.elements->numChunks(), 3u);
}

TEST(ElementBlockSave, ChunksStayBelowAThousandRecordsAnd512KiB) {
    struct Row {
        const char* what;
        std::vector<std::vector<uint32_t>> elements;
        std::vector<uint32_t> counts;
    };
    const auto many = [](size_t n, std::vector<uint32_t> e) { return std::vector<std::vector<uint32_t>>(n, e); };
    const Row rows[] = {
        {"2,500 one-record elements", many(2500, {4}), {999, 999, 502}},
        {"complex elements of three records", many(700, {4, 4, 4}), {999, 999, 102}},
        // 100 KiB records: five fit below 512 KiB, a sixth would pass it.
        {"large records", many(12, {51200}), {5, 5, 2}},
        // An element larger than a chunk alone still gets one, of its own.
        {"one element past 512 KiB", {{4}, {300000}, {4}}, {1, 1, 1}},
        {"one element of 1,200 records", {{4}, std::vector<uint32_t>(1200, 4), {4}}, {1, 1200, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ElementBlocks b;
        Source source;
        source.elements = row.elements;
        b.block()->addElements(source);
        EXPECT_EQ(b.counts(), row.counts);
        size_t records = 0, sets = 0;
        for (OdUInt32 i = 0; i < b.elements->numChunks(); ++i) {
            auto* chunk = static_cast<OdDgElementChunk*>(b.elements->getChunkAt(i).get());
            if (static_cast<OdDgXAttributeChunk*>(chunk->partner().get())->sets().size() > 1) {
                EXPECT_LT(chunk->size(), 0x80000u);
                EXPECT_LT(chunk->numRecords(), 1000u);
            }
            EXPECT_EQ(chunk->storedCount(), chunk->numRecords());
            records += chunk->numRecords();
            sets += static_cast<OdDgXAttributeChunk*>(chunk->partner().get())->sets().size();
        }
        size_t expected = 0;
        for (const auto& e : row.elements) expected += e.size();
        EXPECT_EQ(records, expected);
        EXPECT_EQ(sets, row.elements.size());
    }
    // A later call takes up the last chunk only below 900 records.
    for (size_t first : {899u, 900u}) {
        SCOPED_TRACE(first);
        ElementBlocks b;
        Source source;
        source.elements = many(first, {4});
        b.block()->addElements(source);
        Source more;
        more.elements = many(10, {4});
        b.block()->addElements(more);
        const std::vector<uint32_t> expected =
            first == 899 ? std::vector<uint32_t>{909} : std::vector<uint32_t>{900, 10};
        EXPECT_EQ(b.counts(), expected);
    }
    // A source whose element writes a record that does not walk: refused before a chunk is made.
    for (size_t first : {0u, 999u}) {
        SCOPED_TRACE(first);
        ElementBlocks b;
        Source source;
        source.elements = many(first, {4});
        source.elements.push_back({2});  // 8 bytes, shorter than a record's header
        EXPECT_EQ(errorCode([&] { b.block()->addElements(source); }), eInvalidInput);
        EXPECT_EQ(b.elements->numChunks(), first ? 1u : 0u);
        EXPECT_EQ(b.xattributes->numChunks(), first ? 1u : 0u);
    }
    // A block whose last chunk is no element chunk.
    ElementBlocks odd;
    odd.elements->addChunk(createXAttributeChunkFor(OdString(u"x")));
    Source source;
    source.elements = many(1, {4});
    EXPECT_EQ(errorCode([&] { odd.block()->addElements(source); }), eInvalidInput);
}

// ---- whole trees ----

struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/blocks-save-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, ignored);
        fs::remove_all(path, ignored);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(path)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A design's tree as the database builds one, with entries of names no table knows.
// "Dgn^Nm" and its X-attribute block under the parent, holding elements of the given record sizes.
void addNonModelBlocks(OdDgBaseBlock& parent, std::vector<std::vector<uint32_t>> elements) {
    OdDgBaseBlockPtr nm = createBlockFor(OdString(u"Dgn^Nm"));
    OdDgBaseBlockPtr nma = createBlockFor(OdString(u"Dgn^NmA"));
    static_cast<OdDgElementBlock*>(nm.get())->setXAttributeBlock(static_cast<OdDgXAttributeBlock*>(nma.get()));
    Source source;
    source.elements = std::move(elements);
    static_cast<OdDgElementBlock*>(nm.get())->addElements(source);
    parent.addBlock(nm);
    parent.addBlock(nma);
}

OdDgFilePtr sampleTree(const OdString& path) {
    OdDgFilePtr file = OdDgFile::create(path);
    auto header = createChunkFor(OdString(u"Dgn~H"));
    const Bytes h = join({pattern(20, 1), text(3000)});
    header->setBytes(0, h.data(), static_cast<OdUInt32>(h.size()));
    file->addChunk(header);
    auto plain = createChunkFor(OdString(u"Dgn~S"));
    plain->setBytes(0, pattern(4095, 2).data(), 4095);
    file->addChunk(plain);
    auto odd = createChunkFor(OdString(u"Not in any table"));
    odd->setBytes(0, pattern(4096, 3).data(), 4096);
    file->addChunk(odd);
    file->addChunk(createChunkFor(OdString(u"Empty")));
    addNonModelBlocks(*file, std::vector<std::vector<uint32_t>>(1200, {8, 20}));
    OdDgBaseBlockPtr models = createBlockFor(OdString(u"Dgn-Md"));
    OdDgBaseBlockPtr model = createBlockFor(OdString(u"#000001"));
    auto mh = createChunkFor(OdString(u"Dgn~Mh"));
    mh->setBytes(0, text(700).data(), 700);
    model->addChunk(mh);
    OdDgBaseBlockPtr extra = createBlockFor(OdString(u"Extra storage"));
    OdDgBaseBlockPtr inner = createBlockFor(OdString(u"inner"));
    auto big = createChunkFor(OdString(u"big"));
    big->setBytes(0, pattern(300000, 4).data(), 300000);
    inner->addChunk(big);
    extra->addBlock(inner);
    extra->addBlock(createBlockFor(OdString(u"empty storage")));
    model->addBlock(extra);
    models->addBlock(model);
    file->addBlock(models);
    return file;
}

// Block for block and chunk for chunk, by name (a compound file lists its children in its own
// order): the same classes, the same data, the same X-attribute sets.
void expectSameTree(const OdDgBaseBlock* a, const OdDgBaseBlock* b, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(a->numBlocks(), b->numBlocks());
    ASSERT_EQ(a->numChunks(), b->numChunks());
    for (OdUInt32 i = 0; i < a->numBlocks(); ++i) {
        OdDgBaseBlockPtr x = a->getBlockAt(i);
        OdDgBaseBlockPtr y = b->findBlock(x->getName());
        ASSERT_TRUE(y) << x->getName().toUtf8();
        const OdDgBaseBlock &xb = *x, &yb = *y;
        EXPECT_EQ(typeid(xb), typeid(yb)) << x->getName().toUtf8();
        expectSameTree(x, y, where + "/" + x->getName().toUtf8());
    }
    for (OdUInt32 i = 0; i < a->numChunks(); ++i) {
        OdDgBaseChunkPtr x = a->getChunkAt(i);
        OdDgBaseChunkPtr y = b->findChunk(x->getName());
        ASSERT_TRUE(y) << x->getName().toUtf8();
        const OdDgBaseChunk &xc = *x, &yc = *y;
        EXPECT_EQ(typeid(xc), typeid(yc)) << x->getName().toUtf8();
        if (auto* xa = dynamic_cast<const OdDgXAttributeChunk*>(x.get())) {
            auto* ya = static_cast<const OdDgXAttributeChunk*>(y.get());
            ASSERT_EQ(xa->sets().size(), ya->sets().size());
            for (const auto& set : xa->sets()) {
                ASSERT_TRUE(ya->findSet(set->elementHandle));
                EXPECT_EQ(ya->findSet(set->elementHandle)->records.size(), set->records.size());
            }
        } else {
            EXPECT_EQ(dataOf(x), dataOf(y)) << x->getName().toUtf8();
        }
        if (auto* xe = dynamic_cast<const OdDgElementChunk*>(x.get())) {
            EXPECT_EQ(xe->recordOffsets(), static_cast<const OdDgElementChunk*>(y.get())->recordOffsets());
        }
    }
}

// The outside readers' verdict (olefile's full parse, gsf list), with each zip stream inflated:
// `--copy ORIGINAL COPY`, or a manifest of every stream's data as this tree holds it.
int outsideReaders(const std::string& arguments) {
    const std::string cmd = "/usr/bin/python3 '" QVX_SOURCE_DIR "/cad/dgn/file/blocks_save_test.py' " + arguments;
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
void writeManifest(const OdDgBaseBlock* block, const std::string& prefix, std::ofstream& out) {
    for (OdUInt32 i = 0; i < block->numBlocks(); ++i) {
        OdDgBaseBlockPtr b = block->getBlockAt(i);
        out << prefix << b->getName().toUtf8() << "\t-1\t-\n";
        writeManifest(b, prefix + b->getName().toUtf8() + "/", out);
    }
    for (OdUInt32 i = 0; i < block->numChunks(); ++i) {
        OdDgBaseChunkPtr c = block->getChunkAt(i);
        auto s = memoryStream();
        c->save(s);  // the X-attribute chunk's data is its sets as saved
        const auto* zip = dynamic_cast<const OdDgZipChunk*>(c.get());
        Bytes data = dataOf(c);
        out << prefix << c->getName().toUtf8() << '\t' << (zip ? static_cast<int>(zip->headerLength()) : -2) << '\t';
        for (uint8_t v : data) out << "0123456789abcdef"[v >> 4] << "0123456789abcdef"[v & 15];
        out << '\n';
    }
}

TEST(FileSave, TreesComeBackBlockForBlockAndPassOutsideReaders) {
    TempDir dir;
    cadkit::FileAccessScope scope({dir.path.string()});
    const fs::path path = dir.path / "tree.dgn";
    OdDgFilePtr file = sampleTree(OdString::fromUtf8(path.string()));
    file->saveToPath(OdString());  // the file's own name
    EXPECT_EQ(dir.names(), std::vector<std::string>{"tree.dgn"});
    OdDgFilePtr back = OdDgFile::open(OdString::fromUtf8(path.string()));
    ASSERT_TRUE(back);
    expectSameTree(file, back, "path");
    EXPECT_EQ(back->numElements(), 2400u);
    {
        std::ofstream manifest(path.string() + ".manifest");
        writeManifest(file, "", manifest);
    }
    EXPECT_EQ(outsideReaders("'" + path.string() + "' '" + path.string() + ".manifest'"), 0);

    // Into a stream: the same file.
    OdMemoryStreamPtr stream = OdMemoryStream::createNew(4096);
    file->saveToStream(stream);
    stream->rewind();
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openOnStream(stream);
    ASSERT_TRUE(root);
    OdDgFilePtr fromStream = OdDgFile::openStorage(root, OdString(u"stream"));
    root = nullptr;
    expectSameTree(file, fromStream, "stream");
    // Saved again over the first file, to another path, and an empty tree.
    back->saveToPath(OdString::fromUtf8((dir.path / "again.dgn").string()));
    OdDgFilePtr again = OdDgFile::open(OdString::fromUtf8((dir.path / "again.dgn").string()));
    ASSERT_TRUE(again);
    expectSameTree(file, again, "again");
    // An opened file saved under its own name replaces itself.
    again->findChunk(OdString(u"Empty"))->setBytes(0, "x", 1);
    again->saveToPath(OdString());
    OdDgFilePtr itself = OdDgFile::open(OdString::fromUtf8((dir.path / "again.dgn").string()));
    ASSERT_TRUE(itself);
    expectSameTree(again, itself, "itself");
    EXPECT_EQ(itself->findChunk(OdString(u"Empty"))->size(), 1u);
    const fs::path emptyPath = dir.path / "empty.dgn";
    OdDgFile::create(OdString::fromUtf8(emptyPath.string()))->saveToPath(OdString());
    EXPECT_EQ(fs::file_size(emptyPath), 1536u);
    EXPECT_EQ(outsideReaders("'" + emptyPath.string() + "' /dev/null"), 0);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"again.dgn", "empty.dgn", "tree.dgn", "tree.dgn.manifest"}));
}

// What `dgn-inspect COMMAND FILE` prints (its warnings left out), with its exit status.
std::string toolOutput(const char* command, const fs::path& file) {
    const std::string cmd = "'" DGN_INSPECT "' " + std::string(command) + " '" + file.string() + "' 2>/dev/null";
    std::string out;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return "(no tool)";
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return out + "\nexit " + std::to_string(::pclose(pipe));
}

// The output's sections sorted: every line (`lines`), or each line that is not indented with
// the indented lines after it.
std::vector<std::string> sections(const std::string& out, bool lines) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (lines || parts.empty() || line.empty() || line[0] != ' ')
            parts.push_back(line);
        else
            parts.back() += "\n" + line;
        at = end + 1;
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

bool anyUnread(const OdDgBaseBlock* block) {
    if (!block->unreadStreams().isEmpty()) return true;
    for (OdUInt32 i = 0; i < block->numBlocks(); ++i)
        if (anyUnread(block->getBlockAt(i))) return true;
    return false;
}

// Every sound design of the fixture generator (gsf and libgsf made them), loaded and saved: the
// copy holds every storage and stream, each stream equal once inflated, as olefile reads both.
TEST(FileSave, GeneratedDesignsSaveEntryForEntry) {
    auto* env = const_cast<dgn::testing::DgnEnvironment*>(static_cast<const dgn::testing::DgnEnvironment*>(kEnv));
    const std::string designs = dgn::testing::generateV8Designs(*env);
    ASSERT_FALSE(designs.empty());
    TempDir dir;
    cadkit::FileAccessScope scope({designs, dir.path.string()});
    int saved = 0;
    for (const auto& entry : fs::directory_iterator(designs)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name[0] == '.') continue;
        OdDgFilePtr file;
        try {
            file = OdDgFile::open(OdString::fromUtf8(entry.path().string()));
        } catch (const OdError&) {
            continue;  // damaged ones
        }
        if (!file || anyUnread(file)) continue;  // the load left streams out
        SCOPED_TRACE(name);
        const fs::path copy = dir.path / name;
        try {
            file->saveToPath(OdString::fromUtf8(copy.string()));
        } catch (const OdError& e) {
            // Names that differ only in case, which a new file refuses: said so, nothing left.
            EXPECT_NE(e.description().toUtf8().find("creating the"), std::string::npos) << e.description().toUtf8();
            EXPECT_FALSE(fs::exists(copy));
            continue;
        }
        EXPECT_EQ(outsideReaders("--copy '" + entry.path().string() + "' '" + copy.string() + "'"), 0);
#if defined(__SANITIZE_ADDRESS__)
        // A sanitized tool takes minutes over the hostile designs' records; the robust and load
        // tool tests read each one under the sanitizer, and the release run compares them here.
        if (name.find("hostile") != std::string::npos) {
            ++saved;
            continue;
        }
#endif
        // Through the tool: the same tree and the same element records, decoded (a compound file
        // lists a storage's children in the order of its own directory tree, which may differ).
        EXPECT_EQ(sections(toolOutput("tree", copy), true), sections(toolOutput("tree", entry.path()), true));
        EXPECT_EQ(sections(toolOutput("records", copy), false), sections(toolOutput("records", entry.path()), false));
        ++saved;
    }
    std::printf("%d generator designs saved and read the same in olefile\n", saved);
    EXPECT_GT(saved, 40);
}

// ---- saves that fail ----

std::string failureOf(const std::function<void()>& save, int* code = nullptr) {
    try {
        save();
    } catch (const OdError& e) {
        if (code) *code = e.code();
        return e.description().toUtf8();
    }
    return "(no error)";
}

TEST(FileSave, DestinationsThatCannotTakeTheFile) {
    TempDir dir;
    cadkit::FileAccessScope scope({dir.path.string()});
    OdDgFilePtr file = sampleTree(OdString());
    const auto saveTo = [&](const fs::path& p) {
        return failureOf([&] { file->saveToPath(OdString::fromUtf8(p.string())); });
    };
    fs::create_directory(dir.path / "folder");
    const Bytes old = pattern(100, 1);
    std::ofstream(dir.path / "target", std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 100);
    fs::create_symlink(dir.path / "target", dir.path / "link");
    fs::create_symlink("target", dir.path / "relative link");
    fs::create_symlink(dir.path / "nowhere", dir.path / "dangling");
    struct Row {
        const char* what;
        fs::path path;
        const char* step;
    };
    const Row rows[] = {
        {"a folder", dir.path / "folder", ""},
        {"a link to a file", dir.path / "link", "checking the destination"},
        {"a relative link", dir.path / "relative link", "checking the destination"},
        {"a dangling link", dir.path / "dangling", "resolving the path"},
        {"a missing folder", dir.path / "missing" / "x.dgn", "resolving the path"},
        {"outside the allowed folders", "/tmp/elsewhere-blocks-save.dgn", "resolving the path"},
        {"a name that climbs", dir.path / ".." / "up.dgn", "resolving the path"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string message = saveTo(row.path);
        EXPECT_NE(message.find("creating the file"), std::string::npos) << message;
        EXPECT_NE(message.find(row.step), std::string::npos) << message;
    }
    EXPECT_EQ(failureOf([&] { OdDgFile::create(OdString())->saveToPath(OdString()); }),
              "File write error: creating the file: no path");
    EXPECT_FALSE(fs::exists("/tmp/elsewhere-blocks-save.dgn"));
    // The link and what it names are as they were; nothing else is left.
    EXPECT_EQ(readAll(dir.path / "target"), old);
    EXPECT_TRUE(fs::is_symlink(dir.path / "link"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling", "folder", "link", "relative link", "target"}));
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
}

// In a child process: returns its exit status (0 when every check of `body` held).
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(FileSave, AFolderThatRefusesWritingAndAFullDisk) {
    TempDir dir;
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const fs::path locked = dir.path / "locked";
    fs::create_directory(locked);
    const Bytes old = pattern(100, 2);
    std::ofstream(locked / "old.dgn", std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 100);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // As a user who may not write there (root may write anywhere).
    EXPECT_EQ(inChild([&] {
                  if (::geteuid() == 0 && ::setuid(65534) != 0) return 9;
                  cadkit::FileAccessScope scope({locked.string()});
                  OdDgFilePtr file = sampleTree(OdString());
                  const std::string message =
                      failureOf([&] { file->saveToPath(OdString::fromUtf8((locked / "new.dgn").string())); });
                  std::printf("%s\n", message.c_str());
                  std::fflush(stdout);
                  return message.find("creating the file") != std::string::npos ? 0 : 1;
              }),
              0);
    EXPECT_EQ(readAll(locked / "old.dgn"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);

    // The file may grow to 64 KiB only: the save fails writing data or at the close, the file at
    // the path stays as it was, and no staged file is left.
    fs::permissions(locked, fs::perms::owner_all);
    for (const rlim_t limit : {rlim_t(4096), rlim_t(64 * 1024), rlim_t(300 * 1024)}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(inChild([&] {
                      std::signal(SIGXFSZ, SIG_IGN);
                      const rlimit l{limit, limit};
                      ::setrlimit(RLIMIT_FSIZE, &l);
                      cadkit::FileAccessScope scope({locked.string()});
                      OdDgFilePtr file = sampleTree(OdString());
                      const std::string message =
                          failureOf([&] { file->saveToPath(OdString::fromUtf8((locked / "old.dgn").string())); });
                      std::printf("%s\n", message.c_str());
                      std::fflush(stdout);
                      std::fflush(stdout);
                      return message.find("writing") != std::string::npos ||
                                     message.find("closing the file") != std::string::npos
                                 ? 0
                                 : 1;
                  }),
                  0);
        EXPECT_EQ(readAll(locked / "old.dgn"), old);
        EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
    }
}

// A real full file system: a small tmpfs in a mount namespace of its own (skipped where the test
// may not mount).
TEST(FileSave, AFullTmpfs) {
    TempDir dir;
    const int status = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0) return 77;
        if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (::mount("tmpfs", dir.path.c_str(), "tmpfs", 0, "size=256k") != 0) return 77;
        cadkit::FileAccessScope scope({dir.path.string()});
        OdDgFilePtr file = sampleTree(OdString());
        const std::string message =
            failureOf([&] { file->saveToPath(OdString::fromUtf8((dir.path / "full.dgn").string())); });
        std::printf("%s\n", message.c_str());
        std::fflush(stdout);
        const bool named =
            message.find("writing") != std::string::npos || message.find("closing the file") != std::string::npos;
        const bool empty = fs::is_empty(dir.path);
        ::umount(dir.path.c_str());
        return named && empty ? 0 : 1;
    });
    if (status == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_empty(dir.path));
}

// A caller's stream that refuses writes past a budget.
class RefusingStream : public OdMemoryStream {
public:
    uint64_t budget = 0;
    void putBytes(const void* data, OdUInt32 count) override {
        if (count > budget) throw OdError(eFileWriteError);
        budget -= count;
        OdMemoryStream::putBytes(data, count);
    }

protected:
    RefusingStream() : OdMemoryStream(4096) {}
    template <class, class>
    friend class OdRxObjectImpl;
};

TEST(FileSave, AStreamThatRefusesWritesNamesTheStep) {
    OdDgFilePtr file = sampleTree(OdString());
    std::map<std::string, int> steps;
    // What a whole save writes (sectors are written again as the file is finished), then budgets
    // that run out at the start, inside the streams and in the close.
    auto whole = OdRxObjectImpl<RefusingStream>::createObject();
    whole->budget = UINT64_MAX;
    file->saveToStream(whole.get());
    const uint64_t written = UINT64_MAX - whole->budget;
    for (const uint64_t budget :
         std::vector<uint64_t>{0, 100, 512, 4096, 100000, written / 2, written - 600, written - 1}) {
        SCOPED_TRACE(budget);
        auto stream = OdRxObjectImpl<RefusingStream>::createObject();
        stream->budget = budget;
        int code = 0;
        const std::string message = failureOf([&] { file->saveToStream(stream.get()); }, &code);
        EXPECT_EQ(code, eFileWriteError) << message;
        EXPECT_TRUE(message.find("writing") != std::string::npos || message.find("creating") != std::string::npos ||
                    message.find("closing the file \"the stream\"") != std::string::npos)
            << message;
        ++steps[message.substr(0, message.find('"'))];
    }
    for (const auto& [step, n] : steps) std::printf("%d x %s\n", n, step.c_str());
    EXPECT_EQ(errorCode([&] { file->saveToStream(nullptr); }), eNullObjectPointer);
    EXPECT_EQ(errorCode([&] { file->OdDgBaseBlock::save(nullptr); }), eNullObjectPointer);
}

// A chunk whose save fails (deflation refused, here by a chunk of the test's own) fails the file.
class FailingChunk : public OdDgZipChunk {
public:
    OdResult save(OdDgOle2Stream* stream) override {
        stream->write("hdr", 3);
        return eOutOfMemory;
    }

protected:
    FailingChunk() : OdDgZipChunk(OdString(u"$9"), 16) {}
    template <class, class>
    friend class OdRxObjectImpl;
};

TEST(FileSave, AChunkThatCannotBeWrittenFailsTheSaveByName) {
    TempDir dir;
    cadkit::FileAccessScope scope({dir.path.string()});
    OdDgFilePtr file = sampleTree(OdString());
    OdDgBaseBlockPtr inner = file->findBlock(OdString(u"Dgn-Md"))->findBlock(OdString(u"#000001"));
    inner->addChunk(OdRxObjectImpl<FailingChunk>::createObject());
    const std::string message = failureOf([&] { file->saveToPath(OdString::fromUtf8((dir.path / "x.dgn").string())); });
    EXPECT_EQ(message, "File write error: compressing the stream \"Dgn-Md/#000001/$9\": Out of memory");
    EXPECT_TRUE(fs::is_empty(dir.path));
    // Two entries whose names differ only in case: the second one cannot be made.
    OdDgFilePtr twins = OdDgFile::create(OdString());
    twins->addChunk(createChunkFor(OdString(u"Twin")));
    twins->addBlock(createBlockFor(OdString(u"sub")));
    twins->getBlockAt(0)->addChunk(createChunkFor(OdString(u"a")));
    twins->getBlockAt(0)->addChunk(createChunkFor(OdString(u"A")));
    const std::string twin = failureOf([&] { twins->saveToPath(OdString::fromUtf8((dir.path / "t.dgn").string())); });
    EXPECT_EQ(twin.rfind("File write error: creating the stream \"sub/A\"", 0), 0u) << twin;
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(FileSave, AMillionEntries) {
    // A million tiny chunks under one storage: the save either succeeds and reads back, or fails
    // with its step named, in bounded time. Under a sanitizer a tenth of them, the same shape (a
    // directory of 25,000 sectors, more allocation-table sectors than the header lists); the
    // release run saves the million.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kEntries = 100000;
#else
    constexpr int kEntries = 1000000;
#endif
    TempDir dir;
    cadkit::FileAccessScope scope({dir.path.string()});
    const auto start = std::chrono::steady_clock::now();
    OdDgFilePtr file = OdDgFile::create(OdString::fromUtf8((dir.path / "many.dgn").string()));
    OdDgBaseBlockPtr many = createBlockFor(OdString(u"many"));
    for (int i = 0; i < kEntries; ++i) {
        OdString name;
        name.format(u"%d", i);
        auto chunk = createChunkFor(name);
        const uint8_t byte = static_cast<uint8_t>(i);
        chunk->setBytes(0, &byte, 1);
        many->addChunk(chunk);
    }
    file->addBlock(many);
    file->saveToPath(OdString());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d entries saved in %.1f s, %ju bytes\n", kEntries, seconds,
                static_cast<uintmax_t>(fs::file_size(dir.path / "many.dgn")));
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openNativeFile((dir.path / "many.dgn").string());
    ASSERT_TRUE(root);
    OdDgOle2StoragePtr sub = root->openStorage(OdString(u"many"));
    ASSERT_TRUE(sub);
    size_t n = 0;
    for (OdRxIteratorPtr it = sub->newIterator(); !it->done(); it->next()) ++n;
    EXPECT_EQ(n, static_cast<size_t>(kEntries));
    OdString lastName;
    lastName.format(u"%d", kEntries - 1);
    OdDgOle2StreamPtr last = sub->openStream(lastName);
    ASSERT_TRUE(last);
    uint8_t byte = 0;
    last->read(&byte, 1);
    EXPECT_EQ(byte, static_cast<uint8_t>(kEntries - 1));
}

TEST(FileSave, LargeTreesTake4096ByteSectors) {
    EXPECT_EQ(dgnSaveSectorSize(0), 512u);
    EXPECT_EQ(dgnSaveSectorSize(kDgnLargeSaveBytes - 1), 512u);
    EXPECT_EQ(dgnSaveSectorSize(kDgnLargeSaveBytes), 4096u);
    // The bound covers what a save writes: incompressible zip chunks and plain chunks.
    OdDgFilePtr file = sampleTree(OdString());
    auto random = createChunkFor(OdString(u"Dgn~Mf"));
    random->setBytes(0, pattern(1u << 20, 9).data(), 1u << 20);
    file->addChunk(random);
    OdMemoryStreamPtr stream = OdMemoryStream::createNew(65536);
    file->saveToStream(stream);
    EXPECT_LT(stream->length(), dgnSavedBytesBound(*file));
    EXPECT_GT(stream->length() * 2, dgnSavedBytesBound(*file));
}

// Small saved designs for the compound-file fuzzer's corpus (fuzz/cfb/make_corpus.py writes
// them there through CFB_WRITER_SEEDS); each reads back as it was saved.
TEST(FileSave, FuzzSeeds) {
    TempDir temp;
    const char* where = std::getenv("CFB_WRITER_SEEDS");
    const fs::path dir = where && *where ? fs::path(where) : temp.path;
    fs::create_directories(dir);
    cadkit::FileAccessScope scope({dir.string()});
    OdDgFilePtr small = OdDgFile::create(OdString::fromUtf8((dir / "save_design.cfb").string()));
    auto header = createChunkFor(OdString(u"Dgn~H"));
    const Bytes h = join({pattern(20, 1), text(200)});
    header->setBytes(0, h.data(), static_cast<OdUInt32>(h.size()));
    small->addChunk(header);
    addNonModelBlocks(*small, {{8}, {8, 12}, {30}});
    OdDgBaseBlockPtr models = createBlockFor(OdString(u"Dgn-Md"));
    OdDgBaseBlockPtr model = createBlockFor(OdString(u"#000000"));
    auto mh = createChunkFor(OdString(u"Dgn~Mh"));
    mh->setBytes(0, text(300).data(), 300);
    model->addChunk(mh);
    models->addBlock(model);
    small->addBlock(models);
    const OdDgFilePtr trees[] = {small, OdDgFile::create(OdString::fromUtf8((dir / "save_empty.cfb").string()))};
    for (const OdDgFilePtr& tree : trees) {
        SCOPED_TRACE(tree->getName().toUtf8());
        tree->saveToPath(OdString());
        OdDgFilePtr back = OdDgFile::open(tree->getName());
        ASSERT_TRUE(back);
        expectSameTree(tree, back, "seed");
        EXPECT_LT(fs::file_size(tree->getName().toUtf8()), 8192u);
    }
}

}  // namespace
