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

// Raw header bytes, kept whole so that the row decoding in BTR_read can ask about the storage
// format after btr_parse has filled them.
struct BtrHeader {
    uint8_t bytes[BTR_HEADER_SIZE];
    // Storage values 0 and 1 count as one-dimensional and everything above as two-dimensional, so
    // 2 and 7 are treated alike.
    bool two_dimensional() const { return bytes[BTR_AT_STORAGE] > BTR_STORAGE_1D; }
};

// Parser given to both FAX_header_read and FAX_read. The out pointer must address a BtrHeader, the
// type both callers name as template argument. On a short read it raises an error and leaves the
// page fields unset.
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
        // Values pair with kItems by position, so a new field needs the same slot in both lists
        // and a new count in the call below. Width starts at the odd offset 9 and is assembled
        // from bytes: C0 06 gives 0x06C0, or 1728.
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
        // Widened to 32 bits because its address is passed below as a one-element value list.
        const uint32_t height = load_le16(b + BTR_AT_HEIGHT);
        static const fax_item kHeight[] = {{"NumberOfLines", 911, METAD_UINT16, 1}};
        FAX_report_numbers(io, tag, kOwner, kHeight, &height, 1);
        page->width = load_le16(b + BTR_AT_WIDTH);
        page->height = height;
        page->resolution = PXResolution{load_le16(b + BTR_AT_H_RES), 1, load_le16(b + BTR_AT_V_RES), 1, 3};
        // Compression and layout follow the same test that picks the decoder in BTR_read; all
        // three must change together.
        page->compression = h->two_dimensional() ? FLTR_COMPRESSION_CCITT_G3_2D : FLTR_COMPRESSION_CCITT_G3;
        page->layout = h->two_dimensional() ? FAX_DIB_ROWS : FAX_DIB_RUNENDS;
    }
    // Reached after a failed header read too, so the group call made with 1 is matched by this one
    // on both paths.
    FAX_metad_group(io, kOwner, FMT_BTR, 3);
    return KR_error_check();
}

}  // namespace

// The count test comes before the byte accesses, so null or one-byte input gives 0. The second
// byte is the low half of the little-endian Version, so 0x0201 matches as well as 0x0001.
int32_t BTR_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 2 && bytes[0] == BTR_MANUFACTURER && bytes[1] == 0x01;
}

int32_t BTR_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return FAX_header_read<BtrHeader>(io, info, compression, btr_parse);
}

int32_t BTR_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    return FAX_read<BtrHeader>(io, btr_parse, [](const FaxRead& r, const BtrHeader& h) {
        uint8_t* buffer = FAX_buffer(r, CCITT_INPUT_BUFFER);
        // Without a buffer no row is decoded and the short-rows check is skipped.
        if (!buffer) return;
        // btr_parse takes both from 16-bit fields, giving 0 to 65535, so the unsigned casts change
        // nothing.
        const auto width = static_cast<uint32_t>(r.page.width), rows = static_cast<uint32_t>(r.page.height);
        if (h.two_dimensional()) {
            CCITT_decode_2D(r.io, r.tag, buffer, CCITT_INPUT_BUFFER, width, rows, 0, 0, CCITT_FILL_MSB, CCITT_G3_2D, 1,
                            0, 0);
        } else {
            CCITT_decode_1D(r.io, r.tag, buffer, CCITT_INPUT_BUFFER, width, rows, 0, 0, CCITT_FILL_MSB, CCITT_G3_EOL, 1,
                            0, 0, 0, 0);
        }
        FAX_short_rows_warn(width);
    });
}
