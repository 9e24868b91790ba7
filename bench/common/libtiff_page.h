// The peer's side of the TIFF benchmarks: the fields every 8-bit RGB page they write to libtiff
// shares (compression, predictor and strips are each benchmark's own), and those of the one-strip
// Group 4 page of the G4 benchmarks.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstddef>

namespace bench_picture {

inline void libtiff_rgb_page(TIFF* t, uint32_t width, uint32_t height) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// The 8-bit RGB rows written as one page with the compression, predictor and strip height given,
// and the file closed.
inline void libtiff_write_rgb(TIFF* t, const uint8_t* rgb, uint32_t width, uint32_t height, uint16_t compression,
                              uint16_t predictor, uint32_t rows_per_strip) {
    libtiff_rgb_page(t, width, height);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    for (uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(rgb + std::size_t{y} * width * 3), y, 0);
    TIFFClose(t);
}

inline void libtiff_g4_page(TIFF* t, uint32_t width, uint32_t height) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
}

}  // namespace bench_picture
