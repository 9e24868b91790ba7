#include "kr_inst.h"

#include <gtest/gtest.h>

#include <pxcore/pxsettings.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "kr_err.h"
#include "kr_memm.h"
#include "testing.h"

namespace {

// Slot 5 data in these tests: a block that knows which instance it was made for.
std::atomic<int> g_made{0};
std::atomic<int> g_destroyed{0};
KR_memm_tag g_tag = 0;

void* counted_create() {
    auto* p = static_cast<int*>(KR_memm_alloc(g_tag, sizeof(int), __FILE__, __LINE__));
    if (p) *p = ++g_made;
    return p;
}
int32_t counted_destroy(void* data) {
    ++g_destroyed;
    return KR_memm_free(g_tag, data, __FILE__, __LINE__) ? 0 : 1;
}
void* other_create() { return nullptr; }
int32_t other_destroy(void*) { return 1; }

class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        g_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        g_made = 0;
        g_destroyed = 0;
        ASSERT_EQ(KR_inst_tag_init(5, counted_create, counted_destroy), 1);
    }
    void TearDown() override {
        KR_inst_thread_associate(0, 0);
        KR_inst_tag_cleanup(5);
    }
};

// The calling thread's slot 5 value.
int slot5() {
    void* data = nullptr;
    if (KR_inst_data_lookup(5, &data) != 0 || !data) return -1;
    return *static_cast<int*>(data);
}

int32_t instance_id() {
    int32_t id = -1;
    KR_inst_thread_id_get(&id);
    return id;
}

void on_thread(const std::function<void()>& work) {
    std::thread t(work);
    t.join();
}

TEST_F(Instances, ThreadsReadTheirInstancesData) {
    const int default_value = slot5();
    EXPECT_GT(default_value, 0);  // the default instance got its slot 5 data at registration
    EXPECT_EQ(instance_id(), 0);
    ASSERT_EQ(KR_inst_thread_associate(7, 0), 1);
    EXPECT_EQ(instance_id(), 7);
    const int seven = slot5();
    EXPECT_NE(seven, default_value);
    // The default instance is still what the global look-up answers.
    void* global = nullptr;
    ASSERT_EQ(KR_inst_global_data_get(5, &global), 0);
    EXPECT_EQ(*static_cast<int*>(global), default_value);
    // Another thread reads the default instance until it joins 7 too.
    on_thread([&] {
        EXPECT_EQ(slot5(), default_value);
        ASSERT_EQ(KR_inst_thread_associate(7, 0), 1);
        EXPECT_EQ(slot5(), seven);
    });
    // That thread left; instance 7 stays for this one.
    EXPECT_EQ(slot5(), seven);
    EXPECT_EQ(g_destroyed, 0);
    // Its last thread leaves: it goes.
    ASSERT_EQ(KR_inst_thread_associate(0, 0), 1);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(slot5(), default_value);
}

TEST_F(Instances, KeptInstanceSurvivesWithoutThreadsUntilCleanedUp) {
    ASSERT_EQ(KR_inst_thread_associate(7, 0), 1);
    const int seven = slot5();
    ASSERT_EQ(KR_inst_thread_associate(0, 1), 1);
    EXPECT_EQ(g_destroyed, 0);
    ASSERT_EQ(KR_inst_thread_associate(7, 0), 1);
    EXPECT_EQ(slot5(), seven);

    // Not while a thread uses it, never the default instance, and not an unknown one.
    struct row {
        int32_t id;
        int64_t value2;
    };
    for (const row& r : {row{7, 2}, row{0, 1}, row{99, 4}}) {
        KR_error_clear();
        EXPECT_EQ(KR_inst_thread_data_cleanup(r.id), -2091) << r.id;
        int64_t value1 = 0;
        int64_t value2 = 0;
        KR_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, &value1, &value2, nullptr, 0);
        EXPECT_EQ(value1, 1);
        EXPECT_EQ(value2, r.value2) << r.id;
    }
    ASSERT_EQ(KR_inst_thread_associate(0, 1), 1);
    EXPECT_EQ(KR_inst_thread_data_cleanup(7), 0);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(Instances, SwitchingAnUnneededInstanceReplacesItInPlace) {
    ASSERT_EQ(KR_inst_thread_associate(7, 0), 1);
    const int seven = slot5();
    ASSERT_EQ(KR_inst_thread_associate(8, 0), 1);
    EXPECT_EQ(instance_id(), 8);
    EXPECT_NE(slot5(), seven);
    EXPECT_EQ(g_destroyed, 1);  // instance 7 went
    KR_error_clear();
    EXPECT_EQ(KR_inst_thread_data_cleanup(7), -2091);  // no such instance any more
}

TEST_F(Instances, RemovingAnEarlierInstanceKeepsLaterThreadsOnTheirOwn) {
    // Instance 1, then instance 2 held by another thread at table index 2.
    ASSERT_EQ(KR_inst_thread_associate(1, 1), 1);
    std::atomic<bool> release{false};
    std::atomic<bool> ready{false};
    std::thread holder([&] {
        ASSERT_EQ(KR_inst_thread_associate(2, 0), 1);
        const int two = slot5();
        ready = true;
        while (!release) std::this_thread::yield();
        // Instance 1 went before it: this thread still reads instance 2's data.
        EXPECT_EQ(slot5(), two);
        EXPECT_EQ(instance_id(), 2);
    });
    while (!ready) std::this_thread::yield();
    ASSERT_EQ(KR_inst_thread_associate(0, 0), 1);  // instance 1 is no longer needed
    EXPECT_EQ(g_destroyed, 1);
    release = true;
    holder.join();
}

TEST_F(Instances, ThreadThatEndsLeavesItsInstance) {
    const uint32_t stacks = KR_err_thread_table_count_get();
    on_thread([] {
        ASSERT_EQ(KR_inst_thread_associate(9, 0), 1);
        KR_ERR(-401, 0, 0);  // gives the thread an error stack as well
    });
    EXPECT_EQ(KR_err_thread_table_count_get(), stacks);
    KR_error_clear();
    EXPECT_EQ(KR_inst_thread_data_cleanup(9), -2091);  // gone with its thread (value2 4)
    int64_t value2 = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &value2, nullptr, 0);
    EXPECT_EQ(value2, 4);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(Instances, SlotRegistrationReachesLaterInstancesAndTheFirstOneWins) {
    EXPECT_EQ(KR_inst_tag_init(5, other_create, other_destroy), 1);  // keeps the first functions
    ASSERT_EQ(KR_inst_thread_associate(11, 0), 1);
    EXPECT_GT(slot5(), 1);  // made by counted_create for the new instance
    EXPECT_EQ(KR_inst_tag_init(13, counted_create, counted_destroy), 0);
    void* data = nullptr;
    EXPECT_EQ(KR_inst_data_lookup(13, &data), -1);
    EXPECT_EQ(KR_inst_extra_data_insert(&data, 16), -1);
    EXPECT_EQ(KR_inst_extra_data_insert(&data, 15), 0);
    void* back = nullptr;
    EXPECT_EQ(KR_inst_extra_data_lookup(&back, 15), 0);
    EXPECT_EQ(back, &data);
    // A failing constructor leaves the slot unregistered everywhere.
    EXPECT_EQ(KR_inst_tag_init(4, other_create, other_destroy), 0);
    EXPECT_EQ(KR_inst_data_lookup(4, &data), 0);
    EXPECT_EQ(data, nullptr);
}

TEST_F(Instances, ExportsRecordInstanceFailures) {
    EXPECT_EQ(PX_thread_data_ID_get(nullptr), 1);
    int64_t code = 0;
    int64_t value2 = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, &value2, nullptr, 0);
    EXPECT_EQ(code, -2090);
    EXPECT_EQ(value2, 2);
    EXPECT_EQ(PX_thread_data_ID_associate(5, 0), 0);
    int32_t id = 0;
    EXPECT_EQ(PX_thread_data_ID_get(&id), 0);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(PX_thread_local_data_cleanup(5), 1);
}

}  // namespace
