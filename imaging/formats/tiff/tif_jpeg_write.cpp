// One strip (or one plane of a strip) of the page being saved as a complete JPEG stream at the
// stream position, coded with the JFIF filter's current save settings; where its tables and scan
// data landed is recorded for the old-style tags.
#include <algorithm>
#include <cstring>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "jpeg_encoder.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_jpeg.h"

namespace {

constexpr const char* kSource = "tiff_jpg";
int32_t record(int32_t line, int64_t code, int64_t v1, int64_t v2, const char* text) {
    return static_cast<int32_t>(KR_err_record_set(kSource, line, code, 0, v1, v2, text));
}
#define JPW_ERR(code, v1, v2) record(__LINE__, (code), (v1), (v2), nullptr)

struct strip_write {
    IO_context* io;
    const PXDIB* dib;
    TIF_INFO* info;
    int32_t strip;
    int32_t plane;
    TIF_JPEG_POSITIONS* positions;
    int32_t save_type;
    int32_t rows;      // rows of this strip
    int32_t channels;  // of the page's rows
    int32_t depth;
};

void table_positions(uint32_t* entries, int32_t from, uint32_t position) {
    for (int32_t k = from + 1; k <= 3; ++k) entries[k] = position;
}

int32_t marker_callback(void* user, uint16_t marker, const uint8_t* payload, int32_t length, JpegEncoder* encoder,
                        uint16_t*, uint8_t**, int32_t*) {
    auto* w = static_cast<strip_write*>(user);
    if (!w || !w->positions) return JPW_ERR(KR_E_INVALID_POINTER, 0, 0);
    TIF_JPEG_POSITIONS* p = w->positions;
    const int64_t at = IO_tell(encoder->stream);
    const auto pos = [&](int64_t offset) {
        return static_cast<uint32_t>(std::clamp<int64_t>(at + offset, 0, UINT32_MAX));
    };
    if (marker >= JPEG_MARKER_SOF0 && marker <= JPEG_MARKER_SOF3) {
        if (payload && length >= 6) p->components = payload[5];
    } else if (marker == JPEG_MARKER_DHT && payload) {
        // Each table serves its component and the following ones until a later table replaces it.
        for (int32_t o = 0; o + 17 <= length;) {
            const int32_t t = payload[o] & 15;
            int32_t n = 0;
            for (int k = 0; k < 16; ++k) n += payload[o + 1 + k];
            if (t < 3) table_positions((payload[o] >> 4) ? p->ac_table_pos : p->dc_table_pos, t, pos(4 + o + 1));
            o += 17 + n;
        }
    } else if (marker == JPEG_MARKER_DQT && payload) {
        for (int32_t o = 0; o + 65 <= length;) {
            const int32_t t = payload[o] & 15;
            const int32_t size = (payload[o] >> 4) ? 128 : 64;
            if (t < 3) table_positions(p->q_table_pos, t, pos(4 + o + 1));
            o += 1 + size;
        }
    } else if (marker == JPEG_MARKER_SOS) {
        p->scan_offset = pos(int64_t{length} + 4);
    }
    return 0;
}

int32_t rows_callback(int32_t code, void* user, JpegEncoder* encoder, JpegEncFrame* f) {
    auto* w = static_cast<strip_write*>(user);
    if (!w) return JPW_ERR(KR_E_INVALID_POINTER, 0, 0);
    if (!w->dib) return JPW_ERR(KR_E_DIB_POINTER_NULL, 0, 0);
    const int64_t width = DIB_width_get(w->dib);
    const int64_t height = DIB_height_get(w->dib);
    if (code == JPEG_ENC_CODE_INFO) {
        const int32_t space = DIB_colorspace_get(w->dib) & 0xFF;
        const bool grey = w->plane >= 0 || space == PX_COLORSPACE_GY || w->channels == 1;
        TIF_JPEG_POSITIONS* p = w->positions;
        if (grey || w->save_type == 1) {
            p->subsampling_h = p->subsampling_v = 1;
            encoder->decimation_type = 0;
        } else if (p->subsampling_h == 1 && p->subsampling_v == 1) {
            encoder->decimation_type = 0;
        } else if (p->subsampling_h == 2 && p->subsampling_v == 1) {
            encoder->decimation_type = 1;
        } else if (p->subsampling_h == 2 && p->subsampling_v == 2) {
            encoder->decimation_type = 3;
        }
        f->image.width = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
        f->image.height = w->rows;
        f->image.channels = w->plane >= 0 ? 1 : w->channels;
        f->image.depth = w->depth;
        f->image.cmyk = w->plane < 0 && space == PX_COLORSPACE_CMYK;
        return 0;
    }
    const int32_t sample = w->depth > 8 ? 2 : 1;
    for (int32_t j = 0; j < f->rows_per_call; ++j) {
        const int32_t in_strip = f->first_row + j;
        if (in_strip >= w->rows) break;
        const int64_t row = std::min<int64_t>(int64_t{w->strip} * w->info->rows_per_strip + in_strip, height - 1);
        void* bytes = nullptr;
        if (IO_raster_convert_get(w->io, row, &bytes) != 0 || !bytes)
            return KR_error_check() ? KR_error_check() : JPW_ERR(KR_E_CANT_WRITE_PIXEL_DATA, row, 0);
        const auto* src = static_cast<const uint8_t*>(bytes);
        if (w->plane < 0) {
            std::memcpy(f->rows[j], src, static_cast<size_t>(width) * w->channels * sample);
        } else {
            // One sample of every pixel.
            for (int64_t x = 0; x < width; ++x)
                std::memcpy(f->rows[j] + x * sample, src + (x * w->channels + w->plane) * sample, sample);
        }
    }
    return 0;
}

}  // namespace

int32_t TIF_JPEG_strip_write(IO_context* io, const PXDIB* dib, TIF_INFO* info, int32_t strip, int32_t plane,
                             TIF_JPEG_POSITIONS* positions) {
    if (!io || !info || !positions) return JPW_ERR(KR_E_INVALID_POINTER, 0, 0);
    if (!dib) return JPW_ERR(KR_E_DIB_POINTER_NULL, 0, 0);
    const int64_t start = IO_tell(io);
    const int32_t before = KR_error_check();
    strip_write w{io, dib, info, strip, plane, positions, 0, 0, 0, 0};
    w.channels = static_cast<int32_t>(DIB_channel_count_get(dib));
    w.depth = static_cast<int32_t>(DIB_channel_depth_get(dib, 0));
    const int64_t height = DIB_height_get(dib);
    const int32_t rps =
        info->rows_per_strip > 0 ? info->rows_per_strip : static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
    if (info->strip_count <= 1) {
        w.rows = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
    } else {
        w.rows = rps;
        if (strip == info->strip_count - 1 && height % rps != 0) w.rows = static_cast<int32_t>(height % rps);
    }
    if (plane >= w.channels || w.channels < 1 || w.channels > 4 || w.rows <= 0)
        return JPW_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, w.channels, plane);

    // The JFIF filter's current save settings, told who calls.
    void* block = nullptr;
    ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_JPG, &block);
    JfifControlBlock fallback{};
    JPG_controls_default_set(&fallback);
    JfifControlBlock* controls = block ? static_cast<JfifControlBlock*>(block) : &fallback;
    controls->caller_id = FMT_TIFF;
    w.save_type = controls->save_type;

    positions->interchange_offset = static_cast<uint32_t>(std::clamp<int64_t>(start, 0, UINT32_MAX));
    uint32_t order = 0;
    IO_byte_order_get(io, &order);
    IO_byte_order_set(io, 1);
    JpegEncoder* e = nullptr;
    if (info->compression == 6 && controls->save_type == 2) {
        JPW_ERR(KR_E_INVALID_COMPRESSION_2080, 6, 2);
    } else if ((controls->save_type == 0 || controls->save_type == 2) && w.depth >= 13 && w.depth <= 16) {
        JPW_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, w.depth, controls->save_type);
    } else if (JPEG_encoder_create_ex(&e, io, &w, marker_callback, controls) == 0 && e) {
        JPEG_encoder_encode(e, rows_callback);
    }
    if (e) JPEG_encoder_delete(&e);
    if (block) ORb_fltrm_local_ctrl_delete(block);
    const int64_t end = IO_tell(io);
    positions->scan_length = static_cast<uint32_t>(std::clamp<int64_t>(end - positions->scan_offset, 0, UINT32_MAX));
    positions->interchange_length = static_cast<uint32_t>(std::clamp<int64_t>(end - start, 0, UINT32_MAX));
    IO_byte_order_set(io, order);
    if (KR_error_check() != before) IO_seek(io, start, OS_SEEK_BEGIN);
    return KR_error_check();
}

int32_t TIF_JPEG_tags_set(KR_memm_tag tag, TIF_INFO* info) {
    if (info->compression != 6 && info->compression != 7) return KR_error_check();
    if (info->photometric == 6) {
        const uint16_t sub[2] = {2, 2};
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_YCBCR_SUBSAMPLING, 530, TIF_SHORT, 2, sub, sizeof sub);
    }
    if (info->compression == 6) {
        // Places for the stream positions, filled once the page is encoded.
        const uint16_t proc = 1;
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_JPEG_PROC, 512, TIF_SHORT, 1, &proc, 2);
        const uint32_t zeros[TIF_SAMPLES_MAX] = {};
        const uint32_t n = std::min<uint32_t>(info->samples, 4);
        for (int32_t slot : {TIF_SLOT_JPEG_Q_TABLES, TIF_SLOT_JPEG_DC_TABLES, TIF_SLOT_JPEG_AC_TABLES}) {
            TIF_IFD_entry_set(tag, &info->ifd, slot, 0, TIF_LONG, n, zeros, n * 4);
        }
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_JPEG_IF, 513, TIF_LONG, 1, zeros, 4);
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_JPEG_IF + 1, 514, TIF_LONG, 1, zeros, 4);
    }
    return KR_error_check();
}

int32_t TIF_strips_write_JPEG(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock*,
                              const PXDIB* dib) {
    TIF_JPEG_POSITIONS p{};
    p.subsampling_h = p.subsampling_v = 2;
    const int64_t base = info->base_offset;
    const auto relative = [&](int64_t at) { return at - base; };
    if (info->compression == 6) {
        // One stream for the page; its scan data is the strip, its tables are named by the tags.
        TIF_JPEG_strip_write(io, dib, info, 0, -1, &p);
        if (KR_error_check() != 0) return KR_error_check();
        const uint32_t n = std::min<uint32_t>(info->samples, 4);
        uint32_t q[4], dc[4], ac[4];
        for (uint32_t i = 0; i < n; ++i) {
            q[i] = static_cast<uint32_t>(relative(p.q_table_pos[i + 1]));
            dc[i] = static_cast<uint32_t>(relative(p.dc_table_pos[i + 1]));
            ac[i] = static_cast<uint32_t>(relative(p.ac_table_pos[i + 1]));
        }
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_JPEG_Q_TABLES, 0, TIF_LONG, n, q, n * 4);
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_JPEG_DC_TABLES, 0, TIF_LONG, n, dc, n * 4);
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_JPEG_AC_TABLES, 0, TIF_LONG, n, ac, n * 4);
        const uint32_t at = static_cast<uint32_t>(relative(p.interchange_offset)), length = p.interchange_length;
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_JPEG_IF, 513, TIF_LONG, 1, &at, 4);
        TIF_IFD_entry_set(tag, &info->ifd, TIF_SLOT_JPEG_IF + 1, 514, TIF_LONG, 1, &length, 4);
        info->strip_offsets[0] = static_cast<uint32_t>(relative(p.scan_offset));
        info->strip_byte_counts[0] = p.scan_length;
        return KR_error_check();
    }
    const int32_t planes = info->planar == 2 ? info->samples : 1;
    for (int32_t plane = 0; plane < planes && KR_error_check() == 0; ++plane) {
        for (int32_t s = 0; s < info->strip_count && KR_error_check() == 0; ++s) {
            const int64_t at = IO_tell(io);
            if (TIF_strip_offset_check(static_cast<uint64_t>(relative(at))) != 0) break;
            TIF_JPEG_strip_write(io, dib, info, s, info->planar == 2 ? plane : -1, &p);
            const int64_t count = IO_tell(io) - at;
            if (count >= (int64_t{1} << 32)) {
                TIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, count, 0, TIFW_TOO_BIG_COUNT);
                break;
            }
            const int64_t k = int64_t{plane} * info->strips_per_plane + s;
            if (k < info->offset_count) {
                info->strip_offsets[k] = static_cast<uint32_t>(relative(at));
                info->strip_byte_counts[k] = static_cast<uint32_t>(count);
            }
        }
    }
    return KR_error_check();
}
