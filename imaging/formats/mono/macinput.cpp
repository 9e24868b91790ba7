// MacPaint reading: detection (with or without a MacBinary header in front), the fixed page
// description and the 720 PackBits rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "mono_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

bool version_known(uint32_t v) { return v == MAC_VERSION_PATTERNS || v == MAC_VERSION_DEFAULT; }

// Where the document begins after start: 0, 128 behind a MacBinary header, or -1 when neither
// place holds a version and the zero padding. The stream is left where it was.
int64_t document_base(IO_context* io, int64_t start) {
    const int64_t was = IO_tell(io);
    int64_t found = -1;
    for (const int64_t base : {int64_t{0}, MAC_MACBINARY_SIZE}) {
        uint8_t version[4];
        if (IO_seek(io, start + base, OS_SEEK_BEGIN) != start + base || IO_read(io, version, 4) != 4) break;
        if (!version_known(load_be32(version))) continue;
        // A MacBinary header begins with a zero byte and the length of the file name (1 to 63):
        // other formats with zeros at 128 (a Scitex CT header) are not taken for one.
        uint8_t name[2] = {};
        if (base == MAC_MACBINARY_SIZE && (IO_seek(io, start, OS_SEEK_BEGIN) != start || IO_read(io, name, 2) != 2 ||
                                           name[0] != 0 || name[1] == 0 || name[1] > 63)) {
            break;
        }
        uint8_t padding[MAC_PADDING_SIZE];
        const int64_t at = start + base + MAC_PADDING_AT;
        if (IO_seek(io, at, OS_SEEK_BEGIN) != at || IO_read(io, padding, MAC_PADDING_SIZE) != MAC_PADDING_SIZE) break;
        if (std::all_of(padding, padding + MAC_PADDING_SIZE, [](uint8_t c) { return c == 0; })) found = base;
        break;
    }
    IO_seek(io, was, OS_SEEK_BEGIN);
    return found;
}

PXDIB* describe() {
    const PXResolution r{75, 1, 75, 1, 3};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, MAC_WIDTH, MAC_HEIGHT, 1, 0, &r) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, MAC_WIDTH, MAC_HEIGHT);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

// One PackBits row: a code n below 128 copies n + 1 bytes, any other repeats the next byte 257 - n
// times; what would run past the row is dropped, and the next row begins with the next code. The
// bytes filled, fewer than the row when the data ended.
int64_t packbits_row(IOb_buffer* b, uint8_t* row) {
    int64_t i = 0;
    while (i < MAC_ROW_BYTES) {
        uint8_t c = 0;
        if (!IOb_byte_read(b, &c)) return i;
        if (c < 0x80) {
            const int64_t n = int64_t{c} + 1, kept = std::min(n, MAC_ROW_BYTES - i);
            const int64_t got = MONO_read_some(b, row + i, kept);
            i += got;
            if (got < kept) return i;
            uint8_t dropped[128];
            if (MONO_read_some(b, dropped, n - kept) < n - kept) return i;
        } else {
            uint8_t v = 0;
            if (!IOb_byte_read(b, &v)) return i;
            const int64_t n = std::min(257 - int64_t{c}, MAC_ROW_BYTES - i);
            std::memset(row + i, v, static_cast<size_t>(n));
            i += n;
        }
    }
    return i;
}

}  // namespace

int32_t MAC_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 4 || !io) return 0;
    // The filter manager has read the first bytes: the document is looked for from the stream's start.
    return document_base(io, 0) >= 0 ? 1 : 0;
}

int32_t MAC_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (compression) *compression = FLTR_COMPRESSION_RLE;
    return fltr_header_read(io, info, 4096, [&](IOb_buffer*) -> PXDIB* {
        IO_byte_order_set(io, IO_BYTE_ORDER_MM);
        return describe();
    });
}

int32_t MAC_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    const int64_t start = IO_tell(io);
    int64_t base = document_base(io, start);
    if (base < 0) {
        // Named as MacPaint without looking like it: a version 2 document at the start, else one
        // behind a MacBinary header.
        uint8_t version[4] = {};
        base = IO_read(io, version, 4) == 4 && load_be32(version) == MAC_VERSION_PATTERNS ? 0 : MAC_MACBINARY_SIZE;
    }
    const int64_t rows_at = start + base + MAC_HEADER_SIZE;
    if (IO_seek(io, rows_at, OS_SEEK_BEGIN) != rows_at) return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, rows_at, 0);
    fltr_info_scope info{describe()};
    if (!info.info) return KR_error_check();
    MONO_palette_set(info.info, true);
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    IOb_scope b(io, t.tag, 65534, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    const PXResolution r{75, 1, 75, 1, 3};
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &r);
    const int64_t out_size = std::max<int64_t>(IO_raster_size_get(info.info), MAC_ROW_BYTES);
    uint8_t row[MAC_ROW_BYTES + 64] = {};
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    bool ended = false;
    for (int64_t y = 0; y < MAC_HEIGHT; ++y) {
        std::memset(row, 0, sizeof row);
        if (!ended && packbits_row(b.get(), row) < MAC_ROW_BYTES) {
            // The rows the data does not reach stay white; the page is still delivered.
            ended = true;
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, MAC_HEIGHT, "Unexpected end of the pixel data");
        }
        std::memcpy(out.data(), row, MAC_ROW_BYTES);
        if (IO_raster_set(io, out.data(), y, IO_raster_size_get(info.info)) != 0) break;
    }
    return KR_error_check();
}
