// The image window: one image in one display group, scrolled by keys and bars, zoomed by '+' and
// '-', with the mouse and cursor open to component hooks and further images (overlay frames) drawn
// over it, frames that share a placement shown in turn by timer. Any window becomes one by
// association: its procedure is replaced and the old one still gets every message.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dspl_ddb.h"
#include "dspl_draw.h"
#include "dspl_geometry.h"
#include "dspl_group.h"
#include "gui_windows.h"
#include "io/optional_calls.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

// Drives an image window from one record per window, kept as a window property and looked up anew
// for each message. Both window procedures run the same handler and differ just in where unhandled
// messages go. Association creates the record and, for a foreign window, saves the procedure it
// replaces; the attribute calls then change the record's switches and its list of frame groups.
// Painting and the frame timer read that list, placing each frame by the scale and offset saved
// when it was added. WM_DESTROY or an explicit release frees frames and record together, so no
// pointer to the record may be kept past either.
LRESULT class_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT replacement_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The image's device rectangle in the window (where it is, or would be, drawn).
PXDsplRect device_rect_of(HIORRA image, int32_t group, HWND window) {
    // Zeros first: if the draw call fills nothing in, the width and height stay 0, which the scale
    // computations test for before they divide.
    PXDsplRect r{0, 0, 0, 0};
    iPX_dspl_image_draw(image, group, window, nullptr, &r);
    return r;
}

// The destination serves twice: equal destinations put frames into one group, and its size is the
// unscaled size from which the place on screen is computed.
PXDsplRect destination_of(HIORRA image, int32_t group) {
    PXDsplRect r{0, 0, 0, 0};
    iPX_dspl_layout_get(image, group, nullptr, &r, nullptr, nullptr, nullptr, nullptr, nullptr);
    return r;
}

void destination_set(HIORRA image, int32_t group, const PXDsplRect& r) {
    iPX_dspl_layout_set(image, group, 2, nullptr, &r, nullptr, 0, 0, 0, 0);
}

bool same_rect(const PXDsplRect& a, const PXDsplRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// How the frame sat relative to the main image when it was added.
void placement_compute(gui_frame_entry* e, const PXDsplRect& frame, const PXDsplRect& main) {
    // A main image 100 wide and a frame 10 wide give x_scale 10. An empty frame takes 1.0 instead
    // of a division by zero. The offset is frame minus main, so a frame at 5 over a main image at
    // 20 keeps -15.
    e->x_scale = frame.width == 0 ? 1.0 : static_cast<double>(main.width) / static_cast<double>(frame.width);
    e->y_scale = frame.height == 0 ? 1.0 : static_cast<double>(main.height) / static_cast<double>(frame.height);
    e->x_offset = frame.x - main.x;
    e->y_offset = frame.y - main.y;
}

// Adds a half and cuts the fraction, so 4.5 becomes 5. The clamp must come before the cast,
// because converting a double outside the integer's range is undefined.
int64_t rounded(double v) {
    const double t = std::trunc(v + 0.5);
    return static_cast<int64_t>(std::clamp(t, -2147483648.0, 2147483647.0));
}

// The frame's device rectangle for the current display of the main image.
PXDsplRect frame_device_rect(const gui_window_state& s, const gui_frame_entry& e, HWND window) {
    // The ratio of main to frame is taken again and divided by the saved one, which leaves the
    // change in zoom since the frame was added. With a main image of 100 at x 0 and a 10 wide
    // frame at 5, the saved scale is 10; when the main image shows 200 wide, cx is 20, so x is 5 *
    // 20 / 10 = 10 and the width 10 * 20 / 10 = 20.
    const PXDsplRect f = destination_of(e.image, e.group);
    const PXDsplRect m = device_rect_of(s.image, s.group, window);
    const double cx = f.width == 0 ? 1.0 : static_cast<double>(m.width) / static_cast<double>(f.width);
    const double cy = f.height == 0 ? 1.0 : static_cast<double>(m.height) / static_cast<double>(f.height);
    PXDsplRect r{0, 0, 0, 0};
    // A saved scale is 0 when the main image had no width as the frame was added; the frame then
    // keeps a zero rectangle on that axis.
    if (e.x_scale != 0) {
        r.x = rounded(static_cast<double>(e.x_offset + m.x) * cx / e.x_scale);
        r.width = rounded(static_cast<double>(f.width) * cx / e.x_scale);
    }
    if (e.y_scale != 0) {
        r.y = rounded(static_cast<double>(e.y_offset + m.y) * cy / e.y_scale);
        r.height = rounded(static_cast<double>(f.height) * cy / e.y_scale);
    }
    return r;
}

void frame_prepare(HIORRA image, int32_t group) {
    iPX_dspl_scroll_set(image, group, nullptr, 514, 0, 0, nullptr);
    iPX_dspl_layout_set(image, group, 32, nullptr, nullptr, nullptr, 0, 0, 1, 0);
    iPX_dspl_background_set(image, group, 0, nullptr, nullptr);
}

// Entries and groups are allocated under the record's tag and have to be freed under the same one.
// Returns null when there is no memory, with nothing linked yet.
gui_frame_entry* entry_make(gui_window_state& s, HIORRA image, int32_t group) {
    auto* e = static_cast<gui_frame_entry*>(gui_block_alloc(s.tag, sizeof(gui_frame_entry)));
    if (!e) return nullptr;
    e->image = image;
    e->group = group;
    return e;
}

void frames_add(gui_window_state& s, HWND window, HIORRA image, int32_t group) {
    const PXDsplRect f = destination_of(image, group);
    for (gui_frame_group* g = s.groups; g; g = g->next) {
        // The first entry stands for its whole group, since a frame joins only when all four
        // destination values are equal. This is why the destinations must read the same between
        // paints.
        if (!same_rect(destination_of(g->first->image, g->first->group), f)) continue;
        // Allocated before frame_prepare, so that a failed allocation leaves the image's display
        // settings as they were.
        gui_frame_entry* e = entry_make(s, image, group);
        if (!e) return;
        frame_prepare(image, group);
        placement_compute(e, f, device_rect_of(s.image, s.group, window));
        g->last->next = e;
        g->last = e;
        // A lone frame needs no timer; it starts when a group gets its second frame and then
        // serves all groups of the window. The joined entry needs no deadline yet, as
        // frames_advance sets one when its turn comes.
        if (!s.frame_timer_running) {
            SetTimer(window, kGuiFrameTimer, 100, nullptr);
            s.frame_timer_running = 1;
        }
        return;
    }
    // A group of its own, at the head of the list; its placement is computed like the others' so
    // that it shows where it was put.
    auto* g = static_cast<gui_frame_group*>(gui_block_alloc(s.tag, sizeof(gui_frame_group)));
    gui_frame_entry* e = g ? entry_make(s, image, group) : nullptr;
    if (!e) {
        gui_block_free(s.tag, g);
        return;
    }
    frame_prepare(image, group);
    placement_compute(e, f, device_rect_of(s.image, s.group, window));
    // Already due from the start: once a second frame joins, the first one gives way at the first
    // tick that finds the clock past this value.
    e->deadline = GetTickCount();
    g->first = g->last = g->current = e;
    // New groups go to the head and paint draws from the head on, so where two groups overlap the
    // older one covers the newer.
    g->next = s.groups;
    s.groups = g;
}

void frames_remove(gui_window_state& s, HWND window, HIORRA image) {
    // link points at whichever pointer leads to g, the list head or the next field of the group
    // before, so an emptied group is unlinked the same way in both places. At most one entry is
    // taken from each group per call.
    for (gui_frame_group **link = &s.groups, *g = s.groups; g;) {
        gui_frame_entry* previous = nullptr;
        gui_frame_entry* e = g->first;
        while (e && e->image != image) previous = e, e = e->next;
        if (!e) {
            link = &g->next;
            g = g->next;
            continue;
        }
        if (previous) previous->next = e->next;
        // The handle was compared as a plain value above, so the image may already be gone; its
        // group is reset only while it is still valid.
        if (gui_image_valid(image)) iPX_dspl_grp_reset(image, e->group);
        if (e == g->first) g->first = e->next;
        // Read before the entry is freed; it also decides which frame is shown next.
        gui_frame_entry* following = e->next;
        if (!g->first) {
            *link = g->next;
            gui_frame_group* gone = g;
            // Step on before the group is freed. link stays where it is, because it now leads to
            // this next group.
            g = g->next;
            gui_block_free(s.tag, e);
            gui_block_free(s.tag, gone);
            InvalidateRect(window, nullptr, 0);
            continue;
        }
        // The frame on show hands over to its successor, or to the first when it was the last one.
        // first was corrected above, so current cannot be left on the entry about to be freed.
        if (e == g->current) g->current = following ? following : g->first;
        if (e == g->last) {
            g->last = g->first;
            while (g->last->next) g->last = g->last->next;
        }
        gui_block_free(s.tag, e);
        link = &g->next;
        g = g->next;
    }
    // The timer may stop only when no group holds two or more frames, so all groups are checked,
    // not just the changed ones.
    bool animated = false;
    for (gui_frame_group* g = s.groups; g; g = g->next) animated = animated || g->first != g->last;
    if (!animated && s.frame_timer_running) {
        KillTimer(window, kGuiFrameTimer);
        s.frame_timer_running = 0;
    }
}

// Frees the list alone, leaving the images and the timer untouched. Each next pointer is read
// before its block goes, and the head is cleared so that nothing freed stays reachable.
void frames_free(gui_window_state& s) {
    for (gui_frame_group* g = s.groups; g;) {
        for (gui_frame_entry* e = g->first; e;) {
            gui_frame_entry* next = e->next;
            gui_block_free(s.tag, e);
            e = next;
        }
        gui_frame_group* next = g->next;
        gui_block_free(s.tag, g);
        g = next;
    }
    s.groups = nullptr;
}

void frames_advance(gui_window_state& s, HWND window) {
    const uint32_t now = GetTickCount();
    int32_t delay = -1;
    for (gui_frame_group* g = s.groups; g; g = g->next) {
        // A single frame has no successor, so its deadline is never looked at.
        if (g->first == g->last) continue;
        // Not yet due while the deadline is not before now (tick counts wrap).
        if (static_cast<int32_t>(g->current->deadline - now) >= 0) continue;
        // Goes round: after the last entry the first is shown again. Only the new current frame
        // gets a deadline, counted from now and not from the old deadline, so late ticks do not
        // make frames hurry to catch up.
        g->current = g->current->next ? g->current->next : g->first;
        int32_t d = 0;
        if (iPX_display_animation_delay_get(g->current->image, &d) == 0 && d > 0)
            delay = d;
        else if (delay < 0)
            delay = 100;
        g->current->deadline = now + static_cast<uint32_t>(delay);
        const PXDsplRect r = frame_device_rect(s, *g->current, window);
        const RECT area{static_cast<LONG>(r.x), static_cast<LONG>(r.y), static_cast<LONG>(r.x + r.width),
                        static_cast<LONG>(r.y + r.height)};
        // Only the new frame's rectangle is invalidated, and UpdateWindow paints it at once,
        // before the next group is looked at.
        InvalidateRect(window, &area, 0);
        UpdateWindow(window);
    }
}

void paint(HWND window, gui_window_state* s) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a record or with painting off. They validate the
    // update region; without them Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(window, &ps);
    if (s && s->paint_enabled && dc) {
        if (!s->groups) {
            if (gui_image_valid(s->image)) iPX_dspl_image_draw(s->image, s->group, window, dc, nullptr);
        } else {
            // Off-screen: the main image, then each group's current frame where it belongs now.
            RECT client;
            GetClientRect(window, &client);
            // One more than the client size on both sides, so the bitmap has at least one pixel
            // for an empty client area. The final copy uses the same size.
            HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right + 1, client.bottom + 1);
            HDC memory = CreateCompatibleDC(dc);
            // Null when either object could not be made: nothing is drawn then, and whichever one
            // exists is still deleted below.
            HGDIOBJ old = bitmap && memory ? SelectObject(memory, bitmap) : nullptr;
            if (old) {
                if (gui_image_valid(s->image)) iPX_dspl_image_draw(s->image, s->group, window, memory, nullptr);
                for (gui_frame_group* g = s->groups; g; g = g->next) {
                    gui_frame_entry* e = g->current;
                    if (!e || !gui_image_valid(e->image)) continue;
                    const PXDsplRect place = frame_device_rect(*s, *e, window);
                    const PXDsplRect kept = destination_of(e->image, e->group);
                    // The draw takes its place from the layout, so the computed rectangle is put
                    // there for this one call. The kept one must go back afterwards: left in
                    // place, it would be scaled again at the next paint and would no longer match
                    // its group in frames_add.
                    destination_set(e->image, e->group, place);
                    iPX_dspl_image_draw(e->image, e->group, window, memory, nullptr);
                    destination_set(e->image, e->group, kept);
                }
                BitBlt(dc, 0, 0, client.right + 1, client.bottom + 1, memory, 0, 0, SRCCOPY);
                // The bitmap has to be out of the device context before it can be deleted.
                SelectObject(memory, old);
            }
            if (memory) DeleteDC(memory);
            if (bitmap) DeleteObject(bitmap);
        }
        SetPropA(window, kGuiPaintedProperty, reinterpret_cast<HANDLE>(1));
    }
    EndPaint(window, &ps);
}

// Passes the message on to the procedure the association replaced, when there is one.
LRESULT forward(const gui_window_state* s, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, bool* done) {
    // The flag tells an answer of 0 from the old procedure apart from there being no old
    // procedure.
    if (done) *done = false;
    if (!s || !s->previous) return 0;
    if (done) *done = true;
    return CallWindowProcA(s->previous, hwnd, message, wparam, lparam);
}

void dissociate(HWND window, gui_window_state* s);

// The handlers both procedures share. `handled` is false for messages the caller passes on by
// its own rule (the class procedure to the default one, the replacement to the previous one).
LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
    *handled = true;
    gui_window_state* s = gui_window_record(hwnd);
    switch (message) {
        case WM_DESTROY: {
            if (!s) return 0;
            // The callback runs while record and image are still attached. The old procedure is
            // copied out next, since dissociate frees the record, and gets WM_DESTROY last, when
            // the window is already its own again.
            if (s->destroy_callback) s->destroy_callback(reinterpret_cast<void*>(s->destroy_user_data), s->image, hwnd);
            const WNDPROC previous = s->previous;
            dissociate(hwnd, s);
            if (previous) CallWindowProcA(previous, hwnd, WM_DESTROY, wparam, lparam);
            RemovePropA(hwnd, kGuiPaintedProperty);
            return 0;
        }
        case WM_SIZE:
            if (s && s->resize_handling) iPX_dspl_resize_handle(s->image, s->group, hwnd);
            return forward(s, hwnd, message, wparam, lparam, nullptr);
        case WM_PAINT: {
            paint(hwnd, s);
            // The old procedure gets the registered paint message in place of WM_PAINT, because
            // the update region is already validated; it comes after the image, so what it draws
            // lies on top.
            if (s && s->previous) CallWindowProcA(s->previous, hwnd, s->paint_message, 0, 0);
            return 0;
        }
        case WM_ERASEBKGND: {
            if (!s) return 0;
            // Answering 1 says the background is done, so nothing is wiped before the image is
            // painted over it, which would flicker.
            if (gui_image_valid(s->image)) return 1;
            return forward(s, hwnd, message, wparam, 0, nullptr);
        }
        case WM_SETCURSOR: {
            bool forwarded = false, called = false;
            LRESULT answer = 0;
            // Starts at 1 so that without a hook the message goes on to the old procedure; only a
            // hook answering 0 keeps it back. Without an old procedure, bypassed hooks leave the
            // cursor to the default procedure.
            int64_t hook_answer = 1;
            if (s && !s->hooks_bypassed && LOWORD(static_cast<uintptr_t>(lparam)) == HTCLIENT &&
                gui_hook_installed(5)) {
                POINT p;
                GetCursorPos(&p);
                ScreenToClient(hwnd, &p);
                hook_answer = gui_cursor_hook(s->image, s->group, hwnd, p.x, p.y, &called);
                if (!called) return 0;
            }
            if (hook_answer != 0) answer = forward(s, hwnd, message, wparam, lparam, &forwarded);
            if (forwarded) return answer;
            if (s && s->hooks_bypassed) return DefWindowProcA(hwnd, message, wparam, lparam);
            return 1;
        }
        case WM_KEYDOWN: {
            if (s && s->keyboard_navigation) {
                struct key_scroll {
                    int key;
                    UINT message;
                    int request;
                };
                // Navigation keys turn into posted scroll messages, so one branch does all
                // scrolling, after this message is finished. Page Down, for example, comes back as
                // WM_VSCROLL with SB_PAGEDOWN. Home and End page sideways.
                static constexpr key_scroll kKeys[] = {
                    {VK_PRIOR, WM_VSCROLL, SB_PAGEUP},    {VK_NEXT, WM_VSCROLL, SB_PAGEDOWN},
                    {VK_END, WM_HSCROLL, SB_PAGERIGHT},   {VK_HOME, WM_HSCROLL, SB_PAGELEFT},
                    {VK_LEFT, WM_HSCROLL, SB_LINELEFT},   {VK_UP, WM_VSCROLL, SB_LINEUP},
                    {VK_RIGHT, WM_HSCROLL, SB_LINERIGHT}, {VK_DOWN, WM_VSCROLL, SB_LINEDOWN}};
                for (const auto& k : kKeys)
                    if (static_cast<int>(wparam) == k.key)
                        PostMessageA(hwnd, k.message, static_cast<WPARAM>(k.request), 0);
            }
            return forward(s, hwnd, message, wparam, lparam, nullptr);
        }
        case WM_CHAR: {
            if (s && s->keyboard_navigation && (wparam == '+' || wparam == '-')) {
                uint32_t mode = 0;
                double h = 1, v = 1;
                // Both axes move by the same step, so unequal zooms keep their difference: 1.0 and
                // 1.5 become 1.2 and 1.7. Going down stops at 0.01, so 0.2 ends there and not at
                // zero.
                iPX_dspl_zoom_get(s->image, s->group, hwnd, &mode, &h, &v);
                if (wparam == '+') {
                    h += 0.2, v += 0.2;
                } else {
                    h = std::max(h - 0.2, 0.01), v = std::max(v - 0.2, 0.01);
                }
                iPX_dspl_zoom_set(s->image, s->group, 17, h, v);
                InvalidateRect(hwnd, nullptr, 0);
                UpdateWindow(hwnd);
            }
            return forward(s, hwnd, message, wparam, lparam, nullptr);
        }
        case WM_TIMER:
            // Timers with other ids belong to the old procedure. While errors are on the stack the
            // frame tick goes there too, and the frames stand still.
            if (!s || KR_error_check() != 0 || wparam != kGuiFrameTimer)
                return forward(s, hwnd, message, wparam, lparam, nullptr);
            frames_advance(*s, hwnd);
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (s && gui_image_valid(s->image))
                iPX_dspl_scroll_handle(s->image, s->group, hwnd, message == WM_HSCROLL ? 1 : 2,
                                       static_cast<int32_t>(LOWORD(wparam)), static_cast<int16_t>(HIWORD(wparam)),
                                       nullptr);
            return forward(s, hwnd, message, wparam, lparam, nullptr);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_RBUTTONUP: {
            if (s && !s->hooks_bypassed && gui_hook_installed(4)) {
                bool called = false;
                // Message in the low 16 bits, key flags in the high 16: WM_LBUTTONDOWN (0x201)
                // with MK_LBUTTON (1) gives 0x00010201.
                const uint32_t code = (message & 0xFFFF) | (static_cast<uint32_t>(wparam & 0xFFFF) << 16);
                const int64_t answer =
                    gui_mouse_hook(s->image, s->group, hwnd, code, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), &called);
                if (!called || answer == 0) return 0;
            }
            return forward(s, hwnd, message, wparam, lparam, nullptr);
        }
        case WM_QUERYNEWPALETTE:
            if (!s) return 0;
            if (gui_image_valid(s->image)) iPX_dspl_palette_handle(s->image, s->group, hwnd, nullptr, 0, nullptr);
            return 1;
        case WM_PALETTECHANGED:
            // A change this window caused itself is skipped; answering it by realizing the palette
            // again could go on without end.
            if (s && reinterpret_cast<HWND>(wparam) != hwnd && gui_image_valid(s->image))
                iPX_dspl_palette_handle(s->image, s->group, hwnd, nullptr, 1, nullptr);
            return forward(s, hwnd, message, wparam, lparam, nullptr);
        default: *handled = false; return 0;
    }
}

LRESULT class_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    bool handled = false;
    const LRESULT answer = handle(hwnd, message, wparam, lparam, &handled);
    return handled ? answer : DefWindowProcA(hwnd, message, wparam, lparam);
}

LRESULT replacement_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    bool handled = false;
    const LRESULT answer = handle(hwnd, message, wparam, lparam, &handled);
    if (handled) return answer;
    // Looked up again, because handling the message may have changed or freed the record.
    const gui_window_state* s = gui_window_record(hwnd);
    return s && s->previous ? CallWindowProcA(s->previous, hwnd, message, wparam, lparam) : 0;
}

// The property goes first, so later messages find no record. A window of the own class has no
// previous procedure and keeps class_procedure, which copes without a record. s is freed here and
// must not be used by the caller afterwards.
void dissociate(HWND window, gui_window_state* s) {
    RemovePropA(window, kGuiWindowProperty);
    if (s->previous) SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->previous));
    if (s->frame_timer_running) KillTimer(window, kGuiFrameTimer);
    frames_free(*s);
    gui_record_free(s, sizeof *s);
}

int32_t associate(HIORRA image, int32_t group, HWND window) {
    gui_window_state* s = gui_window_record(window);
    // Associating again reuses the record: image and group are replaced and resize handling is
    // switched on, while frames, callback and keyboard setting stay.
    const bool fresh = s == nullptr;
    if (fresh) {
        s = static_cast<gui_window_state*>(gui_record_alloc(sizeof(gui_window_state)));
        if (!s) return KR_error_check();
        s->keyboard_navigation = 1;
        s->hooks_bypassed = 0;
        s->paint_message = RegisterWindowMessageA(kGuiPaintMessage);
    }
    s->image = image;
    s->group = group;
    s->signature = kGuiWindowSignature;
    s->resize_handling = 1;
    // The property is set before the procedure is replaced, so the replacement finds its record
    // from the first message on.
    if (!SetPropA(window, kGuiWindowProperty, s)) {
        if (fresh) gui_record_free(s, sizeof *s);
        KR_ERR_TEXT(-6020, 0, 0, "Window not associated");
        return KR_error_check();
    }
    // Replaced only once. Saving the replacement as its own previous procedure would make every
    // forwarded message call itself without end.
    if (fresh && !gui_class_is(window, kGuiWindowClass, 16) &&
        GetWindowLongPtrA(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(replacement_procedure))
        s->previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(replacement_procedure)));
    if (gui_image_valid(image) && IsWindowVisible(window)) {
        // Painting is off while redraw is switched off and on again, then stays enabled. For a
        // hidden window or an invalid image paint_enabled is left as it was.
        s->paint_enabled = 0;
        SendMessageA(window, WM_SETREDRAW, 0, 0);
        s->paint_enabled = 1;
        SendMessageA(window, WM_SETREDRAW, 1, 0);
    }
    return KR_error_check();
}

// The record of a window for the attribute and callback routines: -6030 for no window, -6020 for
// no live record.
gui_window_state* record_checked(HWND window) {
    if (!IsWindow(window)) {
        KR_ERR_TEXT(-6030, 0, 0, "Invalid window handle");
        return nullptr;
    }
    gui_window_state* s = gui_window_record(window);
    if (!s) KR_ERR_TEXT(-6020, 0, 0, "Window not associated");
    return s;
}

}  // namespace

gui_window_state* gui_window_record(HWND window) {
    auto* s = static_cast<gui_window_state*>(GetPropA(window, kGuiWindowProperty));
    // The signature must match as well as the property name, so callers get either a live record
    // or null.
    return s && s->signature == kGuiWindowSignature ? s : nullptr;
}

int32_t gui_window_class_register() {
    return gui_class_register(kGuiWindowClass, CS_BYTEALIGNWINDOW, class_procedure, 0, LoadCursorA(nullptr, IDC_ARROW),
                              WHITE_BRUSH);
}

int32_t gui_window_class_unregister() { return gui_class_unregister(kGuiWindowClass); }

int32_t iPX_GUI_window_create(HIORRA image, int32_t group, HWND parent, const char* title, int64_t x, int64_t y,
                              int64_t width, int64_t height, HWND* out) {
    HWND window = gui_framed_window_create(kGuiWindowClass, title, WS_OVERLAPPEDWINDOW, x, y, width, height, parent);
    if (!window) {
        KR_ERR_TEXT(-6010, 0, 0, "CreateWindow failed");
        return KR_error_check();
    }
    // Errors may already be on the stack, so success means that the count has not grown, not that
    // it is zero.
    const int32_t before = KR_error_check();
    if (associate(image, group, window) != before || !gui_window_record(window)) {
        // No window is left without its record.
        DestroyWindow(window);
        return KR_error_check();
    }
    // associate enables painting only for a visible window, so it is done here, before ShowWindow
    // brings the first paint. The handle is given out only after that.
    gui_window_record(window)->paint_enabled = 1;
    ShowWindow(window, SW_SHOW);
    if (out) *out = window;
    return KR_error_check();
}

int32_t iPX_GUI_window_associate(HIORRA image, int32_t group, HWND window, int32_t flag) {
    if (!IsWindow(window)) {
        KR_ERR_TEXT(-3320, static_cast<int64_t>(reinterpret_cast<intptr_t>(window)), 2, "Parameters are out of limits");
        return -3320;
    }
    // Nonzero associates, zero lets go. Letting go frees the record without calling the destroy
    // callback.
    if (flag) return associate(image, group, window);
    gui_window_state* s = gui_window_record(window);
    if (!s) {
        KR_ERR_TEXT(-6020, 0, 0, "Window not associated");
        return KR_error_check();
    }
    dissociate(window, s);
    return KR_error_check();
}

int32_t iPX_GUI_window_CB_register(HWND window, gui_window_destroy_fn callback, void* user_data) {
    if (gui_window_state* s = record_checked(window)) {
        // One callback per window: a second registration replaces the first, and null turns it
        // off.
        s->destroy_callback = callback;
        s->destroy_user_data = reinterpret_cast<uint64_t>(user_data);
    }
    return KR_error_check();
}

int32_t iPX_GUI_window_attribute_set(HWND window, int32_t code, int32_t group, uintptr_t value) {
    gui_window_state* s = record_checked(window);
    if (!s) return KR_error_check();
    // Switches use the low 32 bits, while codes 2 and 3 need the whole value because it carries an
    // image handle. group matters only when a frame is added.
    const auto low = static_cast<int32_t>(value & 0xFFFFFFFFu);
    switch (code) {
        case 0: s->paint_enabled = low; break;
        case 1: s->resize_handling = low; break;
        case 2: frames_add(*s, window, reinterpret_cast<HIORRA>(value), group); break;
        case 3: frames_remove(*s, window, reinterpret_cast<HIORRA>(value)); break;
        case 4: s->keyboard_navigation = low; break;
        case 5: s->hooks_bypassed = low; break;
        default: break;
    }
    return KR_error_check();
}

int32_t iPX_GUI_window_attribute_get(HWND window, int32_t code, int32_t* value) {
    const gui_window_state* s = record_checked(window);
    // A null result pointer adds no error, and codes without a readable value leave *value
    // unchanged.
    if (!s || !value) return KR_error_check();
    switch (code) {
        case 0: *value = s->paint_enabled; break;
        case 1: *value = s->resize_handling; break;
        case 4: *value = s->keyboard_navigation; break;
        case 5: *value = s->hooks_bypassed; break;
        default: break;
    }
    return KR_error_check();
}
