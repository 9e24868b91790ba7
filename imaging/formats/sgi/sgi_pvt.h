// What the SGI reader, writer and descriptor share: the 512-byte header and its named values, and
// the run-length code.
#pragma once

#include <cstdint>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

constexpr uint16_t SGI_MAGIC = 474;
constexpr int64_t SGI_HEADER_SIZE = 512;
constexpr uint8_t SGI_STORAGE_VERBATIM = 0;
constexpr uint8_t SGI_STORAGE_RLE = 1;
// ColorMap: 0 normal, 1 dithered (read as normal), 2 a single screen-map channel, 3 a colour map
// file (no image at all).
constexpr uint32_t SGI_COLORMAP_SCREEN = 2;
constexpr uint32_t SGI_COLORMAP_FILE = 3;
// Run-length codes: high bit set, n literal bytes follow; clear, one byte repeated n times;
// count 0 ends the row. A count holds at most 127.
constexpr uint8_t SGI_RLE_LITERAL = 0x80;
constexpr int64_t SGI_RLE_COUNT_MAX = 127;
constexpr int64_t SGI_IMAGE_NAME_SIZE = 80;
constexpr int64_t SGI_DUMMY1_SIZE = 4;
constexpr int64_t SGI_DUMMY2_SIZE = 404;

// The filter's controls: one 32-bit value.
struct SgiControlBlock {
    int32_t save_compressed;  // SAVE_COMPRESSED: nonzero writes run-length rows, as compression 7 does
};
static_assert(sizeof(SgiControlBlock) == 4);

struct SgiHeader {
    uint16_t magic;
    uint8_t storage, bpc;
    uint16_t dimension, x_size, y_size, z_size;
    uint32_t pix_min, pix_max;
    uint8_t dummy1[SGI_DUMMY1_SIZE];
    char image_name[SGI_IMAGE_NAME_SIZE];
    uint32_t color_map;
    uint8_t dummy2[SGI_DUMMY2_SIZE];
};

// Header items 1400 up, in header order.
constexpr int32_t SGI_ITEM_FIRST = 1400;

// A stored run-length row holds at most this many bytes: every 127 samples one code byte, and
// the end code.
inline int64_t SGI_rle_row_max(int64_t width) { return 2 * width + 1; }

// Raster bytes one stored byte can stand for at most: a 2-byte run makes 127 samples, each the
// sample of up to four channels' worth of row.
constexpr int64_t SGI_RASTER_BYTES_PER_STREAM_BYTE = 4 * 127 / 2 + 1;

// One row of n samples as run-length codes, the end code included, appended to out.
void SGI_rle_encode(const uint8_t* row, int64_t n, std::vector<uint8_t>* out);

int32_t SGI_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t SGI_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t SGI_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t SGI_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
int32_t SGI_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
