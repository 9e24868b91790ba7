// What the portable bitmap, graymap and pixmap reader, writer and descriptor share: the header
// as parsed and its limits.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

// The filter has no controls; its block is 4 bytes of zeros.
struct PnmControlBlock {
    int32_t unused;
};
static_assert(sizeof(PnmControlBlock) == 4);

constexpr uint32_t PNM_MAXVAL_MAX = 65535;
// Widths and heights are 32-bit signed values of the image model.
constexpr uint64_t PNM_SIZE_MAX = INT32_MAX;
// ASCII rasters keep their lines to this many characters.
constexpr int64_t PNM_PLAIN_LINE_MAX = 70;
// 1-bit ASCII rows: digits separated by spaces, a line feed after this many pixels.
constexpr int64_t PNM_PLAIN_BITS_PER_LINE = (PNM_PLAIN_LINE_MAX + 1) / 2;

struct PnmHeader {
    int32_t type;  // 1 to 6: P1 to P6
    int64_t width, height;
    uint32_t maxval;
};

inline bool PNM_ascii(int32_t type) { return type <= 3; }
inline bool PNM_bitmap(int32_t type) { return type == 1 || type == 4; }
inline bool PNM_pixmap(int32_t type) { return type == 3 || type == 6; }

// Raster bytes one stored byte can stand for at most (a P1 digit without separators is one
// pixel of one bit; a 16-bit sample takes at least two bytes everywhere).
constexpr int64_t PNM_RASTER_BYTES_PER_STREAM_BYTE = 2;

int32_t PBM_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t PBM_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t PBM_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t PBM_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
int32_t PBM_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
