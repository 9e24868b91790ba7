// A JPEG stream through the decoder and the YCbCr row routines. The first byte chooses the scale
// (bits 0-1: 1, 2, 4, 8), chroma replication (bit 2) and the old lossless form (bit 3); the stream
// follows. Frames above a million samples are left out so that a few header bytes cannot ask for
// gigabytes of coefficient buffers.
#include <cstddef>
#include <cstdint>

#include "jpeg_testing.h"
#include "runtime/lib_startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    iPX_library_startup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    JpegTestOptions options;
    options.scale_denom = 1u << (data[0] & 3);
    options.replicate_chroma = (data[0] & 4) != 0;
    options.old_lossless_read = (data[0] & 8) != 0;
    options.max_samples = int64_t{1} << 20;
    JpegTestImage image;
    JPEG_test_decode(data + 1, size - 1, options, &image);
    return 0;
}
