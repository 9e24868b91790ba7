// Exported document operations: deskew and tilt (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_deskew.h"
#include "model/image_frame.h"

PX_status PX_IP_deskew_angle_find(HIORRA image, double* angle) {
    return px_image_call(image, [&] { return iPX_IP_deskew_angle_find(image, angle); });
}

PX_status PX_IP_deskew_auto(HIORRA image, double threshold, uint32_t rotate_mode) {
    return px_image_call(image, [&] { return iPX_IP_deskew_auto(image, threshold, rotate_mode, 1); });
}
