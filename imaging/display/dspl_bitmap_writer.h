// Writers of bottom-up bitmap rows of 1, 4, 8 or 24 bits per pixel: pack bits and nibbles, copy
// bytes, or turn palette indices into colours (through a lookup table) for 24 bits. The exporter
// seeks a row, then writes it from column 0 to the right.
#pragma once

#include <cstdint>

class PXBitmapWriter {
public:
    virtual void pixel_write(int64_t x, const uint8_t* pixel) = 0;
    virtual void pixels_write(int64_t x, const uint8_t* source, int64_t step, int64_t count) = 0;

    // The position to the first byte of row `row` counted from the top.
    void row_seek(int64_t row) { position = size - (row + 1) * row_stride; }

    uint8_t* bits = nullptr;
    int64_t position = 0;
    int64_t bytes_per_source_pixel = 1;
    int64_t size = 0;
    int64_t row_stride = 0;
    const uint8_t* palette = nullptr;  // 4-byte entries, true-colour writer only
    const uint8_t* lut = nullptr;      // 768 bytes; null when none or the identity

protected:
    PXBitmapWriter() = default;
    ~PXBitmapWriter() = default;
};

class PXIndexed1BitmapWriter final : public PXBitmapWriter {
public:
    void pixel_write(int64_t x, const uint8_t* pixel) override;
    void pixels_write(int64_t x, const uint8_t* source, int64_t step, int64_t count) override;
};
class PXIndexed4BitmapWriter final : public PXBitmapWriter {
public:
    void pixel_write(int64_t x, const uint8_t* pixel) override;
    void pixels_write(int64_t x, const uint8_t* source, int64_t step, int64_t count) override;
};
class PXIndexed8BitmapWriter final : public PXBitmapWriter {
public:
    void pixel_write(int64_t x, const uint8_t* pixel) override;
    void pixels_write(int64_t x, const uint8_t* source, int64_t step, int64_t count) override;
};
class PXTrueColorBitmapWriter final : public PXBitmapWriter {
public:
    void pixel_write(int64_t x, const uint8_t* pixel) override;
    void pixels_write(int64_t x, const uint8_t* source, int64_t step, int64_t count) override;
};

// bits 1, 4 or 8, any other value 24. The writer is freed with PXBitmapWriter_free. A stride or
// size past 63 bits raises -1000 like a failed allocation.
PXBitmapWriter* PXBitmapWriter_create(int64_t width, int64_t rows, int32_t bits, uint8_t* pixels,
                                      const uint8_t* palette, const uint8_t* lut);
void PXBitmapWriter_free(PXBitmapWriter* writer);
// The padded row size in bytes of width pixels of that many bits, -1 when it does not fit.
int64_t PXBitmapWriter_stride(int64_t width, int64_t bits);
