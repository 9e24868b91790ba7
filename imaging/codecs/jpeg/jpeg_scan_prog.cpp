// Progressive DCT scans (SOF2) into the whole-image coefficient buffers, and the output pass that
// dequantizes, transforms and delivers the image after the last scan.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/io_context.h"
#include "jpeg_bits.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/settings.h"

namespace {

struct prog_state {
    JpegFrame* frame;
    int32_t eobrun;
};

void prog_reset(void* user) {
    auto* s = static_cast<prog_state*>(user);
    for (int i = 0; i < s->frame->scan_component_count; ++i) s->frame->states[i].dc_predictor = 0;
    s->eobrun = 0;
}

inline int16_t wrap16(int32_t v) { return static_cast<int16_t>(v); }

// The bit reader's register held in locals for the length of a block row, so that it stays in
// machine registers; it goes back to the reader before anything out of line uses the reader and
// at the end. Reads the same bits in the same order as the reader's own operations.
struct local_bits {
    JpegBitReader* r;
    uint64_t reg;
    int32_t bits;

    explicit local_bits(JpegBitReader& reader) : r(&reader), reg(reader.reg), bits(reader.bits) {}
    void flush() const {
        r->reg = reg;
        r->bits = bits;
    }
    void reload() {
        reg = r->reg;
        bits = r->bits;
    }
    void fill() {
        if (r->stop) return;
        if (bits >= 0 && bits <= 56 && JPEG_bits_fill_fast(reg, bits, r->buffer)) return;
        flush();
        JPEG_bits_fill_careful(*r);
        reload();
    }
    void consume(int32_t n) {
        reg = n >= 64 ? 0 : reg << n;
        bits -= n;
    }
    // s (1..32) bits as an unsigned value; reads zeros once the data ran out.
    uint32_t get(int32_t s) {
        if (bits < s) fill();
        const auto v = static_cast<uint32_t>(reg >> (64 - s));
        consume(s);
        return v;
    }
    int32_t decode(const JpegHuffmanTable* t) {
        if (bits < 16) fill();
        const auto look = static_cast<uint32_t>(reg >> 53);
        const uint8_t len = t->lookup[look];
        if (len != 0xFF) {
            consume(len);
            return t->lookup_symbol[look];
        }
        flush();
        const int32_t v = JPEG_bits_decode_slow(*r, t);
        reload();
        return v;
    }
    int32_t receive_extend(int32_t s) { return s == 0 ? 0 : JPEG_bits_extend(static_cast<int32_t>(get(s)), s); }
};

// Bit k set where blk[k] (zigzag order) is not zero.
inline uint64_t nonzero_mask(const int16_t* blk) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16 * i + 8));
        const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        m |= uint64_t{static_cast<uint16_t>(~_mm_movemask_epi8(z))} << (16 * i);
    }
    return m;
#else
    uint64_t m = 0;
    for (int k = 0; k < 64; ++k) m |= uint64_t{blk[k] != 0} << k;
    return m;
#endif
}

// Position of the set bit that has n set bits below it within one byte (8: none).
struct select_table {
    uint8_t at[8][256];
    constexpr select_table() : at{} {
        for (int n = 0; n < 8; ++n)
            for (int b = 0; b < 256; ++b) {
                at[n][b] = 8;
                for (int i = 0, seen = 0; i < 8; ++i)
                    if ((b >> i) & 1 && seen++ == n) {
                        at[n][b] = static_cast<uint8_t>(i);
                        break;
                    }
            }
    }
};
constexpr select_table kSelect;

// Position of the set bit of x that has n (0..62) set bits below it; 64 when x has no more than n.
// Without branches on the bits: byte counts and their running sums side by side in one word.
inline int32_t bit_select(uint64_t x, int32_t n) {
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    uint64_t c = x - ((x >> 1) & 0x5555555555555555u);
    c = (c & 0x3333333333333333u) + ((c >> 2) & 0x3333333333333333u);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    const uint64_t sums = c * ones;  // byte i: the set bits of bytes 0..i (at most 64)
    const uint64_t reached = ((sums | highs) - static_cast<uint64_t>(n + 1) * ones) & highs;
    if (!reached) return 64;
    const int32_t byte = __builtin_ctzll(reached) >> 3;
    const auto below = static_cast<int32_t>(((sums << 8) >> (8 * byte)) & 0xFF);
    return 8 * byte + kSelect.at[n - below][(x >> (8 * byte)) & 0xFF];
}

// Bits lo..hi (0 <= lo, hi <= 63) set; none when lo > hi.
inline uint64_t bit_range(int32_t lo, int32_t hi) {
    if (lo > hi) return 0;
    return (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo);
}

// Correction bits of a refinement scan for the coefficients at the positions set in m, in
// position order: a 1 moves the coefficient p further from zero. Taken in halves of at most 32
// positions, each from a register filled once.
inline void corrections_apply(local_bits& b, int16_t* blk, uint64_t m, int32_t p) {
    for (int half = 0; half < 2 && m; ++half) {
        uint64_t part = half == 0 ? (m & 0xFFFFFFFFu) : m;
        m &= ~part;
        if (!part) continue;
        if (b.bits < 32) b.fill();
        uint64_t reg = b.reg;
        int32_t used = 0;
        do {
            const int32_t k = __builtin_ctzll(part);
            part &= part - 1;
            const int32_t coef = blk[k];
            const auto bit = static_cast<int32_t>(reg >> 63);
            reg <<= 1;
            ++used;
            blk[k] = wrap16(coef + ((coef >= 0 ? p : -p) & -bit));
        } while (part);
        b.reg = reg;
        b.bits -= used;
    }
}

// Block decoders of the four kinds of progressive scan. Blocks are in zigzag order.
void dc_first(local_bits& b, JpegComponent& c, int16_t* blk, int32_t al, bool clear) {
    // A block's first DC scan finds it zeroed already unless the stream repeats the scan.
    if (clear) std::memset(blk, 0, 64 * sizeof(int16_t));
    if (b.bits < 31) b.fill();
    int32_t diff;
    if (const uint32_t e = c.dc_table->fast[b.reg >> 53]; e & 0xFF) {
        // Code and extra bits in one step; the same result as below.
        b.consume(static_cast<int32_t>(e & 0xFF));
        diff = static_cast<int16_t>(e >> 16);
    } else {
        const int32_t s = b.decode(c.dc_table) & 15;
        diff = b.receive_extend(s);
    }
    c.dc_predictor = wrap16(c.dc_predictor + diff * (1 << al));
    blk[0] = c.dc_predictor;
}

void dc_refine(local_bits& b, int16_t* blk, int32_t al) {
    if (b.get(1)) blk[0] = wrap16(blk[0] + (1 << al));
}

[[gnu::always_inline]] inline void ac_first_block(local_bits& b, const JpegComponent& c, int16_t* blk, prog_state& st,
                                                  int32_t ss, int32_t se, int32_t al) {
    if (st.eobrun > 0) {
        --st.eobrun;
        return;
    }
    const JpegHuffmanTable* t = c.ac_table;
    for (int32_t k = ss; k <= se; ++k) {
        if (b.bits < 31) b.fill();
        if (const uint32_t e = t->fast[b.reg >> 53]; (e & 0xFF) && (e >> 16) != 0) {
            // A coefficient (code and extra bits within the lookup) in one step; a symbol without
            // extra bits (a run or an end-of-band run) goes the long way.
            b.consume(static_cast<int32_t>(e & 0xFF));
            k += static_cast<int32_t>((e >> 8) & 0x7F);
            if (k <= se) blk[k] = wrap16(static_cast<int16_t>(e >> 16) * (1 << al));
            continue;
        }
        const int32_t rs = b.decode(t);
        const int32_t run = rs >> 4, s = rs & 15;
        if (s) {
            k += run;
            const int32_t v = b.receive_extend(s);
            if (k <= se) blk[k] = wrap16(v * (1 << al));
        } else if (run == 15) {
            k += 15;
        } else {
            st.eobrun = 1 << run;
            if (run) st.eobrun += static_cast<int32_t>(b.get(run));
            --st.eobrun;
            break;
        }
    }
}

// Successive approximation of AC coefficients: the coefficients that were not zero before this
// scan (its nonzero history) each take one correction bit wherever the coding passes them; a new
// coefficient of +-p lands on the zero that ends its run. The history is a bit mask, so that runs
// are found by counting zeros in it and the correction bits between them are taken together.
// Select(x, n) finds the set bit of x with n set bits below it (64: none).
template <class Select>
[[gnu::always_inline]] inline void ac_refine_block(local_bits& b, const JpegComponent& c, int16_t* blk, prog_state& st,
                                                   int32_t ss, int32_t se, int32_t al, Select select) {
    const int32_t p = 1 << al;
    const uint64_t band = bit_range(ss, se);
    const uint64_t history = nonzero_mask(blk) & band;
    int32_t k = ss;
    if (st.eobrun == 0) {
        const JpegHuffmanTable* t = c.ac_table;
        while (k <= se) {
            int32_t run, value = 0;
            if (b.bits < 31) b.fill();
            const uint32_t e = t->fast[b.reg >> 53];
            const auto v = static_cast<int16_t>(e >> 16);
            if ((e & 0xFF) && (v == 1 || v == -1)) {
                // A new coefficient (symbol size 1: its one extra bit is the sign, +1 or -1 as
                // extended) with its code in the lookup: symbol and sign in one step.
                b.consume(static_cast<int32_t>(e & 0xFF));
                run = static_cast<int32_t>((e >> 8) & 0x7F);
                value = v > 0 ? p : -p;
            } else if (const int32_t rs = b.decode(t); (run = rs >> 4, rs & 15) != 0) {
                value = b.get(1) ? p : -p;
            } else if (run != 15) {
                st.eobrun = 1 << run;
                if (run) st.eobrun += static_cast<int32_t>(b.get(run));
                break;
            }
            // The zero (in the history) that ends the run: skip run zeros, land on the next.
            const uint64_t zeros = ~history & band & (~uint64_t{0} << k);
            const int32_t at = std::min(select(zeros, run), se + 1);
            corrections_apply(b, blk, history & bit_range(k, at - 1), p);
            if (value && at <= se) blk[at] = wrap16(value);
            k = at + 1;
        }
    }
    if (st.eobrun > 0) {
        if (k <= se) corrections_apply(b, blk, history & bit_range(k, se), p);
        --st.eobrun;
    }
}

// Out of line with the register copied into locals of their own, so that it stays in machine
// registers through the block.
void ac_first(local_bits& outer, const JpegComponent& c, int16_t* blk, prog_state& st, int32_t ss, int32_t se,
              int32_t al) {
    local_bits b = outer;
    ac_first_block(b, c, blk, st, ss, se, al);
    outer = b;
}

void ac_refine(local_bits& outer, const JpegComponent& c, int16_t* blk, prog_state& st, int32_t ss, int32_t se,
               int32_t al) {
    local_bits b = outer;
    ac_refine_block(b, c, blk, st, ss, se, al, bit_select);
    outer = b;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with the processor's bit deposit (BMI2, only run where the processor has it): the
// run's end in one step.
inline int32_t bit_select_deposit(uint64_t x, int32_t n) {
    uint64_t bit;
    asm("pdepq %2, %1, %0" : "=r"(bit) : "r"(uint64_t{1} << n), "rm"(x));
    return bit ? __builtin_ctzll(bit) : 64;
}

void ac_refine_deposit(local_bits& outer, const JpegComponent& c, int16_t* blk, prog_state& st, int32_t ss, int32_t se,
                       int32_t al) {
    local_bits b = outer;
    ac_refine_block(b, c, blk, st, ss, se, al, bit_select_deposit);
    outer = b;
}

// Bit deposit is there and not microcoded (slow on the first two Zen generations).
bool deposit_fast() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
}
#else
bool deposit_fast() { return false; }
void ac_refine_deposit(local_bits& outer, const JpegComponent& c, int16_t* blk, prog_state& st, int32_t ss, int32_t se,
                       int32_t al) {
    ac_refine(outer, c, blk, st, ss, se, al);
}
#endif

enum class scan_kind { dc_first, dc_refine, ac_first, ac_refine };

}  // namespace

int32_t JPEG_decoder_progressive_scan(JpegDecoder* d, JpegFrame* f, int32_t restart, int32_t max_h, int32_t max_v) {
    const int32_t ns = f->scan_component_count;
    JpegCoefficientBuffer* bufs[JPEG_MAX_COMPONENTS] = {};
    int32_t first_match = 0;
    for (int i = 0; i < ns; ++i) {
        const int32_t selector = f->scan_components[i].selector;
        int32_t match = -1;
        for (int j = 0; j < f->component_count && match < 0; ++j)
            if (f->components[j].id == selector) match = j;
        if (match < 0 || static_cast<uint32_t>(match) >= d->coef_count || !d->coef)
            return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, f->component_count);
        bufs[i] = &d->coef[match];
        bufs[i]->column_offset = bufs[i]->row_offset = 0;
        if (i == 0) first_match = match;
    }
    IOb_scope scope(d->stream, d->tag, 20000, IOB_MODE_READ);
    if (scope.status() != 0) return 0;
    prog_state st{f, 0};
    JpegBitReader r{};
    JPEG_bits_start(r, scope.get(), prog_reset, &st);
    local_bits lb(r);

    const int32_t ss = f->ss, se = f->se, ah = f->ah, al = f->al;
    const scan_kind kind = ss == 0 ? (ah == 0 ? scan_kind::dc_first : scan_kind::dc_refine)
                                   : (ah == 0 ? scan_kind::ac_first : scan_kind::ac_refine);
    const int64_t step_y = 8 * static_cast<int64_t>(max_v), step_x = 8 * static_cast<int64_t>(max_h);
    int32_t counter = 0;
    bool early = false;
    // The frame row where the data first ended (an interval's, or the scan's), -1: it did not.
    int64_t short_at = -1;
    const auto note_short = [&](int64_t frame_row) {
        if (short_at < 0 && (lb.bits < 0 || r.ran_out)) short_at = frame_row;
    };
    alignas(32) int16_t scratch[64];
    // A buffer no scan has written holds zeros: its first DC scan need not clear its blocks.
    // The processor's bit deposit goes with the vector paths (the same results either way).
    static const bool deposit_here = deposit_fast();
    const bool deposit = d->vector_paths && deposit_here;
    bool untouched[JPEG_MAX_COMPONENTS] = {};
    for (int i = 0; i < ns; ++i) {
        untouched[i] = bufs[i]->untouched != 0;
        bufs[i]->untouched = 0;
    }
    auto decode_block = [&](int i, JpegComponent& c, JpegCoefficientBuffer& b, int64_t br, int64_t bc) {
        // Blocks outside the buffer (only with contradictory headers) are decoded into scratch so
        // that the bit stream stays in step.
        const bool inside = br < b.blocks_down && bc < b.blocks_across;
        int16_t* blk = inside ? b.coefficients + (br * b.blocks_across + bc) * 64 : scratch;
        switch (kind) {
            case scan_kind::dc_first: dc_first(lb, c, blk, al, !inside || !untouched[i]); break;
            case scan_kind::dc_refine: dc_refine(lb, blk, al); break;
            case scan_kind::ac_first: ac_first(lb, c, blk, st, ss, se, al); break;
            case scan_kind::ac_refine:
                if (deposit)
                    ac_refine_deposit(lb, c, blk, st, ss, se, al);
                else
                    ac_refine(lb, c, blk, st, ss, se, al);
                break;
        }
    };
    auto restart_check = [&] {
        if (restart <= 0) return;
        lb.flush();
        JPEG_bits_restart(r, restart, &counter, prog_reset, &st);
        lb.reload();
    };
    if (ns == 1) {
        // A scan of one component codes that component's own blocks one at a time, row after
        // row, however its sampling compares with the other components': a chroma component
        // sampled 2x1 next to a 4x1 luma has ceil(ceil(width * 2 / 4) / 8) blocks a row, which
        // no grid of whole MCUs gives.
        const JpegFrameComponent& fc = f->components[first_match];
        int64_t frame_h = 1, frame_v = 1;
        for (int j = 0; j < f->component_count; ++j) {
            frame_h = std::max<int64_t>(frame_h, f->components[j].h);
            frame_v = std::max<int64_t>(frame_v, f->components[j].v);
        }
        auto ceil_div = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
        const int64_t across = ceil_div(ceil_div(f->samples_per_line * int64_t{fc.h}, frame_h), 8);
        const int64_t down = ceil_div(ceil_div(f->lines * int64_t{fc.v}, frame_v), 8);
        for (int64_t br = 0; br < down && !early; ++br) {
            for (int64_t bc = 0; bc < across; ++bc) {
                restart_check();
                // Once the data ran out (until a restart marker), the blocks keep what the
                // earlier scans gave them, as in a sequential scan.
                if (lb.bits >= 0) decode_block(0, f->states[0], *bufs[0], br, bc);
            }
            note_short(br * 8 * frame_v / std::max(fc.v, 1));
            early = lb.bits < 0;
        }
    }
    for (int64_t row = 0; ns > 1 && row < f->lines; row += step_y) {
        for (int i = 0; i < ns; ++i) {
            bufs[i]->column_offset = 0;
            bufs[i]->row_offset = static_cast<int32_t>(f->states[i].v * (row / step_y));
        }
        for (int64_t x = 0; x < f->samples_per_line; x += step_x) {
            restart_check();
            const bool live = lb.bits >= 0;
            for (int i = 0; i < ns; ++i) {
                JpegComponent& c = f->states[i];
                JpegCoefficientBuffer& b = *bufs[i];
                for (int vi = 0; vi < c.v && live; ++vi)
                    for (int hi = 0; hi < c.h; ++hi) decode_block(i, c, b, b.row_offset + vi, b.column_offset + hi);
                b.column_offset += c.h;
            }
        }
        note_short(row);
        if (lb.bits < 0) {
            early = true;
            break;
        }
    }
    lb.flush();
    if (r.bits >= 0) IOb_seek64(scope.get(), -static_cast<int64_t>(r.bits / 8), 1);
    scope.done();
    // One warning a scan that ran short, at the output row where its data ended.
    if (short_at >= 0)
        JPEG_decoder_data_short(d, f->lines > 0 ? short_at * d->out_height / f->lines : 0, "Can't read pixel data",
                                true);
    JPEG_bits_damage_report(r);
    return 0;
}

int32_t JPEG_decoder_progressive_output(JpegDecoder* d, JpegFrame* f, JpegRowCallback row_cb) {
    const int32_t nf = f->component_count;
    int32_t max_h = 1, max_v = 1;
    for (int i = 0; i < nf; ++i) {
        max_h = std::max(max_h, f->components[i].h);
        max_v = std::max(max_v, f->components[i].v);
    }
    d->max_h = static_cast<uint8_t>(max_h);
    d->max_v = static_cast<uint8_t>(max_v);
    JPEG_decoder_geometry_set(d, f);

    // One state per frame component, in frame order.
    f->states = d->states;
    f->scan_component_count = nf;
    f->scan_component_count_copy = nf;
    int32_t result = 0;
    for (int i = 0; i < nf && result == 0; ++i) {
        JpegComponent& c = d->states[i];
        c = JpegComponent{};
        c.frame_index = i;
        c.h = f->components[i].h;
        c.v = f->components[i].v;
        c.quant_index = f->components[i].tq;
        result = JPEG_decoder_component_setup(d, f, &c, JPEG_PROCESS_PROGRESSIVE);
        if (result == 0) result = JPEG_decoder_quant_table_get(d, c.quant_index, c.transform_kind, &c.quant);
    }
    if (result != 0 || static_cast<uint32_t>(nf) > d->coef_count) {
        JPEG_decoder_states_free(d, f);
        return result;
    }
    JPEG_decoder_packed_factors_set(d, d->states, nf, false);

    // A frame the caller refuses (one narrower than its page, say) is not output, as in the
    // sequential process: the caller recorded why.
    if (row_cb && row_cb(JPEG_CODE_FRAME, d->user, d, f) != 0) {
        JPEG_decoder_states_free(d, f);
        return 0;
    }
    if (row_cb && row_cb(JPEG_CODE_START, d->user, d, f) != 0) {
        row_cb(JPEG_CODE_FINISHED, d->user, d, f);
        JPEG_decoder_states_free(d, f);
        return 0;
    }

    int32_t active = 0;
    int64_t left = 0, top = 0, width = 0, height = 0;
    ORr_load_rect_get(&left, &top, &width, &height, &active);
    const int64_t band_h = static_cast<int64_t>(d->out_block) * max_v;
    const int64_t mcu_w = static_cast<int64_t>(d->out_block) * max_h * (d->raw_mode ? 2 : 1);
    alignas(32) int32_t blk[64] = {};
    bool clean = true;  // blk holds zeros (the vector transform leaves it so)
    JpegInverseFn inverses[JPEG_MAX_COMPONENTS] = {};
    bool leaves_clean[JPEG_MAX_COMPONENTS] = {};
    for (int i = 0; i < nf; ++i) {
        leaves_clean[i] = d->states[i].inverse == DCT_inverse_8x8_vector;
        inverses[i] = leaves_clean[i] ? DCT_inverse_8x8_vector_target() : d->states[i].inverse;
    }
    int64_t band = 0;
    for (int64_t row = 0; row < d->out_height && (!active || row < top + height); row += band_h, ++band) {
        const bool band_visible = !active || (row < top + height && row + band_h > top);
        for (int i = 0; i < nf; ++i) {
            d->states[i].write = d->states[i].current;
            d->coef[i].row_offset = static_cast<int32_t>(d->states[i].v * band);
            d->coef[i].column_offset = 0;
        }
        for (int64_t x = 0; x < d->out_width; x += mcu_w) {
            const bool visible = band_visible && (!active || (x < left + width && x + mcu_w > left));
            for (int i = 0; i < nf; ++i) {
                JpegComponent& c = d->states[i];
                JpegCoefficientBuffer& b = d->coef[i];
                if (visible) {
                    for (int vi = 0; vi < c.v; ++vi)
                        for (int hi = 0; hi < c.h; ++hi) {
                            const int32_t br = b.row_offset + vi, bc = b.column_offset + hi;
                            if (br >= b.blocks_down || bc >= b.blocks_across) continue;
                            const int16_t* src =
                                b.coefficients + (static_cast<int64_t>(br) * b.blocks_across + bc) * 64;
                            // Only the coefficients that are not zero, into a cleared block (the
                            // vector transform leaves it cleared).
                            if (!clean) std::memset(blk, 0, sizeof(blk));
                            for (uint64_t m = nonzero_mask(src); m; m &= m - 1) {
                                const int32_t k = __builtin_ctzll(m);
                                blk[JPEG_zigzag[k]] = JPEG_dequantize(src[k], c.quant[k]);
                            }
                            inverses[i](blk, c.write + vi * c.block_row_step + hi * c.block_column_step,
                                        static_cast<int32_t>(c.stride));
                            clean = leaves_clean[i];
                        }
                }
                c.write += c.mcu_step;
                b.column_offset += c.h;
            }
        }
        f->band_row = static_cast<int32_t>(row);
        if (band_visible && row_cb) {
            result = row_cb(JPEG_CODE_BAND, d->user, d, f);
            if (result != 0) break;
        }
    }
    if (row_cb) row_cb(JPEG_CODE_FINISHED, d->user, d, f);
    JPEG_decoder_states_free(d, f);
    return result;
}
