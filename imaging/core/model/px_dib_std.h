// The DIB of every channel structure except a single 1-bit channel: interleaved samples of 8, 16
// or 32 bits in top-down rows padded to a multiple of 8 bytes, held in the heap or, from a size
// set by "DIB.FILE_MAPPING.THRESHOLD", in a memory-mapped temporary file.
#pragma once

#include "px_dib.h"
#include "runtime/os_platform.h"

class PXDIBStd : public PXDIB {
public:
    // Raises -401 when the channel count is below what the colour space needs.
    PXDIBStd(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths);
    ~PXDIBStd() override;

    int32_t IsEmpty() const override { return raster_size_ == 0; }
    void RasterAlloc() override;
    // The raster without clearing it, for a load that writes every row (a heap raster's bytes are
    // left as they come).
    void RasterAllocUncleared() { Allocate(false); }
    void* RasterPtrGet() override { return raster_; }
    void* RasterPtrGetForWrite() override { return raster_; }
    void* RowPtrGet(int64_t row) override { return raster_ + row * stride_; }
    void* RowPtrGetForWrite(int64_t row) override { return raster_ + row * stride_; }
    void PixelGet(int64_t x, int64_t y, void* destination, int64_t length) override;
    void PixelGetTo(int64_t x, int64_t y, PXPixel* pixel) override;
    void PixelSet(int64_t x, int64_t y, const void* source, int64_t length) override;
    void PixelSetFrom(int64_t x, int64_t y, const PXPixel* pixel) override;
    void RowSegmentGet(int64_t x, int64_t y, int64_t count, void* destination, int64_t length, int32_t format) override;
    void RowSegmentSet(int64_t x, int64_t y, int64_t count, const void* source, int64_t length,
                       int32_t format) override;
    void ColumnGet(int64_t x, int64_t y, int64_t count, void* destination, int64_t length) override;
    void ColumnSet(int64_t x, int64_t y, int64_t count, const void* source, int64_t length) override;
    void LineGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination, int64_t length) override;
    void LineSet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source, int64_t length) override;
    void AreaGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination, int64_t length, int32_t format,
                 int32_t padding) override;
    void AreaSet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source, int64_t length, int32_t format,
                 int32_t padding) override;
    int32_t IsPixelCompatible(const PXPixel* pixel) const override;
    void RowFlush(int64_t row) override;
    void Flush() override;
    int64_t RowsPerFlushGet() const override { return rows_per_flush_; }
    void RasterCopyTo(PXDIB* target) override;

    // The stored size of a pixel: storage bits x channel count.
    int64_t BitsPerPixelGet() const { return storage_bits_ * ChannelCount(); }
    int64_t StrideGet() const { return stride_; }
    bool IsMapped() const { return mapping_ != nullptr; }

    // Stride of a row, or -1 when it does not fit.
    static int64_t StrideCalc(int64_t storage_bits, int64_t channels, int64_t width);

private:
    void Allocate(bool cleared);
    int64_t PixelBytes() const { return storage_bits_ / 8 * ChannelCount(); }
    uint8_t* PixelPtr(int64_t x, int64_t y) const { return raster_ + y * stride_ + x * PixelBytes(); }
    void RequireRaster() const;
    // Shared by the area read and write: the clamped, ordered corners and the row sizes.
    struct area {
        int64_t x, y, w, h, copy, advance;
    };
    area AreaPrepare(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t length, int32_t format,
                     int32_t padding) const;
    template <bool Write>
    void LineTransfer(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t* buffer, int64_t length);

    uint8_t* heap_ = nullptr;
    uint8_t* raster_ = nullptr;
    int64_t raster_size_ = 0;
    int64_t stride_ = 0;
    OS_file file_ = OS_INVALID_FILE;
    OS_handle mapping_ = nullptr;
    int64_t rows_per_flush_ = 0;
};
