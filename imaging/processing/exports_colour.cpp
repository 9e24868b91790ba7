// Exported whole-image colour changes, colour reductions, blends and alpha creation
// (include/pxcore/pxprocess.h, pximage.h).
#include <pxcore/pxprocess.h>

#include "ip_blend.h"
#include "ip_colour.h"
#include "ip_reduce.h"
#include "model/px_page.h"
#include "runtime/frame.h"
#include "runtime/kr_err.h"

namespace {

// Runs the exported colour routines inside px_frame::run and returns its result as the status.
// Apart from the grey conversion, the exports go through image_call, which clears the error state,
// turns away a null or dead handle and only then enters the frame. These options are the shared
// starting point: the grey conversion uses them as they are, while image_call works on a copy with
// clearing switched off.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};

// Refuses a null or dead image handle; otherwise runs the routine in the frame.
template <class Routine>
int32_t image_call(HIORRA image, Routine&& routine) {
    // Clearing has to come before the handle checks, so that an error left by an earlier call is
    // not mixed with the refusal recorded below.
    KR_error_clear();
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    // A handle that is not null may still have no page behind it. That case records error -3060
    // and returns what KR_error_check reports, without running the routine.
    if (!page_of(image)) {
        KR_err_record_set(__FILE__, __LINE__, -3060, 0, 0, 0, "Invalid image handle specified.");
        return KR_error_check();
    }
    px_frame::options inner = kCounted;
    // The error state was already cleared at the top of this function, so the frame is told not to
    // do it a second time.
    inner.clear = false;
    return px_frame::run(inner, std::forward<Routine>(routine));
}

}  // namespace

PX_status PX_IP_convert_to_gray(HIORRA image) {
    // Enters the frame directly, so the handle reaches the routine without the checks of
    // image_call, and the clearing is left to the frame's own options.
    return px_frame::run(kCounted, [&] { return iPX_IP_convert_to_gray(image); });
}

PX_status PX_IP_color_promote(HIORRA image, int32_t type) {
    return image_call(image, [&] { return iPX_IP_color_promote(image, type); });
}

PX_status PX_IP_swap_red_blue(HIORRA image) {
    return image_call(image, [&] { return iPX_IP_swap_red_blue(image); });
}

PX_status PX_IP_color_reduce_to_bitonal(HIORRA image, int32_t mode, uint32_t threshold, uint32_t red_weight,
                                        uint32_t green_weight, uint32_t blue_weight) {
    return image_call(image, [&] {
        return iPX_IP_color_reduce_to_bitonal(image, mode, threshold, red_weight, green_weight, blue_weight);
    });
}

PX_status PX_IP_color_reduce_octree(HIORRA image, uint32_t direct_lookup, uint32_t colors, uint32_t palette_count,
                                    const uint8_t* palette) {
    return image_call(image,
                      [&] { return iPX_IP_color_reduce_octree(image, direct_lookup, colors, palette_count, palette); });
}

PX_status PX_IP_color_reduce_diffuse(HIORRA image, uint32_t bits, uint32_t threshold, const PXRGBQuad* palette) {
    return image_call(image, [&] {
        // The routine takes the palette as plain bytes, so the quads are viewed in place and not
        // copied. A null palette stays null through the cast.
        return iPX_IP_color_reduce_diffuse(image, bits, threshold, reinterpret_cast<const uint8_t*>(palette));
    });
}

PX_status PX_IP_color_reduce_bayer(HIORRA image, uint32_t bits, const PXRGBQuad* palette) {
    return image_call(
        image, [&] { return iPX_IP_color_reduce_bayer(image, bits, reinterpret_cast<const uint8_t*>(palette)); });
}

PX_status PX_IP_color_reduce_halftone(HIORRA image, uint32_t reserved) {
    return image_call(image, [&] { return iPX_IP_color_reduce_halftone(image, reserved); });
}

PX_status PX_IP_color_reduce_median_cut(HIORRA image, uint32_t box_mapping, uint32_t colors) {
    return image_call(image, [&] { return iPX_IP_color_reduce_median_cut(image, box_mapping, colors); });
}

PX_status PX_IP_color_reduce_popularity(HIORRA image, uint32_t reserved, uint32_t colors) {
    return image_call(image, [&] { return iPX_IP_color_reduce_popularity(image, reserved, colors); });
}

PX_status PX_IP_blend_percent(HIORRA target, HIORRA source, double percent, int32_t flags, const YT_RECT* rect) {
    // Only the target goes through the handle check here; source is passed to the routine as
    // given.
    return image_call(target, [&] { return iPX_IP_blend_percent(target, source, percent, flags, rect); });
}

PX_status PX_IP_blend_with_LUT(HIORRA target, HIORRA source, const uint8_t* table0, const uint8_t* table1,
                               const uint8_t* table2, const YT_RECT* rect) {
    return image_call(target, [&] { return iPX_IP_blend_with_LUT(target, source, table0, table1, table2, rect); });
}

PX_status PX_IP_alpha_create(HIORRA image, HIORRA reference, uint32_t precision, HIORRA* alpha) {
    // The check covers image alone. The reference handle and the alpha output pointer go to the
    // routine unchanged.
    return image_call(image, [&] { return iPX_IP_alpha_create(image, reference, precision, alpha); });
}

PX_status PX_image_create_alpha(HIORRA image, HIORRA reference, uint32_t precision) {
    return image_call(image, [&] { return iPX_image_create_alpha(image, reference, precision); });
}
