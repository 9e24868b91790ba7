// Named mutexes: an in-process registry of names to re-entrant, thread-owned mutexes.
#include <atomic>
#include <cinttypes>
#include <exception>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "kr_err.h"
#include "live_objects.h"
#include "os_platform.h"
#include "process_global.h"
#include "sync_obj.h"

namespace {

struct named_entry {
    std::thread::id owner;
    uint32_t depth = 0;
    uint32_t handles = 0;
    // Set when the owning thread ended while holding the mutex; the next thread to take it is
    // told so (once) and the flag is cleared. The name stays registered until then, even when no
    // handle is open, so that a later opener learns it too.
    bool abandoned = false;
    std::condition_variable released;
};

struct registry {
    std::mutex lock;
    std::map<std::string, named_entry*, std::less<>> names;
};

process_global<registry> g_registry;

registry& the_registry() { return g_registry.get(); }

uint64_t g_mutex_counter = 0;

// Set once the registry is released at unload: a thread ending later has nothing to give back.
std::atomic<bool> g_registry_gone{false};

struct held_list;

}  // namespace

struct OS_named_mutex {
    std::string name;
    named_entry* entry;
    held_list* opener;  // the opening thread's list while it is in it
};

namespace {

// The handles a thread opened and has not released. When the thread ends, its handles are closed
// and every mutex it still owns becomes free and abandoned. Changed only under the registry lock.
struct held_list {
    std::vector<OS_named_mutex*> handles;
    ~held_list();
};

thread_local held_list t_held;

void forget(held_list* list, OS_named_mutex* h) {
    if (!list) return;
    for (auto it = list->handles.begin(); it != list->handles.end(); ++it) {
        if (*it == h) {
            list->handles.erase(it);
            break;
        }
    }
}

held_list::~held_list() {
    if (g_registry_gone.load()) return;
    registry& r = the_registry();
    std::unique_lock lock(r.lock);
    const auto self = std::this_thread::get_id();
    for (OS_named_mutex* h : handles) {
        KR_live_erase(h);
        --h->entry->handles;
        delete h;
    }
    handles.clear();
    for (auto it = r.names.begin(); it != r.names.end();) {
        named_entry* entry = it->second;
        if (entry->depth > 0 && entry->owner == self) {
            entry->depth = 0;
            entry->owner = std::thread::id();
            entry->abandoned = true;
            entry->released.notify_all();
        }
        if (entry->handles == 0 && entry->depth == 0 && !entry->abandoned) {
            delete entry;
            it = r.names.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

int32_t OS_mutex_ID_allocate(char** name) {
    if (!name) return -4820;
    constexpr std::size_t kSize = 32;  // "_PX_MUTEX_" and 16 hex digits
    auto* block = static_cast<char*>(OS_alloc(kSize));
    if (!block) {
        *name = nullptr;
        return -4820;
    }
    ORb_sync_cs_enter();
    const uint64_t value = g_mutex_counter++;
    ORb_sync_cs_leave();
    std::snprintf(block, kSize, "_PX_MUTEX_%" PRIX64, value);
    *name = block;
    return 0;
}

int32_t OS_mutex_ID_free(char* name) {
    OS_free(name);
    return 0;
}

namespace {

int32_t mutex_open(const char* name, uint32_t milliseconds, OS_mutex* handle) {
    if (!name) {
        if (handle) *handle = nullptr;
        return 1;
    }
    if (!handle) return 0;
    *handle = nullptr;
    registry& r = the_registry();
    std::unique_lock lock(r.lock);
    auto it = r.names.find(std::string_view(name));
    named_entry* entry = nullptr;
    if (it == r.names.end()) {
        entry = new (std::nothrow) named_entry;
        if (!entry) return 0;
        try {
            r.names.emplace(name, entry);
        } catch (...) {
            delete entry;
            return 0;
        }
    } else {
        entry = it->second;
    }
    auto* h = new (std::nothrow) OS_named_mutex{std::string(), entry, nullptr};
    if (!h) {
        if (entry->handles == 0 && entry->depth == 0 && !entry->abandoned) {
            r.names.erase(std::string(name));
            delete entry;
        }
        return 0;
    }
    h->name = name;
    ++entry->handles;

    const auto self = std::this_thread::get_id();
    auto available = [entry, self] { return entry->depth == 0 || entry->owner == self; };
    bool owned = true;
    if (milliseconds == 0xFFFFFFFFu) {
        entry->released.wait(lock, available);
    } else {
        owned = entry->released.wait_for(lock, std::chrono::milliseconds(milliseconds), available);
    }
    if (!owned) {
        if (--entry->handles == 0 && entry->depth == 0 && !entry->abandoned) {
            r.names.erase(h->name);
            delete entry;
        }
        delete h;
        return 0;
    }
    entry->owner = self;
    ++entry->depth;
    const bool abandoned = entry->abandoned;
    entry->abandoned = false;
    bool tracked = false;
    try {
        t_held.handles.push_back(h);
        h->opener = &t_held;
        tracked = true;
    } catch (const std::bad_alloc&) {
    }
    if (!tracked || !KR_live_insert(h, KR_object_kind::os_named_mutex)) {
        forget(h->opener, h);
        entry->abandoned = abandoned;
        if (--entry->depth == 0) {
            entry->owner = std::thread::id();
            entry->released.notify_all();
        }
        if (--entry->handles == 0 && entry->depth == 0 && !entry->abandoned) {
            r.names.erase(h->name);
            delete entry;
        }
        delete h;
        return 0;
    }
    *handle = h;
    return abandoned ? 2 : 1;
}

}  // namespace

int32_t OS_mutex_open(const char* name, uint32_t milliseconds, OS_mutex* handle) {
    try {
        return mutex_open(name, milliseconds, handle);
    } catch (const std::exception&) {  // memory for the registry or a name
        if (handle) *handle = nullptr;
        return 0;
    }
}

int32_t OS_mutex_release(OS_mutex handle) {
    if (!handle) return 1;
    if (!KR_live_check(handle, KR_object_kind::os_named_mutex)) return 0;
    KR_live_erase(handle);
    registry& r = the_registry();
    std::unique_lock lock(r.lock);
    named_entry* entry = handle->entry;
    forget(handle->opener, handle);
    int32_t result = 0;
    if (entry->depth > 0 && entry->owner == std::this_thread::get_id()) {
        if (--entry->depth == 0) {
            entry->owner = std::thread::id();
            entry->released.notify_all();
        }
        result = 1;
    }
    if (--entry->handles == 0 && entry->depth == 0 && !entry->abandoned) {
        r.names.erase(handle->name);
        delete entry;
    }
    delete handle;
    return result;
}

void OS_mutex_registry_release() {
    g_registry_gone.store(true);
    g_registry.release();
}
