// The start and the end of a tracking run over the image window, as the pixel dump and the line
// profile window run it. Each tool's record has the fields image_window, track_dc, previous and
// tracking; what a tool draws over the image window while it tracks (and puts back at the end) is
// its own, given as steps.
#pragma once

#include <cstdint>

#include "gui_tracking.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "runtime/kr_err.h"

// Starts tracking from the tool's record: capture on the image window, then `start(image_window)`
// (the tool's own first drawing); with no error so far, `procedure` in front of the image window's
// own under `property`, else `undo(image_window)` takes the drawing back and the capture goes.
// -1 without a record or an image window; the error count otherwise.
template <class State, class Start, class Undo>
int32_t gui_tracking_start(State* s, const char* property, win::WNDPROC procedure, Start start, Undo undo) {
    if (!s || !win::IsWindow(s->image_window)) return -1;
    // A second start while tracking runs would save the tracking procedure as the previous one.
    if (win::GetPropA(s->image_window, property)) return KR_error_check();
    win::HWND iw = s->image_window;
    win::SetCapture(iw);
    start(iw);
    if (KR_error_check() == 0) {
        s->previous = gui_tracking_hook(iw, property, s, procedure);
        s->tracking = 1;
    } else {
        // Without the tracking procedure nothing would ever end the run: undo it now.
        undo(iw);
        win::ReleaseCapture();
    }
    return KR_error_check();
}

// Ends tracking: `procedure` off the image window; while the tool's window is there, `erase(dc)`
// takes the tool's drawing off the image window's device context before it is released, then
// `restore()` puts back what the start changed and the record is left idle. The capture goes.
template <class State, class Erase, class Restore>
void gui_tracking_stop(State* s, win::HWND tool, win::HWND image_window, const char* property, win::WNDPROC procedure,
                       Erase erase, Restore restore) {
    gui_tracking_unhook(image_window, property, procedure, s->previous);
    if (tool) {
        if (s->track_dc) {
            erase(s->track_dc);
            win::ReleaseDC(image_window, s->track_dc);
        }
        restore();
        s->track_dc = nullptr;
        s->previous = nullptr;
        s->tracking = 0;
    }
    if (win::GetCapture() == image_window) win::ReleaseCapture();
}
