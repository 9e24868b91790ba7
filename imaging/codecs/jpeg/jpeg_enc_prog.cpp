// Progressive DCT frames: the whole image transformed and quantized into a coefficient store, then
// the scans of the script, each with Huffman tables optimised for it alone (spectral selection and
// successive approximation as in T.81 G.1.2).
#include <algorithm>
#include <cstring>
#include <vector>

#include "jpeg_enc_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// One scan of the script, copied straight from its bytes, so field order and width are the stored
// format. A component of 0 means all of them and 1 to 3 a single one; high is one less than the
// scan header's Ah, with 7 for a first scan.
struct ScanRecord {
    int64_t ss, se, high, al, component;
};

ScanRecord record_get(const uint8_t* script, int32_t i) {
    ScanRecord r;
    std::memcpy(&r, script + static_cast<size_t>(i) * JPG_SCAN_RECORD_SIZE, sizeof r);
    return r;
}

struct Store {
    int16_t* blocks[JPEG_MAX_COMPONENTS];
    int32_t bw[JPEG_MAX_COMPONENTS], bh[JPEG_MAX_COMPONENTS];
};

// Where the symbols of a scan go: counted (statistics pass) or coded.
struct Sink {
    BitWriter* w = nullptr;  // null: count only
    // Entries 0 to 3 count DC symbols by table; entry 4 counts the AC symbols, for which one table
    // is enough because an AC scan has a single component.
    JpegHuffmanStats* stats = nullptr;
    const JpegHuffmanCode* dc[JPEG_MAX_COMPONENTS] = {};
    const JpegHuffmanCode* ac = nullptr;
    void dc_symbol(int32_t k, int32_t s) {
        if (w)
            w->put(dc[k][s].code, dc[k][s].length);
        else
            ++stats[k].freq[s];
    }
    void ac_symbol(int32_t s) {
        if (w)
            w->put(ac[s].code, ac[s].length);
        else
            ++stats[4].freq[s];
    }
    // Raw bits do not affect the Huffman tables, so the statistics pass drops them.
    void bits(uint32_t v, int32_t n) {
        if (w) w->put(v, n);
    }
};

// Lives across the blocks of a scan, since a run of ended blocks is written only when a later
// symbol, the length limit or the end of the scan forces it out.
struct AcState {
    int32_t eobrun = 0;
    std::vector<uint8_t> pending;  // correction bits buffered with the run
    void flush_run(Sink& sink) {
        if (eobrun > 0) {
            // The symbol gives the power of two and the extra bits the rest: a run of 5 has n = 2,
            // so symbol 0x20 is followed by 01, the low two bits of 5. A run of 1 has no extra
            // bits.
            const int32_t n = category(eobrun) - 1;
            sink.ac_symbol(n * 16);
            sink.bits(static_cast<uint32_t>(eobrun), n);
            eobrun = 0;
        }
        for (uint8_t b : pending) sink.bits(b, 1);
        pending.clear();
    }
};

// AC values are shifted by magnitude, rounding toward zero: -5 with al = 1 gives -2, where a plain
// shift gives -3. Refinement depends on this, as it sends magnitude bits and the sign only once.
int32_t point(int32_t v, int32_t al) { return v < 0 ? -((-v) >> al) : v >> al; }

// Codes one block in one of four ways: DC or AC, first scan or refinement. The predictor and st
// carry over from block to block, so blocks must come in scan order.
void code_block(const int16_t* blk, int32_t k, const ScanRecord& rec, int32_t ah, Sink& sink, AcState& st,
                int16_t* predictor) {
    const auto ss = static_cast<int32_t>(rec.ss), se = static_cast<int32_t>(rec.se), al = static_cast<int32_t>(rec.al);
    if (ss == 0) {
        if (ah == 0) {
            const int32_t v = blk[0] >> al;  // arithmetic shift
            const auto diff = static_cast<int16_t>(v - predictor[k]);
            predictor[k] = static_cast<int16_t>(v);
            const int32_t s = category(diff);
            sink.dc_symbol(k, s);
            if (s) sink.bits(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), s);
        } else {
            // The next bit of the two's complement value, without a Huffman code. For -5 a first
            // scan with al = 1 sent -3; this bit is 1, and -3 * 2 + 1 is -5 again.
            sink.bits(static_cast<uint32_t>(blk[0] >> al) & 1, 1);
        }
        return;
    }
    if (ah == 0) {
        int32_t r = 0;
        for (int z = ss; z <= se; ++z) {
            const int32_t v = point(blk[JPEG_zigzag[z]], al);
            if (v == 0) {
                ++r;
                continue;
            }
            st.flush_run(sink);
            // A symbol has room for a run of 15 zeros at most. With 35 zeros before a value of
            // category 2, two 0xF0 symbols go out and then 0x32.
            while (r >= 16) {
                sink.ac_symbol(0xF0);
                r -= 16;
            }
            const int32_t s = category(v);
            sink.ac_symbol(r * 16 + s);
            sink.bits(static_cast<uint32_t>(v < 0 ? v - 1 : v), s);
            r = 0;
        }
        // Zeros at the end of the band add this block to the run. If the last coefficient was
        // coded, the decoder knows the block is complete and no end is signalled. 32767 is the
        // longest run a symbol can express.
        if (r > 0 && ++st.eobrun == 32767) st.flush_run(sink);
        return;
    }
    // Position of the last coefficient that becomes non-zero in this scan, or -1. Beyond it no
    // 0xF0 symbols are needed, because the end of block covers the remaining zeros.
    int32_t eob = -1;
    for (int z = ss; z <= se; ++z)
        if (std::abs(point(blk[JPEG_zigzag[z]], al)) == 1) eob = z;
    int32_t r = 0;
    // Correction bits of this block wait here and not in st.pending, because they must follow this
    // block's next symbol, while the pending ones belong to the run of earlier blocks.
    std::vector<uint8_t> corrections;
    for (int z = ss; z <= se; ++z) {
        const int32_t v = point(blk[JPEG_zigzag[z]], al);
        if (v == 0) {
            ++r;
            continue;
        }
        while (r >= 16 && z <= eob) {
            st.flush_run(sink);
            sink.ac_symbol(0xF0);
            r -= 16;
            for (uint8_t b : corrections) sink.bits(b, 1);
            corrections.clear();
        }
        const int32_t m = std::abs(v);
        if (m > 1) {
            // This coefficient was already non-zero in an earlier scan, so it gets only its next
            // magnitude bit and is not counted in the zero run.
            corrections.push_back(static_cast<uint8_t>(m & 1));
            continue;
        }
        st.flush_run(sink);
        sink.ac_symbol(r * 16 + 1);
        sink.bits(v > 0 ? 1 : 0, 1);
        for (uint8_t b : corrections) sink.bits(b, 1);
        corrections.clear();
        r = 0;
    }
    if (r > 0 || !corrections.empty()) {
        ++st.eobrun;
        st.pending.insert(st.pending.end(), corrections.begin(), corrections.end());
        if (st.eobrun == 32767) st.flush_run(sink);
    }
}

}  // namespace

int32_t JPEG_scan_script_check(const uint8_t* records, int32_t count) {
    if (!records || count <= 0) return 0;
    // The al last sent for each coefficient of three components; 8 marks one not sent yet, since a
    // real al is at most 7.
    int32_t state[3][64];
    for (auto& c : state)
        for (int32_t& v : c) v = 8;
    for (int32_t i = 0; i < count; ++i) {
        const ScanRecord r = record_get(records, i);
        if (r.ss < 0 || r.se < 0 || r.ss > 63 || r.se > 63 || r.ss > r.se || r.high < 0 || r.high > 7 || r.al < 0 ||
            r.al > r.high || (r.ss == 0 && r.se != 0))
            return 0;
        if (r.component < 0 || r.component > 3) return 0;
        // An AC scan over several components is not a valid progressive scan.
        if (r.component == 0 && r.ss > 0) return 0;
        for (int c = 0; c < 3; ++c) {
            if (r.component != 0 && r.component != c + 1) continue;
            for (int64_t k = r.ss; k <= r.se; ++k) {
                int32_t& s = state[c][k];
                // A first scan must have high = 7, a later one must continue where the last
                // stopped: after al = 1 only high = 0 is accepted. After al = 0 it would have to
                // be -1, which was refused above, so the coefficient is finished.
                if (s == 8 ? r.high != 7 : r.high != s - 1) return 0;
                s = static_cast<int32_t>(r.al);
            }
        }
    }
    return 1;
}

// Takes the image from row_cb once and replays the stored coefficients for each scan, twice over:
// to count symbols, then to code them with the tables just written. The script's records are used
// without checks here, so they must already satisfy JPEG_scan_script_check.
int32_t JPEG_encoder_progressive_encode(JpegEncoder* e, JpegEncFrame* f, JpegEncRowCallback row_cb) {
    const KR_memm_tag tag = f->tag;
    int32_t r = JPEG_encoder_dqt_write(e);
    if (r != 0) return r;
    f->scan_component_count = f->component_count;
    for (int k = 0; k < f->component_count; ++k) f->scan_components[k] = {f->components[k].id, k, k};
    Prep p{};
    if ((r = JPEG_enc_prep_setup(e, f, p)) != 0) return r;
    Store store{};
    const int32_t mcu_rows = (p.height + 8 * p.vmax - 1) / (8 * p.vmax);
    for (int k = 0; k < p.count; ++k) {
        // The store is padded to whole MCUs, and bw is also the row stride when blocks are looked
        // up later.
        store.bw[k] = p.comps[k].h * p.mcus;
        store.bh[k] = p.comps[k].v * mcu_rows;
        const size_t bytes = static_cast<size_t>(store.bw[k]) * store.bh[k] * 128;
        store.blocks[k] = static_cast<int16_t*>(KR_MEMM_ALLOC(tag, bytes));
        if (!store.blocks[k]) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(bytes));
    }
    // Collect every block, transformed and quantized.
    for (int32_t row = 0; row < mcu_rows; ++row) {
        f->first_row = row * 8 * p.vmax;
        if ((r = row_cb(JPEG_ENC_CODE_ROWS, e->user, e, f)) != 0) return r;
        JPEG_enc_rows_prepare(p, f, f->first_row);
        for (int32_t m = 0; m < p.mcus; ++m)
            for (int k = 0; k < p.count; ++k) {
                const EncComponent& c = p.comps[k];
                for (int v = 0; v < c.v; ++v)
                    for (int h = 0; h < c.h; ++h) {
                        int16_t coef[64];
                        JPEG_enc_block_transform(c, p.precision, m * c.h + h, v, coef);
                        const int32_t by = row * c.v + v, bx = m * c.h + h;
                        JPEG_enc_quantize(c.quant, coef,
                                          store.blocks[k] + (static_cast<size_t>(by) * store.bw[k] + bx) * 64);
                    }
            }
    }
    for (int32_t i = 0; i < e->scan_count && r == 0; ++i) {
        const ScanRecord rec = record_get(e->scan_script, i);
        if (rec.component > f->component_count) continue;
        const int32_t ah = static_cast<int32_t>((rec.high + 1) % 8);
        const bool single = rec.component >= 1 || f->component_count == 1;
        const int32_t first = rec.component >= 1 ? static_cast<int32_t>(rec.component) - 1 : 0;
        const int32_t ns = single ? 1 : f->component_count;
        // The blocks of the scan, as (component, block index) pairs in coding order.
        std::vector<std::pair<int32_t, int32_t>> order;
        if (single) {
            const EncComponent& c = p.comps[first];
            // A scan of one component covers only the blocks its own samples reach, not the MCU
            // padding. With width 100 and h = hmax = 2 that is 13 blocks across, while bw is even
            // and so at least 14.
            const int32_t across = ((p.width * c.h + p.hmax - 1) / p.hmax + 7) / 8;
            const int32_t down = ((p.height * c.v + p.vmax - 1) / p.vmax + 7) / 8;
            for (int32_t y = 0; y < down; ++y)
                for (int32_t x = 0; x < across; ++x) order.emplace_back(first, y * store.bw[first] + x);
        } else {
            for (int32_t row = 0; row < mcu_rows; ++row)
                for (int32_t m = 0; m < p.mcus; ++m)
                    for (int k = 0; k < ns; ++k)
                        for (int v = 0; v < p.comps[k].v; ++v)
                            for (int h = 0; h < p.comps[k].h; ++h)
                                order.emplace_back(k, (row * p.comps[k].v + v) * store.bw[k] + m * p.comps[k].h + h);
        }
        // Statistics pass.
        std::vector<JpegHuffmanStats> stats(8);
        std::memset(stats.data(), 0, sizeof(JpegHuffmanStats) * 8);
        {
            Sink sink;
            sink.stats = stats.data();
            AcState st;
            int16_t pred[JPEG_MAX_COMPONENTS] = {};
            for (const auto& [k, b] : order)
                code_block(store.blocks[k] + static_cast<size_t>(b) * 64, single ? 0 : k, rec, ah, sink, st, pred);
            st.flush_run(sink);
        }
        // Tables of the scan, each in a segment of its own.
        std::vector<int32_t> tables;
        // An interleaved DC refinement gets no table because its output is raw bits. The value 16
        // names AC table 0: class 1 in the high four bits, number 0 in the low.
        if (rec.ss == 0 && (single || ah == 0)) {
            for (int k = 0; k < ns; ++k) tables.push_back(k);
        } else if (rec.ss > 0) {
            tables.push_back(16);
        }
        for (int32_t t : tables) {
            JpegSegment* s = nullptr;
            r = JPEG_encoder_dht_build(e, t >= 16 ? &stats[4] : &stats[t], t, &s);
            if (r == 0) r = JPEG_encoder_marker_hook(e, s);
            if (r == 0) r = JPEG_encoder_segment_write(e, s);
            if (s) JPEG_segment_delete(e->tag, &s);
            if (r != 0) return r;
        }
        // Scan header.
        JpegSegment* sos = nullptr;
        if ((r = JPEG_segment_create(e->tag, &sos)) != 0) return r;
        sos->marker = JPEG_MARKER_SOS;
        sos->length = 2 * ns + 4;
        sos->data = static_cast<uint8_t*>(KR_MEMM_ALLOC(e->tag, static_cast<size_t>(sos->length)));
        if (!sos->data) {
            JPEG_segment_delete(e->tag, &sos);
            return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, 2 * ns + 4);
        }
        sos->data[0] = static_cast<uint8_t>(ns);
        for (int k = 0; k < ns; ++k) {
            const int32_t fc = single ? first : k;
            const int32_t t = single ? 0 : k;
            sos->data[1 + 2 * k] = static_cast<uint8_t>(f->components[fc].id);
            sos->data[2 + 2 * k] = static_cast<uint8_t>(t * 16 + t);
        }
        sos->data[1 + 2 * ns] = static_cast<uint8_t>(rec.ss);
        sos->data[2 + 2 * ns] = static_cast<uint8_t>(rec.se);
        sos->data[3 + 2 * ns] = static_cast<uint8_t>(ah * 16 + rec.al);
        r = JPEG_encoder_marker_hook(e, sos);
        if (r == 0) r = JPEG_encoder_segment_write(e, sos);
        JPEG_segment_delete(e->tag, &sos);
        if (r != 0) return r;
        // Coding pass.
        IOb_buffer iob;
        if ((r = IOb_init(e->stream, tag, &iob, 30720, IOB_MODE_WRITE)) != 0) return r;
        BitWriter w{&iob};
        Sink sink;
        sink.w = &w;
        for (int k = 0; k < ns; ++k) sink.dc[k] = e->dc_codes[k];
        sink.ac = e->ac_codes[0];
        // Run state and predictors start afresh, as in the statistics pass, so that the same
        // symbols arise as were counted.
        AcState st;
        int16_t pred[JPEG_MAX_COMPONENTS] = {};
        for (const auto& [k, b] : order)
            code_block(store.blocks[k] + static_cast<size_t>(b) * 64, single ? 0 : k, rec, ah, sink, st, pred);
        // The last run is still held back and must reach the writer before its final byte is
        // padded.
        st.flush_run(sink);
        w.flush();
        const bool written = IOb_flush(&iob, nullptr, nullptr) == 1;
        IOb_done(&iob);
        if (w.failed || !written) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, w.failed, 0);
    }
    return r;
}
