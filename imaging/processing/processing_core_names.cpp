// The CORE name-table rows of image processing: what the DICOM component binds by
// "CORE.<name>" (deep grey histograms, minimum and maximum, the reduction through a display table,
// the octree colour reduction with its quality) and the rectangle routines of the shared
// processing base; deskew with its limit switchable and the count of sizeable components, for
// components that clean scanned pages.
#include "ip_deskew.h"
#include "ip_histo.h"
#include "ip_lut.h"
#include "ip_rect.h"
#include "ip_reduce.h"
#include "runtime/core_names.h"

namespace {

template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

const core_name kNames[] = {
    {"ORb_IP_histo_tabulate_16g", entry(ORb_IP_histo_tabulate_16g)},
    {"ORb_IP_histo_clear_16g", entry(ORb_IP_histo_clear_16g)},
    {"ORb_IP_min_max_16g", entry(ORb_IP_min_max_16g)},
    {"ORb_IP_min_max_32g", entry(ORb_IP_min_max_32g)},
    {"ORb_reduce_with_LUT_16_to_8", entry(ORb_reduce_with_LUT_16_to_8)},
    {"rect_number_of_segments", entry(rect_number_of_segments)},
    {"rect_bytes_per_raster_get", entry(rect_bytes_per_raster_get)},
    {"rect_segment_get", entry(rect_segment_get)},
    {"ORb_IP_check_rect_for_NULL_and_clip", entry(ORb_IP_check_rect_for_NULL_and_clip)},
    {"iPX_IP_color_reduce_octree_quality", entry(iPX_IP_color_reduce_octree_quality)},
    {"ORb_deskew_auto_limitation", entry(ORb_deskew_auto_limitation)},
    {"ORB_IC_check_for_noise", entry(ORB_IC_check_for_noise)},
};

}  // namespace

const core_name* processing_core_names(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
    return kNames;
}
