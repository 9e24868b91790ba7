// The DICOM component's objects bound to the core in this program, for its fuzz targets: every
// name the core's table resolves here (the names of libraries this program does not link stay
// null, as in the component's own tests), the few it does not list (memory, errors, critical
// sections, which the finished library adds) straight to the core's functions; then the DICOM
// filter registered and the user tag store made, as the component's initialisation does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "med_component.h"
#include "med_core.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/lib_startup.h"
#include "runtime/os_platform.h"
#include "tagutils.h"

namespace dicom_fuzz {

#define DICOM_FUZZ_DIRECT(X)                                                                                 \
    X(KR_memm_unique_tag_get) X(KR_memm_alloc) X(KR_memm_realloc) X(KR_memm_free) X(KR_memm_free_all)         \
    X(KR_error_check) X(KR_error_clear) X(KR_err_record_set) X(OS_sync_cs_allocate) X(OS_sync_cs_enter)       \
    X(OS_sync_cs_leave) X(OS_sync_cs_free)
#define DICOM_FUZZ_BIND(name) \
    if (!med::p_##name) med::p_##name = &::name;

inline void start() {
    if (iPX_library_startup() != 0) std::abort();
    for (std::size_t i = 0; i < med::kCoreBindingCount; ++i) {
        const pxkit::core_binding& b = med::kCoreBindings[i];
        comm_direct_fn direct = nullptr;
        if (iPX_comm_entry_request(b.qualified_name, &direct) == 0 && direct) *b.slot = reinterpret_cast<void*>(direct);
    }
    DICOM_FUZZ_DIRECT(DICOM_FUZZ_BIND)
    KR_error_clear();
    if (!med::p_ORb_fltrm_filter_register || med::p_ORb_fltrm_filter_register(med::DCM_filter_info) != 0 ||
        med::dcm_tag_utils_init() != 1) {
        std::fprintf(stderr, "the DICOM component could not be set up\n");
        std::abort();
    }
    KR_error_clear();
}

}  // namespace dicom_fuzz
