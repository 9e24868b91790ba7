// YCbCr pages against libtiff's reading of them (tiff2rgba), through the finished libpxcore.so and
// its LZW component: pages written by tiff_ycbcr_pages.py (libtiff's tools will not recompress
// subsampled YCbCr) in every subsampling, compression and layout, studio and full range, the
// reference range as RATIONAL, as LONG and absent; loaded through the file, memory and both
// callback roads with STITCH_TILES 1 and 0. The shared fault files of YCbCr pages; pages of the
// full range read as they always did; old-style JPEG pages of studio range; a new-style JPEG page
// whose reference range changes nothing.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <pxcore/pxio.h>
#include <pxcore/pxloadcb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"
#include "tiff_library_testing.h"

using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

using bytes = std::vector<uint8_t>;

using tiff_library_testing::library;

// RGB pixels, rows top to bottom.
struct picture {
    int64_t width = 0, height = 0;
    bytes rgb;
};

// Samples of ours (within its width and height) more than one level from theirs at the same
// place; -1 when ours is larger than theirs.
int64_t levels_off(const picture& ours, const picture& theirs) {
    if (ours.width > theirs.width || ours.height > theirs.height ||
        ours.rgb.size() < size_t(ours.width * ours.height * 3))
        return -1;
    int64_t off = 0;
    for (int64_t y = 0; y < ours.height; ++y) {
        for (int64_t i = 0; i < ours.width * 3; ++i) {
            const int a = ours.rgb[size_t(y * ours.width * 3 + i)], b = theirs.rgb[size_t(y * theirs.width * 3 + i)];
            off += std::abs(a - b) > 1;
        }
    }
    return off;
}

class TiffYCbCr : public ::testing::Test, protected library {
protected:
    void SetUp() override {
        ASSERT_TRUE(complete()) << dlerror();
        if (!tool_available("tiff2rgba") || ::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    }
    void TearDown() override { PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4); }

    // libtiff's RGB reading of the file's first page; width 0 when it fails.
    picture libtiff_rgb(const std::string& file) {
        picture p;
        // Written beside the test's own pages, whatever folder the file is in.
        const std::string base = dir.file(file.substr(file.find_last_of('/') + 1));
        const std::string rgba = base + ".rgb.tif", raw = base + ".rgb";
        if (!run("/usr/bin/tiff2rgba -c none -n " + shell_quote(file) + " " + shell_quote(rgba)) ||
            !run("/usr/bin/convert " + shell_quote(rgba) + " -depth 8 rgb:" + shell_quote(raw)))
            return p;
        const std::string size = pxcore_testing::output_of("/usr/bin/identify -format '%w %h' " + shell_quote(rgba));
        if (std::sscanf(size.c_str(), "%ld %ld", &p.width, &p.height) != 2) return {};
        p.rgb = read_file(raw);
        if (p.rgb.size() != size_t(p.width * p.height * 3)) return {};
        return p;
    }

    picture pixels_of(HIORRA image) const {
        picture p;
        int64_t bits = 0;
        PX_image_dimensions_get(image, &p.width, &p.height, &bits);
        if (bits != 24) return {};
        p.rgb.resize(size_t(p.width * p.height * 3) + 64);
        for (int64_t y = 0; y < p.height; ++y)
            if (PX_DIB_raster_get(image, y, p.rgb.data() + y * p.width * 3, PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
        p.rgb.resize(size_t(p.width * p.height * 3));
        return p;
    }

    // The page through PX_load_file (memory false) or PX_load_mem; status and records in *how.
    picture load(const std::string& file, bool memory, std::string* how) const {
        const bytes data = read_file(file);
        HIORRA image = nullptr;
        const int32_t status =
            memory ? PX_load_mem(data.data(), int64_t(data.size()), 1, 1, &image) : PX_load_file(file.c_str(), &image);
        *how = (status != 0 ? "status " + std::to_string(status) + ": " : "") + records();
        picture p = image ? pixels_of(image) : picture{};
        if (image) PX_image_delete(image);
        return p;
    }

    // The reader's own rows as the callback loads hand them over (handle: PX_load_FD_CB_ex).
    struct caller_rows {
        const library* owner = nullptr;
        picture page;
        int64_t rows = 0;
        static int32_t info(void* user, const PXDIB* dib) {
            auto* self = static_cast<caller_rows*>(user);
            self->page.width = self->owner->PX_DIB_width_get(dib);
            self->page.height = self->owner->PX_DIB_height_get(dib);
            self->page.rgb.assign(size_t(std::max<int64_t>(self->page.width * self->page.height * 3, 0)), 0);
            return 0;
        }
        static int32_t row(void* user, const void* row, int64_t index, int64_t count) {
            auto* self = static_cast<caller_rows*>(user);
            if (index < 0 || index >= self->page.height || count < self->page.width * 3) return -1;
            std::memcpy(self->page.rgb.data() + index * self->page.width * 3, row, size_t(self->page.width * 3));
            ++self->rows;
            return 0;
        }
    };
    picture load_rows(const std::string& file, bool handle, std::string* how) const {
        caller_rows rows;
        rows.owner = this;
        const int32_t status =
            own_rows_load(file, handle ? bytes() : read_file(file), handle, caller_rows::row, caller_rows::info, &rows);
        *how = (status != 0 ? "status " + std::to_string(status) + ": " : "") + records();
        if (rows.rows != rows.page.height) *how += std::to_string(rows.rows) + " rows handed over; ";
        return rows.page;
    }

    // What the four roads get wrong against libtiff's picture, with STITCH_TILES 1 and 0 (a tiled
    // page then loads as its first tile of `tile` x `tile`): "" when nothing.
    std::string faults(const std::string& file, const picture& theirs, int64_t tile) {
        std::string wrong;
        for (const int32_t stitch : {1, 0}) {
            PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", uint64_t(stitch), 4);
            const int64_t w = stitch || !tile ? theirs.width : tile, h = stitch || !tile ? theirs.height : tile;
            for (int32_t road = 0; road < 4; ++road) {
                static const char* const kRoads[] = {"PX_load_file", "PX_load_mem", "PX_load_FD_CB_ex",
                                                     "PX_load_mem_CB_ex"};
                std::string how;
                picture ours = road < 2 ? load(file, road == 1, &how) : load_rows(file, road == 2, &how);
                const std::string where =
                    std::string(" ") + kRoads[road] + " (STITCH_TILES " + std::to_string(stitch) + "): ";
                if (!how.empty()) wrong += where + how;
                if (ours.width != w || ours.height != h) {
                    wrong += where + std::to_string(ours.width) + " x " + std::to_string(ours.height) + ";";
                    continue;
                }
                const int64_t off = levels_off(ours, theirs);
                if (off != 0) wrong += where + std::to_string(off) + " samples off;";
            }
        }
        return wrong;
    }

    std::string page(const std::string& name, int w, int h, int hs, int vs, const std::string& ref, bool planar,
                     const std::string& layout, const std::string& compression, int predictor, int fill_order = 1) {
        const std::string out = dir.file(name + ".tif");
        const std::string command = "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/tiff/tiff_ycbcr_pages.py " +
                                    shell_quote(out) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                                    std::to_string(hs) + " " + std::to_string(vs) + " " + ref + " " +
                                    (planar ? "1 " : "0 ") + layout + " " + compression + " " +
                                    std::to_string(predictor) + " " + std::to_string(fill_order);
        return run(command) ? out : "";
    }

    temp_dir dir{"pxtifycbcr"};
};

// Every subsampling, compression (with the predictor where libtiff reads it) and layout, each
// page of a reference range of its own in turn: libtiff's picture within one level, no record.
TEST_F(TiffYCbCr, PagesOfEveryLayoutReadAsLibtiffReadsThem) {
    const char* const refs[] = {"studio", "none", "studio-long", "full"};
    struct coding {
        const char* name;
        int predictor;
    };
    const coding codings[] = {{"none", 1}, {"lzw", 1}, {"lzw", 2}, {"zip", 1}, {"zip", 2}, {"packbits", 1}};
    const int subsamplings[][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 2}};
    int64_t index = 0, read = 0;
    std::vector<std::string> wrong;
    for (const auto& sub : subsamplings) {
        for (const bool planar : {false, true}) {
            if (planar && sub[0] * sub[1] != 1) continue;
            for (const coding& c : codings) {
                for (const char* layout : {"8", "t16"}) {
                    const bool tiles = layout[0] == 't';
                    // libtiff refuses the differencing of tiles whose rows of units are no whole
                    // number of its tile rows.
                    if (c.predictor == 2 && tiles && !planar && sub[0] * sub[1] == 2 * 1) continue;
                    if (c.predictor == 2 && tiles && !planar && sub[0] == 4) continue;
                    const std::string ref = refs[index++ % 4];
                    // Rows of units of whole pixels where libtiff's differencing asks for them;
                    // a last unit past the width elsewhere.
                    const int width = c.predictor == 2 ? 36 : 37;
                    const std::string name = std::to_string(sub[0]) + "x" + std::to_string(sub[1]) +
                                             (planar ? "-planar-" : "-") + c.name + "-p" + std::to_string(c.predictor) +
                                             "-" + layout + "-" + ref;
                    SCOPED_TRACE(name);
                    const std::string file =
                        page(name, width, 21, sub[0], sub[1], ref, planar, layout, c.name, c.predictor);
                    ASSERT_FALSE(file.empty());
                    const picture theirs = libtiff_rgb(file);
                    ASSERT_EQ(theirs.width, width) << "libtiff reads the page";
                    const std::string f = faults(file, theirs, tiles ? 16 : 0);
                    if (!f.empty()) wrong.push_back(name + ":" + f);
                    ++read;
                }
            }
        }
    }
    EXPECT_EQ(read, 56);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages read unlike libtiff, first: " << wrong.front();
}

// Strips of several hundred kilobytes, decoded a piece at a time (the planes of a strip side by
// side, each from its own place in the file), and planes of two pixels a row, as libtiff reads
// them.
TEST_F(TiffYCbCr, LargeAndNarrowStripsReadAsLibtiffReadsThem) {
    struct row {
        int width, height;
        int hs, vs;
        bool planar;
        const char* compression;
        int predictor;
    };
    const row rows[] = {{1000, 300, 1, 1, true, "zip", 2},  {1000, 300, 1, 1, true, "none", 1},
                        {1000, 300, 2, 2, false, "zip", 2}, {1000, 300, 4, 2, false, "packbits", 1},
                        {2, 5, 1, 1, true, "zip", 2},       {2, 5, 1, 1, true, "lzw", 2}};
    for (const row& r : rows) {
        const std::string name = std::to_string(r.width) + "-" + r.compression + std::to_string(r.hs) +
                                 std::to_string(r.vs) + (r.planar ? "-planar" : "");
        SCOPED_TRACE(name);
        const std::string file = page(name, r.width, r.height, r.hs, r.vs, "studio", r.planar, std::to_string(r.height),
                                      r.compression, r.predictor);
        ASSERT_FALSE(file.empty());
        const picture theirs = libtiff_rgb(file);
        ASSERT_EQ(theirs.width, r.width);
        EXPECT_EQ(faults(file, theirs, 0), "");
    }
}

// FillOrder 2 pages: libtiff turns every stored byte before the codec sees it, and so does the
// reader.
TEST_F(TiffYCbCr, FillOrder2PagesReadAsLibtiffReadsThem) {
    for (const char* compression : {"none", "zip", "packbits", "lzw"}) {
        for (const bool planar : {false, true}) {
            const std::string name = std::string("fill2-") + compression + (planar ? "-planar" : "");
            SCOPED_TRACE(name);
            const int sub = planar ? 1 : 2;
            const std::string file = page(name, 37, 21, sub, sub, "studio", planar, "8", compression, 1, 2);
            ASSERT_FALSE(file.empty());
            const picture theirs = libtiff_rgb(file);
            ASSERT_EQ(theirs.width, 37);
            EXPECT_EQ(faults(file, theirs, 0), "");
        }
    }
}

// A page cut inside its strip's data loads the rows before the cut as libtiff reads them, with one
// warning, through every road; so does a Deflate page whose Adler-32 sum is changed; a reference
// range of hostile values loads; planes of subsampled chroma are refused with a reason.
TEST_F(TiffYCbCr, CutAndRefusedPagesSayWhy) {
    for (const char* compression : {"none", "zip", "packbits", "lzw"}) {
        for (const bool planar : {false, true}) {
            const std::string name = std::string("cut-") + compression + (planar ? "-planar" : "");
            SCOPED_TRACE(name);
            const int sub = planar ? 1 : 2;
            const std::string file = page(name, 37, 21, sub, sub, "studio", planar, "21", compression, 1);
            ASSERT_FALSE(file.empty());
            const picture whole = libtiff_rgb(file);
            ASSERT_EQ(whole.width, 37);
            bytes data = read_file(file);
            data.resize(data.size() - (planar ? 40 : 300));  // into the strip, or the last plane's
            const std::string cut = dir.file(name + ".cut.tif");
            FILE* f = std::fopen(cut.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            for (int32_t road = 0; road < 4; ++road) {
                std::string how;
                picture ours = road < 2 ? load(cut, road == 1, &how) : load_rows(cut, road == 2, &how);
                EXPECT_NE(how.find("-2650 Unexpected end of data"), std::string::npos) << road << ": " << how;
                EXPECT_EQ(how.find("status"), std::string::npos) << road << ": " << how;
                ASSERT_EQ(ours.width, 37);
                ours.height = 2;  // the rows before the cut
                EXPECT_EQ(levels_off(ours, whole), 0) << road;
            }
        }
    }
    // A Deflate strip whose Adler-32 trailer is changed: its rows as they are, with the warning.
    for (const bool planar : {false, true}) {
        const std::string file =
            page(planar ? "adler-planar" : "adler", 37, 21, 2 - planar, 2 - planar, "studio", planar, "21", "zip", 1);
        const picture theirs = libtiff_rgb(file);
        bytes data = read_file(file);
        data.back() ^= 1;  // the last plane's trailer
        const std::string changed = dir.file(std::string(planar ? "adler-planar" : "adler") + ".changed.tif");
        FILE* f = std::fopen(changed.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        std::string how;
        const picture ours = load(changed, false, &how);
        EXPECT_NE(how.find("-2650 Deflate data: Adler-32 does not match"), std::string::npos) << how;
        EXPECT_EQ(levels_off(ours, theirs), 0);
    }
    // A reference range of values no writer means loads, whatever it makes of the pixels.
    for (const char* compression : {"zip", "lzw"}) {
        const std::string file =
            page(std::string("hostile-") + compression, 9, 4, 2, 2, "hostile", false, "4", compression, 1);
        std::string how;
        EXPECT_EQ(load(file, false, &how).width, 9) << how;
        EXPECT_EQ(how, "");
    }
    const std::string file = page("planar-subsampled", 8, 8, 2, 2, "none", true, "8", "zip", 1);
    std::string how;
    EXPECT_EQ(load(file, false, &how).width, 0);
    EXPECT_NE(how.find("YCbCr planes of subsampled chroma are not read"), std::string::npos) << how;
}

// The shared fault files of YCbCr pages read as libtiff reads them, without a record.
TEST_F(TiffYCbCr, FaultFilesReadAsLibtiffReadsThem) {
    for (const char* name :
         {"tiff-ycbcr-studio-range.tif", "tiff-ycbcr-deflate-no-subsampling.tif", "tiff-ycbcr-subsampled-deflate.tif",
          "tiff-ycbcr-planar.tif", "tiff-ycbcr-planar-lzw.tif", "tiff-ycbcr-2x2-lzw-predictor.tif"}) {
        SCOPED_TRACE(name);
        const std::string file = QVX_TESTDATA_DIR "/faults/" + std::string(name);
        const picture theirs = libtiff_rgb(file);
        ASSERT_GT(theirs.width, 0) << "libtiff reads " << file;
        EXPECT_EQ(faults(file, theirs, 0), "");
    }
    // Black and white of the studio range are 0 and 255.
    std::string how;
    const picture studio = load(QVX_TESTDATA_DIR "/faults/tiff-ycbcr-studio-range.tif", false, &how);
    ASSERT_EQ(studio.width, 8);
    EXPECT_EQ(studio.rgb[0], 0);
    EXPECT_EQ(studio.rgb[6], 255);
    EXPECT_EQ(studio.rgb[7], 255);
    EXPECT_EQ(studio.rgb[8], 255);
}

// FNV-1a of a picture's samples.
uint64_t digest(const picture& p) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const uint8_t b : p.rgb) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// Pages of the full range, tagged or not, read byte for byte as they read before the reference
// range was applied (the digests are of that reading), whatever their compression.
TEST_F(TiffYCbCr, FullRangePagesReadAsBefore) {
    struct row {
        int hs, vs;
        const char* compression;
        uint64_t before;
    };
    const row rows[] = {{2, 2, "none", 0x3E7C0CEFB21B8D74ull},
                        {1, 1, "lzw", 0x3B0B86A431F6340Aull},
                        {4, 2, "lzw", 0x3DE66C5D49177647ull}};
    for (const row& r : rows) {
        for (const char* ref : {"none", "full"}) {
            const std::string name = std::string("asbefore-") + r.compression + std::to_string(r.hs) + ref;
            SCOPED_TRACE(name);
            const std::string file = page(name, 37, 21, r.hs, r.vs, ref, false, "8", r.compression, 1);
            std::string how;
            const picture ours = load(file, false, &how);
            EXPECT_EQ(how, "");
            EXPECT_EQ(digest(ours), r.before);
        }
    }
}

// Old-style JPEG pages of studio range (scanners write them so): libtiff hands their samples on as
// YCbCr and converts them with the range, chroma repeated over its block; read so, without and
// with subsampled chroma.
TEST_F(TiffYCbCr, OldStyleJpegPagesApplyTheirReferenceRange) {
    if (!tool_available("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
    const std::string source = dir.file("old.ppm");
    ASSERT_TRUE(run("/usr/bin/convert -seed 3 -size 48x32 plasma:fractal -depth 8 " + source));
    for (const int sub : {1, 2}) {
        const std::string s = std::to_string(sub), jpg = dir.file("old" + s + ".jpg"),
                          file = dir.file("old" + s + ".tif");
        SCOPED_TRACE(file);
        ASSERT_TRUE(run("cjpeg -sample " + s + "x" + s + " -quality 90 -outfile " + jpg + " " + source));
        ASSERT_TRUE(run("/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/tiff/tiff_ycbcr_pages.py old-jpeg " +
                        file + " " + jpg + " 48 32 " + s + " " + s + " studio"));
        const picture theirs = libtiff_rgb(file);
        ASSERT_EQ(theirs.width, 48);
        EXPECT_EQ(faults(file, theirs, 0), "");
    }
}

// A new-style JPEG page is converted by the JPEG decoder: its reference range changes nothing,
// in libtiff's reading or ours.
TEST_F(TiffYCbCr, NewStyleJpegPagesIgnoreTheirReferenceRange) {
    if (!tool_available("tiffcp") || !tool_available("tiffset")) GTEST_SKIP() << "libtiff-tools missing";
    const std::string source = dir.file("jpeg-source.tif"), plain = dir.file("jpeg.tif"),
                      studio = dir.file("jpeg-studio.tif");
    ASSERT_TRUE(run("/usr/bin/convert -seed 4 -size 48x32 plasma:fractal -depth 8 -compress none TIFF:" + source));
    ASSERT_TRUE(run("/usr/bin/tiffcp -c jpeg -r 16 " + source + " " + plain));
    ASSERT_TRUE(
        run("/usr/bin/cp " + plain + " " + studio + " && /usr/bin/tiffset -s 532 6 16 235 128 240 128 240 " + studio));
    ASSERT_NE(pxcore_testing::output_of("/usr/bin/tiffinfo " + studio).find("Reference"), std::string::npos);
    const picture theirs = libtiff_rgb(plain), theirs_studio = libtiff_rgb(studio);
    ASSERT_GT(theirs.width, 0);
    EXPECT_EQ(theirs.rgb, theirs_studio.rgb);
    std::string how, how_studio;
    const picture ours = load(plain, false, &how), ours_studio = load(studio, false, &how_studio);
    EXPECT_EQ(how, "");
    EXPECT_EQ(how_studio, "");
    ASSERT_EQ(ours.width, 48);
    EXPECT_EQ(ours.rgb, ours_studio.rgb);
}

}  // namespace
