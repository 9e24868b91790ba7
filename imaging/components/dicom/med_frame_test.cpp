// The component frame in process: its objects bound to this program's core through a resolve
// callback that can refuse one name, as a core without it would; the function table, the filter
// registration and the settings hooks at init and done, the filter's answers, and that nothing of
// a data set's values reaches the debug output.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dataset.h"
#include "io/fltrm_manager.h"
#include "med_component.h"
#include "med_testing.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "runtime/settings.h"
#include "tagutils.h"

// C linkage keeps the parameter types out of the symbol names, so a prototype here that drifts
// from its definition can still link and then pass wrong arguments. Change both together.
extern "C" int32_t CPb_MED_info_get(const char**, int32_t*, int32_t*, int32_t*, const char**, const char**);
extern "C" int32_t CPb_MED_attach(comm_component*, comm_function_register_fn);
extern "C" int32_t CPb_MED_init(comm_entry_resolve_fn);
extern "C" void CPb_MED_done();

namespace {

using namespace med_test;

// ---- a core that lacks one name ------------------------------------------------------------

std::string g_refused;
// Counts the calls to resolve since the last reset. SetUp and the refusal test zero it, so its
// value tells how far init got before it stopped.
int g_resolved = 0;
// Only the address matters: it is a non-null filler, so a slot that holds it still counts as bound
// in bound_slots.
void absent() {}

// The names this program's core holds resolve to it; the few it does not hold (areas this
// program does not link) to a function never called at init. The refused one fails as the core's
// resolver fails for a name it does not know.
int32_t resolve(const char* path, comm_direct_fn* direct, const char* caller) {
    ++g_resolved;
    EXPECT_STREQ(caller, "MED");
    EXPECT_EQ(std::strncmp(path, "CORE.", 5), 0);
    // Skips the five characters of "CORE.", so "CORE.IO_read" is compared as "IO_read". With
    // g_refused empty no real name matches and nothing is refused.
    if (g_refused == path + 5) {
        // Recorded through the core directly and not through the component's own slot, so the
        // record exists even when the refused name is the error recorder itself.
        KR_err_record_set(__FILE__, __LINE__, -3702, 0, 0, 0, "The function does not exist in component CORE");
        return -3702;
    }
    comm_direct_fn fn = nullptr;
    if (iPX_comm_entry_request(path, &fn) != 0 || !fn) {
        // A failed lookup may leave an error record behind; it is dropped here because an unlinked
        // area counts as resolved in this program.
        KR_error_clear();
        fn = absent;
    }
    *direct = fn;
    return 0;
}

bool format_listed(uint32_t format) {
    std::vector<uint32_t> formats(1024);
    int32_t count = 0;
    iPX_fltr_formatlist_get(0, formats.data(), static_cast<int32_t>(formats.size()), &count);
    // Bounded by the reported count and by the buffer, so a count above 1024 cannot lead to a read
    // past the vector.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(formats.size()); ++i) {
        if (formats[static_cast<size_t>(i)] == format) return true;
    }
    return false;
}

// fn starts as null, so a type for which the getter writes nothing reads as "no hook".
settings_hook_fn hook(int32_t type) {
    settings_hook_fn fn = nullptr;
    ORb_settings_hook_func_get(type, &fn);
    return fn;
}

// Counts slots by their address, not by the function they hold: many slots may hold absent, and a
// set of functions would fold those into one. Two bindings that fill the same slot count once.
int bound_slots() {
    std::set<void**> bound;
    for (std::size_t i = 0; i < med::kCoreBindingCount; ++i) {
        if (*med::kCoreBindings[i].slot) bound.insert(med::kCoreBindings[i].slot);
    }
    return static_cast<int>(bound.size());
}

// Each test starts with the component unbound and no errors recorded, and leaves the program bound
// again. A test may therefore stop at any failed ASSERT without calling done itself.
class MedFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // The binding made for the other suites has to go first, otherwise bound_slots would count
        // slots that init did not fill.
        med::core_unbind();
        KR_error_clear();
        g_refused.clear();
        g_resolved = 0;
    }
    // The other suites of this program use the core bound their way.
    void TearDown() override {
        // The order matters: done empties the slots, so calling it after bind_core would leave the
        // following suites without a core.
        CPb_MED_done();
        bind_core();
        KR_error_clear();
    }
};

TEST_F(MedFrame, IdentityWritesOnlyTheOutputsGiven) {
    EXPECT_EQ(CPb_MED_info_get(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const char *name = nullptr, *date = nullptr, *description = nullptr;
    // The start values differ from the expected 18, 1 and 0, so an output that is not written
    // shows up as a failure.
    int32_t major = -1, minor = -1, build = -1;
    ASSERT_EQ(CPb_MED_info_get(&name, &major, &minor, &build, &date, &description), 0);
    EXPECT_STREQ(name, "MED");
    EXPECT_EQ(major, 18);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 0);
    EXPECT_STREQ(description, "Zentrova Pixorra18 MED component");
    // "Mmm dd yyyy", the day right-aligned.
    ASSERT_EQ(std::strlen(date), 11u);
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date[6], ' ');
}

// The names handed to register_row, in call order. A refused name is listed too, because it is
// added before the refusal is decided.
std::vector<std::string> g_registered;
// The one-based number of the call to refuse. The list holds at least one name when it is
// compared, so 0 refuses none.
int32_t g_refuse_at = 0;
int32_t register_row(comm_component* component, const char* name, comm_direct_fn direct, comm_args_fn record) {
    // The component is an opaque handle here: a made-up address that is compared but never
    // dereferenced, which shows that attach passes it on unchanged.
    EXPECT_EQ(component, reinterpret_cast<comm_component*>(0x1234));
    g_registered.emplace_back(name);
    // This row is special: its direct pointer is the address of a whole function table instead of
    // a function, and it has no record form.
    if (name == std::string("ElemList")) {
        EXPECT_EQ(reinterpret_cast<const void*>(direct), static_cast<const void*>(med::med_elemlist_table.data()));
        EXPECT_EQ(record, nullptr);
    }
    return static_cast<int32_t>(g_registered.size()) == g_refuse_at ? -1000 : 0;
}

TEST_F(MedFrame, AttachRegistersTheTableInOrderAndStopsAtARefusal) {
    // Fixed positions pinned as samples: a row inserted or removed ahead of one of them shifts it
    // and fails here, even if every name is still present.
    EXPECT_STREQ(med::med_function_table[0].name, "ElemList");
    EXPECT_STREQ(med::med_function_table[1].name, "MED_version_numbers");
    EXPECT_STREQ(med::med_function_table[120].name, "MED_ElemList_info_get");
    EXPECT_EQ(med::med_elemlist_table[42], reinterpret_cast<comm_direct_fn>(med::MED_DCM_util_tag_info_get));

    g_registered.clear();
    g_refuse_at = 0;
    ASSERT_EQ(CPb_MED_attach(reinterpret_cast<comm_component*>(0x1234), register_row), 0);
    ASSERT_FALSE(g_registered.empty());
    EXPECT_EQ(g_registered[0], "ElemList");
    // row only moves forward. A name that stands earlier in the table than the one before it runs
    // row up to kFunctionRows and fails, while rows that attach left out are stepped over without
    // complaint.
    std::size_t row = 0;
    for (const std::string& name : g_registered) {  // table order, each row once
        while (row < med::kFunctionRows && name != med::med_function_table[row].name) ++row;
        EXPECT_LT(row, med::kFunctionRows) << name;
    }

    g_registered.clear();
    // The first call answers -1000; attach must hand that code back and make no second call, hence
    // the list of one name.
    g_refuse_at = 1;
    EXPECT_EQ(CPb_MED_attach(reinterpret_cast<comm_component*>(0x1234), register_row), -1000);
    EXPECT_EQ(g_registered.size(), 1u);
    EXPECT_EQ(CPb_MED_attach(nullptr, nullptr), -551);
}

TEST_F(MedFrame, AMissingNameLeavesNothingRegisteredOrInstalled) {
    // The first, the registration, the hook setter, the error recorder, the last.
    for (const char* name : {"IO_read", "ORb_fltrm_filter_register", "ORb_settings_hook_func_set", "KR_err_record_set",
                             "IO_vector_extra_data_set"}) {
        SCOPED_TRACE(name);
        // The calls up to the refused one; the distinct slots the ones before it fill.
        int calls = 0;
        // Walks the binding table just as init does to work out what to expect. For the first
        // name, "IO_read", the loop body never runs: one resolver call is expected and no filled
        // slot.
        std::set<void**> before;
        while (calls < static_cast<int>(med::kCoreBindingCount) &&
               med::kCoreBindings[calls].qualified_name != "CORE." + std::string(name)) {
            before.insert(med::kCoreBindings[calls++].slot);
        }
        // The refused name is asked for as well, so its own call is added to those before it.
        ++calls;
        g_refused = name;
        g_resolved = 0;
        KR_error_clear();
        EXPECT_EQ(CPb_MED_init(resolve), -3702);
        EXPECT_EQ(g_resolved, calls);
        EXPECT_TRUE(recorded(-3702));
        // A failed init does not empty the slots it had already filled. They stay bound until
        // CPb_MED_done, so done has to follow a failed init as well as a successful one.
        EXPECT_EQ(bound_slots(), static_cast<int>(before.size()));
        // This holds even when the last name is the missing one, so the filter and the hooks may
        // only be put in place after every name has resolved.
        EXPECT_FALSE(format_listed(med::kDicomFormat));
        for (const int32_t type : {12, 13, 18, 19}) EXPECT_EQ(hook(type), nullptr) << type;
        CPb_MED_done();
        EXPECT_EQ(bound_slots(), 0);
        EXPECT_FALSE(format_listed(med::kDicomFormat));
    }
}

TEST_F(MedFrame, InitRegistersAndInstallsDoneTakesItAllBack) {
    ASSERT_FALSE(format_listed(med::kDicomFormat));
    ASSERT_EQ(CPb_MED_init(resolve), 0);
    // 198 names are resolved but only 193 distinct slots end up filled, since some names share a
    // slot. Adding a binding changes the first number, and the second only if its slot is new.
    EXPECT_EQ(g_resolved, 198);
    EXPECT_EQ(bound_slots(), 193);
    EXPECT_TRUE(format_listed(med::kDicomFormat));
    EXPECT_EQ(hook(12), reinterpret_cast<settings_hook_fn>(med::MED_exthook_info_dup));
    EXPECT_EQ(hook(13), reinterpret_cast<settings_hook_fn>(med::MED_exthook_image_event));
    EXPECT_EQ(hook(18), reinterpret_cast<settings_hook_fn>(med::MED_exthook_info_delete));
    EXPECT_EQ(hook(19), reinterpret_cast<settings_hook_fn>(med::MED_exthook_dcm_params_get));
    // The user tag store exists until done.
    EXPECT_EQ(med::MED_DCM_util_tag_info_add(0x00091010u, med::DCM_VR_LO, 1, 3, "Test tag"), 1);

    CPb_MED_done();
    EXPECT_EQ(bound_slots(), 0);
    EXPECT_FALSE(format_listed(med::kDicomFormat));
    for (const int32_t type : {12, 13, 18, 19}) EXPECT_EQ(hook(type), nullptr) << type;
    // After done there is no store left to free, and asking for it again must still answer 0.
    EXPECT_EQ(med::MED_DCM_util_tag_info_free(), 0);
}

// ---- the settings hooks on real images ------------------------------------------------------

class MedHooks : public MedFrame {
protected:
    // The base class unbinds the core, so init has to come after it; the image is created once the
    // hooks are in place.
    void SetUp() override {
        MedFrame::SetUp();
        ASSERT_EQ(CPb_MED_init(resolve), 0);
        ASSERT_EQ(iPX_image_create_DIB_ex(8, 4, 8, 0, nullptr, 0, &image_), 0);
    }
    void TearDown() override {
        // The image goes while the component is still initialised, so the deletion hook can free
        // the data set it carries. After the base TearDown the hooks are gone.
        if (image_) iPX_image_delete(image_);
        MedFrame::TearDown();
    }
    // A data set with a patient name, padding and MONOCHROME1, carried by the image.
    med::DCM_DS* attach_data_set() {
        // The image takes over the data set: the pointer returned is borrowed, valid until the
        // image is deleted or its record dropped, and must not be freed by the test.
        med::DCM_DS* ds = med::DCM_DS_new();
        EXPECT_NE(ds, nullptr);
        EXPECT_EQ(med::iMED_DCM_DS_DE_insert(ds, 0x00100010u, med::DCM_VR_PN, "DOE^JANE", 8), 0);
        med::DCM_DS_padding_set(ds, 1, -2000, 7);
        med::DCM_DS_photometric_set(ds, 1);
        // The pointer, its memory tag and the type belong together: the copy and deletion tests
        // check all three, so a new carrier has to set all three.
        EXPECT_EQ(ORb_image_info_set(image_, ds), 0);
        EXPECT_EQ(ORb_image_info_mem_tag_set(image_, med::DCM_DS_mem_tag_get(ds)), 0);
        EXPECT_EQ(ORb_image_info_type_set(image_, 48), 0);
        return ds;
    }
    static std::string patient_name(med::DCM_DS* ds) {
        // The find makes the element current and the read then takes the current element, so no
        // other list call may come between them. An absent name gives an empty string.
        med::ElemList* list = med::DCM_DS_list_get(ds, 1);
        int32_t found = 0;
        med::DCM_list_find(list, 1, 0x00100010u, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
        if (!found) return "";
        char text[64] = {};
        med::DCM_list_curr_data_get_string(list, 0, -1, 0, text, sizeof(text));
        return text;
    }
    HIORRA image_ = nullptr;
};

TEST_F(MedHooks, ACopyGetsItsOwnDataSet) {
    med::DCM_DS* ds = attach_data_set();
    HIORRA copy = nullptr;
    ASSERT_EQ(iPX_image_duplicate(image_, &copy), 0) << error_codes().size();
    auto* copied = static_cast<med::DCM_DS*>(ORb_image_info_get(copy));
    EXPECT_TRUE(med::DCM_DS_is_valid(copied));
    // A different pointer and a different memory tag show that the duplication hook made a second
    // data set instead of sharing the first.
    EXPECT_NE(copied, ds);
    EXPECT_EQ(ORb_image_info_type_get(copy), 48);
    EXPECT_EQ(ORb_image_info_mem_tag_get(copy), med::DCM_DS_mem_tag_get(copied));
    EXPECT_NE(ORb_image_info_mem_tag_get(copy), ORb_image_info_mem_tag_get(image_));
    EXPECT_EQ(patient_name(copied), "DOE^JANE");
    // Each image frees its own record (the sanitizer build sees a double free otherwise).
    EXPECT_EQ(iPX_image_delete(copy), 0);
    // The original is read after its copy is gone; had the two shared elements, this text would
    // already have been freed.
    EXPECT_EQ(patient_name(ds), "DOE^JANE");
}

TEST_F(MedHooks, ParametersAndDeletion) {
    int32_t inverted = -1, enabled = -1, value = -1;
    uint8_t display = 99;
    // With no data set attached the outputs must still be written: the start values -1 and 99 have
    // to turn into zeros.
    ORb_exthook_med_dcm_params_get(image_, &inverted, &enabled, &value, &display);
    EXPECT_EQ(std::vector<int32_t>({inverted, enabled, value, display}), std::vector<int32_t>({0, 0, 0, 0}));

    attach_data_set();
    ORb_exthook_med_dcm_params_get(image_, &inverted, &enabled, &value, &display);
    // These are the values attach_data_set stored: MONOCHROME1 gives inverted 1, and the padding
    // comes back as enabled 1, value -2000, display 7.
    EXPECT_EQ(std::vector<int32_t>({inverted, enabled, value, display}), std::vector<int32_t>({1, 1, -2000, 7}));
    ORb_exthook_med_dcm_params_get(image_, nullptr, nullptr, nullptr, nullptr);  // every output optional

    settings_hook_fn drop = hook(18);
    ASSERT_NE(drop, nullptr);
    // Hooks are held under one generic function type, so the pointer is cast to the signature of
    // the call before it is used.
    reinterpret_cast<void (*)(void*)>(drop)(image_);
    EXPECT_EQ(ORb_image_info_get(image_), nullptr);
    EXPECT_EQ(ORb_image_info_type_get(image_), 0);
    EXPECT_EQ(ORb_image_info_mem_tag_get(image_), 0u);
    reinterpret_cast<void (*)(void*)>(drop)(image_);  // nothing left to drop
    EXPECT_EQ(error_codes(), std::vector<int64_t>{});
}

// ---- the filter's answers --------------------------------------------------------------------

int32_t g_jpeg2k = 0;
int32_t fake_comp_check(const char* name) { return std::strcmp(name, "JPEG2K") == 0 ? g_jpeg2k : 0; }

class DicomFilter : public Bound {
protected:
    void SetUp() override {
        Bound::SetUp();
        // Saved after the base has bound the slots, so TearDown restores the pointer that the base
        // put there.
        saved_ = med::p_iPX_comm_comp_check;
        med::p_iPX_comm_comp_check = fake_comp_check;
        g_jpeg2k = 0;
    }
    void TearDown() override {
        med::p_iPX_comm_comp_check = saved_;
        Bound::TearDown();
    }
    static int32_t ask(int32_t query, void* params, void* out, int32_t size) {
        return med::DCM_filter_info(0, query, params, 0, out, size);
    }
    static std::vector<int32_t> compressions(int32_t query, void* params) {
        // -1 marks entries the filter did not write. This works as long as -1 is not itself a code
        // and there are at most eight codes.
        int32_t codes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        EXPECT_EQ(ask(query, params, codes, sizeof(codes)), 0);
        std::vector<int32_t> out;
        for (int32_t c : codes) {
            if (c != -1) out.push_back(c);
        }
        return out;
    }
    decltype(med::p_iPX_comm_comp_check) saved_ = nullptr;
};

TEST_F(DicomFilter, IdentityAndOperations) {
    const struct {
        int32_t query;
        int32_t size;
        const char* text;
    } kTexts[] = {{1, 64, "DICOM"}, {2, 64, "DICOM"}, {3, 64, "*.dicm;*.dcm"}, {3, 7, "*.dicm"}, {1, 1, ""}};
    // The buffer is one byte longer than the largest size and filled with 'x', so out[t.size] is a
    // guard byte. A size of 7 leaves room for the six characters of "*.dicm" and the terminator; a
    // size of 1 only for the terminator.
    for (const auto& t : kTexts) {
        char out[65];
        std::memset(out, 'x', sizeof(out));
        ASSERT_EQ(ask(t.query, nullptr, out, t.size), 0);
        EXPECT_STREQ(out, t.text);
        EXPECT_EQ(out[t.size], 'x');
    }
    const struct {
        int32_t query;
        uint32_t value;
    } kNumbers[] = {{8, 59}, {9, 48}, {30, 980}, {31, 1}, {32, 72}, {5, 3}};
    for (const auto& n : kNumbers) {
        uint32_t out = 0;
        ASSERT_EQ(ask(n.query, nullptr, &out, 4), 0);
        EXPECT_EQ(out, n.value) << n.query;
    }
    // Detection, header read, read, write, page count and the file-state release; no tiles, page
    // edits, thumbnails or metadata updates.
    for (int32_t query = 10; query <= 20; ++query) {
        // Starts as a non-null pointer, so an operation the filter lacks must be answered with a
        // written null and not by leaving the output alone.
        void* fn = reinterpret_cast<void*>(1);
        ASSERT_EQ(ask(query, nullptr, &fn, 8), 0);
        const bool present = query == 10 || query == 11 || query == 12 || query == 13 || query == 14 || query == 16;
        EXPECT_EQ(fn != nullptr, present) << query;
    }
    EXPECT_EQ(ask(34, nullptr, nullptr, 0), 0);
    EXPECT_EQ(error_codes(), std::vector<int64_t>{});
    uint32_t out = 0;
    // A query the filter does not know returns -1005 and records exactly one error, while all the
    // queries before it recorded none.
    EXPECT_EQ(ask(21, nullptr, &out, 4), -1005);
    EXPECT_EQ(error_codes(), std::vector<int64_t>{-1005});
}

TEST_F(DicomFilter, CompressionsFollowTheJpeg2000Component) {
    EXPECT_EQ(compressions(4, nullptr), (std::vector<int32_t>{0, 7, 6}));
    g_jpeg2k = 1;
    // The extra code 25 is added at the end, so the first three keep their places, and the count
    // from query 5 follows the list.
    EXPECT_EQ(compressions(4, nullptr), (std::vector<int32_t>{0, 7, 6, 25}));
    uint32_t count = 0;
    ASSERT_EQ(ask(5, nullptr, &count, 4), 0);
    EXPECT_EQ(count, 4u);
    // Cut to the output.
    int32_t two[3] = {-1, -1, -1};
    // Eight bytes hold two 4-byte codes. The third entry is the guard and must keep its -1.
    ASSERT_EQ(ask(4, nullptr, two, 8), 0);
    EXPECT_EQ(two[1], 7);
    EXPECT_EQ(two[2], -1);
}

TEST_F(DicomFilter, PageCompressionsByDepth) {
    const struct {
        int32_t colorspace;
        int32_t channels;
        int32_t depth;  // of each channel
        uint32_t count;
    } kPages[] = {{PX_COLORSPACE_GY, 1, 1, 0},   {PX_COLORSPACE_GY, 1, 4, 0},   {PX_COLORSPACE_GY, 1, 8, 3},
                  {PX_COLORSPACE_GY, 1, 12, 3},  {PX_COLORSPACE_GY, 1, 16, 3},  {PX_COLORSPACE_RGB, 3, 8, 3},
                  {PX_COLORSPACE_CMYK, 4, 8, 0}, {PX_COLORSPACE_RGB, 3, 16, 3}, {PX_COLORSPACE_CMYK, 4, 16, 0}};
    for (const auto& d : kPages) {
        // The trace shows the total depth: three channels of 16 bits are 48, which
        // DIB_bit_depth_get must agree with below.
        SCOPED_TRACE(d.channels * d.depth);
        PXDIB* info = nullptr;
        ASSERT_EQ(DIB_info_create_equal_channels(&info, 4, 4, d.colorspace, d.channels, d.depth), 0);
        ASSERT_EQ(DIB_bit_depth_get(info), d.channels * d.depth);
        uint32_t count = 99;
        ASSERT_EQ(ask(7, info, &count, 4), 0);
        EXPECT_EQ(count, d.count);
        // The list from query 6 must be as long as the count from query 7, including empty lists
        // for CMYK and for grey below 8 bits.
        EXPECT_EQ(compressions(6, info).size(), d.count);
        DIB_info_delete(info);
    }
    // No page described: the count is left alone.
    uint32_t count = 99;
    ASSERT_EQ(ask(39, nullptr, &count, 4), 0);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(error_codes(), std::vector<int64_t>{});
}

TEST_F(DicomFilter, ControlsInDeclarationOrderWithTheirSlots) {
    // Row order is the order in which names are answered, while offset is the byte position in the
    // parameter block, and the two differ: LOAD_PAGENUMBER comes third but sits at 12,
    // LOAD_CONVERTTO8G comes fourth at 8. Eighteen 4-byte slots make the 72 bytes that query 32
    // reports.
    const struct {
        const char* name;
        uint64_t type;
        int32_t fallback;
        size_t offset;
    } kControls[] = {
        {"LOAD_SYNTAX", 5, 9998, 0},
        {"LOAD_MASKALPHACHANNEL", 10, 1, 4},
        {"LOAD_PAGENUMBER", 6, 1, 12},
        {"LOAD_CONVERTTO8G", 10, 0, 8},
        {"LOAD_DETECTSKIPDIMSE", 10, 0, 16},
        {"LOAD_USE_8x8_LUT", 10, 1, 20},
        {"SAVE_SYNTAX", 5, 2, 36},
        {"SAVE_GROUPLENGTHS", 6, 1, 40},
        {"SAVE_ASPART10", 10, 1, 44},
        {"SAVE_PLANARCONFIG", 5, 0, 48},
        {"SAVE_SMALLEST", 10, 0, 52},
        {"SAVE_LARGEST", 10, 0, 56},
        {"SAVE_JPGQUALITY", 6, 70, 60},
        {"LOAD_CONCAT_REPEATED_DE", 10, 0, 24},
        {"LOAD_USE_AUTO_WL_FOR_8G", 10, 1, 28},
        {"LOAD_SAVE_PIXDATA_TAG", 10, 0, 64},
        {"DETECT_CONTINUOUS_RLE", 10, 1, 68},
        {"LOAD_APPLY_LUT_FOR_32G", 10, 1, 32},
    };
    // The answer is a 64-bit count followed by 18 name pointers of 8 bytes each, 152 bytes in all.
    uint8_t names[8 + 18 * 8];
    ASSERT_EQ(ask(35, nullptr, names, sizeof(names)), 0);
    int64_t count = 0;
    std::memcpy(&count, names, 8);
    ASSERT_EQ(count, 18);

    int32_t block[18];
    // The pattern makes a slot that the defaults skip stand out, where a zeroed block would hide a
    // missing 0.
    std::memset(block, 0x55, sizeof(block));
    ASSERT_EQ(ask(33, block, nullptr, 0), 0);
    EXPECT_EQ(std::vector<int32_t>(block, block + 18),
              (std::vector<int32_t>{9998, 1, 0, 1, 0, 1, 0, 1, 1, 2, 1, 1, 0, 0, 0, 70, 0, 1}));
    for (size_t i = 0; i < 18; ++i) {
        const auto& c = kControls[i];
        SCOPED_TRACE(c.name);
        const char* name = nullptr;
        // Copied out because a byte array gives no promise of alignment for a pointer.
        std::memcpy(&name, names + 8 + 8 * i, 8);
        EXPECT_STREQ(name, c.name);
        for (const int64_t defaults : {1, 0}) {
            // Asked once for the default and once for the block's own value. Both agree because
            // this row's slot has not been changed yet; only the second answer has to point into
            // the block.
            fltrm_ctrl_get_params get{block, c.name, defaults};
            fltrm_ctrl_get_answer answer{};
            ASSERT_EQ(ask(36, &get, &answer, sizeof(answer)), 0);
            EXPECT_EQ(answer.type, c.type);
            EXPECT_EQ(answer.size, 4u);
            int32_t value = 0;
            std::memcpy(&value, answer.value, 4);
            EXPECT_EQ(value, c.fallback);
            if (!defaults) {
                EXPECT_EQ(answer.value, reinterpret_cast<uint8_t*>(block) + c.offset);
            }
        }
        // Each row writes its own number, so a write into the wrong slot fails here or when a
        // later row finds its default changed. Row 16 writes 1016 at offset 68, which is
        // block[17].
        fltrm_ctrl_set_params set{block, c.name, 1000 + i, 4};
        ASSERT_EQ(ask(37, &set, nullptr, 0), 0);
        EXPECT_EQ(block[c.offset / 4], static_cast<int32_t>(1000 + i));
    }
    EXPECT_EQ(error_codes(), std::vector<int64_t>{});
}

TEST_F(DicomFilter, NamesAreExact) {
    int32_t block[18] = {};
    // Wrong case, a trailing space, an empty name and a mere prefix: each must miss, for reading
    // as well as for setting.
    for (const char* name : {"save_syntax", "SAVE_SYNTAX ", "", "SAVE"}) {
        KR_error_clear();
        fltrm_ctrl_get_params get{block, name, 0};
        fltrm_ctrl_get_answer answer{};
        EXPECT_EQ(ask(36, &get, &answer, sizeof(answer)), -512) << name;
        fltrm_ctrl_set_params set{block, name, 3, 4};
        EXPECT_EQ(ask(37, &set, nullptr, 0), -512) << name;
        EXPECT_EQ(error_codes(), (std::vector<int64_t>{-512, -512}));
        int64_t code = 0;
        char text[64] = {};
        // The record's text is just the filter's name, so the name that was asked for does not
        // appear in it.
        KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text, sizeof(text));
        EXPECT_STREQ(text, "DICOM");
    }
    EXPECT_EQ(std::vector<int32_t>(block, block + 18), std::vector<int32_t>(18, 0));
}

// ---- no values in the debug output ---------------------------------------------------------

std::string g_debug;
void capture_debug(const char* format, ...) {
    // The raw format is kept as well as the expanded text, so a value is caught whether it was
    // passed as an argument or built into the format.
    if (format) g_debug += format;
    va_list args;
    va_start(args, format);
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_debug += text;
}

TEST_F(MedFrame, DataSetValuesNeverReachTheDebugOutput) {
    ASSERT_EQ(CPb_MED_init(resolve), 0);
    auto* saved = med::p_OS_debug_output;
    med::p_OS_debug_output = capture_debug;
    g_debug.clear();
    // The name is 14 characters long and the identifier below 10; these are the lengths passed,
    // without the terminator.
    const char kName[] = "DOE^SECRETNAME";
    med::DCM_DS* ds = med::DCM_DS_new();
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(med::iMED_DCM_DS_DE_insert(ds, 0x00100010u, med::DCM_VR_PN, kName, 14), 0);
    EXPECT_EQ(med::iMED_DCM_DS_DE_insert(ds, 0x00100020u, med::DCM_VR_LO, "ID12345678", 10), 0);
    char text[64] = {};
    med::iMED_DCM_DS_curr_data_get_string(ds, text, sizeof(text));
    // Duplicating and freeing are included so that their debug lines, too, are captured before the
    // slot is restored.
    med::DCM_DS* copy = med::DCM_DS_duplicate(ds);
    med::DCM_DS_free(copy);
    med::DCM_DS_free(ds);
    med::p_OS_debug_output = saved;
    // Searches for fragments instead of whole values, so a shortened value in the output would
    // also be found.
    EXPECT_EQ(g_debug.find("SECRET"), std::string::npos);
    EXPECT_EQ(g_debug.find("ID1234"), std::string::npos);
}

}  // namespace
