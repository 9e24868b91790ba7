// In-process synchronisation objects with the semantics the system's code expects of Windows'
// critical sections, events, semaphores and named mutexes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::sync {

// Re-entrant: the owning thread may enter again; it must leave as often as it entered.
class critical_section {
public:
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// A manual-reset event stays set until reset and frees every waiter; an auto-reset event frees
// one waiter and resets itself.
class event {
public:
    event(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}
    event(const event&) = delete;
    event& operator=(const event&) = delete;

    void set();
    void reset();
    // nullopt waits without limit; 0 tests once. True when the event was set in time.
    bool wait(std::optional<std::uint32_t> timeout_ms = std::nullopt);
    bool is_set() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const bool manual_;
    bool set_;
};

// A counting semaphore with a maximum. A semaphore made with count > max or max < 1 is invalid:
// every operation on it fails.
class semaphore {
public:
    enum release_result { released = 0, at_maximum = 1, failed = 2 };

    semaphore(std::int32_t initial_count, std::int32_t maximum_count);
    semaphore(const semaphore&) = delete;
    semaphore& operator=(const semaphore&) = delete;

    bool valid() const { return valid_; }
    // Adds one; at the maximum the count is left as it is.
    release_result release();
    // Takes one; nullopt waits without limit, 0 tests once. True when one was taken in time.
    bool wait(std::optional<std::uint32_t> timeout_ms = std::nullopt);

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::int32_t count_;
    const std::int32_t maximum_;
    const bool valid_;
};

// Named mutexes, kept within this process: their names repeat in every process (a counter from
// 0), so a system-wide object would make unrelated processes block each other. Everyone who opens
// a name while another holder keeps it open gets the same mutex.
using named_mutex = std::recursive_timed_mutex;

class named_mutexes {
public:
    // The mutex of that name, made on first open; `existed` tells whether it was already open.
    static std::shared_ptr<named_mutex> open(std::string_view name, bool* existed = nullptr);
};

}  // namespace platform::sync
