// The filter manager: descriptors, per-instance lists, registration and priorities.
#include "fltrm_manager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "runtime/dt_array.h"
#include "io_instance.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

constexpr int32_t kGrowStep = 10;

int32_t count_of(const fltrm_list* list) {
    int32_t n = 0;
    if (list) DT_array_count_get(list->filters, &n);
    return n;
}

fltrm_filter* at(const fltrm_list* list, int32_t index) {
    void* element = nullptr;
    DT_array_item_get(list->filters, index, &element);
    return static_cast<fltrm_filter*>(element);
}

void put(fltrm_list* list, int32_t index, fltrm_filter* filter) { DT_array_item_set(list->filters, index, filter); }

char* copy_text(KR_memm_tag tag, const char* text, size_t capacity, int32_t* rc) {
    const size_t n = strnlen(text, capacity);
    if (n == 0) return nullptr;
    auto* copy = static_cast<char*>(KR_MEMM_ALLOC(tag, n + 1));
    if (!copy) {
        *rc = -1000;
        return nullptr;
    }
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

void free_block(KR_memm_tag tag, void* block) {
    if (block) KR_MEMM_FREE(tag, block);
}

// Appends, then moves the new entry in front of every entry of lower priority: it stops behind
// the first entry of greater or equal priority, so ties keep registration order.
int32_t insert(fltrm_list* list, fltrm_filter* filter) {
    int32_t index = 0;
    const int32_t rc = DT_array_add(list->filters, filter, &index);
    if (rc != 0) return rc;
    while (index > 0 && at(list, index - 1)->priority < filter->priority) {
        put(list, index, at(list, index - 1));
        --index;
    }
    put(list, index, filter);
    return 0;
}

// Takes the entry out, closing the gap so that the entries behind it keep their order.
void remove_at(fltrm_list* list, int32_t index) {
    const int32_t n = count_of(list);
    for (int32_t i = index; i + 1 < n; ++i) put(list, i, at(list, i + 1));
    int32_t removed = 0;
    DT_array_item_remove(list->filters, n - 1, &removed);
}

fltrm_list* list_new(int32_t step) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* list = static_cast<fltrm_list*>(KR_MEMM_ALLOC(tag, sizeof(fltrm_list)));
    if (!list) return nullptr;
    list->tag = tag;
    list->filters = nullptr;
    if (DT_array_create(tag, &list->filters, step, 0, nullptr) != 0) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return nullptr;
    }
    return list;
}

fltrm_filter* find_in(const fltrm_list* list, int32_t kind, uint32_t key, int32_t* position) {
    if (position) *position = -1;
    if (!list) return nullptr;
    const int32_t n = count_of(list);
    if (kind == FLTRM_KIND_INDEX) {
        const auto index = static_cast<int32_t>(key);
        if (index < 0 || index >= n) return nullptr;
        if (position) *position = index;
        return at(list, index);
    }
    const uint32_t format = key == 9 ? 2 : key;
    for (int32_t i = 0; i < n; ++i) {
        fltrm_filter* f = at(list, i);
        if (f && f->format == format) {
            if (position) *position = i;
            return f;
        }
    }
    return nullptr;
}

struct register_visit {
    fltrm_info_fn info;
};

void register_in(void* data, void* context) {
    auto* list = static_cast<fltrm_list*>(data);
    if (!list) return;
    fltrm_filter* filter = nullptr;
    if (fltrm_filter_create(static_cast<register_visit*>(context)->info, list->tag, &filter) != 0) return;
    if (insert(list, filter) != 0) fltrm_filter_free(filter, list->tag);
}

struct unregister_visit {
    int32_t kind;
    uint32_t key;
};

void unregister_in(void* data, void* context) {
    auto* list = static_cast<fltrm_list*>(data);
    const auto* v = static_cast<unregister_visit*>(context);
    int32_t position = -1;
    fltrm_filter* filter = find_in(list, v->kind, v->key, &position);
    if (!filter) return;
    remove_at(list, position);
    fltrm_filter_free(filter, list->tag);
}

}  // namespace

// ---- descriptors -----------------------------------------------------------------------------------

int32_t fltrm_filter_create(fltrm_info_fn info, KR_memm_tag tag, fltrm_filter** out) {
    if (out) *out = nullptr;
    if (!info) return -3330;
    auto* f = static_cast<fltrm_filter*>(KR_MEMM_ALLOC(tag, sizeof(fltrm_filter)));
    if (!f) return KR_FAIL(-1000, static_cast<int64_t>(sizeof(fltrm_filter)), 0);
    std::memset(f, 0, sizeof(*f));
    f->info = info;

    int32_t rc = info(0, FLTRM_Q_FORMAT_ID, nullptr, 0, &f->format, 4);
    const struct {
        int32_t query;
        void* slot;
    } slots[] = {
        {FLTRM_Q_DETECT_FN, &f->detect},
        {FLTRM_Q_HEADERREAD_FN, &f->headerread},
        {FLTRM_Q_READ_FN, &f->read},
        {FLTRM_Q_WRITE_FN, &f->write},
        {FLTRM_Q_PAGECOUNT_FN, &f->pagecount},
        {FLTRM_Q_TILECOUNT_FN, &f->tilecount},
        {FLTRM_Q_STATE_FREE_FN, &f->state_free},
        {FLTRM_Q_PAGEDELETE_FN, &f->pagedelete},
        {FLTRM_Q_PAGESWAP_FN, &f->pageswap},
        {FLTRM_Q_THUMBNAIL_FN, &f->thumbnail},
        {FLTRM_Q_METADUPDATE_FN, &f->metadupdate},
    };
    for (const auto& s : slots) {
        if (rc == 0) rc = info(f->format, s.query, nullptr, 0, s.slot, 8);
    }
    if (rc == 0) {
        // Filters made before the geometry query answer it as unknown: they simply have none.
        const int32_t records = KR_err_count_get();
        if (info(f->format, FLTRM_Q_TILEGEOMETRY_FN, nullptr, 0, &f->tilegeometry, 8) != 0) f->tilegeometry = nullptr;
        KR_err_records_drop_to(records);
    }
    if (rc == 0) rc = info(f->format, FLTRM_Q_CAPABILITIES, nullptr, 0, &f->capabilities, 4);
    if (rc == 0) rc = info(f->format, FLTRM_Q_PRIORITY, nullptr, 0, &f->priority, 4);
    if (rc == 0) rc = info(f->format, FLTRM_Q_DETECT_ON, nullptr, 0, &f->detect_on, 4);
    // Names are measured inside their buffers: a filter that forgets the terminator is cut, not
    // read past.
    const struct {
        int32_t query;
        int32_t size;
        char** field;
    } names[] = {
        {FLTRM_Q_SHORT_NAME, 80, &f->short_name},
        {FLTRM_Q_LONG_NAME, 256, &f->long_name},
        {FLTRM_Q_EXTENSIONS, 128, &f->extensions},
    };
    for (const auto& n : names) {
        if (rc != 0) break;
        char buffer[256] = {};
        rc = info(f->format, n.query, nullptr, 0, buffer, n.size);
        if (rc == 0) *n.field = copy_text(tag, buffer, static_cast<size_t>(n.size), &rc);
        if (rc == -1000) KR_ERR(-1000, n.size, 0);
    }
    if (rc == 0) rc = info(f->format, FLTRM_Q_CTRL_SIZE, nullptr, 0, &f->control_size, 4);
    if (f->control_size != 0 && rc == 0) {
        f->controls = KR_MEMM_ALLOC(tag, f->control_size);
        if (!f->controls) {
            rc = KR_FAIL(-1000, f->control_size, 0);
        } else {
            std::memset(f->controls, 0, f->control_size);
            rc = info(f->format, FLTRM_Q_CTRL_DEFAULTS, f->controls, f->control_size, nullptr, 0);
        }
    }
    if (rc != 0) {
        if (f->controls) {
            info(f->format, FLTRM_Q_CTRL_RELEASE, f->controls, f->control_size, nullptr, 0);
            free_block(tag, f->controls);
        }
        free_block(tag, f->short_name);
        free_block(tag, f->long_name);
        free_block(tag, f->extensions);
        free_block(tag, f);
        return rc;
    }
    if (out) *out = f;
    return 0;
}

int32_t fltrm_filter_free(fltrm_filter* f, KR_memm_tag tag) {
    if (!f) return 0;
    int32_t rc = 0;
    if (f->controls) {
        rc = f->info ? f->info(0, FLTRM_Q_CTRL_RELEASE, f->controls, f->control_size, nullptr, 0) : -3330;
        free_block(tag, f->controls);
    }
    free_block(tag, f->short_name);
    free_block(tag, f->long_name);
    free_block(tag, f->extensions);
    free_block(tag, f->caller_set);
    free_block(tag, f);
    return rc;
}

// ---- lists -----------------------------------------------------------------------------------------------

fltrm_list* fltrm_list_create_builtin() {
    fltrm_list* list = list_new(kGrowStep);
    if (!list) return nullptr;
    for (int32_t i = 0; i < fltrm_builtin_count(); ++i) {
        fltrm_filter* filter = nullptr;
        // A built-in filter whose descriptor cannot be built is left out; the others still go in.
        if (fltrm_filter_create(fltrm_builtin_info(i), list->tag, &filter) != 0) continue;
        if (insert(list, filter) != 0) fltrm_filter_free(filter, list->tag);
    }
    return list;
}

fltrm_list* fltrm_list_create() {
    const auto* templ = static_cast<const fltrm_list*>(IO_inst_global_data(IO_INST_SLOT_FILTERS));
    if (!templ) return fltrm_list_create_builtin();
    // Each filter of the template starts again from its own answers: run-time changes of the
    // template (switches, priorities, stored controls) are not carried over.
    const int32_t n = count_of(templ);
    fltrm_list* list = list_new(n + kGrowStep);
    if (!list) return nullptr;
    for (int32_t i = 0; i < n; ++i) {
        fltrm_filter* source = at(templ, i);
        fltrm_filter* filter = nullptr;
        if (!source || fltrm_filter_create(source->info, list->tag, &filter) != 0 || insert(list, filter) != 0) {
            if (filter) fltrm_filter_free(filter, list->tag);
            fltrm_list_destroy(list);
            return nullptr;
        }
    }
    return list;
}

int32_t fltrm_list_destroy(fltrm_list* list) {
    if (!list) return 1;
    bool clean = true;
    const KR_memm_tag tag = list->tag;
    const int32_t n = count_of(list);
    for (int32_t i = 0; i < n; ++i) {
        if (fltrm_filter_free(at(list, i), tag) != 0) clean = false;
    }
    if (DT_array_destroy(list->filters) != 0) clean = false;
    free_block(tag, list);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return clean ? 1 : 0;
}

fltrm_list* fltrm_list_current() {
    void* data = nullptr;
    if (IO_inst_data_lookup(IO_INST_SLOT_FILTERS, &data) != 0) return nullptr;
    return static_cast<fltrm_list*>(data);
}

fltrm_filter* fltrm_filter_find(int32_t kind, uint32_t key, int32_t* position) {
    fltrm_filter* found = find_in(fltrm_list_current(), kind, key, position);
    // A format whose component is already attached and still has no filter was taken out on
    // purpose (unregistered): it stays out.
    if (!found && kind != FLTRM_KIND_INDEX && fltrm_component_attach(key)) {
        found = find_in(fltrm_list_current(), kind, key, position);
    }
    return found;
}

// ---- registry ------------------------------------------------------------------------------------------

int32_t ORb_fltrm_filter_count_get() { return count_of(fltrm_list_current()); }

int32_t ORb_fltrm_filter_register(fltrm_info_fn info) {
    register_visit v{info};
    return IO_inst_for_each(IO_INST_SLOT_FILTERS, register_in, &v) == -4 ? -4 : 0;
}

int32_t ORb_fltrm_filter_unregister(int32_t kind, uint32_t key) {
    unregister_visit v{kind, key};
    return IO_inst_for_each(IO_INST_SLOT_FILTERS, unregister_in, &v) == -4 ? -4 : 0;
}

int32_t ORb_fltrm_filter_check(int32_t kind, uint32_t key) { return fltrm_filter_find(kind, key, nullptr) ? 1 : 0; }

int32_t ORb_fltrm_filter_info_get(int32_t kind, uint32_t key, uint32_t* capabilities, char* long_name,
                                  int32_t long_size, char* short_name, int32_t short_size, char* extensions,
                                  int32_t extensions_size) {
    const fltrm_filter* f = fltrm_filter_find(kind, key, nullptr);
    if (!f) return 0;
    if (capabilities) *capabilities = f->capabilities;
    const struct {
        char* out;
        int32_t size;
        const char* text;
    } texts[] = {{long_name, long_size, f->long_name},
                 {short_name, short_size, f->short_name},
                 {extensions, extensions_size, f->extensions}};
    for (const auto& t : texts) {
        if (!t.out || t.size <= 0) continue;
        const size_t n = t.text ? strnlen(t.text, static_cast<size_t>(t.size - 1)) : 0;
        if (n) std::memcpy(t.out, t.text, n);
        t.out[n] = '\0';
    }
    return 1;
}

int32_t ORb_fltrm_filter_detect_get(int32_t kind, uint32_t key, int32_t* detect_on, int32_t* priority) {
    const fltrm_filter* f = fltrm_filter_find(kind, key, nullptr);
    if (!f) return 0;
    if (detect_on) *detect_on = f->detect_on;
    if (priority) *priority = f->priority;
    return 1;
}

int32_t ORb_fltrm_filter_detect_set(int32_t kind, uint32_t key, int32_t detect_on, int32_t priority) {
    fltrm_list* list = fltrm_list_current();
    int32_t i = -1;
    fltrm_filter* f = find_in(list, kind, key, &i);
    if (!f) return 0;
    f->detect_on = detect_on;
    const int32_t n = count_of(list);
    if (priority < f->priority) {
        // Towards the end, ahead of entries of equal priority.
        while (i + 1 < n && at(list, i + 1)->priority > priority) {
            put(list, i, at(list, i + 1));
            ++i;
        }
    } else if (priority > f->priority) {
        // Towards the front, behind entries of equal priority.
        while (i > 0 && at(list, i - 1)->priority < priority) {
            put(list, i, at(list, i - 1));
            --i;
        }
    }
    put(list, i, f);
    f->priority = priority;
    return 1;
}

// ---- queries and controls -------------------------------------------------------------------------------

int32_t ORb_fltrm_filter_query(int32_t kind, uint32_t key, int32_t query, void* params, uint64_t params_size, void* out,
                               int32_t out_size) {
    const fltrm_filter* f = fltrm_filter_find(kind, key, nullptr);
    if (!f) return -510;
    if (!f->info) return -511;
    return f->info(f->format, query, params, params_size, out, out_size);
}

int32_t ORb_fltrm_ctrl_list(int32_t kind, uint32_t key, int64_t* count, void* buffer, int64_t buffer_size) {
    if (count) *count = 0;
    const fltrm_list* list = fltrm_list_current();
    const fltrm_filter* f = find_in(list, kind, key, nullptr);
    if (!f) return -510;
    fltrm_ctrl_names_params params{f->controls};
    int64_t n = 0;
    int32_t rc = f->info(f->format, FLTRM_Q_CTRL_NAMES, &params, sizeof(params), &n, 8);
    if (rc != 0) return rc;
    if (n < 0 || n > (INT32_MAX - 8) / 8) return -1005;
    if (count) *count = n;
    const auto answer_size = static_cast<int32_t>(8 + 8 * n);
    auto* answer = static_cast<uint8_t*>(KR_MEMM_ALLOC(list->tag, static_cast<uint64_t>(answer_size)));
    if (!answer) return KR_FAIL(-1000, answer_size, 0);
    if (buffer && buffer_size >= 4) {
        std::memset(answer, 0, static_cast<size_t>(answer_size));
        rc = f->info(f->format, FLTRM_Q_CTRL_NAMES, &params, sizeof(params), answer, answer_size);
        if (rc == 0) {
            const int64_t bytes = std::min<int64_t>(8 * n, buffer_size);
            std::memcpy(buffer, answer + 8, static_cast<size_t>(bytes));
        }
    }
    KR_MEMM_FREE(list->tag, answer);
    return rc;
}

int32_t ORb_fltrm_local_ctrl_get(int32_t kind, uint32_t key, const char* name, int64_t selector, int32_t* type,
                                 int32_t* size, void* buffer, int64_t buffer_size, void* controls) {
    const fltrm_filter* f = fltrm_filter_find(kind, key, nullptr);
    if (!f) return -510;
    if (!name) return -512;
    fltrm_ctrl_get_params params{controls ? controls : f->controls, name, selector};
    fltrm_ctrl_get_answer answer{};
    const int32_t rc = f->info(f->format, FLTRM_Q_CTRL_GET, &params, sizeof(params), &answer, sizeof(answer));
    if (rc != 0) return rc;
    if (type) *type = static_cast<int32_t>(answer.type);
    if (size) *size = static_cast<int32_t>(answer.size);
    const auto value_size = static_cast<int64_t>(static_cast<uint32_t>(answer.size));
    if (buffer && buffer_size > 0 && answer.value && value_size > 0) {
        std::memcpy(buffer, answer.value, static_cast<size_t>(std::min(buffer_size, value_size)));
    }
    return 0;
}

int32_t ORb_fltrm_local_ctrl_set(int32_t kind, uint32_t key, const char* name, uint64_t value, uint32_t size,
                                 void* controls) {
    const fltrm_filter* f = fltrm_filter_find(kind, key, nullptr);
    if (!f) return -510;
    if (!name) return -512;
    fltrm_ctrl_set_params params{controls ? controls : f->controls, name, value, size};
    return f->info(f->format, FLTRM_Q_CTRL_SET, &params, sizeof(params), nullptr, 0);
}

int32_t ORb_fltrm_ctrl_get(int32_t kind, uint32_t key, const char* name, int64_t selector, int32_t* type, int32_t* size,
                           void* buffer, int64_t buffer_size) {
    return ORb_fltrm_local_ctrl_get(kind, key, name, selector, type, size, buffer, buffer_size, nullptr);
}

namespace {

// The calling thread's template for new local control blocks of one format (fltrm_local_template).
struct local_template {
    uint32_t format = 0;
    const void* block = nullptr;
};
thread_local local_template t_local_template;

// The record of the controls set by the caller: stored controls are set under the API read hold,
// so two threads may add a name at once, or one read the record while another replaces it.
std::mutex g_caller_set_lock;

bool caller_set_has(const fltrm_filter* f, const char* name) {
    if (!f->caller_set) return false;
    const size_t n = std::strlen(name);
    // Entries are ";name"; control names are compared as the filters compare them, exactly.
    for (const char* at = std::strchr(f->caller_set, ';'); at; at = std::strchr(at + 1, ';')) {
        if (std::strncmp(at + 1, name, n) == 0 && (at[1 + n] == ';' || at[1 + n] == '\0')) return true;
    }
    return false;
}

}  // namespace

int32_t ORb_fltrm_ctrl_set(int32_t kind, uint32_t key, const char* name, uint64_t value, uint32_t size) {
    const int32_t rc = ORb_fltrm_local_ctrl_set(kind, key, name, value, size, nullptr);
    fltrm_list* list = fltrm_list_current();
    fltrm_filter* f = find_in(list, kind, key, nullptr);
    if (rc != 0 || !f) return rc;
    const std::lock_guard<std::mutex> hold(g_caller_set_lock);
    // Only names the filter took are kept, so the list is bounded by the filter's own controls.
    if (caller_set_has(f, name)) return rc;
    const size_t had = f->caller_set ? std::strlen(f->caller_set) : 0;
    const size_t n = std::strlen(name);
    auto* names = static_cast<char*>(KR_MEMM_ALLOC(list->tag, had + n + 2));
    if (!names) return rc;  // only the record of the setting is lost, not the setting
    if (had) std::memcpy(names, f->caller_set, had);
    names[had] = ';';
    std::memcpy(names + had + 1, name, n + 1);
    free_block(list->tag, f->caller_set);
    f->caller_set = names;
    return rc;
}

bool fltrm_ctrl_set_by_caller(int32_t kind, uint32_t key, const char* name) {
    const fltrm_filter* f = find_in(fltrm_list_current(), kind, key, nullptr);
    if (!f || !name) return false;
    const std::lock_guard<std::mutex> hold(g_caller_set_lock);
    return caller_set_has(f, name);
}

int32_t ORb_fltrm_local_ctrl_create(int32_t kind, uint32_t key, void** out) {
    if (!out) return -4880;
    *out = nullptr;
    const fltrm_filter* f = fltrm_filter_find(kind, key, nullptr);
    if (!f) return -510;
    if (f->control_size == 0 || !f->controls) return 0;
    void* copy = KR_MEMM_ALLOC(0, f->control_size);
    if (!copy) return -1000;
    const bool templated = t_local_template.block && t_local_template.format == f->format;
    std::memcpy(copy, templated ? t_local_template.block : f->controls, f->control_size);
    *out = copy;
    return 0;
}

fltrm_local_template::fltrm_local_template(uint32_t format, const void* block)
    : format_(t_local_template.format), block_(t_local_template.block) {
    t_local_template = {format, block};
}

fltrm_local_template::~fltrm_local_template() { t_local_template = {format_, block_}; }

int32_t ORb_fltrm_local_ctrl_store(int32_t kind, uint32_t key, const void* block) {
    fltrm_filter* f = fltrm_filter_find(kind, key, nullptr);
    if (!f) return -510;
    if (block && f->controls && block != f->controls) std::memcpy(f->controls, block, f->control_size);
    return 0;
}

void ORb_fltrm_local_ctrl_delete(void* block) {
    if (block) KR_MEMM_FREE(0, block);
}
