// Rebuilding images channel by channel: combining channels of several images into one, separating
// an image into grey images, inserting, removing, copying and updating a channel, and blending an
// image with alpha onto another. Samples move through the DIB accessors, so standard and run-ends
// rasters of any depth are handled alike. Each routine answers 0, or 1 with the reason recorded
// (the blend: the number of error records).
#pragma once

#include <pxcore/pxcolour.h>

#include <cstdint>

// The colour-space value of an image rebuilt with `channels` channels from `value`: the alpha
// flags dropped when the colour channels leave no room for alpha, identifier 0 (no flags) with
// fewer channels than colours, the extra flag set exactly when channels are left after colours
// and alpha.
int32_t PX_channels_colorspace_rebuild(int32_t value, int64_t channels);

int32_t iPX_image_channels_combine(const PXChannelRef* refs, int64_t count, int32_t colorspace, HIORRA* image);
int32_t iPX_image_channels_separate(HIORRA image, PXChannelRef* refs, int64_t count);
int32_t iPX_image_channel_add(HIORRA image, uint64_t position, const PXChannelRef* channel);
int32_t iPX_image_channel_remove(HIORRA image, uint64_t position);
int32_t iPX_image_channel_copy_create(const PXChannelRef* channel, PXChannelRef* copy);
int32_t iPX_image_channel_update(const PXChannelRef* source, const PXChannelRef* destination);
int32_t iPX_image_blend_with_alpha(HIORRA destination, HIORRA overlay, PXRect* rect);
