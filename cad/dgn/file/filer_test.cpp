// Byte layouts of linkage header words, the element filers and X-attribute sets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "file/filer.h"
#include "file/xattribute_set.h"
#include "cadkit/rx_init.h"

namespace {

// Copies the whole stream from its start, wherever its position was, and leaves the position at
// the end. A test that goes on to read through a filer on the same stream has to rewind first.
std::vector<OdUInt8> bytesOf(OdStreamBuf* s) {
    std::vector<OdUInt8> out(static_cast<size_t>(s->length()));
    s->seek(0, cadkit::kSeekBegin);
    if (!out.empty()) s->getBytes(out.data(), static_cast<OdUInt32>(out.size()));
    return out;
}

// The position is put back to 0 after the fill, since putBytes leaves it behind the last byte and
// a reader would start there.
OdSmartPtr<OdMemoryStream> streamOf(const std::vector<OdUInt8>& bytes) {
    auto s = OdMemoryStream::createNew(256);
    if (!bytes.empty()) s->putBytes(bytes.data(), static_cast<OdUInt32>(bytes.size()));
    s->seek(0, cadkit::kSeekBegin);
    return s;
}

// Least significant byte first on any host, because it shifts rather than copies memory: 0x1234
// gives 34 12 and six zeros.
std::vector<OdUInt8> le64(OdUInt64 v) {
    std::vector<OdUInt8> b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<OdUInt8>(v >> (8 * i));
    return b;
}

// Sizes are counted in 2-byte words. The plain form stores the word count less one, after rounding
// up to 8 bytes: 10 bytes become 16, which is 8 words, stored as 7. From 256 bytes on, the scaled
// form stores a mantissa and an exponent with no "less one", using the smallest exponent from 1 up
// whose rounded-up mantissa fits a byte: 70000 bytes are 35000 words, 137 << 8 is 35072 words, so
// 70144 bytes are read back.
TEST(LinkageHeader, SizeForms) {
    struct Case {
        OdUInt32 size;
        OdUInt32 sizeByte;
        OdUInt32 exponent;
        bool scaled;
        OdUInt32 readBack;
    } cases[] = {
        {8, 3, 0, false, 8},          {10, 7, 0, false, 16},      {16, 7, 0, false, 16},
        {255, 127, 0, false, 256},    {256, 64, 1, true, 256},    {257, 65, 1, true, 260},
        {1020, 255, 1, true, 1020},   {1021, 128, 2, true, 1024}, {1024, 128, 2, true, 1024},
        {70000, 137, 8, true, 70144},
    };
    for (const Case& c : cases) {
        OdDgAttributeLinkageHeader h(0x56D2, c.size);
        const OdUInt32 w = h.getWord();
        // The low byte holds the count or mantissa and bits 8 to 11 the exponent; the primary id
        // sits in the upper 16 bits, so no size may disturb it.
        EXPECT_EQ(w & 0xFF, c.sizeByte) << c.size;
        EXPECT_EQ((w >> 8) & 0xF, c.exponent) << c.size;
        EXPECT_EQ(h.isSizeScaled(), c.scaled) << c.size;
        EXPECT_EQ(h.getLinkageSize(), c.readBack) << c.size;
        EXPECT_EQ(h.getPrimaryId(), 0x56D2);
        EXPECT_FALSE(h.isModified());
        EXPECT_FALSE(h.isHighFlagSet());
    }
}

TEST(LinkageHeader, WordsAndFlags) {
    OdDgAttributeLinkageHeader h;
    // Bit 0x1000 is the user-data flag, and size byte 3 means (3 + 1) * 2 = 8 bytes.
    h.setWord(0x56D21003u);  // user data, word form, size byte 3
    EXPECT_EQ(h.getLinkageSize(), 8u);
    EXPECT_EQ(h.getPrimaryId(), 0x56D2);
    h.setWord(0x56D2007Fu);  // no user-data flag: always 8 bytes, id 0
    EXPECT_EQ(h.getLinkageSize(), 8u);
    EXPECT_EQ(h.getPrimaryId(), 0);
    // Without the user-data flag a size has nowhere to go: asking for 100 bytes clears the 0x7F in
    // the size byte instead of encoding 100.
    h.setLinkageSize(100);
    EXPECT_EQ(h.getWord() & 0xFF, 0u);
    // Bit 0x4000 picks the scaled form. Its mantissa is taken as it is, so 0 means 0 bytes, where
    // the plain form would add one word.
    h.setWord(0x00015000u);  // exponent form, mantissa 0
    EXPECT_EQ(h.getLinkageSize(), 0u);
    // 22226 is 0x56D2 in decimal, the id used above.
    OdDgAttributeLinkageHeader u(22226, 16);
    u.setModified(true);
    u.setHighFlag(true);
    EXPECT_EQ(u.getWord() & 0xA000u, 0xA000u);
    // Id 0 also takes the user-data flag away, so the size falls back to the fixed 8 bytes
    // although 16 were asked for; the modified flag is independent and stays.
    u.setPrimaryId(0);
    EXPECT_FALSE(u.isUserData());
    EXPECT_EQ(u.getLinkageSize(), 8u);
    EXPECT_TRUE(u.isModified());
}

// Writing and reading treat reals differently: the writer stores any bit pattern, while the reader
// turns NaN, infinities and subnormals into 0.0. The values are written in one run and read back
// in the same order, so each read also checks that the one before it took the right number of
// bytes.
TEST(FileFiler, RealsHandlesAndQuaternions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double sub = std::numeric_limits<double>::denorm_min();
    auto s = OdMemoryStream::createNew(256);
    auto filer = OdDgFileFiler::createFor(s);
    for (double v : {1.5, nan, inf, -inf, sub, -0.0}) filer->writeDouble(v);
    // A handle goes out most significant byte first, as the memcmp at offset 48, behind the six
    // reals, shows.
    filer->writeHandle(OdDbHandle(0x0102030405060708ull));
    // The first quaternion has a NaN as its last part. It reads as 0, which leaves all four parts
    // zero, and an all-zero quaternion comes back as the identity.
    for (double v : {0.0, 0.0, 0.0, nan}) filer->writeDouble(v);
    for (double v : {0.5, 0.0, 0.0, 0.0}) filer->writeDouble(v);
    const std::vector<OdUInt8> bytes = bytesOf(s);
    EXPECT_EQ(std::memcmp(bytes.data() + 48, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
    EXPECT_EQ(bytes.size(), 48u + 8 + 64);
    // Writing keeps the bits: NaN stays NaN in the stream.
    OdUInt64 bits;
    // Offset 8 is the second real, the NaN. An exponent field of all ones shows that it was not
    // replaced on the way out.
    std::memcpy(&bits, bytes.data() + 8, 8);
    EXPECT_EQ((bits >> 52) & 0x7FF, 0x7FFu);

    filer->rewind();
    EXPECT_EQ(filer->readDouble(), 1.5);
    // NaN, both infinities, the subnormal and -0.0, in that order. The comparison holds for either
    // sign of zero, so it says nothing about the sign of the last one.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(filer->readDouble(), 0.0);
    EXPECT_EQ(static_cast<OdUInt64>(filer->readHandle()), 0x0102030405060708ull);
    const OdDgQuaternion identity = filer->readQuaternion();
    EXPECT_EQ(identity.w, 1.0);
    EXPECT_EQ(identity.z, 0.0);
    // The part stored first is w: this quaternion was written as 0.5, 0, 0, 0.
    EXPECT_EQ(filer->readQuaternion().w, 0.5);
    EXPECT_EQ(filer->filerType(), 0);
    EXPECT_EQ(filer->isA(), OdDgFiler::desc());
    // This filer carries plain handles but no typed object ids, so the id calls throw instead of
    // reading or writing something.
    EXPECT_THROW(filer->readSoftOwnerId(), OdError);
    EXPECT_THROW(filer->writeHardPointerId(nullptr), OdError);
    EXPECT_THROW(filer->readInt32(), OdError);  // past the end: the stream's error
}

// The bytes hold three strings with leftovers behind their terminators: an ANSI one at 0, a wide
// one at 4 and another ANSI one at 10. They show that a given length decides how far the position
// moves, while the first zero decides where the text ends.
TEST(FileFiler, Strings) {
    auto s = streamOf({0x41, 0x42, 0x00, 0x43, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x41, 0x42, 0x00, 0x43, 0x44});
    auto filer = OdDgFileFiler::createFor(s);
    // Length -1 means read up to the terminator, which is consumed too: two letters and the zero
    // leave the position at 3, before the stray 0x43.
    EXPECT_EQ(filer->readAnsiString(-1), OdAnsiString("AB"));
    EXPECT_EQ(filer->tell(), 3u);
    filer->seek(4, cadkit::kSeekBegin);
    // The length of a wide string is in bytes: 6 bytes are three units, 'A', 0 and 'B'. The text
    // stops at the zero unit, yet all 6 bytes are consumed.
    EXPECT_EQ(filer->readWideString(6), OdString(u"A"));
    EXPECT_EQ(filer->tell(), 10u);
    EXPECT_EQ(filer->readAnsiString(4), OdAnsiString("AB"));
    EXPECT_EQ(filer->readWideString(0), OdString());
    EXPECT_THROW(filer->readWideString(1000), OdError);  // more than the stream holds

    auto out = OdMemoryStream::createNew(256);
    auto writer = OdDgFileFiler::createFor(out);
    writer->writeWideString(OdString(u"A\u00e9"));
    writer->writeAnsiString(OdAnsiString("xy"));
    writer->writeWideString(OdString());
    // Neither a length nor a terminator is written, so the wide string takes 4 bytes, the ANSI one
    // 2 and the empty one none. A reader has to know the lengths from elsewhere.
    EXPECT_EQ(bytesOf(out), (std::vector<OdUInt8>{0x41, 0x00, 0xE9, 0x00, 'x', 'y'}));
}

// One variant keeps every point as three reals in the stream and the other as two, whatever
// dimension the caller uses. Code written for one dimension can thus work on elements of the
// other.
TEST(FileFiler, TwoAndThreeDimensionalVariants) {
    auto s = OdMemoryStream::createNew(256);
    auto widen = OdDg2dTo3dFiler::createFor(s);
    widen->writePoint2d(OdGePoint2d(1, 2));
    widen->writePoint3d(OdGePoint3d(3, 4, 5));
    // Both points take 24 bytes; the 2D one gains a zero z, checked at bytes 16 to 23.
    EXPECT_EQ(s->length(), 48u);
    std::vector<OdUInt8> bytes = bytesOf(s);
    EXPECT_EQ(std::vector<OdUInt8>(bytes.begin() + 16, bytes.begin() + 24), std::vector<OdUInt8>(8, 0));
    widen->rewind();
    const OdGePoint2d p = widen->readPoint2d();
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.y, 2.0);
    // Reading a 2D point skips the stored z as well, otherwise the next read would begin in the
    // middle of this point.
    EXPECT_EQ(widen->tell(), 24u);
    EXPECT_EQ(widen->filerType(), 10);

    auto t = OdMemoryStream::createNew(256);
    auto narrow = OdDg3dTo2dFiler::createFor(t);
    narrow->writePoint3d(OdGePoint3d(1, 2, 3));
    narrow->writeVector3d(OdGeVector3d(4, 5, 6));
    // Two reals for each of the two values: the z of 3 and the z of 6 are dropped and cannot be
    // recovered.
    EXPECT_EQ(t->length(), 32u);
    narrow->rewind();
    const OdGePoint3d q = narrow->readPoint3d();
    EXPECT_EQ(q.z, 0.0);
    // x is 4 only if the point before it took 16 bytes and not 24.
    EXPECT_EQ(narrow->readVector3d().x, 4.0);
    EXPECT_EQ(narrow->filerType(), 11);
    EXPECT_EQ(OdDgCopyFiler::createFor(t)->filerType(), 1);
}

class XAttributeSet : public ::testing::Test {};

// A set is four 32-bit words, an 8-byte handle and then a window whose length L is the second
// word. The window starts with the record count, so an empty set has L = 4 and takes 16 + 8 + 4 =
// 28 bytes.
TEST_F(XAttributeSet, StoredLayout) {
    OdDgXAttributeSetPtr empty = OdDgXAttributeSet::createObject();
    auto s = OdMemoryStream::createNew(256);
    empty->writeTo(s);
    std::vector<OdUInt8> expected = {0x1B, 0xA1, 0, 0, 4, 0, 0, 0, 0xAA, 0, 0, 0, 0, 0, 0, 0};
    for (OdUInt8 b : le64(0)) expected.push_back(b);
    expected.insert(expected.end(), 4, 0);
    EXPECT_EQ(bytesOf(s), expected);  // 28 bytes, L = 4

    // header0 7, L 28 (25 needed + 3 spare), header2 8, header3 9, handle 0x1234, one record of
    // handler 3, id 4, size word 0x80000005, reserved 6; then a marker after the window.
    std::vector<OdUInt8> stored = {7, 0, 0, 0, 28, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0};
    for (OdUInt8 b : le64(0x1234)) stored.push_back(b);
    for (int b : std::initializer_list<int>{1,    0, 0, 0, 3, 0,   0,   0,   4,   0,   0, 0, 5, 0, 0,
                                            0x80, 6, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0})
        stored.push_back(static_cast<OdUInt8>(b));
    stored.push_back(0xEE);
    auto in = streamOf(stored);
    OdDgXAttributeSetPtr set = OdDgXAttributeSet::createObject();
    set->readFrom(in);
    // The reader stops at the end of the window, 52, and not behind the record at 24 + 4 + 16 + 5
    // = 49. What follows in the stream is found through L alone.
    EXPECT_EQ(in->tell(), 24u + 28);
    EXPECT_EQ(set->elementHandle, 0x1234u);
    ASSERT_EQ(set->records.size(), 1);
    // The top bit of the size word is the flag and the other bits are the data length, so
    // 0x80000005 means flagged with 5 bytes.
    EXPECT_TRUE(set->records[0].flag);
    EXPECT_EQ(set->records[0].xAttrData.size(), 5);
    EXPECT_EQ(set->records[0].reserved, 6u);
    auto out = OdMemoryStream::createNew(256);
    set->writeTo(out);
    std::vector<OdUInt8> again = bytesOf(out);
    // Written back with the same words and the window's spare bytes after the record.
    EXPECT_EQ(again, std::vector<OdUInt8>(stored.begin(), stored.begin() + 24 + 28));
}

TEST_F(XAttributeSet, BytesAfterTheRecordsGoBackAfterThem) {
    const auto le32 = [](std::vector<OdUInt8>& to, OdUInt32 v) {
        for (int i = 0; i < 4; ++i) to.push_back(static_cast<OdUInt8>(v >> (8 * i)));
    };
    // A window of the record count, records of the given data lengths and then `after`.
    const auto window = [&](const std::vector<OdUInt32>& lengths, const std::vector<OdUInt8>& after) {
        // The window is put together first because its length has to stand in the header in front
        // of it.
        std::vector<OdUInt8> body;
        le32(body, static_cast<OdUInt32>(lengths.size()));
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            // A record header is four words: handler, id, size and reserved. Record i gets handler
            // 0x5000 + i and id i, which lets the changed set below be compared with a freshly
            // built window.
            for (OdUInt32 v : {OdUInt32(0x5000 + i), OdUInt32(i), lengths[i], 0u}) le32(body, v);
            body.insert(body.end(), lengths[i], static_cast<OdUInt8>('a' + i));
        }
        body.insert(body.end(), after.begin(), after.end());
        std::vector<OdUInt8> set;
        // The length covers the count, the records and the bytes after them. For data lengths 2
        // and 5 and 5 bytes after, it is 4 + 18 + 21 + 5 = 48.
        for (OdUInt32 v : {0xA11Bu, static_cast<OdUInt32>(body.size()), 0xAAu, 0u}) le32(set, v);
        for (OdUInt8 b : le64(0x77)) set.push_back(b);
        set.insert(set.end(), body.begin(), body.end());
        return set;
    };
    const struct Case {
        const char* name;
        std::vector<OdUInt32> lengths;
        std::vector<OdUInt8> after;
    } cases[] = {
        {"no records, nothing after", {}, {}},
        {"a window of exactly the records", {3, 0}, {}},
        {"bytes after the records", {2, 5}, {0xDE, 0xAD, 0xBE, 0xEF, 0x01}},
        {"bytes after no records", {}, {9, 8, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<OdUInt8> stored = window(c.lengths, c.after);
        std::vector<OdUInt8> withNext = stored;
        withNext.push_back(0xEE);  // the next set's first byte stays unread
        auto in = streamOf(withNext);
        OdDgXAttributeSetPtr set = OdDgXAttributeSet::createObject();
        set->readFrom(in);
        EXPECT_EQ(in->tell(), stored.size());
        ASSERT_EQ(set->records.size(), c.lengths.size());
        EXPECT_EQ(std::vector<OdUInt8>(set->afterRecords.begin(), set->afterRecords.end()), c.after);
        auto out = OdMemoryStream::createNew(256);
        set->writeTo(out);
        EXPECT_EQ(bytesOf(out), stored);

        // Records that change keep what followed them, after the new last record.
        OdDgXAttributeSet::Record other;
        // No id is set here: with both old handlers gone addRecord gives id 0, just what
        // window({4}) builds for its first record.
        other.handlerId = 0x5000;
        other.xAttrData.resize(4, static_cast<OdUInt8>('a'));
        // Both removals have to come before the add, as the new record uses handler 0x5000 and
        // would be removed too. A handler that is not in the set is no error, which the cases
        // without records rely on.
        set->removeByHandler(0x5000);
        set->removeByHandler(0x5001);
        set->addRecord(other);
        auto changed = OdMemoryStream::createNew(256);
        set->writeTo(changed);
        EXPECT_EQ(bytesOf(changed), window({4}, c.after));
    }
}

// Each case breaks one length rule and has to end in eInvalidRecord. The stream holds the 24-byte
// head, the count and one record header, so 20 bytes of window are there unless `past` adds more.
TEST_F(XAttributeSet, HostileWindowsThrowBeforeAllocating) {
    struct Case {
        OdUInt32 window;
        OdUInt32 count;
        OdUInt32 sizeWord;
        // Only the last case needs it: a window of 36 has to lie within the stream, or it would be
        // refused for the same reason as the first case. The count and the first header use 20 and
        // its data the other 16, leaving 0 for the second header.
        OdUInt32 past = 0;  // bytes after the record header, in the stream
    } cases[] = {
        {400, 0, 0},          // window past the data
        {2, 0, 0},            // window too short for the count
        {20, 0x7FFFFFFF, 0},  // count no window could hold
        {20, 1, 0x7FFFFFF0},  // data past the window
        {36, 2, 16, 40},      // the first record's data leaves no room for the second's header
    };
    for (const Case& c : cases) {
        std::vector<OdUInt8> stored = {0x1B, 0xA1, 0, 0};
        for (int i = 0; i < 4; ++i) stored.push_back(static_cast<OdUInt8>(c.window >> (8 * i)));
        // Zeros fill the other two header words and the handle, so that the window starts at byte
        // 24.
        stored.resize(24, 0);
        for (OdUInt32 v : {c.count, 1u, 1u, c.sizeWord, 0u})
            for (int i = 0; i < 4; ++i) stored.push_back(static_cast<OdUInt8>(v >> (8 * i)));
        stored.resize(stored.size() + c.past, 0);
        auto in = streamOf(stored);
        OdDgXAttributeSetPtr set = OdDgXAttributeSet::createObject();
        try {
            set->readFrom(in);
            ADD_FAILURE() << "read " << c.window << " " << c.count;
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eInvalidRecord) << c.window << " " << c.count;
        }
    }
}

// A record added without an id gets the one after the highest id its own handler has in the set,
// or 0 when the handler has none.
TEST_F(XAttributeSet, IdsAndRemoval) {
    OdDgXAttributeSetPtr set = OdDgXAttributeSet::createObject();
    OdDgXAttributeSet::Record r;
    r.handlerId = 7;
    // Adding the same r again gives 0, 1 and 2, so the chosen id goes into the stored record and r
    // itself stays without one.
    for (int i = 0; i < 3; ++i) set->addRecord(r);
    EXPECT_EQ(set->records[0].xAttrId, 0u);
    EXPECT_EQ(set->records[2].xAttrId, 2u);

    OdDgXAttributeSetPtr read = OdDgXAttributeSet::createObject();
    OdDgXAttributeSet::Record ten = r;
    ten.xAttrId = 10;
    read->addRecord(ten);  // a given id is kept
    OdDgXAttributeSet::Record nine;
    nine.handlerId = 9;
    nine.xAttrId = 4;
    read->addRecord(nine);
    read->addRecord(r);
    // One past handler 7's highest id, 10. The id 4 of handler 9 plays no part, as ids are counted
    // per handler.
    EXPECT_EQ(read->records[2].xAttrId, 11u);
    read->removeByHandler(7);
    ASSERT_EQ(read->records.size(), 1);
    EXPECT_EQ(read->records[0].handlerId, 9u);
    // Ids are not remembered after a removal: with no record of handler 7 left, counting starts at
    // 0 again.
    read->addRecord(r);
    EXPECT_EQ(read->records[1].xAttrId, 0u);
}

}  // namespace
