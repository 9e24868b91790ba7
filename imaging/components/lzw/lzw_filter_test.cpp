// The component's two filters as the filter manager sees them once the component is attached:
// identity, slots, compressions and controls, one row per filter; and the core's own list, which
// holds no entry for either format whether the component is there or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "lzw_testing.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"

namespace {

using namespace lzw_test;

struct control {
    const char* name;
    uint64_t type;
    uint32_t size;
};

struct filter_row {
    uint32_t format;
    const char* short_name;
    const char* long_name;
    const char* extensions;
    uint32_t capabilities;
    int32_t priority;
    int32_t detect_on;
    const char* slots;  // letters of the operations answered: D H R W C
    uint32_t control_size;
    std::vector<uint8_t> defaults;
    std::vector<control> controls;
    const char* unknown_text;  // the record's text for an unknown control; nullptr: the name asked for
    std::vector<int32_t> depths_written;
};

const filter_row kRows[] = {
    {FMT_GIF,
     "GIF",
     "GIF",
     "*.gif",
     31,
     980,
     1,
     "DHRWC",
     12,
     {89, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{"VERSION", 5, 4}, {"INTERLACE", 10, 4}},
     "GIF",
     {1, 4, 8}},
    {FMT_LZW,
     "LZW",
     "LZW",
     "*.raw",
     2,
     980,
     0,
     "R",
     32,
     std::vector<uint8_t>(32, 0),
     {{"WIDTH", 12, 8}, {"HEIGHT", 12, 8}, {"BITS_PER_PIXEL", 6, 4}, {"FILL_ORDER", 5, 4}, {"ALIGNMENT", 6, 4}},
     nullptr,
     {}},
};

std::string text(fltrm_info_fn f, int32_t query, int32_t size = 128) {
    std::vector<char> buffer(static_cast<size_t>(size) + 8, 'x');
    EXPECT_EQ(f(0, query, nullptr, 0, buffer.data(), size), 0) << query;
    return buffer.data();
}

uint32_t number(fltrm_info_fn f, int32_t query) {
    uint32_t value = 0xdeadbeef;
    EXPECT_EQ(f(0, query, nullptr, 0, &value, 4), 0) << query;
    return value;
}

void* slot(fltrm_info_fn f, int32_t query) {
    void* fn = reinterpret_cast<void*>(1);
    EXPECT_EQ(f(0, query, nullptr, 0, &fn, 8), 0) << query;
    return fn;
}

std::string last_record_text() {
    char text[128] = {};
    int64_t code = 0;
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, text, sizeof(text));
    return text;
}

TEST(LzwFilters, TheCoreListHasNoEntryForTheComponentFormats) {
    for (int32_t i = 0; i < fltrm_builtin_count(); ++i) {
        uint32_t format = 0;
        ASSERT_EQ(fltrm_builtin_info(i)(0, FLTRM_Q_FORMAT_ID, nullptr, 0, &format, 4), 0);
        EXPECT_NE(format, FMT_GIF);
        EXPECT_NE(format, FMT_LZW);
    }
}

TEST(LzwFilters, EveryFilterAnswersFromItsRow) {
    KR_error_clear();
    ASSERT_EQ(attach_component(), 0);
    for (const filter_row& r : kRows) {
        SCOPED_TRACE(r.short_name);
        const fltrm_filter* filter = fltrm_filter_find(FLTRM_KIND_FORMAT, r.format, nullptr);
        ASSERT_NE(filter, nullptr);
        const fltrm_info_fn f = filter->info;
        ASSERT_NE(f, nullptr);

        EXPECT_EQ(text(f, FLTRM_Q_SHORT_NAME), r.short_name);
        EXPECT_EQ(text(f, FLTRM_Q_LONG_NAME), r.long_name);
        EXPECT_EQ(text(f, FLTRM_Q_EXTENSIONS), r.extensions);
        EXPECT_EQ(text(f, FLTRM_Q_EXTENSIONS, 3), std::string(r.extensions).substr(0, 2));  // cut to fit
        EXPECT_EQ(number(f, FLTRM_Q_CAPABILITIES), r.capabilities);
        EXPECT_EQ(number(f, FLTRM_Q_FORMAT_ID), r.format);
        EXPECT_EQ(static_cast<int32_t>(number(f, FLTRM_Q_PRIORITY)), r.priority);
        EXPECT_EQ(static_cast<int32_t>(number(f, FLTRM_Q_DETECT_ON)), r.detect_on);
        EXPECT_EQ(filter->priority, r.priority);
        EXPECT_EQ(filter->detect_on, r.detect_on);

        const struct {
            int32_t query;
            char letter;
        } kSlots[] = {{FLTRM_Q_DETECT_FN, 'D'},     {FLTRM_Q_HEADERREAD_FN, 'H'}, {FLTRM_Q_READ_FN, 'R'},
                      {FLTRM_Q_WRITE_FN, 'W'},      {FLTRM_Q_PAGECOUNT_FN, 'C'},  {FLTRM_Q_TILECOUNT_FN, 'T'},
                      {FLTRM_Q_STATE_FREE_FN, 'F'}, {FLTRM_Q_PAGEDELETE_FN, 'X'}, {FLTRM_Q_PAGESWAP_FN, 'S'},
                      {FLTRM_Q_THUMBNAIL_FN, 'N'},  {FLTRM_Q_METADUPDATE_FN, 'M'}};
        for (const auto& s : kSlots) {
            EXPECT_EQ(slot(f, s.query) != nullptr, std::strchr(r.slots, s.letter) != nullptr) << s.letter;
        }

        // Every save writes LZW; an image or page description only at the depths the format holds.
        EXPECT_EQ(number(f, FLTRM_Q_SAVE_COMPRESSION_COUNT), 1u);
        EXPECT_EQ(number(f, FLTRM_Q_SAVE_COMPRESSIONS), static_cast<uint32_t>(FLTR_COMPRESSION_LZW));
        for (int32_t depth : {1, 4, 8, 24}) {
            PXDIB* dib = nullptr;
            ASSERT_EQ(DIB_info_create_cnvt_res(&dib, 4, 4, depth, 0, nullptr), 0);
            const bool writes =
                std::find(r.depths_written.begin(), r.depths_written.end(), depth) != r.depths_written.end();
            uint32_t count = 7;
            EXPECT_EQ(f(0, FLTRM_Q_DIB_COMPRESSION_COUNT, dib, 0, &count, 4), 0);
            EXPECT_EQ(count, writes ? 1u : 0u) << depth;
            int32_t code = -1;
            EXPECT_EQ(f(0, FLTRM_Q_DIB_COMPRESSIONS, dib, 0, &code, 4), 0);
            EXPECT_EQ(code, writes ? FLTR_COMPRESSION_LZW : -1) << depth;
            DIB_info_delete(dib);
        }
        uint32_t none = 7;
        EXPECT_EQ(f(0, FLTRM_Q_IMAGE_COMPRESSION_COUNT, nullptr, 0, &none, 4), 0);
        EXPECT_EQ(none, 0u);

        // Controls: the block, its defaults, the listed names, get and set by name.
        EXPECT_EQ(number(f, FLTRM_Q_CTRL_SIZE), r.control_size);
        std::vector<uint8_t> block(r.control_size, 0xee);
        EXPECT_EQ(f(0, FLTRM_Q_CTRL_DEFAULTS, block.data(), r.control_size, nullptr, 0), 0);
        EXPECT_EQ(block, r.defaults);
        uint8_t names[8 + 8 * 8] = {};
        ASSERT_EQ(f(0, FLTRM_Q_CTRL_NAMES, nullptr, 0, names, sizeof(names)), 0);
        int64_t listed = 0;
        std::memcpy(&listed, names, 8);
        ASSERT_EQ(listed, static_cast<int64_t>(r.controls.size()));
        for (size_t i = 0; i < r.controls.size(); ++i) {
            const control& c = r.controls[i];
            const char* name = nullptr;
            std::memcpy(&name, names + 8 + 8 * i, 8);
            EXPECT_STREQ(name, c.name);
            fltrm_ctrl_set_params set{block.data(), c.name, 0x0102030405060708ull, c.size};
            ASSERT_EQ(f(0, FLTRM_Q_CTRL_SET, &set, sizeof(set), nullptr, 0), 0) << c.name;
            fltrm_ctrl_get_params get{block.data(), c.name, 0};
            fltrm_ctrl_get_answer answer{};
            ASSERT_EQ(f(0, FLTRM_Q_CTRL_GET, &get, sizeof(get), &answer, sizeof(answer)), 0) << c.name;
            EXPECT_EQ(answer.type, c.type) << c.name;
            EXPECT_EQ(answer.size, c.size) << c.name;
            uint64_t value = 0;
            std::memcpy(&value, answer.value, c.size);
            EXPECT_EQ(value, c.size == 8 ? 0x0102030405060708ull : 0x05060708ull) << c.name;
            // A selector asks for the defaults, whatever block is given.
            fltrm_ctrl_get_params defaults{block.data(), c.name, 1};
            ASSERT_EQ(f(0, FLTRM_Q_CTRL_GET, &defaults, sizeof(defaults), &answer, sizeof(answer)), 0);
            const auto* at = static_cast<const uint8_t*>(answer.value);
            EXPECT_TRUE(at < block.data() || at >= block.data() + block.size()) << c.name;
        }
        EXPECT_EQ(f(0, FLTRM_Q_CTRL_RELEASE, block.data(), r.control_size, nullptr, 0), 0);

        // Refusals: an unknown control (-512, with the filter's text), a short answer buffer and an
        // unknown query (-1005).
        KR_error_clear();
        fltrm_ctrl_get_params unknown{block.data(), "NO_SUCH_CONTROL", 0};
        fltrm_ctrl_get_answer answer{};
        EXPECT_EQ(f(0, FLTRM_Q_CTRL_GET, &unknown, sizeof(unknown), &answer, sizeof(answer)), -512);
        EXPECT_EQ(last_record_text(), r.unknown_text ? r.unknown_text : "NO_SUCH_CONTROL");
        KR_error_clear();
        fltrm_ctrl_set_params unknown_set{block.data(), "no_such_control", 1, 4};
        EXPECT_EQ(f(0, FLTRM_Q_CTRL_SET, &unknown_set, sizeof(unknown_set), nullptr, 0), -512);
        EXPECT_EQ(last_record_text(), r.unknown_text ? r.unknown_text : "no_such_control");
        KR_error_clear();
        uint16_t small = 0;
        EXPECT_EQ(f(0, FLTRM_Q_CAPABILITIES, nullptr, 0, &small, 2), -1005);
        EXPECT_EQ(f(0, FLTRM_Q_READ_FN, nullptr, 0, &small, 2), -1005);
        EXPECT_EQ(f(0, 77, nullptr, 0, nullptr, 0), -1005);
        KR_error_clear();
    }
}

}  // namespace
