// Exported calls of the ready-made windows: each empties the calling thread's error stack and
// answers its error count; those that take an image do nothing for an invalid one.
#include <pxcore/pxgui.h>

#include "gui_export_support.h"
#include "gui_windows.h"
#include "runtime/frame.h"

namespace {

// The frame options stay beside the exports that use them: the export-table check reads them here.
constexpr px_frame::options kCleared{true, px_frame::lock::none, px_frame::result::error_count};
// For routines that answer -1 (nothing recorded) for a window of another kind.
constexpr px_frame::options kRoutine{true, px_frame::lock::none, px_frame::result::routine};
using gui_export::window_of;
using gui_export::window_out;

// Only the static type changes here: a call made through the result still enters the caller's own
// function. The public and internal signatures must therefore keep matching parameters and calling
// convention, since the cast hides any mismatch from the compiler.
gui_window_destroy_fn window_callback(PX_GUI_window_callback c) { return reinterpret_cast<gui_window_destroy_fn>(c); }
// The same rule as for window_callback: change the public and the internal pan signature together.
gui_pan_fn pan_callback(PX_GUI_pan_callback c) { return reinterpret_cast<gui_pan_fn>(c); }

}  // namespace

// The image test stands before the frame, so an invalid image answers 0 with *window untouched and
// the error stack left as it was. A caller has to set *window to null beforehand to tell this case
// from a window that was made.
PX_status PX_GUI_window_create(HIORRA image, int32_t group, void* parent, const char* title, int64_t x, int64_t y,
                               int64_t width, int64_t height, void** window) {
    // The test also fails when iPX_image_is_valid itself is absent (a null routine). In a build
    // without it, every export with this line does nothing and answers 0.
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] {
        // Must be declared inside the lambda, before the call: its destructor stores the handle in
        // *window as the lambda ends. If the routine fills in nothing, *window becomes null. With
        // a null window, get() passes null on and nothing is stored.
        window_out out{window};
        iPX_GUI_window_create(image, group, window_of(parent), title, x, y, width, height, out.get());
    });
}

// A 0 from here has two meanings: the association ran without recording an error, or the image was
// invalid and nothing ran.
PX_status PX_GUI_window_associate(HIORRA image, int32_t group, void* window, int32_t flag) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] { iPX_GUI_window_associate(image, group, window_of(window), flag); });
}

// The handle is cast, not tested; whether it is a window of the right kind is left to the routine
// called. The same holds for the other calls that take a window.
PX_status PX_GUI_window_CB_register(void* window, PX_GUI_window_callback callback, void* user_data) {
    return px_frame::run(kCleared,
                         [&] { iPX_GUI_window_CB_register(window_of(window), window_callback(callback), user_data); });
}

// The value is as wide as a pointer, whereas the getter below writes 32 bits, so the two are not a
// symmetrical pair.
PX_status PX_GUI_window_attribute_set(void* window, int32_t code, int32_t group, uintptr_t value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_window_attribute_set(window_of(window), code, group, value); });
}

PX_status PX_GUI_window_attribute_get(void* window, int32_t code, int32_t* value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_window_attribute_get(window_of(window), code, value); });
}

// The image is passed on untested. Even for an invalid one the frame runs, so the error stack is
// emptied and *window is written, unlike in PX_GUI_window_create.
PX_status PX_GUI_pan_window_create(HIORRA image, int32_t target_group, void* target, const char* title, int64_t x,
                                   int64_t y, int64_t width, int64_t height, void** window) {
    return px_frame::run(kCleared, [&] {
        window_out out{window};
        iPX_GUI_pan_window_create(image, target_group, window_of(target), title, x, y, width, height, out.get());
    });
}

// Parent and target are both plain void pointers, so the compiler can't notice a swap. The
// internal routine takes the parent first, in the same order as here.
PX_status PX_GUI_pan_window_create_ex(HIORRA image, int32_t target_group, void* parent, void* target, uint32_t style,
                                      const char* title, int64_t x, int64_t y, int64_t width, int64_t height,
                                      void** window) {
    return px_frame::run(kCleared, [&] {
        window_out out{window};
        iPX_GUI_pan_window_create_ex(image, target_group, window_of(parent), window_of(target), style, title, x, y,
                                     width, height, out.get());
    });
}

// The image goes on untested here, while PX_GUI_pan_track_mouse stops at an invalid one before
// entering the frame.
PX_status PX_GUI_pan_update(HIORRA image, int32_t target_group, void* pan, int32_t full) {
    return px_frame::run(kCleared, [&] { iPX_GUI_pan_update(image, target_group, window_of(pan), full); });
}

PX_status PX_GUI_pan_CB_register(void* window, PX_GUI_pan_callback callback, void* user_data) {
    return px_frame::run(kCleared,
                         [&] { iPX_GUI_pan_CB_register(window_of(window), pan_callback(callback), user_data); });
}

PX_status PX_GUI_pan_track_mouse(HIORRA image, int32_t target_group, void* window, int64_t x, int64_t y) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] { iPX_GUI_pan_track_mouse(image, target_group, window_of(window), x, y); });
}

PX_status PX_GUI_pan_attribute_get(void* window, int32_t code, int64_t* value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_pan_attribute_get(window_of(window), code, value); });
}

PX_status PX_GUI_pan_attribute_set(void* window, int32_t code, int64_t value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_pan_attribute_set(window_of(window), code, value); });
}

// The group is written by the internal routine straight into the caller's variable; no window_out
// stands between, so this layer sets no default for it.
PX_status PX_GUI_pan_GrpID_get(void* pan, int32_t* group) {
    return px_frame::run(kCleared, [&] { iPX_GUI_pan_GrpID_get(window_of(pan), group); });
}

PX_status PX_GUI_palette_window_create(HIORRA image, int32_t group, void* parent, const char* title, int64_t x,
                                       int64_t y, int64_t width, int64_t height, void** window) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] {
        window_out out{window};
        iPX_GUI_palette_window_create(image, group, window_of(parent), title, x, y, width, height, out.get());
    });
}

PX_status PX_GUI_palette_update(HIORRA image, int32_t group, void* window) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] { iPX_GUI_palette_update(image, group, window_of(window)); });
}

// The public callback type goes through without a cast, so here, unlike for the window and pan
// callbacks, the compiler does check the signatures against each other.
PX_status PX_GUI_palette_CB_register(void* window, PX_GUI_palette_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] { iPX_GUI_palette_CB_register(window_of(window), callback, user_data); });
}

// Callback and user data travel with each call instead of being registered on the window first, as
// the palette and pan windows have it.
PX_status PX_GUI_select_track_mouse(HIORRA image, int32_t group, void* window, int64_t x, int64_t y,
                                    PX_GUI_select_callback callback, void* user_data) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(
        kCleared, [&] { iPX_GUI_select_track_mouse(image, group, window_of(window), x, y, callback, user_data); });
}

PX_status PX_GUI_select_attribute_set(void* window, int32_t code, int64_t value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_select_attribute_set(window_of(window), code, value); });
}

// As with the pan windows, the image is not tested here, so *window is written on every path
// through this call. The colour profile's create call does test it and can return with *window
// untouched.
PX_status PX_GUI_pixdump_window_create(HIORRA image, int32_t group, void* parent, void* image_window, uint32_t style,
                                       const char* title, int64_t x, int64_t y, int64_t width, int64_t height,
                                       void** window) {
    return px_frame::run(kCleared, [&] {
        window_out out{window};
        iPX_GUI_pixdump_window_create(image, group, window_of(parent), window_of(image_window), style, title, x, y,
                                      width, height, out.get());
    });
}

PX_status PX_GUI_pixdump_track_mouse(HIORRA image, int32_t group, void* window, int64_t x, int64_t y) {
    if (!gui_image_valid(image)) return 0;
    // Under kRoutine the lambda has to return the routine's value, because that value becomes the
    // status. Dropping the return would lose the -1 that tells the caller the window is of another
    // kind.
    return px_frame::run(kRoutine, [&] { return iPX_GUI_pixdump_track_mouse(image, group, window_of(window), x, y); });
}

PX_status PX_GUI_pixdump_update(HIORRA image, int32_t group, void* window) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kRoutine, [&] { return iPX_GUI_pixdump_update(image, group, window_of(window)); });
}

PX_status PX_GUI_pixdump_attribute_set(void* window, int32_t code, uint64_t value) {
    return px_frame::run(kRoutine, [&] { return iPX_GUI_pixdump_attribute_set(window_of(window), code, value); });
}

// The output is untyped, so the compiler can't check it: the caller must pass storage that fits
// what the routine writes for this code.
PX_status PX_GUI_pixdump_attribute_get(void* window, int32_t code, void* value) {
    return px_frame::run(kRoutine, [&] { return iPX_GUI_pixdump_attribute_get(window_of(window), code, value); });
}

PX_status PX_GUI_color_profile_window_create(HIORRA image, int32_t group, void* parent, void* image_window,
                                             uint32_t style, const char* title, int64_t x, int64_t y, int64_t width,
                                             int64_t height, void** window) {
    // Standing before window_out, this return leaves *window as the caller had it.
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] {
        window_out out{window};
        iPX_GUI_color_profile_window_create(image, group, window_of(parent), window_of(image_window), style, title, x,
                                            y, width, height, out.get());
    });
}

PX_status PX_GUI_color_profile_track_mouse(HIORRA image, int32_t group, void* window, int64_t x, int64_t y) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kRoutine,
                         [&] { return iPX_GUI_color_profile_track_mouse(image, group, window_of(window), x, y); });
}

// Three kinds of answer can come back: 0 from the test below when the image is invalid, -1 for a
// window of another kind, or otherwise the routine's own result.
PX_status PX_GUI_color_profile_update(HIORRA image, int32_t group, void* window) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kRoutine, [&] { return iPX_GUI_color_profile_update(image, group, window_of(window)); });
}

PX_status PX_GUI_color_profile_attribute_set(void* window, int32_t code, uint64_t value) {
    return px_frame::run(kRoutine, [&] { return iPX_GUI_color_profile_attribute_set(window_of(window), code, value); });
}

PX_status PX_GUI_color_profile_attribute_get(void* window, int32_t code, void* value) {
    return px_frame::run(kRoutine, [&] { return iPX_GUI_color_profile_attribute_get(window_of(window), code, value); });
}

PX_status PX_GUI_magnify_window_create(HIORRA image, int32_t source_group, void* source, const char* title, int64_t x,
                                       int64_t y, int64_t width, int64_t height, void** window) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] {
        window_out out{window};
        iPX_GUI_magnify_window_create(image, source_group, window_of(source), title, x, y, width, height, out.get());
    });
}

// Runs under kCleared, so whatever the routine returns is dropped and the caller sees the error
// count alone. The pixel dump and colour profile versions of this call hand on the routine's own
// answer instead.
PX_status PX_GUI_magnify_track_mouse(HIORRA image, int32_t source_group, void* window, int64_t x, int64_t y) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] { iPX_GUI_magnify_track_mouse(image, source_group, window_of(window), x, y); });
}

PX_status PX_GUI_magnify_update(HIORRA image, int32_t source_group, void* window) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] { iPX_GUI_magnify_update(image, source_group, window_of(window)); });
}

PX_status PX_GUI_magnify_attribute_get(void* window, int32_t code, int64_t* value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_magnify_attribute_get(window_of(window), code, value); });
}

PX_status PX_GUI_magnify_attribute_set(void* window, int32_t code, int64_t value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_magnify_attribute_set(window_of(window), code, value); });
}

// Like PX_GUI_pan_GrpID_get, takes no image and so has no early return: the frame is always
// entered and the error stack emptied.
PX_status PX_GUI_magnify_GrpID_get(void* window, int32_t* group) {
    return px_frame::run(kCleared, [&] { iPX_GUI_magnify_GrpID_get(window_of(window), group); });
}
