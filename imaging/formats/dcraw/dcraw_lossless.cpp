// Sensor data stored as a lossless JPEG stream (Canon CR2 and TIFF-based EOS files, Leaf backs):
// the JFIF reader decodes the stream with "CALLER_ID" 104 and hands every decoded row to the row
// callback here, which places it by the camera's row mode, measures the masked black pixels and
// delivers the active area. Mode 0: one raster row per JPEG row; 1: two raster rows per JPEG row;
// 2: two raster rows per JPEG row, the left halves of all rows first, then the right halves; 3: the
// stream is kept whole and assembled afterwards from its vertical slices (CR2 slices, sRAW).
#include <algorithm>

#include "dcraw_loader_rows.h"
#include "io/fltr_scopes.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "jfif_calls.h"

namespace {

bool in(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

// Raster bytes a lossless stream can make of one of its bytes: a sample's shortest code is one bit,
// and it becomes two raster bytes.
constexpr int64_t kLosslessExpansion = 16;

struct lossless_read {
    IO_context* io = nullptr;
    DCRaw_state* s = nullptr;
    int32_t mode = 0;
    int32_t spp = 1;            // samples a pixel of the frame as delivered: 3 for sRAW
    int64_t frame_samples = 0;  // samples of one JPEG row
    int64_t frame_rows = 0;
    int64_t raster_width = 0;  // samples of one raster row as the stream lays it out
    bool created = false;
    int64_t delivered = 0;        // rows of the active area handed over
    int64_t result = 0;           // the first failure
    std::vector<uint16_t> row;    // one delivered row
    std::vector<uint16_t> left;   // mode 2: the left halves of every raster row
    std::vector<uint16_t> whole;  // one raster row put together
};

int32_t fail(lossless_read* c, int32_t code, int64_t v1, int64_t v2, const char* text) {
    const int32_t r = dcraw_record(DCRAW_SOURCE, __LINE__, code, 0, v1, v2, text);
    if (c->result == 0) c->result = r;
    return r;
}

// One raster row (samples count from column 0 of the row as stored): columns left of the margin in
// the active rows go to the black statistics, the active columns to the load, the rest are dropped.
int32_t place(lossless_read* c, int64_t y, const uint16_t* samples, int64_t count) {
    DCRaw_state* s = c->s;
    if (y < s->top_margin || y >= s->top_margin + s->height) return 0;
    const int64_t left = int64_t{s->left_margin} * c->spp, active = s->width * c->spp;
    for (int64_t x = 0; x < left && x < count; ++x) black_add(s, y, x / c->spp, samples[x]);
    const int64_t n = std::clamp<int64_t>(count - left, 0, active);
    std::copy(samples + left, samples + left + n, c->row.begin());
    std::fill(c->row.begin() + n, c->row.begin() + active, uint16_t{0});
    const int32_t r = IO_raster_set(c->io, c->row.data(), y - s->top_margin, active * 2);
    if (r != 0) {
        if (c->result == 0) c->result = r;
        return r;
    }
    ++c->delivered;
    return 0;
}

// The slice table of the stream (none: one slice of the whole width): n slices of w pixels and a
// last of `last`, in pixels (an sRAW table counts sensor samples, two a pixel).
bool slice_table(const DCRaw_state* s, int64_t* n, int64_t* w, int64_t* last) {
    *n = s->cr2_slices[0], *w = s->cr2_slices[1], *last = s->cr2_slices[2];
    if (*n == 0 && *w == 0 && *last == 0) {
        *last = s->raw_width;
    } else if (s->sraw) {
        *w /= 2;
        *last /= 2;
    }
    return *n >= 0 && *n <= s->raw_width && *w >= 0 && *last > 0 && *n * *w + *last == s->raw_width;
}

bool slices_fit(const DCRaw_state* s) {
    int64_t n = 0, w = 0, last = 0;
    return slice_table(s, &n, &w, &last);
}

// The raster the stream's layout makes, checked against the state's geometry before anything is
// allocated for it: a margin and area that do not fit the rows the stream carries are refused.
int32_t geometry_check(lossless_read* c) {
    DCRaw_state* s = c->s;
    const int64_t S = c->frame_samples, R = c->frame_rows;
    int64_t width = S, rows = R;
    if (c->mode == 1) width = S / 2, rows = 2 * R;
    if (c->mode == 3) width = s->raw_width * c->spp, rows = s->raw_height;
    const bool halves = c->mode == 1 || c->mode == 2;
    bool ok = S > 0 && R > 0 && (!halves || S % 2 == 0) && (c->mode != 2 || R % 2 == 0);
    if (c->mode == 2 || c->mode == 3) ok = ok && width == s->raw_width * c->spp;
    if (c->mode == 3) ok = ok && S * R == width * rows;
    ok = ok && s->left_margin >= 0 && s->top_margin >= 0 && (s->left_margin + s->width) * c->spp <= width &&
         s->top_margin + s->height <= rows;
    if (!ok) return fail(c, KR_E_INVALID_FILE_HEADER, S, R, "Lossless JPEG frame does not match the raw geometry");
    if (c->mode == 3 && !slices_fit(s))
        return fail(c, KR_E_INVALID_FILE_HEADER, s->cr2_slices[0], s->raw_width,
                    "Slice table does not match the raw width");
    c->raster_width = width;
    return 0;
}

// An sRAW frame: colour pixels of the frame's size, no margins.
void sraw_geometry_set(DCRaw_state* s, int64_t width, int64_t height, int32_t precision) {
    s->width = s->raw_width = width;
    s->height = s->raw_height = height;
    s->top_margin = s->left_margin = 0;
    s->samples_per_pixel = 3;
    s->bits_per_sample = precision;
    s->sraw = 1;
}

void lossless_mode_of(lossless_read* c) {
    const int32_t code = c->s->camera_code;
    c->mode = 0;
    if (code == 101 || code == 105 || code == 106) c->mode = 1;
    if (code == 104 || code == 148 || code == 702 || code == 703) c->mode = 3;
    if (in(code, 141, 144) || code == 146 || code == 147 || code == 700 || code == 701) c->mode = 2;
}

}  // namespace

int32_t DCRAW_lossless_header_callback(void* user, const JpgLosslessFrame* frame) {
    auto* c = static_cast<lossless_read*>(user);
    if (!c || !c->s || !frame) return DCRAW_ERR(KR_E_INVALID_POINTER, 0, 0);
    DCRaw_state* s = c->s;
    if (frame->marker != 0xFFC3)
        return fail(c, KR_E_NOT_IMPLEMENTED, frame->marker, 0, "Sensor data in a JPEG frame that is not lossless");
    if (frame->components < 1 || frame->components > 3)
        return fail(c, KR_E_NOT_IMPLEMENTED, frame->components, 0, "Not implemented");
    const bool sraw = frame->components == 3 && (frame->sampling[0] >> 4) == 2 && (frame->sampling[0] & 15) == 1;
    if (frame->components == 3 && !sraw)
        return fail(c, KR_E_NOT_IMPLEMENTED, frame->components, frame->sampling[0], "Not implemented");
    if (sraw) {
        // Always put together from their slices (whatever the camera's mode), as no other layout
        // carries three samples.
        sraw_geometry_set(s, frame->width, frame->height, frame->precision);
        c->spp = 3;
        c->mode = 3;
    }
    c->frame_samples = int64_t{frame->width} * frame->components;
    c->frame_rows = frame->height;
    if (const int32_t r = geometry_check(c); r != 0) return r;
    if (c->created) return 0;
    PXDIB* info = nullptr;
    if (DCRAW_raster_info(s, &info) != 0) return KR_error_check();
    int64_t result = 0;
    int32_t r = IO_raster_budget_check(info, IO_stream_length_get(c->io), kLosslessExpansion);
    const uint64_t active = static_cast<uint64_t>(s->width * c->spp);
    if (r == 0 && !dc_vector_resize(c->row, active + 8, &result)) r = static_cast<int32_t>(result);
    if (r == 0 && c->mode == 2 &&
        !dc_vector_resize(c->left, static_cast<uint64_t>(c->frame_samples / 2 * c->frame_rows), &result))
        r = static_cast<int32_t>(result);
    if (r == 0 && (c->mode == 2 || c->mode == 3) &&
        !dc_vector_resize(c->whole, static_cast<uint64_t>(c->raster_width), &result))
        r = static_cast<int32_t>(result);
    if (r == 0 && c->mode == 3) {
        // The whole stream is kept: its samples must be ones the stream can hold.
        const int64_t bytes = c->frame_samples * c->frame_rows * 2;
        r = IO_alloc_budget_check(bytes, bytes / kLosslessExpansion, IO_stream_length_get(c->io));
        if (r == 0) {
            s->lossless_image = static_cast<uint16_t*>(KR_MEMM_ALLOC(s->memory_tag, static_cast<uint64_t>(bytes)));
            if (!s->lossless_image)
                r = fail(c, KR_E_GLOBAL_MEMORY_DEPLETED, s->memory_tag, bytes, nullptr);
            else
                s->lossless_image_samples = bytes / 2;
        }
    }
    if (r == 0) {
        r = IO_DIB_create_ex(c->io, info);
        if (r == 0 && KR_error_check() == 0) {
            c->created = true;
            IO_attribute_record_set(c->io, PX_PAGE_ATTR_RESOLUTION, &frame->resolution);
        }
    }
    DIB_info_delete(info);
    if (r != 0 && c->result == 0) c->result = r;
    return r != 0 ? r : KR_error_check();
}

int32_t DCRAW_lossless_row_callback(void* user, const JpgLosslessRow* jrow) {
    auto* c = static_cast<lossless_read*>(user);
    if (!c || !c->s || !jrow || !c->created) return DCRAW_ERR(KR_E_INVALID_POINTER, 0, 0);
    const int64_t S = int64_t{jrow->columns} * jrow->components;
    const int64_t r = jrow->row;
    if (S != c->frame_samples || r < 0 || r >= c->frame_rows) return fail(c, KR_E_INVALID_FILE_HEADER, S, r, nullptr);
    // Through the linearisation curve (sRAW values are not sensor values: they keep theirs).
    uint16_t* v = jrow->samples;
    if (c->spp == 1)
        for (int64_t k = 0; k < S; ++k) v[k] = dc_curve(c->s, v[k]);
    switch (c->mode) {
        case 0: return place(c, r, v, S);
        case 1: {
            const int32_t a = place(c, 2 * r, v, S / 2);
            return a != 0 ? a : place(c, 2 * r + 1, v + S / 2, S / 2);
        }
        case 2: {
            const int64_t half = S / 2, R = c->frame_rows;
            if (r < R / 2) {
                std::copy(v, v + S, c->left.begin() + 2 * r * half);
                return 0;
            }
            for (int64_t k = 0; k < 2; ++k) {
                const int64_t y = 2 * (r - R / 2) + k;
                const auto from = c->left.begin() + y * half;
                std::copy(from, from + half, c->whole.begin());
                std::copy(v + k * half, v + (k + 1) * half, c->whole.begin() + half);
                if (const int32_t e = place(c, y, c->whole.data(), S); e != 0) return e;
            }
            return 0;
        }
        default: std::copy(v, v + S, c->s->lossless_image + r * S); return 0;
    }
}

void DCRAW_sraw_row_convert(const DCRaw_state* s, uint16_t* row, int64_t width) {
    const auto chroma = [](uint16_t v) { return static_cast<int32_t>((v & 0x3FFF) ^ 0x2000) - 0x2000; };
    std::vector<int32_t> cb(static_cast<size_t>(width)), cr(static_cast<size_t>(width));
    for (int64_t x = 0; x < width; x += 2) {
        cb[x] = chroma(row[3 * x + 1]);
        cr[x] = chroma(row[3 * x + 2]);
    }
    for (int64_t x = 1; x < width; x += 2) {
        const int64_t next = x + 1 < width ? x + 1 : x - 1;
        cb[x] = (cb[x - 1] + cb[next]) / 2;
        cr[x] = (cr[x - 1] + cr[next]) / 2;
    }
    // A camera that stores no multiplier for a colour keeps that colour's scale (1024 is 1).
    int64_t m[3];
    for (int i = 0; i < 3; ++i) m[i] = s->sraw_multipliers[i] != 0 ? s->sraw_multipliers[i] : 1024;
    const auto scaled = [](int64_t v, int64_t mul) {
        const int64_t t = (v - 512) * mul;
        if (t < 0) return uint16_t{0};
        if (t > 0x3FFFFFF) return uint16_t{65535};
        return static_cast<uint16_t>(t >> 10);
    };
    for (int64_t x = 0; x < width; ++x) {
        const int64_t y = row[3 * x];
        const int64_t red = y + cr[x], blue = y + cb[x], green = (4096 * y - 2048 * cr[x] - 778 * cb[x]) >> 12;
        row[3 * x] = scaled(red, m[0]);
        row[3 * x + 1] = scaled(green, m[1]);
        row[3 * x + 2] = scaled(blue, m[2]);
    }
}

int32_t DCRAW_cr2_slices_assemble(IO_context* io, DCRaw_state* s) {
    const int64_t spp = s->sraw ? 3 : 1;
    int64_t n = 0, w = 0, last = 0;
    const int64_t pixels = s->raw_width, rows = s->raw_height;
    const bool ok =
        slice_table(s, &n, &w, &last) && s->lossless_image && s->lossless_image_samples == pixels * rows * spp;
    if (!ok)
        return dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_FILE_HEADER, 0, n * w + last, pixels,
                            "Slice table does not match the raw width");
    lossless_read c;
    c.io = io;
    c.s = s;
    c.spp = static_cast<int32_t>(spp);
    int64_t result = 0;
    if (!dc_vector_resize(c.row, static_cast<uint64_t>(s->width * spp + 8), &result) ||
        !dc_vector_resize(c.whole, static_cast<uint64_t>(pixels * spp), &result))
        return static_cast<int32_t>(result);
    const uint16_t* image = s->lossless_image;
    for (int64_t y = 0; y < rows && c.result == 0; ++y) {
        if (y < s->top_margin || y >= s->top_margin + s->height) continue;
        // Row y of each slice in turn; slice i starts after the whole height of the ones before it.
        int64_t at = 0;
        for (int64_t i = 0; i <= n; ++i) {
            const int64_t width = (i < n ? w : last) * spp, start = rows * i * w * spp;
            std::copy(image + start + y * width, image + start + (y + 1) * width, c.whole.begin() + at);
            at += width;
        }
        if (s->sraw) DCRAW_sraw_row_convert(s, c.whole.data(), pixels);
        place(&c, y, c.whole.data(), pixels * spp);
    }
    return static_cast<int32_t>(c.result);
}

int32_t DCRAW_lossless_decode(IO_context* io, DCRaw_state* s) {
    lossless_read c;
    c.io = io;
    c.s = s;
    lossless_mode_of(&c);
    if ((c.mode == 1 || c.mode == 2) && (s->top_margin & 1))
        dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INTERNAL_ERROR_OCCURRED, 0, s->top_margin, 0,
                     "Top_margin must be even for interleaved JPEG.");
    fltr_local_controls controls(FMT_JPG);
    controls.set("CALLER_ID", int32_t{FMT_DCRAW});
    controls.set("DCRAW_LOSSLESS_MODE", c.mode);
    if (controls.status() != 0) return KR_error_check() ? KR_error_check() : DCRAW_ERR(controls.status(), 0, 0);
    JpgLosslessHooks hooks{&c, DCRAW_lossless_header_callback, DCRAW_lossless_row_callback};
    {
        // The embedded stream's own segments are no metadata of the camera file.
        const fltr_metad_callbacks_scope callbacks(io);
        callbacks.install(nullptr, nullptr, nullptr, nullptr);
        const int64_t length = IO_stream_length_get(io);
        if (s->data_offset < 0 || s->data_offset >= length)
            return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, s->data_offset, length);
        IO_seek(io, s->data_offset, OS_SEEK_BEGIN);
        ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, 0, reinterpret_cast<fltrm_file_state*>(&hooks),
                                  controls.get());
    }
    // A stream that ended before the active rows did: the rows not delivered are not there.
    if (KR_error_check() == 0 && c.mode != 3 && c.delivered < s->height)
        DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, c.delivered, s->height);
    return KR_error_check();
}

int32_t DCRAW_lossless_raw_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s) {
    {
        IOb_scope buffer(io, tag, 16384, IOB_MODE_READ);
        if (buffer.status() != 0) return KR_error_check();
        if (kodak_curve_read(buffer.get(), s) != 0) return KR_error_check();
    }
    if (DCRAW_lossless_decode(io, s) == 0 && s->lossless_image) DCRAW_cr2_slices_assemble(io, s);
    if (s->lossless_image) KR_MEMM_FREE(s->memory_tag, s->lossless_image);
    s->lossless_image = nullptr;
    s->lossless_image_samples = 0;
    black_finalize(s);
    return KR_error_check();
}

int32_t DCRAW_lossless_frame_peek(IO_context* io, DCRaw_state* s) {
    struct seen {
        bool found = false;
        JpgLosslessFrame frame{};
    } peek;
    const auto keep = [](void* user, const JpgLosslessFrame* frame) {
        auto* p = static_cast<seen*>(user);
        p->found = true;
        p->frame = *frame;
        return 0;
    };
    const int64_t back = IO_tell(io);
    const int32_t records = KR_err_count_get();
    {
        // The JFIF reader's own walk to the frame header, as the decode will make it.
        fltr_local_controls controls(FMT_JPG);
        controls.set("CALLER_ID", int32_t{FMT_DCRAW});
        JpgLosslessHooks hooks{&peek, keep, nullptr};
        const fltr_metad_callbacks_scope callbacks(io);
        callbacks.install(nullptr, nullptr, nullptr, nullptr);
        PXDIB* info = nullptr;
        int32_t compression = 0;
        if (controls.status() == 0 && dc_seek(io, s->data_offset))
            ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, &info, &compression, 1,
                                            reinterpret_cast<fltrm_file_state*>(&hooks), controls.get());
        DIB_info_delete(info);
    }
    // What is wrong with the stream is said by the read.
    KR_err_records_drop_to(records);
    IO_seek(io, back, OS_SEEK_BEGIN);
    const JpgLosslessFrame& f = peek.frame;
    if (peek.found && f.marker == 0xFFC3 && f.components == 3 && f.sampling[0] == 0x21)
        sraw_geometry_set(s, f.width, f.height, f.precision);
    return s->sraw;
}
