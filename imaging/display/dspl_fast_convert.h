// Fast colour converters of the display: runs of source pixels of one byte per channel (deeper
// samples already reduced to bytes by the readers) to display pixels of three bytes, blue, green,
// red, optionally through the display lookup table (768 bytes: red, green, blue tables) in the
// same pass. One class per colour model; the ICC family goes through the page and display
// profiles when the profiles are enabled.
#pragma once

#include <cstdint>
#include <memory>

#include "colour/icc_transform.h"

class PXColorConverter;

struct CPH;

class PXFastAbstract {
public:
    PXFastAbstract() = default;
    PXFastAbstract(const PXFastAbstract&) = delete;
    PXFastAbstract& operator=(const PXFastAbstract&) = delete;
    virtual ~PXFastAbstract();

    // Convert, then the table over the count pixels just written (none when null or count <= 0).
    virtual void ConvertWithLUT(const uint8_t* source, int64_t source_offset, uint8_t* destination,
                                int64_t destination_offset, const uint8_t* lut, int64_t count);
    virtual void Convert(const uint8_t* source, int64_t source_offset, uint8_t* destination, int64_t destination_offset,
                         int64_t count) = 0;

    // Copies the source's channel depths into the owned list and points the depths in use at it.
    void DepthsSet(const int64_t* depths, int64_t count);

    int64_t* depth_list = nullptr;  // owned, one per channel
    int64_t depth_count = 0;        // also the bytes per source pixel
    const int64_t* depths = nullptr;
    const uint8_t* background = nullptr;  // blue, green, red; alpha models only

protected:
    // A channel of depth below 8 moved to the top of its byte.
    uint8_t Scaled(const uint8_t* pixel, int channel) const {
        const int64_t d = depths[channel];
        const uint8_t v = pixel[channel];
        return d >= 8 || d <= 0 ? v : static_cast<uint8_t>(v << (8 - d));
    }
};

#define PX_FAST_CONVERTER(name)                                                                                      \
    class name final : public PXFastAbstract {                                                                       \
    public:                                                                                                          \
        void Convert(const uint8_t* source, int64_t source_offset, uint8_t* destination, int64_t destination_offset, \
                     int64_t count) override;                                                                        \
    }
PX_FAST_CONVERTER(PXFastRGBToRGB);
PX_FAST_CONVERTER(PXFastYIQToRGB);
PX_FAST_CONVERTER(PXFastCMYToRGB);
PX_FAST_CONVERTER(PXFastCMYKToRGB);
PX_FAST_CONVERTER(PXFastYCbCrToRGB);
PX_FAST_CONVERTER(PXFastYUVToRGB);
PX_FAST_CONVERTER(PXFastRGBAToRGB);
PX_FAST_CONVERTER(PXFastRGBPAToRGB);
PX_FAST_CONVERTER(PXFastNoneToRGB);
#undef PX_FAST_CONVERTER

// The floating-point models (IHS, HLS, Lab) through the conversion engine's own converter at 8
// bits, so the display and a conversion give one answer per model.
class PXFastEngineModel : public PXFastAbstract {
public:
    // first_as_stored: channel 0 is read without the shallow-sample scaling (IHS intensity).
    PXFastEngineModel(int32_t model, bool first_as_stored);
    ~PXFastEngineModel() override;
    void Convert(const uint8_t* source, int64_t source_offset, uint8_t* destination, int64_t destination_offset,
                 int64_t count) override;

private:
    std::unique_ptr<PXColorConverter> engine_;
    bool first_as_stored_;
};
class PXFastIHSToRGB final : public PXFastEngineModel {
public:
    PXFastIHSToRGB() : PXFastEngineModel(4, true) {}
};
class PXFastHLSToRGB final : public PXFastEngineModel {
public:
    PXFastHLSToRGB() : PXFastEngineModel(5, false) {}
};
class PXFastLABToRGB final : public PXFastEngineModel {
public:
    PXFastLABToRGB() : PXFastEngineModel(6, false) {}
};

// Grey: 8-, 16- and 32-bit channels write only byte 0 of each display pixel (the 8-bit grey path
// reads nothing else); other depths write all three.
class PXFastGyToRGB final : public PXFastAbstract {
public:
    void ConvertWithLUT(const uint8_t* source, int64_t source_offset, uint8_t* destination, int64_t destination_offset,
                        const uint8_t* lut, int64_t count) override;
    void Convert(const uint8_t* source, int64_t source_offset, uint8_t* destination, int64_t destination_offset,
                 int64_t count) override;
};

// Through the source's ICC profile to the display profile.
class PXFastICC : public PXFastAbstract {
public:
    // Raises -401 "Invalid color conversion data specified." when the transform cannot be built.
    explicit PXFastICC(const PXICCTransformSetup& setup);
    ~PXFastICC() override;

protected:
    // Channels 0..channels-1 (scaled) through the transform into red, green, blue.
    void Pixel(const uint8_t* pixel, int channels, uint32_t* rgb) const;
    // Models without alpha: the transform's red, green, blue straight to the display pixels.
    void ConvertPlain(const uint8_t* source, uint8_t* destination, int64_t count, int channels) const;

    PXICCTransform transform_{};
    int64_t precision_ = 8;
};

#define PX_FAST_ICC_CONVERTER(name)                                                                                  \
    class name final : public PXFastICC {                                                                            \
    public:                                                                                                          \
        using PXFastICC::PXFastICC;                                                                                  \
        void Convert(const uint8_t* source, int64_t source_offset, uint8_t* destination, int64_t destination_offset, \
                     int64_t count) override;                                                                        \
    }
PX_FAST_ICC_CONVERTER(PXFastICCcmyk);
PX_FAST_ICC_CONVERTER(PXFastICCrgb);
PX_FAST_ICC_CONVERTER(PXFastICCrgba);
PX_FAST_ICC_CONVERTER(PXFastICCrgbpa);
PX_FAST_ICC_CONVERTER(PXFastICClab);
#undef PX_FAST_ICC_CONVERTER

// The converter for a colour-space value (extra-channel flag ignored); the caller owns it.
PXFastAbstract* ORb_fast_converter_plain_create(int32_t colorspace);
// An ICC converter, or null when no profile conversion applies.
PXFastAbstract* ORb_fast_converter_ICC_create(int32_t colorspace, CPH* profile);
bool ORb_fast_converter_ICC_needed(int32_t colorspace, CPH* profile);
// The ICC converter when the profiles are enabled and one applies, else the plain one.
PXFastAbstract* ORb_fast_converter_to_RGB_create(int32_t colorspace, CPH* profile);
