/*
 * Fills six constant tables with the addresses of colour routines, which components then call by
 * position. Routines of many signatures share one element type because each passes through the
 * same cast helper. The position is therefore the whole contract: inserting, removing or swapping
 * an entry redirects callers without any compile error. The header has to stay included, because
 * its extern declarations give these const arrays external linkage.
 */
#include "colour_interfaces.h"

#include "colorspace_engine.h"
#include "colour_books.h"
#include "dcraw_colour.h"
#include "icc_converter.h"
#include "icc_manager.h"
#include "extra_channels.h"
#include "model/px_colorspace.h"

namespace {

// F is deduced from the argument, so a routine of any signature fits, but an overloaded name would
// leave the deduction ambiguous.
template <class F>
comm_direct_fn entry(F* function) {
    // The cast discards the signature, so a caller has to convert the pointer back to the
    // routine's real type before calling it. A routine whose parameters change still compiles
    // here.
    return reinterpret_cast<comm_direct_fn>(function);
}

}  // namespace

// The bound rejects an extra entry, but a dropped one would leave a null pointer at the end.
// Positions run from 0: value_to_ids is 4 and ids_to_value is 7, with the two contains tests
// between them.
const comm_direct_fn colour_interface_colorspace[8] = {
    entry(iPX_util_colorspace_is_valid),        entry(iPX_util_colorspace_color_count_get),
    entry(iPX_util_colorspace_alpha_count_get), entry(iPX_util_colorspace_extra_count_get),
    entry(iPX_util_colorspace_value_to_ids),    entry(iPX_util_colorspace_contains_alpha),
    entry(iPX_util_colorspace_contains_extra),  entry(iPX_util_colorspace_ids_to_value),
};

// The creators switch order: cbook comes before color at 1 and 2, but color before cbook in the
// mask pair at 3 and 4.
const comm_direct_fn colour_interface_extrachannels[19] = {
    entry(iPX_extra_unknown_channel_info_create),
    entry(iPX_extra_cbook_channel_info_create),
    entry(iPX_extra_color_channel_info_create),
    entry(iPX_extra_mask_color_channel_info_create),
    entry(iPX_extra_mask_cbook_channel_info_create),
    entry(iPX_extra_channel_type_get),
    entry(iPX_extra_channel_color_type_get),
    entry(iPX_extra_channel_name_get),
    entry(iPX_extra_channel_name_set),
    entry(iPX_extra_channel_vendor_ID_get),
    entry(iPX_extra_channel_color_ID_get),
    entry(iPX_extra_channel_opacity_get),
    entry(iPX_extra_channel_opacity_set),
    entry(iPX_extra_channel_colorspace_get),
    entry(iPX_extra_channel_color_value_copy_get),
    entry(iPX_extra_channel_color_value_copy8_get),
    entry(iPX_extra_channel_color_value_copy16_get),
    entry(iPX_extra_channel_mode_get),
    entry(iPX_extra_channel_delete),
};

// The count getter comes before the two removals.
const comm_direct_fn colour_interface_colorbooks[29] = {
    entry(iPX_colorbookcolor_create),
    entry(iPX_colorbookcolor_name_get),
    entry(iPX_colorbookcolor_colorspace_get),
    entry(iPX_colorbookcolor_id_get),
    entry(iPX_colorbookcolor_colorvalue_copy_get),
    entry(iPX_colorbook_create_from_file),
    entry(iPX_colorbook_create),
    entry(iPX_colorbook_add_color),
    entry(iPX_colorbook_color_get),
    entry(iPX_colorbook_color_by_index_get),
    entry(iPX_colorbook_colors_count_get),
    entry(iPX_colorbook_vendor_id_get),
    entry(iPX_colorbook_filename_get),
    entry(iPX_colorbook_title_get),
    entry(iPX_colorbook_prefix_get),
    entry(iPX_colorbook_postfix_get),
    entry(iPX_colorbook_description_get),
    entry(iPX_colorbook_colors_per_page_count_get),
    entry(iPX_colorbook_key_color_page_get),
    entry(iPX_colorbook_color_space_get),
    entry(iPX_colorbooks_add_colorbook_from_file),
    entry(iPX_colorbooks_add_colorbook),
    entry(iPX_colorbooks_colorbook_get),
    entry(iPX_colorbooks_colorbook_by_index_get),
    entry(iPX_colorbooks_count_get),
    entry(iPX_colorbooks_remove_colorbook),
    entry(iPX_colorbooks_remove_colorbook_by_index),
    entry(iPX_colorbooks_synonyms_count_get),
    entry(iPX_colorbooks_colorbook_synonym_get),
};

// Positions do not follow the order of use: destroy is 7, ahead of the two apply routines at 8 and
// 9. Entry 0 is also published by name in the CORE name table, so a change to its signature
// affects both routes.
const comm_direct_fn colour_interface_conversion[14] = {
    entry(iPX_image_colorspace_convert),
    entry(iPX_colorspace_conversion_is_applicable),
    entry(iPX_colorspace_conversion_result_channels_build),
    entry(iPX_colorspace_conversion_create),
    entry(iPX_colorspace_conversion_create_from_image),
    entry(iPX_colorspace_conversion_create_from_dib_info),
    entry(iPX_colorspace_conversion_create_using_extra),
    entry(iPX_colorspace_conversion_destroy),
    entry(iPX_colorspace_conversion_apply_to_raster),
    entry(iPX_colorspace_conversion_apply_to_image),
    entry(iPX_colorspace_conversion_result_palette_get),
    entry(ORb_display_conversion_create),
    entry(ORb_display_conversion_free),
    entry(ORb_display_conversion_raster_get),
};

// The matrix creator sits here at 3, apart from the other conversion creators, which are 3 to 6 of
// the conversion table.
const comm_direct_fn colour_interface_dcraw[9] = {
    entry(iPX_color_temperature_initialize_from_XY),
    entry(iPX_color_temperature_convert_to_xy),
    entry(iPX_color_temperature_preset_get),
    entry(iPX_colorspace_conversion_create_from_matrix),
    entry(iPX_IP_DCRaw_camera_to_sRGB_matrix_calculate),
    entry(iPX_IP_DCRaw_tone_LUT_build),
    entry(iPX_IP_DCRaw_sRGB_gamma_LUT_build),
    entry(iPX_IP_DCRaw_white_point_calculate),
    entry(iPX_IP_transform_with_LUTs),
};

// Related routines are not adjacent: the converter creators are 2 and 12, and the ORr_cph entries
// are split by ORr_cpm_global_profiles_loaded at 6. Regrouping them would renumber the table.
const comm_direct_fn colour_interface_icc[15] = {
    entry(ORr_cpm_global_cph_get),
    entry(iPX_cpm_image_profile_get),
    entry(ORb_icc_color_converter_create_from_handles),
    entry(ORr_cph_is_valid),
    entry(ORr_cph_create),
    entry(ORr_cph_profile_export),
    entry(ORr_cpm_global_profiles_loaded),
    entry(ORr_cph_delete),
    entry(ORr_cph_profile_format_get),
    entry(ORr_cph_profile_description_get),
    entry(ORr_cph_profile_chromaticities_get),
    entry(ORr_cph_profile_gamma_get),
    entry(ORb_icc_color_converter_create),
    entry(ORb_icc_color_converter_delete),
    entry(icc_profile_size_check),
};
