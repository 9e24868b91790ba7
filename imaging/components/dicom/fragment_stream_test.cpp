// Encapsulated pixel data in memory streams: the fragment stream read and sought across
// fragments, the offset table's entries and limits, the fragment scan, the JPEG start search, and
// tables or items that point outside the data.
#include "fragment_stream.h"

#include <cstring>
#include <string>
#include <vector>

#include "med_testing.h"

namespace {

using namespace med;
using med_test::Bound;
using med_test::MemStream;
using med_test::recorded;

using bytes = std::vector<uint8_t>;

void put32(bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// An item (FFFE,E000) holding value, or with a length of its own.
void item(bytes& b, const bytes& value, int64_t length = -1) {
    b.insert(b.end(), {0xFE, 0xFF, 0x00, 0xE0});
    put32(b, length < 0 ? static_cast<uint32_t>(value.size()) : static_cast<uint32_t>(length));
    b.insert(b.end(), value.begin(), value.end());
}
void delimiter(bytes& b) {
    b.insert(b.end(), {0xFE, 0xFF, 0xDD, 0xE0});
    put32(b, 0);
}
bytes filled(size_t n, uint8_t first) {
    bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}
bytes table(std::initializer_list<uint32_t> entries) {
    bytes t;
    for (uint32_t e : entries) put32(t, e);
    return t;
}

using FragmentStream = Bound;

TEST_F(FragmentStream, ReadsAndSeeksAcrossFragments) {
    // Fragments of 8 and 20 bytes at offsets 10 and 30 of a 64-byte stream, an empty one between.
    MemStream s(filled(64, 0));
    FragmentedStreamReader* r = nullptr;
    ASSERT_EQ(FragStream_create(s.io(), &r), 0);
    EXPECT_EQ(FragStream_fragment_add(r, 10, 8), 0);
    EXPECT_EQ(FragStream_fragment_add(r, 50, 0), 0);
    EXPECT_EQ(FragStream_fragment_add(r, 30, 20), 0);
    EXPECT_EQ(FragStream_seek(r, 6, 0), 6);
    uint8_t out[40] = {};
    ASSERT_EQ(FragStream_read(r, out, 10), 10);
    const uint8_t want[10] = {16, 17, 30, 31, 32, 33, 34, 35, 36, 37};
    EXPECT_EQ(std::memcmp(out, want, 10), 0);
    EXPECT_EQ(FragStream_seek(r, -4, 2), 24);
    EXPECT_EQ(FragStream_seek(r, 0, 1), 24);
    // The end of the last fragment ends the read.
    ASSERT_EQ(FragStream_read(r, out, 40), 4);
    EXPECT_EQ(out[0], 46);
    EXPECT_EQ(FragStream_read(r, out, 40), 0);
    // Back to the start: the whole logical stream in pieces of 3.
    FragStream_seek(r, 0, 0);
    bytes all;
    for (int32_t n; (n = FragStream_read(r, out, 3)) > 0;) all.insert(all.end(), out, out + n);
    bytes expected = filled(8, 10);
    const bytes second = filled(20, 30);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(med_test::error_codes(), std::vector<int64_t>{});
    FragStream_free(r);
}

TEST_F(FragmentStream, RefusesWhatItCannotRead) {
    EXPECT_EQ(FragStream_fragment_add(nullptr, 0, 1), 1);
    EXPECT_TRUE(recorded(-4880));
    KR_error_clear();
    uint8_t b[4];
    EXPECT_EQ(FragStream_read(nullptr, b, 4), 0);
    EXPECT_EQ(FragStream_seek(nullptr, 0, 0), 0);
    EXPECT_TRUE(recorded(-4880));
    KR_error_clear();
    EXPECT_NE(FragStream_create(nullptr, nullptr), 0);
    EXPECT_TRUE(recorded(-401));
    KR_error_clear();
    MemStream s(filled(8, 0));
    FragmentedStreamReader* r = nullptr;
    ASSERT_EQ(FragStream_create(s.io(), &r), 0);
    EXPECT_EQ(FragStream_read(r, b, 4), 0);
    EXPECT_TRUE(recorded(-1005));
    FragStream_free(r);
    FragStream_free(nullptr);
}

// Pixel Data with an offset table of two frames: frame 1 in fragments of 16 and 16 bytes, frame 2
// in one of 12.
bytes two_frames(const bytes& bot) {
    bytes b;
    item(b, bot);
    item(b, filled(16, 0x10));
    item(b, filled(16, 0x20));
    item(b, filled(12, 0x30));
    delimiter(b);
    return b;
}

TEST_F(FragmentStream, OffsetTableEntriesGiveTheFramesAndTheirLimits) {
    const struct {
        const char* what;
        bytes data;
        uint32_t page;
        int64_t code;       // 0: found
        int64_t at;         // the frame's first item header
        int64_t limit;      // the frame's item bytes, -1 unknown
        int32_t fragments;  // joined by the scan (0: none, read as one)
        uint8_t first;      // the first byte of the frame
    } kCases[] = {
        {"page 1 of a table", two_frames(table({0, 48})), 1, 0, 16, 48, 2, 0x10},
        {"page 2 of a table", two_frames(table({0, 48})), 2, 0, 16 + 48, -1, 0, 0x30},
        {"page 3 of a two-entry table", two_frames(table({0, 48})), 3, 22017, 0, 0, 0, 0},
        {"an entry past the data", two_frames(table({0, 4000})), 2, 22017, 0, 0, 0, 0},
        {"a table longer than the data",
         [] {
             bytes b;
             item(b, {}, 0x7FFFFFF0);
             return b;
         }(),
         1, 22017, 0, 0, 0, 0},
        {"page 1 of an empty table", two_frames({}), 1, 0, 8, -1, 3, 0x10},
        {"page 3 of an empty table", two_frames({}), 3, 0, 8 + 48, 16, 0, 0x30},
        {"page 9 of an empty table", two_frames({}), 9, 22017, 0, 0, 0, 0},
        {"no item first", bytes{0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0}, 1, 22017, 0, 0, 0, 0},
        {"a short item header", bytes{0xFE, 0xFF, 0x00}, 1, 22017, 0, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        MemStream s(c.data);
        int64_t limit = 99;
        const int32_t status = DCM_read_offset_table(s.io(), c.page, &limit);
        if (c.code != 0) {
            EXPECT_NE(status, 0);
            EXPECT_TRUE(recorded(c.code));
            continue;
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(IO_tell(s.io()), c.at);
        EXPECT_EQ(limit, c.limit);
        FragmentedStreamReader* r = nullptr;
        DCM_read_fragment_list(s.io(), limit, &r);
        EXPECT_EQ(IO_tell(s.io()), c.at) << "the scan keeps the position";
        EXPECT_EQ(r ? r->count : 0, c.fragments);
        IO_context* copy = nullptr;
        uint8_t first = 0;
        if (r) {
            ASSERT_EQ(DCM_read_fragment_context(s.io(), r, &copy), 0);
            EXPECT_EQ(IO_read(copy, &first, 1), 1);
            EXPECT_EQ(IO_tell(copy), 1);
            EXPECT_EQ(IO_seek(copy, 0, 2), r->total);
            DCM_read_fragment_context_free(copy, s.io());
        } else {
            IO_seek(s.io(), c.at + 8, 0);
            IO_read(s.io(), &first, 1);
        }
        EXPECT_EQ(first, c.first);
        FragStream_free(r);
    }
}

TEST_F(FragmentStream, ScanProblemsLeaveTheFrameInOneFragment) {
    // A second fragment that claims more than the stream holds, and an element that is no item.
    bytes huge;
    item(huge, filled(8, 0));
    item(huge, filled(8, 0), 0xFFFFFFF0);
    bytes odd;
    item(odd, filled(8, 0));
    odd.insert(odd.end(), {0xE0, 0x7F, 0x10, 0x00, 0, 0, 0, 0});
    for (const bytes& data : {huge, odd}) {
        MemStream s(data);
        FragmentedStreamReader* r = nullptr;
        EXPECT_GT(DCM_read_fragment_list(s.io(), -1, &r), 0);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(IO_tell(s.io()), 0);
    }
}

TEST_F(FragmentStream, JpegStartIsFoundAtEvenOffsetsNearby) {
    const struct {
        bytes data;
        int64_t at;
    } kCases[] = {
        {{0, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xE0}, 4},
        // An odd offset is not looked at: the search goes back to where it began.
        {{0, 0, 0, 0xFF, 0xD8, 0, 0, 0}, 0},
        {bytes(40, 0), 0},
    };
    for (const auto& c : kCases) {
        MemStream s(c.data);
        DCM_read_JPEG_start_find(s.io());
        EXPECT_EQ(IO_tell(s.io()), c.at);
    }
}

}  // namespace
