// Photometric conversion of colour samples: YBR (full range, or the partial range of the 4:2:2
// form) to RGB.
#include <algorithm>
#include <cmath>

#include "dcm_read.h"

namespace med {

namespace {

uint8_t clamp_byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void med_ybr_to_rgb(uint8_t* p, int64_t count, int32_t photometric) {
    const bool partial = photometric == 10;
    for (int64_t i = 0; i < count; ++i, p += 3) {
        double y = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
        if (partial) {
            // Luma 16..235 and chroma 16..240 stretched to the full range.
            y = (y - 16.0) * 255.0 / 219.0;
            cb *= 255.0 / 224.0;
            cr *= 255.0 / 224.0;
        }
        p[0] = clamp_byte(y + 1.402 * cr);
        p[1] = clamp_byte(y - 0.344136 * cb - 0.714136 * cr);
        p[2] = clamp_byte(y + 1.772 * cb);
    }
}

}  // namespace med
