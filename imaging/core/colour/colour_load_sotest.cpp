// Colour management on the load road of the finished libpxcore.so: embedded profiles of PNG and
// JPEG files end up on the loaded page, and files without one are converted from the input
// profile to the working profile, compared with ImageMagick, exiftool and lcms2's transicc.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

#define PX_GET(lib, name) auto* name = (lib).get<decltype(::name)>(#name)

const std::string kGs = "/usr/share/color/icc/ghostscript/";

std::string output_of(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
    return text;
}

std::vector<uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool tools() {
    return pxcore_testing::tool_available("convert") && pxcore_testing::tool_available("exiftool") &&
           pxcore_testing::tool_available("transicc");
}

TEST(ColourLoad, EmbeddedProfilesAndInputConversion) {
    if (!tools()) GTEST_SKIP() << "ImageMagick, exiftool or liblcms2-utils is not installed";
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_gctrl_item_set);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_DIB_row_get);
    PX_GET(lib, PX_cpm_image_embedded_profile_check);
    PX_GET(lib, PX_cpm_image_profile_get);
    PX_GET(lib, PX_cpm_profile_set);
    ASSERT_TRUE(PX_gctrl_item_set && PX_load_file && PX_cpm_image_profile_get && PX_cpm_profile_set);
    pxcore_testing::temp_dir dir("pxcolourload");

    const std::string rgb = kGs + "srgb.icc", cmyk = kGs + "default_cmyk.icc", a98 = kGs + "a98.icc";
    ASSERT_EQ(
        PX_gctrl_item_set("CPM.RGB_PROFILE_PATH", 0x10001, rgb.c_str(), static_cast<int32_t>(rgb.size() + 1), nullptr),
        0);
    ASSERT_EQ(PX_gctrl_item_set("CPM.CMYK_PROFILE_PATH", 0x10001, cmyk.c_str(), static_cast<int32_t>(cmyk.size() + 1),
                                nullptr),
              0);
    const int32_t on = 1;
    ASSERT_EQ(PX_gctrl_item_set("CPM.ENABLE_PROFILES", 10, &on, 4, nullptr), 0);

    // A page that owns the embedded profile: its description (trimmed as exiftool trims it) and size.
    const auto owned_profile = [&](HIORRA image, std::string* text, uint32_t* size) {
        int32_t flag = 0;
        EXPECT_EQ(PX_cpm_image_embedded_profile_check(image, &flag), 0);
        EXPECT_EQ(flag, 1);
        char description[128] = {0};
        uint32_t length = 0;
        int32_t own = 0;
        EXPECT_EQ(PX_cpm_image_profile_get(image, &own, nullptr, description, sizeof description - 1, &length, size,
                                           nullptr, 0),
                  0);
        EXPECT_EQ(own, 1);
        *text = std::string(description, std::min<uint32_t>(length, sizeof description - 1));
        while (!text->empty() && text->back() == ' ') text->pop_back();
    };

    // Files with an embedded profile: the page holds it, with the description exiftool reads.
    for (const char* ext : {"png", "jpg"}) {
        const std::string file = dir.file(std::string("embedded.") + ext);
        ASSERT_EQ(
            std::system(("convert -size 16x8 gradient:red-blue -profile " + a98 + " -quality 95 " + file).c_str()), 0);
        const std::string theirs = output_of("exiftool -s3 -ProfileDescription " + file);
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(file.c_str(), &image), 0) << ext;
        std::string ours;
        uint32_t size = 0;
        owned_profile(image, &ours, &size);
        EXPECT_EQ(ours + "\n", theirs) << ext;
        EXPECT_EQ(size, bytes_of(a98).size()) << ext;
        PX_image_delete(image);
    }

    // A tiled TIFF page stitched whole (as Pixelpress loads it), in several tiles and in one tile
    // larger than the page, holds the profile as the page in strips does.
    PX_GET(lib, PX_fltr_ctrl_set);
    ASSERT_EQ(PX_fltr_ctrl_set(40, "STITCH_TILES", 1, 4), 0);
    for (const char* layout : {"", "-define tiff:tile-geometry=16x16", "-define tiff:tile-geometry=48x32"}) {
        SCOPED_TRACE(layout[0] ? layout : "strips");
        const std::string file = dir.file("embedded-tiles.tif");
        ASSERT_EQ(std::system(("convert -size 40x24 gradient:red-blue -profile " + a98 + " " + layout +
                               " -compress zip TIFF:" + file)
                                  .c_str()),
                  0);
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(file.c_str(), &image), 0);
        std::string ours;
        uint32_t size = 0;
        owned_profile(image, &ours, &size);
        EXPECT_EQ(size, bytes_of(a98).size());
        PX_image_delete(image);
    }
    PX_fltr_ctrl_set(40, "STITCH_TILES", 0, 4);

    // A file without a profile, read while the input profile is Adobe RGB (1998): its pixels are
    // converted to the working sRGB profile.
    const auto a98_bytes = bytes_of(a98);
    ASSERT_EQ(PX_cpm_profile_set(0, 1, a98_bytes.data(), static_cast<int64_t>(a98_bytes.size()), 0), 0);
    const std::string plain = dir.file("plain.png");
    ASSERT_EQ(std::system(("convert -size 16x4 gradient:#30a050-#a07030 +profile '*' -depth 8 PNG24:" + plain).c_str()),
              0);
    ASSERT_EQ(std::system(("convert " + plain + " -depth 8 rgb:" + dir.file("plain.raw")).c_str()), 0);
    const auto raw = bytes_of(dir.file("plain.raw"));
    ASSERT_EQ(raw.size(), 16u * 4 * 3);
    std::string lines;
    for (std::size_t i = 0; i < raw.size(); i += 3)
        lines += std::to_string(raw[i]) + " " + std::to_string(raw[i + 1]) + " " + std::to_string(raw[i + 2]) + "\n";
    pxcore_testing::write_file(dir.file("in.txt"), lines.data(), lines.size());
    std::istringstream converted(
        output_of("transicc -t1 -n -i" + a98 + " -o" + rgb + " < " + dir.file("in.txt") + " 2>/dev/null"));
    std::vector<double> expected;
    for (double v; converted >> v;) expected.push_back(v);
    ASSERT_EQ(expected.size(), raw.size());

    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(plain.c_str(), &image), 0);
    int worst = 0;
    for (int64_t y = 0; y < 4; ++y) {
        uint8_t row[16 * 3];
        ASSERT_EQ(PX_DIB_row_get(image, 0, y, 16, row, 2), 0);
        for (int i = 0; i < 16 * 3; ++i) {
            // The platform row is blue, green, red.
            const int k = i % 3;
            const double want = expected[static_cast<std::size_t>(y * 48 + i - k + (2 - k))];
            worst = std::max(worst, static_cast<int>(std::lround(std::abs(row[i] - want))));
        }
    }
    EXPECT_LE(worst, 2);  // 57 steps apart when the rows are left unconverted
    int32_t flag = -1;
    EXPECT_EQ(PX_cpm_image_embedded_profile_check(image, &flag), 0);
    EXPECT_EQ(flag, 0);

    // The same picture in tiles, stitched whole, is converted once: as it is, and handed through
    // the load's own callbacks when a load rectangle watches the rows.
    PX_GET(lib, PX_load_rect_set);
    const std::string tiled = dir.file("plain-tiles.tif");
    ASSERT_EQ(
        std::system(("convert " + plain + " -define tiff:tile-geometry=16x16 -compress zip TIFF:" + tiled).c_str()), 0);
    ASSERT_EQ(PX_fltr_ctrl_set(40, "STITCH_TILES", 1, 4), 0);
    for (const bool rectangle : {false, true}) {
        SCOPED_TRACE(rectangle ? "load rectangle" : "no load options");
        if (rectangle) PX_load_rect_set(0, 0, 16, 4);
        HIORRA stitched = nullptr;
        ASSERT_EQ(PX_load_file(tiled.c_str(), &stitched), 0);
        PX_load_rect_set(0, 0, 0, 0);
        int most = 0;
        for (int64_t y = 0; y < 4; ++y) {
            uint8_t a[16 * 3], b[16 * 3];
            ASSERT_EQ(PX_DIB_row_get(image, 0, y, 16, a, 2), 0);
            ASSERT_EQ(PX_DIB_row_get(stitched, 0, y, 16, b, 2), 0);
            for (int i = 0; i < 16 * 3; ++i) most = std::max(most, std::abs(a[i] - b[i]));
        }
        EXPECT_LE(most, 1);
        PX_image_delete(stitched);
    }
    PX_fltr_ctrl_set(40, "STITCH_TILES", 0, 4);
    PX_image_delete(image);
    const int32_t off = 0;
    PX_gctrl_item_set("CPM.ENABLE_PROFILES", 10, &off, 4, nullptr);
}

// With profiles on, as with them off (the format load test's rows): a file whose embedded profile
// is of another colour model loads with its pixels, without that profile, with one warning; a
// profile of the page's own model (Lab in a Lab TIFF) stays, without a warning.
TEST(ColourLoad, ProfileOfAnotherModelIsDroppedWithAWarning) {
    if (!tools() || !pxcore_testing::tool_available("cjpeg")) GTEST_SKIP() << "a peer tool is not installed";
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_gctrl_item_set);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_cpm_image_embedded_profile_check);
    PX_GET(lib, PX_err_count_get);
    PX_GET(lib, PX_err_record_get);
    ASSERT_TRUE(PX_gctrl_item_set && PX_load_file && PX_err_count_get && PX_err_record_get);
    pxcore_testing::temp_dir dir("pxcolourload");
    const std::string rgb = kGs + "srgb.icc", cmyk = kGs + "default_cmyk.icc", lab = kGs + "lab.icc";
    PX_gctrl_item_set("CPM.RGB_PROFILE_PATH", 0x10001, rgb.c_str(), static_cast<int32_t>(rgb.size() + 1), nullptr);
    PX_gctrl_item_set("CPM.CMYK_PROFILE_PATH", 0x10001, cmyk.c_str(), static_cast<int32_t>(cmyk.size() + 1), nullptr);
    const int32_t on = 1, off = 0;
    ASSERT_EQ(PX_gctrl_item_set("CPM.ENABLE_PROFILES", 10, &on, 4, nullptr), 0);
    const std::string source = dir.file("src.ppm");
    ASSERT_EQ(std::system(("convert -size 24x16 gradient:red-blue -depth 8 " + source).c_str()), 0);
    const struct {
        const char* name;
        std::string make;  // writes the file named last
        std::string profile;
        bool kept;
    } cases[] = {
        {"rgb-cmyk.jpg", "cjpeg -outfile ", cmyk, false},
        {"grey-srgb.jpg", "cjpeg -grayscale -outfile ", rgb, false},
        {"lab-lab.tif", "convert " + source + " -colorspace Lab -compress none TIFF:", lab, true},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file(c.name);
        const std::string make = c.make.rfind("cjpeg", 0) == 0 ? c.make + file + " " + source : c.make + file;
        ASSERT_EQ(std::system(
                      (make + " && exiftool -q -overwrite_original '-icc_profile<=" + c.profile + "' " + file).c_str()),
                  0)
            << c.name;
        HIORRA image = nullptr;
        EXPECT_EQ(PX_load_file(file.c_str(), &image), 0) << c.name;
        ASSERT_NE(image, nullptr) << c.name;
        std::vector<int64_t> warnings;
        for (int32_t i = 0; i < PX_err_count_get(); ++i) {
            int64_t code = 0;
            int32_t level = -1;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr,
                              0);
            if (level == 1) warnings.push_back(code);
        }
        EXPECT_EQ(warnings, c.kept ? std::vector<int64_t>{} : std::vector<int64_t>{-4880}) << c.name;
        int32_t flag = -1;
        EXPECT_EQ(PX_cpm_image_embedded_profile_check(image, &flag), 0);
        EXPECT_EQ(flag, c.kept ? 1 : 0) << c.name;
        PX_image_delete(image);
    }
    PX_gctrl_item_set("CPM.ENABLE_PROFILES", 10, &off, 4, nullptr);
}

}  // namespace
