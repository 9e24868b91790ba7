// The stages' operations the format table registers. Each stage comes with its own part of the
// display layer; until a stage is linked in its slots stay empty, and the calls that reach them
// answer -4840 with the slot number, as for any missing operation.
#pragma once

#include "dspl_format.h"
#include "runtime/px_optional.h"

#define DSPL_STAGE_OPERATIONS(prefix)                                                                             \
    PX_OPTIONAL int64_t prefix##_scale_buffer_create(HIORRA, int64_t, int64_t, int64_t, PXDsplStageState*,        \
                                                     PXDsplBuffer**);                                             \
    PX_OPTIONAL int64_t prefix##_scale_rows(HIORRA, PXDsplGroup*, const PXDsplRect*, PXDsplStageState*,           \
                                            PXDsplScaleRecord*, PXDsplBuffer*, PX_status_callback, void*);        \
    PX_OPTIONAL int64_t prefix##_scale_mask(HIORRA, PXDsplBuffer*, PXDsplStageState*, void*, const PXDsplRect*,   \
                                            const uint8_t*, PXDsplScaleRecord*, PXDsplBuffer*);                   \
    PX_OPTIONAL int64_t prefix##_scale_prepare(HIORRA, int32_t, void*, win::HDC, PXDsplGroup*, const PXDsplRect*, \
                                               PXDsplStageState*);                                                \
    PX_OPTIONAL int64_t prefix##_scale_state_release(PXDsplStageState*);                                          \
    PX_OPTIONAL int64_t prefix##_scale_arrays_create(HIORRA, int32_t, PXDsplGroup*, PXDsplStageState*,            \
                                                     PXDsplScaleRecord*);

// The standard stage (codes 0 and 2048), the run-ends stage (500), the CMYK stage (501) and the
// LUT stage (503).
DSPL_STAGE_OPERATIONS(std)
DSPL_STAGE_OPERATIONS(rle)
DSPL_STAGE_OPERATIONS(cmyk)
DSPL_STAGE_OPERATIONS(med)
PX_OPTIONAL int64_t std_scale_weights_release(PXDsplScaleRecord*);
PX_OPTIONAL int64_t rle_scale_weights_release(PXDsplScaleRecord*);

#undef DSPL_STAGE_OPERATIONS
