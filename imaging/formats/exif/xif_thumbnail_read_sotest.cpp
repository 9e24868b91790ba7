// Thumbnails through the finished libpxcore.so's thumbnail road (its TIFF and JFIF families read
// the files): the EXIF thumbnail of EXIF-JPEG files exiftool wrote and of hand-made EXIF-TIFF files
// against `exiftool -b -ThumbnailImage | djpeg` and ImageMagick, JFIF and JFXX thumbnails the test
// lays out, the refusals (no thumbnail, not baseline, compressed strips) and damaged thumbnails.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "exif_files_testing.h"
#include "exif_library_testing.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"

namespace {

using exif_test::bytes;
using image_holder = exif_test::library_image;
using exif_test::segment;
using exif_test::text_bytes;
using exif_test::thumbnail_spec;
using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::write_file;

struct page_shape {
    int64_t width = 0, height = 0, channels = 0;
};

page_shape shape_of(HIORRA image) {
    page_shape s;
    int64_t bits = 0;
    exif_test::library().PX_image_dimensions_get(image, &s.width, &s.height, &bits);
    exif_test::library().PX_image_channel_count_get(image, &s.channels);
    return s;
}

// The first error code on the library's stack, then the stack cleared.
int64_t first_error() {
    const int64_t code = exif_test::library().error_code();
    exif_test::library().PX_err_stack_clear();
    return code;
}

class ExifThumbnail : public exif_test::peer_picture_test {
protected:
    void SetUp() override {
        peer_picture_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(px.all_found());
        ASSERT_TRUE(run("/usr/bin/convert " + src() + " -resize 16x12! " + dir.file("thumb.ppm")));
        ASSERT_TRUE(run("/usr/bin/convert " + src() + " -resize 24x20! -depth 8 rgb:" + dir.file("main.rgb")));
        main_pixels = read_file(dir.file("main.rgb"));
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    // A JPEG of the thumbnail picture made by cjpeg with the given options.
    bytes thumb_jpeg(const std::string& options) {
        const std::string out = file("t.jpg");
        EXPECT_TRUE(run("cjpeg " + options + " -outfile " + out + " " + file("thumb.ppm")));
        return read_file(out);
    }
    // An EXIF-TIFF file of a 24 x 20 main image with the thumbnail.
    std::string exif_tiff(const std::string& name, const thumbnail_spec& thumb, bool big_endian = false) {
        const std::string out = file(name);
        write_file(out, exif_test::exif_tiff(24, 20, main_pixels, thumb, big_endian));
        return out;
    }
    bytes main_pixels;
    const exif_test::library_exports& px = exif_test::library();
};

// JPEG thumbnails: ours equal the stream exiftool extracts, decoded by djpeg (without chroma
// smoothing: the thumbnail reader repeats subsampled chroma).
TEST_F(ExifThumbnail, JpegThumbnailsMatchExiftoolAndDjpeg) {
    const struct {
        const char* name;
        const char* cjpeg;
        bool big_endian;
        int64_t channels;
    } rows[] = {
        {"colour 4:4:4", "-sample 1x1", false, 3},
        {"colour 4:2:0", "-sample 2x2", true, 3},
        {"colour 4:2:2 restart", "-sample 2x1 -restart 1", false, 3},
        {"grey", "-grayscale", true, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        thumbnail_spec thumb;
        thumb.kind = thumbnail_spec::jpeg;
        thumb.data = thumb_jpeg(r.cjpeg);
        const std::string tif = exif_tiff("j.tif", thumb, r.big_endian);
        image_holder page;
        ASSERT_EQ(px.PX_load_thumbnail(tif.c_str(), &page.image, 0), 0);
        const page_shape s = shape_of(page.image);
        EXPECT_EQ(s.width, 16);
        EXPECT_EQ(s.height, 12);
        EXPECT_EQ(s.channels, r.channels);
        const std::string theirs =
            output_of("exiftool -b -ThumbnailImage " + tif + " | djpeg -nosmooth -pnm | tail -c " +
                      std::to_string(16 * 12 * r.channels));
        EXPECT_LE(exif_test::worst_difference(px.samples_of(page.image), theirs), 3);
    }
}

// EXIF-JPEG files: the JFIF filter's thumbnail entry reads the EXIF block's thumbnail, progressive
// ones too (the JFIF reader decodes every process).
TEST_F(ExifThumbnail, ExifJpegThumbnailThroughTheJfifEntry) {
    for (const char* options : {"-sample 1x1", "-sample 1x1 -progressive", "-grayscale"}) {
        SCOPED_TRACE(options);
        const bytes t = thumb_jpeg(options);
        write_file(file("thumb.jpg"), t);
        const std::string jpg = file("e.jpg");
        ASSERT_TRUE(run("cjpeg -outfile " + jpg + " " + src()));
        ASSERT_TRUE(run("exiftool -q -overwrite_original '-ThumbnailImage<=" + file("thumb.jpg") + "' -Make=M " + jpg));
        image_holder page;
        ASSERT_EQ(px.PX_load_thumbnail(jpg.c_str(), &page.image, 0), 0);
        const page_shape s = shape_of(page.image);
        ASSERT_EQ(s.width, 16);
        ASSERT_EQ(s.height, 12);
        const std::string theirs = output_of("exiftool -b -ThumbnailImage " + jpg + " | djpeg -pnm | tail -c " +
                                             std::to_string(16 * 12 * s.channels));
        EXPECT_LE(exif_test::worst_difference(px.samples_of(page.image), theirs), 3);
    }
}

// Uncompressed thumbnails of the kinds read, against ImageMagick's second page of the file (YCbCr
// against libtiff's).
TEST_F(ExifThumbnail, UncompressedThumbnailsMatchImageMagick) {
    const struct {
        const char* name;
        uint32_t samples, photometric;
        bool big_endian;
        int64_t channels;
        std::vector<uint32_t> subsampling;  // YCbCrSubSampling (none: no tag)
        int tolerance;                      // against ImageMagick, in levels
    } rows[] = {
        {"RGB", 3, 2, false, 3, {}, 0},
        {"RGB big-endian", 3, 2, true, 3, {}, 0},
        {"grey", 1, 1, false, 1, {}, 0},
        // YCbCr without subsampling: one Y, Cb and Cr for every pixel, turned into RGB.
        {"YCbCr 1x1", 3, 6, false, 3, {1, 1}, 2},
        {"YCbCr 1x1 big-endian", 3, 6, true, 3, {1, 1}, 2},
        // Without the tag: TIFF's 2 x 2, four Y then Cb and Cr for each block of pixels.
        {"YCbCr without YCbCrSubSampling", 3, 6, false, 3, {}, 2},
        {"YCbCr 2x2", 3, 6, false, 3, {2, 2}, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        thumbnail_spec thumb;
        thumb.kind = thumbnail_spec::plain;
        thumb.width = 5;
        thumb.height = 4;
        thumb.samples = r.samples;
        thumb.photometric = r.photometric;
        thumb.subsampling = r.subsampling;
        for (uint32_t i = 0; i < 5 * 4 * r.samples; ++i) thumb.data.push_back(static_cast<uint8_t>(i * 11 + 3));
        const std::string tif = exif_tiff("u.tif", thumb, r.big_endian);
        image_holder page;
        ASSERT_EQ(px.PX_load_thumbnail(tif.c_str(), &page.image, 0), 0);
        const page_shape shape = shape_of(page.image);
        EXPECT_EQ(shape.width, 5);
        EXPECT_EQ(shape.height, 4);
        EXPECT_EQ(shape.channels, r.channels);
        // ImageMagick reads uncompressed YCbCr as if never subsampled: libtiff's RGBA read is the
        // peer there.
        const std::string theirs =
            r.photometric == 6
                ? output_of("/usr/bin/tiff2rgba -c none '" + tif + "' '" + file("rgba.tif") +
                            "' && /usr/bin/convert '" + file("rgba.tif") + "[1]' -alpha off -depth 8 rgb:-")
                : output_of("/usr/bin/convert '" + tif + "[1]' -depth 8 " + (r.channels == 1 ? "gray:-" : "rgb:-"));
        EXPECT_EQ(theirs.size(), size_t{5 * 4} * static_cast<size_t>(r.channels));
        EXPECT_LE(exif_test::worst_difference(px.samples_of(page.image), theirs), r.tolerance);
        // YCbCr samples are not the pixels' RGB.
        if (r.photometric != 6) {
            EXPECT_EQ(px.samples_of(page.image), thumb.data);
        }

        // The same block in the "Exif" APP1 segment of a JPEG file: the JFIF filter's thumbnail
        // entry reads it with offsets from the segment's TIFF header.
        const bytes block = exif_test::exif_tiff(24, 20, main_pixels, thumb, r.big_endian);
        bytes app1 = text_bytes("Exif", 2);
        app1.insert(app1.end(), block.begin(), block.end());
        const bytes main_jpeg = thumb_jpeg("-sample 1x1");
        bytes jpg = {0xFF, 0xD8};
        const bytes s1 = segment(0xE1, app1);
        jpg.insert(jpg.end(), s1.begin(), s1.end());
        jpg.insert(jpg.end(), main_jpeg.begin() + 2, main_jpeg.end());
        write_file(file("u.jpg"), jpg);
        image_holder from_jpeg;
        ASSERT_EQ(px.PX_load_thumbnail(file("u.jpg").c_str(), &from_jpeg.image, 0), 0);
        const page_shape from_jpeg_shape = shape_of(from_jpeg.image);
        EXPECT_EQ(from_jpeg_shape.width, 5);
        EXPECT_EQ(from_jpeg_shape.height, 4);
        EXPECT_EQ(px.samples_of(from_jpeg.image), px.samples_of(page.image));
    }
}

// What has no thumbnail, or one the reader does not decode: the thumbnail road fails with the
// reason, the main image still loads.
TEST_F(ExifThumbnail, RefusalsLeaveTheMainImageLoading) {
    thumbnail_spec progressive;
    progressive.kind = thumbnail_spec::jpeg;
    progressive.data = thumb_jpeg("-progressive");
    thumbnail_spec lzw;
    lzw.kind = thumbnail_spec::plain;
    lzw.width = 2;
    lzw.height = 2;
    lzw.compression = 5;
    lzw.data = bytes(12, 1);
    thumbnail_spec two_bits = lzw;
    two_bits.compression = 1;
    two_bits.samples = 2;  // 16 bits a pixel: no kind the reader takes
    two_bits.photometric = 1;
    // Planes of different depths summing to 24 bits: each plane is as wide as its own depth, so a
    // page made for the first depth would read past the narrower planes.
    thumbnail_spec mixed_planes = lzw;
    mixed_planes.compression = 1;
    mixed_planes.width = 64;
    mixed_planes.bits = {16, 4, 4};
    mixed_planes.planar = 2;
    mixed_planes.data = bytes(2 * (128 + 32 + 32), 7);
    thumbnail_spec mixed_chunky = mixed_planes;
    mixed_chunky.planar = 1;
    mixed_chunky.bits = {8, 12, 4};
    thumbnail_spec not_jpeg;
    not_jpeg.kind = thumbnail_spec::jpeg;
    not_jpeg.data = text_bytes("not a JPEG stream at all");
    thumbnail_spec lossless;
    lossless.kind = thumbnail_spec::jpeg;
    lossless.data = thumb_jpeg("-sample 1x1 -arithmetic");
    const struct {
        const char* name;
        thumbnail_spec thumb;
        int64_t code;
    } rows[] = {
        {"no thumbnail IFD", thumbnail_spec{}, -2000},
        {"progressive JPEG", progressive, -2061},
        {"LZW strips", lzw, -2000},
        {"two samples of 8 bits", two_bits, -2000},
        {"planes of 16, 4 and 4 bits", mixed_planes, -2000},
        {"samples of 8, 12 and 4 bits", mixed_chunky, -2000},
        {"no SOI", not_jpeg, -2061},
        {"arithmetic coding", lossless, -2061},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string tif = exif_tiff("r.tif", r.thumb);
        px.PX_err_stack_clear();
        image_holder thumb;
        EXPECT_NE(px.PX_load_thumbnail(tif.c_str(), &thumb.image, 0), 0);
        EXPECT_EQ(thumb.image, nullptr);
        EXPECT_EQ(first_error(), r.code);
        image_holder page;
        ASSERT_EQ(px.PX_load_file(tif.c_str(), &page.image), 0);
        EXPECT_EQ(px.samples_of(page.image), main_pixels);
    }
}

// Damaged thumbnail IFDs: offsets past the end, sizes the file cannot hold, a cut stream. None
// crashes or allocates for the size it names; the main image loads.
TEST_F(ExifThumbnail, DamagedThumbnailsFailCleanly) {
    const bytes good = thumb_jpeg("-sample 1x1");
    // The file without its last drop bytes.
    auto tiff_with = [&](const thumbnail_spec& t, size_t drop) {
        bytes f = exif_test::exif_tiff(24, 20, main_pixels, t);
        f.erase(f.end() - static_cast<std::ptrdiff_t>(std::min(drop, f.size())), f.end());
        return f;
    };
    thumbnail_spec jpeg;
    jpeg.kind = thumbnail_spec::jpeg;
    jpeg.data = good;
    thumbnail_spec plain;
    plain.kind = thumbnail_spec::plain;
    plain.width = 4;
    plain.height = 4;
    plain.data = bytes(48, 9);
    thumbnail_spec huge = plain;
    huge.width = 60000;
    huge.height = 60000;
    thumbnail_spec huge_jpeg = jpeg;
    huge_jpeg.data = good;
    // The frame header says 65535 x 65535.
    for (size_t i = 0; i + 8 < huge_jpeg.data.size(); ++i) {
        if (huge_jpeg.data[i] == 0xFF && huge_jpeg.data[i + 1] == 0xC0) {
            for (int k = 5; k < 9; ++k) huge_jpeg.data[i + k] = 0xFF;
            break;
        }
    }
    // A frame of 65535 x 65535 whose segment ends before its three components are described.
    thumbnail_spec short_frame = jpeg;
    short_frame.data = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x08, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01,
                        0x22, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xD9};
    const struct {
        const char* name;
        bytes file;
        int64_t first_error = 0;  // checked when not 0
    } rows[] = {
        {"frame shorter than its component table", tiff_with(short_frame, 0), -2061},
        {"JPEG cut in half", tiff_with(jpeg, good.size() / 2)},
        {"JPEG offset past the end", tiff_with(jpeg, good.size() + 1)},
        {"strips past the end", tiff_with(plain, 40)},
        {"60000 x 60000 plain thumbnail", tiff_with(huge, 0)},
        {"65535 x 65535 JPEG thumbnail", tiff_with(huge_jpeg, 0)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string tif = file("d.tif");
        write_file(tif, r.file);
        image_holder thumb;
        px.PX_err_stack_clear();
        px.PX_load_thumbnail(tif.c_str(), &thumb.image, 0);
        if (r.first_error) {
            int64_t code = 0, v1 = 0, v2 = 0;
            int32_t line = 0;
            px.PX_err_error_get(0, 0, nullptr, 0, &line, &code, &v1, &v2, nullptr, 0);
            EXPECT_EQ(code, r.first_error);
            EXPECT_EQ(v1, 0xFFC0) << "refused at the frame header";
        }
        px.PX_err_stack_clear();
        image_holder page;
        ASSERT_EQ(px.PX_load_file(tif.c_str(), &page.image), 0);
        EXPECT_EQ(px.samples_of(page.image), main_pixels);
        px.PX_err_stack_clear();
    }
}

// A JPEG thumbnail that carries an EXIF block of its own: that block is reported as a group "APP1"
// inside the file's "EXIF" group.
TEST_F(ExifThumbnail, ThumbnailExifIsReportedInsideTheFileGroup) {
    write_file(file("thumb.jpg"), thumb_jpeg("-sample 1x1"));
    ASSERT_TRUE(run("exiftool -q -overwrite_original -Model=InnerCam " + file("thumb.jpg")));
    thumbnail_spec thumb;
    thumb.kind = thumbnail_spec::jpeg;
    thumb.data = read_file(file("thumb.jpg"));
    const std::string tif = exif_tiff("x.tif", thumb);
    exif_test::item_log items;
    px.PX_fltr_metad_callback_set(&items, nullptr, nullptr, exif_test::item_log::get);
    image_holder page;
    const int32_t status = px.PX_load_thumbnail(tif.c_str(), &page.image, 0);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(items.lines.empty());
    EXPECT_EQ(items.lines.front(), "1 EXIF/EXIF 74");
    EXPECT_EQ(items.lines.back(), "3 EXIF/EXIF 74");
    EXPECT_TRUE(items.has("1 EXIF/APP1 65505"));
    EXPECT_TRUE(items.has("2 EXIF/EXIF_HEADER 59935"));
    EXPECT_TRUE(items.has("3 EXIF/APP1 65505"));
}

// The one- and three-byte JFXX thumbnails laid out by hand (our writer stores JPEG-coded ones);
// a JPEG without any thumbnail.
TEST_F(ExifThumbnail, JfxxPixelThumbnails) {
    const std::string cjpeg_main = file("m.jpg");
    ASSERT_TRUE(run("cjpeg -outfile " + cjpeg_main + " " + src()));
    const bytes body = read_file(cjpeg_main);
    const struct {
        const char* name;
        uint8_t code;
        int channels;
    } kinds[] = {{"one byte a pixel", 0x11, 1}, {"three bytes a pixel", 0x13, 3}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        bytes data = text_bytes("JFXX", 1);
        data.insert(data.end(), {k.code, 3, 2});
        // A palette thumbnail's indices name RGB entries of the palette before them: it reads as RGB.
        bytes palette;
        for (int i = 0; i < 256; ++i)
            palette.insert(palette.end(),
                           {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
        if (k.code == 0x11) data.insert(data.end(), palette.begin(), palette.end());
        bytes stored, pixels;
        for (int i = 0; i < 3 * 2 * k.channels; ++i) stored.push_back(static_cast<uint8_t>(40 + i * 9));
        data.insert(data.end(), stored.begin(), stored.end());
        for (const uint8_t v : stored) {
            if (k.channels == 1)
                pixels.insert(pixels.end(), palette.begin() + 3 * v, palette.begin() + 3 * v + 3);
            else
                pixels.push_back(v);
        }
        bytes f = {0xFF, 0xD8};
        const bytes app0 = segment(0xE0, data);
        f.insert(f.end(), app0.begin(), app0.end());
        f.insert(f.end(), body.begin() + 2, body.end());
        const std::string path = file("k.jpg");
        write_file(path, f);
        ASSERT_TRUE(run("djpeg -outfile /dev/null " + path)) << "the file stays a JPEG image";
        image_holder thumb;
        ASSERT_EQ(px.PX_load_thumbnail(path.c_str(), &thumb.image, 0), 0);
        const page_shape s = shape_of(thumb.image);
        EXPECT_EQ(s.width, 3);
        EXPECT_EQ(s.height, 2);
        EXPECT_EQ(px.samples_of(thumb.image), pixels);
    }
    // A plain JPEG has no thumbnail.
    image_holder none;
    px.PX_err_stack_clear();
    EXPECT_NE(px.PX_load_thumbnail(cjpeg_main.c_str(), &none.image, 0), 0);
    EXPECT_EQ(first_error(), -2000);
}

// An EXIF-JPEG file whose uncompressed EXIF thumbnail cannot be read: the JFIF thumbnail entry
// answers with the read's own errors, neither a missing thumbnail nor a JPEG stream it never found.
TEST_F(ExifThumbnail, UnreadableUncompressedExifThumbnailOfAJpeg) {
    thumbnail_spec huge;
    huge.kind = thumbnail_spec::plain;
    huge.width = 60000;
    huge.height = 60000;
    huge.data = bytes(48, 9);
    bytes app1 = text_bytes("Exif");
    app1.resize(6, 0);
    const bytes block = exif_test::exif_tiff(24, 20, main_pixels, huge);
    app1.insert(app1.end(), block.begin(), block.end());
    const std::string plain_jpg = file("p.jpg");
    ASSERT_TRUE(run("cjpeg -outfile " + plain_jpg + " " + src()));
    const bytes jpeg = read_file(plain_jpg);
    bytes out(jpeg.begin(), jpeg.begin() + 2);
    const bytes seg = segment(0xE1, app1);
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    const std::string jpg = file("u.jpg");
    write_file(jpg, out);

    px.PX_err_stack_clear();
    image_holder thumb;
    EXPECT_NE(px.PX_load_thumbnail(jpg.c_str(), &thumb.image, 0), 0);
    EXPECT_EQ(thumb.image, nullptr);
    std::vector<int64_t> codes;
    for (int32_t i = 0;; ++i) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t line = 0;
        if (px.PX_err_error_get(0, i, nullptr, 0, &line, &code, &v1, &v2, nullptr, 0) != 1) break;
        codes.push_back(code);
    }
    px.PX_err_stack_clear();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int64_t{-2000}), 0);
    image_holder page;
    ASSERT_EQ(px.PX_load_file(jpg.c_str(), &page.image), 0);
}

}  // namespace
