// The exporter's row readers: the reader each kind of DIB gets, deep samples normalised to bytes
// against ImageMagick's own reduction, alpha over a background against ImageMagick's flatten,
// column tables, and tables too short or hostile.
#include "dspl_readers.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <pxcore/pxcolour.h>

#include "colour/extra_channels.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "runtime/file_testing.h"
#include "runtime/px_exception.h"

namespace {

using dib_ptr = std::unique_ptr<PXDIB>;
using reader_ptr = std::unique_ptr<PXDIBExporterReader>;

// A DIB of w x h pixels whose samples (little-endian, interleaved, rows top-down) come from bytes.
dib_ptr make_dib(int64_t w, int64_t h, int32_t colorspace, std::vector<int64_t> depths,
                 const std::vector<uint8_t>& bytes = {}) {
    dib_ptr dib(DIB_object_create(w, h, PXColorSpace(colorspace),
                                  PXChannelDepths(depths.data(), static_cast<int64_t>(depths.size()))));
    dib->RasterAlloc();
    if (!bytes.empty()) {
        auto* s = dynamic_cast<PXDIBStd*>(dib.get());
        // The row length comes from the byte count, so bytes must hold h equal rows with no
        // padding between them: 37 x 5 RGB pixels of 16 bits are 1,110 bytes, hence 222 a row.
        // Each row is copied to its own address, so the DIB may pad its rows as it likes. With no
        // bytes the raster is only allocated, which is enough for tests that look at the reader's
        // class and not at pixels.
        const int64_t row = static_cast<int64_t>(bytes.size()) / h;
        for (int64_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(s->RowPtrGetForWrite(y)), bytes.data() + y * row,
                        static_cast<size_t>(row));
    }
    return dib;
}

reader_ptr make_reader(PXDIB& dib, const uint8_t* background = nullptr, const uint8_t* lut = nullptr,
                       int64_t lut_size = 0, int32_t shift = 0) {
    // The factory hands over ownership, which the smart pointer takes. The reader holds plain
    // pointers to the raster, the background and possibly the table, so callers must keep the DIB
    // and both buffers alive for as long as they read.
    return reader_ptr(PXDIB_ExporterReaderCreate(dib, background, nullptr, nullptr, lut, lut_size, shift));
}

std::vector<uint8_t> read_rows(PXDIBExporterReader& r, int64_t w, int64_t h) {
    // Rows are packed at w x 3 bytes without padding, the layout of ImageMagick's raw output, so
    // the two can be compared byte by byte. Start 0 and no column table make pixel k come from
    // column k.
    std::vector<uint8_t> out(static_cast<size_t>(w * h * 3), 0);
    for (int64_t y = 0; y < h; ++y) r.RowRead(out.data(), y * w * 3, y, 0, 0, w, nullptr, r.ChannelCountGet());
    return out;
}

std::string scratch(const std::string& name) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // scratch files.
    return ::testing::TempDir() + "dspl_readers_" + std::to_string(getpid()) + "_" + name;
}

// ImageMagick's blue, green, red bytes of raw samples read as `input` (options and a format
// prefix such as "rgb:"), then the operations `after`.
std::vector<uint8_t> magick(const std::vector<uint8_t>& in_bytes, const std::string& input,
                            const std::string& after = "") {
    const std::string in = scratch("in.raw"), out = scratch("out.raw");
    pxcore_testing::write_file(in, in_bytes);
    const bool ok = pxcore_testing::run("convert " + input + in + after + " -depth 8 bgr:" + out);
    // A failed conversion yields an empty vector, which the size check in worst_difference then
    // reports as a failure.
    std::vector<uint8_t> bytes = ok ? pxcore_testing::read_file(out) : std::vector<uint8_t>{};
    std::remove(in.c_str());
    std::remove(out.c_str());
    return bytes;
}

// The sequence depends only on the seed, so a failure can be repeated. Every seventh sample is
// full scale and every eleventh is zero, which puts both ends of the range in each image; where
// both apply, as at samples 0 and 77, the later assignment wins and the sample is zero.
std::vector<uint8_t> noise16(size_t samples, uint32_t seed) {
    std::vector<uint8_t> b(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        seed = seed * 1103515245u + 12345u;
        uint16_t v = static_cast<uint16_t>(seed >> 12);
        if (i % 7 == 0) v = 65535;
        if (i % 11 == 0) v = 0;
        std::memcpy(b.data() + i * 2, &v, 2);
    }
    return b;
}

int worst_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // A size mismatch is recorded as a failure but does not stop the function, so the loop stays
    // within the shorter vector. The returned value alone is therefore no proof of a match:
    // against an empty vector it is 0.
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

TEST(DsplReaders, ChoiceByColourSpaceDepthAndAlpha) {
    const int32_t rgb = PX_COLORSPACE_RGB, gy = PX_COLORSPACE_GY, a = PX_COLORSPACE_ALPHA, pa = PX_COLORSPACE_PALPHA;
    struct row {
        int32_t colorspace;
        std::vector<int64_t> depths;
        bool (*is)(PXDIBExporterReader*);
    };
// A lambda without captures converts to the plain function pointer held in the row. The cast tells
// apart even readers that share all their code, such as the RGB and RGBA ones, because each is a
// distinct final class.
#define IS(T) [](PXDIBExporterReader* r) { return dynamic_cast<T*>(r) != nullptr; }
    const row rows[] = {
        {rgb, {8, 8, 8}, IS(PXRGBDIBReader)},
        {rgb | a, {8, 8, 8, 8}, IS(PXRGBADIBReader)},
        {rgb | pa, {8, 8, 8, 8}, IS(PXRGBPADIBReader)},
        {rgb | a, {16, 16, 16, 16}, IS(PXShortRGBBlendingReader)},
        {rgb | a, {32, 32, 32, 32}, IS(PXIntRGBBlendingReader)},
        {gy | a, {16, 16}, IS(PXShortGyBlendingReader)},
        {gy | a, {8, 8}, IS(PXByteGyBlendingReader)},
        {gy | a, {4, 4}, IS(PXByteGyBlendingReader)},
        {gy, {12}, IS(PX16x8GyReader)},
        {gy, {16}, IS(PX16x8GyReader)},
        {gy, {32}, IS(PXIntDIBReader)},
        {rgb, {16, 16, 16}, IS(PXShortDIBReader)},
        {PX_COLORSPACE_CMYK, {16, 16, 16, 16}, IS(PXShortDIBReader)},
        {PX_COLORSPACE_CMYK, {8, 8, 8, 8}, IS(PXNonRGBDIBReader)},
        {gy, {8}, IS(PXNonRGBDIBReader)},
        {gy, {4}, IS(PXNonRGBDIBReader)},
        // A shallow first channel stored in 16 bits (a deeper channel after it) is normalised.
        {rgb, {8, 8, 16}, IS(PXShortDIBReader)},
    };
#undef IS
    // Only the class is checked and no pixel is read, so the DIBs need no sample values. EXPECT
    // rather than ASSERT lets the remaining rows run after a wrong choice, and the message names
    // the colour space and depth concerned.
    for (const row& r : rows) {
        dib_ptr dib = make_dib(2, 2, r.colorspace, r.depths);
        reader_ptr reader = make_reader(*dib);
        EXPECT_TRUE(r.is(reader.get())) << r.colorspace << " depth " << r.depths[0];
    }
}

// Deep samples reduced to bytes as ImageMagick reduces them.
TEST(DsplReaders, DeepSamplesMatchImageMagick) {
    if (!pxcore_testing::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const int64_t w = 37, h = 5;
    const std::vector<uint8_t> rgb16 = noise16(static_cast<size_t>(w * h * 3), 7);
    dib_ptr dib = make_dib(w, h, PX_COLORSPACE_RGB, {16, 16, 16}, rgb16);
    reader_ptr r = make_reader(*dib);
    const std::vector<uint8_t> theirs =
        magick(rgb16, "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 16 -endian LSB rgb:");
    // ImageMagick rounds (v + 128) / 257, we (v x 255 + 32768) / 65535: one step apart at times.
    EXPECT_LE(worst_difference(read_rows(*r, w, h), theirs), 1);

    const std::vector<uint8_t> cmyk16 = noise16(static_cast<size_t>(w * h * 4), 9);
    dib_ptr cmyk = make_dib(w, h, PX_COLORSPACE_CMYK, {16, 16, 16, 16}, cmyk16);
    reader_ptr rc = make_reader(*cmyk);
    const std::vector<uint8_t> theirs_cmyk =
        magick(cmyk16, "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 16 -endian LSB cmyk:");
    // ImageMagick converts at 16 bits, we after the reduction to bytes.
    EXPECT_LE(worst_difference(read_rows(*rc, w, h), theirs_cmyk), 2);
}

TEST(DsplReaders, NormalisedValues) {
    struct row {
        int32_t colorspace;
        int64_t depth;
        uint32_t sample;
        uint8_t want;
    };
    // Half scale shows the rounding: at 12 bits, 2048 x 255 is 522240, and adding half of 4095
    // before dividing by 4095 gives 128. At 32 bits 0x7FFFFFFF lands just short of 128 and is cut
    // to 127, while the two samples with the top bit set, negative in the reader's int32_t, are
    // expected at 255.
    const row rows[] = {
        {PX_COLORSPACE_RGB, 16, 65535, 255},       {PX_COLORSPACE_RGB, 16, 0, 0},
        {PX_COLORSPACE_RGB, 16, 32896, 128},  // (32896 x 255 + 32768) / 65535
        {PX_COLORSPACE_RGB, 12, 4095, 255},        {PX_COLORSPACE_RGB, 12, 2048, 128},
        {PX_COLORSPACE_RGB, 32, 0x7FFFFFFF, 127},  {PX_COLORSPACE_RGB, 32, 0x80000000u, 255},
        {PX_COLORSPACE_RGB, 32, 0xFFFFFFFFu, 255},
    };
    for (const row& r : rows) {
        // Depths of 9 to 16 bits are stored in two bytes and deeper ones in four, so a 12-bit
        // sample fills a 16-bit slot. The copy below takes the low bytes of the 32-bit value,
        // which relies on a little-endian host.
        const int64_t bytes = r.depth > 16 ? 4 : 2;
        std::vector<uint8_t> px(static_cast<size_t>(bytes * 3), 0);
        std::memcpy(px.data(), &r.sample, static_cast<size_t>(bytes));  // red
        dib_ptr dib = make_dib(1, 1, r.colorspace, {r.depth, r.depth, r.depth}, px);
        reader_ptr reader = make_reader(*dib);
        uint8_t out[3] = {};
        reader->PixelRead(out, 0, 0, 0);
        // Red is the first stored sample but the last display byte, hence index 2. Green and blue
        // were stored as zero, so a non-zero first byte would mean that channels were mixed up.
        EXPECT_EQ(out[2], r.want) << r.depth << " " << r.sample;
        EXPECT_EQ(out[0], 0);
    }
    // A 1-bit channel of a grey image with alpha: sample 1 gives 255; a 3-bit sample 5 gives
    // (5 x 255 + 4) / 7 = 182, normalised like the deep samples.
    const std::vector<uint8_t> ga = {1, 1};
    dib_ptr one = make_dib(1, 1, PX_COLORSPACE_GY | PX_COLORSPACE_ALPHA, {1, 1}, ga);
    reader_ptr r1 = make_reader(*one);
    uint8_t out[3] = {};
    r1->PixelRead(out, 0, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{255, 255, 255}));
    // Alpha 7 is full scale for 3 bits, so the pixel is opaque and the grey level must come
    // through the blend unchanged.
    const std::vector<uint8_t> g3 = {5, 7};
    dib_ptr three = make_dib(1, 1, PX_COLORSPACE_GY | PX_COLORSPACE_ALPHA, {3, 3}, g3);
    reader_ptr r3 = make_reader(*three);
    r3->PixelRead(out, 0, 0, 0);
    EXPECT_EQ(out[0], 182);
}

// Alpha over the background: ImageMagick's flatten on the same samples.
TEST(DsplReaders, AlphaOverBackgroundMatchesFlatten) {
    if (!pxcore_testing::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // Blue, green, red; a grey image flattens onto a grey background there.
    const uint8_t colour[4] = {200, 90, 30, 0}, grey[4] = {90, 90, 90, 0};
    // An odd width makes rows that do not end on a multiple of four bytes in most of these
    // formats, so a mix-up between packed rows and padded ones would show.
    const int64_t w = 29, h = 4;
    const std::string size = "-size " + std::to_string(w) + "x" + std::to_string(h);
    struct row {
        int32_t colorspace;
        int64_t depth;
        int channels;
        const char* input;
    };
    const row rows[] = {
        {PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, 8, 4, "rgba"},
        {PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, 16, 4, "rgba"},
        {PX_COLORSPACE_GY | PX_COLORSPACE_ALPHA, 16, 2, "graya"},
        {PX_COLORSPACE_GY | PX_COLORSPACE_ALPHA, 8, 2, "graya"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.input << r.depth);
        const auto samples = static_cast<size_t>(w * h * r.channels);
        std::vector<uint8_t> bytes = noise16(samples, 3);
        if (r.depth == 8) {
            // The high byte of each 16-bit sample becomes the 8-bit sample, so 65535 turns into
            // 255 and zero stays zero. Working in place is possible because the read position 2i +
            // 1 is always ahead of the write position i. The resize then drops the unused half,
            // leaving one byte per sample as make_dib expects.
            for (size_t i = 0; i < samples; ++i) bytes[i] = bytes[2 * i + 1];
            bytes.resize(samples);
        }
        dib_ptr dib =
            make_dib(w, h, r.colorspace, std::vector<int64_t>(static_cast<size_t>(r.channels), r.depth), bytes);
        // The mask removes the alpha flag, leaving the base colour space to compare.
        const bool is_grey = (r.colorspace & 0xFF) == PX_COLORSPACE_GY;
        reader_ptr reader = make_reader(*dib, is_grey ? grey : colour);
        // ImageMagick takes red, green, blue while the reader's background is blue, green, red:
        // rgb(30,90,200) is the same colour as the array 200, 90, 30. Change one and the other
        // must follow.
        const std::string bg =
            is_grey ? " -background 'rgb(90,90,90)' -flatten" : " -background 'rgb(30,90,200)' -flatten";
        const std::vector<uint8_t> theirs =
            magick(bytes, size + " -depth " + std::to_string(r.depth) + " -endian LSB " + r.input + ":", bg);
        EXPECT_LE(worst_difference(read_rows(*reader, w, h), theirs), 1);
    }
}

TEST(DsplReaders, DeepGreyThroughShiftAndTable) {
    const uint16_t s[3] = {4095, 2048, 17};
    std::vector<uint8_t> px(6);
    std::memcpy(px.data(), s, 6);
    dib_ptr dib = make_dib(3, 1, PX_COLORSPACE_GY, {12}, px);
    struct row {
        int32_t shift;
        bool table;
        std::vector<uint8_t> want;  // first bytes of the three display pixels
    };
    // Without a table the sample is moved right by depth + shift - 8 and its low byte kept. A
    // shift of 0 moves 12 bits by 4, so 4095, 2048 and 17 give 255, 128 and 1; a shift of 1 moves
    // them by 5. At -1 the move is 3, and 2048 becomes 256, whose low byte is 0. With a table the
    // shift has no effect, which the last row tests with an extreme value.
    const row rows[] = {
        {0, false, {255, 128, 1}},
        {1, false, {127, 64, 0}},
        {-1, false, {255, 0, 2}},    // 12 - 1 - 8 = 3: 4095 >> 3 = 511, kept to its low byte
        {32, false, {255, 128, 1}},  // (12 + 32 - 8) mod 32 = 4, as with no shift
        {0, true, {0xFF & (4095 / 3), 0xFF & (2048 / 3), 17 / 3}},
        {int32_t(0x80000000u), true, {0xFF & (4095 / 3), 0xFF & (2048 / 3), 17 / 3}},
    };
    std::vector<uint8_t> table(65536);
    // The entries wrap at 256, so the expected values are low bytes too: 4095 / 3 is 1365, stored
    // as 85.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i / 3);
    for (const row& r : rows) {
        reader_ptr reader = make_reader(*dib, nullptr, r.table ? table.data() : nullptr, r.table ? 65536 : 0, r.shift);
        ASSERT_NE(dynamic_cast<PX16x8GyReader*>(reader.get()), nullptr);
        // The fill value 7 differs from the expected results and so reveals any write to the
        // second or third byte of a slot.
        std::vector<uint8_t> out(9, 7);
        reader->RowRead(out.data(), 0, 0, 0, 0, 3, nullptr, 1);
        std::vector<uint8_t> first = {out[0], out[3], out[6]};
        EXPECT_EQ(first, r.want) << r.shift;
        EXPECT_EQ(out[1], 7);  // only the first byte of each slot
        EXPECT_EQ(out[2], 7);
    }
}

TEST(DsplReaders, ColumnTableAndLookupTables) {
    const int64_t w = 4;
    const std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    dib_ptr dib = make_dib(w, 1, PX_COLORSPACE_RGB, {8, 8, 8}, px);
    // The columns are out of order and one is repeated, so a reader that assumed rising or
    // distinct columns would fail.
    const int64_t columns[] = {3, 0, 0, 2};
    for (bool alpha_reader : {false, true}) {
        // The same twelve bytes serve as four RGB pixels or as three pixels with alpha, which is
        // why the alpha case has its own column table ending at column 2.
        dib_ptr d = alpha_reader ? make_dib(3, 1, PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, {8, 8, 8, 8}, px)
                                 : make_dib(w, 1, PX_COLORSPACE_RGB, {8, 8, 8}, px);
        reader_ptr r = make_reader(*d);
        const int64_t pixel = alpha_reader ? 4 : 3;
        const int64_t cols[] = {2, 0, 0, 1};
        const int64_t* table = alpha_reader ? cols : columns;
        std::vector<uint8_t> out(12);
        r->RowRead(out.data(), 0, 0, 0, 0, 4, table, r->ChannelCountGet());
        for (int k = 0; k < 4; ++k) {
            uint8_t one[3];
            // Reading the same column singly must give the same three bytes as the row read, which
            // ties the two entry points together for both kinds of reader.
            r->PixelRead(one, 0, 0, table[k]);
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + k * 3, out.begin() + k * 3 + 3),
                      std::vector<uint8_t>(one, one + 3));
            if (!alpha_reader) {
                // Without alpha the red byte must also be the stored one: for k = 0 the table
                // names column 3, whose red is px[9] = 100. A blended pixel need not keep its
                // stored red, so the alpha case is left out.
                EXPECT_EQ(out[static_cast<size_t>(k * 3 + 2)], px[static_cast<size_t>(table[k] * pixel)]);
            }
        }
    }
    // The identity table is dropped: the same bytes as without a table.
    std::vector<uint8_t> identity(768);
    for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint8_t>(i);
    reader_ptr plain = make_reader(*dib), with_identity = make_reader(*dib, nullptr, identity.data(), 768);
    EXPECT_EQ(read_rows(*plain, w, 1), read_rows(*with_identity, w, 1));
    // A 256-byte grey table on a 4-bit grey image: the table maps all three bytes, and nothing is
    // read past its end.
    std::vector<uint8_t> grey_table(256);
    for (size_t i = 0; i < 256; ++i) grey_table[i] = static_cast<uint8_t>(255 - i);
    const std::vector<uint8_t> g4 = {3, 15};
    dib_ptr grey = make_dib(2, 1, PX_COLORSPACE_GY, {4}, g4);
    // The lookup takes blue at 512, green at 256 and red at 0, so a 256-byte table has to be
    // widened to three copies first. The 4-bit samples index it as stored, not stretched to 8
    // bits: 255 - 3 is 252 and 255 - 15 is 240.
    reader_ptr gr = make_reader(*grey, nullptr, grey_table.data(), 256);
    EXPECT_EQ(read_rows(*gr, 2, 1), (std::vector<uint8_t>{252, 252, 252, 240, 240, 240}));
}

TEST(DsplReaders, HostileTablesAreRefused) {
    const std::vector<uint8_t> px(8, 0);
    dib_ptr deep = make_dib(2, 1, PX_COLORSPACE_GY, {12}, px);
    std::vector<uint8_t> shortish(4095);
    struct row {
        PXDIB* dib;
        int64_t size;
    };
    dib_ptr rgb = make_dib(1, 1, PX_COLORSPACE_RGB, {8, 8, 8}, std::vector<uint8_t>(3, 1));
    // A 12-bit sample can take 4,096 values, so 4,095 entries miss by one, and 100 bytes cannot
    // hold the colour tables. Each size is at most the real length of the buffer, so the refusal
    // depends on the stated size alone.
    const row rows[] = {{deep.get(), 4095}, {deep.get(), 16}, {rgb.get(), 100}};
    for (const row& r : rows) {
        try {
            // The constructor call must throw; reaching the next statement means that the table
            // was accepted.
            reader_ptr reader = make_reader(*r.dib, nullptr, shortish.data(), r.size);
            ADD_FAILURE() << "a table of " << r.size << " bytes was taken";
        } catch (const PXException& e) {
            EXPECT_EQ(e.code_get(), -401);
        }
    }
    // 4096 entries cover 12 bits; a stored sample beyond them takes the last entry.
    std::vector<uint8_t> table(4096, 1);
    // Only the last entry differs from 1, so reading 99 proves that the sample 65535 was held to
    // index 4095.
    table[4095] = 99;
    const uint16_t beyond = 0xFFFF;
    dib_ptr wide = make_dib(1, 1, PX_COLORSPACE_GY, {12}, std::vector<uint8_t>(2, 0xFF));
    reader_ptr r = make_reader(*wide, nullptr, table.data(), 4096);
    uint8_t out[3] = {};
    r->PixelRead(out, 0, 0, 0);
    EXPECT_EQ(out[0], 99) << beyond;
}

}  // namespace
