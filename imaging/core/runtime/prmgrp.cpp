/*
 * Stores a group as flat arrays allocated under its tag: the group owns an array of key records,
 * and each record owns four parallel arrays for its parameters. Calls on an existing group begin
 * with a group_hold, which checks the group and keeps its mutex while they work; they then find or
 * append a key and pass it to param_store or param_read. Lookups are linear, and a removal moves
 * the last entry into the gap, so order is not stable. Pointers to key records do not survive an
 * append that grows the array or a removal.
 */
#include "prmgrp.h"

#include <cstring>

#include "dt_array.h"
#include "kr_memm.h"
#include "live_objects.h"
#include "os_platform.h"
#include "sync_obj.h"

namespace {

// Groups register as live objects, so that a freed group is refused without reading it.
constexpr auto kGroupKind = static_cast<KR_object_kind>(static_cast<uint32_t>(KR_object_kind::first_free) + 11);
// Both kinds of array grow by a fixed step, 10 to 20 to 30, rather than by doubling.
constexpr uint32_t kKeyStep = 10;
constexpr uint16_t kParamStep = 10;

// Values of up to 8 bytes lie in place, larger ones in a block of their own. Only the matching
// size entry tells which member counts: 8 means bytes, 9 means block.
union prm_value {
    uint8_t bytes[8];
    void* block;
};

// Position p below count describes one parameter across ids, values, sizes and destructors, so the
// four arrays must grow and be compacted together. The record owns them but has no destructor, and
// may be moved by plain copying.
struct key_record {
    int32_t key;
    int32_t thread;  // -1 when tied to no thread
    uint16_t capacity;
    uint16_t count;
    int16_t* ids;
    prm_value* values;
    uint32_t* sizes;
    prm_destructor_fn* destructors;
};

}  // namespace

// keys stays null and key_capacity 0 until the first key is appended, and again after a reset.
struct prmgrp {
    KR_memm_tag tag;
    char* mutex_name;
    uint32_t key_count;
    uint32_t key_capacity;
    key_record* keys;
    int32_t signature;
};

namespace {

int32_t calling_thread() { return static_cast<int32_t>(OS_current_thread_id_get()); }

// Gives a code that callers can add up. Two failed frees make -6060, so a summed result shows that
// something failed but need not equal any single code.
int32_t free_block(KR_memm_tag tag, void* block) {
    return KR_memm_free(tag, block, __FILE__, __LINE__) ? PRM_ERR_FREE : 0;
}

// For a small value the address points into v itself, so it holds only while v stays where it is;
// growing the arrays moves it.
void* value_address(prm_value& v, uint32_t size) { return size > 8 ? v.block : v.bytes; }

// The opening steps every operation shares: check the group and own its mutex. The parameter
// lock covers only the check and the opening, so that two groups can be worked on at once.
class group_hold {
public:
    explicit group_hold(prmgrp* g) {
        ORb_param_cs_enter();
        // The signature is read only once the pointer is known to be live; it catches a group
        // whose memory was overwritten.
        if (!g || !KR_live_check(g, kGroupKind) || g->signature != PRMGRP_SIGNATURE) {
            status_ = PRM_ERR_INVALID;
        } else if (!OS_mutex_open(g->mutex_name, 0xFFFFFFFFu, &mutex_)) {
            status_ = PRM_ERR_MUTEX;
            mutex_ = nullptr;
        }
        ORb_param_cs_leave();
    }
    ~group_hold() {
        // mutex_ is null when the check or the opening failed, so a refused hold releases nothing.
        if (mutex_) OS_mutex_release(mutex_);
    }
    group_hold(const group_hold&) = delete;
    group_hold& operator=(const group_hold&) = delete;
    int32_t status() const { return status_; }

private:
    int32_t status_ = 0;
    OS_mutex mutex_ = nullptr;
};

key_record* key_find(prmgrp* g, int32_t key) {
    for (uint32_t i = 0; i < g->key_count; ++i) {
        if (g->keys[i].key == key) return &g->keys[i];
    }
    return nullptr;
}

// Callers replace a thread of -1 with the real number first; searching for -1 would match any key
// tied to no thread.
key_record* thread_key_find(prmgrp* g, int32_t thread) {
    for (uint32_t i = 0; i < g->key_count; ++i) {
        if (g->keys[i].thread == thread) return &g->keys[i];
    }
    return nullptr;
}

// The first key number not below candidate that no key uses (numbers compared unsigned); -1 when
// the scratch array cannot be had.
int32_t first_unused(prmgrp* g, int32_t candidate) {
    // An empty group needs no scratch array, so this path cannot fail for lack of memory.
    if (g->key_count == 0) return candidate;
    auto* numbers = static_cast<uint32_t*>(KR_memm_alloc(g->tag, sizeof(uint32_t) * g->key_count, __FILE__, __LINE__));
    if (!numbers) return -1;
    for (uint32_t i = 0; i < g->key_count; ++i) numbers[i] = static_cast<uint32_t>(g->keys[i].key);
    ORr_array_sort_32(
        numbers, [](uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); },
        static_cast<int32_t>(g->key_count));
    auto c = static_cast<uint32_t>(candidate);
    // One pass is enough because the numbers are sorted. With 0, 1, 3 and candidate 0, c moves to
    // 1, then to 2, and 3 ends the loop: the result is 2. Numbers below c are passed over.
    for (uint32_t i = 0; i < g->key_count; ++i) {
        if (numbers[i] > c) break;
        if (numbers[i] == c) c = numbers[i] + 1;
    }
    KR_memm_free(g->tag, numbers, __FILE__, __LINE__);
    return static_cast<int32_t>(c);
}

// Appends an empty key; absent when the key array cannot grow.
key_record* key_append(prmgrp* g, int32_t key) {
    if (g->key_count == g->key_capacity) {
        const uint32_t capacity = g->key_capacity + kKeyStep;
        auto* grown =
            static_cast<key_record*>(KR_memm_alloc(g->tag, sizeof(key_record) * capacity, __FILE__, __LINE__));
        // The old array is still in place here, so a failure leaves the group as it was.
        if (!grown) return nullptr;
        if (g->key_count) std::memcpy(grown, g->keys, sizeof(key_record) * g->key_count);
        // Any key_record pointer taken earlier dangles from here on; callers go on with the
        // returned one.
        KR_memm_free(g->tag, g->keys, __FILE__, __LINE__);
        g->keys = grown;
        g->key_capacity = capacity;
    }
    key_record& k = g->keys[g->key_count++];
    // Zeroing gives null arrays and capacity 0, which makes the first param_store allocate them.
    // The thread needs its own -1, because 0 would read as a tie to thread 0.
    std::memset(&k, 0, sizeof(k));
    k.key = key;
    k.thread = -1;
    return &k;
}

int32_t key_arrays_free(prmgrp* g, key_record& k) {
    int32_t result = 0;
    result += free_block(g->tag, k.ids);
    result += free_block(g->tag, k.values);
    result += free_block(g->tag, k.sizes);
    result += free_block(g->tag, k.destructors);
    return result;
}

// Removes the key at index: destructors called, blocks freed, the last key moved into its place.
int32_t key_remove(prmgrp* g, uint32_t index) {
    key_record& k = g->keys[index];
    int32_t result = 0;
    for (uint16_t p = 0; p < k.count; ++p) {
        void* address = value_address(k.values[p], k.sizes[p]);
        // Runs before the block is freed, since the destructor receives the address of the value.
        // Its result goes into the sum, so a non-zero return shows up in the caller's result.
        if (k.destructors[p]) result += k.destructors[p](address);
        if (k.sizes[p] > 8) result += free_block(g->tag, k.values[p].block);
    }
    result += key_arrays_free(g, k);
    // Removing index 0 from keys 0, 1, 2 leaves 2, 1. For the last index the record is copied onto
    // itself. The arrays must be freed before this, as k then refers to the moved key.
    g->keys[index] = g->keys[g->key_count - 1];
    --g->key_count;
    return result;
}

// The result is wider than the 16-bit positions, so -1 cannot be mistaken for one.
int32_t param_index(const key_record& k, int16_t id) {
    for (uint16_t p = 0; p < k.count; ++p) {
        if (k.ids[p] == id) return p;
    }
    return -1;
}

// Replaces the value of an existing id or appends a new entry. The caller must hold the group's
// mutex and have checked that value is not null when size is above 0.
int32_t param_store(prmgrp* g, key_record& k, int16_t id, const void* value, uint32_t size,
                    prm_destructor_fn destructor) {
    const int32_t found = param_index(k, id);
    if (found >= 0) {
        const auto p = static_cast<uint16_t>(found);
        // A notice, not a refusal: the value is still replaced, while the destructor passed in is
        // ignored, even if it equals the stored one.
        int32_t result = destructor ? PRM_ERR_DESTRUCTOR_KEPT : 0;
        // An equal size reuses the storage, large blocks included, so this path allocates nothing.
        // A size of 0 skips the copy, as value may then be null.
        if (size == k.sizes[p]) {
            if (size) std::memcpy(value_address(k.values[p], size), value, size);
            return result;
        }
        // Going from 12 bytes to 2 frees the block and stores in place; from 4 to 12 there is
        // nothing to free. The destructor is not called for the old value. If the new block cannot
        // be had, the id remains with size 0.
        if (k.sizes[p] > 8) result += free_block(g->tag, k.values[p].block);
        // Until the new value is in place the entry holds nothing.
        k.sizes[p] = 0;
        std::memset(&k.values[p], 0, sizeof(prm_value));
        if (size > 8) {
            void* block = KR_memm_alloc(g->tag, size, __FILE__, __LINE__);
            if (!block) return PRM_ERR_MEMORY;
            k.values[p].block = block;
        }
        if (size) std::memcpy(value_address(k.values[p], size), value, size);
        k.sizes[p] = size;
        return result;
    }
    int32_t result = 0;
    if (k.count == k.capacity) {
        // Keeps the capacity within 16 bits: 65520 may still grow to 65530, but 65530 exceeds the
        // limit of 65525 and is refused.
        if (k.capacity > UINT16_MAX - kParamStep) return PRM_ERR_MEMORY;
        const auto capacity = static_cast<uint16_t>(k.capacity + kParamStep);
        auto* ids = static_cast<int16_t*>(KR_memm_alloc(g->tag, sizeof(int16_t) * capacity, __FILE__, __LINE__));
        auto* values = static_cast<prm_value*>(KR_memm_alloc(g->tag, sizeof(prm_value) * capacity, __FILE__, __LINE__));
        auto* sizes = static_cast<uint32_t*>(KR_memm_alloc(g->tag, sizeof(uint32_t) * capacity, __FILE__, __LINE__));
        auto* destructors = static_cast<prm_destructor_fn*>(
            KR_memm_alloc(g->tag, sizeof(prm_destructor_fn) * capacity, __FILE__, __LINE__));
        // All four arrays must be there before an old one is released, so a failure leaves the
        // key's parameters untouched.
        if (!ids || !values || !sizes || !destructors) {
            KR_memm_free(g->tag, ids, __FILE__, __LINE__);
            KR_memm_free(g->tag, values, __FILE__, __LINE__);
            KR_memm_free(g->tag, sizes, __FILE__, __LINE__);
            KR_memm_free(g->tag, destructors, __FILE__, __LINE__);
            return PRM_ERR_MEMORY;
        }
        if (k.count) {
            std::memcpy(ids, k.ids, sizeof(int16_t) * k.count);
            std::memcpy(values, k.values, sizeof(prm_value) * k.count);
            std::memcpy(sizes, k.sizes, sizeof(uint32_t) * k.count);
            std::memcpy(destructors, k.destructors, sizeof(prm_destructor_fn) * k.count);
        }
        // A failed free is carried in the result but does not stop the store, so a non-zero return
        // can go with a stored value.
        result += key_arrays_free(g, k);
        k.ids = ids;
        k.values = values;
        k.sizes = sizes;
        k.destructors = destructors;
        k.capacity = capacity;
    }
    prm_value v;
    std::memset(&v, 0, sizeof(v));
    if (size > 8) {
        // Obtained before count goes up, so a failure adds no half-filled entry; at most the
        // arrays have grown.
        v.block = KR_memm_alloc(g->tag, size, __FILE__, __LINE__);
        if (!v.block) return PRM_ERR_MEMORY;
    }
    if (size) std::memcpy(value_address(v, size), value, size);
    const uint16_t p = k.count++;
    k.ids[p] = id;
    k.values[p] = v;
    k.sizes[p] = size;
    k.destructors[p] = destructor;
    return result;
}

// A null key is treated like an unknown id: size becomes 0, while buffer and destructor are left
// as they were.
void param_read(key_record* k, int16_t id, void* buffer, uint32_t buffer_size, uint32_t* size,
                prm_destructor_fn* destructor) {
    const int32_t found = k ? param_index(*k, id) : -1;
    if (found < 0) {
        if (size) *size = 0;
        return;
    }
    const auto p = static_cast<uint16_t>(found);
    // Copies what fits but reports the full size: a 12-byte value read into 3 bytes copies 3 and
    // reports 12, which shows the cut. A null buffer asks for the size alone.
    const uint32_t n = buffer_size < k->sizes[p] ? buffer_size : k->sizes[p];
    if (buffer && n) std::memcpy(buffer, value_address(k->values[p], k->sizes[p]), n);
    if (size) *size = k->sizes[p];
    if (destructor) *destructor = k->destructors[p];
}

int32_t reset_all(prmgrp* g) {
    int32_t result = 0;
    while (g->key_count) result += key_remove(g, g->key_count - 1);
    // Keys were removed from the end, so no record had to be moved. With the array gone and the
    // capacity at 0, the next append starts afresh and the group stays usable.
    result += free_block(g->tag, g->keys);
    g->keys = nullptr;
    g->key_capacity = 0;
    return result;
}

// A null value is allowed with size 0, which stores a parameter without data.
bool bad_value(const void* value, uint32_t size) { return size > 0 && !value; }

}  // namespace

int32_t ORb_prmgrp_allocate(KR_memm_tag tag, prmgrp** group) {
    if (!group) return PRM_ERR_INVALID;
    *group = nullptr;
    auto* g = static_cast<prmgrp*>(KR_memm_alloc(tag, sizeof(prmgrp), __FILE__, __LINE__));
    if (!g) return PRM_ERR_MEMORY;
    std::memset(g, 0, sizeof(*g));
    g->tag = tag;
    const int32_t named = OS_mutex_ID_allocate(&g->mutex_name);
    if (named != 0) {
        KR_memm_free(tag, g, __FILE__, __LINE__);
        return named;
    }
    g->signature = PRMGRP_SIGNATURE;
    // Registered last, once the name and the signature are set, because other calls accept the
    // group from this point. Each failure undoes the steps before it.
    if (!KR_live_insert(g, kGroupKind)) {
        OS_mutex_ID_free(g->mutex_name);
        KR_memm_free(tag, g, __FILE__, __LINE__);
        return PRM_ERR_MEMORY;
    }
    *group = g;
    return 0;
}

int32_t ORb_prmgrp_free(prmgrp* group) {
    int32_t result = 0;
    {
        // Lives in its own block so that the mutex is released before the mutex name and the group
        // are freed below.
        group_hold hold(group);
        if (hold.status()) return hold.status();
        result = reset_all(group);
        // From here on, calls with this pointer are refused with PRM_ERR_INVALID.
        KR_live_erase(group);
        group->signature = 0;
    }
    OS_mutex_ID_free(group->mutex_name);
    return result + free_block(group->tag, group);
}

int32_t ORb_prm_thread_set(prmgrp* group, int32_t thread, int16_t id, const void* value, uint32_t size,
                           prm_destructor_fn destructor) {
    group_hold hold(group);
    if (hold.status()) return hold.status();
    if (bad_value(value, size)) return PRM_ERR_INVALID;
    if (thread == -1) thread = calling_thread();
    key_record* k = thread_key_find(group, thread);
    if (!k) {
        const int32_t number = first_unused(group, 0);
        // first_unused also uses -1 to say that its scratch array could not be allocated.
        if (number == -1) return PRM_ERR_MEMORY;
        k = key_append(group, number);
        if (!k) return PRM_ERR_MEMORY;
        // The tie is what lets the next call from this thread find the same key.
        k->thread = thread;
    }
    return param_store(group, *k, id, value, size, destructor);
}

int32_t ORb_prm_thread_get(prmgrp* group, int32_t thread, int16_t id, void* buffer, uint32_t buffer_size,
                           uint32_t* size, prm_destructor_fn* destructor) {
    group_hold hold(group);
    if (hold.status()) return hold.status();
    if (thread == -1) thread = calling_thread();
    // A thread without a key reads as size 0 with status 0; reading creates no key.
    param_read(thread_key_find(group, thread), id, buffer, buffer_size, size, destructor);
    return 0;
}

int32_t ORb_prmgrp_item_set(prmgrp* group, int32_t key, int16_t id, const void* value, uint32_t size,
                            prm_destructor_fn destructor) {
    group_hold hold(group);
    if (hold.status()) return hold.status();
    if (bad_value(value, size)) return PRM_ERR_INVALID;
    key_record* k = key == -1 ? thread_key_find(group, calling_thread()) : key_find(group, key);
    if (!k) {
        // A thread without a key gets a new key that is not tied to it.
        const int32_t number = key == -1 ? first_unused(group, 0) : key;
        if (number == -1) return PRM_ERR_MEMORY;
        k = key_append(group, number);
        if (!k) return PRM_ERR_MEMORY;
    }
    return param_store(group, *k, id, value, size, destructor);
}

int32_t ORb_prmgrp_item_get(prmgrp* group, int32_t key, int16_t id, void* buffer, uint32_t buffer_size, uint32_t* size,
                            prm_destructor_fn* destructor) {
    group_hold hold(group);
    if (hold.status()) return hold.status();
    key_record* k = key == -1 ? thread_key_find(group, calling_thread()) : key_find(group, key);
    param_read(k, id, buffer, buffer_size, size, destructor);
    return 0;
}

int32_t ORb_prmgrp_item_remove(prmgrp* group, int32_t key, int16_t id) {
    group_hold hold(group);
    if (hold.status()) return hold.status();
    key_record* k = key == -1 ? thread_key_find(group, calling_thread()) : key_find(group, key);
    const int32_t found = k ? param_index(*k, id) : -1;
    if (found < 0) return 0;
    const auto p = static_cast<uint16_t>(found);
    // Only the block is freed. A missing key or id returned 0 above, so removing twice is no
    // error.
    int32_t result = k->sizes[p] > 8 ? free_block(group->tag, k->values[p].block) : 0;
    const uint16_t last = static_cast<uint16_t>(k->count - 1);
    // The last entry fills the gap in all four arrays; if it is the one removed, it is copied onto
    // itself.
    k->ids[p] = k->ids[last];
    k->values[p] = k->values[last];
    k->sizes[p] = k->sizes[last];
    k->destructors[p] = k->destructors[last];
    --k->count;
    return result;
}

int32_t ORb_prmgrp_key_reset(prmgrp* group, int32_t key) {
    group_hold hold(group);
    if (hold.status()) return hold.status();
    key_record* k = key == -1 ? thread_key_find(group, calling_thread()) : key_find(group, key);
    if (!k) return 0;
    // key_remove takes a position, which the distance from the start of the array gives.
    return key_remove(group, static_cast<uint32_t>(k - group->keys));
}

int32_t ORb_prmgrp_reset_all(prmgrp* group) {
    group_hold hold(group);
    if (hold.status()) return hold.status();
    return reset_all(group);
}

int32_t ORb_prmgrp_keys_get(prmgrp* group, int32_t* keys, uint32_t capacity, uint32_t* count) {
    group_hold hold(group);
    if (hold.status()) return hold.status();
    uint32_t n = group->key_count;
    if (keys) {
        // With a buffer, count is capped too: 5 keys and room for 3 report 3. The mutex is
        // released between calls, so a total asked for beforehand may be out of date.
        if (n > capacity) n = capacity;
        for (uint32_t i = 0; i < n; ++i) keys[i] = group->keys[i].key;
    }
    if (count) *count = n;
    return 0;
}

int32_t ORb_prmgrp_thread_key_get(prmgrp* group, int32_t thread, int32_t* key) {
    // Written before the group is checked, so that a refused group also leaves -1.
    if (key) *key = -1;
    group_hold hold(group);
    if (hold.status()) return hold.status();
    if (thread == -1) thread = calling_thread();
    const key_record* k = thread_key_find(group, thread);
    if (key && k) *key = k->key;
    return 0;
}

int32_t ORb_prmgrp_free_id_get(prmgrp* group, int32_t first, int32_t* key) {
    // Search and append run under one hold, so two callers cannot be given the same number.
    group_hold hold(group);
    if (hold.status()) return hold.status();
    const int32_t number = first_unused(group, first);
    if (number == -1) return PRM_ERR_MEMORY;
    key_record* k = key_append(group, number);
    if (!k) return PRM_ERR_MEMORY;
    const int32_t one = 1;
    const int32_t stored = param_store(group, *k, -1, &one, sizeof(one), nullptr);
    if (stored != 0) {
        // The key was just appended, so it is the last one; removing it takes back the
        // reservation.
        key_remove(group, group->key_count - 1);
        return stored;
    }
    if (key) *key = number;
    return 0;
}
