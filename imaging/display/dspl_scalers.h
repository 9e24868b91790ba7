// The exporter's scalers: the row source that gives the area scaler whole source rows in a working
// format it can average sample by sample (the DIB's own rows, or rows converted once and cached in
// blocks of 256), the area-averaging scaler (a box filter for reductions) and the bilinear scaler
// (8-bit fixed-point enlargement of rows converted to the display working format).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dspl_types.h"

class PXDIB;
class PXPalette;
class PXDIBExporter;
class PXDisplayChannels;
struct CPH;

// The display working format of a DIB: the bits per pixel (8 or 24), colour space, channel count,
// depth (always 8) and grey depth its display rows take.
int64_t PXDIB_DisplayBitsPerPixelGet(const PXDIB* dib);
int32_t PXDIB_DisplayColorSpaceGet(const PXDIB* dib);
int64_t PXDIB_DisplayChannelCountGet(const PXDIB* dib);
int64_t PXDIB_DisplayDepthGet(const PXDIB* dib);
int64_t PXDIB_DisplayGrayDepthGet(const PXDIB* dib);

// Resizes the array to length bytes, keeping the old bytes and zeroing new ones; a length of 0 or
// less frees it.
void GArray_byte_resize(std::vector<uint8_t>& array, int64_t length);

// Rows of row_size bytes in blocks of rows_per_block, allocated (not cleared) on first use.
class PXRowBlockCache {
public:
    uint8_t* RowGet(int64_t position);
    void Free();

    int64_t row_size = 0;
    int64_t rows_per_block = 256;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
};

// The display tables an export applies: the colour tables (768 bytes) or a grey table.
struct PXScalerTables {
    const uint8_t* lut = nullptr;
    int64_t lut_size = 0;
    int32_t shift = 0;
    CPH* const* profile = nullptr;
};

// Converts the source part of the DIB through the exporter, made on first use (no aliasing, the
// shown channels as its mask) and re-targeted after that.
void dspl_rows_export(std::unique_ptr<PXDIBExporter>& exporter, uint8_t* address, int64_t bits, PXDIB& dib,
                      const PXDsplRect& source, const PXDsplRect& destination, const PXDsplRect& tile,
                      const uint8_t* background, const PXScalerTables& tables, const PXDisplayChannels* channels);

class PXScalerRowSource {
public:
    PXScalerRowSource(PXDIB& dib, const uint8_t* background, const PXScalerTables& tables);
    ~PXScalerRowSource();
    PXScalerRowSource(const PXScalerRowSource&) = delete;
    PXScalerRowSource& operator=(const PXScalerRowSource&) = delete;

    bool IsNative() const { return native_; }
    bool IsSignedNative() const;
    int64_t RowSizeGet() const { return row_size_; }
    const std::vector<int64_t>& DepthsRef() const { return depths_; }
    int32_t ColorSpaceRef() const { return colour_space_; }
    // Bits of one working sample: the DIB's storage width for native rows, else 8.
    int64_t SampleBitsGet() const;
    // Working row i (0 <= i < DIB height). Valid for the source's life, except for 4-bit sources,
    // whose rows share one buffer.
    const uint8_t* RowGet(int64_t i, const PXDisplayChannels* channels);
    // Converts rows f .. f + n - 1 through the exporter into the block at address.
    void BlockFetch(int64_t f, int64_t n, uint8_t* address, int64_t bits, const PXDisplayChannels* channels);

private:
    PXDIB& dib_;
    bool native_ = true;
    std::vector<const uint8_t*> rows_;
    std::vector<uint8_t> conversion_;
    std::unique_ptr<PXPalette> grey_palette_;
    std::vector<int64_t> depths_;
    int32_t colour_space_ = 0;
    int64_t row_size_ = 0;
    PXRowBlockCache cache_;
    std::unique_ptr<PXDIBExporter> exporter_;
    uint8_t background_[4] = {0, 0, 0, 0};
    PXScalerTables tables_;
};

class PXAreaScaler {
public:
    PXAreaScaler(PXDIB& dib, const PXDsplRect& source, const PXDsplRect& destination, const PXDsplRect& part,
                 const uint8_t* background, const PXScalerTables& tables, const PXDisplayChannels* channels);
    // Destination row a of the part (0 <= a < part height) as part-width pixels of working samples;
    // any other a writes nothing.
    void RowGet(uint8_t* output, int64_t stride, int64_t a);
    PXScalerRowSource& SourceRef() { return source_; }

private:
    struct span {
        int64_t first, count;
    };
    void AxisBuild(int64_t N, double C, int64_t K, int64_t offset, int64_t length, int64_t s0, int64_t limit,
                   std::vector<double>& weights, std::vector<span>& spans);
    template <class T, bool Signed>
    void RowGetT(uint8_t* output, int64_t a);

    PXDIB& dib_;
    const PXDisplayChannels* channels_;
    PXScalerRowSource source_;
    int64_t part_rows_ = 0, part_columns_ = 0;
    int64_t kh_ = 0, kv_ = 0;
    std::vector<double> wh_, wv_;
    std::vector<span> sh_, sv_;
    std::vector<double> accumulator_;
};

class PXBilinearScaler {
public:
    // fetch_mode 1: 24-bit fetched rows become red, green, blue; 0 keeps blue, green, red.
    PXBilinearScaler(PXDIB& dib, const uint8_t* background, const PXScalerTables& tables, int32_t fetch_mode,
                     const PXDisplayChannels* channels, const PXDsplRect& source, const PXDsplRect& destination,
                     const PXDsplRect& part);
    ~PXBilinearScaler();
    PXBilinearScaler(const PXBilinearScaler&) = delete;
    PXBilinearScaler& operator=(const PXBilinearScaler&) = delete;

    // Destination row part y + a: part width x B bytes (R bytes when the height is copied).
    void RowGet(uint8_t* output, int64_t stride, int64_t a);
    int64_t RowBytesGet() const { return row_bytes_; }
    int64_t BytesPerPixelGet() const { return B_; }

private:
    void RowFetch(int64_t L, const uint8_t* background, const PXScalerTables& tables, int32_t fetch_mode,
                  const PXDisplayChannels* channels);

    PXDIB& dib_;
    PXDsplRect source_, destination_, part_;
    int64_t B_ = 1, bits_ = 8;
    int64_t row_bytes_ = 0;  // R
    int64_t first_ = 0, held_ = 0, J_ = 0;
    double cv_ = 1, ch_ = 1;
    // Held rows interpolated across, in levels x 256; fractions in 1/4096.
    std::vector<uint16_t> rows_;
    std::vector<uint16_t> fractions_;
    std::vector<int64_t> positions_;
    std::vector<uint8_t> fetched_;
    std::unique_ptr<PXDIBExporter> exporter_;
    // Shallow grey and grey-palette sources: their stored indices become grey levels (red bytes of
    // these entries) before they are interpolated.
    std::vector<uint8_t> levels_;
};
