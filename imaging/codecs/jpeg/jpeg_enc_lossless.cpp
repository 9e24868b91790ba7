// Lossless frames (SOF3): one scan of predicted samples whose differences are Huffman coded with
// tables optimised for the image, so the image is read twice.
#include <cstring>
#include <vector>

#include "jpeg_enc_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

int32_t JPEG_encoder_lossless_encode(JpegEncoder* e, JpegEncFrame* f, JpegEncRowCallback row_cb) {
    const KR_memm_tag tag = f->tag;
    const int32_t n = f->component_count;
    const int32_t width = f->samples_per_line, height = f->lines, precision = f->precision;
    // An option outside 0 to 7 becomes predictor 5, while 0 is kept so that the next test can
    // refuse it.
    const int32_t predictor = e->predictor >= 0 && e->predictor <= 7 ? e->predictor : 5;
    // Predictor 0 is for hierarchical mode only; three components are read as bytes; four are
    // not laid out at all. Each is refused rather than written in a form decoders reject.
    if (predictor == 0) return KR_FAIL_TEXT(KR_E_INVALID_IMAGE_CONTROL_OPTION_ID, 0, 1, "PREDICTOR");
    if (n == 4 || (n == 3 && precision != 8) || precision < 2)
        return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, n * precision, 1);
    f->scan_component_count = n;
    for (int k = 0; k < n; ++k) f->scan_components[k] = {f->components[k].id, k, 0};
    f->ss = predictor;
    f->se = f->ah = f->al = 0;
    f->rows_per_call = 1;
    const size_t row_bytes = static_cast<size_t>(width) * (precision == 8 ? n : 2);
    f->rows = static_cast<uint8_t**>(KR_MEMM_ALLOC(tag, sizeof(uint8_t*)));
    if (!f->rows) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, 8);
    f->rows[0] = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, row_bytes));
    if (!f->rows[0]) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(row_bytes));
    std::memset(f->rows[0], 0, row_bytes);
    // Component k owns entries 2k and 2k + 1; cur picks the current line of the two, cur ^ 1 the
    // line above.
    std::vector<std::vector<uint16_t>> rows(2 * static_cast<size_t>(n),
                                            std::vector<uint16_t>(static_cast<size_t>(width)));
    std::vector<JpegHuffmanStats> stats(static_cast<size_t>(n));
    std::memset(stats.data(), 0, sizeof(JpegHuffmanStats) * stats.size());

    IOb_buffer iob{};
    BitWriter w{&iob};
    int32_t r = 0;
    for (int pass = 0; pass < 2 && r == 0; ++pass) {
        if (pass == 1) {
            // Tables, one DHT segment each, then the scan header.
            for (int k = 0; k < n && r == 0; ++k) {
                JpegSegment* s = nullptr;
                r = JPEG_encoder_dht_build(e, &stats[static_cast<size_t>(k)], k, &s);
                if (r == 0) r = JPEG_encoder_marker_hook(e, s);
                if (r == 0) r = JPEG_encoder_segment_write(e, s);
                if (s) JPEG_segment_delete(e->tag, &s);
            }
            JpegSegment* sos = nullptr;
            if (r == 0) r = JPEG_encoder_sos_build(e, f, false, &sos);
            if (r == 0) {
                sos->data[3 + 2 * n] = 0;
                // In a lossless scan header this byte, elsewhere the start of the spectral band,
                // carries the predictor number. It is set before the hook sees the segment.
                sos->data[1 + 2 * n] = static_cast<uint8_t>(predictor);
                sos->data[2 + 2 * n] = 0;
                for (int k = 0; k < n; ++k) sos->data[2 + 2 * k] = static_cast<uint8_t>(k * 16);
                r = JPEG_encoder_marker_hook(e, sos);
                if (r == 0) r = JPEG_encoder_segment_write(e, sos);
            }
            if (sos) JPEG_segment_delete(e->tag, &sos);
            if (r == 0) r = IOb_init(e->stream, tag, &iob, 30720, IOB_MODE_WRITE);
            if (r != 0) break;
        }
        int cur = 0;
        // The first sample of the image is predicted from half the range, 128 at 8 bits, stored
        // where the line above would be. Each pass sets it again because the previous one may have
        // overwritten this row.
        for (int k = 0; k < n; ++k) rows[2 * k + 1][0] = static_cast<uint16_t>(1u << (precision - 1));
        for (int32_t y = 0; y < height && r == 0; ++y) {
            f->first_row = y;
            if ((r = row_cb(JPEG_ENC_CODE_ROWS, e->user, e, f)) != 0) break;
            const uint8_t* in = f->rows[0];
            for (int k = 0; k < n; ++k) {
                uint16_t* row = rows[2 * k + cur].data();
                for (int32_t x = 0; x < width; ++x) {
                    if (precision == 8) {
                        row[x] = in[static_cast<size_t>(x) * n + k];
                    } else {
                        uint16_t v;
                        std::memcpy(&v, in + 2 * static_cast<size_t>(x), 2);
                        row[x] = v;
                    }
                }
            }
            for (int32_t x = 0; x < width; ++x)
                for (int k = 0; k < n; ++k) {
                    const uint16_t* row = rows[2 * k + cur].data();
                    const uint16_t* above = rows[2 * k + (cur ^ 1)].data();
                    int32_t pred;
                    if (y == 0)
                        pred = x == 0 ? above[0] : row[x - 1];
                    else if (x == 0)
                        pred = above[0];
                    else
                        pred = JPEG_lossless_predict(predictor, row[x - 1], above[x], above[x - 1]);
                    // Differences wrap modulo 65536: a sample of 65535 predicted as 0 gives -1,
                    // which is category 1 and not 16.
                    const auto diff = static_cast<int16_t>(static_cast<uint16_t>(row[x] - pred));
                    const int32_t s = diff == -32768 ? 16 : category(diff);
                    if (pass == 0) {
                        ++stats[static_cast<size_t>(k)].freq[s];
                    } else {
                        const JpegHuffmanCode& c = e->dc_codes[k][s];
                        w.put(c.code, c.length);
                        // A negative difference is sent less one, in its category's low bits: -3
                        // has category 2 and goes out as 00, +3 as 11. Category 16 stands for
                        // -32768 alone, so no bits follow it.
                        if (s > 0 && s < 16) w.put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), s);
                    }
                }
            cur ^= 1;
        }
        if (pass == 1) {
            // The writer still holds staged bytes and a partial byte, so it is flushed before the
            // block buffer. This also runs after a callback failure, so that the buffer is closed,
            // and that earlier error is kept.
            w.flush();
            const bool written = IOb_flush(&iob, nullptr, nullptr) == 1;
            IOb_done(&iob);
            if ((w.failed || !written) && r == 0) r = KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, w.failed, 0);
        }
    }
    return r;
}
