// Exported channel operations, depth change and the image's extra-channel descriptors. Channel
// operations and the depth change each empties the calling thread's error stack and answers its
// routine's result (0, or 1 with the reason on the stack); the blend and the descriptor
// functions answer the error count.
#include <pxcore/pxcolour.h>

#include "channel_ops.h"
#include "depth_changer.h"
#include "model/page_attributes.h"
#include "runtime/frame.h"

namespace {

// The routine's own return value is passed on, so the wrapped function must itself turn a failure
// into 1 and record the reason.
constexpr px_frame::options kAnswer{true, px_frame::lock::none, px_frame::result::routine};
// The answer comes from the error stack instead, so it can exceed 1; callers should test for
// nonzero.
constexpr px_frame::options kCount{true, px_frame::lock::none, px_frame::result::error_count};

}  // namespace

int32_t PX_image_channels_combine(const PXChannelRef* refs, int64_t count, int32_t colorspace, HIORRA* image) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channels_combine(refs, count, colorspace, image); });
}

int32_t PX_image_channels_separate(HIORRA image, PXChannelRef* refs, int64_t count) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channels_separate(image, refs, count); });
}

// The position is forwarded without a range check here. It is unsigned, so a negative argument
// arrives as a very large number.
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

// No count is passed: the routine reads one depth for each channel of the page, so an RGB page
// needs three entries. Starting from an emptied stack means the reason found after a 1 belongs to
// this call.
int32_t PX_image_channel_depths_change(HIORRA image, const int64_t* depths, int32_t mode) {
    return px_frame::run(kAnswer, [&] { return iPX_image_channel_depths_change(image, depths, mode); });
}

// The caller keeps ownership of the descriptors passed in and deletes them itself afterwards.
PX_status PX_image_extra_channel_info_update_from(HIORRA image, PXExtraChannelInfo* const* descriptors, int64_t count) {
    return px_frame::run(kCount, [&] { return ORb_image_extra_channel_info_update_from(image, descriptors, count); });
}

PX_status PX_image_extra_channel_info_pointer_get(HIORRA image, PXExtraChannelInfo*** descriptors) {
    return px_frame::run(kCount, [&] { return ORb_image_extra_channel_info_pointer_get(image, descriptors); });
}

// The number of descriptors is written through count, while the return value counts errors: an
// image with one descriptor answers 0 and sets count to 1.
PX_status PX_image_extra_channel_info_count_get(HIORRA image, int64_t* count) {
    return px_frame::run(kCount, [&] { return ORb_image_extra_channel_info_count_get(image, count); });
}

PX_status PX_image_extra_channel_info_entry_update_from(HIORRA image, int64_t index,
                                                        const PXExtraChannelInfo* descriptor) {
    return px_frame::run(kCount,
                         [&] { return iPX_image_extra_channel_info_entry_update_from(image, index, descriptor); });
}

// On success the caller owns the copy and frees it with PX_extra_channel_info_delete. A null copy
// pointer is refused with -3380 on the stack.
PX_status PX_image_extra_channel_info_entry_copy_get(HIORRA image, int64_t index, PXExtraChannelInfo** copy) {
    return px_frame::run(kCount, [&] { return iPX_image_extra_channel_info_entry_copy_get(image, index, copy); });
}
