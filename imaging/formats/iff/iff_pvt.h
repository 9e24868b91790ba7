// What the IFF reader, writer and descriptor share: the chunk ids and the bitmap header's layout,
// the control block, the tag and item table, and the plane packers both sides use.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

// Chunk and group ids, as their four bytes read big-endian.
constexpr uint32_t IFF_ID_FORM = 0x464F524D;  // "FORM"
constexpr uint32_t IFF_ID_ILBM = 0x494C424D;  // "ILBM"
constexpr uint32_t IFF_ID_BMHD = 0x424D4844;  // "BMHD"
constexpr uint32_t IFF_ID_CMAP = 0x434D4150;  // "CMAP"
constexpr uint32_t IFF_ID_CAMG = 0x43414D47;  // "CAMG"
constexpr uint32_t IFF_ID_BODY = 0x424F4459;  // "BODY"

constexpr int64_t IFF_GROUP_HEADER_SIZE = 12;  // "FORM", the group size, the group type
constexpr int64_t IFF_CHUNK_HEADER_SIZE = 8;   // id and size
constexpr int64_t IFF_BMHD_SIZE = 20;
constexpr int64_t IFF_CAMG_SIZE = 4;
// The display mode bit of hold-and-modify images.
constexpr uint32_t IFF_CAMG_HAM = 0x800;
// masking 1: every row carries a mask plane after its bit planes.
constexpr uint8_t IFF_MASK_HAS_MASK = 1;
constexpr uint8_t IFF_COMPRESSION_BYTERUN1 = 1;
constexpr int32_t IFF_PLANES_MAX = 24;
constexpr int32_t IFF_PALETTE_ENTRIES = 256;

// The bitmap header ("BMHD") in file order.
struct IffBitmapHeader {
    uint16_t w, h;
    int16_t x, y;
    uint8_t planes, masking, compression, pad1;
    uint16_t transparent;
    uint8_t x_aspect, y_aspect;
    int16_t page_width, page_height;
};

// The control block: one 32-bit value, no named controls.
struct IffControlBlock {
    int32_t reserved;
};
static_assert(sizeof(IffControlBlock) == 4);

// The header fields as tags and metadata items (group "IFF", ids the tag numbers), in the order
// they are reported and asked for.
enum class IffField { w, h, x, y, planes, masking, compression, transparent, x_aspect, y_aspect, page_w, page_h, mode };
struct IffItem {
    IffField field;
    int32_t number;
    const char* name;
    int32_t type;     // METAD_UINT8, METAD_UINT16 or METAD_UINT32
    bool structural;  // follows the image on save; reported read-only
};
extern const IffItem IFF_ITEMS[13];
constexpr int32_t IFF_ITEM_COUNT = 13;

// A field of the header (display mode included) as a number, and set from one.
uint32_t IFF_field_get(const IffBitmapHeader& h, uint32_t mode, IffField f);
void IFF_field_set(IffBitmapHeader* h, uint32_t* mode, IffField f, uint32_t value);

// Bytes of one plane row: whole 16-bit words.
inline int64_t IFF_plane_row_bytes(int64_t width) { return (width + 15) / 16 * 2; }

// ByteRun1 coding of one plane row into out (room for IFF_byterun1_longest(n) bytes); the bytes
// written. A literal byte before a run costs two, so the coding can grow by a third.
int64_t IFF_byterun1_encode(const uint8_t* row, int64_t n, uint8_t* out);
inline int64_t IFF_byterun1_longest(int64_t n) { return n + n / 2 + 2; }
// Chunky to planar: pixels of one byte (bits planes) into planes plane rows of stride bytes each.
void IFF_bytes_to_planes(const uint8_t* pixels, int64_t width, int32_t planes, uint8_t* out, int64_t stride);
// Red, green, blue pixels into 24 plane rows (red bit b in plane b, green in 8 + b, blue in 16 + b).
void IFF_rgb_to_planes24(const uint8_t* rgb, int64_t width, uint8_t* out, int64_t stride);

int32_t IFF_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t IFF_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t IFF_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t IFF_page_count(IO_context* io, void* controls, uint32_t* count, fltrm_file_state** state);
int32_t IFF_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
int32_t IFF_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
