// Aging: colours pulled toward grey, contrast lowered around middle grey, Gaussian grain, bright
// vertical scratches at random columns and a tint, in one pass over the rows.
#include <algorithm>

#include "ip_fx.h"
#include "model/px_dib.h"

namespace {

// The factors are held to 16 times their unit (and the offsets to 2^40) so that the fixed-point
// products stay exact in 64 bits; beyond that every result is at the ends of the range anyway.
constexpr int64_t kFactorLimit = 4096;
constexpr int64_t kOffsetLimit = int64_t{1} << 40;

int64_t factor(float v) { return std::clamp<int64_t>(ORb_FX_trunc(v * 256.0f), -kFactorLimit, kFactorLimit); }

}  // namespace

PXDIB* ORb_FX_aging_std(PXDIB* dib, float saturation, float noise, float contrast, float scratch, int64_t density,
                        const float* tint, int64_t tint_count, int32_t colorspace, const std::vector<int64_t>* channels,
                        const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    PXIPCSOptions rows(dib, colorspace, channels, 0);
    const int64_t storage = dib->StorageBitsGet();
    const int64_t maximum = storage >= 32 ? 4294967295 : (int64_t{1} << storage) - 1;
    const int64_t S = factor(saturation), C = factor(contrast), K = factor(scratch);
    const int64_t nc = rows.working_channel_count;
    std::vector<int64_t> tints(static_cast<std::size_t>(nc), 0);
    for (int64_t i = 0; i < std::min(nc, tint ? tint_count : 0); ++i)
        tints[static_cast<std::size_t>(i)] =
            std::clamp<int64_t>(ORb_FX_trunc(static_cast<float>(maximum) * tint[i]), -kOffsetLimit, kOffsetLimit);
    const double spread =
        std::min(static_cast<double>(maximum) * std::max(noise, 0.0f) / 256, static_cast<double>(kOffsetLimit) / 4);
    const std::vector<int64_t> grain = ORb_FX_gauss_table_build(spread);
    platform::crt::generator random(platform::crt::time_seed());

    // Scratches: columns of the area from its second one on, spaced at random.
    std::vector<uint8_t> marks(static_cast<std::size_t>(r.width), 0);
    if (density > 0) {
        const int64_t step = std::max<int64_t>(dib->WidthGet() / density, 1);
        const auto gap = [&] {
            const int64_t inner = random.next();
            return 1 + random.next() % (1 + inner % step);
        };
        for (int64_t p = gap(); p <= r.width - 1; p += gap()) marks[static_cast<std::size_t>(p)] = 1;
    }

    const bool is_signed = dib->IsSignedGet() != 0;
    const int64_t lo = is_signed ? -(maximum / 2) : 0, hi = is_signed ? maximum / 2 : maximum, mid = (lo + hi) / 2;
    std::vector<int64_t> shift(static_cast<std::size_t>(nc)), v(static_cast<std::size_t>(nc));
    for (int64_t c = 0; c < nc; ++c)
        shift[static_cast<std::size_t>(c)] =
            8 * rows.working_sample_size - rows.working_depths[static_cast<std::size_t>(c)];
    const int64_t count = std::max<int64_t>(std::ssize(rows.channels), 1);
    ORb_FX_with_sample(rows.working_sample_size, is_signed, [&](auto sample) {
        using T = decltype(sample);
        ORb_FX_rows(rows, r, 0, [&](uint8_t* span, int64_t) {
            T* p = reinterpret_cast<T*>(span);
            for (int64_t x = 0; x < r.width; ++x) {
                const int64_t e = std::clamp(ORb_FX_gauss_draw(grain, random), -kOffsetLimit, kOffsetLimit);
                T* px = p + x * nc;
                int64_t total = 0;
                for (const int64_t c : rows.channels) {
                    const auto k = static_cast<std::size_t>(c);
                    v[k] = ((static_cast<int64_t>(px[c]) + 1) << shift[k]) - 1;
                    total += v[k];
                }
                const int64_t mean = total / count;
                for (const int64_t c : rows.channels) {
                    const auto k = static_cast<std::size_t>(c);
                    int64_t g = ((mean + (((v[k] - mean) * S) >> 8)) * C + mid * (256 - C)) >> 8;
                    if (marks[static_cast<std::size_t>(x)]) g = (g * (256 - K) + hi * K) >> 8;
                    g = std::clamp(g + tints[k] + e, lo, hi);
                    px[c] = static_cast<T>(((g + (int64_t{1} << shift[k])) >> shift[k]) - 1);
                }
            }
        });
    });
    return dib;
}
