// The BMP, ICO/CUR and CLP writers: what they write ImageMagick reads back with the pixels of the
// image saved, at every depth, header kind and compression they offer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmp_pvt.h"
#include "dib_testing.h"
#include "io/save_roads.h"
#include "platform/common/byte_order.h"

namespace {

using namespace dib_test;

// The caller must make sure that v holds four bytes from at onwards, hence the size assertion
// before the header checks.
uint32_t get32(const std::vector<uint8_t>& v, size_t at) { return load_le32(&v[at]); }
uint16_t get16(const std::vector<uint8_t>& v, size_t at) { return load_le16(&v[at]); }

// The compression travels in the format word; controls stays null unless a test needs a special
// header or row order. Old errors are cleared so that first_error() speaks of this save.
int32_t save(HIORRA image, const std::string& name, uint32_t format, int32_t compression, void* controls = nullptr) {
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(format, compression), nullptr, 1, 1,
                               controls);
}

#define NEED_WRITERS() BMP_NEED_MAGICK()

// The tolerance is the largest pixel difference accepted, and rows that leave it out demand exact
// pixels.
struct source_case {
    const char* what;
    const char* args;     // ImageMagick arguments making the source bitmap from rose:
    int32_t compression;  // of the save
    uint16_t bits;        // bit count expected in the written file
    uint32_t code;        // compression field expected
    int32_t tolerance = 0;
};

TEST(BmpWrite, MagickReadsBackEveryDepthAndCode) {
    NEED_WRITERS();
    // The compression asked for is not the code stored: 7 comes out as 2 at 4 bits and as 1 at 8
    // bits, so the writer must choose by depth.
    const source_case rows[] = {
        {"1 bit", "-monochrome", 0, 1, 0},
        {"4 bit", "-colors 16 -type palette", 0, 4, 0},
        {"4 bit odd width as rle4", "-resize 37x19! -colors 14 -type palette", 7, 4, 2},
        {"8 bit", "-colors 200 -type palette", 0, 8, 0},
        {"8 bit as rle8", "-colors 200 -type palette", 7, 8, 1},
        {"grey palette", "-colorspace gray -colors 64 -type palette", 0, 8, 0},
        {"24 bit", "", 0, 24, 0},
        {"32 bit with alpha drops alpha", "-alpha set -channel A -fx i/w", 0, 24, 0},
        {"15 bit", "-define bmp:subtype=RGB555", 0, 16, 0},
        // Our 6-bit to 8-bit scaling may round the other way.
        {"16 bit 565 widens to 24", "-define bmp:subtype=RGB565", 0, 24, 0, 1},
    };
    temp_dir dir;
    for (const source_case& r : rows) {
        SCOPED_TRACE(r.what);
        // Both names are reused by each row, so the ASSERTs on making, loading and saving stop the
        // test before a file left by the previous row could be compared.
        const std::string src = dir.file("src.bmp"), out = dir.file("out.bmp");
        ASSERT_TRUE(run(std::string("convert rose: ") + r.args + " BMP:'" + src + "'"));
        loaded_page page(src);
        ASSERT_EQ(page.status, 0) << first_error();
        ASSERT_EQ(save(page.image, out, FMT_BMP, r.compression), 0) << first_error();
        const std::vector<uint8_t> bytes = read_file(out);
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(get16(bytes, 28), r.bits);
        EXPECT_EQ(get32(bytes, 30), r.code);
        // The size fields must agree with the real file: offset 2 holds its whole length, and
        // offset 34 the bytes from the data offset (at 10) to the end. A 24-bit rose of 70 x 46
        // has rows of 210 bytes padded to 212, so 9752 bytes of data.
        EXPECT_EQ(get32(bytes, 2), bytes.size());
        EXPECT_EQ(get32(bytes, 34), bytes.size() - get32(bytes, 10));
        EXPECT_LE(max_difference(magick_rgba(out), magick_rgba(src), false), r.tolerance);
        // A negative result would slip under the upper bound above, so it is ruled out separately.
        EXPECT_GE(max_difference(magick_rgba(out), magick_rgba(src), false), 0);
    }
}

TEST(BmpWrite, HeaderKindsAndRowOrder) {
    NEED_WRITERS();
    temp_dir dir;
    const std::string src = dir.file("src.bmp"), out = dir.file("out.bmp");
    ASSERT_TRUE(run("convert rose: -colors 16 -type palette BMP3:'" + src + "'"));
    loaded_page page(src);
    ASSERT_EQ(page.status, 0);
    const rgba_image want = magick_rgba(src);

    // Type 0 selects the 12-byte header, whose palette entries have three bytes instead of four.
    BmpControlBlock os2 = BMP_control_defaults();
    os2.type = 0;
    ASSERT_EQ(save(page.image, out, FMT_BMP, 0, &os2), 0) << first_error();
    std::vector<uint8_t> bytes = read_file(out);
    EXPECT_EQ(get32(bytes, 14), 12u);
    EXPECT_EQ(get32(bytes, 10), 74u);  // 14 + 12 + 16 three-byte entries
    EXPECT_EQ(max_difference(magick_rgba(out), want), 0);

    BmpControlBlock down = BMP_control_defaults();
    down.upside_down = 1;
    ASSERT_EQ(save(page.image, out, FMT_BMP, 0, &down), 0);
    bytes = read_file(out);
    // A negative height marks rows stored from the top down. Read unsigned, the field would be
    // 4294967250, hence the cast.
    EXPECT_EQ(static_cast<int32_t>(get32(bytes, 22)), -46);
    EXPECT_EQ(max_difference(magick_rgba(out), want), 0);

    BmpControlBlock os22 = BMP_control_defaults();
    os22.type = 2;
    ASSERT_EQ(save(page.image, out, FMT_BMP, 0, &os22), 0);
    bytes = read_file(out);
    EXPECT_EQ(get32(bytes, 14), 64u);
    // This header kind is read back by the library's own loader instead of ImageMagick, though the
    // expected pixels still come from ImageMagick's reading of the source.
    loaded_page back(out);
    ASSERT_EQ(back.status, 0) << first_error();
    EXPECT_EQ(max_difference(page_rgba(back.image), want), 0);

    // os2 still has type 0, and the 7 in the format word is what asks for run lengths, so the two
    // requests clash.
    os2.compression = 0;
    ASSERT_NE(save(page.image, out, FMT_BMP, 7, &os2), 0);  // no RLE behind a 12-byte header
    EXPECT_EQ(first_error(), -2080);
}

// Run lengths need palette indices, which a 24-bit page lacks. Both the BMP and the CLP writer
// must answer with the same code, distinct from the -2080 given for an unsuitable header.
TEST(BmpWrite, RgbCannotBeSavedAsRle) {
    NEED_WRITERS();
    temp_dir dir;
    const std::string src = dir.file("src.bmp");
    ASSERT_TRUE(run("convert rose: BMP3:'" + src + "'"));
    loaded_page page(src);
    EXPECT_NE(save(page.image, dir.file("out.bmp"), FMT_BMP, 7), 0);
    EXPECT_EQ(first_error(), -2112);
    EXPECT_NE(save(page.image, dir.file("out.clp"), FMT_CLP, 7), 0);
    EXPECT_EQ(first_error(), -2112);
}

TEST(BmpWrite, RunLengthCodesOfTheEncoders) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> flat(300, 7);
    BMP_rle8_encode(flat.data(), 300, &out);
    // A run's count is one byte, so 300 equal pixels split into 255 + 45.
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 7, 45, 7}));
    out.clear();
    const uint8_t ramp[5] = {1, 2, 3, 4, 5};
    BMP_rle8_encode(ramp, 5, &out);
    // Without repeats the pixels go out literally: 0, the count 5, the five values, then a zero
    // that pads the odd number of values to an even one.
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 5, 1, 2, 3, 4, 5, 0}));
    out.clear();
    const uint8_t alternating[6] = {1, 2, 1, 2, 1, 2};
    BMP_rle4_encode(alternating, 6, &out);
    // Input has one index per byte, but an rle4 run repeats a pair of nibbles, so six alternating
    // pixels fit in a single run of 0x12.
    EXPECT_EQ(out, (std::vector<uint8_t>{6, 0x12}));
}

// An 8 x 8 icon of 4 bits over a grey palette whose mask makes every other column transparent.
std::vector<uint8_t> masked_icon() {
    // Six bytes of directory and one 16-byte entry put the image at offset 22. The entry's size
    // field stays zero until the end of the function.
    std::vector<uint8_t> f = {0, 0, 1, 0, 1, 0, 8, 8, 16, 0, 1, 0, 4, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    // The height of 16 is twice the icon's 8 rows because it counts the colour rows and the mask
    // rows together.
    const uint8_t info[40] = {40, 0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 1, 0, 4, 0};
    f.insert(f.end(), info, info + 40);
    for (int i = 0; i < 16; ++i)
        f.insert(f.end(),
                 {static_cast<uint8_t>(17 * i), static_cast<uint8_t>(17 * i), static_cast<uint8_t>(17 * i), 0});
    // Eight 4-bit pixels fill exactly four bytes, so no padding is needed. The first nibble is the
    // row number: row 3 reads 3, 1, 2, 3, 4, 5, 6, 7.
    for (int y = 0; y < 8; ++y) f.insert(f.end(), {static_cast<uint8_t>(y * 16 + 1), 0x23, 0x45, 0x67});
    // 0x55 is 01010101, which sets the mask at columns 1, 3, 5 and 7; three zero bytes pad the row
    // to four.
    for (int y = 0; y < 8; ++y) f.insert(f.end(), {0x55, 0, 0, 0});
    // 40 header, 64 palette, 32 colour and 32 mask bytes make 168, stored at 6 + 8 in the entry.
    const uint32_t size = static_cast<uint32_t>(f.size() - 22);
    std::memcpy(f.data() + 14, &size, 4);
    return f;
}

TEST(IcoWrite, MagickReadsIconsAndCursors) {
    NEED_WRITERS();
    temp_dir dir;
    const std::string ico = dir.file("in.ico"), masked = dir.file("masked.ico");
    // Page 1 is the 32 x 32 RGB image and page 2 the 24 x 20 palette image.
    ASSERT_TRUE(run("convert \\( rose: -resize 32x32! \\) \\( rose: -resize 24x20! -colors 16 -type palette \\) '" +
                    ico + "'"));
    write_file(masked, masked_icon());
    const struct {
        const char* what;
        std::string file;
        int32_t page;
        uint32_t format;
        uint16_t bits;
    } rows[] = {
        {"rgb page as 32-bit icon", ico, 1, FMT_ICO, 32},
        {"4-bit page", ico, 2, FMT_ICO, 4},
        {"4-bit page with a mask", masked, 1, FMT_ICO, 4},
        {"4-bit page with a mask as cursor", masked, 1, FMT_CUR, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        loaded_page page(r.file, r.page);
        ASSERT_EQ(page.status, 0) << first_error();
        const std::string out = dir.file(r.format == FMT_CUR ? "out.cur" : "out.ico");
        ASSERT_EQ(save(page.image, out, r.format, 0), 0) << first_error();
        const std::vector<uint8_t> bytes = read_file(out);
        EXPECT_EQ(get16(bytes, 2), r.format == FMT_CUR ? 2 : 1);
        EXPECT_EQ(get16(bytes, 6 + 4), 0);  // planes or hot spot
        // The saved file holds one image starting at 22, and the bit count lies 14 bytes into its
        // info header.
        EXPECT_EQ(get16(bytes, 22 + 14), r.bits);
        // ImageMagick counts images from 0 while the loader counts pages from 1.
        const rgba_image want = magick_rgba(r.file + "[" + std::to_string(r.page - 1) + "]");
        EXPECT_EQ(max_difference(magick_rgba(out), want), 0);
    }
}

// An icon's directory entry has one byte for the width, which cannot express 300. The height of 10
// would fit, so the width alone causes the refusal.
TEST(IcoWrite, OversizedImagesAreRefused) {
    NEED_WRITERS();
    temp_dir dir;
    const std::string src = dir.file("wide.bmp");
    ASSERT_TRUE(run("convert -size 300x10 xc:red BMP3:'" + src + "'"));
    loaded_page page(src);
    EXPECT_NE(save(page.image, dir.file("out.ico"), FMT_ICO, 0), 0);
    EXPECT_EQ(first_error(), -3400);
}

TEST(ClpWrite, ClipboardFilesReadBack) {
    NEED_WRITERS();
    temp_dir dir;
    const struct {
        const char* what;
        const char* args;
        int32_t compression;
    } rows[] = {
        {"8 bit", "-colors 200 -type palette", 0},
        {"8 bit rle", "-colors 200 -type palette", 7},
        {"4 bit rle", "-colors 16 -type palette", 7},
        {"24 bit", "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string src = dir.file("src.bmp"), out = dir.file("out.clp");
        ASSERT_TRUE(run(std::string("convert rose: ") + r.args + " BMP3:'" + src + "'"));
        loaded_page page(src);
        ASSERT_EQ(page.status, 0);
        ASSERT_EQ(save(page.image, out, FMT_CLP, r.compression), 0) << first_error();
        const std::vector<uint8_t> bytes = read_file(out);
        // The length at offset 6 leaves out the first 93 bytes: a file of 1093 bytes must say
        // 1000.
        EXPECT_EQ(get32(bytes, 6), bytes.size() - 93);
        // The library reads its own clipboard file here, and the result is held against
        // ImageMagick's view of the source bitmap, so run lengths must also decode to exact
        // pixels.
        loaded_page back(out);
        ASSERT_EQ(back.status, 0) << first_error();
        EXPECT_EQ(max_difference(page_rgba(back.image), magick_rgba(src)), 0);
    }
}

}  // namespace
