// The TIFF reader through the public roads: tiled and CMYK/Lab files that tiffcp and ImageMagick
// make load with the samples ImageMagick reads (YCbCr pages as tiff2rgba converts them); page counts equal
// tiffinfo's; page delete and swap give the pages tiffinfo then lists and leave the file alone when they
// fail; hand-made hostile files fail fast with an error; and the descriptor's controls answer as callers use
// them.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "runtime/child_testing.h"
#include "runtime/comm_manager.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "tiff_testing.h"
#include "io/image_testing.h"

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tiff_pages;
using pxcore_testing::tool_available;
using namespace tiff_testing;

namespace {

using pxcore_testing::image_holder;

// Rows in the page's own layout for every test of this program.
void legacy_rows() {
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
}

// The first record of the calling thread's stack at the given level, 0 when none.
int64_t first_code(int32_t level) {
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0;
        int32_t record_level = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &record_level, nullptr, nullptr,
                          nullptr, 0);
        if (record_level == level) return code;
    }
    return 0;
}

bool tools_present() {
    return tool_available("tiffcp") && tool_available("tiffinfo") && ::access("/usr/bin/convert", X_OK) == 0;
}

// The page's samples, one byte each, in its own layout (legacy pixel access).
using pxcore_testing::samples_of;

class TiffRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    }
    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
        ASSERT_TRUE(run("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal -depth 8 " + dir.file("src.ppm")));
    }
    void TearDown() override { PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4); }
    temp_dir dir{"pxtiff"};
};

// Raw samples of a colour space ImageMagick keeps as it is (CMYK, Lab), against ours.
TEST_F(TiffRead, TiledCmykAndLabPagesHoldTheSamplesImageMagickReads) {
    const struct {
        const char* name;
        const char* make;  // {SRC} source, {OUT} fixture
        const char* raw;   // ImageMagick's raw form of the file's samples
        int32_t colorspace;
    } rows[] = {
        {"tiled-zip.tif",
         "/usr/bin/convert {SRC} TIFF:{OUT}.p && /usr/bin/tiffcp -t -w 16 -l 16 -c zip:2 {OUT}.p {OUT}", "RGB",
         PX_COLORSPACE_RGB},
        {"tiled-planar.tif",
         "/usr/bin/convert {SRC} TIFF:{OUT}.p && /usr/bin/tiffcp -t -w 32 -l 16 -p separate {OUT}.p {OUT}", "RGB",
         PX_COLORSPACE_RGB},
        {"tiled-planar-zip.tif",
         "/usr/bin/convert {SRC} TIFF:{OUT}.p && /usr/bin/tiffcp -t -w 32 -l 16 -p separate -c zip:2 "
         "{OUT}.p {OUT}",
         "RGB", PX_COLORSPACE_RGB},
        {"tiled-planar-packbits.tif",
         "/usr/bin/convert {SRC} TIFF:{OUT}.p && /usr/bin/tiffcp -t -w 16 -l 32 -p separate "
         "-c packbits {OUT}.p {OUT}",
         "RGB", PX_COLORSPACE_RGB},
        {"cmyk.tif", "/usr/bin/convert {SRC} -colorspace CMYK -compress none TIFF:{OUT}", "CMYK", PX_COLORSPACE_CMYK},
        {"cmyk-zip.tif", "/usr/bin/convert {SRC} -colorspace CMYK TIFF:{OUT}.p && /usr/bin/tiffcp -c zip {OUT}.p {OUT}",
         "CMYK", PX_COLORSPACE_CMYK},
    };
    PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 1, 4);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir.file(row.name);
        std::string make = std::regex_replace(row.make, std::regex("\\{SRC\\}"), dir.file("src.ppm"));
        make = std::regex_replace(make, std::regex("\\{OUT\\}"), out);
        ASSERT_TRUE(run(make)) << make;
        const std::string theirs = output_of("/usr/bin/convert '" + out + "' -depth 8 " + row.raw + ":-");
        image_holder page;
        ASSERT_EQ(PX_load_file(out.c_str(), &page.image), 0);
        int32_t cs = 0;
        PX_image_colorspace_get(page.image, &cs);
        EXPECT_EQ(cs & 0xFF, row.colorspace);
        const std::vector<uint8_t> ours = samples_of(page.image);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reinterpret_cast<const uint8_t*>(theirs.data())));
    }
}

// Lab: ImageMagick hands out L, a and b with a and b moved by half their range, as the page keeps them.
TEST_F(TiffRead, LabPageKeepsUnsignedChromaSamples) {
    const std::string out = dir.file("lab.tif");
    ASSERT_TRUE(run("/usr/bin/convert " + dir.file("src.ppm") + " -colorspace Lab -compress none TIFF:" + out));
    ASSERT_NE(output_of("/usr/bin/tiffinfo " + out).find("CIE L*a*b*"), std::string::npos);
    image_holder page;
    ASSERT_EQ(PX_load_file(out.c_str(), &page.image), 0);
    int32_t cs = 0;
    PX_image_colorspace_get(page.image, &cs);
    EXPECT_EQ(cs & 0xFF, PX_COLORSPACE_LAB);
    const std::string theirs = output_of("/usr/bin/convert '" + out + "' -set colorspace sRGB -depth 8 RGB:-");
    const std::vector<uint8_t> ours = samples_of(page.image);
    ASSERT_EQ(ours.size(), theirs.size());
    // ImageMagick names the three channels R, G, B but keeps the Lab values in them.
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int{ours[i]} - uint8_t(theirs[i])));
    EXPECT_LE(worst, 1);
}

TEST_F(TiffRead, TiledPageWithoutStitchingIsOneTile) {
    const std::string out = dir.file("tiled.tif");
    ASSERT_TRUE(run("/usr/bin/convert " + dir.file("src.ppm") + " TIFF:" + out +
                    ".p && /usr/bin/tiffcp -t -w 32 -l 16 " + out + ".p " + out));
    image_holder page;
    ASSERT_EQ(PX_load_file(out.c_str(), &page.image), 0);
    int64_t w = 0, h = 0, bits = 0;
    PX_image_dimensions_get(page.image, &w, &h, &bits);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    // Tile 3 (second row of tiles, first column) by number: the samples of that part of the page.
    const bytes file = read_file(out);
    image_holder third;
    ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 3, &third.image), 0);
    const std::string theirs = output_of("/usr/bin/convert '" + out + "' -crop 32x16+0+16 -depth 8 RGB:-");
    const std::vector<uint8_t> ours = samples_of(third.image);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reinterpret_cast<const uint8_t*>(theirs.data())));
}

// Deflate strips of a file in memory are decoded where they lie: the samples are ImageMagick's, and
// a strip whose byte count runs past the data, or one whose count ends inside its data, loads from
// memory as it loads from the file (same code, same rows), never reading past the count or the data.
TEST_F(TiffRead, DeflateStripsLoadedFromMemoryHoldTheSamplesOfTheFileRoad) {
    // The one strip's byte count (little-endian classic TIFF, as tiffcp writes it here) set to
    // count, or to half of what it was when count is 0.
    auto patch_count = [](bytes& f, uint32_t count) {
        auto get = [&](size_t at, int n) {
            uint32_t v = 0;
            for (int k = 0; k < n; ++k) v |= uint32_t{f[at + k]} << (8 * k);
            return v;
        };
        const size_t ifd = get(4, 4);
        for (uint32_t i = 0, n = get(ifd, 2); i < n; ++i) {
            const size_t e = ifd + 2 + 12 * i;
            if (get(e, 2) != 279) continue;
            if (count == 0) count = get(e + 8, 4) / 2;
            for (int k = 0; k < 4; ++k) f[e + 8 + k] = static_cast<uint8_t>(count >> (8 * k));
            return get(e + 4, 4) == 1;
        }
        return false;
    };
    const struct {
        const char* name;
        const char* options;
        int damage;  // 0 none, 1 the byte count past the data, 2 half the byte count
    } cases[] = {
        {"zip", "-c zip -r 7", 0},
        {"zip-predictor", "-c zip:2 -r 5", 0},
        {"zip-one-strip", "-c zip -r 45", 0},
        {"count-past-data", "-c zip -r 45", 1},
        {"count-cut", "-c zip -r 45", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(run("/usr/bin/convert " + dir.file("src.ppm") + " -compress none TIFF:" + out +
                        ".p && /usr/bin/tiffcp " + c.options + " " + out + ".p " + out));
        bytes file = read_file(out);
        if (c.damage != 0) {
            ASSERT_TRUE(patch_count(file, c.damage == 1 ? 1000000 : 0));
        }
        // The memory the load reads is exactly the file: anything past it is not there to read.
        std::vector<uint8_t> exact(file.begin(), file.end());
        image_holder from_memory;
        const int32_t memory_rc =
            PX_load_mem(exact.data(), static_cast<int64_t>(exact.size()), 1, 0, &from_memory.image);
        const int64_t memory_warning = first_code(1);
        ASSERT_TRUE(from_memory.image);
        const std::vector<uint8_t> ours = samples_of(from_memory.image);
        if (c.damage == 0) {
            EXPECT_EQ(memory_rc, 0);
            const std::string theirs = output_of("/usr/bin/convert '" + out + "' -depth 8 RGB:-");
            ASSERT_EQ(ours.size(), theirs.size());
            EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reinterpret_cast<const uint8_t*>(theirs.data())));
            continue;
        }
        const std::string damaged = out + ".damaged";
        std::FILE* f = std::fopen(damaged.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        image_holder from_file;
        EXPECT_EQ(PX_load_file(damaged.c_str(), &from_file.image), memory_rc);
        EXPECT_EQ(first_code(1), memory_warning);
        ASSERT_TRUE(from_file.image);
        EXPECT_EQ(ours, samples_of(from_file.image));
        if (c.damage == 2) {
            EXPECT_EQ(memory_warning, -2650);
        }
    }
}

std::vector<int> tiffinfo_widths(const std::string& path) {
    const std::string text = output_of("/usr/bin/tiffinfo '" + path + "'");
    std::vector<int> widths;
    const std::regex width("Image Width: (\\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), width); it != std::sregex_iterator(); ++it) {
        widths.push_back(std::stoi((*it)[1]));
    }
    return widths;
}

// A three-page file whose pages have widths 11, 22 and 33.
std::string three_pages(const temp_dir& dir, const std::string& name) {
    const std::string out = dir.file(name);
    std::string parts;
    for (int w : {11, 22, 33}) {
        const std::string p = dir.file("w" + std::to_string(w) + ".tif");
        run("/usr/bin/convert " + dir.file("src.ppm") + " -resize " + std::to_string(w) + "x9! TIFF:" + p);
        parts += " " + p;
    }
    run("/usr/bin/tiffcp -c zip" + parts + " " + out);
    return out;
}

TEST_F(TiffRead, PageCountsEqualTiffinfosAndEveryPageLoads) {
    const std::string path = three_pages(dir, "three.tif");
    uint32_t count = 0;
    ASSERT_EQ(PX_page_count_get(path.c_str(), &count), 0);
    EXPECT_EQ(static_cast<int>(count), tiff_pages(path));
    for (int32_t p = 1; p <= 3; ++p) {
        image_holder page;
        ASSERT_EQ(PX_fltr_load_file(path.c_str(), p, &page.image), 0) << p;
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(page.image, &w, &h, &bits);
        EXPECT_EQ(w, 11 * p);
    }
    image_holder none;
    EXPECT_NE(PX_fltr_load_file(path.c_str(), 4, &none.image), 0);
}

TEST_F(TiffRead, DeleteAndSwapRelinkThePagesTiffinfoLists) {
    const struct {
        const char* what;
        bool swap;
        int32_t a, b;
        std::vector<int> widths;
        uint32_t format = FMT_TIFF;
    } rows[] = {
        {"delete the middle page", false, 2, 1, {11, 33}},
        {"delete the first two", false, 1, 2, {33}},
        {"delete past the end keeps all", false, 4, 1, {11, 22, 33}},
        // Format 0: of the filters the name ".tif" fits, the one that deletes pages, even when
        // TIFF is detected ahead of EXIF-TIFF (which has no page edits) and so is asked last.
        {"delete, filter from the name", false, 2, 1, {11, 33}, 0},
        {"swap first and last", true, 1, 3, {33, 22, 11}},
        {"swap neighbours", true, 2, 3, {11, 33, 22}},
        {"swap first and second", true, 2, 1, {22, 11, 33}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = three_pages(dir, "edit.tif");
        int32_t on = 0, priority = 0, exif_priority = 0;
        PX_fltr_detect_get(FMT_TIFF, &on, &priority);
        PX_fltr_detect_get(FMT_EXIF_TIFF, nullptr, &exif_priority);
        if (row.format == 0) PX_fltr_detect_set(FMT_TIFF, on, exif_priority + 1);
        const int32_t rc = row.swap ? PX_fltr_pageswap_file(path.c_str(), row.format, row.a, row.b)
                                    : PX_fltr_pagedelete_file(path.c_str(), row.format, row.a, row.b);
        PX_fltr_detect_set(FMT_TIFF, on, priority);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(tiffinfo_widths(path), row.widths);
        uint32_t count = 0;
        ASSERT_EQ(PX_page_count_get(path.c_str(), &count), 0);
        EXPECT_EQ(count, row.widths.size());
        image_holder first;
        ASSERT_EQ(PX_fltr_load_file(path.c_str(), 1, &first.image), 0);
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(first.image, &w, &h, &bits);
        EXPECT_EQ(w, row.widths[0]);
    }
}

TEST_F(TiffRead, FailedPageEditLeavesTheFileAsItWas) {
    // A chain that loops back cannot be counted, so nothing can be relinked.
    page p = simple_page(4, 2, 1, 8, 1, bytes(8, 0x40));
    const bytes looped = tiff_make({p, p}, false, true);
    const std::string path = dir.file("loop.tif");
    pxcore_testing::write_file(path, looped);
    EXPECT_NE(PX_fltr_pagedelete_file(path.c_str(), 0, 1, 1), 0);
    EXPECT_EQ(read_file(path), looped);
    EXPECT_NE(PX_fltr_pageswap_file(path.c_str(), 0, 1, 2), 0);
    EXPECT_EQ(read_file(path), looped);
}

// ---- hand-made files ---------------------------------------------------------------------------------

TEST(TiffHandMade, WhiteIsZeroInvertsOnlyTheGreySampleAtEveryDepth) {
    legacy_rows();
    // Two pixels: grey 0x1234 and 0xFF00 with alpha 0x8000 and 0x0001, big- and little-endian.
    for (bool mm : {false, true}) {
        SCOPED_TRACE(mm ? "MM" : "II");
        bytes data;
        for (uint16_t v : {0x1234, 0x8000, 0xFF00, 0x0001}) {
            if (mm)
                data.insert(data.end(), {uint8_t(v >> 8), uint8_t(v)});
            else
                data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8)});
        }
        page p = simple_page(2, 1, 2, 16, 0, data);
        p.entries.push_back({338, 3, {2}});
        const bytes file = tiff_make({p}, mm);
        image_holder page;
        ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image), 0);
        int64_t size = 0;
        PX_DIB_raster_size_get(page.image, PX_PIXEL_FORMAT_UNPACKED, &size);
        std::vector<uint16_t> row(static_cast<size_t>(size / 2 + 4));
        ASSERT_EQ(PX_DIB_raster_get(page.image, 0, row.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
        EXPECT_EQ(row[0], 0xFFFF - 0x1234);
        EXPECT_EQ(row[1], 0x8000);
        EXPECT_EQ(row[2], 0x00FF);
        EXPECT_EQ(row[3], 0x0001);
    }
}

// Every hostile file fails (or loads with a warning) well under a second.
TEST(TiffHandMade, HostileFilesFailFast) {
    const bytes grey = bytes(8, 0x40);
    const auto with = [&](std::vector<entry> extra, bytes data = bytes(8, 0x40)) {
        page p = simple_page(4, 2, 1, 8, 1, data);
        for (entry& e : extra) {
            p.entries.erase(
                std::remove_if(p.entries.begin(), p.entries.end(), [&](const entry& o) { return o.tag == e.tag; }),
                p.entries.end());
            p.entries.push_back(e);
        }
        return tiff_make({p});
    };
    bytes big_tiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    bytes first_past_end = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F};
    bytes truncated_deflate;
    {
        page p = simple_page(4, 2, 1, 8, 1, {0x78, 0x9C, 0x63, 0x60});
        p.entries[3] = {259, 3, {8}};
        truncated_deflate = tiff_make({p});
    }
    bytes bad_zlib_check;
    {
        page p = simple_page(4, 2, 1, 8, 1, {0x78, 0x9D, 0x63, 0x60, 0, 0, 0, 0});
        p.entries[3] = {259, 3, {8}};
        bad_zlib_check = tiff_make({p});
    }
    page self = simple_page(4, 2, 1, 8, 1, grey);
    const struct {
        const char* what;
        bytes file;
        int64_t code;  // the first error, or a warning the load leaves (0: any failure)
        bool loads;    // the page loads, with that warning
    } rows[] = {
        // Page 1 of a looping chain is still a page; counting the chain is what fails (below).
        {"IFD chain that loops", tiff_make({self, self}, false, true), 0, true},
        {"BigTIFF", big_tiff, -2061, false},
        {"first IFD past the end", first_past_end, -2052, false},
        {"strip past the end", with({{273, 4, {0x7FFFFFF0}}}), -2650, true},
        {"huge StripOffsets count", with({{273, 4, {8}, 1000000}, {279, 4, {8}, 1000000}}), 0, true},
        {"BitsPerSample count over the limit", with({{258, 3, {8}, 0x7FFFFFFF}}), 0, true},
        {"sample count refused", with({{277, 3, {60000}}}), -2456, false},
        {"bits per sample refused", with({{258, 3, {77}}}), -2456, false},
        {"samples of mixed depths", with({{258, 3, {12, 1}}, {277, 3, {2}}}), -2456, false},
        {"huge page from a few bytes", with({{256, 4, {1000000}}, {257, 4, {1000000}}}), -2051, false},
        {"no width", with({{256, 4, {0}}}), -2472, false},
        {"deflate strip cut short", truncated_deflate, -2650, true},
        {"deflate header check wrong", bad_zlib_check, -2052, false},
        {"unknown compression", with({{259, 3, {34000}}}), -2460, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto start = std::chrono::steady_clock::now();
        image_holder page;
        const int32_t rc = PX_load_mem(row.file.data(), static_cast<int64_t>(row.file.size()), 1, 0, &page.image);
        const int64_t error = first_code(0), warning = first_code(1);
        uint32_t pages = 0;
        PX_page_count_get_mem(row.file.data(), static_cast<int64_t>(row.file.size()), &pages);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 0.5);
        if (row.loads) {
            EXPECT_EQ(rc, 0);
            if (row.code != 0) {
                EXPECT_EQ(warning, row.code);
            }
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_EQ(page.image, nullptr);
            if (row.code != 0) {
                EXPECT_EQ(error, row.code);
            }
        }
    }
}

// The fuzzer's Group 3 page of 280,831,488 x 9 pixels (ImageWidth as nine SLONGs) from 468 bytes
// asked for 2.5 GB: it is refused for its ImageWidth of several values, as libtiff refuses it,
// before the page is made, in a child that may map no more than 20 MiB beyond what it holds.
TEST(TiffHandMade, GroupThreePageItsStripCouldNeverFillIsRefusedBeforeItIsMade) {
    const bytes file = read_file(std::string(QVX_TESTDATA_DIR) + "/faults/tiff-g3-huge-width-fuzz.tif");
    if (file.empty()) GTEST_SKIP() << "the shared fault file is missing";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int64_t mapped_kb = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) mapped_kb = std::stoll(line.substr(7));
        test_child::limit_address_space(static_cast<uint64_t>(mapped_kb) * 1024 + (uint64_t{20} << 20));
        HIORRA image = nullptr;
        const int32_t rc = PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &image);
        bool refused = rc != 0 && image == nullptr && first_code(0) == -2061;
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            int64_t code = 0, tag = 0, count = 0;
            char text[512] = {};
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, &tag, &count, text,
                              sizeof text);
            refused = refused && code != -1000;
            if (code == -2061) refused = refused && tag == 256 && count == 9 && std::strstr(text, "ImageWidth");
        }
        ::_exit(refused ? 0 : 1);
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << "not refused with -2061 within 20 MiB";
}

// Only IFDs with image data are pages, unless FAST_PAGE_COUNT counts every IFD.
TEST(TiffHandMade, PagesAreIFDsWithImageData) {
    page p = simple_page(4, 2, 1, 8, 1, bytes(8, 0x40));
    page empty = simple_page(4, 2, 1, 8, 1, {});
    const bytes file = tiff_make({p, empty, p});
    uint32_t pages = 0;
    ASSERT_EQ(PX_page_count_get_mem(file.data(), static_cast<int64_t>(file.size()), &pages), 0);
    EXPECT_EQ(pages, 2u);
    ASSERT_EQ(PX_fltr_ctrl_set(FMT_TIFF, "FAST_PAGE_COUNT", 1, 4), 0);
    ASSERT_EQ(PX_page_count_get_mem(file.data(), static_cast<int64_t>(file.size()), &pages), 0);
    EXPECT_EQ(pages, 3u);
    PX_fltr_ctrl_set(FMT_TIFF, "FAST_PAGE_COUNT", 0, 4);
}

TEST(TiffHandMade, LoopingChainCountsAsAnError) {
    page p = simple_page(4, 2, 1, 8, 1, bytes(8, 0x40));
    const bytes looped = tiff_make({p, p, p}, false, true);
    uint32_t pages = 0;
    EXPECT_NE(PX_page_count_get_mem(looped.data(), static_cast<int64_t>(looped.size()), &pages), 0);
    // A page far down a looping chain is not walked to.
    const auto start = std::chrono::steady_clock::now();
    image_holder far;
    EXPECT_NE(PX_load_mem(looped.data(), static_cast<int64_t>(looped.size()), 2000000000, 0, &far.image), 0);
    EXPECT_EQ(first_code(0), -2052);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    const bytes chain = tiff_make({p, p, p});
    ASSERT_EQ(PX_page_count_get_mem(chain.data(), static_cast<int64_t>(chain.size()), &pages), 0);
    EXPECT_EQ(pages, 3u);
}

// Pages read one by one without a page count: a later page whose own next link goes back says
// so, one before it does not; and reading the first pages of a long chain does not walk the whole
// chain for each of them (each costs far less than the first page's read, which walks it once).
TEST(TiffHandMade, PagesReadOneByOneCheckOnlyTheirOwnLink) {
    page p = simple_page(4, 2, 1, 8, 1, bytes(8, 0x40));
    const bytes looped = tiff_make({p, p, p}, false, true);
    for (int32_t index : {2, 3}) {
        image_holder page;
        PX_error_clear();
        ASSERT_EQ(PX_load_mem(looped.data(), static_cast<int64_t>(looped.size()), index, 0, &page.image), 0);
        EXPECT_EQ(first_code(1), index == 3 ? -2052 : 0) << "page " << index;
    }
    const bytes chain = tiff_make(std::vector<page>(60000, simple_page(1, 1, 1, 8, 1, bytes(1, 0x40))));
    const auto seconds = [&](int32_t from, int32_t to) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t index = from; index < to; ++index) {
            image_holder page;
            EXPECT_EQ(PX_load_mem(chain.data(), static_cast<int64_t>(chain.size()), index, 0, &page.image), 0);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double first = seconds(1, 2);
    EXPECT_LT(seconds(2, 102), 20 * first + 0.05);
}

// Strips another component decodes: without it the page fails with its message; with the reader
// linked, a component finds the tag access it needs by name.
TEST_F(TiffRead, LzwStripsNeedTheLzwComponent) {
    const std::string out = dir.file("lzw.tif");
    ASSERT_TRUE(run("/usr/bin/convert " + dir.file("src.ppm") + " TIFF:" + out + ".p && /usr/bin/tiffcp -c lzw " + out +
                    ".p " + out));
    image_holder page;
    EXPECT_NE(PX_load_file(out.c_str(), &page.image), 0);
    EXPECT_EQ(first_code(0), -3700);
    char text[128] = {};
    PX_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
    EXPECT_STREQ(text, "LZW component is required to decode this image");
    comm_direct_fn direct = nullptr;
    EXPECT_EQ(iPX_comm_entry_request("CORE._TIF_tag_val_return", &direct), 0);
    EXPECT_NE(direct, nullptr);
}

// YCbCr 2 x 2 units, width 5 (three units a row, the sixth pixel dropped), two strips of four rows.
TEST_F(TiffRead, SubsampledYCbCrRowsMatchLibtiffsConversion) {
    bytes data;
    for (int g = 0; g < 4; ++g) {
        for (int u = 0; u < 3; ++u) {
            // Colours inside the RGB cube: the conversion of both sides agrees within rounding there.
            for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(60 + 29 * g + 17 * u + 7 * k));
            data.push_back(static_cast<uint8_t>(110 + 10 * u));  // Cb
            data.push_back(static_cast<uint8_t>(140 - 8 * g));   // Cr
        }
    }
    page p = simple_page(5, 8, 3, 8, 6, data);
    p.entries.push_back({530, 3, {2, 2}});
    p.entries.push_back({284, 3, {1}});
    p.entries.push_back({273, 4, {8, 8 + 36}});
    p.entries.push_back({279, 4, {36, 36}});
    for (entry& e : p.entries) {
        if (e.tag == 278) e.values = {4};
    }
    const std::string path = dir.file("ycbcr.tif");
    pxcore_testing::write_file(path, tiff_make({p}));
    // libtiff's own RGBA conversion, written out plain for ImageMagick to hand over.
    ASSERT_TRUE(run("/usr/bin/tiff2rgba -c none -n '" + path + "' '" + path + ".rgb.tif'"));
    const std::string theirs = output_of("/usr/bin/convert '" + path + ".rgb.tif' -depth 8 RGB:-");
    image_holder page;
    ASSERT_EQ(PX_load_file(path.c_str(), &page.image), 0);
    const std::vector<uint8_t> ours = samples_of(page.image);
    ASSERT_EQ(ours.size(), size_t{5 * 8 * 3});
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int{ours[i]} - uint8_t(theirs[i])));
    EXPECT_LE(worst, 1);

    // Subsampling other than 1, 2 or 4 is refused.
    for (entry& e : p.entries) {
        if (e.tag == 530) e.values = {3, 2};
    }
    const bytes odd = tiff_make({p});
    image_holder refused;
    EXPECT_NE(PX_load_mem(odd.data(), static_cast<int64_t>(odd.size()), 1, 0, &refused.image), 0);
    EXPECT_EQ(first_code(0), -2061);
}

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}

// PackBits pages equal the same pixels stored plainly, whichever way their writer ordered the bits
// of the control bytes: no-op controls, bit order 2 with reversed controls (found on a second
// pass), and the writer whose controls follow the bit order while its data does not.
TEST(TiffHandMade, PackBitsControlsInEitherBitOrder) {
    legacy_rows();
    bytes pixels;
    for (int i = 0; i < 64; ++i) pixels.push_back(static_cast<uint8_t>(i * 37 + (i / 8) * 11));
    const page plain = simple_page(8, 8, 1, 8, 1, pixels);
    const bytes reference_file = tiff_make({plain});
    image_holder reference;
    ASSERT_EQ(PX_load_mem(reference_file.data(), static_cast<int64_t>(reference_file.size()), 1, 0, &reference.image),
              0);
    const std::vector<uint8_t> expected = samples_of(reference.image);
    const struct {
        const char* what;
        bool noops, reverse_controls, reverse_data;
        uint32_t fill_order;
        const char* software;
    } rows[] = {
        {"plain", false, false, false, 1, nullptr},
        {"no-op controls", true, false, false, 1, nullptr},
        {"bit order 2, all bytes reversed", false, true, true, 2, nullptr},
        {"bit order 2, controls plain", false, false, true, 2, nullptr},
        {"quirky writer", false, true, false, 2, "Oi/GFS, writer v00.06.00P"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        bytes data;
        for (int y = 0; y < 8; ++y) {
            if (row.noops) data.push_back(0x80);
            // Half a row as a literal run, half as a repeat of its first byte's value.
            data.push_back(row.reverse_controls ? reversed(3) : 3);
            for (int x = 0; x < 4; ++x)
                data.push_back(row.reverse_data ? reversed(pixels[y * 8 + x]) : pixels[y * 8 + x]);
            data.push_back(row.reverse_controls ? reversed(0xFD) : 0xFD);
            data.push_back(row.reverse_data ? reversed(pixels[y * 8 + 4]) : pixels[y * 8 + 4]);
        }
        // The repeat makes the last four pixels of each row equal: so must the reference.
        page p = simple_page(8, 8, 1, 8, 1, data);
        for (entry& e : p.entries) {
            if (e.tag == 259) e.values = {32773};
        }
        p.entries.push_back({266, 3, {row.fill_order}});
        if (row.software) {
            std::vector<uint32_t> text(row.software, row.software + std::strlen(row.software) + 1);
            p.entries.push_back({305, 2, text});
        }
        const bytes file = tiff_make({p});
        image_holder page;
        ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image), 0);
        std::vector<uint8_t> want = expected;
        for (int y = 0; y < 8; ++y) std::fill(want.begin() + y * 8 + 5, want.begin() + y * 8 + 8, want[y * 8 + 4]);
        EXPECT_EQ(samples_of(page.image), want);
    }
}

// Sub-IFDs: SUBIFD_PATH picks one by its first number; one that names its own page stays empty;
// one that names no sub-IFD is refused by the tile count as by the load.
TEST(TiffHandMade, SubIFDPathSelectsBySubIFDNumber) {
    legacy_rows();
    page top = simple_page(4, 2, 1, 8, 1, bytes(8, 0x40));
    top.subifds = {simple_page(8, 1, 1, 8, 1, bytes(8, 0x80)), simple_page(6, 1, 1, 8, 1, bytes(6, 0xC0))};
    top.subifd_self = true;
    const bytes file = tiff_make({top});
    const struct {
        const char* path;
        int64_t width;  // 0: the load fails
    } rows[] = {{"", 4}, {"0", 4}, {"abc", 4}, {"2", 6}, {"1/2", 8}, {"sub 2", 6}, {"3", 0}, {"12/3", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        ASSERT_EQ(PX_fltr_ctrl_set(FMT_TIFF, "SUBIFD_PATH", reinterpret_cast<uintptr_t>(row.path), 256), 0);
        // The tile count reads the page the path names, as the load does.
        uint32_t across = 0, down = 0;
        EXPECT_EQ(PX_tile_count_get_mem(file.data(), static_cast<int64_t>(file.size()), 1, &across, &down) != 0,
                  row.width == 0);
        PX_err_stack_clear();
        image_holder page;
        const int32_t rc = PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image);
        if (row.width == 0) {
            EXPECT_NE(rc, 0);
            continue;
        }
        ASSERT_EQ(rc, 0);
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(page.image, &w, &h, &bits);
        EXPECT_EQ(w, row.width);
    }
    PX_fltr_ctrl_set(FMT_TIFF, "SUBIFD_PATH", reinterpret_cast<uintptr_t>(""), 256);
}

TEST(TiffControls, AnswerAsCallersUseThem) {
    int64_t count = 0;
    std::vector<const char*> names(5);
    ASSERT_EQ(PX_fltr_ctrl_list(FMT_TIFF, &count, names.data(), static_cast<int64_t>(names.size() * 8)), 0);
    EXPECT_EQ(count, 33);
    int32_t type = 0, size = 0;
    uint32_t value = 0;
    EXPECT_EQ(PX_fltr_ctrl_get(FMT_TIFF, "Tile_Width", 0, &type, &size, &value, 4), -512);
    ASSERT_EQ(PX_fltr_ctrl_get(FMT_TIFF, "CALLER_ID", 0, &type, &size, &value, 4), 0);
    EXPECT_EQ(value, 40u);
    ASSERT_EQ(PX_fltr_ctrl_set(FMT_TIFF, "TILE_WIDTH", 128, 4), 0);
    ASSERT_EQ(PX_fltr_ctrl_get(FMT_TIFF, "TILE_WIDTH", 0, &type, &size, &value, 4), 0);
    EXPECT_EQ(value, 128u);
    PX_fltr_ctrl_set(FMT_TIFF, "TILE_WIDTH", 64, 4);
    const char* path = "0/1";
    ASSERT_EQ(PX_fltr_ctrl_set(FMT_TIFF, "SUBIFD_PATH", reinterpret_cast<uintptr_t>(path), 8), 0);
    char text[32] = {};
    ASSERT_EQ(PX_fltr_ctrl_get(FMT_TIFF, "SUBIFD_PATH", 0, &type, &size, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "0/1");
    EXPECT_EQ(size, 4);
    PX_fltr_ctrl_set(FMT_TIFF, "SUBIFD_PATH", 0, 4);
}

}  // namespace

namespace {

// Floating-point samples of every depth, in strips and tiles, are refused with their code before
// the page is made (a float page that claims 60000 x 60000 pixels over 8 bytes asks for nothing);
// signed integers load as they are stored.
TEST_F(TiffRead, FloatingPointSamplesAreRefusedBeforeThePageIsMade) {
    const struct {
        const char* name;
        const char* make;  // {OUT} the fixture
    } made[] = {
        {"float32.tif",
         "/usr/bin/convert -size 20x10 gradient: -colorspace gray -define quantum:format=floating-point "
         "-depth 32 -compress none TIFF:{OUT}"},
        {"float64.tif",
         "/usr/bin/convert -size 20x10 gradient: -colorspace gray -define quantum:format=floating-point "
         "-depth 64 -compress none TIFF:{OUT}"},
        {"float16.tif",
         "/usr/bin/convert -size 20x10 gradient: -colorspace gray -define quantum:format=floating-point "
         "-depth 16 -compress none TIFF:{OUT}"},
        {"float32-rgb-tiles.tif",
         "/usr/bin/convert -size 40x30 gradient:red-blue -define "
         "quantum:format=floating-point -depth 32 TIFF:{OUT}.p; /usr/bin/tiffcp -t -w 16 "
         "-l 16 -c zip {OUT}.p {OUT}"},
    };
    std::vector<std::pair<std::string, bytes>> files;
    for (const auto& m : made) {
        const std::string out = dir.file(m.name);
        // This ImageMagick warns of the predictor tag it writes for floats, and says so in its status.
        const std::string make = std::regex_replace(m.make, std::regex("\\{OUT\\}"), out) + "; test -s " + out;
        ASSERT_TRUE(run(make)) << make;
        ASSERT_NE(output_of("/usr/bin/tiffinfo " + out).find("IEEE floating point"), std::string::npos) << m.name;
        files.emplace_back(m.name, read_file(out));
    }
    // Hand-made: no PhotometricInterpretation, and a size its 8 bytes could never fill.
    page bare = simple_page(2, 1, 1, 32, 1, bytes(8, 0x3F));
    bare.entries.erase(bare.entries.begin() + 4);
    bare.entries.push_back({339, 3, {3}});
    files.emplace_back("no-photometric", tiff_make({bare}));
    page huge = simple_page(60000, 60000, 1, 32, 1, bytes(8, 0));
    huge.entries.push_back({339, 3, {3}});
    files.emplace_back("huge", tiff_make({huge}));
    for (const int32_t stitch : {0, 1}) {
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", stitch, 4);
        for (const auto& [name, file] : files) {
            SCOPED_TRACE(name + " STITCH_TILES " + std::to_string(stitch));
            image_holder page_image;
            EXPECT_NE(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 1, &page_image.image), 0);
            EXPECT_EQ(page_image.image, nullptr);
            EXPECT_EQ(first_code(0), -2473);
            char text[256] = {};
            PX_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
            EXPECT_NE(std::string(text).find("Floating-point"), std::string::npos) << text;
        }
    }
    // Signed 16-bit grey: the stored values, as before.
    const bytes stored = {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x34, 0x12};
    page is_signed = simple_page(4, 1, 1, 16, 1, stored);
    is_signed.entries.push_back({339, 3, {2}});
    const bytes file = tiff_make({is_signed});
    image_holder page_image;
    ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 1, &page_image.image), 0);
    int64_t size = 0;
    PX_DIB_raster_size_get(page_image.image, PX_PIXEL_FORMAT_UNPACKED, &size);
    bytes row(static_cast<size_t>(size));
    ASSERT_EQ(PX_DIB_raster_get(page_image.image, 0, row.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), row.begin()));
}

}  // namespace

namespace {

// Compressions of libtiff's that this reader does not decode are refused with -2460 before any row,
// in strips and tiles alike.
TEST_F(TiffRead, LzmaZstdAndWebpPagesAreRefusedAsCompressionsNotSupported) {
    const std::string source = dir.file("src.tif");
    ASSERT_TRUE(run("/usr/bin/convert " + dir.file("src.ppm") + " -compress none TIFF:" + source));
    for (const char* compression : {"lzma", "zstd", "webp"}) {
        for (const char* layout : {"", "-t -w 16 -l 16"}) {
            SCOPED_TRACE(std::string(compression) + " " + layout);
            const std::string out = dir.file(std::string(compression) + (*layout ? "-tiles" : "") + ".tif");
            ASSERT_TRUE(
                run("/usr/bin/tiffcp -c " + std::string(compression) + " " + layout + " " + source + " " + out));
            const std::string info = output_of("/usr/bin/tiffinfo " + out);
            ASSERT_NE(info.find("Compression Scheme:"), std::string::npos);
            ASSERT_EQ(info.find("Compression Scheme: None"), std::string::npos) << info;
            for (const int32_t stitch : {0, 1}) {
                PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", stitch, 4);
                image_holder page;
                EXPECT_NE(PX_load_file(out.c_str(), &page.image), 0);
                EXPECT_EQ(page.image, nullptr);
                EXPECT_EQ(first_code(0), -2460);
            }
        }
    }
}

}  // namespace

namespace {

// Pages in compressions the reader does not decode, each as its writers lay it out (SGILog's LogL
// and LogLuv samples, JBIG's bilevel ones), are refused with -2460 and the compression's number,
// before any page is made: a page of 30000 x 30000 from a few bytes is refused at once. The header
// read describes a page it can and refuses the others the same way.
TEST(TiffRefusal, CompressionsNotDecodedAreRefusedAsSuch) {
    const struct {
        const char* what;
        uint32_t compression, samples, bits, photometric;
        bool float_samples = false;
    } rows[] = {
        {"PixarLog", 32909, 3, 8, 2},
        {"JPEG 2000", 34712, 3, 8, 2},
        {"LERC", 34887, 1, 16, 1},
        {"JBIG", 34661, 1, 1, 0},
        {"JPEG XL", 50002, 3, 8, 2},
        {"SGILog, LogL", 34676, 1, 16, 32844},
        {"SGILog, LogLuv", 34676, 3, 16, 32845},
        {"SGILog, LogL of floating-point samples", 34676, 1, 32, 32844, true},
        {"SGILog24, LogLuv", 34677, 3, 16, 32845},
        {"SGILog24, LogLuv of floating-point samples", 34677, 3, 32, 32845, true},
    };
    temp_dir dir{"pxtiffrefuse"};
    for (const auto& r : rows) {
        for (const uint32_t side : {16u, 30000u}) {
            SCOPED_TRACE(std::string(r.what) + ", side " + std::to_string(side));
            page p = simple_page(side, side, r.samples, r.bits, r.photometric, bytes(64, 0x5A));
            for (entry& e : p.entries) {
                if (e.tag == 259) e.values = {r.compression};
            }
            if (r.float_samples) p.entries.push_back({339, 3, std::vector<uint32_t>(r.samples, 3)});
            const std::string path = dir.file("refused.tif");
            pxcore_testing::write_file(path, tiff_make({p}));
            const auto start = std::chrono::steady_clock::now();
            PX_error_clear();
            image_holder loaded;
            EXPECT_NE(PX_load_file(path.c_str(), &loaded.image), 0);
            EXPECT_EQ(loaded.image, nullptr);
            EXPECT_EQ(first_code(0), -2460);
            int64_t number = 0;
            char text[128] = {};
            PX_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &number, text, sizeof(text));
            EXPECT_EQ(number, r.compression);
            EXPECT_STREQ(text, "TIFF compression is not supported");
            EXPECT_EQ(first_code(1), 0) << "no warning beside the refusal";
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);

            PX_error_clear();
            uint32_t format = 0;
            int32_t compression = 0;
            PXDIB* info = nullptr;
            if (PX_info_get_ex(path.c_str(), 1, &format, &compression, &info) != 0) {
                EXPECT_EQ(first_code(0), -2460);
            } else {
                EXPECT_EQ(format, FMT_TIFF);
                PX_DIB_info_delete(info);
            }
        }
    }
}

}  // namespace

namespace {

// Grey and RGB pages of depths the rows are not unpacked from are refused with a message that
// names the depth, in every compression of those rows; the depths read beside them still load.
TEST_F(TiffRead, SampleDepthsNotReadAreRefusedByName) {
    for (const char* colours : {"", "-colorspace gray"}) {
        for (const int depth : {2, 3, 4, 5, 6, 7, 9, 10, 12, 14, 16}) {
            for (const char* compression : {"none", "zip", "rle"}) {
                SCOPED_TRACE(std::string(*colours ? "grey " : "RGB ") + std::to_string(depth) + " bits, " +
                             compression);
                const std::string out = dir.file("depth.tif");
                ASSERT_TRUE(run("/usr/bin/convert " + dir.file("src.ppm") + " " + colours + " -depth " +
                                std::to_string(depth) + " -compress " + compression + " TIFF:" + out));
                ASSERT_NE(output_of("/usr/bin/tiffinfo " + out).find("Bits/Sample: " + std::to_string(depth)),
                          std::string::npos);
                PX_error_clear();
                image_holder page;
                const int32_t rc = PX_load_file(out.c_str(), &page.image);
                const bool read = depth != 3 && depth != 5 && depth != 6 && depth != 7 && depth != 9;
                if (read) {
                    EXPECT_EQ(rc, 0) << first_code(0);
                    continue;
                }
                EXPECT_NE(rc, 0);
                EXPECT_EQ(page.image, nullptr);
                EXPECT_EQ(first_code(0), -2456);
                char text[128] = {};
                PX_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
                EXPECT_EQ(std::string(text), "TIFF pages of " + std::to_string(depth) + " bits a sample are not read");
            }
        }
    }
}

}  // namespace
