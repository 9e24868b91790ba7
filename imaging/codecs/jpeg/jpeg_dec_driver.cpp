// The decode driver: frame and scan set-up, output geometry and scaling, component band buffers,
// quantization table preparation and the dispatch to the scan decoders.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "io/io_context.h"
#include "jpeg_codec.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/settings.h"

namespace {

constexpr const char* kNoFrame = "Valid JPEG frame header is not present";

// Rounds up: ceil_div(100, 16) = 115 / 16 = 7. b must not be zero, and the 64-bit operands keep
// size-times-factor products from wrapping before the division.
inline uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// A cleared block under the decoder's tag: large ones come from the system already zeroed, so that
// clearing them costs nothing up front.
void* alloc_zeroed(JpegDecoder* d, uint64_t bytes) {
    // An empty request still asks for one byte, so a null result can be read as failure alone.
    void* p = std::calloc(bytes ? bytes : 1, 1);
    // The block has to be registered under d->tag because it is later released through
    // KR_MEMM_FREE with that tag. If registration fails it goes straight back to the system and
    // the caller sees a failed allocation.
    if (p && !KR_memm_associate(d->tag, p, bytes)) {
        std::free(p);
        return nullptr;
    }
    return p;
}

// Geometry and component set-up both ask this, and they must get the same answer: out_width,
// out_block and the components' block sizes are derived from one scale, and a mismatch would break
// the band layout.
bool scaling_applies(const JpegDecoder* d, const JpegFrame* f, int32_t process) {
    return (process == JPEG_PROCESS_SEQUENTIAL || process == JPEG_PROCESS_PROGRESSIVE) &&
           (d->caller_id == JPG_CALLER_JFIF || d->caller_id == JPG_CALLER_EXIF_JPEG) && f->precision == 8 &&
           !d->raw_mode;
}

// Frame fields given by a caller in external-header mode pass the checks of a stored frame header.
int32_t external_frame_check(JpegDecoder* d, JpegFrame* f) {
    // The size checks come before the fields are packed: a line count above 65535 would lose its
    // high bits in the two header bytes and pass as a smaller picture.
    if (f->component_count <= 0 || f->precision <= 0 || f->samples_per_line <= 0 || f->lines <= 0 || !f->components ||
        d->process == JPEG_PROCESS_NONE)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 0, 0, kNoFrame);
    if (f->component_count > JPEG_MAX_COMPONENTS || f->lines > 65535 || f->samples_per_line > 65535 ||
        f->precision > 16)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, f->component_count, f->precision, kNoFrame);
    // Six fixed bytes followed by three per component, the payload layout of a stored frame
    // header. The component limit checked above is what bounds the writes.
    uint8_t buf[6 + 3 * JPEG_MAX_COMPONENTS];
    buf[0] = static_cast<uint8_t>(f->precision);
    // 16-bit values are stored high byte first: 600 lines is 0x0258, giving bytes 0x02 and 0x58.
    buf[1] = static_cast<uint8_t>(f->lines >> 8);
    buf[2] = static_cast<uint8_t>(f->lines);
    buf[3] = static_cast<uint8_t>(f->samples_per_line >> 8);
    buf[4] = static_cast<uint8_t>(f->samples_per_line);
    buf[5] = static_cast<uint8_t>(f->component_count);
    for (int i = 0; i < f->component_count; ++i) {
        const JpegFrameComponent& c = f->components[i];
        // Both sampling factors share one byte, so each has to fit in four bits; a factor of 17
        // would spill into its neighbour and be read back as something else.
        if (c.id < 0 || c.id > 255 || c.h < 0 || c.h > 15 || c.v < 0 || c.v > 15 || c.tq < 0 || c.tq > 255)
            return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, i, 0, kNoFrame);
        buf[6 + 3 * i] = static_cast<uint8_t>(c.id);
        buf[7 + 3 * i] = static_cast<uint8_t>(c.h << 4 | c.v);
        buf[8 + 3 * i] = static_cast<uint8_t>(c.tq);
    }
    JpegSegment s{JPEG_MARKER_SOF0, -1, 6 + 3 * f->component_count, buf};
    // Parsing works on a copy, so the caller's frame stays as it was if the header is rejected.
    // The copy's components point at the decoder's own array, which means an accepted frame no
    // longer refers to the caller's component storage.
    JpegFrame copy = *f;
    copy.components = d->frame_components;
    const int32_t r = JPEG_decoder_sof_parse(d, &s, &copy);
    if (r != 0) return r;
    *f = copy;
    return 0;
}

// Packs the caller's scan fields into the byte layout of a stored scan header, so that
// JPEG_decoder_sos_parse serves both modes. buf must hold 4 + 2 * JPEG_MAX_COMPONENTS bytes and
// outlive the segment, which points into it without copying.
int32_t external_scan_segment(JpegDecoder* d, JpegFrame* f, JpegSegment* s, uint8_t* buf) {
    (void)d;
    const int32_t ns = f->scan_component_count;
    if (ns <= 0 || ns > JPEG_MAX_COMPONENTS || !f->scan_components)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 0, 0, kNoFrame);
    buf[0] = static_cast<uint8_t>(ns);
    for (int i = 0; i < ns; ++i) {
        const JpegScanComponent& c = f->scan_components[i];
        buf[1 + 2 * i] = static_cast<uint8_t>(c.selector);
        buf[2 + 2 * i] = static_cast<uint8_t>((c.td & 15) << 4 | (c.ta & 15));
    }
    // The spectral range and the approximation bits follow the component pairs. With three
    // components the pairs end at index 6, these bytes take 7, 8 and 9, and the length is 10.
    buf[1 + 2 * ns] = static_cast<uint8_t>(f->ss);
    buf[2 + 2 * ns] = static_cast<uint8_t>(f->se);
    buf[3 + 2 * ns] = static_cast<uint8_t>((f->ah & 15) << 4 | (f->al & 15));
    *s = JpegSegment{JPEG_MARKER_SOS, -1, 4 + 2 * ns, buf};
    return 0;
}

}  // namespace

// ---- geometry and components --------------------------------------------------------------------

void JPEG_decoder_geometry_set(JpegDecoder* d, const JpegFrame* f) {
    // Sets the output size and the edge of an output block. It has to run before
    // JPEG_decoder_component_setup, which sizes strides and bands from these values.
    const auto y = static_cast<uint32_t>(f->lines);
    const auto x = static_cast<uint32_t>(f->samples_per_line);
    if (scaling_applies(d, f, d->process)) {
        // A denominator of zero means unscaled.
        const uint32_t s = d->scale_denom ? d->scale_denom : 1;
        // Partial output rows and columns count as whole ones: 601 lines at 1/8 give (601 + 7) >>
        // 3 = 76, and at 1/2 they give (2404 + 7) >> 3 = 301.
        d->out_height = (y * 8 / s + 7) >> 3;
        d->out_width = (x * 8 / s + 7) >> 3;
        d->out_block = 8 / s;
    } else {
        d->out_height = y;
        d->out_width = x;
        d->out_block = 8;
    }
    if (d->raw_mode && d->process != JPEG_PROCESS_LOSSLESS) {
        // Coefficients are 16 bits wide, so in this mode out_width counts bytes, and both sizes
        // are rounded up to whole MCUs. For 100 x 50 samples with factors 2 x 2, mh is 32 and the
        // width becomes 32 * 7 = 224 bytes; mv is 16 and the height becomes 64.
        const uint32_t mh = 16u * d->max_h, mv = 8u * d->max_v;
        d->out_width = static_cast<uint32_t>(mh * ceil_div(2ull * x, mh));
        d->out_height = static_cast<uint32_t>(mv * ceil_div(d->out_height, mv));
    }
}

// Picks the inverse transform of one scan component, works out its strides and steps and allocates
// its two band buffers. JPEG_decoder_geometry_set must have run. Existing buffers are overwritten
// without being freed, so JPEG_decoder_states_free has to come between two set-ups of the same
// state.
int32_t JPEG_decoder_component_setup(JpegDecoder* d, const JpegFrame* f, JpegComponent* c, int32_t process) {
    const uint32_t max_h = d->max_h, max_v = d->max_v;
    const bool twelve = f->precision == 12 && process != JPEG_PROCESS_LOSSLESS;
    if (process != JPEG_PROCESS_SEQUENTIAL && process != JPEG_PROCESS_PROGRESSIVE && process != JPEG_PROCESS_LOSSLESS)
        return KR_FAIL(KR_E_NOT_IMPLEMENTED, process, 0);
    // The factors are divisors below, so zero has to be refused here; a factor above the maximum
    // would make k zero.
    if (c->h <= 0 || c->v <= 0 || static_cast<uint32_t>(c->h) > max_h || static_cast<uint32_t>(c->v) > max_v)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, c->h, c->v, "Unsupported JPEG sampling factors");

    if (scaling_applies(d, f, process)) {
        const uint32_t s = d->scale_denom ? d->scale_denom : 1;
        // A subsampled component can take part of the reduction from its sampling instead of its
        // transform. With 2 x 2 luma, 1 x 1 chroma and scale 1/2, luma gets k = 1 and 4 x 4
        // blocks, while chroma gets k = 2, keeps 8 x 8 blocks and ends up at luma's output
        // resolution.
        const uint32_t k = std::min(std::min(max_h / c->h, max_v / c->v), s);
        c->h_out = c->h * k;
        c->v_out = c->v * k;
        c->block_size = static_cast<int32_t>(k * 8 / s);
    } else {
        c->h_out = c->h;
        c->v_out = c->v;
        c->block_size = 8;
    }
    // Raw and 12-bit decodes are tested first because scaling is off for both: their block size is
    // 8, and the switch would otherwise give them the ordinary 8-bit transform.
    if (d->raw_mode) {
        c->inverse = DCT_coefficients_store;
        c->transform_kind = JPEG_TRANSFORM_STORE;
    } else if (twelve) {
        c->inverse = DCT_inverse_8x8_12;
        c->transform_kind = JPEG_TRANSFORM_8x8_12;
    } else {
        switch (c->block_size) {
            case 8:
                c->inverse = d->vector_paths ? DCT_inverse_8x8_vector : DCT_inverse_8x8;
                c->transform_kind = JPEG_TRANSFORM_8x8;
                break;
            case 4:
                c->inverse = DCT_inverse_4x4;
                c->transform_kind = JPEG_TRANSFORM_REDUCED;
                break;
            case 2:
                c->inverse = DCT_inverse_2x2;
                c->transform_kind = JPEG_TRANSFORM_REDUCED;
                break;
            default:
                c->inverse = DCT_inverse_1x1;
                c->transform_kind = JPEG_TRANSFORM_REDUCED;
                break;
        }
    }

    const uint64_t out_w = d->out_width, out_h = d->out_height;
    uint64_t bytes = 0;
    if (process == JPEG_PROCESS_LOSSLESS) {
        // Rows of the ring: wide enough for whole MCUs, and at least V + 1 rows so that the rows
        // of one MCU and the row above them never meet.
        const uint64_t mcus = ceil_div(static_cast<uint64_t>(f->samples_per_line), max_h);
        // Whole MCUs can be wider than the picture: 101 samples with both factors at 2 make 51
        // MCUs, so the row takes 102 samples rather than 101.
        const uint64_t w = std::max(ceil_div(out_w * c->h, max_h), mcus * c->h);
        c->stride = static_cast<uint32_t>(w);
        c->padded_rows = static_cast<int32_t>(ceil_div(out_h * c->v, max_v));
        c->ring_rows = std::max(c->h, c->v) + 1;
        c->block_size = 1;
        // Lossless samples take two bytes, so the steps here are in bytes while stride stays in
        // samples.
        c->block_column_step = 2;
        c->block_row_step = static_cast<int32_t>(w * 2);
        c->mcu_step = c->h * 2;
        bytes = static_cast<uint64_t>(c->ring_rows) * w * 2;
    } else {
        // The row is rounded up to whole groups of h_out blocks. At 100 samples, 4:2:0 and no
        // scaling, luma has w = 100 and unit = 16, giving stride 112; chroma has w = 50 and unit =
        // 8, giving 56.
        const uint64_t w = ceil_div(out_w * c->h_out, max_h);
        const uint64_t unit = 8ull * c->h_out;
        const uint64_t stride = unit * ceil_div(w, unit);
        const uint64_t rows_unit = 8ull * c->v_out;
        c->stride = static_cast<uint32_t>(stride);
        // This is the padded height of the component over the full picture; the buffer itself
        // holds one band of rows_unit rows. For 50 lines in 4:2:0, luma pads to 64 rows and chroma
        // to 32.
        c->padded_rows = static_cast<int32_t>(rows_unit * ceil_div(ceil_div(out_h * c->v_out, max_v), rows_unit));
        const int32_t sample = twelve ? 2 : 1;
        const int32_t raw = d->raw_mode ? 2 : 1;
        // The steps are in bytes: 12-bit samples double them through sample, stored coefficients
        // through raw. An 8 x 8 block therefore advances 8 bytes for ordinary output and 16 for
        // coefficients.
        c->block_column_step = c->block_size * sample * raw;
        c->block_row_step = static_cast<int32_t>(c->block_size * stride * sample);
        c->mcu_step = c->block_size * c->h * sample * raw;
        bytes = stride * rows_unit * sample + 8;
        // Every MCU of a band must land inside the buffer, whatever the header's factors.
        const uint64_t mcu_w = static_cast<uint64_t>(d->out_block) * max_h * raw;
        // For the 100-sample 4:2:0 picture this gives 7 MCUs of 16 columns. Luma then needs 7 * 16
        // = 112 bytes and chroma 7 * 8 = 56, which exactly fill their strides.
        const uint64_t mcus = ceil_div(out_w, mcu_w);
        const uint64_t extent = mcus * static_cast<uint64_t>(c->mcu_step);
        const uint64_t rows = static_cast<uint64_t>(c->block_size) * c->v;
        if (extent > stride * sample || rows > rows_unit || (d->raw_mode && c->block_size != 8))
            return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, c->h, c->v, "Unsupported JPEG sampling factors");
    }
    // The limit is applied while the size is still 64-bit, before anything is allocated.
    if (bytes > 0x7FFFFFFFull) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(bytes), d->tag);
    c->buffer_bytes = bytes;
    c->current = static_cast<uint8_t*>(alloc_zeroed(d, bytes));
    c->previous = static_cast<uint8_t*>(alloc_zeroed(d, bytes));
    // If just one of the two allocations succeeds, its pointer stays in the state, and
    // JPEG_decoder_decode releases it on the way out.
    if (!c->current || !c->previous) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(bytes), d->tag);
    c->dc_predictor = 0;
    c->write = c->current;
    return 0;
}

// Packs the output factors with the first component in the highest bits, so that a scan's sampling
// layout can be compared as one number. Factors 2x2, 1x1, 1x1 give packed_h 0x211 and packed_hv
// 0x221111. Without pairs, packed_hv keeps its earlier value.
void JPEG_decoder_packed_factors_set(JpegDecoder* d, const JpegComponent* states, int32_t count, bool pairs) {
    uint32_t h = 0, hv = 0;
    for (int i = 0; i < count; ++i) {
        h = h << 4 | (states[i].h_out & 15);
        hv = hv << 8 | (states[i].h_out & 15) << 4 | (states[i].v_out & 15);
    }
    d->packed_h = h;
    if (pairs) d->packed_hv = hv;
}

// Returns a pointer owned by the decoder. There is one prepared copy per index, so asking for
// another prepared kind rewrites the table behind pointers handed out earlier; the components of a
// scan that share an index must agree on the prepared kind.
int32_t JPEG_decoder_quant_table_get(JpegDecoder* d, int32_t index, int32_t kind, const int32_t** out) {
    if (index < 0 || index > 3 || !d->quant[index])
        return KR_FAIL(KR_E_INVALID_QUANTIZATION_TABLE_DESCRIPTOR, index, 0);
    if (kind == JPEG_TRANSFORM_REDUCED) {
        *out = d->quant[index];
        return 0;
    }
    // The transforms that need prepared tables get a prepared copy; the table as read stays for
    // the reduced transforms, which components of the same decode may use.
    if (d->prepared[index] != kind || !d->quant_prepared[index]) {
        if (!d->quant_prepared[index]) {
            d->quant_prepared[index] = static_cast<int32_t*>(KR_MEMM_ALLOC(d->tag, 64 * sizeof(int32_t)));
            if (!d->quant_prepared[index]) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 256, d->tag);
        }
        int32_t* t = d->quant_prepared[index];
        // Preparation changes the table in place, so it starts from the table as read; preparing
        // an already prepared copy would apply the factors twice.
        std::memcpy(t, d->quant[index], 64 * sizeof(int32_t));
        if (kind == JPEG_TRANSFORM_8x8)
            DCT_quant_table_prescale(t);
        else if (kind == JPEG_TRANSFORM_8x8_12)
            DCT_quant_table_prescale_12(t);
        else
            DCT_quant_table_unit(t);
        d->prepared[index] = kind;
    }
    *out = d->quant_prepared[index];
    return 0;
}

// Walks all the state slots rather than the scan's count, so it also cleans up after a set-up that
// stopped halfway. The pointers are cleared, which lets the progressive path call it before
// JPEG_decoder_decode calls it again.
void JPEG_decoder_states_free(JpegDecoder* d, JpegFrame* f) {
    for (int i = 0; i < JPEG_MAX_COMPONENTS; ++i) {
        JpegComponent& c = d->states[i];
        if (c.current) KR_MEMM_FREE(d->tag, c.current);
        if (c.previous) KR_MEMM_FREE(d->tag, c.previous);
        c.current = c.previous = c.write = nullptr;
    }
    if (f && f->states == d->states) f->scan_component_count_copy = 0;
}

// ---- coefficient buffers ------------------------------------------------------------------------

int32_t JPEG_decoder_coefficient_buffers_create(JpegDecoder* d, const JpegFrame* f) {
    // A set left by an earlier picture is released first, since d->coef is about to be replaced.
    JPEG_decoder_coefficient_buffers_free(d);
    // The maxima cover all the components of the frame, not those of one scan, because the buffers
    // collect coefficients across scans that may each carry different components.
    int32_t max_h = 1, max_v = 1;
    for (int i = 0; i < f->component_count; ++i) {
        max_h = std::max(max_h, f->components[i].h);
        max_v = std::max(max_v, f->components[i].v);
    }
    const uint64_t n = static_cast<uint64_t>(f->component_count);
    d->coef = static_cast<JpegCoefficientBuffer*>(KR_MEMM_ALLOC(d->tag, n * sizeof(JpegCoefficientBuffer)));
    if (!d->coef)
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(n * sizeof(JpegCoefficientBuffer)), d->tag);
    // Clearing the array and setting the count and ownership before the loop lets
    // JPEG_decoder_coefficient_buffers_free handle a set that was only partly allocated.
    std::memset(static_cast<void*>(d->coef), 0, n * sizeof(JpegCoefficientBuffer));
    d->coef_count = static_cast<uint32_t>(n);
    d->coef_owned = 1;
    for (uint64_t i = 0; i < n; ++i) {
        const JpegFrameComponent& fc = f->components[i];
        const uint64_t h = fc.h, v = fc.v;
        // Block counts are padded to whole MCUs. For 100 x 50 in 4:2:0, luma gets 2 * 7 = 14
        // across and 2 * 4 = 8 down, 112 blocks or 14336 bytes; chroma gets 7 by 4. The sampling
        // factors must be nonzero, as they divide here.
        const uint64_t across = h * ceil_div(ceil_div(static_cast<uint64_t>(f->samples_per_line) * h, max_h), 8 * h);
        const uint64_t down = v * ceil_div(ceil_div(static_cast<uint64_t>(f->lines) * v, max_v), 8 * v);
        const uint64_t count = across * down;
        // block_count is a signed 32-bit field, so larger counts are refused before the narrowing.
        if (count > 0x7FFFFFFFull) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(count), d->tag);
        const uint64_t bytes = count * 64 * sizeof(int16_t);
        JpegCoefficientBuffer& b = d->coef[i];
        b.coefficients = static_cast<int16_t*>(alloc_zeroed(d, bytes));
        if (!b.coefficients) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(bytes), d->tag);
        b.untouched = 1;
        b.block_count = static_cast<int32_t>(count);
        b.blocks_across = static_cast<int32_t>(across);
        b.blocks_down = static_cast<int32_t>(down);
    }
    return 0;
}

void JPEG_decoder_coefficient_buffers_free(JpegDecoder* d) {
    if (!d->coef) return;
    // A set the decoder does not own is just detached; its memory stays with its owner.
    if (d->coef_owned) {
        for (uint32_t i = 0; i < d->coef_count; ++i)
            if (d->coef[i].coefficients) KR_MEMM_FREE(d->tag, d->coef[i].coefficients);
        KR_MEMM_FREE(d->tag, d->coef);
    }
    d->coef = nullptr;
    d->coef_count = 0;
}

// ---- the driver ---------------------------------------------------------------------------------

namespace {

// Reads markers in skip mode after a progressive scan: true when another scan follows.
bool progressive_scan_follows(JpegDecoder* d) {
    // The position is restored at the end, so the markers looked at here are read again by the
    // normal marker loop.
    const int64_t pos = IO_tell(d->stream);
    bool more = false;
    for (;;) {
        // The error state is sampled before the marker is read, so that an error raised by the
        // read or by the handler ends the search, while one that was already pending does not.
        const int32_t before = KR_error_check();
        const uint16_t m = JPEG_marker_read(d->stream);
        // The gaps in the ranges are 0xC4, 0xC8 and 0xCC, which share the number range but do not
        // start a frame. Huffman tables (0xC4) commonly stand between progressive scans and must
        // not end the search.
        const bool sof =
            (m >= JPEG_MARKER_SOF0 && m <= JPEG_MARKER_SOF3) || (m >= JPEG_MARKER_SOF5 && m <= JPEG_MARKER_SOF7) ||
            (m >= JPEG_MARKER_SOF9 && m <= JPEG_MARKER_SOF11) || (m >= JPEG_MARKER_SOF13 && m <= JPEG_MARKER_SOF15);
        if (m == JPEG_MARKER_SOS) {
            more = true;
            break;
        }
        if (sof || m == JPEG_MARKER_EOI) break;
        const int32_t r = JPEG_decoder_marker_handle(d, m, 1);
        if (r != 0 || KR_error_check() != before) break;
    }
    IO_seek(d->stream, pos, 0);
    return more;
}

// Runs one scan from headers to output. A nonzero answer from the callback before decoding starts
// ends it with 0, a stop and not an error. Buffers allocated up to any early return are left to
// JPEG_decoder_decode.
int32_t decode_scan(JpegDecoder* d, JpegRowCallback row_cb) {
    JpegFrame* f = &d->frame;
    *f = JpegFrame{};
    f->components = d->frame_components;
    f->scan_components = d->scan_components;
    f->states = d->states;
    d->external = 0;

    static constexpr uint16_t kSof[4] = {JPEG_MARKER_SOF0, JPEG_MARKER_SOF1, JPEG_MARKER_SOF2, JPEG_MARKER_SOF3};
    JpegSegment* sof = nullptr;
    // The first match in the order SOF0 to SOF3 decides the process; SOF0 and SOF1 are both
    // decoded as sequential.
    for (uint16_t m : kSof)
        if ((sof = JPEG_decoder_segment_find(d, m)) != nullptr) break;
    int32_t r = 0;
    if (sof) {
        d->process = sof->marker == JPEG_MARKER_SOF3   ? JPEG_PROCESS_LOSSLESS
                     : sof->marker == JPEG_MARKER_SOF2 ? JPEG_PROCESS_PROGRESSIVE
                                                       : JPEG_PROCESS_SEQUENTIAL;
        r = JPEG_decoder_sof_parse(d, sof, f);
        if (r != 0) return r;
        // Progressive scans accumulate into coefficient buffers that must exist before the first
        // scan, one for each frame component.
        if (d->process == JPEG_PROCESS_PROGRESSIVE &&
            (!d->coef || d->coef_count != static_cast<uint32_t>(f->component_count)))
            return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 0, 0, kNoFrame);
    } else {
        d->external = 1;
        if (!row_cb) return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 0, 0, kNoFrame);
        // With no stored frame header, the callback supplies the frame fields and d->process, so
        // both calls come before the check rather than after parsing.
        if (row_cb(JPEG_CODE_FRAME, d->user, d, f) != 0) return 0;
        if (row_cb(JPEG_CODE_START, d->user, d, f) != 0) return 0;
        r = external_frame_check(d, f);
        if (r != 0) return r;
        // The callback may have redirected this pointer. The bands must hang off d->states,
        // because that is where JPEG_decoder_states_free looks for them.
        f->states = d->states;
    }

    JpegSegment* sos = d->external ? nullptr : JPEG_decoder_segment_find(d, JPEG_MARKER_SOS);
    JpegSegment synthetic{};
    uint8_t sos_buf[4 + 2 * JPEG_MAX_COMPONENTS];
    if (!sos) {
        if (!d->external) return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 0, 0, kNoFrame);
        r = external_scan_segment(d, f, &synthetic, sos_buf);
        if (r != 0) return r;
        // The caller's list is moved into the decoder's array before parsing. The count was
        // checked against JPEG_MAX_COMPONENTS in external_scan_segment, which bounds the copy.
        if (f->scan_components != d->scan_components) {
            std::memcpy(d->scan_components, f->scan_components,
                        sizeof(JpegScanComponent) * static_cast<size_t>(f->scan_component_count));
            f->scan_components = d->scan_components;
        }
        sos = &synthetic;
    }
    r = JPEG_decoder_sos_parse(d, sos, f, d->process);
    if (r != 0) return r;
    const int32_t max_h = d->max_h, max_v = d->max_v;

    // The preset interval holds unless a DRI segment of at least two bytes is present; its bytes
    // 0x00 0x08 then set an interval of 8 MCUs.
    int32_t restart = static_cast<uint16_t>(d->restart_preset);
    if (const JpegSegment* dri = JPEG_decoder_segment_find(d, JPEG_MARKER_DRI); dri && dri->data && dri->length >= 2)
        restart = load_be16(dri->data);

    // This call comes before the geometry is computed, so a scale or raw mode chosen in the
    // callback still takes effect. Progressive decodes skip it because this function runs once per
    // scan.
    if (d->process != JPEG_PROCESS_PROGRESSIVE && !d->external && row_cb && row_cb(JPEG_CODE_FRAME, d->user, d, f) != 0)
        return 0;

    JPEG_decoder_geometry_set(d, f);
    const int32_t ns = f->scan_component_count;
    for (int i = 0; i < ns; ++i) {
        r = JPEG_decoder_component_setup(d, f, &f->states[i], d->process);
        if (r != 0) return r;
    }
    JPEG_decoder_packed_factors_set(d, f->states, ns, true);

    // By now the output size and the packed factors are set, so the callback can read them to
    // prepare its destination before rows arrive.
    if (d->process != JPEG_PROCESS_PROGRESSIVE && !d->external && row_cb && row_cb(JPEG_CODE_START, d->user, d, f) != 0)
        return 0;

    // Lossless coding predicts samples directly and has no quantization step.
    if (d->process != JPEG_PROCESS_LOSSLESS) {
        for (int i = 0; i < ns; ++i) {
            JpegComponent& c = f->states[i];
            r = JPEG_decoder_quant_table_get(d, c.quant_index, c.transform_kind, &c.quant);
            if (r != 0) return r;
        }
    }
    for (int i = 0; i < ns; ++i) {
        const JpegComponent& c = f->states[i];
        // Missing tables are refused before any scan decoder starts. Sequential scans need both
        // kinds and lossless ones just DC; a progressive scan needs DC tables when ss is 0 and AC
        // tables otherwise.
        const bool dc_needed = d->process != JPEG_PROCESS_PROGRESSIVE || f->ss == 0;
        const bool ac_needed =
            d->process == JPEG_PROCESS_SEQUENTIAL || (d->process == JPEG_PROCESS_PROGRESSIVE && f->ss > 0);
        // A refinement scan of DC coefficients reads bits only, no codes.
        const bool dc_refine = d->process == JPEG_PROCESS_PROGRESSIVE && f->ss == 0 && f->ah > 0;
        if ((dc_needed && !dc_refine && !c.dc_table) || (ac_needed && !c.ac_table))
            return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, i, 0, "JPEG Huffman table is missing");
    }

    switch (d->process) {
        case JPEG_PROCESS_SEQUENTIAL: JPEG_decoder_sequential_scan(d, f, restart, max_h, max_v, row_cb); break;
        case JPEG_PROCESS_LOSSLESS: JPEG_decoder_lossless_scan(d, f, restart, max_h, max_v, row_cb); break;
        default: {
            // A progressive scan adds to the stored coefficients, and its bands are released
            // straight afterwards. Rows are produced once no further scan follows, so a picture of
            // several scans is output a single time, after the last.
            JPEG_decoder_progressive_scan(d, f, restart, max_h, max_v);
            JPEG_decoder_states_free(d, f);
            if (!progressive_scan_follows(d)) JPEG_decoder_progressive_output(d, f, row_cb);
            if (d->external && row_cb) row_cb(JPEG_CODE_FINISHED, d->user, d, f);
            return 0;
        }
    }
    if (row_cb) row_cb(JPEG_CODE_FINISHED, d->user, d, f);
    return 0;
}

}  // namespace

// Entry point for one scan; the state buffers are released here whichever way decode_scan ends.
int32_t JPEG_decoder_decode(JpegDecoder* d, JpegRowCallback row_cb) {
    if (!d) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    // Starts at 1, so the vector transform stays selected unless the query reports zero.
    int32_t usage = 1;
    ORr_MMX_usage_get(&usage);
    d->vector_paths = usage != 0;
    decode_scan(d, row_cb);
    JPEG_decoder_states_free(d, &d->frame);
    // The status comes from the error state and not from decode_scan's result, so failures raised
    // inside the scan decoders, whose calls yield no checked value, are reported too.
    return KR_error_check();
}
