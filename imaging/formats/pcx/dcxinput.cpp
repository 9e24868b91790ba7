// DCX reading: a table of up to 1024 page offsets after the magic, each page a PCX page read by the
// PCX steps. A page ends where the next one begins (its 256 colours are sought before that), the
// last one at the end of the stream.
#include <algorithm>
#include <cstring>

#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "pcx_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

constexpr const char* kOwner = "DCX";

struct dcx_table {
    uint32_t offsets[DCX_TABLE_ENTRIES];
    int32_t pages;  // offsets before the first 0
    bool whole;     // every entry up to the end mark (or all 1024) could be read
};

// Reads the magic and the offsets at the buffer's position. False when the magic is not there.
bool table_read(IOb_buffer* b, dcx_table* t, uint32_t* magic) {
    std::memset(t, 0, sizeof(*t));
    t->whole = true;
    *magic = 0;
    if (!IOb_dword_read(b, magic) || *magic != DCX_MAGIC) return false;
    for (int32_t i = 0; i < DCX_TABLE_ENTRIES; ++i) {
        uint32_t v = 0;
        if (!IOb_dword_read(b, &v)) {
            t->whole = false;
            break;
        }
        if (v == 0) break;
        t->offsets[i] = v;
        t->pages = i + 1;
    }
    return true;
}

void table_report(IO_context* io, const dcx_table& t) {
    uint8_t list[4 * DCX_TABLE_ENTRIES];
    for (int32_t i = 0; i < t.pages; ++i) store_le32(list + 4 * i, t.offsets[i]);
    const uint32_t magic = DCX_MAGIC;
    if (IO_tag_set_exists(io)) {
        IO_tag_dword_set(io, 500, magic);
        IO_tag_set(io, 501, 14, list, 4 * t.pages);
    }
    PCX_metad_report(io, kOwner, "Magic", 500, METAD_UINT32, &magic, 1);
    PCX_metad_report(io, kOwner, "PageList", 501, METAD_UNDEFINED, list, 4 * t.pages);
}

// The page step: the table, then the PCX header of page (from 1) with the buffer left after it.
int32_t page_step(IO_context* io, IOb_buffer* b, int32_t page, PcxHeader* h, int32_t* compression) {
    PCX_metad_group(io, kOwner, FMT_DCX, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    dcx_table t;
    uint32_t magic = 0;
    if (!table_read(b, &t, &magic)) {
        KR_ERR(KR_E_INVALID_FILE_TYPE, DCX_MAGIC, magic);
    } else {
        if (!t.whole) KR_ERR(KR_E_INVALID_FILE_TYPE, t.pages + 1, 0);
        table_report(io, t);
        const int32_t index = page - 1;
        if (!KR_error_check() && (index < 0 || index >= t.pages)) KR_ERR(KR_E_INVALID_FILE_TYPE, index, t.pages);
        if (!KR_error_check()) {
            const int64_t at = t.offsets[index];
            int64_t end = b->end;
            // A next page that begins after this one ends it; any other entry says nothing.
            if (index + 1 < t.pages && t.offsets[index + 1] > at) end = std::min<int64_t>(end, t.offsets[index + 1]);
            if (at >= b->end || IOb_seek64(b, at, OS_SEEK_BEGIN) != at) {
                KR_ERR(KR_E_CANT_READ_HEADER, PCX_HEADER_SIZE, 0);
            } else {
                PCX_header_step(io, b, h, compression, end);
            }
        }
    }
    PCX_metad_group(io, kOwner, FMT_DCX, 3);
    return KR_error_check();
}

}  // namespace

int32_t DCX_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 4) return 0;
    return load_le32(bytes) == DCX_MAGIC ? 1 : 0;
}

int32_t DCX_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    if (pages) *pages = 1;
    fltr_position_guard guard(io);
    const int64_t start = IO_tell(io);
    fltr_tag_scope t;
    {
        IOb_scope b(io, t.tag, static_cast<uint32_t>(DCX_TABLE_SIZE), IOB_MODE_READ);
        if (b.status() != 0) return KR_error_check();
        IO_byte_order_set(io, IO_BYTE_ORDER_II);
        dcx_table table;
        uint32_t magic = 0;
        if (!table_read(b.get(), &table, &magic)) return KR_FAIL(KR_E_INVALID_FILE_TYPE, DCX_MAGIC, magic);
        // A table cut short counts the entries it holds.
        if (pages) *pages = static_cast<uint32_t>(std::max(table.pages, 1));
    }
    IO_seek(io, start, OS_SEEK_BEGIN);
    return KR_error_check();
}

int32_t DCX_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page, fltrm_file_state*) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    PcxHeader h;
    if (page_step(io, b.get(), page == 0 ? 1 : page, &h, compression) != 0) return KR_error_check();
    PXDIB* described = PCX_describe(h);
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

int32_t DCX_read(IO_context* io, void*, int32_t page, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    PcxHeader h;
    if (page_step(io, b.get(), page, &h, nullptr) != 0) return KR_error_check();
    fltr_info_scope info{PCX_describe(h)};
    if (!info.info) return KR_error_check();
    return PCX_rows_read(io, b.get(), h, info.info, b.get()->end);
}
