// Exported tone operations and pixel arithmetic (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_arith.h"
#include "ip_histo.h"
#include "ip_tone.h"
#include "model/image_frame.h"
#include "runtime/frame.h"

namespace {
// For the two entries that do not use px_image_call: solarize, which has no rectangle, and the
// clearing of histogram bins, which has no image.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};
}  // namespace

// Equal to PX_IP_contrast_adjust_ex with flags 0, since both call the same routine. Contrast comes
// before brightness, and as both are double an exchange would go unnoticed by the compiler.
PX_status PX_IP_contrast_adjust(HIORRA image, const YT_RECT* rect, double contrast, double brightness, int32_t mode) {
    return px_image_call(image, [&] { return iPX_IP_contrast_adjust(image, rect, contrast, brightness, mode, 0); });
}

PX_status PX_IP_contrast_adjust_ex(HIORRA image, const YT_RECT* rect, double contrast, double brightness, int32_t mode,
                                   uint32_t flags) {
    return px_image_call(image, [&] { return iPX_IP_contrast_adjust(image, rect, contrast, brightness, mode, flags); });
}

PX_status PX_IP_contrast_invert(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags) {
    return px_image_call(image, [&] { return iPX_IP_contrast_invert(image, rect, mode, flags); });
}

PX_status PX_IP_contrast_gamma(HIORRA image, const YT_RECT* rect, double power, int32_t mode, uint32_t flags) {
    return px_image_call(image, [&] { return iPX_IP_contrast_gamma(image, rect, power, mode, flags); });
}

PX_status PX_IP_contrast_stretch(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags) {
    return px_image_call(image, [&] { return iPX_IP_contrast_stretch(image, rect, mode, flags); });
}

PX_status PX_IP_contrast_equalize(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags) {
    return px_image_call(image, [&] { return iPX_IP_contrast_equalize(image, rect, mode, flags); });
}

// The threshold is the sole setting, and without a rectangle the caller cannot restrict the effect
// to a region.
PX_status PX_FX_solarize(HIORRA image, uint32_t threshold) {
    return px_frame::run(kCounted, [&] { return iPX_FX_solarize(image, threshold); });
}

// Three separate byte tables without lengths. The _ex form below describes its tables with an
// array of sizes and a count instead.
PX_status PX_IP_transform_with_LUT(HIORRA image, const YT_RECT* rect, const uint8_t* red, const uint8_t* green,
                                   const uint8_t* blue, uint32_t flags) {
    return px_image_call(image, [&] { return iPX_IP_transform_with_LUT(image, rect, red, green, blue, flags); });
}

// The tables are untyped pointers, so the sizes array is what describes them; both arrays are
// covered by the single count and must have at least that many elements.
PX_status PX_IP_transform_with_LUT_ex(HIORRA image, const YT_RECT* rect, const void* const* tables,
                                      const uint32_t* sizes, int32_t count, uint32_t flags) {
    return px_image_call(image, [&] { return iPX_IP_transform_with_LUT_ex(image, rect, tables, sizes, count, flags); });
}

// The frame is given the target, and the source is passed to the routine alone. Exchanging the two
// would change which image the call is framed around.
PX_status PX_IP_arithmetic(HIORRA target, HIORRA source, int32_t code) {
    return px_image_call(target, [&] { return iPX_IP_arithmetic(target, source, code); });
}

PX_status PX_IP_arithmetic_rect(HIORRA target, HIORRA source, const YT_RECT* rect, int32_t code) {
    return px_image_call(target, [&] { return iPX_IP_arithmetic_rect(target, source, rect, code); });
}

// Despite the shorter exported name this calls iPX_IP_merge_masked. The x and y offsets follow the
// rectangle, and the code comes last as in the arithmetic entries.
PX_status PX_IP_merge(HIORRA target, HIORRA source, const YT_RECT* rect, int64_t x, int64_t y, int32_t code) {
    return px_image_call(target, [&] { return iPX_IP_merge_masked(target, source, rect, x, y, code); });
}

// The rectangle sits after the bins and their count here, not directly after the image. Count is
// the number of 32-bit bins the caller's array has to hold.
PX_status PX_IP_histo_tabulate(HIORRA image, uint32_t* bins, uint32_t count, const YT_RECT* rect, uint32_t step,
                               uint32_t selector) {
    return px_image_call(image, [&] { return iPX_IP_histo_tabulate_NRA(image, bins, count, rect, step, selector); });
}

// Needs no image, just the array and its length, so a caller can reset bins before tabulating into
// them.
PX_status PX_IP_histo_clear(uint32_t* bins, uint32_t count) {
    return px_frame::run(kCounted, [&] { return iPX_IP_histo_clear(bins, count); });
}
