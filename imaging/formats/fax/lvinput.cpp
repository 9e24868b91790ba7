// LV reading: a 512-byte header, then Group 3 one-dimensional rows with byte-aligned EOL codes or
// Group 4 data.
#include <cstring>

#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// Turns the fixed header into a page description and decodes the rows behind it with the Group 3
// or Group 4 decoder. Both entry points use lv_parse, so the compression named by the header call
// is the one the read decodes. The read takes the compression and bit order from the raw header
// bytes. It does not seek, and so depends on the stream standing just past the header.
constexpr const char* kOwner = "LV";
constexpr int32_t kHeaderSize = 512;
// The text takes up the rest of the header: 512 bytes less the 32 before it.
constexpr int32_t kTextSize = 480;
constexpr uint8_t kCompressionG3 = 2;

struct LvHeader {
    uint8_t bytes[kHeaderSize];
    uint8_t compression() const { return bytes[12]; }
    uint8_t byte_format() const { return bytes[13]; }
};

// Reading the full header is the only check made here; a short one leaves the page untouched and
// records an error, which the return value carries.
int32_t lv_parse(IO_context* io, KR_memm_tag tag, FaxPage* page, void* out) {
    auto* h = static_cast<LvHeader*>(out);
    FAX_metad_group(io, kOwner, FMT_LV, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const uint8_t* b = h->bytes;
    if (!FAX_read_exact(io, h->bytes, kHeaderSize)) {
        KR_ERR(KR_E_CANT_READ_HEADER, kHeaderSize, 0);
    } else {
        // Height is stored ahead of width, the reverse of the usual order.
        page->height = load_le16(b + 6);
        page->width = load_le16(b + 8);
        // No resolution is taken from the header; both values are passed on as zero.
        page->resolution = PXResolution{0, 1, 0, 1, 2};
        // Only the value 2 means Group 3. Other values are taken as Group 4, and LV_read makes the
        // same choice, so the two tests must stay alike.
        page->compression = h->compression() == kCompressionG3 ? FLTR_COMPRESSION_CCITT_G3 : FLTR_COMPRESSION_CCITT_G4;
        static const fax_item kItems[] = {
            {"Y_Origin", 1100, METAD_UINT16, 0},     {"X_Origin", 1101, METAD_UINT16, 0},
            {"BitsPix", 1104, METAD_UINT16, 1},      {"Compression", 1105, METAD_UINT8, 1},
            {"ByteFormat", 1106, METAD_UINT8, 1},    {"CompVErsion", 1107, METAD_UINT16, 1},
            {"Y_Axis", 1108, METAD_UINT16, 0},       {"X_Axis", 1109, METAD_UINT16, 0},
            {"N_BlockType", 1110, METAD_UINT16, 0},  {"DisplayMethod", 1111, METAD_UINT16, 0},
            {"X_Separation", 1112, METAD_UINT16, 0}, {"Y_Separation", 1113, METAD_UINT16, 0},
            {"BlockLength", 1114, METAD_UINT32, 0},
        };
        // Matched with kItems by position, 13 of each. Height and width are not among them; they
        // go out through the page alone.
        const uint32_t values[] = {load_le16(b + 2),
                                   load_le16(b + 4),
                                   load_le16(b + 10),
                                   b[12],
                                   b[13],
                                   load_le16(b + 14),
                                   load_le16(b + 16),
                                   load_le16(b + 18),
                                   load_le16(b + 20),
                                   load_le16(b + 22),
                                   load_le16(b + 24),
                                   load_le16(b + 26),
                                   load_le32(b + 28)};
        FAX_report_numbers(io, tag, kOwner, kItems, values, 13);
        // Reported apart from the numbers because it is a block of bytes. The fixed size is passed
        // along, so no terminating zero is needed to find its end.
        FAX_report(io, tag, kOwner, "Text", 1115, METAD_ASCII, b + 32, kTextSize, 0, 2);
    }
    // Closes the group on the failure path too.
    FAX_metad_group(io, kOwner, FMT_LV, 3);
    return KR_error_check();
}

}  // namespace

int32_t LV_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    // Two equal bytes are the whole signature, so byte order plays no part in the test.
    return bytes && count >= 2 && bytes[0] == 0xDC && bytes[1] == 0xDC;
}

int32_t LV_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return FAX_header_read<LvHeader>(io, info, compression, lv_parse);
}

int32_t LV_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    return FAX_read<LvHeader>(io, lv_parse, [](const FaxRead& r, const LvHeader& h) {
        uint8_t* buffer = FAX_buffer(r, FAX_INPUT_BUFFER_SMALL);
        if (!buffer) return;
        const auto width = static_cast<uint32_t>(r.page.width), rows = static_cast<uint32_t>(r.page.height);
        // Formats 0 and 2 have the least significant bit first; 1 and values above 2 have the most
        // significant first.
        const int32_t fill = h.byte_format() == 0 || h.byte_format() == 2 ? CCITT_FILL_LSB : CCITT_FILL_MSB;
        // The EOL-aligned Group 3 code is used here, while the other branch needs no EOL setting.
        if (h.compression() == kCompressionG3) {
            CCITT_decode_1D(r.io, r.tag, buffer, FAX_INPUT_BUFFER_SMALL, width, rows, 0, 0, fill, CCITT_G3_EOL_ALIGN, 1,
                            0, 0, 0, 0);
            FAX_short_rows_warn(width);
        } else {
            CCITT_decode_G4(r.io, r.tag, buffer, FAX_INPUT_BUFFER_SMALL, width, rows, 0, 0, fill, CCITT_G4, 1, 0, 0);
            FAX_short_rows_warn(width);
        }
    });
}
