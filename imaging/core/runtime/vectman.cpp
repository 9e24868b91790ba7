/*
 * Keeps a list of vector filters and passes calls on to them. Registration asks a filter's
 * callback for its format id and then for one function per query, and stores the answers in an
 * entry. A later call finds the entry by index or format id, picks the function by query number
 * and runs it on the caller's parameters. The manager record is shared by all threads under one
 * lock, and ORb_vectman_init must have created the list before a filter can be registered.
 */
#include "vectman.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "dt_array.h"
#include "kr_memm.h"

namespace {

// The queries asked at registration, in the order they are asked; each fills one slot.
constexpr int32_t kQueries[] = {2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24};
// One more than the highest query, 24, so a query number can index the slots directly. Numbers
// missing from kQueries, such as 18 and 19, keep a null slot.
constexpr int32_t kSlots = 25;  // indexed by query number

// Allocated under the manager's tag, one for each registered filter; the list holds pointers to
// these entries.
struct vectman_entry {
    int32_t format;
    vectman_callback_fn callback;
    vectman_function_fn functions[kSlots];
};

struct vectman_record {
    int32_t size = 24;
    KR_memm_tag tag = 0;
    DT_array* filters = nullptr;
};

vectman_record g_manager;
// Components register while pages of other threads may be released through their filters: the
// list is read and changed under this lock (never held while a vector function runs).
std::shared_mutex g_lock;

// Gives null for a missing list or an index the array refuses. It takes no lock itself, so the
// caller must hold g_lock, as for entry_find.
vectman_entry* entry_at(int32_t index) {
    void* element = nullptr;
    if (!g_manager.filters || DT_array_item_get(g_manager.filters, index, &element) != 0) return nullptr;
    return static_cast<vectman_entry*>(element);
}

// The entry by index (mode 1) or the first of a format id; its index in *index.
vectman_entry* entry_find(int32_t mode, int32_t key, int32_t* index) {
    if (mode == VECTMAN_BY_INDEX) {
        *index = key;
        return entry_at(key);
    }
    int32_t count = 0;
    if (!g_manager.filters || DT_array_count_get(g_manager.filters, &count) != 0) return nullptr;
    // The first match wins: a second filter registered for the same format can be reached only by
    // index until the first is removed.
    for (int32_t i = 0; i < count; ++i) {
        vectman_entry* e = entry_at(i);
        if (e && e->format == key) {
            *index = i;
            return e;
        }
    }
    return nullptr;
}

}  // namespace

int32_t ORb_vectman_init() {
    std::unique_lock lock(g_lock);
    g_manager = vectman_record{};
    g_manager.tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    return DT_array_create(g_manager.tag, &g_manager.filters, 10, 0, nullptr) == 0 ? 0 : 1;
}

int32_t ORb_vectman_done() {
    std::unique_lock lock(g_lock);
    if (g_manager.filters) DT_array_destroy(g_manager.filters);
    // Entries still registered were allocated under this tag, so they are released here without
    // being unregistered one by one.
    if (g_manager.tag != 0) KR_memm_free_all(g_manager.tag, __FILE__, __LINE__);
    g_manager = vectman_record{};
    return 1;
}

int32_t ORb_vectman_filter_register(vectman_callback_fn callback) {
    if (!callback) return -3330;
    KR_memm_tag tag = 0;
    {
        // The lock is held only to read the tag. The callback below is foreign code, and if it
        // called back into this manager while the lock was held, the thread could block on itself.
        std::shared_lock lock(g_lock);
        tag = g_manager.tag;
        if (!g_manager.filters) return -1000;
    }
    auto* e = static_cast<vectman_entry*>(KR_MEMM_ALLOC(tag, sizeof(vectman_entry)));
    if (!e) return -1000;
    std::memset(e, 0, sizeof(*e));
    e->callback = callback;
    int32_t rc = callback(0, VECTMAN_Q_FORMAT_ID, 0, 0, &e->format, sizeof(e->format));
    // The id just answered is passed as the format of these queries, so it has to be asked first.
    // Any non-zero answer abandons the whole registration.
    for (int32_t q : kQueries) {
        if (rc != 0) break;
        rc = callback(e->format, q, 0, 0, &e->functions[q], sizeof(e->functions[q]));
    }
    std::unique_lock lock(g_lock);
    // The list is checked again because ORb_vectman_done may have run while the callbacks were
    // answering.
    if (rc == 0) rc = g_manager.filters ? DT_array_add(g_manager.filters, e, nullptr) : -1000;
    if (rc != 0) KR_MEMM_FREE(tag, e);
    return rc;
}

int32_t ORb_vectman_filter_unregister(int32_t mode, int32_t key) {
    std::unique_lock lock(g_lock);
    int32_t index = -1;
    vectman_entry* e = entry_find(mode, key, &index);
    // An unknown filter counts as success, so unregistering twice does no harm.
    if (!e) return 0;
    // Taken off the list before it is freed, so no lookup can meet a freed entry. If the removal
    // fails, the entry stays registered and allocated.
    const int32_t rc = DT_array_item_remove(g_manager.filters, index, nullptr);
    if (rc != 0) return rc;
    KR_MEMM_FREE(g_manager.tag, e);
    return 0;
}

int32_t ORb_vectman_filter_count() {
    std::shared_lock lock(g_lock);
    int32_t count = 0;
    if (g_manager.filters) DT_array_count_get(g_manager.filters, &count);
    return count;
}

int32_t ORb_vectman_call(int32_t query, int32_t mode, int32_t key, void* params) {
    vectman_function_fn fn = nullptr;
    {
        std::shared_lock lock(g_lock);
        int32_t index = -1;
        const vectman_entry* e = entry_find(mode, key, &index);
        if (!e) return -510;
        // The pointer is copied out so that the function can run after the lock is released. A
        // query outside 1 to 24 leaves it null and gives -511, while -510 means that no filter was
        // found.
        if (query > 0 && query < kSlots) fn = e->functions[query];
    }
    return fn ? fn(params) : -511;
}

// Generates one named wrapper per query: DRAW becomes ORb_vectman_DRAW_call(mode, key, params),
// which passes VECTMAN_Q_DRAW on to ORb_vectman_call.
#define VECTMAN_CALL(NAME, QUERY)                                                \
    int32_t ORb_vectman_##NAME##_call(int32_t mode, int32_t key, void* params) { \
        return ORb_vectman_call(QUERY, mode, key, params);                       \
    }

VECTMAN_CALL(DATAFREE, VECTMAN_Q_DATAFREE)
VECTMAN_CALL(DATADUP, VECTMAN_Q_DATADUP)
VECTMAN_CALL(DRAW, VECTMAN_Q_DRAW)
VECTMAN_CALL(ROTATE, VECTMAN_Q_ROTATE)
VECTMAN_CALL(RESIZE, VECTMAN_Q_RESIZE)
VECTMAN_CALL(CROP, VECTMAN_Q_CROP)
VECTMAN_CALL(FLIP, VECTMAN_Q_FLIP)
VECTMAN_CALL(FILECONVERT, VECTMAN_Q_FILECONVERT)
VECTMAN_CALL(RASTERIZE, VECTMAN_Q_RASTERIZE)
VECTMAN_CALL(RASTERSETUP, VECTMAN_Q_RASTERSETUP)
VECTMAN_CALL(GETFLAGS, VECTMAN_Q_GETFLAGS)
VECTMAN_CALL(CREATEDOC, VECTMAN_Q_CREATEDOC)
VECTMAN_CALL(DELETEDOC, VECTMAN_Q_DELETEDOC)
VECTMAN_CALL(OPENDOC, VECTMAN_Q_OPENDOC)
VECTMAN_CALL(SAVEDOC, VECTMAN_Q_SAVEDOC)
VECTMAN_CALL(PAGEGET, VECTMAN_Q_PAGEGET)
VECTMAN_CALL(PAGESET, VECTMAN_Q_PAGESET)
VECTMAN_CALL(PAGEREMOVE, VECTMAN_Q_PAGEREMOVE)
VECTMAN_CALL(READMARKS, VECTMAN_Q_READMARKS)
VECTMAN_CALL(WRITEMARKS, VECTMAN_Q_WRITEMARKS)

#undef VECTMAN_CALL
