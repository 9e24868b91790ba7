// Compression 500: a 1-bit page saved with the library's own run-ends rows loads back with the same
// runs; damaged records are refused with their own codes.
#include <gtest/gtest.h>

#include "bmp_pvt.h"
#include "dib_testing.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/save_roads.h"
#include "model/page_attributes.h"

using namespace dib_test;

namespace {

// Row y of the image stays at index y of the result: null ends give an empty list in that place,
// while a failing call drops everything and returns no rows at all.
std::vector<std::vector<int64_t>> runs_of(HIORRA image, int64_t height) {
    std::vector<std::vector<int64_t>> rows;
    for (int64_t y = 0; y < height; ++y) {
        int64_t count = 0;
        const int64_t* ends = nullptr;
        if (iPX_runs_row_get(image, y, &count, &ends) != 0) return {};
        rows.emplace_back(ends ? std::vector<int64_t>(ends, ends + count) : std::vector<int64_t>{});
    }
    return rows;
}

// A 1-bit bitmap made by netpbm from a page with strokes, full rows and rows starting black.
std::string one_bit_source(const temp_dir& dir, int64_t w, int64_t h) {
    // P1 is the plain-text PBM form, in which 1 stands for black.
    std::string pbm = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            // With 47 rows, 2, 15, 28 and 41 are wholly black; x == 0 makes each row start black.
            // Strokes skip rows divisible by 3, so row 0 has one black pixel, while row 1 has
            // black at x = 0, 3, 6, 16, 19 and so on.
            const bool black = y % 13 == 2 || x == 0 || ((x * 7 + y * 5) % 23 < 4 && y % 3 != 0);
            pbm += black ? "1 " : "0 ";
        }
        pbm += "\n";
    }
    write_file(dir.file("s.pbm"), pbm.data(), pbm.size());
    if (!run("ppmtobmp -windows '" + dir.file("s.pbm") + "' > '" + dir.file("s.bmp") + "'")) return {};
    return dir.file("s.bmp");
}

// Run-ends are asked for through the control block; the format word itself says no compression.
// Clearing the errors first ties a later first_error() to this save.
int32_t save_runends(HIORRA image, const std::string& name) {
    BmpControlBlock c = BMP_control_defaults();
    c.compression = BMP_COMPRESSION_RUNENDS;
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(FMT_BMP, FLTR_COMPRESSION_NONE), nullptr, 1,
                               1, &c);
}

TEST(BmpRunends, SavedRunsLoadBackUnchanged) {
    if (!tool_available("ppmtobmp")) GTEST_SKIP();
    temp_dir dir;
    // 301 is 37 * 8 + 5, so a row ends inside a byte.
    const std::string source = one_bit_source(dir, 301, 47);
    ASSERT_FALSE(source.empty());
    loaded_page src(source);
    ASSERT_EQ(src.status, 0);
    const std::string out = dir.file("r.bmp");
    ASSERT_EQ(save_runends(src.image, out), 0) << first_error();
    const auto bytes = read_file(out);
    // Keeps the fixed header offsets read below inside the vector.
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, 1);                                        // bit count
    EXPECT_EQ(bytes[30] | bytes[31] << 8 | bytes[32] << 16 | bytes[33] << 24, 500);  // compression
    loaded_page back(out);
    ASSERT_EQ(back.status, 0) << first_error();
    EXPECT_EQ(runs_of(back.image, 47), runs_of(src.image, 47));
    // Equal runs do not prove equal colours, so the pixels are compared too.
    EXPECT_EQ(max_difference(page_rgba(back.image), page_rgba(src.image)), 0);

    // Pages of more than 1 bit have no run-ends form.
    if (have_magick()) {
        // The result of run is not checked here; a missing file shows up in the status assertion.
        run("convert rose: '" + dir.file("rose.bmp") + "'");
        loaded_page rose(dir.file("rose.bmp"));
        ASSERT_EQ(rose.status, 0);
        EXPECT_NE(save_runends(rose.image, dir.file("rose500.bmp")), 0);
        EXPECT_EQ(first_error(), -2080);
    }

    // Damaged records: cut short, or a record longer than a row can be.
    const size_t data = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | static_cast<size_t>(bytes[13]) << 24;
    struct damaged {
        const char* what;
        std::vector<uint8_t> file;
        int64_t code;
    };
    // Everything before the pixel data is kept with half of the data: offset 62 in a 262-byte file
    // would keep 162 bytes.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(data + (bytes.size() - data) / 2));
    std::vector<uint8_t> too_long = bytes;
    // Only the first two data bytes change; length and headers stay as saved.
    too_long[data] = 0xFE;
    too_long[data + 1] = 0xFF;
    // Failing is not enough: each kind of damage must report its own first code.
    for (const damaged& d : {damaged{"cut", cut, -2051}, damaged{"record too long", too_long, -2475}}) {
        write_file(dir.file("d.bmp"), d.file);
        loaded_page p(dir.file("d.bmp"));
        EXPECT_NE(p.status, 0) << d.what;
        EXPECT_EQ(first_error(), d.code) << d.what;
    }
}

}  // namespace
