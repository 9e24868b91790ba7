// The WMF filter's descriptor and its controls: seven listed, two the EPS reader sets.
#include <cstddef>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "wmf_pvt.h"

namespace {

// Values go by position, so they must follow the order of WmfControlBlock's fields; the lone 1
// lands in true_metafile, which makes playing the default.
const WmfControlBlock kDefaults = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0};

// Leaves the entry's remaining members to their defaults, whereas the preview rows spell them out.
#define WMF_FIELD(name, type, field) \
    { name, type, offsetof(WmfControlBlock, field) }

// Offsets tie each name to its field: TRUE_METAFILE sits at 12, after three 4-byte fields, and
// PREVIEW_DPI at 36, the last four of the block's 40 bytes.
const fltr_control kControls[] = {
    WMF_FIELD("UPSIDE_DOWN", FLTR_CTRL_SWITCH, upside_down),
    WMF_FIELD("TYPE", FLTR_CTRL_UINT32, type),
    WMF_FIELD("COMPRESSION", FLTR_CTRL_DWORD, compression),
    WMF_FIELD("TRUE_METAFILE", FLTR_CTRL_SWITCH, true_metafile),
    WMF_FIELD("RESOLUTION_X", FLTR_CTRL_DWORD, resolution_x),
    WMF_FIELD("RESOLUTION_Y", FLTR_CTRL_DWORD, resolution_y),
    WMF_FIELD("DEPTH", FLTR_CTRL_DWORD, depth),
    {"PREVIEW_WIDTH", FLTR_CTRL_DWORD, offsetof(WmfControlBlock, preview_width), 4, false},
    {"PREVIEW_HEIGHT", FLTR_CTRL_DWORD, offsetof(WmfControlBlock, preview_height), 4, false},
    {"PREVIEW_DPI", FLTR_CTRL_DWORD, offsetof(WmfControlBlock, preview_dpi), 4, false},
};

// A code added here also needs save_compression_count raised by hand; control_count follows its
// array by itself.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE};

// The inner static_cast makes the compiler check WMF_write's signature, which reinterpret_cast
// alone would not.
const fltr_descriptor kWmf = {
    .format = FMT_WMF,
    .detect = WMF_detect,
    .header_read = WMF_header_read,
    .read = WMF_read,
    .write = reinterpret_cast<fltr_generic_fn>(static_cast<fltrm_write_fn>(WMF_write)),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 2,
    .image_codes = CLP_image_codes,  // one bitmap, as the clipboard's
    .control_size = sizeof(WmfControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

// Hands out the shared constant itself, so callers copy it before changing a control.
const WmfControlBlock& WMF_control_defaults() { return kDefaults; }

int32_t WMF_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kWmf, query, params, out, out_size);
}
