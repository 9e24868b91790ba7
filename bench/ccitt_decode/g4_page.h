// The fields of the one-strip Group 4 page both G4 benchmarks have libtiff write.
#pragma once

#include <tiffio.h>

#include <cstdint>

namespace ccitt_bench {

inline void libtiff_g4_page(TIFF* t, uint32_t width, uint32_t height) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
}

}  // namespace ccitt_bench
