/*
 * Checks the tagged memory manager through its public functions, reading return values and flags
 * rather than its tables. The tests share one process-wide manager, so most of them take fresh
 * tags and judge the blocks of those tags alone. What a tag still holds is usually read from
 * KR_memm_free_all: a count of freed blocks, or -1 when the tag has no node. The two tests that
 * need an empty manager shut the library down, run a manager of their own and start the library
 * again for whatever runs next.
 */
#include "kr_memm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "lib_startup.h"

namespace {

// Needs a running manager: without one, each call returns the same 0x10000000 and the tests' tags
// would no longer be distinct.
KR_memm_tag fresh_tag() { return KR_memm_unique_tag_get(__FILE__, __LINE__); }

TEST(KrMemm, TagsStartAtTheMarkedCounterAfterStartUp) {
    // Start the managers afresh: the error manager takes the first tag.
    iPX_library_shutdown();
    // The shutdown has to come first, because init returns 1 while a manager exists. A new manager
    // is zeroed, so its counter starts at 0.
    ASSERT_EQ(KR_memm_manager_init(), 0);
    EXPECT_EQ(KR_memm_unique_tag_get(__FILE__, __LINE__), 0x10000000u);
    EXPECT_EQ(KR_memm_unique_tag_get(__FILE__, __LINE__), 0x10000001u);
    EXPECT_EQ(KR_memm_manager_done(), 1);
    ASSERT_EQ(iPX_library_startup(), 0);
}

TEST(KrMemm, FreeChecksTheTag) {
    const KR_memm_tag tag = fresh_tag();
    const KR_memm_tag other = fresh_tag();
    EXPECT_EQ(KR_memm_free(tag, nullptr, __FILE__, __LINE__), nullptr);
    void* block = KR_memm_alloc(tag, 32, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    // The index is keyed by address and tag together, so a wrong tag finds no record and the block
    // comes back untouched.
    EXPECT_EQ(KR_memm_free(other, block, __FILE__, __LINE__), block);  // wrong tag: not freed
    EXPECT_EQ(KR_memm_flags(tag, block), KR_MEMM_FLAG_RECORDED);
    EXPECT_EQ(KR_memm_free_all(tag, __FILE__, __LINE__), 1);
    // The first call removed the tag's node along with its block, so the tag is now unknown rather
    // than merely empty.
    EXPECT_EQ(KR_memm_free_all(tag, __FILE__, __LINE__), -1);
    int stack_value = 0;
    // An unrecorded address is handed back before std::free is reached, which is why even a stack
    // address can be passed here.
    EXPECT_EQ(KR_memm_free(tag, &stack_value, __FILE__, __LINE__), &stack_value);
}

TEST(KrMemm, FreeAllReleasesEveryBlockOfItsTagOnly) {
    const KR_memm_tag tag = fresh_tag();
    const KR_memm_tag keep = fresh_tag();
    for (int i = 0; i < 5; ++i) ASSERT_NE(KR_memm_alloc(tag, 100 + i, __FILE__, __LINE__), nullptr);
    void* kept = KR_memm_alloc(keep, 8, __FILE__, __LINE__);
    EXPECT_EQ(KR_memm_free_all(tag, __FILE__, __LINE__), 5);
    EXPECT_EQ(KR_memm_flags(keep, kept), KR_MEMM_FLAG_RECORDED);
    EXPECT_EQ(KR_memm_free(keep, kept, __FILE__, __LINE__), nullptr);
    // Tags sharing a bucket (equal low five bits) stay apart.
    const KR_memm_tag a = 0x40;
    // 0x40 & 0x1F and 0x60 & 0x1F are both 0, so the two nodes are chained in bucket 0. Neither
    // value can equal a fresh tag, since those carry the 0x10000000 bit.
    const KR_memm_tag b = 0x60;
    void* in_a = KR_memm_alloc(a, 1, __FILE__, __LINE__);
    void* in_b = KR_memm_alloc(b, 1, __FILE__, __LINE__);
    EXPECT_EQ(KR_memm_free(b, in_a, __FILE__, __LINE__), in_a);
    EXPECT_EQ(KR_memm_free_all(a, __FILE__, __LINE__), 1);
    EXPECT_EQ(KR_memm_free_all(b, __FILE__, __LINE__), 1);
    (void)in_b;
}

// A chunk holds 13 records, so the fourteenth block opens a second chunk. If that block goes
// first, its chunk is released, and emptying the first chunk then removes the node: -1. If it goes
// last, the first chunk empties while another still follows it and stays; releasing the second
// chunk does not look at the first again, so the node remains with no blocks: 0.
TEST(KrMemm, ChunksAndTheTagLifetime) {
    struct order {
        bool fourteenth_first;
        int64_t free_all_after;  // -1: tag forgotten, 0: known without blocks
    };
    for (const order o : {order{true, -1}, order{false, 0}}) {
        const KR_memm_tag tag = fresh_tag();
        std::vector<void*> blocks;
        for (int i = 0; i < 14; ++i) blocks.push_back(KR_memm_alloc(tag, 16, __FILE__, __LINE__));
        if (o.fourteenth_first) {
            ASSERT_EQ(KR_memm_free(tag, blocks[13], __FILE__, __LINE__), nullptr);
            for (int i = 0; i < 13; ++i) ASSERT_EQ(KR_memm_free(tag, blocks[i], __FILE__, __LINE__), nullptr);
        } else {
            for (int i = 0; i < 13; ++i) ASSERT_EQ(KR_memm_free(tag, blocks[i], __FILE__, __LINE__), nullptr);
            ASSERT_EQ(KR_memm_free(tag, blocks[13], __FILE__, __LINE__), nullptr);
        }
        EXPECT_EQ(KR_memm_free_all(tag, __FILE__, __LINE__), o.free_all_after)
            << (o.fourteenth_first ? "fourteenth first" : "fourteenth last");
    }
}

// Many blocks of a few tags, freed in a shuffled order: every free finds its own block under its
// own tag only, the others stay recorded with their sizes (a realloc copies what it holds), and the
// tags end with what was never freed.
TEST(KrMemm, ManyBlocksFreedInAnyOrderStayApartByTag) {
    // With 2000 blocks for each tag, the address index has to grow: 4096 slots take at most 3072
    // entries, so 6000 need at least 8192. The frees below then also exercise moving entries back
    // within probe runs.
    const KR_memm_tag tags[] = {fresh_tag(), fresh_tag(), fresh_tag()};
    struct block {
        KR_memm_tag tag;
        unsigned char* address;
        uint8_t size;
    };
    std::vector<block> blocks;
    std::mt19937 random(7);
    for (int i = 0; i < 6000; ++i) {
        const KR_memm_tag tag = tags[i % 3];
        // Sizes run from 1 to 200, so each fits in a byte and can double as the block's fill
        // pattern.
        const auto size = static_cast<uint8_t>(1 + random() % 200);
        auto* address = static_cast<unsigned char*>(KR_memm_alloc(tag, size, __FILE__, __LINE__));
        ASSERT_NE(address, nullptr);
        std::memset(address, size, size);
        blocks.push_back({tag, address, size});
    }
    std::shuffle(blocks.begin(), blocks.end(), random);
    // A third goes by its tag, a third is moved by a realloc, a third stays.
    const std::size_t third = blocks.size() / 3;
    for (std::size_t i = 0; i < third; ++i) {
        const block& b = blocks[i];
        const KR_memm_tag wrong = b.tag == tags[0] ? tags[1] : tags[0];
        // The wrong tag must be tried first, while the block is still recorded and its address
        // valid.
        ASSERT_EQ(KR_memm_free(wrong, b.address, __FILE__, __LINE__), b.address) << i;
        ASSERT_EQ(KR_memm_free(b.tag, b.address, __FILE__, __LINE__), nullptr) << i;
    }
    for (std::size_t i = third; i < 2 * third; ++i) {
        block& b = blocks[i];
        // The new size is double the old, so the copy length comes from the recorded size. A
        // record mixed up with a smaller block's would leave the tail of the pattern uncopied.
        auto* moved = static_cast<unsigned char*>(KR_memm_realloc(b.tag, b.address, 2 * b.size, __FILE__, __LINE__));
        ASSERT_NE(moved, nullptr);
        for (int k = 0; k < b.size; ++k) ASSERT_EQ(moved[k], b.size) << i;
        // The old address was freed by the realloc; the flag checks below need the new one.
        b.address = moved;
    }
    for (std::size_t i = third; i < blocks.size(); ++i)
        ASSERT_EQ(KR_memm_flags(blocks[i].tag, blocks[i].address), KR_MEMM_FLAG_RECORDED) << i;
    int64_t left = 0;
    for (const KR_memm_tag tag : tags) left += KR_memm_free_all(tag, __FILE__, __LINE__);
    // A realloc swaps one record for another, so only the first third is missing: 6000 - 2000 =
    // 4000.
    EXPECT_EQ(left, static_cast<int64_t>(blocks.size() - third));
}

// One block recorded under two tags is two records: each tag forgets only its own.
TEST(KrMemm, ABlockUnderTwoTagsIsTwoRecords) {
    const KR_memm_tag first = fresh_tag();
    const KR_memm_tag second = fresh_tag();
    void* outside = std::malloc(16);
    ASSERT_EQ(KR_memm_associate(first, outside, 16), outside);
    ASSERT_EQ(KR_memm_associate(second, outside, 16), outside);
    EXPECT_EQ(KR_memm_disassociate(first, outside), nullptr);
    EXPECT_EQ(KR_memm_flags(first, outside), 0);
    EXPECT_EQ(KR_memm_flags(second, outside), KR_MEMM_FLAG_RECORDED);
    // This also frees the memory itself, so no std::free follows. The first tag had to let go
    // before this, or its record would still point at a freed block.
    EXPECT_EQ(KR_memm_free_all(second, __FILE__, __LINE__), 1);
}

TEST(KrMemm, ReallocCopiesTheSmallerSize) {
    const KR_memm_tag tag = fresh_tag();
    auto* block = static_cast<unsigned char*>(KR_memm_alloc(tag, 100, __FILE__, __LINE__));
    for (int i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i);
    auto* smaller = static_cast<unsigned char*>(KR_memm_realloc(tag, block, 40, __FILE__, __LINE__));
    ASSERT_NE(smaller, nullptr);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(smaller[i], i);
    auto* larger = static_cast<unsigned char*>(KR_memm_realloc(tag, smaller, 100, __FILE__, __LINE__));
    ASSERT_NE(larger, nullptr);
    // The recorded size is now 40, so growing to 100 copies 40 bytes. The other 60 are
    // uninitialised and are not compared.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(larger[i], i);
    // A tag mismatch returns before anything is freed, so the block is still there for the count
    // below.
    EXPECT_EQ(KR_memm_realloc(fresh_tag(), larger, 10, __FILE__, __LINE__), nullptr);  // not under that tag
    EXPECT_EQ(KR_memm_free_all(tag, __FILE__, __LINE__), 1);                           // only the last block is left
}

TEST(KrMemm, AssociateAndDisassociate) {
    const KR_memm_tag tag = fresh_tag();
    void* outside = std::malloc(24);
    ASSERT_EQ(KR_memm_associate(tag, outside, 24), outside);
    EXPECT_EQ(KR_memm_flags(tag, outside), KR_MEMM_FLAG_RECORDED);
    EXPECT_EQ(KR_memm_disassociate(tag, outside), nullptr);
    EXPECT_EQ(KR_memm_flags(tag, outside), 0);
    EXPECT_EQ(KR_memm_disassociate(tag, outside), outside);
    EXPECT_EQ(KR_memm_associate(tag, nullptr, 1), nullptr);
    // Disassociating dropped the record without freeing, so the block is the caller's to release.
    std::free(outside);
    // An associated block is freed by its tag like any other.
    void* adopted = std::malloc(8);
    KR_memm_associate(tag, adopted, 8);
    EXPECT_EQ(KR_memm_free_all(tag, __FILE__, __LINE__), 1);
}

TEST(KrMemm, ThreadsAllocatingTogether) {
    const KR_memm_tag shared = fresh_tag();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const KR_memm_tag own = fresh_tag();
            std::vector<void*> mine;
            for (int i = 0; i < 300; ++i) {
                void* a = KR_memm_alloc(own, 16, __FILE__, __LINE__);
                void* b = KR_memm_alloc(shared, 16, __FILE__, __LINE__);
                if (!a || !b) failures++;
                std::memset(b, t, 16);
                mine.push_back(b);
                // Frees when i is 0, 3, ... 297, which is 100 of the 300 own blocks; the remaining
                // 200 are what KR_memm_free_all must count.
                if (i % 3 == 0 && KR_memm_free(own, a, __FILE__, __LINE__)) failures++;
            }
            for (void* b : mine) {
                if (KR_memm_free(shared, b, __FILE__, __LINE__)) failures++;
            }
            if (KR_memm_free_all(own, __FILE__, __LINE__) != 200) failures++;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Nothing is left; whether the tag is still known depends on the order of the frees.
    EXPECT_LE(KR_memm_free_all(shared, __FILE__, __LINE__), 0);
}

TEST(KrMemm, CleanupFreesEveryTag) {
    iPX_library_shutdown();
    ASSERT_EQ(KR_memm_manager_init(), 0);
    KR_memm_alloc(1, 10, __FILE__, __LINE__);
    KR_memm_alloc(2, 10, __FILE__, __LINE__);
    KR_memm_alloc(2, 10, __FILE__, __LINE__);
    // The count covers every tag in the manager, one block under 1 and two under 2. It is exact
    // only because the library, with any blocks of its own, was shut down first.
    EXPECT_EQ(KR_memm_cleanup(__FILE__, __LINE__), 3);
    EXPECT_EQ(KR_memm_free_all(2, __FILE__, __LINE__), -1);
    EXPECT_EQ(KR_memm_manager_done(), 1);
    EXPECT_EQ(KR_memm_alloc(1, 10, __FILE__, __LINE__), nullptr);  // no manager
    ASSERT_EQ(iPX_library_startup(), 0);
}

}  // namespace
