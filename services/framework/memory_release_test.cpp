#include "framework/memory_release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace qvx_service {
namespace {

// Memory a request takes in small blocks (as a parsed document does) and frees again before it
// ends, but for one block in 64 that stays (as a cache's entries do): the freed memory lies between
// blocks in use, where the allocator keeps it.
class small_blocks {
public:
    explicit small_blocks(std::size_t bytes) {
        for (std::size_t done = 0; done < bytes; done += 2048) {
            void* p = std::malloc(2048);
            std::memset(p, 1, 2048);
            blocks_.push_back(p);
        }
    }
    small_blocks(const small_blocks&) = delete;
    small_blocks& operator=(const small_blocks&) = delete;
    ~small_blocks() {
        for (void* p : blocks_) std::free(p);
    }
    // Frees all but every 64th block.
    void free_most() {
        std::vector<void*> kept;
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (i % 64 == 0) {
                kept.push_back(blocks_[i]);
            } else {
                std::free(blocks_[i]);
            }
        }
        blocks_.swap(kept);
    }

private:
    std::vector<void*> blocks_;
};

constexpr std::size_t MiB = 1 << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer_allocator = true;
#else
constexpr bool sanitizer_allocator = false;
#endif

// Each row: what the requests do, one after another on one thread or side by side, and how many
// releases follow and whether the memory went back.
TEST(MemoryRelease, ReleasesAfterLargeRequestsOnly) {
    if (sanitizer_allocator) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
    {
        SCOPED_TRACE("a small request");
        memory_release release(16 * MiB);
        release.request_started();
        small_blocks blocks(4 * MiB);
        blocks.free_most();
        release.request_ended();
        EXPECT_EQ(release.releases(), 0u);
    }
    {
        SCOPED_TRACE("a large request");
        memory_release release(16 * MiB);
        const std::uint64_t before = release.resident_bytes();
        release.request_started();
        small_blocks blocks(64 * MiB);
        EXPECT_GT(release.resident_bytes(), before + 48 * MiB);
        blocks.free_most();
        release.request_ended();
        EXPECT_EQ(release.releases(), 1u);
        EXPECT_LT(release.resident_bytes(), before + 16 * MiB) << "the freed blocks went back";
        // A control request is not counted; the next small request releases nothing.
        release.request_started();
        release.request_ended();
        EXPECT_EQ(release.releases(), 1u);
    }
    {
        SCOPED_TRACE("two large requests side by side, on two threads");
        memory_release release(16 * MiB);
        const std::uint64_t before = release.resident_bytes();
        small_blocks* second = nullptr;
        release.request_started();
        release.request_started();
        std::thread([&] { second = new small_blocks(64 * MiB); }).join();
        small_blocks first(64 * MiB);
        first.free_most();
        release.request_ended();  // the second still holds its memory
        EXPECT_EQ(release.releases(), 1u);
        EXPECT_GT(release.resident_bytes(), before + 48 * MiB);
        std::thread([&] {
            second->free_most();
            release.request_ended();  // the last of those that ran beside the release
        }).join();
        EXPECT_EQ(release.releases(), 2u);
        EXPECT_LT(release.resident_bytes(), before + 16 * MiB) << "the second's blocks went back too";
        delete second;
    }
}

}  // namespace
}  // namespace qvx_service
