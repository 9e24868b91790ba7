// Changing the channel depths of a raster, checked against netpbm's pamdepth.
#include "depth_changer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "colour_testing.h"
#include "model/px_dib.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include <pxcore/pxcolour.h>
#include <algorithm>

namespace {

// A one-channel or multi-channel standard DIB with the samples given row after row.
template <class T>
std::unique_ptr<PXDIB> make_dib(int32_t colorspace, std::vector<int64_t> depths, int64_t width, int64_t height,
                                const std::vector<uint32_t>& samples) {
    // The depth list gives both the structure of the DIB and its channel count, so {8, 16, 16}
    // makes three channels for each pixel.
    std::unique_ptr<PXDIB> dib(DIB_object_create(width, height, PXColorSpace(colorspace),
                                                 PXChannelDepths(depths.data(), static_cast<int64_t>(depths.size()))));
    // Rows exist only once the raster is allocated, so this has to come before the first row
    // pointer is asked for.
    dib->RasterAlloc();
    const auto channels = static_cast<int64_t>(depths.size());
    for (int64_t y = 0; y < height; ++y) {
        // T must match how the DIB stores a row, since the cast is unchecked. The row pointer is
        // fetched anew for each y, so no assumption is made about padding between rows.
        T* row = static_cast<T*>(dib->RowPtrGetForWrite(y));
        // Samples are interleaved by pixel. With width 2 and 3 channels, row 1 starts at
        // samples[6]. The vector must hold width * height * channels entries, as its size is not
        // checked.
        for (int64_t k = 0; k < width * channels; ++k) row[k] = static_cast<T>(samples[y * width * channels + k]);
    }
    return dib;
}

// Reads a raster back in the order make_dib takes it, widened to 32 bits so that 8-bit and 16-bit
// results compare with the same kind of expected vector. T has to match the stored sample width
// here too.
template <class T>
std::vector<uint32_t> samples_of(PXDIB& dib) {
    std::vector<uint32_t> out;
    for (int64_t y = 0; y < dib.HeightGet(); ++y) {
        const T* row = static_cast<const T*>(dib.RowPtrGet(y));
        for (int64_t k = 0; k < dib.WidthGet() * dib.ChannelCount(); ++k) out.push_back(row[k]);
    }
    return out;
}

TEST(DepthChange, RescalesOrKeepsValues) {
    const auto grey8 = make_dib<uint8_t>(2, {8}, 4, 1, {255, 128, 0, 1});
    const int64_t d16[1] = {16}, d8[1] = {8}, d1[1] = {1};
    std::unique_ptr<PXDIB> up(PX_DIB_channel_depths_change(*grey8, d16, 1, 0));
    // Going up, 65535 / 255 is exactly 257, so each sample is multiplied by 257 without a rounding
    // loss: 128 gives 32896 and 1 gives 257.
    EXPECT_EQ(samples_of<uint16_t>(*up), (std::vector<uint32_t>{65535, 32896, 0, 257}));
    EXPECT_EQ(up->ColorSpaceGet().value(), 2);

    const auto grey16 = make_dib<uint16_t>(2, {16}, 3, 1, {65535, 32768, 300});
    std::unique_ptr<PXDIB> down(PX_DIB_channel_depths_change(*grey16, d8, 1, 0));
    // Going down rounds to the nearest value: 32768 * 255 / 65535 is about 127.5 and lands on 128,
    // while 300 gives about 1.17 and lands on 1.
    EXPECT_EQ(samples_of<uint8_t>(*down), (std::vector<uint32_t>{255, 128, 1}));
    std::unique_ptr<PXDIB> kept(PX_DIB_channel_depths_change(*grey16, d8, 1, PX_DEPTHS_KEEP_VALUES));
    // Keeping values does no scaling, so all three samples exceed the 8-bit maximum and are
    // clamped to 255, even 300, which rescaling turns into 1.
    EXPECT_EQ(samples_of<uint8_t>(*kept), (std::vector<uint32_t>{255, 255, 255}));

    // Channels of one pixel at different depths are scaled each by its own pair.
    const auto mixed = make_dib<uint16_t>(1, {8, 16, 16}, 1, 1, {128, 32768, 65535});
    const int64_t d888[3] = {8, 8, 8};
    std::unique_ptr<PXDIB> even(PX_DIB_channel_depths_change(*mixed, d888, 3, 0));
    // The first channel goes from 8 to 8 bits and stays 128, though it sits in a 16-bit row beside
    // the others. Scaling it as a 16-bit sample would give 0.
    EXPECT_EQ(samples_of<uint8_t>(*even), (std::vector<uint32_t>{128, 128, 255}));

    // To one bit: a run-ends raster, and back to 8 bits through it.
    std::unique_ptr<PXDIB> bits(PX_DIB_channel_depths_change(*grey8, d1, 1, 0));
    EXPECT_EQ(bits->KindGet(), 1);
    std::unique_ptr<PXDIB> again(PX_DIB_channel_depths_change(*bits, d8, 1, 0));
    // One bit keeps only which half of the range a sample was in: 255 and 128 become 1, 0 and 1
    // become 0. Scaling back turns these into 255 and 0, so the first two samples can no longer be
    // told apart.
    EXPECT_EQ(samples_of<uint8_t>(*again), (std::vector<uint32_t>{255, 255, 0, 0}));
}

TEST(DepthChange, IndexedPaletteIsResampled) {
    auto indexed = make_dib<uint8_t>(3, {8}, 2, 1, {3, 200});
    std::unique_ptr<PXPalette> ramp(PXPalette_new_for_depth(8));
    // The red ramp runs downwards, from 255 at entry 0 to 0 at entry 255, so a default rising ramp
    // in the result would not pass for the resampled palette.
    for (int64_t i = 0; i < 256; ++i) ramp->Data()[i].red = static_cast<uint8_t>(255 - i);
    indexed->PaletteSet(ramp.get());
    const int64_t d4[1] = {4};
    std::unique_ptr<PXDIB> small(PX_DIB_channel_depths_change(*indexed, d4, 1, PX_DEPTHS_KEEP_VALUES));
    ASSERT_NE(small->PaletteGet(), nullptr);
    ASSERT_EQ(small->PaletteGet()->Count(), 16);
    // The 16 new entries are spread evenly over the old 256: entry i takes old entry 17 * i, so
    // entry 1 has red 238 and entry 15 has red 0.
    for (int64_t i = 0; i < 16; ++i) EXPECT_EQ(small->PaletteGet()->Data()[i].red, 255 - (8 + 255 * i) / 15) << i;
    // The palette is resampled even when values are kept, but the pixel indices are only clamped:
    // 3 stays 3 and 200 becomes 15, the highest 4-bit index.
    EXPECT_EQ(samples_of<uint8_t>(*small), (std::vector<uint32_t>{3, 15}));
}

TEST(DepthChange, Refusals) {
    const auto grey8 = make_dib<uint8_t>(2, {8}, 1, 1, {1});
    const auto indexed = make_dib<uint8_t>(3, {8}, 1, 1, {1});
    // Every refusal answers the same -401, so each call below breaks just one rule. Nine bits is
    // within the general limit of 32 and is refused only because the DIB is indexed.
    const int64_t two[2] = {8, 8}, zero[1] = {0}, wide[1] = {33}, nine[1] = {9};
    EXPECT_PX_CODE(PX_DIB_channel_depths_change(*grey8, nullptr, 1, 0), -401);
    EXPECT_PX_CODE(PX_DIB_channel_depths_change(*grey8, two, 2, 0), -401);
    EXPECT_PX_CODE(PX_DIB_channel_depths_change(*grey8, zero, 1, 0), -401);
    // Depths are validated before the mode is looked at, so keeping values does not let a zero
    // depth through.
    EXPECT_PX_CODE(PX_DIB_channel_depths_change(*grey8, zero, 1, PX_DEPTHS_KEEP_VALUES), -401);
    EXPECT_PX_CODE(PX_DIB_channel_depths_change(*grey8, wide, 1, 0), -401);
    EXPECT_PX_CODE(PX_DIB_channel_depths_change(*indexed, nine, 1, 0), -401);
    // RasterAlloc is left out on purpose: the DIB has a size and a structure but no pixels, which
    // is what the first check refuses.
    std::unique_ptr<PXDIB> bare(DIB_object_create(4, 4, PXColorSpace(2), PXChannelDepths(1, 8)));
    const int64_t d16[1] = {16};
    EXPECT_PX_CODE(PX_DIB_channel_depths_change(*bare, d16, 1, 0), -401);
}

// pamdepth rescales with the same rounding between 8 and 16 bits.
TEST(DepthChange, AgreesWithPamdepth) {
    if (!model_test::tool_available("pamdepth")) GTEST_SKIP() << "netpbm is not installed";
    model_test::temp_dir dir;
    const int64_t w = 64, h = 16;
    // The fixed seed yields the same samples on each run, so a mismatch can be reproduced.
    std::mt19937 rng(11);
    std::vector<uint32_t> values(static_cast<std::size_t>(w * h));
    for (auto& v : values) v = rng() & 0xFF;
    model_test::write_text(dir.file("in.pgm"), model_test::plain_pgm(w, h, 255, values));
    // pamdepth takes the new maximum sample value, not a bit count, so 65535 stands for 16 bits
    // and 255 for 8.
    ASSERT_TRUE(model_test::run("pamdepth 65535 " + dir.file("in.pgm") + " | pnmtopnm -plain > " + dir.file("up.pgm")));
    const auto theirs_up = model_test::plain_samples(model_test::read_text(dir.file("up.pgm")), true);

    const auto dib = make_dib<uint8_t>(2, {8}, w, h, values);
    const int64_t d16[1] = {16}, d8[1] = {8};
    std::unique_ptr<PXDIB> up(PX_DIB_channel_depths_change(*dib, d16, 1, 0));
    EXPECT_EQ(samples_of<uint16_t>(*up), theirs_up);

    // And back down from a 16-bit image with every kind of value.
    std::vector<uint32_t> deep(static_cast<std::size_t>(w * h));
    for (auto& v : deep) v = rng() & 0xFFFF;
    model_test::write_text(dir.file("deep.pgm"), model_test::plain_pgm(w, h, 65535, deep));
    ASSERT_TRUE(
        model_test::run("pamdepth 255 " + dir.file("deep.pgm") + " | pnmtopnm -plain > " + dir.file("down.pgm")));
    const auto theirs_down = model_test::plain_samples(model_test::read_text(dir.file("down.pgm")), true);
    const auto dib16 = make_dib<uint16_t>(2, {16}, w, h, deep);
    std::unique_ptr<PXDIB> down(PX_DIB_channel_depths_change(*dib16, d8, 1, 0));
    EXPECT_EQ(samples_of<uint8_t>(*down), theirs_down);
}

}  // namespace

namespace {

// Deletes the page when the test leaves its scope, also after a failed ASSERT. A null handle, or
// one no longer valid, is left alone.
struct page_ref {
    HIORRA h = nullptr;
    ~page_ref() {
        if (h && iPX_image_is_valid(h)) iPX_image_delete(h);
    }
};

// The DIB is released into the call, so the test must not free it afterwards. EXPECT is used
// because ASSERT cannot return from a function with a value; after a failure the caller may get a
// null handle.
HIORRA page_from(std::unique_ptr<PXDIB> dib) {
    KR_error_clear();
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create_from_DIB(dib.release(), &image), 0);
    return image;
}

// The image-level change: the page takes the new DIB; a 16-bit grey page with a display LUT is
// rescaled through the LUT's window, which is then cleared; refusals leave the page alone.
TEST(DepthChange, ImageLevel) {
    page_ref rgb{page_from(make_dib<uint8_t>(PX_COLORSPACE_RGB, {8, 8, 8}, 2, 1, {255, 128, 0, 1, 2, 3}))};
    const int64_t d16[3] = {16, 16, 16};
    ASSERT_EQ(PX_image_channel_depths_change(rgb.h, d16, 0), 0);
    EXPECT_EQ(samples_of<uint16_t>(*page_dib(rgb.h)), (std::vector<uint32_t>{65535, 32896, 0, 257, 514, 771}));

    // The LUT shows 1000..1255 as black to white.
    page_ref grey{page_from(make_dib<uint16_t>(PX_COLORSPACE_GY, {16}, 4, 1, {1000, 1128, 1255, 40000}))};
    std::vector<uint8_t> lut(65536);
    // One entry for each 16-bit value: 1000 maps to 0, 1128 to 128, and 1255 and above to 255.
    for (int64_t v = 0; v < 65536; ++v) lut[v] = static_cast<uint8_t>(std::clamp<int64_t>(v - 1000, 0, 255));
    ASSERT_EQ(iPX_display_option_set(grey.h, 2, lut.data()), 0);
    const int64_t d8[1] = {8};
    ASSERT_EQ(PX_image_channel_depths_change(grey.h, d8, 0), 0);
    const auto shown = samples_of<uint8_t>(*page_dib(grey.h));
    EXPECT_EQ(shown[0], 0u);
    // Plain scaling would turn 1128 into 4, so a value near 128 shows that the window was used.
    // The tolerance allows for the window being a linear reading of the LUT.
    EXPECT_NEAR(shown[1], 128u, 1);
    EXPECT_GE(shown[2], 254u);
    EXPECT_EQ(shown[3], 255u);
    // A LUT left in place would no longer fit the samples, which already look as they were shown.
    EXPECT_EQ(iPX_image_grayscale_LUT_exists(grey.h), 0);

    // Comparing the pointer later proves that the page still holds the very same DIB. The new one
    // is built completely before the page is touched, so a refusal never reaches the replacement.
    const PXDIB* before = page_dib(rgb.h);
    EXPECT_EQ(PX_image_channel_depths_change(rgb.h, nullptr, 0), 1);
    EXPECT_EQ(colour_test::last_error().text, "NULL is not suitable as depths array.");
    const int64_t bad[3] = {8, 33, 8};
    EXPECT_EQ(PX_image_channel_depths_change(rgb.h, bad, 0), 1);
    EXPECT_EQ(page_dib(rgb.h), before);
    EXPECT_EQ(PX_image_channel_depths_change(nullptr, d8, 0), 1);
    EXPECT_EQ(colour_test::last_error().text, "Depth conversion could not be applied to NULL or non-raster images.");
}

// The image's extra-channel descriptors through the exports.
TEST(DepthChange, ImageExtraChannelDescriptors) {
    // The fourth depth belongs to the extra channel beside red, green and blue; the descriptor set
    // below describes it.
    page_ref image{
        page_from(make_dib<uint8_t>(PX_COLORSPACE_RGB | PX_COLORSPACE_EXTRA, {8, 8, 8, 8}, 1, 1, {1, 2, 3, 4}))};
    PXExtraChannelInfo* spot = nullptr;
    ASSERT_EQ(PX_extra_channel_info_create_unknown_channel(&spot), 0);
    ASSERT_EQ(PX_extra_channel_info_name_set(spot, "varnish"), 0);
    ASSERT_EQ(PX_image_extra_channel_info_update_from(image.h, &spot, 1), 0);
    int64_t count = 0;
    ASSERT_EQ(PX_image_extra_channel_info_count_get(image.h, &count), 0);
    EXPECT_EQ(count, 1);
    PXExtraChannelInfo* copy = nullptr;
    ASSERT_EQ(PX_image_extra_channel_info_entry_copy_get(image.h, 0, &copy), 0);
    const char* name = nullptr;
    ASSERT_EQ(PX_extra_channel_info_name_get(copy, &name), 0);
    EXPECT_STREQ(name, "varnish");
    // Both the entry copy and the image's own descriptor differ from spot, so the image keeps its
    // own copy and the test still has to delete spot and the entry copy, but not own.
    EXPECT_NE(copy, spot);
    PXExtraChannelInfo** own = nullptr;
    ASSERT_EQ(PX_image_extra_channel_info_pointer_get(image.h, &own), 0);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own[0], spot);
    // The 1 here is an error count, as the descriptor exports answer the number of errors
    // recorded.
    EXPECT_EQ(PX_image_extra_channel_info_entry_copy_get(image.h, 0, nullptr), 1);
    EXPECT_EQ(colour_test::last_error().code, -3380);
    PX_extra_channel_info_delete(copy);
    PX_extra_channel_info_delete(spot);
}

}  // namespace
