// The fixed palettes, the dither matrix and the quantisation tables.
#include "dspl_palettes.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int> entry(const uint8_t* palette, int i) {
    return {palette[i * 4], palette[i * 4 + 1], palette[i * 4 + 2], palette[i * 4 + 3]};
}

}  // namespace

TEST(DsplPalettes, DefaultPalettesAndTheFixedOnesStayApart) {
    struct row {
        const char* what;
        const uint8_t* palette;
        int index;
        std::vector<int> bgr0;
    };
    const uint8_t* d4 = ORb_dspl_default_palette_get(4);
    const uint8_t* d8 = ORb_dspl_default_palette_get(8);
    const std::vector<row> rows = {
        {"default 16: entry 1 dark blue", d4, 1, {128, 0, 0, 0}},
        {"default 16: entry 7 grey", d4, 7, {128, 128, 128, 0}},
        {"default 16: entry 8 black", d4, 8, {0, 0, 0, 0}},
        {"default 16: entry 14 yellow", d4, 14, {0, 255, 255, 0}},
        {"default 256: entry 5", d8, 5, {85, 36, 0, 0}},
        {"default 256: rounded levels", d8, 2 + 2 * 4 + 2 * 32, {170, 73, 73, 0}},
        {"default 256: entry 255", d8, 255, {255, 255, 255, 0}},
        {"any other depth: the 256 palette", ORb_dspl_default_palette_get(1), 255, {255, 255, 255, 0}},
        {"fixed 2: white", ORb_dspl_fixed_palette_get(2), 1, {255, 255, 255, 0}},
        {"fixed 16: index b + 2g + 8r", ORb_dspl_fixed_palette_get(16), 1 + 2 * 2 + 8, {255, 170, 255, 0}},
        {"fixed 16: entry 8 red", ORb_dspl_fixed_palette_get(16), 8, {0, 0, 255, 0}},
        {"3-3-2: floored levels", ORb_dspl_fixed_palette_get(256), 2 * 4 + 2 * 32, {0, 72, 72, 0}},
        {"3-3-2: 145 and 218", ORb_dspl_fixed_palette_get(256), 3 + 4 * 4 + 32 * 6, {255, 145, 218, 0}},
        {"cube: index b + 6g + 36r", ORb_dspl_fixed_palette_get(216), 5 + 6 * 1 + 36 * 3, {255, 51, 153, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NE(r.palette, nullptr);
        EXPECT_EQ(entry(r.palette, r.index), r.bgr0);
    }
    EXPECT_EQ(ORb_dspl_fixed_palette_get(8), nullptr);
    EXPECT_EQ(ORb_dspl_default_palette_get(4), d4);
    EXPECT_NE(d4, ORb_dspl_fixed_palette_get(16));
}

TEST(DsplPalettes, DitherMatrixHoldsEachValueOnceExceptSixtyFourTwice) {
    std::map<int, int> seen;
    for (const auto& row : kDsplDitherMatrix)
        for (uint16_t v : row) ++seen[v];
    EXPECT_EQ(seen[64], 2);
    EXPECT_EQ(seen.count(164), 0u);
    for (int v = 1; v <= 256; ++v) {
        if (v == 64 || v == 164) continue;
        EXPECT_EQ(seen[v], 1) << v;
    }
    EXPECT_EQ(kDsplDitherMatrix[11][0], 64);
    EXPECT_EQ(kDsplDitherMatrix[6][7], 256);
    EXPECT_EQ(kDsplDitherMatrix[15][15], 85);
}

TEST(DsplPalettes, QuantisationTables) {
    struct row {
        int levels;
        int value;
        int base, fraction;
    };
    for (const row& r : std::vector<row>{{2, 0, 0, 0},
                                         {2, 15, 0, 0},
                                         {2, 16, 0, 1},
                                         {2, 239, 0, 256},
                                         {2, 240, 1, 0},
                                         {2, 255, 1, 0},
                                         {4, 82, 1, 0},
                                         {4, 91, 1, 3},
                                         {4, 164, 1, 256},
                                         {6, 47, 0, 256},
                                         {6, 251, 4, 256},
                                         {8, 34, 0, 248},
                                         {8, 107, 2, 256},
                                         {8, 180, 4, 256},
                                         {8, 70, 1, 248},
                                         {8, 253, 7, 0}}) {
        SCOPED_TRACE(std::to_string(r.levels) + " levels, value " + std::to_string(r.value));
        const PXDsplQuantTable* t = ORb_dspl_quant_table_get(r.levels);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->base[r.value], r.base);
        EXPECT_EQ(t->fraction[r.value], r.fraction);
    }
    EXPECT_EQ(ORb_dspl_quant_table_get(3), nullptr);
}

TEST(DsplPalettes, OrderedDitherOverTheMatrix) {
    const PXDsplQuantTable& q4 = *ORb_dspl_quant_table_get(4);
    const PXDsplQuantTable& q8 = *ORb_dspl_quant_table_get(8);
    int ups70 = 0, bit255 = 0, bit0 = 0;
    for (const auto& row : kDsplDitherMatrix) {
        for (uint16_t d : row) {
            EXPECT_EQ(dspl_dither_level(q8, 0, d), 0);
            EXPECT_EQ(dspl_dither_level(q8, 255, d), 7);
            EXPECT_EQ(dspl_dither_level(q4, 82, d), 1);  // inside the dead zone: no pattern
            EXPECT_EQ(dspl_dither_level(q8, 107, d), 3);
            EXPECT_EQ(dspl_dither_level(q8, 180, d), 5);
            ups70 += dspl_dither_level(q8, 70, d) == 2;
            bit255 += dspl_dither_bit(255, 255, 255, d);
            bit0 += dspl_dither_bit(0, 0, 0, d);
            // Pure palette colours map to themselves at every position.
            EXPECT_EQ(dspl_dither_index332(170, 72, 255, d), 2 + 4 * 2 + 32 * 7);
            EXPECT_EQ(dspl_dither_index16(255, 85, 0, d), 1 + 2 * 1);
            EXPECT_EQ(dspl_dither_index216(51, 102, 204, d), 1 + 6 * 2 + 36 * 4);
        }
    }
    EXPECT_EQ(ups70, 248);   // every cell with d <= 248: 64 counts twice, 164 is missing
    EXPECT_EQ(bit255, 255);  // all but the cell holding 256
    EXPECT_EQ(bit0, 0);
}
