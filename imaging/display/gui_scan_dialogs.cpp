// The scanner window's settings dialogs. Each shows the stored values when it opens, so that OK
// without changes keeps them, and stores what it holds when it ends with OK.
#include "gui_scan_dialogs.h"

#include <cstdio>
#include <cstdlib>

#include "gui_windows.h"

using namespace win;

namespace {

// Runs two modal dialogs that edit a caller-owned gui_scanner_state in place. The pointer travels
// through DialogBoxParamA to WM_INITDIALOG, where state_of parks it in the dialog's user data for
// later messages. Each procedure fills its controls from the state on opening and writes them back
// on IDOK alone, so a cancelled dialog leaves the state untouched. The control ids here must match
// dialog resources 106 and 107.
constexpr int kLeft = 1007, kXRes = 1008, kRight = 1009, kTop = 1010, kYRes = 1011, kBottom = 1012, kBrightness = 1013,
              kContrast = 1014, kPages = 1027;
// Parallel to kDepths: button i stands for depth i, so 1017 means 8 bits. Both arrays must keep
// the same order and length.
constexpr int kDepthButtons[] = {1015, 1016, 1017, 1018};
constexpr int64_t kDepths[] = {1, 4, 8, 24};
// The position in this array is the stored pixel_type, so reordering it would change what saved
// values mean.
constexpr int kPixelButtons[] = {1021, 1022, 1023, 1024};
constexpr int kChocolate = 1025, kVanilla = 1026;
constexpr int kNative = 1033, kBuffered = 1035, kBufferSize = 1037, kDefaultBuffer = 1044;

// Messages that arrive before WM_INITDIALOG find the user data still zero and yield null, which is
// why both procedures test the result before using it.
gui_scanner_state* state_of(HWND dialog, UINT message, LPARAM lparam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, GWLP_USERDATA, lparam);
    return reinterpret_cast<gui_scanner_state*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

// Fifteen significant digits without trailing zeros: 8.5 shows as "8.5" and 11.0 as "11".
void show_number(HWND dialog, int id, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    SetDlgItemTextA(dialog, id, text);
}

// Up to 20 characters as a decimal number; 1.0 for an empty field.
double read_number(HWND dialog, int id) {
    char text[21] = {};
    // The length is 0 for an empty field. Text that does not start with a number gives 0.0 from
    // strtod instead, and "8.5in" gives 8.5.
    if (GetDlgItemTextA(dialog, id, text, sizeof text) == 0) return 1.0;
    return std::strtod(text, nullptr);
}

LRESULT parameters_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    gui_scanner_state* s = state_of(dialog, message, lparam);
    if (!s) return 0;
    if (message == WM_INITDIALOG) {
        for (int i = 0; i < 4; ++i) CheckDlgButton(dialog, kDepthButtons[i], s->bit_depth == kDepths[i]);
        // Follows the order of frame (left, top, right, bottom), which is not the numeric order of
        // the ids.
        const int frame_ids[] = {kLeft, kTop, kRight, kBottom};
        for (int i = 0; i < 4; ++i) show_number(dialog, frame_ids[i], s->frame[i]);
        SetDlgItemInt(dialog, kXRes, static_cast<UINT>(s->x_resolution), 0);
        SetDlgItemInt(dialog, kYRes, static_cast<UINT>(s->y_resolution), 0);
        // The last argument selects signed display, so -50 survives the cast to UINT and shows as
        // "-50". The matching GetDlgItemInt calls need the same flag.
        SetDlgItemInt(dialog, kBrightness, static_cast<UINT>(s->brightness), 1);
        SetDlgItemInt(dialog, kContrast, static_cast<UINT>(s->contrast), 1);
        SetDlgItemInt(dialog, kPages, static_cast<UINT>(s->pages_to_scan), 1);
        for (int i = 0; i < 4; ++i) CheckDlgButton(dialog, kPixelButtons[i], s->pixel_type == i);
        CheckDlgButton(dialog, kChocolate, s->pixel_flavor == 0);
        CheckDlgButton(dialog, kVanilla, s->pixel_flavor == 1);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    if (LOWORD(wparam) == IDOK) {
        // Falls back to 1 bit when no depth button is checked, as happens when the stored depth is
        // not in kDepths.
        s->bit_depth = 1;
        for (int i = 0; i < 4; ++i)
            if (IsDlgButtonChecked(dialog, kDepthButtons[i])) s->bit_depth = kDepths[i];
        s->frame[0] = read_number(dialog, kLeft);
        s->frame[1] = read_number(dialog, kTop);
        s->frame[2] = read_number(dialog, kRight);
        s->frame[3] = read_number(dialog, kBottom);
        // GetDlgItemInt returns 0 for a field it cannot parse, and the null argument forgoes the
        // success flag, so an empty field stores 0.
        s->x_resolution = static_cast<int32_t>(GetDlgItemInt(dialog, kXRes, nullptr, 0));
        s->y_resolution = static_cast<int32_t>(GetDlgItemInt(dialog, kYRes, nullptr, 0));
        s->brightness = static_cast<int32_t>(GetDlgItemInt(dialog, kBrightness, nullptr, 1));
        s->contrast = static_cast<int32_t>(GetDlgItemInt(dialog, kContrast, nullptr, 1));
        s->pages_to_scan = static_cast<int32_t>(GetDlgItemInt(dialog, kPages, nullptr, 1));
        s->pixel_type = 0;
        for (int i = 0; i < 4; ++i)
            if (IsDlgButtonChecked(dialog, kPixelButtons[i])) s->pixel_type = i;
        // Vanilla needs its own button checked and chocolate's clear; both or neither gives 0.
        s->pixel_flavor = IsDlgButtonChecked(dialog, kVanilla) && !IsDlgButtonChecked(dialog, kChocolate) ? 1 : 0;
        EndDialog(dialog, IDOK);
        return 1;
    }
    if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

LRESULT transfer_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    gui_scanner_state* s = state_of(dialog, message, lparam);
    if (!s) return 0;
    if (message == WM_INITDIALOG) {
        SetDlgItemInt(dialog, kBufferSize, static_cast<UINT>(s->buffer_size), 0);
        CheckDlgButton(dialog, kDefaultBuffer, s->default_buffer_size ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kNative, s->transfer_mode == 1);
        CheckDlgButton(dialog, kBuffered, s->transfer_mode == 3);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    if (LOWORD(wparam) == IDOK) {
        // With neither button checked the mode stays as it was, so a stored value other than 1 or
        // 3 outlives OK.
        if (IsDlgButtonChecked(dialog, kNative)) {
            s->transfer_mode = 1;
        } else if (IsDlgButtonChecked(dialog, kBuffered)) {
            s->transfer_mode = 3;
        }
        s->buffer_size = static_cast<int32_t>(GetDlgItemInt(dialog, kBufferSize, nullptr, 0));
        s->default_buffer_size = IsDlgButtonChecked(dialog, kDefaultBuffer) == BST_CHECKED ? 1 : 0;
        EndDialog(dialog, IDOK);
        return 1;
    }
    if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

}  // namespace

// Blocks until EndDialog, so s must stay valid only for this call. Cancel returns 0 and a dialog
// that cannot be created returns -1; both come out as false.
bool gui_scan_parameters_dialog(HWND owner, gui_scanner_state* s) {
    return DialogBoxParamA(gui_module(), MAKEINTRESOURCEA(106), owner, parameters_procedure,
                           reinterpret_cast<LPARAM>(s)) == IDOK;
}

bool gui_scan_transfer_dialog(HWND owner, gui_scanner_state* s) {
    return DialogBoxParamA(gui_module(), MAKEINTRESOURCEA(107), owner, transfer_procedure,
                           reinterpret_cast<LPARAM>(s)) == IDOK;
}
