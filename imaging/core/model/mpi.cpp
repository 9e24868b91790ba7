// Multi-page images: the record, its locking frame, the page array, the callbacks.
#include "mpi.h"

#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "px_page.h"
#include "runtime/kr_err.h"
#include "runtime/live_objects.h"
#include "runtime/os_platform.h"
#include "runtime/prmgrp.h"
#include "runtime/sync_obj.h"
#include "runtime/vectman.h"

namespace {

// Identifies MPI records in the live-object table, so a live pointer to some other kind of object
// does not pass as an MPI.
constexpr auto kMpiKind = static_cast<KR_object_kind>(static_cast<uint32_t>(KR_object_kind::first_free) + 35);
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
constexpr uint32_t kSlack = 20;  // slots added beyond a grown count

// The tests run in this order on purpose: the live table is asked about the pointer before the
// signature is read, so a stale handle is rejected without touching freed memory.
bool valid(const mpi_image* m) { return m && KR_live_check(m, kMpiKind) && m->signature == MPI_SIGNATURE; }

bool image_live(HIORRA image) { return image && iPX_image_is_valid(image); }

// Records -5400 and hands back the pending error state, so each entry point can reject a bad
// handle in one return statement.
int32_t record_invalid() {
    KR_ERR_TEXT(-5400, 0, 0, "Invalid multipage image handle.");
    return KR_error_check();
}

// Frees what lives under the MPI's tag and the record itself.
void free_record(mpi_image* m) {
    // The group is released while the memory under the tag still exists; after KR_memm_free_all
    // the pointer to it could no longer be read from the record.
    if (m->callbacks) ORb_prmgrp_free(m->callbacks);
    m->callbacks = nullptr;
    m->signature = 0;
    KR_live_erase(m);
    // The record is itself an allocation under this tag, so nothing may read m once the tag has
    // been freed. The mutex name is not released here; iPX_mpi_delete does that itself.
    const KR_memm_tag tag = m->tag;
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

}  // namespace

// ---- locking frame -----------------------------------------------------------------------------

int32_t mpi_locked(HMPI mpi, int32_t (*body)(mpi_image* m, void* context), void* context) {
    // The library lock covers the validity test and the copy of the mutex name only: waiting for
    // the mutex under it would stop every other thread that makes a lock name (any new page) while
    // the MPI's holder may need one.
    std::string name;
    ORb_sync_cs_enter();
    const bool ok = valid(mpi);
    if (ok && mpi->mutex_name) name = mpi->mutex_name;
    ORb_sync_cs_leave();
    if (!ok) return record_invalid();
    OS_mutex mutex = nullptr;
    // A return of 0 means the mutex was not obtained, so there is nothing to release on this path.
    // The local copy of the name is used because the record may vanish during the wait.
    if (OS_mutex_open(name.c_str(), kWaitForever, &mutex) == 0) {
        KR_ERR_TEXT(-5402, 0, 0, "Synchronization error.");
        return KR_error_check();
    }
    // The MPI may have been deleted while this thread waited.
    ORb_sync_cs_enter();
    // Comparing the name as well as the validity catches a record freed during the wait whose
    // address now holds a new MPI: that one passes valid() but has another mutex, which this
    // thread does not hold.
    const bool still = valid(mpi) && mpi->mutex_name && name == mpi->mutex_name;
    ORb_sync_cs_leave();
    if (!still) {
        OS_mutex_release(mutex);
        return record_invalid();
    }
    // The body runs with the MPI's mutex held but the library lock released, so it may itself call
    // code that takes the library lock.
    const int32_t result = body(mpi, context);
    OS_mutex_release(mutex);
    return result;
}

// ---- page array --------------------------------------------------------------------------------

int32_t mpi_pages_size(mpi_image* m, uint32_t n) {
    // The old count is kept because page_count is written only once the array matches it, or when
    // a failed shrink has already lost its images.
    const uint32_t old = m->page_count;
    // Images past a lowered count go with their slots (the MPI owns them).
    for (uint32_t i = n; i < old && m->pages; ++i) {
        if (image_live(m->pages[i])) iPX_image_delete(m->pages[i]);
        m->pages[i] = nullptr;
    }
    if (n > m->capacity) {
        // Computed in 64 bits so the sum cannot wrap. A request for 5 pages on an empty MPI gives
        // 25 slots; one for 4294967290 gives 4294967310, which is over the 32-bit limit and fails
        // with the old array and count untouched.
        const uint64_t capacity = static_cast<uint64_t>(n) + kSlack;
        if (capacity > UINT32_MAX) return static_cast<int32_t>(KR_ERR(-1000, 1, 0));
        auto* grown = static_cast<HIORRA*>(KR_MEMM_ALLOC(m->tag, capacity * sizeof(HIORRA)));
        if (!grown) return static_cast<int32_t>(KR_ERR(-1000, 1, 0));
        // Clears the slack slots too, since a null slot is what marks a page without an image.
        std::memset(grown, 0, capacity * sizeof(HIORRA));
        if (m->pages) {
            std::memcpy(grown, m->pages, sizeof(HIORRA) * std::min(old, n));
            KR_MEMM_FREE(m->tag, m->pages);
        }
        m->pages = grown;
        m->capacity = static_cast<uint32_t>(capacity);
    } else if (n == 0 && m->capacity > 0) {
        KR_MEMM_FREE(m->tag, m->pages);
        m->pages = nullptr;
        m->capacity = 0;
    } else if (m->capacity / 2 > n) {  // half the slots, rounded down, above the count
        // The shrunk array has exactly n slots and no slack. With 25 slots, a count of 12 keeps
        // the array because 25 / 2 is 12, while a count of 11 reallocates to 11 slots; going back
        // to 12 then grows it to 32.
        auto* shrunk = static_cast<HIORRA*>(KR_MEMM_ALLOC(m->tag, static_cast<uint64_t>(n) * sizeof(HIORRA)));
        if (!shrunk) {
            // The images past n are already deleted, so the count drops even though the call
            // fails. The larger array stays in use and its capacity is still right.
            m->page_count = n;
            return static_cast<int32_t>(KR_ERR(-1000, 2, 0));
        }
        std::memcpy(shrunk, m->pages, sizeof(HIORRA) * n);
        KR_MEMM_FREE(m->tag, m->pages);
        m->pages = shrunk;
        m->capacity = n;
    } else if (n > old) {
        // Growth within the existing capacity allocates nothing; the slots coming into use are
        // only set to empty.
        for (uint32_t i = old; i < n; ++i) m->pages[i] = nullptr;
    }
    m->page_count = n;
    return 0;
}

// The index is not checked here, so callers must have tested it against page_count. Putting back
// the image a slot already holds must not delete it, hence the comparison.
void mpi_slot_replace(mpi_image* m, uint32_t index, HIORRA image) {
    HIORRA& slot = m->pages[index];
    if (slot && slot != image && image_live(slot)) iPX_image_delete(slot);
    slot = image;
}

// ---- callbacks ---------------------------------------------------------------------------------

void mpi_event(mpi_image* m, uint32_t event, uint32_t page, uint32_t count) {
    if (!m->callbacks) return;
    uint32_t n = 0;
    // The first call passes no buffer and only learns how many keys there are; the second fills
    // the list. Working from this copy means the loop does not walk the group while callbacks run.
    if (ORb_prmgrp_keys_get(m->callbacks, nullptr, 0, &n) != 0 || n == 0) return;
    std::vector<int32_t> keys;
    try {
        keys.resize(n);
    } catch (const std::bad_alloc&) {
        return;  // without memory no callback is told
    }
    if (ORb_prmgrp_keys_get(m->callbacks, keys.data(), n, &n) != 0) return;
    // The second call may change n, so the loop is also bounded by the size of the buffer.
    for (uint32_t k = 0; k < n && k < keys.size(); ++k) {
        // Both values start as null for each key, so a lookup that stores nothing cannot reuse the
        // previous callback's function or data. Item 0 holds the private data and item 1 the
        // function, as iPX_mpi_CB_set stores them.
        void* data = nullptr;
        PX_mpi_callback fn = nullptr;
        uint32_t size = 0;
        ORb_prmgrp_item_get(m->callbacks, keys[k], 0, &data, sizeof(data), &size, nullptr);
        ORb_prmgrp_item_get(m->callbacks, keys[k], 1, &fn, sizeof(fn), &size, nullptr);
        if (fn) fn(static_cast<uint32_t>(keys[k]), data, event, page, count);
    }
}

// ---- operations --------------------------------------------------------------------------------

int32_t iPX_mpi_create(HMPI* out, uint32_t page_count) {
    if (!out) return static_cast<int32_t>(KR_ERR(-3330, 0, 0));
    *out = nullptr;
    // A tag of its own lets one KR_memm_free_all undo every allocation of a half-built MPI.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* m = static_cast<mpi_image*>(KR_MEMM_ALLOC(tag, sizeof(mpi_image)));
    if (!m) return static_cast<int32_t>(KR_ERR(-1000, sizeof(mpi_image), 0));
    // mpi_pages_size relies on this zeroing: a null array with zero capacity and count is its
    // starting state.
    std::memset(m, 0, sizeof(*m));
    m->size = 96;
    m->signature = MPI_SIGNATURE;
    m->tag = tag;
    int32_t rc = ORb_prmgrp_allocate(tag, &m->callbacks);
    if (rc != 0) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return static_cast<int32_t>(KR_ERR(rc, 0, 0));
    }
    rc = OS_mutex_ID_allocate(&m->mutex_name);
    if (rc != 0) {
        ORb_prmgrp_free(m->callbacks);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return static_cast<int32_t>(KR_ERR(rc, 0, 0));
    }
    // Entry into the live table comes last, so the handle does not pass valid() until the record
    // is complete. If sizing fails, the insertion is not attempted.
    if (mpi_pages_size(m, page_count) != 0 || !KR_live_insert(m, kMpiKind)) {
        // Ensures the caller gets a nonzero code even when the failing step left no error pending.
        if (KR_error_check() == 0) KR_ERR(-1000, 0, 0);
        OS_mutex_ID_free(m->mutex_name);
        ORb_prmgrp_free(m->callbacks);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return KR_error_check();
    }
    *out = m;
    return 0;
}

int32_t iPX_mpi_delete(HMPI mpi) {
    // The lock is taken by hand: the record and its mutex name go before the mutex is released.
    std::string name;
    ORb_sync_cs_enter();
    // The same steps as in mpi_locked, including the second check after the wait: of two threads
    // deleting one MPI, the later one finds the record gone and gets -5400.
    const bool ok = valid(mpi);
    if (ok && mpi->mutex_name) name = mpi->mutex_name;
    ORb_sync_cs_leave();
    if (!ok) return record_invalid();
    OS_mutex mutex = nullptr;
    if (OS_mutex_open(name.c_str(), kWaitForever, &mutex) == 0) {
        KR_ERR_TEXT(-5402, 0, 0, "Synchronization error.");
        return KR_error_check();
    }
    ORb_sync_cs_enter();
    const bool still = valid(mpi) && mpi->mutex_name && name == mpi->mutex_name;
    ORb_sync_cs_leave();
    if (!still) {
        OS_mutex_release(mutex);
        return record_invalid();
    }
    mpi_event(mpi, MPI_EVENT_FILE_CLOSED, 0, 0);
    mpi_event(mpi, MPI_EVENT_FILE_CLOSED, 0, 0);
    mpi_file_forget(mpi);
    // Sent while the record, its callbacks and its page images still exist, so callbacks receive
    // it before anything they might refer to is torn down.
    mpi_event(mpi, MPI_EVENT_DELETED, 0, 0);
    for (uint32_t i = 0; i < mpi->page_count && mpi->pages; ++i) {
        if (image_live(mpi->pages[i])) iPX_image_delete(mpi->pages[i]);
        mpi->pages[i] = nullptr;
    }
    // Saved because the record is gone after free_record, while the name is still needed for the
    // last step.
    char* mutex_name = mpi->mutex_name;
    // Removal happens under the library lock, so a thread checking validity under that lock sees
    // the record either whole or gone. Only then is the mutex released, and threads waiting for it
    // fail their second check.
    ORb_sync_cs_enter();
    free_record(mpi);
    ORb_sync_cs_leave();
    OS_mutex_release(mutex);
    OS_mutex_ID_free(mutex_name);
    return KR_error_check();
}

int32_t iPX_mpi_is_valid(HMPI mpi) { return valid(mpi) ? 1 : 0; }

int32_t iPX_mpi_page_count_get(HMPI mpi, uint32_t* count) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (count) *count = m->page_count;
        return KR_error_check();
    });
}

int32_t iPX_mpi_page_count_set(HMPI mpi, uint32_t count) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        const uint32_t old = m->page_count;
        mpi_pages_size(m, count);
        // The page argument is the first index affected. Going from 10 pages to 7 reports page 7,
        // count 3; going from 7 to 10 reports page 7, count 3 as an addition.
        if (count < old) mpi_event(m, MPI_EVENT_PAGES_REMOVED, count, old - count);
        if (count > old) mpi_event(m, MPI_EVENT_PAGES_ADDED, old, count - old);
        return KR_error_check();
    });
}

int32_t iPX_mpi_page_get(HMPI mpi, uint32_t index, HIORRA* image) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        if (index >= m->page_count) {
            if (image) *image = nullptr;
            KR_ERR_TEXT(-5401, index, m->page_count, "Invalid page number.");
            return KR_error_check();
        }
        // An image obtained from the filter is kept in the slot, so later calls return the same
        // one without asking again. If the filter supplies no live image, the slot stays empty and
        // the caller receives null.
        if (!m->pages[index]) {
            vectman_page_params p{m->document, static_cast<int32_t>(index), 0, nullptr};
            if (ORb_vectman_PAGEGET_call(VECTMAN_BY_FORMAT, static_cast<int32_t>(m->format), &p) == 0 &&
                image_live(static_cast<HIORRA>(p.image))) {
                m->pages[index] = static_cast<HIORRA>(p.image);
            }
        }
        if (image) *image = m->pages[index];
        return KR_error_check();
    });
}

int32_t ORb_mpi_page_set(mpi_image* m, uint32_t index, HIORRA image) {
    // Components call this directly, without the locking frame, so it has to check the record
    // itself.
    if (!valid(m)) return record_invalid();
    if (index >= m->page_count) {
        KR_ERR_TEXT(-5401, index, m->page_count, "Invalid page number.");
        return KR_error_check();
    }
    vectman_page_params p{m->document, static_cast<int32_t>(index), 0, image};
    const int32_t format = static_cast<int32_t>(m->format);
    if (ORb_vectman_PAGESET_call(VECTMAN_BY_FORMAT, format, &p) == 0 && image) {
        // The page now lives in the document.
        vectman_page_params r{m->document, static_cast<int32_t>(index) + 1, 1, nullptr};
        ORb_vectman_PAGEREMOVE_call(VECTMAN_BY_FORMAT, format, &r);
        // An empty slot makes the next iPX_mpi_page_get fetch the page from the document instead
        // of returning a superseded image.
        mpi_slot_replace(m, index, nullptr);
    } else {
        mpi_slot_replace(m, index, image);
    }
    return KR_error_check();
}

// Adds the lock and the event, which ORb_mpi_page_set leaves out.
int32_t iPX_mpi_page_set(HMPI mpi, uint32_t index, HIORRA image) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        ORb_mpi_page_set(m, index, image);
        mpi_event(m, MPI_EVENT_PAGES_SET, index, 1);
        return KR_error_check();
    });
}

int32_t iPX_mpi_page_delete(HMPI mpi, uint32_t first, uint32_t count) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        const uint32_t old = m->page_count;
        // Starting past the end is only a warning, and nothing is changed.
        if (first >= old) {
            KR_WARN(-5420, first, old, "Page number is out of range");
            return KR_error_check();
        }
        // The sum is taken in 64 bits so a huge count cannot wrap past the test. With 10 pages,
        // first 8 and count 5, the sum 13 exceeds 10: the warning names page 12 and the count is
        // cut to 2.
        if (static_cast<uint64_t>(first) + count > old) {
            KR_WARN(-5420, static_cast<int64_t>(first) + count - 1, old, "Page number is out of range");
            count = old - first;
        }
        for (uint32_t i = 0; i < count; ++i) {
            HIORRA& slot = m->pages[first + i];
            if (image_live(slot)) iPX_image_delete(slot);
            slot = nullptr;
            vectman_page_params r{m->document, static_cast<int32_t>(first + i), 1, nullptr};
            ORb_vectman_PAGEREMOVE_call(VECTMAN_BY_FORMAT, static_cast<int32_t>(m->format), &r);
        }
        // Closes the gap. With 10 pages, first 2 and count 3, the five slots 5 to 9 move down to 2
        // to 6; the ranges overlap, which calls for memmove.
        std::memmove(m->pages + first, m->pages + first + count, sizeof(HIORRA) * (old - first - count));
        // The tail still holds copies of pointers that were just moved. In that example slots 7 to
        // 9 repeat slots 4 to 6, and without clearing them mpi_pages_size would delete images that
        // are still in use.
        for (uint32_t i = old - count; i < old; ++i) m->pages[i] = nullptr;
        mpi_pages_size(m, old - count);
        // Compares counts rather than looking at the result, because a failed shrink still lowers
        // the count. A request for zero pages sends no event.
        if (m->page_count != old) mpi_event(m, MPI_EVENT_PAGES_REMOVED, first, old - m->page_count);
        return KR_error_check();
    });
}

int32_t iPX_mpi_page_is_valid(HMPI mpi, uint32_t index) {
    // Answers 0 for a bad handle without going through mpi_locked, which would record an error for
    // what is only a question.
    if (!valid(mpi)) return 0;
    int32_t result = 0;
    mpi_locked_call(mpi, [&](mpi_image* m) {
        // The answer travels through the captured variable, since the return value of mpi_locked
        // can also be an error code.
        result = index < m->page_count && image_live(m->pages[index]) ? 1 : 0;
        return 0;
    });
    return result;
}

int32_t iPX_mpi_CB_set(HMPI mpi, void* private_data, PX_mpi_callback callback, uint32_t* id) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        int32_t key = -1;
        int32_t rc = ORb_prmgrp_free_id_get(m->callbacks, 0, &key);
        if (rc == 0) rc = ORb_prmgrp_item_set(m->callbacks, key, 0, &private_data, sizeof(private_data), nullptr);
        if (rc == 0) rc = ORb_prmgrp_item_set(m->callbacks, key, 1, &callback, sizeof(callback), nullptr);
        if (rc != 0) {
            // Removes a registration that was only partly stored. The key is still -1 if no id was
            // obtained, and then there is nothing to undo.
            if (key >= 0) ORb_prmgrp_key_reset(m->callbacks, key);
            KR_ERR(rc, 0, 0);
            return KR_error_check();
        }
        // Called directly, not through mpi_event, so that callbacks registered earlier are not
        // told. It runs before the id is written for the caller, but the callback receives its id
        // as the first argument.
        if (callback) callback(static_cast<uint32_t>(key), private_data, MPI_EVENT_REGISTERED, 0, 0);
        if (id) *id = static_cast<uint32_t>(key);
        return KR_error_check();
    });
}

int32_t iPX_mpi_CB_get(HMPI mpi, uint32_t id, void** private_data, PX_mpi_callback* callback) {
    return mpi_locked_call(mpi, [&](mpi_image* m) {
        void* data = nullptr;
        PX_mpi_callback fn = nullptr;
        uint32_t size = 0;
        const int32_t key = static_cast<int32_t>(id);
        const int32_t a = ORb_prmgrp_item_get(m->callbacks, key, 0, &data, sizeof(data), &size, nullptr);
        const int32_t b = ORb_prmgrp_item_get(m->callbacks, key, 1, &fn, sizeof(fn), &size, nullptr);
        // Each output is handled by itself: it becomes null when its own item could not be read.
        if (private_data) *private_data = a == 0 ? data : nullptr;
        if (callback) *callback = b == 0 ? fn : nullptr;
        return a + b;
    });
}

int32_t iPX_mpi_CB_reset(HMPI mpi, uint32_t id) {
    return mpi_locked_call(mpi,
                           [&](mpi_image* m) { return ORb_prmgrp_key_reset(m->callbacks, static_cast<int32_t>(id)); });
}

int32_t iPX_mpi_CB_reset_all(HMPI mpi) {
    return mpi_locked_call(mpi, [&](mpi_image* m) { return ORb_prmgrp_reset_all(m->callbacks); });
}

// ---- component entries -------------------------------------------------------------------------

int32_t ORr_mpi_free(mpi_image* m) {
    if (!valid(m)) return record_invalid();
    // Only the library lock is taken here, not the MPI's mutex, so this does not wait for an
    // operation running on another thread. The caller must know that the record is not in use.
    ORb_sync_cs_enter();
    free_record(m);
    ORb_sync_cs_leave();
    return 0;
}

int32_t ORb_mpi_format_set(mpi_image* m, uint32_t format) {
    if (!valid(m)) return record_invalid();
    // The format selects the vector filter that the page get, set and delete operations call.
    m->format = format;
    return KR_error_check();
}
// Returns 0 for an invalid record as well as for an MPI with no format, so the two cannot be told
// apart by the result.
uint32_t ORb_mpi_format_get(mpi_image* m) { return valid(m) ? m->format : 0; }
int32_t ORb_mpi_data_set(mpi_image* m, void* document) {
    if (!valid(m)) return record_invalid();
    // Just replaces the pointer; a document stored before is not released. While file_kind is 1,
    // mpi_file_forget will release whatever is stored here as a filter file state.
    m->document = document;
    return KR_error_check();
}
void* ORb_mpi_data_get(mpi_image* m) { return valid(m) ? m->document : nullptr; }

// ---- file association --------------------------------------------------------------------------

void mpi_file_forget(mpi_image* m) {
    // Only a document belonging to a named file is a filter file state and is freed here; a vector
    // document keeps its pointer. The release needs the format, so the format is cleared
    // afterwards.
    if (m->document && m->file_kind == 1) {
        ORb_fltrm_file_state_free(FLTRM_KIND_FORMAT, m->format, static_cast<fltrm_file_state*>(m->document));
        m->document = nullptr;
    }
    if (m->file_kind == 1 && m->file_name) KR_MEMM_FREE(m->tag, m->file_name);
    m->file_name = nullptr;
    m->file_kind = 0;
    m->format = 0;
    m->file_mode = 0;
}
