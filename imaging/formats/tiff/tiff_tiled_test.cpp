// Tiled pages of every size against every tile size, through PX_load_file and PX_load_mem, against
// libtiff's own decoding of the same file (tiffcp back to one uncompressed strip, its bytes taken
// where tiffinfo says they lie): with STITCH_TILES 1 the whole page, with 0 tile 1 and the last tile
// where they cover the page. Pages narrower, shorter or both than one tile, equal to it and one pixel
// over; 8 and 16 bits; chunky and planar; Deflate and none; tiles of 128 and 256; the reduced pages
// of an ImageMagick pyramid; and the outside file that once came back skewed.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "io/image_testing.h"
#include "runtime/file_testing.h"

using pxcore_testing::image_holder;
using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

using bytes = std::vector<uint8_t>;

struct pixels {
    int64_t width = 0, height = 0, pixel = 0;  // pixel: bytes a pixel
    bytes data;                                // rows top to bottom, no padding
};

// The bytes of the first directory's strips of an uncompressed TIFF, in order, with its size.
bool strip_bytes(const std::string& file, pixels* out) {
    const std::string info = output_of("/usr/bin/tiffinfo -s " + shell_quote(file));
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("Image Width: (\\d+) Image Length: (\\d+)"))) return false;
    out->width = std::stoll(m[1]);
    out->height = std::stoll(m[2]);
    const size_t listing = info.find("Strips:");
    if (listing == std::string::npos || out->width * out->height == 0) return false;
    const bytes all = read_file(file);
    const size_t next = info.find("TIFF Directory", listing);
    const std::string rest = info.substr(listing, next == std::string::npos ? std::string::npos : next - listing);
    const std::regex strip("\\d+: \\[\\s*(\\d+),\\s*(\\d+)\\]");
    out->data.clear();
    for (std::sregex_iterator i(rest.begin(), rest.end(), strip), e; i != e; ++i) {
        const size_t at = std::stoull((*i)[1]), count = std::stoull((*i)[2]);
        if (at + count > all.size()) return false;
        out->data.insert(out->data.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                         all.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    out->pixel = static_cast<int64_t>(out->data.size()) / (out->width * out->height);
    return out->pixel > 0;
}

// libtiff's reading of page `directory` (from 0). Chunky pages: copied by tiffcp to uncompressed
// strips in the host's byte order, every sample as it is. Planar pages, which this tiffcp cannot
// turn into strips: tiff2rgba's 8-bit RGBA, the alpha left out (`eight_bit` says so).
bool libtiff_pixels(const std::string& file, int directory, const std::string& scratch, pixels* out, bool* eight_bit) {
    const std::string strip = scratch + ".strip.tif";
    const std::string page = shell_quote(file + "," + std::to_string(directory));
    *eight_bit = output_of("/usr/bin/tiffinfo " + shell_quote(file)).find("separate image planes") != std::string::npos;
    if (!*eight_bit)
        return run("/usr/bin/tiffcp -c none -s " + page + " " + shell_quote(strip)) && strip_bytes(strip, out);
    pixels rgba;
    // tiff2rgba takes no directory number: its first directory is the only one asked for.
    if (directory != 0 || !run("/usr/bin/tiff2rgba -c none " + shell_quote(file) + " " + shell_quote(strip)) ||
        !strip_bytes(strip, &rgba) || rgba.pixel != 4)
        return false;
    *out = rgba;
    out->pixel = 3;
    out->data.clear();
    for (size_t i = 0; i + 4 <= rgba.data.size(); i += 4)
        out->data.insert(out->data.end(), rgba.data.begin() + static_cast<std::ptrdiff_t>(i),
                         rgba.data.begin() + static_cast<std::ptrdiff_t>(i + 3));
    return true;
}

// Three samples a pixel of 8 or 16 bits as 8-bit samples, as libtiff's RGBA reading rounds them.
pixels as_eight_bit(const pixels& p) {
    if (p.pixel != 6) return p;
    pixels q = p;
    q.pixel = 3;
    q.data.clear();
    for (size_t i = 0; i + 1 < p.data.size(); i += 2)
        q.data.push_back(static_cast<uint8_t>(((p.data[i] | p.data[i + 1] << 8) + 128) / 257));
    return q;
}

// The page's pixels, whole-byte samples in the page's own layout (legacy pixel access).
pixels pixels_of(HIORRA image) {
    pixels p;
    int64_t bits = 0, size = 0;
    PX_image_dimensions_get(image, &p.width, &p.height, &bits);
    p.pixel = bits / 8;
    PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size);
    bytes row(static_cast<size_t>(size));
    for (int64_t y = 0; y < p.height; ++y) {
        if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
        p.data.insert(p.data.end(), row.begin(), row.begin() + p.width * p.pixel);
    }
    return p;
}

// Rows of `ours` (from its top left) that differ from `theirs` inside the part both cover, `ours`
// standing at (x, y) of `theirs`; -1 when the pixel sizes differ.
int64_t rows_differing(const pixels& ours, const pixels& theirs, int64_t x, int64_t y) {
    if (ours.pixel != theirs.pixel) return -1;
    const int64_t w = std::min(ours.width, theirs.width - x), h = std::min(ours.height, theirs.height - y);
    int64_t wrong = 0;
    for (int64_t r = 0; r < h; ++r) {
        const uint8_t* a = ours.data.data() + r * ours.width * ours.pixel;
        const uint8_t* b = theirs.data.data() + ((y + r) * theirs.width + x) * theirs.pixel;
        if (std::memcmp(a, b, static_cast<size_t>(w * ours.pixel)) != 0) ++wrong;
    }
    return wrong;
}

// What the loads through caller callbacks hand over: the reader's own description and rows.
struct caller_rows {
    pixels page;
    static int32_t info(void* user, const PXDIB* dib) {
        auto* self = static_cast<caller_rows*>(user);
        // What the load recorded so far, before the calls below clear it.
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            std::array<int64_t, 3> r{};
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &r[0], nullptr, &r[1], &r[2], nullptr, 0);
            self->recorded.push_back(r);
        }
        self->page.width = PX_DIB_width_get(dib);
        self->page.height = PX_DIB_height_get(dib);
        self->page.pixel = PX_DIB_bit_depth_get(dib) / 8;
        self->page.data.assign(static_cast<size_t>(self->page.width * self->page.height * self->page.pixel), 0);
        return 0;
    }
    static int32_t row(void* user, const void* data, int64_t index, int64_t count) {
        auto* self = static_cast<caller_rows*>(user);
        const int64_t bytes = self->page.width * self->page.pixel;
        if (index < 0 || index >= self->page.height || count < bytes) return -1;
        std::memcpy(self->page.data.data() + index * bytes, data, static_cast<size_t>(bytes));
        ++self->rows;
        return 0;
    }
    // Tile `tile` of page `page` through the handle or the memory form; the load's status, -1 when
    // not every row came.
    int32_t load(const std::string& file, const bytes& data, int32_t number, int32_t tile, bool handle) {
        int32_t status = 0;
        if (handle) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0) return -1;
            status = PX_load_FD_CB_ex(fd, 0, number, tile, row, info, this);
            ::close(fd);
        } else {
            status = PX_load_mem_CB_ex(data.data(), static_cast<int64_t>(data.size()), number, tile, row, info, this);
        }
        return status != 0 ? status : rows == page.height ? 0 : -1;
    }
    int64_t rows = 0;
    std::vector<std::array<int64_t, 3>> recorded;  // code and values, as the description came
};

class TiffTiled : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    }
    void SetUp() override {
        if (!tool_available("tiffcp") || !tool_available("tiffinfo") || ::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
    }
    void TearDown() override {
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4);
        PX_load_rect_set(0, 0, 0, 0);
        PX_load_size_set(0, 0);
    }

    // Page `page` (1-based) of the file against libtiff's directory page - 1, whole with STITCH_TILES
    // 1 on both roads and both callback loads, tile 1 and the last tile with 0.
    void check(const std::string& file, int32_t page, int64_t tile_width, int64_t tile_length) {
        pixels theirs;
        bool eight_bit = false;
        ASSERT_TRUE(libtiff_pixels(file, page - 1, file, &theirs, &eight_bit));
        const auto ours_of = [&](HIORRA image) {
            return eight_bit ? as_eight_bit(pixels_of(image)) : pixels_of(image);
        };
        const bytes data = read_file(file);
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 1, 4);
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(memory ? "PX_load_mem" : "PX_fltr_load_file");
            image_holder image;
            const int32_t status =
                memory ? PX_load_mem(data.data(), static_cast<int64_t>(data.size()), page, 1, &image.image)
                       : PX_fltr_load_file(file.c_str(), page, &image.image);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(PX_err_count_get(), 0) << "a sound file loads without a word";
            const pixels ours = ours_of(image.image);
            ASSERT_EQ(ours.width, theirs.width);
            ASSERT_EQ(ours.height, theirs.height);
            EXPECT_EQ(rows_differing(ours, theirs, 0, 0), 0);
        }
        for (const bool handle : {false, true}) {
            SCOPED_TRACE(handle ? "PX_load_FD_CB_ex" : "PX_load_mem_CB_ex");
            caller_rows rows;
            ASSERT_EQ(rows.load(file, data, page, 1, handle), 0);
            const pixels ours = eight_bit ? as_eight_bit(rows.page) : rows.page;
            ASSERT_EQ(ours.width, theirs.width);
            ASSERT_EQ(ours.height, theirs.height);
            EXPECT_EQ(rows_differing(ours, theirs, 0, 0), 0);
        }
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4);
        for (const bool handle : {false, true}) {
            SCOPED_TRACE(handle ? "tile 1, PX_load_FD_CB_ex" : "tile 1, PX_load_mem_CB_ex");
            caller_rows rows;
            ASSERT_EQ(rows.load(file, data, page, 1, handle), 0);
            const pixels ours = eight_bit ? as_eight_bit(rows.page) : rows.page;
            EXPECT_EQ(ours.width, tile_width);
            EXPECT_EQ(ours.height, tile_length);
            EXPECT_EQ(rows_differing(ours, theirs, 0, 0), 0);
        }
        const int64_t across = (theirs.width + tile_width - 1) / tile_width;
        const int64_t down = (theirs.height + tile_length - 1) / tile_length;
        for (const int64_t tile : {int64_t{1}, across * down}) {
            SCOPED_TRACE("tile " + std::to_string(tile));
            image_holder image;
            ASSERT_EQ(PX_load_mem(data.data(), static_cast<int64_t>(data.size()), page, static_cast<int32_t>(tile),
                                  &image.image),
                      0);
            const pixels ours = ours_of(image.image);
            EXPECT_EQ(ours.width, tile_width);
            EXPECT_EQ(ours.height, tile_length);
            EXPECT_EQ(rows_differing(ours, theirs, (tile - 1) % across * tile_width, (tile - 1) / across * tile_length),
                      0);
        }
    }

    temp_dir dir{"pxtiled"};
};

TEST_F(TiffTiled, EveryPageSizeAgainstEveryTileSizeReadsLibtiffsPixels) {
    for (const int tile : {128, 256}) {
        // Narrower, shorter, both, equal, one over each way and both ways, several tiles each way.
        const int sizes[][2] = {{tile - 28, tile},    {tile, 40},         {100, 40},
                                {tile, tile},         {tile + 1, 40},     {40, tile + 1},
                                {tile + 1, tile + 1}, {2 * tile + 3, 70}, {tile - 6, 2 * tile + 5}};
        for (const auto& size : sizes) {
            for (const int depth : {8, 16}) {
                const std::string name =
                    std::to_string(size[0]) + "x" + std::to_string(size[1]) + "-" + std::to_string(depth);
                for (const char* planar : {"contig", "separate"}) {
                    // This tiffcp turns planes into pixels and back at 8 bits only: the source has the
                    // planar configuration of the tiles.
                    const std::string source = dir.file(name + "-" + planar + ".tif");
                    ASSERT_TRUE(run("/usr/bin/convert -seed 7 -size " + std::to_string(size[0]) + "x" +
                                    std::to_string(size[1]) + " plasma:fractal -depth " + std::to_string(depth) +
                                    " -interlace " + (std::strcmp(planar, "contig") == 0 ? "none" : "plane") +
                                    " -compress none TIFF:" + source));
                    for (const char* compression : {"zip", "none"}) {
                        const std::string tiled =
                            dir.file(name + "-" + std::to_string(tile) + "-" + planar + "-" + compression + ".tif");
                        SCOPED_TRACE(tiled);
                        ASSERT_TRUE(run("/usr/bin/tiffcp -t -w " + std::to_string(tile) + " -l " +
                                        std::to_string(tile) + " -p " + planar + " -c " + compression + " " + source +
                                        " " + tiled));
                        check(tiled, 1, tile, tile);
                    }
                }
            }
        }
    }
}

// A pyramid's reduced pages are the common page smaller than its tile.
TEST_F(TiffTiled, ReducedPagesOfAPyramidReadLibtiffsPixels) {
    const std::string pyramid = dir.file("pyramid.tif");
    ASSERT_TRUE(
        run("/usr/bin/convert -seed 3 -size 280x376 plasma:fractal -depth 8 -define "
            "tiff:tile-geometry=128x128 -compress zip PTIF:" +
            pyramid));
    const std::string listing = output_of("/usr/bin/tiffinfo " + shell_quote(pyramid));
    for (const char* size : {"Image Width: 280 Image Length: 376", "Image Width: 140 Image Length: 188",
                             "Image Width: 70 Image Length: 94", "Image Width: 35 Image Length: 47"})
        ASSERT_NE(listing.find(size), std::string::npos) << size;
    for (int32_t page = 1; page <= 4; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        check(pyramid, page, 128, 128);
    }
}

// The load's rectangle and size are the stitched page's: a part of the page as libtiff reads it,
// and the same scaled page as the strip file gives.
TEST_F(TiffTiled, LoadOptionsApplyToTheStitchedPage) {
    const std::string strips = dir.file("strips.tif");
    ASSERT_TRUE(run("/usr/bin/convert -seed 11 -size 259x70 plasma:fractal -depth 8 -compress none TIFF:" + strips));
    pixels whole;
    bool eight_bit = false;
    ASSERT_TRUE(libtiff_pixels(strips, 0, strips, &whole, &eight_bit));
    PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 1, 4);
    for (const char* tiles : {"-w 128 -l 128", "-w 272 -l 128"}) {
        SCOPED_TRACE(tiles);
        const std::string tiled = dir.file("options.tif");
        ASSERT_TRUE(run("/usr/bin/tiffcp -t " + std::string(tiles) + " -c zip " + strips + " " + tiled));
        const bytes data = read_file(tiled);
        PX_load_rect_set(10, 5, 200, 60);
        for (const bool memory : {false, true}) {
            image_holder image;
            ASSERT_EQ(memory ? PX_load_mem(data.data(), static_cast<int64_t>(data.size()), 1, 1, &image.image)
                             : PX_load_file(tiled.c_str(), &image.image),
                      0);
            const pixels ours = pixels_of(image.image);
            ASSERT_EQ(ours.width, 200);
            ASSERT_EQ(ours.height, 60);
            EXPECT_EQ(rows_differing(ours, whole, 10, 5), 0);
        }
        PX_load_rect_set(0, 0, 0, 0);
        PX_load_size_set(100, 30);
        image_holder scaled, expected;
        ASSERT_EQ(PX_load_file(tiled.c_str(), &scaled.image), 0);
        ASSERT_EQ(PX_load_file(strips.c_str(), &expected.image), 0);
        PX_load_size_set(0, 0);
        const pixels a = pixels_of(scaled.image), b = pixels_of(expected.image);
        ASSERT_EQ(a.width, 100);
        ASSERT_EQ(a.height, 30);
        EXPECT_EQ(rows_differing(a, b, 0, 0), 0);
    }
}

// Planar strip pages through the caller-callback loads: every row of every plane reaches the
// caller, whatever the planes' compression.
TEST_F(TiffTiled, PlanarStripPagesReachCallerCallbacksWhole) {
    for (const int depth : {8, 16}) {
        const std::string source = dir.file("planar-" + std::to_string(depth) + ".tif");
        ASSERT_TRUE(run("/usr/bin/convert -seed 5 -size 67x45 plasma:fractal -depth " + std::to_string(depth) +
                        " -interlace plane -compress none TIFF:" + source));
        for (const char* compression : {"zip", "packbits", "none"}) {
            const std::string strips = dir.file("planar-" + std::to_string(depth) + "-" + compression + ".tif");
            SCOPED_TRACE(strips);
            ASSERT_TRUE(
                run("/usr/bin/tiffcp -r 16 -p separate -c " + std::string(compression) + " " + source + " " + strips));
            pixels theirs;
            bool eight_bit = false;
            ASSERT_TRUE(libtiff_pixels(strips, 0, strips, &theirs, &eight_bit));
            ASSERT_TRUE(eight_bit) << "the fixture is planar";
            const bytes data = read_file(strips);
            for (const int32_t stitch : {0, 1}) {
                PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", stitch, 4);
                for (const bool handle : {false, true}) {
                    SCOPED_TRACE(std::string(handle ? "PX_load_FD_CB_ex" : "PX_load_mem_CB_ex") + ", STITCH_TILES " +
                                 std::to_string(stitch));
                    caller_rows rows;
                    ASSERT_EQ(rows.load(strips, data, 1, 1, handle), 0);
                    const pixels ours = as_eight_bit(rows.page);
                    ASSERT_EQ(ours.width, theirs.width);
                    ASSERT_EQ(ours.height, theirs.height);
                    EXPECT_EQ(rows_differing(ours, theirs, 0, 0), 0);
                }
            }
        }
    }
}

// What a load reports and leaves on the page besides its pixels.
struct page_attributes {
    int32_t orientation = 0;
    uint32_t resolution[4] = {};
    int32_t unit = 0;
    int32_t profile_own = 0;
    bytes profile;
    std::vector<std::string> items;  // owner/name=value of the items the load reported, in order
    bytes reported_profile;          // the profile handed to the ICC callback
    int32_t profiles_reported = 0;
};

int32_t item_seen(void* user, IO_metad_item* item) {
    auto* a = static_cast<page_attributes*>(user);
    std::string value;
    if (item->value && item->type == 2 && item->count > 0)
        value.assign(static_cast<const char*>(item->value),
                     strnlen(static_cast<const char*>(item->value), static_cast<size_t>(item->count)));
    a->items.push_back(std::string(item->owner ? item->owner : "") + "/" + (item->name ? item->name : "") + "=" +
                       value);
    return 0;
}

int32_t profile_seen(void* user, const void* data, int64_t length) {
    auto* a = static_cast<page_attributes*>(user);
    ++a->profiles_reported;
    a->reported_profile.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    return 0;
}

// The file's first page loaded from the file or from memory with the callbacks watching.
page_attributes attributes_of(const std::string& file, bool memory) {
    page_attributes a;
    PX_fltr_metad_callback_set(&a, nullptr, nullptr, item_seen);
    PX_fltr_ICC_callback_set(&a, profile_seen, nullptr, nullptr);
    image_holder image;
    const bytes data = read_file(file);
    const int32_t status = memory ? PX_load_mem(data.data(), static_cast<int64_t>(data.size()), 1, 1, &image.image)
                                  : PX_load_file(file.c_str(), &image.image);
    PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    PX_fltr_ICC_callback_set(nullptr, nullptr, nullptr, nullptr);
    if (status != 0) return {};
    PX_image_orientation_get(image.image, &a.orientation);
    PX_image_resolution_get(image.image, &a.resolution[0], &a.resolution[1], &a.resolution[2], &a.resolution[3],
                            &a.unit);
    int32_t kind = 0;
    uint32_t length = 0, size = 0;
    char description[256] = {};
    PX_cpm_image_profile_get(image.image, &a.profile_own, &kind, description, sizeof(description), &length, &size,
                             nullptr, 0);
    a.profile.resize(size);
    if (size > 0)
        PX_cpm_image_profile_get(image.image, &a.profile_own, &kind, description, sizeof(description), &length, &size,
                                 a.profile.data(), size);
    return a;
}

// The items that name the picture rather than its layout in the file.
std::vector<std::string> picture_items(const std::vector<std::string>& items) {
    std::vector<std::string> kept;
    for (const std::string& i : items) {
        for (const char* name : {"/Artist=", "/ImageDescription=", "/Orientation=", "/XResolution="}) {
            if (i.find(name) != std::string::npos) kept.push_back(i);
        }
    }
    return kept;
}

// A tiled page stitched whole carries what the same picture in strips carries: the items, the
// embedded profile and the orientation and resolution attributes, reported once.
TEST_F(TiffTiled, StitchedPageCarriesTheStripPagesAttributes) {
    if (!tool_available("exiftool") || ::access("/usr/share/color/icc/sRGB.icc", R_OK) != 0)
        GTEST_SKIP() << "exiftool or icc-profiles-free missing";
    const std::string strips = dir.file("attributes-strips.tif");
    ASSERT_TRUE(
        run("/usr/bin/convert -seed 9 -size 300x150 plasma:fractal -depth 8 -density 150x75 -units "
            "PixelsPerInch -compress none TIFF:" +
            strips));
    ASSERT_TRUE(
        run("exiftool -q -overwrite_original -Artist=Ann '-ImageDescription=a tiled page' -Orientation#=6 "
            "'-ICC_Profile<=/usr/share/color/icc/sRGB.icc' " +
            strips));
    PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 1, 4);
    const page_attributes expected = attributes_of(strips, false);
    ASSERT_EQ(expected.orientation, 6);
    EXPECT_EQ(expected.profiles_reported, 1) << "the queries behind the load report nothing";
    EXPECT_EQ(picture_items(expected.items).size(), 4u) << "the strip page's items, once";
    for (const char* tiles : {"-w 128 -l 64", "-w 304 -l 160"}) {
        const std::string tiled = dir.file(std::string("attributes-") + (tiles[3] == '1' ? "many" : "one") + ".tif");
        ASSERT_TRUE(run("/usr/bin/tiffcp -t " + std::string(tiles) + " -c zip " + strips + " " + tiled));
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(std::string(tiles) + (memory ? ", PX_load_mem" : ", PX_load_file"));
            const page_attributes ours = attributes_of(tiled, memory);
            EXPECT_EQ(ours.orientation, expected.orientation);
            EXPECT_EQ(std::vector<uint32_t>(ours.resolution, ours.resolution + 4),
                      std::vector<uint32_t>(expected.resolution, expected.resolution + 4));
            EXPECT_EQ(ours.unit, expected.unit);
            EXPECT_EQ(ours.profile_own, expected.profile_own);
            EXPECT_EQ(ours.profile, expected.profile);
            EXPECT_EQ(ours.profiles_reported, 1);
            EXPECT_EQ(ours.reported_profile, expected.reported_profile);
            EXPECT_EQ(picture_items(ours.items), picture_items(expected.items));
        }
    }
}

// The first IFD of a little-endian file rewritten as some writers lay out a tiled page: the tiles'
// offsets and byte counts under StripOffsets and StripByteCounts, and a RowsPerStrip of the tile
// length. The new IFD goes at the end of the file, its entries in tag order; values it points at
// stay where they are.
bool tiles_into_strip_tags(const std::string& from, const std::string& to, uint32_t tile_length) {
    bytes file = read_file(from);
    const auto get16 = [&](size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
    const auto get32 = [&](size_t at) { return get16(at) | get16(at + 2) << 16; };
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I') return false;
    const size_t ifd = get32(4);
    if (ifd + 2 > file.size()) return false;
    const uint32_t count = get16(ifd);
    if (ifd + 2 + 12 * size_t{count} + 4 > file.size()) return false;
    std::vector<bytes> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = ifd + 2 + 12 * size_t{i};
        bytes e(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 12));
        const uint32_t tag = get16(at);
        if (tag == 278) return false;
        const uint32_t renamed = tag == 324 ? 273 : tag == 325 ? 279 : tag;
        e[0] = static_cast<uint8_t>(renamed), e[1] = static_cast<uint8_t>(renamed >> 8);
        entries.push_back(e);
    }
    entries.push_back(
        {22, 1, 4, 0, 1, 0, 0, 0, static_cast<uint8_t>(tile_length), static_cast<uint8_t>(tile_length >> 8), 0, 0});
    std::sort(entries.begin(), entries.end(),
              [](const bytes& a, const bytes& b) { return (a[0] | a[1] << 8) < (b[0] | b[1] << 8); });
    if (file.size() % 2) file.push_back(0);
    const uint32_t at = static_cast<uint32_t>(file.size());
    file.push_back(static_cast<uint8_t>(entries.size()));
    file.push_back(0);
    for (const bytes& e : entries) file.insert(file.end(), e.begin(), e.end());
    file.insert(file.end(), {0, 0, 0, 0});
    for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<uint8_t>(at >> (8 * k));
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

// Tiles named by the strip tags stitch as libtiff reads them: one tile and many, tiles larger and
// smaller than the page, 8 and 16 bits, chunky and planar, Deflate and none, and the outside file
// written so.
TEST_F(TiffTiled, TilesNamedByTheStripTagsReadLibtiffsPixels) {
    const struct {
        int width, height, tile, depth;
        const char* planar;
        const char* compression;
    } cases[] = {
        {200, 150, 64, 8, "contig", "none"}, {200, 150, 64, 16, "separate", "zip"},
        {100, 40, 128, 8, "contig", "zip"},  {100, 40, 128, 16, "separate", "none"},
        {64, 64, 64, 8, "separate", "none"}, {64, 64, 64, 16, "contig", "zip"},
        {40, 200, 32, 8, "contig", "zip"},   {300, 20, 256, 16, "contig", "none"},
        {130, 70, 64, 8, "separate", "zip"},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
                                 std::to_string(c.tile) + "-" + std::to_string(c.depth) + "-" + c.planar + "-" +
                                 c.compression;
        SCOPED_TRACE(name);
        const std::string source = dir.file(name + "-source.tif");
        const std::string tiled = dir.file(name + "-tiled.tif");
        const std::string renamed = dir.file(name + ".tif");
        ASSERT_TRUE(run("/usr/bin/convert -seed 13 -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                        " plasma:fractal -depth " + std::to_string(c.depth) + " -interlace " +
                        (std::strcmp(c.planar, "contig") == 0 ? "none" : "plane") + " -compress none TIFF:" + source));
        ASSERT_TRUE(run("/usr/bin/tiffcp -t -w " + std::to_string(c.tile) + " -l " + std::to_string(c.tile) + " -p " +
                        c.planar + " -c " + c.compression + " " + source + " " + tiled));
        ASSERT_TRUE(tiles_into_strip_tags(tiled, renamed, static_cast<uint32_t>(c.tile)));
        const std::string listing = output_of("/usr/bin/tiffinfo " + shell_quote(renamed));
        ASSERT_NE(listing.find("Rows/Strip: " + std::to_string(c.tile)), std::string::npos) << listing;
        check(renamed, 1, c.tile, c.tile);
    }
    const std::string fault = std::string(QVX_TESTDATA_DIR) + "/faults/tiff-tiles-in-strip-tags.tif";
    if (::access(fault.c_str(), R_OK) != 0) GTEST_SKIP() << "shared test data missing: " << fault;
    SCOPED_TRACE(fault);
    check(fault, 1, 64, 64);
}

// The first record of the calling thread's error stack, with its text.
int64_t first_error(std::string* text) {
    char buffer[256] = {};
    int64_t code = 0;
    if (PX_err_count_get() == 0) return 0;
    PX_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, buffer, sizeof(buffer));
    if (text) *text = buffer;
    return code;
}

// A page size or tile size given as several values (or none) has no one reading: the header read,
// the tile count and every load refuse the page alike, as libtiff does ("Incorrect count"), with
// STITCH_TILES 1 and 0, whether the page is tiled or in strips.
TEST_F(TiffTiled, SizeTagsOfOtherThanOneValueAreRefusedByEveryRoad) {
    const std::string source = dir.file("counts-source.tif");
    ASSERT_TRUE(run("/usr/bin/convert -seed 17 -size 100x70 plasma:fractal -depth 8 -compress none TIFF:" + source));
    const std::string tiled = dir.file("counts-tiled.tif"), strips = dir.file("counts-strips.tif");
    ASSERT_TRUE(run("/usr/bin/tiffcp -t -w 32 -l 32 -c zip " + source + " " + tiled));
    ASSERT_TRUE(run("/usr/bin/tiffcp -r 16 -c none " + source + " " + strips));
    const struct {
        const std::string& file;
        uint16_t tag;
        uint32_t count;
        const char* text;
    } cases[] = {
        {tiled, 256, 2, "ImageWidth"},   {tiled, 257, 513, "ImageLength"}, {tiled, 322, 2, "TileWidth"},
        {tiled, 323, 3, "TileLength"},   {tiled, 256, 0, "ImageWidth"},    {strips, 256, 2, "ImageWidth"},
        {strips, 257, 9, "ImageLength"},
    };
    for (const auto& c : cases) {
        const std::string name = dir.file("count-" + std::to_string(c.tag) + "-" + std::to_string(c.count) + "-" +
                                          (&c.file == &tiled ? "tiled" : "strips") + ".tif");
        SCOPED_TRACE(name);
        bytes data = read_file(c.file);
        const size_t ifd = data[4] | data[5] << 8 | data[6] << 16 | size_t{data[7]} << 24;
        bool found = false;
        for (size_t i = 0, n = data[ifd] | data[ifd + 1] << 8; i < n; ++i) {
            uint8_t* e = data.data() + ifd + 2 + 12 * i;
            if ((e[0] | e[1] << 8) != c.tag) continue;
            // Values beyond the entry are read from where its value field points: a place in the file.
            for (int k = 0; k < 4; ++k) e[4 + k] = static_cast<uint8_t>(c.count >> (8 * k));
            found = true;
        }
        ASSERT_TRUE(found);
        FILE* out = std::fopen(name.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
        std::fclose(out);
        const std::string listing = output_of("{ /usr/bin/tiffinfo " + shell_quote(name) + " 2>&1; }");
        ASSERT_NE(listing.find(std::string("Incorrect count for \"") + c.text), std::string::npos) << listing;
        const int64_t size = static_cast<int64_t>(data.size());
        for (const int32_t stitch : {1, 0}) {
            PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", stitch, 4);
            const std::string how = "STITCH_TILES " + std::to_string(stitch);
            const auto refused = [&](const char* road, int32_t status) {
                std::string text;
                EXPECT_NE(status, 0) << road << ", " << how;
                EXPECT_EQ(first_error(&text), -2061) << road << ", " << how;
                EXPECT_NE(text.find(c.text), std::string::npos) << road << ", " << how << ": " << text;
                PX_err_stack_clear();
            };
            uint32_t format = 0, across = 0, down = 0;
            int32_t compression = 0;
            PXDIB* info = nullptr;
            refused("PX_info_get_ex", PX_info_get_ex(name.c_str(), 1, &format, &compression, &info));
            if (info) PX_DIB_info_delete(info), info = nullptr;
            refused("PX_info_get_mem_ex", PX_info_get_mem_ex(data.data(), size, 1, &format, &compression, &info));
            if (info) PX_DIB_info_delete(info), info = nullptr;
            refused("PX_tile_count_get", PX_tile_count_get(name.c_str(), 1, &across, &down));
            refused("PX_tile_count_get_mem", PX_tile_count_get_mem(data.data(), size, 1, &across, &down));
            image_holder file, memory;
            refused("PX_fltr_load_file", PX_fltr_load_file(name.c_str(), 1, &file.image));
            refused("PX_load_mem", PX_load_mem(data.data(), size, 1, 1, &memory.image));
            for (const bool handle : {false, true}) {
                caller_rows rows;
                refused(handle ? "PX_load_FD_CB_ex" : "PX_load_mem_CB_ex", rows.load(name, data, 1, 1, handle));
            }
        }
    }
}

// The records of the calling thread's error stack with a code, and their first two values.
struct record {
    int64_t code, named, grid;
};
std::vector<record> records_with(int64_t code) {
    std::vector<record> out;
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        record r{};
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &r.code, nullptr, &r.named, &r.grid, nullptr,
                          0);
        if (r.code == code) out.push_back(r);
    }
    return out;
}

// A tiled page whose file names fewer tiles than its grid holds (libtiff: "Incorrect count for
// TileOffsets", and tiff2rgba reads the tiles it names): whole, with STITCH_TILES 1, every road
// loads the tiles the file names as libtiff reads them, leaves the others blank and warns once
// (-2650, the tiles named and the grid's as its values); one by one, the tiles it names load and
// the others are refused. A planar tile is named when its last plane is. Tiles smaller than the
// page, and tiles longer than it but narrower; uncompressed, Deflate, planar. A page its named
// tiles could never fill is refused before it is made, as a page in strips is (-2051).
TEST_F(TiffTiled, PageWhoseTilesTheFileDoesNotAllNameLoadsTheTilesItNames) {
    if (!tool_available("tiff2rgba")) GTEST_SKIP() << "tiff2rgba missing";
    const struct {
        int width, height, tile_width, tile_length;
        const char* how;      // tiffcp's options
        uint32_t named;       // of the grid's tiles, every plane
        uint32_t height_set;  // ImageLength written over, 0 to keep it
        int64_t refused;
    } cases[] = {
        {100, 70, 32, 32, "-c none", 11, 0, 0},
        {100, 70, 32, 32, "-c none", 6, 0, 0},
        {100, 70, 32, 32, "-c none", 1, 0, 0},
        {200, 40, 16, 64, "-c none", 5, 0, 0},
        {200, 40, 16, 64, "-c zip", 12, 0, 0},
        {100, 70, 32, 32, "-c zip", 6, 0, 0},
        {100, 70, 32, 32, "-c zip", 1, 0, 0},
        {100, 70, 32, 32, "-c none -p separate", 11, 0, 0},
        {100, 70, 32, 32, "-c zip -p separate", 6, 0, 0},
        {100, 70, 32, 32, "-c none -p separate", 1, 0, 0},
        // The page made 200,000 rows long (57 MB) from the same four tiles: no data to fill it.
        {100, 70, 32, 32, "-c none", 4, 200000, -2051},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string name = dir.file("short-" + std::to_string(number++) + ".tif");
        SCOPED_TRACE(name + " " + c.how + ", " + std::to_string(c.named) + " tiles named");
        const std::string source = name + ".source.tif";
        ASSERT_TRUE(run("/usr/bin/convert -seed 19 -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                        " plasma:fractal -depth 8 -compress none TIFF:" + source));
        ASSERT_TRUE(run("/usr/bin/tiffcp -t -w " + std::to_string(c.tile_width) + " -l " +
                        std::to_string(c.tile_length) + " " + c.how + " " + source + " " + name));
        const bool planar = std::strstr(c.how, "separate") != nullptr;
        const int64_t across = (c.width + c.tile_width - 1) / c.tile_width;
        const int64_t down = (c.height + c.tile_length - 1) / c.tile_length;
        const int64_t grid = across * down;
        const uint32_t entries = c.named + (planar ? static_cast<uint32_t>(2 * grid) : 0);
        bytes data = read_file(name);
        const size_t ifd = data[4] | data[5] << 8 | data[6] << 16 | size_t{data[7]} << 24;
        int renamed = 0;
        for (size_t i = 0, n = data[ifd] | data[ifd + 1] << 8; i < n; ++i) {
            uint8_t* e = data.data() + ifd + 2 + 12 * i;
            const int tag = e[0] | e[1] << 8;
            if (tag == 257 && c.height_set) {
                e[2] = 4, e[3] = 0;  // LONG
                for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(c.height_set >> (8 * k));
            }
            if (tag != 324 && tag != 325) continue;
            // Values that now fit the entry stand in it, as a writer puts them.
            const int type_size = (e[2] | e[3] << 8) == 3 ? 2 : 4;
            const size_t at = e[8] | e[9] << 8 | e[10] << 16 | size_t{e[11]} << 24;
            if (entries * type_size <= 4) std::memmove(e + 8, data.data() + at, entries * type_size);
            for (int k = 0; k < 4; ++k) e[4 + k] = static_cast<uint8_t>(entries >> (8 * k));
            ++renamed;
        }
        ASSERT_EQ(renamed, 2);
        FILE* out = std::fopen(name.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
        std::fclose(out);
        ASSERT_NE(output_of("{ /usr/bin/tiffinfo " + shell_quote(name) + " 2>&1; }")
                      .find("Incorrect count for \"TileOffsets\""),
                  std::string::npos);
        const int64_t size = static_cast<int64_t>(data.size());
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 1, 4);
        if (c.refused != 0) {
            image_holder file, memory;
            EXPECT_NE(PX_fltr_load_file(name.c_str(), 1, &file.image), 0);
            EXPECT_EQ(records_with(c.refused).size(), 1u);
            PX_err_stack_clear();
            EXPECT_NE(PX_load_mem(data.data(), size, 1, 1, &memory.image), 0);
            EXPECT_EQ(records_with(c.refused).size(), 1u);
            PX_err_stack_clear();
            for (const bool handle : {false, true}) {
                caller_rows rows;
                EXPECT_NE(rows.load(name, data, 1, 1, handle), 0);
                EXPECT_EQ(records_with(c.refused).size(), 1u) << (handle ? "PX_load_FD_CB_ex" : "PX_load_mem_CB_ex");
                PX_err_stack_clear();
            }
            continue;
        }
        // libtiff's picture: tiff2rgba reads the tiles the file names (and fails the others).
        pixels theirs, rgba;
        const std::string strip = name + ".rgba.tif";
        ASSERT_TRUE(run("/usr/bin/tiff2rgba -c none " + shell_quote(name) + " " + shell_quote(strip) + " 2>/dev/null"));
        ASSERT_TRUE(strip_bytes(strip, &rgba));
        ASSERT_EQ(rgba.pixel, 4);
        theirs = rgba;
        theirs.pixel = 3;
        theirs.data.clear();
        for (size_t i = 0; i + 4 <= rgba.data.size(); i += 4)
            theirs.data.insert(theirs.data.end(), rgba.data.begin() + static_cast<std::ptrdiff_t>(i),
                               rgba.data.begin() + static_cast<std::ptrdiff_t>(i + 3));
        // Our page: the named tiles as libtiff's, the others blank, one warning naming the count.
        // The load's records are taken before the page is looked at: every call clears them.
        const auto compare = [&](const std::vector<record>& warned, const std::vector<record>& refused,
                                 const pixels& ours, const char* road) {
            SCOPED_TRACE(road);
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_EQ(warned[0].named, c.named);
            EXPECT_EQ(warned[0].grid, grid);
            EXPECT_EQ(refused.size(), 0u);
            ASSERT_EQ(ours.width, c.width);
            ASSERT_EQ(ours.height, c.height);
            ASSERT_EQ(ours.pixel, 3);
            int64_t wrong = 0, dirty = 0;
            for (int64_t t = 0; t < grid; ++t) {
                const int64_t x0 = t % across * c.tile_width, y0 = t / across * c.tile_length;
                for (int64_t y = y0; y < std::min<int64_t>(y0 + c.tile_length, c.height); ++y) {
                    const int64_t w = std::min<int64_t>(c.tile_width, c.width - x0);
                    const uint8_t* a = ours.data.data() + (y * c.width + x0) * 3;
                    const uint8_t* b = theirs.data.data() + (y * c.width + x0) * 3;
                    if (t < c.named)
                        wrong += std::memcmp(a, b, static_cast<size_t>(w * 3)) != 0;
                    else
                        dirty += std::any_of(a, a + w * 3, [](uint8_t v) { return v != 0; });
                }
            }
            EXPECT_EQ(wrong, 0) << "rows of named tiles unlike libtiff's";
            EXPECT_EQ(dirty, 0) << "rows of unnamed tiles not blank";
            PX_err_stack_clear();
        };
        for (const bool memory : {false, true}) {
            image_holder image;
            ASSERT_EQ(memory ? PX_load_mem(data.data(), size, 1, 1, &image.image)
                             : PX_fltr_load_file(name.c_str(), 1, &image.image),
                      0);
            const auto warned = records_with(-2650), refused = records_with(-2459);
            compare(warned, refused, pixels_of(image.image), memory ? "PX_load_mem" : "PX_fltr_load_file");
        }
        for (const bool handle : {false, true}) {
            caller_rows rows;
            EXPECT_EQ(rows.load(name, data, 1, 1, handle), 0);
            std::vector<record> warned = records_with(-2650), refused = records_with(-2459);
            for (const auto& r : rows.recorded) {
                if (r[0] == -2650) warned.push_back({r[0], r[1], r[2]});
                if (r[0] == -2459) refused.push_back({r[0], r[1], r[2]});
            }
            compare(warned, refused, rows.page, handle ? "PX_load_FD_CB_ex" : "PX_load_mem_CB_ex");
        }
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4);
        image_holder named, unnamed;
        EXPECT_EQ(PX_load_mem(data.data(), size, 1, static_cast<int32_t>(c.named), &named.image), 0);
        PX_err_stack_clear();
        EXPECT_NE(PX_load_mem(data.data(), size, 1, static_cast<int32_t>(c.named + 1), &unnamed.image), 0);
        EXPECT_EQ(records_with(-2459).size(), 1u);
        PX_err_stack_clear();
    }
}

TEST_F(TiffTiled, OutsidePageInOneLargerTileReadsLibtiffsPixels) {
    const std::string fault = std::string(QVX_TESTDATA_DIR) + "/faults/tiff-tiled-page-smaller-than-tile.tif";
    if (::access(fault.c_str(), R_OK) != 0) GTEST_SKIP() << "shared test data missing: " << fault;
    check(fault, 1, 128, 128);
}

}  // namespace
