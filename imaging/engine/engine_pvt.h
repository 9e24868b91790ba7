#pragma once
// Records and process-wide state the dispatcher and the loader share.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/engine/kxm.h"
#include "kxmmap.h"

namespace kxm {

// Statuses.
constexpr int32_t kNotStarted = -2106, kBadVersion = -2105, kOpcodeTen = -1506, kNoThreadRecord = -7003,
                  kNoImage = -2101, kNoEntry = -2102, kNotInitialised = -1501, kAlreadyInitialised = -1502,
                  kNoThreadEntry = -1548, kInCallback = -2209, kWrongThread = -2110, kWrongFiber = -2111,
                  kRelayWrongThread = -2112, kNoClientCallback = -2205, kBadSequence = -1301, kDropCachedImage = -2104;

constexpr int32_t kNestedMarker = -11;
constexpr int kSharedImageOpcode = 24010;
constexpr uint16_t kDispatcherBuild = 216;

// One loaded module image (the loader's side).
struct module_image;

struct module_record {
    module_image* image = nullptr;
    KxmModuleEntryFn entry = nullptr;
    int32_t references = 0;
    int32_t calls_inside = 0;
    int32_t requests = 0;
    // Threads the opcode started (service 9) that are still running the image's code: the image
    // stays mapped until they end, whether or not the request that started them has.
    int32_t threads = 0;
    std::mutex counter_lock;
    std::unique_ptr<std::recursive_mutex> call_lock;  // absent for the shared image
    uint64_t key = 0;
};

struct module_entry {
    module_record* record = nullptr;
    int32_t uses = 0;
};

struct thread_record {
    kxmmap modules{16};
    int32_t attach_count = 0;
    std::recursive_mutex lock;
};

inline uint32_t module_number(int opcode) { return static_cast<uint32_t>(opcode) / 1000u % 256u; }
inline uint64_t module_key(int opcode, int version) {
    return static_cast<uint64_t>(module_number(opcode)) * 256u + static_cast<uint8_t>(version);
}

// Dispatcher state the loader needs.
// The object in slot, made at its first use (by whichever thread comes first) and freed only by
// whoever owns the slot: the engine's shared state outlives the static objects of the library
// holding it, whose start-up and unload code may run before or after them.
template <class T>
T& made_at_first_use(std::atomic<T*>& slot) {
    T* p = slot.load(std::memory_order_acquire);
    if (!p) {
        auto* made = new T;
        if (slot.compare_exchange_strong(p, made, std::memory_order_acq_rel))
            p = made;
        else
            delete made;
    }
    return *p;
}

struct dispatcher_state {
    kxmmap* threads = nullptr;
    std::mutex threads_lock;
    kxmmap* modules = nullptr;
    std::mutex table_lock;
    std::array<std::unique_ptr<std::mutex>, 100> number_locks;
    std::string first_folder;  // of the module handle given at start-up, or of the dispatcher's library
};

// Set by the host before its first request (possibly during static initialisation).
host host_kind();

dispatcher_state& state();
bool ensure_started();
uint64_t thread_number();
thread_record* own_thread_record();
std::mutex* number_lock(uint32_t module_number);
void trace(const char* text);

// The release rule for one thread's entry of a module key; true when the image was unloaded.
bool release_entry(thread_record* thread, uint64_t key);
// Frees a record whose image nobody uses (caller holds no locks of it).
void destroy_record(module_record* record);

// Loader.
// Frees the loader's lists once no image is mapped (the process detach).
void release_lists();
module_image* image_load(const std::string& name, const uint8_t* bytes, std::size_t size);
void image_unload(module_image* image);
void* image_symbol(module_image* image, const char* name);

}  // namespace kxm
