// Starts the library's managers once for the image-model test program, as loading the shared
// library would, with the control items the DIBs read.
#include <gtest/gtest.h>

#include "runtime/gctrl.h"
#include "runtime/lib_startup.h"

namespace {

class model_environment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(iPX_library_startup(), 0);
        // The start-up chain makes the list when it includes the control items; otherwise the
        // tests make it themselves.
        made_items_ = gctrl_init() == 0;
        if (made_items_) {
            ASSERT_EQ(gctrl_defaults_set("/tmp"), 0);
        }
    }
    void TearDown() override {
        if (made_items_) gctrl_done();
        iPX_library_shutdown();
    }

private:
    bool made_items_ = false;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new model_environment);

}  // namespace
