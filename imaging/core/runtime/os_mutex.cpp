// Named mutexes: an in-process registry of names to re-entrant, thread-owned mutexes.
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
    std::condition_variable released;
};

struct registry {
    std::mutex lock;
    std::map<std::string, named_entry*, std::less<>> names;
};

process_global<registry> g_registry;

registry& the_registry() { return g_registry.get(); }

uint64_t g_mutex_counter = 0;

}  // namespace

struct OS_named_mutex {
    std::string name;
    named_entry* entry;
};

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
    auto* h = new (std::nothrow) OS_named_mutex{std::string(), entry};
    if (!h) {
        if (entry->handles == 0 && entry->depth == 0) {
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
        if (--entry->handles == 0 && entry->depth == 0) {
            r.names.erase(h->name);
            delete entry;
        }
        delete h;
        return 0;
    }
    entry->owner = self;
    ++entry->depth;
    if (!KR_live_insert(h, KR_object_kind::os_named_mutex)) {
        if (--entry->depth == 0) {
            entry->owner = std::thread::id();
            entry->released.notify_all();
        }
        if (--entry->handles == 0 && entry->depth == 0) {
            r.names.erase(h->name);
            delete entry;
        }
        delete h;
        return 0;
    }
    *handle = h;
    return 1;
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
    int32_t result = 0;
    if (entry->depth > 0 && entry->owner == std::this_thread::get_id()) {
        if (--entry->depth == 0) {
            entry->owner = std::thread::id();
            entry->released.notify_all();
        }
        result = 1;
    }
    if (--entry->handles == 0 && entry->depth == 0) {
        r.names.erase(handle->name);
        delete entry;
    }
    delete handle;
    return result;
}

void OS_mutex_registry_release() { g_registry.release(); }
