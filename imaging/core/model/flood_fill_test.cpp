/*
 * Checks the flood fill in two ways: against ImageMagick on small grey shapes, and by direct calls
 * for unchanged images, refusals, whole-pixel comparison and a very long region. Shapes are
 * written as rows of text, which a helper turns into an 8-bit grey page and reads back row by row,
 * so the result can be compared with the tool's samples as one list. The comparison is skipped
 * where the convert tool is missing; the direct calls need no outside program.
 */
#include "flood_fill.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model_testing.h"
#include "px_dib.h"
#include "px_page.h"
#include "runtime/kr_err.h"

namespace {

// Owns its image and deletes it at the end of the scope. A copy would hold the same handle and
// delete it a second time, so pages are built in place.
struct grey_page {
    HIORRA image = nullptr;
    int64_t w, h;
    // Rows of characters: '#' is 0, '.' is 255, digits d are d * 20.
    explicit grey_page(const std::vector<std::string>& rows)
        : w(static_cast<int64_t>(rows[0].size())), h(static_cast<int64_t>(rows.size())) {
        // The width comes from the first row alone, and the loops index every row up to it, so
        // rows have to be equally long. The info object only describes the image and is freed when
        // the constructor ends.
        std::unique_ptr<PXDIB> info(DIB_object_create(w, h, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8)));
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(ORb_image_create(info.get(), &image), 0);
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                // A digit gives a value between black and white: '3' becomes 60. '5' would become
                // 100, the same as the fill value used below.
                row(y)[x] = c == '#' ? 0 : (c == '.' ? 255 : static_cast<uint8_t>((c - '0') * 20));
            }
        }
    }
    ~grey_page() {
        if (image) iPX_image_delete(image);
    }
    uint8_t* row(int64_t y) const { return static_cast<uint8_t*>(image->DIBGet()->RowPtrGetForWrite(y)); }
    // Samples are widened to 32 bits, the type used for writing and reading the PGM files, and
    // only w bytes of each row are taken.
    std::vector<uint32_t> values() const {
        std::vector<uint32_t> v;
        for (int64_t y = 0; y < h; ++y) v.insert(v.end(), row(y), row(y) + w);
        return v;
    }
};

// The inside touches the opening at column 4, row 4 only by its corner, from (3, 3). A fill that
// also followed diagonals would escape there; a 4-connected one stays in the four inner pixels.
const std::vector<std::string> kRingWithDiagonalGap = {
    "..........", ".####.....", ".#..#.....", ".#..#.....", ".###.#....", "..........",
};
// Row 3 has no right wall, so the inside joins the outside through (6, 3). That row is one
// character short and has to go through padded first.
const std::vector<std::string> kRingWithGap = {
    "........", ".######.", ".#....#.",
    ".#.....",  // padded below
    ".######.", "........",
};
// The open pixels form one winding region, so the seeds in the two arms must colour the same
// pixels although they enter it from different places.
const std::vector<std::string> kU = {
    "#.....#....", "#.###.#.##.", "#.#.#.#.##.", "#.#.#...##.", "#.#.#####..", "#.#........",
};
// A single corridor leads from the bottom right corner to the centre. The '3' in it has the value
// 60: it stops a fill that matches the seed's 255, but is filled over when only the border value
// stops the fill.
const std::vector<std::string> kSpiral = {
    "###########", "#.........#", "#.#######.#", "#.#.....#.#", "#.#.###.#.#",
    "#.#.#3#.#.#", "#.#...#.#.#", "#.#####.#.#", "#.......#..", "##########.",
};

// Works on its own copy and lengthens short rows with '.', so a row of 7 beside rows of 8 gains
// one white pixel at the right.
std::vector<std::string> padded(std::vector<std::string> rows) {
    std::size_t w = 0;
    for (const auto& r : rows) w = std::max(w, r.size());
    for (auto& r : rows) r.resize(w, '.');
    return rows;
}

TEST(FloodFill, AgreesWithImageMagick) {
    if (!model_test::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    KR_error_clear();
    model_test::temp_dir dir;
    struct fill_case {
        const char* name;
        std::vector<std::string> shape;
        int64_t x, y;
        bool border_mode;
    };
    const std::vector<fill_case> cases = {
        {"diagonal gap holds", kRingWithDiagonalGap, 2, 2, false},
        {"gap in a column leaks", padded(kRingWithGap), 3, 2, false},
        {"U from the left arm", kU, 3, 2, false},
        {"U from the right arm", kU, 7, 3, false},
        {"spiral", kSpiral, 1, 1, false},
        {"outside of the spiral", kSpiral, 10, 9, false},
        {"to the border", kSpiral, 3, 3, true},
    };
    // These values are repeated in the command line below: 100 is hexadecimal 64, as in '#646464',
    // and 0 is the black border. They have to change together.
    const uint8_t fill = 100;
    const uint8_t border = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grey_page page(c.shape);
        const std::string in = dir.file("in.pgm");
        const std::string out = dir.file("out.pgm");
        // The input file is written before the fill, which changes the page in place.
        model_test::write_text(in, model_test::plain_pgm(page.w, page.h, 255, page.values()));
        const std::string at = std::to_string(c.x) + "," + std::to_string(c.y);
        const std::string draw = c.border_mode ? "-bordercolor black -draw 'color " + at + " filltoborder'"
                                               : "-draw 'color " + at + " floodfill'";
        // The file names are reused for each case, so a failed command has to end the test;
        // otherwise the previous case's output could be compared. The uncompressed setting makes
        // the tool write its samples as text.
        ASSERT_TRUE(model_test::run("convert " + in + " -fill '#646464' " + draw + " -compress none pgm:" + out));
        const std::vector<uint32_t> expected = model_test::plain_samples(model_test::read_text(out), true);

        ASSERT_EQ(iPX_DIB_flood_fill(page.image, c.x, c.y, &fill, c.border_mode ? &border : nullptr), 0);
        EXPECT_EQ(page.values(), expected);
    }
}

TEST(FloodFill, EdgeCasesAndRefusals) {
    KR_error_clear();
    const uint8_t white = 255, grey = 100, black = 0;
    {
        grey_page plain({"....", "...."});
        ASSERT_EQ(iPX_DIB_flood_fill(plain.image, 3, 1, &grey, nullptr), 0);
        EXPECT_EQ(plain.values(), std::vector<uint32_t>(8, 100));
        // Already the fill value, or a seed on the border: nothing changes.
        ASSERT_EQ(iPX_DIB_flood_fill(plain.image, 0, 0, &grey, nullptr), 0);
        // The seed already has the border value. The early return matters here, since the filler
        // sets the seed pixel without testing it first.
        ASSERT_EQ(iPX_DIB_flood_fill(plain.image, 0, 0, &white, &grey), 0);
        EXPECT_EQ(plain.values(), std::vector<uint32_t>(8, 100));
    }
    grey_page page({"#.", ".#"});
    // On a 2 by 2 page, x = 2 is the first column outside; the next call does the same for the row
    // above the top.
    EXPECT_EQ(iPX_DIB_flood_fill(page.image, 2, 0, &grey, nullptr), -401);
    EXPECT_EQ(iPX_DIB_flood_fill(page.image, 0, -1, &grey, nullptr), -401);
    EXPECT_EQ(iPX_DIB_flood_fill(page.image, 0, 0, nullptr, nullptr), -401);
    EXPECT_EQ(iPX_DIB_flood_fill(nullptr, 0, 0, &grey, nullptr), -401);

    // One-bit indexed images are stored as run ends rather than as a standard DIB, so the kind
    // check refuses them.
    std::unique_ptr<PXDIB> info(DIB_object_create(4, 4, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1)));
    HIORRA runs = nullptr;
    KR_error_clear();
    ASSERT_EQ(ORb_image_create(info.get(), &runs), 0);
    EXPECT_EQ(iPX_DIB_flood_fill(runs, 0, 0, &black, nullptr), -401);
    iPX_image_delete(runs);
    // The deleted handle is passed on purpose: it is not null but no longer resolves to a page,
    // which gives -3060 instead of -401.
    EXPECT_EQ(iPX_DIB_flood_fill(runs, 0, 0, &black, nullptr), -3060);
    KR_error_clear();

    // Pixels are compared whole: colours differing in one sample of one channel stop the fill.
    std::unique_ptr<PXDIB> rgb_info(DIB_object_create(3, 1, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 16)));
    HIORRA rgb = nullptr;
    ASSERT_EQ(ORb_image_create(rgb_info.get(), &rgb), 0);
    auto* samples = static_cast<uint16_t*>(rgb->DIBGet()->RowPtrGetForWrite(0));
    // With three samples to a pixel, the middle one covers samples 3 to 5. One step in its last
    // sample makes it differ from the black seed.
    samples[5] = 1;  // blue of the middle pixel
    const uint16_t red[3] = {65535, 0, 0};
    ASSERT_EQ(iPX_DIB_flood_fill(rgb, 0, 0, red, nullptr), 0);
    EXPECT_EQ(samples[0], 65535);
    EXPECT_EQ(samples[3], 0);
    // The third pixel equals the seed but lies behind the middle one, so it must stay unfilled.
    EXPECT_EQ(samples[6], 0);
    iPX_image_delete(rgb);

    // A region far larger than any call stack would allow: a one-pixel-wide serpentine.
    const int64_t w = 401, h = 401;
    std::unique_ptr<PXDIB> big_info(DIB_object_create(w, h, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8)));
    HIORRA big = nullptr;
    ASSERT_EQ(ORb_image_create(big_info.get(), &big), 0);
    for (int64_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(big->DIBGet()->RowPtrGetForWrite(y));
        for (int64_t x = 0; x < w; ++x) {
            // Even rows are open and odd rows are walls with one gap: at the last column in rows
            // 1, 5 and so on, at column 0 in rows 3, 7 and so on. The fill must cross each open
            // row to reach the next gap, which makes a region of 201 * 401 + 200 = 80801 pixels.
            const bool wall = y % 2 == 1 && (y % 4 == 1 ? x != w - 1 : x != 0);
            row[x] = wall ? 0 : 255;
        }
    }
    ASSERT_EQ(iPX_DIB_flood_fill(big, 0, 0, &grey, nullptr), 0);
    // Row 400 is entered at column 0 through the gap in row 399, so its last pixel is the far end
    // of the path.
    EXPECT_EQ(static_cast<const uint8_t*>(big->DIBGet()->RowPtrGet(h - 1))[w - 1], 100);
    EXPECT_EQ(static_cast<const uint8_t*>(big->DIBGet()->RowPtrGet(1))[0], 0);
    iPX_image_delete(big);
}

}  // namespace
