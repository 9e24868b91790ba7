// Lossless scans (SOF3): predicted differences decoded straight into rings of 16-bit sample rows,
// one MCU row at a time handed to the row callback.
#include <algorithm>
#include <cstring>

#include "io/io_context.h"
#include "jpeg_bits.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

struct lossless_state {
    JpegFrame* frame;
    int32_t column;  // sample column of the next MCU in MCU units
    uint16_t initial;
};

inline uint16_t* ring_row(const JpegComponent& c, int32_t index) {
    return reinterpret_cast<uint16_t*>(c.current) + static_cast<size_t>(index % c.ring_rows) * c.stride;
}

void lossless_reset(void* user) {
    auto* s = static_cast<lossless_state*>(user);
    JpegFrame* f = s->frame;
    for (int i = 0; i < f->scan_component_count; ++i) {
        JpegComponent& c = f->states[i];
        c.first_line = 1;
        const int64_t col = static_cast<int64_t>(s->column) * c.h;
        if (col < c.stride) ring_row(c, c.ring_above)[col] = s->initial;
    }
}

int32_t difference_read(JpegBitReader& r, const JpegHuffmanTable* t, bool old_form) {
    int32_t s = JPEG_bits_decode(r, t);
    if (s > 16) s &= 15;
    if (s == 0) return 0;
    if (s < 16) return JPEG_bits_receive_extend(r, s);
    // Category 16: 32768 without extra bits; older encoders wrote 16 more bits (+-32768 as 0x8000
    // with the top bit set, 0x7FFF with it clear).
    if (r.bits < 16) JPEG_bits_fill(r);
    const auto next = static_cast<uint32_t>(r.reg >> 48);
    if (old_form || next == 0x8000 || next == 0x7FFF) {
        const int32_t v = JPEG_bits_get(r, 16);
        return static_cast<int16_t>(static_cast<uint16_t>(JPEG_bits_extend(v, 16)));
    }
    return 32768;
}

// One difference with a single check of the register: a code of the lookup and its extra bits
// are taken at once when 32 bits are held; anything else goes the careful way.
inline int32_t difference_fast(JpegBitReader& r, const JpegHuffmanTable* t, bool old_form) {
    if (r.bits < 32) JPEG_bits_fill(r);
    if (r.bits >= 32) {
        const auto look = static_cast<uint32_t>(r.reg >> 53);
        const uint8_t len = t->lookup[look];
        if (len != 0xFF) {
            int32_t s = t->lookup_symbol[look];
            if (s > 16) s &= 15;
            if (s < 16) {
                uint64_t reg = r.reg << len;
                int32_t v = 0;
                if (s != 0) {
                    v = JPEG_bits_extend(static_cast<int32_t>(reg >> (64 - s)), s);
                    reg <<= s;
                }
                r.reg = reg;
                r.bits -= len + s;
                return v;
            }
        }
    }
    return difference_read(r, t, old_form);
}

// The prediction of a sample from its neighbours as delivered (shifted up by the point transform
// al). The predictors work on the point-transformed values, so the neighbours are shifted down and
// the result back up. Sums and differences commute with the shift, and so do the first row and
// column with their default 2^(P-1); the halving of predictors 5 to 7 does not. Without SHIFTED
// (al 0, or left prediction only) the neighbours are taken as they are.
template <bool SHIFTED>
inline int32_t predict(int32_t predictor, int32_t ra, int32_t rb, int32_t rc, int32_t al) {
    if (!SHIFTED) return JPEG_lossless_predict(predictor, ra, rb, rc);
    return JPEG_lossless_predict(predictor, ra >> al, rb >> al, rc >> al) * (1 << al);
}

// One MCU row of a scan whose components are all sampled 1 x 1, without restart intervals: the
// samples of each column in component order. The first column is predicted from above, the rest
// of the first row from the left, the other rows by the predictor (left for LEFT_ONLY).
template <bool LEFT_ONLY, bool SHIFTED>
void lossless_row_plain(JpegBitReader& r, JpegFrame* f, int32_t predictor, bool first_row, bool old_form,
                        uint32_t mask) {
    const int32_t ns = f->scan_component_count, al = f->al;
    uint16_t* cur[4];
    const uint16_t* above[4];
    int64_t limit = f->samples_per_line;
    for (int ci = 0; ci < ns; ++ci) {
        JpegComponent& c = f->states[ci];
        cur[ci] = ring_row(c, c.ring_current);
        above[ci] = ring_row(c, c.ring_above);
        limit = std::min<int64_t>(limit, c.stride);
    }
    const auto put = [&](int ci, int64_t col, int32_t diff, int32_t prediction) {
        cur[ci][col] = static_cast<uint16_t>(static_cast<uint32_t>(diff * (1 << al) + prediction) & mask);
    };
    if (limit > 0)
        for (int ci = 0; ci < ns; ++ci) put(ci, 0, difference_read(r, f->states[ci].dc_table, old_form), above[ci][0]);
    const JpegHuffmanTable* tables[4];
    for (int ci = 0; ci < ns; ++ci) tables[ci] = f->states[ci].dc_table;
    if (LEFT_ONLY || first_row) {
        for (int64_t col = 1; col < limit; ++col)
            for (int ci = 0; ci < ns; ++ci) put(ci, col, difference_fast(r, tables[ci], old_form), cur[ci][col - 1]);
    } else {
        for (int64_t col = 1; col < limit; ++col)
            for (int ci = 0; ci < ns; ++ci) {
                const int32_t diff = difference_fast(r, tables[ci], old_form);
                put(ci, col, diff,
                    predict<SHIFTED>(predictor, cur[ci][col - 1], above[ci][col], above[ci][col - 1], al));
            }
    }
    // Columns past the buffers are decoded and dropped.
    for (int64_t col = std::max<int64_t>(limit, 0); col < f->samples_per_line; ++col)
        for (int ci = 0; ci < ns; ++ci) difference_fast(r, tables[ci], old_form);
}

// The same row for a scan of one component, the bit register held in locals so that it stays in
// registers across the row: a difference whose code and extra bits lie in the next 11 bits comes
// from one lookup; anything the fast fill or the lookups cannot take goes through the reader.
template <bool LEFT_ONLY, bool SHIFTED>
void lossless_row_single(JpegBitReader& r, JpegFrame* f, int32_t predictor, bool first_row, bool old_form,
                         uint32_t mask) {
    JpegComponent& c = f->states[0];
    uint16_t* const cur = ring_row(c, c.ring_current);
    const uint16_t* const above = ring_row(c, c.ring_above);
    const int64_t width = f->samples_per_line;
    const int64_t limit = std::min<int64_t>(width, c.stride);
    const JpegHuffmanTable* const t = c.dc_table;
    const int32_t al = f->al;
    if (limit <= 0) {
        for (int64_t col = 0; col < width; ++col) difference_fast(r, t, old_form);
        return;
    }
    uint32_t left = static_cast<uint32_t>(difference_read(r, t, old_form) * (1 << al) + above[0]) & mask;
    cur[0] = static_cast<uint16_t>(left);
    uint64_t reg = r.reg;
    int32_t bits = r.bits;
    const auto next_difference = [&]() -> int32_t {
        if (bits < 32 && !(bits >= 0 && !r.stop && JPEG_bits_fill_fast(reg, bits, r.buffer))) {
            r.reg = reg;
            r.bits = bits;
            const int32_t v = difference_fast(r, t, old_form);
            reg = r.reg;
            bits = r.bits;
            return v;
        }
        const auto look = static_cast<uint32_t>(reg >> 53);
        if (const uint32_t e = t->fast[look]; (e & 0xFF) && t->lookup_symbol[look] != 16) {
            reg <<= e & 0xFF;
            bits -= static_cast<int32_t>(e & 0xFF);
            return static_cast<int16_t>(e >> 16);
        }
        const uint8_t len = t->lookup[look];
        if (len != 0xFF) {
            int32_t s = t->lookup_symbol[look];
            if (s > 16) s &= 15;
            if (s < 16) {
                reg <<= len;
                int32_t v = 0;
                if (s != 0) {
                    v = JPEG_bits_extend(static_cast<int32_t>(reg >> (64 - s)), s);
                    reg <<= s;
                }
                bits -= len + s;
                return v;
            }
        }
        r.reg = reg;
        r.bits = bits;
        const int32_t v = difference_read(r, t, old_form);
        reg = r.reg;
        bits = r.bits;
        return v;
    };
    if (LEFT_ONLY || first_row) {
        for (int64_t col = 1; col < limit; ++col) {
            left = static_cast<uint32_t>(next_difference() * (1 << al) + static_cast<int32_t>(left)) & mask;
            cur[col] = static_cast<uint16_t>(left);
        }
    } else {
        for (int64_t col = 1; col < limit; ++col) {
            const int32_t prediction =
                predict<SHIFTED>(predictor, static_cast<int32_t>(left), above[col], above[col - 1], al);
            left = static_cast<uint32_t>(next_difference() * (1 << al) + prediction) & mask;
            cur[col] = static_cast<uint16_t>(left);
        }
    }
    for (int64_t col = limit; col < width; ++col) next_difference();
    r.reg = reg;
    r.bits = bits;
}

bool plain_layout(const JpegFrame* f, int32_t restart) {
    if (restart > 0 || f->ss < 0 || f->ss > 7) return false;
    if (f->scan_component_count < 1 || f->scan_component_count > 4) return false;
    for (int i = 0; i < f->scan_component_count; ++i)
        if (f->states[i].h != 1 || f->states[i].v != 1) return false;
    return true;
}

}  // namespace

int32_t JPEG_decoder_lossless_scan(JpegDecoder* d, JpegFrame* f, int32_t restart, int32_t max_h, int32_t max_v,
                                   JpegRowCallback row_cb) {
    const int32_t ns = f->scan_component_count;
    const auto initial = static_cast<uint16_t>(1u << (f->precision - 1));
    const uint32_t mask = f->precision <= 8 ? 0xFFu : 0xFFFFu;
    for (int i = 0; i < ns; ++i) {
        JpegComponent& c = f->states[i];
        c.ring_current = 0;
        c.ring_above = c.ring_rows - 1;
        c.first_line = 1;
        ring_row(c, c.ring_above)[0] = initial;
    }
    IOb_scope scope(d->stream, d->tag, 30720, IOB_MODE_READ);
    if (scope.status() != 0) return 0;
    lossless_state st{f, 0, initial};
    JpegBitReader r{};
    JPEG_bits_start(r, scope.get(), lossless_reset, &st);

    const int32_t predictor = f->ss, al = f->al;
    bool predictor_reported = false;
    int32_t counter = 0;
    int32_t result = 0;
    const bool plain = plain_layout(f, restart) && max_h == 1 && max_v == 1;
    const bool old_form = d->old_lossless_read != 0;
    for (int64_t row = 0; row < f->lines; row += max_v) {
        st.column = 0;
        if (plain) {
            const bool first_row = f->states[0].first_line != 0;
            if (ns == 1 && predictor == 1)
                lossless_row_single<true, false>(r, f, predictor, first_row, old_form, mask);
            else if (ns == 1 && al == 0)
                lossless_row_single<false, false>(r, f, predictor, first_row, old_form, mask);
            else if (ns == 1)
                lossless_row_single<false, true>(r, f, predictor, first_row, old_form, mask);
            else if (predictor == 1)
                lossless_row_plain<true, false>(r, f, predictor, first_row, old_form, mask);
            else if (al == 0)
                lossless_row_plain<false, false>(r, f, predictor, first_row, old_form, mask);
            else
                lossless_row_plain<false, true>(r, f, predictor, first_row, old_form, mask);
        }
        for (int64_t x = 0; !plain && x < f->samples_per_line; x += max_h, ++st.column) {
            JPEG_bits_restart(r, restart, &counter, lossless_reset, &st);
            for (int ci = 0; ci < ns; ++ci) {
                JpegComponent& c = f->states[ci];
                const int64_t col0 = static_cast<int64_t>(st.column) * c.h;
                for (int vi = 0; vi < c.v; ++vi) {
                    uint16_t* cur = ring_row(c, c.ring_current + vi);
                    const uint16_t* above = ring_row(c, c.ring_above + vi);
                    const bool first_row = c.first_line && vi == 0;
                    int32_t prediction = 0;
                    for (int hi = 0; hi < c.h; ++hi) {
                        const int64_t col = col0 + hi;
                        const int32_t diff = difference_read(r, c.dc_table, d->old_lossless_read != 0);
                        if (col >= c.stride) continue;
                        const int32_t ra = col > 0 ? cur[col - 1] : 0;
                        const int32_t rb = above[col];
                        const int32_t rc = col > 0 ? above[col - 1] : 0;
                        if (col == 0) {
                            prediction = rb;
                        } else if (first_row) {
                            prediction = ra;
                        } else {
                            switch (predictor) {
                                case 0: prediction = 0; break;
                                case 1:
                                case 2:
                                case 3:
                                case 4:
                                case 5:
                                case 6:
                                case 7: prediction = predict<true>(predictor, ra, rb, rc, al); break;
                                default:
                                    // One record per scan: a record per sample would grow the
                                    // error stack with the image.
                                    if (!predictor_reported) {
                                        predictor_reported = true;
                                        KR_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 1, 45);
                                    }
                                    break;
                            }
                        }
                        const auto sample = static_cast<uint32_t>(diff * (1 << al) + prediction);
                        cur[col] = static_cast<uint16_t>(sample & mask);
                    }
                }
            }
        }
        for (int ci = 0; ci < ns; ++ci) {
            JpegComponent& c = f->states[ci];
            c.first_line = 0;
            c.ring_current = (c.ring_current + c.v) % c.ring_rows;
            c.ring_above = (c.ring_above + c.v) % c.ring_rows;
        }
        // The data ended inside these rows (or inside an interval of them, whose restart marker
        // then restarted the register): one look a row.
        if ((r.bits < 0 || r.ran_out) && d->short_row < 0) JPEG_decoder_data_short(d, row, "Can't read pixel data.");
        f->band_row = static_cast<int32_t>(row);
        if (row_cb) {
            result = row_cb(JPEG_CODE_BAND, d->user, d, f);
            if (result != 0) break;
        }
    }
    scope.done();
    JPEG_bits_damage_report(r);
    d->lossless_data_short = r.bits < 0 || r.ran_out;
    return result;
}
