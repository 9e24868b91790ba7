// Exported geometry functions (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_area.h"
#include "ip_geometry.h"
#include "model/image_frame.h"
#include "model/pixel_access.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/frame.h"

// The short form of PX_IP_resize_ex: it passes 0 and 50 where that entry passes reserved and
// value, so both give the same call for those numbers. The first null stands where other routines
// take a rectangle, the second is the background.
PX_status PX_IP_resize(HIORRA image, int64_t width, int64_t height, uint32_t method) {
    return px_image_call(image, [&] { return iPX_IP_resize(image, nullptr, width, height, method, nullptr, 0, 50); });
}

PX_status PX_IP_resize_ex(HIORRA image, int64_t width, int64_t height, uint32_t method, int32_t reserved,
                          uint32_t value) {
    return px_image_call(
        image, [&] { return iPX_IP_resize(image, nullptr, width, height, method, nullptr, reserved, value); });
}

// Resize with a background but the fixed 0 and 50. All four resize entries end in iPX_IP_resize,
// so a change to its defaults has to be repeated in each.
PX_status PX_IP_resize_bkgrnd(HIORRA image, int64_t width, int64_t height, uint32_t method, const uint8_t* background) {
    return px_image_call(image,
                         [&] { return iPX_IP_resize(image, nullptr, width, height, method, background, 0, 50); });
}

PX_status PX_IP_resize_bkgrnd_ex(HIORRA image, int64_t width, int64_t height, uint32_t method,
                                 const uint8_t* background, int32_t reserved, uint32_t value) {
    return px_image_call(
        image, [&] { return iPX_IP_resize(image, nullptr, width, height, method, background, reserved, value); });
}

PX_status PX_IP_resize_canvas(HIORRA image, int64_t width, int64_t height, int64_t x, int64_t y,
                              const uint8_t* background) {
    return px_image_call(image, [&] { return iPX_IP_resize_canvas(image, nullptr, width, height, x, y, background); });
}

// The new image is handed back through the thumbnail pointer, while the frame is given the source
// image. The trailing null, 0 and 50 are the same fixed values as in PX_IP_resize.
PX_status PX_IP_thumbnail_create(HIORRA image, HIORRA* thumbnail, int64_t width, int64_t height, uint32_t method) {
    return px_image_call(
        image, [&] { return iPX_IP_thumbnail_create(image, thumbnail, width, height, method, nullptr, 0, 50); });
}

PX_status PX_IP_thumbnail_create_ex(HIORRA image, HIORRA* thumbnail, int64_t width, int64_t height, uint32_t method,
                                    int32_t reserved, uint32_t value) {
    return px_image_call(image, [&] {
        return iPX_IP_thumbnail_create(image, thumbnail, width, height, method, nullptr, reserved, value);
    });
}

PX_status PX_IP_rotate_any_angle(HIORRA image, double angle, uint32_t mode) {
    return px_image_call(image, [&] { return iPX_IP_rotate_any_angle(image, angle, mode); });
}

PX_status PX_IP_rotate_any_angle_bkgrnd(HIORRA image, double angle, uint32_t mode, const uint8_t* background) {
    return px_image_call(image, [&] { return iPX_IP_rotate_any_angle_bkgrnd(image, angle, mode, background); });
}

PX_status PX_IP_rotate_any_angle_ex(HIORRA image, double angle, uint32_t mode, const uint8_t* background,
                                    int32_t method) {
    return px_image_call(image, [&] { return iPX_IP_rotate_any_angle_ex(image, angle, mode, background, method); });
}

PX_status PX_IP_flip(HIORRA image, uint32_t direction) {
    return px_image_call(image, [&] { return iPX_IP_flip(image, direction); });
}

PX_status PX_IP_crop(HIORRA image, const YT_RECT* rect) {
    return px_image_call(image, [&] { return iPX_IP_crop(image, rect); });
}

// Passes 1589 as the last argument where PX_IP_rotate_multiple_90_opt passes 1618; keep the two
// values distinct when merging code.
PX_status PX_IP_rotate_multiple_90(HIORRA image, uint32_t type) {
    return px_image_call(image, [&] { return iPX_IP_rotate_multiple_90(image, type, 1589); });
}

PX_status PX_IP_rotate_multiple_90_opt(HIORRA image, uint32_t type, int32_t swap_resolution) {
    return px_image_call(image, [&] {
        // The return value is not used here; success is judged below through KR_error_check.
        iPX_IP_rotate_multiple_90(image, type, 1618);
        // Fetched after the rotation, so the pointer refers to the bitmap the page holds once the
        // rotation is done.
        PXDIB* dib = page_dib(image);
        // Four conditions guard the swap: no recorded error, the caller's request, type 1 or 3,
        // and a bitmap to work on. With type 2, for instance, the resolution record stays as it
        // is.
        if (KR_error_check() == 0 && swap_resolution != 0 && (type == 1 || type == 3) && dib) {
            PXDIBResolution r = dib->ResolutionRecordGet();
            // Each resolution is a fraction, so both halves must move together. With x = 600/2 and
            // y = 150/1 the result is x = 150/1 and y = 600/2; swapping the numerators alone would
            // give 150/2, which is 75.
            std::swap(r.x_numerator, r.y_numerator);
            std::swap(r.x_denominator, r.y_denominator);
            dib->ResolutionRecordSet(r);
        }
        // Asked again at the end, so an error recorded while reading or writing the resolution
        // also reaches the caller.
        return KR_error_check();
    });
}

PX_status PX_IP_rotate_compute_size(HIORRA image, double angle, uint32_t mode, int64_t* width, int64_t* height) {
    return px_image_call(image, [&] { return iPX_IP_rotate_compute_size(image, angle, mode, width, height); });
}

// The legacy pixel access mode is read inside the lambda, at each call, so a change of mode takes
// effect on the next query.
PX_status PX_IP_area_info_get(HIORRA image, const YT_RECT* rect, void* buffer, uint32_t selector, uint32_t type) {
    return px_image_call(image, [&] {
        return iPX_IP_area_info_get(image, rect, buffer, selector, type, ORb_pix_access_legacy_mode_get());
    });
}
