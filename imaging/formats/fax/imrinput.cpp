// IMR reading: a header that names its compression as text and points to Group 4 data.
#include <algorithm>
#include <cstring>

#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

// Recognises the format by its first eight bytes, then turns a fixed header into a page
// description and decodes the Group 4 data it points to. Both the header call and the read go
// through imr_parse, so they agree on size and resolution. The read alone uses the data offset,
// which is kept in the header bytes and not in the page.
constexpr char kMagic[] = "IRCIMAGE";
constexpr char kG4[] = "CCITT-G4";
constexpr int32_t kHeaderSize = 76;

struct ImrHeader {
    uint8_t bytes[kHeaderSize];
    // The last four of the 76 bytes, so it is valid only after a full header was read.
    uint32_t data_offset() const { return load_le32(bytes + 72); }
};

int32_t imr_parse(IO_context* io, KR_memm_tag, FaxPage* page, void* out) {
    auto* h = static_cast<ImrHeader*>(out);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const uint8_t* b = h->bytes;
    // A failed read may return a negative count, which is taken as zero bytes.
    const int32_t got = std::max<int32_t>(IO_read(io, h->bytes, kHeaderSize), 0);
    // Tested before the length, so a header cut off after the name, say at 40 bytes, still reports
    // the unsupported compression. Below 36 bytes the name is incomplete and the short header is
    // reported instead.
    if (got >= 36 && std::memcmp(b + 28, kG4, 8) != 0) return KR_FAIL(KR_E_COMPRESSION_NOT_SUPPORTED_FILTER_TIME, 0, 0);
    if (got != kHeaderSize) return KR_FAIL(KR_E_CANT_READ_HEADER, kHeaderSize, got);
    // The comparison takes in the terminating zero, so a longer word that starts with "in" does
    // not count as inches.
    const bool inches = std::memcmp(b + 56, "in\0", 3) == 0;
    page->width = load_le32(b + 44);
    page->height = load_le32(b + 48);
    page->resolution = PXResolution{static_cast<int32_t>(load_le32(b + 60)), 1, static_cast<int32_t>(load_le32(b + 64)),
                                    1, inches ? 3 : 1};
    page->compression = FLTR_COMPRESSION_CCITT_G4;
    return 0;
}

}  // namespace

int32_t IMR_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 8 && std::memcmp(bytes, kMagic, 8) == 0;
}

int32_t IMR_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return FAX_header_read<ImrHeader>(io, info, compression, imr_parse);
}

int32_t IMR_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    return FAX_read<ImrHeader>(io, imr_parse, [](const FaxRead& r, const ImrHeader& h) {
        uint8_t* buffer = FAX_buffer(r, FAX_INPUT_BUFFER);
        if (!buffer) return;
        // The offset counts from where the image starts in the stream, which need not be position
        // 0. The seek must come before the decode, which reads from the current position.
        IO_seek(r.io, r.start + int64_t{h.data_offset()}, OS_SEEK_BEGIN);
        CCITT_decode_G4(r.io, r.tag, buffer, FAX_INPUT_BUFFER, static_cast<uint32_t>(r.page.width),
                        static_cast<uint32_t>(r.page.height), 0, 0, CCITT_FILL_MSB, CCITT_G4, 1, 0, 0);
        FAX_short_rows_warn(r.page.width);
    });
}
