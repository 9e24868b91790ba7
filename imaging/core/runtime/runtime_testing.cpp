// Starts the library's managers once for a unit-test program, as loading the shared library
// would, on the main thread (which thereby becomes the start-up thread).
#include <gtest/gtest.h>

#include "lib_startup.h"

namespace {

class runtime_environment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(iPX_library_startup(), 0); }
    void TearDown() override { iPX_library_shutdown(); }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new runtime_environment);

}  // namespace
