// What the CUT reader, writer and descriptor share: the header and line layout and its named
// codes, the control block and the entry points.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

// Width, height and a reserved 0, little-endian 16-bit words.
constexpr int64_t CUT_HEADER_SIZE = 6;
constexpr int64_t CUT_SIZE_MAX = 32768;
// Codes of a line, after its 16-bit byte count: a byte whose low seven bits are 0 ends the line;
// 0x81 to 0xFF repeat the next byte (code - 0x80) times; 1 to 0x7F take that many bytes as they
// are.
constexpr uint8_t CUT_RUN = 0x80;
constexpr uint8_t CUT_COUNT_MASK = 0x7F;
constexpr int64_t CUT_PACKET_MAX = 127;
// A line's byte count is one 16-bit word.
constexpr int64_t CUT_LINE_BYTES_MAX = 0xFFFF;
constexpr int32_t CUT_ITEM_FIRST = 1;
extern const char* const CUT_ITEM_NAMES[3];

// Raster bytes one stored byte can stand for at most, beyond the width/2 of a line of count 0.
constexpr int64_t CUT_RASTER_BYTES_PER_STREAM_BYTE = CUT_PACKET_MAX;

// The filter has no controls: one 32-bit word.
struct CutControlBlock {
    int32_t unused;
};
static_assert(sizeof(CutControlBlock) == 4);

// Codes one line of n bytes into out (room for CUT_line_room(n) bytes), the end byte included;
// the number of bytes written.
int64_t CUT_line_encode(const uint8_t* line, int64_t n, uint8_t* out);
constexpr int64_t CUT_line_room(int64_t n) { return 2 * n + 2; }

int32_t CUT_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t CUT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t CUT_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t CUT_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
int32_t CUT_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
