// Edge maps: gradient magnitudes of the Prewitt, Roberts and Sobel operators read in place from the
// window, and six fixed kernels run through the convolution.
#include <algorithm>
#include <cmath>

#include "ip_channels.h"
#include "ip_filter.h"
#include "model/px_dib.h"

namespace {

// Serves both as a run-time choice and as a template argument: the filter stores one value, and
// apply turns it into an instantiation of op.
enum class gradient { prewitt, roberts, sobel };

class PXIPEdgeMapOpOptions : public PXIPFilterOptions {
public:
    PXIPEdgeMapOpOptions(PXDIB* dib, PXIPKernel* k, gradient g, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area)
        : PXIPFilterOptions(dib, k, colorspace, channels, area), gradient_(g) {}

    // The row number goes unused because the window and output already stand at the current row.
    // Sample type and operator are settled here once per row, so the pixel loop runs without
    // testing either.
    void apply(int64_t) override {
        ORb_IP_with_sample(working_sample_size, is_signed, [&](auto sample) {
            using T = decltype(sample);
            switch (gradient_) {
                case gradient::prewitt: apply_as<T, gradient::prewitt>(); break;
                case gradient::roberts: apply_as<T, gradient::roberts>(); break;
                case gradient::sobel: apply_as<T, gradient::sobel>(); break;
            }
        });
    }

private:
    gradient gradient_;

    // t, m and b hold three neighbouring samples of the rows above, at and below the pixel, with
    // m[1] the pixel itself. The result is the length of the gradient, so it is not negative even
    // for signed samples.
    template <gradient G>
    static int64_t op(const int64_t* t, const int64_t* m, const int64_t* b) {
        if constexpr (G == gradient::roberts) {
            // Roberts takes the two diagonals of the 2 x 2 block whose lower right corner is the
            // pixel; b stays unread. No scaling follows: with both differences at 255 the root is
            // 360, which the caller limits.
            const int64_t d1 = m[1] - t[0], d2 = t[1] - m[0];
            return static_cast<int64_t>(std::sqrt(static_cast<double>(d1 * d1 + d2 * d2)));
        } else {
            constexpr int64_t w = G == gradient::sobel ? 2 : 1;
            const int64_t g1 = (b[0] + w * b[1] + b[2]) - (t[0] + w * t[1] + t[2]);
            const int64_t g2 = (t[2] + w * m[2] + b[2]) - (t[0] + w * m[0] + b[0]);
            const double s = static_cast<double>(g1 * g1 + g2 * g2);
            // The factor under the root divides the length by the weights of one side, 4 for Sobel
            // and 3 for Prewitt. A vertical step from 0 to 255 gives Sobel g1 = 0 and g2 = 1020,
            // and 1020 / 4 = 255.
            return static_cast<int64_t>(std::sqrt(G == gradient::sobel ? s * 0.0625 : s / 9));
        }
    }

    template <class T, gradient G>
    void apply_as() {
        const int64_t nc = working_channel_count;
        const int64_t top_limit = std::is_same_v<T, uint8_t>    ? 255
                                  : std::is_same_v<T, uint16_t> ? 65535
                                  : std::is_same_v<T, int16_t>  ? 32767
                                                                : 4294967295;
        // Three rows exist because the kernel header is 3 x 3. Each pointer stands at image column
        // 0 with a mirrored margin before it, so column -1 can be read.
        const T* rows[3] = {row_at<T>(0), row_at<T>(1), row_at<T>(2)};
        T* out = reinterpret_cast<T*>(output);
        for (int64_t c = 0; c < nc; ++c) {
            // An unlisted channel is skipped, not zeroed, so its samples in the output row stay as
            // they were.
            if (!listed(c)) continue;
            for (int64_t x = left; x <= right; ++x) {
                int64_t t[3], m[3], b[3];
                for (int64_t d = 0; d < 3; ++d) {
                    // Samples are interleaved: at x = 0, d = 0 with 3 channels, channel 1 is read
                    // at index -2, inside the left margin.
                    const int64_t at = (x + d - 1) * nc + c;
                    t[d] = rows[0][at];
                    m[d] = rows[1][at];
                    b[d] = rows[2][at];
                }
                // The window counts from image column 0 but output from the rectangle's left edge,
                // hence x - left. Diagonal edges can exceed the sample range even after scaling,
                // so the limit must come before the cast.
                out[(x - left) * nc + c] = static_cast<T>(std::min(op<G>(t, m, b), top_limit));
            }
        }
    }
};

// The 5 x 5 Laplacian-like kernel cut to a w x h DIB: its own table, the 3 x 3 table, or computed
// cells whose top cell of the centre column is 1.
void laplace(PXIPKernel& k) {
    // The cells of this table, like those of kThree, add up to 0, so a flat area gives no
    // response.
    static constexpr int64_t kFive[25] = {-1, -1, -1, -1, -1, -1, 0,  2,  0,  -1, -1, 2, 8,
                                          2,  -1, -1, 0,  2,  0,  -1, -1, -1, -1, -1, -1};
    static constexpr int64_t kThree[9] = {1, -2, 1, -2, 4, -2, 1, -2, 1};
    if (k.width == 5 && k.height == 5) {
        std::copy(kFive, kFive + 25, k.matrix.begin());
    } else if (k.width == 3 && k.height == 3) {
        std::copy(kThree, kThree + 9, k.matrix.begin());
    } else {
        // Reached for mixed sizes such as 5 x 3, on a DIB 3 rows high. There g = 2, m = 1, sigma =
        // 2/3 and d = -1.125; the centre cell becomes -24 and the cells total -8, so the
        // normaliser turns the centre positive.
        const double g = (k.width - 1) / 2.0, m = (k.height - 1) / 2.0, sigma = g / 3;
        const double d = -m * m / (2 * sigma * sigma);
        for (int64_t i = 0; i < k.height; ++i)
            for (int64_t j = 0; j < k.width; ++j) {
                const double r = -((j - g) * (j - g) + (i - m) * (i - m)) / (2 * sigma * sigma);
                k.at(i, j) = static_cast<int64_t>(std::exp(r) * (r + 1) / (std::exp(d) * (d + 1)));
            }
    }
}

// The sampled Laplacian of Gaussian of a kernel cut to the DIB, its cells adding up to 0.
void laplacian_of_gaussian(PXIPKernel& k) {
    const int64_t f = k.width / 2, fy = k.height / 2;
    // The spread follows the width alone: 5 columns give f = 2 and s = 0.444.
    const double s = (f / 3.0) * (f / 3.0);
    std::vector<double> cells(k.matrix.size());
    double mean = 0;
    for (int64_t i = 0; i < k.height; ++i)
        for (int64_t j = 0; j < k.width; ++j) {
            const double v = ORb_IP_LoG_kernel_value(static_cast<double>(j - f), static_cast<double>(i - fy), s);
            cells[static_cast<std::size_t>(i * k.width + j)] = v;
            mean += v;
        }
    // Taking the mean off makes the real-valued cells add up to 0; dividing by the top cell of the
    // centre column then makes that cell 1.
    mean /= static_cast<double>(cells.size());
    const double top = cells[static_cast<std::size_t>(f)] - mean;
    if (!(std::fabs(top) > 0)) return;  // no cell to scale by: the kernel stays 0
    int64_t sum = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        k.matrix[i] = static_cast<int64_t>(std::round((cells[i] - mean) / top));
        sum += k.matrix[i];
    }
    // Rounding can bring back a remainder, so the centre cell absorbs it: a rounded total of 3
    // lowers the centre by 3.
    k.at(fy, f) -= sum;
}

}  // namespace

PXIPKernel ORb_IP_edge_kernel(int32_t type, const PXDIB* dib, double factor) {
    static constexpr int64_t kDirections[4][9] = {
        {1, 1, 1, 0, 0, 0, -1, -1, -1},
        {1, 0, -1, 1, 0, -1, 1, 0, -1},
        {0, 1, 1, -1, 0, 1, -1, -1, 0},
        {0, -1, -1, 1, 0, -1, 1, 1, 0},
    };
    // The directional kernels keep a normaliser of 1 and ignore factor.
    if (type >= 5 && type <= 8) {
        return PXIPKernel::from_matrix(kDirections[type - 5], 3, 3, 1.0, dib);
    }
    PXIPKernel k(5, 5, factor, dib);
    if (type == 4)
        laplace(k);
    else
        laplacian_of_gaussian(k);
    int64_t sum = 0;
    for (int64_t v : k.matrix) sum += v;
    // A total of 0 cannot be divided by, so such a kernel takes factor as it is.
    k.normaliser = sum != 0 ? factor / static_cast<double>(sum) : factor;
    return k;
}

PXDIB* ORb_IP_edge_map_std(PXDIB* dib, int32_t type, int32_t colorspace, const std::vector<int64_t>* channels,
                           const PXIPArea& area) {
    if (type < 1 || type > 9) return dib;
    if (type <= 3) {
        // The 3 x 3 operators are not cut to the image: below 3 pixels on a side there is no window.
        if (dib->WidthGet() < 3 || dib->HeightGet() < 3) return dib;
        // Only the size matters here, as the operators carry their own weights. The filter holds a
        // pointer to this local, so it must finish its run before the function returns.
        PXIPKernel header(3, 3, 1.0, nullptr, false);
        const gradient g = type == 1 ? gradient::prewitt : (type == 2 ? gradient::roberts : gradient::sobel);
        PXIPEdgeMapOpOptions filter(dib, &header, g, colorspace, channels, area);
        return filter.run();
    }
    // A kernel cut to one row or column has no spread (its sigma would be 0).
    if ((type == 4 || type == 9) && std::min(dib->WidthGet(), dib->HeightGet()) < 2) return dib;
    PXIPKernel k = ORb_IP_edge_kernel(type, dib, 1.0);
    return ORb_IP_convolve_kernel_std(dib, k, 0, 0, colorspace, channels, area);
}
