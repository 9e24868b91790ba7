// Progressive DCT scans (SOF2) into the whole-image coefficient buffers, and the output pass that
// dequantizes, transforms and delivers the image after the last scan.
#include <algorithm>
#include <cstring>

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

void dc_first(JpegBitReader& r, JpegComponent& c, int16_t* blk, int32_t al) {
    std::memset(blk, 0, 64 * sizeof(int16_t));
    const int32_t s = JPEG_bits_decode(r, c.dc_table) & 15;
    const int32_t diff = JPEG_bits_receive_extend(r, s);
    c.dc_predictor = wrap16(c.dc_predictor + diff * (1 << al));
    blk[0] = c.dc_predictor;
}

void dc_refine(JpegBitReader& r, int16_t* blk, int32_t al) {
    if (JPEG_bits_get(r, 1)) blk[0] = wrap16(blk[0] + (1 << al));
}

void ac_first(JpegBitReader& r, const JpegComponent& c, int16_t* blk, prog_state& st, int32_t ss, int32_t se,
              int32_t al) {
    if (st.eobrun > 0) {
        --st.eobrun;
        return;
    }
    for (int32_t k = ss; k <= se; ++k) {
        const int32_t rs = JPEG_bits_decode(r, c.ac_table);
        const int32_t run = rs >> 4, s = rs & 15;
        if (s) {
            k += run;
            const int32_t v = JPEG_bits_receive_extend(r, s);
            if (k <= se && k < 64) blk[JPEG_zigzag[k]] = wrap16(v * (1 << al));
        } else if (run == 15) {
            k += 15;
        } else {
            st.eobrun = 1 << run;
            if (run) st.eobrun += JPEG_bits_get(r, run);
            --st.eobrun;
            break;
        }
    }
}

inline void refine_bit(JpegBitReader& r, int16_t* coef, int32_t p) {
    if (JPEG_bits_get(r, 1)) *coef = wrap16(*coef >= 0 ? *coef + p : *coef - p);
}

void ac_refine(JpegBitReader& r, const JpegComponent& c, int16_t* blk, prog_state& st, int32_t ss, int32_t se,
               int32_t al) {
    const int32_t p = 1 << al;
    int32_t k = ss;
    if (st.eobrun == 0) {
        for (; k <= se; ++k) {
            const int32_t rs = JPEG_bits_decode(r, c.ac_table);
            int32_t run = rs >> 4;
            const int32_t s = rs & 15;
            int32_t value = 0;
            if (s) {
                value = JPEG_bits_get(r, 1) ? p : -p;
            } else if (run != 15) {
                st.eobrun = 1 << run;
                if (run) st.eobrun += JPEG_bits_get(r, run);
                break;
            }
            while (k <= se) {
                int16_t* coef = &blk[JPEG_zigzag[k]];
                if (*coef != 0) {
                    refine_bit(r, coef, p);
                } else {
                    if (--run < 0) break;
                }
                ++k;
            }
            if (value && k <= se) blk[JPEG_zigzag[k]] = wrap16(value);
        }
    }
    if (st.eobrun > 0) {
        for (; k <= se; ++k) {
            int16_t* coef = &blk[JPEG_zigzag[k]];
            if (*coef != 0) refine_bit(r, coef, p);
        }
        --st.eobrun;
    }
}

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

    const int32_t ss = f->ss, se = f->se, ah = f->ah, al = f->al;
    const int64_t step_y = 8 * static_cast<int64_t>(max_v), step_x = 8 * static_cast<int64_t>(max_h);
    int32_t counter = 0;
    bool early = false;
    alignas(32) int16_t scratch[64];
    auto decode_block = [&](JpegComponent& c, JpegCoefficientBuffer& b, int64_t br, int64_t bc) {
        // Blocks outside the buffer (only with contradictory headers) are decoded into scratch so
        // that the bit stream stays in step.
        int16_t* blk =
            (br < b.blocks_down && bc < b.blocks_across) ? b.coefficients + (br * b.blocks_across + bc) * 64 : scratch;
        if (ss == 0) {
            if (ah == 0)
                dc_first(r, c, blk, al);
            else
                dc_refine(r, blk, al);
        } else if (ah == 0) {
            ac_first(r, c, blk, st, ss, se, al);
        } else {
            ac_refine(r, c, blk, st, ss, se, al);
        }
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
                JPEG_bits_restart(r, restart, &counter, prog_reset, &st);
                decode_block(f->states[0], *bufs[0], br, bc);
            }
            early = r.bits < 0;
        }
    }
    for (int64_t row = 0; ns > 1 && row < f->lines; row += step_y) {
        for (int i = 0; i < ns; ++i) {
            bufs[i]->column_offset = 0;
            bufs[i]->row_offset = static_cast<int32_t>(f->states[i].v * (row / step_y));
        }
        for (int64_t x = 0; x < f->samples_per_line; x += step_x) {
            JPEG_bits_restart(r, restart, &counter, prog_reset, &st);
            for (int i = 0; i < ns; ++i) {
                JpegComponent& c = f->states[i];
                JpegCoefficientBuffer& b = *bufs[i];
                for (int vi = 0; vi < c.v; ++vi)
                    for (int hi = 0; hi < c.h; ++hi) decode_block(c, b, b.row_offset + vi, b.column_offset + hi);
                b.column_offset += c.h;
            }
        }
        if (r.bits < 0) {
            early = true;
            break;
        }
    }
    if (r.bits >= 0) IOb_seek64(scope.get(), -static_cast<int64_t>(r.bits / 8), 1);
    scope.done();
    if (early) KR_WARN(KR_E_CANT_READ_PIXEL_DATA, 0, 0, "Can't read pixel data");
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
    alignas(32) int32_t blk[64];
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
                            for (int k = 0; k < 64; ++k)
                                blk[JPEG_zigzag[k]] = JPEG_dequantize(src[JPEG_zigzag[k]], c.quant[k]);
                            c.inverse(blk, c.write + vi * c.block_row_step + hi * c.block_column_step,
                                      static_cast<int32_t>(c.stride));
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
