// Sequential DCT scans (SOF0, SOF1): one band of MCU rows at a time into the components' band
// buffers, handed to the row callback.
#include <algorithm>
#include <cstring>

#include "io/io_context.h"
#include "jpeg_bits.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/settings.h"

namespace {

void predictors_reset(void* user) {
    auto* f = static_cast<JpegFrame*>(user);
    for (int i = 0; i < f->scan_component_count; ++i) f->states[i].dc_predictor = 0;
}

struct load_rect {
    int32_t active = 0;
    int64_t left = 0, top = 0, width = 0, height = 0;
};

// With small steps (every |q| at most kSmallStep) a coefficient from the lookup (at most 10 extra
// bits: |value| <= 1023) times its step stays below JPEG_COEF_LIMIT, so its product needs neither
// 64 bits nor the clamp; JPEG_dequantize would give the same value.
constexpr int32_t kSmallStep = 16384;
static_assert(int64_t{1023} * kSmallStep <= JPEG_COEF_LIMIT);

bool steps_small(const int32_t* q) {
    for (int k = 0; k < 64; ++k)
        if (q[k] > kSmallStep || q[k] < -kSmallStep) return false;
    return true;
}

template <bool kSmallSteps>
inline int32_t lookup_dequantize(int32_t value, int32_t step) {
    if constexpr (kSmallSteps)
        return value * step;
    else
        return JPEG_dequantize(value, step);
}

// One block's coefficients, dequantized, into blk (cleared by the caller). After a fill the
// register holds at least 57 bits unless the data ran out (then it reads zeros, as the bit reader
// always does), so the DC difference (at most 16 + 15 bits) and each AC coefficient (the same)
// need one fill check before them. AC symbols come two a lookup where both codes with their extra
// bits lie in the next 11 bits, with the same order, checks and bits consumed as one at a time. The
// register is copied into locals so that it stays in machine registers; the copy goes back to the
// reader before anything out of line uses it. Out of line, the block loop keeps its registers
// free of the scan loop's values.
// Steps are small or not as kSmallSteps says.
template <bool kSmallSteps>
[[gnu::noinline]] void block_decode(JpegBitReader& r, JpegComponent& c, int32_t* blk) {
    const int32_t* q = c.quant;
    uint64_t reg = r.reg;
    int32_t bits = r.bits;
    auto to_reader = [&] {
        r.reg = reg;
        r.bits = bits;
    };
    auto from_reader = [&] {
        reg = r.reg;
        bits = r.bits;
    };
    auto fill = [&] {
        if (r.stop) return;
        if (bits >= 0 && JPEG_bits_fill_fast(reg, bits, r.buffer)) return;
        to_reader();
        JPEG_bits_fill_careful(r);
        from_reader();
    };
    if (bits < 31) fill();
    int32_t diff;
    if (const uint32_t e = c.dc_table->fast[reg >> 53]; e & 0xFF) {
        // Code and extra bits in one step; the same result as below.
        reg <<= e & 0xFF;
        bits -= static_cast<int32_t>(e & 0xFF);
        diff = static_cast<int16_t>(e >> 16);
    } else {
        to_reader();
        const int32_t s = JPEG_bits_decode(r, c.dc_table) & 15;
        diff = JPEG_bits_receive_extend(r, s);
        from_reader();
    }
    c.dc_predictor = static_cast<int16_t>(c.dc_predictor + diff);
    blk[0] = JPEG_dequantize(c.dc_predictor, q[0]);
    const JpegHuffmanTable* ac = c.ac_table;
    int32_t k = 1;
    for (;;) {
        if (bits < 31) fill();
        const uint64_t e = ac->pair[reg >> 53];
        if (e & 0xFF) {
            k += static_cast<int32_t>((e >> 8) & 0x7F);
            if (k >= 63) {
                // The block ends with the first symbol: the second is not its own.
                const auto used = static_cast<int32_t>((e >> 32) & 0xFF);
                reg <<= used;
                bits -= used;
                if (k == 63)
                    blk[JPEG_zigzag[63]] = lookup_dequantize<kSmallSteps>(static_cast<int16_t>(e >> 16), q[63]);
                else if (!(e & JPEG_FAST_END_OF_BLOCK))
                    r.damaged = 1;  // coefficients past the end
                break;
            }
            reg <<= e & 0xFF;
            bits -= static_cast<int32_t>(e & 0xFF);
            blk[JPEG_zigzag[k]] = lookup_dequantize<kSmallSteps>(static_cast<int16_t>(e >> 16), q[k]);
            // The second symbol (without one: the same coefficient again).
            k += static_cast<int32_t>((e >> 40) & 0x7F);
            if (k >= 64) {
                // The end of the block, or coefficients past it.
                if (!(e & uint64_t{JPEG_FAST_END_OF_BLOCK} << 32)) r.damaged = 1;
                break;
            }
            blk[JPEG_zigzag[k]] = lookup_dequantize<kSmallSteps>(static_cast<int16_t>(e >> 48), q[k]);
            if (++k >= 64) break;
            continue;
        }
        // Codes longer than the lookup, or with extra bits beyond it.
        to_reader();
        const int32_t rs = JPEG_bits_decode(r, ac);
        // Without extra bits (size 0) the symbol is a run of zeros.
        const int32_t value = rs == 0 ? 0 : JPEG_bits_receive_extend(r, rs & 15);
        from_reader();
        if (rs == 0) break;
        k += rs >> 4;
        if (k >= 64) {
            r.damaged = 1;
            break;
        }
        blk[JPEG_zigzag[k]] = JPEG_dequantize(value, q[k]);
        if (++k >= 64) break;
    }
    to_reader();
}

using block_decode_fn = void (*)(JpegBitReader&, JpegComponent&, int32_t*);

block_decode_fn block_decoder(const JpegComponent& c) {
    return steps_small(c.quant) ? block_decode<true> : block_decode<false>;
}

}  // namespace

int32_t JPEG_decoder_sequential_scan(JpegDecoder* d, JpegFrame* f, int32_t restart, int32_t max_h, int32_t max_v,
                                     JpegRowCallback row_cb) {
    IOb_scope scope(d->stream, d->tag, 30720, IOB_MODE_READ);
    if (scope.status() != 0) return 0;
    JpegBitReader r{};
    JPEG_bits_start(r, scope.get(), predictors_reset, f);

    load_rect rect;
    ORr_load_rect_get(&rect.left, &rect.top, &rect.width, &rect.height, &rect.active);
    const int32_t ns = f->scan_component_count;
    // A scan of some of the components is one of several: the scans after it must still be read,
    // so it is decoded whole.
    if (ns < f->component_count) rect.active = 0;
    const int64_t out_h = d->out_height, out_w = d->out_width;
    const int64_t band_h = static_cast<int64_t>(d->out_block) * max_v;
    const int64_t mcu_w = static_cast<int64_t>(d->out_block) * max_h * (d->raw_mode ? 2 : 1);

    bool exhausted = false;
    int32_t counter = 0;
    int32_t result = 0;
    alignas(32) int32_t blk[64] = {};
    bool clean = true;  // blk holds zeros (the vector transform leaves it so)
    // row: the first output row of the band being decoded.
    const auto check_exhausted = [&](int64_t row) {
        if (r.bits < 0 && !exhausted) {
            exhausted = true;
            JPEG_decoder_data_short(d, row, "Can't read pixel data.");
        }
    };
    if (ns == 1 && f->component_count > 1) {
        // A scan of one component of several codes that component's own blocks one at a time,
        // row after row: ceil(ceil(X * H / Hmax) / 8) blocks a row, however its factors compare
        // with the other components'. Each block row is one band; its band row is the
        // component's own row (in output samples) where the band starts. Restart intervals
        // count blocks.
        JpegComponent& c = f->states[0];
        const block_decode_fn decode_block = block_decoder(c);
        const bool leaves_clean = c.inverse == DCT_inverse_8x8_vector;
        const JpegInverseFn inverse = leaves_clean ? DCT_inverse_8x8_vector_target() : c.inverse;
        const JpegFrameComponent& fc = f->components[c.frame_index];
        const auto ceil_div = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
        const int64_t across = ceil_div(ceil_div(int64_t{f->samples_per_line} * fc.h, max_h), 8);
        const int64_t down = ceil_div(ceil_div(int64_t{f->lines} * fc.v, max_v), 8);
        const int64_t row_bytes = int64_t{c.stride} * (f->precision == 12 ? 2 : 1);
        for (int64_t br = 0; br < down; ++br) {
            if (restart > 0) exhausted = false;
            c.write = c.current;
            for (int64_t bc = 0; bc < across; ++bc) {
                JPEG_bits_restart(r, restart, &counter, predictors_reset, f);
                if (!clean) std::memset(blk, 0, sizeof(blk));
                if (!exhausted) decode_block(r, c, blk);
                // Blocks past the band buffer (only with contradictory headers) keep the bit
                // stream in step and are dropped.
                const bool fits = (bc + 1) * c.block_column_step <= row_bytes;
                if (fits) inverse(blk, c.write, static_cast<int32_t>(c.stride));
                clean = fits && leaves_clean;
                c.write += c.block_column_step;
                check_exhausted(br * c.block_size * max_v / std::max(fc.v, 1));
            }
            f->band_row = static_cast<int32_t>(br * c.block_size);
            if (row_cb) {
                result = row_cb(JPEG_CODE_BAND, d->user, d, f);
                if (result != 0) break;
            }
        }
    }
    block_decode_fn decoders[JPEG_MAX_COMPONENTS] = {};
    JpegInverseFn inverses[JPEG_MAX_COMPONENTS] = {};
    bool leaves_clean[JPEG_MAX_COMPONENTS] = {};
    for (int i = 0; i < ns; ++i) {
        decoders[i] = block_decoder(f->states[i]);
        leaves_clean[i] = f->states[i].inverse == DCT_inverse_8x8_vector;
        inverses[i] = leaves_clean[i] ? DCT_inverse_8x8_vector_target() : f->states[i].inverse;
    }
    for (int64_t row = 0;
         (ns > 1 || f->component_count == 1) && row < out_h && (!rect.active || row < rect.top + rect.height);
         row += band_h) {
        if (restart > 0) exhausted = false;
        for (int i = 0; i < ns; ++i) f->states[i].write = f->states[i].current;
        const bool band_visible = !rect.active || (row < rect.top + rect.height && row + band_h > rect.top);
        for (int64_t x = 0; x < out_w; x += mcu_w) {
            const bool visible =
                band_visible && (!rect.active || (x < rect.left + rect.width && x + mcu_w > rect.left));
            JPEG_bits_restart(r, restart, &counter, predictors_reset, f);
            for (int ci = 0; ci < ns; ++ci) {
                JpegComponent& c = f->states[ci];
                for (int vi = 0; vi < c.v; ++vi) {
                    for (int hi = 0; hi < c.h; ++hi) {
                        if (!clean) std::memset(blk, 0, sizeof(blk));
                        if (!exhausted) decoders[ci](r, c, blk);
                        if (visible)
                            inverses[ci](blk, c.write + vi * c.block_row_step + hi * c.block_column_step,
                                         static_cast<int32_t>(c.stride));
                        clean = visible && leaves_clean[ci];
                    }
                }
                c.write += c.mcu_step;
            }
            check_exhausted(row);
        }
        f->band_row = static_cast<int32_t>(row);
        if (band_visible && row_cb) {
            result = row_cb(JPEG_CODE_BAND, d->user, d, f);
            if (result != 0) break;
        }
    }
    scope.done();
    JPEG_bits_damage_report(r);
    if (rect.active) IO_seek(d->stream, -2, 2);
    return result;
}
