// Every service program that is built ends with a non-zero status when it cannot start: a
// supervisor (systemd, a script) must be able to tell a failed start from a clean stop. Every
// program prints its usage on standard output and ends with 0 when asked with -h or --help, and
// refuses what it does not know.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace ts = qvx_service::test_support;
using namespace std::chrono_literals;

// One row per service program in the build tree's bin folder; a program that is not built is left out.
const char* const service_programs[] = {
    "Pagepress", "Blackliner", "Echoservice", "Pixelpress", "Cadrender",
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

// A request of megabytes makes no log line of megabytes, in every service: its task log shows at most
// the first 4 KiB of the input and counts the bytes it leaves out.
TEST(ServicePrograms, LargeRequestIsLoggedCut) {
    struct service_case {
        const char* name;
        const char* prefix;
        std::string config;  // the service's own keys
    };
    const ts::temp_folder folder;
    const service_case cases[] = {
        {"Pagepress", "RERAV",
         R"("processingTimeout":60,"tempFileLocation":")" + folder.path() + R"(/pagepress-temp",)"},
        {"Blackliner", "ARS", ""},
        {"Echoservice", "ECHO", ""},
        {"Pixelpress", "RCS", ""},
        {"Cadrender", "VCS", R"("processingTimeout":60,)"},
    };
    const std::size_t input_bytes = 10'000'000;
    const std::size_t logged_input_limit = 4096;  // the framework's max_logged_input_bytes
    const std::string body = R"({"data":{"qvxisVersion":"1","pad":")" + std::string(input_bytes, 'x') + R"("}})";
    int tried = 0;
    for (const service_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = std::string(QVX_BINARY_DIR) + "/bin/" + c.name;
        if (!std::filesystem::exists(program)) continue;
        ++tried;
        const std::uint16_t port = ts::free_port();
        const std::string log = folder.file(std::string(c.name) + ".log");
        const std::string config = folder.file(std::string(c.name) + ".json");
        ts::write_file(config, std::string(R"({"address":"127.0.0.1","port":)") + std::to_string(port) + "," +
                                   c.config + R"("threadCount":2,"logLevel":30,"logFileLocation":")" + log + "\"}");
        ts::child_process p(program, {"-r", "console", "-c", config});
        ASSERT_TRUE(ts::wait_for_port(port, 30s, [&] { return p.running(); })) << p.stderr_text();
        const ts::http_response r = ts::post(port, std::string("/") + c.prefix + "/info", body, 60s);
        ASSERT_TRUE(r.received);
        p.send_signal(SIGTERM);
        ASSERT_TRUE(p.wait(30s).has_value());
        bool found = false;
        for (const std::string& line : ts::read_lines(log)) {
            EXPECT_LE(line.size(), logged_input_limit + 400) << line.substr(0, 300);
            if (line.find("\"reqInput\":") == std::string::npos) continue;
            found = true;
            const std::size_t note = line.find("\"reqInputBytesLeftOut\":");
            ASSERT_NE(note, std::string::npos) << line.substr(0, 300);
            const long long left_out = std::atoll(line.c_str() + note + 23);
            EXPECT_GT(left_out, static_cast<long long>(input_bytes - logged_input_limit));
            EXPECT_LT(left_out, static_cast<long long>(input_bytes + 64));
        }
        EXPECT_TRUE(found) << "no request-input record";
    }
    if (tried == 0) GTEST_SKIP() << "no service program is built";
}

// Every program of the build, as a user starts it; one row per command line.
TEST(Programs, HelpAndUnknownOptions) {
    namespace fs = std::filesystem;
    const std::string bin = std::string(QVX_BINARY_DIR) + "/bin/";
    struct program_case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out_start;  // what standard output begins with ("" for nothing at all)
        std::string err_start;  // what standard error begins with ("" for nothing at all)
    };
    std::vector<program_case> cases;
    for (const char* name : service_programs) {
        const std::string usage = std::string("Usage: ") + name + " <options>\nOptions\n  -h - print this instruction";
        cases.push_back({bin + name, {"-h"}, 0, usage, ""});
        cases.push_back({bin + name, {"--help"}, 0, usage, ""});
        cases.push_back({bin + name, {"-c", "x.json", "--HELP"}, 0, usage, ""});
        cases.push_back({bin + name, {"-x"}, 1, "", "Unknown option -x\n"});
        cases.push_back({bin + name, {"-help"}, 1, "", "Unknown option -help\n"});
        cases.push_back({bin + name, {}, 1, "", usage});
    }
    const std::string svgpolish = bin + "Svgpolish";
    const std::string svgpolish_usage = "Usage: " + svgpolish + " sourceSvgFile outSvgFile [-svga]";
    cases.push_back({svgpolish, {"-h"}, 0, svgpolish_usage, ""});
    cases.push_back({svgpolish, {"--help"}, 0, svgpolish_usage, ""});
    cases.push_back(
        {svgpolish, {"/nonexistent/a.svg", "/nonexistent/b.svg", "-svga", "--help"}, 0, svgpolish_usage, ""});
    cases.push_back({svgpolish,
                     {"/nonexistent/a.svg", "/nonexistent/b.svg", "-svgc"},
                     2,
                     "",
                     "Unknown option -svgc\n" + svgpolish_usage});
    cases.push_back({svgpolish, {"/nonexistent/a.svg"}, 1, svgpolish_usage, ""});
    const std::string inspect = DGN_INSPECT_PROGRAM;
    cases.push_back({inspect, {"-h"}, 0, "usage: dgn-inspect COMMAND ARGS\n", ""});
    cases.push_back({inspect, {"--help"}, 0, "usage: dgn-inspect COMMAND ARGS\n", ""});
    cases.push_back({inspect, {"--version"}, 1, "", "usage: dgn-inspect COMMAND ARGS\n"});
    cases.push_back({inspect, {}, 1, "", "usage: dgn-inspect COMMAND ARGS\n"});

    int tried = 0;
    for (const program_case& c : cases) {
        std::string shown = c.program;
        for (const std::string& a : c.args) shown += " '" + a + "'";
        SCOPED_TRACE(shown);
        if (c.program.empty() || !fs::exists(c.program)) continue;  // not built in this configuration
        ++tried;
        ts::child_process p(c.program, c.args);
        const std::optional<int> status = p.wait(30s);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, c.status);
        const std::string out = p.stdout_text();
        const std::string err = p.stderr_text();
        if (c.out_start.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out.rfind(c.out_start, 0), 0u) << out;
        }
        if (c.err_start.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.rfind(c.err_start, 0), 0u) << err;
        }
    }
    if (tried == 0) GTEST_SKIP() << "no program is built";
}

}  // namespace
