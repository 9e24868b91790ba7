// The PNG filter's descriptor through the filter manager: detection by content, its answers and
// its controls.
#include <gtest/gtest.h>

#include <pxcore/pxio.h>

#include "png_testing.h"

namespace {

// Drives PNG_info with the filter manager's parameter structures and checks return codes, answers
// and error records. The control test works on one block throughout: it is filled with defaults,
// changed by two sets and then read back, so its steps depend on their order. The compression test
// builds a small DIB per layout and compares both the reported count and the codes written.
class PngFilter : public png_test::fixture {};

TEST_F(PngFilter, FoundByContentInPlaceOfThePlaceholder) {
    // The eight signature bytes plus one more; a count of seven is refused although those bytes
    // match.
    const uint8_t signature[9] = {137, 80, 78, 71, 13, 10, 26, 10, 0};
    EXPECT_EQ(PNG_detect(nullptr, signature, 8), 1);
    EXPECT_EQ(PNG_detect(nullptr, signature, 7), 0);
    uint32_t format = 0;
    EXPECT_EQ(PX_fltr_detect_mem(signature, 9, &format), 0);
    EXPECT_EQ(format, FMT_PNG);
    int32_t position = -1;
    fltrm_filter* f = fltrm_filter_find(FLTRM_KIND_FORMAT, FMT_PNG, &position);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->info, PNG_info);
    EXPECT_EQ(f->priority, 960);
    EXPECT_EQ(f->capabilities, 19u);
    EXPECT_EQ(f->control_size, sizeof(PngControlBlock));
    EXPECT_NE(f->read, nullptr);
    EXPECT_NE(f->headerread, nullptr);
    EXPECT_STREQ(f->long_name, "Portable Network Graphics");
}

TEST_F(PngFilter, ControlsByName) {
    PngControlBlock block{};
    ASSERT_EQ(PNG_info(FMT_PNG, FLTRM_Q_CTRL_DEFAULTS, &block, sizeof(block), nullptr, 0), 0);
    EXPECT_EQ(block.comp_level, 6u);
    EXPECT_EQ(block.keep_alpha, 1);
    // 42 differs from the default 6, so the reads below can tell the block's value from the
    // default.
    fltrm_ctrl_set_params set{&block, "COMP_LEVEL", 42, 4};
    ASSERT_EQ(PNG_info(FMT_PNG, FLTRM_Q_CTRL_SET, &set, sizeof(set), nullptr, 0), 0);
    EXPECT_EQ(block.comp_level, 42u);
    set = {&block, "KEEP_ALPHA", 0, 4};
    ASSERT_EQ(PNG_info(FMT_PNG, FLTRM_Q_CTRL_SET, &set, sizeof(set), nullptr, 0), 0);
    struct get_case {
        const char* name;
        int64_t defaults;
        uint64_t type;
        uint32_t value;
    };
    // With defaults at 1 the answer is the static default, with 0 the block's own value:
    // COMP_LEVEL gives 6, then 42.
    const get_case cases[] = {{"KEEP_ALPHA", 1, 10, 1}, {"COMP_LEVEL", 1, 6, 6},  {"KEEP_ALPHA", 0, 10, 0},
                              {"COMP_LEVEL", 0, 6, 42}, {"STRIP_COUNT", 0, 5, 0}, {"BUFFER_SIZE", 0, 8, 0}};
    for (const get_case& c : cases) {
        fltrm_ctrl_get_params get{&block, c.name, c.defaults};
        fltrm_ctrl_get_answer answer{};
        ASSERT_EQ(PNG_info(FMT_PNG, FLTRM_Q_CTRL_GET, &get, sizeof(get), &answer, sizeof(answer)), 0) << c.name;
        EXPECT_EQ(answer.type, c.type) << c.name;
        EXPECT_EQ(answer.size, 4u);
        uint32_t v = 0;
        std::memcpy(&v, answer.value, 4);
        EXPECT_EQ(v, c.value) << c.name << " " << c.defaults;
    }
    // Names match by exact case; a miss returns -512 and leaves one error record whose text is the
    // name asked for.
    fltrm_ctrl_get_params wrong_case{&block, "comp_level", 0};
    fltrm_ctrl_get_answer answer{};
    EXPECT_EQ(PNG_info(FMT_PNG, FLTRM_Q_CTRL_GET, &wrong_case, sizeof(wrong_case), &answer, sizeof(answer)), -512);
    const auto r = io_test::records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text, "comp_level");
    KR_error_clear();
    // The answer is an 8-byte count followed by 8-byte name pointers in table order, 56 bytes for
    // six controls; the last pointer starts at byte 48.
    uint8_t names[8 + 6 * 8] = {};
    ASSERT_EQ(PNG_info(FMT_PNG, FLTRM_Q_CTRL_NAMES, nullptr, 0, names, sizeof(names)), 0);
    int64_t count = 0;
    std::memcpy(&count, names, 8);
    EXPECT_EQ(count, 6);
    const char* last = nullptr;
    std::memcpy(&last, names + 8 + 5 * 8, 8);
    EXPECT_STREQ(last, "SAVE_INDEXED_GRAY_AS_GRAY");
    EXPECT_EQ(PNG_info(FMT_PNG, 77, nullptr, 0, nullptr, 0), -1005);
}

TEST_F(PngFilter, CompressionsForAnImage) {
    struct layout_case {
        int32_t colorspace;
        int64_t channels, depth;
        int32_t count;
    };
    // The 2-bit layout is the one expected to have no compression, as its bits per pixel are not
    // among those image_codes accepts.
    const layout_case cases[] = {{9, 4, 8, 1}, {3, 1, 2, 0}, {0x101, 4, 8, 1}, {1, 3, 16, 1}, {2, 1, 1, 1}};
    for (const layout_case& c : cases) {
        PXDIB* info = nullptr;
        ASSERT_EQ(DIB_info_create_equal_channels(&info, 4, 4, c.colorspace, c.channels, c.depth), 0);
        int32_t count = -1;
        ASSERT_EQ(PNG_info(FMT_PNG, FLTRM_Q_DIB_COMPRESSION_COUNT, info, 0, &count, 4), 0);
        EXPECT_EQ(count, c.count) << c.colorspace << " " << c.depth;
        // Filled with -1 so that a count of 0 can be seen to leave the first code unwritten.
        int32_t codes[2] = {-1, -1};
        ASSERT_EQ(PNG_info(FMT_PNG, FLTRM_Q_DIB_COMPRESSIONS, info, 0, codes, 8), 0);
        EXPECT_EQ(codes[0], c.count ? FLTR_COMPRESSION_DEFLATE : -1) << c.colorspace;
        DIB_info_delete(info);
    }
}

}  // namespace
