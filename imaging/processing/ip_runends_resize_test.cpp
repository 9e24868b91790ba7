// Resize of run-ends pages: the cancelling of changes that land on one pixel, the group table of
// nearest-neighbour reductions on small run rows, and every method's run walk against the same
// rule applied pixel by pixel to the unpacked page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "ip_geometry.h"
#include "ip_testing.h"
#include "model/px_dib_runends.h"
#include "model/px_pixel.h"
#include "model/raster_pack.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// A one-row run-ends page of width w with the given boundaries.
HIORRA row_page(int64_t w, const std::vector<int64_t>& boundaries) {
    HIORRA image = ip_test::page(w, 1, PX_CS_GY, {1}, 1);
    std::vector<int64_t> words{0};
    // The list opens with its own length, which counts that word and the three closing widths as
    // well: boundaries {2, 3} at width 10 become {6, 2, 3, 10, 10, 10}. Pixels before the first
    // boundary are 1, so this row is 0 at column 2 alone.
    words.insert(words.end(), boundaries.begin(), boundaries.end());
    words.insert(words.end(), {w, w, w});
    words[0] = std::ssize(words);
    // The row needs a buffer from the run allocator, as in row_builder::store, because the local
    // vector is gone when the function returns.
    int64_t* runs = runs_row_alloc_words(std::ssize(words));
    std::memcpy(runs, words.data(), words.size() * 8);
    static_cast<PXDIBRunEnds*>(page_dib(image))->RowSet(0, runs);
    return image;
}

// Undoes row_page: the end pointer stops before the three closing widths, so a list of 6 words
// yields its 2 boundaries and an all-1 row yields none.
std::vector<int64_t> boundaries_of(HIORRA image, int64_t y) {
    const auto* runs = static_cast<const int64_t*>(page_dib(image)->RowPtrGet(y));
    return {runs + 1, runs + runs[0] - 3};
}

TEST(RunEndsResize, RowsOfFewRuns) {
    // Both lists hold inner boundaries only, row in source columns and expected in target columns.
    struct {
        const char* what;
        uint32_t method;
        int64_t sw, w;
        std::vector<int64_t> row, expected;
    } cases[] = {
        // Method 0: two changes on one pixel cancel, unless they are the row's last.
        {"none, last pair", 0, 10, 5, {2, 3}, {1, 2}},
        {"none, inner pair", 0, 10, 5, {2, 3, 6, 8}, {3, 4}},
        {"none, enlarged", 0, 4, 12, {1, 3}, {3, 9}},
        // Method 3 groups: the pixel a target pixel stands for against the values around the group.
        {"nearest, even group, pixel differs", 3, 10, 5, {2, 3}, {1, 2}},
        {"nearest, even group, pixel same", 3, 9, 3, {2, 3}, {}},
        {"nearest, even group, differs again", 3, 9, 3, {3, 4}, {1, 2}},
        {"nearest, odd group, pixel same", 3, 9, 3, {2, 3, 4}, {2}},
        {"nearest, odd group, pixel differs", 3, 12, 3, {3, 5, 6}, {1}},
        {"nearest, singles", 3, 10, 5, {1, 2}, {0, 1}},
        // An exact half goes down with nearest neighbour, up with bilinear.
        {"nearest, half", 3, 2, 4, {1}, {2}},
        {"bilinear, half", 2, 2, 4, {1}, {1}},
    };
    // Row {2, 3} reduced from 10 to 5 gives {1, 2} by two routes. Method 0 scales both changes to
    // 1 and, as they end the row, leaves a one-pixel run. Method 3 also lands both on 1 (1.5 goes
    // down), then looks up source pixel 2, finds 0 between ones and keeps a zero run. From 9 to 3
    // the same row looks up pixel 3, which is 1, so the group vanishes.
    for (const auto& c : cases) {
        image_ref image(row_page(c.sw, c.row));
        KR_error_clear();
        ASSERT_EQ(iPX_IP_resize(image.h, nullptr, c.w, 1, c.method, nullptr, 0, 50), 0) << c.what;
        EXPECT_EQ(boundaries_of(image.h, 0), c.expected) << c.what;
    }
    // Two of four neighbours decide the average: a checkerboard reduced to one pixel is 1.
    image_ref board(ip_test::page(2, 2, PX_CS_GY, {1}, 1));
    // The four neighbours are the whole board and sum to exactly 2, so this checks that a tie
    // counts as 1.
    const uint8_t cells[4] = {1, 0, 0, 1};
    page_dib(board.h)->RowSegmentSet(0, 0, 2, cells, 2, PX_PIXEL_UNPACKED);
    page_dib(board.h)->RowSegmentSet(0, 1, 2, cells + 2, 2, PX_PIXEL_UNPACKED);
    ASSERT_EQ(iPX_IP_resize(board.h, nullptr, 1, 1, 1, nullptr, 0, 50), 0);
    EXPECT_EQ(ip_test::bytes(board.h), std::vector<uint8_t>{1});
}

// Pixel rules of the methods on the unpacked page (px(x, y) is 0 or 1).
using pixels = std::function<int(int64_t, int64_t)>;

// Gives one byte per pixel, row by row: 0 or 1, or a grey level for method 5. Methods 0 and 3 have
// no rule here; they would fall into the cell branch and come out as 0, so they must not be added
// to the cases that compare with it.
std::vector<uint8_t> reference(uint32_t method, int32_t value, const pixels& px, int64_t sw, int64_t sh, int64_t W,
                               int64_t H, int64_t ox, int64_t oy, int bg) {
    std::vector<uint8_t> out(static_cast<std::size_t>(W * H));
    for (int64_t y = 0; y < H; ++y) {
        for (int64_t x = 0; x < W; ++x) {
            int v = 0;
            // X and Y round down, and the second neighbour is held at the last column or row. With
            // 37 columns enlarged to 70, x = 69 gives X = 36 and X1 = 36 instead of 37.
            const int64_t X = x * sw / W, Y = y * sh / H, X1 = std::min(X + 1, sw - 1), Y1 = std::min(Y + 1, sh - 1);
            switch (method) {
                case 1: v = px(X, Y) + px(X1, Y) + px(X, Y1) + px(X1, Y1) >= 2; break;
                case 2: v = px(2 * (x * sw % W) >= W ? X1 : X, 2 * (y * sh % H) >= H ? Y1 : Y); break;
                case 4: v = x < sw && y < sh ? px(x, y) : bg; break;
                case 9: v = x >= ox && x < ox + sw && y >= oy && y < oy + sh ? px(x - ox, y - oy) : bg; break;
                default: {
                    // Cells from the left, bands from the bottom; n counts the pixels of value 0.
                    const int64_t k = H - 1 - y, c0 = x * sw / W, c1 = (x + 1) * sw / W;
                    // Counting from the bottom decides which bands get the extra row: 23 rows to 5
                    // gives the bottom band rows 19 to 22 and the top band rows 0 to 4. Counted
                    // from the top, the uneven bands would fall elsewhere and the results would
                    // differ.
                    const int64_t r0 = sh - (k + 1) * sh / H, r1 = sh - k * sh / H;
                    int64_t n = 0;
                    for (int64_t j = r0; j < r1; ++j)
                        for (int64_t i = c0; i < c1; ++i) n += px(i, j) == 0;
                    const int64_t area = (c1 - c0) * (r1 - r0);
                    const double t = static_cast<double>(area) * (method == 7 ? 100 - value : value) / 100;
                    // Rounds the share of ones to a level, so one zero in a cell of two gives 128.
                    // The value is not used, so this matches level_of only at value 50.
                    if (method == 5) v = static_cast<int>(static_cast<double>(255 * (area - n)) / area + 0.5);
                    // Methods 6 and 7 part on equality: with 10 pixels and t = 3, a count of 3
                    // gives 0 here and 1 in method 7.
                    if (method == 6) v = static_cast<double>(n) < t;
                    if (method == 7) v = static_cast<double>(n) <= t;
                }
            }
            out[static_cast<std::size_t>(y * W + x)] = static_cast<uint8_t>(v);
        }
    }
    return out;
}

TEST(RunEndsResize, EveryMethodFollowsItsPixelRule) {
    // The canvas cases cover a source cut at the top, one cut at the left, and two that miss the
    // target sideways (offset 30 at width 20, offset -50 for 37 columns), where every row is plain
    // background.
    struct {
        uint32_t method;
        int32_t value;
        int64_t w, h, ox, oy;
        uint8_t background;
    } cases[] = {
        {1, 50, 17, 9, 0, 0, 0},     {1, 50, 70, 41, 0, 0, 0},  {2, 50, 19, 13, 0, 0, 0},
        {2, 50, 61, 50, 0, 0, 0},    {4, 50, 70, 20, 0, 0, 0},  {4, 50, 30, 40, 0, 0, 255},
        {5, 50, 7, 5, 0, 0, 0},      {5, 50, 13, 11, 0, 0, 0},  {6, 30, 9, 7, 0, 0, 0},
        {6, 70, 13, 4, 0, 0, 0},     {7, 30, 11, 8, 0, 0, 0},   {9, 50, 60, 40, 5, -3, 0},
        {9, 50, 40, 50, -7, 6, 255}, {9, 50, 20, 20, 30, 0, 0}, {9, 50, 80, 30, -50, -20, 255},
    };
    for (const auto& c : cases) {
        for (const uint32_t seed : {1u, 2u}) {
            // Neither size divides evenly, so cells differ in shape: 37 to 7 gives 5 or 6 columns
            // and 23 to 5 gives 4 or 5 rows, which brings all four level tables of method 5 into
            // use.
            const int64_t sw = 37, sh = 23;
            image_ref image(ip_test::page(sw, sh, PX_CS_GY, {1}, seed));
            // Taken before the call, since the handle holds the resized page afterwards.
            const auto src = ip_test::bytes(image.h);
            const pixels px = [&](int64_t x, int64_t y) { return int{src[static_cast<std::size_t>(y * sw + x)]}; };
            KR_error_clear();
            int32_t status;
            if (c.method == 9)
                status = iPX_IP_resize_canvas(image.h, nullptr, c.w, c.h, c.ox, c.oy, &c.background);
            else
                status = iPX_IP_resize(image.h, nullptr, c.w, c.h, c.method, &c.background, 0,
                                       static_cast<uint32_t>(c.value));
            ASSERT_EQ(status, 0) << c.method;
            EXPECT_EQ(page_dib(image.h)->KindGet(), c.method == 5 ? PX_DIB_KIND_STD : PX_DIB_KIND_RUNENDS);
            EXPECT_EQ(ip_test::bytes(image.h),
                      reference(c.method, c.value, px, sw, sh, c.w, c.h, c.ox, c.oy, c.background ? 1 : 0))
                << "method " << c.method << " to " << c.w << "x" << c.h << " seed " << seed;
        }
    }
    // Reductions only: a larger target takes method 0.
    for (const uint32_t method : {5u, 6u, 7u}) {
        // The same seed gives both handles the same starting page, so the results can be compared
        // directly.
        image_ref a(ip_test::page(9, 7, PX_CS_GY, {1}, 4)), b(ip_test::page(9, 7, PX_CS_GY, {1}, 4));
        ASSERT_EQ(iPX_IP_resize(a.h, nullptr, 20, 5, method, nullptr, 0, 50), 0);
        ASSERT_EQ(iPX_IP_resize(b.h, nullptr, 20, 5, 0, nullptr, 0, 50), 0);
        EXPECT_EQ(page_dib(a.h)->KindGet(), PX_DIB_KIND_RUNENDS);
        EXPECT_EQ(ip_test::bytes(a.h), ip_test::bytes(b.h)) << method;
    }
}

// Returning 0 asks the running operation to stop.
int32_t stop_at_once(void*, int64_t, int64_t) { return 0; }

TEST(RunEndsResize, AStopLeavesThePage) {
    const std::function<int32_t(HIORRA)> calls[] = {
        [](HIORRA i) { return iPX_IP_resize(i, nullptr, 20, 9, 0, nullptr, 0, 50); },
        [](HIORRA i) { return iPX_IP_resize(i, nullptr, 74, 46, 3, nullptr, 0, 50); },
        [](HIORRA i) { return iPX_IP_resize(i, nullptr, 9, 5, 5, nullptr, 0, 50); },
        [](HIORRA i) { return iPX_IP_resize_canvas(i, nullptr, 50, 30, 3, 4, nullptr); },
        [](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, 21, 1, nullptr, 0); },
    };
    for (const auto& call : calls) {
        image_ref image(ip_test::page(37, 23, PX_CS_GY, {1}, 6));
        const auto before = ip_test::bytes(image.h);
        ORr_status_callback_set(stop_at_once, nullptr);
        KR_error_clear();
        const int32_t status = call(image.h);
        // The callback is not tied to an image, so it is removed before the checks; left in place
        // it would also stop later operations.
        ORr_status_callback_set(nullptr, nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(ip_test::last_record().code, -2113);
        EXPECT_EQ(page_dib(image.h)->KindGet(), PX_DIB_KIND_RUNENDS);
        // The resizer only reads the source and writes to a separate target, so a stop halfway
        // leaves the page's pixels as they were.
        EXPECT_EQ(ip_test::bytes(image.h), before);
    }
}

TEST(RunEndsResize, HostileRowsAreRefusedOrHeldToTheRow) {
    // Alternating pixels enlarged to 2^27 rows would need 4 TB of run lists: refused before any.
    std::vector<int64_t> alternating;
    // Boundaries 1 to 4095 make every pixel a run. size_check then allows 4096 + 4 words of 8
    // bytes for each of the 2^27 rows, about 4.4e12 bytes.
    for (int64_t x = 1; x < 4096; ++x) alternating.push_back(x);
    image_ref noise(row_page(4096, alternating));
    const auto start = std::chrono::steady_clock::now();
    KR_error_clear();
    EXPECT_EQ(iPX_IP_resize(noise.h, nullptr, 4096, int64_t{1} << 27, 0, nullptr, 0, 50), 1);
    EXPECT_EQ(ip_test::last_record().code, -401);
    // The time bound shows that the refusal comes from the estimate and not from lists built until
    // the limit is reached.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(page_dib(noise.h)->HeightGet(), 1);

    // A damaged run list whose boundaries lie past the row's end counts only the row.
    image_ref damaged(row_page(8, {3, 20, 40}));
    KR_error_clear();
    ASSERT_EQ(iPX_IP_resize(damaged.h, nullptr, 4, 1, 5, nullptr, 0, 50), 0);
    uint8_t levels[4] = {};
    page_dib(damaged.h)->RowSegmentGet(0, 0, 4, levels, 4, PX_PIXEL_UNPACKED);
    // Zeros start at column 3 and their end, 20, is held at 8; the run from 40 shrinks to nothing.
    // The two-pixel cells therefore hold 0, 1, 2 and 2 zeros, hence 255, 128, 0 and 0.
    EXPECT_EQ(std::vector<uint8_t>(levels, levels + 4), (std::vector<uint8_t>{255, 128, 0, 0}));
}

}  // namespace
