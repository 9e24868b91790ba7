// The DIB of every image made of exactly one 1-bit channel. Each row is a run list: int64 words
// {word count, rising boundaries, width, width, width}; pixels before the first boundary are 1
// and the value alternates at each boundary. Rows that were never written share one all-ones
// row owned by the DIB. A row is either its own heap block or lies in one of the DIB's pool
// blocks (rows copied in with RowCopyIn), which are freed with the DIB.
#pragma once

#include <memory>
#include <vector>

#include "px_dib.h"

class PXDIBRunEnds : public PXDIB {
public:
    PXDIBRunEnds(int64_t width, int64_t height, const PXColorSpace& colorspace);
    ~PXDIBRunEnds() override;

    int32_t IsEmpty() const override { return rows_ == nullptr; }
    void RasterAlloc() override;
    void* RasterPtrGet() override { return rows_; }
    void* RasterPtrGetForWrite() override { return rows_; }
    // An empty DIB answers with the shared all-ones row.
    void* RowPtrGet(int64_t row) override { return rows_ ? rows_[row] : empty_row_; }
    void* RowPtrGetForWrite(int64_t row) override { return RowPtrGet(row); }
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
    void RasterCopyTo(PXDIB* target) override;

    // Frees the row's list (unless it is the shared row) and stores the given one, which the DIB
    // now owns; NULL stores the shared all-ones row.
    void RowSet(int64_t row, int64_t* runs);
    // Stores a copy of the run list (runs[0] words, at least 4) as the row: over the row's own
    // list when that is long enough, else in the DIB's pool. Loaders hand rows over this way, so
    // a page costs a few pool blocks rather than an allocation per row.
    void RowCopyIn(int64_t row, const int64_t* runs);
    void RowsSwap(int64_t a, int64_t b);
    int64_t PackedRowSizeGet(int32_t format, int32_t padding) const { return PackedRowSize(width_, format, padding); }
    const int64_t* EmptyRowGet() const { return empty_row_; }

    // Row size of w pixels: packed (w + 7) >> 3, unpacked w, or padded to 8 bytes; -401 for
    // another format.
    static int64_t PackedRowSize(int64_t w, int32_t format, int32_t padding);

private:
    int64_t PixelValue(int64_t x, int64_t y) const;
    void RequireRaster() const;
    template <bool Write>
    void LineTransfer(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t* buffer, int64_t length);

    // Room for words (at most kPoolBlockWords) words in the pool.
    int64_t* PoolTake(int64_t words);
    // Frees the row's list when it is its own heap block.
    void RowRelease(int64_t row);

    int64_t** rows_ = nullptr;
    int64_t* empty_row_ = nullptr;
    // Per row: 1 when its list lies in a pool block (never freed on its own).
    std::unique_ptr<uint8_t[]> pooled_;
    static constexpr int64_t kPoolBlockWords = 8192;
    std::vector<int64_t*> pool_blocks_;  // each kPoolBlockWords words
    int64_t* pool_next_ = nullptr;
    int64_t pool_left_ = 0;  // words free at pool_next_
};

// Value of pixel x of a run list, by binary search over its boundaries.
int32_t runs_pixel_value(const int64_t* runs, int64_t x);
// A new run list: the row with count pixels of values (0 or 1, one byte each, or packed bits
// when packed is set) written at x. The caller owns the result.
int64_t* runs_segment_write(const int64_t* runs, int64_t x, int64_t count, const uint8_t* values, bool packed);
// The row with pixel x set to value: in place, or a new list (the caller owns it) when the
// number of words changes. Returns runs itself when nothing had to be allocated.
int64_t* runs_pixel_write(int64_t* runs, int64_t x, int32_t value);
// Reads count pixels from x as bytes of 0 or 1 (format 2) or packed bits (format 1); at most
// length bytes are written.
void runs_segment_read(const int64_t* runs, int64_t x, int64_t count, uint8_t* out, int64_t length, int32_t format);
