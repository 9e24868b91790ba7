// Pixel arithmetic: a source rectangle combined into a target at an offset, sample by sample, with
// one of ten operation codes (1 add, 2 subtract, 3 multiply, 4 divide, 5 and, 6 or, 7 exclusive
// or, 8 add around the middle, 9 not source, 10 copy); the masked merge through a source's or a
// target's region.
#pragma once

#include <cstdint>
#include <vector>

#include "ip_frame.h"
#include "ip_rect.h"

class PXDIB;

struct PXIPArithmeticArgs {
    const YT_RECT* source_rect = nullptr;  // inclusive, in the source; null: the whole source
    int64_t x = 0;                         // the source rectangle's top-left corner in the target
    int64_t y = 0;
    int32_t code = 0;
};

// Combines in place over the overlap of the target rectangle (area) and the source rectangle
// moved by (x, y); both accessors work in the target's model and storage depth. A code outside
// 1..10 raises -401 before anything changes (as does the run-ends form below).
PXDIB* ORb_IP_arithmetic_rect_std(PXDIB* target, PXDIB* source, int64_t x, int64_t y, const YT_RECT* source_rect,
                                  int32_t code, int32_t colorspace, const std::vector<int64_t>& channels,
                                  const PXIPArea& area);
// The same on a run-ends target, one byte 0 or 1 per pixel.
PXDIB* ORb_IP_arithmetic_rect_runends(PXDIB* target, PXDIB* source, int64_t x, int64_t y, const YT_RECT* source_rect,
                                      int32_t code, const PXIPArea& area);
// One sample: t combined with s under channel maximum m.
int64_t ORb_IP_arithmetic_sample(int32_t code, int64_t t, int64_t s, int64_t m);
// The same for the samples of a signed page, taken as the numbers they stand for.
int64_t ORb_IP_arithmetic_sample_signed(int32_t code, int64_t t, int64_t s, int64_t m);

PXDIB* ORb_IP_arithmetic_dispatch_std(const PXIPOperation& op, PXIPWork& work);
void ORb_IP_arithmetic_shift(PXIPCall& call, int64_t dx, int64_t dy);

// The entries; each returns the thread's error count.
int32_t iPX_IP_arithmetic(HIORRA target, HIORRA source, int32_t code);
// rect: the source rectangle (null: the whole source), placed at (0, 0); under the target's region.
int32_t iPX_IP_arithmetic_rect(HIORRA target, HIORRA source, const YT_RECT* rect, int32_t code);
// The source rectangle at (x, y) in the target, without region handling.
int32_t iPX_IP_arithmetic_rect_at(HIORRA target, HIORRA source, const YT_RECT* rect, int64_t x, int64_t y,
                                  int32_t code);
// The masked merge: through the source's region placed at (x, y) when it has one, else through
// the target's own region.
int32_t iPX_IP_merge_masked(HIORRA target, HIORRA source, const YT_RECT* rect, int64_t x, int64_t y, int32_t code);

// A frame n pixels wide of colour c (0 or 1, from the first colour byte) around a run-ends DIB:
// mode 1 returns a new DIB (n larger on every side) holding the source in its middle; any other
// mode covers the DIB's own border and returns it (a frame wider than half the DIB covers it all).
PXDIB* ORb_IP_draw_frame_runends(PXDIB* dib, int64_t n, int32_t mode, const uint8_t* colour);
