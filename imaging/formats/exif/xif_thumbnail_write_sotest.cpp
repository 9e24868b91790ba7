// EXIF thumbnails of JPEG files saved through the finished libpxcore.so as an application saves
// them (the JFIF writer with CALLER_ID 71 and EXIF_SAVE_THUMBNAIL): the JPEG thumbnail against
// `exiftool -b -ThumbnailImage | djpeg`, the uncompressed one against exiftool's IFD1 tags and the
// bytes its offsets name, both read back by our thumbnail road, `exiftool -validate` silent, no
// thumbnail for grey or alpha pages, and thumbnails the application supplies.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "jpeg_segments_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using bytes = std::vector<uint8_t>;
using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;

using library = pxcore_testing::pxcore_exports;

// A save through the JFIF filter as the EXIF-JPEG caller, the controls put back afterwards; the
// page is deleted. The save's status.
int32_t save_as_exif(const library& px, HIORRA image, const std::string& jpg, int compressed, uint64_t allow_rgba = 0) {
    px.PX_fltr_ctrl_set(FMT_JPG, "CALLER_ID", FMT_EXIF_JPEG, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "EXIF_SAVE_THUMBNAIL", 1, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "EXIF_THUMBNAIL_COMPRESSED", static_cast<uint64_t>(compressed), 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_ALLOW_RGBA", allow_rgba, 4);
    const int32_t saved = px.PX_save_file(image, jpg.c_str(), FMT_JPG);
    px.PX_fltr_ctrl_set(FMT_JPG, "CALLER_ID", FMT_JPG, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "EXIF_SAVE_THUMBNAIL", 0, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "EXIF_THUMBNAIL_COMPRESSED", 0, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_ALLOW_RGBA", 0, 4);
    px.PX_image_delete(image);
    return saved;
}

// exiftool's tags of a group ("IFD1"), by name, numbers as written.
std::map<std::string, std::string> tags_of(const std::string& file, const std::string& group) {
    std::map<std::string, std::string> out;
    std::istringstream lines(output_of("exiftool -a -G1 -s -n " + file));
    std::string line;
    const std::string prefix = "[" + group + "]";
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::istringstream fields(line.substr(prefix.size()));
        std::string name, colon, value;
        fields >> name >> colon;
        std::getline(fields, value);
        value.erase(0, value.find_first_not_of(' '));
        out[name] = value;
    }
    return out;
}

double mean_difference(const bytes& a, const bytes& b) {
    if (a.size() != b.size() || a.empty()) return 1000;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

class ExifThumbnailSave : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"exiftool", "djpeg", "/usr/bin/convert"})
            if (!pxcore_testing::tool_available(tool)) GTEST_SKIP() << tool << " missing";
        ASSERT_TRUE(px.ok()) << dlerror();
    }
    HIORRA picture(const std::string& spec, const std::string& name) {
        const std::string file = dir.file(name);
        EXPECT_TRUE(run("/usr/bin/convert -seed 7 " + spec + " -depth 8 " + file));
        HIORRA image = nullptr;
        EXPECT_EQ(px.PX_load_file(file.c_str(), &image), 0);
        return image;
    }
    // The thumbnail ImageMagick makes of the source at w x h, RGB bytes.
    bytes peer_resize(const std::string& source, int64_t w, int64_t h) {
        const std::string out = output_of("/usr/bin/convert " + dir.file(source) + " -resize " + std::to_string(w) +
                                          "x" + std::to_string(h) + "! -depth 8 rgb:-");
        return bytes(out.begin(), out.end());
    }
    library px;
    pxcore_testing::temp_dir dir{"pxxifsave"};
};

TEST_F(ExifThumbnailSave, JpegThumbnailDecodesAtItsSizeWithoutSegments) {
    const struct {
        const char* spec;
        int64_t w, h;
    } rows[] = {{"-size 80x45 plasma:fractal", 160, 90}, {"-size 45x80 plasma:fractal", 67, 120}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.spec);
        HIORRA image = picture(r.spec, "src.png");
        ASSERT_NE(image, nullptr);
        const std::string jpg = dir.file("t.jpg");
        ASSERT_EQ(save_as_exif(px, image, jpg, 1), 0);
        EXPECT_EQ(output_of("exiftool -validate -warning -a " + jpg), "Validate                        : OK\n");
        const auto ifd1 = tags_of(jpg, "IFD1");
        EXPECT_EQ(ifd1.count("ThumbnailOffset"), 1u);
        EXPECT_EQ(ifd1.count("ImageWidth"), 0u);
        EXPECT_EQ(ifd1.at("Compression"), "6");
        EXPECT_EQ(ifd1.at("YCbCrPositioning"), "2");
        const std::string stream = output_of("exiftool -b -ThumbnailImage " + jpg);
        const bytes thumb(stream.begin(), stream.end());
        ASSERT_GT(thumb.size(), 4u);
        EXPECT_EQ(std::to_string(thumb.size()), ifd1.at("ThumbnailLength"));
        for (uint16_t m : jpeg_test::markers_before_scan(thumb))
            EXPECT_FALSE(m >= 0xFFE0 && m <= 0xFFEF) << std::hex << m;
        const std::string file = dir.file("thumb.jpg");
        pxcore_testing::write_file(file, thumb);
        EXPECT_EQ(output_of("djpeg -pnm " + file + " | /usr/bin/convert - -format '%w %h' info:"),
                  std::to_string(r.w) + " " + std::to_string(r.h));
        const std::string decoded = output_of("djpeg -pnm " + file + " | /usr/bin/convert - -depth 8 rgb:-");
        EXPECT_LT(mean_difference(bytes(decoded.begin(), decoded.end()), peer_resize("src.png", r.w, r.h)), 8.0);
        // Our own thumbnail road reads it back.
        HIORRA back = nullptr;
        ASSERT_EQ(px.PX_load_thumbnail(jpg.c_str(), &back, 0), 0);
        int64_t w = 0, h = 0, bits = 0;
        px.pixels_of(back, &w, &h, &bits);
        px.PX_image_delete(back);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
    }
}

TEST_F(ExifThumbnailSave, UncompressedThumbnailIsOneStripOfTheResizedPage) {
    HIORRA image = picture("-size 80x45 plasma:fractal", "src.png");
    ASSERT_NE(image, nullptr);
    const std::string jpg = dir.file("t.jpg");
    ASSERT_EQ(save_as_exif(px, image, jpg, 0), 0);
    // (exiftool's validation calls any strip thumbnail in a JPEG file a minor fault.)
    const auto ifd1 = tags_of(jpg, "IFD1");
    const std::map<std::string, std::string> expected = {
        {"ImageWidth", "160"},
        {"ImageHeight", "90"},
        {"SamplesPerPixel", "3"},
        {"BitsPerSample", "8 8 8"},
        {"PhotometricInterpretation", "2"},
        {"PlanarConfiguration", "1"},
        {"RowsPerStrip", "90"},
        {"StripByteCounts", "43200"},
        {"Compression", "1"},
        {"ResolutionUnit", "2"},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_EQ(ifd1.count(name), 1u) << name;
        EXPECT_EQ(ifd1.at(name), value) << name;
    }
    // The strip where exiftool says it is (it gives the offset in the file: the TIFF header's 12
    // bytes in, behind SOI and the APP1 segment's header, plus the offset stored)...
    const bytes file = read_file(jpg);
    ASSERT_GT(file.size(), 12u);
    ASSERT_EQ(file[2], 0xFF);
    ASSERT_EQ(file[3], 0xE1);
    const size_t strip = std::stoul(ifd1.at("StripOffsets"));
    ASSERT_LE(strip + 43200, file.size());
    const bytes stored(file.begin() + static_cast<std::ptrdiff_t>(strip),
                       file.begin() + static_cast<std::ptrdiff_t>(strip + 43200));
    EXPECT_LT(mean_difference(stored, peer_resize("src.png", 160, 90)), 8.0);
    // ... is what our thumbnail road reads.
    HIORRA back = nullptr;
    ASSERT_EQ(px.PX_load_thumbnail(jpg.c_str(), &back, 0), 0);
    int64_t w = 0, h = 0, bits = 0;
    const bytes ours = px.pixels_of(back, &w, &h, &bits);
    px.PX_image_delete(back);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 90);
    EXPECT_EQ(ours, stored);
}

TEST_F(ExifThumbnailSave, PagesOtherThanPlainRgbGetNoThumbnail) {
    const struct {
        const char* spec;
        const char* name;
        uint64_t allow_rgba;
    } rows[] = {
        {"-size 40x30 gradient: -colorspace Gray", "grey.png", 0},
        {"-size 40x30 gradient: -colorspace Gray -type Palette", "palette.png", 0},
        // Kept as RGBA by the JPEG writer when it may save alpha: the EXIF block still describes it.
        {"-size 40x30 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -define png:color-type=6",
         "rgba.png", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HIORRA image = picture(r.spec, r.name);
        ASSERT_NE(image, nullptr);
        const std::string jpg = dir.file("t.jpg");
        ASSERT_EQ(save_as_exif(px, image, jpg, 1, r.allow_rgba), 0);
        EXPECT_FALSE(tags_of(jpg, "IFD0").empty());
        EXPECT_FALSE(tags_of(jpg, "ExifIFD").empty());
        EXPECT_TRUE(tags_of(jpg, "IFD1").empty());
        if (r.allow_rgba) {
            EXPECT_EQ(tags_of(jpg, "File")["ColorComponents"], "4");
        }
    }
}

// The application hands over "InterchangeData" when the writer asks for it.
struct supplier {
    bytes data;
    static int32_t set(void* user, IO_metad_item* item) {
        auto* s = static_cast<supplier*>(user);
        if (!item->name || std::string(item->name) != "InterchangeData" || s->data.empty()) return 0;
        item->value = s->data.data();
        item->type = 33;
        item->count = static_cast<int32_t>(s->data.size());
        return 1;
    }
    static int32_t none(void*, IO_metad_item*) { return 0; }
};

TEST_F(ExifThumbnailSave, SuppliedThumbnails) {
    // A JPEG stream of ImageMagick's, and bitmaps: a sound one, and one whose header claims more
    // rows than it holds.
    ASSERT_TRUE(run("/usr/bin/convert -seed 3 -size 32x24 plasma:fractal -quality 80 " + dir.file("given.jpg")));
    ASSERT_TRUE(
        run("/usr/bin/convert -seed 3 -size 12x9 plasma:fractal -type TrueColor BMP3:" + dir.file("given.bmp")));
    const bytes given_jpeg = read_file(dir.file("given.jpg"));
    const bytes bmp = read_file(dir.file("given.bmp"));
    ASSERT_GT(bmp.size(), 14u + 40u);
    const bytes given_bitmap(bmp.begin() + 14, bmp.end());  // without the file header
    bytes lying = given_bitmap;
    lying[8] = 0xFF;
    lying[9] = 0x7F;  // 32767 rows
    const struct {
        const char* name;
        int compressed;
        bytes supplied;
        const char* width;  // IFD1's, for the uncompressed ones
    } rows[] = {
        {"JPEG written as given", 1, given_jpeg, nullptr},
        {"bitmap becomes the strip", 0, given_bitmap, "12"},
        {"lying bitmap is regenerated", 0, lying, "160"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HIORRA image = picture("-size 80x45 plasma:fractal", "src.png");
        ASSERT_NE(image, nullptr);
        supplier s{r.supplied};
        px.PX_fltr_metad_callback_set(&s, supplier::set, supplier::none, nullptr);
        const std::string jpg = dir.file("t.jpg");
        const int32_t saved = save_as_exif(px, image, jpg, r.compressed);
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(saved, 0);
        const auto ifd1 = tags_of(jpg, "IFD1");
        if (r.compressed) {
            EXPECT_EQ(output_of("exiftool -validate -warning -a " + jpg), "Validate                        : OK\n");
            const std::string stream = output_of("exiftool -b -ThumbnailImage " + jpg);
            EXPECT_EQ(bytes(stream.begin(), stream.end()), r.supplied);
        } else {
            ASSERT_EQ(ifd1.count("ImageWidth"), 1u);
            EXPECT_EQ(ifd1.at("ImageWidth"), r.width);
        }
    }
}

}  // namespace
