// Resize of standard DIBs: one engine per interpolation method. An engine owns the target while
// it fills it row by row and keeps at most a few source rows scaled to the target width; the
// downscale filters (bilinear and bicubic above a 1.4 ratio) run a separable-weight window over
// the source with one precomputed weight table and column index table.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "ip_frame.h"
#include "ip_geometry.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_pixel.h"
#include "model/raster_limits.h"
#include "model/vector_page.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"
#include "runtime/vectman.h"

namespace {

std::atomic<int64_t> vector_rows_made{0};

constexpr const char* kModuleOptions = "ResizeOptions";
constexpr const char* kModuleStd = "ResizeStd";

[[noreturn]] void raise_at(int32_t code, const char* module, int32_t line, int64_t v1 = 0, int64_t v2 = 0) {
    PX_raise_error(code, nullptr, v1, v2, module, line);
}

int64_t trunc64(double v) { return static_cast<int64_t>(v); }

// Samples of the source as the engines read them: 1, 2 or 4 bytes, signed by the DIB's flag (a
// signed sample mixed as its unsigned pattern would put values near 0 at the far end of the
// range). Every engine is instantiated for each.
template <class F>
void with_sample(const PXDIB* dib, F&& f) {
    const bool is_signed = dib->IsSignedGet() != 0;
    switch (dib->StorageBitsGet()) {
        case 8:
            if (is_signed)
                f(int8_t{});
            else
                f(uint8_t{});
            break;
        case 16:
            if (is_signed)
                f(int16_t{});
            else
                f(uint16_t{});
            break;
        default:
            if (is_signed)
                f(int32_t{});
            else
                f(uint32_t{});
            break;
    }
}

// The fixed point of interpolation fractions: 8, 16 or 32 bits matching the sample width.
template <class T>
constexpr int32_t frac_shift() {
    return static_cast<int32_t>(sizeof(T) * 8);
}
template <class T>
constexpr double frac_scale() {
    return static_cast<double>(uint64_t{1} << frac_shift<T>());
}

// Products of 4-byte samples with 32-bit fractions exceed 64 bits.
template <class T>
using wide_t = std::conditional_t<sizeof(T) == 4, __int128, int64_t>;

class PXIPResizeOptions {
public:
    PXIPResizeOptions(PXDIB* source, int64_t width, int64_t height)
        : source_(source),
          sw_(source->WidthGet()),
          sh_(source->HeightGet()),
          W_(width),
          H_(height),
          rx_(static_cast<double>(sw_) / static_cast<double>(W_)),
          ry_(static_cast<double>(sh_) / static_cast<double>(H_)),
          ch_(source->ChannelCount()),
          bps_(source->StorageBitsGet() / 8),
          bpp_(ch_ * bps_) {}
    virtual ~PXIPResizeOptions() = default;
    PXIPResizeOptions(const PXIPResizeOptions&) = delete;
    PXIPResizeOptions& operator=(const PXIPResizeOptions&) = delete;

    PXDIB* Run() {
        CreateTarget();
        Prepare();
        const PXIPProgress progress(kModuleOptions, 65);
        const int64_t per_flush = target_->RowsPerFlushGet();
        for (int64_t i = 0; i < H_; ++i) {
            ProcessRow(i);
            progress.tick(H_ - i - 1, H_);
            if (per_flush != 0 && (i + 1) % per_flush == 0) {
                target_->Flush();
                source_->Flush();
            }
        }
        target_->Flush();
        source_->Flush();
        return target_.release();
    }

    PXDIB* CreateTarget() {
        try {
            std::unique_ptr<PXDIB> target(DIB_object_create(W_, H_, source_->ColorSpaceGet(), source_->DepthsGet()));
            target->RasterAlloc();
            if (W_ != 0 && H_ != 0 && target->IsEmpty()) raise_at(-1000, kModuleOptions, 96);
            PXDIB::AttributesCopy(target.get(), source_);
            target_ = std::move(target);
        } catch (const PXException& e) {
            raise_at(e.code_get(), kModuleOptions, 104);
        } catch (const std::bad_alloc&) {
            raise_at(-1000, kModuleOptions, 104);
        }
        return target_.get();
    }

    virtual void ProcessRow(int64_t row) = 0;
    virtual void Prepare() = 0;

protected:
    const uint8_t* src_row(int64_t r) const { return static_cast<const uint8_t*>(source_->RowPtrGet(r)); }
    uint8_t* dst_row(int64_t r) const { return static_cast<uint8_t*>(target_->RowPtrGetForWrite(r)); }

    PXDIB* source_;
    std::unique_ptr<PXDIB> target_;
    int64_t sw_, sh_, W_, H_;
    double rx_, ry_;
    int64_t ch_, bps_, bpp_;
    std::vector<int64_t> col_, row_;
};

// Method 0: the pixel at the truncated position.
class PXIPResizeOptionsNone final : public PXIPResizeOptions {
public:
    using PXIPResizeOptions::PXIPResizeOptions;
    void Prepare() override {
        col_.resize(static_cast<std::size_t>(W_));
        for (int64_t i = 0; i < W_; ++i) col_[i] = trunc64(static_cast<double>(i) * rx_) * ch_;
    }
    void ProcessRow(int64_t j) override {
        const uint8_t* s = src_row(trunc64(static_cast<double>(j) * ry_));
        uint8_t* d = dst_row(j);
        for (int64_t i = 0; i < W_; ++i) std::memcpy(d + i * bpp_, s + col_[i] * bps_, static_cast<std::size_t>(bpp_));
    }
};

// Method 3: the nearest pixel, an exact half going to the lower index.
class PXIPResizeOptionsNearest final : public PXIPResizeOptions {
public:
    using PXIPResizeOptions::PXIPResizeOptions;
    static int64_t nearest(double p) {
        const double f = std::floor(p);
        return trunc64(p - f <= 0.5 ? f : std::ceil(p));
    }
    void Prepare() override {
        col_.resize(static_cast<std::size_t>(W_ + 1));
        row_.resize(static_cast<std::size_t>(H_ + 1));
        for (int64_t i = 0; i < W_; ++i) col_[i] = std::min(nearest(static_cast<double>(i) * rx_), sw_ - 1);
        for (int64_t j = 0; j < H_; ++j) row_[j] = std::min(nearest(static_cast<double>(j) * ry_), sh_ - 1);
        col_[W_] = sw_ - 1;
        row_[H_] = sh_ - 1;
    }
    void ProcessRow(int64_t j) override {
        const uint8_t* s = src_row(row_[j]);
        uint8_t* d = dst_row(j);
        for (int64_t i = 0; i < W_; ++i) std::memcpy(d + i * bpp_, s + col_[i] * bpp_, static_cast<std::size_t>(bpp_));
    }
};

// Methods 4 and 9: the source placed on a background without scaling.
class PXIPResizePlaced : public PXIPResizeOptions {
public:
    PXIPResizePlaced(PXDIB* source, int64_t width, int64_t height, const PXPixel* background)
        : PXIPResizeOptions(source, width, height) {
        background_.assign(static_cast<std::size_t>(W_ * bpp_), 0);
        if (background && background->Length() >= bpp_)
            for (int64_t i = 0; i < W_; ++i)
                std::memcpy(background_.data() + i * bpp_, background->Data(), static_cast<std::size_t>(bpp_));
    }
    void Prepare() override {}

protected:
    std::vector<uint8_t> background_;
};

class PXIPResizeOptionsPadding final : public PXIPResizePlaced {
public:
    PXIPResizeOptionsPadding(PXDIB* source, int64_t width, int64_t height, const PXPixel* background)
        : PXIPResizePlaced(source, width, height, background), cw_(std::min(sw_, W_)), chh_(std::min(sh_, H_)) {}
    void ProcessRow(int64_t j) override {
        uint8_t* d = dst_row(j);
        std::memcpy(d, background_.data(), background_.size());
        if (j < chh_) std::memcpy(d, src_row(j), static_cast<std::size_t>(cw_ * bpp_));
    }

private:
    int64_t cw_, chh_;
};

class PXIPResizeCanvasOptions final : public PXIPResizePlaced {
public:
    PXIPResizeCanvasOptions(PXDIB* source, int64_t width, int64_t height, const PXPixel* background, int64_t x,
                            int64_t y)
        : PXIPResizePlaced(source, width, height, background) {
        ox_ = std::max(std::min(x, W_), -sw_);
        oy_ = std::max(std::min(y, H_), -sh_);
        skip_ = ox_ < 0 ? -ox_ : 0;
        cw_ = sw_ - skip_;
        const int64_t left = std::max<int64_t>(ox_, 0);
        if (cw_ + left > W_) cw_ = W_ - left;
        if (cw_ < 0) cw_ = 0;
    }
    void ProcessRow(int64_t j) override {
        uint8_t* d = dst_row(j);
        std::memcpy(d, background_.data(), background_.size());
        if (j < oy_ || j >= oy_ + sh_) return;
        const int64_t left = std::max<int64_t>(ox_, 0);
        std::memcpy(d + left * bpp_, src_row(j - oy_) + skip_ * bpp_, static_cast<std::size_t>(cw_ * bpp_));
    }

private:
    int64_t ox_, oy_, skip_, cw_;
};

// Method 1 and the shared box-average passes: the mean of the source columns and rows a target
// pixel covers, rounded down; a boundary column or row counts in both neighbouring target columns
// or rows.
template <class T>
class PXIPResizeOptionsAveStd : public PXIPResizeOptions {
public:
    using PXIPResizeOptions::PXIPResizeOptions;

    void Prepare() override { AvePrepare(); }
    void ProcessRow(int64_t j) override { AveRow(j); }

protected:
    void AvePrepare() {
        ends_.assign(static_cast<std::size_t>(W_), 0);
        for (int64_t i = 0; i < W_ - 1; ++i) ends_[i] = trunc64(static_cast<double>(i + 1) * rx_);
        ends_[W_ - 1] = sw_;
        row_.assign(static_cast<std::size_t>(H_ + 1), 0);
        for (int64_t j = 0; j < H_; ++j) row_[j] = trunc64(static_cast<double>(j) * ry_);
        row_[H_] = sh_;
        buffer_.assign(static_cast<std::size_t>(W_ * ch_), T{});
        sums_.assign(static_cast<std::size_t>(W_ * ch_), 0);
    }

    void AveScale(T* out, int64_t r) const {
        const T* s = reinterpret_cast<const T*>(src_row(r));
        for (int64_t i = 0; i < W_; ++i) {
            const int64_t from = i == 0 ? 0 : ends_[i - 1];
            const int64_t to = std::min(ends_[i], sw_ - 1);
            const int64_t n = std::max<int64_t>(to - from + 1, 1);
            for (int64_t k = 0; k < ch_; ++k) {
                int64_t sum = 0;
                for (int64_t c = from; c <= to; ++c) sum += static_cast<int64_t>(s[c * ch_ + k]);
                out[i * ch_ + k] = static_cast<T>(floor_div(sum, n));
            }
        }
    }

    virtual void ScaleSourceRow(T* out, int64_t r) { AveScale(out, r); }

    void AveRow(int64_t j) {
        const int64_t from = row_[j];
        const int64_t to = std::min(row_[j + 1], sh_ - 1);
        std::fill(sums_.begin(), sums_.end(), 0);
        for (int64_t r = from; r <= to; ++r) {
            ScaleSourceRow(buffer_.data(), r);
            for (std::size_t n = 0; n < sums_.size(); ++n) sums_[n] += static_cast<int64_t>(buffer_[n]);
        }
        const int64_t m = std::max<int64_t>(to - from + 1, 1);
        T* d = reinterpret_cast<T*>(dst_row(j));
        for (std::size_t n = 0; n < sums_.size(); ++n) d[n] = static_cast<T>(floor_div(sums_[n], m));
    }

    // The mean of n samples, rounded down (also for negative sums of signed samples).
    static int64_t floor_div(int64_t sum, int64_t n) { return sum >= 0 ? sum / n : -((-sum + n - 1) / n); }

    std::vector<int64_t> ends_;
    std::vector<T> buffer_;
    std::vector<int64_t> sums_;
};

// Methods 2 and 8 below the downscale ratio: an enlarged axis is interpolated between
// neighbouring samples with a straight line (bilinear) or a cubic step (bicubic); a reduced axis
// takes the box average; an axis within 1 +- 1e-7 is copied.
template <class T, bool Cubic>
class PXIPResizeInterpolating final : public PXIPResizeOptionsAveStd<T> {
    using Base = PXIPResizeOptionsAveStd<T>;
    using Wide = wide_t<T>;
    static constexpr int32_t q = frac_shift<T>();
    static constexpr double S = frac_scale<T>();

public:
    PXIPResizeInterpolating(PXDIB* source, int64_t width, int64_t height) : Base(source, width, height) {
        if (this->sw_ < this->W_) this->rx_ = static_cast<double>(this->sw_ - 1) / static_cast<double>(this->W_ - 1);
        if (this->sh_ < this->H_) this->ry_ = static_cast<double>(this->sh_ - 1) / static_cast<double>(this->H_ - 1);
    }

    void Prepare() override {
        this->AvePrepare();
        if (this->rx_ < 1.0 && !same(this->rx_)) {
            // Per target column: the left source sample of its interval and the fraction.
            left_.assign(static_cast<std::size_t>(this->W_), this->sw_ - 1);
            frac_.assign(static_cast<std::size_t>(this->W_), 0);
            double t = 0;
            int64_t n = 0;
            for (int64_t k = 0; k < this->sw_ - 1; ++k) {
                while (t < 0.99999999) {
                    if (n < this->W_ - 1) {
                        left_[n] = k;
                        frac_[n] = static_cast<int64_t>(static_cast<uint64_t>(S * t));
                        ++n;
                    }
                    t += this->rx_;
                }
                t -= 1;
            }
        }
        next_.assign(static_cast<std::size_t>(this->W_ * this->ch_), T{});
        current_ = next_;
        diff_.assign(next_.size(), 0);
        if (this->ry_ < 1.0 && !same(this->ry_)) {
            ScaleSourceRow(next_.data(), 0);
            next_index_ = 1;
            f_ = 1.0;
        }
    }

    void ScaleSourceRow(T* out, int64_t r) override {
        if (same(this->rx_)) {
            std::memcpy(out, this->src_row(r), static_cast<std::size_t>(this->W_ * this->bpp_));
        } else if (this->rx_ < 1.0) {
            const T* s = reinterpret_cast<const T*>(this->src_row(r));
            const int64_t ch = this->ch_;
            for (int64_t i = 0; i < this->W_; ++i) {
                const int64_t a = left_[i];
                const int64_t b = std::min(a + 1, this->sw_ - 1);
                const Wide t = frac_[i];
                for (int64_t k = 0; k < ch; ++k) {
                    const Wide av = static_cast<Wide>(s[a * ch + k]);
                    const Wide d = static_cast<Wide>(s[b * ch + k]) - av;
                    out[i * ch + k] = static_cast<T>(av + step(t, d));
                }
            }
        } else {
            this->AveScale(out, r);
        }
    }

    void ProcessRow(int64_t j) override {
        T* d = reinterpret_cast<T*>(this->dst_row(j));
        if (same(this->ry_)) {
            ScaleSourceRow(d, j);
            return;
        }
        if (this->ry_ >= 1.0) {
            this->AveRow(j);
            return;
        }
        if (f_ >= 1.0) {
            current_.swap(next_);
            const int64_t r = std::min(next_index_, this->sh_ - 1);
            ScaleSourceRow(next_.data(), r);
            next_index_ = r + 1;
            for (std::size_t n = 0; n < diff_.size(); ++n)
                diff_[n] = static_cast<Wide>(next_[n]) - static_cast<Wide>(current_[n]);
            f_ -= 1.0;
        }
        const Wide t = static_cast<Wide>(static_cast<uint64_t>(S * f_));
        for (std::size_t n = 0; n < diff_.size(); ++n)
            d[n] = static_cast<T>(static_cast<Wide>(current_[n]) + step(t, diff_[n]));
        f_ += this->ry_;
    }

private:
    static bool same(double ratio) { return ratio > 0.9999999 && ratio < 1.0000001; }
    // The offset from the left or upper sample at fraction t (q-bit fixed point).
    static Wide step(Wide t, Wide d) {
        if constexpr (Cubic) {
            const Wide t2 = (t * t) >> q;
            const Wide t3 = (t2 * t) >> q;
            return (3 * d * t2 - 2 * d * t3) >> q;
        } else {
            return (t * d) >> q;
        }
    }

    std::vector<int64_t> left_, frac_;
    std::vector<T> current_, next_;
    std::vector<Wide> diff_;
    int64_t next_index_ = 0;
    double f_ = 0;
};

// Methods 2 and 8 above the 1.4 ratio: a window of taps around each target pixel's centre with
// 20-bit weights from the engine's kernel.
class PXIPResizeDownscale : public PXIPResizeOptions {
public:
    PXIPResizeDownscale(PXDIB* source, int64_t width, int64_t height, double parameter, bool full)
        : PXIPResizeOptions(source, width, height), p_(parameter), full_(full) {}
    void Prepare() override {}
    void ProcessRow(int64_t) override {}
    virtual double Kernel(double x, double r, double p) const = 0;

    PXDIB* Filter() {
        CreateTarget();
        const double e = static_cast<double>(sh_ - 1) / static_cast<double>(H_ - 1);
        const double f = static_cast<double>(sw_ - 1) / static_cast<double>(W_ - 1);
        int64_t gy = trunc64(e + 1), gx = trunc64(f + 1);
        if (!full_) {
            gy /= 2;
            gx /= 2;
        }
        const int64_t ny = 2 * gy + 1, nx = 2 * gx + 1;
        const double sy = e / static_cast<double>(std::max<int64_t>(1, trunc64(e)));
        const double sx = f / static_cast<double>(std::max<int64_t>(1, trunc64(f)));
        const double ry = e + sy, rx = f + sx;
        // Taps sit symmetrically about the centre; an axis of radius 0 (a source one pixel
        // across) weighs every tap alike.
        auto kernel = [&](double x, double r) { return r > 0 ? Kernel(x, r, p_) : 1.0; };
        std::vector<double> ky(static_cast<std::size_t>(ny)), kx(static_cast<std::size_t>(nx));
        for (int64_t a = 0; a < ny; ++a) ky[a] = kernel(static_cast<double>(a - gy) * sy, ry);
        for (int64_t b = 0; b < nx; ++b) kx[b] = kernel(static_cast<double>(b - gx) * sx, rx);
        // Weights G(a, b) = Ky(a) Kx(b), negative when both are; normalised to 20 bits as they are
        // used, so a wide window needs no table of ny x nx entries.
        sum_ = 0;
        for (int64_t a = 0; a < ny; ++a)
            for (int64_t b = 0; b < nx; ++b) sum_ += weight_raw(ky[a], kx[b]);
        ky_ = std::move(ky);
        kx_ = std::move(kx);
        centres_.resize(static_cast<std::size_t>(W_));
        double pos = 0;
        for (int64_t i = 0; i < W_; ++i) {
            centres_[static_cast<std::size_t>(i)] = trunc64(pos + 0.5);
            pos += f;
        }
        gy_ = gy;
        gx_ = gx;
        ny_ = ny;
        nx_ = nx;
        e_ = e;
        if (sw_ * ch_ > INT32_MAX) PX_raise_error(-1000, nullptr, 0, 0, kModuleStd, 0);
        if (source_->StorageBitsGet() == 8 && !source_->IsSignedGet() && vector_usage() && IntegerKernel()) {
            RowsVector8();
            return target_.release();
        }
        ColumnIndex();
        with_sample(source_, [&](auto sample) { Rows<decltype(sample)>(); });
        return target_.release();
    }

private:
    // The 2-D loop's column index table: per tap and target sample, the source sample index.
    void ColumnIndex() {
        index_.resize(static_cast<std::size_t>(nx_ * W_ * ch_));
        for (int64_t i = 0; i < W_; ++i) {
            const int64_t centre = centres_[static_cast<std::size_t>(i)];
            for (int64_t b = 0; b < nx_; ++b) {
                const int64_t c = std::clamp<int64_t>(centre + b - gx_, 0, sw_ - 1);
                for (int64_t k = 0; k < ch_; ++k) index_[(b * W_ + i) * ch_ + k] = static_cast<int32_t>(c * ch_ + k);
            }
        }
    }

    template <class T>
    void Rows() {
        constexpr int64_t lo = std::is_signed_v<T> ? -static_cast<int64_t>(std::numeric_limits<T>::max()) : 0;
        constexpr int64_t hi = static_cast<int64_t>(std::numeric_limits<T>::max());
        const int64_t n = W_ * ch_;
        std::vector<int64_t> acc(static_cast<std::size_t>(n));
        EachRow([&](int64_t j, int64_t y) {
            std::fill(acc.begin(), acc.end(), 0);
            for (int64_t a = 0; a < ny_; ++a) {
                const T* s = reinterpret_cast<const T*>(src_row(std::clamp<int64_t>(y + a - gy_, 0, sh_ - 1)));
                for (int64_t b = 0; b < nx_; ++b) {
                    const int64_t w = std::llround(weight_raw(ky_[a], kx_[b]) / sum_ * 1048576.0);
                    const int32_t* idx = index_.data() + b * n;
                    for (int64_t m = 0; m < n; ++m) acc[m] += w * static_cast<int64_t>(s[idx[m]]);
                }
            }
            T* d = reinterpret_cast<T*>(dst_row(j));
            for (int64_t m = 0; m < n; ++m) d[m] = static_cast<T>(std::clamp(acc[m] >> 20, lo, hi));
        });
    }

    // Runs row(j, y) for each target row j about source row y, then reports progress and flushes
    // the target row and the source rows passed.
    template <class F>
    void EachRow(F&& row) {
        const PXIPProgress progress(kModuleStd, 558);
        const int64_t per_flush = source_->RowsPerFlushGet();
        int64_t threshold = per_flush;
        double q = 0;
        for (int64_t j = 0; j < H_; ++j) {
            const int64_t y = trunc64(q + 0.5);
            row(j, y);
            progress.tick(H_ - j - 1, H_);
            target_->RowFlush(j);
            if (per_flush != 0 && y >= threshold) {
                source_->Flush();
                threshold += per_flush;
            }
            q += e_;
        }
        target_->Flush();
        source_->Flush();
    }

    static double weight_raw(double y, double x) { return y < 0 && x < 0 ? -(y * x) : y * x; }

    static bool vector_usage() {
        int32_t usage = 1;
        ORr_MMX_usage_get(&usage);
        return usage != 0;
    }

    // The window's weights Ky(a) Kx(b) - 2 min(Ky(a), 0) min(Kx(b), 0) (the sign rule of
    // weight_raw) as the integer separable kernel of the vector passes. False when the kernel
    // does not fit their 32-bit sums or could stray a whole step from the 2-D weights' result;
    // the 2-D loop runs then.
    bool IntegerKernel() {
        PXIPResizeKernel8& k = kernel8_;
        double sy = 0;
        for (const double v : ky_) sy += v;
        if (!(sy > 0) || !(sum_ > 0)) return false;
        const double cy = 16384.0 / sy, cx = sy / sum_ * 16384.0;
        // Real weights, their integers and the rounding each costs.
        std::vector<double> ry(ky_.size()), ryn(ky_.size()), rx(kx_.size()), rxn(kx_.size());
        for (std::size_t a = 0; a < ky_.size(); ++a) {
            ry[a] = ky_[a] * cy;
            ryn[a] = ky_[a] < 0 ? 2 * ky_[a] * cy : 0;
        }
        for (std::size_t b = 0; b < kx_.size(); ++b) {
            rx[b] = kx_[b] * cx;
            rxn[b] = kx_[b] < 0 ? kx_[b] * cx : 0;
        }
        for (const auto* w : {&ry, &ryn, &rx, &rxn})
            for (const double v : *w)
                if (!(std::fabs(v) < 65536.0)) return false;
        auto rounded = [](const std::vector<double>& w) {
            std::vector<int32_t> r(w.size());
            for (std::size_t i = 0; i < w.size(); ++i) r[i] = static_cast<int32_t>(std::llround(w[i]));
            return r;
        };
        auto total = [](const std::vector<int32_t>& w) {
            int64_t t = 0;
            for (const int32_t v : w) t += v;
            return t;
        };
        k.y = rounded(ry);
        k.yn = rounded(ryn);
        k.x = rounded(rx);
        k.xn = rounded(rxn);
        // The row weights sum to 2^14 exactly; the centre column takes what makes the total
        // weight (sum y sum x - sum yn sum xn) / 2^8 come nearest 2^20.
        k.y[static_cast<std::size_t>(gy_)] += static_cast<int32_t>(16384 - total(k.y));
        const double want =
            std::round((268435456.0 + static_cast<double>(total(k.yn)) * static_cast<double>(total(k.xn))) / 16384.0);
        if (!(std::fabs(want) < 1048576.0)) return false;
        k.x[static_cast<std::size_t>(gx_)] += static_cast<int32_t>(static_cast<int64_t>(want) - total(k.x));
        k.bias = 1 << 14;
        k.step = ch_;
        // The horizontal pass reads a row padded by its edge samples: one more than the window's
        // half on each side takes every centre the positions can round to.
        for (const int64_t c : centres_)
            if (c < -1 || c > sw_) return false;
        // The sign part exists where both axes have negative weights.
        k.xn_taps.clear();
        if (std::any_of(k.yn.begin(), k.yn.end(), [](int32_t w) { return w != 0; }))
            for (std::size_t b = 0; b < k.xn.size(); ++b)
                if (k.xn[b] != 0) k.xn_taps.push_back(static_cast<int32_t>(b));
        // Largest sums and the distance from the 2-D weights' exact result, in steps: each
        // rounded weight times the largest sample it meets, the 8-bit cut of the vertical pass,
        // the bias and the 2-D weights' own 20-bit rounding.
        auto abs_sum = [](const std::vector<int32_t>& w) {
            double t = 0;
            for (const int32_t v : w) t += std::fabs(static_cast<double>(v));
            return t;
        };
        auto off = [](const std::vector<int32_t>& w, const std::vector<double>& real) {
            double t = 0;
            for (std::size_t i = 0; i < w.size(); ++i) t += std::fabs(static_cast<double>(w[i]) - real[i]);
            return t;
        };
        const double ay = abs_sum(k.y), ayn = abs_sum(k.yn), ax = abs_sum(k.x), axn = abs_sum(k.xn);
        const double largest = 255.0 * (ay * ax + ayn * axn) / 256.0 + 0.5 * (ax + axn) + k.bias;
        if (!(largest < 1073741824.0) || 255.0 * ay + 128 > 1073741824.0 || 255.0 * ayn + 128 > 1073741824.0)
            return false;
        // y x - ry rx = (y - ry) rx + y (x - rx), and the same for the sign part.
        const double real_ax = ax + off(k.x, rx), real_axn = axn + off(k.xn, rxn);
        const double stray =
            255.0 * (off(k.y, ry) * real_ax + off(k.x, rx) * ay + off(k.yn, ryn) * real_axn + off(k.xn, rxn) * ayn) /
                268435456.0 +
            (0.5 * (ax + axn) + k.bias) / 1048576.0 + static_cast<double>(nx_ * ny_) * 0.5 * 255.0 / 1048576.0;
        return stray < 0.95;
    }

    // The filter by the integer kernel: per target row the vertical pass over its window's source
    // rows (and over the rows with negative weights for the sign part), then the horizontal pass.
    void RowsVector8() {
        const PXIPResizeKernel8& k = kernel8_;
        const int64_t n = W_ * ch_, across = sw_ * ch_, pad = (gx_ + 1) * ch_;
        std::vector<int32_t> base(static_cast<std::size_t>(n));
        for (int64_t i = 0; i < W_; ++i)
            for (int64_t c = 0; c < ch_; ++c)
                base[static_cast<std::size_t>(i * ch_ + c)] =
                    static_cast<int32_t>(centres_[static_cast<std::size_t>(i)] * ch_ + pad + c);
        const bool negative = !k.xn_taps.empty();
        // One lane beyond the padding for the horizontal pass's pixel form.
        std::vector<int32_t> v(static_cast<std::size_t>(across + 2 * pad + 1)), vn(negative ? v.size() : 0);
        std::vector<const uint8_t*> rows(static_cast<std::size_t>(ny_));
        // Sums for the centres from the pixel before the first to the one after the last.
        std::vector<int32_t> sums(static_cast<std::size_t>(across + 2 * ch_));
        // The padding repeats the first and the last pixel.
        auto edges = [&](std::vector<int32_t>& row) {
            for (int64_t p = 0; p < pad; ++p) {
                row[static_cast<std::size_t>(p)] = row[static_cast<std::size_t>(pad + p % ch_)];
                row[static_cast<std::size_t>(pad + across + p)] =
                    row[static_cast<std::size_t>(pad + across - ch_ + p % ch_)];
            }
        };
        EachRow([&](int64_t j, int64_t y) {
            for (int64_t a = 0; a < ny_; ++a)
                rows[static_cast<std::size_t>(a)] = src_row(std::clamp<int64_t>(y + a - gy_, 0, sh_ - 1));
            ORb_IP_resize_vertical8(rows.data(), k.y.data(), negative ? k.yn.data() : nullptr, ny_, across,
                                    v.data() + pad, negative ? vn.data() + pad : nullptr);
            edges(v);
            if (negative) edges(vn);
            ORb_IP_resize_horizontal8(k, v.data(), negative ? vn.data() : v.data(), base.data(), n, pad - ch_,
                                      across + 2 * ch_, sums.data(), dst_row(j));
        });
        vector_rows_made.fetch_add(H_, std::memory_order_relaxed);
    }

    double p_;
    bool full_;
    std::vector<double> ky_, kx_;
    double sum_ = 1;
    std::vector<int32_t> index_;
    std::vector<int64_t> centres_;
    PXIPResizeKernel8 kernel8_;
    int64_t gy_ = 0, gx_ = 0, ny_ = 1, nx_ = 1;
    double e_ = 0;
};

class PXIPResizeDownscaleBilinear final : public PXIPResizeDownscale {
public:
    PXIPResizeDownscaleBilinear(PXDIB* source, int64_t width, int64_t height, double parameter)
        : PXIPResizeDownscale(source, width, height, parameter, false) {}
    double Kernel(double x, double r, double p) const override { return ((1 - std::fabs(x) / r) - 0.5) * p + 0.5; }
};

class PXIPResizeDownscaleBicubic final : public PXIPResizeDownscale {
public:
    PXIPResizeDownscaleBicubic(PXDIB* source, int64_t width, int64_t height, double parameter)
        : PXIPResizeDownscale(source, width, height, parameter, true) {}
    double Kernel(double x, double r, double p) const override {
        const double ax = std::fabs(x);
        return ((1 - 3 * x * x / (r * r) + 2 * ax * ax * ax / (r * r * r)) - 0.5) * p + 0.5;
    }
};

bool downscale_ratio(int64_t sw, int64_t sh, int64_t W, int64_t H) {
    if (W <= 1 || H <= 1) return false;
    return static_cast<double>(sh - 1) / static_cast<double>(H - 1) > 1.4 ||
           static_cast<double>(sw - 1) / static_cast<double>(W - 1) > 1.4;
}

template <bool Cubic>
PXDIB* interpolate(PXDIB* source, int64_t width, int64_t height, const PXInterpolationOptions* options) {
    if (downscale_ratio(source->WidthGet(), source->HeightGet(), width, height)) {
        if constexpr (Cubic) {
            const double p = static_cast<const PXBicubicInterpolationOptions*>(options)->parameter;
            return PXIPResizeDownscaleBicubic(source, width, height, p).Filter();
        } else {
            const double p = static_cast<const PXBilinearInterpolationOptions*>(options)->parameter;
            return PXIPResizeDownscaleBilinear(source, width, height, p).Filter();
        }
    }
    PXDIB* result = nullptr;
    with_sample(source, [&](auto sample) {
        result = PXIPResizeInterpolating<decltype(sample), Cubic>(source, width, height).Run();
    });
    return result;
}

}  // namespace

int32_t ORb_IP_resize_options_check_std(const PXDIB* dib, int64_t, int64_t, const PXInterpolationOptions* options) {
    if (!options) return 1;
    switch (options->method) {
        case 0:
        case 3:
        case 4:
        case 9: return 1;
        case 1:
        case 2:
        case 8: return dib && dib->PaletteGet() ? 0 : 1;
        default: return 0;
    }
}

int32_t ORb_IP_resize_options_check_runends(const PXDIB*, int64_t, int64_t, const PXInterpolationOptions* options) {
    if (!options) return 1;
    return options->method >= 0 && options->method <= 9 && options->method != 8 ? 1 : 0;
}

void ORb_IP_area_clamp(int64_t w, int64_t h, int64_t* x, int64_t* y, int64_t* width, int64_t* height) {
    *x = *x < 0 ? 0 : std::min(*x, w - 1);
    *width = *width < 0 ? 0 : std::min(*width, w - *x);
    *y = *y < 0 ? 0 : std::min(*y, h - 1);
    *height = *height < 0 ? 0 : std::min(*height, h - *y);
}

PXDIB* ORb_IP_resize_std(PXDIB* source, int64_t width, int64_t height, const PXInterpolationOptions* options) {
    // The target's size in 64 bits, refused above the raster limit before any engine allocates.
    // The engines' column tables and row buffers take up to 32 bytes per target column and
    // sample byte: a tiny source asked for a huge width is refused on them too.
    const int64_t stride = PXDIBStd::StrideCalc(source->StorageBitsGet(), source->ChannelCount(), width);
    if (!px_raster_size_ok(stride < 0 ? -1 : px_checked_mul(stride, height)) ||
        !px_raster_size_ok(stride < 0 ? -1 : px_checked_mul(stride, 32)))
        PX_RAISE(-401, "Can't allocate the image", width, height);
    const int32_t method = options ? options->method : 0;
    PXDIB* result = nullptr;
    switch (method) {
        case 0: return PXIPResizeOptionsNone(source, width, height).Run();
        case 1:
            with_sample(source, [&](auto sample) {
                result = PXIPResizeOptionsAveStd<decltype(sample)>(source, width, height).Run();
            });
            return result;
        case 2: return interpolate<false>(source, width, height, options);
        case 3: return PXIPResizeOptionsNearest(source, width, height).Run();
        case 4:
            return PXIPResizeOptionsPadding(source, width, height,
                                            static_cast<const PXPaddingInterpolationOptions*>(options)->background)
                .Run();
        case 8: return interpolate<true>(source, width, height, options);
        case 9: {
            const auto* canvas = static_cast<const PXCanvasInterpolationOptions*>(options);
            return PXIPResizeCanvasOptions(source, width, height, canvas->background, canvas->x_offset,
                                           canvas->y_offset)
                .Run();
        }
        default: return nullptr;
    }
}

void ORb_IP_resize_vector(HIORRA image, int64_t width, int64_t height, const PXInterpolationOptions* options) {
    YT_EXTRA_DATA record{};
    if (ORb_vect_extra_data_get(image, 0, &record) == 0 || !record.data) return;
    PXPage* page = page_of(image);
    PXDIB* old = page->DIBGet();
    PXIPVectorResize request{record.data, old->WidthGet(), old->HeightGet(), width, height, 0, 0, 1};
    if (options && options->method == 9) {
        const auto* canvas = static_cast<const PXCanvasInterpolationOptions*>(options);
        request.x_offset = canvas->x_offset;
        request.y_offset = canvas->y_offset;
        request.mode = 0;
    }
    if (ORb_vectman_RESIZE_call(VECTMAN_BY_FORMAT, record.format, &request) != 0) return;
    std::unique_ptr<PXDIB> dib(DIB_object_create(width, height, old->ColorSpaceGet(), old->DepthsGet()));
    PXDIB::AttributesCopy(dib.get(), old);
    page->DIBReplace(dib.release());
}

int64_t ORb_IP_resize_vector_rows_made() { return vector_rows_made.load(std::memory_order_relaxed); }
