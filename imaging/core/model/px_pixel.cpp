/*
 * Keeps one pixel's samples in a single heap buffer of equal-width slots and exposes the object
 * through flat functions. Init sizes and zeroes the buffer, and ValueGet and ValueSet find a slot
 * from the width Init stored. The flat functions that take a pixel to read or write answer null
 * with a -401 error record, and calls that can raise go through model_guard.
 */
#include "px_pixel.h"

#include <cstring>
#include <memory>

#include "model_guard.h"
#include "sample_bytes.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

PXPixel::~PXPixel() { PX_free(data_); }

void PXPixel::Init(int64_t channels, int64_t bits) {
    if (bits != 8 && bits != 16 && bits != 32) PX_RAISE(-401, "Invalid actual bit count.", bits, 0);
    const int64_t bytes = bits / 8;
    int64_t length = 0;
    // A channel count of zero or less skips the multiplication, so length stays 0 and the pixel
    // ends up with a null buffer and no channels.
    if (channels > 0 && __builtin_mul_overflow(channels, bytes, &length)) PX_RAISE(-401, nullptr, channels, bits);
    uint8_t* fresh = nullptr;
    if (length > 0) {
        fresh = static_cast<uint8_t*>(PX_malloc(static_cast<std::size_t>(length)));
        std::memset(fresh, 0, static_cast<std::size_t>(length));
    }
    // Both raises come before this point, so a rejected second Init leaves the previous buffer and
    // sizes in place.
    PX_free(data_);
    data_ = fresh;
    length_ = length;
    bytes_per_sample_ = bytes;
}

int64_t PXPixel::ValueGet(int64_t channel) const {
    if (channel < 0 || channel >= ChannelCount()) PX_RAISE(-3320, nullptr, channel, 0);
    // The offset is in bytes: with 16-bit samples, channel 2 starts at byte 4.
    return static_cast<int64_t>(px_sample_get(data_ + channel * bytes_per_sample_, bytes_per_sample_));
}

void PXPixel::ValueSet(int64_t channel, int64_t value) {
    if (channel < 0 || channel >= ChannelCount()) PX_RAISE(-3320, nullptr, channel, 0);
    px_sample_put(data_ + channel * bytes_per_sample_, bytes_per_sample_, value);
}

PXPixel* iPX_pixel_create(int64_t channels, int64_t bits) {
    PXPixel* result = nullptr;
    model_guard([&] {
        auto pixel = std::make_unique<PXPixel>();
        pixel->Init(channels, bits);
        // Ownership passes to the caller only after Init returns; if it raises, the unique_ptr
        // deletes the object.
        result = pixel.release();
    });
    return result;
}

void iPX_pixel_delete(PXPixel* pixel) { delete pixel; }

int64_t iPX_pixel_channel_count_get(PXPixel* pixel) {
    if (!pixel) {
        KR_ERR(-401, 0, 0);
        return -1;
    }
    return pixel->ChannelCount();
}

int64_t iPX_pixel_bits_per_channel_get(PXPixel* pixel) {
    if (!pixel) {
        KR_ERR(-401, 0, 0);
        return -1;
    }
    return pixel->BytesPerSample() * 8;
}

int64_t iPX_pixel_value_get(PXPixel* pixel, int64_t channel) {
    if (!pixel) {
        KR_ERR(-401, 0, 0);
        return -1;
    }
    // Samples are zero-extended from at most 32 bits, so -1 cannot be mistaken for a stored value.
    int64_t value = -1;
    model_guard([&] { value = pixel->ValueGet(channel); });
    return value;
}

void iPX_pixel_value_set(PXPixel* pixel, int64_t channel, int64_t value) {
    if (!pixel) {
        KR_ERR(-401, 0, 0);
        return;
    }
    model_guard([&] { pixel->ValueSet(channel, value); });
}

uint8_t* iPX_pixel_data_pointer_get(PXPixel* pixel) {
    if (!pixel) {
        KR_ERR(-401, 0, 0);
        return nullptr;
    }
    // The pixel keeps ownership; deleting it or running Init again frees this buffer.
    return pixel->Data();
}
