// CUT reading: detection, the header step (tags 1 to 3, items "Width", "Height", "Reserved"), the
// page description with its grey ramp and the run-length coded lines.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cut_pvt.h"
#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

constexpr const char* kOwner = "CUT";

void item(IO_context* io, const char* name, int32_t id, int32_t kind, const void* value, int32_t type, int32_t count) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, kOwner, name, id, kind, value, type, count, 1);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

struct header {
    uint16_t width = 0, height = 0, reserved = 0;
};

// The header step: the three words, reported as tags and items. The error count.
int32_t header_step(IO_context* io, IOb_buffer* b, header* h) {
    item(io, kOwner, static_cast<int32_t>(FMT_CUT), 1, nullptr, 0, 0);
    uint8_t raw[CUT_HEADER_SIZE] = {};
    const int64_t before = IOb_tell64(b);
    IOb_read(b, raw, CUT_HEADER_SIZE);
    const int64_t got = IOb_tell64(b) - before;
    if (got != CUT_HEADER_SIZE) {
        KR_ERR(KR_E_CANT_READ_HEADER, 0, got);
    } else {
        const uint16_t v[3] = {load_le16(raw), load_le16(raw + 2), load_le16(raw + 4)};
        *h = header{v[0], v[1], v[2]};
        if (IO_tag_set_exists(io)) {
            for (int i = 0; i < 3; ++i) IO_tag_word_set(io, static_cast<uint32_t>(CUT_ITEM_FIRST + i), v[i]);
        }
        for (int i = 0; i < 3; ++i) item(io, CUT_ITEM_NAMES[i], CUT_ITEM_FIRST + i, 2, &v[i], METAD_UINT16, 1);
    }
    item(io, kOwner, static_cast<int32_t>(FMT_CUT), 3, nullptr, 0, 0);
    return KR_error_check();
}

// An 8-bit indexed page with the grey ramp, or null with the error recorded.
PXDIB* describe(const header& h) {
    if (h.width == 0 || h.height == 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        return nullptr;
    }
    const PXResolution none{0, 1, 0, 1, 2};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, h.width, h.height, 8, 0, &none) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        DIB_info_delete(info);
        return nullptr;
    }
    DIB_palette_alloc(info);
    PXRGBQuad* entries = DIB_palette_pointer_get(info);
    const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), 256);
    for (int64_t i = 0; entries && i < n; ++i) {
        const auto g = static_cast<uint8_t>(i);
        entries[i] = PXRGBQuad{g, g, g, 0};
    }
    return info;
}

// Decodes one line's codes into row (width bytes, zeroed): runs and literals are cut at the end
// of the row and at the end of the codes.
void decode_line(const uint8_t* codes, int64_t n, uint8_t* row, int64_t width) {
    int64_t i = 0, x = 0;
    while (i < n && x < width) {
        const uint8_t c = codes[i++];
        const int64_t count = c & CUT_COUNT_MASK;
        if (count == 0) return;
        if (c & CUT_RUN) {
            if (i >= n) return;
            const int64_t k = std::min(count, width - x);
            std::memset(row + x, codes[i++], static_cast<size_t>(k));
            x += k;
        } else {
            const int64_t k = std::min({count, width - x, n - i});
            std::memcpy(row + x, codes + i, static_cast<size_t>(k));
            x += k;
            i += count;
        }
    }
}

int32_t read_lines(IO_context* io, IOb_buffer* b, const header& h, const PXDIB* info) {
    const int64_t width = h.width;
    const int64_t row_size = std::max<int64_t>(IO_raster_size_get(info), width);
    std::vector<uint8_t> row(static_cast<size_t>(row_size), 0);
    bool ended = false;
    for (int64_t y = 0; y < h.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* word = ended ? nullptr : IOb_read_get(b, 2);
        const uint16_t count = word ? load_le16(word) : 0;
        const uint8_t* codes = nullptr;
        if (!ended && (!word || (count > 0 && !(codes = IOb_read_get(b, count))))) {
            // Lines the data does not reach are zero; the page is still delivered.
            ended = true;
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, h.height, "Unexpected end of the pixel data");
        }
        if (!ended && codes) decode_line(codes, count, row.data(), width);
        if (IO_raster_set(io, row.data(), y, row_size) != 0) break;
    }
    return KR_error_check();
}

}  // namespace

int32_t CUT_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < CUT_HEADER_SIZE) return 0;
    const uint16_t w = load_le16(bytes), h = load_le16(bytes + 2);
    return w >= 1 && w <= CUT_SIZE_MAX && h >= 1 && h <= CUT_SIZE_MAX && load_le16(bytes + 4) == 0 ? 1 : 0;
}

int32_t CUT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (compression) *compression = FLTR_COMPRESSION_RLE;
    return fltr_header_read(io, info, 256, [&](IOb_buffer* b) -> PXDIB* {
        header h;
        if (header_step(io, b, &h) != 0) {
            KR_ERR(KR_E_CANT_READ_HEADER, 0, 0);
            return nullptr;
        }
        return describe(h);
    });
}

int32_t CUT_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    // Room for a few lines of the widest width at once.
    IOb_scope b(io, t.tag, 5 * CUT_SIZE_MAX, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    header h;
    if (header_step(io, b.get(), &h) != 0) return KR_error_check();
    fltr_info_scope info{describe(h)};
    if (!info.info) return KR_error_check();
    // A line of count 0 stands for a whole row of zeros in two bytes.
    const int64_t per_byte = std::max<int64_t>(CUT_RASTER_BYTES_PER_STREAM_BYTE, (int64_t{h.width} + 1) / 2);
    if (IO_raster_budget_check(info.info, b.get()->end, per_byte) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const PXResolution none{0, 1, 0, 1, 2};
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &none);
    return read_lines(io, b.get(), h, info.info);
}
