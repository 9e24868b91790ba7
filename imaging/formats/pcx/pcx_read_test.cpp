// The PCX reader on hand-made files the peers do not write: runs across lines, raw lines (read
// when the format is named, not found by detection), the built-in colours of version 3. Each page
// is saved again and read by pcxtoppm, or by ImageMagick where pcxtoppm has no say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/load_roads.h"
#include "io/save_roads.h"
#include "pcx_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::write_file;

std::vector<uint8_t> header(uint8_t version, uint8_t encode, uint8_t bits, uint8_t planes, uint16_t w, uint16_t h,
                            uint16_t bpl) {
    std::vector<uint8_t> b(PCX_HEADER_SIZE, 0);
    b[0] = PCX_MANUFACTURER;
    b[1] = version;
    b[2] = encode;
    b[3] = bits;
    store_le16(b.data() + 8, static_cast<uint16_t>(w - 1));
    store_le16(b.data() + 10, static_cast<uint16_t>(h - 1));
    b[65] = planes;
    store_le16(b.data() + 66, bpl);
    return b;
}

// An 8-bit version-5 page of 4 x 3 pixels, its 256 colours after the data.
std::vector<uint8_t> page8(uint8_t encode, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f = header(5, encode, 8, 1, 4, 3, 4);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(PCX_PALETTE256_MARKER);
    for (int i = 0; i < 256; ++i) f.insert(f.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 9});
    return f;
}

std::string rgb(const std::string& command) { return output_of(command + " 2>/dev/null | convert - -depth 8 rgb:-"); }

struct reloaded {
    int32_t load = 0, save = 0;
    std::string out;
};

// Loads name (as format, or by detection for 0) and saves the page as a run-length coded PCX.
reloaded reload(const pxcore_testing::temp_dir& dir, const std::string& name, uint32_t format) {
    reloaded r;
    r.out = dir.file("out.pcx");
    HIORRA image = nullptr;
    KR_error_clear();
    r.load = iPX_load_file_param(format, name.c_str(), 1, &image, nullptr, nullptr);
    if (r.load == 0) {
        KR_error_clear();
        r.save = iPX_save_file_param(image, r.out.c_str(), FLTR_format_word_make(FMT_PCX, FLTR_COMPRESSION_RLE),
                                     nullptr, 1, 1, nullptr);
    }
    if (image) iPX_image_delete(image);
    return r;
}

TEST(PcxRead, HandMadeFiles) {
    if (!pxcore_testing::tool_available("pcxtoppm") || !pxcore_testing::tool_available("convert")) {
        GTEST_SKIP() << "netpbm or ImageMagick missing";
    }
    pxcore_testing::temp_dir dir("pxpcx");
    // A run of ten copies crosses two line ends; a count byte of 0xC0 is a literal.
    const std::vector<uint8_t> coded = page8(1, {0xCA, 5, 7, 0xC1, 0xC0});
    const std::string coded_name = dir.file("coded.pcx"), raw_name = dir.file("raw.pcx");
    write_file(coded_name, coded);
    write_file(raw_name, page8(0, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 7, 0xC0}));
    const std::string want = rgb("pcxtoppm '" + coded_name + "'");
    ASSERT_EQ(want.size(), 36u);
    EXPECT_EQ(want.substr(30), std::string("\x07\xF8\x09\xC0\x3F\x09", 6));

    reloaded r = reload(dir, coded_name, 0);
    ASSERT_EQ(r.load, 0);
    ASSERT_EQ(r.save, 0);
    EXPECT_EQ(rgb("pcxtoppm '" + r.out + "'"), want);

    // Raw lines: not found by content, read when the format is named.
    EXPECT_NE(reload(dir, raw_name, 0).load, 0);
    r = reload(dir, raw_name, FMT_PCX);
    ASSERT_EQ(r.load, 0);
    ASSERT_EQ(r.save, 0);
    EXPECT_EQ(rgb("pcxtoppm '" + r.out + "'"), want);

    // Version 3, 4 bits: the built-in colours, whatever the header's palette holds.
    std::vector<uint8_t> v3 = header(3, 1, 4, 1, 4, 1, 2);
    for (int i = 0; i < 48; ++i) v3[16 + i] = 77;
    v3.insert(v3.end(), {0x01, 0x23});
    const std::string v3_name = dir.file("v3.pcx");
    write_file(v3_name, v3);
    r = reload(dir, v3_name, 0);
    ASSERT_EQ(r.load, 0);
    ASSERT_EQ(r.save, 0);
    EXPECT_EQ(output_of("convert '" + r.out + "' -depth 8 rgb:- 2>/dev/null"),
              std::string("\0\0\0\0\0\x80\0\x80\0\0\x80\x80", 12));
}

}  // namespace
