// The colour-space conversion engine: one object that converts rows between two channel
// structures (colour space and channel depths). Source rows are unpacked into 32-bit working
// samples, the alpha stage, the colour converter and the extra-channel copier run over the row,
// and the destination accessor packs it. Also: which destination structure a conversion gives,
// whole DIBs and pages with progress and cancel, and the display conversion to 8-bit RGB.
#pragma once

#include <pxcore/pxcolour.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "alpha_converters.h"
#include "colour_converters.h"
#include "extra_channels.h"
#include "model/px_channel_depths.h"
#include "model/px_colorspace.h"

class PXDIB;
class PXRasterAccessor;
class PXExtraChannelInfoArray;
class PXMedLinearGrayLUT;
class PXICCConverter;

// The destination depths of a conversion, or empty when it is not applicable.
std::vector<int64_t> PX_conversion_result_depths(int32_t source, const int64_t* depths, int64_t count,
                                                 int32_t destination, const PXConversionOptions& options);
bool PX_conversion_applicable(int32_t source, const int64_t* depths, int64_t count, int32_t destination,
                              const PXConversionOptions& options);

class PXColorSpaceConverter {
public:
    // Destination depths may be null (computed). A grey window (from-image: a page with a 16-bit
    // display LUT) makes the source accessor read through it. Raises -401/-1005 as documented.
    PXColorSpaceConverter(const PXColorSpace& source, const PXColorSpaceAttribs& source_attribs,
                          const PXChannelDepths& source_depths, const PXColorSpace& destination,
                          const int64_t* destination_depths, int64_t destination_count,
                          const PXConversionOptions* options, int32_t integer_mode, const PXMedLinearGrayLUT* window,
                          const PXExtraChannelInfoArray* descriptors, PXColorConverter* adopted = nullptr);
    PXColorSpaceConverter(const PXColorSpaceConverter&) = delete;
    PXColorSpaceConverter& operator=(const PXColorSpaceConverter&) = delete;
    virtual ~PXColorSpaceConverter();

    virtual void ApplyToRaster(const void* source, void* destination, int64_t count);
    virtual void ApplyToImage(HIORRA image);
    // A new DIB in the destination structure (the caller owns it), or the same DIB changed in place
    // for a raw conversion of one structure.
    virtual PXDIB* ConvertDIB(PXDIB* dib);
    // The destination palette (Indexed destinations only; the holder owns it).
    virtual void ResultPaletteGet(PXColorSpaceAttribs* holder) const;

    const PXColorSpace& DestinationGet() const { return destination_; }
    const PXChannelDepths& DestinationDepthsGet() const { return destination_depths_; }

private:
    void ConvertRow();

    PXColorSpace source_;
    PXColorSpaceAttribs source_attribs_;
    PXChannelDepths source_depths_;
    PXColorSpace destination_;
    PXChannelDepths destination_depths_;
    PXConversionOptions options_{};
    std::unique_ptr<PXRasterAccessor> source_accessor_;
    std::unique_ptr<PXRasterAccessor> destination_accessor_;
    PXColorConverter* converter_ = nullptr;
    std::unique_ptr<PXColorConverter> owned_converter_;  // the converter unless the caller supplied it
    std::unique_ptr<PXAlphaConverter> alpha_;
    std::unique_ptr<PXExtraChannelCopier> copier_;
    bool raw_ = false;
    int64_t row_pixels_ = 0;
    // Set when rows hold only the colour samples of a profile transform, stored at its own depths:
    // the rows of a large image then go straight through its device link without the working
    // buffers.
    PXICCConverter* stored_ = nullptr;
};

PXColorSpaceConverter* PXColorSpaceConverter_new_from_dib(const PXDIB* dib, const PXColorSpace& destination,
                                                          const int64_t* depths, int64_t count,
                                                          const PXConversionOptions* options);
PXColorSpaceConverter* PXColorSpaceConverter_new_from_image(HIORRA image, const PXColorSpace& destination,
                                                            const int64_t* depths, int64_t count,
                                                            const PXConversionOptions* options);

// The routines behind the exports: 0, or 1 with the reason recorded.
int32_t iPX_image_colorspace_convert(HIORRA image, int32_t colorspace, const PXConversionOptions* options);
int32_t iPX_colorspace_conversion_is_applicable(int32_t source, const int64_t* depths, int64_t count,
                                                int32_t destination, const PXConversionOptions* options,
                                                int32_t* applicable);
int32_t iPX_colorspace_conversion_result_channels_build(int32_t source, const int64_t* depths, int64_t count,
                                                        int32_t destination, int64_t* out, int64_t* out_count,
                                                        const PXConversionOptions* options);
int32_t iPX_colorspace_conversion_create_using_extra(int32_t source, const PXRGBQuad* palette, const int64_t* depths,
                                                     int64_t count, int32_t destination,
                                                     const int64_t* destination_depths, int64_t destination_count,
                                                     const PXConversionOptions* options, int32_t integer_mode,
                                                     PXColorSpaceConverter** engine,
                                                     PXExtraChannelInfo* const* descriptors, int64_t descriptor_count);
int32_t iPX_colorspace_conversion_create(int32_t source, const PXRGBQuad* palette, const int64_t* depths, int64_t count,
                                         int32_t destination, const int64_t* destination_depths,
                                         int64_t destination_count, const PXConversionOptions* options,
                                         int32_t integer_mode, PXColorSpaceConverter** engine);
int32_t iPX_colorspace_conversion_create_from_image(HIORRA image, int32_t destination, const int64_t* depths,
                                                    int64_t count, const PXConversionOptions* options,
                                                    PXColorSpaceConverter** engine);
int32_t iPX_colorspace_conversion_create_from_dib_info(const PXDIB* info, int32_t destination, const int64_t* depths,
                                                       int64_t count, const PXConversionOptions* options,
                                                       PXColorSpaceConverter** engine);
int32_t iPX_colorspace_conversion_destroy(PXColorSpaceConverter* engine);
int32_t iPX_colorspace_conversion_apply_to_raster(PXColorSpaceConverter* engine, const void* source, void* destination,
                                                  int64_t count);
int32_t iPX_colorspace_conversion_apply_to_image(PXColorSpaceConverter* engine, HIORRA image);
int32_t iPX_colorspace_conversion_result_palette_get(PXColorSpaceConverter* engine, PXRGBQuad* entries, int64_t* count);

// The display conversion: an image's rows as 8-bit blue, green, red, alpha blended onto the
// background (bytes blue, green, red, reserved; null: blue 255, green 127, red 127). The record's
// first field receives the engine; 0, or 1 with the reason recorded.
struct PXDisplayConversion {
    PXColorSpaceConverter* engine = nullptr;
};
int32_t ORb_display_conversion_create(HIORRA image, const uint8_t* background, PXCustomColorConverter* converter,
                                      PXDisplayConversion* record);
void ORb_display_conversion_free(PXColorSpaceConverter* engine);
// Row `row` of the image as width x 3 bytes (blue, green, red); a record without an engine gets
// one for this call only.
int32_t ORb_display_conversion_raster_get(HIORRA image, int64_t row, uint8_t* destination, PXDisplayConversion* record);
