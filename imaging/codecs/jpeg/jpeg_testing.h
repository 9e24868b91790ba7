// Decodes a whole JPEG stream held in memory into interleaved rows: 8-bit frames through the
// codec's row stage (JPG_band_rows_8), the one the JFIF reader uses; 12-bit and lossless frames
// row by row here. For the tests, the fuzz target and the benchmark; not part of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg_codec.h"

struct JpegTestImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;   // 1 grey, 3 RGB, 4 four components
    int32_t precision = 0;  // 8, 12, or the lossless precision
    int32_t process = JPEG_PROCESS_NONE;
    bool wide = false;            // samples are 16-bit (12-bit DCT or lossless above 8 bits)
    std::vector<uint8_t> pixels;  // 8-bit samples
    std::vector<uint16_t> pixels16;
    int32_t bands = 0;
};

struct JpegTestOptions {
    uint32_t scale_denom = 1;
    int32_t old_lossless_read = 0;
    // Subsampled chroma by replication (the sampled routine) instead of the layouts' filters.
    bool replicate_chroma = false;
    // Refuse frames with more samples than this (the fuzz target keeps its inputs small).
    int64_t max_samples = 0;
    // 8-bit rows built in the image's own rows (false: in the row stage's scratch row, then copied).
    bool rows_in_place = true;
    // Three components delivered as stored (no YCbCr conversion), as for RGB frames.
    bool untransformed = false;
};

// The decoder's result: 0 when the stream decoded without level-0 errors, else the error count
// or the first failing operation's code. The error stack is cleared first.
int32_t JPEG_test_decode(const uint8_t* data, size_t size, const JpegTestOptions& options, JpegTestImage* out);
