// The grey chain's windows: where a window of a given center and width starts and ends, and the
// 8-bit tables it gives, by polarity, signedness, rescale and padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "med_grey.h"
#include "med_testing.h"

namespace {

using med_test::Bound;

class GreyChain : public Bound {};

TEST_F(GreyChain, WindowBoundsAndWindowsFromRanges) {
    const struct {
        int64_t center, width, first, last;
    } kBounds[] =  // odd widths reach one value further down
        {{10, 3, 8, 11}, {10, 4, 8, 11}, {128, 256, 0, 255}, {0, 1, -1, 0}, {-100, 201, -201, 0}};
    for (const auto& b : kBounds) {
        int64_t first = 0, last = 0;
        med::med_window_bounds(b.center, b.width, &first, &last);
        EXPECT_EQ(first, b.first) << b.center << " " << b.width;
        EXPECT_EQ(last, b.last) << b.center << " " << b.width;
    }
    const struct {
        int64_t lo, hi, center, width;
    } kRanges[] = {{0, 255, 128, 256}, {0, 254, 127, 255}, {-2000, 2000, 0, 4001}, {7, 7, 7, 1}};
    for (const auto& r : kRanges) {
        const med::med_voi_window w = med::med_window_from_min_max(r.lo, r.hi);
        EXPECT_EQ(w.center, r.center) << r.lo << " " << r.hi;
        EXPECT_EQ(w.width, r.width) << r.lo << " " << r.hi;
    }
}

TEST_F(GreyChain, TablesByPolarityRescaleSignAndPadding) {
    struct row {
        const char* what;
        med::med_chain chain;
        // (input value, entry) pairs the table must hold
        std::vector<std::pair<int64_t, int>> entries;
    };
    const row kRows[] = {
        {"identity window", {1, 0, 128, 256, 1, false, false, false, 0, 0}, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {"inverted", {1, 0, 128, 256, 1, false, true, false, 0, 0}, {{0, 255}, {255, 0}, {100, 155}}},
        // A width below 1 is 1, whose window is the two values center - 1 and center.
        {"width 0", {1, 0, 100, 0, 1, false, false, false, 0, 0}, {{98, 0}, {99, 0}, {100, 128}, {101, 255}}},
        {"width -5", {1, 0, 100, -5, 1, false, false, false, 0, 0}, {{99, 0}, {100, 128}, {101, 255}}},
        // The rescale turns -1024 into 0, the window's start.
        {"rescaled", {1, -1024, 128, 256, 1, false, false, false, 0, 0}, {{1024, 0}, {1024 + 255, 255}}},
        {"signed", {1, 0, 0, 256, 1, true, false, false, 0, 0}, {{-128, 0}, {-1, 127}, {127, 255}}},
        {"padding", {1, 0, 128, 256, 1, false, false, true, 17, 64}, {{17, 64}, {18, 18}}},
        // A gamma of 2 darkens the middle.
        {"gamma", {1, 0, 128, 256, 2.0, false, false, false, 0, 0}, {{0, 0}, {128, 64}, {255, 255}}},
    };
    for (const row& r : kRows) {
        SCOPED_TRACE(r.what);
        const uint32_t n = r.chain.is_signed ? 256 : 4096;
        std::vector<uint8_t> table(n, 0xAA);
        ASSERT_EQ(med::med_lut_build(r.chain, n, 8, table.data()), 0);
        for (const auto& [value, entry] : r.entries)
            EXPECT_EQ(int{table[static_cast<uint64_t>(value) & (n - 1)]}, entry) << value;
    }
}

}  // namespace
