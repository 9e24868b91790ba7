// Rows that other areas of the library add to the CORE component's name table: each area hands out
// its list through a function the table reaches by a weak reference (PX_OPTIONAL), so that a
// library built from fewer folders links and simply lacks those names.
#pragma once

#include <pxcore/pxcomponent.h>
#include <pxcore/pximage.h>

#include <cstdint>

#include "px_optional.h"

struct core_name {
    const char* name;
    comm_direct_fn direct;
};

// The image model's vector pages and multi-page images.
PX_OPTIONAL const core_name* model_core_names_vector_mpi(int32_t* count);
// The TIFF reader's tag access, for components that decode TIFF strips.
PX_OPTIONAL const core_name* tiff_core_names(int32_t* count);
// Image processing's deep grey histograms, minimum and maximum, display-table reduction, the
// octree colour reduction with its quality and rectangle routines.
PX_OPTIONAL const core_name* processing_core_names(int32_t* count);
// The display layer's group entries (palette, look-up tables, layout, orientation).
PX_OPTIONAL const core_name* display_core_names(int32_t* count);
// Image I/O: stream readers and writers, block buffers, own streams, the load and save roads with
// a filter's controls, and the filter manager's calls, controls and switches.
PX_OPTIONAL const core_name* io_core_names(int32_t* count);
// The image model's attributes, information record, display options and DIB information queries.
PX_OPTIONAL const core_name* model_core_names_image(int32_t* count);
// Colour management's colour-space conversion and channel depth change of an image.
PX_OPTIONAL const core_name* colour_core_names(int32_t* count);
// Image processing's promotion of a page to 16-bit grey, a row of its own.
PX_OPTIONAL int32_t ORb_IP_color_promote_to_16g(HIORRA image, int32_t bits);
