/*
 * Checks the DIB classes from creation to pixel transfer: which class a channel structure gets,
 * how rows are padded, what a duplicate carries over, how resolutions convert and when a raster is
 * mapped to a file. Most transfer checks fill a raster with values computed from the coordinates,
 * so a pixel read from the wrong place shows itself. The mapping tests steer the allocation
 * through control items that outlive a test, so they run in a fixture that sets the threshold and
 * flush size again afterwards.
 */
#include "px_dib_std.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "model_testing.h"
#include "px_dib_runends.h"
#include "px_extra_channels.h"
#include "px_palette.h"
#include "px_pixel.h"
#include "runtime/gctrl.h"

namespace {

// The mapping items set through the control-item list, as an application would.
void item_set(const char* name, int64_t value) {
    // The 8 is the size of the int64_t in bytes. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(iPX_gctrl_item_set(name, GCTRL_TYPE_INT64, &value, 8, nullptr), 0);
}

class MappedStorage : public ::testing::Test {
protected:
    // Runs even after a fatal failure in the test body, so a low threshold does not carry over and
    // map the rasters of later tests.
    void TearDown() override {
        item_set("DIB.FILE_MAPPING.THRESHOLD", 0);
        item_set("DIB.FILE_MAPPING.FLUSH_SIZE", 200);
    }
};

std::unique_ptr<PXDIBStd> grey8(int64_t w, int64_t h) {
    // One byte per pixel: with a width that is a multiple of 8 there is no padding, and the raster
    // takes exactly w x h bytes.
    auto d = std::make_unique<PXDIBStd>(w, h, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8));
    d->RasterAlloc();
    return d;
}

TEST(DIBStructure, ClassFollowsTheChannelStructure) {
    struct structure_case {
        std::vector<int64_t> depths;
        int32_t colorspace;
        int32_t kind;
        int64_t storage;
        int64_t bpp;
    };
    // Each case pairs a structure with its class, storage bits and summed depth. Storage is one
    // size for all channels while the sum uses the declared depths: {1, 8} is stored as 8 bits
    // each but sums to 9, and {12} is stored in 16 but sums to 12.
    const std::vector<structure_case> cases = {
        {{1}, PX_CS_INDEXED, PX_DIB_KIND_RUNENDS, 8, 1},
        {{1, 1}, PX_CS_GY | PX_CS_FLAG_ALPHA, PX_DIB_KIND_STD, 8, 2},
        {{1, 8}, PX_CS_GY | PX_CS_FLAG_ALPHA, PX_DIB_KIND_STD, 8, 9},
        {{8}, PX_CS_GY, PX_DIB_KIND_STD, 8, 8},
        {{12}, PX_CS_GY, PX_DIB_KIND_STD, 16, 12},
        {{32, 32, 32}, PX_CS_RGB, PX_DIB_KIND_STD, 32, 96},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PXDIB> d(DIB_object_create(
            4, 4, PXColorSpace(c.colorspace), PXChannelDepths(c.depths.data(), static_cast<int64_t>(c.depths.size()))));
        EXPECT_EQ(d->KindGet(), c.kind);
        EXPECT_EQ(d->StorageBitsGet(), c.storage);
        EXPECT_EQ(d->BitsPerPixelGetSum(), c.bpp);
        EXPECT_TRUE(d->IsEmpty());
    }
    // One bit more than the deepest accepted channel, 32 bits.
    const int64_t deep = 33;
    EXPECT_PX_CODE(DIB_object_create(4, 4, PXColorSpace(PX_CS_GY), PXChannelDepths(&deep, 1)), -1);
    EXPECT_PX_CODE(PXColorSpace(PX_CS_CMYK | PX_CS_FLAG_ALPHA), -401);
}

TEST(DIBStructure, StrideAndColourSpaceCheck) {
    struct stride_case {
        int32_t colorspace;
        int64_t channels, depth, width, stride;
    };
    // Worked out: 5 x 3 samples of 1 byte are 15, padded to 16; with 2 bytes they are 30, padded
    // to 32; three 12-bit samples stored in 2 bytes each are 6, padded to 8.
    for (const auto& c :
         std::vector<stride_case>{{PX_CS_RGB, 3, 8, 5, 16}, {PX_CS_RGB, 3, 16, 5, 32}, {PX_CS_GY, 1, 12, 3, 8}}) {
        PXDIBStd d(c.width, 2, PXColorSpace(c.colorspace), PXChannelDepths(c.channels, c.depth));
        EXPECT_EQ(d.StrideGet(), c.stride);
    }
    // Alpha counts as a channel, so RGB with alpha needs four; three raise in the constructor,
    // before any raster exists.
    EXPECT_PX_CODE(PXDIBStd(5, 5, PXColorSpace(PX_CS_RGB | PX_CS_FLAG_ALPHA), PXChannelDepths(3, 8)), -401);
    PXDIBStd ok(5, 5, PXColorSpace(PX_CS_RGB | PX_CS_FLAG_ALPHA), PXChannelDepths(4, 8));
    EXPECT_EQ(ok.OldCoreCompressionGet(), 2048);
}

TEST(DIBStd, PixelRowColumnLineAndArea) {
    auto d = std::make_unique<PXDIBStd>(8, 8, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 16));
    uint8_t px[6] = {};
    EXPECT_PX_CODE(d->PixelGet(0, 0, px, 6), -401);  // no raster yet
    d->RasterAlloc();
    EXPECT_PX_CODE(d->PixelGet(8, 0, px, 6), -401);
    for (int64_t y = 0; y < 8; ++y) {
        for (int64_t x = 0; x < 8; ++x) {
            // Each pixel holds its x, its y and x * 8 + y, so every position has its own value.
            // Pixel (3, 5) carries 3 * 8 + 5 = 29 in the third sample, which is checked below.
            const uint16_t s[3] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                   static_cast<uint16_t>(x * 8 + y)};
            d->PixelSet(x, y, s, 6);
        }
    }
    PXPixel pixel;
    d->PixelGetTo(3, 5, &pixel);
    EXPECT_EQ(pixel.ChannelCount(), 3);
    EXPECT_EQ(pixel.ValueGet(2), 29);
    EXPECT_TRUE(d->IsPixelCompatible(&pixel));
    pixel.ValueSet(2, 999);
    // From here on pixel (0,0) holds 3, 5, 999 instead of its coordinates, and the line check has
    // to skip it.
    d->PixelSetFrom(0, 0, &pixel);
    uint16_t read[3] = {};
    d->PixelGet(0, 0, read, 0);  // length 0 means a whole pixel
    EXPECT_EQ(read[2], 999);

    // A negative x starts at 0 and keeps the count: pixels 0 to 9 cut to the width.
    uint16_t seg[3 * 8] = {};
    d->RowSegmentGet(-5, 2, 10, seg, sizeof(seg), 0);
    EXPECT_EQ(seg[3 * 7], 7);

    uint16_t column[3 * 8] = {};
    // The start moves from -3 to 0 and the count of 100 is cut to the 8 rows. Index 3 * 6 + 1 is
    // the second sample of row 6, its y.
    d->ColumnGet(4, -3, 100, column, sizeof(column));
    EXPECT_EQ(column[3 * 6 + 1], 6);

    // (0,0) to (2,6) covers (0,0) (0,1) (0,2) (1,3) (1,4) (1,5).
    uint16_t line[3 * 6] = {};
    d->LineGet(0, 0, 2, 6, line, sizeof(line));
    const int64_t expect_xy[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}};
    for (int i = 0; i < 6; ++i) {
        if (i == 0) continue;  // pixel (0,0) was overwritten above
        EXPECT_EQ(line[3 * i], expect_xy[i][0]);
        EXPECT_EQ(line[3 * i + 1], expect_xy[i][1]);
    }

    // The corners are given right to left on purpose: the area covers x 2 to 6 and y 1 to 3, both
    // ends included, so it has 5 columns and 3 rows.
    const int64_t size = d->AreaSizeGet(6, 1, 2, 3, 0, 1);
    EXPECT_EQ(size, 32 * 3);  // 5 pixels x 48 bits, padded to 4 bytes
    std::vector<uint8_t> area(static_cast<std::size_t>(size));
    EXPECT_PX_CODE(d->AreaGet(6, 1, 2, 3, area.data(), size - 1, 0, 1), -401);
    d->AreaGet(6, 1, 2, 3, area.data(), size, 0, 1);
    uint16_t first[3];
    std::memcpy(first, area.data() + 32, 6);  // second row, left pixel (2, 2)
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(first[1], 2);
    // Writes the block back with its corner at (0,0). Its second row came from y = 2 and lands on
    // y = 1, so pixel (0,1) must now read (2,2).
    d->AreaSet(0, 0, 4, 2, area.data(), size, 0, 1);
    d->PixelGet(0, 1, read, 6);
    EXPECT_EQ(read[0], 2);
    EXPECT_EQ(read[1], 2);
}

TEST(DIBStd, DuplicateAndAttributes) {
    auto d = std::make_unique<PXDIBStd>(3, 2, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 8));
    d->PaletteAlloc(4);
    d->PaletteGet()->Data()[1] = PXRGBQuad{1, 2, 3, 0};
    PXResolution r{300, 1, 150, 1, 3};
    d->ResolutionSet(&r);
    d->IsSignedSet(1);
    PXExtraChannelInfo mask(1, 0, "mask");
    PXExtraChannelInfo* descriptors[1] = {&mask};
    d->ExtraChannelInfoUpdateFrom(descriptors, 1);

    // Duplicating before RasterAlloc carries the attributes over but creates no raster.
    std::unique_ptr<PXDIB> empty_copy(d->Duplicate());
    EXPECT_TRUE(empty_copy->IsEmpty());
    ASSERT_NE(empty_copy->PaletteGet(), nullptr);
    EXPECT_EQ(empty_copy->PaletteGet()->Data()[1].green, 2);
    EXPECT_EQ(empty_copy->IsSignedGet(), 1);
    ASSERT_NE(empty_copy->ExtraChannelsGet(), nullptr);
    EXPECT_STREQ(empty_copy->ExtraChannelsGet()->Data()[0]->NameGet().c_str(), "mask");
    // The descriptor must be a copy: mask lives on the stack of this test and is not the
    // duplicate's to delete.
    EXPECT_NE(empty_copy->ExtraChannelsGet()->Data()[0], &mask);
    PXResolution back{};
    empty_copy->ResolutionGet(&back);
    EXPECT_EQ(back.x_numerator, 300);
    EXPECT_EQ(back.unit, 3);

    d->RasterAlloc();
    const uint8_t v = 77;
    d->PixelSet(2, 1, &v, 1);
    std::unique_ptr<PXDIB> full(d->Duplicate());
    uint8_t got = 0;
    full->PixelGet(2, 1, &got, 1);
    EXPECT_EQ(got, 77);

    // Palettes travel only between two indexed DIBs (flags ignored).
    PXDIBStd grey(3, 2, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8));
    // The target comes first. The signed flag arrives while the palette does not, because the
    // target is grey.
    PXDIB::AttributesCopy(&grey, d.get());
    EXPECT_EQ(grey.PaletteGet(), nullptr);
    EXPECT_EQ(grey.IsSignedGet(), 1);
}

TEST(DIBResolution, UnitConversions) {
    struct resolution_case {
        PXDIBResolution in;
        int32_t target;
        uint64_t xn, xd, yn, yd;
        int32_t unit;
    };
    // The first five fields are the input, x and y as fractions plus the unit; then come the
    // target unit and the expected result. 300 per inch is 300 / 0.0254 = 11811.02 per metre, kept
    // as 11811, and converts back to 300. The unknown target 7 leaves the numbers alone and yields
    // unit 1.
    const std::vector<resolution_case> cases = {
        {{0, 1, 0, 1, 1}, 3, 0, 1, 0, 1, 3},
        {{300, 1, 300, 1, 3}, 2, 11811, 1, 11811, 1, 2},
        {{11811, 1, 11811, 1, 2}, 3, 300, 1, 300, 1, 3},
        {{300, 1, 300, 1, 3}, 7, 300, 1, 300, 1, 1},
        {{2, 1, 1, 1, 1}, 3, 144000000, 1000000, 72000000, 1000000, 3},  // only the ratio was known
        // Numerators too large to scale: the denominators are divided instead and never reach 0.
        {{2000000000, 1, 2000000000, 1, 3}, 2, 2000000000, 1, 2000000000, 1, 2},
    };
    for (const auto& c : cases) {
        PXDIBResolution r = c.in;
        PX_resolution_convert(r, c.target);
        EXPECT_EQ(r.x_numerator, c.xn);
        EXPECT_EQ(r.x_denominator, c.xd);
        EXPECT_EQ(r.y_numerator, c.yn);
        EXPECT_EQ(r.y_denominator, c.yd);
        EXPECT_EQ(r.unit, c.unit);
    }
    PXDIBStd d(1, 1, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8));
    // A zero denominator is not stored: the x resolution becomes 0 / 1, so later divisions have a
    // valid divisor.
    PXResolution zero{300, 0, 300, 1, 3};
    d.ResolutionSet(&zero);
    EXPECT_EQ(d.ResolutionRecordGet().x_denominator, 1u);
    EXPECT_EQ(d.ResolutionRecordGet().x_numerator, 0u);
    PXResolution dpi{300, 1, 300, 1, 3};
    d.ResolutionSet(&dpi);
    EXPECT_EQ(d.ResolutionXGet(), 11811);  // per metre, the default unit
    YTDIB header{};
    d.OldCoreHeaderInit(&header);
    EXPECT_EQ(header.x_pels_per_meter, 11811);
    EXPECT_EQ(header.bit_count, 0);  // grey 8 bits has no old-core layout
    EXPECT_EQ(header.compression, 2048);
}

TEST_F(MappedStorage, ThresholdDecidesTheStorage) {
    item_set("DIB.FILE_MAPPING.THRESHOLD", 1);
    auto exact = grey8(1024, 1024);  // 1,048,576 bytes
    EXPECT_TRUE(exact->IsMapped());
    // Eight bytes less, not one: rows are padded to 8 bytes, so a width of 1,048,575 would round
    // up to the full megabyte and be mapped.
    auto below = grey8(1024 * 1024 - 8, 1);  // 1,048,568 bytes
    EXPECT_FALSE(below->IsMapped());
    item_set("DIB.FILE_MAPPING.THRESHOLD", 0);
    auto off = grey8(1024, 1024);
    EXPECT_FALSE(off->IsMapped());
}

TEST_F(MappedStorage, MappedRasterReadsBackTheSame) {
    item_set("DIB.FILE_MAPPING.THRESHOLD", 1);
    item_set("DIB.FILE_MAPPING.FLUSH_SIZE", 1);
    const int64_t w = 1500, h = 900;  // about 4 MB of RGB
    auto d = std::make_unique<PXDIBStd>(w, h, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8));
    d->RasterAlloc();
    ASSERT_TRUE(d->IsMapped());
    // 1500 x 3 = 4500 bytes are padded to a stride of 4504, which gives 232 rows per flush.
    EXPECT_EQ(d->RowsPerFlushGet(), 1048576 / d->StrideGet());
    std::vector<uint8_t> row(static_cast<std::size_t>(w * 3));
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t i = 0; i < w * 3; ++i)
            row[static_cast<std::size_t>(i)] = static_cast<uint8_t>((y * 7 + i * 13) & 0xFF);
        d->RowSegmentSet(0, y, w, row.data(), static_cast<int64_t>(row.size()), 0);
        d->RowFlush(y);
    }
    // RowFlush last acted at row 696, the highest multiple of 232 below 900; this call covers the
    // rows after it.
    d->Flush();
    std::unique_ptr<PXDIB> copy(d->Duplicate());  // the copy is mapped too
    EXPECT_TRUE(static_cast<PXDIBStd*>(copy.get())->IsMapped());
    std::vector<uint8_t> got(row.size());
    // Every 37th row is a sample spread over the whole height, so rows on both sides of each flush
    // are compared.
    for (int64_t y = 0; y < h; y += 37) {
        copy->RowSegmentGet(0, y, w, got.data(), static_cast<int64_t>(got.size()), 0);
        for (int64_t i = 0; i < w * 3; ++i) {
            ASSERT_EQ(got[static_cast<std::size_t>(i)], static_cast<uint8_t>((y * 7 + i * 13) & 0xFF)) << y << " " << i;
        }
    }
}

TEST_F(MappedStorage, MappingFolderThatDoesNotExistIsAnError) {
    item_set("DIB.FILE_MAPPING.THRESHOLD", 1);
    const char missing[] = "/nonexistent/pxmodel-mapping";
    ASSERT_EQ(iPX_gctrl_item_set("DIB.FILE_MAPPING.PATH", GCTRL_TYPE_TEXT, missing, sizeof(missing), nullptr), 0);
    auto d = std::make_unique<PXDIBStd>(1024, 1024, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8));
    EXPECT_PX_CODE(d->RasterAlloc(), -2434);
    EXPECT_TRUE(d->IsEmpty());
    const char empty[] = "";
    // TearDown does not touch the path item, so it is set again here. The same DIB can then be
    // allocated, as the failed attempt left it empty.
    ASSERT_EQ(iPX_gctrl_item_set("DIB.FILE_MAPPING.PATH", GCTRL_TYPE_TEXT, empty, 1, nullptr), 0);
    d->RasterAlloc();
    EXPECT_TRUE(d->IsMapped());
}

TEST_F(MappedStorage, RowsPerFlushNeverZero) {
    item_set("DIB.FILE_MAPPING.THRESHOLD", 1);
    // One row of 300 MB (sparse in the mapped file) is more than the flush size.
    auto d = grey8(int64_t{300} * 1048576, 1);
    ASSERT_TRUE(d->IsMapped());
    // With a flush size of 200, 200 MB / 300 MB is 0 in whole rows and is raised to 1. At 0,
    // RowFlush would return early and leave all the work to Flush.
    EXPECT_EQ(d->RowsPerFlushGet(), 1);
}

TEST_F(MappedStorage, HostileSizesAreRefused) {
    struct hostile_case {
        int64_t w, h, channels, depth;
    };
    // Both settings are tried because the size check has to come before the choice between heap
    // and mapping.
    for (int64_t threshold : {0, 1}) {
        item_set("DIB.FILE_MAPPING.THRESHOLD", threshold);
        // The first case overflows in stride x height, the next two already in channels x width.
        // The fourth, 16,000,000 bytes by 1,000,000 rows, fits in 64 bits and is refused by the
        // raster limit. The last two are negative sizes.
        for (const auto& c : std::vector<hostile_case>{{int64_t{1} << 40, int64_t{1} << 40, 1, 8},
                                                       {INT64_MAX, 1, 3, 8},
                                                       {int64_t{1} << 61, 1, 4, 32},
                                                       {1000000, 1000000, 4, 32},
                                                       {-5, 10, 1, 8},
                                                       {10, -5, 1, 8}}) {
            PXDIBStd d(c.w, c.h, PXColorSpace(c.channels == 1 ? PX_CS_GY : PX_CS_RGB),
                       PXChannelDepths(c.channels, c.depth));
            // The constructor accepts these sizes; only the allocation raises, and it leaves the
            // DIB empty.
            EXPECT_PX_CODE(d.RasterAlloc(), -401) << c.w << "x" << c.h;
            EXPECT_TRUE(d.IsEmpty());
        }
    }
}

}  // namespace
