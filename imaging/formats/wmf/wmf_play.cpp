// Play mode: the metafile drawn by the metafile stand-in into a device-independent bitmap cleared
// to the window colour, its rows handed over bottom row first.
#include <algorithm>
#include <vector>

#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/raster_pack.h"
#include <pxcore/pxcolour.h>

#include "io/load_roads.h"
#include "model/image_holder.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "platform/metafile/metafile.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "wmf_pvt.h"

namespace {

// A DIB record's JPEG or PNG stream through the library's own readers, as 24-bit blue, green, red
// rows; what the nested load records is dropped (the record is then not drawn, nothing fails).
bool compressed_dib_decode(uint32_t compression, const uint8_t* data, uint64_t size, int32_t* width, int32_t* height,
                           std::vector<uint8_t>* bgr) {
    if (!data || size == 0 || size > (uint64_t{1} << 31)) return false;
    const int32_t errors = KR_error_check();
    px_image_holder image;
    const uint32_t format = compression == 4 ? FMT_JPG : FMT_PNG;
    bool ok =
        iPX_load_mem_param(format, data, static_cast<int64_t>(size), 1, 1, &image.h, nullptr, nullptr) == 0 && image.h;
    // Colour rows come as blue, green, red a byte each; grey and palette pages are spread over the
    // three samples. Wider samples would overrun those rows: they, and other colour models, are not
    // drawn.
    const int32_t space = ok ? ORb_colorspace_get(image.h) : 0;
    const int64_t w = ok ? ORb_width_get(image.h) : 0, h = ok ? ORb_height_get(image.h) : 0;
    const int64_t channel_bits = ok ? ORb_channel_depth_get(image.h, 0) : 0;
    const bool colour = space == PX_COLORSPACE_RGB && channel_bits <= 8,
               grey = space == PX_COLORSPACE_GY && channel_bits <= 8;
    PXRGBQuad* palette = nullptr;
    int64_t entries = 0;
    const bool indexed = space == PX_COLORSPACE_INDEXED && channel_bits <= 8 &&
                         iPX_image_DIB_palette_pntr_get(image.h, &palette, &entries) == 0 && palette;
    ok = ok && (colour || grey || indexed) && w > 0 && h > 0 && w <= WMF_SIDE_MAX && h <= WMF_SIDE_MAX;
    if (ok) {
        const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
        bgr->assign(stride * static_cast<size_t>(h), 0);
        std::vector<uint8_t> row(static_cast<size_t>(w) * 4 + 16);
        for (int64_t y = 0; y < h && ok; ++y) {
            uint8_t* out = bgr->data() + static_cast<size_t>(y) * stride;
            ok = iPX_DIB_raster_get_ex(image.h, y, colour ? out : row.data(), PX_PIXEL_FORMAT_UNPACKED, 0) == 0;
            if (colour) continue;
            for (int64_t x = 0; x < w; ++x) {
                const uint8_t v = row[static_cast<size_t>(x)];
                if (grey) {
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
                } else if (v < entries) {
                    out[3 * x] = palette[v].blue, out[3 * x + 1] = palette[v].green, out[3 * x + 2] = palette[v].red;
                }
            }
        }
        *width = static_cast<int32_t>(w);
        *height = static_cast<int32_t>(h);
    }
    KR_err_errors_drop_to(errors);
    return ok;
}

const bool kDecoderSet = (platform::metafile::compressed_dib_decoder_set(compressed_dib_decode), true);

}  // namespace

namespace {

using namespace win;

// GDI objects of one play, released in reverse order of their making.
struct play_objects {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HGDIOBJ old_bitmap = nullptr, old_brush = nullptr, old_pen = nullptr;
    HENHMETAFILE enhanced = nullptr;
    HMETAFILE standard = nullptr;
    ~play_objects() {
        if (enhanced) DeleteEnhMetaFile(enhanced);
        if (standard) DeleteMetaFile(standard);
        if (dc) {
            if (old_pen) SelectObject(dc, old_pen);
            if (old_brush) SelectObject(dc, old_brush);
            if (old_bitmap) SelectObject(dc, old_bitmap);
        }
        if (pen) DeleteObject(pen);
        if (brush) DeleteObject(brush);
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
    }
};

}  // namespace

int32_t WMF_play(IO_context* io, const WmfHeader& h, const PXDIB* info, const uint8_t* bytes, int64_t size) {
    const auto width = static_cast<int>(DIB_width_get(info)), height = static_cast<int>(DIB_height_get(info));
    const auto bits = static_cast<int>(DIB_bit_depth_get(info));
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    play_objects o;
    o.dc = CreateCompatibleDC(nullptr);
    std::vector<uint8_t> header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* bi = reinterpret_cast<BITMAPINFO*>(header.data());
    bi->bmiHeader = {40, width, height, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, 0, 0};
    if (bits <= 8) {
        const PXRGBQuad* p = DIB_palette_pointer_get(info);
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), 256);
        for (int64_t i = 0; p && i < n; ++i) bi->bmiColors[i] = RGBQUAD{p[i].blue, p[i].green, p[i].red, 0};
        bi->bmiHeader.biClrUsed = static_cast<DWORD>(n);
    }
    void* pixels = nullptr;
    o.bitmap = o.dc ? CreateDIBSection(o.dc, bi, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
    if (!o.bitmap || !pixels) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, width, height);
    o.old_bitmap = SelectObject(o.dc, o.bitmap);
    o.brush = CreateSolidBrush(background);
    o.pen = CreatePen(PS_SOLID, 1, background);
    o.old_brush = SelectObject(o.dc, o.brush);
    o.old_pen = SelectObject(o.dc, o.pen);
    Rectangle(o.dc, 0, 0, width, height);
    SelectObject(o.dc, GetStockObject(BLACK_PEN));

    const auto n = static_cast<UINT>(size);
    bool played = false;
    if (h.enhanced) {
        o.enhanced = SetEnhMetaFileBits(n, bytes);
        const RECT r{0, 0, width - 1, height - 1};
        played = o.enhanced && PlayEnhMetaFile(o.dc, o.enhanced, &r);
    } else {
        const METAFILEPICT pict{MM_ANISOTROPIC, 0, 0, nullptr};
        o.enhanced = SetWinMetaFileBits(n, bytes, o.dc, &pict);
        o.standard = SetMetaFileBitsEx(n, bytes);
        const RECT r{0, 0, width - 1, height - 1};
        played = o.enhanced && PlayEnhMetaFile(o.dc, o.enhanced, &r);
        if (!played && GetLastError() == ERROR_INVALID_DATA && o.standard &&
            PatBlt(o.dc, 0, 0, width, height, PATCOPY)) {
            // The picture's box in the file's units fills the bitmap; the file's own window
            // records refine it.
            SetMapMode(o.dc, MM_ANISOTROPIC);
            SetWindowOrgEx(o.dc, static_cast<int>(h.unit_left), static_cast<int>(h.unit_top), nullptr);
            SetWindowExtEx(o.dc, static_cast<int>(h.units_w), static_cast<int>(h.units_h), nullptr);
            SetViewportExtEx(o.dc, width, height, nullptr);
            played = PlayMetaFile(o.dc, o.standard);
            SetMapMode(o.dc, MM_TEXT);
        }
    }
    if (!played) return KR_FAIL(KR_E_INVALID_FILE_HEADER, FMT_WMF, GetLastError());
    // Records the player could not draw leave the picture short of them: one warning a kind (a
    // standard metafile's function number, an enhanced one's record type).
    for (const uint32_t kind : platform::metafile::undrawn_records())
        KR_WARN(KR_E_CANT_DECODE_NON_CRITICAL_DATA, kind, 0, "Metafile record not drawn");

    // Rows in memory order (the bottom row first), B, G, R turned into R, G, B.
    const int64_t stride = ((int64_t{width} * bits + 31) / 32) * 4;
    const int64_t row_size = IO_raster_size_get(info);
    std::vector<uint8_t> row(static_cast<size_t>(std::max(stride, row_size)), 0);
    const auto* base = static_cast<const uint8_t*>(pixels);
    for (int64_t i = 0; i < height; ++i) {
        // 4-bit rows go over one sample a byte, as the image keeps them; 1 and 8 bits as stored.
        if (bits == 4)
            raster_samples_unpack(1, 0, 4, width, base + i * stride, row.data(), row_size);
        else
            std::copy(base + i * stride, base + (i + 1) * stride, row.begin());
        if (bits == 24)
            for (int64_t x = 0; x < width; ++x)
                std::swap(row[static_cast<size_t>(3 * x)], row[static_cast<size_t>(3 * x + 2)]);
        if (IO_raster_set(io, row.data(), height - 1 - i, row_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}
