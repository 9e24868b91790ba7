// Exported channel operations: each empties the calling thread's error stack and answers its
// routine's result (0, or 1 with the reason on the stack); the blend answers the error count.
#include <pxcore/pxcolour.h>

#include "channel_ops.h"
#include "runtime/frame.h"

namespace {

constexpr px_frame::options kAnswer{true, px_frame::lock::none, px_frame::result::routine};

}  // namespace

int32_t PX_image_channels_combine(const PXChannelRef* refs, int64_t count, int32_t colorspace, HIORRA* image) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channels_combine(refs, count, colorspace, image); });
}

int32_t PX_image_channels_separate(HIORRA image, PXChannelRef* refs, int64_t count) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channels_separate(image, refs, count); });
}

int32_t PX_image_channel_add(HIORRA image, uint64_t position, const PXChannelRef* channel) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channel_add(image, position, channel); });
}

int32_t PX_image_channel_remove(HIORRA image, uint64_t position) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channel_remove(image, position); });
}

int32_t PX_image_channel_copy_create(const PXChannelRef* channel, PXChannelRef* copy) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channel_copy_create(channel, copy); });
}

int32_t PX_image_channel_update(const PXChannelRef* source, const PXChannelRef* destination) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channel_update(source, destination); });
}

int32_t PX_image_blend_with_alpha(HIORRA destination, HIORRA overlay, PXRect* rect) {
    return px_frame::run(kAnswer, [&] { return iPX_image_blend_with_alpha(destination, overlay, rect); });
}
