/*
 * Checks the choice of writer layout and the conversion of rows, with small one-row images built
 * in memory. Most tests create a source, pass it with a list of layouts to FC_layouts_choose, and
 * inspect the object that comes back: its colour space, depths, palette, direct flag and converted
 * samples. The last two row tests construct PXComplexConverter themselves, so they can reach
 * colour models and depths without depending on the choice. The error list is shared state, so it
 * is cleared before each choice. Sources must outlive their converters, which borrow them.
 */
#include "format_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "colour/colour_converters.h"

#include "model/dib_info.h"
#include "model/px_palette.h"
#include "runtime/kr_err.h"

namespace {

// Ties release to the smart pointer, so a source is also freed when an ASSERT leaves the test
// early.
struct dib_deleter {
    void operator()(PXDIB* d) const { DIB_info_delete(d); }
};
using dib_ptr = std::unique_ptr<PXDIB, dib_deleter>;
// Locals are destroyed in reverse order, so declaring the source before its converter keeps the
// borrowed DIB information alive until the converter is gone.
struct rci_deleter {
    void operator()(PXRasterFormatConverter* c) const { ORb_RCI_delete(c); }
};
using rci_ptr = std::unique_ptr<PXRasterFormatConverter, rci_deleter>;

// Takes one depth per channel, with alpha or extra channels after the colour ones: 0x403 with {4,
// 1} is a 4-bit index plus a 1-bit mask. The image is one row high.
dib_ptr make(int32_t cs, std::vector<int64_t> depths, int64_t width = 4) {
    PXDIB* d = nullptr;
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_EQ(DIB_info_create(&d, width, 1, cs, static_cast<int64_t>(depths.size()), depths.data()), 0);
    return dib_ptr(d);
}

// Returns null when no layout fits. Clearing the errors first means that any error counted
// afterwards comes from this choice.
rci_ptr choose(const PXDIB* source, std::vector<FC_layout> layouts) {
    PXRasterFormatConverter* out = nullptr;
    KR_error_clear();
    FC_layouts_choose(source, layouts.data(), static_cast<int64_t>(layouts.size()), &out);
    return rci_ptr(out);
}

// The order matters, since an earlier entry wins a tie. There is no grey layout here, so grey
// sources must go to Indexed or RGB.
const std::vector<FC_layout> kBmpPlain = {{3, 1}, {3, 4}, {3, 8}, {1, 5}, {1, 8}};

TEST(WriterLayouts, SelectionFollowsClassesAndLosses) {
    struct row {
        const char* what;
        int32_t cs;
        std::vector<int64_t> depths;
        std::vector<FC_layout> layouts;
        int32_t want_cs;  // 0: nothing fits
        std::vector<int64_t> want_depths;
        bool direct;
    };
    // Each case isolates one rule of the choice. Grey 8 shows the tie: with Indexed 8 listed
    // before RGB 8 it passes directly as Indexed, but with RGB first it is converted to three
    // channels. In the colour-space values used here, 0x100 adds alpha and 0x400 adds extra
    // channels.
    const std::vector<row> rows = {
        {"rgb8 takes rgb8", 1, {8, 8, 8}, kBmpPlain, 1, {8, 8, 8}, true},
        {"grey8 ties and takes the earlier indexed8", 2, {8}, kBmpPlain, 3, {8}, true},
        {"grey8, rgb offered first", 2, {8}, {{1, 8}, {3, 8}}, 1, {8, 8, 8}, false},
        {"grey16 cannot go indexed", 2, {16}, kBmpPlain, 1, {8, 8, 8}, false},
        {"cmyk goes to rgb8", 9, {8, 8, 8, 8}, kBmpPlain, 1, {8, 8, 8}, false},
        {"rgb is never reduced to indexed", 1, {8, 8, 8}, {{3, 8}, {3, 4}}, 0, {}, false},
        {"alpha kept when offered", 0x101, {8, 8, 8, 8}, {{1, 8}, {0x101, 8}}, 0x101, {8, 8, 8, 8}, true},
        {"alpha added when only with alpha", 1, {8, 8, 8}, {{0x101, 0}}, 0x101, {8, 8, 8, 8}, false},
        {"depth 0 takes 8 for indexed to rgb", 3, {4}, {{1, 0}}, 1, {8, 8, 8}, false},
        {"extra layout needs source extras", 1, {8, 8, 8}, {{0x403, 8}, {0x101, 8}}, 0x101, {8, 8, 8, 8}, false},
        {"indexed with mask stays",
         0x403,
         {4, 1},
         {{0x403, 8, 1}, {0x403, 4, 1}, {0x403, 1, 1}, {0x101, 8}},
         0x403,
         {4, 1},
         true},
        {"no colour space", 0, {8}, kBmpPlain, 0, {}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        dib_ptr src = make(r.cs, r.depths);
        rci_ptr c = choose(src.get(), r.layouts);
        if (r.want_cs == 0) {
            EXPECT_EQ(c, nullptr);
            // A refusal must also leave an error behind, including for the source without a colour
            // space. Only its presence is tested here; the code and value are checked in the next
            // test.
            EXPECT_EQ(KR_err_count_get() > 0 ? 1 : 0, 1);
            continue;
        }
        // ASSERT ends the whole test, not just this case, because the calls below need a real
        // object.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(ORb_RCI_dst_colorspace_get(c.get()), r.want_cs);
        // The depths come back as a bare pointer, so the channel count marks the end; copying them
        // into a vector compares number and values together.
        EXPECT_EQ(
            std::vector<int64_t>(ORb_RCI_dst_channel_depths_get(c.get()),
                                 ORb_RCI_dst_channel_depths_get(c.get()) + ORb_RCI_dst_channel_count_get(c.get())),
            r.want_depths);
        EXPECT_EQ(ORb_RCI_is_direct(c.get()), r.direct ? 1 : 0);
    }
}

TEST(WriterLayouts, NothingFitsRecordsBitcountError) {
    dib_ptr src = make(1, {8, 8, 8});
    const std::vector<FC_layout> indexed = {{3, 4}, {3, 8}};
    // Starts as a non-null dummy that is never dereferenced, so the null seen afterwards proves
    // that the callback body wrote the result.
    PXRasterFormatConverter* out = reinterpret_cast<PXRasterFormatConverter*>(1);
    KR_error_clear();
    EXPECT_EQ(FC_layouts_choose(src.get(), indexed.data(), 2, &out), 1);
    EXPECT_EQ(out, nullptr);
    int64_t code = 0, v1 = 0;
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, &v1, nullptr, nullptr, 0);
    EXPECT_EQ(code, -2112);
    // The source's bits per pixel: 3 channels x 8 bits.
    EXPECT_EQ(v1, 24);
    KR_error_clear();
}

TEST(WriterLayouts, GreyRampIndexedGoesToGreyDirectly) {
    dib_ptr ramp = make(3, {8});
    DIB_palette_alloc(ramp.get());
    std::unique_ptr<PXPalette> grey(PXPalette_new_for_depth(8));
    // 256 entries of 4 bytes make the 1024 bytes. With this grey ramp an index equals its grey
    // level, so rows can pass to the grey layout unchanged.
    std::memcpy(DIB_palette_pointer_get(ramp.get()), grey->Data(), 1024);
    rci_ptr c = choose(ramp.get(), {{2, 8}, {1, 8}});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ORb_RCI_dst_colorspace_get(c.get()), 2);
    EXPECT_EQ(ORb_RCI_is_direct(c.get()), 1);

    // Changing one component of one entry is enough to lose the grey layout, and RGB 8 wins
    // although it is listed second. The palette must therefore be final before a layout is chosen.
    DIB_palette_pointer_get(ramp.get())[3].red = 1;  // no longer a ramp: Gy has class 2
    rci_ptr d = choose(ramp.get(), {{2, 8}, {1, 8}});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ORb_RCI_dst_colorspace_get(d.get()), 1);
}

TEST(WriterLayouts, PalettesOfDirectAndComplexObjects) {
    dib_ptr grey = make(2, {8});
    rci_ptr c = choose(grey.get(), kBmpPlain);
    ASSERT_NE(c, nullptr);
    uint8_t pal[1024];
    std::memset(pal, 0xEE, sizeof(pal));
    // Eight bytes hold two entries. Byte 4 is the blue of entry 1, and byte 8 must keep its 0xEE
    // filler because it lies past the given size.
    EXPECT_EQ(ORb_RCI_dst_palette_get(nullptr, c.get(), pal, 8), 8);  // only the buffer's size
    EXPECT_EQ(pal[4], 1);
    EXPECT_EQ(pal[8], 0xEE);
    EXPECT_EQ(ORb_RCI_dst_palette_get(nullptr, c.get(), pal, sizeof(pal)), 1024);
    EXPECT_EQ(pal[4 * 200], 200);

    dib_ptr grey2 = make(2, {2});  // 2-bit grey to Indexed 4: a grey ramp of 16 entries
    rci_ptr d = choose(grey2.get(), kBmpPlain);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ORb_RCI_dst_bit_depth_get(d.get()), 4);
    // 16 entries x 4 bytes, less than the buffer offered, so the palette's size sets the limit
    // this time.
    EXPECT_EQ(ORb_RCI_dst_palette_get(nullptr, d.get(), pal, sizeof(pal)), 64);
    EXPECT_EQ(pal[4 * 15], 255);
    const uint8_t row[8] = {0, 1, 2, 3};
    const auto* out = static_cast<const uint8_t*>(ORb_RCI_row_convert(d.get(), nullptr, row));
    // Two-bit samples run to 3 and four-bit ones to 15, so each value is multiplied by 5: 2
    // becomes 10.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 5, 10, 15}));

    dib_ptr rgb = make(1, {8, 8, 8});
    rci_ptr e = choose(rgb.get(), kBmpPlain);
    std::memset(pal, 0xEE, 8);
    // RGB has no palette, so nothing is copied and the filler stays.
    EXPECT_EQ(ORb_RCI_dst_palette_get(nullptr, e.get(), pal, 8), 0);
    EXPECT_EQ(pal[0], 0xEE);
}

TEST(WriterLayouts, ComplexRowsConvert) {
    // RGBA 8 to RGB 8 drops alpha; grey 16 to RGB 8 spreads and scales; 1-bit grey packed rows
    // to RGB; RGB to RGBA gets opaque alpha.
    {
        dib_ptr src = make(0x101, {8, 8, 8, 8}, 2);
        rci_ptr c = choose(src.get(), kBmpPlain);
        // Both pixels are opaque, so the expected result is simply their colour samples.
        const uint8_t row[8] = {10, 20, 30, 255, 40, 50, 60, 255};
        const auto* out = static_cast<const uint8_t*>(ORb_RCI_row_convert(c.get(), nullptr, row));
        EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    }
    {
        dib_ptr src = make(2, {16}, 2);
        rci_ptr c = choose(src.get(), kBmpPlain);
        const uint16_t row[4] = {0xFFFF, 0x8080};
        const auto* out = static_cast<const uint8_t*>(ORb_RCI_row_convert(c.get(), nullptr, row));
        // Going from 16 to 8 bits divides by 257: 0xFFFF gives 255 and 0x8080 (32896) gives 128.
        // Each grey is then repeated for the three RGB channels.
        EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{255, 255, 255, 128, 128, 128}));
    }
    {
        dib_ptr src = make(1, {8, 8, 8}, 2);
        rci_ptr c = choose(src.get(), {{0x101, 8}});
        const uint8_t row[8] = {1, 2, 3, 4, 5, 6};
        const auto* out = static_cast<const uint8_t*>(ORb_RCI_row_convert(c.get(), nullptr, row));
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    }
    {
        dib_ptr src = make(3, {1}, 10);
        DIB_palette_alloc(src.get());
        PXRGBQuad* p = DIB_palette_pointer_get(src.get());
        p[0] = {0, 0, 0, 0};
        p[1] = {255, 255, 255, 0};
        rci_ptr c = choose(src.get(), {{1, 8}});
        // Packed pixels, first one in the top bit: 0xA0 is 1010 0000 and 0x40 is 0100 0000, so
        // pixels 0, 2 and 9 are white. Ten pixels make the row cross into a second byte.
        const uint8_t row[8] = {0xA0, 0x40};
        const auto* out = static_cast<const uint8_t*>(ORb_RCI_row_convert(c.get(), nullptr, row));
        EXPECT_EQ(out[0], 255);
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(out[6], 255);
        // Three output bytes per pixel put pixel 9 at offset 27.
        EXPECT_EQ(out[27], 255);  // pixel 9
    }
}

TEST(WriterLayouts, PixStructSlots) {
    using ps_ptr = std::unique_ptr<PixStruct, void (*)(PixStruct*)>;
    // 0x501 is RGB with alpha and extra channels: 3 + 1 + 1 slots. The alpha depth goes to slot 3
    // alone, and the extra slot takes the general depth.
    ps_ptr a(ORb_PixStruct_create_with_alpha(0x501, 8, 1), ORb_PixStruct_delete);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->slot_count, 5);
    EXPECT_EQ(a->depths[3], 1);
    EXPECT_EQ(a->depths[4], 8);
    ps_ptr e(ORb_PixStruct_create_with_extra(0x401, 8, 2), ORb_PixStruct_delete);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->slot_count, 4);
    EXPECT_EQ(e->depths[2], 8);
    EXPECT_EQ(e->depths[3], 2);
    // Deleting null must be harmless.
    ORb_PixStruct_delete(nullptr);
}

// Samples of one pixel layout as stored in an exchange row (1, 2 or 4 bytes per sample).
std::vector<uint8_t> pack_samples(const std::vector<uint32_t>& v, int64_t depth) {
    // The smallest unit that holds the depth. One-channel 1-bit rows are packed by bits instead
    // and cannot be built with this helper.
    const size_t unit = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
    // The 8 zero bytes at the end are padding behind the last sample.
    std::vector<uint8_t> out(v.size() * unit + 8, 0);
    for (size_t i = 0; i < v.size(); ++i) std::memcpy(out.data() + i * unit, &v[i], unit);  // little endian
    return out;
}

std::vector<uint32_t> unpack_samples(const void* row, size_t count, int64_t depth) {
    const size_t unit = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
    // Zero filling matters: only the low bytes are copied in, so the upper ones must already be
    // clear.
    std::vector<uint32_t> out(count, 0);
    for (size_t i = 0; i < count; ++i) std::memcpy(&out[i], static_cast<const uint8_t*>(row) + i * unit, unit);
    return out;
}

// Rows converted between every colour model and RGB, both ways, at 8, 16 and 32 bits, equal the
// converters' own results at that depth: 0, the midpoint, the maximum and random samples, so that
// 32-bit results at and above 2^31 are seen.
TEST(WriterLayouts, ComplexRowsMatchTheConvertersAtEveryDepth) {
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (const int64_t depth : {8, 16, 32}) {
        const uint32_t max = PX_sample_max_for_depth(depth), mid = PX_sample_mid_for_depth(depth);
        for (int32_t id = 2; id <= 12; ++id) {
            if (id == PX_CS_INDEXED && depth != 8) continue;  // Indexed goes up to 8 bits only
            for (const bool to_rgb : {true, false}) {
                const int32_t from = to_rgb ? id : 1, to = to_rgb ? 1 : id;
                SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + " at " + std::to_string(depth));
                const PXColorSpace scs(from), dcs(to);
                const int64_t sn = scs.ColorChannelCount(), dn = dcs.ColorChannelCount();
                std::vector<uint32_t> in;
                // One value for all sn channels makes a whole pixel, giving three uniform pixels
                // ahead of the random ones.
                for (const uint32_t v : {0u, mid, max}) in.insert(in.end(), static_cast<size_t>(sn), v);
                for (int i = 0; i < 3 * 40; ++i) in.push_back(static_cast<uint32_t>(rng()) & max);
                while (in.size() % static_cast<size_t>(sn)) in.push_back(max);
                const int64_t width = static_cast<int64_t>(in.size()) / sn;

                dib_ptr src = make(from, std::vector<int64_t>(static_cast<size_t>(sn), depth), width);
                if (from == PX_CS_INDEXED) {
                    DIB_palette_alloc(src.get());
                    PXRGBQuad* p = DIB_palette_pointer_get(src.get());
                    for (int i = 0; i < 256; ++i)
                        p[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
                }
                std::unique_ptr<PXColorConverter> formula(
                    PXColorSpace::ConverterCreate(scs, PXColorSpaceAttribs(src.get()), dcs, depth));
                ASSERT_NE(formula, nullptr);
                std::vector<uint32_t> want(static_cast<size_t>(width * dn));
                // The reference result works on plain 32-bit samples, with sn and dn as the steps
                // from pixel to pixel, and involves no row packing.
                formula->ConvertMany(in.data(), sn, want.data(), dn, width);

                PXComplexConverter rows(src.get(), dcs, std::vector<int64_t>(static_cast<size_t>(dn), depth));
                const std::vector<uint8_t> packed = pack_samples(in, depth);
                // The returned buffer belongs to the converter, so it is copied out while that
                // object is alive.
                const std::vector<uint32_t> got = unpack_samples(rows.RowConvert(packed.data()), want.size(), depth);
                EXPECT_EQ(got, want);
            }
        }
    }
}

// The two reported 32-bit cases, pinned by value.
TEST(WriterLayouts, ThirtyTwoBitResultsAboveTwoToTheThirtyOneKeepTheirValue) {
    struct row {
        int32_t from;
        std::vector<uint32_t> in;
        std::vector<uint32_t> want;  // RGB
    };
    // Each expected sample has its top bit set, so passing through a signed 32-bit value would
    // spoil it. Zero ink means full RGB, and chroma at the midpoint leaves grey equal to the luma.
    const std::vector<row> rows = {
        {8, {0, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},                                 // CMY nothing is white
        {10, {0x80000000u, 0x80000000u, 0x80000000u}, {0x80000000u, 0x80000000u, 0x80000000u}},  // neutral YCbCr
        {9, {0, 0, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},                              // CMYK
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.from);
        dib_ptr src = make(r.from, std::vector<int64_t>(r.in.size(), 32), 1);
        PXComplexConverter rows32(src.get(), PXColorSpace(1), {32, 32, 32});
        const std::vector<uint8_t> packed = pack_samples(r.in, 32);
        EXPECT_EQ(unpack_samples(rows32.RowConvert(packed.data()), 3, 32), r.want);
    }
}

}  // namespace
