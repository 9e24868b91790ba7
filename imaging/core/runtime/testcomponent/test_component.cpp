// A test extension component. Its name, reported version and the results of its attach and init
// come from compile definitions, so one source gives every variant the tests need.
#include <pxcore/pxcomponent.h>

#include <cstdint>
#include <new>
#include <stdexcept>

#define PXTST_TEXT2(x) #x
#define PXTST_TEXT(x) PXTST_TEXT2(x)
#define PXTST_JOIN3(a, b, c) a##b##c
#define PXTST_ENTRY(name, what) PXTST_JOIN3(CPb_, name, what)
#define PXTST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using record_set_fn = int64_t (*)(const char*, int32_t, int64_t, int32_t, int64_t, int64_t, const char*);
using done_notify_fn = void (*)(void* user_data, const char* component);

record_set_fn g_record_set = nullptr;
done_notify_fn g_done_notify = nullptr;
void* g_done_user_data = nullptr;
int g_init_count = 0;

// Direct form of the adder and its argument-record form.
int32_t add(int64_t a, int64_t b) { return static_cast<int32_t>(a + b); }
int32_t add_args(const uint64_t* slots) { return add(static_cast<int64_t>(slots[0]), static_cast<int64_t>(slots[1])); }

// Pushes a record through the core's own function, bound by name at init.
int32_t core_error(int64_t code) {
    return g_record_set ? static_cast<int32_t>(g_record_set("test_component.cpp", 1, code, 0, 7, 8, nullptr)) : 0;
}

int32_t init_count() { return g_init_count; }

// Arguments: the function to call when the component is done, and its user data.
int32_t on_done_args(const uint64_t* slots) {
    g_done_notify = reinterpret_cast<done_notify_fn>(static_cast<uintptr_t>(slots[0]));
    g_done_user_data = reinterpret_cast<void*>(static_cast<uintptr_t>(slots[1]));
    return 0;
}

// A function that fails the way outside code may: out of memory (argument 0) or with another
// exception.
int32_t throw_args(const uint64_t* slots) {
    if (slots[0] == 0) throw std::bad_alloc();
    throw std::runtime_error("component failure");
}

}  // namespace

PXTST_EXPORT int32_t PXTST_ENTRY(PXTST_NAME, _attach)(comm_component* component, comm_function_register_fn reg) {
    const int32_t steps[] = {
        reg(component, "TST_add", reinterpret_cast<comm_direct_fn>(add), add_args),
        reg(component, "TST_core_error", reinterpret_cast<comm_direct_fn>(core_error), nullptr),
        reg(component, "TST_init_count", reinterpret_cast<comm_direct_fn>(init_count), nullptr),
        reg(component, "TST_on_done", nullptr, on_done_args),
        reg(component, "TST_throw", nullptr, throw_args),
    };
    for (int32_t s : steps) {
        if (s != 0) return s;
    }
    return PXTST_ATTACH_RESULT;
}

PXTST_EXPORT int32_t PXTST_ENTRY(PXTST_NAME, _init)(comm_entry_resolve_fn resolve) {
    comm_direct_fn fn = nullptr;
    const int32_t status = resolve("CORE.KR_err_record_set", &fn, PXTST_TEXT(PXTST_NAME));
    if (status != 0) return status;
    g_record_set = reinterpret_cast<record_set_fn>(fn);
    ++g_init_count;
    return PXTST_INIT_RESULT;
}

PXTST_EXPORT void PXTST_ENTRY(PXTST_NAME, _done)() {
    g_record_set = nullptr;
    if (g_done_notify) g_done_notify(g_done_user_data, PXTST_TEXT(PXTST_NAME));
    g_done_notify = nullptr;
}

PXTST_EXPORT int32_t PXTST_ENTRY(PXTST_NAME, _info_get)(const char** name, int32_t* major, int32_t* minor,
                                                        int32_t* build, const char** date, const char** description) {
    if (name) *name = PXTST_TEXT(PXTST_NAME);
    if (major) *major = PXTST_MAJOR;
    if (minor) *minor = PXTST_MINOR;
    if (build) *build = PXTST_BUILD;
    if (date) *date = "Dec 17 2026";
    if (description) *description = "Test component " PXTST_TEXT(PXTST_NAME);
    return 0;
}
