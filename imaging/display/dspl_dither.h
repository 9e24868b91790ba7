// Ordered dithering of converted rows to the palette indices of an 8-, 4- or 1-bit output: each
// channel is compared with the 16 x 16 matrix value at the pixel's device position and the levels
// index one of the fixed palettes. RGB ditherers take display pixels (blue, green, red); indexed
// ditherers take one palette index per pixel and dither that entry's colour.
#pragma once

#include <cstdint>

#include "dspl_palettes.h"

class PXDithering {
public:
    PXDithering(const PXDithering&) = delete;
    PXDithering& operator=(const PXDithering&) = delete;
    virtual ~PXDithering() = default;

    // One pixel to one byte at destination + offset; the column stays.
    virtual void PixelDither(const uint8_t* source, uint8_t* destination, int64_t offset) = 0;
    // count pixels, source_step bytes apart, to count bytes; the column moves on per pixel.
    virtual void RowDither(const uint8_t* source, int64_t source_step, uint8_t* destination, int64_t offset,
                           int64_t count) = 0;

    void ColumnSet(int64_t x) { column_ = x & 15; }
    void RowSet(int64_t y) {
        row_ = y & 15;
        matrix_row_ = kDsplDitherMatrix[row_];
    }
    void ColumnNext() { column_ = (column_ + 1) & 15; }
    void RowNext() { RowSet(row_ + 1); }
    const uint8_t* PaletteGet() const { return target_palette_; }
    // 0 none, 1 one-bit, 2 four-bit, 3 eight-bit output.
    int32_t KindGet() const { return kind_; }

protected:
    PXDithering(int32_t kind, const uint8_t* target_palette) : kind_(kind), target_palette_(target_palette) {}
    uint16_t Threshold() const { return matrix_row_[column_]; }
    // The palette index of a colour (blue, green, red) at the current position.
    uint8_t Index(const uint8_t* bgr) const;

    int32_t kind_;
    int64_t column_ = 0, row_ = 0;
    const uint16_t* matrix_row_ = kDsplDitherMatrix[0];
    const uint8_t* target_palette_;
    int32_t cube_ = 0;  // eight-bit output: the 216-colour palette
};

class PXDitherRGBNone final : public PXDithering {
public:
    PXDitherRGBNone() : PXDithering(0, nullptr) {}
    void PixelDither(const uint8_t* source, uint8_t* destination, int64_t offset) override;
    void RowDither(const uint8_t* source, int64_t step, uint8_t* destination, int64_t offset, int64_t count) override;
};

// The RGB ditherers by output kind; the four-bit one ORs its index into the byte (the caller
// clears the row first).
class PXDitherRGB final : public PXDithering {
public:
    PXDitherRGB(int32_t kind, bool cube);
    void PixelDither(const uint8_t* source, uint8_t* destination, int64_t offset) override;
    void RowDither(const uint8_t* source, int64_t step, uint8_t* destination, int64_t offset, int64_t count) override;
};

// Indices through the source palette. Every source depth dithers its entries' colours, so the
// indices written always refer to the palette reported; an index past the palette takes its last
// entry.
class PXDitherIDX final : public PXDithering {
public:
    // kind 0 copies the index and reports the source palette.
    PXDitherIDX(int32_t kind, bool cube, int64_t source_depth, const uint8_t* palette, int64_t entries);
    void PixelDither(const uint8_t* source, uint8_t* destination, int64_t offset) override;
    void RowDither(const uint8_t* source, int64_t step, uint8_t* destination, int64_t offset, int64_t count) override;

private:
    uint8_t IndexOf(uint8_t index) const;

    const uint8_t* source_palette_;
    int64_t source_depth_;
    int64_t entries_;
};

using PXDitherRGBto8 = PXDitherRGB;
using PXDitherRGBto4 = PXDitherRGB;
using PXDitherRGBto1 = PXDitherRGB;
using PXDitherIDXNone = PXDitherIDX;
using PXDitherIDXto8 = PXDitherIDX;
using PXDitherIDXto4 = PXDitherIDX;
using PXDitherIDXto1 = PXDitherIDX;

// By the dithering word's code (low byte): 1 eight-bit (216 colours with 0x200), 2 four-bit, 3
// one-bit, any other none.
PXDithering* ORb_dither_RGB_create(uint32_t dithering);
// For indexed sources; 0x100 forces dithering. A palette without entries raises -401; more
// entries than the source depth can index are clamped to what it can.
PXDithering* ORb_dither_IDX_create(uint32_t dithering, int64_t output_bits, int64_t source_depth,
                                   const uint8_t* palette, int64_t entries);
