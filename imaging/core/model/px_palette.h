// Colour tables of indexed and grey images, with the grey tests and grey-ramp generators that
// format readers and writers apply to palettes.
#pragma once

#include <pxcore/pxdib.h>

#include <cstdint>

static_assert(sizeof(PXRGBQuad) == 4);

class PXPalette {
public:
    // count zeroed entries (none for count <= 0).
    explicit PXPalette(int64_t count = 0);
    PXPalette(const PXPalette&) = delete;
    PXPalette& operator=(const PXPalette&) = delete;
    virtual ~PXPalette();

    virtual void Invert();
    virtual PXPalette* Clone() const;
    virtual bool IsGrayAscending() const;
    virtual bool IsGrayDescending() const;
    virtual bool IsGrayRamp() const;
    // Overwrites every entry, all four bytes, from the first entries of the array.
    virtual void SetFromArray(const PXRGBQuad* entries);

    // count entries copied from entries, or zeroed when entries is NULL.
    static PXPalette* PXPalette_from_entries(const PXRGBQuad* entries, int64_t count);

    PXRGBQuad* Data() const { return data_; }
    int64_t Count() const { return count_; }
    // Reallocates to count entries keeping the first min(old, new); new entries are zero.
    void Resize(int64_t count);

private:
    PXRGBQuad* data_ = nullptr;
    int64_t count_ = 0;
};

// 2^d entries for d <= 8, none above.
int64_t palette_entries_for_depth(int64_t depth);
// The rounding term of a depth: 2^(d-1) for d >= 2, 0 for d <= 1.
uint32_t palette_rounding_term(int64_t depth);

PXPalette* PXPalette_new_for_depth(int64_t depth);
PXPalette* PXPalette_new_inverted_for_depth(int64_t depth);
// Entries picked evenly from first to last into 2^d entries; NULL outside 1 <= d <= 8 or for an
// empty source.
PXPalette* PXPalette_reduce(const PXPalette* palette, int64_t depth);
int32_t Orb_Init_GrayScale_palette(PXRGBQuad* destination, int64_t capacity, int64_t* count_out, int64_t depth);

// The palette tests on count entries.
bool palette_is_gray_ascending(const PXRGBQuad* entries, int64_t count);
bool palette_is_gray_descending(const PXRGBQuad* entries, int64_t count);
bool palette_is_gray_ramp(const PXRGBQuad* entries, int64_t count);
bool palette_is_inverted_gray_ramp(const PXRGBQuad* entries, int64_t count);
