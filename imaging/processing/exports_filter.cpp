// Exported neighbourhood filters, frame, drop shadow and colour count (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_filter.h"
#include "model/image_frame.h"
#include "runtime/frame.h"

namespace {
// Only the drop shadow uses these options, through px_frame::run; the other entries here go
// through px_image_call, which also receives the image. In both forms the work is a lambda that
// captures the parameters by reference, so it has to run before the entry returns. Storing it for
// later would leave it with dangling references.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};
}  // namespace

PX_status PX_IP_sharpen(HIORRA image, const YT_RECT* rect, int32_t level) {
    return px_image_call(image, [&] { return iPX_IP_sharpen(image, rect, level); });
}

PX_status PX_IP_smooth(HIORRA image, const YT_RECT* rect, int32_t size) {
    return px_image_call(image, [&] { return iPX_IP_smooth(image, rect, size); });
}

PX_status PX_IP_gaussian_blur(HIORRA image, const YT_RECT* rect, double radius) {
    return px_image_call(image, [&] { return iPX_IP_gaussian_blur(image, rect, radius); });
}

// The one entry here that passes false as the template argument of px_image_call. Keep it when
// reshaping this call after its neighbours, because leaving it out selects the default instead.
PX_status PX_IP_unsharp_mask(HIORRA image, const YT_RECT* rect, double radius, int64_t amount, int64_t threshold,
                             uint32_t flags) {
    return px_image_call<false>(image,
                                [&] { return iPX_IP_unsharp_mask(image, rect, radius, amount, threshold, flags); });
}

PX_status PX_IP_edge_map(HIORRA image, const YT_RECT* rect, int32_t type) {
    return px_image_call(image, [&] { return iPX_IP_edge_map(image, rect, type); });
}

// The matrix is a bare pointer, so width and height alone say how many values are read: 5 by 3
// means fifteen, in three rows of five.
PX_status PX_IP_convolve_matrix(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t width, int64_t height,
                                double normaliser, uint32_t flags, int32_t form, int32_t add_source) {
    return px_image_call(image, [&] {
        return iPX_IP_convolve_matrix(image, rect, matrix, width, height, normaliser, flags, form, add_source);
    });
}

PX_status PX_IP_median(HIORRA image, const YT_RECT* rect, int64_t width, int64_t height) {
    // Median, minimum and maximum share one rank filter and differ in the last argument: 0, 1 and
    // 2. The exported name is passed as text, so it must change along with the entry.
    return px_image_call(image, [&] { return iPX_IP_rank_filter("PX_IP_median", image, rect, width, height, 0); });
}

PX_status PX_IP_minimum(HIORRA image, const YT_RECT* rect, int64_t width, int64_t height) {
    return px_image_call(image, [&] { return iPX_IP_rank_filter("PX_IP_minimum", image, rect, width, height, 1); });
}

PX_status PX_IP_maximum(HIORRA image, const YT_RECT* rect, int64_t width, int64_t height) {
    return px_image_call(image, [&] { return iPX_IP_rank_filter("PX_IP_maximum", image, rect, width, height, 2); });
}

PX_status PX_IP_despeckle(HIORRA image, const YT_RECT* rect) {
    return px_image_call(image, [&] { return iPX_IP_despeckle(image, rect); });
}

PX_status PX_IP_erode(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size) {
    return px_image_call(image, [&] { return iPX_IP_erode(image, rect, matrix, size); });
}

PX_status PX_IP_dilate(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size) {
    return px_image_call(image, [&] { return iPX_IP_dilate(image, rect, matrix, size); });
}

PX_status PX_IP_open(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size) {
    return px_image_call(image, [&] {
        // Erosion comes first, and a non-zero status ends the call before the dilation. Swapping
        // the two steps would turn this into PX_IP_close.
        const int32_t status = iPX_IP_erode(image, rect, matrix, size);
        return status != 0 ? status : iPX_IP_dilate(image, rect, matrix, size);
    });
}

PX_status PX_IP_close(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size) {
    return px_image_call(image, [&] {
        // The mirror of PX_IP_open: dilate, then erode with the same matrix and rectangle. If the
        // second step fails its status is returned, and nothing here undoes the first.
        const int32_t status = iPX_IP_dilate(image, rect, matrix, size);
        return status != 0 ? status : iPX_IP_erode(image, rect, matrix, size);
    });
}

// Mode 1 adds the frame outside the picture, so width 6 turns 512x512 into 524x524; mode 0 paints
// over the outer pixels and keeps the size. The colour is given blue first.
PX_status PX_IP_draw_frame(HIORRA image, int64_t width, int32_t mode, const uint8_t* colour) {
    return px_image_call(image, [&] { return iPX_IP_draw_frame(image, width, mode, colour); });
}

PX_status PX_IP_drop_shadow(HIORRA image, int64_t shadow_width, int64_t distance, double angle, const PXPixel* shadow,
                            const PXPixel* background) {
    return px_frame::run(kCounted,
                         [&] { return iPX_IP_drop_shadow(image, shadow_width, distance, angle, shadow, background); });
}

PX_status PX_IP_color_count_get(HIORRA image, const YT_RECT* rect, int64_t* count) {
    return px_image_call(image, [&] { return iPX_IP_color_count_get(image, rect, count); });
}
