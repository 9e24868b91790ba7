// Data sets built in memory: nesting by levels, tag order among siblings, replacement, padding,
// removal with content, navigation and search, value access, copies, the pixel attribute cache,
// and what an operation leaves behind when memory runs out or a length does not fit.
#include "dataset.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "med_testing.h"
#include "tagutils.h"

namespace {

using namespace med;
using med_test::Bound;
using med_test::recorded;

constexpr uint32_t SQ_A = 0x00081115;  // Referenced Series Sequence
constexpr uint32_t SQ_B = 0x00081140;  // Referenced Image Sequence
constexpr uint32_t ITEM = DCM_TAG_ITEM;
constexpr uint32_t ID = DCM_TAG_ITEM_DELIMITATION;
constexpr uint32_t SD = DCM_TAG_SEQUENCE_DELIMITATION;

struct row {
    uint32_t tag;
    uint16_t level;
    bool operator==(const row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const row& r) {
    char text[32];
    std::snprintf(text, sizeof(text), "(%04X,%04X)@%u", r.tag >> 16, r.tag & 0xFFFF, r.level);
    return os << text;
}

std::vector<row> rows_of(const ElemList& list) {
    std::vector<row> out;
    for (uint32_t i = 0; i < list.count; ++i) out.push_back({list.entries[i].tag, list.entries[i].level});
    return out;
}

// Every entry with its value bytes, to tell a list left as it was.
std::vector<std::string> dump_of(const ElemList& list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.count; ++i) {
        const DCM_DE& e = list.entries[i];
        const uint8_t* v = DCM_DE_value(e);
        out.push_back(std::to_string(e.tag) + "/" + std::to_string(e.vr) + "/" + std::to_string(e.length) + "/" +
                      std::to_string(e.level) + "/" + std::to_string(e.vm) + "/" +
                      (v ? std::string(reinterpret_cast<const char*>(v), e.length) : std::string("-")));
    }
    return out;
}

void put(ElemList* list, uint32_t tag, uint16_t vr, const std::string& value = "") {
    ASSERT_EQ(DCM_list_insert_value(list, tag, vr, value.empty() ? nullptr : value.data(),
                                    static_cast<uint32_t>(value.size())),
              0);
}

std::string string_of(ElemList* list, uint8_t separator = '\\') {
    char text[256];
    DCM_list_curr_data_get_string(list, 0, -1, separator, text, sizeof(text));
    return text;
}

class DataSet : public Bound {
protected:
    void SetUp() override {
        Bound::SetUp();
        ds = DCM_DS_new();
        ASSERT_NE(ds, nullptr);
        list = &ds->main;
    }
    void TearDown() override {
        DCM_DS_free(ds);
        Bound::TearDown();
    }
    DCM_DS* ds = nullptr;
    ElemList* list = nullptr;
};

TEST_F(DataSet, NewRecord) {
    EXPECT_EQ(ds->signature, DCM_DS_SIGNATURE);
    EXPECT_NE(ds->mem_tag, 0u);
    EXPECT_EQ(ds->padding_display, 64);
    EXPECT_EQ(ds->photometric, 2u);
    EXPECT_EQ(ds->frames, 0u);
    EXPECT_EQ(ds->main.capacity, 25u);
    EXPECT_EQ(ds->file_meta.capacity, 25u);
    EXPECT_EQ(ds->main.mem_tag, ds->mem_tag);
    int32_t empty = 0;
    iMED_DCM_DS_is_empty(ds, &empty);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(DCM_DS_list_get(ds, 2), nullptr);  // no file meta information yet
    EXPECT_EQ(DCM_DS_list_get(ds, 1), &ds->main);
}

TEST_F(DataSet, SequencesAndItemsNestByLevel) {
    put(list, SQ_A, DCM_VR_SQ);
    EXPECT_EQ(rows_of(*list), (std::vector<row>{{SQ_A, 0}, {SD, 1}}));
    EXPECT_EQ(list->current, 1u);
    put(list, ITEM, DCM_VR_NONE);
    EXPECT_EQ(rows_of(*list), (std::vector<row>{{SQ_A, 0}, {ITEM, 1}, {ID, 2}, {SD, 1}}));
    EXPECT_EQ(list->current, 2u);
    // Inside the item, in tag order whatever the order of insertion.
    put(list, 0x00100010, DCM_VR_PN, "Doe^J");
    put(list, 0x00080020, DCM_VR_DA, "20240102");
    // A sequence inside the item, with an item of its own.
    put(list, SQ_B, DCM_VR_SQ);
    put(list, ITEM, DCM_VR_NONE);
    put(list, 0x00081155, DCM_VR_UI, "1.2.3");
    put(list, 0x00081150, DCM_VR_UI, "1.2.840.10008.5.1.4.1.1.2");
    put(list, ID, DCM_VR_NONE);  // out of the inner item
    put(list, SD, DCM_VR_NONE);  // out of the inner sequence
    put(list, 0x00200013, DCM_VR_IS, "7");
    put(list, ID, DCM_VR_NONE);  // out of the outer item
    put(list, ITEM, DCM_VR_NONE);
    put(list, 0x00080018, DCM_VR_UI, "9.8");
    put(list, ID, DCM_VR_NONE);
    put(list, SD, DCM_VR_NONE);  // out of the outer sequence: the current index is past the end
    EXPECT_EQ(list->current, list->count);
    put(list, 0x00100020, DCM_VR_LO, "ID1");   // after the sequence
    put(list, 0x00080016, DCM_VR_UI, "1.2");   // before it
    put(list, 0x00280000, DCM_VR_UL, "abcd");  // a group length is never stored
    const std::vector<row> expected = {
        {0x00080016, 0}, {SQ_A, 0},       {ITEM, 1},       {0x00080020, 2}, {SQ_B, 2},       {ITEM, 3},
        {0x00081150, 4}, {0x00081155, 4}, {ID, 4},         {SD, 3},         {0x00100010, 2}, {0x00200013, 2},
        {ID, 2},         {ITEM, 1},       {0x00080018, 2}, {ID, 2},         {SD, 1},         {0x00100020, 0},
    };
    EXPECT_EQ(rows_of(*list), expected);
    uint32_t count = 0;
    uint16_t deepest = 0;
    iMED_DCM_DS_info_get(ds, &count, &deepest);
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(deepest, 4);
    // Delimiters carry no VR, length or VM.
    for (const DCM_DE* e = list->entries; e < list->entries + list->count; ++e) {
        if (!DCM_DE_is_delimiter(*e)) continue;
        EXPECT_EQ(e->vr, DCM_VR_NONE);
        EXPECT_EQ(e->length, 0u);
        EXPECT_EQ(e->vm, 0);
    }
    EXPECT_TRUE(med_test::error_codes().empty());
}

// Every VR stores its value, padded to even length, and counts its values.
TEST_F(DataSet, EveryVrStoresAndCountsItsValue) {
    struct vr_case {
        uint32_t tag;
        uint16_t vr;
        std::string value;
        std::string stored;
        int32_t vm;
    };
    const std::string long_text(17, 'x');
    const vr_case cases[] = {
        {0x00020016, DCM_VR_AE, "STORE", "STORE ", 1},
        {0x00101010, DCM_VR_AS, "042Y", "042Y", 1},
        {0x00209165, DCM_VR_AT, std::string("\x10\x00\x28\x00\x11\x00\x28\x00", 8), "", 2},
        {0x00080060, DCM_VR_CS, "ABC", "ABC ", 1},
        {0x00080020, DCM_VR_DA, "20240102", "20240102", 1},
        {0x00280030, DCM_VR_DS, "0.5\\0.25", "0.5\\0.25", 2},
        {0x0008002A, DCM_VR_DT, "20240102123000", "20240102123000", 1},
        {0x00189087, DCM_VR_FD, std::string("\0\0\0\0\0\0\xF8\x3F", 8), "", 1},
        {0x00186028, DCM_VR_FL, std::string("\0\0\xC0\x3F\0\0\x20\x40", 8), "", 2},
        {0x00200013, DCM_VR_IS, "12", "12", 1},
        {0x00100020, DCM_VR_LO, "A\\B\\C", "A\\B\\C ", 3},
        {0x00204000, DCM_VR_LT, "a\\b", "a\\b ", 1},
        {0x00420011, DCM_VR_OB, std::string("\x01\x02\x03", 3), std::string("\x01\x02\x03\x00", 4), 1},
        {0x00640009, DCM_VR_OF, std::string(8, '\x01'), "", 1},
        {0x00283006, DCM_VR_OW, std::string(6, '\x02'), "", 1},
        {0x00100010, DCM_VR_PN, "Doe^Jane", "Doe^Jane", 1},
        {0x00080050, DCM_VR_SH, "A1", "A1", 1},
        {0x00186020, DCM_VR_SL, std::string("\xFF\xFF\xFF\xFF", 4), "", 1},
        {0x00189219, DCM_VR_SS, std::string("\x01\x00\x02\x00\x03\x00", 6), "", 3},
        {0x00081030, DCM_VR_LO, long_text, long_text + " ", 1},  // own buffer, padded
        {0x00324000, DCM_VR_LT, "", "", 0},
        {0x00080030, DCM_VR_TM, "123000", "123000", 1},
        {0x00080018, DCM_VR_UI, "1.2.3", std::string("1.2.3\0", 6), 1},
        {0x00081160, DCM_VR_IS, "1\\2\\3", "1\\2\\3 ", 3},
        {0x00080014, DCM_VR_UI, std::string(33, '1'), std::string(33, '1') + std::string(1, '\0'), 1},
        {0x00280010, DCM_VR_US, std::string("\x00\x02", 2), "", 1},
        {0x00091001, DCM_VR_UN, "xyz", "xyz ", 1},
        {0x00400280, DCM_VR_ST, "st", "st", 1},
        {0x00189445, DCM_VR_UT, std::string(20, 'u'), std::string(20, 'u'), 1},
        {0x00100021, DCM_VR_UL, std::string("\x05\x00\x00\x00", 4), "", 1},
    };
    for (const vr_case& c : cases) {
        put(list, c.tag, c.vr, c.value);
        uint32_t tag = 0, length = 0;
        uint16_t vr = 0, level = 9;
        int32_t vm = -1;
        DCM_list_curr_info(list, &tag, &vr, &length, &level, &vm);
        const std::string stored = c.stored.empty() ? c.value : c.stored;
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(vr, c.vr);
        EXPECT_EQ(length, stored.size()) << c.tag;
        EXPECT_EQ(level, 0);
        EXPECT_EQ(vm, c.vm) << c.tag;
        std::vector<char> back(stored.size() + 4, '#');
        uint32_t copied = 0;
        DCM_list_curr_data_get(list, back.data(), static_cast<uint32_t>(back.size()), &copied);
        EXPECT_EQ(copied, stored.size());
        EXPECT_EQ(std::string(back.data(), copied), stored) << c.tag;
        EXPECT_EQ(back[copied], 0) << "the destination is zero-filled";
        const DCM_DE& e = list->entries[list->current];
        if (e.length > DCM_INLINE_VALUE) {
            // Own buffers keep two zero bytes after the value.
            EXPECT_EQ(e.value.buffer[e.length], 0);
            EXPECT_EQ(e.value.buffer[e.length + 1], 0);
        }
    }
    // Siblings stay in ascending tag order.
    for (uint32_t i = 1; i < list->count; ++i) EXPECT_LT(list->entries[i - 1].tag, list->entries[i].tag);
    EXPECT_TRUE(med_test::error_codes().empty());
}

// Elements inserted in any order, at the top and inside the items of a sequence, end up sorted
// among their siblings, each sibling run closed by its delimiter, and a long run in stream order
// is placed in time (the quick placement after the last sibling must agree with the search).
TEST_F(DataSet, SiblingsStaySortedWhateverTheInsertionOrder) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    std::vector<uint32_t> tags;
    for (int i = 0; i < 300; ++i) tags.push_back(0x00100000u | ((next() >> 8) % 0x4000 + 1));
    ASSERT_EQ(DCM_list_insert(list, 0x00081115u, DCM_VR_SQ, DCM_UNDEFINED_LENGTH, nullptr, 1, false), 0);
    for (int item = 0; item < 3; ++item) {
        ASSERT_EQ(DCM_list_insert(list, DCM_TAG_ITEM, DCM_VR_NONE, DCM_UNDEFINED_LENGTH, nullptr, 1, false), 0);
        for (std::size_t i = static_cast<std::size_t>(item); i < tags.size(); i += 3)
            ASSERT_EQ(DCM_list_insert(list, tags[i], DCM_VR_US, 2, "\1\0", 1, true), 0);
        ASSERT_EQ(DCM_list_insert(list, DCM_TAG_ITEM_DELIMITATION, DCM_VR_NONE, 0, nullptr, 1, false), 0);
    }
    ASSERT_EQ(DCM_list_insert(list, DCM_TAG_SEQUENCE_DELIMITATION, DCM_VR_NONE, 0, nullptr, 1, false), 0);
    for (uint32_t t : tags) ASSERT_EQ(DCM_list_insert(list, t, DCM_VR_US, 2, "\2\0", 1, true), 0);
    for (uint32_t t = 0x00200001u; t < 0x00200001u + 20000; ++t)
        ASSERT_EQ(DCM_list_insert(list, t, DCM_VR_US, 2, "\3\0", 1, true), 0);
    // The last sibling again: replaced, not doubled.
    ASSERT_EQ(DCM_list_insert(list, 0x00200001u + 19999, DCM_VR_US, 2, "\4\0", 1, true), 0);
    // Every sibling run ascending (equal tags only for items), delimiters last.
    std::vector<uint32_t> last_at_level(8, 0);
    std::vector<int> items_at_level(8, 0);
    for (uint32_t i = 0; i < list->count; ++i) {
        const DCM_DE& e = list->entries[i];
        ASSERT_LT(e.level, 8);
        if (e.tag == DCM_TAG_ITEM) ++items_at_level[e.level];
        if (i > 0 && list->entries[i - 1].level < e.level) last_at_level[e.level] = 0;  // a new run
        if (e.tag == DCM_TAG_ITEM)
            EXPECT_LE(last_at_level[e.level], e.tag) << i;
        else
            EXPECT_LT(last_at_level[e.level], e.tag) << i;
        last_at_level[e.level] = e.tag;
    }
    EXPECT_EQ(items_at_level[1], 3);
    std::vector<uint32_t> distinct(tags);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    uint32_t top = 0;
    for (uint32_t i = 0; i < list->count; ++i) top += list->entries[i].level == 0 ? 1 : 0;
    EXPECT_EQ(top, 1 + distinct.size() + 20000);
}

TEST_F(DataSet, ReplaceOrKeepBoth) {
    put(list, 0x00100010, DCM_VR_PN, "One");
    put(list, 0x00100010, DCM_VR_PN, "Second value that is long");
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(string_of(list), "Second value that is long ");
    // Without replacement (as a stream is read) the duplicate follows the first.
    ASSERT_EQ(DCM_list_insert(list, 0x00100010, DCM_VR_PN, 4, "Dupe", 1, false), 0);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->current, 1u);
    EXPECT_EQ(string_of(list), "Dupe");
    // A sequence replaced by a sequence keeps its items; the next item goes after them.
    put(list, SQ_A, DCM_VR_SQ);
    put(list, ITEM, DCM_VR_NONE);
    put(list, 0x00080018, DCM_VR_UI, "1.1");
    put(list, ID, DCM_VR_NONE);
    put(list, SD, DCM_VR_NONE);
    DCM_list_move_index(list, 0);
    put(list, SQ_A, DCM_VR_SQ);
    put(list, ITEM, DCM_VR_NONE);
    EXPECT_EQ(rows_of(*list), (std::vector<row>{{SQ_A, 0},
                                                {ITEM, 1},
                                                {0x00080018, 2},
                                                {ID, 2},
                                                {ITEM, 1},
                                                {ID, 2},
                                                {SD, 1},
                                                {0x00100010, 0},
                                                {0x00100010, 0}}));
    // A value in place of the sequence takes it with its content.
    DCM_list_move_index(list, 0);
    put(list, SQ_A, DCM_VR_UN, "ab");
    EXPECT_EQ(rows_of(*list), (std::vector<row>{{SQ_A, 0}, {0x00100010, 0}, {0x00100010, 0}}));
    EXPECT_TRUE(med_test::error_codes().empty());
}

TEST_F(DataSet, RemovalTakesTheContent) {
    put(list, 0x00080016, DCM_VR_UI, "1.2");
    put(list, SQ_A, DCM_VR_SQ);
    put(list, ITEM, DCM_VR_NONE);
    put(list, 0x00081150, DCM_VR_UI, std::string(40, '7'));
    put(list, ID, DCM_VR_NONE);
    put(list, SD, DCM_VR_NONE);
    put(list, 0x00100010, DCM_VR_PN, "Doe");
    ASSERT_EQ(list->count, 7u);
    // A delimiter is refused.
    DCM_list_move_index(list, 4);
    EXPECT_EQ(DCM_list_remove_current(list), 1);
    EXPECT_EQ(list->count, 7u);
    // The item alone, with its elements and delimiter.
    DCM_list_move_index(list, 2);
    EXPECT_EQ(DCM_list_remove_current(list), 0);
    EXPECT_EQ(rows_of(*list), (std::vector<row>{{0x00080016, 0}, {SQ_A, 0}, {SD, 1}, {0x00100010, 0}}));
    EXPECT_EQ(list->current, 2u);
    // The sequence with its delimiter; the index stays on what followed.
    DCM_list_move_index(list, 1);
    int32_t removed = 0;
    iMED_DCM_DS_curr_remove(ds, &removed);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(rows_of(*list), (std::vector<row>{{0x00080016, 0}, {0x00100010, 0}}));
    EXPECT_EQ(list->current, 1u);
    // The last entry: the index falls back to the new last one.
    EXPECT_EQ(DCM_list_remove_current(list), 0);
    EXPECT_EQ(list->current, 0u);
    EXPECT_EQ(DCM_list_remove_current(list), 0);
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(DCM_list_remove_current(list), 0);  // an empty list
    EXPECT_TRUE(med_test::error_codes().empty());
}

class Navigation : public DataSet {
protected:
    void SetUp() override {
        DataSet::SetUp();
        // 0 (0008,0016) 0 | 1 SQ_A 0 | 2 ITEM 1 | 3 (0008,0018) 2 | 4 (0010,0010) 2 | 5 ID 2 |
        // 6 ITEM 1 | 7 ID 2 | 8 SD 1 | 9 (0010,0020) 0
        put(list, 0x00080016, DCM_VR_UI, "1.2");
        put(list, SQ_A, DCM_VR_SQ);
        put(list, ITEM, DCM_VR_NONE);
        put(list, 0x00080018, DCM_VR_UI, "1.3");
        put(list, 0x00100010, DCM_VR_PN, "Doe");
        put(list, ID, DCM_VR_NONE);
        put(list, ITEM, DCM_VR_NONE);
        put(list, ID, DCM_VR_NONE);
        put(list, SD, DCM_VR_NONE);
        put(list, 0x00100020, DCM_VR_LO, "ID");
        ASSERT_EQ(list->count, 10u);
    }
    uint32_t at(uint32_t index) {
        list->current = index;
        return index;
    }
};

TEST_F(Navigation, Moves) {
    uint32_t tag = 0;
    int32_t remaining = 0;
    at(1);
    DCM_list_move_descend(list, &tag, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(list->current, 2u);
    EXPECT_EQ(tag, ITEM);
    at(0);
    DCM_list_move_descend(list, nullptr, nullptr, nullptr, nullptr, nullptr);  // no content
    EXPECT_EQ(list->current, 0u);
    at(4);
    DCM_list_move_ascend(list, &tag, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(list->current, 2u);
    DCM_list_move_ascend(list, &tag, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(list->current, 1u);
    DCM_list_move_ascend(list, &tag, nullptr, nullptr, nullptr, nullptr);  // level 0 stays
    EXPECT_EQ(list->current, 1u);
    at(4);
    DCM_list_move_first(list, 2, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(list->current, 3u);
    DCM_list_move_first(list, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(list->current, 0u);
    at(3);
    DCM_list_move_last(list, 2, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(list->current, 5u);
    DCM_list_move_last(list, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(list->current, 9u);
    // Siblings: from the first item to the second, then none.
    at(2);
    DCM_list_move_next(list, 2, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);
    EXPECT_EQ(list->current, 6u);
    EXPECT_EQ(remaining, 1);  // the sequence's delimiter is a sibling too
    at(4);
    DCM_list_move_next(list, 2, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);
    EXPECT_EQ(list->current, 5u);
    EXPECT_EQ(remaining, 0);
    DCM_list_move_next(list, 2, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);  // last sibling
    EXPECT_EQ(list->current, 5u);
    EXPECT_EQ(remaining, -1);
    at(8);
    DCM_list_move_next(list, 1, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);
    EXPECT_EQ(list->current, 9u);
    EXPECT_EQ(remaining, 0);
    DCM_list_move_next(list, 1, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);
    EXPECT_EQ(remaining, -1);
    at(9);
    DCM_list_move_prev(list, 2, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);
    EXPECT_EQ(list->current, 1u);
    EXPECT_EQ(remaining, 1);
    at(3);
    DCM_list_move_prev(list, 2, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);
    EXPECT_EQ(remaining, -1);
    EXPECT_EQ(list->current, 3u);
    at(0);
    DCM_list_move_prev(list, 1, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);
    EXPECT_EQ(remaining, -1);
    at(5);
    DCM_list_move_prev(list, 1, &tag, nullptr, nullptr, nullptr, nullptr, &remaining);
    EXPECT_EQ(list->current, 4u);
    EXPECT_EQ(remaining, 4);
    // An index out of range is clamped first.
    at(40);
    DCM_list_move_first(list, 2, &tag, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(list->current, 0u);
    EXPECT_TRUE(med_test::error_codes().empty());
    EXPECT_NE(DCM_list_move_index(list, 10), 0);
    EXPECT_EQ(list->current, 10u);
    EXPECT_TRUE(recorded(22035));
}

TEST_F(Navigation, Find) {
    int32_t found = 0;
    uint16_t level = 0;
    at(0);
    DCM_list_find(list, 1, 0x00100010, nullptr, nullptr, nullptr, &level, nullptr, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(list->current, 4u);
    EXPECT_EQ(level, 2);
    at(0);
    DCM_list_find(list, 2, 0x00100010, nullptr, nullptr, nullptr, nullptr, nullptr, &found);  // not at level 0
    EXPECT_EQ(found, 0);
    EXPECT_EQ(list->current, 9u);  // on the last candidate
    at(3);
    DCM_list_find(list, 2, 0x00100020, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(list->current, 5u);
    iMED_DCM_DS_move_find_first(ds, 1, 0x0010, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(list->current, 4u);
    EXPECT_EQ(DCM_DS_in_private_sequence(ds), 0);
}

TEST_F(DataSet, ValueItemsAndChanges) {
    put(list, 0x00080008, DCM_VR_CS, "A\\B\\C");
    char text[16];
    uint32_t copied = 0;
    DCM_list_curr_data_item_get(list, 1, text, sizeof(text), &copied);
    EXPECT_STREQ(text, "B");
    EXPECT_EQ(copied, 2u);
    DCM_list_curr_data_item_get(list, 3, text, sizeof(text), &copied);  // n = VM: empty
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(med_test::error_codes().empty());
    DCM_list_curr_data_item_get(list, 4, text, sizeof(text), &copied);
    EXPECT_TRUE(recorded(-1));
    KR_error_clear();
    // Item changes: in the middle, and one past the last (a new item).
    DCM_list_curr_data_item_set(list, 1, "XY", 2);
    EXPECT_EQ(string_of(list), "A\\XY\\C");
    DCM_list_curr_data_item_set(list, 3, "D", 1);
    EXPECT_EQ(string_of(list), "A\\XY\\C\\D");
    EXPECT_EQ(list->entries[list->current].vm, 4);
    // Binary items.
    const uint16_t us[] = {1, 2, 3};
    put(list, 0x00280010, DCM_VR_US, std::string(reinterpret_cast<const char*>(us), 6));
    uint16_t one = 0;
    DCM_list_curr_data_item_get(list, 2, &one, sizeof(one), &copied);
    EXPECT_EQ(one, 3);
    EXPECT_EQ(copied, 2u);
    const uint16_t nine = 9;
    DCM_list_curr_data_item_set(list, 1, &nine, 2);
    EXPECT_EQ(string_of(list), "1\\9\\3");
    EXPECT_TRUE(med_test::error_codes().empty());
    DCM_list_curr_data_item_get(list, 3, &one, 1, &copied);  // destination smaller than a value
    EXPECT_TRUE(recorded(-1));
    KR_error_clear();
    // A whole new value, and the refusals.
    DCM_list_curr_data_set(list, "\x05\x00", 2);
    EXPECT_EQ(string_of(list), "5");
    EXPECT_EQ(list->entries[list->current].vm, 1);
    put(list, 0x7FE00010, DCM_VR_OW, std::string(40, '\x01'));
    const std::vector<std::string> before = dump_of(*list);
    DCM_list_curr_data_set(list, "ab", 2);
    EXPECT_TRUE(recorded(-1));
    EXPECT_EQ(dump_of(*list), before);
    KR_error_clear();
    DCM_list_curr_data_set(list, nullptr, 2);
    EXPECT_TRUE(recorded(-3330));
}

TEST_F(DataSet, PixelAttributeCache) {
    const int16_t sixteen = 16, twelve = 12, eleven = 11, one = 1, padding = -2000;
    iMED_DCM_DS_DE_insert(ds, 0x00280100, DCM_VR_US, &sixteen, 2);
    iMED_DCM_DS_DE_insert(ds, 0x00280101, DCM_VR_US, &twelve, 2);
    iMED_DCM_DS_DE_insert(ds, 0x00280102, DCM_VR_US, &eleven, 2);
    iMED_DCM_DS_DE_insert(ds, 0x00280002, DCM_VR_US, &one, 2);
    iMED_DCM_DS_DE_insert(ds, 0x00280120, DCM_VR_SS, &padding, 2);
    iMED_DCM_DS_DE_insert(ds, 0x00280004, DCM_VR_CS, "MONOCHROME1 ", 12);
    int16_t a = 0, s = 0, h = 0, n = 0;
    DCM_DS_bits_get(ds, &a, &s, &h, &n);
    EXPECT_EQ(a, 16);
    EXPECT_EQ(s, 12);
    EXPECT_EQ(h, 11);
    EXPECT_EQ(n, 1);
    uint32_t enabled = 0;
    int32_t value = 0;
    DCM_DS_padding_get(ds, &enabled, &value, nullptr);
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(value, -2000);
    EXPECT_EQ(DCM_DS_photometric_get(ds), 1u);
    iMED_DCM_DS_curr_data_set(ds, "RGB ", 4);
    EXPECT_EQ(DCM_DS_photometric_get(ds), 4u);
    iMED_DCM_DS_curr_data_set(ds, "GREEN ", 6);
    EXPECT_EQ(DCM_DS_photometric_get(ds), 0u);
    // Group 0002 goes to the file meta list.
    iMED_DCM_DS_DE_insert(ds, 0x00020010, DCM_VR_UI, "1.2.840.10008.1.2.1", 19);
    EXPECT_EQ(ds->file_meta.count, 1u);
    EXPECT_EQ(DCM_DS_list_get(ds, 2), &ds->file_meta);
    EXPECT_EQ(ds->main.count, 6u);
    // A bad record.
    DCM_DS fake = {};
    EXPECT_NE(iMED_DCM_DS_DE_insert(&fake, 0x00100010, DCM_VR_PN, "x", 1), 0);
    EXPECT_TRUE(recorded(22035));
    EXPECT_EQ(DCM_DS_photometric_get(&fake), 0u);
}

// A nested data set with every kind of entry, for the copies below.
void build_nested(ElemList* list) {
    put(list, 0x00080016, DCM_VR_UI, "1.2.840.10008.5.1.4.1.1.7");
    put(list, SQ_A, DCM_VR_SQ);
    put(list, ITEM, DCM_VR_NONE);
    put(list, 0x00081150, DCM_VR_UI, std::string(30, '5'));
    put(list, SQ_B, DCM_VR_SQ);
    put(list, ITEM, DCM_VR_NONE);
    put(list, 0x00081155, DCM_VR_UI, "1.2");
    put(list, ID, DCM_VR_NONE);
    put(list, ITEM, DCM_VR_NONE);
    put(list, ID, DCM_VR_NONE);
    put(list, SD, DCM_VR_NONE);
    put(list, ID, DCM_VR_NONE);
    put(list, SD, DCM_VR_NONE);
    put(list, 0x00100010, DCM_VR_PN, "Doe^John");
    put(list, 0x00280010, DCM_VR_US, std::string("\x00\x02", 2));
}

TEST_F(DataSet, CopiesAreDeepAndKeepTheStructure) {
    build_nested(list);
    const std::vector<std::string> original = dump_of(*list);
    uint8_t* preamble = DCM_DS_preamble_ptr_get(ds);
    ASSERT_NE(preamble, nullptr);
    preamble[5] = 0x55;
    ds->ts_id = 3;
    DCM_DS* copy = DCM_DS_duplicate(ds);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->mem_tag, ds->mem_tag);
    EXPECT_EQ(copy->ts_id, 3u);
    EXPECT_EQ(copy->preamble[5], 0x55);
    EXPECT_EQ(dump_of(copy->main), original);
    // Changing the original leaves the copy alone (no value buffer is shared).
    int32_t found = 0;
    DCM_list_find(list, 1, 0x00081150, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
    ASSERT_EQ(found, 1);
    DCM_list_curr_data_set(list, std::string(30, '6').data(), 30);
    EXPECT_NE(dump_of(*list), original);
    EXPECT_EQ(dump_of(copy->main), original);
    DCM_DS_free(copy);

    // The structured copy into another list rebuilds the same entries.
    ElemList other;
    ASSERT_EQ(DCM_list_create(&other, 0), 0);
    list->current = 0;
    other.current = 0;
    EXPECT_EQ(DCM_list_insert_list(&other, list), 0);
    EXPECT_EQ(dump_of(other), dump_of(*list));
    DCM_list_release(&other);
    EXPECT_TRUE(med_test::error_codes().empty());

    // A misplaced item is refused with its text.
    ASSERT_EQ(DCM_list_create(&other, 0), 0);
    ElemList broken;
    ASSERT_EQ(DCM_list_create(&broken, 0), 0);
    ASSERT_EQ(DCM_list_insert(&broken, ITEM, DCM_VR_NONE, DCM_UNDEFINED_LENGTH, nullptr, 1, false), 0);
    broken.current = 0;
    EXPECT_EQ(DCM_list_insert_list(&other, &broken), 22035);
    EXPECT_TRUE(recorded(22035));
    DCM_list_release(&broken);
    DCM_list_release(&other);
}

TEST_F(DataSet, DeletesKeepOrderAndLevels) {
    build_nested(list);
    // Remove the inner sequence's first item and the top-level PN.
    list->current = 4;
    ASSERT_EQ(list->entries[4].tag, ITEM);
    DCM_list_remove_current(list);
    int32_t found = 0;
    DCM_list_find(list, 1, 0x00100010, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
    ASSERT_EQ(found, 1);
    DCM_list_remove_current(list);
    EXPECT_EQ(rows_of(*list), (std::vector<row>{{0x00080016, 0},
                                                {SQ_A, 0},
                                                {ITEM, 1},
                                                {SQ_B, 2},
                                                {ITEM, 3},
                                                {ID, 4},
                                                {SD, 3},
                                                {0x00081150, 2},
                                                {ID, 2},
                                                {SD, 1},
                                                {0x00280010, 0}}));
}

// Allocation that fails from the n-th call on.
int g_allocations_left = 0;
decltype(p_KR_memm_alloc) g_real_alloc = nullptr;
void* failing_alloc(KR_memm_tag tag, uint64_t size, const char* file, int32_t line) {
    if (g_allocations_left-- <= 0) return nullptr;
    return g_real_alloc(tag, size, file, line);
}

// Nesting stops where a delimiter's level would no longer fit.
TEST_F(DataSet, NestingDeeperThanLevelsHoldIsRefused) {
    put(list, 0x00100010, DCM_VR_PN, "Doe");
    list->entries[0].level = 0xFFFF;  // as if reached through 65,535 sequences and items
    const std::vector<std::string> before = dump_of(*list);
    EXPECT_EQ(DCM_list_insert_value(list, SQ_A, DCM_VR_SQ, nullptr, 0), -1);
    EXPECT_EQ(DCM_list_insert_value(list, ITEM, DCM_VR_NONE, nullptr, 0), -1);
    EXPECT_TRUE(recorded(-1));
    EXPECT_EQ(dump_of(*list), before);
    list->entries[0].level = 0xFFFE;
    KR_error_clear();
    put(list, SQ_A, DCM_VR_SQ);
    EXPECT_EQ(list->entries[list->current].level, 0xFFFF);
}

// A sequence needs two entries: one free slot is not room enough.
TEST_F(DataSet, GrowsForASequenceAndItsDelimiter) {
    for (uint32_t i = 0; i < 24; ++i) put(list, 0x00090010 + i, DCM_VR_LO, "v");
    ASSERT_EQ(list->capacity - list->count, 1u);
    put(list, 0x7FE00000 | 0x1000, DCM_VR_SQ);
    EXPECT_EQ(list->count, 26u);
    EXPECT_GE(list->capacity, list->count);
    EXPECT_EQ(list->entries[24].tag, 0x7FE01000u);
    EXPECT_EQ(list->entries[25].tag, SD);
}

TEST_F(DataSet, WithoutMemoryTheListIsLeftAsItWas) {
    for (uint32_t i = 0; i < 25; ++i) put(list, 0x00090010 + i, DCM_VR_LO, std::string(20, 'a' + i % 26));
    ASSERT_EQ(list->count, list->capacity);  // full: the next insert must grow the array
    const std::vector<std::string> before = dump_of(*list);
    g_real_alloc = p_KR_memm_alloc;
    p_KR_memm_alloc = failing_alloc;
    struct fail_case {
        uint32_t tag;
        uint16_t vr;
        std::string value;
        int allowed;  // allocations that succeed first
    };
    const fail_case cases[] = {
        {SQ_A, DCM_VR_SQ, "", 0},                          // a sequence and its delimiter
        {0x00100010, DCM_VR_PN, "Doe", 0},                 // the grown array
        {0x00100010, DCM_VR_PN, std::string(40, 'x'), 1},  // the array grows, its value buffer fails
        {0x00090010, DCM_VR_LO, std::string(40, 'r'), 0},  // a replacement's buffer
    };
    for (const fail_case& c : cases) {
        KR_error_clear();
        g_allocations_left = c.allowed;
        EXPECT_EQ(DCM_list_insert_value(list, c.tag, c.vr, c.value.empty() ? nullptr : c.value.data(),
                                        static_cast<uint32_t>(c.value.size())),
                  -1000)
            << c.tag;
        EXPECT_TRUE(recorded(-1000)) << c.tag;
        EXPECT_EQ(dump_of(*list), before) << c.tag;
    }
    // A value change that cannot get its buffer keeps the old value.
    KR_error_clear();
    g_allocations_left = 0;
    list->current = 3;
    DCM_list_curr_data_set(list, std::string(50, 'z').data(), 50);
    EXPECT_TRUE(recorded(-1000));
    EXPECT_EQ(dump_of(*list), before);
    p_KR_memm_alloc = g_real_alloc;
    KR_error_clear();
}

TEST_F(DataSet, LengthsAreCheckedBeforeAnyCopy) {
    put(list, 0x00100010, DCM_VR_PN, std::string(20, 'p'));
    const std::vector<std::string> before = dump_of(*list);
    // A combined length past what a value can hold: refused before anything is read or copied
    // (the value pointer is never touched).
    static const char one_byte = 'x';
    DCM_list_append_value(list, 0xFFFFFFF0u, &one_byte, 1, true);
    EXPECT_TRUE(recorded(22036));
    EXPECT_EQ(dump_of(*list), before);
    KR_error_clear();
    // A stored length of 0xFFFFFFFF is undefined: no value is kept for it.
    ASSERT_EQ(DCM_list_insert(list, 0x00100020, DCM_VR_LO, DCM_UNDEFINED_LENGTH, &one_byte, 1, true), 0);
    EXPECT_EQ(DCM_DE_value(list->entries[list->current]), nullptr);
    // Appending within range works and counts the values.
    list->current = 0;
    DCM_list_append_value(list, 4, "\\abc", 1, true);
    EXPECT_TRUE(med_test::error_codes().empty());
    EXPECT_EQ(string_of(list), std::string(20, 'p') + "\\abc");
    EXPECT_EQ(list->entries[list->current].vm, 2);
    // A read of an item past the stored value is refused.
    const uint16_t us[] = {1, 2};
    put(list, 0x00280010, DCM_VR_US, std::string(reinterpret_cast<const char*>(us), 4));
    uint16_t out = 0;
    DCM_list_curr_data_item_get(list, 0x80000001u, &out, 2, nullptr);
    EXPECT_TRUE(recorded(-1));
}

}  // namespace
