// Colour-space values, the sample-range tables, the attribute holder and the depth converter.
#include <gtest/gtest.h>
#include <pxcore/pxcolour.h>

#include <memory>

#include "colour_testing.h"
#include "model/px_channel_depths.h"
#include "model/px_palette.h"
#include "model/px_raster_accessor.h"
#include "runtime/px_exception.h"

namespace {

TEST(ColourSpaceValue, Validity) {
    struct row {
        int32_t value;
        int32_t valid;
    };
    // The refused values cover both alpha flags together (0x301), alpha on the four-colour model
    // (0x109), alpha without a model (0x200) and model numbers above 12. The extra flag alone
    // (0x400) is valid.
    const row rows[] = {
        {0x102, 1}, {0x201, 1}, {0x403, 1}, {0x400, 1}, {12, 1},   {0x1001, 1},  // bit 12 travels unread
        {0x301, 0}, {0x109, 0}, {0x200, 0}, {13, 0},    {0xFF, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(PX_util_colorspace_is_valid(r.value), r.valid) << std::hex << r.value;
        // The class check and the exported one are held to the same table, so they cannot drift
        // apart.
        EXPECT_EQ(PXColorSpace::IsValid(r.value), r.valid == 1) << std::hex << r.value;
    }
}

TEST(ColourSpaceValue, Counts) {
    for (int32_t id = 0; id <= 12; ++id) {
        // Model 0 has no colours, 2 and 3 have one, 9 has four and the remaining ones three.
        const int64_t expected = id == 0 ? 0 : id == 2 || id == 3 ? 1 : id == 9 ? 4 : 3;
        EXPECT_EQ(PX_util_colorspace_color_count_get(id), expected) << id;
    }
    EXPECT_EQ(PX_util_colorspace_color_count_get(0x400), 0);
    EXPECT_EQ(PX_util_colorspace_color_count_get(0x409), 4);
    // An invalid value gives -1, which callers can tell from the 0 of a valid value without
    // colours.
    EXPECT_EQ(PX_util_colorspace_color_count_get(0x301), -1);
    EXPECT_EQ(PX_util_colorspace_alpha_count_get(0x201), 1);
    EXPECT_EQ(PX_util_colorspace_alpha_count_get(0x2), 0);
    EXPECT_EQ(PX_util_colorspace_alpha_count_get(0x301), -1);
    // Extras are what is left of the total after colour and alpha: 5 - 3 = 2 here, and 5 - 3 - 1 =
    // 1 on the next line.
    EXPECT_EQ(PX_util_colorspace_extra_count_get(0x401, 5), 2);
    EXPECT_EQ(PX_util_colorspace_extra_count_get(0x101, 5), 1);  // bit 10 is not consulted
    EXPECT_EQ(PX_util_colorspace_extra_count_get(0x109, 5), -1);
    EXPECT_EQ(PX_util_colorspace_contains_alpha(0x301), 1);  // no validity check
    EXPECT_EQ(PX_util_colorspace_is_premultiplied(0x201), 1);
    EXPECT_EQ(PX_util_colorspace_is_premultiplied(0x101), 0);
    EXPECT_EQ(PX_util_colorspace_contains_extra(0x402), 1);
}

TEST(ColourSpaceValue, HelpersLeaveTheErrorStackAlone) {
    KR_error_clear();
    // One record is placed first, so the count of 1 below proves that the queries on invalid
    // values neither add a record nor clear this one.
    KR_err_record_set("here", 1, -5, 0, 0, 0, nullptr);
    PX_util_colorspace_color_count_get(0x301);
    PX_util_colorspace_is_valid(13);
    EXPECT_EQ(KR_err_count_get(), 1);
    KR_error_clear();
}

TEST(ColourSpaceValue, OlderConstants) {
    // The index is the older constant. Several share a value, such as 12 and 13 with 0x102, so the
    // mapping back cannot restore every constant.
    const int32_t expected[] = {1, 3,     4,     5,     6,     7,     8,  9,     10,    11,
                                2, 0x100, 0x102, 0x102, 0x101, 0x101, 10, 0x10A, 0x10A, 0x400};
    for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(PX_util_colorspace_value_to_ids(i), expected[i]) << i;
    EXPECT_EQ(PX_util_colorspace_value_to_ids(20), 0);
    EXPECT_EQ(PX_util_colorspace_value_to_ids(-1), 0);

    EXPECT_EQ(iPX_util_colorspace_ids_to_value(1), 0);
    EXPECT_EQ(iPX_util_colorspace_ids_to_value(0x101), 14);
    // The way back can lose flags: 0x201 returns the plain constant 0, although 0x101 has its own
    // constant, 14.
    EXPECT_EQ(iPX_util_colorspace_ids_to_value(0x201), 0);
    EXPECT_EQ(iPX_util_colorspace_ids_to_value(0x102), 10);
    EXPECT_EQ(iPX_util_colorspace_ids_to_value(9), 7);
    // 19 is the answer for models without an older constant, here 0 and 12. Mapped forward, 19
    // gives 0x400 and not the starting value.
    EXPECT_EQ(iPX_util_colorspace_ids_to_value(0), 19);
    EXPECT_EQ(iPX_util_colorspace_ids_to_value(12), 19);
    // Each older constant of a plain model comes back to itself.
    for (int32_t old = 0; old <= 9; ++old)
        EXPECT_EQ(iPX_util_colorspace_ids_to_value(iPX_util_colorspace_value_to_ids(old)), old == 8 ? 8 : old);
}

TEST(ColourSpaceValue, ConstructorRefusesInvalidValues) {
    try {
        PXColorSpace cs(0x10A);
        FAIL() << "no exception";
    } catch (const PXException& e) {
        EXPECT_EQ(e.code_get(), -401);
        // The exception carries the refused value, so a handler can report it.
        EXPECT_EQ(e.value1_get(), 0x10A);
        EXPECT_STREQ(e.description_get(), "PXColorSpace identifier or combunation is invalid.");
    }
    // The value is kept whole, but the count depends only on the model in the low byte: 0x1409 has
    // model 9, hence four colours.
    const PXColorSpace ok(0x1409);  // high bits travel with the value
    EXPECT_EQ(ok.value(), 0x1409);
    EXPECT_EQ(ok.ColorChannelCount(), 4);
}

// The maximum is 2^depth - 1 and the middle 2^(depth - 1), except that depth 1 has the middle 0.
// Depth 0 gives 0 for both, and depths outside 0 to 32 raise.
TEST(ColourSpaceValue, SampleRangeTables) {
    EXPECT_EQ(PX_sample_max_for_depth(0), 0u);
    EXPECT_EQ(PX_sample_max_for_depth(1), 1u);
    EXPECT_EQ(PX_sample_max_for_depth(8), 255u);
    EXPECT_EQ(PX_sample_max_for_depth(32), 4294967295u);
    EXPECT_EQ(PX_sample_mid_for_depth(0), 0u);
    EXPECT_EQ(PX_sample_mid_for_depth(1), 0u);
    EXPECT_EQ(PX_sample_mid_for_depth(2), 2u);
    EXPECT_EQ(PX_sample_mid_for_depth(32), 0x80000000u);
    EXPECT_PX_CODE(PX_sample_max_for_depth(33), -401);
    EXPECT_PX_CODE(PX_sample_mid_for_depth(-1), -401);
}

TEST(ColourSpaceAttribs, OwnershipAndCopies) {
    PXColorSpaceAttribs owner;
    auto* palette = new PXPalette(4);
    palette->Data()[2].red = 9;
    // True hands the palette over to the holder, which is why the test never deletes it.
    owner.AttribSet(palette, true);

    PXColorSpaceAttribs copy;
    copy = owner;  // an owned object is copied
    ASSERT_NE(copy.Palette(), nullptr);
    EXPECT_NE(copy.Palette(), palette);
    EXPECT_TRUE(copy.Owned());
    EXPECT_EQ(copy.Palette()->Data()[2].red, 9);

    // Declared after the owner and so destroyed before it; the borrowed palette outlives both
    // holders that point to it.
    PXColorSpaceAttribs borrower;
    borrower.AttribSet(palette, false);
    PXColorSpaceAttribs shared(borrower);  // a borrowed object is shared
    EXPECT_EQ(shared.Palette(), palette);
    EXPECT_FALSE(shared.Owned());
    // Self-assignment must keep the borrowed pointer and not drop it before copying.
    shared = shared;
    EXPECT_EQ(shared.Palette(), palette);

    std::unique_ptr<PXColorSpaceAttribs> heap(PXColorSpaceAttribs_new());
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap->Palette(), nullptr);
    // Deleting a null holder is allowed.
    PXColorSpaceAttribs_delete(nullptr);
}

// The scaling figures between depths, through the model's normalizing accessor.
TEST(DepthConverter, Figures) {
    struct row {
        int64_t from, to;
        uint32_t in, out;
    };
    // The rows at 126 and 127 pin the rounding term for 8-bit storage to 128: (126 + 128) / 255 is
    // 0, while (127 + 128) / 255 is 1. With 127 as the term, both would give 0.
    const row rows[] = {
        {8, 16, 255, 65535},
        {8, 16, 128, 32896},
        {16, 8, 65535, 255},
        {16, 8, 32768, 128},
        {1, 8, 1, 255},
        {1, 8, 0, 0},
        {8, 1, 126, 0},
        {8, 1, 127, 1},
        {32, 8, 0xFFFFFFFFu, 255},
        {8, 32, 255, 0xFFFFFFFFu},
    };
    for (const row& r : rows) {
        const PXDepthConverter cv(PXChannelDepths(1, r.from), PXChannelDepths(1, r.to));
        // The product is taken in 64 bits because a 32-bit maximum times a sample overflows 32
        // bits, as in the 8 to 32 row. Example for 8 to 16: 65535 * 128 / 255 = 32896.
        const uint64_t v = (uint64_t{cv.working_max[0]} * r.in + cv.storage_round[0]) / cv.storage_max[0];
        EXPECT_EQ(v, r.out) << r.from << "->" << r.to << " " << r.in;
    }
    // The two channels scale in opposite directions, so using one channel's figures for both would
    // show.
    const int64_t from[2] = {8, 16}, to[2] = {16, 8};
    std::unique_ptr<PXRasterAccessor> acc(PXChannelDepths(from, 2).NormalizingAccessorCreate(PXChannelDepths(to, 2)));
    // With mixed depths both samples sit in 16-bit slots, the 8-bit one included.
    uint16_t stored[2] = {128, 32768};
    acc->Attach(stored, 1);
    const int32_t* w = acc->ReadNext();
    EXPECT_EQ(w[0], 32896);
    EXPECT_EQ(w[1], 128);
}

TEST(DepthConverter, TablesAndRefusals) {
    // Depths 1 and 32 are the ends of the usable range; 1 also has the irregular middle value of
    // 0.
    const int64_t depths[4] = {1, 2, 8, 32};
    uint32_t max[4], mid[4];
    PXDepthConverter::MaxValuesSet(max, PXChannelDepths(depths, 4));
    PXDepthConverter::MidValuesSet(mid, PXChannelDepths(depths, 4));
    EXPECT_EQ(max[0], 1u);
    EXPECT_EQ(max[3], 0xFFFFFFFFu);
    EXPECT_EQ(mid[0], 0u);
    EXPECT_EQ(mid[1], 2u);
    EXPECT_EQ(mid[2], 128u);

    // Source and destination must have the same number of channels. A mismatch has its own code,
    // separate from that of a bad depth.
    EXPECT_PX_CODE(PXDepthConverter(PXChannelDepths(2, 8), PXChannelDepths(3, 8)), -1005);
    // A depth of 0 would divide by a zero maximum; above 32 there is no table entry.
    EXPECT_PX_CODE(PXDepthConverter(PXChannelDepths(1, 0), PXChannelDepths(1, 8)), -401);
    // A destination depth of 0 is refused too, although its maximum is a multiplier and not the
    // divisor.
    EXPECT_PX_CODE(PXDepthConverter(PXChannelDepths(1, 8), PXChannelDepths(1, 0)), -401);
    EXPECT_PX_CODE(PXDepthConverter(PXChannelDepths(1, 33), PXChannelDepths(1, 8)), -401);
}

}  // namespace
