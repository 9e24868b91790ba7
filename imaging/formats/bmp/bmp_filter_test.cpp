// The descriptors' answers, the header-read entry and the header fields a reader reports and a
// writer takes from the application.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bmp_pvt.h"
#include "dib_testing.h"
#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "runtime/gctrl.h"

namespace {

using namespace dib_test;

// Checks the BMP, CLP, ICO and CUR descriptors through their info entries, then BMP header fields
// in both directions. Table-driven tests put the same queries to each descriptor. The later tests
// make images with an external converter, install metadata callbacks that collect or supply
// fields, and compare the results with raw header bytes. Collected items live in globals that a
// test clears before use, and callbacks and settings that reach beyond one test are put back
// before the final assertions.
TEST(BmpInfo, DescriptorAnswers) {
    char text[64];
    struct row {
        fltrm_info_fn info;
        const char* name;
        const char* extensions;
        uint32_t format;
        uint32_t capabilities;
        int32_t priority;
        uint32_t control_size;
    };
    const row rows[] = {
        {BMP_info, "BMP", "*.bmp;*.dib", 2, 19, 990, 20},
        {CLP_info, "CLP", "*.clp", 5, 19, 700, 4},
        {ICO_info, "ICO", "*.ico", 17, 23, 690, 4},
        {CUR_info, "CUR", "*.cur", 96, 23, 690, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.info(0, FLTRM_Q_SHORT_NAME, nullptr, 0, text, sizeof(text)), 0);
        EXPECT_STREQ(text, r.name);
        r.info(0, FLTRM_Q_EXTENSIONS, nullptr, 0, text, sizeof(text));
        EXPECT_STREQ(text, r.extensions);
        uint32_t u = 0;
        int32_t i = 0;
        r.info(0, FLTRM_Q_FORMAT_ID, nullptr, 0, &u, 4);
        EXPECT_EQ(u, r.format);
        r.info(0, FLTRM_Q_CAPABILITIES, nullptr, 0, &u, 4);
        EXPECT_EQ(u, r.capabilities);
        r.info(0, FLTRM_Q_PRIORITY, nullptr, 0, &i, 4);
        EXPECT_EQ(i, r.priority);
        r.info(0, FLTRM_Q_CTRL_SIZE, nullptr, 0, &u, 4);
        EXPECT_EQ(u, r.control_size);
        // Errors are cleared before each expected refusal, so the code checked afterwards comes
        // from that call.
        KR_error_clear();
        // Twenty bytes are enough for the largest control block in the rows, BMP's. The misspelt
        // name has one letter more than a real control, so a prefix match would wrongly accept it.
        uint8_t block[20] = {};
        fltrm_ctrl_set_params set{block, "UPSIDE_DOWNN", 1, 4};
        EXPECT_NE(r.info(0, FLTRM_Q_CTRL_SET, &set, sizeof(set), nullptr, 0), 0);
        EXPECT_EQ(first_error(), -512);
        KR_error_clear();
        EXPECT_NE(r.info(0, 99, nullptr, 0, text, sizeof(text)), 0);
        EXPECT_EQ(first_error(), -1005);
        KR_error_clear();
    }
    // Controls by exact name, and the defaults.
    BmpControlBlock block{};
    BMP_info(0, FLTRM_Q_CTRL_DEFAULTS, &block, sizeof(block), nullptr, 0);
    EXPECT_EQ(block.type, 1);
    fltrm_ctrl_set_params set{&block, "COMPRESSION", 2, 4};
    ASSERT_EQ(BMP_info(0, FLTRM_Q_CTRL_SET, &set, sizeof(set), nullptr, 0), 0);
    EXPECT_EQ(block.compression, 2u);
    fltrm_ctrl_get_params get{&block, "TYPE", 0};
    fltrm_ctrl_get_answer answer{};
    ASSERT_EQ(BMP_info(0, FLTRM_Q_CTRL_GET, &get, sizeof(get), &answer, sizeof(answer)), 0);
    // TYPE is declared as FLTR_CTRL_UINT32 in BMP's control table, which the answer reports as
    // type 6 with four bytes.
    EXPECT_EQ(answer.type, 6u);
    EXPECT_EQ(answer.size, 4u);
}

TEST(BmpInfo, CompressionsForAnImage) {
    struct row {
        fltrm_info_fn info;
        int32_t colorspace;
        std::vector<int64_t> depths;
        int64_t width;
        std::vector<int32_t> codes;
    };
    // Expected codes are 0 for uncompressed and 7 for RLE. One 8-bit channel gives both, 8+8+8 =
    // 24 gives only 0, and 32 bits gives none. The ICO rows sit on either side of its width limit:
    // 255 is accepted, 256 is not.
    const std::vector<row> rows = {
        {BMP_info, 3, {8}, 10, {0, 7}},    {BMP_info, 1, {8, 8, 8}, 10, {0}}, {BMP_info, 0x101, {8, 8, 8, 8}, 10, {}},
        {BMP_info, 1, {5, 5, 5}, 10, {0}}, {ICO_info, 3, {4}, 255, {0}},      {ICO_info, 3, {4}, 256, {}},
        {CLP_info, 3, {4}, 10, {0, 7}},    {CLP_info, 1, {5, 5, 5}, 10, {}},
    };
    for (const row& r : rows) {
        PXDIB* info = nullptr;
        ASSERT_EQ(
            DIB_info_create(&info, r.width, 4, r.colorspace, static_cast<int64_t>(r.depths.size()), r.depths.data()),
            0);
        // Starting at -1 keeps an unanswered query from passing as a count of 0, which matters for
        // the rows that expect no codes.
        int32_t count = -1;
        int32_t codes[4] = {-1, -1, -1, -1};
        r.info(0, FLTRM_Q_DIB_COMPRESSION_COUNT, info, 0, &count, 4);
        r.info(0, FLTRM_Q_DIB_COMPRESSIONS, info, 0, codes, sizeof(codes));
        EXPECT_EQ(count, static_cast<int32_t>(r.codes.size()));
        EXPECT_EQ(std::vector<int32_t>(codes, codes + r.codes.size()), r.codes);
        DIB_info_delete(info);
    }
}

std::map<std::string, uint32_t> g_items;
std::vector<std::string> g_groups;

// Levels 1 and 3 open and close a group; other levels carry values. Type 24 is copied as two bytes
// and the rest as four, into a zeroed integer, so a short value leaves the upper half 0.
int32_t collect(void*, IO_metad_item* it) {
    if (it->level == 1 || it->level == 3) {
        g_groups.push_back(std::string(it->level == 1 ? "open " : "close ") + it->name);
    } else if (it->value) {
        uint32_t v = 0;
        std::memcpy(&v, it->value, it->type == 24 ? 2 : 4);
        g_items[it->name] = v;
    }
    return 0;
}

TEST(BmpInfo, HeaderReadReportsFieldsAndCompression) {
    BMP_NEED_MAGICK();
    temp_dir dir;
    const std::string file = dir.file("r.bmp");
    // A hundred colours need an 8-bit palette, so RLE here means RLE8, the Compression value 1
    // expected below.
    ASSERT_TRUE(run("convert rose: -colors 100 -compress RLE -density 72 -units PixelsPerInch BMP3:'" + file + "'"));
    IO_context_scope io;
    ASSERT_GE(IO_open(io.get(), file.c_str(), 0x80000000u), 0);
    io.close_on_exit();
    io->metad_item_get_cb = collect;
    g_items.clear();
    g_groups.clear();
    PXDIB* info = nullptr;
    int32_t compression = -1;
    ASSERT_EQ(BMP_header_read(io.get(), &info, &compression, nullptr, 1, nullptr), 0);
    EXPECT_EQ(compression, FLTR_COMPRESSION_RLE);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(DIB_width_get(info), 70);
    EXPECT_EQ(DIB_colorspace_get(info) & 0xFF, 3);
    DIB_info_delete(info);
    EXPECT_EQ(g_groups, (std::vector<std::string>{"open BMP", "close BMP"}));
    // Indexing the map with a name that was not reported yields 0, so a missing item fails these
    // nonzero expectations.
    EXPECT_EQ(g_items["Width"], 70u);
    EXPECT_EQ(g_items["Compression"], 1u);
    const std::vector<uint8_t> bytes = read_file(file);
    uint32_t x = 0;
    std::memcpy(&x, bytes.data() + 38, 4);
    // 72 / 0.0254 is about 2835 pixels per metre. The field is at byte 38: 14 bytes of file header
    // plus 24 into the info header.
    EXPECT_GT(x, 2800u);  // 72 per inch
    EXPECT_EQ(g_items["XPelsPerMeter"], x);
    EXPECT_EQ(g_items["Type"], 1u);
}

// Returning 1 offers a value and 0 leaves the field to the writer. The values are static because
// the item keeps a pointer to them after the return.
int32_t supply(void*, IO_metad_item* it) {
    static const uint32_t kResolution = 1234;
    static const uint32_t kColours = 77;
    if (it->level != 2 || !it->name) return 0;
    if (std::strcmp(it->name, "XPelsPerMeter") == 0) {
        it->value = &kResolution;
        it->type = 26;
        it->count = 1;
        return 1;
    }
    if (std::strcmp(it->name, "CLRUsed") == 0) {  // contradicts the palette written
        it->value = &kColours;
        it->type = 26;
        it->count = 1;
        return 1;
    }
    return 0;
}

TEST(BmpInfo, WriterTakesApplicationFieldsThatFitTheData) {
    BMP_NEED_MAGICK();
    temp_dir dir;
    const std::string src = dir.file("s.bmp"), out = dir.file("o.bmp");
    ASSERT_TRUE(run("convert rose: -colors 16 -type palette BMP3:'" + src + "'"));
    loaded_page page(src);
    ASSERT_EQ(page.status, 0);
    iPX_fltr_metad_callback_set(nullptr, supply, nullptr, nullptr);
    KR_error_clear();
    const int32_t status =
        iPX_save_file_param(page.image, out.c_str(), FLTR_format_word_make(FMT_BMP, 0), nullptr, 1, 1, nullptr);
    // The callback is removed before the status is asserted, since a failing ASSERT leaves the
    // test at once and would leave it installed for later tests.
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0) << first_error();
    const std::vector<uint8_t> bytes = read_file(out);
    uint32_t x = 0, used = 0;
    std::memcpy(&x, bytes.data() + 38, 4);
    std::memcpy(&used, bytes.data() + 46, 4);
    EXPECT_EQ(x, 1234u);
    // The offered 77 did not reach the header. In BMP, 0 here stands for the full palette of the
    // bit depth.
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(max_difference(magick_rgba(out), magick_rgba(src)), 0);
}

// With "FLTR.METADATA_FORMAT" = "text" the items travel as text both ways.
std::map<std::string, std::string> g_text_items;
// The cast to a C string holds only while the metadata format is text; in binary form the value
// would point to a number.
int32_t collect_text(void*, IO_metad_item* it) {
    if (it->level == 2 && it->name && it->value) g_text_items[it->name] = static_cast<const char*>(it->value);
    return 0;
}
int32_t supply_text(void*, IO_metad_item* it) {
    if (it->level != 2 || !it->name || std::strcmp(it->name, "XPelsPerMeter") != 0) return 0;
    it->value = "4321";
    it->count = 1;
    return 1;
}

TEST(BmpInfo, TextFormOfItemsOnLoadAndSave) {
    BMP_NEED_MAGICK();
    temp_dir dir;
    const std::string src = dir.file("s.bmp"), out = dir.file("o.bmp");
    ASSERT_TRUE(run("convert rose: BMP3:'" + src + "'"));
    // The length counts the terminating zero: 5 for "text", 7 for "binary". The setting must be in
    // place before the page is loaded, as the load already reports items.
    iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, "text", 5, nullptr);
    g_text_items.clear();
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_text);
    loaded_page page(src);
    // This call also clears the collector, so the save only asks for values and g_text_items keeps
    // what the load reported.
    iPX_fltr_metad_callback_set(nullptr, supply_text, nullptr, nullptr);
    KR_error_clear();
    // A failed load skips the save but carries its status on, so the callbacks and the format are
    // restored before the assertion reports it.
    const int32_t status =
        page.status == 0
            ? iPX_save_file_param(page.image, out.c_str(), FLTR_format_word_make(FMT_BMP, 0), nullptr, 1, 1, nullptr)
            : page.status;
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, "binary", 7, nullptr);
    ASSERT_EQ(status, 0) << first_error();
    EXPECT_EQ(g_text_items["Width"], "70");
    EXPECT_EQ(g_text_items["Height"], "46");
    const std::vector<uint8_t> bytes = read_file(out);
    uint32_t x = 0;
    std::memcpy(&x, bytes.data() + 38, 4);
    // The supplied text "4321" must arrive in the file as a 32-bit binary number.
    EXPECT_EQ(x, 4321u);
}

}  // namespace
