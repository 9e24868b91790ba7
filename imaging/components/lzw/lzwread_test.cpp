// The raw LZW format through the library's raw load road (raw type 8), with code streams made by
// the component's own encoder: geometry from the controls, grey palettes, 16-bit byte order, row
// alignment, short streams, and refusals of settings the rows cannot be made from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io/fltrm_manager.h"
#include "io/load_variants.h"
#include "lzw_testing.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

using namespace lzw_test;
using compress_fn = int32_t (*)(KR_memm_tag, const uint8_t*, uint32_t, uint8_t**, uint32_t*);

std::vector<uint8_t> lzw_of(const std::vector<uint8_t>& data) {
    comm_direct_fn direct = nullptr;
    if (attach_component() != 0 || iPX_comm_entry_request("LZW.PX_LZW_compress", &direct) != 0) return {};
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    uint8_t* out = nullptr;
    uint32_t n = 0;
    reinterpret_cast<compress_fn>(direct)(tag, data.data(), static_cast<uint32_t>(data.size()), &out, &n);
    std::vector<uint8_t> code(out, out + n);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return code;
}

// Row y of an image as one unit per pixel (bytes, or 16-bit words for deeper pages).
std::vector<uint8_t> row_of(HIORRA image, int64_t y, size_t bytes) {
    std::vector<uint8_t> row(bytes + 64);
    iPX_DIB_raster_get_ex(image, y, row.data(), 2, 1);
    row.resize(bytes);
    return row;
}

class RawLzw : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        ASSERT_EQ(attach_component(), 0);
    }
    void TearDown() override {
        ORb_fltrm_ctrl_set(0, 109, "ALIGNMENT", 0, 4);
        KR_error_clear();
    }
};

TEST_F(RawLzw, RowsFromTheControls) {
    struct raw_case {
        const char* what;
        int64_t width, height;
        int32_t bits, fill_order, alignment;
        std::vector<uint8_t> data;  // the decoded stream
        std::vector<uint8_t> row0;  // what row 0 reads back as
        int32_t palette_step;       // grey step between palette entries, 0 for none
    };
    std::vector<uint8_t> grey8(37 * 11);
    for (size_t i = 0; i < grey8.size(); ++i) grey8[i] = static_cast<uint8_t>(i * 3);
    const raw_case cases[] = {
        {"8-bit", 37, 11, 8, 0, 0, grey8, std::vector<uint8_t>(grey8.begin(), grey8.begin() + 37), 1},
        {"4-bit nibbles", 4, 1, 4, 0, 0, {0x12, 0xF0}, {1, 2, 15, 0}, 17},
        {"1-bit, rows aligned to 4 bytes",
         10,
         2,
         1,
         0,
         4,
         {0xC0, 0x40, 0xEE, 0xEE, 0x00, 0xC0, 0, 0},
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 1},
         255},
        {"16-bit kept little-endian", 2, 1, 16, 1, 0, {0x34, 0x12, 0x78, 0x56}, {0x34, 0x12, 0x78, 0x56}, 0},
        {"16-bit swapped", 2, 1, 16, 0, 0, {0x34, 0x12, 0x78, 0x56}, {0x12, 0x34, 0x56, 0x78}, 0},
    };
    temp_dir dir;
    for (const raw_case& c : cases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        const std::string path = dir.file("raw.lzw");
        write_file(path, lzw_of(c.data));
        ASSERT_EQ(ORb_fltrm_ctrl_set(0, 109, "ALIGNMENT", static_cast<uint64_t>(c.alignment), 4), 0);
        HIORRA image = nullptr;
        ASSERT_EQ(iPX_load_raw_file(path.c_str(), 0, c.width, c.height, c.bits, c.fill_order, 8, &image), 0);
        int64_t w = 0, h = 0, bits = 0;
        iPX_image_dimensions_get(image, &w, &h, &bits);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(row_of(image, 0, c.row0.size()), c.row0);
        if (c.alignment == 4) {
            // Row 1 starts on the next 4-byte boundary of the stream.
            EXPECT_EQ(row_of(image, 1, 10), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
        }
        const PXRGBQuad* palette = ORb_palette_pointer_get(image);
        if (c.palette_step) {
            ASSERT_NE(palette, nullptr);
            EXPECT_EQ(palette[1].red, c.palette_step);
            EXPECT_EQ(palette[(1 << c.bits) - 1].green, 255);
        }
        iPX_image_delete(image);
    }
}

struct warning {
    int64_t code, row;
    std::string text;
};

std::vector<warning> warnings_recorded() {
    std::vector<warning> out;
    for (int32_t i = 0, n = KR_err_count_get(); i < n; ++i) {
        int64_t code = 0, v1 = 0;
        int32_t level = 0;
        char text[256] = {};
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &v1, nullptr, text,
                          sizeof text);
        if (level == 1) out.push_back({code, v1, text});
    }
    return out;
}

// A stream cut short and one with a damaged code: the image loads, the rows before the damage are
// the stream's, and one warning names the row the stream's bytes stop at. A sound stream is silent.
TEST_F(RawLzw, DamagedAndShortStreamsWarnOnce) {
    std::vector<uint8_t> data(64 * 64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    const auto sound = lzw_of(data);
    ASSERT_FALSE(sound.empty());
    struct damage_case {
        const char* what;
        std::vector<uint8_t> code;
        const char* text;  // nullptr: no warning
    };
    auto cut = sound;
    cut.resize(sound.size() / 3);
    // All ones over two bytes: a code of the widest value its width holds, past the table's next
    // free code (the table is far from full there).
    auto flipped = sound;
    flipped[sound.size() / 2] = flipped[sound.size() / 2 + 1] = 0xFF;
    const damage_case cases[] = {
        {"sound", sound, nullptr},
        {"cut to a third", cut, "Unexpected end of data"},
        {"a code past the table in the middle", flipped, "An LZW code"},
    };
    temp_dir dir;
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        const std::string path = dir.file("damaged.lzw");
        write_file(path, c.code);
        HIORRA image = nullptr;
        ASSERT_EQ(iPX_load_raw_file(path.c_str(), 0, 64, 64, 8, 0, 8, &image), 0);
        const auto warned = warnings_recorded();
        int64_t first_wrong = 64;
        for (int64_t y = 0; y < 64 && first_wrong == 64; ++y) {
            const std::vector<uint8_t> want(data.begin() + y * 64, data.begin() + (y + 1) * 64);
            if (row_of(image, y, 64) != want) first_wrong = y;
        }
        iPX_image_delete(image);
        if (!c.text) {
            EXPECT_TRUE(warned.empty());
            EXPECT_EQ(first_wrong, 64);
            continue;
        }
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].code, -2650);
        EXPECT_NE(warned[0].text.find(c.text), std::string::npos) << warned[0].text;
        // The warning's row is where the stream stops being the file's: no earlier row is wrong,
        // and the row it names is the first that may be.
        EXPECT_LT(first_wrong, 64);
        EXPECT_LE(warned[0].row, first_wrong);
        EXPECT_LT(warned[0].row, 64);
    }
}

TEST_F(RawLzw, ShortStreamsAndRefusals) {
    temp_dir dir;
    std::vector<uint8_t> data(64 * 64, 200);
    auto code = lzw_of(data);
    code.resize(code.size() / 3);
    const std::string path = dir.file("short.lzw");
    write_file(path, code);
    HIORRA image = nullptr;
    ASSERT_EQ(iPX_load_raw_file(path.c_str(), 0, 64, 64, 8, 0, 8, &image), 0);
    EXPECT_EQ(row_of(image, 63, 64), std::vector<uint8_t>(64, 0));  // rows the stream lacks are black
    iPX_image_delete(image);
    struct refusal {
        const char* what;
        int64_t width, height;
        int32_t bits;
    };
    const refusal refusals[] = {
        {"no depth", 64, 64, 0},
        {"a depth without an unpacker", 64, 64, 7},
        {"no width", 0, 64, 8},
        {"a huge image from a few bytes", 1 << 20, 1 << 20, 8},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        KR_error_clear();
        image = nullptr;
        EXPECT_NE(iPX_load_raw_file(path.c_str(), 0, r.width, r.height, r.bits, 0, 8, &image), 0);
        EXPECT_EQ(image, nullptr);
    }
}

}  // namespace
