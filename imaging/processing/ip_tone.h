// Tone operations: contrast and brightness, gamma, stretch, equalisation, inversion, solarisation
// and mapping through the caller's tables. Each is a PXIPContrastOptions class whose row
// operation works on spans in the working form; the implementations run them over the clipped
// rectangle (rows put back when a stop or a failure ends the loop), or over the palette alone.
#pragma once

#include <cstdint>
#include <vector>

#include "ip_colour.h"
#include "ip_frame.h"

class PXDIB;

// Operation arguments riding in PXIPCall::args.
struct PXIPToneArgs {
    double contrast = 1.0;
    double brightness = 0.0;
    double power = 1.0;
    int64_t threshold = 0;
    const uint8_t* tables[3] = {nullptr, nullptr, nullptr};  // 8-bit tables of channels 0 to 2
    const void* const* tables_ex = nullptr;                  // one table per channel index
    const uint32_t* sizes_ex = nullptr;                      // entries of each table
    int32_t count_ex = 0;
};

class PXIPContrastAdjust : public PXIPContrastOptions {
public:
    PXIPContrastAdjust(PXDIB* dib, int32_t cs, const std::vector<int64_t>* channels, const PXIPArea* area,
                       double contrast, double brightness);
    void process_row(uint8_t* span, int64_t count) override;
    double contrast, brightness;
};

class PXIPContrastGamma : public PXIPContrastOptions {
public:
    PXIPContrastGamma(PXDIB* dib, int32_t cs, const std::vector<int64_t>* channels, const PXIPArea* area, double power);
    void process_row(uint8_t* span, int64_t count) override;
    double power;
};

// Gamma by a table of 256 bytes: T[i] = min(255, trunc(255 (i / 255)^power)).
class PXIPContrastGammaLight : public PXIPContrastOptions {
public:
    PXIPContrastGammaLight(PXDIB* dib, int32_t cs, const std::vector<int64_t>* channels, const PXIPArea* area,
                           double power);
    uint8_t table[256];
};

class PXIPContrastGammaLightRGB : public PXIPContrastGammaLight {
public:
    using PXIPContrastGammaLight::PXIPContrastGammaLight;
    void process_row(uint8_t* span, int64_t count) override;
};

// CMYK bytes taken through RGB: the table applies to R = C + K complemented, and so on.
class PXIPContrastGammaLightCMYK : public PXIPContrastGammaLight {
public:
    using PXIPContrastGammaLight::PXIPContrastGammaLight;
    void process_row(uint8_t* span, int64_t count) override;
};

class PXIPContrastStretch : public PXIPContrastOptions {
public:
    PXIPContrastStretch(PXDIB* dib, int32_t cs, const std::vector<int64_t>* channels, const PXIPArea* area);
    // The range of every selected channel over the whole image: its minimum and its width.
    void scan();
    // x becomes (x - minimum) max / width rounded to the nearest, worked in exact integers.
    void process_row(uint8_t* span, int64_t count) override;
    std::vector<int64_t> minimum, width;
};

class PXIPContrastEqualize : public PXIPContrastOptions {
public:
    PXIPContrastEqualize(PXDIB* dib, int32_t cs, const std::vector<int64_t>* channels, const PXIPArea* area);
    // The histogram of the whole image and the table made from it.
    void scan();
    void process_row(uint8_t* span, int64_t count) override;
    std::vector<int64_t> table;
    int64_t largest = 0;
    int64_t offset = 0;  // what moves a signed sample to its rank: 2^(depth - 1), 0 when unsigned
};

class PXIPContrastInvert : public PXIPContrastOptions {
public:
    using PXIPContrastOptions::PXIPContrastOptions;
    void process_row(uint8_t* span, int64_t count) override;
};

class PXIPSolarize : public PXIPContrastOptions {
public:
    PXIPSolarize(PXDIB* dib, int32_t cs, const std::vector<int64_t>* channels, const PXIPArea* area, int64_t threshold);
    void process_row(uint8_t* span, int64_t count) override;
    int64_t threshold;
};

// Tables of 8-bit (1-byte entries) or 16-bit samples (2-byte entries), one per channel index.
class PXOPContrastTransformWithLUTEx : public PXIPContrastOptions {
public:
    PXOPContrastTransformWithLUTEx(PXDIB* dib, int32_t cs, const std::vector<int64_t>* channels, const PXIPArea* area,
                                   const void* const* tables, int64_t count);
    void process_row(uint8_t* span, int64_t count) override;
    const void* const* tables;
    int64_t table_count;
};

// The implementations (dispatcher rows of the operation table).
PXDIB* ORb_IP_contrast_adjust_std(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_contrast_gamma_std(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_contrast_stretch_std(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_contrast_equalize_std(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_contrast_invert_std(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_solarize_std(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_transform_with_LUT_std(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_transform_with_LUT_ex_std(const PXIPOperation& op, PXIPWork& work);
void ORb_IP_transform_with_LUT_ex_check(const PXIPWork& work);

// The entries; each returns the thread's error count.
int32_t iPX_IP_contrast_adjust(HIORRA image, const YT_RECT* rect, double contrast, double brightness, int32_t mode,
                               uint32_t flags);
int32_t iPX_IP_contrast_gamma(HIORRA image, const YT_RECT* rect, double power, int32_t mode, uint32_t flags);
int32_t iPX_IP_contrast_stretch(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags);
int32_t iPX_IP_contrast_equalize(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags);
int32_t iPX_IP_contrast_invert(HIORRA image, const YT_RECT* rect, int32_t mode, uint32_t flags);
int32_t iPX_FX_solarize(HIORRA image, int64_t threshold);
int32_t iPX_IP_transform_with_LUT(HIORRA image, const YT_RECT* rect, const uint8_t* red, const uint8_t* green,
                                  const uint8_t* blue, uint32_t flags);
int32_t iPX_IP_transform_with_LUT_ex(HIORRA image, const YT_RECT* rect, const void* const* tables,
                                     const uint32_t* sizes, int32_t count, uint32_t flags);
// The layered-page recomposition's scaling of listed channels of the image's own model over the
// whole image: each sample x becomes x factor + offset, rounded to the nearest and held to its
// range (no region, no notification, no status callback: it cannot be stopped). The error count.
int32_t iPX_IP_layer_contrast_adjust(HIORRA image, double factor, double offset, const int64_t* channels,
                                     int64_t count);

// Multiplies the selected channels by a factor and adds an offset.
class PXIPContrastScale : public PXIPContrastOptions {
public:
    PXIPContrastScale(PXDIB* dib, int32_t cs, const std::vector<int64_t>* channels, double factor, double offset);
    void process_row(uint8_t* span, int64_t count) override;
    double factor, offset;
};

// Grey images with a grey display table: the window variants (the caller's rectangle, null for the
// whole image), the 16-bit table application and the equalisation table. Each returns the error
// count.
int32_t ORb_IP_contrast_adjust_window(HIORRA image, const YT_RECT* rect, double contrast, double brightness);
int32_t ORb_IP_contrast_gamma_window(HIORRA image, const YT_RECT* rect, double power);
int32_t ORb_IP_contrast_invert_window(HIORRA image, const YT_RECT* rect);
int32_t ORb_IP_contrast_stretch_window(HIORRA image, const YT_RECT* rect, int32_t mode);
int32_t ORb_IP_contrast_equalize_window(HIORRA image, const YT_RECT* rect, int32_t mode);
int32_t ORb_LUT16_apply(HIORRA image, const YT_RECT* rect, const uint16_t* table);
// A table of 65536 entries spreading the histogram's counts over low..high; the identity when the
// window is empty or holds more levels than pixels.
void ORb_LUT16_equalize_build(uint16_t* table, const uint32_t* histogram, int64_t pixels, int64_t low, int64_t high,
                              int64_t depth, int32_t is_signed);
int32_t ORb_IP_contrast_adjust_window_route(const PXIPCall& call);
int32_t ORb_IP_contrast_gamma_window_route(const PXIPCall& call);
int32_t ORb_IP_contrast_invert_window_route(const PXIPCall& call);
int32_t ORb_IP_contrast_stretch_window_route(const PXIPCall& call);
int32_t ORb_IP_contrast_equalize_window_route(const PXIPCall& call);
