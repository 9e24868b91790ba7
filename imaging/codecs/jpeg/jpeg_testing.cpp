/*
 * Walks a stream marker by marker and decodes at each SOS; the decoder reports back through
 * row_callback, which sizes the image when an output starts and fills its rows as bands arrive. A
 * session, handed over when the decoder is created, links those callbacks to the caller's image.
 * Lossless bands are read from a ring of lines, 12-bit bands are converted here, and 8-bit bands
 * go to JPG_band_rows_8 with copy_row and own_row. After a DCT band the current and previous
 * buffers change places.
 */
#include "jpeg_testing.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "io/io_context.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// JPEG_test_decode fills this by position, so the field order must match its initializer.
struct session {
    JpegTestImage* image;
    bool replicate = false;
    bool in_place = true;
    int32_t rows_done = 0;
    std::vector<uint8_t> row;  // the row stage's scratch row
    int32_t colours = JPG_ROWS_YCC;
};

void swap_buffers(JpegFrame* f) {
    for (int i = 0; i < f->scan_component_count; ++i) std::swap(f->states[i].current, f->states[i].previous);
}

// The row of component c that goes with output row r of the band (a band is block size x the
// largest V' rows; a component with a smaller V' repeats its rows).
int32_t chroma_row(const JpegFrame* f, const JpegComponent& c, int32_t r) {
    // With v_out 2 for luma and 1 for chroma, output row 5 maps to chroma row 5 * 1 / 2 = 2, and
    // so does row 4.
    uint32_t max_v = 1;
    for (int i = 0; i < f->scan_component_count; ++i) max_v = std::max(max_v, f->states[i].v_out);
    return static_cast<int32_t>(static_cast<uint32_t>(r) * c.v_out / max_v);
}

int32_t copy_row(void* user, int32_t row, const uint8_t* bytes) {
    auto* img = static_cast<JpegTestImage*>(user);
    const size_t n = static_cast<size_t>(img->width) * img->channels;
    uint8_t* to = img->pixels.data() + static_cast<size_t>(row) * n;
    if (to != bytes) std::memcpy(to, bytes, n);  // a row built in place is there already
    return 0;
}

// The pointer leads straight into pixels, so the vector must not be resized between the start call
// and the last band.
uint8_t* own_row(void* user, int32_t row) {
    auto* img = static_cast<JpegTestImage*>(user);
    return img->pixels.data() + static_cast<size_t>(row) * img->width * img->channels;
}

void band_dct12(JpegDecoder* d, JpegFrame* f, JpegTestImage* img) {
    const int32_t band_h = static_cast<int32_t>(d->out_block) * d->max_v;
    const JpegComponent* s = f->states;
    for (int32_t r = 0; r < band_h; ++r) {
        const int32_t row = f->band_row + r;
        // The last band may reach below the image; its surplus rows have no place in pixels16.
        if (row >= img->height) break;
        uint16_t* out = img->pixels16.data() + static_cast<size_t>(row) * img->width * img->channels;
        // The stride counts samples, hence the factor 2 to step over 16-bit values in a byte
        // buffer.
        auto row16 = [&](const JpegComponent& c, int32_t rr) {
            return reinterpret_cast<const int16_t*>(c.current + static_cast<size_t>(rr) * c.stride * 2);
        };
        if (img->channels == 1) {
            const int16_t* y = row16(s[0], chroma_row(f, s[0], r));
            // Undoes the 12-bit level shift: -2048 becomes 0 and 2047 becomes 4095.
            for (int32_t i = 0; i < img->width; ++i) out[i] = static_cast<uint16_t>(y[i] + 2048);
            continue;
        }
        uint32_t max_h = 1;
        for (int j = 0; j < 3; ++j) max_h = std::max(max_h, s[j].h_out);
        JPG_YCbCr_to_RGB_row_16(nullptr, img->width, row16(s[0], chroma_row(f, s[0], r)),
                                row16(s[1], chroma_row(f, s[1], r)), row16(s[2], chroma_row(f, s[2], r)), out, s,
                                static_cast<int32_t>(max_h));
    }
}

void band_lossless(JpegDecoder* d, JpegFrame* f, JpegTestImage* img) {
    const int32_t ns = f->scan_component_count;
    const int32_t max_v = d->max_v;
    int32_t max_h = 1;
    for (int j = 0; j < ns; ++j) max_h = std::max(max_h, f->states[j].h);
    for (int32_t i = 0; i < max_v; ++i) {
        const int32_t row = f->band_row + i;
        if (row >= img->height) break;
        // The interleave routines read each component's write pointer, so it is set in a copy and
        // the decoder's own state stays untouched.
        JpegComponent copy[JPEG_MAX_COMPONENTS];
        std::memcpy(copy, f->states, sizeof(JpegComponent) * static_cast<size_t>(ns));
        for (int j = 0; j < ns; ++j) {
            JpegComponent& c = copy[j];
            const int32_t k = i * c.v / max_v;
            // The band's c.v rows end just before ring_current. The remainder of a negative number
            // is negative in C++, so ring_rows is added and the remainder taken again:
            // ring_current 0, v 2, k 0 and 4 ring rows give -2, then row 2.
            const int32_t ring = ((c.ring_current - c.v + k) % c.ring_rows + c.ring_rows) % c.ring_rows;
            c.write = c.current + static_cast<size_t>(ring) * c.stride * 2;
        }
        const size_t base = static_cast<size_t>(row) * img->width * img->channels;
        if (img->channels == 1) {
            const auto* src = reinterpret_cast<const uint16_t*>(copy[0].write);
            for (int32_t x = 0; x < img->width; ++x) {
                if (img->wide)
                    img->pixels16[base + x] = src[x];
                else
                    img->pixels[base + x] = static_cast<uint8_t>(src[x]);
            }
        } else if (img->wide) {
            JPG_components_interleave_16(img->width, img->pixels16.data() + base, copy, max_h, ns);
        } else {
            JPG_components_interleave_8(img->width, img->pixels.data() + base, copy, max_h, ns);
        }
    }
}

int32_t row_callback(int32_t code, void* user, JpegDecoder* d, JpegFrame* f) {
    auto* s = static_cast<session*>(user);
    JpegTestImage* img = s->image;
    if (code == JPEG_CODE_START) {
        const int32_t ns = f->scan_component_count;
        img->width = static_cast<int32_t>(d->out_width);
        img->height = static_cast<int32_t>(d->out_height);
        img->precision = f->precision;
        img->process = d->process;
        // Each start describes a new output; only scans of every frame component give rows here.
        img->channels = 0;
        img->pixels.clear();
        img->pixels16.clear();
        // Leaving channels at 0 is what makes the band calls of this output return early.
        if (ns != f->component_count) return 0;
        if (ns == 2) return 0;  // no row routine for two components
        img->channels = ns;
        img->wide = (d->process != JPEG_PROCESS_LOSSLESS && f->precision == 12) ||
                    (d->process == JPEG_PROCESS_LOSSLESS && f->precision > 8);
        // The cast comes first so that the whole product is computed in size_t, not in 32 bits.
        const size_t n = static_cast<size_t>(img->width) * img->height * img->channels;
        if (img->wide)
            img->pixels16.assign(n, 0);
        else
            img->pixels.assign(n, 0);
        s->row.assign(static_cast<size_t>(img->width) * 4 * 2 + 24, 0);
        return 0;
    }
    if (code != JPEG_CODE_BAND || img->channels == 0) return 0;
    if (f->scan_component_count != f->component_count) return 0;
    // Counted before the raw-mode return, so bands grows even when no rows are produced.
    ++img->bands;
    if (d->raw_mode) return 0;
    if (d->process == JPEG_PROCESS_LOSSLESS) {
        band_lossless(d, f, img);
        return 0;
    }
    if (f->precision == 12)
        band_dct12(d, f, img);
    else
        JPG_band_rows_8(d, f, img->width, img->height, !s->replicate, s->row.data(), copy_row, img,
                        s->in_place ? own_row : nullptr, s->colours);
    // Lossless bands return earlier and never swap, as their rows come from the ring.
    swap_buffers(f);
    return 0;
}

// A byte scan, not a segment walk: FF C0 to FF C3 counts wherever it occurs, so a chance match in
// other data can also refuse a stream. Lines sit at offset 5, samples at 7 and the component count
// at 9, which is why i + 9 must stay inside the data.
bool frame_too_large(const uint8_t* data, size_t size, int64_t limit) {
    for (size_t i = 0; i + 9 < size; ++i) {
        if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xC3) continue;
        const int64_t y = load_be16(data + i + 5);
        const int64_t x = load_be16(data + i + 7);
        const int64_t nf = data[i + 9];
        // A component count of 0 is taken as 1. The largest product, 65535 * 65535 * 255, fits
        // easily in 64 bits.
        if (x * y * std::max<int64_t>(nf, 1) > limit) return true;
    }
    return false;
}

}  // namespace

int32_t JPEG_test_decode(const uint8_t* data, size_t size, const JpegTestOptions& options, JpegTestImage* out) {
    KR_error_clear();
    *out = JpegTestImage{};
    // Refused before any decoder exists, with the image left empty.
    if (options.max_samples > 0 && frame_too_large(data, size, options.max_samples)) return -1;
    IO_context_scope ctx;
    if (ctx.status() != 0) return ctx.status();
    IO_mem_IO_set(ctx.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
    JfifControlBlock controls;
    JPG_controls_default_set(&controls);
    controls.load_scale_denom = options.scale_denom;
    controls.old_lossless_read = options.old_lossless_read;
    session s{out,
              options.replicate_chroma,
              options.rows_in_place,
              0,
              {},
              options.untransformed ? JPG_ROWS_PLAIN : JPG_ROWS_YCC};
    JpegDecoder* d = nullptr;
    int32_t r = JPEG_decoder_create(&d, ctx.get(), &s, nullptr, &controls);
    if (r != 0) return r;
    uint16_t marker = 0;
    r = JPEG_decoder_marker_next(d, 0, &marker);
    if (r == 0 && marker != JPEG_MARKER_SOI) r = KR_FAIL(KR_E_INVALID_FILE_HEADER, marker, 0);
    while (r == 0) {
        r = JPEG_decoder_marker_next(d, 0, &marker);
        // EOI ends the loop with r still 0, while a failed read keeps its code for the caller.
        if (r != 0 || marker == JPEG_MARKER_EOI) break;
        if (marker == JPEG_MARKER_SOS) {
            const int32_t errors = JPEG_decoder_decode(d, row_callback);
            if (errors != 0) r = errors;
        }
    }
    JPEG_decoder_delete(&d);
    // The error stack is consulted only when nothing failed outright, so an earlier code is not
    // overwritten.
    if (r == 0) r = KR_error_check();
    return r;
}
