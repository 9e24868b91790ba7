// Rectangles, channel lists and the kernel cell of the processing base.
#include <gtest/gtest.h>

#include <cmath>

#include "ip_channels.h"
#include "ip_rect.h"
#include "ip_testing.h"

namespace {

using ip_test::image_ref;

// Checks the rectangle, channel-list and filter-kernel helpers against values worked out by hand.
// The rectangle tests build small pages through image_ref, pass in areas and rectangles that
// overhang, miss or invert against the page, and compare what is left after clipping. Edges are
// inclusive, so a width is right - left + 1. Refusals are read back from the error record. The
// channel and kernel tests need no page and run on plain values and arrays.
TEST(ProcessingRect, AreasAndRectanglesClipToTheDib) {
    image_ref image(ip_test::page(100, 50, PX_CS_GY, {8}, 1));
    const PXDIB* dib = page_dib(image.h);
    struct Want {
        int64_t left, top, right, bottom, width, height;
    };
    struct Case {
        bool has_area;
        PXIPArea area;
        Want want;
    };
    // An area is x, y, width, height: {-5, -5, 10, 10} covers -5 to 4, so 0 to 4 remains, five
    // pixels each way. In the last case x + width passes INT64_MAX, so a plain sum would overflow.
    const Case cases[] = {
        {false, {}, {0, 0, 99, 49, 100, 50}},
        {true, {-5, -5, 10, 10}, {0, 0, 4, 4, 5, 5}},
        {true, {200, 0, 10, 10}, {99, 0, 99, 9, 1, 10}},  // wholly right: the last column
        {true, {10, 10, 0, -3}, {10, 10, 10, 10, 1, 1}},  // empty and inverted: one pixel
        {true, {-10, 40, 1000, 1000}, {0, 40, 99, 49, 100, 10}},
        {true, {INT64_MAX - 1, INT64_MIN + 1, INT64_MAX, INT64_MAX}, {99, 0, 99, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const PXIPRect r(dib, c.has_area ? &c.area : nullptr);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
    // The cast picks the area overload, since a bare nullptr would fit the YT_RECT one too.
    const PXIPRect none(nullptr, static_cast<const PXIPArea*>(nullptr));
    EXPECT_EQ(none.width, 1);
    EXPECT_EQ(none.right, 0);

    // The entry's area keeps right and bottom where the caller put them.
    const YT_RECT left_of{-10, 3, 9, 7};
    // Columns -10 to 9 clip to 0 to 9. Keeping the old width of 20 while x moves to 0 would push
    // right out to 19.
    PXIPArea a = ORb_IP_area_from_rect(dib, &left_of);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.width, 10);
    EXPECT_EQ(a.height, 5);
    a = ORb_IP_area_from_rect(dib, nullptr);
    EXPECT_EQ(a.width, 100);
    EXPECT_EQ(a.height, 50);

    // Columns 0 to 9 and 20 to 24 do not meet. Unlike the constructor, which leaves at least one
    // pixel, intersect lets the width fall to zero or below, which marks an empty overlap.
    PXIPRect r(dib, &left_of);
    const PXIPArea right_of{20, 0, 5, 5};
    r.intersect(PXIPRect(dib, &right_of));
    EXPECT_LE(r.width, 0);
    r = PXIPRect(dib, &left_of);
    r.resize(4, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
}

TEST(ProcessingRect, SegmentsBytesAndClamps) {
    KR_error_clear();
    const YT_RECT rect{0, 10, 5, 12};
    PXIPSegment s;
    // Segments are rows counted from the top: rows 10 to 12 have indexes 0 to 2, so index 3 is
    // refused.
    EXPECT_EQ(rect_segment_get(&rect, &s, 2), 1);
    EXPECT_EQ(s.y, 12);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.width, 6);
    EXPECT_EQ(rect_segment_get(&rect, &s, 3), 0);
    const auto r = ip_test::last_record();
    EXPECT_EQ(r.code, -3320);
    EXPECT_EQ(r.file, "rect");
    EXPECT_EQ(r.line, 268);
    EXPECT_EQ(r.value1, 3);
    EXPECT_EQ(rect_number_of_segments(&rect), 3);

    struct Bytes {
        int32_t colorspace;
        std::vector<int64_t> depths;
        int64_t want;
    };
    const YT_RECT one{4, 0, 4, 0};
    // The rectangle is one pixel wide, so 4 is expected for one byte of grey and for three bytes
    // of RGB alike; a 2-bit depth yields 0.
    for (const Bytes& b : {Bytes{PX_CS_INDEXED, {1}, 8}, Bytes{PX_CS_INDEXED, {4}, 4}, Bytes{PX_CS_GY, {8}, 4},
                           Bytes{PX_CS_GY, {16}, 4}, Bytes{PX_CS_RGB, {8, 8, 8}, 4},
                           Bytes{PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, 4}, Bytes{PX_CS_INDEXED, {2}, 0}}) {
        image_ref image(ip_test::page(10, 2, b.colorspace, b.depths, 2));
        EXPECT_EQ(rect_bytes_per_raster_get(image.h, &one), b.want) << b.depths.size() << " x " << b.depths[0];
    }

    image_ref image(ip_test::page(100, 50, PX_CS_GY, {8}, 1));
    YT_RECT out{};
    ORb_IP_check_rect_for_NULL_and_clip(image.h, nullptr, &out);
    EXPECT_EQ(out.right, 99);
    EXPECT_EQ(out.bottom, 49);
    // Inverted and wholly outside: both columns clamp to 0 and both rows to 49.
    const YT_RECT wild{-5, 60, -9, 70};
    ORb_IP_check_rect_for_NULL_and_clip(image.h, &wild, &out);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.right, 0);
    EXPECT_EQ(out.top, 49);
    EXPECT_EQ(out.bottom, 49);

    KR_error_clear();
    YT_RECT clamp{50, 0, 40, 10};
    const YT_RECT bounds{0, 0, 99, 49};
    rect_clamp_into(&clamp, &bounds);
    EXPECT_EQ(ip_test::last_record().code, -3421);
    EXPECT_EQ(ip_test::last_record().line, 156);
    // With no overlap the call returns 0 and leaves the rectangle as it was.
    YT_RECT far{200, 0, 300, 5};
    EXPECT_EQ(rect_intersect(&far, &bounds), 0);
    EXPECT_EQ(far.left, 200);
}

TEST(ProcessingChannels, SelectionFlagsPickAModelAndChannels) {
    struct Case {
        uint32_t flags;
        int32_t model_in;
        int32_t model_out;
        std::vector<int64_t> channels;
    };
    // Bits within a group choose channels: 0x6 sets bits 1 and 2, giving RGB channels 1 and 2. HLS
    // is not in bit order: 0x4000000 alone gives channel 1, so 0x2000000 stands for channel 2.
    const Case cases[] = {
        {0, PX_CS_CMYK, PX_CS_CMYK, {0, 1, 2, 3}},
        {0, PX_CS_RGB | PX_CS_FLAG_ALPHA, PX_CS_RGB | PX_CS_FLAG_ALPHA, {0, 1, 2, 3}},
        {0x6, PX_CS_GY, PX_CS_RGB, {1, 2}},
        {0x7, PX_CS_GY, PX_CS_RGB, {0, 1, 2}},
        {0x11, PX_CS_GY, PX_CS_RGB, {0}},  // the first group decides
        {0x10, PX_CS_RGB, PX_CS_INDEXED, {0}},
        {0x1E0, PX_CS_RGB, PX_CS_CMYK, {0, 1, 2, 3}},
        {0x100, PX_CS_RGB, PX_CS_CMYK, {3}},
        {0x5000, PX_CS_RGB, PX_COLORSPACE_YUV, {0, 2}},
        {0x200000, PX_CS_RGB, PX_COLORSPACE_IHS, {1}},
        {0x6000000, PX_CS_RGB, PX_COLORSPACE_HLS, {1, 2}},
        {0x4000000, PX_CS_RGB, PX_COLORSPACE_HLS, {1}},
        {0x8, PX_CS_LAB, PX_CS_LAB, {}},  // no known group
    };
    for (const Case& c : cases) {
        // The stale 99 shows whether the call replaces the list or appends to it.
        std::vector<int64_t> list{99};
        int32_t cs = c.model_in;
        ORb_IP_channels_from_mask(c.flags, &list, &cs);
        EXPECT_EQ(cs, c.model_out) << std::hex << c.flags;
        EXPECT_EQ(list, c.channels) << std::hex << c.flags;
    }
    EXPECT_EQ(ORb_IP_colorspace_channel_count(PX_CS_CMYK | PX_CS_FLAG_PALPHA), 5);
    EXPECT_EQ(ORb_IP_colorspace_channel_count(0x55), 0);
}

TEST(ProcessingChannels, ExtraChannelsAndKernelCell) {
    const uint16_t source[6] = {1, 2, 3, 4, 5, 6};
    uint16_t target[6] = {};
    ORb_IP_extra_channels_copy_16(2, 3, 2, 2, source, target);
    EXPECT_EQ(target[2], 3);
    EXPECT_EQ(target[5], 6);
    EXPECT_EQ(target[0] + target[1] + target[3] + target[4], 0);

    double sum = 0;
    int n = 0;
    // The 0.55 bound leaves half a step of room, as repeated adding of 0.1 may drift past 0.5 and
    // lose the eleventh sample.
    for (double v = -0.5; v < 0.55; v += 0.1)
        for (double u = -0.5; u < 0.55; u += 0.1, ++n) {
            const double r = (u * u + v * v) / 2.0;
            sum += (r - 1) * std::exp(-r) / 3.141592654;
        }
    EXPECT_EQ(n, 121);
    EXPECT_LT(ORb_IP_LoG_kernel_value(0, 0, 1), 0);
    // The shortened pi and the order of summing matter here, because this comparison allows a few
    // units in the last place.
    EXPECT_DOUBLE_EQ(ORb_IP_LoG_kernel_value(0, 0, 1), sum / 121);
}

}  // namespace
