// The raster steps of the camera RAW colour processing on small pages: black tables kept or
// averaged, zero samples, white levels that do not lie above the black, line doubling, patterns
// that cannot be interpolated, and the cases that leave the page alone.
#include "dcraw_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/page_testing.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

using page_test::image_ref;

// Each test fills a processing record by hand, wraps a small one-channel mosaic in a page and runs
// DCRaw_processing_apply on it, which works in place. The results are then read back from the same
// page. The record is released by its holder's destructor, so a failed ASSERT that leaves the test
// early still frees it. Expected values sit at sites whose own filter colour is the channel being
// read, so they test the black, white and table steps and not the interpolation.
struct record_ref {
    DCRaw_processing* r = DCRaw_processing_create(104);
    ~record_ref() { DCRaw_processing_delete(r); }
};

// An RGGB record of a camera with white 4095, the sizes reported, no colour conversion.
void bayer(DCRaw_processing* r) {
    // Any nonzero size serves here: the pages are larger than 1 x 1 and are still processed,
    // whereas zero makes apply return without touching the page.
    r->image_width = r->image_height = 1;
    r->cfa_rows = r->cfa_columns = 2;
    r->cfa_count = 4;
    // Row by row: site (x, y) takes entry (y % 2) * 2 + x % 2, so (1, 1) gives entry 3, code 2,
    // which is read back as channel 2.
    const uint8_t codes[4] = {0, 1, 1, 2};
    std::memcpy(r->cfa_pattern, codes, 4);
    r->white_level = 4095;
}

// The number of levels may differ from rows * columns; the averaging test relies on this with one
// level for a 2 x 2 table.
void black_table(DCRaw_processing* r, int64_t rows, int64_t columns, std::vector<int16_t> levels) {
    r->black_rows = rows;
    r->black_columns = columns;
    r->black_level = static_cast<int16_t*>(KR_MEMM_ALLOC(r->tag, levels.size() * sizeof(int16_t)));
    std::memcpy(r->black_level, levels.data(), levels.size() * sizeof(int16_t));
    r->black_count = static_cast<int64_t>(levels.size());
}

// Values are in row order and must number w * h. They are stored as 16-bit words in host order,
// with 12 passed as the bit depth.
HIORRA mosaic(int64_t w, int64_t h, const std::vector<uint16_t>& values) {
    std::vector<uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return page_test::page_from_samples(w, h, PX_COLORSPACE_GY, 1, bytes, 12);
}

// Valid for 16-bit pages with interleaved channels only, and c must be below the channel count, or
// the index runs into the next pixel.
uint16_t sample(HIORRA image, int64_t x, int64_t y, int64_t c) {
    PXDIB* dib = page_dib(image);
    return static_cast<const uint16_t*>(dib->RowPtrGet(y))[x * dib->ChannelCount() + c];
}

// Rounds to nearest for v at or above black: (1000, 40, 4085) gives 15401.13 + 0.5, truncated to
// 15401.
double scaled(double v, double black, double white_black) {
    return std::trunc((v - black) * 65535.0 / white_black + 0.5);
}

TEST(DCRawProcessing, BlackTablesKeptOrAveraged) {
    struct row {
        const char* what;
        int64_t rows, columns;
        std::vector<int16_t> levels;
        // The first is subtracted from the sample, the second from the white level. They differ
        // only when the table is kept per site; an averaged table gives one mean for both.
        double black_at_blue, black_of_scale;
    };
    // The blue site (1, 1) is position 3 of the 2 x 2 pattern; the scale takes entry 0.
    const row rows[] = {
        {"2 x 2 kept", 2, 2, {10, 20, 30, 40}, 40, 10},
        {"1 x 2 averaged", 1, 2, {10, 30}, 20, 20},
        {"2 x 2 with one entry: the mean", 2, 2, {12}, 12, 12},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        record_ref rec;
        bayer(rec.r);
        black_table(rec.r, t.rows, t.columns, t.levels);
        image_ref page{mosaic(4, 4, std::vector<uint16_t>(16, 1000))};
        ASSERT_EQ(DCRaw_processing_apply(page.h, rec.r, 104), 0);
        // Must hold before channel 2 is read below.
        ASSERT_EQ(page_dib(page.h)->ChannelCount(), 3);
        EXPECT_EQ(sample(page.h, 1, 1, 2), scaled(1000, t.black_at_blue, 4095 - t.black_of_scale));
    }
}

TEST(DCRawProcessing, ZeroSamplesStayZero) {
    record_ref rec;
    bayer(rec.r);
    black_table(rec.r, 1, 1, {100});
    // A linearisation table that lifts every value by 500: a 0 would become 500 through it.
    rec.r->linearization_count = 4096;
    rec.r->linearization = static_cast<uint16_t*>(KR_MEMM_ALLOC(rec.r->tag, 4096 * sizeof(uint16_t)));
    // One entry for each 12-bit value; the clamp keeps the lifted values within the white level.
    for (int i = 0; i < 4096; ++i) rec.r->linearization[i] = static_cast<uint16_t>(std::min(i + 500, 4095));
    std::vector<uint16_t> values(16, 2000);
    values[5] = 0;  // the blue site (1, 1)
    image_ref page{mosaic(4, 4, values)};
    ASSERT_EQ(DCRaw_processing_apply(page.h, rec.r, 104), 0);
    // Had the zero gone through the table it would be 500, and after black and scaling 6562.
    EXPECT_EQ(sample(page.h, 1, 1, 2), 0);
    // Site (2, 2) is red: 2000 becomes 2500 through the table, then 2400 * 65535 / 3995 rounds to
    // 39370.
    EXPECT_EQ(sample(page.h, 2, 2, 0), scaled(2500, 100, 3995));
}

TEST(DCRawProcessing, WhiteNotAboveBlackSkipsTheScaling) {
    record_ref rec;
    bayer(rec.r);
    // White minus black is -50 here, which gives no usable divisor for the scale.
    rec.r->white_level = 50;
    black_table(rec.r, 1, 1, {100});
    image_ref page{mosaic(4, 4, std::vector<uint16_t>(16, 700))};
    // Empties the error state first, so that the check after the call can only see what this call
    // recorded.
    KR_error_clear();
    EXPECT_EQ(DCRaw_processing_apply(page.h, rec.r, 104), 0);
    EXPECT_EQ(KR_err_error_check(1), 1);  // the warning says why
    EXPECT_EQ(sample(page.h, 1, 1, 2), 700);
    KR_error_clear();
}

TEST(DCRawProcessing, WideImagesAreLineDoubled) {
    // The ratios are 2.67, exactly 2 and 1. Only the first is doubled, so a width of just twice
    // the height must stay as it is.
    const std::pair<int64_t, int64_t> sizes[] = {{8, 3}, {6, 3}, {4, 4}};
    const int64_t heights[] = {6, 3, 4};
    for (int i = 0; i < 3; ++i) {
        record_ref rec;
        bayer(rec.r);
        const auto [w, h] = sizes[i];
        image_ref page{mosaic(w, h, std::vector<uint16_t>(static_cast<size_t>(w * h), 500))};
        ASSERT_EQ(DCRaw_processing_apply(page.h, rec.r, 104), 0);
        EXPECT_EQ(page_dib(page.h)->WidthGet(), w);
        EXPECT_EQ(page_dib(page.h)->HeightGet(), heights[i]) << w << " x " << h;
        // The size function takes the mosaic's size and changes it in place; its height must agree
        // with the page that apply produced.
        int64_t ow = w, oh = h;
        DCRaw_processing_output_size(rec.r, &ow, &oh);
        EXPECT_EQ(oh, heights[i]);
    }
}

TEST(DCRawProcessing, PatternsThatCannotBeInterpolatedAreRefused) {
    struct row {
        int64_t rows, columns;
        int32_t count;
    };
    // 17 and 3 contradict the four cells of a 2 x 2 pattern. 32 does match 4 x 8, so that row
    // shows that a consistent count alone is not enough.
    for (const row& t : {row{2, 2, 17}, row{2, 2, 3}, row{4, 8, 32}}) {
        record_ref rec;
        bayer(rec.r);
        rec.r->cfa_rows = t.rows;
        rec.r->cfa_columns = t.columns;
        rec.r->cfa_count = t.count;
        image_ref page{mosaic(4, 4, std::vector<uint16_t>(16, 500))};
        KR_error_clear();
        EXPECT_NE(DCRaw_processing_apply(page.h, rec.r, 104), 0) << t.count;
        // A refusal must come before the page is changed: still one channel, samples as they were.
        EXPECT_EQ(page_dib(page.h)->ChannelCount(), 1);
        EXPECT_EQ(sample(page.h, 1, 1, 0), 500);
        KR_error_clear();
    }
}

TEST(DCRawProcessing, PagesLeftAlone) {
    // No size reported by the camera reader: nothing is done.
    record_ref rec;
    bayer(rec.r);
    rec.r->image_width = rec.r->image_height = 0;
    image_ref page{mosaic(4, 4, std::vector<uint16_t>(16, 500))};
    EXPECT_EQ(DCRaw_processing_apply(page.h, rec.r, 104), 0);
    EXPECT_EQ(page_dib(page.h)->ChannelCount(), 1);
    // 8-bit RGB comes back unchanged.
    record_ref other;
    // This record has a nonzero size, so it is the kind of page, not the record, that makes apply
    // leave it alone.
    bayer(other.r);
    image_ref rgb{page_test::page_from_samples(2, 2, PX_COLORSPACE_RGB, 3, std::vector<uint8_t>(12, 77))};
    EXPECT_EQ(DCRaw_processing_apply(rgb.h, other.r, 104), 0);
    EXPECT_EQ(page_test::samples_of(rgb.h), std::vector<uint8_t>(12, 77));
}

}  // namespace
