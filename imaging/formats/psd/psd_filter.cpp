// The PSD and PSB filters' descriptors and their shared control block. The two differ only in the
// format, the detection and the writer's version; every other answer is the same.
#include <cstddef>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "model/dib_info.h"
#include "psd_pvt.h"

namespace {

// The values are positional, so they must follow the member order of PsdControlBlock. The -1
// belongs to read_layer_index, the one signed control, and chooses no layer, so the merged image
// is read.
const PsdControlBlock kDefaults = {0, 0, 0, 64, 64, -1, 0, 1};

// Each row ties a public control name to a byte offset in the control block, so the kind given
// must match the width and sign of that member. Callers set controls by these strings.
const fltr_control kControls[] = {
    {"THUMBNAIL_ENABLE", FLTR_CTRL_SWITCH, offsetof(PsdControlBlock, thumbnail_enable)},
    {"READ_LAYER_MASK", FLTR_CTRL_SWITCH, offsetof(PsdControlBlock, read_layer_mask)},
    {"SAVE_THUMBNAIL", FLTR_CTRL_SWITCH, offsetof(PsdControlBlock, save_thumbnail)},
    {"THUMBNAIL_WIDTH", FLTR_CTRL_UINT32, offsetof(PsdControlBlock, thumbnail_width)},
    {"THUMBNAIL_HEIGHT", FLTR_CTRL_UINT32, offsetof(PsdControlBlock, thumbnail_height)},
    {"READ_LAYER_INDEX", FLTR_CTRL_INT32, offsetof(PsdControlBlock, read_layer_index)},
    {"LOAD_FIRST_EXTRA_CHANNEL_AS_ALPHA", FLTR_CTRL_SWITCH, offsetof(PsdControlBlock, first_extra_alpha)},
    {"READ_LAYERS", FLTR_CTRL_SWITCH, offsetof(PsdControlBlock, read_layers)},
};

// Raw and PackBits, offered for any page the library can describe.
int32_t psd_image_codes(const PXDIB* info, int32_t codes[4]) {
    // Without a header no code is offered, and the caller's array is left untouched.
    if (!info) return 0;
    // Only the first two of the four slots are written; the returned count tells the caller where
    // to stop.
    codes[0] = FLTR_COMPRESSION_NONE;
    codes[1] = FLTR_COMPRESSION_RLE;
    return 2;
}

// The count in describe() is a literal 2 and has to change together with this list.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE};

// Both formats get the same header and pixel readers. The control count follows kControls by
// itself, and the captureless lambda converts to a plain function pointer to the static defaults.
constexpr fltr_descriptor describe(uint32_t format, fltrm_detect_fn detect, fltr_generic_fn write) {
    return fltr_descriptor{
        .format = format,
        .detect = detect,
        .header_read = PSD_header_read,
        .read = PSD_read,
        .write = write,
        .page_count = single_page_count,
        .save_compressions = kSaveCodes,
        .save_compression_count = 2,
        .image_codes = psd_image_codes,
        .control_size = sizeof(PsdControlBlock),
        .controls = kControls,
        .control_count = static_cast<int32_t>(std::size(kControls)),
        .defaults = [] { return static_cast<const void*>(&kDefaults); },
        .init = nullptr,
        .release = nullptr,
        .error_file = "psdread",
    };
}

// The cast hides the writer's real signature from the compiler, so it must be cast back to exactly
// that type before it is called.
const fltr_descriptor kPsd = describe(FMT_PSD, PSD_detect, reinterpret_cast<fltr_generic_fn>(PSD_write));
const fltr_descriptor kPsb = describe(FMT_PSB, PSB_detect, reinterpret_cast<fltr_generic_fn>(PSB_write));

// The thumbnail reader has no entry in the descriptor, so its query is answered here before the
// shared code sees the rest.
int32_t answer(const fltr_descriptor& d, int32_t query, void* params, void* out, int32_t out_size) {
    if (query == FLTRM_Q_THUMBNAIL_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(PSD_thumbnail_read), out, out_size);
    return fltr_describe(d, query, params, out, out_size);
}

}  // namespace

int32_t PSD_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return answer(kPsd, query, params, out, out_size);
}

int32_t PSB_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return answer(kPsb, query, params, out, out_size);
}
