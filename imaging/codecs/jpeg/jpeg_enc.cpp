// The JPEG encoder object: creation and deletion, segments and the marker hook, the quantization
// tables, the frame and scan headers, and the encode driver.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "jpeg_encoder.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// Base quantization tables in natural order. The chrominance table's row-0 column-4 entry is 66.
const uint8_t kLumaBase[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChromaBase[64] = {17, 18, 24, 47, 66, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                                 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Luminance and chrominance sampling factors of the decimation types 0..11.
const uint8_t kLayouts[12][4] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}, {2, 2, 2, 1}, {4, 2, 1, 1},
                                 {2, 4, 1, 1}, {4, 1, 1, 1}, {1, 4, 1, 1}, {4, 1, 2, 1}, {1, 4, 1, 2}, {4, 4, 2, 2}};

int32_t word_write(IO_context* io, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return IO_write(io, b, 2);
}

int32_t segment_make(JpegEncoder* e, uint16_t marker, int32_t length, JpegSegment** out) {
    JpegSegment* s = nullptr;
    if (const int32_t r = JPEG_segment_create(e->tag, &s); r != 0) return r;
    s->marker = marker;
    s->length = length;
    s->data = static_cast<uint8_t*>(KR_MEMM_ALLOC(e->tag, static_cast<size_t>(length)));
    if (!s->data) {
        JPEG_segment_delete(e->tag, &s);
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, length);
    }
    *out = s;
    return 0;
}

// Passes a segment through the marker hook, writes it and frees it.
int32_t segment_emit(JpegEncoder* e, JpegSegment* s) {
    int32_t r = JPEG_encoder_marker_hook(e, s);
    if (r == 0) r = JPEG_encoder_segment_write(e, s);
    JPEG_segment_delete(e->tag, &s);
    return r;
}

// Offers a numeric frame field to the metadata callback under the encoder's caller; an integer
// answer replaces it.
void JPEG_encoder_item_offer(JpegEncoder* e, const char* name, int32_t id, int32_t type, uint32_t* field) {
    const uint8_t b = static_cast<uint8_t>(*field);
    const uint16_t w = static_cast<uint16_t>(*field);
    void* value = nullptr;
    int32_t answered = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(e->stream, e->tag, "JFIF", name, id, 2,
                                  type == METAD_UINT8 ? static_cast<const void*>(&b) : &w, type, 1, 0, &value,
                                  &answered, &count, &size, &answer);
    if (answer && value && count >= 1) {
        const int32_t n = metad_value_size(answered);
        if ((answered == METAD_UINT8 || answered == METAD_INT8) && size >= 1) {
            *field = *static_cast<const uint8_t*>(value);
        } else if ((answered == METAD_UINT16 || answered == METAD_INT16) && size >= 2) {
            uint16_t x;
            std::memcpy(&x, value, 2);
            *field = x;
        } else if ((answered == METAD_UINT32 || answered == METAD_INT32) && n == 4 && size >= 4) {
            std::memcpy(field, value, 4);
        }
    }
    if (value) KR_MEMM_FREE(e->tag, value);
}

}  // namespace

void JPEG_encoder_quant_tables_scale(int32_t quality, uint8_t luma[64], uint8_t chroma[64]) {
    uint32_t q = static_cast<uint32_t>(quality);
    if (q == 0) q = 1;
    if (q > 100) q = 100;
    const double s = q < 75 ? 25.0 - (24.45766 / std::log(75.0)) * std::log(static_cast<double>(q))
                            : 0.54234 - (static_cast<double>(q) - 75.0) * 0.5340066666666667 / 25.0;
    for (int k = 0; k < 64; ++k) {
        const int n = JPEG_zigzag[k];
        for (int t = 0; t < 2; ++t) {
            const double e = (t == 0 ? kLumaBase : kChromaBase)[n];
            auto v = static_cast<int64_t>(e * s);
            if (v <= 0) v = 1;
            if (v > 255) v = 255;
            (t == 0 ? luma : chroma)[k] = static_cast<uint8_t>(v);
        }
    }
}

int32_t JPEG_encoder_create_ex(JpegEncoder** out, IO_context* stream, void* user, JpegEncMarkerCallback marker_cb,
                               const JfifControlBlock* controls) {
    if (!out) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* e = static_cast<JpegEncoder*>(KR_MEMM_ALLOC(tag, sizeof(JpegEncoder)));
    *out = e;
    if (!e) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, sizeof(JpegEncoder));
    std::memset(e, 0, sizeof *e);
    e->tag = tag;
    e->stream = stream;
    e->user = user;
    e->marker_cb = marker_cb;
    if (stream) IO_byte_order_set(stream, IO_BYTE_ORDER_MM);
    JfifControlBlock defaults;
    JPG_controls_default_set(&defaults);
    const JfifControlBlock& c = controls ? *controls : defaults;
    if (c.scan_info_count > JPG_SCAN_INFO_CAPACITY / JPG_SCAN_RECORD_SIZE)
        return KR_FAIL_TEXT(KR_E_INVALID_IMAGE_CONTROL_OPTION_ID, c.scan_info_count, 12, "SCAN_INFO_COUNT");
    e->scan_count = static_cast<int32_t>(c.scan_info_count);
    if (e->scan_count > 0) {
        const size_t bytes = static_cast<size_t>(e->scan_count) * JPG_SCAN_RECORD_SIZE;
        e->scan_script = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, bytes));
        if (!e->scan_script) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(bytes));
        if (c.scan_info)
            std::memcpy(e->scan_script, c.scan_info, bytes);
        else
            std::memset(e->scan_script, 0, bytes);
    }
    e->quality = c.quality;
    e->save_type = c.save_type;
    e->entropy_optimize = c.entropy_optimize;
    e->decimation_type = static_cast<int16_t>(c.decimation_type);
    e->predictor = c.predictor;
    e->coefficient_mode = c.load_save_dct;
    e->caller_id = c.caller_id;
    if (!stream) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    if (const int32_t n = word_write(stream, JPEG_MARKER_SOI); n < 2) return KR_FAIL(KR_E_CANT_WRITE_HEADER, n, 0);
    return 0;
}

int32_t JPEG_encoder_create(JpegEncoder** out, IO_context* stream, void* user, JpegEncMarkerCallback marker_cb) {
    return JPEG_encoder_create_ex(out, stream, user, marker_cb, nullptr);
}

int32_t JPEG_encoder_delete(JpegEncoder** encoder) {
    if (!encoder || !*encoder) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    JpegEncoder* e = *encoder;
    if (e->stream) {
        if (const int32_t n = word_write(e->stream, JPEG_MARKER_EOI); n < 2) KR_ERR(KR_E_CANT_WRITE_HEADER, n, 0);
    }
    // Every block of the encoder, the object included, lives under its tag.
    KR_memm_free_all(e->tag, __FILE__, __LINE__);
    *encoder = nullptr;
    return 0;
}

int32_t JPEG_encoder_segment_write(JpegEncoder* e, const JpegSegment* s) {
    if (!e || !s) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    if (const int32_t n = word_write(e->stream, s->marker); n < 2) return KR_FAIL(KR_E_CANT_WRITE_HEADER, n, 0);
    if (s->length <= 0 || !s->data)
        return KR_FAIL_TEXT(KR_E_CANT_WRITE_HEADER, s->length, 0, "JPEG encoder: Invalid marker segment size");
    // The length word counts itself; a body that would wrap it is refused rather than written.
    if (s->length > 65533)
        return KR_FAIL_TEXT(KR_E_CANT_WRITE_HEADER, s->length, 0, "JPEG encoder: Invalid marker segment size");
    int32_t n = word_write(e->stream, static_cast<uint16_t>(s->length + 2));
    n += IO_write(e->stream, s->data, s->length);
    if (n < s->length + 2) return KR_FAIL(KR_E_CANT_WRITE_HEADER, n, 0);
    return 0;
}

int32_t JPEG_encoder_marker_hook(JpegEncoder* e, const JpegSegment* s) {
    if (!e || !e->marker_cb) return 0;
    for (;;) {
        uint16_t marker = 0;
        uint8_t* payload = nullptr;
        int32_t length = 0;
        if (const int32_t r = e->marker_cb(e->user, s->marker, s->data, s->length, e, &marker, &payload, &length);
            r != 0)
            return r;
        if (marker == 0 || !payload) return 0;
        if (length == 0) {
            KR_MEMM_FREE(e->tag, payload);
            continue;
        }
        JpegSegment seg{marker, -1, length, payload};
        const int32_t r = JPEG_encoder_segment_write(e, &seg);
        KR_MEMM_FREE(e->tag, payload);
        if (r != 0) return r;
    }
}

// DQT: both tables, 8-bit entries, for every precision.
int32_t JPEG_encoder_dqt_write(JpegEncoder* e) {
    uint8_t tables[2][64];
    JPEG_encoder_quant_tables_scale(e->quality, tables[0], tables[1]);
    for (int t = 0; t < 2; ++t) {
        // The application may replace a table (zigzag order) through the save-tag callback, then
        // through the metadata callback.
        if (IO_tag_get_exists(e->stream)) {
            int32_t type = 13;
            IO_tag_get(e->stream, static_cast<uint32_t>(208 + t), &type, tables[t], 64);
        }
        void* value = nullptr;
        int32_t type = 0, count = 0, answer = 0;
        uint32_t size = 0;
        ORr_IO_metad_item_convert_set(e->stream, e->tag, "JFIF", "QuantizationTable", t, 2, tables[t], METAD_UINT8, 64,
                                      0, &value, &type, &count, &size, &answer);
        if (answer && value) {
            const uint32_t n = std::min({size, 64u, static_cast<uint32_t>(std::max(count, 0))});
            std::memcpy(tables[t], value, n);
        }
        if (value) KR_MEMM_FREE(e->tag, value);
    }
    JpegSegment* s = nullptr;
    if (const int32_t r = segment_make(e, JPEG_MARKER_DQT, 130, &s); r != 0) return r;
    for (int t = 0; t < 2; ++t) {
        if (!e->quant[t]) {
            e->quant[t] = static_cast<int32_t*>(KR_MEMM_ALLOC(e->tag, 64 * sizeof(int32_t)));
            if (!e->quant[t]) {
                JPEG_segment_delete(e->tag, &s);
                return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, 256);
            }
        }
        s->data[65 * t] = static_cast<uint8_t>(t);
        for (int k = 0; k < 64; ++k) {
            // A divisor of 0 from a callback would divide by zero: 1 keeps the coefficient.
            const uint8_t v = tables[t][k] ? tables[t][k] : 1;
            s->data[65 * t + 1 + k] = v;
            e->quant[t][JPEG_zigzag[k]] = v;
        }
    }
    e->quant_count = 2;
    return segment_emit(e, s);
}

// The frame header: components from the image information and the decimation type.
static int32_t frame_header_build(JpegEncoder* e, JpegEncFrame* f, JpegSegment** out) {
    const JpegEncImageInfo& im = f->image;
    int32_t first = 0;
    const auto note = [&first](int32_t r) {
        if (first == 0) first = r;
    };
    if (im.channels == 1) {
        f->grey = 1;
    } else if (im.channels == 3 || im.channels == 4) {
        f->grey = 0;
    } else {
        return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, im.channels * im.depth, 0);
    }
    int32_t p = im.depth;
    const bool lossless = e->save_type == JPEG_SAVE_LOSSLESS;
    if (e->caller_id == 48) p = p <= 8 ? 8 : (!lossless && p <= 12) ? 12 : p <= 16 ? 16 : p;
    if (p <= 0 || (p > 12 && !lossless) || p > 16) return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, p, 0);
    f->precision = p;
    uint16_t marker;
    if (lossless) {
        marker = JPEG_MARKER_SOF3;
    } else if (e->save_type == JPEG_SAVE_PROGRESSIVE) {
        marker = JPEG_MARKER_SOF2;
        if (p != 8 && p != 12) note(KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, p, 1));
        if (!JPEG_scan_script_check(e->scan_script, e->scan_count))
            note(KR_FAIL(KR_E_INVALID_IMAGE_CONTROL_OPTION_ID, e->scan_count, 12));
    } else {
        marker = p == 8 ? JPEG_MARKER_SOF0 : JPEG_MARKER_SOF1;
        if (p != 8 && p != 12) note(KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, p, 2));
    }
    // Coefficient mode: each coefficient comes as two bytes, so the frame is half as wide as the
    // rows. Lossless frames carry samples whatever the mode.
    const bool coefficients = e->coefficient_mode != 0 && !lossless;
    if (coefficients && p != 8) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, p, 3);
    int32_t lines = im.height, samples = coefficients ? (im.width + 1) / 2 : im.width;
    if (coefficients && lines > 0 && samples > 0) {
        // The application may give the frame's own size (the rows cover whole MCUs); it can only
        // shrink what the rows hold.
        uint32_t v = static_cast<uint32_t>(std::min(lines, 65535));
        JPEG_encoder_item_offer(e, "Lines", 213, METAD_UINT16, &v);
        if (v >= 1 && v < static_cast<uint32_t>(lines)) lines = static_cast<int32_t>(v);
        v = static_cast<uint32_t>(std::min(samples, 65535));
        JPEG_encoder_item_offer(e, "SamplesPerLine", 214, METAD_UINT16, &v);
        if (v >= 1 && v < static_cast<uint32_t>(samples)) samples = static_cast<int32_t>(v);
    }
    if (lines > 65535 || lines <= 0)
        return KR_FAIL_TEXT(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, lines, 0,
                            "Image is too big to be saved in this format. Image height exceeds 65535.");
    if (samples > 65535 || samples <= 0)
        return KR_FAIL_TEXT(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, samples, 0,
                            "Image is too big to be saved in this format. Image width exceeds 65535.");
    if (first != 0) return first;
    // Four components at 12 bits have no sample preparation that writes them correctly.
    if (im.channels == 4 && p == 12 && !lossless) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, p, 4);
    // Progressive coding of four components has no scan layout that other decoders share.
    if (im.channels == 4 && marker == JPEG_MARKER_SOF2) return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, 32, 2);
    // Layout 11 (4x4 luminance, 2x2 chrominance) needs 24 blocks per MCU, more than the ten an
    // interleaved scan may hold: no decoder reads such a frame, so it is refused.
    if (im.channels == 3 && e->decimation_type == 11 && !lossless)
        return KR_FAIL_TEXT(KR_E_INVALID_IMAGE_CONTROL_OPTION_ID, e->decimation_type, 0, "DECIMATION_TYPE");
    f->lines = lines;
    f->samples_per_line = samples;
    f->component_count = im.channels;
    const bool layout = e->decimation_type >= 0 && e->decimation_type <= 11 && !lossless;
    const uint8_t* l = kLayouts[layout ? e->decimation_type : 0];
    static const int32_t kTables4[4] = {0, 1, 1, 0};
    for (int i = 0; i < im.channels; ++i) {
        JpegFrameComponent& c = f->components[i];
        c.id = i + 1;
        c.h = c.v = 1;
        c.tq = lossless ? 0 : im.channels == 4 ? kTables4[i] : i == 0 ? 0 : 1;
        if (im.channels == 3) {
            c.h = i == 0 ? l[0] : l[2];
            c.v = i == 0 ? l[1] : l[3];
        }
    }
    if (coefficients) {
        // The sampling factors of the coefficients' source may be given per component; they are
        // taken only when together they form a layout the sample preparation writes.
        JpegFrameComponent given[JPEG_MAX_COMPONENTS];
        int32_t hmax = 1, vmax = 1, blocks = 0;
        for (int i = 0; i < im.channels; ++i) {
            given[i] = f->components[i];
            uint32_t hv = static_cast<uint32_t>(given[i].h * 16 + given[i].v);
            JPEG_encoder_item_offer(e, "MCU_HV", i, METAD_UINT8, &hv);
            given[i].h = static_cast<int32_t>(hv >> 4);
            given[i].v = static_cast<int32_t>(hv & 15);
            hmax = std::max(hmax, given[i].h);
            vmax = std::max(vmax, given[i].v);
            blocks += given[i].h * given[i].v;
        }
        const auto power = [](int32_t x) { return x == 1 || x == 2 || x == 4; };
        bool fits = im.channels == 1 || blocks <= 10;
        for (int i = 0; i < im.channels; ++i)
            fits = fits && power(given[i].h) && power(given[i].v) && hmax % given[i].h == 0 && vmax % given[i].v == 0;
        if (!fits) return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, hmax, vmax, "JPEG sampling factors form no layout");
        for (int i = 0; i < im.channels; ++i) f->components[i] = given[i];
    }
    JpegSegment* s = nullptr;
    if (const int32_t r = segment_make(e, marker, 6 + 3 * f->component_count, &s); r != 0) return r;
    uint8_t* d = s->data;
    d[0] = static_cast<uint8_t>(p);
    d[1] = static_cast<uint8_t>(f->lines >> 8);
    d[2] = static_cast<uint8_t>(f->lines);
    d[3] = static_cast<uint8_t>(f->samples_per_line >> 8);
    d[4] = static_cast<uint8_t>(f->samples_per_line);
    d[5] = static_cast<uint8_t>(f->component_count);
    for (int i = 0; i < f->component_count; ++i) {
        d[6 + 3 * i] = static_cast<uint8_t>(f->components[i].id);
        d[7 + 3 * i] = static_cast<uint8_t>(f->components[i].h * 16 + f->components[i].v);
        d[8 + 3 * i] = static_cast<uint8_t>(f->components[i].tq);
    }
    *out = s;
    return 0;
}

int32_t JPEG_encoder_encode(JpegEncoder* e, JpegEncRowCallback row_cb) {
    if (!e || !row_cb) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    const KR_memm_tag ftag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* f = static_cast<JpegEncFrame*>(KR_MEMM_ALLOC(ftag, sizeof(JpegEncFrame)));
    if (!f) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, ftag, sizeof(JpegEncFrame));
    std::memset(f, 0, sizeof *f);
    f->tag = ftag;
    int32_t r = row_cb(JPEG_ENC_CODE_INFO, e->user, e, f);
    f->cmyk = f->image.cmyk;
    // Only the sequential coder emits restart markers: a DRI segment in a progressive or lossless
    // frame would make decoders look for markers that never come.
    const bool sequential = e->save_type != JPEG_SAVE_LOSSLESS && e->save_type != JPEG_SAVE_PROGRESSIVE;
    if (r == 0 && e->restart_interval != 0 && sequential) {
        JpegSegment* s = nullptr;
        r = segment_make(e, JPEG_MARKER_DRI, 2, &s);
        if (r == 0) {
            s->data[0] = static_cast<uint8_t>(e->restart_interval >> 8);
            s->data[1] = static_cast<uint8_t>(e->restart_interval);
            r = segment_emit(e, s);
        }
    }
    JpegSegment* sof = nullptr;
    if (r == 0) r = frame_header_build(e, f, &sof);
    if (r == 0) r = JPEG_encoder_marker_hook(e, sof);
    if (r == 0) r = JPEG_encoder_segment_write(e, sof);
    if (r == 0) {
        switch (sof->marker) {
            case JPEG_MARKER_SOF0:
            case JPEG_MARKER_SOF1: r = JPEG_encoder_sequential_encode(e, f, row_cb); break;
            case JPEG_MARKER_SOF2: r = JPEG_encoder_progressive_encode(e, f, row_cb); break;
            case JPEG_MARKER_SOF3: r = JPEG_encoder_lossless_encode(e, f, row_cb); break;
            default: r = KR_FAIL_TEXT(KR_E_NOT_IMPLEMENTED, sof->marker, 0, "Not implemented"); break;
        }
    }
    if (sof) JPEG_segment_delete(e->tag, &sof);
    KR_memm_free_all(ftag, __FILE__, __LINE__);
    return r;
}

// The save-tag callback may override the header of a sequential scan: 228 the component count,
// 229 + k the selector and 232 + k the table byte (DC x 16 + AC) of scan component k, 235 and 236
// the spectral selection, 237 Ah x 16 + Al. The scan is the frame's only one and is coded as the
// header says, so an override is taken only when the header still describes decodable data: every
// frame component once, tables the coder builds, the whole spectrum with no approximation.
static int32_t scan_header_overrides(JpegEncoder* e, JpegEncFrame* f, bool optimised) {
    IO_context* io = e->stream;
    if (!IO_tag_get_exists(io)) return 0;
    uint8_t v = 0;
    int32_t n = f->scan_component_count;
    if (IO_tag_byte_get(io, 228, &v)) n = v;
    JpegScanComponent sc[JPEG_MAX_COMPONENTS] = {};
    for (int k = 0; k < JPEG_MAX_COMPONENTS; ++k) sc[k] = f->scan_components[k];
    for (int k = 0; k < 3 && k < n && k < JPEG_MAX_COMPONENTS; ++k) {
        if (IO_tag_byte_get(io, static_cast<uint32_t>(229 + k), &v)) sc[k].selector = v;
        if (IO_tag_byte_get(io, static_cast<uint32_t>(232 + k), &v)) {
            sc[k].td = v >> 4;
            sc[k].ta = v & 15;
        }
    }
    int32_t ss = 0, se = 63, ahal = 0;
    if (IO_tag_byte_get(io, 235, &v)) ss = v;
    if (IO_tag_byte_get(io, 236, &v)) se = v;
    if (IO_tag_byte_get(io, 237, &v)) ahal = v;
    constexpr const char* kText = "JPEG scan header override does not describe the frame";
    if (n != f->component_count) return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 228, n, kText);
    if (ss != 0 || se != 63 || ahal != 0)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 235, ss << 16 | se << 8 | ahal, kText);
    // Standard tables exist for destinations 0 and 1 (0 only in a grey frame); optimised ones are
    // built for whichever destinations the scan names.
    const int32_t last_table = optimised ? 3 : f->grey ? 0 : 1;
    uint32_t seen = 0;
    for (int k = 0; k < n; ++k) {
        bool known = false;
        for (int i = 0; i < f->component_count; ++i) known |= f->components[i].id == sc[k].selector;
        const uint32_t bit = 1u << (sc[k].selector & 31);
        if (!known || (seen & bit)) return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 229 + k, sc[k].selector, kText);
        seen |= bit;
        if (sc[k].td > last_table || sc[k].ta > last_table)
            return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 232 + k, sc[k].td * 16 + sc[k].ta, kText);
    }
    for (int k = 0; k < n; ++k) f->scan_components[k] = sc[k];
    return 0;
}

// The scan header of a sequential or lossless scan over all frame components.
int32_t JPEG_encoder_sos_build(JpegEncoder* e, JpegEncFrame* f, bool optimised, JpegSegment** out) {
    const int32_t n = f->component_count;
    f->scan_component_count = n;
    for (int k = 0; k < n; ++k) {
        JpegScanComponent& c = f->scan_components[k];
        c.selector = f->components[k].id;
        if (optimised) {
            c.td = c.ta = k;
        } else if (n == 4) {
            c.td = c.ta = (k == 1 || k == 2) ? 1 : 0;
        } else {
            c.td = c.ta = k == 0 ? 0 : 1;
        }
    }
    f->ss = 0;
    f->se = 63;
    f->ah = f->al = 0;
    if (e->save_type != JPEG_SAVE_LOSSLESS) {
        if (const int32_t r = scan_header_overrides(e, f, optimised); r != 0) return r;
    }
    JpegSegment* s = nullptr;
    if (const int32_t r = segment_make(e, JPEG_MARKER_SOS, 2 * n + 4, &s); r != 0) return r;
    s->data[0] = static_cast<uint8_t>(n);
    for (int k = 0; k < n; ++k) {
        s->data[1 + 2 * k] = static_cast<uint8_t>(f->scan_components[k].selector);
        s->data[2 + 2 * k] = static_cast<uint8_t>(f->scan_components[k].td * 16 + f->scan_components[k].ta);
    }
    s->data[1 + 2 * n] = static_cast<uint8_t>(f->ss);
    s->data[2 + 2 * n] = static_cast<uint8_t>(f->se);
    s->data[3 + 2 * n] = static_cast<uint8_t>(f->ah * 16 + f->al);
    *out = s;
    return 0;
}
