// What the exported calls of the ready-made windows share: the window handles they take and hand
// out. (Their frame options stay in each exports file, where the export-table check reads them.)
#pragma once

#include "gui_windows.h"
#include "runtime/frame.h"

namespace gui_export {

inline win::HWND window_of(void* w) { return static_cast<win::HWND>(w); }

// Hands a created window to a pointer output (nothing for a null output).
struct window_out {
    void** to;
    win::HWND value = nullptr;
    win::HWND* get() { return to ? &value : nullptr; }
    ~window_out() {
        if (to) *to = value;
    }
};

}  // namespace gui_export
