// Colour-space value object carried by every DIB, pixel, extra channel and colour-book colour,
// the holder of a colour space's attribute object (the palette of an Indexed space), the
// sample-range tables shared by the converters and the flat value helpers. The converters
// themselves live in colour/.
#pragma once

#include <pxcore/pxcolour.h>

#include <cstdint>

#include "runtime/px_optional.h"

// Short names used throughout the model.
constexpr int32_t PX_CS_NONE = PX_COLORSPACE_NONE;
constexpr int32_t PX_CS_RGB = PX_COLORSPACE_RGB;
constexpr int32_t PX_CS_GY = PX_COLORSPACE_GY;
constexpr int32_t PX_CS_INDEXED = PX_COLORSPACE_INDEXED;
constexpr int32_t PX_CS_LAB = PX_COLORSPACE_LAB;
constexpr int32_t PX_CS_CMYK = PX_COLORSPACE_CMYK;
constexpr int32_t PX_CS_ID_MAX = PX_COLORSPACE_XYZ;
constexpr int32_t PX_CS_FLAG_ALPHA = PX_COLORSPACE_ALPHA;
constexpr int32_t PX_CS_FLAG_PALPHA = PX_COLORSPACE_PALPHA;
constexpr int32_t PX_CS_FLAG_EXTRA = PX_COLORSPACE_EXTRA;

class PXColorConverter;
class PXAlphaConverter;
class PXColorSpaceAttribs;
class PXDIB;
class PXPalette;
class PXPixel;
class PXExtraChannelInfoArray;

// Blend options of an alpha converter: blend a dropped alpha onto the background (in the source's
// colour model and working depth; null means black).
struct PXAlphaBlendOptions {
    int32_t blend = 0;
    const PXPixel* background = nullptr;
};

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
    bool HasStraightAlpha() const { return (value_ & PX_CS_FLAG_ALPHA) != 0; }
    bool HasPremultipliedAlpha() const { return (value_ & PX_CS_FLAG_PALPHA) != 0; }
    bool HasExtra() const { return (value_ & PX_CS_FLAG_EXTRA) != 0; }
    int64_t AlphaCount() const { return HasAlpha() ? 1 : 0; }

    static PXColorSpace* PXColorSpace_from_value(int32_t value);
    static bool IsValid(int32_t value);
    // Colour channels of an identifier byte alone (0 outside 1..12).
    static int64_t ColorChannelCountOf(int32_t value);

    // A converter of the colour channels from source to destination at the operating depth
    // (1..32, else -401), owned by the caller; null when the pair has no route.
    static PXColorConverter* ConverterCreate(const PXColorSpace& source, const PXColorSpaceAttribs& source_attribs,
                                             const PXColorSpace& destination, int64_t depth);
    // The alpha stage between the two spaces at the working depth, owned by the caller.
    static PXAlphaConverter* AlphaConverterCreate(const PXColorSpace& source, const PXColorSpace& destination,
                                                  int64_t depth, const PXAlphaBlendOptions& options);
    // True when the source's spot channels must be mixed into its colours: the source has extra
    // channels, the destination has none, and descriptors are present.
    static bool SpotBlendNeeded(const PXColorSpace& source, const PXColorSpace& destination, bool descriptors_present);

private:
    int32_t value_;
};

// Holder of a colour space's optional attribute object, in practice the palette of an Indexed
// space. A borrowed object is never destroyed by the holder; an owned one is, and assignment
// copies it.
class PXColorSpaceAttribs {
public:
    PXColorSpaceAttribs() = default;
    // Borrows the DIB's palette (none for a null DIB).
    explicit PXColorSpaceAttribs(const PXDIB* dib);
    PXColorSpaceAttribs(const PXColorSpaceAttribs& other) { *this = other; }
    PXColorSpaceAttribs& operator=(const PXColorSpaceAttribs& other);
    virtual ~PXColorSpaceAttribs();

    // Destroys an owned old object, then stores the new one with its owned flag.
    virtual void AttribSet(PXPalette* palette, bool owned);

    PXPalette* Palette() const { return palette_; }
    bool Owned() const { return owned_; }

private:
    PXPalette* palette_ = nullptr;
    bool owned_ = false;
};

PXColorSpaceAttribs* PXColorSpaceAttribs_new();  // null when memory runs out
void PXColorSpaceAttribs_delete(PXColorSpaceAttribs* attribs);

// Sample-range tables for depths 0..32: maximum 2^d - 1, midpoint 2^(d-1) (0 for d <= 1).
// Outside 0..32 the lookups raise -401 rather than read past the tables.
uint32_t PX_sample_max_for_depth(int64_t depth);
uint32_t PX_sample_mid_for_depth(int64_t depth);
// A depth a converter can operate at: 1..32; anything else raises -401 with the depth.
void PX_operating_depth_check(int64_t depth);

// Value helpers; none records or throws.
int32_t iPX_util_colorspace_is_valid(int32_t value);
PX_OPTIONAL int64_t iPX_util_colorspace_color_count_get(int32_t value);
PX_OPTIONAL int64_t iPX_util_colorspace_alpha_count_get(int32_t value);
int64_t iPX_util_colorspace_extra_count_get(int32_t value, int64_t total);
int32_t iPX_util_colorspace_value_to_ids(int32_t old_constant);
int32_t iPX_util_colorspace_contains_alpha(int32_t value);
int32_t iPX_util_colorspace_contains_extra(int32_t value);
int32_t iPX_util_colorspace_is_premultiplied(int32_t value);
int32_t iPX_util_colorspace_ids_to_value(int32_t value);
