// The image, pixel-access and bitmap-exchange exports as a caller of libpxcore.so sees them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "runtime/shared_library_testing.h"
#include <pxcore/pxcore.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string& kLibrary = pxcore_testing::kLibraryPath;
using library = pxcore_testing::shared_library;

// decltype takes the signature from the public header without linking to the function. The local
// pointer then hides the global name, so the calls below go through the symbol looked up in the
// loaded library.
#define RESOLVE(lib, name) auto* name = (lib).get<decltype(::name)>(#name)

TEST(SharedLibraryImage, CreateExportImportAndRefuseDeadHandles) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    RESOLVE(lib, PX_image_create_DIB_ex);
    RESOLVE(lib, PX_image_is_valid);
    RESOLVE(lib, PX_image_delete);
    RESOLVE(lib, PX_image_duplicate);
    RESOLVE(lib, PX_image_dimensions_get);
    RESOLVE(lib, PX_DIB_pixel_set);
    RESOLVE(lib, PX_DIB_pixel_get);
    RESOLVE(lib, PX_DIB_flood_fill);
    RESOLVE(lib, PX_image_DIB_export_size_calc);
    RESOLVE(lib, PX_image_DIB_export);
    RESOLVE(lib, PX_image_DIB_import);
    RESOLVE(lib, PX_err_record_get);
    RESOLVE(lib, ORb_image_alloc);
    // Stops here if a symbol was not found, before a null pointer could be called.
    ASSERT_TRUE(PX_image_create_DIB_ex && PX_image_is_valid && PX_image_delete && PX_image_duplicate &&
                PX_image_dimensions_get && PX_DIB_pixel_set && PX_DIB_pixel_get && PX_DIB_flood_fill &&
                PX_image_DIB_export_size_calc && PX_image_DIB_export && PX_image_DIB_import && PX_err_record_get &&
                ORb_image_alloc);

    HIORRA image = nullptr;
    ASSERT_EQ(PX_image_create_DIB_ex(4, 3, 24, 0, nullptr, 0, &image), 0);
    ASSERT_EQ(PX_image_is_valid(image), 1);
    // Pixels travel as blue, green, red by default.
    const uint8_t bgr[3] = {1, 2, 3};
    ASSERT_EQ(PX_DIB_pixel_set(image, 2, 1, bgr), 0);
    const uint8_t fill[3] = {9, 9, 9};  // the image's own layout
    // The fill starts in a corner and must flow round the differing pixel at (2, 1); the read of
    // (3, 2) further down proves that it got to the far corner.
    ASSERT_EQ(PX_DIB_flood_fill(image, 0, 0, fill, nullptr), 0);

    int64_t size = 0;
    ASSERT_EQ(PX_image_DIB_export_size_calc(image, &size, nullptr), 0);
    // A 40-byte header and three rows of 4 * 3 = 12 bytes, which are already a multiple of four
    // and need no padding.
    ASSERT_EQ(size, 40 + 3 * 12);
    std::vector<uint8_t> block(static_cast<std::size_t>(size));
    ASSERT_EQ(PX_image_DIB_export(image, block.data(), size, nullptr), 0);
    HIORRA back = nullptr;
    ASSERT_EQ(PX_image_DIB_import(block.data(), size, &back), 0);
    uint8_t got[3] = {};
    ASSERT_EQ(PX_DIB_pixel_get(back, 2, 1, got), 0);
    // The pixel set before the export must come back unchanged, so export and import have to agree
    // on row order and channel order.
    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(bgr, bgr + 3));
    ASSERT_EQ(PX_DIB_pixel_get(back, 3, 2, got), 0);
    EXPECT_EQ(got[0], 9);
    EXPECT_EQ(PX_image_delete(back), 0);

    // A deleted handle is refused with -3060, never read through.
    EXPECT_EQ(PX_image_delete(image), 0);
    EXPECT_EQ(PX_image_is_valid(image), 0);
    // The result is the error count: the refused second delete leaves one record, whose code is
    // read next.
    EXPECT_EQ(PX_image_delete(image), 1);
    int64_t code = 0;
    EXPECT_EQ(PX_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(code, -3060);
    int64_t width = -1;
    // This export keeps the stack: its count includes the delete's record.
    EXPECT_EQ(PX_image_dimensions_get(image, &width, nullptr, nullptr), 2);
    // A refused call leaves its output untouched.
    EXPECT_EQ(width, -1);
    HIORRA copy = nullptr;
    EXPECT_NE(PX_image_duplicate(image, &copy), 0);
    EXPECT_EQ(copy, nullptr);
    // Null has its own code, distinct from the one for a handle that is no longer live.
    EXPECT_EQ(PX_image_duplicate(nullptr, &copy), -3380);

    // A block that claims more rows than it holds.
    block.resize(60);
    // After the cut, 20 of the 36 pixel bytes remain behind the header. The import must fail and
    // hand out no image.
    HIORRA hostile = nullptr;
    EXPECT_NE(PX_image_DIB_import(block.data(), static_cast<int64_t>(block.size()), &hostile), 0);
    EXPECT_EQ(hostile, nullptr);
    EXPECT_EQ(ORb_image_alloc(), -403);
}

}  // namespace
