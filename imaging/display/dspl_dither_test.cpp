// Display dithering: the indices of the fixed palettes at each matrix position, the mean level a
// flat colour keeps over the 16 x 16 pattern, the factories' choices and hostile palettes.
#include "dspl_dither.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/px_exception.h"

namespace {

using dither_ptr = std::unique_ptr<PXDithering>;

// Every position of the pattern: rows 0..15 (RowSet then RowNext, as the exporter does), each a
// row of 16 pixels of the same colour.
std::vector<uint8_t> pattern(PXDithering& d, const uint8_t* pixel, int64_t step) {
    std::vector<uint8_t> out(256, 0);
    std::vector<uint8_t> row(static_cast<size_t>(16 * step));
    for (int x = 0; x < 16; ++x)
        for (int64_t k = 0; k < step; ++k) row[static_cast<size_t>(x * step + k)] = pixel[k];
    d.RowSet(-1);
    for (int y = 0; y < 16; ++y) {
        d.RowNext();
        d.ColumnSet(0);
        d.RowDither(row.data(), step, out.data(), y * 16, 16);
    }
    return out;
}

// Mean blue, green, red of the palette colours the indices name.
void mean_colour(const std::vector<uint8_t>& indices, const uint8_t* palette, double mean[3]) {
    mean[0] = mean[1] = mean[2] = 0;
    for (uint8_t i : indices)
        for (int c = 0; c < 3; ++c) mean[c] += palette[i * 4 + c];
    for (int c = 0; c < 3; ++c) mean[c] /= static_cast<double>(indices.size());
}

TEST(DsplDither, KnownIndices) {
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0}, grey[3] = {128, 128, 128};
    dither_ptr to8(ORb_dither_RGB_create(1));
    for (uint8_t v : pattern(*to8, white, 3)) EXPECT_EQ(v, 255);
    for (uint8_t v : pattern(*to8, black, 3)) EXPECT_EQ(v, 0);
    dither_ptr cube(ORb_dither_RGB_create(0x201));
    for (uint8_t v : pattern(*cube, white, 3)) EXPECT_EQ(v, 215);
    EXPECT_EQ(cube->PaletteGet(), ORb_dspl_fixed_palette_get(216));

    // One bit: white is 0 only where the matrix holds 256 (row 6, column 7); grey 128 is 1 at the
    // 129 positions whose value is at most 128.
    dither_ptr to1(ORb_dither_RGB_create(3));
    const std::vector<uint8_t> w = pattern(*to1, white, 3);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(w[static_cast<size_t>(i)], i == 6 * 16 + 7 ? 0 : 1) << i;
    int ones = 0;
    for (uint8_t v : pattern(*to1, grey, 3)) ones += v;
    EXPECT_EQ(ones, 129);

    // Four bits ORs into the byte the caller cleared; the indexed twin assigns.
    dither_ptr to4(ORb_dither_RGB_create(2));
    uint8_t byte = 0x30;
    to4->PixelDither(white, &byte, 0);
    EXPECT_EQ(byte, 0x30 | 15);
    const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    dither_ptr idx4(ORb_dither_IDX_create(2, 4, 8, palette, 2));
    const uint8_t one = 1;
    byte = 0x30;
    idx4->PixelDither(&one, &byte, 0);
    EXPECT_EQ(byte, 15);
}

// A flat colour keeps its mean over the whole pattern well within one step of the palette's levels
// (a quarter step here; without the matrix the error reaches a whole step).
TEST(DsplDither, MeanLevelKept) {
    struct row {
        uint32_t word;
        int entries;
        double levels[3];  // blue, green, red
    };
    const row rows[] = {{1, 256, {4, 8, 8}}, {0x201, 216, {6, 6, 6}}, {2, 16, {2, 4, 2}}, {3, 2, {2, 2, 2}}};
    const uint8_t colours[][3] = {{0, 0, 0}, {37, 140, 211}, {128, 128, 128}, {250, 5, 99}, {255, 255, 255}};
    for (const row& r : rows) {
        dither_ptr d(ORb_dither_RGB_create(r.word));
        ASSERT_EQ(d->PaletteGet(), ORb_dspl_fixed_palette_get(r.entries));
        for (const auto& c : colours) {
            double mean[3];
            mean_colour(pattern(*d, c, 3), d->PaletteGet(), mean);
            if (r.entries == 2) {
                // One bit keeps the grey: the mean of the three channels.
                const double grey = (c[0] + c[1] + c[2]) / 3;
                EXPECT_NEAR(mean[0], grey, 1.0 + 255.0 / 256) << int(c[0]);
                continue;
            }
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(mean[k], c[k], 255.0 / (r.levels[k] - 1) / 4) << r.entries << " " << int(c[k]);
        }
    }
}

TEST(DsplDither, IndexedSources) {
    // A white-first two-entry palette: index 0 is white and shows white.
    const uint8_t white_first[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    const uint8_t zero = 0, one = 1;
    for (int bits : {8, 4, 1}) {
        dither_ptr d(ORb_dither_IDX_create(bits == 8 ? 0x101 : bits == 4 ? 0x102 : 0x103, bits, 1, white_first, 2));
        const std::vector<uint8_t> w = pattern(*d, &zero, 1), b = pattern(*d, &one, 1);
        const uint8_t white_index = bits == 8 ? 255 : bits == 4 ? 15 : 1;
        for (int i = 0; i < 256; ++i) {
            if (bits != 1 || i != 6 * 16 + 7) {
                EXPECT_EQ(w[static_cast<size_t>(i)], white_index) << bits;
            }
            EXPECT_EQ(b[static_cast<size_t>(i)], 0) << bits;
        }
    }
    // A 4-bit grey ramp drawn to 8 bits is dithered, so its indices name the 3-3-2 palette's
    // colours and keep the grey.
    std::vector<uint8_t> ramp(16 * 4);
    for (int i = 0; i < 16; ++i) ramp[i * 4] = ramp[i * 4 + 1] = ramp[i * 4 + 2] = static_cast<uint8_t>(i * 17);
    dither_ptr g(ORb_dither_IDX_create(0, 8, 4, ramp.data(), 16));
    EXPECT_EQ(g->PaletteGet(), ORb_dspl_fixed_palette_get(256));
    const uint8_t seven = 7;
    double mean[3];
    mean_colour(pattern(*g, &seven, 1), g->PaletteGet(), mean);
    for (double m : mean) EXPECT_NEAR(m, 119, 255.0 / 7 / 4);
    // Same depth in and out: the index is kept with the source palette.
    dither_ptr none(ORb_dither_IDX_create(0, 4, 4, ramp.data(), 16));
    EXPECT_EQ(none->KindGet(), 0);
    EXPECT_EQ(none->PaletteGet(), ramp.data());
    uint8_t out = 0;
    none->PixelDither(&seven, &out, 0);
    EXPECT_EQ(out, 7);
}

TEST(DsplDither, PositionAndChoice) {
    dither_ptr d(ORb_dither_RGB_create(3));
    d->RowSet(15);
    d->RowNext();
    d->ColumnSet(35);
    // Row 0, column 3 of the matrix.
    const uint16_t m = kDsplDitherMatrix[0][3];
    const uint8_t just_below[3] = {static_cast<uint8_t>(m - 1), static_cast<uint8_t>(m - 1),
                                   static_cast<uint8_t>(m - 1)};
    const uint8_t at[3] = {static_cast<uint8_t>(m), static_cast<uint8_t>(m), static_cast<uint8_t>(m)};
    uint8_t out[2] = {9, 9};
    d->PixelDither(just_below, out, 0);
    d->PixelDither(at, out, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);

    struct row {
        uint32_t word;
        int64_t bits, depth;
        int32_t kind;
    };
    const row rows[] = {
        {4, 8, 8, 0},      {0, 8, 8, 0}, {0, 4, 8, 2}, {0, 1, 8, 1}, {1, 8, 8, 0}, {0x101, 8, 8, 3}, {0, 8, 12, 0},
        {0x100, 8, 12, 3}, {2, 4, 8, 2}, {2, 4, 4, 0}, {3, 1, 4, 1}, {3, 1, 1, 0}, {0x103, 1, 1, 1},
    };
    const uint8_t palette[16 * 4] = {};
    for (const row& r : rows) {
        dither_ptr i(ORb_dither_IDX_create(r.word, r.bits, r.depth, palette, 16));
        EXPECT_EQ(i->KindGet(), r.kind) << r.word << " " << r.bits << " " << r.depth;
    }
    for (uint32_t word : {0u, 4u, 7u}) {
        dither_ptr rgb(ORb_dither_RGB_create(word));
        EXPECT_EQ(rgb->KindGet(), 0);
    }
}

// Palettes of 0 or 300 entries: refused, or read no further than an index can reach.
TEST(DsplDither, HostilePalettes) {
    try {
        dither_ptr d(ORb_dither_IDX_create(1, 8, 8, nullptr, 0));
        ADD_FAILURE() << "an empty palette was taken";
    } catch (const PXException& e) {
        EXPECT_EQ(e.code_get(), -401);
    }
    const std::vector<uint8_t> one_entry = {1, 2, 3, 0};
    try {
        dither_ptr d(ORb_dither_IDX_create(1, 8, 8, one_entry.data(), 0));
        ADD_FAILURE() << "a palette of 0 entries was taken";
    } catch (const PXException& e) {
        EXPECT_EQ(e.code_get(), -401);
    }
    // 300 entries claimed for a palette of 256 (the most 8-bit indices reach): index 255 is the
    // last read; an index past a short palette takes its last entry.
    std::vector<uint8_t> full(256 * 4, 0);
    full[255 * 4] = full[255 * 4 + 1] = full[255 * 4 + 2] = 255;
    dither_ptr d(ORb_dither_IDX_create(0x101, 8, 8, full.data(), 300));
    const uint8_t last = 255;
    uint8_t out = 0;
    d->RowSet(0);
    d->PixelDither(&last, &out, 0);
    EXPECT_EQ(out, 255);
    const std::vector<uint8_t> two = {0, 0, 0, 0, 255, 255, 255, 0};
    dither_ptr s(ORb_dither_IDX_create(0x101, 8, 8, two.data(), 2));
    const uint8_t past = 200;
    s->PixelDither(&past, &out, 0);
    EXPECT_EQ(out, 255);
}

}  // namespace
