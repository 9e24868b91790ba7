// The lossless conversion end to end through the finished library's PX_image_convert (which
// reaches the EXIF family and the processing layer the conversion needs): cjpeg and exiftool files
// converted, the results decoded by djpeg and compared with jpegtran's on the same files, EXIF
// thumbnails read back with exiftool and through the library, and the refusals that leave the
// destination alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "jpeg_files_testing.h"
#include "jpg_convert.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "io/fltrm.h"
#include "model/image_holder.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "io/metad_items_testing.h"

namespace {

// The finished library, opened for the program's tests and closed when they are done (before the
// program's exit, so that what the library frees on closing is not taken for a leak).
struct library_environment : ::testing::Environment {
    std::unique_ptr<pxcore_testing::pxcore_exports> lib;
    void SetUp() override { lib = std::make_unique<pxcore_testing::pxcore_exports>(); }
    void TearDown() override { lib.reset(); }
};
library_environment* const kLibrary =
    static_cast<library_environment*>(::testing::AddGlobalTestEnvironment(new library_environment));

const pxcore_testing::pxcore_exports& px() { return *kLibrary->lib; }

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
    return run(std::string("djpeg ") + options + " -pnm -outfile '" + out + "' '" + jpeg + "'") && read_pnm(out, image);
}

// The records on the thread's error stack, for failure messages.
std::string errors() {
    std::string out;
    for (int32_t i = 0; i < px().PX_err_count_get(); ++i) {
        char file[128] = {}, text[256] = {};
        int32_t line = 0, level = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        px().PX_err_record_get(static_cast<uint32_t>(i), file, sizeof file, &line, &code, &level, &v1, &v2, text,
                               sizeof text);
        out += std::string(file) + ":" + std::to_string(line) + " " + std::to_string(code) + " L" +
               std::to_string(level) + " (" + std::to_string(v1) + ", " + std::to_string(v2) + ") " + text + "\n";
    }
    return out;
}

int32_t convert(const std::string& from, const std::string& to, int32_t format, int32_t code, int32_t options) {
    return px().PX_image_convert(from.c_str(), to.c_str(), static_cast<uint32_t>(format), static_cast<uint32_t>(code),
                                 options);
}

struct sampling_case {
    const char* name;
    const char* cjpeg;  // cjpeg options
};
const sampling_case kSamplings[] = {
    {"4:4:4", "-sample 1x1"},
    {"4:2:2", "-sample 2x1"},
    {"4:2:0", "-sample 2x2"},
    {"grey", "-grayscale"},
    {"4:2:0 progressive", "-sample 2x2 -progressive"},
    {"4:2:2 restarts", "-sample 2x1 -restart 1"},
};

// Every transform, with and without trimming, over the four samplings (and progressive and
// restart-interval sources), on a 61 x 45 picture (no side a whole number of MCUs); codes outside
// 1..7 copy the coefficients through. Trimmed or not, our file decodes to exactly jpegtran's
// pixels (with -trim where we trim), the incomplete MCU column and row included.
TEST(JpgConvertFile, TransformsMatchJpegtran) {
    if (!peers()) GTEST_SKIP() << "cjpeg, djpeg, jpegtran or ImageMagick missing";
    ASSERT_TRUE(px().ok());
    temp_dir dir;
    const std::string ppm = dir.file("src.ppm");
    ASSERT_TRUE(run("convert -size 61x45 plasma:fractal -seed 7 -depth 8 '" + ppm + "'"));
    for (const auto& s : kSamplings) {
        SCOPED_TRACE(s.name);
        const std::string src = dir.file(std::string("src") + std::to_string(&s - kSamplings) + ".jpg");
        ASSERT_TRUE(run(std::string("cjpeg -quality 80 ") + s.cjpeg + " -outfile '" + src + "' '" + ppm + "'"));
        for (int32_t code = 0; code <= 8; ++code) {  // 0 and 8: copied through
            for (int32_t trim = 0; trim <= 1; ++trim) {
                SCOPED_TRACE("code " + std::to_string(code) + (trim ? " trimmed" : ""));
                const std::string ours = dir.file("ours.jpg"), theirs = dir.file("theirs.jpg");
                std::remove(ours.c_str());
                ASSERT_EQ(convert(src, ours, FMT_JPG, code, trim), 0) << errors();
                ASSERT_TRUE(run(std::string("jpegtran ") + (trim ? "-trim " : "") + jpegtran_option(code) +
                                " -outfile '" + theirs + "' '" + src + "'"));
                pnm a, b;
                ASSERT_TRUE(decode(ours, dir.file("a.pnm"), &a, ""));
                ASSERT_TRUE(decode(theirs, dir.file("b.pnm"), &b, ""));
                ASSERT_EQ(a.width, b.width);
                ASSERT_EQ(a.height, b.height);
                ASSERT_EQ(a.channels, b.channels);
                EXPECT_TRUE(a.pixels == b.pixels);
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

// Saves a file's page (or the given page, which it deletes) in a format with a few of its filter's
// controls, each set back to what it was afterwards.
void save_with(uint32_t format, const std::string& from, const std::string& to,
               const std::vector<std::pair<const char*, uint64_t>>& controls) {
    HIORRA page = nullptr;
    ASSERT_EQ(px().PX_load_file(from.c_str(), &page), 0) << errors();
    std::vector<uint32_t> before;
    for (const auto& [name, value] : controls) {
        uint32_t was = 0;
        px().PX_fltr_ctrl_get(format, name, 0, nullptr, nullptr, &was, sizeof was);
        before.push_back(was);
        px().PX_fltr_ctrl_set(format, name, value, 4);
    }
    const int32_t r =
        px().PX_save_file(page, to.c_str(), FLTR_format_word_make(FLTR_FORMAT_ID(format), FLTR_COMPRESSION_JPEG));
    const std::string failure = r ? errors() : "";
    for (size_t i = 0; i < controls.size(); ++i) px().PX_fltr_ctrl_set(format, controls[i].first, before[i], 4);
    px().PX_image_delete(page);
    ASSERT_EQ(r, 0) << failure;
}

// Saves a file's page as EXIF-JPEG with our writer and the given thumbnail settings.
void save_exif(const std::string& from, const std::string& to, int compressed) {
    save_with(FMT_EXIF_JPEG, from, to, {{"SAVE_THUMBNAIL", 1}, {"THUMBNAIL_COMPRESSED", compressed}});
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

using jpeg_test::psnr;

// An exiftool-tagged EXIF-JPEG whose thumbnail is a JPEG (inserted by exiftool) or a bitmap (our
// writer's uncompressed thumbnail), turned by codes 1 and 4 into EXIF-JPEG: the thumbnail read
// back is the source's thumbnail transformed (ImageMagick -rotate 90 / -flop of it, within JPEG
// error; a JPEG thumbnail is turned losslessly, so exactly jpegtran's), the main image is
// jpegtran's, the tags survive and exiftool finds nothing to warn about. The finished library
// loads the result and its thumbnail.
TEST(JpgConvertFile, ExifThumbnailsFollowTheTransform) {
    if (!exif_peers()) GTEST_SKIP() << "a peer tool is missing";
    const pxcore_testing::pxcore_exports& lib = px();
    ASSERT_TRUE(lib.ok());
    temp_dir dir;
    make_jpeg(dir, "main.jpg", 320, 240);
    ASSERT_TRUE(run("convert '" + dir.file("main.jpg.ppm") + "' -resize 160x120 '" + dir.file("t.ppm") + "'"));
    ASSERT_TRUE(run("cjpeg -quality 90 -outfile '" + dir.file("t.jpg") + "' '" + dir.file("t.ppm") + "'"));
    // JPEG thumbnail by exiftool; bitmap thumbnail by our writer.
    const std::string jpeg_thumb = dir.file("jt.jpg"), bitmap_thumb = dir.file("bt.jpg");
    ASSERT_TRUE(run("cp '" + dir.file("main.jpg") + "' '" + jpeg_thumb + "'"));
    ASSERT_TRUE(
        run("exiftool -q -overwrite_original '-ThumbnailImage<=" + dir.file("t.jpg") + "' '" + jpeg_thumb + "'"));
    save_exif(dir.file("main.jpg"), bitmap_thumb, 0);
    for (const std::string& src : {jpeg_thumb, bitmap_thumb}) {
        ASSERT_TRUE(
            run("exiftool -q -overwrite_original -Artist=Someone -Copyright=Nobody -XMP-dc:Title=Hello '" + src + "'"));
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
            const std::string header =
                "P6\n" + std::to_string(source_thumb.width) + " " + std::to_string(source_thumb.height) + "\n255\n";
            std::vector<uint8_t> ppm(header.begin(), header.end());
            ppm.insert(ppm.end(), source_thumb.pixels.begin(), source_thumb.pixels.end());
            pxcore_testing::write_file(st, ppm);
        }
        for (int32_t code : {1, 4}) {
            SCOPED_TRACE(std::string(r.jpeg ? "JPEG" : "bitmap") + " thumbnail, code " + std::to_string(code));
            const std::string out = dir.file("out.jpg");
            std::remove(out.c_str());
            replay items;
            px().PX_fltr_metad_callback_set(&items, replay::set, replay::add, replay::get);
            const int32_t converted = convert(r.src, out, FMT_EXIF_JPEG, code, JPG_CONVERT_TRIM);
            px().PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
            ASSERT_EQ(converted, 0) << errors();
            // The main image: jpegtran's pixels.
            const std::string theirs = dir.file("theirs.jpg");
            ASSERT_TRUE(run(std::string("jpegtran -trim ") + jpegtran_option(code) + " -outfile '" + theirs + "' '" +
                            r.src + "'"));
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
                ASSERT_TRUE(
                    run("sh -c \"exiftool -b -ThumbnailImage '" + r.src + "' > '" + dir.file("src_t.jpg") + "'\""));
                ASSERT_TRUE(run(std::string("jpegtran -trim ") + jpegtran_option(code) + " -outfile '" +
                                dir.file("tt.jpg") + "' '" + dir.file("src_t.jpg") + "'"));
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

// A conversion to EXIF-JPEG describes the output frame, not the whole MCUs the coefficient rows
// cover: exiftool's ExifImageWidth and ExifImageHeight are djpeg's size of the result (61 x 45
// 4:2:0: neither side a whole number of MCUs).
TEST(JpgConvertFile, ExifImageSizeIsTheFrame) {
    if (!exif_peers()) GTEST_SKIP() << "a peer tool is missing";
    temp_dir dir;
    make_jpeg(dir, "src.jpg", 61, 45, "-sample 2x2");
    struct row {
        int32_t code, options, w, h;
    } rows[] = {{0, 0, 61, 45},
                {1, 0, 45, 61},
                {1, JPG_CONVERT_TRIM, 32, 61},
                {4, JPG_CONVERT_TRIM, 48, 45},
                {6, 0, 45, 61},
                {2, JPG_CONVERT_TRIM, 48, 32}};
    for (const auto& r : rows) {
        SCOPED_TRACE("code " + std::to_string(r.code) + (r.options ? " trimmed" : ""));
        const std::string out = dir.file("out.jpg");
        std::remove(out.c_str());
        ASSERT_EQ(convert(dir.file("src.jpg"), out, FMT_EXIF_JPEG, r.code, r.options), 0) << errors();
        pnm a;
        ASSERT_TRUE(decode(out, dir.file("a.pnm"), &a));
        EXPECT_EQ(a.width, r.w);
        EXPECT_EQ(a.height, r.h);
        EXPECT_EQ(shell_output("exiftool -s -s -s -ExifImageWidth -ExifImageHeight '" + out + "'"),
                  std::to_string(a.width) + "\n" + std::to_string(a.height) + "\n");
    }
}

// ---- refusals ------------------------------------------------------------------------------------

int64_t first_error() {
    for (int32_t i = 0; i < px().PX_err_count_get(); ++i) {
        char file[8];
        int32_t line = 0, level = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        px().PX_err_record_get(static_cast<uint32_t>(i), file, sizeof file, &line, &code, &level, &v1, &v2, nullptr, 0);
        if (level == 0) return code;
    }
    return 0;
}

// Saves a page loaded from a file as JFIF with a few of the filter's controls.
void save_jfif(const std::string& from, const std::string& to,
               const std::vector<std::pair<const char*, uint64_t>>& controls) {
    save_with(FMT_JPG, from, to, controls);
}

// A grey PGM of w x h whose samples are the bytes given (two a sample, most significant first,
// for a 16-bit page).
void write_pgm(const std::string& path, int w, int h, bool deep, const std::vector<uint8_t>& px) {
    const std::string header =
        "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + (deep ? "65535" : "255") + "\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), px.begin(), px.end());
    pxcore_testing::write_file(path, file);
}

// Files the conversion cannot take and settings it refuses: the error, no destination written,
// and an existing destination left as it was.
TEST(JpgConvertFile, RefusalsLeaveTheDestinationAlone) {
    if (!peers()) GTEST_SKIP() << "a peer tool is missing";
    temp_dir dir;
    make_jpeg(dir, "ok.jpg", 61, 45);
    make_jpeg(dir, "tiny.jpg", 5, 5, "-sample 2x2");
    make_jpeg(dir, "progressive.jpg", 61, 45, "-progressive");
    // Colour coded as RGB (an Adobe segment with transform 0, component ids 'R','G','B').
    make_jpeg(dir, "rgb.jpg", 61, 45, "-rgb");
    // A lossless frame, made by our writer (cjpeg has no lossless mode here).
    save_jfif(dir.file("ok.jpg"), dir.file("lossless.jpg"), {{"SAVE_TYPE", 1}});
    ASSERT_EQ(read_file(dir.file("lossless.jpg"))[3], 0xE0);
    // A grey lossless frame, and one whose scan is cut short: both refused from the frame header
    // alone, before any image data is decoded.
    {
        std::vector<uint8_t> px(20 * 16);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 5);
        write_pgm(dir.file("grey.pgm"), 20, 16, false, px);
        save_jfif(dir.file("grey.pgm"), dir.file("lossless_grey.jpg"), {{"SAVE_TYPE", 1}});
        const std::vector<uint8_t> whole = read_file(dir.file("lossless.jpg"));
        pxcore_testing::write_file(dir.file("lossless_cut.jpg"), whole.data(), whole.size() - 40);
    }
    // A 12-bit frame from a 16-bit grey page.
    {
        std::vector<uint8_t> px(2 * 20 * 16);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
        write_pgm(dir.file("deep.pgm"), 20, 16, true, px);
        save_jfif(dir.file("deep.pgm"), dir.file("12bit.jpg"), {{"SAVE_ALLOW_LOSSY12BPCSAVING", 1}});
        ASSERT_EQ(read_file(dir.file("12bit.jpg"))[2], 0xFF);
    }
    ASSERT_TRUE(run("convert '" + dir.file("ok.jpg.ppm") + "' -colorspace cmyk '" + dir.file("cmyk.jpg") + "'"));
    ASSERT_TRUE(run("convert '" + dir.file("ok.jpg.ppm") + "' -compress none '" + dir.file("picture.tif") + "'"));
    {
        const std::vector<uint8_t> whole = read_file(dir.file("ok.jpg"));
        pxcore_testing::write_file(dir.file("cut.jpg"), whole.data(), whole.size() / 2);
        // A progressive file cut where its first scan's data ends: the frame and that scan are
        // whole, the next marker cannot be read and the later scans are missing.
        const std::vector<uint8_t> p = read_file(dir.file("progressive.jpg"));
        size_t cut = 2;
        while (cut + 3 < p.size() && p[cut + 1] != 0xDA) cut += 2 + (size_t{p[cut + 2]} << 8 | p[cut + 3]);
        cut += 2 + (size_t{p[cut + 2]} << 8 | p[cut + 3]);
        while (cut + 1 < p.size() && !(p[cut] == 0xFF && p[cut + 1] != 0 && (p[cut + 1] < 0xD0 || p[cut + 1] > 0xD7)))
            ++cut;
        ASSERT_LT(cut + 1, p.size());
        pxcore_testing::write_file(dir.file("cut_between_scans.jpg"), p.data(), cut);
    }
    // The RGB-coded file with a fill byte before its frame header, and one whose segments before
    // the scan are too many to walk (5000 comments).
    {
        std::vector<uint8_t> b = read_file(dir.file("rgb.jpg"));
        for (size_t i = 2; i + 1 < b.size(); ++i) {
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                b.insert(b.begin() + static_cast<long>(i), 0xFF);
                break;
            }
            if (b[i] == 0xFF) i += size_t{b[i + 2]} << 8 | b[i + 3];
        }
        pxcore_testing::write_file(dir.file("rgb_fill.jpg"), b);
        std::vector<uint8_t> m = read_file(dir.file("ok.jpg"));
        std::vector<uint8_t> comments;
        for (int k = 0; k < 5000; ++k) comments.insert(comments.end(), {0xFF, 0xFE, 0x00, 0x03, 'c'});
        m.insert(m.begin() + 2, comments.begin(), comments.end());
        pxcore_testing::write_file(dir.file("many.jpg"), m);
    }
    struct row {
        const char* what;
        std::string source;
        int32_t format, code, options;
        int64_t error;
        bool lossless_setting = false;
    } rows[] = {
        {"lossless frame", dir.file("lossless.jpg"), FMT_JPG, 1, 0, KR_E_INVALID_IMAGE_FORMAT},
        {"grey lossless frame", dir.file("lossless_grey.jpg"), FMT_JPG, 1, 0, KR_E_INVALID_IMAGE_FORMAT},
        {"lossless frame, scan cut short", dir.file("lossless_cut.jpg"), FMT_JPG, 1, 0, KR_E_INVALID_IMAGE_FORMAT},
        {"12-bit frame", dir.file("12bit.jpg"), FMT_JPG, 1, 0, KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE},
        {"CMYK (32-bit) page", dir.file("cmyk.jpg"), FMT_JPG, 1, 0, KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE},
        {"not a JPEG", dir.file("picture.tif"), 0, 1, 0, KR_E_INVALID_IMAGE_FORMAT},
        {"lossless saving set", dir.file("ok.jpg"), FMT_JPG, 1, 0, KR_E_INVALID_COMPRESSION_2080, true},
        {"trimmed to nothing", dir.file("tiny.jpg"), FMT_JPG, 4, JPG_CONVERT_TRIM, KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG},
        {"rotated and trimmed to nothing", dir.file("tiny.jpg"), FMT_EXIF_JPEG, 1, JPG_CONVERT_TRIM,
         KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG},
        {"missing source", dir.file("none.jpg"), FMT_JPG, 1, 0, 0},
        {"cut short", dir.file("cut.jpg"), FMT_JPG, 1, 0, KR_E_CANT_READ_PIXEL_DATA},
        {"cut between scans", dir.file("cut_between_scans.jpg"), FMT_JPG, 1, 0, KR_E_CANT_READ_PIXEL_DATA},
        {"RGB-coded", dir.file("rgb.jpg"), FMT_JPG, 1, 0, KR_E_INVALID_IMAGE_FORMAT},
        {"RGB-coded to EXIF", dir.file("rgb.jpg"), FMT_EXIF_JPEG, 0, 0, KR_E_INVALID_IMAGE_FORMAT},
        {"RGB-coded, fill byte before the frame", dir.file("rgb_fill.jpg"), FMT_JPG, 1, 0, KR_E_INVALID_IMAGE_FORMAT},
        {"segments too many to walk", dir.file("many.jpg"), FMT_JPG, 1, 0, KR_E_INVALID_IMAGE_FORMAT},
    };
    const std::string old_bytes = "an existing destination";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (const bool existing : {false, true}) {
            const std::string out = dir.file("out.jpg");
            std::remove(out.c_str());
            if (existing) {
                pxcore_testing::write_file(out, old_bytes.data(), old_bytes.size());
            }
            if (r.lossless_setting) px().PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 1, 4);
            const int32_t result = convert(r.source, out, r.format, r.code, r.options);
            const int64_t code = first_error();  // before the next call clears the record
            const std::string failure = errors();
            if (r.lossless_setting) px().PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 0, 4);
            EXPECT_GT(result, 0);
            if (r.error) {
                EXPECT_EQ(code, r.error) << failure;
            }
            const std::vector<uint8_t> left = read_file(out);
            EXPECT_EQ(std::string(left.begin(), left.end()), existing ? old_bytes : "");
            EXPECT_EQ(std::filesystem::exists(out), existing);
        }
    }
    // The caller's callbacks are back after a refusal.
    replay items;
    px().PX_fltr_metad_callback_set(&items, replay::set, replay::add, replay::get);
    convert(dir.file("lossless.jpg"), dir.file("out.jpg"), FMT_JPG, 1, 0);
    void* user = nullptr;
    PX_metad_item_fn set = nullptr, add = nullptr, get = nullptr;
    px().PX_fltr_metad_callback_get(&user, &set, &add, &get);
    px().PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(user, &items);
    EXPECT_EQ(get, &replay::get);
}

// A damaged EXIF block (its IFD0 offset past the end of the block) says nothing of the image data:
// the load warns, and the conversion is made, as jpegtran makes it.
TEST(JpgConvertFile, DamagedExifBlockIsNoCutShortImage) {
    if (!exif_peers()) GTEST_SKIP() << "a peer tool is missing";
    temp_dir dir;
    make_jpeg(dir, "tagged.jpg", 64, 48);
    const std::string src = dir.file("tagged.jpg"), out = dir.file("out.jpg");
    ASSERT_TRUE(run("exiftool -q -overwrite_original -Make=Maker -Model=M1 '" + src + "'"));
    std::vector<uint8_t> bytes = read_file(src);
    size_t app1 = 2;
    while (app1 + 10 < bytes.size() && bytes[app1 + 1] != 0xE1)
        app1 += 2 + (size_t{bytes[app1 + 2]} << 8 | bytes[app1 + 3]);
    ASSERT_LT(app1 + 18, bytes.size());
    ASSERT_EQ(std::string(bytes.begin() + static_cast<long>(app1) + 4, bytes.begin() + static_cast<long>(app1) + 8),
              "Exif");
    // The TIFF header's IFD0 offset, in the block's byte order.
    const size_t tiff = app1 + 10;
    const bool big = bytes[tiff] == 'M';
    for (int k = 0; k < 4; ++k) bytes[tiff + 4 + (big ? k : 3 - k)] = k == 0 ? 0x7F : 0xF0;
    pxcore_testing::write_file(src, bytes);
    ASSERT_EQ(convert(src, out, FMT_JPG, 1, 0), 0) << errors();
    ASSERT_TRUE(run("jpegtran -rotate 90 -outfile '" + dir.file("theirs.jpg") + "' '" + src + "'"));
    ASSERT_TRUE(run("djpeg -outfile '" + dir.file("ours.ppm") + "' '" + out + "'"));
    ASSERT_TRUE(run("djpeg -outfile '" + dir.file("theirs.ppm") + "' '" + dir.file("theirs.jpg") + "'"));
    EXPECT_EQ(read_file(dir.file("ours.ppm")), read_file(dir.file("theirs.ppm")));
}

// No thumbnail in the source: one is made from the picture, in the output's orientation and
// fitting the destination filter's box (160 x 120 by default): a 400 x 200 picture gives 160 x 80
// mirrored and 60 x 120 turned. With the filter's SAVE_THUMBNAIL off there is none.
TEST(JpgConvertFile, ThumbnailMadeFromThePicture) {
    if (!exif_peers()) GTEST_SKIP() << "a peer tool is missing";
    temp_dir dir;
    make_jpeg(dir, "plain.jpg", 400, 200);
    const std::string out = dir.file("out.jpg");
    for (const auto& [code, w, h] : {std::tuple{4, 160, 80}, std::tuple{1, 60, 120}}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(convert(dir.file("plain.jpg"), out, FMT_EXIF_JPEG, code, 0), 0) << errors();
        const pnm t = exif_thumbnail(dir, out);
        EXPECT_EQ(t.width, w);
        EXPECT_EQ(t.height, h);
        // The picture's own content, turned: against ImageMagick's resize of the transformed picture.
        ASSERT_TRUE(run("convert '" + dir.file("plain.jpg.ppm") + "' " + (code == 1 ? "-rotate 90" : "-flop") +
                        " -resize " + std::to_string(w) + "x" + std::to_string(h) + "! '" + dir.file("e.ppm") + "'"));
        pnm e;
        ASSERT_TRUE(read_pnm(dir.file("e.ppm"), &e));
        EXPECT_GT(psnr(t.pixels, e.pixels), 22.0);
    }
    px().PX_fltr_ctrl_set(FMT_EXIF_JPEG, "SAVE_THUMBNAIL", 0, 4);
    const int32_t r = convert(dir.file("plain.jpg"), out, FMT_EXIF_JPEG, 1, 0);
    const std::string failure = r ? errors() : "";
    px().PX_fltr_ctrl_set(FMT_EXIF_JPEG, "SAVE_THUMBNAIL", 1, 4);
    ASSERT_EQ(r, 0) << failure;
    EXPECT_EQ(exif_thumbnail(dir, out).width, 0);
}

// Whether the stack holds the conversion's level-1 warning that the thumbnail was made again from
// the picture.
bool thumbnail_warned() {
    for (int32_t i = 0; i < px().PX_err_count_get(); ++i) {
        char file[64] = {}, text[256] = {};
        int32_t line = 0, level = 0;
        int64_t code = 0, v1 = 0, v2 = 0;
        px().PX_err_record_get(static_cast<uint32_t>(i), file, sizeof file, &line, &code, &level, &v1, &v2, text,
                               sizeof text);
        if (level == 1 && code == -2001 && std::string(file) == JPG_CONVERT_SOURCE &&
            std::string(text) == "Thumbnail may be broken in the source image, creating from full image")
            return true;
    }
    return false;
}

// src (400x200 with an EXIF JPEG thumbnail that cannot be written again as it is) turned by code 1
// into EXIF-JPEG: the result carries a 60x120 thumbnail made from the picture, and the warning.
void expect_thumbnail_made_from_picture(const temp_dir& dir, const std::string& src) {
    const std::string out = dir.file("out.jpg");
    ASSERT_EQ(convert(src, out, FMT_EXIF_JPEG, 1, 0), 0) << errors();
    EXPECT_TRUE(thumbnail_warned()) << errors();
    const pnm t = exif_thumbnail(dir, out);
    EXPECT_EQ(t.width, 60);
    EXPECT_EQ(t.height, 120);
}

// A JPEG thumbnail that cannot be read: the result carries a thumbnail made from the picture, and
// the level-1 warning says so.
TEST(JpgConvertFile, BrokenThumbnailIsMadeAgainFromThePicture) {
    if (!exif_peers()) GTEST_SKIP() << "a peer tool is missing";
    temp_dir dir;
    make_jpeg(dir, "main.jpg", 400, 200);
    make_jpeg(dir, "t.jpg", 160, 80);
    const std::string src = dir.file("broken.jpg");
    ASSERT_TRUE(run("cp '" + dir.file("main.jpg") + "' '" + src + "'"));
    ASSERT_TRUE(run("exiftool -q -overwrite_original '-ThumbnailImage<=" + dir.file("t.jpg") + "' '" + src + "'"));
    // The thumbnail's image data ended early: an EOI 20 bytes into its scan (the second SOI
    // starts the thumbnail).
    std::vector<uint8_t> bytes = read_file(src);
    const auto find = [&bytes](uint8_t second, size_t from) {
        for (size_t i = from; i + 1 < bytes.size(); ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == second) return i;
        return size_t{0};
    };
    const size_t soi = find(0xD8, 2), sos = find(0xDA, soi);
    ASSERT_GT(soi, 0u);
    ASSERT_GT(sos, soi);
    const size_t data = sos + 2 + (size_t{bytes[sos + 2]} << 8 | bytes[sos + 3]);
    bytes[data + 20] = 0xFF;
    bytes[data + 21] = 0xD9;
    pxcore_testing::write_file(src, bytes);
    expect_thumbnail_made_from_picture(dir, src);
}

// A thumbnail whose colours are coded as RGB cannot be written again as it is: it is made again
// from the picture, with the warning.
TEST(JpgConvertFile, RgbCodedThumbnailIsMadeAgainFromThePicture) {
    if (!exif_peers()) GTEST_SKIP() << "a peer tool is missing";
    temp_dir dir;
    make_jpeg(dir, "main.jpg", 400, 200);
    make_jpeg(dir, "t.jpg", 160, 80, "-rgb");
    const std::string src = dir.file("rgbthumb.jpg");
    ASSERT_TRUE(run("cp '" + dir.file("main.jpg") + "' '" + src + "'"));
    ASSERT_TRUE(run("exiftool -q -overwrite_original '-ThumbnailImage<=" + dir.file("t.jpg") + "' '" + src + "'"));
    expect_thumbnail_made_from_picture(dir, src);
}

// A JFIF file's raw thumbnail (pixels in the APP0 segment) is turned with the picture when the
// result is JFIF again: the finished library reads back the source's thumbnail, turned, sample
// for sample.
TEST(JpgConvertFile, JfifRawThumbnailFollowsTheTransform) {
    if (!peers()) GTEST_SKIP() << "a peer tool is missing";
    const pxcore_testing::pxcore_exports& lib = px();
    ASSERT_TRUE(lib.ok());
    temp_dir dir;
    make_jpeg(dir, "plain.jpg", 64, 32);
    const std::string src = dir.file("raw_thumb.jpg"), out = dir.file("out.jpg");
    save_jfif(dir.file("plain.jpg"), src,
              {{"SAVE_THUMBNAIL", 1}, {"THUMBNAIL_COMPRESSED", 0}, {"THUMBNAIL_WIDTH", 16}, {"THUMBNAIL_HEIGHT", 8}});
    const auto thumbnail = [&lib](const std::string& file, int64_t* w, int64_t* h) {
        HIORRA t = nullptr;
        int64_t bits = 0;
        if (lib.PX_load_thumbnail(file.c_str(), &t, 0) != 0 || !t) return std::vector<uint8_t>{};
        std::vector<uint8_t> px = lib.pixels_of(t, w, h, &bits);
        lib.PX_image_delete(t);
        return px;
    };
    int64_t sw = 0, sh = 0;
    const std::vector<uint8_t> before = thumbnail(src, &sw, &sh);
    ASSERT_EQ(sw, 16);
    ASSERT_EQ(sh, 8);
    ASSERT_EQ(convert(src, out, FMT_JPG, 1, 0), 0) << errors();
    int64_t w = 0, h = 0;
    const std::vector<uint8_t> after = thumbnail(out, &w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 16);
    // Turned a quarter clockwise: column x of the result is row 7 - x of the source.
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(after[static_cast<size_t>((y * w + x) * 3 + c)],
                          before[static_cast<size_t>(((sh - 1 - x) * sw + y) * 3 + c)])
                    << x << "," << y;
}

}  // namespace
