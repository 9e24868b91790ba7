// Camera files whose sensor data are a TIFF image: the library's TIFF reader decodes the strips,
// with the page description patched where the camera stores its samples otherwise than the tags
// say. Also the pass over a camera file's own TIFF and EXIF tags, reported as an EXIF TIFF's.
#include <algorithm>

#include "dcraw_decode.h"
#include "io/fltr_scopes.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "tif_ifd_metadata.h"
#include "tif_page_calls.h"

// The TIFF family's calls are weak references (tif_page_calls.h): the camera reader sits beside the
// TIFF family in libpxcore.so, and a program that carries the camera reader without it links and
// reads no TIFF structure (each use tests for the family first).

namespace {

bool in(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

// A page description read under the call's tag, freed when it goes.
struct tiff_page {
    KR_memm_tag tag;
    TIF_INFO info;
    explicit tiff_page(KR_memm_tag t) : tag(t), info{} {
        if (TIF_page_calls_present()) TIF_info_init(&info);
    }
    ~tiff_page() {
        if (TIF_page_calls_present()) TIF_info_free(tag, &info, nullptr);
    }
    tiff_page(const tiff_page&) = delete;
    tiff_page& operator=(const tiff_page&) = delete;
};

// The TIFF structure at `base` (a TIFF header there), its tags reported as an EXIF TIFF's. 0, or
// the error count.
int32_t structure_read(IO_context* io, KR_memm_tag tag, int64_t base, TIF_INFO* info) {
    if (!TIF_page_calls_present()) return DCRAW_ERR(KR_E_NOT_IMPLEMENTED, base, 0);
    TiffControlBlock c = TIF_controls_current();
    c.caller_id = TIF_CALLER_EXIF_TIFF;
    if (base < 0 || base > UINT32_MAX || IO_seek(io, base, OS_SEEK_BEGIN) < 0)
        return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, base, 0);
    info->base_offset = static_cast<uint32_t>(base);
    PXRGBQuad palette[256] = {};
    if (TIF_info_from_IFD(io, tag, &c, info, palette, 1, nullptr) != 0 || KR_error_check() != 0)
        return KR_error_check() ? KR_error_check() : DCRAW_ERR(KR_E_INVALID_FILE_HEADER, base, 0);
    return 0;
}

// The file's own tags from the TIFF structure at `at`, the stream position kept. A camera file's
// structure may describe no page the TIFF reader can take (the sensor data lie elsewhere, or the
// structure holds tags only): what it could not read is a warning, not a failed camera read.
void own_tags_report(IO_context* io, KR_memm_tag tag, int64_t at) {
    const int32_t records = KR_err_count_get();
    const int64_t back = IO_tell(io);
    // A sensor dump without a TIFF header there (the Kodak DC20's) has no tags of its own to miss.
    uint8_t head[4] = {};
    const bool tiff = at >= 0 && IO_seek(io, at, OS_SEEK_BEGIN) == at && IO_read(io, head, 4) == 4 &&
                      ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'));
    IO_seek(io, back, OS_SEEK_BEGIN);
    if (!tiff) return;
    tiff_page page(tag);
    if (structure_read(io, tag, at, &page.info) != 0) {
        KR_err_records_drop_to(records);
        dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_TIFF_IFD, 1, at, 0,
                     "The file's own TIFF tags were not all read");
    }
    IO_seek(io, back, OS_SEEK_BEGIN);
}

// One strip of `rows` rows at `offset` of `bytes` bytes (0: as many as the rows take).
int32_t one_strip(KR_memm_tag tag, TIF_INFO* info, int64_t offset, int64_t bytes, int64_t rows) {
    if (offset < 0 || offset > UINT32_MAX || bytes < 0 || bytes > UINT32_MAX)
        return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, offset, bytes);
    if (!info->strip_offsets || !info->strip_byte_counts || info->offset_count < 1) {
        info->strip_offsets = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, sizeof(uint32_t)));
        info->strip_byte_counts = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, sizeof(uint32_t)));
        if (!info->strip_offsets || !info->strip_byte_counts) return DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, 8);
    }
    info->strip_offsets[0] = static_cast<uint32_t>(offset);
    info->strip_byte_counts[0] = static_cast<uint32_t>(bytes);
    info->offset_count = info->strip_count = info->strips_per_plane = 1;
    info->rows_per_strip = static_cast<int32_t>(std::clamp<int64_t>(rows, 1, INT32_MAX));
    return 0;
}

void depth_set(TIF_INFO* info, int32_t bits) {
    if (!info->bits_per_sample) return;
    for (uint32_t i = 0; i < info->samples; ++i) info->bits_per_sample[i] = static_cast<int16_t>(bits);
    info->total_bits = info->color_bits = static_cast<int16_t>(bits * info->samples);
}

// Uncompressed strips must hold every row they are read for: the TIFF reader fills short strips
// with a warning, which a camera read takes for cut sensor data.
int32_t strips_check(IO_context* io, const TIF_INFO* info) {
    if (info->compression != 1) return 0;
    const int64_t length = IO_stream_length_get(io);
    const int64_t row_bytes = (info->width * info->total_bits + 7) / 8;
    int64_t rows = 0;
    for (int32_t i = 0; i < info->strip_count && i < info->offset_count && rows < info->height; ++i) {
        const int64_t at = int64_t{info->base_offset} + info->strip_offsets[i];
        const int64_t want = std::min<int64_t>(info->rows_per_strip, info->height - rows) * row_bytes;
        if (at + want > length) return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, at + want, length);
        rows += info->rows_per_strip;
    }
    if (rows < info->height) return DCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, rows, info->height);
    return 0;
}

// The patches of the cameras that store their samples otherwise than their tags describe them.
int32_t description_patch(IO_context* io, KR_memm_tag tag, const DCRaw_state* s, TIF_INFO* info) {
    const int32_t code = s->camera_code;
    if (in(code, 451, 454) || in(code, 456, 458) || code == 600 || code == 609) depth_set(info, 12);
    if (in(code, 306, 309) && info->strip_offsets && info->offset_count > 0) info->strip_offsets[0] += 2;
    if (in(code, 551, 553) || code == 610) {
        const int64_t bytes = info->strip_byte_counts && info->offset_count > 0 ? info->strip_byte_counts[0] : 0;
        const int64_t at = info->strip_offsets && info->offset_count > 0 ? info->strip_offsets[0] : s->data_offset;
        if (one_strip(tag, info, at, bytes, s->raw_height) != 0) return KR_error_check();
    }
    if (code == 450) {
        IO_seek(io, s->data_offset, OS_SEEK_BEGIN);
        depth_set(info, 16);
    }
    if (code == 609) {
        depth_set(info, s->bits_per_sample > 0 && s->bits_per_sample <= 16 ? s->bits_per_sample : 16);
        info->width = s->raw_width;
        info->height = s->raw_height;
        if (one_strip(tag, info, s->data_offset, 0, s->raw_height) != 0) return KR_error_check();
    }
    return 0;
}

}  // namespace

int32_t DCRAW_tiff_metadata_read(IO_context* io, KR_memm_tag tag, const DCRaw_state* s, bool header) {
    const int32_t code = s->camera_code;
    const bool minolta = code == 301 || code == 302 || in(code, 306, 311);
    int64_t at = -1;
    if (header) {
        // The header read reports every TIFF-based file's own tags, the Minolta ones from the
        // TIFF block at the base offset.
        if (s->read_flags[0])
            at = minolta ? s->base_offset : 0;
        else if (s->base_offset != 0)
            at = s->base_offset;
    } else if (s->read_flags[0] && !minolta && !in(code, 252, 259)) {
        at = 0;
    } else if (s->base_offset != 0 || in(code, 252, 259)) {
        at = s->base_offset;
    }
    if (at >= 0) own_tags_report(io, tag, at);
    return KR_error_check();
}

int32_t DCRAW_tiff_raw_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s) {
    const int32_t code = s->camera_code;
    tiff_page page(tag);
    TIF_INFO* info = &page.info;
    if (in(code, 306, 309)) {
        // The description from the file's start with the report muted; the tags from the TIFF
        // structure at the base offset, whose own description is not wanted.
        {
            const fltr_metad_callbacks_scope quiet(io);
            quiet.install(quiet.user(), nullptr, nullptr, nullptr);
            if (structure_read(io, tag, 0, info) != 0) return KR_error_check();
        }
        tiff_page second(tag);
        if (structure_read(io, tag, s->base_offset, &second.info) != 0) return KR_error_check();
    } else if (structure_read(io, tag, 0, info) != 0) {
        return KR_error_check();
    }
    if (description_patch(io, tag, s, info) != 0) return KR_error_check();
    // The state says what is delivered: rows the description has past it are not read, and a
    // description narrower than the state's rows cannot fill them.
    if (s->width > s->raw_width || s->height > s->raw_height || info->width < s->width || info->samples != 1)
        return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, info->width, s->width);
    info->height = std::min<int64_t>(info->height, s->height);
    if (info->height < s->height) return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, info->height, s->height);
    if (code == 201 || code == 251) {
        s->data_offset = info->strip_offsets && info->offset_count > 0
                             ? static_cast<int32_t>(std::min<int64_t>(info->strip_offsets[0], INT32_MAX))
                             : s->data_offset;
        return DCRAW_own_loader_read(io, tag, s);
    }
    if (strips_check(io, info) != 0) return KR_error_check();
    PXDIB* dib = nullptr;
    if (DCRAW_raster_info(s, &dib) != 0) return KR_error_check();
    if (!TIF_page_calls_present()) {
        DIB_info_delete(dib);
        return DCRAW_ERR(KR_E_NOT_IMPLEMENTED, code, 0);
    }
    TiffControlBlock plain = TIF_controls_current();
    plain.caller_id = FMT_TIFF;
    TIF_decode_dispatch(io, tag, &plain, info, dib);
    DIB_info_delete(dib);
    return KR_error_check();
}

namespace {

// The link after the directory at `at`: its entry count, the entries skipped, the next offset.
bool next_directory(IO_context* io, int64_t at, uint32_t* next) {
    uint16_t count = 0;
    return IO_seek(io, at, OS_SEEK_BEGIN) >= 0 && IO_word_read(io, &count) == 2 &&
           IO_seek(io, at + 2 + 12 * int64_t{count}, OS_SEEK_BEGIN) >= 0 && IO_dword_read(io, next) == 4;
}

}  // namespace

int32_t DCRAW_fuji_thumbnail_locate(IO_context* io, KR_memm_tag tag, DCRaw_state* s) {
    const int64_t base = s->base_offset;
    {
        own_tags_report(io, tag, base);
        uint8_t head[8] = {};
        if (IO_seek(io, base, OS_SEEK_BEGIN) < 0 || IO_read(io, head, 8) != 8 || head[0] != head[1] ||
            (head[0] != 'I' && head[0] != 'M'))
            return DCRAW_ERR(KR_E_CANT_READ_HEADER, 2, 0);
        IO_byte_order_set(io, head[0] == 'I' ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
        const uint32_t first = head[0] == 'I' ? load_le32(head + 4) : load_be32(head + 4);
        uint32_t second = 0, third = 0;
        if (!next_directory(io, base + first, &second)) return DCRAW_ERR(KR_E_CANT_READ_HEADER, 2, 0);
        if (second == 0) return 0;
        if (!next_directory(io, base + second, &third)) return DCRAW_ERR(KR_E_CANT_READ_HEADER, 2, 0);
        if (third == 0) return 0;
        // The preview follows the third directory and everything it holds.
        TIF_IFD* ifd = nullptr;
        int32_t end = 0;
        IO_seek(io, base + third, OS_SEEK_BEGIN);
        const int32_t r =
            TIF_IFD_read(io, tag, static_cast<uint32_t>(base), TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, &ifd, &end);
        TIF_IFD_delete(tag, ifd);
        if (r != 0 || KR_error_check() != 0) return KR_error_check() ? KR_error_check() : r;
        s->thumbnail_offset = end;
    }
    return 0;
}
