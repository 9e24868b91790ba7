// Scitex CT writing: any page converted to CMYK at 8 bits a channel, the 2048-byte header with the
// physical sizes, units and scan direction of the controls, then four separation rows a line.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "sct_pvt.h"

bool SCT_units_text(double value, char out[SCT_UNITS_TEXT_SIZE]) {
    // "%+.7E" in the C locale: d.ddddddde±XX. The leading digit moves behind the point and the
    // exponent grows by one, so the mantissa lies between 0.1 and 1.
    char text[40] = {};
    const double magnitude = value < 0 ? -value : value;
    const auto r = std::to_chars(text, text + sizeof text - 1, magnitude, std::chars_format::scientific, 7);
    if (r.ec != std::errc() || !(magnitude == magnitude) || magnitude > 1e300) return false;
    const char* e = std::strchr(text, 'e');
    if (!e || e - text != 9) return false;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
    exponent += 1;
    if (exponent > 99 || exponent < -99) return false;
    const int magnitude_exponent = exponent < 0 ? -exponent : exponent;
    const char formed[SCT_UNITS_TEXT_SIZE] = {value < 0 ? '-' : '+',
                                              '.',
                                              text[0],
                                              text[2],
                                              text[3],
                                              text[4],
                                              text[5],
                                              text[6],
                                              text[7],
                                              text[8],
                                              'E',
                                              exponent < 0 ? '-' : '+',
                                              static_cast<char>('0' + magnitude_exponent / 10),
                                              static_cast<char>('0' + magnitude_exponent % 10)};
    std::memcpy(out, formed, SCT_UNITS_TEXT_SIZE);
    return true;
}

namespace {

int32_t sct_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kCmyk[] = {{PX_COLORSPACE_CMYK, 8}};
    return FC_layouts_choose(source, kCmyk, 1, out);
}

// The name field: the file's name after its last '/' or '\', when it fits the field.
void name_field(IO_context* io, uint8_t* field) {
    const char* name = nullptr;
    std::string base = SCT_DEFAULT_NAME;
    if (IO_get_file_name(io, &name) == 1 && name && *name) {
        const std::string full = name;
        const std::string::size_type slash = full.find_last_of("/\\");
        const std::string tail = slash == std::string::npos ? full : full.substr(slash + 1);
        if (!tail.empty() && tail.size() < SCT_NAME_SIZE) base = tail;
    }
    std::memcpy(field, base.data(), base.size());
}

// A physical size the controls leave at 0: the page's size in inches at its resolution (72 dots an
// inch when it has none). A size of 0 makes a header that readers refuse.
double page_inches(const PXDIB* info, int64_t pixels, bool vertical) {
    PXResolution r{};
    DIB_resolution_get(info, &r);
    const double n = vertical ? r.y_numerator : r.x_numerator, d = vertical ? r.y_denominator : r.x_denominator;
    // Units: 2 per metre, 3 per inch, 4 per centimetre, 5 per 10 inches, 6 per 10 centimetres.
    static const double kToInch[7] = {0, 0, 0.0254, 1, 2.54, 0.1, 0.254};
    const double per_inch = d > 0 && n > 0 && r.unit >= 2 && r.unit <= 6 ? n / d * kToInch[r.unit] : 0;
    return static_cast<double>(pixels) / (per_inch > 0 ? per_inch : 72.0);
}

void count_text(int64_t v, uint8_t* field) {
    char text[SCT_COUNT_TEXT_SIZE + 1] = {};
    std::snprintf(text, sizeof text, "%+012lld", static_cast<long long>(v));
    std::memcpy(field, text, SCT_COUNT_TEXT_SIZE);
}

}  // namespace

int32_t SCT_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    const SctControlBlock& c = controls ? *static_cast<const SctControlBlock*>(controls) : SCT_control_defaults();
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, sct_layouts, nullptr, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    if (DIB_bit_depth_get(info) != 32) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, DIB_bit_depth_get(info), 0);
    // The counts are twelve characters of text; the largest page held is far below that.
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);

    std::vector<uint8_t> head(SCT_HEADER_SIZE, 0);
    name_field(io, head.data());
    std::memcpy(head.data() + SCT_TYPE_OFFSET, SCT_FILE_TYPE, 2);
    uint8_t* p = head.data() + SCT_PARAMS_OFFSET;
    p[SCT_UNITS_AT] = c.units_measurement;
    p[SCT_SEPARATIONS_AT] = SCT_SEPARATIONS_MAX;
    store_be16(p + SCT_MASK_AT, SCT_MASK_CMYK);
    const double height_units = c.height_in_units != 0 ? c.height_in_units : page_inches(info, h, true);
    const double width_units = c.width_in_units != 0 ? c.width_in_units : page_inches(info, w, false);
    if (!SCT_units_text(height_units, reinterpret_cast<char*>(p + SCT_HEIGHT_UNITS_AT)) ||
        !SCT_units_text(width_units, reinterpret_cast<char*>(p + SCT_WIDTH_UNITS_AT))) {
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    }
    count_text(h, p + SCT_LINES_AT);
    count_text(w, p + SCT_PIXELS_AT);
    p[SCT_SCAN_AT] = c.scan_direction;

    {
        IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
        if (b.status() != 0) return KR_error_check();
        if (!IOb_write_all(b.get(), head.data(), SCT_HEADER_SIZE))
            return KR_FAIL(KR_E_CANT_WRITE_HEADER, SCT_HEADER_SIZE, 0);
        // Odd widths pad each separation row with one zero byte.
        const int64_t padded = w + (w & 1);
        std::vector<uint8_t> line(static_cast<size_t>(4 * padded), 0);
        const bool bottom_up = c.scan_direction & SCT_SCAN_BOTTOM_UP;
        for (int64_t i = 0; i < h; ++i) {
            void* row = nullptr;
            const int64_t y = bottom_up ? h - 1 - i : i;
            if (IO_raster_convert_get(io, y, &row) != 0 || !row) {
                if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
                return KR_error_check();
            }
            const auto* cmyk = static_cast<const uint8_t*>(row);
            for (int64_t s = 0; s < 4; ++s) {
                uint8_t* out = line.data() + s * padded;
                for (int64_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(255 - cmyk[4 * x + s]);
            }
            if (!IOb_write_all(b.get(), line.data(), 4 * padded))
                return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 4 * padded, i);
        }
        const int64_t expected = IOb_tell64(b.get());
        if (b.done() != 0) return KR_error_check();
        if (IO_tell(io) != expected) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    }
    return KR_error_check();
}
