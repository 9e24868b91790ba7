/*
 * Tests parameter groups through their public calls. The fixture gives each test its own memory
 * tag and a fresh group, and its teardown expects the group to be freed with result 0, so a failed
 * free or a non-zero destructor fails the test. The tests follow the choice of key numbers, values
 * that change size, destructors, keys tied to threads, and the refusal of damaged or freed groups.
 */
#include "prmgrp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "kr_memm.h"
#include "os_platform.h"

namespace {

class ParameterGroups : public ::testing::Test {
protected:
    void SetUp() override {
        // A tag of its own lets KR_memm_free_all in TearDown clear up after this test alone.
        tag_ = KR_memm_unique_tag_get(__FILE__, __LINE__);
        ASSERT_EQ(ORb_prmgrp_allocate(tag_, &group_), 0);
    }
    void TearDown() override {
        // Null when the allocation failed or the test has already freed the group.
        if (group_) {
            EXPECT_EQ(ORb_prmgrp_free(group_), 0);
        }
        KR_memm_free_all(tag_, __FILE__, __LINE__);
    }
    // Numbers come in array order, not sorted; a removal can change that order.
    std::vector<int32_t> keys() {
        int32_t buffer[32];
        uint32_t count = 0;
        EXPECT_EQ(ORb_prmgrp_keys_get(group_, buffer, 32, &count), 0);
        return {buffer, buffer + count};
    }
    KR_memm_tag tag_ = 0;
    prmgrp* group_ = nullptr;
};

TEST_F(ParameterGroups, FreeKeyNumbersAreTheFirstUnused) {
    int32_t key = -1;
    ASSERT_EQ(ORb_prmgrp_free_id_get(group_, 0, &key), 0);
    EXPECT_EQ(key, 0);
    ASSERT_EQ(ORb_prmgrp_free_id_get(group_, 0, &key), 0);
    EXPECT_EQ(key, 1);
    // Key 1 moves into the freed position, but numbers are chosen by value, so 0 is handed out
    // again next.
    ASSERT_EQ(ORb_prmgrp_key_reset(group_, 0), 0);
    ASSERT_EQ(ORb_prmgrp_free_id_get(group_, 0, &key), 0);
    EXPECT_EQ(key, 0);
    // The reservation is a 4-byte parameter -1 holding 1.
    int32_t value = 0;
    uint32_t size = 0;
    ASSERT_EQ(ORb_prmgrp_item_get(group_, 0, -1, &value, sizeof(value), &size, nullptr), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 1);

    // With keys 0, 1 and 3: from 0 the first unused is 2, from 3 it is 4.
    const int32_t one = 1;
    ASSERT_EQ(ORb_prmgrp_item_set(group_, 3, 1, &one, 4, nullptr), 0);
    ASSERT_EQ(ORb_prmgrp_free_id_get(group_, 0, &key), 0);
    EXPECT_EQ(key, 2);
    ASSERT_EQ(ORb_prmgrp_free_id_get(group_, 3, &key), 0);
    EXPECT_EQ(key, 4);
}

TEST_F(ParameterGroups, ValuesOfChangingSizeReadBackLast) {
    // Eleven characters and the terminator, 12 bytes in all, which is above the 8 that are stored
    // in place.
    const char twelve[12] = "eleven char";
    const uint32_t four = 0xA1B2C3D4;
    const uint16_t two = 0x5566;
    struct step {
        const void* value;
        uint32_t size;
    };
    // The sizes 4, 12, 2, 12 cross the 8-byte limit in both directions: in place to block, block
    // to in place, and back.
    for (const step& s : {step{&four, 4}, step{twelve, 12}, step{&two, 2}, step{twelve, 12}}) {
        ASSERT_EQ(ORb_prmgrp_item_set(group_, 5, 9, s.value, s.size, nullptr), 0);
        char read[16] = {};
        uint32_t size = 0;
        ASSERT_EQ(ORb_prmgrp_item_get(group_, 5, 9, read, sizeof(read), &size, nullptr), 0);
        EXPECT_EQ(size, s.size);
        EXPECT_EQ(std::memcmp(read, s.value, s.size), 0);
    }
    // A buffer smaller than the value gets its first bytes.
    char small[3] = {};
    uint32_t size = 0;
    ASSERT_EQ(ORb_prmgrp_item_get(group_, 5, 9, small, sizeof(small), &size, nullptr), 0);
    EXPECT_EQ(std::string(small, 3), "ele");
    EXPECT_EQ(size, 12u);
    // Absent ids and keys read as size 0.
    ASSERT_EQ(ORb_prmgrp_item_get(group_, 5, 8, small, sizeof(small), &size, nullptr), 0);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(ORb_prmgrp_item_get(group_, 6, 9, small, sizeof(small), &size, nullptr), 0);
    EXPECT_EQ(size, 0u);
    // Many parameters under one key grow its arrays.
    for (int16_t id = 100; id < 125; ++id) ASSERT_EQ(ORb_prmgrp_item_set(group_, 5, id, &id, 2, nullptr), 0);
    int16_t back = 0;
    // With id 9 in front there are 26 parameters, so the arrays grow from 10 to 20 to 30. Id 117
    // sits at position 18 and has to survive the last of these copies.
    ASSERT_EQ(ORb_prmgrp_item_get(group_, 5, 117, &back, 2, &size, nullptr), 0);
    EXPECT_EQ(back, 117);
}

int g_destroyed = 0;
// Adds the value instead of counting calls, so the total tells which values were passed in.
int32_t counting_destructor(void* value) {
    g_destroyed += *static_cast<int32_t*>(value);
    return 0;
}
// Serves only to differ from counting_destructor, so the test can tell which of the two is stored.
int32_t other_destructor(void*) { return 0; }

TEST_F(ParameterGroups, DestructorsRunWhenTheirKeyGoes) {
    g_destroyed = 0;
    const int32_t a = 1;
    const int32_t b = 10;
    ASSERT_EQ(ORb_prmgrp_item_set(group_, 2, 1, &a, 4, counting_destructor), 0);
    ASSERT_EQ(ORb_prmgrp_item_set(group_, 2, 2, &b, 4, counting_destructor), 0);
    // Replacing with a destructor keeps the stored one, replaces the value and says so.
    const int32_t c = 100;
    EXPECT_EQ(ORb_prmgrp_item_set(group_, 2, 2, &c, 4, other_destructor), PRM_ERR_DESTRUCTOR_KEPT);
    prm_destructor_fn stored = nullptr;
    int32_t value = 0;
    ASSERT_EQ(ORb_prmgrp_item_get(group_, 2, 2, &value, 4, nullptr, &stored), 0);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(stored, &counting_destructor);
    // Removing one parameter calls no destructor.
    EXPECT_EQ(ORb_prmgrp_item_remove(group_, 2, 1), 0);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(ORb_prmgrp_key_reset(group_, 2), 0);
    // Only the current value of parameter 2 is counted. The 1 went with its removed parameter, and
    // the 10 was overwritten without a destructor call; either would change the sum.
    EXPECT_EQ(g_destroyed, 100);
    EXPECT_TRUE(keys().empty());
}

TEST_F(ParameterGroups, ThreadKeysAreTiedToTheirThreads) {
    const int32_t v = 42;
    int32_t seen[2] = {-1, -1};
    for (int t = 0; t < 2; ++t) {
        // Joined within the loop, so the threads run one after the other and the key numbers come
        // out as 0 and then 1.
        std::thread([&, t] {
            ASSERT_EQ(ORb_prm_thread_set(group_, -1, 1, &v, 4, nullptr), 0);
            ASSERT_EQ(ORb_prmgrp_thread_key_get(group_, -1, &seen[t]), 0);
            int32_t read = 0;
            uint32_t size = 0;
            ASSERT_EQ(ORb_prm_thread_get(group_, -1, 1, &read, 4, &size, nullptr), 0);
            EXPECT_EQ(read, 42);
        }).join();
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    // This thread has no key: nothing to read, and no key number.
    uint32_t size = 9;
    int32_t key = 5;
    EXPECT_EQ(ORb_prm_thread_get(group_, -1, 1, nullptr, 0, &size, nullptr), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ORb_prmgrp_thread_key_get(group_, -1, &key), 0);
    EXPECT_EQ(key, -1);
    // An item set with key -1 by a thread without a key makes a key not tied to it.
    ASSERT_EQ(ORb_prmgrp_item_set(group_, -1, 1, &v, 4, nullptr), 0);
    // Key 2 is the new one. As it is tied to no thread, the lookup below still finds nothing.
    EXPECT_EQ(keys(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(ORb_prmgrp_thread_key_get(group_, -1, &key), 0);
    EXPECT_EQ(key, -1);
}

TEST_F(ParameterGroups, DamagedOrFreedGroupsAreRefused) {
    const int32_t v = 1;
    EXPECT_EQ(ORb_prmgrp_item_set(nullptr, 0, 1, &v, 4, nullptr), PRM_ERR_INVALID);
    // Find the signature word the group carries and overwrite it.
    int32_t* word = nullptr;
    // prmgrp is only declared here, so the test searches the words for the signature instead of
    // relying on its position.
    for (int i = 0; i < 16 && !word; ++i) {
        auto* w = reinterpret_cast<int32_t*>(group_) + i;
        if (*w == PRMGRP_SIGNATURE) word = w;
    }
    ASSERT_NE(word, nullptr);
    *word = 0;
    EXPECT_EQ(ORb_prmgrp_item_set(group_, 0, 1, &v, 4, nullptr), PRM_ERR_INVALID);
    *word = PRMGRP_SIGNATURE;
    // With the signature restored the group is accepted again, so the refused call did it no harm.
    EXPECT_EQ(ORb_prmgrp_free(group_), 0);
    EXPECT_EQ(ORb_prmgrp_reset_all(group_), PRM_ERR_INVALID);  // freed: no longer a live group
    // Keeps TearDown from freeing the group a second time.
    group_ = nullptr;
}

}  // namespace
