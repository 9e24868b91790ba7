#include "notification_window.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>

#include <cstdio>
#include <future>
#include <thread>

#include "framework/qvx_service_impl.h"
#include "framework/testing.h"
#include "linux_service_host.h"
#include "platform/user/user.h"
#include "test_support.h"

namespace qvx_service {
namespace {

using namespace std::chrono_literals;

class quiet_service : public qvx_service_base {
public:
    bool initialize(logger::task_logger&) override { return true; }
    void uninitialize(logger::task_logger&) override {}
    void register_app_info(app_info_table& table) override {
        table.set("app_file_version", "1.0");
        table.set("app_build_version", "1.0");
        table.set("app_srv_prefix", "QUIET");
        table.set("app_exe_name", "Quietservice");
        table.set("app_service_name", "Quorvex Quiet Service");
    }
    request_handler_result handle_request(const std::string&, const std::string&, logger::task_logger&) override {
        return request_handler_result::success(R"({"data":{}})");
    }
};

win::HWND find_notification_window() {
    return win::FindWindowExA(win::HWND_MESSAGE, nullptr, notification_window_class, nullptr);
}

// A console run of a small service on a thread of its own, as the program entry would run it.
class ConsoleRun : public ::testing::Test {
protected:
    void SetUp() override {
        testing::reset_logger();
        // A stop that arrives before the server listens is held until it does, not fatal.
        install_pending_signal_handlers();
        port_ = test_support::free_port();
        test_support::write_file(folder_.file("quiet.json"),
                                 R"({"address":"127.0.0.1","port":)" + std::to_string(port_) +
                                     R"(,"threadCount":1,"logLevel":10,"logFileLocation":"quiet.log"})");
    }
    void TearDown() override { testing::reset_logger(); }

    std::future<int> start() {
        return std::async(std::launch::async, [this] {
            const std::string config = folder_.file("quiet.json");
            const char* argv[] = {"Quietservice", "-r", "console", "-c", config.c_str()};
            return run_service_program(service_, 5, argv, host_);
        });
    }

    // The window records of the log: (messageId, messageName, hwnd).
    std::vector<std::tuple<int, std::string, std::int64_t>> window_records() {
        std::vector<std::tuple<int, std::string, std::int64_t>> out;
        for (const auto& line : test_support::read_lines(folder_.file("quiet.log"))) {
            rapidjson::Document record;
            record.Parse(line.c_str());
            if (!record.IsObject() || !record.HasMember("messageName")) continue;
            EXPECT_EQ(record["level"].GetInt(), 20);
            out.emplace_back(record["messageId"].GetInt(), record["messageName"].GetString(),
                             record["hwnd"].GetInt64());
        }
        return out;
    }

    test_support::temp_folder folder_;
    std::uint16_t port_ = 0;
    quiet_service service_;
    linux_service_host host_{linux_service_host::settings_from_environment()};
};

TEST_F(ConsoleRun, CloseMessageStopsTheServiceLikeCtrlC) {
    struct {
        const char* how;
        std::vector<std::pair<int, std::string>> messages;
    } cases[] = {
        {"WM_CLOSE", {{1, "WM_CREATE"}, {16, "WM_CLOSE"}, {2, "WM_DESTROY"}}},
        {"SIGINT", {{1, "WM_CREATE"}, {2, "WM_DESTROY"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        testing::reset_logger();
        std::remove(folder_.file("quiet.log").c_str());
        testing::report_capture reports;
        std::future<int> run = start();

        ASSERT_TRUE(
            test_support::wait_for_port(port_, 20s, [&] { return run.wait_for(0s) != std::future_status::ready; }));
        const win::HWND window = find_notification_window();
        ASSERT_NE(window, nullptr);
        if (std::string(c.how) == "WM_CLOSE") {
            ASSERT_NE(win::PostMessageA(window, win::WM_CLOSE, 0, 0), 0);
        } else {
            ::kill(::getpid(), SIGINT);
        }
        if (run.wait_for(30s) != std::future_status::ready) {
            ::kill(::getpid(), SIGINT);  // do not leave the run behind
            FAIL() << "the run did not stop";
        }
        EXPECT_EQ(run.get(), 0);
        EXPECT_EQ(find_notification_window(), nullptr) << "the window and its class are gone after the run";

        const auto handle =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)));
        std::vector<std::tuple<int, std::string, std::int64_t>> expected;
        for (const auto& [id, name] : c.messages) expected.emplace_back(id, name, handle);
        EXPECT_EQ(window_records(), expected);
        for (const auto& text : reports.texts()) EXPECT_EQ(text.find("exception"), std::string::npos) << text;
    }
}

TEST_F(ConsoleRun, ClassThatCannotBeRegisteredFailsTheStart) {
    win::WNDCLASSA taken{};
    taken.lpfnWndProc = win::DefWindowProcA;
    taken.hInstance = win::GetModuleHandleA(nullptr);
    taken.lpszClassName = notification_window_class;
    ASSERT_NE(win::RegisterClassA(&taken), 0);

    testing::report_capture reports;
    std::future<int> run = start();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(run.get(), 1);
    const auto texts = reports.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "exception: Failed to register window class");
    EXPECT_EQ(find_notification_window(), nullptr);
    EXPECT_FALSE(test_support::wait_for_port(port_, 200ms)) << "no server after a failed start";
    win::UnregisterClassA(notification_window_class, win::GetModuleHandleA(nullptr));
}

}  // namespace
}  // namespace qvx_service
