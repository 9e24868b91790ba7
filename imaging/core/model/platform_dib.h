// The platform pixel layout: how pixels leave and enter the library in the Windows bitmap layout
// (1, 4 or 8-bit indexed, 24-bit BGR, and with the extended flag grey of up to 16 bits and 32-bit
// CMYK), the 40-byte bitmap information header as a little-endian byte format, and the row
// exporter and importer that convert between a DIB's own layout and the platform layout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "px_channel_depths.h"

class PXDIB;
class PXPalette;

// BITMAPINFOHEADER, field by field. The block format is little-endian; bitmap_info_header_read
// and _write convert explicitly, so the struct's own layout is never copied as bytes.
struct __attribute__((packed)) PXBitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t image_size;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t colors_used;
    uint32_t colors_important;
};
static_assert(sizeof(PXBitmapInfoHeader) == 40);
static_assert(__builtin_offsetof(PXBitmapInfoHeader, bit_count) == 14);
static_assert(__builtin_offsetof(PXBitmapInfoHeader, compression) == 16);
static_assert(__builtin_offsetof(PXBitmapInfoHeader, colors_important) == 36);

constexpr int64_t PX_BITMAP_INFO_HEADER_SIZE = 40;
// Compression codes of the header besides 0 (plain rows): 3 bit fields, and the library's own
// grey (503) and CMYK (501) layouts.
constexpr uint32_t PX_BI_BITFIELDS = 3;
constexpr uint32_t PX_BI_CMYK = 501;
constexpr uint32_t PX_BI_DEEP_GREY = 503;

PXBitmapInfoHeader bitmap_info_header_read(const uint8_t* bytes);
void bitmap_info_header_write(const PXBitmapInfoHeader& header, uint8_t* bytes);

// Row size of a bitmap block row: ((b x width + 31) / 32) x 4 with b = 16 for bit counts 9 to 16;
// -1 when it does not fit.
int64_t bitmap_row_size(int64_t bit_count, int64_t width);

struct platform_layout {
    int32_t colorspace = 0;  // identifier only: 1 RGB, 2 grey, 3 indexed, 9 CMYK
    PXChannelDepths depths;
    int64_t total_bits = 0;
};

platform_layout platform_layout_get(int32_t colorspace_id, const PXChannelDepths& depths, int32_t extended);
int64_t platform_bits_per_pixel_get(const PXDIB* dib, int32_t extended);
// Bytes of n pixels of t total bits in the pixel format (1 packed, 2 unpacked), rows padded to 4
// bytes with padding; 0 for an unpacked t other than 1, 4, 8, 16, 24, 32; -1 when it overflows.
int64_t pixel_array_size_calc(int64_t n, int64_t t, int32_t format, int32_t padding);

// The header of a DIB of that colour-space value and channel structure; -401 for a structure
// that the bitmap layout cannot hold. Resolution in the calling instance's DIB resolution unit.
void platform_dib_header_init(PXBitmapInfoHeader* header, int64_t width, int64_t height, int32_t colorspace,
                              int64_t bits_per_pixel, int64_t x_resolution, int64_t y_resolution, int32_t extended);
void platform_dib_header_init(PXBitmapInfoHeader* header, const PXDIB* dib, int32_t extended);

// Per-pixel conversion between two channel structures; colour spaces the model cannot map go
// through the colour-space conversion engine.
class platform_converter;

class PXPlatformRasterExporter {
public:
    PXPlatformRasterExporter(const PXDIB* dib, int64_t start, int64_t count, int32_t extended,
                             int32_t conversion_option, int32_t format);
    ~PXPlatformRasterExporter();
    PXPlatformRasterExporter(const PXPlatformRasterExporter&) = delete;
    PXPlatformRasterExporter& operator=(const PXPlatformRasterExporter&) = delete;

    int64_t SizeGet(int64_t count, int32_t padding) const;
    bool IsDirect() const { return !convert_ && !pack1_ && !pack4_; }
    // Exchanges the first and third byte of each 3-byte group when the layout is 24-bit.
    void PostProcess(void* data, int64_t length) const;
    // One row in the DIB's own layout (a run list for a run-ends DIB) into at most length bytes.
    void RowExport(const void* source, void* destination, int64_t length);
    // For an indexed platform layout, a new palette for the destination (the caller owns it);
    // NULL otherwise, or when the DIB has none.
    PXPalette* PaletteGet(const PXDIB* dib) const;

    int32_t ColorSpaceGet() const { return layout_.colorspace; }
    const PXChannelDepths& DepthsGet() const { return layout_.depths; }
    int64_t TotalBitsGet() const { return layout_.total_bits; }

private:
    const PXDIB* dib_;
    int64_t start_;
    int64_t count_;
    int32_t format_;
    platform_layout layout_;
    std::unique_ptr<platform_converter> converter_;
    bool convert_ = false;
    bool pack1_ = false;
    bool pack4_ = false;
    bool swap_ = false;
    bool runs_ = false;
    int64_t source_pixel_bytes_ = 0;
    std::vector<uint8_t> work_;
};

class PXPlatformRasterImporter {
public:
    PXPlatformRasterImporter(const PXDIB* dib, int64_t count, int32_t extended, int32_t format);
    ~PXPlatformRasterImporter();
    PXPlatformRasterImporter(const PXPlatformRasterImporter&) = delete;
    PXPlatformRasterImporter& operator=(const PXPlatformRasterImporter&) = delete;

    // One platform row of length bytes into a row of the DIB's own layout (count pixels).
    void RowImport(const void* source, void* destination, int64_t length);

private:
    int64_t count_;
    int32_t format_;
    platform_layout layout_;
    std::unique_ptr<platform_converter> converter_;
    bool convert_ = false;
    bool unpack1_ = false;
    bool unpack4_ = false;
    bool swap_ = false;
    int64_t platform_pixel_bytes_ = 0;
    std::vector<uint8_t> work_;
};
