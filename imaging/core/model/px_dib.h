// The raster store of every raster page: geometry, channel structure, colour space, resolution,
// palette and extra-channel descriptors, and every operation on pixels. PXDIBStd and
// PXDIBRunEnds hold the pixels; a DIB whose raster is not allocated is a DIB information record.
#pragma once

#include <pxcore/pxdib.h>
#include <pxcore/pxloadcb.h>

#include <cstdint>

#include "px_channel_depths.h"
#include "px_colorspace.h"

class PXPalette;
class PXPixel;
class PXExtraChannelInfo;
class PXExtraChannelInfoArray;
class PXDIBAccessor;

// Row formats for the segment and area calls. In a run-ends DIB packed holds eight pixels to a
// byte and unpacked one byte per pixel, so 10 pixels take 2 or 10 bytes.
constexpr int32_t PX_PIXEL_PACKED = 1;
constexpr int32_t PX_PIXEL_UNPACKED = 2;

// Set once by the subclass constructor. The accessor factories choose by it, and the run-ends
// writer relies on that choice when it casts the DIB to PXDIBRunEnds.
constexpr int32_t PX_DIB_KIND_STD = 0;
constexpr int32_t PX_DIB_KIND_RUNENDS = 1;

// The DIB's own resolution fields.
struct PXDIBResolution {
    // The default 0/1 with unit 1 means no known resolution. Denominators start at 1 so that a
    // reader can divide without a test.
    uint64_t x_numerator = 0;
    uint64_t x_denominator = 1;
    uint64_t y_numerator = 0;
    uint64_t y_denominator = 1;
    int32_t unit = 1;
};

// Converts the record in place to the target unit (1 none, 2 per metre, 3 per inch, 4 per
// centimetre, 5 per 10 inches, 6 per 10 centimetres).
void PX_resolution_convert(PXDIBResolution& resolution, int32_t target_unit);

// Old-core bitmap header: the 40-byte Windows BITMAPINFOHEADER layout, as callers of the callback
// loads receive it.
using YTDIB = PXBitmapHeader;
// Callers read the header by its fixed layout, so a change in size must stop the build.
static_assert(sizeof(YTDIB) == 40);

// Half-open as RectGet fills it: a 10 by 5 image gives 0, 0, 10, 5.
struct PXRect64 {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

// Owns its colour space, palette and extra-channel array through raw pointers and frees them in
// the destructor. Instances come from DIB_object_create without a raster; attributes can be read
// and set in that state, while pixel storage appears only with RasterAlloc.
class PXDIB {
public:
    // A member-wise copy would free the owned pointers twice; Duplicate and InfoClone are the ways
    // to copy.
    PXDIB(const PXDIB&) = delete;
    PXDIB& operator=(const PXDIB&) = delete;
    virtual ~PXDIB();

    virtual void PaletteAlloc(int64_t count);
    virtual void PaletteResize(int64_t count);
    virtual void PaletteFree();
    // Stores a clone, so the caller keeps its palette; null removes the current one.
    virtual void PaletteSet(const PXPalette* palette);
    virtual int32_t IsEmpty() const = 0;
    virtual int32_t IsSignedGet() const;
    virtual void IsSignedSet(int32_t value);
    virtual void RasterAlloc() = 0;
    virtual void* RasterPtrGet() = 0;
    virtual void* RasterPtrGetForWrite() = 0;
    // For a run-ends DIB the row is a list of int64_t run boundaries and not pixels, so a caller
    // must know the kind before reading it.
    virtual void* RowPtrGet(int64_t row) = 0;
    virtual void* RowPtrGetForWrite(int64_t row) = 0;
    virtual void PixelGet(int64_t x, int64_t y, void* destination, int64_t length) = 0;
    virtual void PixelGetTo(int64_t x, int64_t y, PXPixel* pixel) = 0;
    virtual void PixelSet(int64_t x, int64_t y, const void* source, int64_t length) = 0;
    virtual void PixelSetFrom(int64_t x, int64_t y, const PXPixel* pixel) = 0;
    // The length is the size of the caller's buffer in bytes. PXDIBRunEnds cuts the count to both
    // the row's right edge and that buffer.
    virtual void RowSegmentGet(int64_t x, int64_t y, int64_t count, void* destination, int64_t length,
                               int32_t format) = 0;
    virtual void RowSegmentSet(int64_t x, int64_t y, int64_t count, const void* source, int64_t length,
                               int32_t format) = 0;
    virtual void ColumnGet(int64_t x, int64_t y, int64_t count, void* destination, int64_t length) = 0;
    virtual void ColumnSet(int64_t x, int64_t y, int64_t count, const void* source, int64_t length) = 0;
    virtual void LineGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination, int64_t length) = 0;
    virtual void LineSet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source, int64_t length) = 0;
    // Number of pixels a line transfer covers, hence the buffer size in samples for LineGet and
    // LineSet.
    virtual int64_t LineLengthGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
    virtual void AreaGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination, int64_t length,
                         int32_t format, int32_t padding) = 0;
    virtual void AreaSet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source, int64_t length,
                         int32_t format, int32_t padding) = 0;
    virtual int64_t AreaSizeGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t format, int32_t padding) const;
    virtual PXDIB* Duplicate() const;
    virtual PXDIB* InfoClone() const;
    virtual int64_t ResolutionXGet() const;
    virtual int64_t ResolutionYGet() const;
    virtual void RectGet(PXRect64* rect) const;
    virtual void BoundsCheck(int64_t x, int64_t y) const;
    virtual int32_t OldCoreCompressionGet() const;
    virtual void OldCoreHeaderInit(YTDIB* header) const;
    virtual int32_t IsPixelCompatible(const PXPixel* pixel) const = 0;
    virtual void RowFlush(int64_t row);
    virtual void Flush();
    virtual int64_t RowsPerFlushGet() const;
    // The target needs its raster allocated first and must have the same width and height.
    virtual void RasterCopyTo(PXDIB* target) = 0;

    // Accessor factories; the caller owns the result.
    PXDIBAccessor* WriterCreate();
    // A run-ends DIB has a single channel and ignores the number given here.
    PXDIBAccessor* ChannelWriterCreate(int64_t channel);
    PXDIBAccessor* ReaderCreate();
    PXDIBAccessor* ChannelReaderCreate(int64_t channel);

    static void AttributesCopy(PXDIB* target, const PXDIB* source);
    void ExtraChannelInfoSet(const PXExtraChannelInfoArray* array);
    void ExtraChannelInfoUpdateFrom(PXExtraChannelInfo* const* descriptors, int64_t count);
    void ResolutionSet(const PXResolution* resolution);
    void ResolutionGet(PXResolution* resolution) const;

    int32_t KindGet() const { return kind_; }
    int64_t WidthGet() const { return width_; }
    int64_t HeightGet() const { return height_; }
    // The reference is to the DIB's own object and ends with the DIB.
    const PXColorSpace& ColorSpaceGet() const { return *colorspace_; }
    int64_t BitsPerPixelGetSum() const { return bits_per_pixel_; }
    const PXChannelDepths& DepthsGet() const { return depths_; }
    int64_t ChannelCount() const { return depths_.Count(); }
    int64_t StorageBitsGet() const { return storage_bits_; }
    // Still owned by the DIB; the pointer goes stale once PaletteSet, PaletteAlloc or PaletteFree
    // replaces the palette.
    PXPalette* PaletteGet() const { return palette_; }
    PXExtraChannelInfoArray* ExtraChannelsGet() const { return extra_; }
    const PXDIBResolution& ResolutionRecordGet() const { return resolution_; }
    // Stores the record as it is, without the zero-denominator reset of ResolutionSet, so the
    // caller must supply nonzero denominators.
    void ResolutionRecordSet(const PXDIBResolution& r) { resolution_ = r; }

protected:
    PXDIB(int32_t kind, int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths);
    // The quiet counterpart of BoundsCheck, for callers that raise their own error.
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && x < width_ && y >= 0 && y < height_; }

    PXDIBResolution resolution_;
    int32_t kind_;
    int64_t width_;
    int64_t height_;
    PXColorSpace* colorspace_ = nullptr;
    int64_t bits_per_pixel_ = 0;
    PXChannelDepths depths_;
    // Bits one sample occupies in the raster, as opposed to its depth; AreaSizeGet multiplies it
    // by the channel count and the width.
    int64_t storage_bits_ = 8;
    // Stays 0 for run-ends DIBs set through IsSignedSet, which refuses any other value there.
    int32_t signed_ = 0;
    // Null when there is none; an owned object otherwise, as is the extra-channel array below.
    PXPalette* palette_ = nullptr;
    PXExtraChannelInfoArray* extra_ = nullptr;
};

// Factories. None allocates the raster.
PXDIB* DIB_object_create(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths);
// Shorthand for channels that share one depth; the kind still follows from the resulting depths.
PXDIB* DIB_object_create_equal_channels(int64_t width, int64_t height, const PXColorSpace& colorspace, int64_t channels,
                                        int64_t depth);
// The caller owns the result; an invalid value raises in the constructor.
PXColorSpace* PXColorSpace_new(int32_t value);

// Stores a new palette in a palette slot, deleting the previous one unless it is the same object.
void PXDIB_palette_reset(PXPalette** slot, PXPalette* palette);
