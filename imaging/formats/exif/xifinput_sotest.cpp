// Detection of EXIF-JPEG and EXIF-TIFF files (hand-made segment chains and IFDs, hostile ones
// included), and their main images loaded through the public load road against djpeg and
// ImageMagick, with the EXIF items exiftool wrote: through the finished libpxcore.so, whose TIFF
// and JFIF families take the files that are not EXIF and read the pages.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <string>
#include <vector>

#include "exif_pvt.h"
#include "exif_files_testing.h"
#include "exif_library_testing.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"

namespace {

using exif_test::bytes;
using exif_test::segment;
using exif_test::text_bytes;
using pxcore_testing::output_of;
using pxcore_testing::run;
using image_holder = exif_test::library_image;

uint32_t detected(const bytes& file) {
    const exif_test::library_exports& px = exif_test::library();
    EXPECT_TRUE(px.all_found());
    uint32_t format = 0;
    px.PX_fltr_detect_mem(file.data(), static_cast<int64_t>(file.size()), &format);
    px.PX_err_stack_clear();
    return format & 0xFFFF;
}

bytes jpeg_of(const std::vector<bytes>& segments) {
    bytes f = {0xFF, 0xD8};
    for (const bytes& s : segments) f.insert(f.end(), s.begin(), s.end());
    // A frame so that a JFIF detection has something after the header segments.
    const bytes sof = segment(0xC0, {8, 0, 1, 0, 1, 1, 1, 0x11, 0});
    f.insert(f.end(), sof.begin(), sof.end());
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

TEST(ExifDetection, JpegSegmentChains) {
    const bytes jfif = segment(0xE0, text_bytes("JFIF", 10));
    const bytes exif = segment(0xE1, text_bytes("Exif", 2));
    const bytes exif_no_nul = segment(0xE1, text_bytes("Exif!", 1));
    const bytes com = segment(0xFE, text_bytes("a comment"));
    const bytes dqt = segment(0xDB, bytes(65, 1));
    const bytes long_app0 = segment(0xE0, bytes(600, 7));  // past the detection buffer
    std::vector<bytes> many_coms(3000, segment(0xFE, {}));
    many_coms.push_back(exif);
    const struct {
        const char* name;
        bytes file;
        uint32_t format;
    } rows[] = {
        {"APP1 Exif first", jpeg_of({exif}), FMT_EXIF_JPEG},
        {"JFIF APP0 then Exif", jpeg_of({jfif, exif}), FMT_EXIF_JPEG},
        {"comment then Exif", jpeg_of({com, exif}), FMT_EXIF_JPEG},
        {"APP0 longer than the buffer", jpeg_of({long_app0, exif}), FMT_EXIF_JPEG},
        {"thousands of empty comments", jpeg_of(many_coms), FMT_EXIF_JPEG},
        {"quantization table before Exif", jpeg_of({dqt, exif}), FMT_JPG},
        {"Exif without its zero byte", jpeg_of({jfif, exif_no_nul}), FMT_JPG},
        {"no Exif", jpeg_of({jfif, com}), FMT_JPG},
        {"segment length 0", jpeg_of({bytes{0xFF, 0xE0, 0, 0}, exif}), FMT_JPG},
        {"segment length 1", jpeg_of({bytes{0xFF, 0xE0, 0, 1}, exif}), FMT_JPG},
        {"file ends inside the chain",
         [&] {
             bytes f = {0xFF, 0xD8};
             f.insert(f.end(), long_app0.begin(), long_app0.end());
             f.insert(f.end(), {0xFF, 0xE1, 0x00});
             return f;
         }(),
         FMT_JPG},
    };
    for (const auto& r : rows) EXPECT_EQ(detected(r.file), r.format) << r.name;
    // Without a stream only the bytes given count.
    const bytes in_buffer = jpeg_of({jfif, exif}), beyond = jpeg_of({long_app0, exif});
    EXPECT_EQ(XIF_JPEG_detect(nullptr, in_buffer.data(), static_cast<int32_t>(in_buffer.size())), 1);
    EXPECT_EQ(XIF_JPEG_detect(nullptr, beyond.data(), 256), 0);
}

TEST(ExifDetection, TiffFirstIfd) {
    const bytes pixels(4 * 3 * 3, 0x40);
    const exif_test::thumbnail_spec none;
    // A file whose IFD0 lies far beyond the first bytes: padding before it.
    auto far_ifd0 = [](bool with_exif, uint16_t count) {
        bytes f = {'I', 'I', 42, 0, 0x00, 0x10, 0, 0};  // IFD0 at 4096
        f.resize(4096, 0);
        f.push_back(static_cast<uint8_t>(count));
        f.push_back(static_cast<uint8_t>(count >> 8));
        for (uint16_t i = 0; i < 3; ++i) {
            const uint16_t tag = (i == 2 && with_exif) ? 34665 : static_cast<uint16_t>(256 + i);
            const uint8_t e[12] = {
                static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), 4, 0, 1, 0, 0, 0, 8, 0, 0, 0};
            f.insert(f.end(), e, e + 12);
        }
        f.insert(f.end(), {0, 0, 0, 0});
        return f;
    };
    const struct {
        const char* name;
        bytes file;
        uint32_t format;
    } rows[] = {
        {"little-endian with EXIF IFD", exif_test::exif_tiff(4, 3, pixels, none, false), FMT_EXIF_TIFF},
        {"big-endian with EXIF IFD", exif_test::exif_tiff(4, 3, pixels, none, true), FMT_EXIF_TIFF},
        {"no EXIF IFD", exif_test::exif_tiff(4, 3, pixels, none, false, true), FMT_TIFF},
        {"IFD0 beyond the buffer, EXIF", far_ifd0(true, 3), FMT_EXIF_TIFF},
        {"IFD0 beyond the buffer, plain", far_ifd0(false, 3), FMT_TIFF},
        {"entry count past the end of the file", far_ifd0(true, 65535), FMT_EXIF_TIFF},
        {"IFD0 past the end of the file", bytes{'M', 'M', 0, 42, 0x7F, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0}, FMT_TIFF},
    };
    for (const auto& r : rows) EXPECT_EQ(detected(r.file), r.format) << r.name;
}

class ExifLoad : public exif_test::peer_picture_test {
protected:
    void SetUp() override {
        peer_picture_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(px.all_found());
    }
    const exif_test::library_exports& px = exif_test::library();
};

// exiftool adds an EXIF block (with GPS and a thumbnail) to cjpeg's file: the file is EXIF-JPEG,
// its pixels are djpeg's, its EXIF items arrive inside the "EXIF" group.
TEST_F(ExifLoad, ExifJpegLoadsAsJpegWithItsExifItems) {
    const std::string jpg = dir.file("e.jpg"), thumb = dir.file("t.jpg");
    ASSERT_TRUE(run("cjpeg -sample 1x1 -outfile " + jpg + " " + src()));
    ASSERT_TRUE(run("/usr/bin/convert " + src() + " -resize 16x12! ppm:- | cjpeg -outfile " + thumb));
    ASSERT_TRUE(run("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumb +
                    "' -Make=Maker -Model=Cam -GPSLatitude=48.5 -GPSLatitudeRef=N -ExposureTime=0.01 " + jpg));
    uint32_t format = 0;
    ASSERT_EQ(px.PX_fltr_detect_file(jpg.c_str(), &format), 0);
    EXPECT_EQ(format & 0xFFFF, FMT_EXIF_JPEG);

    exif_test::item_log items;
    px.PX_fltr_metad_callback_set(&items, nullptr, nullptr, exif_test::item_log::get);
    image_holder page;
    const int32_t status = px.PX_load_file(jpg.c_str(), &page.image);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0);
    const std::string theirs = output_of("djpeg -pnm " + jpg + " | tail -c " + std::to_string(61 * 45 * 3));
    EXPECT_LE(exif_test::worst_difference(px.samples_of(page.image), theirs), 3);
    EXPECT_TRUE(items.has("1 JFIF/EXIF 71")) << "outer group";

    // The EXIF-JPEG scale reaches the JFIF reader through the call's own controls; the JFIF
    // filter's stored ones stay as they were.
    ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_EXIF_JPEG, "LOAD_SCALE_DENOM", 2, 4), 0);
    image_holder half;
    const int32_t scaled = px.PX_load_file(jpg.c_str(), &half.image);
    px.PX_fltr_ctrl_set(FMT_EXIF_JPEG, "LOAD_SCALE_DENOM", 1, 4);
    ASSERT_EQ(scaled, 0);
    int64_t w = 0, h = 0, bits = 0;
    px.PX_image_dimensions_get(half.image, &w, &h, &bits);
    EXPECT_EQ(w, 31);
    EXPECT_EQ(h, 23);
    int32_t type = 0, size = 0, jfif_denom = 0;
    ASSERT_EQ(px.PX_fltr_ctrl_get(FMT_JPG, "LOAD_SCALE_DENOM", 0, &type, &size, &jfif_denom, 4), 0);
    EXPECT_EQ(jfif_denom, 1);
    EXPECT_TRUE(items.has("1 JFIF/APP1 65505"));
    EXPECT_TRUE(items.has("2 JFIF/EXIF_HEADER 59935"));
}

// A TIFF file exiftool gave an EXIF IFD: EXIF-TIFF, whose page is ImageMagick's.
TEST_F(ExifLoad, ExifTiffLoadsThroughTheTiffReader) {
    const std::string tif = dir.file("e.tif");
    ASSERT_TRUE(run("/usr/bin/convert " + src() + " -compress none " + tif));
    ASSERT_TRUE(run("exiftool -q -overwrite_original -ExposureTime=0.01 -Make=Maker " + tif));
    uint32_t format = 0;
    ASSERT_EQ(px.PX_fltr_detect_file(tif.c_str(), &format), 0);
    EXPECT_EQ(format & 0xFFFF, FMT_EXIF_TIFF);
    image_holder page;
    ASSERT_EQ(px.PX_load_file(tif.c_str(), &page.image), 0);
    const std::string theirs = output_of("/usr/bin/convert '" + tif + "[0]' -depth 8 rgb:-");
    EXPECT_EQ(exif_test::worst_difference(px.samples_of(page.image), theirs), 0);
    // The same file without its EXIF IFD is plain TIFF.
    ASSERT_TRUE(run("exiftool -q -overwrite_original -exif:all= " + tif));
    ASSERT_EQ(px.PX_fltr_detect_file(tif.c_str(), &format), 0);
    EXPECT_EQ(format & 0xFFFF, FMT_TIFF);
}

// Every page asked for is the main image: the thumbnail IFD is not a page of an EXIF-TIFF file.
TEST_F(ExifLoad, ExifTiffReadsPageOneWhateverThePage) {
    bytes pixels(6 * 4 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    exif_test::thumbnail_spec thumb;
    thumb.kind = exif_test::thumbnail_spec::plain;
    thumb.width = 2;
    thumb.height = 2;
    thumb.data = bytes(12, 0xEE);
    const std::string tif = dir.file("two.tif");
    pxcore_testing::write_file(tif, exif_test::exif_tiff(6, 4, pixels, thumb));
    for (int32_t page_number : {1, 2}) {
        image_holder page;
        exif_test::item_log items;
        px.PX_fltr_metad_callback_set(&items, nullptr, nullptr, exif_test::item_log::get);
        const int32_t status = px.PX_fltr_load_file(tif.c_str(), page_number, &page.image);
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(status, 0) << page_number;
        // The EXIF IFD inside the page's IFD group, the thumbnail IFD after it.
        const std::vector<std::string> groups = {"1 EXIF/EXIF 74",   "1 EXIF/IFD 0",  "1 EXIF/IFD 34665",
                                                 "3 EXIF/IFD 34665", "3 EXIF/IFD 0",  "1 EXIF/IFD 1",
                                                 "3 EXIF/IFD 1",     "3 EXIF/EXIF 74"};
        std::vector<std::string> seen;
        for (const std::string& line : items.lines)
            if (line[0] != '2') seen.push_back(line);
        EXPECT_EQ(seen, groups) << page_number;
        const std::vector<uint8_t> ours = px.samples_of(page.image);
        EXPECT_EQ(ours, pixels) << page_number;
    }
}

}  // namespace
