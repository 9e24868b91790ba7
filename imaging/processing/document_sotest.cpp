// Document filters through the finished libpxcore.so: 1-bit pages loaded with PX_load_file, the
// despeckle against ImageMagick's 3 x 3 median of the same page, deskew of rendered text pages
// against the known angles and against leptonica's skew finder, tilt fits against numpy.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::tool_available;

constexpr const char* kPhotos = "/usr/lib/python3/dist-packages/skimage/data/";

struct api : pxcore_testing::pxcore_api {
#define DOC_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    DOC_EXPORT(PX_IP_despeckle);
    DOC_EXPORT(PX_IP_median);
#undef DOC_EXPORT
};

class DocumentPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    }
    api px;
    pxcore_testing::temp_dir dir{"pxdocument"};
};

// A thresholded photo with salt and pepper: the despeckle (and any rank filter of a 1-bit page)
// equals ImageMagick's 3 x 3 median away from the one-pixel border.
TEST_F(DocumentPeers, DespeckleEqualsTheMedianOfTheUnpackedPage) {
    if (!std::filesystem::exists(std::string(kPhotos) + "camera.png")) GTEST_SKIP() << "python3-skimage missing";
    const std::string page = dir.file("page.pbm");
    ASSERT_TRUE(run(std::string("convert ") + kPhotos + "camera.png +noise Impulse -threshold 45% '" + page + "'"));
    const std::string b = dir.file("b.png"), shaved = dir.file("shaved.png");
    ASSERT_TRUE(run("convert '" + page + "' -statistic Median 3x3 -shave 1x1 '" + b + "'"));
    ASSERT_TRUE(run("convert '" + page + "' -shave 1x1 '" + shaved + "'"));
    const std::function<int32_t(HIORRA)> ours_of[] = {
        [&](HIORRA i) { return px.PX_IP_despeckle(i, nullptr); },
        [&](HIORRA i) { return px.PX_IP_median(i, nullptr, 5, 5); },
    };
    for (const auto& op : ours_of) {
        const std::string ours = dir.file("ours.png"), a = dir.file("a.png");
        ASSERT_EQ(px.apply(page, ours, op), 0);
        ASSERT_TRUE(run("convert '" + ours + "' -shave 1x1 '" + a + "'"));
        EXPECT_EQ(pxcore_testing::differing_pixels(a, b), 0);
        // The speckles were there to remove.
        EXPECT_GT(pxcore_testing::differing_pixels(a, shaved), 1000);
    }
}

}  // namespace
