// The scanner window: a menu that drives a scanner through the TWAIN extension component, reached
// by name only, and a page view filling the client area that collects the scanned pages. The
// window ignores what the component answers except to an acquisition: without the component the
// calls record the component errors and nothing is added.
#include <cstring>

#include "gui_scan_dialogs.h"
#include "gui_windows.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

// These ids tie three places together: scanner_menu attaches them to the items, command switches
// on them, and WM_INITMENU finds the check item by kUseUi.
constexpr UINT kSelectSource = 108, kSingle = 109, kParameters = 112, kMulti = 113, kTransfer = 114, kUseUi = 115;

// Arguments are widened to 64-bit slots, and slots not given stay zero. The array holds eight, so
// a call must not pass more. The prefix takes 6 characters of path and the terminator one, which
// leaves 57 for the name; strncat cuts a longer one.
int32_t twain(const char* function, std::initializer_list<uint64_t> arguments) {
    uint64_t slots[8] = {};
    size_t i = 0;
    for (uint64_t a : arguments) slots[i++] = a;
    char path[64] = "TWAIN.";
    std::strncat(path, function, sizeof(path) - 7);
    return iPX_comm_function_call(path, slots);
}

// Pointers travel as their address, so what they point to must outlive the call; integers travel
// as their 64-bit pattern, negative ones included.
uint64_t slot(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
uint64_t slot(int64_t value) { return static_cast<uint64_t>(value); }

// Gives null for a dead window, a window without the property, or a record that names another
// window. Callers rely on this to turn away foreign handles and messages that arrive before
// creation ends or after destruction.
gui_scanner_state* state_of(HWND window) {
    if (!window || !IsWindow(window)) return nullptr;
    auto* s = static_cast<gui_scanner_state*>(GetPropA(window, kGuiScannerProperty));
    return s && s->scanner_window == window ? s : nullptr;
}

// The capabilities of the state sent to the source through one capability handle.
void send_capabilities(const gui_scanner_state* s) {
    // Passed by address to be filled in by the create call. If nothing fills it, the calls below
    // go out with handle 0 and their results are ignored.
    uint64_t handle = 0;
    twain("PX_TWAIN_cap_create", {259, 5, 24, slot(&handle)});
    // The state counts modes from 1, the value sent from 0: mode 3 goes out as 2, and a mode
    // outside 1 to 3, such as 7, goes out as 0.
    const int64_t mechanism = s->transfer_mode == 1 ? 0 : s->transfer_mode == 2 ? 1 : s->transfer_mode == 3 ? 2 : 0;
    twain("PX_TWAIN_cap_value_set", {handle, slot(mechanism), 8});
    twain("PX_TWAIN_cap_set", {handle, 6});
    // The one handle is reused: reset points it at the next capability and type, then the value is
    // stored, then sent. A double goes by address because slot() would convert it to an integer
    // and turn 75.5 into 75.
    auto send_double = [&](int64_t capability, double value) {
        twain("PX_TWAIN_cap_reset", {handle, slot(capability), 32});
        twain("PX_TWAIN_cap_value_set", {handle, slot(&value), 8});
        twain("PX_TWAIN_cap_set", {handle, 6});
    };
    auto send_integer = [&](int64_t capability, int64_t type, int64_t value) {
        twain("PX_TWAIN_cap_reset", {handle, slot(capability), slot(type)});
        twain("PX_TWAIN_cap_value_set", {handle, slot(value), 8});
        twain("PX_TWAIN_cap_set", {handle, 6});
    };
    send_double(4355, s->contrast);
    send_double(4353, s->brightness);
    send_double(4376, s->x_resolution);
    send_double(4377, s->y_resolution);
    send_integer(4395, 24, s->bit_depth);
    send_integer(1, 23, s->pages_to_scan);
    // An out-of-range choice is replaced in what is sent, not in the state: a pixel_type of 5 goes
    // out as 0, yet attribute_get still reports 5.
    send_integer(257, 24, s->pixel_type >= 0 && s->pixel_type <= 3 ? s->pixel_type : 0);
    send_integer(4383, 24, s->pixel_flavor == 0 || s->pixel_flavor == 1 ? s->pixel_flavor : 0);
    twain("PX_TWAIN_image_layout_set", {slot(s->frame)});
    twain("PX_TWAIN_cap_delete", {handle});
}

// True when a page came and went into the page view after its last page.
bool acquire_one(gui_scanner_state* s) {
    HIORRA image = nullptr;
    // A zero result with no image also counts as no page, which ends a series.
    if (twain("PX_TWAIN_acquire", {slot(&image), slot(int64_t{s->use_ui})}) != 0 || !image) return false;
    int32_t count = 0;
    // Page positions start at 1, so count + 1 appends: an empty view gets page 1, a view of three
    // gets page 4.
    iPX_GUI_page_count_get(s->page_view, &count);
    iPX_GUI_page_insert(s->page_view, image, count + 1);
    return true;
}

// The first failure ends the series and keeps the pages already inserted: with 5 to scan and the
// third failing, two remain. A count of zero or less acquires nothing.
void acquire_series(gui_scanner_state* s) {
    for (int64_t i = 0; i < s->pages_to_scan; ++i)
        if (!acquire_one(s)) break;
}

// Any dialog number other than 106 opens the transfer dialog. Capabilities are sent after the
// dialog reports success, so a cancelled one sends nothing.
void run_dialog(HWND window, gui_scanner_state* s, int dialog) {
    const bool ok = dialog == 106 ? gui_scan_parameters_dialog(window, s) : gui_scan_transfer_dialog(window, s);
    if (ok) send_capabilities(s);
}

void command(HWND window, gui_scanner_state* s, UINT id) {
    switch (id) {
        case kSelectSource:
            // The current source is closed before another is opened. The last argument is 1 here,
            // while window creation opens with 0.
            twain("PX_TWAIN_source_close", {});
            twain("PX_TWAIN_source_open", {slot(window), 0, 1});
            break;
        case kSingle: acquire_one(s); break;
        case kMulti: acquire_series(s); break;
        case kParameters: run_dialog(window, s, 106); break;
        case kTransfer: run_dialog(window, s, 107); break;
        // No menu update is needed here, because the check mark is set from the state whenever the
        // menu opens.
        case kUseUi: s->use_ui = !s->use_ui; break;
        default: break;
    }
}

// Runs from WM_DESTROY, which Windows sends to a parent before its children go, so the page view
// can still be emptied. Page 1 is removed count times, each removal relying on the later pages
// moving up.
void on_destroy(HWND window, gui_scanner_state* s) {
    if (s->delete_pages_at_close) {
        int32_t count = 0;
        iPX_GUI_page_count_get(s->page_view, &count);
        for (; count > 0; --count) iPX_GUI_page_remove(s->page_view, 1);
    }
    twain("PX_TWAIN_source_close", {});
    if (IsWindow(s->page_view)) DestroyWindow(s->page_view);
    // The property goes before the record is freed, so that state_of cannot return a dangling
    // pointer for later messages.
    RemovePropA(window, kGuiScannerProperty);
    gui_record_free(s, sizeof(gui_scanner_state));
}

LRESULT scanner_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    gui_scanner_state* s = state_of(window);
    switch (message) {
        case WM_SIZE:
            // The new client width and height are the low and high words of lparam; the view is
            // stretched to cover them.
            if (s && IsWindow(s->page_view)) MoveWindow(s->page_view, 0, 0, LOWORD(lparam), HIWORD(lparam), 0);
            return 0;
        // The page view covers the client area, so nothing is drawn. The region must still be
        // validated, or Windows would keep sending WM_PAINT.
        case WM_PAINT: ValidateRect(window, nullptr); return 0;
        case WM_COMMAND:
            if (s) command(window, s, LOWORD(wparam));
            return 0;
        case WM_INITMENU:
            // Reading the state at this point also picks up a change made through attribute 32769.
            if (s) CheckMenuItem(reinterpret_cast<HMENU>(wparam), kUseUi, s->use_ui ? MF_CHECKED : MF_UNCHECKED);
            return 0;
        case WM_DESTROY:
            if (s) on_destroy(window, s);
            return 0;
        default: return DefWindowProcA(window, message, wparam, lparam);
    }
}

// Menu 105 of the library: "Scanning" and "Settings".
HMENU scanner_menu() {
    // The popups belong to the bar once appended, and the bar to the window after SetMenu, so
    // Windows destroys them along with the window.
    HMENU bar = CreateMenu();
    HMENU scanning = CreatePopupMenu();
    AppendMenuA(scanning, MF_STRING, kSelectSource, "Select Source");
    AppendMenuA(scanning, MF_STRING, kSingle, "&Single Page Acquire");
    AppendMenuA(scanning, MF_STRING, kMulti, "&Multi Page Acquire");
    HMENU settings = CreatePopupMenu();
    AppendMenuA(settings, MF_STRING, kUseUi, "Use  &UI");
    AppendMenuA(settings, MF_STRING, kParameters, "Set Scan &Parameters ...");
    AppendMenuA(settings, MF_STRING, kTransfer, "&Non Native Transfer...");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(scanning), "Scanning");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(settings), "Settings");
    return bar;
}

}  // namespace

// Must run before iPX_GUI_scan_window_create, which creates its window by this class name.
int32_t iPX_GUI_scan_class_register() {
    return gui_class_register(kGuiScannerClass, CS_HREDRAW | CS_VREDRAW, scanner_procedure, 4,
                              LoadCursorA(nullptr, IDC_ARROW), LTGRAY_BRUSH);
}

int32_t iPX_GUI_scan_class_unregister() { return gui_class_unregister(kGuiScannerClass); }

// The record belongs to this function until SetPropA attaches it; from then on WM_DESTROY frees
// it. Failures before that point must free it here.
int32_t iPX_GUI_scan_window_create(HWND parent, int32_t page_mode, uint32_t style, const char* title, int64_t x,
                                   int64_t y, int64_t width, int64_t height, HWND* out) {
    auto* s = static_cast<gui_scanner_state*>(gui_record_alloc(sizeof(gui_scanner_state)));
    if (!s) return KR_error_check();
    s->page_mode = page_mode;
    s->parent = parent;
    HWND window =
        CreateWindowExA(0, kGuiScannerClass, title, style, static_cast<int>(x), static_cast<int>(y),
                        static_cast<int>(width), static_cast<int>(height), parent, nullptr, gui_module(), nullptr);
    if (!window) {
        KR_ERR_TEXT(-6010, reinterpret_cast<int64_t>(gui_module()), 0, "CreateWindow failed");
        gui_record_free(s, sizeof(gui_scanner_state));
        return KR_error_check();
    }
    SetMenu(window, scanner_menu());
    HWND view = nullptr;
    iPX_GUI_page_window_create_ex(window, page_mode, WS_CHILD | WS_VISIBLE, nullptr, 0, 0, 0, 0, &view);
    if (!view) {
        KR_ERR_TEXT(-6010, reinterpret_cast<int64_t>(gui_module()), 0, "CreateWindow failed");
        // The property is not set yet, so the WM_DESTROY raised by DestroyWindow finds no state
        // and does not free the record a second time.
        gui_record_free(s, sizeof(gui_scanner_state));
        DestroyWindow(window);
        return KR_error_check();
    }
    // state_of compares this field with the window, so without it the attached record would never
    // be found.
    s->scanner_window = window;
    s->page_view = view;
    s->use_ui = 1;
    s->delete_pages_at_close = 1;
    s->x_resolution = s->y_resolution = 75;
    s->bit_depth = 1;
    s->pages_to_scan = 1;
    s->frame[2] = 8.5;
    s->frame[3] = 11.0;
    s->transfer_mode = 1;
    s->buffer_size = 32768;
    s->default_buffer_size = 1;
    SetPropA(window, kGuiScannerProperty, s);
    RECT client{};
    GetClientRect(window, &client);
    // The view was created with zero size, and WM_SIZE messages before SetPropA were ignored, so
    // it is fitted to the client area explicitly.
    MoveWindow(view, 0, 0, client.right, client.bottom, 0);
    twain("PX_TWAIN_source_open", {slot(window), 0, 0});
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    ShowWindow(view, SW_SHOW);
    UpdateWindow(view);
    if (out) *out = window;
    return KR_error_check();
}

// The caller's buffer must suit the code: most values take 8 bytes, 32769 and 32770 write 4 and
// leave the rest of a wider variable unchanged, and 32771 copies the whole frame. An unknown code
// leaves the buffer untouched.
int32_t iPX_GUI_scan_attribute_get(HWND window, int32_t code, void* place) {
    gui_scanner_state* s = state_of(window);
    if (!s || !place) return -1;
    auto put64 = [&](int64_t v) { std::memcpy(place, &v, sizeof v); };
    auto put32 = [&](int32_t v) { std::memcpy(place, &v, sizeof v); };
    switch (code) {
        case 0: put64(s->pixel_type); break;
        case 1: put64(s->pages_to_scan); break;
        case 2: put64(s->pixel_flavor); break;
        case 3: put64(s->contrast); break;
        case 4: put64(s->brightness); break;
        case 5: put64(s->x_resolution); break;
        case 6: put64(s->y_resolution); break;
        case 7: put64(s->bit_depth); break;
        case 65: put64(s->transfer_mode); break;
        case 68: put64(s->buffer_size); break;
        case 32768: put64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(s->page_view))); break;
        case 32769: put32(s->use_ui); break;
        case 32770: put32(s->delete_pages_at_close); break;
        case 32771: std::memcpy(place, s->frame, sizeof s->frame); break;
        default: return -1;
    }
    return KR_error_check();
}

// Codes that change scan settings store the value and then resend all capabilities. The window's
// own switches and the action codes 32772 to 32775 clear send; the dialogs send for themselves
// when confirmed.
int32_t iPX_GUI_scan_attribute_set(HWND window, int32_t code, uintptr_t value) {
    gui_scanner_state* s = state_of(window);
    if (!s) return -1;
    // Keeps the low 32 bits as a signed number, so 0xFFFFFFFF becomes -1.
    const auto low = static_cast<int32_t>(value);
    bool send = true;
    switch (code) {
        case 0: s->pixel_type = low; break;
        case 2: s->pixel_flavor = low; break;
        case 3: s->contrast = low; break;
        case 4: s->brightness = low; break;
        case 5: s->x_resolution = low; break;
        case 6: s->y_resolution = low; break;
        case 68: s->buffer_size = low; break;
        case 1: s->pages_to_scan = static_cast<int64_t>(value); break;
        case 7: s->bit_depth = static_cast<int64_t>(value); break;
        // Only the low 16 bits count: 65537 is stored as 1.
        case 65: s->transfer_mode = static_cast<int16_t>(value); break;
        case 32771:
            // Here value is the address of the caller's doubles, which are copied. Zero keeps the
            // old frame, though the capabilities are still sent.
            if (value) std::memcpy(s->frame, reinterpret_cast<const double*>(value), sizeof s->frame);
            break;
        case 32769:
            s->use_ui = low;
            send = false;
            break;
        case 32770:
            s->delete_pages_at_close = low;
            send = false;
            break;
        // From here on the codes trigger actions and ignore value. A failed acquisition is not
        // reported by its own result, as acquire_one's answer is dropped.
        case 32772:
            acquire_one(s);
            send = false;
            break;
        case 32773:
            acquire_series(s);
            send = false;
            break;
        case 32774:
            run_dialog(window, s, 106);
            send = false;
            break;
        case 32775:
            run_dialog(window, s, 107);
            send = false;
            break;
        default: return -1;
    }
    if (send) send_capabilities(s);
    return KR_error_check();
}
