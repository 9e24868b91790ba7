// The I/O exports of the finished libpxcore.so, reached by name as a caller would.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "runtime/shared_library_testing.h"

#include <pxcore/pxcore.h>
#include <pxcore/pxio.h>

#include <string>

namespace {

// A reference to the shared path, not a copy.
const std::string& kLibrary = pxcore_testing::kLibraryPath;
using library = pxcore_testing::shared_library;

// Each function is looked up by its exported name, while decltype takes the signature from the
// public header, so both the export and the declared call are exercised.
TEST(SharedLibraryIO, FilterListAndDetectionThroughTheExports) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto* info_get = lib.get<decltype(PX_fltr_info_get)>("PX_fltr_info_get");
    auto* formatlist_get = lib.get<decltype(PX_fltr_formatlist_get)>("PX_fltr_formatlist_get");
    auto* detect_mem = lib.get<decltype(PX_fltr_detect_mem)>("PX_fltr_detect_mem");
    auto* auto_detect_get = lib.get<decltype(PX_load_auto_detect_get)>("PX_load_auto_detect_get");
    auto* err_count = lib.get<decltype(PX_err_count_get)>("PX_err_count_get");
    auto* comp_check = lib.get<decltype(PX_comm_comp_check)>("PX_comm_comp_check");
    // Checks every pointer before the first call, so a missing export fails the test instead of
    // crashing it.
    ASSERT_TRUE(info_get && formatlist_get && detect_mem && auto_detect_get && err_count && comp_check);

    uint32_t caps = 0;
    char short_name[16], long_name[64], extensions[64];
    ASSERT_EQ(info_get(40, &caps, short_name, sizeof(short_name), long_name, sizeof(long_name), extensions,
                       sizeof(extensions)),
              0);
    EXPECT_EQ(caps, 255u);
    EXPECT_STREQ(short_name, "TIFF");
    EXPECT_STREQ(long_name, "Tagged Image File Format");
    EXPECT_STREQ(extensions, "*.tif;*.tiff");
    // An unknown format is an ordinary answer of 1, with no error recorded, as the next check
    // confirms.
    EXPECT_EQ(info_get(2999, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(err_count(), 0);

    // Starts at 7 so that the 0 below proves detection wrote the result.
    uint32_t format = 7;
    const char bytes[] = "MZ nothing any filter claims";
    EXPECT_EQ(detect_mem(bytes, sizeof(bytes), &format), 0);
    EXPECT_EQ(format, 0u);

    // Detection attaches the components of formats it takes part in: GIF and raw LZW, and DICOM:
    // the built-in formats and those three.
    EXPECT_EQ(comp_check("LZW"), 1);
    EXPECT_EQ(comp_check("MED"), 1);
    int32_t count = 0;
    uint32_t first[2] = {};
    // Capacity 2 against 58 matches shows that count is the full total. It runs after detect_mem
    // because the total includes the formats whose components detection attached.
    ASSERT_EQ(formatlist_get(0, first, 2, &count), 0);
    EXPECT_EQ(count, 58);
    EXPECT_EQ(first[0], 104u);
    EXPECT_EQ(first[1], 108u);

    // Starts at -1, so a 0 can only have been stored by the call.
    int32_t detect_on = -1;
    EXPECT_EQ(auto_detect_get(41, &detect_on), 0);
    EXPECT_EQ(detect_on, 0);  // TXT must be named explicitly
}

}  // namespace
