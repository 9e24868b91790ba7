// The ICC colour converter and the small queries other parts ask of parsed profiles: gamma,
// white point and primaries, and the library colour space a profile's data converts to.
#pragma once

#include <cstdint>

#include "colour_converters.h"
#include "icc_transform.h"

// Converts pixels through an ICC transform between two profiles (a null side is 16-bit PCS Lab).
// A side takes 8-bit samples when its stage is matrix and curves or an 8-bit table, else 16-bit.
// ConvertOne and ConvertMany take the exact path; ConvertStoredRow, for whole images, the
// transform's device link.
class PXICCConverter final : public PXCustomColorConverter {
public:
    // Takes over a built transform (left empty).
    PXICCConverter(PXICCTransform* transform, int64_t source_depth, int64_t destination_depth);
    ~PXICCConverter() override;
    void ConvertOne(const uint32_t* source, uint32_t* destination) override;
    void ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) override;
    // A row of stored samples at the converter's own depths (one byte a sample at 8 bits, one
    // 16-bit word at 16; channels interleaved, nothing else in the pixel) straight through the
    // device link, as ConvertMany gives it. False, with nothing written, when the transform has
    // no device link.
    bool ConvertStoredRow(const void* source, void* destination, int64_t count);
    int64_t SourceDepthGet() const override { return source_depth_; }
    int64_t DestinationDepthGet() const override { return destination_depth_; }
    uint32_t SourceChannelsGet() const { return transform_.source_channels; }
    uint32_t DestinationChannelsGet() const { return transform_.destination_channels; }
    const PXICCTransform& TransformGet() const { return transform_; }

private:
    PXICCTransform transform_;
    int64_t source_depth_;
    int64_t destination_depth_;
};

// Null when both profiles are null, a valid profile is neither RGB nor CMYK, profiles are off, or
// no conversion is needed. Raises -401 "Failed to retrieve data from given profiles." when a given
// profile is not valid and -401 "Invalid color conversion data specified." when the transform
// cannot be built from them.
PXICCConverter* PXICCConverter_create(const icc_profile* source, const icc_profile* destination);

int32_t icc_profile_gamma_estimate(const icc_profile* profile, double* gamma);
// Each output is X, Y, Z (or null when not wanted).
int32_t icc_profile_primaries_get(const icc_profile* profile, int32_t unused, double* white, double* red, double* green,
                                  double* blue);
// RGB (1) for "RGB ", CMYK (9) for "CMYK", else Lab (6).
int32_t icc_profile_colorspace_value_get(const icc_profile* profile);
// 0, or 1 when creating raised (the error is then on the stack and *converter is unchanged).
int32_t ORb_icc_color_converter_create(const icc_profile* source, const icc_profile* destination,
                                       PXColorConverter** converter);
void ORb_icc_color_converter_delete(PXColorConverter* converter);
