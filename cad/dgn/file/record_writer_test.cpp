// The element record writer and the element chunk's header: records packed by hand are read into
// elements, written again through writeRecord and read back; the word counts are checked against
// the bytes actually written.
#include <gtest/gtest.h>

#include <cstring>

#include "cadkit/gi_color.h"
#include "elements/element_record.h"
#include "elements/linkage_bytes_test.h"
#include "file/chunks.h"
#include "file/record_writer.h"
#include "module/element_records.h"
#include "tables/cm_color.h"
#include "testing/dgn_test_host.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
using namespace dgn::testing;

// An element's parts as the record writer asks for them.
struct ElementParts : dgn::RecordParts {
    OdDgElementImpl* impl;
    explicit ElementParts(const OdDgElement* e) : impl(e->impl()) {}
    void writeHeaderPart(OdDgFiler* f) override { impl->writeHeader(f); }
    void writeDataPart(OdDgFiler* f) override { impl->writeData(f); }
    void writeLinkagePart(OdDgFiler* f) override { impl->writeLinkageData(f); }
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override {
        impl->setRecordSize(linkageOffset, recordSize);
    }
};

Bytes written(dgn::RecordParts& parts, size_t lead = 0) {
    OdMemoryStreamPtr stream = OdMemoryStream::createNew();
    const Bytes before(lead, 0xEE);
    if (lead) stream->putBytes(before.data(), static_cast<OdUInt32>(lead));
    OdSmartPtr<OdDgFileFiler> filer = OdDgFileFiler::createFor(stream);
    dgn::writeRecord(filer, parts);
    EXPECT_EQ(filer->tell(), stream->length());  // left at the record's end
    Bytes out(stream->length() - lead);
    stream->seek(static_cast<OdInt64>(lead), cadkit::kSeekBegin);
    stream->getBytes(out.data(), static_cast<OdUInt32>(out.size()));
    return out;
}

OdUInt32 word(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<OdUInt32>(b[at + 3]) << 24;
}

// A header of 36 bytes with its two word counts, a body and linkages of given lengths.
struct FakeParts : dgn::RecordParts {
    size_t body, linkages;
    OdUInt64 linkageOffset = 0, recordSize = 0;
    int headerWrites = 0;
    FakeParts(size_t b, size_t l) : body(b), linkages(l) {}
    void writeHeaderPart(OdDgFiler* f) override {
        ++headerWrites;
        f->writeInt32(0);
        f->writeInt16(3);
        f->writeInt16(0);
        f->writeInt32(static_cast<OdInt32>(recordSize ? (recordSize - 4) / 2 : 0xAAAA));
        f->writeInt32(static_cast<OdInt32>(linkageOffset ? (linkageOffset - 4) / 2 : 0xBBBB));
        for (int i = 0; i < 5; ++i) f->writeInt32(0x11111111);
    }
    void writeDataPart(OdDgFiler* f) override {
        for (size_t i = 0; i < body; ++i) f->writeInt8(0x22);
    }
    void writeLinkagePart(OdDgFiler* f) override {
        for (size_t i = 0; i < linkages; ++i) f->writeInt8(0x33);
    }
    void prepareHeaderForWrite(OdUInt64 lo, OdUInt64 rs) override { linkageOffset = lo, recordSize = rs; }
};

TEST(RecordWriter, WordCountsFollowTheBytesWritten) {
    struct Case {
        size_t body, linkages;
        OdUInt32 words, index;  // computed from the byte layout by hand
        size_t size;
    };
    const Case cases[] = {
        {4, 0, 18, 18, 40},                                          // no linkages: both counts equal
        {3, 0, 18, 18, 40},                                          // an odd body is padded to a whole word
        {4, 8, 22, 18, 48}, {5, 8, 23, 19, 50}, {4, 3, 20, 18, 44},  // an odd linkage area too
        {0, 0, 16, 16, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body * 100 + c.linkages);
        FakeParts parts(c.body, c.linkages);
        const Bytes r = written(parts, 10);  // not at offset 0: lengths are from the record's start
        EXPECT_EQ(r.size(), c.size);
        EXPECT_EQ(word(r, 8), c.words);
        EXPECT_EQ(word(r, 12), c.index);
        EXPECT_EQ(parts.headerWrites, 2);
        EXPECT_EQ(4 + 2 * word(r, 8), r.size());
    }
}

TEST(RecordWriter, ElementsReadBackEqual) {
    // Records packed by hand: a 2D line, the same with linkages (a user-data one and the string
    // linkage "abc"), and a type without a class, which a proxy keeps whole.
    auto record = [](OdInt16 type, OdUInt16 flags, const Bytes& body, const Bytes& linkages) {
        Bytes r;
        put(r, 0, 4);
        put(r, static_cast<OdUInt16>(type), 2);
        put(r, flags, 2);
        put(r, 0, 8);
        put(r, 64, 4);
        put(r, 0x1234, 8);
        put(r, 0x4276000000000000ull, 8);
        if (flags & 0x1000) {
            put(r, 7, 4);
            put(r, 0, 4);
            put(r, 0, 2);
            put(r, 0, 2);
            put(r, 0, 4);
            put(r, 2, 4);
            put(r, 3, 4);
            for (OdInt64 v : {-5, 10, 0, 100, 200, 0}) put(r, static_cast<OdUInt64>(v), 8);
        }
        r = r + body;
        const OdUInt32 index = static_cast<OdUInt32>((r.size() - 4) / 2);
        r = r + linkages;
        const OdUInt32 words = static_cast<OdUInt32>((r.size() - 4) / 2);
        for (int i = 0; i < 4; ++i)
            r[8 + i] = static_cast<OdUInt8>(words >> (8 * i)), r[12 + i] = static_cast<OdUInt8>(index >> (8 * i));
        return r;
    };
    const Bytes abc{0x0B, 0x10, 0xD2, 0x56, 1, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0xFD, 0x61, 0, 0x62, 0, 0x63, 0, 0, 0, 0, 0};
    const Bytes cases[] = {
        record(3, 0x1000, Bytes(32, 0x21), {}),
        record(3, 0x1000, Bytes(32, 0x21), userLinkage(4000, 8) + abc),
        record(120, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}),
    };
    for (const Bytes& r : cases) {
        OdDgElementPtr e = dgn::loadElementRecord(r.data(), r.size());
        ASSERT_TRUE(e);
        ElementParts parts(e);
        const Bytes out = written(parts, 6);
        EXPECT_EQ(out, bytesOf(dgn::normalizedRecord(r.data(), static_cast<OdUInt32>(r.size()))));
        EXPECT_EQ(4 + 2 * word(out, 8), out.size());
        // What the reader makes of the record written is the element again.
        OdDgElementPtr back = dgn::loadElementRecord(out.data(), out.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->isA(), e->isA());
        EXPECT_EQ(bytesOf(dgn::writeElementRecord(back)), out);
    }
}

TEST(ElementChunkHeader, NumberFromTheName) {
    struct Case {
        const char16_t* name;
        OdUInt32 number;
        bool refused;
    };
    const Case cases[] = {
        {u"$12", 12, false},       {u"$abc", 0, false},  {u"$", 0, false},
        {u"$7x9", 7, false},       {u"$ 42", 42, false}, {u"$4294967295", 0xFFFFFFFFu, false},
        {u"$4294967296", 0, true},  // the 2^32nd chunk's name: no 32-bit number holds it
        {u"$-3", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OdString(c.name).toUtf8());
        OdDgElementChunkPtr chunk = OdDgElementChunk::createObject(c.name);
        if (c.refused) {
            EXPECT_EQ(errorCode([&] { chunk->initializeHeader(); }), eInvalidInput);
            continue;
        }
        chunk->initializeHeader();
        ASSERT_EQ(chunk->size(), 16u);
        const Bytes b(chunk->data(), chunk->data() + 16);
        EXPECT_EQ(word(b, 0), 0u);
        EXPECT_EQ(word(b, 4), 2u);
        EXPECT_EQ(word(b, 8), c.number);
        EXPECT_EQ(word(b, 12), 0u);
    }
}

TEST(ElementChunkHeader, ColourValueOrder) {
    // By the 32-bit value as unsigned.
    auto colour = [](OdUInt32 value) {
        OdDgCmColor c;
        c.setColor(value);
        return c;
    };
    struct Case {
        OdUInt32 a, b;
        bool less;
    };
    const Case cases[] = {
        {0xC2000001u, 0xC2000002u, true},  {0xC2000002u, 0xC2000001u, false}, {0xC2000001u, 0xC2000001u, false},
        {0xC20000FFu, 0xC2000100u, true},  {0xC2FFFFFFu, 0xC7000000u, true},  {0xC7000005u, 0xC2FFFFFFu, false},
        {0xC7000005u, 0xC7000004u, false}, {0xC0000000u, 0xC2000000u, true},
    };
    for (const Case& c : cases) {
        const OdDgCmColor a = colour(c.a), b = colour(c.b);
        ASSERT_EQ(a.color(), c.a);
        ASSERT_EQ(b.color(), c.b);
        EXPECT_EQ(isColorValueLess(a, b), c.less) << std::hex << a.color() << " " << b.color();
    }
}

}  // namespace
