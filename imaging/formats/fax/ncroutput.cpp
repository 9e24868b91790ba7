// NCR writing: the preamble, the header body, the page as Group 4 data, then the data's size put
// into the header.
#include <algorithm>
#include <cstring>

#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "ncr_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// Writes a one-bit page as a fixed-size header followed by Group 4 data. The entry point converts
// the page, fills the header in memory with its size and resolution, writes it and lets the CCITT
// encoder append the data. The length of that data is known once the encoder returns, so the code
// then goes back to fill in the size field. Offsets count from where the stream stood at the
// start, which need not be zero.
constexpr const char* kOwner = "NCR";
// Without a resolution the page is taken for a fax page of 200 dots per inch.
constexpr uint16_t kDefaultDpi = 200;
constexpr uint16_t kUnitNone = 1, kUnitInch = 2, kUnitCentimetre = 3;

// Rounds to the nearest whole number and clamps to 16 bits: 118.11 gives 118, 70000 gives 65535.
// The clamp comes before the cast because converting an out-of-range double to an integer is
// undefined.
uint16_t word_of(double v) { return static_cast<uint16_t>(std::min(std::max(v + 0.5, 0.0), 65535.0)); }

// X_Res, Y_Res and ResUnit of the resolution.
void resolution_put(IO_context* io, uint8_t* head) {
    PXResolution r{};
    uint16_t x = kDefaultDpi, y = kDefaultDpi, unit = kUnitInch;
    if (FAX_save_resolution(io, &r) && r.x_numerator > 0 && r.y_numerator > 0) {
        // A denominator of zero or less counts as 1, which keeps the division defined.
        const double xd = r.x_denominator > 0 ? r.x_denominator : 1, yd = r.y_denominator > 0 ? r.y_denominator : 1;
        double xv = r.x_numerator / xd, yv = r.y_numerator / yd;
        switch (r.unit) {
            // Unit 2 is pixels per metre, so 11811 becomes 118.11 per centimetre and is stored as
            // 118.
            case 2: xv /= 100, yv /= 100, unit = kUnitCentimetre; break;
            case 3: unit = kUnitInch; break;
            case 4: unit = kUnitCentimetre; break;
            case 5: xv /= 10, yv /= 10, unit = kUnitInch; break;
            case 6: xv /= 10, yv /= 10, unit = kUnitCentimetre; break;
            // Any other unit keeps the plain quotients and is marked as having no unit.
            default: unit = kUnitNone; break;
        }
        x = word_of(xv);
        y = word_of(yv);
    }
    store_le16(head + NCR_AT_X_RES, x);
    store_le16(head + NCR_AT_Y_RES, y);
    store_le16(head + NCR_AT_RES_UNIT, unit);
}

}  // namespace

int32_t NCR_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    // With no compression requested the page is still coded as Group 4: the conversion and the
    // encoder below don't look at this argument.
    if (compression != FLTR_COMPRESSION_NONE && compression != FLTR_COMPRESSION_CCITT_G4) {
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, compression, 0);
    }
    fltr_info_scope converted;
    converted.info = FAX_save_convert(io, true, FLTR_COMPRESSION_CCITT_G4);
    if (!converted.info) return KR_error_check();
    const PXDIB* info = converted.info;
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    // The header holds both sizes in 16 bits; without this test a width of 65536 would be stored
    // as 0.
    if (width > 65535 || height > 65535) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);
    const int64_t start = IO_tell(io);
    // Fields not set below go out as zero, and the data size stays zero until it is patched at the
    // end.
    uint8_t head[NCR_HEADER_SIZE] = {};
    for (int32_t i = 0; i < 5; ++i) store_le32(head + 4 * i, NCR_PREAMBLE[i]);
    store_le16(head + NCR_AT_DATA_FORMAT, NCR_DATA_G4);
    store_le16(head + NCR_AT_REAL_BPP, 1);
    store_le16(head + NCR_AT_STORE_BPP, 1);
    // The same width goes into two neighbouring words; the height below is doubled in the same
    // way.
    store_le16(head + NCR_AT_STORE_WIDTH - 2, static_cast<uint16_t>(width));
    store_le16(head + NCR_AT_STORE_WIDTH, static_cast<uint16_t>(width));
    store_le16(head + NCR_AT_REAL_HEIGHT, static_cast<uint16_t>(height));
    store_le16(head + NCR_AT_REAL_HEIGHT + 2, static_cast<uint16_t>(height));
    store_le16(head + NCR_AT_ORIENT, 1);
    // The coded white runs are white whichever palette entry the page keeps for it.
    store_le16(head + NCR_AT_PMI, 1);
    store_le16(head + NCR_AT_FILL_ORDER, 1);
    store_le16(head + NCR_AT_FILL_ORDER + 2, 1);  // granularity
    store_le16(head + NCR_AT_FILL_ORDER + 6, 1);  // largest pixel value
    resolution_put(io, head);
    FAX_save_group(io, kOwner, FMT_NCR, 1);
    FAX_save_group(io, kOwner, FMT_NCR, 3);
    if (!FAX_write_all(io, head, NCR_HEADER_SIZE)) return KR_FAIL(KR_E_CANT_WRITE_HEADER, NCR_HEADER_SIZE, 0);
    if (CCITT_encode_G4(io, t.tag, info, CCITT_FILL_MSB, CCITT_G4, FAX_white_is_one(info),
                        static_cast<uint32_t>(height), 0) != 0) {
        return KR_error_check();
    }
    const int64_t end = IO_tell(io);
    uint8_t size[4];
    // With start at 100 and 5000 coded bytes, end is 5100 plus the header size, which leaves 5000.
    store_le32(size, static_cast<uint32_t>(end - start - NCR_HEADER_SIZE));
    if (IO_seek(io, start + NCR_AT_DATA_SIZE, OS_SEEK_BEGIN) < 0 || !FAX_write_all(io, size, 4)) {
        return KR_FAIL(KR_E_CANT_WRITE_HEADER, NCR_AT_DATA_SIZE, 4);
    }
    // The patch left the position inside the header, so move it back behind the coded data.
    IO_seek(io, end, OS_SEEK_BEGIN);
    return KR_error_check();
}
