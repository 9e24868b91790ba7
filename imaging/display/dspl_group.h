// Display groups: the per-image, per-id records of display options kept in the image's display
// parameter group (item 0 the record, 1 the scroll record, 2 the display LUTs, 3 the cached scale
// record, 6 the grey LUT), the two routines every display call reads a group through, and the
// get and set entries of the display API.
//
// Entries check the image first (-4870, value1 the handle, value2 the entry's number) and return
// the calling thread's error count. Outputs that are null are skipped.
#pragma once

#include <pxcore/pxdspl.h>

#include <cstdint>

struct PXLUT;

#include "dspl_types.h"
#include "io/optional_calls.h"

constexpr int16_t kDsplItemGroup = 0;
constexpr int16_t kDsplItemScroll = 1;
constexpr int16_t kDsplItemLUT = 2;
constexpr int16_t kDsplItemScale = 3;
constexpr int16_t kDsplItemGreyLUT = 6;

// The display look-up record: red, green and blue tables.
struct PXDsplLUT {
    uint8_t tables[3][256];
};

// ---- group access ----------------------------------------------------------------------------

void ORb_dspl_grp_defaults_set(HIORRA image, int32_t group, PXDsplGroup* record);
// Item 0, made with the defaults (and stored) when missing or made for another channel count.
int32_t ORb_dspl_grp_get(HIORRA image, int32_t group, PXDsplGroup* record);
int32_t ORb_dspl_grp_store(HIORRA image, int32_t group, const PXDsplGroup* record);
// Replaces the cached scale record (item 3), releasing the old one.
int32_t ORb_dspl_state_store(HIORRA image, int32_t group, PXDsplScaleRecord* scale);
// Item 1 of the group, all zero when missing; the storage status.
int32_t ORb_dspl_scroll_record_get(HIORRA image, int32_t group, PXDsplScroll* scroll);
int32_t ORb_dspl_scroll_record_store(HIORRA image, int32_t group, const PXDsplScroll* scroll);
// True for a live image; else records -4870 with the entry's number.
bool dspl_image_check(HIORRA image, int32_t entry);

// ---- entries ---------------------------------------------------------------------------------

int32_t iPX_dspl_grp_reset(HIORRA image, int32_t group);
int32_t iPX_dspl_free_grp_id_get(HIORRA image, int32_t group, int32_t start, int32_t* id);
// iPX_dspl_layout_get is declared with the calls the core makes into this layer.
int32_t iPX_dspl_layout_set(HIORRA image, int32_t group, uint32_t flags, const PXDsplRect* image_rect,
                            const PXDsplRect* device_rect, const PXDsplRect* clip_rect, uint32_t fit,
                            uint32_t alignment, uint32_t ignore_aspect, double aspect);
int32_t iPX_dspl_orientation_get(HIORRA image, int32_t group, int32_t* orientation);
int32_t iPX_dspl_orientation_set(HIORRA image, int32_t group, int32_t orientation);
int32_t iPX_dspl_zoom_set(HIORRA image, int32_t group, uint32_t mode, double horizontal, double vertical);
int32_t iPX_dspl_transparency_get(HIORRA image, int32_t group, uint32_t* flags, uint8_t* colour, HIORRA* overlay,
                                  PXDsplRect* overlay_rect, int64_t* overlay_offset);
int32_t iPX_dspl_transparency_set(HIORRA image, int32_t group, uint32_t flags, const uint8_t* colour, HIORRA overlay,
                                  const PXDsplRect* overlay_rect, const int64_t* overlay_offset);
int32_t iPX_dspl_background_get(HIORRA image, int32_t group, uint32_t* mode, uint8_t* colour, void** pattern);
int32_t iPX_dspl_background_set(HIORRA image, int32_t group, uint32_t mode, const uint8_t* colour, void* pattern);
int32_t iPX_dspl_foreground_get(HIORRA image, int32_t group, uint8_t* colour);
int32_t iPX_dspl_foreground_set(HIORRA image, int32_t group, const uint8_t* colour);
int32_t iPX_dspl_LUT_set(HIORRA image, int32_t group, uint32_t flags, const uint8_t* table1, const uint8_t* table2,
                         const uint8_t* table3);
int32_t iPX_dspl_LUT_get(HIORRA image, int32_t group, uint8_t* table1, uint8_t* table2, uint8_t* table3);
int32_t iPX_dspl_gamma_correction_set(HIORRA image, int32_t group, uint32_t flags, double slope, double offset,
                                      double power);
int32_t iPX_dspl_gamma_correction_LUT_build(double slope, double offset, double power, uint8_t* table);
int32_t iPX_dspl_dithering_get(HIORRA image, int32_t group, uint32_t* dithering);
int32_t iPX_dspl_dithering_set(HIORRA image, int32_t group, uint32_t dithering);
int32_t iPX_dspl_antialias_get_ex(HIORRA image, int32_t group, int32_t* word, int32_t* value1, int32_t* value2);
int32_t iPX_dspl_antialias_set_ex(HIORRA image, int32_t group, int32_t word, int32_t value1, int32_t value2);
int32_t iPX_dspl_palette_get(HIORRA image, int32_t group, uint32_t* mode, void** palette);
int32_t iPX_dspl_palette_set(HIORRA image, int32_t group, uint32_t mode, void* palette);
int32_t iPX_dspl_ROP_set(HIORRA image, int32_t group, uint32_t rop);
int32_t iPX_dspl_ROP_get(HIORRA image, int32_t group, uint32_t* rop);
int32_t iPX_dspl_PPM_correct_set(HIORRA image, int32_t group, uint32_t flag);
int32_t iPX_dspl_PPM_correct_get(HIORRA image, int32_t group, uint32_t* flag);
int32_t iPX_dspl_mapmode_set(HIORRA image, int32_t group, uint32_t mode, const PXDsplMapping* viewport,
                             const PXDsplMapping* window);
int32_t iPX_dspl_mapmode_get(HIORRA image, int32_t group, uint32_t* mode, PXDsplMapping* viewport,
                             PXDsplMapping* window);
int32_t iPX_dspl_channel_visibility_get(HIORRA image, int32_t group, uint32_t channel, uint64_t* visible);
int32_t iPX_dspl_channel_visibility_set(HIORRA image, int32_t group, uint32_t channel, int32_t visible);
// The grey-scale LUT of grey images of 9 to 16 bits: set from a LUT of 8 unsigned output bits (null
// removes it), tested (1 or 0, the entry's own result) and handed out as a new LUT the caller
// destroys.
int32_t iPX_dspl_grayscale_LUT_update_from(HIORRA image, int32_t group, const PXLUT* lut);
int32_t iPX_dspl_grayscale_LUT_exists(HIORRA image, int32_t group);
int32_t iPX_dspl_grayscale_LUT_copy_get(HIORRA image, int32_t group, PXLUT** out);
