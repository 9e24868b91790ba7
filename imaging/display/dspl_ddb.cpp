#include "dspl_ddb.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dspl_draw.h"
#include "dspl_format.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "model/dib_exchange.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "platform/common/win_last_error.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

constexpr DWORD kErrorOutOfMemory = 14;

// Bytes of a bitmap of w x h at `bits` a pixel, rows padded to 32 bits; -1 past the maximum or for
// a side that is not positive.
int64_t bitmap_bytes(int64_t w, int64_t h, int64_t bits) {
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return -1;
    const int64_t bytes = dspl_pixel_bytes_get(w, h, bits);
    return bytes < 0 || bytes > kDsplMaxBitmapBytes ? -1 : bytes;
}

// A logical palette of the stage's entries for a draw of the group into the context, or null.
HPALETTE stage_palette(HIORRA image, int32_t group, HWND window, HDC dc, PXDsplGroup* record,
                       const PXDsplRect* placement) {
    PXDsplStageState state{};
    HPALETTE palette = nullptr;
    if (ORb_dspl_stage_prepare(image, group, window, dc, record, placement, &state) == 0 && state.palette_count > 0)
        palette = OS_palette_create(state.palette, state.palette_count);
    ORb_dspl_stage_release(&state);
    return palette;
}

bool depth_monochrome(HIORRA image, int32_t group) {
    if (ORb_bit_depth_get(image) != 1) return false;
    int32_t option6 = 0;
    iPX_display_option_get(image, 6, &option6);
    PXDsplGroup g;
    if (ORb_dspl_grp_get(image, group, &g) != 0) return false;
    return option6 != 0 && (g.antialias & 0xF1FF) == 0;
}

}  // namespace

int64_t OS_ddb_create_ex(HIORRA image, int32_t group, void* annotation, HDC dc, int64_t width, int64_t height,
                         HBITMAP* bitmap_out, HPALETTE* palette_out) {
    const bool monochrome = depth_monochrome(image, group);
    // The bitmap's size is checked before anything is made: the device holds it whole.
    if (bitmap_bytes(width, height, monochrome ? 1 : 32) < 0) {
        if (bitmap_out) *bitmap_out = nullptr;
        if (palette_out) *palette_out = nullptr;
        return KR_ERR_TEXT(-1000, width, height, "Global memory has been depleted");
    }
    HDC display = dc ? nullptr : CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC device = dc ? dc : display;
    HDC memory = CreateCompatibleDC(device);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    SetLastError(0);
    HBITMAP bitmap = monochrome ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(device, w, h);
    HGDIOBJ old = bitmap && memory ? SelectObject(memory, bitmap) : nullptr;
    HPALETTE palette = nullptr;
    int64_t result = 0;
    if (!old) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_ENOUGH_MEMORY || error == kErrorOutOfMemory) {
            result = KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
        } else {
            KR_ERR(-1013, error, 0);
            result = KR_ERR_TEXT(-1013, 0, 0, "Could not create a new DDB");
        }
    } else {
        PXDsplGroup record;
        const PXDsplRect area{0, 0, width, height};
        if (ORb_dspl_grp_get_for_device(image, group, nullptr, &area, memory, &record, 0, 0) == 0) {
            SelectClipRgn(memory, nullptr);
            PXDsplRect remembered{0, 0, 0, 0};
            iPX_dspl_layout_get(image, group, nullptr, &remembered, nullptr, nullptr, nullptr, nullptr, nullptr);
            iPX_dspl_layout_set(image, group, 0x02, nullptr, &record.device_rect, nullptr, 0, 0, 0, 0);
            PXDsplRect placement{0, 0, 0, 0};
            result = ORb_dspl_image_draw_driver(image, group, nullptr, memory, 1, &record, &placement, annotation);
            iPX_dspl_layout_set(image, group, 0x02, nullptr, &remembered, nullptr, 0, 0, 0, 0);
            record.antialias |= static_cast<int32_t>(kDsplDrawMark);
            palette = stage_palette(image, group, nullptr, memory, &record, &placement);
        }
        SelectObject(memory, old);
    }
    if (bitmap_out)
        *bitmap_out = bitmap;
    else
        OS_object_delete(bitmap);
    if (palette_out)
        *palette_out = palette;
    else
        OS_object_delete(palette);
    if (memory) DeleteDC(memory);
    if (display) DeleteDC(display);
    return result;
}

int64_t OS_ddb_create(HIORRA image, int32_t group, HDC dc, int64_t width, int64_t height, HBITMAP* bitmap,
                      HPALETTE* palette) {
    return OS_ddb_create_ex(image, group, nullptr, dc, width, height, bitmap, palette);
}

bool OS_ddb_draw(void*, HDC dc, HBITMAP bitmap, HPALETTE palette, int64_t x, int64_t y) {
    BITMAP info{};
    if (!bitmap || GetObjectA(bitmap, sizeof info, &info) == 0) return false;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return false;
    HPALETTE target_old = palette ? SelectPalette(dc, palette, 0) : nullptr;
    if (palette) RealizePalette(dc);
    HPALETTE memory_old = palette ? SelectPalette(memory, palette, 0) : nullptr;
    if (palette) RealizePalette(memory);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL copied =
        BitBlt(dc, static_cast<int>(x), static_cast<int>(y), info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    if (memory_old) SelectPalette(memory, memory_old, 0);
    DeleteDC(memory);
    if (target_old) SelectPalette(dc, target_old, 0);
    return copied != 0;
}

int32_t OS_ddb_import(HDC dc, HBITMAP bitmap, HPALETTE palette, HIORRA* image) {
    BITMAP info{};
    if (!bitmap || GetObjectA(bitmap, sizeof info, &info) == 0) return 0;
    const int64_t depth = int64_t{info.bmPlanes} * info.bmBitsPixel;
    const int64_t b = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : depth <= 24 ? 24 : 32;
    const int64_t colours = b <= 8 ? int64_t{1} << b : 0;
    const int64_t pixels = bitmap_bytes(info.bmWidth, info.bmHeight, b);
    if (pixels < 0) return KR_ERR_TEXT(-1000, info.bmWidth, info.bmHeight, "Global memory has been depleted");
    const int64_t head = 40 + colours * 4;
    // Zeroed, so that nothing uninitialised can reach an image even if the device reads short.
    std::vector<uint8_t> block;
    try {
        block.assign(static_cast<size_t>(head + pixels), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    auto* header = reinterpret_cast<BITMAPINFO*>(block.data());
    header->bmiHeader = BITMAPINFOHEADER{40, info.bmWidth, info.bmHeight, 1, static_cast<WORD>(b), 0, 0, 0, 0, 0, 0};
    HDC screen = dc ? nullptr : GetDC(nullptr);
    HDC device = dc ? dc : screen;
    HDC memory = CreateCompatibleDC(device);
    HPALETTE use = palette ? palette : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    HPALETTE old = memory ? SelectPalette(memory, use, 0) : nullptr;
    if (memory) RealizePalette(memory);
    const int read = memory ? GetDIBits(memory, bitmap, 0, static_cast<UINT>(info.bmHeight), block.data() + head,
                                        header, DIB_RGB_COLORS)
                            : 0;
    if (old) SelectPalette(memory, old, 0);
    if (memory) DeleteDC(memory);
    if (screen) ReleaseDC(nullptr, screen);
    if (read != info.bmHeight) return KR_ERR(-4910, read, info.bmHeight);
    header->bmiHeader.biClrUsed = 0;
    header->bmiHeader.biSizeImage = 0;
    int64_t size = head + pixels;
    if (b == 32) {
        // Each row keeps the first three bytes of every pixel, repacked with the 24-bit stride;
        // rows only shrink, so the move never overtakes what it has still to read.
        const int64_t from = dspl_row_stride_get(info.bmWidth, 32), to = dspl_row_stride_get(info.bmWidth, 24);
        uint8_t* p = block.data() + head;
        for (int64_t r = 0; r < info.bmHeight; ++r) {
            for (int64_t x = 0; x < info.bmWidth; ++x) std::memmove(p + r * to + x * 3, p + r * from + x * 4, 3);
            std::memset(p + r * to + info.bmWidth * 3, 0, static_cast<size_t>(to - info.bmWidth * 3));
        }
        header->bmiHeader.biBitCount = 24;
        size = head + to * info.bmHeight;
    }
    return iPX_image_DIB_import(block.data(), size, image);
}

int32_t OS_bitmap_dimensions_get(HBITMAP bitmap, int64_t* width, int64_t* height, int64_t* bits) {
    BITMAP info{};
    if (!bitmap || GetObjectA(bitmap, sizeof info, &info) == 0) return 0;
    if (width) *width = info.bmWidth;
    if (height) *height = info.bmHeight;
    if (bits) *bits = int64_t{info.bmPlanes} * info.bmBitsPixel;
    return 1;
}

HPALETTE OS_palette_create(const uint8_t* entries, int32_t count) {
    if (!entries || count <= 0 || count > 256) return nullptr;
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(count));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(count);
    for (int32_t i = 0; i < count; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{entries[4 * i + 2], entries[4 * i + 1], entries[4 * i], 0};
    return CreatePalette(lp);
}

void OS_object_delete(HGDIOBJ object) {
    if (object) DeleteObject(object);
}

int64_t OS_dspl_palette_realize(HIORRA image, int32_t group, HWND window, HDC dc, int32_t mode, int32_t* changed) {
    if (changed) *changed = 0;
    if (!window || !iPX_image_is_valid(image)) return 0;
    HDC taken = dc ? nullptr : GetDC(window);
    HDC device = dc ? dc : taken;
    int64_t result = 0;
    UINT n = 0;
    PXDsplGroup g;
    result = ORb_dspl_grp_get_for_device(image, group, window, nullptr, device, &g, 0, 0);
    const bool go = result == 0 && (g.palette_mode == 0 || g.palette_mode == 1) && (mode == 0 || mode == 1);
    if (go) {
        const auto realise = [&](HPALETTE palette) {
            HPALETTE old = SelectPalette(device, palette, mode == 1);
            n = RealizePalette(device);
            SelectPalette(device, old, 1);
            RealizePalette(device);
        };
        if (g.palette) {
            iPX_dspl_palette_set(image, group, static_cast<uint32_t>(mode), g.palette);
            realise(g.palette);
        } else {
            PXDsplRect P, P2, A, V, Vu;
            result = ORb_dspl_layout_resolve(image, group, window, device, &g, &P, &P2, &A, &V, &Vu);
            if (result == 0) {
                g.antialias |= static_cast<int32_t>(kDsplDrawMark);
                PXDsplStageState state{};
                result = ORb_dspl_stage_prepare(image, group, window, device, &g, &P, &state);
                if (result == 0 && state.palette_count > 0) {
                    iPX_dspl_palette_set(image, group, static_cast<uint32_t>(mode), nullptr);
                    HPALETTE palette = OS_palette_create(state.palette, state.palette_count);
                    if (palette) realise(palette);
                    OS_object_delete(palette);
                }
                result += ORb_dspl_stage_release(&state);
            }
        }
        InvalidateRect(window, nullptr, 0);
        if (changed) *changed = static_cast<int32_t>(n);
    }
    if (taken) ReleaseDC(window, taken);
    return result;
}

// ---- entries -----------------------------------------------------------------------------------

namespace {

int32_t ddb_entry(HIORRA image, int32_t group, void* annotation, HDC dc, int64_t width, int64_t height,
                  int32_t delete_image, HBITMAP* bitmap, HPALETTE* palette) {
    if (dspl_image_check(image, 3)) OS_ddb_create_ex(image, group, annotation, dc, width, height, bitmap, palette);
    if (delete_image && iPX_image_is_valid(image)) iPX_image_delete(image);
    return KR_error_check();
}

}  // namespace

int32_t iPX_dspl_DDB_create(HIORRA image, int32_t group, HDC dc, int64_t width, int64_t height, int32_t delete_image,
                            HBITMAP* bitmap, HPALETTE* palette) {
    return ddb_entry(image, group, nullptr, dc, width, height, delete_image, bitmap, palette);
}

int32_t iPX_dspl_artx_DDB_create(HIORRA image, int32_t group, void* annotation, HDC dc, int64_t width, int64_t height,
                                 int32_t delete_image, HBITMAP* bitmap, HPALETTE* palette) {
    return ddb_entry(image, group, annotation, dc, width, height, delete_image, bitmap, palette);
}

int32_t iPX_dspl_DDB_import(HDC dc, HBITMAP bitmap, HPALETTE palette, HIORRA* image) {
    if (bitmap && image) OS_ddb_import(dc, bitmap, palette, image);
    return KR_error_check();
}

int32_t iPX_dspl_DDB_draw(void* spare, HDC dc, HBITMAP bitmap, HPALETTE palette, int64_t x, int64_t y) {
    if (!OS_ddb_draw(spare, dc, bitmap, palette, x, y)) KR_ERR(-4910, 0, 0);
    return KR_error_check();
}

int32_t iPX_dspl_palette_create(HIORRA image, int32_t group, HWND window, HDC dc, HPALETTE* palette) {
    if (!palette) return KR_error_check();
    if (!dspl_image_check(image, 4)) return KR_error_check();
    *palette = nullptr;
    PXDsplGroup g;
    if (ORb_dspl_grp_get_for_device(image, group, window, nullptr, dc, &g, 0, 0) != 0) return KR_error_check();
    PXDsplRect P, P2, A, V, Vu;
    if (ORb_dspl_layout_resolve(image, group, window, dc, &g, &P, &P2, &A, &V, &Vu) != 0) return KR_error_check();
    *palette = stage_palette(image, group, window, dc, &g, &P);
    return KR_error_check();
}

int32_t iPX_dspl_palette_handle(HIORRA image, int32_t group, HWND window, HDC dc, int32_t mode, int32_t* changed) {
    OS_dspl_palette_realize(image, group, window, dc, mode, changed);
    return KR_error_check();
}
