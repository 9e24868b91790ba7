/*
 * Drives the fiber calls in the order a user needs them: convert the thread, create a second
 * fiber, switch to it and back, delete it, convert back. The switching tests share one routine,
 * which logs or counts a round and returns control through the handle kept in its state struct.
 * The overflow test runs in a forked child because its fault kills the process. The lookup test
 * flips a process-wide flag and has to restore it.
 */
#include "platform/fiber/fiber.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fiber/testing.h"

namespace {

// home must be set before ping first runs: SwitchToFiber returns at once on a null target, so ping
// would loop without giving up control.
struct ping_pong {
    void* home = nullptr;
    std::vector<std::string> log;
    int rounds = 0;
};

void ping(void* p) {
    auto* s = static_cast<ping_pong*>(p);
    // No way out of the loop, since a fiber routine that returns aborts the process. The tests
    // delete the fiber while it is suspended in the switch below.
    for (;;) {
        // Locals on the fiber's stack survive every switch.
        std::string line = "fiber " + std::to_string(++s->rounds);
        s->log.push_back(line);
        win::SwitchToFiber(s->home);
    }
}

TEST(Fiber, SwitchesBackAndForthKeepingEachStack) {
    ASSERT_EQ(win::IsThreadAFiber(), 0);
    EXPECT_EQ(win::GetCurrentFiber(), nullptr);
    ping_pong s;
    s.home = win::ConvertThreadToFiber(&s);
    ASSERT_NE(s.home, nullptr);
    EXPECT_EQ(win::ConvertThreadToFiber(nullptr), nullptr) << "a thread is converted only once";
    EXPECT_EQ(win::IsThreadAFiber(), 1);
    EXPECT_EQ(win::GetFiberData(), &s);
    void* f = win::CreateFiber(0, &ping, &s);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 3; ++i) {
        // The first pass enters ping at its top; later passes resume it after its own
        // SwitchToFiber, so i = 1 logs "fiber 2" and then "home".
        win::SwitchToFiber(f);
        s.log.push_back("home");
    }
    EXPECT_EQ(s.log, (std::vector<std::string>{"fiber 1", "home", "fiber 2", "home", "fiber 3", "home"}));
    EXPECT_EQ(win::GetCurrentFiber(), s.home);
    win::DeleteFiber(f);
    EXPECT_EQ(win::ConvertFiberToThread(), 1);
    EXPECT_EQ(win::IsThreadAFiber(), 0);
    EXPECT_EQ(win::ConvertFiberToThread(), 0);
}

TEST(Fiber, ThreadsHaveTheirOwnFibers) {
    std::vector<std::thread> threads;
    std::vector<int> rounds(4);
    for (int t = 0; t < 4; ++t) {
        // Each thread writes just its own element and is joined before the vector is read, so no
        // lock is needed.
        threads.emplace_back([&rounds, t] {
            ping_pong s;
            s.home = win::ConvertThreadToFiber(nullptr);
            void* f = win::CreateFiber(64 * 1024, &ping, &s);
            for (int i = 0; i < 100; ++i) win::SwitchToFiber(f);
            win::DeleteFiber(f);
            win::ConvertFiberToThread();
            rounds[t] = s.rounds;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(rounds, (std::vector<int>{100, 100, 100, 100}));
}

int recurse(int depth) {
    // At least 4096 bytes a frame use up the 64 KiB stack after some 16 calls, long before the
    // depth limit.
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    return depth > 1000000 ? pad[0] : recurse(depth + 1) + pad[0];
}

// Both arms give 0, so a recursion that came back would look like a normal exit, which the parent
// rejects.
void recurse_forever(void*) { std::_Exit(recurse(0) == 42 ? 0 : 0); }

TEST(Fiber, StackOverflowHitsTheGuardPage) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        win::ConvertThreadToFiber(nullptr);
        void* f = win::CreateFiber(64 * 1024, &recurse_forever, nullptr);
        win::SwitchToFiber(f);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A fault (or the sanitizer's report of it), never a normal exit.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Fiber, LookupByNameAndSwitchOff) {
    for (const char* name : {"CreateFiber", "ConvertThreadToFiber", "ConvertFiberToThread", "SwitchToFiber",
                             "DeleteFiber", "IsThreadAFiber"}) {
        EXPECT_NE(platform::fiber::lookup(name), nullptr) << name;
    }
    EXPECT_EQ(platform::fiber::lookup("RtlAddFunctionTable"), nullptr);
    platform::fiber::testing::set_unavailable(true);
    EXPECT_EQ(platform::fiber::lookup("CreateFiber"), nullptr);
    platform::fiber::testing::set_unavailable(false);
    EXPECT_EQ(platform::fiber::lookup("CreateFiber"), reinterpret_cast<void*>(&win::CreateFiber));
}

}  // namespace
