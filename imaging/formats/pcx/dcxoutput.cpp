// DCX writing: one page a call. With ADD_IMAGE a stream that holds a page table gets the page at
// its end and the table rewritten in place; otherwise a new one-page file is written. A table that
// cannot take another page, or cannot be read, fails the save and leaves the stream as it was.
#include <algorithm>
#include <cstring>

#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "pcx_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

constexpr const char* kOwner = "DCX";

// The table's fields are structural: an answer to them is dropped with a warning.
void table_offer(IO_context* io, const char* name, int32_t number, int32_t type, const void* value, int32_t count) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* answer_value = nullptr;
    int32_t got_type = 0, got_count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, name, number, 2, value, type, count, 1, &answer_value, &got_type,
                                  &got_count, &size, &answer);
    if (answer && answer_value && size > 0) PCX_read_only_warning(FMT_DCX, name, number);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// The existing table at start, read for an append: the entry the new page takes, or -1 with the
// error recorded (a table cut short, a full one, or one naming a page inside the table, which the
// rewritten table would overwrite).
int32_t append_slot(IO_context* io, int64_t start, uint32_t table[DCX_TABLE_ENTRIES]) {
    uint8_t raw[4 * DCX_TABLE_ENTRIES];
    IO_seek(io, start + 4, OS_SEEK_BEGIN);
    const int32_t got = std::max(IO_read(io, raw, static_cast<int32_t>(sizeof raw)), 0);
    for (int32_t i = 0; i < DCX_TABLE_ENTRIES; ++i) {
        if (4 * i + 4 > got) {
            KR_ERR(KR_E_INVALID_FILE_TYPE, i + 1, 0);
            return -1;
        }
        table[i] = load_le32(raw + 4 * i);
        if (table[i] == 0) return i;
        if (table[i] < DCX_TABLE_SIZE) {
            KR_ERR(KR_E_INVALID_FILE_TYPE, i + 1, table[i]);
            return -1;
        }
    }
    KR_ERR_TEXT(KR_E_CANNOT_INSERT_PAGE, DCX_TABLE_ENTRIES, 0, "The DCX page table is full");
    return -1;
}

}  // namespace

// The page goes out first, at the old end of the stream (or after the table of a new file), and
// the table last: a save that fails leaves no entry naming a page that is not there, and an append
// that fails cuts the stream back to its old length.
int32_t DCX_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const DcxControlBlock c = controls ? *static_cast<DcxControlBlock*>(controls) : DCX_control_defaults();
    PXRGBQuad palette[256];
    fltr_info_scope converted{PCX_save_convert(io, compression, palette)};
    if (!converted.info) return KR_error_check();
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const int64_t start = IO_tell(io);
    const int64_t length = IO_stream_length_get(io);

    uint32_t table[DCX_TABLE_ENTRIES] = {};
    int32_t pages = 1;
    uint8_t first[4] = {};
    const bool has_table = IO_read(io, first, 4) == 4 && load_le32(first) == DCX_MAGIC;
    if (c.add_image && has_table) {
        const int32_t k = append_slot(io, start, table);
        if (k < 0) return KR_error_check();
        const int64_t end = IO_seek(io, 0, OS_SEEK_END);
        if (end < start + DCX_TABLE_SIZE || end - start > UINT32_MAX) return KR_FAIL(KR_E_INVALID_FILE_TYPE, end, 0);
        table[k] = static_cast<uint32_t>(end - start);
        pages = k + 1;
    } else {
        table[0] = static_cast<uint32_t>(DCX_TABLE_SIZE);
    }

    PCX_metad_group(io, kOwner, FMT_DCX, 1);
    const uint32_t magic = DCX_MAGIC;
    uint8_t head[DCX_TABLE_SIZE] = {};
    store_le32(head, magic);
    for (int32_t i = 0; i < DCX_TABLE_ENTRIES; ++i) store_le32(head + 4 + 4 * i, table[i]);
    table_offer(io, "Magic", 500, METAD_UINT32, &magic, 1);
    table_offer(io, "PageList", 501, METAD_UNDEFINED, head + 4, 4 * pages);
    if (KR_error_check()) {
        PCX_metad_group(io, kOwner, FMT_DCX, 3);
        return KR_error_check();
    }
    IO_seek(io, start + table[pages - 1], OS_SEEK_BEGIN);
    const PcxControlBlock pcx{c.save_compressed};
    int64_t page_end = -1;
    {
        IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
        if (b.status() == 0) PCX_header_write(io, b.get(), pcx, converted.info, palette);
        PCX_metad_group(io, kOwner, FMT_DCX, 3);
        if (b.status() == 0 && !KR_error_check()) PCX_rows_write(io, b.get(), pcx, converted.info, palette);
        const int64_t expected = IOb_tell64(b.get());
        b.done();
        page_end = IO_tell(io);
        if (page_end != expected && !KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, page_end, expected);
    }
    if (!KR_error_check()) {
        IO_seek(io, start, OS_SEEK_BEGIN);
        const int32_t wrote = IO_write(io, head, static_cast<int32_t>(DCX_TABLE_SIZE));
        if (wrote != DCX_TABLE_SIZE && !KR_error_check()) KR_ERR(KR_E_CANT_WRITE_HEADER, DCX_TABLE_SIZE, wrote);
    }
    if (KR_error_check()) {
        // What the page added past the old end goes again.
        if (length >= 0 && IO_stream_length_get(io) > length) IO_size_change(io, length);
        return KR_error_check();
    }
    // A new file written over an older, longer one ends with its page: the last page's colours are
    // sought before the end of the stream.
    if (pages == 1 && IO_stream_length_get(io) > page_end) IO_size_change(io, page_end);
    return KR_error_check();
}
