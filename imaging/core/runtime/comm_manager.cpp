/*
 * Keeps one process-wide list of attached components and turns paths such as "TST.TST_add" into
 * function pointers. A look-up splits the path, attaches the component if it is not listed yet,
 * then searches that component's own function table. Attaching loads the library, binds its four
 * exports, checks name and version, lets the component register its functions, lists it and runs
 * its init. The same thread must be able to enter the lock again, because a component's init
 * resolves functions while the attach still holds it. comm_manager_init has to run first;
 * comm_manager_done takes the list down in reverse order.
 */
#include "comm_manager.h"

#include <cstdio>
#include <cstring>

#include "dt_array.h"
#include "gctrl.h"
#include "kr_err.h"
#include "kr_memm.h"
#include "os_module.h"
#include "os_platform.h"

// One component, attached or being attached. It owns its texts, its function table and its module
// handle, and component_free releases them. CORE has no module, which is how attach_steps knows to
// skip the version check for it.
struct comm_component {
    char* name;
    OS_module module;
    comm_attach_fn attach;
    comm_init_fn init;
    comm_done_fn done;
    comm_info_get_fn info_get;
    // Holds pointers to comm_function_entry records. It is created just before the attach export
    // runs, because that export fills it through comm_function_register.
    DT_array* functions;
    int32_t major;
    int32_t minor;
    int32_t build;
    char* date;
    char* description;
};

namespace {

// One named function in up to two forms: direct is a bare pointer that the caller casts to the
// real signature, arguments takes an array of 8-byte slots. At least one is set. Looking up a form
// that is absent still succeeds, but yields null.
struct comm_function_entry {
    char* name;
    comm_direct_fn direct;
    comm_args_fn arguments;
};

// The allocations made here carry this tag, so a failed start can release them with a single
// KR_memm_free_all.
struct comm_manager {
    KR_memm_tag tag;
    DT_array* components;
    OS_cs lock;
};

// Null before comm_manager_init and after comm_manager_done, so lock_guard and the entry points
// have to cope with a null manager.
comm_manager* g_comm = nullptr;

constexpr uint32_t kPathMax = 4096;       // folder read from "COMM.PATH" (PATH_MAX)
constexpr uint32_t kComponentPart = 100;  // component part of a function path: at most 99
constexpr uint32_t kFunctionPart = 101;   // function part: at most 100

// Keeps the pointer it was built with instead of reading g_comm again, so comm_manager_done can
// clear g_comm inside the guarded block and the lock is still left. With a null manager it does
// nothing.
struct lock_guard {
    explicit lock_guard(comm_manager* m) : m_(m) {
        if (m_) OS_sync_cs_enter(m_->lock);
    }
    ~lock_guard() {
        if (m_) OS_sync_cs_leave(m_->lock);
    }
    lock_guard(const lock_guard&) = delete;
    lock_guard& operator=(const lock_guard&) = delete;

private:
    comm_manager* m_;
};

// Plain ASCII conversion, independent of the locale, so that a component name leads to the same
// file and symbol names under any language setting.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies at most max characters of source, upper case, terminated (buffer of max + 1).
void upper_copy(char* out, const char* source, uint32_t max) {
    // Longer names are cut, not refused: two names that agree in their first max characters count
    // as the same component.
    uint32_t n = 0;
    for (; source[n] && n < max; ++n) out[n] = ascii_upper(source[n]);
    out[n] = '\0';
}

// Null when the allocation fails; otherwise the caller owns the copy and frees it under the same
// tag.
char* text_copy(KR_memm_tag tag, const char* text) {
    const std::size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(KR_memm_alloc(tag, n + 1, __FILE__, __LINE__));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Case matters for function names, unlike component names: "TST_add" and "tst_add" are different
// entries.
int32_t compare_entries(const void* a, const void* b) {
    return std::strcmp(static_cast<const comm_function_entry*>(a)->name,
                       static_cast<const comm_function_entry*>(b)->name);
}

// Compares exactly, so the name must already be in upper case, as comm_component_attach stores it.
// The caller holds the lock.
comm_component* attached(comm_manager* m, const char* upper_name) {
    int32_t count = 0;
    DT_array_count_get(m->components, &count);
    for (int32_t i = 0; i < count; ++i) {
        void* element = nullptr;
        DT_array_item_get(m->components, i, &element);
        auto* c = static_cast<comm_component*>(element);
        if (std::strcmp(c->name, upper_name) == 0) return c;
    }
    return nullptr;
}

// A component name becomes part of a file name: letters, digits and underscores only.
bool name_is_plain(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c) {
        // Dots and slashes fail here, so a name like "../TST" cannot lead out of the component
        // folder.
        const bool ok = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_';
        if (!ok) return false;
    }
    return true;
}

// "libpx<name in lower case>.so".
void library_file_name(const char* upper_name, char* out, std::size_t size) {
    char lower[COMM_NAME_MAX + 1];
    uint32_t n = 0;
    for (; upper_name[n] && n < COMM_NAME_MAX; ++n) lower[n] = ascii_lower(upper_name[n]);
    lower[n] = '\0';
    std::snprintf(out, size, "libpx%s.so", lower);
}

// Loads the component's library from the "COMM.PATH" folder (the library's own folder when the
// item is empty). Absent when the name is not plain or nothing loads.
OS_module library_load(const char* upper_name, const char* file_name) {
    if (!name_is_plain(upper_name)) return nullptr;
    char folder[kPathMax];
    gctrl_text_get("COMM.PATH", folder, sizeof(folder));
    if (!folder[0]) OS_module_own_folder_get(folder, sizeof(folder));
    // A relative folder is refused, so the result does not depend on the current directory. The
    // test also proves that the folder is not empty, which folder[n - 1] below needs.
    if (folder[0] != '/') return nullptr;
    // Room for the longest case: 4095 characters of folder, a slash and 88 of file name (5 for
    // "libpx", 80 for the name, 3 for ".so").
    char path[kPathMax + 2 * COMM_NAME_MAX];
    const std::size_t n = std::strlen(folder);
    std::snprintf(path, sizeof(path), "%s%s%s", folder, folder[n - 1] == '/' ? "" : "/", file_name);
    return OS_module_load(path);
}

// Also takes a record that attaching left half built: comm_component_attach zeroes it first, so
// done and functions are null until they are set.
void component_free(comm_manager* m, comm_component* c) {
    // done is code inside the component's library, so it has to run before the module is freed.
    if (c->done) c->done();
    OS_module_free(c->module);
    KR_memm_free(m->tag, c->date, __FILE__, __LINE__);
    KR_memm_free(m->tag, c->name, __FILE__, __LINE__);
    KR_memm_free(m->tag, c->description, __FILE__, __LINE__);
    if (c->functions) {
        int32_t count = 0;
        DT_array_count_get(c->functions, &count);
        for (int32_t i = 0; i < count; ++i) {
            void* element = nullptr;
            DT_array_item_get(c->functions, i, &element);
            auto* e = static_cast<comm_function_entry*>(element);
            // The table holds pointers to separately allocated entries, so their names and records
            // are freed before the table itself.
            KR_memm_free(m->tag, e->name, __FILE__, __LINE__);
            KR_memm_free(m->tag, e, __FILE__, __LINE__);
        }
        DT_array_destroy(c->functions);
    }
    KR_memm_free(m->tag, c, __FILE__, __LINE__);
}

// Binds the four exports; false (with -552 recorded) when one is missing.
bool entries_bind(comm_component* c) {
    char symbol[COMM_NAME_MAX + 32];
    auto bind = [&](const char* what) {
        // Uses the upper-case name: TST gives "CPb_TST_attach", although its file is libpxtst.so.
        std::snprintf(symbol, sizeof(symbol), "CPb_%s_%s", c->name, what);
        return OS_module_symbol_get(c->module, symbol);
    };
    void* attach = bind("attach");
    void* init = bind("init");
    void* done = bind("done");
    void* info_get = bind("info_get");
    // The members are set once all four are found. After a failure done is therefore still null,
    // and component_free does not call into the library.
    if (!attach || !init || !done || !info_get) {
        KR_ERR(-552, 0, 0);
        return false;
    }
    c->attach = reinterpret_cast<comm_attach_fn>(attach);
    c->init = reinterpret_cast<comm_init_fn>(init);
    c->done = reinterpret_cast<comm_done_fn>(done);
    c->info_get = reinterpret_cast<comm_info_get_fn>(info_get);
    return true;
}

// Judges the name the component reports, not the one asked for. The build is ignored for the
// core's version, so 18.1.7 passes; the one other accepted case is exactly PDF 22.2.1021.
bool version_accepted(const char* reported_name, int32_t major, int32_t minor, int32_t build) {
    if (major == COMM_CORE_MAJOR && minor == COMM_CORE_MINOR) return true;
    return std::strcmp(reported_name, "PDF") == 0 && major == 22 && minor == 2 && build == 1021;
}

// Steps after the record exists; the failure code, the record still to be freed by the caller.
int32_t attach_steps(comm_manager* m, comm_component* c) {
    // CORE is linked into this library, so its entries are assigned directly and module stays
    // null.
    if (std::strcmp(c->name, "CORE") == 0) {
        c->attach = CPb_CORE_attach;
        c->init = CPb_CORE_init;
        c->done = CPb_CORE_done;
        c->info_get = CPb_CORE_info_get;
    } else {
        char file_name[COMM_NAME_MAX + 16];
        library_file_name(c->name, file_name, sizeof(file_name));
        c->module = library_load(c->name, file_name);
        if (!c->module) {
            char text[COMM_NAME_MAX + 64];
            std::snprintf(text, sizeof(text), "Can't load component module: %s.", file_name);
            return static_cast<int32_t>(KR_ERR_TEXT(-552, 0, 0, text));
        }
        if (!entries_bind(c)) return -552;
    }

    const char* name = nullptr;
    const char* date = nullptr;
    const char* description = nullptr;
    const int32_t info = c->info_get(&name, &c->major, &c->minor, &c->build, &date, &description);
    if (info != 0) return info;
    if (!name || !*name) return static_cast<int32_t>(KR_ERR(-552, 0, 0));
    if (c->module && !version_accepted(name, c->major, c->minor, c->build)) {
        // Refused before init ran: freeing it must not call done.
        c->done = nullptr;
        return static_cast<int32_t>(KR_ERR(-552, 0, 0));
    }
    // Copies owned by the record, so that iPX_comm_comp_list does not depend on how long the
    // component keeps its own strings.
    c->date = text_copy(m->tag, date ? date : "");
    c->description = text_copy(m->tag, description ? description : "");
    if (!c->date || !c->description) return static_cast<int32_t>(KR_ERR(-1000, 0, 0));

    const int32_t table = DT_array_create(m->tag, &c->functions, 10, 1, compare_entries);
    if (table != 0) return static_cast<int32_t>(KR_ERR_TEXT(table, 0, 0, "Failure to allocate function table"));

    const int32_t attach = c->attach(c, comm_function_register);
    // The component's own code is kept as the first value of the error record; the caller sees
    // -553.
    if (attach != 0) return static_cast<int32_t>(KR_ERR(-553, attach, 0));

    // Listed before init runs, because init may resolve paths of its own component: attached()
    // then finds this record instead of starting a second attach.
    const int32_t listed = DT_array_add(m->components, c, nullptr);
    if (listed != 0) return listed;
    const int32_t init = c->init(comm_entry_resolve);
    if (init != 0) {
        int32_t index = 0;
        int32_t removed = 0;
        // Taken off the list before the caller frees the record, or the list would keep a pointer
        // to freed memory.
        if (DT_array_find_index(m->components, c, &index) == 0) DT_array_item_remove(m->components, index, &removed);
        return static_cast<int32_t>(KR_ERR(init, 0, 0));
    }
    return 0;
}

// Splits "COMP.function" at its first '.'; without a '.' both parts are empty.
void path_split(const char* path, char* component, uint32_t component_size, char* function, uint32_t function_size) {
    component[0] = '\0';
    function[0] = '\0';
    // Later dots stay in the function part: "A.b.c" gives "A" and "b.c". Parts too long for their
    // buffers are cut.
    const char* dot = std::strchr(path, '.');
    if (!dot) return;
    std::size_t n = static_cast<std::size_t>(dot - path);
    if (n > component_size - 1) n = component_size - 1;
    std::memcpy(component, path, n);
    component[n] = '\0';
    std::snprintf(function, function_size, "%s", dot + 1);
}

int32_t function_missing(const char* function, const char* component) {
    // The precisions in the format keep the message within this buffer: 256 + 255 characters of
    // names and 42 of wording.
    char text[600];
    std::snprintf(text, sizeof(text), "The function %.256s does not exist in component %.255s", function, component);
    return static_cast<int32_t>(KR_ERR_TEXT(-3702, 0, 0, text));
}

// A null buffer or a size of 0 means the caller does not want this text. Longer text is cut and
// still terminated.
void text_out(char* buffer, uint32_t size, const char* text) {
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size, "%s", text ? text : "");
}

}  // namespace

int32_t comm_component_attach(const char* name) {
    comm_manager* m = g_comm;
    if (!name) return static_cast<int32_t>(KR_ERR(-3330, 0, 0));
    if (!m) return static_cast<int32_t>(KR_ERR(-1, 0, 1));
    char upper[COMM_NAME_MAX + 1];
    upper_copy(upper, name, COMM_NAME_MAX);
    // An attached component succeeds at once; its attach and init do not run again.
    if (attached(m, upper)) return 0;

    auto* c = static_cast<comm_component*>(KR_memm_alloc(m->tag, sizeof(comm_component), __FILE__, __LINE__));
    if (!c) return static_cast<int32_t>(KR_ERR(-1000, 0, 0));
    std::memset(c, 0, sizeof(*c));
    c->name = text_copy(m->tag, upper);
    if (!c->name) {
        KR_memm_free(m->tag, c, __FILE__, __LINE__);
        return static_cast<int32_t>(KR_ERR(-1000, 0, 0));
    }
    const int32_t status = attach_steps(m, c);
    // A failing step in attach_steps just returns its code. The record is freed here, in one
    // place, whatever had been set up by then.
    if (status != 0) component_free(m, c);
    return status;
}

int32_t iPX_comm_comp_attach(const char* name) {
    lock_guard lock(g_comm);
    return comm_component_attach(name);
}

int32_t iPX_comm_comp_check(const char* name) {
    comm_manager* m = g_comm;
    if (!m || !name) return 0;
    char upper[COMM_NAME_MAX + 1];
    upper_copy(upper, name, COMM_NAME_MAX);
    lock_guard lock(m);
    return attached(m, upper) ? 1 : 0;
}

int32_t iPX_comm_comp_available(const char* name) {
    if (iPX_comm_comp_check(name)) return 1;
    // Remembering the count lets records of earlier errors survive, while those added by this
    // attempt are dropped.
    const int32_t before = KR_err_count_get();
    const bool attached = iPX_comm_comp_attach(name) == 0;
    KR_err_records_drop_to(before);
    return attached ? 1 : 0;
}

int32_t comm_entry_lookup(const char* function_path, comm_direct_fn* direct, comm_args_fn* arguments) {
    // Outputs are cleared first, so a caller that ignores the status, as iPX_comm_function_call
    // does, sees null after a failure.
    if (direct) *direct = nullptr;
    if (arguments) *arguments = nullptr;
    comm_manager* m = g_comm;
    if (!function_path) return static_cast<int32_t>(KR_ERR(-3330, 0, 0));
    char component[kComponentPart];
    char function[kFunctionPart];
    path_split(function_path, component, sizeof(component), function, sizeof(function));
    const int32_t status = comm_component_attach(component);
    if (status != 0) return status;
    char upper[COMM_NAME_MAX + 1];
    upper_copy(upper, component, COMM_NAME_MAX);
    comm_component* c = attached(m, upper);
    // The key needs no more than a name, since compare_entries looks at nothing else.
    comm_function_entry key{function, nullptr, nullptr};
    void* found = nullptr;
    if (!c || DT_array_find(c->functions, &key, &found) != 0) return function_missing(function, component);
    const auto* e = static_cast<const comm_function_entry*>(found);
    if (direct) *direct = e->direct;
    if (arguments) *arguments = e->arguments;
    return 0;
}

int32_t iPX_comm_entry_request(const char* function_path, comm_direct_fn* direct) {
    lock_guard lock(g_comm);
    return comm_entry_lookup(function_path, direct, nullptr);
}

// Enters the lock again when a component's init calls it during an attach.
int32_t comm_entry_resolve(const char* function_path, comm_direct_fn* direct, const char* /*caller*/) {
    return iPX_comm_entry_request(function_path, direct);
}

// Returns bare codes and records nothing. attach_steps reports the attach export's own result, so
// a component has to pass a failure on for it to be noticed.
int32_t comm_function_register(comm_component* component, const char* name, comm_direct_fn direct,
                               comm_args_fn arguments) {
    comm_manager* m = g_comm;
    if (!component || !m) return -3330;
    if (!name) return -550;
    if (!direct && !arguments) return -551;
    auto* e = static_cast<comm_function_entry*>(KR_memm_alloc(m->tag, sizeof(comm_function_entry), __FILE__, __LINE__));
    if (!e) return -1000;
    e->name = text_copy(m->tag, name);
    if (!e->name) {
        KR_memm_free(m->tag, e, __FILE__, __LINE__);
        return -1000;
    }
    e->direct = direct;
    e->arguments = arguments;
    // Once added, the entry belongs to the table and component_free releases it; if adding fails
    // it is freed here.
    const int32_t added = DT_array_add(component->functions, e, nullptr);
    if (added != 0) {
        KR_memm_free(m->tag, e->name, __FILE__, __LINE__);
        KR_memm_free(m->tag, e, __FILE__, __LINE__);
    }
    return added;
}

// Any failure to find the function ends in -3702, even when the component could not be loaded; the
// look-up's own record then comes before this one.
int32_t iPX_comm_function_call(const char* function_path, const uint64_t* arguments) {
    comm_args_fn fn = nullptr;
    {
        lock_guard lock(g_comm);
        comm_entry_lookup(function_path, nullptr, &fn);
    }
    // Called after the lock is left, so a long-running function does not hold up look-ups in other
    // threads. A null fn means either that the look-up failed or that the function has no
    // argument-record form.
    if (fn) return fn(arguments);
    // The message names the parts as given, longer than a look-up takes them.
    char component[256];
    // With the component buffer, this matches the limits in function_missing: 255 characters of
    // component and 256 of function.
    char function[257];
    path_split(function_path ? function_path : "", component, sizeof(component), function, sizeof(function));
    return function_missing(function, component);
}

// Tries the library file alone. It neither consults the list nor binds the exports, so a library
// that could not be attached still counts as existing.
int32_t iPX_comm_is_comp_exist(const char* name) {
    if (!name) return 0;
    char upper[COMM_NAME_MAX + 1];
    upper_copy(upper, name, COMM_NAME_MAX);
    char file_name[COMM_NAME_MAX + 16];
    library_file_name(upper, file_name, sizeof(file_name));
    OS_module module = library_load(upper, file_name);
    if (!module) return 0;
    OS_module_free(module);
    return 1;
}

// An index outside the list is not an error: texts come back empty, numbers as 0, and the result
// is still 0. A caller can therefore ask for the count first, with the other outputs null.
int32_t iPX_comm_comp_list(int32_t* count, int32_t index, char* name, uint32_t name_size, int32_t* major,
                           int32_t* minor, int32_t* build, char* date, uint32_t date_size, char* description,
                           uint32_t description_size) {
    comm_manager* m = g_comm;
    lock_guard lock(m);
    int32_t n = 0;
    if (m) DT_array_count_get(m->components, &n);
    if (count) *count = n;
    const comm_component* c = nullptr;
    if (m && index >= 0 && index < n) {
        void* element = nullptr;
        DT_array_item_get(m->components, index, &element);
        c = static_cast<const comm_component*>(element);
    }
    // PDF is listed with the core's version and build 0, whatever it reported: 22.2.1021 shows as
    // 18.1.0.
    const bool pdf = c && std::strcmp(c->name, "PDF") == 0;
    text_out(name, name_size, c ? c->name : "");
    text_out(date, date_size, c ? c->date : "");
    text_out(description, description_size, c ? c->description : "");
    if (major) *major = c ? (pdf ? COMM_CORE_MAJOR : c->major) : 0;
    if (minor) *minor = c ? (pdf ? COMM_CORE_MINOR : c->minor) : 0;
    if (build) *build = c ? (pdf ? 0 : c->build) : 0;
    return 0;
}

int32_t comm_manager_init() {
    if (g_comm) return -1;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* m = static_cast<comm_manager*>(KR_memm_alloc(tag, sizeof(comm_manager), __FILE__, __LINE__));
    if (!m) return -1000;
    std::memset(m, 0, sizeof(*m));
    m->tag = tag;
    const int32_t list = DT_array_create(tag, &m->components, 10, 0, DT_compare_identity);
    if (list != 0) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return list;
    }
    if (!OS_sync_cs_allocate(tag, &m->lock)) {
        DT_array_destroy(m->components);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return -1;
    }
    // Set before CORE is attached, since comm_component_attach and comm_function_register work
    // through g_comm.
    g_comm = m;
    const int32_t core = iPX_comm_comp_attach("CORE");
    if (core != 0) comm_manager_done();
    return core;
}

int32_t comm_manager_done() {
    comm_manager* m = g_comm;
    if (!m) return 0;
    {
        lock_guard lock(m);
        // Last attached first; each leaves the list before it is freed, so that a component's done
        // that resolves a function still finds a consistent list.
        int32_t count = 0;
        while (DT_array_count_get(m->components, &count) == 0 && count > 0) {
            void* element = nullptr;
            int32_t removed = 0;
            DT_array_item_get(m->components, count - 1, &element);
            DT_array_item_remove(m->components, count - 1, &removed);
            component_free(m, static_cast<comm_component*>(element));
        }
        DT_array_destroy(m->components);
        g_comm = nullptr;
    }
    // The guard's block has ended, so the lock is no longer held and can be freed. The manager
    // goes last, because its tag and lock are read here.
    int32_t ok = OS_sync_cs_free(m->tag, m->lock);
    const KR_memm_tag tag = m->tag;
    if (KR_memm_free(tag, m, __FILE__, __LINE__)) ok = 0;
    return ok;
}
