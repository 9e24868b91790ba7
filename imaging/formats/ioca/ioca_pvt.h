// What the IBM print-stream family shares: the control block of the IOCA, MO:DCA and AFP filters,
// the structured-field and self-defining-field codes, the image record one parse fills, and the
// steps the readers and writers have in common (one parser, one page description, one decoder
// dispatch).
#pragma once

#include <pxcore/pxdib.h>

#include <cstdint>

#include "io/fltrm.h"
#include "io/io_context.h"
#include "ioca_calls.h"
#include "runtime/kr_memm.h"

class PXDIB;

// One block for the three filters.
struct IocaControlBlock {
    int32_t codec;         // the writer's working field: the CCITT codec code of the save
    int32_t stitch_tiles;  // STITCH_TILES: a tiled image is reported whole, as one tile
};
static_assert(sizeof(IocaControlBlock) == 8);

// ---- structured fields ----------------------------------------------------------------------------

constexpr int32_t ICA_INTRODUCER = 8;       // length (2), identifier (3), flags (1), sequence (2)
constexpr uint8_t ICA_AFP_CARRIAGE = 0x5A;  // the byte before every structured field of an AFP file

// Three-byte identifiers as one number.
constexpr uint32_t ica_sf(uint8_t a, uint8_t b, uint8_t c) { return (uint32_t{a} << 16) | (uint32_t{b} << 8) | c; }
constexpr uint32_t SF_BEGIN_DOCUMENT = ica_sf(0xD3, 0xA8, 0xA8);
constexpr uint32_t SF_END_DOCUMENT = ica_sf(0xD3, 0xA9, 0xA8);
constexpr uint32_t SF_BEGIN_OVERLAY = ica_sf(0xD3, 0xA8, 0xDF);
constexpr uint32_t SF_BEGIN_PAGE_SEGMENT = ica_sf(0xD3, 0xA8, 0x5F);
constexpr uint32_t SF_IMAGE_DATA_DESCRIPTOR = ica_sf(0xD3, 0xA6, 0xFB);
constexpr uint32_t SF_BEGIN_IMAGE_OBJECT = ica_sf(0xD3, 0xA8, 0xFB);
constexpr uint32_t SF_END_IMAGE_OBJECT = ica_sf(0xD3, 0xA9, 0xFB);
constexpr uint32_t SF_IMAGE_PICTURE_DATA = ica_sf(0xD3, 0xEE, 0xFB);
constexpr uint32_t SF_TIFF_PICTURE_DATA = ica_sf(0xD3, 0xEE, 0x92);

// Detection reads through a block buffer of this size.
constexpr uint32_t ICA_DETECT_BUFFER = 30720;

// ---- self-defining fields of an IOCA segment --------------------------------------------------------

constexpr uint8_t SDF_LONG = 0xFE;  // X'FE', a code byte and a two-byte length follow
constexpr uint8_t SDF_BEGIN_SEGMENT = 0x70;
constexpr uint8_t SDF_IMAGE_DATA = 0x92;  // long form
constexpr uint8_t SDF_IMAGE_SIZE = 0x94;
constexpr uint8_t SDF_IMAGE_ENCODING = 0x95;
constexpr uint8_t SDF_IDE_SIZE = 0x96;
constexpr uint8_t SDF_IDE_STRUCTURE = 0x9B;
constexpr uint8_t SDF_TILE_POSITION = 0x9D;  // tile layout: size, grid, order
constexpr uint8_t SDF_TILE_DIRECTORY = 0x9E;
constexpr uint8_t SDF_TILE_DATA = 0xCF;  // long form

// Compression identifiers of the Image Encoding parameter, and the two solid-tile codes a tile
// directory sets.
constexpr uint8_t ICA_MMR = 0x01;
constexpr uint8_t ICA_NONE = 0x03;
constexpr uint8_t ICA_RL4 = 0x06;
constexpr uint8_t ICA_ABIC = 0x08;
constexpr uint8_t ICA_ABIC_CONCATENATED = 0x0A;
constexpr uint8_t ICA_0B = 0x0B;
constexpr uint8_t ICA_MH = 0x80;
constexpr uint8_t ICA_MR = 0x81;
constexpr uint8_t ICA_G4 = 0x82;
constexpr uint8_t ICA_JPEG = 0x83;
constexpr uint8_t ICA_SOLID_ONES = 100;
constexpr uint8_t ICA_SOLID_ZEROS = 101;

// The legacy DIB code of a page kept as run-ends rows.
constexpr int32_t ICA_DIB_RUNENDS = 500;

// Work buffer lent to the CCITT decoders.
constexpr int32_t ICA_WORK_BUFFER = 65534;

// ---- the image record ---------------------------------------------------------------------------------

struct IOCA_INFO {
    int16_t mode = 0;  // 0 a bare segment, 1 structured fields
    bool afp = false;  // every structured field after a carriage-control byte
    // Image Data Descriptor (kept, not used for the image).
    uint8_t idd_unit = 0;
    uint16_t idd_xres = 0, idd_yres = 0, idd_width = 0, idd_height = 0;
    // Image Size.
    uint8_t unit = 0;
    uint16_t xres = 0, yres = 0, width = 0, height = 0;
    // Image Encoding.
    uint8_t compression = 0, algorithm = 0, bit_order = 0;
    uint8_t ide_structure[8] = {};
    PXResolution resolution{0, 1, 0, 1, 1};
    int16_t fill_order = 1;
    int16_t bits = 1;
    // Where decoding starts: the Image Data field's length, and (structured fields) the bytes left in
    // the Image Picture Data field after that field's header.
    uint16_t data_length = 0;
    uint16_t field_left = 0;
    bool data_found = false;  // the parse reached image data (an Image Data field or the wanted tile)
    // Tiles.
    uint16_t wanted_tile = 0, mapped_tile = 0;
    bool tiled = false;
    uint8_t dir_entry = 0;
    uint16_t tile_id[2] = {0, 0};
    uint8_t tile_compression = 0, tile_kind = 0;
    uint16_t tile_width = 0, tile_height = 0, tiles_across = 0, tiles_down = 0;
    // A TIFF file inside a D3EE92 field (0: none).
    int64_t tiff_position = 0;
};

// ---- the shared steps ---------------------------------------------------------------------------------

// Fills info from the stream at its position for page (from 1) and tile (from 1; 0 as 1). In reads
// tile_compression starts at 100. The "ICA" metadata group is reported. 0 when the parse reached the
// image data; otherwise the error count (a failure recorded). The stream is left where decoding
// starts.
int32_t IOCA_segment_parse(IO_context* io, KR_memm_tag tag, IOCA_INFO* info, int32_t page, int32_t tile, bool afp,
                           bool reading);

// The page description of a parsed image (stitched: the whole tile grid); null with the error recorded.
PXDIB* IOCA_DIB_info_create(const IOCA_INFO& info, bool stitched);
// The compression a header read reports for an identifier.
int32_t IOCA_fltr_compression(uint8_t identifier);

// Decodes the image the parse found; the stream at its image data. The error count.
int32_t IOCA_image_decode(IO_context* io, KR_memm_tag tag, IOCA_INFO* info, const PXDIB* dib);

// The number of Begin Image Object fields from the stream's start (at least 1), afp: each field
// after a carriage-control byte.
uint32_t MODCA_fields_page_count(IO_context* io, bool afp);

// ---- filter entries -----------------------------------------------------------------------------------

int32_t IOCA_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t MODCA_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t AFP_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t MODCA_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t AFP_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t IOCA_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                         fltrm_file_state* state);
int32_t AFP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t AFP_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t IOCA_tile_count(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                        fltrm_file_state* state);
int32_t AFP_tile_count(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                       fltrm_file_state* state);
int32_t IOCA_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                   fltrm_file_state* state);
int32_t MODCA_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                    fltrm_file_state* state);
