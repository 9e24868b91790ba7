// The DGN units formatter's fixed settings, against the kit's own decimal formatting.

#include <gtest/gtest.h>

#include <cmath>

#include "database/units_formatter.h"
#include "tables/cm_color.h"

namespace {

TEST(DgUnitsFormatter, FixedPrecisionAndZeroSuppression) {
    const OdDgUnitsFormatterImpl formatter;
    struct Linear {
        double value;
        const char16_t* text;
    };
    const Linear lengths[] = {
        {1.0, u"1"}, {0.5, u"0.5"}, {2.123456, u"2.1235"}, {-3.10001, u"-3.1"}, {-0.00001, u"0"}, {1250.0, u"1250"},
    };
    for (const Linear& l : lengths) EXPECT_EQ(formatter.formatLinear(l.value), OdString(l.text)) << l.value;
    const double pi = std::acos(-1.0);
    EXPECT_EQ(formatter.formatAngle(pi / 2), OdString(u"90"));
    EXPECT_EQ(formatter.formatAngle(pi / 180 * 45.6), OdString(u"46"));  // whole degrees
    EXPECT_DOUBLE_EQ(formatter.parseLinear(OdString(u" 2.5 ")), 2.5);
    EXPECT_NEAR(formatter.parseAngle(OdString(u"90")), pi / 2, 1e-12);
    EXPECT_THROW(formatter.parseLinear(OdString(u"2.5 m")), OdError);
    // Colours have no text form: every text, quoted or not, reads as the default DGN colour.
    const OdDgCmColor plain;
    for (const char16_t* text : {u"\"red\"", u"red", u"", u"\"255,0,0\""}) {
        const OdSharedPtr<OdCmColorBase> color = formatter.parseColor(OdString(text));
        const auto* dgn = dynamic_cast<const OdDgCmColor*>(color.get());
        ASSERT_NE(dgn, nullptr);
        EXPECT_EQ(dgn->colorMethod(), plain.colorMethod());
        EXPECT_EQ(dgn->color(), plain.color());
    }
}

}  // namespace
