#pragma once
// The decoders behind decodeRaster. Each reads one whole file in memory and answers the image, or
// null with `why` set to what the user is told. None keeps state between calls.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cadkit/raster_services.h"

namespace cadkit::svc::detail {

RasterImagePtr decodePng(const std::uint8_t* data, std::size_t size, std::string& why);
RasterImagePtr decodeJpeg(const std::uint8_t* data, std::size_t size, std::string& why);
RasterImagePtr decodeTiff(const std::uint8_t* data, std::size_t size, std::string& why);
RasterImagePtr decodeBmp(const std::uint8_t* data, std::size_t size, std::string& why);

// A grey ramp of 2^depth entries from black to white (reversed: white to black).
void setGreyPalette(RasterImage& image, unsigned depth, bool reversed = false);

}  // namespace cadkit::svc::detail
