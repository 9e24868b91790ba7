// The DICOM component's objects bound to the core in this program, for its fuzz targets, as its
// tests bind them (med_inprocess.h); then the DICOM filter registered and the user tag store made,
// as the component's initialisation does.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "med_component.h"
#include "med_core.h"
#include "med_inprocess.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"
#include "tagutils.h"

namespace dicom_fuzz {

inline void start() {
    if (iPX_library_startup() != 0) std::abort();
    med_test::bind_core();
    if (!med::p_ORb_fltrm_filter_register || med::p_ORb_fltrm_filter_register(med::DCM_filter_info) != 0 ||
        med::dcm_tag_utils_init() != 1) {
        std::fprintf(stderr, "the DICOM component could not be set up\n");
        std::abort();
    }
    KR_error_clear();
}

}  // namespace dicom_fuzz
