// What the raw fax filters (G3, G32D, G4) share: the control block and the limits of a page.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/io_context.h"

// One block for the three formats; the page size comes from the caller, the files have no header.
struct FaxControlBlock {
    uint64_t width;       // WIDTH
    uint64_t height;      // HEIGHT
    uint32_t fill_order;  // FILL_ORDER: 1 most significant bit first, else least significant first
    uint32_t packed;      // PACKED: the G3 writer ends every EOL on a byte boundary
    int32_t k_factor;     // K_FACTOR of the G3 2-D writer
    uint32_t reserved;
};
static_assert(sizeof(FaxControlBlock) == 32);

// Widths and heights pass to the codec whole; larger pages than this are refused (-3320) rather than
// sized from a caller's number, as is a size of 0.
constexpr uint64_t FAX_MAX_SIZE = uint64_t{1} << 24;

const FaxControlBlock& FAX_control_defaults();

int32_t G3_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t G32D_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t G4_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t FAX_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);
