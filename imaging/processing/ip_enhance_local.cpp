// Local contrast enhancement (a Wallis-type filter) in single precision over a byte copy of the
// area; every window is summed afresh. The error texts are the platform formatter's (%ld 32
// bits); it has no floating-point conversions, so the values are written to three decimals first.
#include "ip_enhance_local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ip_edge_detection.h"
#include "ip_frame.h"
#include "model/px_dib.h"
#include "runtime/os_platform.h"
#include "runtime/px_exception.h"

namespace {

// Works out every result in a float buffer and only then writes the rows back, so each window
// reads original pixels and a refused argument leaves the image unchanged. The entry at the end
// packs its parameters into a record and starts the operation by name; the row function unpacks
// such a record and calls the routine that does the work. The global mean is taken once over the
// area, while mean and deviation are taken again for each pixel's window.
constexpr const char* kModule = "EnhanceLocal";

struct EnhanceArgs {
    int64_t window_width = 0, window_height = 0;
    double scale = 0, minimum = 0;
};

[[noreturn]] void invalid(const char* text, int32_t line) { PX_raise_error(-401, text, 0, 0, kModule, line); }

// A value as %4.3lf would write it.
std::string decimals(double v) {
    char text[64];
    std::snprintf(text, sizeof(text), "%4.3f", v);
    return text;
}

}  // namespace

PXDIB* ORb_IP_enhance_local_std(PXDIB* dib, int64_t ww, int64_t wh, double scale, double minimum,
                                const PXIPArea& area) {
    ORb_IP_edge_detection_check(dib);
    char text[1100];
    if (ww % 2 == 0 || wh % 2 == 0 || ww < 1 || wh < 1) {
        OS_sprintf(text, "Both dimensions of the neighborhood window (%ld, %ld) need to be odd!",
                   static_cast<int32_t>(ww), static_cast<int32_t>(wh));
        invalid(text, 60);
    }
    if (area.width < ww || area.height < wh) invalid("The neighborhood window is too large!", 64);
    // The range test is negated so that NaN, for which every comparison is false, is refused too;
    // the test of the minimum below works the same way.
    if (!(scale >= 0 && scale <= 1)) {
        OS_sprintf(text, "Scaling Factor (%s) is outside of the valid range [0, 1]", decimals(scale).c_str());
        invalid(text, 68);
    }
    if (!(minimum > 0)) {
        OS_sprintf(text, "Minimum allowed standard deviation (%s) must be great than 0", decimals(minimum).c_str());
        invalid(text, 72);
    }
    const int64_t w = area.width, h = area.height;
    std::vector<uint8_t> source;
    std::vector<float> result;
    try {
        source.resize(static_cast<std::size_t>(w * h));
        result.assign(source.size(), 0.0f);
    } catch (const std::bad_alloc&) {
        PX_raise_error(-1000, nullptr, w * h, 0, kModule, 80);
    }
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(source.data() + y * w, static_cast<const uint8_t*>(dib->RowPtrGet(area.y + y)) + area.x,
                    static_cast<std::size_t>(w));
    float total = 0;
    for (const uint8_t v : source) total += static_cast<float>(v);
    const float mean = total / static_cast<float>(w * h);
    const int64_t hx = ww / 2, hy = wh / 2;
    const auto n = static_cast<float>(ww * wh);
    const auto fscale = static_cast<float>(scale), fminimum = static_cast<float>(minimum);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const auto at = static_cast<std::size_t>(y * w + x);
            // Pixels whose window would leave the area are copied, which also keeps i and j below
            // inside the buffer. With a 3-wide window on a 3-wide area only x = 1 is computed.
            if (y < hy || y >= h - hy || x < hx || x >= w - hx) {
                result[at] = source[at];
                continue;
            }
            float s = 0, q = 0;
            for (int64_t i = y - hy; i <= y + hy; ++i) {
                const uint8_t* row = source.data() + i * w;
                for (int64_t j = x - hx; j <= x + hx; ++j) {
                    const auto v = static_cast<float>(row[j]);
                    s += v;
                    q += v * v;
                }
            }
            const float mu = s / n;
            // Rounding can push the variance of a flat window slightly below 0, where the square
            // root would be NaN, so it is held at 0.
            const float sigma = std::sqrt(std::max(q / n - mu * mu, 0.0f));
            // A deviation below the minimum is replaced by it, which limits how far small
            // variations in a nearly flat window are amplified.
            const float gain = fminimum > sigma ? fscale * mean / fminimum : fscale * mean / sigma;
            // Eight samples of 100 round a centre of 190 give mu 110 and sigma about 28.28; with a
            // global mean of 100, scale 0.5 and minimum 5 the gain is about 1.77 and the centre
            // becomes about 251.4.
            result[at] = (static_cast<float>(source[at]) - mu) * gain + mu;
        }
    for (int64_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(area.y + y)) + area.x;
        // The clamp must come before the cast, since converting an out-of-range float to a byte is
        // undefined; the cast then drops the fraction, so 251.4 is stored as 251.
        for (int64_t x = 0; x < w; ++x)
            row[x] = static_cast<uint8_t>(std::clamp(result[static_cast<std::size_t>(y * w + x)], 0.0f, 255.0f));
        dib->RowFlush(area.y + y);
    }
    return dib;
}

PXDIB* ORb_IP_enhance_local_row(const PXIPOperation&, PXIPWork& w) {
    // A call without arguments gets window sides of 0, which count as even and are refused with
    // -401.
    static const EnhanceArgs none;
    const EnhanceArgs& a = w.call->args ? *static_cast<const EnhanceArgs*>(w.call->args) : none;
    ORb_IP_enhance_local_std(w.dib, a.window_width, a.window_height, a.scale, a.minimum, w.area);
    return nullptr;
}

int32_t iPX_IP_enhance_local(HIORRA image, const YT_RECT* rect, int64_t window_width, int64_t window_height,
                             double scale, double minimum_deviation) {
    EnhanceArgs a;
    a.window_width = window_width;
    a.window_height = window_height;
    a.scale = scale;
    a.minimum = minimum_deviation;
    return iPX_IP_run_named("PX_IP_enhance_local", image, rect, &a);
}
