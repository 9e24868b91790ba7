// What the pixel dump and the line profile window share: both follow the mouse over an image
// window through a procedure put in front of that window's own, map its points to the image's
// pixels and write in one fixed face.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdspl.h>

#include <cstdint>

#include "platform/user/user.h"

// Where the group draws the image in the image window (device) and the part of the image it
// shows (image; the whole image when the layout names none).
struct gui_image_rects {
    PXDsplRect image{0, 0, 0, 0}, device{0, 0, 0, 0};
};
gui_image_rects gui_image_rects_of(HIORRA image, int32_t group, win::HWND image_window);

// One axis of the point-to-pixel map: the point p of the device span (d, dn) into the image span
// (i, in). An image or a device of one pixel maps everything to its first pixel.
int64_t gui_point_to_pixel(int64_t p, int64_t d, int64_t dn, int64_t i, int64_t in);

// The image window's point where the group draws the image's top left corner, each held to 0 or
// more; nothing is written for an image that is not valid.
void gui_image_corner(HIORRA image, int32_t group, win::HWND image_window, int64_t* x, int64_t* y);

// The windows' face: Courier New, 14 pixels.
win::HFONT gui_tracking_font_create();

// A window of the class with `record` (of `size` bytes, from gui_record_alloc) as its user data.
// Null when the system refuses it: then the record is freed and -6010 recorded.
win::HWND gui_tracking_window_create(const char* class_name, const char* title, win::DWORD style, int64_t x, int64_t y,
                                     int64_t width, int64_t height, win::HWND parent, void* record, uint64_t size);

// WM_DESTROY of such a window: tracking still running over the image window ends first (`end`,
// while the property still names the record), since the image window's procedure must not read a
// freed record; then the record's face and the record go.
void gui_tracking_window_destroy(win::HWND window, void* record, uint64_t size, win::HWND image_window,
                                 const char* property, win::HFONT font,
                                 void (*end)(void* record, win::HWND image_window));

// Puts `procedure` in front of the image window's own, with `record` under `property`; answers
// the procedure it replaced.
win::WNDPROC gui_tracking_hook(win::HWND image_window, const char* property, void* record, win::WNDPROC procedure);
// Takes `procedure` off the image window (only while it is still the window's own) and removes
// the property.
void gui_tracking_unhook(win::HWND image_window, const char* property, win::WNDPROC procedure, win::WNDPROC previous);
// The answer of the procedure that was the image window's before `procedure`.
win::LRESULT gui_tracking_pass(win::WNDPROC previous, win::WNDPROC procedure, win::HWND window, win::UINT message,
                               win::WPARAM wparam, win::LPARAM lparam);
// An attribute's value into `place`: 8 bytes when `wide` (a handle), else its low 4; -3380 recorded
// for a null place. The error count.
int32_t gui_attribute_put(void* place, uint64_t value, bool wide);

// True for a message that ends tracking: the button let go, a cancelled mode, the window's end,
// and the focus lost while tracking runs.
bool gui_tracking_ends(win::UINT message, bool tracking);
