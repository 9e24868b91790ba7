// What the Scitex CT filter's files share: the control block, the parsed header, the offsets and
// sizes of the header's fields, and the filter entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;

// The header is two 1024-byte halves of fixed fields; the image lines start right after it.
constexpr int64_t SCT_HEADER_SIZE = 2048;
constexpr int64_t SCT_NAME_SIZE = 80;
constexpr int64_t SCT_TYPE_OFFSET = 80;
constexpr int64_t SCT_PARAMS_OFFSET = 1024;
// Offsets inside the second half, from SCT_PARAMS_OFFSET.
constexpr size_t SCT_UNITS_AT = 0;
constexpr size_t SCT_SEPARATIONS_AT = 1;
constexpr size_t SCT_MASK_AT = 2;
constexpr size_t SCT_HEIGHT_UNITS_AT = 4;
constexpr size_t SCT_WIDTH_UNITS_AT = 18;
constexpr size_t SCT_LINES_AT = 32;
constexpr size_t SCT_PIXELS_AT = 44;
constexpr size_t SCT_SCAN_AT = 56;
constexpr size_t SCT_PARAMS_READ = 57;
constexpr size_t SCT_UNITS_TEXT_SIZE = 14;
constexpr size_t SCT_COUNT_TEXT_SIZE = 12;
constexpr char SCT_FILE_TYPE[] = "CT";
constexpr char SCT_DEFAULT_NAME[] = "NONAME.sct";

// Separations: mask bits 0 to 3 are cyan, magenta, yellow and black.
constexpr int32_t SCT_SEPARATIONS_MAX = 4;
constexpr uint16_t SCT_MASK_CMYK = 0x000F;
// Scan direction bits: lines bottom-up, pixels right to left.
constexpr uint8_t SCT_SCAN_BOTTOM_UP = 1;
constexpr uint8_t SCT_SCAN_RIGHT_TO_LEFT = 2;

// The colour space whose level picks the read's output: level 2 CMYK, any other RGB.
constexpr int32_t SCT_LEVEL_COLORSPACE = 7;
constexpr int32_t SCT_LEVEL_CMYK = 2;

// Raster bytes one stored byte stands for at most (one separation read into four channels).
constexpr int64_t SCT_RASTER_BYTES_PER_STREAM_BYTE = 4;

// The Scitex filter's control block; header read and read fill it from the file, the writer takes
// the physical sizes, the scan direction and the units from it.
struct SctControlBlock {
    double height_in_units;     // HEIGHT_IN_UNITS
    double width_in_units;      // WIDTH_IN_UNITS
    uint16_t file_type;         // FILE_TYPE: the two type bytes as read
    uint8_t scan_direction;     // SCAN_DIRECTION
    uint8_t units_measurement;  // UNITS_MEASUREMENT
    uint8_t reserved[4];
};
static_assert(sizeof(SctControlBlock) == 24);

const SctControlBlock& SCT_control_defaults();

// What the header parse learns.
struct SctHeader {
    SctControlBlock fields;
    int32_t separations;
    uint16_t mask;
    int64_t lines, pixels;
    bool cmyk;  // the output the colour-space level asks for
};

int32_t SCITEX_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t SCT_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t SCT_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t SCT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t SCT_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t SCT_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                  fltrm_file_state* state);

// A physical size in the header's 14-character form (sign, point, eight digits, exponent), its
// mantissa between 0.1 and 1; false when the value has no such form (not finite, or an exponent
// beyond two digits).
bool SCT_units_text(double value, char out[SCT_UNITS_TEXT_SIZE]);
