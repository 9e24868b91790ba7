// What the PNG filter's descriptor, chunk reader and image data decoder share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pxcore/pxdib.h>
#include <pxcore/pxutil.h>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_block.h"
#include "io/io_context.h"

class PXDIB;

constexpr uint8_t PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Colour types of the image header.
// Bytes of rows one byte of Deflate data can stand for at the most (258 bytes for a length and a
// distance code of a bit each), and the least raster bytes a stream byte is let stand for.
constexpr int64_t PNG_ROW_BYTES_PER_STREAM_BYTE = 1032;
constexpr int64_t PNG_RASTER_BYTES_PER_STREAM_BYTE = 2 * PNG_ROW_BYTES_PER_STREAM_BYTE;

constexpr uint8_t PNG_COLOR_GREY = 0;
constexpr uint8_t PNG_COLOR_RGB = 2;
constexpr uint8_t PNG_COLOR_PALETTE = 3;
constexpr uint8_t PNG_COLOR_GREY_ALPHA = 4;
constexpr uint8_t PNG_COLOR_RGBA = 6;

// The filter's control block: six 32-bit fields in this order.
struct PngControlBlock {
    int32_t strip_config;
    uint32_t buffer_size;
    int32_t strip_count;
    uint32_t comp_level;
    int32_t keep_alpha;
    int32_t save_indexed_gray_as_gray;
};
static_assert(sizeof(PngControlBlock) == 24);

// The defaults when a caller gives no block.
const PngControlBlock& PNG_control_defaults();

// What one chunk walk collects.
struct PngReadState {
    uint32_t width;
    uint32_t height;
    uint8_t bit_depth;
    uint8_t color_type;
    uint8_t compression;
    uint8_t filter;
    uint8_t interlace;
    int32_t header_seen;
    uint32_t phys_x;
    uint32_t phys_y;
    uint8_t phys_unit;
    PXResolution resolution;
    int64_t first_idat;  // position of the first IDAT chunk's length field; 0 none
    uint16_t background[3];
    uint8_t background_index;
    uint8_t* trns;  // copy of the tRNS data (colour types 0, 2, 3), under the call's tag
    uint32_t trns_length;
    uint32_t palette_entries;  // colours the PLTE chunk gave (0 without one)
    // Chunk types whose CRC did not match, each reported once a walk (more types go unnamed).
    uint32_t crc_warned[8];
    uint32_t crc_warned_count;
};

// Byte order of the stream is set to big-endian; b reads from the signature.
int32_t PNG_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t PNG_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t PNG_fltr_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                             fltrm_file_state* state);
int32_t PNG_fltr_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);

// The chunk walk from the byte after the signature to IEND; palette: 256 entries (blue, green,
// red, 0). The error count.
int64_t PNG_chunks_read(IO_context* io, IOb_buffer* b, KR_memm_tag tag, PngReadState* state, PXRGBQuad* palette);
// Decompresses a zlib stream held in memory (iCCP, zTXt, iTXt) into a block under tag followed
// by two zero bytes. On failure: what the attempt recorded taken back, warning -2651, no output.
// Error count.
int64_t PNG_zlib_inflate_chunk(KR_memm_tag tag, const uint8_t* data, uint32_t length, int64_t data_offset,
                               uint8_t** out, uint32_t* out_size);
// The cap on decompressed ancillary data: the control item "PNG.ANCILLARY_LIMIT" (bytes), else
// the built-in default.
uint64_t PNG_ancillary_limit();
constexpr uint64_t PNG_ANCILLARY_LIMIT_DEFAULT = 8u << 20;

// Decodes the image data from the first IDAT chunk (b positioned at its length field) into rows
// handed over with IO_raster_set. Error count.
int64_t PNG_image_data_read(IO_context* io, IOb_buffer* b, KR_memm_tag tag, const PngReadState* state, PXDIB* info,
                            int32_t keep_alpha);

// ---- the writer ------------------------------------------------------------------------------------

class PXRasterFormatConverter;

// One chunk of a file being written; crc covers the type and the data.
struct PngChunk {
    std::string type;  // four characters
    std::vector<uint8_t> data;
    uint32_t crc;
};

// The WRITE entry: the page converted to a PNG layout, written whole. argument (the save's
// compression) is handed to the layout callback. Error count.
int32_t PNG_fltr_write(IO_context* io, void* controls, int32_t, int32_t, int32_t argument, fltrm_file_state* state);
// The layout callback: indexed 1/4/8, RGB and grey at 8 and 16 bits, with alpha when KEEP_ALPHA.
int32_t PNG_write_layouts(const PXDIB* source, void* controls, int32_t argument, IO_context* io,
                          PXRasterFormatConverter** out);
// A chunk with its CRC over type and data.
PngChunk PNG_chunk_make(const std::string& type, std::vector<uint8_t> data);
// The chunks built from the application's items inside the group "PNG" (id 33), appended to pending
// in item order; profile_written is set when an iCCP chunk came from an item group. Error sum.
int64_t PNG_metadata_chunks(IO_context* io, KR_memm_tag tag, uint32_t level, std::vector<PngChunk>* pending,
                            int32_t* profile_written);
// A zlib stream of input (window bits 13) at the level (above 9: 6). Error count.
int64_t PNG_zlib_compress(uint32_t level, const uint8_t* input, uint64_t length, std::vector<uint8_t>* out);
