// The JFIF writer: the page converted to a layout the JPEG encoder takes (grey, RGB, CMYK, at 8
// bits; 12-bit grey and RGB when lossy 12-bit saving is allowed), the segments of the schedule
// (JFIF APP0, ICC APP2 chunks, Adobe APP14 for CMYK) placed right after SOI through the encoder's
// marker callback, then the frame.
#include <cmath>
#include <cstring>

#include "colour/icc_manager.h"
#include "colour/io_colour.h"
#include "io/format_converter.h"
#include "io/fltr_scopes.h"
#include "io/io_exchange.h"
#include "jfif_filter.h"
#include "jpeg_encoder.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "runtime/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

constexpr int32_t kIccChunk = 32000;

// Schedule entries: APPn and COM markers in the order they are offered.
constexpr uint16_t kSchedule[] = {JPEG_MARKER_APP0, JPEG_MARKER_APP2, JPEG_MARKER_APP14};

}  // namespace

struct JpgWriteContext {
    KR_memm_tag tag;
    IO_context* io;
    const PXDIB* info;
    JfifControlBlock* controls;
    int32_t colorspace;
    int32_t channels;
    int32_t depth;
    int64_t width, height;
    // ICC profile: bytes, size, chunk count and chunks written.
    const uint8_t* icc;
    int64_t icc_size;
    int32_t icc_chunks, icc_written;
    size_t next;  // schedule index
    bool schedule_built;
};

int32_t JPG_write_layouts(const PXDIB* source, void* controls, int32_t, IO_context*, PXRasterFormatConverter** out) {
    const auto* c = static_cast<const JfifControlBlock*>(controls);
    FC_layout chosen[6];
    int64_t n = 0;
    if (c && c->save_for_thumbnail) {
        chosen[n++] = {PX_CS_RGB, 8};
    } else {
        chosen[n++] = {PX_CS_GY, 8};
        chosen[n++] = {PX_CS_RGB, 8};
        const int32_t save_type = c ? c->save_type : 0;
        if (save_type == JPEG_SAVE_LOSSLESS) chosen[n++] = {PX_CS_GY, 16};
        if (save_type == JPEG_SAVE_SEQUENTIAL && c && c->save_allow_lossy12bpcsaving) {
            chosen[n++] = {PX_CS_RGB, 12};
            chosen[n++] = {PX_CS_GY, 12};
        }
        if (save_type == JPEG_SAVE_SEQUENTIAL && c && c->save_allow_cmyk) chosen[n++] = {PX_CS_CMYK, 8};
        if (save_type == JPEG_SAVE_SEQUENTIAL && c && c->save_allow_rgba) chosen[n++] = {PX_CS_RGB | PX_CS_FLAG_ALPHA, 8};
    }
    return FC_layouts_choose(source, chosen, n, out);
}

// The JFIF APP0 body: identifier, version 1.2, density from the page's resolution (96 x 96 when it
// gives none), no thumbnail.
void JPG_write_jfif_segment(JpgWriteContext* w, uint8_t body[14]) {
    PXResolution r{};
    IO_attribute_get(w->io, PX_PAGE_ATTR_RESOLUTION, &r);
    uint8_t units = 0;
    int64_t x = 0, y = 0;
    const auto ratio = [](uint32_t n, uint32_t d) { return d ? double(n) / d : 0.0; };
    const auto round_ = [](double v) { return static_cast<int64_t>(std::floor(v + 0.5)); };
    const double xr = ratio(r.x_numerator, r.x_denominator), yr = ratio(r.y_numerator, r.y_denominator);
    switch (r.unit) {
        case 1:
            if (r.x_numerator && r.y_numerator && yr > 0) {
                y = 10000;
                x = round_(10000 * xr / yr);
            }
            break;
        case 2: units = 1; x = round_(xr * 0.0254); y = round_(yr * 0.0254); break;
        case 3: units = 1; x = round_(xr); y = round_(yr); break;
        case 4: units = 2; x = round_(xr); y = round_(yr); break;
        case 5: units = 1; x = round_(xr / 10); y = round_(yr / 10); break;
        case 6: units = 1; x = round_(xr * 2.54) / 10; y = round_(yr * 2.54) / 10; break;
        default: break;
    }
    if (x == 0) x = y = 96;
    const auto clamp16 = [](int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
    std::memcpy(body, "JFIF", 5);
    store_be16(body + 5, 0x0102);
    body[7] = units;
    store_be16(body + 8, clamp16(x));
    store_be16(body + 10, clamp16(y));
    body[12] = body[13] = 0;
}

// Prepares the segments: the ICC profile the save chain hands over (else the page's own), cut into
// 32000-byte chunks.
int32_t JPG_write_schedule(IO_context* io, JpgWriteContext* w) {
    const void* bytes = nullptr;
    int64_t length = 0;
    if (!IO_ICC_set(io, &bytes, &length) || !bytes || length <= 0) {
        // No profile from the application: the page's own profile, when it has one.
        CPH* own = nullptr;
        void* exported = nullptr;
        uint32_t size = 0;
        if (IO_ICC_output_profile_get(io, &own) == 0 && own &&
            ORr_cph_profile_export(own, w->tag, &exported, &size) == 0 && exported && size > 0) {
            bytes = exported;
            length = size;
        }
    }
    if (bytes && length > 0) {
        const int64_t chunks = (length + kIccChunk - 1) / kIccChunk;
        if (chunks > 255) {
            // The chunk count is one byte: such a profile cannot be embedded whole.
            KR_WARN(KR_E_CANT_WRITE_FILE, length, chunks, "ICC profile too large for JPEG segments; not embedded");
        } else {
            w->icc = static_cast<const uint8_t*>(bytes);
            w->icc_size = length;
            w->icc_chunks = static_cast<int32_t>(chunks);
        }
    }
    w->schedule_built = true;
    return 0;
}

// Hands the encoder the next scheduled segment body, or none once the schedule is exhausted.
int32_t JPG_write_marker_callback(void* user, uint16_t, const uint8_t*, int32_t, JpegEncoder* e, uint16_t* out_marker,
                                  uint8_t** out_payload, int32_t* out_length) {
    auto* w = static_cast<JpgWriteContext*>(user);
    if (!w) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    if (!w->schedule_built) return 0;
    const auto body = [&](uint16_t marker, int32_t n) -> uint8_t* {
        auto* p = static_cast<uint8_t*>(KR_MEMM_ALLOC(e->tag, static_cast<size_t>(n)));
        if (!p) return nullptr;
        *out_marker = marker;
        *out_payload = p;
        *out_length = n;
        return p;
    };
    while (w->next < std::size(kSchedule)) {
        const uint16_t m = kSchedule[w->next];
        if (m == JPEG_MARKER_APP0) {
            ++w->next;
            if (w->controls->caller_id == JPG_CALLER_EXIF_JPEG && w->controls->save_jfif_in_exif != 1) continue;
            uint8_t* p = body(m, 14);
            if (!p) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, 14);
            JPG_write_jfif_segment(w, p);
            return 0;
        }
        if (m == JPEG_MARKER_APP2) {
            if (w->icc_written >= w->icc_chunks) {
                ++w->next;
                continue;
            }
            const int64_t at = int64_t{w->icc_written} * kIccChunk;
            const auto n = static_cast<int32_t>(std::min<int64_t>(kIccChunk, w->icc_size - at));
            uint8_t* p = body(m, 14 + n);
            if (!p) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, 14 + n);
            std::memcpy(p, "ICC_PROFILE", 12);
            p[12] = static_cast<uint8_t>(w->icc_written + 1);
            p[13] = static_cast<uint8_t>(w->icc_chunks);
            std::memcpy(p + 14, w->icc + at, static_cast<size_t>(n));
            ++w->icc_written;
            return 0;
        }
        ++w->next;
        if (m == JPEG_MARKER_APP14 && w->colorspace == PX_CS_CMYK) {
            uint8_t* p = body(m, 12);
            if (!p) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, 12);
            static const uint8_t kAdobe[12] = {'A', 'd', 'o', 'b', 'e', 0, 0x64, 0x80, 0, 0, 0, 2};
            std::memcpy(p, kAdobe, 12);
            return 0;
        }
    }
    return 0;
}

int32_t JPG_write_rows_callback(int32_t event, void* user, JpegEncoder*, JpegEncFrame* f) {
    auto* w = static_cast<JpgWriteContext*>(user);
    if (!w) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    if (event == JPEG_ENC_CODE_INFO) {
        if (!w->info) return KR_FAIL(KR_E_DIB_POINTER_NULL, 0, 0);
        if (w->channels != 1 && w->channels != 3 && w->channels != 4)
            return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, DIB_bit_depth_get(w->info), 0);
        if (w->depth > 12 && w->controls->save_type != JPEG_SAVE_LOSSLESS)
            return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, DIB_bit_depth_get(w->info), 0);
        f->image.width = static_cast<int32_t>(std::min<int64_t>(w->width, 0x7FFFFFFF));
        f->image.height = static_cast<int32_t>(std::min<int64_t>(w->height, 0x7FFFFFFF));
        f->image.channels = w->channels;
        f->image.depth = w->depth;
        f->image.cmyk = w->colorspace == PX_CS_CMYK;
        return 0;
    }
    const size_t bytes = static_cast<size_t>(w->width) * w->channels * (w->depth > 8 ? 2 : 1);
    for (int32_t i = 0; i < f->rows_per_call && f->first_row + i < w->height; ++i) {
        void* row = nullptr;
        if (IO_raster_convert_get(w->io, f->first_row + i, &row) != 0 || !row)
            return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, f->first_row + i, 0);
        std::memcpy(f->rows[i], row, bytes);
    }
    return 0;
}

int32_t JPG_write_image(IO_context* io, JfifControlBlock* controls, const PXDIB* info, KR_memm_tag tag) {
    JpgWriteContext w{};
    w.tag = tag;
    w.io = io;
    w.info = info;
    w.controls = controls;
    w.colorspace = DIB_colorspace_get(info) & ~PX_CS_FLAG_ALPHA;
    w.channels = static_cast<int32_t>(DIB_channel_count_get(info));
    w.depth = static_cast<int32_t>(DIB_channel_depth_get(info, 0));
    w.width = DIB_width_get(info);
    w.height = DIB_height_get(info);
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    if (controls->save_thumbnail && !controls->save_for_thumbnail)
        KR_WARN(KR_E_NOT_IMPLEMENTED, 0, 0, "JPEG thumbnails are not written yet; saved without one");
    JpegEncoder* e = nullptr;
    int32_t r = JPEG_encoder_create_ex(&e, io, &w, JPG_write_marker_callback, controls);
    if (r == 0 && !controls->save_for_thumbnail) r = JPG_write_schedule(io, &w);
    if (r == 0) r = JPEG_encoder_encode(e, JPG_write_rows_callback);
    if (e) JPEG_encoder_delete(&e);
    return r;
}

int32_t JPG_fltr_write(IO_context* io, void* controls, int32_t, int32_t, int32_t argument, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    // Without a block of the call, a fresh one with the defaults (the scan script included).
    struct default_block {
        JfifControlBlock c;
        default_block() { JPG_controls_block_init(&c); }
        ~default_block() { JPG_controls_block_release(&c); }
    } defaults;
    JfifControlBlock& c = controls ? *static_cast<JfifControlBlock*>(controls) : defaults.c;
    fltr_info_scope converted;
    if (IO_DIB_convert_get_ex(io, &converted.info, JPG_write_layouts, &c, argument, 0) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    if (argument == 17) c.save_type = JPEG_SAVE_PROGRESSIVE;
    JPG_write_image(io, &c, converted.info, t.tag);
    return KR_error_check();
}
