// Display contrast of grey images (med_contrast.cpp): the grey chain of med_grey.h built into an
// image's display tables (the 8-bit table for 8-bit pages, the 16-bit one for 9 to 16 bits, the
// palette of an indexed page), with a window given or taken from the image's minimum and
// maximum; burnt into the samples; the linear window of 17-to-32-bit images; the window, rescale
// and lookup tables a data set (or a presentation state) asks for; and the entries of the
// function table built on them.
#pragma once

#include <pxcore/pximage.h>
#include <pxcore/pxprocess.h>

#include <cstdint>

#include "dataset.h"
#include "med_grey.h"

struct PXLUT;

namespace med {

// The parameter record of the grayscale LUT build, in its callers' layout.
struct med_gray_lut_params {
    double slope;
    double intercept;
    PXLUT* modality_LUT;
    med_voi_window window;
    PXLUT* VOI_LUT;
    int32_t invert;
    double gamma;
    PXLUT* presentation_LUT;
    PXLUT* display_LUT;
    int64_t padding_enabled;
    int64_t padding_value;
    uint8_t padding_output;
};

// The chain into the image's display table (or palette) for images of 8 to 16 bits; 17 to 32
// bits change nothing; other depths 22110. A presentation-state image (or null) decides the
// polarity by its Presentation LUT Shape and leaves padding out. The error count.
int32_t med_display_contrast_apply(HIORRA image, HIORRA ps, double slope, double intercept, int64_t center,
                                   int64_t width, double gamma, const med_lut* modality, const med_lut* voi,
                                   const med_lut* presentation, const med_lut* display);
// The window of the image's minimum and maximum inside rect (null: the whole image; padding left
// out), through the modality stage, then as above; the window to the outputs given.
int32_t med_display_contrast_auto_apply(HIORRA image, HIORRA ps, const YT_RECT* rect, double slope, double intercept,
                                        double gamma, const med_lut* modality, const med_lut* voi,
                                        const med_lut* presentation, const med_lut* display, int64_t* center,
                                        int64_t* width);
// The transform of a window for images up to 32 bits (22110 above).
int32_t med_contrast_linear_64(HIORRA image, double slope, double intercept, int64_t center, int64_t width,
                               med_linear* out);
// The window of a 17-to-32-bit image's minimum and maximum and its transform.
int32_t med_contrast_auto_64(HIORRA image, const YT_RECT* rect, double slope, double intercept, int64_t* center,
                             int64_t* width, med_linear* out);
// Every 32-bit sample through the transform into its 8-bit value repeated in all four bytes; the
// image becomes unsigned and the data set (when given) loses its window and rescale.
int32_t med_linear_apply_32(HIORRA image, DCM_DS* ds, const med_linear* transform);
// The window, rescale and lookup tables the image's data set (or the presentation state) asks
// for: its VOI LUT or window, else an automatic window (for 8 bits and less only with auto8);
// 17 to 32 bits burnt in only with burn32. Always 1.
int32_t med_voi_apply(HIORRA image, HIORRA ps, bool auto8, bool burn32, const med_lut* display);

// ---- entries of the function table ----------------------------------------------------------

int32_t MED_display_contrast(HIORRA image, double slope, double intercept, int32_t center, int32_t width, double gamma);
int32_t MED_PS_display_contrast(HIORRA image, double slope, double intercept, int32_t center, int32_t width,
                                double gamma, const med_lut* presentation, const med_lut* display);
int32_t MED_display_contrast_auto(HIORRA image, const YT_RECT* rect, double slope, double intercept, double gamma,
                                  int32_t ignored, int32_t* center, int32_t* width);
int32_t MED_PS_display_contrast_auto(HIORRA image, const YT_RECT* rect, double slope, double intercept, double gamma,
                                     const med_lut* presentation, const med_lut* display, int32_t* center,
                                     int32_t* width);
int32_t MED_PS_display_contrast_auto_64(HIORRA image, const YT_RECT* rect, double slope, double intercept, double gamma,
                                        int32_t ignored, int64_t* center, int64_t* width);
int32_t MED_IP_contrast(HIORRA image, double slope, double intercept, int32_t center, int32_t width, double gamma);
int32_t MED_IP_contrast_auto(HIORRA image, const YT_RECT* rect, double slope, double intercept, double gamma,
                             uint32_t ignored, int32_t* center, int32_t* width);
int32_t MED_display_grayscale_LUT_build(const med_gray_lut_params* params, PXLUT* lut);
int32_t MED_display_grayscale_LUT_build_auto(HIORRA image, const YT_RECT* rect, med_gray_lut_params* params,
                                             PXLUT* lut);
int32_t MED_VOI_window_init_from_min_max(med_voi_window* window, int32_t minimum, int32_t maximum);
int32_t MED_VOI_window_min_get(const med_voi_window* window);
int32_t MED_VOI_window_max_get(const med_voi_window* window);
int32_t MED_modality_transform_apply(const med_rescale* rescale, const PXLUT* lut, int32_t value);
int32_t MED_modality_transform_apply_64(const med_rescale* rescale, int64_t value, int64_t* out);

// The argument-record forms, in table order of the rows above.
int32_t MED_display_contrast_args(const uint64_t* a);
int32_t MED_PS_display_contrast_args(const uint64_t* a);
int32_t MED_display_contrast_auto_args(const uint64_t* a);
int32_t MED_PS_display_contrast_auto_args(const uint64_t* a);
int32_t MED_PS_display_contrast_auto_64_args(const uint64_t* a);
int32_t MED_IP_contrast_args(const uint64_t* a);
int32_t MED_IP_contrast_auto_args(const uint64_t* a);
int32_t MED_display_grayscale_LUT_build_args(const uint64_t* a);
int32_t MED_display_grayscale_LUT_build_auto_args(const uint64_t* a);
int32_t MED_VOI_window_init_from_min_max_args(const uint64_t* a);
int32_t MED_VOI_window_min_get_args(const uint64_t* a);
int32_t MED_VOI_window_max_get_args(const uint64_t* a);
int32_t MED_modality_transform_apply_args(const uint64_t* a);
int32_t MED_modality_transform_apply_64_args(const uint64_t* a);

}  // namespace med
