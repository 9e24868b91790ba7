// What the Interpress IMG reader and descriptor share: the preamble layout, the block header,
// the line types and nibble codes, the control block and the entry points.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

// The identification texts, compared without regard to case.
constexpr int32_t IMG_ID_SIZE = 36;
constexpr const char* IMG_ID_V2 = "Interpress/Xerox/2.0/ImgFormat/2.00 ";
constexpr const char* IMG_ID_V1 = "Interpress/Xerox/1.0/ImgFormat/1.00 ";
// Offsets of the big-endian words used: height, width, resolution numerator and denominator
// (per inch); the block header and the coded lines after it.
constexpr int64_t IMG_FIELDS_AT = 472;
constexpr int64_t IMG_FIELDS_SIZE = 30;
constexpr int64_t IMG_HEIGHT_AT = 474 - IMG_FIELDS_AT;
constexpr int64_t IMG_WIDTH_AT = 478 - IMG_FIELDS_AT;
constexpr int64_t IMG_RES_NUM_AT = 494 - IMG_FIELDS_AT;
constexpr int64_t IMG_RES_DEN_AT = 496 - IMG_FIELDS_AT;
constexpr int64_t IMG_BLOCK_AT = 502;
constexpr int64_t IMG_BLOCK_SIZE = 12;
// The block header: a word 0 or 1 at 4, the prediction distance at 6 (5 to 8), the pixels of a
// coded line at 8 (not 0), "p" at 10 and the first line's type at 11.
constexpr uint8_t IMG_BLOCK_MARK = 'p';
constexpr int64_t IMG_DISTANCE_MIN = 5;
constexpr int64_t IMG_DISTANCE_MAX = 8;
// Line types: raw bits, nibble codes predicted from the line above, nibble codes, nibble codes
// predicted from the pixel d places to the left; 113 ends the image.
constexpr int32_t IMG_LINE_RAW = 0;
constexpr int32_t IMG_LINE_ABOVE = 1;
constexpr int32_t IMG_LINE_PLAIN = 2;
constexpr int32_t IMG_LINE_LEFT = 3;
constexpr int32_t IMG_LINE_END_IMAGE = 113;
// 8-bit codes (first nibble 0 to 7): below 4 end the line, 4 to 103 a zero run and one pixel,
// 104 to 127 a zero run and a pattern. 12-bit codes: first nibble 12 to 15.
constexpr int32_t IMG_CODE_RUN_PIXEL_MAX = 103;

// Raster bytes one stored byte can stand for at most: a 12-bit code is 16128 pixels.
constexpr int64_t IMG_RASTER_BYTES_PER_STREAM_BYTE = 16128 / 8 * 2 / 3 + 1;
constexpr uint32_t IMG_BUFFER_SIZE = 20000;

// The filter has no controls: one 32-bit word.
struct ImgControlBlock {
    int32_t unused;
};
static_assert(sizeof(ImgControlBlock) == 4);

int32_t IMG_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t IMG_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t IMG_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t IMG_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
