// EXIF-TIFF saves and metadata updates through the finished libpxcore.so, as an application runs
// them: pages made by ImageMagick and libtiff's tools, loaded and saved as EXIF-TIFF with each
// compression, files updated with new EXIF items; the results checked by tiffinfo, tiffcmp,
// exiftool and ImageMagick.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exif_files_testing.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/metad_items_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using pxcore_testing::differing_pixels;
using pxcore_testing::output_of;
using pxcore_testing::run;

using api = pxcore_testing::pxcore_exports;
using item = pxcore_testing::metad_record;
using callbacks = pxcore_testing::metad_items;

constexpr const char* kConvert = "/usr/bin/convert";

bool peers_available() {
    return pxcore_testing::tool_available("exiftool") && pxcore_testing::tool_available("tiffinfo") &&
           pxcore_testing::tool_available("tiffcmp") && pxcore_testing::tool_available("tiffcp") &&
           pxcore_testing::tool_available(kConvert);
}

std::string validation(const std::string& file) { return output_of("exiftool -validate -warning -a " + file); }
constexpr const char* kValid = "Validate                        : OK\n";

// The validator's warnings, without their lead ("Warning   : "); empty for a file it finds OK.
std::set<std::string> validation_warnings(const std::string& file) {
    std::set<std::string> out;
    std::istringstream in(validation(file));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Validate", 0) == 0) continue;
        const size_t colon = line.find(": ");
        out.insert(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return out;
}
constexpr const char* kOddCompression = "Invalid value for IFD0 tag 0x0103 Compression";
constexpr const char* kOddPhotometric = "Invalid value for IFD0 tag 0x0106 PhotometricInterpretation";

class XifTiffFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peers_available()) GTEST_SKIP() << "exiftool, libtiff tools or ImageMagick missing";
        ASSERT_TRUE(px.ok());
    }
    void TearDown() override { px.PX_fltr_ctrl_set(FMT_TIFF, "SAVE_DIFF_PREDICTOR", 0, 4); }

    int32_t save(const std::string& src, const std::string& out, int32_t compression) {
        HIORRA image = nullptr;
        int32_t status = px.PX_load_file(src.c_str(), &image);
        if (status == 0)
            status = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_EXIF_TIFF, compression));
        errors_take(status);
        if (image) px.PX_image_delete(image);
        return status;
    }

    // The library's records of a failed call: their codes kept, and printed for the test's log.
    void errors_take(int32_t status) {
        codes.clear();
        if (status == 0) return;
        for (const api::error_record& r : px.error_records()) {
            codes.push_back(r.code);
            std::fprintf(stderr, "  record %s:%d code %lld level %d (%lld, %lld) %s\n", r.file.c_str(), r.line,
                         static_cast<long long>(r.code), r.level, static_cast<long long>(r.value1),
                         static_cast<long long>(r.value2), r.text.c_str());
        }
    }
    bool recorded(int64_t code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

    int32_t update(const std::string& src, const std::string& out, const std::vector<item>& items,
                   uint32_t format = FMT_EXIF_TIFF, int32_t page = 0) {
        callbacks c{pxcore_testing::exported_metad_value_size, items};
        px.PX_fltr_metad_callback_set(&c, callbacks::set, callbacks::add, callbacks::get);
        const int32_t status =
            px.PX_fltr_metad_update_file(src.c_str(), out.c_str(), FLTR_format_word_make(format, 0), page);
        errors_take(status);
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        return status;
    }

    std::vector<int64_t> codes;
    api px;
    pxcore_testing::temp_dir dir{"pxxiftiff"};
};

// The items of an update: Artist in IFD0 and ImageUniqueID in the EXIF IFD.
std::vector<item> new_items() {
    const std::string artist = "Updated Artist";
    const std::string unique = "0123456789ABCDEF0123456789ABCDEF";
    const auto ascii = [](const std::string& s) {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        return v;
    };
    return {{"EXIF", 74, 1, 0, 0, {}},
            {"IFD", 0, 1, 0, 0, {}},
            {"Artist", 315, 2, PX_METAD_ASCII, static_cast<int32_t>(artist.size() + 1), ascii(artist)},
            {"IFD", 34665, 1, 0, 0, {}},
            {"ImageUniqueID", 42016, 2, PX_METAD_ASCII, static_cast<int32_t>(unique.size() + 1), ascii(unique)},
            {"IFD", 34665, 3, 0, 0, {}},
            {"IFD", 0, 3, 0, 0, {}},
            {"EXIF", 74, 3, 0, 0, {}}};
}

TEST_F(XifTiffFile, UncompressedRgbSaveHasTheExifLayout) {
    const std::string src = dir.file("a.png"), out = dir.file("a.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 40x30 gradient:red-blue -depth 8 -define png:color-type=2 " + src));
    ASSERT_EQ(save(src, out, FLTR_COMPRESSION_NONE), 0);
    const std::vector<uint8_t> bytes = pxcore_testing::read_file(out);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(validation(out), kValid);
    // IFD0's own tags, and none a plain TIFF save adds of its own.
    const std::string tags = output_of("exiftool -a -G1 -s -n -IFD0:all " + out);
    for (const char* name :
         {"ImageWidth", "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation", "StripOffsets",
          "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "XResolution", "YResolution", "ResolutionUnit"})
        EXPECT_NE(tags.find(std::string(name) + " "), std::string::npos) << name << "\n" << tags;
    for (const char* name : {"SubfileType", "Orientation", "PageNumber", "Software", "ModifyDate"})
        EXPECT_EQ(tags.find(std::string(name) + " "), std::string::npos) << name;
    EXPECT_NE(tags.find("BitsPerSample                   : 8 8 8"), std::string::npos);
    EXPECT_NE(tags.find("Compression                     : 1"), std::string::npos);
    EXPECT_NE(tags.find("PhotometricInterpretation       : 2"), std::string::npos);
    EXPECT_NE(tags.find("ResolutionUnit                  : 2"), std::string::npos);
    // The strips lie behind every IFD (the EXIF IFD and the thumbnail's included).
    const std::string offsets = output_of(
        "exiftool -s3 -n -IFD0:StripOffsets -ExifOffset -IFD1:StripOffsets "
        "-IFD1:ThumbnailOffset " +
        out);
    std::vector<long> values;
    for (size_t at = 0; at < offsets.size();) {
        size_t end = offsets.find_first_of(" \n", at);
        if (end == std::string::npos) end = offsets.size();
        if (end > at) values.push_back(std::stol(offsets.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_GE(values.size(), 2u) << "no ExifIFDPointer: " << offsets;
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[0], values[i]) << offsets;
    EXPECT_EQ(differing_pixels(src, out), 0);
}

// Compressions and layouts: every save validates, decodes to the source's pixels (JPEG within its
// error), says the compression and predictor it should.
TEST_F(XifTiffFile, CompressionsAndLayoutsKeepThePixels) {
    px.PX_fltr_ctrl_set(FMT_TIFF, "SAVE_DIFF_PREDICTOR", 1, 4);
    const struct Layout {
        const char* name;
        const char* make;  // ImageMagick options ahead of the file name
        const char* file;
    } layouts[] = {
        {"grey 8", "-size 33x21 gradient:black-white -colorspace Gray -depth 8", "g8.tif"},
        {"rgb 8", "-size 33x21 gradient:red-blue -depth 8", "c8.tif"},
        {"palette 8", "-size 33x21 gradient:red-blue -colors 16 -type Palette -depth 8", "p8.png"},
        {"cmyk 8", "-size 33x21 gradient:red-blue -colorspace CMYK -depth 8", "k8.tif"},
        {"grey 16", "-size 33x21 gradient:black-white -colorspace Gray -depth 16", "g16.tif"},
        {"rgb 16", "-size 33x21 gradient:red-blue -depth 16", "c16.tif"},
    };
    const struct Codec {
        int32_t compression;
        const char* tiff_value;  // exiftool -n Compression
        bool lossy;
        int32_t write70;  // the TIFF filter's WRITE70 (1, its default: one complete stream a strip)
    } codecs[] = {{FLTR_COMPRESSION_NONE, "1", false, 1},
                  {FLTR_COMPRESSION_LZW, "5", false, 1},
                  {FLTR_COMPRESSION_DEFLATE, "8", false, 1},
                  {FLTR_COMPRESSION_JPEG, "7", true, 1},
                  {FLTR_COMPRESSION_JPEG, "6", true, 0}};
    for (const Layout& l : layouts) {
        const std::string src = dir.file(l.file);
        ASSERT_TRUE(run(std::string(kConvert) + " " + l.make + " " + src)) << l.name;
        for (const Codec& k : codecs) {
            // JPEG takes 8-bit grey and RGB.
            const std::string name = l.name;
            if (k.lossy && name != "grey 8" && name != "rgb 8") continue;
            SCOPED_TRACE(name + " compression " + std::to_string(k.compression) + " WRITE70 " +
                         std::to_string(k.write70));
            const std::string out = dir.file("out.tif");
            std::filesystem::remove(out);
            px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", k.write70, 4);
            const int32_t saved = save(src, out, k.compression);
            px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 1, 4);
            ASSERT_EQ(saved, 0);
            // The validator holds EXIF-TIFF to uncompressed, LZW or old-style JPEG RGB and grey:
            // Deflate and new-style JPEG strips, CMYK and YCbCr pages earn exactly that remark from
            // it, and no other.
            std::set<std::string> expected;
            if (k.compression == FLTR_COMPRESSION_DEFLATE || (k.lossy && k.write70)) expected.insert(kOddCompression);
            if (name == "cmyk 8" || (k.lossy && name == "rgb 8")) expected.insert(kOddPhotometric);
            EXPECT_EQ(validation_warnings(out), expected);
            EXPECT_EQ(output_of("exiftool -s3 -n -IFD0:Compression " + out), std::string(k.tiff_value) + "\n");
            if (k.compression == FLTR_COMPRESSION_LZW && name == "rgb 8") {
                EXPECT_EQ(output_of("exiftool -s3 -n -IFD0:Predictor " + out), "2\n");
            }
            EXPECT_TRUE(run("tiffinfo -D " + out));
            if (k.lossy) {
                EXPECT_EQ(differing_pixels(src, out, 8), 0);
            } else {
                EXPECT_EQ(differing_pixels(src, out), 0);
            }
        }
    }
}

TEST_F(XifTiffFile, AnotherCompressionIsRefusedAndLeavesNoFile) {
    const std::string src = dir.file("a.tif"), out = dir.file("b.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 8x8 xc:red -depth 8 " + src));
    for (int32_t compression : {FLTR_COMPRESSION_PACKBITS, FLTR_COMPRESSION_CCITT_HUFFMAN, FLTR_COMPRESSION_RLE}) {
        SCOPED_TRACE(compression);
        EXPECT_NE(save(src, out, compression), 0);
        EXPECT_TRUE(recorded(-2080));
        EXPECT_TRUE(recorded(-2112));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// One-, two- and three-page files in both byte orders: every page kept in order with its pixels, the
// new items in, no thumbnail.
TEST_F(XifTiffFile, UpdateKeepsEveryPageInBothByteOrders) {
    const std::string p1 = dir.file("p1.tif"), p2 = dir.file("p2.tif"), p3 = dir.file("p3.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 40x30 gradient:red-blue -depth 8 -compress none " + p1));
    ASSERT_TRUE(run(std::string(kConvert) +
                    " -size 20x50 gradient:black-white -colorspace Gray -depth 16 "
                    "-compress lzw " +
                    p2));
    ASSERT_TRUE(run(std::string(kConvert) + " -size 25x25 gradient:green-yellow -depth 8 -compress zip " + p3));
    for (const char* order : {"-L", "-B"}) {
        // RGB 8 first; or 16-bit grey with LZW first, whose raw strips must keep the byte order.
        const std::vector<std::vector<std::string>> files = {{p1}, {p1, p2, p3}, {p2, p3}};
        for (const std::vector<std::string>& pagelist : files) {
            const int pages = static_cast<int>(pagelist.size());
            SCOPED_TRACE(std::string(order) + " pages " + std::to_string(pages));
            const std::string src = dir.file("src.tif"), out = dir.file("out.tif");
            std::filesystem::remove(out);
            std::string list;
            for (const std::string& f : pagelist) list += " " + f;
            ASSERT_TRUE(run("tiffcp " + std::string(order) + " " + list + " " + src));
            ASSERT_TRUE(run("exiftool -q -overwrite_original -Make=Maker -Model=Model7 -ISO=200 " + src));
            ASSERT_EQ(update(src, out, new_items()), 0);
            EXPECT_EQ(validation(out), kValid);
            // Every page, in order, pixel for pixel (tiffcmp compares all directories).
            EXPECT_EQ(output_of("tiffinfo " + out + " 2>/dev/null | grep -c '=== TIFF directory'"),
                      std::to_string(pages) + "\n");
            EXPECT_TRUE(run("tiffcmp " + src + " " + out)) << output_of("tiffcmp " + src + " " + out);
            const std::vector<uint8_t> bytes = pxcore_testing::read_file(out);
            ASSERT_GE(bytes.size(), 2u);
            EXPECT_EQ(bytes[0], order[1] == 'L' ? 'I' : 'M');
            EXPECT_EQ(output_of("exiftool -s3 -Artist -ImageUniqueID " + out),
                      "Updated Artist\n0123456789ABCDEF0123456789ABCDEF\n");
            // No thumbnail directory behind a single page.
            if (pages == 1) {
                EXPECT_EQ(output_of("exiftool -s3 -IFD1:all " + out), "");
            }
        }
    }
}

// Metadata far larger than the small file it is written into: what the caller gives comes on top
// of the allowance the source's own size sets.
TEST_F(XifTiffFile, UpdateWithMetadataLargerThanTheSource) {
    const std::string src = dir.file("small.tif"), out = dir.file("small_out.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 8x8 gradient:red-blue -depth 8 -compress none " + src));
    const std::string artist(300000, 'a');
    std::vector<uint8_t> value(artist.begin(), artist.end());
    value.push_back(0);
    std::vector<item> items = new_items();
    items[2] = {"Artist", 315, 2, PX_METAD_ASCII, static_cast<int32_t>(value.size()), value};
    for (const uint32_t format : {uint32_t{FMT_EXIF_TIFF}, uint32_t{FMT_TIFF}}) {
        SCOPED_TRACE(format);
        std::filesystem::remove(out);
        ASSERT_EQ(update(src, out, items, format, format == FMT_TIFF ? 1 : 0), 0);
        EXPECT_TRUE(run("tiffcmp " + src + " " + out)) << output_of("tiffcmp " + src + " " + out);
        EXPECT_EQ(output_of("exiftool -s3 -Artist " + out + " | wc -c"), std::to_string(artist.size() + 1) + "\n");
    }
}

// Files whose second directory is their thumbnail: a JPEG thumbnail (no strips) is left out, as
// the update writes none; our own save's uncompressed thumbnail stays a page of the copy.
TEST_F(XifTiffFile, UpdateOfFilesWithAThumbnailDirectory) {
    const std::string jpeg = dir.file("t.jpg"), flat = dir.file("t.ppm");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 16x12 xc:orange -depth 8 " + flat));
    ASSERT_TRUE(run(std::string(kConvert) + " " + flat + " " + jpeg));
    exif_test::thumbnail_spec thumb;
    thumb.kind = exif_test::thumbnail_spec::jpeg;
    thumb.data = pxcore_testing::read_file(jpeg);
    const exif_test::bytes pixels(24 * 16 * 3, 0x5A);
    const std::string handmade = dir.file("hand.tif"), ours = dir.file("ours.tif"), png = dir.file("a.png");
    pxcore_testing::write_file(handmade, exif_test::exif_tiff(24, 16, pixels, thumb));
    ASSERT_TRUE(run(std::string(kConvert) + " -size 40x30 gradient:red-blue -depth 8 -define png:color-type=2 " + png));
    ASSERT_EQ(save(png, ours, FLTR_COMPRESSION_NONE), 0);
    const struct Case {
        const std::string* file;
        const char* directories;
    } cases[] = {{&handmade, "1\n"}, {&ours, "2\n"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(*k.file);
        const std::string out = dir.file("out.tif");
        std::filesystem::remove(out);
        ASSERT_EQ(update(*k.file, out, new_items()), 0);
        EXPECT_EQ(validation(out), kValid);
        EXPECT_EQ(output_of("tiffinfo " + out + " 2>/dev/null | grep -c '=== TIFF directory'"), k.directories);
        EXPECT_EQ(output_of("exiftool -s3 -Artist " + out), "Updated Artist\n");
        EXPECT_EQ(differing_pixels(*k.file + "[0]", out + "[0]"), 0);
    }
}

// A grey old-style JPEG page (Compression 6) from a baseline stream: its scan as the strip, and
// either its quantization and Huffman tables in the blocks tags 519 to 521 name, or the whole
// stream as the interchange block tags 513 and 514 name.
exif_test::bytes old_style_grey_page(const exif_test::bytes& jpeg, uint32_t width, uint32_t height, bool interchange) {
    exif_test::bytes q, dc, ac, scan;
    for (size_t i = 2; i + 4 <= jpeg.size();) {
        const uint8_t marker = jpeg[i + 1];
        const size_t body = i + 4, end = i + 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
        if (end > jpeg.size()) break;
        if (marker == 0xDB)
            q.assign(jpeg.begin() + static_cast<long>(body) + 1, jpeg.begin() + static_cast<long>(body) + 65);
        if (marker == 0xC4) {
            for (size_t at = body; at + 17 <= end;) {
                size_t n = 16;
                for (int k = 0; k < 16; ++k) n += jpeg[at + 1 + k];
                ((jpeg[at] >> 4) ? ac : dc)
                    .assign(jpeg.begin() + static_cast<long>(at) + 1, jpeg.begin() + static_cast<long>(at + 1 + n));
                at += 1 + n;
            }
        }
        if (marker == 0xDA) {
            scan.assign(jpeg.begin() + static_cast<long>(end), jpeg.end());
            break;
        }
        i = end;
    }
    exif_test::tiff_builder t(false);
    const int strip = t.add_blob(scan);
    exif_test::ifd d;
    d.entries = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8}},
                 {259, 3, {6}},     {262, 3, {1}},      {273, 4, {}, -1, strip},
                 {277, 3, {1}},     {278, 4, {height}}, {279, 4, {static_cast<uint32_t>(scan.size())}},
                 {512, 3, {1}}};
    if (interchange) {
        d.entries.push_back({513, 4, {}, -1, t.add_blob(jpeg)});
        d.entries.push_back({514, 4, {static_cast<uint32_t>(jpeg.size())}});
    } else {
        d.entries.push_back({519, 4, {}, -1, t.add_blob(q)});
        d.entries.push_back({520, 4, {}, -1, t.add_blob(dc)});
        d.entries.push_back({521, 4, {}, -1, t.add_blob(ac)});
    }
    t.add_ifd(d);
    return t.build();
}

// Files of JPEG pages, page 1 included, made by libtiff's tools and ImageMagick in both byte
// orders: every page is copied as it is (tiffinfo finds no fault, ImageMagick the same pixels) and
// the new items are in. A page our own save wrote old-style keeps its stream and tables.
TEST_F(XifTiffFile, UpdateCopiesJpegPages) {
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif"), c = dir.file("c.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 32x24 gradient:red-blue -depth 8 -compress none " + a));
    ASSERT_TRUE(run(std::string(kConvert) + " -seed 3 -size 40x16 plasma:fractal -depth 8 -compress none " + b));
    ASSERT_TRUE(run(std::string(kConvert) + " -size 24x40 gradient:black-white -colorspace Gray -depth 8 " +
                    "-compress none " + c));
    const std::string pages = " " + a + " " + b + " " + c + " ";
    const std::string old_style = dir.file("old.tif");
    px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 0, 4);
    const int32_t saved = save(a, old_style, FLTR_COMPRESSION_JPEG);
    px.PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 1, 4);
    ASSERT_EQ(saved, 0);
    const std::string grey = dir.file("g.pgm"), grey_jpeg = dir.file("g.jpg");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 24x16 gradient:black-white -depth 8 " + grey));
    ASSERT_TRUE(run("cjpeg -grayscale -baseline -outfile " + grey_jpeg + " " + grey));
    const std::string tables = dir.file("tables.tif"), interchange = dir.file("interchange.tif");
    const exif_test::bytes stream = pxcore_testing::read_file(grey_jpeg);
    pxcore_testing::write_file(tables, old_style_grey_page(stream, 24, 16, false));
    pxcore_testing::write_file(interchange, old_style_grey_page(stream, 24, 16, true));
    const struct Case {
        const char* name;
        std::string make;  // the command making src
        int pages;
        bool exif = true;  // EXIF tags added by exiftool (which writes no file with old-style tables)
    } cases[] = {
        {"tiffcp YCbCr", "tiffcp -L -c jpeg -r 16" + pages, 3},
        {"tiffcp RGB big-endian", "tiffcp -B -c jpeg:r -r 8" + pages, 3},
        {"ImageMagick", std::string(kConvert) + pages + "-compress jpeg", 3},
        // With our own save's uncompressed thumbnail as page 2.
        {"old-style", "cp " + old_style, 2},
        {"old-style tables", "cp " + tables, 1, false},
        {"old-style interchange", "cp " + interchange, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string src = dir.file("src.tif"), out = dir.file("out.tif");
        std::filesystem::remove(out);
        ASSERT_TRUE(run(k.make + " " + src));
        if (k.exif) {
            ASSERT_TRUE(run("exiftool -q -overwrite_original -Make=Maker -Model=Model7 -ISO=200 " + src));
        }
        ASSERT_EQ(update(src, out, new_items()), 0);
        EXPECT_EQ(output_of("tiffinfo -D " + out + " 2>&1 >/dev/null | grep -v 'Deprecated and troublesome'"), "");
        EXPECT_EQ(output_of("tiffinfo " + out + " 2>/dev/null | grep -c '=== TIFF directory'"),
                  std::to_string(k.pages) + "\n");
        EXPECT_EQ(output_of("exiftool -s3 -n -Compression " + out), output_of("exiftool -s3 -n -Compression " + src));
        for (int p = 0; p < k.pages; ++p) {
            const std::string at = "[" + std::to_string(p) + "]";
            EXPECT_EQ(differing_pixels(src + at, out + at), 0) << "page " << p + 1;
        }
        EXPECT_EQ(output_of("exiftool -s3 -Artist -ImageUniqueID " + out),
                  "Updated Artist\n0123456789ABCDEF0123456789ABCDEF\n");
        // The update brings no remark the source did not earn.
        const std::set<std::string> before = validation_warnings(src), after = validation_warnings(out);
        EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end())) << validation(out);
    }
}

TEST_F(XifTiffFile, UpdateRefusesTiledPagesAndLeavesNoFile) {
    const std::string flat = dir.file("flat.tif"), plain = dir.file("plain.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 64x64 gradient:red-blue -depth 8 " + flat));
    ASSERT_TRUE(run(std::string(kConvert) + " " + flat + " -compress none " + plain));
    const std::string src = dir.file("src.tif"), out = dir.file("out.tif");
    ASSERT_TRUE(run("tiffcp -t -w 16 -l 16 " + plain + " " + src));
    ASSERT_TRUE(run("exiftool -q -overwrite_original -Make=Maker " + src));
    EXPECT_NE(update(src, out, new_items()), 0);
    EXPECT_TRUE(recorded(-200));
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Hostile sources: strips past the end, a strip table far larger than the file, IFD chains that
// loop or leave the file, truncation. An error and no file, never a crash or a half-written copy.
TEST_F(XifTiffFile, UpdateOfHostileSourcesFailsCleanly) {
    const std::string good = dir.file("good.tif");
    ASSERT_TRUE(run(std::string(kConvert) + " -size 16x16 gradient:red-blue -depth 8 -compress none " + good));
    ASSERT_TRUE(run("tiffcp -L -r 4 " + good + " " + dir.file("g2.tif")));
    const std::vector<uint8_t> base = pxcore_testing::read_file(dir.file("g2.tif"));
    ASSERT_GE(base.size(), 16u);
    // The first IFD and the places of its entries.
    const auto u32 = [&](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    const auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint32_t ifd = u32(base, 4);
    const uint16_t entries = static_cast<uint16_t>(base[ifd] | base[ifd + 1] << 8);
    const auto entry_at = [&](uint16_t tag) -> size_t {
        for (uint16_t i = 0; i < entries; ++i) {
            const size_t at = ifd + 2 + 12u * i;
            if ((base[at] | base[at + 1] << 8) == tag) return at;
        }
        return 0;
    };
    const size_t offsets = entry_at(273), counts = entry_at(279);
    ASSERT_NE(offsets, 0u);
    ASSERT_NE(counts, 0u);
    const size_t next = ifd + 2 + 12u * entries;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = base;  // every strip offset far past the end
        const uint32_t table = u32(b, offsets + 8);
        for (uint32_t k = 0; k < u32(b, offsets + 4); ++k) put32(b, table + 4 * k, 0x7FFFFF00u);
        cases.push_back({"strips past the end", b});
    }
    {
        std::vector<uint8_t> b = base;  // strip tables claiming a billion strips
        put32(b, offsets + 4, 1000000000u);
        put32(b, counts + 4, 1000000000u);
        cases.push_back({"huge strip count", b});
    }
    {
        std::vector<uint8_t> b = base;  // byte counts far beyond the file
        const uint32_t table = u32(b, counts + 8);
        for (uint32_t k = 0; k < u32(b, counts + 4); ++k) put32(b, table + 4 * k, 0x40000000u);
        cases.push_back({"byte counts past the end", b});
    }
    {
        std::vector<uint8_t> b = base;  // IFD0 chains to itself
        put32(b, next, ifd);
        cases.push_back({"IFD loop", b});
    }
    {
        std::vector<uint8_t> b = base;  // the chain leaves the file
        put32(b, next, 0x7FFFFFF0u);
        cases.push_back({"next IFD past the end", b});
    }
    {
        std::vector<uint8_t> b(base.begin(), base.begin() + static_cast<long>(base.size() / 2));
        cases.push_back({"truncated", b});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string src = dir.file("bad.tif"), out = dir.file("out.tif");
        std::filesystem::remove(out);
        pxcore_testing::write_file(src, k.bytes);
        EXPECT_NE(update(src, out, new_items()), 0);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A fax page whose strip byte count claims far more than the file holds: both updates copy the
// bytes present, so the result stays small and loads.
TEST_F(XifTiffFile, UpdateOfAFaxStripCountPastTheEndCopiesWhatIsThere) {
    // 8x8 bilevel, one strip, Group 4 or Group 3 coding, 16 bytes of strip data, StripByteCounts 4e9.
    const auto fax = [](uint16_t compression) {
        std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
        const auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        const uint32_t tags[][4] = {{256, 3, 1, 8},           {257, 3, 1, 8}, {258, 3, 1, 1},
                                    {259, 3, 1, compression}, {262, 3, 1, 0}, {273, 4, 1, 0},
                                    {277, 3, 1, 1},           {278, 3, 1, 8}, {279, 4, 1, 4000000000u}};
        const uint32_t data = 8 + 2 + 12 * 9 + 4;
        put(9, 2);
        for (const auto& t : tags) {
            put(t[0], 2);
            put(t[1], 2);
            put(t[2], 4);
            put(t[0] == 273 ? data : t[3], t[1] == 3 ? 2 : 4);
            if (t[1] == 3) put(0, 2);
        }
        put(0, 4);
        b.resize(b.size() + 16, 0);
        return b;
    };
    for (const uint16_t compression : {uint16_t(4), uint16_t(3)}) {
        for (const uint32_t format : {uint32_t(FMT_TIFF), uint32_t(FMT_EXIF_TIFF)}) {
            SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(format));
            const std::string src = dir.file("fax.tif"), out = dir.file("fax-out.tif");
            std::filesystem::remove(out);
            pxcore_testing::write_file(src, fax(compression));
            EXPECT_EQ(update(src, out, format == FMT_TIFF ? std::vector<item>{} : new_items(), format, 1), 0);
            ASSERT_TRUE(std::filesystem::exists(out));
            EXPECT_LT(std::filesystem::file_size(out), 4096u);
            HIORRA image = nullptr;
            EXPECT_EQ(px.PX_load_file(out.c_str(), &image), 0);
            if (image) px.PX_image_delete(image);
        }
    }
}

}  // namespace
