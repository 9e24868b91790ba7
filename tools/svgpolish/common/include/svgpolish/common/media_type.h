#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace svgpolish {

// The media type of a raster image told by its signature: "image/png", "image/jpeg", "image/gif",
// "image/bmp", "image/webp", "image/tiff"; empty when the bytes are none of these.
std::string_view sniffImageMediaType(std::span<const uint8_t> firstBytes);

}  // namespace svgpolish
