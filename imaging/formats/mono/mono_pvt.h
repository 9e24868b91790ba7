// What the 1-bit filters (MacPaint, MSP, WBMP) share: their magic numbers and header sizes, the
// control block none of them names a control in, the metadata reporting and their entry points.
#pragma once

#include <cstdint>

#include <pxcore/pxdib.h>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_block.h"
#include "io/io_context.h"

class PXDIB;

// One 32-bit value, no named controls (every filter of the family).
struct MonoControlBlock {
    int32_t reserved;
};
static_assert(sizeof(MonoControlBlock) == 4);

// MacPaint: a 512-byte header (version, 38 patterns, zero padding), optionally behind a 128-byte
// MacBinary header, then 720 PackBits rows of 72 bytes.
constexpr int64_t MAC_MACBINARY_SIZE = 128;
constexpr int64_t MAC_HEADER_SIZE = 512;
constexpr int64_t MAC_PADDING_AT = 308;
constexpr int64_t MAC_PADDING_SIZE = 204;
constexpr int64_t MAC_WIDTH = 576;
constexpr int64_t MAC_HEIGHT = 720;
constexpr int64_t MAC_ROW_BYTES = MAC_WIDTH / 8;
// Version 2 carries its own fill patterns; version 0 (written by most converters) uses the defaults.
constexpr uint32_t MAC_VERSION_PATTERNS = 2;
constexpr uint32_t MAC_VERSION_DEFAULT = 0;

// MSP: a 32-byte header of little-endian words; version 1 ("DanM") raw rows, version 2 ("LinS")
// a table of row lengths and run-length coded rows.
constexpr int64_t MSP_HEADER_SIZE = 32;
constexpr uint16_t MSP_KEY1_V1 = 0x6144, MSP_KEY2_V1 = 0x4D6E;  // "DanM"
constexpr uint16_t MSP_KEY1_V2 = 0x694C, MSP_KEY2_V2 = 0x536E;  // "LinS"
constexpr int32_t MSP_ITEM_FIRST = 1800;
constexpr int32_t MSP_WORDS = 13;  // the words before the padding, the checksum last
// A version 2 run (0, count, value) makes up to 255 bytes of three.
constexpr int64_t MSP_RASTER_BYTES_PER_STREAM_BYTE = 85;

// WBMP type 0: two zero bytes, the width and height as multi-byte integers, raw rows (1 white).
constexpr int64_t WBMP_INTEGER_BYTES_MAX = 5;  // a 32-bit value in groups of seven bits

// Metadata reporting shared by the readers: the group (kind 1 opens, 3 closes) and one item.
void MONO_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind);
void MONO_item_report(IO_context* io, const char* owner, const char* name, int32_t number, const void* value,
                      int32_t type, int32_t count);
// Bytes read from the buffer into out, at most n.
int64_t MONO_read_some(IOb_buffer* b, void* out, int64_t n);
// The two palette entries of a 1-bit page: index 0 white when zero_white, else black.
void MONO_palette_set(PXDIB* info, bool zero_white);

int32_t MAC_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t MAC_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t MAC_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t MAC_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

int32_t MSP_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t MSP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t MSP_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t MSP_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

int32_t WBMP_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t WBMP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                         fltrm_file_state* state);
int32_t WBMP_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t WBMP_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                   fltrm_file_state* state);
int32_t WBMP_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
