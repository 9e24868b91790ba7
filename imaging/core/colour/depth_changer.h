// Rebuilding a raster with new channel depths, rescaling the samples (8-bit 128 becomes 16-bit
// 32896) or keeping their values (clamped to the new maxima). This is the raster half of the
// image-level depth change; the page half (display LUT, replacing the page's DIB) sits on it.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

class PXDIB;

// Modes: keep the sample values, or rescale them to the new depths.
constexpr int32_t PX_DEPTHS_KEEP_VALUES = 1;

// A new DIB (owned by the caller) of the same size and colour space with the new depths, one per
// channel, its raster filled from the source's and its attributes copied; an Indexed result gets
// the old palette resampled to its new depth. Raises -401 for a DIB without raster, a null depth array, a
// count other than the channel count ("Channel quantity must be the same."), a depth outside 1..32 or an
// Indexed depth above 8; -1000 without memory. The source is not changed.
PXDIB* PX_DIB_channel_depths_change(const PXDIB& source, const int64_t* depths, int64_t count, int32_t mode);

// The page's DIB replaced by one with the new depths (one per channel of the page). Rescaling a
// 16-bit grey page that has a 16-bit display LUT reads it through the LUT's linear window and
// clears the LUT afterwards; any rescale clears it. 0, or 1 with the reason recorded; the page
// keeps its DIB on failure.
int32_t iPX_image_channel_depths_change(HIORRA image, const int64_t* depths, int32_t mode);
