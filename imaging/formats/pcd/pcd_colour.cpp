// PhotoYCC to 8-bit RGB in integers: five 256-entry tables in units of 1/4096 and a clamp.
// Luminance is scaled by 1.3584 (with a rounding half), blue comes from 2.2180 (C1 - 156), red
// from 1.8215 (C2 - 137), green from -0.4302 (C1 - 156) - 0.9272 (C2 - 137).
#include <array>
#include <cstdint>

#include "pcd_pvt.h"

namespace {

struct tables {
    std::array<int32_t, 256> ly, cb, cr, g1, g2;
};

constexpr tables make_tables() {
    tables t{};
    for (int32_t i = 0; i < 256; ++i) {
        t.ly[i] = 2048 + 5564 * i;
        t.cb[i] = -1417185 + 9085 * i;
        t.cr[i] = -1022138 + 7461 * i;
        t.g1[i] = 274934 - 1762 * i;
        t.g2[i] = 520268 - 3798 * i;
    }
    return t;
}

constexpr tables kTables = make_tables();

// >> on a negative sum rounds towards minus infinity, as the tables assume.
inline uint8_t clamp_shift(int32_t v) {
    v >>= 12;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

void PCD_row_convert(const uint8_t* luma, const uint8_t* c1, const uint8_t* c2, uint8_t* out, int64_t w) {
    for (int64_t x = 0; x < w; ++x) {
        const int32_t y = kTables.ly[luma[x]];
        const uint8_t a = c1[x >> 1], b = c2[x >> 1];
        out[3 * x] = clamp_shift(y + kTables.cr[b]);
        out[3 * x + 1] = clamp_shift(y + kTables.g1[a] + kTables.g2[b]);
        out[3 * x + 2] = clamp_shift(y + kTables.cb[a]);
    }
}
