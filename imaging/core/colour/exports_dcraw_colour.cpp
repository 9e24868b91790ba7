// Exported camera RAW colour functions: each empties the calling thread's error stack and answers
// its routine's result.
#include <pxcore/pxcolour.h>

#include "dcraw_colour.h"
#include "runtime/frame.h"

namespace {

// No API lock is taken for the functions below, so the frame does not order calls that share an
// image, table or matrix.
constexpr px_frame::options kAnswer{true, px_frame::lock::none, px_frame::result::routine};

}  // namespace

// Fills a caller-supplied record from chromaticity coordinates; the next function goes the other
// way, from record to coordinates. Neither hands out a new object.
int32_t PX_color_temperature_initialize_from_XY(const PXChromaticity* xy, PXColorTemperature* out) {
    return px_frame::run(kAnswer, [&] { return iPX_color_temperature_initialize_from_XY(xy, out); });
}

int32_t PX_color_temperature_convert_to_xy(const PXColorTemperature* record, PXChromaticity* out) {
    return px_frame::run(kAnswer, [&] { return iPX_color_temperature_convert_to_xy(record, out); });
}

// destination_count comes after matrix here and not straight after destination_depths as in the
// other create functions. The result is a PXCustomColorConverter, a different type from the
// PXColorSpaceConverter that the ordinary apply functions take.
int32_t PX_colorspace_conversion_create_from_matrix(int32_t source, const PXRGBQuad* palette,
                                                    const int64_t* source_depths, int64_t count, int32_t destination,
                                                    const int64_t* destination_depths, const PXMatrix* matrix,
                                                    int64_t destination_count, PXCustomColorConverter** out) {
    return px_frame::run(kAnswer, [&] {
        return iPX_colorspace_conversion_create_from_matrix(source, palette, source_depths, count, destination,
                                                            destination_depths, matrix, destination_count, out);
    });
}

// Unlike the matrices, white is not const, so the routine may write to it; pass a copy if the
// value is needed afterwards.
int32_t PX_IP_DCRaw_camera_to_sRGB_matrix_calculate(int64_t channels, const PXMatrix* matrix1, int32_t illuminant1,
                                                    const PXMatrix* matrix2, int32_t illuminant2, PXChromaticity* white,
                                                    PXMatrix** out) {
    return px_frame::run(kAnswer, [&] {
        return iPX_IP_DCRaw_camera_to_sRGB_matrix_calculate(channels, matrix1, illuminant1, matrix2, illuminant2, white,
                                                            out);
    });
}

// The result is handed out through a double pointer, and tables of this type are what
// PX_IP_transform_with_LUTs takes.
int32_t PX_IP_DCRaw_tone_LUT_build(int32_t ignored, double exposure, double black, PXLUT** out) {
    return px_frame::run(kAnswer, [&] { return iPX_IP_DCRaw_tone_LUT_build(ignored, exposure, black, out); });
}

int32_t PX_IP_DCRaw_sRGB_gamma_LUT_build(int32_t ignored, PXLUT** out) {
    return px_frame::run(kAnswer, [&] { return iPX_IP_DCRaw_sRGB_gamma_LUT_build(ignored, out); });
}

// Yields a PXChromaticity, the type the matrix calculation above takes as white, and uses the same
// two matrix and illuminant pairs.
int32_t PX_IP_DCRaw_white_point_calculate(int64_t channels, const PXMatrix* matrix1, int32_t illuminant1,
                                          const PXMatrix* matrix2, int32_t illuminant2, const double* neutral,
                                          PXChromaticity* out) {
    return px_frame::run(kAnswer, [&] {
        return iPX_IP_DCRaw_white_point_calculate(channels, matrix1, illuminant1, matrix2, illuminant2, neutral, out);
    });
}

// luts is an array of count table pointers, so a single table is passed as the address of its
// pointer with a count of 1.
int32_t PX_IP_transform_with_LUTs(HIORRA image, int32_t ignored, int32_t count, PXLUT* const* luts) {
    return px_frame::run(kAnswer, [&] { return iPX_IP_transform_with_LUTs(image, ignored, count, luts); });
}
