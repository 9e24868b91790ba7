// The region mask following flips, crops, turns and resizes: the page-sized picture of the mask
// after the operation equals ImageMagick's same operation on the picture of the mask before it;
// a stopped or refused operation leaves page and region as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ip_geometry.h"
#include "ip_rect.h"
#include "ip_region.h"
#include "ip_testing.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "runtime/file_testing.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// The region as a picture of the page: 1 where the mask is 1.
std::vector<uint8_t> region_picture(HIORRA image) {
    const PXDIB* page = page_dib(image);
    const int64_t w = page->WidthGet(), h = page->HeightGet();
    // Starts as all zeros, so a page that has lost its region gives an empty picture, which the
    // comparisons then notice.
    std::vector<uint8_t> out(static_cast<std::size_t>(w * h));
    PXROIRecord record;
    if (ORr_NRA_get(image, &record) != 0 || !record.mask) return out;
    PXDIB* mask = page_dib(record.mask);
    std::vector<uint8_t> row(static_cast<std::size_t>(mask->WidthGet()));
    for (int64_t j = 0; j < mask->HeightGet(); ++j) {
        // The record's position may be negative or reach past the page, so mask rows and columns
        // are placed first and tested afterwards.
        const int64_t y = record.y + j;
        if (y < 0 || y >= h) continue;
        mask->RowSegmentGet(0, j, mask->WidthGet(), row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
        for (int64_t i = 0; i < mask->WidthGet(); ++i) {
            const int64_t x = record.x + i;
            // The test on x also keeps rows apart: on a page 61 wide, x = 61 would land on the
            // first pixel of the next row.
            if (x >= 0 && x < w) out[static_cast<std::size_t>(y * w + x)] = row[static_cast<std::size_t>(i)];
        }
    }
    return out;
}

void write_pbm(const std::string& file, int64_t w, int64_t h, const std::vector<uint8_t>& bits) {
    std::ofstream out(file);
    out << "P1\n" << w << " " << h << "\n";
    // The cast to int makes the stream print a digit; a uint8_t would go out as a raw character. A
    // newline replaces the space after each w-th value.
    for (int64_t i = 0; i < w * h; ++i) out << int{bits[static_cast<std::size_t>(i)]} << ((i + 1) % w ? " " : "\n");
}

// ImageMagick's result as {width, height, bits} (1 for black, the region).
struct picture {
    // A size of 0 x 0 remains when the command gives no output, and the caller's size assertions
    // then fail.
    int64_t w = 0, h = 0;
    std::vector<uint8_t> bits;
};
// The operation is inserted as it stands, since it may hold several options and its own quoted
// arguments. The answer is read as plain PBM from the pipe, so no result file is needed.
picture peer(const std::string& in, const std::string& operation) {
    picture p;
    const std::string command = "convert '" + in + "' " + operation + " -compress none pbm:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return p;
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) text.append(buffer, n);
    pclose(pipe);
    std::istringstream s(text);
    std::string magic;
    s >> magic >> p.w >> p.h;
    // Plain PBM may run the digits together.
    char c;
    // Reading single characters skips white space and accepts the digits with or without gaps;
    // reading integers would take 0110 as one number.
    while (s >> c)
        if (c == '0' || c == '1') p.bits.push_back(static_cast<uint8_t>(c - '0'));
    return p;
}

// The corners may lie outside the page, which gives a mask that overhangs it. The checks are
// EXPECT because a function that returns a value cannot use the fatal ASSERT forms.
HIORRA page_with_region(int64_t w, int64_t h, PXNRAPoint a, PXNRAPoint b, int32_t shape = NRA_SHAPE_ELLIPSE) {
    HIORRA image = ip_test::page(w, h, PX_CS_RGB, {8, 8, 8}, 9);
    PXROIRecord record;
    const PXNRAPoint corners[2] = {a, b};
    EXPECT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(shape, corners, &record), 0);
    EXPECT_EQ(iPX_IP_NR_ROI_mask_associate(image, &record, 1), 0);
    return image;
}

TEST(RegionFollowUps, TheMaskFollowsAsImageMagickMovesItsPicture) {
    if (!pxcore_testing::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    pxcore_testing::temp_dir dir("pxregion");
    // The mask must stay two-valued, so even the bilinear resize is compared with -sample, which
    // picks single pixels. For the canvas the signs are reversed: our offsets 7, -3 move the page,
    // while -extent takes the corner of the window laid over it, -7+3.
    struct {
        const char* what;
        std::function<int32_t(HIORRA)> ours;
        std::string theirs;  // %W %H: our size after the operation
    } cases[] = {
        {"flop", [](HIORRA i) { return iPX_IP_flip(i, 0); }, "-flop"},
        {"flip", [](HIORRA i) { return iPX_IP_flip(i, 1); }, "-flip"},
        {"crop",
         [](HIORRA i) {
             // Right and bottom are inclusive: 49 - 10 + 1 = 40 columns and 30 - 3 + 1 = 28 rows,
             // the 40x28 given to ImageMagick.
             const YT_RECT r{10, 3, 49, 30};
             return iPX_IP_crop(i, &r);
         },
         "-crop 40x28+10+3 +repage"},
        {"quarter turn", [](HIORRA i) { return iPX_IP_rotate_multiple_90(i, 1, 1589); }, "-rotate 90"},
        {"half turn", [](HIORRA i) { return iPX_IP_rotate_multiple_90(i, 2, 1589); }, "-rotate 180"},
        {"three quarters", [](HIORRA i) { return iPX_IP_rotate_multiple_90(i, 3, 1589); }, "-rotate 270"},
        {"resize twice", [](HIORRA i) { return iPX_IP_resize(i, nullptr, 122, 82, 0, nullptr, 0, 50); },
         "-sample 122x82!"},
        {"resize 3 x 2, bilinear", [](HIORRA i) { return iPX_IP_resize(i, nullptr, 183, 82, 2, nullptr, 0, 50); },
         "-sample 183x82!"},
        {"canvas", [](HIORRA i) { return iPX_IP_resize_canvas(i, nullptr, 80, 50, 7, -3, nullptr); },
         "-background white -extent 80x50-7+3"},
        {"any angle with fit", [](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, 30, 1, nullptr, 2); },
         "-background white -virtual-pixel background -filter point -interpolate Nearest -define "
         "distort:viewport=%Wx%H+0+0 -distort SRT '30.5,20.5 1 30 %w,%h'"},
        {"any angle", [](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, -15, 0, nullptr, 0); },
         "-background white -virtual-pixel background -filter point -interpolate Nearest -define "
         "distort:viewport=%Wx%H+0+0 -distort SRT '30.5,20.5 1 -15 %w,%h'"},
    };
    for (const auto& c : cases) {
        // A 61 x 41 page with an ellipse partly over its right edge.
        image_ref image(page_with_region(61, 41, {5, 7}, {70, 30}));
        const std::string before = dir.file("before.pbm");
        // Has to be written before our operation, which changes the page and its region in place.
        write_pbm(before, 61, 41, region_picture(image.h));
        KR_error_clear();
        ASSERT_EQ(c.ours(image.h), 0) << c.what;
        // Our size after the operation goes into the peer's command, so that both turned pictures
        // share one pixel grid.
        const int64_t w = page_dib(image.h)->WidthGet(), h = page_dib(image.h)->HeightGet();
        std::string operation = c.theirs;
        // The capitals stand for the full size and the small letters for half of it, the point to
        // which the old centre 30.5,20.5 is moved. A width of 61 gives 30.500000 for %w.
        for (const auto& [key, value] :
             {std::pair{"%W", std::to_string(w)}, std::pair{"%H", std::to_string(h)},
              std::pair{"%w", std::to_string(w / 2.0)}, std::pair{"%h", std::to_string(h / 2.0)}}) {
            // Replaces each occurrence of the two-character key. It ends because the inserted
            // numbers never contain a key.
            for (std::size_t at; (at = operation.find(key)) != std::string::npos;) operation.replace(at, 2, value);
        }
        const picture theirs = peer(before, operation);
        ASSERT_EQ(theirs.w, w) << c.what;
        ASSERT_EQ(theirs.h, h) << c.what;
        const auto ours = region_picture(image.h);
        ASSERT_EQ(ours.size(), theirs.bits.size()) << c.what;
        // Two empty pictures would also agree, so the number of region pixels is counted along
        // with the differences.
        int64_t differ = 0, inside = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            differ += ours[i] != theirs.bits[i];
            inside += theirs.bits[i];
        }
        EXPECT_GT(inside, 100) << c.what;
        EXPECT_EQ(differ, 0) << c.what;
        // The flag set when the mask was associated must outlast the change of mask.
        EXPECT_EQ(ORr_NRA_flag_get(image.h), 1) << c.what;
    }
}

// Lets a fixed number of progress calls through before asking for a stop, so that an operation is
// interrupted once it is under way.
struct stop_after {
    int64_t calls = 0;
    int64_t allow = 0;
};
int32_t stop(void* user, int64_t, int64_t) {
    auto* s = static_cast<stop_after*>(user);
    // The old count is compared: with allow at 2, calls 0 and 1 return 1 to go on, and the third
    // and later ones return 0.
    return s->calls++ < s->allow ? 1 : 0;
}

TEST(RegionFollowUps, AStoppedOrRefusedOperationLeavesPageAndRegion) {
    // Two of the calls are refused for their arguments, the NaN angle and the width of 2^40. The
    // others are valid and fail only through the callback, so each must report progress at least
    // three times on a 40 x 30 page.
    const std::function<int32_t(HIORRA)> calls[] = {
        [](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, 20, 1, nullptr, 2); },
        [](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, std::nan(""), 1, nullptr, 2); },
        [](HIORRA i) { return iPX_IP_resize(i, nullptr, 90, 70, 1, nullptr, 0, 50); },
        [](HIORRA i) { return iPX_IP_resize(i, nullptr, int64_t{1} << 40, 70, 1, nullptr, 0, 50); },
        [](HIORRA i) { return iPX_IP_rotate_multiple_90(i, 1, 1589); },
        [](HIORRA i) { return iPX_IP_rotate_multiple_90(i, 2, 1589); },
        [](HIORRA i) { return iPX_IP_flip(i, 0); },
        [](HIORRA i) { return iPX_IP_flip(i, 1); },
        [](HIORRA i) {
            const YT_RECT r{1, 1, 20, 20};
            return iPX_IP_crop(i, &r);
        },
    };
    for (const auto& call : calls) {
        image_ref image(page_with_region(40, 30, {3, 4}, {25, 20}));
        PXROIRecord before;
        ASSERT_EQ(ORr_NRA_get(image.h, &before), 0);
        // The bytes are copied out beforehand; comparing handles alone would miss a mask changed
        // in place.
        const auto page_before = ip_test::bytes(image.h), mask_before = ip_test::bytes(before.mask);
        stop_after state{0, 2};
        ORr_status_callback_set(stop, &state);
        KR_error_clear();
        const int32_t status = call(image.h);
        ORr_status_callback_set(nullptr, nullptr);
        EXPECT_EQ(status, 1);
        KR_error_clear();
        PXROIRecord after;
        ASSERT_EQ(ORr_NRA_get(image.h, &after), 0);
        // The same handle shows that no new mask was given to the page; the byte comparison below
        // covers its contents.
        EXPECT_EQ(after.mask, before.mask);
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
        EXPECT_EQ(ip_test::bytes(image.h), page_before);
        EXPECT_EQ(ip_test::bytes(after.mask), mask_before);
    }
}

TEST(RegionFollowUps, CopiesCarryTheRegionAndHugeMasksCostNothing) {
    image_ref image(page_with_region(40, 30, {3, 4}, {25, 20}));
    PXROIRecord before;
    ASSERT_EQ(ORr_NRA_get(image.h, &before), 0);
    HIORRA copy = nullptr;
    // With a target handle the result goes to a new image and the source must keep its own region.
    ASSERT_EQ(iPX_IP_resize(image.h, &copy, 80, 60, 0, nullptr, 0, 50), 0);
    image_ref held(copy);
    PXROIRecord source_after, copy_region;
    ASSERT_EQ(ORr_NRA_get(image.h, &source_after), 0);
    ASSERT_EQ(ORr_NRA_get(copy, &copy_region), 0);
    EXPECT_EQ(source_after.mask, before.mask);
    EXPECT_EQ(source_after.x, 3);
    // Separate masks matter because an in-place operation deletes the mask it replaces; a shared
    // one would vanish from the other page.
    EXPECT_NE(copy_region.mask, before.mask);
    // Doubling the page doubles the position: 3 * 80 / 40 = 6 and 4 * 60 / 30 = 8.
    EXPECT_EQ(copy_region.x, 6);
    EXPECT_EQ(copy_region.y, 8);
    EXPECT_EQ(ORr_NRA_flag_get(copy), 1);

    // A region far larger than its page follows every operation at once: it is cut to the page
    // before any of it is resampled.
    image_ref small(page_with_region(16, 12, {-400000, -300000}, {600000, 500000}, NRA_SHAPE_RECTANGLE));
    // The clock starts after the region is built, so only the operations that follow count.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(iPX_IP_rotate_multiple_90(small.h, 1, 1589), 0);
    EXPECT_EQ(iPX_IP_resize(small.h, nullptr, 64, 64, 0, nullptr, 0, 50), 0);
    EXPECT_EQ(iPX_IP_flip(small.h, 0), 0);
    auto picture = region_picture(small.h);
    // The region covered the whole page, so after the cut to 16 x 12, the turn and the resize it
    // must still cover all 4096 pixels.
    EXPECT_EQ(std::count(picture.begin(), picture.end(), 1), 64 * 64);
    // The turn's uncovered corners are outside the region.
    EXPECT_EQ(iPX_IP_rotate_any_angle_ex(small.h, 33, 1, nullptr, 2), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    picture = region_picture(small.h);
    // Turning keeps the area, and the tolerance of 256 allows one pixel along each of the four
    // 64-pixel edges. The page has grown to about 88 x 88, so counting its corners would give over
    // 7000.
    EXPECT_NEAR(static_cast<double>(std::count(picture.begin(), picture.end(), 1)), 64 * 64, 64 * 4);
}

TEST(RegionFollowUps, HugeTargetsAreRefusedBeforeTheRegionIsWorkedOn) {
    // 2^33 columns could not be worked through in the second allowed below, so the time limit
    // shows that the refusal comes first.
    const int64_t huge = int64_t{1} << 33;
    struct {
        std::function<int32_t(HIORRA)> call;
        int64_t code;
    } cases[] = {
        {[=](HIORRA i) { return iPX_IP_resize(i, nullptr, huge, 1, 0, nullptr, 0, 50); }, -401},
        {[=](HIORRA i) {
             // The same refusal is needed when the result would go to a copy, where the source's
             // region must be untouched too.
             HIORRA copy = nullptr;
             return iPX_IP_resize(i, &copy, huge, 1, 3, nullptr, 0, 50);
         },
         -401},
        {[](HIORRA i) { return iPX_IP_rotate_any_angle_ex(i, 20, 1, nullptr, 5); }, -4880},
    };
    for (const auto& c : cases) {
        image_ref image(page_with_region(40, 30, {3, 4}, {25, 20}));
        PXROIRecord before;
        ASSERT_EQ(ORr_NRA_get(image.h, &before), 0);
        const auto page_before = ip_test::bytes(image.h), mask_before = ip_test::bytes(before.mask);
        const auto start = std::chrono::steady_clock::now();
        KR_error_clear();
        EXPECT_EQ(c.call(image.h), 1);
        EXPECT_EQ(ip_test::last_record().code, c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        KR_error_clear();
        PXROIRecord after;
        ASSERT_EQ(ORr_NRA_get(image.h, &after), 0);
        EXPECT_EQ(after.mask, before.mask);
        EXPECT_EQ(ip_test::bytes(image.h), page_before);
        EXPECT_EQ(ip_test::bytes(after.mask), mask_before);
    }

    // The mask's own resampling counts its work tables, not only the new mask.
    image_ref image(page_with_region(40, 30, {-3, -4}, {45, 35}, NRA_SHAPE_RECTANGLE));
    // Stays 0 if nothing is thrown, and the final check then fails.
    int32_t code = 0;
    try {
        // Used directly, so that no size check of the page operation comes before the mask's own.
        // Leaving by exception runs the destructor, which deletes the cut mask still held aside.
        PXIPRegionFollowUp region(image.h);
        // The mask is first cut to 40 x 30 and then covers the full target of 2^34 x 1. Its packed
        // row would take 2 GiB, but the tables need 9 bytes per column, 144 GiB more.
        region.resize(huge * 2, 1, nullptr);
    } catch (const PXException& e) {
        code = e.code_get();
    }
    EXPECT_EQ(code, -401);
}

}  // namespace
