// Streams as the DGN readers and writers use them: memory streams of every page size they ask
// for, flat streams over a caller's buffer, and file streams from the system services.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>

#include "cadkit/rx_init.h"
#include "cadkit/stream_bytes.h"
#include "cadkit/system_services.h"

namespace stdfs = std::filesystem;

namespace {

std::vector<OdUInt8> pattern(std::size_t n, unsigned seed = 7) {
    std::vector<OdUInt8> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<OdUInt8>((i * 131 + seed) % 251);
    return v;
}

OdResult codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const OdError& e) {
        return e.code();
    }
    return eOk;
}

class TempRoot {
public:
    TempRoot() {
        std::string p = (stdfs::temp_directory_path() / "qvx-cadkit-io-XXXXXX").string();
        if (!::mkdtemp(p.data())) throw std::runtime_error("mkdtemp");
        path_ = p;
    }
    ~TempRoot() { stdfs::remove_all(path_); }
    const stdfs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    stdfs::path path_;
};

std::vector<OdUInt8> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Maker {
    const char* name;
    std::function<OdStreamBufPtr(const TempRoot&)> make;
};

void PrintTo(const Maker& m, std::ostream* os) { *os << m.name; }

class Streams : public ::testing::TestWithParam<Maker> {};

}  // namespace

// One road through a growable stream: writes across pages (and across the file window), reads at
// and past the end, seeks from the end, overwrites, truncation and copying.
TEST_P(Streams, ReadWriteSeekAndTheEnd) {
    cadkit::initialize();
    TempRoot root;
    cadkit::FileAccessScope scope({root.path().string()});
    OdStreamBufPtr s = GetParam().make(root);
    ASSERT_FALSE(s.isNull());
    EXPECT_TRUE(s->isKindOf(OdStreamBuf::desc()));

    const auto data = pattern(70000);  // more than the file window, many pages of each size
    s->putBytes(data.data(), 3000);
    s->putByte(data[3000]);
    s->putBytes(data.data() + 3001, static_cast<OdUInt32>(data.size() - 3001));
    EXPECT_EQ(s->length(), data.size());
    EXPECT_EQ(s->tell(), data.size());
    EXPECT_TRUE(s->isEof());

    // At the end: nothing is read and the position stays.
    OdUInt8 probe[4] = {1, 2, 3, 4};
    EXPECT_EQ(codeOf([&] { s->getByte(); }), eEndOfFile);
    EXPECT_EQ(s->tell(), data.size());
    // Across the end: the same, and the caller's buffer is untouched.
    EXPECT_EQ(s->seek(-2, cadkit::kSeekEnd), data.size() - 2);
    EXPECT_EQ(codeOf([&] { s->getBytes(probe, 4); }), eEndOfFile);
    EXPECT_EQ(s->tell(), data.size() - 2);
    EXPECT_EQ(probe[0], 1);
    s->getBytes(probe, 2);
    EXPECT_EQ(probe[0], data[data.size() - 2]);
    EXPECT_EQ(probe[1], data[data.size() - 1]);

    // Seeks outside [0, length] are refused where they stand.
    s->seek(100, cadkit::kSeekBegin);
    EXPECT_EQ(codeOf([&] { s->seek(1, cadkit::kSeekEnd); }), eEndOfFile);
    EXPECT_EQ(codeOf([&] { s->seek(-101, cadkit::kSeekCurrent); }), eEndOfFile);
    EXPECT_EQ(codeOf([&] { s->seek(INT64_MIN, cadkit::kSeekEnd); }), eEndOfFile);
    EXPECT_EQ(codeOf([&] { s->seek(INT64_MAX, cadkit::kSeekCurrent); }), eEndOfFile);
    EXPECT_EQ(s->tell(), 100u);

    // Whole contents back, then an overwrite inside that spans page and window borders.
    s->rewind();
    std::vector<OdUInt8> back(data.size());
    s->getBytes(back.data(), static_cast<OdUInt32>(back.size()));
    EXPECT_EQ(back, data);
    const auto patch = pattern(5000, 99);
    s->seek(64 * 1024 - 2500, cadkit::kSeekBegin);
    s->putBytes(patch.data(), static_cast<OdUInt32>(patch.size()));
    auto expected = data;
    std::copy(patch.begin(), patch.end(), expected.begin() + (64 * 1024 - 2500));
    s->seek(-static_cast<OdInt64>(expected.size()), cadkit::kSeekEnd);
    s->getBytes(back.data(), static_cast<OdUInt32>(back.size()));
    EXPECT_EQ(back, expected);

    // Truncation at the position, then growth again.
    s->seek(1500, cadkit::kSeekBegin);
    s->truncate();
    EXPECT_EQ(s->length(), 1500u);
    EXPECT_EQ(codeOf([&] { s->seek(1501, cadkit::kSeekBegin); }), eEndOfFile);
    s->putByte(0xAB);
    s->seek(1499, cadkit::kSeekBegin);
    EXPECT_EQ(s->getByte(), expected[1499]);
    EXPECT_EQ(s->getByte(), 0xAB);

    // copyDataTo appends a range at the destination's position.
    OdMemoryStreamPtr copy = OdMemoryStream::createNew(256);
    copy->putByte(0x11);
    s->copyDataTo(copy, 10, 1010);
    EXPECT_EQ(copy->length(), 1001u);
    EXPECT_EQ(s->tell(), 1010u);
    copy->seek(1, cadkit::kSeekBegin);
    std::vector<OdUInt8> part(1000);
    copy->getBytes(part.data(), 1000);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + 10));
    EXPECT_EQ(codeOf([&] { s->copyDataTo(copy, 0, 5000); }), eEndOfFile);
    s.release();
    cadkit::uninitialize();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Streams,
    ::testing::Values(
        Maker{"Memory256", [](const TempRoot&) { return OdStreamBufPtr(OdMemoryStream::createNew(256)); }},
        Maker{"Memory1024", [](const TempRoot&) { return OdStreamBufPtr(OdMemoryStream::createNew()); }},
        Maker{"Memory2048", [](const TempRoot&) { return OdStreamBufPtr(OdMemoryStream::createNew(2048)); }},
        Maker{"File",
              [](const TempRoot& root) {
                  return cadkit::systemServices().createFile(OdString::fromUtf8(root.file("s.bin")),
                                                             cadkit::kFileRead | cadkit::kFileWrite, 0x40,
                                                             cadkit::kCreateAlways);
              }}),
    [](const ::testing::TestParamInfo<Maker>& info) { return std::string(info.param.name); });

TEST(FlatMemStream, WrapsTheCallersBufferAndNeverPassesItsEnd) {
    std::vector<OdUInt8> buffer = pattern(16);
    const auto original = buffer;
    OdFlatMemStreamPtr s = OdFlatMemStream::createNew(buffer.data(), 10, 4);
    EXPECT_EQ(s->data(), buffer.data());  // not a copy
    EXPECT_EQ(s->length(), 10u);
    EXPECT_EQ(s->tell(), 4u);

    s->putBytes("\xAA\xBB", 2);
    EXPECT_EQ(buffer[4], 0xAA);
    EXPECT_EQ(buffer[5], 0xBB);

    // Beyond the size (the buffer's last 6 bytes are outside the stream): nothing changes.
    const auto before = buffer;
    EXPECT_EQ(codeOf([&] { s->putBytes("123456", 5); }), eEndOfFile);
    EXPECT_EQ(s->tell(), 6u);
    EXPECT_EQ(buffer, before);
    s->seek(0, cadkit::kSeekEnd);
    EXPECT_EQ(codeOf([&] { s->putByte(1); }), eEndOfFile);
    EXPECT_EQ(codeOf([&] { s->getByte(); }), eEndOfFile);
    EXPECT_EQ(codeOf([&] { s->truncate(); }), eNotApplicable);
    EXPECT_EQ(buffer[10], original[10]);

    s->seek(-3, cadkit::kSeekEnd);
    OdUInt8 three[3];
    s->getBytes(three, 3);
    EXPECT_TRUE(std::equal(three, three + 3, buffer.begin() + 7));
    EXPECT_EQ(codeOf([&] { OdFlatMemStream::createNew(buffer.data(), 4, 5); }), eInvalidInput);
    EXPECT_EQ(codeOf([&] { OdMemoryStream::createNew(0); }), eInvalidInput);
}

// The little-endian helpers: the bytes of each width least significant first, read back whole, and a
// value cut by the end of the stream throws 46 with the position where it was.
TEST(StreamBytes, LittleEndianWidthsAndTheEnd) {
    struct Row {
        int width;
        OdUInt64 value;
        std::vector<OdUInt8> bytes;
    };
    const Row rows[] = {
        {2, 0xA1B2u, {0xB2, 0xA1}},
        {4, 0x8123'4567u, {0x67, 0x45, 0x23, 0x81}},
        {8, 0xF011'2233'4455'6677ull, {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xF0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        OdMemoryStreamPtr s = OdMemoryStream::createNew(256);
        if (row.width == 2) cadkit::writeLe16(s.get(), OdUInt16(row.value));
        if (row.width == 4) cadkit::writeLe32(s.get(), OdUInt32(row.value));
        if (row.width == 8) cadkit::writeLe64(s.get(), row.value);
        ASSERT_EQ(s->length(), OdUInt64(row.width));
        std::vector<OdUInt8> written(row.bytes.size());
        s->rewind();
        s->getBytes(written.data(), OdUInt32(written.size()));
        EXPECT_EQ(written, row.bytes);

        s->rewind();
        const OdUInt64 back = row.width == 2   ? cadkit::readLe16(s.get())
                              : row.width == 4 ? cadkit::readLe32(s.get())
                                               : cadkit::readLe64(s.get());
        EXPECT_EQ(back, row.value);

        s->seek(1, cadkit::kSeekBegin);
        const OdResult cut = codeOf([&] {
            if (row.width == 2) cadkit::readLe16(s.get());
            if (row.width == 4) cadkit::readLe32(s.get());
            if (row.width == 8) cadkit::readLe64(s.get());
        });
        EXPECT_EQ(cut, eEndOfFile);
        EXPECT_EQ(s->tell(), 1u);
    }
}

TEST(FileStream, WritesReachTheFileAndFailuresAreReported) {
    TempRoot root;
    cadkit::FileAccessScope scope({root.path().string()});
    auto& sys = cadkit::systemServices();
    const OdString name = OdString::fromUtf8(root.file("out.dgn"));
    const auto data = pattern(200000);
    {
        OdStreamBufPtr out = sys.createFile(name, cadkit::kFileWrite, 0, cadkit::kCreateAlways);
        EXPECT_EQ(out->getShareMode(), 0u);
        for (std::size_t at = 0; at < data.size(); at += 1000) out->putBytes(data.data() + at, 1000);
        out->seek(10, cadkit::kSeekBegin);
        out->putBytes("\x01\x02", 2);  // a back-patch, as the V7 writer does
    }
    auto expected = data;
    expected[10] = 1;
    expected[11] = 2;
    EXPECT_EQ(fileBytes(root.file("out.dgn")), expected);  // the file as another reader sees it
    EXPECT_EQ(sys.fileSize(u"out.dgn"), static_cast<OdInt64>(data.size()));

    // A read-only stream refuses writes; creation without write access is a caller error.
    OdStreamBufPtr in = sys.createFile(name);
    EXPECT_EQ(in->fileName(), name);
    EXPECT_EQ(codeOf([&] { in->putByte(0); }), eFileWriteError);
    EXPECT_EQ(codeOf([&] { in->truncate(); }), eFileWriteError);
    EXPECT_EQ(codeOf([&] { sys.createFile(name, cadkit::kFileRead, 0, cadkit::kCreateAlways); }), eInvalidInput);
    EXPECT_EQ(codeOf([&] { sys.createFile(u"missing.dgn"); }), eFileNotFound);
    EXPECT_EQ(codeOf([&] { sys.createFile(name, cadkit::kFileWrite, 0, cadkit::kCreateNew); }), eFileNotFound);

    // A write the file system refuses (the file-size limit) throws 49.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    OdStreamBufPtr big = sys.createFile(u"big.bin", cadkit::kFileWrite, 0, cadkit::kCreateAlways);
    const OdResult code = codeOf([&] { big->putBytes(data.data(), static_cast<OdUInt32>(data.size())); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, eFileWriteError);
}
