// The CORE name-table rows of the display layer: the group entries the DICOM component binds by
// "CORE.<name>" (its window and level and its overlays set a group's palette, look-up tables,
// layout and orientation).
#include "dspl_exporter.h"
#include "dspl_group.h"
#include "runtime/core_names.h"

namespace {

template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

const core_name kNames[] = {
    {"iPX_dspl_palette_set", entry(iPX_dspl_palette_set)},
    {"iPX_dspl_palette_get", entry(iPX_dspl_palette_get)},
    {"iPX_dspl_LUT_set", entry(iPX_dspl_LUT_set)},
    {"iPX_dspl_layout_get", entry(iPX_dspl_layout_get)},
    {"iPX_dspl_layout_set", entry(iPX_dspl_layout_set)},
    {"iPX_dspl_orientation_get", entry(iPX_dspl_orientation_get)},
    {"iPX_dspl_orientation_set", entry(iPX_dspl_orientation_set)},
    // The page display for the vector and PDF components. It also belongs at entry 77 of the
    // "image" interface table, which the core does not publish yet; until then components bind it
    // by name.
    {"PXPage_display_to_DIB", entry(PXPage_display_to_DIB)},
};

}  // namespace

const core_name* display_core_names(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
    return kNames;
}
