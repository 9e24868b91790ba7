// Exported pseudocolour, hue and channel entries (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_pseudocolour.h"
#include "model/image_frame.h"
#include "runtime/frame.h"

namespace {
// The pseudocolour entries and the hue check their arguments themselves.
constexpr px_frame::options kCleared{true, px_frame::lock::none, px_frame::result::routine};
// The channel entries answer with the channel operations' own results.
constexpr px_frame::options kDirect{false, px_frame::lock::none, px_frame::result::routine};
}  // namespace

// Count and threshold are 8-bit, so a count of 256 arrives as 0 and 255 is the largest that can be
// expressed. The low and high arrays carry no lengths of their own.
PX_status PX_IP_pseudocolor_limits(HIORRA image, const uint8_t* low, const uint8_t* high, uint8_t count,
                                   uint8_t threshold) {
    return px_frame::run(kCleared, [&] { return iPX_IP_pseudocolor_limits(image, low, high, count, threshold); });
}

PX_status PX_IP_pseudocolor_small_grads(HIORRA image, int32_t bands) {
    return px_frame::run(kCleared, [&] { return iPX_IP_pseudocolor_small_grads(image, bands); });
}

// Works on a single colour, without an image, and writes the hue through the pointer; the status
// is the routine's own.
PX_status PX_IP_RGB_to_hue(const uint8_t* colour, double* hue) {
    return px_frame::run(kCleared, [&] { return iPX_IP_RGB_to_hue(colour, hue); });
}

// The result handle is written through the first parameter, and four input handles follow. None of
// them is given to the frame.
PX_status PX_IP_color_combine(HIORRA* result, HIORRA first, HIORRA second, HIORRA third, HIORRA fourth,
                              int32_t colorspace) {
    return px_frame::run(kDirect,
                         [&] { return iPX_IP_color_combine(result, first, second, third, fourth, colorspace); });
}

// Adds converted to the arguments of PX_IP_color_combine and calls a routine of its own, so a
// change to one is not picked up by the other.
PX_status PX_IP_color_combine_ex(HIORRA* result, HIORRA first, HIORRA second, HIORRA third, HIORRA fourth,
                                 int32_t colorspace, int32_t converted) {
    return px_frame::run(
        kDirect, [&] { return iPX_IP_color_combine_ex(result, first, second, third, fourth, colorspace, converted); });
}

PX_status PX_IP_color_convert(HIORRA image, int32_t colorspace) {
    return px_frame::run(kDirect, [&] { return iPX_IP_color_convert(image, colorspace); });
}

// The only entry here under px_image_call: it has one source image to hand over, and its results
// come back through four handle pointers.
PX_status PX_IP_color_separate(HIORRA image, HIORRA* first, HIORRA* second, HIORRA* third, HIORRA* fourth,
                               int32_t colorspace) {
    return px_image_call(image, [&] { return iPX_IP_color_separate(image, first, second, third, fourth, colorspace); });
}
