// The steps the header formats share: reading a header's bytes, describing and announcing the
// page after the checks a header's sizes must pass, the header read, the header's items and tags,
// and the writers' conversion to one bit per pixel.
#include <string>

#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

// Carries the common work of the fax header formats in both directions. For reading, a format's
// parse function fills a FaxPage, FAX_describe turns it into a DIB description after checking its
// sizes, and FAX_page_begin adds the budget checks and creates the image; FAX_header_read stops at
// the description. For writing, FAX_save_convert supplies the one-bit image, and
// FAX_save_resolution and FAX_white_is_one supply what the encoders and headers need. Failures are
// recorded in the shared error state, which callers query through KR_error_check.
bool FAX_read_exact(IO_context* io, void* bytes, int32_t n) { return IO_read(io, bytes, n) == n; }

// Returns a description the caller must delete, or null with an error recorded on each path. Sizes
// are tested before the DIB is created, so a zero, negative or oversized page gets no further.
PXDIB* FAX_describe(const FaxPage& p) {
    if (p.width <= 0 || p.height <= 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, p.width, p.height);
        return nullptr;
    }
    if (p.width > static_cast<int64_t>(FAX_MAX_SIZE) || p.height > static_cast<int64_t>(FAX_MAX_SIZE)) {
        KR_ERR(KR_E_PARAMETERS_OUT_LIMITS, p.width, p.height);
        return nullptr;
    }
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, p.width, p.height, p.bits, p.layout, &p.resolution) != 0 || !info) {
        DIB_info_delete(info);
        // Reports only when creation left no error of its own, so the first cause is kept.
        if (!KR_error_check()) KR_ERR(KR_E_CANT_SETUP_DIB_HEADER, p.width, p.height);
        return nullptr;
    }
    if ((DIB_colorspace_get(info) & 0xFF) == 3) {
        if (!DIB_palette_pointer_get(info)) DIB_palette_alloc(info);
        PXRGBQuad* palette = DIB_palette_pointer_get(info);
        const int64_t entries = DIB_palette_entries_get(info);
        // Stops at the shorter of the two palettes, and copies nothing if the palette could not be
        // allocated.
        for (int64_t i = 0; palette && i < entries && i < p.palette_entries; ++i) palette[i] = p.palette[i];
    }
    return info;
}

// The description goes into the caller's scope object at once, so it stays there on the failing
// returns too. Both budget checks come before the image is created, so a page too large for its
// stream length is refused first.
int32_t FAX_page_begin(IO_context* io, const FaxPage& p, fltr_info_scope* info) {
    info->info = FAX_describe(p);
    if (!info->info) return KR_error_check();
    const int64_t row = IO_raster_size_get(info->info);
    // A format may set its own limit of raster bytes per stream byte; otherwise it is
    // FAX_CODED_ROWS_PER_BYTE rows' worth.
    const int64_t per_byte = p.raster_per_byte > 0 ? p.raster_per_byte : FAX_CODED_ROWS_PER_BYTE * row;
    const int64_t length = IO_stream_length_get(io);
    if (IO_raster_budget_check(info->info, length, per_byte) != 0) return KR_error_check();
    if (CCITT_page_budget_check(info->info, FAX_rows_1D(p.compression, p.height), length) != 0) return KR_error_check();
    const int32_t status =
        p.layout == FAX_DIB_RUNENDS ? IO_DIB_create_runends(io, info->info) : IO_DIB_create_ex(io, info->info);
    // Falls back to the raw status, so a failed creation without a recorded error still returns
    // nonzero.
    if (status != 0) return KR_error_check() ? KR_error_check() : status;
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &p.resolution);
    return 0;
}

// Counts the rows sure to be coded one-dimensionally, for the page budget check: a height of 2200
// gives 2200 for Group 3, 1 for its two-dimensional form, whose first row has no row above to
// refer to, and 0 for Group 4.
int64_t FAX_rows_1D(int32_t compression, int64_t height) {
    switch (compression) {
        case FLTR_COMPRESSION_CCITT_HUFFMAN:
        case FLTR_COMPRESSION_CCITT_G3: return height;
        case FLTR_COMPRESSION_CCITT_G3_2D: return 1;
        default: return 0;
    }
}

int32_t FAX_header_read(IO_context* io, PXDIB** info, int32_t* compression, fax_parse_fn parse, void* header) {
    // Cleared first, so the caller finds null after any failure.
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    FaxPage page;
    // Checks the error state as well, because a parse may return 0 with an error pending.
    if (parse(io, t.tag, &page, header) != 0 || KR_error_check()) return KR_error_check();
    PXDIB* described = FAX_describe(page);
    if (!described) return KR_error_check();
    if (compression) *compression = page.compression;
    if (info) {
        *info = described;
    } else {
        // With nobody to take the description it is deleted here; building it still validated the
        // sizes.
        DIB_info_delete(described);
    }
    return KR_error_check();
}

// The buffer belongs to the read's tag. Null means the error is already recorded, so callers just
// return.
uint8_t* FAX_buffer(const FaxRead& r, int32_t size) {
    auto* buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(r.tag, static_cast<size_t>(size)));
    if (!buffer) KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, size, r.tag);
    return buffer;
}

// Called with kind 1 before a header's items and with kind 3 after them; FAX_report sends the
// items between as kind 2.
void FAX_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, owner, owner, static_cast<int32_t>(format), kind, nullptr, 0, 0, 1);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// Value must point to an object of the width that type names, since it is read through a pointer
// of that width. A null name sets the tag only.
void FAX_report(IO_context* io, KR_memm_tag tag, const char* owner, const char* name, int32_t number, int32_t type,
                const void* value, int32_t count, int32_t read_only, int32_t tag_type) {
    if (IO_tag_set_exists(io)) {
        const auto n = static_cast<uint32_t>(number);
        switch (type) {
            case METAD_UINT8: IO_tag_byte_set(io, n, *static_cast<const uint8_t*>(value)); break;
            case METAD_UINT16: IO_tag_word_set(io, n, *static_cast<const uint16_t*>(value)); break;
            case METAD_UINT32: IO_tag_dword_set(io, n, *static_cast<const uint32_t*>(value)); break;
            default: IO_tag_set(io, n, tag_type, value, count); break;
        }
    }
    if (name) ORr_IO_metad_item_convert_get(io, tag, owner, name, number, 2, value, type, count, read_only);
}

void FAX_report_numbers(IO_context* io, KR_memm_tag tag, const char* owner, const fax_item* items,
                        const uint32_t* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const fax_item& item = items[i];
        // Narrowed copies are passed instead of the address of the 32-bit value, whose first byte
        // would be the wrong one on a big-endian machine.
        const uint8_t b = static_cast<uint8_t>(values[i]);
        const uint16_t w = static_cast<uint16_t>(values[i]);
        const void* v = item.type == METAD_UINT8    ? static_cast<const void*>(&b)
                        : item.type == METAD_UINT16 ? static_cast<const void*>(&w)
                                                    : static_cast<const void*>(&values[i]);
        FAX_report(io, tag, owner, item.name, item.number, item.type, v, 1, item.read_only);
    }
}

int32_t FAX_write_conversion(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kIndexed1[] = {{3, 1}};
    return FC_layouts_choose(source, kIndexed1, 1, out);
}

// The caller owns the result; null means an error is recorded.
PXDIB* FAX_save_convert(IO_context* io, bool runends, int32_t compression) {
    PXDIB* info = nullptr;
    const int32_t status = runends ? IO_DIB_convert_get_runends(io, &info, FAX_write_conversion, nullptr, compression)
                                   : IO_DIB_convert_get(io, &info, FAX_write_conversion, nullptr, compression);
    const int64_t depth = info ? DIB_bit_depth_get(info) : 0;
    if (status != 0 || !info || depth != 1) {
        // The error names the depth of the image being saved when that is known, else the
        // converted one.
        const int64_t source_depth = io->saved_info ? DIB_bit_depth_get(io->saved_info) : depth;
        if (!KR_error_check() || info) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, source_depth, 0);
        DIB_info_delete(info);
        return nullptr;
    }
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    if (width <= 0 || height <= 0 || width > static_cast<int64_t>(FAX_MAX_SIZE) ||
        height > static_cast<int64_t>(FAX_MAX_SIZE)) {
        KR_ERR(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

// Compares weighted brightness: black then white gives 0 and 25500, so the result is 1; the
// reverse order gives 0. Equal colours or a missing palette count as 1.
int32_t FAX_white_is_one(const PXDIB* info) {
    const PXRGBQuad* p = DIB_palette_pointer_get(info);
    if (!p || DIB_palette_entries_get(info) < 2) return 1;
    const int l0 = p[0].red * 30 + p[0].green * 59 + p[0].blue * 11;
    const int l1 = p[1].red * 30 + p[1].green * 59 + p[1].blue * 11;
    return l1 >= l0 ? 1 : 0;
}

bool FAX_write_all(IO_context* io, const void* bytes, int64_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        // IO_write takes a 32-bit count, so larger data goes out in pieces of at most 2^30 bytes.
        const int32_t chunk = n > (int64_t{1} << 30) ? (1 << 30) : static_cast<int32_t>(n);
        const int32_t wrote = IO_write(io, p, chunk);
        if (wrote != chunk) return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

void FAX_save_group(IO_context* io, const char* owner, uint32_t format, int32_t kind) {
    IO_metad_item item{owner, owner, static_cast<int32_t>(format), kind, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &item);
}

void FAX_read_only_warning(uint32_t format, const char* name, int32_t number) {
    const std::string text = std::string("Metadata: R/O property \"") + name + "\" can't be changed";
    KR_WARN(KR_E_4750, format, number, text.c_str());
}

void FAX_short_rows_warn(int64_t width) { CCITT_row_length_warn(CCITT_short_rows_get(), width); }

// The preset 0/1 keeps denominators nonzero when no resolution is recorded; BTR_write then
// computes 0 dpi and refuses the page.
bool FAX_save_resolution(IO_context* io, PXResolution* r) {
    *r = PXResolution{0, 1, 0, 1, 3};
    return IO_attribute_get(io, PX_PAGE_ATTR_RESOLUTION, r) != 0;
}
