// Histograms and minimum and maximum. The exported histogram counts a rectangle of any raster
// image into the caller's 2 to 65535 bins (one channel, or the mean of the selected channels);
// the deep-grey family counts grey images of 8 to 16 bits with a bin divisor and finds the
// minimum and maximum of grey images of 8 to 32 bits, leaving out a DICOM image's padding value
// and keeping to the image's active region.
#pragma once

#include <cstdint>

#include "ip_frame.h"
#include "ip_rect.h"

class PXDIB;
class counted_pixels;

struct PXIPHistoArgs {
    uint32_t* bins = nullptr;
    uint32_t count = 0;
    int64_t step = 1;
    counted_pixels* inside = nullptr;  // when set, only the pixels under its mask count
};

// The entries: bin counts outside 2..65535 -3320, null bins -3330, a row step of 0 -3320 (each
// returned as the code); otherwise 0 or the error count.
int32_t iPX_IP_histo_tabulate(HIORRA image, uint32_t* bins, uint32_t count, const YT_RECT* rect, uint32_t step,
                              uint32_t selector);
// The same inside the image's active region only (the rectangle is then not used).
int32_t iPX_IP_histo_tabulate_NRA(HIORRA image, uint32_t* bins, uint32_t count, const YT_RECT* rect, uint32_t step,
                                  uint32_t selector);
// Clears up to 256 bins.
int32_t iPX_IP_histo_clear(uint32_t* bins, uint32_t count);

PXDIB* ORb_IP_histo_tabulate_dispatch_std(const PXIPOperation& op, PXIPWork& work);
int32_t ORb_IP_histo_tabulate_runends(HIORRA image, uint32_t* bins, const YT_RECT* rect, int64_t step, int32_t quiet,
                                      counted_pixels* inside = nullptr);

// Deep grey (errors recorded; the error count returned). Bins are added to, not cleared.
int32_t ORb_IP_histo_clear_16g(uint32_t* bins, uint32_t count);
int32_t ORb_IP_histo_tabulate_16g(HIORRA image, const YT_RECT* rect, uint32_t* bins, int32_t divisor, uint32_t count,
                                  int32_t* is_signed, int32_t* pixels);
// Minimum and maximum: when no pixel is measured (all padding, or none under the region or in the
// rectangle) both are the padding value if the image has one, else 0, and the call succeeds.
int32_t ORb_IP_min_max_16g(HIORRA image, const YT_RECT* rect, int32_t* minimum, int32_t* maximum, int32_t* is_signed);
int32_t ORb_IP_min_max_32g(HIORRA image, const YT_RECT* rect, int64_t* minimum, int64_t* maximum, int32_t* is_signed);

// Every pixel of image where the mask image (placed at x, y; outside it counts as 0) is 0 takes
// the pixel's bytes (one sample per channel at the storage width; a run-ends image takes bit 0 of
// the first byte); whole runs are covered.
int32_t ORb_IP_fill_outside_mask(HIORRA image, HIORRA mask, int64_t x, int64_t y, const uint8_t* pixel);
