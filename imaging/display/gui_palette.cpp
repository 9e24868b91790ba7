// The palette window: the palette of an indexed image as a grid of cells (2 for 1-bit images, 4 x 4
// for 4-bit, 16 x 16 for 8-bit), the red, green and blue values of the cell under the mouse with a
// blinking mark on it, and a click that opens the colour chooser to change the entry, offered to a
// callback that may refuse it before it is written into the image.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dspl_ddb.h"
#include "gui_windows.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

// Runs a window from one heap record that is attached through the window's user data and looked up
// again for each message. Painting, hovering and clicking work on the record's own copy of the
// palette, and entry_count bounds the copying to and from the image. grid_of and cell_of supply
// the geometry for drawing, hit testing and the blinking mark alike, so the three agree on where a
// cell lies. A hover lasts from the first mouse move over a cell until hover_end, and during it
// the window holds a device context, the mouse capture and a timer. The class has to be registered
// before a window is created, and WM_DESTROY frees the record.
constexpr int32_t kNoEntry = 256;
constexpr COLORREF kLightGrey = 0x00C0C0C0, kGrey = 0x00808080, kWhite = 0x00FFFFFF;

struct gui_palette_state {
    KR_memm_tag tag;
    HIORRA image;
    int32_t group;
    // Client rectangle of the hovered cell, kept so that the same pixels can be inverted back
    // later.
    int32_t mark[4];  // left, top, right, bottom
    // Index of the cell under the mouse. kNoEntry is one past the last possible index, 255, so it
    // can't equal a hit.
    int32_t hovered;
    int32_t text[4];  // left of the red, green and blue fields, text top; text[0] -1 until computed
    // Nonzero while the marked cell is inverted on screen. It has to follow each inversion,
    // because a second one is what restores the cell.
    int32_t blink_on;
    // Non-null exactly while a hover is in progress. It is held across messages and released by
    // hover_end or WM_DESTROY.
    HDC tracking_dc;
    HWND owner;
    gui_palette_fn callback;
    uint64_t user_data;
    // Working copy of the image's entries, refreshed on update, at the start of a hover and before
    // the colour chooser opens.
    uint8_t palette[256][4];  // blue, green, red, reserved
};

// Colours shared by every colour chooser the palette windows open.
COLORREF g_custom_colours[16];

gui_palette_state* state_of(HWND window) {
    // The class is checked before the user data is read, since in a window of another class that
    // slot would not hold this record.
    if (!gui_class_is(window, kGuiPaletteClass, 23)) return nullptr;
    return reinterpret_cast<gui_palette_state*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The entries both directions handle: never more than the image's palette holds.
int64_t entry_count(HIORRA image) {
    // An invalid image or one without a palette counts as 0, which turns the copies in both
    // directions into no-ops. The cap of 256 is the size of the record's array.
    return gui_image_valid(image) && ORb_palette_pointer_get(image)
               ? std::min<int64_t>(ORb_palette_entries_get(image), 256)
               : 0;
}

void palette_copy_in(gui_palette_state& s) {
    if (const int64_t n = entry_count(s.image)) std::memcpy(s.palette, ORb_palette_pointer_get(s.image), n * 4);
}

int64_t depth_of(HIORRA image) { return gui_image_valid(image) ? ORb_bit_depth_get(image) : 0; }

// Cells per row (0 for depths that show none).
int columns_of(int64_t bits) { return bits == 1 ? 2 : bits == 4 ? 4 : bits == 8 ? 16 : 0; }

// The area the cells fill: 10 pixels in from the left and top, with 31 more left free at the
// bottom for the values. The extra pixel taken off the right, and off the bottom for 4 and 8 bits,
// leaves room for the closing grid line. A client area of 309 x 212 gives 10, 10, 298, 170 for 8
// bits.
RECT grid_of(HWND window, int64_t bits) {
    if (IsIconic(window)) return RECT{0, 0, 32, 32};
    RECT g;
    GetClientRect(window, &g);
    InflateRect(&g, -9, -9);
    g.bottom -= 31;
    InflateRect(&g, -1, -1);
    if (bits == 1) g.right -= 1;
    if (bits == 4 || bits == 8) g.right -= 1, g.bottom -= 1;
    return g;
}

// Cells are laid out row by row with whole-pixel sizes. In a grid of 288 x 160 an 8-bit cell is 18
// x 10, so entry 17 (column 1, row 1) spans 28, 20 to 46, 30. The maximum with 1 avoids a division
// by zero for depths that have no columns.
RECT cell_of(const RECT& g, int64_t bits, int index) {
    const int n = std::max(columns_of(bits), 1);
    const int w = (g.right - g.left) / (bits == 1 ? 2 : n), h = bits == 1 ? g.bottom - g.top : (g.bottom - g.top) / n;
    const int column = index % n, row = bits == 1 ? 0 : index / n;
    return RECT{g.left + column * w, g.top + row * h, g.left + (column + 1) * w, g.top + (row + 1) * h};
}

// The entry under (x, y), or -1.
int hit(HWND window, int64_t bits, int x, int y) {
    const int n = columns_of(bits);
    if (n == 0) return -1;
    const RECT g = grid_of(window, bits);
    const int cells = bits == 1 ? 2 : n * n;
    for (int i = 0; i < cells; ++i) {
        const RECT c = cell_of(g, bits, i);
        // Right and bottom are exclusive, so a point on a shared border belongs to one cell, the
        // one to its right or below.
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return i;
    }
    return -1;
}

RECT strip_of(HWND window, int m) {
    RECT c;
    GetClientRect(window, &c);
    return RECT{m, c.bottom - 31, c.right - m, c.bottom - 2};
}

// The high byte 2 makes this a PALETTERGB value, which GDI matches against the logical palette
// selected in the context. The stored order is blue, green, red, hence the reversed indices.
COLORREF palette_relative(const uint8_t* q) { return 0x02000000u | RGB(q[2], q[1], q[0]); }

void line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    // The pen has to leave the context before it is deleted, because GDI does not delete an object
    // that is still selected.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A raised edge (light left and top) or a sunken one (dark left and top).
void edge(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right) {
    // LineTo leaves out its end point, so each line starts on the corner the previous one stopped
    // short of, and the four together close the frame.
    line(dc, r.left, r.bottom - 1, r.left, r.top, top_left);
    line(dc, r.left, r.top, r.right - 1, r.top, top_left);
    line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottom_right);
    line(dc, r.right - 1, r.bottom - 1, r.left, r.bottom - 1, bottom_right);
}

void paint(HWND hwnd, gui_palette_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc || !s) {
        // EndPaint is needed even when there is nothing to draw, because BeginPaint has to be
        // paired with it.
        EndPaint(hwnd, &ps);
        return;
    }
    const int64_t bits = depth_of(s->image);
    HPALETTE palette = nullptr;
    if (gui_image_valid(s->image)) iPX_dspl_palette_create(s->image, s->group, hwnd, dc, &palette);
    // The palette is selected and realized before any drawing, since the brush colours are
    // resolved through it.
    HPALETTE old_palette = palette ? SelectPalette(dc, palette, 0) : nullptr;
    if (palette) RealizePalette(dc);
    const bool iconic = IsIconic(hwnd) != 0;
    RECT client;
    GetClientRect(hwnd, &client);
    if (!iconic) {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        edge(dc, client, kWhite, kGrey);
        RECT inner = client;
        InflateRect(&inner, -9, -9);
        inner.bottom -= 31;
        edge(dc, inner, kGrey, kWhite);
    }
    const int n = columns_of(bits);
    const RECT g = grid_of(hwnd, bits);
    const int cells = bits == 1 ? 2 : n * n;
    for (int i = 0; i < cells; ++i) {
        const RECT c = cell_of(g, bits, i);
        HBRUSH brush = CreateSolidBrush(palette_relative(s->palette[i]));
        FillRect(dc, &c, brush);
        DeleteObject(brush);
    }
    if (!iconic && n > 0) {
        const RECT first = cell_of(g, bits, 0);
        const int w = first.right - first.left, h = first.bottom - first.top;
        if (bits == 1) {
            for (int k = 0; k <= 2; ++k) line(dc, g.left + k * w, g.top, g.left + k * w, g.bottom, 0);
            line(dc, g.left, g.top, g.left + 2 * w, g.top, 0);
            line(dc, g.left, g.bottom, g.left + 2 * w + 1, g.bottom, 0);
        } else if (w > 1 && h > 1) {
            for (int k = 0; k <= n; ++k) {
                // The + 1 makes up for the end point LineTo omits, so that the lines meet in the
                // bottom right corner. Each line lies on the first pixel column or row of a cell,
                // and the last one just past the final cell.
                line(dc, g.left + k * w, g.top, g.left + k * w, g.top + n * h + 1, 0);
                line(dc, g.left, g.top + k * h, g.left + n * w + 1, g.top + k * h, 0);
            }
        }
    }
    if (palette) {
        // The previous palette goes back first, so that the one created for this paint is no
        // longer selected when it is deleted.
        SelectPalette(dc, old_palette, 0);
        DeleteObject(palette);
    }
    EndPaint(hwnd, &ps);
}

// Inverting is its own undo, so one routine both shows and removes the mark. Callers keep blink_on
// in step with it.
void mark_invert(const gui_palette_state& s) {
    const RECT r{s.mark[0], s.mark[1], s.mark[2], s.mark[3]};
    if (s.tracking_dc) InvertRect(s.tracking_dc, &r);
}

// Ends the hover: the blinking stops, the cell is restored, the strip cleared, the context and the
// capture released. The strip is cleared as wide as the values were drawn (the blue field reaches
// to its right end), so that no digit is left behind.
void hover_end(HWND hwnd, gui_palette_state& s) {
    constexpr int strip_margin = 2;
    KillTimer(hwnd, kGuiBlinkTimer);
    // The cell must be restored while the tracking context still exists, because mark_invert does
    // nothing without one.
    if (s.blink_on) mark_invert(s);
    s.hovered = kNoEntry;
    s.blink_on = 0;
    if (s.tracking_dc) {
        const RECT strip = strip_of(hwnd, strip_margin);
        FillRect(s.tracking_dc, &strip, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        ReleaseDC(hwnd, s.tracking_dc);
        s.tracking_dc = nullptr;
    }
    if (GetCapture() == hwnd) ReleaseCapture();
}

// Needs a tracking context and a hovered index below 256; hover sets both before calling. The
// field positions are computed once per hover and then reused.
void values_draw(HWND hwnd, gui_palette_state& s) {
    HDC dc = s.tracking_dc;
    SIZE text{0, 0};
    GetTextExtentPoint32A(dc, " 000 ", 5, &text);
    const RECT strip = strip_of(hwnd, 2);
    if (s.text[0] == -1) {
        // The middle field is centred first and the other two are placed one text width to either
        // side of it.
        s.text[1] = strip.left + (strip.right - strip.left - text.cx) / 2;
        s.text[0] = s.text[1] - text.cx;
        s.text[2] = s.text[1] + text.cx;
        s.text[3] = strip.top + (strip.bottom - strip.top - 2 * text.cy) / 2;
    }
    SetBkColor(dc, kLightGrey);
    // With an opaque background DrawText paints over the digits of the previous cell, so no
    // separate clearing is needed between cells.
    SetBkMode(dc, OPAQUE);
    const uint8_t* q = s.palette[s.hovered];
    const int values[3] = {q[2], q[1], q[0]};
    const COLORREF colours[3] = {RGB(255, 0, 0), RGB(0, 128, 0), RGB(0, 0, 255)};
    for (int k = 0; k < 3; ++k) {
        char value[16];
        std::snprintf(value, sizeof value, " %d", values[k]);
        RECT field{s.text[k], s.text[3], k == 2 ? strip.right : s.text[k] + text.cx, s.text[3] + text.cy};
        SetTextColor(dc, colours[k]);
        DrawTextA(dc, value, -1, &field, DT_RIGHT | DT_SINGLELINE);
    }
}

void hover(HWND hwnd, gui_palette_state& s, int x, int y) {
    const int64_t bits = depth_of(s.image);
    const int i = hit(hwnd, bits, x, y);
    if (i < 0) {
        if (s.tracking_dc) hover_end(hwnd, s);
        return;
    }
    if (!s.tracking_dc) {
        // Capture keeps mouse moves coming after the pointer has left the window, which is how the
        // end of the hover is noticed.
        SetCapture(hwnd);
        s.tracking_dc = GetDC(hwnd);
        s.text[0] = -1;
        palette_copy_in(s);
    }
    if (i == s.hovered) return;
    // The old cell has to be inverted back before mark is overwritten, or its rectangle would be
    // lost while it is still inverted.
    if (s.hovered >= 0 && s.hovered < kNoEntry && s.blink_on) {
        mark_invert(s);
        s.blink_on = 0;
    }
    const RECT c = cell_of(grid_of(hwnd, bits), bits, i);
    s.mark[0] = c.left, s.mark[1] = c.top, s.mark[2] = c.right, s.mark[3] = c.bottom;
    s.hovered = i;
    values_draw(hwnd, s);
    // A zero period makes the first blink come almost at once. Setting the same timer again
    // restarts it, so moving to another cell begins a new cycle.
    SetTimer(hwnd, kGuiBlinkTimer, 0, nullptr);
}

void click(HWND hwnd, gui_palette_state& s, int x, int y) {
    const int i = hit(hwnd, depth_of(s.image), x, y);
    if (i < 0 || i >= kNoEntry) return;
    // The hover ends before the dialog opens, so that the capture and the blink timer are not held
    // while the modal dialog runs.
    hover_end(hwnd, s);
    palette_copy_in(s);
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = hwnd;
    cc.rgbResult = palette_relative(s.palette[i]);
    cc.lpCustColors = g_custom_colours;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorA(&cc)) return;
    uint8_t* q = s.palette[i];
    // Choosing the colour the entry already has ends here, before the callback is asked.
    if (GetRValue(cc.rgbResult) == q[2] && GetGValue(cc.rgbResult) == q[1] && GetBValue(cc.rgbResult) == q[0]) return;
    uint8_t kept[4];
    std::memcpy(kept, q, 4);
    q[2] = GetRValue(cc.rgbResult), q[1] = GetGValue(cc.rgbResult), q[0] = GetBValue(cc.rgbResult);
    // The callback sees the new value already in the record's copy, and 0 refuses it. RGB(1, 2, 3)
    // arrives as the bytes 3, 2, 1. The four saved bytes undo a refusal, and the image has not
    // been touched by then.
    if (s.callback && s.callback(reinterpret_cast<void*>(s.user_data), i, q) == 0) {
        std::memcpy(q, kept, 4);
        return;
    }
    if (const int64_t n = entry_count(s.image)) std::memcpy(ORb_palette_pointer_get(s.image), s.palette, n * 4);
    // The owner window is repainted too, because it may be showing the image whose palette has
    // just changed.
    if (s.owner) InvalidateRect(s.owner, nullptr, 0);
    const RECT g = grid_of(hwnd, depth_of(s.image));
    InvalidateRect(hwnd, &g, 0);
}

LRESULT palette_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null for messages sent during creation, before the record is attached, and after WM_DESTROY
    // has detached it, so the cases below check it.
    auto* s = reinterpret_cast<gui_palette_state*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_DESTROY:
            if (s) {
                if (s->tracking_dc) ReleaseDC(hwnd, s->tracking_dc);
                if (GetCapture() == hwnd) ReleaseCapture();
                // The slot is cleared before the record is freed, so that messages arriving later
                // in the destruction find null.
                SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
                gui_record_free(s, sizeof *s);
            }
            return 0;
        case WM_CLOSE: return gui_close_notify(hwnd, s ? s->owner : nullptr, 2);
        case WM_ERASEBKGND: return IsIconic(hwnd) ? 1 : DefWindowProcA(hwnd, message, wparam, lparam);
        case WM_PAINT: paint(hwnd, s); return 0;
        case WM_MOUSEMOVE:
            if (s) hover(hwnd, *s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            return 0;
        case WM_LBUTTONDOWN:
            if (s) click(hwnd, *s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            return 0;
        case WM_TIMER:
            if (!s || wparam != kGuiBlinkTimer) return DefWindowProcA(hwnd, message, wparam, lparam);
            // The state flips first, and the new state picks the next delay: 100 ms inverted, then
            // 250 ms plain.
            s->blink_on = !s->blink_on;
            mark_invert(*s);
            SetTimer(hwnd, kGuiBlinkTimer, s->blink_on ? 100 : 250, nullptr);
            return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

}  // namespace

int32_t gui_palette_class_register() {
    return gui_class_register(kGuiPaletteClass, CS_GLOBALCLASS | CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW,
                              palette_procedure, 4, LoadCursorA(nullptr, IDC_ARROW), LTGRAY_BRUSH);
}

int32_t gui_palette_class_unregister() { return gui_class_unregister(kGuiPaletteClass); }

int32_t iPX_GUI_palette_window_create(HIORRA image, int32_t group, HWND parent, const char* title, int64_t x, int64_t y,
                                      int64_t width, int64_t height, HWND* out) {
    if (out) *out = nullptr;
    auto* s = static_cast<gui_palette_state*>(gui_record_alloc(sizeof(gui_palette_state)));
    if (!s) return KR_error_check();
    s->hovered = kNoEntry;
    s->text[0] = -1;
    s->owner = parent;
    // Rounds the grid up to a multiple of 32, so that 2, 4 or 16 columns divide it evenly. The low
    // five bits are then zero and the OR with 21 adds the margins: 300 gives 279, then 288, then
    // 309. The height works alike with 52: 200 gives 148, then 160, then 212.
    const int64_t w = ((std::max<int64_t>(70, std::min<int64_t>(width, 32767) - 21) + 31) / 32 * 32) | 21;
    const int64_t h = (std::max<int64_t>(32, std::min<int64_t>(height, 32767) - 52) + 31) / 32 * 32 + 52;
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    // The sizes so far are client sizes; this adds the caption and frame.
    AdjustWindowRect(&r, style, 0);
    HWND window = CreateWindowExA(0, kGuiPaletteClass, title, style, static_cast<int>(x), static_cast<int>(y),
                                  r.right - r.left, r.bottom - r.top, parent, nullptr, gui_module(), nullptr);
    if (!window) {
        // The record was not attached yet, so WM_DESTROY can't have freed it and it is released
        // here.
        gui_record_free(s, sizeof *s);
        KR_ERR_TEXT(-6010, 0, 0, "CreateWindow failed");
        return KR_error_check();
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    // The window is created hidden and shown only now, when its record is in place for the first
    // paint.
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
    iPX_GUI_palette_update(image, group, window);
    if (out) *out = window;
    return KR_error_check();
}

// Stores the handle, not a copy of the image, and repaints the grid at once through UpdateWindow.
// A valid window without a palette record is left alone and adds no error.
int32_t iPX_GUI_palette_update(HIORRA image, int32_t group, HWND window) {
    if (!IsWindow(window)) {
        KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");
        return KR_error_check();
    }
    if (gui_palette_state* s = state_of(window)) {
        s->image = image;
        s->group = group;
        palette_copy_in(*s);
        const RECT g = grid_of(window, depth_of(image));
        InvalidateRect(window, &g, 0);
        UpdateWindow(window);
    }
    return KR_error_check();
}

// Replaces any earlier callback. With a null one, click writes changes without asking.
int32_t iPX_GUI_palette_CB_register(HWND window, gui_palette_fn callback, void* user_data) {
    if (!IsWindow(window)) {
        KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");
        return KR_error_check();
    }
    if (gui_palette_state* s = state_of(window)) {
        s->callback = callback;
        s->user_data = reinterpret_cast<uint64_t>(user_data);
    }
    return KR_error_check();
}
