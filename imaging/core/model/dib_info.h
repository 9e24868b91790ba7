// Flat functions through which format filters, load and save callbacks, components and the
// exported API create, inspect and describe DIBs and DIB information records without touching
// the classes. Status results: 0, or the code of the error recorded on the calling thread's stack.
#pragma once

#include <cstdint>

#include "px_dib.h"
#include "px_palette.h"
#include "runtime/px_optional.h"

class PXExtraChannelInfo;

int32_t DIB_info_create(PXDIB** out, int64_t width, int64_t height, int32_t colorspace, int64_t channels,
                        const int64_t* depths);
int32_t DIB_info_create_equal_channels(PXDIB** out, int64_t width, int64_t height, int32_t colorspace, int64_t channels,
                                       int64_t depth);
int32_t DIB_info_create_from_YTDIB(PXDIB** out, const YTDIB* header);
PX_OPTIONAL int32_t DIB_info_create_cnvt_res(PXDIB** out, int64_t width, int64_t height, int32_t bit_count,
                                             int32_t compression, const PXResolution* resolution);
int32_t DIB_info_copy(const PXDIB* dib, PXDIB** out);
PX_OPTIONAL int32_t DIB_info_delete(PXDIB* dib);

PX_OPTIONAL int64_t DIB_width_get(const PXDIB* dib);
PX_OPTIONAL int64_t DIB_height_get(const PXDIB* dib);
PX_OPTIONAL int64_t DIB_bit_depth_get(const PXDIB* dib);
int64_t DIB_bits_per_channel_get(const PXDIB* dib);
// Raises -1 "Unsupported depth specified." above 32.
PX_OPTIONAL int64_t DIB_bits_per_channel_calc(int64_t depth);
PX_OPTIONAL int32_t DIB_colorspace_get(const PXDIB* dib);
int64_t DIB_channel_count_get(const PXDIB* dib);
int64_t DIB_channel_depth_get(const PXDIB* dib, int64_t index);
int32_t DIB_channel_depths_get(const PXDIB* dib, int64_t n, int64_t* destination);
PX_OPTIONAL const int64_t* DIB_channel_depths_ref_get(const PXDIB* dib);
int32_t DIB_is_signed_get(const PXDIB* dib, int32_t* out);
int32_t DIB_is_signed_set(PXDIB* dib, int32_t value);
void DIB_resolution_get(const PXDIB* dib, PXResolution* resolution);
void DIB_resolution_set(PXDIB* dib, const PXResolution* resolution);
int64_t DIB_resolution_x_get(const PXDIB* dib);
int64_t DIB_resolution_y_get(const PXDIB* dib);
int32_t iPX_util_resolution_units_convert(PXResolution* resolution, int32_t unit);
void* DIB_image_row_pointer_get(PXDIB* dib, int64_t row);
void DIB_flush(PXDIB* dib, int64_t row);

int32_t DIB_extra_channel_info_update_from(PXDIB* dib, PXExtraChannelInfo* const* descriptors, int64_t count);
int32_t DIB_extra_channel_info_pointer_get(const PXDIB* dib, PXExtraChannelInfo*** out);
int64_t DIB_extra_channel_info_count_get(const PXDIB* dib);
int32_t DIB_extra_channel_info_entry_update_from(PXDIB* dib, int64_t index, const PXExtraChannelInfo* descriptor);
int32_t DIB_extra_channel_info_entry_copy_get(const PXDIB* dib, int64_t index, PXExtraChannelInfo** out);

PX_OPTIONAL PXRGBQuad* DIB_palette_pointer_get(const PXDIB* dib);
int64_t DIB_palette_entries_get(const PXDIB* dib);
PX_OPTIONAL int64_t DIB_palette_size_get(const PXDIB* dib);
PX_OPTIONAL int32_t DIB_palette_alloc(PXDIB* dib);
int64_t DIB_palette_entries_calc(int64_t depth);
int64_t DIB_palette_size_calc(int64_t depth);
int32_t DIB_palette_is_gray_scale(const PXDIB* dib, const PXRGBQuad* entries);
int32_t DIB_palette_is_inverted_gray_scale(const PXDIB* dib, const PXRGBQuad* entries);
int32_t DIB_palette_is_gray_ramp(const PXDIB* dib, const PXRGBQuad* entries);
int32_t DIB_palette_is_inverted_gray_ramp(const PXDIB* dib, const PXRGBQuad* entries);

PX_OPTIONAL int64_t DIBStd_raster_size_get(const PXDIB* dib);
int64_t DIBStd_image_size_get(const PXDIB* dib);
int64_t DIBStd_raster_size_calc_simple(int64_t width, int64_t channels, int64_t depth);
int64_t DIBStd_raster_size_calc(int64_t width, int64_t channels, const int64_t* depths);
PX_OPTIONAL int64_t DIB1bit_packed_raster_size_get(const PXDIB* dib);
int64_t DIB1bit_packed_raster_size_calc(int64_t width);

int64_t DIB_old_core_bpp_to_channel_count(int64_t bits);
int64_t DIB_old_core_bpp_to_channel_depth(int64_t bits);
int32_t DIB_old_core_compression_get(const PXDIB* dib);
int32_t DIB_old_core_compatible_YT_DIB_init(const PXDIB* dib, YTDIB* header);

void YTDIB_header_init(YTDIB* header, int32_t width, int32_t height, int32_t bit_count, int32_t compression, int32_t x,
                       int32_t y);
int32_t YTDIB_width_get(const YTDIB* header);
int32_t YTDIB_height_get(const YTDIB* header);
void YTDIB_compression_set(YTDIB* header, int32_t value);
int64_t YTDIB_channel_count_get(const YTDIB* header);
int64_t YTDIB_channel_depth_get(const YTDIB* header);
int32_t YTDIB_colorspace_get(const YTDIB* header);
int64_t YTDIB_size_get(const YTDIB* header);
int64_t YTDIB_row_size_calc(const YTDIB* header);
