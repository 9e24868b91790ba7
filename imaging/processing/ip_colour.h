// Whole-image colour changes: conversion to grey, promotion to a richer representation, the
// red/blue swap, promotion of 8-bit grey to one deep grey channel, and reduction to two colours by
// a threshold (the reduction context is shared with the other reduction methods).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "ip_frame.h"
#include "ip_rect.h"
#include "ip_row_accessor.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

class PXDIB;

// Runs an operation on the palette alone: its entries as one row of RGB pixels (channels 0, 1, 2
// unless the work is already in RGB), changed by the operation and written back; the image's
// indices do not change.
void ORb_IP_palette_route(PXDIB* dib, const PXIPWork& work, const std::function<void(PXIPWork&)>& operation);

// Base of the tone operations: a row accessor in the working form over the clipped rectangle.
// run() walks the rows top to bottom, hands each span to process_row, writes it back and asks the
// status callback (rows left, rows); a 0 answer raises -2113 at contraststd 221. A stop or a
// failure part-way puts the rectangle's original rows back. With polled false the callback is
// never asked: the walk cannot be stopped (work the library does for itself).
class PXIPContrastOptions : public PXIPCSOptions, public PXIPRect {
public:
    PXIPContrastOptions(PXDIB* dib, int32_t colorspace, const std::vector<int64_t>* channels, int64_t depth,
                        const PXIPArea* area);
    virtual ~PXIPContrastOptions();
    virtual void process_row(uint8_t* span, int64_t count) = 0;
    void run(bool polled = true);
};

// Exchanges samples 0 and 2 of every working pixel; alpha and extra channels stay in place.
class PXIPContrastSwapOptionsRGB : public PXIPContrastOptions {
public:
    using PXIPContrastOptions::PXIPContrastOptions;
    void process_row(uint8_t* span, int64_t count) override;
};

// What a reduction method shares: the source in its working form (8-bit samples of RGB, Gy or
// Indexed, then the remaining channels), the target depth and the result's structure.
struct ReductionContext {
    ReductionContext(PXDIB* source, int64_t target_depth);
    std::unique_ptr<PXIPCSOptions> rows;
    PXDIB* source = nullptr;
    int64_t target_depth = 1;
    const uint8_t* palette = nullptr;  // caller palette (four-byte entries), or null
    int32_t working = 0;               // working model with its flags
    int32_t flags = 0;                 // the working model's flags
    int32_t result_colorspace = 0;
    int64_t colour_channels = 0;
    int64_t extra_channels = 0;
    int64_t stride = 0;       // working samples per pixel
    bool four_bit = false;    // one 4-bit source channel
    int64_t first_extra = 0;  // working sample of the first extra channel
    std::vector<int64_t> result_depths;
    // The result DIB: run-ends for 1 bit without flags, else standard; black 0 and white 1 at 1 bit,
    // otherwise the entries given (none: no palette).
    PXDIB* result_create(const PXRGBQuad* entries = nullptr, int64_t count = 0) const;
    // Red, green and blue of working pixel x of a row.
    void rgb(const uint8_t* row, int64_t x, int32_t* r, int32_t* g, int32_t* b) const;
    // The extra channels of working pixel x into out (one byte each) at the target depth: 1 where
    // the sample is non-zero at 1 bit, its low four bits at 4, unchanged at 8.
    void extras(const uint8_t* row, int64_t x, uint8_t* out) const;
    // Result pixels of one row (index then extras, one byte each).
    int64_t result_samples() const { return 1 + extra_channels; }
};

// Y = (77 red + 151 green + 28 blue) >> 8.
inline int32_t ORb_IP_luminance(int32_t r, int32_t g, int32_t b) { return (77 * r + 151 * g + 28 * b) >> 8; }

struct PXIPBitonalArgs {
    int32_t mode = 0;
    uint32_t threshold = 128;
    uint32_t red = 0, green = 0, blue = 0;
};

PXDIB* ORb_IP_color_reduce_to_bitonal_std(const PXIPOperation& op, PXIPWork& work);
void ORb_IP_color_reduce_to_bitonal_check(const PXIPWork& work);
PXDIB* ORb_IP_convert_to_gray_std(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_swap_red_blue_std(const PXIPOperation& op, PXIPWork& work);

// The entries; each returns the thread's error count.
int32_t iPX_IP_convert_to_gray(HIORRA image);
int32_t iPX_IP_color_promote(HIORRA image, int32_t type);
int32_t iPX_IP_swap_red_blue(HIORRA image);
int32_t iPX_IP_color_reduce_to_bitonal(HIORRA image, int32_t mode, uint32_t threshold, uint32_t red, uint32_t green,
                                       uint32_t blue);
// 8-bit grey to one grey channel of 9..16 bits (bits clamped), each sample shifted left by bits - 8
// when shift is non-zero. Anything but an 8-bit grey standard DIB: -3360, image unchanged.
int32_t ORb_IP_color_promote_to_16g_ex(HIORRA image, uint32_t bits, void* reserved, int32_t shift);
int32_t ORb_IP_color_promote_to_16g(HIORRA image, int32_t bits);
