// What the RAW pixel-data reader and its descriptor share: the control block that describes the
// data, and the row layout it implies.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

// The controls, 40 bytes.
struct RawControlBlock {
    uint32_t compression;  // COMPRESSION: not used by reading
    uint32_t reserved;
    uint64_t width;           // WIDTH
    uint64_t height;          // HEIGHT
    uint32_t bits_per_pixel;  // BITS_PER_PIXEL: 1, 4, 8, 9 to 16, 24 or 32
    int32_t fill_order;       // FILL_ORDER: 9 to 16 bits, 1 little-endian values, else big-endian
    uint32_t alignment;       // ALIGNMENT: rows padded to a multiple of this many bytes; 0 is 4
    uint32_t packed;          // UNCOMPRESSED_PACKED: 9 to 16 bits as 12-bit pairs in 3 bytes
};
static_assert(sizeof(RawControlBlock) == 40);

constexpr uint32_t RAW_ALIGNMENT_DEFAULT = 4;
constexpr int32_t RAW_FILL_ORDER_LITTLE = 1;
// Sizes from the controls pass the same bounds as sizes from a file.
constexpr uint64_t RAW_SIZE_MAX = INT32_MAX;

const RawControlBlock& RAW_control_defaults();

// Whether the bits per pixel are among those read.
inline bool RAW_bits_valid(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || (bits >= 9 && bits <= 16) || bits == 24 || bits == 32;
}

// Bytes of one stored row: packed rows are 3 bytes for 2 pixels; the others width x bits rounded
// up to whole bytes, then to the alignment. -1 when the size does not fit.
int64_t RAW_row_bytes(const RawControlBlock& c);

int32_t RAW_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t RAW_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
