// The preview a camera file carries: the JPEG stream at the thumbnail offset identification found
// (read by the JFIF filter), the CIFF heap's thumbnail of the CRW cameras, the EXIF-TIFF thumbnail
// of the TIFF-based Canon, Leica and Panasonic files, the Kodak, Minolta, Leaf and Fuji previews, or the
// first image of any other TIFF-based file (read by the TIFF filter).
#include "dcraw_decode.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_budget.h"
#include "io/format_ids.h"
#include "kestrix_read.h"
#include "platform/common/byte_order.h"
#include "runtime/os_platform.h"

namespace {

bool in(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

// Cameras whose preview is a JPEG stream at the thumbnail offset.
bool jpeg_at_offset(int32_t c) {
    return in(c, 1, 8) || in(c, 10, 21) || c == 177 || c == 178 || c == 356 || in(c, 450, 458) || in(c, 500, 504) ||
           c == 600;
}

bool ciff_preview(int32_t c) { return c == 108 || in(c, 111, 130) || c == 145 || c == 148; }

// Cameras whose file is an EXIF TIFF with the preview as its thumbnail directory.
bool exif_tiff_preview(int32_t c) {
    return in(c, 141, 143) || c == 201 || c == 251 || c == 253 || c == 254 || in(c, 256, 259);
}

bool no_preview(int32_t c) { return in(c, 151, 164) || in(c, 168, 171) || c == 176; }

// The Minolta 640 x 480 preview, scaled into the camera's white balance for the DiMAGE 5 and 7.
bool minolta_preview(int32_t c) { return c == 301 || c == 302 || in(c, 306, 311); }

bool leaf_preview(int32_t c) { return in(c, 551, 553) || in(c, 601, 608) || c == 610; }

// The Kodak DCS cameras, whose preview is the first directory; those of kodak_curved_preview go
// through the output curve.
bool kodak_preview(int32_t c) { return in(c, 165, 167) || in(c, 172, 175); }
bool kodak_curved_preview(int32_t c) { return c == 166 || c == 174 || c == 175; }

// The Fuji files whose preview follows the directories of their TIFF structure.
bool fuji_preview(int32_t c) { return in(c, 351, 355) || in(c, 357, 370); }

int32_t jpeg_read_at(IO_context* io, int64_t at) {
    if (at <= 0 || at >= IO_stream_length_get(io)) return DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, at, 0);
    IO_seek(io, at, OS_SEEK_BEGIN);
    return ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, 0, nullptr, nullptr);
}

// The Leaf preview: the JPEG at the value of the first directory's tag 34310, counted from the
// thumbnail offset.
int32_t leaf_preview_read(IO_context* io, int64_t offset) {
    uint8_t head[8] = {};
    IO_seek(io, 0, OS_SEEK_BEGIN);
    if (IO_read(io, head, 8) != 8 || (head[0] != 'I' && head[0] != 'M') || head[0] != head[1])
        return DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, 0, 0);
    const uint32_t first = head[0] == 'I' ? load_le32(head + 4) : load_be32(head + 4);
    IO_byte_order_set(io, head[0] == 'I' ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
    uint32_t count = 0;
    const uint32_t value = ifd_tag_value_find(io, first, 34310, &count);
    if (count == 0) return DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, first, 34310);
    return jpeg_read_at(io, int64_t{value} + offset);
}

}  // namespace

int32_t DCRAW_thumbnail_read(IO_context* io, void* /*controls*/, int32_t flag, int64_t value) {
    const fltr_position_guard position(io);
    DCRaw_state* s = DCRaw_state_create();
    if (!s) return KR_error_check();
    IO_seek(io, 0, OS_SEEK_BEGIN);
    const int32_t known = DCRaw_identify(s, io, nullptr, 0);
    if (known && s->engine) {
        DCRaw_state_delete(s);
        return DCRawKestrix_thumbnail_read(io, FMT_DCRAW);
    }
    const int32_t code = s->camera_code;
    // The Fuji preview's place is found past the identification's.
    const bool fuji = known && fuji_preview(code) && s->base_offset != 0;
    const bool fuji_found = fuji && DCRAW_fuji_thumbnail_locate(io, s->memory_tag, s) == 0;
    const int64_t offset = s->thumbnail_offset, base = s->base_offset;
    const bool tiff = s->byte_order_mark == 0x4949 || s->byte_order_mark == 0x4D4D;
    double gains[3] = {1, 1, 1};
    const bool balanced = code == 306 || code == 307;
    if (balanced) preview_white_balance_gains(s, gains);
    if (known && kodak_preview(code)) {
        // The preview is decoded with the camera's state (its curve and white balance).
        if (tiff) {
            DCRAW_kodak_thumbnail_read(io, s->memory_tag, s, kodak_curved_preview(code));
        } else {
            DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
        }
        DCRaw_state_delete(s);
        return KR_error_check();
    }
    DCRaw_state_delete(s);
    // A file that no longer identifies has no preview to give: say so rather than answer success
    // with no page.
    if (!known || code == 0) {
        if (KR_error_check() == 0) DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
        return KR_error_check();
    }
    if (ciff_preview(code)) {
        IO_seek(io, 0, OS_SEEK_BEGIN);
        CIFF_thumbnail_read(io, 1);
    } else if (jpeg_at_offset(code) || fuji_found) {
        if (offset == 0) return DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
        jpeg_read_at(io, offset);
    } else if (fuji_preview(code)) {
        if (!fuji) DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
    } else if (exif_tiff_preview(code)) {
        uint8_t head[256] = {};
        IO_seek(io, 0, OS_SEEK_BEGIN);
        const int32_t got = IO_read(io, head, sizeof head);
        IO_seek(io, 0, OS_SEEK_BEGIN);
        if (got > 0 && ORb_fltrm_DETECT_call(FLTRM_KIND_FORMAT, FMT_EXIF_TIFF, io, head, got) == 1) {
            IO_seek(io, 0, OS_SEEK_BEGIN);
            ORb_fltrm_THUMBNAIL_call(FLTRM_KIND_FORMAT, FMT_EXIF_TIFF, io, flag, value);
        } else {
            DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
        }
    } else if (no_preview(code)) {
        DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
    } else if (minolta_preview(code)) {
        if (offset == 0) return DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
        minolta_preview_read(io, offset + base, balanced ? gains : nullptr);
    } else if (leaf_preview(code)) {
        if (offset == 0) return DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
        leaf_preview_read(io, offset);
    } else if (tiff) {
        IO_seek(io, 0, OS_SEEK_BEGIN);
        ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, 1, nullptr, nullptr);
    } else {
        DCRAW_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, code, 0);
    }
    return KR_error_check();
}
