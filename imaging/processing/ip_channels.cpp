/*
 * Turns colour-space values and selection flags into lists of channel indices, and holds two small
 * numeric helpers for processing. A selection is matched against one ordered table of flag groups;
 * an empty one falls back on the full list, which takes its length from the channel count, so both
 * follow the same model rules. The three row copies share one template and differ only in sample
 * type. Nothing is kept between calls.
 */
#include "ip_channels.h"

#include <cmath>

#include "model/px_colorspace.h"

int64_t ORb_IP_colorspace_channel_count(int32_t colorspace) {
    const int32_t id = colorspace & 0xFF;
    int64_t n = 0;
    if (id == PX_CS_GY || id == PX_CS_INDEXED)
        n = 1;
    else if (id == PX_CS_CMYK)
        n = 4;
    else if (id >= 1 && id <= 11)
        n = 3;
    // Alpha and premultiplied alpha together still add one channel: RGB with either or both gives
    // 4.
    if (colorspace & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) ++n;
    return n;
}

void ORb_IP_channel_list_all(int32_t colorspace, std::vector<int64_t>* list) {
    if (!list) return;
    list->clear();
    const int64_t n = ORb_IP_colorspace_channel_count(colorspace);
    for (int64_t i = 0; i < n; ++i) list->push_back(i);
}

namespace {

struct group {
    int32_t model;
    uint32_t bits[4];  // bit of channel 0, 1, 2, 3 (0: none)
};

// In the order the groups are tested. HLS lists its lightness bit out of numeric order.
constexpr group kGroups[] = {
    {PX_COLORSPACE_RGB, {0x1, 0x2, 0x4, 0}},
    {PX_COLORSPACE_INDEXED, {0x10, 0, 0, 0}},
    {PX_COLORSPACE_CMYK, {0x20, 0x40, 0x80, 0x100}},
    {PX_COLORSPACE_YUV, {0x1000, 0x2000, 0x4000, 0}},
    {PX_COLORSPACE_IHS, {0x100000, 0x200000, 0x400000, 0}},
    {PX_COLORSPACE_HLS, {0x1000000, 0x4000000, 0x2000000, 0}},
};

}  // namespace

void ORb_IP_channels_from_mask(uint32_t flags, std::vector<int64_t>* list, int32_t* colorspace) {
    if (!list || !colorspace) return;
    list->clear();
    // No selection means all channels, and the caller's model stays as it is.
    if (flags == 0) {
        ORb_IP_channel_list_all(*colorspace, list);
        return;
    }
    for (const group& g : kGroups) {
        uint32_t any = 0;
        for (uint32_t bit : g.bits) any |= bit;
        // The first group hit wins and bits of later groups are dropped: flags 0x21 give RGB with
        // channel 0 and ignore the CMYK bit.
        if ((flags & any) == 0) continue;
        *colorspace = g.model;
        // Indices come out in channel order, not bit order. Flags 0x5 give {0, 2}; for HLS,
        // 0x2000000 gives channel 2.
        for (int64_t c = 0; c < 4; ++c)
            if (g.bits[c] && (flags & g.bits[c])) list->push_back(c);
        return;
    }
}

namespace {

template <class T>
void extra_copy(int64_t count, int64_t channels, int64_t first, int64_t last, const T* source, T* destination) {
    // A range outside the pixel, or a null row, copies nothing and reports nothing.
    if (!source || !destination || first < 0 || last >= channels || first > last) return;
    for (int64_t p = 0; p < count; ++p) {
        const int64_t base = p * channels;
        for (int64_t c = first; c <= last; ++c) destination[base + c] = source[base + c];
    }
}

}  // namespace

void ORb_IP_extra_channels_copy_8(int64_t count, int64_t channels, int64_t first, int64_t last, const uint8_t* source,
                                  uint8_t* destination) {
    extra_copy(count, channels, first, last, source, destination);
}
void ORb_IP_extra_channels_copy_16(int64_t count, int64_t channels, int64_t first, int64_t last, const uint16_t* source,
                                   uint16_t* destination) {
    extra_copy(count, channels, first, last, source, destination);
}
void ORb_IP_extra_channels_copy_32(int64_t count, int64_t channels, int64_t first, int64_t last, const uint32_t* source,
                                   uint32_t* destination) {
    extra_copy(count, channels, first, last, source, destination);
}

double ORb_IP_LoG_kernel_value(double x, double y, double s) {
    double sum = 0.0;
    // The limit lies half a step past the last sample: rounding in the repeated 0.1 can then
    // neither lose the eleventh sample nor add a twelfth, and the division by 121 stays right.
    for (double v = y - 0.5; v < y + 0.55; v += 0.1) {
        for (double u = x - 0.5; u < x + 0.55; u += 0.1) {
            // s must not be 0. A sample is negative while r is below 1 and positive beyond it.
            const double r = (u * u + v * v) / (2.0 * s);
            sum += (r - 1.0) * std::exp(-r) / (3.141592654 * s * s);
        }
    }
    return sum / 121.0;
}
