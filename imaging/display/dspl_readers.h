// The exporter's row readers: read one pixel, or a run of pixels of one row, of a page's DIB and
// write each as a display pixel (blue, green, red) into the caller's buffer, normalising deep
// samples to 8 bits ((v x 255 + R) / M), blending alpha over the background, painting the shown
// extra channels and applying the display lookup table on the way. The class is chosen once per
// export from the DIB's colour space, first channel depth, storage width and alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dspl_fast_convert.h"
#include "dspl_spot_blender.h"

class PXDIB;
class PXDisplayChannels;
class PXExtraChannelInfoArray;

class PXDIBExporterReader {
public:
    PXDIBExporterReader(const PXDIBExporterReader&) = delete;
    PXDIBExporterReader& operator=(const PXDIBExporterReader&) = delete;
    virtual ~PXDIBExporterReader() = default;

    // Pixel (x, y) to destination + offset.
    virtual void PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) = 0;
    // count pixels 3 bytes apart from destination + offset; pixel k from column x0 + table[start
    // + k] with a column table, else x0 + start + k. samples_per_pixel sizes a gathered pixel.
    virtual void RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start, int64_t count,
                         const int64_t* table, int64_t samples_per_pixel) = 0;

    int64_t ChannelCountGet() const { return channels_; }

protected:
    // sample_bytes: 1, 2 or 4. The table is kept unless it is the identity (tested over the bytes
    // it holds, never more).
    PXDIBExporterReader(const PXDIB& dib, int64_t stride_bytes, int64_t sample_bytes, const uint8_t* lut,
                        int64_t lut_size, const PXDisplayChannels* channels);

    int64_t Column(int64_t x0, int64_t start, int64_t k, const int64_t* table) const {
        return x0 + (table ? table[start + k] : start + k);
    }
    int64_t Offset(int64_t y, int64_t x) const { return y * stride_ + x * channels_; }
    // The gather buffer for count pixels of that many bytes.
    uint8_t* Gather(int64_t count, int64_t bytes_per_pixel);
    void ApplyLUT(uint8_t* pixel) const {
        if (!lut_) return;
        pixel[0] = lut_[512 + pixel[0]];
        pixel[1] = lut_[256 + pixel[1]];
        pixel[2] = lut_[pixel[2]];
    }

    int64_t stride_ = 0;  // in samples
    int64_t channels_ = 0;
    std::vector<int64_t> depths_;
    int64_t colour_channels_ = 0;
    const uint8_t* lut_ = nullptr;
    std::vector<uint8_t> lut_copy_;  // a grey table widened to the three tables
    int32_t extra_ = 0;
    std::unique_ptr<PXSpotColorBlender> blender_;
    const PXExtraChannelInfoArray* descriptors_ = nullptr;
    std::vector<uint8_t> gather_;
    int64_t gather_count_ = 0;
};

// Deep samples with alpha: normalised into a working pixel (red, green, blue, alpha, extras) and
// blended over the background here.
class PXDIBBlendingReader : public PXDIBExporterReader {
public:
    void PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) override;
    void RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start, int64_t count,
                 const int64_t* table, int64_t samples_per_pixel) override;
    virtual void PixelLoad(int64_t sample_offset) = 0;

protected:
    PXDIBBlendingReader(const PXDIB& dib, const void* raster, int64_t stride_bytes, int64_t sample_bytes,
                        const uint8_t* background, const uint8_t* lut, int64_t lut_size,
                        const PXDisplayChannels* channels);
    void Blend(uint8_t* out) const;

    std::vector<int64_t> max_, round_;
    std::vector<uint8_t> working_;
    int64_t extra_count_ = 0;
    int32_t premultiplied_ = 0;
    const uint8_t* background_ = nullptr;
    int32_t grey_ = 0;
    const uint8_t* raster_ = nullptr;
};

template <class Sample, bool Grey>
class PXDIBBlendingReaderT final : public PXDIBBlendingReader {
public:
    PXDIBBlendingReaderT(const PXDIB& dib, const void* raster, int64_t stride_bytes, const uint8_t* background,
                         const uint8_t* lut, int64_t lut_size, const PXDisplayChannels* channels)
        : PXDIBBlendingReader(dib, raster, stride_bytes, sizeof(Sample), background, lut, lut_size, channels) {}
    void PixelLoad(int64_t sample_offset) override;
};
using PXByteGyBlendingReader = PXDIBBlendingReaderT<uint8_t, true>;
using PXShortGyBlendingReader = PXDIBBlendingReaderT<uint16_t, true>;
using PXIntGyBlendingReader = PXDIBBlendingReaderT<int32_t, true>;
using PXByteRGBBlendingReader = PXDIBBlendingReaderT<uint8_t, false>;
using PXShortRGBBlendingReader = PXDIBBlendingReaderT<uint16_t, false>;
using PXIntRGBBlendingReader = PXDIBBlendingReaderT<int32_t, false>;

// Deep samples without alpha: normalised to bytes, then a fast converter.
class PXDIBCommonReader : public PXDIBExporterReader {
public:
    void PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) override;
    void RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start, int64_t count,
                 const int64_t* table, int64_t samples_per_pixel) override;
    virtual void PixelLoad(int64_t sample_offset) = 0;

protected:
    PXDIBCommonReader(const PXDIB& dib, const void* raster, int64_t stride_bytes, int64_t sample_bytes, CPH* profile,
                      const uint8_t* background, const uint8_t* lut, int64_t lut_size,
                      const PXDisplayChannels* channels);
    // Normalises the pixel at the sample offset into out (one byte per channel).
    virtual void Normalise(int64_t sample_offset, uint8_t* out) const = 0;

    std::unique_ptr<PXFastAbstract> converter_;
    std::vector<uint32_t> max_, round_;
    std::vector<uint8_t> normalised_;
    const uint8_t* raster_ = nullptr;
    bool batched_ = false;
};

template <class Sample>
class PXDIBCommonReaderT final : public PXDIBCommonReader {
public:
    PXDIBCommonReaderT(const PXDIB& dib, const void* raster, int64_t stride_bytes, CPH* profile,
                       const uint8_t* background, const uint8_t* lut, int64_t lut_size,
                       const PXDisplayChannels* channels)
        : PXDIBCommonReader(dib, raster, stride_bytes, sizeof(Sample), profile, background, lut, lut_size, channels) {
        batched_ = sizeof(Sample) == 4;
    }
    void PixelLoad(int64_t sample_offset) override { Normalise(sample_offset, normalised_.data()); }

protected:
    void Normalise(int64_t sample_offset, uint8_t* out) const override;
};
using PXByteDIBReader = PXDIBCommonReaderT<uint8_t>;
using PXShortDIBReader = PXDIBCommonReaderT<uint16_t>;
using PXIntDIBReader = PXDIBCommonReaderT<int32_t>;

// Samples of at most 8 bits in bytes: the fast converter reads the raster itself.
class PXDIBConverterReader : public PXDIBExporterReader {
public:
    PXDIBConverterReader(const PXDIB& dib, const void* raster, int64_t stride_bytes, CPH* profile,
                         const uint8_t* background, const uint8_t* lut, int64_t lut_size,
                         const PXDisplayChannels* channels, bool per_pixel);
    void PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) override;
    void RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start, int64_t count,
                 const int64_t* table, int64_t samples_per_pixel) override;

private:
    std::unique_ptr<PXFastAbstract> converter_;
    const uint8_t* raster_ = nullptr;
    bool per_pixel_ = false;  // the alpha readers: one converter call per pixel
};
class PXRGBDIBReader final : public PXDIBConverterReader {
public:
    using PXDIBConverterReader::PXDIBConverterReader;
};
class PXRGBADIBReader final : public PXDIBConverterReader {
public:
    using PXDIBConverterReader::PXDIBConverterReader;
};
class PXRGBPADIBReader final : public PXDIBConverterReader {
public:
    using PXDIBConverterReader::PXDIBConverterReader;
};
class PXNonRGBDIBReader final : public PXDIBConverterReader {
public:
    using PXDIBConverterReader::PXDIBConverterReader;
};

// A single grey channel of 9 to 16 bits to one byte, through a 65,536-entry table or a shift.
// Writes only the first byte of each display pixel.
class PX16x8GyReader final : public PXDIBExporterReader {
public:
    PX16x8GyReader(const PXDIB& dib, const void* raster, int64_t stride_bytes, const uint8_t* lut, int64_t lut_size,
                   int32_t shift);
    void PixelRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x) override;
    void RowRead(uint8_t* destination, int64_t offset, int64_t y, int64_t x0, int64_t start, int64_t count,
                 const int64_t* table, int64_t samples_per_pixel) override;

private:
    uint8_t Value(int64_t y, int64_t x) const;

    const uint16_t* raster_ = nullptr;
    int32_t shift_ = 0;
    int64_t lut_entries_ = 0;
};

// The reader for a DIB (its raster and stride), owned by the caller. lut_size is the number of
// bytes the lookup table holds (768 for the colour tables, 256 for a grey table, 65,536 for the
// deep grey table); a table too short for the reader raises -401.
PXDIBExporterReader* PXDIB_ExporterReaderCreate(PXDIB& dib, const uint8_t* background, CPH* const* profile,
                                                const PXDisplayChannels* channels, const uint8_t* lut, int64_t lut_size,
                                                int32_t shift);
PXDIBExporterReader* PXDIB_ExporterReaderCreateEx(PXDIB& dib, const void* raster, int64_t stride_bytes,
                                                  const uint8_t* background, CPH* const* profile,
                                                  const PXDisplayChannels* channels, const uint8_t* lut,
                                                  int64_t lut_size, int32_t shift);
