/*
 * Builds masks, reshapes them, attaches them to small random RGB images and compares the results
 * pixel by pixel. Expected values are run rows and pictures worked out by hand, or, for growing,
 * shrinking and cropping, the output of ImageMagick's convert run on the same pixels; those tests
 * are skipped where the tool is absent. The helpers turn masks and images into plain byte arrays,
 * so a result can be compared without knowing how its rows are stored. A mask handle stays with
 * the test that built it: it goes to an image_ref or is detached from its image and then deleted.
 */
#include "nr_regions.h"

#include <pxcore/pxregion.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model_testing.h"
#include "page_attributes.h"
#include "px_dib.h"
#include "px_dib_runends.h"
#include "px_page.h"
#include "px_palette.h"
#include "runtime/kr_err.h"

namespace {

using model_test::run;
using model_test::temp_dir;
using model_test::tool_available;

// Owns an image handle for the length of a test.
struct image_ref {
    HIORRA h = nullptr;
    // Has to be spelled out, because declaring any other constructor, even the deleted copy,
    // removes the implicit default one.
    image_ref() = default;
    explicit image_ref(HIORRA image) : h(image) {}
    // Two owners of one handle would both try to delete it, so copy construction is ruled out.
    image_ref(const image_ref&) = delete;
    ~image_ref() {
        // The validity check lets a test delete the image itself while a holder still has the
        // handle.
        if (h && iPX_image_is_valid(h)) iPX_image_delete(h);
    }
};

// Returns one stored row in its raw form. The first word is the word count, itself included, and
// the ends of alternating runs follow, beginning with an inside run: {7, 0, 2, 7, 11, 11, 11} is
// inside from 2 up to but not including 7 in a row 11 wide.
std::vector<int64_t> mask_row(HIORRA mask, int64_t row) {
    // The cast is unchecked, so the handle must be a run-ends mask and not an ordinary image.
    auto* dib = static_cast<PXDIBRunEnds*>(page_dib(mask));
    const auto* runs = static_cast<const int64_t*>(dib->RowPtrGet(row));
    return std::vector<int64_t>(runs, runs + runs[0]);
}

// The mask as one byte per pixel, 1 inside.
std::vector<uint8_t> mask_pixels(HIORRA mask) {
    PXDIB* dib = page_dib(mask);
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    std::vector<uint8_t> out(static_cast<std::size_t>(w * h));
    // The unpacked format spreads the 1-bit pixels to one byte each, which makes the stride equal
    // to the width and pixel (x, r) sit at r * w + x.
    for (int64_t r = 0; r < h; ++r) dib->RowSegmentGet(0, r, w, out.data() + r * w, w, PX_PIXEL_UNPACKED);
    return out;
}

// A failed build is reported without stopping the test, and the record is returned either way. The
// caller owns the mask in it.
PXNRA shape_mask(int32_t shape, std::vector<PXNRAPoint> points) {
    PXNRA record{};
    EXPECT_EQ(PX_IP_NR_ROI_to_HIORRA_mask(shape, points.data(), &record), 0);
    return record;
}

// Puts the vertex count in front of the vertices, as the polygon shape expects: three corners
// become four points, the first being {3, 0}.
PXNRA polygon(const std::vector<PXNRAPoint>& vertices) {
    std::vector<PXNRAPoint> points{{static_cast<int64_t>(vertices.size()), 0}};
    points.insert(points.end(), vertices.begin(), vertices.end());
    return shape_mask(PX_NRA_SHAPE_POLYGON, points);
}

// An RGB 8-bit image of random pixels; its bytes are returned through `pixels`.
HIORRA rgb_image(int64_t w, int64_t h, std::vector<uint8_t>& pixels, uint32_t seed) {
    std::mt19937 rng(seed);
    // Starts from an empty error stack, since failures provoked earlier on this thread would
    // otherwise still be counted by KR_error_check, whose value NRA_region_call returns after a
    // merge.
    KR_error_clear();
    pixels.resize(static_cast<std::size_t>(w * h * 3));
    // Keeps the low byte of each generator value; the fixed seed gives the same picture on each
    // run.
    for (auto& p : pixels) p = static_cast<uint8_t>(rng());
    PXDIB* dib = DIB_object_create(w, h, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8));
    dib->RasterAlloc();
    for (int64_t r = 0; r < h; ++r) dib->RowSegmentSet(0, r, w, pixels.data() + r * w * 3, w * 3, PX_PIXEL_UNPACKED);
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    return image;
}

// Rows are packed without padding, the same layout as the samples of a binary PPM, so the two can
// be compared directly.
std::vector<uint8_t> image_bytes(HIORRA image) {
    PXDIB* dib = page_dib(image);
    const int64_t w = dib->WidthGet(), h = dib->HeightGet(), b = dib->ChannelCount();
    std::vector<uint8_t> out(static_cast<std::size_t>(w * h * b));
    for (int64_t r = 0; r < h; ++r) dib->RowSegmentGet(0, r, w, out.data() + r * w * b, w * b, PX_PIXEL_UNPACKED);
    return out;
}

// The text header is followed by raw samples, appended with an explicit length because they may
// contain zero bytes.
std::string ppm(int64_t w, int64_t h, const std::vector<uint8_t>& rgb) {
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    return s;
}

// Samples after the header of a binary PGM/PPM that ImageMagick wrote.
std::vector<uint8_t> pnm_samples(const std::string& path) {
    const std::string text = model_test::read_text(path);
    std::size_t pos = 0;
    // The four header fields are the magic number, width, height and maximum value, each skipped
    // as white space followed by a word.
    for (int fields = 0; fields < 4; ++fields) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    // Exactly one separator follows the maximum value. Skipping more white space here would
    // swallow leading samples whose value happens to be 10 or 32.
    ++pos;
    return std::vector<uint8_t>(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end());
}

TEST(NRARegions, ShapesGiveTheirRunRows) {
    {
        // Corners in any order; every row all inside.
        PXNRA r = shape_mask(PX_NRA_SHAPE_RECTANGLE, {{10, 20}, {5, 25}});
        image_ref hold(r.mask);
        // Both corners belong to the rectangle: x runs from 5 to 10 and y from 20 to 25, giving 6
        // by 6 with its origin at the smaller coordinates.
        EXPECT_EQ(r.x, 5);
        EXPECT_EQ(r.y, 20);
        EXPECT_EQ(page_dib(r.mask)->WidthGet(), 6);
        EXPECT_EQ(page_dib(r.mask)->HeightGet(), 6);
        for (int64_t row = 0; row < 6; ++row) EXPECT_EQ(mask_row(r.mask, row), (std::vector<int64_t>{4, 6, 6, 6}));
        const PXROIRecord* rec = reinterpret_cast<const PXROIRecord*>(&r);
        EXPECT_EQ(ORr_NRA_mask_validate(rec), 1);
        const PXRGBQuad* pal = page_dib(r.mask)->PaletteGet()->Data();
        // Index 0 must be black and index 1 white. The sum is 0 only if the three parts are 0, and
        // the AND is 255 only if each of them is 255.
        EXPECT_EQ(pal[0].red + pal[0].green + pal[0].blue, 0);
        EXPECT_EQ(pal[1].red & pal[1].green & pal[1].blue, 255);
    }
    {
        // Width 11, height 7: rx 5, ry 3.
        PXNRA e = shape_mask(PX_NRA_SHAPE_ELLIPSE, {{0, 0}, {10, 6}});
        image_ref hold(e.mask);
        // In the empty row the inside runs are [0, 0) and [5, 5), so no pixel is set. In the
        // middle row the inside run is [0, 10), which leaves the last column, 10, outside.
        const std::vector<int64_t> empty{7, 0, 5, 5, 11, 11, 11}, middle{7, 0, 0, 10, 11, 11, 11};
        EXPECT_EQ(mask_row(e.mask, 0), empty);
        EXPECT_EQ(mask_row(e.mask, 6), empty);
        EXPECT_EQ(mask_row(e.mask, 3), middle);
        // Rows above and below the middle mirror each other.
        EXPECT_EQ(mask_row(e.mask, 1), mask_row(e.mask, 5));
        EXPECT_EQ(mask_row(e.mask, 2), mask_row(e.mask, 4));
    }
    {
        // A triangle's apex is a turning point: it appears twice, so the apex pixel is outside.
        PXNRA t = polygon({{5, 0}, {10, 10}, {0, 10}});
        image_ref hold(t.mask);
        EXPECT_EQ(mask_row(t.mask, 0), (std::vector<int64_t>{7, 0, 5, 5, 11, 11, 11}));
        // Half way down the sides cross at 2 and 7 (x from the left edge 0).
        EXPECT_EQ(mask_row(t.mask, 5), (std::vector<int64_t>{7, 0, 2, 7, 11, 11, 11}));
    }
}

TEST(NRARegions, PolygonHorizontalEdgesAreInside) {
    // An axis-aligned rectangle and an L shape: rows holding a horizontal edge keep that edge's
    // pixels inside and never end up with an odd number of boundaries.
    struct Case {
        std::vector<PXNRAPoint> vertices;
        std::vector<std::string> expected;  // '#' inside
    };
    // A row without a horizontal edge leaves out the pixel at its right boundary, while a row with
    // one includes that edge's end. In the first case the sides are at 0 and 4, so the middle rows
    // read "####." and the top and bottom rows "#####".
    const Case cases[] = {
        {{{0, 0}, {4, 0}, {4, 3}, {0, 3}}, {"#####", "####.", "####.", "#####"}},
        {{{0, 0}, {2, 0}, {2, 2}, {5, 2}, {5, 4}, {0, 4}}, {"###...", "##....", "######", "#####.", "######"}},
    };
    for (const Case& c : cases) {
        PXNRA m = polygon(c.vertices);
        image_ref hold(m.mask);
        const auto px = mask_pixels(m.mask);
        const int64_t w = page_dib(m.mask)->WidthGet();
        ASSERT_EQ(page_dib(m.mask)->HeightGet(), static_cast<int64_t>(c.expected.size()));
        for (std::size_t r = 0; r < c.expected.size(); ++r) {
            std::string got;
            for (int64_t x = 0; x < w; ++x) got += px[r * w + x] ? '#' : '.';
            EXPECT_EQ(got, c.expected[r]) << "row " << r;
            // A row wholly inside takes 4 words: the count and the width three times. Other rows
            // hold the count, a leading 0, pairs of crossings and the width three times, which is
            // an odd total such as 7 for one pair. An even total above 4 would mean an unpaired
            // crossing.
            const int64_t words = mask_row(m.mask, static_cast<int64_t>(r))[0];
            EXPECT_TRUE(words == 4 || words % 2 == 1) << "row " << r;
        }
    }
}

TEST(NRARegions, BadShapesAndRecordsAreRefused) {
    PXNRA record{};
    PXNRAPoint p[2] = {{0, 0}, {3, 3}};
    EXPECT_NE(PX_IP_NR_ROI_to_HIORRA_mask(7, p, &record), 0);
    // A refused shape must leave the record without a mask, so the caller has nothing to delete.
    EXPECT_EQ(record.mask, nullptr);
    // A polygon whose count is 0 has no vertices and so no bounding rectangle.
    PXNRAPoint none[1] = {{0, 0}};
    EXPECT_NE(PX_IP_NR_ROI_to_HIORRA_mask(PX_NRA_SHAPE_POLYGON, none, &record), 0);
    EXPECT_EQ(record.mask, nullptr);

    std::vector<uint8_t> pixels;
    image_ref image(rgb_image(8, 8, pixels, 1));
    image_ref other(rgb_image(4, 4, pixels, 2));
    // Only a 1-bit image can be a mask.
    PXNRA not_a_mask{0, 0, other.h};
    PX_IP_NR_ROI_mask_associate(image.h, &not_a_mask, 1);
    // Reads the error count instead of the return value, to show that the refusal records exactly
    // one failure.
    EXPECT_EQ(KR_error_check(), 1);
    // Erode and dilate without a mask change nothing and are no error.
    PXNRA empty{};
    EXPECT_EQ(PX_IP_NR_ROI_mask_erode(&empty, 1), 0);
    EXPECT_EQ(PX_IP_NR_ROI_mask_dilate(&empty, 1), 0);
    EXPECT_EQ(PX_IP_NR_ROI_mask_delete(&empty), 0);
}

TEST(NRARegions, ControlsSetAndGetTheRecord) {
    std::vector<uint8_t> pixels;
    image_ref image(rgb_image(8, 8, pixels, 3));
    // Without a mask a position change is dropped.
    EXPECT_EQ(PX_IP_NR_ROI_control_set(image.h, PX_NRA_CONTROL_X, 9), 0);
    // Starts at a value the control never returns here, so a get that wrote nothing would be
    // noticed.
    int32_t v = -1;
    EXPECT_EQ(PX_IP_NR_ROI_control_get(image.h, PX_NRA_CONTROL_X, &v), 0);
    EXPECT_EQ(v, 0);

    PXNRA m = shape_mask(PX_NRA_SHAPE_RECTANGLE, {{0, 0}, {2, 2}});
    ASSERT_EQ(PX_IP_NR_ROI_mask_associate(image.h, &m, 1), 0);
    struct Row {
        int32_t type;
        int64_t value;
        int32_t get_type;
        int32_t expected;
    };
    // The packed position holds y in the upper 16 bits and x in the lower 16: 0x00050003 is x 3, y
    // 5. Setting x or y by itself takes a plain signed number, so -4 comes back as -4.
    const Row rows[] = {
        {PX_NRA_CONTROL_POSITION, 0x00050003, PX_NRA_CONTROL_X, 3},
        {PX_NRA_CONTROL_POSITION, 0x00050003, PX_NRA_CONTROL_Y, 5},
        {PX_NRA_CONTROL_POSITION, 0x00050003, PX_NRA_CONTROL_POSITION, 0x00050003},
        {PX_NRA_CONTROL_X, -4, PX_NRA_CONTROL_X, -4},
        {PX_NRA_CONTROL_Y, 12, PX_NRA_CONTROL_Y, 12},
        {PX_NRA_CONTROL_FLAG, 0, PX_NRA_CONTROL_FLAG, 0},
        {PX_NRA_CONTROL_FLAG, 1, PX_NRA_CONTROL_VALID, 1},
    };
    // The rows work on one attached record in sequence, so a value set by one row is still there
    // for the next; the flag is switched off and then on again by the last two.
    for (const Row& r : rows) {
        EXPECT_EQ(PX_IP_NR_ROI_control_set(image.h, r.type, r.value), 0);
        int32_t got = -1;
        EXPECT_EQ(PX_IP_NR_ROI_control_get(image.h, r.get_type, &got), 0);
        EXPECT_EQ(got, r.expected) << "set " << r.type << " get " << r.get_type;
    }
    // The mask control writes a whole handle, so it needs a handle variable; the int32 used for
    // the other controls would be too small on a 64-bit platform.
    HIORRA mask = nullptr;
    EXPECT_EQ(PX_IP_NR_ROI_control_get(image.h, PX_NRA_CONTROL_MASK, &mask), 0);
    EXPECT_EQ(mask, m.mask);
    EXPECT_NE(PX_IP_NR_ROI_control_set(image.h, 9, 0), 0);
    // One past the highest control type, the nearest value that has to be refused.
    EXPECT_NE(PX_IP_NR_ROI_control_get(image.h, 5 + 1, &v), 0);

    // Unassociate hands the mask back to the caller, who deletes it.
    EXPECT_EQ(PX_IP_NR_ROI_mask_unassociate(image.h), 0);
    EXPECT_EQ(PX_IP_NR_ROI_control_get(image.h, PX_NRA_CONTROL_VALID, &v), 0);
    EXPECT_EQ(v, 0);
    // Detaching comes before deleting, so the image never refers to a mask that no longer exists.
    // The record m still holds the handle, and the delete clears it.
    EXPECT_EQ(PX_IP_NR_ROI_mask_delete(&m), 0);
    EXPECT_EQ(m.mask, nullptr);
}

TEST(NRARegions, ErodeAndDilateAgreeWithImageMagick) {
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    temp_dir dir;
    const std::vector<std::vector<PXNRAPoint>> shapes = {
        {{0, 0}, {14, 9}},                           // rectangle
        {{0, 0}, {20, 13}},                          // ellipse
        {{4, 0}, {12, 3}, {5, 14}, {0, 8}, {9, 6}},  // polygon: count, then vertices
    };
    const int32_t kinds[] = {PX_NRA_SHAPE_RECTANGLE, PX_NRA_SHAPE_ELLIPSE, PX_NRA_SHAPE_POLYGON};
    for (int s = 0; s < 3; ++s) {
        const std::vector<PXNRAPoint>& points = shapes[static_cast<std::size_t>(s)];
        for (int64_t n : {1, 2}) {
            for (bool grow : {false, true}) {
                PXNRA m = shape_mask(kinds[s], points);
                const int64_t w = page_dib(m.mask)->WidthGet(), h = page_dib(m.mask)->HeightGet();
                std::vector<uint32_t> grey;
                // Inside becomes 255 and outside 0, so the tool's grey-level morphology acts as a
                // two-valued one.
                for (uint8_t b : mask_pixels(m.mask)) grey.push_back(b ? 255 : 0);
                const std::string in = dir.file("in.pgm"), out = dir.file("out.pgm");
                model_test::write_text(in, model_test::plain_pgm(w, h, 255, grey));
                // Saved first because the operation moves the record's origin: out by n when
                // growing, in by n when shrinking.
                const int64_t x0 = m.x, y0 = m.y;
                std::string kernel;
                if (grow) {
                    // The square without its corners, on a canvas grown by n on every side.
                    const int64_t side = 2 * n + 1;
                    kernel = std::to_string(side) + "x" + std::to_string(side) + ":";
                    for (int64_t k = 0; k < side * side; ++k) {
                        const bool corner = (k == 0 || k == side - 1 || k == side * (side - 1) || k == side * side - 1);
                        kernel += (k ? "," : "") + std::string(corner ? "0" : "1");
                    }
                    ASSERT_EQ(PX_IP_NR_ROI_mask_dilate(&m, n), 0);
                    // The black border gives the tool room to spread into; without it the output
                    // would keep the old size and lose what grows past the edge.
                    ASSERT_TRUE(run("convert " + in + " -bordercolor black -border " + std::to_string(n) +
                                    " -morphology Dilate '" + kernel + "' -depth 8 " + out));
                    EXPECT_EQ(m.x, x0 - n);
                    EXPECT_EQ(m.y, y0 - n);
                } else {
                    ASSERT_EQ(PX_IP_NR_ROI_mask_erode(&m, n), 0);
                    // Shrinking cuts n pixels from each side, so a 15 by 10 mask with n = 2 is
                    // compared with the crop 11x6+2+2. The pixels kept are at least n from the
                    // edge, so how the tool treats neighbours beyond the canvas cannot affect
                    // them.
                    const std::string crop = std::to_string(w - 2 * n) + "x" + std::to_string(h - 2 * n) + "+" +
                                             std::to_string(n) + "+" + std::to_string(n);
                    ASSERT_TRUE(run("convert " + in + " -morphology Erode Square:" + std::to_string(n) + " -crop " +
                                    crop + " +repage -depth 8 " + out));
                    EXPECT_EQ(m.x, x0 + n);
                    EXPECT_EQ(m.y, y0 + n);
                }
                // Taken only after the operation, so that the handle released is the one the
                // record holds by then.
                image_ref hold(m.mask);
                const auto expected = pnm_samples(out);
                const auto got = mask_pixels(m.mask);
                // Equal sizes are required before the loop, which indexes both arrays with one
                // counter.
                ASSERT_EQ(got.size(), expected.size()) << "shape " << s << " n " << n << " grow " << grow;
                for (std::size_t k = 0; k < got.size(); ++k) {
                    ASSERT_EQ(got[k] ? 255 : 0, expected[k])
                        << "shape " << s << " n " << n << " grow " << grow << " pixel " << k;
                }
            }
        }
    }
}

TEST(NRARegions, ErodeEdgeCases) {
    PXNRA m = shape_mask(PX_NRA_SHAPE_RECTANGLE, {{0, 0}, {4, 4}});
    ASSERT_EQ(PX_IP_NR_ROI_mask_erode(&m, 2), 0);
    // The 5 by 5 square loses 2 pixels on each side, leaving the single pixel at (2, 2). Another
    // step of 1 would need a width of -1.
    EXPECT_EQ(page_dib(m.mask)->WidthGet(), 1);
    EXPECT_EQ(mask_row(m.mask, 0), (std::vector<int64_t>{4, 1, 1, 1}));
    // Nothing would be left: the call fails and the record keeps its mask.
    const HIORRA before = m.mask;
    EXPECT_NE(PX_IP_NR_ROI_mask_erode(&m, 1), 0);
    EXPECT_EQ(m.mask, before);
    EXPECT_EQ(m.x, 2);
    // A single pixel dilated by 1 is a plus sign.
    ASSERT_EQ(PX_IP_NR_ROI_mask_dilate(&m, 1), 0);
    EXPECT_EQ(m.x, 1);
    const auto px = mask_pixels(m.mask);
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 1, 0, 1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(PX_IP_NR_ROI_mask_delete(&m), 0);
}

TEST(NRARegions, CopyUnderTheMaskEqualsImageMagickCrop) {
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    temp_dir dir;
    const int64_t W = 37, H = 23;
    std::vector<uint8_t> pixels;
    image_ref image(rgb_image(W, H, pixels, 7));
    const std::string src = dir.file("src.ppm");
    model_test::write_text(src, ppm(W, H, pixels));
    struct Case {
        int64_t x, y, w, h;      // mask placement
        int64_t cx, cy, cw, ch;  // the expected crop
    };
    // The expected crop is the overlap of mask rectangle and image. In the second case columns -3
    // to 16 are cut to 0 to 16, 17 wide; in the third, 37 - 30 = 7 columns and 23 - 20 = 3 rows
    // remain.
    const Case cases[] = {
        {4, 5, 10, 6, 4, 5, 10, 6},      // inside
        {-3, 5, 20, 10, 0, 5, 17, 10},   // off the left edge
        {30, 20, 12, 9, 30, 20, 7, 3},   // off the right and bottom
        {-5, -4, 60, 40, 0, 0, 37, 23},  // larger than the image
    };
    for (const Case& c : cases) {
        // Corners are inclusive, hence the - 1. The ellipse shows that the copy takes the whole
        // bounding rectangle and not just the pixels inside the region.
        PXNRA m = shape_mask(PX_NRA_SHAPE_ELLIPSE, {{0, 0}, {c.w - 1, c.h - 1}});
        // The position is changed before the record is attached, so the image receives the mask
        // already in its test place.
        m.x = c.x;
        m.y = c.y;
        ASSERT_EQ(PX_IP_NR_ROI_mask_associate(image.h, &m, 1), 0);
        image_ref copy(ORr_NRA_image_rect_get(image.h));
        ASSERT_NE(copy.h, nullptr);
        EXPECT_EQ(page_dib(copy.h)->WidthGet(), c.cw);
        EXPECT_EQ(page_dib(copy.h)->HeightGet(), c.ch);
        const std::string out = dir.file("crop.ppm");
        ASSERT_TRUE(run("convert " + src + " -crop " + std::to_string(c.cw) + "x" + std::to_string(c.ch) + "+" +
                        std::to_string(c.cx) + "+" + std::to_string(c.cy) + " +repage " + out));
        EXPECT_EQ(image_bytes(copy.h), pnm_samples(out)) << "mask at " << c.x << "," << c.y;
        // Frees the image for the next case's mask before this one is deleted.
        EXPECT_EQ(PX_IP_NR_ROI_mask_unassociate(image.h), 0);
        EXPECT_EQ(PX_IP_NR_ROI_mask_delete(&m), 0);
    }
}

TEST(NRARegions, MergeWritesOnlyUnderTheMask) {
    const int64_t W = 30, H = 20;
    struct Case {
        int64_t x, y;
    };
    // The mask is 13 by 13. The four places lie wholly inside, over the left edge, over the right
    // and bottom edges, and just past the last column, 29.
    for (const Case& c : {Case{5, 3}, Case{-4, 2}, Case{20, 14}, Case{30, 0}}) {
        std::vector<uint8_t> pixels;
        image_ref image(rgb_image(W, H, pixels, 11));
        PXNRA m = polygon({{6, 0}, {12, 12}, {0, 9}});
        m.x = c.x;
        m.y = c.y;
        ASSERT_EQ(PX_IP_NR_ROI_mask_associate(image.h, &m, 1), 0);
        // The mask's pixels are read before the call, so the expected result does not depend on
        // anything the merge does.
        const auto inside = mask_pixels(m.mask);
        const int64_t mw = page_dib(m.mask)->WidthGet(), mh = page_dib(m.mask)->HeightGet();
        // The region-aware pattern with an operation that inverts every sample it is given.
        int32_t calls = 0;
        const int32_t status = NRA_region_call(image.h, [&](HIORRA target) {
            ++calls;
            PXDIB* dib = page_dib(target);
            // Sized from the target and not from W, because the operation receives a copy only as
            // large as the visible part of the mask. At (20, 14) that is 10 by 6 pixels.
            const int64_t n = dib->WidthGet() * 3;
            std::vector<uint8_t> row(static_cast<std::size_t>(n));
            for (int64_t r = 0; r < dib->HeightGet(); ++r) {
                dib->RowSegmentGet(0, r, dib->WidthGet(), row.data(), n, PX_PIXEL_UNPACKED);
                for (auto& b : row) b = static_cast<uint8_t>(255 - b);
                dib->RowSegmentSet(0, r, dib->WidthGet(), row.data(), n, PX_PIXEL_UNPACKED);
            }
            // Success must be reported as 0, otherwise the copy is dropped without being merged.
            return 0;
        });
        EXPECT_EQ(status, 0);
        // A mask that starts at or beyond the right edge reaches nothing: the operation never runs
        // on the whole image instead.
        EXPECT_EQ(calls, c.x >= W ? 0 : 1);
        const auto after = image_bytes(image.h);
        for (int64_t y = 0; y < H; ++y) {
            for (int64_t x = 0; x < W; ++x) {
                // Maps an image pixel to its mask pixel. With the mask at (-4, 2), image pixel (0,
                // 2) is judged by mask pixel (4, 0). The range checks come first in the condition,
                // so the lookup never leaves the array.
                const int64_t mx = x - c.x, my = y - c.y;
                const bool in = mx >= 0 && my >= 0 && mx < mw && my < mh && inside[my * mw + mx];
                for (int k = 0; k < 3; ++k) {
                    const std::size_t i = static_cast<std::size_t>((y * W + x) * 3 + k);
                    ASSERT_EQ(after[i], in ? 255 - pixels[i] : pixels[i])
                        << c.x << "," << c.y << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(NRARegions, RegionOutsideTheImageLeavesItUntouched) {
    std::vector<uint8_t> pixels;
    image_ref image(rgb_image(16, 16, pixels, 5));
    PXNRA m = shape_mask(PX_NRA_SHAPE_RECTANGLE, {{0, 0}, {4, 4}});
    // The mask is 5 wide, so it covers columns -40 to -36 and none of the image.
    m.x = -40;
    m.y = 3;
    ASSERT_EQ(PX_IP_NR_ROI_mask_associate(image.h, &m, 1), 0);
    KR_error_clear();
    EXPECT_EQ(ORr_NRA_image_rect_get(image.h), nullptr);
    // The refused copy above is a recorded failure; it is cleared so that the region call starts
    // with an empty stack.
    KR_error_clear();
    bool ran = false;
    EXPECT_EQ(NRA_region_call(image.h,
                              [&](HIORRA) {
                                  ran = true;
                                  return 0;
                              }),
              0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(image_bytes(image.h), pixels);
    // With the flag off the operation works on the whole image.
    EXPECT_EQ(PX_IP_NR_ROI_control_set(image.h, PX_NRA_CONTROL_FLAG, 0), 0);
    EXPECT_EQ(NRA_region_call(image.h,
                              [&](HIORRA target) {
                                  // Compares handles, so the flag is set only if the operation got
                                  // the image itself and not a copy.
                                  ran = target == image.h;
                                  return 0;
                              }),
              0);
    EXPECT_TRUE(ran);
}

}  // namespace
