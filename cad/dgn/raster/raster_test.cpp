#include <gtest/gtest.h>

#include "raster/raster_classes.h"
#include "testing/dgn_test_host.h"

namespace {
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
}  // namespace

TEST(RasterAttachment, Placeholder) { SUCCEED(); }
