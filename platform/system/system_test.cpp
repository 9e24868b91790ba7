/*
 * Checks the system helpers against the live process: its environment, executable, thread ids and
 * random source. The expansion tests set their own variables first and compare whole strings, with
 * the process environment and with a lookup of their own.
 */
#include "platform/system/system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <set>
#include <thread>

namespace platform::system {
namespace {

TEST(System, ExpandEnvironment) {
    ::setenv("QVX_SYS_A", "alpha", 1);
    ::setenv("QVX_SYS_EMPTY", "", 1);
    ::unsetenv("QVX_SYS_UNDEFINED");
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"plain/path.log", "plain/path.log"},
        {"%QVX_SYS_A%", "alpha"},
        {"/x/%QVX_SYS_A%/%QVX_SYS_A%.log", "/x/alpha/alpha.log"},
        {"%QVX_SYS_EMPTY%x", "x"},
        {"%QVX_SYS_UNDEFINED%/log", "%QVX_SYS_UNDEFINED%/log"},
        // An undefined reference is copied whole; its closing '%' does not open another one.
        {"%QVX_SYS_UNDEFINED%QVX_SYS_A%", "%QVX_SYS_UNDEFINED%QVX_SYS_A%"},
        {"%%QVX_SYS_A%", "%%QVX_SYS_A%"},
        {"100%", "100%"},
        {"a%QVX_SYS_A", "a%QVX_SYS_A"},
        {"%qvx_sys_a%", "%qvx_sys_a%"},
    };
    // The row %%QVX_SYS_A% comes back unchanged: %% is an empty reference copied as it is, and the
    // last '%' has no partner.
    for (const auto& c : cases) EXPECT_EQ(expand_environment(c.in), c.out) << c.in;
}

TEST(System, ExpandsWithTheVariablesAskedForAndLeavesTheEnvironmentAlone) {
    ::setenv("QVX_SYS_HOME", "/process/home", 1);
    const auto lookup = [](const std::string& name) -> std::optional<std::string> {
        if (name == "QVX_SYS_HOME") return std::string("/profiles/anna");
        return std::nullopt;
    };
    EXPECT_EQ(expand_environment("%QVX_SYS_HOME%/AppData", lookup), "/profiles/anna/AppData");
    // The lookup does not know PATH, so the reference stays even if the process defines it.
    EXPECT_EQ(expand_environment("%PATH%/x", lookup), "%PATH%/x");
    EXPECT_EQ(expand_environment("%QVX_SYS_HOME%/AppData"), "/process/home/AppData");
    EXPECT_STREQ(::getenv("QVX_SYS_HOME"), "/process/home");
}

TEST(System, ProgramPathIsThisExecutable) {
    std::error_code ec;
    std::string path = program_path(ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Compares the files themselves, not the spelling of the paths.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

TEST(System, RandomBytesDiffer) {
    std::array<unsigned char, 32> a{}, b{};
    std::error_code ec;
    ASSERT_TRUE(random_bytes(a.data(), a.size(), ec));
    ASSERT_TRUE(random_bytes(b.data(), b.size(), ec));
    // Two equal 32-byte draws have a chance of 1 in 2^256, while two arrays left at zero would
    // match and fail here.
    EXPECT_NE(a, b);
}

TEST(System, ThreadIdIsKernelId) {
    // On Linux the first thread's id equals the process id.
    EXPECT_EQ(thread_id(), static_cast<std::uint64_t>(::getpid()));  // the test runs on the main thread
    std::uint64_t other = 0;
    std::thread([&] { other = thread_id(); }).join();
    EXPECT_NE(other, thread_id());
    // Shows that the thread did replace the initial 0.
    EXPECT_NE(other, 0u);
}

}  // namespace
}  // namespace platform::system
