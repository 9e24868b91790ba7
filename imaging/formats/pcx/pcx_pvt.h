// What the PCX and DCX filters share: the control blocks, the parsed 128-byte page header, and the
// page steps (header, description, rows; header and rows written) that a DCX file runs for each
// of its pages.
#pragma once

#include <cstdint>

#include <pxcore/pxdib.h>

#include "io/fltr_scopes.h"
#include "io/fltrm.h"
#include "io/format_converter.h"
#include "io/format_ids.h"
#include "io/io_block.h"
#include "io/io_context.h"

class PXDIB;

constexpr uint8_t PCX_MANUFACTURER = 10;
constexpr uint32_t PCX_HEADER_SIZE = 128;
constexpr uint8_t PCX_VERSION_WRITTEN = 5;
// Version 3 files take the built-in 16 colours; version 5 8-bit files carry 256 colours at the end.
constexpr uint8_t PCX_VERSION_BUILTIN_PALETTE = 3;
constexpr uint8_t PCX_VERSION_PALETTE256 = 5;
constexpr uint8_t PCX_PALETTE256_MARKER = 0x0C;
constexpr int64_t PCX_PALETTE256_SIZE = 769;  // the marker and 256 red, green, blue entries
// Run-length coding: a byte above this is a count (its low six bits) of copies of the next byte.
constexpr uint8_t PCX_RUN_FLAG = 0xC0;
constexpr int32_t PCX_RUN_MAX = 63;
// The header metadata items and tags: "Manufacturer" 400 to "Extra" 417.
constexpr int32_t PCX_ITEM_FIRST = 400;

constexpr uint32_t DCX_MAGIC = 987654321;
constexpr int32_t DCX_TABLE_ENTRIES = 1024;
constexpr int64_t DCX_TABLE_SIZE = 4 + 4 * DCX_TABLE_ENTRIES;  // the magic and the offsets

// Raster bytes one stored byte can stand for at most: a run of 63 bytes in two, a 1-bit plane
// byte widened to eight pixels of one byte each; a raster above the shared floor that the stream
// could never fill at this rate is refused before it is allocated (io/io_budget.h).
constexpr int64_t PCX_RASTER_BYTES_PER_STREAM_BYTE = 256;

struct PcxControlBlock {
    int32_t save_compressed;  // SAVE_COMPRESSED: run-length coded lines
};
static_assert(sizeof(PcxControlBlock) == 4);

struct DcxControlBlock {
    int32_t save_compressed;  // SAVE_COMPRESSED
    int32_t add_image;        // ADD_IMAGE: append to a stream that holds a page table already
};
static_assert(sizeof(DcxControlBlock) == 8);

// The 128 header bytes as read, and the palette they call for.
struct PcxHeader {
    uint8_t manufacturer, version, encode, bits_per_plane;
    uint16_t x1, y1, x2, y2, h_res, v_res;
    uint8_t palette_table[48];
    uint8_t video_mode, planes;
    uint16_t bytes_per_line, palette_info, h_screen, v_screen;
    uint8_t extra[54];
    PXRGBQuad palette[256];
    int32_t bits() const { return int32_t{planes} * bits_per_plane; }
};

// ---- metadata ------------------------------------------------------------------------------------------

// A group of the format (kind 1 open, 3 close), and one item of it, through
// ORr_IO_metad_item_convert_get, in the form the application asked for.
void PCX_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind);
void PCX_metad_report(IO_context* io, const char* owner, const char* name, int32_t number, int32_t type,
                      const void* value, int32_t count);

// The warning for an application's value of a header field the image decides (dropped).
void PCX_read_only_warning(uint32_t format, const char* name, int32_t number);

// ---- page steps -------------------------------------------------------------------------------------------

// Reads the header at the buffer's position, reports its metadata and fills the palette (an 8-bit
// version-5 page's from the 769 bytes before page_end). compression receives 7 or 0 when given.
int32_t PCX_header_step(IO_context* io, IOb_buffer* b, PcxHeader* h, int32_t* compression, int64_t page_end);
// The page description (caller deletes it), or null with the error recorded.
PXDIB* PCX_describe(const PcxHeader& h);
// Announces the page described by info and delivers its rows from the buffer, positioned after
// the header. stream_length bounds the raster before anything is allocated.
int32_t PCX_rows_read(IO_context* io, IOb_buffer* b, const PcxHeader& h, PXDIB* info, int64_t stream_length);

// The layouts the writers ask for: indexed 1, 4 and 8 bits, RGB of 8 bits a channel.
int32_t PCX_write_conversion(const PXDIB* source, void* params, int32_t compression, PXRasterFormatConverter** out);
// The image being saved in one of those layouts (caller deletes it), or null with -2112, -2413 or
// (sizes the 16-bit header fields cannot hold) -3400 recorded. palette receives its 256 entries
// (zero past the image's).
PXDIB* PCX_save_convert(IO_context* io, int32_t compression, PXRGBQuad palette[256]);
// The header, then the lines (and an 8-bit page's 256 colours) of the image PCX_save_convert
// gave, through the write-mode buffer b.
int32_t PCX_header_write(IO_context* io, IOb_buffer* b, const PcxControlBlock& c, const PXDIB* info,
                         const PXRGBQuad* palette);
int32_t PCX_rows_write(IO_context* io, IOb_buffer* b, const PcxControlBlock& c, const PXDIB* info,
                       const PXRGBQuad* palette);
// Run-length codes one line into out (room for 2 × n bytes); the coded length.
int64_t PCX_line_encode(const uint8_t* line, int64_t n, uint8_t* out);

// Bytes of one plane of a written line for a converted image of bits per pixel: even, as readers
// expect.
int64_t PCX_bytes_per_line(int64_t width, int64_t bits);

// ---- filter entry points -------------------------------------------------------------------------------

int32_t PCX_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t DCX_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

int32_t PCX_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t PCX_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t PCX_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t PCX_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);

int32_t DCX_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t DCX_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t DCX_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t DCX_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t DCX_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);

const PcxControlBlock& PCX_control_defaults();
const DcxControlBlock& DCX_control_defaults();
