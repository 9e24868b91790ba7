// What the preview tests share: a JPEG that ImageMagick writes and djpeg's pixels of it, the
// pixels of a loaded page, and the largest difference between two sets of samples.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/io_testing.h"
#include "runtime/file_testing.h"

namespace dcraw_testing {

struct picture {
    int64_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A JPEG that ImageMagick writes (4:4:4, so that no chroma filter differs), and djpeg's pixels of
// it. The library's fixed-point transform lands within 3 of djpeg's.
constexpr int kPreviewTolerance = 3;
inline bool make_jpeg(const io_test::temp_dir& dir, const std::string& size, std::vector<uint8_t>* jpeg,
                      picture* peer) {
    const std::string jpg = dir.file("p.jpg"), ppm = dir.file("p.ppm");
    if (!pxcore_testing::run("convert -size " + size + " gradient:red-blue -sampling-factor 1x1 -quality 92 " + jpg) ||
        !pxcore_testing::run("djpeg -ppm -outfile " + ppm + " " + jpg))
        return false;
    *jpeg = io_test::read_file(jpg);
    const std::vector<uint8_t> p = io_test::read_file(ppm);
    // A binary PPM from djpeg: "P6\n<w> <h>\n255\n" then the samples.
    size_t at = 0;
    int fields = 0;
    int64_t values[3] = {};
    at = 2;
    while (fields < 3 && at < p.size()) {
        while (at < p.size() && std::isspace(p[at])) ++at;
        int64_t v = 0;
        while (at < p.size() && std::isdigit(p[at])) v = v * 10 + (p[at++] - '0');
        values[fields++] = v;
    }
    ++at;
    peer->width = values[0];
    peer->height = values[1];
    peer->rgb.assign(p.begin() + static_cast<std::ptrdiff_t>(at), p.end());
    return true;
}

inline int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
    return most;
}

}  // namespace dcraw_testing
