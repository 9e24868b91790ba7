// IMT reading: a 22-byte header, then Group 3 rows with byte-aligned EOL codes or Group 4 data;
// the width is stored in bytes.
#include <cstring>

#include "ccitt.h"
#include "fax_pvt.h"
#include "imt_pvt.h"
#include "io/io_exchange.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// Reads the fixed header into a page description and decodes the rows that follow it. The header
// call and the read share imt_parse, which refuses an unknown type or format before the page is
// filled in. The read then goes back to the raw header bytes for what the page does not carry: bit
// order, colour sense and which magic was found.
constexpr const char* kOwner = "IMT";

struct ImtHeader {
    uint8_t bytes[IMT_HEADER_SIZE];
    bool old_magic() const { return std::memcmp(bytes, IMT_MAGIC_OLD, 4) == 0; }
    uint8_t format() const { return bytes[6]; }
    uint8_t bit_swap() const { return bytes[18]; }
    uint8_t invert() const { return bytes[20]; }
};

// The checks run as one chain, so only the first failure is recorded and the page is filled only
// when they pass. The result is the recorded error state.
int32_t imt_parse(IO_context* io, KR_memm_tag tag, FaxPage* page, void* out) {
    auto* h = static_cast<ImtHeader*>(out);
    FAX_metad_group(io, kOwner, FMT_IMT, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const uint8_t* b = h->bytes;
    if (!FAX_read_exact(io, h->bytes, IMT_HEADER_SIZE)) {
        KR_ERR(KR_E_CANT_READ_HEADER, IMT_HEADER_SIZE, 0);
    } else if (load_le16(b + 4) != IMT_TYPE) {
        KR_ERR(KR_E_INVALID_FILE_TYPE, load_le16(b + 4), 0);
    } else if (h->format() != IMT_FORMAT_G3 && h->format() != IMT_FORMAT_G4) {
        KR_ERR(KR_E_INVALID_COMPRESSION_2080, h->format(), 0);
    } else {
        // Widened before multiplying, so a large byte count cannot wrap in 32 bits. A stored 216
        // gives 1728 pixels.
        const int64_t width = int64_t{load_le32(b + 12)} * 8;
        const uint32_t dpi = load_le16(b + 16);
        page->width = width;
        page->height = load_le32(b + 8);
        // One stored value serves both directions, in dots per inch.
        page->resolution = PXResolution{static_cast<int32_t>(dpi), 1, static_cast<int32_t>(dpi), 1, 3};
        page->compression = h->format() == IMT_FORMAT_G3 ? FLTR_COMPRESSION_CCITT_G3 : FLTR_COMPRESSION_CCITT_G4;
        static const fax_item kItems[] = {
            {"Type", 1000, METAD_UINT16, 1},       {"Fmt", 1001, METAD_UINT8, 1},
            {"Height", 1002, METAD_UINT32, 1},     {"Width", 1003, METAD_UINT32, 1},
            {"Resolution", 1004, METAD_UINT16, 0}, {"SwapBits", 1005, METAD_UINT8, 1},
            {"SwapByte", 1006, METAD_UINT8, 1},    {"Invert", 1007, METAD_UINT8, 0},
        };
        // Paired with kItems by position, so both lists and the count of 8 must change together.
        // The width is reported in pixels, not in the stored bytes.
        const uint32_t values[] = {IMT_TYPE,      h->format(), load_le32(b + 8), static_cast<uint32_t>(width), dpi,
                                   h->bit_swap(), b[19],       h->invert()};
        FAX_report_numbers(io, tag, kOwner, kItems, values, 8);
    }
    // Reached after a failure as well, so the group opened at the top is closed on every path.
    FAX_metad_group(io, kOwner, FMT_IMT, 3);
    return KR_error_check();
}

}  // namespace

int32_t IMT_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    // Both magics are accepted here, since otherwise pages with the old one would not be
    // recognised.
    return bytes && count >= 4 && (std::memcmp(bytes, IMT_MAGIC, 4) == 0 || std::memcmp(bytes, IMT_MAGIC_OLD, 4) == 0);
}

int32_t IMT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return FAX_header_read<ImtHeader>(io, info, compression, imt_parse);
}

int32_t IMT_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    return FAX_read<ImtHeader>(io, imt_parse, [](const FaxRead& r, const ImtHeader& h) {
        uint8_t* buffer = FAX_buffer(r, FAX_INPUT_BUFFER_SMALL);
        if (!buffer) return;
        const auto width = static_cast<uint32_t>(r.page.width), rows = static_cast<uint32_t>(r.page.height);
        // Just the value 1 selects least significant bit first; other values are read as most
        // significant bit first.
        const int32_t fill = h.bit_swap() == 1 ? CCITT_FILL_LSB : CCITT_FILL_MSB;
        // IMT_write stores 1 in this byte, so pages written by the library are decoded with white
        // as 1.
        const int32_t white = h.invert() != 0 ? 1 : 0;
        // Only the read warns, so a load that asks for the header first records it once.
        if (h.old_magic())
            KR_WARN(KR_E_INVALID_FILE_HEADER, load_le32(h.bytes), 0, "IMT file with an old magic number");
        // No seek is made: the rows are expected right behind the header. The other branch can
        // only be Group 4, because imt_parse let through just these two formats.
        if (h.format() == IMT_FORMAT_G3) {
            CCITT_decode_1D(r.io, r.tag, buffer, FAX_INPUT_BUFFER_SMALL, width, rows, 0, 0, fill, CCITT_G3_EOL_ALIGN,
                            white, 0, 0, 0, 0);
            FAX_short_rows_warn(width);
        } else {
            CCITT_decode_G4(r.io, r.tag, buffer, FAX_INPUT_BUFFER_SMALL, width, rows, 0, 0, fill, CCITT_G4, white, 0,
                            0);
            FAX_short_rows_warn(width);
        }
    });
}
