#pragma once
// Gives the allocator's free memory back to the system after large requests. The allocator keeps
// what a request freed for later allocations, split among the arenas of the threads that used it,
// so a service that once read a large file would hold that memory for good. After each request
// (control requests aside: they answer from what the service keeps at hand) the resident size is
// read, one system call; when it has grown by more than `threshold` since the last release, the
// free memory of every arena is given back. Memory still held by requests running beside that
// release is given back once the last of them has ended.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qvx_service {

class memory_release {
public:
    static constexpr std::uint64_t default_threshold = 16u << 20;
    // Blocks of this size or more get a mapping of their own; an arena's free end longer than
    // arena_end_bytes is given back as soon as it appears. Set for the whole process on
    // construction.
    static constexpr std::uint64_t mapped_block_bytes = 4u << 20;
    static constexpr std::uint64_t arena_end_bytes = 1u << 20;

    explicit memory_release(std::uint64_t threshold = default_threshold);
    ~memory_release();
    memory_release(const memory_release&) = delete;
    memory_release& operator=(const memory_release&) = delete;

    // Any thread; each started request ends once.
    void request_started() { running_.fetch_add(1, std::memory_order_relaxed); }
    // On the thread that finished the request (never the network thread: a release takes
    // milliseconds).
    void request_ended();
    // A request that ended without a reply (nothing is released here).
    void request_dropped() { running_.fetch_sub(1, std::memory_order_relaxed); }

    // The resident size in bytes; 0 when it cannot be read.
    std::uint64_t resident_bytes() const;
    // Releases done so far.
    std::uint64_t releases() const { return releases_.load(std::memory_order_relaxed); }

private:
    void release_locked();

    const std::uint64_t threshold_;
    int statm_fd_ = -1;
    std::atomic<int> running_{0};
    std::atomic<std::uint64_t> releases_{0};
    std::mutex lock_;                   // one release at a time; guards the two below
    std::uint64_t after_release_ = 0;   // the resident size after the last release
    bool others_were_running_ = false;  // requests ran beside the last release
    std::atomic<bool> missed_{false};   // a request ended while another thread was releasing
};

}  // namespace qvx_service
