// The lossless conversion end to end: cjpeg and exiftool files converted by JPG_convert_file,
// the results decoded by djpeg and compared with jpegtran's on the same files, EXIF thumbnails
// read back with exiftool and through the finished library, and the refusals that leave the
// destination alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "jpeg_test_files.h"
#include "jpg_convert.h"
#include "runtime/kr_err.h"
#include "runtime/library_exports_testing.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "io/fltrm.h"
#include "model/image_holder.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "io/metad_items_testing.h"

namespace {

using jpeg_test::pnm;
using jpeg_test::read_file;
using jpeg_test::read_pnm;
using jpeg_test::run;
using jpeg_test::temp_dir;
using jpeg_test::tool_present;

bool peers() {
    return tool_present("cjpeg") && tool_present("djpeg") && tool_present("jpegtran") && tool_present("convert");
}

// The jpegtran options of a transform code.
const char* jpegtran_option(int32_t code) {
    switch (code) {
        case 1: return "-rotate 90";
        case 2: return "-rotate 180";
        case 3: return "-rotate 270";
        case 4: return "-flip horizontal";
        case 5: return "-flip vertical";
        case 6: return "-transpose";
        case 7: return "-transverse";
        default: return "";
    }
}

bool decode(const std::string& jpeg, const std::string& out, pnm* image, const char* options = "") {
    return run(std::string("djpeg ") + options + " -pnm -outfile '" + out + "' '" + jpeg + "'") &&
           read_pnm(out, image);
}

// The samples of the top-left w x h region.
std::vector<uint8_t> region(const pnm& p, int w, int h) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h && y < p.height; ++y) {
        const auto* row = p.pixels.data() + static_cast<size_t>(y) * p.width * p.channels;
        out.insert(out.end(), row, row + static_cast<size_t>(std::min(w, p.width)) * p.channels);
    }
    return out;
}

// The records on the thread's error stack, for failure messages.
std::string errors() {
    std::string out;
    for (int32_t i = 0; i < KR_err_count_get(); ++i) {
        char file[128] = {}, text[256] = {};
        int32_t line = 0, level = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        KR_err_record_get(static_cast<uint32_t>(i), file, sizeof file, &line, &code, &level, &v1, &v2, text,
                          sizeof text);
        out += std::string(file) + ":" + std::to_string(line) + " " + std::to_string(code) + " L" +
               std::to_string(level) + " (" + std::to_string(v1) + ", " + std::to_string(v2) + ") " + text + "\n";
    }
    return out;
}

int32_t convert(const std::string& from, const std::string& to, int32_t format, int32_t code, int32_t options) {
    KR_error_clear();
    return JPG_convert_file(from.c_str(), to.c_str(), format, code, options);
}

struct sampling_case {
    const char* name;
    const char* cjpeg;  // cjpeg options
    int mcu_w, mcu_h;   // the MCU in pixels
};
const sampling_case kSamplings[] = {
    {"4:4:4", "-sample 1x1", 8, 8},
    {"4:2:2", "-sample 2x1", 16, 8},
    {"4:2:0", "-sample 2x2", 16, 16},
    {"grey", "-grayscale", 8, 8},
};

// Every transform, with and without trimming, over the four samplings, on a 61 x 45 picture
// (no side a whole number of MCUs). Trimmed: our file decodes to exactly jpegtran -trim's
// pixels. Untrimmed: the same size as jpegtran's, and the same pixels over the part of the
// picture made of whole MCUs (upsampled without smoothing, so that no pixel depends on a block
// outside it); the incomplete MCU column or row that a mirror moves to the far edge is filled
// differently (see the README).
TEST(JpgConvertFile, TransformsMatchJpegtran) {
    if (!peers()) GTEST_SKIP() << "cjpeg, djpeg, jpegtran or ImageMagick missing";
    temp_dir dir;
    const std::string ppm = dir.file("src.ppm");
    ASSERT_TRUE(run("convert -size 61x45 plasma:fractal -seed 7 -depth 8 '" + ppm + "'"));
    for (const auto& s : kSamplings) {
        SCOPED_TRACE(s.name);
        const std::string src = dir.file(std::string("src") + s.cjpeg[1] + s.cjpeg[8] + ".jpg");
        ASSERT_TRUE(run(std::string("cjpeg -quality 80 ") + s.cjpeg + " -outfile '" + src + "' '" + ppm + "'"));
        for (int32_t code = 0; code <= 7; ++code) {
            for (int32_t trim = 0; trim <= 1; ++trim) {
                SCOPED_TRACE("code " + std::to_string(code) + (trim ? " trimmed" : ""));
                const std::string ours = dir.file("ours.jpg"), theirs = dir.file("theirs.jpg");
                std::remove(ours.c_str());
                ASSERT_EQ(convert(src, ours, FMT_JPG, code, trim), 0) << errors();
                ASSERT_TRUE(run(std::string("jpegtran ") + (trim ? "-trim " : "") + jpegtran_option(code) +
                                " -outfile '" + theirs + "' '" + src + "'"));
                pnm a, b;
                const char* smooth = trim ? "" : "-nosmooth";
                ASSERT_TRUE(decode(ours, dir.file("a.pnm"), &a, smooth));
                ASSERT_TRUE(decode(theirs, dir.file("b.pnm"), &b, smooth));
                ASSERT_EQ(a.width, b.width);
                ASSERT_EQ(a.height, b.height);
                ASSERT_EQ(a.channels, b.channels);
                if (trim || code == 0) {
                    EXPECT_TRUE(a.pixels == b.pixels);
                } else {
                    const bool turns = JPG_transform_transposes(code);
                    const int mw = turns ? s.mcu_h : s.mcu_w, mh = turns ? s.mcu_w : s.mcu_h;
                    const int w = a.width - a.width % mw, h = a.height - a.height % mh;
                    EXPECT_TRUE(region(a, w, h) == region(b, w, h));
                }
            }
        }
    }
}


// ---- EXIF thumbnails ---------------------------------------------------------------------------

std::string shell_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The application's callbacks: what the reader reports is handed to the writer, in order.
struct replay {
    std::vector<pxcore_testing::metad_record> items;
    size_t next = 0;
    static int32_t get(void* user, IO_metad_item* in) {
        static_cast<replay*>(user)->items.push_back({in->name ? in->name : "", in->id, in->level, in->type, in->count,
                                                     pxcore_testing::metad_value_bytes(*in, metad_value_size)});
        return 0;
    }
    static int32_t add(void* user, IO_metad_item* out) {
        auto* self = static_cast<replay*>(user);
        if (self->next >= self->items.size()) return 0;
        pxcore_testing::metad_hand_over(self->items[self->next++], out);
        return 1;
    }
    static int32_t set(void*, IO_metad_item*) { return 0; }
};

bool exif_peers() { return peers() && tool_present("exiftool"); }

// A picture of w x h as a cjpeg 4:2:0 file, with ImageMagick's picture in ppm.
void make_jpeg(const temp_dir& dir, const std::string& name, int w, int h, const std::string& cjpeg = "") {
    const std::string ppm = dir.file(name + ".ppm");
    ASSERT_TRUE(run("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                    " plasma:fractal -seed 3 -depth 8 '" + ppm + "'"));
    ASSERT_TRUE(run("cjpeg -quality 85 " + cjpeg + " -outfile '" + dir.file(name) + "' '" + ppm + "'"));
}

// Saves a file's page as EXIF-JPEG with our writer and the given thumbnail settings.
void save_exif(const std::string& from, const std::string& to, int compressed) {
    px_image_holder page;
    ASSERT_EQ(iPX_load_file(0, from.c_str(), 1, &page.h, nullptr), 0) << errors();
    void* block = nullptr;
    ASSERT_EQ(ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, &block), 0);
    ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, "SAVE_THUMBNAIL", 1, 4, block);
    ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, "THUMBNAIL_COMPRESSED", compressed, 4, block);
    const int32_t r = iPX_save_file_param(page.h, to.c_str(), FLTR_format_word_make(FMT_EXIF_JPEG, FLTR_COMPRESSION_JPEG),
                                          nullptr, 1, 1, block);
    ORb_fltrm_local_ctrl_delete(block);
    ASSERT_EQ(r, 0) << errors();
}

// The EXIF thumbnail of a file decoded by djpeg (empty when there is none).
pnm exif_thumbnail(const temp_dir& dir, const std::string& file) {
    pnm p;
    const std::string t = dir.file("thumb_out.jpg");
    std::remove(t.c_str());
    run("sh -c \"exiftool -b -ThumbnailImage '" + file + "' > '" + t + "'\"");
    decode(t, dir.file("thumb_out.pnm"), &p);
    return p;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

// An exiftool-tagged EXIF-JPEG whose thumbnail is a JPEG (inserted by exiftool) or a bitmap (our
// writer's uncompressed thumbnail), turned by codes 1 and 4 into EXIF-JPEG: the thumbnail read
// back is the source's thumbnail transformed (ImageMagick -rotate 90 / -flop of it, within JPEG
// error; a JPEG thumbnail is turned losslessly, so exactly jpegtran's), the main image is
// jpegtran's, the tags survive and exiftool finds nothing to warn about. The finished library
// loads the result and its thumbnail.
TEST(JpgConvertFile, ExifThumbnailsFollowTheTransform) {
    if (!exif_peers()) GTEST_SKIP() << "a peer tool is missing";
    pxcore_testing::pxcore_exports lib;
    ASSERT_TRUE(lib.ok());
    temp_dir dir;
    make_jpeg(dir, "main.jpg", 320, 240);
    ASSERT_TRUE(run("convert '" + dir.file("main.jpg.ppm") + "' -resize 160x120 '" + dir.file("t.ppm") + "'"));
    ASSERT_TRUE(run("cjpeg -quality 90 -outfile '" + dir.file("t.jpg") + "' '" + dir.file("t.ppm") + "'"));
    // JPEG thumbnail by exiftool; bitmap thumbnail by our writer.
    const std::string jpeg_thumb = dir.file("jt.jpg"), bitmap_thumb = dir.file("bt.jpg");
    ASSERT_TRUE(run("cp '" + dir.file("main.jpg") + "' '" + jpeg_thumb + "'"));
    ASSERT_TRUE(run("exiftool -q -overwrite_original '-ThumbnailImage<=" + dir.file("t.jpg") + "' '" + jpeg_thumb + "'"));
    save_exif(dir.file("main.jpg"), bitmap_thumb, 0);
    for (const std::string& src : {jpeg_thumb, bitmap_thumb}) {
        ASSERT_TRUE(run("exiftool -q -overwrite_original -Artist=Someone -Copyright=Nobody -XMP-dc:Title=Hello '" + src + "'"));
    }
    struct row {
        std::string src;
        bool jpeg;
    } rows[] = {{jpeg_thumb, true}, {bitmap_thumb, false}};
    for (const auto& r : rows) {
        // The source's thumbnail as the finished library loads it.
        pnm source_thumb;
        {
            HIORRA t = nullptr;
            ASSERT_EQ(lib.PX_load_thumbnail(r.src.c_str(), &t, 0), 0);
            int64_t w = 0, h = 0, bits = 0;
            source_thumb.pixels = lib.pixels_of(t, &w, &h, &bits);
            source_thumb.width = static_cast<int>(w), source_thumb.height = static_cast<int>(h);
            source_thumb.channels = static_cast<int>(bits / 8);
            lib.PX_image_delete(t);
            ASSERT_EQ(source_thumb.channels, 3);
        }
        const std::string st = dir.file("st.ppm");
        {
            std::FILE* f = std::fopen(st.c_str(), "wb");
            std::fprintf(f, "P6\n%d %d\n255\n", source_thumb.width, source_thumb.height);
            std::fwrite(source_thumb.pixels.data(), 1, source_thumb.pixels.size(), f);
            std::fclose(f);
        }
        for (int32_t code : {1, 4}) {
            SCOPED_TRACE(std::string(r.jpeg ? "JPEG" : "bitmap") + " thumbnail, code " + std::to_string(code));
            const std::string out = dir.file("out.jpg");
            std::remove(out.c_str());
            replay items;
            iPX_fltr_metad_callback_set(&items, replay::set, replay::add, replay::get);
            const int32_t converted = convert(r.src, out, FMT_EXIF_JPEG, code, JPG_CONVERT_TRIM);
            iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
            ASSERT_EQ(converted, 0) << errors();
            // The main image: jpegtran's pixels.
            const std::string theirs = dir.file("theirs.jpg");
            ASSERT_TRUE(run(std::string("jpegtran -trim ") + jpegtran_option(code) + " -outfile '" + theirs + "' '" + r.src + "'"));
            pnm a, b;
            ASSERT_TRUE(decode(out, dir.file("a.pnm"), &a));
            ASSERT_TRUE(decode(theirs, dir.file("b.pnm"), &b));
            EXPECT_TRUE(a.pixels == b.pixels);
            // The thumbnail as the finished library loads it: the source's, transformed. A JPEG
            // thumbnail is turned like the main image, so the part made of whole MCUs is what
            // remains (4:2:0: 16 x 16); a bitmap is turned whole.
            pnm thumb;
            {
                HIORRA t = nullptr;
                ASSERT_EQ(lib.PX_load_thumbnail(out.c_str(), &t, 0), 0);
                int64_t w = 0, h = 0, bits = 0;
                thumb.pixels = lib.pixels_of(t, &w, &h, &bits);
                thumb.width = static_cast<int>(w), thumb.height = static_cast<int>(h);
                lib.PX_image_delete(t);
            }
            int kept_w = source_thumb.width, kept_h = source_thumb.height;
            if (r.jpeg && code == 1) kept_h -= kept_h % 16;
            if (r.jpeg && code == 4) kept_w -= kept_w % 16;
            const std::string turned = dir.file("turned.ppm");
            ASSERT_TRUE(run("convert '" + st + "' -crop " + std::to_string(kept_w) + "x" + std::to_string(kept_h) +
                            "+0+0 +repage " + (code == 1 ? "-rotate 90" : "-flop") + " '" + turned + "'"));
            pnm expected;
            ASSERT_TRUE(read_pnm(turned, &expected));
            ASSERT_EQ(thumb.width, expected.width);
            ASSERT_EQ(thumb.height, expected.height);
            EXPECT_GE(psnr(thumb.pixels, expected.pixels), r.jpeg ? 30.0 : 99.0);
            if (r.jpeg) {
                // Exactly what jpegtran makes of the thumbnail exiftool extracts.
                ASSERT_TRUE(run("sh -c \"exiftool -b -ThumbnailImage '" + r.src + "' > '" + dir.file("src_t.jpg") + "'\""));
                ASSERT_TRUE(run(std::string("jpegtran -trim ") + jpegtran_option(code) + " -outfile '" + dir.file("tt.jpg") +
                                "' '" + dir.file("src_t.jpg") + "'"));
                pnm exact;
                ASSERT_TRUE(decode(dir.file("tt.jpg"), dir.file("tt.pnm"), &exact));
                EXPECT_TRUE(exif_thumbnail(dir, out).pixels == exact.pixels);
            }
            // Tags kept, nothing to warn about.
            const std::string tags = shell_output("exiftool -s -s -s -Artist -Copyright -XMP-dc:Title '" + out + "'");
            EXPECT_EQ(tags, "Someone\nNobody\nHello\n");
            // Nothing to warn about; an uncompressed thumbnail draws the warnings its source
            // draws (such a directory is TIFF's, not JPEG's), no more.
            const std::string validate = "exiftool -validate -warning -a -s -s -s '";
            EXPECT_EQ(shell_output(validate + out + "'"), r.jpeg ? "OK\n" : shell_output(validate + r.src + "'"));
            // The finished library loads the result.
            HIORRA page = nullptr;
            ASSERT_EQ(lib.PX_load_file(out.c_str(), &page), 0);
            int64_t w = 0, h = 0, bits = 0;
            const std::vector<uint8_t> px = lib.pixels_of(page, &w, &h, &bits);
            lib.PX_image_delete(page);
            EXPECT_EQ(w, a.width);
            EXPECT_EQ(h, a.height);
            EXPECT_GT(psnr(px, a.pixels), 40.0);
        }
    }
}

}  // namespace
