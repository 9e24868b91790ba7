// Extra channels beyond the descriptors themselves (model/px_extra_channels.h): the per-channel
// visibility flags of the display layer, the copier that carries extra channels unchanged through
// a colour conversion, and the flat descriptor routines behind the exports and the
// "extrachannels" interface table. Each routine answers 0, or 1 with the reason recorded.
#pragma once

#include <cstdint>
#include <vector>

class PXDIB;
class PXExtraChannelInfo;
class PXPixel;

// One visibility flag per channel, 1 meaning shown.
class PXDisplayChannels {
public:
    explicit PXDisplayChannels(int64_t count);
    // One flag per DIB channel, all 1; with extra-channel descriptors, flag i is bit (i mod 32) of
    // the mask.
    PXDisplayChannels(const PXDIB& dib, uint32_t mask);

    int64_t Count() const { return static_cast<int64_t>(flags_.size()); }
    int32_t operator[](int64_t i) const { return flags_[static_cast<std::size_t>(i)]; }
    int32_t* Data() { return flags_.data(); }

private:
    std::vector<int32_t> flags_;
};

// Copies `count` samples per pixel from one position of a source row to one of a destination row.
class PXExtraChannelCopier {
public:
    PXExtraChannelCopier(int64_t source_position, int64_t destination_position, int64_t count)
        : source_(source_position), destination_(destination_position), count_(count) {}
    // Steps count samples; nothing happens for a count <= 0 or a position of -1.
    void ConvertMany(const uint32_t* source, int64_t source_step, uint32_t* destination, int64_t destination_step,
                     int64_t pixels) const;
    int32_t ClampGet() const { return clamp_; }

private:
    int64_t source_;
    int64_t destination_;
    int64_t count_;
    int32_t clamp_ = 0;
};

int32_t iPX_extra_unknown_channel_info_create(PXExtraChannelInfo** info);
int32_t iPX_extra_cbook_channel_info_create(int32_t vendor_id, int64_t color_id, PXExtraChannelInfo** info);
int32_t iPX_extra_color_channel_info_create(int32_t colorspace, PXPixel* color, PXExtraChannelInfo** info);
int32_t iPX_extra_mask_color_channel_info_create(int32_t mode, int32_t colorspace, PXPixel* color,
                                                 PXExtraChannelInfo** info);
int32_t iPX_extra_mask_cbook_channel_info_create(int32_t mode, int32_t vendor_id, int64_t color_id,
                                                 PXExtraChannelInfo** info);
int32_t iPX_extra_channel_type_get(PXExtraChannelInfo* info, int32_t* type);
int32_t iPX_extra_channel_color_type_get(PXExtraChannelInfo* info, int32_t* color_type);
int32_t iPX_extra_channel_name_get(PXExtraChannelInfo* info, const char** name);
int32_t iPX_extra_channel_name_set(PXExtraChannelInfo* info, const char* name);
int32_t iPX_extra_channel_vendor_ID_get(PXExtraChannelInfo* info, int32_t* vendor_id);
int32_t iPX_extra_channel_color_ID_get(PXExtraChannelInfo* info, int64_t* color_id);
int32_t iPX_extra_channel_opacity_get(PXExtraChannelInfo* info, int16_t* opacity);
int32_t iPX_extra_channel_opacity_set(PXExtraChannelInfo* info, int32_t opacity);
int32_t iPX_extra_channel_colorspace_get(PXExtraChannelInfo* info, int32_t* colorspace);
int32_t iPX_extra_channel_color_value_copy_get(PXExtraChannelInfo* info, PXPixel** color);
int32_t iPX_extra_channel_color_value_copy8_get(PXExtraChannelInfo* info, PXPixel** color);
int32_t iPX_extra_channel_color_value_copy16_get(PXExtraChannelInfo* info, PXPixel** color);
int32_t iPX_extra_channel_mode_get(PXExtraChannelInfo* info, int32_t* mode);
int32_t iPX_extra_channel_delete(PXExtraChannelInfo* info);
