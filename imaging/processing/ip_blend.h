// Mixing a source image into a target: by a percentage, by per-level percentage tables, by alpha
// compositing of a layer (with an optional background), and by hue-selective weight tables; and
// the alpha image made from the difference between an image and a reference.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ip_frame.h"
#include "ip_rect.h"
#include "ip_row_accessor.h"

class PXDIB;

// Arguments of the percentage and table blends; the source's accessor is made on the first row,
// in the working form the dispatcher chose for the target.
struct PXIPBlendArgs {
    HIORRA source = nullptr;
    double percent = 0;
    const uint8_t* tables[3] = {nullptr, nullptr, nullptr};
    // Where the target's (0, 0) lies in the source (a region's copy starts at the region's corner).
    int64_t dx = 0, dy = 0;
    // Filled by the implementation.
    std::unique_ptr<PXIPCSOptions> source_rows;
    std::vector<uint8_t> weights[3];  // table entries held to 0..100
};

struct PXIPLayerBlendArgs {
    const YT_RECT* target_rect = nullptr;
    HIORRA source = nullptr;
    const YT_RECT* source_rect = nullptr;
    HIORRA background = nullptr;
    const YT_RECT* background_rect = nullptr;
    int32_t mode = 2;
};

struct PXIPAlphaArgs {
    HIORRA reference = nullptr;
    uint32_t precision = 0;
    HIORRA* out = nullptr;
};

// Row kernels of the percentage and table blends (the frame's row loop walks the target).
void ORb_IP_blend_percent_row(const PXIPOperation& op, const PXIPWork& work, const PXIPCSOptions& rows, uint8_t* span,
                              int64_t y, int64_t count);
void ORb_IP_blend_with_LUT_row(const PXIPOperation& op, const PXIPWork& work, const PXIPCSOptions& rows, uint8_t* span,
                               int64_t y, int64_t count);
void ORb_IP_blend_shift(PXIPCall& call, int64_t dx, int64_t dy);
PXDIB* ORb_IP_layer_blend_op(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_alpha_create_op(const PXIPOperation& op, PXIPWork& work);
void ORb_IP_alpha_create_check(const PXIPCall& call);

// Layer blend over DIBs: target, source and background rectangles (clipped, then cut to the
// smallest width and height among the images present); mode 0..3 with a background. working is
// the target's colour-space value with the alpha flag (refused with -401 for models other than
// RGB and grey).
void ORb_IP_layer_blend_std(PXDIB* target, const YT_RECT* target_rect, PXDIB* source, const YT_RECT* source_rect,
                            PXDIB* background, const YT_RECT* background_rect, int32_t mode, int32_t working);
// Hue-selective blend (mode 2): where the target's intensity reaches the threshold, channels 0..2
// become (Ws[h] s + Wt[h] t) >> 7 with h the target's hue (scaled to 8 bits). Weights above 127
// are held to 127. Other modes change nothing; they walk the rows of the rectangle (cut to the
// third image in mode 1) for the status callback.
void ORb_IP_blend_three_std(PXDIB* target, PXDIB* source, const uint8_t* source_weights, const uint8_t* target_weights,
                            int32_t mode, PXDIB* third, int64_t threshold, int32_t working,
                            const std::vector<int64_t>& channels, const PXIPArea& area);
// The alpha image of an image against a reference (null: black): an 8-bit grey-palette DIB with
// precision, else a 1-bit run-ends DIB. The caller owns it.
PXDIB* ORb_IP_alpha_create_std(PXDIB* image, PXDIB* reference, uint32_t precision);

// The entries; each returns the thread's error count.
int32_t iPX_IP_blend_percent(HIORRA target, HIORRA source, double percent, int32_t flags, const YT_RECT* rect);
int32_t iPX_IP_blend_with_LUT(HIORRA target, HIORRA source, const uint8_t* table0, const uint8_t* table1,
                              const uint8_t* table2, const YT_RECT* rect);
// A vector source or background is left out.
int32_t iPX_IP_layer_blend(HIORRA target, const YT_RECT* target_rect, HIORRA source, const YT_RECT* source_rect,
                           HIORRA background, const YT_RECT* background_rect, int32_t mode);
// A new page holding the alpha image; the caller owns it.
int32_t iPX_IP_alpha_create(HIORRA image, HIORRA reference, uint32_t precision, HIORRA* out);
// Attaches channel 0 of the alpha image as the image's alpha (replacing the alpha it has).
int32_t ORb_image_set_alpha(HIORRA image, HIORRA alpha);
// The alpha image of the image against the reference, attached to the image.
int32_t iPX_image_create_alpha(HIORRA image, HIORRA reference, uint32_t precision);
