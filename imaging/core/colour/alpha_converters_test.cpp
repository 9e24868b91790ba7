// Alpha converters and the spot-channel blender.
#include "alpha_converters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "colour_books.h"
#include "colour_testing.h"
#include "model/px_extra_channels.h"
#include "model/px_pixel.h"

namespace {

// Runs the alpha stage between two values over pixels of (source channels) samples; returns the
// changed source pixels followed by the destination pixels.
struct alpha_run {
    std::vector<uint32_t> source;
    std::vector<uint32_t> destination;
    uint8_t clamp;
};

alpha_run run_alpha(int32_t from, int32_t to, int64_t depth, std::vector<uint32_t> source, int32_t blend = 0,
                    const PXPixel* background = nullptr) {
    const PXColorSpace s(from), d(to);
    std::unique_ptr<PXAlphaConverter> cv(PXColorSpace::AlphaConverterCreate(s, d, depth, {blend, background}));
    const int64_t ss = s.ColorChannelCount() + s.AlphaCount(), ds = d.ColorChannelCount() + d.AlphaCount();
    const int64_t n = static_cast<int64_t>(source.size()) / ss;
    std::vector<uint32_t> destination(static_cast<std::size_t>(n * ds), 7);
    cv->ConvertMany(source.data(), ss, destination.data(), ds, n);
    return {source, destination, cv->ClampGet()};
}

TEST(AlphaConverters, PremultiplyAndBack) {
    const auto pre = run_alpha(0x101, 0x201, 8, {255, 255, 0, 128});
    EXPECT_EQ(pre.source, (std::vector<uint32_t>{128, 128, 0, 128}));
    EXPECT_EQ(pre.destination[3], 128u);
    EXPECT_EQ(pre.clamp, 1);

    const auto zero = run_alpha(0x201, 0x101, 8, {10, 20, 30, 0});
    EXPECT_EQ(zero.source, (std::vector<uint32_t>{0, 0, 0, 0}));
    const auto opaque = run_alpha(0x201, 0x101, 8, {10, 20, 30, 255});
    EXPECT_EQ(opaque.source, (std::vector<uint32_t>{10, 20, 30, 255}));
    const auto half = run_alpha(0x201, 0x101, 8, {64, 128, 0, 128});
    EXPECT_EQ(half.source, (std::vector<uint32_t>{(64 + 64u * 255) / 128, 255, 0, 128}));

    // At 32 bits the products do not wrap.
    const auto deep = run_alpha(0x102, 0x202, 32, {0xFFFFFFFFu, 0x80000000u});
    EXPECT_EQ(deep.source[0], 0x80000000u);
    const auto deep_back = run_alpha(0x202, 0x102, 32, {0x40000000u, 0x80000000u});
    EXPECT_EQ(deep_back.source[0], 0x80000000u);  // (a/2 + s M) / a, exact
}

TEST(AlphaConverters, CarryConstantOrDrop) {
    const auto added = run_alpha(0x1, 0x101, 16, {1, 2, 3});
    EXPECT_EQ(added.destination[3], 65535u);
    EXPECT_EQ(added.clamp, 0);
    const auto same = run_alpha(0x202, 0x202, 8, {9, 77});
    EXPECT_EQ(same.destination[1], 77u);
    EXPECT_EQ(same.source, (std::vector<uint32_t>{9, 77}));
    // Without blending a dropped alpha leaves the colours alone.
    const auto dropped = run_alpha(0x101, 0x1, 8, {1, 2, 3, 0});
    EXPECT_EQ(dropped.source, (std::vector<uint32_t>{1, 2, 3, 0}));
    EXPECT_EQ(dropped.destination, (std::vector<uint32_t>{7, 7, 7}));
}

TEST(AlphaConverters, BlendOntoBackground) {
    PXPixel white;
    white.Init(3, 8);
    for (int c = 0; c < 3; ++c) white.ValueSet(c, 255);
    const auto blended = run_alpha(0x101, 0x1, 8, {0, 0, 0, 0, 0, 0, 0, 255, 100, 100, 100, 51}, 1, &white);
    EXPECT_EQ(blended.source, (std::vector<uint32_t>{255, 255, 255, 0, 0, 0, 0, 255, 224, 224, 224, 51}));
    EXPECT_EQ(blended.clamp, 1);
    // No background: black.
    const auto black = run_alpha(0x101, 0x1, 8, {200, 200, 200, 0}, 1);
    EXPECT_EQ(black.source[0], 0u);
    // Premultiplied colours only gain the background's share.
    const auto pre = run_alpha(0x201, 0x1, 8, {50, 50, 50, 51}, 1, &white);
    EXPECT_EQ(pre.source[0], 50u + (204u * 255 + 128) / 255);
}

// A CMYK source with two spot channels; sample 0 of a spot channel is full ink.
class SpotBlend : public ::testing::Test {
protected:
    void SetUp() override {
        const uint8_t red[3] = {255, 0, 0};
        PXColorBook* book = nullptr;
        ASSERT_EQ(iPX_colorbook_create(kVendor, "spot test", 1, &book), 0);
        ASSERT_EQ(PXColorBooks::BookFind(kVendor), book);
        ASSERT_TRUE(book->AddColor(new PXColorBookColor("red", 42, red, 3, 1)));
    }
    void TearDown() override { PXColorBooks::BookRemove(kVendor); }

    static constexpr int32_t kVendor = 9101;
};

TEST_F(SpotBlend, MixesOpaqueSpotsAndIgnoresTransparentOrUnknownOnes) {
    PXSpotChannelInfo full(kVendor, 42), none(kVendor, 42), unknown(4242, 42);
    none.OpacitySet(0);
    PXExtraChannelInfo* list[3] = {&full, &none, &unknown};
    PXExtraChannelInfoArray descriptors(list, 3);
    const PXColorSpace cmyk(0x409);
    ASSERT_TRUE(PXColorSpace::SpotBlendNeeded(cmyk, PXColorSpace(1), true));
    EXPECT_FALSE(PXColorSpace::SpotBlendNeeded(cmyk, PXColorSpace(0x401), true));
    EXPECT_FALSE(PXColorSpace::SpotBlendNeeded(cmyk, PXColorSpace(1), false));

    std::unique_ptr<PXSpotChannelsBlender> blender(PXSpotChannelsBlender_new(cmyk, 8, nullptr, &descriptors, 3));
    ASSERT_TRUE(blender);
    const auto& table = blender->SpotTable();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].blend, 1);
    EXPECT_EQ(table[0].red, 255);
    EXPECT_EQ(table[0].opacity, 255);
    EXPECT_EQ(table[1].opacity, 0);
    EXPECT_EQ(table[2].blend, 0);  // no book with that vendor ID or a synonym of it

    // Paper white under: full ink of the red spot; no ink; full ink of the transparent spot only.
    std::vector<uint32_t> px = {0, 0, 0, 0, 0,   255, 255,  // full red ink
                                0, 0, 0, 0, 255, 255, 255,  // no ink
                                0, 0, 0, 0, 255, 0,   0};   // only the transparent and unknown spots
    blender->ConvertMany(px.data(), 7, nullptr, 0, 3);
    EXPECT_EQ(std::vector<uint32_t>(px.begin(), px.begin() + 4), (std::vector<uint32_t>{0, 255, 255, 0}));
    EXPECT_EQ(std::vector<uint32_t>(px.begin() + 7, px.begin() + 11), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(px.begin() + 14, px.begin() + 18), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(SpotBlend, ColourValuesAndSynonymBooks) {
    PXPixel green;
    green.Init(3, 16);
    green.ValueSet(1, 65535);
    PXColorChannelInfo colour(1, green);
    // Book 3 is not registered; its synonym 3002 is.
    PXColorBook* synonym = nullptr;
    ASSERT_EQ(iPX_colorbook_create(3002, "synonym", 1, &synonym), 0);
    const uint8_t blue[3] = {0, 0, 255};
    synonym->AddColor(new PXColorBookColor("blue", 7, blue, 3, 1));
    PXSpotChannelInfo via_synonym(3, 7);
    PXExtraChannelInfo* list[2] = {&colour, &via_synonym};
    PXExtraChannelInfoArray descriptors(list, 2);
    std::unique_ptr<PXSpotChannelsBlender> blender(
        PXSpotChannelsBlender_new(PXColorSpace(0x401), 16, nullptr, &descriptors, 2));
    const auto& table = blender->SpotTable();
    EXPECT_EQ(table[0].blend, 1);
    EXPECT_EQ(table[0].green, 255);
    EXPECT_EQ(table[0].red, 0);
    EXPECT_EQ(table[1].blend, 1);
    EXPECT_EQ(table[1].blue, 255);
    PXColorBooks::BookRemove(3002);

    // At 16 bits the 8-bit spot colour is scaled by 256: full green ink over white.
    std::vector<uint32_t> px = {65535, 65535, 65535, 0, 65535};
    blender->ConvertMany(px.data(), 5, nullptr, 0, 1);
    EXPECT_EQ(std::vector<uint32_t>(px.begin(), px.begin() + 3), (std::vector<uint32_t>{0, 65280, 0}));
}

}  // namespace
