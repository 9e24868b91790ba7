// WBMP reading: detection (the stream's length must be the image's), the header step with its
// multi-byte width and height, and the raw 1-bit rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "mono_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

constexpr const char* kOwner = "WBMP";

// A row byte stands for eight pixels; a page row is padded to at most 8 bytes more.
constexpr int64_t kRasterBytesPerStreamByte = 8;

// A multi-byte integer from bytes (seven bits a byte, bit 7 set while more follow), at most
// through end. 1 read, 0 the bytes ended, -1 the value needs more than 32 bits.
int32_t integer_parse(const uint8_t** p, const uint8_t* end, uint64_t* value) {
    *value = 0;
    while (*p < end) {
        const uint8_t c = *(*p)++;
        *value = *value << 7 | (c & 0x7F);
        if (*value > UINT32_MAX) return -1;
        if (!(c & 0x80)) return 1;
    }
    return 0;
}

// The same from the block buffer.
int32_t integer_read(IOb_buffer* b, uint64_t* value) {
    *value = 0;
    uint8_t c = 0x80;
    while (c & 0x80) {
        if (!IOb_byte_read(b, &c)) return 0;
        *value = *value << 7 | (c & 0x7F);
        if (*value > UINT32_MAX) return -1;
    }
    return 1;
}

struct parsed {
    uint64_t width = 0, height = 0;
};

int32_t header_step(IO_context* io, IOb_buffer* b, parsed* p) {
    MONO_metad_group(io, kOwner, FMT_WBMP, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    uint8_t fixed[2];
    const int64_t got = MONO_read_some(b, fixed, 2);
    if (got != 2) {
        KR_ERR(KR_E_CANT_READ_HEADER, 2, got);
    } else {
        const int32_t w = integer_read(b, &p->width);
        const int32_t h = w == 1 ? integer_read(b, &p->height) : w;
        if (w == 0 || h == 0) {
            KR_ERR(KR_E_CANT_READ_HEADER, 0, 0);
        } else if (w < 0 || h < 0 || p->width == 0 || p->height == 0) {
            KR_ERR(KR_E_INVALID_FILE_HEADER, static_cast<int64_t>(std::min<uint64_t>(p->width, INT64_MAX)),
                   static_cast<int64_t>(std::min<uint64_t>(p->height, INT64_MAX)));
        }
    }
    MONO_metad_group(io, kOwner, FMT_WBMP, 3);
    return KR_error_check();
}

PXDIB* describe(const parsed& p) {
    const PXResolution r{3780, 1, 3780, 1, 2};
    PXDIB* info = nullptr;
    const auto w = static_cast<int64_t>(p.width), h = static_cast<int64_t>(p.height);
    if (DIB_info_create_cnvt_res(&info, w, h, 1, 0, &r) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, w, h);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

}  // namespace

int32_t WBMP_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!io || !bytes || count < 6 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] == 0 || bytes[4] == 0) return 0;
    const uint8_t* p = bytes + 2;
    uint64_t w = 0, h = 0;
    if (integer_parse(&p, bytes + count, &w) != 1 || integer_parse(&p, bytes + count, &h) != 1) return 0;
    const int64_t length = IO_stream_length_get(io);
    const int64_t data = length - (p - bytes);
    return length > 0 && static_cast<uint64_t>(data) == h * ((w + 7) / 8) ? 1 : 0;
}

int32_t WBMP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (compression) *compression = FLTR_COMPRESSION_NONE;
    return fltr_header_read(io, info, 4096, [&](IOb_buffer* b) -> PXDIB* {
        parsed p;
        return header_step(io, b, &p) == 0 ? describe(p) : nullptr;
    });
}

int32_t WBMP_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    parsed p;
    if (header_step(io, b.get(), &p) != 0) return KR_error_check();
    // The rows' bytes must be in the stream before a page of that size is described.
    const int64_t packed = px_checked_mul(static_cast<int64_t>((p.width + 7) / 8), static_cast<int64_t>(p.height));
    if (IO_alloc_budget_check(packed < 0 ? INT64_MAX : packed, packed < 0 ? INT64_MAX : packed, b.get()->end) != 0)
        return KR_error_check();
    fltr_info_scope info{describe(p)};
    if (!info.info) return KR_error_check();
    if (IO_raster_budget_check(info.info, b.get()->end, kRasterBytesPerStreamByte) != 0) return KR_error_check();
    MONO_palette_set(info.info, false);
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution r{};
    DIB_resolution_get(info.info, &r);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &r);
    const auto n = static_cast<int64_t>((p.width + 7) / 8), height = static_cast<int64_t>(p.height);
    const int64_t out_size = IO_raster_size_get(info.info);
    std::vector<uint8_t> row(static_cast<size_t>(std::max(out_size, n)), 0);
    bool ended = false;
    for (int64_t y = 0; y < height; ++y) {
        if (!ended && MONO_read_some(b.get(), row.data(), n) < n) {
            // What the data does not reach stays zero; the page is still delivered.
            ended = true;
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, height, "Unexpected end of the pixel data");
        }
        if (IO_raster_set(io, row.data(), y, out_size) != 0) break;
        if (ended) std::fill(row.begin(), row.end(), 0);
    }
    return KR_error_check();
}
