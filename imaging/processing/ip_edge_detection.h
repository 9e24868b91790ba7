// Edge detection of 8-bit single-channel grey areas into binary edge images (255 on edges, 0
// elsewhere): three detectors over recursive smoothing, finished by hysteresis.
#pragma once

#include <cstdint>

#include <pxcore/pxprocess.h>

#include "ip_rect.h"

class PXDIB;

struct PXIPEdgeDetectionArgs {
    PXDIB* dib = nullptr;
    const PXIPArea* area = nullptr;
    int64_t width = 0;
    int64_t height = 0;
};

void ORb_IP_edge_detection_args_init(PXIPEdgeDetectionArgs* record, PXDIB* dib, const PXIPArea* area);
// -3361 unless the DIB is one 8-bit grey channel.
void ORb_IP_edge_detection_check(const PXDIB* dib);
// Types 1, 2 and 3 mark the area's edges; any other type leaves the DIB. Returns the DIB.
PXDIB* ORb_IP_edge_detection_std(PXDIB* dib, int32_t type, const PXIPArea& area);

struct PXIPOperation;
struct PXIPWork;
// The implementation of the operation table's row, and the entry: the thread's error count.
PXDIB* ORb_IP_edge_detection_row(const PXIPOperation& op, PXIPWork& work);
int32_t iPX_IP_edge_detection(HIORRA image, const YT_RECT* rect, int32_t type);
