// The CORE name-table rows of the TIFF family: a component that decodes TIFF strips (LZW) reads
// the page's tags through these, and writers of PackBits rows code them, by "CORE.<name>".
#include "runtime/core_names.h"
#include "tiff_pvt.h"

namespace {

template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

const core_name kNames[] = {
    {"_TIF_tag_data_get", entry(_TIF_tag_data_get)},
    {"_TIF_tag_val_return", entry(_TIF_tag_val_return)},
    {"ORb_TIF_encode_packedbits", entry(ORb_TIF_encode_packedbits)},
};

}  // namespace

const core_name* tiff_core_names(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
    return kNames;
}
