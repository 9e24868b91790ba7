// Resize of 1-bit run-ends DIBs straight from their run lists: every target row is built as a
// run list from one or two source rows (methods 0 to 4 and 9), or from the zero-pixel counts of a
// band of source rows gathered run by run into one counter per target column (methods 5 to 7).
// Rows are never unpacked, so a row costs its runs, not its width.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ip_frame.h"
#include "ip_geometry.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/px_dib_std.h"
#include "model/px_palette.h"
#include "model/px_pixel.h"
#include "model/raster_limits.h"
#include "model/raster_pack.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "ResizeRunEnds";

using i128 = __int128;

// floor(a * b / c) for non-negative values, without overflow.
int64_t muldiv(int64_t a, int64_t b, int64_t c) { return static_cast<int64_t>(static_cast<i128>(a) * b / c); }

// a * b / c rounded to the nearer integer, an exact half down.
int64_t muldiv_round(int64_t a, int64_t b, int64_t c) {
    const i128 p = static_cast<i128>(a) * b;
    const i128 q = p / c, r = p % c;
    return static_cast<int64_t>(2 * r <= c ? q : q + 1);
}

// The boundaries of a run list: words 1 .. n.
struct row_view {
    const int64_t* b;
    int64_t n;
    explicit row_view(const int64_t* runs) : b(runs + 1), n(runs[0] - 4) {}
    // Value of the run after boundary index k (0-based); the run before boundary 0 is 1.
    static bool after(int64_t k) { return k % 2 == 1; }
    static bool before(int64_t k) { return k % 2 == 0; }
};

// Builds a run list from pixel values set left to right.
class row_builder {
public:
    void reset() {
        words_.assign(1, 0);
        value_ = true;
    }
    // Pixels from position p on have value v.
    void set(int64_t p, bool v) {
        if (v == value_) return;
        // Two changes at one position leave no run between them.
        if (words_.size() > 1 && words_.back() == p)
            words_.pop_back();
        else
            words_.push_back(p);
        value_ = v;
    }
    void boundary(int64_t p) {
        words_.push_back(p);
        value_ = !value_;
    }
    std::vector<int64_t>& words() { return words_; }
    // Stores the row closed with width into the DIB; the run lists stored by this builder stay
    // under the raster limit together.
    void store(PXDIBRunEnds* dib, int64_t y, int64_t width) {
        words_.insert(words_.end(), {width, width, width});
        words_[0] = std::ssize(words_);
        stored_ = px_checked_add(stored_, px_checked_mul(words_[0], 8));
        if (!px_raster_size_ok(stored_)) PX_RAISE(-401, "Can't allocate the image", width, y);
        int64_t* runs = runs_row_alloc_words(std::ssize(words_));
        std::memcpy(runs, words_.data(), words_.size() * sizeof(int64_t));
        dib->RowSet(y, runs);
    }

private:
    std::vector<int64_t> words_{0};
    bool value_ = true;
    int64_t stored_ = 0;
};

// Reads pixel values of a run list at non-decreasing positions.
class row_cursor {
public:
    explicit row_cursor(const int64_t* runs) : r_(runs) {}
    bool at(int64_t x) {
        while (k_ < r_.n && r_.b[k_] <= x) ++k_;
        return k_ % 2 == 0;
    }

private:
    row_view r_;
    int64_t k_ = 0;
};

const int64_t* source_row(PXDIB* dib, int64_t y) { return static_cast<const int64_t*>(dib->RowPtrGet(y)); }

// The background value of methods 4 and 9: 1 when the pixel's first sample is not 0.
bool background_value(const PXPixel* pixel) { return !pixel || !pixel->Data() || pixel->ValueGet(0) != 0; }

class resizer {
public:
    resizer(PXDIB* source, int64_t width, int64_t height, PXDIBRunEnds* target)
        : src_(source), sw_(source->WidthGet()), sh_(source->HeightGet()), W_(width), H_(height), out_(target) {}

    // Method 0: source row trunc(i sh / H); positions scaled by W / sw.
    void none() {
        const PXIPProgress progress(kModule, W_ == sw_ ? 93 : W_ > sw_ ? 153 : 274);
        for (int64_t i = 0; i < H_; ++i) {
            const row_view r(source_row(src_, muldiv(i, sh_, H_)));
            auto& w = b_.words();
            b_.reset();
            if (W_ >= sw_) {
                for (int64_t k = 0; k < r.n; ++k) w.push_back(W_ == sw_ ? r.b[k] : muldiv(r.b[k], W_, sw_));
            } else {
                // Changes that land on one position cancel in pairs; an even group at the row's
                // end becomes a one-pixel run there.
                int64_t e = 0;
                for (int64_t k = 0; k < r.n; ++k) {
                    const int64_t p = muldiv(r.b[k], W_, sw_);
                    if (w.size() > 1 && p == w.back()) {
                        ++e;
                        continue;
                    }
                    if (e % 2 == 1) w.pop_back();
                    w.push_back(p);
                    e = 0;
                }
                if (e % 2 == 1) {
                    if (w.back() < W_ - 1) w.push_back(w.back() + 1);
                }
            }
            b_.store(out_, i, W_);
            progress.tick(H_ - 1 - i, H_);
        }
    }

    // Method 3: nearest neighbour with exact halves going down.
    void nearest() {
        const PXIPProgress progress(kModule, 551);
        for (int64_t i = 0; i < H_; ++i) {
            const int64_t* runs = source_row(src_, std::min(sh_ - 1, muldiv_round(i, sh_, H_)));
            const row_view r(runs);
            auto& w = b_.words();
            b_.reset();
            if (W_ >= sw_) {
                for (int64_t k = 0; k < r.n; ++k) w.push_back(W_ == sw_ ? r.b[k] : muldiv_round(r.b[k], W_, sw_));
            } else {
                nearest_reduce(runs, r, w);
            }
            b_.store(out_, i, W_);
            progress.tick(H_ - 1 - i, H_);
        }
    }

    // Methods 1 (two of four neighbours) and 2 (the nearer neighbour, a half going up).
    void sampled(bool average) {
        const PXIPProgress progress(kModule, average ? 794 : 663);
        for (int64_t y = 0; y < H_; ++y) {
            int64_t Y = muldiv(y, sh_, H_);
            const int64_t Y1 = std::min(Y + 1, sh_ - 1);
            if (!average && 2 * (static_cast<i128>(y) * sh_ % H_) >= H_) Y = Y1;
            row_cursor a(source_row(src_, Y)), b(source_row(src_, Y1));
            row_cursor a1(source_row(src_, Y)), b1(source_row(src_, Y1));
            b_.reset();
            for (int64_t x = 0; x < W_; ++x) {
                int64_t X = muldiv(x, sw_, W_);
                const int64_t X1 = std::min(X + 1, sw_ - 1);
                bool v;
                if (average) {
                    const int ones = a.at(X) + a1.at(X1) + b.at(X) + b1.at(X1);
                    v = ones >= 2;
                } else {
                    if (2 * (static_cast<i128>(x) * sw_ % W_) >= W_) X = X1;
                    v = a.at(X);
                }
                b_.set(x, v);
            }
            b_.store(out_, y, W_);
            progress.tick(H_ - 1 - y, H_);
        }
    }

    // Method 4: the source at the top left, the rest the padding value.
    void padding(bool pad) {
        const int64_t rows = std::min(H_, sh_);
        const PXIPProgress copied(kModule, 883), padded(kModule, 910);
        for (int64_t i = 0; i < rows; ++i) {
            const row_view r(source_row(src_, i));
            b_.reset();
            for (int64_t k = 0; k < r.n && r.b[k] < W_; ++k) b_.boundary(r.b[k]);
            if (W_ > sw_) b_.set(sw_, pad);
            b_.store(out_, i, W_);
            copied.tick(H_ - 1 - i, H_);
        }
        for (int64_t i = rows; i < H_; ++i) {
            b_.reset();
            b_.set(0, pad);
            b_.store(out_, i, W_);
            padded.tick(H_ - 1 - i, H_);
        }
    }

    // Method 9: the source placed at (ox, oy) on a background.
    void canvas(int64_t ox, int64_t oy, bool bg) {
        const PXIPProgress progress(kModule, 1022);
        for (int64_t i = 0; i < H_; ++i) {
            b_.reset();
            const int64_t j = i - oy;
            if (j < 0 || j >= sh_ || ox <= -sw_ || ox >= W_) {
                b_.set(0, bg);
                b_.store(out_, i, W_);
                continue;
            }
            const row_view r(source_row(src_, j));
            // Value at target 0, then every source boundary inside the target, then the
            // background after the source's end.
            b_.set(0, ox > 0 ? bg : row_cursor(source_row(src_, j)).at(-ox));
            if (ox > 0) b_.set(ox, true);
            for (int64_t k = 0; k < r.n; ++k) {
                const int64_t p = r.b[k] + ox;
                if (p <= 0) continue;
                if (p >= W_) break;
                b_.set(p, row_view::after(k));
            }
            if (ox + sw_ < W_) b_.set(ox + sw_, bg);
            b_.store(out_, i, W_);
            progress.tick(H_ - 1 - i, H_);
        }
    }

    // Zero-pixel counts per target column over the band of source rows y0 .. y1 - 1.
    void count_band(int64_t y0, int64_t y1, const std::vector<int64_t>& cells, std::vector<int64_t>& counts) const {
        std::fill(counts.begin(), counts.end(), 0);
        for (int64_t y = y0; y < y1; ++y) {
            const row_view r(source_row(src_, y));
            // Zero runs lie between boundaries 2k and 2k + 1.
            for (int64_t k = 0; k < r.n; k += 2) {
                // Boundaries beyond the row (a damaged run list) are held at its end.
                const int64_t a = std::clamp<int64_t>(r.b[k], 0, sw_);
                const int64_t e = std::clamp<int64_t>(k + 1 < r.n ? r.b[k + 1] : sw_, a, sw_);
                int64_t x = std::min(muldiv(a + 1, W_, sw_), W_);
                while (x > 0 && cells[static_cast<std::size_t>(x)] > a) --x;
                while (x < W_ && cells[static_cast<std::size_t>(x)] < e) {
                    const auto xs = static_cast<std::size_t>(x);
                    counts[xs] += std::min(e, cells[xs + 1]) - std::max(a, cells[xs]);
                    ++x;
                }
            }
        }
    }

private:
    void nearest_reduce(const int64_t* runs, const row_view& r, std::vector<int64_t>& w) {
        int64_t L = -1, first = 0, last = 0, g = 0;
        bool ended = false;
        auto resolve = [&] {
            if (g == 0) return;
            if (g == 1) {
                w.push_back(L);
                return;
            }
            const int64_t D = std::min(sw_ - 1, muldiv_round(L, sw_, W_));
            const bool before = row_view::before(first), after = row_view::after(last);
            const bool at_d = runs_pixel_value(runs, D) != 0;
            if (at_d != before && after == before) {
                w.push_back(L);
                w.push_back(L + 1);
            } else if (at_d != before) {
                w.push_back(L);
            } else if (after != before) {
                w.push_back(L + 1);
            }
        };
        for (int64_t k = 0; k < r.n && !ended; ++k) {
            const int64_t p = muldiv_round(r.b[k], W_, sw_);
            if (g > 0 && p == L) {
                last = k;
                ++g;
                continue;
            }
            resolve();
            g = 0;
            if (p >= W_) {
                ended = true;
                break;
            }
            L = p;
            first = last = k;
            g = 1;
        }
        if (!ended) resolve();
        // Equal neighbours cancel in pairs, from the end; nothing at or past the width stays.
        std::vector<int64_t> kept;
        for (std::size_t k = w.size(); k-- > 1;) {
            if (!kept.empty() && kept.back() == w[k])
                kept.pop_back();
            else
                kept.push_back(w[k]);
        }
        w.resize(1);
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            if (*it < W_) w.push_back(*it);
    }

    PXDIB* src_;
    int64_t sw_, sh_, W_, H_;
    PXDIBRunEnds* out_;
    row_builder b_;
};

// Refuses a target whose rows, row table or work tables do not fit the raster limit. A target
// run list holds at most four boundaries per boundary of the source rows it is made from (one of
// the four sampled neighbours changes at each), and never more than one per pixel: that bound
// on every row counts the run lists before any is made, so an enlarged noise pattern is refused
// at once rather than when its lists have filled the memory.
void size_check(PXDIB* source, int64_t width, int64_t height, bool grey) {
    const int64_t packed = px_checked_mul(grey ? px_row_bytes_padded8(8, width) : (width + 7) / 8, height);
    const int64_t table = px_checked_mul(height, 48);
    const int64_t counters = px_checked_mul(width, 24);
    int64_t most = 0;
    for (int64_t y = 0; y < source->HeightGet() && !grey; ++y) most = std::max(most, source_row(source, y)[0]);
    const int64_t row_words = std::min(width, px_checked_mul(most, 4)) + 4;
    const int64_t lists = grey ? 0 : px_checked_mul(row_words, px_checked_mul(height, 8));
    if (!px_raster_size_ok(packed) || !px_raster_size_ok(table) || !px_raster_size_ok(counters) ||
        !px_raster_size_ok(lists))
        PX_RAISE(-401, "Can't allocate the image", width, height);
}

// The level table of a cell of area a: level 255 for no zero pixel, 0 for a cell full of them.
// At value 50 the level is the white share 255 (a - n) / a, rounded; lower values lighten
// partly covered cells, higher ones darken them.
uint8_t level_of(int64_t n, int64_t a, int32_t v, bool invert) {
    const double s = (v <= 50 ? v : 100 - v) / 50.0 * 255.0 / static_cast<double>(std::max<int64_t>(a, 1));
    double level;
    if (n <= 0)
        level = 255;
    else if (n >= a)
        level = 0;
    else if (v <= 50)
        level = std::trunc(std::min(static_cast<double>(a - n) * s + 0.5, 255.0));
    else
        level = 255 - std::trunc(std::min(std::max(static_cast<double>(n) * s - 0.5, 0.0), 255.0));
    const auto l = static_cast<uint8_t>(level);
    return invert ? static_cast<uint8_t>(255 - l) : l;
}

// The levels of the four cell shapes; a cell of more than 2^16 pixels has its level computed
// when it is used, so a tiny target of a huge page needs no table of its area.
struct level_tables {
    int32_t v;
    bool invert;
    int64_t area[4];
    std::vector<uint8_t> t[4];
    level_tables(int64_t bw, int64_t bh, int32_t value, bool inv) : v(value), invert(inv) {
        for (int k = 0; k < 4; ++k) {
            area[k] = (bw + (k & 1)) * (bh + (k >> 1));
            if (area[k] > 65536) continue;
            for (int64_t n = 0; n <= area[k]; ++n) t[k].push_back(level_of(n, area[k], v, invert));
        }
    }
    uint8_t operator()(int k, int64_t n) const {
        if (t[k].empty()) return level_of(n, area[k], v, invert);
        return t[k][static_cast<std::size_t>(std::clamp<int64_t>(n, 0, area[k]))];
    }
};

}  // namespace

PXDIB* ORb_IP_resize_runends(PXDIB* source, int64_t width, int64_t height, const PXInterpolationOptions* options) {
    const int64_t sw = source->WidthGet(), sh = source->HeightGet();
    int32_t method = options ? options->method : 0;
    if (method == 8 || method < 0 || method > 9) PX_raise_error(-401, nullptr, 0, 0, kModule, 404);
    if ((method == 5 || method == 6 || method == 7) && (width > sw || height > sh)) method = 0;
    size_check(source, width, height, method == 5);

    if (method >= 5 && method <= 7) {
        const int32_t value = static_cast<const PXGrayScaleInterpolationOptions*>(options)->value;
        // Cell edges c(x) = x sw / W and band edges r(k) = k sh / H; bands count from the bottom.
        std::vector<int64_t> cells(static_cast<std::size_t>(width + 1));
        for (int64_t x = 0; x <= width; ++x) cells[static_cast<std::size_t>(x)] = muldiv(x, sw, width);
        std::vector<int64_t> counts(static_cast<std::size_t>(width));
        std::unique_ptr<PXDIB> target;
        if (method == 5) {
            const int64_t depth = 8;
            target.reset(DIB_object_create(width, height, PXColorSpace(PX_CS_GY), PXChannelDepths(&depth, 1)));
        } else {
            target.reset(DIB_object_create(width, height, source->ColorSpaceGet(), source->DepthsGet()));
        }
        target->RasterAlloc();
        if (target->IsEmpty()) PX_RAISE(-1000, nullptr, width, height);
        if (method != 5) PXDIB::AttributesCopy(target.get(), source);
        resizer r(source, width, height, method == 5 ? nullptr : static_cast<PXDIBRunEnds*>(target.get()));
        const int64_t bw = sw / width, bh = sh / height;
        const level_tables levels(method == 5 ? bw : 0, method == 5 ? bh : 0, value,
                                  source->PaletteGet() && source->PaletteGet()->IsGrayDescending());
        const double g = method == 7 ? 100 - std::clamp(value, 0, 100) : std::clamp(value, 0, 100);
        std::vector<uint8_t> grey(static_cast<std::size_t>(width));
        row_builder builder;
        const PXIPProgress progress(kModule, method == 5 ? 1663 : 1477);
        for (int64_t k = 0; k < height; ++k) {
            const int64_t r0 = muldiv(k, sh, height), r1 = muldiv(k + 1, sh, height);
            r.count_band(sh - r1, sh - r0, cells, counts);
            const int64_t row = height - 1 - k, ch = r1 - r0;
            if (method == 5) {
                for (int64_t x = 0; x < width; ++x) {
                    const auto xs = static_cast<std::size_t>(x);
                    const int64_t cw = cells[xs + 1] - cells[xs];
                    grey[xs] = levels((cw > bw ? 1 : 0) + (ch > bh ? 2 : 0), counts[xs]);
                }
                target->RowSegmentSet(0, row, width, grey.data(), width, PX_PIXEL_UNPACKED);
            } else {
                builder.reset();
                for (int64_t x = 0; x < width; ++x) {
                    const auto xs = static_cast<std::size_t>(x);
                    const double T = static_cast<double>((cells[xs + 1] - cells[xs]) * ch) * g / 100;
                    const auto n = static_cast<double>(counts[xs]);
                    builder.set(x, method == 6 ? n < T : n <= T);
                }
                builder.store(static_cast<PXDIBRunEnds*>(target.get()), row, width);
            }
            progress.tick(row, height);
        }
        return target.release();
    }

    std::unique_ptr<PXDIB> target(DIB_object_create(width, height, source->ColorSpaceGet(), source->DepthsGet()));
    target->RasterAlloc();
    if (target->IsEmpty()) PX_RAISE(-1000, nullptr, width, height);
    PXDIB::AttributesCopy(target.get(), source);
    resizer r(source, width, height, static_cast<PXDIBRunEnds*>(target.get()));
    switch (method) {
        case 0: r.none(); break;
        case 1: r.sampled(true); break;
        case 2: r.sampled(false); break;
        case 3: r.nearest(); break;
        case 4:
            r.padding(background_value(static_cast<const PXPaddingInterpolationOptions*>(options)->background));
            break;
        default: {
            const auto* canvas = static_cast<const PXCanvasInterpolationOptions*>(options);
            r.canvas(canvas->x_offset, canvas->y_offset, background_value(canvas->background));
            break;
        }
    }
    return target.release();
}
