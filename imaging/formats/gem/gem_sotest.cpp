// The GEM raster reader in the finished library, as an application reaches it: records coded by
// hand (solid runs, pattern runs, bit strings, vertical replication, 8 planes, which no Debian
// tool reads) decode to their pixels; data that ends early leaves zeros with a warning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

// Tests GEM reading through the exported library functions, with files built byte by byte in
// memory. One test loads each file, saves it as PNG and compares that with a netpbm image written
// from the expected pixels, checking the recorded warnings too. The other patches the pixel size
// in a small file and reads the resolution back from the loaded image. The helpers build both
// sides: gem and eight_plane_line the input, pnm and row the expected result.
const uint32_t kPng = FLTR_format_word_make(FMT_PNG, 0);

using namespace pxcore_testing;

using bytes = std::vector<uint8_t>;

bytes gem(uint16_t words, uint16_t planes, uint16_t pattern, uint16_t w, uint16_t h, const bytes& data) {
    bytes out;
    for (uint16_t v : {uint16_t{1}, words, planes, pattern, uint16_t{85}, uint16_t{85}, w, h}) append_be16(out, v);
    // A ninth word that isn't zero shows up in the pixels if the reader takes it for data.
    if (words == 9) append_be16(out, 0x1234);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// An ASCII bitmap (1 black) or graymap of the rows.
std::string pnm(bool bitmap, int w, const std::vector<std::vector<int>>& rows) {
    // The height comes from the number of rows, so four rows of width 8 start with "P1 8 4".
    // Graymaps also need their maximum value, 255.
    std::string out = std::string(bitmap ? "P1 " : "P2 ") + std::to_string(w) + " " + std::to_string(rows.size()) +
                      (bitmap ? "\n" : " 255\n");
    for (const auto& r : rows) {
        for (int v : r) out += std::to_string(v) + " ";
        out += "\n";
    }
    return out;
}

// The bits of a row of 1-bit pixels given as a string of 0 and 1.
std::vector<int> row(const std::string& bits) {
    std::vector<int> out;
    for (char c : bits) out.push_back(c == '1');
    return out;
}

// Bit strings for one scan line of 8 planes holding the values (plane c: bit c).
bytes eight_plane_line(const std::vector<int>& values) {
    bytes out;
    // Rounded up to whole bytes: 9 values take 2 bytes a plane, so a line is 8 records of 4 bytes.
    const size_t n = (values.size() + 7) / 8;
    for (int c = 0; c < 8; ++c) {
        out.insert(out.end(), {0x80, static_cast<uint8_t>(n)});
        for (size_t k = 0; k < n; ++k) {
            uint8_t b = 0;
            // The leftmost pixel is the top bit, and bits past the last value stay 0. For grey_a,
            // plane 0 has the odd values 1, 127 and 255 at x = 1, 3 and 7, which gives 0x51; the
            // 77 in the next byte gives 0x80.
            for (size_t x = 8 * k; x < 8 * k + 8 && x < values.size(); ++x)
                b |= static_cast<uint8_t>(((values[x] >> c) & 1) << (7 - x % 8));
            out.push_back(b);
        }
    }
    return out;
}

TEST(GemRead, HandCodedRecordsGiveTheirPixels) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("compare")) GTEST_SKIP() << "ImageMagick missing";
    // Nine values force a second, partly filled byte in each plane.
    const std::vector<int> grey_a = {0, 1, 2, 127, 128, 200, 254, 255, 77}, grey_b = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    bytes two_lines = eight_plane_line(grey_a);
    const bytes b_line = eight_plane_line(grey_b);
    two_lines.insert(two_lines.end(), b_line.begin(), b_line.end());
    struct read_case {
        const char* what;
        bytes file;
        std::string expected;  // an ASCII netpbm image
        int64_t warning = 0;
    };
    // In an 8-plane file 0 is white, while in a graymap 255 is, so the value 1 is expected as 254.
    const auto inverted = [](std::vector<int> v) {
        for (int& x : v) x = 255 - x;
        return v;
    };
    // In the first case the pattern length is 2, so 00 03 AA 55 gives six bytes and the bit string
    // the seventh of 56 pixels. In the cut-run case a line is 2 bytes: FF asks for 127 bytes and
    // fills the first line, and the pattern AB CD EF stops after AB CD. In the last case 82 fills
    // line one, then the bit string lacks its byte, so two lines stay zero.
    const read_case cases[] = {
        {"a pattern run repeats its pattern and the next record follows it",
         gem(8, 1, 2, 56, 1, {0x00, 0x03, 0xAA, 0x55, 0x80, 0x01, 0xF0}),
         pnm(true, 56, {row("10101010010101011010101001010101101010100101010111110000")})},
        {"solid runs of ones and zeros", gem(8, 1, 1, 80, 1, {0x85, 0x05}),
         pnm(true, 80, {row(std::string(40, '1') + std::string(40, '0'))})},
        {"a nine-word header", gem(9, 1, 1, 16, 1, {0x80, 0x02, 0x0F, 0xF0}), pnm(true, 16, {row("0000111111110000")})},
        {"vertical replication repeats the next scan line",
         gem(8, 1, 1, 8, 4, {0x00, 0x00, 0xFF, 0x03, 0x80, 0x01, 0xC3, 0x80, 0x01, 0x18}),
         pnm(true, 8, {row("11000011"), row("11000011"), row("11000011"), row("00011000")})},
        {"replication is cut at the page's end", gem(8, 1, 1, 8, 2, {0x00, 0x00, 0xFF, 0x09, 0x81}),
         pnm(true, 8, {row("11111111"), row("11111111")})},
        {"runs past the plane line are cut at its end",
         gem(8, 1, 3, 12, 2, {0xFF, 0x00, 0x7F, 0xAB, 0xCD, 0xEF, 0x81, 0x00}),
         pnm(true, 12, {row("111111111111"), row("101010111100")})},
        {"8 planes: plane c is bit c of the value, 0 white", gem(8, 8, 1, 9, 2, two_lines),
         pnm(false, 9, {inverted(grey_a), inverted(grey_b)})},
        {"data ending early leaves zeros", gem(8, 1, 1, 16, 3, {0x82, 0x80, 0x01}),
         pnm(true, 16, {row("1111111111111111"), row("0000000000000000"), row("0000000000000000")}), -2650},
    };
    temp_dir dir;
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("in.gem"), ours = dir.file("ours.png"), expected = dir.file("expected.pnm");
        write_file(in, c.file);
        write_file(expected, c.expected.data(), c.expected.size());
        std::vector<pxcore_exports::error_record> records;
        // Data that ends early must still load with status 0; the shortfall is seen in the records
        // alone.
        ASSERT_EQ(px.load_then_save(in, ours, kPng, &records), 0);
        if (c.warning) {
            // One record is expected although two lines are missing, as the reader warns once per
            // page.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].code, c.warning);
            EXPECT_EQ(records[0].level, 1);
        } else {
            EXPECT_TRUE(records.empty());
        }
        EXPECT_EQ(differing_pixels(ours, expected), 0);
    }
}

// Pixels per metre from the pixel size in micrometres; a size of 0 leaves the resolution unset.
TEST(GemRead, ResolutionFromThePixelSize) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    const auto resolution_get = px.lib.get<decltype(::PX_image_resolution_get)>("PX_image_resolution_get");
    ASSERT_NE(resolution_get, nullptr);
    struct resolution_case {
        uint16_t pixel_width, pixel_height;
        uint32_t x, y;
    };
    // The division drops the fraction: 1000000 / 85 is 11764.7 and gives 11764. If either size is
    // 0, both axes are reported as 0.
    const resolution_case cases[] = {{85, 85, 11764, 11764}, {1000, 250, 1000, 4000}, {0, 85, 0, 0}, {85, 0, 0, 0}};
    temp_dir dir;
    for (const resolution_case& c : cases) {
        SCOPED_TRACE(c.pixel_width);
        bytes f = gem(8, 1, 1, 8, 1, {0x81});
        // Bytes 8 and 10 hold the fifth and sixth header words, where gem has put 85.
        store_be16(&f[8], c.pixel_width);
        store_be16(&f[10], c.pixel_height);
        write_file(dir.file("in.gem"), f);
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(dir.file("in.gem").c_str(), &image), 0);
        // The starting values differ from the expected ones, so an output that the call leaves
        // untouched fails the test.
        uint32_t xn = 9, xd = 9, yn = 9, yd = 9;
        int32_t unit = 0;
        EXPECT_EQ(resolution_get(image, &xn, &xd, &yn, &yd, &unit), 0);
        px.PX_image_delete(image);
        EXPECT_EQ(xn, c.x);
        EXPECT_EQ(yn, c.y);
        // The denominators are 1 even where the resolution is unset.
        EXPECT_EQ(xd, 1u);
        EXPECT_EQ(yd, 1u);
        EXPECT_EQ(unit, 2);
    }
}

}  // namespace
