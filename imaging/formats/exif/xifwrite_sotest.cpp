// The EXIF block of a JPEG save through the finished libpxcore.so, as an application makes one: a
// file tagged by exiftool loaded with the EXIF-JPEG caller, its items handed back on the save, the
// result checked by exiftool (validation and the tags it lists) and loaded again.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "io/metad_items_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::run;

using api = pxcore_testing::pxcore_exports;
using item = pxcore_testing::metad_record;
using callbacks = pxcore_testing::metad_items;

// The "EXIF" group of a load's report, as an application hands it back.
std::vector<item> exif_group(const std::vector<item>& all) { return pxcore_testing::metad_first_group(all, "EXIF"); }

std::vector<item> load_items(api& px, const std::string& file, int32_t* status) {
    callbacks c{pxcore_testing::exported_metad_value_size};
    px.PX_fltr_metad_callback_set(&c, callbacks::set, callbacks::add, callbacks::get);
    HIORRA image = nullptr;
    *status = px.PX_load_file(file.c_str(), &image);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    if (image) px.PX_image_delete(image);
    return exif_group(c.reported);
}

// exiftool's "-G1 -s -n" lines of the EXIF groups, without the tags the writer sets for the image.
std::set<std::string> exif_lines(const std::string& file) {
    static const std::set<std::string> own = {
        "XResolution",     "YResolution", "ResolutionUnit", "YCbCrPositioning", "ExifVersion",
        "FlashpixVersion", "ColorSpace",  "ExifImageWidth", "ExifImageHeight",  "ComponentsConfiguration"};
    std::set<std::string> out;
    std::istringstream in(output_of("exiftool -a -G1 -s -n " + file));
    for (std::string line; std::getline(in, line);) {
        const bool exif = line.rfind("[IFD0]", 0) == 0 || line.rfind("[ExifIFD]", 0) == 0 ||
                          line.rfind("[GPS]", 0) == 0 || line.rfind("[InteropIFD]", 0) == 0;
        if (!exif) continue;
        std::istringstream words(line.substr(line.find(']') + 1));
        std::string tag;
        words >> tag;
        if (!own.count(tag)) out.insert(line);
    }
    return out;
}

TEST(XifWriteLibrary, ExiftoolTaggedJpegSavedBackWithItsExifItems) {
    if (!pxcore_testing::tool_available("exiftool") || !pxcore_testing::tool_available("cjpeg") ||
        !pxcore_testing::tool_available("djpeg") || !pxcore_testing::tool_available("/usr/bin/convert"))
        GTEST_SKIP() << "exiftool, cjpeg, djpeg or ImageMagick missing";
    api px;
    ASSERT_TRUE(px.ok());
    pxcore_testing::temp_dir dir("pxxifw");
    const std::string src = dir.file("a.jpg"), out = dir.file("b.jpg");
    ASSERT_TRUE(run("/usr/bin/convert -size 48x32 gradient:red-blue -depth 8 " + dir.file("a.ppm")));
    ASSERT_TRUE(run("cjpeg -outfile " + src + " " + dir.file("a.ppm")));
    ASSERT_TRUE(
        run("exiftool -q -overwrite_original -Make=Maker -Model='Model 7' -Artist=Somebody -Orientation#=1 "
            "-ExposureTime=1/250 -FNumber=2.8 -ISO=400 '-DateTimeOriginal=2024:05:06 07:08:09' "
            "-GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E "
            "-InteropIndex=R98 " +
            src));
    const std::set<std::string> theirs = exif_lines(src);
    ASSERT_GE(theirs.size(), 12u);

    px.PX_fltr_ctrl_set(FMT_JPG, "CALLER_ID", 71, 4);
    int32_t status = 0;
    const std::vector<item> first = load_items(px, src, &status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(first.empty());
    callbacks c{pxcore_testing::exported_metad_value_size};
    c.given = first;
    HIORRA image = nullptr;
    status = px.PX_load_file(src.c_str(), &image);
    if (status == 0) {
        px.PX_fltr_metad_callback_set(&c, callbacks::set, callbacks::add, callbacks::get);
        status = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG));
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    }
    if (image) px.PX_image_delete(image);
    std::vector<item> second;
    if (status == 0) second = load_items(px, out, &status);
    px.PX_fltr_ctrl_set(FMT_JPG, "CALLER_ID", 21, 4);
    ASSERT_EQ(status, 0);

    EXPECT_EQ(output_of("exiftool -validate -warning -a " + out), "Validate                        : OK\n");
    EXPECT_EQ(exif_lines(out), theirs);
    EXPECT_TRUE(run("djpeg -outfile " + dir.file("b.ppm") + " " + out));
    // The thumbnail IFD the save adds for an RGB page decodes at the size it states.
    const std::string thumb = output_of("exiftool -b -ThumbnailImage " + out);
    if (!thumb.empty()) {
        pxcore_testing::write_file(dir.file("t.jpg"), thumb.data(), thumb.size());
        EXPECT_NE(output_of("djpeg -pnm " + dir.file("t.jpg") + " | head -c 20").find("P6\n"), std::string::npos);
    }
    // The items read back are those given, but for the values the writer owns.
    const auto leaves = [](const std::vector<item>& items) {
        std::set<std::string> s;
        int32_t inside = 0;  // depth of "IFD" groups
        for (const item& i : items) {
            if (i.name == "IFD" && i.level == 1) ++inside;
            if (i.name == "IFD" && i.level == 3) --inside;
            if (i.level != 2 || inside == 0) continue;
            // The writer's values, and the pointers whose offsets the new layout decides.
            static const std::set<int32_t> own = {282,   283,   296,   531,   36864, 40960, 40961,
                                                  40962, 40963, 37121, 34665, 34853, 40965};
            if (own.count(i.id)) continue;
            s.insert(i.name + " " + std::to_string(i.id) + " " + std::string(i.value.begin(), i.value.end()));
        }
        return s;
    };
    const auto before = leaves(first), after = leaves(second);
    for (const std::string& l : before) {
        EXPECT_TRUE(after.count(l)) << l;
    }
}

}  // namespace

// The block always names inches: a page whose resolution came per metre (PNG) or per centimetre
// (TIFF) keeps its meaning, not its number.
TEST(XifWriteLibrary, ResolutionIsWrittenPerInch) {
    if (!pxcore_testing::tool_available("exiftool") || !pxcore_testing::tool_available("/usr/bin/convert"))
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    api px;
    ASSERT_TRUE(px.ok());
    pxcore_testing::temp_dir dir("pxxifres");
    const struct {
        const char* source;
        const char* density;
        const char* expected;  // exiftool -n: XResolution, ResolutionUnit
    } rows[] = {
        {"a.png", "-units PixelsPerCentimeter -density 118.11", "300\n2\n"},
        {"b.tif", "-units PixelsPerCentimeter -density 40", "101.6\n2\n"},
        {"c.png", "-units PixelsPerInch -density 300", "300\n2\n"},
    };
    px.PX_fltr_ctrl_set(FMT_JPG, "CALLER_ID", 71, 4);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.source);
        const std::string src = dir.file(r.source), out = dir.file("out.jpg");
        ASSERT_TRUE(
            run("/usr/bin/convert -size 24x16 gradient:red-blue " + std::string(r.density) + " -depth 8 " + src));
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
        const int32_t saved =
            px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG));
        px.PX_image_delete(image);
        ASSERT_EQ(saved, 0);
        EXPECT_EQ(output_of("exiftool -s3 -n -IFD0:XResolution -IFD0:ResolutionUnit " + out), r.expected);
    }
    px.PX_fltr_ctrl_set(FMT_JPG, "CALLER_ID", 21, 4);
}
