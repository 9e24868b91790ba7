// The thumbnail window: a grid of small pictures (icons), one per loaded page, each with an
// optional title under it. Icons come from a file, from the files of a folder that a pattern list
// matches, from an image in memory or from files dropped on the window. The state is one growing
// block, a header followed by the icon records, kept in the window's user-data slot (its address
// changes as icons come and go).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dspl_ddb.h"
#include "dspl_draw.h"
#include "dspl_group.h"
#include "dspl_palettes.h"
#include "gui_windows.h"
#include "io/fltr_scopes.h"
#include "io/load_roads.h"
#include "io/load_variants.h"
#include "io/optional_calls.h"
#include "io/page_queries.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "platform/fs/fs.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/sync_obj.h"

using namespace win;

namespace {

constexpr UINT kDialogCode = 0x0087;  // WM_GETDLGCODE
constexpr UINT kActivate = 0x0006;    // WM_ACTIVATE
constexpr UINT kKeyLast = 0x0107;     // WM_SYSDEADCHAR
constexpr int kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyEscape = 0x1B, kKeySpace = 0x20, kKeyCapital = 0x14;
constexpr int kColourHighlight = 13, kColourHighlightText = 14;
// The grey behind cells, titles and empty ground. bitmap_make hands the same 192 value to the
// display layer as its background, so the ground of a drawn page matches the window around it.
constexpr COLORREF kLightGrey = RGB(192, 192, 192), kDarkGrey = RGB(128, 128, 128);
// Names and titles handed to callers and callbacks.
constexpr size_t kNameMax = 260;
// Size of the buffer a title callback writes into. A stored title may therefore reach 511
// characters, while name_copy refuses to hand out more than kNameMax.
constexpr size_t kTitleBuffer = 512;

// One icon. The record owns its two bitmaps, the `info` header and both strings, and icon_release
// frees them. Records are moved as raw bytes by memmove, memcpy and std::swap, so the type has to
// stay free of constructors, destructors and pointers into itself.
struct gui_thumbnail_icon {
    HBITMAP bitmap;
    HBITMAP enlarged;
    // Size of `bitmap` in pixels as it was made. It is at most the icon box of that moment and
    // does not follow later changes of the box.
    int32_t width, height;
    // Size of the enlarged view, computed for each added icon even when no `enlarged` bitmap is
    // made. popup_open sizes its window from it in both cases.
    int32_t enlarged_width, enlarged_height;
    // Pages in the source file or buffer; 0 marks the crossed box that stands for an unreadable
    // file.
    int32_t page_count;
    // Counted from 1; 0 on the icon of an unreadable file.
    int32_t page_number;
    // Nonzero when dir_append added the icon. It changes the mark title_of puts after the name of
    // a file with several pages.
    int32_t from_folder;
    PXDIB* info;
    // The path as it was given or built, which has_name compares. It is an empty string for icons
    // loaded from memory.
    char* file_name;
    // Null means no title was set, and title_of then builds one from the file name. An empty
    // string is a title too and shows as blank.
    char* title;
    uintptr_t user_data;
    uint32_t state;
};

// One allocation holds this header and, right behind it, the icon records. The alignment rounds
// the header's size up to a multiple of 8, so the records, which hold pointers, start on a proper
// boundary. block_resize moves the whole block, so a pointer to the header or to an icon must be
// fetched again through record_of after an append, a removal or a call into the user's callbacks.
struct alignas(8) gui_thumbnail_state {
    KR_memm_tag tag;
    HWND owner;
    HWND popup;
    int32_t icon_width, icon_height;
    // Both are icon indices. `pressed` is -1 unless a mouse button or a key holds an icon down,
    // and while it is 0 or more, new presses and key moves are ignored. `current` can be out of
    // range in an empty window, so its users check it against `count`.
    int32_t current, pressed;
    // Derived by layout from the client width and `count`. `per_row` is 0 in an emptied window,
    // which is why the code that divides by it takes at least 1.
    int32_t per_row, rows;
    HFONT font;
    gui_thumbnail_select_fn select_cb;
    uint64_t select_data;
    gui_thumbnail_title_fn title_cb;
    uint64_t title_data;
    gui_thumbnail_mouse_fn mouse_cb;
    uint64_t mouse_data;
    gui_thumbnail_index_fn delete_cb;
    uint64_t delete_data;
    gui_thumbnail_index_fn create_cb;
    uint64_t create_data;
    gui_thumbnail_load_fn load_cb;
    uint64_t load_data;
    HPALETTE palette;
    int32_t count;
    int32_t titles;
    int32_t flat;
    int32_t enlarged_view;
    int32_t embedded;
    int32_t all_pages;
    int32_t h_spacing, v_spacing;
    int32_t frame_width, bevel_width, bevel_margin;
    int32_t title_height;
    // Scale from the small picture to the enlarged one. With 2.5 a 64 by 32 icon gets an enlarged
    // view of 160 by 80.
    double factor;
    int32_t multiple;
    // Colour of highlighted titles, stored blue, green, red: title_draw reads red from byte 2 and
    // blue from byte 0. The fourth byte is kept and returned but not drawn.
    uint8_t highlight[4];
    int32_t antialias;
    // 0 leaves the scaling to the display layer. Another value is passed to the optional resize
    // call before the picture is drawn.
    int32_t resize;
};

// Independent bits of an icon's `state`: an icon may be highlighted, selected, both or neither,
// and title_draw has a colour for each mix.
constexpr uint32_t kHighlighted = 1, kSelected = 2;

// The result is good until the block is next resized.
gui_thumbnail_icon* icons(gui_thumbnail_state* s) { return reinterpret_cast<gui_thumbnail_icon*>(s + 1); }
uint64_t block_size(int32_t count) {
    // A negative count is taken as 0, so the size is never smaller than the header. The product is
    // formed in 64 bits, so it cannot wrap for an int32_t count.
    return sizeof(gui_thumbnail_state) + static_cast<uint64_t>(std::max(count, 0)) * sizeof(gui_thumbnail_icon);
}

// The way from a window to its state. It gives null for a dead handle, for a window of another
// class, and for a window whose slot is empty: during creation, before the block is stored, and
// after destroy has cleared it. Asking again after a callback is how the code here learns that the
// window has gone.
gui_thumbnail_state* record_of(HWND window) {
    if (!IsWindow(window) || !gui_class_is(window, kGuiThumbnailClass, 25)) return nullptr;
    return reinterpret_cast<gui_thumbnail_state*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// As record_of, but a null result also leaves an error record. The exported calls start with it
// and return KR_error_check() when it fails.
gui_thumbnail_state* checked(HWND window) {
    gui_thumbnail_state* s = record_of(window);
    if (!s) KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");
    return s;
}

// Accepts 0 to count - 1 and records an error for anything else, so in an empty window it refuses
// every index.
bool index_ok(const gui_thumbnail_state* s, int64_t index) {
    if (index >= 0 && index < s->count) return true;
    KR_ERR_TEXT(-2005, index, s->count, "The specified page does not exist in this file");
    return false;
}

char* text_copy(KR_memm_tag tag, std::string_view text) {
    // The copy carries its own terminator because a string_view need not have one. The memory is
    // taken under the window's tag and must be freed under the same tag. Null means no memory was
    // had; no error is recorded here, so callers that care do it themselves.
    auto* out = static_cast<char*>(KR_MEMM_ALLOC(tag, text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// ---- geometry ---------------------------------------------------------------------------------------

int32_t cell_width(const gui_thumbnail_state& s) {
    // The icon box, a frame on both sides and, unless flat, margin and bevel on both sides. With
    // the defaults that is 64 + 2 * 1 + 2 * (2 + 1) = 72 pixels.
    return s.icon_width + 2 * s.frame_width + (s.flat ? 0 : 2 * (s.bevel_margin + s.bevel_width));
}
int32_t cell_height(const gui_thumbnail_state& s) {
    return s.icon_height + 2 * s.frame_width + (s.flat ? 0 : 2 * (s.bevel_margin + s.bevel_width));
}
int32_t row_pitch(const gui_thumbnail_state& s) {
    // Distance from the top of one row to the top of the next. The 3 is the gap between cell and
    // title that title_rect leaves. With the defaults: 5 + 72 + 30 + 3 = 110.
    return s.v_spacing + cell_height(s) + (s.titles ? s.title_height + 3 : 0);
}

POINT scroll_of(HWND hwnd) {
    SCROLLINFO h{sizeof h, SIF_POS, 0, 0, 0, 0, 0}, v{sizeof v, SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_HORZ, &h);
    GetScrollInfo(hwnd, SB_VERT, &v);
    return POINT{h.nPos, v.nPos};
}

// Turns an index into client coordinates, with the scroll position already taken off. With the
// defaults, 5 icons per row and no scrolling, icon 7 lies in column 2 of row 1: left = 5 + 2 * 77
// = 159, top = 5 + 110 = 115. Painting, hit testing and scrolling all build on this function, so
// they agree on where a cell is.
RECT cell_rect(HWND hwnd, const gui_thumbnail_state& s, int32_t i) {
    const POINT p = scroll_of(hwnd);
    const int32_t per_row = std::max(1, s.per_row);
    const int32_t left = s.h_spacing - p.x + (i % per_row) * (s.h_spacing + cell_width(s));
    const int32_t top = s.v_spacing - p.y + (i / per_row) * row_pitch(s);
    return RECT{left, top, left + cell_width(s), top + cell_height(s)};
}

RECT title_rect(const gui_thumbnail_state& s, const RECT& cell) {
    // The title is wider than its cell and takes the gap between columns with it. A spacing of 5
    // gives 2 pixels to the left and 3 to the right, so neighbouring titles meet without a hole or
    // an overlap.
    return RECT{cell.left - s.h_spacing / 2, cell.bottom + 3, cell.right + (s.h_spacing + 1) / 2,
                cell.bottom + 3 + s.title_height};
}

// Works out the grid and both scroll bars from the client size. It must run after a change of the
// icon count, of the window size or of an attribute that alters the cell size. It only sets
// numbers and bars, so the caller invalidates the window.
void layout(HWND hwnd, gui_thumbnail_state* s) {
    RECT c{0, 0, 0, 0};
    GetClientRect(hwnd, &c);
    const int32_t step = s->h_spacing + cell_width(*s);
    // At least one column, however narrow the window. A client width of 400 with the default step
    // of 77 gives (400 - 5) / 77 = 5.
    const int32_t fit = std::max(1, step > 0 ? (c.right - s->h_spacing) / step : 1);
    s->per_row = s->count < fit ? s->count : fit;
    // Rounds up: 12 icons at 5 per row give (12 + 4) / 5 = 3 rows. With no icons per_row is 0, and
    // the test keeps it out of the division.
    s->rows = s->per_row > 0 ? std::max(1, (s->count + s->per_row - 1) / s->per_row) : 1;
    // The horizontal bar is needed only when not even one column fits, since more columns than fit
    // are never laid out. Its range is therefore a single step.
    const bool wide = step > c.right - s->h_spacing;
    SCROLLINFO h{sizeof h,
                 SIF_RANGE | SIF_PAGE,
                 0,
                 wide ? step : 0,
                 wide ? static_cast<UINT>(std::max(0, c.right - s->h_spacing)) : 0u,
                 0,
                 0};
    SetScrollInfo(hwnd, SB_HORZ, &h, 1);
    ShowScrollBar(hwnd, SB_HORZ, wide);
    const int64_t total = static_cast<int64_t>(s->rows) * row_pitch(*s);
    const bool tall = total > c.bottom;
    // The client rectangle was read before the bars were set, so the height that a horizontal bar
    // takes is subtracted here.
    const int32_t page = c.bottom - (wide ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    SCROLLINFO v{sizeof v,
                 SIF_RANGE | SIF_PAGE,
                 0,
                 tall ? static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)) : 0,
                 tall ? static_cast<UINT>(std::max(0, page)) : 0u,
                 0,
                 0};
    SetScrollInfo(hwnd, SB_VERT, &v, 1);
    ShowScrollBar(hwnd, SB_VERT, tall);
}

// Fits a W × H page into the icon box, keeping its proportions.
void fit_size(int64_t box_w, int64_t box_h, int64_t W, int64_t H, int32_t* out_w, int32_t* out_h) {
    int64_t w = 0, h = 0;
    W = std::max<int64_t>(W, 1);
    H = std::max<int64_t>(H, 1);
    // Limiting the box to the page's own size means a small page is not enlarged: 10 by 10 stays
    // 10 by 10 in a 64 by 64 box.
    const int64_t w0 = std::min(box_w, W), h0 = std::min(box_h, H);
    // The longer side is fitted first and the other follows from the proportions; if that one is
    // still too long, it is fixed to the box and the first is cut in the same ratio. A 200 by 100
    // page in a 64 by 16 box gives w = 64 and h = 32, which is over 16, so w = 16 * 64 / 32 = 32
    // and h = 16.
    if (H < W) {
        w = w0;
        h = w0 * H / W;
        if (h > h0) {
            w = h > 0 ? h0 * w0 / h : w0;
            h = h0;
        }
    } else {
        h = h0;
        w = h0 * W / H;
        if (w > w0) {
            h = w > 0 ? w0 * h0 / w : h0;
            w = w0;
        }
    }
    // A sliver of a page still shows as one pixel.
    *out_w = static_cast<int32_t>(std::max<int64_t>(w, 1));
    *out_h = static_cast<int32_t>(std::max<int64_t>(h, 1));
}

// ---- icon bitmaps -------------------------------------------------------------------------------------

// A bitmap compatible with the window's screen, w by h, selected into a memory context while
// draw(memory, window_dc) paints it; dropped when draw answers false. Null when a context or the
// bitmap cannot be made.
template <class Draw>
HBITMAP compatible_bitmap_draw(HWND hwnd, int32_t w, int32_t h, Draw draw) {
    HDC window_dc = GetDC(hwnd);
    if (!window_dc) return nullptr;
    HDC memory = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(window_dc, w, h) : nullptr;
    if (bitmap) {
        // The bitmap must leave the memory context before it is deleted or used elsewhere, because
        // GDI does not delete a bitmap that is selected into a context. The old object therefore
        // goes back first, whatever draw answered.
        HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
        const bool kept = draw(memory, window_dc);
        SelectObject(memory, old_bitmap);
        if (!kept) {
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
    }
    if (memory) DeleteDC(memory);
    ReleaseDC(hwnd, window_dc);
    return bitmap;
}

// Draws one page to a w by h bitmap through the display layer, on a group of its own that is reset
// afterwards. Success is judged by the error stack alone, so a record left there by earlier work
// makes it drop a good picture; the append loops clear the stack before each page for that reason.
// The image stays the caller's.
HBITMAP bitmap_make(HWND hwnd, const gui_thumbnail_state& s, HIORRA image, int32_t w, int32_t h) {
    return compatible_bitmap_draw(hwnd, w, h, [&](HDC memory, HDC window_dc) {
        HPALETTE old_palette = s.palette ? SelectPalette(memory, s.palette, 1) : nullptr;
        HBRUSH grey = CreateSolidBrush(kLightGrey);
        const RECT all{0, 0, w, h};
        // Painted before the page, so whatever the drawing does not cover shows as window ground
        // instead of undefined bitmap content.
        FillRect(memory, &all, grey);
        DeleteObject(grey);
        HIORRA drawn = image, resized = nullptr;
        // The resize call is an optional one and may be missing. If it is missing, fails or yields
        // nothing, the page itself is drawn and the display layer scales it.
        if (s.resize != 0 && iPX_IP_resize &&
            iPX_IP_resize(image, &resized, w, h, static_cast<uint32_t>(s.resize), nullptr, 0, 100) == 0 && resized)
            drawn = resized;
        int32_t group = 0;
        // An unused group is asked for, so that display settings already made on the image are not
        // overwritten.
        if (iPX_dspl_free_grp_id_get(drawn, 0, 0, &group) == 0) {
            iPX_dspl_antialias_set_ex(drawn, group, 0x11001, s.antialias, 0);
            iPX_dspl_PPM_correct_set(drawn, group, 1);
            const uint8_t background[3] = {192, 192, 192};
            iPX_dspl_background_set(drawn, group, 3, background, nullptr);
            if (GetDeviceCaps(window_dc, BITSPIXEL) <= 8) iPX_dspl_dithering_set(drawn, group, 256);
            const PXDsplRect place{0, 0, w, h};
            // The fitted size rounds the page's proportions: the picture fills it exactly.
            iPX_dspl_layout_set(drawn, group, 2 | 4 | 0x20, nullptr, &place, &place, 0, 0, 1, 0);
            iPX_dspl_image_draw(drawn, group, nullptr, memory, nullptr);
            iPX_dspl_grp_reset(drawn, group);
        }
        // The resized copy belongs to this function and goes only after the drawing that used it.
        // `image` is left alone.
        if (resized) iPX_image_delete(resized);
        if (old_palette) SelectPalette(memory, old_palette, 1);
        return KR_error_check() == 0;
    });
}

// The picture of a file that could not be read: a white box crossed from corner to corner.
HBITMAP error_bitmap_make(HWND hwnd, int32_t w, int32_t h) {
    return compatible_bitmap_draw(hwnd, w, h, [&](HDC memory, HDC) {
        HGDIOBJ old_brush = SelectObject(memory, GetStockObject(WHITE_BRUSH));
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        HGDIOBJ old_pen = SelectObject(memory, pen);
        Rectangle(memory, 0, 0, w, h);
        MoveToEx(memory, 0, 0, nullptr);
        // LineTo leaves out its end point, so both lines aim one pixel past the corner. In a 64 by
        // 64 box the first ends on (63, 63), and the second runs from (63, 0) towards (-1, 64) and
        // ends on (0, 63).
        LineTo(memory, w, h);
        MoveToEx(memory, w - 1, 0, nullptr);
        LineTo(memory, -1, h);
        SelectObject(memory, old_pen);
        SelectObject(memory, old_brush);
        DeleteObject(pen);
        return true;
    });
}

void icon_release(HWND hwnd, gui_thumbnail_state* s, int32_t index) {
    // The delete callback runs first, while the icon's name, title and header can still be read
    // through the exported calls.
    if (s->delete_cb) s->delete_cb(reinterpret_cast<void*>(s->delete_data), hwnd, index);
    gui_thumbnail_icon& icon = icons(s)[index];
    if (icon.bitmap) DeleteObject(icon.bitmap);
    if (icon.enlarged) DeleteObject(icon.enlarged);
    if (icon.file_name) KR_MEMM_FREE(s->tag, icon.file_name);
    if (icon.title) KR_MEMM_FREE(s->tag, icon.title);
    if (icon.info) DIB_info_delete(icon.info);
    // Zeroing the record leaves nulls instead of dangling handles. Until the caller closes the gap
    // or frees the block, other code that walks the icons sees an empty entry.
    icon = gui_thumbnail_icon{};
}

// The block with room for `count` icons, the slot updated; null (the old block kept) when no
// memory can be had.
gui_thumbnail_state* block_resize(HWND hwnd, gui_thumbnail_state* s, int32_t count) {
    // The smaller of the two counts, so that shrinking does not copy past the new block and
    // growing does not read past the old one. `count` in the header is copied as it was: the
    // caller changes it, after growing as well as after shrinking.
    const uint64_t keep = block_size(std::min(count, s->count));
    auto* grown = static_cast<gui_thumbnail_state*>(KR_MEMM_ALLOC(s->tag, block_size(count)));
    if (!grown) {
        KR_ERR_TEXT(-1000, static_cast<int64_t>(block_size(count)), 0, "Global memory has been depleted");
        return nullptr;
    }
    // New records must start as zeros, because icon_add fills in only some fields and icon_release
    // frees whatever is not null.
    std::memset(grown, 0, block_size(count));
    std::memcpy(grown, s, keep);
    KR_MEMM_FREE(s->tag, s);
    // The slot is changed as soon as the old block is freed, so record_of cannot return the old
    // address. The caller has to go on with the returned pointer.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(grown));
    return grown;
}

// ---- painting ---------------------------------------------------------------------------------------

void fill(HDC dc, const RECT& r, COLORREF colour) {
    // Empty and inverted rectangles are skipped, so callers may pass strips that come out with no
    // width, such as a spacing of 0 or the space beyond a grid wider than the window.
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Draws the border that shows selection and current icon. With single selection the current icon
// gets a solid black frame. With multiple selection it gets a dotted line one pixel wide, and the
// rest of the frame width inside it still tells whether the icon is selected: black if so, grey if
// not. The null brush keeps Rectangle from painting over the picture.
void frame_draw(HDC dc, const gui_thumbnail_state& s, const gui_thumbnail_icon& icon, const RECT& cell, bool current) {
    const bool selected = icon.state & kSelected;
    HPEN pen = nullptr;
    if (current)
        pen = s.multiple ? CreatePen(PS_DOT, 1, RGB(0, 0, 0)) : CreatePen(PS_INSIDEFRAME, s.frame_width, RGB(0, 0, 0));
    else
        pen = CreatePen(PS_INSIDEFRAME, s.frame_width, selected ? RGB(0, 0, 0) : kLightGrey);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, cell.left, cell.top, cell.right, cell.bottom);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    if (current && s.multiple && s.frame_width > 1) {
        pen = CreatePen(PS_INSIDEFRAME, s.frame_width - 1, selected ? RGB(0, 0, 0) : kLightGrey);
        old_pen = SelectObject(dc, pen);
        Rectangle(dc, cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1);
        SelectObject(dc, old_pen);
        DeleteObject(pen);
    }
    SelectObject(dc, old_brush);
}

// Fills the cell inside its frame: ground, bevel, then the bitmap centred in what is left. It must
// come before frame_draw, which draws on the rim around this area.
void picture_draw(HDC dc, const gui_thumbnail_state& s, const gui_thumbnail_icon& icon, const RECT& cell,
                  bool pressed) {
    RECT inner = cell;
    InflateRect(&inner, -s.frame_width, -s.frame_width);
    fill(dc, inner, kLightGrey);
    RECT box = inner;
    if (!s.flat) {
        const int32_t m = s.bevel_margin;
        RECT bevel = inner;
        InflateRect(&bevel, -m, -m);
        const int32_t b = s.bevel_width;
        if (pressed) {
            // A held icon has dark edges at the top and left, one pixel thicker than the raised
            // bevel, and its picture moves by one pixel right and down.
            fill(dc, RECT{bevel.left, bevel.top, bevel.right, bevel.top + b + 1}, kDarkGrey);
            fill(dc, RECT{bevel.left, bevel.top, bevel.left + b + 1, bevel.bottom}, kDarkGrey);
        } else {
            fill(dc, RECT{bevel.left, bevel.top, bevel.right, bevel.top + b}, RGB(255, 255, 255));
            fill(dc, RECT{bevel.left, bevel.top, bevel.left + b, bevel.bottom}, RGB(255, 255, 255));
            fill(dc, RECT{bevel.left, bevel.bottom - b, bevel.right, bevel.bottom}, kDarkGrey);
            fill(dc, RECT{bevel.right - b, bevel.top, bevel.right, bevel.bottom}, kDarkGrey);
        }
        InflateRect(&box, -(m + b), -(m + b));
        if (pressed) OffsetRect(&box, 1, 1);
    }
    if (!icon.bitmap) return;
    const int32_t bw = box.right - box.left, bh = box.bottom - box.top;
    if (bw <= 0 || bh <= 0) return;
    int32_t w = icon.width, h = icon.height;
    // The bitmap can be larger than the box when the icon size or the frame was changed after the
    // icon was added, because existing bitmaps are not made again. It is then stretched down at
    // paint time.
    const bool shrink = w > bw || h > bh;
    if (shrink) fit_size(bw, bh, icon.width, icon.height, &w, &h);
    const int32_t x = box.left + (bw - w) / 2, y = box.top + (bh - h) / 2;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, icon.bitmap);
    HPALETTE old_palette = s.palette ? SelectPalette(memory, s.palette, 1) : nullptr;
    if (shrink) {
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, x, y, w, h, memory, 0, 0, icon.width, icon.height, SRCCOPY);
    } else {
        BitBlt(dc, x, y, w, h, memory, 0, 0, SRCCOPY);
    }
    if (old_palette) SelectPalette(memory, old_palette, 1);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// The text under an icon: the title set for it, or else the file name without its folders, cut to
// 258 characters. A file with several pages gets a mark: page 2 of "/a/scan.tif" shows as
// "scan.tif[2]" when added by name, and as "scan.tif*" when it came from a folder.
std::string title_of(const gui_thumbnail_icon& icon) {
    if (icon.title) return icon.title;
    std::string_view name = icon.file_name ? icon.file_name : "";
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string text(name.substr(0, 258));
    if (icon.page_count > 1) text += icon.from_folder ? "*" : "[" + std::to_string(icon.page_number) + "]";
    return text;
}

void title_draw(HDC dc, const gui_thumbnail_state& s, const gui_thumbnail_icon& icon, const RECT& cell) {
    if (!s.titles) return;
    // The whole title box is cleared first, since DrawTextA paints its background colour only
    // behind the characters. Without this a shorter title would leave parts of the old one.
    RECT r = title_rect(s, cell);
    fill(dc, r, kLightGrey);
    const bool selected = icon.state & kSelected;
    const bool highlighted = icon.state & kHighlighted;
    const COLORREF mark = RGB(s.highlight[2], s.highlight[1], s.highlight[0]);
    // The highlight colour wins over the system's selection colour in the background, while the
    // text colour follows the selection alone. An icon with both states thus shows selected text
    // on the highlight colour.
    const COLORREF back =
        selected ? (highlighted ? mark : GetSysColor(kColourHighlight)) : (highlighted ? mark : kLightGrey);
    const COLORREF text_colour = selected ? GetSysColor(kColourHighlightText) : RGB(0, 0, 0);
    const COLORREF old_back = SetBkColor(dc, back);
    const COLORREF old_text = SetTextColor(dc, text_colour);
    const int old_mode = SetBkMode(dc, OPAQUE);
    HGDIOBJ old_font = s.font ? SelectObject(dc, s.font) : nullptr;
    const std::string text = title_of(icon);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    if (old_font) SelectObject(dc, old_font);
    SetBkMode(dc, old_mode);
    SetTextColor(dc, old_text);
    SetBkColor(dc, old_back);
}

// Draws one cell with the gap to its left and above it, and the 3 pixel strip down to the title.
// erase leaves those gaps out, so this is where they get their colour. `picture` and `title` let
// paint redraw just the part that was uncovered.
void cell_draw(HWND hwnd, HDC dc, const gui_thumbnail_state& s, int32_t i, bool picture, bool title) {
    gui_thumbnail_icon& icon = icons(const_cast<gui_thumbnail_state*>(&s))[i];
    const RECT cell = cell_rect(hwnd, s, i);
    if (picture) {
        fill(dc, RECT{cell.left - s.h_spacing, cell.top - s.v_spacing, cell.right, cell.top}, kLightGrey);
        fill(dc, RECT{cell.left - s.h_spacing, cell.top, cell.left, cell.bottom + (s.titles ? 3 : 0)}, kLightGrey);
        if (s.titles) fill(dc, RECT{cell.left, cell.bottom, cell.right, cell.bottom + 3}, kLightGrey);
        picture_draw(dc, s, icon, cell, s.pressed == i);
        frame_draw(dc, s, icon, cell, s.current == i);
    }
    if (title) title_draw(dc, s, icon, cell);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even when the window has no state. Otherwise the update region
    // would stay invalid and WM_PAINT would keep coming.
    HDC dc = BeginPaint(hwnd, &ps);
    gui_thumbnail_state* s = record_of(hwnd);
    if (dc && s) {
        HPALETTE old_palette = s->palette ? SelectPalette(dc, s->palette, 1) : nullptr;
        if (old_palette) RealizePalette(dc);
        for (int32_t i = 0; i < s->count; ++i) {
            const RECT cell = cell_rect(hwnd, *s, i);
            // The same area cell_draw fills for the picture, gaps included. If the two differ, a
            // gap that was uncovered may stay unpainted.
            const RECT area{cell.left - s->h_spacing, cell.top - s->v_spacing, cell.right,
                            cell.bottom + (s->titles ? 3 : 0)};
            const RECT title = title_rect(*s, cell);
            RECT meet;
            const bool picture = IntersectRect(&meet, &area, &ps.rcPaint);
            const bool text = s->titles && IntersectRect(&meet, &title, &ps.rcPaint);
            if (picture || text) cell_draw(hwnd, dc, *s, i, picture, text);
        }
        if (old_palette) SelectPalette(dc, old_palette, 1);
    }
    EndPaint(hwnd, &ps);
}

// Clears just the ground that no icon paints, so cells do not flash before they are redrawn. With
// the default spacing and no scrolling, the left strip is 3 pixels wide and ends where the first
// title begins (5 - 2). The other strips lie right of the last column, below the last row and
// behind the last icon of a row that is not full.
LRESULT erase(HWND hwnd, HDC dc) {
    gui_thumbnail_state* s = record_of(hwnd);
    RECT c{0, 0, 0, 0};
    GetClientRect(hwnd, &c);
    if (!s || s->count == 0) {
        fill(dc, c, kLightGrey);
        return 1;
    }
    const POINT p = scroll_of(hwnd);
    const int32_t per_row = std::max(1, s->per_row);
    const int32_t step = s->h_spacing + cell_width(*s), pitch = row_pitch(*s);
    const int32_t left = s->h_spacing - p.x, top = s->v_spacing - p.y;
    const int32_t grid_right = left + per_row * step - s->h_spacing + (s->h_spacing + 1) / 2;
    const int32_t grid_bottom = top + s->rows * pitch - s->v_spacing;
    fill(dc, RECT{0, 0, (s->h_spacing + 1) / 2, c.bottom}, kLightGrey);
    fill(dc, RECT{grid_right, 0, c.right, c.bottom}, kLightGrey);
    fill(dc, RECT{0, grid_bottom, c.right, c.bottom}, kLightGrey);
    // Icons in the last row: 12 icons at 5 per row give last_row = 2 and used = 2, so the ground
    // from the third column on is cleared here.
    const int32_t last_row = (s->count - 1) / per_row, used = s->count - last_row * per_row;
    if (used < per_row)
        fill(dc,
             RECT{left + used * step - s->h_spacing / 2, top + last_row * pitch - s->v_spacing, c.right, grid_bottom},
             kLightGrey);
    return 1;
}

// Redraws one icon at once (outside WM_PAINT).
void icon_redraw(HWND hwnd, const gui_thumbnail_state& s, int32_t i) {
    // The range test lets current_set pass the previous index even when it no longer names an
    // icon.
    if (i < 0 || i >= s.count) return;
    HDC dc = GetDC(hwnd);
    if (!dc) return;
    HPALETTE old_palette = s.palette ? SelectPalette(dc, s.palette, 1) : nullptr;
    cell_draw(hwnd, dc, s, i, true, true);
    if (old_palette) SelectPalette(dc, old_palette, 1);
    ReleaseDC(hwnd, dc);
}

// Makes icon k the current one, selects it and draws both icons again at once. States and
// `current` change before the redraws, because cell_draw reads them. With multiple selection the
// old icon stays selected; a caller that wants k alone clears the selection first.
void current_set(HWND hwnd, gui_thumbnail_state* s, int32_t k) {
    const int32_t old = s->current;
    if (old >= 0 && old < s->count && !s->multiple) icons(s)[old].state &= ~kSelected;
    if (k >= 0 && k < s->count) icons(s)[k].state |= kSelected;
    s->current = k;
    icon_redraw(hwnd, *s, old);
    icon_redraw(hwnd, *s, k);
}

// Scrolls vertically until the current cell is visible, then paints at once, which makes icons
// appear one by one during a long append.
void scroll_into_view(HWND hwnd, gui_thumbnail_state* s) {
    if (s->current < 0 || s->current >= s->count) return;
    RECT c{0, 0, 0, 0};
    GetClientRect(hwnd, &c);
    const RECT r = cell_rect(hwnd, *s, s->current);
    SCROLLINFO v{sizeof v, SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_VERT, &v);
    if (r.bottom > c.bottom) {
        // Goes far enough to show the title and the gap below it too. In a client area 200 high, a
        // default cell ending at 297 moves up by 97 + 5 + 33 = 135: it then ends at 162, its title
        // at 195, and 5 pixels remain.
        v.nPos += r.bottom - c.bottom + s->v_spacing + (s->titles ? s->title_height + 3 : 0);
        SetScrollInfo(hwnd, SB_VERT, &v, 1);
        InvalidateRect(hwnd, nullptr, 1);
    } else if (r.top < c.top) {
        v.nPos += r.top - s->v_spacing - c.top;
        SetScrollInfo(hwnd, SB_VERT, &v, 1);
        InvalidateRect(hwnd, nullptr, 1);
    } else {
        InvalidateRect(hwnd, &r, 0);
    }
    UpdateWindow(hwnd);
}

// ---- adding icons ---------------------------------------------------------------------------------------

// Drops the window's pending keyboard messages; true when an Escape key-down was among them.
bool escape_pending(HWND hwnd) {
    bool escape = false;
    MSG m;
    // The filter covers the range of keyboard messages from WM_KEYDOWN to kKeyLast, for this
    // window only. Keys typed during an append are thus lost instead of moving the selection
    // afterwards.
    while (PeekMessageA(&m, hwnd, WM_KEYDOWN, kKeyLast, PM_REMOVE))
        if (m.message == WM_KEYDOWN && m.wParam == static_cast<WPARAM>(kKeyEscape)) escape = true;
    return escape;
}

// Where an icon comes from, as icon_add stores it. The name is borrowed for the call, and icon_add
// makes its own copy.
struct icon_source {
    const char* file_name;
    int32_t page_count;
    int32_t page_number;
    int32_t from_folder;
};

// Adds one icon (the image is deleted in every case). False when the append is to end: Escape,
// or the window went away in a callback.
bool icon_add(HWND hwnd, HIORRA image, const icon_source& from, bool error_icon = false) {
    // The new icon is built in the slot just past `count`, which other code does not look at yet.
    // `count` goes up once the bitmap and title are there. The state is read again after the title
    // and create callbacks.
    gui_thumbnail_state* s = record_of(hwnd);
    if (!s) {
        if (image) iPX_image_delete(image);
        return false;
    }
    int32_t w = s->icon_width, h = s->icon_height;
    PXDIB* info = nullptr;
    if (!error_icon) {
        fit_size(s->icon_width, s->icon_height, ORb_width_get(image), ORb_height_get(image), &w, &h);
        // The header is a nicety for callbacks and callers: without it the icon is still added,
        // with a null `info`.
        if (ORb_DIB_info_get(image, &info) != 0) info = nullptr;
    }
    gui_thumbnail_state* grown = block_resize(hwnd, s, s->count + 1);
    HBITMAP bitmap = nullptr;
    if (grown) {
        s = grown;
        bitmap =
            error_icon ? error_bitmap_make(hwnd, std::max(w, 1), std::max(h, 1)) : bitmap_make(hwnd, *s, image, w, h);
    }
    // No memory or no picture skips this page but answers true, so the append goes on with the
    // next one. `count` was not raised, so the extra slot is ignored and the next resize builds on
    // the old count.
    if (!bitmap) {
        if (info) DIB_info_delete(info);
        if (image) iPX_image_delete(image);
        return true;
    }
    gui_thumbnail_icon& icon = icons(s)[s->count];
    icon.bitmap = bitmap;
    icon.width = w;
    icon.height = h;
    icon.enlarged_width = static_cast<int32_t>(std::trunc(w * s->factor));
    icon.enlarged_height = static_cast<int32_t>(std::trunc(h * s->factor));
    icon.page_count = from.page_count;
    icon.page_number = from.page_number;
    icon.from_folder = from.from_folder;
    icon.info = info;
    icon.file_name = text_copy(s->tag, from.file_name ? from.file_name : "");
    // The callback may supply its own title and answers nonzero when it did. The last byte is then
    // set to zero, so a text that fills the buffer still ends inside it.
    if (s->title_cb) {
        char buffer[kTitleBuffer] = {};
        if (s->title_cb(reinterpret_cast<void*>(s->title_data), hwnd, icon.file_name, info, from.page_number, buffer) !=
            0) {
            buffer[kTitleBuffer - 1] = '\0';
            s = record_of(hwnd);
            if (!s) {
                if (image) iPX_image_delete(image);
                return false;
            }
            icons(s)[s->count].title = text_copy(s->tag, buffer);
        }
    }
    gui_thumbnail_icon& added = icons(s)[s->count];
    // The enlarged bitmap must be made now, as the page is deleted just below. Icons added while
    // enlarged_view was off have none, and the popup stretches the small picture for them.
    if (s->enlarged_view && !error_icon && added.enlarged_width > 0 && added.enlarged_height > 0)
        added.enlarged = bitmap_make(hwnd, *s, image, added.enlarged_width, added.enlarged_height);
    if (image) iPX_image_delete(image);
    const int32_t index = s->count++;
    layout(hwnd, s);
    // The newest icon becomes the only selected one and the current one, with multiple selection
    // as well.
    for (int32_t i = 0; i < s->count; ++i) icons(s)[i].state &= ~kSelected;
    InvalidateRect(hwnd, nullptr, 1);
    icons(s)[index].state |= kSelected;
    s->current = index;
    // Called when the icon is complete and counted, so the callback can use its index with the
    // other calls of the window.
    if (s->create_cb) s->create_cb(reinterpret_cast<void*>(s->create_data), hwnd, index);
    s = record_of(hwnd);
    if (!s) return false;
    scroll_into_view(hwnd, s);
    return !escape_pending(hwnd);
}

// Compares the stored names character by character. Two spellings of one path count as two files,
// and the pages of one file share a name, so an append asks this once per file and not per page.
bool has_name(HWND hwnd, const std::string& name) {
    gui_thumbnail_state* s = record_of(hwnd);
    if (!s) return false;
    for (int32_t i = 0; i < s->count; ++i)
        if (icons(s)[i].file_name && name == icons(s)[i].file_name) return true;
    return false;
}

// Formats for which a small picture stored in the file is tried before the page itself is loaded.
bool stored_thumbnail_format(uint32_t format) {
    return format == 21 || format == 39 || format == 50 || format == 71 || format == 74 || format == 104;
}

// Steps 4 to 7 of a file append over an open regular file. `loaded` tells whether any icon came
// of it; the answer is false when the whole append is to end.
bool file_pages_add(HWND hwnd, int fd, const std::string& name, uint32_t page_count, int32_t from_folder,
                    bool* loaded) {
    *loaded = false;
    gui_thumbnail_state* s = record_of(hwnd);
    if (!s) return false;
    uint32_t format = 0;
    int32_t compression = 0;
    PXDIB* first = nullptr;
    // A file whose first page cannot be described answers true with `loaded` still false.
    // dir_append then shows it as a crossed box, and file_append just returns the error.
    if (iPX_info_get_FD_param(0, fd, 0, 1, nullptr, &format, &compression, &first, nullptr) != 0) return true;
    const int64_t page_w = first ? first->WidthGet() : 0, page_h = first ? first->HeightGet() : 0;
    DIB_info_delete(first);
    if (s->load_cb) {
        s->load_cb(reinterpret_cast<void*>(s->load_data), hwnd, name.c_str());
        if (!(s = record_of(hwnd))) return false;
    }
    // One page unless the window shows all pages. The icon still records the file's full page
    // count.
    const uint32_t pages = s->all_pages ? page_count : 1;
    for (uint32_t page = 1; page <= pages; ++page) {
        s = record_of(hwnd);
        if (!s) return false;
        // Records of the page before would make a good page look failed, both in the check after
        // the load and in bitmap_make.
        KR_error_clear();
        HIORRA image = nullptr;
        if (s->embedded && stored_thumbnail_format(format)) {
            if (iPX_load_thumbnail_FD(fd, 0, &image, 0) == 0 && image) {
                *loaded = true;
                // A stored small picture stands for the whole file: one icon with page number 1,
                // and no further pages are read.
                return icon_add(hwnd, image, {name.c_str(), static_cast<int32_t>(page_count), 1, from_folder});
            }
            KR_error_clear();
            image = nullptr;
        }
        if (format == 21 || format == 71) {
            int32_t denominator = 1;
            // Has the page decoded at a reduced scale, the strongest that leaves both sides larger
            // than the icon box. With a 64 by 64 box, 600 by 800 gives 75 by 100 at 8 and is
            // taken. 400 by 300 gives 50 by 37 at 8, which is too small, then 100 by 75 at 4. The
            // size is that of page 1, and an unknown size (0) keeps the scale at 1.
            for (int32_t d : {8, 4, 2}) {
                if (page_w / d > s->icon_width && page_h / d > s->icon_height) {
                    denominator = d;
                    break;
                }
            }
            fltr_local_controls controls(format);
            controls.set("LOAD_SCALE_DENOM", static_cast<uint32_t>(denominator));
            KR_error_clear();
            iPX_load_FD_param(format, fd, 0, static_cast<int32_t>(page), 0, &image, nullptr, controls.get());
        } else {
            iPX_load_FD_param(format, fd, 0, static_cast<int32_t>(page), 0, &image, nullptr, nullptr);
        }
        // A page that fails is skipped and the rest of the file goes on. An image returned along
        // with an error is deleted here, as it will not reach icon_add.
        if (KR_error_check() != 0 || !image) {
            if (image) iPX_image_delete(image);
            continue;
        }
        *loaded = true;
        if (!icon_add(hwnd, image,
                      {name.c_str(), static_cast<int32_t>(page_count), static_cast<int32_t>(page), from_folder}))
            return false;
    }
    return true;
}

// The wait cursor for the class and the screen while an append runs.
class wait_cursor {
public:
    // The class cursor is changed as well as the screen's, because Windows puts the class cursor
    // back whenever the mouse moves over the window.
    explicit wait_cursor(HWND hwnd) : hwnd_(hwnd) {
        HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
        class_cursor_ =
            reinterpret_cast<HCURSOR>(SetClassLongPtrA(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(wait)));
        cursor_ = SetCursor(wait);
    }
    ~wait_cursor() {
        // A callback may have destroyed the window during the append, so the class cursor is
        // restored only through a handle that still lives. The screen cursor is restored in both
        // cases.
        if (IsWindow(hwnd_)) SetClassLongPtrA(hwnd_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(class_cursor_));
        SetCursor(cursor_);
    }
    // A copy would restore the cursors twice.
    wait_cursor(const wait_cursor&) = delete;
    wait_cursor& operator=(const wait_cursor&) = delete;

private:
    HWND hwnd_;
    HCURSOR class_cursor_, cursor_;
};

// Adds the pages of one named file. A name already in the window is left out without an error. The
// icon keeps the name as given, not the resolved path, so the check works on what callers pass.
int32_t file_append(HWND hwnd, const char* path) {
    if (!checked(hwnd)) return KR_error_check();
    if (!path) return KR_error_check();
    wait_cursor wait(hwnd);
    const std::string name(path);
    if (has_name(hwnd, name)) return KR_error_check();
    KR_error_clear();
    // A name given by the caller may be a link; a FIFO or a device is never opened.
    auto real = platform::fs::real_path(name);
    auto file = real ? platform::fs::open_regular_file(*real, platform::fs::access::read)
                     : platform::result<platform::unique_fd>(real.err());
    if (!file) {
        KR_ERR_TEXT(-2030, 0, 0, "File open failed");
        return KR_error_check();
    }
    uint32_t count = 0;
    // A file without a readable page count adds no icon, and the caller gets the reader's error. A
    // folder append shows a crossed box instead.
    if (iPX_page_count_get_FD_format(0, file->get(), 0, &count, nullptr) != 0 || count == 0) return KR_error_check();
    bool loaded = false;
    file_pages_add(hwnd, file->get(), name, count, 0, &loaded);
    return KR_error_check();
}

// Splits a list such as "*.png;;*.jpg" at the semicolons. Empty parts are dropped, so this gives
// two patterns. The list is cut to 260 characters first, and null gives no patterns.
std::vector<std::string> patterns_of(const char* list) {
    std::vector<std::string> out;
    std::string_view rest(list ? list : "");
    if (rest.size() > kNameMax) rest = rest.substr(0, kNameMax);
    while (!rest.empty()) {
        const size_t cut = rest.find(';');
        if (cut != 0) out.emplace_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return out;
}

int32_t dir_append(HWND hwnd, const char* folder, const char* pattern_list) {
    if (!checked(hwnd) || !folder) return KR_error_check();
    wait_cursor wait(hwnd);
    std::string base(folder);
    if (base.empty() || base.back() != '/') base += '/';
    bool listed = false;
    const std::vector<std::string> patterns = patterns_of(pattern_list);
    for (const std::string& pattern : patterns) {
        auto names = platform::fs::find(base, pattern);
        if (!names) continue;
        listed = true;
        for (const std::string& entry : *names) {
            const std::string path = base + entry;
            if (!record_of(hwnd)) return KR_error_check();
            // A file that matches two patterns, or was added by an earlier append, gets one set of
            // icons.
            if (has_name(hwnd, path)) continue;
            // Only regular files of the folder itself: a link (to anything) is not followed.
            auto file = platform::fs::open_regular_file(path, platform::fs::access::read);
            if (!file) continue;
            KR_error_clear();
            uint32_t count = 0;
            bool loaded = false;
            bool go_on = true;
            if (iPX_page_count_get_FD_format(0, file->get(), 0, &count, nullptr) == 0 && count > 0)
                go_on = file_pages_add(hwnd, file->get(), path, count, 1, &loaded);
            // False means Escape or a window that is gone, and ends the whole walk, not just this
            // file.
            if (!go_on) return KR_error_check();
            if (!loaded) {
                // A damaged file still shows, as an icon of its own; the walk goes on.
                KR_error_clear();
                if (!icon_add(hwnd, nullptr, {path.c_str(), 0, 0, 1}, true)) return KR_error_check();
            }
        }
    }
    // The files' own failures show as their icons; a folder that cannot be read is the caller's.
    KR_error_clear();
    // The folder counts as read if one of the patterns could be listed, even when nothing matched.
    // An empty pattern list adds nothing and is no error.
    if (!listed && !patterns.empty()) KR_ERR_TEXT(-2030, 0, 0, "File open failed");
    return KR_error_check();
}

// Adds pages from a buffer. `page` above 0 asks for one page and is limited to the last: 9 of a 3
// page buffer gives page 3. 0 or less asks for the first page, or for all of them when the window
// shows all pages. The icons have an empty name, so has_name does not stop the same buffer from
// being added twice.
int32_t memory_append(HWND hwnd, const void* buffer, int64_t size, int32_t page) {
    if (!checked(hwnd)) return KR_error_check();
    if (!buffer || size <= 0) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to raw image data is NULL");
        return KR_error_check();
    }
    uint32_t count = 0;
    if (iPX_page_count_get_mem(buffer, size, &count, nullptr) != 0 || count == 0) return KR_error_check();
    uint32_t format = 0;
    int32_t compression = 0;
    if (iPX_info_get_mem_param(0, buffer, size, 1, nullptr, &format, &compression, nullptr, nullptr) != 0)
        return KR_error_check();
    uint32_t first = 1, last = 1;
    if (page > 0) {
        first = last = std::min(static_cast<uint32_t>(page), count);
    } else if (gui_thumbnail_state* s = record_of(hwnd); s && s->all_pages) {
        last = count;
    }
    for (uint32_t p = first; p <= last; ++p) {
        gui_thumbnail_state* s = record_of(hwnd);
        if (!s) break;
        KR_error_clear();
        HIORRA image = nullptr;
        if (s->embedded && (format == 21 || format == 39 || format == 50)) {
            if (iPX_load_thumbnail_mem(buffer, size, &image, 0) != 0) image = nullptr;
            // A stored picture that cannot be read is no failure: its records are dropped and the
            // page itself is loaded next.
            KR_error_clear();
        }
        if (!image &&
            (iPX_load_mem_param(format, buffer, size, static_cast<int32_t>(p), 0, &image, nullptr, nullptr) != 0 ||
             !image)) {
            if (image) iPX_image_delete(image);
            continue;
        }
        if (!icon_add(hwnd, image, {"", static_cast<int32_t>(count), static_cast<int32_t>(p), 0})) break;
    }
    return KR_error_check();
}

// ---- input --------------------------------------------------------------------------------------------

int32_t hit(HWND hwnd, const gui_thumbnail_state& s, int64_t x, int64_t y) {
    for (int32_t i = 0; i < s.count; ++i) {
        const RECT r = cell_rect(hwnd, s, i);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
    }
    return -1;
}

// GetKeyState reports a held key in the top bit of its 16 bit result.
bool down(int key) { return (static_cast<uint16_t>(GetKeyState(key)) & 0x8000u) != 0; }

bool mouse_callback(HWND hwnd, const gui_thumbnail_state& s, int32_t event, WPARAM keys, int x, int y, int32_t index) {
    // A nonzero answer from the callback means it has dealt with the event, and the button
    // handlers then stop. No callback counts as not dealt with.
    return s.mouse_cb && s.mouse_cb(reinterpret_cast<void*>(s.mouse_data), hwnd, event, static_cast<uint32_t>(keys), x,
                                    y, index) != 0;
}

void select_callback(HWND hwnd, gui_thumbnail_state* s, int32_t i) {
    // An index that names no icon is dropped silently. The callback receives the icon's own name
    // and header, not copies.
    if (!s->select_cb || i < 0 || i >= s->count) return;
    const gui_thumbnail_icon& icon = icons(s)[i];
    s->select_cb(reinterpret_cast<void*>(s->select_data), hwnd, icon.file_name, icon.info, icon.page_number);
}

void popup_open(HWND hwnd, gui_thumbnail_state* s, int32_t i, int x, int y) {
    const gui_thumbnail_icon& icon = icons(s)[i];
    // Two pixels on each side of the picture: popup_procedure draws its border and light edge
    // there and puts the picture at (2, 2).
    const int w = icon.enlarged_width + 4, h = icon.enlarged_height + 4;
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    // A top-level window that remembers the thumbnail window it belongs to and the icon it shows.
    HWND popup = CreateWindowExA(WS_EX_TOOLWINDOW, kGuiThumbnailPopupClass, "", WS_POPUP, p.x - w / 2, p.y - h / 2, w,
                                 h, GetDesktopWindow(), nullptr, gui_module(), nullptr);
    if (!popup) return;
    // The popup holds the owner and an index instead of a pointer to the icon, because the block
    // may move while it is open. popup_procedure looks the icon up again each time it paints.
    SetWindowLongPtrA(popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hwnd));
    SetWindowLongPtrA(popup, 0, static_cast<LONG_PTR>(i));
    s->popup = popup;
    // Shown without being activated, so keyboard focus stays where it was.
    ShowWindow(popup, SW_SHOWNA);
    UpdateWindow(popup);
    // The popup lies under the pointer. With the capture, the button release still reaches the
    // thumbnail window, where left_up closes the popup.
    SetCapture(hwnd);
}

void left_down(HWND hwnd, gui_thumbnail_state* s, WPARAM keys, int x, int y) {
    // A second press is ignored while an icon is held by mouse or key.
    if (s->count == 0 || s->pressed >= 0) return;
    const int32_t i = hit(hwnd, *s, x, y);
    if (mouse_callback(hwnd, *s, 0, keys, x, y, i)) return;
    // The callback may have destroyed the window or changed its icons, so the state is read again
    // before it is used.
    if (!(s = record_of(hwnd))) return;
    // Shift shows the enlarged view and changes neither selection nor current icon. With enlarged
    // views turned off, such a click does nothing.
    if (i >= 0 && (keys & MK_SHIFT)) {
        if (s->enlarged_view) popup_open(hwnd, s, i, x, y);
        return;
    }
    if (i >= 0) {
        const bool ctrl = keys & MK_CONTROL;
        if (i != s->current) {
            // With multiple selection, Ctrl toggles the clicked icon and leaves the others as they
            // are; a plain click selects it alone. With single selection Ctrl makes no difference.
            if (s->multiple && ctrl) {
                icons(s)[i].state ^= kSelected;
                const int32_t old = s->current;
                s->current = i;
                icon_redraw(hwnd, *s, old);
            } else if (s->multiple) {
                for (int32_t k = 0; k < s->count; ++k) icons(s)[k].state &= ~kSelected;
                InvalidateRect(hwnd, nullptr, 0);
                current_set(hwnd, s, i);
            } else {
                current_set(hwnd, s, i);
            }
        } else if (s->multiple) {
            if (ctrl) {
                icons(s)[i].state ^= kSelected;
            } else {
                for (int32_t k = 0; k < s->count; ++k) icons(s)[k].state &= ~kSelected;
                icons(s)[i].state |= kSelected;
                InvalidateRect(hwnd, nullptr, 0);
            }
        }
        s->pressed = i;
        icon_redraw(hwnd, *s, i);
        SetCapture(hwnd);
    }
    s->pressed = i;
    UpdateWindow(hwnd);
}

void left_up(HWND hwnd, gui_thumbnail_state* s, WPARAM keys, int x, int y) {
    if (mouse_callback(hwnd, *s, 1, keys, x, y, hit(hwnd, *s, x, y))) return;
    if (!(s = record_of(hwnd))) return;
    // With a popup open the press was a Shift click, so no icon is held: closing it is the whole
    // action.
    if (s->popup) {
        DestroyWindow(s->popup);
        s->popup = nullptr;
        ReleaseCapture();
        return;
    }
    if (s->pressed < 0) return;
    const int32_t pressed = s->pressed;
    // Reset before the redraw, since cell_draw draws the icon sunk as long as `pressed` names it.
    s->pressed = -1;
    icon_redraw(hwnd, *s, pressed);
    ReleaseCapture();
    // The click counts only when the button is released over the icon it went down on, so dragging
    // off cancels it. The callback comes last because it may destroy the window, and the state is
    // not used after it.
    if (hit(hwnd, *s, x, y) == pressed) select_callback(hwnd, s, pressed);
}

void range_flip(gui_thumbnail_state* s, int32_t from, int32_t to) {
    // Takes the ends in either order, both included, and skips indices outside the icons: (3, 1)
    // flips icons 1, 2 and 3.
    if (from > to) std::swap(from, to);
    for (int32_t i = std::max(from, 0); i <= to && i < s->count; ++i) icons(s)[i].state ^= kSelected;
}

void clear_selection(gui_thumbnail_state* s) {
    for (int32_t i = 0; i < s->count; ++i) icons(s)[i].state &= ~kSelected;
}

void key_down_handle(HWND hwnd, gui_thumbnail_state* s, int key) {
    // Also swallows the repeats of a held Enter or Space, which set `pressed` on their first
    // key-down.
    if (s->count == 0 || s->pressed >= 0) return;
    const bool shift = down(VK_SHIFT);
    // The current index is forced into range here, so the moves below can calculate from it
    // freely.
    const int32_t n = s->count, cur = std::clamp(s->current, 0, n - 1), per_row = std::max(1, s->per_row);
    int32_t next = cur;
    bool horizontal = false;
    switch (key) {
        case kKeyTab:
        case VK_LEFT:
        case VK_RIGHT: {
            const bool back =
                key == VK_LEFT || (key == kKeyTab && (shift || (static_cast<uint16_t>(GetKeyState(kKeyCapital)) & 1)));
            horizontal = true;
            if (back)
                next = cur > 0 ? cur - 1 : (s->multiple ? 0 : n - 1);
            else
                next = cur < n - 1 ? cur + 1 : (s->multiple ? n - 1 : 0);
            break;
        }
        case VK_UP:
            if (cur - per_row >= 0) {
                next = cur - per_row;
            } else if (s->multiple) {
                next = 0;
            } else {
                // Wrap through the last icon to the same column's lowest one.
                next = ((n - 1) / per_row) * per_row + cur % per_row;
                if (next >= n) next -= per_row;
            }
            break;
        case VK_DOWN:
            if (cur + per_row < n)
                next = cur + per_row;
            else
                next = s->multiple ? n - 1 : cur % per_row;
            break;
        case VK_HOME: next = 0; break;
        case VK_END: next = n - 1; break;
        case kKeyReturn:
        case kKeySpace:
            // Enter and Space act like a mouse press: the icon sinks now, and key_up_handle
            // reports it when the key is released.
            s->pressed = cur;
            icon_redraw(hwnd, *s, cur);
            SetCapture(hwnd);
            return;
        default: return;
    }
    if (horizontal) {
        // With multiple selection, Shift keeps what is selected while moving left or right;
        // without Shift the selection starts afresh.
        if (s->multiple && !shift) clear_selection(s);
    } else if (s->multiple && shift) {
        if (key == VK_UP)
            range_flip(s, next, cur - 1);
        else if (key == VK_DOWN)
            range_flip(s, cur, next);
        else if (key == VK_HOME)
            range_flip(s, 0, cur);
        else
            range_flip(s, cur, n - 1);
    } else {
        clear_selection(s);
    }
    // The new icon becomes current: the old one keeps its selection only with multiple selection.
    if (!s->multiple) icons(s)[cur].state &= ~kSelected;
    icons(s)[next].state |= kSelected;
    s->current = next;
    InvalidateRect(hwnd, nullptr, 0);
    scroll_into_view(hwnd, s);
}

void key_up_handle(HWND hwnd, gui_thumbnail_state* s, int key) {
    // Only the release of Enter or Space completes a press, and only if an icon is held.
    if ((key != kKeyReturn && key != kKeySpace) || s->pressed < 0) return;
    const int32_t pressed = s->pressed;
    s->pressed = -1;
    icon_redraw(hwnd, *s, pressed);
    ReleaseCapture();
    select_callback(hwnd, s, pressed);
}

void scroll(HWND hwnd, gui_thumbnail_state* s, int bar, WPARAM wparam) {
    // Steps follow the icon height, for both bars: 64 gives 16 for a line and 32 for a page. Very
    // small icons still move by 1.
    const int32_t line = s->icon_height > 7 ? s->icon_height / 4 : 1;
    const int32_t page = s->icon_height > 3 ? s->icon_height / 2 : 1;
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, bar, &si);
    int32_t p = si.nPos;
    switch (LOWORD(wparam)) {
        case SB_LINEUP: p -= line; break;
        case SB_LINEDOWN: p += line; break;
        case SB_PAGEUP: p -= page; break;
        case SB_PAGEDOWN: p += page; break;
        case SB_TOP: p = si.nMin; break;
        case SB_BOTTOM: p = si.nMax; break;
        case SB_THUMBPOSITION:
        // The message carries just 16 bits of the thumb position. A tall grid exceeds that, for
        // instance 1000 rows of 110 pixels = 110000, so the vertical bar uses the full position
        // from GetScrollInfo. The horizontal range is one cell step.
        case SB_THUMBTRACK: p = bar == SB_VERT ? si.nTrackPos : static_cast<int16_t>(HIWORD(wparam)); break;
        default: return;
    }
    const int32_t before = si.nPos;
    si.fMask = SIF_POS;
    si.nPos = p;
    // SetScrollInfo limits the position to the range and returns what it set. If that equals the
    // old position, as at either end, no repaint is needed.
    if (SetScrollInfo(hwnd, bar, &si, 1) == before) return;
    InvalidateRect(hwnd, nullptr, 1);
    UpdateWindow(hwnd);
}

void drop(HWND hwnd, HDROP files) {
    // The appends read files as their exports do, under the library's lock for reading.
    if (!ORr_lock_ext(0)) {
        KR_ERR_TEXT(-2903, 0, 0, "Can't lock data");
        DragFinish(files);
        return;
    }
    const UINT n = DragQueryFileA(files, 0xFFFFFFFFu, nullptr, 0);
    // The window is checked before each file, because a callback run by the previous one may have
    // destroyed it.
    for (UINT i = 0; i < n && record_of(hwnd); ++i) {
        char name[kNameMax + 1] = {};
        // A longer name would be cut to another file's name: it is left out.
        if (DragQueryFileA(files, i, nullptr, 0) > kNameMax) continue;
        DragQueryFileA(files, i, name, sizeof name);
        file_append(hwnd, name);
    }
    DragFinish(files);
    // Files that could not be read leave no error behind, as there is no caller here to receive
    // it.
    KR_error_clear();
    if (!ORr_unlock_ext(0)) KR_ERR_TEXT(-2904, 0, 0, "Can't unlock data");
}

void destroy(HWND hwnd) {
    gui_thumbnail_state* s = record_of(hwnd);
    if (!s) return;
    // The popup is a window of its own and would otherwise outlive the state it paints from.
    if (s->popup && IsWindow(s->popup)) DestroyWindow(s->popup);
    for (int32_t i = 0; i < s->count; ++i) {
        // The delete callback runs for each icon while the window still has its state, which is
        // why the state is read again after every release.
        icon_release(hwnd, s, i);
        if (!(s = record_of(hwnd))) return;
    }
    if (s->font) DeleteObject(s->font);
    if (s->palette) DeleteObject(s->palette);
    // The slot is cleared before the block is freed, so messages that still arrive find no state.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    gui_record_free(s, block_size(s->count));
}

LRESULT thumbnail_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null while the window is being created and after WM_DESTROY, so the handlers below test it
    // or look it up themselves.
    gui_thumbnail_state* s = record_of(hwnd);
    switch (message) {
        case WM_DESTROY: destroy(hwnd); return 0;
        case WM_CLOSE: return gui_close_notify(hwnd, s ? s->owner : nullptr, 3);
        case WM_PAINT: paint(hwnd); return 0;
        case WM_ERASEBKGND: return erase(hwnd, reinterpret_cast<HDC>(wparam));
        case WM_SIZE:
            if (s && s->count > 0) {
                layout(hwnd, s);
                // The whole window is repainted because a new width may move icons to other rows.
                InvalidateRect(hwnd, nullptr, 1);
            }
            return 0;
        case kActivate:
            if (LOWORD(wparam) != 0 && !IsIconic(hwnd)) InvalidateRect(hwnd, nullptr, 0);
            return 0;
        case kDialogCode: return 7;
        case WM_LBUTTONDOWN:
            if (s) left_down(hwnd, s, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            return 0;
        case WM_LBUTTONUP:
            if (s) left_up(hwnd, s, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            return 0;
        case WM_RBUTTONDOWN:
            if (s && s->count > 0 && s->pressed < 0) {
                const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
                mouse_callback(hwnd, *s, 3, wparam, x, y, hit(hwnd, *s, x, y));
            }
            return 0;
        case WM_RBUTTONUP:
            if (s) {
                const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
                mouse_callback(hwnd, *s, 1, wparam, x, y, hit(hwnd, *s, x, y));
            }
            return 0;
        case WM_KEYDOWN:
            if (s) key_down_handle(hwnd, s, static_cast<int>(wparam));
            return 0;
        case WM_KEYUP:
            if (s) key_up_handle(hwnd, s, static_cast<int>(wparam));
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (s) scroll(hwnd, s, message == WM_HSCROLL ? SB_HORZ : SB_VERT, wparam);
            return 0;
        case WM_DROPFILES: drop(hwnd, reinterpret_cast<HDROP>(wparam)); return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

LRESULT popup_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Claims the background as erased. WM_PAINT covers the whole popup, and erasing first would
    // flicker.
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return DefWindowProcA(hwnd, message, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c{0, 0, 0, 0};
    GetClientRect(hwnd, &c);
    const auto owner = reinterpret_cast<HWND>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    gui_thumbnail_state* s = owner ? record_of(owner) : nullptr;
    const auto index = static_cast<int32_t>(GetWindowLongPtrA(hwnd, 0));
    if (dc) {
        // An icon removed while the popup is open leaves an index that may be out of range; the
        // popup then shows plain ground, as it does while an error is pending.
        if (KR_error_check() != 0 || !s || index < 0 || index >= s->count) {
            fill(dc, c, kLightGrey);
        } else {
            HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
            HGDIOBJ old_pen = SelectObject(dc, black);
            Rectangle(dc, 0, 0, c.right, c.bottom);
            SelectObject(dc, old_pen);
            DeleteObject(black);
            fill(dc, RECT{1, 1, c.right - 1, 2}, RGB(255, 255, 255));
            fill(dc, RECT{1, 1, 2, c.bottom - 1}, RGB(255, 255, 255));
            SelectObject(dc, old_brush);
            const gui_thumbnail_icon& icon = icons(s)[index];
            HDC memory = CreateCompatibleDC(dc);
            HPALETTE p1 = s->palette ? SelectPalette(dc, s->palette, 1) : nullptr;
            HPALETTE p2 = s->palette ? SelectPalette(memory, s->palette, 1) : nullptr;
            const int w = c.right - 3, h = c.bottom - 3;
            if (icon.enlarged) {
                HGDIOBJ old = SelectObject(memory, icon.enlarged);
                BitBlt(dc, 2, 2, w, h, memory, 0, 0, SRCCOPY);
                SelectObject(memory, old);
            } else if (icon.bitmap) {
                HGDIOBJ old = SelectObject(memory, icon.bitmap);
                SetStretchBltMode(dc, COLORONCOLOR);
                StretchBlt(dc, 2, 2, w, h, memory, 0, 0, icon.width, icon.height, SRCCOPY);
                SelectObject(memory, old);
            }
            if (p2) SelectPalette(memory, p2, 1);
            if (p1) SelectPalette(dc, p1, 1);
            DeleteDC(memory);
        }
    }
    EndPaint(hwnd, &ps);
    return 0;
}

HPALETTE palette_332() { return OS_palette_create(ORb_dspl_fixed_palette_get(256), 256); }

HFONT title_font() {
    LOGFONTA f{};
    f.lfHeight = -10;
    f.lfPitchAndFamily = 0x22;  // VARIABLE_PITCH | FF_SWISS
    return CreateFontIndirectA(&f);
}

}  // namespace

// ---- class registration -------------------------------------------------------------------------------

int32_t iPX_GUI_thumbnail_class_register() {
    // The error state before the calls is the measure of success: a registration that returns
    // something else has added an error. Comparing with 0 would fail whenever an older error was
    // still pending.
    const int32_t before = KR_error_check();
    if (gui_class_register(kGuiThumbnailClass, CS_BYTEALIGNWINDOW, thumbnail_procedure, 4,
                           LoadCursorA(nullptr, IDC_ARROW), LTGRAY_BRUSH) != before)
        return KR_error_check();
    if (gui_class_register(kGuiThumbnailPopupClass, CS_BYTEALIGNWINDOW, popup_procedure, sizeof(LONG_PTR),
                           LoadCursorA(nullptr, IDC_ARROW), WHITE_BRUSH) != before)
        UnregisterClassA(kGuiThumbnailClass, gui_module());
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_class_unregister() {
    gui_class_unregister(kGuiThumbnailClass);
    gui_class_unregister(kGuiThumbnailPopupClass);
    return KR_error_check();
}

// ---- operations -------------------------------------------------------------------------------------------

int32_t iPX_GUI_thumbnail_window_create_ex(HWND owner, uint32_t style, const char* title, int64_t x, int64_t y,
                                           int64_t width, int64_t height, HWND* out) {
    if (out) *out = nullptr;
    // The state is allocated before the window, so that without memory no window appears. Until
    // the window has it in its slot, this function has to free it.
    auto* s = static_cast<gui_thumbnail_state*>(gui_record_alloc(block_size(0)));
    if (!s) return KR_error_check();
    s->owner = owner;
    s->icon_width = s->icon_height = 64;
    s->pressed = -1;
    s->titles = 1;
    s->embedded = 1;
    s->h_spacing = s->v_spacing = 5;
    s->frame_width = 1;
    s->bevel_width = 1;
    s->bevel_margin = 2;
    s->title_height = 30;
    s->factor = 2.5;
    s->antialias = 50;
    s->font = title_font();
    s->palette = palette_332();
    // Created hidden even if the caller asks for a visible window. Showing it must wait until the
    // state is in its slot, or the first paint would find none.
    HWND window = gui_framed_window_create(kGuiThumbnailClass, title ? title : "", style & ~WS_VISIBLE, x, y, width,
                                           height, owner);
    if (!window) {
        if (s->font) DeleteObject(s->font);
        if (s->palette) DeleteObject(s->palette);
        gui_record_free(s, block_size(0));
        KR_ERR_TEXT(-6010, reinterpret_cast<int64_t>(gui_module()), 0, "CreateWindow failed");
        return KR_error_check();
    }
    DragAcceptFiles(window, 1);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    ShowScrollBar(window, SB_BOTH, 0);
    // A child window is not shown here even when its style asks for it.
    if ((style & WS_VISIBLE) && !(style & WS_CHILD)) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    if (out) *out = window;
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_window_create(HWND owner, const char* title, int64_t x, int64_t y, int64_t width,
                                        int64_t height, HWND* out) {
    return iPX_GUI_thumbnail_window_create_ex(owner, WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, title, x, y, width,
                                              height, out);
}

int32_t iPX_GUI_thumbnail_update(HWND window) {
    if (!checked(window)) return KR_error_check();
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    HWND owner = GetParent(window);
    // A child window is first stretched over its parent's whole client area. Other windows are
    // just repainted.
    if ((style & WS_CHILD) && owner) {
        RECT c{0, 0, 0, 0};
        GetClientRect(owner, &c);
        MoveWindow(window, 0, 0, c.right, c.bottom, 1);
        HDC dc = GetDC(window);
        if (dc) {
            RECT all{0, 0, 0, 0};
            GetClientRect(window, &all);
            fill(dc, all, kLightGrey);
            ReleaseDC(window, dc);
        }
    }
    InvalidateRect(window, nullptr, 1);
    UpdateWindow(window);
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_file_append(HWND window, const char* path) { return file_append(window, path); }

int32_t iPX_GUI_thumbnail_dir_append(HWND window, const char* folder, const char* patterns) {
    return dir_append(window, folder, patterns);
}

int32_t iPX_GUI_thumbnail_memory_append(HWND window, const void* buffer, int64_t size, int32_t page) {
    return memory_append(window, buffer, size, page);
}

int32_t iPX_GUI_thumbnail_remove(HWND window, int32_t first, int32_t count) {
    gui_thumbnail_state* s = checked(window);
    if (!s || s->count == 0) return KR_error_check();
    if (first < 0 || first >= s->count || count <= 0) {
        KR_ERR_TEXT(-2005, first, count, "The specified page does not exist in this file");
        return KR_error_check();
    }
    // Limited to the icons that exist. Subtracting from the count avoids computing first + count,
    // which could overflow for a huge request.
    const int32_t n = std::min(count, s->count - first);
    if (first == 0 && n == s->count) {
        for (int32_t i = 0; i < n; ++i) {
            icon_release(window, s, i);
            if (!(s = record_of(window))) return KR_error_check();
        }
        // The count goes to 0 before the block shrinks. If the smaller block cannot be had, the
        // old one stays in use and is simply larger than needed.
        s->count = 0;
        s->current = 0;
        s->pressed = -1;
        if (gui_thumbnail_state* shrunk = block_resize(window, s, 0)) s = shrunk;
        layout(window, s);
        InvalidateRect(window, nullptr, 1);
        UpdateWindow(window);
        return KR_error_check();
    }
    // After the gap closes, this index names the icon that followed the removed ones. Removing 2
    // from index 3 of 10 leaves the former icon 5 current, at index 3.
    s->current = first;
    // All releases come before the records move, so the delete callback sees each icon's index as
    // it was before the removal.
    for (int32_t i = first; i < first + n; ++i) {
        icon_release(window, s, i);
        if (!(s = record_of(window))) return KR_error_check();
    }
    // Closes the gap; the ranges may overlap, hence memmove. It must precede block_resize, which
    // copies only the first `left` records.
    std::memmove(&icons(s)[first], &icons(s)[first + n],
                 static_cast<size_t>(s->count - first - n) * sizeof(gui_thumbnail_icon));
    const int32_t left = s->count - n;
    if (gui_thumbnail_state* shrunk = block_resize(window, s, left)) {
        s = shrunk;
    }
    s->count = left;
    // When the end of the list was removed, the last remaining icon becomes current: removing from
    // index 8 of 10 gives 8, then 7.
    s->current = std::min(s->current, s->count - 1);
    if (s->pressed >= s->count) s->pressed = -1;
    layout(window, s);
    scroll_into_view(window, s);
    InvalidateRect(window, nullptr, 1);
    UpdateWindow(window);
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_sort(HWND window, gui_thumbnail_compare_fn compare, void* user_data) {
    gui_thumbnail_state* s = checked(window);
    if (!s) return KR_error_check();
    // This pointer is used across the calls to the caller's compare function, which therefore must
    // not add or remove icons.
    gui_thumbnail_icon* v = icons(s);
    const auto out_of_order = [&](const gui_thumbnail_icon& a, const gui_thumbnail_icon& b) {
        const char* an = a.file_name ? a.file_name : "";
        const char* bn = b.file_name ? b.file_name : "";
        if (compare) return compare(user_data, window, an, bn, a.info, b.info) > 0;
        return std::strcmp(an, bn) > 0;  // strcmp compares as unsigned bytes
    };
    // A Shell sort, with gaps 2 and 1 for 5 icons. Whole records are swapped, so bitmaps, strings
    // and state bits travel with their icon and nothing is copied anew. Icons that compare equal
    // may change their order.
    for (int32_t gap = s->count / 2; gap > 0; gap /= 2) {
        for (int32_t i = gap; i < s->count; ++i) {
            for (int32_t j = i - gap; j >= 0 && out_of_order(v[j], v[j + gap]); j -= gap) std::swap(v[j], v[j + gap]);
        }
    }
    InvalidateRect(window, nullptr, 1);
    UpdateWindow(window);
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_hit_test(HWND window, int64_t x, int64_t y, int32_t* index) {
    gui_thumbnail_state* s = checked(window);
    // Writes -1 where no icon is hit, and leaves `index` untouched when the window is not valid.
    if (s && index) *index = hit(window, *s, x, y);
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_state_get(HWND window, int32_t index, uint32_t mask, uint32_t* place) {
    gui_thumbnail_state* s = checked(window);
    if (!s || !index_ok(s, index)) return KR_error_check();
    if (place) *place = icons(s)[index].state & mask;
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_state_set(HWND window, int32_t index, uint32_t mask, uint32_t value) {
    gui_thumbnail_state* s = checked(window);
    if (!s || !index_ok(s, index)) return KR_error_check();
    uint32_t& state = icons(s)[index].state;
    // Only the bits in `mask` change: state 3 with mask 1 and value 0 becomes 2.
    state = (value & mask) | (state & ~mask);
    InvalidateRect(window, nullptr, 0);
    UpdateWindow(window);
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_highlight_icons(HWND window, int32_t index) {
    gui_thumbnail_state* s = checked(window);
    if (!s || !index_ok(s, index)) return KR_error_check();
    const char* name = icons(s)[index].file_name;
    // Icons from memory have an empty name, which ties them to no file. For them the call does
    // nothing and earlier highlights stay.
    if (!name || !*name) return KR_error_check();
    const std::string kept(name);
    // Marks each page icon of the same file and clears the mark on the others, so one file at a
    // time is highlighted by this call.
    for (int32_t i = 0; i < s->count; ++i) {
        gui_thumbnail_icon& icon = icons(s)[i];
        if (icon.file_name && kept == icon.file_name)
            icon.state |= kHighlighted;
        else
            icon.state &= ~kHighlighted;
    }
    InvalidateRect(window, nullptr, 1);
    UpdateWindow(window);
    return KR_error_check();
}

namespace {

// Copies a name of at most kNameMax characters and its terminator; a longer one is refused.
void name_copy(const char* text, void* place) {
    const std::string_view t(text ? text : "");
    // `place` must have room for 261 bytes. A longer text is refused rather than cut, and `place`
    // is left as it was.
    if (t.size() > kNameMax) {
        KR_ERR_TEXT(-401, static_cast<int64_t>(t.size()), static_cast<int64_t>(kNameMax),
                    "Incoming parameter is invalid");
        return;
    }
    std::memcpy(place, t.data(), t.size());
    static_cast<char*>(place)[t.size()] = '\0';
}

}  // namespace

int32_t iPX_GUI_thumbnail_data_get(HWND window, int32_t index, int32_t item, void* place) {
    // A dead handle returns without adding an error, while a live window of another class gets one
    // from checked.
    if (!IsWindow(window)) return KR_error_check();
    gui_thumbnail_state* s = checked(window);
    if (!s || !index_ok(s, index)) return KR_error_check();
    if (!place) {
        KR_ERR(-3330, 0, 1);
        return KR_error_check();
    }
    const gui_thumbnail_icon& icon = icons(s)[index];
    // The item decides what `place` points to: an int32_t for 0 to 2, a text buffer as name_copy
    // needs it for 3 and 4, an integer of pointer size for 5, and a header pointer for 6. That
    // header still belongs to the icon and goes with it.
    switch (item) {
        case 0: *static_cast<int32_t*>(place) = icon.page_count; break;
        case 1: *static_cast<int32_t*>(place) = icon.page_number; break;
        case 2: *static_cast<int32_t*>(place) = icon.from_folder; break;
        case 3: name_copy(icon.file_name, place); break;
        // Just the title that was set: an icon showing its file name gives an empty string here.
        case 4: name_copy(icon.title ? icon.title : "", place); break;
        case 5: *static_cast<uintptr_t*>(place) = icon.user_data; break;
        case 6: *static_cast<PXDIB**>(place) = icon.info; break;
        default: KR_ERR_TEXT(-2432, item, 0, "This operation is not allowed"); break;
    }
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_data_set(HWND window, int32_t index, int32_t item, uintptr_t value) {
    if (!IsWindow(window)) return KR_error_check();
    gui_thumbnail_state* s = checked(window);
    if (!s || !index_ok(s, index)) return KR_error_check();
    gui_thumbnail_icon& icon = icons(s)[index];
    if (item == 4) {
        const char* text = reinterpret_cast<const char*>(value);
        // The copy is made before the old title is freed, so a lack of memory leaves the icon as
        // it was. A null value removes the title, and the file name shows again.
        char* copy = text ? text_copy(s->tag, text) : nullptr;
        if (text && !copy) {
            KR_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
            return KR_error_check();
        }
        if (icon.title) KR_MEMM_FREE(s->tag, icon.title);
        icon.title = copy;
        InvalidateRect(window, nullptr, 1);
        UpdateWindow(window);
    } else if (item == 5) {
        icon.user_data = value;
    } else {
        KR_ERR_TEXT(-2432, item, 0, "This operation is not allowed");
    }
    return KR_error_check();
}

namespace {

// Maps an attribute code to its int32_t field. It is shared by the get and set calls, so a new
// integer attribute needs one line here. Null means the code is unknown or belongs to a value of
// another type, which those calls handle themselves.
int32_t* int_attribute(gui_thumbnail_state* s, int32_t code) {
    switch (code) {
        case 0: return &s->icon_width;
        case 1: return &s->icon_height;
        case 2: return &s->titles;
        case 3: return &s->h_spacing;
        case 4: return &s->v_spacing;
        case 5: return &s->flat;
        case 6: return &s->frame_width;
        case 7: return &s->bevel_width;
        case 9: return &s->bevel_margin;
        case 10: return &s->enlarged_view;
        case 11: return &s->title_height;
        case 12: return &s->embedded;
        case 13: return &s->all_pages;
        case 16: return &s->current;
        case 17: return &s->multiple;
        case 19: return &s->antialias;
        case 20: return &s->resize;
        default: return nullptr;
    }
}

}  // namespace

int32_t iPX_GUI_thumbnail_attribute_get(HWND window, int32_t code, void* place) {
    gui_thumbnail_state* s = checked(window);
    if (!s) return KR_error_check();
    if (!place) {
        KR_ERR(-3330, 0, 1);
        return KR_error_check();
    }
    if (code == 8)
        *static_cast<double*>(place) = s->factor;
    else if (code == 15)
        *static_cast<HFONT*>(place) = s->font;
    else if (code == 18)
        std::memcpy(place, s->highlight, 4);
    else if (int32_t* v = int_attribute(s, code))
        *static_cast<int32_t*>(place) = *v;
    return KR_error_check();
}

int32_t iPX_GUI_thumbnail_attribute_set(HWND window, int32_t code, uintptr_t value) {
    gui_thumbnail_state* s = checked(window);
    if (!s) return KR_error_check();
    switch (code) {
        case 8:
            // Does not fit the integer parameter, so `value` is a pointer to the double. The new
            // factor counts for icons added from now on, because icon_add stores the enlarged size
            // in each.
            if (value) s->factor = *reinterpret_cast<const double*>(value);
            break;
        case 15: {
            // The window deletes the font it holds: the one it replaces goes now.
            const auto font = reinterpret_cast<HFONT>(value);
            if (s->font && s->font != font) DeleteObject(s->font);
            s->font = font;
            break;
        }
        case 18:
            if (value) std::memcpy(s->highlight, reinterpret_cast<const void*>(value), 4);
            break;
        case 16: {
            const auto k = static_cast<int32_t>(value);
            if (!index_ok(s, k)) return KR_error_check();
            // Goes through current_set instead of the plain field, so that selection and frames
            // follow the index.
            current_set(window, s, k);
            break;
        }
        case 17:
            s->multiple = static_cast<int32_t>(value);
            // Leaving multiple selection brings back the rule that the current icon is the only
            // selected one.
            if (!s->multiple) {
                clear_selection(s);
                if (s->current >= 0 && s->current < s->count) icons(s)[s->current].state |= kSelected;
            }
            break;
        default:
            // The value is stored without a range check. A new icon size shapes the grid at once,
            // while existing bitmaps keep their size and picture_draw fits them in.
            if (int32_t* v = int_attribute(s, code)) *v = static_cast<int32_t>(static_cast<uint32_t>(value));
            break;
    }
    // Several attributes change the cell size, so the grid is worked out again whichever one was
    // set.
    if (s->count > 0) {
        layout(window, s);
        InvalidateRect(window, nullptr, 1);
    }
    return KR_error_check();
}

// Defines one exported function that stores a callback with its user data, replacing the pair set
// before. Null turns the callback off, since each call site tests the pointer first. `field` is
// pasted onto _cb and _data, so the two members must share that stem.
#define THUMBNAIL_CB_REGISTER(name, field, type)                                 \
    int32_t name(HWND window, type callback, void* user_data) {                  \
        gui_thumbnail_state* s = IsWindow(window) ? record_of(window) : nullptr; \
        if (!s) {                                                                \
            KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");                   \
            return KR_error_check();                                             \
        }                                                                        \
        s->field##_cb = callback;                                                \
        s->field##_data = reinterpret_cast<uint64_t>(user_data);                 \
        return KR_error_check();                                                 \
    }

// `delete` can be passed as a field name although it is a keyword, because the macro uses it only
// pasted into delete_cb and delete_data.
THUMBNAIL_CB_REGISTER(iPX_GUI_thumbnail_CB_register, select, gui_thumbnail_select_fn)
THUMBNAIL_CB_REGISTER(iPX_GUI_thumbnail_title_CB_register, title, gui_thumbnail_title_fn)
THUMBNAIL_CB_REGISTER(iPX_GUI_thumbnail_mouse_CB_register, mouse, gui_thumbnail_mouse_fn)
THUMBNAIL_CB_REGISTER(iPX_GUI_thumbnail_delete_CB_register, delete, gui_thumbnail_index_fn)
THUMBNAIL_CB_REGISTER(iPX_GUI_thumbnail_create_CB_register, create, gui_thumbnail_index_fn)
THUMBNAIL_CB_REGISTER(iPX_GUI_thumbnail_load_CB_register, load, gui_thumbnail_load_fn)

#undef THUMBNAIL_CB_REGISTER
