// Rows that other areas of the library add to the CORE component's name table: each area hands out
// its list through a function the table reaches by a weak reference, so that a library built from
// fewer folders links and simply lacks those names.
#pragma once

#include <pxcore/pxcomponent.h>

#include <cstdint>

struct core_name {
    const char* name;
    comm_direct_fn direct;
};

// The image model's vector pages and multi-page images.
const core_name* model_core_names_vector_mpi(int32_t* count) __attribute__((weak));
// The TIFF reader's tag access, for components that decode TIFF strips.
const core_name* tiff_core_names(int32_t* count) __attribute__((weak));
