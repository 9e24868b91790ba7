// interrupt(): the Ctrl+C rule, with real processes this test starts; nothing else is signalled.
#include <signal.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>
extern "C" {  // glibc 2.36 declares the pidfd calls without C linkage
#include <sys/pidfd.h>
}

#include <chrono>
#include <climits>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/common/unique_fd.h"
#include "platform/process/process.h"

using namespace std::chrono_literals;
using platform::process::interrupt;
using platform::process::spawn;

namespace {

int windows_code(const platform::result<void>& r) {
    if (r.ok()) return 0;
    return r.err().domain == platform::error_domain::windows ? r.err().code : -r.err().code;
}

// The first child of `pid` as /proc lists it, waiting for it to appear; 0 when none came.
pid_t first_child(pid_t pid) {
    const std::string list = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(list);
        long found = 0;
        if (in >> found) return static_cast<pid_t>(found);
        std::this_thread::sleep_for(5ms);
    }
    return 0;
}

// Waits for the exec of `name` in `pid`, so that the program's own signal settings are in place.
void wait_for_exec(pid_t pid, const std::string& name) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string text;
        if (std::getline(comm, text) && text == name) return;
        std::this_thread::sleep_for(5ms);
    }
}

TEST(ProcessInterrupt, RefusedTargets) {
    // A reaped child's pid has no process behind it.
    auto gone = spawn({"/bin/true", {}, std::nullopt, std::nullopt});
    ASSERT_TRUE(gone.ok());
    ASSERT_TRUE(gone->wait().ok());
    // Thread ids share the pid space; another thread of this process names no process of its own.
    std::promise<pid_t> started;
    std::promise<void> finish;
    std::thread other([&] {
        started.set_value(::gettid());
        finish.get_future().wait();
    });
    const pid_t thread = started.get_future().get();
    const struct {
        const char* what;
        pid_t pid;
        int code;
    } cases[] = {
        {"pid 0 (would be this group)", 0, 87},
        {"pid -1 (would be everything)", -1, 87},
        {"a negative pid (would be a group)", -::getpgrp(), 87},
        {"INT_MIN", INT_MIN, 87},
        {"this process", ::getpid(), 5},
        {"a thread of this process", thread, 87},
        {"a reaped pid", gone->pid(), 87},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_code(interrupt(c.pid, 100)), c.code) << c.what;
    finish.set_value();
    other.join();
}

TEST(ProcessInterrupt, TargetEndingOnCtrlCIsWaitedFor) {
    for (std::uint32_t timeout : {5000u, platform::process::wait_forever}) {
        auto c = spawn({"/bin/sleep", {"100"}, std::nullopt, std::nullopt});
        ASSERT_TRUE(c.ok());
        wait_for_exec(c->pid(), "sleep");
        EXPECT_EQ(windows_code(interrupt(c->pid(), timeout)), 0) << timeout;
        auto done = c->try_wait();
        ASSERT_TRUE(done.ok());
        EXPECT_TRUE(*done) << "interrupt returned before the target ended";
        EXPECT_EQ(c->term_signal(), SIGINT);
    }
}

TEST(ProcessInterrupt, TargetIgnoringCtrlCTimesOutAndKeepsRunning) {
    auto c = spawn({"/bin/sh", {"-c", "trap '' INT; exec sleep 100"}, std::nullopt, std::nullopt});
    ASSERT_TRUE(c.ok());
    wait_for_exec(c->pid(), "sleep");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(windows_code(interrupt(c->pid(), 200)), 1460);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    EXPECT_EQ(windows_code(interrupt(c->pid(), 0)), 1460) << "0 tests once";
    auto done = c->try_wait();
    ASSERT_TRUE(done.ok());
    EXPECT_FALSE(*done) << "the target must be left running";
}

TEST(ProcessInterrupt, GroupLeaderAndItsChildBothGetCtrlC) {
    // spawn() makes the shell a group leader; its foreground sleep is in its group.
    auto c = spawn({"/bin/sh", {"-c", "sleep 100; exit 3"}, std::nullopt, std::nullopt});
    ASSERT_TRUE(c.ok());
    const pid_t sleeper = first_child(c->pid());
    ASSERT_GT(sleeper, 0);
    wait_for_exec(sleeper, "sleep");
    platform::unique_fd sleeper_fd(::pidfd_open(sleeper, 0));
    ASSERT_TRUE(sleeper_fd.valid());
    const auto done = interrupt(c->pid(), 5000);
    EXPECT_EQ(windows_code(done), 0);
    if (!done.ok()) {
        ASSERT_TRUE(c->kill_group().ok());  // a shell waiting for its sleep ignores SIGINT
    }
    ASSERT_TRUE(c->wait().ok());
    EXPECT_EQ(c->term_signal(), SIGINT);
    pollfd p{sleeper_fd.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 2000), 1) << "the leader's child survived";
}

TEST(ProcessInterrupt, WaitsRunSideBySide) {
    // Two slow targets at once end in about one time-out, not two: no lock is held while waiting.
    std::vector<platform::process::child> targets;
    for (int i = 0; i < 2; ++i) {
        auto c = spawn({"/bin/sh", {"-c", "trap '' INT; exec sleep 100"}, std::nullopt, std::nullopt});
        ASSERT_TRUE(c.ok());
        wait_for_exec(c->pid(), "sleep");
        targets.push_back(std::move(c.value()));
    }
    int codes[2] = {};
    const auto start = std::chrono::steady_clock::now();
    std::thread other([&] { codes[1] = windows_code(interrupt(targets[1].pid(), 600)); });
    codes[0] = windows_code(interrupt(targets[0].pid(), 600));
    other.join();
    EXPECT_EQ(codes[0], 1460);
    EXPECT_EQ(codes[1], 1460);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1100ms);
}

// In a process of its own that leads (or joins) a group, so that a wrong signal ends only it.
void interrupt_within_own_group(bool target_leads) {
    ::signal(SIGINT, SIG_DFL);  // a stray Ctrl+C must end this host, even if ours was ignored
    if (::setpgid(0, 0) != 0) _exit(10);
    const pid_t target = ::fork();
    if (target == 0) {
        ::signal(SIGINT, SIG_DFL);
        if (target_leads) ::setpgid(0, 0);
        for (;;) ::pause();
    }
    if (target_leads) {
        // The host joins the target's group: the target leads the host's own group.
        while (::getpgid(target) != target) std::this_thread::sleep_for(1ms);
        if (::setpgid(0, target) != 0) _exit(11);
    }
    if (!interrupt(target, 5000).ok()) _exit(12);
    int status = 0;
    if (::waitpid(target, &status, 0) != target) _exit(13);
    _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT ? 0 : 14);
}

TEST(ProcessInterrupt, HostGroupIsNeverSignalled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interrupt_within_own_group(false), ::testing::ExitedWithCode(0), "") << "target in the host's group";
    EXPECT_EXIT(interrupt_within_own_group(true), ::testing::ExitedWithCode(0), "") << "target leads the host's group";
}

}  // namespace
