#include <gtest/gtest.h>

#include "../linkages/fill_pattern_linkages.h"
#include "testing/dgn_test_host.h"
#include "gradient_color.h"
#include "gradient_triangulator.h"

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

TEST(GradientColor, NullLinkageIsWhite) {
    const OdCmEntityColor c = dgn::gradientColorAt(nullptr, OdGePoint2d(0.5, 0.5));
    EXPECT_TRUE(c.isByColor());
    EXPECT_EQ(c.red(), 255);
}
}  // namespace
