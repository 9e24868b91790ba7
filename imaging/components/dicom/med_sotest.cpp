// The component through the finished libpxcore.so, as a caller meets it: attached by name from
// the library folder, listed with its identity, its DICOM filter's names, capabilities, detection
// and controls, the element-list interface handed out by name, and the format gone again once
// the library shuts the component down.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "med_core.h"
#include "runtime/shared_library_testing.h"

// Checks the shared library from outside, through functions looked up by exported name rather than
// linked. Each test builds its own api, which holds the library and its entry points, and stops at
// once if the library did not load. The first test asks the core for every name the component
// binds; the second attaches the component, then compares its listing, filter and controls with
// fixed values and requests its function table. Both clear the error stack when they reach their
// end. The function here is the hook through which the AddressSanitizer runtime reads its default
// options.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

// Declares a member with the function's own name and type, filled from the library. The global
// name appears only inside decltype, which is not evaluated, so the test needs no link to the
// function.
#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

struct api {
    // Must stay the first member: members are initialised in declaration order, and each pointer
    // below is looked up through lib.
    pxcore_testing::shared_library lib;
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_comm_comp_list);
    PX_GET(lib, PX_comm_entry_request);
    PX_GET(lib, PX_comm_function_call);
    PX_GET(lib, PX_fltr_info_get);
    PX_GET(lib, PX_fltr_detect_get);
    PX_GET(lib, PX_fltr_ctrl_list);
    PX_GET(lib, PX_fltr_ctrl_get);
    PX_GET(lib, PX_fltr_formatlist_get);
    PX_GET(lib, PX_error_get);
    PX_GET(lib, PX_error_clear);
    PX_GET(lib, PX_err_count_get);
    PX_GET(lib, PX_err_record_get);
    int64_t first_error() const {
        // Stays 0 if the call writes no code, so an empty stack does not look like an error.
        int64_t code = 0;
        PX_error_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr);
        return code;
    }
    // The texts of the records on the stack, for a failure's message.
    std::string error_texts() const {
        std::string all;
        for (int32_t i = 0; i < PX_err_count_get(); ++i) {
            // Zeroed for each record, so one that yields no text adds an empty string and not the
            // text before it.
            char text[512] = {};
            int64_t code = 0;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text,
                              sizeof(text));
            all += std::to_string(code) + " " + text + "; ";
        }
        return all;
    }
};

// Every name the component binds, as the core's table must hold it.
#define MED_NAME_X(name) "CORE." #name,
// The list holds plain and typed names; both macros reduce a name to its "CORE." string, and this
// one drops the type.
#define MED_NAME_T(name, type) "CORE." #name,
const char* const kBoundNames[] = {MED_CORE_NAMES(MED_NAME_X, MED_NAME_T)};

TEST(MedShared, EveryBoundNameHasACoreRow) {
    api px;
    ASSERT_TRUE(px.lib.handle);
    // Pins the size of the list, so adding or removing a bound name means changing this number
    // too.
    ASSERT_EQ(std::size(kBoundNames), 193u);
    std::vector<std::string> missing;
    for (const char* name : kBoundNames) {
        comm_direct_fn fn = nullptr;
        // Missing names are collected instead of stopping at the first, so one run reports them
        // all.
        if (px.PX_comm_entry_request(name, &fn) != 0 || !fn) missing.emplace_back(name);
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
    px.PX_error_clear();
}

TEST(MedShared, AttachedByNameWithItsFilter) {
    api px;
    ASSERT_TRUE(px.lib.handle);
    ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0) << px.error_texts();

    // Listed with its identity.
    int32_t count = 0;
    // With no buffers given, this call only fetches the count that bounds the loop below.
    ASSERT_EQ(px.PX_comm_comp_list(&count, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
    bool listed = false;
    for (int32_t i = 0; i < count; ++i) {
        char name[32] = {}, date[32] = {}, description[128] = {};
        // build starts at -1 because 0 is the expected value: a call that left it unwritten would
        // otherwise pass.
        int32_t major = 0, minor = 0, build = -1;
        ASSERT_EQ(px.PX_comm_comp_list(&count, i, name, sizeof(name), &major, &minor, &build, date, sizeof(date),
                                       description, sizeof(description)),
                  0);
        if (std::string(name) != "MED") continue;
        listed = true;
        EXPECT_EQ(major, 18);
        EXPECT_EQ(minor, 1);
        EXPECT_EQ(build, 0);
        // Only the length of the date is fixed, so its value may change from build to build.
        EXPECT_EQ(std::strlen(date), 11u);
        EXPECT_STREQ(description, "Zentrova Pixorra18 MED component");
    }
    EXPECT_TRUE(listed);

    // The filter.
    uint32_t capabilities = 0;
    char short_name[32] = {}, long_name[32] = {}, extensions[32] = {};
    ASSERT_EQ(px.PX_fltr_info_get(48, &capabilities, short_name, sizeof(short_name), long_name, sizeof(long_name),
                                  extensions, sizeof(extensions)),
              0);
    EXPECT_EQ(capabilities, 59u);
    EXPECT_STREQ(short_name, "DICOM");
    EXPECT_STREQ(long_name, "DICOM");
    EXPECT_STREQ(extensions, "*.dicm;*.dcm");
    int32_t detect_on = 0, priority = 0;
    ASSERT_EQ(px.PX_fltr_detect_get(48, &detect_on, &priority), 0);
    EXPECT_EQ(detect_on, 1);
    EXPECT_EQ(priority, 980);
    int32_t formats_count = 0;
    std::vector<uint32_t> formats(512);
    ASSERT_EQ(px.PX_fltr_formatlist_get(0, formats.data(), 512, &formats_count), 0);
    // Cuts the vector to the entries reported, at most the 512 it has room for, so the search
    // below does not run over unused zeros.
    formats.resize(static_cast<size_t>(std::min(formats_count, 512)));
    EXPECT_NE(std::find(formats.begin(), formats.end(), 48u), formats.end());

    // Its controls in order, with their defaults.
    const struct {
        const char* name;
        int32_t type;
        int32_t value;
    } kControls[] = {
        {"LOAD_SYNTAX", 5, 9998},
        {"LOAD_MASKALPHACHANNEL", 10, 1},
        {"LOAD_PAGENUMBER", 6, 1},
        {"LOAD_CONVERTTO8G", 10, 0},
        {"LOAD_DETECTSKIPDIMSE", 10, 0},
        {"LOAD_USE_8x8_LUT", 10, 1},
        {"SAVE_SYNTAX", 5, 2},
        {"SAVE_GROUPLENGTHS", 6, 1},
        {"SAVE_ASPART10", 10, 1},
        {"SAVE_PLANARCONFIG", 5, 0},
        {"SAVE_SMALLEST", 10, 0},
        {"SAVE_LARGEST", 10, 0},
        {"SAVE_JPGQUALITY", 6, 70},
        {"LOAD_CONCAT_REPEATED_DE", 10, 0},
        {"LOAD_USE_AUTO_WL_FOR_8G", 10, 1},
        {"LOAD_SAVE_PIXDATA_TAG", 10, 0},
        {"DETECT_CONTINUOUS_RLE", 10, 1},
        {"LOAD_APPLY_LUT_FOR_32G", 10, 1},
    };
    int64_t n = 0;
    // Called twice: without a buffer it gives the number of controls, then it fills the names. The
    // last argument is the buffer's size in bytes, 8 for each pointer.
    ASSERT_EQ(px.PX_fltr_ctrl_list(48, &n, nullptr, 0), 0);
    ASSERT_EQ(n, 18);
    std::vector<const char*> names(18);
    ASSERT_EQ(px.PX_fltr_ctrl_list(48, &n, names.data(), n * 8), 0);
    for (size_t i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(names[i], nullptr);
        EXPECT_STREQ(names[i], kControls[i].name);
        // No control in the table defaults to -1, so a value that was not written fails the
        // comparison.
        int32_t type = 0, size = 0, value = -1;
        ASSERT_EQ(px.PX_fltr_ctrl_get(48, kControls[i].name, 0, &type, &size, &value, sizeof(value)), 0);
        EXPECT_EQ(type, kControls[i].type);
        EXPECT_EQ(size, 4);
        EXPECT_EQ(value, kControls[i].value);
    }

    // The element-list interface: handed out, but not callable through argument records.
    comm_direct_fn table = nullptr;
    ASSERT_EQ(px.PX_comm_entry_request("MED.ElemList", &table), 0);
    ASSERT_NE(table, nullptr);
    // The pointer handed out is the address of a table of function pointers, not a function, so it
    // is cast before a slot is read.
    EXPECT_NE(reinterpret_cast<comm_direct_fn*>(table)[42], nullptr);
    // Cleared so that first_error below can only report what the refused call recorded.
    px.PX_error_clear();
    const uint64_t arguments[4] = {};
    // The refusal must show both as the result and as the first error on the stack.
    EXPECT_EQ(px.PX_comm_function_call("MED.ElemList", arguments), -3702);
    EXPECT_EQ(px.first_error(), -3702);
    px.PX_error_clear();
}

}  // namespace
