// Loads the finished libpxcore.so and uses nothing but its exported names, as a caller would.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "runtime/shared_library_testing.h"

#include <pxcore/pxcore.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string& kLibrary = pxcore_testing::kLibraryPath;
using library = pxcore_testing::shared_library;

// The runtime's own exports; later parts add theirs.
const std::set<std::string> kRuntimeExports = {
    "KR_memm_alloc",
    "KR_memm_unique_tag_get",
    "PX_convert_DPI_to_PPM",
    "PX_convert_PPM_to_DPI",
    "PX_double_matrix_column_count_get",
    "PX_double_matrix_create",
    "PX_double_matrix_create_values",
    "PX_double_matrix_delete",
    "PX_double_matrix_item_get",
    "PX_double_matrix_item_set",
    "PX_double_matrix_row_count_get",
    "PX_err_callback_get",
    "PX_err_callback_set",
    "PX_err_count_get",
    "PX_err_error_check",
    "PX_err_error_get",
    "PX_err_error_set",
    "PX_err_record_get",
    "PX_err_stack_clear",
    "PX_errmngr_callback_get",
    "PX_errmngr_callback_set",
    "PX_error_check",
    "PX_error_clear",
    "PX_error_get",
    "PX_error_set",
    "PX_mem_CB_register",
    "PX_util_version_get",
    "PX_version_compile_date",
    "PX_version_numbers",
    "PX_warning_check",
    "PX_warning_clear",
    "PX_warning_get",
    "PX_warning_set",
};

// Names outside the PX_ prefix that the library exports on purpose.
const std::set<std::string> kNamedEntries = {"KR_memm_alloc", "KR_memm_unique_tag_get", "ORb_image_alloc",
                                             "ORb_image_associate"};

TEST(SharedLibrary, ExportsOnlyTheApiNames) {
    const std::string command = "nm -D --defined-only '" + kLibrary + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        char address[64];
        char kind[8];
        char name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) names.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0) << "nm failed on " << kLibrary;
    for (const std::string& name : names) {
        EXPECT_TRUE(name.rfind("PX_", 0) == 0 || kNamedEntries.count(name)) << name << " should not be exported";
    }
    for (const std::string& name : kRuntimeExports) EXPECT_TRUE(names.count(name)) << name << " is missing";
}

TEST(SharedLibrary, StartsOnLoadAndServesTheErrorStack) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto* set = lib.get<decltype(PX_err_error_set)>("PX_err_error_set");
    auto* count = lib.get<decltype(PX_err_count_get)>("PX_err_count_get");
    auto* check = lib.get<decltype(PX_error_check)>("PX_error_check");
    auto* clear = lib.get<decltype(PX_error_clear)>("PX_error_clear");
    auto* get = lib.get<decltype(PX_err_record_get)>("PX_err_record_get");
    auto* numbers = lib.get<decltype(PX_version_numbers)>("PX_version_numbers");
    ASSERT_TRUE(set && count && check && clear && get && numbers);
    EXPECT_EQ(lib.get<void>("PX_warning_clear"), lib.get<void>("PX_error_clear"));  // one function

    EXPECT_EQ(set("caller.c", 12, -2030, 0, 0, 0, nullptr), -2030);
    EXPECT_EQ(set("caller.c", 13, -4751, 1, 0, 0, nullptr), -4751);
    EXPECT_EQ(check(), 1);
    char text[64];
    ASSERT_EQ(get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text)), 1);
    EXPECT_STREQ(text, "File open failed");

    // An export that clears starts from an empty stack.
    int32_t major = 0;
    EXPECT_EQ(numbers(&major, nullptr, nullptr), 0);
    EXPECT_EQ(major, 18);
    EXPECT_EQ(count(), 0);

    // Threads see only their own records.
    std::vector<std::thread> threads;
    std::vector<int32_t> seen(4, -1);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i <= t; ++i) set("t.c", t, -100 - t, 0, 0, 0, nullptr);
            seen[static_cast<std::size_t>(t)] = count();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(clear(), 0);
}

TEST(SharedLibrary, InformationMemoryAndMatrices) {
    library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    char version[64];
    const int32_t n = lib.get<decltype(PX_util_version_get)>("PX_util_version_get")(version);
    EXPECT_STREQ(version, "Pixorra DLL-32 Sunvane version:18.01.000, NEW_DSPL_API");
    EXPECT_EQ(n, 54);
    EXPECT_STREQ(lib.get<decltype(PX_version_compile_date)>("PX_version_compile_date")(), "Feb  5 2014");
    EXPECT_EQ(lib.get<decltype(PX_convert_PPM_to_DPI)>("PX_convert_PPM_to_DPI")(11811), 300);

    const KR_memm_tag tag = lib.get<decltype(KR_memm_unique_tag_get)>("KR_memm_unique_tag_get")("t.c", 1);
    EXPECT_GT(tag, 0x10000000u);  // the managers took the first tags at load
    EXPECT_NE(lib.get<decltype(KR_memm_alloc)>("KR_memm_alloc")(tag, 64, "t.c", 2), nullptr);

    auto* create = lib.get<decltype(PX_double_matrix_create_values)>("PX_double_matrix_create_values");
    auto* item_get = lib.get<decltype(PX_double_matrix_item_get)>("PX_double_matrix_item_get");
    auto* rows = lib.get<decltype(PX_double_matrix_row_count_get)>("PX_double_matrix_row_count_get");
    auto* destroy = lib.get<decltype(PX_double_matrix_delete)>("PX_double_matrix_delete");
    auto* count = lib.get<decltype(PX_err_count_get)>("PX_err_count_get");
    const double values[] = {1, 2, 3, 4, 5, 6};
    PX_double_matrix m = nullptr;
    ASSERT_EQ(create(2, 3, values, &m), 0);
    double v = 0;
    EXPECT_EQ(item_get(m, 1, 2, &v), 0);
    EXPECT_EQ(v, 6.0);
    EXPECT_EQ(item_get(m, 2, 0, &v), 1);  // outside the matrix
    EXPECT_EQ(item_get(nullptr, 0, 0, &v), -3380);
    EXPECT_EQ(item_get(m, 0, 0, nullptr), -3330);
    EXPECT_EQ(rows(m), 2);
    destroy(m);
    EXPECT_EQ(rows(m), 0);  // no longer a live matrix
    EXPECT_EQ(item_get(m, 0, 0, &v), 1);
    EXPECT_EQ(count(), 1);
}

}  // namespace
