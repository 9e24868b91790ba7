// Geometric despeckle of 8-bit single-channel grey areas.
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>

#include "ip_rect.h"

class PXDIB;
struct PXIPOperation;
struct PXIPWork;

// iterations rounds of 32 one-level steps (none for 0 or fewer); -3361 unless the DIB is one
// 8-bit grey channel. Pixels outside the area count as 0. Returns the DIB.
PXDIB* ORb_IP_geom_despeckle_std(PXDIB* dib, int64_t iterations, const PXIPArea& area);
// The implementation of the operation table's row, and the entry: the thread's error count.
PXDIB* ORb_IP_geom_despeckle_row(const PXIPOperation& op, PXIPWork& work);
int32_t iPX_IP_geom_despeckle(HIORRA image, const YT_RECT* rect, int64_t iterations);
