// Element lists in their stream form: headers and values of each encoding, nesting by defined and
// undefined lengths, group lengths, the transfer syntax tables; pydicom's sample files read and
// written back, checked with dcmdump and dcmftest; hostile lengths refused in a child process
// whose address space is capped.
#include "encoding.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "med_testing.h"
#include "runtime/child_testing.h"
#include "tagutils.h"

namespace {

using namespace med;
using med_test::Bound;
using med_test::MemStream;
using med_test::recorded;
using pxcore_testing::shell_quote;

const std::string kPydicom = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

using bytes = std::vector<uint8_t>;

struct entry {
    uint32_t tag;
    uint16_t vr;
    uint32_t length;
    uint16_t level;
    bool operator==(const entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const entry& e) {
    char text[64];
    std::snprintf(text, sizeof(text), "(%04X,%04X) vr %u len %u @%u", e.tag >> 16, e.tag & 0xFFFF, e.vr, e.length,
                  e.level);
    return os << text;
}
std::vector<entry> entries_of(const ElemList& list) {
    std::vector<entry> out;
    for (uint32_t i = 0; i < list.count; ++i)
        out.push_back({list.entries[i].tag, list.entries[i].vr, list.entries[i].length, list.entries[i].level});
    return out;
}

// The thread's error records as code(value1,value2), for failure messages.
std::string codes() {
    std::string out;
    for (int32_t n = 0; n < KR_err_count_get(); ++n) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t line = 0, level = 0;
        char file[256], text[512];
        if (KR_err_record_get(static_cast<uint32_t>(n), file, sizeof(file), &line, &code, &level, &v1, &v2, text,
                              sizeof(text)) == 1)
            out += " " + std::to_string(code) + "(" + std::to_string(v1) + "," + std::to_string(v2) + ")@" +
                   std::to_string(line);
    }
    return out;
}

class Encoding : public Bound {
protected:
    void SetUp() override {
        Bound::SetUp();
        ASSERT_EQ(dcm_tag_utils_init(), 1);
        tag_ = KR_memm_unique_tag_get(__FILE__, __LINE__);
        ASSERT_EQ(DCM_list_create(&list_, tag_), 0);
    }
    void TearDown() override {
        DCM_list_release(&list_);
        KR_memm_free_all(tag_, __FILE__, __LINE__);
        dcm_tag_utils_done();
        Bound::TearDown();
    }
    int32_t parse(const bytes& data, uint32_t ts, uint32_t concatenate = 0) {
        MemStream s(data);
        const dcm_parse_params p{ts, concatenate, 0};
        return DCM_list_parse(s.io(), &list_, &p, nullptr, nullptr, nullptr, nullptr);
    }
    bytes write(uint32_t ts, uint32_t group_lengths = 0) {
        MemStream s({}, 1 << 16);
        const dcm_write_params p{ts, 0, 0, group_lengths};
        EXPECT_EQ(DCM_list_write(s.io(), &list_, &p), 0) << codes();
        return s.written();
    }
    KR_memm_tag tag_ = 0;
    ElemList list_{};
};

bytes le(std::initializer_list<int> values) {
    bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST_F(Encoding, ExplicitLittleEndianElementParsesWithItsVrAndCount) {
    ASSERT_EQ(parse(le({0x10, 0, 0x10, 0, 'P', 'N', 4, 0, 'A', 'B', 'C', 'D'}), 3), 0);
    ASSERT_EQ(entries_of(list_), (std::vector<entry>{{0x00100010, DCM_VR_PN, 4, 0}}));
    EXPECT_EQ(list_.entries[0].vm, 1);
    EXPECT_EQ(std::memcmp(DCM_DE_value(list_.entries[0]), "ABCD", 4), 0);
}

TEST_F(Encoding, ZeroVrBytesTakeTheDictionaryVr) {
    // (0028,0010) Rows with no VR letters: US from the dictionary, short length form.
    ASSERT_EQ(parse(le({0x28, 0, 0x10, 0, 0, 0, 2, 0, 0x00, 0x02}), 3), 0) << codes();
    ASSERT_EQ(entries_of(list_), (std::vector<entry>{{0x00280010, DCM_VR_US, 2, 0}}));
    uint16_t rows = 0;
    std::memcpy(&rows, DCM_DE_value(list_.entries[0]), 2);
    EXPECT_EQ(rows, 512);
}

TEST_F(Encoding, UnknownUndefinedLengthElementIsASequenceWithNestedItems) {
    // Implicit VR: (0009,1010) of undefined length, one item with (0010,0010) "AB", delimiters.
    const bytes data = le({0x09, 0,    0x10, 0x10, 0xFF, 0xFF, 0xFF, 0xFF,            // private, undefined
                           0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF,            // item, undefined
                           0x10, 0,    0x10, 0,    2,    0,    0,    0,    'A', 'B',  // patient name
                           0xFE, 0xFF, 0x0D, 0xE0, 0,    0,    0,    0,               // item delimitation
                           0xFE, 0xFF, 0xDD, 0xE0, 0,    0,    0,    0,               // sequence delimitation
                           0x20, 0,    0x0D, 0,    2,    0,    0,    0,    '1', 0});  // study instance UID
    ASSERT_EQ(parse(data, 2), 0);
    EXPECT_EQ(entries_of(list_), (std::vector<entry>{{0x00091010, DCM_VR_SQ, DCM_UNDEFINED_LENGTH, 0},
                                                     {DCM_TAG_ITEM, DCM_VR_NONE, DCM_UNDEFINED_LENGTH, 1},
                                                     {0x00100010, DCM_VR_PN, 2, 2},
                                                     {DCM_TAG_ITEM_DELIMITATION, DCM_VR_NONE, 0, 2},
                                                     {DCM_TAG_SEQUENCE_DELIMITATION, DCM_VR_NONE, 0, 1},
                                                     {0x0020000D, DCM_VR_UI, 2, 0}}));
    // Written back in the same syntax it is the same stream.
    EXPECT_EQ(write(2), data);
}

TEST_F(Encoding, DefinedLengthSequenceClosesAtItsEndAndIsWrittenUndefined) {
    // Explicit LE: (0008,1115) SQ of 18 bytes: an item of 10 bytes holding (0008,1150) UI "12".
    const bytes data = le({0x08, 0,    0x15, 0x11, 'S', 'Q', 0, 0, 18,  0,   0, 0,  // sequence
                           0xFE, 0xFF, 0x00, 0xE0, 10,  0,   0, 0,                  // item
                           0x08, 0,    0x50, 0x11, 'U', 'I', 2, 0, '1', '2',        // value
                           0x10, 0,    0x10, 0,    'P', 'N', 2, 0, 'X', 'Y'});      // after the sequence
    ASSERT_EQ(parse(data, 3), 0);
    EXPECT_EQ(entries_of(list_), (std::vector<entry>{{0x00081115, DCM_VR_SQ, DCM_UNDEFINED_LENGTH, 0},
                                                     {DCM_TAG_ITEM, DCM_VR_NONE, DCM_UNDEFINED_LENGTH, 1},
                                                     {0x00081150, DCM_VR_UI, 2, 2},
                                                     {DCM_TAG_ITEM_DELIMITATION, DCM_VR_NONE, 0, 2},
                                                     {DCM_TAG_SEQUENCE_DELIMITATION, DCM_VR_NONE, 0, 1},
                                                     {0x00100010, DCM_VR_PN, 2, 0}}));
    const bytes expected =
        le({0x08, 0,    0x15, 0x11, 'S',  'Q', 0,   0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF,
            0xFF, 0x08, 0,    0x50, 0x11, 'U', 'I', 2, 0,    '1',  '2',  0xFE, 0xFF, 0x0D, 0xE0, 0,    0,    0,    0,
            0xFE, 0xFF, 0xDD, 0xE0, 0,    0,   0,   0, 0x10, 0,    0x10, 0,    'P',  'N',  2,    0,    'X',  'Y'});
    EXPECT_EQ(write(3), expected);
}

// Implicit VR little endian elements for hand-made streams: a header with its length (undefined
// when none is given) and the value bytes, if any.
bytes implicit_header(uint32_t tag, uint32_t length) {
    bytes out;
    for (const uint32_t v : {tag >> 16 | (tag & 0xFFFF) << 16, length})
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
    return out;
}
bytes implicit_element(uint32_t tag, const bytes& value = {}, bool undefined = false) {
    bytes out = implicit_header(tag, undefined ? DCM_UNDEFINED_LENGTH : static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}
bytes joined(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encapsulated Pixel Data inside an item (an icon image): its fragments end at their delimiter,
// bounded by any container of defined length around them, and what is read writes back (every
// container then of undefined length) to a stream that reads to the same entries.
TEST_F(Encoding, NestedEncapsulatedPixelDataIsBoundedByItsContainerAndWritesBackTheSame) {
    const bytes rows = implicit_element(0x00280010, le({0x10, 0}));
    const bytes fragment = implicit_element(DCM_TAG_ITEM, le({1, 2, 3, 4}));
    const bytes end_of_fragments = implicit_element(DCM_TAG_SEQUENCE_DELIMITATION);
    const bytes pixels = joined({implicit_element(0x7FE00010, {}, true), fragment, end_of_fragments});
    const bytes after = implicit_element(0x00100010, le({'A', 'B'}));
    // An item of defined length, with or without room for what it holds, in a sequence of undefined
    // length (the sequence of defined length too when asked).
    auto icon = [&](const bytes& content, int32_t item_slack, bool defined_sequence) {
        const bytes item = joined(
            {implicit_header(DCM_TAG_ITEM, static_cast<uint32_t>(static_cast<int32_t>(content.size()) + item_slack)),
             content});
        if (defined_sequence) return joined({implicit_element(0x00880200, item), after});
        return joined({implicit_element(0x00880200, {}, true), item, end_of_fragments, after});
    };
    struct round_trip_case {
        const char* name;
        bytes data;
        uint32_t keep_pixel_data;
        int64_t code;  // 0: parses and writes back to the same entries
        int fragments;
    };
    const round_trip_case cases[] = {
        {"in an item of defined length", icon(joined({rows, pixels}), 0, false), 0, 0, 1},
        {"in an item of defined length, pixel data kept", icon(joined({rows, pixels}), 0, false), 1, 0, 1},
        {"in a sequence and an item of defined length", icon(joined({rows, pixels}), 0, true), 1, 0, 1},
        {"an element after the fragments in the item", icon(joined({pixels, rows}), 0, false), 1, 0, 1},
        // A sequence of defined length closed just before, at the depth the fragments take.
        {"after an empty sequence in the item", icon(joined({implicit_element(0x00081115), pixels}), 0, false), 1, 0,
         1},
        {"fragments past the item's end", icon(joined({rows, pixels}), -13, false), 1, 22052, 0},
        {"delimiter past the item's end", icon(joined({rows, pixels}), -8, false), 1, 22052, 0},
        {"an element among the fragments",
         icon(joined({implicit_element(0x7FE00010, {}, true), fragment, rows, end_of_fragments}), 0, false), 1, 22052,
         0},
        {"a fragment of undefined length",
         icon(joined(
                  {implicit_element(0x7FE00010, {}, true), implicit_element(DCM_TAG_ITEM, {}, true), end_of_fragments}),
              0, false),
         1, 22052, 0},
        {"an undefined length on another binary element", icon(implicit_element(0x00420011, {}, true), 0, false), 1,
         22052, 0},
        // Group FFFF sorts after the delimiters: it stays inside its item all the same.
        {"group FFFF in an item", icon(implicit_element(0xFFFF0010, le({'x', 'y'})), 0, false), 1, 0, 0},
    };
    for (const round_trip_case& c : cases) {
        SCOPED_TRACE(c.name);
        DCM_list_release(&list_);
        ASSERT_EQ(DCM_list_create(&list_, tag_), 0);
        KR_error_clear();
        MemStream in(c.data);
        const dcm_parse_params p{2, 0, c.keep_pixel_data};
        const int32_t errors = DCM_list_parse(in.io(), &list_, &p, nullptr, nullptr, nullptr, nullptr);
        if (c.code != 0) {
            EXPECT_NE(errors, 0);
            EXPECT_TRUE(recorded(c.code)) << codes();
            continue;
        }
        ASSERT_EQ(errors, 0) << codes();
        const std::vector<entry> read = entries_of(list_);
        // The element after the sequence is back at the top level, the fragment is one entry.
        EXPECT_NE(std::find(read.begin(), read.end(), entry{0x00100010, DCM_VR_PN, 2, 0}), read.end());
        EXPECT_EQ(std::count_if(read.begin(), read.end(),
                                [](const entry& e) { return e.tag == DCM_TAG_ITEM && e.vr == DCM_VR_OB; }),
                  c.fragments);
        MemStream out({}, 1 << 12);
        const dcm_write_params w{2, 0, 1, 0};
        ASSERT_EQ(DCM_list_write(out.io(), &list_, &w), 0) << codes();
        ElemList again{};
        ASSERT_EQ(DCM_list_create(&again, tag_), 0);
        MemStream back(out.written());
        EXPECT_EQ(DCM_list_parse(back.io(), &again, &p, nullptr, nullptr, nullptr, nullptr), 0) << codes();
        EXPECT_EQ(entries_of(again), read);
        DCM_list_release(&again);
    }
}

// Top-level encapsulated Pixel Data left to the pixel writer goes with its fragments.
TEST_F(Encoding, TopLevelFragmentsStayOutWhenPixelDataIsLeftToThePixelWriter) {
    const bytes data =
        joined({implicit_element(0x00100010, le({'A', 'B'})), implicit_element(0x7FE00010, {}, true),
                implicit_element(DCM_TAG_ITEM, le({1, 2, 3, 4})), implicit_element(DCM_TAG_SEQUENCE_DELIMITATION)});
    MemStream in(data);
    const dcm_parse_params p{2, 0, 1};
    ASSERT_EQ(DCM_list_parse(in.io(), &list_, &p, nullptr, nullptr, nullptr, nullptr), 0) << codes();
    EXPECT_EQ(write(2), implicit_element(0x00100010, le({'A', 'B'})));
    // Kept, the group length of 7FE0 counts what is written: the element, its fragment and the
    // sequence delimiter, not the list's delimiter entry of the fragment.
    MemStream out({}, 1 << 12);
    const dcm_write_params kept{2, 0, 1, 1};
    ASSERT_EQ(DCM_list_write(out.io(), &list_, &kept), 0) << codes();
    const bytes written = out.written();
    ASSERT_EQ(written.size(), 22u + 12 + 8 + 12 + 8);
    EXPECT_EQ(bytes(written.begin() + 22, written.begin() + 34), implicit_element(0x7FE00000, le({28, 0, 0, 0})));
}

TEST_F(Encoding, BigEndianBinaryValuesAreHostOrderInTheList) {
    const bytes data = le({0, 0x28, 0,    0x09, 'A', 'T', 0, 4, 0x00, 0x18, 0x10, 0x63,    // (0018,1063)
                           0, 0x28, 0,    0x10, 'U', 'S', 0, 2, 0x01, 0x02,                // Rows 0x0102
                           0, 0x28, 0x11, 0x01, 'U', 'L', 0, 4, 0x01, 0x02, 0x03, 0x04});  // 0x01020304
    ASSERT_EQ(parse(data, 4), 0);
    ASSERT_EQ(list_.count, 3u);
    uint16_t rows = 0;
    uint32_t at = 0, ul = 0;
    std::memcpy(&at, DCM_DE_value(list_.entries[0]), 4);
    std::memcpy(&rows, DCM_DE_value(list_.entries[1]), 2);
    std::memcpy(&ul, DCM_DE_value(list_.entries[2]), 4);
    EXPECT_EQ(at, 0x00181063u);
    EXPECT_EQ(rows, 0x0102);
    EXPECT_EQ(ul, 0x01020304u);
    EXPECT_EQ(write(4), data);
}

TEST_F(Encoding, RepeatedElementsJoinOnlyWhenAsked) {
    const bytes data = le({0x08, 0, 0x20, 0, 'D', 'A', 8, 0, '2', '0', '2', '6', '0', '1', '0', '1',
                           0x08, 0, 0x20, 0, 'D', 'A', 8, 0, '2', '0', '2', '6', '1', '2', '3', '1'});
    ASSERT_EQ(parse(data, 3, 1), 0);
    ASSERT_EQ(list_.count, 1u);
    EXPECT_EQ(list_.entries[0].length, 16u);
    DCM_list_release(&list_);
    ASSERT_EQ(DCM_list_create(&list_, tag_), 0);
    ASSERT_EQ(parse(data, 3, 0), 0);
    EXPECT_EQ(list_.count, 2u);
}

TEST_F(Encoding, GroupLengthsGoBeforeEachGroupWithTheGroupsSize) {
    ASSERT_EQ(DCM_list_insert_value(&list_, 0x00080016, DCM_VR_UI, "1.2", 3), 0);
    ASSERT_EQ(DCM_list_insert_value(&list_, 0x00080018, DCM_VR_UI, "1.23", 4), 0);
    ASSERT_EQ(DCM_list_insert_value(&list_, 0x00100010, DCM_VR_PN, "AB", 2), 0);
    const bytes out = write(3, 1);
    // (0008,0000) UL 4 = 12 + 12, (0008,0016), (0008,0018), (0010,0000) UL 4 = 10, (0010,0010).
    const bytes expected =
        le({0x08, 0,   0,   0, 'U',  'L', 4,    0, 24,   0,   0,    0, 0x08, 0,   0x16, 0,   'U',  'I', 4, 0,
            '1',  '.', '2', 0, 0x08, 0,   0x18, 0, 'U',  'I', 4,    0, '1',  '.', '2',  '3', 0x10, 0,   0, 0,
            'U',  'L', 4,   0, 10,   0,   0,    0, 0x10, 0,   0x10, 0, 'P',  'N', 2,    0,   'A',  'B'});
    EXPECT_EQ(out, expected);
}

TEST_F(Encoding, TransferSyntaxTables) {
    struct row {
        uint32_t id;
        int32_t write_errors, read_errors;
        uint32_t explicit_vr, big_endian, encapsulated, codec;
    };
    const row rows[] = {{0, 0, 0, 0, 0, 0, 0},    {2, 0, 0, 0, 0, 0, 0},    {3, 0, 0, 1, 0, 0, 0},
                        {4, 0, 0, 1, 1, 0, 0},    {5, 0, 0, 1, 0, 1, 6},    {22, 0, 0, 1, 0, 1, 6},
                        {157, 0, 0, 1, 0, 1, 25}, {159, 1, 0, 1, 0, 1, 25}, {522, 0, 0, 1, 0, 1, 7},
                        {127, 1, 0, 1, 0, 0, 0},  {523, 1, 0, 1, 0, 0, 0},  {149, 1, 1, 0, 0, 0, 0},
                        {251, 1, 1, 0, 0, 0, 0},  {23, 1, 1, 0, 0, 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        uint32_t e = 9, b = 9, c = 9, k = 9;
        KR_error_clear();
        EXPECT_EQ(DCM_TS_write_props(r.id, nullptr, nullptr, nullptr, nullptr) != 0, r.write_errors != 0);
        KR_error_clear();
        EXPECT_EQ(DCM_TS_read_props(r.id, &e, &b, &c, &k) != 0, r.read_errors != 0);
        if (r.read_errors) {
            EXPECT_TRUE(recorded(22095));
            continue;
        }
        EXPECT_EQ(e, r.explicit_vr);
        EXPECT_EQ(b, r.big_endian);
        EXPECT_EQ(c, r.encapsulated);
        EXPECT_EQ(k, r.codec);
    }
    KR_error_clear();
    // The deflated syntax is refused, never parsed as another.
    EXPECT_NE(parse(le({0x10, 0, 0x10, 0, 'P', 'N', 2, 0, 'A', 'B'}), 149), 0);
    EXPECT_TRUE(recorded(22095));
    EXPECT_EQ(list_.count, 0u);
}

TEST_F(Encoding, PlausibleElements) {
    EXPECT_EQ(DCM_element_plausible(0x00091001, DCM_VR_NONE, 1024000001u), 0);
    EXPECT_EQ(DCM_element_plausible(0x00091001, DCM_VR_NONE, 1024000000u), 1);
    EXPECT_EQ(DCM_element_plausible(0x00091001, DCM_VR_NONE, 0xFFFFFFFFu), 1);
    EXPECT_EQ(DCM_element_plausible(0x00091001, DCM_VR_OB, 1024000001u), 1);
    EXPECT_EQ(DCM_element_plausible(DCM_TAG_ITEM, DCM_VR_NONE, 1024000001u), 1);
}

TEST_F(Encoding, DataSetTransferSyntax) {
    DCM_DS* ds = DCM_DS_new();
    ASSERT_NE(ds, nullptr);
    int32_t id = -1;
    EXPECT_EQ(iMED_DCM_DS_TS_get(ds, &id), 0);
    EXPECT_EQ(id, 0);
    for (int32_t ts : {2, 3, 4}) {
        ASSERT_EQ(iMED_DCM_DS_TS_set(ds, ts), 0);
        EXPECT_EQ(iMED_DCM_DS_TS_get(ds, &id), 0);
        EXPECT_EQ(id, ts);
    }
    EXPECT_NE(iMED_DCM_DS_TS_set(ds, 5), 0);
    EXPECT_TRUE(recorded(22095));
    KR_error_clear();
    EXPECT_EQ(iMED_DCM_DS_TS_get(ds, &id), 0);
    EXPECT_EQ(id, 4);
    DCM_DS_free(ds);
}

// ---- pydicom's files, read and written back --------------------------------------------------

struct sample_file {
    const char* name;
    uint32_t raw_ts;  // the syntax of a file without file meta
};
const sample_file kSamples[] = {
    {"CT_small.dcm", 0},
    {"MR_small.dcm", 0},
    {"MR_small_implicit.dcm", 0},
    {"MR_small_expb.dcm", 0},
    {"MR_small_bigendian.dcm", 0},
    {"ExplVR_BigEndNoMeta.dcm", 4},
    {"ExplVR_LitEndNoMeta.dcm", 3},
    {"meta_missing_tsyntax.dcm", 0},
    {"nested_priv_SQ.dcm", 2},
    {"priv_SQ.dcm", 2},
    {"UN_sequence.dcm", 0},
    {"rtplan.dcm", 0},
    {"rtstruct.dcm", 0},
};

// Reads a file as the preamble, "DICM" and group 0002 (explicit LE) followed by the data set in
// the syntax the meta names, or as a bare data set in raw_ts; writes it back the same way.
struct sample {
    bool part10 = false;
    uint32_t ts = 0;
    bytes preamble;
};

int32_t read_sample(const std::string& path, uint32_t raw_ts, ElemList* meta, ElemList* main, sample* s) {
    IO_context_scope io;
    io.close_on_exit();
    if (IO_open(io.get(), path.c_str(), OS_ACCESS_READ) < 0) return -1;
    s->preamble.assign(132, 0);
    s->part10 = IO_read(io.get(), s->preamble.data(), 132) == 132 && std::memcmp(&s->preamble[128], "DICM", 4) == 0;
    s->ts = raw_ts;
    if (s->part10) {
        // The meta group ends where the first element of another group begins.
        int64_t start = IO_tell(io.get());
        for (;;) {
            uint16_t group = 0;
            if (IO_word_read(io.get(), &group) != 2 || group != 0x0002) break;
            IO_seek(io.get(), start, 0);
            uint32_t tag, length, used;
            uint16_t vr;
            if (DCM_element_header_read(io.get(), 1, &tag, &vr, &length, &used) != 1) return -1;
            IO_seek(io.get(), length, 1);
            start = IO_tell(io.get());
        }
        const int64_t meta_end = start;
        bytes meta_bytes(static_cast<std::size_t>(meta_end - 132));
        IO_seek(io.get(), 132, 0);
        IO_read(io.get(), meta_bytes.data(), static_cast<int32_t>(meta_bytes.size()));
        MemStream m(meta_bytes);
        const dcm_parse_params mp{3, 0, 0};
        if (DCM_list_parse(m.io(), meta, &mp, nullptr, nullptr, nullptr, nullptr) != 0) return -1;
        int32_t found = 0;
        DCM_list_find(meta, 1, 0x00020010, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
        char uid[65] = {};
        uint32_t copied = 0;
        if (found) DCM_list_curr_data_get(meta, uid, 64, &copied);
        int32_t id = 0;
        if (uid[0]) DCM_util_UID_to_id(uid, &id, 0, nullptr);
        s->ts = id ? static_cast<uint32_t>(id) : 2;
        IO_seek(io.get(), meta_end, 0);
    } else {
        IO_seek(io.get(), 0, 0);
    }
    const dcm_parse_params p{s->ts, 0, 0};
    return DCM_list_parse(io.get(), main, &p, nullptr, nullptr, nullptr, nullptr);
}

int32_t write_sample(const std::string& path, const ElemList* meta, const ElemList* main, const sample& s,
                     uint32_t group_lengths = 0) {
    IO_context_scope io;
    io.close_on_exit();
    if (IO_open(io.get(), path.c_str(), OS_ACCESS_READ | OS_ACCESS_WRITE) < 0) return -1;
    if (s.part10) {
        IO_write(io.get(), s.preamble.data(), 132);
        const dcm_write_params mp{3, 0, 0, 1};
        if (DCM_list_write(io.get(), meta, &mp) != 0) return -1;
    }
    const dcm_write_params p{s.ts, 0, 1, group_lengths};
    return DCM_list_write(io.get(), main, &p);
}

// dcmdump's listing without what legitimately differs: group lengths (written for the meta only),
// the length form of sequences and items, and the delimiters of explicit lengths.
std::string normalised_dump(const std::string& path, const std::string& options) {
    const std::string dump =
        med_test::output_of("/usr/bin/dcmdump -q +L -M " + options + " " + shell_quote(path) + " 2>&1");
    std::istringstream in(dump);
    std::ostringstream out;
    static const std::regex structure(R"(\((Sequence|Item) with (explicit|undefined) length #=(\d+)\).*)");
    for (std::string line; std::getline(in, line);) {
        if (line.find(",0000) UL") != std::string::npos || line.find("(fffe,e00d)") != std::string::npos ||
            line.find("(fffe,e0dd)") != std::string::npos || line.find("(0002,") != std::string::npos ||
            line.rfind("# ", 0) == 0 || line.empty())
            continue;
        out << std::regex_replace(line, structure, "($1 #=$3)") << "\n";
    }
    return out.str();
}

// gdcmdump's listing with the same allowances; sequences and items lose their length comments.
std::string normalised_gdcm_dump(const std::string& path) {
    const std::string dump = med_test::output_of("/usr/bin/gdcmdump " + shell_quote(path) + " 2>&1");
    std::istringstream in(dump);
    std::ostringstream out;
    static const std::regex length_form(R"( \((Sequence|Item)( with (defined|undefined) length)?\))");
    // An odd length as read ("9 (10)"): we write the value with its pad.
    static const std::regex odd_length(R"(# \d+ \((\d+)\))");
    static const std::regex implicit_vr(R"(\?\? \((\w\w)\))");
    static const std::regex spaces(" +");
    for (std::string line; std::getline(in, line);) {
        if (line.find(",0000) UL") != std::string::npos || line.find("(fffe,e00d)") != std::string::npos ||
            line.find("(fffe,e0dd)") != std::string::npos || line.find("(0002,") != std::string::npos ||
            line.rfind("# ", 0) == 0 || line.empty())
            continue;
        if (line.find("(SQ)") != std::string::npos || line.find(") SQ ") != std::string::npos ||
            line.find("(Sequence") != std::string::npos || line.find("(fffe,e000)") != std::string::npos) {
            line = std::regex_replace(line.substr(0, line.find('#')), length_form, "");
            // A UN element of undefined length is a sequence, and is written as one.
            const std::size_t un = line.find(") UN");
            if (un != std::string::npos) line.replace(un, 4, ") SQ");

            while (!line.empty() && line.back() == ' ') line.pop_back();
        }
        // Elements inside it were implicit VR ("?? (UI)"); we write them with their VR.
        line = std::regex_replace(std::regex_replace(line, odd_length, "# $1"), implicit_vr, "$1");
        out << std::regex_replace(line, spaces, " ") << "\n";
    }
    return out.str();
}

// The first line where two listings differ (both lines), or nothing.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string p, q;
    for (int n = 1;; ++n) {
        const bool more_x = static_cast<bool>(std::getline(x, p));
        const bool more_y = static_cast<bool>(std::getline(y, q));
        if (!more_x && !more_y) return "";
        if (!more_x || !more_y || p != q)
            return "line " + std::to_string(n) + ":\n ours:   " + (more_x ? p.substr(0, 200) : "(end)") +
                   "\n source: " + (more_y ? q.substr(0, 200) : "(end)");
    }
}

TEST_F(Encoding, PydicomSamplesWriteBackToTheSameElements) {
    if (!pxcore_testing::tool_available("dcmdump")) GTEST_SKIP() << "dcmdump (dcmtk) not installed";
    med_test::temp_dir dir("dcmenc");
    for (const sample_file& f : kSamples) {
        SCOPED_TRACE(f.name);
        KR_error_clear();
        const std::string source = kPydicom + f.name;
        ElemList meta{}, main{};
        ASSERT_EQ(DCM_list_create(&meta, tag_), 0);
        ASSERT_EQ(DCM_list_create(&main, tag_), 0);
        sample s;
        EXPECT_EQ(read_sample(source, f.raw_ts, &meta, &main, &s), 0) << codes();
        const std::string ours = dir.file(std::string("ours_") + f.name);
        EXPECT_EQ(write_sample(ours, &meta, &main, s), 0);
        const std::string options = s.part10 ? "" : s.ts == 4 ? "-f -tb" : s.ts == 3 ? "-f -te" : "-f -ti";
        const std::string expected = normalised_dump(source, options);
        EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 1);
        EXPECT_EQ(first_difference(normalised_dump(ours, options), expected), "");
        if (s.part10) {
            EXPECT_NE(med_test::output_of("/usr/bin/dcmftest " + shell_quote(ours)).find("yes:"), std::string::npos);
            // gdcmdump reads files with their file meta only.
            if (pxcore_testing::tool_available("gdcmdump")) {
                const std::string gdcm_expected = normalised_gdcm_dump(source);
                EXPECT_EQ(first_difference(normalised_gdcm_dump(ours), gdcm_expected), "");
            }
        }
        DCM_list_release(&meta);
        DCM_list_release(&main);
    }
}

// The group lengths we write are those dcmconv computes for the same elements (sequences of
// undefined length, as we write them), nested items included. The peer rewrites the file meta, so
// its own group length is checked against the bytes the group takes.
std::string group_length_lines(const std::string& path) {
    std::istringstream in(med_test::output_of("/usr/bin/dcmdump -q " + shell_quote(path) + " 2>&1"));
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find(",0000) UL") != std::string::npos && line.find("(0002,") == std::string::npos)
            out += line.substr(0, line.find('#')) + "\n";
    return out;
}

TEST_F(Encoding, GroupLengthsAgreeWithThePeer) {
    if (!pxcore_testing::tool_available("dcmconv")) GTEST_SKIP() << "dcmconv (dcmtk) not installed";
    med_test::temp_dir dir("dcmenc");
    for (const char* name : {"CT_small.dcm", "MR_small_bigendian.dcm", "priv_SQ.dcm", "rtplan.dcm"}) {
        SCOPED_TRACE(name);
        KR_error_clear();
        ElemList meta{}, main{};
        ASSERT_EQ(DCM_list_create(&meta, tag_), 0);
        ASSERT_EQ(DCM_list_create(&main, tag_), 0);
        sample s;
        ASSERT_EQ(read_sample(kPydicom + name, 0, &meta, &main, &s), 0) << codes();
        const std::string ours = dir.file(std::string("gl_") + name);
        ASSERT_EQ(write_sample(ours, &meta, &main, s, 1), 0);
        const std::string peer = dir.file(std::string("peer_") + name);
        ASSERT_TRUE(pxcore_testing::run("/usr/bin/dcmconv --group-length-create --length-undefined " +
                                        shell_quote(ours) + " " + shell_quote(peer)));
        const std::string lines = group_length_lines(ours);
        EXPECT_GT(std::count(lines.begin(), lines.end(), '\n'), 0);
        EXPECT_EQ(lines, group_length_lines(peer));
        const bytes file = pxcore_testing::read_file(ours);
        std::size_t at = 144;
        while (at + 8 <= file.size() && file[at] == 2 && file[at + 1] == 0) {
            const bool long_length = (file[at + 4] == 'O' || file[at + 4] == 'U') && file[at + 5] != 'I' &&
                                     file[at + 5] != 'L' && file[at + 5] != 'S';
            const std::size_t length =
                long_length ? file[at + 8] | file[at + 9] << 8 : file[at + 6] | file[at + 7] << 8;
            at += (long_length ? 12 : 8) + length;
        }
        EXPECT_EQ(file[140] | file[141] << 8, static_cast<int>(at - 144));
        EXPECT_NE(med_test::output_of("/usr/bin/dcmftest " + shell_quote(ours)).find("yes:"), std::string::npos);
        DCM_list_release(&meta);
        DCM_list_release(&main);
    }
}

// ---- hostile streams ---------------------------------------------------------------------------

bytes nested_sequences(int depth) {
    // Implicit VR: depth sequences of undefined length, each in an item of the one above.
    bytes out;
    auto put = [&](std::initializer_list<int> b) { out.insert(out.end(), b.begin(), b.end()); };
    for (int i = 0; i < depth; ++i) {
        put({0x08, 0, 0x15, 0x11, 0xFF, 0xFF, 0xFF, 0xFF});  // (0008,1115) SQ
        put({0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    put({0x10, 0, 0x10, 0, 2, 0, 0, 0, 'A', 'B'});
    for (int i = 0; i < depth; ++i) {
        put({0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0});
        put({0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    }
    return out;
}

struct hostile_case {
    const char* name;
    bytes data;        // parsed as a bare data set...
    const char* file;  // ...or a pydicom file read as part-10
    uint32_t ts;
    int64_t code;  // 0: parses without error
};

// Each case runs in a child whose address space is capped at 1 GiB, as the shared load test runs
// its damaged files: a length that sized an allocation would fail there, a crash shows as a signal.
TEST_F(Encoding, HostileLengthsAreRefusedFastInABoundedChild) {
    const hostile_case cases[] = {
        {"body length FFFFFFFE", le({0x09, 0, 0x10, 0x10, 'U', 'N', 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 2}), nullptr, 3,
         22052},
        {"body length FFFFFFFF on a value VR", le({0x28, 0, 0x10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), nullptr, 2, 22052},
        {"meta length FFFFFFFF", le({0x02, 0, 0x01, 0, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1}), nullptr, 3,
         22052},
        {"meta length FFFFFFFE", le({0x02, 0, 0x01, 0, 'O', 'B', 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 1}), nullptr, 3,
         22052},
        {"sequence length past the end", le({0x08, 0, 0x15, 0x11, 'S', 'Q', 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}), nullptr, 3,
         22052},
        {"value length past the end", le({0x10, 0, 0x10, 0, 'P', 'N', 0, 4, 'A', 'B'}), nullptr, 3, 22052},
        {"4-byte stream", le({0x08, 0, 0x10, 0}), nullptr, 3, 22052},
        {"sequence in the file meta group", le({0x02, 0, 0x04, 0, 'S', 'Q', 0, 0, 0, 0, 0, 0}), nullptr, 3, 22052},
        {"10 nested sequences", nested_sequences(10), nullptr, 2, 0},
        {"11 nested sequences", nested_sequences(11), nullptr, 2, 22070},
        {"1000 nested sequences", nested_sequences(1000), nullptr, 2, 22070},
        {"MR_truncated", {}, "MR_truncated.dcm", 0, 22052},
        {"rtplan_truncated", {}, "rtplan_truncated.dcm", 0, 22052},
        {"deflated syntax", {}, "image_dfl.dcm", 0, 22095},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test_child::limit_address_space(uint64_t{1} << 30);
            KR_error_clear();
            int32_t errors = 0;
            if (c.file) {
                ElemList meta{}, main{};
                DCM_list_create(&meta, tag_);
                DCM_list_create(&main, tag_);
                sample s;
                errors = read_sample(kPydicom + c.file, 0, &meta, &main, &s);
            } else {
                errors = parse(c.data, c.ts);
            }
            const bool as_expected = c.code == 0 ? errors == 0 : errors != 0 && recorded(c.code);
            _exit(as_expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_LT(seconds, 10.0);
    }
}

}  // namespace
