// The DICOM format filter as data, answered by the component kit (kit/component_filter.h): its
// identity is its PX_COMPONENT row of the format list (io/builtin_codecs.def); the compressions it
// saves with, the page depths it writes and its 18 controls are here. The block's slots and the
// order in which the controls are declared differ on purpose: callers read the declaration order,
// the reader and writer the slots.
#include <cstddef>
#include <iterator>

#include "dcm_read.h"
#include "dcm_write.h"
#include "detection.h"
#include "kit/component_filter.h"
#include "med_component.h"
#include "med_core.h"

namespace med {

const dcm_controls kDcmControlDefaults = {
    .load_syntax = 9998,
    .load_mask_alpha_channel = 1,
    .load_convert_to_8g = 0,
    .load_page_number = 1,
    .load_detect_skip_dimse = 0,
    .load_use_8x8_lut = 1,
    .load_concat_repeated_de = 0,
    .load_use_auto_wl_for_8g = 1,
    .load_apply_lut_for_32g = 1,
    .save_syntax = 2,
    .save_group_lengths = 1,
    .save_as_part10 = 1,
    .save_planar_config = 0,
    .save_smallest = 0,
    .save_largest = 0,
    .save_jpg_quality = 70,
    .load_save_pixdata_tag = 0,
    .detect_continuous_rle = 1,
};

namespace {

const pxkit::core_calls kCore = {
    &p_KR_err_record_set, &p__Orr_fltrm_HDibI_from_params_get,    &p__Orr_fltrm_HDibI_from_params_free,
    &p_DIB_bit_depth_get, &p__Orr_fltrm_HDibI_from_params_get_ex, &p_iPX_comm_comp_check};

// Control types of the core: 5 a choice, 6 a number, 10 a switch.
#define DCM_CONTROL(name, type, field) \
    { name, type, offsetof(dcm_controls, field), 4 }
constexpr pxkit::control kControls[] = {
    DCM_CONTROL("LOAD_SYNTAX", 5, load_syntax),
    DCM_CONTROL("LOAD_MASKALPHACHANNEL", 10, load_mask_alpha_channel),
    DCM_CONTROL("LOAD_PAGENUMBER", 6, load_page_number),
    DCM_CONTROL("LOAD_CONVERTTO8G", 10, load_convert_to_8g),
    DCM_CONTROL("LOAD_DETECTSKIPDIMSE", 10, load_detect_skip_dimse),
    DCM_CONTROL("LOAD_USE_8x8_LUT", 10, load_use_8x8_lut),
    DCM_CONTROL("SAVE_SYNTAX", 5, save_syntax),
    DCM_CONTROL("SAVE_GROUPLENGTHS", 6, save_group_lengths),
    DCM_CONTROL("SAVE_ASPART10", 10, save_as_part10),
    DCM_CONTROL("SAVE_PLANARCONFIG", 5, save_planar_config),
    DCM_CONTROL("SAVE_SMALLEST", 10, save_smallest),
    DCM_CONTROL("SAVE_LARGEST", 10, save_largest),
    DCM_CONTROL("SAVE_JPGQUALITY", 6, save_jpg_quality),
    DCM_CONTROL("LOAD_CONCAT_REPEATED_DE", 10, load_concat_repeated_de),
    DCM_CONTROL("LOAD_USE_AUTO_WL_FOR_8G", 10, load_use_auto_wl_for_8g),
    DCM_CONTROL("LOAD_SAVE_PIXDATA_TAG", 10, load_save_pixdata_tag),
    DCM_CONTROL("DETECT_CONTINUOUS_RLE", 10, detect_continuous_rle),
    DCM_CONTROL("LOAD_APPLY_LUT_FOR_32G", 10, load_apply_lut_for_32g),
};
#undef DCM_CONTROL

// Uncompressed (0) first; then RLE (7) and JPEG (6), and JPEG 2000 (25) while its component is
// attached.
constexpr int32_t kMoreCompressions[] = {7, 6};

const pxkit::filter kDicom = {
    .row = &pxkit::format_row_of(kDicomFormat),
    .detect = DCM_filter_detect,
    .header_read = DCM_filter_header_read,
    .read = DCM_filter_read,
    .write = DCM_filter_write,
    .page_count = DCM_filter_page_count,
    .compression = 0,
    .writes_depth = [](int64_t d) { return d == 0 || (d >= 8 && d <= 16) || d == 24 || d == 48; },
    .control_size = sizeof(dcm_controls),
    .defaults = &kDcmControlDefaults,
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .unknown_text = "DICOM",
    .core = &kCore,
    .error_file = __FILE__,
    .more_compressions = kMoreCompressions,
    .more_compression_count = static_cast<int32_t>(std::size(kMoreCompressions)),
    .optional_component = "JPEG2K",
    .optional_compression = 25,
    .state_free = DCM_file_state_release,
    .counts_need_page = true,
};

}  // namespace

int32_t DCM_filter_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return pxkit::describe(kDicom, query, params, out, out_size);
}

}  // namespace med
