// IMT writing: the 22-byte header, then the page as Group 4 data; the width is stored in bytes, so
// it must be a multiple of 8.
#include <algorithm>
#include <cstring>

#include "ccitt.h"
#include "fax_pvt.h"
#include "imt_pvt.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// Without a resolution the page is taken for a fax page of 200 dots per inch.
constexpr int64_t kDefaultDpi = 200;

int64_t per_metre_to_dpi(int64_t ppm) { return static_cast<int64_t>(static_cast<double>(ppm) * 0.0254 + 0.5); }

// The one resolution the header holds, in dots per inch, from the x resolution.
uint16_t dpi_get(IO_context* io) {
    PXResolution r{};
    if (!FAX_save_resolution(io, &r) || r.x_numerator <= 0) return kDefaultDpi;
    const double v = static_cast<double>(r.x_numerator) / (r.x_denominator > 0 ? r.x_denominator : 1);
    int64_t dpi = 0;
    switch (r.unit) {
        case 2: dpi = per_metre_to_dpi(static_cast<int64_t>(v + 0.5)); break;
        case 4: dpi = per_metre_to_dpi(static_cast<int64_t>(v * 100)); break;
        case 6: dpi = per_metre_to_dpi(static_cast<int64_t>(v * 10)); break;
        case 5: dpi = static_cast<int64_t>(v / 10 + 0.5); break;
        default: dpi = static_cast<int64_t>(v + 0.5); break;
    }
    return static_cast<uint16_t>(std::clamp<int64_t>(dpi, 0, 65535));
}

}  // namespace

int32_t IMT_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    fltr_info_scope converted;
    converted.info = FAX_save_convert(io, true, compression);
    if (!converted.info) return KR_error_check();
    const PXDIB* info = converted.info;
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    if (width % 8 != 0) return KR_FAIL(KR_E_INVALID_WIDTH_IMNET, width, 0);
    uint8_t head[IMT_HEADER_SIZE] = {};
    std::memcpy(head, IMT_MAGIC, 4);
    store_le16(head + 4, IMT_TYPE);
    head[6] = IMT_FORMAT_G4;
    store_le32(head + 8, static_cast<uint32_t>(height));
    store_le32(head + 12, static_cast<uint32_t>(width / 8));
    store_le16(head + 16, dpi_get(io));
    head[20] = 1;  // coded white runs are white
    if (!FAX_write_all(io, head, IMT_HEADER_SIZE)) return KR_FAIL(KR_E_CANT_WRITE_HEADER, IMT_HEADER_SIZE, 0);
    return CCITT_encode_G4(io, t.tag, info, CCITT_FILL_MSB, CCITT_G4, FAX_white_is_one(info),
                           static_cast<uint32_t>(height), 0);
}
