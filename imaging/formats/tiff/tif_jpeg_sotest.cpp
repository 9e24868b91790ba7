// JPEG strips and the JPEG file's Photoshop walk through the finished libpxcore.so, as a caller
// reaches them: these pages need the JFIF filter at run time (its reader as oracle or as the whole
// page's decoder, its writer for lossless and 12-bit streams, its settings for the TIFF JPEG
// writer), which the library holds and the unit program does not link.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <pxcore/pxio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"
#include "tif_jpeg_files_testing.h"
#include "tiff_library_testing.h"

// See load_save_sotest.cpp: the sanitizer's TLS interception can crash at exit in programs that
// open the library.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;
using tiff_jpeg_testing::common_tags;
using tiff_jpeg_testing::jpeg_parts;
using tiff_jpeg_testing::parts_of;
using tiff_jpeg_testing::tiff_file;

namespace {

using bytes = std::vector<uint8_t>;

// The library's entries, and every sample of an image.
struct library : tiff_library_testing::library {
    // Every sample of the image, rows from the top: one byte a sample of 8-bit images, or each
    // row's whole unpacked raster; empty when a row cannot be read.
    bytes samples_of(HIORRA image, bool whole_rows = false) const {
        int64_t w = 0, h = 0, bits = 0, size = 0, channels = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size);
        PX_image_channel_count_get(image, &channels);
        bytes row(static_cast<size_t>(size)), all;
        for (int64_t y = 0; y < h; ++y) {
            if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
            all.insert(all.end(), row.begin(), whole_rows ? row.end() : row.begin() + w * channels);
        }
        return all;
    }
};

int worst_difference(const bytes& ours, const std::string& theirs) {
    if (ours.size() != theirs.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int{ours[i]} - uint8_t(theirs[i])));
    return worst;
}

// ---- old-style pages, made here from cjpeg streams and our own JPEG writer ----------------------

class TiffOldJpegLibrary : public ::testing::Test, protected library {
protected:
    void SetUp() override {
        ASSERT_TRUE(complete()) << dlerror();
        if (!tool_available("cjpeg") || ::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "libjpeg-turbo-progs or ImageMagick missing";
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
        ASSERT_TRUE(run("/usr/bin/convert -seed 3 -size 75x53 plasma:fractal -depth 8 " + dir.file("src.ppm")));
        ASSERT_TRUE(
            run("/usr/bin/convert " + dir.file("src.ppm") + " -colorspace Gray -depth 8 " + dir.file("src.pgm")));
        // The page's strips of 16 rows, and the page as one baseline stream.
        for (int i = 0; i * 16 < 53; ++i) {
            const int rows = std::min(16, 53 - 16 * i);
            ASSERT_TRUE(run("/usr/bin/convert " + dir.file("src.ppm") + " -crop 75x" + std::to_string(rows) + "+0+" +
                            std::to_string(16 * i) + " +repage " + dir.file("s" + std::to_string(i) + ".ppm")));
        }
        const std::string whole = dir.file("src.ppm");
        ASSERT_TRUE(run("cjpeg -sample 1x1 -quality 85 -outfile " + whole + ".jpg " + whole));
        whole_ = parts_of(read_file(whole + ".jpg"));
    }
    temp_dir dir{"pxtifjpgso"};
    jpeg_parts whole_;
};

// Compression 7 strips whose streams code one component a scan: at full resolution as djpeg
// decodes them; with 4:2:0 chroma as the JFIF reader gathers the same streams.
TEST_F(TiffOldJpegLibrary, NonInterleavedStripsGatherEveryScan) {
    const std::string script = dir.file("scans.txt");
    ASSERT_TRUE(run("printf '0;\\n1;\\n2;\\n' > " + script));
    for (const char* sampling : {"1x1", "2x2"}) {
        SCOPED_TRACE(sampling);
        tiff_file t;
        std::vector<uint32_t> offsets, counts;
        std::string djpeg, jfif;
        for (int i = 0; i * 16 < 53; ++i) {
            const std::string strip = dir.file("s" + std::to_string(i) + ".ppm");
            const std::string jpg = strip + "." + sampling + ".jpg";
            ASSERT_TRUE(
                run("cjpeg -scans " + script + " -sample " + sampling + " -quality 85 -outfile " + jpg + " " + strip));
            const bytes stream = read_file(jpg);
            offsets.push_back(t.blob(stream));
            counts.push_back(static_cast<uint32_t>(stream.size()));
            const std::string pnm = output_of("djpeg -pnm " + jpg);
            size_t at = 0;
            for (int lines = 0; lines < 3; ++lines) at = pnm.find('\n', at) + 1;
            djpeg += pnm.substr(at);
            image_holder alone{this};
            ASSERT_EQ(PX_load_file(jpg.c_str(), &alone.image), 0);
            const bytes b = samples_of(alone.image);
            jfif.append(b.begin(), b.end());
        }
        common_tags(t, true);
        for (auto& f : t.fields) {
            if (f.tag == 259) f.values = {7};
            if (f.tag == 530) f.values = {sampling[0] == '1' ? 1u : 2u, sampling[0] == '1' ? 1u : 2u};
        }
        t.add(273, 4, offsets);
        t.add(279, 4, counts);
        const bytes file = t.finish();
        image_holder page{this};
        ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image), 0) << first_error();
        if (sampling[0] == '1') {
            EXPECT_LE(worst_difference(samples_of(page.image), djpeg), 3);
        } else {
            EXPECT_EQ(worst_difference(samples_of(page.image), jfif), 0);
        }
    }
}

// A lossless grey stream (our JPEG writer's lossless mode) in a Compression 7 strip comes back
// sample for sample.
TEST_F(TiffOldJpegLibrary, LosslessStripComesBackExactly) {
    image_holder source{this};
    const std::string pgm = dir.file("src.pgm"), jpg = dir.file("lossless.jpg");
    ASSERT_TRUE(run("/usr/bin/convert " + pgm + " -compress none TIFF:" + pgm + ".tif"));
    ASSERT_EQ(PX_load_file((pgm + ".tif").c_str(), &source.image), 0);
    PX_fltr_ctrl_set(21, "SAVE_TYPE", 1, 4);
    const int32_t saved =
        PX_save_file(source.image, jpg.c_str(), FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG));
    PX_fltr_ctrl_set(21, "SAVE_TYPE", 0, 4);
    ASSERT_EQ(saved, 0);
    const bytes stream = read_file(jpg);
    tiff_file t;
    const uint32_t at = t.blob(stream);
    common_tags(t, false);
    for (auto& f : t.fields) {
        if (f.tag == 259) f.values = {7};
        if (f.tag == 278) f.values = {53};
    }
    t.add(273, 4, {at});
    t.add(279, 4, {static_cast<uint32_t>(stream.size())});
    const bytes file = t.finish();
    image_holder page{this};
    ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image), 0) << first_error();
    EXPECT_EQ(samples_of(page.image), samples_of(source.image));

    // The same stream claiming 12-bit precision in a 16-bit page would read at the wrong scale:
    // refused.
    bytes twelve = stream;
    for (size_t i = 0; i + 4 < twelve.size(); ++i) {
        if (twelve[i] == 0xFF && twelve[i + 1] == 0xC3) {
            twelve[i + 4] = 12;
            break;
        }
    }
    tiff_file d;
    const uint32_t at12 = d.blob(twelve);
    common_tags(d, false);
    for (auto& f : d.fields) {
        if (f.tag == 259) f.values = {7};
        if (f.tag == 278) f.values = {53};
        if (f.tag == 258) f.values = {16};
    }
    d.add(273, 4, {at12});
    d.add(279, 4, {static_cast<uint32_t>(twelve.size())});
    const bytes deep = d.finish();
    image_holder dark{this};
    EXPECT_NE(PX_load_mem(deep.data(), static_cast<int64_t>(deep.size()), 1, 0, &dark.image), 0);
    EXPECT_EQ(dark.image, nullptr);
}

// A 12-bit three-component strip in a CIELab page is not taken for YCbCr: its samples come back as
// the stream holds them, as in an RGB page.
TEST_F(TiffOldJpegLibrary, TwelveBitLabStripIsNotConvertedFromYCbCr) {
    std::vector<uint8_t> px(2 * 3 * 32 * 16);
    for (size_t i = 0; i < px.size(); i += 2) {
        const uint16_t v = static_cast<uint16_t>((i * 97) % 65536);
        px[i] = static_cast<uint8_t>(v), px[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    // The source page: an uncompressed 16-bit RGB TIFF of those samples.
    tiff_file raw;
    const uint32_t strip = raw.blob(px);
    raw.add(256, 3, {32});
    raw.add(257, 3, {16});
    raw.add(258, 3, {16, 16, 16});
    raw.add(259, 3, {1});
    raw.add(262, 3, {2});
    raw.add(277, 3, {3});
    raw.add(278, 3, {16});
    raw.add(273, 4, {strip});
    raw.add(279, 4, {static_cast<uint32_t>(px.size())});
    const bytes raw_file = raw.finish();
    image_holder source{this};
    ASSERT_EQ(PX_load_mem(raw_file.data(), static_cast<int64_t>(raw_file.size()), 1, 0, &source.image), 0)
        << first_error();
    const std::string jpg = dir.file("twelve.jpg");
    PX_fltr_ctrl_set(FMT_JPG, "SAVE_ALLOW_LOSSY12BPCSAVING", 1, 4);
    const int32_t saved =
        PX_save_file(source.image, jpg.c_str(), FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG));
    PX_fltr_ctrl_set(FMT_JPG, "SAVE_ALLOW_LOSSY12BPCSAVING", 0, 4);
    ASSERT_EQ(saved, 0) << first_error();
    const bytes stream = read_file(jpg);
    // Without its APP0 segment (which would mark an RGB page's strips as YCbCr).
    bytes plain = stream;
    ASSERT_TRUE(plain.size() > 6 && plain[2] == 0xFF && plain[3] == 0xE0);
    plain.erase(plain.begin() + 2, plain.begin() + 4 + (size_t{plain[4]} << 8 | plain[5]));
    const auto page_of = [&](const bytes& stream, uint32_t photometric) {
        tiff_file t;
        const uint32_t at = t.blob(stream);
        common_tags(t, true);
        for (auto& f : t.fields) {
            if (f.tag == 256) f.values = {32};
            if (f.tag == 257 || f.tag == 278) f.values = {16};
            if (f.tag == 258) f.values = {12, 12, 12};
            if (f.tag == 259) f.values = {7};
            if (f.tag == 262) f.values = {photometric};
        }
        t.add(273, 4, {at});
        t.add(279, 4, {static_cast<uint32_t>(stream.size())});
        const bytes file = t.finish();
        image_holder page{this};
        EXPECT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image), 0) << first_error();
        return page.image ? samples_of(page.image, true) : bytes();
    };
    const bytes rgb = page_of(plain, 2), lab = page_of(stream, 8);
    ASSERT_FALSE(rgb.empty());
    EXPECT_EQ(lab, rgb);
}

// One interchange stream for the whole page, named by JPEGInterchangeFormat only: the stream's
// frame describes the page, whatever the tags say (here: nothing of its size or samples).
TEST_F(TiffOldJpegLibrary, InterchangeStreamAloneDescribesThePage) {
    tiff_file t;
    const uint32_t at = t.blob(whole_.stream);
    t.add(259, 3, {6});
    t.add(513, 4, {at});
    t.add(514, 4, {static_cast<uint32_t>(whole_.stream.size())});
    const std::string path = dir.file("whole.tif");
    const bytes file = t.finish();
    image_holder page{this};
    ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image), 0) << first_error();
    const std::string jpg = dir.file("src.ppm") + ".jpg";
    const std::string pnm = output_of("djpeg -pnm " + jpg);
    size_t skip = 0;
    for (int lines = 0; lines < 3; ++lines) skip = pnm.find('\n', skip) + 1;
    EXPECT_LE(worst_difference(samples_of(page.image), pnm.substr(skip)), 3);
}

// ---- pages saved with JPEG compression ---------------------------------------------------------

class TiffJpegWriteLibrary : public ::testing::Test, protected library {
protected:
    void SetUp() override {
        ASSERT_TRUE(complete()) << dlerror();
        if (!tool_available("tiffcp") || ::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
        ASSERT_TRUE(tiff_jpeg_testing::write_sources_make(dir));
        ASSERT_EQ(PX_load_file(dir.file("src.tif").c_str(), &source.image), 0);
        ASSERT_EQ(PX_load_file(dir.file("grey.src.tif").c_str(), &grey_source.image), 0);
    }
    double psnr(const std::string& file, bool grey) {
        return tiff_jpeg_testing::libtiff_psnr(file, dir.file(grey ? "grey.src.tif" : "src.tif"));
    }
    temp_dir dir{"pxtifjpgwso"};
    image_holder source{this}, grey_source{this};
};

// Pages saved through PX_save_file with JPEG compression: libtiff decodes them as well as what its
// own encoder makes of the same layout, tiffinfo finds nothing to say, and our reader loads them.
TEST_F(TiffJpegWriteLibrary, SavedPagesReadInLibtiff) {
    const struct {
        const char* name;
        bool grey;
        std::vector<std::pair<const char*, int64_t>> controls;
        const char* peer;
        const char* compression;  // as tiffinfo names it
    } rows[] = {
        {"one-strip.tif", false, {}, "-c jpeg:70 -r 48", "JPEG"},
        {"strips.tif", false, {{"NUMBER_OF_STRIPS", 3}}, "-c jpeg:70 -r 16", "JPEG"},
        {"planar.tif", false, {{"PLANAR", 1}}, "-c jpeg:70:r -p separate -r 48", "JPEG"},
        {"tiled.tif",
         false,
         {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 32}, {"TILE_HEIGHT", 32}},
         "-c jpeg:70 -t -w 32 -l 32",
         "JPEG"},
        {"grey.tif", true, {}, "-c jpeg:70 -r 48", "JPEG"},
        {"old-style.tif", false, {{"WRITE70", 0}}, "-c jpeg:70 -r 48", "Old-style JPEG"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [name, value] : row.controls)
            PX_fltr_ctrl_set(FMT_TIFF, name, static_cast<uint64_t>(value), 4);
        const std::string out = dir.file(row.name);
        const int32_t saved = PX_save_file(row.grey ? grey_source.image : source.image, out.c_str(),
                                           FLTR_format_word_make(FMT_TIFF, FLTR_COMPRESSION_JPEG));
        PX_fltr_ctrl_set(FMT_TIFF, "NUMBER_OF_STRIPS", 1, 4);
        PX_fltr_ctrl_set(FMT_TIFF, "PLANAR", 0, 4);
        PX_fltr_ctrl_set(FMT_TIFF, "WRITE_CONFIG", 0, 4);
        PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 1, 4);
        ASSERT_EQ(saved, 0);
        const std::string info = output_of("tiffinfo -D " + out + " 2>&1");
        EXPECT_NE(info.find(std::string("Compression Scheme: ") + row.compression + "\n"), std::string::npos) << info;
        const std::string peer = out + ".peer.tif";
        ASSERT_TRUE(run(std::string("tiffcp ") + row.peer + " " + dir.file(row.grey ? "grey.src.tif" : "src.tif") +
                        " " + peer));
        const double ours = psnr(out, row.grey), theirs = psnr(peer, row.grey);
        std::printf("%s: %.2f dB (libtiff's own encoder: %.2f dB)\n", row.name, ours, theirs);
        EXPECT_GT(theirs, 20.0);
        EXPECT_GT(ours, theirs - 1.5);
        image_holder back{this};
        EXPECT_EQ(PX_load_file(out.c_str(), &back.image), 0);
    }
}

// Settings of the JFIF filter that the TIFF JPEG writer cannot honour refuse the save with their
// error, and the file already there stays as it was.
TEST_F(TiffJpegWriteLibrary, RefusedSettingsLeaveTheStreamWhereItWas) {
    const std::string out = dir.file("refused.tif");
    const bytes before = read_file(dir.file("src.tif"));
    pxcore_testing::write_file(out, before);
    PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 0, 4);
    PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 2, 4);
    const int32_t status =
        PX_save_file(source.image, out.c_str(), FLTR_format_word_make(FMT_TIFF, FLTR_COMPRESSION_JPEG));
    const int64_t code = first_error();  // before the next call clears the record
    PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 0, 4);
    PX_fltr_ctrl_set(FMT_TIFF, "WRITE70", 1, 4);
    EXPECT_NE(status, 0);
    EXPECT_EQ(code, -2080);
    EXPECT_EQ(read_file(out), before);
}

// ---- metadata ------------------------------------------------------------------------------------

class TiffMetadataLibrary : public ::testing::Test, protected library {
protected:
    void SetUp() override { ASSERT_TRUE(complete()) << dlerror(); }
    // The metadata walk's groups of Photoshop resources (their ids) and Keywords values, as they come.
    struct walk {
        std::vector<int32_t>* resources;
        int* keywords;
        static int32_t item(void* user, IO_metad_item* it) {
            auto* self = static_cast<walk*>(user);
            const std::string name = it->name ? it->name : "";
            if (it->level == 1 && name == "PhotoshopImageResource") self->resources->push_back(it->id);
            if (it->level == 2 && name == "Keywords") ++*self->keywords;
            return 0;
        }
    };
};

// A JPEG file's Photoshop segment through the same walk: the resources exiftool lists.
TEST_F(TiffMetadataLibrary, JpegPhotoshopSegmentReportsItsResources) {
    if (!tool_available("exiftool") || !tool_available("cjpeg") || ::access("/usr/bin/convert", X_OK) != 0)
        GTEST_SKIP() << "exiftool, cjpeg or ImageMagick missing";
    temp_dir dir("pxtifmeta");
    const std::string ppm = dir.file("a.ppm"), jpg = dir.file("a.jpg");
    ASSERT_TRUE(run("/usr/bin/convert -size 16x8 xc:orange -depth 8 " + ppm + " && cjpeg -outfile " + jpg + " " + ppm));
    ASSERT_TRUE(run("exiftool -q -overwrite_original -IPTC:Keywords=alpha -Photoshop:XResolution=150 " + jpg));
    std::vector<int32_t> ours;
    int keywords = 0;
    walk w{&ours, &keywords};
    ASSERT_EQ(PX_fltr_metad_callback_set(&w, nullptr, nullptr, walk::item), 0);
    image_holder image{this};
    ASSERT_EQ(PX_load_file(jpg.c_str(), &image.image), 0);
    PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    // exiftool -v lists every resource as "Tag 0x...." inside the Photoshop directory.
    const std::string listing = output_of("exiftool -v3 " + jpg);
    std::vector<int32_t> theirs;
    const size_t start = listing.find("[Photoshop directory");
    ASSERT_NE(start, std::string::npos);
    const size_t end = listing.find("JPEG ", start);
    // Top-level records only: the IPTC datasets inside one are listed one level deeper.
    for (size_t at = listing.find("\n  | - Tag 0x", start); at != std::string::npos && at < end;
         at = listing.find("\n  | - Tag 0x", at + 1)) {
        theirs.push_back(std::stoi(listing.substr(at + 13, 4), nullptr, 16));
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(keywords, 1);
}

}  // namespace
