// The scalers on small DIBs made here: the row source's native and converted rows and its block
// cache, the area scaler's box weights and sample widths, the bilinear scaler's fixed-point steps
// and the display working format of each kind of DIB.
#include "dspl_scalers.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "colour/extra_channels.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

using dib_ptr = std::unique_ptr<PXDIB>;

// A DIB whose samples (one storage unit each, interleaved, rows from the top) come from values.
template <class T = uint8_t>
dib_ptr make_dib(int64_t w, int64_t h, int32_t cs, int64_t channels, int64_t depth, const std::vector<T>& values) {
    dib_ptr dib(DIB_object_create(w, h, PXColorSpace(cs), PXChannelDepths(channels, depth)));
    dib->RasterAlloc();
    const size_t row = static_cast<size_t>(w * channels);
    for (int64_t y = 0; y < h && !values.empty(); ++y)
        std::memcpy(dib->RowPtrGetForWrite(y), values.data() + y * row, row * sizeof(T));
    return dib;
}

void palette_set(PXDIB& dib, const std::vector<std::array<uint8_t, 3>>& rgb) {
    dib.PaletteAlloc(static_cast<int64_t>(rgb.size()));
    auto* e = reinterpret_cast<uint8_t*>(dib.PaletteGet()->Data());
    for (size_t k = 0; k < rgb.size(); ++k) {
        e[4 * k] = rgb[k][2];
        e[4 * k + 1] = rgb[k][1];
        e[4 * k + 2] = rgb[k][0];
        e[4 * k + 3] = 0;
    }
}

const uint8_t kWhite[4] = {255, 255, 255, 0};

// One destination row of the area scaler as values of the working width.
template <class T>
std::vector<T> area_row(PXDIB& dib, PXDsplRect source, PXDsplRect destination, int64_t a, int64_t channels = 1) {
    PXAreaScaler scaler(dib, source, destination, {0, 0, destination.width, destination.height}, kWhite, {}, nullptr);
    std::vector<T> out(static_cast<size_t>(destination.width * channels), T{0x55});
    scaler.RowGet(reinterpret_cast<uint8_t*>(out.data()), 0, a);
    return out;
}

TEST(ScalerRowSource, NativeRowsAreTheDIBsOwn) {
    const dib_ptr rgb = make_dib(5, 3, PX_CS_RGB, 3, 8, std::vector<uint8_t>(45, 7));
    const dib_ptr grey = make_dib(5, 3, PX_CS_GY, 1, 8, std::vector<uint8_t>(15, 7));
    const dib_ptr ramp = make_dib(5, 3, PX_CS_INDEXED, 1, 8, std::vector<uint8_t>(15, 7));
    PXPalette* ascending = PXPalette_new_for_depth(8);
    ramp->PaletteSet(ascending);
    delete ascending;
    for (PXDIB* d : {rgb.get(), grey.get(), ramp.get()}) {
        PXScalerRowSource source(*d, kWhite, {});
        EXPECT_TRUE(source.IsNative());
        EXPECT_EQ(source.RowSizeGet(), static_cast<PXDIBStd*>(d)->StrideGet());
        for (int64_t y = 0; y < 3; ++y) EXPECT_EQ(source.RowGet(y, nullptr), d->RowPtrGet(y));
    }
}

TEST(ScalerRowSource, ColourPalettesExpandOnceAndClampTheIndex) {
    const dib_ptr dib = make_dib(3, 2, PX_CS_INDEXED, 1, 8, std::vector<uint8_t>{0, 1, 9, 1, 0, 2});
    palette_set(*dib, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    PXScalerRowSource source(*dib, kWhite, {});
    EXPECT_FALSE(source.IsNative());
    EXPECT_EQ(source.ColorSpaceRef(), PX_CS_RGB);
    const uint8_t* row = source.RowGet(0, nullptr);
    const std::vector<uint8_t> expected{10, 20, 30, 40, 50, 60, 70, 80, 90};  // index 9 takes the last entry
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), expected);
    EXPECT_EQ(source.RowGet(0, nullptr), row);
}

TEST(ScalerRowSource, DeepGreyIsConvertedInBlocksOf256Rows) {
    // 600 rows: row y holds y x 100 (16 bits); the third block holds rows 512 to 599 only.
    std::vector<uint16_t> v(600 * 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>((i / 3) * 100);
    const dib_ptr dib = make_dib<uint16_t>(3, 600, PX_CS_GY, 1, 16, v);
    PXScalerRowSource source(*dib, kWhite, {});
    EXPECT_FALSE(source.IsNative());
    EXPECT_EQ(source.ColorSpaceRef(), PX_CS_GY);
    EXPECT_EQ(source.RowSizeGet(), 4);
    for (const int64_t y : {300, 256, 511, 599, 512, 0}) {
        const uint8_t* row = source.RowGet(y, nullptr);
        const int expected = static_cast<int>((y * 100 * 255 + 32767) / 65535);
        for (int x = 0; x < 3; ++x) EXPECT_NEAR(row[x], expected, 1) << "row " << y;
    }
    // Rows of one block sit one row size apart, bottom-up.
    EXPECT_EQ(source.RowGet(300, nullptr) - source.RowGet(301, nullptr), 4);
}

TEST(ScalerRowSource, GreyWithAlphaBecomesRedGreenBlue) {
    // 16-bit grey with alpha, 5 pixels wide: converted to 24 bits in red, green, blue order, the
    // last pixel of the row included, alpha over the white background.
    std::vector<uint16_t> v{0, 65535, 65535, 65535, 0, 0, 32768, 65535, 0, 65535};
    const dib_ptr dib = make_dib<uint16_t>(5, 1, PX_CS_GY | PX_CS_FLAG_ALPHA, 2, 16, v);
    PXScalerRowSource source(*dib, kWhite, {});
    EXPECT_FALSE(source.IsNative());
    EXPECT_EQ(source.ColorSpaceRef(), PX_CS_RGB);
    const uint8_t* row = source.RowGet(0, nullptr);
    const int expected[5] = {0, 255, 255, 128, 0};
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(row[3 * x + c], expected[x], 1) << x;
}

TEST(ScalerRowSource, FourBitGreyRowsAreGreyLevels) {
    const dib_ptr dib = make_dib(4, 2, PX_CS_GY, 1, 4, std::vector<uint8_t>{0, 15, 5, 10, 15, 0, 1, 2});
    PXScalerRowSource source(*dib, kWhite, {});
    EXPECT_TRUE(source.IsNative());
    const uint8_t* row = source.RowGet(0, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{0, 255, 85, 170}));
    EXPECT_EQ(source.RowGet(1, nullptr), row);
}

TEST(ScalerRowSource, ByteArraysResize) {
    std::vector<uint8_t> a{1, 2, 3};
    GArray_byte_resize(a, 5);
    EXPECT_EQ(a, (std::vector<uint8_t>{1, 2, 3, 0, 0}));
    GArray_byte_resize(a, 2);
    EXPECT_EQ(a, (std::vector<uint8_t>{1, 2}));
    GArray_byte_resize(a, -1);
    EXPECT_TRUE(a.empty());
}

TEST(AreaScaler, BoxWeights) {
    struct row {
        const char* what;
        std::vector<uint8_t> samples;
        int64_t W;
        std::vector<uint8_t> expected;
    };
    const row rows[] = {
        {"ratio 1 copies", {3, 200, 17}, 3, {3, 200, 17}},
        {"ratio 2 averages pairs, rounding half up", {10, 11, 0, 255}, 2, {11, 128}},
        {"ratio 1.5: weights 2/3 and 1/3", {0, 90, 180}, 2, {30, 150}},
        {"a constant stays constant", {77, 77, 77, 77, 77, 77, 77}, 3, {77, 77, 77}},
        {"one pixel from a row", {0, 255, 0, 255}, 1, {128}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const int64_t w = static_cast<int64_t>(r.samples.size());
        const dib_ptr dib = make_dib(w, 1, PX_CS_GY, 1, 8, r.samples);
        EXPECT_EQ(area_row<uint8_t>(*dib, {0, 0, w, 1}, {0, 0, r.W, 1}, 0), r.expected);
    }
}

TEST(AreaScaler, SampleWidthsAndSignedness) {
    // 16-bit RGB: results never pass 65,535.
    const dib_ptr rgb16 = make_dib<uint16_t>(2, 1, PX_CS_RGB, 3, 16, {65535, 65535, 0, 65535, 65534, 0});
    EXPECT_EQ(area_row<uint16_t>(*rgb16, {0, 0, 2, 1}, {0, 0, 1, 1}, 0, 3), (std::vector<uint16_t>{65535, 65535, 0}));
    // Signed 16-bit colour keeps negative means, truncated toward zero.
    const dib_ptr s16 = make_dib<int16_t>(2, 1, PX_CS_RGB, 3, 16, {-1000, 7, 0, -3000, 8, 0});
    s16->IsSignedSet(1);
    EXPECT_EQ(area_row<int16_t>(*s16, {0, 0, 2, 1}, {0, 0, 1, 1}, 0, 3), (std::vector<int16_t>{-1999, 8, 0}));
    // A 24-bit channel is stored in 32 bits and averaged there.
    const dib_ptr deep = make_dib<uint32_t>(2, 1, PX_CS_RGB, 3, 24, {16777215, 0, 2, 16777213, 0, 4});
    EXPECT_EQ(area_row<uint32_t>(*deep, {0, 0, 2, 1}, {0, 0, 1, 1}, 0, 3), (std::vector<uint32_t>{16777214, 0, 3}));
}

TEST(AreaScaler, RowsOutsideThePartWriteNothingAndSpansStayInside) {
    const dib_ptr dib = make_dib(4, 4, PX_CS_GY, 1, 8, std::vector<uint8_t>(16, 9));
    for (const int64_t a : {-1, 2})
        EXPECT_EQ(area_row<uint8_t>(*dib, {0, 0, 4, 4}, {0, 0, 2, 2}, a), (std::vector<uint8_t>{0x55, 0x55}));
    // Vertical spans that reach below the last row read it again: rows 0..2 to 2 rows (1.5).
    const dib_ptr rows = make_dib(1, 3, PX_CS_GY, 1, 8, std::vector<uint8_t>{0, 90, 180});
    EXPECT_EQ(area_row<uint8_t>(*rows, {0, 0, 1, 3}, {0, 0, 1, 2}, 1), (std::vector<uint8_t>{150}));
    // A source rectangle at the image's right edge: the last span is cut at the last column.
    const dib_ptr edge = make_dib(5, 1, PX_CS_GY, 1, 8, std::vector<uint8_t>{0, 0, 0, 100, 200});
    EXPECT_EQ(area_row<uint8_t>(*edge, {3, 0, 3, 1}, {0, 0, 1, 1}, 0), (std::vector<uint8_t>{150}));
}

// One destination row of the bilinear scaler.
std::vector<uint8_t> bilinear_row(PXDIB& dib, PXDsplRect destination, PXDsplRect part, int64_t a,
                                  int32_t fetch_mode = 1) {
    PXBilinearScaler scaler(dib, kWhite, {}, fetch_mode, nullptr, {0, 0, dib.WidthGet(), dib.HeightGet()}, destination,
                            part);
    std::vector<uint8_t> out(static_cast<size_t>(std::max(scaler.RowBytesGet(), part.width * 3)), 0);
    scaler.RowGet(out.data(), 0, a);
    out.resize(static_cast<size_t>(part.width * scaler.BytesPerPixelGet()));
    return out;
}

// Quarter steps between two samples, rounded once to the nearest level: 63.75 is 64, 191.25 is 191.
TEST(BilinearScaler, FixedPointSteps) {
    const dib_ptr up = make_dib(2, 1, PX_CS_GY, 1, 8, std::vector<uint8_t>{0, 255});
    EXPECT_EQ(bilinear_row(*up, {0, 0, 4, 1}, {0, 0, 4, 1}, 0), (std::vector<uint8_t>{0, 64, 191, 255}));
    const dib_ptr down = make_dib(2, 1, PX_CS_GY, 1, 8, std::vector<uint8_t>{255, 0});
    EXPECT_EQ(bilinear_row(*down, {0, 0, 4, 1}, {0, 0, 4, 1}, 0), (std::vector<uint8_t>{255, 191, 64, 0}));
    // A 4-bit grey row interpolates its grey levels, not its indices.
    const dib_ptr shallow = make_dib(2, 1, PX_CS_GY, 1, 4, std::vector<uint8_t>{5, 10});
    EXPECT_EQ(bilinear_row(*shallow, {0, 0, 4, 1}, {0, 0, 4, 1}, 0), (std::vector<uint8_t>{85, 106, 149, 170}));
    const dib_ptr shallow_indexed = make_dib(2, 1, PX_CS_INDEXED, 1, 4, std::vector<uint8_t>{5, 10});
    PXPalette* grey16 = PXPalette_new_for_depth(4);
    shallow_indexed->PaletteSet(grey16);
    delete grey16;
    EXPECT_EQ(bilinear_row(*shallow_indexed, {0, 0, 4, 1}, {0, 0, 4, 1}, 0), (std::vector<uint8_t>{85, 106, 149, 170}));
    // A tile of the middle columns gives the same values as the whole row.
    EXPECT_EQ(bilinear_row(*up, {0, 0, 4, 1}, {1, 0, 2, 1}, 0), (std::vector<uint8_t>{64, 191}));
}

TEST(BilinearScaler, RowsCopiedAndEnlargedDown) {
    const dib_ptr dib = make_dib(2, 3, PX_CS_GY, 1, 8, std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    // Equal heights: part row a is source row part y + a, wherever the part lies.
    for (int64_t y = 0; y < 3; ++y)
        EXPECT_EQ(bilinear_row(*dib, {0, 0, 2, 3}, {0, y, 2, 1}, 0),
                  (std::vector<uint8_t>{static_cast<uint8_t>(2 * y + 1), static_cast<uint8_t>(2 * y + 2)}));
    // Doubling two rows: the last destination row repeats the last source row.
    const dib_ptr two = make_dib(1, 2, PX_CS_GY, 1, 8, std::vector<uint8_t>{0, 200});
    std::vector<uint8_t> column;
    for (int64_t a = 0; a < 4; ++a) column.push_back(bilinear_row(*two, {0, 0, 1, 4}, {0, 0, 1, 4}, a)[0]);
    EXPECT_EQ(column, (std::vector<uint8_t>{0, 50, 150, 200}));
}

TEST(BilinearScaler, FetchModeOrdersColourBytes) {
    const dib_ptr dib = make_dib(1, 1, PX_CS_RGB, 3, 8, std::vector<uint8_t>{10, 20, 30});
    EXPECT_EQ(bilinear_row(*dib, {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 1), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(bilinear_row(*dib, {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 0), (std::vector<uint8_t>{30, 20, 10}));
}

TEST(DisplayWorkingFormat, ByKindOfDIB) {
    struct row {
        const char* what;
        int32_t cs;
        int64_t channels, depth;
        int palette;  // 0 none, 1 grey ramp, 2 colours
        int64_t bits, colour_space, count, grey_depth;
    };
    const row rows[] = {
        {"plain grey", PX_CS_GY, 1, 8, 0, 8, PX_CS_GY, 1, 8},
        {"16-bit grey", PX_CS_GY, 1, 16, 0, 8, PX_CS_GY, 1, 16},
        {"grey with alpha", PX_CS_GY | PX_CS_FLAG_ALPHA, 2, 8, 0, 24, PX_CS_RGB, 3, 8},
        {"grey-palette indexed", PX_CS_INDEXED, 1, 8, 1, 8, PX_CS_GY, 1, 8},
        {"colour-palette indexed", PX_CS_INDEXED, 1, 8, 2, 24, PX_CS_RGB, 3, 8},
        {"RGB", PX_CS_RGB, 3, 8, 0, 24, PX_CS_RGB, 3, 8},
        {"bilevel", PX_CS_INDEXED, 1, 1, 0, 8, PX_CS_INDEXED, 1, 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        dib_ptr dib(DIB_object_create(4, 4, PXColorSpace(r.cs), PXChannelDepths(r.channels, r.depth)));
        if (r.palette == 1) {
            PXPalette* p = PXPalette_new_for_depth(8);
            dib->PaletteSet(p);
            delete p;
        } else if (r.palette == 2) {
            palette_set(*dib, {{255, 0, 0}, {0, 255, 0}});
        }
        EXPECT_EQ(PXDIB_DisplayBitsPerPixelGet(dib.get()), r.bits);
        EXPECT_EQ(PXDIB_DisplayColorSpaceGet(dib.get()), r.colour_space);
        EXPECT_EQ(PXDIB_DisplayChannelCountGet(dib.get()), r.count);
        EXPECT_EQ(PXDIB_DisplayGrayDepthGet(dib.get()), r.grey_depth);
        EXPECT_EQ(PXDIB_DisplayDepthGet(dib.get()), 8);
    }
    EXPECT_EQ(PXDIB_DisplayColorSpaceGet(nullptr), 0);
    EXPECT_EQ(PXDIB_DisplayChannelCountGet(nullptr), 0);
}

}  // namespace
