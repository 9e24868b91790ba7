// JPEG files loaded by the finished libpxcore.so through its load export, as a caller does: size,
// colour space, resolution and pixels against djpeg and ImageMagick.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "jpeg_test_files.h"
#include "runtime/shared_library_testing.h"

// See load_save_sotest.cpp: the sanitizer's TLS interception can crash at exit in programs that
// open the library.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

#define PX_GET(lib, name) auto* name = (lib).get<decltype(::name)>(#name)

std::string output_of(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
    return text;
}

TEST(JfifLibraryLoad, PeerFilesThroughTheLoadExport) {
    if (!jpeg_test::tools_present() || !jpeg_test::tool_present("/usr/bin/convert")) GTEST_SKIP() << "tools missing";
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_image_colorspace_get);
    PX_GET(lib, PX_image_resolution_get);
    PX_GET(lib, PX_image_DIB_raster_pntr_get);
    PX_GET(lib, PX_image_delete);
    ASSERT_TRUE(PX_load_file && PX_image_dimensions_get && PX_image_colorspace_get && PX_image_resolution_get &&
                PX_image_DIB_raster_pntr_get && PX_image_delete);
    jpeg_test::temp_dir dir;
    const std::string src = dir.file("src.ppm");
    ASSERT_TRUE(jpeg_test::run("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal -depth 8 " + src));
    struct file_case {
        const char* make;
        int32_t colorspace;
        int channels;
        uint32_t density;
        int32_t unit;
    };
    const file_case cases[] = {
        {"/usr/bin/convert SRC -sampling-factor 1x1 -units PixelsPerInch -density 72 JPG", PX_COLORSPACE_RGB, 3, 72, 3},
        {"cjpeg -grayscale -outfile JPG SRC", PX_COLORSPACE_GY, 1, 1, 1},
        {"/usr/bin/convert SRC -colorspace CMYK -units PixelsPerCentimeter -density 20 JPG", PX_COLORSPACE_CMYK, 4,
         20, 4},
    };
    int index = 0;
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.make);
        const std::string jpg = dir.file("x" + std::to_string(index++) + ".jpg");
        std::string cmd = c.make;
        cmd.replace(cmd.find("SRC"), 3, src);
        cmd.replace(cmd.find("JPG"), 3, jpg);
        ASSERT_TRUE(jpeg_test::run(cmd));
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(jpg.c_str(), &image), 0);
        int64_t width = 0, height = 0, bits = 0;
        PX_image_dimensions_get(image, &width, &height, &bits);
        EXPECT_EQ(width, 61);
        EXPECT_EQ(height, 45);
        int32_t colorspace = 0;
        PX_image_colorspace_get(image, &colorspace);
        EXPECT_EQ(colorspace, c.colorspace);
        uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
        int32_t unit = 0;
        PX_image_resolution_get(image, &xn, &xd, &yn, &yd, &unit);
        if (c.unit != 1) {
            EXPECT_EQ(xn, c.density);
            EXPECT_EQ(yn, c.density);
            EXPECT_EQ(unit, c.unit);
        }
        std::string theirs;
        if (c.channels == 4) {
            theirs = output_of("/usr/bin/convert " + jpg + " -depth 8 cmyk:- 2>/dev/null");
        } else {
            const std::string pnm = dir.file("x.pnm");
            ASSERT_TRUE(jpeg_test::run("djpeg -pnm -outfile " + pnm + " " + jpg));
            jpeg_test::pnm p;
            ASSERT_TRUE(jpeg_test::read_pnm(pnm, &p));
            theirs.assign(p.pixels.begin(), p.pixels.end());
        }
        ASSERT_EQ(theirs.size(), static_cast<size_t>(61 * 45 * c.channels));
        int worst = 0;
        for (int64_t y = 0; y < 45; ++y) {
            void* row = nullptr;
            ASSERT_EQ(PX_image_DIB_raster_pntr_get(image, y, &row), 0);
            const auto* p = static_cast<const uint8_t*>(row);
            for (int i = 0; i < 61 * c.channels; ++i) {
                worst = std::max(worst, std::abs(int{p[i]} - int{static_cast<uint8_t>(theirs[y * 61 * c.channels + i])}));
            }
        }
        EXPECT_LE(worst, 3);
        PX_image_delete(image);
    }
}

}  // namespace
