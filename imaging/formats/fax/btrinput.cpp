// BTR reading: a 128-byte header, then Group 3 rows, one-dimensional (run-ends rows) or
// two-dimensional (packed rows).
#include "btr_pvt.h"
#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

constexpr const char* kOwner = "BTR";

struct BtrHeader {
    uint8_t bytes[BTR_HEADER_SIZE];
    bool two_dimensional() const { return bytes[BTR_AT_STORAGE] > BTR_STORAGE_1D; }
};

int32_t btr_parse(IO_context* io, KR_memm_tag tag, FaxPage* page, void* out) {
    auto* h = static_cast<BtrHeader*>(out);
    FAX_metad_group(io, kOwner, FMT_BTR, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    if (!FAX_read_exact(io, h->bytes, BTR_HEADER_SIZE)) {
        KR_ERR(KR_E_CANT_READ_HEADER, BTR_HEADER_SIZE, 0);
    } else {
        const uint8_t* b = h->bytes;
        static const fax_item kItems[] = {
            {"Manufacturer", 900, METAD_UINT8, 1},        {"Version", 901, METAD_UINT16, 1},
            {"ImageType", 902, METAD_UINT8, 1},           {"HorizontalResolution", 903, METAD_UINT16, 1},
            {"VerticalResolution", 904, METAD_UINT16, 0}, {"BitsPerPixel", 905, METAD_UINT8, 1},
            {"PixelsPerLine", 906, METAD_UINT16, 1},      {"StorageFormat", 907, METAD_UINT8, 1},
            {"Transformat", 908, METAD_UINT8, 1},
        };
        const uint32_t values[] = {b[0],
                                   load_le16(b + 1),
                                   b[3],
                                   load_le16(b + BTR_AT_H_RES),
                                   load_le16(b + BTR_AT_V_RES),
                                   b[8],
                                   load_le16(b + BTR_AT_WIDTH),
                                   b[BTR_AT_STORAGE],
                                   b[12]};
        FAX_report_numbers(io, tag, kOwner, kItems, values, 9);
        FAX_report(io, tag, kOwner, "PreviousPage", 909, METAD_ASCII, b + BTR_AT_PREVIOUS, BTR_PAGE_FIELD, 0);
        FAX_report(io, tag, kOwner, "NextPage", 910, METAD_ASCII, b + BTR_AT_NEXT, BTR_PAGE_FIELD, 0);
        const uint32_t height = load_le16(b + BTR_AT_HEIGHT);
        static const fax_item kHeight[] = {{"NumberOfLines", 911, METAD_UINT16, 1}};
        FAX_report_numbers(io, tag, kOwner, kHeight, &height, 1);
        page->width = load_le16(b + BTR_AT_WIDTH);
        page->height = height;
        page->resolution = PXResolution{load_le16(b + BTR_AT_H_RES), 1, load_le16(b + BTR_AT_V_RES), 1, 3};
        page->compression = h->two_dimensional() ? FLTR_COMPRESSION_CCITT_G3_2D : FLTR_COMPRESSION_CCITT_G3;
        page->layout = h->two_dimensional() ? FAX_DIB_ROWS : FAX_DIB_RUNENDS;
    }
    FAX_metad_group(io, kOwner, FMT_BTR, 3);
    return KR_error_check();
}

}  // namespace

int32_t BTR_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 2 && bytes[0] == BTR_MANUFACTURER && bytes[1] == 0x01;
}

int32_t BTR_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    BtrHeader h;
    return FAX_header_read(io, info, compression, btr_parse, &h);
}

int32_t BTR_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    BtrHeader h;
    FaxPage p;
    if (btr_parse(io, t.tag, &p, &h) != 0) return KR_error_check();
    fltr_info_scope page;
    if (FAX_page_begin(io, p, &page) != 0) return KR_error_check();
    auto* buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(t.tag, CCITT_INPUT_BUFFER));
    if (!buffer) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, CCITT_INPUT_BUFFER, t.tag);
    const auto width = static_cast<uint32_t>(p.width), rows = static_cast<uint32_t>(p.height);
    if (h.two_dimensional()) {
        return CCITT_decode_2D(io, t.tag, buffer, CCITT_INPUT_BUFFER, width, rows, 0, 0, CCITT_FILL_MSB, CCITT_G3_2D, 1,
                               0, 0);
    }
    return CCITT_decode_1D(io, t.tag, buffer, CCITT_INPUT_BUFFER, width, rows, 0, 0, CCITT_FILL_MSB, CCITT_G3_EOL, 1, 0,
                           0, 0, 0);
}
