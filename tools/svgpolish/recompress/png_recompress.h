#pragma once
// Inline PNG→JPEG recompression through the imaging engine: the PNG decoder module (opcode 49010)
// and the JPEG encoder module (opcode 10010), both loaded by the engine's dispatcher from the
// program's own folder. Nothing here reads or writes files or prints; every failure leaves the
// image as it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace svgpolish::recompress {

struct DecodedRaster {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;    // 24 or 32 after a decode, else 0
    std::vector<uint8_t> raster;  // bottom-up rows, blue-green-red(-alpha), each padded to its stride
};

// Decoded images above this many pixels are left alone.
inline constexpr uint64_t kMaxPixels = uint64_t{64} << 20;

// The folder the modules are loaded from (set once, before the first image).
void setModuleFolder(std::string folder);

DecodedRaster decodePngToDib(std::span<const uint8_t> png);
// Drops an alpha channel that is opaque (253 to 255) everywhere: 32 bits become 24.
void dropOpaqueAlpha(DecodedRaster& image);
// 0: `bytes` now hold the JPEG, not longer than pngSize; 1: the JPEG would be longer (bytes are
// garbage); 2: nothing encoded.
int encodeDibAsJpeg(const DecodedRaster& image, std::size_t pngSize, std::vector<uint8_t>& bytes);

// The three in order: the JPEG when it replaces the PNG, else nothing.
std::optional<std::vector<uint8_t>> recompressPng(std::span<const uint8_t> png);

}  // namespace svgpolish::recompress
