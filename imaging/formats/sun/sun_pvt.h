// What the Sun raster reader, writer and descriptor share: the header layout and its named
// values, the control block, and the header fields as the reader parses them.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

constexpr uint32_t RAS_MAGIC = 0x59A66A95;
constexpr int64_t RAS_HEADER_SIZE = 32;
// The type field: 2 is run-length encoded; 4, 5 and 0xFFFF (TIFF, IFF and experimental data)
// are not raster data; every other value is raw rows.
constexpr uint32_t RAS_TYPE_STANDARD = 1;
constexpr uint32_t RAS_TYPE_RLE = 2;
// Raw rows whose 24- and 32-bit pixels are in red, green, blue order.
constexpr uint32_t RAS_TYPE_RGB = 3;
constexpr uint32_t RAS_MAP_NONE = 0;
constexpr uint32_t RAS_MAP_PLANES = 1;
constexpr uint32_t RAS_MAP_TRIPLES = 2;
constexpr int64_t RAS_MAP_ENTRIES_MAX = 256;
// The run escape: 0x80 n v stands for n + 1 copies of v; 0x80 0 for one 0x80.
constexpr uint8_t RAS_ESCAPE = 0x80;

// The filter's controls: one 32-bit value.
struct RasControlBlock {
    int32_t save_compressed;  // SAVE_COMPRESSED: nonzero writes run-length encoded rows
};
static_assert(sizeof(RasControlBlock) == 4);

// The eight header values in file order, with their item names and numbers (1300 up).
struct RasHeader {
    uint32_t magic, width, height, depth, length, type, map_type, map_length;
};
constexpr int32_t RAS_ITEM_FIRST = 1300;
extern const char* const RAS_ITEM_NAMES[8];

// The stored row of a depth, padded to an even number of bytes; INT64_MAX when it does not fit.
int64_t RAS_stored_row(int64_t width, int64_t depth);

// Raster bytes one stored byte can stand for at most: an escape of three bytes makes 256 bytes,
// a 4-bit pixel pair becomes two bytes.
constexpr int64_t RAS_RASTER_BYTES_PER_STREAM_BYTE = 2 * 256 / 3 + 1;

int32_t RAS_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t RAS_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t RAS_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t RAS_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
int32_t RAS_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
