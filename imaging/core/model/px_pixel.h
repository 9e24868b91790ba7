// One pixel's samples in a DIB's storage size, and the flat pixel functions handed to callers and
// components.
#pragma once

#include <cstdint>

#include "runtime/px_optional.h"

class PXPixel {
public:
    PXPixel() = default;
    PXPixel(const PXPixel&) = delete;
    PXPixel& operator=(const PXPixel&) = delete;
    virtual ~PXPixel();

    // bits must be 8, 16 or 32 (else -401); the buffer holds channel count zeroed samples.
    virtual void Init(int64_t channels, int64_t bits);
    // The sample zero-extended; -3320 for a channel out of range.
    virtual int64_t ValueGet(int64_t channel) const;
    // Stores the low 8, 16 or 32 bits; -3320 for a channel out of range.
    virtual void ValueSet(int64_t channel, int64_t value);

    int64_t BytesPerSample() const { return bytes_per_sample_; }
    int64_t ChannelCount() const { return bytes_per_sample_ > 0 ? length_ / bytes_per_sample_ : 0; }
    uint8_t* Data() const { return data_; }
    int64_t Length() const { return length_; }

private:
    int64_t bytes_per_sample_ = 1;
    uint8_t* data_ = nullptr;
    int64_t length_ = 0;
};

PX_OPTIONAL PXPixel* iPX_pixel_create(int64_t channels, int64_t bits);
PX_OPTIONAL void iPX_pixel_delete(PXPixel* pixel);
PX_OPTIONAL int64_t iPX_pixel_channel_count_get(PXPixel* pixel);
PX_OPTIONAL int64_t iPX_pixel_bits_per_channel_get(PXPixel* pixel);
PX_OPTIONAL int64_t iPX_pixel_value_get(PXPixel* pixel, int64_t channel);
PX_OPTIONAL void iPX_pixel_value_set(PXPixel* pixel, int64_t channel, int64_t value);
PX_OPTIONAL uint8_t* iPX_pixel_data_pointer_get(PXPixel* pixel);
