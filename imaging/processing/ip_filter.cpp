// The row window of the neighbourhood filters, the kernel record, and matrix convolution with its
// fixed-point coefficients (sharpening is a convolution with the source added).
#include "ip_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ip_kept_rows.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/raster_limits.h"
#include "runtime/px_exception.h"

namespace {

// Filters a rectangle of an image in place, row by row, from a sliding window of row copies that
// still hold unfiltered samples. The kernel is first cut to the image; the filter object then
// sizes its buffers, and run() fills the window for the first row and, for each row, moves the
// window, fetches the output row, lets the subclass's apply() change it and stores it. The
// convolution subclass turns its coefficients into scaled integers once, in its constructor, and
// reuses them for every row. Sharpening goes through the same path with a fixed matrix.
constexpr const char* kModule = "filteripstd";
constexpr int32_t kLineProgress = 211;

// A double as an error value (saturated, NaN as 0).
int64_t error_value(double v) {
    // NaN is the one value unequal to itself. The bounds below lie just inside the 64-bit range,
    // so the cast is defined for infinities as well.
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -9.2e18, 9.2e18));
}

}  // namespace

// Half of the cut side is at most dimension / 2, so the mirrored margins find their source pixels
// inside the row. A side of 9 becomes 7 on a dimension of 6 and 5 on a dimension of 5, but stays 9
// on 9 or more.
int64_t ORb_IP_kernel_side_cut(int64_t side, int64_t dimension) {
    return dimension < side ? dimension / 2 * 2 + 1 : side;
}

PXIPKernel::PXIPKernel(int64_t w, int64_t h, double norm, const PXDIB* dib, bool cells) : normaliser(norm) {
    width = dib ? ORb_IP_kernel_side_cut(w, dib->WidthGet()) : w;
    height = dib ? ORb_IP_kernel_side_cut(h, dib->HeightGet()) : h;
    if (cells) matrix.assign(static_cast<std::size_t>(width * height), 0);
}

PXIPKernel PXIPKernel::from_matrix(const int64_t* cells, int64_t source_width, int64_t source_height, double normaliser,
                                   const PXDIB* dib) {
    PXIPKernel k(source_width, source_height, normaliser, dib);
    // The middle of the source matrix is kept: cutting 9 columns to 7 gives dx = 1 and takes
    // columns 1 to 7. The normaliser is not adjusted for the cells dropped.
    const int64_t dx = (source_width - k.width) / 2, dy = (source_height - k.height) / 2;
    for (int64_t i = 0; i < k.height; ++i)
        for (int64_t j = 0; j < k.width; ++j) k.at(i, j) = cells[(i + dy) * source_width + j + dx];
    return k;
}

PXIPFilterOptions::PXIPFilterOptions(PXDIB* dib, PXIPKernel* k, int32_t colorspace,
                                     const std::vector<int64_t>* channels, const PXIPArea& area)
    : PXIPRect(dib, &area),
      PXIPCSOptions(dib, colorspace, channels, (colorspace & 0xFF) == PX_CS_INDEXED ? dib->StorageBitsGet() : 0),
      kernel(k) {
    is_signed = dib->KindGet() == PX_DIB_KIND_RUNENDS ? 0 : dib->IsSignedGet();
    margin_samples = half_width() * working_channel_count;
    window.assign(static_cast<std::size_t>(kernel->height), nullptr);
    listed_.assign(static_cast<std::size_t>(working_channel_count), false);
    // Channel numbers outside the working channels are ignored, and a repeated number has no
    // further effect.
    for (int64_t c : this->channels)
        if (c >= 0 && c < working_channel_count) listed_[static_cast<std::size_t>(c)] = true;
    // The window's rows are held to the raster limit before any is made.
    const int64_t pixels = px_checked_add(dib_width(), 2 * half_width());
    // A negative size marks an overflow and is carried on as -1, so the limit check refuses it
    // before prepare() can allocate from it.
    row_buffer_size = pixels < 0 ? -1 : px_checked_mul(pixels, working_pixel_size);
    if (!px_raster_size_ok(row_buffer_size < 0 ? -1 : px_checked_mul(row_buffer_size, kernel->height)))
        PX_raise_error(-401, nullptr, kernel->width, kernel->height, kModule, 0);
}

PXIPFilterOptions::~PXIPFilterOptions() = default;

int64_t PXIPFilterOptions::source_row(int64_t r) const {
    if (r < 0) return 2 * top - r;
    if (r >= PXIPCSOptions::height) return PXIPCSOptions::height - 2;
    return r;
}

// Fills one slot with a source row plus m mirrored pixels at each end. held_ records the source
// row in each slot, not the window position, so two positions that map to the same row are
// recognised.
void PXIPFilterOptions::load(std::size_t slot, int64_t r) {
    const int64_t row = source_row(r);
    uint8_t* buffer = window[slot];
    const int64_t ps = working_pixel_size, m = half_width(), w = dib_width();
    held_[slot] = row;
    for (std::size_t i = 0; i < window.size(); ++i) {
        // Copying from the window is more than a shortcut: run() may already have overwritten that
        // row in the image with filtered samples, while the slot still has the original ones. The
        // copy includes the margins.
        if (i != slot && held_[i] == row && window[i]) {
            std::memcpy(buffer, window[i], static_cast<std::size_t>(row_buffer_size));
            return;
        }
    }
    // The full image width is read, not just the rectangle, so pixels beside the rectangle act as
    // real neighbours.
    const uint8_t* source = row_get(row, 0, w);
    std::memcpy(buffer + m * ps, source, static_cast<std::size_t>(w * ps));
    // The edge pixel itself is not repeated: with m = 2 the row A B C D becomes C B A B C D C B.
    for (int64_t k = 1; k <= m; ++k) {
        std::memcpy(buffer + (m - k) * ps, buffer + (m + k) * ps, static_cast<std::size_t>(ps));
        std::memcpy(buffer + (m + w - 1 + k) * ps, buffer + (m + w - 1 - k) * ps, static_cast<std::size_t>(ps));
    }
}

void PXIPFilterOptions::prepare() {
    buffers_.assign(window.size(), std::vector<uint8_t>(static_cast<std::size_t>(row_buffer_size)));
    // No real row is -1, so slots not yet loaded cannot match in load(). The window pointers must
    // also be set before the first load, because load() writes through them.
    held_.assign(window.size(), -1);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = buffers_[i].data();
    for (std::size_t i = 0; i < window.size(); ++i) load(i, top + static_cast<int64_t>(i) - half_height());
}

// Must be called once per row in rising order, since each call moves the window by exactly one
// row; for the top row prepare() has already loaded it.
void PXIPFilterOptions::advance(int64_t y) {
    if (y == top) return;
    // The first row leaves; the row below the window comes in (copied when the window holds it).
    std::rotate(window.begin(), window.begin() + 1, window.end());
    // held_ turns together with window so that each row number stays with its buffer. Only the
    // pointers move; the buffer that leaves at the top is refilled at the bottom.
    std::rotate(held_.begin(), held_.begin() + 1, held_.end());
    held_.back() = -1;
    // For y = 10 and a kernel of height 5 the row entering is 12.
    load(window.size() - 1, y - half_height() + kernel->height - 1);
}

PXDIB* PXIPFilterOptions::run() {
    const PXIPProgress progress(kModule, kLineProgress);
    // A stop leaves the image as it was: the rectangle's rows are kept while a callback can stop.
    std::unique_ptr<kept_rows> before;
    // The height is qualified because both base classes have one; here it is the rectangle's
    // number of rows.
    if (progress.active()) before = std::make_unique<kept_rows>(dib, left, top, rect_width(), PXIPRect::height);
    try {
        prepare();
        for (int64_t y = top; y <= bottom; ++y) {
            advance(y);
            // The output row starts with the image's current samples, so channels that apply()
            // skips are stored back unchanged.
            output = row_get(y, left, rect_width());
            apply(y);
            row_put(y, left, rect_width(), output);
            progress.tick(bottom - y, PXIPRect::height);
            dib->RowFlush(y);
        }
        dib->Flush();
    } catch (...) {
        if (before) before->restore();
        throw;
    }
    return dib;
}

namespace {

// The fixed-point convolution: coefficients scaled by 2^shift into an integer part and a 1/256
// fraction, so that every sum is an exact 64-bit integer.
class PXIPConvolveOptions : public PXIPFilterOptions {
public:
    PXIPConvolveOptions(PXDIB* dib, PXIPKernel* k, int32_t add, int32_t form, int32_t colorspace,
                        const std::vector<int64_t>* channels, const PXIPArea& area)
        : PXIPFilterOptions(dib, k, colorspace, channels, area), add_source_(add), form_(form) {
        double positive = 0, negative = 0;
        // Positive and negative cells are summed apart because, for unsigned samples, the extreme
        // sums come from full-scale samples under one sign and zeros under the other.
        for (int64_t c : k->matrix) (c > 0 ? positive : negative) += std::fabs(static_cast<double>(c));
        const double most = std::max(positive, negative);
        double x = k->normaliser;
        const double m = static_cast<double>(max_values.empty() ? 255 : max_values[0]);
        const double b = std::fabs(m * most * x);
        shift_ = 0;
        if (!std::isfinite(b)) PX_raise_error(-401, kTooBig, error_value(most), error_value(x), kModule, 0);
        if (b >= 0.5) {
            // The shift is made as large as the sum allows, to keep precision. For the sharpening
            // matrix at normaliser 0.125 on 8-bit samples, b is 255 * 4 * 0.125 = 127.5, which
            // gives 56 here and 55 after the headroom below.
            shift_ = static_cast<int64_t>(std::log(18446744073709551616.0 / b * 0.5) / std::log(2.0));
            if (shift_ < 0) PX_raise_error(-401, kTooBig, error_value(most), error_value(x), kModule, 0);
            // Two bits of headroom: a sum at the full scale plus its rounding never wraps.
            shift_ = std::max<int64_t>(0, std::min<int64_t>(shift_, static_cast<int64_t>(std::log2(4.6e18 / b))));
        } else {
            // Even the largest sum would round to 0, so all coefficients are made 0.
            x = 0;
        }
        whole_.resize(k->matrix.size());
        fraction_.resize(k->matrix.size());
        for (std::size_t i = 0; i < k->matrix.size(); ++i) {
            const double f = std::ldexp(x * static_cast<double>(k->matrix[i]), static_cast<int>(shift_));
            // Truncation gives both parts the sign of f: -2.75 becomes -2 and -192. A fraction
            // that rounds up to 256 still works, as it then adds one whole sample.
            const double integer = std::trunc(f);
            whole_[i] = static_cast<int64_t>(integer);
            fraction_[i] = static_cast<int64_t>(std::round((f - integer) * 256.0));
        }
        acc_.resize(static_cast<std::size_t>(rect_width() * working_channel_count));
    }

    void apply(int64_t y) override {
        (void)y;
        ORb_IP_with_sample(working_sample_size, is_signed, [&](auto sample) { apply_as<decltype(sample)>(); });
    }

private:
    static constexpr const char* kTooBig = "Kernel and/or normalizer values are too big to be processed.";
    int32_t add_source_;
    int32_t form_;
    int64_t shift_ = 0;
    std::vector<int64_t> whole_, fraction_, acc_;

    template <class T>
    void apply_as() {
        const int64_t nc = working_channel_count, n = rect_width() * nc;
        int64_t* acc = acc_.data();
        std::fill(acc_.begin(), acc_.end(), 0);
        for (int64_t i = 0; i < kernel->height; ++i) {
            for (int64_t k = 0; k < kernel->width; ++k) {
                const int64_t a = whole_[static_cast<std::size_t>(i * kernel->width + k)];
                const int64_t g = fraction_[static_cast<std::size_t>(i * kernel->width + k)];
                if (a == 0 && g == 0) continue;
                // Cells are applied without flipping the matrix: cell k weighs the pixel k -
                // half_width() to the right. At left = 0 the first offsets are negative and land
                // in the mirrored margin.
                const T* s = row_at<T>(i) + (left + k - half_width()) * nc;
                if (g == 0) {
                    ORb_IP_weighted_add(acc, s, a, n);
                } else {
                    for (int64_t j = 0; j < n; ++j) {
                        const int64_t v = s[j];
                        // The fractional product is shifted per sample, which keeps the
                        // accumulator an integer: g = 128 and v = 3 add 384 >> 8 = 1.
                        acc[j] += a * v + ((g * v) >> 8);
                    }
                }
            }
        }
        // Half of the scale, for rounding to nearest; a shift of 0 is handled apart because
        // shifting by -1 is undefined.
        const int64_t rounding = shift_ > 0 ? int64_t{1} << (shift_ - 1) : 0;
        const T* middle = row_at<T>(half_height()) + left * nc;
        T* out = reinterpret_cast<T*>(output);
        for (int64_t c = 0; c < nc; ++c) {
            if (!listed(c)) continue;
            const int64_t m = max_values[static_cast<std::size_t>(c)];
            // For 8-bit samples m is 255: unsigned gives half 127 and the range 0 to 255, signed
            // gives half 0 and -128 to 127.
            const int64_t half = is_signed ? 0 : m / 2;
            const int64_t hi = is_signed ? m / 2 : m;
            const int64_t lo = is_signed ? -1 - m / 2 : 0;
            for (int64_t j = c; j < n; j += nc) {
                const int64_t v = acc[j];
                // Negative sums are negated before the shift, so halves round away from zero on
                // both sides: with a shift of 2, 6 gives 2 and -6 gives -2.
                int64_t r = v >= 1 ? (v + rounding) >> shift_ : -((rounding - v) >> shift_);
                // The source comes from the window's middle row and is added before the form is
                // applied, so the limits hold for the total.
                if (add_source_) r += static_cast<int64_t>(middle[j]);
                switch (form_) {
                    case 0: r = std::clamp(r, lo, hi); break;
                    // Only values below lo are negated: unsigned -40 becomes 40, while signed -50
                    // stays as it is.
                    case 1: r = std::min(r < lo ? -r : r, hi); break;
                    // For unsigned 8-bit samples negative results count down from the top: -1
                    // gives 255, -100 gives 156, and -127 or less gives 129.
                    case 2:
                        if (r <= -half)
                            r = hi + 1 - half;
                        else if (r < lo)
                            r = hi + 1 + r;
                        else if (r > hi)
                            r = hi;
                        break;
                    // For unsigned 8-bit samples zero moves to 127, and -127 to 128 spreads over 0
                    // to 255.
                    case 3: r = std::clamp(r, -half, half + 1) + half; break;
                    default: break;
                }
                out[j] = static_cast<T>(r);
            }
        }
    }
};

}  // namespace

PXDIB* ORb_IP_convolve_kernel_std(PXDIB* dib, PXIPKernel& kernel, int32_t form, int32_t add_source, int32_t colorspace,
                                  const std::vector<int64_t>* channels, const PXIPArea& area) {
    // The constructor takes add_source before form, the reverse of this function's order; both are
    // int32_t, so a swap would compile unnoticed. The filter keeps only a pointer to the kernel,
    // which must outlive it.
    PXIPConvolveOptions filter(dib, &kernel, add_source, form, colorspace, channels, area);
    return filter.run();
}

PXDIB* ORb_IP_convolve_matrix_std(PXDIB* dib, const int64_t* matrix, int64_t width, int64_t height, double normaliser,
                                  int32_t form, int32_t add_source, int32_t colorspace,
                                  const std::vector<int64_t>* channels, const PXIPArea& area) {
    PXIPKernel kernel = PXIPKernel::from_matrix(matrix, width, height, normaliser, dib);
    return ORb_IP_convolve_kernel_std(dib, kernel, form, add_source, colorspace, channels, area);
}

PXDIB* ORb_IP_sharpen_std(PXDIB* dib, int32_t level, int32_t colorspace, const std::vector<int64_t>* channels,
                          const PXIPArea& area) {
    if (level < 1 || level > 7) return nullptr;
    // Level 1 gives 0.125 and levels 2 to 7 give 0.25 to 1.5. The matrix sums to 0, so flat areas
    // stay unchanged; at level 3 a pixel of 100 among neighbours of 90 gains (400 - 360) * 0.5 =
    // 20 and becomes 120.
    const double normaliser = level == 1 ? 0.125 : (level - 1) * 0.25;
    static constexpr int64_t kLaplace[9] = {0, -1, 0, -1, 4, -1, 0, -1, 0};
    return ORb_IP_convolve_matrix_std(dib, kLaplace, 3, 3, normaliser, 0, 1, colorspace, channels, area);
}
