// LZW TIFF pages through the finished libpxcore.so: the TIFF reader hands every strip to the LZW
// component, which must give the pixels ImageMagick reads (chunky, planar, predictor, 16-bit,
// bilevel, YCbCr with and without subsampling) without a word; a damaged strip keeps the rows
// libtiff gives before the damage and says where it is.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzw_testing.h"
#include "runtime/shared_library_testing.h"

// The sanitizer options of this program are in gif_sotest.cpp.

namespace {

using namespace lzw_test;

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

// A YCbCr strip subsampled 2 x 2 (blocks of four luma samples, then Cb and Cr); tiffcp copies no
// subsampled image, so the test codes it itself, with literal codes.
std::vector<uint8_t> ycbcr_blocks(int w, int h) {
    std::vector<uint8_t> out;
    for (int by = 0; by < (h + 1) / 2; ++by) {
        for (int bx = 0; bx < (w + 1) / 2; ++bx) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(30 + 5 * (bx + by) + 40 * i));
            out.push_back(static_cast<uint8_t>(90 + 9 * bx));
            out.push_back(static_cast<uint8_t>(170 - 7 * by));
        }
    }
    return out;
}

TEST(TiffLzwLoad, PagesHaveThePeersPixels) {
    if (!tool("/usr/bin/tiffcp") || !tool("/usr/bin/convert")) GTEST_SKIP() << "tiffcp or convert missing";
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_image_DIB_raster_pntr_get);
    PX_GET(lib, PX_DIB_raster_get);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_error_get);
    PX_GET(lib, PX_error_clear);
    PX_GET(lib, PX_err_count_get);
    ASSERT_EQ(PX_comm_comp_attach("LZW"), 0);
    temp_dir dir;
    const std::string src = dir.file("src.png");
    ASSERT_TRUE(run("convert -seed 5 -size 45x31 plasma:fractal -depth 8 " + src));
    // Large enough for strips of many thousand codes, with grain that keeps strings short.
    const std::string big = dir.file("big.png");
    ASSERT_TRUE(run("convert -seed 6 -size 701x257 plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 " + big));
    write_file(dir.file("ycc22.tif"),
               tiff_one_strip(45, 31, {8, 8, 8}, 6, literal_stream(ycbcr_blocks(45, 31), false), 1, 5, {2, 2}));
    struct file_case {
        const char* what;
        const char* make;  // SRC, TIF and DIR/ are replaced
        const char* peer;  // ImageMagick raw output of the LZW file (through tiff2rgba for YCbCr)
        int bytes_per_pixel;
        int tolerance;
    };
    const file_case cases[] = {
        {"rgb", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw -r 5 TIF-in.tif TIF", "-depth 8 rgb:", 3, 0},
        {"rgb predictor", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw:2 TIF-in.tif TIF", "-depth 8 rgb:", 3, 0},
        {"rgb planar", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw -p separate -r 8 TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        {"rgb planar predictor", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw:2 -p separate TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        // Fill order 2: the code stream is stored with the bits of each byte reversed.
        {"rgb lsb-to-msb", "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw -f lsb2msb -r 7 TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        {"rgb planar lsb-to-msb",
         "convert SRC -depth 8 TIF-in.tif && tiffcp -c lzw:2 -p separate -f lsb2msb TIF-in.tif TIF", "-depth 8 rgb:", 3,
         0},
        {"grey 16 predictor big-endian",
         "convert SRC -colorspace gray -depth 16 TIF-in.tif && tiffcp -B -c lzw:2 TIF-in.tif TIF",
         "-depth 16 -endian LSB gray:", 2, 0},
        {"large rgb", "convert BIG -depth 8 TIF-in.tif && tiffcp -c lzw -r 40 TIF-in.tif TIF", "-depth 8 rgb:", 3, 0},
        {"large rgb predictor", "convert BIG -depth 8 TIF-in.tif && tiffcp -c lzw:2 -r 16 TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        {"large rgb 16 predictor", "convert BIG -depth 16 TIF-in.tif && tiffcp -c lzw:2 -r 16 TIF-in.tif TIF",
         "-depth 16 -endian LSB rgb:", 6, 0},
        {"large rgb planar predictor lsb-to-msb",
         "convert BIG -depth 8 TIF-in.tif && tiffcp -c lzw:2 -p separate -f lsb2msb -r 32 TIF-in.tif TIF",
         "-depth 8 rgb:", 3, 0},
        {"large grey predictor", "convert BIG -colorspace gray -depth 8 TIF-in.tif && tiffcp -c lzw:2 TIF-in.tif TIF",
         "-depth 8 gray:", 1, 0},
        {"large grey 16 big-endian",
         "convert BIG -colorspace gray -depth 16 TIF-in.tif && tiffcp -B -c lzw -r 24 TIF-in.tif TIF",
         "-depth 16 -endian LSB gray:", 2, 0},
        {"ycbcr", "convert SRC -colorspace YCbCr -compress lzw TIF", "RGBA -depth 8 rgb:", 3, 2},
        {"ycbcr subsampled 2 x 2", "cp DIR/ycc22.tif TIF", "RGBA -depth 8 rgb:", 3, 2},
    };
    int n = 0;
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tif = dir.file("f" + std::to_string(n++) + ".tif");
        std::string make = c.make;
        for (size_t at; (at = make.find("SRC")) != std::string::npos;) make.replace(at, 3, src);
        for (size_t at; (at = make.find("BIG")) != std::string::npos;) make.replace(at, 3, big);
        for (size_t at; (at = make.find("TIF")) != std::string::npos;) make.replace(at, 3, tif);
        for (size_t at; (at = make.find("DIR/")) != std::string::npos;) make.replace(at, 4, dir.path + "/");
        ASSERT_TRUE(run(make)) << make;
        // ImageMagick reads subsampled YCbCr without its blocks: libtiff's RGBA road is the peer then.
        std::string peer = c.peer, source = tif;
        if (peer.rfind("RGBA ", 0) == 0) {
            peer = peer.substr(5);
            source = tif + "-rgba.tif";
            ASSERT_TRUE(run("tiff2rgba -c none " + tif + " " + source));
        }
        const auto theirs = output_of("convert " + source + " " + peer + "- 2>/dev/null");
        HIORRA image = nullptr;
        int64_t code = 0;
        PX_error_clear();
        const int32_t status = PX_load_file(tif.c_str(), &image);
        PX_error_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr);
        ASSERT_EQ(status, 0) << code;
        EXPECT_EQ(PX_err_count_get(), 0) << "a sound file loads without a word";
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        ASSERT_EQ(static_cast<size_t>(w * h * c.bytes_per_pixel), theirs.size());
        int worst = 0;
        for (int64_t y = 0; y < h; ++y) {
            void* row = nullptr;
            ASSERT_EQ(PX_image_DIB_raster_pntr_get(image, y, &row), 0);
            const auto* p = static_cast<const uint8_t*>(row);
            for (int64_t i = 0; i < w * c.bytes_per_pixel; ++i) {
                worst = std::max(worst, std::abs(p[i] - theirs[static_cast<size_t>(y * w * c.bytes_per_pixel + i)]));
            }
        }
        EXPECT_LE(worst, c.tolerance);
        PX_image_delete(image);
    }
    // 4-bit grey with alpha, white as zero: the same bits as a black-is-zero file ImageMagick reads,
    // the grey samples read inverted, the alpha ones as they are.
    {
        const std::string black = dir.file("g4-black.tif"), white = dir.file("g4-white.tif");
        ASSERT_TRUE(run("convert " + src + " -colorspace Gray \\( -size 45x31 gradient:black-white \\) -alpha off " +
                        "-compose CopyOpacity -composite -depth 4 -compress none " + black +
                        "-in.tif && tiffcp -c lzw " + black + "-in.tif " + black + " && cp " + black + " " + white +
                        " && tiffset -s 262 0 " + white));
        const auto theirs = output_of("convert " + black + " -depth 8 graya:- 2>/dev/null");
        ASSERT_EQ(theirs.size(), 45u * 31 * 2);
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(white.c_str(), &image), 0);
        // The page keeps the 4-bit levels, one byte a sample.
        int worst = 0;
        for (int y = 0; y < 31; ++y) {
            void* row = nullptr;
            ASSERT_EQ(PX_image_DIB_raster_pntr_get(image, y, &row), 0);
            const auto* p = static_cast<const uint8_t*>(row);
            for (int x = 0; x < 45; ++x) {
                const size_t at = static_cast<size_t>(y * 45 + x) * 2;
                worst = std::max({worst, std::abs(p[2 * x] - (15 - uint8_t(theirs[at]) / 17)),
                                  std::abs(p[2 * x + 1] - uint8_t(theirs[at + 1]) / 17)});
            }
        }
        EXPECT_EQ(worst, 0);
        PX_image_delete(image);
    }
    // Bilevel, white as zero: the page keeps run lists; its pixels come one byte each.
    const std::string bl = dir.file("bl.tif");
    ASSERT_TRUE(
        run("convert -size 37x19 pattern:checkerboard -threshold 50% -type bilevel -depth 1 "
            "-define quantum:polarity=min-is-white " +
            bl + "-in.tif && tiffcp -c lzw -r 4 " + bl + "-in.tif " + bl));
    const auto grey = output_of("convert " + bl + " -depth 8 gray:- 2>/dev/null");
    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(bl.c_str(), &image), 0);
    std::vector<uint8_t> row(37 + 64);
    int wrong = 0;
    for (int y = 0; y < 19; ++y) {
        ASSERT_EQ(PX_DIB_raster_get(image, y, row.data(), 2), 0);
        for (int x = 0; x < 37; ++x) wrong += (row[x] != 0) != (grey[static_cast<size_t>(y * 37 + x)] > 127);
    }
    EXPECT_EQ(wrong, 0);
    PX_image_delete(image);
}

// The rows of an uncompressed chunky TIFF with one strip, as tiffcp writes it.
std::vector<uint8_t> uncompressed_strip(const std::vector<uint8_t>& file) {
    tiff_dir d;
    if (!tiff_parse(file, &d) || d.get(259) != 1) return {};
    const size_t at = d.get(273), n = d.get(279);
    if (at + n > file.size()) return {};
    return std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at),
                                file.begin() + static_cast<ptrdiff_t>(at + n));
}

// A strip with a code beyond the table (libtiff: "Using code not yet in table") near its start,
// in its middle and in its last row, in both bit orders, with and without the predictor, and the
// fault file: each page loads with one warning that names the strip and the row where the damage
// is, and the rows before it are the ones libtiff gives; libtiff gives none from that row on.
TEST(TiffLzwLoad, DamagedStripsWarnOnceAndKeepTheRowsBefore) {
    if (!tool("/usr/bin/tiffcp") || !tool("/usr/bin/convert")) GTEST_SKIP() << "tiffcp or convert missing";
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_image_DIB_raster_pntr_get);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_error_clear);
    PX_GET(lib, PX_err_count_get);
    PX_GET(lib, PX_err_record_get);
    ASSERT_EQ(PX_comm_comp_attach("LZW"), 0);
    temp_dir dir;
    constexpr int kW = 64, kH = 48, kRow = kW * 3;
    const std::vector<uint8_t> pixels = output_of("convert -seed 3 -size 64x48 plasma:fractal -depth 8 rgb:-");
    ASSERT_EQ(pixels.size(), size_t{kRow * kH});

    // The page through the library: its rows, and its warnings as (code, row, strip).
    struct loaded {
        int32_t status = -1;
        std::vector<uint8_t> rgb;
        std::vector<std::vector<int64_t>> warnings;
    };
    auto load = [&](const std::string& file) {
        loaded l;
        PX_error_clear();
        HIORRA image = nullptr;
        l.status = PX_load_file(file.c_str(), &image);
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            int64_t code = 0, v1 = 0, v2 = 0;
            int32_t level = 0;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &v1, &v2, nullptr, 0);
            if (level == 1) l.warnings.push_back({code, v1, v2});
        }
        if (l.status != 0) return l;
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        for (int64_t y = 0; y < h && w == kW; ++y) {
            void* row = nullptr;
            if (PX_image_DIB_raster_pntr_get(image, y, &row) != 0) break;
            const auto* p = static_cast<const uint8_t*>(row);
            l.rgb.insert(l.rgb.end(), p, p + kRow);
        }
        PX_image_delete(image);
        return l;
    };
    // libtiff's bytes of the strip, decoded as far as it goes (the rest zero). libtiff gives up a
    // damaged strip before it undoes the predictor: for its picture the predictor is taken off the
    // file and undone here, row by row.
    auto libtiff_rows = [&](const std::string& file, bool predictor) {
        const std::string plain = file + "-none.tif", bare = file + "-bare.tif";
        run("rm -f " + plain + " " + bare + "; cp " + file + " " + bare);
        if (predictor) run("tiffset -s 317 1 " + bare);
        run("tiffcp -i -c none " + bare + " " + plain);
        std::vector<uint8_t> rows = uncompressed_strip(read_file(plain));
        for (size_t y = 0; predictor && y * kRow < rows.size(); ++y)
            for (size_t i = y * kRow + 3; i < (y + 1) * kRow && i < rows.size(); ++i) rows[i] += rows[i - 3];
        return rows;
    };
    // One page's checks, with the damage `at` bytes into the strip: one warning naming its row; the
    // bytes before it ours and libtiff's alike; libtiff's bytes from there on empty (it stops
    // where the warning says).
    auto expect_damage = [&](const std::string& file, size_t at, bool predictor) {
        const loaded ours = load(file);
        ASSERT_EQ(ours.status, 0);
        ASSERT_EQ(ours.warnings.size(), 1u);
        EXPECT_EQ(ours.warnings[0], (std::vector<int64_t>{-2650, static_cast<int64_t>(at / kRow), 0}));
        const std::vector<uint8_t> theirs = libtiff_rows(file, false);
        const std::vector<uint8_t> undone = predictor ? libtiff_rows(file, true) : theirs;
        ASSERT_EQ(theirs.size(), size_t{kRow * kH});
        ASSERT_EQ(ours.rgb.size(), theirs.size());
        EXPECT_TRUE(std::equal(ours.rgb.begin(), ours.rgb.begin() + static_cast<ptrdiff_t>(at), undone.begin()));
        EXPECT_TRUE(std::all_of(theirs.begin() + static_cast<ptrdiff_t>(at), theirs.end(), [](uint8_t b) {
            return b == 0;
        })) << "libtiff gives bytes past the damage";
    };

    // The codes of the picture, differenced for the predictor.
    for (const bool predictor : {false, true}) {
        std::vector<uint8_t> data = pixels;
        if (predictor) {
            for (int y = 0; y < kH; ++y)
                for (int i = kRow - 1; i >= 3; --i) data[y * kRow + i] -= data[y * kRow + i - 3];
        }
        const std::vector<int> codes = model_encode(data, 256, 4094, true);
        // Before each code: the next free entry, the code width of each bit order, the bytes
        // decoded so far.
        struct place {
            int next, width_new, width_old;
            size_t bytes;
        };
        std::vector<place> places;
        {
            std::vector<size_t> length(4096, 1);
            int next = 258, prev = -1, width_new = 9, width_old = 9;
            size_t bytes = 0;
            for (const int code : codes) {
                places.push_back({next, width_new, width_old, bytes});
                if (code == 256) {
                    next = 258, prev = -1, width_new = width_old = 9;
                    continue;
                }
                if (code == 257) break;
                const size_t n = prev < 0 ? 1 : code == next ? length[prev] + 1 : length[code];
                if (prev >= 0 && next < 4095) {
                    length[next] = length[prev] + 1;
                    ++next;
                    if (next >= (1 << width_new) - 1 && width_new < 12) ++width_new;
                    if (next >= (1 << width_old) && width_old < 12) ++width_old;
                }
                bytes += n;
                prev = code;
            }
        }
        ASSERT_EQ(places.back().bytes, data.size());
        for (const bool old_style : {false, true}) {
            // The code at `at` (or the first after it that leaves room in its width) one beyond
            // the next free entry.
            for (const char* where : {"start", "middle", "last-row"}) {
                SCOPED_TRACE(std::string(where) + (old_style ? ", old style" : ", new style") +
                             (predictor ? ", predictor" : ""));
                size_t at = std::string(where) == "start"    ? 2
                            : std::string(where) == "middle" ? codes.size() / 2
                                                             : codes.size() - 6;
                auto fits = [&](size_t i) {
                    const int width = old_style ? places[i].width_old : places[i].width_new;
                    return codes[i] != 256 && codes[i] != 257 && places[i].next + 1 < (1 << width);
                };
                while (at + 1 < codes.size() && !fits(at)) ++at;
                ASSERT_LT(at + 2, codes.size());
                if (std::string(where) == "last-row") {
                    ASSERT_EQ(places[at].bytes / kRow, size_t{kH - 1});
                }
                std::vector<int> damaged = codes;
                damaged[at] = places[at].next + 1;
                const std::string file = dir.file(std::string("damaged-") + where + (old_style ? "-old" : "-new") +
                                                  (predictor ? "-p" : "") + ".tif");
                write_file(file,
                           tiff_one_strip(kW, kH, {8, 8, 8}, 2, code_stream(damaged, old_style), predictor ? 2 : 1));
                expect_damage(file, places[at].bytes, predictor);
                // The sound twin: silent, and libtiff's picture whole.
                write_file(file,
                           tiff_one_strip(kW, kH, {8, 8, 8}, 2, code_stream(codes, old_style), predictor ? 2 : 1));
                const loaded sound = load(file);
                ASSERT_EQ(sound.status, 0);
                EXPECT_TRUE(sound.warnings.empty());
                EXPECT_TRUE(sound.rgb == pixels);
                EXPECT_TRUE(libtiff_rows(file, false) == pixels);
            }
        }
    }
    // The fault file (with the predictor): one byte of its strip inverted; libtiff stops where its
    // bytes end.
    const std::string fault = QVX_TESTDATA_DIR "/faults/tiff-lzw-code-not-yet-in-table.tif";
    const std::vector<uint8_t> fault_bytes = read_file(fault);
    ASSERT_FALSE(fault_bytes.empty()) << fault;
    const std::string copy = dir.file("fault.tif");
    write_file(copy, fault_bytes);
    const std::vector<uint8_t> theirs = libtiff_rows(copy, false);
    size_t stop = theirs.size();
    while (stop > 0 && theirs[stop - 1] == 0) --stop;
    ASSERT_GT(stop, 0u);
    expect_damage(copy, stop, true);
}

}  // namespace
