// The values that decide how a DICOM image's pixels are shown: the modality rescale, the VOI
// window (from the data set, else from the pixel range through the rescale) and the pixel padding
// value with its display byte, and the entries that read and set them.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

#include <cstdint>

#include "dataset.h"

namespace med {

// Slope and intercept when the data set has both Rescale Slope and Rescale Intercept (found 1),
// else 1.0 and 0.0 (found 0); the error count (22035 for a bad data set).
int32_t DCM_DS_rescale_get(DCM_DS* ds, double* slope, double* intercept, int32_t* found);
// Window Width and Window Center of the image's data set (found 1), else (found 0) the window of
// the image's pixel range through its rescale; the error count.
int32_t DCM_DS_window_level_compute(HIORRA image, int64_t* width, int64_t* center, int32_t* found);
// Stores the padding setting and shows it in the 16-bit display table of a 9-to-16-bit image:
// 1 when stored, 0 when the image carries no data set (nothing recorded).
int32_t DCM_DS_PixPadVal_apply(HIORRA image, int32_t enabled, int32_t value, uint8_t display);

int32_t MED_DCM_DS_Rescale_get(HIORRA image, double* slope, double* intercept, int32_t* found);
int32_t MED_DCM_DS_Window_Level_get(HIORRA image, int32_t* width, int32_t* center, int32_t* found);
int32_t MED_DCM_DS_Window_Level_get_64(HIORRA image, int64_t* width, int64_t* center, int32_t* found);
int32_t MED_DCM_DS_PixPadVal_get(HIORRA image, int32_t* enabled, int32_t* value, uint8_t* display);
int32_t MED_DCM_DS_PixPadVal_set(HIORRA image, int32_t enabled, int32_t value, uint8_t display);

int32_t MED_DCM_DS_Rescale_get_args(const uint64_t* a);
int32_t MED_DCM_DS_Window_Level_get_args(const uint64_t* a);
int32_t MED_DCM_DS_Window_Level_get_64_args(const uint64_t* a);
int32_t MED_DCM_DS_PixPadVal_get_args(const uint64_t* a);
int32_t MED_DCM_DS_PixPadVal_set_args(const uint64_t* a);

}  // namespace med
