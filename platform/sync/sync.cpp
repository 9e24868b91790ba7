/*
 * Implements in-process events, counting semaphores and a registry of mutexes shared by name.
 * Events and semaphores keep their state under a mutex and wait on a condition variable through
 * one helper, which handles the optional time-out. The registry holds weak references, so the
 * callers own the named mutexes and a name lasts as long as somebody holds its mutex.
 */
#include "platform/sync/sync.h"

#include <map>

namespace platform::sync {
namespace {

// Waits on `cv` until `ready()` or the time-out; nullopt means no limit.
template <class Lock, class Ready>
bool wait_until_ready(std::condition_variable& cv, Lock& lock, std::optional<std::uint32_t> timeout_ms, Ready ready) {
    // Both forms recheck ready() after a wake-up, so a spurious one does not end the wait. A
    // time-out of 0 tests the state and gives up at once.
    if (!timeout_ms) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(*timeout_ms), ready);
}

}  // namespace

void event::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    if (manual_) {
        changed_.notify_all();
    } else {
        changed_.notify_one();
    }
}

void event::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool event::wait(std::optional<std::uint32_t> timeout_ms) {
    std::unique_lock lock(mutex_);
    if (!wait_until_ready(changed_, lock, timeout_ms, [this] { return set_; })) return false;
    // Still under the lock, so one set() lets through one waiter however many wake.
    if (!manual_) set_ = false;
    return true;
}

bool event::is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

semaphore::semaphore(std::int32_t initial_count, std::int32_t maximum_count)
    : count_(initial_count),
      maximum_(maximum_count),
      valid_(maximum_count >= 1 && initial_count >= 0 && initial_count <= maximum_count) {}

semaphore::release_result semaphore::release() {
    if (!valid_) return failed;
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock as the increment, so concurrent releases cannot push the
        // count past the maximum.
        if (count_ >= maximum_) return at_maximum;
        ++count_;
    }
    available_.notify_one();
    return released;
}

bool semaphore::wait(std::optional<std::uint32_t> timeout_ms) {
    if (!valid_) return false;
    std::unique_lock lock(mutex_);
    if (!wait_until_ready(available_, lock, timeout_ms, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
}

std::shared_ptr<named_mutex> named_mutexes::open(std::string_view name, bool* existed) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::weak_ptr<named_mutex>, std::less<>> registry;

    std::lock_guard lock(registry_mutex);
    auto it = registry.find(name);
    if (it != registry.end()) {
        if (auto held = it->second.lock()) {
            if (existed) *existed = true;
            return held;
        }
    }
    // Drop names nobody holds any longer so the registry does not grow with every counter value.
    for (auto i = registry.begin(); i != registry.end();) {
        i = i->second.expired() ? registry.erase(i) : std::next(i);
    }
    auto made = std::make_shared<named_mutex>();
    // The sweep may have erased the entry `it` points to, so the new one goes in by name.
    registry.insert_or_assign(std::string(name), made);
    if (existed) *existed = false;
    return made;
}

}  // namespace platform::sync
