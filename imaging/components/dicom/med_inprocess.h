// The component's objects bound to the core's functions in this process, for its tests and fuzz
// targets: every name the core's table resolves here (names of libraries the program does not
// link stay null), and the few it does not list yet (memory, errors, critical sections) straight
// to the core's functions.
#pragma once

#include <cstddef>
#include <cstring>

#include "med_core.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace med_test {

// clang-format off
#define MED_TEST_DIRECT(X)                                                                              \
    X(KR_memm_unique_tag_get) X(KR_memm_alloc) X(KR_memm_realloc) X(KR_memm_free) X(KR_memm_free_all)    \
    X(KR_error_check) X(KR_error_clear) X(KR_err_record_set) X(OS_sync_cs_allocate) X(OS_sync_cs_enter)  \
    X(OS_sync_cs_leave) X(OS_sync_cs_free)
// clang-format on
#define MED_TEST_BIND(name) \
    if (!med::p_##name) med::p_##name = &::name;

// Binds what the core resolves by name (and the names above directly); returns how many the core
// resolved.
inline int bind_core() {
    int bound = 0;
    for (std::size_t i = 0; i < med::kCoreBindingCount; ++i) {
        const pxkit::core_binding& b = med::kCoreBindings[i];
        *b.slot = nullptr;
        comm_direct_fn direct = nullptr;
        if (iPX_comm_entry_request(b.qualified_name, &direct) == 0 && direct) {
            *b.slot = reinterpret_cast<void*>(direct);
            ++bound;
        }
    }
    MED_TEST_DIRECT(MED_TEST_BIND)
    KR_error_clear();
    return bound;
}

// The vector component "VECT" as this program has it: "VECT.all" answered with the table given
// (null: as the core answers, which has no such component here), every other name by the core.
inline const void*& vect_table_bound() {
    static const void* table = nullptr;
    return table;
}
inline int32_t entry_request_with_vect(const char* path, comm_direct_fn* direct) {
    if (path && vect_table_bound() && std::strcmp(path, "VECT.all") == 0) {
        if (direct) *direct = reinterpret_cast<comm_direct_fn>(const_cast<void*>(vect_table_bound()));
        return 0;
    }
    return iPX_comm_entry_request(path, direct);
}
// After bind_core, which binds the core's own request again.
inline void bind_vect(const void* table) {
    vect_table_bound() = table;
    med::p_iPX_comm_entry_request = entry_request_with_vect;
}

}  // namespace med_test
