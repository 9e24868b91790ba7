// The records the display layer's manager, stages and device output share.
#pragma once

#include <pxcore/pxdefs.h>

#include <cstdint>

#include "platform/gdi/gdi.h"

namespace platform::fs {
class section;
}

// A page-file section holding a display buffer's pixels (or an oriented copy of them).
using OS_section = platform::fs::section;

// {x, y, width, height}; empty when the width or the height is not positive.
struct PXDsplRect {
    int64_t x, y, width, height;
};

// One side of a device context's mapping: {origin x, origin y, extent x, extent y}.
struct PXDsplMapping {
    int64_t origin_x, origin_y, extent_x, extent_y;
};

// For each direction, horizontal first: minimum, maximum (the largest position), position, page,
// line.
struct PXDsplScrollAxis {
    int64_t minimum, maximum, position, page, line;
};
struct PXDsplScroll {
    PXDsplScrollAxis horizontal, vertical;
};

// What the device output reads of a display group's record: orientation, palette handling, the
// raster operation, transparency and background, the clip rectangle and the scroll options.
struct PXDsplGroup {
    int32_t orientation = 1;
    int32_t palette_mode = 0;
    win::HPALETTE palette = nullptr;
    uint32_t rop = win::SRCCOPY;
    int32_t transparency = 0;
    int32_t background_mode = 0;
    win::HBITMAP background_pattern = nullptr;
    uint8_t background_color[3] = {255, 255, 255};  // blue, green, red
    uint8_t foreground_color[3] = {0, 0, 0};
    int32_t direct_draw = 0;
    uint32_t scroll_options = 0;  // horizontal byte, then vertical byte
    PXDsplRect clip_rect{0, 0, 0, 0};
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

// The stage state of one draw; the stages own the rest of its fields.
struct PXDsplStageState {
    uint8_t palette[256 * 4];
    int32_t palette_count;
    int32_t depth;
    int16_t stage_id;
    uint32_t memory_tag;
};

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
