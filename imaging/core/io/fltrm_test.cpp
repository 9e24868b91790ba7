/*
 * Drives the filter manager through ten templated test filters, whose answers and detector
 * behaviour come from the shared g_filters table, and through the built-in filters. A test adjusts
 * its table slots first and then registers the matching callback from kTestInfo, because the
 * manager puts its questions to that callback during registration. After that it looks at the list
 * order, detection, controls or dispatched calls, and at the errors recorded on the way. The
 * fixture resets the table before each test and afterwards checks that the list of formats is back
 * in its starting order. The last test repeats part of this from a second thread tied to another
 * instance.
 */
#include "fltrm_manager.h"

#include <gtest/gtest.h>

#include <pxcore/pxio.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "io_context.h"
#include "io_testing.h"
#include "runtime/os_platform.h"
#include "runtime/px_exception.h"

namespace {

using io_test::records;

// Reads the list by position, so the result is in detection order. A filter without a short name
// gives an empty string, which keeps the later names at their own positions.
std::vector<std::string> list_names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < ORb_fltrm_filter_count_get(); ++i) {
        const fltrm_filter* f = fltrm_filter_find(FLTRM_KIND_INDEX, static_cast<uint32_t>(i), nullptr);
        names.emplace_back(f && f->short_name ? f->short_name : "");
    }
    return names;
}

// Serves as a snapshot of the list order, taken before and after a change. The lookup result is
// used unchecked, so every position below the count must yield a filter.
std::vector<uint32_t> list_formats() {
    std::vector<uint32_t> formats;
    for (int32_t i = 0; i < ORb_fltrm_filter_count_get(); ++i) {
        formats.push_back(fltrm_filter_find(FLTRM_KIND_INDEX, static_cast<uint32_t>(i), nullptr)->format);
    }
    return formats;
}

// ---- a configurable test filter ----------------------------------------------------------------

// Test filters are told apart by format identifier: 3001 to 3009.
struct test_filter {
    const char* name = "T";
    const char* extensions = "*.tst";
    int32_t priority = 500;
    int32_t detect_on = 1;
    // Has to be set before registering, as info_n compares it with each query it receives.
    int32_t fail_query = 0;  // a registration query answered with -1005
    // With null the detector recognises nothing. Otherwise exactly two bytes are compared, so the
    // string needs at least two characters.
    const char* magic = nullptr;
    // Counts detector calls that got past throw_chosen, so a call of filter 7 that throws is not
    // included.
    int32_t detect_calls = 0;
    int32_t last_count = 0;
    // Switches the capability answer and the write function together, so a filter that claims to
    // write also has a function to call.
    bool writes = false;
};

// Indexed by the template argument of info_n and detect_n. Slot N belongs to format 3000 + N.
test_filter g_filters[10];

// The control block of filter 9. The label has room for 11 characters and the terminator;
// "default" takes 8 bytes of it.
struct test_controls {
    int32_t level;
    char label[12];
};
// Counts release queries, so a test can tell that a control block was given back exactly once.
int32_t g_released = 0;
const char* const kControlNames[] = {"LEVEL", "LABEL"};

// What filter 7's reader and detector throw: 0 nothing, 1 std::bad_alloc, 2 PXException -3320,
// 3 another exception.
int32_t g_throw = 0;
// Returns normally when g_throw is 0, which lets filter 7 act as an ordinary filter in the
// detection test.
void throw_chosen() {
    if (g_throw == 1) throw std::bad_alloc();
    if (g_throw == 2) throw PXException(-3320, nullptr, 0, 0, __FILE__, __LINE__);
    if (g_throw == 3) throw std::runtime_error("thrown");
}
// The normal result is 0, so a non-zero result seen by the caller can only come from the handling
// of the exception.
int32_t read_throws(IO_context*, void*, int32_t, int32_t, fltrm_file_state*) {
    throw_chosen();
    return 0;
}

template <int N>
int32_t detect_n(IO_context*, const uint8_t* bytes, int32_t count) {
    // Thrown ahead of the bookkeeping below, so nothing in the table changes when the call fails.
    if (N == 7) throw_chosen();
    test_filter& t = g_filters[N];
    ++t.detect_calls;
    t.last_count = count;
    // The length test comes first because memcmp reads two bytes, and a stream may offer fewer.
    return t.magic && count >= 2 && std::memcmp(bytes, t.magic, 2) == 0;
}

int32_t write_ok(IO_context*, void*, int32_t, int32_t, int32_t, fltrm_file_state*) { return 0; }

// Reads through the controls it is handed: records what it saw.
int32_t g_read_level = -1;
// Returning the tile shows the caller which tile number really arrived: a request for tile 0 comes
// back as 1. A level of -1 means no control block was passed.
int32_t read_controls(IO_context*, void* controls, int32_t, int32_t tile, fltrm_file_state*) {
    g_read_level = controls ? static_cast<test_controls*>(controls)->level : -1;
    return tile;
}

// The control queries of filter 9. The meaning of params and out changes with the query: the
// defaults are written into params, while names and values are answered through out.
int32_t answer_controls(int32_t query, void* params, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(sizeof(test_controls), out, out_size);
        case FLTRM_Q_CTRL_DEFAULTS: {
            auto* c = static_cast<test_controls*>(params);
            c->level = 7;
            std::strcpy(c->label, "default");
            return 0;
        }
        case FLTRM_Q_CTRL_RELEASE: ++g_released; return 0;
        case FLTRM_Q_CTRL_NAMES: {
            // The count alone takes 8 bytes, so a smaller buffer is turned down before anything is
            // written.
            if (out_size < 8) return fltrm_answer_unknown(query);
            const int64_t n = 2;
            std::memcpy(out, &n, 8);
            // A name pointer is stored only if all 8 of its bytes fit. With 16 bytes the count and
            // one name are written, with 24 bytes both names; the count says 2 either way.
            for (int64_t i = 0; i < n && 8 + 8 * (i + 1) <= out_size; ++i) {
                std::memcpy(static_cast<uint8_t*>(out) + 8 + 8 * i, &kControlNames[i], 8);
            }
            return 0;
        }
        case FLTRM_Q_CTRL_GET: {
            auto* p = static_cast<fltrm_ctrl_get_params*>(params);
            auto* a = static_cast<fltrm_ctrl_get_answer*>(out);
            // Static because the answer carries a pointer to the value, which must still be valid
            // after this function has returned.
            static const test_controls kDefaults{7, "default"};
            // A non-zero selector asks for the default and leaves the caller's block out of it.
            const test_controls* c = p->selector ? &kDefaults : static_cast<test_controls*>(p->controls);
            // Each answer is a type, a size and a pointer. LEVEL gives type 1 and 4 bytes; LABEL
            // gives type 2 and the string length plus terminator, so 8 for "default".
            if (std::strcmp(p->name, "LEVEL") == 0) {
                *a = {1, 4, &c->level};
            } else if (std::strcmp(p->name, "LABEL") == 0) {
                *a = {2, std::strlen(c->label) + 1, c->label};
            } else {
                // The unknown name goes along as the text of the error record, where the controls
                // test looks for it.
                return KR_FAIL_TEXT(-512, 0, 0, p->name);
            }
            return 0;
        }
        case FLTRM_Q_CTRL_SET: {
            auto* p = static_cast<fltrm_ctrl_set_params*>(params);
            auto* c = static_cast<test_controls*>(p->controls);
            // LEVEL is the one control that can be set. LABEL is readable, but setting it ends in
            // -512 like any unknown name.
            if (std::strcmp(p->name, "LEVEL") == 0) {
                c->level = static_cast<int32_t>(p->value);
                return 0;
            }
            return KR_FAIL_TEXT(-512, 0, 0, p->name);
        }
        default: return fltrm_answer_unknown(query);
    }
}

template <int N>
int32_t info_n(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    test_filter& t = g_filters[N];
    // Stands before the switch so that it can override any answer, including those a filter would
    // otherwise give correctly.
    if (query == t.fail_query) return fltrm_answer_unknown(query);
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(3000 + N, out, out_size);
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text(t.name, out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("Test filter", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text(t.extensions, out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(t.writes ? FLTRM_CAP_WRITE : 1, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(t.priority, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(t.detect_on, out, out_size);
        case FLTRM_Q_DETECT_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(detect_n<N>), out, out_size);
        case FLTRM_Q_WRITE_FN:
            return fltrm_answer_fn(t.writes ? reinterpret_cast<void (*)()>(write_ok) : nullptr, out, out_size);
        case FLTRM_Q_READ_FN:
            // Filter 9 reads through its controls, filter 7 may throw, and the others answer with
            // a null function, which the dispatch test relies on for filter 8.
            return fltrm_answer_fn(N == 9   ? reinterpret_cast<void (*)()>(read_controls)
                                   : N == 7 ? reinterpret_cast<void (*)()>(read_throws)
                                            : nullptr,
                                   out, out_size);
        default:
            if (query >= FLTRM_Q_HEADERREAD_FN && query <= FLTRM_Q_METADUPDATE_FN) return 0;  // slot left empty
            // Reached after the slot range above, so filter 9 also leaves its remaining operation
            // slots empty and answers just the control queries itself.
            if (N == 9) return answer_controls(query, params, out, out_size);
            // A size of 0 says that the filter has no controls, which is an answer and not a
            // failure.
            if (query == FLTRM_Q_CTRL_SIZE) return fltrm_answer_u32(0, out, out_size);
            return fltrm_answer_unknown(query);
    }
}

// One instantiation for each slot, since the template argument is the callback's only means of
// knowing which filter it speaks for.
constexpr fltrm_info_fn kTestInfo[10] = {info_n<0>, info_n<1>, info_n<2>, info_n<3>, info_n<4>,
                                         info_n<5>, info_n<6>, info_n<7>, info_n<8>, info_n<9>};

// Compares the list order before and after each test. Test formats are removed automatically, but
// a test that moves or switches a built-in filter has to put it back itself.
class FilterManager : public io_test::io_fixture {
protected:
    void SetUp() override {
        io_fixture::SetUp();
        for (auto& t : g_filters) t = test_filter{};
        g_released = 0;
        // Taken before the test body registers anything, so it holds just what TearDown must find
        // again.
        builtin_ = list_formats();
    }
    void TearDown() override {
        // All ten formats are tried whether or not the test registered them, so the result is of
        // no interest here.
        for (int i = 0; i < 10; ++i) ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, 3000 + i);
        EXPECT_EQ(list_formats(), builtin_);  // every test leaves the list as it found it
        io_fixture::TearDown();
    }
    int32_t position_of(uint32_t format) {
        // Starts at -1 so that a lookup that leaves it alone is not mistaken for the front of the
        // list.
        int32_t p = -1;
        fltrm_filter_find(FLTRM_KIND_FORMAT, format, &p);
        return p;
    }

    std::vector<uint32_t> builtin_;
};

TEST_F(FilterManager, BuiltinListIsInDetectionOrder) {
    const std::vector<std::string> expected = {
        "DCRAW", "DNG",  "EXIF-JPEG", "EXIF-TIFF", "TIFF", "JFIF", "BMP", "AFX", "PNG",   "GEM",     "PCX",
        "DCX",   "IOCA", "MODCA",     "AFP",       "WPG",  "PSD",  "PSB", "PCD", "EPS",   "CAL",     "IFF",
        "AVI",   "XPM",  "XBM",       "PBM",       "RAS",  "SGI",  "MSP", "KFX", "IMT",   "BTR",     "LV",
        "WMF",   "XWD",  "NCR",       "CLP",       "QT",   "ICO",  "CUR", "TGA", "PICT",  "HLDCRAW", "CUT",
        "MAC",   "TXT",  "G3",        "G32D",      "G4",   "IMG",  "RAW", "IMR", "PTOCA", "SciTex",  "WBMP"};
    EXPECT_EQ(list_names(), expected);
    uint32_t caps = 0;
    // Deliberately short: 7 characters and the terminator fit, which gives "Microso".
    char long_name[8];
    char extensions[64];
    ASSERT_EQ(ORb_fltrm_filter_info_get(FLTRM_KIND_FORMAT, 9, &caps, long_name, sizeof(long_name), nullptr, 0,
                                        extensions, sizeof(extensions)),
              1);  // 9 is looked up as 2
    EXPECT_EQ(caps, 19u);
    EXPECT_STREQ(long_name, "Microso");  // cut to the buffer
    EXPECT_STREQ(extensions, "*.bmp;*.dib");
}

// The same extension can lead to different formats depending on the kind: .jpg gives 76 for kind 0
// and 21 for kind 1. Case is ignored, the last dot counts ("a.b.Dng") and the extension must match
// as a whole, so neither "x.jp" nor "x.jpgx" is found.
TEST_F(FilterManager, ExtensionChoiceTable) {
    struct ext_case {
        const char* name;
        int32_t kind;
        uint32_t format;  // 0: none
    };
    const ext_case cases[] = {
        {"photo.JPG", 0, 76}, {"photo.JPG", 1, 21},  {"scan.tif", 0, 40},        {"scan.tif", 1, 40},
        {"fax.raw", 0, 58},   {"fax.raw", 1, 12},    {"print.mod", 0, 65},       {"print.mod", 1, 26},
        {"a.b.Dng", 0, 108},  {"noextension", 0, 0}, {"x.abcdefghijklmn", 0, 0}, {"x.jpgx", 0, 0},
        {"x.jp", 0, 0},       {"x.", 0, 0},
    };
    for (const ext_case& c : cases) {
        int32_t position = -1;
        uint32_t format = 0;
        const int32_t found = fltrm_filter_detect_by_extension(c.name, c.kind, &position, &format);
        EXPECT_EQ(found, c.format ? 1 : 0) << c.name << " " << c.kind;
        if (c.format) {
            EXPECT_EQ(format, c.format) << c.name << " " << c.kind;
            EXPECT_EQ(position, position_of(c.format));
        }
    }
    const PX_wchar wide[] = u"Bild.Tiff";
    uint32_t format = 0;
    EXPECT_EQ(fltrm_filter_detect_by_extension_W(wide, 0, nullptr, &format), 1);
    EXPECT_EQ(format, 40u);
}

TEST_F(FilterManager, RegistrationOrderAndPriorityMoves) {
    g_filters[1].priority = 500;
    g_filters[2].priority = 500;
    g_filters[3].priority = 505;
    ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[1]), 0);
    ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[2]), 0);
    ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[3]), 0);
    // The order at this point is 66, 3003, 3001, 3002, with 3001 at p1. The checks that follow are
    // relative to it, so they hold however many filters come earlier.
    const int32_t p1 = position_of(3001);
    EXPECT_EQ(position_of(3002), p1 + 1);  // equal priority: registration order
    EXPECT_EQ(position_of(3003), p1 - 1);  // 505: behind WBMP's 510, before the 500s
    EXPECT_EQ(position_of(66), p1 - 2);

    // Lowered to equal another's: in front of it.
    ASSERT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, 3003, 1, 500), 1);
    EXPECT_EQ(position_of(3003), p1 - 1);
    EXPECT_EQ(position_of(3001), p1);
    // Raised to equal another's: behind it.
    ASSERT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, 3002, 1, 530), 1);
    EXPECT_EQ(position_of(3002), position_of(91) + 1);
    // The last entry raised above everything goes to the front.
    const int32_t last = ORb_fltrm_filter_count_get() - 1;
    // The last entry is now 3001, because 3003 stands in front of it and 3002 has moved up.
    const uint32_t last_format = fltrm_filter_find(FLTRM_KIND_INDEX, static_cast<uint32_t>(last), nullptr)->format;
    int32_t detect_on = 0, priority = 0;
    ASSERT_EQ(ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, last_format, &detect_on, &priority), 1);
    ASSERT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, last_format, detect_on, 5000), 1);
    EXPECT_EQ(position_of(last_format), 0);
    // Back at its old priority, which 3003 shares, the entry lands in front of 3003 by the
    // lowering rule checked above.
    ASSERT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, last_format, detect_on, priority), 1);
    EXPECT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, 2999, 1, 1), 0);

    // Unregistering keeps every other entry in its order.
    std::vector<uint32_t> before = list_formats();
    ASSERT_EQ(ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, 3001), 0);
    before.erase(std::find(before.begin(), before.end(), 3001u));
    EXPECT_EQ(list_formats(), before);
    ASSERT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, 3002, 1, 500), 1);
}

TEST_F(FilterManager, FilterFailingARegistrationQueryIsLeftOut) {
    const int32_t before = ORb_fltrm_filter_count_get();
    for (int32_t query : {9, 10, 20, 8, 30, 31, 1, 2, 3, 32}) {
        g_filters[4].fail_query = query;
        // Registration still returns 0 when the filter is left out, so the count and the lookup
        // are what show the refusal.
        ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[4]), 0);
        EXPECT_EQ(ORb_fltrm_filter_count_get(), before) << query;
        EXPECT_EQ(ORb_fltrm_filter_check(FLTRM_KIND_FORMAT, 3004), 0);
    }
    g_filters[4].fail_query = 0;
    g_filters[4].name = "";
    ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[4]), 0);
    EXPECT_EQ(fltrm_filter_find(FLTRM_KIND_FORMAT, 3004, nullptr)->short_name, nullptr);  // empty: absent
    // Filled beforehand so that the empty result proves the buffer was written.
    char short_name[16] = "x";
    EXPECT_EQ(PX_fltr_info_get(3004, nullptr, short_name, sizeof(short_name), nullptr, 0, nullptr, 0), 0);
    EXPECT_STREQ(short_name, "");
    // The export reports an unknown format with 1, not with a negative code.
    EXPECT_EQ(PX_fltr_info_get(2999, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 1);
    // Covers the whole loop above: none of the failed registration queries left an error record.
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(fltrm_filter_create(nullptr, 0, nullptr), -3330);
}

// Filter 7 has the highest priority and matching bytes but is switched off, filter 5 should
// answer, and filter 6 is the fallback with the same bytes.
TEST_F(FilterManager, ContentDetection) {
    g_filters[5].magic = "P5";
    g_filters[6].magic = "P5";  // same bytes, lower priority: never asked once 5 answers
    g_filters[6].priority = 400;
    g_filters[7].detect_on = 0;  // must be named explicitly
    g_filters[7].magic = "P5";
    g_filters[7].priority = 5000;
    for (int i : {5, 6, 7}) ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[i]), 0);

    struct detect_case {
        std::string bytes;
        uint32_t format;
    };
    // Strings with zero bytes inside are given with their length, since the plain constructor
    // would stop at the first zero.
    const detect_case cases[] = {
        {"P5\n3 2\n255\nabcdef", 3005},
        {"P5", 3005},                    // 2 bytes: offered without the refusals
        {"MZP5 executable with P5", 0},  // executables are refused whatever they hold
        {std::string("\x3F\x5F\x03\x00P5", 6), 0},
        {std::string(".snd\0P5", 7), 0},
        {"P6\n", 0},
        {"", 0},
    };
    for (const detect_case& c : cases) {
        g_filters[5].detect_calls = 0;
        g_filters[6].detect_calls = 0;
        // A stream that does not start at 0 goes back to where it was.
        const std::string text = "xxx" + c.bytes;
        // Declared before io and therefore destroyed after it, so the memory stays valid for as
        // long as the stream exists.
        std::vector<uint8_t> block(text.begin(), text.end());
        IO_context_scope io;
        ASSERT_EQ(IO_mem_IO_set(io.get(), block.data(), static_cast<int64_t>(block.size()),
                                static_cast<int64_t>(block.size())),
                  1);
        IO_seek(io.get(), 3, OS_SEEK_BEGIN);
        // Neither start value is a possible result, so -1 and 0 after a miss must have been
        // written by the call.
        int32_t position = -2;
        uint32_t format = 99;
        const int32_t found = ORb_fltrm_filter_detect(io.get(), &position, &format);
        EXPECT_EQ(found, c.format ? 1 : 0) << c.bytes;
        EXPECT_EQ(format, c.format) << c.bytes;
        EXPECT_EQ(position, c.format ? position_of(c.format) : -1);
        EXPECT_EQ(IO_tell(io.get()), 3);
        if (c.format) {
            EXPECT_EQ(g_filters[6].detect_calls, 0) << c.bytes;
        }
        // Short streams must reach the detector with their true length: 2 for "P5" and 3 for
        // "P6\n".
        if (c.bytes.size() > 0 && c.bytes.size() < 5) {
            EXPECT_EQ(g_filters[5].detect_calls, 1);
            EXPECT_EQ(g_filters[5].last_count, static_cast<int32_t>(c.bytes.size()));
        }
    }
    EXPECT_EQ(g_filters[7].detect_calls, 0);

    // The exported forms over memory and a file.
    const char pgm[] = "P5\n1 1\n255\n\x01";
    uint32_t format = 1;
    // The terminator of the literal is left out; the final byte 1 is the pixel.
    EXPECT_EQ(PX_fltr_detect_mem(pgm, sizeof(pgm) - 1, &format), 0);
    EXPECT_EQ(format, 3005u);
    io_test::temp_dir dir;
    io_test::write_file(dir.file("a.bin"), std::vector<uint8_t>(pgm, pgm + sizeof(pgm) - 1));
    EXPECT_EQ(PX_fltr_detect_file(dir.file("a.bin").c_str(), &format), 0);
    EXPECT_EQ(format, 3005u);
    // A missing file gives the same return value as a successful detection. Only the format, reset
    // to 0, tells them apart.
    EXPECT_EQ(PX_fltr_detect_file(dir.file("missing").c_str(), &format), 0);
    EXPECT_EQ(format, 0u);

    // Switching detection off through the export keeps the priority.
    EXPECT_EQ(PX_load_auto_detect_set(3005, 0), 1);
    int32_t detect_on = 1, priority = 0;
    EXPECT_EQ(PX_fltr_detect_get(3005, &detect_on, &priority), 0);
    EXPECT_EQ(detect_on, 0);
    EXPECT_EQ(priority, 500);
    // With filter 5 switched off the same bytes fall through to filter 6, which shows that it was
    // registered and able to answer all along.
    EXPECT_EQ(PX_fltr_detect_mem(pgm, sizeof(pgm) - 1, &format), 0);
    EXPECT_EQ(format, 3006u);
    EXPECT_EQ(PX_fltr_detect_get(2999, &detect_on, &priority), -1);
    EXPECT_EQ(PX_load_auto_detect_set(2999, 1), 0);
}

TEST_F(FilterManager, ControlsAreCopiedQueriedAndReleased) {
    ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[9]), 0);
    int64_t count = 0;
    const char* names[2] = {};
    EXPECT_EQ(ORb_fltrm_ctrl_list(FLTRM_KIND_FORMAT, 3009, &count, nullptr, 0), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ORb_fltrm_ctrl_list(FLTRM_KIND_FORMAT, 3009, &count, names, 3), 0);  // fewer than 4 bytes
    EXPECT_EQ(names[0], nullptr);
    EXPECT_EQ(ORb_fltrm_ctrl_list(FLTRM_KIND_FORMAT, 3009, &count, names, sizeof(names)), 0);
    EXPECT_STREQ(names[0], "LEVEL");
    EXPECT_STREQ(names[1], "LABEL");

    int32_t type = 0, size = 0;
    char label[4] = {};
    // The reported size is the full 8 bytes although only 4 are copied. The cut text has no
    // terminator, so the check builds its string with an explicit length.
    ASSERT_EQ(ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, 3009, "LABEL", 0, &type, &size, label, sizeof(label)), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::string(label, 4), "defa");  // cut to the buffer
    ASSERT_EQ(ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, 3009, "LEVEL", 42, 4), 0);
    int32_t level = 0;
    ASSERT_EQ(ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, 3009, "LEVEL", 0, &type, &size, &level, 4), 0);
    EXPECT_EQ(level, 42);
    ASSERT_EQ(ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, 3009, "LEVEL", 1, &type, &size, &level, 4), 0);
    EXPECT_EQ(level, 7);  // the default, whatever the block holds
    // The callback compares names with strcmp, so a null name must not reach it as it is.
    EXPECT_EQ(ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, 3009, nullptr, 0, &type, &size, &level, 4), -512);
    EXPECT_EQ(ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, 3009, "NOPE", 1, 4), -512);
    EXPECT_EQ(records().back().text, "NOPE");

    // Operations get a copy of the stored controls, or the caller's block.
    KR_error_clear();
    IO_context_scope io;
    EXPECT_EQ(ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, 3009, io.get(), 1, 0, nullptr), 1);  // tile 0 is 1
    EXPECT_EQ(g_read_level, 42);
    test_controls mine{99, "mine"};
    EXPECT_EQ(ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, 3009, io.get(), 1, 3, nullptr, &mine), 3);
    EXPECT_EQ(g_read_level, 99);

    // The same through the exports.
    EXPECT_EQ(PX_fltr_ctrl_set(3009, "LEVEL", 5, 4), 0);
    EXPECT_EQ(PX_fltr_ctrl_get(3009, "LEVEL", 0, &type, &size, &level, 4), 0);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(PX_fltr_ctrl_get(3009, "NOPE", 0, &type, &size, &level, 4), -512);
    EXPECT_EQ(PX_fltr_ctrl_get(2999, "LEVEL", 0, &type, &size, &level, 4), -510);
    EXPECT_EQ(PX_fltr_ctrl_list(3009, &count, nullptr, 0), 0);
    EXPECT_EQ(count, 2);

    ASSERT_EQ(ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, 3009), 0);
    // One release for the stored block; the read calls in between have not added to the count.
    EXPECT_EQ(g_released, 1);
}

TEST_F(FilterManager, NoExceptionLeavesAFilterCall) {
    ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[7]), 0);
    IO_context_scope io;
    struct thrown_case {
        int32_t thrown;
        int32_t recorded;
    };
    // Memory exhaustion is recorded as -2051, a PXException under its own code, and anything else
    // as -1.
    for (const thrown_case& c : {thrown_case{1, -2051}, thrown_case{2, -3320}, thrown_case{3, -1}}) {
        KR_error_clear();
        g_throw = c.thrown;
        int32_t result = 0;
        EXPECT_NO_THROW(result = ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, 3007, io.get(), 1, 0, nullptr)) << c.thrown;
        EXPECT_NE(result, 0) << c.thrown;
        ASSERT_FALSE(records().empty()) << c.thrown;
        EXPECT_EQ(records().back().code, c.recorded) << c.thrown;
        const uint8_t magic[2] = {'T', '7'};
        EXPECT_NO_THROW(result = ORb_fltrm_DETECT_call(FLTRM_KIND_FORMAT, 3007, io.get(), magic, 2)) << c.thrown;
        EXPECT_EQ(result, 0) << "a detector that throws has not recognised the stream";
    }
    // SetUp leaves g_throw alone, so the test puts it back itself.
    g_throw = 0;
}

TEST_F(FilterManager, DispatchOfMissingFiltersAndOperations) {
    ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[8]), 0);
    IO_context_scope io;
    struct dispatch_case {
        const char* what;
        int32_t result;
        int64_t recorded;  // 0: nothing recorded
    };
    // A read that finds no filter or no function returns its code without recording it, while a
    // write records the same code. The built-in format 33 returns -510 as well, but with a record.
    const dispatch_case cases[] = {
        {"read missing filter", -510, 0},         {"read missing slot", -511, 0},
        {"write missing slot", -511, -511},       {"write missing filter", -510, -510},
        {"thumbnail missing slot", -2002, -2002}, {"builtin read not present", -510, -510},
    };
    for (const dispatch_case& c : cases) {
        KR_error_clear();
        const std::string w = c.what;
        int32_t rc = 0;
        if (w == "read missing filter") rc = ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, 2999, io.get(), 1, 1, nullptr);
        if (w == "read missing slot") rc = ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, 3008, io.get(), 1, 1, nullptr);
        if (w == "write missing slot") rc = ORb_fltrm_WRITE_call(FLTRM_KIND_FORMAT, 3008, io.get(), 1, 1, 0, nullptr);
        if (w == "write missing filter") rc = ORb_fltrm_WRITE_call(FLTRM_KIND_INDEX, 999, io.get(), 1, 1, 0, nullptr);
        if (w == "thumbnail missing slot") rc = ORb_fltrm_THUMBNAIL_call(FLTRM_KIND_FORMAT, 3008, io.get(), 0, 0);
        if (w == "builtin read not present") rc = ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, 33, io.get(), 1, 1, nullptr);
        EXPECT_EQ(rc, c.result) << c.what;
        const auto r = records();
        if (c.recorded) {
            ASSERT_EQ(r.size(), 1u) << c.what;
            EXPECT_EQ(r[0].code, c.recorded) << c.what;
        } else {
            EXPECT_TRUE(r.empty()) << c.what;
        }
    }
    EXPECT_EQ(ORb_fltrm_filter_query(FLTRM_KIND_FORMAT, 3008, 77, nullptr, 0, nullptr, 0), -1005);
    EXPECT_EQ(ORb_fltrm_filter_query(FLTRM_KIND_FORMAT, 2999, 1, nullptr, 0, nullptr, 0), -510);
}

TEST_F(FilterManager, FormatListByCapabilities) {
    g_filters[1].writes = true;
    ASSERT_EQ(ORb_fltrm_filter_register(kTestInfo[1]), 0);
    int32_t all = 0, writers = 0;
    ASSERT_EQ(PX_fltr_formatlist_get(0, nullptr, 0, &all), 0);
    // The 55 built-in formats and 3001.
    EXPECT_EQ(all, 56);
    std::vector<uint32_t> formats(3);
    ASSERT_EQ(PX_fltr_formatlist_get(FLTRM_CAP_WRITE, formats.data(), 3, &writers), 0);
    // The count covers every match, although the buffer holds only three. Those three are the
    // first writers in list order.
    EXPECT_EQ(writers, 38);
    EXPECT_EQ(formats, (std::vector<uint32_t>{71, 74, 40}));
    int32_t position = -1;
    uint32_t format = 0;
    EXPECT_EQ(fltrm_filter_detect_by_extension("out.TST", 1, &position, &format), 1);
    EXPECT_EQ(format, 3001u);
}

}  // namespace

#include <thread>

#include "runtime/kr_inst.h"
#include "runtime/lib_startup.h"

namespace {

TEST_F(FilterManager, EveryInstanceHasItsOwnList) {
    ASSERT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, 2, 0, 990), 1);  // BMP off, here only
    int32_t other_count = 0, other_bmp_on = -1, other_sees_registered = 0;
    std::thread other([&] {
        // If the association fails, the variables keep their start values, and the expectations
        // after the join fail.
        if (!KR_inst_thread_associate(7, 0)) return;
        // Counted before the registration below, so it shows the 55 built-in filters alone.
        other_count = ORb_fltrm_filter_count_get();
        ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, 2, &other_bmp_on, nullptr);
        ORb_fltrm_filter_register(kTestInfo[1]);  // reaches every instance
        other_sees_registered = ORb_fltrm_filter_check(FLTRM_KIND_FORMAT, 3001);
        iPX_thread_detach(OS_current_thread_id_get());
    });
    other.join();
    EXPECT_EQ(other_count, 55);
    EXPECT_EQ(other_bmp_on, 1);  // each filter starts from its own answers
    EXPECT_EQ(other_sees_registered, 1);
    EXPECT_EQ(ORb_fltrm_filter_check(FLTRM_KIND_FORMAT, 3001), 1);
    int32_t on = -1;
    ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, 2, &on, nullptr);
    EXPECT_EQ(on, 0);
    // TearDown compares only the order of the formats and would not notice BMP left switched off,
    // so it is switched on again here.
    ASSERT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, 2, 1, 990), 1);
}

}  // namespace
