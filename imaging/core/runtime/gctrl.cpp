/*
 * Keeps the process-wide named settings in one list, sorted by upper-case name and guarded by one
 * lock. The public calls take that lock, look an item up by name or index, and copy data in or
 * out, so callers get no pointer into the list. Setting a known name replaces its value and then
 * runs the item's change callback, while setting a new name creates the item without running one.
 * gctrl_init has to come first, then gctrl_defaults_set; gctrl_done frees everything, after which
 * lookups find nothing.
 */
#include "gctrl.h"

#include <atomic>
#include <cstring>

#include "dt_array.h"
#include "kr_err.h"
#include "kr_memm.h"
#include "os_platform.h"

namespace {

using change_fn = int32_t (*)(const char* name, void* user_data);

// The size selects the active union member: up to 8 bytes sit in inline_bytes, anything longer is
// in a block owned by the item. An int64 is therefore inline, and a 13-byte text is not. Code that
// changes size or value must keep the two in step, since item_free and value_bytes go by size
// alone.
struct gctrl_item {
    char* name;
    int32_t type;
    union {
        uint8_t inline_bytes[8];
        void* block;
    } value;
    uint32_t size;
    char* description;
    void* user_data;
    change_fn callback;
};

// The tag is used for the list, its array, its lock and all item memory, which lets gctrl_init
// undo a partial start with one call.
struct gctrl_list {
    KR_memm_tag tag;
    DT_array* items;
    OS_cs lock;
};

// Null before gctrl_init and after gctrl_done, and the public calls test for that. The pointer is
// read before the lock is taken, so starting and stopping must not overlap with other calls.
gctrl_list* g_gctrl = nullptr;
// These two live outside the list and are set without its lock, hence the atomics. They can be
// installed before gctrl_init.
std::atomic<gctrl_profiles_enable_fn> g_profiles_enable{nullptr};
std::atomic<gctrl_default_profile_load_fn> g_profile_load{nullptr};

// Leaves the lock on every return path. The list must outlive the guard, because the destructor
// still reads l_->lock.
struct lock_guard {
    explicit lock_guard(gctrl_list* l) : l_(l) { OS_sync_cs_enter(l_->lock); }
    ~lock_guard() { OS_sync_cs_leave(l_->lock); }
    lock_guard(const lock_guard&) = delete;
    lock_guard& operator=(const lock_guard&) = delete;

private:
    gctrl_list* l_;
};

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The loop stops at the first terminator, so the last comparison is true only when both names end
// together: "CPM" against "CPM.X" compares a terminator with '.' and fails.
bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    }
    return *a == *b;
}

// Stored names in ascending order, bytes compared as unsigned values.
int32_t compare_items(const void* a, const void* b) {
    return std::strcmp(static_cast<const gctrl_item*>(a)->name, static_cast<const gctrl_item*>(b)->name);
}

const void* value_bytes(const gctrl_item* item) {
    return item->size > 8 ? item->value.block : item->value.inline_bytes;
}

// Walks the list from the front, ignoring case, so callers may spell the name as they like. The
// result points at the live item, so the caller must hold the lock for as long as it uses it.
gctrl_item* find(gctrl_list* l, const char* name) {
    int32_t count = 0;
    DT_array_count_get(l->items, &count);
    for (int32_t i = 0; i < count; ++i) {
        void* element = nullptr;
        DT_array_item_get(l->items, i, &element);
        auto* item = static_cast<gctrl_item*>(element);
        if (same_name(item->name, name)) return item;
    }
    return nullptr;
}

gctrl_item* at(gctrl_list* l, uint32_t index) {
    void* element = nullptr;
    // The range test comes before the cast, as an index above INT32_MAX would turn into a negative
    // one. An index past the end is caught by the array's own status.
    if (index > INT32_MAX || DT_array_item_get(l->items, static_cast<int32_t>(index), &element) != 0) return nullptr;
    return static_cast<gctrl_item*>(element);
}

char* text_copy(KR_memm_tag tag, const char* text) {
    const std::size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(KR_memm_alloc(tag, n + 1, __FILE__, __LINE__));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Stores the value inline (8 bytes or less) or in a new block; false when no block.
bool value_store(KR_memm_tag tag, gctrl_item* item, const void* value, uint32_t size) {
    // Clears all 8 bytes first, so a shorter value leaves no remains of the previous one.
    std::memset(&item->value, 0, sizeof(item->value));
    if (size <= 8) {
        if (size) std::memcpy(item->value.inline_bytes, value, size);
    } else {
        item->value.block = KR_memm_alloc(tag, size, __FILE__, __LINE__);
        if (!item->value.block) return false;
        std::memcpy(item->value.block, value, size);
    }
    item->size = size;
    return true;
}

// Runs inside iPX_gctrl_item_set with the lock held, and iPX_gctrl_item_get enters it again on the
// same thread. The lock must therefore be re-entrant. A stored value shorter than 4 bytes fills
// only the first bytes of the zeroed int.
int32_t enable_profiles_changed(const char* name, void* /*user_data*/) {
    int32_t value = 0;
    if (!iPX_gctrl_item_get(name, nullptr, &value, sizeof(value), nullptr, nullptr, 0, nullptr)) return 0;
    const gctrl_profiles_enable_fn enable = g_profiles_enable.load();
    return enable ? enable(value) : 0;
}

int32_t profile_path_changed(const char* name, void* /*user_data*/) {
    struct row {
        const char* name;
        uint32_t signature;
    };
    static const row kRows[] = {{"CPM.RGB_PROFILE_PATH", 0x52474220u}, {"CPM.CMYK_PROFILE_PATH", 0x434D594Bu}};
    for (int i = 1; i >= 0; --i) {
        // An exact comparison is enough here, since item_replace passes the stored upper-case name
        // and not the caller's spelling.
        if (std::strcmp(kRows[i].name, name) == 0) {
            const gctrl_default_profile_load_fn load = g_profile_load.load();
            return load ? load(kRows[i].signature, 0) : 0;
        }
    }
    return 0;
}

change_fn builtin_callback(const char* name) {
    if (std::strcmp(name, "CPM.ENABLE_PROFILES") == 0) return enable_profiles_changed;
    if (std::strcmp(name, "CPM.RGB_PROFILE_PATH") == 0 || std::strcmp(name, "CPM.CMYK_PROFILE_PATH") == 0) {
        return profile_path_changed;
    }
    return nullptr;
}

// Also used on half-built items: item_create zeroes the item first, and size stays 0 until
// value_store succeeds, so no block is freed that was not allocated.
void item_free(KR_memm_tag tag, gctrl_item* item) {
    if (item->size > 8) KR_memm_free(tag, item->value.block, __FILE__, __LINE__);
    KR_memm_free(tag, item->name, __FILE__, __LINE__);
    KR_memm_free(tag, item->description, __FILE__, __LINE__);
    KR_memm_free(tag, item, __FILE__, __LINE__);
}

int32_t item_replace(gctrl_list* l, gctrl_item* item, int32_t type, const void* value, uint32_t size,
                     const char* description) {
    item->type = type;
    // The old block has to go before value_store, which clears the union and with it the only
    // pointer to the block.
    if (item->size > 8) KR_memm_free(l->tag, item->value.block, __FILE__, __LINE__);
    if (!value_store(l->tag, item, value, size)) {
        // The item keeps no value rather than a freed one.
        item->size = 0;
        return -1000;
    }
    // A null description keeps the existing one. The copy is made before the old text is freed, so
    // a failed allocation leaves the old text in place.
    if (description) {
        char* copy = text_copy(l->tag, description);
        if (!copy) return -1000;
        KR_memm_free(l->tag, item->description, __FILE__, __LINE__);
        item->description = copy;
    }
    // Runs last, so the callback sees the new value when it reads the item back. Its result
    // becomes the result of the set call.
    return item->callback ? item->callback(item->name, item->user_data) : 0;
}

int32_t item_create(gctrl_list* l, const char* name, int32_t type, const void* value, uint32_t size,
                    const char* description) {
    auto* item = static_cast<gctrl_item*>(KR_memm_alloc(l->tag, sizeof(gctrl_item), __FILE__, __LINE__));
    if (!item) return -1000;
    std::memset(item, 0, sizeof(*item));
    item->name = text_copy(l->tag, name);
    bool ok = item->name && value_store(l->tag, item, value, size);
    if (ok && description) {
        item->description = text_copy(l->tag, description);
        ok = item->description != nullptr;
    }
    if (!ok) {
        item_free(l->tag, item);
        return -1000;
    }
    item->type = type;
    // Matched against the name as the caller wrote it, before it is turned to upper case.
    item->callback = builtin_callback(name);
    // Must happen before the add, because compare_items orders the array by the stored bytes.
    for (char* c = item->name; *c; ++c) *c = ascii_upper(*c);
    const int32_t added = DT_array_add(l->items, item, nullptr);
    // The array has not taken the item when the add fails, so it is still freed here.
    if (added != 0) {
        item_free(l->tag, item);
        return added;
    }
    return 0;
}

// Copies at most size bytes of text, like strncpy: terminated only when the buffer is longer.
void bounded_copy(char* buffer, uint32_t size, const char* text) {
    if (!buffer || size == 0) return;
    OS_strncpy(buffer, text ? text : "", size);
}

// Each output is optional. The sizes reported are the full ones even when the data is cut: a
// 13-byte value read into 4 bytes copies 4 and reports 13. The description length leaves out the
// terminator, whereas a text value's size includes it if it was stored with one.
void item_out(const gctrl_item* item, int32_t* type, void* value, uint32_t value_size, uint32_t* actual_size,
              char* description, uint32_t description_size, uint32_t* description_length) {
    if (type) *type = item->type;
    if (value && value_size) {
        const uint32_t n = value_size < item->size ? value_size : item->size;
        if (n) std::memcpy(value, value_bytes(item), n);
    }
    if (actual_size) *actual_size = item->size;
    bounded_copy(description, description_size, item->description);
    if (description_length) {
        *description_length = item->description ? static_cast<uint32_t>(std::strlen(item->description)) : 0;
    }
}

// Installed as the platform layer's hook for the mapped-file folder, so a change to the item takes
// effect at the next query.
int32_t mapping_path(char* buffer, uint32_t size) { return gctrl_text_get("DIB.FILE_MAPPING.PATH", buffer, size); }

}  // namespace

int32_t iPX_gctrl_item_set(const char* name, int32_t type, const void* value, int32_t size, const char* description) {
    gctrl_list* l = g_gctrl;
    if (!l) return static_cast<int32_t>(KR_ERR(-1, 0, 1));
    // A null value is accepted with size 0, which stores an empty item. The check precedes the
    // lookup, so a refused call neither creates nor changes anything.
    if (!name || size < 0 || (size > 0 && !value)) return static_cast<int32_t>(KR_ERR(-3330, 0, 1));
    lock_guard lock(l);
    if (gctrl_item* item = find(l, name)) {
        return item_replace(l, item, type, value, static_cast<uint32_t>(size), description);
    }
    return item_create(l, name, type, value, static_cast<uint32_t>(size), description);
}

int32_t iPX_gctrl_item_get(const char* name, int32_t* type, void* value, uint32_t value_size, uint32_t* actual_size,
                           char* description, uint32_t description_size, uint32_t* description_length) {
    gctrl_list* l = g_gctrl;
    // A missing list, a null name and an unknown name all give 0, and none of them records an
    // error here.
    if (!l || !name) return 0;
    lock_guard lock(l);
    const gctrl_item* item = find(l, name);
    if (!item) return 0;
    item_out(item, type, value, value_size, actual_size, description, description_size, description_length);
    return 1;
}

int32_t iPX_gctrl_item_by_index_get(uint32_t index, char* name, uint32_t name_size, int32_t* type, void* value,
                                    uint32_t value_size, uint32_t* actual_size, char* description,
                                    uint32_t description_size, uint32_t* description_length) {
    gctrl_list* l = g_gctrl;
    if (!l) return 0;
    lock_guard lock(l);
    const gctrl_item* item = at(l, index);
    if (!item) return 0;
    bounded_copy(name, name_size, item->name);
    item_out(item, type, value, value_size, actual_size, description, description_size, description_length);
    return 1;
}

uint32_t iPX_gctrl_item_count_get() {
    gctrl_list* l = g_gctrl;
    if (!l) return 0;
    lock_guard lock(l);
    int32_t count = 0;
    DT_array_count_get(l->items, &count);
    return static_cast<uint32_t>(count);
}

// Returns the full length even when the copy is cut, so a call with a null buffer tells how much
// room the name needs.
uint32_t iPX_gctrl_item_id_get(uint32_t index, char* name, uint32_t name_size) {
    gctrl_list* l = g_gctrl;
    if (!l) return 0;
    lock_guard lock(l);
    const gctrl_item* item = at(l, index);
    if (!item) return 0;
    bounded_copy(name, name_size, item->name);
    return static_cast<uint32_t>(std::strlen(item->name));
}

int32_t gctrl_text_get(const char* name, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    uint32_t actual = 0;
    // Asks for one byte less than the buffer holds, to leave room for the terminator. With "/tmp"
    // stored as 5 bytes and a buffer of 4, it reads "/tm" and the next line terminates at index 3.
    if (!iPX_gctrl_item_get(name, nullptr, buffer, size - 1, &actual, nullptr, 0, nullptr)) return 0;
    buffer[actual < size - 1 ? actual : size - 1] = '\0';
    return 1;
}

void gctrl_colour_routines_set(gctrl_profiles_enable_fn enable, gctrl_default_profile_load_fn load) {
    g_profiles_enable.store(enable);
    g_profile_load.store(load);
}

int32_t gctrl_init() {
    if (g_gctrl) return -1;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* l = static_cast<gctrl_list*>(KR_memm_alloc(tag, sizeof(gctrl_list), __FILE__, __LINE__));
    if (!l) return -1000;
    std::memset(l, 0, sizeof(*l));
    l->tag = tag;
    const int32_t created = DT_array_create(tag, &l->items, 10, 1, compare_items);
    if (created != 0) {
        // Releases the list structure too, as it was allocated under the same tag.
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return created;
    }
    if (!OS_sync_cs_allocate(tag, &l->lock)) {
        DT_array_destroy(l->items);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return -1000;
    }
    // Published only when the array and the lock both exist. The hook follows, because
    // mapping_path reaches the items through this pointer.
    g_gctrl = l;
    OS_file_mapping_path_hook_set(mapping_path);
    return 0;
}

int32_t gctrl_done() {
    gctrl_list* l = g_gctrl;
    if (!l) return 0;
    // Removed first, so that the platform layer stops asking for the folder before the items go
    // away.
    OS_file_mapping_path_hook_set(nullptr);
    {
        // The inner scope matters: the guard must leave the lock before OS_sync_cs_free releases
        // it and before the list that holds it is freed.
        lock_guard lock(l);
        int32_t count = 0;
        DT_array_count_get(l->items, &count);
        for (int32_t i = 0; i < count; ++i) {
            void* element = nullptr;
            DT_array_item_get(l->items, i, &element);
            item_free(l->tag, static_cast<gctrl_item*>(element));
        }
        DT_array_destroy(l->items);
        g_gctrl = nullptr;
    }
    const KR_memm_tag tag = l->tag;
    // Returns 1 only if the lock was released and freeing the list reported 0.
    int32_t ok = OS_sync_cs_free(tag, l->lock);
    if (KR_memm_free(tag, l, __FILE__, __LINE__)) ok = 0;
    return ok;
}

// Stops at the first item that fails, and the items created before it stay. On a second call the
// items already exist, so they are replaced and their callbacks run.
int32_t gctrl_defaults_set(const char* folder) {
    // Room for any folder the system can name (PATH_MAX), not only the short paths of old.
    constexpr std::size_t kPath = 4096;
    char base[kPath];
    OS_strncpy(base, folder ? folder : "", kPath - 1);
    // A strncpy-style copy leaves no terminator when the folder fills the buffer.
    base[kPath - 1] = '\0';
    auto joined = [&](char(&out)[kPath], const char* file) {
        const std::size_t n = std::strlen(base);
        // Adds a slash only when the folder does not end in one, so "/opt/lib" and "/opt/lib/"
        // both give "/opt/lib/px_rgb_profile.icm". A result that is too long is cut at kPath - 1
        // characters.
        const bool slash = n > 0 && base[n - 1] == '/';
        OS_strncpy(out, base, kPath - 1);
        out[kPath - 1] = '\0';
        std::size_t used = std::strlen(out);
        for (const char* part : {slash ? "" : "/", file}) {
            for (; *part && used < kPath - 1; ++part) out[used++] = *part;
        }
        out[used] = '\0';
    };
    char rgb[kPath];
    char cmyk[kPath];
    joined(rgb, "px_rgb_profile.icm");
    joined(cmyk, "px_cmyk_profile.icm");

    // The table below holds addresses of these locals. That works because iPX_gctrl_item_set
    // copies the bytes before this function returns.
    const uint32_t buffer_size = 0x40000;
    const int32_t off = 0;
    const int32_t on = 1;
    const int64_t threshold = 0;
    const int64_t flush_size = 200;
    // Counts the terminator, so text items are stored as complete strings. The literal sizes in
    // the table follow the same rule: 7 for "binary" and 1 for the empty text.
    auto text = [](const char* t) { return static_cast<int32_t>(std::strlen(t) + 1); };
    struct item_default {
        const char* name;
        int32_t type;
        const void* value;
        int32_t size;
        const char* description;
    };
    const item_default defaults[] = {
        {"COMM.PATH", GCTRL_TYPE_TEXT, base, text(base), "Default path to search for components"},
        {"IO.BUFFER_SIZE", GCTRL_TYPE_UINT32, &buffer_size, 4, "Default IO buffer size for file stream operations"},
        {"CPM.RGB_PROFILE_PATH", GCTRL_TYPE_TEXT, rgb, text(rgb), "Filename for RGB color profile"},
        {"CPM.CMYK_PROFILE_PATH", GCTRL_TYPE_TEXT, cmyk, text(cmyk), "Filename for CMYK color profile"},
        {"CPM.ENABLE_PROFILES", GCTRL_TYPE_SWITCH, &off, 4, "Enable/Disable color profiles."},
        {"CPM.ENABLE_RENDERING_INTENTS", GCTRL_TYPE_SWITCH, &off, 4, "Enable/Disable profile rendering intents."},
        {"FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, "binary", 7, "Metadata format (\"binary\" or \"text\")"},
        {"PDF.ENABLE_POSTSCRIPT", GCTRL_TYPE_SWITCH, &on, 4, "Enable/Disable PostScript support in PDF component."},
        {"DIB.PIX_ACCESS_USE_LEGACY_MODE", GCTRL_TYPE_LEGACY_SWITCH, &off, 4, "Use legacy mode for pixel access."},
        {"XMP.Parse", GCTRL_TYPE_SWITCH, &on, 4, "Parse XMP metadata."},
        {"MULT.PREFER_DIRECTSHOW_FOR_AVI_MPEG", GCTRL_TYPE_SWITCH, &on, 4,
         "Prefer DirectShow over Quicktime for *.avi;*.mpg;*.mpeg files when both formats are available."},
        {"DIB.FILE_MAPPING.THRESHOLD", GCTRL_TYPE_INT64, &threshold, 8,
         "Minimum DIB size that enables memory mapped file storage, in Mb. 0 = disabled."},
        {"DIB.FILE_MAPPING.PATH", GCTRL_TYPE_TEXT, "", 1,
         "Folder for storing memory mapped files associated with DIBs."},
        {"DIB.FILE_MAPPING.FLUSH_SIZE", GCTRL_TYPE_INT64, &flush_size, 8,
         "Maximum DIB memory block size to be processed without flushing, in Mb."},
    };
    for (const item_default& d : defaults) {
        const int32_t status = iPX_gctrl_item_set(d.name, d.type, d.value, d.size, d.description);
        if (status != 0) return status;
    }
    return 0;
}
