// A process-wide object made on first use and released explicitly when the library is unloaded.
// It has no destructor of its own, so it never runs into the exit-time ordering of static
// destructors, and an unloaded library leaves nothing behind.
#pragma once

#include <atomic>
#include <mutex>

template <class T>
class process_global {
public:
    constexpr process_global() = default;

    T& get() {
        T* value = value_.load(std::memory_order_acquire);
        if (value) return *value;
        std::lock_guard lock(make_lock_);
        value = value_.load(std::memory_order_relaxed);
        if (!value) {
            value = new T;
            value_.store(value, std::memory_order_release);
        }
        return *value;
    }

    // Only once no other thread can use the object any more.
    void release() {
        std::lock_guard lock(make_lock_);
        delete value_.exchange(nullptr);
    }

private:
    std::atomic<T*> value_{nullptr};
    std::mutex make_lock_;
};

// Releases the process-wide objects of the platform layer and the live-object registry; run when
// the shared library is unloaded, after the shutdown chain.
void KR_live_registry_release();
void OS_mutex_registry_release();
void OS_mapping_table_release();
