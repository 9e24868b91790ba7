#pragma once
// For the tests of raster headers and OLE frames: the designs of testdata/gen/raster_header_gen.py,
// made once a test program, and the pixels a decoded BMP differs by from a reference image
// (through netpbm's bmptopnm and ImageMagick's compare -metric AE).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cadkit/gi_text_style.h"

namespace dgn::raster::testing {

// The folder the generator wrote into (below the test host's root).
inline const std::string& generatedDesigns(const std::string& root) {
    static const std::string dir = [&] {
        const std::string d = root + "/gen";
        const std::string cmd = "/usr/bin/python3 '" DGN_GEN_DIR "/raster_header_gen.py' '" + d + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return d;
    }();
    return dir;
}

// -1 when a tool failed.
inline long differingPixels(const std::vector<OdUInt8>& bmp, const std::string& reference, const std::string& root) {
    static int n = 0;
    const std::string base = root + "/decoded" + std::to_string(n++);
    std::ofstream(base + ".bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    if (std::system(("bmptopnm '" + base + ".bmp' > '" + base + ".pnm' 2>/dev/null").c_str()) != 0) return -1;
    FILE* p = popen(("compare -metric AE '" + base + ".pnm' '" + reference + "' null: 2>&1").c_str(), "r");
    if (!p) return -1;
    char text[128] = {};
    text[std::fread(text, 1, sizeof text - 1, p)] = 0;
    pclose(p);
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end == text ? -1 : value;
}

}  // namespace dgn::raster::testing
