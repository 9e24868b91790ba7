// Colour-space value object carried by every DIB. Only what the image model needs lives here:
// the value, its validation and the colour-channel count; colour management adds the rest.
#pragma once

#include <cstdint>

constexpr int32_t PX_CS_NONE = 0;
constexpr int32_t PX_CS_RGB = 1;
constexpr int32_t PX_CS_GY = 2;
constexpr int32_t PX_CS_INDEXED = 3;
constexpr int32_t PX_CS_CMYK = 9;
constexpr int32_t PX_CS_ID_MAX = 12;
constexpr int32_t PX_CS_FLAG_ALPHA = 0x100;
constexpr int32_t PX_CS_FLAG_PALPHA = 0x200;
constexpr int32_t PX_CS_FLAG_EXTRA = 0x400;

class PXColorSpace {
  public:
    // Validates the value; an invalid one raises -401.
    explicit PXColorSpace(int32_t value);
    PXColorSpace(const PXColorSpace& other) = default;
    PXColorSpace& operator=(const PXColorSpace& other) = default;
    virtual ~PXColorSpace() = default;

    // Number of colour channels of the identifier: 1 grey and indexed, 4 CMYK, 0 none, 3 others.
    virtual int64_t ColorChannelCount() const;

    int32_t value() const { return value_; }
    int32_t id() const { return value_ & 0xFF; }
    bool HasAlpha() const { return (value_ & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) != 0; }

    static PXColorSpace* PXColorSpace_from_value(int32_t value);
    static bool IsValid(int32_t value);

  private:
    int32_t value_;
};
