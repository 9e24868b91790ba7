// Camera RAW colour: colour temperature and tint to and from CIE xy (Robertson's isotemperature
// lines), the white point of a camera neutral, the camera-to-sRGB matrix from one or two camera
// colour matrices (interpolated by inverse temperature, Bradford-adapted to D50), a custom
// converter that applies such a matrix inside the conversion engine, and 16-bit tone and sRGB
// gamma tables with the routine that runs an image through tables.
//
// Every routine answers 0 on success; a failure is recorded on the calling thread's error stack
// and the count of its error records is answered (iPX_IP_transform_with_LUTs answers 1).
#pragma once

#include <pxcore/pxcolour.h>

#include <cstdint>

#include "colour_converters.h"
#include "runtime/px_matrix.h"
#include "runtime/px_optional.h"

struct PXLUT;
class PXDIB;

// Applies a matrix (rows: destination channels; columns: source channels) to 16-bit working
// samples: each output the row's sum of products plus 0.5, truncated, never below 0; the
// destination accessor clamps to the channel maximum. The matrix stays the caller's.
class PXDCRawColorMatrixBuilder final : public PXCustomColorConverter {
public:
    explicit PXDCRawColorMatrixBuilder(const PXMatrix* applied);
    int64_t SourceDepthGet() const override { return 16; }
    int64_t DestinationDepthGet() const override { return 16; }
    void ConvertOne(const uint32_t* source, uint32_t* destination) override;
    void ConvertMany(const uint32_t* source, int64_t source_step, uint32_t* destination, int64_t destination_step,
                     int64_t count) override;

private:
    const PXMatrix* applied_;
};

// Temperature of an EXIF light-source code; 0 for a code without one.
double DCRaw_illuminant_temperature(int32_t code);

// The interface routines ("dcraw" row of the core name table, in this order).
PX_OPTIONAL int32_t iPX_color_temperature_initialize_from_XY(const PXChromaticity* xy, PXColorTemperature* out);
PX_OPTIONAL int32_t iPX_color_temperature_convert_to_xy(const PXColorTemperature* record, PXChromaticity* out);
// Presets 0 to 5; any other index records -401 and leaves the record alone.
PX_OPTIONAL int32_t iPX_color_temperature_preset_get(int32_t preset, PXColorTemperature* out);
PX_OPTIONAL int32_t iPX_colorspace_conversion_create_from_matrix(int32_t source, const PXRGBQuad* palette,
                                                                 const int64_t* source_depths, int64_t count,
                                                                 int32_t destination, const int64_t* destination_depths,
                                                                 const PXMatrix* matrix, int64_t destination_count,
                                                                 PXCustomColorConverter** out);
PX_OPTIONAL int32_t iPX_IP_DCRaw_camera_to_sRGB_matrix_calculate(int64_t channels, const PXMatrix* matrix1,
                                                                 int32_t illuminant1, const PXMatrix* matrix2,
                                                                 int32_t illuminant2, PXChromaticity* white,
                                                                 PXMatrix** out);
PX_OPTIONAL int32_t iPX_IP_DCRaw_tone_LUT_build(int32_t ignored, double exposure, double black, PXLUT** out);
PX_OPTIONAL int32_t iPX_IP_DCRaw_sRGB_gamma_LUT_build(int32_t ignored, PXLUT** out);
PX_OPTIONAL int32_t iPX_IP_DCRaw_white_point_calculate(int64_t channels, const PXMatrix* matrix1, int32_t illuminant1,
                                                       const PXMatrix* matrix2, int32_t illuminant2,
                                                       const double* neutral, PXChromaticity* out);
PX_OPTIONAL int32_t iPX_IP_transform_with_LUTs(HIORRA image, int32_t ignored, int32_t count, PXLUT* const* luts);

// The stored values of 16-bit samples through tables one after another, as one table of 65536
// entries (an index is a sample's stored bits; signed samples index their tables as signed). The
// tables must be valid (iPX_LUT_is_valid).
void DCRaw_LUTs_compose(const PXLUT* const* luts, int32_t count, bool is_signed, uint16_t* map);

// Applies a 3 x 3 matrix to the rows of a page of three unsigned 16-bit channels in place, each
// result as PXDCRawColorMatrixBuilder gives it through the conversion engine (clamped to 65535),
// then through map (65536 entries; none: as it is). The matrix stays the caller's.
void DCRaw_matrix_apply_in_place(PXDIB* dib, const PXMatrix* matrix, const uint16_t* map);

// The default tone curve, 1025 points on [0, 1].
extern const double kDCRawToneCurve[1025];
