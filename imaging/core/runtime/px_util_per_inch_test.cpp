// A resolution in another unit as pixels per inch in hundredths, as a block that always names
// inches writes it.
#include <gtest/gtest.h>

#include <cstdint>

#include "px_util.h"

namespace {

TEST(Util, ResolutionPerInchRational) {
    struct case_row {
        uint32_t numerator, denominator;
        int32_t unit;
        bool converted;
        uint32_t per_inch;  // over 100
    };
    const case_row rows[] = {
        {11811, 1, 4, true, 2999994},  // 11811 per cm
        {11811, 100, 4, true, 30000},  // 118.11 per cm: 300 per inch
        {11811, 1, 2, true, 30000},    // per metre
        {3000, 1, 5, true, 30000},     // per ten inches
        {1181, 1, 6, true, 29997},     // per ten centimetres
        {1, 1000, 2, true, 1},         // never below 1/100
        {300, 1, 3, false, 0},         // inches already
        {300, 1, 1, false, 0},         // no unit
        {0, 1, 4, false, 0},
        {300, 0, 4, false, 0},
    };
    for (const case_row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.numerator << "/" << r.denominator << " unit " << r.unit);
        uint32_t n = 7, d = 7;
        EXPECT_EQ(ORr_resolution_per_inch_rational(r.numerator, r.denominator, r.unit, &n, &d), r.converted);
        EXPECT_EQ(n, r.converted ? r.per_inch : 7u);
        EXPECT_EQ(d, r.converted ? 100u : 7u);
    }
}

}  // namespace
