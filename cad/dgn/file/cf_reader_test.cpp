// The compound-file reader and its storage and stream wrappers on generated files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "file/blocks.h"
#include "cadkit/config.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace {

// The DGN module gives the container its classes, for the whole program (this file and the filer
// tests).
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

// Set once in SetUpTestSuite, before the first path() call. The process id in the folder name
// keeps two runs on the same machine from writing into, or removing, each other's files.
std::string gFixtures;

// Each test gets its own file and root handle through open(), while the generated files are shared
// by the suite. A test that changes a file there changes it for the tests after it, so new files
// get names of their own.
class CfReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gFixtures = (std::filesystem::temp_directory_path() / ("dgn-cf-" + std::to_string(::getpid()))).string();
        // A copy: the suite writes beside the designs and removes its folder.
        ASSERT_TRUE(dgn::testing::writeV8Designs(gFixtures));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(gFixtures); }
    static std::string path(const char* name) { return gFixtures + "/" + name; }

    void open(const char* name) {
        ASSERT_EQ(CfFile::openForReading(path(name), 0, &file_), cfOk);
        ASSERT_EQ(CfFile::rootStorage(file_, &root_), cfOk);
    }
    // Runs after a failed ASSERT too. Closing the file frees the root and every handle still open
    // below it, so tests may leave handles open; the root itself can't be closed separately.
    void TearDown() override {
        if (file_) CfFile::close(file_);
    }
    CfFile* file_ = nullptr;
    CfStorage* root_ = nullptr;
};

// The file holds both "Case" and "case". An exact spelling must win over a match without case,
// while "CASE" fits both equally and may give either. "case " and "cas" differ in length from the
// stored names, so folding case can't make them match.
TEST_F(CfReader, NameLookupIgnoresCaseButPrefersTheExactName) {
    open("sizes.cfb");
    struct Case {
        std::u16string sought;
        CfResult rc;
        std::u16string found;
        std::string content;
    } cases[] = {
        {u"Case", cfOk, u"Case", "upper"}, {u"case", cfOk, u"case", "lower case"},
        {u"CASE", cfOk, u"", ""},  // one of the two
        {u"S4095", cfOk, u"s4095", ""},    {u"\u00c9T\u00c9", cfOk, u"\u00e9t\u00e9", "accented"},
        {u"case ", cfNotFound, u"", ""},   {u"cas", cfNotFound, u"", ""},
    };
    for (const Case& c : cases) {
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::openStream(root_, c.sought, &s), c.rc);
        if (c.rc != cfOk) continue;
        CfEntryInfo info;
        ASSERT_EQ(CfStream::info(s, &info), cfOk);
        // An empty expected name means that either stream is a right answer; an empty expected
        // content likewise skips the comparison below.
        if (!c.found.empty()) {
            EXPECT_EQ(info.name, c.found);
        }
        // The buffer is longer than the expected texts, so n comes back as the stream's whole
        // length and trailing bytes would show up as a difference.
        if (!c.content.empty()) {
            std::string got(32, '\0');
            uint32_t n = 32;
            CfStream::read(s, got.data(), &n);
            EXPECT_EQ(got.substr(0, n), c.content);
        }
        CfStream::close(s);
    }
    CfStorage* storage = nullptr;
    // A name that exists with the other kind is told apart from a missing one: a stream opened as
    // a storage gives cfNotStorage, a storage opened as a stream cfNotStream. An empty name is a
    // bad argument and not a failed lookup.
    EXPECT_EQ(CfStorage::openStorage(root_, u"s1", &storage), cfNotStorage);
    CfStream* stream = nullptr;
    EXPECT_EQ(CfStorage::openStream(root_, u"a", &stream), cfNotStream);
    EXPECT_EQ(CfStorage::openStream(root_, u"", &stream), cfInvalidArgument);
}

// By their names, the first two streams lie on either side of the 4096-byte cut-off, so one is
// read from mini sectors and the other from regular sectors. The third is long enough to span
// several sectors at either sector size.
TEST_F(CfReader, ReadsAndSeeksAtTheEnd) {
    open("sizes.cfb");
    for (const char16_t* name : {u"s4095", u"s4096", u"s70000"}) {
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::openStream(root_, name, &s), cfOk);
        CfEntryInfo info;
        CfStream::info(s, &info);
        // Starting ten bytes before the end makes the 100-byte request a short read, which still
        // succeeds with n = 10. buffer[9] is then the stream's last byte: for a size of 4096 the
        // pattern gives (4095 * 7 + 4096) & 0xFF = 249.
        ASSERT_EQ(CfStream::seek(s, -10, 2), cfOk);
        char buffer[100];
        uint32_t n = 100;
        EXPECT_EQ(CfStream::read(s, buffer, &n), cfOk);
        EXPECT_EQ(n, 10u);
        // The generator's byte pattern: (i * 7 + size) & 0xFF.
        EXPECT_EQ(static_cast<uint8_t>(buffer[9]), static_cast<uint8_t>(((info.size - 1) * 7 + info.size) & 0xFF));
        // The length is in/out and now holds 10, so it is set again before the next request. Only
        // a read that starts at the end gives cfEndOfStream.
        n = 100;
        EXPECT_EQ(CfStream::read(s, buffer, &n), cfEndOfStream);
        EXPECT_EQ(n, 0u);
        // A position before the start and an unknown origin are refused, whereas a position past
        // the end is accepted below.
        EXPECT_EQ(CfStream::seek(s, -1, 0), cfInvalidArgument);
        EXPECT_EQ(CfStream::seek(s, 0, 3), cfInvalidArgument);
        EXPECT_EQ(CfStream::seek(s, 10, 2), cfOk);
        n = 1;
        EXPECT_EQ(CfStream::read(s, buffer, &n), cfEndOfStream);
        // The 99 proves that the call sets the count. Ten bytes past the end, size minus position
        // would wrap round in unsigned arithmetic, so the answer has to be held at 0.
        uint32_t left = 99;
        EXPECT_EQ(CfStream::remaining(s, &left), cfOk);
        EXPECT_EQ(left, 0u);
        CfStream::close(s);
    }
}

// The directory entry has room for a 64-bit size, but in a version 3 file only the low 32 bits
// count. If the high half were taken in, the size would be 65 plus a multiple of 2^32.
TEST_F(CfReader, VersionThreeSizesReadTheLowHalf) {
    open("v3_size_high.cfb");
    CfStream* s = nullptr;
    ASSERT_EQ(CfStorage::openStream(root_, u"s65", &s), cfOk);
    CfEntryInfo info;
    CfStream::info(s, &info);
    EXPECT_EQ(info.size, 65u);
}

// The damaged entry doesn't make the whole file fail to open: it is still found by name and still
// a stream, but has no content.
TEST_F(CfReader, LinkBelowMinusOneLoadsAsAnEmptyStream) {
    open("invalid_child.cfb");
    CfStream* s = nullptr;
    ASSERT_EQ(CfStorage::openStream(root_, u"s4096", &s), cfOk);
    CfEntryInfo info;
    CfStream::info(s, &info);
    EXPECT_EQ(info.kind, 1);
    EXPECT_EQ(info.size, 0u);
}

// Leaves handles open at two depths, a storage inside a storage and a stream beside them, and lets
// TearDown close the file over them.
TEST_F(CfReader, ClosingTheFileClosesOpenHandles) {
    open("sizes.cfb");
    CfStorage* a = nullptr;
    CfStorage* b = nullptr;
    CfStream* s = nullptr;
    ASSERT_EQ(CfStorage::openStorage(root_, u"a", &a), cfOk);
    ASSERT_EQ(CfStorage::openStorage(a, u"b", &b), cfOk);
    // The failed open comes first so that the same variable is used again after a lookup that
    // found nothing.
    ASSERT_EQ(CfStorage::openStream(root_, u"s100", &s), cfNotFound);
    ASSERT_EQ(CfStorage::openStream(root_, u"s64", &s), cfOk);
    // The refusal must leave the root and its children as they were, since TearDown still closes
    // them through the file.
    EXPECT_EQ(CfStorage::close(root_), cfInvalidArgument);
    // ASan reports a leak or a double free if closing misses or repeats a handle.
}

// The wrapper differs from CfStream::read, which shortens a request and reports the count: here a
// read delivers all the bytes asked for or throws.
TEST_F(CfReader, StreamWrapperReadsAllOrThrows) {
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openNativeFile(path("design.dgn"));
    ASSERT_FALSE(root.isNull());
    OdDgOle2StreamPtr s = root->openStream(OdString(u"dgn~h"));
    ASSERT_FALSE(s.isNull());
    // The lookup ignored case, but name() gives the spelling stored in the file and not the one
    // asked for.
    EXPECT_EQ(s->name(), OdString(u"Dgn~H"));
    const OdUInt32 size = s->size();
    std::vector<OdUInt8> buffer(size + 1);
    try {
        s->read(buffer.data(), size + 1);
        ADD_FAILURE() << "a read past the end must throw";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eInvalidInput);
    }
    s->read(buffer.data(), size);  // the failed read moved nothing
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[19], 19);
    // The stream is now at its end, where a handle read answers cfEndOfStream. A request for no
    // bytes must still not throw.
    s->read(buffer.data(), 0);

    OdDgOle2StoragePtr empty = root->openStorage(OdString(u"Dgn-Md"))->openStorage(OdString(u"#00000a"));
    ASSERT_FALSE(empty.isNull());
    OdDgOle2StreamPtr mh = empty->openStream(OdString(u"Dgn~Mh"));
    EXPECT_EQ(mh->size(), 0u);
    OdRxIteratorPtr it = OdDgOle2StoragePortableIterator::createFor(
        static_cast<OdDgOle2StoragePortableImpl*>(root->openStorage(OdString(u"Dgn^Nm")).get()));
    // The storage has a single child, so one step reaches the end. There the iterator gives a null
    // object instead of the last child again.
    EXPECT_FALSE(it->done());
    it->next();
    EXPECT_TRUE(it->done());
    EXPECT_TRUE(it->object().isNull());
}

TEST_F(CfReader, OpenFileAnswersNullForWhatIsNoCompoundFile) {
    const std::string empty = path("empty.bin");
    std::ofstream(empty).close();
    const std::string v7 = path("v7.dgn");
    // The length 4 is passed explicitly, and with the zeros the file has 2052 bytes. That is more
    // than a 512-byte compound-file header, so it is the content that gets it refused and not a
    // lack of bytes.
    std::ofstream(v7) << std::string("\x08\x09\xfe\x02", 4) << std::string(2048, '\0');
    cadkit::FileAccessScope scope({gFixtures});
    for (const std::string& p : {path("missing.dgn"), empty, v7, path("short.cfb")})
        EXPECT_TRUE(OdDgOle2StoragePortableImpl::openFile(OdString::fromUtf8(p)).isNull()) << p;
    // The counterpart to the loop above: under the same scope and in the same folder a real design
    // opens, so the nulls come from the files and not from the path policy.
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openFile(OdString::fromUtf8(path("design.dgn")));
    ASSERT_FALSE(root.isNull());
    // The implementations report their interfaces' classes.
    EXPECT_EQ(root->isA(), OdDgOle2Storage::desc());
    OdDgOle2StreamPtr header = root->openStream(OdString(u"Dgn~H"));
    ASSERT_FALSE(header.isNull());
    EXPECT_EQ(header->isA(), OdDgOle2Stream::desc());
    EXPECT_EQ(root->newIterator()->isA(), OdRxIterator::desc());
    // Outside the scope's roots the path policy refuses the name.
    EXPECT_TRUE(OdDgOle2StoragePortableImpl::openFile(OdString(u"/etc/passwd")).isNull());
}

TEST_F(CfReader, BlocksAndChunksByName) {
    cadkit::FileAccessScope scope({gFixtures});
    OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(path("design.dgn")));
    ASSERT_FALSE(file.isNull());
    // Chunk lookup is exact, unlike the stream lookup of the storage wrappers, which finds this
    // stream under "dgn~h".
    EXPECT_TRUE(file->findChunk(OdString(u"dgn~h")).isNull());
    OdDgBaseChunkPtr header = file->findChunk(OdString(u"Dgn~H"));
    ASSERT_FALSE(header.isNull());
    EXPECT_EQ(OdSmartPtr<OdDgZipChunk>::cast(header)->headerLength(), 20u);
    OdDgBaseBlockPtr model = file->findBlock(OdString(u"Dgn-Md"))->findBlock(OdString(u"#000000"));
    EXPECT_TRUE(model->isKindOf(OdDgModelBlock::desc()));
    EXPECT_TRUE(model->findBlock(OdString(u"Dgn^G"))->isKindOf(OdDgElementBlock::desc()));
    EXPECT_TRUE(model->findBlock(OdString(u"Dgn^GA"))->isKindOf(OdDgXAttributeBlock::desc()));
    // The class is chosen from the exact spelling. A block stored as "dgn^g" can be found, but it
    // gets the plain base class and not the element block that "Dgn^G" gets.
    EXPECT_EQ(model->findBlock(OdString(u"dgn^g"))->isA(), OdDgBaseBlock::desc());
    // Valid indexes end at numBlocks() - 1, so the count itself is the first one out of range.
    EXPECT_THROW(model->getBlockAt(model->numBlocks()), OdError);
    EXPECT_THROW(model->addChunk(nullptr), OdError);
    EXPECT_EQ(file->numElements(), 12u);

    OdDgXAttributeChunkPtr xa = OdDgXAttributeChunkPtr::cast(file->findBlock(OdString(u"Dgn^NmA"))->getChunkAt(0));
    OdDgXAttributeSetPtr set = xa->findSet(0x2A);
    // Set 0x2A is there with two records, while the neighbouring id 0x2B gives null: a missing set
    // is neither an exception nor an empty set.
    ASSERT_FALSE(set.isNull());
    ASSERT_EQ(set->records.size(), 2);
    EXPECT_EQ(set->records[1].xAttrData.size(), 5);
    EXPECT_TRUE(set->records[1].flag);
    EXPECT_TRUE(xa->findSet(0x2B).isNull());

    // The flag picks the factory, because a chunk's class depends on the kind of block around it
    // as well as on its name. "Dgn~H" is a zip chunk in the design above but a plain base chunk
    // inside an attribute block.
    struct Name {
        const char16_t* name;
        bool xattributeBlock;
        const char* cls;
    } names[] = {
        {u"$Elements", false, "OdDgElementChunk"}, {u"Dgn~Mix", false, "OdDgZipChunk"},
        {u"Dgn~Mf", false, "OdDgZipChunk"},        {u"", false, "OdDgBaseChunk"},
        {u"$1", true, "OdDgXAttributeChunk"},      {u"Dgn~H", true, "OdDgBaseChunk"},
    };
    for (const Name& n : names) {
        OdDgBaseChunkPtr c =
            n.xattributeBlock ? createXAttributeChunkFor(OdString(n.name)) : createChunkFor(OdString(n.name));
        EXPECT_EQ(c->isA()->name().toUtf8(), n.cls);
        EXPECT_EQ(c->getName(), OdString(n.name));
    }
    EXPECT_EQ(createBlockFor(OdString(u"#12"))->isA(), OdDgModelBlock::desc());
    EXPECT_EQ(createBlockFor(OdString(u""))->isA(), OdDgBaseBlock::desc());
    EXPECT_EQ(createBlockFor(OdString(u"Dgn^CA"))->isA(), OdDgXAttributeBlock::desc());
}

// The names are ASCII, so widening char by char gives the right UTF-16 units.
std::u16string smallStreamName(uint32_t i) {
    const std::string n = "s" + std::to_string(i);
    return std::u16string(n.begin(), n.end());
}
// Neighbouring streams start 31 apart, so bytes from the wrong stream don't match. Byte 3 of
// stream 2 is 2 * 31 + 3 = 65.
uint8_t smallStreamByte(uint32_t i, uint32_t k) { return static_cast<uint8_t>(i * 31 + k); }

// count small streams (60 to 259 bytes) in one storage, written by our writer.
void writeSmallStreams(const std::string& path, uint32_t count) {
    CfFile* file = nullptr;
    ASSERT_EQ(CfFile::create(path, 1, &file, 0), cfOk);
    CfStorage* root = nullptr;
    CfFile::rootStorage(file, &root);
    CfStorage* storage = nullptr;
    ASSERT_EQ(CfStorage::createStorage(root, u"Dgn^G", &storage), cfOk);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; ++i) {
        // Sizes run from 60 to 259 bytes, that is one to five mini sectors of 64. All are far
        // below the 4096-byte cut-off, so every stream ends up in the mini stream.
        bytes.resize(60 + i % 200);
        for (uint32_t k = 0; k < bytes.size(); ++k) bytes[k] = smallStreamByte(i, k);
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::createStream(storage, smallStreamName(i), &s), cfOk);
        uint32_t n = static_cast<uint32_t>(bytes.size());
        ASSERT_EQ(CfStream::write(s, bytes.data(), &n), cfOk);
        // Closing moves the stream to mini sectors and frees its regular sector for the next one.
        // The file therefore grows with the mini stream and not by a sector for each stream.
        ASSERT_EQ(CfStream::close(s), cfOk);
    }
    ASSERT_EQ(CfFile::close(file), cfOk);
}

// Seconds to open the file, read every stream of its storage as a load does (by its listed
// entry, one after another) and open each again by name; every byte is checked.
double readSmallStreams(const std::string& path, uint32_t count) {
    // The clock starts before the open, so loading the directory and the tables is part of the
    // measured time.
    const auto start = std::chrono::steady_clock::now();
    CfFile* file = nullptr;
    EXPECT_EQ(CfFile::openForReading(path, 0, &file), cfOk);
    if (!file) return 0;
    CfStorage* root = nullptr;
    CfFile::rootStorage(file, &root);
    CfStorage* storage = nullptr;
    EXPECT_EQ(CfStorage::openStorage(root, u"Dgn^G", &storage), cfOk);
    std::vector<CfEntryInfo> children;
    if (storage) {
        EXPECT_EQ(CfStorage::list(storage, &children), cfOk);
    }
    EXPECT_EQ(children.size(), count);
    // Mismatches are counted and checked once at the end: an expectation for each byte would weigh
    // on the timing and flood the output.
    uint32_t wrong = 0;
    std::vector<uint8_t> buffer(512);
    for (const CfEntryInfo& e : children) {
        // The list comes in sibling-tree order, not in the order of creation, so the number is
        // taken back from the name: "s123" gives 123.
        const uint32_t i = static_cast<uint32_t>(std::stoul(std::string(e.name.begin() + 1, e.name.end())));
        CfStream* s = nullptr;
        uint32_t n = static_cast<uint32_t>(buffer.size());
        if (CfStorage::openStreamAt(storage, e.entry, &s) != cfOk || CfStream::read(s, buffer.data(), &n) != cfOk ||
            n != 60 + i % 200) {
            ++wrong;
        } else {
            for (uint32_t k = 0; k < n; ++k)
                if (buffer[k] != smallStreamByte(i, k)) ++wrong;
        }
        if (s) CfStream::close(s);
        s = nullptr;
        if (CfStorage::openStream(storage, e.name, &s) != cfOk) ++wrong;
        if (s) CfStream::close(s);
    }
    EXPECT_EQ(wrong, 0u);
    CfFile::close(file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every small stream reads through the mini stream, and a load opens a storage's streams one after
// another: walking the mini stream's chain again for each, or searching the storage's children for
// each name, makes four times the streams take sixteen times as long.
TEST_F(CfReader, ManySmallStreamsReadInLinearTime) {
    // 200 consecutive streams take 596 mini sectors, so 80000 take 238400. At 512 bytes a sector,
    // that is a mini stream chain of 29800 sectors, long enough for repeated walks to show.
    constexpr uint32_t kFew = 20000, kMany = 4 * kFew;
    const std::string few = path("few_small.cfb"), many = path("many_small.cfb");
    writeSmallStreams(few, kFew);
    writeSmallStreams(many, kMany);
    double fewSeconds = 1e9, manySeconds = 1e9;
    // The best of three runs counts, which drops runs slowed down by other work on the machine.
    for (int run = 0; run < 3; ++run) {
        fewSeconds = std::min(fewSeconds, readSmallStreams(few, kFew));
        manySeconds = std::min(manySeconds, readSmallStreams(many, kMany));
    }
    std::printf("%u streams %.3f s, %u streams %.3f s\n", kFew, fewSeconds, kMany, manySeconds);
    // Four times the streams should take about four times as long, and quadratic work about
    // sixteen times. The factor 8 lies between the two.
    EXPECT_LT(manySeconds, 8 * fewSeconds * cadkit::testing::kTimeBoundScale);
    std::filesystem::remove(few);
    std::filesystem::remove(many);
}

// Streams the budget refused, anywhere in the tree.
size_t unreadIn(const OdDgBaseBlock& block) {
    // A block lists only its own unread streams, so the count goes down through every nested
    // block.
    size_t n = static_cast<size_t>(block.unreadStreams().size());
    for (OdUInt32 i = 0; i < block.numBlocks(); ++i) n += unreadIn(*block.getBlockAt(i));
    return n;
}

// Past the budget, the streams not yet read are left out and listed; the load goes on.
TEST_F(CfReader, ContainerBudgetComesFromTheKitConfiguration) {
    cadkit::FileAccessScope scope({gFixtures});
    // The configuration is shared by the whole program. The destructor puts it back even when an
    // ASSERT leaves the test early, so later tests don't run with a tiny budget.
    struct Restore {
        cadkit::Config saved = cadkit::config();
        ~Restore() { cadkit::configure(saved); }
    } restore;
    const cadkit::Config& saved = restore.saved;
    // v4.cfb holds the design tree and streams of 4095, 4096 and 9000 bytes: about 22 KB loaded.
    struct Case {
        // A budget of 0 lets nothing load; it doesn't stand for "no limit". 9000 bytes are less
        // than the file needs, and 64 KB are enough.
        uint64_t budget;
        bool whole;
    } cases[] = {{0, false}, {9000, false}, {64 * 1024, true}, {256u * 1024 * 1024, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        cadkit::Config config = saved;
        config.containerBudget = c.budget;
        cadkit::configure(config);
        OdDgFilePtr file = OdDgFile::open(OdString::fromUtf8(path("v4.cfb")));
        // Even with nothing allowed the open gives a file object; what was left out shows only in
        // the unread lists and the element count.
        ASSERT_FALSE(file.isNull());
        if (c.whole) {
            EXPECT_EQ(unreadIn(*file), 0u);
            EXPECT_EQ(file->numElements(), 12u);
        } else {
            EXPECT_GT(unreadIn(*file), 0u);
            EXPECT_LT(file->numElements(), 12u);
        }
    }
    EXPECT_EQ(saved.containerBudget, 256u * 1024 * 1024);  // the default
}

}  // namespace
