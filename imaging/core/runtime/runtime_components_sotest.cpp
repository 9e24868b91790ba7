// Loads the finished libpxcore.so and drives its instance, control-item and component exports as
// a caller would, including a test component attached by name and freed when the library unloads.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The three constants are built from each other at start-up, and within one source file that
// happens in order of definition, so kLibraryDir must stay above kLibrary.
const std::string kLibraryDir = std::string(QVX_BINARY_DIR) + "/lib";
const std::string kLibrary = kLibraryDir + "/libpxcore.so";
const std::string kComponentDir = std::string(QVX_BINARY_DIR) + "/testcomponents";

// Owns one dlopen handle for the length of a test. RTLD_LOCAL keeps the library's symbols out of
// the global look-up, so the tests reach its functions through dlsym on this handle.
struct library {
    void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ~library() { close(); }
    void close() {
        if (handle) dlclose(handle);
        // Clearing the handle lets a test unload early: the destructor calls close again and then
        // finds nothing to release.
        handle = nullptr;
    }
    template <class F>
    F* get(const char* name) const {
        // The look-up is by plain string, so the type F is the caller's promise; PX_GET takes it
        // from the header.
        auto* f = reinterpret_cast<F*>(dlsym(handle, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
};

// The name is used twice: decltype reads its declared type without referring to the function at
// link time, and #name makes the string for dlsym.
#define PX_GET(lib, name) (lib).get<decltype(name)>(#name)

TEST(SharedLibraryRuntime, ExportsTheThreadSettingControlAndComponentFunctions) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const char* names[] = {
        "PX_thread_data_ID_associate",
        "PX_thread_data_ID_get",
        "PX_thread_local_data_cleanup",
        "PX_util_MMX_usage_set",
        "PX_util_MMX_usage_get",
        "PX_color_space_level_set",
        "PX_color_space_level_get",
        "PX_DIB_resolution_units_get",
        "PX_DIB_resolution_units_set",
        "PX_load_size_set",
        "PX_load_size_get",
        "PX_load_color_reduction_set",
        "PX_load_color_reduction_get",
        "PX_load_alpha_mode_set",
        "PX_load_alpha_mode_get",
        "PX_load_extra_mode_set",
        "PX_load_extra_mode_get",
        "PX_load_rect_set",
        "PX_load_rect_get",
        "PX_status_bar_CB_register",
        "PX_util_CutHeight_set",
        "PX_util_CutHeight_get",
        "PX_gctrl_item_count_get",
        "PX_gctrl_item_id_get",
        "PX_gctrl_item_by_index_get",
        "PX_gctrl_item_get",
        "PX_gctrl_item_set",
        "PX_comm_function_call",
        "PX_comm_entry_request",
        "PX_comm_is_comp_exist",
        "PX_comm_comp_list",
        "PX_comm_comp_check",
        "PX_comm_comp_attach",
    };
    // EXPECT rather than ASSERT, so one run lists all the missing names.
    for (const char* name : names) EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
    // The component entries of the core stay inside.
    EXPECT_EQ(dlsym(lib.handle, "CPb_CORE_attach"), nullptr);
}

TEST(SharedLibraryRuntime, ControlItemsStartWithTheLibrarysFolder) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    EXPECT_EQ(PX_GET(lib, PX_gctrl_item_count_get)(), 14u);
    char name[64];
    // Items are counted from zero, so index 13 is the last of the 14.
    PX_GET(lib, PX_gctrl_item_id_get)(13, name, sizeof(name));
    EXPECT_STREQ(name, "XMP.PARSE");
    // The array starts zeroed and the call is told one byte less than its size, so the last byte
    // stays zero and ends the string.
    char folder[300] = {};
    ASSERT_EQ(
        PX_GET(lib, PX_gctrl_item_get)("Comm.Path", nullptr, folder, sizeof(folder) - 1, nullptr, nullptr, 0, nullptr),
        1);
    char resolved[4096];
    // The library reports its folder with links resolved, so the expected path goes through
    // realpath before the comparison.
    ASSERT_NE(realpath(kLibraryDir.c_str(), resolved), nullptr);
    EXPECT_EQ(std::string(folder), resolved);
}

// The list lives in the test program, not in the library, so it can still be read after the
// unload.
std::vector<std::string> g_done;
void note_done(void*, const char* component) { g_done.emplace_back(component); }

TEST(SharedLibraryRuntime, ComponentAttachesByNameAndIsFreedAtUnload) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // The item is read as "Comm.Path" in the test above and set as "COMM.PATH" here. The length
    // passed includes the terminating zero.
    ASSERT_EQ(PX_GET(lib, PX_gctrl_item_set)("COMM.PATH", 0x10001, kComponentDir.c_str(),
                                             static_cast<int32_t>(kComponentDir.size() + 1), nullptr),
              0);
    // Existing and being attached are separate answers: the component is found in the folder (1)
    // while the check still says 0, and the check turns to 1 after the attach, which gives the
    // name in lower case.
    EXPECT_EQ(PX_GET(lib, PX_comm_is_comp_exist)("TST"), 1);
    EXPECT_EQ(PX_GET(lib, PX_comm_comp_check)("TST"), 0);
    ASSERT_EQ(PX_GET(lib, PX_comm_comp_attach)("tst"), 0);
    EXPECT_EQ(PX_GET(lib, PX_comm_comp_check)("TST"), 1);

    // Arguments travel as an array of 64-bit values; 2 + 40 gives 42.
    const uint64_t add[] = {2, 40};
    EXPECT_EQ(PX_GET(lib, PX_comm_function_call)("TST.TST_add", add), 42);
    comm_direct_fn direct = nullptr;
    ASSERT_EQ(PX_GET(lib, PX_comm_entry_request)("TST.TST_add", &direct), 0);
    // The entry comes back as a generic function pointer and must be cast to the component
    // function's real signature before the call.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int64_t, int64_t)>(direct)(1, 2), 3);

    int32_t count = 0;
    char name[16];
    int32_t major = 0, minor = 0, build = 0;
    ASSERT_EQ(
        PX_GET(lib, PX_comm_comp_list)(&count, 1, name, sizeof(name), &major, &minor, &build, nullptr, 0, nullptr, 0),
        0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(name, "TST");
    // One number covers all three parts: 18, 1 and 7 give 180000 + 100 + 7.
    EXPECT_EQ(major * 10000 + minor * 100 + build, 180107);

    // Refusals through the exports: the wrong version, and a component that is not there.
    EXPECT_EQ(PX_GET(lib, PX_comm_comp_attach)("BADVER"), -552);
    EXPECT_EQ(PX_GET(lib, PX_comm_comp_attach)("NOSUCH"), -552);
    char text[128];
    ASSERT_EQ(
        PX_GET(lib, PX_err_record_get)(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text)),
        1);
    // Record 0 names NOSUCH although BADVER was refused just before, so the second attach did not
    // leave the first refusal at that index. The file name carries the component name in lower
    // case.
    EXPECT_STREQ(text, "Can't load component module: libpxnosuch.so.");

    // What the component's function throws is a code at the boundary, not the caller's to catch.
    struct thrown {
        uint64_t kind;
        int32_t code;
    };
    for (const thrown t : {thrown{0, -1000}, thrown{1, -1005}}) {
        const uint64_t which[] = {t.kind};
        EXPECT_EQ(PX_GET(lib, PX_comm_function_call)("TST.TST_throw", which), t.code);
        // The call leaves earlier records as they are: its own is the last.
        int64_t recorded = 0;
        // The newest record sits at count - 1. The check that follows stops at an empty list,
        // where -1 would turn into a huge unsigned index.
        const int32_t last = PX_GET(lib, PX_err_count_get)() - 1;
        ASSERT_GE(last, 0);
        EXPECT_EQ(PX_GET(lib, PX_err_record_get)(static_cast<uint32_t>(last), nullptr, 0, nullptr, &recorded, nullptr,
                                                 nullptr, nullptr, nullptr, 0),
                  1);
        EXPECT_EQ(recorded, t.code);
    }

    // The callback's address is passed as a 64-bit argument like any other value.
    const uint64_t notify[] = {reinterpret_cast<uintptr_t>(&note_done), 0};
    ASSERT_EQ(PX_GET(lib, PX_comm_function_call)("TST.TST_on_done", notify), 0);
    // Emptied just before the unload, so the comparison below sees only what closing the library
    // reports: exactly one entry, for TST.
    g_done.clear();
    lib.close();
    EXPECT_EQ(g_done, (std::vector<std::string>{"TST"}));
}

TEST(SharedLibraryRuntime, ThreadsKeepInstancesOfTheirOwn) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto* associate = PX_GET(lib, PX_thread_data_ID_associate);
    auto* cleanup = PX_GET(lib, PX_thread_local_data_cleanup);
    auto* reduction_set = PX_GET(lib, PX_load_color_reduction_set);
    auto* reduction_get = PX_GET(lib, PX_load_color_reduction_get);
    // The thread is joined at once, so its work is finished before the main thread reads its own
    // setting and before the library can be closed.
    std::thread([&] {
        ASSERT_EQ(associate(4, 0), 0);
        EXPECT_EQ(reduction_set(3), 0);
        int32_t v = 0;
        EXPECT_EQ(reduction_get(&v), 0);
        EXPECT_EQ(v, 3);
    }).join();
    // Starting from -1 shows that the getter really wrote the 0, and that the 3 set in the other
    // thread did not reach this one.
    int32_t v = -1;
    EXPECT_EQ(reduction_get(&v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(cleanup(4), 1);  // the thread took its instance with it
}

}  // namespace
