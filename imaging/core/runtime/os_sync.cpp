// Critical sections, events and generic handles of the platform layer.
#include <condition_variable>
#include <mutex>
#include <new>

#include "kr_memm.h"
#include "live_objects.h"
#include "os_objects.h"
#include "os_platform.h"

// Recursive, so a thread may enter a section it already holds; it must leave as often as it
// entered.
struct OS_critical_section {
    std::recursive_mutex mutex;
};

namespace {

// The mutex guards signalled, and changed announces that it was set. Waiting never clears the
// flag, so one set releases every waiter until a reset.
struct os_event final : OS_object {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

// The live check comes first, so a closed handle is refused before the cast reads it; the cast
// then refuses objects that are not events.
os_event* as_event(OS_handle handle) {
    if (!KR_live_check(handle, KR_object_kind::os_object)) return nullptr;
    return dynamic_cast<os_event*>(handle);
}

}  // namespace

bool OS_object_register(OS_object* object) { return KR_live_insert(object, KR_object_kind::os_object); }

int32_t OS_mem_sync_cs_allocate(OS_cs* out) {
    if (!out) return 0;
    // Built in a raw block, so OS_mem_sync_cs_free has to run the destructor by hand before
    // OS_free.
    void* block = OS_alloc(sizeof(OS_critical_section));
    *out = block ? new (block) OS_critical_section : nullptr;
    return *out ? 1 : 0;
}

int32_t OS_mem_sync_cs_free(OS_cs section) {
    if (!section) return 1;
    section->~OS_critical_section();
    OS_free(section);
    return 1;
}

int32_t OS_sync_cs_allocate(KR_memm_tag tag, OS_cs* out) {
    if (!out) return 0;
    void* block = KR_memm_alloc(tag, sizeof(OS_critical_section), __FILE__, __LINE__);
    *out = block ? new (block) OS_critical_section : nullptr;
    return *out ? 1 : 0;
}

int32_t OS_sync_cs_free(KR_memm_tag tag, OS_cs section) {
    if (!section) return 1;
    section->~OS_critical_section();
    // KR_memm_free reports success as 0, the callers here expect 1.
    return KR_memm_free(tag, section, __FILE__, __LINE__) ? 0 : 1;
}

void OS_sync_cs_enter(OS_cs section) {
    if (section) section->mutex.lock();
}

void OS_sync_cs_leave(OS_cs section) {
    if (section) section->mutex.unlock();
}

int32_t OS_event_create(OS_handle* out, int32_t initially_signalled) {
    if (!out) return 0;
    auto* event = new (std::nothrow) os_event;
    if (!event) {
        *out = nullptr;
        return 0;
    }
    event->signalled = initially_signalled != 0;
    // An unregistered event would be refused by every later call, so it is deleted at once.
    if (!OS_object_register(event)) {
        delete event;
        *out = nullptr;
        return 0;
    }
    *out = event;
    return 1;
}

int32_t OS_handle_close(OS_handle handle) {
    if (!KR_live_check(handle, KR_object_kind::os_object)) return 0;
    // Leaves the registry before the delete, so no later lookup accepts a freed object.
    KR_live_erase(handle);
    delete handle;
    return 1;
}

int32_t OS_event_reset(OS_handle handle) {
    os_event* event = as_event(handle);
    if (!event) return 0;
    std::lock_guard lock(event->mutex);
    event->signalled = false;
    return 1;
}

int32_t OS_event_set(OS_handle handle) {
    os_event* event = as_event(handle);
    if (!event) return 0;
    {
        // Changed under the mutex, so a waiter between its test and its sleep cannot miss the
        // wake-up.
        std::lock_guard lock(event->mutex);
        event->signalled = true;
    }
    event->changed.notify_all();
    return 1;
}

int32_t OS_event_wait(OS_handle handle) {
    os_event* event = as_event(handle);
    if (!event) return 0;
    std::unique_lock lock(event->mutex);
    // Returns at once when already signalled, and the predicate absorbs spurious wake-ups.
    event->changed.wait(lock, [event] { return event->signalled; });
    return 1;
}
