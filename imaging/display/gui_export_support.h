// What the exported calls of the ready-made windows share: their frame options and the window
// handles they take and hand out.
#pragma once

#include "gui_windows.h"
#include "runtime/frame.h"

namespace gui_export {

inline constexpr px_frame::options kCleared{true, px_frame::lock::none, px_frame::result::error_count};
// For routines that answer -1 (nothing recorded) for a window of another kind.
inline constexpr px_frame::options kRoutine{true, px_frame::lock::none, px_frame::result::routine};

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
