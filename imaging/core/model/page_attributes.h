// The small operations through which the library reaches the fields of a page and of its DIB:
// geometry and colour queries, resolution and orientation, the per-image display attributes and
// grey look-up tables, the reader's format information, the region-of-interest record, run-ends
// rows, DIB exchange between pages and the grey tests.
//
// Unless noted: a null handle records -3380, a handle that is not a live image -3060; status
// results are the calling thread's error count; outputs are optional.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "px_page.h"
#include "runtime/px_optional.h"

struct PXLUT;

// ---- geometry, colour and storage (0 for a missing image) --------------------------------------
int64_t ORb_width_get(HIORRA image);
int64_t ORb_height_get(HIORRA image);
int64_t ORb_bit_depth_get(HIORRA image);
int64_t ORb_bits_per_channel_get(HIORRA image);
int32_t ORb_colorspace_get(HIORRA image);
int64_t ORb_channel_count_get(HIORRA image);
int64_t ORb_channel_depth_get(HIORRA image, int64_t channel);
int32_t iPX_image_channel_depths_get(HIORRA image, int64_t count, int64_t* depths);
PX_OPTIONAL int32_t iPX_image_dimensions_get(HIORRA image, int64_t* width, int64_t* height, int64_t* bits_per_pixel);
int32_t ORb_DIB_is_empty(HIORRA image);
int32_t ORb_DIB_has_alpha(HIORRA image);
int32_t ORb_image_compression_type_get(HIORRA image);
int32_t iPX_image_compression_type_get(HIORRA image, int32_t* compression);
int32_t iPX_DIB_legacy_bit_depth_get(HIORRA image, int32_t* bits);
// A new raster-less copy of the DIB; -1005 for a page without DIB.
int32_t ORb_DIB_info_get(HIORRA image, PXDIB** info);
void* ORb_image_row_pointer_get(HIORRA image, int64_t row);
int32_t iPX_image_DIB_palette_pntr_get(HIORRA image, PXRGBQuad** entries, int64_t* count);
int32_t ORb_DIB_flush(HIORRA image, int64_t row);
// 1 when the DIB writes back a mapped raster every so many rows.
int32_t ORb_DIB_rows_per_flush_get(HIORRA image);
void* ORb_image_row_pointer_get_bottom_up(HIORRA image, int64_t row);
const int64_t* ORb_channel_depths_ref_get(HIORRA image);
int64_t ORb_channel_depths_max_get(int64_t count, const int64_t* depths);
int32_t ORb_image_is_not_null(HIORRA image);
int64_t ORb_non_color_channel_count_get(HIORRA image);
int32_t ORb_image_is_deep_gray(HIORRA image);
PX_OPTIONAL PXRGBQuad* ORb_palette_pointer_get(HIORRA image);
int64_t ORb_palette_entries_get(HIORRA image);
int64_t ORb_palette_size_get(HIORRA image);
// Row stride, and stride x height, of a standard DIB; -401 for another kind.
int64_t ORb_Std_raster_size_get(HIORRA image);
int64_t ORb_Std_raster_total_size_get(HIORRA image);
// Packed row size of a 1-bit image; -401 otherwise.
int64_t ORb_1bit_packed_raster_size_get(HIORRA image);

// ---- resolution and orientation ----------------------------------------------------------------
int32_t iPX_image_resolution_set(HIORRA image, uint32_t x_numerator, uint32_t x_denominator, uint32_t y_numerator,
                                 uint32_t y_denominator, int32_t unit);
int32_t iPX_image_resolution_get(HIORRA image, uint32_t* x_numerator, uint32_t* x_denominator, uint32_t* y_numerator,
                                 uint32_t* y_denominator, int32_t* unit);
// The resolution in pixels per metre, rounded; set stores x/1 and y/1 per metre.
int32_t iPX_image_pels_per_meter_get(HIORRA image, int64_t* x, int64_t* y);
int32_t iPX_image_pels_per_meter_set(HIORRA image, int64_t x, int64_t y);
int32_t iPX_image_orientation_set(HIORRA image, int32_t orientation);
int32_t iPX_image_orientation_get(HIORRA image, int32_t* orientation);

// ---- display attributes ------------------------------------------------------------------------
int32_t iPX_display_transparent_set(HIORRA image, const PXRGBTriple* colour, int32_t on);
int32_t iPX_display_transparent_get(HIORRA image, PXRGBTriple* colour, int32_t* on);
int32_t iPX_display_transparent_index_set(HIORRA image, int32_t index, int32_t on);
int32_t iPX_display_transparent_index_get(HIORRA image, int32_t* index, int32_t* on);
int32_t iPX_display_animation_delay_set(HIORRA image, int32_t delay);
int32_t iPX_display_animation_delay_get(HIORRA image, int32_t* delay);
int32_t iPX_page_attribute3_set(HIORRA image, int32_t value);
int32_t iPX_page_attribute3_get(HIORRA image, int32_t* value);
int32_t iPX_page_attribute19_set(HIORRA image, int64_t left, int64_t top);
int32_t iPX_page_attribute19_get(HIORRA image, int64_t* left, int64_t* top);
int32_t iPX_page_attribute20_set(HIORRA image, int32_t value);
int32_t iPX_page_attribute20_get(HIORRA image, int32_t* value);
int32_t iPX_page_attribute22_set(HIORRA image, int32_t value);
int32_t iPX_page_attribute22_get(HIORRA image, int32_t* value);
int32_t iPX_clipboard_paste_operation_set(HIORRA image, int32_t operation);
int32_t iPX_clipboard_paste_operation_get(HIORRA image, int32_t* operation);
int32_t iPX_display_option_set(HIORRA image, int32_t option, const void* value);
int32_t iPX_display_option_get(HIORRA image, int32_t option, void* value);
int32_t iPX_image_grayscale_LUT_update_from(HIORRA image, const PXLUT* lut);
int32_t iPX_image_grayscale_LUT_exists(HIORRA image);
int32_t iPX_image_grayscale_LUT_copy_get(HIORRA image, PXLUT** lut);

// ---- format information, region of interest, signedness ----------------------------------------
int32_t ORb_image_info_type_set(HIORRA image, int32_t format_id);
int32_t ORb_image_info_type_get(HIORRA image);
int32_t ORb_image_info_mem_tag_set(HIORRA image, KR_memm_tag tag);
KR_memm_tag ORb_image_info_mem_tag_get(HIORRA image);
int32_t ORb_image_info_set(HIORRA image, void* info);
void* ORb_image_info_get(HIORRA image);
int32_t ORr_NRA_get(HIORRA image, PXROIRecord* record);
int32_t ORr_NRA_set(HIORRA image, const PXROIRecord* record);
int32_t ORr_NRA_flag_get(HIORRA image);
int32_t ORr_NRA_flag_set(HIORRA image, int32_t flag);
int32_t iPX_image_is_signed_get(HIORRA image, int32_t* is_signed);
int32_t iPX_image_is_signed_set(HIORRA image, int32_t is_signed);

// Extra-channel descriptors of the page's DIB (copies in, copies or the DIB's own array out).
class PXExtraChannelInfo;
int32_t ORb_image_extra_channel_info_update_from(HIORRA image, PXExtraChannelInfo* const* descriptors, int64_t count);
int32_t ORb_image_extra_channel_info_pointer_get(HIORRA image, PXExtraChannelInfo*** descriptors);
int32_t ORb_image_extra_channel_info_count_get(HIORRA image, int64_t* count);
int32_t iPX_image_extra_channel_info_entry_update_from(HIORRA image, int64_t index,
                                                       const PXExtraChannelInfo* descriptor);
int32_t iPX_image_extra_channel_info_entry_copy_get(HIORRA image, int64_t index, PXExtraChannelInfo** copy);

// The numbered page attributes readers hand over (IO_attribute_set) and writers ask for
// (IO_attribute_get): the one definition of what each number's value is. A number-valued attribute
// travels in the value itself; a record-valued one as the record's address, which is read before
// the call returns (a reader may pass a local), so a black colour or a zero resolution is never
// mistaken for a missing record.
enum PXPageAttribute : int32_t {
    PX_PAGE_ATTR_TRANSPARENT_COLOUR = 1,  // const PXRGBTriple* {blue, green, red}; transparency on
    PX_PAGE_ATTR_ANIMATION_DELAY = 2,     // int32, hundredths of a second
    PX_PAGE_ATTR_3 = 3,                   // int32, kept and returned unchanged
    PX_PAGE_ATTR_RESOLUTION = 4,          // const PXResolution* (five 32-bit values)
    PX_PAGE_ATTR_ORIENTATION = 5,         // int32 1..8 (0 or above 8 stored as 1)
    PX_PAGE_ATTR_INFO_TYPE = 10,          // int32 source format id
    PX_PAGE_ATTR_INFO_MEM_TAG = 11,       // uint32 memory tag of the format info record
    PX_PAGE_ATTR_INFO = 12,               // format info record (address)
    PX_PAGE_ATTR_GREY_LUT16_SET = 13,     // const uint8_t[65536]
    PX_PAGE_ATTR_GREY_LUT16_GET = 14,     // uint8_t** receiving the table
    PX_PAGE_ATTR_DISPLAY_OPTION1_GET = 15,
    PX_PAGE_ATTR_DISPLAY_OPTION1_SET = 16,  // int32
    PX_PAGE_ATTR_SIGNED = 17,               // int32 flag
    PX_PAGE_ATTR_PROFILE = 18,              // colour profile handle (the page takes it over)
    PX_PAGE_ATTR_POSITION = 19,             // const int64_t[2] {left, top}
    PX_PAGE_ATTR_DISPOSAL = 20,             // int32
    PX_PAGE_ATTR_TRANSPARENT_INDEX = 21,    // int32 palette index; transparency on
    PX_PAGE_ATTR_BACKGROUND_INDEX = 22,     // int32
};

// Numbered page attribute of the load callbacks (1 to 22), value as PXPageAttribute says. 0 when
// stored.
int32_t ORb_page_attribute_set(HIORRA image, int32_t number, int64_t value);

// ---- run-ends rows (1-bit images) --------------------------------------------------------------
const int64_t* ORb_image_run_row_get(HIORRA image, int64_t row);
int32_t ORb_image_run_row_set(HIORRA image, int64_t row, const int64_t* runs);
int32_t iPX_runs_row_get(HIORRA image, int64_t row, int64_t* count, const int64_t** ends);
int32_t iPX_runs_row_set(HIORRA image, int64_t row, int64_t count, const int64_t* ends);

// ---- DIB exchange and grey tests ---------------------------------------------------------------
// The source's DIB replaces the target's; the source page is deleted.
int32_t ORb_image_replace_DIB(HIORRA target, HIORRA source);
int32_t ORb_image_swap_DIBs(HIORRA a, HIORRA b);
int32_t iPX_image_is_gray(HIORRA image, int32_t* is_gray);
int32_t iPX_image_is_gray_scan(HIORRA image, int32_t* is_gray);
int32_t iPX_image_color_promote_to_16_gray_check(HIORRA image, int32_t* flag);
