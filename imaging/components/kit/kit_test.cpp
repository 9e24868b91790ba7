// The component kit against fakes of the core: a filter's answers from its row and data, the
// records it leaves, and the binding of names at init and their clearing at done. The program
// links no core objects, as a component may not.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kit/component_filter.h"
#include "kit/core_binding.h"

namespace {

// ---- a fake core -------------------------------------------------------------------------------

struct record_seen {
    // From the arguments of fake_record only these four are kept. The line number, the fourth
    // argument and the second value are dropped, so no test here can check them.
    std::string file;
    int64_t code;
    int64_t value;
    std::string text;
};
// Shared by the tests of the program. ComponentKit::SetUp empties it, and a test that counts
// records in a loop has to clear it before each case.
std::vector<record_seen> g_records;
// Returns the code it was given. A null text is stored as "", since a std::string cannot be built
// from null, which is why refusals without a text are compared with "".
int64_t fake_record(const char* file, int32_t, int64_t code, int32_t, int64_t value1, int64_t, const char* text) {
    g_records.push_back({file, code, value1, text ? text : ""});
    return code;
}

// Page descriptions are their depth in disguise; the fake counts the releases.
int g_released = 0;
// Passes the params pointer on as the page description without reading through it: params of value
// 8 become a PXDIB* of value 8, which fake_depth turns into depth 8. Null params give a null
// description with status 0, the case of no page. These pointers must never be dereferenced.
int32_t fake_page_get(void* params, int32_t, PXDIB** info, void** image) {
    *info = static_cast<PXDIB*>(params);
    *image = nullptr;
    return 0;
}
int32_t fake_page_free(void*, PXDIB*, void*) {
    ++g_released;
    return 0;
}
int64_t fake_depth(const PXDIB* info) { return reinterpret_cast<intptr_t>(info); }

// Each pointer takes its type from the core's header, so a fake whose signature no longer fits
// stops the build. kCore holds the addresses of these pointers, not of the fakes, so they have to
// exist as objects.
decltype(&::KR_err_record_set) p_record = fake_record;
decltype(&::_Orr_fltrm_HDibI_from_params_get) p_page_get = fake_page_get;
decltype(&::_Orr_fltrm_HDibI_from_params_free) p_page_free = fake_page_free;
decltype(&::DIB_bit_depth_get) p_depth = fake_depth;
const pxkit::core_calls kCore = {&p_record, &p_page_get, &p_page_free, &p_depth, nullptr, nullptr};

// ---- a filter ----------------------------------------------------------------------------------

struct block {
    // With 8-byte alignment width lies at offset 0, mode at 8 and spare at 12, which makes the 16
    // bytes expected for FLTRM_Q_CTRL_SIZE.
    int64_t width;
    int32_t mode;
    // Lies directly behind mode and belongs to no control, so a store to mode that is wider than 4
    // bytes shows up here.
    int32_t spare;
};
constexpr block kDefaults = {640, 3, 0};
// Each row gives name, type, offset and size. The type and size come back in the answer to
// FLTRM_Q_CTRL_GET: 5 and 4 for MODE.
constexpr pxkit::control kControls[] = {{"WIDTH", 12, offsetof(block, width), 8},
                                        {"MODE", 5, offsetof(block, mode), 4}};
// The last string selects the functions that are answered: header read, read and page count here.
// The numbers are arbitrary but distinct, so that an answer taken from the wrong field fails the
// comparison.
constexpr pxkit::format_row kRow = {4242, "TST", "TSTF", "Test format", "*.tst;*.tt", 23, 777, 1, "HRC"};

// These four do nothing, as the tests only compare their addresses.
int32_t header_read(IO_context*, PXDIB**, int32_t*, void*, int32_t, fltrm_file_state*) { return 0; }
int32_t read(IO_context*, void*, int32_t, int32_t, fltrm_file_state*) { return 0; }
int32_t write(IO_context*, void*, int32_t, int32_t, int32_t, fltrm_file_state*) { return 0; }
int32_t page_count(IO_context*, void*, uint32_t*, fltrm_file_state**) { return 0; }

// Holds a write function although its row has no letter for one. That mismatch is intended:
// slots_match must report it, and the write query must still answer null.
constexpr pxkit::filter kFilter = {
    .row = &kRow,
    .detect = nullptr,
    .header_read = header_read,
    .read = read,
    .write = write,  // the row names no W: never answered
    .page_count = page_count,
    .compression = 8,
    .writes_depth = [](int64_t d) { return d == 8; },
    .control_size = sizeof(block),
    .defaults = &kDefaults,
    .controls = kControls,
    .control_count = 2,
    .unknown_text = nullptr,
    .core = &kCore,
    .error_file = "the/filter.cpp",
};
// The counterpart of kFilter for slots_match: the same row, but with a null write, so the
// functions present agree with the letters. The values are positional and must follow the field
// order of pxkit::filter.
constexpr pxkit::filter kMatching = {&kRow,   nullptr, header_read, read,    nullptr, page_count, 8,
                                     nullptr, 0,       nullptr,     nullptr, 0,       nullptr,    nullptr,
                                     nullptr, nullptr, 0,           nullptr, 0,       nullptr,    false};

int32_t ask(int32_t query, void* params, void* out, int32_t size) {
    return pxkit::describe(kFilter, query, params, out, size);
}

// The counters are globals, so they are reset before each test; otherwise the result would depend
// on the order in which the tests run.
class ComponentKit : public ::testing::Test {
protected:
    void SetUp() override {
        g_records.clear();
        g_released = 0;
    }
};

TEST_F(ComponentKit, IdentityComesFromTheRow) {
    const struct {
        int32_t query;
        int32_t size;
        std::string text;
    } kTexts[] = {{FLTRM_Q_SHORT_NAME, 64, "TSTF"},
                  {FLTRM_Q_LONG_NAME, 64, "Test format"},
                  {FLTRM_Q_EXTENSIONS, 64, "*.tst;*.tt"},
                  {FLTRM_Q_LONG_NAME, 5, "Test"}};  // cut to the buffer, terminated
    for (const auto& t : kTexts) {
        char out[64];
        // Filling with 'x' exposes a missing terminator: with size 5, "Test" and its null take
        // exactly five bytes, and without the null the string would run on into the x's.
        std::memset(out, 'x', sizeof(out));
        ASSERT_EQ(ask(t.query, nullptr, out, t.size), 0);
        EXPECT_EQ(std::string(out), t.text);
    }
    // The first four values come from kRow, the last three from kFilter: the block size of 16, and
    // the one compression, 8, with its count of 1.
    const struct {
        int32_t query;
        uint32_t value;
    } kNumbers[] = {{FLTRM_Q_FORMAT_ID, 4242},     {FLTRM_Q_CAPABILITIES, 23}, {FLTRM_Q_PRIORITY, 777},
                    {FLTRM_Q_DETECT_ON, 1},        {FLTRM_Q_CTRL_SIZE, 16},    {FLTRM_Q_SAVE_COMPRESSION_COUNT, 1},
                    {FLTRM_Q_SAVE_COMPRESSIONS, 8}};
    for (const auto& n : kNumbers) {
        uint32_t out = 0;
        ASSERT_EQ(ask(n.query, nullptr, &out, 4), 0);
        EXPECT_EQ(out, n.value) << n.query;
    }
    EXPECT_TRUE(g_records.empty());
}

TEST_F(ComponentKit, SlotsAreTheRowsLetters) {
    EXPECT_FALSE(pxkit::slots_match(kFilter));
    EXPECT_TRUE(pxkit::slots_match(kMatching));
    const struct {
        int32_t query;
        void* expected;
    } kSlots[] = {{FLTRM_Q_DETECT_FN, nullptr},
                  {FLTRM_Q_HEADERREAD_FN, reinterpret_cast<void*>(header_read)},
                  {FLTRM_Q_READ_FN, reinterpret_cast<void*>(read)},
                  {FLTRM_Q_WRITE_FN, nullptr},
                  {FLTRM_Q_PAGECOUNT_FN, reinterpret_cast<void*>(page_count)},
                  {FLTRM_Q_TILECOUNT_FN, nullptr},
                  {FLTRM_Q_THUMBNAIL_FN, nullptr},
                  {FLTRM_Q_METADUPDATE_FN, nullptr}};
    for (const auto& s : kSlots) {
        // Starts at a non-null value, so a null answer passes only if it was really written.
        void* out = reinterpret_cast<void*>(1);
        ASSERT_EQ(ask(s.query, nullptr, &out, 8), 0);
        EXPECT_EQ(out, s.expected) << s.query;
    }
}

TEST_F(ComponentKit, CompressionsFollowThePageDepth) {
    // Depth 8 is accepted by writes_depth and gives one compression. Depth 24 is refused, yet its
    // description was fetched and must be released once. Depth 0 is a null params pointer: nothing
    // is counted and nothing released.
    const struct {
        intptr_t depth;  // 0: no page
        uint32_t count;
    } kPages[] = {{8, 1}, {24, 0}, {0, 0}};
    for (const auto& p : kPages) {
        for (int32_t query : {FLTRM_Q_DIB_COMPRESSION_COUNT, FLTRM_Q_IMAGE_COMPRESSION_COUNT}) {
            g_released = 0;
            // Neither 0 nor 1, so a count of 0 has to be stored by the query and cannot be a
            // leftover.
            uint32_t count = 99;
            ASSERT_EQ(ask(query, reinterpret_cast<void*>(p.depth), &count, 4), 0);
            EXPECT_EQ(count, p.count) << p.depth;
            EXPECT_EQ(g_released, p.depth ? 1 : 0) << "every page description asked for is released";
        }
        // With no compression to list the output stays untouched, so -1 must survive for depths 24
        // and 0.
        int32_t code = -1;
        ASSERT_EQ(ask(FLTRM_Q_DIB_COMPRESSIONS, reinterpret_cast<void*>(p.depth), &code, 4), 0);
        EXPECT_EQ(code, p.count ? 8 : -1) << p.depth;
    }
}

TEST_F(ComponentKit, ControlsByName) {
    block b{};
    // The block to fill is passed as params; the output buffer is not used by this query.
    ASSERT_EQ(ask(FLTRM_Q_CTRL_DEFAULTS, &b, nullptr, 0), 0);
    EXPECT_EQ(b.width, 640);
    EXPECT_EQ(b.mode, 3);

    // Layout of the answer: an 8-byte count, then one 8-byte pointer per name, 24 bytes for two
    // controls. The second name therefore starts at byte 16. memcpy is used because a byte array
    // promises no alignment.
    uint8_t names[8 + 8 * 2] = {};
    ASSERT_EQ(ask(FLTRM_Q_CTRL_NAMES, nullptr, names, sizeof(names)), 0);
    int64_t count = 0;
    const char* second = nullptr;
    std::memcpy(&count, names, 8);
    std::memcpy(&second, names + 16, 8);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(second, "MODE");
    // A short buffer still learns the count, and nothing is written past it.
    uint8_t short_names[8 + 8 + 8] = {};
    // 16 bytes have room for the count and one name. The count still says 2, which tells the
    // caller how large a buffer to bring, and bytes 16 to 23 must stay zero.
    ASSERT_EQ(ask(FLTRM_Q_CTRL_NAMES, nullptr, short_names, 16), 0);
    std::memcpy(&count, short_names, 8);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::memcmp(short_names + 16, "\0\0\0\0\0\0\0\0", 8), 0);

    fltrm_ctrl_set_params set{&b, "WIDTH", 0x1122334455667788ull, 8};
    ASSERT_EQ(ask(FLTRM_Q_CTRL_SET, &set, nullptr, 0), 0);
    EXPECT_EQ(b.width, 0x1122334455667788ll);
    // The value is wider than the control. Of 0x1122334455667788 only 0x55667788 may land in mode;
    // an 8-byte store would also put 0x11223344 into spare.
    fltrm_ctrl_set_params set_mode{&b, "MODE", 0x1122334455667788ull, 4};
    ASSERT_EQ(ask(FLTRM_Q_CTRL_SET, &set_mode, nullptr, 0), 0);
    EXPECT_EQ(b.mode, 0x55667788) << "a 4-byte control takes the low bytes";
    EXPECT_EQ(b.spare, 0);

    // Selector 0 answers with the address inside the caller's block, selector 1 with the address
    // inside the filter's defaults. Pointers are compared, not values, so a copy would fail.
    const struct {
        int64_t selector;
        const void* expected;
    } kGets[] = {{0, &b.mode}, {1, &kDefaults.mode}};
    for (const auto& g : kGets) {
        fltrm_ctrl_get_params get{&b, "MODE", g.selector};
        fltrm_ctrl_get_answer answer{};
        ASSERT_EQ(ask(FLTRM_Q_CTRL_GET, &get, &answer, sizeof(answer)), 0);
        EXPECT_EQ(answer.type, 5u);
        EXPECT_EQ(answer.size, 4u);
        EXPECT_EQ(answer.value, g.expected) << g.selector;
    }
}

TEST_F(ComponentKit, RefusalsAreRecordedAgainstTheFilter) {
    block b{};
    fltrm_ctrl_get_params unknown_get{&b, "DEPTH", 0};
    fltrm_ctrl_set_params unknown_set{&b, "DEPTH", 1, 4};
    fltrm_ctrl_set_params no_block{nullptr, "MODE", 1, 4};
    fltrm_ctrl_get_answer answer{};
    uint16_t small = 0;
    // An unknown control gives -512 with its name as the text. A missing block, params or output,
    // a buffer of 2 bytes for a larger answer, and query 77 give -1005 with no text.
    const struct {
        int32_t query;
        void* params;
        void* out;
        int32_t size;
        int64_t code;
        const char* text;
    } kCases[] = {
        {FLTRM_Q_CTRL_GET, &unknown_get, &answer, sizeof(answer), -512, "DEPTH"},
        {FLTRM_Q_CTRL_SET, &unknown_set, nullptr, 0, -512, "DEPTH"},
        {FLTRM_Q_CTRL_SET, &no_block, nullptr, 0, -1005, ""},
        {FLTRM_Q_CTRL_GET, nullptr, &answer, sizeof(answer), -1005, ""},
        {FLTRM_Q_CAPABILITIES, nullptr, &small, 2, -1005, ""},
        {FLTRM_Q_READ_FN, nullptr, &small, 2, -1005, ""},
        {FLTRM_Q_SHORT_NAME, nullptr, nullptr, 16, -1005, ""},
        {77, nullptr, nullptr, 0, -1005, ""},
    };
    for (const auto& c : kCases) {
        g_records.clear();
        EXPECT_EQ(ask(c.query, c.params, c.out, c.size), c.code) << c.query;
        // Exactly one record per refusal: a second one from a deeper layer would fail here as well
        // as a missing one.
        ASSERT_EQ(g_records.size(), 1u) << c.query;
        EXPECT_EQ(g_records[0].file, "the/filter.cpp");
        EXPECT_EQ(g_records[0].code, c.code);
        EXPECT_EQ(g_records[0].text, c.text);
    }
    // A filter with a fixed text names it instead of the control.
    pxkit::filter fixed = kFilter;
    fixed.unknown_text = "TSTF";
    g_records.clear();
    EXPECT_EQ(pxkit::describe(fixed, FLTRM_Q_CTRL_GET, &unknown_get, &answer, sizeof(answer)), -512);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].text, "TSTF");
}

// ---- binding -----------------------------------------------------------------------------------

std::map<std::string, comm_direct_fn> g_core;
std::vector<std::string> g_asked;
std::string g_caller;
// The path is noted before the lookup, so a refused name appears in g_asked too. On a refusal
// *direct is left alone, and the pointer behind it keeps its old value.
int32_t fake_resolve(const char* path, comm_direct_fn* direct, const char* caller) {
    g_asked.push_back(path);
    g_caller = caller;
    auto it = g_core.find(path);
    if (it == g_core.end()) return -4750;
    *direct = it->second;
    return 0;
}

int32_t core_one(int32_t v) { return v + 1; }
int64_t core_two(const char*) { return 2; }
using three_fn = void (*)(int);
void core_three(int) {}

// X takes the type from the function itself through `::name`, which also finds names in an unnamed
// namespace at global scope. T is given its type, as for a function no header declares.
#define TEST_CORE_NAMES(X, T) X(core_one) X(core_two) T(core_three, three_fn)
// Defines p_core_one, p_core_two and p_core_three as null. It has to come before kBindings, whose
// rows hold their addresses.
PXKIT_CORE_DEFINE(TEST_CORE_NAMES)
const pxkit::core_binding kBindings[] = PXKIT_CORE_BINDINGS(TEST_CORE_NAMES);

TEST(ComponentKitBinding, NamesBindInOrderAndClearAtDone) {
    g_core = {{"CORE.core_one", reinterpret_cast<comm_direct_fn>(core_one)},
              {"CORE.core_two", reinterpret_cast<comm_direct_fn>(core_two)},
              {"CORE.core_three", reinterpret_cast<comm_direct_fn>(core_three)}};
    g_asked.clear();
    ASSERT_EQ(pxkit::core_bind(kBindings, fake_resolve, "TST"), 0);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"CORE.core_one", "CORE.core_two", "CORE.core_three"}));
    EXPECT_EQ(g_caller, "TST");
    ASSERT_NE(p_core_one, nullptr);
    // Calling through the pointer shows that it kept its real signature after passing through the
    // generic function type: 41 goes in, 42 comes out.
    EXPECT_EQ(p_core_one(41), 42);
    EXPECT_EQ(p_core_two, &core_two);
    EXPECT_EQ(p_core_three, &core_three);
    pxkit::core_unbind(kBindings);
    EXPECT_EQ(p_core_one, nullptr);
    EXPECT_EQ(p_core_two, nullptr);
    EXPECT_EQ(p_core_three, nullptr);
}

// With core_two missing, core_one is bound, core_two is asked for and refused, and core_three is
// never asked for.
TEST(ComponentKitBinding, AMissingNameStopsTheBinding) {
    g_core = {{"CORE.core_one", reinterpret_cast<comm_direct_fn>(core_one)},
              {"CORE.core_three", reinterpret_cast<comm_direct_fn>(core_three)}};
    g_asked.clear();
    EXPECT_EQ(pxkit::core_bind(kBindings, fake_resolve, "TST"), -4750);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"CORE.core_one", "CORE.core_two"}));
    EXPECT_EQ(p_core_three, nullptr);
    // Unbinding after a partial bind is allowed: it clears core_one and sets the other two to null
    // again. The null resolver below is refused before any row is read.
    pxkit::core_unbind(kBindings);
    EXPECT_EQ(pxkit::core_bind(kBindings, nullptr, "TST"), -551);
}

std::vector<std::string> g_registered;
// Refuses the second call, counted after the name is stored: A gives 0, B gives 7, and C must not
// be reached. The list is never cleared, so it serves one test only.
int32_t fake_register(comm_component*, const char* name, comm_direct_fn, comm_args_fn) {
    g_registered.push_back(name);
    return g_registered.size() == 2 ? 7 : 0;
}

TEST(ComponentKitBinding, FunctionTableRegistersUntilARefusal) {
    const pxkit::function_row rows[] = {{"A", nullptr}, {"B", nullptr}, {"C", nullptr}};
    EXPECT_EQ(pxkit::functions_register(nullptr, fake_register, rows), 7);
    EXPECT_EQ(g_registered, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(pxkit::functions_register(nullptr, nullptr, rows), -551);
}

}  // namespace
