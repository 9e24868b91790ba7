// What the EPS reader, writer and descriptor share: the DOS EPS binary header, the control block.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

constexpr uint8_t EPS_DOS_MAGIC[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr int64_t EPS_DOS_HEADER_SIZE = 32;  // as this filter writes it
constexpr int64_t EPS_DOS_FIELDS_SIZE = 30;  // the fields, the checksum included

// The DOS EPS binary header's fields (little-endian).
struct EpsDosHeader {
    uint32_t ps_offset, ps_length;
    uint32_t wmf_offset, wmf_length;
    uint32_t tiff_offset, tiff_length;
    uint16_t checksum;
};

// Page values are thousandths of an inch.
struct EpsMargins {
    int64_t left, top, right, bottom;
};

struct EpsControlBlock {
    int32_t save_preview;    // SAVE_PREVIEW: the binary header and a TIFF preview
    uint32_t start;          // START: where the writer began
    int32_t fitting_method;  // FITTING_METHOD: 1 within the margins, 2 the image's resolution, 3 X_DPI/Y_DPI
    int32_t pixel_to_pixel;  // PIXEL_TO_PIXEL: kept and reported
    int64_t page_width;      // PAGE_WIDTH
    int64_t page_height;     // PAGE_HEIGHT
    EpsMargins margins;      // MARGINS
    uint32_t x_dpi;          // X_DPI
    uint32_t y_dpi;          // Y_DPI
    int32_t text_encoding;   // TEXT_ENCODING: 1 binary, 2 ASCII85, 3 hexadecimal
};
static_assert(sizeof(EpsControlBlock) == 80);

constexpr int32_t EPS_BINARY = 1;
constexpr int32_t EPS_ASCII85 = 2;
constexpr int32_t EPS_HEX = 3;

// Reads the binary header at the stream's start; the error count (-2052 when short, -2061 when
// an offset or length reaches past the end of the file).
int32_t EPS_dos_header_read(IO_context* io, EpsDosHeader* h);

int32_t EPS_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t EPS_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t EPS_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t EPS_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
int32_t EPS_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
