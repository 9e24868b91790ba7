// Local contrast enhancement of 8-bit single-channel grey areas: every pixel moved away from its
// window's mean by a gain of the global mean times a scaling factor over the window's standard
// deviation (held to a minimum).
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>

#include "ip_rect.h"

class PXDIB;
struct PXIPOperation;
struct PXIPWork;

// Refusals before anything changes: -3361 unless one 8-bit grey channel; -401 for an even window
// side, a window larger than the area, a factor outside 0 .. 1 or a minimum of 0 or less (NaN
// included). The area's outer rows and columns the window cannot centre on keep their pixels.
PXDIB* ORb_IP_enhance_local_std(PXDIB* dib, int64_t window_width, int64_t window_height, double scale,
                                double minimum_deviation, const PXIPArea& area);
// The implementation of the operation table's row, and the entry: the thread's error count.
PXDIB* ORb_IP_enhance_local_row(const PXIPOperation& op, PXIPWork& work);
int32_t iPX_IP_enhance_local(HIORRA image, const YT_RECT* rect, int64_t window_width, int64_t window_height,
                             double scale, double minimum_deviation);
