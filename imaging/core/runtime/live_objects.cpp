/*
 * Keeps a table from object address to kind, split over sixteen shards that pair a map with a
 * reader/writer lock. Insert and erase hold the lock of the address's shard exclusively, while
 * checks share it and so do not block one another. Only the address value is used; the object
 * behind it is never read.
 */
#include "live_objects.h"

#include "process_global.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

namespace {

// Sharded by address so that unrelated threads seldom meet on one lock.
constexpr std::size_t kShards = 16;

struct shard {
    std::shared_mutex lock;
    std::unordered_map<const void*, KR_object_kind> objects;
};

process_global<std::array<shard, kShards>> g_shards;

std::array<shard, kShards>& shards() { return g_shards.get(); }

shard& shard_of(const void* object) {
    const auto bits = reinterpret_cast<std::uintptr_t>(object);
    // Heap blocks are usually 16-byte aligned, so the low four bits carry no spread and are
    // dropped: 0x1230 becomes 0x123, shard 3.
    return shards()[(bits >> 4) % kShards];
}

}  // namespace

bool KR_live_insert(const void* object, KR_object_kind kind) {
    if (!object) return false;
    shard& s = shard_of(object);
    std::unique_lock lock(s.lock);
    try {
        s.objects[object] = kind;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void KR_live_erase(const void* object) {
    if (!object) return;
    shard& s = shard_of(object);
    std::unique_lock lock(s.lock);
    s.objects.erase(object);
}

bool KR_live_check(const void* object, KR_object_kind kind) {
    if (!object) return false;
    shard& s = shard_of(object);
    std::shared_lock lock(s.lock);
    auto it = s.objects.find(object);
    return it != s.objects.end() && it->second == kind;
}

void KR_live_registry_release() { g_shards.release(); }
