// The preview a camera file carries: the JPEG stream at the thumbnail offset identification found
// (read by the JFIF filter), the CIFF heap's thumbnail of the CRW cameras, or the first image of a
// TIFF-based file (read by the TIFF filter).
#include "dcraw_decode.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "runtime/os_platform.h"

namespace {

bool in(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

// Cameras whose preview is a JPEG stream at the thumbnail offset.
bool jpeg_at_offset(int32_t c) {
    return in(c, 1, 8) || in(c, 10, 21) || c == 177 || c == 178 || c == 356 || in(c, 450, 458) || in(c, 500, 504) ||
           c == 600;
}

bool ciff_preview(int32_t c) { return c == 108 || in(c, 111, 130) || c == 145 || c == 148; }

// Cameras whose preview comes by a road of its own (maker previews, Fuji and Leaf directories,
// EXIF-TIFF thumbnails) or that have none.
bool own_preview(int32_t c) {
    return in(c, 141, 143) || c == 201 || c == 251 || c == 253 || c == 254 || in(c, 256, 259) || in(c, 151, 176) ||
           c == 301 || c == 302 || in(c, 306, 311) || in(c, 351, 370) || in(c, 551, 553) || in(c, 601, 608) || c == 610;
}

}  // namespace

int32_t DCRAW_thumbnail_read(IO_context* io, void* /*controls*/, int32_t /*flag*/, int64_t /*value*/) {
    const fltr_position_guard position(io);
    DCRaw_state* s = DCRaw_state_create();
    if (!s) return KR_error_check();
    IO_seek(io, 0, OS_SEEK_BEGIN);
    const int32_t known = DCRaw_identify(s, io, nullptr, 0);
    const int32_t code = s->camera_code;
    const int64_t offset = s->thumbnail_offset;
    const bool tiff = s->byte_order_mark == 0x4949 || s->byte_order_mark == 0x4D4D;
    DCRaw_state_delete(s);
    if (!known || code == 0) return KR_error_check();
    if (ciff_preview(code)) {
        IO_seek(io, 0, OS_SEEK_BEGIN);
        CIFF_thumbnail_read(io, 1);
    } else if (jpeg_at_offset(code)) {
        if (offset == 0) return DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
        IO_seek(io, offset, OS_SEEK_BEGIN);
        ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, 0, nullptr, nullptr);
    } else if (own_preview(code)) {
        dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_NOT_IMPLEMENTED, 0, code, 0, "This camera's preview is not read yet");
    } else if (tiff) {
        IO_seek(io, 0, OS_SEEK_BEGIN);
        ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, 1, nullptr, nullptr);
    } else {
        DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
    }
    return KR_error_check();
}
