/*
 * Keeps one process-wide manager that maps threads to instances and holds, for every instance, a
 * row of slot data built by registered constructor functions. A lookup finds the calling thread in
 * a map sorted by thread id, takes the instance index stored there, or 0 without an entry, and
 * reads the slot from that row. The map stores positions in the instance table, so code that moves
 * instances must correct the map too. Helpers such as associate and instance_remove expect the
 * manager's lock to be held already. KR_inst_manager_init has to succeed before the other calls
 * can do any work.
 */
#include "kr_inst.h"

#include <cstring>

#include "kr_err.h"
#include "kr_memm.h"
#include "lib_startup.h"
#include "os_platform.h"
#include "settings.h"

namespace {

constexpr uint32_t kTableStep = 10;

// A null slot means no data. Entries are zeroed and moved as raw bytes, so the struct has to stay
// trivially copyable.
struct inst_entry {
    int32_t id;
    void* slots[KR_INST_SLOT_COUNT];
};

// index repeats the position of instance_id in the instance table, so a lookup needs no second
// search. An entry never carries id 0: a thread on the default instance simply has no entry.
struct thread_map_entry {
    uint32_t thread_id;
    int32_t instance_id;
    uint32_t index;
};

// threads stays sorted by thread_id without duplicates. instances[0] is the default instance and
// keeps that place until shutdown, because every removal path excludes id 0.
struct inst_manager {
    KR_memm_tag tag;
    OS_cs lock;
    void* module;
    thread_map_entry* threads;
    uint32_t thread_capacity;
    uint32_t thread_count;
    inst_entry* instances;
    uint32_t instance_capacity;
    uint32_t instance_count;
    KR_inst_create_fn create[KR_INST_SLOT_COUNT];
    KR_inst_destroy_fn destroy[KR_INST_SLOT_COUNT];
    void* extra[KR_INST_EXTRA_COUNT];
};

// Set only after the manager is complete and cleared before its memory is released; null makes the
// exported calls return their no-manager result.
inst_manager* g_inst = nullptr;

// The string encoder's per-instance record: a memory tag of its own; destroying the record frees
// every block still recorded under it.
struct str_encoder_record {
    KR_memm_tag tag;
};

void* str_encoder_record_create() {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* r = static_cast<str_encoder_record*>(KR_memm_alloc(tag, sizeof(str_encoder_record), __FILE__, __LINE__));
    if (r) r->tag = tag;
    return r;
}

int32_t str_encoder_record_destroy(void* data) {
    if (!data) return 0;
    // The record itself is allocated under this tag, so the tag must be copied out before the
    // release frees the memory that holds it.
    const KR_memm_tag tag = static_cast<str_encoder_record*>(data)->tag;
    return KR_memm_free_all(tag, __FILE__, __LINE__) >= 1 ? 1 : 0;
}

// The built-in slot owners. The owners of slots 0, 6 and 9 (image I/O) register on first use.
struct builtin_slot {
    uint32_t slot;
    KR_inst_create_fn create;
    KR_inst_destroy_fn destroy;
};
const builtin_slot kBuiltinSlots[] = {
    {KR_INST_SLOT_SETTINGS, settings_record_create, settings_record_destroy},
    {KR_INST_SLOT_STR_ENCODER, str_encoder_record_create, str_encoder_record_destroy},
};

struct lock_guard {
    explicit lock_guard(inst_manager* m) : m_(m) { OS_sync_cs_enter(m_->lock); }
    ~lock_guard() { OS_sync_cs_leave(m_->lock); }
    lock_guard(const lock_guard&) = delete;
    lock_guard& operator=(const lock_guard&) = delete;

private:
    inst_manager* m_;
};

// Destroys every slot's data of the entry; false when one had no destructor or its destructor
// failed. The slots are cleared either way.
bool entry_slots_destroy(inst_manager* m, inst_entry& e) {
    bool clean = true;
    for (uint32_t s = 0; s < KR_INST_SLOT_COUNT; ++s) {
        void* data = e.slots[s];
        if (!data) continue;
        // Cleared before the destructor runs, so the slot no longer shows data that is being
        // destroyed, and a failed destructor is not tried again.
        e.slots[s] = nullptr;
        if (!m->destroy[s] || !m->destroy[s](data)) clean = false;
    }
    return clean;
}

// Fills the entry's slots; on the first failure destroys what was made.
bool entry_slots_create(inst_manager* m, inst_entry& e) {
    for (uint32_t s = 0; s < KR_INST_SLOT_COUNT; ++s) {
        // A slot without a constructor stays null and is no failure. The caller must pass a zeroed
        // entry, since the rollback below treats any non-null slot as data to destroy.
        if (!m->create[s]) continue;
        e.slots[s] = m->create[s]();
        if (!e.slots[s]) {
            entry_slots_destroy(m, e);
            return false;
        }
    }
    return true;
}

// Makes room for one more element of a table that grows by 10.
template <class T>
bool table_reserve(inst_manager* m, T*& table, uint32_t& capacity, uint32_t count) {
    if (count < capacity) return true;
    const uint32_t grown_capacity = capacity + kTableStep;
    auto* grown = static_cast<T*>(KR_memm_alloc(m->tag, sizeof(T) * grown_capacity, __FILE__, __LINE__));
    if (!grown) return false;
    if (count) std::memcpy(grown, table, sizeof(T) * count);
    KR_memm_free(m->tag, table, __FILE__, __LINE__);
    table = grown;
    capacity = grown_capacity;
    return true;
}

int32_t instance_find(const inst_manager* m, int32_t id) {
    for (uint32_t i = 0; i < m->instance_count; ++i) {
        if (m->instances[i].id == id) return static_cast<int32_t>(i);
    }
    return -1;
}

// Appends an entry with id and its slot data; -1 when it cannot be had.
int32_t instance_append(inst_manager* m, int32_t id) {
    if (!table_reserve(m, m->instances, m->instance_capacity, m->instance_count)) return -1;
    // The entry is built just past the counted range and becomes visible only when instance_count
    // is raised, so a failed constructor leaves the table's contents unchanged.
    inst_entry& e = m->instances[m->instance_count];
    std::memset(&e, 0, sizeof(e));
    e.id = id;
    if (!entry_slots_create(m, e)) return -1;
    return static_cast<int32_t>(m->instance_count++);
}

// No thread may still be mapped to index when this is called, because only entries above it are
// corrected below.
void instance_remove(inst_manager* m, uint32_t index) {
    if (!entry_slots_destroy(m, m->instances[index])) {
        KR_WARN(-2091, 0, 1, "Instance entry cleanup error");
    }
    // Closes the gap in order: with 4 instances, removing index 1 moves the 2 entries after it,
    // and a thread that pointed at index 3 now points at 2.
    std::memmove(&m->instances[index], &m->instances[index + 1], sizeof(inst_entry) * (m->instance_count - index - 1));
    --m->instance_count;
    for (uint32_t t = 0; t < m->thread_count; ++t) {
        if (m->threads[t].index > index) --m->threads[t].index;
    }
}

// Index of the first thread map entry whose id is not below thread_id.
uint32_t thread_lower_bound(const inst_manager* m, uint32_t thread_id) {
    // With ids 4, 9, 15, a search for 9 returns 1, and a search for 10 returns 2, the place where
    // 10 has to be inserted to keep the order. The result equals thread_count when all ids are
    // lower.
    uint32_t lo = 0;
    uint32_t hi = m->thread_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m->threads[mid].thread_id < thread_id) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

thread_map_entry* thread_find(inst_manager* m, uint32_t thread_id) {
    const uint32_t pos = thread_lower_bound(m, thread_id);
    return pos < m->thread_count && m->threads[pos].thread_id == thread_id ? &m->threads[pos] : nullptr;
}

// Later entries move down one place, which keeps the map sorted but makes entry and pointers to
// later entries stale.
void thread_erase(inst_manager* m, thread_map_entry* entry) {
    const auto pos = static_cast<uint32_t>(entry - m->threads);
    std::memmove(&m->threads[pos], &m->threads[pos + 1], sizeof(thread_map_entry) * (m->thread_count - pos - 1));
    --m->thread_count;
}

// Counts the calling thread's own entry as well, so callers that are about to leave an instance
// must erase or change that entry first.
bool instance_in_use(const inst_manager* m, int32_t id) {
    for (uint32_t t = 0; t < m->thread_count; ++t) {
        if (m->threads[t].instance_id == id) return true;
    }
    return false;
}

// The calling thread's instance index (0 for a thread without an association); under the lock.
uint32_t calling_instance(inst_manager* m) {
    const thread_map_entry* e = thread_find(m, OS_current_thread_id_get());
    return e ? e->index : 0;
}

// data may be null, in which case only the status is returned. The instance still owns the pointer
// handed out, which is valid only until the slot is cleaned up or the instance goes.
int32_t slot_read(uint32_t slot, void** data, bool own_instance) {
    inst_manager* m = g_inst;
    if (!m) return -4;
    if (slot >= KR_INST_SLOT_COUNT) return -1;
    lock_guard lock(m);
    const uint32_t index = own_instance ? calling_instance(m) : 0;
    if (index >= m->instance_count) {
        if (!own_instance) {
            if (data) *data = nullptr;
            return 0;
        }
        return -1;
    }
    if (data) *data = m->instances[index].slots[slot];
    return 0;
}

// Only ever lowers clean to false, so the caller must start it at true. Forgetting the functions
// leaves the slot open for a new registration.
void slot_cleanup(inst_manager* m, uint32_t slot, bool& clean) {
    for (uint32_t i = 0; i < m->instance_count; ++i) {
        void* data = m->instances[i].slots[slot];
        if (!data) continue;
        m->instances[i].slots[slot] = nullptr;
        if (!m->destroy[slot] || !m->destroy[slot](data)) clean = false;
    }
    m->create[slot] = nullptr;
    m->destroy[slot] = nullptr;
}

// Handles a thread without an entry first, then a move to the default instance, to an existing
// instance, and last to a new one. keep concerns the instance being left, not the one being
// joined.
bool associate(inst_manager* m, int32_t id, int32_t keep) {
    const uint32_t thread_id = OS_current_thread_id_get();
    thread_map_entry* mine = thread_find(m, thread_id);
    if (!mine) {
        if (id == 0) return true;
        int32_t index = instance_find(m, id);
        bool appended = false;
        if (index < 0) {
            index = instance_append(m, id);
            if (index < 0) return false;
            appended = true;
        }
        if (!table_reserve(m, m->threads, m->thread_capacity, m->thread_count)) {
            // Only an instance made by this call is undone; one that already existed may belong to
            // other threads or have been kept on purpose.
            if (appended) instance_remove(m, static_cast<uint32_t>(index));
            return false;
        }
        // The position is looked up after the reservation, and the tail is shifted up by one so
        // that the map stays sorted.
        const uint32_t pos = thread_lower_bound(m, thread_id);
        std::memmove(&m->threads[pos + 1], &m->threads[pos], sizeof(thread_map_entry) * (m->thread_count - pos));
        m->threads[pos] = {thread_id, id, static_cast<uint32_t>(index)};
        ++m->thread_count;
        // The association is released when the thread ends.
        iPX_thread_watch();
        return true;
    }
    if (mine->instance_id == id) return true;

    const int32_t old_id = mine->instance_id;
    // Copied now because the entry is erased or overwritten before the old instance is removed.
    const uint32_t old_index = mine->index;
    // Still needed when kept or when another thread is associated with it.
    auto old_still_needed = [&] { return keep != 0 || instance_in_use(m, old_id); };

    if (id == 0) {
        // Erasing comes first so that the in-use check sees only other threads.
        thread_erase(m, mine);
        if (!old_still_needed()) instance_remove(m, old_index);
        return true;
    }
    const int32_t existing = instance_find(m, id);
    if (existing >= 0) {
        mine->instance_id = id;
        // The new index must be stored before the removal, which then corrects it: moving from
        // index 1 to index 3 stores 3, and removing index 1 lowers it to 2.
        mine->index = static_cast<uint32_t>(existing);
        if (!old_still_needed()) instance_remove(m, old_index);
        return true;
    }
    // The thread's own entry does not count as a use of the old instance any more.
    mine->instance_id = id;
    const bool needed = old_still_needed();
    // Restored because creating the new instance can still fail, and the thread must then remain
    // on its old one.
    mine->instance_id = old_id;
    if (needed) {
        const int32_t index = instance_append(m, id);
        if (index < 0) return false;
        mine = thread_find(m, thread_id);
        mine->instance_id = id;
        mine->index = static_cast<uint32_t>(index);
        return true;
    }
    // The old instance is not needed: make the new one's data first, and only then let the old
    // one go, so that a failure changes nothing.
    inst_entry scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    scratch.id = id;
    if (!entry_slots_create(m, scratch)) return false;
    if (!entry_slots_destroy(m, m->instances[old_index])) KR_WARN(-2091, 0, 2, "Instance entry cleanup error");
    // Reusing the old position keeps the instance count and all indices unchanged, so mine->index
    // is still right and only the id needs updating.
    m->instances[old_index] = scratch;
    mine->instance_id = id;
    return true;
}

}  // namespace

int32_t KR_inst_data_lookup(uint32_t slot, void** data) { return slot_read(slot, data, true); }

int32_t KR_inst_global_data_get(uint32_t slot, void** data) { return slot_read(slot, data, false); }

int32_t KR_inst_data_update_all(uint32_t slot, KR_inst_update_fn fn, void* argument) {
    inst_manager* m = g_inst;
    if (!m) return -4;
    if (slot >= KR_INST_SLOT_COUNT) return -1;
    lock_guard lock(m);
    if (fn) {
        // fn runs with the manager's lock held and receives null for an instance whose slot is
        // empty.
        for (uint32_t i = 0; i < m->instance_count; ++i) fn(m->instances[i].slots[slot], argument);
    }
    return 0;
}

int32_t KR_inst_data_get(void** module) {
    inst_manager* m = g_inst;
    if (!m) return -4;
    if (module) *module = m->module;
    return 0;
}

int32_t KR_inst_extra_data_insert(void* pointer, uint32_t index) {
    inst_manager* m = g_inst;
    if (!m) return -4;
    if (index >= KR_INST_EXTRA_COUNT) return -1;
    lock_guard lock(m);
    m->extra[index] = pointer;
    return 0;
}

int32_t KR_inst_extra_data_lookup(void** pointer, uint32_t index) {
    inst_manager* m = g_inst;
    if (!m) return -4;
    if (index >= KR_INST_EXTRA_COUNT) return -1;
    lock_guard lock(m);
    if (pointer) *pointer = m->extra[index];
    return 0;
}

int32_t KR_inst_tag_init(uint32_t slot, KR_inst_create_fn create, KR_inst_destroy_fn destroy) {
    inst_manager* m = g_inst;
    if (!m || slot >= KR_INST_SLOT_COUNT) return 0;
    lock_guard lock(m);
    // A function already present is kept, so registering a slot again only fills in data for
    // instances that lack it.
    if (!m->create[slot]) m->create[slot] = create;
    if (!m->destroy[slot]) m->destroy[slot] = destroy;
    if (!m->create[slot] || !m->destroy[slot]) return 0;
    for (uint32_t i = 0; i < m->instance_count; ++i) {
        if (m->instances[i].slots[slot]) continue;
        m->instances[i].slots[slot] = m->create[slot]();
        if (!m->instances[i].slots[slot]) {
            bool clean = true;
            // One failed constructor undoes the whole slot: data in all instances is destroyed,
            // including data from before this call, and both functions are forgotten.
            slot_cleanup(m, slot, clean);
            return 0;
        }
    }
    return 1;
}

int32_t ORb_inst_tag_init(uint32_t slot, KR_inst_create_fn create, KR_inst_destroy_fn destroy) {
    return KR_inst_tag_init(slot, create, destroy);
}

int32_t KR_inst_tag_cleanup(uint32_t slot) {
    inst_manager* m = g_inst;
    if (!m || slot >= KR_INST_SLOT_COUNT) return 0;
    lock_guard lock(m);
    bool clean = true;
    slot_cleanup(m, slot, clean);
    return clean ? 1 : 0;
}

int32_t ORb_inst_tag_cleanup(uint32_t slot) { return KR_inst_tag_cleanup(slot); }

uint32_t ORb_get_tag_isis_settings() { return 5; }
uint32_t ORb_get_tag_ART_settings() { return 7; }
uint32_t ORb_get_tag_ARTX_settings() { return 8; }

int32_t KR_inst_thread_associate(int32_t instance_id, int32_t keep) {
    inst_manager* m = g_inst;
    if (!m) return 0;
    lock_guard lock(m);
    return associate(m, instance_id, keep) ? 1 : 0;
}

int32_t KR_inst_thread_id_get(int32_t* instance_id) {
    inst_manager* m = g_inst;
    if (!m || !instance_id) return 0;
    lock_guard lock(m);
    const thread_map_entry* e = thread_find(m, OS_current_thread_id_get());
    *instance_id = e ? e->instance_id : 0;
    return 1;
}

int32_t KR_inst_thread_data_cleanup(int32_t instance_id) {
    inst_manager* m = g_inst;
    if (!m) return static_cast<int32_t>(KR_ERR(-2091, 1, 0));
    if (instance_id == 0) return static_cast<int32_t>(KR_ERR(-2091, 1, 1));
    lock_guard lock(m);
    // An instance reaches this point without threads when it was left with a non-zero keep; while
    // any thread is mapped to it, removal is refused.
    if (instance_in_use(m, instance_id)) return static_cast<int32_t>(KR_ERR(-2091, 1, 2));
    const int32_t index = instance_find(m, instance_id);
    if (index < 0) return static_cast<int32_t>(KR_ERR(-2091, 1, 4));
    instance_remove(m, static_cast<uint32_t>(index));
    return 0;
}

int32_t KR_inst_thread_detach(uint32_t thread_id) {
    inst_manager* m = g_inst;
    if (!m) return 1;
    lock_guard lock(m);
    thread_map_entry* e = thread_find(m, thread_id);
    if (!e) return 1;
    const int32_t id = e->instance_id;
    thread_erase(m, e);
    if (!instance_in_use(m, id)) {
        const int32_t index = instance_find(m, id);
        // Excludes both -1 for an id not found and 0 for the default instance. The keep value of
        // earlier associations plays no part here.
        if (index > 0) instance_remove(m, static_cast<uint32_t>(index));
    }
    return 1;
}

int32_t KR_inst_module_handle_set(void* module) {
    inst_manager* m = g_inst;
    if (!m) return 0;
    m->module = module;
    return 1;
}

int32_t KR_inst_manager_init() {
    // Here 0 means success, unlike in most calls above; a second call returns 1 and leaves the
    // existing manager alone.
    if (g_inst) return 1;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* m = static_cast<inst_manager*>(KR_memm_alloc(tag, sizeof(inst_manager), __FILE__, __LINE__));
    if (!m) return 1;
    // Zeroing makes lock null, so the failure path below can tell whether there is a lock to free
    // when a table allocation failed first.
    std::memset(m, 0, sizeof(*m));
    m->tag = tag;
    m->threads =
        static_cast<thread_map_entry*>(KR_memm_alloc(tag, sizeof(thread_map_entry) * kTableStep, __FILE__, __LINE__));
    m->instances = static_cast<inst_entry*>(KR_memm_alloc(tag, sizeof(inst_entry) * kTableStep, __FILE__, __LINE__));
    if (!m->threads || !m->instances || !OS_sync_cs_allocate(tag, &m->lock)) {
        if (m->lock) OS_sync_cs_free(tag, m->lock);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return 1;
    }
    m->thread_capacity = kTableStep;
    m->instance_capacity = kTableStep;
    for (const builtin_slot& b : kBuiltinSlots) {
        m->create[b.slot] = b.create;
        m->destroy[b.slot] = b.destroy;
    }
    // The default instance has to land at index 0, which threads without an entry read. No lock is
    // needed, as g_inst is still null and other threads cannot reach m.
    if (instance_append(m, 0) != 0) {
        OS_sync_cs_free(tag, m->lock);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return 1;
    }
    g_inst = m;
    return 0;
}

int32_t KR_inst_manager_done() {
    inst_manager* m = g_inst;
    if (!m) return 0;
    bool clean = true;
    {
        // The inner scope ends the guard before the lock itself is freed further down.
        lock_guard lock(m);
        for (uint32_t i = 0; i < m->instance_count; ++i) {
            if (!entry_slots_destroy(m, m->instances[i])) clean = false;
        }
        m->instance_count = 0;
        m->thread_count = 0;
    }
    g_inst = nullptr;
    // The manager lives under its own tag, so the tag is copied before the final release frees m
    // along with both tables.
    const KR_memm_tag tag = m->tag;
    if (!OS_sync_cs_free(tag, m->lock)) clean = false;
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return clean ? 1 : 0;
}
