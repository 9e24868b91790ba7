// What the scaling stages share: tile geometry, the fit of a buffer to the band budget, the
// standard stage's row routines, the transparency mask builders and the row scaler.
#pragma once

#include <pxcore/pxsettings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dspl_palettes.h"
#include "dspl_source.h"
#include "dspl_types.h"

// The width stays; the rows shrink to budget / stride when a budget (not -1) is below stride x rows.
void dspl_buffer_rows_fit(int64_t width, int64_t rows, int64_t bits, int64_t budget, int64_t* out_width,
                          int64_t* out_rows);

// The largest map or work area a stage allocates: a destination past 2^29 columns or rows is
// refused with -1000 instead of being mapped.
constexpr uint64_t kDsplMaxMapBytes = uint64_t{1} << 31;

// The maps of a scale record as their entries.
inline const uint32_t* dspl_x_map(const PXDsplScaleRecord* s) { return static_cast<const uint32_t*>(s->maps[0]); }
inline const uint32_t* dspl_y_map(const PXDsplScaleRecord* s) { return static_cast<const uint32_t*>(s->maps[1]); }

// A tile's place in the destination: its bottom row counted from the bottom of the destination
// rectangle, and the image row (from the bottom of the whole image) a source row counted from the
// bottom of the image rectangle lands on.
struct PXDsplTileRows {
    int64_t first;      // destination row of tile row 0
    int64_t image_low;  // image row from the bottom of source row 0
};
PXDsplTileRows dspl_tile_rows(HIORRA image, const PXDsplRect& image_rect, const PXDsplRect& tile,
                              int64_t destination_height);

// The tile lies inside the scale record's destination and inside the buffer; false otherwise.
bool dspl_tile_fits(const PXDsplRect* tile, const PXDsplScaleRecord* scale, const PXDsplBuffer* buffer);

// Calls the status callback (when given) with (data, row, total); false, with -2113 recorded, when
// it answers 0.
bool dspl_status_continue(PX_status_callback callback, void* data, int64_t row, int64_t total);

// The bytes of a pixel at dither value d in an output row of that depth (1, 4, 8 or 24); the 8-bit
// fixed palette is the cube when cube is set.
void dspl_pixel_put(uint8_t* row, int64_t x, int32_t depth, bool cube, const uint8_t* bgr, uint16_t d);
// The threshold of a pixel: matrix row (bottom-up destination row) mod 16, column (destination x)
// mod 16.
inline uint16_t dspl_dither_value(int64_t row, int64_t column) { return kDsplDitherMatrix[row & 15][column & 15]; }

// The group's display LUTs into the state; false (and identity tables) when the group has none.
bool dspl_stage_luts_read(HIORRA image, int32_t group_id, PXDsplStageState* state);

// A copy of the group's grey LUT (item 6) into the state, under its memory tag; -1000 recorded when
// it cannot be had.
int64_t dspl_stage_grey_lut_read(HIORRA image, int32_t group_id, PXDsplStageState* state);

// The x and y maps of a record that has no memory tag yet (no inverse maps); -1000 recorded for
// maps past kDsplMaxMapBytes.
int64_t dspl_point_maps_create(PXDsplScaleRecord* scale);

// The standard stage's output buffer, except that an image without pixels records -1000 and gives
// no buffer.
int64_t dspl_buffer_create_or_depleted(HIORRA image, int64_t width, int64_t rows, int64_t budget,
                                       PXDsplStageState* state, PXDsplBuffer** out);

// The image rectangle is the record's source and lies inside the image.
bool dspl_image_rect_fits(HIORRA image, const PXDsplRect& r, const PXDsplScaleRecord* scale);

// The fixed output palette of that depth (2, 16, 256 entries, or the 216-entry cube) with its
// quantisation tables.
void dspl_fixed_output_set(PXDsplStageState* state, int32_t depth, bool cube);

// ---- standard stage -----------------------------------------------------------------------------

int64_t std_scale_rows_area_average(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                                    PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback,
                                    void* data);

// ---- transparency masks -------------------------------------------------------------------------

int64_t std_mask_rows_4bit(const uint8_t* key, HIORRA image, const PXDsplRect* tile, const uint32_t* x_map,
                           const uint32_t* y_map, int64_t destination_height, const PXDsplRect* image_rect,
                           PXDsplBuffer* mask);
int64_t std_mask_rows_8bit(const uint8_t* key, HIORRA image, const PXDsplRect* tile, const uint32_t* x_map,
                           const uint32_t* y_map, int64_t destination_height, const PXDsplRect* image_rect,
                           PXDsplBuffer* mask);
int64_t std_mask_rows_24bit(const uint8_t* key, HIORRA image, const PXDsplRect* tile, const uint32_t* x_map,
                            const uint32_t* y_map, int64_t destination_height, const PXDsplRect* image_rect,
                            PXDsplBuffer* mask);
int64_t dspl_mask_from_buffer_1bit(PXDsplBuffer* mask, const uint8_t* key, PXDsplBuffer* rendered);
int64_t dspl_mask_from_buffer_4bit(PXDsplBuffer* mask, const uint8_t* key, PXDsplBuffer* rendered);

inline void dspl_bit_set(uint8_t* row, int64_t x, bool on) {
    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = on ? static_cast<uint8_t>(row[x >> 3] | bit) : static_cast<uint8_t>(row[x >> 3] & ~bit);
}

// Point-sampled mask rows; `transparent` answers for one sampled pixel of a source row.
template <class Test>
void dspl_mask_rows(HIORRA image, const PXDsplRect* tile, const uint32_t* x_map, const uint32_t* y_map,
                    int64_t destination_height, const PXDsplRect* image_rect, PXDsplBuffer* mask,
                    PXDsplRowConverter* converter, Test transparent) {
    if (!tile || !mask || !mask->pixels || !x_map || !y_map || !image_rect) return;
    const int64_t rows = std::min<int64_t>(tile->height, mask->rows);
    const int64_t width = std::min<int64_t>(tile->width, mask->width);
    const PXDsplTileRows t = dspl_tile_rows(image, *image_rect, *tile, destination_height);
    const int64_t stride = dspl_row_stride_get(mask->width, 1);
    int64_t previous = -1;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t sy = y_map[t.first + r];
        uint8_t* out = mask->pixels + r * stride;
        if (r > 0 && sy == previous) {
            std::memcpy(out, out - stride, static_cast<size_t>(stride));
            continue;
        }
        previous = sy;
        std::memset(out, 0, static_cast<size_t>(stride));
        const uint8_t* src = ORb_dspl_row_get(image, t.image_low + sy, converter);
        if (!src) continue;
        for (int64_t j = 0; j < width; ++j) dspl_bit_set(out, j, transparent(src, image_rect->x + x_map[tile->x + j]));
    }
}

// ---- row scaler ---------------------------------------------------------------------------------

int64_t dspl_rows_interpolate(HIORRA image, PXDsplBuffer* buffer, const PXDsplRect* tile, const uint32_t* y_map,
                              const PXDsplScaleRecord* scale, const PXDsplGroup* group, const PXDsplStageState* state,
                              PX_status_callback callback, void* data, uint8_t* output);
void dspl_row_expand(HIORRA image, int64_t row, uint8_t* buffer, int64_t size, int64_t depth,
                     const PXDsplStageState* state, PXDsplRowConverter* converter);
