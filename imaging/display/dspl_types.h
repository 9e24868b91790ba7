// The records the display layer's manager, stages and device output share.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdspl.h>

#include <cstdint>

#include "platform/gdi/gdi.h"

namespace platform::fs {
class section;
}

// A page-file section holding a display buffer's pixels (or an oriented copy of them).
using OS_section = platform::fs::section;

// For each direction, horizontal first: minimum, maximum (the largest position), position, page,
// line.
struct PXDsplScrollAxis {
    int64_t minimum, maximum, position, page, line;
};
struct PXDsplScroll {
    PXDsplScrollAxis horizontal, vertical;
};

// A display group's record, stored whole as item 0 of the group (a trivially copyable block).
// The member initialisers are those of a bare working record; a group's own defaults are set by
// ORb_dspl_grp_defaults_set.
struct PXDsplGroup {
    PXDsplRect image_rect{0, 0, 0, 0};
    PXDsplRect device_rect{0, 0, 0, 0};
    PXDsplRect clip_rect{0, 0, 0, 0};
    uint32_t fit_mode = 0;
    uint32_t alignment = 0x11;
    uint32_t ignore_aspect = 0;
    uint32_t zoom_mode = 0;
    uint32_t scroll_options = 0;  // horizontal byte, then vertical byte
    int32_t orientation = 1;
    int32_t aspect_num = 1, aspect_den = 1;
    int32_t zoom_h_num = 1, zoom_h_den = 1;
    int32_t zoom_v_num = 1, zoom_v_den = 1;
    uint32_t dithering = 0;
    int32_t palette_mode = 0;
    win::HPALETTE palette = nullptr;
    int32_t antialias = 0;
    int32_t antialias_value1 = 0;
    int32_t antialias_value2 = 0;
    int32_t transparency = 0;
    uint8_t transparent_color[3] = {0, 0, 0};
    HIORRA overlay_image = nullptr;
    uint8_t overlay_key_color[3] = {0, 0, 0};
    PXDsplRect overlay_rect{0, 0, 0, 0};
    int64_t overlay_offset[2] = {0, 0};
    int32_t background_mode = 0;
    win::HBITMAP background_pattern = nullptr;
    uint8_t background_color[3] = {255, 255, 255};  // blue, green, red
    uint8_t foreground_color[3] = {0, 0, 0};
    uint32_t map_mode = 1;
    PXDsplMapping viewport{0, 0, 1, 1};
    PXDsplMapping window{0, 0, 1, 1};
    uint32_t rop = win::SRCCOPY;
    uint32_t ppm_correct = 0;
    uint64_t channel_visibility = ~uint64_t{0};
    uint32_t channel_count = 0;
    int32_t direct_draw = 0;
    uint64_t vector_options = 0;
};

// The display buffer: one block under a memory tag of its own, the header followed by the extra
// data and the palette (entries blue, green, red and a fourth byte).
struct PXDsplBuffer {
    int32_t size;
    uint32_t memory_tag;
    int16_t stage_code;
    uint16_t bits_per_pixel;
    int32_t width;
    int32_t rows;
    uint8_t reserved0;
    int32_t reserved[4];
    uint8_t reserved1;
    int32_t palette_entries;
    OS_section* section;
    int32_t pixel_size;
    uint8_t* pixels;  // bottom-up rows of the row stride
    char* mutex_name;
    uint32_t signature;
    int32_t extra_length;
};

constexpr uint32_t kDsplBufferSignature = 0x534C3C3E;

// The working palette of one draw (entries blue, green, red, 0; already through the display LUTs),
// how many entries are built, and the quantisation tables of a fixed output palette: red, green
// and blue base levels, then their fractions.
struct PXDsplStageWork {
    uint8_t palette[256 * 4];
    int32_t count;
    const int16_t* quant[6];
};

// The stage state of one draw, one layout for every stage.
struct PXDsplStageState {
    uint8_t palette[256 * 4];  // output palette
    uint8_t background[4];     // blue, green, red, 0: the colour under transparent pixels
    int32_t palette_count;
    int32_t depth;
    uint8_t lut_red[256];
    uint8_t lut_green[256];
    uint8_t lut_blue[256];
    uint32_t flags;
    int32_t stage_id;
    uint32_t memory_tag;
    PXDsplStageWork* work;
    uint64_t grey_lut_size;
    uint8_t* grey_lut;
};

// State flags: the low byte holds the output depth the dithering word asked for.
constexpr uint32_t kDsplFlagModeField = 0x700;    // 1-bit modes 0x100 grey, 0x200 black, 0x300 white
constexpr uint32_t kDsplFlagAreaAverage = 0x400;  // value of the mode field
constexpr uint32_t kDsplFlagSingleRow = 0x800;
constexpr uint32_t kDsplFlagFixedPalette = 0x1000;
constexpr uint32_t kDsplFlagCube = 0x8000;
constexpr uint32_t kDsplFlagIdentityLUT = 0x10000;
constexpr uint32_t kDsplFlagInterpolate = 0x100000;
constexpr uint32_t kDsplFlagInterpolateField = 0xF00000;

// The cache key is everything up to and including the stage code.
struct PXDsplScaleRecord {
    uint32_t destination_width;
    uint32_t destination_height;
    uint32_t source_width;
    uint32_t source_height;
    int32_t reserved;
    int32_t stage_code;
    uint32_t memory_tag;
    void* maps[5];  // x, y, inverse x, inverse y (standard stage), inverse x (run-ends stage)
    void* stage_tables;
};

// Bytes of one bottom-up row padded to 32-bit words; depths 9 to 15 are stored as 16 bits.
inline int64_t dspl_row_stride_get(int64_t width, int64_t bits) {
    const int64_t b = bits >= 9 && bits <= 15 ? 16 : bits;
    return ((width * b + 31) & ~int64_t{31}) / 8;
}

// Bytes of a pixel area (stride x rows) in checked 64-bit arithmetic; -1 when a side is negative
// or the product overflows.
inline int64_t dspl_pixel_bytes_get(int64_t width, int64_t rows, int64_t bits) {
    if (width < 0 || rows < 0 || width > INT32_MAX) return -1;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(dspl_row_stride_get(width, bits), rows, &bytes)) return -1;
    return bytes;
}
static_assert(sizeof(PXDsplScrollRecord) == sizeof(PXDsplScroll), "one scroll record layout");
