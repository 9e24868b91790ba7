// Extra-channel descriptors through the exports, the descriptor array, the display flags and the
// copier.
#include "extra_channels.h"

#include <gtest/gtest.h>
#include <pxcore/pxcolour.h>

#include <memory>

#include "colour_testing.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "model/px_extra_channels.h"
#include "model/px_pixel.h"
#include "runtime/comm_manager.h"

namespace {

using colour_test::last_error;

// Routes release through the export rather than a plain delete, so each descriptor handed out by a
// create call goes back through the same interface at scope end, also when an ASSERT leaves the
// test early.
struct descriptor_deleter {
    void operator()(PXExtraChannelInfo* info) const { PX_extra_channel_info_delete(info); }
};
using descriptor = std::unique_ptr<PXExtraChannelInfo, descriptor_deleter>;

// Builds a pixel with one sample per listed value at the given depth, then makes a plain colour
// channel when mask_mode is negative and a mask colour channel with that mode otherwise. The pixel
// is local and gone on return, while callers read the colour later, so the descriptor must not
// depend on it.
descriptor make_colour(int32_t colorspace, int64_t bits, std::initializer_list<int64_t> values,
                       int32_t mask_mode = -1) {
    PXPixel pixel;
    pixel.Init(static_cast<int64_t>(values.size()), bits);
    int64_t c = 0;
    for (int64_t v : values) pixel.ValueSet(c++, v);
    PXExtraChannelInfo* info = nullptr;
    const int32_t rc = mask_mode < 0
                           ? PX_extra_channel_info_create_color_channel(colorspace, &pixel, &info)
                           : PX_extra_channel_info_create_maskcolor_channel(mask_mode, colorspace, &pixel, &info);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so compile
    // only in functions returning void.
    EXPECT_EQ(rc, 0);
    return descriptor(info);
}

// Takes the result of a call that has just run: the argument is evaluated before the body, so
// last_error() is read straight after the refusal. No other call may come between the two.
void expect_refused(int32_t rc) {
    EXPECT_EQ(rc, 1);
    const auto e = last_error();
    EXPECT_EQ(e.code, -401);
    EXPECT_EQ(e.text, "##Incorrect extra channel.");
}

TEST(ExtraChannelExports, KindsAndAccessors) {
    PXExtraChannelInfo *unknown = nullptr, *spot = nullptr, *mask_spot = nullptr;
    ASSERT_EQ(PX_extra_channel_info_create_unknown_channel(&unknown), 0);
    ASSERT_EQ(PX_extra_channel_info_create_spot_channel(3, 0x112233445566, &spot), 0);
    ASSERT_EQ(PX_extra_channel_info_create_maskspot_channel(5, 4, 9, &mask_spot), 0);
    // Ownership starts here, after the three raw pointers are known to be filled.
    descriptor u(unknown), s(spot), ms(mask_spot);
    descriptor colour = make_colour(9, 8, {1, 2, 3, 4});
    descriptor mask_colour = make_colour(1, 16, {1, 2, 3}, 7);

    struct kinds {
        PXExtraChannelInfo* info;
        int32_t type, kind;
    };
    // Type tells mask channels (1) from plain ones (2), and kind tells spot (2) from colour (1),
    // so the mask spot channel gives 1 and 2 while the plain colour channel gives 2 and 1. The
    // unknown channel gives 0 for both.
    for (const kinds& k : {kinds{u.get(), 0, 0}, kinds{s.get(), 2, 2}, kinds{ms.get(), 1, 2}, kinds{colour.get(), 2, 1},
                           kinds{mask_colour.get(), 1, 1}}) {
        // Starting at -1 keeps a getter that returns 0 without writing from passing on the unknown
        // channel, whose expected values are 0.
        int32_t type = -1, kind = -1;
        EXPECT_EQ(PX_extra_channel_info_type_get(k.info, &type), 0);
        EXPECT_EQ(PX_extra_channel_info_color_type_get(k.info, &kind), 0);
        EXPECT_EQ(type, k.type);
        EXPECT_EQ(kind, k.kind);
    }

    int32_t vendor = 0, mode = 0, space = 0;
    int64_t id = 0;
    int16_t opacity = 0;
    EXPECT_EQ(PX_extra_channel_info_vendor_ID_get(s.get(), &vendor), 0);
    EXPECT_EQ(PX_extra_channel_info_color_ID_get(s.get(), &id), 0);
    EXPECT_EQ(vendor, 3);
    // The ID needs more than 32 bits, so a getter or setter that narrowed it would give 0x33445566
    // here.
    EXPECT_EQ(id, 0x112233445566);
    // Both mask kinds carry a mode, so the same getter has to serve the mask spot channel and the
    // mask colour channel.
    EXPECT_EQ(PX_extra_channel_info_mode_get(ms.get(), &mode), 0);
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(PX_extra_channel_info_mode_get(mask_colour.get(), &mode), 0);
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(PX_extra_channel_info_colorspace_get(mask_colour.get(), &space), 0);
    EXPECT_EQ(space, 1);
    EXPECT_EQ(PX_extra_channel_info_opacity_set(colour.get(), 0x10032), 0);  // the low 16 bits
    EXPECT_EQ(PX_extra_channel_info_opacity_get(colour.get(), &opacity), 0);
    EXPECT_EQ(opacity, 0x32);

    const char* name = nullptr;
    EXPECT_EQ(PX_extra_channel_info_name_set(s.get(), "Spot 1"), 0);
    EXPECT_EQ(PX_extra_channel_info_name_get(s.get(), &name), 0);
    EXPECT_STREQ(name, "Spot 1");

    // Wrong kinds are refused and the outputs stay untouched.
    opacity = 99;
    // An unknown channel has no opacity. The value 99 was stored just before, so a getter that
    // cleared its output on refusal would show up in the next check.
    expect_refused(PX_extra_channel_info_opacity_get(u.get(), &opacity));
    EXPECT_EQ(opacity, 99);
    // Each call asks for a field that the kind lacks: a spot channel has no colour space, a plain
    // colour channel has no mask mode, and a colour channel has no vendor.
    expect_refused(PX_extra_channel_info_colorspace_get(s.get(), &space));
    expect_refused(PX_extra_channel_info_mode_get(colour.get(), &mode));
    expect_refused(PX_extra_channel_info_vendor_ID_get(colour.get(), &vendor));
    PXPixel* none = nullptr;
    expect_refused(PX_extra_channel_info_color_value_copy8_get(s.get(), &none));
    EXPECT_EQ(none, nullptr);
}

// Reads one stored colour at a chosen sample depth. The copies belong to the caller, so each goes
// into a unique_ptr.
TEST(ExtraChannelExports, ColourValueDepths) {
    descriptor deep = make_colour(1, 16, {65535, 32767, 32768});
    PXPixel* p8 = nullptr;
    ASSERT_EQ(PX_extra_channel_info_color_value_copy8_get(deep.get(), &p8), 0);
    std::unique_ptr<PXPixel> v8(p8);
    EXPECT_EQ(v8->BytesPerSample(), 1);
    EXPECT_EQ(v8->ValueGet(0), 255);
    // 32767 and 32768 sit on either side of the step between 127 and 128. Dividing by 257 and
    // dropping the remainder would give 127 for both, so the pair pins down how the halfway region
    // is split.
    EXPECT_EQ(v8->ValueGet(1), 127);
    EXPECT_EQ(v8->ValueGet(2), 128);

    descriptor shallow = make_colour(2, 8, {1});
    PXPixel *p16 = nullptr, *same = nullptr;
    ASSERT_EQ(PX_extra_channel_info_color_value_copy16_get(shallow.get(), &p16), 0);
    // The plain copy keeps the depth the colour was stored with, here one byte a sample.
    ASSERT_EQ(PX_extra_channel_info_color_value_copy_get(shallow.get(), &same), 0);
    std::unique_ptr<PXPixel> v16(p16), own(same);
    // Widening multiplies by 257, which maps 255 to 65535 exactly. A shift by eight bits would
    // give 256 for the sample 1.
    EXPECT_EQ(v16->ValueGet(0), 257);
    EXPECT_EQ(own->BytesPerSample(), 1);
    EXPECT_EQ(own->ValueGet(0), 1);
}

TEST(ExtraChannelExports, BadArguments) {
    PXPixel pixel;
    pixel.Init(3, 8);
    PXExtraChannelInfo* info = nullptr;
    EXPECT_EQ(PX_extra_channel_info_create_color_channel(0x109, &pixel, &info), 1);
    EXPECT_EQ(last_error().code, -401);
    EXPECT_EQ(last_error().text, "PXColorSpace identifier or combunation is invalid.");
    // A refused create leaves the output pointer as it was.
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(PX_extra_channel_info_create_color_channel(1, nullptr, &info), 1);
    EXPECT_EQ(PX_extra_channel_info_create_unknown_channel(nullptr), 1);
    // Deleting null counts as success, unlike the second delete of a real descriptor at the end of
    // this test, which returns 1.
    EXPECT_EQ(PX_extra_channel_info_delete(nullptr), 0);

    // A deleted or absent descriptor is never read.
    ASSERT_EQ(PX_extra_channel_info_create_spot_channel(1, 2, &info), 0);
    ASSERT_EQ(PX_extra_channel_info_delete(info), 0);
    int32_t type = 0;
    // After the delete, info still holds the old address, so this call passes a stale pointer and
    // the next one a null pointer. Both must end in the same refusal.
    expect_refused(PX_extra_channel_info_type_get(info, &type));
    expect_refused(PX_extra_channel_info_type_get(nullptr, &type));
    EXPECT_EQ(PX_extra_channel_info_delete(info), 1);
}

// The array is built from stack objects with a null entry between them, so it must not delete the
// pointers it was given, and cloning has to carry the gap over in place.
TEST(ExtraChannelArray, EntriesAndClones) {
    PXSpotChannelInfo spot(11, 22);
    spot.OpacitySet(40);
    spot.NameSet("s");
    PXPixel pixel;
    pixel.Init(4, 8);
    // Only the last of the four samples is set, so finding 200 in the clone shows that the colour
    // was copied to its end.
    pixel.ValueSet(3, 200);
    PXMaskColorChannelInfo mask(6, 9, pixel);
    PXExtraChannelInfo* list[3] = {&spot, nullptr, &mask};
    PXExtraChannelInfoArray array(list, 3);

    std::unique_ptr<PXExtraChannelInfoArray> clone(array.Clone());
    ASSERT_EQ(clone->Count(), 3);
    EXPECT_EQ(clone->Data()[1], nullptr);
    // The cast succeeds only if the clone kept the concrete class. A copy made as the base class
    // would lose the vendor and colour IDs.
    auto* spot_copy = dynamic_cast<PXSpotChannelInfo*>(clone->Data()[0]);
    ASSERT_NE(spot_copy, nullptr);
    EXPECT_NE(spot_copy, &spot);
    EXPECT_EQ(spot_copy->VendorIdGet(), 11);
    EXPECT_EQ(spot_copy->ColorIdGet(), 22);
    EXPECT_EQ(spot_copy->OpacityGet(), 40);
    EXPECT_STREQ(spot_copy->NameGet().c_str(), "s");
    auto* mask_copy = dynamic_cast<PXMaskColorChannelInfo*>(clone->Data()[2]);
    ASSERT_NE(mask_copy, nullptr);
    EXPECT_EQ(mask_copy->ModeGet(), 6);
    EXPECT_EQ(mask_copy->ColorSpaceGet().value(), 9);
    std::unique_ptr<PXPixel> v(mask_copy->ColorValueCopy());
    EXPECT_EQ(v->ValueGet(3), 200);

    // A null entry and an index past the end both give null, so a caller cannot tell them apart
    // from the result.
    EXPECT_EQ(array.EntryCopyGet(1), nullptr);
    EXPECT_EQ(array.EntryCopyGet(3), nullptr);
    PXExtraChannelInfo* before = array.Data()[0];
    array.EntrySet(3, &mask);   // index equal to the count: nothing changes
    // If the old entry were freed before the new one was copied, storing an entry over itself
    // would read freed memory.
    array.EntrySet(0, before);  // the stored pointer itself: nothing changes
    EXPECT_EQ(array.Data()[0], before);
    array.EntrySet(1, &spot);
    // The getter returns a separate copy that the caller has to free, hence the unique_ptr.
    std::unique_ptr<PXExtraChannelInfo> got(array.EntryCopyGet(1));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(dynamic_cast<PXSpotChannelInfo*>(got.get())->VendorIdGet(), 11);
}

TEST(ExtraChannelTools, DisplayFlagsAndCopier) {
    PXDIB* dib = nullptr;
    const int64_t depths[4] = {8, 8, 8, 8};
    ASSERT_EQ(DIB_info_create(&dib, 2, 2, 0x402, 4, depths), 0);
    EXPECT_EQ(PXDisplayChannels(*dib, 5).Count(), 4);
    EXPECT_EQ(PXDisplayChannels(*dib, 5)[1], 1);  // no descriptors: all shown
    PXSpotChannelInfo spot(1, 1);
    // One stack object fills all three slots, so the DIB must not take over the pointers: it would
    // free the same object three times.
    PXExtraChannelInfo* list[3] = {&spot, &spot, &spot};
    dib->ExtraChannelInfoUpdateFrom(list, 3);
    const PXDisplayChannels flags(*dib, 5);
    // The mask 5 is binary 101, so once descriptors are present the flags for channels 0 and 2 are
    // on and those for 1 and 3 are off.
    EXPECT_EQ((std::vector<int32_t>{flags[0], flags[1], flags[2], flags[3]}), (std::vector<int32_t>{1, 0, 1, 0}));
    DIB_info_delete(dib);

    const uint32_t src[6] = {1, 2, 3, 4, 5, 6};
    uint32_t dst[4] = {0, 0, 0, 0};
    // The copier takes two channels starting at source channel 1 and writes them from destination
    // channel 0. With a source step of 3 and a destination step of 2, pixels {1,2,3} and {4,5,6}
    // give {2,3} and {5,6}.
    PXExtraChannelCopier(1, 0, 2).ConvertMany(src, 3, dst, 2, 2);
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4), (std::vector<uint32_t>{2, 3, 5, 6}));
    uint32_t untouched[2] = {9, 9};
    // A negative first channel or a channel count of zero makes the copier write nothing.
    PXExtraChannelCopier(-1, 0, 1).ConvertMany(src, 3, untouched, 1, 2);
    PXExtraChannelCopier(0, 0, 0).ConvertMany(src, 3, untouched, 1, 2);
    EXPECT_EQ(untouched[0], 9u);
}

// Slot positions are part of the contract: callers index the tables by number and cast each slot
// to its signature, so moving an entry would make them call the wrong function.
TEST(ExtraChannelTools, InterfaceTablesAreRegistered) {
    comm_direct_fn row = nullptr;
    ASSERT_EQ(iPX_comm_entry_request("CORE.colorspace", &row), 0);
    const auto* table = reinterpret_cast<const comm_direct_fn*>(row);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(table[0])(0x301), 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(table[7])(0x101), 14);
    ASSERT_EQ(iPX_comm_entry_request("CORE.extrachannels", &row), 0);
    PXExtraChannelInfo* info = nullptr;
    table = reinterpret_cast<const comm_direct_fn*>(row);
    // Slot 0 fills info and slot 18 then takes that same pointer, so the two calls must run in
    // this order.
    ASSERT_EQ(reinterpret_cast<int32_t (*)(PXExtraChannelInfo**)>(table[0])(&info), 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(PXExtraChannelInfo*)>(table[18])(info), 0);
    ASSERT_EQ(iPX_comm_entry_request("CORE.colorbooks", &row), 0);
    int64_t count = -1;
    table = reinterpret_cast<const comm_direct_fn*>(row);
    ASSERT_EQ(reinterpret_cast<int32_t (*)(int32_t, int64_t*)>(table[27])(3, &count), 0);
    EXPECT_EQ(count, 5);
    ASSERT_EQ(iPX_comm_entry_request("CORE.iPX_util_colorspace_color_count_get", &row), 0);
    // This name resolves to the function itself and not to a table, so row is cast and called
    // directly. Colour space 9 is CMYK, which has four colours.
    EXPECT_EQ(reinterpret_cast<int64_t (*)(int32_t)>(row)(9), 4);
}

}  // namespace
