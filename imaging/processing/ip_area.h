// Area statistics, the per-pixel walk, area detection from a seed, red-eye removal and the hue
// selection table (PX_IP_area_info_get, PX_IP_process_area, PX_IP_detect_area,
// PX_IP_detect_area_with_threshold, PX_IP_detect_redeye_area, PX_IP_remove_redeye).
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>
#include <vector>

#include "ip_rect.h"
#include "model/px_page.h"

class PXDIB;
class PXPixel;

// Implementations on a DIB in its storage form; all throw PXException. The detections return a
// new mask page owned by the caller: the area's bounding box, 1 inside the area.
PXIPAreaResult ORb_IP_detect_area_std(PXDIB* dib, int64_t seed_x, int64_t seed_y, PXIPPixelTest test, void* data);
// Tolerance: a fraction of the sample range (held to 0 .. 1) about each of the seed's samples;
// more than 16 channels or a tolerance that is not finite is -401.
PXIPAreaResult ORb_IP_detect_area_with_threshold_std(PXDIB* dib, int64_t seed_x, int64_t seed_y, double tolerance);
PXIPAreaResult ORb_IP_detect_redeye_area_std(PXDIB* dib, int64_t seed_x, int64_t seed_y, double factor);
void ORb_IP_remove_redeye_std(PXDIB* dib, double factor, double strength);
void ORb_IP_process_area_std(PXDIB* dib, PXIPPixelFunction function, void* data);
// Statistic 1 minimum, 2 maximum, 3 mean (truncated), 4 the value at the rectangle's centre, of
// the listed channels of the working form; result is set up for the working form.
void ORb_IP_area_info_get_std(PXDIB* dib, int32_t statistic, PXPixel* result, int32_t colorspace,
                              const std::vector<int64_t>& channels, const PXIPRect& rect);
// The hue tables of the colour-range effects: outside[i] 127 for hues (i x 360 / 255 degrees)
// away from centre +- half_width, 0 within, smoothed over radius entries on each side; inside[i]
// = 127 - outside[i].
void ORb_IP_hue_range_table(double centre, double half_width, uint8_t* outside, uint8_t* inside, int64_t radius);

// Entries: the thread's error count; nothing throws out. form: the pixel access mode (unused:
// the result is a pixel object, not bytes).
int32_t iPX_IP_area_info_get(HIORRA image, const YT_RECT* rect, void* buffer, uint32_t selector, uint32_t type,
                             int32_t form);
int32_t iPX_IP_process_area(HIORRA image, void* data, PXIPPixelFunction function, const YT_RECT* rect);
int32_t iPX_IP_detect_area(HIORRA image, int64_t x, int64_t y, void* data, PXIPPixelTest test, const YT_RECT* rect,
                           PXIPAreaResult* out);
int32_t iPX_IP_detect_area_with_threshold(HIORRA image, int64_t x, int64_t y, double tolerance, const YT_RECT* rect,
                                          PXIPAreaResult* out);
int32_t iPX_IP_detect_redeye_area(HIORRA image, int64_t x, int64_t y, double factor, const YT_RECT* rect,
                                  PXIPAreaResult* out);
int32_t iPX_IP_remove_redeye(HIORRA image, double factor, double strength, const YT_RECT* rect);

// Arguments of the rows of the operation table.
struct PXIPAreaArgs {
    PXPixel* result = nullptr;
    int32_t statistic = 0;
    int64_t x = 0, y = 0;
    void* data = nullptr;
    PXIPPixelTest test = nullptr;
    PXIPPixelFunction function = nullptr;
    double value = 0, strength = 0;
    PXIPAreaResult* out = nullptr;
};
struct PXIPOperation;
struct PXIPWork;
struct PXIPCall;
PXDIB* ORb_IP_area_info_get_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_process_area_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_detect_area_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_detect_area_with_threshold_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_detect_redeye_area_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_remove_redeye_row(const PXIPOperation& op, PXIPWork& work);
// Entry checks: a missing result pixel or output record, a missing test or function: -3380.
void ORb_IP_area_info_check(const PXIPCall& call);
void ORb_IP_detect_area_check(const PXIPCall& call);
void ORb_IP_area_output_check(const PXIPCall& call);
void ORb_IP_process_area_check(const PXIPCall& call);
