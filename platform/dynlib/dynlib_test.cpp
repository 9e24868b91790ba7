/*
 * Runs the library, folder, resource and string table calls against the test program itself and
 * the system's libm. Most lookups need a module handle, which the tests get by passing the address
 * of a static object to module_of. The resource tests rely on a sample resource and a string table
 * compiled into this program.
 */
#include "platform/dynlib/dynlib.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace dl = platform::dynlib;

namespace {

TEST(Dynlib, LoadsAbsolutePathsOnly) {
    // A bare or relative name would make the dynamic linker search; it is refused before that.
    for (const char* name : {"libm.so.6", "./libm.so.6", "", "lib/../libm.so.6"}) {
        auto r = dl::load(name);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.err().code, EINVAL) << name;
    }
    std::string detail;
    // This path is absolute, so it passes the path check and fails in the linker, which gives
    // ENOENT and fills in the message.
    auto missing = dl::load("/nonexistent/libnothing.so", &detail);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.err().code, ENOENT);
    EXPECT_NE(detail.find("libnothing"), std::string::npos) << detail;

    auto libm = dl::load("/lib/x86_64-linux-gnu/libm.so.6");
    ASSERT_TRUE(libm.ok());
    EXPECT_NE(dl::symbol(*libm, "cos"), nullptr);
    EXPECT_EQ(dl::symbol(*libm, "no_such_symbol"), nullptr);
    EXPECT_EQ(dl::symbol(nullptr, "cos"), nullptr);
    EXPECT_TRUE(dl::unload(*libm));
    EXPECT_TRUE(dl::unload(nullptr));
}

TEST(Dynlib, OwnModuleAndFolders) {
    const std::string exe_folder = dl::program_folder();
    ASSERT_FALSE(exe_folder.empty());
    EXPECT_EQ(exe_folder.front(), '/');
    // Ties the folder to the real program: the test must be built under this file name.
    EXPECT_EQ(access((exe_folder + "/platform_dynlib_test").c_str(), X_OK), 0) << exe_folder;
    // Static, because a local on the stack lies in no module and could not be resolved.
    static const int here = 0;
    EXPECT_EQ(dl::folder_of(&here), exe_folder);
    EXPECT_NE(dl::module_of(&here), nullptr);
    // A data address and a function address of one program must give the same base.
    EXPECT_EQ(dl::module_of(&here), dl::module_of(reinterpret_cast<const void*>(&dl::program_folder)));
    EXPECT_EQ(dl::folder_of(nullptr), "");
}

TEST(Dynlib, CompiledInResourcesByTypeAndNameWithoutCase) {
    // The sample resource must hold the same bytes as this README, so the file serves as the
    // expected content.
    std::ifstream in(std::string(QVX_SOURCE_DIR) + "/platform/dynlib/README.md", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    static const int here = 0;
    void* self = dl::module_of(&here);
    for (auto [type, name] : {std::pair{"SSM", "sample"}, {"ssm", "SAMPLE"}}) {
        auto bytes = dl::find_resource(self, type, name);
        ASSERT_EQ(bytes.size(), expected.size()) << type << "/" << name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    }
    // A mere prefix of a name is no match, as lengths are compared first.
    EXPECT_TRUE(dl::find_resource(self, "SSM", "sampl").empty());
    EXPECT_TRUE(dl::find_resource(self, "RC", "sample").empty());
    EXPECT_TRUE(dl::find_resource(nullptr, "SSM", "sample").empty());
    // Another module's resources are not this module's.
    EXPECT_TRUE(dl::find_resource(dl::module_of(reinterpret_cast<const void*>(&::write)), "SSM", "sample").empty());
}

TEST(Dynlib, StringTableById) {
    static const int here = 0;
    void* self = dl::module_of(&here);
    struct Case {
        std::uint32_t id;
        std::optional<std::string> want;
    } cases[] = {
        {7, "seven"},
        {479, "Supported MIME Types"},
        {12, "two\nlines and a \\ backslash"},  // escapes, and a CR LF line end
        {13, ""},                               // present and empty
        {205, std::nullopt},                    // absent
        {14, std::nullopt},                     // "14x" is no id
        {0, std::nullopt},
    };
    // Comparing optionals keeps a present but empty string (id 13) apart from an absent one (id
    // 205).
    for (const auto& c : cases) EXPECT_EQ(dl::load_string(self, c.id), c.want) << c.id;
    EXPECT_EQ(dl::load_string(nullptr, 7), std::nullopt);
}

}  // namespace
