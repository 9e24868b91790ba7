// EPS reading: only files with the DOS EPS binary header are recognised; their screen preview,
// a TIFF or a metafile, is handed to the TIFF or WMF filter at its place in the stream. The
// PostScript itself is never interpreted.
#include <cstring>

#include "eps_pvt.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

int32_t EPS_dos_header_read(IO_context* io, EpsDosHeader* h) {
    uint8_t raw[EPS_DOS_HEADER_SIZE] = {};
    const int64_t length = IO_stream_length_get(io);
    if (IO_seek(io, 0, OS_SEEK_BEGIN) != 0) return KR_FAIL(KR_E_CANT_READ_HEADER, EPS_DOS_HEADER_SIZE, 0);
    // The fields end with a 2-byte checksum at 28; writers pad the header to 30 or 32 bytes.
    const int32_t got = IO_read(io, raw, EPS_DOS_HEADER_SIZE);
    if (got < EPS_DOS_FIELDS_SIZE) return KR_FAIL(KR_E_CANT_READ_HEADER, EPS_DOS_HEADER_SIZE, got);
    h->ps_offset = load_le32(raw + 4);
    h->ps_length = load_le32(raw + 8);
    h->wmf_offset = load_le32(raw + 12);
    h->wmf_length = load_le32(raw + 16);
    h->tiff_offset = load_le32(raw + 20);
    h->tiff_length = load_le32(raw + 24);
    h->checksum = load_le16(raw + 28);
    // Every section the header names lies inside the file before anything is handed on.
    const auto inside = [&](uint32_t offset, uint32_t n) {
        return offset == 0 || (length >= 0 && int64_t{offset} + n <= length && offset >= EPS_DOS_FIELDS_SIZE);
    };
    if (!inside(h->ps_offset, h->ps_length)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->ps_offset, h->ps_length);
    if (!inside(h->wmf_offset, h->wmf_length)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->wmf_offset, h->wmf_length);
    if (!inside(h->tiff_offset, h->tiff_length))
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->tiff_offset, h->tiff_length);
    return 0;
}

namespace {

// Places the stream at the preview; its format (TIFF or WMF), or 0 without one.
uint32_t preview_seek(IO_context* io, const EpsDosHeader& h) {
    const uint32_t at = h.tiff_offset != 0 ? h.tiff_offset : h.wmf_offset;
    if (at == 0) return 0;
    if (IO_seek(io, at, OS_SEEK_BEGIN) != at) {
        KR_ERR(KR_E_TIFF_SEEK_FAILURE, at, 0);
        return 0;
    }
    return h.tiff_offset != 0 ? FMT_TIFF : FMT_WMF;
}

}  // namespace

int32_t EPS_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 4 && std::memcmp(bytes, EPS_DOS_MAGIC, 4) == 0 ? 1 : 0;
}

int32_t EPS_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page, fltrm_file_state*) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    EpsDosHeader h{};
    if (EPS_dos_header_read(io, &h) != 0) return KR_error_check();
    const uint32_t format = preview_seek(io, h);
    if (format == 0) return KR_error_check();
    if (ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, format, io, info, compression, page, nullptr) != 0)
        KR_ERR(KR_E_CANT_READ_HEADER, format, 0);
    return KR_error_check();
}

int32_t EPS_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    EpsDosHeader h{};
    if (EPS_dos_header_read(io, &h) != 0) return KR_error_check();
    const uint32_t format = preview_seek(io, h);
    if (KR_error_check()) return KR_error_check();
    if (format == 0) return KR_FAIL(KR_E_EPS_FILE_NO_SCREEN_PREVIEW, 0, 0);
    ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, format, io, 1, 1, nullptr);
    return KR_error_check();
}
