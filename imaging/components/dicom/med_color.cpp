// Pseudo-colour display tables and the RGB to YCbCr conversion (med_color.h). The tables are
// worked out in 8-bit arithmetic, as the colour scales were designed: a value past 255 wraps.
#include "med_color.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "med_core.h"

namespace med {

namespace {

using table = std::array<uint8_t, 256>;

// Keeps the low 8 bits, so 256 becomes 0 and -1 becomes 255. The scales below count on this wrap.
uint8_t byte_of(int64_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Up to 127 a rising slope of 2, then falling back from 255.
uint8_t tent(int i) { return byte_of(i < 128 ? 2 * i : 255 - 2 * (i - 128)); }

// Rows of the spectrum scale, entry (255 - i) / 10.
constexpr uint8_t kSpectrumRed[26] = {60,  79,  80,  81,  82,  82,  81,  78,  73,  87,  103, 118, 138,
                                      172, 198, 217, 236, 254, 255, 255, 255, 255, 255, 255, 255, 255};
constexpr uint8_t kSpectrumGreen[26] = {90,  101, 106, 112, 131, 149, 169, 185, 208, 225, 240, 254, 255,
                                        255, 255, 254, 238, 220, 201, 181, 161, 141, 119, 96,  78,  75};
constexpr uint8_t kSpectrumBlue[26] = {255, 253, 255, 255, 255, 255, 246, 231, 199, 165, 135, 115, 112,
                                       109, 106, 105, 101, 106, 100, 97,  94,  89,  84,  82,  78,  75};

// Key points of the two interpolated scales: 15 segments of 17 entries each.
using keys = std::array<uint8_t, 16>;
// Neighbouring segments share a key, so 16 keys bound 15 segments. These cover 15 * 17 = 255
// entries, which leaves one of the 256 to be set apart.
constexpr keys kHotRed = {0, 53, 101, 157, 186, 198, 227, 230, 238, 243, 244, 248, 251, 251, 251, 255};
constexpr keys kHotGreen = {0, 0, 3, 5, 1, 5, 4, 9, 22, 44, 73, 116, 176, 200, 235, 255};
constexpr keys kHotBlue = {0, 1, 3, 5, 8, 1, 6, 8, 7, 5, 7, 6, 6, 6, 6, 10};
constexpr keys kRainbowRed = {255, 255, 255, 255, 255, 255, 165, 82, 0, 0, 0, 0, 0, 146, 99, 0};
constexpr keys kRainbowGreen = {0, 66, 115, 189, 231, 255, 255, 255, 255, 214, 132, 66, 0, 0, 0, 0};
constexpr keys kRainbowBlue = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 146, 99, 0};

// Segment j's 16 values rise (or fall) from key j to key j + 1; the 17th repeats the 16th. Upward
// tables fill from entry 0, downward ones from entry 255.
void interpolate(const keys& k, bool downward, uint8_t last, table* t) {
    for (int j = 0; j < 15; ++j) {
        // A fifteenth of the way to the next key, negative where the scale falls. The division is
        // in floating point because most differences are not multiples of 15.
        const double step = (k[static_cast<size_t>(j) + 1] - k[static_cast<size_t>(j)]) / 15.0;
        for (int n = 0; n <= 16; ++n) {
            const int s = n == 16 ? 15 : n;
            // The fraction is cut off, not rounded. From key 0 to key 53 the step is 3.53, so n =
            // 8 gives 28.27 and stores 28.
            const auto v = static_cast<uint8_t>(static_cast<int>(s * step + k[static_cast<size_t>(j)]));
            // Upward the segments end at 14 * 17 + 16 = 254, downward at 255 - 254 = 1. The entry
            // left over, 255 or 0, takes last after the loop.
            const int at = downward ? 255 - 17 * j - n : 17 * j + n;
            (*t)[static_cast<size_t>(at)] = v;
        }
    }
    (*t)[downward ? 0 : 255] = last;
}

// Types 5 and 6 also pass through the default branch and get grey first; the interpolation after
// the loop then overwrites all 256 entries.
void scale_of(int32_t type, table* r, table* g, table* b) {
    for (int i = 0; i < 256; ++i) {
        const auto u = static_cast<size_t>(i);
        // Entry 255 is row 0 and entry 0 is row 25. Rows hold ten entries each but for row 25,
        // which holds entries 0 to 5.
        const auto row = static_cast<size_t>((255 - i) / 10);
        switch (type) {
            // Green reaches 255 at entry 85 and falls to 3 at 169. At 170 the sum is 512, which
            // wraps to 0, and it climbs again to 767, which wraps to 255.
            case 1:
                (*r)[u] = tent(i);
                (*g)[u] = byte_of(i < 85 ? 3 * i : i < 170 ? 255 - 3 * (i - 85) : 3 * i + 2);
                (*b)[u] = byte_of(i);
                break;
            // Green is half of the blue tent after its wrap: entry 200 has blue 111 and green 55.
            case 2:
                (*r)[u] = byte_of(i);
                (*g)[u] = static_cast<uint8_t>(tent(i) / 2);
                (*b)[u] = tent(i);
                break;
            // Masking the low four bits makes green fall in 16 steps, from 240 for entries 0 to 15
            // down to 0 for 240 to 255.
            case 3:
                (*r)[u] = byte_of(i);
                (*g)[u] = byte_of((255 - i) & 0xF0);
                (*b)[u] = byte_of(i / 2);
                break;
            case 4:
                (*r)[u] = kSpectrumRed[row];
                (*g)[u] = kSpectrumGreen[row];
                (*b)[u] = kSpectrumBlue[row];
                break;
            default: (*r)[u] = (*g)[u] = (*b)[u] = byte_of(i); break;
        }
    }
    if (type == 5) {
        interpolate(kHotRed, false, 255, r);
        interpolate(kHotGreen, false, 255, g);
        interpolate(kHotBlue, false, 10, b);
    } else if (type == 6) {
        interpolate(kRainbowRed, true, 0, r);
        interpolate(kRainbowGreen, true, 0, g);
        interpolate(kRainbowBlue, true, 0, b);
    }
}

// The chroma weights sum to zero, so a grey pixel gets 128 in both chroma values. Rounding comes
// before the clamp: pure blue gives Cb 127.5 + 128 = 255.5, which rounds to 256 and is held at 255
// instead of wrapping to 0.
uint8_t component_of(int32_t component, const uint8_t* p) {
    const double r = p[0], g = p[1], b = p[2];
    double v = 0;
    if (component == 0) v = 0.587 * g + 0.299 * r + 0.114 * b;
    if (component == 1) v = 0.5 * b - (0.3313 * g + 0.1687 * r) + 128;
    if (component == 2) v = 0.5 * r - 0.4187 * g - 0.0813 * b + 128;
    return static_cast<uint8_t>(std::clamp<int64_t>(std::llround(v), 0, 255));
}

}  // namespace

int32_t MED_display_color_create(int32_t type, uint32_t, uint32_t, uint32_t, uint8_t* red, uint8_t* green,
                                 uint8_t* blue) {
    p_KR_error_clear();
    // Tested before anything is written, so one null table leaves the other two untouched. Each
    // table must have room for 256 bytes.
    if (!red || !green || !blue) {
        MED_ERR(-3380, type, 0);
        return error_count();
    }
    table r{}, g{}, b{};
    scale_of(type, &r, &g, &b);
    std::copy(r.begin(), r.end(), red);
    std::copy(g.begin(), g.end(), green);
    std::copy(b.begin(), b.end(), blue);
    return error_count();
}

int32_t MED_display_color_set(HIORRA image, uint32_t group, const uint8_t* red, const uint8_t* green,
                              const uint8_t* blue) {
    if (!entry_ready(image)) return error_count();
    // Null tables are passed on and not refused, unlike in MED_display_color_create.
    p_iPX_dspl_LUT_set(image, static_cast<int32_t>(group), 7, red, green, blue);
    return error_count();
}

int32_t MED_display_color_limits(HIORRA image, int32_t group, int32_t low, int32_t low_red, int32_t low_green,
                                 int32_t low_blue, int32_t high, int32_t high_red, int32_t high_green,
                                 int32_t high_blue) {
    if (!entry_ready(image)) return error_count();
    // The limits differ because low is the last entry of its band and high the first of its own:
    // 256 as high means no high band.
    if (low >= 256 || high > 256) {
        MED_ERR(-3320, low, high);
        return error_count();
    }
    table r{}, g{}, b{};
    // The low band, the grey entries after it up to high - 1, the high band from there on.
    const int grey_from = low < 0 ? 0 : low + 1;
    // The low band wins where the two overlap. With low 50 and high 20 both bounds are 51, so no
    // grey is left and the high colour starts at 51.
    const int high_from = std::max(grey_from, high);
    for (int i = 0; i < 256; ++i) {
        const auto u = static_cast<size_t>(i);
        if (i < grey_from) {
            // Colour values are cut to their low byte, so 256 shows as 0.
            r[u] = byte_of(low_red), g[u] = byte_of(low_green), b[u] = byte_of(low_blue);
        } else if (i < high_from) {
            r[u] = g[u] = b[u] = byte_of(i);
        } else {
            r[u] = byte_of(high_red), g[u] = byte_of(high_green), b[u] = byte_of(high_blue);
        }
    }
    p_iPX_dspl_LUT_set(image, group, 7, r.data(), g.data(), b.data());
    return error_count();
}

int32_t med_rgb_to_ybr(uint8_t* pixels, int64_t count) {
    for (int64_t i = 0; pixels && i < count; ++i) {
        uint8_t* p = pixels + 3 * i;
        // All three are worked out before any is stored, since each needs the pixel's original R,
        // G and B.
        const uint8_t y = component_of(0, p), cb = component_of(1, p), cr = component_of(2, p);
        p[0] = y, p[1] = cb, p[2] = cr;
    }
    return 0;
}

// Reads 3 * count bytes and writes count. A refused call also answers 0, so the result does not
// tell whether the plane was filled.
int32_t med_rgb_to_ybr_component(int32_t component, int64_t count, const uint8_t* rgb, uint8_t* plane) {
    if (component < 0 || component > 2 || !rgb || !plane) return 0;
    for (int64_t i = 0; i < count; ++i) plane[i] = component_of(component, rgb + 3 * i);
    return 0;
}

}  // namespace med
