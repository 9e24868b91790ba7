#include "kr_memm.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os_platform.h"

namespace {

constexpr int kBuckets = 32;
constexpr int kRecordsPerChunk = 13;
constexpr uint32_t kUniqueTagBit = 0x10000000u;

struct block_record {
    int32_t flags;
    int64_t size;
    void* address;
};

struct chunk {
    int32_t used;
    block_record records[kRecordsPerChunk];
    chunk* prev;
    chunk* next;
    // The node's chunks with a free record, so that recording a block never walks full chunks.
    chunk* room_prev;
    chunk* room_next;
    bool in_room;
};

struct tag_node {
    KR_memm_tag tag;
    chunk* first;
    chunk* room;     // first chunk with a free record, or none
    tag_node* next;  // next node of the same bucket
};

// Every recorded block by its address and tag, pointing at the chunk of its record: freeing or
// looking up a block costs the same however many blocks its tag holds. Open addressing with
// linear probing; a slot is empty when its address is.
struct index_slot {
    const void* address;
    KR_memm_tag tag;
    chunk* owner;
};

struct memm_manager {
    tag_node* buckets[kBuckets];
    index_slot* slots;
    uint64_t slot_count;  // a power of two, or 0 before the first block
    uint64_t slots_used;
    OS_cs memory_lock;
    OS_cs tag_lock;
    uint32_t tag_counter;
    PX_mem_callback callback;
    void* callback_value1;
    void* callback_value2;
};

memm_manager* g_memm = nullptr;

class memory_lock_guard {
public:
    memory_lock_guard() : cs_(g_memm ? g_memm->memory_lock : nullptr) { OS_sync_cs_enter(cs_); }
    ~memory_lock_guard() { OS_sync_cs_leave(cs_); }
    memory_lock_guard(const memory_lock_guard&) = delete;
    memory_lock_guard& operator=(const memory_lock_guard&) = delete;

private:
    OS_cs cs_;
};

tag_node** bucket_of(KR_memm_tag tag) { return &g_memm->buckets[tag & 0x1F]; }

uint64_t slot_hash(const void* address, KR_memm_tag tag) {
    uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) ^ (uint64_t{tag} * 0x9E3779B97F4A7C15ull);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
}

// The slot of block under tag (one in owner when owner is given), or slot_count when none.
uint64_t index_find(KR_memm_tag tag, const void* block, const chunk* owner = nullptr) {
    if (g_memm->slot_count == 0) return 0;
    const uint64_t mask = g_memm->slot_count - 1;
    for (uint64_t i = slot_hash(block, tag) & mask;; i = (i + 1) & mask) {
        const index_slot& s = g_memm->slots[i];
        if (!s.address) return g_memm->slot_count;
        if (s.address == block && s.tag == tag && (!owner || s.owner == owner)) return i;
    }
}

void index_put(const void* block, KR_memm_tag tag, chunk* owner) {
    const uint64_t mask = g_memm->slot_count - 1;
    uint64_t i = slot_hash(block, tag) & mask;
    while (g_memm->slots[i].address) i = (i + 1) & mask;
    g_memm->slots[i] = index_slot{block, tag, owner};
    ++g_memm->slots_used;
}

// Room for one more block in the index (kept at most three quarters full); false when the table
// could not grow, with nothing changed.
bool index_reserve_one() {
    if ((g_memm->slots_used + 1) * 4 <= g_memm->slot_count * 3) return true;
    const uint64_t count = g_memm->slot_count ? g_memm->slot_count * 2 : 1024;
    if (count > SIZE_MAX / sizeof(index_slot)) return false;
    auto* fresh = static_cast<index_slot*>(std::calloc(static_cast<size_t>(count), sizeof(index_slot)));
    if (!fresh) return false;
    index_slot* old = g_memm->slots;
    const uint64_t old_count = g_memm->slot_count;
    g_memm->slots = fresh;
    g_memm->slot_count = count;
    g_memm->slots_used = 0;
    for (uint64_t i = 0; i < old_count; ++i)
        if (old[i].address) index_put(old[i].address, old[i].tag, old[i].owner);
    std::free(old);
    return true;
}

// Empties slot i, moving later slots of its probe run back so that no lookup stops early.
void index_erase(uint64_t i) {
    const uint64_t mask = g_memm->slot_count - 1;
    index_slot* slots = g_memm->slots;
    for (uint64_t j = (i + 1) & mask; slots[j].address; j = (j + 1) & mask) {
        const uint64_t home = slot_hash(slots[j].address, slots[j].tag) & mask;
        // Slot j may fill the hole at i when its home is not cyclically within (i, j].
        if (((j - home) & mask) >= ((j - i) & mask)) {
            slots[i] = slots[j];
            i = j;
        }
    }
    slots[i] = index_slot{};
    --g_memm->slots_used;
}

void room_add(tag_node* node, chunk* c) {
    if (c->in_room) return;
    c->in_room = true;
    c->room_prev = nullptr;
    c->room_next = node->room;
    if (node->room) node->room->room_prev = c;
    node->room = c;
}

void room_remove(tag_node* node, chunk* c) {
    if (!c->in_room) return;
    c->in_room = false;
    if (c->room_prev)
        c->room_prev->room_next = c->room_next;
    else
        node->room = c->room_next;
    if (c->room_next) c->room_next->room_prev = c->room_prev;
    c->room_prev = c->room_next = nullptr;
}

tag_node* find_node(KR_memm_tag tag) {
    for (tag_node* n = *bucket_of(tag); n; n = n->next) {
        if (n->tag == tag) return n;
    }
    return nullptr;
}

chunk* new_chunk() {
    auto* c = static_cast<chunk*>(std::calloc(1, sizeof(chunk)));
    return c;
}

tag_node* find_or_create_node(KR_memm_tag tag) {
    if (tag_node* n = find_node(tag)) return n;
    auto* n = static_cast<tag_node*>(std::calloc(1, sizeof(tag_node)));
    if (!n) return nullptr;
    n->first = new_chunk();
    if (!n->first) {
        std::free(n);
        return nullptr;
    }
    n->tag = tag;
    room_add(n, n->first);
    tag_node** bucket = bucket_of(tag);
    n->next = *bucket;
    *bucket = n;
    return n;
}

void remove_node(tag_node* node) {
    tag_node** link = bucket_of(node->tag);
    while (*link && *link != node) link = &(*link)->next;
    if (*link) *link = node->next;
    std::free(node->first);
    std::free(node);
}

// Steps 2 to 5 of an allocation: records block under tag. False when the bookkeeping failed.
bool record_block(KR_memm_tag tag, void* block, uint64_t size) {
    if (!index_reserve_one()) return false;
    tag_node* node = find_or_create_node(tag);
    if (!node) return false;
    chunk* target = node->room;
    if (!target) {
        target = new_chunk();
        if (!target) {
            // A node created just now for this block holds nothing: forget it again.
            if (node->first->used == 0 && !node->first->next) remove_node(node);
            return false;
        }
        // New chunks go right after the first, where the next search finds them early.
        target->prev = node->first;
        target->next = node->first->next;
        if (node->first->next) node->first->next->prev = target;
        node->first->next = target;
        room_add(node, target);
    }
    for (block_record& r : target->records) {
        if (!r.address) {
            r.flags = KR_MEMM_FLAG_RECORDED;
            r.size = static_cast<int64_t>(size);
            r.address = block;
            if (++target->used == kRecordsPerChunk) room_remove(node, target);
            index_put(block, tag, target);
            return true;
        }
    }
    return false;  // unreachable: used < 13 guarantees an empty record
}

struct found_record {
    tag_node* node;
    chunk* owner;
    block_record* record;
};

found_record find_record(KR_memm_tag tag, const void* block) {
    const uint64_t slot = index_find(tag, block);
    if (slot >= g_memm->slot_count) return {};
    chunk* c = g_memm->slots[slot].owner;
    for (block_record& r : c->records) {
        if (r.address == block) return {find_node(tag), c, &r};
    }
    return {};
}

// Empties a record and releases its chunk, or the whole node, when they become empty.
void drop_record(const found_record& f) {
    index_erase(index_find(f.node->tag, f.record->address, f.owner));
    *f.record = block_record{};
    --f.owner->used;
    room_add(f.node, f.owner);
    if (f.owner->used != 0) return;
    if (f.owner != f.node->first) {
        room_remove(f.node, f.owner);
        f.owner->prev->next = f.owner->next;
        if (f.owner->next) f.owner->next->prev = f.owner->prev;
        std::free(f.owner);
    } else if (!f.owner->next) {
        remove_node(f.node);
    }
}

int64_t free_node_blocks(tag_node* node) {
    int64_t count = 0;
    chunk* c = node->first;
    while (c) {
        for (block_record& r : c->records) {
            if (r.address) {
                index_erase(index_find(node->tag, r.address, c));
                std::free(r.address);
                ++count;
            }
        }
        chunk* next = c->next;
        if (c != node->first) std::free(c);
        c = next;
    }
    node->first->next = nullptr;
    remove_node(node);
    return count;
}

}  // namespace

KR_memm_tag KR_memm_unique_tag_get(const char* /*file*/, int32_t /*line*/) {
    if (!g_memm) return kUniqueTagBit;
    OS_sync_cs_enter(g_memm->tag_lock);
    uint32_t taken = g_memm->tag_counter++;
    OS_sync_cs_leave(g_memm->tag_lock);
    return taken | kUniqueTagBit;
}

void* KR_memm_alloc(KR_memm_tag tag, uint64_t size, const char* /*file*/, int32_t /*line*/) {
    if (!g_memm) return nullptr;
    if (size > static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
    memory_lock_guard lock;
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    if (!record_block(tag, block, size)) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void* KR_memm_free(KR_memm_tag tag, void* block, const char* /*file*/, int32_t /*line*/) {
    if (!block) return nullptr;
    if (!g_memm) return block;
    memory_lock_guard lock;
    found_record f = find_record(tag, block);
    if (!f.record) return block;
    std::free(block);
    drop_record(f);
    return nullptr;
}

void* KR_memm_disassociate(KR_memm_tag tag, void* block) {
    if (!g_memm || !block) return block;
    memory_lock_guard lock;
    found_record f = find_record(tag, block);
    if (!f.record) return block;
    drop_record(f);
    return nullptr;
}

void* KR_memm_associate(KR_memm_tag tag, void* block, uint64_t size) {
    if (!g_memm || !block) return nullptr;
    memory_lock_guard lock;
    return record_block(tag, block, size) ? block : nullptr;
}

int32_t KR_memm_flags(KR_memm_tag tag, void* block) {
    if (!g_memm || !block) return 0;
    memory_lock_guard lock;
    found_record f = find_record(tag, block);
    return f.record ? f.record->flags : 0;
}

void* KR_memm_realloc(KR_memm_tag tag, void* block, uint64_t new_size, const char* file, int32_t line) {
    if (!g_memm || !block) return nullptr;
    memory_lock_guard lock;
    found_record f = find_record(tag, block);
    if (!f.record) return nullptr;
    const uint64_t old_size = static_cast<uint64_t>(f.record->size);
    void* fresh = KR_memm_alloc(tag, new_size, file, line);
    if (fresh) std::memcpy(fresh, block, old_size < new_size ? old_size : new_size);
    // The old block goes in every case, even when the new one could not be had.
    KR_memm_free(tag, block, file, line);
    return fresh;
}

int64_t KR_memm_free_all(KR_memm_tag tag, const char* /*file*/, int32_t /*line*/) {
    if (!g_memm) return -1;
    memory_lock_guard lock;
    tag_node* node = find_node(tag);
    if (!node) return -1;
    return free_node_blocks(node);
}

int64_t KR_memm_cleanup(const char* /*file*/, int32_t /*line*/) {
    if (!g_memm) return 0;
    memory_lock_guard lock;
    int64_t total = 0;
    for (tag_node*& head : g_memm->buckets) {
        while (head) total += free_node_blocks(head);
    }
    return total;
}

int32_t KR_memm_callback_register(PX_mem_callback callback, void* value1, void* value2) {
    if (!g_memm) return 0;
    memory_lock_guard lock;
    g_memm->callback = callback;
    g_memm->callback_value1 = value1;
    g_memm->callback_value2 = value2;
    return 0;
}

int32_t KR_memm_manager_init() {
    if (g_memm) return 1;
    auto* m = static_cast<memm_manager*>(OS_alloc(sizeof(memm_manager)));
    if (!m) return 1;
    OS_memset(m, 0, sizeof(memm_manager));
    if (!OS_mem_sync_cs_allocate(&m->memory_lock)) {
        OS_free(m);
        return 1;
    }
    if (!OS_mem_sync_cs_allocate(&m->tag_lock)) {
        OS_mem_sync_cs_free(m->memory_lock);
        OS_free(m);
        return 1;
    }
    g_memm = m;
    return 0;
}

int32_t KR_memm_manager_done() {
    if (!g_memm) return 0;
    KR_memm_cleanup(__FILE__, __LINE__);
    memm_manager* m = g_memm;
    g_memm = nullptr;
    std::free(m->slots);
    int32_t ok = OS_mem_sync_cs_free(m->memory_lock) & OS_mem_sync_cs_free(m->tag_lock);
    if (OS_free(m)) ok = 0;
    return ok ? 1 : 0;
}
