// AFX images: a 1024-byte header stored XOR 0x01, reported as tags 3000 to 3013, then a JPEG
// stream the JFIF filter reads.
#include <cstring>
#include <iterator>

#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "platform/common/byte_order.h"
#include "qtafx_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// Reads the header and reports its fields; the stream is left after it. The error count.
int32_t header_parse(IO_context* io) {
    uint8_t h[AFX_HEADER_SIZE];
    const int32_t got = IO_read(io, h, static_cast<int32_t>(AFX_HEADER_SIZE));
    // Only the bytes that hold fields are required, so a read shorter than AFX_HEADER_SIZE can
    // still pass.
    if (got < AFX_FIELDS_SIZE) return KR_FAIL(KR_E_CANT_READ_HEADER, got < 0 ? 0 : got, AFX_FIELDS_SIZE);
    for (uint8_t& b : h) b ^= AFX_XOR;
    // Without a tag set there is nothing to report, but the read was still needed: it moves the
    // stream on to the JPEG data.
    if (!IO_tag_set_exists(io)) return 0;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(AFX_FIELDS)); ++i) {
        const AfxField& f = AFX_FIELDS[i];
        // The tag number follows from the entry's place in AFX_FIELDS, so inserting or moving an
        // entry renumbers others.
        const auto tag = static_cast<uint32_t>(AFX_TAG_FIRST + i);
        const uint8_t* p = h + f.offset;
        switch (f.size) {
            case 1: IO_tag_byte_set(io, tag, p[0]); break;
            case 2: IO_tag_word_set(io, tag, load_be16(p)); break;
            case 4: IO_tag_dword_set(io, tag, load_be32(p)); break;
            default: IO_tag_set(io, tag, 2, p, f.size); break;
        }
    }
    return 0;
}

}  // namespace

// The signature is compared as stored, with no XOR applied, at bytes 1 to 3; byte 0 may hold
// anything.
int32_t AFX_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 4 && std::memcmp(bytes + 1, "AFX", 3) == 0 ? 1 : 0;
}

int32_t AFX_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page,
                        fltrm_file_state* state) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    header_parse(io);
    ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, FMT_JPG, io, info, compression, page, state);
    return KR_error_check();
}

int32_t AFX_read(IO_context* io, void*, int32_t page, int32_t tile, fltrm_file_state* state) {
    fltr_position_guard guard(io);
    // The JPEG filter takes over where the header ended, so it is not called when header_parse
    // fails.
    if (header_parse(io) == 0) ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, FMT_JPG, io, page, tile, state);
    return KR_error_check();
}
