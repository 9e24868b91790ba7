/*
 * Resamples a raster by area weights while keeping its sample width and channel count. The
 * constructor works out, for each output column and row of the part, a span of source positions
 * and weights that sum to one. RowGet then picks the sample type, and RowGetT blends the source
 * rows of a span into accumulator_ before blending columns from it. The accumulator is shared by
 * successive calls, so two rows of one scaler must not be made at the same time.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dspl_scalers.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

namespace {

size_t checked_size(int64_t a, int64_t b) {
    // The limit is an eighth of the int64_t range, so that the count still fits once multiplied by
    // the 8 bytes of a double. The test of a avoids a division by zero.
    if (a < 0 || b < 0 || (a != 0 && b > (std::numeric_limits<int64_t>::max() / 8) / a)) PX_RAISE(-1000, nullptr, 0, 0);
    return static_cast<size_t>(a * b);
}

}  // namespace

PXAreaScaler::PXAreaScaler(PXDIB& dib, const PXDsplRect& source, const PXDsplRect& destination, const PXDsplRect& part,
                           const uint8_t* background, const PXScalerTables& tables, const PXDisplayChannels* channels)
    : dib_(dib), channels_(channels), source_(dib, background, tables) {
    if (dib.KindGet() != PX_DIB_KIND_STD) PX_RAISE(-4910, "DIB display failed: pixel format is not supported.", 0, 0);
    part_rows_ = std::max<int64_t>(part.height, 0);
    part_columns_ = std::max<int64_t>(part.width, 0);
    const double ch = static_cast<double>(source.width) / static_cast<double>(destination.width);
    const double cv = static_cast<double>(source.height) / static_cast<double>(destination.height);
    // The most source positions one output pixel can touch, and the stride of the weight tables.
    // At a ratio of 2.5, a pixel covering 0.75 to 3.25 touches four, and 2.5 + 2 truncates to 4.
    kh_ = static_cast<int64_t>(ch + 2);
    kv_ = static_cast<int64_t>(cv + 2);
    AxisBuild(source.width, ch, kh_, part.x, part_columns_, source.x, dib.WidthGet(), wh_, sh_);
    // Rows get no limit here because RowGetT clamps each row number to the last row instead.
    AxisBuild(source.height, cv, kv_, part.y, part_rows_, source.y, std::numeric_limits<int64_t>::max(), wv_, sv_);
    // Sized for a full raster row, not just the part, since spans hold raster columns.
    accumulator_.assign(checked_size(dib.WidthGet(), static_cast<int64_t>(source_.DepthsRef().size())), 0.0);
}

// Output position E covers the source from E x C to (E + 1) x C. With N = 5 and C = 2.5, position
// 0 gets 1, 1, 0.5, scaled to 0.4, 0.4, 0.2, and position 1 starts at column 2 with 0.2, 0.4, 0.4.
void PXAreaScaler::AxisBuild(int64_t N, double C, int64_t K, int64_t offset, int64_t length, int64_t s0, int64_t limit,
                             std::vector<double>& weights, std::vector<span>& spans) {
    weights.assign(checked_size(length, K), 1.0);
    spans.assign(static_cast<size_t>(length), span{0, 0});
    for (int64_t i = 0; i < length; ++i) {
        const double E = static_cast<double>(offset + i);
        const auto F = static_cast<int64_t>(E * C);
        const double e = E * C - static_cast<double>(F);
        const double G = (E + 1) * C;
        auto j = static_cast<int64_t>(G);
        double g = G - static_cast<double>(j);
        // j becomes the exclusive end. An end exactly on a border means that the last position
        // counts whole.
        if (g > 0)
            ++j;
        else
            g = 1;
        int64_t H = std::clamp<int64_t>(std::min(N, j) - F, 0, K);
        double* w = weights.data() + i * K;
        if (H > 0) {
            // With H = 1 the second assignment replaces the first, and the division below turns it
            // into 1.
            w[0] = 1 - e;
            w[H - 1] = g;
            double sum = 0;
            for (int64_t k = 0; k < H; ++k) sum += w[k];
            if (sum > 0)
                for (int64_t k = 0; k < H; ++k) w[k] /= sum;
        }
        if (H < K) w[H] = 0;
        int64_t first = F + s0;
        // A span that starts past the last column is cut with it, so no column beyond the
        // accumulator is read.
        if (first > limit - 1) first = limit - 1;
        // With limit 10, a span of three from column 8 keeps two columns, and weights 0.4, 0.4
        // become 0.5, 0.5.
        if (limit - first < H) {
            // The weights of the columns kept still sum to one.
            H = std::max<int64_t>(limit - first, 0);
            double kept = 0;
            for (int64_t k = 0; k < H; ++k) kept += w[k];
            if (kept > 0)
                for (int64_t k = 0; k < H; ++k) w[k] /= kept;
        }
        spans[static_cast<size_t>(i)] = span{first, std::max<int64_t>(H, 0)};
    }
}

template <class T, bool Signed>
void PXAreaScaler::RowGetT(uint8_t* output, int64_t a) {
    const int64_t n = static_cast<int64_t>(source_.DepthsRef().size());
    const int64_t samples = dib_.WidthGet() * n, last = dib_.HeightGet() - 1;
    std::fill(accumulator_.begin(), accumulator_.end(), 0.0);
    const span v = sv_[static_cast<size_t>(a)];
    const double* wv = wv_.data() + a * kv_;
    double* acc = accumulator_.data();
    for (int64_t k = 0; k < v.count; ++k) {
        // Rows past the bottom repeat the last one, so the row weights still add up to one.
        const int64_t r = std::min(v.first + k, last);
        const auto* row = reinterpret_cast<const T*>(source_.RowGet(r, channels_));
        const double weight = wv[k];
        for (int64_t j = 0; j < samples; ++j) acc[j] += static_cast<double>(row[j]) * weight;
    }
    T* out = reinterpret_cast<T*>(output);
    constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
    for (int64_t c = 0; c < part_columns_; ++c) {
        const span h = sh_[static_cast<size_t>(c)];
        const double* wh = wh_.data() + c * kh_;
        for (int64_t ch = 0; ch < n; ++ch) {
            // Starting at one half makes the truncation of an unsigned sample round to nearest.
            double value = 0.5;
            for (int64_t l = 0; l < h.count; ++l) value += wh[l] * acc[(h.first + l) * n + ch];
            T sample;
            if constexpr (Signed) {
                // Truncated toward zero; the low bits of the width are kept.
                using U = std::make_unsigned_t<T>;
                // int64_t holds the value of a 32-bit sample, so the conversion from double stays
                // in range before the width is cut.
                sample = static_cast<T>(static_cast<U>(static_cast<int64_t>(std::trunc(value))));
            } else {
                // Converting a double outside the range of T is undefined, and 255 plus the half
                // is already 255.5, so the top is handled first.
                sample = value >= top ? std::numeric_limits<T>::max() : static_cast<T>(value);
            }
            out[c * n + ch] = sample;
        }
    }
}

// a counts from the first row of the part; a row outside it, or a null output, leaves the buffer
// untouched. The output needs room for part_columns_ pixels in the native sample width.
void PXAreaScaler::RowGet(uint8_t* output, int64_t, int64_t a) {
    if (a < 0 || a >= part_rows_ || !output) return;
    const int64_t bits = source_.SampleBitsGet();
    const bool s = source_.IsSignedNative();
    if (bits <= 8)
        s ? RowGetT<int8_t, true>(output, a) : RowGetT<uint8_t, false>(output, a);
    else if (bits <= 16)
        s ? RowGetT<int16_t, true>(output, a) : RowGetT<uint16_t, false>(output, a);
    else
        s ? RowGetT<int32_t, true>(output, a) : RowGetT<uint32_t, false>(output, a);
}
