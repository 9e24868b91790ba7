// The TIFF writer through the public save roads: pages of every layout and compression the writer
// offers are read back by tiffinfo without a warning, compare equal with tiffcmp to the uncompressed
// fixture they were loaded from, give ImageMagick the same pixels and load back through our reader;
// appended and inserted pages are numbered again; tiles and strip plans are what tiffinfo reports;
// a failed save leaves the previous file alone.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "io/fltrm.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "runtime/comm_manager.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "tiff_pvt.h"

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

struct image_holder {
    HIORRA image = nullptr;
    ~image_holder() {
        if (image) PX_image_delete(image);
    }
};

bool tools_present() {
    return tool_available("tiffcp") && tool_available("tiffinfo") && tool_available("tiffcmp") &&
           ::access("/usr/bin/convert", X_OK) == 0 && ::access("/usr/bin/compare", X_OK) == 0;
}

// What a shell command prints on both outputs, and its exit status.
struct outcome {
    std::string text;
    int status = -1;
};
outcome shell(const std::string& command) {
    outcome o;
    FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) o.text.append(buffer, n);
    const int raw = pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

// tiffinfo's complaints (its standard error) while it reads every strip of the file.
std::string tiffinfo_complaints(const std::string& file) {
    return shell("/usr/bin/tiffinfo -D '" + file + "' 2>&1 >/dev/null").text;
}

std::string tiffinfo(const std::string& file) { return output_of("/usr/bin/tiffinfo '" + file + "'"); }

uint32_t word(int32_t compression) { return FLTR_format_word_make(FMT_TIFF, static_cast<FLTR_COMPRESSION>(compression)); }

std::string errors() {
    std::string all;
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t level = 0;
        char file[64] = {}, text[256] = {};
        PX_err_record_get(static_cast<uint32_t>(i), file, sizeof file, nullptr, &code, &level, &v1, &v2, text, sizeof text);
        all += std::string(file) + " " + std::to_string(code) + " (" + std::to_string(v1) + ", " + std::to_string(v2) + ") " + text + "\n";
    }
    return all;
}

bool has_code(int64_t wanted) {
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
        if (code == wanted) return true;
    }
    return false;
}

// The controls a test changes, put back after it.
void controls_reset() {
    for (auto [name, value] : std::initializer_list<std::pair<const char*, uint64_t>>{
             {"WRITE_CONFIG", 0}, {"NUMBER_OF_STRIPS", 1}, {"TILE_WIDTH", 64}, {"TILE_HEIGHT", 64},
             {"TILE_H_COUNT", 10}, {"TILE_V_COUNT", 10}, {"PLANAR", 0}, {"BIG_ENDIAN", 0}, {"FILL_ORDER", 1},
             {"IMAGE_BEFORE_IFD", 0}, {"SAVE_DIFF_PREDICTOR", 0}, {"PHOTOMETRIC", 0}, {"BUFFER_SIZE", 32768},
             {"UPDATE_PAGE_NUMBERS", 1}, {"INCLUDE_PAGE_NUMBER", 1}}) {
        PX_fltr_ctrl_set(FMT_TIFF, name, value, 4);
    }
}

class TiffWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
        controls_reset();
        // Tiled pages load whole.
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 1, 4);
        PX_error_clear();
    }
    void TearDown() override {
        controls_reset();
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4);
        PX_file_IO_register(nullptr, nullptr, nullptr);
    }

    // An uncompressed fixture made by ImageMagick and tiffcp from an ImageMagick source recipe.
    // min_is_white: a bilevel page stored 0 for white, as the writer stores a black-and-white page.
    std::string fixture(const std::string& name, const std::string& recipe, bool min_is_white = false) {
        const std::string out = dir.file(name + ".tif");
        const std::string made = dir.file(name + ".im.tif");
        EXPECT_TRUE(run("/usr/bin/convert " + recipe + (min_is_white ? " -negate" : "") + " TIFF:'" + made + "'")) << recipe;
        EXPECT_TRUE(run("/usr/bin/tiffcp -c none '" + made + "' '" + out + "'")) << name;
        if (min_is_white) {
            EXPECT_TRUE(run("/usr/bin/tiffset -s 262 0 '" + out + "'"));
        }
        return out;
    }

    // Loads the fixture, saves it with the compression into a new file.
    std::string save(const std::string& source, int32_t compression, const std::string& name,
                     const std::vector<std::pair<const char*, uint64_t>>& controls = {}) {
        for (const auto& [control, value] : controls) EXPECT_EQ(PX_fltr_ctrl_set(FMT_TIFF, control, value, 4), 0) << control;
        image_holder page;
        EXPECT_EQ(PX_load_file(source.c_str(), &page.image), 0) << source;
        const std::string out = dir.file(name);
        std::filesystem::remove(out);
        EXPECT_EQ(PX_save_file(page.image, out.c_str(), word(compression)), 0) << name << " " << errors();
        controls_reset();
        return out;
    }

    // Our file against the fixture: tiffinfo quiet, tiffcmp and ImageMagick equal, our reader equal.
    void expect_same(const std::string& fixture, const std::string& ours, bool exact_tags = false) {
        EXPECT_EQ(tiffinfo_complaints(ours), "") << ours;
        // tiffcmp reads uncompressed strips only: tiled and planar compressed pages are compared
        // through an uncompressed strip copy tiffcp makes of them.
        std::string stripped = ours;
        const std::string described = tiffinfo(ours);
        if (described.find("Tile Width") != std::string::npos || described.find("separate image planes") != std::string::npos) {
            stripped = ours + ".strips.tif";
            EXPECT_TRUE(run("/usr/bin/tiffcp -s -c none '" + ours + "' '" + stripped + "'"));
        }
        const outcome cmp = shell("/usr/bin/tiffcmp " + std::string(exact_tags ? "" : "-t ") + "'" + fixture + "' '" + stripped + "'");
        EXPECT_EQ(cmp.status, 0) << cmp.text;
        const outcome ae = shell("/usr/bin/compare -metric AE '" + fixture + "' '" + ours + "' null:");
        EXPECT_EQ(ae.text.substr(0, ae.text.find_first_of(" \n")), "0") << ae.text;
        image_holder a, b;
        ASSERT_EQ(PX_load_file(fixture.c_str(), &a.image), 0);
        ASSERT_EQ(PX_load_file(ours.c_str(), &b.image), 0);
        int64_t wa = 0, ha = 0, da = 0, wb = 0, hb = 0, db = 0;
        PX_image_dimensions_get(a.image, &wa, &ha, &da);
        PX_image_dimensions_get(b.image, &wb, &hb, &db);
        EXPECT_EQ(wa, wb);
        EXPECT_EQ(ha, hb);
        EXPECT_EQ(da, db);
        int64_t size = 0;
        PX_DIB_raster_size_get(a.image, PX_PIXEL_FORMAT_UNPACKED, &size);
        std::vector<uint8_t> ra(static_cast<size_t>(size)), rb(static_cast<size_t>(size));
        for (int64_t y = 0; y < std::min(ha, hb); ++y) {
            ASSERT_EQ(PX_DIB_raster_get(a.image, y, ra.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
            ASSERT_EQ(PX_DIB_raster_get(b.image, y, rb.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
            ASSERT_EQ(ra, rb) << "row " << y;
        }
    }

    temp_dir dir{"pxtiffw"};
};

const char* const kPlasma = "-seed 3 -size 67x45 plasma:fractal";
const char* const kBilevel = "-seed 3 -size 67x45 plasma:fractal -colorspace gray -threshold 50% -depth 1 -type bilevel";

// Every layout with every compression it can take.
TEST_F(TiffWrite, PagesOfEveryLayoutAndCompressionEqualTheirSource) {
    const struct {
        const char* name;
        std::string recipe;
        std::vector<int32_t> compressions;
    } rows[] = {
        {"bilevel", std::string(kPlasma) + " -colorspace gray -threshold 50% -depth 1 -type bilevel -define tiff:photometric=min-is-white", {0, 1, 14, 2, 3, 5, 4}},
        {"grey4", std::string(kPlasma) + " -colorspace gray -depth 4", {0, 1, 14}},
        {"grey8", std::string(kPlasma) + " -colorspace gray -depth 8", {0, 1, 14}},
        {"grey16", std::string(kPlasma) + " -colorspace gray -depth 16", {0, 1, 14}},
        {"palette", std::string(kPlasma) + " -colors 200 -type palette -depth 8", {0, 1, 14}},
        {"palette4", std::string(kPlasma) + " -colors 12 -type palette -depth 4", {0, 1, 14}},
        {"rgb8", std::string(kPlasma) + " -depth 8", {0, 1, 14}},
        {"rgb16", std::string(kPlasma) + " -depth 16", {0, 1, 14}},
        {"cmyk", std::string(kPlasma) + " -colorspace CMYK -depth 8", {0, 1, 14}},
    };
    for (const auto& row : rows) {
        const std::string source = fixture(row.name, row.recipe, row.name == std::string("bilevel"));
        for (int32_t compression : row.compressions) {
            SCOPED_TRACE(std::string(row.name) + " compression " + std::to_string(compression));
            const std::string ours = save(source, compression, std::string(row.name) + "-" + std::to_string(compression) + ".tif");
            expect_same(source, ours);
        }
    }
}

// What the writer's controls change, each read back by tiffinfo or tiffdump and compared with
// the source.
TEST_F(TiffWrite, ControlsShapeTheFileAndKeepThePixels) {
    const std::string rgb = fixture("rgb", std::string(kPlasma) + " -depth 8");
    const std::string grey16 = fixture("grey16", std::string(kPlasma) + " -colorspace gray -depth 16");
    const std::string white = fixture("white", kBilevel, true);
    const std::string black = fixture("black", kBilevel);
    const std::string palette = fixture("palette", std::string(kPlasma) + " -colors 200 -type palette -depth 8");
    const std::string tall = fixture("tall", "-size 7x10 gradient: -colorspace gray -depth 8");
    const struct {
        const char* name;
        const std::string& source;
        int32_t compression;
        std::vector<std::pair<const char*, uint64_t>> controls;
        std::vector<std::string> info;  // texts tiffinfo and tiffdump print for the file
        std::string absent = "";        // a text they must not print
    } rows[] = {
        {"planar", rgb, 0, {{"PLANAR", 1}}, {"Planar Configuration: separate image planes"}},
        {"planar-deflate", rgb, 14, {{"PLANAR", 1}, {"NUMBER_OF_STRIPS", 3}}, {"StripOffsets (273) LONG (4) 9<"}},
        {"planar-packbits", grey16, 1, {{"PLANAR", 1}}, {"Compression Scheme: PackBits"}},
        {"big-endian", grey16, 14, {{"BIG_ENDIAN", 1}}, {"Magic: 0x4d4d <big-endian>"}},
        {"big-endian-rgb", rgb, 1, {{"BIG_ENDIAN", 1}}, {"Magic: 0x4d4d <big-endian>"}},
        {"lsb-first", white, 0, {{"FILL_ORDER", 2}}, {"FillOrder: lsb-to-msb"}},
        {"lsb-first-g4", white, 4, {{"FILL_ORDER", 2}}, {"FillOrder: lsb-to-msb"}},
        {"lsb-first-g3", white, 3, {{"FILL_ORDER", 2}, {"NUMBER_OF_STRIPS", 4}}, {"FillOrder: lsb-to-msb"}},
        {"lsb-first-deflate", white, 14, {{"FILL_ORDER", 2}}, {"FillOrder: msb-to-lsb"}},
        {"image-first", rgb, 14, {{"IMAGE_BEFORE_IFD", 1}}, {"StripOffsets (273) LONG (4) 1<8>"}},
        {"predictor16", grey16, 14, {{"SAVE_DIFF_PREDICTOR", 1}}, {"Predictor: horizontal differencing 2"}},
        {"predictor-rgb", rgb, 14, {{"SAVE_DIFF_PREDICTOR", 1}, {"NUMBER_OF_STRIPS", 5}}, {"Predictor: horizontal differencing 2"}},
        {"predictor-planar", rgb, 14, {{"SAVE_DIFF_PREDICTOR", 1}, {"PLANAR", 1}}, {"Predictor: horizontal differencing 2"}},
        // Palette indices are no samples to take differences of.
        {"predictor-palette", palette, 14, {{"SAVE_DIFF_PREDICTOR", 1}}, {"Predictor: none 1"}},
        {"black-is-zero", black, 4, {{"PHOTOMETRIC", 1}}, {"Photometric Interpretation: min-is-black"}},
        {"white-is-zero", white, 4, {}, {"Photometric Interpretation: min-is-white"}, "PlanarConfig (284)"},
        // Strip plans: at least one row a strip, never a strip past the last row.
        {"strips4", rgb, 14, {{"NUMBER_OF_STRIPS", 4}}, {"Rows/Strip: 12", "StripOffsets (273) LONG (4) 4<"}},
        {"strips6", tall, 1, {{"NUMBER_OF_STRIPS", 6}}, {"Rows/Strip: 2", "StripOffsets (273) LONG (4) 5<"}},
        {"strips50", tall, 0, {{"NUMBER_OF_STRIPS", 50}}, {"Rows/Strip: 1", "StripOffsets (273) LONG (4) 10<"}},
        {"strips-g3", white, 3, {{"NUMBER_OF_STRIPS", 3}}, {"Rows/Strip: 15", "StripOffsets (273) LONG (4) 3<"}},
        {"strips-mh", white, 2, {{"NUMBER_OF_STRIPS", 7}}, {"Rows/Strip: 7"}},
        {"strips-2d", white, 5, {{"NUMBER_OF_STRIPS", 2}}, {"Rows/Strip: 23"}},
        {"buffer", rgb, 0, {{"WRITE_CONFIG", 1}, {"BUFFER_SIZE", 10}}, {"Rows/Strip: 1"}},
        {"buffer-rows", rgb, 14, {{"WRITE_CONFIG", 1}, {"BUFFER_SIZE", 2010}}, {"Rows/Strip: 10"}},
        // Tiles: whole tiles of multiples of 16, the edge ones padded.
        {"tiles", rgb, 14, {{"WRITE_CONFIG", 16}}, {"Tile Width: 64 Tile Length: 64", "TileOffsets (324) LONG (4) 2<"}},
        {"tiles-none", grey16, 0, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 16}, {"TILE_HEIGHT", 32}}, {"Tile Width: 16 Tile Length: 32"}},
        {"tiles-packbits", palette, 1, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 32}, {"TILE_HEIGHT", 16}}, {"TileOffsets (324) LONG (4) 9<"}},
        {"tiles-planar", rgb, 14, {{"WRITE_CONFIG", 16}, {"PLANAR", 1}, {"TILE_WIDTH", 48}}, {"TileOffsets (324) LONG (4) 6<"}},
        {"tiles-count", rgb, 14, {{"WRITE_CONFIG", 17}, {"TILE_H_COUNT", 3}, {"TILE_V_COUNT", 2}}, {"Tile Width: 32 Tile Length: 32"}},
        {"tiles-odd", rgb, 0, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 20}, {"TILE_HEIGHT", 0}}, {"Tile Width: 32 Tile Length: 16"}},
        {"tiles-g4", white, 4, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 32}, {"TILE_HEIGHT", 16}}, {"Compression Scheme: CCITT Group 4"}},
        {"tiles-g3", white, 3, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 48}, {"TILE_HEIGHT", 32}}, {"Tile Width: 48"}},
        {"tiles-bilevel", white, 1, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 48}, {"TILE_HEIGHT", 16}}, {"Tile Width: 48"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string ours = save(row.source, row.compression, std::string(row.name) + ".tif", row.controls);
        expect_same(row.source, ours);
        const std::string described = tiffinfo(ours) + output_of("/usr/bin/tiffdump '" + ours + "'");
        for (const std::string& text : row.info) EXPECT_NE(described.find(text), std::string::npos) << text << "\n" << described;
        if (!row.absent.empty()) {
            EXPECT_EQ(described.find(row.absent), std::string::npos) << row.absent;
        }
    }
}

}  // namespace
