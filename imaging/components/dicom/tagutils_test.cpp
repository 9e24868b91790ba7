// The VR table, tag lookups with the user tag store, value counts, values as text, and the UID,
// transfer-syntax and photometric lookups.
#include "tagutils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "med_testing.h"

namespace {

using namespace med;
using med_test::Bound;

// Fixture that gives each test its own empty user tag store, so a tag added by one test cannot
// answer a lookup in the next. The VR, UID, transfer-syntax and photometric tests run on it too,
// though they add no user tags.
class TagUtils : public Bound {
protected:
    // A failed assertion here keeps the test body from running, so no body starts without a store.
    void SetUp() override {
        Bound::SetUp();
        ASSERT_EQ(dcm_tag_utils_init(), 1);
    }
    // Runs even when SetUp failed. The result of done is not checked, since it is 0 when there is
    // no store to free.
    void TearDown() override {
        dcm_tag_utils_done();
        Bound::TearDown();
    }
};

// One expected lookup: found is the return value, the rest are the outputs. A miss still fills the
// outputs, with the fallback values.
struct tag_answer {
    uint32_t tag;
    int32_t found;
    uint16_t vr;
    int16_t vm;
    uint16_t flags;
    const char* name;
};

TEST_F(TagUtils, DictionaryAnswers) {
    // The misses come in two kinds: 0009 is an odd group, so its tag is reported as private, while
    // 0008, 6000 and 5000 are even and give unknown. Flags 2 with VR 999 shows that a retired row
    // may have no VR and still count as found.
    const tag_answer cases[] = {
        {0x00100010, 1, DCM_VR_PN, 1, 3, "Patient's Name"},
        {0x00000000, 1, DCM_VR_UL, 1, 3, "Command Group Length"},
        {0x00020000, 1, DCM_VR_UL, 1, 3, "File Meta Information Group Length"},
        {0x00020010, 1, DCM_VR_UI, 1, 3, "Transfer Syntax UID"},
        {0x00280106, 1, DCM_VR_US, 1, 3, "Smallest Image Pixel Value"},
        {0x7FE00010, 1, DCM_VR_OW, 1, 3, "Pixel Data"},
        {0xFFFAFFFA, 1, DCM_VR_SQ, 1, 3, "Digital Signatures Sequence"},
        {0xFFFCFFFC, 1, DCM_VR_OB, 1, 3, "Data Set Trailing Padding"},
        {0xFFFEE000, 1, DCM_VR_NONE, 1, 3, "Item"},
        {0xFFFEE00D, 1, DCM_VR_NONE, 1, 3, "Item Delimitation Item"},
        {0xFFFEE0DD, 1, DCM_VR_NONE, 1, 3, "Sequence Delimitation Item"},
        {0x00189445, 1, DCM_VR_NONE, 1, 2, "(RET)"},
        {0x00080000, 1, DCM_VR_UL, 1, 2, "Group 0008 Length (RET)"},
        {0x00280030, 1, DCM_VR_DS, 2, 3, "Pixel Spacing"},
        {0x00080008, 1, DCM_VR_CS, 0, 3, "Image Type"},
        {0x00090010, 0, DCM_VR_NONE, 1, 0, "**private**"},
        {0x0008FFFF, 0, DCM_VR_NONE, 1, 0, "**unknown**"},
        {0x60000010, 0, DCM_VR_NONE, 1, 0, "**unknown**"},  // overlays (60xx) have no rows
        {0x50000005, 0, DCM_VR_NONE, 1, 0, "**unknown**"},  // nor curves (50xx)
    };
    for (const tag_answer& c : cases) {
        uint16_t vr = 0, flags = 0;
        int16_t vm = 0;
        // No row expects the name "x" or VR 0 (AE), so a lookup that leaves these outputs
        // unwritten fails.
        char name[256] = "x";
        EXPECT_EQ(MED_DCM_util_tag_info_get(c.tag, &vr, &vm, &flags, name), c.found) << std::hex << c.tag;
        EXPECT_EQ(vr, c.vr) << std::hex << c.tag;
        EXPECT_EQ(vm, c.vm) << std::hex << c.tag;
        EXPECT_EQ(flags, c.flags) << std::hex << c.tag;
        EXPECT_STREQ(name, c.name) << std::hex << c.tag;
    }
    // Every output may be null.
    EXPECT_EQ(MED_DCM_util_tag_info_get(0x00100010, nullptr, nullptr, nullptr, nullptr), 1);
    // The row count includes the end marker. Tag 0 cannot identify the marker, because the real
    // entry 0000,0000 (Command Group Length) has it too; its flags of 0 do.
    const dcm_dictionary_row& end = dcm_tag_dictionary[dcm_tag_dictionary_rows - 1];
    EXPECT_EQ(end.tag, 0u);
    EXPECT_EQ(end.vr, DCM_VR_NONE);
    EXPECT_EQ(end.flags, 0u);
    EXPECT_STREQ(end.name, " Marker - End of Tag Info List");
}

TEST_F(TagUtils, UserTagsComeFirstAndGoWithFree) {
    char name[256];
    uint16_t vr = 0;
    // This tag is also in the dictionary, as UI "SOP Instance UID". Getting LO and "Mine" back
    // below proves that the store is searched first.
    ASSERT_EQ(MED_DCM_util_tag_info_add(0x00080018, DCM_VR_LO, 1, 3, "Mine"), 1);
    ASSERT_EQ(MED_DCM_util_tag_info_add(0x00090010, DCM_VR_LO, 1, 3, "First try"), 1);
    ASSERT_EQ(MED_DCM_util_tag_info_add(0x00090010, DCM_VR_SH, 2, 3, "Second"), 1);  // replaces
    // 300 characters are accepted, not refused; the name is cut so that it and its terminating
    // zero fit the 256 bytes a caller must provide.
    ASSERT_EQ(MED_DCM_util_tag_info_add(0x00011000, DCM_VR_US, 1, 3, std::string(300, 'n').c_str()), 1);
    EXPECT_EQ(MED_DCM_util_tag_info_get(0x00080018, &vr, nullptr, nullptr, name), 1);
    EXPECT_EQ(vr, DCM_VR_LO);
    EXPECT_STREQ(name, "Mine");
    int16_t vm = 0;
    EXPECT_EQ(MED_DCM_util_tag_info_get(0x00090010, &vr, &vm, nullptr, name), 1);
    EXPECT_EQ(vr, DCM_VR_SH);
    EXPECT_EQ(vm, 2);
    EXPECT_STREQ(name, "Second");
    EXPECT_EQ(MED_DCM_util_tag_info_get(0x00011000, nullptr, nullptr, nullptr, name), 1);
    EXPECT_EQ(std::strlen(name), 255u);  // names are kept to 255 characters
    // Free empties the store but leaves it in place. The tag that hid a dictionary row shows that
    // row again, and the private tag is a miss.
    EXPECT_EQ(MED_DCM_util_tag_info_free(), 1);
    EXPECT_EQ(MED_DCM_util_tag_info_get(0x00080018, &vr, nullptr, nullptr, name), 1);
    EXPECT_EQ(vr, DCM_VR_UI);
    EXPECT_STREQ(name, "SOP Instance UID");
    EXPECT_EQ(MED_DCM_util_tag_info_get(0x00090010, nullptr, nullptr, nullptr, name), 0);
    // Neither replacing an entry, cutting a long name nor missing a private tag counts as an
    // error.
    EXPECT_TRUE(med_test::error_codes().empty());
}

// The store is shared by every thread: adds and lookups from several at once lose nothing.
TEST_F(TagUtils, UserTagsFromSeveralThreads) {
    // Thread t takes the numbers i * 4 + t, so the four threads interleave and together cover 0 to
    // 799 once each. For i = 1 and t = 2 the number is 6 and the tag 0x0009100C. Neighbouring tags
    // thus come from different threads, which mixes their adds.
    constexpr uint32_t kThreads = 4, kTags = 200;
    std::vector<std::thread> threads;
    std::atomic<int> misses{0};
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &misses] {
            for (uint32_t i = 0; i < kTags; ++i) {
                const uint32_t tag = 0x00091000u + (i * kThreads + t) * 2;
                // The tag is part of the name, so a lookup that returns another thread's entry is
                // noticed.
                const std::string name = "user " + std::to_string(tag);
                if (MED_DCM_util_tag_info_add(tag, DCM_VR_LO, 1, 3, name.c_str()) != 1) ++misses;
                char back[256];
                // Reads the entry back while the other threads may still be adding, so lookups and
                // adds overlap.
                if (MED_DCM_util_tag_info_get(tag, nullptr, nullptr, nullptr, back) != 1 || name != back) ++misses;
            }
        });
    }
    // The threads must be joined before misses is read for the verdict, and before the vector
    // destroys them: destroying a joinable std::thread ends the program.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(misses.load(), 0);
    // Second pass over the same 800 tags, now from one thread. It finds entries that were there
    // when their own thread looked but were lost or overwritten by a later add.
    for (uint32_t n = 0; n < kThreads * kTags; ++n) {
        char back[256];
        ASSERT_EQ(MED_DCM_util_tag_info_get(0x00091000u + n * 2, nullptr, nullptr, nullptr, back), 1);
        EXPECT_EQ(std::string(back), "user " + std::to_string(0x00091000u + n * 2));
    }
}

TEST_F(TagUtils, WithoutTheStoreUserTagsReportAnInternalError) {
    // The first done frees the store and returns 1; the second finds none and returns 0. The calls
    // that follow therefore run without a store.
    ASSERT_EQ(dcm_tag_utils_done(), 1);
    EXPECT_EQ(dcm_tag_utils_done(), 0);
    char name[256];
    EXPECT_EQ(MED_DCM_util_tag_info_add(0x00080018, DCM_VR_LO, 1, 3, "Mine"), 0);
    EXPECT_EQ(MED_DCM_util_tag_info_free(), 0);
    // The lookup still answers from the dictionary.
    EXPECT_EQ(MED_DCM_util_tag_info_get(0x00080018, nullptr, nullptr, nullptr, name), 1);
    EXPECT_STREQ(name, "SOP Instance UID");
    // Comparing the whole list pins the number of errors as well as the code: one report more or
    // less from the calls above fails the test.
    EXPECT_EQ(med_test::error_codes(), (std::vector<int64_t>{-1005, -1005, -1005}));
    KR_error_clear();
    // Puts a store back so that TearDown has one to free.
    ASSERT_EQ(dcm_tag_utils_init(), 1);
}

TEST_F(TagUtils, VrTable) {
    struct vr_case {
        const char* code;
        uint16_t id;
        int16_t max_length, kind;
        int32_t flag, text;
    };
    // The kind column holds the length kinds: US is fixed (1) at 2 bytes, LT variable (0) up to
    // 10240, and OB unlimited (4) with a maximum of 0, which here means no limit. An unknown or
    // empty code gets the values of the end row, id 999.
    const vr_case cases[] = {
        {"OB", 12, 0, 4, 0, 0},
        {"AE", 0, 16, 0, 1, 1},
        {"LT", 11, 10240, 0, 1, 1},
        {"SQ", 18, 0, 3, 1, 0},
        {"UT", 26, 0, 4, 0, 1},
        {"OF", 13, 0, 4, 0, 0},
        {"US", 24, 2, 1, 0, 0},
        {"XX", 999, 0, 3, 1, 0},
        {"", 999, 0, 3, 1, 0},
        // The later binary VRs, with their own ids.
        {"OD", 27, 0, 4, 0, 0},
        {"OL", 28, 0, 4, 0, 0},
        {"OV", 29, 0, 4, 0, 0},
        {"SV", 30, 8, 1, 1, 0},
        {"UV", 31, 8, 1, 0, 0},
    };
    for (const vr_case& c : cases) {
        // The start values appear in no expected row, so an output left unwritten is noticed.
        int16_t max_length = -7, kind = -7;
        int32_t flag = -7, text = -7;
        uint16_t id = 7;
        // The return value is an error count, and an unknown code is not an error: "XX" also gives
        // 0. Callers have to look at the id to see a miss.
        EXPECT_EQ(MED_DCM_util_VR_info_string(c.code, &max_length, &kind, &flag, &text, &id), 0);
        EXPECT_EQ(id, c.id) << c.code;
        EXPECT_EQ(max_length, c.max_length) << c.code;
        EXPECT_EQ(kind, c.kind) << c.code;
        EXPECT_EQ(flag, c.flag) << c.code;
        EXPECT_EQ(text, c.text) << c.code;
        // The end row's own code is "--", so the way back from id 999 would not give the text that
        // was searched.
        if (c.id == 999) continue;
        // Three bytes hold the two letters and a terminating zero. The table's code field has
        // four, so copying the whole field would overrun this buffer.
        char code[3] = "zz";
        EXPECT_EQ(MED_DCM_util_VR_info_mode(static_cast<int16_t>(c.id), code, &max_length, &kind, &flag, &text), 0);
        EXPECT_STREQ(code, c.code);
    }
    char code[3];
    // 500 is no VR's id, so the end row answers. The call also shows that the outputs after the
    // code may be null.
    MED_DCM_util_VR_info_mode(500, code, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(code, "--");
    // OF is stored after UT, the later VRs after it; the end row is last.
    EXPECT_EQ(dcm_vr_table[26].id, DCM_VR_OF);
    EXPECT_EQ(dcm_vr_table[dcm_vr_table_rows - 2].id, DCM_VR_UV);
    EXPECT_EQ(dcm_vr_table[dcm_vr_table_rows - 1].id, DCM_VR_NONE);
}

TEST_F(TagUtils, ItemTypes) {
    struct item_case {
        uint16_t vr;
        int32_t type, size;
    };
    // Text VRs give size 0 because their values vary in length. SQ, the id 999 and OD (27) give
    // type 0 as well as size 0. AT shares its type and size with UL, one 32-bit number.
    const item_case cases[] = {
        {DCM_VR_DS, 16, 0}, {DCM_VR_UT, 16, 0}, {DCM_VR_AT, 8, 4}, {DCM_VR_UL, 8, 4}, {DCM_VR_OF, 17, 4},
        {DCM_VR_FD, 14, 8}, {DCM_VR_UN, 2, 1},  {DCM_VR_OW, 4, 2}, {DCM_VR_SL, 7, 4}, {DCM_VR_SS, 3, 2},
        {DCM_VR_SQ, 0, 0},  {999, 0, 0},        {27, 0, 0},
    };
    for (const item_case& c : cases) {
        int32_t type = -1, size = -1;
        DCM_util_VR_item_type_get(c.vr, &type, &size);
        EXPECT_EQ(type, c.type) << c.vr;
        EXPECT_EQ(size, c.size) << c.vr;
    }
}

TEST_F(TagUtils, ValueCounts) {
    struct count_case {
        std::string data;
        uint16_t vr;
        int32_t count, remainder;
    };
    // Text values number one more than their backslashes, so a lone backslash makes two empty
    // values, but empty text makes none. Binary counts divide by the value size: 7 bytes of US
    // give 3 values and 1 byte over. LT ignores backslashes and counts as one value, while OB is
    // one value even when empty.
    const count_case cases[] = {
        {"", DCM_VR_DS, 0, 0},
        {"1\\2", DCM_VR_DS, 2, 0},
        {"A\\B\\C ", DCM_VR_CS, 3, 0},
        {"\\", DCM_VR_LO, 2, 0},
        {std::string(7, 'x'), DCM_VR_US, 3, 1},
        {std::string(9, 'x'), DCM_VR_FD, 1, 1},
        {std::string(10, 'x'), DCM_VR_UL, 2, 2},
        {"a\\b", DCM_VR_LT, 1, 0},
        {"", DCM_VR_UT, 0, 0},
        {std::string(6, 'x'), DCM_VR_OF, 1, 2},
        {std::string(5, 'x'), DCM_VR_OW, 1, 1},
        {"", DCM_VR_OB, 1, 0},
        {"xyz", 999, 1, 0},
    };
    for (const count_case& c : cases) {
        int32_t remainder = -1;
        EXPECT_EQ(DCM_util_value_count(reinterpret_cast<const uint8_t*>(c.data.data()),
                                       static_cast<uint32_t>(c.data.size()), c.vr, &remainder),
                  c.count)
            << c.data << " " << c.vr;
        EXPECT_EQ(remainder, c.remainder) << c.data << " " << c.vr;
    }
}

TEST_F(TagUtils, ValuesAsText) {
    struct text_case {
        std::vector<uint8_t> data;
        uint16_t vr;
        uint32_t first;
        int32_t end;
        uint8_t separator;
        const char* text;
        int32_t result;
    };
    // Six bytes with a padding blank and no terminating zero, so the conversion has to stop by the
    // length. The blank is kept in the text.
    const std::vector<uint8_t> abc = {'A', '\\', 'B', '\\', 'C', ' '};
    // Numbers are read low byte first: 34 12 gives 0x1234, and 00 00 C0 3F gives 1.5. AT is one
    // 32-bit number, so 10 00 28 00 is 0x00280010 and prints group first. The range is half open:
    // first 1 and end 3 pick the second and third values. LT has no separate values and ignores
    // first. UN and OF return 0 but still write "Unknown VR".
    const text_case cases[] = {
        {{1, 0, 2, 0, 3, 0, 4, 0}, DCM_VR_US, 0, 4, 0, "1 2 3 4", 1},
        {{0x80, 0x01}, DCM_VR_OB, 0, 2, ',', "0x80,0x01", 1},
        {{0x34, 0x12}, DCM_VR_OW, 0, 1, 0, "0x1234", 1},
        {{0x10, 0x00, 0x28, 0x00}, DCM_VR_AT, 0, 1, 0, "(0028,0010)", 1},
        {{0xFF, 0xFF, 0xFF, 0xFF}, DCM_VR_SL, 0, 1, 0, "-1", 1},
        {{0xFF, 0xFF, 0xFF, 0xFF}, DCM_VR_UL, 0, 1, 0, "4294967295", 1},
        {{0x00, 0x80}, DCM_VR_SS, 0, 1, 0, "-32768", 1},
        {{0, 0, 0xC0, 0x3F}, DCM_VR_FL, 0, 1, 0, "1.5", 1},
        {{1, 0, 2, 0, 3, 0}, DCM_VR_US, 1, 3, '\\', "2\\3", 1},
        {abc, DCM_VR_CS, 1, 3, 0, "B\\C ", 1},
        {abc, DCM_VR_CS, 0xFFFFFFFFu, 3, 0, "A\\B\\C ", 1},
        {abc, DCM_VR_LT, 2, 3, 0, "A\\B\\C ", 1},
        {abc, DCM_VR_CS, 0, 1, 0, "A", 1},
        {{}, DCM_VR_SQ, 0, 0, 0, "** SQ **", 1},
        {{1, 2}, DCM_VR_UN, 0, 1, 0, "Unknown VR", 0},
        {{1, 2, 3, 4}, DCM_VR_OF, 0, 1, 0, "Unknown VR", 0},
        // end beyond the values given: only the whole values inside the length are read.
        {{1, 0, 2, 0, 3}, DCM_VR_US, 0, 40, 0, "1 2", 1},
    };
    for (const text_case& c : cases) {
        static const uint8_t nothing = 0;  // a non-null pointer for the values of length 0
        // An empty vector may return a null pointer from data(), and null data leaves the text
        // unwritten, so the SQ case needs a real pointer to get its "** SQ **".
        const uint8_t* data = c.data.empty() ? &nothing : c.data.data();
        const uint32_t length = static_cast<uint32_t>(c.data.size());
        char out[64];
        // The filler contains no zero byte, so the terminator must come from the call.
        std::memset(out, '#', sizeof(out));
        EXPECT_EQ(MED_DCM_util_data_to_string(data, c.vr, length, c.first, c.end, out, sizeof(out), c.separator),
                  c.result);
        EXPECT_STREQ(out, c.text) << c.vr;
    }
    char untouched[4] = "abc";
    // Null data counts as formatted, yet nothing is written, not even a terminator. A caller must
    // set the text beforehand if it may pass null.
    EXPECT_EQ(MED_DCM_util_data_to_string(nullptr, DCM_VR_US, 2, 0, 1, untouched, 4, 0), 1);
    EXPECT_STREQ(untouched, "abc");
}

// Destinations of 0, 1, exactly the text's size and one byte short: always cut and terminated
// inside the destination (the heap buffers let the sanitizer build catch any overrun).
TEST_F(TagUtils, TextIsCutAtTheDestination) {
    struct cut_case {
        std::vector<uint8_t> data;
        uint16_t vr;
        uint32_t first;
        int32_t end;
        std::string full;
    };
    // The calls below pass a backslash as separator, so full has the same form for binary and text
    // values.
    const cut_case cases[] = {
        {{1, 0, 2, 0, 3, 0, 4, 0}, DCM_VR_US, 0, 4, "1\\2\\3\\4"},
        {{0x80, 0x01, 0x02}, DCM_VR_OB, 0, 3, "0x80\\0x01\\0x02"},
        {{0x10, 0x00, 0x28, 0x00, 0x11, 0x00, 0x28, 0x00}, DCM_VR_AT, 0, 2, "(0028,0010)\\(0028,0011)"},
        {{'A', 'B', '\\', 'C', 'D'}, DCM_VR_CS, 0, 2, "AB\\CD"},
        {{'A', 'B', '\\', 'C', 'D'}, DCM_VR_CS, 0xFFFFFFFFu, 2, "AB\\CD"},
        {{'s', 'o', 'm', 'e', ' ', 't', 'e', 'x', 't'}, DCM_VR_LT, 0, 1, "some text"},
    };
    for (const cut_case& c : cases) {
        // Size with the terminating zero: "1\2\3\4" has 7 characters and needs 8 bytes.
        const int32_t exact = static_cast<int32_t>(c.full.size()) + 1;
        // Wide enough first: the whole text.
        {
            std::vector<char> out(64);
            MED_DCM_util_data_to_string(c.data.data(), c.vr, static_cast<uint32_t>(c.data.size()), c.first, c.end,
                                        out.data(), 64, '\\');
            EXPECT_EQ(std::string(out.data()), c.full);
        }
        for (int32_t size : {0, 1, 2, exact - 1, exact}) {
            // One byte more than the call is told about, which also keeps the allocation nonempty
            // for size 0.
            char* out = new char[static_cast<size_t>(size) + 1];
            std::memset(out, '#', static_cast<size_t>(size) + 1);
            MED_DCM_util_data_to_string(c.data.data(), c.vr, static_cast<uint32_t>(c.data.size()), c.first, c.end,
                                        size ? out : nullptr, size, '\\');
            if (size > 0) {
                out[size] = 0;  // past the destination: must still be the filler
                // The zero just set bounds this search. If the call wrote no terminator, n would
                // equal size and the assertion below would fail.
                const size_t n = std::strlen(out);
                ASSERT_LT(n, static_cast<size_t>(size)) << c.full << " size " << size;
                // A cut text has to be a beginning of the full one, but it may stop before the
                // last free byte. Just the exact size demands the whole text.
                EXPECT_EQ(c.full.compare(0, n, out), 0) << c.full << " size " << size << ": " << out;
                if (size == exact) {
                    EXPECT_EQ(std::string(out), c.full);
                }
            }
            delete[] out;
        }
        // The real pointer with size 0 is not written either.
        char guard = '#';
        MED_DCM_util_data_to_string(c.data.data(), c.vr, static_cast<uint32_t>(c.data.size()), c.first, c.end, &guard,
                                    0, '\\');
        EXPECT_EQ(guard, '#');
    }
}

TEST_F(TagUtils, UidRegistry) {
    struct uid_case {
        const char* uid;
        int32_t id;
    };
    // Trailing blanks are ignored, but a blank inside the UID or a dot left at the end makes it
    // unknown. Several UIDs begin with a shorter one, such as 1.2.840.10008.1.2.1.99 (149) and
    // 1.2.840.10008.1.2.1 (3), so matching a prefix would give the wrong id.
    const uid_case cases[] = {
        {"1.2.840.10008.1.2", 2},
        {"1.2.840.10008.1.2.1", 3},
        {"1.2.840.10008.1.2.1  ", 3},
        {"1.2.840.10008.1.2.1.99", 149},
        {"1.2.840.10008.1.2.2", 4},
        {"1.2.840.10008.1.2.4.50", 5},
        {"1.2.840.10008.1.2.4.57", 12},
        {"1.2.840.10008.1.2.4.66", 21},
        {"1.2.840.10008.1.2.4.70", 22},
        {"1.2.840.10008.1.2.4.80", 127},
        {"1.2.840.10008.1.2.4.81", 128},
        {"1.2.840.10008.1.2.4.90", 157},
        {"1.2.840.10008.1.2.4.91", 158},
        {"1.2.840.10008.1.2.4.92", 159},
        {"1.2.840.10008.1.2.4.93", 160},
        {"1.2.840.10008.1.2.4.94", 161},
        {"1.2.840.10008.1.2.4.95", 162},
        {"1.2.840.10008.1.2.4.100", 163},
        {"1.2.840.10008.1.2.4.101", 251},
        {"1.2.840.10008.1.2.5", 522},
        {"1.2.840.10008.1.2.6.1", 523},
        {"1.2.840.10008.1.2.6.2", 168},
        {"1.2.840.10008.5.1.4.1.1.104.1", 185},
        {"1.2.840.10008.1.2.1.", 0},
        {"1.2.840.10008.1.2 .1", 0},
        {"", 0},
    };
    for (const uid_case& c : cases) {
        int32_t id = -1;
        // Room for 15 characters and the zero. The shortest known UID in the cases has 17, so each
        // successful lookup here has its copy cut.
        char copy[16];
        // The id comes back twice, as the return value and through the pointer. A miss sets both
        // to 0 and empties the copy.
        EXPECT_EQ(DCM_util_UID_to_id(c.uid, &id, sizeof(copy), copy), c.id) << c.uid;
        EXPECT_EQ(id, c.id) << c.uid;
        if (c.id == 0) {
            EXPECT_STREQ(copy, "");
        } else {
            std::string uid(c.uid);
            // Removes the padding from the expected text, since the registry's text has none.
            // Without a blank, find gives npos and substr keeps the whole UID.
            uid = uid.substr(0, uid.find(' '));
            EXPECT_EQ(std::string(copy), uid.substr(0, 15));  // cut to the copy's size
            // A UID has at most 64 characters, plus the terminating zero.
            char back[65];
            DCM_util_id_to_UID(c.id, back, sizeof(back));
            EXPECT_EQ(std::string(back), uid);
        }
    }
    char back[65] = "x";
    // No row has id 77. The text is emptied rather than left as it was.
    DCM_util_id_to_UID(77, back, sizeof(back));
    EXPECT_STREQ(back, "");
    // Every row has its own nonzero id.
    std::vector<uint32_t> ids;
    for (size_t i = 0; dcm_uid_registry[i].uid; ++i) ids.push_back(dcm_uid_registry[i].id);
    EXPECT_EQ(ids.size() + 1, dcm_uid_registry_rows);
    // Sorting puts equal ids side by side, where adjacent_find sees them, and the smallest in
    // front, so one look at the front rules out a zero anywhere. Zero has to stay unused because
    // it means unknown.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_NE(ids.front(), 0u);
}

TEST_F(TagUtils, TransferSyntaxEncodings) {
    std::vector<int32_t> explicit_little = {3, 149, 127, 128, 157, 158, 159, 160, 161, 162, 163, 522, 523, 168};
    for (int32_t id = 5; id <= 22; ++id) explicit_little.push_back(id);
    for (int32_t id : explicit_little) {
        int32_t mode = 0, order = 0;
        dcm_ts_encoding record = {};
        EXPECT_EQ(DCM_util_TS_encoding_get(id, &mode, &order, &record), 1) << id;
        EXPECT_EQ(mode, 2) << id;
        EXPECT_EQ(order, 1) << id;
        EXPECT_EQ(record.ts_id, id);
    }
    int32_t mode = 0, order = 0;
    EXPECT_EQ(DCM_util_TS_encoding_get(2, &mode, &order, nullptr), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(order, 1);
    EXPECT_EQ(DCM_util_TS_encoding_get(4, &mode, &order, nullptr), 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(order, 2);
    // 9 is no valid mode or order, so it shows whether a miss writes to the outputs. Id 251 has a
    // UID in the registry but no encoding row: a known transfer syntax can still fail here, and
    // the caller's variables then keep their old values.
    mode = order = 9;
    EXPECT_EQ(DCM_util_TS_encoding_get(251, &mode, &order, nullptr), 0);
    EXPECT_EQ(mode, 9);
    // 0 is the id of the end row, which must not count as a match.
    EXPECT_EQ(DCM_util_TS_encoding_get(0, nullptr, nullptr, nullptr), 0);
    size_t rows = 0;
    while (dcm_ts_encoding_table[rows].ts_id) ++rows;
    // The ids tested above account for the whole table: 14 listed and 18 from 5 to 22 are explicit
    // little endian, and ids 2 and 4 make 34. A new row has to be added to this test too.
    EXPECT_EQ(rows, 34u);
}

TEST_F(TagUtils, PhotometricNames) {
    struct photometric_case {
        const char* text;
        int32_t found;
        uint32_t id;
    };
    // Trailing blanks are ignored, and a name must match in full: YBR_FULL is not taken for
    // YBR_FULL_422. YBR_PARTIAL_4220 is one character longer than the 15 that fit a table name, so
    // a comparison stopping at 15 would accept it.
    const photometric_case cases[] = {
        {"MONOCHROME2 ", 1, 2},
        {"MONOCHROME1", 1, 1},
        {"RGB", 1, 4},
        {"YBR_FULL_422", 1, 9},
        {"YBR_FULL", 1, 8},
        {"PALETTE COLOR", 1, 3},
        {"CMYK ", 1, 7},
        {"GREEN", 0, 0},
        {"", 0, 0},
        {"YBR_PARTIAL_4220", 0, 0},
    };
    for (const photometric_case& c : cases) {
        // A miss must set the id to 0; 99 would remain if it were left alone.
        uint32_t id = 99;
        EXPECT_EQ(DCM_util_photometric_from_name(c.text, &id), c.found) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
    }
    char name[16];
    // The 15 characters and the zero fill the 16 bytes exactly.
    EXPECT_EQ(DCM_util_photometric_name_get(10, name, sizeof(name)), 1);
    EXPECT_STREQ(name, "YBR_PARTIAL_422");
    // A cut name still returns 1, so the result does not tell the caller that the text was
    // shortened.
    EXPECT_EQ(DCM_util_photometric_name_get(10, name, 4), 1);
    EXPECT_STREQ(name, "YBR");
    // An unknown id returns 0 but still writes the end row's name, unlike the UID lookup, which
    // leaves empty text.
    EXPECT_EQ(DCM_util_photometric_name_get(40, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "Unknown");
}

}  // namespace
