// The scanner window's state and its two settings dialogs (106 scan parameters, 107 transfer).
#pragma once

#include <cstdint>

#include "platform/user/user.h"
#include "runtime/kr_memm.h"

struct gui_scanner_state {
    KR_memm_tag tag;
    int32_t page_mode;  // the page view's display group
    win::HWND parent;
    win::HWND scanner_window;
    win::HWND page_view;
    int32_t use_ui;
    int32_t delete_pages_at_close;
    int32_t contrast;
    int32_t brightness;
    int32_t x_resolution;
    int32_t y_resolution;
    int64_t bit_depth;
    int64_t pages_to_scan;
    int32_t pixel_type;     // 0 B/W, 1 grey, 2 RGB, 3 palette
    int32_t pixel_flavor;   // 0 chocolate, 1 vanilla
    double frame[4];        // capture frame in inches: left, top, right, bottom
    int16_t transfer_mode;  // 1 native, 3 buffered memory
    int32_t buffer_size;
    int32_t default_buffer_size;
};

// Modal, owned by the scanner window; true when the dialog ended with OK (the state then holds
// what it showed and the user changed).
bool gui_scan_parameters_dialog(win::HWND owner, gui_scanner_state* s);
bool gui_scan_transfer_dialog(win::HWND owner, gui_scanner_state* s);
