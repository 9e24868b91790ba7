/*
 * Checks the packing, run-list and row-buffer routines in two ways. The peer tests write an image,
 * have ImageMagick's convert decode or re-encode it, and compare its raw bytes with the routines'
 * results; they need the tool and skip without it. The other tests use small literal inputs whose
 * results can be worked out by hand, including short destinations, unsupported widths and
 * overflowing sizes. Buffers are often filled with a marker value first, so that a missing or
 * stray write shows up in the comparison.
 */
#include "raster_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model_testing.h"
#include "px_dib_runends.h"

namespace {

using model_test::plain_pgm;
using model_test::read_file;
using model_test::run;
using model_test::temp_dir;
using model_test::write_text;

int64_t unit_bytes(int64_t bits) { return bits <= 8 ? 1 : (bits <= 16 ? 2 : 4); }
// Rounds a row up to whole bytes: 37 samples of 12 bits are 444 bits, 55.5 bytes, so 56.
int64_t packed_row_bytes(int64_t bits, int64_t width) { return (bits * width + 7) / 8; }

// Copies one unit into the low bytes of a zeroed uint32_t, which yields the value on a
// little-endian machine.
uint32_t unit_get(const std::vector<uint8_t>& units, int64_t bits, int64_t i) {
    uint32_t v = 0;
    std::memcpy(&v, units.data() + i * unit_bytes(bits), static_cast<std::size_t>(unit_bytes(bits)));
    return v;
}

// ImageMagick packs rows of known samples at every depth our packer serves; our unpack must give
// the samples back and our pack must give ImageMagick's bytes.
TEST(RasterPackPeer, PackAndUnpackAgreeWithImageMagickAtEveryDepth) {
    if (!model_test::tool_available("convert")) GTEST_SKIP() << "ImageMagick not installed";
    temp_dir dir;
    std::mt19937 rng(1234);
    // 37 is odd and no multiple of 8, so at 1, 2, 4 and 12 bits the row ends inside a byte.
    const int64_t width = 37, height = 5;
    for (int64_t bits : {1, 2, 4, 8, 12, 16}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        const uint32_t maxval = (1u << bits) - 1;
        std::vector<uint32_t> values(static_cast<std::size_t>(width * height));
        for (auto& v : values) v = rng() & maxval;
        values[0] = 0;
        values[1] = maxval;
        write_text(dir.file("in.pgm"), plain_pgm(width, height, maxval, values));
        const std::string out = dir.file("out.raw");
        ASSERT_TRUE(
            run("convert " + dir.file("in.pgm") + " -depth " + std::to_string(bits) + " -endian LSB gray:" + out));
        const std::vector<uint8_t> packed = read_file(out);
        const int64_t row_bytes = packed_row_bytes(bits, width);
        ASSERT_EQ(static_cast<int64_t>(packed.size()), row_bytes * height);

        for (int64_t y = 0; y < height; ++y) {
            // Rows padded to whole 8-byte words, as standard DIB rows are.
            std::vector<uint8_t> row(static_cast<std::size_t>(row_bytes + 8), 0);
            // For 8 and 16 bits the unpacker reads up to the next 8-byte boundary: a 74-byte row
            // at 16 bits is read as 80 bytes, inside the 82 allocated here.
            std::memcpy(row.data(), packed.data() + y * row_bytes, static_cast<std::size_t>(row_bytes));
            const int64_t ub = unit_bytes(bits);
            std::vector<uint8_t> units(static_cast<std::size_t>((width + 8) * ub), 0xEE);
            raster_samples_unpack(1, 0, bits, width, row.data(), units.data(), static_cast<int64_t>(units.size()));
            for (int64_t x = 0; x < width; ++x) {
                const auto want = static_cast<int64_t>(values[static_cast<std::size_t>(y * width + x)]);
                const auto got = static_cast<int64_t>(unit_get(units, bits, x));
                // ImageMagick (Q16) requantises 12-bit samples by a step or two; a layout fault
                // (nibble order, pairing) would move them by far more.
                ASSERT_LE(std::llabs(got - want), bits == 12 ? 2 : 0) << "x " << x;
            }

            std::vector<uint8_t> repacked(static_cast<std::size_t>(row_bytes), 0x5A);
            // Packing starts from the unpacked units, not from values, so the bytes must match
            // exactly even where ImageMagick altered 12-bit samples. At 12 bits the odd last
            // sample makes a three-byte group, and row_bytes cuts off its third byte.
            raster_samples_pack(width, bits, 1, units.data(), repacked.data(), row_bytes);
            ASSERT_EQ(0,
                      std::memcmp(repacked.data(), packed.data() + y * row_bytes, static_cast<std::size_t>(row_bytes)))
                << "row " << y;
        }
    }
}

// Our 1-bit packer writes a PBM; ImageMagick decodes it.
TEST(RasterPackPeer, PackedBitmapDecodesInImageMagick) {
    if (!model_test::tool_available("convert")) GTEST_SKIP() << "ImageMagick not installed";
    temp_dir dir;
    std::mt19937 rng(99);
    // 203 is 25 * 8 + 3, so the last byte of a row holds three pixels and five padding bits.
    const int64_t width = 203, height = 7;
    std::vector<uint8_t> bits(static_cast<std::size_t>(width * height));
    for (auto& b : bits) b = rng() & 1;
    const int64_t row_bytes = (width + 7) / 8;
    std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::vector<uint8_t> row(static_cast<std::size_t>(row_bytes));
    for (int64_t y = 0; y < height; ++y) {
        // A P4 row is padded to a whole byte with the first pixel in the top bit, so the packer's
        // output can be appended unchanged.
        raster_samples_pack(width, 1, 1, bits.data() + y * width, row.data(), row_bytes);
        pbm.append(reinterpret_cast<const char*>(row.data()), row.size());
    }
    write_text(dir.file("ours.pbm"), pbm);
    ASSERT_TRUE(run("convert " + dir.file("ours.pbm") + " -depth 8 gray:" + dir.file("grey.raw")));
    const auto grey = read_file(dir.file("grey.raw"));
    ASSERT_EQ(static_cast<int64_t>(grey.size()), width * height);
    for (std::size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(grey[i], bits[i] ? 0 : 255) << i;  // PBM 1 is black
}

// A bitmap with runs of every length, across word boundaries, at several widths: the runs built
// from ImageMagick's packed rows must read back pixel for pixel and pack back to the same bytes.
TEST(RasterPackPeer, RunListsAgreeWithImageMagickBitmaps) {
    if (!model_test::tool_available("convert")) GTEST_SKIP() << "ImageMagick not installed";
    temp_dir dir;
    std::mt19937 rng(7);
    // The widths sit on and around the 8-bit byte and the 64-bit window of run_end; 2550 needs
    // many windows.
    for (int64_t width : {1, 7, 8, 9, 63, 64, 65, 200, 2550}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int64_t height = 12;
        std::vector<uint8_t> bits(static_cast<std::size_t>(width * height));
        for (int64_t y = 0; y < height; ++y) {
            uint8_t* r = bits.data() + y * width;
            switch (y) {
                case 0: std::fill(r, r + width, 1); break;
                case 1: std::fill(r, r + width, 0); break;
                case 2:
                    // Alternating pixels that start with 0 give the longest list: ends 0 to width
                    // - 1 plus four words, filling runs exactly.
                    for (int64_t x = 0; x < width; ++x) r[x] = x & 1;
                    break;
                case 3:
                    r[0] = 0;
                    std::fill(r + 1, r + width, 1);
                    break;
                case 4:
                    std::fill(r, r + width, 1);
                    r[width - 1] = 0;
                    break;
                default: {
                    // Runs with lengths from 1 to several words.
                    int64_t x = 0;
                    uint8_t v = rng() & 1;
                    while (x < width) {
                        // Rows 5 to 11 draw lengths from 1 up to y * 23, so up to 115 at row 5 and
                        // 253 at row 11; the flip of v makes neighbouring runs differ.
                        const int64_t len = 1 + static_cast<int64_t>(rng() % (y * 23));
                        for (int64_t i = 0; i < len && x < width; ++i) r[x++] = v;
                        v ^= 1;
                    }
                }
            }
        }
        // Plain PBM (1 = black): our "1" pixels are written as white (0).
        std::string p1 = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
        for (std::size_t i = 0; i < bits.size(); ++i) p1 += bits[i] ? "0 " : "1 ";
        write_text(dir.file("in.pbm"), p1);
        // The input has the values inverted, and -negate inverts them back, so a set bit in the
        // output stands for a 1 in bits.
        ASSERT_TRUE(run("convert " + dir.file("in.pbm") + " -negate pbm:" + dir.file("out.pbm")));
        const auto file = read_file(dir.file("out.pbm"));
        const int64_t row_bytes = (width + 7) / 8;
        ASSERT_GE(static_cast<int64_t>(file.size()), row_bytes * height);
        // The pixel rows are the tail of the file, so counting back from its end avoids parsing
        // the header.
        const uint8_t* rows = file.data() + file.size() - row_bytes * height;

        std::vector<int64_t> runs(static_cast<std::size_t>(width + 4));
        std::vector<uint8_t> back(static_cast<std::size_t>(row_bytes));
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t* packed = rows + y * row_bytes;
            const int64_t words = packed_to_runs(packed, runs.data(), width);
            ASSERT_EQ(words, runs[0]);
            // The list must close with the width three times; runs_to_packed_range reads the row
            // width from the last word and searches up to the first of the three.
            ASSERT_EQ(runs[words - 1], width);
            ASSERT_EQ(runs[words - 2], width);
            ASSERT_EQ(runs[words - 3], width);
            // Stored ends must rise strictly, so that no run but the first can be empty. The loop
            // stops at words - 4, the last end before the closing widths.
            for (int64_t i = 2; i <= words - 4; ++i) ASSERT_LT(runs[i - 1], runs[i]);
            for (int64_t x = 0; x < width; ++x) {
                ASSERT_EQ(runs_pixel_value(runs.data(), x), bits[static_cast<std::size_t>(y * width + x)])
                    << "row " << y << " x " << x;
            }
            runs_to_packed(runs.data(), back.data(), row_bytes);
            ASSERT_EQ(0, std::memcmp(back.data(), packed, static_cast<std::size_t>(row_bytes))) << "row " << y;
        }
    }
}

TEST(RasterPack, UnpackTable) {
    struct unpack_case {
        int64_t bits;
        std::vector<uint8_t> source;
        int64_t count;
        std::vector<uint32_t> expected;
    };
    const std::vector<unpack_case> cases = {
        {1, {0xA5}, 8, {1, 0, 1, 0, 0, 1, 0, 1}},
        {4, {0x3C}, 2, {3, 12}},
        {2, {0x1B}, 4, {0, 1, 2, 3}},
        {12, {0x12, 0x34, 0x56}, 2, {0x123, 0x456}},
        {12, {0xAB, 0xC0}, 1, {0xABC}},
        {3, {0xFF}, 2, {0xEE, 0xEE}},  // unsupported width writes nothing
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> units(16 * 4, 0xEE);
        std::vector<uint8_t> src = c.source;
        src.resize(16, 0);
        raster_samples_unpack(1, 0, c.bits, c.count, src.data(), units.data(), static_cast<int64_t>(units.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const uint32_t got = c.bits == 3 ? units[i] : unit_get(units, c.bits, static_cast<int64_t>(i));
            EXPECT_EQ(got, c.expected[i]) << "bits " << c.bits << " sample " << i;
        }
    }
}

TEST(RasterPack, StepAndDestinationBound) {
    // Five 1-bit samples with step 3 land in units 0, 3, 6, 9, 12 and nowhere else.
    const uint8_t src[1] = {0xF8};
    std::vector<uint8_t> units(15, 7);
    raster_samples_unpack(3, 0, 1, 5, src, units.data(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(units[static_cast<std::size_t>(i)], i % 3 == 0 ? 1 : 7) << i;
    // A destination shorter than the samples is never written past its end.
    std::vector<uint8_t> small(4, 7);
    // With length 3 the first sample goes to unit 0 and the second would go to unit 3, so the loop
    // stops; the vector's fourth byte shows whether it did.
    raster_samples_unpack(3, 0, 1, 5, src, small.data(), 3);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[3], 7);
}

TEST(RasterPack, PackTable) {
    const std::vector<uint8_t> ones(10, 1);
    uint8_t out[4] = {9, 9, 9, 9};
    // Eight ones fill the first byte; the two left over move to the top of the second, 0b11 << 6 =
    // 0xC0.
    raster_samples_pack(10, 1, 1, ones.data(), out, 2);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xC0);
    EXPECT_EQ(out[2], 9);  // past the destination length

    const uint8_t nibbles[3] = {1, 2, 3};
    uint8_t four[4] = {9, 9, 9, 9};
    raster_samples_pack(3, 4, 1, nibbles, four, 4);
    EXPECT_EQ(four[0], 0x12);
    EXPECT_EQ(four[1], 0x30);
    EXPECT_EQ(four[2], 0);  // the rest is cleared
    EXPECT_EQ(four[3], 0);

    const uint16_t twelve[3] = {0x123, 0x456, 0x789};
    uint8_t packed12[6] = {};
    raster_samples_pack(3, 12, 1, twelve, packed12, 6);
    const uint8_t expected12[6] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x00};
    EXPECT_EQ(0, std::memcmp(packed12, expected12, 6));
}

TEST(RasterPack, WholeWordWidths) {
    // 32-bit samples are copied as they are; with a larger step they spread out.
    const uint32_t samples[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0};
    uint32_t packed[4] = {};
    raster_samples_pack(3, 32, 1, samples, reinterpret_cast<uint8_t*>(packed), 12);
    EXPECT_EQ(packed[2], 0x33333333u);
    EXPECT_EQ(packed[3], 0u);  // never past the destination length
    uint32_t spread[6] = {};
    raster_samples_unpack(2, 1, 32, 3, reinterpret_cast<const uint8_t*>(samples), spread, sizeof(spread));
    EXPECT_EQ(spread[1], 0x11111111u);
    EXPECT_EQ(spread[3], 0x22222222u);
    EXPECT_EQ(spread[5], 0x33333333u);
    EXPECT_EQ(spread[2], 0u);
}

TEST(RasterPack, MaskedPackAndUnpack) {
    // Fields of 5, 6 and 5 bits that together cover the 16-bit pixel, so packing the samples again
    // can restore it exactly.
    const int64_t masks[3] = {0xF800, 0x07E0, 0x001F};
    EXPECT_EQ(raster_mask_shift(0xF800), 11);
    EXPECT_EQ(raster_mask_shift(0x07E0), 5);
    EXPECT_EQ(raster_mask_shift(0x001F), 0);
    EXPECT_EQ(raster_mask_shift(0), 0);

    const uint16_t pixels[2] = {0xFFFF, 0x1234};
    uint8_t samples[6] = {};
    raster_masked_unpack(16, 3, masks, 8, 2, pixels, samples, 6);
    // For 0x1234 the masks leave 0x1000, 0x0220 and 0x0014, which shift down to 2, 17 and 20.
    const uint8_t expected[6] = {31, 63, 31, 0x1234 >> 11, (0x1234 & 0x7E0) >> 5, 0x1234 & 0x1F};
    EXPECT_EQ(0, std::memcmp(samples, expected, 6));

    uint16_t back[2] = {};
    raster_masked_pack(16, 3, masks, 8, 2, samples, back, 4);
    EXPECT_EQ(back[0], 0xFFFF);
    EXPECT_EQ(back[1], 0x1234);

    // A mask of 0 always yields 0.
    const int64_t zero_mask[1] = {0};
    uint8_t z = 9;
    raster_masked_unpack(16, 1, zero_mask, 8, 1, pixels, &z, 1);
    EXPECT_EQ(z, 0);

    // Two pixels of three 8-bit samples need 6 bytes, and two 16-bit pixels need 4; both
    // destinations are one byte short. The next two calls fail on the widths 24 and 12, which are
    // checked before sizes.
    EXPECT_PX_CODE(raster_masked_unpack(16, 3, masks, 8, 2, pixels, samples, 5), -401);
    EXPECT_PX_CODE(raster_masked_pack(16, 3, masks, 8, 2, samples, back, 3), -401);
    EXPECT_PX_CODE(raster_masked_unpack(24, 3, masks, 8, 2, pixels, samples, 6), -401);
    EXPECT_PX_CODE(raster_masked_pack(16, 3, masks, 12, 2, samples, back, 4), -401);
}

TEST(RasterPack, ByteOrderAndLabOffsets) {
    uint16_t w[2] = {0x1234, 0xABCD};
    raster_byte_order_swap(16, 2, 1, w);
    EXPECT_EQ(w[0], 0x3412);
    EXPECT_EQ(w[1], 0xCDAB);
    raster_byte_order_swap(16, 2, 0, w);
    EXPECT_EQ(w[0], 0x3412);
    uint32_t d = 0x11223344;
    raster_byte_order_swap(32, 1, 1, &d);
    EXPECT_EQ(d, 0x44332211u);

    const int64_t depths[3] = {8, 8, 8};
    uint8_t lab[6] = {50, 0, 0xFF, 100, 0x80, 0x7F};  // a = 0, b = -1; a = -128, b = 127
    // The offset is 128 at depth 8 and the bytes wrap: 0xFF + 128 = 383 is stored as 127, and 0x80
    // + 128 = 256 as 0. The first channel is left alone.
    raster_lab_to_unsigned(3, depths, 2, lab);
    const uint8_t offset[6] = {50, 128, 127, 100, 0, 0xFF};
    EXPECT_EQ(0, std::memcmp(lab, offset, 6));
    raster_lab_to_signed(3, depths, 2, lab);
    const uint8_t original[6] = {50, 0, 0xFF, 100, 0x80, 0x7F};
    EXPECT_EQ(0, std::memcmp(lab, original, 6));
    EXPECT_PX_CODE(raster_lab_to_unsigned(2, depths, 2, lab), -401);
}

TEST(RasterPack, RunsExamples) {
    struct runs_case {
        uint8_t packed;
        std::vector<int64_t> runs;
    };
    for (const auto& c :
         std::vector<runs_case>{{0x0F, {6, 0, 4, 8, 8, 8}}, {0xFF, {4, 8, 8, 8}}, {0x00, {5, 0, 8, 8, 8}}}) {
        // Twelve words are the worst case for width 8, and the count in runs[0] then trims the
        // vector so that the comparison covers the whole list.
        std::vector<int64_t> runs(12, -1);
        packed_to_runs(&c.packed, runs.data(), 8);
        runs.resize(static_cast<std::size_t>(runs[0]));
        EXPECT_EQ(runs, c.runs);
    }
    const int64_t r[6] = {6, 0, 4, 8, 8, 8};
    uint8_t out = 0xAA;
    // Pixels 2 to 5 of the row are 0, 0, 1, 1, so output bits 2 and 3 are set: 0x30.
    runs_to_packed_range(r, &out, 1, 2, 4);
    EXPECT_EQ(out, 0x30);
    runs_to_packed(nullptr, &out, 1);
    EXPECT_EQ(out, 0xFF);
    // Bits of the last byte beyond the width are ignored.
    const uint8_t tail = 0xFF;
    std::vector<int64_t> runs(8);
    // The window counts eight ones and run_end clamps the result to the width, so no earlier end
    // is stored.
    packed_to_runs(&tail, runs.data(), 3);
    EXPECT_EQ((std::vector<int64_t>(runs.begin(), runs.begin() + 4)), (std::vector<int64_t>{4, 3, 3, 3}));
}

TEST(RasterPack, BitCopyFromOffset) {
    const uint8_t src[3] = {0x12, 0x34, 0x56};
    uint8_t dst[3] = {};
    // The offset of 4 joins half-bytes: the low half of 0x12 and the high half of 0x34 give 0x23.
    // Sixteen bits make two bytes, so the third is cleared.
    bits_copy_from_offset(src, 3, dst, 3, 4, 16);
    EXPECT_EQ(dst[0], 0x23);
    EXPECT_EQ(dst[1], 0x45);
    EXPECT_EQ(dst[2], 0x00);
    bits_copy_from_offset(src, 3, dst, 2, 8, 16);
    EXPECT_EQ(dst[0], 0x34);
    EXPECT_EQ(dst[1], 0x56);
    uint8_t last[2] = {9, 9};
    // Bit 20 is the middle of the last byte, so just four bits remain: 0x56 << 4 keeps 0x60.
    bits_copy_from_offset(src, 3, last, 2, 20, 4);  // the byte past the source counts as 0
    EXPECT_EQ(last[0], 0x60);
}

TEST(RasterPack, RowBuffers) {
    const PXChannelDepths runends(1, 1);
    EXPECT_EQ(runends.RowBufferSize(10), 8 * 10 + 32);
    const PXChannelDepths rgb16(3, 12);
    // 12-bit samples are stored in 16-bit units: 10 * 3 * 2 = 60.
    EXPECT_EQ(rgb16.RowBufferSize(10), 60);
    void* b = rgb16.RowBufferAlloc(10);
    ASSERT_NE(b, nullptr);
    rgb16.RowBufferFree(b);
    rgb16.RowBufferFree(nullptr);
    const int64_t deep[2] = {8, 40};
    EXPECT_PX_CODE(PXChannelDepths(deep, 2).RowBufferSize(10), -401);
    // A hostile width is refused, not wrapped into a short buffer.
    EXPECT_PX_CODE(rgb16.RowBufferAlloc(int64_t{1} << 62), -401);
    // Adding the four extra words to INT64_MAX overflows, and px_checked_add reports that as -1
    // before a byte count is formed.
    EXPECT_PX_CODE(runs_row_alloc(INT64_MAX), -401);
}

}  // namespace
