// The TIFF writer through the public save roads: pages of every layout and compression the writer
// offers are read back by tiffinfo without a warning, compare equal with tiffcmp to the uncompressed
// fixture they were loaded from, give ImageMagick the same pixels and load back through our reader;
// appended and inserted pages are numbered again; tiles and strip plans are what tiffinfo reports;
// a failed save leaves the previous file alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "io/load_roads.h"
#include "io/page_queries.h"
#include "io/save_roads.h"
#include "runtime/comm_manager.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "tiff_pvt.h"
#include "tiff_testing.h"
#include "io/image_testing.h"

using pxcore_testing::differing_pixels;
using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

int32_t TIFF_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size);

namespace {

using pxcore_testing::image_holder;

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

uint32_t word(int32_t compression) {
    return FLTR_format_word_make(FMT_TIFF, static_cast<FLTR_COMPRESSION>(compression));
}

std::string errors() {
    std::string all;
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t level = 0;
        char file[64] = {}, text[256] = {};
        PX_err_record_get(static_cast<uint32_t>(i), file, sizeof file, nullptr, &code, &level, &v1, &v2, text,
                          sizeof text);
        all += std::string(file) + " " + std::to_string(code) + " (" + std::to_string(v1) + ", " + std::to_string(v2) +
               ") " + text + "\n";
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
    for (auto [name, value] : std::initializer_list<std::pair<const char*, uint64_t>>{{"WRITE_CONFIG", 0},
                                                                                      {"NUMBER_OF_STRIPS", 1},
                                                                                      {"TILE_WIDTH", 64},
                                                                                      {"TILE_HEIGHT", 64},
                                                                                      {"TILE_H_COUNT", 10},
                                                                                      {"TILE_V_COUNT", 10},
                                                                                      {"PLANAR", 0},
                                                                                      {"BIG_ENDIAN", 0},
                                                                                      {"FILL_ORDER", 1},
                                                                                      {"IMAGE_BEFORE_IFD", 0},
                                                                                      {"SAVE_DIFF_PREDICTOR", 0},
                                                                                      {"PHOTOMETRIC", 0},
                                                                                      {"BUFFER_SIZE", 32768},
                                                                                      {"UPDATE_PAGE_NUMBERS", 1},
                                                                                      {"INCLUDE_PAGE_NUMBER", 1},
                                                                                      {"WRITE_CLASS_F", 0}}) {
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
        PX_gctrl_item_set("COMM.PATH", 0x10001, "", 1, nullptr);
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4);
        PX_file_IO_register(nullptr, nullptr, nullptr);
    }

    // An uncompressed fixture made by ImageMagick and tiffcp from an ImageMagick source recipe.
    // min_is_white: a bilevel page stored 0 for white, as the writer stores a black-and-white page.
    std::string fixture(const std::string& name, const std::string& recipe, bool min_is_white = false) {
        const std::string out = dir.file(name + ".tif");
        const std::string made = dir.file(name + ".im.tif");
        EXPECT_TRUE(run("/usr/bin/convert " + recipe + (min_is_white ? " -negate" : "") + " TIFF:'" + made + "'"))
            << recipe;
        EXPECT_TRUE(run("/usr/bin/tiffcp -c none '" + made + "' '" + out + "'")) << name;
        if (min_is_white) {
            EXPECT_TRUE(run("/usr/bin/tiffset -s 262 0 '" + out + "'"));
        }
        return out;
    }

    // Loads the fixture, saves it with the compression into a new file.
    std::string save(const std::string& source, int32_t compression, const std::string& name,
                     const std::vector<std::pair<const char*, uint64_t>>& controls = {}) {
        for (const auto& [control, value] : controls)
            EXPECT_EQ(PX_fltr_ctrl_set(FMT_TIFF, control, value, 4), 0) << control;
        image_holder page;
        EXPECT_EQ(PX_load_file(source.c_str(), &page.image), 0) << source;
        const std::string out = dir.file(name);
        std::filesystem::remove(out);
        EXPECT_EQ(PX_save_file(page.image, out.c_str(), word(compression)), 0) << name << " " << errors();
        controls_reset();
        return out;
    }

    // Our file against the fixture: tiffinfo quiet, tiffcmp and ImageMagick equal, our reader equal.
    // ours: our reader loads the page back too.
    void expect_same(const std::string& fixture, const std::string& file, int32_t page = 1, bool ours_too = true) {
        EXPECT_EQ(tiffinfo_complaints(file), "") << file;
        // tiffcmp reads uncompressed strips of a file's first page only: the page is compared through
        // an uncompressed strip copy that tiffcp makes of it.
        const std::string copy = file + ".page" + std::to_string(page) + ".tif";
        EXPECT_TRUE(run("/usr/bin/tiffcp -s -c none '" + file + "," + std::to_string(page - 1) + "' '" + copy + "'"));
        const outcome cmp = shell("/usr/bin/tiffcmp -t '" + fixture + "' '" + copy + "'");
        EXPECT_EQ(cmp.status, 0) << cmp.text;
        const std::string ours = file + "[" + std::to_string(page - 1) + "]";
        EXPECT_EQ(differing_pixels(fixture, ours), 0) << ours;
        if (!ours_too) return;
        image_holder a, b;
        ASSERT_EQ(PX_load_file(fixture.c_str(), &a.image), 0);
        ASSERT_EQ(PX_fltr_load_file(file.c_str(), page, &b.image), 0);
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
const char* const kBilevel =
    "-seed 3 -size 67x45 plasma:fractal -colorspace gray -threshold 50% -depth 1 -type bilevel";

// Every layout with every compression it can take.
TEST_F(TiffWrite, PagesOfEveryLayoutAndCompressionEqualTheirSource) {
    const struct {
        const char* name;
        std::string recipe;
        std::vector<int32_t> compressions;
    } rows[] = {
        {"bilevel",
         std::string(kPlasma) +
             " -colorspace gray -threshold 50% -depth 1 -type bilevel -define tiff:photometric=min-is-white",
         {0, 1, 14, 2, 3, 5, 4}},
        {"grey4", std::string(kPlasma) + " -colorspace gray -depth 4", {0, 1, 14}},
        {"grey8", std::string(kPlasma) + " -colorspace gray -depth 8", {0, 1, 14}},
        {"grey16", std::string(kPlasma) + " -colorspace gray -depth 16", {0, 1, 14}},
        {"palette", std::string(kPlasma) + " -colors 200 -type palette -depth 8", {0, 1, 14}},
        {"palette4", std::string(kPlasma) + " -colors 12 -type palette -depth 4", {0, 1, 14}},
        {"rgb8", std::string(kPlasma) + " -depth 8", {0, 1, 14}},
        {"rgb16", std::string(kPlasma) + " -depth 16", {0, 1, 14}},
        {"cmyk", std::string(kPlasma) + " -colorspace CMYK -depth 8", {0, 1, 14}},
        {"cmyk16", std::string(kPlasma) + " -colorspace CMYK -depth 16", {0, 14}},
        {"grey12", std::string(kPlasma) + " -colorspace gray -depth 12", {0, 1, 14}},
        {"lab", std::string(kPlasma) + " -colorspace Lab -depth 8", {0, 1, 14}},
        {"lab16", std::string(kPlasma) + " -colorspace Lab -depth 16", {0, 14}},
    };
    for (const auto& row : rows) {
        const std::string source = fixture(row.name, row.recipe, row.name == std::string("bilevel"));
        for (int32_t compression : row.compressions) {
            SCOPED_TRACE(std::string(row.name) + " compression " + std::to_string(compression));
            const std::string ours =
                save(source, compression, std::string(row.name) + "-" + std::to_string(compression) + ".tif");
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
    const std::string grey12 = fixture("grey12", std::string(kPlasma) + " -colorspace gray -depth 12");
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
        {"big-endian-grey12", grey12, 14, {{"BIG_ENDIAN", 1}, {"PLANAR", 1}}, {"Bits/Sample: 12"}},
        {"lsb-first", white, 0, {{"FILL_ORDER", 2}}, {"FillOrder: lsb-to-msb"}},
        {"lsb-first-g4", white, 4, {{"FILL_ORDER", 2}}, {"FillOrder: lsb-to-msb"}},
        {"lsb-first-g3", white, 3, {{"FILL_ORDER", 2}, {"NUMBER_OF_STRIPS", 4}}, {"FillOrder: lsb-to-msb"}},
        {"lsb-first-deflate", white, 14, {{"FILL_ORDER", 2}}, {"FillOrder: msb-to-lsb"}},
        {"lsb-first-packbits", white, 1, {{"FILL_ORDER", 2}, {"NUMBER_OF_STRIPS", 2}}, {"FillOrder: lsb-to-msb"}},
        {"lsb-first-packbits-grey", grey16, 1, {{"FILL_ORDER", 2}}, {"FillOrder: lsb-to-msb"}},
        {"image-first", rgb, 14, {{"IMAGE_BEFORE_IFD", 1}}, {"StripOffsets (273) LONG (4) 1<8>"}},
        {"predictor16", grey16, 14, {{"SAVE_DIFF_PREDICTOR", 1}}, {"Predictor: horizontal differencing 2"}},
        {"predictor-rgb",
         rgb,
         14,
         {{"SAVE_DIFF_PREDICTOR", 1}, {"NUMBER_OF_STRIPS", 5}},
         {"Predictor: horizontal differencing 2"}},
        {"predictor-planar",
         rgb,
         14,
         {{"SAVE_DIFF_PREDICTOR", 1}, {"PLANAR", 1}},
         {"Predictor: horizontal differencing 2"}},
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
        {"tiles-none",
         grey16,
         0,
         {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 16}, {"TILE_HEIGHT", 32}},
         {"Tile Width: 16 Tile Length: 32"}},
        {"tiles-packbits",
         palette,
         1,
         {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 32}, {"TILE_HEIGHT", 16}},
         {"TileOffsets (324) LONG (4) 9<"}},
        {"tiles-planar",
         rgb,
         14,
         {{"WRITE_CONFIG", 16}, {"PLANAR", 1}, {"TILE_WIDTH", 48}},
         {"TileOffsets (324) LONG (4) 6<"}},
        {"tiles-count",
         rgb,
         14,
         {{"WRITE_CONFIG", 17}, {"TILE_H_COUNT", 3}, {"TILE_V_COUNT", 2}},
         {"Tile Width: 32 Tile Length: 32"}},
        {"tiles-odd",
         rgb,
         0,
         {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 20}, {"TILE_HEIGHT", 0}},
         {"Tile Width: 32 Tile Length: 16"}},
        {"tiles-g4",
         white,
         4,
         {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 32}, {"TILE_HEIGHT", 16}},
         {"Compression Scheme: CCITT Group 4"}},
        {"tiles-g3", white, 3, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 48}, {"TILE_HEIGHT", 32}}, {"Tile Width: 48"}},
        {"tiles-bilevel",
         white,
         1,
         {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 48}, {"TILE_HEIGHT", 16}},
         {"Tile Width: 48"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string ours = save(row.source, row.compression, std::string(row.name) + ".tif", row.controls);
        expect_same(row.source, ours);
        const std::string described = tiffinfo(ours) + output_of("/usr/bin/tiffdump '" + ours + "'");
        for (const std::string& text : row.info)
            EXPECT_NE(described.find(text), std::string::npos) << text << "\n" << described;
        if (!row.absent.empty()) {
            EXPECT_EQ(described.find(row.absent), std::string::npos) << row.absent;
        }
    }
}

// Pages added to a file: at the end, before a page, past the end; each keeps its pixels and the
// chain is numbered again after every save.
TEST_F(TiffWrite, AddedPagesAreLinkedAndNumbered) {
    const std::string rgb = fixture("rgb", std::string(kPlasma) + " -depth 8");
    const std::string grey = fixture("grey", std::string(kPlasma) + " -colorspace gray -depth 16");
    const std::string white = fixture("white", kBilevel, true);
    const std::string palette = fixture("palette", std::string(kPlasma) + " -colors 30 -type palette -depth 8");
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const std::string file = dir.file(big ? "pages-mm.tif" : "pages.tif");
        std::filesystem::remove(file);
        const auto add = [&](const std::string& source, int32_t compression, int32_t position) {
            image_holder page;
            ASSERT_EQ(PX_load_file(source.c_str(), &page.image), 0);
            // A later page's byte order is the file's: only the first save's control counts.
            PX_fltr_ctrl_set(FMT_TIFF, "BIG_ENDIAN", big ? 1 : 0, 4);
            if (compression == 4) PX_fltr_ctrl_set(FMT_TIFF, "WRITE_CONFIG", 16, 4);
            EXPECT_EQ(PX_fltr_save_file(page.image, file.c_str(), word(compression), position, 0), 0) << errors();
            controls_reset();
        };
        add(rgb, 14, 0);
        add(grey, 1, 0);
        add(white, 4, 9);         // past the end: appended, tiled
        add(palette, 0, 1);       // before the first page
        add(rgb, 2 * 0 + 14, 3);  // before the third
        // palette, rgb, rgb, grey, white
        const std::string info = tiffinfo(file);
        const std::vector<std::string> order = {palette, rgb, rgb, grey, white};
        for (size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NE(info.find("Page Number: " + std::to_string(i) + "-5"), std::string::npos) << info;
            expect_same(order[i], file, static_cast<int32_t>(i + 1));
        }
        size_t multi = 0;
        for (size_t at = 0; (at = info.find("Subfile Type: multi-page document", at)) != std::string::npos; ++at)
            ++multi;
        EXPECT_EQ(multi, 5u);
        uint32_t count = 0;
        EXPECT_EQ(PX_page_count_get(file.c_str(), &count), 0);
        EXPECT_EQ(count, 5u);
        EXPECT_EQ(read_file(file)[0], big ? 'M' : 'I');
    }
}

// A page cache the caller keeps for the file learns of the page a save adds, and a load through
// it finds the new page.
TEST_F(TiffWrite, KeptPageCacheFollowsAddedPages) {
    const std::string rgb = fixture("rgb", std::string(kPlasma) + " -depth 8");
    const std::string grey = fixture("grey", std::string(kPlasma) + " -colorspace gray -depth 8");
    const std::string file = dir.file("cached.tif");
    image_holder first, second;
    ASSERT_EQ(PX_load_file(rgb.c_str(), &first.image), 0);
    ASSERT_EQ(PX_load_file(grey.c_str(), &second.image), 0);
    ASSERT_EQ(PX_save_file(first.image, file.c_str(), word(14)), 0);
    uint32_t count = 0;
    fltrm_file_state* state = nullptr;
    ASSERT_EQ(iPX_page_count_get(FMT_TIFF, file.c_str(), &count, &state), 0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(iPX_save_file(second.image, file.c_str(), word(1), state, 1, 0), 0) << errors();
    const auto* cache = reinterpret_cast<TIF_FILE_STATE*>(state);
    EXPECT_EQ(cache->page_count, 2u);
    HIORRA loaded = nullptr;
    EXPECT_EQ(iPX_load_file_param(FMT_TIFF, file.c_str(), 1, &loaded, state, nullptr), 0) << errors();
    if (loaded) {
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(loaded, &w, &h, &bits);
        EXPECT_EQ(bits, 8);  // the grey page now stands first
        PX_image_delete(loaded);
    }
    ORb_fltrm_file_state_free(FLTRM_KIND_FORMAT, FMT_TIFF, state);
    expect_same(grey, file, 1);
    expect_same(rgb, file, 2);
}

// Without renumbering the pages keep the numbers they were written with (the count unknown, 0);
// without page numbers
// there is no PageNumber tag.
TEST_F(TiffWrite, PageNumberControls) {
    const std::string rgb = fixture("rgb", std::string(kPlasma) + " -depth 8");
    image_holder page;
    ASSERT_EQ(PX_load_file(rgb.c_str(), &page.image), 0);
    const std::string kept = dir.file("kept.tif");
    PX_fltr_ctrl_set(FMT_TIFF, "UPDATE_PAGE_NUMBERS", 0, 4);
    ASSERT_EQ(PX_save_file(page.image, kept.c_str(), word(0)), 0);
    ASSERT_EQ(PX_save_file(page.image, kept.c_str(), word(0)), 0);
    const std::string info = tiffinfo(kept);
    EXPECT_NE(info.find("Page Number: 0-0"), std::string::npos) << info;
    EXPECT_NE(info.find("Page Number: 1-0"), std::string::npos) << info;
    EXPECT_EQ(info.find("multi-page"), std::string::npos) << info;
    controls_reset();
    const std::string none = dir.file("none.tif");
    PX_fltr_ctrl_set(FMT_TIFF, "INCLUDE_PAGE_NUMBER", 0, 4);
    ASSERT_EQ(PX_save_file(page.image, none.c_str(), word(0)), 0);
    ASSERT_EQ(PX_save_file(page.image, none.c_str(), word(14)), 0);
    EXPECT_EQ(tiffinfo(none).find("Page Number"), std::string::npos);
    EXPECT_EQ(tiffinfo_complaints(none), "");
}

int g_room = 0;
bool g_transient = false;
int32_t short_write(int64_t handle, const void* buffer, int32_t count) {
    // The disk fills after g_room bytes; a transient fault cuts that one write and takes the rest.
    const int32_t n = std::max(0, std::min(g_room, count));
    const ssize_t done = n > 0 ? ::write(static_cast<int>(handle), buffer, static_cast<size_t>(n)) : 0;
    g_room -= static_cast<int>(std::max<ssize_t>(done, 0));
    if (g_transient && done < count) g_room = std::numeric_limits<int>::max();
    return static_cast<int32_t>(done);
}

// A save that cannot be completed leaves the file as it was and no temporary file beside it:
// a disk that fills at any point of a new file or of an added page, a file that is not a TIFF
// or is a BigTIFF, an unknown compression.
TEST_F(TiffWrite, FailedSavesLeaveTheFileAlone) {
    const std::string rgb = fixture("rgb", std::string(kPlasma) + " -depth 8");
    const std::string white = fixture("white", kBilevel, true);
    std::filesystem::create_directories(dir.file("out"));
    const std::string target = dir.file("out/target.tif");
    image_holder page, bilevel;
    ASSERT_EQ(PX_load_file(rgb.c_str(), &page.image), 0);
    ASSERT_EQ(PX_load_file(white.c_str(), &bilevel.image), 0);
    ASSERT_EQ(PX_save_file(page.image, target.c_str(), word(1)), 0);
    const std::vector<uint8_t> before = read_file(target);
    const auto only_target = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) n += e.path() == target ? 0 : 1;
        return n == 0;
    };
    ASSERT_EQ(PX_file_IO_register(nullptr, short_write, nullptr), 0);
    const struct {
        HIORRA image;
        int32_t compression;
        int32_t overwrite;
        int32_t room;
        int32_t strips = 1;
        bool transient = false;
    } cuts[] = {
        {page.image, 0, 1, 4},
        {page.image, 0, 1, 300},
        {page.image, 14, 1, 400},
        {page.image, 1, 1, 9000},
        {page.image, 14, 0, 40},
        {page.image, 0, 0, 2000},
        {bilevel.image, 4, 0, 100},
        {bilevel.image, 3, 1, 310},
        // Deflate strips of 12 rows: the disk full in the second one (at 2804..5192), or one write
        // of it lost while the rest of the file is written.
        {page.image, 14, 1, 4000, 4},
        {page.image, 14, 1, 4000, 4, true},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(std::to_string(cut.compression) + " after " + std::to_string(cut.room));
        PX_error_clear();
        g_room = cut.room;
        g_transient = cut.transient;
        PX_fltr_ctrl_set(FMT_TIFF, "NUMBER_OF_STRIPS", static_cast<uint64_t>(cut.strips), 4);
        EXPECT_NE(PX_fltr_save_file(cut.image, target.c_str(), word(cut.compression), 0, cut.overwrite), 0);
        EXPECT_TRUE(has_code(-2393) || has_code(-2071) || has_code(-2072)) << errors();
        EXPECT_EQ(read_file(target), before);
        EXPECT_TRUE(only_target());
    }
    PX_file_IO_register(nullptr, nullptr, nullptr);
    PX_fltr_ctrl_set(FMT_TIFF, "NUMBER_OF_STRIPS", 1, 4);

    // Streams that are not classic TIFF files are never written over.
    std::vector<std::pair<std::string, std::string>> strangers = {
        {"noise.tif", "this is no image at all, only words"},
        {"big.tif", std::string("II+\0\x08\0\0\0", 8) + std::string(64, '\0')},
        {"short.tif", std::string("II*\0", 4)},
        {"png.tif", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x')},
    };
    // A TIFF whose chain loops back: no page is linked into it.
    const tiff_testing::bytes loop = tiff_testing::tiff_make({tiff_testing::simple_page(2, 2, 1, 8, 1, {1, 2, 3, 4}),
                                                              tiff_testing::simple_page(2, 2, 1, 8, 1, {5, 6, 7, 8})},
                                                             false, true);
    strangers.push_back({"loop.tif", std::string(loop.begin(), loop.end())});
    for (const auto& [name, content] : strangers) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("out/" + name);
        pxcore_testing::write_file(path, content.data(), content.size());
        PX_error_clear();
        EXPECT_NE(PX_fltr_save_file(page.image, path.c_str(), word(0), 0, 0), 0);
        const std::vector<uint8_t> now = read_file(path);
        EXPECT_EQ(std::string(now.begin(), now.end()), content);
        std::filesystem::remove(path);
    }
    EXPECT_TRUE(only_target());

    // Compressions the writer does not make.
    for (const auto& [compression, code] : std::vector<std::pair<int32_t, int64_t>>{{7, -2080}, {99, -2080}}) {
        PX_error_clear();
        EXPECT_NE(PX_fltr_save_file(page.image, target.c_str(), word(compression), 0, 1), 0);
        EXPECT_TRUE(has_code(code)) << compression << errors();
        EXPECT_EQ(read_file(target), before);
    }
    // The CCITT codings take black and white pages only.
    PX_error_clear();
    EXPECT_NE(PX_fltr_save_file(page.image, target.c_str(), word(4), 0, 1), 0);
    EXPECT_EQ(read_file(target), before);
    EXPECT_TRUE(only_target());
}

// Class F: fax pages of the standard widths and resolutions pass, others are refused whole.
TEST_F(TiffWrite, ClassFPagesAreChecked) {
    const struct {
        const char* recipe;
        int32_t compression;
        int64_t code;  // 0: written
    } rows[] = {
        {"-size 1728x40 xc:white -fill black -draw 'rectangle 100,5 900,30' -density 204x196", 3, 0},
        {"-size 2048x30 xc:white -fill black -draw 'rectangle 10,5 90,20' -density 204x98", 5, 0},
        {"-size 2000x30 xc:white -density 204x196", 3, -2530},
        {"-size 1728x30 xc:white -density 300x300", 3, -2530},
        {"-size 1728x30 xc:white -density 204x196", 4, -2530},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.recipe);
        const std::string source = fixture(
            "fax" + std::to_string(n), std::string(row.recipe) + " -units PixelsPerInch -monochrome -depth 1", true);
        image_holder page;
        ASSERT_EQ(PX_load_file(source.c_str(), &page.image), 0);
        const std::string out = dir.file("fax-out" + std::to_string(n++) + ".tif");
        PX_error_clear();
        PX_fltr_ctrl_set(FMT_TIFF, "WRITE_CLASS_F", 1, 4);
        const int32_t status = PX_save_file(page.image, out.c_str(), word(row.compression));
        if (row.code) {
            EXPECT_NE(status, 0);
            EXPECT_TRUE(has_code(row.code)) << errors();
            EXPECT_FALSE(std::filesystem::exists(out));
            controls_reset();
            continue;
        }
        controls_reset();
        ASSERT_EQ(status, 0) << errors();
        expect_same(source, out);
        const std::string info = tiffinfo(out);
        EXPECT_EQ(info.find("Artist"), std::string::npos);
        EXPECT_NE(info.find("EOL padding"), std::string::npos) << info;
    }
}

// LZW strips go through the LZW component: without it the save fails with the component's error and
// the descriptor does not offer LZW; with it the page reads back as written.
TEST_F(TiffWrite, LzwNeedsItsComponent) {
    // The component is built beside the library, where this program does not live.
    const std::string folder = QVX_BINARY_DIR "/lib";
    PX_gctrl_item_set("COMM.PATH", 0x10001, folder.c_str(), static_cast<int32_t>(folder.size() + 1), nullptr);
    const std::string rgb = fixture("rgb", std::string(kPlasma) + " -depth 8");
    image_holder page;
    ASSERT_EQ(PX_load_file(rgb.c_str(), &page.image), 0);
    const std::string out = dir.file("lzw.tif");
    int32_t count = 0;
    ASSERT_EQ(TIFF_info(0, FLTRM_Q_SAVE_COMPRESSION_COUNT, nullptr, 0, &count, 4), 0);
    std::vector<int32_t> codes(static_cast<size_t>(count));
    TIFF_info(0, FLTRM_Q_SAVE_COMPRESSIONS, nullptr, 0, codes.data(), count * 4);
    const bool offered = std::find(codes.begin(), codes.end(), 8) != codes.end();
    EXPECT_EQ(offered, iPX_comm_comp_check("LZW") != 0);
    EXPECT_EQ(PX_err_count_get(), 0);
    const int32_t status = PX_save_file(page.image, out.c_str(), word(8));
    if (!offered) {
        EXPECT_NE(status, 0);
        EXPECT_TRUE(has_code(-3700)) << errors();
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    ASSERT_EQ(status, 0) << errors();
    expect_same(rgb, out);
    const std::string grey16 = fixture("grey16", std::string(kPlasma) + " -colorspace gray -depth 16");
    const std::string white = fixture("white", kBilevel, true);
    const struct {
        const char* name;
        const std::string& source;
        std::vector<std::pair<const char*, uint64_t>> controls;
    } rows[] = {
        {"predictor", rgb, {{"SAVE_DIFF_PREDICTOR", 1}, {"NUMBER_OF_STRIPS", 4}}},
        {"planar", rgb, {{"PLANAR", 1}, {"SAVE_DIFF_PREDICTOR", 1}}},
        {"tiles", rgb, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 32}, {"TILE_HEIGHT", 16}}},
        {"grey16-mm", grey16, {{"BIG_ENDIAN", 1}, {"SAVE_DIFF_PREDICTOR", 1}}},
        {"bilevel-lsb", white, {{"FILL_ORDER", 2}, {"NUMBER_OF_STRIPS", 3}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_same(row.source, save(row.source, 8, std::string("lzw-") + row.name + ".tif", row.controls), 1);
    }
}

// PackBits rows through the name extension components bind: the packets of rows whose shape
// decides them, and any row decoded back by the reader's PackBits decoder.
TEST(TiffPackBits, RowsCodeIntoPacketsTheDecoderTakesBack) {
    comm_direct_fn direct = nullptr;
    ASSERT_EQ(iPX_comm_entry_request("CORE.ORb_TIF_encode_packedbits", &direct), 0);
    ASSERT_NE(direct, nullptr);
    const auto encode = reinterpret_cast<int32_t (*)(IOb_buffer*, const uint8_t*, uint32_t)>(direct);
    KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    const auto code = [&](const std::vector<uint8_t>& row) {
        std::vector<uint8_t> block(row.size() * 2 + 16);
        IO_context_scope io;
        IO_mem_IO_set(io.get(), block.data(), static_cast<int64_t>(block.size()), 0);
        IOb_buffer b{};
        IOb_init(io.get(), tag, &b, 4096, IOB_MODE_WRITE);
        EXPECT_EQ(encode(&b, row.data(), static_cast<uint32_t>(row.size())), 0);
        IOb_done(&b);
        block.resize(static_cast<size_t>(IO_mem_file_size_get(io.get())));
        // Decoded back.
        IO_context_scope in;
        IO_mem_IO_set(in.get(), block.data(), static_cast<int64_t>(block.size()), static_cast<int64_t>(block.size()));
        IOb_buffer r{};
        IOb_init(in.get(), tag, &r, 4096, IOB_MODE_READ);
        std::vector<uint8_t> back(row.size());
        TIF_packbits_row_decode(&r, static_cast<int64_t>(row.size()), back.data(), 0, 1);
        IOb_done(&r);
        EXPECT_EQ(back, row);
        return block;
    };
    // The packets: literal lengths positive, runs negative.
    const auto packets = [](const std::vector<uint8_t>& coded) {
        std::vector<int> out;
        for (size_t at = 0; at < coded.size();) {
            const auto n = static_cast<int8_t>(coded[at]);
            out.push_back(n >= 0 ? n + 1 : n - 1);
            at += n >= 0 ? static_cast<size_t>(n) + 2 : 2;
        }
        return out;
    };
    std::vector<uint8_t> differ(300), same(300, 7);
    for (size_t i = 0; i < differ.size(); ++i) differ[i] = static_cast<uint8_t>(i * 7 + 1);
    const struct {
        std::vector<uint8_t> row;
        std::vector<int> packets;  // literal n as n, run n as -n
    } rows[] = {
        {differ, {127, 127, 45, 1}},
        {same, {-128, -128, -44}},
        {{1, 2, 2, 3, 4, 4, 5, 6, 7, 7, 7}, {8, -3}},
        {{5, 9}, {1, 1}},
        {{5, 5}, {1, 1}},
        {{5, 5, 5}, {-3}},
        {{4}, {1}},
    };
    for (const auto& row : rows) EXPECT_EQ(packets(code(row.row)), row.packets);
    // Rows of every shape: the packets never grow a row by more than one byte in 127, plus one.
    uint32_t seed = 1;
    for (int n = 0; n < 200; ++n) {
        std::vector<uint8_t> row(static_cast<size_t>(1 + n * 3));
        for (uint8_t& v : row) {
            seed = seed * 1103515245u + 12345u;
            v = static_cast<uint8_t>((seed >> 16) % (n % 5 + 1));
        }
        EXPECT_LE(code(row).size(), row.size() + row.size() / 127 + 2);
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// Alpha is written associated (premultiplied): ImageMagick reads the same alpha and the colours
// within the rounding of the premultiplication.
TEST_F(TiffWrite, AlphaIsWrittenAssociated) {
    const std::string source = fixture("rgba", std::string(kPlasma) +
                                                   " -depth 8 \\( -size 67x45 gradient: \\) -alpha off "
                                                   "-compose copy_opacity -composite");
    for (int32_t compression : {0, 14}) {
        const std::string ours = save(source, compression, "rgba" + std::to_string(compression) + ".tif");
        EXPECT_EQ(tiffinfo_complaints(ours), "");
        EXPECT_NE(tiffinfo(ours).find("Extra Samples: 1<assoc-alpha>"), std::string::npos);
        const auto metric = [&](const std::string& options, const std::string& a, const std::string& b) {
            const outcome o = shell("/usr/bin/compare " + options + " '" + a + "' '" + b + "' null:");
            return std::atof(o.text.c_str());
        };
        EXPECT_EQ(metric("-metric AE -fuzz 2%", source, ours), 0);
        ASSERT_TRUE(run("/usr/bin/convert '" + source + "' -alpha extract '" + dir.file("a.pgm") + "'"));
        ASSERT_TRUE(run("/usr/bin/convert '" + ours + "' -alpha extract '" + dir.file("b.pgm") + "'"));
        EXPECT_EQ(metric("-metric AE", dir.file("a.pgm"), dir.file("b.pgm")), 0);
    }
}

// Resolution and orientation of the page travel into the tags.
TEST_F(TiffWrite, ResolutionAndOrientationTravel) {
    const struct {
        const char* recipe;
        const char* info;
    } rows[] = {
        {"-density 300 -units PixelsPerInch", "Resolution: 300, 300 pixels/inch"},
        {"-density 118x59 -units PixelsPerCentimeter", "Resolution: 118, 59 pixels/cm"},
        {"-density 300 -units PixelsPerInch -orient BottomRight", "Orientation: row 0 bottom, col 0 rhs"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.recipe);
        const std::string source = fixture("res" + std::to_string(n), std::string(kPlasma) + " -depth 8 " + row.recipe);
        const std::string ours = save(source, 14, "res" + std::to_string(n++) + ".tif");
        EXPECT_NE(tiffinfo(ours).find(row.info), std::string::npos) << tiffinfo(ours);
    }
}

// A save into an open stream that holds other bytes already writes the TIFF from its position,
// every offset counted from there, and keeps the bytes before it.
TEST_F(TiffWrite, SaveAtAStreamPositionKeepsWhatPrecedesIt) {
    const std::string rgb = fixture("rgb", std::string(kPlasma) + " -depth 8");
    image_holder page;
    ASSERT_EQ(PX_load_file(rgb.c_str(), &page.image), 0);
    const std::string path = dir.file("embedded.bin");
    const std::string prefix = "%!PS-Adobe-3.0 preview follows\n";
    for (const int32_t compression : {0, 14}) {
        pxcore_testing::write_file(path, prefix.data(), prefix.size());
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ::lseek(fd, 0, SEEK_END);
        EXPECT_EQ(PX_save_FD(page.image, fd, 1, 1, word(compression)), 0) << errors();
        ::close(fd);
        const std::vector<uint8_t> all = read_file(path);
        ASSERT_GT(all.size(), prefix.size());
        EXPECT_EQ(std::string(all.begin(), all.begin() + static_cast<long>(prefix.size())), prefix);
        const std::string tiff = dir.file("embedded.tif");
        pxcore_testing::write_file(tiff, all.data() + prefix.size(), all.size() - prefix.size());
        expect_same(rgb, tiff);
    }
}

// Pages of several strips, tiles and planes, with and without the predictor, in either byte order,
// saved into a file and into memory: both equal their source to libtiff's tools, ImageMagick and our
// reader. Rows that go from the page straight into the stream and rows that are changed on the way
// (packed, differenced, turned round, inverted, reversed) meet here. A memory block too small for
// the page is an error, not a cut file.
TEST_F(TiffWrite, StripsTilesAndPlanesIntoFilesAndMemoryEqualTheirSource) {
    const std::string folder = QVX_BINARY_DIR "/lib";
    PX_gctrl_item_set("COMM.PATH", 0x10001, folder.c_str(), static_cast<int32_t>(folder.size() + 1), nullptr);
    const bool lzw = iPX_comm_comp_check("LZW") != 0;
    const std::string rgb = fixture("rgb", std::string(kPlasma) + " -depth 8");
    const std::string rgb16 = fixture("rgb16", std::string(kPlasma) + " -depth 16");
    const std::string grey16 = fixture("grey16", std::string(kPlasma) + " -colorspace gray -depth 16");
    const std::string cmyk = fixture("cmyk", std::string(kPlasma) + " -colorspace CMYK -depth 8");
    const std::string grey4 = fixture("grey4", std::string(kPlasma) + " -colorspace gray -depth 4");
    const std::string white = fixture("white", kBilevel, true);
    using controls = std::vector<std::pair<const char*, uint64_t>>;
    const struct {
        const char* name;
        const std::string& source;
        std::vector<int32_t> compressions;
        controls set;
    } rows[] = {
        {"rgb-strips", rgb, {0, 1, 8, 14}, {{"NUMBER_OF_STRIPS", 7}}},
        {"rgb-predictor", rgb, {8, 14}, {{"SAVE_DIFF_PREDICTOR", 1}, {"NUMBER_OF_STRIPS", 3}}},
        {"rgb-mm", rgb, {0, 14}, {{"BIG_ENDIAN", 1}, {"NUMBER_OF_STRIPS", 2}}},
        {"rgb-tiles", rgb, {0, 14}, {{"WRITE_CONFIG", 16}, {"TILE_WIDTH", 32}, {"TILE_HEIGHT", 16}}},
        {"rgb-planar", rgb, {0, 14}, {{"PLANAR", 1}, {"NUMBER_OF_STRIPS", 3}, {"SAVE_DIFF_PREDICTOR", 1}}},
        {"rgb-buffer", rgb, {0}, {{"WRITE_CONFIG", 1}, {"BUFFER_SIZE", 1000}}},
        {"rgb16-mm", rgb16, {0, 14}, {{"BIG_ENDIAN", 1}, {"SAVE_DIFF_PREDICTOR", 1}, {"NUMBER_OF_STRIPS", 4}}},
        {"grey16-ii", grey16, {0, 14}, {{"SAVE_DIFF_PREDICTOR", 1}, {"NUMBER_OF_STRIPS", 5}}},
        {"grey16-mm", grey16, {0}, {{"BIG_ENDIAN", 1}}},
        {"cmyk-strips", cmyk, {0, 14}, {{"NUMBER_OF_STRIPS", 6}}},
        {"grey4-strips", grey4, {0, 14}, {{"NUMBER_OF_STRIPS", 4}}},
        {"bilevel-strips", white, {0, 1}, {{"NUMBER_OF_STRIPS", 5}}},
        {"bilevel-lsb", white, {0, 14}, {{"FILL_ORDER", 2}, {"NUMBER_OF_STRIPS", 3}}},
    };
    for (const auto& row : rows) {
        for (const int32_t compression : row.compressions) {
            if (compression == 8 && !lzw) continue;
            const std::string name = std::string(row.name) + "-" + std::to_string(compression);
            SCOPED_TRACE(name);
            expect_same(row.source, save(row.source, compression, name + ".tif", row.set));
            for (const auto& [control, value] : row.set) PX_fltr_ctrl_set(FMT_TIFF, control, value, 4);
            image_holder page;
            ASSERT_EQ(PX_load_file(row.source.c_str(), &page.image), 0);
            std::vector<uint8_t> block(1 << 20);
            int64_t size = 0;
            ASSERT_EQ(PX_fltr_save_mem(page.image, block.data(), 0, static_cast<int64_t>(block.size()),
                                       word(compression), 1, 0, &size),
                      0)
                << errors();
            ASSERT_GT(size, 0);
            const std::string memory = dir.file(name + ".mem.tif");
            pxcore_testing::write_file(memory, block.data(), static_cast<size_t>(size));
            expect_same(row.source, memory);
            // Half the file's room is not enough.
            PX_error_clear();
            EXPECT_NE(PX_fltr_save_mem(page.image, block.data(), 0, size / 2, word(compression), 1, 0, &size), 0);
            PX_error_clear();
            controls_reset();
        }
    }
}

}  // namespace
