// Exported calls of the thumbnail window: each empties the calling thread's error stack and
// answers its error count; the appends hold the library's lock for reading around their routine.
#include <pxcore/pxgui.h>

#include "gui_windows.h"
#include "runtime/frame.h"

namespace {

// Turns the library's C calls on a thumbnail window into calls of the internal iPX_ routines. An
// exported function passes a lambda to px_frame::run with one of the two option sets below, and
// what run returns is the caller's status. Inside the lambda the opaque window pointer becomes an
// HWND and a public callback becomes the internal function type. No state is kept here: arguments
// go on unchecked, so a bad handle, index or item code is for the internal routine to report.
constexpr px_frame::options kCleared{true, px_frame::lock::none, px_frame::result::error_count};
constexpr px_frame::options kReadLocked{true, px_frame::lock::read, px_frame::result::error_count};

// Changes the type and nothing else: whether the handle still names a window, or a thumbnail
// window, is not looked at here.
win::HWND window_of(void* w) { return static_cast<win::HWND>(w); }

// To is named by the caller and From is deduced from the argument, so a call site spells out just
// the internal type.
template <class To, class From>
To callback_of(From c) {
    // The cast compiles for any pair of function types. Calling through the result is defined only
    // if both types agree in arguments, return value and calling convention, so a change to a
    // public callback type has to be made in its gui_thumbnail_ counterpart too.
    return reinterpret_cast<To>(c);
}

}  // namespace

PX_status PX_GUI_thumbnail_window_create(void* owner, const char* title, int64_t x, int64_t y, int64_t width,
                                         int64_t height, void** window) {
    // The lambda refers to this call's own arguments, so it has to finish before the function
    // returns.
    return px_frame::run(kCleared, [&] {
        win::HWND made = nullptr;
        iPX_GUI_thumbnail_window_create(window_of(owner), title, x, y, width, height, &made);
        // A null window means the caller does not want the handle. Otherwise it is written after a
        // failed creation too: made starts as null, so the caller then reads null and not what the
        // variable held before.
        if (window) *window = made;
    });
}

PX_status PX_GUI_thumbnail_window_create_ex(void* owner, uint32_t style, const char* title, int64_t x, int64_t y,
                                            int64_t width, int64_t height, void** window) {
    return px_frame::run(kCleared, [&] {
        win::HWND made = nullptr;
        iPX_GUI_thumbnail_window_create_ex(window_of(owner), style, title, x, y, width, height, &made);
        // The same rule as in the call without a style: the result is stored whether or not a
        // window was made.
        if (window) *window = made;
    });
}

PX_status PX_GUI_thumbnail_update(void* window) {
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_update(window_of(window)); });
}

PX_status PX_GUI_thumbnail_file_append(void* window, const char* path) {
    return px_frame::run(kReadLocked, [&] { iPX_GUI_thumbnail_file_append(window_of(window), path); });
}

PX_status PX_GUI_thumbnail_dir_append(void* window, const char* folder, const char* patterns) {
    return px_frame::run(kReadLocked, [&] { iPX_GUI_thumbnail_dir_append(window_of(window), folder, patterns); });
}

PX_status PX_GUI_thumbnail_memory_append(void* window, const void* buffer, int64_t size, int32_t page) {
    return px_frame::run(kReadLocked, [&] { iPX_GUI_thumbnail_memory_append(window_of(window), buffer, size, page); });
}

PX_status PX_GUI_thumbnail_remove(void* window, int32_t first, int32_t count) {
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_remove(window_of(window), first, count); });
}

PX_status PX_GUI_thumbnail_sort(void* window, PX_GUI_thumbnail_compare_callback compare, void* user_data) {
    return px_frame::run(kCleared, [&] {
        // compare may be null, which the cast keeps as null; the internal sort then uses its own
        // order by name.
        iPX_GUI_thumbnail_sort(window_of(window), callback_of<gui_thumbnail_compare_fn>(compare), user_data);
    });
}

PX_status PX_GUI_thumbnail_hit_test(void* window, int64_t x, int64_t y, int32_t* index) {
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_hit_test(window_of(window), x, y, index); });
}

PX_status PX_GUI_thumbnail_state_get(void* window, int32_t index, uint32_t mask, uint32_t* state) {
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_state_get(window_of(window), index, mask, state); });
}

PX_status PX_GUI_thumbnail_state_set(void* window, int32_t index, uint32_t mask, uint32_t value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_state_set(window_of(window), index, mask, value); });
}

PX_status PX_GUI_thumbnail_highlight_icons(void* window, int32_t index) {
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_highlight_icons(window_of(window), index); });
}

PX_status PX_GUI_thumbnail_data_get(void* window, int32_t index, int32_t item, void* value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_data_get(window_of(window), index, item, value); });
}

PX_status PX_GUI_thumbnail_data_set(void* window, int32_t index, int32_t item, uintptr_t value) {
    // value is a plain number for some items and an address for others: user data travels as the
    // number itself, a title as the address of its text.
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_data_set(window_of(window), index, item, value); });
}

PX_status PX_GUI_thumbnail_attribute_get(void* window, int32_t code, void* value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_attribute_get(window_of(window), code, value); });
}

PX_status PX_GUI_thumbnail_attribute_set(void* window, int32_t code, uintptr_t value) {
    // Here too value is either the setting itself or the address of it, depending on code; the
    // enlargement factor, a double, is passed by address.
    return px_frame::run(kCleared, [&] { iPX_GUI_thumbnail_attribute_set(window_of(window), code, value); });
}

PX_status PX_GUI_thumbnail_CB_register(void* window, PX_GUI_thumbnail_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        iPX_GUI_thumbnail_CB_register(window_of(window), callback_of<gui_thumbnail_select_fn>(callback), user_data);
    });
}

PX_status PX_GUI_thumbnail_title_CB_register(void* window, PX_GUI_thumbnail_title_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        iPX_GUI_thumbnail_title_CB_register(window_of(window), callback_of<gui_thumbnail_title_fn>(callback),
                                            user_data);
    });
}

PX_status PX_GUI_thumbnail_mouse_CB_register(void* window, PX_GUI_thumbnail_mouse_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        iPX_GUI_thumbnail_mouse_CB_register(window_of(window), callback_of<gui_thumbnail_mouse_fn>(callback),
                                            user_data);
    });
}

PX_status PX_GUI_thumbnail_delete_CB_register(void* window, PX_GUI_thumbnail_index_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        // Deletion and creation share one callback type, so exchanging the two registrations would
        // still compile.
        iPX_GUI_thumbnail_delete_CB_register(window_of(window), callback_of<gui_thumbnail_index_fn>(callback),
                                             user_data);
    });
}

PX_status PX_GUI_thumbnail_create_CB_register(void* window, PX_GUI_thumbnail_index_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        iPX_GUI_thumbnail_create_CB_register(window_of(window), callback_of<gui_thumbnail_index_fn>(callback),
                                             user_data);
    });
}

PX_status PX_GUI_thumbnail_load_CB_register(void* window, PX_GUI_thumbnail_load_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        iPX_GUI_thumbnail_load_CB_register(window_of(window), callback_of<gui_thumbnail_load_fn>(callback), user_data);
    });
}
