#pragma once
// Shared by the service layer's tests: images made by the peer tools in a test host's root, and
// what ImageMagick or djpeg read from them.

#include <cstdint>
#include <string>
#include <vector>

#include "cadkit/raster_services.h"

namespace cadkit::svc::testing {

// Whether ImageMagick, the libjpeg and libtiff tools are installed (tests skip without them).
bool havePeers();
// Runs an absolute program path with arguments (no shell), its output to `out` when given; true
// when it exits 0.
bool run(const std::string& program, const std::vector<std::string>& args, const std::string& out = "");
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// RGBA bytes, top row first, 8 bits a sample.
struct Pixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
// The image's pixels as this layer decoded them.
Pixels pixelsOf(const OdGiRasterImage& image);
enum class Peer {
    imageMagickAsTagged,  // ImageMagick, its colour-space tag taken as sRGB (no gamma conversion)
    imageMagick,          // ImageMagick converting as it likes (CMYK to RGB)
    djpeg,
};
// The file's pixels as the peer reads them; empty when it fails.
Pixels peerPixels(const std::string& path, Peer peer = Peer::imageMagickAsTagged);
// The largest difference of one sample between two images of one size; -1 for other sizes.
int largestDifference(const Pixels& a, const Pixels& b);

// The raster services module, loaded through the linker.
OdRxRasterServicesPtr rasterServices();

}  // namespace cadkit::svc::testing
