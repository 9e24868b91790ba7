// The device-independent bitmap as the BMP, ICO/CUR, CLP, AVI and WMF filters store it: the BMP
// control block, the parsed bitmap header and its tag and metadata report, the palette, the
// description of a parsed header, and the row writers and their save-side fields. The pixel
// decoders are in dib_decoders.h. The filters' own entries stay in their families.
#pragma once

#include <cstdint>
#include <vector>

#include <pxcore/pxdib.h>

#include "dib_decoders.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "model/platform_dib.h"

class PXDIB;

// Sizes of the bitmap header kinds: OS/2 1.x, the 40-byte information header, OS/2 2.x, and the
// two larger Windows headers that carry masks and colour space.
constexpr uint32_t BMP_HEADER_OS2_1 = 12;
constexpr uint32_t BMP_HEADER_INFO = 40;
constexpr uint32_t BMP_HEADER_OS2_2 = 64;
constexpr uint32_t BMP_HEADER_V4 = 108;
constexpr uint32_t BMP_HEADER_V5 = 124;
static_assert(BMP_HEADER_INFO == PX_BITMAP_INFO_HEADER_SIZE);

// The BMP filter's control block: five 32-bit values in this order (the clipboard and WMF
// filters' bitmaps are read and written with its defaults).
struct BmpControlBlock {
    int32_t upside_down;        // UPSIDE_DOWN: rows top-down (reader: set for a top-down file)
    int32_t type;               // TYPE: header written, 0 OS/2 1.x, 1 Windows, 2 OS/2 2.x
    uint32_t compression;       // COMPRESSION: 0 or 3 plain rows, 1 RLE8, 2 RLE4
    int32_t b16_gray_scanner;   // B16_GRAY_SCANNER
    int32_t b16_gray_scantype;  // B16_GRAY_SCANTYPE
};
static_assert(sizeof(BmpControlBlock) == 20);

const BmpControlBlock& BMP_control_defaults();

// Compression 6: bit fields with an alpha mask, the four masks after a 40-byte header.
constexpr uint32_t BMP_COMPRESSION_ALPHA_FIELDS = 6;
// Whether a compression code gives pixels by bit-field masks (3, or 6 with alpha).
constexpr bool BMP_bit_fields(uint32_t compression) {
    return compression == 3 || compression == BMP_COMPRESSION_ALPHA_FIELDS;
}

// The refusal of 32-bit bit fields that give a colour no bits (-511).
constexpr const char* BMP_MASK_EMPTY_32 =
    "A 32-bit bitmap whose bit-field mask for red, green or blue is empty is not read";

// Header kinds.
constexpr int32_t BMP_KIND_OS2_1 = 0;
constexpr int32_t BMP_KIND_WINDOWS = 1;
constexpr int32_t BMP_KIND_OS2_2 = 2;

// Everything the parse of one bitmap learns.
struct BmpHeader {
    uint16_t file_type;
    uint32_t file_size;
    uint16_t reserved1, reserved2;
    int64_t data_offset;  // absolute stream position of the pixel data; 0 for a bare bitmap
    int32_t kind;
    uint32_t header_size;
    int32_t width;
    int32_t height;  // made positive; top_down tells the order
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t image_size;
    int32_t x_pels_per_meter, y_pels_per_meter;
    uint32_t colors_used, colors_important;
    // 108- and 124-byte headers.
    uint32_t masks[4];  // red, green, blue, alpha
    uint32_t colorspace_type;
    uint32_t endpoints[9];
    uint32_t gamma[3];
    // OS/2 2.x header.
    uint16_t units, reserved, recording, rendering;
    uint32_t size1, size2, color_encoding, identifier;

    int64_t start;  // stream position where this bitmap began
    bool top_down;
    uint32_t mask16[4];  // red, green, blue and alpha masks of 16-bit pixels (alpha 0: none)
    PXRGBQuad palette[256];
    int32_t palette_entries;
};

// ---- shared reporting ----------------------------------------------------------------------------------

// A metadata group of the format (kind 1 open, 3 close) and one item of 16 or 32 bits, also
// reported as a tag when tag is not 0 and a load tag callback is installed.
void BMP_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind);
void BMP_report(IO_context* io, const char* owner, const char* name, int32_t number, int32_t bits, uint32_t value,
                int32_t read_only, bool tag);
// Tags 100 to 109 and the items "Size" to "CLRImportant" of a 40-byte information header.
// The 40 bytes of a bitmap information header (the core's one decoder, model/platform_dib.h) into
// h's header fields; big: the bare big-endian form.
void BMP_info_header_take(BmpHeader* h, const uint8_t* bytes, bool big);
void BMP_info_header_report(IO_context* io, const char* owner, const BmpHeader& h);
// A whole info header of h->header_size bytes (12, 40, 64, 108 or 124; bytes from its size field
// on) into h: the 40-byte fields, and the masks, colour space and gamma of the two larger Windows
// headers or the OS/2 2.x fields, as the BMP reader takes them.
void BMP_info_fields_take(BmpHeader* h, const uint8_t* bytes, bool big);

// ---- parsing ----------------------------------------------------------------------------------------------

// Parses the headers of page `page` (from 1) at the buffer's position into h, reporting tags and
// metadata. Leaves the buffer after the palette (and masks). The error count.
int32_t BMP_header_parse(IO_context* io, IOb_buffer* b, BmpControlBlock* controls, int32_t page, BmpHeader* h);
// Reads the bit-field masks that follow a 40-byte information header into h->masks (three, four
// with compression 6; an absent alpha mask is 0).
int32_t BMP_field_masks_read(IOb_buffer* b, BmpHeader* h);
// Reads the palette and, for bit fields, the masks after the information header of h.
int32_t BMP_palette_and_masks_read(IOb_buffer* b, const BmpControlBlock& c, BmpHeader* h);
// Whether a 16-bit Windows bitmap is read as a grey scanner's rows ("B16_GRAY_SCANNER").
bool BMP_grey_scanner_mode(const BmpHeader& h, const BmpControlBlock& c);
// The description of a parsed header (caller deletes it), or null with an error recorded.
PXDIB* BMP_describe(const BmpHeader& h, const BmpControlBlock& controls);

// Raster bytes one stored byte can stand for at most (an RLE run of 255 pixels in two bytes,
// 8 bytes a pixel of the widest page, rounded up): a raster above the shared floor that the stream
// could never fill at this rate is refused before it is allocated (io/io_budget.h).
constexpr int64_t BMP_RASTER_BYTES_PER_STREAM_BYTE = 1024;

// Width of a stored row of bits per pixel, padded to 4 bytes; -1 when it does not fit.
int64_t BMP_file_row_size(int64_t width, int64_t bits);

// The clipboard filter's rules, which the WMF filter's single bitmap follows too: the compressions
// of an image (1, 4, 8 or 24 bits plain, 4 or 8 run-length coded) and the layouts a save converts to.
int32_t CLP_image_codes(const PXDIB* info, int32_t codes[4]);
int32_t CLP_write_conversion(const PXDIB* source, void* params, int32_t compression, PXRasterFormatConverter** out);

// ---- writing ------------------------------------------------------------------------------------------

// The save side of the I/O layer as the writers use it: the image being saved converted through
// a layout callback (the caller deletes the description), and its converted rows, counted from
// the top. 0 on success.
int32_t BMP_save_convert_get(IO_context* io, PXDIB** info, FC_layout_fn layouts, void* params, int32_t compression);
int32_t BMP_save_row_get(IO_context* io, int64_t row, const uint8_t** out);

// Pixels per metre of the image's resolution, rounded; 0 without one (the writers' header fields).
void BMP_resolution_per_metre(const PXDIB* info, int32_t* x, int32_t* y);

// Writes n bytes through a write-mode buffer in pieces it can hold; false on a failed write.
bool BMP_put(IOb_buffer* b, const void* bytes, uint32_t n);

// One save-side field: the save tag, then the metadata item, may replace the computed value.
void BMP_save_field(IO_context* io, const char* owner, uint32_t format, const char* name, int32_t number, int32_t bits,
                    uint32_t* value);

// The layout callbacks.
int32_t BMP_write_conversion(const PXDIB* source, void* params, int32_t compression, PXRasterFormatConverter** out);

// Row encoders: one row of n pixels (one a byte) appended as RLE pairs, without the closing pair.
void BMP_rle8_encode(const uint8_t* row, int64_t n, std::vector<uint8_t>* out);
void BMP_rle4_encode(const uint8_t* row, int64_t n, std::vector<uint8_t>* out);

// The row writers: rows of the converted image (info) through the buffer b in write mode,
// positioned after the palette. The error count.
int32_t BMP_write_rows_plain(IO_context* io, IOb_buffer* b, const BmpControlBlock& c, const PXDIB* info);
int32_t BMP_write_rows_rle(IO_context* io, IOb_buffer* b, const BmpControlBlock& c, const PXDIB* info, int32_t bits);
// Dispatch on the block's COMPRESSION: 0 and 3 plain, 1 RLE8 (8 bits), 2 RLE4 (4 bits), else -2080.
int32_t BMP_write_rows(IO_context* io, IOb_buffer* b, const BmpControlBlock& c, const PXDIB* info);
int32_t BMP_write_rows_runends(IO_context* io, IOb_buffer* b, const PXDIB* info);
