// Every service program that is built ends with a non-zero status when it cannot start: a
// supervisor (systemd, a script) must be able to tell a failed start from a clean stop.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

namespace ts = qvx_service::test_support;
using namespace std::chrono_literals;

// One row per service program in the build tree's bin folder; a program that is not built is left out.
const char* const service_programs[] = {
    "Pagepress",
    "Blackliner",
    "Echoservice",
    "Pixelpress",
};

TEST(ServicePrograms, FailedStartExitsNonZero) {
    int tried = 0;
    for (const char* name : service_programs) {
        SCOPED_TRACE(name);
        const std::string program = std::string(QVX_BINARY_DIR) + "/bin/" + name;
        if (!std::filesystem::exists(program)) {
            std::printf("%s is not built: left out\n", name);
            continue;
        }
        ++tried;
        ts::child_process p(program, {"-r", "console", "-c", "/nonexistent.json"});
        const std::optional<int> status = p.wait(30s);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_NE(*status, 0);
        EXPECT_LT(*status, 128) << "ended by a signal";
        EXPECT_NE(p.stderr_text().find("/nonexistent.json"), std::string::npos) << p.stderr_text();
    }
    if (tried == 0) GTEST_SKIP() << "no service program is built";
}

}  // namespace
