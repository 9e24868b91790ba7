#pragma once
// Bringing a page's pixels into the form a destination writer takes: 8 bits in every channel,
// grey or RGB, alpha only where the format keeps it (straight for PNG, premultiplied for TIFF and
// for the cairo surfaces behind PDF); and square pixels when the two resolutions differ.

#include <pxcore/pxcore.h>

#include <cstdint>
#include <vector>

namespace pixelpress {

// True when the page now matches the target of its destination format word (33 PNG, 21 JPEG,
// TIFF, PDF) or needed nothing; false for a channel count of 0, unreadable depths or colour
// space, an unknown format word or a failed conversion.
bool normalize_for_format(HIORRA image, std::int64_t channel_count, std::uint32_t format_word);

// The PNG rows, the TIFF and PDF rows, and the grey-or-RGB rule.
bool normalize_for_png(HIORRA image, std::int32_t colorspace, std::int64_t channel_count,
                       const std::vector<std::int64_t>& depths);
bool normalize_for_tiff(HIORRA image, std::int32_t colorspace, std::int64_t channel_count,
                        const std::vector<std::int64_t>& depths);
bool normalize_to_rgb_or_gray(HIORRA image, std::int32_t colorspace, std::int64_t channel_count,
                              const std::vector<std::int64_t>& depths);

// Converts to the target colour space, then every channel to 8 bits.
bool convert_colorspace_and_depths(HIORRA image, std::int32_t colorspace, std::int64_t channel_count,
                                   const std::vector<std::int64_t>& depths, std::int32_t target_colorspace,
                                   std::int64_t target_channel_count);

// Resamples the axis with the finer resolution down to the coarser one and clears the
// resolution. Never enlarges the page; the caller goes on whatever happens here.
void make_square_pixels(HIORRA image);

}  // namespace pixelpress
