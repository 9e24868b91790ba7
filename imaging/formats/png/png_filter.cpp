// The PNG format filter: its descriptor (controls, compressions, entry points) and the detection
// rule.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "io/fltrm.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "png_pvt.h"

namespace {

// Describes PNG to the generic filter layer as constant data, so that PNG_info can answer queries
// by handing kDescriptor to fltr_describe. The control table ties each name to a type and a byte
// offset in PngControlBlock, and kDefaults supplies the starting values. What depends on the
// image, the usable compressions, is left to the image_codes callback.
const fltr_control kControls[] = {
    {"STRIP_CONFIG", FLTR_CTRL_INT32, offsetof(PngControlBlock, strip_config)},
    {"BUFFER_SIZE", FLTR_CTRL_DWORD, offsetof(PngControlBlock, buffer_size)},
    {"STRIP_COUNT", FLTR_CTRL_INT32, offsetof(PngControlBlock, strip_count)},
    {"COMP_LEVEL", FLTR_CTRL_UINT32, offsetof(PngControlBlock, comp_level)},
    {"KEEP_ALPHA", FLTR_CTRL_SWITCH, offsetof(PngControlBlock, keep_alpha)},
    {"SAVE_INDEXED_GRAY_AS_GRAY", FLTR_CTRL_SWITCH, offsetof(PngControlBlock, save_indexed_gray_as_gray)},
};

// The static defaults; never changed.
const PngControlBlock kDefaults = {0, 0, 0, 6, 1, 0};

// PNG holds 1, 4, 8, 16, 24, 32, 48 and 64 bits per pixel (alpha and extra channels not counted).
int32_t image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return -1;
    int64_t bits = DIB_bit_depth_get(info);
    // Depths 1 and 4 are taken as they stand; otherwise the depth is rebuilt from the colour
    // channels alone, so three 8-bit colours with alpha count as 24, not 32. One colour at 2 bits
    // gives 2 and does not qualify.
    if (bits != 1 && bits != 4) {
        bits = iPX_util_colorspace_color_count_get(DIB_colorspace_get(info)) * DIB_channel_depth_get(info, 0);
    }
    const bool qualifies =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 48 || bits == 64;
    // codes stays untouched here; the -1 above is kept for a missing image.
    if (!qualifies) return 0;
    codes[0] = FLTR_COMPRESSION_DEFLATE;
    return 1;
}

constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_DEFLATE};

const fltr_descriptor kDescriptor = {
    .format = FMT_PNG,
    .detect = PNG_detect,
    .header_read = PNG_fltr_header_read,
    .read = PNG_fltr_read,
    .write = reinterpret_cast<fltr_generic_fn>(PNG_fltr_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 1,
    .image_codes = image_codes,
    .control_size = sizeof(PngControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

const PngControlBlock& PNG_control_defaults() { return kDefaults; }

int32_t PNG_detect(IO_context* /*io*/, const uint8_t* bytes, int32_t count) {
    // The count is tested before memcmp, so a shorter buffer is not read past its end.
    return bytes && count >= 8 && std::memcmp(bytes, PNG_SIGNATURE, 8) == 0 ? 1 : 0;
}

int32_t PNG_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
