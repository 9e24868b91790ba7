#include "framework/memory_release.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace qvx_service {

memory_release::memory_release(std::uint64_t threshold)
    : threshold_(threshold), statm_fd_(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC)) {
    // Left to itself the allocator raises both thresholds after the first large block is freed
    // (up to 32 and 64 MiB), after which the free end of each thread's arena is never given back,
    // not even by malloc_trim. Fixed ones keep large blocks in mappings of their own, given back
    // as they are freed, and the free end of an arena short.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(mapped_block_bytes));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(arena_end_bytes));
    after_release_ = resident_bytes();
}

memory_release::~memory_release() {
    if (statm_fd_ >= 0) ::close(statm_fd_);
}

std::uint64_t memory_release::resident_bytes() const {
    if (statm_fd_ < 0) return 0;
    char text[128];
    const ssize_t n = ::pread(statm_fd_, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    // "size resident shared ...", in pages.
    ssize_t i = 0;
    while (i < n && text[i] != ' ') ++i;
    std::uint64_t pages = 0;
    for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + static_cast<unsigned>(text[i] - '0');
    static const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return pages * page_size;
}

void memory_release::request_ended() {
    int others = running_.fetch_sub(1, std::memory_order_relaxed) - 1;
    std::uint64_t resident = resident_bytes();
    if (resident == 0) return;
    std::unique_lock<std::mutex> held(lock_, std::try_to_lock);
    if (!held.owns_lock()) {
        // The thread releasing now looks again once it is done.
        missed_.store(true, std::memory_order_release);
        return;
    }
    for (;;) {
        if (resident > after_release_ + threshold_ || (others_were_running_ && others == 0)) {
            release_locked();
            others_were_running_ = others > 0;
        } else if (resident < after_release_) {
            after_release_ = resident;
        }
        if (!missed_.exchange(false, std::memory_order_acq_rel)) {
            held.unlock();
            // One that ended after that look, but while the lock was still held here, is looked at now.
            if (!missed_.load(std::memory_order_acquire) || !held.try_lock()) return;
            missed_.store(false, std::memory_order_relaxed);
        }
        others = running_.load(std::memory_order_relaxed);
        resident = resident_bytes();
    }
}

void memory_release::release_locked() {
    ::malloc_trim(0);
    releases_.fetch_add(1, std::memory_order_relaxed);
    after_release_ = resident_bytes();
}

}  // namespace qvx_service
