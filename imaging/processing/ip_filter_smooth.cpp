// Box smoothing (column sums and a running sum, divided by a fixed-point reciprocal), and the
// separable Gaussian filter of blur and unsharp masking (integer weights totalling 1000 on each
// axis).
#include <algorithm>
#include <cmath>
#include <limits>

#include "ip_filter.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "filteripstd";

// Unsigned 8-bit and 16-bit results are limited at the top only, since sums of unsigned samples
// cannot be negative. 256 is stored as 255 in a uint8_t instead of wrapping to 0. Other types are
// cast as they are.
template <class T>
T stored(int64_t v) {
    if constexpr (std::is_same_v<T, uint8_t>) return static_cast<T>(std::min<int64_t>(v, 255));
    if constexpr (std::is_same_v<T, uint16_t>) return static_cast<T>(std::min<int64_t>(v, 65535));
    return static_cast<T>(v);
}

class PXIPSmoothOptions : public PXIPFilterOptions {
public:
    PXIPSmoothOptions(PXDIB* dib, PXIPKernel* k, int32_t colorspace, const std::vector<int64_t>* channels,
                      const PXIPArea& area)
        : PXIPFilterOptions(dib, k, colorspace, channels, area) {
        const int64_t n = k->width * k->height;
        // A shift by 64 would be undefined, so full-width storage takes its maximum from the type.
        const uint64_t most = dib->StorageBitsGet() >= 64 ? std::numeric_limits<uint64_t>::max()
                                                          : (uint64_t{1} << dib->StorageBitsGet()) - 1;
        // Half of the largest 64-bit value divided by the largest sample bounds the scale, so a
        // full-range mean times 2^shift_ stays within a signed 64-bit integer. 8 storage bits give
        // shift 55, 16 give 47 and 32 give 31.
        const double q = static_cast<double>(std::numeric_limits<uint64_t>::max() / most) / 2.0;
        // Below 8 bits the reciprocal would pass 2^62; held there so no product wraps.
        shift_ = std::min<int64_t>(static_cast<int64_t>(std::log2(q)), 62);
        // The reciprocal 2^shift_ / n is split into an integer and 256ths. With 32 storage bits
        // and a 3 x 3 box, 2^31 / 9 = 238609294.22, so whole_ is 238609294 and fraction_ is 56.
        const double f = std::ldexp(1.0, static_cast<int>(shift_)) / static_cast<double>(n);
        whole_ = static_cast<int64_t>(std::trunc(f));
        fraction_ = static_cast<int64_t>(std::trunc((f - std::trunc(f)) * 256.0));
        // Half the divisor turns the truncating shift into rounding to nearest; the test avoids a
        // negative shift count.
        rounding_ = shift_ > 0 ? int64_t{1} << (shift_ - 1) : 0;
        sums_.resize(static_cast<std::size_t>((rect_width() + k->width) * working_channel_count));
    }

    void apply(int64_t) override {
        ORb_IP_with_sample(working_sample_size, is_signed, [&](auto sample) { apply_as<decltype(sample)>(); });
    }

private:
    int64_t shift_ = 0, whole_ = 0, fraction_ = 0, rounding_ = 0;
    std::vector<int64_t> sums_;

    template <class T>
    void apply_as() {
        const int64_t nc = working_channel_count, kw = kernel->width;
        const int64_t count = (rect_width() + kw - 1) * nc;
        int64_t* sum = sums_.data();
        // Column sums of every channel over the window's rows, from column left - kw / 2.
        std::fill(sums_.begin(), sums_.end(), 0);
        for (int64_t i = 0; i < kernel->height; ++i) {
            ORb_IP_weighted_add(sum, row_at<T>(i) + (left - half_width()) * nc, int64_t{1}, count);
        }
        T* out = reinterpret_cast<T*>(output);
        for (int64_t c = 0; c < nc; ++c) {
            if (!listed(c)) continue;
            int64_t total = 0;
            for (int64_t t = 0; t < kw; ++t) total += sum[t * nc + c];
            for (int64_t x = 0; x < rect_width(); ++x) {
                // Moving one pixel adds the entering column and drops the leaving one, so the cost
                // per pixel does not depend on kw. With kw = 3, x = 1 adds column 3 and removes
                // column 0, leaving columns 1 to 3.
                if (x > 0) total += sum[(x + kw - 1) * nc + c] - sum[(x - 1) * nc + c];
                // With the 32-bit 3 x 3 constants above, a total of 90 gives 90 * 238609294 + 2^30
                // + 19, which shifts down to 10. Without the rounding term the truncated
                // reciprocal would give 9.
                out[x * nc + c] = stored<T>((total * whole_ + rounding_ + ((total * fraction_) >> 8)) >> shift_);
            }
        }
    }
};

// The Gaussian filter: a vertical pass of integer weights into the accumulator, then a horizontal
// pass, divided by 1000000 toward zero (the integer sums equal the double sums exactly).
class PXIPConvolveSeparable : public PXIPFilterOptions {
public:
    PXIPConvolveSeparable(PXDIB* dib, PXIPKernel* k, const std::vector<int64_t>& weights, int32_t mode, int64_t amount,
                          int64_t threshold, int32_t colorspace, const std::vector<int64_t>* channels,
                          const PXIPArea& area)
        : PXIPFilterOptions(dib, k, colorspace, channels, area),
          weights_(weights),
          mode_(mode),
          amount_(amount),
          threshold_(threshold) {
        const auto n = static_cast<std::size_t>((rect_width() + k->width) * working_channel_count);
        acc_.resize(n);
        wide_.resize(n);
        acc32_.resize(n);
        sum32_.resize(n);
        for (int64_t w : weights_) weights32_.push_back(static_cast<int32_t>(w));
        // The fast division limits to 255, so it may be used only if the channels' maxima are all
        // 255.
        flat_8bit_ = std::all_of(max_values.begin(), max_values.end(), [](int64_t m) { return m == 255; });
    }

    void apply(int64_t) override {
        ORb_IP_with_sample(working_sample_size, is_signed, [&](auto sample) {
            using T = decltype(sample);
            // 8-bit samples fit 32-bit sums on both passes (1000 x 1000 x 255).
            if constexpr (std::is_same_v<T, uint8_t>)
                apply_as<T, int32_t>(acc32_.data(), sum32_.data());
            else
                apply_as<T, int64_t>(acc_.data(), wide_.data());
        });
    }

private:
    std::vector<int64_t> weights_;
    int32_t mode_;
    // amount_ is a percentage of the difference from the blurred value; threshold_ is in sample
    // levels, compared after that scaling.
    int64_t amount_, threshold_;
    std::vector<int64_t> acc_, wide_;
    std::vector<int32_t> acc32_, sum32_, weights32_;
    std::vector<const uint8_t*> rows_;
    bool flat_8bit_ = false;  // every working channel of 8 bits

    template <class T, class A>
    void apply_as(A* acc, A* sum) {
        const int64_t nc = working_channel_count, kw = kernel->width;
        const int64_t count = (rect_width() + kw - 1) * nc, n = rect_width() * nc;
        if constexpr (std::is_same_v<T, uint8_t>) {
            // 8-bit samples: both passes in vector code.
            rows_.clear();
            // The row pointers are collected again on each call, already moved to the window's
            // first column, so acc starts half a kernel left of the rectangle, as it does in the
            // other branch.
            for (int64_t i = 0; i < kernel->height; ++i) rows_.push_back(row_at<T>(i) + (left - half_width()) * nc);
            ORb_IP_gauss_vertical8(rows_.data(), weights32_.data(), kernel->height, count, acc);
            ORb_IP_gauss_horizontal32(acc, weights32_.data(), kw, nc, n, sum);
        } else {
            std::fill(acc, acc + count, A{0});
            for (int64_t i = 0; i < kernel->height; ++i) {
                const A v = static_cast<A>(weights_[static_cast<std::size_t>(i)]);
                if (v == 0) continue;
                ORb_IP_weighted_add(acc, row_at<T>(i) + (left - half_width()) * nc, v, count);
            }
            std::fill(sum, sum + n, A{0});
            // The weights are symmetric and shared by both axes. Shifting acc by t pixels lines up
            // column t of the window with its output pixel.
            for (int64_t t = 0; t < kw; ++t) {
                const A h = static_cast<A>(weights_[static_cast<std::size_t>(t)]);
                if (h == 0) continue;
                ORb_IP_weighted_add(sum, acc + t * nc, h, n);
            }
        }
        // The short path needs a blur, no channel to skip and a limit of 255 throughout. This is a
        // plain if, compiled for other sample types too, so it names sum32_ directly; for uint8_t
        // that is the buffer sum points to.
        if (mode_ == 0 && all_listed() && std::is_same_v<T, uint8_t> && flat_8bit_) {
            ORb_IP_gauss_divide8(sum32_.data(), n, output);
            return;
        }
        const T* middle = row_at<T>(half_height()) + left * nc;
        T* out = reinterpret_cast<T*>(output);
        for (int64_t c = 0; c < nc; ++c) {
            if (!listed(c)) continue;
            const int64_t m = max_values[static_cast<std::size_t>(c)];
            for (int64_t j = c; j < n; j += nc) {
                const int64_t g = static_cast<int64_t>(sum[j]) / 1000000;
                __int128 r = g;
                if (mode_ == 1) {
                    // Any amount and threshold: the difference is taken in 128 bits, then limited.
                    const __int128 o = middle[j];
                    // With o = 120, g = 100, amount 150 and threshold 2, d is 30 and the result is
                    // 120 + 30 - 2 = 148. For o = 80, d is -30 and the result 52. Taking the
                    // threshold off d avoids a jump where sharpening sets in.
                    const __int128 d = (o - g) * amount_ / 100;
                    if (d > -threshold_ && d < threshold_)
                        r = o;
                    else
                        r = d >= threshold_ ? o + d - threshold_ : o + d + threshold_;
                }
                r = r < 0 ? 0 : (r > m ? m : r);
                out[j] = static_cast<T>(r);
            }
        }
    }
};

PXDIB* separable(PXDIB* dib, double radius, int32_t mode, int64_t amount, int64_t threshold, int32_t colorspace,
                 const std::vector<int64_t>* channels, const PXIPArea& area) {
    // The negated comparison also rejects NaN, for which radius >= 0 is false.
    if (!(radius >= 0)) PX_raise_error(-401, nullptr, 0, 0, kModule, 0);
    // The kernel's side against the image before any weight or buffer is made.
    const double side = 2 * std::floor(radius * 3 + 0.5) + 1;
    // Radius 1.0 needs a side of 7. Huge and infinite radii fail this test too, which keeps them
    // from the integer conversion in ORb_IP_gauss_weights.
    if (side > static_cast<double>(dib->WidthGet()) || side > static_cast<double>(dib->HeightGet()))
        PX_raise_error(-3320, nullptr, 0, 0, kModule, 0);
    const std::vector<int64_t> weights = ORb_IP_gauss_weights(radius);
    PXIPKernel kernel(std::ssize(weights), std::ssize(weights), 1000.0, nullptr, false);
    PXIPConvolveSeparable filter(dib, &kernel, weights, mode, amount, threshold, colorspace, channels, area);
    return filter.run();
}

}  // namespace

// Returns 2n + 1 symmetric weights; the radius must be non-negative and small enough for n to fit.
// If n is 0, as for radius 0, the loop does not run, nothing is divided by the radius and the
// single weight is 1000.
std::vector<int64_t> ORb_IP_gauss_weights(double radius) {
    const auto n = static_cast<int64_t>(radius * 3 + 0.5);
    std::vector<int64_t> w(static_cast<std::size_t>(2 * n + 1), 0);
    int64_t outer = 0;
    for (int64_t i = 1; i <= n; ++i) {
        const auto v = static_cast<int64_t>(
            0.39894228 / radius * 1000 * std::exp(-static_cast<double>(i * i) / (2 * radius * radius)) + 0.5);
        w[static_cast<std::size_t>(n - i)] = w[static_cast<std::size_t>(n + i)] = v;
        outer += v;
    }
    // The centre absorbs the rounding of the others, so the total is exactly 1000. For radius 1.0
    // the outer weights 242, 54 and 4 add up to 300 and the centre becomes 2 * (500 - 300) = 400.
    w[static_cast<std::size_t>(n)] = 2 * (500 - outer);
    return w;
}

PXDIB* ORb_IP_smooth_std(PXDIB* dib, int32_t size_code, int32_t colorspace, const std::vector<int64_t>* channels,
                         const PXIPArea& area) {
    // Codes 0 to 3 give sides 1, 3, 5 and 7; any other code, negative ones included, gives 9.
    const int64_t side = size_code >= 0 && size_code <= 3 ? 2 * size_code + 1 : 9;
    PXIPKernel kernel(side, side, 0, dib, false);
    // The kernel may come out smaller than asked on a small image, so the divisor is taken from
    // its final size.
    kernel.normaliser = static_cast<double>(kernel.width * kernel.height);
    PXIPSmoothOptions filter(dib, &kernel, colorspace, channels, area);
    return filter.run();
}

PXDIB* ORb_IP_gaussian_blur_std(PXDIB* dib, double radius, int32_t colorspace, const std::vector<int64_t>* channels,
                                const PXIPArea& area) {
    // Mode 0 does not use the amount and threshold, so the 1 and 0 are placeholders.
    return separable(dib, radius, 0, 1, 0, colorspace, channels, area);
}

PXDIB* ORb_IP_unsharp_mask_std(PXDIB* dib, double radius, int64_t amount, int64_t threshold, int32_t colorspace,
                               const std::vector<int64_t>* channels, const PXIPArea& area) {
    return separable(dib, radius, 1, amount, threshold, colorspace, channels, area);
}
