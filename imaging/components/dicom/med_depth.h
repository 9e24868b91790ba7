// Depth, range and layout changes of medical grey samples in place, keeping the image's data set
// in step where it describes what changed, and the core's grey minimum/maximum and histogram under
// the component's names.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>
#include <pxcore/pxprocess.h>

#include <cstdint>

namespace med {

// Where a sample's stored bits lie in its word and how they read: Bits Stored bits ending at High
// Bit, the bits above and below them left out (old files keep overlays or junk there), signed
// samples extended from their top stored bit to the whole word. Every decoding road (native, RLE,
// JPEG) puts its grey samples through it before it takes their range or hands them over: samples
// of 9 to 16 bits extended in their words as they always were, pages of bytes (8 bits or fewer)
// given the stored pattern, unsigned, as 8-bit words always gave it.
struct med_sample_bits {
    uint32_t shift = 0;   // High Bit + 1 - Bits Stored
    uint32_t mask = 0;    // the stored bits, at the bottom of the word
    uint32_t sign = 0;    // the top stored bit of a signed sample, else 0
    bool active = false;  // some word can change: false when the stored bits fill the word
};

// The layout of samples of `bits_stored` bits ending at `high_bit` in words of `word_bits` (8 or
// 16); Pixel Representation 1 is signed. A High Bit below Bits Stored - 1 is taken as Bits Stored
// - 1.
med_sample_bits med_sample_bits_of(uint32_t word_bits, uint32_t bits_stored, uint32_t high_bit,
                                   uint32_t pixel_representation);

// The samples of count words in place: shifted down to bit 0, masked and, when signed, extended.
void med_samples_mask(const med_sample_bits& bits, uint16_t* words, int64_t count);
void med_samples_mask(const med_sample_bits& bits, uint8_t* bytes, int64_t count);

int32_t MED_IP_reduce_depth_with_downshift(HIORRA image, uint32_t shift);
int32_t MED_IP_promote_to_16_gray(HIORRA image, uint16_t depth, uint16_t ignored);
int32_t MED_IP_normalize(HIORRA image, uint32_t target);
int32_t MED_IP_high_bit_transform(HIORRA image, uint32_t new_high_bit);
int32_t MED_IP_swap_bytes(HIORRA image);
int32_t MED_IP_min_max(HIORRA image, const YT_RECT* rect, int32_t* minimum, int32_t* maximum, int32_t* is_signed);
int32_t MED_IP_min_max_64(HIORRA image, const YT_RECT* rect, int64_t* minimum, int64_t* maximum, int32_t* is_signed);
int32_t MED_IP_histo_clear(uint32_t* bins, uint32_t count);
int32_t MED_IP_histo_tabulate(HIORRA image, const YT_RECT* rect, uint32_t* bins, uint16_t bin_width, int32_t count,
                              int32_t* is_signed, int32_t* pixels);

int32_t MED_IP_reduce_depth_with_downshift_args(const uint64_t* a);
int32_t MED_IP_promote_to_16_gray_args(const uint64_t* a);
int32_t MED_IP_normalize_args(const uint64_t* a);
int32_t MED_IP_high_bit_transform_args(const uint64_t* a);
int32_t MED_IP_swap_bytes_args(const uint64_t* a);
int32_t MED_IP_min_max_args(const uint64_t* a);
int32_t MED_IP_min_max_64_args(const uint64_t* a);
int32_t MED_IP_histo_clear_args(const uint64_t* a);
int32_t MED_IP_histo_tabulate_args(const uint64_t* a);

}  // namespace med
