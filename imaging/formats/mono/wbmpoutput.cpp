// WBMP writing: a 1-bit page as type 0, 1 bits white in the file whatever the page's palette.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "mono_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// Writes the page as two zero bytes, the width and height as multi-byte integers, then the packed
// rows from top to bottom. WBMP_write first obtains a 1-bit description through wbmp_layouts,
// builds the header in memory between two metadata group calls, and only then opens the block
// buffer. Each row is copied, inverted if the palette calls for it, masked and written.
constexpr const char* kOwner = "WBMP";

int32_t wbmp_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {{PX_COLORSPACE_INDEXED, 1}};
    return FC_layouts_choose(source, kLayouts, 1, out);
}

// The value in groups of seven bits, the most significant first, every group but the last with
// bit 7 set.
void integer_append(std::vector<uint8_t>& out, uint32_t value) {
    // 300 needs two groups, 2 and 44, and is written as 82 2C in hexadecimal. A value of 0 still
    // produces one byte.
    int groups = 1;
    while (groups < static_cast<int>(WBMP_INTEGER_BYTES_MAX) && (value >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        const auto bits = static_cast<uint8_t>((value >> (7 * g)) & 0x7F);
        out.push_back(g ? static_cast<uint8_t>(bits | 0x80) : bits);
    }
}

// The weights add up to 1000 and the sum is not scaled back, so results are fit only for comparing
// with each other.
int64_t luminance(const PXRGBQuad& q) { return 299 * q.red + 587 * q.green + 114 * q.blue; }

void group(IO_context* io, int32_t kind) {
    IO_metad_item item{kOwner, kOwner, static_cast<int32_t>(FMT_WBMP), kind, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &item);
}

}  // namespace

int32_t WBMP_write(IO_context* io, void*, int32_t, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, wbmp_layouts, nullptr, 0) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t depth = DIB_bit_depth_get(info);
    if (depth != 1) return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, depth, 0);
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    // The upper limit keeps the casts to uint32_t below from dropping bits.
    if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    // The file's 1 is white: a page whose entry 0 is the lighter one is written inverted.
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    // Equal luminances, a missing palette or fewer than two entries leave the bits as they are.
    const bool invert = palette && DIB_palette_entries_get(info) >= 2 && luminance(palette[0]) > luminance(palette[1]);

    group(io, 1);
    std::vector<uint8_t> head = {0, 0};
    integer_append(head, static_cast<uint32_t>(w));
    integer_append(head, static_cast<uint32_t>(h));
    group(io, 3);
    if (KR_error_check()) return KR_error_check();
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    if (!IOb_write_all(b.get(), head.data(), static_cast<int64_t>(head.size())))
        return KR_FAIL(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(head.size()), 0);
    const int64_t n = (w + 7) / 8;
    // Keeps the used bits of the final byte: for w = 10, n is 2 and 0xFF00 >> 2 is 0x3FC0, cut to
    // 0xC0, the top two bits.
    const auto last = static_cast<uint8_t>(w % 8 ? 0xFF00 >> (w % 8) : 0xFF);
    std::vector<uint8_t> row(static_cast<size_t>(n), 0);
    for (int64_t y = 0; y < h; ++y) {
        void* p = nullptr;
        if (IO_raster_convert_get(io, y, &p) != 0 || !p) {
            if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
            return KR_error_check();
        }
        // Working on a copy leaves the buffer behind p unchanged by the inversion and the mask.
        std::memcpy(row.data(), p, static_cast<size_t>(n));
        if (invert) {
            for (uint8_t& c : row) c = static_cast<uint8_t>(~c);
        }
        // Must follow the inversion, which would otherwise turn zero padding bits into ones.
        row[static_cast<size_t>(n - 1)] &= last;
        if (!IOb_write_all(b.get(), row.data(), n)) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, y, n);
    }
    // Taken before done() so that the stream's real position can be compared with it afterwards; a
    // difference is reported as a write error.
    const int64_t expected = IOb_tell64(b.get());
    if (b.done() != 0) return KR_error_check();
    if (IO_tell(io) != expected) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}
