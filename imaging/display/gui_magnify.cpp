// The magnifier: the part of an image around the mouse enlarged, drawn through a display group of
// its own copied from the source window's. A magnifier window shows it while an inverted probe
// rectangle on the source window marks the area; a lens is a small topmost window that follows the
// mouse while a button is held.
#include <algorithm>
#include <cstring>

#include "dspl_ddb.h"
#include "dspl_draw.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "dspl_palettes.h"
#include "gui_windows.h"
#include "io/optional_calls.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

using namespace win;

namespace {

// Resource id of the cursor taken from the gui_module() resources while a magnifier tracks the
// mouse.
constexpr int kCursor = 101;

// One record serves both forms, and a null magnifier marks a lens. The magnifier or lens window
// holds its pointer in GWLP_USERDATA, and the source window holds it as a property while tracking
// runs. A magnifier's record lives until that window's WM_DESTROY, a lens's only until track_end.
struct gui_magnify_state {
    KR_memm_tag tag;
    HIORRA image;
    int32_t source_group;
    int32_t own_group;
    HWND source;
    HWND magnifier;  // null for a lens
    HWND lens;
    HPALETTE palette;
    HRGN region;
    // The point looked at, in client coordinates of the source window; paint puts it in the middle
    // of the view where the image edges allow.
    int64_t view_x, view_y;
    // Left, top, right and bottom in client coordinates of the source. move and track_end invert
    // this rectangle again to erase it, so it has to match what is on the screen.
    int64_t probe[4];
    // Held only while a magnifier tracks: taken in iPX_GUI_magnify_track_mouse, released in
    // track_end.
    HDC track_dc;
    HCURSOR saved_cursor;
    HCURSOR own_cursor;
    // The source's window procedure from before tracking; track_procedure forwards to it and
    // track_end puts it back.
    WNDPROC previous;
    // The button whose release ends tracking: 1 left, 2 right, 4 middle, as the mouse messages
    // name them.
    int32_t button;
    int32_t zoom_position;  // of the magnifier's scroll bar, 0 to 15
};

LRESULT track_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Casts whatever the window keeps in its user data, so for a window of unknown class the result
// must not be dereferenced until the class is checked, as magnifier_record does.
gui_magnify_state* record_of(HWND window) {
    return IsWindow(window) ? reinterpret_cast<gui_magnify_state*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}

gui_magnify_state* magnifier_record(HWND window) {
    return IsWindow(window) && gui_class_is(window, kGuiMagnifyClass, 23) ? record_of(window) : nullptr;
}

HPALETTE palette_332() { return OS_palette_create(ORb_dspl_fixed_palette_get(256), 256); }

// The draw call gets a null device context and is used for the rectangle it reports: where the
// image lies in the source window. The rectangle starts out empty in case nothing is written.
PXDsplRect device_rect(const gui_magnify_state& s) {
    PXDsplRect d{0, 0, 0, 0};
    iPX_dspl_image_draw(s.image, s.source_group, s.source, nullptr, &d);
    return d;
}

// Highest scroll position. Positions 0 to 15 stand for the factors 1 to 16.
constexpr int kZoomMax = 15;

int zoom_of(HWND magnifier) {
    const gui_magnify_state* s = record_of(magnifier);
    return s ? s->zoom_position + 1 : 1;
}

// The display layer's draws set the window's bars to their scroll ranges; the magnifier's vertical
// bar is its zoom, put back after them.
void zoom_bar_set(HWND magnifier, const gui_magnify_state& s, BOOL redraw) {
    if (!(GetWindowLongPtrA(magnifier, GWL_STYLE) & WS_VSCROLL)) ShowScrollBar(magnifier, SB_VERT, 1);
    // With a page size of 0 the bar can reach kZoomMax itself; a larger page would cut off the
    // last positions.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, kZoomMax, 0, s.zoom_position, 0};
    SetScrollInfo(magnifier, SB_VERT, &si, redraw);
}

// Finds the part of the source that the magnifier shows for a mouse position, kept inside the
// image. A client area 400 wide at factor 8 gives a probe 50 wide. Over an image from 0 to 300, x
// = 10 gives -15, moved to 0, and x = 290 gives 265, moved back to 250.
void probe_for(const gui_magnify_state& s, int64_t x, int64_t y, int64_t* out) {
    RECT c{0, 0, 0, 0};
    GetClientRect(s.magnifier, &c);
    const int z = std::max(1, zoom_of(s.magnifier));
    const int64_t w = c.right / z, h = c.bottom / z;
    const PXDsplRect d = device_rect(s);
    int64_t left = x - w / 2, top = y - h / 2;
    if (left < d.x) left = d.x;
    if (top < d.y) top = d.y;
    // The max keeps the probe at the image's left edge when the image is narrower than the probe;
    // otherwise it would be pushed outside on that side.
    if (left + w > d.x + d.width) left = std::max<int64_t>(d.x, d.x + d.width - w);
    if (top + h > d.y + d.height) top = std::max<int64_t>(d.y, d.y + d.height - h);
    out[0] = left;
    out[1] = top;
    out[2] = left + w;
    out[3] = top + h;
}

// Inverting the same rectangle twice restores the pixels, so one function both draws and erases
// the probe. A null device context or an empty rectangle does nothing.
void invert(HDC dc, const int64_t* r) {
    const RECT q{static_cast<LONG>(r[0]), static_cast<LONG>(r[1]), static_cast<LONG>(r[2]), static_cast<LONG>(r[3])};
    if (dc && q.right > q.left && q.bottom > q.top) InvertRect(dc, &q);
}

// Paints magnifier and lens alike. BeginPaint and EndPaint run even when nothing can be drawn,
// because otherwise the update region would stay and WM_PAINT would keep coming.
void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    gui_magnify_state* s = record_of(hwnd);
    if (dc && s && KR_error_check() == 0 && gui_image_valid(s->image)) {
        const PXDsplRect d = device_rect(*s);
        RECT c{0, 0, 0, 0};
        GetClientRect(hwnd, &c);
        const int64_t cw = c.right, ch = c.bottom;
        const bool lens = hwnd != s->magnifier;
        // The lens takes its factor from the low 16 bits of attribute 2, with 0 raised to 1; the
        // magnifier takes it from its scroll bar.
        const int64_t z = lens ? std::max<int64_t>(1, static_cast<int64_t>(ORr_GUI_magnify_attribute_get(2) & 0xFFFF))
                               : zoom_of(hwnd);
        // Places the enlarged image so that the viewed point falls on the window's centre. With
        // d.x = 0, view_x = 100, z = 8 and cw = 400, left is -600, and source column 100 lands at
        // 800 - 600 = 200.
        int64_t left = (d.x - s->view_x) * z + cw / 2, top = (d.y - s->view_y) * z + ch / 2;
        const int64_t w = z * d.width, h = z * d.height;
        if (!lens) {
            // The enlarged image leaves no gap on the right or below while it is larger than the window.
            left = std::min<int64_t>(left, 0);
            top = std::min<int64_t>(top, 0);
            // For a 300 wide image at factor 8, w is 2400. With cw = 400 and view_x = 290, left
            // would be -2120 and leave 120 empty columns, so it becomes -2000.
            if (cw - left >= w) left = cw - w;
            if (ch - top >= h) top = ch - h;
        }
        const PXDsplRect place{left, top, w + 1, h + 1};
        iPX_dspl_layout_set(s->image, s->own_group, 2, nullptr, &place, nullptr, 0, 0, 0, 0);
        // The source's scale times z: the picture fills the placed rectangle and no more.
        const double sx = d.width > 0 ? static_cast<double>(w) / std::max<int64_t>(1, ORb_width_get(s->image)) : z;
        // The scale is relative to the image's own pixels, not to the source display. A 300 pixel
        // image shown 150 wide and enlarged 8 times gives 1200 / 300 = 4. The max avoids a
        // division by zero.
        const double sy = d.height > 0 ? static_cast<double>(h) / std::max<int64_t>(1, ORb_height_get(s->image)) : z;
        iPX_dspl_zoom_set(s->image, s->own_group, 0x11, sx, sy);
        iPX_dspl_scroll_to_ex(s->image, s->own_group, hwnd, 0, 0, nullptr, 0);
        HPALETTE old_palette = nullptr;
        // Only a display with 8 bits per pixel needs the fixed palette and dithering. The palette
        // is selected as a background palette, so it does not take system colours from the active
        // window.
        if (GetDeviceCaps(dc, BITSPIXEL) == 8) {
            if (s->palette) {
                old_palette = SelectPalette(dc, s->palette, 1);
                RealizePalette(dc);
            }
            iPX_dspl_dithering_set(s->image, s->own_group, 256);
        }
        iPX_dspl_image_draw(s->image, s->own_group, hwnd, dc, nullptr);
        if (!lens) zoom_bar_set(hwnd, *s, 0);
        if (lens) {
            // The outline follows the whole window, so the window rectangle is converted from
            // screen to client coordinates. The null brush leaves the picture inside untouched.
            RECT r;
            GetWindowRect(hwnd, &r);
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            ScreenToClient(hwnd, &a);
            ScreenToClient(hwnd, &b);
            HPEN pen = CreatePen(PS_SOLID, 1, 0);
            HGDIOBJ old_pen = SelectObject(dc, pen);
            HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            // Attribute 3 also decides whether the lens gets an elliptic region when it is
            // created, so outline and window shape agree.
            if (ORr_GUI_magnify_attribute_get(3))
                Ellipse(dc, a.x, a.y, b.x - 2, b.y - 2);
            else
                Rectangle(dc, a.x, a.y, b.x, b.y);
            // The pen must be out of the device context before DeleteObject, since GDI does not
            // delete a selected pen.
            SelectObject(dc, old_brush);
            SelectObject(dc, old_pen);
            DeleteObject(pen);
        }
        if (old_palette) SelectPalette(dc, old_palette, 1);
    }
    EndPaint(hwnd, &ps);
}

// Attribute 5 counts from 1: a value of 2 picks kIds[1], which is 32512. Values outside 1 to 14
// give null, and SetCursor then shows no cursor while the lens is up.
HCURSOR lens_cursor() {
    static const int kIds[] = {32650, 32512, 32515, 32649, 32651, 32513, 32648,
                               32646, 32643, 32645, 32642, 32644, 32516, 32514};
    const uint64_t v = ORr_GUI_magnify_attribute_get(5);
    if (v < 1 || v > 14) return nullptr;
    return LoadCursorA(nullptr, MAKEINTRESOURCEA(kIds[v - 1]));
}

// Ends a run, whether by button release, cancel mode or destruction of either window. The property
// shows that a run is on, so a second call returns at once.
void track_end(HWND source) {
    auto* s = static_cast<gui_magnify_state*>(GetPropA(source, kGuiMagnifyProperty));
    if (!s) return;
    // Restores the old procedure only while track_procedure is still the outermost one; writing it
    // back over a later subclass would cut that one off.
    if (GetWindowLongPtrA(source, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(track_procedure) && s->previous)
        SetWindowLongPtrA(source, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->previous));
    // Goes before the cleanup, so messages caused by the calls below can no longer reach the
    // record through the source window.
    RemovePropA(source, kGuiMagnifyProperty);
    // A lens record belongs to the run and is freed here. The lens window is destroyed first
    // because its user data points to the record.
    if (!s->magnifier) {
        if (s->palette) DeleteObject(s->palette);
        if (gui_image_valid(s->image)) iPX_dspl_grp_reset(s->image, s->own_group);
        if (s->lens) DestroyWindow(s->lens);
        SetCursor(s->saved_cursor);
        if (s->own_cursor) DestroyCursor(s->own_cursor);
        gui_record_free(s, sizeof *s);
    } else {
        // Erases the probe, which needs the device context, so this comes before ReleaseDC. The
        // record itself stays, since the magnifier window still uses it for the next run.
        invert(s->track_dc, s->probe);
        SetCursor(s->saved_cursor);
        if (s->own_cursor) DestroyCursor(s->own_cursor);
        s->own_cursor = nullptr;
        if (s->track_dc) ReleaseDC(source, s->track_dc);
        s->track_dc = nullptr;
        s->previous = nullptr;
    }
    if (GetCapture() == source) ReleaseCapture();
}

void move(gui_magnify_state& s, HWND source, int64_t x, int64_t y) {
    RECT c{0, 0, 0, 0};
    GetClientRect(source, &c);
    // Under capture the mouse reports positions outside the client area, negative ones included.
    // They are held to its edges, so x = -20 becomes 0.
    s.view_x = static_cast<int16_t>(std::clamp<int64_t>(x, c.left, c.right));
    s.view_y = static_cast<int16_t>(std::clamp<int64_t>(y, c.top, c.bottom));
    if (s.magnifier) {
        int64_t n[4];
        probe_for(s, s.view_x, s.view_y, n);
        // The old probe is erased before the new one is drawn, and the new one is remembered below
        // for the next erase.
        invert(s.track_dc, s.probe);
        invert(s.track_dc, n);
        InvalidateRect(s.magnifier, nullptr, 0);
        std::memcpy(s.probe, n, sizeof n);
    } else if (s.lens) {
        POINT p{static_cast<LONG>(s.view_x), static_cast<LONG>(s.view_y)};
        ClientToScreen(source, &p);
        RECT r;
        GetClientRect(s.lens, &r);
        // Centres the lens on the mouse. The flags keep its size and its topmost place and leave
        // the activation where it is.
        SetWindowPos(s.lens, nullptr, p.x - r.right / 2, p.y - r.bottom / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(s.lens, nullptr, 0);
        // The source repaints what the moving lens uncovered before the lens draws its new
        // content.
        UpdateWindow(source);
        UpdateWindow(s.lens);
    }
}

// Stands in for the source's window procedure during a run and finds its record through the window
// property.
LRESULT track_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = static_cast<gui_magnify_state*>(GetPropA(hwnd, kGuiMagnifyProperty));
    if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
    // Copied before the switch because track_end frees a lens record and clears this field in a
    // magnifier's. pass runs after track_end and must not read the record.
    const WNDPROC previous = s->previous;
    const auto pass = [&]() -> LRESULT {
        // The comparison prevents endless recursion should the saved procedure be this one.
        return previous && previous != track_procedure ? CallWindowProcA(previous, hwnd, message, wparam, lparam) : 0;
    };
    switch (message) {
        case WM_MOUSEMOVE: move(*s, hwnd, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); return pass();
        case WM_CANCELMODE:
        case WM_DESTROY: track_end(hwnd); return pass();
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            const int32_t button = message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4;
            // Releasing another button neither ends the run nor reaches the source's own
            // procedure.
            if (button != s->button) return 0;
            track_end(hwnd);
            return pass();
        }
        default: return pass();
    }
}

// A line moves the position by 1 and a page by (15 >> 2) + 1 = 4, so page down goes from 7 to 11
// and then to 15. Other codes, such as the end of scrolling, return without a repaint.
void zoom(HWND hwnd, WPARAM wparam) {
    gui_magnify_state* s = record_of(hwnd);
    if (!s) return;
    const SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, kZoomMax, 0, s->zoom_position, 0};
    const int code = LOWORD(wparam), position = static_cast<int16_t>(HIWORD(wparam));
    int p = si.nPos;
    switch (code) {
        case SB_LINEUP: p = std::max(p - 1, si.nMin); break;
        case SB_LINEDOWN: p = std::min(p + 1, si.nMax); break;
        case SB_PAGEUP: p = std::max(p - (si.nMax >> 2) - 1, si.nMin); break;
        case SB_PAGEDOWN: p = std::min(p + (si.nMax >> 2) + 1, si.nMax); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: p = std::clamp(position, si.nMin, si.nMax); break;
        case SB_TOP: p = si.nMin; break;
        case SB_BOTTOM: p = si.nMax; break;
        default: return;
    }
    s->zoom_position = p;
    zoom_bar_set(hwnd, *s, 1);
    InvalidateRect(hwnd, nullptr, 0);
}

LRESULT magnifier_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    gui_magnify_state* s = record_of(hwnd);
    switch (message) {
        case WM_DESTROY:
            if (s) {
                if (gui_image_valid(s->image)) iPX_dspl_grp_reset(s->image, s->own_group);
                // Ends a run only if it is this record's own. The magnifier field is still set
                // here, so track_end takes the branch that keeps the record, and it is freed once,
                // below.
                if (s->source && GetPropA(s->source, kGuiMagnifyProperty) == s) track_end(s->source);
                if (s->palette) DeleteObject(s->palette);
                SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
                gui_record_free(s, sizeof *s);
            }
            return 0;
        case WM_PAINT: paint(hwnd); return 0;
        case WM_CLOSE: return gui_close_notify(hwnd, s ? s->source : nullptr, 1);
        // Reports the background as erased, which avoids a flash of the class brush before each
        // paint.
        case WM_ERASEBKGND: return 1;
        case WM_VSCROLL: zoom(hwnd, wparam); return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

// Has no WM_DESTROY case because track_end owns the lens's record and frees it after the window is
// gone.
LRESULT lens_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: paint(hwnd); return 0;
        case WM_ERASEBKGND: return 1;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

// The own group takes the source group's orientation and shows its image rectangle.
void own_group_copy(gui_magnify_state& s, HWND scroll_window) {
    int32_t orientation = 1;
    if (iPX_dspl_orientation_get(s.image, s.source_group, &orientation) == 0)
        iPX_dspl_orientation_set(s.image, s.own_group, orientation);
    PXDsplRect ir{0, 0, 0, 0};
    iPX_dspl_layout_get(s.image, s.source_group, &ir, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    iPX_dspl_layout_set(s.image, s.own_group, 0x21, &ir, nullptr, nullptr, 0, 0, 0, 1.0);
    iPX_dspl_scroll_set(s.image, s.own_group, scroll_window, 514, 0, 0, nullptr);
    iPX_dspl_scroll_to_ex(s.image, s.own_group, scroll_window, 0, 0, nullptr, 0);
}

}  // namespace

// Results are compared with the error state at entry, so an error already pending is not taken for
// a failure. If the second class fails, the first is removed again: both are registered or
// neither.
int32_t gui_magnify_class_register() {
    const int32_t before = KR_error_check();
    if (gui_class_register(kGuiMagnifyClass, CS_BYTEALIGNWINDOW | CS_HREDRAW | CS_VREDRAW, magnifier_procedure, 4,
                           LoadCursorA(nullptr, IDC_ARROW), WHITE_BRUSH) != before)
        return KR_error_check();
    if (gui_class_register(kGuiMagnifyPopupClass, CS_BYTEALIGNWINDOW | CS_HREDRAW | CS_VREDRAW, lens_procedure, 4,
                           LoadCursorA(nullptr, IDC_ARROW), WHITE_BRUSH) != before)
        UnregisterClassA(kGuiMagnifyClass, gui_module());
    return KR_error_check();
}

int32_t gui_magnify_class_unregister() {
    gui_class_unregister(kGuiMagnifyClass);
    gui_class_unregister(kGuiMagnifyPopupClass);
    return KR_error_check();
}

// Creates and shows a magnifier for the source window. A record already attached to the source by
// a run is reused, and on failure only a record allocated here is freed.
int32_t iPX_GUI_magnify_window_create(HIORRA image, int32_t source_group, HWND source, const char* title, int64_t x,
                                      int64_t y, int64_t width, int64_t height, HWND* out) {
    if (out) *out = nullptr;
    auto* s = static_cast<gui_magnify_state*>(GetPropA(source, kGuiMagnifyProperty));
    const bool made = !s;
    if (made) s = static_cast<gui_magnify_state*>(gui_record_alloc(sizeof(gui_magnify_state)));
    if (!s) return KR_error_check();
    s->source = source;
    HWND window = gui_framed_window_create(kGuiMagnifyClass, title, WS_OVERLAPPEDWINDOW | WS_VSCROLL, x, y, width,
                                           height, source);
    if (!window) {
        if (made) gui_record_free(s, sizeof *s);
        KR_ERR_TEXT(-6010, reinterpret_cast<int64_t>(gui_module()), 0, "CreateWindow failed");
        return KR_error_check();
    }
    s->magnifier = window;
    // Has to come before iPX_GUI_magnify_update, which finds the record through the window.
    // Messages sent during creation see a null record, which the procedure allows for.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    // Position 7 opens the magnifier at factor 8.
    s->zoom_position = 7;
    zoom_bar_set(window, *s, 0);
    if (gui_image_valid(image)) iPX_dspl_free_grp_id_get(image, source_group, 0, &s->own_group);
    if (!s->palette) s->palette = palette_332();
    iPX_GUI_magnify_update(image, source_group, window);
    if (out) *out = window;
    return KR_error_check();
}

// Points an existing magnifier at an image and display group, then repaints it at once. For any
// window that is not a magnifier it changes nothing and returns the current error state.
int32_t iPX_GUI_magnify_update(HIORRA image, int32_t source_group, HWND window) {
    gui_magnify_state* s = magnifier_record(window);
    if (!s) return KR_error_check();
    // Stored even when the image is not valid; paint checks again and then draws nothing.
    s->image = image;
    s->source_group = source_group;
    if (gui_image_valid(image)) {
        const PXDsplRect d = device_rect(*s);
        int32_t word = 0, v1 = 0, v2 = 0;
        if (iPX_dspl_antialias_get_ex(image, source_group, &word, &v1, &v2) == 0)
            iPX_dspl_antialias_set_ex(image, s->own_group, word, v1, v2);
        own_group_copy(*s, window);
        // Starts at the image's visible upper left corner. For an image at 0, paint computes left
        // = cw / 2 and cuts it to 0, so the corner sits in the window's corner.
        s->view_x = std::max<int64_t>(0, d.x);
        s->view_y = std::max<int64_t>(0, d.y);
    }
    zoom_bar_set(window, *s, 0);
    ShowWindow(window, SW_SHOW);
    InvalidateRect(window, nullptr, 0);
    UpdateWindow(window);
    return KR_error_check();
}

// Starts a run from a fresh button press. Given a magnifier window it tracks on that window's
// source; given any other window it makes a lens over it. The run then lives in track_procedure
// until track_end.
int32_t iPX_GUI_magnify_track_mouse(HIORRA image, int32_t source_group, HWND window, int64_t x, int64_t y) {
    // The high bit means the key is down now, the low bit that it was pressed since the last
    // query. Requiring both rejects a button that has merely been held.
    const auto fresh = [](int key) { return (static_cast<uint16_t>(GetAsyncKeyState(key)) & 0x8001u) == 0x8001u; };
    const bool left = fresh(VK_LBUTTON), middle = fresh(VK_MBUTTON), right = fresh(VK_RBUTTON);
    if (int{left} + int{middle} + int{right} != 1) return 0;
    int32_t button = left ? 1 : middle ? 4 : 2;
    // GetAsyncKeyState reports physical buttons, while messages follow the swap setting. With
    // swapped buttons the physical left one becomes 3 - 1 = 2, so WM_RBUTTONUP ends the run.
    if (button != 4 && GetSystemMetrics(SM_SWAPBUTTON)) button = 3 - button;
    gui_magnify_state* s = nullptr;
    if (gui_class_is(window, kGuiMagnifyClass, 23)) {
        s = record_of(window);
        if (!s || !IsWindow(s->source)) return KR_error_check();
    } else {
        if (!IsWindow(window)) return KR_error_check();
        s = static_cast<gui_magnify_state*>(gui_record_alloc(sizeof(gui_magnify_state)));
        if (!s) return KR_error_check();
        s->source_group = source_group;
        s->image = image;
        s->source = window;
        s->palette = palette_332();
        iPX_dspl_free_grp_id_get(image, source_group, 0, &s->own_group);
        // Publishes the lens's display group as attribute 4.
        ORr_GUI_magnify_attribute_set(4, static_cast<uint64_t>(s->own_group));
        own_group_copy(*s, nullptr);
    }
    HWND source = s->source;
    // A second start while one runs would save the tracking procedure as the previous one.
    if (GetPropA(source, kGuiMagnifyProperty)) {
        if (!s->magnifier) gui_record_free(s, sizeof *s);
        return KR_error_check();
    }
    uint8_t t1[256], t2[256], t3[256];
    // Copied at each start, so the enlarged view follows changes made to the source group's lookup
    // tables since the last run.
    if (iPX_dspl_LUT_get(image, s->source_group, t1, t2, t3) == 0) iPX_dspl_LUT_set(image, s->own_group, 7, t1, t2, t3);
    s->view_x = x;
    s->view_y = y;
    HCURSOR cursor = nullptr;
    if (s->magnifier) {
        probe_for(*s, x, y, s->probe);
        s->track_dc = GetDC(source);
        invert(s->track_dc, s->probe);
        InvalidateRect(s->magnifier, nullptr, 0);
        const RECT probe{static_cast<LONG>(s->probe[0]), static_cast<LONG>(s->probe[1]), static_cast<LONG>(s->probe[2]),
                         static_cast<LONG>(s->probe[3])};
        // Takes the probe area out of the source's update region. A pending paint there would wipe
        // the inversion, and the next invert would then leave a mark instead of erasing one.
        ValidateRect(source, &probe);
        cursor = s->own_cursor = LoadCursorA(gui_module(), MAKEINTRESOURCEA(kCursor));
    } else {
        const int64_t w = static_cast<int64_t>(ORr_GUI_magnify_attribute_get(0));
        const int64_t h = static_cast<int64_t>(ORr_GUI_magnify_attribute_get(1));
        POINT p{static_cast<LONG>(x), static_cast<LONG>(y)};
        ClientToScreen(source, &p);
        s->lens = CreateWindowExA(WS_EX_TOOLWINDOW, kGuiMagnifyPopupClass, "", WS_CHILD | WS_CLIPSIBLINGS,
                                  static_cast<int>(p.x - w / 2), static_cast<int>(p.y - h / 2), static_cast<int>(w),
                                  static_cast<int>(h), GetDesktopWindow(), nullptr, gui_module(), nullptr);
        if (!s->lens) {
            // Without a lens nothing would end the run: the record goes now.
            KR_ERR_TEXT(-6010, reinterpret_cast<int64_t>(gui_module()), 0, "CreateWindow failed");
            if (s->palette) DeleteObject(s->palette);
            iPX_dspl_grp_reset(image, s->own_group);
            gui_record_free(s, sizeof *s);
            return KR_error_check();
        }
        if (ORr_GUI_magnify_attribute_get(3)) {
            // After SetWindowRgn succeeds the system owns the region, so it must not be deleted or
            // changed here.
            s->region = CreateEllipticRgn(0, 0, static_cast<int>(w - 1), static_cast<int>(h - 1));
            SetWindowRgn(s->lens, s->region, 1);
        }
        // Must precede ShowWindow and UpdateWindow, because paint draws nothing until it finds the
        // record in the user data.
        SetWindowLongPtrA(s->lens, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
        SetWindowPos(s->lens, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ShowWindow(s->lens, SW_SHOW);
        UpdateWindow(s->lens);
        cursor = lens_cursor();
    }
    s->saved_cursor = SetCursor(cursor);
    s->button = button;
    if (KR_error_check() == 0) {
        // The property is set before the procedure is swapped; a message arriving between the two
        // would otherwise find track_procedure without its record.
        SetPropA(source, kGuiMagnifyProperty, s);
        s->previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(source, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(track_procedure)));
    }
    // Capture brings the button release to the source even when the mouse has left it; without it
    // the run might not end.
    SetCapture(source);
    return KR_error_check();
}

// Codes 6 and 7 are the view position of one magnifier window; the others come from the shared
// settings. A null place raises -3380, and with codes 6 and 7 a window that is no magnifier leaves
// the place unchanged.
int32_t iPX_GUI_magnify_attribute_get(HWND window, int32_t code, int64_t* place) {
    if (code == 6 || code == 7) {
        gui_magnify_state* s = magnifier_record(window);
        if (s && place) *place = code == 6 ? s->view_x : s->view_y;
        if (!place) KR_ERR(-3380, 0, 0);
        return KR_error_check();
    }
    const uint64_t v = ORr_GUI_magnify_attribute_get(code);
    if (!place) {
        KR_ERR(-3380, 0, 0);
        return KR_error_check();
    }
    if (KR_error_check() == 0) *place = static_cast<int64_t>(v);
    return KR_error_check();
}

// Setting a shared attribute repaints nothing. Setting the view position, codes 6 and 7,
// recomputes the probe and repaints the magnifier immediately.
int32_t iPX_GUI_magnify_attribute_set(HWND window, int32_t code, int64_t value) {
    if (code != 6 && code != 7) {
        ORr_GUI_magnify_attribute_set(code, static_cast<uint64_t>(value));
        return KR_error_check();
    }
    gui_magnify_state* s = magnifier_record(window);
    if (!s) return KR_error_check();
    (code == 6 ? s->view_x : s->view_y) = value;
    probe_for(*s, s->view_x, s->view_y, s->probe);
    InvalidateRect(window, nullptr, 0);
    UpdateWindow(window);
    return KR_error_check();
}

// Accepts a magnifier or a lens. The class is checked before own_group is read, since the user
// data of any other window is not a record of this kind.
int32_t iPX_GUI_magnify_GrpID_get(HWND window, int32_t* group) {
    gui_magnify_state* s = record_of(window);
    if (s && group && (magnifier_record(window) || gui_class_is(window, kGuiMagnifyPopupClass, 28)))
        *group = s->own_group;
    return KR_error_check();
}
