// BTR writing: the 128-byte header (the two fax resolutions only), then Group 3 rows,
// one-dimensional or two-dimensional with every second row one-dimensional.
#include <algorithm>
#include <cstring>

#include "btr_pvt.h"
#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// Saves a page as a BTR file: BTR_write settles the storage format, converts the image to one bit
// per pixel, refuses sizes and resolutions the format does not take, builds the header in a local
// array and hands the rows to the CCITT encoder. dpi_of brings each axis to whole dots per inch
// for those checks. fields_offer then lets the application's tags and metadata items replace the
// writable fields, so it has to run on a filled header and before that header is written.
constexpr const char* kOwner = "BTR";

// Dots per inch of one axis of the resolution; -1 for a unit the writer does not know.
int64_t dpi_of(int32_t numerator, int32_t denominator, int32_t unit) {
    // Units 2, 4 and 6 go through double and round to nearest: 7874/1 in unit 2 gives 199.9996,
    // plus 0.5, cut to 200. Without the 0.5 it would become 199 and BTR_write would refuse the
    // page.
    const double n = numerator, d = denominator;
    switch (unit) {
        case 1:
        // Whole-number division drops the remainder: 2009/10 gives 200, 1999/10 gives 199. The
        // denominator must not be 0, which BTR_write checks before it calls.
        case 3: return int64_t{numerator} / denominator;
        case 2: return static_cast<int64_t>(n * 0.0254 / d + 0.5);
        case 4: return static_cast<int64_t>(n * 2.54 / d + 0.5);
        // The denominator is widened first, so multiplying it by 10 cannot overflow 32 bits.
        case 5: return numerator / (int64_t{denominator} * 10);
        case 6: return static_cast<int64_t>(n * 2.54 / (d * 10) + 0.5);
        // A unit outside 1 to 6 comes out as 0, which neither axis check in BTR_write accepts.
        default: return 0;
    }
}

// One header field offered to the application; at is its byte offset in the header, and a
// read_only of 1 makes fields_offer warn instead of storing.
struct btr_field {
    const char* name;
    int32_t number;
    int32_t type;
    int32_t at;
    int32_t read_only;
};

// Writable numbers are stored as 16 bits, so a METAD_UINT8 row made writable would also overwrite
// the byte after it.
constexpr btr_field kFields[] = {
    {"Manufacturer", 900, METAD_UINT8, 0, 1},
    {"Version", 901, METAD_UINT16, 1, 1},
    {"ImageType", 902, METAD_UINT8, 3, 1},
    {"HorizontalResolution", 903, METAD_UINT16, BTR_AT_H_RES, 1},
    {"VerticalResolution", 904, METAD_UINT16, BTR_AT_V_RES, 0},
    {"BitsPerPixel", 905, METAD_UINT8, 8, 1},
    {"PixelsPerLine", 906, METAD_UINT16, BTR_AT_WIDTH, 1},
    {"StorageFormat", 907, METAD_UINT8, BTR_AT_STORAGE, 1},
    {"Transformat", 908, METAD_UINT8, 12, 1},
    {"PreviousPage", 909, METAD_ASCII, BTR_AT_PREVIOUS, 0},
    {"NextPage", 910, METAD_ASCII, BTR_AT_NEXT, 0},
    {"NumberOfLines", 911, METAD_UINT16, BTR_AT_HEIGHT, 1},
};

// The application's values: the page texts and the vertical resolution from its tags, then from
// its items; structural fields stay as the image gives them.
void fields_offer(IO_context* io, uint8_t* head) {
    // Tags go in before the items are offered, so an item's answer wins over a tag.
    if (IO_tag_get_exists(io)) {
        for (const int32_t at : {BTR_AT_PREVIOUS, BTR_AT_NEXT}) {
            int32_t type = 13;
            IO_tag_get(io, at == BTR_AT_PREVIOUS ? 909u : 910u, &type, head + at, BTR_PAGE_FIELD);
        }
        uint16_t v = load_le16(head + BTR_AT_V_RES);
        if (IO_tag_word_get(io, 904, &v)) store_le16(head + BTR_AT_V_RES, v);
    }
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    for (const btr_field& f : kFields) {
        uint8_t current[BTR_PAGE_FIELD] = {};
        const bool text = f.type == METAD_ASCII;
        uint16_t word = f.type == METAD_UINT16 ? load_le16(head + f.at) : 0;
        if (text) std::memcpy(current, head + f.at, BTR_PAGE_FIELD);
        const void* offered = text                     ? static_cast<const void*>(current)
                              : f.type == METAD_UINT16 ? static_cast<const void*>(&word)
                                                       : static_cast<const void*>(head + f.at);
        void* value = nullptr;
        int32_t type = 0, count = 0, answer = 0;
        uint32_t size = 0;
        ORr_IO_metad_item_convert_set(io, tag, kOwner, f.name, f.number, 2, offered, f.type, text ? BTR_PAGE_FIELD : 1,
                                      f.read_only, &value, &type, &count, &size, &answer);
        // Without an answer the field keeps what the header already holds.
        if (!answer || !value || size == 0) continue;
        int64_t v = 0;
        if (f.read_only) {
            FAX_read_only_warning(FMT_BTR, f.name, f.number);
        } else if (text) {
            // Clearing first keeps the end of a longer earlier text from showing behind a shorter
            // new one; a text longer than the field is cut.
            std::memset(head + f.at, 0, BTR_PAGE_FIELD);
            std::memcpy(head + f.at, value, std::min<size_t>(size, BTR_PAGE_FIELD));
        } else if (metad_value_integer(type, value, count, size, &v)) {
            store_le16(head + f.at, static_cast<uint16_t>(v));
        }
    }
    // Answers must be copied into head before this point, since it frees what was allocated under
    // the tag.
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

}  // namespace

int32_t BTR_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const FaxWordControlBlock& c =
        controls ? *static_cast<const FaxWordControlBlock*>(controls) : BTR_control_defaults();
    // The storage format of this save: the compression asked for, else the control.
    uint16_t storage = c.compression;
    if (compression == FLTR_COMPRESSION_CCITT_G3) storage = BTR_STORAGE_1D;
    if (compression == FLTR_COMPRESSION_CCITT_G3_2D) storage = BTR_STORAGE_2D;
    fltr_info_scope converted;
    converted.info = FAX_save_convert(io, false, compression);
    if (!converted.info) return KR_error_check();
    const PXDIB* info = converted.info;
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    // The header stores both sizes in 16 bits, so 65536 would be written as 0.
    if (width > 65535 || height > 65535) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);
    if (storage != BTR_STORAGE_1D && storage != BTR_STORAGE_2D) {
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, storage, 0);
    }
    PXResolution r{};
    FAX_save_resolution(io, &r);
    // Zero denominators are caught before dpi_of divides by them. The first number of these four
    // errors tells which check failed, 0 to 3.
    if (r.x_denominator == 0) return KR_FAIL(KR_E_FILE_FORMAT_DOESNT_SUPPORT_RESOLUTION, 0, 0);
    if (r.y_denominator == 0) return KR_FAIL(KR_E_FILE_FORMAT_DOESNT_SUPPORT_RESOLUTION, 1, 0);
    const int64_t x = dpi_of(r.x_numerator, r.x_denominator, r.unit);
    const int64_t y = dpi_of(r.y_numerator, r.y_denominator, r.unit);
    if (x != 200) return KR_FAIL(KR_E_FILE_FORMAT_DOESNT_SUPPORT_RESOLUTION, 2, x);
    if (y != 100 && y != 200) return KR_FAIL(KR_E_FILE_FORMAT_DOESNT_SUPPORT_RESOLUTION, 3, y);
    FAX_save_group(io, kOwner, FMT_BTR, 1);
    uint8_t head[BTR_HEADER_SIZE] = {};
    head[0] = BTR_MANUFACTURER;
    store_le16(head + 1, 1);
    head[3] = 1;
    store_le16(head + BTR_AT_H_RES, static_cast<uint16_t>(x));
    store_le16(head + BTR_AT_V_RES, static_cast<uint16_t>(y));
    head[8] = 1;
    store_le16(head + BTR_AT_WIDTH, static_cast<uint16_t>(width));
    head[BTR_AT_STORAGE] = static_cast<uint8_t>(storage);
    store_le16(head + BTR_AT_HEIGHT, static_cast<uint16_t>(height));
    fields_offer(io, head);
    FAX_save_group(io, kOwner, FMT_BTR, 3);
    if (!FAX_write_all(io, head, BTR_HEADER_SIZE)) return KR_FAIL(KR_E_CANT_WRITE_HEADER, BTR_HEADER_SIZE, 0);
    const auto rows = static_cast<uint32_t>(height);
    const int32_t white = FAX_white_is_one(info);
    if (storage == BTR_STORAGE_1D) {
        return CCITT_encode_1D(io, t.tag, info, CCITT_FILL_MSB, CCITT_G3_EOL, white, rows, 0, 1, 0, 1);
    }
    return CCITT_encode_2D(io, t.tag, info, CCITT_FILL_MSB, CCITT_G3_2D, 2, white, rows, 0, 1);
}
