// Tilt: a linear brightness gradient across a grey image. The plane a x' + b y' + c fitted to the
// samples of an area by least squares, and a plane taken off the area or added to it.
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>

class PXDIB;
struct PXIPArea;
struct PXIPOperation;
struct PXIPCall;

// The DIB and the clipped area an operation works on.
struct PXIPTiltArgs {
    PXDIB* dib = nullptr;
    int64_t x = 0, y = 0, width = 0, height = 0;
};

void ORb_IP_tilt_args_init(PXIPTiltArgs* record, HIORRA image, const PXIPArea& area);
// The fit about the area's centre ((w - 1) / 2, (h - 1) / 2): a per column, b per row, c the
// level at the centre. -3362 unless one grey channel of 8, 16 or 32 bits; -3400 for an area
// under 2 x 2.
void ORb_IP_find_tilt_std(const PXIPTiltArgs& record, double* a, double* b, double* c);
// Takes the fitted plane off about the area's integer half sizes (its level c too when
// subtract_constant is not 0); samples are held to the depth's range and truncated.
void ORb_IP_remove_tilt_std(const PXIPTiltArgs& record, int32_t subtract_constant);
void ORb_IP_add_tilt_std(const PXIPTiltArgs& record, double a, double b);

// The dispatchers of the three rows of the operation table.
void ORb_IP_find_tilt_row(const PXIPOperation& op, const PXIPCall& call);
void ORb_IP_remove_tilt_row(const PXIPOperation& op, const PXIPCall& call);
void ORb_IP_add_tilt_row(const PXIPOperation& op, const PXIPCall& call);

// Entries: the thread's error count.
int32_t iPX_IP_find_tilt(HIORRA image, const YT_RECT* rect, double* a, double* b, double* c);
int32_t iPX_IP_remove_tilt(HIORRA image, const YT_RECT* rect, int32_t subtract_constant);
int32_t iPX_IP_add_tilt(HIORRA image, const YT_RECT* rect, double a, double b);
