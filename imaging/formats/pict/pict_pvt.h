// What the PICT reader, writer and descriptor share: the control block, the picture's fixed
// offsets, named opcodes, the raster record the opcode walk keeps, and the PackBits coders.
#pragma once

#include <cstdint>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "model/dib_info.h"

class PXDIB;

// The filter's controls.
struct PictControlBlock {
    int32_t reserved;       // not used
    int32_t force_version;  // FORCE_VERSION: nonzero writes a 1-bit 72 dpi page as a version 1 picture
};
static_assert(sizeof(PictControlBlock) == 8);

// The file: a 512-byte header nobody reads, the picture size, the frame, then the opcodes.
constexpr int64_t PICT_FILE_HEADER = 512;
constexpr int64_t PICT_FRAME_OFFSET = 514;
constexpr int64_t PICT_VERSION_OFFSET = 522;
// Zero words that may stand before the version opcode, and the words looked at for it.
constexpr int32_t PICT_VERSION_WORDS = 20;
constexpr uint16_t PICT_VERSION_1 = 0x1101;  // bytes 11 01
constexpr uint16_t PICT_VERSION_2 = 0x0011;  // word 0011, then 02FF
constexpr uint16_t PICT_VERSION_2_ARG = 0x02FF;
constexpr uint16_t PICT_HEADER_OP = 0x0C00;
constexpr uint16_t PICT_EXTENDED_2 = 0xFFFE;  // high half of the header's version value

// Opcodes the walk or the writer names.
constexpr uint16_t PICT_OP_NOP = 0x00;
constexpr uint16_t PICT_OP_CLIP = 0x01;
constexpr uint16_t PICT_OP_DEF_HILITE = 0x1E;
constexpr uint16_t PICT_OP_BITS_RECT = 0x90;
constexpr uint16_t PICT_OP_BITS_RGN = 0x91;
constexpr uint16_t PICT_OP_PACK_BITS_RECT = 0x98;
constexpr uint16_t PICT_OP_PACK_BITS_RGN = 0x99;
constexpr uint16_t PICT_OP_DIRECT_BITS_RECT = 0x9A;
constexpr uint16_t PICT_OP_DIRECT_BITS_RGN = 0x9B;
constexpr uint16_t PICT_OP_LONG_COMMENT = 0xA1;
constexpr uint16_t PICT_OP_END = 0xFF;
constexpr uint16_t PICT_OP_COMPRESSED_QT = 0x8200;
constexpr uint16_t PICT_OP_UNCOMPRESSED_QT = 0x8201;
constexpr uint16_t PICT_OP_END_2 = 0x00FF;

// Row bytes: bit 15 marks a pixel map, the low 15 bits are the stored row length.
constexpr uint16_t PICT_PIXMAP_FLAG = 0x8000;
constexpr uint16_t PICT_ROW_BYTES_MASK = 0x7FFF;
// A stored row of fewer bytes than this is never packed; its count is a byte up to 250 bytes.
constexpr int64_t PICT_PACK_MIN = 8;
constexpr int64_t PICT_BYTE_COUNT_MAX = 250;
// The QuickTime image description ahead of the compressed data.
constexpr uint32_t PICT_QT_DESCRIPTION_SIZE = 86;
// The block buffers of the walk and the band decoding.
constexpr uint32_t PICT_BLOCK_SIZE = 20480;
// Raster bytes a stored byte can stand for at most: a two-byte PackBits run makes 128 bytes, a
// 4-bit pixel becomes a raster byte, a 16-bit word run of three bytes makes 384.
constexpr int64_t PICT_RASTER_BYTES_PER_STREAM_BYTE = 128;

// What a raster opcode holds.
enum : int32_t { PICT_KIND_BITMAP = 1, PICT_KIND_PIXMAP = 2, PICT_KIND_QT_JPEG = 4, PICT_KIND_QT_RAW = 8 };

struct PictRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int64_t width() const { return int64_t{right} - left; }
    int64_t height() const { return int64_t{bottom} - top; }
};

// One raster opcode as the walk found it.
struct PictRecord {
    int32_t kind = 0;
    uint16_t opcode = 0;
    int32_t row_bytes = 0;  // low 15 bits
    PictRect bounds, source, destination;
    int32_t pack_type = 0;
    uint32_t x_resolution = 0, y_resolution = 0;  // as stored (16.16 fixed, or whole numbers)
    int32_t pixel_size = 0, component_count = 0, component_size = 0;
    int64_t data_offset = 0;   // where the opcode's data begins
    int64_t pixel_offset = 0;  // where its rows (or its compressed data) begin
    PXRGBQuad palette[256]{};
};

// The result of the walk.
struct PictSummary {
    uint16_t version = 0;  // PICT_VERSION_1 or PICT_VERSION_2
    bool extended = false;
    PictRect header_source;  // extended version 2 only
    PXResolution resolution{};
    PictRect bounds;  // the union of the kept records' destinations, from 0, 0
    int32_t kind = 0;
    std::vector<PictRecord> kept;
};

// Stored bytes of one row of a record: unpacked rows are whole, packed rows have a count first.
// A 16-bit or wider pixel map whose pack type drops the pad byte stores width x 3 bytes unpacked.
bool PICT_row_is_packed(const PictRecord& r);
int64_t PICT_stored_row(const PictRecord& r);

// The walk over the picture from the stream position at its start (offset 0); the error count.
int32_t PICT_scan(IO_context* io, PictSummary* out);

// PackBits: the byte coder (a count n < 128 copies n + 1 bytes, n > 128 repeats the next byte
// 257 - n times, 128 is nothing) and the same over 16-bit units. The bytes filled, never more than
// out_size; the decoders never read past in_size.
int64_t PICT_unpack_bytes(const uint8_t* in, int64_t in_size, uint8_t* out, int64_t out_size);
int64_t PICT_unpack_words(const uint8_t* in, int64_t in_size, uint8_t* out, int64_t out_size);
// Encodes n bytes (runs of three or more equal bytes become runs); the code bytes written, at
// most PICT_pack_bound(n).
int64_t PICT_pack_bytes(const uint8_t* in, int64_t n, uint8_t* out);
constexpr int64_t PICT_pack_bound(int64_t n) { return n + (n + 126) / 127 + 2; }

int32_t PICT_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t PICT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                         fltrm_file_state* state);
int32_t PICT_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t PICT_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                   fltrm_file_state* state);
int32_t PICT_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
