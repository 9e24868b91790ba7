// The pan window: the whole image small in a display group of its own, the part a target window
// shows marked by inversion; a click or a drag with the left button brings the point under the
// mouse to the centre of the target's view. Pan dragging moves the target's view with the mouse,
// from the pan window or in the target itself, by taking over the target's procedure while the
// drag runs.
#include <algorithm>
#include <cstring>
#include <utility>

#include "dspl_ddb.h"
#include "dspl_draw.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "gui_windows.h"
#include "io/optional_calls.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

using namespace win;

namespace {

// The owner of a record depends on pan. With a pan window it hangs on that window's GWLP_USERDATA
// and is freed at its WM_DESTROY. For a drag started straight in a target, pan stays null, the
// record is reached through the target's kGuiPanProperty, and drag_end frees it.
struct gui_pan_state {
    KR_memm_tag tag;
    HIORRA image;
    HWND target;
    HWND pan;
    int64_t view[4];  // left, top, right, bottom of the marking, in pan client coordinates
    int64_t last_x, last_y;
    HDC drag_dc;
    HCURSOR saved_cursor;
    // The target's own procedure while drag_procedure stands in its place.
    WNDPROC previous;
    gui_pan_fn callback;
    uint64_t user_data;
    int32_t pan_group;
    int32_t target_group;
    // The button that began the drag and whose release ends it: 1 left, 2 right, 4 middle.
    int32_t button;
    // Nonzero lets a drag shift the image's destination rectangle by the part of a move that the
    // scroll range cannot take.
    int32_t move_when_fixed;
    HCURSOR drag_cursor;
};

LRESULT drag_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Gives null for a window of another class, whose GWLP_USERDATA would hold something other than
// this record.
gui_pan_state* pan_state_of(HWND pan) {
    if (!gui_class_is(pan, kGuiPanClass, 19)) return nullptr;
    return reinterpret_cast<gui_pan_state*>(GetWindowLongPtrA(pan, GWLP_USERDATA));
}

PXDsplRect client_of(HWND window) {
    RECT c{0, 0, 0, 0};
    GetClientRect(window, &c);
    return PXDsplRect{c.left, c.top, c.right - c.left, c.bottom - c.top};
}

// The target's client rectangle cut to its layout's clip rectangle when that is set.
PXDsplRect visible_area(const gui_pan_state& s) {
    PXDsplRect v = client_of(s.target);
    PXDsplRect clip{0, 0, 0, 0};
    iPX_dspl_layout_get(s.image, s.target_group, nullptr, nullptr, &clip, nullptr, nullptr, nullptr, nullptr);
    if (!ORb_rect_is_empty(&clip)) ORb_rect_intersect(&v, &clip);
    return v;
}

// The visible part of the target in pan client coordinates: left, top, right, bottom.
void visible_in_pan(const gui_pan_state& s, int64_t* r) {
    const PXDsplRect v = visible_area(s);
    // Two corner points, converted in place through image coordinates, the one system both groups
    // share: first out of the target's view, then into the pan window's.
    int64_t p[4] = {v.x, v.y, v.x + v.width, v.y + v.height};
    iPX_dspl_device_to_image(s.image, s.target_group, s.target, nullptr, p, 2);
    iPX_dspl_image_to_device(s.image, s.pan_group, s.pan, nullptr, p, 2);
    std::memcpy(r, p, sizeof p);
}

// Inversion undoes itself: a second call with the same rectangle restores the pixels. An empty or
// reversed rectangle is skipped, so a marking cut down to nothing draws nothing.
void invert(HDC dc, const int64_t* r) {
    const RECT q{static_cast<LONG>(r[0]), static_cast<LONG>(r[1]), static_cast<LONG>(r[2]), static_cast<LONG>(r[3])};
    if (q.right > q.left && q.bottom > q.top) InvertRect(dc, &q);
}

// Clamps each edge by itself, so a rectangle wholly outside the box collapses instead of turning
// over: edges 170 and 190 against a box of 0 to 160 both become 160.
void cut(int64_t* r, const RECT& box) {
    r[0] = std::clamp<int64_t>(r[0], box.left, box.right);
    r[2] = std::clamp<int64_t>(r[2], box.left, box.right);
    r[1] = std::clamp<int64_t>(r[1], box.top, box.bottom);
    r[3] = std::clamp<int64_t>(r[3], box.top, box.bottom);
}

// Moves the marking without redrawing the pan image. s.view must hold exactly what is inverted on
// screen, or the first inversion leaves stray pixels behind. Call it after the target has
// scrolled, because the new place is read from the target's current view.
void marking_move(gui_pan_state& s) {
    bool repaint = false;
    int32_t target_orientation = 1, pan_orientation = 1;
    iPX_dspl_orientation_get(s.image, s.target_group, &target_orientation);
    iPX_dspl_orientation_get(s.image, s.pan_group, &pan_orientation);
    if (target_orientation != pan_orientation) {
        iPX_dspl_orientation_set(s.image, s.pan_group, target_orientation);
        repaint = true;
    }
    int64_t n[4];
    visible_in_pan(s, n);
    const PXDsplRect c = client_of(s.pan);
    // Shifted into the pan window's client area, then cut to what the context may draw.
    if (n[0] < 0) n[2] -= n[0], n[0] = 0;
    // With a client width of 160, edges 150 and 170 become 140 and 160, so the marking keeps its
    // width of 20. A marking wider than the window gets a negative left edge here, which cut then
    // brings back to the box.
    if (n[2] > c.width) n[0] -= n[2] - c.width, n[2] = c.width;
    if (n[1] < 0) n[3] -= n[1], n[1] = 0;
    if (n[3] > c.height) n[1] -= n[3] - c.height, n[3] = c.height;
    HDC dc = GetDC(s.pan);
    RECT box;
    GetClipBox(dc, &box);
    cut(n, box);
    // Inverting the old marking and the new one leaves exactly the new one: what both cover is
    // inverted twice.
    invert(dc, s.view);
    invert(dc, n);
    ReleaseDC(s.pan, dc);
    std::memcpy(s.view, n, sizeof n);
    if (repaint) {
        // paint draws the image afresh and sets s.view itself, so the inversions above need not
        // match the new orientation.
        InvalidateRect(s.pan, nullptr, 1);
        UpdateWindow(s.pan);
    }
}

// The record handed over is a local copy of the target's scroll state. It is valid during the
// call, so a callback that wants to keep it has to copy it.
void callback_call(const gui_pan_state& s, HWND window) {
    if (!s.callback) return;
    PXDsplScroll scroll{};
    iPX_dspl_scroll_get(s.image, s.target_group, s.target, nullptr, &scroll);
    const PXDsplScrollRecord r{scroll.horizontal.minimum, scroll.horizontal.maximum, scroll.horizontal.position,
                               scroll.horizontal.page,    scroll.horizontal.line,    scroll.vertical.minimum,
                               scroll.vertical.maximum,   scroll.vertical.position,  scroll.vertical.page,
                               scroll.vertical.line};
    s.callback(reinterpret_cast<void*>(s.user_data), window, &r);
}

// Brings the pan point to the centre of the target's view.
void jump(gui_pan_state& s, int64_t x, int64_t y) {
    if (!gui_image_valid(s.image)) return;
    int64_t p[2] = {x, y};
    iPX_dspl_device_to_image(s.image, s.pan_group, s.pan, nullptr, p, 1);
    iPX_dspl_image_to_device(s.image, s.target_group, s.target, nullptr, p, 1);
    const PXDsplRect v = visible_area(s);
    PXDsplScroll scroll{};
    iPX_dspl_scroll_get(s.image, s.target_group, s.target, nullptr, &scroll);
    // The scroll position that puts the point in the middle of the visible area. With an area 200
    // wide at x 0, position 50 and the point at 130, nx is 130 - 100 + 50 = 80: the view moves by
    // 30 and the point lands on 100.
    const int64_t nx = p[0] - v.width / 2 + scroll.horizontal.position - v.x;
    const int64_t ny = p[1] - v.height / 2 + scroll.vertical.position - v.y;
    iPX_dspl_scroll_to_ex(s.image, s.target_group, s.target, nx, ny, nullptr, 1);
    // The scroll has to come before marking_move, which reads the new view from the target, and
    // before the callback, which reports the new position.
    UpdateWindow(s.target);
    marking_move(s);
    callback_call(s, s.pan);
    s.last_x = x;
    s.last_y = y;
}

void paint(HWND hwnd, gui_pan_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc && s) {
        if (!gui_image_valid(s->image)) {
            RECT box;
            GetClipBox(dc, &box);
            FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        } else {
            iPX_dspl_image_draw(s->image, s->pan_group, hwnd, dc, nullptr);
            int64_t n[4];
            // The freshly drawn image carries no marking, so a single inversion puts it there. The
            // rectangle is kept in s->view because marking_move inverts that same one to remove
            // it.
            visible_in_pan(*s, n);
            RECT client;
            GetClientRect(hwnd, &client);
            cut(n, client);
            invert(dc, n);
            std::memcpy(s->view, n, sizeof n);
        }
    }
    EndPaint(hwnd, &ps);
}

// Restores what a drag took over; the record of a drag made for another window goes with it.
void drag_end(gui_pan_state* s, HWND target) {
    // The former procedure goes back just while drag_procedure is still the current one; a
    // procedure installed over it since then is not overwritten.
    if (GetWindowLongPtrA(target, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(drag_procedure) && s->previous)
        SetWindowLongPtrA(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->previous));
    s->previous = nullptr;
    RemovePropA(target, kGuiPanProperty);
    if (s->saved_cursor || s->drag_cursor) SetCursor(s->saved_cursor);
    s->saved_cursor = nullptr;
    if (s->drag_cursor) DestroyCursor(s->drag_cursor);
    s->drag_cursor = nullptr;
    if (s->drag_dc) ReleaseDC(s->pan, s->drag_dc);
    s->drag_dc = nullptr;
    if (GetCapture() == target) ReleaseCapture();
    // Without a pan window nothing else holds the record. After this call a caller may use s only
    // if it knows that s->pan is set.
    if (!s->pan) gui_record_free(s, sizeof *s);
}

// The change is measured from the previous step, not from the start of the drag. The scroll
// position goes against the mouse so that the image goes with it: 12 pixels to the right turn
// position 100 into 88.
void drag_step(gui_pan_state& s, HWND window, int64_t x, int64_t y) {
    if (!gui_image_valid(s.image)) return;
    const int64_t dx = x - s.last_x, dy = y - s.last_y;
    PXDsplScroll sc{};
    iPX_dspl_scroll_get(s.image, s.target_group, s.target, nullptr, &sc);
    if (!s.move_when_fixed) {
        iPX_dspl_scroll_to_ex(s.image, s.target_group, s.target, sc.horizontal.position - dx, sc.vertical.position - dy,
                              nullptr, 1);
        UpdateWindow(s.target);
    } else {
        // What the scroll range cannot take moves the image inside the window.
        PXDsplRect dest{0, 0, 0, 0};
        iPX_dspl_layout_get(s.image, s.target_group, nullptr, &dest, nullptr, nullptr, nullptr, nullptr, nullptr);
        // If the layout gives an empty destination, drawing reports the one it used, which gives
        // the shift below a starting point.
        if (ORb_rect_is_empty(&dest)) {
            iPX_dspl_image_draw(s.image, s.target_group, s.target, nullptr, &dest);
        }
        // Splits one axis of the move into a scroll position and a rest that shifts the image.
        // With a range of 0 to 100, position 5 and change 12, want is -7, so the position becomes
        // 0 and the image moves by 7.
        const auto axis = [](const PXDsplScrollAxis& a, int64_t change, int64_t* to, int64_t* move) {
            // Equal ends mean there is nothing to scroll, so the image takes the whole change.
            if (a.minimum == a.maximum) {
                *to = a.position;
                *move = change;
                return;
            }
            const int64_t want = a.position - change;
            *to = std::clamp(want, a.minimum, a.maximum);
            *move = *to - want;
        };
        int64_t hx = 0, hy = 0, mx = 0, my = 0;
        axis(sc.horizontal, dx, &hx, &mx);
        axis(sc.vertical, dy, &hy, &my);
        iPX_dspl_scroll_to_ex(s.image, s.target_group, s.target, hx, hy, nullptr, 1);
        UpdateWindow(s.target);
        if (mx != 0 || my != 0) {
            dest.x += mx;
            dest.y += my;
            iPX_dspl_layout_set(s.image, s.target_group, 2, nullptr, &dest, nullptr, 0, 0, 0, 0);
            // A new destination can alter the scroll ranges, so they are read again and the wanted
            // position is clamped to them.
            iPX_dspl_scroll_get(s.image, s.target_group, s.target, nullptr, &sc);
            iPX_dspl_scroll_to_ex(s.image, s.target_group, s.target,
                                  std::clamp(hx, sc.horizontal.minimum, sc.horizontal.maximum),
                                  std::clamp(hy, sc.vertical.minimum, sc.vertical.maximum), nullptr, 0);
            InvalidateRect(s.target, nullptr, 0);
            UpdateWindow(s.target);
        }
    }
    if (s.pan) marking_move(s);
    callback_call(s, s.pan ? s.pan : window);
    s.last_x = x;
    s.last_y = y;
}

// Stands in for the target's procedure during a drag. Messages still go on to the procedure it
// replaced, apart from the release of a button that did not start the drag, which is swallowed.
LRESULT drag_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = static_cast<gui_pan_state*>(GetPropA(hwnd, kGuiPanProperty));
    if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
    // Copied now because drag_end clears s->previous and may free the record, while pass needs the
    // procedure afterwards.
    const WNDPROC previous = s->previous;
    const auto pass = [&]() -> LRESULT {
        // Calling drag_procedure through itself would recurse without end, so that case returns 0.
        return previous && previous != drag_procedure ? CallWindowProcA(previous, hwnd, message, wparam, lparam) : 0;
    };
    switch (message) {
        case WM_CANCELMODE:
        case WM_DESTROY:
            // A target going away ends the drag first, so that no procedure reads a freed record.
            drag_end(s, hwnd);
            return pass();
        case WM_MOUSEMOVE: drag_step(*s, hwnd, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); return pass();
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            const int32_t button = message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4;
            if (button != s->button) return 0;
            drag_end(s, hwnd);
            return pass();
        }
        default: return pass();
    }
}

LRESULT pan_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null before WM_CREATE has stored the record and again after WM_DESTROY. Windows sends
    // messages at both ends, so the cases that use it test it first.
    auto* s = reinterpret_cast<gui_pan_state*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_CREATE: {
            const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
            s = static_cast<gui_pan_state*>(cs->lpCreateParams);
            if (s) s->pan = hwnd;
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
            return 0;
        }
        case WM_DESTROY:
            if (s) {
                if (gui_image_valid(s->image)) iPX_dspl_grp_reset(s->image, s->pan_group);
                // A drag on this very record must end before the record is freed, or
                // drag_procedure would read freed memory. A drag started in the target itself has
                // a record of its own and goes on.
                if (s->target && GetPropA(s->target, kGuiPanProperty) == s) {
                    // drag_end frees the record when pan is null. Keeping pan set leaves the
                    // freeing to the call below, so it happens once.
                    s->pan = hwnd;
                    HWND target = s->target;
                    HDC dc = std::exchange(s->drag_dc, nullptr);
                    if (dc) ReleaseDC(hwnd, dc);
                    drag_end(s, target);
                }
                SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
                if (GetCapture() == hwnd) ReleaseCapture();
                gui_record_free(s, sizeof *s);
            }
            return 0;
        case WM_CLOSE: return gui_close_notify(hwnd, s ? s->target : nullptr, 0);
        case WM_ERASEBKGND: return s && gui_image_valid(s->image) ? 1 : 0;
        case WM_PAINT: paint(hwnd, s); return 0;
        case WM_LBUTTONDOWN:
            if (!s) return 0;
            // The capture keeps moves coming while the mouse is outside the window, and the
            // WM_MOUSEMOVE case jumps just while it is held.
            SetCapture(hwnd);
            jump(*s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            return 0;
        case WM_MOUSEMOVE:
            if (s && (wparam & MK_LBUTTON) && GetCapture() == hwnd)
                jump(*s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            return 0;
        case WM_LBUTTONUP:
            if (s && s->drag_dc && GetPropA(s->target, kGuiPanProperty) != s) {
                ReleaseDC(hwnd, s->drag_dc);
                s->drag_dc = nullptr;
            }
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_QUERYNEWPALETTE:
            if (s && gui_image_valid(s->image))
                iPX_dspl_palette_handle(s->image, s->pan_group, hwnd, nullptr, 0, nullptr);
            return 1;
        case WM_PALETTECHANGED:
            // The window that caused the change is passed over; answering its own message could
            // make it realize its palette again and start a loop.
            if (s && reinterpret_cast<HWND>(wparam) != hwnd && gui_image_valid(s->image))
                iPX_dspl_palette_handle(s->image, s->pan_group, hwnd, nullptr, 1, nullptr);
            return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

}  // namespace

int32_t gui_pan_class_register() {
    return gui_class_register(kGuiPanClass, CS_BYTEALIGNWINDOW | CS_HREDRAW | CS_VREDRAW, pan_procedure, 4,
                              LoadCursorA(nullptr, IDC_ARROW), WHITE_BRUSH);
}

int32_t gui_pan_class_unregister() { return gui_class_unregister(kGuiPanClass); }

int32_t iPX_GUI_pan_window_create_ex(HIORRA image, int32_t target_group, HWND parent, HWND target, uint32_t style,
                                     const char* title, int64_t x, int64_t y, int64_t width, int64_t height,
                                     HWND* out) {
    if (out) *out = nullptr;
    if (!gui_image_valid(image)) {
        KR_ERR_TEXT(-3060, 0, 0, "Invalid image handle");
        return KR_error_check();
    }
    auto* s = static_cast<gui_pan_state*>(gui_record_alloc(sizeof(gui_pan_state)));
    if (!s) return KR_error_check();
    s->image = image;
    s->target = target;
    s->target_group = target_group;
    s->pan_group = 0;
    iPX_dspl_free_grp_id_get(image, target_group, 0, &s->pan_group);
    // 0xFFFFFFFF is the answer for an attribute without a value; it counts as 0, which means
    // scrolling alone.
    s->move_when_fixed =
        static_cast<int32_t>(ORr_GUI_pan_attribute_get(0) == 0xFFFFFFFFu ? 0 : ORr_GUI_pan_attribute_get(0));
    RECT r{0, 0, static_cast<LONG>(std::clamp<int64_t>(width, 0, 32767)),
           static_cast<LONG>(std::clamp<int64_t>(height, 0, 32767))};
    // With a caption, width and height mean the client area and the frame is added around it. Left
    // and top go negative, so the size is a difference: 160 with 8 pixels of frame on each side
    // runs from -8 to 168 and makes 176.
    if (style & WS_CAPTION) AdjustWindowRect(&r, style, 0);
    HWND pan = CreateWindowExA(0, kGuiPanClass, title, style & ~WS_VISIBLE, static_cast<int>(x), static_cast<int>(y),
                               r.right - r.left, r.bottom - r.top, parent, nullptr, gui_module(), s);
    if (!pan) {
        gui_record_free(s, sizeof *s);
        KR_ERR_TEXT(-6010, 0, 0, "CreateWindow failed");
        return KR_error_check();
    }
    if ((style & WS_VISIBLE) && !(style & WS_CHILD)) ShowWindow(pan, SW_SHOW);
    HPALETTE palette = nullptr;
    if (iPX_dspl_palette_create(image, s->pan_group, pan, nullptr, &palette) == 0 && palette)
        iPX_dspl_palette_set(image, s->pan_group, 0, palette);
    iPX_GUI_pan_update(image, target_group, pan, 1);
    if (out) *out = pan;
    return KR_error_check();
}

// The target serves as the owner too, so Windows destroys the pan window together with it.
int32_t iPX_GUI_pan_window_create(HIORRA image, int32_t target_group, HWND target, const char* title, int64_t x,
                                  int64_t y, int64_t width, int64_t height, HWND* out) {
    return iPX_GUI_pan_window_create_ex(image, target_group, target, target, WS_OVERLAPPEDWINDOW, title, x, y, width,
                                        height, out);
}

// With full nonzero the image and the marking are redrawn; with 0 just the marking moves, which is
// enough after a scroll of the target. A window of another class is passed over without raising an
// error here.
int32_t iPX_GUI_pan_update(HIORRA image, int32_t target_group, HWND pan, int32_t full) {
    gui_pan_state* s = IsWindow(pan) ? pan_state_of(pan) : nullptr;
    if (!s) return KR_error_check();
    // Stored before the check, so that paint sees an image that is no longer valid and shows gray.
    s->image = image;
    s->target_group = target_group;
    if (!gui_image_valid(image)) {
        InvalidateRect(pan, nullptr, 1);
        UpdateWindow(pan);
        return KR_error_check();
    }
    int32_t word = 0, value1 = 0, value2 = 0;
    if (iPX_dspl_antialias_get_ex(image, target_group, &word, &value1, &value2) == 0)
        iPX_dspl_antialias_set_ex(image, s->pan_group, word, value1, value2);
    if (full) {
        InvalidateRect(pan, nullptr, 0);
        UpdateWindow(pan);
    } else {
        marking_move(*s);
    }
    return KR_error_check();
}

int32_t iPX_GUI_pan_track_mouse(HIORRA image, int32_t target_group, HWND window, int64_t x, int64_t y) {
    if (!IsWindow(window)) {
        KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");
        return KR_error_check();
    }
    // GetAsyncKeyState reports physical buttons, while mouse messages arrive already swapped. The
    // states are swapped to match, since drag_procedure compares s->button with the message of the
    // release.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    const bool physical_left = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    const bool physical_right = (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
    const bool left = swapped ? physical_right : physical_left, right = swapped ? physical_left : physical_right;
    const bool middle = (GetAsyncKeyState(VK_MBUTTON) & 0x8000) != 0;
    // Exactly one button has to be down, because its release is what ends the drag. With none or
    // several, nothing starts.
    if (int{left} + int{right} + int{middle} != 1) return KR_error_check();
    gui_pan_state* s = nullptr;
    if (!gui_class_is(window, kGuiPanClass, 19)) {
        // pan, drag_dc and callback are not set for this record although they are tested later, so
        // the code counts on zeroed memory here.
        s = static_cast<gui_pan_state*>(gui_record_alloc(sizeof(gui_pan_state)));
        if (!s) return KR_error_check();
        s->image = image;
        s->target_group = target_group;
        s->target = window;
        const uint64_t fixed = ORr_GUI_pan_attribute_get(0);
        s->move_when_fixed = fixed == 0xFFFFFFFFu ? 0 : static_cast<int32_t>(fixed);
    } else {
        s = pan_state_of(window);
        // A second drag on the same target is refused: it would save drag_procedure as the
        // previous procedure and lose the real one.
        if (!s || !IsWindow(s->target) || GetPropA(s->target, kGuiPanProperty)) return KR_error_check();
    }
    HWND target = s->target;
    // The capture goes to the target even when the drag began in the pan window, because the
    // procedure taken over is the target's.
    SetCapture(target);
    s->drag_cursor = LoadCursorA(gui_module(), MAKEINTRESOURCEA(kGuiPanCursor));
    s->saved_cursor = SetCursor(s->drag_cursor);
    if (s->pan) s->drag_dc = GetDC(s->pan);
    s->last_x = x;
    s->last_y = y;
    s->button = left ? 1 : right ? 2 : 4;
    // The property has to be in place before the procedure is swapped, as drag_procedure finds the
    // record through it.
    SetPropA(target, kGuiPanProperty, s);
    s->previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(drag_procedure)));
    return KR_error_check();
}

int32_t iPX_GUI_pan_CB_register(HWND window, gui_pan_fn callback, void* user_data) {
    if (!IsWindow(window)) {
        KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");
        return KR_error_check();
    }
    // The callback runs after each jump and each drag step made with this record. A window of
    // another class is passed over silently.
    if (gui_pan_state* s = pan_state_of(window)) {
        s->callback = callback;
        s->user_data = reinterpret_cast<uint64_t>(user_data);
    }
    return KR_error_check();
}

int32_t iPX_GUI_pan_attribute_get(HWND, int32_t code, int64_t* value) {
    if (!value) {
        KR_ERR(-3380, 0, 0);
        return KR_error_check();
    }
    const uint64_t v = ORr_GUI_pan_attribute_get(code);
    *value = v == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(v);
    return KR_error_check();
}

// The window is ignored, as the value is not kept per window. It is read when a pan window is
// created or a drag starts straight in a target, so existing pan windows keep the value they began
// with.
int32_t iPX_GUI_pan_attribute_set(HWND, int32_t code, int64_t value) {
    ORr_GUI_pan_attribute_set(code, static_cast<uint64_t>(value));
    return KR_error_check();
}

int32_t iPX_GUI_pan_GrpID_get(HWND pan, int32_t* group) {
    if (!IsWindow(pan)) {
        KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");
        return KR_error_check();
    }
    if (!group) {
        KR_ERR(-3380, 0, 0);
        return KR_error_check();
    }
    if (const gui_pan_state* s = pan_state_of(pan)) *group = s->pan_group;
    return KR_error_check();
}
