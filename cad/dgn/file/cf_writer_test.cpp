// The compound-file writer: files made here are read back by olefile and gsf (cf_writer_test.py)
// and by the library's own reader; the layout checks parse the bytes independently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cadkit/stream_buf.h"
#include "file/cf_file_impl.h"
#include "file/cf_writer.h"
#include "file/ole2_storage.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFree = 0xFFFFFFFFu, kEnd = 0xFFFFFFFEu, kFatMark = 0xFFFFFFFDu, kDifMark = 0xFFFFFFFCu;

Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// A memory table whose writes stop after a budget of bytes, for failing saves.
struct MemoryIo : CfIoFunctions {
    Bytes data;
    int64_t position = 0;
    uint64_t budget = UINT64_MAX;  // bytes that may still be written
    bool failSetSize = false;
    bool closed = false;
    int64_t writes = 0;      // calls of write so far
    int64_t failWrite = -1;  // the one call (0 the first) that fails
};
MemoryIo* mem(CfIoFunctions* io) { return static_cast<MemoryIo*>(io); }
MemoryIo* newMemoryIo() {
    auto* io = new MemoryIo;
    io->read = [](CfIoFunctions* t, void* b, size_t size, size_t count) -> size_t {
        MemoryIo* m = mem(t);
        const uint64_t want = static_cast<uint64_t>(size) * count;
        const uint64_t left = m->position < static_cast<int64_t>(m->data.size()) ? m->data.size() - m->position : 0;
        const uint64_t n = std::min(want, left) / size * size;
        std::memcpy(b, m->data.data() + m->position, n);
        m->position += static_cast<int64_t>(n);
        return n / size;
    };
    io->write = [](CfIoFunctions* t, const void* b, size_t size, size_t count) -> size_t {
        MemoryIo* m = mem(t);
        const uint64_t want = static_cast<uint64_t>(size) * count;
        if (m->writes++ == m->failWrite) return 0;
        if (want > m->budget) return 0;
        m->budget -= want;
        if (m->data.size() < m->position + want) m->data.resize(m->position + want);
        std::memcpy(m->data.data() + m->position, b, want);
        m->position += static_cast<int64_t>(want);
        return count;
    };
    io->close = [](CfIoFunctions* t) -> int {
        mem(t)->closed = true;
        return 0;
    };
    io->seek = [](CfIoFunctions* t, int64_t offset, int origin) -> int {
        MemoryIo* m = mem(t);
        const int64_t base = origin == 0 ? 0 : origin == 1 ? m->position : static_cast<int64_t>(m->data.size());
        if (base + offset < 0) return -1;
        m->position = base + offset;
        return 0;
    };
    io->tell = [](CfIoFunctions* t) -> int64_t { return mem(t)->position; };
    io->setSize = [](CfIoFunctions* t, uint64_t size) -> int {
        if (mem(t)->failSetSize) return -1;
        mem(t)->data.resize(size);
        return 0;
    };
    return io;
}

uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// An independent parse of a finished file: header fields, FAT, directory entries.
struct Parsed {
    uint32_t sectorSize = 0;
    std::vector<uint32_t> fat, miniFat;
    struct Entry {
        std::u16string name;
        uint8_t type, colour;
        int32_t left, right, child;
        uint32_t start;
        uint64_t size;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> chain(uint32_t s, const std::vector<uint32_t>& table) const {
        std::vector<uint32_t> out;
        while (s != kEnd && out.size() <= table.size()) {
            out.push_back(s);
            s = s < table.size() ? table[s] : kFree;
        }
        return out;
    }
};

Parsed parse(const Bytes& b) {
    Parsed p;
    p.sectorSize = 1u << le16(b, 30);
    const uint32_t ss = p.sectorSize;
    std::vector<uint32_t> fatSectors;
    const uint32_t fatCount = le32(b, 44);
    for (uint32_t i = 0; i < std::min<uint32_t>(fatCount, 109); ++i) fatSectors.push_back(le32(b, 76 + 4 * i));
    for (uint32_t d = le32(b, 68); fatSectors.size() < fatCount && d != kEnd;) {
        const size_t at = (d + 1) * static_cast<size_t>(ss);
        for (uint32_t i = 0; i < ss / 4 - 1 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(le32(b, at + 4 * i));
        d = le32(b, at + ss - 4);
    }
    for (uint32_t s : fatSectors)
        for (uint32_t i = 0; i < ss / 4; ++i) p.fat.push_back(le32(b, (s + 1) * static_cast<size_t>(ss) + 4 * i));
    for (uint32_t s : p.chain(le32(b, 60), p.fat))
        for (uint32_t i = 0; i < ss / 4; ++i) p.miniFat.push_back(le32(b, (s + 1) * static_cast<size_t>(ss) + 4 * i));
    for (uint32_t s : p.chain(le32(b, 48), p.fat))
        for (uint32_t i = 0; i < ss / 128; ++i) {
            const size_t at = (s + 1) * static_cast<size_t>(ss) + 128 * i;
            Parsed::Entry e;
            for (int k = 0; k < 32 && le16(b, at + 2 * k); ++k) e.name.push_back(le16(b, at + 2 * k));
            e.type = b[at + 66];
            e.colour = b[at + 67];
            e.left = static_cast<int32_t>(le32(b, at + 68));
            e.right = static_cast<int32_t>(le32(b, at + 72));
            e.child = static_cast<int32_t>(le32(b, at + 76));
            e.start = le32(b, at + 116);
            e.size = le32(b, at + 120) | static_cast<uint64_t>(le32(b, at + 124)) << 32;
            p.entries.push_back(e);
        }
    return p;
}

// Whether the children of a storage form a red-black tree in the writer's name order: black
// root, no red node under a red one, one black height, each name between its subtrees'.
int compareNames(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = cfb::upperCase(a[i]), y = cfb::upperCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
int blackHeight(const Parsed& p, int32_t n, const std::u16string* low, const std::u16string* high, size_t* count,
                std::string* why) {
    if (n == -1) return 1;
    const Parsed::Entry& e = p.entries.at(static_cast<size_t>(n));
    ++*count;
    if ((low && compareNames(*low, e.name) >= 0) || (high && compareNames(e.name, *high) >= 0)) *why = "order";
    for (int32_t k : {e.left, e.right})
        if (e.colour == 0 && k != -1 && p.entries.at(static_cast<size_t>(k)).colour == 0) *why = "red under red";
    const int l = blackHeight(p, e.left, low, &e.name, count, why);
    const int r = blackHeight(p, e.right, &e.name, high, count, why);
    if (l != r) *why = "black heights";
    return l + (e.colour == 1 ? 1 : 0);
}

// Writes a manifest and runs the outside readers on the file.
struct Expected {
    std::map<std::string, Bytes> streams;
    std::vector<std::string> storages;
};
std::string sha256(const Bytes& b) {
    const fs::path tmp = fs::temp_directory_path() / ("cfw-hash-" + std::to_string(::getpid()));
    std::ofstream(tmp, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    const std::string cmd = "sha256sum '" + tmp.string() + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    char out[65] = {};
    if (pipe) {
        if (std::fread(out, 1, 64, pipe) != 64) out[0] = 0;
        ::pclose(pipe);
    }
    fs::remove(tmp);
    return out;
}
int outsideReaders(const fs::path& file, const Expected& expected, bool gsf = true) {
    const fs::path manifest = file.string() + ".manifest";
    {
        std::ofstream m(manifest);
        for (const auto& [name, data] : expected.streams)
            m << name << '\t' << data.size() << '\t' << sha256(data) << '\n';
        for (const auto& name : expected.storages) m << name << "\t-1\t-\n";
    }
    const std::string cmd = "/usr/bin/python3 '" QVX_SOURCE_DIR "/cad/dgn/file/cf_writer_test.py' '" + file.string() +
                            "' '" + manifest.string() + "'" + (gsf ? "" : " --no-gsf");
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/cfw-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
};

Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes a tree of storages and streams through the wrappers: "a/b/name" makes storages a and b.
void writeTree(OdDgOle2Storage* root, const Expected& tree) {
    std::map<std::string, OdDgOle2StoragePtr> storages;
    std::function<OdDgOle2Storage*(const std::string&)> storageAt = [&](const std::string& path) -> OdDgOle2Storage* {
        if (path.empty()) return root;
        auto it = storages.find(path);
        if (it != storages.end()) return it->second.get();
        const size_t slash = path.rfind('/');
        OdDgOle2Storage* parent = storageAt(slash == std::string::npos ? "" : path.substr(0, slash));
        OdDgOle2StoragePtr made =
            parent->createStorage(OdString::fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1)));
        EXPECT_TRUE(made) << path;
        return (storages[path] = made).get();
    };
    for (const auto& s : tree.storages) storageAt(s);
    for (const auto& [name, data] : tree.streams) {
        const size_t slash = name.rfind('/');
        OdDgOle2Storage* parent = storageAt(slash == std::string::npos ? "" : name.substr(0, slash));
        OdDgOle2StreamPtr stream =
            parent->createStream(OdString::fromUtf8(slash == std::string::npos ? name : name.substr(slash + 1)));
        ASSERT_TRUE(stream) << name;
        // In uneven pieces, so that writes start and end inside sectors.
        for (size_t at = 0; at < data.size();) {
            const size_t n = std::min<size_t>(data.size() - at, 777 + at % 1000);
            stream->write(data.data() + at, static_cast<OdUInt32>(n));
            at += n;
        }
    }
}

// Our own reader's view of every stream: path to bytes.
void readTree(OdDgOle2Storage* storage, const std::string& prefix, std::map<std::string, Bytes>* out) {
    OdRxIteratorPtr it = storage->newIterator();
    for (; !it->done(); it->next()) {
        OdRxObjectPtr child = it->object();
        if (auto* sub = dynamic_cast<OdDgOle2Storage*>(child.get())) {
            readTree(sub, prefix + sub->name().toUtf8() + "/", out);
        } else {
            auto* s = dynamic_cast<OdDgOle2Stream*>(child.get());
            ASSERT_TRUE(s);
            const std::string name = s->name().toUtf8();
            Bytes b(s->size());
            if (!b.empty()) s->read(b.data(), static_cast<OdUInt32>(b.size()));
            (*out)[prefix + name] = b;
        }
    }
}

Expected sampleTree() {
    Expected t;
    t.storages = {"Dgn-Md", "Dgn-Md/Model0", "Empty storage"};
    uint32_t seed = 1;
    for (size_t n : {0, 1, 63, 64, 65, 100, 511, 512, 513, 4095, 4096, 4097, 9000, 70000})
        t.streams["Dgn-Md/Model0/s" + std::to_string(n)] = pattern(n, seed++);
    t.streams["Dgn~H"] = pattern(300, 99);
    t.streams[std::string(15, 'w') + "+" + std::string(15, 'W')] = pattern(10, 98);  // 31 units
    return t;
}

TEST(CfWriter, NewFilesPassOlefileGsfAndOurReader) {
    for (uint32_t hint : {0u, 4096u}) {
        SCOPED_TRACE(hint);
        TempDir dir;
        const fs::path file = dir.path / "tree.cfb";
        const Expected tree = sampleTree();
        {
            OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::createNativeFile(file.string(), hint);
            ASSERT_TRUE(root);
            writeTree(root, tree);
        }
        EXPECT_EQ(OdDgOle2StoragePortableImpl::lastCloseResult(), cfOk);
        EXPECT_EQ(outsideReaders(file, tree), 0);
        const Bytes bytes = readAll(file);
        ASSERT_GE(bytes.size(), 1536u);
        EXPECT_EQ(le16(bytes, 26), hint == 4096 ? 4 : 3);
        EXPECT_EQ(le16(bytes, 30), hint == 4096 ? 12 : 9);
        EXPECT_EQ(bytes.size() % (hint ? hint : 512), 0u);

        OdDgOle2StoragePtr back = OdDgOle2StoragePortableImpl::openNativeFile(file.string());
        ASSERT_TRUE(back);
        std::map<std::string, Bytes> read;
        readTree(back, "", &read);
        EXPECT_EQ(read, tree.streams);
        // Nothing but the file is left in the folder: no temporary file of the staging.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);  // and the manifest
    }
}

TEST(CfWriter, EmptyFileIsHeaderDirectoryAndFat) {
    struct Case {
        uint32_t hint;
        size_t size;
    };
    for (const Case c : {Case{0, 1536}, Case{512, 1536}, Case{4096, 3 * 4096}}) {
        SCOPED_TRACE(c.hint);
        OdSmartPtr<OdMemoryStream> stream = OdMemoryStream::createNew();
        {
            OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::createOnStream(stream, c.hint);
            ASSERT_TRUE(root);
        }
        EXPECT_EQ(OdDgOle2StoragePortableImpl::lastCloseResult(), cfOk);
        ASSERT_EQ(stream->length(), c.size);
        Bytes b(stream->length());
        stream->seek(0, cadkit::kSeekBegin);
        stream->getBytes(b.data(), static_cast<OdUInt32>(b.size()));
        EXPECT_EQ(le32(b, 44), 1u);  // one FAT sector
        EXPECT_EQ(le32(b, 48), 0u);  // the directory in sector 0
        EXPECT_EQ(le32(b, 40), c.hint == 4096 ? 1u : 0u);
        EXPECT_EQ(le32(b, 68), kEnd);
        EXPECT_EQ(le32(b, 72), 0u);
        EXPECT_EQ(le32(b, 76), 1u);  // the FAT in sector 1
        EXPECT_EQ(le32(b, 80), kFree);
        const Parsed p = parse(b);
        ASSERT_GE(p.fat.size(), 2u);
        EXPECT_EQ(p.fat[0], kEnd);
        EXPECT_EQ(p.fat[1], kFatMark);
        ASSERT_EQ(p.entries.size(), c.hint == 4096 ? 32u : 4u);
        EXPECT_EQ(p.entries[0].name, u"Root Entry");
        EXPECT_EQ(p.entries[0].type, 5);
        EXPECT_EQ(p.entries[0].child, -1);
        // The stream holds the file, and the file opens.
        TempDir dir;
        std::ofstream(dir.path / "empty.cfb", std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), b.size());
        EXPECT_EQ(outsideReaders(dir.path / "empty.cfb", {}), 0);
    }
}

TEST(CfWriter, RefusedArguments) {
    CfFile* file = nullptr;
    MemoryIo* io = newMemoryIo();
    // Only 512 and 4096 make files a reader takes: the format has no other sector size.
    for (uint32_t hint : {3000u, 1024u, 256u, 8192u})
        EXPECT_EQ(CfFile::createOnIo(io, 2, &file, hint), cfInvalidArgument) << hint;
    EXPECT_EQ(CfFile::createOnIo(io, 0, &file, 0), cfRefused);
    EXPECT_EQ(CfFile::createOnIo(io, 3, &file, 0), cfRefused);
    CfIoFunctions partial = *io;
    partial.setSize = nullptr;
    EXPECT_EQ(CfFile::createOnIo(&partial, 2, &file, 0), cfInvalidArgument);
    EXPECT_FALSE(io->closed);  // a failed create leaves the caller's table alone

    ASSERT_EQ(CfFile::createOnIo(io, 2, &file, 0), cfOk);
    CfStorage* root = nullptr;
    ASSERT_EQ(CfFile::rootStorage(file, &root), cfOk);
    struct NameCase {
        std::u16string name;
        CfResult expected;
    };
    const NameCase names[] = {
        {u"Dgn~H", cfOk},
        {u"dgn~h", cfRefused},  // the same name without case
        {u"Dgn~H", cfRefused},
        {u"Dgn~H ", cfOk},  // another length is another name
        {std::u16string(31, u'x'), cfOk},
        {std::u16string(32, u'y'), cfInvalidArgument},
        {u"", cfInvalidArgument},
        {std::u16string(u"a\0b", 3), cfInvalidArgument},
        {u"a/b", cfInvalidArgument},
        {u"a\\b", cfInvalidArgument},
        {u"c:", cfInvalidArgument},
        {u"!x", cfInvalidArgument},
    };
    for (const NameCase& c : names) {
        CfStream* s = nullptr;
        EXPECT_EQ(CfStorage::createStream(root, c.name, &s), c.expected) << std::string(c.name.begin(), c.name.end());
        if (c.expected != cfOk) {
            EXPECT_STRNE(cfLastWriteStep(), "");
        }
    }
    CfStorage* sub = nullptr;
    EXPECT_EQ(CfStorage::createStorage(root, u"DGN~H", &sub), cfRefused);
    EXPECT_EQ(CfFile::close(file), cfOk);
    const Parsed p = parse(io->data);
    // Refused names gave their slots back: the root and the three streams only.
    size_t used = 0;
    for (const auto& e : p.entries) used += e.type != 0;
    EXPECT_EQ(used, 4u);
    delete io;
}

// Storages nest as deep as the reader takes them and no deeper: the file with a stream at the
// deepest place opens again and gives it back.
TEST(CfWriter, NestingStopsWhereTheReaderStops) {
    std::unique_ptr<MemoryIo> io(newMemoryIo());
    CfFile* file = nullptr;
    ASSERT_EQ(CfFile::createOnIo(io.get(), 2, &file, 0), cfOk);
    CfStorage* at = nullptr;
    CfFile::rootStorage(file, &at);
    CfStream* s = nullptr;
    for (int depth = 1; depth <= 64; ++depth) {
        if (depth == 64) {
            ASSERT_EQ(CfStorage::createStream(at, u"deepest", &s), cfOk);
            uint32_t n = 5;
            ASSERT_EQ(CfStream::write(s, "hello", &n), cfOk);
        }
        CfStorage* next = nullptr;
        ASSERT_EQ(CfStorage::createStorage(at, u"s", &next), cfOk) << depth;
        at = next;
    }
    CfStorage* tooDeep = nullptr;
    EXPECT_EQ(CfStorage::createStorage(at, u"t", &tooDeep), cfRefused);
    EXPECT_NE(std::string(cfLastWriteStep()).find("nested 64 deep"), std::string::npos);
    EXPECT_EQ(CfStorage::createStream(at, u"x", &s), cfRefused);
    EXPECT_EQ(CfFile::close(file), cfOk);

    ASSERT_EQ(CfFile::openOnIo(io.get(), &file, false, 0), cfOk);
    CfFile::rootStorage(file, &at);
    for (int depth = 1; depth <= 64; ++depth) {
        if (depth == 64) {
            ASSERT_EQ(CfStorage::openStream(at, u"deepest", &s), cfOk);
            char text[5] = {};
            uint32_t n = 5;
            EXPECT_EQ(CfStream::read(s, text, &n), cfOk);
            EXPECT_EQ(std::string(text, 5), "hello");
        }
        CfStorage* next = nullptr;
        ASSERT_EQ(CfStorage::openStorage(at, u"s", &next), cfOk) << depth;
        at = next;
    }
    std::vector<CfEntryInfo> children;
    EXPECT_EQ(CfStorage::list(at, &children), cfOk);
    EXPECT_TRUE(children.empty());
    CfFile::close(file);
}

TEST(CfWriter, SiblingTreesStayRedBlackAndListInTreeOrder) {
    // A, B, C balance as B with A and C under it: the listing is the tree's pre-order.
    {
        OdSmartPtr<OdMemoryStream> stream = OdMemoryStream::createNew();
        {
            OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::createOnStream(stream);
            for (const char* n : {"A", "B", "C"}) ASSERT_TRUE(root->createStorage(OdString::fromUtf8(n)));
        }
        stream->seek(0, cadkit::kSeekBegin);
        OdDgOle2StoragePtr back = OdDgOle2StoragePortableImpl::openOnStream(stream);
        ASSERT_TRUE(back);
        std::string order;
        for (OdRxIteratorPtr it = back->newIterator(); !it->done(); it->next())
            order += dynamic_cast<OdDgOle2Storage*>(it->object().get())->name().toUtf8();
        EXPECT_EQ(order, "BAC");
    }
    // Ascending, descending and shuffled names of mixed lengths and cases.
    std::vector<std::u16string> names;
    for (int i = 0; i < 600; ++i) {
        std::string s = "n" + std::to_string(i * 7919 % 1000);
        if (i % 3 == 0) s[0] = 'N';
        names.emplace_back(s.begin(), s.end());
    }
    std::vector<std::u16string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    std::vector<std::u16string> descending = names;
    std::sort(descending.begin(), descending.end(), [](auto& a, auto& b) { return compareNames(a, b) > 0; });
    for (const auto* order : {&names, &shuffled, &descending}) {
        MemoryIo* io = newMemoryIo();
        CfFile* file = nullptr;
        ASSERT_EQ(CfFile::createOnIo(io, 1, &file, 0), cfOk);
        CfStorage* root = nullptr;
        CfFile::rootStorage(file, &root);
        for (const auto& n : *order) {
            CfStream* s = nullptr;
            ASSERT_EQ(CfStorage::createStream(root, n, &s), cfOk);
            ASSERT_EQ(CfStream::close(s), cfOk);
        }
        ASSERT_EQ(CfFile::close(file), cfOk);
        const Parsed p = parse(io->data);
        const auto& top = p.entries[0];
        ASSERT_NE(top.child, -1);
        EXPECT_EQ(p.entries[static_cast<size_t>(top.child)].colour, 1);
        size_t count = 0;
        std::string why;
        blackHeight(p, top.child, nullptr, nullptr, &count, &why);
        EXPECT_EQ(why, "");
        EXPECT_EQ(count, names.size());
        delete io;
    }
}

// Opens the file in a memory table with our reader; stream name to bytes.
std::map<std::string, Bytes> readBack(const Bytes& file) {
    OdSmartPtr<OdMemoryStream> stream = OdMemoryStream::createNew();
    stream->putBytes(file.data(), static_cast<OdUInt32>(file.size()));
    stream->seek(0, cadkit::kSeekBegin);
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openOnStream(stream);
    std::map<std::string, Bytes> out;
    if (root) readTree(root, "", &out);
    return out;
}

TEST(CfWriter, SmallStreamsMoveToTheMiniStreamAndFreeTheirSectors) {
    MemoryIo* io = newMemoryIo();
    CfFile* file = nullptr;
    ASSERT_EQ(CfFile::createOnIo(io, 2, &file, 0), cfOk);
    CfStorage* root = nullptr;
    CfFile::rootStorage(file, &root);
    const Bytes hundred = pattern(100, 7), big = pattern(4096, 8), next = pattern(600, 9);
    auto put = [&](const char16_t* name, const Bytes& data) {
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::createStream(root, name, &s), cfOk);
        uint32_t n = static_cast<uint32_t>(data.size());
        ASSERT_EQ(CfStream::write(s, data.data(), &n), cfOk);
        ASSERT_EQ(n, data.size());
        ASSERT_EQ(CfStream::close(s), cfOk);
    };
    put(u"hundred", hundred);  // sector 0, then two mini sectors in sector 1; sector 0 is free
    put(u"big", big);          // exactly the cut-off: regular sectors from the free sector 0 on
    put(u"next", next);        // small too: ten mini sectors after the first two
    ASSERT_EQ(CfFile::close(file), cfOk);
    const Parsed p = parse(io->data);
    const auto find = [&](const std::u16string& n) {
        for (const auto& e : p.entries)
            if (e.name == n) return e;
        return Parsed::Entry{};
    };
    const auto h = find(u"hundred"), b = find(u"big");
    EXPECT_EQ(h.size, 100u);
    EXPECT_EQ(p.chain(h.start, p.miniFat).size(), 2u);
    EXPECT_EQ(b.size, 4096u);
    EXPECT_EQ(b.start, 0u);  // the freed sector taken first
    EXPECT_EQ(p.chain(b.start, p.fat).size(), 8u);
    EXPECT_EQ(p.entries[0].size, 12u * 64);  // the mini stream ends after its twelve mini sectors
    EXPECT_EQ(p.chain(p.entries[0].start, p.fat).size(), 2u);
    std::map<std::string, Bytes> read = readBack(io->data);
    EXPECT_EQ(read["hundred"], hundred);
    EXPECT_EQ(read["big"], big);
    EXPECT_EQ(read["next"], next);
    delete io;
}

// A read-write file reads a small stream back through the mini stream; streams moved in after that
// grow the mini stream past what it was then, and read back whole all the same, while the first is
// still open and after it closed.
TEST(CfWriter, SmallStreamsReadBackWhileTheMiniStreamGrows) {
    MemoryIo* io = newMemoryIo();
    CfFile* file = nullptr;
    ASSERT_EQ(CfFile::createOnIo(io, 2, &file, 0), cfOk);
    CfStorage* root = nullptr;
    CfFile::rootStorage(file, &root);
    auto put = [&](const std::u16string& name, const Bytes& data) {
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::createStream(root, name, &s), cfOk);
        uint32_t n = static_cast<uint32_t>(data.size());
        ASSERT_EQ(CfStream::write(s, data.data(), &n), cfOk);
        ASSERT_EQ(CfStream::close(s), cfOk);
    };
    auto readAll = [&](CfStream* s) {
        Bytes got(8192);
        uint32_t n = static_cast<uint32_t>(got.size());
        CfStream::seek(s, 0, 0);
        const CfResult rc = CfStream::read(s, got.data(), &n);
        got.resize(rc == cfOk ? n : 0);
        return got;
    };
    const Bytes first = pattern(100, 1);
    put(u"first", first);  // two mini sectors: the mini stream is one regular sector
    CfStream* held = nullptr;
    ASSERT_EQ(CfStorage::openStream(root, u"first", &held), cfOk);
    EXPECT_EQ(readAll(held), first);
    std::map<std::u16string, Bytes> more;
    for (int i = 0; i < 6; ++i) {
        const std::u16string name = u"more" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        more[name] = pattern(600 + 300 * static_cast<size_t>(i), 2 + static_cast<uint32_t>(i));
        put(name, more[name]);  // ten mini sectors and more each: the mini stream grows every time
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::openStream(root, name, &s), cfOk);
        EXPECT_EQ(readAll(s), more[name]) << i;
        ASSERT_EQ(CfStream::close(s), cfOk);
        if (i == 2) {
            ASSERT_EQ(CfStream::close(held), cfOk);
            held = nullptr;
        }
    }
    for (const auto& [name, data] : more) {
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::openStream(root, name, &s), cfOk);
        EXPECT_EQ(readAll(s), data);
        ASSERT_EQ(CfStream::close(s), cfOk);
    }
    ASSERT_EQ(CfFile::close(file), cfOk);
    std::map<std::string, Bytes> read = readBack(io->data);
    EXPECT_EQ(read["first"], first);
    EXPECT_EQ(read["more5"], more[u"more5"]);
    delete io;
}

TEST(CfWriter, PositionsPastTheEndAndOverwrites) {
    MemoryIo* io = newMemoryIo();
    CfFile* file = nullptr;
    ASSERT_EQ(CfFile::createOnIo(io, 2, &file, 0), cfOk);
    CfStorage* root = nullptr;
    CfFile::rootStorage(file, &root);
    // One byte at 1000 of an empty stream: 1000 zeros before it.
    CfStream* gap = nullptr;
    ASSERT_EQ(CfStorage::createStream(root, u"gap", &gap), cfOk);
    ASSERT_EQ(CfStream::seek(gap, 1000, 0), cfOk);
    uint32_t one = 1;
    const uint8_t x = 0x5A;
    ASSERT_EQ(CfStream::write(gap, &x, &one), cfOk);
    // A partial overwrite keeps the rest of the sector; a read sees what was written.
    CfStream* over = nullptr;
    Bytes data = pattern(6000, 3);
    ASSERT_EQ(CfStorage::createStream(root, u"over", &over), cfOk);
    uint32_t n = 6000;
    ASSERT_EQ(CfStream::write(over, data.data(), &n), cfOk);
    ASSERT_EQ(CfStream::seek(over, 600, 0), cfOk);
    const Bytes patch = pattern(10, 4);
    n = 10;
    ASSERT_EQ(CfStream::write(over, patch.data(), &n), cfOk);
    std::copy(patch.begin(), patch.end(), data.begin() + 600);
    ASSERT_EQ(CfStream::seek(over, 590, 0), cfOk);
    uint8_t window[30];
    uint32_t got = 30;
    ASSERT_EQ(CfStream::read(over, window, &got), cfOk);
    EXPECT_TRUE(std::equal(window, window + 30, data.begin() + 590));
    ASSERT_EQ(CfFile::close(file), cfOk);
    std::map<std::string, Bytes> read = readBack(io->data);
    Bytes expectedGap(1001, 0);
    expectedGap[1000] = 0x5A;
    EXPECT_EQ(read["gap"], expectedGap);
    EXPECT_EQ(read["over"], data);
    delete io;
}

TEST(CfWriter, LargeFatsGetDifatSectorsAndStreamsCrossTheCutOff) {
    // 8 MB in 512-byte sectors needs some 130 FAT sectors: 109 in the header, the rest in DIFAT
    // sectors at the end, the last one's link ENDOFCHAIN.
    for (uint32_t hint : {0u, 4096u}) {
        SCOPED_TRACE(hint);
        TempDir dir;
        const fs::path path = dir.path / "large.cfb";
        Expected tree;
        tree.streams["below"] = pattern(4095, 1);
        tree.streams["at"] = pattern(4096, 2);
        tree.streams["eight"] = pattern(8u << 20, 3);
        {
            OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::createNativeFile(path.string(), hint);
            ASSERT_TRUE(root);
            writeTree(root, tree);
        }
        EXPECT_EQ(OdDgOle2StoragePortableImpl::lastCloseResult(), cfOk);
        const Bytes b = readAll(path);
        if (hint == 0) {
            const uint32_t fats = le32(b, 44), difats = le32(b, 72);
            EXPECT_GT(fats, 109u);
            ASSERT_GE(difats, 1u);
            uint32_t d = le32(b, 68);
            for (uint32_t i = 1; i < difats; ++i) d = le32(b, (d + 1) * 512 + 508);
            EXPECT_EQ(le32(b, (d + 1) * 512 + 508), kEnd);
            EXPECT_EQ(parse(b).fat[d], kDifMark);
        }
        const Parsed p = parse(b);
        for (const auto& e : p.entries) {
            if (e.name == u"below") {
                EXPECT_EQ(p.chain(e.start, p.miniFat).size(), 64u);
            }
        }
        EXPECT_EQ(outsideReaders(path, tree), 0);
        OdDgOle2StoragePtr back = OdDgOle2StoragePortableImpl::openNativeFile(path.string());
        std::map<std::string, Bytes> read;
        readTree(back, "", &read);
        EXPECT_EQ(read, tree.streams);
    }
}

// A file whose table stops writing after `budget` bytes: some step fails, says which, and the
// file's close reports it; nothing leaks.
TEST(CfWriter, FailingTableNamesTheStep) {
    // What the file writes, in order: the header (512), 39 whole sectors of "big" while it is
    // written, then at close "small"'s sector, the mini stream's sector (zeros, then the mini
    // sector in it), "big"'s last sector, the directory, the mini FAT, the FAT and the header.
    struct Case {
        uint64_t budget;
        bool setSizeFails;
        const char* step;
    };
    const uint64_t big = 512 + 39 * 512;
    const Case cases[] = {
        {0, false, "writing the header"},
        {511, false, "writing the header"},
        {512 + 100, false, "writing stream data"},
        {big + 100, false, "writing stream data"},
        {big + 512, false, "moving a small stream into the mini stream"},
        {big + 2 * 512 + 100, false, "moving a small stream into the mini stream"},
        {big + 3 * 512 + 100, false, "writing stream data"},
        {big + 4 * 512 + 100, false, "writing the directory"},
        {big + 5 * 512 + 100, false, "writing the mini FAT"},
        {big + 6 * 512 + 100, false, "writing the FAT"},
        {big + 7 * 512 + 100, false, "writing the header"},
        {UINT64_MAX, true, "setting the file's size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        MemoryIo* io = newMemoryIo();
        io->budget = c.budget;
        io->failSetSize = c.setSizeFails;
        CfFile* file = nullptr;
        CfResult rc = CfFile::createOnIo(io, 2, &file, 0);
        std::string step = rc == cfOk ? "" : cfLastWriteStep();
        if (rc == cfOk) {
            CfStorage* root = nullptr;
            CfFile::rootStorage(file, &root);
            CfStorage* sub = nullptr;
            CfStream* big = nullptr;
            CfStream* small = nullptr;
            EXPECT_EQ(CfStorage::createStorage(root, u"storage", &sub), cfOk);
            EXPECT_EQ(CfStorage::createStream(sub, u"big", &big), cfOk);
            EXPECT_EQ(CfStorage::createStream(root, u"small", &small), cfOk);
            const Bytes data = pattern(20000, 1);
            uint32_t n = 20000;
            rc = CfStream::write(big, data.data(), &n);
            if (rc != cfOk) step = cfLastWriteStep();
            n = 50;
            if (CfStream::write(small, data.data(), &n) != cfOk && step.empty()) step = cfLastWriteStep();
            const CfResult closed = CfFile::close(file);
            if (step.empty()) step = cfLastWriteStep();
            EXPECT_NE(closed, cfOk);
        }
        EXPECT_EQ(step, c.step);
        delete io;
    }
}

// One write fails while a stream is finished by its wrapper's release, which has no result to
// give: the file's close reports the step and writes nothing back (a stream saved empty, or a
// small one left half moved with a regular chain under a mini size). Writes: the header (0),
// then for 5000 bytes nine whole sectors (1-9) and at the release the last (10); for 50 bytes
// at the release its sector (1), the mini stream's sector of zeros (2) and the mini sector (3).
TEST(CfWriter, AStreamThatLostDataAtItsReleaseFailsTheClose) {
    struct Case {
        size_t bytes;
        int64_t failWrite;
        const char* step;
    };
    const Case cases[] = {
        {5000, 10, "writing stream data"},
        {50, 1, "writing stream data"},
        {50, 3, "moving a small stream into the mini stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failWrite);
        std::unique_ptr<MemoryIo> io(newMemoryIo());
        io->failWrite = c.failWrite;
        OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::createOnIo(io.get(), 0);
        ASSERT_TRUE(root);
        const Bytes data = pattern(c.bytes, 5);
        {
            OdDgOle2StoragePtr sub = root->createStorage(u"sub");
            OdDgOle2StreamPtr s = sub->createStream(u"data");
            s->write(data.data(), static_cast<OdUInt32>(data.size()));
        }
        const int64_t writesBeforeClose = io->writes;
        EXPECT_EQ(static_cast<OdDgOle2StoragePortableImpl*>(root.get())->closeFile(), cfIoError);
        EXPECT_STREQ(cfLastWriteStep(), c.step);
        EXPECT_EQ(io->writes, writesBeforeClose);  // no directory, no tables, no header
    }
}

// A refused call leaves its step behind; a later call that fails while it flushes the stream
// being written names its own.
TEST(CfWriter, EachCallThatFlushesNamesItsOwnStep) {
    const std::vector<std::pair<const char*, std::function<CfResult(CfStorage*, CfStream*)>>> calls = {
        {"stream close", [](CfStorage*, CfStream* s) { return CfStream::close(s); }},
        {"storage close", [](CfStorage* sub, CfStream*) { return CfStorage::close(sub); }},
        {"seek", [](CfStorage*, CfStream* s) { return CfStream::seek(s, 0, 0); }},
        {"read",
         [](CfStorage*, CfStream* s) {
             uint8_t b[4];
             uint32_t n = 4;
             return CfStream::read(s, b, &n);
         }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        std::unique_ptr<MemoryIo> io(newMemoryIo());
        io->failWrite = 1;  // the first after the header: the stream's sector
        CfFile* file = nullptr;
        ASSERT_EQ(CfFile::createOnIo(io.get(), 2, &file, 0), cfOk);
        CfStorage* root = nullptr;
        CfFile::rootStorage(file, &root);
        CfStorage* sub = nullptr;
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::createStorage(root, u"sub", &sub), cfOk);
        ASSERT_EQ(CfStorage::createStream(sub, u"data", &s), cfOk);
        uint32_t n = 10;
        ASSERT_EQ(CfStream::write(s, "0123456789", &n), cfOk);
        CfStream* refused = nullptr;
        EXPECT_NE(CfStorage::createStream(sub, u"", &refused), cfOk);
        EXPECT_EQ(call(sub, s), cfIoError);
        EXPECT_STREQ(cfLastWriteStep(), "writing stream data");
        EXPECT_EQ(CfFile::close(file), cfIoError);
    }
}

// Free entries padding the directory are all zeros but their colour and links (start sector 0,
// no times), and the root has no creation time: the bytes as the format has them.
TEST(CfWriter, FreeEntriesAndUnsetTimesAreZero) {
    std::unique_ptr<MemoryIo> io(newMemoryIo());
    CfFile* file = nullptr;
    ASSERT_EQ(CfFile::createOnIo(io.get(), 2, &file, 0), cfOk);
    CfStorage* root = nullptr;
    CfFile::rootStorage(file, &root);
    CfStream* s = nullptr;
    ASSERT_EQ(CfStorage::createStream(root, u"one", &s), cfOk);
    ASSERT_EQ(CfFile::close(file), cfOk);
    const Bytes& b = io->data;
    const size_t dir = (le32(b, 48) + 1) * 512ull;
    auto le64 = [&](size_t at) { return static_cast<uint64_t>(le32(b, at + 4)) << 32 | le32(b, at); };
    EXPECT_EQ(le64(dir + 100), 0u);             // the root's creation time
    EXPECT_GT(le64(dir + 128 + 100), 0u);       // the stream's own times are kept
    EXPECT_EQ(le32(b, dir + 128 + 116), kEnd);  // an empty stream has no chain
    for (size_t i = 2; i < 4; ++i) {
        SCOPED_TRACE(i);
        const size_t at = dir + 128 * i;
        EXPECT_EQ(le32(b, at + 68), kFree);
        EXPECT_EQ(le32(b, at + 116), 0u);
        EXPECT_EQ(le64(at + 100), 0u);
        EXPECT_EQ(le64(at + 108), 0u);
    }
}

// Saving over a file keeps its permissions.
TEST(CfWriter, SavingOverAFileKeepsItsMode) {
    TempDir dir;
    const fs::path target = dir.path / "private.dgn";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    CfFile* file = nullptr;
    ASSERT_EQ(CfFile::create(target.string(), 2, &file, 0), cfOk);
    ASSERT_EQ(CfFile::close(file), cfOk);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readAll(target).size() % 512, 0u);
}

// A kit stream holding older bytes: a refused create leaves them whole; a made file replaces
// them and the stream ends where the file does.
TEST(CfWriter, CreateOnStreamChecksBeforeItTouchesTheStream) {
    OdSmartPtr<OdMemoryStream> stream = OdMemoryStream::createNew();
    const Bytes old(100000, 0xAB);
    stream->putBytes(old.data(), static_cast<OdUInt32>(old.size()));
    EXPECT_FALSE(OdDgOle2StoragePortableImpl::createOnStream(stream, 3000));
    EXPECT_EQ(OdDgOle2StoragePortableImpl::lastOpenResult(), cfInvalidArgument);
    EXPECT_EQ(stream->length(), old.size());

    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::createOnStream(stream, 0);
    ASSERT_TRUE(root);
    const Bytes data = pattern(6000, 3);
    root->createStream(u"s")->write(data.data(), static_cast<OdUInt32>(data.size()));
    EXPECT_EQ(static_cast<OdDgOle2StoragePortableImpl*>(root.get())->closeFile(), cfOk);
    EXPECT_LT(stream->length(), old.size());
    Bytes bytes(static_cast<size_t>(stream->length()));
    stream->seek(0, cadkit::kSeekBegin);
    stream->getBytes(bytes.data(), static_cast<OdUInt32>(bytes.size()));
    EXPECT_EQ(readBack(bytes)["s"], data);
}

TEST(CfWriter, DestinationsThatAreNoRegularFileAreRefused) {
    TempDir dir;
    const fs::path target = dir.path / "target.dgn";
    std::ofstream(target) << "keep me";
    const fs::path link = dir.path / "link.dgn";
    fs::create_symlink(target, link);
    const fs::path folder = dir.path / "folder.dgn";
    fs::create_directory(folder);
    // No system path here: a broken check would replace it.
    const fs::path fifo = dir.path / "fifo.dgn";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        const char* what;
    };
    const Case cases[] = {
        {link, "a link"},
        {folder, "a folder"},
        {fifo, "a FIFO"},
        {dir.path / "no such folder" / "x.dgn", "a missing folder"},
        {"/proc/cfw-test.dgn", "a folder nothing can be created in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(OdDgOle2StoragePortableImpl::createNativeFile(c.path.string()));
        EXPECT_NE(OdDgOle2StoragePortableImpl::lastOpenResult(), cfOk);
        EXPECT_STRNE(cfLastWriteStep(), "");
    }
    // The link still names the old file, untouched, and nothing else was left behind.
    EXPECT_TRUE(fs::is_symlink(link));
    std::string kept;
    std::getline(std::ifstream(target), kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 4);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The disk fills up (a file size limit in a child process): the save fails at a named step and
// leaves neither the file nor its temporary file. Once in a stream's data, once in the directory
// of a million entries.
TEST(CfWriter, FullDiskLeavesNoFile) {
    for (bool entries : {false, true}) {
        SCOPED_TRACE(entries);
        TempDir dir;
        const fs::path path = dir.path / "full.dgn";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            CfFile* file = nullptr;
            if (CfFile::create(path.string(), 2, &file, 0) != cfOk) ::_exit(10);
            CfStorage* root = nullptr;
            CfFile::rootStorage(file, &root);
            CfResult wrote = cfOk;
            std::string step;
            if (entries) {
                for (int i = 0; i < 1000000; ++i) {
                    CfStream* s = nullptr;
                    const std::string name = std::to_string(i);
                    if (CfStorage::createStream(root, std::u16string(name.begin(), name.end()), &s) != cfOk)
                        ::_exit(12);
                    CfStream::close(s);
                }
            } else {
                CfStream* s = nullptr;
                CfStorage::createStream(root, u"big", &s);
                const Bytes data = pattern(400000, 1);
                uint32_t n = static_cast<uint32_t>(data.size());
                wrote = CfStream::write(s, data.data(), &n);
                step = cfLastWriteStep();
            }
            const CfResult closed = CfFile::close(file);
            if (entries) step = cfLastWriteStep();
            const bool failedRight = entries ? closed != cfOk && step == "writing the directory"
                                             : wrote != cfOk && step == "writing stream data" && closed != cfOk;
            ::_exit(failedRight ? 0 : 11);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

TEST(CfWriter, AMillionDirectoryEntries) {
    // A million empty streams under one storage: the tree stays balanced (insertion in
    // logarithmic time), the directory takes 250,000 sectors, and a table that fails while it is
    // written says so. Under a sanitizer a tenth of them: the same balancing and a directory of
    // 25,000 sectors; the release run writes the million.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kEntries = 100000;
#else
    constexpr int kEntries = 1000000;
#endif
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        MemoryIo* io = newMemoryIo();
        CfFile* file = nullptr;
        ASSERT_EQ(CfFile::createOnIo(io, 1, &file, 0), cfOk);
        CfStorage* root = nullptr;
        CfFile::rootStorage(file, &root);
        CfStorage* many = nullptr;
        ASSERT_EQ(CfStorage::createStorage(root, u"many", &many), cfOk);
        char16_t name[16];
        for (int i = 0; i < kEntries; ++i) {
            int len = 0;
            for (int v = i; len == 0 || v; v /= 10) name[len++] = static_cast<char16_t>(u'0' + v % 10);
            CfStream* s = nullptr;
            ASSERT_EQ(CfStorage::createStream(many, std::u16string(name, len), &s), cfOk);
            ASSERT_EQ(CfStream::close(s), cfOk);
        }
        if (failing) io->budget = 512 + 50 * 512;
        const CfResult rc = CfFile::close(file);
        if (failing) {
            EXPECT_EQ(rc, cfIoError);
            EXPECT_STREQ(cfLastWriteStep(), "writing the directory");
        } else {
            ASSERT_EQ(rc, cfOk);
            const Parsed p = parse(io->data);
            ASSERT_GE(p.entries.size(), size_t{kEntries} + 2);
            size_t count = 0;
            std::string why;
            blackHeight(p, p.entries[1].child, nullptr, nullptr, &count, &why);
            EXPECT_EQ(count, size_t{kEntries});
            EXPECT_EQ(why, "");
        }
        delete io;
    }
}

// A file of 512-byte sectors ends at 2 GiB; one of 4096-byte sectors goes on (a table that keeps
// no data, since only the tables' places matter here).
TEST(CfWriter, TwoGigabytesEndA512ByteSectorFile) {
    for (uint32_t hint : {0u, 4096u}) {
        SCOPED_TRACE(hint);
        MemoryIo* io = newMemoryIo();
        io->write = [](CfIoFunctions* t, const void*, size_t size, size_t count) -> size_t {
            MemoryIo* m = mem(t);
            m->position += static_cast<int64_t>(size * count);
            return count;
        };
        io->read = [](CfIoFunctions*, void* b, size_t size, size_t count) -> size_t {
            std::memset(b, 0, size * count);
            return count;
        };
        io->setSize = [](CfIoFunctions*, uint64_t) -> int { return 0; };
        CfFile* file = nullptr;
        ASSERT_EQ(CfFile::createOnIo(io, 1, &file, hint), cfOk);
        CfStorage* root = nullptr;
        CfFile::rootStorage(file, &root);
        CfStream* s = nullptr;
        ASSERT_EQ(CfStorage::createStream(root, u"huge", &s), cfOk);
        const Bytes chunk(1u << 24, 0x11);
        CfResult rc = cfOk;
        for (int i = 0; i < 129 && rc == cfOk; ++i) {
            uint32_t n = static_cast<uint32_t>(chunk.size());
            rc = CfStream::write(s, chunk.data(), &n);
        }
        if (hint == 0) {
            EXPECT_EQ(rc, cfRefused);
            EXPECT_NE(std::string(cfLastWriteStep()).find("2 GiB"), std::string::npos);
        } else {
            EXPECT_EQ(rc, cfOk);
        }
        CfFile::close(file);
        delete io;
    }
}

// Past 2 GiB with 4096-byte sectors the save succeeds and olefile follows the stream's chain to
// its last byte. The table leaves all-zero sectors as holes, so the file takes a few megabytes
// of disk whatever its length.
TEST(CfWriter, A4096ByteSectorFileGoesPast2GiB) {
    TempDir dir;
    const fs::path path = dir.path / "big.cfb";
    struct SparseIo : CfIoFunctions {
        int fd = -1;
        int64_t position = 0;
        int64_t length = 0;  // the file's, holes at its end included
    } io;
    io.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(io.fd, 0);
    io.read = [](CfIoFunctions* t, void* b, size_t size, size_t count) -> size_t {
        auto* s = static_cast<SparseIo*>(t);
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(size * count, std::max<int64_t>(s->length - s->position, 0)));
        const ssize_t n = ::pread(s->fd, b, want, s->position);
        if (n < 0) return 0;
        std::memset(static_cast<uint8_t*>(b) + n, 0, want - static_cast<size_t>(n));
        s->position += static_cast<int64_t>(want);
        return want / size;
    };
    io.write = [](CfIoFunctions* t, const void* b, size_t size, size_t count) -> size_t {
        auto* s = static_cast<SparseIo*>(t);
        const auto* p = static_cast<const uint8_t*>(b);
        const size_t n = size * count;
        if (!std::all_of(p, p + n, [](uint8_t v) { return v == 0; }) &&
            ::pwrite(s->fd, p, n, s->position) != static_cast<ssize_t>(n))
            return 0;
        s->position += static_cast<int64_t>(n);
        s->length = std::max(s->length, s->position);
        return count;
    };
    io.close = [](CfIoFunctions*) -> int { return 0; };
    io.seek = [](CfIoFunctions* t, int64_t offset, int origin) -> int {
        if (origin != 0 || offset < 0) return -1;
        static_cast<SparseIo*>(t)->position = offset;
        return 0;
    };
    io.tell = [](CfIoFunctions* t) -> int64_t { return static_cast<SparseIo*>(t)->position; };
    io.setSize = [](CfIoFunctions* t, uint64_t size) -> int {
        static_cast<SparseIo*>(t)->length = static_cast<int64_t>(size);
        return ::ftruncate(static_cast<SparseIo*>(t)->fd, static_cast<off_t>(size));
    };

    CfFile* file = nullptr;
    ASSERT_EQ(CfFile::createOnIo(&io, 2, &file, 4096), cfOk);
    CfStorage* root = nullptr;
    CfFile::rootStorage(file, &root);
    CfStream* s = nullptr;
    ASSERT_EQ(CfStorage::createStream(root, u"huge", &s), cfOk);
    const uint64_t size = (2ull << 30) + 3 * 4096 + 100;
    const Bytes head = pattern(16, 21), tail = pattern(16, 22), zeros(1u << 24, 0);
    uint32_t n = 16;
    ASSERT_EQ(CfStream::write(s, head.data(), &n), cfOk);
    for (uint64_t left = size - 32; left > 0;) {
        n = static_cast<uint32_t>(std::min<uint64_t>(left, zeros.size()));
        ASSERT_EQ(CfStream::write(s, zeros.data(), &n), cfOk);
        left -= n;
    }
    n = 16;
    ASSERT_EQ(CfStream::write(s, tail.data(), &n), cfOk);
    ASSERT_EQ(CfFile::close(file), cfOk);
    struct stat st {};
    ASSERT_EQ(::fstat(io.fd, &st), 0);
    ::close(io.fd);
    EXPECT_GT(static_cast<uint64_t>(st.st_size), size);
    if (static_cast<uint64_t>(st.st_blocks) * 512 > (256u << 20)) GTEST_SKIP() << "the file system keeps no holes";

    auto hex = [](const Bytes& b) {
        std::string out;
        char two[3];
        for (uint8_t v : b) std::snprintf(two, sizeof two, "%02x", v), out += two;
        return out;
    };
    const std::string cmd = "/usr/bin/python3 '" QVX_SOURCE_DIR "/cad/dgn/file/cf_writer_test.py' --big '" +
                            path.string() + "' huge " + std::to_string(size) + " " + hex(head) + " " + hex(tail);
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);

    // Our reader too, from a place near the end.
    ASSERT_EQ(CfFile::openForReading(path.string(), 0, &file), cfOk);
    CfFile::rootStorage(file, &root);
    ASSERT_EQ(CfStorage::openStream(root, u"huge", &s), cfOk);
    ASSERT_EQ(CfStream::seek(s, static_cast<int64_t>(size - 16), 0), cfOk);
    Bytes back(16);
    n = 16;
    EXPECT_EQ(CfStream::read(s, back.data(), &n), cfOk);
    EXPECT_EQ(back, tail);
    CfFile::close(file);
}

TEST(CfWriter, WrappersOnAKitStream) {
    OdSmartPtr<OdMemoryStream> stream = OdMemoryStream::createNew();
    const Bytes data = pattern(5000, 11);
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::createOnStream(stream);
    ASSERT_TRUE(root);
    auto* impl = static_cast<OdDgOle2StoragePortableImpl*>(root.get());
    {
        OdDgOle2StreamPtr s = root->createStream(u"Dgn~S");
        ASSERT_TRUE(s);
        s->write(data.data(), static_cast<OdUInt32>(data.size()));
        EXPECT_EQ(s->size(), 5000u);  // what was written, before the entry gets it at close
        EXPECT_FALSE(root->createStream(u"dgn~s"));
        // Closing the file under an open stream would leave the stream's object dangling.
        EXPECT_EQ(impl->closeFile(), cfInvalidArgument);
    }
    EXPECT_EQ(impl->closeFile(), cfOk);
    EXPECT_EQ(stream->length() % 512, 0u);
    stream->seek(0, cadkit::kSeekBegin);
    OdDgOle2StoragePtr back = OdDgOle2StoragePortableImpl::openOnStream(stream);
    ASSERT_TRUE(back);
    OdDgOle2StreamPtr s = back->openStream(u"DGN~S");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name(), OdString(u"Dgn~S"));
    Bytes read(s->size());
    s->read(read.data(), static_cast<OdUInt32>(read.size()));
    EXPECT_EQ(read, data);
    // A stream of a file opened for reading refuses writes, naming the step.
    try {
        s->write(data.data(), 1);
        ADD_FAILURE() << "wrote into a file opened for reading";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eInvalidInput);
        EXPECT_NE(e.description().toUtf8().find("writing stream data"), std::string::npos);
    }
}

}  // namespace

namespace {

// The writer's files as seeds of the compound-file fuzzer: written where CFB_WRITER_SEEDS names
// (fuzz/cfb/make_corpus.py sets it), else into a temporary folder; each must open again.
TEST(CfWriter, FuzzSeeds) {
    TempDir temp;
    const char* where = std::getenv("CFB_WRITER_SEEDS");
    const fs::path dir = where && *where ? fs::path(where) : temp.path;
    fs::create_directories(dir);
    struct Seed {
        const char* name;
        uint32_t hint;
        Expected tree;
    };
    Expected small;
    small.storages = {"Dgn-Md", "Dgn-Md/#000000"};
    for (size_t n : {0, 1, 64, 100, 600, 4095, 4096, 5000})
        small.streams["Dgn-Md/#000000/s" + std::to_string(n)] = pattern(n, static_cast<uint32_t>(n));
    small.streams["Dgn~H"] = pattern(300, 1);
    Expected wide;
    for (int i = 0; i < 200; ++i) wide.streams["n" + std::to_string(i * 7919 % 1000)] = pattern(i % 7 * 40, 2);
    const Seed seeds[] = {{"writer_v3.cfb", 0, small}, {"writer_v4.cfb", 4096, small}, {"writer_wide.cfb", 0, wide}};
    for (const Seed& s : seeds) {
        const fs::path path = dir / s.name;
        {
            OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::createNativeFile(path.string(), s.hint);
            ASSERT_TRUE(root);
            writeTree(root, s.tree);
        }
        OdDgOle2StoragePtr back = OdDgOle2StoragePortableImpl::openNativeFile(path.string());
        ASSERT_TRUE(back) << s.name;
        std::map<std::string, Bytes> read;
        readTree(back, "", &read);
        EXPECT_EQ(read, s.tree.streams) << s.name;
    }
}

}  // namespace

namespace {

bool copyable(OdDgOle2Storage* storage) {
    std::vector<std::u16string> names;
    for (OdRxIteratorPtr it = storage->newIterator(); !it->done(); it->next()) {
        OdRxObjectPtr child = it->object();
        if (auto* sub = dynamic_cast<OdDgOle2Storage*>(child.get())) {
            names.push_back(dgn::toU16(sub->name()));
            if (!copyable(sub)) return false;
        } else if (auto* stream = dynamic_cast<OdDgOle2Stream*>(child.get())) {
            names.push_back(dgn::toU16(stream->name()));
            Bytes b(stream->size());
            try {
                if (!b.empty()) stream->read(b.data(), static_cast<OdUInt32>(b.size()));
            } catch (const OdError&) {
                return false;
            }
        } else {
            return false;
        }
    }
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j)
            if (cfb::namesMatch(names[i], names[j])) return false;
    return true;
}

void copyTree(OdDgOle2Storage* from, OdDgOle2Storage* to) {
    for (OdRxIteratorPtr it = from->newIterator(); !it->done(); it->next()) {
        OdRxObjectPtr child = it->object();
        if (auto* sub = dynamic_cast<OdDgOle2Storage*>(child.get())) {
            OdDgOle2StoragePtr made = to->createStorage(sub->name());
            ASSERT_TRUE(made) << sub->name().toUtf8();
            copyTree(sub, made);
            continue;
        }
        auto* s = dynamic_cast<OdDgOle2Stream*>(child.get());
        ASSERT_TRUE(s);
        Bytes b(s->size());
        if (!b.empty()) s->read(b.data(), static_cast<OdUInt32>(b.size()));
        OdDgOle2StreamPtr made = to->createStream(s->name());
        ASSERT_TRUE(made) << s->name().toUtf8();
        made->write(b.data(), static_cast<OdUInt32>(b.size()));
    }
}

// Every sound design of the fixture generator (made by gsf and libgsf's writer), copied storage
// by storage and stream by stream: olefile finds the same tree and the same bytes in the copy.
TEST(CfWriter, GeneratedDesignsCopyEntryForEntry) {
    auto* env = const_cast<dgn::testing::DgnEnvironment*>(static_cast<const dgn::testing::DgnEnvironment*>(kEnv));
    const std::string designs = dgn::testing::generateV8Designs(*env);
    ASSERT_FALSE(designs.empty());
    TempDir dir;
    int copied = 0;
    for (const auto& entry : fs::directory_iterator(designs)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name[0] == '.') continue;
        OdDgOle2StoragePtr source = OdDgOle2StoragePortableImpl::openNativeFile(entry.path().string());
        if (!source) continue;  // the corrupt ones and the V7 files
        // Damaged inside (a child that cannot be opened, a stream that cannot be read whole), or
        // holding names that differ only in case, which a new file refuses: not an input to copy.
        if (!copyable(source)) continue;
        SCOPED_TRACE(name);
        const Bytes head = readAll(entry.path());
        const fs::path copy = dir.path / name;
        {
            OdDgOle2StoragePtr target =
                OdDgOle2StoragePortableImpl::createNativeFile(copy.string(), le16(head, 30) == 12 ? 4096 : 0);
            ASSERT_TRUE(target);
            copyTree(source, target);
        }
        ASSERT_EQ(OdDgOle2StoragePortableImpl::lastCloseResult(), cfOk);
        const std::string cmd = "/usr/bin/python3 '" QVX_SOURCE_DIR "/cad/dgn/file/cf_writer_test.py' --copy '" +
                                entry.path().string() + "' '" + copy.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        ++copied;
    }
    std::printf("%d generator designs copied and read the same in olefile\n", copied);
    EXPECT_GT(copied, 40);
}

}  // namespace
