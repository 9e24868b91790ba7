// What the TGA filter's files share: the control block, the parsed header with its footer and
// extension area, and the named sizes of the format.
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

constexpr uint32_t TGA_HEADER_SIZE = 18;
constexpr uint32_t TGA_FOOTER_SIZE = 26;
constexpr uint32_t TGA_EXTENSION_SIZE = 495;
// The footer's last 18 bytes: the signature and its zero byte.
constexpr char TGA_SIGNATURE[] = "TRUEVISION-XFILE.";
constexpr uint32_t TGA_SIGNATURE_SIZE = 18;
static_assert(sizeof(TGA_SIGNATURE) == TGA_SIGNATURE_SIZE);

// Image types; the run-length coded ones are the plain ones plus 8.
constexpr uint8_t TGA_TYPE_MAPPED = 1;
constexpr uint8_t TGA_TYPE_TRUECOLOR = 2;
constexpr uint8_t TGA_TYPE_GREY = 3;
constexpr uint8_t TGA_TYPE_RLE = 8;
// Descriptor bits: alpha bits per pixel, rows right to left, first stored row at the top.
constexpr uint8_t TGA_DESC_ALPHA_BITS = 0x0F;
constexpr uint8_t TGA_DESC_RIGHT_TO_LEFT = 0x10;
constexpr uint8_t TGA_DESC_TOP_FIRST = 0x20;
// Run-length packets: a header of 0x80 or more is a run of (header - 0x7F) copies of one pixel.
constexpr uint8_t TGA_PACKET_RUN = 0x80;
constexpr int32_t TGA_PACKET_MAX = 128;
constexpr int32_t TGA_DEPTH_MAX = 32;

// Raster bytes one stored byte can stand for at most (a run of 128 pixels of four bytes in three
// stored bytes): a raster above the shared floor that the stream could never fill at this rate is
// refused before it is allocated (io/io_budget.h).
constexpr int64_t TGA_RASTER_BYTES_PER_STREAM_BYTE = 256;

// Rooms of the text controls, their zero byte included.
constexpr uint32_t TGA_IMAGE_ID_ROOM = 256;
constexpr uint32_t TGA_AUTHOR_NAME_ROOM = 41;
constexpr uint32_t TGA_AUTHOR_COMMENT_ROOM = 324;
constexpr uint32_t TGA_SOFTWARE_ID_ROOM = 41;

// The TGA filter's control block: 21 controls and one word the writer leaves alone.
struct TgaControlBlock {
    int32_t keep_alpha;    // KEEP_ALPHA: alpha read and written as a fourth channel
    int32_t promote16;     // PROMOTE16: kept, no effect
    int32_t header_type;   // HEADER_TYPE: kept, no effect
    int32_t stores_tamp;   // STORES_TAMP: kept, no effect
    int32_t stamp_width;   // STAMP_WIDTH: kept, no effect
    int32_t stamp_height;  // STAMP_HEIGHT: kept, no effect
    int32_t reserved;      // not a control: what a save is coded with stays in the call
    int32_t palette;       // PALETTE: kept, no effect
    int32_t conv_to_16;    // CONV_TO_16: pages without kept alpha written with 16-bit pixels
    int32_t thumb_flag;    // THUMB_FLAG, THUMB_WIDTH, THUMB_HEIGHT: kept, no effect
    int32_t thumb_width;
    int32_t thumb_height;
    char image_id[TGA_IMAGE_ID_ROOM];              // IMAGE_ID: written after the header
    char author_name[TGA_AUTHOR_NAME_ROOM];        // AUTHOR_NAME: extension area
    char author_comment[TGA_AUTHOR_COMMENT_ROOM];  // AUTHOR_COMMENT: extension area
    char software_id[TGA_SOFTWARE_ID_ROOM];        // SOFTWARE_ID: extension area
    uint16_t stamp[6];  // STAMP_YEAR, STAMP_MONTH, STAMP_DAY, STAMP_HOUR, STAMP_MINUTE, STAMP_SECOND
};
static_assert(sizeof(TgaControlBlock) == 724);

const TgaControlBlock& TGA_control_defaults();

struct TgaHeader {
    uint8_t id_length, colormap_type, image_type;
    uint16_t cmap_start, cmap_length;
    uint8_t cmap_depth;
    uint16_t x_offset, y_offset, width, height;
    uint8_t pixel_depth, descriptor;
    PXRGBQuad palette[256];
    int64_t data_start;  // stream position of the pixel data
    // Footer and extension area.
    bool footer;
    uint32_t extension_offset, developer_offset;
    bool extension;  // the extension area was read whole
    uint16_t pixel_numerator, pixel_denominator;
    uint8_t attributes_type;
};

int32_t TGA_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t TGA_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t TGA_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t TGA_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t TGA_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);

// Run-length codes one line of n pixels of b bytes each onto out (room for n × (b + 1) bytes);
// the coded length. Packets never cross lines.
int64_t TGA_line_encode(const uint8_t* line, int64_t n, int64_t b, uint8_t* out);
