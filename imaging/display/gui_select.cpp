// Rubber-band selection over an image in any window: while the button that started it is down a
// dotted XOR rectangle follows the mouse (or the arrow keys), the image scrolls when the pointer
// leaves the window, the rectangle may keep the window's proportions, and the callback gets the
// final rectangle. The window's procedure is taken over for the selection only.
#include <algorithm>
#include <cstdlib>

#include "dspl_draw.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "gui_windows.h"
#include "io/optional_calls.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

// Tracks a rubber-band rectangle by temporarily replacing the procedure of an existing window.
// iPX_GUI_select_track_mouse checks the buttons and the start point, allocates this record,
// attaches it to the window as a property and installs select_procedure. That procedure finds the
// record again for each message and passes moves to mouse_move and arrow keys to arrow_key. The
// matching button release or WM_DESTROY goes through finish, which restores the window and frees
// the record. Since the band is drawn in XOR, each drawing must be undone with the same
// coordinates before they change.
struct gui_select_state {
    KR_memm_tag tag;
    HIORRA image;
    int32_t group;
    HCURSOR saved_cursor;
    // Client coordinates of the window. The anchor is not fixed: it shifts with the image when the
    // window scrolls, so it stays on the same image point.
    int32_t anchor_x, anchor_y;
    int32_t current_x, current_y;
    // Rests at 1 and is raised before use, so the first key press moves the pointer by 2.
    int32_t key_step;
    WNDPROC previous;
    gui_select_fn callback;
    uint64_t user_data;
    // 1 left, 2 right, 4 middle, as logical buttons after any swap; only this one's release ends
    // the selection.
    int32_t button;
    int32_t keep_proportions;
};

LRESULT select_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

gui_select_state* state_of(HWND window) { return static_cast<gui_select_state*>(GetPropA(window, kGuiSelectProperty)); }

// Asked for afresh at each use instead of being stored, because scrolling during the drag moves
// the image within the window.
PXDsplRect device_rect_of(const gui_select_state& s, HWND window) {
    PXDsplRect d{0, 0, 0, 0};
    iPX_dspl_image_draw(s.image, s.group, window, nullptr, &d);
    return d;
}

// The closed dotted path anchor, (anchor x, current y), current, (current x, anchor y), drawn in
// XOR so that drawing it again takes it away.
void band_draw(HWND window, const gui_select_state& s) {
    // An empty band is skipped on drawing and on erasing alike, so the XOR pairs stay balanced.
    if (s.anchor_x == s.current_x && s.anchor_y == s.current_y) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    const int old_mode = SetROP2(dc, R2_XORPEN);
    HPEN pen = CreatePen(PS_DOT, 1, RGB(172, 172, 172));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    const POINT path[5] = {{s.anchor_x, s.anchor_y},
                           {s.anchor_x, s.current_y},
                           {s.current_x, s.current_y},
                           {s.current_x, s.anchor_y},
                           {s.anchor_x, s.anchor_y}};
    Polyline(dc, path, 5);
    // The pen must be out of the device context before it can be deleted.
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SetROP2(dc, old_mode);
    ReleaseDC(window, dc);
}

// Automatic scrolling of one axis: the shift of the image (and the anchor) and the pointer kept
// inside the window.
int32_t edge_shift(int32_t* p, int64_t start, int64_t end, int32_t limit) {
    int64_t shift = 0;
    if (*p < 0 && start < 0) {
        shift = std::min<int64_t>(-int64_t{*p}, -start);
        *p = 0;
    } else if (*p > limit && end > limit) {
        shift = int64_t{limit} - std::min<int64_t>(end, *p);
        *p = limit;
    }
    return static_cast<int32_t>(shift);
}

void mouse_move(HWND window, gui_select_state& s, int32_t x, int32_t y) {
    // Erases the old band while its coordinates and the pixels below it are unchanged; after the
    // scroll the XOR would no longer cancel.
    band_draw(window, s);
    const PXDsplRect d = device_rect_of(s, window);
    RECT c;
    GetClientRect(window, &c);
    const int32_t h = edge_shift(&x, d.x, d.x + d.width - 1, c.right);
    const int32_t m = edge_shift(&y, d.y, d.y + d.height - 1, c.bottom);
    s.anchor_x += h;
    s.anchor_y += m;
    s.current_x = std::clamp<int32_t>(x, 0, c.right);
    s.current_y = std::clamp<int32_t>(y, 0, c.bottom);
    if (h != 0 || m != 0) {
        PXDsplScroll sc{};
        iPX_dspl_scroll_get(s.image, s.group, window, nullptr, &sc);
        // Image movement and scroll position run in opposite directions: a shift of -20 raises the
        // position by 20.
        iPX_dspl_scroll_to_ex(s.image, s.group, window, sc.horizontal.position - h, sc.vertical.position - m, nullptr,
                              1);
    }
    uint32_t ignore_aspect = 0;
    iPX_dspl_layout_get(s.image, s.group, nullptr, nullptr, nullptr, nullptr, nullptr, &ignore_aspect, nullptr);
    if (ignore_aspect == 0 && s.keep_proportions == 1 && c.right > 0 && c.bottom > 0) {
        const int64_t w = std::abs(int64_t{s.current_x} - s.anchor_x), v = std::abs(int64_t{s.current_y} - s.anchor_y);
        // Fits the band into the client area's proportions by shrinking the side that is too long.
        // In a 400 x 300 window, a drag of 100 x 10 asks for height 75; only 10 is there, so the
        // width becomes 400 * 10 / 300 = 13. A drag of 20 x 190 keeps width 20 and gets height 15.
        int64_t height = w * c.bottom / c.right, width = w;
        if (v < height) {
            height = v;
            width = int64_t{c.right} * v / c.bottom;
        }
        // The size was worked out unsigned, so the side of the anchor on which the pointer lies
        // decides the sign.
        s.current_x = static_cast<int32_t>(s.current_x >= s.anchor_x ? s.anchor_x + width : s.anchor_x - width);
        s.current_y = static_cast<int32_t>(s.current_y >= s.anchor_y ? s.anchor_y + height : s.anchor_y - height);
    }
    if (h != 0 || m != 0) {
        POINT p{x, y};
        ClientToScreen(window, &p);
        SetCursorPos(p.x, p.y);
        // Paints what the scroll exposed before the band goes on; a later repaint would overwrite
        // the band and the next XOR would leave marks.
        UpdateWindow(window);
    }
    band_draw(window, s);
}

// Moves only the pointer; the band follows through the mouse move this causes. The step grows with
// each repeat: three presses from x = 100 move by 2, 3 and 4, to 109.
void arrow_key(HWND window, gui_select_state& s, int key) {
    ++s.key_step;
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    switch (key) {
        case VK_LEFT: p.x -= s.key_step; break;
        case VK_UP: p.y -= s.key_step; break;
        case VK_RIGHT: p.x += s.key_step; break;
        default: p.y += s.key_step; break;
    }
    const PXDsplRect d = device_rect_of(s, window);
    RECT c;
    GetClientRect(window, &c);
    const int64_t x_low = std::max<int64_t>(d.x, c.left), x_high = std::min<int64_t>(c.right, d.x + d.width - 1) - 1;
    const int64_t y_low = std::max<int64_t>(d.y, c.top), y_high = std::min<int64_t>(c.bottom, d.y + d.height - 1) - 1;
    // For a very small image the upper bound falls below the lower one, for example -1 against 0
    // for one pixel at 0. Taking the maximum keeps the range valid, as std::clamp requires.
    p.x = static_cast<LONG>(std::clamp<int64_t>(p.x, x_low, std::max(x_low, x_high)));
    p.y = static_cast<LONG>(std::clamp<int64_t>(p.y, y_low, std::max(y_low, y_high)));
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
}

// Puts back what the selection took over and frees its record; the rectangle it ended with.
void finish(HWND window, gui_select_state* s, int64_t* rectangle) {
    band_draw(window, *s);
    rectangle[0] = std::min(s->anchor_x, s->current_x);
    rectangle[1] = std::min(s->anchor_y, s->current_y);
    rectangle[2] = std::max(s->anchor_x, s->current_x);
    rectangle[3] = std::max(s->anchor_y, s->current_y);
    SetCursor(s->saved_cursor);
    if (s->previous) SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->previous));
    RemovePropA(window, kGuiSelectProperty);
    gui_record_free(s, sizeof *s);
    // Comes last because losing the capture sends a message to the window, which by now has its
    // own procedure back.
    if (GetCapture() == window) ReleaseCapture();
}

LRESULT select_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    gui_select_state* s = state_of(hwnd);
    if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
    // Copied out because finish frees the record and pass still needs the procedure afterwards;
    // the callback and its data are copied below for the same reason.
    const WNDPROC previous = s->previous;
    const auto pass = [&]() -> LRESULT {
        return previous && previous != select_procedure ? CallWindowProcA(previous, hwnd, message, wparam, lparam) : 0;
    };
    const bool arrow = wparam == VK_LEFT || wparam == VK_UP || wparam == VK_RIGHT || wparam == VK_DOWN;
    switch (message) {
        case WM_KEYDOWN:
            if (!arrow) return pass();
            arrow_key(hwnd, *s, static_cast<int>(wparam));
            return 0;
        case WM_KEYUP:
            if (!arrow) return pass();
            s->key_step = 1;
            return 0;
        case WM_MOUSEMOVE: mouse_move(hwnd, *s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); return pass();
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            const int32_t button = message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4;
            // Another button's release is swallowed: the selection goes on and the window's own
            // procedure does not see it.
            if (button != s->button) return 0;
            const gui_select_fn callback = s->callback;
            void* user_data = reinterpret_cast<void*>(s->user_data);
            int64_t rectangle[4];
            finish(hwnd, s, rectangle);
            if (callback) callback(user_data, rectangle);
            return pass();
        }
        case WM_DESTROY: {
            // The window goes away mid-selection: the selection ends unreported, so that no
            // procedure reads a freed record.
            int64_t rectangle[4];
            finish(hwnd, s, rectangle);
            return pass();
        }
        default: return pass();
    }
}

}  // namespace

// The selection borrows an existing window's procedure and has no window class of its own, so both
// functions just report the error status.
int32_t gui_select_class_register() { return KR_error_check(); }
int32_t gui_select_class_unregister() { return KR_error_check(); }

int32_t iPX_GUI_select_track_mouse(HIORRA image, int32_t group, HWND window, int64_t x, int64_t y,
                                   gui_select_fn callback, void* user_data) {
    if (!IsWindow(window) || state_of(window)) return KR_error_check();
    // Requires the button to be down (0x8000) and pressed since the last query (0x0001). Reading
    // clears the low bit, so each button is read once, up front.
    const auto counts = [](int key) { return (GetAsyncKeyState(key) & 0x8001) == 0x8001; };
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    const bool physical_left = counts(VK_LBUTTON), physical_right = counts(VK_RBUTTON), middle = counts(VK_MBUTTON);
    // GetAsyncKeyState reports physical buttons while the window messages are logical. With
    // swapped buttons, a physical left press counts as right and ends on WM_RBUTTONUP.
    const bool left = swapped ? physical_right : physical_left, right = swapped ? physical_left : physical_right;
    if (int{left} + int{right} + int{middle} != 1) return KR_error_check();
    PXDsplRect d{0, 0, 0, 0};
    iPX_dspl_image_draw(image, group, window, nullptr, &d);
    // The last column is d.x + d.width - 1: an image 400 wide at 0 accepts x = 399 and refuses
    // 400.
    if (x < d.x || x > d.x + d.width - 1 || y < d.y || y > d.y + d.height - 1) return KR_error_check();
    auto* s = static_cast<gui_select_state*>(gui_record_alloc(sizeof(gui_select_state)));
    if (!s) return KR_error_check();
    s->image = image;
    s->group = group;
    s->anchor_x = s->current_x = static_cast<int32_t>(x);
    s->anchor_y = s->current_y = static_cast<int32_t>(y);
    s->key_step = 1;
    s->callback = callback;
    s->user_data = reinterpret_cast<uint64_t>(user_data);
    s->button = left ? 1 : right ? 2 : 4;
    s->keep_proportions = 1;
    SetCapture(window);
    s->saved_cursor = SetCursor(LoadCursorA(nullptr, IDC_CROSS));
    if (KR_error_check() != 0 || !SetPropA(window, kGuiSelectProperty, s)) {
        // Nothing of a selection that cannot run is kept: no cursor, no capture, no record.
        SetCursor(s->saved_cursor);
        ReleaseCapture();
        gui_record_free(s, sizeof *s);
        return KR_error_check();
    }
    // Installed only once the property is set, since select_procedure finds its record there and
    // would otherwise hand messages to DefWindowProcA.
    s->previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(select_procedure)));
    return KR_error_check();
}

int32_t iPX_GUI_select_attribute_set(HWND window, int32_t code, int64_t value) {
    if (!IsWindow(window)) {
        KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");
        return KR_error_check();
    }
    // Works only while a selection runs, because each new one starts with proportions kept.
    // Exactly 1 keeps them; the change shows at the next mouse move. Other codes are ignored
    // without an error.
    if (gui_select_state* s = state_of(window); s && code == 0) s->keep_proportions = static_cast<int32_t>(value);
    return KR_error_check();
}
