// Helpers the three X filters share: metadata and tag reporting, save-side fields, and whole
// reads and writes through the block buffer.
#include <algorithm>
#include <cstring>
#include <string>

#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "xwin_pvt.h"

namespace {

// Reports one item in the form the application asked for ("FLTR.METADATA_FORMAT").
void item_report(IO_context* io, const IO_metad_item& item) {
    // Whatever the conversion allocates under this one-off tag goes in the single free below, so
    // nothing it produced may be kept after the return.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, item.owner, item.name, item.id, item.level, item.value, item.type,
                                  item.count, item.flag);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

}  // namespace

// A group marker is an item with no value whose level field carries the kind: markers of kind 1
// and 3 bracket the level 2 items that XWIN_item_report sends.
void XWIN_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind) {
    item_report(io, IO_metad_item{owner, owner, static_cast<int32_t>(format), kind, nullptr, 0, 0, 1});
}

// Builds the same marker as the reader side but hands it straight to IO_metad_item_set, with no
// conversion and so no tag to free.
void XWIN_metad_save_group(IO_context* io, const char* owner, uint32_t format, int32_t kind) {
    IO_metad_item item{owner, owner, static_cast<int32_t>(format), kind, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &item);
}

void XWIN_item_report(IO_context* io, const char* owner, const char* name, int32_t number, uint32_t value,
                      bool read_only) {
    item_report(io, IO_metad_item{owner, name, number, 2, &value, METAD_UINT32, 1, read_only ? 1 : 0});
}

// Both sources are compared with the value as it came in, and the item's answer is taken last, so
// it beats the save tag. With 0 coming in, a tag of 5 and an answer of 77 give 77; an answer of 0
// counts as no change and leaves 5.
void XWIN_save_field(IO_context* io, const char* owner, uint32_t format, const char* name, int32_t number,
                     uint32_t tag_number, bool read_only, uint32_t* value) {
    uint32_t offered = *value;
    bool changed = false;
    uint32_t wanted = offered;
    if (tag_number != 0) {
        uint32_t d = offered;
        if (IO_tag_dword_get(io, tag_number, &d) && d != offered) {
            wanted = d;
            changed = true;
        }
    }
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* answer_value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, owner, name, number, 2, &offered, METAD_UINT32, 1, read_only ? 1 : 0,
                                  &answer_value, &type, &count, &size, &answer);
    int64_t v = 0;
    // The range test comes before the cast, because 4294967296 would otherwise wrap to 0. The
    // number is taken out before the free below, as the answer may lie in memory held under the
    // tag.
    if (answer && answer_value && metad_value_integer(type, answer_value, count, size, &v) && v >= 0 &&
        v <= UINT32_MAX && static_cast<uint32_t>(v) != offered) {
        wanted = static_cast<uint32_t>(v);
        changed = true;
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    // Leaving here when nothing differs keeps read-only fields from warning on every save.
    if (!changed) return;
    if (read_only) {
        // Fields that describe the pixels follow the image; the application's value is dropped.
        const std::string text = std::string("Metadata: R/O property \"") + name + "\" can't be changed";
        KR_WARN(KR_E_4750, static_cast<int64_t>(format), number, text.c_str());
        return;
    }
    *value = wanted;
}

bool XWIN_put(IOb_buffer* b, const void* bytes, uint64_t n) {
    return IOb_write_all(b, bytes, static_cast<int64_t>(n)) != 0;
}

// The count is the distance the position moved, not a sum of pieces, so whatever a failing last
// read still advanced is included.
int64_t XWIN_get(IOb_buffer* b, void* out, uint64_t n) {
    const int64_t before = IOb_tell64(b);
    auto* p = static_cast<uint8_t*>(out);
    uint64_t left = n;
    while (left > 0) {
        // A piece is at most 2147483647 bytes, so the 32-bit cast loses nothing: 3000000000 bytes
        // go as 2147483647 and then 852516353.
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX / 2));
        if (!IOb_read(b, p, piece)) break;
        p += piece;
        left -= piece;
    }
    return IOb_tell64(b) - before;
}

int32_t XWIN_save_row_get(IO_context* io, int64_t row, const uint8_t** out) {
    void* p = nullptr;
    const int32_t status = IO_raster_convert_get(io, row, &p);
    if (out) *out = static_cast<const uint8_t*>(p);
    // An error already recorded is returned in preference to the general one; a zero status with a
    // null row also fails, on the next line.
    if (status != 0) return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, row, 0);
    return p ? 0 : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, row, 0);
}

int32_t XWIN_header_read(IO_context* io, PXDIB** info, int32_t* compression, uint32_t format, const char* owner,
                         uint32_t buffer_size, bool from_start, bool cant_read, XwinDescribeFn describe) {
    if (info) *info = nullptr;
    if (compression) *compression = FLTR_COMPRESSION_NONE;
    // Set up before the seek below, so that the position to return to is the caller's and not the
    // stream's start.
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    PXDIB* described = nullptr;
    {
        if (from_start) IO_seek(io, 0, OS_SEEK_BEGIN);
        // The inner block closes the buffer before the error check that follows it, so an error
        // recorded while closing also withholds the description.
        IOb_scope b(io, t.tag, buffer_size, IOB_MODE_READ);
        if (b.status() != 0) return KR_error_check();
        XWIN_metad_group(io, owner, format, 1);
        described = describe(io, b.get());
        // Sent even when the parse failed, so that each opened group is closed.
        XWIN_metad_group(io, owner, format, 3);
        if (cant_read && KR_error_check()) KR_ERR(KR_E_CANT_READ_HEADER, 0, 0);
    }
    // Ownership passes to the caller only here. A description made despite a recorded error, or
    // with no info pointer to receive it, is deleted instead.
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

// Here -1 also marks that no digit has been seen yet: "12x" gives 12, while "x12" and an empty
// token give -1. Checking the limit after each digit keeps the 64-bit value from overflowing;
// "2147483648" gives -1.
int64_t XWIN_number(std::string_view token) {
    int64_t v = -1;
    for (char c : token) {
        if (c < '0' || c > '9') break;
        v = (v < 0 ? 0 : v) * 10 + (c - '0');
        if (v > INT32_MAX) return -1;
    }
    return v;
}
