// Exported whole-image colour changes (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_colour.h"
#include "model/px_page.h"
#include "runtime/frame.h"
#include "runtime/kr_err.h"

namespace {

constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};

// Refuses a null or dead image handle; otherwise runs the routine in the frame.
template <class Routine>
int32_t image_call(HIORRA image, Routine&& routine) {
    KR_error_clear();
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    if (!page_of(image)) {
        KR_err_record_set(__FILE__, __LINE__, -3060, 0, 0, 0, "Invalid image handle specified.");
        return KR_error_check();
    }
    px_frame::options inner = kCounted;
    inner.clear = false;
    return px_frame::run(inner, std::forward<Routine>(routine));
}

}  // namespace

PX_status PX_IP_convert_to_gray(HIORRA image) {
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
