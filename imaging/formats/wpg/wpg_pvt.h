// What the WPG reader and descriptor share: the file header, the record types and length forms,
// the row codes, the control block and the entry points.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

// The 16-byte header: FF "WPC", the first record's offset, product 1, file type 0x16, versions,
// encryption key, reserved. Records follow from offset 16.
constexpr int64_t WPG_HEADER_SIZE = 16;
constexpr uint8_t WPG_SIGNATURE[4] = {0xFF, 'W', 'P', 'C'};
constexpr uint8_t WPG_PRODUCT = 1;
constexpr uint8_t WPG_FILE_TYPE = 0x16;

// Record types: a type byte, a length field, the data.
constexpr uint8_t WPG_REC_BITMAP1 = 0x0B;
constexpr uint8_t WPG_REC_COLOUR_MAP = 0x0E;
constexpr uint8_t WPG_REC_START = 0x0F;
constexpr uint8_t WPG_REC_END = 0x10;
constexpr uint8_t WPG_REC_BITMAP2 = 0x14;
// Length field: a byte below 0xFF, or 0xFF and a 16-bit length, whose bit 15 set makes it the
// high half of a 32-bit length (the low half in the next word).
constexpr uint8_t WPG_LENGTH_LONG = 0xFF;
constexpr uint16_t WPG_LENGTH_32 = 0x8000;
// The fixed fields before a bitmap's rows: width, height, depth and resolutions (type 1), five
// more words before them (type 2).
constexpr int64_t WPG_BITMAP1_FIELDS = 10;
constexpr int64_t WPG_BITMAP2_FIELDS = 20;
// A colour map record is taken only below this length: start index, count, then triples.
constexpr int64_t WPG_COLOUR_MAP_LIMIT = 780;
constexpr int64_t WPG_COLOUR_MAP_START = 4;

// Row codes: 0x81 to 0xFF repeat the next byte (code & 0x7F) times; 0x80 m is m bytes 0xFF;
// 1 to 0x7F take that many bytes; 0x00 m repeats the last row m times (0: to the end).
constexpr uint8_t WPG_RUN = 0x80;
constexpr uint8_t WPG_COUNT_MASK = 0x7F;
constexpr uint8_t WPG_ROW_REPEAT = 0x00;

// Raster bytes one stored byte can stand for at most: a run of 255 bytes in two, or a row repeat
// of 255 rows in two.
constexpr int64_t WPG_RASTER_BYTES_PER_STREAM_BYTE = 255 * 128;
// The rows stream through a window of this size.
constexpr uint32_t WPG_WINDOW = 16384;

// The filter has no controls: one 32-bit word.
struct WpgControlBlock {
    int32_t unused;
};
static_assert(sizeof(WpgControlBlock) == 4);

int32_t WPG_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t WPG_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t WPG_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t WPG_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
