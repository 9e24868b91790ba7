// What the WMF filter's files share: the control block, the header layouts and their parse, and
// the filter entries. The bitmap layer's decoders and row writers serve the embedded and written
// bitmaps (imaging/codecs/dib/dib_bitmap.h, through the pxcore_dib library this family names).
#pragma once

#include <cstdint>

#include "dib_bitmap.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_block.h"
#include "io/io_context.h"

class PXDIB;

// Seven 32-bit controls in this order, then three the EPS reader sets (not listed).
struct WmfControlBlock {
    int32_t upside_down;    // UPSIDE_DOWN: writer, top-down bitmap; reader, set for a top-down embedded one
    int32_t type;           // TYPE: handed to the BMP row units
    uint32_t compression;   // COMPRESSION: handed to the row units; the writer sets it
    int32_t true_metafile;  // TRUE_METAFILE: 1 play, 0 the first embedded bitmap
    uint32_t resolution_x;  // RESOLUTION_X: enhanced play dpi (0: the file's); writer, box scale
    uint32_t resolution_y;  // RESOLUTION_Y
    uint32_t depth;         // DEPTH: enhanced play bits per pixel (0: 24)
    // PREVIEW_WIDTH, PREVIEW_HEIGHT: the picture's size in points for a standard metafile without
    // a placeable header (an EPS file's bounding box around its preview; 0: the metafile's window).
    uint32_t preview_width;
    uint32_t preview_height;
    // PREVIEW_DPI: the dots an inch a standard metafile is played at (0: the screen's); an EPS
    // file's preview is its page, a pixel a point.
    uint32_t preview_dpi;
};
static_assert(sizeof(WmfControlBlock) == 40);

const WmfControlBlock& WMF_control_defaults();

constexpr const char* WMF_OWNER = "WMF";
constexpr uint32_t WMF_PLACEABLE_KEY = 0x9AC6CDD7;
constexpr uint32_t WMF_EMF_SIGNATURE = 0x464D4520;
constexpr int64_t WMF_PLACEABLE_BYTES = 22;
constexpr int64_t WMF_STANDARD_BYTES = 18;
constexpr int64_t WMF_ENHANCED_BYTES = 88;
// Standard record functions that carry a bitmap, and the parameter bytes before it.
constexpr uint16_t WMF_DIBBITBLT = 0x0940;
constexpr uint16_t WMF_STRETCHDIB = 0x0F43;
constexpr int64_t WMF_DIBBITBLT_PARAMS = 16;
constexpr int64_t WMF_STRETCHDIB_PARAMS = 22;
// Enhanced record types that carry a bitmap.
constexpr uint32_t WMF_EMR_BITBLT = 76;
constexpr uint32_t WMF_EMR_STRETCHDIBITS = 81;
// Set-up records that name the window before a drawing.
constexpr uint16_t WMF_SET_WINDOW_ORG = 0x020B;
constexpr uint16_t WMF_SET_WINDOW_EXT = 0x020C;
constexpr uint16_t WMF_SET_MAP_MODE = 0x0103;
// Sides the metafile's 16-bit boxes can hold.
constexpr int64_t WMF_SIDE_MAX = 32767;
// Raster bytes one metafile byte may stand for: a few drawing records paint a whole page.
constexpr int64_t WMF_RASTER_BYTES_PER_STREAM_BYTE = 65536;

// Everything one parse learns.
struct WmfHeader {
    bool placeable = false, enhanced = false;
    // The box; its right and bottom edges lie outside the picture. Without a placeable header or
    // a window, 601 units at 96 an inch.
    int16_t left = 0, top = 0, right = 601, bottom = 601;
    uint16_t inch = 96;
    int64_t metafile_start = 0;  // stream position of the standard or enhanced header
    // Play mode, standard metafiles: the box in the file's units before it became the image's.
    int64_t unit_left = 0, unit_top = 0, units_w = 1, units_h = 1;
    // Enhanced header fields.
    int32_t frame[4] = {};
    uint32_t device_px[2] = {}, device_mm[2] = {};
    // Embedded-bitmap mode: the bitmap's header, table and where its bits start.
    BmpHeader bitmap{};
    int64_t bits_at = -1;
};

// Parses the headers at the buffer's position (the start of the file), reporting tags and items;
// in embedded-bitmap mode also finds the bitmap and reads its header and table. The error count.
int32_t WMF_header_parse(IO_context* io, IOb_buffer* b, const WmfControlBlock& c, WmfHeader* h);
// The description of what a read delivers (caller deletes it), or null with an error recorded;
// play mode sizes the image from the file's units and the screen (and corrects the box).
PXDIB* WMF_describe(IO_context* io, WmfHeader* h, WmfControlBlock* c);

// Plays the metafile bytes (from the standard or enhanced header on) into a DIB of the image
// described by info and hands its rows over. The error count (-2061 for a failed play).
int32_t WMF_play(IO_context* io, const WmfHeader& h, const PXDIB* info, const uint8_t* bytes, int64_t size);

int32_t WMF_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t WMF_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t WMF_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t WMF_write(IO_context* io, void* controls, int32_t page, int32_t flags, int32_t compression,
                  fltrm_file_state* state);
int32_t WMF_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
