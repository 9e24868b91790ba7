// Exported area functions (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_area.h"
#include "model/image_frame.h"

// Passes the area operations on to their iPX_IP routines, with px_image_call standing between the
// exported function and the routine. Each function hands over the image handle and a lambda that
// makes the real call, and returns the status that comes back. The lambdas capture the parameters
// by reference, so they are valid only until the exported function returns and must not be stored
// or run later.
PX_status PX_IP_process_area(HIORRA image, void* data, PXIPPixelFunction function, const YT_RECT* rect) {
    return px_image_call(image, [&] { return iPX_IP_process_area(image, data, function, rect); });
}

PX_status PX_IP_detect_area(HIORRA image, int64_t x, int64_t y, void* data, PXIPPixelTest test, const YT_RECT* rect,
                            PXIPAreaResult* out) {
    return px_image_call(image, [&] { return iPX_IP_detect_area(image, x, y, data, test, rect, out); });
}

PX_status PX_IP_detect_area_with_threshold(HIORRA image, int64_t x, int64_t y, double tolerance, const YT_RECT* rect,
                                           PXIPAreaResult* out) {
    return px_image_call(image, [&] { return iPX_IP_detect_area_with_threshold(image, x, y, tolerance, rect, out); });
}

PX_status PX_IP_detect_redeye_area(HIORRA image, int64_t x, int64_t y, double factor, const YT_RECT* rect,
                                   PXIPAreaResult* out) {
    return px_image_call(image, [&] { return iPX_IP_detect_redeye_area(image, x, y, factor, rect, out); });
}

PX_status PX_IP_remove_redeye(HIORRA image, double factor, double strength, const YT_RECT* rect) {
    return px_image_call(image, [&] { return iPX_IP_remove_redeye(image, factor, strength, rect); });
}
