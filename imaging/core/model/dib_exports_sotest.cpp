// The DIB information, look-up table and pixel exports as a caller of libpxcore.so sees them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "runtime/shared_library_testing.h"
#include <pxcore/pxdib.h>

#include <string>

namespace {

const std::string& kLibrary = pxcore_testing::kLibraryPath;
using library = pxcore_testing::shared_library;

TEST(SharedLibraryDIB, InfoRecordLifecycle) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto* create = lib.get<decltype(PX_DIB_info_create)>("PX_DIB_info_create");
    auto* width = lib.get<decltype(PX_DIB_width_get)>("PX_DIB_width_get");
    auto* raster = lib.get<decltype(PX_DIB_info_raster_size_get)>("PX_DIB_info_raster_size_get");
    auto* remove = lib.get<decltype(PX_DIB_info_delete)>("PX_DIB_info_delete");
    auto* lut_create = lib.get<decltype(PX_LUT_create)>("PX_LUT_create");
    auto* lut_valid = lib.get<decltype(PX_LUT_is_valid)>("PX_LUT_is_valid");
    auto* lut_destroy = lib.get<decltype(PX_LUT_destroy)>("PX_LUT_destroy");
    auto* pixel_create = lib.get<decltype(PX_pixel_create)>("PX_pixel_create");
    auto* pixel_delete = lib.get<decltype(PX_pixel_delete)>("PX_pixel_delete");
    ASSERT_TRUE(create && width && raster && remove && lut_create && lut_valid && lut_destroy && pixel_create &&
                pixel_delete);

    PXDIB* dib = nullptr;
    const int64_t depths[1] = {1};
    ASSERT_EQ(create(&dib, 2550, 3300, 3, 1, depths), 0);
    EXPECT_EQ(width(dib), 2550);
    EXPECT_EQ(raster(dib), 320);
    EXPECT_EQ(remove(dib), 0);

    PXLUT* lut = nullptr;
    ASSERT_EQ(lut_create(8, 0, 8, 0, &lut), 0);
    EXPECT_EQ(lut_valid(lut), 1);
    EXPECT_EQ(lut_destroy(lut), 0);
    PXPixel* p = pixel_create(3, 8);
    EXPECT_NE(p, nullptr);
    pixel_delete(p);
}

}  // namespace
