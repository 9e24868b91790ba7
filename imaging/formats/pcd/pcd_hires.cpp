// 4Base and 16Base: the Base image enlarged (rows and samples doubled or quadrupled by the
// interpolation rules below) and corrected by Huffman-coded residuals, built and delivered one
// group of rows at a time (4 rows for 4Base, 8 for 16Base) from one Base row pair and the next.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "pcd_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

using samples = std::vector<uint8_t>;

constexpr int64_t kBaseW = PCD_BASE_WIDTH;
constexpr int64_t kPairBytes = 3 * kBaseW;  // two luminance rows, one row of each chrominance
constexpr int64_t kPairs = PCD_BASE_HEIGHT / 2;
constexpr uint32_t kBaseBuffer = 6 * kPairBytes;

// Doubling: the samples, and between two neighbours their rounded mean; the last sample twice.
void up(const uint8_t* x, int64_t n, uint8_t* out) {
    for (int64_t i = 0; i < n - 1; ++i) {
        out[2 * i] = x[i];
        out[2 * i + 1] = static_cast<uint8_t>((x[i] + x[i + 1] + 1) >> 1);
    }
    out[2 * n - 2] = out[2 * n - 1] = x[n - 1];
}

// Quadrupling: quarter steps towards the next sample (division truncating towards 0); the last
// sample four times.
void quad(const uint8_t* x, int64_t n, uint8_t* out) {
    for (int64_t i = 0; i < n - 1; ++i) {
        const int d = x[i + 1] - x[i];
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(x[i] + (d * j + 2) / 4);
    }
    for (int j = 0; j < 4; ++j) out[4 * n - 4 + j] = x[n - 1];
}

void avg(const samples& a, const samples& b, samples& out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

// Row j (1 to 3) of the quarter steps from m towards n.
void quarter(const samples& m, const samples& n, int j, samples& out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(m[i] + ((n[i] - m[i]) * j + 2) / 4);
}

// Adds the next residuals of a stream to a row, left to right, clamping to 0 ... 255.
void correct(samples& row, PcdBits& bits, const PcdTable& t, PcdResidualLog& log) {
    for (uint8_t& s : row) s = static_cast<uint8_t>(std::clamp(s + PCD_residual(bits, t, log), 0, 255));
}

// The Base image, one row pair at a time with the next one at hand.
class base_pairs {
public:
    base_pairs(IO_context* io, KR_memm_tag tag) : b_(io, tag, kBaseBuffer, IOB_MODE_READ) {}
    int32_t status() const { return b_.status(); }
    // Reads pair 0 (and pair 1) at the Base image's offset; false when it cannot be read.
    bool start() {
        if (IOb_seek64(b_.get(), PCD_BASE_AT, OS_SEEK_BEGIN) != PCD_BASE_AT || !read(cur_)) return fail(0);
        return advance_next(0);
    }
    // Moves to pair k (k > 0): the pair read ahead becomes the current one.
    bool step(int64_t k) {
        std::swap(cur_, next_);
        return advance_next(k);
    }
    const uint8_t* y0() const { return cur_.data(); }
    const uint8_t* y1() const { return cur_.data() + kBaseW; }
    const uint8_t* c1() const { return cur_.data() + 2 * kBaseW; }
    const uint8_t* c2() const { return cur_.data() + 2 * kBaseW + kBaseW / 2; }
    const uint8_t* next_y0() const { return next_.data(); }
    const uint8_t* next_c1() const { return next_.data() + 2 * kBaseW; }
    const uint8_t* next_c2() const { return next_.data() + 2 * kBaseW + kBaseW / 2; }

private:
    bool advance_next(int64_t k) { return k + 1 >= kPairs || read(next_) ? true : fail(k + 1); }
    bool read(samples& pair) {
        const int64_t before = IOb_tell64(b_.get());
        IOb_read(b_.get(), pair.data(), static_cast<uint32_t>(kPairBytes));
        return IOb_tell64(b_.get()) - before == kPairBytes;
    }
    static bool fail(int64_t k) {
        KR_ERR(KR_E_CANT_READ_PIXEL_DATA, k, kPairs);
        return false;
    }
    IOb_scope b_;
    samples cur_ = samples(kPairBytes), next_ = samples(kPairBytes);
};

// Converts a luminance row with chrominance rows of half its width and hands it over.
bool deliver(IO_context* io, const samples& luma, const samples& c1, const samples& c2, int64_t y, samples& out) {
    PCD_row_convert(luma.data(), c1.data(), c2.data(), out.data(), static_cast<int64_t>(luma.size()));
    return IO_raster_set(io, out.data(), y, static_cast<int64_t>(out.size())) == 0 && !KR_error_check();
}

samples row_buffer(const PXDIB* info) { return samples(static_cast<size_t>(IO_raster_size_get(info)), 0); }

// The 4Base luminance rows of one Base pair (before residuals): the doubled rows and their means.
struct four_base_rows {
    samples p0 = samples(2 * kBaseW), p1 = samples(2 * kBaseW), p2 = samples(2 * kBaseW);
    samples r[4] = {samples(2 * kBaseW), samples(2 * kBaseW), samples(2 * kBaseW), samples(2 * kBaseW)};
    void build(const base_pairs& base, bool last) {
        up(base.y0(), kBaseW, p0.data());
        up(base.y1(), kBaseW, p1.data());
        r[0] = p0;
        avg(p0, p1, r[1]);
        r[2] = p1;
        if (last) {
            r[3] = p1;
        } else {
            up(base.next_y0(), kBaseW, p2.data());
            avg(p1, p2, r[3]);
        }
    }
};

struct table_set {
    PcdTable t;
    PcdBits bits;
};

}  // namespace

int32_t PCD_4base_decode(IO_context* io, KR_memm_tag tag, const PcdPack& pack, const PXDIB* info) {
    table_set a;
    if (PCD_table_read(io, pack, PCD_4BASE_TABLE_SECTOR * PCD_SECTOR, &a.t, nullptr) != 0) return KR_error_check();
    if (a.bits.open(io, tag, PCD_4BASE_DATA_SECTOR * PCD_SECTOR) != 0) return KR_error_check();
    base_pairs base(io, tag);
    if (base.status() != 0 || !base.start()) return KR_error_check();
    PcdResidualLog log;
    samples out = row_buffer(info);
    four_base_rows rows;
    samples c1(kBaseW), c2(kBaseW), c1n(kBaseW), c2n(kBaseW), c1b(kBaseW), c2b(kBaseW);
    for (int64_t k = 0; k < kPairs; ++k) {
        if (k > 0 && !base.step(k)) break;
        const bool last = k + 1 == kPairs;
        rows.build(base, last);
        up(base.c1(), kBaseW / 2, c1.data());
        up(base.c2(), kBaseW / 2, c2.data());
        if (last) {
            c1b = c1;
            c2b = c2;
        } else {
            up(base.next_c1(), kBaseW / 2, c1n.data());
            up(base.next_c2(), kBaseW / 2, c2n.data());
            avg(c1, c1n, c1b);
            avg(c2, c2n, c2b);
        }
        for (int j = 0; j < 4; ++j) {
            correct(rows.r[j], a.bits, a.t, log);
            if (!deliver(io, rows.r[j], j < 2 ? c1 : c1b, j < 2 ? c2 : c2b, 4 * k + j, out)) return KR_error_check();
        }
    }
    return KR_error_check();
}

int32_t PCD_16base_decode(IO_context* io, KR_memm_tag tag, const PcdPack& pack, const PXDIB* info) {
    const int64_t s4 = pack.base4_stop();
    table_set a, b, c1t, c2t;
    int64_t after_b = 0, after_c1 = 0;
    if (PCD_table_read(io, pack, PCD_4BASE_TABLE_SECTOR * PCD_SECTOR, &a.t, nullptr) != 0 ||
        PCD_table_read(io, pack, (s4 + PCD_16BASE_TABLE_SECTOR) * PCD_SECTOR, &b.t, &after_b) != 0 ||
        PCD_table_read(io, pack, after_b, &c1t.t, &after_c1) != 0 ||
        PCD_table_read(io, pack, after_c1, &c2t.t, nullptr) != 0) {
        return KR_error_check();
    }
    const int64_t offsets_at = (s4 + PCD_16BASE_OFFSETS_SECTOR) * PCD_SECTOR;
    uint8_t uv[4] = {};
    if (offsets_at + 4 > pack.length || IO_seek(io, offsets_at, OS_SEEK_BEGIN) != offsets_at || IO_read(io, uv, 4) != 4)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, offsets_at, pack.length);
    const int64_t u = uv[0] << 8 | uv[1], v = uv[2] << 8 | uv[3];
    // One bit stream serves both chrominance tables: they take turns, row by row.
    if (b.bits.open(io, tag, (s4 + u) * PCD_SECTOR) != 0 || c1t.bits.open(io, tag, (s4 + v) * PCD_SECTOR) != 0)
        return KR_error_check();
    const bool synced = PCD_sync_search(c1t.bits);
    if (a.bits.open(io, tag, PCD_4BASE_DATA_SECTOR * PCD_SECTOR) != 0) return KR_error_check();
    base_pairs base(io, tag);
    if (base.status() != 0 || !base.start()) return KR_error_check();
    PcdResidualLog log;
    samples out = row_buffer(info);
    four_base_rows rows;
    samples q[5];
    for (samples& s : q) s.assign(4 * kBaseW, 0);
    samples first_next(2 * kBaseW);  // Q4: the next pair's first 4Base row, with its residuals
    samples luma(4 * kBaseW);
    samples ca(2 * kBaseW), cb(2 * kBaseW), can(2 * kBaseW), cbn(2 * kBaseW);
    samples ch1[4], ch2[4];
    for (int j = 0; j < 4; ++j) ch1[j].assign(2 * kBaseW, 0), ch2[j].assign(2 * kBaseW, 0);
    samples q0_carry;
    for (int64_t k = 0; k < kPairs; ++k) {
        if (k > 0 && !base.step(k)) break;
        const bool last = k + 1 == kPairs;
        rows.build(base, last);
        // Q0 is the row computed (with residuals) as Q4 of the previous step.
        if (k == 0) {
            correct(rows.r[0], a.bits, a.t, log);
        } else {
            rows.r[0] = q0_carry;
        }
        for (int j = 1; j < 4; ++j) correct(rows.r[j], a.bits, a.t, log);
        for (int j = 0; j < 4; ++j) up(rows.r[j].data(), 2 * kBaseW, q[j].data());
        if (!last) {
            up(base.next_y0(), kBaseW, first_next.data());
            correct(first_next, a.bits, a.t, log);
            q0_carry = first_next;
            up(first_next.data(), 2 * kBaseW, q[4].data());
        }
        // Chrominance rows of the group: quarter steps towards the next pair's.
        quad(base.c1(), kBaseW / 2, ca.data());
        quad(base.c2(), kBaseW / 2, cb.data());
        ch1[0] = ca;
        ch2[0] = cb;
        if (!last) {
            quad(base.next_c1(), kBaseW / 2, can.data());
            quad(base.next_c2(), kBaseW / 2, cbn.data());
        }
        for (int j = 1; j < 4; ++j) {
            if (last) {
                ch1[j] = ca;
                ch2[j] = cb;
            } else {
                quarter(ca, can, j, ch1[j]);
                quarter(cb, cbn, j, ch2[j]);
            }
        }
        if (synced) {
            for (int j = 0; j < 4; ++j) {
                correct(ch1[j], c1t.bits, c1t.t, log);
                correct(ch2[j], c1t.bits, c2t.t, log);
            }
        }
        for (int i = 0; i < 8; ++i) {
            const samples& lower = q[i / 2];
            if (i % 2 == 0) {
                luma = lower;
            } else if (i == 7 && last) {
                luma = q[3];
            } else {
                avg(lower, q[i / 2 + 1], luma);
            }
            correct(luma, b.bits, b.t, log);
            if (!deliver(io, luma, ch1[i / 2], ch2[i / 2], 8 * k + i, out)) return KR_error_check();
        }
    }
    return KR_error_check();
}
