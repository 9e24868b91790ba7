// The EXIF-JPEG and EXIF-TIFF descriptors through the filter manager: the answers that differ
// from the other codecs' (compressions by image, slots, unknown queries), the controls by name and
// by numeric id, and answers cut to the caller's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <pxcore/pxcore.h>

#include "exif_pvt.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/load_roads.h"
#include "model/dib_info.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"

namespace {

// Checks both descriptors from the outside, by asking the filter manager as a caller would. Small
// helpers wrap the queries for functions, page compressions, control values and the newest error
// text, and the tests compare their results with literal tables. Two pieces of state outlive a
// single call: the stored control block of each format and the error stack. Tests that change
// controls therefore run in a fixture that restores the defaults, and tests that provoke errors
// clear the stack around each case.
int32_t query(uint32_t format, int32_t q, void* params, void* out, int32_t out_size) {
    return ORb_fltrm_filter_query(FLTRM_KIND_FORMAT, format, q, params, 0, out, out_size);
}

// The query must succeed even for a function the filter lacks; absence shows as a null pointer,
// not as an error code.
void* slot(uint32_t format, int32_t q) {
    void* fn = nullptr;
    EXPECT_EQ(query(format, q, nullptr, &fn, sizeof(fn)), 0) << q;
    return fn;
}

// Owns a 4 by 3 page header for the length of a scope. Use it in place: a copy would hold the same
// pointer and delete it again.
struct dib_holder {
    PXDIB* info = nullptr;
    dib_holder(int32_t colorspace, int32_t channels, int32_t depth) {
        DIB_info_create_equal_channels(&info, 4, 3, colorspace, channels, depth);
    }
    ~dib_holder() { DIB_info_delete(info); }
};

std::vector<int32_t> dib_codes(uint32_t format, PXDIB* info) {
    int32_t codes[8] = {};
    // Starts at -1 so that a count never written differs from an empty list, which is 0.
    int32_t count = -1;
    EXPECT_EQ(ORb_fltrm_dib_compressions_get(info, FLTRM_KIND_FORMAT, format, codes, 8, &count), 0);
    // No expected list equals {-1}, so a count out of range fails the caller's comparison instead
    // of reading past the eight codes.
    if (count < 0 || count > 8) return {-1};
    return std::vector<int32_t>(codes, codes + count);
}

// Records are numbered from 0, so the newest is at count - 1; an empty stack gives an empty
// string.
std::string last_error_text() {
    char text[256] = {};
    char file[64] = {};
    int32_t line = 0, level = 0;
    int64_t code = 0, v1 = 0, v2 = 0;
    const int32_t n = KR_err_count_get();
    if (n == 0) return {};
    KR_err_record_get(static_cast<uint32_t>(n - 1), file, sizeof(file), &line, &code, &level, &v1, &v2, text,
                      sizeof(text));
    return text;
}

TEST(ExifDescriptor, CompressionsFollowThePageDepth) {
    // Deflate, JPEG, LZW (when its component attaches), none.
    const dib_holder rgb(PX_COLORSPACE_RGB, 3, 8);
    std::vector<int32_t> tiff_colour = dib_codes(FMT_EXIF_TIFF, rgb.info);
    // The expected list follows the component's state on the machine, so the test holds with LZW
    // (four codes) and without it (three).
    const bool lzw = iPX_comm_comp_check("LZW") != 0;
    const std::vector<int32_t> expected_tiff = lzw ? std::vector<int32_t>{14, 6, 8, 0} : std::vector<int32_t>{14, 6, 0};
    EXPECT_EQ(tiff_colour, expected_tiff);

    // Channels times depth gives the pixel depth the filters judge by: 1x16 is 16 bits, which
    // EXIF-TIFF takes and EXIF-JPEG does not; 4x8 is 32, which both take; indexed 1 and 4 bits
    // suit neither.
    const struct {
        int32_t colorspace, channels, depth;
        std::vector<int32_t> jpeg;
        bool tiff;  // the EXIF-TIFF list, or none
    } rows[] = {
        {PX_COLORSPACE_GY, 1, 8, {6}, true},      {PX_COLORSPACE_GY, 1, 16, {}, true},
        {PX_COLORSPACE_RGB, 3, 8, {6}, true},     {PX_COLORSPACE_CMYK, 4, 8, {6}, true},
        {PX_COLORSPACE_RGB, 3, 16, {}, true},     {PX_COLORSPACE_INDEXED, 1, 1, {}, false},
        {PX_COLORSPACE_INDEXED, 1, 4, {}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.channels) + "x" + std::to_string(r.depth));
        const dib_holder d(r.colorspace, r.channels, r.depth);
        ASSERT_NE(d.info, nullptr);
        EXPECT_EQ(dib_codes(FMT_EXIF_JPEG, d.info), r.jpeg);
        EXPECT_EQ(dib_codes(FMT_EXIF_TIFF, d.info), r.tiff ? expected_tiff : std::vector<int32_t>{});
    }

    // Queries 38 and 39 take an image: the save list of a page asks them.
    IO_page_hooks_ensure();  // as every load and save does
    HIORRA image = nullptr;
    ASSERT_EQ(PX_image_create(rgb.info, &image), 0);
    const uint32_t formats[] = {FMT_EXIF_JPEG, FMT_EXIF_TIFF};
    uint32_t words[16] = {};
    int32_t count = -1;
    ASSERT_EQ(PX_image_savelist_get(image, formats, 2, words, 16, &count), 0);
    // The save list keeps the order of the formats passed in: one word for EXIF-JPEG, then one for
    // each EXIF-TIFF code, five in all with LZW. The 16 words leave ample room.
    std::vector<uint32_t> expected_words = {FLTR_format_word_make(FMT_EXIF_JPEG, 6)};
    for (int32_t c : expected_tiff) expected_words.push_back(FLTR_format_word_make(FMT_EXIF_TIFF, c));
    // A count left at -1 becomes an empty range here, so the comparison fails without forming a
    // backward range.
    EXPECT_EQ(std::vector<uint32_t>(words, words + std::max(count, 0)), expected_words);
    PX_image_delete(image);
}

TEST(ExifDescriptor, SlotsAndUnknownQueries) {
    for (uint32_t format : {FMT_EXIF_JPEG, FMT_EXIF_TIFF}) {
        SCOPED_TRACE(format);
        for (int32_t q : {FLTRM_Q_DETECT_FN, FLTRM_Q_HEADERREAD_FN, FLTRM_Q_READ_FN, FLTRM_Q_WRITE_FN,
                          FLTRM_Q_PAGECOUNT_FN, FLTRM_Q_THUMBNAIL_FN, FLTRM_Q_METADUPDATE_FN})
            EXPECT_NE(slot(format, q), nullptr) << q;
        // The page operations are not theirs.
        for (int32_t q : {FLTRM_Q_TILECOUNT_FN, FLTRM_Q_STATE_FREE_FN, FLTRM_Q_PAGEDELETE_FN, FLTRM_Q_PAGESWAP_FN})
            EXPECT_EQ(slot(format, q), nullptr) << q;
        auto count = reinterpret_cast<fltrm_pagecount_fn>(slot(format, FLTRM_Q_PAGECOUNT_FN));
        uint32_t pages = 0;
        // Only the output pointer is given: the page count of a single-page format is 1 without
        // looking at a file.
        EXPECT_EQ(count(nullptr, nullptr, &pages, nullptr), 0);
        EXPECT_EQ(pages, 1u);
        // Numbers that neither the entry points nor the descriptor answer. The stack is cleared on
        // each pass, so the error seen belongs to this query.
        for (int32_t q : {0, 21, 25, 29, 40, 77}) {
            KR_error_clear();
            int32_t out = 0;
            EXPECT_EQ(query(format, q, nullptr, &out, sizeof(out)), -1005) << q;
            EXPECT_EQ(KR_error_check(), 1) << q;
        }
        KR_error_clear();
    }
}

// A name is cut to the caller's buffer and terminated; nothing past the buffer is touched.
TEST(ExifDescriptor, TextAnswersStayInsideTheBuffer) {
    // The size includes the terminator: 5 bytes hold the four letters of "EXIF", 12 hold eleven
    // characters, and 2 hold just the asterisk.
    const struct {
        uint32_t format;
        int32_t query;
        int32_t size;
        const char* expected;
    } rows[] = {
        {FMT_EXIF_JPEG, FLTRM_Q_SHORT_NAME, 64, "EXIF-JPEG"},
        {FMT_EXIF_JPEG, FLTRM_Q_SHORT_NAME, 5, "EXIF"},
        {FMT_EXIF_TIFF, FLTRM_Q_LONG_NAME, 64, "Exchangeable image file format (EXIF-TIFF)"},
        {FMT_EXIF_TIFF, FLTRM_Q_LONG_NAME, 12, "Exchangeabl"},
        {FMT_EXIF_TIFF, FLTRM_Q_EXTENSIONS, 64, "*.tif;*.xif"},
        {FMT_EXIF_JPEG, FLTRM_Q_EXTENSIONS, 2, "*"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.expected);
        char buffer[80];
        // A known fill makes a stray write visible: the bytes from r.size up to 80 must still be
        // 0x5A afterwards.
        std::memset(buffer, 0x5A, sizeof(buffer));
        query(r.format, r.query, nullptr, buffer, r.size);
        EXPECT_STREQ(buffer, r.expected);
        for (int32_t i = r.size; i < static_cast<int32_t>(sizeof(buffer)); ++i) ASSERT_EQ(buffer[i], 0x5A) << i;
    }
    // The cut answers may leave errors behind, and their return values are not checked, so the
    // stack is emptied before going on.
    KR_error_clear();
    // The name list keeps to the buffer too: room for the count and two names only.
    uint8_t names[8 + 16 + 8];
    std::memset(names, 0x5A, sizeof(names));
    // 24 bytes are the 8-byte count and two 8-byte name entries; the last 8 bytes of the array are
    // the guard.
    ASSERT_EQ(query(FMT_EXIF_JPEG, FLTRM_Q_CTRL_NAMES, nullptr, names, 24), 0);
    int64_t listed = 0;
    std::memcpy(&listed, names, 8);
    // The count is that of all listed controls, not of the names that fitted: eight rows less
    // LOAD_SAVE_DCT, which is not listed.
    EXPECT_EQ(listed, 7);
    for (size_t i = 24; i < sizeof(names); ++i) EXPECT_EQ(names[i], 0x5A) << i;
}

// Reads one control as a 4-byte value. A selector of 0 reads the stored block and 1 the default. A
// failed call gives -9999, which no row expects, and leaves *type untouched.
int32_t control(uint32_t format, const char* name, int64_t selector = 0, int32_t* type = nullptr) {
    int32_t value = -1, size = 0;
    int32_t t = 0;
    const int32_t r = PX_fltr_ctrl_get(format, name, selector, &t, &size, &value, sizeof(value));
    if (r != 0) return -9999;
    EXPECT_EQ(size, 4) << name;
    if (type) *type = t;
    return value;
}

// Control values are kept per format for the whole program, so each test here would otherwise pass
// its changes on to the next.
class ExifControls : public ::testing::Test {
protected:
    void TearDown() override {
        // Back to the defaults for the other tests of the program.
        for (uint32_t f : {FMT_EXIF_JPEG, FMT_EXIF_TIFF}) {
            XIF_CONTROLS block{};
            // For this query the block travels as the params argument and is filled there; the out
            // pointer stays null.
            ORb_fltrm_filter_query(FLTRM_KIND_FORMAT, f, FLTRM_Q_CTRL_DEFAULTS, &block, sizeof(block), nullptr, 0);
            ORb_fltrm_local_ctrl_store(FLTRM_KIND_FORMAT, f, &block);
        }
        KR_error_clear();
    }
};

TEST_F(ExifControls, DefaultsTypesAndBlock) {
    // Type 10 goes with the switches and 6 with the unsigned numbers. LOAD_SAVE_DCT appears too,
    // since lookup by name reaches it although the name list omits it.
    const struct {
        uint32_t format;
        const char* name;
        int32_t type;
        int32_t value;
    } rows[] = {
        {FMT_EXIF_JPEG, "SAVE_THUMBNAIL", 10, 1},    {FMT_EXIF_JPEG, "THUMBNAIL_WIDTH", 6, 160},
        {FMT_EXIF_JPEG, "THUMBNAIL_HEIGHT", 6, 120}, {FMT_EXIF_JPEG, "THUMBNAIL_COMPRESSED", 10, 1},
        {FMT_EXIF_JPEG, "FLASHPIX_READY", 10, 0},    {FMT_EXIF_JPEG, "LOAD_SCALE_DENOM", 6, 1},
        {FMT_EXIF_JPEG, "SAVE_JFIF_SEGMENT", 10, 0}, {FMT_EXIF_JPEG, "LOAD_SAVE_DCT", 10, 0},
        {FMT_EXIF_TIFF, "SAVE_THUMBNAIL", 10, 1},    {FMT_EXIF_TIFF, "THUMBNAIL_WIDTH", 6, 160},
        {FMT_EXIF_TIFF, "THUMBNAIL_HEIGHT", 6, 120},
    };
    for (const auto& r : rows) {
        int32_t type = 0;
        EXPECT_EQ(control(r.format, r.name, 0, &type), r.value) << r.name;
        EXPECT_EQ(type, r.type) << r.name;
    }
    // Query 33: the 36-byte block, its first word zero.
    const int32_t jpeg[9] = {0, 1, 1, 160, 120, 0, 1, 0, 0};
    // Nine 4-byte words make the 36 bytes. The two blocks differ in the third word, thumbnail
    // compression, and the seventh, the load scale: both are 1 for JPEG and 0 here.
    const int32_t tiff[9] = {0, 1, 0, 160, 120, 0, 0, 0, 0};
    for (const auto& [format, expected] : {std::pair{FMT_EXIF_JPEG, jpeg}, std::pair{FMT_EXIF_TIFF, tiff}}) {
        uint32_t size = 0;
        ASSERT_EQ(query(format, FLTRM_Q_CTRL_SIZE, nullptr, &size, sizeof(size)), 0);
        EXPECT_EQ(size, 36u);
        int32_t block[9];
        // Filled first, so a zero in the expected block must have been written by the query and
        // not merely left over.
        std::memset(block, 0x5A, sizeof(block));
        ASSERT_EQ(
            ORb_fltrm_filter_query(FLTRM_KIND_FORMAT, format, FLTRM_Q_CTRL_DEFAULTS, block, sizeof(block), nullptr, 0),
            0);
        EXPECT_EQ(std::memcmp(block, expected, sizeof(block)), 0) << format;
        EXPECT_EQ(query(format, FLTRM_Q_CTRL_RELEASE, block, nullptr, 0), 0);
    }
}

TEST_F(ExifControls, SetByNameAndNumericId) {
    // LOAD_SCALE_DENOM keeps 1, 2, 4 and 8 only.
    for (const auto& [given, kept] :
         {std::pair{0u, 1}, {1u, 1}, {2u, 2}, {3u, 1}, {4u, 4}, {5u, 1}, {8u, 8}, {16u, 1}, {0xFFFFFFFFu, 1}}) {
        // The set must succeed for refused values as well; the replacement shows only on reading
        // back, for example 5 is accepted and kept as 1.
        ASSERT_EQ(PX_fltr_ctrl_set(FMT_EXIF_JPEG, "LOAD_SCALE_DENOM", given, 4), 0);
        EXPECT_EQ(control(FMT_EXIF_JPEG, "LOAD_SCALE_DENOM"), kept) << given;
    }
    // The default flag answers the default whatever the block holds.
    ASSERT_EQ(PX_fltr_ctrl_set(FMT_EXIF_TIFF, "THUMBNAIL_WIDTH", 99, 4), 0);
    // The three reads tell the sources apart: the stored 99, the default 160 behind it, and the
    // other format's block, still at 160.
    EXPECT_EQ(control(FMT_EXIF_TIFF, "THUMBNAIL_WIDTH"), 99);
    EXPECT_EQ(control(FMT_EXIF_TIFF, "THUMBNAIL_WIDTH", 1), 160);
    EXPECT_EQ(control(FMT_EXIF_JPEG, "THUMBNAIL_WIDTH"), 160);  // each filter has its own block

    // (row + 1) << 8 | format reaches the listed controls.
    const struct {
        uint32_t id;
        uint32_t format;
        const char* name;
        uint32_t value;
    } ids[] = {
        {327, FMT_EXIF_JPEG, "SAVE_THUMBNAIL", 0},    {583, FMT_EXIF_JPEG, "THUMBNAIL_WIDTH", 64},
        {839, FMT_EXIF_JPEG, "THUMBNAIL_HEIGHT", 48}, {1095, FMT_EXIF_JPEG, "THUMBNAIL_COMPRESSED", 0},
        {1351, FMT_EXIF_JPEG, "FLASHPIX_READY", 1},   {330, FMT_EXIF_TIFF, "SAVE_THUMBNAIL", 0},
        {586, FMT_EXIF_TIFF, "THUMBNAIL_WIDTH", 80},  {842, FMT_EXIF_TIFF, "THUMBNAIL_HEIGHT", 60},
    };
    for (const auto& r : ids) {
        ASSERT_EQ(PX_image_control_set(r.id, r.value), 0) << r.id;
        // Set by id and read by name, then read by id: both routes must reach the same field.
        EXPECT_EQ(control(r.format, r.name), static_cast<int32_t>(r.value)) << r.id;
        int32_t back = -1;
        ASSERT_EQ(PX_image_control_get(r.id, &back), 0) << r.id;
        EXPECT_EQ(back, static_cast<int32_t>(r.value)) << r.id;
    }
}

TEST_F(ExifControls, UnknownNamesAreRefusedWithTheName) {
    // The first two names exist for EXIF-JPEG but not for EXIF-TIFF, so the lookup has to go by
    // the format's own table and not by the shared block.
    const struct {
        uint32_t format;
        const char* name;
    } rows[] = {
        {FMT_EXIF_TIFF, "THUMBNAIL_COMPRESSED"},  // EXIF-TIFF names three controls only
        {FMT_EXIF_TIFF, "LOAD_SAVE_DCT"},
        {FMT_EXIF_JPEG, "load_save_dct"},  // names are compared case-sensitively
        {FMT_EXIF_JPEG, "LOAD_SAVE_DCTX"},
        {FMT_EXIF_JPEG, ""},
    };
    for (const auto& r : rows) {
        KR_error_clear();
        int32_t value = 0, type = 0, size = 0;
        EXPECT_NE(PX_fltr_ctrl_get(r.format, r.name, 0, &type, &size, &value, sizeof(value)), 0) << r.name;
        EXPECT_EQ(last_error_text(), r.name);
        // Cleared between the two calls, so the text checked next comes from the set and not from
        // the get before it.
        KR_error_clear();
        EXPECT_NE(PX_fltr_ctrl_set(r.format, r.name, 1, 4), 0) << r.name;
        EXPECT_EQ(last_error_text(), r.name);
    }
    KR_error_clear();
}

}  // namespace
