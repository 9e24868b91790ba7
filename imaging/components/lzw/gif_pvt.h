// GIF internals shared by the reader, the writer, the filter descriptor and the animated GIF
// source: the control block, the file's records as read, and the reader's routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lzw_pvt.h"

namespace lzw {

struct GifControlBlock {
    int32_t version;    // 87 or 89
    int32_t interlace;  // 0 or 1
    int32_t reserved;
};
static_assert(sizeof(GifControlBlock) == 12);

// One extension as the file holds it: its label and the bytes from the label on (the label, then
// every sub-block with its length byte, then the terminator), which is also how the tags carry it.
struct gif_extension {
    uint8_t label = 0;
    std::vector<uint8_t> raw;
    // Parsed forms.
    uint8_t packed = 0, transparent = 0;  // graphic control
    uint16_t delay = 0;
    uint16_t grid[4] = {};                   // plain text: left, top, width, height
    uint8_t cell[4] = {};                    // plain text: cell width, height, foreground, background
    std::string identifier, authentication;  // application
    std::vector<uint8_t> data;               // sub-block data (text, comment, application data)
};

struct gif_screen {
    char version[4] = {};
    uint16_t width = 0, height = 0;
    uint8_t packed = 0, background = 0, aspect = 0;
    uint8_t global[768] = {};
    bool has_global = false;
};

struct gif_image {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint8_t packed = 0;
    uint8_t local[768] = {};
    bool has_local = false;
    int32_t table_bits = 0;  // s + 1 of the table that applies (local, else the screen's)
    int32_t depth = 8;       // 1, 4 or 8
    PXRGBQuad palette[256] = {};
    // The last graphic control before the image.
    bool has_control = false;
    uint8_t control_packed = 0, transparent = 0;
    uint16_t delay = 0;
};

// Reads the header, the screen descriptor and the global table; metadata when report is set.
int32_t gif_screen_read(IO_context* io, KR_memm_tag tag, gif_screen* screen, bool report);
// From the position after the screen (or after an image), finds the next image descriptor and
// reads it with its table; extensions on the way are collected (and reported when report is
// set); bytes that begin no block and extensions of an unknown kind are passed over with a
// warning (-2060), as the page count passes them. Errors: -2005 at the trailer.
int32_t gif_next_image(IO_context* io, KR_memm_tag tag, const gif_screen& screen, gif_image* image,
                       std::vector<gif_extension>* extensions, bool report);
// Decodes the image data at the position into rows of one index byte per pixel, handed to row in
// display order (interlace resolved). Missing rows come as index 0. row returns non-zero to stop;
// its value is then returned. Otherwise the error count.
using gif_row_fn = int32_t (*)(void* user, const uint8_t* indices, int64_t row);
int32_t gif_image_decode(IO_context* io, KR_memm_tag tag, const gif_image& image, gif_row_fn row, void* user);
// Skips sub-blocks up to and including the terminator; false when the stream ends first.
bool gif_sub_blocks_skip(IO_context* io);
// The page count: images up to the trailer.
int32_t GIF_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t GIF_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t GIF_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t GIF_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t GIF_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);
int32_t LZW_raw_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);

// The stream's length (position kept), or -1.
int64_t stream_length(IO_context* io);

}  // namespace lzw
