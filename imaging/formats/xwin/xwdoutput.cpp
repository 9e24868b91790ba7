// X window dump writing: indexed images of 1, 4 and 8 bits as bit planes, RGB images as 32-bit
// Z pixels. The fields that describe the pixels always follow the image written.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "xwin_pvt.h"

namespace {

constexpr const char* kOwner = "XWD";

int32_t xwd_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {{3, 1}, {3, 4}, {3, 8}, {1, 8}};
    return FC_layouts_choose(source, kLayouts, 4, out);
}

// The header of the converted image, before the application may change its free fields. A 1-bit
// image is one XY plane; 4- and 8-bit images are Z pixmaps of a byte a pixel, which every reader
// of the format takes (planes of more than one bit are not); RGB images are 32-bit Z pixels.
void header_values(int64_t bits, uint32_t width, uint32_t height, uint32_t f[XWD_FIELD_COUNT]) {
    std::fill(f, f + XWD_FIELD_COUNT, 0u);
    const bool rgb = bits == 24;
    f[XWD_HEADER_SIZE_F] = XWD_HEADER_SIZE;
    f[XWD_FILE_VERSION] = XWD_VERSION;
    f[XWD_PIXMAP_FORMAT] = bits == 1 ? XWD_XY_BITMAP : XWD_Z_PIXMAP;
    f[XWD_PIXMAP_DEPTH] = static_cast<uint32_t>(bits);
    f[XWD_PIXMAP_WIDTH] = f[XWD_WINDOW_WIDTH] = width;
    f[XWD_PIXMAP_HEIGHT] = f[XWD_WINDOW_HEIGHT] = height;
    f[XWD_BYTE_ORDER] = 1;
    f[XWD_BITMAP_UNIT] = f[XWD_BITMAP_PAD] = rgb ? 32 : 8;
    f[XWD_BITMAP_BIT_ORDER] = 1;
    f[XWD_BITS_PER_PIXEL] = rgb ? 32 : bits == 1 ? 1 : 8;
    f[XWD_BYTES_PER_LINE] = rgb ? 4 * width : 4 * ((width * f[XWD_BITS_PER_PIXEL] + 31) / 32);
    f[XWD_VISUAL_CLASS] = bits == 1 ? 0 : rgb ? XWD_TRUE_COLOR : 2;
    if (rgb) {
        f[XWD_RED_MASK] = 0xFF0000;
        f[XWD_GREEN_MASK] = 0xFF00;
        f[XWD_BLUE_MASK] = 0xFF;
        f[XWD_BITS_PER_RGB] = 8;
    }
    f[XWD_COLORS_NUMBER] = rgb ? 256 : 1u << bits;
    f[XWD_COLOR_MAP_ENTRIES] = rgb ? 0 : 1u << bits;
}

// The 1-bit plane, or bytes of 4- and 8-bit pixels, or 32-bit pixels: rows of BytesPerLine bytes.
int32_t write_rows(IO_context* io, IOb_buffer* b, const PXDIB* info, const uint32_t f[XWD_FIELD_COUNT]) {
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    const int64_t bits = DIB_bit_depth_get(info);
    const int64_t bpl = f[XWD_BYTES_PER_LINE];
    std::vector<uint8_t> row(static_cast<size_t>(bpl), 0);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* src = nullptr;
        if (XWIN_save_row_get(io, y, &src) != 0) return KR_error_check();
        if (bits == 24) {
            for (int64_t x = 0; x < width; ++x) {
                uint8_t* o = row.data() + 4 * x;
                o[0] = 0;
                o[1] = src[3 * x];
                o[2] = src[3 * x + 1];
                o[3] = src[3 * x + 2];
            }
        } else {
            // Packed 1-bit rows and one byte a pixel are the stored forms already.
            std::memcpy(row.data(), src, static_cast<size_t>(bits == 1 ? (width + 7) / 8 : width));
        }
        if (!XWIN_put(b, row.data(), row.size())) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, bpl, y);
    }
    return KR_error_check();
}

}  // namespace

int32_t XWD_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, xwd_layouts, nullptr, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, bits, 0);
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    // Every size must fit its 32-bit field, BytesPerLine of a 32-bit row included.
    if (width <= 0 || height <= 0 || 4 * width > UINT32_MAX || height > UINT32_MAX)
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);

    uint32_t f[XWD_FIELD_COUNT];
    header_values(bits, static_cast<uint32_t>(width), static_cast<uint32_t>(height), f);
    XWIN_metad_save_group(io, kOwner, FMT_XWD, 1);
    for (uint32_t i = 0; i < XWD_FIELD_COUNT; ++i) {
        const XwdFieldName& n = kXwdFields[i];
        XWIN_save_field(io, kOwner, FMT_XWD, n.name, n.item, n.tag, n.read_only, &f[i]);
    }
    XWIN_metad_save_group(io, kOwner, FMT_XWD, 3);
    if (KR_error_check()) return KR_error_check();

    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    uint8_t header[XWD_HEADER_SIZE];
    for (uint32_t i = 0; i < XWD_FIELD_COUNT; ++i) store_be32(header + 4 * i, f[i]);
    if (!XWIN_put(b.get(), header, sizeof header)) return KR_FAIL(KR_E_CANT_WRITE_HEADER, XWD_HEADER_SIZE, 0);
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const int64_t palette_entries = palette ? DIB_palette_entries_get(info) : 0;
    for (uint32_t i = 0; i < f[XWD_COLOR_MAP_ENTRIES]; ++i) {
        const PXRGBQuad q = i < palette_entries ? palette[i] : PXRGBQuad{};
        uint8_t e[XWD_COLOR_ENTRY_SIZE];
        store_be32(e, i);
        store_be16(e + 4, static_cast<uint16_t>(q.red << 8 | q.red));
        store_be16(e + 6, static_cast<uint16_t>(q.green << 8 | q.green));
        store_be16(e + 8, static_cast<uint16_t>(q.blue << 8 | q.blue));
        e[10] = 7;  // red, green and blue are set
        e[11] = 0;
        if (!XWIN_put(b.get(), e, sizeof e)) return KR_FAIL(KR_E_CANT_WRITE_PALETTE, 0, XWD_COLOR_ENTRY_SIZE);
    }
    const int32_t status = write_rows(io, b.get(), info, f);
    const int64_t expected = IOb_tell64(b.get());
    b.done();
    // A flush the stream did not take shows as a position short of the bytes handed over.
    if (status == 0 && !KR_error_check() && IO_tell(io) != expected)
        KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}
