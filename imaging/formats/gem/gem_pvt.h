// What the GEM raster reader and descriptor share: the header layout, the record codes of the
// scan lines, the control block and the entry points.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

// Big-endian words: version, header words (8 or 9), planes, pattern length, pixel width and
// height in micrometres, width in pixels, height in scan lines; a ninth word is not used.
constexpr int64_t GEM_HEADER_WORDS = 8;
constexpr int64_t GEM_HEADER_WORDS_LONG = 9;
constexpr uint16_t GEM_VERSION = 1;
// Records of a plane line: 0x80 n and n bytes as they are; 0x00 n (n not 0) and a pattern
// repeated n times; 0x00 0x00 0xFF n repeats the next scan line n times; any other byte b is a
// solid run of (b & 0x7F) bytes of 0xFF (bit 7 set) or 0x00.
constexpr uint8_t GEM_BIT_STRING = 0x80;
constexpr uint8_t GEM_PATTERN_RUN = 0x00;
constexpr uint8_t GEM_REPLICATION_FLAG = 0xFF;
constexpr uint8_t GEM_SOLID_ONES = 0x80;
constexpr uint8_t GEM_SOLID_COUNT = 0x7F;
// Tags and items 600 to 605.
constexpr int32_t GEM_ITEM_FIRST = 600;
extern const char* const GEM_ITEM_NAMES[6];

// Raster bytes one stored byte can stand for at most: a solid run of 127 bytes is 1016 pixels,
// which four planes code in four bytes, and one scan line may be replicated 255 times.
constexpr int64_t GEM_RASTER_BYTES_PER_STREAM_BYTE = 1016 / 4 * 255;

// The filter has no controls: one 32-bit word.
struct GemControlBlock {
    int32_t unused;
};
static_assert(sizeof(GemControlBlock) == 4);

int32_t GEM_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t GEM_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t GEM_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t GEM_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
