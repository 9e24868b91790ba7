// The vector filter manager: registration, lookup order, the call operations' codes, and an
// abandoned named mutex (whose owner thread ended holding it).
#include "vectman.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "os_platform.h"

namespace {

using namespace std::chrono_literals;

// A filter answering one function (GETFLAGS) that returns its tag, so a call tells which entry
// answered. Format and tag come from the template.
template <int32_t Format, int32_t Tag>
int32_t flags(void*) {
    return Tag;
}

template <int32_t Format, int32_t Tag>
int32_t filter(int32_t format, int32_t query, int64_t, int64_t, void* out, int32_t) {
    if (query == VECTMAN_Q_FORMAT_ID) {
        const int32_t id = Format;
        std::memcpy(out, &id, 4);
        return format == 0 ? 0 : -1;
    }
    vectman_function_fn fn = query == VECTMAN_Q_GETFLAGS ? flags<Format, Tag> : nullptr;
    std::memcpy(out, &fn, sizeof(fn));
    return 0;
}

int g_asked = 0;
int32_t refusing(int32_t, int32_t query, int64_t, int64_t, void* out, int32_t) {
    ++g_asked;
    if (query == VECTMAN_Q_FORMAT_ID) {
        const int32_t id = 901;
        std::memcpy(out, &id, 4);
        return 0;
    }
    return query == VECTMAN_Q_RASTERIZE ? -77 : (std::memset(out, 0, 8), 0);
}

class VectorFilters : public ::testing::Test {
protected:
    void TearDown() override {
        while (ORb_vectman_filter_count() > base_) ORb_vectman_filter_unregister(VECTMAN_BY_INDEX, base_);
    }
    int32_t base_ = ORb_vectman_filter_count();
};

TEST_F(VectorFilters, LookupTakesTheFirstEntryOfAFormat) {
    ASSERT_EQ(ORb_vectman_filter_register(filter<900, 1>), 0);
    ASSERT_EQ(ORb_vectman_filter_register(filter<900, 2>), 0);  // same format: ignored by lookups
    ASSERT_EQ(ORb_vectman_filter_register(filter<900, 3>), 0);
    EXPECT_EQ(ORb_vectman_GETFLAGS_call(VECTMAN_BY_FORMAT, 900, nullptr), 1);
    EXPECT_EQ(ORb_vectman_GETFLAGS_call(VECTMAN_BY_INDEX, base_ + 1, nullptr), 2);
    // Removing the first moves the last into its place: the third is found first now.
    ASSERT_EQ(ORb_vectman_filter_unregister(VECTMAN_BY_FORMAT, 900), 0);
    EXPECT_EQ(ORb_vectman_GETFLAGS_call(VECTMAN_BY_FORMAT, 900, nullptr), 3);
    EXPECT_EQ(ORb_vectman_filter_unregister(VECTMAN_BY_FORMAT, 12345), 0);  // nothing matches
}

TEST_F(VectorFilters, CallCodesAndRefusedRegistrations) {
    struct row {
        int32_t mode, key, expected;
    };
    ASSERT_EQ(ORb_vectman_filter_register(filter<902, 5>), 0);
    for (const row& r : {row{VECTMAN_BY_FORMAT, 902, 5}, row{VECTMAN_BY_FORMAT, 999, -510},
                         row{VECTMAN_BY_INDEX, 9999, -510}, row{VECTMAN_BY_INDEX, -1, -510}}) {
        EXPECT_EQ(ORb_vectman_GETFLAGS_call(r.mode, r.key, nullptr), r.expected) << r.key;
    }
    EXPECT_EQ(ORb_vectman_RASTERIZE_call(VECTMAN_BY_FORMAT, 902, nullptr), -511);  // no function

    EXPECT_EQ(ORb_vectman_filter_register(nullptr), -3330);
    g_asked = 0;
    const int32_t before = ORb_vectman_filter_count();
    EXPECT_EQ(ORb_vectman_filter_register(refusing), -77);
    EXPECT_EQ(ORb_vectman_filter_count(), before);
    // Query 1, then 2, 4, 3, 5 ... 11 in order: the refusal of 11 stops it.
    EXPECT_EQ(g_asked, 11);
}

// The owner thread ends holding the mutex: the next thread to take it is told so, once; the owner's
// handle is closed with it.
TEST(OsMutexAbandoned, ReportedToTheNextWaiterOnce) {
    std::atomic<bool> held{false}, go{false};
    std::thread owner([&] {
        OS_mutex h = nullptr;
        ASSERT_EQ(OS_mutex_open("_PX_MUTEX_abandon", 0xFFFFFFFFu, &h), 1);
        OS_mutex again = nullptr;
        ASSERT_EQ(OS_mutex_open("_PX_MUTEX_abandon", 0, &again), 1);  // two holds, neither released
        held = true;
        while (!go) std::this_thread::sleep_for(1ms);
    });
    while (!held) std::this_thread::sleep_for(1ms);
    std::atomic<int32_t> seen{-1};
    std::thread waiter([&] {
        OS_mutex h = nullptr;
        seen = OS_mutex_open("_PX_MUTEX_abandon", 0xFFFFFFFFu, &h);  // blocks until the owner ends
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(OS_mutex_release(h), 1);
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(seen.load(), -1);
    go = true;
    owner.join();
    waiter.join();
    EXPECT_EQ(seen.load(), 2);
    OS_mutex h = nullptr;
    EXPECT_EQ(OS_mutex_open("_PX_MUTEX_abandon", 0, &h), 1);  // told once only
    EXPECT_EQ(OS_mutex_release(h), 1);
    // Nobody waiting when the owner ends: the next thread to open the name is told.
    std::thread quitter([] {
        OS_mutex q = nullptr;
        ASSERT_EQ(OS_mutex_open("_PX_MUTEX_quit", 0, &q), 1);
    });
    quitter.join();
    EXPECT_EQ(OS_mutex_open("_PX_MUTEX_quit", 0, &h), 2);
    EXPECT_EQ(OS_mutex_release(h), 1);
    EXPECT_EQ(OS_mutex_open("_PX_MUTEX_quit", 0, &h), 1);
    EXPECT_EQ(OS_mutex_release(h), 1);
    // A mutex released properly by a thread that then ends is not abandoned.
    std::thread tidy([] {
        OS_mutex t = nullptr;
        ASSERT_EQ(OS_mutex_open("_PX_MUTEX_tidy", 0, &t), 1);
        EXPECT_EQ(OS_mutex_release(t), 1);
    });
    tidy.join();
    EXPECT_EQ(OS_mutex_open("_PX_MUTEX_tidy", 0, &h), 1);
    EXPECT_EQ(OS_mutex_release(h), 1);
}

}  // namespace
