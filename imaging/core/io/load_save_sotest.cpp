// The load, save and query exports of the finished libpxcore.so, reached by name as a caller
// would: their frame (cleared stack, error count, output handles) and their failures.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/shared_library_testing.h"

#include <pxcore/pxcore.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The sanitizer runtime of GCC 12 can mistake a dynamic TLS block of the loaded library for an old
// glibc layout when its address happens to fall on a particular offset in a page, and its leak
// checker then crashes at exit after every test passed. Whether it happens depends only on where
// the library lands, so this program, which loads the library, turns that interception off.
// Without a sanitizer the hook is never called.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

const std::string& kLibrary = pxcore_testing::kLibraryPath;
using library = pxcore_testing::shared_library;

#define PX_GET(lib, name) auto* name = (lib).get<decltype(::name)>(#name)

TEST(SharedLibraryLoadSave, FailuresThroughTheExports) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_load_mem);
    PX_GET(lib, PX_page_count_get);
    PX_GET(lib, PX_tile_count_get);
    PX_GET(lib, PX_info_get);
    PX_GET(lib, PX_save_file);
    PX_GET(lib, PX_save_file_size_calc);
    PX_GET(lib, PX_image_create_DIB);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_err_error_get);
    ASSERT_TRUE(PX_load_file && PX_load_mem && PX_page_count_get && PX_tile_count_get && PX_info_get && PX_save_file &&
                PX_save_file_size_calc && PX_image_create_DIB && PX_image_delete && PX_err_error_get);
    auto first_code = [&] {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t line = 0;
        char file[256], text[256];
        PX_err_error_get(0, 0, file, sizeof(file), &line, &code, &v1, &v2, text, sizeof(text));
        return code;
    };

    char folder[] = "/tmp/pxls.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string missing = std::string(folder) + "/missing.pgm";

    HIORRA image = reinterpret_cast<HIORRA>(0x1);
    EXPECT_EQ(PX_load_file(missing.c_str(), &image), 1);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(first_code(), -2030);

    uint32_t count = 7;
    EXPECT_EQ(PX_page_count_get(missing.c_str(), &count), 1);
    EXPECT_EQ(count, 0u);
    uint32_t across = 1, down = 1;
    EXPECT_EQ(PX_tile_count_get(missing.c_str(), 1, &across, &down), 1);
    uint32_t format = 9;
    // Only the format asked: detection alone, which records nothing.
    EXPECT_EQ(PX_info_get(missing.c_str(), &format, nullptr, nullptr), 0);
    EXPECT_EQ(format, 0u);

    const char garbage[] = "nothing any filter would claim as an image";
    EXPECT_EQ(PX_load_mem(garbage, sizeof(garbage), 1, 1, &image), 1);
    EXPECT_EQ(first_code(), -2010);

    HIORRA page = nullptr;
    ASSERT_EQ(PX_image_create_DIB(8, 4, 8, nullptr, 0, &page), 0);
    const std::string unknown = std::string(folder) + "/out.unknownext";
    EXPECT_EQ(PX_save_file(page, unknown.c_str(), 0), 1);
    EXPECT_EQ(first_code(), -2110);
    EXPECT_NE(::access(unknown.c_str(), F_OK), 0);
    int64_t size = -1;
    EXPECT_EQ(PX_save_file_size_calc(page, 0, &size), 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(PX_save_file(nullptr, unknown.c_str(), 0), -3380);
    EXPECT_EQ(PX_image_delete(page), 0);
    ::rmdir(folder);
}

// PNG pages written by ImageMagick, loaded through the exports with load options, against
// netpbm doing the same crop and resample on ImageMagick's own decoding of the same file.
TEST(SharedLibraryLoadSave, PngPagesWithLoadOptionsMatchNetpbm) {
    if (std::system("command -v convert >/dev/null 2>&1 && command -v pamscale >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick or netpbm is not installed";
    }
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_load_rect_set);
    PX_GET(lib, PX_load_size_set);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_image_DIB_raster_pntr_get);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_info_get_ex);
    PX_GET(lib, PX_DIB_info_delete);
    ASSERT_TRUE(PX_load_file && PX_load_rect_set && PX_load_size_set && PX_image_dimensions_get &&
                PX_image_DIB_raster_pntr_get && PX_image_delete && PX_info_get_ex && PX_DIB_info_delete);

    char folder[] = "/tmp/pxls.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    struct png_case {
        const char* make;  // ImageMagick arguments after the size
        const char* name;
        int64_t channels;
    };
    const png_case pngs[] = {{"-seed 3 plasma:red-blue -depth 8 png24:", "rgb.png", 3},
                             {"-seed 5 plasma: -colorspace Gray -depth 8 png:", "grey.png", 1}};
    struct option_case {
        int64_t rect[4];
        int64_t size[2];
        const char* netpbm;
    };
    // Factors of 2 and 1/2, where the load's 16.16 fixed-point column step is exact: rows and
    // columns are then taken exactly as pamscale -nomix takes them (tolerance 0). For other
    // ratios the truncated step can take the column one to the left of pamscale's where
    // i * width / target width is a whole number.
    const option_case options[] = {
        {{0, 0, 0, 0}, {0, 0}, "cat"},
        {{10, 20, 100, 50}, {0, 0}, "pamcut -left 10 -top 20 -width 100 -height 50"},
        {{0, 0, 0, 0}, {58, 40}, "pamscale -nomix -width 58 -height 40"},
        {{4, 6, 50, 30},
         {100, 60},
         "pamcut -left 4 -top 6 -width 50 -height 30 | pamscale -nomix -width 100 -height 60"},
    };
    for (const png_case& png : pngs) {
        const std::string path = dir + "/" + png.name;
        ASSERT_EQ(std::system(("convert -size 116x80 " + std::string(png.make) + "'" + path + "'").c_str()), 0);
        uint32_t format = 0;
        PXDIB* info = nullptr;
        EXPECT_EQ(PX_info_get_ex(path.c_str(), 1, &format, nullptr, &info), 0);
        EXPECT_EQ(format, 33u);
        PX_DIB_info_delete(info);
        for (const option_case& o : options) {
            PX_load_rect_set(o.rect[0], o.rect[1], o.rect[2], o.rect[3]);
            PX_load_size_set(o.size[0], o.size[1]);
            HIORRA image = nullptr;
            ASSERT_EQ(PX_load_file(path.c_str(), &image), 0) << png.name << " " << o.netpbm;
            int64_t width = 0, height = 0, bits = 0;
            PX_image_dimensions_get(image, &width, &height, &bits);
            // The oracle: ImageMagick decodes, netpbm crops and resamples.
            const std::string plain = dir + "/expected.txt";
            const std::string command =
                "convert '" + path + "' pnm:- | " + o.netpbm + " | pnmtoplainpnm > '" + plain + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            FILE* in = std::fopen(plain.c_str(), "r");
            ASSERT_NE(in, nullptr);
            char magic[3] = {};
            long w = 0, h = 0, maxval = 0;
            ASSERT_EQ(std::fscanf(in, "%2s %ld %ld %ld", magic, &w, &h, &maxval), 4);
            EXPECT_EQ(width, w) << o.netpbm;
            EXPECT_EQ(height, h) << o.netpbm;
            const int64_t depth = std::string(magic) == "P3" ? 3 : 1;
            EXPECT_EQ(depth, png.channels) << o.netpbm;
            int64_t mismatches = 0;
            for (int64_t y = 0; y < h && y < height; ++y) {
                void* row = nullptr;
                ASSERT_EQ(PX_image_DIB_raster_pntr_get(image, y, &row), 0);
                for (int64_t i = 0; i < w * depth; ++i) {
                    long v = 0;
                    ASSERT_EQ(std::fscanf(in, "%ld", &v), 1);
                    if (i < width * png.channels && static_cast<const uint8_t*>(row)[i] != v) ++mismatches;
                }
            }
            std::fclose(in);
            EXPECT_EQ(mismatches, 0) << png.name << ": " << o.netpbm;
            PX_image_delete(image);
            ::unlink(plain.c_str());
        }
        ::unlink(path.c_str());
    }
    PX_load_rect_set(0, 0, 0, 0);
    PX_load_size_set(0, 0);
    ::rmdir(folder);
}

}  // namespace
