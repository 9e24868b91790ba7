// The colour exports of the finished libpxcore.so, reached by name as a caller would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "runtime/shared_library_testing.h"
#include <pxcore/pxcore.h>

#include <string>

namespace {

const std::string& kLibrary = pxcore_testing::kLibraryPath;
using library = pxcore_testing::shared_library;

// Each pointer takes its type from the public header through decltype, so a changed signature is
// caught when the calls below compile, and a missing export is caught by the assertion before
// anything is called.
TEST(ColourExports, ReachableByName) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto* is_valid = lib.get<decltype(PX_util_colorspace_is_valid)>("PX_util_colorspace_is_valid");
    auto* extra_count = lib.get<decltype(PX_util_colorspace_extra_count_get)>("PX_util_colorspace_extra_count_get");
    auto* create_spot =
        lib.get<decltype(PX_extra_channel_info_create_spot_channel)>("PX_extra_channel_info_create_spot_channel");
    auto* vendor = lib.get<decltype(PX_extra_channel_info_vendor_ID_get)>("PX_extra_channel_info_vendor_ID_get");
    auto* remove = lib.get<decltype(PX_extra_channel_info_delete)>("PX_extra_channel_info_delete");
    auto* synonyms = lib.get<decltype(PX_colorbooks_synonym_count_get)>("PX_colorbooks_synonym_count_get");
    auto* error_check = lib.get<decltype(PX_error_check)>("PX_error_check");
    ASSERT_TRUE(is_valid && extra_count && create_spot && vendor && remove && synonyms && error_check);

    EXPECT_EQ(is_valid(0x102), 1);
    // The 0x100 flag just accepted with model 2 is refused with model 9, so validity depends on
    // the combination.
    EXPECT_EQ(is_valid(0x109), 0);
    // Five channels in all less the three of RGB (model 1) leave 2 extras.
    EXPECT_EQ(extra_count(0x401, 5), 2);
    PXExtraChannelInfo* info = nullptr;
    ASSERT_EQ(create_spot(7, 99, &info), 0);
    int32_t id = 0;
    EXPECT_EQ(vendor(info, &id), 0);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(remove(info), 0);
    EXPECT_EQ(vendor(info, &id), 1);  // deleted: refused, not read
    // Relies on the refused call just before it, since the earlier calls on info all answered 0.
    EXPECT_EQ(error_check(), 1);
    int64_t count = 0;
    EXPECT_EQ(synonyms(10, &count), 0);
    EXPECT_EQ(count, 9);
}

}  // namespace
