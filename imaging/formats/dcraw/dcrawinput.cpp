// The DCRAW reader: detection, the header read and the read of a camera RAW file. Every call makes
// a decoding state of its own, identifies the camera and frees the state before it returns; the
// sensor data go to the load as they are stored (one CFA channel, or the camera's three samples).
#include <algorithm>
#include <cstring>

#include "dcraw_decode.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "kestrix_read.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "runtime/os_platform.h"

namespace {

bool in(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

struct state_scope {
    DCRaw_state* s = DCRaw_state_create();
    ~state_scope() { DCRaw_state_delete(s); }
    state_scope() = default;
    state_scope(const state_scope&) = delete;
    state_scope& operator=(const state_scope&) = delete;
};

struct tag_scope {
    KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ~tag_scope() { KR_memm_free_all(tag, __FILE__, __LINE__); }
    tag_scope() = default;
    tag_scope(const tag_scope&) = delete;
    tag_scope& operator=(const tag_scope&) = delete;
};

const DcrawControlBlock& controls_of(const void* controls) {
    return controls ? *static_cast<const DcrawControlBlock*>(controls) : DCRAW_control_defaults();
}

// Bits of a delivered sample: the camera's depth, kept to what 16-bit storage holds.
int32_t sample_bits(const DCRaw_state* s) {
    if (s->camera_code == 504) return 14;
    return s->bits_per_sample > 0 && s->bits_per_sample <= 16 ? s->bits_per_sample : 16;
}

// A raster of width x height, grey for one channel, RGB otherwise; resolution 0.
int32_t describe(const DCRaw_state* s, int32_t channels, int32_t bits, PXDIB** out) {
    *out = nullptr;
    if (s->width <= 0 || s->height <= 0 || s->width > DCRAW_SIDE_MAX || s->height > DCRAW_SIDE_MAX ||
        s->raw_width > DCRAW_SIDE_MAX || s->raw_height > DCRAW_SIDE_MAX)
        return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, s->width, s->height);
    if (DIB_info_create_equal_channels(out, s->width, s->height, channels == 1 ? PX_CS_GY : PX_CS_RGB, channels,
                                       bits) != 0 ||
        !*out)
        return KR_error_check() ? KR_error_check() : DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    const PXResolution none{0, 1, 0, 1, 1};
    DIB_resolution_set(*out, &none);
    return 0;
}

// What the header read describes: the colour image the colour processing will make when it is
// asked for, else the raster as delivered.
int32_t header_info(const DCRaw_state* s, const DcrawControlBlock& c, PXDIB** out) {
    if (!c.reconstruct_colors) return DCRAW_raster_info(s, out);
    return describe(s, s->camera_code == 167 ? 1 : 3, s->camera_code == 504 ? 14 : 16, out);
}

// Where the engine-based reader finds the file's TIFF structure: at the base offset, else by the
// file's first bytes.
int64_t engine_start(const DCRaw_state* s) { return s->base_offset != 0 ? s->base_offset : -1; }

void group(IO_context* io, KR_memm_tag tag, int32_t kind) {
    ORr_IO_metad_item_convert_get(io, tag, DCRAW_GROUP_NAME, DCRAW_GROUP_NAME, DCRAW_GROUP, kind, nullptr, 0, 0, 1);
}

// A known camera without a colour matrix would be developed in its sensor's colours taken for XYZ:
// with the default controls (the whole development asked for) the engine develops it with tables
// of its own instead, when it takes the file. A grey camera (167) has no colours to convert; the
// sensor data alone, or a development without the colour step, stay this reader's.
bool engine_develops(IO_context* io, const DCRaw_state* s, const DcrawControlBlock& c) {
    if (s->engine || s->camera_matrix[0] != 0 || s->camera_code == 167) return false;
    if (!c.reconstruct_colors || !c.apply_colorspace_conversion || !c.apply_tone_correction) return false;
    const int64_t at = IO_tell(io);
    const int32_t records = KR_err_count_get();
    IO_seek(io, 0, OS_SEEK_BEGIN);
    const int32_t taken = DCRawKestrix_engine_detect(io, FMT_DCRAW);
    KR_err_records_drop_to(records);
    IO_seek(io, at, OS_SEEK_BEGIN);
    return taken != 0;
}

// The camera's values, as identification found them, beside what the engine reports.
void camera_report(IO_context* io, KR_memm_tag tag, DCRaw_state* s) {
    group(io, tag, 1);
    DCRAW_metad_report(io, tag, s);
    group(io, tag, 3);
}

}  // namespace

int32_t DCRAW_raster_info(const DCRaw_state* s, PXDIB** out) {
    return describe(s, s->samples_per_pixel == 3 ? 3 : 1, sample_bits(s), out);
}

int32_t DCRAW_own_loader_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s) {
    int32_t shift = 0;
    if (!DCRAW_loader_of(s, &shift))
        return dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_NOT_IMPLEMENTED, 0, s->camera_code, s->loader_code,
                            "No decoder for this camera's sensor data");
    const int64_t back = IO_tell(io);
    PXDIB* info = nullptr;
    if (DCRAW_raster_info(s, &info) != 0) return KR_error_check();
    const int64_t length = IO_stream_length_get(io);
    int32_t r = IO_raster_budget_check(info, length, DCRAW_loader_expansion(s));
    // Sensor data that would begin at or past the end are not the file's: no loader reads them
    // from wherever the seek stops.
    if (r == 0 && (s->data_offset < 0 || s->data_offset >= length))
        r = DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, s->data_offset, length);
    if (r == 0) {
        IO_seek(io, s->data_offset, OS_SEEK_BEGIN);
        r = IO_DIB_create_ex(io, info);
        if (r != 0 || KR_error_check()) {
            IO_seek(io, back, OS_SEEK_BEGIN);
        } else {
            DCRAW_load_raw_dispatch({io, tag, info, s});
        }
    }
    DIB_info_delete(info);
    return KR_error_check();
}

// Cameras whose sensor data are a lossless JPEG stream; the Leaf backs store one when their
// compression is neither none (1) nor unset.
static bool lossless_camera(const DCRaw_state* s) {
    const int32_t c = s->camera_code;
    if (in(c, 551, 553) || in(c, 601, 608) || c == 610) return s->compression != 0 && s->compression != 1;
    return in(c, 101, 106) || in(c, 141, 144) || in(c, 146, 148) || in(c, 700, 703);
}

int32_t DCRAW_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    const int64_t at = IO_tell(io);
    const int32_t records = KR_err_count_get();
    int32_t answer = 0;
    {
        state_scope state;
        if (state.s) answer = DCRaw_identify(state.s, io, bytes, count);
    }
    IO_seek(io, at, OS_SEEK_BEGIN);
    KR_err_records_drop_to(records);
    return answer ? 1 : 0;
}

int32_t DCRAW_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t /*page*/,
                          fltrm_file_state* /*state*/) {
    if (info) *info = nullptr;
    const int64_t start = IO_tell(io);
    tag_scope call;
    state_scope state;
    if (!state.s) {
        if (compression) *compression = 0;
        return KR_error_check();
    }
    IO_seek(io, 0, OS_SEEK_BEGIN);
    DCRaw_state* s = state.s;
    const int32_t known = DCRaw_identify(s, io, nullptr, 0);
    if (known && s->engine) {
        DCRawKestrix_header_read(io, info, controls, FMT_DCRAW, engine_start(s));
    } else if (known && engine_develops(io, s, controls_of(controls))) {
        if (DCRawKestrix_header_read(io, info, controls, FMT_DCRAW, engine_start(s)) == 0)
            camera_report(io, call.tag, s);
    } else if (known) {
        if (lossless_camera(s)) DCRAW_lossless_frame_peek(io, s);
        PXDIB* made = nullptr;
        if (header_info(s, controls_of(controls), &made) == 0) {
            group(io, call.tag, 1);
            DCRAW_metad_report(io, call.tag, s);
            if (in(s->camera_code, 108, 139)) {
                IO_seek(io, 0, OS_SEEK_BEGIN);
                CIFF_metad_read(io);
            }
            DCRAW_tiff_metadata_read(io, call.tag, s, true);
            group(io, call.tag, 3);
            if (info)
                *info = made;
            else
                DIB_info_delete(made);
        }
    }
    IO_seek(io, start, OS_SEEK_BEGIN);
    if (compression) *compression = 0;
    return KR_error_check();
}

int32_t DCRAW_read(IO_context* io, void* controls, int32_t /*page*/, int32_t /*tile*/, fltrm_file_state* /*state*/) {
    tag_scope call;
    state_scope state;
    if (!state.s) return KR_error_check();
    DCRaw_state* s = state.s;
    const int64_t start = IO_tell(io);
    IO_seek(io, 0, OS_SEEK_BEGIN);
    if (!DCRaw_identify(s, io, nullptr, 0)) {
        IO_seek(io, start, OS_SEEK_BEGIN);
        return KR_error_check();
    }
    if (s->engine) return DCRawKestrix_read(io, controls, FMT_DCRAW, engine_start(s));
    if (engine_develops(io, s, controls_of(controls))) {
        if (DCRawKestrix_read(io, controls, FMT_DCRAW, engine_start(s)) == 0) camera_report(io, call.tag, s);
        return KR_error_check();
    }
    if (lossless_camera(s)) DCRAW_lossless_frame_peek(io, s);
    group(io, call.tag, 1);
    int32_t r = DCRAW_metad_report(io, call.tag, s);
    if (r == 0 && in(s->camera_code, 108, 139)) {
        IO_seek(io, 0, OS_SEEK_BEGIN);
        r = CIFF_metad_read(io);
    }
    if (r == 0 && KR_error_check() == 0) {
        const int32_t code = s->camera_code;
        if (s->read_flags[2]) {
            if (DCRAW_tiff_metadata_read(io, call.tag, s, false) == 0) DCRAW_own_loader_read(io, call.tag, s);
        } else if (lossless_camera(s)) {
            DCRAW_lossless_raw_read(io, call.tag, s);
        } else if (code == 201 || code == 251 || in(code, 306, 309) || in(code, 450, 458) || in(code, 551, 553) ||
                   in(code, 600, 610)) {
            DCRAW_tiff_raw_read(io, call.tag, s);
        }
        if (KR_error_check() == 0) DCRAW_black_level_report(io, call.tag, s);
    }
    group(io, call.tag, 3);
    return KR_error_check();
}
