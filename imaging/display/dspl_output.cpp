/*
 * Paints DIB tiles through GDI and answers the questions about devices, coordinate mapping and
 * scroll bars that drawing depends on. A painter builds a bitmap header for the wanted
 * orientation, takes the buffer's own pixels or an oriented copy in a mapped section, and blits
 * them to the off-screen context when there is one, otherwise to the device. Small scope objects
 * save the context, palette, bitmap and pixel copy and put them back in reverse order on exit, so
 * their order of declaration matters. OS_offscreen_begin creates the off-screen context and
 * OS_offscreen_end copies it to the device and frees it, so a successful begin needs its end.
 */
#include "dspl_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dspl_format.h"
#include "platform/fs/section.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/settings.h"

using namespace win;

// ---- sections --------------------------------------------------------------------------------

int32_t OS_section_map(uint64_t size, OS_section** section, void** view) {
    *section = nullptr;
    *view = nullptr;
    // Both outputs are null already at this point, so a caller sees null pointers after any
    // failure. On success the caller owns both and gives them back together through
    // OS_section_unmap.
    auto made = platform::fs::section::create(size);
    if (!made) return 0;
    auto mapped = made->map();
    if (!mapped) return 0;
    auto* s = new (std::nothrow) platform::fs::section(std::move(*made));
    if (!s) {
        // When the nothrow new yields null, the move constructor has not run, so made still owns
        // the section and can release the view.
        made->unmap(*mapped);
        return 0;
    }
    *section = s;
    *view = *mapped;
    return 1;
}

// The view is released while its section object still exists, and only then is the object deleted.
// A null section is accepted and does nothing.
int32_t OS_section_unmap(OS_section* section, void* view) {
    if (section) {
        section->unmap(view);
        delete section;
    }
    return 1;
}

// ---- oriented copies -------------------------------------------------------------------------

namespace {

// A view on a bottom-up pixel block that lets the callers count rows from the top. With 46 rows,
// row 0 begins at 45 * stride and row 45 at the start of the block. It does not own the memory.
struct pixel_rows {
    uint8_t* pixels;
    int64_t stride, rows;
    // Row r from the top of the picture: the rows are stored bottom-up.
    uint8_t* row(int64_t r) const { return pixels + (rows - 1 - r) * stride; }
};

// Returns one pixel as a number. At 1 bit the leftmost pixel is the highest bit: column 10 is in
// byte 1 at shift 7 - 2 = 5. At 4 bits the even column is the high half of the byte. Other depths
// are read as three bytes, the first in the low bits.
uint32_t pixel_get(const uint8_t* row, int64_t c, int bits) {
    switch (bits) {
        case 1: return (row[c >> 3] >> (7 - (c & 7))) & 1u;
        case 4: return (row[c >> 1] >> ((c & 1) ? 0 : 4)) & 0xFu;
        case 8: return row[c];
        default: return row[3 * c] | (uint32_t{row[3 * c + 1]} << 8) | (uint32_t{row[3 * c + 2]} << 16);
    }
}

// Into a zeroed row: only set bits are ORed in, so the padding bits stay zero.
void pixel_put(uint8_t* row, int64_t c, int bits, uint32_t v) {
    // The counterpart of pixel_get. The 1-bit and 4-bit cases can set bits but not clear them, so
    // writing the same pixel twice gives the OR of both values; ORb_dspl_mask_merge_1bit makes use
    // of that.
    switch (bits) {
        case 1: row[c >> 3] |= static_cast<uint8_t>(v << (7 - (c & 7))); break;
        case 4: row[c >> 1] |= static_cast<uint8_t>(v << ((c & 1) ? 0 : 4)); break;
        case 8: row[c] = static_cast<uint8_t>(v); break;
        default:
            row[3 * c] = static_cast<uint8_t>(v);
            row[3 * c + 1] = static_cast<uint8_t>(v >> 8);
            row[3 * c + 2] = static_cast<uint8_t>(v >> 16);
    }
}

// Orientations 5 to 8 turn the picture on its side, so width and height change places in the copy
// and in its header.
bool swaps_sides(int32_t orientation) { return orientation >= 5 && orientation <= 8; }

// Builds the picture as it looks at orientation code, in a new section. The returned pointer is
// the start of the mapped view, and the caller must hand it to OS_section_unmap with the section.
// Null means bad dimensions, a size over the limit, or no memory.
uint8_t* oriented_copy(const PXDsplBuffer* b, OS_section** section, int32_t code) {
    *section = nullptr;
    const int64_t W = b->width, H = b->rows;
    const int bits = b->bits_per_pixel;
    const bool swap = swaps_sides(code);
    // The stride has to be worked out again for the new width: a 70 x 46 buffer turned on its side
    // has rows of 46 pixels.
    const int64_t W2 = swap ? H : W, H2 = swap ? W : H;
    if (W <= 0 || H <= 0 || !b->pixels) return nullptr;
    const int64_t stride2 = dspl_row_stride_get(W2, bits);
    const int64_t size = dspl_pixel_bytes_get(W2, H2, bits);
    if (size <= 0 || size > kDsplMaxPixelBytes) return nullptr;
    void* view = nullptr;
    if (!OS_section_map(static_cast<uint64_t>(size), section, &view)) return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return static_cast<uint8_t*>(view);
    const pixel_rows src{b->pixels, dspl_row_stride_get(W, bits), H};
    const pixel_rows dst{static_cast<uint8_t*>(view), stride2, H2};
    // A vertical flip leaves each row unchanged, so whole rows are copied with their padding.
    // Width and depth are the same on both sides, and therefore so is the stride.
    if (code == 4) {
        for (int64_t r = 0; r < H2; ++r) std::memcpy(dst.row(r), src.row(H - 1 - r), static_cast<size_t>(stride2));
        return dst.pixels;
    }
    for (int64_t r = 0; r < H2; ++r) {
        uint8_t* out = dst.row(r);
        for (int64_t c = 0; c < W2; ++c) {
            int64_t sr = 0, sc = 0;
            // For each target pixel (r, c) this finds the source pixel (sr, sc). At code 6, a
            // quarter turn clockwise, target (0, 0) reads row H - 1, column 0: the bottom left
            // corner moves to the top left. In a picture 3 wide and 2 high that is source (1, 0),
            // and the last target pixel (2, 1) reads source (0, 2).
            switch (code) {
                case 2: sr = r, sc = W - 1 - c; break;
                case 3: sr = H - 1 - r, sc = W - 1 - c; break;
                case 5: sr = c, sc = r; break;
                case 6: sr = H - 1 - c, sc = r; break;
                case 7: sr = H - 1 - c, sc = W - 1 - r; break;
                default: sr = c, sc = W - 1 - r; break;  // 8
            }
            pixel_put(out, c, bits, pixel_get(src.row(sr), sc, bits));
        }
    }
    return dst.pixels;
}

}  // namespace

uint8_t* OS_buffer_mirror_copy(const PXDsplBuffer* b, OS_section** s) { return oriented_copy(b, s, 2); }
uint8_t* OS_buffer_rotate180_copy(const PXDsplBuffer* b, OS_section** s) { return oriented_copy(b, s, 3); }
uint8_t* OS_buffer_flip_copy(const PXDsplBuffer* b, OS_section** s) { return oriented_copy(b, s, 4); }
uint8_t* OS_buffer_transpose_copy(const PXDsplBuffer* b, OS_section** s) { return oriented_copy(b, s, 5); }
uint8_t* OS_buffer_rotate90_copy(const PXDsplBuffer* b, OS_section** s) { return oriented_copy(b, s, 6); }
uint8_t* OS_buffer_transverse_copy(const PXDsplBuffer* b, OS_section** s) { return oriented_copy(b, s, 7); }
uint8_t* OS_buffer_rotate270_copy(const PXDsplBuffer* b, OS_section** s) { return oriented_copy(b, s, 8); }

// Orientation 1 needs no copy and gets null, as does any value outside 1 to 8. The table starts at
// orientation 2, so 6 picks index 4, the rotation by 90 degrees. Entries must stay in orientation
// order.
dspl_oriented_copy_fn OS_buffer_oriented_copy_get(int32_t orientation) {
    static const dspl_oriented_copy_fn members[] = {
        OS_buffer_mirror_copy,   OS_buffer_rotate180_copy,  OS_buffer_flip_copy,      OS_buffer_transpose_copy,
        OS_buffer_rotate90_copy, OS_buffer_transverse_copy, OS_buffer_rotate270_copy,
    };
    return orientation >= 2 && orientation <= 8 ? members[orientation - 2] : nullptr;
}

// ---- painting --------------------------------------------------------------------------------

namespace {

// Laid out like a BITMAPINFO with room for the 256 colours of an 8-bit DIB. The colour table must
// directly follow the header, because info() passes the whole struct to GDI under that type.
struct bitmap_header {
    BITMAPINFOHEADER h;
    RGBQUAD colours[256];
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// The header of a buffer at an orientation: sides exchanged for 5 to 8, the buffer's palette first
// in the colour table. Null when it cannot be allocated (the caller records -1000).
bitmap_header* header_make(PXDsplBuffer* b, int32_t orientation) {
    // The zeroed block leaves biClrUsed at 0, which tells GDI that the table has the full 2^bits
    // colours; entries that the buffer lacks stay black. The caller frees the header with
    // std::free.
    auto* hdr = static_cast<bitmap_header*>(std::calloc(1, sizeof(bitmap_header)));
    if (!hdr) return nullptr;
    const bool swap = swaps_sides(orientation);
    hdr->h.biSize = sizeof(BITMAPINFOHEADER);
    hdr->h.biWidth = swap ? b->rows : b->width;
    // The height is positive, which declares the rows bottom-up, the same order that pixel_rows
    // uses.
    hdr->h.biHeight = swap ? b->width : b->rows;
    hdr->h.biPlanes = 1;
    hdr->h.biBitCount = b->bits_per_pixel;
    hdr->h.biCompression = BI_RGB;
    if (b->bits_per_pixel <= 8) {
        // Limits the copy to what the depth can address: a 1-bit buffer that lists 256 entries
        // gives 2, which is 8 bytes.
        const int64_t entries = std::min<int64_t>(b->palette_entries, int64_t{1} << b->bits_per_pixel);
        if (entries > 0) std::memcpy(hdr->colours, ORb_dspl_buffer_palette_get(b), static_cast<size_t>(4 * entries));
    }
    return hdr;
}

// The pixels a painter reads: the buffer's own, or an oriented copy that the painter releases.
struct oriented_pixels {
    // When copy is null, pixels belongs to the buffer and the destructor leaves it alone.
    uint8_t* pixels = nullptr;
    OS_section* copy = nullptr;
    ~oriented_pixels() {
        if (copy) OS_section_unmap(copy, pixels);
    }
    // false when a copy was wanted and could not be made.
    bool take(PXDsplBuffer* b, int32_t orientation) {
        if (orientation == 1) {
            pixels = b->pixels;
            return pixels != nullptr;
        }
        // An orientation without a copy function leaves pixels null, which is reported in the same
        // way as a failed copy.
        dspl_oriented_copy_fn member = OS_buffer_oriented_copy_get(orientation);
        pixels = member ? member(b, &copy) : nullptr;
        return pixels != nullptr;
    }
};

// The buffer's entries are blue, green, red and a fourth byte, while PALETTEENTRY starts with red,
// hence the changed order. Returns null for an empty palette; otherwise the caller deletes the
// result.
HPALETTE palette_from_buffer(PXDsplBuffer* b) {
    const int32_t count = std::clamp(b->palette_entries, 0, 256);
    if (count == 0) return nullptr;
    struct {
        WORD version, entries;
        PALETTEENTRY e[256];
    } lp{};
    // The local struct has the layout of a LOGPALETTE with 256 entries, and 0x300 is the version
    // number GDI requires there.
    lp.version = 0x300;
    lp.entries = static_cast<WORD>(count);
    const uint8_t* p = ORb_dspl_buffer_palette_get(b);
    for (int32_t i = 0; i < count; ++i) lp.e[i] = PALETTEENTRY{p[4 * i + 2], p[4 * i + 1], p[4 * i], 0};
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
}

// The palette of one painting: selected on the device (and the off-screen context), then the
// previous ones back and a palette made for the call deleted.
class palette_use {
public:
    // Mode 2 leaves the palettes alone. Mode 1 selects the palette as a background palette, and
    // other modes let it take the foreground. A given palette wins over one made from the buffer,
    // and only the made one is kept in made_ for deletion.
    palette_use(HDC dc, HDC offscreen, int32_t mode, HPALETTE given, PXDsplBuffer* b) : dc_(dc), off_(offscreen) {
        if (mode == 2) return;
        HPALETTE p = given;
        if (!p) p = made_ = palette_from_buffer(b);
        if (!p) return;
        old_dc_ = SelectPalette(dc_, p, mode == 1);
        RealizePalette(dc_);
        if (off_) {
            old_off_ = SelectPalette(off_, p, mode == 1);
            RealizePalette(off_);
        }
        active_ = true;
    }
    // The previous palettes go back first, because a palette must not be deleted while it is
    // selected into a context.
    ~palette_use() {
        if (active_) {
            SelectPalette(dc_, old_dc_, 1);
            RealizePalette(dc_);
            if (off_) {
                SelectPalette(off_, old_off_, 1);
                RealizePalette(off_);
            }
        }
        if (made_) DeleteObject(made_);
    }

private:
    HDC dc_, off_;
    HPALETTE made_ = nullptr, old_dc_ = nullptr, old_off_ = nullptr;
    bool active_ = false;
};

// SaveDC and plain device units for the painting; RestoreDC on every exit.
class device_units {
public:
    // The state is saved in the initialiser, before the mode and origins change, so RestoreDC
    // brings back the caller's own mapping. With MM_TEXT and zero origins, one unit is one device
    // pixel counted from the top left corner.
    explicit device_units(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {
        SetMapMode(dc, MM_TEXT);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        SetWindowOrgEx(dc, 0, 0, nullptr);
    }
    ~device_units() { RestoreDC(dc_, saved_); }

private:
    HDC dc_;
    int saved_;
};

// A DIB section over pixels, selected into a memory context compatible with target.
class dib_source {
public:
    dib_source(HDC target, const bitmap_header* hdr, uint8_t* pixels) {
        void* bits = nullptr;
        dib_ = CreateDIBSection(target, hdr->info(), DIB_RGB_COLORS, &bits, pixels, 0);
        mem_ = CreateCompatibleDC(target);
        // When no memory context can be made for the target, the screen serves as the model. That
        // screen context is held until the destructor releases it.
        if (!mem_) {
            screen_ = GetDC(nullptr);
            mem_ = CreateCompatibleDC(screen_);
        }
        if (mem_ && dib_) old_ = SelectObject(mem_, dib_);
    }
    // The old bitmap is selected back before the section is deleted, since GDI does not delete a
    // bitmap that is still selected.
    ~dib_source() {
        if (mem_ && old_) SelectObject(mem_, old_);
        if (dib_) DeleteObject(dib_);
        if (mem_) DeleteDC(mem_);
        if (screen_) ReleaseDC(nullptr, screen_);
    }
    // Null when the bitmap or the memory context could not be made, so callers have one thing to
    // check.
    HDC dc() const { return dib_ ? mem_ : nullptr; }

private:
    HBITMAP dib_ = nullptr;
    HDC mem_ = nullptr, screen_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// Limits a 64-bit coordinate to the int range that GDI takes. 3,000,000,000 becomes 2,147,483,647,
// where a plain cast would turn it negative and put it on the other side of the window.
int c32(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The colour triples are stored blue first, while RGB() wants red first.
COLORREF colour_of(const uint8_t bgr[3]) { return RGB(bgr[2], bgr[1], bgr[0]); }

}  // namespace

// ORs the overlay's set bits into the mask with the overlay's top left pixel at (x, y); mask bits
// already set stay set. Both bitmaps are 1-bit and bottom-up, and a null pointer makes the call do
// nothing.
void ORb_dspl_mask_merge_1bit(uint8_t* mask, int64_t mw, int64_t mh, const uint8_t* overlay, int64_t ow, int64_t oh,
                              int64_t x, int64_t y) {
    if (!mask || !overlay) return;
    const pixel_rows m{mask, dspl_row_stride_get(mw, 1), mh};
    const pixel_rows o{const_cast<uint8_t*>(overlay), dspl_row_stride_get(ow, 1), oh};
    // The loop bounds cut the overlay to the mask. With y = -3 the first row used is overlay row
    // 3, which lands on mask row 0, so no access falls outside the mask.
    for (int64_t r = std::max<int64_t>(0, -y); r < oh && r + y < mh; ++r) {
        for (int64_t c = std::max<int64_t>(0, -x); c < ow && c + x < mw; ++c) {
            if (pixel_get(o.row(r), c, 1)) pixel_put(m.row(r + y), c + x, 1, 1);
        }
    }
}

// Draws one buffer at x, y in device pixels, scaled to width and height when stretch is set and
// pixel for pixel otherwise. Returns 0 or the recorded error; an orientation outside 1 to 8 draws
// nothing and returns 0.
int64_t OS_dspl_buffer_paint(PXDsplGroup*, HWND, HDC dc, HDC offscreen, int64_t x, int64_t y, int64_t width,
                             int64_t height, PXDsplBuffer* buffer, int32_t orientation, int32_t palette_mode,
                             HPALETTE palette, int32_t stretch, uint32_t rop) {
    HDC target = offscreen ? offscreen : dc;
    device_units units(dc);
    bitmap_header* hdr = header_make(buffer, orientation);
    if (!hdr) return KR_ERR(-1000, 0, 0);
    int64_t result = 0;
    if (orientation >= 1 && orientation <= 8) {
        // Declared before the palette and the DIB source, so it is destroyed after them and an
        // oriented copy stays mapped while they still use it.
        oriented_pixels px;
        if (!px.take(buffer, orientation)) {
            // Painting nothing and answering success would hide the lost tile.
            result = KR_ERR(-1000, 0, 0);
        } else {
            palette_use pal(dc, offscreen, palette_mode, palette, buffer);
            if (stretch) {
                SetStretchBltMode(target, HALFTONE);
                // The source size comes from the header, whose sides are already exchanged for
                // orientations 5 to 8, so it matches the copied pixels.
                StretchDIBits(target, c32(x), c32(y), c32(width), c32(height), 0, 0, hdr->h.biWidth, hdr->h.biHeight,
                              px.pixels, hdr->info(), DIB_RGB_COLORS, rop);
            } else {
                dib_source src(target, hdr, px.pixels);
                if (!src.dc() || !BitBlt(target, c32(x), c32(y), c32(width), c32(height), src.dc(), 0, 0, rop))
                    result = KR_ERR(-1000, 0, 0);
            }
        }
    }
    std::free(hdr);
    return result;
}

int64_t OS_dspl_buffer_paint_masked(PXDsplGroup* group, HWND, HDC dc, HDC offscreen, int64_t x, int64_t y,
                                    int64_t width, int64_t height, PXDsplBuffer* colour, PXDsplBuffer* mask,
                                    PXDsplBuffer* overlay, const PXDsplRect* overlay_rect, int32_t orient_overlay,
                                    int32_t orientation, int32_t palette_mode, HPALETTE palette,
                                    int32_t background_flags, HBITMAP pattern, const uint8_t background[3],
                                    const uint8_t foreground[3], int32_t print) {
    const bool printer = OS_dc_is_printer(dc);
    HDC T = offscreen ? offscreen : dc;
    device_units units(dc);
    bitmap_header* ih = header_make(colour, orientation);
    bitmap_header* mh = header_make(mask, orientation);
    // std::free accepts null, so both can be freed whichever of the two allocations failed.
    if (!ih || !mh) {
        std::free(ih);
        std::free(mh);
        return KR_ERR(-1000, 0, 0);
    }
    // The mask is always described to GDI as 1-bit, whatever depth its buffer names.
    mh->h.biBitCount = 1;
    int64_t result = 0;
    if (orientation < 1 || orientation > 8) {
        std::free(ih);
        std::free(mh);
        return 0;
    }
    oriented_pixels image_px, mask_px, overlay_px;
    const bool have_image = image_px.take(colour, orientation);
    const bool have_mask = mask_px.take(mask, orientation);
    if (!have_image || !have_mask) result = KR_ERR(-1000, 0, 0);
    bitmap_header* oh = nullptr;
    // In print mode the overlay keeps a header of its own and is stretched into the mask further
    // down. Otherwise its bits are merged straight into the mask pixels, before the mask becomes a
    // bitmap.
    if (overlay && overlay_rect && have_mask) {
        const int32_t overlay_orientation = orient_overlay ? orientation : 1;
        if (print) {
            oh = header_make(overlay, overlay_orientation);
            if (!oh) {
                result = KR_ERR(-1000, 0, 0);
            } else if (!overlay_px.take(overlay, overlay_orientation)) {
                std::free(oh);
                oh = nullptr;
            }
        } else if (overlay_px.take(overlay, overlay_orientation)) {
            // The merge needs the size of the pixels as they lie in memory, so the overlay's sides
            // are exchanged when its copy was turned.
            const bool swap = swaps_sides(overlay_orientation);
            ORb_dspl_mask_merge_1bit(mask_px.pixels, mh->h.biWidth, mh->h.biHeight, overlay_px.pixels,
                                     swap ? overlay->rows : overlay->width, swap ? overlay->width : overlay->rows,
                                     overlay_rect->x, overlay_rect->y);
        }
    }
    if (have_image && have_mask) {
        const int w = c32(width), h = c32(height), X = c32(x), Y = c32(y);
        palette_use pal(dc, nullptr, palette_mode, palette, colour);
        HDC A = CreateCompatibleDC(T), M = CreateCompatibleDC(T), I = CreateCompatibleDC(T), B = CreateCompatibleDC(T);
        // Made compatible with T and not with M, because a new memory context holds a 1 x 1
        // monochrome bitmap and would yield a monochrome result.
        HBITMAP mbits = CreateCompatibleBitmap(T, w, h);
        HGDIOBJ m_old = SelectObject(M, mbits);
        HBITMAP a_bits = nullptr;
        HGDIOBJ a_old = nullptr;
        if (!print) {
            void* bits = nullptr;
            a_bits = CreateDIBSection(T, mh->info(), DIB_RGB_COLORS, &bits, mask_px.pixels, 0);
            a_old = SelectObject(A, a_bits);
            BitBlt(M, 0, 0, w, h, A, 0, 0, SRCCOPY);
        } else {
            StretchDIBits(M, 0, 0, w, h, 0, 0, mh->h.biWidth, mh->h.biHeight, mask_px.pixels, mh->info(),
                          DIB_RGB_COLORS, SRCCOPY);
            if (oh) {
                const int ow = c32(overlay_rect->width), ohh = c32(overlay_rect->height);
                HBITMAP ob = CreateCompatibleBitmap(T, ow, ohh);
                HGDIOBJ o_old = SelectObject(A, ob);
                StretchDIBits(A, 0, 0, ow, ohh, 0, 0, oh->h.biWidth, oh->h.biHeight, overlay_px.pixels, oh->info(),
                              DIB_RGB_COLORS, SRCCOPY);
                // SRCPAINT ORs the overlay into the mask. M begins at the tile's corner, so the
                // tile's origin is taken off: an overlay at 130 on a tile at 100 goes to column
                // 30.
                BitBlt(M, c32(overlay_rect->x - x), c32(overlay_rect->y - y), ow, ohh, A, 0, 0, SRCPAINT);
                SelectObject(A, o_old);
                DeleteObject(ob);
            }
            a_bits = CreateCompatibleBitmap(T, w, h);
            a_old = SelectObject(A, a_bits);
            // A receives a copy of the finished mask, because M is inverted later with A as the
            // source.
            BitBlt(A, 0, 0, w, h, M, 0, 0, SRCCOPY);
        }
        HBITMAP b_bits = CreateCompatibleBitmap(T, w, h);
        HGDIOBJ b_old = SelectObject(B, b_bits);
        const bool fill = (background_flags & 0x01) != 0;
        const PXDsplRect here{x, y, width, height};
        if (fill && pattern && !printer) {
            OS_rect_background_fill(nullptr, T, group, &here, pattern, foreground, background);
            // B takes over what the target shows now, including a pattern just filled in, so the
            // background can be combined away from the visible surface.
            BitBlt(B, 0, 0, w, h, T, X, Y, SRCCOPY);
        } else if (!printer) {
            BitBlt(B, 0, 0, w, h, T, X, Y, SRCCOPY);
        } else {
            // A printer's surface is not copied into B. It is blackened where the mask is black,
            // so that the last blit can OR the result onto it.
            BitBlt(T, X, Y, w, h, M, 0, 0, SRCAND);
        }
        // The solid fill is drawn into B itself, so its rectangle starts at 0, 0 and not at the
        // tile's position. On a printer this path also replaces the pattern.
        if (fill && (!pattern || printer)) {
            const PXDsplRect all{0, 0, width, height};
            OS_rect_background_fill(nullptr, B, group, &all, nullptr, foreground, background);
        }
        // From here the mask splits the picture. Where it is FF, background 30 stays 30; M becomes
        // NOT (FF OR FF) = 00, image C0 becomes 00, and the OR gives 30. Where it is 00, the
        // background becomes 00, M becomes FF, and the image's C0 comes through. B must be masked
        // before M is inverted.
        BitBlt(B, 0, 0, w, h, M, 0, 0, SRCAND);
        BitBlt(M, 0, 0, w, h, A, 0, 0, NOTSRCERASE);
        // Each bitmap is replaced by the context's old one before it is deleted; the same order
        // holds for the other three contexts at the end.
        SelectObject(A, a_old);
        DeleteObject(a_bits);
        HBITMAP i_bits = CreateCompatibleBitmap(T, w, h);
        HGDIOBJ i_old = SelectObject(I, i_bits);
        if (print) {
            StretchDIBits(I, 0, 0, w, h, 0, 0, ih->h.biWidth, ih->h.biHeight, image_px.pixels, ih->info(),
                          DIB_RGB_COLORS, SRCCOPY);
        } else {
            dib_source src(T, ih, image_px.pixels);
            if (src.dc()) BitBlt(I, 0, 0, w, h, src.dc(), 0, 0, SRCCOPY);
        }
        BitBlt(I, 0, 0, w, h, M, 0, 0, SRCAND);
        BitBlt(B, 0, 0, w, h, I, 0, 0, SRCPAINT);
        // A printer ORs the result onto the surface that was masked above, while other devices
        // simply take the finished picture.
        BitBlt(T, X, Y, w, h, B, 0, 0, printer ? SRCPAINT : SRCCOPY);
        SelectObject(I, i_old);
        SelectObject(B, b_old);
        SelectObject(M, m_old);
        DeleteObject(i_bits);
        DeleteObject(b_bits);
        DeleteObject(mbits);
        DeleteDC(I);
        DeleteDC(B);
        DeleteDC(M);
        DeleteDC(A);
    }
    std::free(ih);
    std::free(mh);
    std::free(oh);
    return result;
}

// Fills rect with the pattern if there is one, otherwise with the solid background colour. The
// text and background colours are set before FillRect because GDI paints a monochrome pattern
// brush with them. Both are put back afterwards, and the pattern bitmap stays with the caller.
int64_t OS_rect_background_fill(void*, HDC dc, PXDsplGroup*, const PXDsplRect* rect, HBITMAP pattern,
                                const uint8_t foreground[3], const uint8_t background[3]) {
    device_units units(dc);
    HBRUSH brush = pattern ? CreatePatternBrush(pattern) : CreateSolidBrush(colour_of(background));
    const COLORREF old_text = SetTextColor(dc, colour_of(foreground));
    const COLORREF old_back = SetBkColor(dc, colour_of(background));
    // FillRect leaves out the right and bottom edges, so x + width fills exactly width pixels. The
    // sum is made in 64 bits and then limited.
    const RECT r{c32(rect->x), c32(rect->y), c32(rect->x + rect->width), c32(rect->y + rect->height)};
    FillRect(dc, &r, brush);
    SetTextColor(dc, old_text);
    SetBkColor(dc, old_back);
    DeleteObject(brush);
    return 0;
}

// ---- off-screen drawing ----------------------------------------------------------------------

namespace {

// Each side that is not set to a positive size falls back to the device's own resolution,
// independently of the other.
void offscreen_size(HDC dc, int* w, int* h) {
    int64_t ow = 0, oh = 0;
    ORb_offscreen_draw_dimensions_get(&ow, &oh);
    *w = ow > 0 ? c32(ow) : GetDeviceCaps(dc, HORZRES);
    *h = oh > 0 ? c32(oh) : GetDeviceCaps(dc, VERTRES);
}

}  // namespace

// Returns null, with no memory context, when off-screen drawing is off, cannot be queried, or the
// device is a printer. A caller then paints straight to dc. Otherwise the record belongs to the
// caller until OS_offscreen_end.
PXDsplOffscreen* OS_offscreen_begin(PXDsplGroup* group, HWND, HDC dc, HDC* memory) {
    *memory = nullptr;
    int32_t on = 0;
    if (ORb_offscreen_draw_get(&on) != 0 || !on || OS_dc_is_printer(dc)) return nullptr;
    int w, h;
    offscreen_size(dc, &w, &h);
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* rec = static_cast<PXDsplOffscreen*>(KR_MEMM_ALLOC(tag, sizeof(PXDsplOffscreen)));
    if (!rec) return nullptr;
    // The tag is kept in the record because the release has to name the tag used for the
    // allocation.
    rec->memory_tag = tag;
    rec->dc = CreateCompatibleDC(dc);
    // Created from dc, since the new memory context would give a monochrome bitmap.
    rec->bitmap = CreateCompatibleBitmap(dc, w, h);
    // The bitmap replaced here is remembered, so that OS_offscreen_end can select it back before
    // deleting ours.
    rec->replaced = SelectObject(rec->dc, rec->bitmap);
    // With one of these transparency bits set, the current picture is copied in first, so parts
    // that are not painted over keep showing what was there.
    if (group && (group->transparency & 0x11)) BitBlt(rec->dc, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    *memory = rec->dc;
    return rec;
}

// Copies the finished picture to dc and releases everything made by OS_offscreen_begin. The size
// is worked out again and not stored, so the off-screen dimensions must not change in between. A
// null record or context is ignored.
void OS_offscreen_end(HDC memory, PXDsplOffscreen* rec, PXDsplGroup*, HWND, HDC dc) {
    if (!rec || !memory) return;
    int w, h;
    offscreen_size(dc, &w, &h);
    BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, rec->replaced);
    DeleteObject(rec->bitmap);
    DeleteDC(memory);
    KR_MEMM_FREE(rec->memory_tag, rec);
}

void OS_draw_done(PXDsplGroup*, HWND, HDC) {}

// ---- device queries --------------------------------------------------------------------------

bool OS_device_is_printer(HDC dc) { return dc && GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER; }
bool OS_dc_is_printer(HDC dc) { return OS_device_is_printer(dc); }

// A byte budget per band: with rows of 1000 bytes, OS_band_rows_get makes 65 rows a band for a
// printer and 262 for other devices.
int64_t OS_band_budget_get(HDC dc) { return OS_device_is_printer(dc) ? 65536 : 262144; }

// Turns a byte budget into rows per band, between 1 and rows. A negative budget means no limit and
// gives all rows at once, as does a row size that is not positive.
int64_t OS_band_rows_get(int64_t budget, int64_t row_bytes, int64_t rows) {
    if (rows <= 0) return 0;
    if (budget < 0 || row_bytes <= 0) return rows;
    // A budget below one row still draws, a row a tile, rather than dividing by zero rows.
    return std::clamp<int64_t>(budget / row_bytes, 1, rows);
}

int32_t OS_device_bits_per_pixel_get(HWND, HDC dc) {
    // A printer is treated as 24-bit whatever depth its driver reports.
    if (OS_device_is_printer(dc)) return 24;
    if (dc) {
        const int bpp = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
        if (bpp != 0) return bpp;
    }
    // Reached without a context or when the device reports zero; the screen's depth is then used.
    HDC screen = GetDC(nullptr);
    const int bpp = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return bpp;
}

// Gives the drawing area of the window, or of the whole device when there is no window. With
// neither, out is left untouched. With adjust set, the area is the one that will remain once the
// bars in wanted are shown, where bit 1 is horizontal and bit 2 vertical.
void OS_window_client_rect_get(HWND window, HDC dc, int32_t adjust, int32_t wanted, PXDsplRect* out) {
    if (window) {
        RECT r{0, 0, 0, 0};
        GetClientRect(window, &r);
        *out = PXDsplRect{r.left, r.top, int64_t{r.right} + 1, int64_t{r.bottom} + 1};
    } else if (dc) {
        *out = PXDsplRect{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    } else {
        return;
    }
    if (!adjust) return;
    const auto style = window ? static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)) : DWORD{0};
    const int cy = GetSystemMetrics(SM_CYHSCROLL), cx = GetSystemMetrics(SM_CXVSCROLL);
    // Only a difference between present and wanted bars changes the size. A horizontal bar still
    // to appear takes its height off, and one about to go gives it back; the vertical bar does the
    // same with the width.
    if (!(style & WS_HSCROLL) && (wanted & 1)) out->height -= cy;
    if ((style & WS_HSCROLL) && !(wanted & 1)) out->height += cy;
    if (!(style & WS_VSCROLL) && (wanted & 2)) out->width -= cx;
    if ((style & WS_VSCROLL) && !(wanted & 2)) out->width += cx;
}

// Converts x, y pairs in place from the context's logical units to device pixels. The mapping is
// linear, so GDI converts just two reference points, 0 and b, and the values are interpolated
// between them in wide integers.
void OS_points_to_device(HDC dc, int64_t* points, int32_t count) {
    if (!points || count <= 0) return;
    int64_t b = 5000;
    for (int i = 0; i < std::min(count, 2) * 2; ++i) {
        // A coordinate beyond the 16-bit range among the first two points selects the larger
        // reference distance, which keeps more of the scale's precision over long distances.
        if (points[i] > 32767 || points[i] < -32767) b = 327680000;
    }
    POINT ref[2] = {{0, 0}, {static_cast<LONG>(b), static_cast<LONG>(b)}};
    LPtoDP(dc, ref, 2);
    // x0 + x (x1 - x0) / b, truncated toward zero and cut to 32 bits; the products are taken in 128
    // bits so that a far-off coordinate cannot overflow them.
    const auto convert = [b](int64_t v, int64_t v0, int64_t v1) {
        // With b = 5000 and the references mapped to 10 and 5010, v = 7 gives (-5000 * 7 - 10 *
        // 5000) / -5000 = 17.
        const __int128 q = (static_cast<__int128>(v0 - v1) * v - static_cast<__int128>(v0) * b) / -b;
        return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q))));
    };
    for (int32_t i = 0; i < count; ++i) {
        points[2 * i] = convert(points[2 * i], ref[0].x, ref[1].x);
        points[2 * i + 1] = convert(points[2 * i + 1], ref[0].y, ref[1].y);
    }
}

namespace {

// The given device context, or one of the window's that goes back when the use ends.
class context_of {
public:
    context_of(HWND window, HDC dc) : window_(window), dc_(dc) {
        // Only a context fetched here is stored in taken_, so the destructor does not release one
        // that the caller passed in.
        if (!dc_) dc_ = taken_ = GetDC(window);
    }
    ~context_of() {
        if (taken_) ReleaseDC(window_, taken_);
    }
    // A copy would release the same window context twice.
    context_of(const context_of&) = delete;
    context_of& operator=(const context_of&) = delete;
    HDC dc() const { return dc_; }

private:
    HWND window_;
    HDC dc_, taken_ = nullptr;
};

}  // namespace

// Reads the mapping mode and both mappings; an output passed as null is skipped. Without a usable
// context the outputs keep their values.
void OS_dc_mapping_get(HWND window, HDC dc, uint32_t* map_mode, PXDsplMapping* viewport,
                       PXDsplMapping* window_mapping) {
    const context_of c(window, dc);
    if (!c.dc()) return;
    if (map_mode) *map_mode = static_cast<uint32_t>(GetMapMode(c.dc()));
    POINT origin{0, 0};
    SIZE extent{0, 0};
    if (viewport) {
        GetViewportOrgEx(c.dc(), &origin);
        GetViewportExtEx(c.dc(), &extent);
        *viewport = PXDsplMapping{origin.x, origin.y, extent.cx, extent.cy};
    }
    if (window_mapping) {
        GetWindowOrgEx(c.dc(), &origin);
        GetWindowExtEx(c.dc(), &extent);
        *window_mapping = PXDsplMapping{origin.x, origin.y, extent.cx, extent.cy};
    }
}

void OS_points_to_device_mapped(HWND window, HDC dc, uint32_t map_mode, const PXDsplMapping* viewport,
                                const PXDsplMapping* window_mapping, int64_t* points, int32_t count) {
    if (!points || count <= 0) return;
    const context_of c(window, dc);
    if (!c.dc()) return;
    // The state is saved before the caller's mapping is applied and restored after the conversion,
    // so the context comes back as it was.
    const int saved = SaveDC(c.dc());
    SetMapMode(c.dc(), static_cast<int>(map_mode));
    // The extents count only in the scalable modes, which SetMapMode has chosen by now.
    if (window_mapping) {
        // The window extent has to be set before the viewport extent, because in MM_ISOTROPIC GDI
        // adjusts the viewport to the window's proportions.
        SetWindowOrgEx(c.dc(), c32(window_mapping->origin_x), c32(window_mapping->origin_y), nullptr);
        SetWindowExtEx(c.dc(), c32(window_mapping->extent_x), c32(window_mapping->extent_y), nullptr);
    }
    if (viewport) {
        SetViewportOrgEx(c.dc(), c32(viewport->origin_x), c32(viewport->origin_y), nullptr);
        SetViewportExtEx(c.dc(), c32(viewport->extent_x), c32(viewport->extent_y), nullptr);
    }
    OS_points_to_device(c.dc(), points, count);
    RestoreDC(c.dc(), saved);
}

// The result is in device pixels. Without a context it is an empty rectangle. If GDI cannot tell,
// the group's stored clip rectangle is used, and without a group out is left as it was.
void OS_clip_box_get(PXDsplGroup* group, void*, HDC dc, PXDsplRect* out) {
    if (!dc) {
        *out = PXDsplRect{0, 0, 0, 0};
        return;
    }
    RECT r;
    if (GetClipBox(dc, &r) == ERROR) {
        if (group) *out = group->clip_rect;
        return;
    }
    // The two corners are converted as points. A mapping whose y axis points up can swap them, so
    // the smaller value becomes the origin and the size is an absolute difference.
    int64_t p[4] = {r.left, r.top, r.right, r.bottom};
    OS_points_to_device(dc, p, 2);
    *out = PXDsplRect{std::min(p[0], p[2]), std::min(p[1], p[3]), std::abs(p[2] - p[0]) + 1, std::abs(p[3] - p[1]) + 1};
}

// ---- windows and scroll bars -----------------------------------------------------------------

void OS_window_rect_invalidate(HWND window, void*, const PXDsplRect* rect) {
    // Without a rectangle the whole client area is invalidated. The final 0 asks for no background
    // erase before the repaint, which avoids flicker.
    if (!rect) {
        InvalidateRect(window, nullptr, 0);
        return;
    }
    const RECT r{c32(rect->x), c32(rect->y), c32(rect->x + rect->width), c32(rect->y + rect->height)};
    InvalidateRect(window, &r, 0);
}

// UpdateWindow has the pending paint handled before it returns, rather than when the queue runs
// empty.
int32_t OS_window_update(HWND window) { return UpdateWindow(window); }
// GetDC(nullptr) would return a context for the whole screen, so a null window is answered with
// null here.
HDC OS_window_dc_get(HWND window) { return window ? GetDC(window) : nullptr; }
int32_t OS_window_dc_release(HWND window, HDC dc) { return window && dc ? ReleaseDC(window, dc) : 0; }

int32_t OS_print_page_next(HDC printer) {
    if (EndPage(printer) < 0) return static_cast<int32_t>(KR_ERR(-1, 0, 0));
    if (StartPage(printer) < 0) return static_cast<int32_t>(KR_ERR(-1, 0, 0));
    return 0;
}

// Returns the bars the window has now, in the same bits that OS_window_client_rect_get takes as
// wanted: 1 horizontal, 2 vertical, 3 both.
int32_t OS_window_scroll_bars_get(HWND window, void*) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    return ((style & WS_HSCROLL) ? 1 : 0) | ((style & WS_VSCROLL) ? 2 : 0);
}

namespace {

// The library's bar codes: 0 the window as a control, 1 horizontal, 2 vertical.
int bar_of(int32_t code) { return code == 0 ? SB_CTL : code == 1 ? SB_HORZ : code == 2 ? SB_VERT : -1; }

}  // namespace

int32_t OS_scroll_bar_show(HWND window, int32_t bar, int32_t show) {
    // An unknown code becomes -1 and the call does nothing but still returns 0; the two scroll
    // info functions do the same.
    const int b = bar_of(bar);
    if (b >= 0) ShowScrollBar(window, b, show);
    return 0;
}

int32_t OS_scroll_info_get(HWND window, int32_t bar, PXDsplScroll* scroll) {
    const int b = bar_of(bar);
    if (b < 0) return 0;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(window, b, &si);
    PXDsplScrollAxis& a = bar == 2 ? scroll->vertical : scroll->horizontal;
    a.minimum = si.nMin;
    // Windows counts the page as part of the range, while the library's maximum is the last
    // position that can be reached. With nMax 119 and a page of 20 this gives 119 - 20 + 1 = 100.
    a.maximum = si.nPage != 0 ? int64_t{si.nMax} - si.nPage + 1 : si.nMax;
    a.position = si.nPos;
    a.page = si.nPage;
    return 0;
}

// The reverse of OS_scroll_info_get: maximum 100 with a page of 20 is stored as nMax = 100 + 20 -
// 1 = 119, which reads back as 100.
int32_t OS_scroll_info_set(HWND window, int32_t bar, const PXDsplScroll* scroll, int32_t redraw) {
    const int b = bar_of(bar);
    if (b < 0) return 0;
    const PXDsplScrollAxis& a = bar == 2 ? scroll->vertical : scroll->horizontal;
    const auto mn = static_cast<int32_t>(a.minimum), mx = static_cast<int32_t>(a.maximum);
    const auto page = static_cast<int32_t>(a.page);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, mn, mx, 0, static_cast<int32_t>(a.position), 0};
    // Only a range with room to move gets a page. When minimum and maximum are equal, page stays 0
    // and nMax stays at the maximum.
    if (int64_t{mx} - mn > 0) {
        si.nPage = static_cast<UINT>(page);
        si.nMax = static_cast<int32_t>(int64_t{mx} + page - 1);
    }
    SetScrollInfo(window, b, &si, redraw);
    return 0;
}

// Works out where a scroll request leads without moving anything; OS_window_scroll does the move.
// Directions are 1 horizontal and 2 vertical, and for any other the result is a plain copy of the
// input.
int32_t OS_scroll_request_position(HWND window, const PXDsplScroll* in, int32_t direction, int32_t request, void*,
                                   PXDsplScroll* out) {
    *out = *in;
    if (direction != 1 && direction != 2) return 0;
    const PXDsplScrollAxis& a = direction == 1 ? in->horizontal : in->vertical;
    const auto mn = static_cast<int32_t>(a.minimum), mx = static_cast<int32_t>(a.maximum);
    const auto page = static_cast<int32_t>(a.page);
    // A line size of 0 counts as 1, so that a line request still moves.
    const int32_t line = a.line == 0 ? 1 : static_cast<int32_t>(a.line);
    int64_t pos = static_cast<int32_t>(a.position);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    // Asks the window for its scroll state because the thumb requests 4 and 5 need nTrackPos, the
    // full 32-bit drag position.
    GetScrollInfo(window, direction == 1 ? SB_HORZ : SB_VERT, &si);
    // The request codes follow the Windows SB_ values: line, page, thumb, then both ends. Steps
    // stop at the limits: position 95 plus a line of 10 with maximum 100 gives 100.
    switch (request) {
        case 0: pos = std::max<int64_t>(pos - line, mn); break;
        case 1: pos = std::min<int64_t>(pos + line, mx); break;
        case 2: pos = std::max<int64_t>(pos - page, mn); break;
        case 3: pos = std::min<int64_t>(pos + page, mx); break;
        case 4:
        // The upper bound is at least mn, because std::clamp is undefined when its limits are
        // reversed.
        case 5: pos = std::clamp<int64_t>(int64_t{mn} + si.nTrackPos, mn, std::max(mn, mx)); break;
        case 6: pos = mn; break;
        case 7: pos = mx; break;
        default: break;
    }
    (direction == 1 ? out->horizontal : out->vertical).position = pos;
    return 0;
}

// Moves the pixels inside the group's clip rectangle and invalidates the strip that comes into
// view, which a later paint fills.
int32_t OS_window_scroll(HWND window, const PXDsplScroll* old_scroll, PXDsplGroup* group,
                         const PXDsplScroll* new_scroll) {
    const PXDsplRect& c = group->clip_rect;
    const RECT r{c32(c.x), c32(c.y), c32(c.x + c.width), c32(c.y + c.height)};
    // Old minus new, since the contents move against the scroll: going from position 30 to 50
    // gives -20, and the picture shifts 20 pixels left.
    const int64_t dx = old_scroll->horizontal.position - new_scroll->horizontal.position;
    const int64_t dy = old_scroll->vertical.position - new_scroll->vertical.position;
    ScrollWindowEx(window, c32(dx), c32(dy), &r, &r, nullptr, nullptr, SW_INVALIDATE);
    // The low byte of scroll_options belongs to the horizontal bar and the next byte to the
    // vertical one. A value of 2 leaves that bar's thumb where it is, and so does an axis that did
    // not move.
    if (dx != 0 && (group->scroll_options & 0xFF) != 2) {
        SCROLLINFO si{sizeof(SCROLLINFO),
                      SIF_POS,
                      0,
                      0,
                      0,
                      c32(new_scroll->horizontal.position - new_scroll->horizontal.minimum),
                      0};
        SetScrollInfo(window, SB_HORZ, &si, 1);
    }
    if (dy != 0 && ((group->scroll_options >> 8) & 0xFF) != 2) {
        SCROLLINFO si{
            sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, c32(new_scroll->vertical.position - new_scroll->vertical.minimum), 0};
        SetScrollInfo(window, SB_VERT, &si, 1);
    }
    return 0;
}
