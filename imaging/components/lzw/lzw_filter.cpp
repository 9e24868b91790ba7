// The component's two format filters as data, answered by the component kit (kit/component_filter.h):
// their identity is their PX_COMPONENT row of the format list (io/builtin_codecs.def), the
// operations, compressions and controls are here.
#include <cstddef>
#include <iterator>

#include "gif_pvt.h"
#include "kit/component_filter.h"

namespace lzw {
namespace {

const pxkit::core_calls kCore = {&p_KR_err_record_set,
                                 &p__Orr_fltrm_HDibI_from_params_get,
                                 &p__Orr_fltrm_HDibI_from_params_free,
                                 &p_DIB_bit_depth_get,
                                 nullptr,
                                 nullptr};

constexpr GifControlBlock kGifDefaults = {89, 0, 0};
constexpr pxkit::control kGifControls[] = {
    {"VERSION", 5, offsetof(GifControlBlock, version), 4},
    {"INTERLACE", 10, offsetof(GifControlBlock, interlace), 4},
};

constexpr RawControlBlock kRawDefaults = {};
constexpr pxkit::control kRawControls[] = {
    {"WIDTH", 12, offsetof(RawControlBlock, width), 8},
    {"HEIGHT", 12, offsetof(RawControlBlock, height), 8},
    {"BITS_PER_PIXEL", 6, offsetof(RawControlBlock, bits_per_pixel), 4},
    {"FILL_ORDER", 5, offsetof(RawControlBlock, fill_order), 4},
    {"ALIGNMENT", 6, offsetof(RawControlBlock, alignment), 4},
};

constexpr pxkit::filter kGif = {
    .row = &pxkit::format_row_of(FMT_GIF),
    .detect = GIF_detect,
    .header_read = GIF_header_read,
    .read = GIF_read,
    .write = GIF_write,
    .page_count = GIF_page_count,
    .compression = FLTR_COMPRESSION_LZW,
    .writes_depth = [](int64_t d) { return d == 1 || d == 4 || d == 8; },
    .control_size = sizeof(GifControlBlock),
    .defaults = &kGifDefaults,
    .controls = kGifControls,
    .control_count = static_cast<int32_t>(std::size(kGifControls)),
    .unknown_text = "GIF",
    .core = &kCore,
    .error_file = __FILE__,
};

constexpr pxkit::filter kRaw = {
    .row = &pxkit::format_row_of(FMT_LZW),
    .detect = nullptr,
    .header_read = nullptr,
    .read = LZW_raw_read,
    .write = nullptr,
    .page_count = nullptr,
    .compression = FLTR_COMPRESSION_LZW,
    .writes_depth = [](int64_t) { return false; },
    .control_size = sizeof(RawControlBlock),
    .defaults = &kRawDefaults,
    .controls = kRawControls,
    .control_count = static_cast<int32_t>(std::size(kRawControls)),
    .unknown_text = nullptr,
    .core = &kCore,
    .error_file = __FILE__,
};

}  // namespace

int32_t GIF_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return pxkit::describe(kGif, query, params, out, out_size);
}

int32_t LZW_raw_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return pxkit::describe(kRaw, query, params, out, out_size);
}

}  // namespace lzw
