/*
 * Tests the in-process primitives with real threads and short sleeps. One helper parks several
 * threads on an event and counts how many a single set() frees; the other tests check time-outs,
 * limits, recursion and the lifetime of named mutexes. Exclusion is probed from a second thread,
 * since the owner could take the lock again.
 */
#include "platform/sync/sync.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace platform::sync;

namespace {

// Starts `n` threads that each wait on the event (bounded) and counts those freed.
int freed_waiters(event& e, int n, std::chrono::milliseconds settle) {
    std::atomic<int> started{0}, freed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&] {
            // Counted before the wait begins, so the caller still sleeps for `settle` to let the
            // threads reach it.
            ++started;
            // The bound lets join() return for threads the event does not free.
            if (e.wait(800)) ++freed;
        });
    }
    while (started < n) std::this_thread::yield();
    std::this_thread::sleep_for(settle);
    e.set();
    for (auto& t : threads) t.join();
    return freed;
}

TEST(SyncEvent, ManualResetFreesAllAutoResetFreesOne) {
    event manual(true, false), automatic(false, false);
    EXPECT_EQ(freed_waiters(manual, 4, 50ms), 4);
    EXPECT_TRUE(manual.is_set()) << "a manual-reset event stays set";
    EXPECT_EQ(freed_waiters(automatic, 4, 50ms), 1);
    EXPECT_FALSE(automatic.is_set()) << "an auto-reset event resets itself";
}

TEST(SyncEvent, InitialStateTimeoutsAndReset) {
    event e(true, true);
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait());
    e.reset();
    EXPECT_FALSE(e.wait(0));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(60));
    // Leaves 5 ms of slack below the 60 ms asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 55ms);
    event a(false, true);
    EXPECT_TRUE(a.wait(0));
    // The wait above used up the set state.
    EXPECT_FALSE(a.wait(0));
}

TEST(SyncSemaphore, ReleaseAtMaximumAndInvalid) {
    semaphore ready(0, 1);
    EXPECT_FALSE(ready.wait(0));
    EXPECT_EQ(ready.release(), semaphore::released);
    // The count is already 1 of 1, so this release changes nothing and the two waits below find a
    // single unit.
    EXPECT_EQ(ready.release(), semaphore::at_maximum);
    EXPECT_TRUE(ready.wait(0));
    EXPECT_FALSE(ready.wait(0)) << "release at maximum must not have added one";

    // Each pair breaks one rule: initial above maximum, maximum below 1, initial below 0.
    for (auto [count, max] : {std::pair{2, 1}, std::pair{0, 0}, std::pair{-1, 3}}) {
        semaphore bad(count, max);
        EXPECT_FALSE(bad.valid());
        EXPECT_EQ(bad.release(), semaphore::failed);
        EXPECT_FALSE(bad.wait(0));
    }
}

TEST(SyncSemaphore, WakesAWaiterOnAnotherThread) {
    semaphore s(0, 1);
    std::thread releaser([&] {
        std::this_thread::sleep_for(30ms);
        s.release();
    });
    // Returns after about 30 ms; the 5000 ms bound stops a lost wake-up from hanging the test.
    EXPECT_TRUE(s.wait(5000));
    releaser.join();
}

TEST(SyncCriticalSection, ReentrantOnOneThreadExclusiveAcrossThreads) {
    critical_section cs;
    cs.lock();
    cs.lock();
    bool other_got_it = true;
    std::thread([&] { other_got_it = cs.try_lock(); }).join();
    EXPECT_FALSE(other_got_it);
    cs.unlock();
    std::thread([&] { other_got_it = cs.try_lock(); }).join();
    EXPECT_FALSE(other_got_it) << "still held once";
    cs.unlock();
    std::thread([&] {
        other_got_it = cs.try_lock();
        // The thread that took the lock must release it before it ends.
        if (other_got_it) cs.unlock();
    }).join();
    EXPECT_TRUE(other_got_it);
}

TEST(SyncNamedMutex, SameNameSameMutexHeldOneTimesOutOtherThread) {
    bool existed = true;
    auto a = named_mutexes::open("_PX_MUTEX_0", &existed);
    EXPECT_FALSE(existed);
    auto b = named_mutexes::open("_PX_MUTEX_0", &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, named_mutexes::open("_PX_MUTEX_1"));

    a->lock();
    EXPECT_TRUE(b->try_lock()) << "recursive for the owner";
    b->unlock();
    bool other = true;
    std::thread([&] {
        auto mine = named_mutexes::open("_PX_MUTEX_0");
        other = mine->try_lock_for(50ms);
    }).join();
    EXPECT_FALSE(other);
    a->unlock();

    // Once nobody holds the name, the next open makes a fresh mutex.
    a.reset();
    // Both references must go, as either one would keep the registry entry alive.
    b.reset();
    named_mutexes::open("_PX_MUTEX_0", &existed);
    EXPECT_FALSE(existed);
}

}  // namespace
