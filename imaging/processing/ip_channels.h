// Channel lists of processing: the channels of a colour-space value, the channel-selection flags
// of the processing API, carried (extra) channels copied between rows, and the Laplacian of
// Gaussian kernel cell of the filters.
#pragma once

#include <cstdint>
#include <vector>

// Selection flag groups; the first group with a bit set decides the working model.
constexpr uint32_t PX_IP_CHANNELS_RGB = 0x7;
constexpr uint32_t PX_IP_CHANNELS_INDEX = 0x10;
constexpr uint32_t PX_IP_CHANNELS_CMYK = 0x1E0;
constexpr uint32_t PX_IP_CHANNELS_YUV = 0x7000;
constexpr uint32_t PX_IP_CHANNELS_IHS = 0x700000;
constexpr uint32_t PX_IP_CHANNELS_HLS = 0x7000000;

// Colour channels of the value's model (1 grey and indexed, 4 CMYK, 3 the other models 1 to 11,
// 0 otherwise) plus one for the alpha or premultiplied-alpha flag.
int64_t ORb_IP_colorspace_channel_count(int32_t colorspace);
// 0 .. n - 1 for the value's channel count.
void ORb_IP_channel_list_all(int32_t colorspace, std::vector<int64_t>* list);
// Turns selection flags into a working model (written to *colorspace) and channel indices; flags 0
// list every channel of the incoming model; flags of no known group give an empty list and leave
// the model.
void ORb_IP_channels_from_mask(uint32_t flags, std::vector<int64_t>* list, int32_t* colorspace);

// For each of count pixels of channels samples, copy channels first .. last from source to the
// same places of destination.
void ORb_IP_extra_channels_copy_8(int64_t count, int64_t channels, int64_t first, int64_t last, const uint8_t* source,
                                  uint8_t* destination);
void ORb_IP_extra_channels_copy_16(int64_t count, int64_t channels, int64_t first, int64_t last, const uint16_t* source,
                                   uint16_t* destination);
void ORb_IP_extra_channels_copy_32(int64_t count, int64_t channels, int64_t first, int64_t last, const uint32_t* source,
                                   uint32_t* destination);

// Laplacian of Gaussian averaged over 11 x 11 samples of the cell at (x, y); s is sigma squared.
double ORb_IP_LoG_kernel_value(double x, double y, double s);
