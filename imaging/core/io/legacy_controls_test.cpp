// Numbered image controls against filters that keep named controls: each test filter takes the
// place of a built-in entry (BMP, EPS, JFIF, TGA, TIFF) and stores what it is given by name.
#include "legacy_controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fltrm_manager.h"
#include "io_testing.h"

namespace {

using io_test::records;

// The stored controls: named slots of up to 64 bytes.
struct slot {
    // An empty name marks a free slot, so a zeroed table is an empty one. Names are copied with at
    // most 31 characters, and the zeroed last byte ends them.
    char name[32];
    uint8_t bytes[64];
    // Bytes in use: 8 for a number, the given length cut to 64 for a text.
    uint64_t size;
};
struct table_controls {
    slot slots[24];
};

// Controls whose value is the address of text. The set query must copy from that address instead
// of storing the number itself.
bool is_text(const char* name) {
    return !std::strcmp(name, "DOCUMENT_NAME") || !std::strcmp(name, "DATETIME") || !std::strcmp(name, "TYPE_FACE");
}

// The BMP filter knows only two of its controls, the others every name.
bool knows(uint32_t format, const char* name) {
    return format != 2 || !std::strcmp(name, "TYPE") || !std::strcmp(name, "B16_GRAY_SCANTYPE");
}

// Looks through the whole table for the name before it claims a free slot, so setting a control
// twice overwrites its slot and uses no second one. Without create, an absent name gives null.
slot* find_slot(table_controls* c, const char* name, bool create) {
    for (slot& s : c->slots) {
        if (!std::strcmp(s.name, name)) return &s;
    }
    if (!create) return nullptr;
    for (slot& s : c->slots) {
        if (!s.name[0]) {
            std::strncpy(s.name, name, sizeof(s.name) - 1);
            return &s;
        }
    }
    return nullptr;
}

// An info function receives no user data, so its format number is built in at compile time: one
// instantiation for each entry replaced.
template <uint32_t Format>
int32_t table_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(Format, out, out_size);
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text("TABLE", out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("Control table", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text("tbl", out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(1, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(0, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(0, out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(sizeof(table_controls), out, out_size);
        // Zeroing empties every name, which frees all slots.
        case FLTRM_Q_CTRL_DEFAULTS: std::memset(params, 0, sizeof(table_controls)); return 0;
        case FLTRM_Q_CTRL_RELEASE: return 0;
        case FLTRM_Q_CTRL_GET: {
            auto* p = static_cast<fltrm_ctrl_get_params*>(params);
            if (!knows(Format, p->name)) return KR_FAIL_TEXT(-512, 0, 0, p->name);
            // Static because the answer hands out a pointer to the bytes, which is read after this
            // call has returned.
            static const slot kZero{};
            const slot* s = find_slot(static_cast<table_controls*>(p->controls), p->name, false);
            // A control never set, or one asked for with a non-zero selector, reads as 8 zero
            // bytes instead of failing.
            if (!s || p->selector) s = &kZero;
            *static_cast<fltrm_ctrl_get_answer*>(out) = {1, s == &kZero ? 8 : s->size, s->bytes};
            return 0;
        }
        case FLTRM_Q_CTRL_SET: {
            auto* p = static_cast<fltrm_ctrl_set_params*>(params);
            if (!knows(Format, p->name)) return KR_FAIL_TEXT(-512, 0, 0, p->name);
            slot* s = find_slot(static_cast<table_controls*>(p->controls), p->name, true);
            if (is_text(p->name)) {
                s->size = std::min<uint64_t>(p->size, sizeof(s->bytes));
                std::memcpy(s->bytes, reinterpret_cast<const void*>(static_cast<uintptr_t>(p->value)), s->size);
            } else {
                s->size = 8;
                // The full 64-bit value is kept. The 4-byte reads in stored() see its low half, so
                // a sign-extended 0xFFFF comes back as -1.
                std::memcpy(s->bytes, &p->value, 8);
            }
            return 0;
        }
        default:
            // Queries for the filter's functions succeed without writing to out.
            if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) return 0;
            return fltrm_answer_unknown(query);
    }
}

// Runs parallel to kInfos: SetUp unregisters the format at index i and registers the info function
// at the same index, so both lists must change together.
constexpr uint32_t kFormats[] = {2, 10, 21, 39, 40};
constexpr fltrm_info_fn kInfos[] = {table_info<2>, table_info<10>, table_info<21>, table_info<39>, table_info<40>};

// Finds a built-in by asking each one for its format number; null when none answers with it.
fltrm_info_fn builtin_for(uint32_t format) {
    for (int32_t i = 0; i < fltrm_builtin_count(); ++i) {
        uint32_t f = 0;
        if (fltrm_builtin_info(i)(0, FLTRM_Q_FORMAT_ID, nullptr, 0, &f, 4) == 0 && f == format) {
            return fltrm_builtin_info(i);
        }
    }
    return nullptr;
}

class LegacyControls : public io_test::io_fixture {
protected:
    void SetUp() override {
        io_fixture::SetUp();
        for (std::size_t i = 0; i < std::size(kFormats); ++i) {
            // The built-in leaves first, so its number is free when the test filter registers
            // under it.
            ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, kFormats[i]);
            ASSERT_EQ(ORb_fltrm_filter_register(kInfos[i]), 0);
        }
    }
    void TearDown() override {
        for (uint32_t format : kFormats) {
            // The test filter must go before the built-in can take its number back.
            ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, format);
            if (fltrm_info_fn builtin = builtin_for(format)) ORb_fltrm_filter_register(builtin);
        }
        io_fixture::TearDown();
    }

    // Reads by name, not through the numbered call, so a wrong identifier mapping can't hide
    // behind a matching set and get.
    static int32_t stored(uint32_t format, const char* name) {
        int32_t v = 0;
        EXPECT_EQ(ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, format, name, 0, nullptr, nullptr, &v, 4), 0) << name;
        return v;
    }
};

TEST_F(LegacyControls, IdentifiersReachTheirFiltersControls) {
    const struct {
        uint32_t id;
        uint32_t format;
        const char* name;
        uint64_t value;
        int32_t stored;
    } cases[] = {
        {277, 21, "QUALITY", 85, 85},           // 1 << 8 | 21
        {2581, 21, "SCAN_INFO_COUNT", 100, 0},  // above 99 becomes 0
        {2581, 21, "SCAN_INFO_COUNT", 99, 99}, {2837, 21, "LOAD_SCANS", 250, 0},
        {2344, 40, "PHOTOMETRIC", 0xFFFF, -1},  // sign-extended 16 bits
        {1026, 2, "B16_GRAY_SCANTYPE", 3, 3},  {266, 10, "SAVE_PREVIEW", 1, 1},
        {1319, 39, "CONV_TO_16", 1, 1},        {3880, 40, "NUMBER_OF_STRIPS", 12, 12},
    };
    // Cases run in order on the same stored controls: 2581 first leaves 0, then its second case
    // overwrites that with 99.
    for (const auto& c : cases) {
        EXPECT_EQ(iPX_image_control_set(c.id, c.value), 0) << c.id;
        EXPECT_EQ(stored(c.format, c.name), c.stored) << c.id;
    }
    int32_t out = 0;
    EXPECT_EQ(iPX_image_control_get(1026, &out), 0);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(iPX_image_control_get(1319, &out), 0);
    EXPECT_EQ(out, 1);

    // 16-bit entries hand out two bytes and leave the rest of the buffer alone.
    uint8_t word[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(iPX_image_control_get(2344, word), 0);
    EXPECT_EQ(word[0], 0xFF);
    EXPECT_EQ(word[1], 0xFF);
    EXPECT_EQ(word[2], 0xAA);

    // Texts travel by address and come back cut to the control's width.
    EXPECT_EQ(iPX_image_control_set(3112, reinterpret_cast<uintptr_t>("2024:01:02 03:04:05 and more")), 0);
    char datetime[32];
    // The fill shows where writing stops: byte 20 must still be 'x'.
    std::memset(datetime, 'x', sizeof(datetime));
    EXPECT_EQ(iPX_image_control_get(3112, datetime), 0);
    // The 19 characters of date and time and the space after them fill all 20 bytes, leaving no
    // terminator, hence the explicit length.
    EXPECT_EQ(std::string(datetime, 20), "2024:01:02 03:04:05 ");
    EXPECT_EQ(datetime[20], 'x');
    EXPECT_EQ(iPX_image_control_set(3112, 0), 1);  // no text
}

// Identifier 1320 is 5 << 8 | 40. Its one value is stored as a WRITE_CONFIG and NUMBER_OF_STRIPS
// pair, and reading it turns the pair back into 1 or 0.
TEST_F(LegacyControls, SingleStripSwitchSpansTwoTiffControls) {
    int32_t single = -1;
    ASSERT_EQ(iPX_image_control_set(1320, 1), 0);
    EXPECT_EQ(stored(40, "WRITE_CONFIG"), 0);
    EXPECT_EQ(stored(40, "NUMBER_OF_STRIPS"), 1);
    ASSERT_EQ(iPX_image_control_get(1320, &single), 0);
    EXPECT_EQ(single, 1);

    ASSERT_EQ(iPX_image_control_set(1320, 0), 0);
    EXPECT_EQ(stored(40, "WRITE_CONFIG"), 1);
    EXPECT_EQ(stored(40, "NUMBER_OF_STRIPS"), 65536);
    ASSERT_EQ(iPX_image_control_get(1320, &single), 0);
    EXPECT_EQ(single, 0);
}

TEST_F(LegacyControls, FailuresNameTheIdentifier) {
    // Code and first value of each record, in the order records() returns them.
    auto codes = [] {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const auto& r : records()) out.emplace_back(r.code, r.value1);
        return out;
    };
    using pairs = std::vector<std::pair<int64_t, int64_t>>;

    // A recognisable pattern, checked further down to show that failed reads leave the buffer
    // alone.
    int32_t out = 0x5A5A5A5A;
    EXPECT_EQ(iPX_image_control_set(0x7777, 1), 2);  // unknown: two records
    EXPECT_EQ(codes(), (pairs{{-600, 0x7777}, {-1, 0x7777}}));
    // The calls return the number of errors on the stack, so records left here would add to the
    // next count.
    KR_error_clear();
    EXPECT_EQ(iPX_image_control_get(0x7777, &out), 2);
    KR_error_clear();

    // Known identifiers that do nothing: one record.
    for (uint32_t id : {41000u, 41256u}) {
        EXPECT_EQ(iPX_image_control_set(id, 1), 1) << id;
        EXPECT_EQ(codes(), (pairs{{-1, id}}));
        KR_error_clear();
    }
    EXPECT_EQ(iPX_image_control_get(2837, &out), 1);  // LOAD_SCANS cannot be read
    EXPECT_EQ(codes(), (pairs{{-1, 2837}}));
    EXPECT_EQ(out, 0x5A5A5A5A);
    KR_error_clear();

    // A control the filter does not know: its own record and ours.
    EXPECT_EQ(iPX_image_control_set(514, 1), 2);  // BMP UPSIDE_DOWN
    EXPECT_EQ(codes(), (pairs{{-512, 0}, {-512, 514}}));
    KR_error_clear();

    // A filter that is not in the list (the PDF component is not attached).
    EXPECT_EQ(iPX_image_control_set(28728, 1), 1);
    EXPECT_EQ(codes(), (pairs{{-510, 28728}}));
    KR_error_clear();
    // The filter is still absent, yet the code is now -3330 and not -510: the null buffer is
    // reported ahead of the missing filter.
    EXPECT_EQ(iPX_image_control_get(28728, nullptr), 1);
    EXPECT_EQ(codes(), (pairs{{-3330, 28728}}));
}

}  // namespace
