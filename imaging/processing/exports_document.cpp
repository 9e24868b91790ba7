// Exported document operations: deskew, tilt, edge detection, geometric despeckle and local
// contrast enhancement (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_deskew.h"
#include "ip_edge_detection.h"
#include "ip_enhance_local.h"
#include "ip_geometric_clean.h"
#include "ip_tilt.h"
#include "model/image_frame.h"

// Exposes the document filters by wrapping each iPX_IP routine in a lambda and running it through
// px_image_call with the image handle. The routine's arguments, optional areas and output pointers
// included, are forwarded without being checked or changed here, so their rules are those of the
// routine. The lambdas refer to the caller's parameters and must finish before the export returns.
PX_status PX_IP_deskew_angle_find(HIORRA image, double* angle) {
    return px_image_call(image, [&] { return iPX_IP_deskew_angle_find(image, angle); });
}

PX_status PX_IP_deskew_auto(HIORRA image, double threshold, uint32_t rotate_mode) {
    // The routine takes one argument more than the export offers; it is fixed at 1 here, so
    // callers cannot choose it.
    return px_image_call(image, [&] { return iPX_IP_deskew_auto(image, threshold, rotate_mode, 1); });
}

PX_status PX_IP_find_tilt(HIORRA image, const YT_RECT* area, double* a, double* b, double* c) {
    return px_image_call(image, [&] { return iPX_IP_find_tilt(image, area, a, b, c); });
}

PX_status PX_IP_remove_tilt(HIORRA image, const YT_RECT* area, int32_t subtract_constant) {
    return px_image_call(image, [&] { return iPX_IP_remove_tilt(image, area, subtract_constant); });
}

PX_status PX_IP_add_tilt(HIORRA image, const YT_RECT* area, double a, double b) {
    // Takes only the two slopes, whereas PX_IP_find_tilt also yields a constant c.
    return px_image_call(image, [&] { return iPX_IP_add_tilt(image, area, a, b); });
}

PX_status PX_IP_edge_detection(HIORRA image, const YT_RECT* rect, int32_t type) {
    return px_image_call(image, [&] { return iPX_IP_edge_detection(image, rect, type); });
}

PX_status PX_IP_geom_despeckle(HIORRA image, const YT_RECT* rect, int64_t iterations) {
    return px_image_call(image, [&] { return iPX_IP_geom_despeckle(image, rect, iterations); });
}

PX_status PX_IP_enhance_local(HIORRA image, const YT_RECT* area, int64_t window_width, int64_t window_height,
                              double scale, double minimum_deviation) {
    return px_image_call(image, [&] {
        return iPX_IP_enhance_local(image, area, window_width, window_height, scale, minimum_deviation);
    });
}
