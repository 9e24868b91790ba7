// The exporter's building blocks: the area kernels on small rasters worked by hand, the option and
// attribute factories, the bilevel box tables and palettes, the index maps and the palette blend.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_area_reduce.h"
#include "dspl_exporter.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

// A whole reduction into top-down rows of `channels` bytes a pixel.
std::vector<uint8_t> reduce8(const std::vector<uint8_t>& src, int64_t w, int64_t h, int64_t W, int64_t H,
                             const uint8_t* lut = nullptr) {
    // One byte a pixel and no padding, so the buffer holds exactly W x H bytes and both strides
    // passed below equal the row widths.
    std::vector<uint8_t> out(static_cast<size_t>(W * H));
    // The ranges 0..H and 0..W ask for the whole output instead of one tile of it.
    dspl_area_reduce_grey8(lut, src.data(), out.data(), w, h, w, W, H, W, 0, H, 0, W, nullptr);
    return out;
}

TEST(DsplAreaReduce, BoxesWorkedByHand) {
    struct row {
        const char* what;
        std::vector<uint8_t> source;
        int64_t w, h, W, H;
        std::vector<uint8_t> expected;
    };
    // The values also pin rounding to nearest: (10 + 41) / 2 = 25.5 gives 26, while the second
    // block, (8 + 8 + 8 + 9) / 4 = 8.25, gives 8.
    const row rows[] = {
        // Two rows into one: the rounded mean of each column pair.
        {"w = W, h = 2H", {10, 20, 30, 41, 50, 60}, 3, 2, 3, 1, {26, 35, 45}},
        {"2 x 2 blocks", {0, 4, 8, 8, 2, 6, 8, 9}, 4, 2, 2, 1, {3, 8}},
        // p = 30, 60, 90; q = 0, 0, 0: (30 + 30) / 3 = 20 and (30 + 90) / 3 = 40.
        {"three columns into two", {30, 60, 90, 0, 0, 0}, 3, 2, 2, 1, {20, 40}},
        // Rows 0, 1 and half of row 1 shared: (100 + 0.5 x 200) / 1.5 and (0.5 x 200 + 50) / 1.5.
        {"three rows into two", {100, 200, 50}, 1, 3, 1, 2, {133, 100}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(reduce8(r.source, r.w, r.h, r.W, r.H), r.expected);
    }
}

TEST(DsplAreaReduce, DeepGreyIsLimitedAndTheIdentityTableIsNoTable) {
    // 12-bit samples of 4095 halved downwards: 4095 / 16 rounds to 256, limited to 255.
    const std::vector<uint16_t> deep(8, 4095);
    // The output starts at 0, so an untouched pixel, or a 256 wrapped to 0 in a byte, can't pass
    // for the expected 255.
    std::vector<uint8_t> out(4, 0);
    dspl_area_reduce_grey16(nullptr, deep.data(), out.data(), 4, 2, 4, 4, 1, 4, 0, 1, 0, 4, 12, nullptr);
    EXPECT_EQ(out, std::vector<uint8_t>(4, 255));

    std::vector<uint8_t> rgb(6 * 4 * 3);
    // 37 is odd, so the 72 samples all differ modulo 256, and a sample taken from the wrong
    // column, row or channel changes the means.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> identity(768);
    // Three tables of 256 entries lie end to end, so the low byte of the index is the identity in
    // each of them.
    for (int i = 0; i < 768; ++i) identity[i] = static_cast<uint8_t>(i & 255);
    // Two rows of 4 pixels at 3 bytes make 24 bytes. Output row 0 therefore starts at offset 12
    // and row 1 at offset 0 in the calls below.
    std::vector<uint8_t> a(4 * 3 * 2), b(a.size());
    // A negative stride from the last row writes the rows upward, as into a bottom-up bitmap.
    dspl_area_reduce_rgb24(nullptr, rgb.data(), a.data() + 12, 6, 4, 18, 4, 2, -12, 0, 2, 0, 4, nullptr);
    dspl_area_reduce_rgb24(identity.data(), rgb.data(), b.data() + 12, 6, 4, 18, 4, 2, -12, 0, 2, 0, 4, nullptr);
    EXPECT_EQ(a, b);
    // Blue comes first: the first output pixel's last byte is the mean of red samples.
    const double red = (rgb[0] + 0.5 * rgb[3] + rgb[18] + 0.5 * rgb[21]) / 3;
    // Six columns into four and four rows into two make boxes of 1.5 x 2 pixels, area 3, with the
    // second column counted by half. The samples 11, 122, 165 and 20 give (11 + 61 + 165 + 10) / 3
    // = 82.33. The tolerance covers rounding to a whole byte.
    EXPECT_NEAR(a[12 + 2], red, 0.5 + 1e-9);
    // An inverting red table changes only the red bytes.
    std::vector<uint8_t> invert = identity;
    // The red table occupies the first 256 bytes of the lut although red is the last byte of an
    // output pixel.
    for (int i = 0; i < 256; ++i) invert[i] = static_cast<uint8_t>(255 - i);
    std::vector<uint8_t> c(a.size());
    dspl_area_reduce_rgb24(invert.data(), rgb.data(), c.data() + 12, 6, 4, 18, 4, 2, -12, 0, 2, 0, 4, nullptr);
    // Red is compared within 1 because inversion and rounding don't commute: a mean of 25.5 rounds
    // to 26, whose inverse is 229, but the inverted mean 229.5 rounds to 230. Blue and green go
    // through identity tables and must match exactly.
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 3 == 2)
            EXPECT_NEAR(c[i], 255 - a[i], 1) << i;
        else
            EXPECT_EQ(c[i], a[i]) << i;
    }
}

TEST(DsplExporter, IndexMapsAndScaleKinds) {
    std::vector<int64_t> map;
    dspl_index_map_build(map, 2, 3, 4, 10);
    EXPECT_EQ(map, (std::vector<int64_t>{5, 7, 10, 12}));
    struct row {
        int64_t w, h, W, H;
        int32_t kind;
    };
    // One changed axis is enough to set the kind: 5 x 5 to 4 x 5 is already a reduction and 5 x 5
    // to 5 x 9 an enlargement. Kind 3 needs the axes to move in opposite directions.
    for (const row& r : {row{5, 5, 5, 5, 0}, row{5, 5, 4, 5, 1}, row{5, 5, 5, 9, 2}, row{5, 5, 4, 9, 3}})
        EXPECT_EQ(dspl_scale_kind(r.w, r.h, r.W, r.H), r.kind);
}

// Owns the DIB it holds and deletes it at the end of the test. It must not be copied, since both
// copies would delete the same pointer.
struct dib_ref {
    PXDIB* p;
    ~dib_ref() { delete p; }
};

TEST(DsplExporter, OptionsByKindOfDIBAndScale) {
    dib_ref standard{DIB_object_create(4, 4, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8))};
    dib_ref bilevel{DIB_object_create(4, 4, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1))};
    // The bilevel rows below depend on this kind, so the test stops here if a one-bit indexed DIB
    // is created as another one.
    ASSERT_EQ(bilevel.p->KindGet(), PX_DIB_KIND_RUNENDS);
    struct row {
        const char* what;
        PXDIB* dib;
        int32_t word, kind, method;
    };
    // The scale kind decides which part of the word counts. The same 0x11001 gives colour
    // averaging when reduced, bilinear when enlarged and none at equal size. For the bilevel DIB
    // the low byte picks the method, for mixed scaling as well as for reduction.
    const row rows[] = {
        {"standard reduced, colour word", standard.p, 0x11001, 1, kDsplAliasColor},
        {"standard enlarged", standard.p, 0x11001, 2, kDsplAliasBilinear},
        {"standard same size", standard.p, 0x11001, 0, kDsplAliasNone},
        {"standard reduced, other nibble", standard.p, 0x21001, 1, kDsplAliasNone},
        {"bilevel reduced, grey scale", bilevel.p, 0x101, 1, kDsplAliasGrayScale},
        {"bilevel mixed, preserve white", bilevel.p, 3, 3, kDsplAliasPreserveWhite},
        {"bilevel reduced, low byte 7", bilevel.p, 7, 1, kDsplAliasNone},
        {"bilevel enlarged", bilevel.p, 0x1001, 2, kDsplAliasBilinear},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<PXDsplAliasingOptions> o(PXDIB_aliasing::AliasingOptionsCreate(r.dib, r.word, 140, 7, r.kind));
        EXPECT_EQ(o->method, r.method);
        // The cast succeeds just for the grey scale and preserve methods, which carry a value and
        // a first-row flag. The 140 passed in must come out as 100, and bit 8 of the word becomes
        // the flag: 1 for 0x101, 0 for 3.
        if (auto* bw = dynamic_cast<PXDsplAliasingBWOptions*>(o.get())) {
            EXPECT_EQ(bw->value, 100);  // clamped
            EXPECT_EQ(bw->first_row, (r.word >> 8) & 1);
        }
        std::unique_ptr<Attributes> set(PXDIB_aliasing::AttributesCreate(r.dib, *o));
        EXPECT_EQ(set->method, r.method);
    }
    // The base class is built directly to carry a method that none of the option classes would
    // set.
    PXDsplAliasingOptions odd(0x2000);
    try {
        // The delete frees the result should the call return instead of throwing; the next line
        // then records the failure.
        delete PXDIB_aliasing::AttributesCreate(standard.p, odd);
        ADD_FAILURE() << "no exception";
    } catch (const PXException& e) {
        EXPECT_EQ(e.code_get(), -401);
        EXPECT_EQ(e.value1_get(), 0x2000);
        EXPECT_STREQ(e.description_get(), "Unsupported interpolation specified.");
    }
}

// The tables and palettes of bilevel boxes.
TEST(DsplExporter, BilevelBoxTablesAndPalettes) {
    dib_ref bilevel{DIB_object_create(8, 8, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1))};
    struct row {
        const char* what;
        int32_t word;
        int64_t value, W;  // destination W x W from 8 x 8
        std::vector<int64_t> table0;
    };
    // A 2 x 2 box holds 0 to 4 zero-valued pixels, hence five entries. Counting the first row
    // alone leaves 0 to 2, hence three. 8 into 5 has a base box of 1 x 1 and two entries. Grey
    // entries index a ramp up to 15; the preserve methods index black 0 or white 1, so white at 50
    // survives up to two black pixels of four.
    const row rows[] = {
        {"grey scale 2x2 at 50", 1, 50, 4, {15, 10, 5, 0, 0}},
        {"grey scale 1x1", 1, 50, 5, {15, 0}},
        {"preserve white 2x2 at 50", 3, 50, 4, {1, 1, 1, 0, 0}},
        {"preserve black 2x2 at 100", 2, 100, 4, {1, 0, 0, 0, 0}},
        {"preserve white 2x2 at 100", 3, 100, 4, {1, 1, 1, 1, 1}},
        {"grey scale, first row only", 0x101, 50, 4, {15, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<PXDsplAliasingOptions> o(
            PXDIB_aliasing::AliasingOptionsCreate(bilevel.p, r.word, r.value, 0, 1));
        std::unique_ptr<Attributes> set(PXDIB_aliasing::AttributesCreate(bilevel.p, *o));
        const PXDsplRect image{0, 0, 8, 8}, destination{0, 0, r.W, r.W}, tile{0, 0, r.W, r.W};
        // The box size comes from these rectangles, so the tables can be read only after Setup.
        set->Setup(image, destination, tile, *o);
        auto& bw = dynamic_cast<BWInterpolationAttributes&>(*set);
        EXPECT_EQ(bw.box_tables[0], r.table0);
    }
    // The grey ramp between black and white, and between white and black.
    std::unique_ptr<PXDsplAliasingOptions> o(PXDIB_aliasing::AliasingOptionsCreate(bilevel.p, 1, 50, 0, 1));
    GrayScaleAttributes set(bilevel.p);
    set.Setup({0, 0, 8, 8}, {0, 0, 4, 4}, {0, 0, 4, 4}, *o);
    const auto* e = reinterpret_cast<const uint8_t*>(set.OutputPaletteGet()->Data());
    // The ramp rises by 17 an entry: 7 x 17 = 119 and 8 x 17 = 136. With the palette inverted,
    // entry 7 takes the mirrored value, 255 - 119 = 136.
    EXPECT_EQ(e[7 * 4], 119);
    EXPECT_EQ(e[8 * 4], 136);
    std::unique_ptr<PXPalette> inverted(PXPalette_new_inverted_for_depth(1));
    // The palette is changed before the second set is built and set up, so that its ramp starts
    // from white.
    bilevel.p->PaletteSet(inverted.get());
    GrayScaleAttributes down(bilevel.p);
    down.Setup({0, 0, 8, 8}, {0, 0, 4, 4}, {0, 0, 4, 4}, *o);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(down.OutputPaletteGet()->Data())[7 * 4], 136);
}

TEST(DsplExporter, BilevelPaletteBlend) {
    dib_ref bilevel{DIB_object_create(8, 8, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1))};
    dib_ref grey{DIB_object_create(8, 8, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8))};
    const uint8_t background[3] = {40, 100, 200};
    struct row {
        const char* what;
        uint8_t transparent[3];
        PXDIB* dib;
        uint8_t black[3], white[3];
    };
    // Scaling by the background turns 255 into 40, 100 and 200 and keeps 0 at 0; lifting turns 0
    // into the background and keeps 255. The 8-bit grey DIB shows that a matching transparent
    // colour alone changes nothing.
    const row rows[] = {
        {"white transparent", {255, 255, 255}, bilevel.p, {0, 0, 0}, {40, 100, 200}},
        {"black transparent", {0, 0, 0}, bilevel.p, {40, 100, 200}, {255, 255, 255}},
        {"other colour", {1, 2, 3}, bilevel.p, {0, 0, 0}, {255, 255, 255}},
        {"not bilevel", {255, 255, 255}, grey.p, {0, 0, 0}, {255, 255, 255}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The blend writes in place, so each row starts from fresh black and white entries. The
        // fourth byte of an entry isn't compared.
        uint8_t entries[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        PXDIBExporter::BilevelPaletteBlend(2, entries, r.dib, r.transparent, background);
        EXPECT_EQ(std::vector<uint8_t>(entries, entries + 3), std::vector<uint8_t>(r.black, r.black + 3));
        EXPECT_EQ(std::vector<uint8_t>(entries + 4, entries + 7), std::vector<uint8_t>(r.white, r.white + 3));
    }
}

}  // namespace
