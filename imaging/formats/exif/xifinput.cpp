// The EXIF filters' detection and read entries. Pixels are read by the JFIF and TIFF filters with
// CALLER_ID 71 or 74 in a local copy of their controls, which makes them read the EXIF block too.
#include <algorithm>
#include <cstring>

#include "exif_pvt.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "jfif_controls.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "xifread.h"

namespace {

constexpr uint16_t kMarkerApp0 = 0xFFE0, kMarkerApp1 = 0xFFE1, kMarkerApp15 = 0xFFEF, kMarkerCom = 0xFFFE;
constexpr uint8_t kExifSignature[5] = {'E', 'x', 'i', 'f', 0};
// Bytes read at a marker once the walk leaves the detection buffer: marker, length and the
// "Exif" signature.
constexpr int32_t kStepBytes = 10;

// A failure the filter manager answered without recording (a filter missing from the list).
int32_t result_of(int32_t r) {
    if (KR_error_check() == 0 && r < 0) KR_err_record_set(XIF_SOURCE, __LINE__, r, 0, 0, 0, nullptr);
    return KR_error_check();
}

const XIF_CONTROLS& jpeg_controls(const void* controls) {
    return controls ? *static_cast<const XIF_CONTROLS*>(controls) : XIF_JPEG_control_defaults();
}

// The JFIF controls for an EXIF-JPEG call.
void jfif_controls_set(fltr_local_controls& local, const void* controls) {
    const XIF_CONTROLS& x = jpeg_controls(controls);
    local.set("CALLER_ID", FMT_EXIF_JPEG);
    local.set("LOAD_SCALE_DENOM", x.load_scale_denom);
    local.set("LOAD_SAVE_DCT", x.load_save_dct);
}

// Reads count bytes at offset, the stream position left where the read ended.
bool read_at(IO_context* io, int64_t offset, uint8_t* out, int32_t count) {
    // Without a stream only the bytes given are examined.
    if (!io || offset < 0 || IO_seek(io, offset, OS_SEEK_BEGIN) < 0) return false;
    return IO_read(io, out, count) == count;
}

}  // namespace

// ---- detection ---------------------------------------------------------------------------------------

int32_t XIF_JPEG_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 0;
    const int64_t entry = io ? IO_tell(io) : 0;
    const int64_t base = entry - count;  // the stream offset of bytes[0]
    const uint8_t* window = bytes;
    int64_t window_size = count, window_offset = 0;  // window_offset: stream offset of window[0] - base
    uint8_t step[kStepBytes];
    int64_t at = 2;
    int32_t found = 0;
    for (;;) {
        // Too little of the segment start left in the window: read it at the marker.
        if (window_size - at < kStepBytes) {
            if (!read_at(io, base + window_offset + at, step, kStepBytes)) break;
            window = step;
            window_offset += at;
            window_size = kStepBytes;
            at = 0;
        }
        const uint16_t marker = load_be16(window + at);
        const uint16_t length = load_be16(window + at + 2);
        if (!((marker >= kMarkerApp0 && marker <= kMarkerApp15) || marker == kMarkerCom) || length < 2) break;
        if (marker == kMarkerApp1 && std::memcmp(window + at + 4, kExifSignature, 5) == 0) {
            found = 1;
            break;
        }
        at += int64_t{length} + 2;
    }
    if (io) IO_seek(io, entry, OS_SEEK_BEGIN);
    return found;
}

int32_t XIF_TIFF_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 10) return 0;
    uint32_t order;
    if (bytes[0] == 'I' && bytes[1] == 'I') {
        order = IO_BYTE_ORDER_II;
    } else if (bytes[0] == 'M' && bytes[1] == 'M') {
        order = IO_BYTE_ORDER_MM;
    } else {
        return 0;
    }
    const auto u16 = [order](const uint8_t* p) { return TIF_load16(p, order); };
    const uint32_t ifd = TIF_load32(bytes + 4, order);
    const int64_t length = count;
    // The whole IFD in the buffer.
    if (int64_t{ifd} + 4 < length) {
        const uint32_t n = u16(bytes + ifd);
        if (int64_t{ifd} + 12 * int64_t{n} + 4 <= length) {
            for (uint32_t i = 0; i < n; ++i) {
                if (u16(bytes + ifd + 2 + 12 * i) == XIF_TAG_EXIF_IFD) return 1;
            }
            return 0;
        }
    }
    // Beyond the buffer: the count and the tags from the stream, some entries at a time.
    if (!io) return 0;
    const int64_t entry = IO_tell(io);
    const int64_t base = entry - count;
    int32_t found = 0;
    uint32_t n = 0;
    uint8_t two[2];
    if (int64_t{ifd} + 2 <= length) {
        n = u16(bytes + ifd);
    } else if (read_at(io, base + ifd, two, 2)) {
        n = u16(two);
    } else {
        IO_seek(io, entry, OS_SEEK_BEGIN);
        return 0;
    }
    constexpr uint32_t kChunk = 256;
    uint8_t chunk[12 * kChunk];
    for (uint32_t first = 0; first < n && !found;) {
        const uint32_t want = std::min(kChunk, n - first);
        if (IO_seek(io, base + ifd + 2 + 12 * int64_t{first}, OS_SEEK_BEGIN) < 0) break;
        const int32_t got = IO_read(io, chunk, static_cast<int32_t>(12 * want));
        // Entries whose tag lies past the end of the stream cannot match.
        const uint32_t whole = got > 0 ? (static_cast<uint32_t>(got) + 10) / 12 : 0;
        for (uint32_t i = 0; i < whole && i < want; ++i) {
            if (12 * i + 2 <= static_cast<uint32_t>(got) && u16(chunk + 12 * i) == XIF_TAG_EXIF_IFD) {
                found = 1;
                break;
            }
        }
        if (whole < want) break;
        first += want;
    }
    IO_seek(io, entry, OS_SEEK_BEGIN);
    return found;
}

// ---- EXIF-JPEG: the JFIF filter with CALLER_ID 71 ---------------------------------------------------

int32_t XIF_JPEG_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                             fltrm_file_state* state) {
    fltr_local_controls local(FMT_JPG);
    jfif_controls_set(local, controls);
    int32_t r = local.status();
    if (r == 0)
        r = ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, info, compression, page, state,
                                            local.get());
    return result_of(r);
}

int32_t XIF_JPEG_read(IO_context* io, void* controls, int32_t /*page*/, int32_t tile, fltrm_file_state* state) {
    fltr_local_controls local(FMT_JPG);
    jfif_controls_set(local, controls);
    int32_t r = local.status();
    if (r == 0) r = ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, tile, state, local.get());
    return result_of(r);
}

int32_t XIF_JPEG_thumbnail_read(IO_context* io, void* controls, int32_t flag, int64_t value) {
    fltr_local_controls local(FMT_JPG);
    jfif_controls_set(local, controls);
    int32_t r = local.status();
    if (r == 0) r = ORb_fltrm_THUMBNAIL_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, flag, value, local.get());
    return result_of(r);
}

// ---- EXIF-TIFF: the TIFF filter with CALLER_ID 74, page 1 -------------------------------------------

int32_t XIF_TIFF_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* /*controls*/, int32_t /*page*/,
                             fltrm_file_state* state) {
    fltr_local_controls local(FMT_TIFF);
    local.set("CALLER_ID", FMT_EXIF_TIFF);
    int32_t r = local.status();
    if (r == 0)
        r = ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, info, compression, 1, state, local.get());
    return result_of(r);
}

int32_t XIF_TIFF_read(IO_context* io, void* /*controls*/, int32_t /*page*/, int32_t tile, fltrm_file_state* state) {
    fltr_local_controls local(FMT_TIFF);
    local.set("CALLER_ID", FMT_EXIF_TIFF);
    int32_t r = local.status();
    if (r == 0) r = ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, tile, state, local.get());
    return result_of(r);
}

int32_t XIF_TIFF_thumbnail_read(IO_context* io, void* controls, int32_t /*flag*/, int64_t /*value*/) {
    IO_metad_item begin{"EXIF", "EXIF", FMT_EXIF_TIFF, 1, nullptr, 0, 0, 1};
    IO_metad_item_get(io, &begin);
    XIF_thumbnail_read(io, controls);
    IO_metad_item end{"EXIF", "EXIF", FMT_EXIF_TIFF, 3, nullptr, 0, 0, 1};
    IO_metad_item_get(io, &end);
    return KR_error_check();
}
