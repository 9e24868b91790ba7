// The RLE frame decoder on frames in memory streams, its rows caught by a sink: packets, the
// segments' byte planes, segments whose packets run over row ends with the detection on and off,
// packets past the row buffer, headers that name the wrong segments or point outside the
// fragment, and segments cut short; how many bytes a frame's segments take before its rows are
// complete.
#include "rle_decode.h"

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

// An RLE fragment: the header, then the segments as given (offsets as given when not empty).
bytes fragment(const std::vector<bytes>& segments, std::vector<uint32_t> offsets = {}, uint32_t count = 0) {
    bytes f(64, 0);
    uint32_t at = 64;
    const uint32_t n = count ? count : static_cast<uint32_t>(segments.size());
    std::memcpy(f.data(), &n, 4);
    for (size_t i = 0; i < segments.size(); ++i) {
        const uint32_t offset = i < offsets.size() ? offsets[i] : at;
        std::memcpy(f.data() + 4 + 4 * i, &offset, 4);
        f.insert(f.end(), segments[i].begin(), segments[i].end());
        at += static_cast<uint32_t>(segments[i].size());
    }
    return f;
}

// The planes the sink received: plane[segment][row * width + x]; rows never delivered stay 0xEE.
struct planes {
    int64_t width, height;
    std::vector<bytes> plane;
    int calls_out_of_range = 0;
    planes(int64_t w, int64_t h, uint32_t n) : width(w), height(h), plane(n, bytes(w * h, 0xEE)) {}
    static void sink(void* user, uint32_t segment, int64_t row, const uint8_t* b, int64_t count) {
        auto* p = static_cast<planes*>(user);
        if (segment >= p->plane.size() || row < 0 || row >= p->height || count != p->width) {
            ++p->calls_out_of_range;
            return;
        }
        std::memcpy(p->plane[segment].data() + row * p->width, b, static_cast<size_t>(count));
    }
};

int32_t decode(const bytes& frag, const rle_geometry& g, planes* out, bool detect = true) {
    MemStream s(frag);
    return DCM_RLE_frame_decode_to(s.io(), 0, g, detect, static_cast<int64_t>(frag.size()), planes::sink, out);
}

bool warned(int64_t code) {
    for (int32_t n = 0; n < KR_err_count_get(); ++n) {
        int64_t c = 0;
        int32_t level = 0;
        if (KR_err_record_get(static_cast<uint32_t>(n), nullptr, 0, nullptr, &c, &level, nullptr, nullptr, nullptr,
                              0) == 1 &&
            level == 1 && c == code)
            return true;
    }
    return false;
}

using RleDecode = Bound;

TEST_F(RleDecode, PacketsFillTheRows) {
    // Copy 3, a no-op, repeat 4: 41 42 43 44 44 44 44, in each of two rows.
    const bytes row = {0x02, 0x41, 0x42, 0x43, 0x80, 0xFD, 0x44};
    bytes seg = row;
    seg.insert(seg.end(), row.begin(), row.end());
    planes p(7, 2, 1);
    ASSERT_EQ(decode(fragment({seg}), {7, 2, rle_layout::grey8, 1}, &p), 0);
    const bytes want = {0x41, 0x42, 0x43, 0x44, 0x44, 0x44, 0x44, 0x41, 0x42, 0x43, 0x44, 0x44, 0x44, 0x44};
    EXPECT_EQ(p.plane[0], want);
    EXPECT_EQ(p.calls_out_of_range, 0);
    EXPECT_FALSE(warned(-400));
}

TEST_F(RleDecode, EachSegmentIsOneBytePlane) {
    // 16-bit grey: segment 0 the high bytes, 1 the low; RGB: three planes in order.
    planes grey(2, 1, 2);
    ASSERT_EQ(decode(fragment({{0x01, 0x12, 0x34}, {0x01, 0x56, 0x78}}), {2, 1, rle_layout::grey16, 2}, &grey), 0);
    EXPECT_EQ(grey.plane[0], (bytes{0x12, 0x34}));
    EXPECT_EQ(grey.plane[1], (bytes{0x56, 0x78}));
    planes rgb(3, 1, 3);
    ASSERT_EQ(decode(fragment({{0xFE, 0x10}, {0xFE, 0x20}, {0x02, 1, 2, 3}}), {3, 1, rle_layout::rgb8, 3}, &rgb), 0);
    EXPECT_EQ(rgb.plane[0], (bytes{0x10, 0x10, 0x10}));
    EXPECT_EQ(rgb.plane[1], (bytes{0x20, 0x20, 0x20}));
    EXPECT_EQ(rgb.plane[2], (bytes{1, 2, 3}));
}

TEST_F(RleDecode, PacketsOverRowEndsAreFoundWhenDetectionIsOn) {
    // Width 4, 6 rows; every row's last packet runs two bytes into the next row.
    bytes plane;
    for (int i = 0; i < 24; ++i) plane.push_back(static_cast<uint8_t>(i));
    bytes seg;
    seg.push_back(5);  // 6 bytes: row 0 and half of row 1
    seg.insert(seg.end(), plane.begin(), plane.begin() + 6);
    for (int at = 6; at < 24; at += 6) {
        seg.push_back(5);
        seg.insert(seg.end(), plane.begin() + at, plane.begin() + at + 6);
    }
    planes on(4, 6, 1), off(4, 6, 1);
    ASSERT_EQ(decode(fragment({seg}), {4, 6, rle_layout::grey8, 1}, &on, true), 0);
    EXPECT_EQ(on.plane[0], plane);
    EXPECT_FALSE(warned(-400));
    // Without the detection each packet's bytes past its row are dropped (the row buffer of a
    // grey8 frame is one row: the warning says so).
    KR_error_clear();
    ASSERT_EQ(decode(fragment({seg}), {4, 6, rle_layout::grey8, 1}, &off, false), 0);
    EXPECT_NE(off.plane[0], plane);
    EXPECT_EQ(bytes(off.plane[0].begin(), off.plane[0].begin() + 4), (bytes{0, 1, 2, 3}));
    EXPECT_EQ(bytes(off.plane[0].begin() + 4, off.plane[0].begin() + 8), (bytes{6, 7, 8, 9}));
    EXPECT_TRUE(warned(-400));
}

TEST_F(RleDecode, PacketsPastTheRowBufferAreCutWithAWarning) {
    // One row of width 3 in an 8-bit frame: a copy of 10 bytes and a repeat of 100 in row 1.
    bytes seg = {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x9D, 0x77};
    planes p(3, 2, 1);
    ASSERT_EQ(decode(fragment({seg}), {3, 2, rle_layout::grey8, 1}, &p, false), 0);
    EXPECT_EQ(p.plane[0], (bytes{1, 2, 3, 0x77, 0x77, 0x77}));
    EXPECT_TRUE(warned(-400));
    EXPECT_EQ(p.calls_out_of_range, 0);
}

TEST_F(RleDecode, HeadersThatDoNotFitTheFrameAreRefused) {
    const rle_geometry grey16{2, 1, rle_layout::grey16, 2};
    const bytes seg = {0x01, 1, 2};
    const struct {
        const char* what;
        bytes frag;
    } kCases[] = {
        {"one segment for two planes", fragment({seg})},
        {"sixteen segments", fragment({seg, seg}, {}, 16)},
        {"an offset inside the header", fragment({seg, seg}, {64, 8})},
        {"an offset past the fragment", fragment({seg, seg}, {64, 0x7FFFFF00})},
        {"a fragment shorter than the header", bytes(40, 0)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        planes p(2, 1, 2);
        EXPECT_NE(decode(c.frag, grey16, &p), 0);
        EXPECT_TRUE(recorded(22013));
        EXPECT_EQ(p.plane[0], (bytes{0xEE, 0xEE})) << "nothing decoded";
    }
}

// The warning of a frame cut short and its values (segment, first row not complete), or false.
bool cut_warned(int64_t* segment, int64_t* row) {
    for (int32_t n = 0; n < KR_err_count_get(); ++n) {
        int64_t c = 0;
        int32_t level = 0;
        if (KR_err_record_get(static_cast<uint32_t>(n), nullptr, 0, nullptr, &c, &level, segment, row, nullptr, 0) ==
                1 &&
            level == 1 && c == 22052)
            return true;
    }
    return false;
}

TEST_F(RleDecode, ASegmentCutShortDeliversTheRowsItHolds) {
    // Two full rows of width 4 and half a packet of the third; rows 3 and 4 never come.
    bytes seg = {0x03, 1, 2, 3, 4, 0xFD, 9, 0x03, 5, 6};
    planes p(4, 5, 1);
    ASSERT_EQ(decode(fragment({seg}), {4, 5, rle_layout::grey8, 1}, &p), 0);
    EXPECT_EQ(bytes(p.plane[0].begin(), p.plane[0].begin() + 12), (bytes{1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 0, 0}));
    EXPECT_EQ(p.plane[0][12], 0xEE);
    EXPECT_EQ(p.calls_out_of_range, 0);
    int64_t segment = -1, row = -1;
    EXPECT_TRUE(cut_warned(&segment, &row));
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(row, 2);
}

TEST_F(RleDecode, AFrameCutShortIsWarnedOfAndItsSoundTwinIsNot) {
    // Width 3, 3 rows; each row one repeat packet. Segments end at the next one's offset, so a
    // short one is not completed from the next plane's bytes.
    const bytes whole = {0xFE, 1, 0xFE, 2, 0xFE, 3};
    const bytes two_rows = {0xFE, 1, 0xFE, 2};
    const bytes other = {0xFE, 7, 0xFE, 8, 0xFE, 9};
    const rle_geometry grey16{3, 3, rle_layout::grey16, 2};
    const rle_geometry grey8{3, 3, rle_layout::grey8, 1};
    const rle_geometry continuous{2, 6, rle_layout::grey8, 1};
    const struct {
        const char* what;
        bytes frag;
        rle_geometry g;
        bool detect;
        int64_t segment, row;  // the warning's values (-1: no warning)
        bytes first_plane;
    } kCases[] = {
        {"sound, two segments", fragment({whole, other}), grey16, true, -1, -1, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"sound, one segment", fragment({whole}), grey8, true, -1, -1, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"the last segment cut", fragment({whole, two_rows}), grey16, true, 1, 2, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"the first segment short before the second",
         fragment({two_rows, other}),
         grey16,
         true,
         0,
         2,
         {1, 1, 1, 2, 2, 2, 0xEE, 0xEE, 0xEE}},
        {"a row cut inside its packet",
         fragment({{0xFE, 1, 0xFE, 2, 0x02, 3}}),
         grey8,
         true,
         0,
         2,
         {1, 1, 1, 2, 2, 2, 3, 0, 0}},
        // Packets of three over rows of two: a continuous segment, decoded whole.
        {"a continuous segment cut",
         fragment({{0xFE, 5, 0xFE, 5, 0xFE, 5}}),
         continuous,
         true,
         0,
         4,
         {5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0xEE, 0xEE}},
        {"a continuous segment whole", fragment({{0xFE, 5, 0xFE, 5, 0xFE, 5, 0xFE, 5}}), continuous, true, -1, -1,
         bytes(12, 5)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        planes p(c.g.width, c.g.height, c.g.segments);
        ASSERT_EQ(decode(c.frag, c.g, &p, c.detect), 0);
        EXPECT_EQ(p.plane[0], c.first_plane);
        int64_t segment = -1, row = -1;
        EXPECT_EQ(cut_warned(&segment, &row), c.segment >= 0);
        EXPECT_EQ(segment, c.segment);
        EXPECT_EQ(row, c.row);
        if (c.g.segments == 2 && c.segment != 1) {
            EXPECT_EQ(p.plane[1], (bytes{7, 7, 7, 8, 8, 8, 9, 9, 9}));
        }
    }
}

TEST_F(RleDecode, AFramesExtentEndsWhereItsLastSegmentCompletesItsRows) {
    // Width 3, 3 rows, one repeat packet a row; bytes after the last row are not the frame's.
    const bytes rows3 = {0xFE, 1, 0xFE, 2, 0xFE, 3};
    bytes trailing = rows3;
    trailing.insert(trailing.end(), {0x7F, 0x7F, 0x7F, 0x7F});
    bytes noops = {0x80, 0xFE, 1, 0x80, 0x80, 0xFE, 2, 0xFE, 3};
    // Packets of three over rows of two, six rows: four packets whole, six a row at a time.
    const bytes over = {0xFE, 5, 0xFE, 5, 0xFE, 5, 0xFE, 5, 0xFE, 5, 0xFE, 5};
    const rle_geometry grey8{3, 3, rle_layout::grey8, 1};
    const rle_geometry grey16{3, 3, rle_layout::grey16, 2};
    const rle_geometry continuous{2, 6, rle_layout::grey8, 1};
    const struct {
        const char* what;
        bytes frag;
        rle_geometry g;
        bool detect;
        int64_t extent;
    } kCases[] = {
        {"one segment, bytes after it", fragment({trailing}), grey8, true, 64 + 6},
        {"no-op packets are the segment's", fragment({noops}), grey8, true, 64 + 9},
        {"two segments", fragment({rows3, trailing}), grey16, true, 64 + 6 + 6},
        // The segment that starts last ends the frame, whatever its index.
        {"segments in reverse order", fragment({rows3, trailing}, {64 + 6, 64}), grey16, true, 64 + 6 + 6},
        {"a continuous segment", fragment({over}), continuous, true, 64 + 8},
        {"the same read row by row", fragment({over}), continuous, false, 64 + 12},
        {"the last segment cut short", fragment({rows3, {0xFE, 1, 0xFE, 2}}), grey16, true, -1},
        {"a row cut inside its packet", fragment({{0xFE, 1, 0xFE, 2, 0x02, 3}}), grey8, true, -1},
        {"a header of another layout", fragment({rows3}), grey16, true, -1},
        {"an offset past the data", fragment({rows3, rows3}, {64, 400}), grey16, true, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        MemStream s(c.frag);
        EXPECT_EQ(DCM_RLE_frame_extent(s.io(), 0, c.g, c.detect, static_cast<int64_t>(c.frag.size())), c.extent);
        EXPECT_EQ(IO_tell(s.io()), 0) << "the position is kept";
        EXPECT_EQ(med_test::error_codes(), std::vector<int64_t>{}) << "nothing is recorded";
    }
}

}  // namespace
