/*
 * Checks the 15-bit generator as a value and through the per-thread rand and srand, then the time
 * seed and its override. Fixed draws pin the sequence, and comparing against fresh generators
 * shows that threads do not share state. The override is process-wide, so the test that sets it
 * also clears it.
 */
#include "platform/crt/rand.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/crt/testing.h"

namespace {

using platform::crt::generator;

// The known first draws of the sequence after seeding with 1 (and the C library default).
TEST(CrtRand, KnownSequences) {
    struct Case {
        uint32_t seed;
        std::vector<int32_t> first;
    };
    // Seed 0 gives the state 2531011, and 2531011 >> 16 is 38; seed 1 gives 2745024, which yields
    // 41.
    const Case cases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},
        {0, {38, 7719, 21238, 2437, 8855}},
    };
    for (const Case& c : cases) {
        generator g(c.seed);
        for (int32_t want : c.first) EXPECT_EQ(g.next(), want) << "seed " << c.seed;
        platform::crt::srand(c.seed);
        for (int32_t want : c.first) EXPECT_EQ(platform::crt::rand(), want) << "srand " << c.seed;
    }
}

TEST(CrtRand, DrawsStayInFifteenBitsAndReseedRepeats) {
    generator g(12345);
    // Both start values lie outside 0 ... 32767, so the first draw replaces them.
    int32_t low = 1 << 20, high = -1;
    for (int i = 0; i < 200000; ++i) {
        const int32_t v = g.next();
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, platform::crt::rand_max);
    generator a(7), b(7);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.next(), b.next());
}

// Each thread has its own generator, starting at seed 1, and a reseed on one thread does not
// move another's sequence.
TEST(CrtRand, ThreadsDrawIndependently) {
    platform::crt::srand(99);
    std::vector<std::vector<int32_t>> seen(4);
    std::vector<std::thread> threads;
    // Each thread appends only to its own vector, and the outer vector keeps its size, so no lock
    // is needed.
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&seen, t] {
            if (t == 3) platform::crt::srand(5);
            for (int i = 0; i < 1000; ++i) seen[t].push_back(platform::crt::rand());
        });
    }
    for (auto& th : threads) th.join();
    generator one(1), five(5);
    for (int i = 0; i < 1000; ++i) {
        const int32_t want = one.next();
        for (std::size_t t = 0; t < 3; ++t) EXPECT_EQ(seen[t][static_cast<std::size_t>(i)], want);
        EXPECT_EQ(seen[3][static_cast<std::size_t>(i)], five.next());
    }
    generator ninety_nine(99);
    // The seed 99 set before the workers ran must still be in force here, untouched by their draws
    // and by srand(5).
    EXPECT_EQ(platform::crt::rand(), ninety_nine.next());
}

TEST(CrtRand, TimeSeedFollowsTheClockUnlessOverridden) {
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t seed = platform::crt::time_seed();
    EXPECT_GE(seed, now);
    EXPECT_LE(seed, now + 5);
    // Zero is a real override, told apart from "none" by the separate active bit.
    platform::crt::testing::time_seed_override(0);
    EXPECT_EQ(platform::crt::time_seed(), 0u);
    platform::crt::testing::time_seed_override(77);
    uint32_t other = 0;
    std::thread([&] { other = platform::crt::time_seed(); }).join();
    EXPECT_EQ(other, 77u);
    platform::crt::testing::time_seed_override(std::nullopt);
    EXPECT_GE(platform::crt::time_seed(), now);
}

}  // namespace
