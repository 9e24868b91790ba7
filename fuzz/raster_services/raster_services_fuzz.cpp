// A raster file on outside bytes through the raster services' decoder (PNG, JPEG, TIFF, BMP by its
// first bytes). What must hold: a refusal is null (never an exception), and an image that loads
// has a readable depth, a palette that fits it, and scan lines within the bound that every one of
// can be read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cadkit/raster_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cadkit::svc::RasterImagePtr image = cadkit::svc::decodeRaster(data, size);
    if (image.isNull()) return 0;
    const std::uint64_t w = image->pixelWidth(), h = image->pixelHeight(), depth = image->colorDepth();
    if (w == 0 || h == 0 || (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32)) std::abort();
    const std::uint64_t line = image->scanLineSize();
    if (line < (w * depth + 7) / 8 || line % 4 || line * h > cadkit::svc::kMaxRasterBytes) std::abort();
    if ((depth <= 8 && (image->numColors() == 0 || image->numColors() > (1u << depth))) ||
        (depth > 8 && image->numColors() != 0))
        std::abort();
    std::vector<OdUInt8> bytes(line);
    unsigned sum = 0;
    for (std::uint64_t y = 0; y < h; ++y) {
        image->scanLines(bytes.data(), OdUInt32(y), 1);
        for (OdUInt8 b : bytes) sum += b;
    }
    std::vector<OdUInt8> palette(image->paletteDataSize());
    image->paletteData(palette.data());
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
