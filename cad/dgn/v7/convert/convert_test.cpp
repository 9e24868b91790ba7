#include <gtest/gtest.h>

#include "testing/dgn_test_host.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
    return RUN_ALL_TESTS();
}
