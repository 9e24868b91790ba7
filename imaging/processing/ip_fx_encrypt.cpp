// Image encryption: a keyed scramble of an area's samples that leaves a valid image of the same
// form, undone only with the same key. Rows and columns of the area are transposed in columns of
// the key's mean byte value and rotated by one key byte each, twice, around an exclusive-or of every
// sample with the key. It is a reversible scramble, not protection: anyone who knows the scheme
// can undo it without the key.
//
// The area is copied out, scrambled in memory and written back, so the passes see the samples the
// DIB stores: 8, 16 or 32 bits, channels interleaved. Run-ends DIBs are worked as one byte per
// pixel (0 or 1) with area-relative row and column numbers, and keep only the low bit of the
// exclusive-or, so that a 1-bit image round-trips whatever its area.
//
// The key is never copied into an error record or anything else that outlives the call.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ip_fx.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

struct key_schedule {
    std::vector<int8_t> bytes;
    int64_t width = 0;  // the transposition width: the mean of the signed bytes
    int64_t at(int64_t i) const { return bytes[static_cast<std::size_t>(i % std::ssize(bytes))]; }
};

key_schedule schedule_of(const char* key) {
    key_schedule k;
    int64_t sum = 0;
    for (const char* p = key; *p; ++p) {
        k.bytes.push_back(static_cast<int8_t>(*p));
        sum += static_cast<int8_t>(*p);
    }
    k.width = sum / std::ssize(k.bytes);
    return k;
}

// Progress that cannot stop the scramble: a half-scrambled area would be lost.
struct pass_progress {
    settings_status_fn fn = nullptr;
    void* user = nullptr;
    int64_t left = 0, total = 0;
    void step() {
        --left;
        if (fn) (void)fn(user, left, total);
    }
};

template <class T>
class scrambler {
public:
    scrambler(std::vector<T>& samples, int64_t w, int64_t h, int64_t nc, int64_t x0, int64_t y0, const key_schedule& k,
              bool one_bit, pass_progress& progress)
        : s_(samples), w_(w), h_(h), nc_(nc), x0_(x0), y0_(y0), k_(k), one_bit_(one_bit), progress_(progress) {
        span_.resize(static_cast<std::size_t>(std::max(w, h) * nc));
        work_.resize(span_.size());
    }

    void rows(bool forward) {
        const int64_t L = w_ * nc_;
        for (int64_t y = 0; y < h_; ++y) {
            T* row = s_.data() + y * L;
            std::copy(row, row + L, span_.begin());
            permute(L, k_.at(y0_ + y), forward);
            std::copy(span_.begin(), span_.begin() + L, row);
            progress_.step();
        }
    }

    void columns(bool forward) {
        const int64_t L = h_ * nc_;
        for (int64_t x = 0; x < w_; ++x) {
            for (int64_t y = 0; y < h_; ++y)
                for (int64_t c = 0; c < nc_; ++c) span_[static_cast<std::size_t>(y * nc_ + c)] = at(x, y, c);
            permute(L, k_.at(x0_ + x), forward);
            for (int64_t y = 0; y < h_; ++y)
                for (int64_t c = 0; c < nc_; ++c) at(x, y, c) = span_[static_cast<std::size_t>(y * nc_ + c)];
            progress_.step();
        }
    }

    // The key bytes sign-extended to the sample width; a 1-bit sample keeps the low bit only.
    void exclusive_or() {
        const int64_t L = w_ * nc_;
        for (int64_t y = 0; y < h_; ++y) {
            T* row = s_.data() + y * L;
            for (int64_t i = 0; i < L; ++i) {
                const auto mask = static_cast<T>(static_cast<int64_t>(k_.at(i)));
                row[i] = static_cast<T>(row[i] ^ (one_bit_ ? static_cast<T>(mask & 1) : mask));
            }
        }
    }

private:
    T& at(int64_t x, int64_t y, int64_t c) { return s_[static_cast<std::size_t>((y * w_ + x) * nc_ + c)]; }

    // Forward: the columnar transposition, then a rotation by -p; inverse: the rotation by +p, then
    // the transposition undone.
    void permute(int64_t L, int64_t p, bool forward) {
        if (L == 0) return;
        if (forward) {
            transpose(L, true);
            rotate(L, -p);
        } else {
            rotate(L, p);
            transpose(L, false);
        }
    }

    // Output sample i is input sample (i + p) mod L.
    void rotate(int64_t L, int64_t p) {
        const int64_t shift = ((p % L) + L) % L;
        std::rotate(span_.begin(), span_.begin() + shift, span_.begin() + L);
    }

    // The span read as rows of c samples and written column by column (forward), or put back.
    void transpose(int64_t L, bool forward) {
        const int64_t c = k_.width;
        const int64_t q = L / c, r = L % c;
        int64_t out = 0;
        for (int64_t j = 0; j < c && out < L; ++j) {
            const int64_t count = q + (j < r ? 1 : 0);
            for (int64_t i = 0; i < count; ++i, ++out) {
                const auto a = static_cast<std::size_t>(out), b = static_cast<std::size_t>(j + i * c);
                if (forward)
                    work_[a] = span_[b];
                else
                    work_[b] = span_[a];
            }
        }
        std::copy(work_.begin(), work_.begin() + L, span_.begin());
    }

    std::vector<T>& s_;
    int64_t w_, h_, nc_, x0_, y0_;
    const key_schedule& k_;
    bool one_bit_;
    pass_progress& progress_;
    std::vector<T> span_, work_;
};

template <class T>
void scramble(PXDIB* dib, const PXIPRect& r, const key_schedule& k, bool encrypt) {
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    const int64_t nc = runends ? 1 : dib->ChannelCount();
    const int64_t L = r.width * nc;
    std::vector<T> samples(static_cast<std::size_t>(L * r.height));
    const int64_t row_bytes = L * static_cast<int64_t>(sizeof(T));
    for (int64_t y = 0; y < r.height; ++y)
        dib->RowSegmentGet(r.left, r.top + y, r.width, samples.data() + y * L, row_bytes, PX_PIXEL_UNPACKED);

    pass_progress progress;
    ORr_status_callback_get(&progress.fn, &progress.user);
    progress.total = progress.left = 2 * (r.width + r.height);
    // Run-ends rows and columns are counted from the area's corner, so any area round-trips.
    const int64_t x0 = runends ? 0 : r.left, y0 = runends ? 0 : r.top;
    scrambler<T> s(samples, r.width, r.height, nc, x0, y0, k, runends, progress);
    if (encrypt) {
        s.columns(true);
        s.rows(true);
        s.exclusive_or();
        s.columns(true);
        s.rows(true);
    } else {
        s.rows(false);
        s.columns(false);
        s.exclusive_or();
        s.rows(false);
        s.columns(false);
    }
    for (int64_t y = 0; y < r.height; ++y) {
        dib->RowSegmentSet(r.left, r.top + y, r.width, samples.data() + y * L, row_bytes, PX_PIXEL_UNPACKED);
        dib->RowFlush(r.top + y);
    }
    dib->Flush();
}

PXDIB* scramble_std(PXDIB* dib, const char* key, const PXIPArea& area, bool encrypt) {
    ORb_IP_key_check(key, 0);
    const key_schedule k = schedule_of(key);
    const PXIPRect r(dib, &area);
    const int64_t bytes = dib->KindGet() == PX_DIB_KIND_RUNENDS ? 1 : dib->StorageBitsGet() / 8;
    if (bytes == 1)
        scramble<uint8_t>(dib, r, k, encrypt);
    else if (bytes == 2)
        scramble<uint16_t>(dib, r, k, encrypt);
    else
        scramble<uint32_t>(dib, r, k, encrypt);
    return dib;
}

}  // namespace

void ORb_IP_key_check(const char* key, int32_t line) {
    // The values of the record stay 0: nothing of the key may reach the error stack.
    if (!key || !*key) PX_raise_error(-401, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, line);
    int64_t sum = 0, n = 0;
    for (const char* p = key; *p; ++p, ++n) sum += static_cast<int8_t>(*p);
    // The transposition width is the truncated mean: it must be a whole column or more.
    if (sum / n <= 0) PX_raise_error(-401, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, line);
}

PXDIB* ORb_IP_encrypt_std(PXDIB* dib, int32_t, const char* key, int32_t, const std::vector<int64_t>*,
                          const PXIPArea& area) {
    return scramble_std(dib, key, area, true);
}

PXDIB* ORb_IP_decrypt_std(PXDIB* dib, int32_t, const char* key, int32_t, const std::vector<int64_t>*,
                          const PXIPArea& area) {
    return scramble_std(dib, key, area, false);
}
