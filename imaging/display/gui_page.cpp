// The page view: the pages of a document as a grid of thumbnails with a title under each. The
// state is one block, a header followed by one entry per page, kept in the window's user-data
// slot; adding a page replaces the block by one with room for one more entry.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dspl_ddb.h"
#include "dspl_draw.h"
#include "dspl_group.h"
#include "dspl_palettes.h"
#include "gui_windows.h"
#include "io/load_roads.h"
#include "io/optional_calls.h"
#include "io/page_queries.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "runtime/sync_obj.h"

using namespace win;

namespace {

constexpr int kVkTab = 0x09, kVkReturn = 0x0D, kVkCapital = 0x14, kVkEscape = 0x1B, kVkSpace = 0x20, kVkDelete = 0x2E;
// The window style bit of a maximized window; layout leaves such a view as it is.
constexpr DWORD kMaximized = 0x01000000;
// The span of keyboard messages. The loading loop takes just these from the queue and leaves all
// others waiting.
constexpr UINT kKeyFirst = 0x100, kKeyLast = 0x108;
constexpr size_t kNameMax = 260;  // the longest dropped file name appended

// One page. The thumbnail and the title belong to the entry and go with it; the image does not,
// and removing a page leaves its handle undeleted. The sizes are those the thumbnail was made at,
// which can differ from the view's current ones.
struct gui_page_entry {
    HIORRA image;
    HBITMAP thumbnail;
    int32_t thumbnail_width, thumbnail_height;
    char* title;
};

// The header of the block; the page entries follow directly behind it. The block is moved with
// memcpy and its entries with memmove, so both types must stay plain data. A pointer to it goes
// stale when a page is added, hence the repeated record_of calls.
struct gui_page_state {
    KR_memm_tag tag;
    HWND parent;
    int32_t group;
    int32_t thumbnail_width, thumbnail_height;
    // Zero-based indexes, -1 for none; the exported calls and the callbacks count pages from 1.
    int32_t active, pressed;
    // Worked out by layout and 0 until it has run, which is why readers go through columns_of.
    int32_t columns, rows;
    // A drag is running while drag_source is not -1. The drop_target is -1 while the mouse is over
    // no page.
    int32_t drag_source, drop_target;
    COLORREF saved_text, saved_background;
    HGDIOBJ drag_previous;
    HBITMAP drag_bitmap;
    HDC drag_dc, screen_dc;
    // The client rectangle inverted at the moment. Inverting the very same rectangle again
    // restores it, so it changes only after that.
    RECT target;
    HDC window_dc;
    // Where the drag image now stands on the screen, in screen coordinates.
    RECT drag_image;
    HFONT font;
    gui_page_order_fn order;
    gui_page_select_fn select;
    gui_page_delete_fn on_delete;
    uint64_t order_user_data, select_user_data, delete_user_data;
    int32_t count;
    // Set once on_destroy has begun: remove_page then skips layout and repainting, and the delete
    // callback is told.
    int32_t destroying;
    HPALETTE palette;
    HWND palette_window;
    int32_t drag_enabled;
    int32_t antialias;
    // When 0 the display layer scales the page while drawing; otherwise it is the method passed to
    // iPX_IP_resize for a scaled copy.
    int32_t resize_method;
    HFONT own_font;  // the font made at creation, until attribute 3 replaces it

    gui_page_entry* entries() { return reinterpret_cast<gui_page_entry*>(this + 1); }
};
// The entries start at this + 1, so the header's size must be a multiple of their alignment.
static_assert(sizeof(gui_page_state) % alignof(gui_page_entry) == 0);

// Null for a null or dead handle, a window of another class, or a view whose slot is still or
// again empty. Code that has run a callback or sent a message calls it again, since the view may
// be gone or its block replaced.
gui_page_state* record_of(HWND view) {
    if (!view || !IsWindow(view) || !gui_class_is(view, kGuiPageClass, 64)) return nullptr;
    return reinterpret_cast<gui_page_state*>(GetWindowLongPtrA(view, GWLP_USERDATA));
}

// Takes the page number as the exports do, from 1.
bool page_in(const gui_page_state* s, int64_t page) { return page >= 1 && page <= s->count; }

// Thumbnail sizes are held to what a bitmap and the grid's arithmetic can take.
int32_t thumbnail_extent(int32_t v) { return std::clamp<int32_t>(v, 0, 32767); }

// Never 0, so it can be used as a divisor before the first layout.
int columns_of(const gui_page_state* s) { return s->columns > 0 ? s->columns : 1; }

int scroll_position(HWND view, int bar) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(view, bar, &si) ? si.nPos : 0;
}

// The cell (thumbnail frame) of page i in client coordinates.
RECT cell_rect(HWND view, const gui_page_state* s, int i) {
    const int columns = columns_of(s);
    // With the default 85 x 110 thumbnails the pitch is 93 x 151. Index 4 in three columns is
    // column 1 of row 1, so its cell starts at 5 + 93 = 98, 5 + 151 = 156 and, three larger than
    // the thumbnail, ends at 186, 269.
    const int x = 5 - scroll_position(view, SB_HORZ) + (i % columns) * (s->thumbnail_width + 8);
    const int y = 5 - scroll_position(view, SB_VERT) + (i / columns) * (s->thumbnail_height + 41);
    return RECT{x, y, x + s->thumbnail_width + 3, y + s->thumbnail_height + 3};
}

// The drag image and the drop highlight: the cell shrunk by one pixel, and one more at the right
// and bottom.
RECT inner_rect(HWND view, const gui_page_state* s, int i) {
    RECT r = cell_rect(view, s, i);
    // What is left is exactly the thumbnail's size: a cell from 98 to 186 gives 99 to 184, which
    // is 85. The drag bitmap has that size too, so it can be copied without scaling.
    return RECT{r.left + 1, r.top + 1, r.right - 2, r.bottom - 2};
}

// The zero-based index of the cell under a client position, or -1. Titles and the gaps between
// cells belong to no page.
int hit(HWND view, const gui_page_state* s, int64_t x, int64_t y) {
    for (int i = 0; i < s->count; ++i) {
        const RECT r = cell_rect(view, s, i);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
    }
    return -1;
}

// A stock brush, which needs no DeleteObject.
HBRUSH light_grey() { return static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)); }

// An empty or reversed rectangle draws nothing. The callers rely on this when a border strip
// shrinks away, as when a thumbnail is larger than its cell.
void fill(HDC dc, const RECT& r, HBRUSH brush) {
    if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, brush);
}

// A null clip means no limit; a rectangle wholly outside the clip is skipped.
void fill_clipped(HDC dc, const RECT& r, const RECT* clip, HBRUSH brush) {
    RECT part = r;
    if (clip && !IntersectRect(&part, &r, clip)) return;
    fill(dc, part, brush);
}

// ---- thumbnails ----------------------------------------------------------------------------------

HBITMAP make_thumbnail(HWND view, const gui_page_state* s, HIORRA image, bool colour) {
    // The bitmap returned is the caller's to delete. It is null when a context could not be had or
    // a side is 0; an invalid image gives a plain grey one.
    HDC window_dc = GetDC(view);
    if (!window_dc) return nullptr;
    HDC memory = CreateCompatibleDC(window_dc);
    if (!memory) {
        ReleaseDC(view, window_dc);
        return nullptr;
    }
    const int w = s->thumbnail_width, h = s->thumbnail_height;
    const bool valid = gui_image_valid(image);
    const PXDsplRect device{0, 0, w + 1, h + 1};
    if (valid) iPX_dspl_layout_set(image, s->group, 2, nullptr, &device, nullptr, 0, 0, 0, 0);
    // Without colour the bitmap has one bit per pixel, as the drag image needs.
    HBITMAP bitmap = w > 0 && h > 0
                         ? (colour ? CreateCompatibleBitmap(window_dc, w, h) : CreateBitmap(w, h, 1, 1, nullptr))
                         : nullptr;
    if (bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        if (valid) {
            HIORRA drawn = image, copy = nullptr;
            // The resize call is optional: where it is not available, the display layer scales the
            // page as it does for method 0.
            if (s->resize_method != 0 && iPX_IP_resize) {
                int32_t orientation = 0;
                iPX_dspl_orientation_get(image, s->group, &orientation);
                PXDsplRect shown{};
                iPX_dspl_layout_get(image, s->group, &shown, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                // A group that was never given an image rectangle shows the whole image.
                if (shown.width <= 0 || shown.height <= 0)
                    shown = PXDsplRect{0, 0, ORb_width_get(image), ORb_height_get(image)};
                if (shown.width > 0 && shown.height > 0) {
                    const double across = static_cast<double>(w) / static_cast<double>(shown.width);
                    const double down = static_cast<double>(h) / static_cast<double>(shown.height);
                    int64_t cw = w, ch = h;
                    // The smaller ratio decides, so the copy fits both ways. A 1700 x 1100 page in
                    // 85 x 110 has ratios 0.05 and 0.1: the width stays 85 and the height becomes
                    // 1100 * 0.05 = 55.
                    if (down > across) {
                        ch = static_cast<int64_t>(across * static_cast<double>(shown.height) + 0.5);
                    } else {
                        cw = static_cast<int64_t>(down * static_cast<double>(shown.width) + 0.5);
                    }
                    // A very long page can round to 0 in one direction: 10000 x 10 at 0.0085 gives
                    // a height of 0, raised here to 1.
                    if (iPX_IP_resize(image, &copy, std::max<int64_t>(cw, 1), std::max<int64_t>(ch, 1),
                                      static_cast<uint32_t>(s->resize_method), nullptr, 0, 100) == 0 &&
                        gui_image_valid(copy)) {
                        // The drawing goes by the settings of the image drawn, so the page's
                        // orientation has to be carried over to the copy.
                        iPX_dspl_orientation_set(copy, s->group, orientation);
                        // The copy is laid out in the thumbnail as the page is.
                        iPX_dspl_layout_set(copy, s->group, 2, nullptr, &device, nullptr, 0, 0, 0, 0);
                        drawn = copy;
                    } else {
                        // Forgets a copy that failed, so that the page itself is drawn and the
                        // deletion below has nothing to act on.
                        copy = nullptr;
                    }
                }
            }
            const uint8_t white[3] = {255, 255, 255};
            const PXDsplRect clip{0, 0, w, h};
            iPX_dspl_antialias_set_ex(drawn, s->group, 0x11001, s->antialias, 0);
            iPX_dspl_background_set(drawn, s->group, 3, white, nullptr);
            iPX_dspl_dithering_set(drawn, s->group, 256);
            iPX_dspl_layout_set(drawn, s->group, 4, nullptr, nullptr, &clip, 0, 0, 0, 0);
            // Drawn for no window: the display layer keeps the scroll bars of the window it draws
            // for in step with the page, and the view's bars are its own.
            iPX_dspl_image_draw(drawn, s->group, nullptr, memory, nullptr);
            // Deletes the scaled copy alone; the page's image is untouched.
            if (copy && iPX_image_delete) iPX_image_delete(copy);
        } else {
            fill(memory, RECT{0, 0, w, h}, light_grey());
        }
        // The bitmap has to leave the memory context before that is deleted, and before other code
        // can select it into one of its own.
        SelectObject(memory, previous);
    }
    DeleteDC(memory);
    ReleaseDC(view, window_dc);
    return bitmap;
}

// Replaces the page's thumbnail and notes the size it was made at, by which draw_cell centres it
// even after the view's size has changed.
void remake_thumbnail(HWND view, gui_page_state* s, int i) {
    gui_page_entry& e = s->entries()[i];
    if (e.thumbnail) DeleteObject(e.thumbnail);
    e.thumbnail = make_thumbnail(view, s, e.image, true);
    e.thumbnail_width = s->thumbnail_width;
    e.thumbnail_height = s->thumbnail_height;
}

// ---- drawing ---------------------------------------------------------------------------------------

void draw_title(HDC dc, const gui_page_state* s, int i, const RECT& cell) {
    const gui_page_entry& e = const_cast<gui_page_state*>(s)->entries()[i];
    char number[24];
    std::snprintf(number, sizeof number, " %d ", i + 1);
    // An untitled page shows its number counted from 1: index 2 gives " 3 ".
    const char* text = e.title ? e.title : number;
    // Clears the old text first. The strip starts 5 to the left of the cell, so the gap beside the
    // title is covered as well.
    fill(dc, RECT{cell.left - 5, cell.bottom + 3, cell.right, cell.bottom + 33}, light_grey());
    RECT box{cell.left, cell.bottom + 3, cell.right, cell.bottom + 33};
    HGDIOBJ font = SelectObject(dc, s->font);
    const bool active = i == s->active;
    const COLORREF background = SetBkColor(dc, active ? GetSysColor(COLOR_HIGHLIGHT) : RGB(192, 192, 192));
    const COLORREF foreground = SetTextColor(dc, active ? GetSysColor(COLOR_HIGHLIGHTTEXT) : RGB(0, 0, 0));
    DrawTextA(dc, text, -1, &box, DT_CENTER | DT_WORDBREAK);
    // The context goes on to the next cell or back to the system, so its colours and font are put
    // back.
    SetTextColor(dc, foreground);
    SetBkColor(dc, background);
    SelectObject(dc, font);
}

// Draws one cell from the outside in: grey around the thumbnail and the cell, then the frame, then
// the thumbnail. The cell c comes in the context's coordinates, which on_paint has shifted by the
// scroll position and redraw_cell has not, so it must not be worked out in here.
void draw_cell(HDC dc, HWND view, const gui_page_state* s, int i, bool pressed, const RECT& c, const RECT* clip) {
    const gui_page_entry& e = const_cast<gui_page_state*>(s)->entries()[i];
    const RECT inner{c.left, c.top + 1, c.right, c.bottom - 1};
    RECT place = inner;
    // A pressed page is drawn one pixel further right and down.
    if (pressed) OffsetRect(&place, 1, 1);
    const int w = e.thumbnail_width, h = e.thumbnail_height;
    // At the default size the inside is 88 x 111 and the thumbnail 85 x 110, so the offsets are 3
    // / 2 = 1 and 1 / 2 = 0. With inner starting one below the cell's top, that is where
    // inner_rect puts its rectangle.
    const int tx = place.left + ((place.right - place.left) - w) / 2;
    const int ty = place.top + ((place.bottom - place.top) - h) / 2;
    const RECT thumb{tx, ty, tx + w, ty + h};
    HBRUSH grey = light_grey();
    // Grey goes into the four strips around the thumbnail, not under it.
    fill_clipped(dc, RECT{inner.left, inner.top, thumb.left, inner.bottom}, clip, grey);
    fill_clipped(dc, RECT{thumb.right, inner.top, inner.right, inner.bottom}, clip, grey);
    fill_clipped(dc, RECT{thumb.left, inner.top, thumb.right, thumb.top}, clip, grey);
    fill(dc, RECT{thumb.left, thumb.bottom, thumb.right, inner.bottom}, grey);
    fill_clipped(dc, RECT{c.left - 5, c.top - 5, c.right, c.top}, clip, grey);
    fill_clipped(dc, RECT{c.left - 5, c.top, c.left, c.bottom}, clip, grey);
    fill_clipped(dc, RECT{c.left - 5, c.bottom, c.right, c.bottom + 3}, clip, grey);

    const RECT f{c.left - 1, c.top - 1, c.right + 1, c.bottom + 1};
    HBRUSH outline = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (!pressed) {
        const RECT frame{f.left + 1, f.top + 1, f.right - 2, f.bottom - 2};
        FrameRect(dc, &frame, outline);
        // The black edges at the right and bottom make the cell look raised. They start three
        // pixels in, and the grey pieces after them clear the corners where the pressed frame has
        // been.
        fill(dc, RECT{f.right - 2, f.top + 3, f.right - 1, f.bottom - 1}, black);
        fill(dc, RECT{f.left + 3, f.bottom - 2, f.right - 2, f.bottom - 1}, black);
        fill(dc, RECT{f.right - 2, f.top + 1, f.right - 1, f.top + 3}, grey);
        fill(dc, RECT{f.left + 1, f.bottom - 2, f.left + 3, f.bottom - 1}, grey);
    } else {
        const RECT frame{f.left + 2, f.top + 2, f.right - 1, f.bottom - 1};
        FrameRect(dc, &frame, outline);
        // The pressed frame lies one pixel further in, so the raised frame's top and left edges
        // have to be wiped.
        fill(dc, RECT{f.left + 1, f.top, f.right - 1, f.top + 2}, grey);
        fill(dc, RECT{f.left, f.top, f.left + 2, f.bottom - 1}, grey);
    }

    // The palette of the palette window (when one is set) goes in first and stays selected.
    HPALETTE foreign = nullptr;
    if (s->palette_window && IsWindow(s->palette_window)) {
        HDC other = GetDC(s->palette_window);
        if (other) {
            // SelectPalette returns the palette that was selected before. Putting ours in and
            // taking it straight out again is how the other window's palette is read.
            foreign = SelectPalette(other, s->palette, 1);
            SelectPalette(other, foreign, 1);
            ReleaseDC(s->palette_window, other);
        }
    }
    HPALETTE before = foreign ? SelectPalette(dc, foreign, 1) : nullptr;
    HPALETTE previous = SelectPalette(dc, s->palette, 1);
    // Holds the palette the context came with, whichever of the two selections above displaced it.
    if (!before) before = previous;
    RealizePalette(dc);
    if (e.thumbnail) {
        HDC memory = CreateCompatibleDC(dc);
        if (memory) {
            HPALETTE memory_palette = SelectPalette(memory, s->palette, 1);
            HGDIOBJ old = SelectObject(memory, e.thumbnail);
            RECT part = thumb;
            // The source position moves with the clipped destination, so a partial repaint copies
            // the matching part of the thumbnail.
            if (!clip || IntersectRect(&part, &thumb, clip))
                BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, memory, part.left - tx,
                       part.top - ty, SRCCOPY);
            SelectObject(memory, old);
            SelectPalette(memory, memory_palette, 1);
            DeleteDC(memory);
        }
    }
    SelectPalette(dc, foreign ? foreign : before, 1);
    (void)view;
}

// Titles and cells drawn outside WM_PAINT: a context of the view, client coordinates.
void redraw_title(HWND view, const gui_page_state* s, int i) {
    // An index of -1 is normal here: the first page to become active has no predecessor to redraw.
    if (i < 0 || i >= s->count) return;
    HDC dc = GetDC(view);
    if (!dc) return;
    draw_title(dc, s, i, cell_rect(view, s, i));
    ReleaseDC(view, dc);
}

void redraw_cell(HWND view, const gui_page_state* s, int i, bool pressed) {
    if (i < 0 || i >= s->count) return;
    HDC dc = GetDC(view);
    if (!dc) return;
    // The cell is drawn whole, at its present scrolled place.
    draw_cell(dc, view, s, i, pressed, cell_rect(view, s, i), nullptr);
    ReleaseDC(view, dc);
}

// The index changes before the titles are redrawn, since draw_title picks its colours by comparing
// with s->active; the former page so loses its highlight.
void make_active(HWND view, gui_page_state* s, int i) {
    const int previous = s->active;
    s->active = i;
    if (previous != i) redraw_title(view, s, previous);
    redraw_title(view, s, i);
}

// ---- layout and scrolling ----------------------------------------------------------------------------

void layout(HWND view, gui_page_state* s) {
    if (static_cast<DWORD>(GetWindowLongPtrA(view, GWL_STYLE)) & kMaximized) return;
    RECT client{};
    GetClientRect(view, &client);
    const int cw = client.right, ch = client.bottom;
    const int pitch_x = s->thumbnail_width + 8, pitch_y = s->thumbnail_height + 41;
    // Whole cells that fit beside the left margin, held between 1 and the page count. A client 300
    // wide gives (300 - 5) / 93 = 3 columns, and 7 pages then take (7 + 2) / 3 = 3 rows.
    int columns = pitch_x > 0 ? (cw - 5) / pitch_x : 1;
    columns = std::max(1, std::min(columns, std::max(s->count, 1)));
    s->columns = columns;
    s->rows = (s->count + columns - 1) / columns;
    // A horizontal bar is needed when not even one column fits, and then its range is one cell.
    const bool horizontal = cw - 5 < pitch_x;
    SCROLLINFO h{sizeof(SCROLLINFO),
                 SIF_RANGE | SIF_PAGE,
                 0,
                 horizontal ? pitch_x : 0,
                 horizontal ? static_cast<UINT>(std::max(cw - 5, 0)) : 0u,
                 0,
                 0};
    SetScrollInfo(view, SB_HORZ, &h, 1);
    // Showing or hiding a bar changes the client area and can send WM_SIZE, which enters layout
    // again before this call returns.
    ShowScrollBar(view, SB_HORZ, horizontal);
    // Three rows at the default pitch need 453 pixels; in a client lower than that the vertical
    // bar appears.
    const bool vertical = s->rows * pitch_y > ch;
    const int page = ch - (horizontal ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    SCROLLINFO v{sizeof(SCROLLINFO),
                 SIF_RANGE | SIF_PAGE,
                 0,
                 vertical ? s->rows * pitch_y : 0,
                 vertical ? static_cast<UINT>(std::max(page, 0)) : 0u,
                 0,
                 0};
    SetScrollInfo(view, SB_VERT, &v, 1);
    ShowScrollBar(view, SB_VERT, vertical);
}

// True when the vertical position changed.
bool scroll_into_view(HWND view, const gui_page_state* s, int i) {
    if (i < 0 || i >= s->count) return false;
    const RECT cell = cell_rect(view, s, i);
    RECT client{};
    GetClientRect(view, &client);
    int delta = 0;
    if (cell.bottom > client.bottom) {
        // The extra 38 brings the title under the cell into view too. A cell ending at 420 in a
        // client 300 high moves by 120 + 38 = 158.
        delta = cell.bottom - client.bottom + 38;
    } else if (cell.top < client.top) {
        // Negative, and 5 more than the overlap, so that the margin above the cell shows as well.
        delta = cell.top - client.top - 5;
    } else {
        return false;
    }
    const int old = scroll_position(view, SB_VERT);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, old + delta, 0};
    // SetScrollInfo returns the position it really set, held to the range. A view already at its
    // end therefore reports no change and is not repainted for nothing.
    return SetScrollInfo(view, SB_VERT, &si, 1) != old;
}

// Paints at once and does not wait for the message loop. This matters while a file loads, as that
// loop takes keyboard messages alone from the queue.
void repaint(HWND view, bool erase) {
    InvalidateRect(view, nullptr, erase);
    UpdateWindow(view);
}

// A page chosen by the keyboard or shown after it was added: active, titles redrawn, scrolled into
// view (the whole view repainted when that scrolled, else only its cell).
void show_page(HWND view, gui_page_state* s, int i, bool cell_only) {
    make_active(view, s, i);
    if (scroll_into_view(view, s, i)) {
        repaint(view, true);
    } else if (cell_only) {
        const RECT cell = cell_rect(view, s, i);
        // No scrolling took place, so the cell can be repainted where it stands.
        InvalidateRect(view, &cell, 0);
        UpdateWindow(view);
    }
}

void on_scroll(HWND view, gui_page_state* s, int bar, WPARAM wparam) {
    const int code = LOWORD(wparam);
    const int message_position = static_cast<SHORT>(HIWORD(wparam));
    const int th = s->thumbnail_height;
    // A line is a quarter of the thumbnail's height and a page half of it, 27 and 55 at the
    // default 110, and at least 1 so that tiny thumbnails still scroll. The same steps serve both
    // directions.
    const int line = th > 7 ? th / 4 : 1, page = th > 3 ? th / 2 : 1;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(view, bar, &si);
    const int old = si.nPos;
    int position = old;
    switch (code) {
        case SB_LINEUP: position -= line; break;
        case SB_LINEDOWN: position += line; break;
        case SB_PAGEUP: position -= page; break;
        case SB_PAGEDOWN: position += page; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: {
            SCROLLINFO track{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
            // The message carries 16 bits of position, too few for a long document: 500 rows at a
            // pitch of 151 reach 75500. The full value is asked for, and the message's is the
            // fallback.
            position = GetScrollInfo(view, bar, &track) ? track.nTrackPos : message_position;
            break;
        }
        case SB_TOP: position = si.nMin; break;
        case SB_BOTTOM: position = si.nMax; break;
        // Other codes, the end of scrolling among them, move nothing.
        default: return;
    }
    SCROLLINFO set{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
    const int now = SetScrollInfo(view, bar, &set, 1);
    // The contents move by what the bar really moved. A line down from 0 gives 0 - 27 = -27, which
    // is upwards; at the end of the range it is 0.
    const int moved = old - now;
    if (bar == SB_HORZ) {
        ScrollWindowEx(view, moved, 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
    } else {
        ScrollWindowEx(view, 0, moved, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
    }
    UpdateWindow(view);
}

// ---- painting ----------------------------------------------------------------------------------------

void on_paint(HWND view, gui_page_state* s) {
    PAINTSTRUCT ps{};
    // From here BeginPaint and EndPaint have to pair, or the area stays invalid and WM_PAINT keeps
    // coming. The record s may be null, for a view that has none yet; it is painted grey.
    HDC dc = BeginPaint(view, &ps);
    if (!dc) return;
    const int hx = scroll_position(view, SB_HORZ), vy = scroll_position(view, SB_VERT);
    POINT origin{};
    // The origin is set to the scroll position, so the painting works in coordinates of the whole
    // grid. The update area and the cells, both found in client coordinates, are shifted by the
    // same amount: scrolled by 151, the first cell's top goes from -146 back to 5.
    SetWindowOrgEx(dc, hx, vy, &origin);
    RECT update = ps.rcPaint;
    OffsetRect(&update, hx, vy);
    if (s && s->count > 0) {
        for (int i = 0; i < s->count; ++i) {
            RECT cell = cell_rect(view, s, i);
            OffsetRect(&cell, hx, vy);
            // The cell with the margins that draw_cell fills; the title strip below it is tested
            // on its own, so a page is drawn no further than the update touches it.
            const RECT around{cell.left - 5, cell.top - 5, cell.right, cell.bottom + 3};
            RECT meet;
            if (IntersectRect(&meet, &around, &update)) {
                // The pressed look comes from the state, so a repaint during a press keeps it.
                draw_cell(dc, view, s, i, i == s->pressed, cell, &update);
            }
            const RECT strip{cell.left - 5, cell.bottom + 3, cell.right, cell.bottom + 36};
            if (IntersectRect(&meet, &strip, &update)) draw_title(dc, s, i, cell);
        }
    } else {
        RECT client{};
        GetClientRect(view, &client);
        OffsetRect(&client, hx, vy);
        fill(dc, client, light_grey());
    }
    SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
    EndPaint(view, &ps);
}

// Fills just the areas that belong to no page, as the cells paint their own margins and
// backgrounds. Without pages, or without a record, that is the whole client.
void on_erase(HWND view, gui_page_state* s, HDC dc) {
    RECT client{};
    GetClientRect(view, &client);
    HBRUSH grey = light_grey();
    if (!s || s->count == 0) {
        fill(dc, client, grey);
        return;
    }
    const int hx = scroll_position(view, SB_HORZ), vy = scroll_position(view, SB_VERT);
    const int px = s->thumbnail_width + 8, py = s->thumbnail_height + 41;
    const int columns = columns_of(s), rows = (s->count + columns - 1) / columns;
    fill(dc, RECT{columns * px - hx, 0, client.right, client.bottom}, grey);
    fill(dc, RECT{0, rows * py - vy, client.right, client.bottom}, grey);
    // The unused places of the last row: 7 pages in 3 columns leave indexes 7 and 8.
    for (int j = s->count; j < rows * columns; ++j) {
        const int x = (j % columns) * px - hx, y = (j / columns) * py - vy;
        fill(dc, RECT{x, y, x + px, y + py}, grey);
    }
}

// ---- the page list -----------------------------------------------------------------------------------

// A new page at index (its entry made, no title, no thumbnail yet); the record that replaced the
// view's, or null when no block could be had.
gui_page_state* add_entry(HWND view, gui_page_state* s, HIORRA image, int index) {
    const uint64_t size = sizeof(gui_page_state) + sizeof(gui_page_entry) * static_cast<uint64_t>(s->count + 1);
    auto* grown = static_cast<gui_page_state*>(gui_block_alloc(s->tag, size));
    // On failure the old block is still the view's and is unchanged.
    if (!grown) return nullptr;
    std::memcpy(grown, s, sizeof(gui_page_state) + sizeof(gui_page_entry) * static_cast<uint64_t>(s->count));
    // From here the caller's pointer is dead; it must go on with the one returned.
    gui_block_free(s->tag, s);
    s = grown;
    SetWindowLongPtrA(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    gui_page_entry* e = s->entries();
    // Opens the gap at index. Appending, with index equal to the count, moves nothing.
    std::memmove(e + index + 1, e + index, sizeof(gui_page_entry) * static_cast<size_t>(s->count - index));
    e[index] = gui_page_entry{image, nullptr, 0, 0, nullptr};
    ++s->count;
    return s;
}

// Takes out page i, in an order that matters: the callback runs while the entry is still in the
// list, and the entry is released after it. Both the delete and the order callback may change or
// destroy the view, so the record is fetched again after each.
void remove_page(HWND view, gui_page_state* s, int i) {
    HIORRA image = s->entries()[i].image;
    if (gui_image_valid(image)) iPX_dspl_grp_reset(image, s->group);
    if (s->on_delete) s->on_delete(reinterpret_cast<void*>(s->delete_user_data), view, image, i + 1, s->destroying);
    s = record_of(view);
    // The callback may have removed pages itself, so the index is checked against the new count.
    if (!s || i >= s->count) return;
    gui_page_entry* e = s->entries();
    if (e[i].thumbnail) DeleteObject(e[i].thumbnail);
    gui_block_free(s->tag, e[i].title);
    std::memmove(e + i, e + i + 1, sizeof(gui_page_entry) * static_cast<size_t>(s->count - i - 1));
    --s->count;
    // The active index stays, and so passes to the page that moved up. Removing the last of three
    // pages while it is active leaves 1, and removing the only page leaves -1.
    if (s->active > s->count - 1) s->active = s->count - 1;
    if (s->pressed >= s->count) s->pressed = -1;
    if (s->count > 0) {
        // The order callback is left out once the list is empty.
        if (s->order) s->order(reinterpret_cast<void*>(s->order_user_data), view);
        s = record_of(view);
        if (!s) return;
        if (!s->destroying) {
            layout(view, s);
            redraw_title(view, s, s->active);
            scroll_into_view(view, s, s->active);
        }
    }
    if (!s->destroying && IsWindow(view)) repaint(view, true);
}

void move_page(HWND view, gui_page_state* s, int from, int to) {
    gui_page_entry* e = s->entries();
    // Rotates the stretch between the two places so that the pages in between close up. Moving 1
    // to 3 turns A B C D E into A C D B E; moving 3 to 1 gives A D B C E.
    if (from < to) {
        std::rotate(e + from, e + from + 1, e + to + 1);
    } else {
        std::rotate(e + to, e + from, e + from + 1);
    }
    s->drag_source = -1;
    s->pressed = -1;
    if (s->order) s->order(reinterpret_cast<void*>(s->order_user_data), view);
    if (IsWindow(view)) repaint(view, true);
}

// Hands the page to the select callback, numbered from 1. That callback may close the view, so a
// caller must fetch the record again before it uses s.
void select_page(HWND view, gui_page_state* s, int i) {
    if (s->select) s->select(reinterpret_cast<void*>(s->select_user_data), view, s->entries()[i].image, i + 1);
}

// ---- mouse and keyboard ---------------------------------------------------------------------------

void blit_drag_image(gui_page_state* s) {
    const RECT& r = s->drag_image;
    BitBlt(s->screen_dc, r.left, r.top, r.right - r.left, r.bottom - r.top, s->drag_dc, 0, 0, SRCINVERT);
}

// Starts a reorder drag: the source page is marked as the first drop target and its image is put
// on the screen. The contexts and the bitmap made here stay in the state until drag_release.
void drag_start(HWND view, gui_page_state* s, int source) {
    if (source != s->active) make_active(view, s, source);
    RECT image = inner_rect(view, s, source);
    s->window_dc = GetDC(view);
    s->screen_dc = GetDC(nullptr);
    s->drop_target = source;
    s->target = image;
    InvertRect(s->window_dc, &s->target);
    s->drag_dc = CreateCompatibleDC(s->window_dc);
    s->drag_bitmap = make_thumbnail(view, s, s->entries()[source].image, false);
    s->drag_previous = SelectObject(s->drag_dc, s->drag_bitmap);
    // In a copy from one bit to colour, black pixels take the text colour and white ones the
    // background colour. With white and black chosen here, the dark parts of the page invert the
    // screen and the white parts leave it as it is.
    s->saved_text = SetTextColor(s->screen_dc, RGB(255, 255, 255));
    s->saved_background = SetBkColor(s->screen_dc, RGB(0, 0, 0));
    POINT a{image.left, image.top}, b{image.right, image.bottom};
    ClientToScreen(view, &a);
    ClientToScreen(view, &b);
    s->drag_image = RECT{a.x, a.y, b.x, b.y};
    blit_drag_image(s);
    // The capture brings moves beyond the window, which scroll the view, and the release of the
    // button wherever it happens.
    SetCapture(view);
    s->drag_source = source;
}

// Follows the mouse during a drag. Outside the client it scrolls by one line for each move; inside
// it updates the highlighted page and moves the image.
void drag_move(HWND view, gui_page_state* s, int x, int y) {
    RECT client{};
    GetClientRect(view, &client);
    const bool left = x<0, right = x> client.right, above = y<0, below = y> client.bottom;
    if (left || right || above || below) {
        // Both marks have to be off before the view scrolls: scrolling shifts and repaints the
        // pixels under them, and a second inversion would no longer restore them.
        if (s->drop_target >= 0) InvertRect(s->window_dc, &s->target);
        s->drop_target = -1;
        blit_drag_image(s);
        if (left || right) {
            // The horizontal and vertical line codes share their values, so on_scroll serves both
            // directions. In a corner the horizontal one wins.
            SendMessageA(view, WM_HSCROLL, left ? SB_LINELEFT : SB_LINERIGHT, 0);
        } else {
            SendMessageA(view, WM_VSCROLL, above ? SB_LINEUP : SB_LINEDOWN, 0);
        }
        // The message ran the view's procedure, so the record is looked up again before use.
        s = record_of(view);
        if (!s) return;
        blit_drag_image(s);
        return;
    }
    const int page = hit(view, s, x, y);
    if (page != s->drop_target) {
        // The target still holds the old page's rectangle here; inverting it once more removes the
        // highlight before the new one is set.
        if (s->drop_target >= 0) InvertRect(s->window_dc, &s->target);
        s->drop_target = page;
        if (page >= 0) {
            s->target = inner_rect(view, s, page);
            InvertRect(s->window_dc, &s->target);
        }
    }
    const int w = s->drag_image.right - s->drag_image.left, h = s->drag_image.bottom - s->drag_image.top;
    // The image is centred on the mouse: 85 wide at x = 200, it starts at 200 - 42 = 158.
    POINT at{x - w / 2, y - h / 2};
    ClientToScreen(view, &at);
    // Taken off at the old place before drag_image changes, then put on at the new one.
    blit_drag_image(s);
    s->drag_image = RECT{at.x, at.y, at.x + w, at.y + h};
    blit_drag_image(s);
}

// The drag's contexts and bitmap go, the screen's colours come back.
void drag_release(HWND view, gui_page_state* s) {
    // The drag bitmap has to be out of its context before it can be deleted. The marks on the
    // screen are not touched here; drag_end removes them first, while the contexts still exist.
    SelectObject(s->drag_dc, s->drag_previous);
    DeleteDC(s->drag_dc);
    SetTextColor(s->screen_dc, s->saved_text);
    SetBkColor(s->screen_dc, s->saved_background);
    if (s->drag_bitmap) DeleteObject(s->drag_bitmap);
    ReleaseDC(view, s->window_dc);
    ReleaseDC(nullptr, s->screen_dc);
    s->drag_dc = s->window_dc = s->screen_dc = nullptr;
    s->drag_bitmap = nullptr;
    s->drag_previous = nullptr;
}

void drag_end(HWND view, gui_page_state* s) {
    if (s->drop_target >= 0) InvertRect(s->window_dc, &s->target);
    blit_drag_image(s);
    drag_release(view, s);
    // Kept in locals, as the state is reset before move_page runs.
    const int from = s->drag_source, to = s->drop_target;
    s->drag_source = -1;
    s->pressed = -1;
    s->drop_target = -1;
    // Dropped on no page, or back on itself, the page stays where it was. Otherwise it takes the
    // target's place.
    if (to >= 0 && to != from) move_page(view, s, from, to);
    ReleaseCapture();
}

void button_down(HWND view, gui_page_state* s, WPARAM keys, int x, int y) {
    // A further press is ignored while a page is pressed or dragged, so the two never overlap.
    if (s->count == 0 || s->pressed >= 0 || s->drag_source >= 0) return;
    const int p = hit(view, s, x, y);
    if ((keys & MK_SHIFT) && s->drag_enabled) {
        // A Shift press on no page has nothing to drag.
        if (p >= 0) drag_start(view, s, p);
        return;
    }
    if (p >= 0) {
        if (p != s->active) make_active(view, s, p);
        redraw_cell(view, s, p, true);
        // With the capture held, the release arrives here even when the mouse has left the view.
        SetCapture(view);
    }
    // A press beside the pages stores -1, and button_up then does nothing.
    s->pressed = p;
}

// Ends a drag, or a press: the page is selected when the button is released over the cell where it
// went down, and moving off it first cancels the choice.
void button_up(HWND view, gui_page_state* s, int x, int y) {
    if (s->drag_source >= 0) {
        drag_end(view, s);
        return;
    }
    if (s->pressed < 0) return;
    const int was = s->pressed;
    redraw_cell(view, s, was, false);
    const int now = hit(view, s, x, y);
    // Cleared before the selection, as the callback may close the view, and because WM_SIZE is not
    // acted on while a page is pressed.
    s->pressed = -1;
    ReleaseCapture();
    if (now == was) select_page(view, s, was);
}

void key_down(HWND view, gui_page_state* s, int key) {
    if (s->count == 0) return;
    const int n = s->count;
    // With no page active the movement starts from the first.
    const int active = std::max(s->active, 0);
    const int columns = columns_of(s);
    int chosen = -1;
    if (key == kVkDelete) {
        if (s->active >= 0) remove_page(view, s, s->active);
        return;
    }
    // While a page is held down other keys do nothing, and so do the repeated messages of a held
    // Return or Space.
    if (s->pressed >= 0) return;
    switch (key) {
        case kVkTab: {
            // Tab goes backwards with Shift down or with Caps Lock switched on.
            const bool back = GetKeyState(VK_SHIFT) < 0 || (GetKeyState(kVkCapital) & 1);
            // Adding n - 1 steps back without going negative: from page 0 of 5 it gives 4.
            chosen = back ? (active + n - 1) % n : (active + 1) % n;
            break;
        }
        case kVkReturn:
        case kVkSpace:
            // Shows the page pressed; the selection itself follows in key_up.
            redraw_cell(view, s, active, true);
            SetCapture(view);
            s->pressed = active;
            return;
        case VK_END: chosen = n - 1; break;
        case VK_HOME: chosen = 0; break;
        case VK_LEFT: chosen = (active + n - 1) % n; break;
        case VK_RIGHT: chosen = (active + 1) % n; break;
        case VK_UP:
        case VK_DOWN: {
            // Up and Down walk the pages one at a time, wrapping at the ends, until one lies in
            // the active page's column. With 7 pages in 3 columns, Down from 4 passes 5, 6 and 0
            // and stops at 1. After n steps the walk is back at the start, so it always finds a
            // page.
            const int step = key == VK_UP ? n - 1 : 1;
            for (int k = 1, j = (active + step) % n; k <= n; ++k, j = (j + step) % n) {
                if (j % columns == active % columns) {
                    chosen = j;
                    break;
                }
            }
            break;
        }
        default: return;
    }
    if (chosen >= 0) show_page(view, s, chosen, false);
}

void key_up(HWND view, gui_page_state* s, int key) {
    if (s->count == 0) return;
    if ((key == kVkReturn || key == kVkSpace) && s->pressed >= 0) {
        const int was = s->pressed;
        redraw_cell(view, s, was, false);
        ReleaseCapture();
        s->pressed = -1;
        select_page(view, s, was);
        // The select callback may have closed the view or removed pages, so both the record and
        // the index are checked again.
        s = record_of(view);
        if (s && was < s->count && scroll_into_view(view, s, was)) repaint(view, true);
    } else if ((key == VK_END || key == VK_HOME) && s->pressed < 0) {
        // Home and End act on the release as well as on the press.
        show_page(view, s, key == VK_END ? s->count - 1 : 0, false);
    }
}

// Takes the view down while its window still exists. The destroying flag comes first, so that
// removing the pages one by one does no layout or painting; each still gets its delete callback.
void on_destroy(HWND view, gui_page_state* s) {
    s->destroying = 1;
    if (s->drag_source >= 0) {
        // A drag under way holds contexts and a bitmap that nothing else would release.
        drag_release(view, s);
        s->drag_source = -1;
    }
    while (s && s->count > 0) {
        // The first page is taken each time and the record fetched anew, as a callback may have
        // changed the list.
        remove_page(view, s, 0);
        s = record_of(view);
    }
    if (!s) return;
    // The font in use goes with the view, including one set through attribute 3.
    if (s->font) DeleteObject(s->font);
    if (s->own_font && s->own_font != s->font) DeleteObject(s->own_font);
    if (s->palette) DeleteObject(s->palette);
    // Emptied before the record is freed, so that messages still to come find none.
    SetWindowLongPtrA(view, GWLP_USERDATA, 0);
    gui_record_free(s, sizeof(gui_page_state));
}

// Dropped files are appended in the order of the drop, each as the file append export does it:
// under the library's lock for reading.
void on_drop(HWND view, HDROP files) {
    if (!ORr_lock_ext(0)) {
        KR_ERR_TEXT(-2903, 0, 0, "Can't lock data");
        // The drop handle has to be finished on this way out too, or its memory is kept.
        DragFinish(files);
        return;
    }
    // The index 0xFFFFFFFF asks for the number of files.
    const UINT n = DragQueryFileA(files, 0xFFFFFFFFu, nullptr, 0);
    // Loading a file runs callbacks and messages, so the view is checked before each one.
    for (UINT i = 0; i < n && record_of(view); ++i) {
        char name[kNameMax + 1] = {};
        // A longer name would be cut to another file's name: it is left out.
        if (DragQueryFileA(files, i, nullptr, 0) > kNameMax) continue;
        DragQueryFileA(files, i, name, sizeof name);
        // Each file starts as the file append export does, with an empty error stack: the readers
        // refuse to work over the records a damaged file before it left.
        KR_error_clear();
        iPX_GUI_page_file_append(view, name);
    }
    DragFinish(files);
    if (!ORr_unlock_ext(0)) KR_ERR_TEXT(-2904, 0, 0, "Can't unlock data");
}

LRESULT page_procedure(HWND view, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null for messages that arrive during creation, before the record is stored, and after
    // on_destroy has emptied the slot; the cases below test for it or pass it to code that does.
    gui_page_state* s = reinterpret_cast<gui_page_state*>(GetWindowLongPtrA(view, GWLP_USERDATA));
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    switch (message) {
        case WM_DESTROY:
            if (s) on_destroy(view, s);
            return 0;
        case WM_SIZE:
            // No new layout while a page is pressed: the cells must not move between the press and
            // its release.
            if (s && s->count > 0 && s->pressed < 0) {
                layout(view, s);
                InvalidateRect(view, nullptr, 1);
            }
            return 0;
        case WM_PAINT: on_paint(view, s); return 0;
        // The 1 says that the background is done. The areas on_erase leaves out are covered when
        // the pages are painted.
        case WM_ERASEBKGND: on_erase(view, s, reinterpret_cast<HDC>(wparam)); return 1;
        case WM_CANCELMODE:
            // A cancelled mode ends the press or drag through the same path as a release, at
            // position 0, 0.
            if (s) button_up(view, s, 0, 0);
            return 0;
        case WM_KEYDOWN:
            if (s) key_down(view, s, static_cast<int>(wparam));
            return 0;
        case WM_KEYUP:
            if (s) key_up(view, s, static_cast<int>(wparam));
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (s) on_scroll(view, s, message == WM_HSCROLL ? SB_HORZ : SB_VERT, wparam);
            return 0;
        case WM_MOUSEMOVE:
            if (s && s->drag_source >= 0) drag_move(view, s, x, y);
            return 0;
        case WM_LBUTTONDOWN:
            if (s) button_down(view, s, wparam, x, y);
            return 0;
        case WM_LBUTTONUP:
            if (s) button_up(view, s, x, y);
            return 0;
        case WM_DROPFILES: on_drop(view, reinterpret_cast<HDROP>(wparam)); return 0;
        default: return DefWindowProcA(view, message, wparam, lparam);
    }
}

// Like record_of, but a bad handle is also recorded as an error. The exports that use record_of
// alone leave a bad handle unreported.
gui_page_state* record_or_invalid(HWND view) {
    gui_page_state* s = record_of(view);
    if (!s) KR_ERR_TEXT(-6030, reinterpret_cast<int64_t>(view), 0, "Invalid window handle");
    return s;
}

void append_page(HWND view, gui_page_state* s, HIORRA image, int index) {
    // The new record replaces s, as the old one is freed. Without memory the page is not added and
    // the list stays as it was.
    s = add_entry(view, s, image, index);
    if (!s) return;
    remake_thumbnail(view, s, index);
    layout(view, s);
    show_page(view, s, index, true);
}

}  // namespace

int32_t iPX_GUI_page_class_register() {
    // With CS_DBLCLKS the second press of a double click arrives as a message of its own, which
    // the procedure leaves to the default handling.
    return gui_class_register(kGuiPageClass, CS_BYTEALIGNWINDOW | CS_DBLCLKS, page_procedure, 4,
                              LoadCursorA(nullptr, IDC_ARROW), LTGRAY_BRUSH);
}

int32_t iPX_GUI_page_class_unregister() { return gui_class_unregister(kGuiPageClass); }

int32_t iPX_GUI_page_window_create_ex(HWND parent, int32_t group, uint32_t style, const char* title, int64_t x,
                                      int64_t y, int64_t width, int64_t height, HWND* out) {
    // The fields not set below, the page count and the callbacks among them, are relied on to
    // start as zero.
    auto* s = static_cast<gui_page_state*>(gui_record_alloc(sizeof(gui_page_state)));
    if (!s) return KR_error_check();
    s->parent = parent;
    s->group = group;
    s->thumbnail_width = 85;
    s->thumbnail_height = 110;
    LOGFONTA lf{};
    lf.lfHeight = -10;
    lf.lfPitchAndFamily = 0x22;
    s->font = s->own_font = CreateFontIndirectA(&lf);
    s->active = -1;
    s->pressed = -1;
    s->drag_source = -1;
    s->drop_target = -1;
    s->drag_enabled = 1;
    s->antialias = 50;
    s->palette = OS_palette_create(ORb_dspl_fixed_palette_get(256), 256);
    // Created hidden even when the style asks for a visible window, so that nothing is shown
    // before the record is in place. The sizes are clamped before they are narrowed to int.
    HWND view = CreateWindowExA(0, kGuiPageClass, title, style & ~WS_VISIBLE, static_cast<int>(x), static_cast<int>(y),
                                static_cast<int>(std::clamp<int64_t>(width, 0, 32767)),
                                static_cast<int>(std::clamp<int64_t>(height, 0, 32767)), parent, nullptr, gui_module(),
                                nullptr);
    if (!view) {
        KR_ERR_TEXT(-6010, reinterpret_cast<int64_t>(gui_module()), 0, "CreateWindow failed");
        // No window has taken over the record, so its font, palette and memory are released here.
        if (s->font) DeleteObject(s->font);
        if (s->palette) DeleteObject(s->palette);
        gui_record_free(s, sizeof(gui_page_state));
        return KR_error_check();
    }
    DragAcceptFiles(view, 1);
    SetWindowLongPtrA(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    ShowScrollBar(view, SB_BOTH, 0);
    // A top-level view is shown now if that was asked for; a child is left hidden.
    if ((style & WS_VISIBLE) && !(style & WS_CHILD)) ShowWindow(view, SW_SHOW);
    if (out) *out = view;
    return KR_error_check();
}

int32_t iPX_GUI_page_window_create(HWND parent, int32_t group, const char* title, int64_t x, int64_t y, int64_t width,
                                   int64_t height, HWND* out) {
    return iPX_GUI_page_window_create_ex(parent, group, 0xFF0000, title, x, y, width, height, out);
}

int32_t iPX_GUI_page_update(HWND view) {
    gui_page_state* s = record_or_invalid(view);
    if (!s) return KR_error_check();
    RECT parent{};
    // Fits the view to its parent's client area, from the top left corner. A change of size sends
    // WM_SIZE, in which the pages are laid out again.
    if (s->parent && GetClientRect(s->parent, &parent))
        SetWindowPos(view, nullptr, 0, 0, parent.right, parent.bottom, SWP_NOZORDER);
    HDC dc = GetDC(view);
    if (dc) {
        RECT client{};
        GetClientRect(view, &client);
        fill(dc, client, light_grey());
        ReleaseDC(view, dc);
    }
    return KR_error_check();
}

int32_t iPX_GUI_page_insert(HWND view, HIORRA image, int32_t page) {
    gui_page_state* s = record_of(view);
    if (!s || page < 1) return KR_error_check();
    // A number past the end appends: with 3 pages, page 1 goes to index 0 and page 9 to index 3. A
    // number below 1 adds nothing.
    const int index = std::min(page - 1, s->count);
    s = add_entry(view, s, image, index);
    if (!s) return KR_error_check();
    if (gui_image_valid(image)) {
        iPX_dspl_PPM_correct_set(image, s->group, 1);
        // Both settings must precede remake_thumbnail, which draws the page through this group.
        iPX_dspl_antialias_set_ex(image, s->group, 1, s->antialias, 0);
    }
    remake_thumbnail(view, s, index);
    layout(view, s);
    show_page(view, s, index, true);
    return KR_error_check();
}

int32_t iPX_GUI_page_file_append(HWND view, const char* path) {
    gui_page_state* s = record_of(view);
    uint32_t pages = 0;
    // The page count comes from an optional call; without it, or when the file cannot be counted,
    // nothing is appended.
    if (!s || !path || !iPX_page_count_get || iPX_page_count_get(0, path, &pages, nullptr) != 0)
        return KR_error_check();
    const OS_file file = OS_file_open_A(path, OS_ACCESS_READ);
    if (file < 0) {
        KR_ERR_TEXT(-2030, 0, 0, "File open failed");
        return KR_error_check();
    }
    // The wait cursor is the class's while pages load, so that it stays over the view when the
    // mouse moves; the class's own comes back after.
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    auto previous = reinterpret_cast<HCURSOR>(SetClassLongPtrA(view, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(wait)));
    SetCursor(wait);
    bool stop = false;
    // The file is opened once and read page by page. A page that fails to load is skipped and the
    // next one tried.
    for (uint32_t n = 1; n <= pages && !stop; ++n) {
        HIORRA image = nullptr;
        if (iPX_load_FD(file, 0, static_cast<int32_t>(n), 0, &image, nullptr) == 0 && image) {
            // Each page appended replaces the block, and messages may have closed the view, so the
            // record is fetched for each page.
            s = record_of(view);
            if (!s) break;
            append_page(view, s, image, s->count);
        }
        MSG m{};
        // Key presses queued for the view are taken out after each page. Escape stops the loading
        // and keeps the pages added so far; the other keys are dropped.
        while (PeekMessageA(&m, view, kKeyFirst, kKeyLast, PM_REMOVE))
            if (m.message == WM_KEYDOWN && m.wParam == static_cast<WPARAM>(kVkEscape)) stop = true;
    }
    OS_file_close(file);
    // The class cursor is put back through the view, which may no longer exist.
    if (IsWindow(view)) SetClassLongPtrA(view, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(previous));
    SetCursor(previous);
    return KR_error_check();
}

int32_t iPX_GUI_page_remove(HWND view, int32_t page) {
    gui_page_state* s = record_of(view);
    if (s && page_in(s, page)) remove_page(view, s, page - 1);
    return KR_error_check();
}

int32_t iPX_GUI_page_count_get(HWND view, int32_t* place) {
    if (!place) return 0;
    gui_page_state* s = record_of(view);
    *place = s ? s->count : 0;
    return KR_error_check();
}

int32_t iPX_GUI_page_handle_get(HWND view, int32_t page, HIORRA* place) {
    if (!place) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to image handle is NULL");
        return KR_error_check();
    }
    gui_page_state* s = record_of(view);
    *place = s && page_in(s, page) ? s->entries()[page - 1].image : nullptr;
    return KR_error_check();
}

int32_t iPX_GUI_page_thumbnail_get(HWND view, int32_t page, HBITMAP* bitmap, HPALETTE* palette) {
    gui_page_state* s = record_of(view);
    const bool in = s && page_in(s, page);
    // The bitmap stays the view's: it is deleted when the thumbnail is remade or the page removed,
    // so a caller must not delete it or keep it past that.
    if (bitmap) *bitmap = in ? s->entries()[page - 1].thumbnail : nullptr;
    if (palette) *palette = in ? s->palette : nullptr;
    return KR_error_check();
}

int32_t iPX_GUI_page_thumbnail_size_get(HWND view, int32_t* width, int32_t* height) {
    gui_page_state* s = record_of(view);
    // Without a view both places keep what they held.
    if (s && width) *width = s->thumbnail_width;
    if (s && height) *height = s->thumbnail_height;
    return KR_error_check();
}

int32_t iPX_GUI_page_document_update(HWND view, int32_t group) {
    gui_page_state* s = record_of(view);
    if (!s) return KR_error_check();
    s->group = group;
    // Draws each page anew in the given group and at the present size. The entries stay, so titles
    // and order are kept.
    for (int i = 0; i < s->count; ++i) remake_thumbnail(view, s, i);
    repaint(view, true);
    return KR_error_check();
}

int32_t iPX_GUI_page_thumbnail_size_set(HWND view, int32_t width, int32_t height) {
    gui_page_state* s = record_of(view);
    if (!s) return KR_error_check();
    // Held to 0 to 32767: -5 becomes 0 and 40000 becomes 32767. With 0 no bitmap is made.
    s->thumbnail_width = thumbnail_extent(width);
    s->thumbnail_height = thumbnail_extent(height);
    return iPX_GUI_page_document_update(view, s->group);
}

int32_t iPX_GUI_page_document_refresh(HWND view, int32_t page) {
    gui_page_state* s = record_of(view);
    if (!s || !page_in(s, page)) return KR_error_check();
    remake_thumbnail(view, s, page - 1);
    repaint(view, true);
    return KR_error_check();
}

int32_t iPX_GUI_page_active_get(HWND view, int32_t* place) {
    gui_page_state* s = record_of(view);
    // The 1 turns the index into a page number, so no active page reads as 0.
    if (s && place) *place = s->active + 1;
    return KR_error_check();
}

int32_t iPX_GUI_page_active_set(HWND view, int32_t page) {
    gui_page_state* s = record_of(view);
    if (!s || !page_in(s, page)) return KR_error_check();
    make_active(view, s, page - 1);
    redraw_cell(view, s, page - 1, false);
    // Unlike iPX_GUI_page_focus_set, this also runs the select callback, as a click would. It
    // comes last because the callback may close the view.
    select_page(view, s, page - 1);
    return KR_error_check();
}

int32_t iPX_GUI_page_focus_set(HWND view, int32_t page, int32_t scroll) {
    gui_page_state* s = record_of(view);
    if (!s || !page_in(s, page)) return KR_error_check();
    make_active(view, s, page - 1);
    // The repaint is needed only when the position changed; the titles were already redrawn by
    // make_active.
    if (scroll && scroll_into_view(view, s, page - 1)) repaint(view, true);
    return KR_error_check();
}

int32_t iPX_GUI_page_title_set(HWND view, int32_t page, const char* text) {
    gui_page_state* s = record_of(view);
    if (!s || !page_in(s, page)) return KR_error_check();
    gui_page_entry& e = s->entries()[page - 1];
    // The view keeps a copy of its own, so the caller's text need not outlive the call. With a
    // null text, or without memory for the copy, the title falls back to the page number. The new
    // text shows when the title is next drawn.
    gui_block_free(s->tag, e.title);
    e.title = nullptr;
    if (text) {
        const size_t n = std::strlen(text);
        e.title = static_cast<char*>(gui_block_alloc(s->tag, n + 1));
        if (e.title) std::memcpy(e.title, text, n + 1);
    }
    return KR_error_check();
}

int32_t iPX_GUI_page_hit_test(HWND view, int64_t x, int64_t y) {
    gui_page_state* s = record_of(view);
    // Counts from 0, unlike the page numbers of the other calls, with -1 for no page.
    return s ? hit(view, s, x, y) : -1;
}

int32_t iPX_GUI_page_order_CB_register(HWND view, gui_page_order_fn callback, void* user_data) {
    if (gui_page_state* s = record_of(view)) {
        // A null callback switches the notice off, as it is tested before it is called.
        s->order = callback;
        s->order_user_data = reinterpret_cast<uint64_t>(user_data);
    }
    return KR_error_check();
}

int32_t iPX_GUI_page_select_CB_register(HWND view, gui_page_select_fn callback, void* user_data) {
    if (gui_page_state* s = record_of(view)) {
        s->select = callback;
        s->select_user_data = reinterpret_cast<uint64_t>(user_data);
    }
    return KR_error_check();
}

int32_t iPX_GUI_page_delete_CB_register(HWND view, gui_page_delete_fn callback, void* user_data) {
    if (gui_page_state* s = record_of(view)) {
        s->on_delete = callback;
        s->delete_user_data = reinterpret_cast<uint64_t>(user_data);
    }
    return KR_error_check();
}

int32_t iPX_GUI_page_attribute_set(HWND view, int32_t code, uint64_t value) {
    gui_page_state* s = record_or_invalid(view);
    if (!s) return KR_error_check();
    // The numeric settings use the low 32 bits; codes 0 and 3 take the full value as a handle.
    const auto low = static_cast<int32_t>(value);
    switch (code) {
        case 0: s->palette_window = reinterpret_cast<HWND>(value); break;
        case 1: s->drag_enabled = low; break;
        case 2: s->antialias = low; break;
        case 3:
            // The font made at creation is the view's own: it goes when another replaces it.
            if (s->own_font && s->own_font == s->font) {
                DeleteObject(s->own_font);
                s->own_font = nullptr;
            }
            s->font = reinterpret_cast<HFONT>(value);
            break;
        // Sets the size for the grid and for thumbnails made from now on; those already made keep
        // theirs until they are remade.
        case 4: s->thumbnail_width = thumbnail_extent(low); break;
        case 5: s->thumbnail_height = thumbnail_extent(low); break;
        case 6: s->resize_method = low; break;
        default: break;
    }
    return KR_error_check();
}

int32_t iPX_GUI_page_attribute_get(HWND view, int32_t code, void* place) {
    gui_page_state* s = record_or_invalid(view);
    if (!s || !place) return KR_error_check();
    // Codes 0 and 3 write 64 bits and the others 32, so the place must have that much room. Going
    // through memcpy it needs no alignment. An unknown code leaves it unchanged.
    auto put32 = [&](int32_t v) { std::memcpy(place, &v, sizeof v); };
    auto put64 = [&](uint64_t v) { std::memcpy(place, &v, sizeof v); };
    switch (code) {
        case 0: put64(reinterpret_cast<uint64_t>(s->palette_window)); break;
        case 1: put32(s->drag_enabled); break;
        case 2: put32(s->antialias); break;
        case 3: put64(reinterpret_cast<uint64_t>(s->font)); break;
        case 4: put32(s->thumbnail_width); break;
        case 5: put32(s->thumbnail_height); break;
        case 6: put32(s->resize_method); break;
        default: break;
    }
    return KR_error_check();
}
