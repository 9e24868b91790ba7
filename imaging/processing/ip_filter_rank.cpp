// Rank filters (median, minimum, maximum of a rectangular neighbourhood) and erosion and dilation
// with a square structuring matrix, grey-level on standard DIBs and binary on run-ends DIBs.
#include <algorithm>
#include <limits>

#include "ip_filter.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "filteripstd";

// Widening the limit to int64_t gives std::clamp in the morphology store three arguments of one
// type. For uint8_t the pair is 0 and 255, for int16_t -32768 and 32767.
template <class T>
int64_t lowest() {
    return std::numeric_limits<T>::min();
}
template <class T>
int64_t highest() {
    return std::numeric_limits<T>::max();
}

// The kernel serves here only for its width and height; its cells are not read. Each path of
// apply_as writes the pixels left to right of one output row, and the vectors are scratch space
// overwritten on each call.
class PXIPMedianOptions : public PXIPFilterOptions {
public:
    PXIPMedianOptions(PXDIB* dib, PXIPKernel* k, int32_t rank, int32_t colorspace, const std::vector<int64_t>* channels,
                      const PXIPArea& area)
        : PXIPFilterOptions(dib, k, colorspace, channels, area) {
        cells_ = k->width * k->height;
        // rank_ is a zero-based position in ascending order. Code 1 gives the first, code 2 the
        // last, other codes the middle: index 4 of 9 cells for 3 x 3, and index 8 of 16 for 4 x 4,
        // the upper of the two middle values.
        rank_ = rank == 1 ? 0 : (rank == 2 ? cells_ - 1 : cells_ / 2);
        values_.resize(static_cast<std::size_t>(cells_));
        // The buffers hold raw bytes at four per sample, so a sample type wider than 32 bits would
        // overrun them. extreme and median3 fill up to width + kw - 1 columns, one fewer than is
        // reserved.
        const auto n = static_cast<std::size_t>((rect_width() + k->width) * working_channel_count);
        lo_.resize(n * 4);
        mid_.resize(n * 4);
        hi_.resize(n * 4);
        result_.resize(n * 4);
    }

    // The lambda's argument only carries the sample type; its value is not used. The row number is
    // ignored because row_at and output supply the row's data.
    void apply(int64_t) override {
        ORb_IP_with_sample(working_sample_size, is_signed, [&](auto sample) { apply_as<decltype(sample)>(); });
    }

private:
    int64_t cells_ = 0, rank_ = 0;
    std::vector<int64_t> values_;
    std::vector<uint8_t> lo_, mid_, hi_, result_;  // sorted columns of the 3 x 3 median, as samples

    // The end ranks are tested first, so a 3 x 3 minimum does not reach median3. A 1 x 1 window
    // has rank 0 of one cell and becomes a plain copy through extreme. A median of two cells has
    // rank 1, the last, and is taken as their maximum.
    template <class T>
    void apply_as() {
        if (rank_ == 0 || rank_ == cells_ - 1)
            extreme<T>(rank_ == 0);
        else if (kernel->width == 3 && kernel->height == 3)
            median3<T>();
        else
            select<T>();
    }

    // Minimum or maximum: the extreme of each column over the window's rows, then of kw columns.
    template <class T>
    void extreme(bool minimum) {
        const int64_t nc = working_channel_count, kw = kernel->width;
        // The window of the last pixel reaches kw - 1 columns past the window of the first. With
        // 10 pixels, kw = 3 and 3 channels, count is 36 samples and n is 30.
        const int64_t count = (rect_width() + kw - 1) * nc, n = rect_width() * nc;
        T* column = reinterpret_cast<T*>(lo_.data());
        const T* first = row_at<T>(0) + (left - half_width()) * nc;
        std::copy(first, first + count, column);
        for (int64_t i = 1; i < kernel->height; ++i) {
            const T* s = row_at<T>(i) + (left - half_width()) * nc;
            minimum ? ORb_IP_extreme_into<true>(column, s, count) : ORb_IP_extreme_into<false>(column, s, count);
        }
        // The horizontal pass needs a second buffer. Each shift must read extremes of single
        // columns; done in place, a later shift would read already merged columns and the window
        // would grow beyond kw.
        T* result = reinterpret_cast<T*>(mid_.data());
        std::copy(column, column + n, result);
        for (int64_t t = 1; t < kw; ++t)
            minimum ? ORb_IP_extreme_into<true>(result, column + t * nc, n)
                    : ORb_IP_extreme_into<false>(result, column + t * nc, n);
        store<T>(result);
    }

    // Each column of three samples sorted: lo <= mid <= hi.
    template <class T>
    static void sort_columns(const T* __restrict a, const T* __restrict b, const T* __restrict c, T* __restrict lo,
                             T* __restrict mid, T* __restrict hi, int64_t count) {
        // For samples 5, 9, 2: x = 5, y = 9, u = 5, which gives lo = 2, mid = 5, hi = 9. The
        // outputs are declared __restrict and must not overlap the source rows.
        for (int64_t j = 0; j < count; ++j) {
            const T x = std::min(a[j], b[j]), y = std::max(a[j], b[j]), z = c[j];
            const T u = std::max(x, z);
            lo[j] = std::min(x, z);
            mid[j] = std::min(y, u);
            hi[j] = std::max(y, u);
        }
    }

    // The median of nine from three sorted neighbouring columns (step samples apart): the middle of
    // the largest low, the middle of the middles and the smallest high.
    template <class T>
    static void median_of_columns(const T* __restrict lo, const T* __restrict mid, const T* __restrict hi,
                                  T* __restrict result, int64_t count, int64_t step) {
        // Reads reach j + 2 * step, so the inputs need two more pixels than count covers. Columns
        // (1,2,3), (4,5,6), (7,8,9) give l = 7, m = 5, h = 3 and the median 5; l may exceed h, so
        // the last line takes a true median of three.
        for (int64_t j = 0; j < count; ++j) {
            const T l = std::max(std::max(lo[j], lo[j + step]), lo[j + 2 * step]);
            const T h = std::min(std::min(hi[j], hi[j + step]), hi[j + 2 * step]);
            const T m0 = mid[j], m1 = mid[j + step], m2 = mid[j + 2 * step];
            const T m = std::max(std::min(m0, m1), std::min(std::max(m0, m1), m2));
            result[j] = std::max(std::min(l, m), std::min(std::max(l, m), h));
        }
    }

    // The 3 x 3 median: each column sorted once for the three pixels that share it.
    template <class T>
    void median3() {
        const int64_t nc = working_channel_count;
        const int64_t count = (rect_width() + 2) * nc, n = rect_width() * nc;
        T* lo = reinterpret_cast<T*>(lo_.data());
        T* mid = reinterpret_cast<T*>(mid_.data());
        T* hi = reinterpret_cast<T*>(hi_.data());
        sort_columns(row_at<T>(0) + (left - 1) * nc, row_at<T>(1) + (left - 1) * nc, row_at<T>(2) + (left - 1) * nc, lo,
                     mid, hi, count);
        T* result = reinterpret_cast<T*>(result_.data());
        median_of_columns(lo, mid, hi, result, n, nc);
        store<T>(result);
    }

    // Any other rank: the neighbourhood gathered and ordered far enough to place the rank.
    template <class T>
    void select() {
        const int64_t nc = working_channel_count, kw = kernel->width, kh = kernel->height;
        T* out = reinterpret_cast<T*>(output);
        for (int64_t c = 0; c < nc; ++c) {
            // A channel that is not listed keeps whatever the output row already holds.
            if (!listed(c)) continue;
            for (int64_t x = left; x <= right; ++x) {
                int64_t* v = values_.data();
                for (int64_t i = 0; i < kh; ++i) {
                    const T* s = row_at<T>(i) + (x - half_width()) * nc + c;
                    for (int64_t t = 0; t < kw; ++t) *v++ = s[t * nc];
                }
                // nth_element reorders values_, so the window is gathered afresh for each pixel
                // and channel. Only the element at rank_ is certain to be in its sorted place
                // afterwards.
                std::nth_element(values_.begin(), values_.begin() + rank_, values_.end());
                out[(x - left) * nc + c] = static_cast<T>(values_[static_cast<std::size_t>(rank_)]);
            }
        }
    }

    template <class T>
    void store(const T* result) {
        const int64_t nc = working_channel_count, n = rect_width() * nc;
        T* out = reinterpret_cast<T*>(output);
        // With all channels listed the row is contiguous and can be copied whole; otherwise only
        // the listed channels are written, stepping nc samples at a time.
        if (all_listed()) {
            std::copy(result, result + n, out);
            return;
        }
        for (int64_t c = 0; c < nc; ++c)
            if (listed(c))
                for (int64_t j = c; j < n; j += nc) out[j] = result[j];
    }
};

// Erosion and dilation: one shifted pass over the accumulator per non-zero cell of the matrix.
// Grey levels subtract (erosion) or add (dilation) the cell's value in 64 bits and are limited to
// the sample's range when stored; binary rows take the AND (erosion) or OR (dilation) of the
// covered pixels.
class PXIPMorphologyOptions : public PXIPFilterOptions {
public:
    PXIPMorphologyOptions(PXDIB* dib, PXIPKernel* k, bool erode, int32_t colorspace,
                          const std::vector<int64_t>* channels, const PXIPArea& area)
        : PXIPFilterOptions(dib, k, colorspace, channels, area),
          erode_(erode),
          binary_(dib->KindGet() == PX_DIB_KIND_RUNENDS) {
        // No margin columns are needed here: the shift for a matrix cell is applied to the source
        // pointer, and acc_ stays aligned with the output.
        acc_.resize(static_cast<std::size_t>(rect_width() * working_channel_count));
    }

    void apply(int64_t) override {
        ORb_IP_with_sample(working_sample_size, is_signed, [&](auto sample) { apply_as<decltype(sample)>(); });
    }

private:
    bool erode_, binary_;
    std::vector<int64_t> acc_;

    template <class T>
    void apply_as() {
        const int64_t nc = working_channel_count, n = rect_width() * nc;
        int64_t* acc = acc_.data();
        // The start value is neutral, so the first non-zero cell replaces it. If all cells are
        // zero it survives to the store: on 8-bit grey, erosion then gives 255 and dilation 0; on
        // binary rows they give 1 and 0.
        const int64_t start = erode_ ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        std::fill(acc_.begin(), acc_.end(), binary_ ? (erode_ ? 1 : 0) : start);
        for (int64_t i = 0; i < kernel->height; ++i) {
            for (int64_t k = 0; k < kernel->width; ++k) {
                const int64_t v = kernel->at(i, k);
                // A zero cell lies outside the structuring element. It is not a cell of height
                // zero, which would still take part in the minimum or maximum.
                if (v == 0) continue;
                const T* s = row_at<T>(i) + (left + k - half_width()) * nc;
                if (binary_ && erode_)
                    for (int64_t j = 0; j < n; ++j) acc[j] &= s[j] != 0;
                else if (binary_)
                    for (int64_t j = 0; j < n; ++j) acc[j] |= s[j] != 0;
                else if (erode_)
                    for (int64_t j = 0; j < n; ++j) acc[j] = std::min(acc[j], static_cast<int64_t>(s[j]) - v);
                else
                    for (int64_t j = 0; j < n; ++j) acc[j] = std::max(acc[j], static_cast<int64_t>(s[j]) + v);
            }
        }
        T* out = reinterpret_cast<T*>(output);
        // Limiting must come before the cast. A sample of 1 eroded by a cell of 3 leaves -2,
        // stored as 0; cast directly to uint8_t it would become 254.
        for (int64_t j = 0; j < n; ++j)
            out[j] = static_cast<T>(binary_ ? (acc[j] != 0 ? 1 : 0) : std::clamp(acc[j], lowest<T>(), highest<T>()));
    }
};

PXDIB* morphology(PXDIB* dib, const int64_t* matrix, int64_t size, bool erode, int32_t colorspace,
                  const std::vector<int64_t>* channels, const PXIPArea& area) {
    if (!matrix || size < 1) PX_raise_error(-401, nullptr, size, 0, kModule, 0);
    PXIPKernel kernel = PXIPKernel::from_matrix(matrix, size, size, 1.0, dib);
    // Cell values beyond any sample's reach change nothing once limited; held there, no
    // subtraction or addition can wrap.
    constexpr int64_t kReach = int64_t{1} << 40;
    // The clamp keeps zero at zero and leaves other cells non-zero with their sign, so the
    // element's shape is unchanged. It runs on the kernel's own copy, not on the caller's matrix.
    for (int64_t& v : kernel.matrix) v = std::clamp(v, -kReach, kReach);
    // The filter works through a pointer to kernel, which therefore has to stay alive until run
    // returns.
    PXIPMorphologyOptions filter(dib, &kernel, erode, colorspace, channels, area);
    return filter.run();
}

}  // namespace

PXDIB* ORb_IP_rank_filter_std(PXDIB* dib, int64_t width, int64_t height, int32_t rank, int32_t colorspace,
                              const std::vector<int64_t>* channels, const PXIPArea& area) {
    if (width < 1 || height < 1)
        PX_raise_error(-401, "Neighborhood dimensions must be positive.", width, height, kModule, 0);
    PXIPKernel kernel(width, height, 1.0, dib, false);
    PXIPMedianOptions filter(dib, &kernel, rank, colorspace, channels, area);
    return filter.run();
}

PXDIB* ORb_IP_erode_std(PXDIB* dib, const int64_t* matrix, int64_t size, int32_t colorspace,
                        const std::vector<int64_t>* channels, const PXIPArea& area) {
    return morphology(dib, matrix, size, true, colorspace, channels, area);
}

PXDIB* ORb_IP_dilate_std(PXDIB* dib, const int64_t* matrix, int64_t size, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area) {
    return morphology(dib, matrix, size, false, colorspace, channels, area);
}
