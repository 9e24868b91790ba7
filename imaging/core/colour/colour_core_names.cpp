// The CORE name-table rows of colour management that components reach by "CORE.<name>": an
// image's conversion to another colour space and the change of its channel depths.
#include "colorspace_engine.h"
#include "depth_changer.h"
#include "runtime/core_names.h"

namespace {

template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

const core_name kNames[] = {
    {"iPX_image_colorspace_convert", entry(iPX_image_colorspace_convert)},
    {"iPX_image_channel_depths_change", entry(iPX_image_channel_depths_change)},
};

}  // namespace

const core_name* colour_core_names(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
    return kNames;
}
