// Saving an image laid out for display: the image rectangle of display group 0 picks the part
// PX_save_file writes. Checked against ImageMagick's crop of its built-in pictures, as an outside
// program reaches the library.
#include <pxcore/pxcore.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "dspl_save_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(DsplSave, GroupZerosImageRectangleIsTheSavedPart) {
    pxcore_testing::pxcore_api api;
    ASSERT_NE(api.lib.handle, nullptr) << dlerror();
    const auto layout_set = api.lib.get<decltype(PX_dspl_layout_set)>("PX_dspl_layout_set");
    ASSERT_NE(layout_set, nullptr);
    struct row {
        const char* picture;
        PXDsplRect part;     // empty: no layout set
        const char* crop;    // ImageMagick's geometry of the expected picture, empty for the whole
        const char* suffix;  // format by the file name
    };
    const std::vector<row> rows = {
        {"rose", {10, 5, 40, 30}, "40x30+10+5", "png"},
        {"rose", {10, 5, 40, 30}, "40x30+10+5", "tif"},
        {"rose", {50, 20, 100, 100}, "20x26+50+20", "png"},  // overlapping: clipped to the image
        {"rose", {0, 0, 0, 0}, "", "png"},
        {"rose", {0, 0, 0, 0}, "", "tif"},
        {"logo", {100, 80, 321, 203}, "321x203+100+80", "png"},
        {"logo", {0, 1, 640, 479}, "640x479+0+1", "tif"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.picture) + " " + r.crop + " " + r.suffix);
        const std::string source = scratch(std::string(r.picture) + ".png");
        ASSERT_TRUE(pxcore_testing::run("convert " + std::string(r.picture) + ": " + source));
        const std::string saved = scratch(std::string("saved.") + r.suffix);
        const std::string expected = scratch("expected.png");
        const std::string crop = *r.crop ? std::string(" -crop ") + r.crop + " +repage" : std::string();
        ASSERT_TRUE(pxcore_testing::run("convert " + std::string(r.picture) + ":" + crop + " " + expected));
        const int32_t status = api.apply(source, saved, [&](HIORRA image) {
            if (r.part.width == 0) return 0;
            return layout_set(image, 0, 0x01, &r.part, nullptr, nullptr, 0, 0, 0, 0);
        });
        ASSERT_EQ(status, 0);
        EXPECT_EQ(pxcore_testing::output_of("identify -format '%wx%h' " + saved),
                  pxcore_testing::output_of("identify -format '%wx%h' " + expected));
        EXPECT_EQ(pxcore_testing::differing_pixels(saved, expected), 0);
        for (const std::string& f : {source, saved, expected}) std::remove(f.c_str());
    }
}
